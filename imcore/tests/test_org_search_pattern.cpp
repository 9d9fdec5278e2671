// Typed keywords as store patterns, in the search panel's and the contact picker's rules.
#include <gtest/gtest.h>

#include <QString>

#include "SearchPattern.h"

using talkhub::org::BuildSearchPattern;
using talkhub::org::kNoMatchPattern;
using talkhub::org::PatternStyle;

// The rows pin the rules by example. A "%" goes between neighbouring consonants, so "Zhang" is
// lower-cased and becomes "z%han%g", while "aeiouv" stays whole. A final "-" turns this off, and a
// typed "*" becomes "%".
TEST(SearchPattern, PanelAndPickerTables) {
    struct Case {
        // The styles differ after a final "+" or "'": the panel also closes the pattern with "%",
        // as in "%a%b%", while the picker gives "%z%s" with an open start only.
        PatternStyle style;
        const char16_t* typed;
        const char16_t* pattern;
    } cases[] = {
        {PatternStyle::SearchPanel, u"zs", u"z%s"},
        {PatternStyle::SearchPanel, u"ab'", u"%a%b%"},
        {PatternStyle::SearchPanel, u"ab+", u"%a%b%"},
        {PatternStyle::SearchPanel, u"ab-", u"ab"},
        {PatternStyle::SearchPanel, u"ZS\"", u"zs"},
        {PatternStyle::SearchPanel, u"li*n", u"li%n"},
        {PatternStyle::SearchPanel, u"Zhang", u"z%han%g"},
        {PatternStyle::SearchPanel, u"", kNoMatchPattern},
        {PatternStyle::SearchPanel, u"aeiouv", u"aeiouv"},
        {PatternStyle::SearchPanel, u"张三", u"张三"},
        {PatternStyle::SearchPanel, u"1234", u"1234"},
        {PatternStyle::ContactPicker, u"zs", u"z%s"},
        {PatternStyle::ContactPicker, u"zs+", u"%z%s"},
        {PatternStyle::ContactPicker, u"zs'", u"%z%s"},
        {PatternStyle::ContactPicker, u"zs-", u"zs"},
        {PatternStyle::ContactPicker, u"a*b", u"a%b"},
        {PatternStyle::ContactPicker, u"\"", u"\""},
        {PatternStyle::ContactPicker, u"-", u"-"},
        {PatternStyle::ContactPicker, u"", kNoMatchPattern},
    };
    // The message names the style as well as the text, since "zs" and the empty keyword stand in
    // the table under both.
    for (const Case& c : cases)
        EXPECT_EQ(QString::fromStdU16String(BuildSearchPattern(c.typed, c.style)), QString::fromUtf16(c.pattern))
            << QString::fromUtf16(c.typed).toStdString() << (c.style == PatternStyle::SearchPanel ? " panel" : " picker");
}
