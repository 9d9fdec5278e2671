#pragma once
// The member pane of a work-group window, as the window reaches it, and what the member
// panes of both group windows ask of their window.
#include <QRect>

#include <cstdint>
#include <memory>
#include <string>

#include "srvlink/DBOrgRecords.h"

class CCmdPacket;
class QWidget;

// What the member panes use of their group window. The work-group and temporary-group
// windows implement it.
class IGroupMemberOwner {
public:
    virtual ~IGroupMemberOwner() = default;
    virtual uint32_t GetGroupID() const = 0;
    virtual uint32_t GetLocalUserID() const = 0;
    // A packet for the server; the window hands it to the IM core while connected.
    virtual void SendCmdPacket(CCmdPacket& packet) = 0;
    // The one-to-one chat window with the user, through the chat manager.
    virtual void OpenUserMsgDlg(uint32_t userid) = 0;
    // A request to the IM core (CHATMSG_REQUEST), e.g. 4130 with the user id: the member's card.
    virtual void Request(uint32_t id, uintptr_t first, uintptr_t second) = 0;
    // The member pane's title link was clicked: the right pane switches its bulletin.
    virtual void SwitchBulletin() = 0;
};

// The member-pane interface of the work-group window; slot order is fixed.
class CGroupMemList {
public:
    virtual ~CGroupMemList() = default;
    virtual bool GetListRect(QRect& rect) = 0;                                     // 1
    virtual bool MoveList(int x, int y, int width, int height) = 0;                // 2
    virtual bool ShowList(bool show) = 0;                                          // 3
    virtual bool CreateList(QWidget* parent) = 0;                                  // 4
    virtual bool DestroyList() = 0;                                                // 5
    virtual bool SwitchTitle(bool expanded) = 0;                                   // 6
    virtual bool IsManager(uint32_t userid) = 0;                                   // 7
    virtual bool IsMember() = 0;                                                   // 8
    virtual bool UpdateUserStatus(uint32_t userid, uint8_t status) = 0;            // 9
    virtual bool ReloadMembers() = 0;                                              // 10
    virtual bool SetMemberType(uint32_t userid, const std::string& roleText) = 0;  // 11
    virtual bool AddMember(const tagGROUP_MEMBER_ITEM& member) = 0;                // 12
    virtual bool DeleteMember(uint32_t id, uint32_t kind) = 0;                     // 13
    virtual bool OnMemberListFinish() = 0;                                         // 14
    virtual bool OnDepartItem(uint32_t departid) = 0;                              // 15
    virtual int GetManagerCount() = 0;                                             // 16
};

// Style 3 is the department-by-department browser; every other style yields null. The pane
// is made without a window; CreateList gives it one under the right pane.
std::unique_ptr<CGroupMemList> CreateGroupMemList(int style, IGroupMemberOwner& owner);
