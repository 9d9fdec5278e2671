#pragma once
// The flat owner-painted toolbar (CCoolBarCtrl) with its buttons (CCoolBarItem), and the menu
// bar built on it (CCoolMenuBarCtrl). Buttons draw from the colour scheme and images of
// CCoolInterface or from the skin's pictures; a click posts the button's command to the bar's
// owner as a WM_COMMAND message (qzui/WndMsg.h). UI thread only.
#include <QLabel>
#include <QMenu>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "qzui/QZColor.h"
#include "qzui/WndMsg.h"

class QAction;
class QPainter;
class CCoolBarCtrl;

// The bar's own tool-tip window: one tool covering the bar, shown after a short delay while
// the mouse moves over it and the window is active.
class CCoolToolTip : public QLabel {
public:
    explicit CCoolToolTip(QWidget* owner);

    void Activate(bool bActivate);
    bool IsActive() const { return m_bActive; }
    void SetDelayTime(int ms) { m_timer.setInterval(ms); }
    int DelayTime() const { return m_timer.interval(); }
    // The one tool: its text and the owner's area it covers.
    void AddTool(const QString& text, const QRect& rect);
    QString ToolText() const { return m_strText; }
    // A mouse move at pos (owner coordinates): starts the delay over the tool, hides elsewhere.
    void RelayEvent(const QPoint& pos);
    // The delay is over: shows the tool's text beside the mouse.
    void OnDelay();

private:
    QWidget* m_pOwner;
    bool m_bActive = false;
    QString m_strText;
    QRect m_rcTool;
    QTimer m_timer;
};

// What a command-state update asks of its target: true when the target handled the item.
using CoolUpdateHandler = std::function<bool(class CCoolBarItem& item)>;

class CCoolBarItem {
public:
    // Every visible item after the first marker goes to the far end of the bar.
    static constexpr unsigned kAlignMarker = 0xFFFFFFFFu;

    CCoolBarItem(CCoolBarCtrl* bar, unsigned id, int imageSize = 16);
    // A copy of another item for this bar (the image looked up again by command).
    CCoolBarItem(CCoolBarCtrl* bar, const CCoolBarItem& other);
    virtual ~CCoolBarItem();
    CCoolBarItem(const CCoolBarItem&) = delete;
    CCoolBarItem& operator=(const CCoolBarItem&) = delete;

    // Each setter marks the item dirty only when the value changes.
    virtual void Enable(bool bOn);
    virtual void SetCheck(int nCheck);  // checked for 1 only
    virtual void SetRadio(bool bOn);
    virtual void SetText(const QString& text);
    virtual void SetVisible(bool bVisible);
    virtual void SetImageFor(unsigned id);
    virtual void SetTipText(const QString& tip);
    virtual void SetTextColour(COLORREF colour);
    virtual void SetStacked(bool bStacked);

    // The command-state update of this item through the target; without a handler the item is
    // disabled when bDisableIfNoHandler is set. True when the target handled it.
    bool DoUpdate(const CoolUpdateHandler& target, bool bDisableIfNoHandler);

    unsigned m_nID;              // 0 separator, kAlignMarker the alignment marker
    unsigned m_nIndex = 0;       // position among the bar's command items in an update
    unsigned m_nIndexMax = 0;    // their count
    CCoolBarCtrl* m_pOther = nullptr;  // the bar in an update
    bool m_bEnableChanged = false;

    bool m_bShown = true;
    bool m_bEnabled = true;
    bool m_bChecked = false;
    int m_nImage = -1;
    QString m_strText;
    QString m_strTip;
    COLORREF m_crText = QZ_CLR_NONE;
    bool m_bHasPicture = false;
    QPixmap m_hPicture;  // the skin picture chosen at the last paint
    CCoolBarCtrl* m_pBar;
    bool m_bStacked = false;
    bool m_bDirty = false;
    int m_nSize;
    int m_nImageSize;

protected:
    friend class CCoolBarCtrl;
    void Paint(QPainter& dc, QRect rc, bool bDown, bool bHot, bool bMenuStyle, bool bTransparent);
    int ImageSet() const;
};

class CCoolBarCtrl : public QWidget {
    Q_OBJECT
public:
    // The notification code of the WM_COMMAND that the Escape key sends from a bar.
    static constexpr unsigned kEscapeCode = 5;

    explicit CCoolBarCtrl(QWidget* parent = nullptr);
    ~CCoolBarCtrl() override;

    // Puts the bar under parent with its control id (the window text is "CCoolBarCtrl");
    // style qzui::WS_VISIBLE shows it.
    virtual bool Create(QWidget* parent, unsigned style, unsigned id);
    // Commands go to the owner, or to the parent widget when there is none.
    void SetOwner(QObject* owner) { m_pOwner = owner; }
    QObject* GetOwner() const;

    // Inserts before position when 0 <= position < count, else appends; a null text sets none.
    CCoolBarItem* Add(unsigned id, int imageSize = 16, const QString& text = QString(), int position = -1);
    // Appends an item for each action (separators too), images from the 16-pixel set. False
    // when there is nothing to load.
    bool LoadToolBar(const QList<QAction*>& actions);
    void Copy(const CCoolBarCtrl* other);
    // Deletes every item; the watermark is forgotten.
    void Clear();
    int GetCount() const { return int(m_lstItems.size()); }
    CCoolBarItem* GetIndex(int n) const;
    CCoolBarItem* GetID(unsigned id) const;
    int GetIndexForID(unsigned id) const;
    void SetCheck(unsigned id);
    void SetBold(bool bBold);
    void SetAlignVert(bool bVertical);
    bool IsVertical() const { return m_bVertical; }
    bool IsBold() const { return m_bBold; }
    void SetWatermark(const QPixmap& bitmap, bool bDetach = false);
    void OnUpdated();

    virtual void PrepareRect(QRect& rect) const;
    bool GetItemRect(const CCoolBarItem* item, QRect& rect) const;
    CCoolBarItem* HitTest(const QPoint& point, QRect* rect = nullptr, bool bSeparators = false) const;

    // Drops the menu under the item with that id; the chosen command is returned when bCommand
    // is set, else posted to parent. 0 without a menu or item.
    unsigned ThrowMenu(unsigned id, QMenu* menu, QWidget* parent = nullptr, bool bCommand = false, int nExtra = 0);

    virtual void InitToolTip();
    virtual void SetToolTip(CCoolBarItem* item);
    // The command id under the point with its tip text and rectangle, or -1.
    virtual int OnToolHitTest(const QPoint& point, QString& text, QRect& rect) const;
    virtual void OnUpdateCmdUI(const CoolUpdateHandler& target, bool bDisableIfNoHandler);

    virtual void DoPaint(QPainter& dc);
    virtual void DoPaint(QPainter& dc, const QRect& rect, bool bTransparent);

    // Timer 1 (100 ms) follows the mouse; called by the timer, or directly.
    virtual void OnTimer(int nIDEvent);

    QList<CCoolBarItem*> m_lstItems;  // owned
    bool m_bBold = false;
    QPixmap m_bmWatermark;
    bool m_bMenuStyle = false;
    CCoolBarItem* m_pPressed = nullptr;
    CCoolBarItem* m_pHover = nullptr;
    bool m_bTracking = false;
    COLORREF m_crStatic = QZ_CLR_NONE;
    bool m_bVertical = false;
    CCoolToolTip m_wndTip;

    // Timer 1's period.
    static constexpr int kTrackPeriod = 100;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    virtual void OnMouseMove(const QPoint& point);
    virtual void OnLButtonDown(const QPoint& point);
    virtual void OnLButtonUp(const QPoint& point);
    virtual void OnRButtonDown(const QPoint& point);
    // Enter and Escape in the bar or one of its controls.
    bool PreTranslateKey(int key);

    void PostCommand(uintptr_t wParam, intptr_t lParam) const;
    // The item under the mouse as timer 1 sees it (null outside the bar or while disabled).
    void TrackHover();
    void StartTracking();
    void StopTracking();

    QPointer<QObject> m_pOwner;
    QTimer m_timer;

private:
    // Each item's rectangle in the area (empty for hidden items).
    QList<QRect> Layout(const QRect& area) const;
    void ApplyStaticColour();
};

class CCoolMenuBarCtrl : public CCoolBarCtrl {
    Q_OBJECT
public:
    explicit CCoolMenuBarCtrl(QWidget* parent = nullptr);
    ~CCoolMenuBarCtrl() override;

    // Titles of the menu's top-level items ("&File" shows " File "); the menu is not owned.
    void SetMenu(QMenu* menu);
    QMenu* GetMenu() const { return m_hMenu; }
    void OpenMenuBar();
    bool OpenMenuChar(QChar character);
    void ShowMenu();
    void ShiftMenu(int step);
    // Events of the open menu; true when consumed.
    bool OnMenuMessage(QObject* watched, QEvent* event);
    // The filter that hands the open menu's events to the bar that opened it.
    static bool MenuFilter(QObject* watched, QEvent* event);
    // The pop-up being tracked, or null.
    QMenu* OpenPopup() const { return m_pOpenMenu; }

    void OnUpdateCmdUI(const CoolUpdateHandler& target, bool bDisableIfNoHandler) override;
    void OnTimer(int nIDEvent) override;

    QPoint m_ptLastMouse;
    QPointer<QMenu> m_hMenu;
    CCoolBarItem* m_pOpenNext = nullptr;

    static CCoolMenuBarCtrl* m_pMenuBar;
    static QObject* m_hMsgHook;

protected:
    void OnLButtonDown(const QPoint& point) override;

private:
    void PostTimer(int nIDEvent);
    void CloseMenu();
    QPointer<QMenu> m_pOpenMenu;
    bool m_bClosePending = false;
};
