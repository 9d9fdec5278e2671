#pragma once
// The host object. Its capture step and its input path can be driven without the threads
// (tests); the threads only pace and call them.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "rctlhost/RctlHost.h"
#include "rctlwire/Wire.h"

namespace rctl {

class CHost final : public IWinVNCImpl {
public:
    using Clock = std::chrono::steady_clock;

    CHost(IWinVNCDllNotify* notify, std::unique_ptr<ICaptureSource> capture,
          std::unique_ptr<IInjector> injector, HostOptions options, bool runThreads = true);

    void Release() override;
    void StartSend() override;
    void OnRefreshData(const uint8_t* data, int len) override;
    void OnWmData(const uint8_t* data, int len) override;
    void EnableInput(bool allow) override;
    void SetOption10(int value) override;
    void SetOption12(int value) override;
    void SetQualityLevel(int level) override;

    // One pass of the capture thread at `now`: when started, asked and due, grabs the
    // screen and sends what changed. Returns the number of tiles sent (0 when nothing
    // was due or nothing changed; the request then stays open).
    int CaptureStep(Clock::time_point now);
    // Injects everything queued (the injection thread's work).
    void InjectQueued();

    // Bytes sent in the last update (benchmarks).
    size_t LastUpdateBytes() const { return m_lastUpdateBytes; }
    int Quality() const;

private:
    ~CHost() override;
    void CaptureLoop();
    void InjectLoop();
    void Translate(const InputMessage& m);
    // Lets go of every key and button the injector holds down (gate lock held).
    void LetGo();

    IWinVNCDllNotify* m_notify;
    std::unique_ptr<ICaptureSource> m_capture;
    std::unique_ptr<IInjector> m_injector;
    HostOptions m_options;

    // Capture state, guarded by m_lock.
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_started = false;
    bool m_pending = false;   // the viewer waits for an update
    bool m_full = true;       // the next update sends every tile
    int m_quality = kQualityNormal;
    bool m_grabbed = false;
    Clock::time_point m_lastGrab{};
    int m_option10 = 0, m_option12 = 0;

    // Capture thread only.
    Frame m_prev, m_cur;
    CTileEncoder m_encoder;
    Bytes m_msg;
    size_t m_lastUpdateBytes = 0;
    int m_sentWidth = 0, m_sentHeight = 0;

    // The input gate and its queue, guarded by m_gateLock; the injection thread holds it
    // while it injects, so closing the gate waits for an event in progress.
    std::mutex m_gateLock;
    std::condition_variable m_inputReady;
    bool m_gateOpen = false;
    std::deque<InputMessage> m_queue;
    bool m_injectStop = false;
    bool m_letGo = false;  // asked of the injection thread by a closing gate
    bool m_runThreads;
    uint8_t m_buttons = 0;               // buttons the injector holds down
    std::vector<uint32_t> m_heldKeys;    // keys it holds down
    // The screen size last captured, for keeping the pointer on the screen.
    std::atomic<int> m_screenW{0}, m_screenH{0};

    std::thread m_captureThread, m_injectThread;
};

}  // namespace rctl
