#include "qzplatform/HiddenWindow.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimerEvent>

#include <condition_variable>

namespace qzplat {

namespace {

// Shared between a waiting sender and the event that runs the handler.
struct SendState {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool handled = false;
    bool started = false;    // the handler is running: the sender waits for it whatever the time
    bool abandoned = false;  // the sender gave up first: the handler must not run
    intptr_t result = 0;
};

// A sent message travels as a posted event; if the window dies before handling it, the
// event is destroyed unhandled and the sender learns so at once.
class CSendEvent : public CMessageEvent {
public:
    CSendEvent(uint32_t msg, uintptr_t w, intptr_t l, std::shared_ptr<SendState> s)
        : CMessageEvent(msg, w, l), state(std::move(s)) {}
    ~CSendEvent() override { Finish(false, 0); }
    void Finish(bool handled, intptr_t result) {
        std::lock_guard<std::mutex> g(state->lock);
        if (state->finished) return;
        state->finished = true;
        state->handled = handled;
        state->result = result;
        state->done.notify_all();
    }
    std::shared_ptr<SendState> state;
};

}  // namespace

CMessageEvent::CMessageEvent(uint32_t m, uintptr_t w, intptr_t l)
    : QEvent(TypeFor(m)), msg(m), wParam(w), lParam(l) {}

QEvent::Type CMessageEvent::TypeFor(uint32_t msg) {
    return static_cast<QEvent::Type>(QEvent::User + static_cast<int>(msg % (QEvent::MaxUser - QEvent::User)));
}

bool CWindowRef::IsAlive() const {
    if (!m_core) return false;
    std::lock_guard<std::mutex> g(m_core->lock);
    return m_core->window != nullptr;
}

bool CWindowRef::PostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) const {
    if (!m_core) return false;
    std::lock_guard<std::mutex> g(m_core->lock);
    if (!m_core->window) return false;
    QCoreApplication::postEvent(m_core->window, new CMessageEvent(msg, wParam, lParam));
    return true;
}

bool CWindowRef::SendMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result,
                             std::chrono::milliseconds timeout) const {
    if (!m_core) return false;
    CHiddenWindow* own = nullptr;
    auto state = std::make_shared<SendState>();
    {
        std::lock_guard<std::mutex> g(m_core->lock);
        CHiddenWindow* w = m_core->window;
        if (!w) return false;
        if (w->thread() == QThread::currentThread())
            own = w;  // objects die on their own thread, so it stays alive for this call
        else
            QCoreApplication::postEvent(w, new CSendEvent(msg, wParam, lParam, state));
    }
    if (own) {
        intptr_t r = own->OnMessage(msg, wParam, lParam);
        if (result) *result = r;
        return true;
    }
    std::unique_lock<std::mutex> l(state->lock);
    if (!state->done.wait_for(l, timeout, [&] { return state->finished || state->started; })) {
        // Not begun in time: it never runs, since its parameters may point into this caller.
        state->abandoned = true;
        return false;
    }
    state->done.wait(l, [&] { return state->finished; });
    if (!state->handled) return false;
    if (result) *result = state->result;
    return true;
}

CHiddenWindow::CHiddenWindow(const QString& name, Handler handler)
    : m_core(std::make_shared<CWindowRef::Core>()), m_handler(std::move(handler)) {
    setObjectName(name);
    m_core->window = this;
}

CHiddenWindow::~CHiddenWindow() {
    std::lock_guard<std::mutex> g(m_core->lock);
    m_core->window = nullptr;
}

bool CHiddenWindow::SetTimer(uint32_t id, int periodMs) {
    KillTimer(id);
    int qtId = startTimer(periodMs < 1 ? 1 : periodMs);
    if (qtId == 0) return false;
    m_idToQt.insert(id, qtId);
    m_qtToId.insert(qtId, id);
    return true;
}

void CHiddenWindow::KillTimer(uint32_t id) {
    auto it = m_idToQt.find(id);
    if (it == m_idToQt.end()) return;
    killTimer(it.value());
    m_qtToId.remove(it.value());
    m_idToQt.erase(it);
}

void CHiddenWindow::timerEvent(QTimerEvent* e) {
    auto it = m_qtToId.find(e->timerId());
    if (it == m_qtToId.end()) return QObject::timerEvent(e);
    OnMessage(WM_TIMER, it.value(), 0);
}

bool CHiddenWindow::event(QEvent* e) {
    if (e->type() >= QEvent::User && e->type() <= QEvent::MaxUser) {
        if (auto* send = dynamic_cast<CSendEvent*>(e)) {
            {
                std::lock_guard<std::mutex> g(send->state->lock);
                if (send->state->abandoned) return true;
                send->state->started = true;
                send->state->done.notify_all();
            }
            intptr_t r = OnMessage(send->msg, send->wParam, send->lParam);
            send->Finish(true, r);
            return true;
        }
        if (auto* m = dynamic_cast<CMessageEvent*>(e)) {
            OnMessage(m->msg, m->wParam, m->lParam);
            return true;
        }
    }
    return QObject::event(e);
}

intptr_t CHiddenWindow::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    return m_handler ? m_handler(msg, wParam, lParam) : 0;
}

}  // namespace qzplat
