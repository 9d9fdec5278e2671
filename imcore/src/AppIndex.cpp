/*
 * Keeps a count for each listed application and passes it to the host. LoadAppList reads the
 * stored records, hands them to the host and starts the refresh timers. A timer tick leads to a
 * download on a worker, or to a waiting list while the main window is hidden, which RefreshWaiting
 * later empties. Workers parse the count and queue it to the UI thread, where it goes out as a
 * module message. Separate mutexes guard the application list, the waiting ids and the sleep; the
 * stop flag ends workers early.
 */
#include "talkhub/AppIndex.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "qzbase/AppLog.h"
#include "qzbase/HttpRequest.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzmodule/QZHostIds.h"
#include "qzmodule/QZModule.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImFileManager.h"
#include "talkhub/ImHostFeeds.h"
#include "talkhub/ModuleWindow.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub {

namespace {

// Accepts an unsigned decimal with blanks around it: " 42\n" gives 42, while "-1", "4 2" and an
// empty text give nothing.
std::optional<uint32_t> ParseDecimal(std::string_view text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    // Ten digits are enough for UINT32_MAX and cannot overflow the 64-bit sum. The range check
    // below then separates 4294967295, which is accepted, from 4294967296, which is not.
    if (text.empty() || text.size() > 10) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + uint64_t(c - '0');
    }
    if (value > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(value);
}

bool IsWebAddress(const std::string& url) {
    // Eight characters are the length of the longer prefix, so only these are copied and lowered.
    // rfind with position 0 tests the start of the text only.
    std::string head = url.substr(0, 8);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

std::u16string IconPath(const std::string& name) {
    std::u16string files = QZ_Base::GetUserFilesPath();
    // The separator is added only when missing; an empty base folder gives a relative path.
    if (!files.empty() && files.back() != u'/') files += u'/';
    return files + u"Res/" + QZ_Base::Utf8ToUnicode(name);
}

// Timers on the event loop; periods beyond a QTimer's range run in steps.
class QtAppTimers : public IAppTimerHost {
public:
    explicit QtAppTimers(std::function<void(uint32_t)> tick) : m_tick(std::move(tick)) {}
    ~QtAppTimers() override {
        // The timeout handlers capture this object, so the remaining timers must go with it.
        for (auto& [id, t] : m_timers) delete t.timer;
    }
    void SetTimer(uint32_t id, uint64_t periodMs) override {
        // An id has one timer at most; setting it again replaces the old timer and its remaining
        // time.
        KillTimer(id);
        Entry& e = m_timers[id];
        e.timer = new QTimer;
        e.timer->setSingleShot(true);
        // At least 1 ms, since a period of 0 would make the timer fire without a pause.
        e.period = std::max<uint64_t>(periodMs, 1);
        e.left = e.period;
        QObject::connect(e.timer, &QTimer::timeout, [this, id] { Step(id); });
        Arm(e);
    }
    void KillTimer(uint32_t id) override {
        auto it = m_timers.find(id);
        if (it == m_timers.end()) return;
        // KillTimer can be reached from this timer's own timeout, through Step and the tick, so
        // the timer is deleted later rather than while it is still emitting.
        it->second.timer->deleteLater();
        m_timers.erase(it);
    }

private:
    struct Entry {
        QTimer* timer = nullptr;
        uint64_t period = 0, left = 0;
    };
    static void Arm(Entry& e) {
        // A QTimer takes an int of milliseconds. A period of 3000000000 runs as 2147483647 and
        // then 852516353; the tick comes only after the second step.
        const uint64_t step = std::min<uint64_t>(e.left, INT_MAX);
        e.left -= step;
        e.timer->start(static_cast<int>(step));
    }
    void Step(uint32_t id) {
        auto it = m_timers.find(id);
        if (it == m_timers.end()) return;
        if (it->second.left > 0) {
            Arm(it->second);
            return;
        }
        // The next period is armed before the tick because the tick may kill or replace this
        // timer, after which the iterator is no longer valid.
        it->second.left = it->second.period;
        Arm(it->second);
        m_tick(id);
    }
    std::function<void(uint32_t)> m_tick;
    std::map<uint32_t, Entry> m_timers;
};

}  // namespace

std::optional<uint32_t> ParseCountDocument(std::string_view xml) {
    // No value means the text is no usable document, and LoadAppIndexInfo tries again. A
    // well-formed document without a readable number gives 0, which is a final answer.
    if (xml.empty() || xml.size() > kMaxCountDocument) return std::nullopt;
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8)) return std::nullopt;
    if (!doc.document_element()) return std::nullopt;
    const pugi::xpath_node node = doc.select_node("/data/number/text()");
    if (!node) return 0u;
    return ParseDecimal(node.node().value()).value_or(0);
}

// Cuts the query and the fragment, so their values stay out of the log: "path?x=1" becomes "path".
// An address with neither is returned whole.
std::string AddressForLog(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

std::unique_ptr<IAppTimerHost> MakeAppTimers(std::function<void(uint32_t)> tick) {
    return std::make_unique<QtAppTimers>(std::move(tick));
}

// ---------------------------------------------------------------------------------------
// Refresh timers

CDlgAppUpdate::CDlgAppUpdate(IOwner& owner, IAppTimerHost* timers) : m_owner(owner), m_timers(timers) {
    // Only timers made here are wired to OnTimer; a host passed in has to deliver its ticks itself
    // and must outlive this object, since the destructor still calls it.
    if (!m_timers) {
        m_ownTimers = MakeAppTimers([this](uint32_t id) { OnTimer(id); });
        m_timers = m_ownTimers.get();
    }
}

CDlgAppUpdate::~CDlgAppUpdate() {
    for (const tagTimer& t : Timers()) m_timers->KillTimer(t.appId);
}

std::vector<CDlgAppUpdate::tagTimer> CDlgAppUpdate::Timers() const {
    // Returning a copy lets callers go through the timers and call out without holding the lock.
    std::lock_guard<std::mutex> g(m_timerLock);
    return m_timerList;
}

uint64_t CDlgAppUpdate::SpreadPeriod(uint64_t period, uint32_t appId) const {
    std::lock_guard<std::mutex> g(m_timerLock);
    // Moves equal periods apart so that applications don't all refresh together. If another
    // application already has 600 seconds, application 5 gets 600 + 7 * 5 = 635. Its own entry is
    // ignored, so a restart doesn't shift it against itself.
    for (const tagTimer& t : m_timerList)
        if (t.period == period && t.appId != appId) period += 7ull * appId;
    return period;
}

void CDlgAppUpdate::StoreTimer(uint32_t appId, uint64_t period) {
    std::lock_guard<std::mutex> g(m_timerLock);
    // Updating in place keeps one entry per application, which OnTimer relies on to send a single
    // request per tick.
    for (tagTimer& t : m_timerList)
        if (t.appId == appId) {
            t.period = period;
            return;
        }
    m_timerList.push_back({appId, period});
}

// Periods are in seconds here and in the list, and become milliseconds only for the timer host.
// The value returned is the period after spreading. Both helpers take m_timerLock themselves, so
// it must not be held on entry.
uint64_t CDlgAppUpdate::Restart(uint32_t appId, uint64_t period) {
    m_timers->KillTimer(appId);
    period = SpreadPeriod(period, appId);
    StoreTimer(appId, period);
    m_timers->SetTimer(appId, period * 1000);
    return period;
}

void CDlgAppUpdate::StartAutoUpdateApp(std::vector<tagEnterpriseNotice> records) {
    // m_recordLock is held while Restart takes m_timerLock. Keep this order: taking them the other
    // way round elsewhere could deadlock.
    std::lock_guard<std::mutex> g(m_recordLock);
    m_records = std::move(records);
    for (const tagEnterpriseNotice& r : m_records) {
        const uint32_t minutes = static_cast<uint32_t>(r.auto_update_time);
        if (!r.is_auto_update || minutes == 0) continue;
        TalkhubLog().debug("CDlgAppUpdate::StartAutoUpdateApp AppId : %d  AppUpdateTime : %d", int(r.app_id),
                           int(minutes));
        // Minutes become seconds, widened first so that the product cannot overflow 32 bits: 10
        // gives 600.
        const uint64_t period = Restart(r.app_id, uint64_t(minutes) * 60);
        TalkhubLog().debug("After Check AppId : %d  AppUpdateTime : %llu", int(r.app_id),
                           static_cast<unsigned long long>(period));
    }
}

void CDlgAppUpdate::UpdateEnterPrise(const tagEnterpriseNotice& record) {
    const uint32_t minutes = static_cast<uint32_t>(record.auto_update_time);
    std::lock_guard<std::mutex> g(m_recordLock);
    // Before StartAutoUpdateApp has supplied records, or with 0 minutes, nothing changes and the
    // old record stays. An application that is not among the records is passed over as well.
    if (m_records.empty() || minutes == 0) return;
    for (tagEnterpriseNotice& r : m_records) {
        if (r.app_id != record.app_id) continue;
        r = record;
        TalkhubLog().debug("CDlgAppUpdate::StartAutoUpdateApp AppId : %d  AppUpdateTime : %d", int(r.app_id),
                           int(minutes));
        const uint64_t period = Restart(r.app_id, uint64_t(minutes) * 60);
        TalkhubLog().debug("CDlgAppUpdate::UpdateEnterPrise   AppId : %d  AppUpdateTime : %llu", int(r.app_id),
                           static_cast<unsigned long long>(period));
    }
}

void CDlgAppUpdate::UpdateAppTimer(uint32_t minutes, uint32_t appId) {
    TalkhubLog().debug("CDlgAppUpdate::UpdateAppTimer AppId : %d  AppUpdateTime : %d", int(appId), int(minutes));
    bool known = false;
    {
        // The lock ends with this block because Restart takes the same non-recursive mutex again.
        std::lock_guard<std::mutex> g(m_timerLock);
        for (const tagTimer& t : m_timerList) known = known || t.appId == appId;
    }
    // Only an application that already has a timer entry is restarted; this method does not add
    // one.
    if (!known || minutes == 0) return;
    const uint64_t period = Restart(appId, uint64_t(minutes) * 60);
    TalkhubLog().debug("After UpdateAppTimer AppId : %d  AppUpdateTime : %llu", int(appId),
                       static_cast<unsigned long long>(period));
}

void CDlgAppUpdate::OnTimer(uint32_t appId) {
    // Offline, the timer is killed and not set again, but its entry stays in the list, so a later
    // UpdateAppTimer can still restart it.
    if (m_owner.IsOffline()) {
        m_timers->KillTimer(appId);
        TalkhubLog().debug("CDlgAppUpdate::OnTimer  QZ Offline AppId : %d", int(appId));
        return;
    }
    for (const tagTimer& t : Timers()) {
        if (t.appId != appId) continue;
        m_timers->KillTimer(appId);
        TalkhubLog().debug("CDlgAppUpdate::OnTimer AppId : %d  AppUpdateTime : %llu", int(appId),
                           static_cast<unsigned long long>(t.period));
        m_owner.RequestCountRefresh(appId);
        // Set again only after the request has returned, with the stored period, which already
        // includes the spread.
        m_timers->SetTimer(appId, t.period * 1000);
    }
}

// ---------------------------------------------------------------------------------------
// Application index

CApplicationNumNotice::CApplicationNumNotice(TalkhubModule& module, WindowMessageFn windowMessage,
                                             IAppTimerHost* timers, int workers)
    : m_module(module), m_windowMessage(std::move(windowMessage)), m_timerHost(timers), m_ui(new QObject) {
    // The pool gets at least one thread, even if the caller asks for none.
    m_pool.setMaxThreadCount(std::max(1, workers));
}

CApplicationNumNotice::~CApplicationNumNotice() {
    // Workers capture this object and post through m_ui, so they are stopped and waited for before
    // either goes away. Stop comes first because it wakes those that are sleeping.
    Stop();
    m_pool.waitForDone();
    // Counts still posted to the UI thread go with their receiver.
    delete m_ui;
    m_timer.reset();
}

void CApplicationNumNotice::SetSleep(SleepFn sleep) {
    std::lock_guard<std::mutex> g(m_sleepLock);
    m_sleep = std::move(sleep);
}

void CApplicationNumNotice::Sleep(int ms) {
    std::unique_lock<std::mutex> g(m_sleepLock);
    if (m_sleep) {
        // The replacement is copied and run without the lock, so SetSleep and Stop don't have to
        // wait for it.
        SleepFn fn = m_sleep;
        g.unlock();
        fn(ms);
        return;
    }
    // Stop ends this wait early, which keeps the destructor from waiting out a full pause.
    m_stopWake.wait_for(g, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
}

void CApplicationNumNotice::OnUi(std::function<void()> fn) {
    // The call runs on the thread m_ui belongs to, and later even when made from that thread.
    // Whatever fn refers to must still exist then.
    QMetaObject::invokeMethod(m_ui, std::move(fn), Qt::QueuedConnection);
}

bool CApplicationNumNotice::WaitIdle(int ms) { return m_pool.waitForDone(ms); }

void CApplicationNumNotice::Stop() {
    {
        std::lock_guard<std::mutex> g(m_sleepLock);
        // Sleep tests the flag under this lock, so setting it here means the wake-up cannot be
        // missed.
        m_stop = true;
    }
    m_stopWake.notify_all();
}

std::optional<tagEnterpriseNotice> CApplicationNumNotice::Find(uint32_t appId) {
    std::lock_guard<std::mutex> g(m_listLock);
    // The result is a copy, so it stays valid when the list changes after the lock is released.
    for (const tagEnterpriseNotice& a : m_list)
        if (a.app_id == appId) return a;
    return std::nullopt;
}

std::string CApplicationNumNotice::GetAppName(uint32_t appId) {
    auto app = Find(appId);
    return app ? app->app_name : std::string();
}

std::vector<uint32_t> CApplicationNumNotice::WaitingIds() {
    std::lock_guard<std::mutex> g(m_waitLock);
    return m_waiting;
}

void CApplicationNumNotice::RequestIcon(const tagEnterpriseNotice& app) {
    if (app.app_icon.empty()) return;
    // The server's name becomes a local path: only bare names are taken.
    if (!IsBareFileName(app.app_icon)) {
        TalkhubLog().error("application icon name refused: appid=%u", app.app_id);
        return;
    }
    const std::u16string path = IconPath(app.app_icon);
    std::error_code ec;
    // The error_code form doesn't throw; a failed check counts as a missing file, and the icon is
    // requested.
    if (std::filesystem::exists(std::filesystem::path(QZ_Base::UnicodeToUtf8(path)), ec)) return;
    // insert reports whether the name is new, so applications sharing an icon, and repeated
    // notices, lead to one request.
    if (!m_iconsAsked.insert(app.app_icon).second) return;
    if (!m_windowMessage) return;
    tagImFileTransReq request;
    request.fileName = app.app_icon;
    request.localPath = QZ_Base::UnicodeToUtf8(path);
    request.appIcon = 1;
    // The message carries the address of a local, valid only until the call returns.
    m_windowMessage(WM_IM_DOWNLOAD, 1, reinterpret_cast<intptr_t>(&request));
}

void CApplicationNumNotice::LoadAppList() {
    std::vector<tagEnterpriseNotice> list;
    {
        std::lock_guard<std::mutex> g(m_listLock);
        std::list<tagEnterpriseNotice> stored;
        CDBManager* db = CDBManager::GetInstance();
        // Without a store the list ends up empty, and the host and the timers are left as they
        // were.
        if (db) db->SelectEnterpriseNotice(stored);
        m_list.assign(stored.begin(), stored.end());
        list = m_list;
    }
    // The host, the timers and the window are called without the list lock held.
    if (!list.empty()) {
        // The host gets a non-const pointer, so it works on its own copy and cannot alter the list
        // used below.
        std::vector<tagEnterpriseNotice> copy = list;
        m_module.HostSet(QZ_PARAM_APPINDEX, nullptr, &copy);
        // Made on the first non-empty load and kept; later loads only pass it the new records.
        if (!m_timer) m_timer = std::make_unique<CDlgAppUpdate>(*this, m_timerHost);
        m_timer->StartAutoUpdateApp(list);
        m_offline = false;
    }
    bool autoUpdate = false;
    for (const tagEnterpriseNotice& a : list) {
        autoUpdate = autoUpdate || a.is_auto_update;
        RequestIcon(a);
    }
    // One application with automatic updates is enough to start the run, which then covers the
    // whole list.
    if (autoUpdate) StartCountAll();
}

void CApplicationNumNotice::StartCountAll() {
    // Tested before the flag is set, so a call made offline leaves the first run open for a later
    // one.
    if (!m_module.IsOnline()) return;
    {
        std::lock_guard<std::mutex> g(m_countAllLock);
        // Test and set happen under one lock, so two callers cannot both start the run.
        if (m_countAllStarted || m_stop) return;
        m_countAllStarted = true;
    }
    std::vector<tagEnterpriseNotice> copy;
    {
        std::lock_guard<std::mutex> g(m_listLock);
        // The worker gets its own copy because m_list may change while the downloads run.
        copy = m_list;
    }
    m_pool.start([this, copy] {
        TalkhubLog().info("CYXMeetingDlg::DoAppIndexThread. SetCountAppIndex. begin");
        TalkhubLog().info("CApplicationNumNotice::SetCountNoticeIndex");
        TalkhubLog().info("CApplicationNumNotice::rListNoticeIndex.size:%d", int(copy.size()));
        Sleep(2000);
        // Checked after the pause, since the connection may have gone or a stop may have come
        // during those two seconds.
        if (!m_stop && !m_offline && m_module.IsOnline()) {
            for (const tagEnterpriseNotice& a : copy) {
                if (m_stop) break;
                const uint32_t count = LoadAppIndexInfo(a.app_id, a.app_url);
                TalkhubLog().notice("AppIndex id:%d  count:%d", int(a.app_id), int(count));
                TalkhubLog().info("AppIndex szAppurl:%s", AddressForLog(a.app_url).c_str());
                TalkhubLog().info("AppIndex szHomeurl:%s", AddressForLog(a.home_url).c_str());
                // The queued call may run after the worker and its copy of the list are gone, so
                // it captures plain values and no reference to a.
                const uint32_t id = a.app_id;
                OnUi([this, count, id] { SendAppCount(count, id); });
            }
            TalkhubLog().info("CIMCImpl::End to get the appindex");
        }
        TalkhubLog().info("CYXMeetingDlg::DoAppIndexThread. SetCountAppIndex. end");
    });
}

uint32_t CApplicationNumNotice::LoadAppIndexInfo(uint32_t appId, const std::string& url) {
    TalkhubLog().info("CIMCImpl::LoadAppIndexInfo");
    if (url.empty()) return 0;
    std::u16string sso = QZ_Base::Utf8ToUnicode(url);
    TalkhubLog().info("AutoSsoTran begin : %s", AddressForLog(url).c_str());
    // The host rewrites sso in place. The address check below therefore looks at the result, which
    // is what is really requested.
    m_module.HostAutoSsoTran(sso);
    const std::string address = QZ_Base::UnicodeToUtf8(sso);
    TalkhubLog().info("AutoSsoTran end : %s", AddressForLog(address).c_str());
    if (!IsWebAddress(address)) {
        TalkhubLog().error("count address refused: ulAppId = %u", appId);
        return 0;
    }
    // Up to three tries. The first failure is retried at once and without an error line; the
    // second and third are logged and followed by 2.5 seconds each, so a complete failure adds
    // about 5 seconds to the requests. The result is then 0, the same as a real count of 0.
    for (int attempt = 0; attempt < 3 && !m_stop; ++attempt) {
        std::string response, cookie;
        QZ_Base::HttpRequestData(address, {}, response, {}, cookie, true, kMaxCountDocument);
        TalkhubLog().debug("Enterprise Notice : ulAppId = %u xml = %zu bytes", appId, response.size());
        if (auto count = ParseCountDocument(response)) {
            if (attempt > 0) TalkhubLog().info("LoadNoticeInfo Success ulAppId : %d !", int(appId));
            return *count;
        }
        if (attempt > 0) {
            TalkhubLog().error("LoadNotice Failed ulAppId : %d !", int(appId));
            Sleep(2500);
        }
    }
    return 0;
}

void CApplicationNumNotice::SendAppCount(uint32_t count, uint32_t appId) {
    // The message points at this local record, so the pointer is good only until SendModuleMsg
    // returns.
    tagAppIndexCount record{appId, count};
    tagModuleMsg msg{};
    msg.msgId = QZ_MESSAGE_APPINDEX;
    msg.sync = 1;
    // The name is copied without its terminating null; the zeroed msg supplies it.
    std::memcpy(msg.target, QZ_HOST_NAME, sizeof(QZ_HOST_NAME) - 1);
    msg.param1 = 0;
    msg.param2 = reinterpret_cast<intptr_t>(&record);
    m_module.SendModuleMsg(&msg);
}

void CApplicationNumNotice::FetchOnWorker(std::vector<tagEnterpriseNotice> apps, bool restartTimers) {
    if (apps.empty() || m_stop) return;
    m_pool.start([this, apps = std::move(apps), restartTimers] {
        for (const tagEnterpriseNotice& a : apps) {
            // Checked before each application, so a stop costs at most the download in progress.
            if (m_stop) return;
            const uint32_t count = LoadAppIndexInfo(a.app_id, a.app_url);
            const uint32_t id = a.app_id, minutes = static_cast<uint32_t>(a.auto_update_time);
            OnUi([this, count, id, minutes, restartTimers] {
                SendAppCount(count, id);
                // Runs on the UI thread, after the count has been sent. Refreshes that come from a
                // timer pass false because OnTimer sets its timer again itself.
                if (restartTimers && m_timer) m_timer->UpdateAppTimer(minutes, id);
            });
        }
    });
}

void CApplicationNumNotice::OnNoticeCount(const CCmdPacket& packet) {
    const uint32_t id = packet.GetAttribUL("appid");
    if (id == 0) return;
    auto app = Find(id);
    if (!app) {
        TalkhubLog().info("NOTICE_COUNT for an unknown application: %u", id);
        return;
    }
    // Restarting the timer puts the next automatic refresh a full period after this one.
    FetchOnWorker({*app}, true);
}

void CApplicationNumNotice::RequestCountRefresh(uint32_t appId) {
    int visible = 0;
    m_module.HostQuery(QZ_PARAM_MAINVISIBLE, nullptr, &visible);
    // visible starts at 0, so a query without an answer counts as hidden and the id waits.
    if (visible != 1) {
        TalkhubLog().info("主界面未显示, 等待显示时刷新条目  条目ID: %d", int(appId));
        std::lock_guard<std::mutex> g(m_waitLock);
        // An id is kept once, so several ticks while the window is hidden lead to one refresh.
        if (std::find(m_waiting.begin(), m_waiting.end(), appId) == m_waiting.end()) m_waiting.push_back(appId);
        return;
    }
    TalkhubLog().info("启动线程刷新条目数量  条目ID: %d", int(appId));
    if (auto app = Find(appId)) FetchOnWorker({*app}, false);
}

bool CApplicationNumNotice::RefreshWaiting() {
    std::vector<uint32_t> ids;
    {
        std::lock_guard<std::mutex> g(m_waitLock);
        if (m_waiting.empty()) {
            TalkhubLog().info("没有等待刷新数量的条目");
            return false;
        }
        // Offline, the ids stay in the waiting list for a later call.
        if (m_offline) {
            TalkhubLog().info("QZ已经离线, 不在刷新条目");
            return false;
        }
        // The swap empties the shared list and lets the lock go before Find takes the list lock.
        // Ids arriving from now on wait for the next call.
        ids.swap(m_waiting);
    }
    // One worker takes them in order, so their counts reach the host in that order.
    std::vector<tagEnterpriseNotice> apps;
    for (uint32_t id : ids) {
        TalkhubLog().info("开启线程刷新等待中的条目 : %d", int(id));
        // Applications that have left the list in the meantime are dropped here; the method still
        // returns true.
        if (auto app = Find(id)) apps.push_back(*app);
    }
    FetchOnWorker(std::move(apps), false);
    return true;
}

void CApplicationNumNotice::OnEnterpriseNotice(const CCmdPacket& p) {
    const tagEnterpriseNotice n = EnterpriseNoticeOf(p);
    if (n.app_id == 0) return;
    {
        std::lock_guard<std::mutex> g(m_listLock);
        auto it = std::find_if(m_list.begin(), m_list.end(), [&](const auto& a) { return a.app_id == n.app_id; });
        if (it != m_list.end()) *it = n;
        else m_list.push_back(n);
    }
    // Called after the list lock is released. The timer object exists only once LoadAppList has
    // found records.
    if (m_timer) m_timer->UpdateEnterPrise(n);
    RequestIcon(n);
}

}  // namespace talkhub
