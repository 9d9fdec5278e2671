/*
 * Turns skin-file text into integers, colours and font names. ScanInt does the number reading for
 * ReadInt and ScanInts, so they share its prefix rules. Outputs are written after a value has been
 * recognised, which lets a caller's default survive a failed read.
 */
#include "CoolUtil.h"

#include <QFontDatabase>


namespace qzui::cool {

namespace {

// 99 lies above the bases used here, so a single "< base" test stops at non-digits and at digits
// too large for the base.
int DigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return 99;
}

bool IsBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

}  // namespace

bool ScanInt(const QString& text, qsizetype& pos, int& value) {
    const qsizetype n = text.size();
    qsizetype i = pos;
    while (i < n && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    int base = 10;
    if (i < n && text[i] == u'0') {
        base = 8;
        // "0x1F" gives 31; "0xg" stays octal, gives 0 and leaves pos on the x.
        if (i + 2 < n && (text[i + 1] == u'x' || text[i + 1] == u'X') && DigitValue(text[i + 2]) < 16) {
            base = 16;
            i += 2;
        }
    }
    const qsizetype first = i;
    unsigned long long magnitude = 0;
    for (; i < n && DigitValue(text[i]) < base; ++i) {
        magnitude = magnitude * unsigned(base) + unsigned(DigitValue(text[i]));
        if (magnitude > 0xFFFFFFFFull) magnitude = 0xFFFFFFFFull + 1;
    }
    if (i == first) return false;
    // Out-of-range numbers keep their low 32 bits, as the C conversion stores them.
    const auto bits = static_cast<unsigned>(magnitude & 0xFFFFFFFFull);
    // Negating in unsigned arithmetic avoids signed overflow: "-5" becomes 0xFFFFFFFB, stored as
    // -5.
    value = static_cast<int>(negative ? 0u - bits : bits);
    pos = i;
    return true;
}

int ScanInts(const QString& text, int* values, int n) {
    qsizetype pos = 0;
    int read = 0;
    while (read < n) {
        if (read > 0) {
            // "1, 2" reads two values because ScanInt skips the blank; "1 ,2" ends after one.
            if (pos >= text.size() || text[pos] != u',') break;
            ++pos;
        }
        if (!ScanInt(text, pos, values[read])) break;
        ++read;
    }
    return read;
}

bool ReadInt(const QString& text, int& value) {
    qsizetype pos = 0;
    return ScanInt(text, pos, value);
}

bool ParseColour(const QString& text, COLORREF& colour) {
    if (text.size() != 6) return false;
    int v[6];
    for (int i = 0; i < 6; ++i) {
        v[i] = DigitValue(text[i]);
        if (v[i] > 15) return false;
    }
    colour = QZ_RGB(unsigned(v[0] * 16 + v[1]), unsigned(v[2] * 16 + v[3]), unsigned(v[4] * 16 + v[5]));
    return true;
}

QString InstalledFontFace(const QString& face) {
    if (!face.isEmpty()) {
        const QStringList families = QFontDatabase::families();
        // The match ignores case and returns the database's spelling, not the caller's.
        for (const QString& family : families)
            if (family.compare(face, Qt::CaseInsensitive) == 0) return family;
    }
    return QString::fromUtf16(kFallbackFace);
}

}  // namespace qzui::cool
