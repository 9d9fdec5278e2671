#include "SkinControlColours.h"

#include <QApplication>
#include <QPalette>

#include "qzui/QZSkin.h"

namespace qzui::detail {

namespace {

COLORREF FromQColor(const QColor& c) { return QZ_RGB(unsigned(c.red()), unsigned(c.green()), unsigned(c.blue())); }

COLORREF System(QPalette::ColorRole role) { return FromQColor(QApplication::palette().color(QPalette::Active, role)); }

// Each channel floor(a*(255-w)/255) + floor(b*w/255).
COLORREF Mix(COLORREF a, COLORREF b, unsigned w) {
    const auto ch = [&](unsigned x, unsigned y) { return x * (255 - w) / 255 + y * w / 255; };
    return QZ_RGB(ch(QZ_GetRValue(a), QZ_GetRValue(b)), ch(QZ_GetGValue(a), QZ_GetGValue(b)),
                  ch(QZ_GetBValue(a), QZ_GetBValue(b)));
}

}  // namespace

COLORREF CoolHighlight() { return System(QPalette::Highlight); }
COLORREF CoolMidtone() { return System(QPalette::Button); }
COLORREF CoolBorder() { return CoolHighlight(); }
COLORREF CoolBackSelected() { return Mix(CoolHighlight(), System(QPalette::Base), 178); }
COLORREF CoolBackCheckedSelected() { return Mix(CoolHighlight(), System(QPalette::Base), 127); }

COLORREF SkinDialogColour() { return System(QPalette::Button); }

QFont CoolNormalFont() { return QApplication::font(); }

QFont CoolBoldFont() {
    QFont f = QApplication::font();
    f.setWeight(QFont::Bold);
    return f;
}

QFont LangNormalFont() {
    if (CQZSkin* skin = CQZSkin::m_pSkin.load())
        if (auto font = skin->GetLangFontInfo(QZFONT_NORMAL, 1)) return *font;
    return QApplication::font();
}

}  // namespace qzui::detail
