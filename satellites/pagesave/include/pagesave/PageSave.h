#pragma once
// The one export of pagesave.so. The address and the path are texts in the ANSI code page
// (the setting of qzbase, UTF-8 by default); `reserved` is not used. The page and its
// pictures, style sheets and scripts are written as an MHT archive at the path, which appears
// only once it is complete. Nothing is returned: a failed save leaves no file, or the file
// that was there before. Calls share nothing and may run on several threads at once.
extern "C" void GetAndSaveMHT(const char* reserved, const char* url, const char* mhtPath);

using GetAndSaveMHTFn = void (*)(const char*, const char*, const char*);
