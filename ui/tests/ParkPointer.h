#pragma once
// The mouse pointer, which every test of the program shares, parked in the screen's far corner,
// away from every test window: a pointer left over a title or a button by an earlier test
// would hover it.
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

inline void ParkPointer() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) QCursor::setPos(screen->geometry().bottomRight());
}
