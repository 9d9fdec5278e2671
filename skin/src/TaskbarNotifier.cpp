/*
 * Slides a small notice in from the screen edge where the taskbar is, keeps it there for a time
 * and hides it. CNotifierSlide is the state machine: it computes the position, the timer to run
 * and its period, and touches no window. CTaskbarNotifier passes it Show, Hide and timer ticks,
 * and Follow then carries the result over to the QTimer and the window. A click on the text posts
 * a CClickEvent to the record's receiver and closes the notice. Create sets up the text view and
 * the close button and belongs before the first Show.
 */
#include "skin/TaskbarNotifier.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "qzui/QZSkin.h"
#include "qzui/XPDrawing.h"

// ---- the slide --------------------------------------------------------------------------

QPoint CNotifierSlide::FullyIn() const {
    const int right = workArea.left() + workArea.width(), bottom = workArea.top() + workArea.height();
    switch (direction) {
    case FromRight: return {right - width, start.y()};
    case FromLeft: return {workArea.left(), start.y()};
    case FromTop: return {start.x(), workArea.top()};
    default: return {start.x(), bottom - height};
    }
}

void CNotifierSlide::Show(uint32_t show, uint32_t stay, uint32_t hide, const QRect& work, const QSize& screen) {
    showTime = show;
    stayTime = stay;
    hideTime = hide;
    // A hidden notice starts a new slide. One sliding in takes just the new times, one staying
    // gets the new stay time, and one about to hide is put back at its full position to stay
    // again.
    switch (state) {
    case Hidden: {
        workArea = work;
        const int right = work.left() + work.width(), bottom = work.top() + work.height();
        // The side on which the work area falls short of the screen gives the edge. On a 1920 by
        // 1080 screen, a work area 1860 wide at x 0 means a bar on the right, and at x 60 one on
        // the left. A height of 1040 at y 0 falls through to the bottom, as does a screen without
        // a bar.
        if (work.width() < screen.width() && work.left() == 0) {
            direction = FromRight;
            steps = width / step;
            start = {right, bottom - height};
        } else if (work.width() < screen.width()) {
            direction = FromLeft;
            steps = width / step;
            start = {work.left() - width, bottom - height};
        } else if (work.height() < screen.height() && work.top() != 0) {
            direction = FromTop;
            steps = height / step;
            start = {right - width, work.top() - height};
        } else {
            direction = FromBottom;
            steps = height / step;
            start = {right - width, bottom};
        }
        // A period of 0 would be a busy timer.
        showPeriod = std::max<uint32_t>(1, show / uint32_t(steps));
        // Timer 3 fires once, so this is the whole wait between the end of the stay and the
        // hiding.
        hidePeriod = std::max<uint32_t>(1, hide / uint32_t(steps));
        current = start;
        closed = false;
        // State and placed are set by the first tick, which also makes the first step, so a hidden
        // window is not shown before that.
        timer = 1;
        period = showPeriod;
        break;
    }
    case SlidingIn: break;
    case Staying:
        timer = 2;
        period = stayTime;
        break;
    case Hiding:
        timer = 2;
        period = stayTime;
        current = FullyIn();
        placed = true;
        break;
    }
}

void CNotifierSlide::Tick(int which) {
    // A tick from a timer that has since been replaced or stopped must not move the slide.
    if (which != timer) return;
    switch (which) {
    case 1: {
        state = SlidingIn;
        // Arrival is tested before moving, so it is noticed one tick after the last step. With a
        // height of 10 and a step of 4 the notice moves to 4, 8 and 12 pixels, and the fourth
        // tick, finding 12 past 10, switches to Staying.
        bool in = false;
        switch (direction) {
        case FromTop: in = current.y() - start.y() >= height; break;
        case FromLeft: in = current.x() - start.x() >= width; break;
        case FromRight: in = current.x() <= start.x() - width; break;
        default: in = current.y() <= start.y() - height; break;
        }
        if (!in) {
            switch (direction) {
            case FromTop: current.ry() += step; break;
            case FromLeft: current.rx() += step; break;
            case FromRight: current.rx() -= step; break;
            default: current.ry() -= step; break;
            }
        } else {
            timer = 2;
            period = stayTime;
            state = Staying;
        }
        placed = true;
        break;
    }
    case 2:
        timer = 3;
        period = hidePeriod;
        state = Hiding;
        break;
    // There is no slide out: the first tick hides the notice. Hide leaves closed alone, and the
    // flag tells FireTimer that the slide ended by itself.
    case 3:
        Hide();
        closed = true;
        break;
    default: break;
    }
}

void CNotifierSlide::Hide() {
    timer = 0;
    period = 0;
    state = Hidden;
    placed = false;
}

// ---- the window -------------------------------------------------------------------------

CTaskbarNotifier::CClickEvent::CClickEvent(CTaskbarNotifier* notifier, const tagNotifier& r)
    : CMessageEvent(WM_NOTIFIER_CLICK, reinterpret_cast<uintptr_t>(notifier), 0), record(r) {}

const CTaskbarNotifier::CClickEvent* CTaskbarNotifier::AsClick(const QEvent* e) {
    if (!e || e->type() < QEvent::User) return nullptr;
    return dynamic_cast<const CClickEvent*>(e);
}

CTaskbarNotifier::CTaskbarNotifier() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint) {
    m_timer.setSingleShot(false);
    // One QTimer serves all three slide timers; m_runningTimer is read at the timeout and says
    // which one it stands for.
    connect(&m_timer, &QTimer::timeout, this, [this] { FireTimer(m_runningTimer); });
    // Wayland doesn't let a client place its own top-level windows, so there Follow sets the size
    // alone.
    m_bPositions = QGuiApplication::platformName() != QLatin1String("wayland");
}

CTaskbarNotifier::~CTaskbarNotifier() {
    m_timer.stop();
    // The view's last events (while it is being destroyed) are not filtered.
    m_wndRichEdit.viewport()->removeEventFilter(this);
    m_wndRichEdit.removeEventFilter(this);
}

bool CTaskbarNotifier::Create(QWidget* parent) {
    if (m_bCreated) return true;
    setParent(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setCursor(Qt::ArrowCursor);
    // The view is a member as well as a child. Members are destroyed before the QWidget base, so
    // it has left the child list before Qt would delete the children.
    m_wndRichEdit.setParent(this);
    m_wndRichEdit.setGeometry(0, 0, kWidth, kHeight);
    qzui::SetDlgCtrlID(&m_wndRichEdit, m_Notifier.nID);
    m_wndRichEdit.show();
    resize(kWidth, kHeight);

    // The face strip of the library: 20 x 20 faces, RGB(0, 128, 128) the mask colour.
    const QImage strip = QImage(QStringLiteral(":/skin/29003.bmp")).convertToFormat(QImage::Format_ARGB32);
    m_ImageList.Create(20, 20, 100, 0);
    // Cuts whole 20-pixel tiles and drops a narrower rest. A picture that fails to load has width
    // 0 and leaves the list empty.
    for (int x = 0; x + 20 <= strip.width() && strip.height() >= 20; x += 20) {
        QZ_Base::CImageList::Image face;
        face.width = face.height = 20;
        for (int y = 0; y < 20; ++y)
            for (int i = 0; i < 20; ++i) {
                const QRgb p = strip.pixel(x + i, y);
                face.pixels.push_back((p & 0xFFFFFF) == 0x008080 ? 0u : uint32_t(p) | 0xFF000000u);
            }
        m_ImageList.Add(std::move(face));
    }

    CHARFORMATEX f;
    f.face = QStringLiteral("宋体");
    f.heightTwips = 200;
    m_wndRichEdit.SetDefaultCharFormat(f);
    m_wndRichEdit.SetImage(m_ImageList);
    m_wndRichEdit.setLineWrapMode(QTextEdit::WidgetWidth);
    m_wndRichEdit.setWordWrapMode(QTextOption::WordWrap);
    m_wndRichEdit.AutoURLDetect(1);
    m_wndRichEdit.setReadOnly(true);
    m_wndRichEdit.SetHasMenu(false);
    m_wndRichEdit.setFrameStyle(QFrame::NoFrame);
    // A text edit gets its mouse events through the viewport, so the filter sits on both.
    m_wndRichEdit.viewport()->installEventFilter(this);
    m_wndRichEdit.installEventFilter(this);

    const stPngInfo& close = CQZSkin::GetInstance()->m_sysBtnClose;
    m_btnClose.Create(QString(), qzui::WS_CHILD | qzui::WS_VISIBLE | qzui::BS_OWNERDRAW, QRect(218, 2, 30, 20), this,
                      IDC_CLOSE);
    m_btnClose.SetBtnImages(close.NormalPath, close.OverPath, close.btnDownPath);
    m_btnClose.raise();
    // Set last, because resizeEvent leaves the view alone until then. The resize above hit a
    // hidden window, so its event comes with the first show and gives the view its final place
    // below the title.
    m_bCreated = true;
    return true;
}

int CTaskbarNotifier::SetSkin(int skinId, bool flag) {
    m_strNotifyBkPath = CQZSkin::GetInstance()->GetIDNotifybkPath(skinId);
    m_nSkinID = skinId;
    m_bSkinFlag = flag;
    return 1;
}

void CTaskbarNotifier::SetManualTimers(bool manual) {
    // With manual timers the caller drives the slide through FireTimer; switching back lets Follow
    // start the pending timer.
    m_bManualTimers = manual;
    if (manual) m_timer.stop();
    else Follow();
}

void CTaskbarNotifier::Show(unsigned long showTime, unsigned long stayTime, unsigned long hideTime, int) {
    std::pair<QRect, QSize> area;
    if (m_screen) {
        area = m_screen();
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        area = {screen->availableGeometry(), screen->geometry().size()};
    }
    m_slide.Show(uint32_t(showTime), uint32_t(stayTime), uint32_t(hideTime), area.first, area.second);
    m_bShow = true;
    Follow();
    update();
}

void CTaskbarNotifier::Hide() {
    m_slide.Hide();
    m_bShow = false;
    Follow();
}

void CTaskbarNotifier::FireTimer(int timer) {
    m_slide.Tick(timer);
    if (m_slide.closed) {
        m_slide.closed = false;
        Hide();  // the notice hides; the window stays for its owners
        return;
    }
    Follow();
}

void CTaskbarNotifier::Follow() {
    // A timer whose number and period are unchanged is left running, so the ticks of a slide keep
    // an even pace.
    if (m_slide.timer != m_runningTimer || (m_timer.isActive() && m_timer.interval() != int(m_slide.period)) ||
        (m_slide.timer && !m_timer.isActive() && !m_bManualTimers)) {
        m_timer.stop();
        m_runningTimer = m_slide.timer;
        if (m_runningTimer && !m_bManualTimers) m_timer.start(int(m_slide.period));
    }
    if (m_slide.placed) {
        if (m_bPositions) setGeometry(QRect(m_slide.current, QSize(kWidth, kHeight)));
        else resize(kWidth, kHeight);
        if (!isVisible()) show();
    } else if (m_slide.state == CNotifierSlide::Hidden && isVisible()) {
        hide();
    }
}

void CTaskbarNotifier::OnBnClickedSysClose() { Hide(); }

void CTaskbarNotifier::ClearText() {
    m_wndRichEdit.ClearAllText();
    // Clearing leaves the view writable: the notice stays read-only.
    m_wndRichEdit.setReadOnly(true);
}

void CTaskbarNotifier::OnTextClicked() {
    // Posted, not sent, so the receiver gets it from the event loop after this handler has cleared
    // and hidden the notice. Without a receiver the click just closes the notice.
    if (m_Notifier.pRcvWnd) QCoreApplication::postEvent(m_Notifier.pRcvWnd, new CClickEvent(this, m_Notifier));
    ClearText();
    Hide();
}

bool CTaskbarNotifier::event(QEvent* e) {
    if (const auto* m = qzui::AsMessage(e)) {
        if (m->msg == qzui::WM_COMMAND && int(qzui::LoWord(m->wParam)) == IDC_CLOSE) OnBnClickedSysClose();
        return true;
    }
    return QWidget::event(e);
}

bool CTaskbarNotifier::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_wndRichEdit.viewport() || watched == &m_wndRichEdit) {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            const auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() == Qt::LeftButton) OnTextClicked();
            return true;  // right presses swallowed too
        }
        case QEvent::MouseButtonRelease:
        case QEvent::ContextMenu: return true;
        case QEvent::MouseMove:
            m_wndRichEdit.viewport()->setCursor(Qt::PointingHandCursor);
            return false;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void CTaskbarNotifier::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    if (m_wndRichEdit.geometry().contains(e->position().toPoint())) {
        OnTextClicked();
        return;
    }
    m_bDragging = true;
    // Keeps the grab offset: a window at (500, 400) pressed at (510, 420) stores (10, 20), and a
    // move to (530, 440) puts it at (520, 420).
    m_dragFrom = e->globalPosition().toPoint() - pos();
}

void CTaskbarNotifier::mouseMoveEvent(QMouseEvent* e) {
    if (m_bDragging) move(e->globalPosition().toPoint() - m_dragFrom);
}

void CTaskbarNotifier::mouseReleaseEvent(QMouseEvent*) { m_bDragging = false; }

void CTaskbarNotifier::enterEvent(QEnterEvent*) {
    m_bHover = 1;
    repaint();
}

void CTaskbarNotifier::leaveEvent(QEvent*) {
    m_bHover = 0;
    repaint();
}

void CTaskbarNotifier::resizeEvent(QResizeEvent*) {
    if (m_bCreated) m_wndRichEdit.setGeometry(2, kTextTop, width() - 5, height() - kTextTop - 6);
    // The same region as the frame in paintEvent, so the corners cut off here match the drawn
    // border.
    if (width() > 0 && height() > 0) setMask(qz::Drawing::RoundRectRegion(rect(), 5, 5));
}

// The band above the text, between the title icon and the close button: tall enough for the
// title font's whole line (a 12-pixel strip cut the font's descenders).
QRect CTaskbarNotifier::TitleRect() const { return QRect(26, 0, kWidth - 26 - 34, kTextTop); }

void CTaskbarNotifier::SetNotifier(const tagNotifier& record) {
    m_Notifier = record;
    setWindowTitle(record.strTitle);
    setAccessibleName(record.strTitle);
    // Needs m_Notifier set above, as DrawnTitle reads it. A title that fits whole gets no tooltip,
    // and an old one is cleared.
    setToolTip(DrawnTitle() != record.strTitle ? record.strTitle : QString());
}

QString CTaskbarNotifier::DrawnTitle() const {
    // This has to be the font paintEvent uses, or the cut is measured for other letters; without a
    // skin font both fall back to the widget's.
    const std::shared_ptr<QFont> font = CQZSkin::GetInstance()->GetLangFontInfo(2, 1);
    const QFontMetrics metrics(font ? *font : this->font());
    return metrics.elidedText(m_Notifier.strTitle, Qt::ElideRight, TitleRect().width());
}

void CTaskbarNotifier::paintEvent(QPaintEvent*) {
    const CQZSkin* skin = CQZSkin::GetInstance();
    QPainter p(this);
    p.fillRect(rect(), QZColorToQColor(skin->m_clrNormalBack));
    p.fillRect(QRect(0, 0, width(), skin->m_nTitleHeight), QZColorToQColor(skin->m_clrMainDlgBk));
    if (!skin->m_hTitleIcon.isNull()) skin->m_hTitleIcon.paint(&p, QRect(5, 5, 16, 16));
    const std::shared_ptr<QFont> font = skin->GetLangFontInfo(2, 1);
    if (font) p.setFont(*font);
    p.setPen(QZColorToQColor(skin->m_clrTitleFont));
    p.drawText(TitleRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, DrawnTitle());
    qz::Drawing::XPCDC::FrameRgn(&p, qz::Drawing::RoundRectRegion(rect(), 5, 5), skin->m_clrFrameBoard, 1, 1);
}

// Starts from the full rectangle and cuts out each pixel of the key colour: a row of key, red, key
// leaves the middle pixel. A null picture gives an empty region.
QRegion CTaskbarNotifier::GenerateRegion(const QImage& bitmap, int red, int green, int blue) {
    if (bitmap.isNull()) return QRegion();
    const QImage rgb = bitmap.convertToFormat(QImage::Format_RGB32);
    QRegion region(rgb.rect());
    const QRgb key = qRgb(red, green, blue);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if ((row[x] | 0xFF000000u) == key) region -= QRegion(x, y, 1, 1);
    }
    return region;
}
