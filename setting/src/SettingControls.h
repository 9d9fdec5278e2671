#pragma once
// The controls of the settings windows are made at fixed places with their control ids.
#include <QRect>
#include <QWidget>

#include "qzui/WndMsg.h"

namespace setting {

template <class T>
T* MakeChild(QWidget* parent, int id, const QRect& rect) {
    auto* w = new T(parent);
    if (id) qzui::SetDlgCtrlID(w, id);
    w->setGeometry(rect);
    return w;
}

}  // namespace setting
