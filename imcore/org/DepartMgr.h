#pragma once
// The receiving end of "XNS_DEPART": the department manager that has the store updated and
// tells the windows showing the organisation, and the registry of those windows. UI thread.
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "qzbase/CmdPacket.h"
#include "srvlink/DBOrgRecords.h"
#include "talkhub/IMManager.h"

class ITreeCtrl;

namespace talkhub {

class IImEngine;

// Messages of the registry: wParam 0, lParam the record, valid for the call.
enum DepartNotifyMsg : uint32_t {
    WM_DEPART_ITEM = 3592,        // tagDEPART_ITEM: a department added or changed
    WM_DEPART_USERCOUNT = 1968,   // tagDEPART_ITEM with the id and the user count
    WM_DEPART_MEMBER = 1711,      // tagDEPART_MEMBER_ITEM
    WM_DEPART_USERINFO = 1967,    // tagUserInfo
};

// Records read from a packet, starting from their defaults; a missing attribute reads 0.
tagDEPART_ITEM ReadDepartItemFromPacket(CCmdPacket& packet);
tagDEPART_MEMBER_ITEM ReadDepartMemberFromPacket(CCmdPacket& packet);

// The windows that show the organisation, by the handle they registered under, in
// ascending handle order. A window destroyed without removing itself receives nothing and
// its entry goes; each notification walks over a copy, so a window may add or remove
// entries (itself or others) while it is told, and an entry removed meanwhile is skipped.
class CDepartMgrCImpl {
public:
    virtual ~CDepartMgrCImpl() = default;
    virtual void NotifyDepartItem(const tagDEPART_ITEM& item);
    virtual void NotifyDepartUserCount(const tagDEPART_ITEM& item);
    virtual void NotifyDepartMember(const tagDEPART_MEMBER_ITEM& member);
    virtual void NotifyUserInfo(const tagUserInfo& user);

    // A handle already present keeps its first window (unless that window is gone).
    void AddNotifyWnd(QWidget* handle, QWidget* window);
    void AddNotifyWnd(QWidget* window) { AddNotifyWnd(window, window); }
    void RemoveNotifyWnd(QWidget* handle);
    // Handles in registry order.
    std::vector<QWidget*> Handles() const;

private:
    template <class Record>
    void Notify(uint32_t msg, const Record& record);
    std::map<QWidget*, QPointer<QWidget>> m_windows;
};

class CDepartMgrC : public IPacketManager {
public:
    explicit CDepartMgrC(CIMManager& owner) : m_owner(owner) {}
    ~CDepartMgrC() override = default;
    void OnCmdPacket(CCmdPacket& packet) override;
    virtual void OnDepartItem(CCmdPacket& packet);
    virtual void OnDepartMemberItem(CCmdPacket& packet);
    virtual void OnDepartUserCount(CCmdPacket& packet);
    virtual void Reserved() {}
    // First fill of the organisation tree after sign-in.
    virtual void ReloadDepartTree();
    // The same tree was filled from what the store holds now: no row it shows written since,
    // the same title mode and (with sameRoots) the same roots.
    bool FilledFromStore(bool sameRoots);
    // The fill again unless FilledFromStore(true).
    void ReloadDepartTreeIfChanged();

private:
    CDepartMgrCImpl* Registry();
    CIMManager& m_owner;
    struct Filled {
        bool valid = false;
        const ITreeCtrl* ctrl = nullptr;
        int mode = 0;
        uint64_t writes = 0;
        std::list<uint32_t> roots;
    };
    Filled m_filled;
};

// True when the path exists.
bool PathExists(const std::u16string& path);
// The numbers joined with "," in list order; an empty list gives false and leaves the text
// as it was. The list is emptied in every case.
bool FormatIdListText(std::string& text, std::vector<int32_t>& ids);

}  // namespace talkhub
