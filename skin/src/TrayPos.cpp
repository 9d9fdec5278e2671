/*
 * Reports mouse activity on a tray icon to an owner object as Windows-style messages. CTrayPos
 * makes hover and leave out of plain moves: OnMouseMove notes the cursor and starts a hover, and a
 * poll ends it. CMsgTrayPos holds the QSystemTrayIcon, changes it through Shell, and sends clicks,
 * polled moves, hover and leave through Post. SetNotifyIconInfo names the owner and starts the
 * polling for moves.
 */
#include "skin/TrayPos.h"

#include <QCursor>
#include <QSystemTrayIcon>
#include <QTimer>

#include "SkinLog.h"
#include "qzui/WndMsg.h"

// ---- CTrayPos ---------------------------------------------------------------------------

CTrayPos::CTrayPos() : m_timer(std::make_unique<QTimer>()) {
    m_timer->setInterval(kLeavePollMs);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { TrackMousePt(); });
    m_timer->start();
}

CTrayPos::~CTrayPos() {
    // The poll stops at once; no leave is reported after this.
    m_bStop = true;
    m_timer->stop();
}

QPoint CTrayPos::CursorPos() const { return m_cursor ? m_cursor() : QCursor::pos(); }

void CTrayPos::OnMouseMove() {
    m_ptMouse = CursorPos();
    // The point is renewed with each move, but the hover is reported once until a leave resets it.
    if (m_bHover == 0) {
        OnMouseHover();
        m_bHover = 1;
    }
}

void CTrayPos::SetLeaveTimerEnabled(bool enabled) {
    if (enabled && !m_bStop) m_timer->start();
    else m_timer->stop();
}

void CTrayPos::TrackMousePt() {
    if (m_bStop || m_bHover != 1) return;
    // Leave means the cursor is no longer at the last point OnMouseMove noted: after a move at
    // (100, 5), finding it at (101, 5) ends the hover. Moves over the icon must therefore keep
    // reaching OnMouseMove between polls.
    if (CursorPos() == m_ptMouse) return;  // still resting on the icon
    m_bHover = 0;
    OnMouseLeave();
}

// ---- CMsgTrayPos ------------------------------------------------------------------------

CMsgTrayPos::CMsgTrayPos() : m_moveTimer(std::make_unique<QTimer>()) {
    m_nid.cbSize = sizeof(NOTIFYICONDATA);
    m_moveTimer->setInterval(kMovePollMs);
    QObject::connect(m_moveTimer.get(), &QTimer::timeout, [this] { PollMove(); });
}

CMsgTrayPos::CMsgTrayPos(QObject* owner, uint32_t iconId, uint32_t callbackMessage, const QIcon& icon)
    : CMsgTrayPos() {
    SetNotifyIconInfo(owner, iconId, callbackMessage, icon);
}

CMsgTrayPos::~CMsgTrayPos() {
    m_moveTimer->stop();
    m_nid.uFlags = 0;
    if (m_bAdded) Shell("delete");
    m_bAdded = false;
}

bool CMsgTrayPos::HasSystemTray() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

// The icon is made even while the desktop has no tray: it docks once a tray starts (or
// starts again). The calls report failure meanwhile, and the missing tray is logged once.
bool CMsgTrayPos::Shell(const char* operation) {
    const bool add = qstrcmp(operation, "add") == 0, remove = qstrcmp(operation, "delete") == 0;
    const bool tray = HasSystemTray();
    if (tray != m_bTrayKnown) {
        m_bTrayKnown = tray;
        SkinLog().notice(tray ? "CMsgTrayPos: the system tray is there" : "CMsgTrayPos: no system tray (yet)");
    }
    if (add && !m_tray) {
        // Made once and kept after a delete, so a later add shows the same object and its signal
        // stays connected once.
        m_tray = std::make_unique<QSystemTrayIcon>();
        QObject::connect(m_tray.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason r) {
            switch (r) {
            case QSystemTrayIcon::Trigger: OnActivated(1); break;
            case QSystemTrayIcon::DoubleClick: OnActivated(2); break;
            case QSystemTrayIcon::Context: OnActivated(3); break;
            case QSystemTrayIcon::MiddleClick: OnActivated(4); break;
            default: break;
            }
        });
    }
    if (!m_tray) return false;
    if (remove) {
        m_tray->hide();
        return tray;
    }
    // An add writes icon and tip whatever the flags say; a modify writes the flagged one, so
    // SetIcon leaves the tip alone and SetTooltipText the icon.
    if (add || (m_nid.uFlags & NIF_ICON)) m_tray->setIcon(m_nid.hIcon);
    if (add || (m_nid.uFlags & NIF_TIP)) m_tray->setToolTip(m_nid.szTip);
    if (add) m_tray->show();
    return tray;
}

void CMsgTrayPos::SetNotifyIconInfo(QObject* owner, uint32_t iconId, uint32_t callbackMessage, const QIcon& icon) {
    m_owner = owner;
    m_nIconId = iconId;
    m_nCallbackMessage = callbackMessage;
    m_nid.cbSize = sizeof(NOTIFYICONDATA);
    m_nid.hWnd = owner;
    m_nid.uID = iconId;
    m_nid.uCallbackMessage = callbackMessage;
    m_nid.hIcon = icon;
    m_nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    Shell("add");
    // Set even without a tray, since the icon docks once one starts.
    m_bAdded = true;
    m_moveTimer->start();
}

int CMsgTrayPos::SetIcon(const QIcon& icon) {
    m_nid.uFlags = NIF_ICON;
    m_nid.hIcon = icon;
    return Shell("modify") ? 1 : 0;
}

int CMsgTrayPos::SetIcon(const QString& resourceName) { return SetIcon(QIcon(resourceName)); }

int CMsgTrayPos::SetIcon(uint32_t) { return SetIcon(QIcon()); }

int CMsgTrayPos::SetTooltipText(const QString& text) {
    m_nid.uFlags = NIF_TIP;
    qsizetype n = std::min<qsizetype>(text.size(), NOTIFYICONDATA::kTipLength - 1);
    // Keeps a surrogate pair whole: with room for 4 units, three letters and an emoji (5 units)
    // are cut to the three letters.
    if (n < text.size() && n > 0 && text.at(n - 1).isHighSurrogate()) --n;
    m_nid.szTip = text.left(n);
    // The text stays in m_nid even when there is no icon yet, and the next add applies it.
    return Shell("modify") ? 1 : 0;
}

int CMsgTrayPos::SetTooltipText(uint32_t) { return SetTooltipText(QString()); }

void CMsgTrayPos::RemoveIcon() {
    m_nid.uFlags = 0;
    Shell("delete");
    m_bAdded = false;
    m_moveTimer->stop();
}

void CMsgTrayPos::PollMove() {
    if (!m_bAdded) return;
    const QRect area = m_geometry ? m_geometry() : (m_tray ? m_tray->geometry() : QRect());
    if (area.isEmpty() || !area.contains(CursorPos())) return;
    Post(WM_MOUSEMOVE);
}

void CMsgTrayPos::OnActivated(int reason) {
    // Indexed by the reasons Shell passes on, 1 to 4; the order must match its switch, and index 0
    // is a filler.
    static constexpr uint32_t messages[] = {0, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONUP, WM_MBUTTONUP};
    if (reason >= 1 && reason <= 4) Post(messages[reason]);
}

void CMsgTrayPos::Post(uint32_t mouseMessage) {
    // As with a Windows tray icon, wParam carries the icon id and lParam the mouse message.
    if (m_owner) qzui::PostMessageTo(m_owner, m_nCallbackMessage, m_nIconId, intptr_t(mouseMessage));
}

void CMsgTrayPos::OnMouseHover() { Post(WM_MOUSEHOVER); }

void CMsgTrayPos::OnMouseLeave() { Post(WM_MOUSELEAVE); }
