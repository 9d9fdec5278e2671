#pragma once
// Texts of narrow keys. The table is lang/strtable.txt in the folder of this library: UTF-8
// lines "KEY=text", '#' starts a comment line; "\n" in a text stands for a line break.
#include <string>

// Writes the key's UTF-8 text into the buffer, cut to size - 1 bytes and NUL-terminated,
// and returns the number of bytes written before the NUL. 0 for an unknown key, a null key
// or buffer, or a size below 1 (nothing written then).
int GetStrByStr(const char* key, char* buffer, int size);

namespace lang {
// Replaces the table by the file's lines; false when it cannot be read (the table is then
// empty). The default table is read on first use.
bool LoadStrTable(const std::string& path);
// The path of the default table.
std::string DefaultStrTablePath();
}  // namespace lang
