#include "talkhub/ImOrgDownload.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <QString>

#include "qzbase/AppLog.h"
#include "qzui/QZSkin.h"
#include "srvlink/DBManager.h"
#include "talkhub/IMManager.h"
#include "talkhub/ImHostFeeds.h"
#include "talkhub/ImSession.h"
#include "talkhub/ModuleWindow.h"
#include "talkhub/TalkhubModule.h"
#include "talkhub/UiThread.h"

namespace talkhub {

namespace {

CDBManager* Db() { return CDBManager::GetInstance(); }

std::u16string LangText(const char* key) {
    CQZSkin* skin = CQZSkin::GetInstance();
    const QString text = skin ? skin->GetLangTextInfo(QString::fromLatin1(key)) : QString();
    return text.isEmpty() ? QString::fromLatin1(key).toStdU16String() : text.toStdU16String();
}

// What the worker does with a packet, from its command (looked up once per packet).
enum class Item {
    Other,
    Begin,
    EnterpriseIndex,
    DepartmentIndex,
    Relationship,
    Depart,
    RootDepart,
    GroupMember,
    Group,
    DepartMember,
    User,
    EnterpriseNotice,
    DepartmentNotice,
    End,
    StatusBegin,
    Status,
    StatusEnd,
};

Item KindOf(const std::string& cmd) {
    static const std::unordered_map<std::string_view, Item> kinds = {
        {"ROOT_DEPART_ITEM_BEGIN", Item::Begin},
        {"UPDATE_STRUCTURE_BEGIN", Item::Begin},
        {"ENTERPRISE_INDEX", Item::EnterpriseIndex},
        {"DEPARTMENT_INDEX", Item::DepartmentIndex},
        {"DEPART_RELATIONSHIP", Item::Relationship},
        {"DEPART_ITEM", Item::Depart},
        {"ROOT_DEPART_ITEM", Item::RootDepart},
        {"GROUP_MEMBER_ITEM", Item::GroupMember},
        {"GROUP_ITEM", Item::Group},
        {"DEPART_MEMBER_ITEM", Item::DepartMember},
        {"USER_ITEM", Item::User},
        {"ENTERPRISE_NOTICE", Item::EnterpriseNotice},
        {"DEPARTMENT_NOTICE", Item::DepartmentNotice},
        {"UPDATE_STRUCTURE_END", Item::End},
        {"ROOT_DEPART_ITEM_END", Item::End},
        {"UPDATE_USER_STATUS_BEGIN", Item::StatusBegin},
        {"UPDATE_USER_STATUS", Item::Status},
        {"UPDATE_USER_STATUS_END", Item::StatusEnd},
    };
    const auto it = kinds.find(cmd);
    return it == kinds.end() ? Item::Other : it->second;
}

bool IsStoreItem(Item kind) { return kind >= Item::EnterpriseIndex && kind <= Item::User; }

// An item the store can key: its ids present, a department not its own parent.
bool WellFormed(Item kind, const CCmdPacket& p) {
    switch (kind) {
    case Item::Depart:
    case Item::RootDepart:
        return p.GetAttribUL("departid") != 0 && p.GetAttribUL("parentid") != p.GetAttribUL("departid");
    case Item::User: return p.GetAttribUL("userid") != 0;
    case Item::DepartMember: return p.GetAttribUL("departid") != 0 && p.GetAttribUL("userid") != 0;
    case Item::Relationship: return p.GetAttribUL("departid") != 0 && p.GetAttribUL("visibledepartid") != 0;
    case Item::Group: return p.GetAttribUL("groupid") != 0;
    case Item::GroupMember: return p.GetAttribUL("groupid") != 0 && p.GetAttribUL("userid") != 0;
    default: return true;
    }
}

}  // namespace

OrgDownload::OrgDownload(TalkhubModule& module, IModuleWindow& window, ImSession& session, IModuleViews& views,
                         ISteadyClock& clock)
    : m_module(module), m_window(window), m_session(session), m_views(views), m_clock(clock) {}

OrgDownload::~OrgDownload() {
    Stop();
    m_alive.reset();
}

void OrgDownload::Install() {
    m_session.RegisterHandler(WM_IM_STRUCT_REFRESH, [this](uintptr_t, intptr_t l) { return RefreshStructure(l); });
    m_session.RegisterHandler(WM_IM_STRUCT_DOWNLOAD, [this](uintptr_t, intptr_t l) { return DownloadStructure(l); });
    m_session.RegisterHandler(WM_IM_CLOSE_LOADING, [this](uintptr_t, intptr_t) {
        CloseLoadingWnd();
        return intptr_t(0);
    });
}

void OrgDownload::Post(std::function<void()> job) {
    UiThread* ui = m_module.Ui();
    if (!ui) return;
    if (ui->OnUiThread()) {
        job();
        return;
    }
    ui->Post([alive = std::weak_ptr<int>(m_alive), job = std::move(job)] {
        if (alive.lock()) job();
    });
}

void OrgDownload::Touch() { m_lastPacketMs = m_clock.NowMs(); }

void OrgDownload::SendUpdateStructure(bool full) {
    CIMManager* manager = m_session.Manager();
    if (!manager) return;
    const uint32_t me = manager->LocalUserId();
    unsigned long updatetime = 0, usertime = 0;
    if (full) {
        m_session.ForgetStoredStatuses();
        Db()->ClearAllCommonContactInfo();
    } else {
        Db()->GetTimeStamp(0, 0, &updatetime);
    }
    Db()->ClearRootDepart();
    if (m_session.SystemType() == 3) {
        // The large organisation comes department by department: first the own one.
        const tagUserInfo user = m_module.LocalUser();
        tagDEPART_ITEM depart;
        if (Db()->GetDepartItem(user.departid, depart))
            manager->Requests().SendUpdateDepart(depart.departmentid, depart.updatetime);
    }
    Db()->GetTimeStamp(3, 3, &usertime);
    CCmdPacket p("XNS_DEPART", "UPDATE_STRUCTURE", me, me);
    p.PutAttribUL("updatetime", static_cast<uint32_t>(updatetime));
    p.PutAttribUL("usertime", static_cast<uint32_t>(usertime));
    if (full) p.PutAttribUL("requestfile", 1);
    Touch();
    manager->SendPacket(p);
}

intptr_t OrgDownload::RefreshStructure(intptr_t lParam) {
    if (m_refreshRunning) return 0;
    m_showLoading = lParam != 0;
    m_refreshRunning = true;
    m_full = false;
    CIMManager* manager = m_session.Manager();
    if (!manager || !manager->Link()) return 0;
    if (lParam) Db()->ResetAllDepartUpdateTime();
    SendUpdateStructure(false);
    // The request went out: its answer ends with a status list.
    return 1;
}

intptr_t OrgDownload::DownloadStructure(intptr_t lParam) {
    if (m_downloadRunning || m_refreshRunning) return 0;
    if (m_window.IsWindowVisible()) ShowLoadingWnd(lParam != 0);
    m_views.ClearOfflineFlags();
    // The burst is written into the user's store: open it (from the template) first.
    if (!Db()->IsStructDbOpen()) m_session.OpenStructureDb();
    m_full = true;
    m_requested = true;
    CIMManager* manager = m_session.Manager();
    if (manager && manager->Link()) {
        m_downloadRunning = true;
        SendUpdateStructure(true);
        // The message store the completed sign-in needs is opened while the burst comes.
        if (!Db()->IsProDbOpen()) m_session.OpenMessageDb();
    }
    return 0;
}

void OrgDownload::SetRootDownload() {
    Touch();
    m_begun = true;
}

void OrgDownload::ClearStructureFlags() {
    m_requested = false;
    m_begun = false;
}

void OrgDownload::Queue(CCmdPacket* packet) {
    std::unique_ptr<CCmdPacket> owned(packet);
    Touch();
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_queue.push_back(std::move(owned));
        // A burst's first item starts the worker: it stores the items while the rest come.
        if (!m_workerBusy && (m_requested || m_begun)) StartLocked(true);
    }
    m_more.notify_one();
}

size_t OrgDownload::Queued() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_queue.size() + m_streamed;
}

void OrgDownload::JoinWorker() {
    std::thread old;
    {
        std::lock_guard<std::mutex> g(m_lock);
        old = std::move(m_worker);
    }
    if (old.joinable() && old.get_id() != std::this_thread::get_id()) old.join();
    else if (old.joinable()) old.detach();
}

void OrgDownload::StartWorker() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_streaming) {
            // The worker has the burst's items so far: it ends once it has the rest.
            m_closed = true;
            m_more.notify_one();
            ShowResetText();
            return;
        }
    }
    JoinWorker();
    std::lock_guard<std::mutex> g(m_lock);
    StartLocked(false);
    ShowResetText();
}

void OrgDownload::StartLocked(bool streaming) {
    // A worker that has ended may still have to be joined.
    if (m_worker.joinable()) m_worker.join();
    std::deque<std::unique_ptr<CCmdPacket>> taken;
    taken.swap(m_queue);
    m_abort = false;
    m_workerBusy = true;
    m_streaming = streaming;
    m_closed = !streaming;
    m_streamed = streaming ? taken.size() : 0;
    m_worker = std::thread([this, streaming, packets = std::move(taken)]() mutable { Run(std::move(packets), streaming); });
}

void OrgDownload::ShowResetText() {
    Post([this] {
        if (m_loadingShown) m_loadingText = LangText("resetdepart.resetdeparttree");
    });
}

// Streaming: waits for the burst's next items and takes them; false once the burst is closed
// and everything stored, aborted, or stalled (then what was taken goes back to the queue for
// a run at the burst's end, and the store is left free meanwhile).
bool OrgDownload::NextItems(std::deque<std::unique_ptr<CCmdPacket>>& packets,
                            std::deque<std::unique_ptr<CCmdPacket>>& taken, bool& stalled) {
    for (auto& p : packets) taken.push_back(std::move(p));
    packets.clear();
    std::unique_lock<std::mutex> l(m_lock);
    const bool more = m_more.wait_for(l, kStallMs, [&] { return m_abort || !m_queue.empty() || m_closed; });
    if (m_abort || (more && m_queue.empty())) {
        m_streaming = false;
        m_streamed = 0;
        return false;
    }
    if (!more) {
        stalled = true;
        for (auto it = taken.rbegin(); it != taken.rend(); ++it) m_queue.push_front(std::move(*it));
        taken.clear();
        m_streaming = false;
        m_streamed = 0;
        return false;
    }
    m_streamed += m_queue.size();
    packets.swap(m_queue);
    return true;
}

void OrgDownload::Run(std::deque<std::unique_ptr<CCmdPacket>> packets, bool streaming) {
    RunItems(std::move(packets), streaming);
    std::lock_guard<std::mutex> g(m_lock);
    m_workerBusy = false;
    m_streaming = false;
}

void OrgDownload::RunItems(std::deque<std::unique_ptr<CCmdPacket>> packets, bool streaming) {
    CIMManager* manager = m_session.Manager();
    bool relations = false;
    bool ended = false;
    bool notices = false;
    bool presenceTxn = false, presenceReset = false, presenceFresh = false, endPending = false;
    // Items after a burst (index entries the UI thread hands on late) are stored in a
    // transaction of their own at the run's end: there is no burst to roll them back with.
    bool burstOpen = false, standalone = false;
    // The users the status list named with a status other than offline, and the own one,
    // which the reset leaves as it is.
    std::unordered_set<uint32_t> raised;
    uint32_t presenceMe = 0;
    std::unordered_map<uint32_t, uint8_t> listed;  // what the list stored over the reset
    auto begin = [&] {
        if (m_inTransaction) return;
        // The store binds a download to the thread that began it: this one.
        m_inTransaction = Db()->BeginStruct();
    };
    std::vector<std::function<void()>> ui;
    std::deque<std::unique_ptr<CCmdPacket>> taken;
    bool stalled = false;
    for (bool more = true; more; more = more && streaming && NextItems(packets, taken, stalled))
    for (auto& packet : packets) {
        if (m_abort || !manager) {
            more = false;
            break;
        }
        const std::string cmd = packet->GetCmd();
        const Item kind = KindOf(cmd);
        if (kind == Item::Begin) {
            // Items before the burst go into its transaction (one sync to disk for both).
            standalone = false;
            burstOpen = true;
            begin();
            continue;
        }
        if (IsStoreItem(kind)) {
            if (!WellFormed(kind, *packet)) {
                TalkhubLog().error("structure item refused: %s", cmd.c_str());
                continue;
            }
            const bool outside = !burstOpen && !m_inTransaction;
            begin();
            standalone = standalone || (outside && m_inTransaction);
            ++m_workerWrites;
        }
        CCmdPacket& p = *packet;
        switch (kind) {
        case Item::EnterpriseIndex: manager->StoreEnterpriseIndex(p); break;
        case Item::DepartmentIndex: manager->StoreDepartmentIndex(p); break;
        case Item::Relationship:
            manager->StoreDepartRelationship(p);
            relations = true;
            break;
        case Item::Depart: manager->StoreDepartItem(p); break;
        case Item::RootDepart:
            // The tree is filled from the store after the end.
            manager->StoreDepartItem(p);
            manager->StoreRootDepart(p);
            break;
        case Item::GroupMember: manager->StoreGroupMemberItem(p); break;
        case Item::Group: manager->StoreGroupItem(p); break;
        case Item::DepartMember: manager->StoreDepartMemberItem(p); break;
        case Item::User: {
            tagUserInfo user;
            Db()->PopCmdPacketToUserInfo(p, user);
            Db()->UpdateUserItem(std::move(user));
            break;
        }
        case Item::EnterpriseNotice: {
            StoreEnterpriseNotice(p);
            notices = true;
            CCmdPacket copy = p;
            ui.push_back([this, copy] { m_views.OnEnterpriseNotice(copy); });
            break;
        }
        case Item::DepartmentNotice: {
            CCmdPacket copy = p;
            ui.push_back([this, copy] { m_session.OnDepartmentNotice(copy); });
            break;
        }
        case Item::End:
            burstOpen = false;
            standalone = false;  // stored with the burst's end
            begin();
            (void)relations;
            if (m_full && m_inTransaction) {
                // The status list that follows a full download goes into the same commit.
                manager->PrepareEndStructure(p);
                endPending = true;
            } else {
                if (manager->EndStructure(p)) ++m_commits;
                m_inTransaction = false;
            }
            ended = true;
            break;
        case Item::StatusBegin:
            // The status list is stored here, in one transaction of its own after the
            // structure's (or in the structure's when it comes inside it); the UI thread gets
            // the rest of each status. A full download's list is the whole presence: every
            // other user is offline first, as a new sign-in would reset them.
            if (!m_inTransaction) presenceTxn = (begin(), m_inTransaction.load());
            if (m_inTransaction && m_full) presenceReset = Db()->ResetAllUserStatus(QZ_STATUS_OFFLINE);
            raised.clear();
            listed.clear();
            presenceMe = Db()->SignedInUserId();
            ui.push_back([this] { m_session.OnUpdateUserStatusBegin(); });
            break;
        case Item::Status: {
            const uint32_t id = p.GetFromUID();
            const uint8_t status = p.GetAttribUC("status");
            const uint32_t online = p.GetAttribUL("online");
            // Once the reset made every other user offline, an offline entry changes no row
            // (unless this list named the user with another status before).
            const bool unchanged = presenceReset && status == QZ_STATUS_OFFLINE && id != presenceMe && !raised.count(id);
            if (status != QZ_STATUS_OFFLINE) raised.insert(id);
            const bool stored =
                m_inTransaction && (unchanged ? Db()->StructIntact() : Db()->UpdateUserStatus(id, status));
            if (stored && presenceReset && id != presenceMe) listed[id] = status;
            ui.push_back([this, id, status, online, stored] { m_session.OnUpdateUserStatus(id, status, online, stored); });
            break;
        }
        case Item::StatusEnd:
            if (endPending) {
                const bool committed = manager->CommitStructure();
                if (committed) ++m_commits;
                presenceFresh = committed && presenceReset;
                KeepListed(ui, presenceFresh, listed);
                m_inTransaction = false;
                endPending = false;
            } else if (presenceTxn) {
                presenceFresh = Db()->CommitStruct() && presenceReset;
                KeepListed(ui, presenceFresh, listed);
                m_inTransaction = false;
                presenceTxn = false;
            }
            ui.push_back([this] { m_session.OnUpdateUserStatusEnd(); });
            break;
        case Item::Begin:
        case Item::Other:
            break;
        }
    }
    packets.clear();
    taken.clear();
    // A structure end without a status list after it (or one cut off) is committed now; a
    // stalled burst is stored again from its start.
    if (endPending && !stalled && m_inTransaction) {
        if (manager->CommitStructure()) ++m_commits;
        m_inTransaction = false;
        endPending = false;
    }
    if (standalone && m_inTransaction && !m_abort) {
        if (Db()->CommitStruct()) ++m_commits;
        m_inTransaction = false;
    }
    // A download left open (aborted, stopped or a burst without its end) is rolled back:
    // an open one would hold the store's download connection for good.
    if (m_inTransaction) {
        Db()->RollbackStruct();
        m_inTransaction = false;
        // A status list left open loses its presence only; the structure before it stays.
        if (!presenceTxn) ended = false;
    }
    // A stalled burst is stored again from its start at its end; an aborted one posts nothing.
    if (stalled || (streaming && m_abort)) return;
    const bool completeSignIn = ended && m_full && !m_abort;
    presenceFresh = presenceFresh && completeSignIn;
    // The stored notices go to the host from the UI thread.
    if (notices && m_onNotices) ui.push_back(m_onNotices);
    TalkhubLog().debug("clear m_resetDpCmdpacketList at ResetDepart");
    TalkhubLog().debug("CloseLoadingWnd");
    Post([this, ui = std::move(ui), completeSignIn, presenceFresh] {
        // The presence batch in one store transaction of the UI thread.
        const bool batch = !ui.empty() && Db()->BeginStruct();
        for (auto& step : ui) step();
        if (batch) Db()->CommitStruct();
        m_downloadRunning = false;
        m_refreshRunning = false;
        m_full = false;
        CloseLoadingWnd();
        // A full download completes the sign-in as the downloaded file does.
        if (completeSignIn && !m_session.SignedIn()) m_session.BeginRefreshStructual(true, presenceFresh);
    });
}

// Once a status list that followed the reset is committed, the UI thread learns what the
// store holds now; any other outcome leaves it nothing to rely on.
void OrgDownload::KeepListed(std::vector<std::function<void()>>& ui, bool committed,
                             std::unordered_map<uint32_t, uint8_t>& listed) {
    if (committed)
        ui.push_back([this, statuses = std::move(listed)]() mutable {
            m_session.KeepStoredStatuses(std::move(statuses));
        });
    else
        ui.push_back([this] { m_session.ForgetStoredStatuses(); });
    listed.clear();
}

void OrgDownload::Abort() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_queue.clear();
        m_streamed = 0;
        m_abort = true;
    }
    m_more.notify_one();
    m_requested = false;
    m_begun = false;
    Post([this] {
        if (m_loadingShown) {
            m_loadingText = LangText("resetdepart.Request Time Out");
            m_loadingOk = true;
        }
        m_refreshRunning = false;
        m_downloadRunning = false;
        m_full = false;
    });
}

void OrgDownload::CheckBurstTimeout() {
    if (!(m_requested || m_begun)) return;
    if (m_clock.NowMs() - m_lastPacketMs < kBurstTimeoutMs) return;
    TalkhubLog().error("structure burst timed out");
    Abort();
}

void OrgDownload::AfterUpdateStructure() {
    // A refresh ends with its structure end: a status list may follow it or not ("nothing
    // changed" comes without one), and a refresh left running would hold the network watch.
    if (m_session.SystemType() != 3) m_refreshRunning = false;
    if (m_session.SystemType() == 3) {
        tagUserInfo user = m_module.LocalUser();
        const std::string password = user.password;
        user.password.clear();
        Db()->UpdateUserItem(user);
        m_views.SetupOwnFace(user);
        Db()->SetLocalUserInfo(user);
        int loginId = 0;
        Db()->SelectCurrLoginID(loginId);
        user.password = password;
        m_module.StoreLocalUserInfo(user);
    }
    m_session.ClearFetchedStatusSets();
    // A refresh that brought the roots again as they were leaves the tree as it is.
    m_session.ReloadDepartTree(true);
    m_views.ReloadGroups();
}

void OrgDownload::ShowLoadingWnd(bool show) {
    if (!show) return;
    m_loadingShown = true;
    m_loadingOk = false;
    m_loadingText = LangText("resetdepart.Downloading");
    m_session.SetTimer(TIMER_LOADING, 10);
}

void OrgDownload::CloseLoadingWnd() {
    m_session.KillTimer(TIMER_LOADING);
    m_views.CloseLoadingWnd();
    m_loadingShown = false;
}

void OrgDownload::Stop() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_abort = true;
    }
    m_more.notify_one();
    JoinWorker();
}

}  // namespace talkhub
