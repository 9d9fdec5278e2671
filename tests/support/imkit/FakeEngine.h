#pragma once
// The IM core engine for window tests: state set by the test, every call recorded as a line
// "Name arg arg" with copies of the packets and requests it was given; and a group panel
// that records its calls.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <QRect>

#include "GroupMgr.h"
#include "ImKit.h"
#include "talkhub/ImEngine.h"
#include "talkhub/ImSession.h"

namespace imkit {

class FakeEngine : public talkhub::IImEngine {
public:
    struct Waiting {
        CCmdPacket packet;
        uint32_t key = 0;
        std::string text;
        uint32_t kind = 0;
        bool popup = false;
        bool store = false;
    };
    struct ChatEvent {
        uint32_t kind = 0;
        uint32_t id = 0;       // what data points at for the id events (kinds 4 to 19)
        bool hasPacket = false;
        CCmdPacket packet;     // kinds 1 to 3: the packet data points at
        uintptr_t value = 0;   // the third argument as a number
    };

    Journal journal;

    // State.
    uint32_t ownId = 0;
    uint32_t systemType = 0;
    bool addressBook = false;
    bool signedIn = true;
    bool linked = true;              // false: SendData drops
    uint32_t now = 1700000000;
    CDBManager* store = nullptr;     // the IM store the engine names
    FakeHost* host = nullptr;        // answers the host queries when set
    talkhub::IModuleViews* views = nullptr;  // null: a view whose every call is missing
    talkhub::CDepartMgrCImpl* registry = nullptr;
    talkhub::CGroupMgrC* groupManager = nullptr;
    talkhub::CGroupMgrCImpl* groupWindows = nullptr;
    talkhub::IGroupItemList* groupPanel = nullptr;
    talkhub::tagOrgTree tree;
    std::function<intptr_t(const talkhub::tagEngineMsg&)> onMessage;  // result of SendEngineMsg
    std::function<int(uint32_t kind, void* data, void* value)> onChatEvent;  // default answer 0
    std::vector<uint32_t> fetchedGroups;

    // Copies of what was handed over, in order.
    std::vector<CCmdPacket> Sent() const;
    std::vector<talkhub::tagEngineMsg> Messages() const;  // sent and posted
    std::vector<Waiting> Queued() const;
    std::vector<ChatEvent> ChatEvents() const;
    std::vector<CCmdPacket> Packets(const std::string& name) const;  // OnDepartOnlineCount, ...
    void Clear();

    uint32_t OwnUserId() override;
    uint32_t SystemType() override;
    bool HasAddressBook() override;
    bool IsSignedIn() override;
    bool SendData(const CCmdPacket& packet) override;
    intptr_t SendEngineMsg(const talkhub::tagEngineMsg& msg) override;
    void PostEngineMsg(talkhub::tagEngineMsg msg) override;
    int HostQuery(int id, void* in, void* out) override;
    int QueryContact(int id, void* in, void* out) override;
    int HostSet(int id, void* in, void* value) override;
    tagUserInfo LocalUser() override;
    int PermissionValue(int item) override;
    CDBManager* Store() override { return store; }
    talkhub::IModuleViews& Views() override;
    talkhub::CDepartMgrCImpl* DepartRegistry() override { return registry; }
    talkhub::CGroupMgrC* GroupManager() override { return groupManager; }
    talkhub::CGroupMgrCImpl* GroupWindows() override { return groupWindows; }
    talkhub::IGroupItemList* GroupPanel() override { return groupPanel; }
    talkhub::tagOrgTree OrganisationTree() override { return tree; }
    int SendToChatMsgManager(uint32_t kind, void* data, void* value) override;
    void AddCmdPacketToVector(const CCmdPacket& packet, uint32_t key, const std::string& text, uint32_t kind,
                              bool popup, bool store) override;
    bool SendOk(uint32_t msgid, int kind) override;
    void PlayMsgSound() override;
    uint32_t Now() override;
    void AddStatusArrived(int kind, uint32_t id) override;
    bool IsGroupStatusFetched(uint32_t groupid) override;
    void OnDepartOnlineCount(const CCmdPacket& packet) override;
    void OnDepartUserCount(const CCmdPacket& packet) override;
    void MailToDepartUsers(const CCmdPacket& packet) override;
    void CountAppUse(const std::u16string& name) override;

private:
    void KeepPacket(const std::string& name, const CCmdPacket& packet);
    mutable std::mutex m_lock;
    std::vector<CCmdPacket> m_sent;
    std::vector<talkhub::tagEngineMsg> m_messages;
    std::vector<Waiting> m_queued;
    std::vector<ChatEvent> m_chat;
    std::vector<std::pair<std::string, CCmdPacket>> m_packets;
    talkhub::IModuleViews m_noViews;
};

// The group panel, recording each call as a line.
class GroupListRecorder : public talkhub::IGroupItemList {
public:
    Journal journal;
    std::vector<tagGROUP_ITEM> updated;
    std::vector<CCmdPacket> results;
    bool CreateWnd(QWidget*) override { return Add("CreateWnd"); }
    bool GetHwnd(QWidget*& w) override {
        w = nullptr;
        return Add("GetHwnd");
    }
    bool CloseWnd() override { return Add("CloseWnd"); }
    bool GetWndRect(QRect&) override { return Add("GetWndRect"); }
    bool ClearTree() override { return Add("ClearTree"); }
    bool RefreshGroupItems() override { return Add("RefreshGroupItems"); }
    bool OnSkinChange() override { return Add("OnSkinChange"); }
    bool ShowWnd(bool show) override { return Add("ShowWnd " + std::to_string(show)); }
    bool UpdateGroupItem(tagGROUP_ITEM g) override {
        updated.push_back(g);
        return Add("UpdateGroupItem " + std::to_string(g.groupid));
    }
    bool DeleteGroupItem(uint32_t id) override { return Add("DeleteGroupItem " + std::to_string(id)); }
    bool ReloadGroups() override { return Add("ReloadGroups"); }
    bool OnSearchGroupResult(CCmdPacket p, bool finished) override {
        results.push_back(p);
        return Add("OnSearchGroupResult " + p.GetCmd() + " " + std::to_string(finished));
    }

private:
    bool Add(const std::string& line) {
        journal.Add(line);
        return true;
    }
};

}  // namespace imkit
