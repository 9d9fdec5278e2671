#pragma once
// The pop-up notice that slides out of the taskbar's edge of the work area, stays, and
// hides: a title band and the notice text in a read-only message view. A click on the text
// posts 1147 to the record's receiver and hides the notice.
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <string>

#include "qzbase/ImageList.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/PngButton.h"
#include "skin/MsgRichEditView.h"

// One notice.
struct tagNotifier {
    int nType = 5;
    int nID = 0;  // the control id of the message view
    QString strTitle;
    QString strText;
    QList<QImage> listBmp;
    uint32_t dwStayTime = 15000;
    QPointer<QObject> pRcvWnd;  // receives the click message
    int nConvType = 0;
    int nTargetID = 0;
    std::string strData;
    QString strExtra;
};

// The slide of the notice: where it is, which timer runs with which period, by the taskbar's
// side of the screen. The window follows it.
class CNotifierSlide {
public:
    enum State { Hidden = 0, SlidingIn = 1, Staying = 2, Hiding = 3 };
    enum Direction { FromTop = 1, FromLeft = 2, FromRight = 3, FromBottom = 4 };
    int width = 250, height = 120, step = 2;

    // Starts or refreshes the display in a work area of the screen.
    void Show(uint32_t showTime, uint32_t stayTime, uint32_t hideTime, const QRect& work, const QSize& screen);
    // One expiry of timer 1, 2 or 3; a timer that does not run is ignored.
    void Tick(int timer);
    void Hide();

    State state = Hidden;
    int direction = 0;
    int steps = 0;
    uint32_t showTime = 0, stayTime = 0, hideTime = 0;
    uint32_t showPeriod = 0, hidePeriod = 0;  // at least 1 ms each
    QPoint start, current;
    int timer = 0;  // the running timer: 0 none, 1, 2 or 3
    uint32_t period = 0;
    bool placed = false;  // the window is shown at current
    bool closed = false;  // the hide step has passed: the notice has closed

    QPoint FullyIn() const;
    QRect workArea;
};

class CTaskbarNotifier : public QWidget {
    Q_OBJECT
public:
    static constexpr uint32_t WM_NOTIFIER_CLICK = 1147;
    static constexpr int IDC_CLOSE = 1;
    static constexpr int kWidth = 250, kHeight = 120;
    static constexpr int kTextTop = 24;  // the title band's height

    // Message 1147: wParam the notifier; the event holds its own copy of the record.
    class CClickEvent : public qzplat::CMessageEvent {
    public:
        CClickEvent(CTaskbarNotifier* notifier, const tagNotifier& r);
        tagNotifier record;
    };
    static const CClickEvent* AsClick(const QEvent* e);

    CTaskbarNotifier();
    ~CTaskbarNotifier() override;

    // Makes the pop-up's children; again on a made pop-up does nothing. True on success.
    bool Create(QWidget* parent);
    // Keeps the record; the title also names the window (for a screen reader, and the tip of a
    // title too long for the band).
    void SetNotifier(const tagNotifier& record);
    int SetSkin(int skinId, bool flag);
    void Show(unsigned long showTime, unsigned long stayTime, unsigned long hideTime, int flag = 1);
    void Hide();
    bool IsShow() const { return m_bShow; }
    // Empties the notice's text; the view stays read-only.
    void ClearText();
    virtual void OnBnClickedSysClose();

    // The work area and screen size the slide uses (default: the primary screen's).
    void SetScreenSource(std::function<std::pair<QRect, QSize>()> source) { m_screen = std::move(source); }
    const CNotifierSlide& Slide() const { return m_slide; }
    // Runs timer 1, 2 or 3 at once (for owners and tests that drive the slide by hand).
    void FireTimer(int timer);
    // With manual timers the window's own timer never runs; FireTimer drives the slide.
    void SetManualTimers(bool manual);
    // The title as drawn in the band (elided to fit), and where it is drawn.
    QString DrawnTitle() const;
    QRect TitleRect() const;

    class View : public CMsgRichEditView {
    public:
        using CMsgRichEditView::CMsgRichEditView;

    protected:
        void UpdateCursor(QPoint) override { viewport()->setCursor(Qt::PointingHandCursor); }
    };
    View m_wndRichEdit;
    tagNotifier m_Notifier;
    QZ_Base::CImageList m_ImageList;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool event(QEvent* e) override;
    // A region of the bitmap without the pixels of the colour.
    static QRegion GenerateRegion(const QImage& bitmap, int red, int green, int blue);

private:
    void Follow();
    void OnTextClicked();

    bool m_bCreated = false;
    bool m_bShow = false;
    int m_bHover = 0;
    int m_nSkinID = 0;
    bool m_bSkinFlag = false;
    QString m_strNotifyBkPath;
    CNotifierSlide m_slide;
    QTimer m_timer;
    int m_runningTimer = 0;
    PngButton m_btnClose;
    std::function<std::pair<QRect, QSize>()> m_screen;
    QPoint m_dragFrom;
    bool m_bDragging = false;
    bool m_bManualTimers = false;
    bool m_bPositions = true;  // false where the platform ignores window positions
};
