#pragma once
// The skin's "normalfont" of style 1 for the skinned controls, or the widget's own font
// when the language has none.
#include <QFont>
#include <QWidget>

#include "qzui/QZSkin.h"

namespace skin::detail {

inline QFont SkinNormalFont(const QWidget* w) {
    const CQZSkin* skin = CQZSkin::m_pSkin.load();
    if (skin)
        if (std::shared_ptr<QFont> f = skin->GetLangFontInfo(1, 1)) return *f;
    return w->font();
}

}  // namespace skin::detail
