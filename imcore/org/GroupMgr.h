#pragma once
// The work groups' data side: the manager that sends every "XNS_GROUP" request and takes
// every "XNS_GROUP" packet, its member-list listeners, the window side with the group types,
// and the interface of the group panel. UI thread.
#include <QPointer>
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qzbase/CmdPacket.h"
#include "qzbase/CritSec.h"
#include "srvlink/DBOrgRecords.h"
#include "talkhub/IMManager.h"

class QWidget;
class QRect;

namespace talkhub {

class IImEngine;

// The group panel as the manager and the engine drive it; every operation returns true.
class IGroupItemList {
public:
    virtual ~IGroupItemList() = default;
    virtual bool CreateWnd(QWidget* parent) = 0;
    virtual bool GetHwnd(QWidget*& window) = 0;
    virtual bool CloseWnd() = 0;
    virtual bool GetWndRect(QRect& rect) = 0;
    virtual bool ClearTree() = 0;
    virtual bool RefreshGroupItems() = 0;
    virtual bool OnSkinChange() = 0;
    virtual bool ShowWnd(bool show) = 0;
    virtual bool UpdateGroupItem(tagGROUP_ITEM group) = 0;
    virtual bool DeleteGroupItem(uint32_t groupid) = 0;
    virtual bool ReloadGroups() = 0;
    virtual bool OnSearchGroupResult(CCmdPacket packet, bool finished) = 0;
};

// A group record from a "GROUP_ITEM" packet; the shield flag comes only from the store.
tagGROUP_ITEM ReadGroupItemFromPacket(CCmdPacket& packet);

// A callback told a group id, with the identity it is compared by. With an owner it is
// skipped, and dropped, once the owner is gone.
class CDelegate {
public:
    using Fn = std::function<bool(const uint32_t* groupid)>;
    CDelegate(const void* object, int slot, Fn fn) : m_object(object), m_slot(slot), m_fn(std::move(fn)) {}
    CDelegate(QObject* owner, int slot, Fn fn)
        : m_object(owner), m_slot(slot), m_fn(std::move(fn)), m_owner(owner), m_owned(true) {}
    bool operator==(const CDelegate& other) const { return m_object == other.m_object && m_slot == other.m_slot; }
    bool OwnerGone() const { return m_owned && m_owner.isNull(); }
    bool operator()(const uint32_t* groupid) const { return m_fn ? m_fn(groupid) : true; }
    const void* Object() const { return m_object; }
    int Slot() const { return m_slot; }

private:
    const void* m_object;
    int m_slot;
    Fn m_fn;
    QPointer<QObject> m_owner;
    bool m_owned = false;
};

// The listeners, in registration order.
class CDelegateList {
public:
    // False when an equal delegate is present.
    bool Add(CDelegate delegate);
    // False when none was present.
    bool Remove(const void* object, int slot);
    size_t Count() const { return m_items.size(); }
    // Calls those present when the pass began, in order, skipping those removed meanwhile
    // and dropping those whose owner is gone; ends at the first that returns false. One
    // added during the pass waits for the next.
    void Invoke(uint32_t groupid);

private:
    struct Entry {
        CDelegate delegate;
        bool removed = false;
    };
    std::vector<std::shared_ptr<Entry>> m_items;
};

struct tagGroupType {
    uint32_t id = 0;
    std::string name;  // UTF-8
    uint32_t parentid = 0;
};

class CGroupMgrC : public IPacketManager {
public:
    explicit CGroupMgrC(CIMManager& owner) : m_owner(owner) {}
    ~CGroupMgrC() override = default;

    // Requests.
    bool AddGroup(const tagGROUP_ITEM& group);
    bool ModifyGroup(const tagGROUP_ITEM& group);
    bool DeleteGroup(uint32_t groupid);
    bool ExitGroup(uint32_t groupid);
    // Always both packets; the lists are emptied. "departitem" is "0" when the departments
    // were expanded into their users, else "1".
    bool UpdateGroupMembers(std::vector<uint32_t>& addUsers, uint32_t groupid, std::vector<uint32_t>& removeUsers,
                            std::vector<uint32_t>& addDeparts, std::vector<uint32_t>& removeDeparts,
                            bool departsExpanded);
    bool FetchGroupType();
    bool SearchGroup(const std::string& keyword);
    bool JoinGroup(uint32_t groupid);

    void OnCmdPacket(CCmdPacket& packet) override;
    CDelegateList& Listeners() { return m_listeners; }

private:
    CCmdPacket Request(const char* cmd, uint32_t to) const;
    bool Send(const CCmdPacket& packet);
    void OnGroupMsg(CCmdPacket& packet, IImEngine& engine);
    void OnSetMemberType(CCmdPacket& packet, IImEngine* engine);
    int Chat(uint32_t kind, CCmdPacket& packet);

    CIMManager& m_owner;
    CDelegateList m_listeners;
};

// The window side: group types, group chat windows, the settings dialog, group files.
class CGroupMgrCImpl {
public:
    explicit CGroupMgrCImpl(IImEngine& engine) : m_engine(engine) {}
    virtual ~CGroupMgrCImpl() = default;

    // A type id already present keeps its first record.
    void AddGroupType(const tagGroupType& type);
    void GetTopGroupTypes(std::vector<tagGroupType>& out);
    std::u16string GetGroupTypeName(uint32_t id);
    // Request 12 without bringing the window to the top; true when the chat library agreed.
    bool OpenGroupMsgDlg(uint32_t groupid);
    void ShowGroupMsgDlg(uint32_t groupid);
    void ShowGroupSettingDlg(const tagGROUP_ITEM& group, bool editable);
    // "XNS_FILE" packets whose "sendtype" is 2.
    void OnUserFileCmdPacket(CCmdPacket& packet);

private:
    int Open(uint32_t groupid, bool top);

    IImEngine& m_engine;
    CCritSec m_lock;
    std::map<uint32_t, tagGroupType> m_types;
};

}  // namespace talkhub
