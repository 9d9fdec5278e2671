/*
 * Runs the disk module inside its host, from loading to unloading, and passes host messages on to
 * the router, the controller and synchronisation. Init opens the database, builds the parts that
 * depend on it and starts one worker thread. PostModuleMsg copies a message into a queue that the
 * worker drains, while DealModuleMsg handles one on the caller's thread; both end in
 * DispatchMessage, which acts only while m_running is set. Stop ends the worker and the window,
 * and Close drops what is still queued and closes the database.
 */
#include "qzcloud/QZCloudMoudle.h"

#include <cstring>

#include "CloudLog.h"
#include "qzcloud/DiskCtrl.h"
#include "qzcloud/FileSyncApp.h"
#include "qzcloud/QZCloudDB.h"
#include "qzcloud/QZCloudSeverMsgRouter.h"
#include "qzmodule/QZHostIds.h"
#include "qzmodule/QZHostTypes.h"
#include "qzplatform/Dispatcher.h"

namespace {

CAppLog& Log() { return CloudLog(); }

std::atomic<QZCloudMoudle*> g_module{nullptr};

}  // namespace

QZCloudMoudle* QZCloudMoudle::GetInstance(IQZApp* host) {
    // The static is initialised once, so the host of the first call is the one kept; later calls
    // ignore their argument. Instance only reads g_module and gives null until this has run.
    static QZCloudMoudle* module = [host] {
        auto* m = new QZCloudMoudle(host);
        g_module = m;
        return m;
    }();
    return module;
}

QZCloudMoudle* QZCloudMoudle::Instance() { return g_module.load(); }

namespace {
DiskWindowFactory& WindowFactory() {
    static DiskWindowFactory factory;
    return factory;
}
}  // namespace

void QZCloudMoudle::SetWindowFactory(DiskWindowFactory factory) { WindowFactory() = std::move(factory); }

QZCloudMoudle::~QZCloudMoudle() {
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        m_running = false;
    }
    m_wake.notify_all();
    // Destroying a std::thread that is still joinable terminates the process, so the worker is
    // joined here in case Stop did not do it.
    if (m_worker.joinable()) m_worker.join();
}

int QZCloudMoudle::Init() {
    // A repeated Init does nothing until Close clears the flag. The controller outlives Close and
    // is reused by the next Init, while the dispatcher is made anew.
    if (m_loaded) return 0;
    m_loaded = true;
    Log().debug("qzcloud load");
    CQZCloudDB* db = CQZCloudDB::GetInstance();
    if (db && !db->IsOpen()) db->OpenDatabase(GetUserDataPath());
    QZCloudSeverMsgRouter* router = QZCloudSeverMsgRouter::GetInstance();
    if (!m_diskCtrl) {
        m_diskCtrl = std::make_unique<CDiskCtrl>(router, db);
        m_diskCtrl->Init(GetMyUserID(), router ? &router->ServerRecord() : nullptr);
    }
    // Synchronisation creates its downloads on this (the UI) thread.
    if (!m_syncUi) m_syncUi = qzplat::CreateDispatcher("qzcloud.sync");
    CFileSyncApp* sync = CFileSyncApp::GetInstance();
    sync->InitApp(db, router, m_diskCtrl.get(), m_syncUi);
    m_diskCtrl->SetSyncService(sync);
    tagXnsRegistration reg{u"qzcloud", u"XNS_DISK"};
    tagModuleMsg msg{};
    msg.msgId = QZ_IM_REGISTER_XNS;
    msg.sync = 1;
    std::snprintf(msg.source, sizeof msg.source, "%s", kName);
    std::snprintf(msg.target, sizeof msg.target, "%s", "talkhub");
    msg.param2 = reinterpret_cast<intptr_t>(&reg);
    if (m_host) m_host->SendModuleMsg(&msg);
    if (!m_running) {
        // Stop does not join when it runs on the worker itself, so a finished thread may still be
        // joinable here, and assigning over it would terminate the process.
        if (m_worker.joinable()) m_worker.join();
        // Set before the thread starts: Worker tests the flag first and would leave at once.
        m_running = true;
        m_worker = std::thread([this] { Worker(); });
    }
    ShowWnd(nullptr);
    // Loaded after sign-in: the disk is asked for at once.
    int online = 0;
    if (m_host) m_host->Query(QZ_HOST_NAME, QZ_PARAM_ONLINE, nullptr, &online);
    if (online) m_diskCtrl->OnSignIn(GetMyUserID());
    return 0;
}

const char* QZCloudMoudle::GetName(char* buffer) {
    if (buffer) std::memcpy(buffer, kName, 7);
    return kName;
}

int QZCloudMoudle::ShowWnd(QWidget*) {
    // The window is made once, and only when the controller exists and a factory was set; without
    // a factory the module runs with no window and still returns 0.
    if (!m_window && m_diskCtrl && WindowFactory()) m_window = WindowFactory()(*m_diskCtrl);
    if (m_window) m_window->CreateDiskWindow();
    return 0;
}

int QZCloudMoudle::Start() {
    int online = 0;
    if (m_host) m_host->Query(QZ_HOST_NAME, QZ_PARAM_ONLINE, nullptr, &online);
    if (m_window) m_window->ShowDiskWindow(online != 0);
    Log().debug("qzcloud Start");
    return 0;
}

int QZCloudMoudle::DealModuleMsg(tagModuleMsg* msg) { return msg ? DispatchMessage(msg) : 0; }

int QZCloudMoudle::PostModuleMsg(tagModuleMsg* msg) {
    if (!msg) return 0;
    auto q = std::make_unique<Queued>();
    q->msg = *msg;
    if (msg->msgId == QZ_IM_RELAY_PACKET) {
        // A relay message only points to its packet, which the caller may free after this call, so
        // a copy travels with the queue entry and param2 is turned to it. A null param2 stays
        // null, and OnCmdPacket ignores it.
        if (msg->param2) q->packet = std::make_unique<CCmdPacket>(*reinterpret_cast<const CCmdPacket*>(msg->param2));
        q->msg.param2 = reinterpret_cast<intptr_t>(q->packet.get());
    }
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        m_queue.push_back(std::move(q));
    }
    m_wake.notify_one();
    return 1;
}

size_t QZCloudMoudle::QueuedCount() {
    std::lock_guard<std::mutex> g(m_queueLock);
    return m_queue.size();
}

int QZCloudMoudle::DispatchMessage(const tagModuleMsg* msg) {
    if (!m_running || !msg) return 0;
    switch (msg->msgId) {
    case QZ_IM_RELAY_PACKET:
        if (auto* router = QZCloudSeverMsgRouter::GetInstance())
            router->OnCmdPacket(reinterpret_cast<const CCmdPacket*>(msg->param2));
        return 1;
    case 1:
        // Offline: synchronisation stops until the user is back.
        CFileSyncApp::GetInstance()->OnLogout();
        if (m_window) m_window->SetOffline(true);
        return 1;
    case 2:
        // Back online: the controller (on the UI thread) asks for the disk again, and
        // synchronisation resumes as the offline page's refresh would resume it.
        if (m_diskCtrl) m_diskCtrl->OnSignIn(GetMyUserID());
        CFileSyncApp::GetInstance()->OnOnline();
        if (m_window) m_window->SetOffline(false);
        return 1;
    default:
        return 0;
    }
}

// Takes each record off the queue before handling it, so close can free what is still
// queued while a message is in hand; stop waits for that message.
void QZCloudMoudle::Worker() {
    while (m_running) {
        std::unique_ptr<Queued> item;
        {
            std::unique_lock<std::mutex> g(m_queueLock);
            m_wake.wait(g, [this] { return !m_running || !m_queue.empty(); });
            // Stopping wins over waiting work: the loop leaves even with messages in the queue,
            // and Close clears them.
            if (!m_running) break;
            item = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Taken after the queue's lock is released, so posting never waits for the message in
        // hand.
        CAutoLock g(&m_moduleLock);
        DispatchMessage(&item->msg);
    }
}

int QZCloudMoudle::Stop() {
    {
        // Under the queue's lock: a worker between its check and its wait would miss the wake.
        std::lock_guard<std::mutex> g(m_queueLock);
        m_running = false;
    }
    m_wake.notify_all();
    // A thread cannot join itself; on the worker the join is left to the next Init or the
    // destructor.
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) m_worker.join();
    {
        CAutoLock g(&m_moduleLock);
        if (m_diskCtrl) m_diskCtrl->StopThreads();
        if (m_window) m_window->CloseDiskWindow();
        m_window.reset();
    }
    CFileSyncApp::GetInstance()->Shutdown(std::chrono::seconds(2));
    if (m_diskCtrl) m_diskCtrl->SetSyncService(nullptr);
    Log().debug("qzcloud Stop");
    return 1;
}

int QZCloudMoudle::Close() {
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        m_queue.clear();
    }
    // Repeated here so that a Close without a Stop also ends synchronisation before the dispatcher
    // and database it was given go away.
    CFileSyncApp::GetInstance()->Shutdown(std::chrono::seconds(2));
    if (m_syncUi) m_syncUi->Destroy();
    m_syncUi = nullptr;
    if (auto* db = CQZCloudDB::GetInstance()) db->CloseDatabase();
    Log().debug("qzcloud Unload");
    Log().debug("CFileSyncApp UnloadApp");
    m_loaded = false;
    return 0;
}

uint32_t QZCloudMoudle::GetMyUserID() {
    if (m_userId == 0 && m_host) {
        tagUserInfo user;
        if (m_host->Query(QZ_HOST_NAME, QZ_PARAM_USERINFO, nullptr, &user)) m_userId = user.userid;
    }
    return m_userId;
}

std::u16string QZCloudMoudle::GetUserDataPath() {
    std::u16string path;
    if (m_host) m_host->Query(QZ_HOST_NAME, QZ_PARAM_USERFOLDER, nullptr, &path);
    return path;
}

bool QZCloudMoudle::GetUserGroupIDs(uint32_t userId, std::u16string& ids) {
    if (m_host) m_host->Query("talkhub", QZ_IMQ_USER_GROUPS, &userId, &ids);
    // Success is judged by the string and not by the query's result, so callers must pass an empty
    // one: old text would count as an answer.
    return !ids.empty();
}

bool QZCloudMoudle::GetDepartName(uint32_t departId, std::u16string& name) {
    if (m_host) m_host->Query("talkhub", QZ_IMQ_DEPART_NAME, &departId, &name);
    return !name.empty();
}

bool QZCloudMoudle::GetGroupName(uint32_t groupId, std::u16string& name) {
    if (m_host) m_host->Query("talkhub", QZ_IMQ_GROUP_NAME, &groupId, &name);
    return !name.empty();
}
