#pragma once
// Test peers of the IM module:
//  - FakeHost: the host ("QZ") answering queries from its table and recording every query,
//    set and module message with copies of what their pointers point to;
//  - FakeChatManager: records the events it is given, answers 14 to 16 from its open ids;
//  - SpyWindow and SpyClient: the module window and its IM client object, recording each
//    call as a line "Name arg arg";
//  - MemoryLink: a server link in memory that records what is sent.
// Every recorder is safe to use from several threads.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chatmsg/CHATMSGManager.h"
#include "qzmodule/QZContactTypes.h"
#include "qzmodule/QZHostTypes.h"
#include "qzmodule/QZModule.h"
#include "skin/TaskbarNotifier.h"
#include "srvlink/SRVLINKManager.h"
#include "talkhub/IMManager.h"
#include "talkhub/ModuleWindow.h"

namespace imkit {

// A line recorder.
class Journal {
public:
    void Add(std::string line);
    std::vector<std::string> Lines() const;
    size_t Count(const std::string& line) const;
    bool Has(const std::string& line) const { return Count(line) > 0; }
    // Lines that begin with the prefix.
    std::vector<std::string> Starting(const std::string& prefix) const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

class FakeHost : public IQZApp {
public:
    struct Call {
        std::string target;
        int id = 0;
        int inInt = 0;  // the first integer "in" points to, when it is an integer query
        bool answered = false;
    };
    struct SentMsg {
        tagModuleMsg msg{};
        bool hasPacket = false;
        CCmdPacket packet;  // for 3029: the relayed packet; for 3028: the sent one
        // The address book's payloads: 3227 and 4130 the card, 3027 the module and namespace,
        // 3225 the ids.
        bool hasContact = false;
        tagContactInfo contact;
        std::u16string text1, text2;
        // 2128 from the notes: a copy of the notice record.
        bool hasNotice = false;
        tagNotifier notice;
    };

    // Table.
    void SetInt(int id, int value);
    void SetText(int id, const std::u16string& text);
    void SetPermission(int item, int value);
    void SetUser(const tagUserInfo& user);
    // The IM module's user records (query 2028 to "talkhub", by id) and its picker
    // notification object (query 2040); unanswered until set.
    void SetImUser(const tagUserInfo& user);
    void SetPickerNotify(void* notify);
    // Answers query 1029.
    void SetServer(const tagServerInfo& server);
    // Queries 1035 and 1087 with their kind.
    void SetKindText(int id, int kind, const std::u16string& text);
    // Whether module messages are recorded for Sent() (they are by default); a host carrying
    // heavy traffic, as a benchmark's, turns it off.
    void KeepSent(bool keep);
    // Called for every module message (after recording); its result is returned.
    void OnModuleMsg(std::function<int(tagModuleMsg*)> handler);
    // Called for every query before it is answered, outside the host's lock.
    void OnQuery(std::function<void(int id)> hook);

    // The address book's answers to queries 3027 (contacts of a type), 3028 (one contact) and
    // 3030 (the contact of a mobile number).
    void SetContacts(std::map<uint32_t, tagContactInfo> byId, std::map<uint32_t, std::vector<tagContactInfo>> byType);
    // The address book's answer to query 3031 (the id of the personal contact of a name).
    void SetContactNames(std::map<std::u16string, uint32_t> byName);
    // The address book's groups: query 3025 (copies, in this order) and 3026 (the group's
    // "typenamechs" as its display name).
    void SetContactGroups(std::vector<tagContactTypeInfo> groups);
    // The last single-sign-on record set (1038).
    std::optional<tagSsoInfo> LastSso() const;

    std::vector<Call> Queries() const;
    std::vector<Call> Sets() const;
    std::vector<SentMsg> Sent() const;
    tagUserInfo User() const;

    int Query(const char* target, int id, void* in, void* out) override;
    int Set(const char* target, int id, void* in, void* value) override;
    int SendModuleMsg(tagModuleMsg* msg) override;
    int PostModuleMsg(tagModuleMsg* msg) override { return SendModuleMsg(msg); }

private:
    mutable std::mutex m_lock;
    std::map<int, int> m_ints;
    std::map<int, std::u16string> m_texts;
    std::map<int, int> m_permissions;
    std::map<std::pair<int, int>, std::u16string> m_kindTexts;
    tagUserInfo m_user;
    std::map<uint32_t, tagUserInfo> m_imUsers;
    void* m_pickerNotify = nullptr;
    std::optional<tagServerInfo> m_server;
    std::vector<Call> m_queries;
    std::vector<Call> m_sets;
    std::vector<SentMsg> m_sent;
    bool m_keepSent = true;
    std::function<int(tagModuleMsg*)> m_handler;
    std::function<void(int)> m_queryHook;
    std::map<uint32_t, tagContactInfo> m_contacts;
    std::map<uint32_t, std::vector<tagContactInfo>> m_contactTypes;
    std::map<std::u16string, uint32_t> m_contactNames;
    std::vector<tagContactTypeInfo> m_contactGroups;
    std::optional<tagSsoInfo> m_sso;
};

class FakeChatManager : public CHATMSGManager {
public:
    struct Event {
        uint32_t kind = 0;
        uint32_t id = 0;  // what the first pointer points at for the id events
        uint8_t flag = 0;  // the flag byte of the opening events (9, 11, 12)
        std::string lost;  // the lost-message record's packet (17 to 19)
    };
    void SetOpen(uint32_t kind, uint32_t id) {
        std::lock_guard<std::mutex> g(m_lock);
        m_open.insert({kind, id});
    }
    void SetMuted(uint32_t userid) {
        std::lock_guard<std::mutex> g(m_lock);
        m_muted.insert(userid);
    }
    std::vector<Event> Events() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_events;
    }
    // Forgets the open windows and the muted users.
    void Reset() {
        std::lock_guard<std::mutex> g(m_lock);
        m_open.clear();
        m_muted.clear();
    }
    // Called with each event's kind before it is recorded, outside the lock.
    void OnEvent(std::function<void(uint32_t)> hook) {
        std::lock_guard<std::mutex> g(m_lock);
        m_hook = std::move(hook);
    }
    // The packets of events 1 to 3 (one-to-one, temporary group, work group), in order.
    std::vector<CCmdPacket> Packets() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_packets;
    }
    int OnChatmsgNotify(CCmdPacket packet, void* first, void* second) override;
    bool IsUserMsgDlgFlag(uint32_t userid) override {
        std::lock_guard<std::mutex> g(m_lock);
        return m_muted.count(userid) != 0;
    }
    static std::atomic<int> s_deleted;

private:
    mutable std::mutex m_lock;
    std::set<std::pair<uint32_t, uint32_t>> m_open;
    std::set<uint32_t> m_muted;
    std::vector<Event> m_events;
    std::vector<CCmdPacket> m_packets;
    std::function<void(uint32_t)> m_hook;
};

class SpyClient : public talkhub::IIMClient {
public:
    Journal journal;
    std::vector<CCmdPacket> Packets() const;

    IDlgMultiUserNotify* PickerNotify() override { return reinterpret_cast<IDlgMultiUserNotify*>(this); }
    void DownloadUserFace(uint32_t userid) override;
    int OnMsgUserData(uint32_t sender, CCmdPacket& packet) override;
    void OnMessage(uint32_t sender, CCmdPacket packet) override;
    void OnVideoCall(uint32_t sender, CCmdPacket& packet) override;
    void OnSetTheme(uint32_t userid, const std::string& theme) override;
    void OnFetchLeaveWord(uint32_t sender, CCmdPacket& packet) override;
    void OnRequestAsk(int16_t ret, uint32_t userid) override;
    void OnTempGroupCmd(CCmdPacket& packet) override;
    void OnUserFileCmdPacket(CCmdPacket& packet) override;
    void OnTempGroupFileCmdPacket(CCmdPacket& packet) override;
    void OnB2BCmdPacket(CCmdPacket& packet) override;
    void ShowUserCard(const tagUserInfo& user, intptr_t x, intptr_t y, intptr_t cx, intptr_t cy,
                      intptr_t flag) override;

private:
    void Keep(const CCmdPacket& p);
    mutable std::mutex m_lock;
    std::vector<CCmdPacket> m_packets;
};

class SpyWindow : public talkhub::IModuleWindow {
public:
    SpyWindow();
    ~SpyWindow() override;

    Journal journal;
    struct WindowMsg {
        uint32_t msg = 0;
        uintptr_t wParam = 0;
        intptr_t lParam = 0;
        std::thread::id thread;
    };
    std::vector<WindowMsg> Messages() const;
    // Heap copies handed to QueueStructurePacket, in order.
    std::vector<CCmdPacket> Batch() const;
    // Threads on which calls were made, by name.
    std::thread::id ThreadOf(const std::string& name) const;
    // Called inside WindowMessage before it is recorded (e.g. to latch a handler).
    std::function<intptr_t(uint32_t msg, uintptr_t, intptr_t)> onMessage;

    // State the core reads.
    std::atomic<bool> hasHandle{false};
    std::atomic<bool> visible{false};
    std::atomic<bool> structureRequested{false};
    std::atomic<bool> rootDownload{false};
    std::atomic<int> refreshKind{0};
    std::atomic<bool> downloadWaiting{false};
    std::atomic<bool> canShowLoading{true};
    std::atomic<int> indexRefreshState{0};
    std::atomic<bool> hasP2P{false};
    std::atomic<int> anyPackets{0};
    std::u16string fileCache;
    std::u16string receivedFiles;
    tagHostParamInfo proxy;
    std::u16string version = u"1.0.0";
    SpyClient client;
    bool withClient = true;

    void Create(QWidget* parent) override;
    QWidget* Widget() override { return m_widget; }
    bool HasHandle() override { return hasHandle; }
    void ShowWindow() override { Record("ShowWindow"); }
    bool IsWindowVisible() override { return visible; }
    void ReleaseConnection(bool stopCounters) override { Record("ReleaseConnection " + std::to_string(stopCounters)); }
    intptr_t WindowMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    void SetTimer(uint32_t id, int periodMs) override;
    void KillTimer(uint32_t id) override { Record("KillTimer " + std::to_string(id)); }

    void SetRequestedLoginStatus(int status) override { Record("SetRequestedLoginStatus " + std::to_string(status)); }
    void OfflineConnect() override { Record("OfflineConnect"); }
    void Disconnect() override { Record("Disconnect"); }
    void UpdateUserInfoFromDB(bool send, bool changeFace) override;
    void LoadUserSetting() override { Record("LoadUserSetting"); }
    void SetUserStatus(int status) override { Record("SetUserStatus " + std::to_string(status)); }
    void OnContactModuleMsg(bool byType, const std::u16string& ids) override;
    bool PostCardWindow(intptr_t lParam) override;
    void ShowReceivedCard(const void*) override { Record("ShowReceivedCard"); }
    void ShowGroupSettingDlg(const tagGROUP_ITEM& group, bool editable) override;

    std::u16string FileCacheDir() override { return fileCache; }
    std::u16string ReceivedFilesDir() override { return receivedFiles; }
    talkhub::IIMClient* Client() override { return withClient ? &client : nullptr; }
    tagHostParamInfo ProxySetting() override { return proxy; }
    std::u16string VersionText() override { return version; }

    void OnAnyPacket() override { ++anyPackets; }
    bool IsStructureRequested() override { return structureRequested; }
    bool IsRootDownload() override { return rootDownload; }
    void SetRootDownload() override { rootDownload = true; }
    void ClearStructureFlags() override;
    int RefreshKind() override { return refreshKind; }
    void QueueStructurePacket(CCmdPacket* packet) override;
    void ResetDepart() override { Record("ResetDepart"); }
    bool IsDownloadWaiting() override { return downloadWaiting; }
    void AbortStructureDownload() override { Record("AbortStructureDownload"); }
    bool CanShowLoading() override { return canShowLoading; }
    void ShowLoadingWnd() override { Record("ShowLoadingWnd"); }
    void AfterUpdateStructure() override { Record("AfterUpdateStructure"); }
    int IndexRefreshState() override { return indexRefreshState; }

    void OnSsoLoginInfo(const CCmdPacket&) override { Record("OnSsoLoginInfo"); }
    void OnLoginError(uint16_t ret) override { Record("OnLoginError " + std::to_string(ret)); }
    void OnLoginSuccess(const CCmdPacket&) override { Record("OnLoginSuccess"); }
    void OnChangePasswordResult(const CCmdPacket&) override { Record("OnChangePasswordResult"); }
    void SaveUserDomain(const std::u16string& account, const std::u16string& domain) override;
    void OnLifeAnswer(const CCmdPacket&) override { Record("OnLifeAnswer"); }
    void OnGetMCU() override { Record("OnGetMCU"); }
    void OnConnected() override { Record("OnConnected"); }
    void OnDisconnected(uint32_t reason) override { Record("OnDisconnected " + std::to_string(reason)); }

    void SetStatusUpdating(bool on) override { Record("SetStatusUpdating " + std::to_string(on)); }
    void OnUpdateUserStatus(uint32_t userid, uint8_t status, uint32_t online) override;
    void UpdateOnlineCount() override { Record("UpdateOnlineCount"); }
    void NotifyUserInfo(const tagUserInfo& user) override;
    void SetupOwnFace() override { Record("SetupOwnFace"); }
    bool P2PTakePacket(CCmdPacket&) override;
    void GroupFileCmdPacket(CCmdPacket&) override { Record("GroupFileCmdPacket"); }
    void AddStatusArrived(int kind, uint32_t id) override;
    void UpdateCommonGroupItem(uint32_t groupid, const std::string& name, uint8_t state) override;
    void UpdateCommonMemberItem(uint32_t groupid, uint32_t type, uint32_t keyid, uint8_t state) override;

    std::vector<tagUserInfo> Notified() const;

private:
    void Record(const std::string& line);
    mutable std::mutex m_lock;
    std::vector<WindowMsg> m_messages;
    std::vector<CCmdPacket> m_batch;
    std::vector<tagUserInfo> m_notified;
    std::map<std::string, std::thread::id> m_threads;
    QWidget* m_widget = nullptr;
};

// What a MemoryLink saw; it outlives the link.
struct LinkRecord {
    std::mutex lock;
    std::vector<CCmdPacket> sent;
    std::vector<std::pair<uint32_t, uint16_t>> nat;
    std::atomic<int> released{0};
    std::string natText = "10.0.0.1";
    std::string localText = "192.168.1.2";
    std::vector<CCmdPacket> Sent() {
        std::lock_guard<std::mutex> g(lock);
        return sent;
    }
};

class MemoryLink : public CSRVLINKManager {
public:
    explicit MemoryLink(std::shared_ptr<LinkRecord> record) : m_record(std::move(record)) {}
    bool Connect(const tagServerRecord&) override { return true; }
    bool SendData(const CCmdPacket& packet) override;
    bool Release() override;
    void SetNatAddress(uint32_t natip, uint16_t natport) override;
    void SetSessionValues(uint32_t, uint16_t) override {}
    void GetSessionInfo(tagSessionInfo&) override {}
    void GetAddressTexts(std::string& natText, std::string& localText) override;

private:
    std::shared_ptr<LinkRecord> m_record;
};

// Threads of this process with this name (as /proc shows it, at most 15 characters).
int ThreadsNamed(const std::string& name);
// Waits until no thread has the name: a joined thread may stay listed until it is reaped.
bool NoThreadNamed(const std::string& name);

// Manager factories for tests: every server link a MemoryLink on the record, the chat manager
// the given one (never deleted by the manager), no organisation managers.
talkhub::tagManagerFactories MemoryFactories(std::shared_ptr<LinkRecord> record, CHATMSGManager* chat);

}  // namespace imkit
