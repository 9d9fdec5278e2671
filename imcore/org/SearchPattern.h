#pragma once
// Typed search keywords as patterns of the IM store's LIKE syntax: "*" is any text; a last
// '"' or '-' takes the rest literally; a last apostrophe or '+' scatters the letters; else a
// '%' goes between neighbouring consonants, so that the initials of pinyin syllables match.
#include <string>

namespace talkhub::org {

enum class PatternStyle {
    SearchPanel,    // scattered letters end with one more '%'
    ContactPicker,  // no '%' at the end; an empty result is the typed text itself
};

// The pattern that matches nothing, for an empty keyword.
inline constexpr const char16_t* kNoMatchPattern = u"~!@#$^&*(";

std::u16string BuildSearchPattern(const std::u16string& text, PatternStyle style);

}  // namespace talkhub::org
