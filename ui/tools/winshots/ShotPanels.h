#pragma once
// What the control panels of the winshots programs share: a light panel, captions on it, and
// sample files that live for the whole run.
#include <QLabel>
#include <QPalette>
#include <QTemporaryDir>
#include <QWidget>

namespace winshots {

inline QWidget* Panel(QSize size) {
    auto* panel = new QWidget;
    QPalette pal;
    pal.setColor(QPalette::Window, QColor(0xF4, 0xF7, 0xFB));
    panel->setPalette(pal);
    panel->setAutoFillBackground(true);
    panel->resize(size);
    return panel;
}

inline void Caption(QWidget* panel, QRect r, const QString& text) { (new QLabel(text, panel))->setGeometry(r); }

inline QString Sample(const QString& name) {
    static QTemporaryDir dir;
    return dir.filePath(name);
}

}  // namespace winshots
