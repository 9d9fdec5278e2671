#pragma once
// The automatic-tagging plug-in smart.so of the program folder, loaded once by its absolute
// path and kept loaded (a Qt plug-in may crash when unloaded).
#include <string>

namespace kbstore {

using AnalysisFileFn = int (*)(const char16_t* documentId, int kind, const char16_t* text);
using DoModalFn = int (*)(int kind, const char16_t* key, const char16_t* text);

// Null when the library or the export is missing.
AnalysisFileFn SmartAnalysisFile();
DoModalFn SmartDoModal();

}  // namespace kbstore
