/*
 * Shares the screen and works the local input for one viewer, on two threads with a lock each.
 * Under m_lock, requests and quality changes only set flags and wake the capture thread, which
 * grabs a frame, compares it tile by tile with the last one sent and sends what differs. Under
 * m_gateLock, input messages are queued while the gate is open, and the injection thread turns
 * them into events and remembers what is held down. Release ends both threads before it frees the
 * host. Without threads, CaptureStep and InjectQueued do the same work on the caller's thread.
 */
#include "Host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace rctl {

namespace {
constexpr size_t kMaxQueued = 4096;  // input waiting for the injector; more is dropped
constexpr size_t kMaxHeldKeys = 256;
}

CHost::CHost(IWinVNCDllNotify* notify, std::unique_ptr<ICaptureSource> capture,
             std::unique_ptr<IInjector> injector, HostOptions options, bool runThreads)
    : m_notify(notify), m_capture(std::move(capture)), m_injector(std::move(injector)),
      m_options(std::move(options)), m_runThreads(runThreads) {
    if (!m_options.clock) m_options.clock = [] { return Clock::now(); };
    // Started last, when the clock and the other members the loops use are in place.
    if (runThreads) {
        m_captureThread = std::thread([this] { CaptureLoop(); });
        m_injectThread = std::thread([this] { InjectLoop(); });
    }
}

// Release has joined both threads by now; destroying a std::thread that is still joinable would
// end the program.
CHost::~CHost() = default;

void CHost::Release() {
    {
        // Set under the lock, so that CaptureLoop cannot miss it between its check and its wait.
        std::lock_guard lk(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    {
        std::lock_guard lk(m_gateLock);
        m_injectStop = true;
        m_gateOpen = false;
        m_queue.clear();
        // With threads running, InjectLoop lets go itself when it sees m_injectStop.
        if (!m_runThreads) LetGo();
    }
    m_inputReady.notify_all();
    // Joined with neither lock held, since each thread needs its lock to finish.
    if (m_captureThread.joinable()) m_captureThread.join();
    if (m_injectThread.joinable()) m_injectThread.join();
    delete this;
}

void CHost::StartSend() {
    {
        std::lock_guard lk(m_lock);
        m_started = true;
        m_pending = true;  // the first update goes out unasked
        m_full = true;
    }
    m_wake.notify_all();
}

void CHost::OnRefreshData(const uint8_t* data, int len) {
    if (len < 0) return;
    const auto full = ParseUpdateRequest(data, size_t(len));
    if (!full) return;
    {
        std::lock_guard lk(m_lock);
        m_pending = true;
        // A full request sticks: a later partial one does not take it back, and requests that
        // arrive before the next capture merge into one.
        if (*full) m_full = true;
    }
    m_wake.notify_all();
}

void CHost::OnWmData(const uint8_t* data, int len) {
    if (len < 0) return;
    const auto msg = ParseInputMessage(data, size_t(len));
    if (!msg) return;
    // Quality is not input, so it is taken even while the gate is closed.
    if (msg->kind == InputMessage::Quality) {
        SetQualityLevel(msg->level);
        return;
    }
    {
        std::lock_guard lk(m_gateLock);
        if (!m_gateOpen || m_injectStop || m_queue.size() >= kMaxQueued) return;
        m_queue.push_back(*msg);
    }
    m_inputReady.notify_one();
}

void CHost::EnableInput(bool allow) {
    std::unique_lock lk(m_gateLock);
    const bool wasOpen = m_gateOpen;
    // Once Release has begun the gate cannot open again.
    m_gateOpen = allow && !m_injectStop;
    // Only the step from open to closed has keys and buttons to let go.
    if (m_gateOpen || !wasOpen) return;
    m_queue.clear();
    // What the viewer holds down would stay down on this desktop: it is let go before the
    // gate counts as closed.
    if (!m_runThreads) {
        LetGo();
        return;
    }
    m_letGo = true;
    m_inputReady.notify_all();
    // The wait gives up the gate lock so that InjectLoop can let go and clear m_letGo. A stop ends
    // the wait too, because InjectLoop then returns without clearing it.
    m_inputReady.wait(lk, [this] { return !m_letGo || m_injectStop; });
}

void CHost::SetOption10(int value) {
    std::lock_guard lk(m_lock);
    m_option10 = value;
}

void CHost::SetOption12(int value) {
    std::lock_guard lk(m_lock);
    m_option12 = value;
}

void CHost::SetQualityLevel(int level) {
    if (!ValidQuality(level)) return;
    {
        std::lock_guard lk(m_lock);
        if (m_quality == level) return;
        m_quality = level;
        m_full = true;  // every tile again at the new depth
    }
    m_wake.notify_all();
}

int CHost::Quality() const {
    std::lock_guard lk(m_lock);
    return m_quality;
}

// One capture pass; returns the number of tiles sent, and 0 also when nothing was due, the grab
// failed or nothing changed.
int CHost::CaptureStep(Clock::time_point now) {
    bool full;
    int quality;
    {
        std::lock_guard lk(m_lock);
        if (m_stop || !m_started || !m_pending) return 0;
        if (m_grabbed && now - m_lastGrab < m_options.minInterval) return 0;
        m_grabbed = true;
        m_lastGrab = now;
        full = m_full;
        quality = m_quality;
        // Both flags are taken down before the grab, so a request that comes in during it counts
        // for the next pass.
        m_full = false;
        m_pending = false;
    }
    // Puts the request back when this pass could not answer it, keeping a full flag that was set
    // in the meantime.
    auto reopen = [&] {
        std::lock_guard lk(m_lock);
        m_pending = true;
        m_full = m_full || full;
    };
    // A frame with fewer pixels than its size claims is refused, as the comparison and the encoder
    // would read past its end.
    if (!m_capture->Grab(m_cur) || m_cur.width <= 0 || m_cur.height <= 0 ||
        m_cur.pixels.size() < size_t(m_cur.width) * m_cur.height) {
        reopen();
        return 0;
    }
    // Rows keep the full frame width even when the part sent is cut narrower.
    const int stride = m_cur.width;
    const int w = std::min(m_cur.width, kMaxScreenSide);
    // The height is also cut so that w * h stays within kMaxScreenPixels; the division rounds
    // down.
    const int h = int(std::min<int64_t>(std::min(m_cur.height, kMaxScreenSide), kMaxScreenPixels / w));
    m_screenW = w;
    m_screenH = h;
    // The tile comparison uses one stride for both frames, so it needs equal sizes. On the first
    // pass m_prev is still empty, which makes that update a full one.
    if (w != m_sentWidth || h != m_sentHeight || m_prev.width != m_cur.width ||
        m_prev.height != m_cur.height)
        full = true;

    size_t bytes = 0;
    auto send = [&](const Bytes& b) {
        bytes += b.size();
        m_notify->SendRefreshData(b.data(), int(b.size()));
    };
    if (full) {
        m_encoder.Reset();
        send(MakeScreenInfo(w, h));
        m_sentWidth = w;
        m_sentHeight = h;
    }
    int tiles = 0;
    const uint32_t* cur = m_cur.pixels.data();
    const uint32_t* prev = m_prev.pixels.data();
    for (int ty = 0; ty < h; ty += kTileSize) {
        const int th = std::min(kTileSize, h - ty);
        for (int tx = 0; tx < w; tx += kTileSize) {
            const int tw = std::min(kTileSize, w - tx);
            bool changed = full;
            for (int row = 0; !changed && row < th; ++row) {
                // Index of the tile row's first pixel: column 64 of screen row 2 at a stride of
                // 1920 is 2 * 1920 + 64 = 3904.
                const size_t at = size_t(ty + row) * stride + tx;
                changed = std::memcmp(cur + at, prev + at, size_t(tw) * 4) != 0;
            }
            if (!changed) continue;
            if (!m_encoder.Encode(cur, stride, tx, ty, tw, th, quality, m_msg)) continue;
            send(m_msg);
            ++tiles;
        }
    }
    // An unchanged screen sends nothing and the request stays open, so CaptureLoop tries again
    // after the interval until something changes.
    if (tiles == 0 && !full) {
        reopen();
        return 0;
    }
    send(MakeUpdateEnd(tiles));
    m_lastUpdateBytes = bytes;
    // The frame just sent becomes the one to compare with; passes that sent nothing leave m_prev
    // alone.
    std::swap(m_prev, m_cur);
    return tiles;
}

void CHost::CaptureLoop() {
    std::unique_lock lk(m_lock);
    while (!m_stop) {
        if (!m_started || !m_pending) {
            m_wake.wait(lk);
            continue;
        }
        const auto now = m_options.clock();
        if (m_grabbed && now - m_lastGrab < m_options.minInterval) {
            // Waits out the rest of the interval: 20 ms after the last grab, with a minimum of 50,
            // that is 30 ms. An early wake-up just goes round the loop again.
            m_wake.wait_for(lk, m_options.minInterval - (now - m_lastGrab));
            continue;
        }
        // CaptureStep takes m_lock itself, and callers should not wait while a grab or a send
        // runs.
        lk.unlock();
        CaptureStep(now);
        lk.lock();
    }
}

void CHost::InjectQueued() {
    std::lock_guard lk(m_gateLock);
    while (!m_queue.empty()) {
        const InputMessage m = m_queue.front();
        m_queue.pop_front();
        if (m_gateOpen) Translate(m);
    }
}

void CHost::InjectLoop() {
    std::unique_lock lk(m_gateLock);
    for (;;) {
        m_inputReady.wait(lk, [this] { return m_injectStop || m_letGo || !m_queue.empty(); });
        if (m_injectStop) {
            // Reached on Release, so that no key or button stays down after the host is gone.
            LetGo();
            return;
        }
        if (m_letGo) {
            LetGo();
            m_letGo = false;
            m_inputReady.notify_all();
            continue;
        }
        // Neither stop nor let-go is set here, so the wait ended because the queue has an entry.
        const InputMessage m = m_queue.front();
        m_queue.pop_front();
        // Holding the lock through the injection makes EnableInput(false) wait until the event has
        // gone out.
        if (m_gateOpen) Translate(m);  // with the gate lock held
    }
}

// Sends a release for each remembered key and button, then forgets them, so a second call sends
// nothing. The caller holds m_gateLock.
void CHost::LetGo() {
    if (!m_injector) return;
    for (uint32_t sym : m_heldKeys) m_injector->Inject({InputEvent::Key, 0, 0, 0, sym, false});
    m_heldKeys.clear();
    for (int bit = 0; bit < 3; ++bit)
        if (m_buttons & (1 << bit)) m_injector->Inject({InputEvent::Button, 0, 0, bit + 1, 0, false});
    m_buttons = 0;
}

void CHost::Translate(const InputMessage& m) {
    if (!m_injector) return;
    InputEvent e;
    if (m.kind == InputMessage::Key) {
        e.type = InputEvent::Key;
        e.keysym = m.keysym;
        e.down = m.down;
        m_injector->Inject(e);
        // A repeated press is injected again but remembered once; a release of a key not in the
        // list is still injected.
        const auto held = std::find(m_heldKeys.begin(), m_heldKeys.end(), m.keysym);
        if (!m.down && held != m_heldKeys.end())
            m_heldKeys.erase(held);
        else if (m.down && held == m_heldKeys.end() && m_heldKeys.size() < kMaxHeldKeys)
            m_heldKeys.push_back(m.keysym);  // a keyboard has fewer keys than the bound
        return;
    }
    const int sw = m_screenW, sh = m_screenH;
    e.type = InputEvent::Motion;
    // Positions are held inside the captured area: x = 5000 on a width of 1920 becomes 1919. While
    // the size is 0 they pass unchanged.
    e.x = sw > 0 ? std::min<int>(m.x, sw - 1) : m.x;
    e.y = sh > 0 ? std::min<int>(m.y, sh - 1) : m.y;
    m_injector->Inject(e);
    // The pointer has already moved, so buttons act at the new place. Only changes are sent: going
    // from mask 1 to mask 2 releases left, then presses middle.
    for (int bit = 0; bit < 3; ++bit) {
        const bool now = m.buttons & (1 << bit), was = m_buttons & (1 << bit);
        if (now == was) continue;
        InputEvent b;
        b.type = InputEvent::Button;
        b.button = bit + 1;  // left, middle, right
        b.down = now;
        m_injector->Inject(b);
    }
    m_buttons = m.buttons;
    // Each wheel step is a press and a release: wheel 2 clicks button 4 twice, wheel -1 clicks
    // button 5 once, and 0 does nothing.
    auto clicks = [&](int steps, int positive, int negative) {
        for (int i = 0; i < std::abs(steps); ++i) {
            InputEvent c;
            c.type = InputEvent::Button;
            c.button = steps > 0 ? positive : negative;
            c.down = true;
            m_injector->Inject(c);
            c.down = false;
            m_injector->Inject(c);
        }
    };
    clicks(m.wheel, 4, 5);
    clicks(m.hwheel, 7, 6);
}

// ---------------------------------------------------------------------------------------
IWinVNCImpl* CreateHost(IWinVNCDllNotify* notify, std::unique_ptr<ICaptureSource> capture,
                        std::unique_ptr<IInjector> injector, HostOptions options) {
    // The injector may be null; the host then sends pictures and ignores input events.
    if (!notify || !capture) return nullptr;
    return new CHost(notify, std::move(capture), std::move(injector), std::move(options));
}

}  // namespace rctl

IWinVNCImpl* CreateWinVNCImpl(IWinVNCDllNotify* notify) {
    if (!notify) return nullptr;
    const char* session = std::getenv("XDG_SESSION_TYPE");
    // Asked before DISPLAY, which a Wayland session can also set for its X compatibility server.
    if (session && std::strcmp(session, "wayland") == 0) return nullptr;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return nullptr;
    auto capture = rctl::CreateXCapture(display);
    auto injector = rctl::CreateXInjector(display);
    // Both are required here, although CreateHost would accept a missing injector.
    if (!capture || !injector) return nullptr;
    return rctl::CreateHost(notify, std::move(capture), std::move(injector));
}
