#pragma once
// Window messages between the framework's windows and controls: a message is a
// qzplat::CMessageEvent (event type QEvent::User + message id, two pointer-sized
// parameters), sent or posted to the receiving widget. Control ids are kept on the
// control and found again through its parent.
#include <QAbstractButton>
#include <QWidget>

#include <any>
#include <cstdint>
#include <functional>

#include "qzplatform/HiddenWindow.h"

namespace qzui {

using qzplat::WM_USER;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr int BN_CLICKED = 0;

// Hit-test codes of a window's parts.
constexpr int HTCLIENT = 1;
constexpr int HTCAPTION = 2;
constexpr int HTLEFT = 10;
constexpr int HTRIGHT = 11;
constexpr int HTTOP = 12;
constexpr int HTTOPLEFT = 13;
constexpr int HTTOPRIGHT = 14;
constexpr int HTBOTTOM = 15;
constexpr int HTBOTTOMLEFT = 16;
constexpr int HTBOTTOMRIGHT = 17;

// The side or corner being dragged while sizing, and the sizing command.
constexpr int WMSZ_LEFT = 1;
constexpr int WMSZ_RIGHT = 2;
constexpr int WMSZ_TOP = 3;
constexpr int WMSZ_TOPLEFT = 4;
constexpr int WMSZ_TOPRIGHT = 5;
constexpr int WMSZ_BOTTOM = 6;
constexpr int WMSZ_BOTTOMLEFT = 7;
constexpr int WMSZ_BOTTOMRIGHT = 8;
constexpr unsigned SC_SIZE = 0xF000;

// Window style bits that the controls' Create operations read.
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t BS_OWNERDRAW = 0x0000000B;

constexpr uintptr_t MakeWParam(unsigned low, unsigned high) { return uintptr_t((low & 0xFFFF) | ((high & 0xFFFF) << 16)); }
constexpr unsigned LoWord(uintptr_t v) { return unsigned(v & 0xFFFF); }
constexpr unsigned HiWord(uintptr_t v) { return unsigned((v >> 16) & 0xFFFF); }

// The control id of a child window (0 when none was given).
void SetDlgCtrlID(QWidget* control, int id);
int GetDlgCtrlID(const QWidget* control);
// The first direct child of parent with that control id, or null.
QWidget* GetDlgItem(const QWidget* parent, int id);

// The click of a button: WM_COMMAND (control id, BN_CLICKED; the control) sent to its parent.
void SendCommand(QWidget* control, int code = BN_CLICKED);
// Makes a button send WM_COMMAND to its parent when it is clicked.
void SendCommandOnClick(QAbstractButton* button);
// Makes control a child of parent at rect with that control id; style WS_VISIBLE shows it.
// False without a parent.
bool CreateChild(QWidget* control, QWidget* parent, const QRect& rect, int id, uint32_t style);

// Hands a window message to onCommand (WM_COMMAND: control id, notification code) or to
// onMessage (every other message); false when the event is not a window message.
bool DispatchMessage(QEvent* e, const std::function<bool(int, int)>& onCommand,
                     const std::function<bool(uint32_t, uintptr_t, intptr_t, intptr_t*)>& onMessage);

// Sends or posts a message to a widget; false when there is none.
bool SendMessageTo(QObject* target, uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
bool PostMessageTo(QObject* target, uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);

// The message carried by an event, or null when the event is not a window message.
const qzplat::CMessageEvent* AsMessage(const QEvent* e);

// A sent message whose receiver gives an answer with SetMessageResult; unanswered it is 0.
class CResultMessageEvent : public qzplat::CMessageEvent {
public:
    using CMessageEvent::CMessageEvent;
    intptr_t result = 0;
};
// Sends a message and returns the receiver's answer (0 without a receiver or an answer).
intptr_t SendMessageResult(QObject* target, uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
// Sets the answer of a message sent with SendMessageResult; false for any other event.
bool SetMessageResult(QEvent* e, intptr_t result);

// WM_NOTIFY: a control tells its parent about something. The event holds its own copies of
// the header and of the control's record: wParam points at the record, lParam at the
// header, both valid while the event is handled.
constexpr uint32_t WM_NOTIFY = 0x004E;
struct NMHDR {
    QWidget* hwndFrom = nullptr;
    uintptr_t idFrom = 0;
    uint32_t code = 0;
};
class CNotifyEvent : public qzplat::CMessageEvent {
public:
    template <class T>
    CNotifyEvent(const NMHDR& h, const T& rec) : CMessageEvent(WM_NOTIFY, 0, 0), header(h), record(rec) {
        wParam = reinterpret_cast<uintptr_t>(std::any_cast<T>(&record));
        lParam = reinterpret_cast<intptr_t>(&header);
    }
    CNotifyEvent(const CNotifyEvent&) = delete;
    CNotifyEvent& operator=(const CNotifyEvent&) = delete;
    template <class T>
    const T* Record() const { return std::any_cast<T>(&record); }
    NMHDR header;
    std::any record;
};
// The notify event of an event, or null.
const CNotifyEvent* AsNotify(const QEvent* e);

// A posted message that carries a text of its own: wParam points at the event's copy of
// the text, valid while the event is handled.
class CTextMessageEvent : public qzplat::CMessageEvent {
public:
    CTextMessageEvent(uint32_t msg, const QString& t, intptr_t lParam = 0);
    CTextMessageEvent(const CTextMessageEvent&) = delete;
    CTextMessageEvent& operator=(const CTextMessageEvent&) = delete;
    QString text;
};
bool PostTextTo(QObject* target, uint32_t msg, const QString& text, intptr_t lParam = 0);
const CTextMessageEvent* AsTextMessage(const QEvent* e);

// The process-wide main window, the receiver of requests such as opening an address
// (WM_OPENURL). Set by the main program on the UI thread; null when none is set or it is gone.
constexpr uint32_t WM_OPENURL = 2124;
void SetMainWindow(QObject* window);
QObject* GetMainWindow();

}  // namespace qzui
