// The plug-in's two exports, as the knowledge store loads them.
#include <string>

#include "Analysis.h"
#include "DoModel.h"

#define SMART_EXPORT extern "C" __attribute__((visibility("default")))

// Null strings become empty ones, and an exception of any type becomes the answer 0, because
// callers across a C interface cannot be expected to handle C++ exceptions.
SMART_EXPORT int AnalysisFile(const char16_t* id, int kind, const char16_t* text) {
    try {
        return smart::AnalysisFile(id ? id : u"", kind, text ? text : u"");
    } catch (...) {
        return 0;
    }
}

SMART_EXPORT int DoModal(int kind, const char16_t* key, const char16_t* text) {
    try {
        return smart::RunDoModal(kind, key ? key : u"", text ? text : u"");
    } catch (...) {
        return 0;
    }
}
