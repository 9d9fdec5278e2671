/*
 * Declares a window that mostly passes calls on: file work goes to m_files, conversation work to
 * the left pane, members and bulletin to the right pane. Group packets leave through
 * SendGroupMsgPacket, ready-made ones through SendCmdpacket. Many inline methods use m_files
 * without a test, so it has to be set before they are called. Shown lines carry the window's own
 * number, and m_storedIds leads from that number to the stored message id.
 */
#pragma once
// The work-group chat window: the left pane (conversation view above the input pane), the
// right pane (bulletin above the member pane), the group's server packets, and the send road
// through the group message composer. The chat manager makes, feeds and releases it. UI
// thread only.
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <map>
#include <string>
#include <vector>

#include "ChatDlgs.h"
#include "DlgChatLog.h"
#include "DlgChatmsgEdit.h"
#include "DlgFileStatus.h"
#include "DlgGroupRvsAsk.h"
#include "GroupFileTrans.h"
#include "GroupMemList.h"
#include "GroupWindowParts.h"
#include "GroupMessageComposer.h"
#include "GroupMsgView.h"
#include "GroupPanes.h"
#include "ImDlgManager.h"
#include "qzbase/ImageList.h"
#include "qzui/QZDlgModel.h"
#include "qzui/controls/QZTabbtn.h"

namespace chatmsg {
// The rectangles of the window's panes in a client rectangle.
struct GroupLayout {
    QRect left, side;
};
// Takes a client rectangle and two flags but no window, so the panes' places can be worked out
// without one.
GroupLayout GroupMsgLayout(const QRect& client, bool historyOpen, bool fileItems);

}  // namespace chatmsg

// One object answers the view, the member list, the input pane and the chat log, so some requests
// arrive under two names, such as CloseWindow and CloseWnd, or GetImageList and GetFaceImageList.
// Change both of a pair together.
class CDlgGroupMsg : public qz::UI::Dialogs::CQZDlgModel,
                     public IGroupMsgDlg,
                     public IGroupViewOwner,
                     public IGroupMemberOwner,
                     public CChatmsgEditNotify,
                     public chatmsg::GroupChatLogNotify {
    Q_OBJECT
public:
    static constexpr unsigned IDD = 1000;
    static constexpr int kFirstButton = 29102;
    static constexpr int kMinWidth = 500, kMinHeight = 430;
    static constexpr uint32_t kMsgReloadMembers = 6055;
    // The leading :: is needed: without it the name would mean the member being declared here, not
    // the global constant.
    static constexpr uint32_t kMsgCaptureCancelled = ::kMsgCaptureCancelled;
    static constexpr int kFileTab = 1111, kHistoryTab = 1112;
    static constexpr int kHistoryWiden = 350, kRestoreWiden = 300;
    // Tool buttons, in skin order.
    enum : int {
        // The unnumbered names count up from 29103, so ID_GROUPSET is 29105 and ID_EXITGROUP
        // 29108, the command of OnExitGroup. A name put in the middle would shift those after it;
        // 29109 to 29111 have no name here.
        ID_SENDFILE = 29103, ID_MOBILEMSG, ID_GROUPSET, ID_MAIL, ID_PHONEMEETING, ID_EXITGROUP,
        ID_LASTTOOL = 29112
    };

    CDlgGroupMsg(CHATMSGManagerNotify& notify, CImDlgManager& manager, const tagGROUP_ITEM& group,
                 const tagUserInfo& self);
    ~CDlgGroupMsg() override;

    // IGroupMsgDlg
    QWidget* GetWnd() override { return this; }
    void OnProcessCmdPacket(CCmdPacket& packet) override;
    void OnLostGroupMsg(tagLostMsgInfo& info) override;
    void UpdateUserStatus(uint32_t userid, uint8_t status) override;
    void UpdateDlgUserStatus() override;
    void SelectAndSendFiles() override { m_files->SelectAndSendFiles(); }
    void Release() override;
    bool CreateDlg() override;
    void ShowDlg() override;

    // IGroupViewOwner and IGroupMemberOwner
    CHATMSGManagerNotify& GetManagerNotify() override { return m_notify; }
    uint32_t GetGroupID() const override { return m_group.groupid; }
    uint32_t GetLocalUserID() const override { return m_self.userid; }
    const tagUserInfo& GetLocalUser() override { return m_self; }
    // fromStdString reads the bytes as UTF-8, so groupname has to be held in that encoding.
    QString GetGroupTitle() override { return QString::fromStdString(m_group.groupname); }
    bool HasInputText() override;
    void FocusInput() override;
    // Goes through close(), so closeEvent runs just as when the user closes the window.
    void CloseWindow() override { close(); }
    bool FindWaitingImageName(int id, std::string& name) override { return m_files->FindWaitingImageName(id, name); }
    void AddWaitingImage(const std::string& name, int id) override { m_files->WaitForImage(name, id); }
    bool TakeEarlyPicture(const std::string& name, QString& path) override { return m_files->TakeEarlyPicture(name, path); }
    bool TakeWaitingDownload(const std::string& name) override { return m_files->TakeWaitingDownload(name); }
    // The int is ignored; the name alone picks the download to restart.
    void DownloadfileforNoInterface(const std::string& name, int) override { m_files->RestartDownload(name); }
    void SendPacket(CCmdPacket& packet) override { SendGroupMsgPacket(packet); }
    void Acknowledge(const CCmdPacket& ack) override { SendCmdpacket(ack); }
    // Differs from SendCmdpacket by one capital letter. This is the interface's form, taking a
    // reference; the other takes a copy, so the caller's packet stays as it was. Neither adds the
    // group fields that SendGroupMsgPacket sets.
    void SendCmdPacket(CCmdPacket& packet) override { SendCmdpacket(packet); }
    void AddPendingPicture(const QString& path) override { m_files->AddPendingPicture(path); }
    void UploadPendingPictures() override { m_files->UploadPendingPictures(); }
    void ShowNotice(const QString& text, bool warning, bool inView) override;
    // The result is dropped, so the view does not learn whether a dialog opened.
    void OnAskLink(uint32_t line) override { OpenRvsAsk(line); }
    bool IsConnected() override { return m_manager.IsConnected(); }
    void OpenUserMsgDlg(uint32_t userid) override;
    void Request(uint32_t id, uintptr_t first, uintptr_t second) override;
    void SwitchBulletin() override { m_right.SwitchBulletin(); }

    // CChatmsgEditNotify
    void OnInputState(int, int) override {}
    QZ_Base::CImageList* GetFaceImageList() override { return &m_imageList; }
    void GetShieldState(bool& shielded) override;
    void GetUserConfigDir(QString& folder) override;
    // Kept in memory only, unlike the two settings below, which are also written to the
    // configuration file.
    void OnFontChanged(int changed) override { m_input.fontChanged = changed != 0; }
    void OnSendMsg(CMsgRichEdit* edit) override { OnSendMessage(edit); }
    void OnScreenCapture() override;
    void OnClearMsgView() override { View().ClearAll(); }
    void OnShowHistory() override;
    void OnEditQuickReply() override { Request(4026, 0, 0); }
    void SetShield(int shield) override;
    // The assignment inside the call sets the field and yields the value to write, so memory and
    // file get the same setting.
    void SetSnapHide(bool hide) override { WriteInputSetting(ConfigFile(), u"IsSnapSelHide", m_input.snapHide = hide); }
    void GetSnapHide(bool& hide) override { hide = m_input.snapHide; }
    void SetCtrlEnterSend(bool ctrlEnter) override {
        WriteInputSetting(ConfigFile(), u"IsCtrlEnter", m_input.ctrlEnter = ctrlEnter);
    }
    void GetCtrlEnterSend(bool& ctrlEnter) override { ctrlEnter = m_input.ctrlEnter; }
    void CloseWnd() override { close(); }
    // Each result is ignored, so a refused file does not stop the rest: if the second of three
    // fails, the third is still tried.
    void SendFiles(const std::list<QString>& paths) override {
        for (const QString& path : paths) SendGroupFile(path);
    }

    // ChatLogNotify
    QZ_Base::CImageList* GetImageList() override { return &m_imageList; }

    // The knowledge question of a shown line (its push link); false without a dialog.
    bool OpenRvsAsk(uint32_t line);
    // The open knowledge-question dialogs (CDlgGroupRvsAsk, made by the web library).
    std::vector<qz::UI::Dialogs::CQZDlgEx*> RvsAskDlgs() const;
    bool OnCommand(int id, int code) override;

    // The file side: checks and uploads one file; receives an offered one.
    bool SendGroupFile(const QString& path) { return m_files->SendFile(path); }
    bool ReceiveGroupFile(uint32_t id, bool direct) { return m_files->ReceiveFile(id, direct); }
    void ShowTip(const QString& text, bool warning, bool inView) { ShowNotice(text, warning, inView); }
    void HangupAllFileCall() { m_files->HangupAll(false); }
    chatmsg::GroupFileSide& Files() { return *m_files; }
    const QString& LastNotice() const { return m_lastNotice; }

    // 1 when the message was handled, 0 when nothing was sent.
    int OnSendMessage(CMsgRichEdit* edit);
    // Namespace, command, sender and group set; sent while connected.
    void SendGroupMsgPacket(CCmdPacket& packet);
    void SendCmdpacket(CCmdPacket packet);
    // Command 29108.
    void OnExitGroup();
    // The chatmsg:: prefix is needed because this member hides the free function of the same name.
    void ApplyInputSettings() { chatmsg::ApplyInputSettings(ConfigFile(), m_left.Input(), m_input); }

    const tagGROUP_ITEM& Group() const { return m_group; }
    CDlgGroupMainLeft& Left() { return m_left; }
    CDlgGroupMainRight& Right() { return m_right; }
    CDlgGroupMsgView& View() { return m_left.MsgView(); }
    CGroupMemList* Members() const { return m_right.MemberList(); }
    // Stored message id of each line number.
    const std::map<uint32_t, uint32_t>& StoredIds() const { return m_storedIds; }
    uint32_t LineCount() const { return m_nLine; }
    bool IsHistoryOpen() const { return m_bHistoryOpen; }
    int SelectedTab() const { return m_nSelectedTab; }
    CDlgChatLog* ChatLogPane() const { return m_pChatLog; }
    CDlgFileStatusMgr& FileList() { return m_fileList; }
    // Whatever is not kFileTab gives the history button, unknown commands included, so the caller
    // must pass one of the two tab ids.
    CQZTabbtn& TabButton(int command) { return command == kFileTab ? m_fileTab : m_historyTab; }
    // m_rcRestore, m_bMaximized and m_nMinWidth are not fields of this class; they are inherited,
    // so base class code may change them too.
    QRect RestoreRect() const { return m_rcRestore; }
    bool IsFrameMaximized() const { return m_bMaximized; }
    int WidthThreshold() const { return m_nMinWidth; }
    // The tool button of that command, or null.
    QWidget* ToolButton(int id) const;
    void SetClock(std::function<uint32_t()> clock) { m_clock = std::move(clock); }

protected:
    bool OnInitDialog() override;
    void DoSize(int sized) override;
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void OnGroupMsg(CCmdPacket& packet);
    void SetTitleFromGroup();
    void RecalcLayout();
    void SetupTabButtons();
    void ShowToolButtons();
    void OnCaptureEnd(bool taken);
    void AppendPushLine(const QString& text, int color, uint32_t line);
    // The path is asked for again on each call and not kept, so no stale copy can arise here.
    QString ConfigFile() const { return chatmsg::ChatConfigFile(m_notify); }
    // The inner call must keep its chatmsg:: prefix; without it this method would call itself
    // without end.
    static void WriteInputSetting(const QString& file, const char16_t* key, bool value) {
        chatmsg::WriteInputSetting(file, key, value);
    }
    uint32_t Now() const;
    QString TimeText(uint32_t seconds) const;
    // Returned by value, and the window has no field for it, so nothing set on one composer
    // carries over to the next call.
    chatmsg::GroupMessageComposer Composer() const;

    // Held by reference, as is m_manager, so both must outlive the window. The group and user
    // below are the window's own values and do not follow later changes made elsewhere.
    CHATMSGManagerNotify& m_notify;
    CImDlgManager& m_manager;
    tagGROUP_ITEM m_group;
    tagUserInfo m_self;
    CDlgGroupMainLeft m_left;
    CDlgGroupMainRight m_right;
    QZ_Base::CImageList m_imageList;
    std::vector<QString> m_keywords;
    // Line numbers and message ids are both uint32_t, so the compiler will not notice a mix-up.
    // Look up with find: operator[] would add an entry with id 0 for an unknown line.
    std::map<uint32_t, uint32_t> m_storedIds;
    // Empty until SetClock gives it a function; calling an empty std::function throws, so test it
    // first.
    std::function<uint32_t()> m_clock;
    uint32_t m_nLine = 0;
    chatmsg::InputSettings m_input;
    bool m_bClosing = false, m_bReleased = false;
    bool m_bHistoryOpen = false;
    int m_nSelectedTab = 0;
    int m_nSavedWidthValue = 0;
    // Null at the start, so test before use. Qt deletes it with the window as a child.
    CDlgChatLog* m_pChatLog = nullptr;  // a child of the window
    CDlgFileStatusMgr m_fileList;
    CQZTabbtn m_fileTab, m_historyTab;
    std::vector<stBtnInfo> m_tabInfo;
    // Members go in reverse order of declaration, so m_fileTimer is gone before m_files, and
    // m_files before the file list and the panes.
    std::unique_ptr<chatmsg::GroupFileSide> m_files;
    QTimer m_fileTimer;  // 1000: progress of the transfers
    QString m_lastNotice;
    QRect m_rcFileArea;
    QTimer m_memberTimer;  // shows the member list again after a layout
    // An entry turns null by itself when its dialog is deleted elsewhere, so skip nulls when
    // walking the list. The dialogs have no Qt parent and are not deleted on close, which is why
    // the window has to do it.
    std::vector<QPointer<qz::UI::Dialogs::CQZDlgEx>> m_rvsAsks;  // owned; deleted with the window
};

namespace chatmsg {
// The work-group window as the library's window factory makes it.
IGroupMsgDlg* NewWorkGroupDlg(CHATMSGManagerNotify& notify, CImDlgManager& manager, const tagGROUP_ITEM& group,
                              const tagUserInfo& self);
}  // namespace chatmsg
