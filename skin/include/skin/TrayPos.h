#pragma once
// The notification-area icon and its hover and leave reports. CTrayPos turns mouse moves
// over the icon into one hover report and, when a poll finds the cursor elsewhere, one leave
// report; CMsgTrayPos owns the icon (a QSystemTrayIcon) and posts the owner its callback
// message: wParam the icon id, lParam the mouse message (0x200 move, 0x202 click, 0x203
// double click, 0x205 context click, 0x208 middle click, 0x2A1 hover, 0x2A3 leave).
//
// Everything runs on the UI thread: the leave poll is a 2000 ms timer, the move poll a short
// timer that looks for the cursor inside the icon's geometry where the platform reports
// one (elsewhere no move, and so no hover, is reported). Without a system tray the icon
// calls report failure; the icon docks when a tray starts later.
#include <QIcon>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QSystemTrayIcon;
class QTimer;

class CTrayPos {
public:
    static constexpr int kLeavePollMs = 2000;
    using CursorSource = std::function<QPoint()>;

    CTrayPos();
    virtual ~CTrayPos();
    CTrayPos(const CTrayPos&) = delete;
    CTrayPos& operator=(const CTrayPos&) = delete;

    // For each mouse move over the icon: keeps the cursor position; the first reports hover.
    void OnMouseMove();
    int IsMouseHover() const { return m_bHover; }

    // The cursor (default: QCursor::pos) and a manual poll, for owners without a real timer.
    void SetCursorSource(CursorSource source) { m_cursor = std::move(source); }
    void SetLeaveTimerEnabled(bool enabled);
    // One poll: a hover whose cursor has moved is over, and leave is reported.
    void TrackMousePt();

protected:
    virtual void OnMouseHover() = 0;
    virtual void OnMouseLeave() = 0;
    QPoint CursorPos() const;

private:
    QPoint m_ptMouse;
    int m_bHover = 0;
    bool m_bStop = false;
    CursorSource m_cursor;
    std::unique_ptr<QTimer> m_timer;
};

// The shell's notification-icon record.
struct NOTIFYICONDATA {
    static constexpr int kTipLength = 128;  // UTF-16 units with the NUL
    uint32_t cbSize = 0;
    QObject* hWnd = nullptr;
    uint32_t uID = 0;
    uint32_t uFlags = 0;
    uint32_t uCallbackMessage = 0;
    QIcon hIcon;
    QString szTip;  // at most kTipLength - 1 units
};
constexpr uint32_t NIF_MESSAGE = 0x1, NIF_ICON = 0x2, NIF_TIP = 0x4;

class CMsgTrayPos : public CTrayPos {
public:
    static constexpr uint32_t WM_MOUSEMOVE = 0x200, WM_LBUTTONUP = 0x202, WM_LBUTTONDBLCLK = 0x203,
                              WM_RBUTTONUP = 0x205, WM_MBUTTONUP = 0x208, WM_MOUSEHOVER = 0x2A1,
                              WM_MOUSELEAVE = 0x2A3;
    static constexpr int kMovePollMs = 200;
    using GeometrySource = std::function<QRect()>;

    CMsgTrayPos();
    CMsgTrayPos(QObject* owner, uint32_t iconId, uint32_t callbackMessage, const QIcon& icon);
    ~CMsgTrayPos() override;

    // Keeps owner, id and message and puts the icon into the notification area.
    void SetNotifyIconInfo(QObject* owner, uint32_t iconId, uint32_t callbackMessage, const QIcon& icon);
    // Non-zero when the icon was changed.
    int SetIcon(const QIcon& icon);
    // An icon file (or Qt resource path); a missing one is a null icon.
    int SetIcon(const QString& resourceName);
    // No icon resources are compiled into this library: a null icon.
    int SetIcon(uint32_t resourceId);
    // The tip, cut to 127 UTF-16 units, never inside a surrogate pair.
    int SetTooltipText(const QString& text);
    // No string resources here: an empty tip.
    int SetTooltipText(uint32_t stringId);
    void RemoveIcon();

    const NOTIFYICONDATA& IconData() const { return m_nid; }
    // The icon's screen rectangle (default: the tray icon's geometry) and a manual move poll.
    void SetGeometrySource(GeometrySource source) { m_geometry = std::move(source); }
    void PollMove();
    // What the platform's icon reports: 1 click, 2 double click, 3 context, 4 middle.
    void OnActivated(int reason);
    bool HasSystemTray() const;

protected:
    void OnMouseHover() override;
    void OnMouseLeave() override;

private:
    void Post(uint32_t mouseMessage);
    bool Shell(const char* operation);

    QPointer<QObject> m_owner;
    uint32_t m_nIconId = 0;
    uint32_t m_nCallbackMessage = 0;
    NOTIFYICONDATA m_nid;
    bool m_bAdded = false;
    bool m_bTrayKnown = true;  // the tray's presence last logged
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::unique_ptr<QTimer> m_moveTimer;
    GeometrySource m_geometry;
};
