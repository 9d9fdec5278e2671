#pragma once
// The temporary-group chat window: the left pane (conversation view above the input pane) and
// the member pane; the creation handshake, invitations under the one size rule, member
// notices, the group's lines, leaving and renaming. The chat manager makes, feeds and
// releases it. UI thread only: member notices that arrive before the window is ready wait in
// a list and are applied in order when the member list is complete (timer 102).
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ChatDlgs.h"
#include "DlgChatLog.h"
#include "DlgChatmsgEdit.h"
#include "DlgFileStatus.h"
#include "DlgTempGroupMulRece.h"
#include "GroupFileTrans.h"
#include "GroupMemList.h"
#include "GroupMessageComposer.h"
#include "GroupWindowParts.h"
#include "GroupMsgView.h"
#include "GroupPanes.h"
#include "ImDlgManager.h"
#include "TempGroupRules.h"
#include "qzbase/ImageList.h"
#include "qzui/QZDlgModel.h"
#include "qzui/controls/QZTabbtn.h"

class QLineEdit;
class QMimeData;

// The rename dialog of the temporary group: one line with the current name.
class CDlgEditGroupName : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 29039;
    static constexpr int kMaxName = 64;
    explicit CDlgEditGroupName(const QString& name, QWidget* parent = nullptr);
    QString Name() const;
    QLineEdit& Edit() { return *m_edit; }

private:
    QLineEdit* m_edit = nullptr;
};

class CDlgTempGroupMsg : public qz::UI::Dialogs::CQZDlgModel,
                         public ITempGroupMsgDlg,
                         public IGroupViewOwner,
                         public IGroupMemberOwner,
                         public CChatmsgEditNotify,
                         public chatmsg::GroupChatLogNotify {
    Q_OBJECT
public:
    static constexpr unsigned IDD = 29000;
    // Tool button ids are this plus the skin record's SourceID (from 1): 29003 on.
    static constexpr int kFirstButton = 29002;
    static constexpr int kMinWidth = 500, kMinHeight = 430, kMinHeightWithFiles = 562;
    static constexpr int kFileTab = 1111, kHistoryTab = 1112;
    static constexpr int kHistoryWiden = 350, kRestoreWiden = 300;
    // Tool buttons, in skin order.
    enum : int {
        ID_SENDFILE = 29003, ID_INVITE, ID_MOBILEMSG, ID_MAIL, ID_PHONEMEETING, ID_EXITGROUP,
        ID_LASTTOOL = 29012
    };
    // Request attribute "issingledlg" of the window's own department counts.
    static constexpr uint32_t kSingleDlgCount = 2;
    // The rename dialog: the current name; false when cancelled.
    using NameEditor = std::function<bool(QWidget* parent, QString& name)>;
    // Null restores the default (CDlgEditGroupName). The picker is the one-to-one window's
    // (chatmsg::SetUserPicker).
    static void SetNameEditor(NameEditor editor);

    CDlgTempGroupMsg(CHATMSGManagerNotify& notify, CImDlgManager& manager, const tagUserInfo& self);
    ~CDlgTempGroupMsg() override;

    // ITempGroupMsgDlg
    QWidget* GetWnd() override { return this; }
    void OnProcessCmdPacket(CCmdPacket& packet) override;
    void OnLostTempGroupMsg(tagLostMsgInfo& info) override { View().OnLostMsg(info); }
    void UpdateUserStatus(uint32_t userid, uint8_t status) override { m_memberPane.UpdateUserStatus(userid, status); }
    void SetGroupID(uint32_t groupid) override;
    uint32_t NextClientGroupId() override;
    void CreateTempGroup(std::list<tagInviteItem>& items) override;
    void JoinTempGroup(uint32_t groupid) override;
    void GetTempGroupMember() override;
    bool IsReady() override { return m_bReady; }
    void SendServerFile() override { m_files->SelectAndSendFiles(); }
    void ReleaseConnections() override;
    bool CreateDlg() override;
    void ShowDlg(const QString& title) override;

    // IGroupViewOwner and IGroupMemberOwner
    CHATMSGManagerNotify& GetManagerNotify() override { return m_notify; }
    uint32_t GetGroupID() const override { return m_ulGroupID; }
    uint32_t GetLocalUserID() const override { return m_self.userid; }
    const tagUserInfo& GetLocalUser() override { return m_self; }
    QString GetGroupTitle() override { return m_groupName; }
    bool HasInputText() override;
    void FocusInput() override;
    void CloseWindow() override { close(); }
    bool FindWaitingImageName(int id, std::string& name) override { return m_files->FindWaitingImageName(id, name); }
    void AddWaitingImage(const std::string& name, int id) override { m_files->WaitForImage(name, id); }
    bool TakeEarlyPicture(const std::string& name, QString& path) override { return m_files->TakeEarlyPicture(name, path); }
    bool TakeWaitingDownload(const std::string&) override { return false; }
    void DownloadfileforNoInterface(const std::string&, int) override {}
    void SendPacket(CCmdPacket& packet) override { SendTempGroupMsgPacket(packet); }
    void Acknowledge(const CCmdPacket& ack) override { SendCmdpacket(ack); }
    void SendCmdPacket(CCmdPacket& packet) override { SendCmdpacket(packet); }
    void AddPendingPicture(const QString& path) override { m_files->AddPendingPicture(path); }
    void UploadPendingPictures() override { SendPendingPictures(); }
    void ShowNotice(const QString& text, bool warning, bool inView) override;
    void OnAskLink(uint32_t) override {}
    bool IsConnected() override { return m_manager.IsConnected(); }
    void OpenUserMsgDlg(uint32_t userid) override;
    void Request(uint32_t id, uintptr_t first, uintptr_t second) override;
    void SwitchBulletin() override {}

    // CChatmsgEditNotify
    void OnInputState(int, int) override {}
    QZ_Base::CImageList* GetFaceImageList() override { return &m_imageList; }
    void GetShieldState(bool& shielded) override;
    void GetUserConfigDir(QString& folder) override;
    void OnFontChanged(int changed) override { m_input.fontChanged = changed != 0; }
    void OnSendMsg(CMsgRichEdit* edit) override { OnSendMessage(edit); }
    void OnScreenCapture() override;
    void OnClearMsgView() override { View().OnClearAll(); }
    void OnShowHistory() override;
    void OnEditQuickReply() override { Request(4026, 0, 0); }
    void SetShield(int shield) override;
    void SetSnapHide(bool hide) override { WriteInputSetting(ConfigFile(), u"IsSnapSelHide", m_input.snapHide = hide); }
    void GetSnapHide(bool& hide) override { hide = m_input.snapHide; }
    void SetCtrlEnterSend(bool ctrlEnter) override {
        WriteInputSetting(ConfigFile(), u"IsCtrlEnter", m_input.ctrlEnter = ctrlEnter);
    }
    void GetCtrlEnterSend(bool& ctrlEnter) override { ctrlEnter = m_input.ctrlEnter; }
    void CloseWnd() override { close(); }
    void SendFiles(const std::list<QString>& paths) override {
        if (m_ulGroupID == 0) return;
        for (const QString& path : paths) SendFile(path);
    }

    // ChatLogNotify
    QZ_Base::CImageList* GetImageList() override { return &m_imageList; }

    // Tool commands 29003-29012 and the tab buttons 1111-1115.
    bool OnCommand(int id, int code) override;
    void ApplyInputSettings() { chatmsg::ApplyInputSettings(ConfigFile(), m_left.Input(), m_input); }
    // The file side: command 29003, one file, pictures of sent lines, offers and hang-ups.
    void ClickTransFile() { SendServerFile(); }
    bool SendFile(const QString& path) { return m_files->SendFile(path); }
    void SendPicture(const QString& path) { m_files->UploadPicture(path); }
    void SendPendingPictures() { m_files->UploadPendingPictures(); }
    void AcceptFileRingCall(uint32_t id) { m_files->ReceiveFile(id, true); }
    bool AcceptFileRingCallTo(uint32_t id) { return m_files->ReceiveFile(id, false); }
    void HangupFileRingCall(uint32_t id, bool userOffline) { m_files->HangupReceive(id, userOffline); }
    void HangupAllFileCall(bool userOffline) { m_files->HangupAll(userOffline); }
    chatmsg::GroupFileSide& Files() { return *m_files; }

    // Where the chat manager shows a new window: its own rectangle for the first, else the
    // remembered one moved on (NextTempGroupRect); the result is remembered.
    QRect GetNewWindowRect();

    // 1 when the message was handled, 0 when nothing was sent.
    int OnSendMessage(CMsgRichEdit* edit);
    // Namespace, command, sender and group set; sent while connected.
    void SendTempGroupMsgPacket(CCmdPacket& packet);
    // A file-transfer packet as USER_DATA to the user: in XNS_TEMP_GROUP when it names a group
    // ("groupid" not 0), else in XNS_IM.
    void SendUserDataPacket(uint32_t userid, CCmdPacket packet);
    // Dropped while the chat manager reports the connection down (local effects are kept).
    void SendCmdpacket(CCmdPacket packet);

    // Command 29004: the picker, then the invitation of the chosen people and departments.
    void OnInvite();
    // The invitation of chosen people and departments (the picker's and the drop's second step).
    void InviteMembers(std::vector<tagGROUP_MEMBER_ITEM> chosen);
    // A drop in the "DropVideoData" format; false when refused.
    bool OnDrop(const QMimeData* data, bool own);
    // Command 29008.
    void OnExitGroup();
    // A click on the name link: the rename dialog, then RenameGroup.
    void OnRenameGroup();
    // Sends EDIT_GROUP_NAME and takes the name; nothing for an empty name or before the group
    // has its server id.
    bool RenameGroup(const QString& name);

    bool IsMember(uint32_t id, uint32_t type) const;
    // The window text and the member pane's title.
    void SetCaption(const QString& caption);
    const std::vector<tagGROUP_MEMBER_ITEM>& MemberItems() const { return m_members; }
    uint32_t ClientGroupId() const { return m_clientId; }
    const QString& GroupName() const { return m_groupName; }
    size_t WaitingNotices() const { return m_early.size(); }
    // The outstanding department count ("departlist"; empty when none).
    const std::string& PendingDepartList() const { return m_pendingDeparts; }
    QTimer& MembersTimer() { return m_timer102; }
    // Timer 102 at once when it runs (tests drive the timers by hand).
    bool FireMembersTimer();
    // The line queue: timer 101 (800 ms after the last queued line) takes the batch out and
    // sorts it; the pop timer shows one line each 50 ms.
    static constexpr int kQueueDelayMs = 800, kPopDelayMs = 50;
    bool FireQueueTimer();
    bool FirePopTimer();
    QTimer& QueueTimer() { return m_timer101; }
    QTimer& PopTimer() { return m_popTimer; }
    size_t QueuedLines() const { return m_queue.size() + m_flushing.size(); }
    bool IsNeedPushMsg() const { return m_bNeedPush; }
    const QString& LastNotice() const { return m_lastNotice; }
    CDlgTempGroupLeft& Left() { return m_left; }
    CDlgTempGroupMulRece& MemberPane() { return m_memberPane; }
    QLabel& CaptionLink() { return m_captionLink; }
    CDlgTempGroupMsgView& View() { return m_left.MsgView(); }
    bool IsHistoryOpen() const { return m_bHistoryOpen; }
    int SelectedTab() const { return m_nSelectedTab; }
    CDlgChatLog* ChatLogPane() const { return m_pChatLog; }
    CDlgFileStatusMgr& FileList() { return m_fileList; }
    CQZTabbtn& TabButton(int command) { return command == kFileTab ? m_fileTab : m_historyTab; }
    QWidget* ToolButton(int id) const { return chatmsg::FindToolButton(m_vecPngBtn, id); }
    QRect RestoreRect() const { return m_rcRestore; }
    int WidthThreshold() const { return m_nMinWidth; }
    bool IsCtrlEnter() const { return m_input.ctrlEnter; }
    bool IsSnapHide() const { return m_input.snapHide; }
    // The member rows are written by a worker; true once it reported back.
    bool MembersStored() const { return m_bMembersStored; }
    bool IsClosePending() const { return m_bClosePending; }
    void SetClock(std::function<uint32_t()> clock) { m_clock = std::move(clock); }

protected:
    bool OnInitDialog() override;
    void DoSize(int sized) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    struct Notice {
        bool join = true;
        tagGROUP_MEMBER_ITEM member;
    };
    tagGROUP_MEMBER_ITEM MemberFrom(CCmdPacket& packet, const char* idKey) const;
    QString MemberName(const tagGROUP_MEMBER_ITEM& m) const;
    bool AddInvitee(const tagGROUP_MEMBER_ITEM& m);
    // Adds each record (inviting it when the group exists); the names of the first five.
    std::string AddList(const std::vector<tagGROUP_MEMBER_ITEM>& list);
    void OnMembersReady();
    void OnMessage(CCmdPacket& packet);
    void OnQueueTimer();
    void OnPopTimer();
    void OnMemberJoined(const tagGROUP_MEMBER_ITEM& m);
    void OnMemberExited(const tagGROUP_MEMBER_ITEM& m);
    void OnDepartUserCount(CCmdPacket& packet);
    // True when within; else the notice of that road.
    bool SizeAllowed(uint64_t people);
    void RecalcLayout();
    void ShowToolButtons();
    void OnMembersStored();
    QString ConfigFile() const { return chatmsg::ChatConfigFile(m_notify); }
    static void WriteInputSetting(const QString& file, const char16_t* key, bool value) {
        chatmsg::WriteInputSetting(file, key, value);
    }
    chatmsg::GroupMessageComposer Composer() const;

    CHATMSGManagerNotify& m_notify;
    CImDlgManager& m_manager;
    tagUserInfo m_self;
    CDlgTempGroupLeft m_left;
    CDlgTempGroupMulRece m_memberPane;
    QLabel m_captionLink;
    CDlgFileStatusMgr m_fileList;
    CDlgChatLog* m_pChatLog = nullptr;  // a child of the window
    CQZTabbtn m_fileTab, m_historyTab;
    std::vector<stBtnInfo> m_tabInfo;
    std::unique_ptr<chatmsg::GroupFileSide> m_files;
    QTimer m_fileTimer;  // 1000: progress of the transfers
    bool m_bHistoryOpen = false;
    int m_nSelectedTab = 1;
    int m_nBaseWidth = 0;
    bool m_bMembersStored = false, m_bClosePending = false;
    std::thread m_storeWorker;  // writes the member rows; reports back by a queued call
    QZ_Base::CImageList m_imageList;
    std::vector<tagGROUP_MEMBER_ITEM> m_members;
    std::vector<Notice> m_early;               // member notices before ready, in order
    std::vector<tagGROUP_MEMBER_ITEM> m_pending;  // invitation waiting for a department count
    std::string m_pendingDeparts;
    QString m_groupName, m_lastNotice;
    QTimer m_timer102, m_timer101, m_popTimer;
    std::vector<CCmdPacket> m_queue;             // lines waiting for timer 101
    std::deque<CCmdPacket> m_flushing;           // the sorted batch being shown
    bool m_bNeedPush = true;
    std::function<uint32_t()> m_clock;
    uint32_t m_ulGroupID = 0, m_clientId = 0;
    bool m_bReady = false, m_bReleased = false;
    chatmsg::InputSettings m_input;
};

namespace chatmsg {
// The position of a new temporary-group window: its own rectangle when nothing is remembered
// or no chat window is open; else the remembered one 20 pixels right and down while that stays
// inside the work area, otherwise at the top (y = 10), and at the left (x = 10) when its right
// edge would leave the work area.
QRect NextTempGroupRect(const QRect& remembered, const QRect& own, int openWindows, const QRect& workArea);
// The rectangle remembered for all temporary-group windows of the process.
QRect RememberedTempGroupRect();
void SetRememberedTempGroupRect(const QRect& rect);
// The temporary-group window as the library's window factory makes it.
ITempGroupMsgDlg* NewTempGroupDlg(CHATMSGManagerNotify& notify, CImDlgManager& manager, const tagUserInfo& self);
// The key of a temporary group's lines in USER_DATA packets: "userid " with its blank.
inline constexpr char kTempGroupUserKey[] = "userid ";
}  // namespace chatmsg
