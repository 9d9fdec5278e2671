// Control ids and window messages between the framework's widgets.
#include "qzui/WndMsg.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVariant>

namespace qzui {

namespace {
// The id lives in a dynamic property, so a plain QWidget can carry one without a subclass.
constexpr const char kCtrlId[] = "qzCtrlId";
}

void SetDlgCtrlID(QWidget* control, int id) {
    if (control) control->setProperty(kCtrlId, id);
}

// A control that was never given an id reads as 0, the same as a null control.
int GetDlgCtrlID(const QWidget* control) { return control ? control->property(kCtrlId).toInt() : 0; }

// Searches direct children only, in child order, so the first of two equal ids wins. Id 0 finds
// the first child widget without an id.
QWidget* GetDlgItem(const QWidget* parent, int id) {
    if (!parent) return nullptr;
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && GetDlgCtrlID(w) == id) return w;
    }
    return nullptr;
}

// Runs the parent's handler before returning. DispatchMessage takes the id from the low word and
// the code from the high word; the control's address travels in lParam.
void SendCommand(QWidget* control, int code) {
    if (!control || !control->parentWidget()) return;
    SendMessageTo(control->parentWidget(), WM_COMMAND, MakeWParam(unsigned(GetDlgCtrlID(control)), unsigned(code)),
                  reinterpret_cast<intptr_t>(control));
}

void SendCommandOnClick(QAbstractButton* button) {
    // The button is also the context object, so the connection ends with it and the captured
    // pointer cannot outlive it.
    QObject::connect(button, &QAbstractButton::clicked, button, [button] { SendCommand(button); });
}

bool CreateChild(QWidget* control, QWidget* parent, const QRect& rect, int id, uint32_t style) {
    if (!control || !parent) return false;
    control->setParent(parent);
    control->setGeometry(rect);
    SetDlgCtrlID(control, id);
    // setParent hides the widget, so visibility has to be set after it.
    control->setVisible((style & WS_VISIBLE) != 0);
    return true;
}

// True means that the event was a message, whatever the callback returned. Both callbacks must be
// set, since calling an empty std::function throws.
bool DispatchMessage(QEvent* e, const std::function<bool(int, int)>& onCommand,
                     const std::function<bool(uint32_t, uintptr_t, intptr_t, intptr_t*)>& onMessage) {
    const qzplat::CMessageEvent* m = AsMessage(e);
    if (!m) return false;
    intptr_t result = 0;
    if (m->msg == WM_COMMAND) onCommand(int(LoWord(m->wParam)), int(HiWord(m->wParam)));
    else onMessage(m->msg, m->wParam, m->lParam, &result);
    return true;
}

bool SendMessageTo(QObject* target, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (!target) return false;
    qzplat::CMessageEvent e(msg, wParam, lParam);
    QCoreApplication::sendEvent(target, &e);
    return true;
}

bool PostMessageTo(QObject* target, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (!target) return false;
    // The event queue owns the event and deletes it after delivery; pointers passed in wParam or
    // lParam must stay valid until then.
    QCoreApplication::postEvent(target, new qzplat::CMessageEvent(msg, wParam, lParam));
    return true;
}

const qzplat::CMessageEvent* AsMessage(const QEvent* e) {
    if (!e || e->type() < QEvent::User) return nullptr;
    return dynamic_cast<const qzplat::CMessageEvent*>(e);
}

// sendEvent is synchronous, so the handler has already stored its answer through SetMessageResult
// when e.result is read.
intptr_t SendMessageResult(QObject* target, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (!target) return 0;
    CResultMessageEvent e(msg, wParam, lParam);
    QCoreApplication::sendEvent(target, &e);
    return e.result;
}

bool SetMessageResult(QEvent* e, intptr_t result) {
    auto* m = dynamic_cast<CResultMessageEvent*>(e);
    if (!m) return false;
    m->result = result;
    return true;
}

const CNotifyEvent* AsNotify(const QEvent* e) {
    if (!e || e->type() < QEvent::User) return nullptr;
    return dynamic_cast<const CNotifyEvent*>(e);
}

CTextMessageEvent::CTextMessageEvent(uint32_t msg, const QString& t, intptr_t l)
    : CMessageEvent(msg, 0, l), text(t) {
    // Points into the event itself: a receiver must copy the string to keep it after the event is
    // gone.
    wParam = reinterpret_cast<uintptr_t>(&text);
}

bool PostTextTo(QObject* target, uint32_t msg, const QString& text, intptr_t lParam) {
    if (!target) return false;
    QCoreApplication::postEvent(target, new CTextMessageEvent(msg, text, lParam));
    return true;
}

const CTextMessageEvent* AsTextMessage(const QEvent* e) {
    if (!e || e->type() < QEvent::User) return nullptr;
    return dynamic_cast<const CTextMessageEvent*>(e);
}

namespace {
// UI thread only, like every window.
QPointer<QObject>& MainWindowSlot() {
    // A QPointer does not own the window and turns null when it is destroyed, so GetMainWindow
    // never returns a dangling pointer.
    static QPointer<QObject> slot;
    return slot;
}
}  // namespace

void SetMainWindow(QObject* window) { MainWindowSlot() = window; }
QObject* GetMainWindow() { return MainWindowSlot().data(); }

}  // namespace qzui
