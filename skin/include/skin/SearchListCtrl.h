#pragma once
// The list of file search results: clicks, double clicks, resting on an item and the items of
// its owner-drawn context menu become messages to a receiving window, which does the file
// work. Each message is also emitted as listMessage with the row it concerns, so a receiver
// never has to guess the row from what is selected by the time it looks.
#include <QBasicTimer>
#include <QPoint>
#include <QPointer>
#include <QTreeWidget>

#include <cstdint>

#include "qzui/controls/CustomMenu.h"

class QMenu;
class QAction;

class CSearchListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    // Messages to the receiver (both parameters 0).
    static constexpr uint32_t WM_SL_OPEN = 1025;
    static constexpr uint32_t WM_SL_DEFAULTOPEN = 1026;
    static constexpr uint32_t WM_SL_ATTRIBUTE = 1027;
    static constexpr uint32_t WM_SL_RENAME = 1028;
    static constexpr uint32_t WM_SL_DELETE = 1029;
    static constexpr uint32_t WM_SL_OPENFOLDER = 1030;
    static constexpr uint32_t WM_SL_COPY = 1031;
    static constexpr uint32_t WM_SL_SMARTTAG = 1032;
    static constexpr uint32_t WM_SL_CLICK = 1040;
    static constexpr uint32_t WM_SL_BEFOREMENU = 1041;
    static constexpr uint32_t WM_SL_HOVER = 1845;
    // Menu commands.
    static constexpr int ID_OPEN = 32846, ID_DEFAULTOPEN = 32847, ID_ATTRIBUTE = 32848, ID_RENAME = 32844,
                         ID_DELETE = 32845, ID_OPENFOLDER = 32855, ID_COPY = 32854, ID_SMARTTAG = 32849;
    static constexpr int kHoverTimerId = 11;
    static constexpr int kHoverTimeMs = 1500;

    explicit CSearchListCtrl(QWidget* parent = nullptr);
    ~CSearchListCtrl() override;

    void SetRcvMsgWnd(QWidget* receiver) { m_pRcvWnd = receiver; }
    // The time the cursor rests on an item before WM_SL_HOVER.
    void SetHoverTime(int ms) { m_nHoverMs = ms; }
    int CurrentItem() const { return m_nCurrent; }
    bool IsHoverTimerActive() const { return m_hoverTimer.isActive(); }

    // What the menu's commands do.
    void OnCommand(int id);
    // The hover timer's firing.
    void OnHoverTimer();
    // The owner-drawn menu.
    CCustomMenu& Menu() { return m_menu; }

signals:
    void listMessage(unsigned msg, int row);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    // Shows the menu at a screen point and returns the chosen item, or null.
    virtual QAction* TrackMenu(QMenu* menu, const QPoint& screen);

private:
    int SelectedRow() const;
    void Post(uint32_t msg);

    CCustomMenu m_menu;
    QPointer<QWidget> m_pRcvWnd;
    QBasicTimer m_hoverTimer;
    int m_nHoverMs = kHoverTimeMs;
    int m_nCurrent = -1;
    QPoint m_lastPos{-1, -1};
};
