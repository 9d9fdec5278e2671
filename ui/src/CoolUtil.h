#pragma once
// Helpers shared by the owner-drawn menus and bars, the window skins and the XML skin engine.
#include <QColor>
#include <QCoreApplication>
#include <QString>

#include "qzui/QZColor.h"

namespace qzui::cool {

// One integer as the "%i" conversion reads it, starting at text[pos]: blanks, a sign, then
// hexadecimal after "0x", octal after a leading "0", else decimal. On success pos moves past
// the number. False, with pos unchanged, when no digit stands there.
bool ScanInt(const QString& text, qsizetype& pos, int& value);
// Up to n integers separated by commas ("%i,%i,..."); returns how many were read. Values not
// read keep what the caller put there.
int ScanInts(const QString& text, int* values, int n);
// A whole text read by ScanInt; false when it does not start with a number.
bool ReadInt(const QString& text, int& value);

// Element names and the words of skin files ("true", "bar", "stretch" ...) compare without
// regard to case.
inline bool SameWord(const QString& text, const char16_t* word) {
    return text.compare(QStringView(word), Qt::CaseInsensitive) == 0;
}
template <class Element>
inline bool Is(const Element* e, const char16_t* name) {
    return SameWord(e->m_strName, name);
}

// Six hexadecimal digits, red, green, blue. False (colour unchanged) for any other text.
bool ParseColour(const QString& text, COLORREF& colour);

inline QColor ToQColor(COLORREF c) { return QColor(int(QZ_GetRValue(c)), int(QZ_GetGValue(c)), int(QZ_GetBValue(c))); }
inline COLORREF FromQColor(const QColor& c) { return QZ_RGB(unsigned(c.red()), unsigned(c.green()), unsigned(c.blue())); }

// The face itself when it is installed, else the installed CJK face that stands in for the
// Windows faces the skin files name ("宋体" and the like).
QString InstalledFontFace(const QString& face);
inline constexpr const char16_t* kFallbackFace = u"Noto Sans CJK SC";

// UTF-8 text for the logger's narrow formats.
inline QByteArray Utf8(const QString& text) { return text.toUtf8(); }

// The one instance of T: made on first use, deleted by Release or with the application.
template <class T>
struct Instance {
    static T* Get() {
        if (!m_p) {
            m_p = new T;
            if (QCoreApplication::instance()) qAddPostRoutine(&Release);
        }
        return m_p;
    }
    static void Release() {
        delete m_p;
        m_p = nullptr;
    }
    static inline T* m_p = nullptr;
};

}  // namespace qzui::cool
