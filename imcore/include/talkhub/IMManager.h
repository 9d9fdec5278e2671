#pragma once
// talkhub's hub on the server road: the relay server lists, the answers to the chat
// windows, the everyday requests with the receive dispatcher, and the manager that holds
// the server link and routes every server packet by namespace and command.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chatmsg/CHATMSGManager.h"
#include "qzbase/CritSec.h"
#include "srvlink/SRVLINKManager.h"
#include "talkhub/ImFileManager.h"
#include "talkhub/ImP2P.h"
#include "talkhub/ModuleWindow.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub {

class TalkhubModule;
class CIMManager;
class IImEngine;

// Two lists of relay servers, each handed out in a ring. Any thread.
class CMCUManager {
public:
    virtual ~CMCUManager() = default;
    virtual bool IsReady() { return true; }
    virtual void Reset() { Clear(); }
    virtual void Clear();
    virtual void AddMcu(tagMcuServerAddr entry);
    virtual void AddMcu2(tagMcuServerAddr entry);
    // -1 for an empty list (out untouched), else 0 and entry 0.
    virtual int GetFirstMcu(tagMcuServerAddr* out);
    // index + 1 and that entry when it exists, else as GetFirstMcu.
    virtual int GetNextMcu(unsigned index, tagMcuServerAddr* out);
    virtual int GetFirstMcu2(tagMcuServerAddr* out);
    virtual int GetNextMcu2(unsigned index, tagMcuServerAddr* out);
    size_t McuCount() const;
    size_t McuCount2() const;

private:
    static int First(const std::deque<tagMcuServerAddr>& list, tagMcuServerAddr* out);
    static int Next(const std::deque<tagMcuServerAddr>& list, unsigned index, tagMcuServerAddr* out);
    mutable CCritSec m_lock;
    std::deque<tagMcuServerAddr> m_list1;
    std::deque<tagMcuServerAddr> m_list2;
};

// The chat windows' questions and requests.
class CCHATMSGInterface : public CHATMSGManagerNotify {
public:
    CCHATMSGInterface(TalkhubModule& module, IModuleWindow& window, CIMManager& owner)
        : m_module(module), m_window(window), m_owner(owner) {}
    virtual ~CCHATMSGInterface() = default;

    int OnChatMsgRequest(CCmdPacket& request, uintptr_t first, uintptr_t second) override;
    int GetUserFacePath(uint32_t userid, std::u16string& path) override;
    int GetProxySetting(tagHostParamInfo& proxy) override;
    int IsLongDepart(bool& longDepart) override;
    int GetFileCacheDir(std::u16string& dir) override;
    int GetMainDir(std::u16string& dir) override;
    int GetImageCacheDir(std::u16string& dir) override;
    int GetUserDirAlias(std::u16string& dir) override { return GetUserDir(dir); }
    int GetLocalUserInfo(tagUserInfo& user) override;
    int GetUserDir(std::u16string& dir) override;
    int GetFirstJoinMcu(tagMcuServerAddr& addr) override;
    int GetNextJoinMcu(tagMcuServerAddr& addr, int index) override;
    int GetFirstCreateMcu(tagMcuServerAddr& addr) override;
    int GetNextCreateMcu(tagMcuServerAddr& addr, int index) override;
    IDlgMultiUserNotify* GetClientImpl() override;
    int RequestUserFace(uint32_t userid) override;
    int ShowUserCard(uint32_t userid, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e) override;
    int CanSendFile(bool& allowed) override { return IsOne(1056, allowed); }
    int CanSendOnlineFile(bool& allowed) override { return IsOne(1057, allowed); }
    int CanSendGroupFile(bool& allowed) override { return IsOne(1078, allowed); }
    int GetFileSizeLimit(uint16_t& megabytes) override { return SizeLimit(1079, megabytes); }
    int GetFileSizeLimit2(uint16_t& megabytes) override { return SizeLimit(1080, megabytes); }
    int CanCreateTempGroup(bool& allowed) override { return IsOne(1063, allowed); }
    int CanUseRemoteHelp(bool& allowed) override { return IsOne(1066, allowed); }
    int CanUseVideo(bool& allowed) override { return IsOne(1088, allowed); }
    int GetTempGroupMemberLimit(uint32_t& limit) override;
    int CanSendMobileMsg(bool& allowed) override { return IsOne(1058, allowed); }
    int GetSsoUrl(std::u16string& url) override;
    int GetMsgWebBaseUrl(std::u16string& url) override;
    int CanUseWebHistory(bool& allowed) override { return NonZero(1084, allowed); }
    int CanUseRvsAsk(bool& allowed) override { return NonZero(1086, allowed); }
    int GetRvsAskUrl(std::u16string& url) override;
    int GetRvsAskUrl2(std::u16string& url) override;
    int CanUsePhoneMeeting() override;

    // An event for the chat manager ("_ChatmsgRecMsg" = kind); 0 without a manager.
    int SendToChatMsgManager(uint32_t kind, void* data, void* value);
    bool HasUserMsgDlg(uint32_t userid);
    bool HasTempGroupMsgDlg(uint32_t groupid);
    bool HasGroupMsgDlg(uint32_t groupid);

private:
    int IsOne(int item, bool& allowed);
    int NonZero(int item, bool& allowed);
    int SizeLimit(int item, uint16_t& megabytes);
    bool MakeFolder(const std::u16string& dir);
    // The folder with a trailing '/', made when missing; 0 (dir untouched) when it cannot be.
    int FolderAnswer(std::u16string folder, std::u16string& dir);
    intptr_t Send(uint32_t msg, uintptr_t w, intptr_t l);

    TalkhubModule& m_module;
    IModuleWindow& m_window;
    CIMManager& m_owner;
};

// The everyday requests and the receive dispatcher of what the manager does not route itself.
class CIMCMgr {
public:
    explicit CIMCMgr(CIMManager& owner) : m_owner(owner) {}
    bool SendUpdateUserStatus(uint8_t status);
    bool SendUpdateDepart(uint32_t departid, uint32_t updatetime);
    bool SendUpdateUserInfo(const tagUserInfo& user, uint32_t toUserId);
    bool SendGetUserLeaveMsg();
    bool SendGetOfflineSms();
    bool SendAddCommonContactGroup(const std::string& groupname);
    bool SendModifyCommonContactGroup(uint32_t groupid, const std::string& groupname);
    bool SendDeleteCommonContactGroup(uint32_t groupid);
    bool SendAddCommonContact(uint32_t groupid, uint32_t type, uint32_t keyid);
    bool SendDeleteCommonContact(uint32_t groupid, uint32_t type, uint32_t keyid);

    void OnRecvCmdPacket(CCmdPacket& packet);
    // The same with the packet's namespace and command already read.
    void Dispatch(CCmdPacket& packet, const std::string& xns, const std::string& cmd);

private:
    void OnCommonContact(CCmdPacket& packet);
    bool SendContactMember(const char* cmd, uint32_t groupid, uint32_t type, uint32_t keyid);
    CIMManager& m_owner;
};

// The packet handler of the work-group and the department managers.
class IPacketManager {
public:
    virtual ~IPacketManager() = default;
    virtual void OnCmdPacket(CCmdPacket& packet) = 0;
};
using PacketManagerFactory = std::function<std::unique_ptr<IPacketManager>(CIMManager& owner)>;

// Starts a program with one argument, without a shell.
class IProgramLauncher {
public:
    virtual ~IProgramLauncher() = default;
    virtual bool Launch(const std::string& program, const std::string& argument) = 0;
};
// posix_spawn of the program with the argument as its only argument.
class SpawnLauncher : public IProgramLauncher {
public:
    bool Launch(const std::string& program, const std::string& argument) override;
};

using LinkFactory = std::function<CSRVLINKManager*(CSRVLINKManagerNotify& notify)>;
using ChatManagerFactory = std::function<CHATMSGManager*(CHATMSGManagerNotify& notify)>;
using ChatManagerDeleter = std::function<void(CHATMSGManager*)>;

struct tagManagerFactories {
    LinkFactory link;               // default CreateSRVLINKManager
    ChatManagerFactory chat;        // default CreateChatmsgManager
    ChatManagerDeleter deleteChat;  // default DeleteChatmsgManager
    PacketManagerFactory group;     // default CGroupMgrC
    PacketManagerFactory depart;    // default CDepartMgrC
    FileManagerFactory files;       // unset: xferlib's CreateFileManager
};
// Read by every manager made afterwards; fields left empty take their defaults.
void SetManagerFactories(tagManagerFactories factories);

// The encoded sign-on parameter through basecvt.so of the program folder; "" when the
// library or its export is missing or refuses.
std::string EncodeLoginInfo(const std::string& url, const std::string& account, uint32_t serverTime,
                            uint32_t now);

class CIMManager : public CSRVLINKManagerNotify, public CMCUManager, public CCHATMSGInterface {
public:
    CIMManager(TalkhubModule& module, IModuleWindow& window);
    ~CIMManager() override;

    // Server link notification.
    void OnRecvCmdPacket(CCmdPacket& packet, uint32_t reserved, uint32_t reason) override;
    // Yes while the host is on-line: then the session's LIFE requests watch the link and the
    // link writes no keep-alive frames of its own.
    bool SkipLinkCheck() override;
    bool CanDispatchDirect() override;
    // The routing; 1 when the packet went to a registered module.
    int Route(CCmdPacket& packet, uint32_t reserved, uint32_t reason);
    bool HostOnline();

    bool CreateManagers();
    void ReleaseManager();
    bool RegisterXnsModule(const tagXnsRegistration* record);
    std::map<std::u16string, std::u16string> XnsMap();

    // Requests.
    bool SendPacket(const CCmdPacket& packet);
    // The link's session information and values (any thread); false without a link.
    bool GetSessionInfo(tagSessionInfo& info);
    bool SetSessionValues(uint32_t natip, uint16_t natport);
    bool SendPasswordLogin(const std::string& account, const std::string& password, const std::string& version,
                           uint8_t status);
    bool SendEncodedLogin(uint8_t status, const std::string& version, const std::string& url,
                          const std::string& account);
    bool SendTokenLogin(const std::string& account, const std::string& token, const std::string& version);
    bool SendLoginLog(const std::string& version);
    bool SendLoginLog();  // with the window's version text
    bool SendGetSsoInfo(const std::string& account, const std::string& password, const std::string& domain);
    bool SendGetSsoInfo(const std::string& account);

    // Structure operations.
    bool OnUserItem(CCmdPacket packet);
    bool StoreGroupItem(const CCmdPacket& packet);
    bool StoreGroupMemberItem(const CCmdPacket& packet);
    bool StoreDepartItem(const CCmdPacket& packet);
    bool StoreRootDepart(const CCmdPacket& packet);
    bool StoreDepartMemberItem(const CCmdPacket& packet);
    bool StoreDepartRelationship(const CCmdPacket& packet);
    bool BeginStructure(CCmdPacket packet);
    bool EndStructure(CCmdPacket packet);
    // EndStructure in two steps: the end's stamps and visibility into the open download, then
    // its commit (and the windows' refill after it).
    void PrepareEndStructure(const CCmdPacket& packet);
    bool CommitStructure();
    void DatabaseDownload(CCmdPacket packet);
    bool StoreDepartmentIndex(const CCmdPacket& packet);
    bool StoreEnterpriseIndex(const CCmdPacket& packet);

    // Receive side reached through the dispatcher.
    void OnUserData(uint32_t sender, CCmdPacket& packet);
    void OnReplayEnd(int kind);
    void ClearReplayMarks();
    void OnStatusArrival(int kind, CCmdPacket& packet);
    void OnOtherPacket(CCmdPacket& packet);

    CSRVLINKManager* Link() const { return m_link; }
    CHATMSGManager* ChatManager() const { return m_chat; }
    CIMCMgr& Requests() { return m_imc; }
    CImFileManager& Files() { return *m_files; }
    ImP2PLink& P2P() { return *m_p2p; }
    IPacketManager* GroupManager() const { return m_group.get(); }
    IPacketManager* DepartManager() const { return m_depart.get(); }
    uint32_t LocalUserId() const { return m_localUserId; }
    uint32_t ServerTime() const { return m_serverTime; }
    void SetLauncher(std::shared_ptr<IProgramLauncher> launcher) { m_launcher = std::move(launcher); }
    TalkhubModule& Module() { return m_module; }
    IModuleWindow& Window() { return m_window; }
    // The engine the organisation and group managers reach through this manager.
    void SetEngine(IImEngine* engine) { m_engine = engine; }
    IImEngine* Engine() const { return m_engine; }

private:
    bool RelayToModule(CCmdPacket& packet, const std::string& xns);
    int RouteParsed(CCmdPacket& packet, const std::string& xns, const std::string& cmd, uint32_t reason);
    void RestartIndexTimer();
    // Runs the job on the window's thread (at once there, posted from elsewhere).
    void OnWindowThread(std::function<void()> job);
    void OnUpdateNotice(CCmdPacket& packet);
    void OnMcuItem(CCmdPacket& packet);

    TalkhubModule& m_module;
    IModuleWindow& m_window;
    tagManagerFactories m_factories;
    CHATMSGManager* m_chat = nullptr;
    CCritSec m_linkLock;
    CSRVLINKManager* m_link = nullptr;
    CIMCMgr m_imc;
    std::unique_ptr<IPacketManager> m_group;
    std::unique_ptr<IPacketManager> m_depart;
    std::unique_ptr<CImFileManager> m_files;
    std::unique_ptr<ImP2PLink> m_p2p;
    std::atomic<uint32_t> m_serverTime{0};
    std::atomic<uint32_t> m_localUserId{0};
    CCritSec m_xnsLock;
    std::map<std::u16string, std::u16string> m_xnsMap;
    std::shared_ptr<IProgramLauncher> m_launcher;
    IImEngine* m_engine = nullptr;
    bool m_replayEnded[2] = {false, false};
    // Jobs handed to the UI thread run only while the manager lives.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace talkhub
