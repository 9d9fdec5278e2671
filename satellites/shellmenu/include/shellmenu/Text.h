#pragma once
// UTF-8 and UTF-16 conversions of the shell writers. Both are strict: a text that is
// not well-formed (overlong forms, surrogates in UTF-8, lone surrogates in UTF-16,
// code points past U+10FFFF) is refused rather than changed, so that a path never
// reaches qz as another path.
#include <string>
#include <string_view>

namespace shellmenu {

bool Utf8ToUtf16(std::string_view in, std::u16string& out);
bool Utf16ToUtf8(std::u16string_view in, std::string& out);

}  // namespace shellmenu
