/*
 * Routes the Qt drag events of one registered widget to that widget's window messages. Register
 * installs the object as an event filter, eventFilter packs the mime data, keys and point of an
 * event into a COleDropInfo, and the On... methods send its address with the matching WM_OLE
 * message. The numeric answer is turned back into a Qt action, which decides whether the event is
 * accepted. Revoke takes the filter off and runs on destruction as well.
 */
#include "skin/OleDropTargetEx.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

#include "qzui/WndMsg.h"

COleDropTargetEx::COleDropTargetEx() = default;

COleDropTargetEx::~COleDropTargetEx() { Revoke(); }

bool COleDropTargetEx::Register(QWidget* window) {
    if (!window) return false;
    // Dropping the old window first keeps the filter on one widget at a time, also when Register
    // is called twice.
    Revoke();
    m_window = window;
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    return true;
}

void COleDropTargetEx::Revoke() {
    if (m_window) m_window->removeEventFilter(this);
    m_window = nullptr;
}

DROPEFFECT COleDropTargetEx::ToDropEffect(Qt::DropActions actions) {
    DROPEFFECT e = DROPEFFECT_NONE;
    if (actions & Qt::CopyAction) e |= DROPEFFECT_COPY;
    if (actions & Qt::MoveAction) e |= DROPEFFECT_MOVE;
    if (actions & Qt::LinkAction) e |= DROPEFFECT_LINK;
    return e;
}

// Several bits give one action, with move before copy before link: COPY | MOVE becomes MoveAction.
Qt::DropAction COleDropTargetEx::ToDropAction(DROPEFFECT effect) {
    if (effect & DROPEFFECT_MOVE) return Qt::MoveAction;
    if (effect & DROPEFFECT_COPY) return Qt::CopyAction;
    if (effect & DROPEFFECT_LINK) return Qt::LinkAction;
    return Qt::IgnoreAction;
}

std::uint32_t COleDropTargetEx::KeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    std::uint32_t k = 0;
    if (buttons & Qt::LeftButton) k |= MK_LBUTTON;
    if (buttons & Qt::RightButton) k |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) k |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier) k |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) k |= MK_CONTROL;
    if (modifiers & Qt::AltModifier) k |= MK_ALT;
    return k;
}

DROPEFFECT COleDropTargetEx::OnDragEnter(QWidget* window, const QMimeData* data, std::uint32_t keyState, QPoint point) {
    // The info lives on this stack frame, so a handler may use the pointer only until the call
    // returns.
    COleDropInfo info(data, keyState, 0, 0, point);
    return DROPEFFECT(qzui::SendMessageResult(window, WM_OLEDRAGENTER, reinterpret_cast<uintptr_t>(&info), 0));
}

DROPEFFECT COleDropTargetEx::OnDragOver(QWidget* window, const QMimeData* data, std::uint32_t keyState, QPoint point) {
    COleDropInfo info(data, keyState, 0, 0, point);
    return DROPEFFECT(qzui::SendMessageResult(window, WM_OLEDRAGOVER, reinterpret_cast<uintptr_t>(&info), 0));
}

bool COleDropTargetEx::OnDrop(QWidget* window, const QMimeData* data, DROPEFFECT dropEffect, QPoint point) {
    COleDropInfo info(data, 0, dropEffect, 0, point);
    return qzui::SendMessageResult(window, WM_OLEDROP, reinterpret_cast<uintptr_t>(&info), 0) != 0;
}

DROPEFFECT COleDropTargetEx::OnDropEx(QWidget* window, const QMimeData* data, DROPEFFECT dropDefault,
                                      DROPEFFECT dropList, QPoint point) {
    COleDropInfo info(data, 0, dropDefault, dropList, point);
    return DROPEFFECT(qzui::SendMessageResult(window, WM_OLEDROPEX, reinterpret_cast<uintptr_t>(&info), 0));
}

void COleDropTargetEx::OnDragLeave(QWidget* window) { qzui::SendMessageTo(window, WM_OLEDRAGLEAVE, 0, 0); }

bool COleDropTargetEx::eventFilter(QObject* watched, QEvent* e) {
    if (watched != m_window) return QObject::eventFilter(watched, e);
    QWidget* window = m_window;
    switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so the one cast serves both cases.
        auto* d = static_cast<QDragMoveEvent*>(e);
        const QPoint point = d->position().toPoint();
        const std::uint32_t keys = KeyState(d->buttons(), d->modifiers());
        const DROPEFFECT effect = e->type() == QEvent::DragEnter ? OnDragEnter(window, d->mimeData(), keys, point)
                                                                 : OnDragOver(window, d->mimeData(), keys, point);
        const Qt::DropAction action = ToDropAction(effect);
        // The handler's answer counts only if the drag source offers that action: MOVE for a
        // copy-only source is ignored.
        if (action != Qt::IgnoreAction && (d->possibleActions() & action)) {
            d->setDropAction(action);
            d->accept();
        } else {
            d->ignore();
        }
        // Returning true keeps the widget's own drag handling from seeing the event.
        return true;
    }
    case QEvent::Drop: {
        auto* d = static_cast<QDropEvent*>(e);
        const QPoint point = d->position().toPoint();
        const DROPEFFECT proposed = ToDropEffect(d->dropAction());
        const DROPEFFECT done = OnDropEx(window, d->mimeData(), proposed, ToDropEffect(d->possibleActions()), point);
        bool dropped = false;
        Qt::DropAction action = Qt::IgnoreAction;
        // The answer -1 hands the drop on to the plain WM_OLEDROP message with the proposed
        // effect. It is tested before ToDropAction, which would find every bit set in it and read
        // it as a move.
        if (done == DROPEFFECT(-1)) {
            dropped = OnDrop(window, d->mimeData(), proposed, point);
            action = dropped ? d->dropAction() : Qt::IgnoreAction;
        } else {
            action = ToDropAction(done);
            dropped = action != Qt::IgnoreAction;
        }
        if (dropped) {
            d->setDropAction(action);
            d->accept();
        } else {
            d->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        OnDragLeave(window);
        return true;
    default:
        return QObject::eventFilter(watched, e);
    }
}
