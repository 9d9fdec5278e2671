#pragma once
// The IM core as the chat library's tests see it: it makes the chat manager, answers the 34
// operations of CHATMSGManagerNotify from its table (folders under its own folder,
// permission items, limits, relay lists), sends request 4025 over a real server link and
// handles the link's one-to-one lines as the IM core does:
//  - every "MESSAGE" and "FETCH_LEAVEWORD" is acknowledged ("SEND_OK" with its "msgid") and
//    handed to the peer's open window as event 1, else kept until event 9 opens one;
//  - a "SEND_OK" pops the acknowledged packet from the store;
//  - "CALL" is answered with "CALL_ACK" (the user's [VideoSetting] width and height) and rings
//    "sound/yinpin.wav" when IsVideoRing is set; the call commands go to the window as user data;
//  - link loss becomes event 7; a new link the bare sign-in ("LOGIN" with "userid"; with
//    SetSignIn a password sign-in), event 21 and a request for held lines
//    ("GET_USER_LEAVE_MSG");
//  - work-group packets ("XNS_GROUP") as the work-group manager passes them on: "GROUP_MSG"
//    and "FETCH_LEAVEWORD" acknowledged ("SEND_OK" in XNS_GROUP) and handed to the group's
//    open window as event 3, else kept until event 12 opens it; "GROUP_MEMBER_ITEM" stored;
//    "GROUP_ITEM" and "SET_MEMBER_TYPE" stored and handed on; "DELETE_GROUP" handed on and the
//    group deleted from the store; the rest handed on; request 4136 sends "EXIT_GROUP";
//  - "XNS_FILE" of a work group ("sendtype" 2) or a temporary group (3) to the window of its
//    "recipient" (event 3 or 2); offers for a closed window kept with its lines.
// UI thread only.
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "chatmsg/CHATMSGManager.h"
#include "srvlink/SRVLINKManager.h"

namespace fakeimcore {

struct RequestRecord {
    uint32_t id = 0;
    uintptr_t first = 0;
    uintptr_t second = 0;
    CCmdPacket packet;  // request 4025: the packet sent; 4140: "userid" of the record
};

class FakeIMCore : public CHATMSGManagerNotify, public CSRVLINKManagerNotify {
public:
    // The folder must exist; the user folder is <folder>/user/.
    FakeIMCore(const tagUserInfo& self, const std::string& folder);
    ~FakeIMCore();
    FakeIMCore(const FakeIMCore&) = delete;
    FakeIMCore& operator=(const FakeIMCore&) = delete;

    CHATMSGManager* Manager() { return m_manager; }
    // Event numbers with their pointers, as the IM core sends them.
    int Notify(uint32_t event, void* first = nullptr, void* second = nullptr);
    int OpenUserMsgDlg(uint32_t userid, uint8_t flag = 0);
    int OpenGroupMsgDlg(uint32_t groupid, uint8_t flag = 0);
    // Sign in with "logintype" 0, the account and its password, instead of the bare sign-in.
    void SetSignIn(const std::string& account, const std::string& password);
    // "GET_GROUP_MEMBER" for the group, over the link.
    void AskGroupMembers(uint32_t groupid);

    // The server link: connects through the connection server at that port.
    bool Connect(uint16_t c2nPort);
    void ReleaseLink();
    bool IsLinked() const { return m_linked; }
    // Lost packets of the store as event 17 (one-to-one ones) or 19 (work-group ones) to the
    // manager; the count.
    int CheckLost();

    // The table.
    void SetPermission(int item, int value) { m_items[item] = value; }
    void SetHostText(int item, const std::u16string& text) { m_hostTexts[item] = text; }
    void SetJoinRelays(std::vector<tagMcuServerAddr> relays) { m_joinRelays = std::move(relays); }
    void SetCreateRelays(std::vector<tagMcuServerAddr> relays) { m_createRelays = std::move(relays); }
    void SetProxy(const tagHostParamInfo& proxy) { m_proxy = proxy; }
    void SetHasMainWindow(bool has) { m_hasMainWindow = has; }
    void SetWebBase(const std::u16string& base) { m_webBase = base; }
    // The link's once-a-second check (keep-alive and loss) is skipped unless turned on.
    void SetLinkCheck(bool on) { m_skipLinkCheck = !on; }
    std::u16string UserDir() const;  // ends with '/'

    const std::vector<RequestRecord>& Requests() const { return m_requests; }
    std::vector<RequestRecord> RequestsOf(uint32_t id) const;
    // Lines kept for a peer without an open window.
    size_t Kept(uint32_t userid) const;
    size_t KeptGroup(uint32_t groupid) const;
    // Temporary-group lines kept for a closed window; opening it (event 11) hands them on.
    size_t KeptTemp(uint32_t groupid) const;
    bool OpenTempGroup(uint32_t groupid);
    // Every packet the link delivered, in order.
    const std::vector<CCmdPacket>& Received() const { return m_received; }
    std::vector<uint32_t> FacesRequested() const { return m_facesRequested; }
    // How often a window asked for the long department names.
    int LongDepartAsks() const { return m_longDepartAsks; }

    // CHATMSGManagerNotify
    int OnChatMsgRequest(CCmdPacket& request, uintptr_t first, uintptr_t second) override;
    int GetUserFacePath(uint32_t userid, std::u16string& path) override;
    int GetProxySetting(tagHostParamInfo& proxy) override;
    int IsLongDepart(bool& longDepart) override;
    int GetFileCacheDir(std::u16string& dir) override;
    int GetMainDir(std::u16string& dir) override;
    int GetImageCacheDir(std::u16string& dir) override;
    int GetUserDirAlias(std::u16string& dir) override;
    int GetLocalUserInfo(tagUserInfo& user) override;
    int GetUserDir(std::u16string& dir) override;
    int GetFirstJoinMcu(tagMcuServerAddr& addr) override;
    int GetNextJoinMcu(tagMcuServerAddr& addr, int index) override;
    int GetFirstCreateMcu(tagMcuServerAddr& addr) override;
    int GetNextCreateMcu(tagMcuServerAddr& addr, int index) override;
    IDlgMultiUserNotify* GetClientImpl() override { return nullptr; }
    int RequestUserFace(uint32_t userid) override;
    int ShowUserCard(uint32_t userid, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) override;
    int CanSendFile(bool& allowed) override { return Permit(1056, allowed); }
    int CanSendOnlineFile(bool& allowed) override { return Permit(1057, allowed); }
    int CanSendGroupFile(bool& allowed) override { return Permit(1078, allowed); }
    int GetFileSizeLimit(uint16_t& mb) override { return SizeLimit(1079, mb); }
    int GetFileSizeLimit2(uint16_t& mb) override { return SizeLimit(1080, mb); }
    int CanCreateTempGroup(bool& allowed) override { return Permit(1063, allowed); }
    int CanUseRemoteHelp(bool& allowed) override { return Permit(1066, allowed); }
    int CanUseVideo(bool& allowed) override { return Permit(1088, allowed); }
    int GetTempGroupMemberLimit(uint32_t& limit) override;
    int CanSendMobileMsg(bool& allowed) override { return Permit(1058, allowed); }
    int GetSsoUrl(std::u16string& url) override;
    int GetMsgWebBaseUrl(std::u16string& url) override;
    int CanUseWebHistory(bool& allowed) override { return NonZero(1084, allowed); }
    int CanUseRvsAsk(bool& allowed) override { return NonZero(1086, allowed); }
    int GetRvsAskUrl(std::u16string& url) override;
    int GetRvsAskUrl2(std::u16string& url) override;
    int CanUsePhoneMeeting() override { return Item(1089) == 1 ? 1 : 0; }

    // CSRVLINKManagerNotify
    void OnRecvCmdPacket(CCmdPacket& packet, uint32_t param, uint32_t reason) override;
    bool SkipLinkCheck() override { return m_skipLinkCheck; }
    bool CanDispatchDirect() override { return false; }

private:
    int Item(int item) const;
    int Permit(int item, bool& allowed) const;
    int NonZero(int item, bool& allowed) const;
    int SizeLimit(int item, uint16_t& mb) const;
    // dir under the user folder, made when missing; false when it cannot be made.
    bool MakeDir(const std::u16string& dir) const;
    int FirstRelay(const std::vector<tagMcuServerAddr>& list, tagMcuServerAddr& addr) const;
    int NextRelay(const std::vector<tagMcuServerAddr>& list, tagMcuServerAddr& addr, int index) const;
    void HandOn(CCmdPacket& packet);
    // "CALL": "CALL_ACK" with this user's picture size, and the incoming ring when IsVideoRing
    // is set; every call command then goes to the window like a user-data packet.
    void OnVideoCall(CCmdPacket& packet);
    void OnGroupPacket(CCmdPacket& packet);
    void OnTempGroupPacket(CCmdPacket& packet);
    void OnGroupFilePacket(CCmdPacket& packet);
    void HandOnGroup(CCmdPacket& packet, bool keep);
    void Send(const CCmdPacket& packet);

    tagUserInfo m_self;
    std::string m_folder;
    CHATMSGManager* m_manager = nullptr;
    CSRVLINKManager* m_link = nullptr;
    bool m_linked = false;
    std::atomic<bool> m_skipLinkCheck{true};
    int m_longDepartAsks = 0;
    std::map<int, int> m_items;
    std::map<int, std::u16string> m_hostTexts;
    std::vector<tagMcuServerAddr> m_joinRelays;
    std::vector<tagMcuServerAddr> m_createRelays;
    tagHostParamInfo m_proxy;
    bool m_hasMainWindow = true;
    std::u16string m_webBase = u"http://127.0.0.1/";
    std::vector<RequestRecord> m_requests;
    std::map<uint32_t, std::vector<CCmdPacket>> m_kept;
    std::map<uint32_t, std::vector<CCmdPacket>> m_keptGroup;
    std::map<uint32_t, std::vector<CCmdPacket>> m_keptTemp;
    std::string m_account, m_password;
    std::vector<CCmdPacket> m_received;
    std::vector<uint32_t> m_facesRequested;
    uint32_t m_ringCaller = 0;
};

}  // namespace fakeimcore
