/*
 * Feeds picture bytes to a decoder on the caller's thread, paints the result in a window on the UI
 * thread, and turns that window's mouse and key events into input messages. Viewer and window
 * share one ViewState, so work queued for the window survives the viewer. pictureLock covers the
 * decoder, notifyLock the callbacks, m_uiLock the window pointer. Pictures are pulled: one request
 * goes out at the start and another at each update end. Release must be the last call.
 */
#include "Viewer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QWheelEvent>

#include <algorithm>

namespace rctl {

// The lock is held through the callback: once Release has set notify to null under it, no callback
// is running on another thread and none can start. It is recursive, so a callback may call back
// into the viewer on its own thread.
void ViewState::SendRefresh(const Bytes& b) {
    std::lock_guard lk(notifyLock);
    if (notify) notify->SendRefreshData(b.data(), int(b.size()));
}

void ViewState::SendWm(const Bytes& b) {
    std::lock_guard lk(notifyLock);
    if (notify) notify->SendWmData(b.data(), int(b.size()));
}

void ViewState::NotifyGone() {
    std::lock_guard lk(notifyLock);
    // The exchange lets just the first caller through, whether the window was closed or the stream
    // broke.
    if (gone.exchange(true)) return;
    if (notify) notify->OnViewerClosed();
}

// ---------------------------------------------------------------------------------------
CViewWidget::CViewWidget(std::shared_ptr<ViewState> state) : m_state(std::move(state)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(160, 120);
}

// A 300x200 picture in a 600x600 widget becomes 600x400 at (0, 100). The result is empty until a
// screen has been decoded.
QRect CViewWidget::PictureRect() const {
    int w, h;
    {
        std::lock_guard lk(m_state->pictureLock);
        w = m_state->decoder.Width();
        h = m_state->decoder.Height();
    }
    if (w <= 0 || h <= 0) return {};
    QSize size(w, h);
    size.scale(this->size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void CViewWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect target = PictureRect();
    p.fillRect(rect(), Qt::black);
    if (target.isEmpty()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform, target.width() < width() || target.height() < height());
    // Taken only after PictureRect(), which locks the same non-recursive mutex. The image below
    // wraps the decoder's pixels without copying, so the lock has to last until they are drawn.
    std::lock_guard lk(m_state->pictureLock);
    const CPictureDecoder& d = m_state->decoder;
    if (d.Width() <= 0) return;
    const QImage img(reinterpret_cast<const uchar*>(d.Pixels()), d.Width(), d.Height(),
                     qsizetype(d.Width()) * 4, QImage::Format_RGB32);
    p.drawImage(target, img);
}

bool CViewWidget::ToRemote(QPointF pos, int& x, int& y) const {
    const QRect target = PictureRect();
    if (target.isEmpty()) return false;
    int w, h;
    {
        std::lock_guard lk(m_state->pictureLock);
        w = m_state->decoder.Width();
        h = m_state->decoder.Height();
    }
    // With a 300x200 picture in a 600x400 widget, (200, 120) becomes (100, 60). The clamp moves
    // points on the black bars, or outside the window during a drag, to the nearest edge pixel.
    x = std::clamp(int((pos.x() - target.x()) * w / target.width()), 0, w - 1);
    y = std::clamp(int((pos.y() - target.y()) * h / target.height()), 0, h - 1);
    return true;
}

void CViewWidget::Pointer(QMouseEvent* e) {
    e->accept();
    if (m_state->viewOnly) return;
    int x, y;
    if (!ToRemote(e->position(), x, y)) return;
    // buttons() is the state after the event, so a release arrives with its bit already clear.
    // Left and right held together give 1 | 4 = 5.
    const Qt::MouseButtons b = e->buttons();
    m_buttons = uint8_t((b & Qt::LeftButton ? 1 : 0) | (b & Qt::MiddleButton ? 2 : 0) |
                        (b & Qt::RightButton ? 4 : 0));
    m_lastX = x;
    m_lastY = y;
    SendPointer(0, 0);
}

void CViewWidget::wheelEvent(QWheelEvent* e) {
    e->accept();
    if (m_state->viewOnly) return;
    int x, y;
    if (!ToRemote(e->position(), x, y)) return;
    m_lastX = x;
    m_lastY = y;
    // A wheel notch is 120 units, and finer devices send less at a time. The remainder is kept:
    // three deltas of 50 make 150, which sends one step and leaves 30.
    m_wheelRest += e->angleDelta().y();
    m_hwheelRest += e->angleDelta().x();
    const int steps = m_wheelRest / 120, hsteps = m_hwheelRest / 120;
    m_wheelRest -= steps * 120;
    m_hwheelRest -= hsteps * 120;
    if (steps || hsteps) SendPointer(steps, hsteps);
}

void CViewWidget::SendPointer(int wheel, int hwheel) {
    m_state->SendWm(MakePointer(m_lastX, m_lastY, m_buttons, wheel, hwheel));
}

void CViewWidget::keyPressEvent(QKeyEvent* e) {
    e->accept();
    if (m_state->viewOnly) return;
    const uint32_t sym = KeysymFor(e->key(), e->text(), e->nativeVirtualKey());
    if (!sym) return;
    // Remembered so that the release sends the keysym of the press: a letter pressed as 'A' is let
    // go as 'A' even if Shift went up first.
    m_pressed.insert(e->key(), sym);
    m_state->SendWm(MakeKey(sym, true));
}

void CViewWidget::keyReleaseEvent(QKeyEvent* e) {
    e->accept();
    // Auto-repeat comes as release and press pairs. Dropping these releases keeps the key down on
    // the host while the repeated presses still go out.
    if (e->isAutoRepeat() || m_state->viewOnly) return;
    const uint32_t sym = m_pressed.take(e->key());
    if (sym) m_state->SendWm(MakeKey(sym, false));
}

// What is held down when the window loses the keyboard would stay down on the host: it is
// let go there.
void CViewWidget::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    for (uint32_t sym : std::as_const(m_pressed)) m_state->SendWm(MakeKey(sym, false));
    m_pressed.clear();
    if (m_buttons) {
        m_buttons = 0;
        // A focus event has no position, so the buttons go up at the last point sent.
        SendPointer(0, 0);
    }
}

void CViewWidget::closeEvent(QCloseEvent* e) {
    // Closing only hides the window; the widget lives on until Release() deletes it.
    e->accept();
    m_state->NotifyGone();
}

// ---------------------------------------------------------------------------------------
CViewer::CViewer(IVNCViewerDllNotify* notify) : m_state(std::make_shared<ViewState>()) {
    m_state->notify = notify;
    m_widget = new CViewWidget(m_state);
    m_widget->resize(800, 600);
    m_widget->show();
    // Asks for the whole screen: what the host sent before this viewer existed is lost.
    m_state->SendRefresh(MakeUpdateRequest(true));
}

void CViewer::Release() {
    {
        std::lock_guard lk(m_state->notifyLock);
        m_state->notify = nullptr;
    }
    CViewWidget* w;
    {
        // Taken after notifyLock is let go, so the two locks are never nested here.
        std::lock_guard lk(m_uiLock);
        w = std::exchange(m_widget, nullptr);
    }
    if (w) {
        if (QThread::currentThread() == w->thread())
            delete w;
        else  // what was queued for the window before is delivered first, or dropped with it
            QMetaObject::invokeMethod(QCoreApplication::instance(), [w] { delete w; }, Qt::QueuedConnection);
    }
    // Frees m_uiLock too, so no other thread may still be inside a method of this viewer.
    delete this;
}

void CViewer::OnUi(std::function<void(CViewWidget*)> f) {
    // Held while f runs at once, so f must not call OnUi again: the mutex is not recursive. The
    // queued call has the widget as its context, and Qt drops it if the widget is deleted first.
    std::lock_guard lk(m_uiLock);
    if (!m_widget) return;
    if (QThread::currentThread() == m_widget->thread()) {
        f(m_widget);
        return;
    }
    CViewWidget* w = m_widget;
    QMetaObject::invokeMethod(w, [w, f = std::move(f)] { f(w); }, Qt::QueuedConnection);
}

void CViewer::OnRefreshData(const uint8_t* data, int len) {
    if (!data || len <= 0) return;
    CPictureDecoder::Result r;
    bool needFull;
    int w, h;
    {
        // Everything needed later is copied out here, so that callbacks and window calls run
        // without the picture lock, which painting needs.
        std::lock_guard lk(m_state->pictureLock);
        r = m_state->decoder.Feed(data, size_t(len));
        needFull = m_state->decoder.NeedFull();
        w = m_state->decoder.Width();
        h = m_state->decoder.Height();
    }
    switch (r) {
    case CPictureDecoder::Result::Screen:
        OnUi([state = m_state, w, h](CViewWidget* widget) {
            // Full screen leaves sized false, so a later screen message can still set the window's
            // size.
            if (state->sized || widget->isFullScreen()) return;
            state->sized = true;
            QSize size(w, h);
            // Each side is capped on its own: with 1920x1040 available, a 2560x1440 picture gets a
            // 1728x936 window, and PictureRect() keeps the proportions inside it.
            if (const QScreen* s = widget->screen())
                size = size.boundedTo(s->availableGeometry().size() * 9 / 10);
            widget->resize(size);
        });
        [[fallthrough]];
    case CPictureDecoder::Result::Tile:
        // Tiles that arrive before the UI thread gets round to painting share one queued update.
        // The flag is cleared before update(), so a later tile queues a new one.
        if (!m_state->repaintQueued.exchange(true))
            OnUi([state = m_state](CViewWidget* widget) {
                state->repaintQueued = false;
                widget->update();
            });
        break;
    case CPictureDecoder::Result::UpdateEnd:
        // This request keeps the updates coming. It asks for the whole screen when the decoder has
        // lost its place in the stream.
        m_state->SendRefresh(MakeUpdateRequest(needFull));
        break;
    case CPictureDecoder::Result::Broken:
        m_state->NotifyGone();
        break;
    // No request goes out here; a loss is made good at the next update end through NeedFull().
    case CPictureDecoder::Result::Dropped:
        break;
    }
}

void CViewer::OnWmData(const uint8_t*, int) {
    // The host sends nothing on the input channel; whatever comes is ignored.
}

void CViewer::ApplyFullScreen() {
    // Copied because the queued call may run after the viewer is freed.
    const bool full = m_fullScreen;
    OnUi([full](CViewWidget* w) {
        if (full) w->showFullScreen();
        else w->showNormal();
    });
}

void CViewer::SetViewOnly(bool viewOnly) { m_state->viewOnly = viewOnly; }

void CViewer::SetFullScreen(bool fullScreen) { m_fullScreen = fullScreen; }

void CViewer::SetQualityLevel(uint16_t level) {
    if (ValidQuality(level)) m_state->SendWm(MakeQuality(level));
}

void CViewer::SetTitle(const std::u16string& title) {
    const QString text = QString::fromStdU16String(title);
    OnUi([text](CViewWidget* w) { w->setWindowTitle(text); });
}

std::vector<uint32_t> CViewer::Picture(int& width, int& height) {
    std::lock_guard lk(m_state->pictureLock);
    width = m_state->decoder.Width();
    height = m_state->decoder.Height();
    const uint32_t* p = m_state->decoder.Pixels();
    // Before the first screen the size is zero and the copy is empty.
    return std::vector<uint32_t>(p, p + size_t(width) * height);
}

}  // namespace rctl

IVNCViewerImpl* CreateVNCViewerImpl(IVNCViewerDllNotify* notify) {
    // This check has to come first, as the next line uses the instance. A plain QCoreApplication
    // is refused too, since widgets need a QApplication.
    if (!notify || !qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) return nullptr;
    return new rctl::CViewer(notify);
}
