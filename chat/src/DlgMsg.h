#pragma once
// The one-to-one chat window: the header with the partner's picture, name, status and
// signature, the tool row, the left pane (message view, input pane), the right pane or the
// open tab pane, the file side, the incoming queue and the sending road. The chat manager
// makes it through the library's one-to-one window factory. UI thread only.
#include <QImage>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ChatDlgs.h"
#include "ChatmsgFileTrans.h"
#include "DesktopSession.h"
#include "DlgChatLog.h"
#include "DlgMainPanes.h"
#include "VideoRingNotify.h"
#include "ImDlgManager.h"
#include "Tablayout.h"
#include "qzbase/CritSec.h"
#include "qzbase/ImageList.h"
#include "qzui/QZDlgModel.h"
#include "qzui/controls/HyperLink.h"

class CIMVideoDlg;
class CImVideoRingDlg;

namespace chatmsg {
// The people picker of invitations: answers true on OK with the chosen departments and users.
// preselected holds the partner and the signed-in user.
using UserPicker = std::function<bool(QWidget* parent, const std::list<tagUserInfo>& preselected,
                                      std::list<tagDEPART_ITEM>& departs, std::list<tagUserInfo>& users)>;
// Null restores the default (the user picker dialog).
void SetUserPicker(UserPicker picker);
// Runs the picker that is set (else the dialog); false when cancelled.
bool RunUserPicker(QWidget* parent, CHATMSGManagerNotify& notify, const std::list<tagUserInfo>& preselected,
                   uint32_t self, std::list<tagDEPART_ITEM>& departs, std::list<tagUserInfo>& users);
}  // namespace chatmsg

class CDlgRemoteHelp;
class CDlgRemoteMgr;
class CDlgRemoteImage;

class CDlgMsg : public qz::UI::Dialogs::CQZDlgModel,
                public IUserMsgDlg,
                public IDesktopSessionOwner,
                public IMsgViewOwner,
                public ChatLogNotify,
                public LocalMgrNotify,
                public CChatmsgEditNotify,
                public TablayOutNotify,
                public VideoRingNotify {
    Q_OBJECT
public:
    static constexpr unsigned IDD = 29000;
    static constexpr int kFirstButton = 29002;  // skin ids 1-8 are 29003-29010
    enum Command : int {
        ID_SENDFILE = 29003, ID_INVITE, ID_MOBILEMSG, ID_REMOTEHELP, ID_MAIL, ID_VIDEO, ID_VIDEOSET, ID_PHONEMEETING,
        IDC_PEERPICTURE = 29022,
    };
    enum Timer : int { kFaceTimer = 100, kQueueTimer = 101, kFlushStep = 102, kShakeTimer = 103, kFileTimer = 1000 };
    enum Msg : uint32_t {
        WM_LINKCLICK = 1145, WM_CAPTUREDONE = 1384, WM_RESTORED = 1686, WM_TYPING = 1225, WM_POPMSG = 2024,
        WM_DESTROYDLG = 2025, WM_PARTNEROFF = 2026, WM_HEADER = 2027, WM_LINKLOST = 2031, WM_DRAGOVER = 3001,
        WM_DROP = 3002, WM_DROPEFFECT = 3003, WM_USERDATA = 6053,
    };
    static constexpr int kLineKind = 28;
    static constexpr int kHeaderHeight = 52;
    static constexpr int kQueueMs = 350, kFlushStepMs = 50, kShakeMs = 3000;
    static constexpr int kMaxPictures = 20;
    static constexpr uint32_t kMaxGroup = 201;

    CDlgMsg(CHATMSGManagerNotify& notify, CImDlgManager& manager, const tagUserInfo& peer, const tagUserInfo& self);
    ~CDlgMsg() override;

    // IUserMsgDlg
    bool IsUserMsgDlgFlag() override;
    QWidget* GetWnd() override { return this; }
    void OnProcessCmdPacket(CCmdPacket& packet) override;
    void OnLostUserMsg(tagLostMsgInfo& info) override;
    void SendFile() override;
    void PasteToEdit() override;
    void UpdateUserStatus(uint32_t userid, uint8_t status) override;
    void RefreshUserStatus() override;
    void OnStartDesktopCall() override;
    void CreateTempGroup(std::list<tagInviteItem>& items) override;
    void OnPartnerOffline() override;
    void OnServerLinkLost() override;
    void ReleaseConnections() override;
    bool CreateDlg() override;
    void ShowDlg() override;

    // IMsgViewOwner
    CHATMSGManagerNotify& GetManagerNotify() override { return m_notify; }
    const tagUserInfo& GetLocalUser() override { return m_self; }
    const tagUserInfo& GetPeerUser() override { return m_peer; }
    QString GetLocalName() override;
    QString GetLocalDepart() override;
    void ShowNotice(const QString& text, bool line, bool flag) override;
    bool TakeArrivedPicture(const std::string& name, QString& path) override;
    void AwaitPicture(const std::string& name, int id) override;
    bool GetAwaitedName(int id, std::string& name) override;
    bool TakeWaitingDownload(const std::string& name) override;
    void RestartDownload(const std::string& name, int id) override;
    bool IsConnected() override { return m_manager.IsConnected(); }
    bool HasInputText() override;
    void SendPacket(CCmdPacket& packet) override { SendCmdpacket(packet); }
    void Acknowledge(const CCmdPacket& ack) override { SendCmdpacket(ack); }
    void AddPictureToSend(const QString& path) override;
    void FocusInput() override;
    void CloseWindow() override { OnClose(); }
    bool HasFileOffer(bool own) override { return m_fileTrans->HasFileOffer(own); }

    // ChatLogNotify
    bool OpenHistory(int kind, uint32_t id) override;
    QZ_Base::CImageList* GetImageList() override { return &m_faceList; }
    bool GetImageDir(QString& folder) override;
    void GetWebBaseUrl(QString& url) override;
    QString GetSsoUrl(const QString& url) override;

    // LocalMgrNotify
    void GetLocalUserPhoto(QString& path) override;
    void GetLocalUserSex(bool& female) override;

    // CChatmsgEditNotify
    void OnInputState(int state, int reserved) override;
    QZ_Base::CImageList* GetFaceImageList() override { return &m_faceList; }
    void GetShieldState(bool& shielded) override { shielded = false; }
    void GetUserConfigDir(QString& folder) override;
    void OnFontChanged(int changed) override { m_bFontChanged = changed != 0; }
    void OnSendMsg(CMsgRichEdit* edit) override { OnSendMessage(edit); }
    void OnScreenCapture() override;
    void OnClearMsgView() override;
    void OnShowHistory() override;
    void OnEditQuickReply() override;
    void SetShield(int) override {}
    int ShakeWindow() override;
    void SetSnapHide(bool hide) override;
    void GetSnapHide(bool& hide) override { hide = m_bSnapSelHide; }
    void SetCtrlEnterSend(bool ctrlEnter) override;
    void GetCtrlEnterSend(bool& ctrlEnter) override { ctrlEnter = m_bCtrlEnter; }
    void CloseWnd() override { OnClose(); }
    void SendFiles(const std::list<QString>& paths) override;

    // TablayOutNotify
    void OnTabWidthChanged(int oldWidth, int newWidth) override;

    // Sending (1 when something went out).
    int OnSendMessage(CMsgRichEdit* edit);
    void SendMessageText(uint32_t userid, CCmdPacket& packet);
    void SendUserDataPacket(uint32_t userid, CCmdPacket& packet);
    void SendCmdpacket(const CCmdPacket& packet);

    // What the file side calls.
    // A user-data message (6053) the window raises for a local file event, with its record.
    void PostFileUserData(uint16_t msgtype, uint32_t msgflg, void* record);
    void OnImagDownloadOver(const std::string& name, const QString& path);
    void OnImagDownloadFailed(const std::string& name);
    void RemoveUploadWaiting(const QString& name);
    QString GetImageCacheDir();
    QString GetUserDir();
    int GetFirstCreateMcu(tagMcuServerAddr& addr) override { return m_notify.GetFirstCreateMcu(addr); }
    // Names of the pictures whose placeholders wait for their download.
    std::vector<std::string> AwaitedPictures();
    IChatmsgFileTrans& FileTrans() { return *m_fileTrans; }

    // Remote help (the window's own file of it).
    static constexpr uint32_t WM_STARTDESKTOP = 2028, WM_VIEWERGONE = 6051;
    static constexpr int kRemoteHelpTab = 2;
    void OnRemoteHelpButton();
    void SendDesktopAsk();
    void OnDesktopAsk(CCmdPacket& packet);
    void SendDesktopPutCall(uint32_t refreshId, uint32_t wmId) override;
    void OnRingDesktopCall(CCmdPacket& packet);
    void OnDesktopBeginConnect();
    void HangupDesktopCall(bool notifyPartner);
    void OnDesktopStopControl(CCmdPacket& packet);
    void OnDesktopConnectionMode(CCmdPacket& packet);
    // A remote-help user-data packet (subcmd 1) of that type; issender when not negative.
    void SendDesktopMsg(uint16_t msgtype, int issender = -1);
    // The requester's OK in state 2 (23 goes out) and the hand-over or take-back of control.
    void OnDesktopConfirmed();
    void OnDesktopControl(bool handOver);
    QString RemoteHelpPartnerName() const;
    CDlgRemoteHelp* RemoteHelpPane() const { return m_pRemoteHelp; }
    CDesktopSendSession* DesktopSendSession() const { return m_pDesktopSendSession.get(); }
    CDesktopRecvSession* DesktopRecvSession() const { return m_pDesktopRecvSession.get(); }
    bool IsRemoteHelpFlag() const { return m_bRemoteHelp; }
    // The partner card and the local picture (children of the right-hand pane).
    void CreatePartnerCard();
    void ShowPartnerImage();
    CDlgRemoteMgr* PartnerCard() const { return m_pRemoteMgr; }
    CDlgRemoteImage* LocalPicture() const { return m_pLocalImage; }
    // IDesktopSessionOwner
    int GetFirstJoinMcu(tagMcuServerAddr& addr) override { return m_notify.GetFirstJoinMcu(addr); }
    int GetNextJoinMcu(tagMcuServerAddr& addr, int index) override { return m_notify.GetNextJoinMcu(addr, index); }
    int GetProxySetting(tagHostParamInfo& proxy) override { return m_notify.GetProxySetting(proxy); }
    void OnDesktopViewerMade() override;
    void OnDesktopViewerGone() override;
    std::u16string PartnerName() override { return RemoteHelpPartnerName().toStdU16String(); }

    // Drops of users or departments; data is the "DropVideoData" block, own tells whether
    // the drag started in this process.
    void OnDrop(const QByteArray& data, bool own);
    // What is dropped on the window: people ("DropVideoData") or files; false for neither.
    bool OnDropData(const QMimeData* mime, bool own);
    void OnInvite();
    void OnClose();
    void OnTimer(int id);
    bool IsTimerActive(int id) const;
    void OnToolCommand(int id);

    // State, for the window's tests and tools.
    CDlgMainLeft& Left() { return m_left; }
    CDlgMainRight& Right() { return m_right; }
    CTablayout& Tabs() { return m_tab; }
    CDlgChatLog* ChatLogPane() { return m_pChatLog; }
    CDlgMsgView& View() { return m_left.MsgView(); }
    CDlgChatmsgEdit& Input() { return m_left.Input(); }
    QString NameText() const { return m_strName; }
    QString StatusLinkText() const { return m_strStatus; }
    QString SignatureText() const { return m_strSignature; }
    QString PicturePath() const { return m_strPicture; }
    CHyperLink& NameLink() { return m_linkName; }
    size_t QueuedLines() const;
    bool IsLoading() const { return m_bLoading; }
    bool IsShakeAllowed() const { return m_bShakeAllowed; }
    const std::list<QString>& UploadWaiting() const { return m_uploadWaiting; }
    const std::list<tagInviteItem>& PendingInvites() const { return m_pendingInvites; }
    QWidget* ToolButton(int id) const;
    bool IsClosing() const { return m_bClosing; }
    // The shake's moves are made through this (tests count them); null moves the window.
    void SetShakeMover(std::function<void(QPoint)> mover) { m_shakeMover = std::move(mover); }
    // Places the panes and the tool row; repaint false inside a paint, which already draws
    // the whole window (a repaint asked there asks for the next paint, and so on for ever).
    void LayoutPanes(bool repaint = true);

    // Video calls (the window's own file of them): tab 3 the video window, tab 4 the ring pane.
    static constexpr int kVideoTab = 3, kRingTab = 4;
    void OnVideoRingAccept(uint32_t callId) override;
    void OnVideoRingRefuse(uint32_t callId) override;
    // The relay of a call (the first of the creating list, for both ends) and the host
    // parameters; false without a relay.
    bool GetVideoRelay(tagMcuServerAddr& server, tagHostParamInfo& host);
    QString PeerName() const;
    CIMVideoDlg* VideoDlg() const { return m_pVideoDlg; }
    CImVideoRingDlg* RingDlg() const { return m_pRingDlg; }
    uint32_t OfferedWidth() const { return m_nOfferedWidth; }
    uint32_t OfferedHeight() const { return m_nOfferedHeight; }
    // Stops the sound and removes the video tab (window message 6054).
    void CloseVideoTab();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    bool OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;
    void DoSize(int sized) override;
    void DrawBkgnd(QPainter* dc) override;
    void DrawOwnPng(QPainter* dc) override;
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    // Filled by the remote-help and video-call code.
    void OnVideoTool();
    void OnVideoSettingsTool();
    void OnRemoteHelpData(CCmdPacket& packet);
    bool OnRemoteHelpMessage(uint32_t msg);
    void AddRemoteHelpPane();
    void OnVideoCallPacket(const CCmdPacket& packet);
    bool OnVideoCallMessage(uint32_t msg);
    void OpenVideoTab(const QString& caption);
    // The window grown, where it is shorter, until the tab strip's panes are this tall.
    void FitTabHeight(int height);
    void CloseRingTab();
    void EndVideoCall();

    void OnMessageLine(CCmdPacket& packet);
    void OnMsgUserData(CCmdPacket& packet);
    void OnUserData(CCmdPacket& packet, void* record);
    void OnDepartUserCount(CCmdPacket& packet);
    void StartFlush();
    void FlushStep();
    void SystemLine(const QString& text, const QString& title = QString());
    void BuildHeader();
    void UpdatePicture();
    void SetTitleText();
    void ReadSettings();
    void ApplyFont();
    void Shake();
    void ShowToolButtons();
    void Invite(const std::list<tagInviteItem>& items, bool departs);
    void AskDepartCount(const std::list<tagInviteItem>& items);
    uint32_t GroupLimit();
    QString ConfigPath();
    void StartTimer(int id, int ms, bool single);
    void StopTimer(int id);

    CHATMSGManagerNotify& m_notify;
    CImDlgManager& m_manager;
    tagUserInfo m_peer, m_self;
    CTablayout m_tab;
    CDlgMainLeft m_left;
    CDlgMainRight m_right;
    QZ_Base::CImageList m_faceList;
    std::unique_ptr<IChatmsgFileTrans> m_fileTrans;

    mutable CCritSec m_queueLock;
    std::vector<std::pair<int, CCmdPacket>> m_queue;
    std::vector<CCmdPacket> m_batch;  // the running flush's lines, taken out of the queue
    size_t m_batchPos = 0;
    bool m_bFlushing = false;
    bool m_bLoading = true;
    bool m_bStop = false;

    bool m_bCtrlEnter = true, m_bSnapSelHide = false, m_bRevFileDirect = false;
    int m_nRevFileSize = 2;
    QString m_strFontFace = QStringLiteral("宋体");
    int m_nFontSize = 10;
    COLORREF m_nFontColor = 0;
    int m_nFontFlag = 0;
    bool m_bFontChanged = false, m_bFontFirst = true;
    bool m_bShakeAllowed = true;
    std::function<void(QPoint)> m_shakeMover;

    std::list<QString> m_uploadWaiting;
    CCritSec m_downLock;
    std::map<std::string, int> m_awaited;       // picture name -> placeholder id
    std::map<std::string, QString> m_arrived;  // arrived before its placeholder
    std::list<tagInviteItem> m_pendingInvites;

    CDlgChatLog* m_pChatLog = nullptr;
    CDlgRemoteHelp* m_pRemoteHelp = nullptr;  // owned by the tab strip
    std::unique_ptr<CDesktopSendSession> m_pDesktopSendSession;
    std::unique_ptr<CDesktopRecvSession> m_pDesktopRecvSession;
    bool m_bRemoteHelp = false;
    CDlgRemoteMgr* m_pRemoteMgr = nullptr;      // child of the right pane's card place
    CDlgRemoteImage* m_pLocalImage = nullptr;   // child of the local picture frame
    QPushButton m_btnPicture;
    CHyperLink m_linkName, m_linkStatus, m_linkSignature;
    QString m_strName, m_strStatus, m_strSignature, m_strPicture;
    QImage m_picture;
    std::map<int, std::unique_ptr<QTimer>> m_timers;
    int m_nTabWidth = 0;
    bool m_bClosing = false;
    bool m_bReleased = false;
    bool m_bInited = false;
    CIMVideoDlg* m_pVideoDlg = nullptr;     // owned by the tab strip
    CImVideoRingDlg* m_pRingDlg = nullptr;  // owned by the tab strip
    uint32_t m_nOfferedWidth = 320, m_nOfferedHeight = 240;
};
