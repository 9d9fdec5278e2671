#pragma once
// What the address book's dialogs share: the bottom band behind OK and Cancel, labels and buttons.
#include <initializer_list>

#include <QPainter>
#include <QRect>

#include "qzui/QZDlgEx.h"

namespace contact {
// The band of 34 pixels behind OK and Cancel, in the skin's colour.
inline void DrawDialogBottom(QPainter* dc, const QRect& rect) { qz::UI::Dialogs::FillBottomBand(dc, rect, 34); }
}  // namespace contact

#include "contact/ContactModule.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/QZStyleBtn.h"

namespace contact {
// A label without link behaviour, named by its control id, with the language text of the key.
inline CHyperLink* NewLabel(QWidget* parent, const char* id, const char* key = nullptr) {
    auto* l = new CHyperLink(parent);
    l->setObjectName(QLatin1String(id));
    l->SetHasLink(false);
    if (key) l->SetLabel(LangText(key));
    return l;
}
// A skinned button named by its control id, with the language text of the key.
inline CQZStyleBtn* NewButton(QWidget* parent, const char* id, const char* key) {
    auto* b = new CQZStyleBtn(parent);
    b->setObjectName(QLatin1String(id));
    b->setText(LangText(key));
    return b;
}
// The dialogs' buttons in white and the skin's two button colours.
inline void SkinButtons(std::initializer_list<CQZStyleBtn*> buttons) {
    for (CQZStyleBtn* b : buttons)
        if (b) b->SetBtnBkColor(QZ_RGB(255, 255, 255), QZ_RGB(0xD6, 0xE4, 0xF2), QZ_RGB(0x8A, 0xA8, 0xC8));
}
}  // namespace contact
