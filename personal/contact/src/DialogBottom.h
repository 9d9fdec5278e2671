#pragma once
// What the address book's dialogs share: the bottom band behind OK and Cancel, labels and buttons.
#include <QColor>
#include <QPainter>
#include <QRect>

namespace contact {
inline void DrawDialogBottom(QPainter* dc, const QRect& rect) {
    dc->fillRect(QRect(rect.left(), rect.bottom() - 33, rect.width(), 34), QColor(0xE8, 0xEF, 0xF7));
}
}  // namespace contact

#include <initializer_list>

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
