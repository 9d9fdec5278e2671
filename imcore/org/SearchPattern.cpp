/*
 * Rewrites a typed keyword as a LIKE pattern: "*" is replaced first, the last character picks the
 * mode, and the lower-cased rest gets its wildcards in one pass.
 */
#include "SearchPattern.h"

#include <QString>

#include <algorithm>

namespace talkhub::org {

namespace {
bool Consonant(char16_t c) {
    return c >= u'b' && c <= u'z' && c != u'e' && c != u'i' && c != u'o' && c != u'u' && c != u'v';
}
}  // namespace

std::u16string BuildSearchPattern(const std::u16string& text, PatternStyle style) {
    if (text.empty()) return kNoMatchPattern;
    std::u16string t = text;
    std::replace(t.begin(), t.end(), u'*', u'%');
    enum { Initials, Exact, Scattered } mode = Initials;
    switch (t.back()) {
        case u'"': case u'-': mode = Exact; t.pop_back(); break;
        case u'\'': case u'+': mode = Scattered; t.pop_back(); break;
        default: break;
    }
    t = QString::fromStdU16String(t).toLower().toStdU16String();
    std::u16string out;
    out.reserve(t.size() * 2 + 1);
    for (size_t i = 0; i < t.size(); ++i) {
        const char16_t c = t[i];
        // By initials "zhang" becomes "z%han%g": z and h are neighbours, as are n and g. Scattered
        // "ab+" becomes "%a%b", plus a closing "%" for the search panel.
        if (mode == Scattered || (mode == Initials && i > 0 && Consonant(c) && Consonant(t[i - 1]))) out += u'%';
        out += c;
    }
    if (mode == Scattered && style == PatternStyle::SearchPanel) out += u'%';
    if (out.empty() && style == PatternStyle::ContactPicker) return text;
    return out;
}

}  // namespace talkhub::org
