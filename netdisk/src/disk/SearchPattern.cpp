/*
 * Turns typed search text into a LIKE pattern, where a last character of quote or minus keeps the
 * text literal and apostrophe or plus puts "%" before each character.
 */
#include "qzcloud/SearchPattern.h"

#include <QString>

#include "qzbase/QZText.h"

namespace {
bool Consonant(char16_t c) {
    return c >= u'b' && c <= u'z' && c != u'e' && c != u'i' && c != u'o' && c != u'u' && c != u'v';
}
}  // namespace

std::string MakeSearchPattern(const std::u16string& text) {
    if (text.empty()) return "~!@#$^&*(";
    enum { Letters, Spread, Literal } mode = Letters;
    std::u16string t = text;
    switch (t.back()) {
        case u'"': case u'-': mode = Literal; t.pop_back(); break;
        case u'\'': case u'+': mode = Spread; t.pop_back(); break;
        default: break;
    }
    t = QString::fromStdU16String(t).toLower().toStdU16String();
    std::u16string out;
    for (size_t i = 0; i < t.size(); ++i) {
        const char16_t c = t[i];
        // Without such a mark, "%" goes only between two neighbouring consonants: "zhang" becomes
        // "z%han%g".
        if (mode == Spread || (mode == Letters && i > 0 && Consonant(c) && Consonant(t[i - 1]))) out += u'%';
        if (c == u'*') {
            out += u'%';
            continue;
        }
        if (c == u'%' || c == u'_' || c == u'\\') out += u'\\';
        out += c;
    }
    return QZ_Base::UnicodeToUtf8(out);
}
