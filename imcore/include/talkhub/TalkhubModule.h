#pragma once
// The IM module as the host sees it: the twelve module operations, the queue of module
// messages with its pump thread, the answers to other modules' queries and the helpers
// through which talkhub asks the host ("QZ") and the address book ("contact").
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "qzbase/CritSec.h"
#include "qzmodule/QZHostIds.h"
#include "qzmodule/QZHostTypes.h"
#include "qzmodule/QZModule.h"
#include "srvlink/DBOrgRecords.h"
#include "talkhub/ModuleWindow.h"

class CAppLog;
class CCmdPacket;

namespace talkhub {

class CIMManager;
class UiThread;

// talkhub's logger, category "talkhub".
CAppLog& TalkhubLog();

// Makes the module window (on the UI thread, once); until one is set no window exists.
using ModuleWindowFactory = std::function<std::unique_ptr<IModuleWindow>(QWidget* parent)>;
void SetModuleWindowFactory(ModuleWindowFactory factory);

// Permission items of the host's query 1055.
enum Permission : int {
    PERM_SEND_FILE = 1056,
    PERM_SEND_ONLINE_FILE = 1057,
    PERM_SMS = 1058,
    PERM_SMS_RECEIVERS = 1059,
    PERM_CREATE_WORKGROUP = 1061,
    PERM_CREATE_TEMPGROUP = 1063,
    PERM_TEMPGROUP_LIMIT = 1064,
    PERM_REMOTE_HELP = 1066,
    PERM_ADD_CONTACTS = 1067,
    PERM_SEARCH_ACCOUNT = 1075,
    PERM_GROUP_FILE = 1078,
    PERM_FILE_SIZE = 1079,
    PERM_FILE_SIZE2 = 1080,
    PERM_WEB_HISTORY = 1084,
    PERM_RVS_ASK = 1086,
    PERM_VIDEO = 1088,
    PERM_PHONE_MEETING = 1089,
};

class TalkhubModule : public IQZModule {
public:
    explicit TalkhubModule(IQZApp* host);
    virtual ~TalkhubModule();
    TalkhubModule(const TalkhubModule&) = delete;
    TalkhubModule& operator=(const TalkhubModule&) = delete;

    // IQZModule
    int Init() override;
    const char* GetName(char* buffer) override;
    int ShowWnd(QWidget* parent) override;
    QWidget* GetWnd() override;
    int Start() override;
    bool PreTranslateMessage(QObject* watched, QEvent* event) override;
    int Query(int id, void* in, void* out) override;
    int Set(int id, void* in, void* value) override;
    int DealModuleMsg(tagModuleMsg* msg) override;
    int PostModuleMsg(tagModuleMsg* msg) override;
    int Stop() override;
    int Close() override;

    // The handler behind DealModuleMsg and the pump.
    int DealModuleMsg(const tagModuleMsg* msg, bool fromQueue);
    // Writes "talkhub" as the source and hands the record to the host; 0 for null.
    int SendModuleMsg(tagModuleMsg* msg);

    IQZApp* Host() const { return m_host; }
    IModuleWindow* Window() const { return m_window.get(); }
    UiThread* Ui() const { return m_ui.get(); }
    CIMManager* Manager() const { return m_manager.load(); }
    // Set by the manager while it lives.
    void AttachManager(CIMManager* manager) { m_manager = manager; }
    void DetachManager(CIMManager* manager);
    size_t QueuedCount();
    std::thread::id PumpThreadId() const { return m_pump.get_id(); }
    bool IsRunning() const { return m_running; }

    // Host helpers.
    int HostQuery(int id, void* in, void* out);
    int HostSet(int id, void* in, void* value);
    // The value of a permission item (0 when the host does not answer).
    int PermissionValue(int item);
    bool Permitted(int item) { return PermissionValue(item) == 1; }
    int GetMsgReceiverLimit() { return PermissionValue(PERM_SMS_RECEIVERS); }
    bool CanSearchByAccount() { return Permitted(PERM_SEARCH_ACCOUNT); }
    bool CanSendInstantMsg() { return Permitted(PERM_SMS); }
    bool CanCreateWorkGroup() { return Permitted(PERM_CREATE_WORKGROUP); }
    bool CanAddToContacts() { return Permitted(PERM_ADD_CONTACTS); }
    // The host's single-sign-on form of the address, in place; the host's result.
    int HostAutoSsoTran(std::u16string& url);
    bool IsSnsEnabled();
    std::u16string GetSnsBaseUrl();
    std::u16string GetRvsBaseUrl(int kind = 1);
    std::u16string GetMsgWebBaseUrl();
    // The signed-in user's folder, ending in '/' (empty when the host does not answer).
    std::u16string UserFolder();
    std::u16string UserConfigPath();  // the folder and "Config.ini"
    std::u16string SignInPassword();
    tagUserInfo LocalUser();
    void StoreLocalUserInfo(const tagUserInfo& user);
    void SetOnline(int value);
    bool IsOnline();
    int QueryContact(int id, void* in, void* out);

private:
    void PumpLoop();
    void ClearQueue();

    IQZApp* m_host;
    std::deque<tagModuleMsg*> m_queue;
    CCritSec m_queueLock;
    CCritSec m_processLock;
    std::atomic<bool> m_running{false};
    bool m_ownWebViews = false;  // Start installed the history window's server-page view
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    bool m_handling = false;             // under m_wakeLock
    std::atomic<bool> m_handlingFlag{false};
    std::thread m_pump;
    std::unique_ptr<UiThread> m_ui;
    std::unique_ptr<IModuleWindow> m_window;
    std::atomic<CIMManager*> m_manager{nullptr};
};

// The process's module: made by the first call, which keeps the host.
TalkhubModule* ModuleInstance(IQZApp* host);

}  // namespace talkhub
