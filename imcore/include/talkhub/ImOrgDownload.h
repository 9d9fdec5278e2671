#pragma once
// The organisation download of the module window: the requests 1959 (refresh) and 1960
// (full download), the queue of the burst that the dispatcher fills on the network thread,
// the worker that applies it to the structure store inside one transaction, the abort when
// the link goes and the clean-up after the structure end. Windows, the host, trees and
// timers are touched on the UI thread only; the worker posts what it shows or tells.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "qzbase/CmdPacket.h"

namespace talkhub {

class TalkhubModule;
class IModuleWindow;
class IModuleViews;
class ImSession;
class ISteadyClock;

enum OrgDownloadMsg : uint32_t {
    WM_IM_CLOSE_LOADING = 1972,
};

class OrgDownload {
public:
    // A burst without a structure packet for this long is aborted and rolled back.
    static constexpr uint64_t kBurstTimeoutMs = 120000;

    OrgDownload(TalkhubModule& module, IModuleWindow& window, ImSession& session, IModuleViews& views,
                ISteadyClock& clock);
    ~OrgDownload();
    OrgDownload(const OrgDownload&) = delete;
    OrgDownload& operator=(const OrgDownload&) = delete;

    // Registers the handlers of 1959, 1960 and 1972 on the session's command bus.
    void Install();
    // Run on the UI thread after a run stored enterprise notices.
    void OnNotices(std::function<void()> step) { m_onNotices = std::move(step); }

    // Dispatcher side: any thread.
    bool IsStructureRequested() const { return m_requested; }
    bool IsRootDownload() const { return m_begun; }
    void SetRootDownload();
    void ClearStructureFlags();
    void Queue(CCmdPacket* packet);
    // Starts the worker on what is queued (ResetDepart).
    void StartWorker();
    // Drops the queue and ends a running download or refresh; what the worker began is
    // rolled back. Shows the time-out text on the loading window.
    void Abort();
    bool IsWaiting() const { return m_downloadRunning || m_refreshRunning || m_requested || m_begun; }
    // The end of a refresh whose burst went through the dispatcher (UI thread).
    void RefreshEnded() { m_refreshRunning = false; }
    // Called (on the UI thread) after the structure end was committed.
    void AfterUpdateStructure();
    // The 120 s watch over a burst (UI thread, from the session's network timer or a test).
    void CheckBurstTimeout();
    // Waits for the worker to end; afterwards nothing of it runs any more.
    void Stop();

    // Read by the window and by tests.
    bool DownloadRunning() const { return m_downloadRunning; }
    bool RefreshRunning() const { return m_refreshRunning; }
    bool LoadingShown() const { return m_loadingShown; }
    bool LoadingOkShown() const { return m_loadingOk; }
    const std::u16string& LoadingText() const { return m_loadingText; }
    size_t Queued();
    // Structure writes done by the worker thread and by any other thread.
    size_t WorkerWrites() const { return m_workerWrites; }
    size_t ForeignWrites() const { return m_foreignWrites; }
    size_t Commits() const { return m_commits; }

private:
    // 1 when the refresh request was sent.
    intptr_t RefreshStructure(intptr_t lParam);
    intptr_t DownloadStructure(intptr_t lParam);
    void SendUpdateStructure(bool full);
    void ShowLoadingWnd(bool show);
    void CloseLoadingWnd();
    void StartLocked(bool streaming);
    void ShowResetText();
    void Run(std::deque<std::unique_ptr<CCmdPacket>> packets, bool streaming);
    void RunItems(std::deque<std::unique_ptr<CCmdPacket>> packets, bool streaming);
    void KeepListed(std::vector<std::function<void()>>& ui, bool committed,
                    std::unordered_map<uint32_t, uint8_t>& listed);
    bool NextItems(std::deque<std::unique_ptr<CCmdPacket>>& packets, std::deque<std::unique_ptr<CCmdPacket>>& taken,
                   bool& stalled);
    void Post(std::function<void()> job);
    void Touch();
    void JoinWorker();

    TalkhubModule& m_module;
    IModuleWindow& m_window;
    ImSession& m_session;
    IModuleViews& m_views;
    ISteadyClock& m_clock;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::function<void()> m_onNotices;

    // A streaming worker that has waited this long for the burst's next item gives it back.
    static constexpr std::chrono::milliseconds kStallMs{1000};

    std::mutex m_lock;  // the queue, the worker handle and the worker's state
    std::condition_variable m_more;
    std::deque<std::unique_ptr<CCmdPacket>> m_queue;
    std::thread m_worker;
    bool m_workerBusy = false;  // a worker runs
    bool m_streaming = false;   // it stores a burst while it comes
    bool m_closed = false;      // the burst's end came: the worker ends after what is queued
    size_t m_streamed = 0;      // items the streaming worker has taken
    std::atomic<bool> m_requested{false};
    std::atomic<bool> m_begun{false};
    std::atomic<bool> m_downloadRunning{false};
    std::atomic<bool> m_refreshRunning{false};
    std::atomic<bool> m_full{false};
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_inTransaction{false};
    std::atomic<uint64_t> m_lastPacketMs{0};
    std::atomic<size_t> m_workerWrites{0}, m_foreignWrites{0}, m_commits{0};

    bool m_showLoading = false;
    bool m_loadingShown = false;
    bool m_loadingOk = false;
    std::u16string m_loadingText;
};

}  // namespace talkhub
