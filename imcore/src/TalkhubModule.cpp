/*
 * Runs the IM module for its host: messages are queued, taken by a pump thread and turned into
 * calls on the module's window, while Query and Set work on the local store and the host helpers
 * fetch settings. PostModuleMsg copies a record into m_queue, and PumpLoop hands it to
 * DealModuleMsg, which moves the window work to the UI thread m_ui. ShowWnd makes both that thread
 * and the window, so messages handled earlier are dropped. m_wakeLock is taken before m_queueLock
 * where both are held; keep that order, or two threads can block each other.
 */
#include "talkhub/TalkhubModule.h"

#include <cstring>
#include <list>

#include "qzbase/AppLog.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzmodule/QZHostIds.h"
#include "qzmodule/QZHostTypes.h"
#include "srvlink/DBManager.h"
#include "talkhub/IMManager.h"
#include "talkhub/ImEngine.h"
#include "srvlink/TreeMulti.h"
#include "talkhub/UiThread.h"
#include "TalkhubWebParts.h"
#include "WebMsgHtml.h"

namespace talkhub {

// The log is made at the first call and not freed, so destructors that run at exit can still write
// to it.
CAppLog& TalkhubLog() {
    static CAppLog* log = [] {
        auto* l = new CAppLog;
        l->inilog("talkhub");
        return l;
    }();
    return *log;
}

namespace {

// Made on first use: the library's start-up sets the factory before or after the
// library's own globals are initialised.
std::mutex& FactoryLock() {
    static std::mutex lock;
    return lock;
}
ModuleWindowFactory& WindowFactory() {
    static ModuleWindowFactory factory;
    return factory;
}

// The ids 3 and 15 give "3,15"; an empty list gives an empty text.
std::u16string JoinIds(const std::list<uint32_t>& ids) {
    std::string text;
    for (uint32_t id : ids) {
        if (!text.empty()) text += ',';
        text += std::to_string(id);
    }
    return QZ_Base::Utf8ToUnicode(text);
}

// A null input counts as id 0; otherwise it must point to a 32-bit id.
uint32_t InId(void* in) { return in ? *static_cast<const uint32_t*>(in) : 0; }

}  // namespace

void SetModuleWindowFactory(ModuleWindowFactory factory) {
    std::lock_guard<std::mutex> g(FactoryLock());
    WindowFactory() = std::move(factory);
}

// The first call's host is the one the module is made with; later calls get the same module
// whatever they pass. The host therefore has to call before code that passes null.
TalkhubModule* ModuleInstance(IQZApp* host) {
    static TalkhubModule* module = new TalkhubModule(host);
    return module;
}

TalkhubModule::TalkhubModule(IQZApp* host) : m_host(host) {}

// The pump has to end before the UI thread is closed, since a handler still running may be waiting
// for a job there. The join after Stop covers a Stop made from inside a handler, which leaves the
// pump unjoined.
TalkhubModule::~TalkhubModule() {
    if (m_running) Stop();
    if (m_pump.joinable()) m_pump.join();
    ClearQueue();
    if (m_ui) m_ui->Close();
}

int TalkhubModule::Init() {
    m_running = false;
    return 0;
}

// The name goes into the buffer without its final zero, so the buffer needs room for sizeof(name)
// - 1 bytes and must be zeroed beforehand if it is read as a string. The returned pointer is a
// terminated static text.
const char* TalkhubModule::GetName(char* buffer) {
    static const char name[] = QZ_IM_MODULE_NAME;
    if (buffer) std::memcpy(buffer, name, sizeof(name) - 1);
    return name;
}

// Returns 0 on each path, so the result does not tell whether a window was made; GetWnd does. A
// later call shows the window again, or creates its handle when it has none.
int TalkhubModule::ShowWnd(QWidget* parent) {
    if (!m_ui) m_ui = std::make_unique<UiThread>();
    if (!m_window) {
        ModuleWindowFactory factory;
        {
            // The factory is copied out and run without the lock, so one that calls
            // SetModuleWindowFactory itself does not block on it.
            std::lock_guard<std::mutex> g(FactoryLock());
            factory = WindowFactory();
        }
        if (!factory) return 0;
        m_window = factory(parent);
        if (!m_window) return 0;
    }
    if (!m_window->HasHandle()) m_window->Create(parent);
    else m_window->ShowWindow();
    return 0;
}

QWidget* TalkhubModule::GetWnd() { return m_window ? m_window->Widget() : nullptr; }

int TalkhubModule::Start() {
    if (m_running) return 0;
    // The history window's server page, unless a view of its own was installed.
    if (!history::HistoryWebViewFactoryInstalled()) {
        // The web parts are loaded when a history view is asked for, not at Start. m_ownWebViews
        // lets Stop remove this factory and leave one that was installed elsewhere.
        history::SetHistoryWebViewFactory([](QWidget* parent) -> std::unique_ptr<history::IHistoryWebView> {
            const WebParts* parts = LoadWebParts();
            return parts ? parts->makeHistoryView(parent) : nullptr;
        });
        m_ownWebViews = true;
    }
    // Assigning over a std::thread that is still joinable would end the process.
    if (m_pump.joinable()) m_pump.join();  // a pump of an earlier Start that was stopped
    // Set before the thread starts, or PumpLoop would find the module stopped and return at once.
    m_running = true;
    m_pump = std::thread([this] { PumpLoop(); });
    return 0;
}

bool TalkhubModule::PreTranslateMessage(QObject*, QEvent*) { return false; }

// Each round waits for a message, handles one and wakes whoever waits for it to finish. Stopping
// wins over queued messages: once m_running is false the loop returns and leaves the rest of the
// queue for Stop to free.
void TalkhubModule::PumpLoop() {
    for (;;) {
        {
            std::unique_lock<std::mutex> l(m_wakeLock);
            m_wake.wait(l, [&] {
                if (!m_running) return true;
                CAutoLock q(&m_queueLock);
                return !m_queue.empty();
            });
            if (!m_running) return;
            // Set under the same lock as the m_running check, so a Stop that clears m_running
            // after it is sure to find the pump marked busy. m_handlingFlag repeats the fact for
            // code that reads it without the lock.
            m_handling = true;
            m_handlingFlag = true;
        }
        {
            CAutoLock processing(&m_processLock);
            // The record in hand leaves the queue first: a handler that stops the module
            // frees the rest, never the record it is working on.
            std::unique_ptr<tagModuleMsg> record;
            {
                CAutoLock q(&m_queueLock);
                // Checked again because a Stop made from a job on the UI thread can clear the
                // queue between the wait and this point.
                if (!m_queue.empty()) {
                    record.reset(m_queue.front());
                    m_queue.pop_front();
                }
            }
            if (record) DealModuleMsg(record.get(), true);
        }
        {
            std::lock_guard<std::mutex> l(m_wakeLock);
            m_handling = false;
            m_handlingFlag = false;
        }
        // Stop waits either on m_wake or in the UI thread's ServeUntil, so both are woken.
        m_wake.notify_all();
        if (m_ui) m_ui->Wake();
    }
}

// The record is copied, so the caller may free its own on return. Handlers follow an address in
// param2 later, on the pump, so what it points to must still exist then. A message posted while
// the module is stopped stays queued until the next Start.
int TalkhubModule::PostModuleMsg(tagModuleMsg* msg) {
    if (!msg) return 0;
    {
        // m_wakeLock is held while pushing: otherwise the pump could find the queue empty, miss
        // the notify below and sleep with a message waiting.
        std::lock_guard<std::mutex> l(m_wakeLock);
        CAutoLock q(&m_queueLock);
        m_queue.push_back(new tagModuleMsg(*msg));
    }
    m_wake.notify_all();
    return 1;
}

size_t TalkhubModule::QueuedCount() {
    CAutoLock q(&m_queueLock);
    return m_queue.size();
}

void TalkhubModule::ClearQueue() {
    CAutoLock q(&m_queueLock);
    // The queue owns its records, so dropping them means deleting them.
    for (auto* m : m_queue) delete m;
    m_queue.clear();
}

// Ends the pump and drops what is still queued. Called from outside, it returns once the handler
// in hand is done and the pump is joined. Called from inside a handler it only clears the queue,
// and the join is left to the next Start or the destructor.
int TalkhubModule::Stop() {
    if (m_ownWebViews) {
        history::SetHistoryWebViewFactory(nullptr);
        m_ownWebViews = false;
    }
    {
        // Changed under the lock for the same reason as in PostModuleMsg: the pump must not miss
        // the wake-up between its test and its sleep.
        std::lock_guard<std::mutex> l(m_wakeLock);
        m_running = false;
    }
    m_wake.notify_all();
    // A handler on the pump may wait for the UI thread: when this is the UI thread, serve it
    // while waiting, so that Stop returns as soon as the handler is done.
    // Called by a handler (on the pump, or on the UI thread for the pump): the message in
    // hand is the one that would be waited for; the pump ends after it.
    const bool insideHandler =
        std::this_thread::get_id() == m_pump.get_id() || (m_ui && m_ui->InJob() && m_handlingFlag);
    if (insideHandler) {
        ClearQueue();
        return 1;
    }
    if (m_ui && m_ui->OnUiThread()) {
        // A plain wait here would block both sides: the handler needs this thread to run its job,
        // and this thread would be waiting for the handler.
        m_ui->ServeUntil([this] { return !m_handlingFlag.load(); });
    } else {
        std::unique_lock<std::mutex> l(m_wakeLock);
        m_wake.wait(l, [&] { return !m_handling; });
    }
    {
        CAutoLock processing(&m_processLock);
        ClearQueue();
    }
    if (m_pump.joinable() && m_pump.get_id() != std::this_thread::get_id()) m_pump.join();
    return 1;
}

// A window without a handle has just its connection to release. The object stays in m_window
// either way, so a later ShowWnd can create or show it again.
int TalkhubModule::Close() {
    if (m_window) {
        if (m_window->HasHandle()) m_window->WindowMessage(WM_IM_CLOSE, 0, 0);
        else m_window->ReleaseConnection(true);
    }
    return 0;
}

// Clears m_manager only while it still holds this manager, in one atomic step, so a manager that
// has taken its place since is not removed by the old one's farewell.
void TalkhubModule::DetachManager(CIMManager* manager) {
    CIMManager* expected = manager;
    m_manager.compare_exchange_strong(expected, nullptr);
}

// Handles the message within the caller's own call, ahead of whatever is still queued.
int TalkhubModule::DealModuleMsg(tagModuleMsg* msg) { return DealModuleMsg(msg, false); }

// Returns 0 for a missing message, a missing window or an unknown id. QZ_IM_MENU_FLAG and
// QZ_IM_WNDSHOWN also return 0 although they are passed on, so 0 does not prove that nothing was
// done.
int TalkhubModule::DealModuleMsg(const tagModuleMsg* msg, bool fromQueue) {
    if (!msg) return 0;
    TalkhubLog().info("DealModuleMsg msgid=%d", msg->msgId);
    IModuleWindow* window = m_window.get();
    if (!window) return 0;
    // The window lives on the UI thread: a message from the pump reaches it there.
    auto send = [&](uint32_t id, uintptr_t w, intptr_t l) -> intptr_t {
        // r is read right after Call, so the job has to have run by then. With no UI thread the
        // window is called directly.
        intptr_t r = 0;
        if (m_ui) m_ui->Call([=] { return window->WindowMessage(id, w, l); }, &r);
        else r = window->WindowMessage(id, w, l);
        return r;
    };
    // The window's pane is made before the first message that may speak to it (not for a
    // cancelled sign-in, which needs none).
    auto onUi = [&](std::function<void()> job, bool panes = true) {
        auto run = [window, panes, job = std::move(job)] {
            if (panes) window->MakePanes();
            job();
        };
        if (!m_ui) return run();
        m_ui->Call([run = std::move(run)] {
            run();
            return intptr_t(0);
        });
    };
    const intptr_t p1 = msg->param1;
    const intptr_t p2 = msg->param2;
    switch (msg->msgId) {
    case QZ_IM_BOTTOM_1:  // short messages
        if (p2) send(WM_IM_MOBILEMSG, 7, p2);
        else send(WM_IM_MOBILEMSG, 3, -1);
        return 1;
    case QZ_IM_BOTTOM_2:  // message history
        send(WM_IM_HISTORY, 14, 0);
        return 1;
    case QZ_IM_REGISTER_XNS: {
        CIMManager* manager = Manager();
        return manager && manager->RegisterXnsModule(reinterpret_cast<const tagXnsRegistration*>(p2)) ? 1 : 0;
    }
    case QZ_IM_SEND_PACKET: {
        if (!p2) return 0;
        if (CIMManager* manager = Manager()) manager->SendPacket(*reinterpret_cast<const CCmdPacket*>(p2));
        return 1;
    }
    case QZ_IM_BOTTOM_COUNT0:
        send(WM_IM_SHOWUNREAD, 0, 0);
        return 1;
    case QZ_IM_BOTTOM_COUNT1:
        send(WM_IM_SHOWOFFLINE, 0, 0);
        return 1;
    case QZ_IM_FETCHMSG:
        // From the queue the message is posted and no result is taken, so the pump's handler does
        // not depend on how long the window takes to show messages. A direct call goes through
        // send like the others.
        if (fromQueue && m_ui) m_ui->Post([window] { window->WindowMessage(WM_IM_SHOWMSG, 0, 0); });
        else send(WM_IM_SHOWMSG, 0, 0);
        return 1;
    case QZ_IM_LOGIN: {
        // The wanted status is read from the user's Config.ini, 0 when it is not there, and given
        // to the window before WM_IM_LOGIN, so that the sign-in finds it set.
        CIniFile ini(UserConfigPath());
        const int status = ini.GetIntKeyValue(u"LoginStatus", u"Login", 0);
        onUi([=] { window->SetRequestedLoginStatus(status); });
        send(WM_IM_LOGIN, 0, 0);
        return 1;
    }
    case QZ_IM_LOGIN_OFFLINE:
        TalkhubLog().info("CYXMeetingDlg Offline Connect begin");
        onUi([=] { window->OfflineConnect(); });
        return 1;
    case QZ_IM_LOGIN_CANCEL:
        TalkhubLog().info("CYXMeetingDlg Disconnect");
        onUi([=] { window->Disconnect(); }, false);
        return 1;
    case QZ_IM_SETTINGS_USER: {
        if (!p2) return 1;
        // p2 points to at least three flag bytes. The first or third asks for sending the user's
        // information, the second for a changed face: 1, 0, 0 gives sendInfo true and changeFace
        // false.
        const auto* b = reinterpret_cast<const uint8_t*>(p2);
        const bool sendInfo = b[0] != 0 || b[2] != 0;
        const bool changeFace = b[1] != 0;
        onUi([=] { window->UpdateUserInfoFromDB(sendInfo, changeFace); });
        return 1;
    }
    case QZ_IM_SETTINGS_OTHER:
        onUi([=] { window->LoadUserSetting(); });
        return 1;
    case QZ_IM_STATUS_REQUEST: {
        if (!p2) return 1;
        // The status is the second of two 32-bit values, so p2 must point to eight readable bytes.
        const int status = reinterpret_cast<const int32_t*>(p2)[1];
        onUi([=] { window->SetUserStatus(status); });
        return 1;
    }
    case QZ_IM_MENU:
        send(WM_IM_CHANGEPASSWORD, 0, 0);
        return 1;
    case QZ_IM_SNAPSEL_DONE:
        send(WM_IM_SNAPSEL_DONE, 0, 0);
        return 1;
    case QZ_IM_BOTTOM_CMD:
        send(WM_IM_COMPANYCONTACTS, 0, 0);
        return 1;
    case QZ_IM_MENU_FLAG:
        send(WM_IM_ASSISTANT, 0, p1);
        return 0;
    case QZ_IM_WNDSHOWN:
        send(WM_IM_WNDSHOWN, 0, 0);
        return 0;
    case QZ_IM_CONTACT_CARDS: {
        // The ids are copied into a string before the job is handed over; a null p2 gives an empty
        // list.
        const std::u16string ids = p2 ? std::u16string(reinterpret_cast<const char16_t*>(p2)) : std::u16string();
        const bool byType = p1 != 0;
        onUi([=] { window->OnContactModuleMsg(byType, ids); });
        return 1;
    }
    case QZ_IM_CARD_WINDOW:
        // The first parameter tells that the address book's groups changed.
        onUi([=] { window->PostCardWindow(p1); });
        return 1;
    case QZ_IM_RECEIVED_CARD: {
        // Just the address is passed on, so the record must stay valid until the window's job has
        // used it.
        const void* record = reinterpret_cast<const void*>(p2);
        onUi([=] { window->ShowReceivedCard(record); });
        return 1;
    }
    case QZ_BROADCAST_SKINCHANGED:
        send(WM_IM_SKINCHANGED, 0, 0);
        return 1;
    case QZ_BROADCAST_SSORENEW:
        send(WM_IM_SSORENEW, 0, p2);
        return 1;
    default:
        return 0;
    }
}

// Writes the module's name into the caller's record before sending it through the host. source is
// zeroed first because the name is copied without its final zero. Returns 0 without a host.
int TalkhubModule::SendModuleMsg(tagModuleMsg* msg) {
    if (!msg || !m_host) return 0;
    std::memset(msg->source, 0, sizeof(msg->source));
    std::memcpy(msg->source, QZ_IM_MODULE_NAME, sizeof(QZ_IM_MODULE_NAME) - 1);
    return m_host->SendModuleMsg(msg);
}

namespace {

// The presence on the user's first node of the organisation tree; the departments above the
// user's default department get their level inserted and expanded, as a person's clicks would.
bool TreeUserStatus(IImEngine& engine, CDBManager& db, uint32_t userid, uint8_t& status) {
    const tagOrgTree tree = engine.OrganisationTree();
    if (!tree.ctrl || !tree.filler) return false;
    unsigned long depart = 0;
    db.GetUserDefaultDepart(userid, &depart);
    std::list<uint32_t> path;
    db.GetAllDepartParentIDList(static_cast<uint32_t>(depart), path);
    // The default department goes in as well, because the user's own node appears only once that
    // level is filled.
    path.push_back(static_cast<uint32_t>(depart));
    // Parents may come in any order: each round fills those whose node is there already.
    for (size_t round = 0; round < path.size(); ++round)
        for (uint32_t id : path) {
            // Say 7 lies under 3, 3 lies under 1, and path is {3, 1, 7}. Round one finds only 1
            // and fills it, which adds 3; round two fills 3, which adds 7, and then 7 itself. As
            // many rounds as there are ids is enough even with children listed first, and a level
            // already filled and open is left alone.
            std::list<HTREEITEM> nodes;
            tree.filler->FindDepartItem(tree.ctrl, nullptr, id, nodes);
            for (HTREEITEM node : nodes) {
                if (!tree.ctrl->ItemHasChildren(node)) tree.filler->InsertDepartTree(tree.ctrl, node, true);
                if (!tree.ctrl->IsExpanded(node)) tree.ctrl->Expand(node, TVE_EXPAND);
            }
        }
    std::list<HTREEITEM> nodes;
    tree.filler->FindUserItem(tree.ctrl, nullptr, userid, nodes);
    for (HTREEITEM node : nodes)
        if (tagDEPART_MEMBER_ITEM* m = tree.filler->GetDepartMemberItemData(tree.ctrl, node)) {
            status = m->userinfo.status;
            return true;
        }
    return false;
}

}  // namespace

// The id decides what in and out point to, and the casts are unchecked, so the caller must pass
// exactly the type of that case. For the store's queries 1 means that the id was known, not that a
// record was found, as the store's own results are not looked at. 0 is returned for a null out, an
// unknown id, or a manager, window or client that is not there.
int TalkhubModule::Query(int id, void* in, void* out) {
    if (!out) return 0;
    CDBManager* db = CDBManager::GetInstance();
    switch (id) {
    case QZ_IMQ_DEPART_CHILDREN:
        db->GetDepartItemList(InId(in), *static_cast<std::list<tagDEPART_ITEM>*>(out));
        return 1;
    case QZ_IMQ_DEPART_MEMBERS:
        db->GetDepartMemberItemList(InId(in), *static_cast<std::list<tagDEPART_MEMBER_ITEM>*>(out));
        return 1;
    case QZ_IMQ_GROUP_MEMBERS:
        db->GetGroupMemberItemList(InId(in), *static_cast<std::list<tagGROUP_MEMBER_ITEM>*>(out));
        return 1;
    case QZ_IMQ_USERINFO:
        db->GetUserInfo(InId(in), *static_cast<tagUserInfo*>(out), true);
        return 1;
    case QZ_IMQ_USERSTATUS:
        db->GetUserStatus(InId(in), *static_cast<uint8_t*>(out));
        return 1;
    case QZ_IMQ_DEFAULT_DEPART: {
        // The store writes an unsigned long, which is wider than 32 bits on some platforms, so it
        // goes into a local and is narrowed before it reaches the caller's uint32_t.
        unsigned long depart = 0;
        db->GetUserDefaultDepart(InId(in), &depart);
        *static_cast<uint32_t*>(out) = static_cast<uint32_t>(depart);
        return 1;
    }
    case QZ_IMQ_DEPART_LONGNAME: {
        std::string name;
        db->GetUserDefaultDepartLongName(InId(in), name);
        *static_cast<std::u16string*>(out) = QZ_Base::Utf8ToUnicode(name);
        return 1;
    }
    case QZ_IMQ_FIRST_MCU: {
        CIMManager* manager = Manager();
        if (!manager) return 0;
        manager->GetFirstMcu(static_cast<tagMcuServerAddr*>(out));
        return 1;
    }
    case QZ_IMQ_STAMP_CONTACT:
    case QZ_IMQ_STAMP_NOTE: {
        // Contacts are kind 1 and notes kind 2, given for both arguments; Set writes under the
        // same pairs.
        const uint32_t kind = id == QZ_IMQ_STAMP_CONTACT ? 1 : 2;
        unsigned long stamp = 0;
        db->GetTimeStamp(kind, kind, &stamp);
        *static_cast<uint32_t*>(out) = static_cast<uint32_t>(stamp);
        return 1;
    }
    case QZ_IMQ_FILECACHE:
        if (!m_window) return 0;
        *static_cast<std::u16string*>(out) = m_window->FileCacheDir();
        return 1;
    case QZ_IMQ_USER_DEPARTS: {
        unsigned long depart = 0;
        db->GetUserDefaultDepart(InId(in), &depart);
        // Parents 1 and 3 with default department 7 give "1,3,7": the user's own department is
        // always last.
        std::list<uint32_t> parents;
        db->GetAllDepartParentIDList(static_cast<uint32_t>(depart), parents);
        std::u16string text = JoinIds(parents);
        text += u"," + QZ_Base::Utf8ToUnicode(std::to_string(depart));
        *static_cast<std::u16string*>(out) = text;
        return 1;
    }
    case QZ_IMQ_USER_GROUPS: {
        std::list<tagGROUP_ITEM> groups;
        // The input is not read here: the list is asked for with 0, and the ids are joined in the
        // store's order.
        db->GetGroupItemList(0, groups);
        std::list<uint32_t> ids;
        for (auto& g : groups) ids.push_back(g.groupid);
        *static_cast<std::u16string*>(out) = JoinIds(ids);
        return 1;
    }
    case QZ_IMQ_GROUP_NAME: {
        tagGROUP_ITEM item;
        db->GetGroupInfo(InId(in), item);
        *static_cast<std::u16string*>(out) = QZ_Base::Utf8ToUnicode(item.groupname);
        return 1;
    }
    case QZ_IMQ_DEPART_NAME: {
        tagDEPART_ITEM item;
        db->GetDepartItem(InId(in), item);
        *static_cast<std::u16string*>(out) = QZ_Base::Utf8ToUnicode(item.departmentname);
        return 1;
    }
    case QZ_IMQ_CLIENT: {
        IIMClient* client = m_window ? m_window->Client() : nullptr;
        if (!client) return 0;
        *static_cast<IDlgMultiUserNotify**>(out) = client->PickerNotify();
        return 1;
    }
    case QZ_IMQ_CHAT_MANAGER: {
        CIMManager* manager = Manager();
        if (!manager || !manager->ChatManager()) return 0;
        *static_cast<CHATMSGManager**>(out) = manager->ChatManager();
        return 1;
    }
    case QZ_IMQ_TREE_USERSTATUS: {
        CIMManager* manager = Manager();
        // This can change the tree, since TreeUserStatus inserts and expands departments on its
        // way. 0 means no status was written, for want of a manager, an engine, a tree or the
        // user's node.
        return manager && manager->Engine() && TreeUserStatus(*manager->Engine(), *db, InId(in), *static_cast<uint8_t*>(out)) ? 1 : 0;
    }
    default:
        return 0;
    }
}

// The value is read as 32 bits before the id is looked at. An id without a case here changes
// nothing and still returns 1.
int TalkhubModule::Set(int id, void*, void* value) {
    if (!value) return 0;
    CDBManager* db = CDBManager::GetInstance();
    const uint32_t v = *static_cast<const uint32_t*>(value);
    if (id == QZ_IMQ_STAMP_CONTACT) {
        db->UpdateTimeStamp(1, 1, v);
        // Commits after the contact stamp is updated, so the new stamp is in place by then; the
        // note stamp has no such step.
        db->CommitStruct();
    } else if (id == QZ_IMQ_STAMP_NOTE) {
        db->UpdateTimeStamp(2, 2, v);
    }
    return 1;
}

// Host helpers.

int TalkhubModule::HostQuery(int id, void* in, void* out) {
    // Without a host the answer is 0 and out is not touched, which is why the helpers below give
    // their results a default first.
    return m_host ? m_host->Query(QZ_HOST_NAME, id, in, out) : 0;
}

int TalkhubModule::HostSet(int id, void* in, void* value) {
    return m_host ? m_host->Set(QZ_HOST_NAME, id, in, value) : 0;
}

int TalkhubModule::PermissionValue(int item) {
    // The host gets the address of a two-value block with the item first. Without an answer the
    // permission stays 0.
    int32_t block[2] = {item, 0};
    int32_t value = 0;
    HostQuery(QZ_PARAM_PERMISSION, &block[0], &value);
    return value;
}

// The host changes the address in place; without a host it stays as it was and 0 is returned.
int TalkhubModule::HostAutoSsoTran(std::u16string& url) {
    return HostQuery(QZ_PARAM_SSOURL, nullptr, &url);
}

// Kind 0 asks for an int switch, while GetSnsBaseUrl asks under the same id with kind 1 and gets a
// text, so kind and output type must be changed together. Only the value 1 counts as enabled.
bool TalkhubModule::IsSnsEnabled() {
    int kind = 0, value = 0;
    HostQuery(QZ_PARAM_MICROBLOG, &kind, &value);
    return value == 1;
}

std::u16string TalkhubModule::GetSnsBaseUrl() {
    int kind = 1;
    std::u16string url;
    HostQuery(QZ_PARAM_MICROBLOG, &kind, &url);
    return url;
}

std::u16string TalkhubModule::GetRvsBaseUrl(int kind) {
    std::u16string url;
    HostQuery(QZ_PARAM_RVS, &kind, &url);
    return url;
}

std::u16string TalkhubModule::GetMsgWebBaseUrl() {
    std::u16string url;
    HostQuery(QZ_PARAM_WEBBASE, nullptr, &url);
    // Joined with no separator, so the host's base has to end in a slash; with no answer the
    // result is just "msg".
    return url + u"msg";
}

std::u16string TalkhubModule::UserFolder() {
    std::u16string folder;
    HostQuery(QZ_PARAM_USERFOLDER, nullptr, &folder);
    // "/home/ann" becomes "/home/ann/". An empty folder stays empty, because a slash alone would
    // name the root of the file system.
    if (!folder.empty() && folder.back() != u'/') folder += u'/';
    return folder;
}

std::u16string TalkhubModule::UserConfigPath() {
    const std::u16string folder = UserFolder();
    // An unknown folder gives an empty path rather than a bare "Config.ini", which would be looked
    // for in the working directory.
    return folder.empty() ? std::u16string() : QZ_Base::ResolvePath(folder, u"Config.ini");
}

std::u16string TalkhubModule::SignInPassword() {
    std::u16string password;
    HostQuery(QZ_PARAM_PASSWORD, nullptr, &password);
    return password;
}

tagUserInfo TalkhubModule::LocalUser() {
    tagUserInfo user;
    HostQuery(QZ_PARAM_USERINFO, nullptr, &user);
    return user;
}

// Updates the store first and then the host, so both hold the same user. The copy is there because
// HostSet takes a pointer to non-const data.
void TalkhubModule::StoreLocalUserInfo(const tagUserInfo& user) {
    CDBManager::GetInstance()->SetLocalUserInfo(user);
    tagUserInfo copy = user;
    HostSet(QZ_PARAM_USERINFO, nullptr, &copy);
}

void TalkhubModule::SetOnline(int value) { HostSet(QZ_PARAM_ONLINE, nullptr, &value); }

// Asks the host each time instead of keeping a state here; with no host the user counts as
// offline.
bool TalkhubModule::IsOnline() {
    int value = 0;
    HostQuery(QZ_PARAM_ONLINE, nullptr, &value);
    return value != 0;
}

int TalkhubModule::QueryContact(int id, void* in, void* out) {
    // Goes through the host to the "contact" module, not to the host's own parameters as HostQuery
    // does; 0 without a host.
    return m_host ? m_host->Query("contact", id, in, out) : 0;
}

}  // namespace talkhub
