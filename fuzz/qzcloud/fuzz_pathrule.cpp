// Names into the path validator; on short inputs its answer must equal the expression's.
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>

#include "qzcloud/DiskPath.h"

// Builds UTF-16 text from byte pairs, low byte first, and runs it through the path functions. Only
// the MatchesPathRule answer is compared; the other calls just have to return.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) text += char16_t(data[i] | (data[i + 1] << 8));
    const bool fast = MatchesPathRule(text);
    IsValidServerPath(text);
    CSyncPath p;
    p.SetLocal(text);
    p.IsValid();
    p.GetParent();
    // The expression nests repeats and std::regex may backtrack, so its time can grow steeply with
    // length.
    if (text.size() <= 24) {
        static const std::wregex re(
            LR"(^(\\\\\?\\)?(([a-zA-Z]:|\\)\\)?(((\.)|(\.\.)|([^\\/:\*\?"\|<> ](([^\\/:\*\?"\|<>\. ])|([^\\/:\*\?"\|<>]*[^\\/:\*\?"\|<>\. ]))?))\\)*[^\\/:\*\?"\|<> ](([^\\/:\*\?"\|<>\. ])|([^\\/:\*\?"\|<>]*[^\\/:\*\?"\|<>\. ]))?$)",
            std::regex::ECMAScript | std::regex::icase);
        std::wstring w(text.begin(), text.end());
        if (std::regex_match(w, re) != fast) __builtin_trap();
    }
    return 0;
}
