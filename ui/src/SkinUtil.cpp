/*
 * Reads integers from skin text and resolves skin paths by passing them, converted to UTF-16
 * strings, to the resolver of QZ_Base.
 */
#include "SkinUtil.h"

#include <climits>

#include "qzbase/QZPath.h"

namespace qzui::detail {

int ToInt(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i].isSpace()) ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    long long value = 0;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // The cap is one above INT_MAX so that INT_MIN stays reachable: 2147483648 becomes
        // 2147483647 below, while -2147483648 is kept. It also stops long digit runs from
        // overflowing value.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

QString ResolvePath(const QString& base, const QString& rel) {
    return QString::fromStdU16String(QZ_Base::ResolvePath(base.toStdU16String(), rel.toStdU16String()));
}

}  // namespace qzui::detail
