#pragma once
// Text conversions between UTF-8 (wire, databases), UTF-16 (in memory) and the
// configured "ANSI" code page; URL coding and small string helpers.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace QZ_Base {

// Invalid input becomes U+FFFD (UTF-8 side: EF BF BD); an empty input gives an empty result.
std::u16string Utf8ToUnicode(std::string_view utf8);
std::string UnicodeToUtf8(std::u16string_view text);

// The ANSI code page is the one named by SetAnsiCodePage (an iconv name); by default the
// system locale's, or UTF-8 when the locale names none. Characters the code page lacks
// become '?'.
void SetAnsiCodePage(const std::string& iconvName);
std::string GetAnsiCodePage();
std::u16string AnsiToUnicode(std::string_view ansi);
std::string UnicodeToAnsi(std::u16string_view text);
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);

bool IsUTF8(const char* bytes, size_t length);

std::u16string UrlEncode(std::string_view text);
std::u16string UrlDecode(std::string_view text);

// Replaces every occurrence of `from` in `text` and returns the result; an empty
// `from` changes nothing.
std::string Replace(std::string& text, std::string_view from, std::string_view to);
std::u16string Replace(std::u16string& text, std::u16string_view from, std::u16string_view to);

// Occurrences of `part` in `text`, overlapping ones included; 0 for an empty `part`.
int GetStringOccurNum(std::string_view text, std::string_view part);
int GetStringOccurNum(std::u16string_view text, std::u16string_view part);

// Pieces between separators (count = separators + 1); an empty text gives none.
std::vector<std::u16string> SplitString(std::u16string_view text, char16_t separator, int& count);

}  // namespace QZ_Base
