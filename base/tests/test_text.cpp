/*
 * Checks the text helpers with small literal inputs and exact expected output, mainly at the
 * edges: malformed bytes, empty strings, cut sequences and overlapping matches. Bad input is
 * replaced, not reported, and the replacement differs by function: U+FFFD in the UTF conversions,
 * a question mark in the code page and URL functions.
 */
#include <gtest/gtest.h>

#include "qzbase/QZText.h"

using namespace QZ_Base;

TEST(Text, Utf8Utf16Conversions) {
    EXPECT_EQ(Utf8ToUnicode(""), u"");
    EXPECT_EQ(UnicodeToUtf8(u""), "");
    EXPECT_EQ(Utf8ToUnicode("a\xE4\xBD\xA0\xF0\x9F\x98\x80"), u"a\u4F60\U0001F600");
    EXPECT_EQ(UnicodeToUtf8(u"a\u4F60\U0001F600"), "a\xE4\xBD\xA0\xF0\x9F\x98\x80");
    // invalid input becomes U+FFFD
    EXPECT_EQ(Utf8ToUnicode("a\x80z"), u"a\uFFFDz");
    // A two-byte overlong form gives one U+FFFD, not one per byte, and so does a cut sequence.
    EXPECT_EQ(Utf8ToUnicode("\xC0\xAF"), u"\uFFFD");
    EXPECT_EQ(Utf8ToUnicode("\xE4\xBD"), u"\uFFFD");
    std::u16string lone = u"x";
    lone.push_back(0xD800);
    EXPECT_EQ(UnicodeToUtf8(lone), "x\xEF\xBF\xBD");
}

TEST(Text, AnsiCodePage) {
    // The code page is shared state, so it is saved here and restored at the end for later tests.
    std::string saved = GetAnsiCodePage();
    SetAnsiCodePage("UTF-8");
    EXPECT_EQ(UnicodeToAnsi(u"\u4F60"), "\xE4\xBD\xA0");
    SetAnsiCodePage("ISO-8859-1");
    // U+4F60 has no place in ISO-8859-1 and becomes a question mark.
    EXPECT_EQ(UnicodeToAnsi(u"a\u00E9\u4F60b"), "a\xE9?b");
    EXPECT_EQ(AnsiToUnicode("\xE9"), u"\u00E9");
    EXPECT_EQ(AnsiToUtf8("\xE9"), "\xC3\xA9");
    EXPECT_EQ(Utf8ToAnsi("\xC3\xA9"), "\xE9");
    EXPECT_EQ(UnicodeToAnsi(u""), "");
    EXPECT_EQ(AnsiToUnicode(""), u"");
    SetAnsiCodePage("GBK");
    EXPECT_EQ(UnicodeToAnsi(u"\u4F60"), "\xC4\xE3");
    EXPECT_EQ(AnsiToUnicode("\xC4\xE3"), u"\u4F60");
    SetAnsiCodePage(saved);
}

TEST(Text, IsUTF8Table) {
    struct Case { std::string bytes; bool ok; };
    // A sequence cut off by the end of the data passes, a wrong continuation byte fails, and so
    // does a four-byte form.
    const Case cases[] = {
        {"", true}, {"abc", true}, {"\xC3\xA9", true}, {"\xC3", true}, {"\x80", false},
        {"\xC3\x41", false}, {"\xE4\x41\x41", false}, {"\xF0\x9F\x98\x80", false},
        {"\xE4\xBD\xA0", true}, {"a\xE4\xBD", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsUTF8(c.bytes.data(), c.bytes.size()), c.ok) << c.bytes;
}

TEST(Text, UrlCoding) {
    EXPECT_EQ(UrlEncode("a b/c"), u"a+b%2Fc");
    EXPECT_EQ(UrlEncode("\xE4\xBD\xA0"), u"%E4%BD%A0");
    EXPECT_EQ(UrlEncode("-_.~"), u"%2D%5F%2E%7E");
    struct Case { std::string in; std::u16string out; };
    const Case cases[] = {
        {"%E4%BD%A0", u"\u4F60"},
        {"a+b%2fc", u"a b/c"},
        {"50%", u"50"},
        {"%zz1", u"zz1"},
        {"%4", u"4"},
        {"%C0%AF", u"??"},                      // overlong form
        {"%F8%88%80%80%80", u"?????"},          // five-byte form
        {"%FC%84%80%80%80%80", u"??????"},      // six-byte form
        {"%ED%A0%80", u"???"},                  // surrogate
        {"%F0%9F%98%80", u"\U0001F600"},
        {"%E4%BDx", u"??x"},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlDecode(c.in), c.out) << c.in;
}

TEST(Text, ReplaceOccurSplit) {
    std::string s = "aba";
    // The search resumes after the inserted text; rescanning it would never end here.
    EXPECT_EQ(Replace(s, "a", "aa"), "aabaa");
    EXPECT_EQ(s, "aabaa");
    std::string e = "abc";
    EXPECT_EQ(Replace(e, "", "x"), "abc");  // empty search text changes nothing
    std::u16string w = u"x--y";
    EXPECT_EQ(Replace(w, u"-", u""), u"xy");
    // Overlapping matches count, at positions 0 and 1.
    EXPECT_EQ(GetStringOccurNum("aaa", "aa"), 2);
    EXPECT_EQ(GetStringOccurNum("aaa", ""), 0);
    EXPECT_EQ(GetStringOccurNum(u"abab", u"ab"), 2);

    // Starts at -1 to show that the call sets it.
    int count = -1;
    auto parts = SplitString(u"a,,b,", u',', count);
    // Three separators make four parts, with empty ones kept, yet empty input gives none.
    EXPECT_EQ(count, 4);
    EXPECT_EQ(parts, (std::vector<std::u16string>{u"a", u"", u"b", u""}));
    EXPECT_TRUE(SplitString(u"", u',', count).empty());
    EXPECT_EQ(count, 0);
    parts = SplitString(u"whole", u',', count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(parts[0], u"whole");
}
