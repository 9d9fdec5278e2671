#pragma once
// The application index: the enterprise applications of the signed-in user, their icons and
// the waiting counts that their count addresses answer, handed to the host (module message
// 2127); and the refresh timers of the applications that refresh themselves.
// Counts are fetched on a small pool of workers; everything that reaches the host, the timers
// or the module window runs on the thread that made the object (the UI thread).
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qzbase/CmdPacket.h"
#include "srvlink/DBIndexRecords.h"

class QObject;

namespace talkhub {

class TalkhubModule;

// The record of module message 2127: one application's waiting count.
struct tagAppIndexCount {
    uint32_t appId = 0;
    uint32_t count = 0;
};

// Largest count document read.
constexpr size_t kMaxCountDocument = 64 * 1024;

// The count of a count document: the decimal text at "/data/number/text()", 0 when it is
// absent, not a number or beyond 32 bits. None when the text is not an XML document (or is
// larger than kMaxCountDocument).
std::optional<uint32_t> ParseCountDocument(std::string_view xml);

// The address without its query and fragment, for logs.
std::string AddressForLog(const std::string& url);

// Timers of the refresh scheduler, by application id, with 64-bit periods.
class IAppTimerHost {
public:
    virtual ~IAppTimerHost() = default;
    // Setting an id again restarts it.
    virtual void SetTimer(uint32_t id, uint64_t periodMs) = 0;
    virtual void KillTimer(uint32_t id) = 0;
};

// Timers on the Qt event loop of the making thread; a tick calls the handler with the id.
std::unique_ptr<IAppTimerHost> MakeAppTimers(std::function<void(uint32_t id)> tick);

// The refresh timers: one per application id, applications of the same period spread apart.
class CDlgAppUpdate {
public:
    class IOwner {
    public:
        virtual ~IOwner() = default;
        virtual bool IsOffline() = 0;
        virtual void RequestCountRefresh(uint32_t appId) = 0;
    };
    struct tagTimer {
        uint32_t appId = 0;
        uint64_t period = 0;  // seconds
    };

    // Null timers: its own on the Qt event loop.
    CDlgAppUpdate(IOwner& owner, IAppTimerHost* timers = nullptr);
    ~CDlgAppUpdate();

    void StartAutoUpdateApp(std::vector<tagEnterpriseNotice> records);
    void UpdateEnterPrise(const tagEnterpriseNotice& record);
    void UpdateAppTimer(uint32_t minutes, uint32_t appId);
    void OnTimer(uint32_t appId);

    // The timer list, in order of first start.
    std::vector<tagTimer> Timers() const;

private:
    uint64_t SpreadPeriod(uint64_t period, uint32_t appId) const;
    void StoreTimer(uint32_t appId, uint64_t period);
    // Stop, spread, store and start again; the period given in seconds.
    uint64_t Restart(uint32_t appId, uint64_t period);

    IOwner& m_owner;
    std::unique_ptr<IAppTimerHost> m_ownTimers;
    IAppTimerHost* m_timers = nullptr;
    mutable std::mutex m_timerLock;
    std::vector<tagTimer> m_timerList;
    std::mutex m_recordLock;
    std::vector<tagEnterpriseNotice> m_records;
};

class CApplicationNumNotice : public CDlgAppUpdate::IOwner {
public:
    using WindowMessageFn = std::function<intptr_t(uint32_t msg, uintptr_t wParam, intptr_t lParam)>;
    using SleepFn = std::function<void(int ms)>;

    // `windowMessage` reaches the module window (2028 for icons); null timers: its own.
    CApplicationNumNotice(TalkhubModule& module, WindowMessageFn windowMessage, IAppTimerHost* timers = nullptr,
                          int workers = 4);
    ~CApplicationNumNotice() override;
    CApplicationNumNotice(const CApplicationNumNotice&) = delete;
    CApplicationNumNotice& operator=(const CApplicationNumNotice&) = delete;

    // Replaces the workers' waits (the 2 s before counting all, the retries' 2.5 s).
    void SetSleep(SleepFn sleep);

    void LoadAppList();
    // A changed application that the organisation download stored.
    void OnEnterpriseNotice(const CCmdPacket& packet);
    std::string GetAppName(uint32_t appId);
    void OnNoticeCount(const CCmdPacket& packet);
    void RequestCountRefresh(uint32_t appId) override;
    bool RefreshWaiting();
    // Fetches one count (worker threads).
    uint32_t LoadAppIndexInfo(uint32_t appId, const std::string& url);
    // Module message 2127 to the host; on the UI thread.
    void SendAppCount(uint32_t count, uint32_t appId);

    bool IsOffline() override { return m_offline; }
    // Every release of the connection.
    void SetOffline() { m_offline = true; }
    // The full release: no more counting until the object goes.
    void Stop();

    CDlgAppUpdate* Timers() { return m_timer.get(); }
    std::vector<uint32_t> WaitingIds();
    // Waits for the workers (tests, shutdown).
    bool WaitIdle(int ms);

private:
    std::optional<tagEnterpriseNotice> Find(uint32_t appId);
    void RequestIcon(const tagEnterpriseNotice& app);
    void StartCountAll();
    // Fetches the applications' counts one after the other on a worker.
    void FetchOnWorker(std::vector<tagEnterpriseNotice> apps, bool restartTimers);
    void Sleep(int ms);
    void OnUi(std::function<void()> fn);

    TalkhubModule& m_module;
    WindowMessageFn m_windowMessage;
    IAppTimerHost* m_timerHost = nullptr;
    std::unique_ptr<CDlgAppUpdate> m_timer;
    std::atomic<bool> m_offline{true};
    std::mutex m_listLock;
    std::vector<tagEnterpriseNotice> m_list;
    std::mutex m_countAllLock;
    bool m_countAllStarted = false;
    std::atomic<bool> m_stop{false};
    std::mutex m_waitLock;
    std::vector<uint32_t> m_waiting;
    std::set<std::string> m_iconsAsked;
    std::mutex m_sleepLock;
    std::condition_variable m_stopWake;
    SleepFn m_sleep;
    QObject* m_ui = nullptr;
    QThreadPool m_pool;
};

}  // namespace talkhub
