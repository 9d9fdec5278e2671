#pragma once
// The chat windows as the chat manager holds them, and the factory that makes them. The
// one-to-one window, the work-group window and the temporary-group window each implement
// their interface; each gives its QWidget. Windows are released by their release operation,
// which hides them and deletes them later (never by the manager directly).
#include <QWidget>

#include <cstdint>
#include <list>

#include "chatmsg/CHATMSGManager.h"

class CImDlgManager;

// Window messages that the manager sends to the windows (qzplat::CMessageEvent).
inline constexpr uint32_t kMsgScreenCaptureDone = 1384;
inline constexpr uint32_t kMsgCaptureCancelled = 1686;
inline constexpr uint32_t kMsgRefreshStatus = 2029;
inline constexpr uint32_t kMsgConnectionLost = 2031;
inline constexpr uint32_t kMsgSignedIn = 2032;

// Dialog ids of the windows' creation.
inline constexpr int kUserMsgDlgId = 29000;
inline constexpr int kTempGroupMsgDlgId = 29000;
inline constexpr int kGroupMsgDlgId = 1000;

// The one-to-one window.
class IUserMsgDlg {
public:
    // Own operations, in slot order.
    virtual bool IsUserMsgDlgFlag() = 0;                                   // 1 automatic replies muted
    virtual QWidget* GetWnd() = 0;                                         // 2 the window itself
    virtual void OnProcessCmdPacket(CCmdPacket& packet) = 0;               // 3
    virtual void OnLostUserMsg(tagLostMsgInfo& info) = 0;                  // 4 lost-message notice
    virtual void SendFile() = 0;                                           // 5 send a file
    virtual void PasteToEdit() = 0;                                        // 6
    virtual void UpdateUserStatus(uint32_t userid, uint8_t status) = 0;    // 7
    virtual void RefreshUserStatus() = 0;                                  // 8
    virtual void OnStartDesktopCall() = 0;                                 // 9
    virtual void CreateTempGroup(std::list<tagInviteItem>& items) = 0;     // 10
    virtual void OnPartnerOffline() = 0;                                   // 11
    virtual void OnServerLinkLost() = 0;                                   // 12
    virtual void ReleaseConnections() = 0;                                 // 13
    // Creation by the manager: made as its dialog on the desktop (false: no window), then
    // shown, placed and the input focused.
    virtual bool CreateDlg() = 0;
    virtual void ShowDlg() = 0;

protected:
    virtual ~IUserMsgDlg() = default;
};

// The temporary-group window.
class ITempGroupMsgDlg {
public:
    virtual QWidget* GetWnd() = 0;
    virtual void OnProcessCmdPacket(CCmdPacket& packet) = 0;
    virtual void OnLostTempGroupMsg(tagLostMsgInfo& info) = 0;
    virtual void UpdateUserStatus(uint32_t userid, uint8_t status) = 0;
    virtual void SetGroupID(uint32_t groupid) = 0;
    virtual uint32_t NextClientGroupId() = 0;
    virtual void CreateTempGroup(std::list<tagInviteItem>& items) = 0;
    virtual void JoinTempGroup(uint32_t groupid) = 0;
    virtual void GetTempGroupMember() = 0;
    virtual bool IsReady() = 0;
    virtual void SendServerFile() = 0;
    virtual void ReleaseConnections() = 0;
    virtual bool CreateDlg() = 0;
    // Titled, placed, focused and shown.
    virtual void ShowDlg(const QString& title) = 0;

protected:
    virtual ~ITempGroupMsgDlg() = default;
};

// The work-group window.
class IGroupMsgDlg {
public:
    virtual QWidget* GetWnd() = 0;
    virtual void OnProcessCmdPacket(CCmdPacket& packet) = 0;
    virtual void OnLostGroupMsg(tagLostMsgInfo& info) = 0;
    virtual void UpdateUserStatus(uint32_t userid, uint8_t status) = 0;
    virtual void UpdateDlgUserStatus() = 0;
    virtual void SelectAndSendFiles() = 0;
    virtual void Release() = 0;
    virtual bool CreateDlg() = 0;
    // Focused and shown.
    virtual void ShowDlg() = 0;

protected:
    virtual ~IGroupMsgDlg() = default;
};

// Makes the windows; a kind it does not make answers null (opening then fails like a
// failed creation).
class IChatDlgFactory {
public:
    virtual ~IChatDlgFactory() = default;
    virtual IUserMsgDlg* NewUserMsgDlg(CHATMSGManagerNotify&, CImDlgManager&, const tagUserInfo& /*peer*/,
                                       const tagUserInfo& /*self*/) {
        return nullptr;
    }
    virtual ITempGroupMsgDlg* NewTempGroupMsgDlg(CHATMSGManagerNotify&, CImDlgManager&, const tagUserInfo& /*self*/) {
        return nullptr;
    }
    virtual IGroupMsgDlg* NewGroupMsgDlg(CHATMSGManagerNotify&, CImDlgManager&, const tagGROUP_ITEM& /*group*/,
                                         const tagUserInfo& /*self*/) {
        return nullptr;
    }
};

namespace chatmsg {
// The library's window factory (not owned); null makes no windows. Until one is set the
// library's one-to-one window factory makes them.
void SetChatDlgFactory(IChatDlgFactory* factory);
IChatDlgFactory* OneToOneDlgFactory();
IChatDlgFactory* GetChatDlgFactory();
}  // namespace chatmsg
