#pragma once
// The chat manager: owns every chat window of the process, routes the IM core's chat
// events and server packets to them, opens and creates windows, creates temporary groups
// and sends the windows' packets back through the IM core. UI thread only.
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "ChatDlgs.h"
#include "chatmsg/CHATMSGManager.h"
#include "qzbase/CritSec.h"

class CImDlgManager : public CHATMSGManager {
public:
    explicit CImDlgManager(CHATMSGManagerNotify& notify);
    // Releases every window still open first, as CHATMSG_RELEASECONNECT does.
    virtual ~CImDlgManager();
    CImDlgManager(const CImDlgManager&) = delete;
    CImDlgManager& operator=(const CImDlgManager&) = delete;

    int OnChatmsgNotify(CCmdPacket packet, void* first, void* second) override;
    bool IsUserMsgDlgFlag(uint32_t userid) override;

    // Called by the windows.
    void AddActiveWnd(QWidget* wnd);
    void RemoveActiveWnd(QWidget* wnd);
    void CloseUserMsgDlg(uint32_t userid);
    void CloseTempGroupMsgDlg(uint32_t groupid);
    void CloseGroupMsgDlg(uint32_t groupid);
    // A window released before its creation answer: the answer for its client id reaches nothing.
    void ForgetWaitingTempGroupDlg(uint32_t clientgroupid);
    int GetOpenDlgCount();
    bool IsConnected() const { return m_bConnected; }
    // False when the creation waits for a department count or was refused.
    bool CreateTempGroup(const std::list<tagInviteItem>& items);
    IUserMsgDlg* FindUserMsgDlg(uint32_t userid);
    ITempGroupMsgDlg* FindTempGroupMsgDlg(uint32_t groupid);
    IGroupMsgDlg* FindGroupMsgDlg(uint32_t groupid);
    // Request 4025 with a copy of the packet; nothing is sent while not connected.
    void SendCmdpacket(const CCmdPacket& packet);

    CHATMSGManagerNotify& Notify() { return m_notify; }
    // The id of the outstanding department-count request (0 when none is outstanding).
    uint32_t PendingDepartRequest() const { return m_bDepartRequestOpen ? m_ulRequestID : 0; }

private:
    template <class Dlg>
    struct Entry {
        Dlg* dlg = nullptr;
        QPointer<QWidget> wnd;
        bool Alive() const { return dlg && wnd; }
    };
    template <class Dlg>
    struct DlgMap {
        CCritSec lock;
        std::map<uint32_t, Entry<Dlg>> map;
    };

    template <class Dlg>
    static Dlg* Find(DlgMap<Dlg>& m, uint32_t id);
    // The live windows of a map, taken under its lock; the windows are called afterwards.
    template <class Dlg>
    static std::vector<Entry<Dlg>> Snapshot(DlgMap<Dlg>& m);
    template <class Dlg>
    static void Insert(DlgMap<Dlg>& m, uint32_t id, Dlg* dlg);
    template <class Dlg>
    static void Deliver(DlgMap<Dlg>& m, uint32_t id, CCmdPacket& packet, bool flashUnlessPicture);
    template <class Dlg>
    static void DeliverAll(DlgMap<Dlg>& m, CCmdPacket& packet);
    // Takes the entry out of the map (an empty entry when there is none).
    template <class Dlg>
    static Entry<Dlg> Take(DlgMap<Dlg>& m, uint32_t id);

    void OnUserCmdpacket(CCmdPacket& packet);
    void OnGroupCmdpacket(CCmdPacket& packet);
    void OnTempGroupCmdpacket(CCmdPacket& packet);
    void OnDepartUserCount(CCmdPacket& packet);
    bool OpenUserMsgDlg(uint32_t userid, uint8_t flag);
    bool OpenGroupMsgDlg(uint32_t groupid, uint8_t flag);
    bool OpenTempGroupDlgMsg(uint32_t groupid, uint8_t flag);
    IUserMsgDlg* CreateUserMsgDlg(uint32_t userid, const tagUserInfo& self);
    ITempGroupMsgDlg* CreateTempGroupMsgDlg(uint32_t groupid, const tagUserInfo& self);
    IGroupMsgDlg* CreateDlgGroup(uint32_t groupid, const tagUserInfo& self);
    // departPeople: the server's count for the departments of the list.
    bool CreateTempGroupWithUsers(std::list<tagInviteItem> items, uint64_t departPeople = 0);
    void ReleaseAllDlgs();
    void Request(uint32_t id, uintptr_t first, uintptr_t second);
    tagUserInfo LocalUser();

    uint32_t m_ulRequestID = 1;
    CHATMSGManagerNotify& m_notify;
    bool m_bConnected = true;
    DlgMap<IUserMsgDlg> m_userDlgs;
    DlgMap<ITempGroupMsgDlg> m_tempGroupDlgs;
    DlgMap<ITempGroupMsgDlg> m_waitingTempGroupDlgs;  // by client group id
    DlgMap<IGroupMsgDlg> m_groupDlgs;
    std::vector<QPointer<QWidget>> m_activeWnds;  // most recently activated last
    std::list<tagInviteItem> m_pendingMembers;
    bool m_bDepartRequestOpen = false;
};
