/*
 * Reads the shared colour scheme, skin engine and skin afresh at each call and keeps nothing, so a
 * caller that stores a result, in a palette for example, must ask again after a change.
 */
#include "SkinControlColours.h"

#include <QApplication>

#include "qzui/CoolInterface.h"
#include "qzui/QZSkin.h"
#include "qzui/SkinEngine.h"

namespace qzui::detail {

COLORREF CoolHighlight() { return CCoolInterface::GetInstance()->m_crHighlight; }
COLORREF CoolMidtone() { return CCoolInterface::GetInstance()->m_crMidtone; }
COLORREF CoolBorder() { return CCoolInterface::GetInstance()->m_crBorder; }
COLORREF CoolBackSelected() { return CCoolInterface::GetInstance()->m_crBackSel; }
COLORREF CoolBackCheckedSelected() { return CCoolInterface::GetInstance()->m_crBackCheckSel; }
QFont CoolNormalFont() { return CCoolInterface::GetInstance()->m_fntNormal; }
QFont CoolBoldFont() { return CCoolInterface::GetInstance()->m_fntBold; }

QBrush SkinDialogBrush() {
    const CSkin* skin = CSkin::GetInstance();
    if (skin->GetDialogBrush().style() != Qt::NoBrush) return skin->GetDialogBrush();
    return QBrush(QZColorToQColor(skin->GetDialogBkColor()));
}

QFont LangNormalFont() {
    // The pointer is read directly and may be null; then, as with a language without the font, the
    // application's font is the answer.
    if (CQZSkin* skin = CQZSkin::m_pSkin.load())
        if (auto font = skin->GetLangFontInfo(QZFONT_NORMAL, 1)) return *font;
    return QApplication::font();
}

}  // namespace qzui::detail
