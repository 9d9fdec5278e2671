/*
 * Runs the chat window of one work group, with messages and input on the left and members, file
 * transfers or history at the side. Server packets enter at OnProcessCmdPacket, which hands file
 * packets to the file helper, chat messages to OnGroupMsg and membership changes to the member
 * list. Typed text goes through OnSendMessage and a composer to SendCmdpacket, which passes it to
 * the manager. Both message paths number their lines from one counter and keep the database id
 * under that number for later questions. RecalcLayout decides which side pane shows, so it follows
 * changes of tab or history. Release ends the window.
 */
#include "DlgGroupMsg.h"
#include "ChatWebParts.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QIcon>
#include <QTimer>

#include <ctime>

#include "ChatPicture.h"
#include "ChatmsgLib.h"
#include "ChatmsgUtil.h"
#include "ChatmsgView.h"
#include "Tablayout.h"
#include "qzbase/ServerTime.h"
#include "qzui/WndMsg.h"
#include "skin/MsgMarkup.h"
#include "srvlink/DBManager.h"

namespace {
QString L(const char* key) { return chatmsg::LangText(key); }
QString U(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// The getter comes in as a member pointer, so one helper serves both the user folder and the
// picture cache folder.
QString Folder(CHATMSGManagerNotify& notify, int (CHATMSGManagerNotify::*ask)(std::u16string&)) {
    return ManagerFolder(notify, ask);
}
}  // namespace

namespace chatmsg {

// The side area starts 8 pixels right of the message pane's edge, so width taken from the pane
// goes to the side. For a 900 by 600 client at the origin, right() is 899: the pane ends at 903 -
// 200 = 703 and the side runs from 711 to 892. With file items these become 653 and 661, with
// history 353 and 361.
GroupLayout GroupMsgLayout(const QRect& client, bool historyOpen, bool fileItems) {
    const int top = client.top() + 30;
    QRect left(QPoint(client.left() + 4, top + 58), QPoint(client.right() - 194, client.bottom() - 10));
    left.adjust(2, 2, -2, -2);
    // An open history takes precedence: with file items present as well, the pane gives up 350
    // pixels, not 400.
    if (historyOpen) left.setRight(left.right() - 350);
    else if (fileItems) left.setRight(left.right() - 50);
    const QRect side(QPoint(left.right() + 8, top + 58), QPoint(client.right() - 7, client.bottom() - 9));
    return {left, side};
}

// The new window has no parent and does not delete itself on close; its life ends through Release.
IGroupMsgDlg* NewWorkGroupDlg(CHATMSGManagerNotify& notify, CImDlgManager& manager, const tagGROUP_ITEM& group,
                              const tagUserInfo& self) {
    return new CDlgGroupMsg(notify, manager, group, self);
}

}  // namespace chatmsg

CDlgGroupMsg::CDlgGroupMsg(CHATMSGManagerNotify& notify, CImDlgManager& manager, const tagGROUP_ITEM& group,
                           const tagUserInfo& self)
    : CQZDlgModel(IDD, nullptr),
      chatmsg::GroupChatLogNotify(notify),
      m_notify(notify),
      m_manager(manager),
      m_group(group),
      m_self(self),
      m_left(*this, this, this),
      m_right(*this, notify, this),
      m_fileList(this, this) {
    chatmsg::ReleaseMemoryWhenGone(this);
    SetBtnStartID(kFirstButton);
    m_memberTimer.setSingleShot(true);
    // RecalcLayout starts this timer with 100 ms. Starting a running QTimer begins its wait again,
    // so a burst of layouts while the window is being dragged ends in a single refresh of the
    // list.
    connect(&m_memberTimer, &QTimer::timeout, this, [this] {
        if (CGroupMemList* m = Members()) {
            m->ShowList(false);
            m->ShowList(true);
        }
    });
    // Closing must not delete the window by itself: closeEvent leaves that to the manager, and
    // Release schedules the deletion.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAcceptDrops(true);
    // The callbacks capture this, so the file helper must not outlive the window; m_files owns it
    // for that reason. showFiles sets the tab before the layout because RecalcLayout reads it.
    chatmsg::GroupFileSide::Hooks hooks;
    hooks.sendCmd = [this](CCmdPacket& p) { SendCmdpacket(p); };
    hooks.showFiles = [this] {
        m_nSelectedTab = 1;
        RecalcLayout();
    };
    hooks.layout = [this] { RecalcLayout(); };
    m_files = std::make_unique<chatmsg::GroupFileSide>(chatmsg::GroupFileSide::Kind::Work, *this, *this, View(),
                                                       m_fileList, std::move(hooks));
    // Progress is polled once a second. The timer is only prepared here; OnInitDialog starts it
    // after m_files->Start().
    m_fileTimer.setInterval(1000);
    connect(&m_fileTimer, &QTimer::timeout, this, [this] { m_files->UpdateProgress(); });
    std::u16string words;
    m_notify.GetRvsAskUrl2(words);
    // Empty parts are dropped, so "a;;b" gives two keywords and an empty setting gives none.
    for (const QString& w : QString::fromStdU16String(words).split(u';', Qt::SkipEmptyParts)) m_keywords.push_back(w);
}

CDlgGroupMsg::~CDlgGroupMsg() {
    // A QPointer turns null when its dialog is destroyed elsewhere, and deleting null does
    // nothing. Dialogs still open end here, while the window's own members exist.
    for (QPointer<qz::UI::Dialogs::CQZDlgEx>& dlg : m_rvsAsks) delete dlg.data();
}

bool CDlgGroupMsg::CreateDlg() {
    // A named local, so that it lives until Create has returned. OpenRvsAsk wraps the creation of
    // its dialog in the same way.
    CModuleStateMana state(ChatmsgModuleInfo());
    return Create();
}

bool CDlgGroupMsg::OnInitDialog() {
    SetDialogSourceID(3, 2);
    CQZDlgModel::OnInitDialog();
    setWindowIcon(QIcon(chatmsg::ProgramFile(QStringLiteral("Res/IM/logo.ico"))));
    m_imageList.Create(20, 20, 100, 0);
    for (auto& b : m_vecPngBtn) b.pCtrl->SetHasFrame(1);
    m_left.OnInitDialog();
    m_right.OnInitDialog();
    m_fileList.SetGroupMode(true);
    m_fileList.hide();
    m_files->Start();
    m_fileTimer.start();
    m_pChatLog = chatmsg::NewChatLogPane(this, this, m_notify);
    SetupTabButtons();
    SetTitleFromGroup();
    setMinimumSize(kMinWidth, kMinHeight);
    // When either side is below the minimum, both are raised to at least 640 by 520, and a longer
    // side is kept: 500 by 700 becomes 640 by 700.
    if (width() < kMinWidth || height() < kMinHeight) resize(std::max(width(), 640), std::max(height(), 520));
    ApplyInputSettings();
    m_nSavedWidthValue = m_nMinWidth;
    ShowToolButtons();
    // Comes last, since the layout places the tabs and the history pane created above.
    RecalcLayout();
    return true;
}

void CDlgGroupMsg::SetupTabButtons() {
    chatmsg::SetupSideTabs(*this, m_tabInfo, m_fileTab, kFileTab, m_historyTab, kHistoryTab);
}

QWidget* CDlgGroupMsg::ToolButton(int id) const { return chatmsg::FindToolButton(m_vecPngBtn, id); }

// Buttons are chosen by their position in the row, so changing the order of the row means changing
// these indices. Index 1 depends on the right to send mobile messages and index 4 on phone
// meetings; the others are shown. mobile starts as false, which keeps the button hidden if the
// call leaves it unset.
void CDlgGroupMsg::ShowToolButtons() {
    bool mobile = false;
    m_notify.CanSendMobileMsg(mobile);
    const bool phone = m_notify.CanUsePhoneMeeting() != 0;
    const size_t count = m_vecPngBtn.size();
    for (size_t i = 0; i < count; ++i) {
        bool shown = true;
        if (i == 1) shown = mobile;
        else if (i == 4 && count >= 5) shown = phone;
        m_vecPngBtn[i].pCtrl->setVisible(shown);
    }
}

void CDlgGroupMsg::DoSize(int sized) {
    // The base class goes first, so the placing of the tool row has the last word on where the
    // buttons stand.
    CQZDlgModel::DoSize(sized);
    chatmsg::PlaceToolRow(m_vecPngBtn, [this](QRect r) { return ChangeRect(r); });
}

// Returns true for a command that is dealt with here, including those that are deliberately
// ignored; other ids go on to the base class.
bool CDlgGroupMsg::OnCommand(int id, int code) {
    switch (id) {
    case ID_SENDFILE: SelectAndSendFiles(); return true;
    case ID_MOBILEMSG: Request(CHATMSG_REQ_MOBILEMSG, 1, m_group.groupid); return true;
    case ID_GROUPSET: {
        CGroupMemList* members = Members();
        // Without a member list the user counts as no manager, and the request carries 0.
        const bool manager = members && members->IsManager(m_self.userid);
        tagGROUP_ITEM copy = m_group;  // valid during the call
        Request(CHATMSG_REQ_GROUPSETTING, manager ? 1 : 0, uintptr_t(&copy));
        return true;
    }
    case ID_MAIL: Request(CHATMSG_REQ_MAIL, 1, m_group.groupid); return true;
    case ID_PHONEMEETING: Request(CHATMSG_REQ_PHONEMEETING, 1, m_group.groupid); return true;
    case ID_EXITGROUP: OnExitGroup(); return true;
    case kFileTab:
    case kHistoryTab:
        m_nSelectedTab = id == kFileTab ? 1 : 2;
        // RecalcLayout may put another tab into m_nSelectedTab, so the test for tab 2 has to come
        // after it.
        RecalcLayout();
        if (m_nSelectedTab == 2 && m_bHistoryOpen && m_pChatLog) m_pChatLog->OpenConversation(RES_MSG_GROUP, m_group.groupid);
        return true;
    default:
        break;
    }
    // The rest of the tool row and the further tabs do nothing.
    if ((id > ID_EXITGROUP && id <= ID_LASTTOOL) || (id > kHistoryTab && id <= kHistoryTab + 3)) return true;
    return CQZDlgModel::OnCommand(id, code);
}

void CDlgGroupMsg::ShowDlg() {
    show();
    raise();
    activateWindow();
    FocusInput();
    // Activating the window also leads to changeEvent, which reports it too, so the manager can
    // get the same window twice for one opening.
    m_manager.AddActiveWnd(this);
}

void CDlgGroupMsg::Release() {
    // A second call must not hang up the transfers or schedule the deletion again. The flag also
    // makes closeEvent and the file packet branch of OnProcessCmdPacket do nothing while the
    // window waits for its deletion.
    if (m_bReleased) return;
    m_bReleased = true;
    // Stopped before the hang-up, so no progress update runs on transfers that have ended.
    m_fileTimer.stop();
    m_files->HangupAll(false);
    hide();
    View().ClearAll();
    // Deferred because the call can come from inside the window's own closeEvent, by way of the
    // manager; an immediate delete would pull the object away under the running handler.
    deleteLater();
}

void CDlgGroupMsg::SetTitleFromGroup() {
    QString title = L("imgroup.chatmsg.title");
    const QString name = U(m_group.groupname);
    // The name is inserted as plain text, not through a format call, so a percent sign in it does
    // no harm. "Group %s" and "Group" both become "Group Sales" for a group named Sales.
    title = title.contains(QStringLiteral("%s")) ? title.replace(QStringLiteral("%s"), name) : title + u' ' + name;
    setWindowTitle(title);
    m_right.Bulletin().SetBulletinText(U(m_group.groupbulletin));
}

// Works out the whole window anew from the client size, the selected tab, the history flag and the
// presence of file items, so it can be called again at will. File items show only on tab 1;
// otherwise the open history replaces the right pane, and without history the right pane shows.
void CDlgGroupMsg::RecalcLayout() {
    const bool files = m_fileList.HasFileStatus();
    const chatmsg::GroupLayout l = chatmsg::GroupMsgLayout(rect(), m_bHistoryOpen, files);
    m_left.setGeometry(l.left);
    m_left.show();
    const chatmsg::GroupSideTabs tabs = chatmsg::GroupSideTabLayout(l.side, m_nSelectedTab, m_bHistoryOpen, files);
    // The tab that was asked for may not be available, so the one the tab layout settled on is
    // stored and used from here on.
    m_nSelectedTab = tabs.selected;
    chatmsg::PlaceSideTabs(tabs, m_fileTab, m_historyTab);
    QRect side = l.side;
    // The panes begin below the tabs, so only the top edge moves.
    side.setTop(tabs.sideTop);
    m_right.setGeometry(side);
    chatmsg::PlaceChatLog(m_pChatLog, side, m_bHistoryOpen, files && m_nSelectedTab == 1);
    // Cleared first, so that no old rectangle stays behind when the file list is not shown.
    m_rcFileArea = QRect();
    if (files && m_nSelectedTab == 1) {
        m_fileList.setGeometry(side.adjusted(1, 1, -2, -2));
        m_fileList.show();
        m_right.hide();
        m_rcFileArea = side;
    } else {
        m_fileList.hide();
        if (m_bHistoryOpen) {
            m_right.hide();
        } else {
            m_right.show();
            // The member list is shown again once the pane has its place.
            m_memberTimer.start(100);
        }
    }
    update();
}

// ---- history pane -------------------------------------------------------------------

void CDlgGroupMsg::OnShowHistory() {
    // Flipped first: the widening, the choice of tab and the layout below all read the new state.
    m_bHistoryOpen = !m_bHistoryOpen;
    chatmsg::WidenForHistory(*this, m_bHistoryOpen, m_bMaximized, m_rcRestore, m_nMinWidth, m_nSavedWidthValue,
                             kHistoryWiden, kRestoreWiden);
    // A change of width can already run RecalcLayout through resizeEvent with the former tab, so
    // the layout is done again once the tab is set.
    m_nSelectedTab = m_bHistoryOpen ? 2 : 1;
    RecalcLayout();
    if (m_bHistoryOpen && m_pChatLog) {
        m_pChatLog->OpenConversation(RES_MSG_GROUP, m_group.groupid);
        m_pChatLog->update();
    }
}

// ---- knowledge questions ------------------------------------------------------------

bool CDlgGroupMsg::OpenRvsAsk(uint32_t line) {
    // The dialog's page comes with the chat library's web views.
    const chatmsg::WebParts* parts = chatmsg::LoadWebParts();
    // Without the web library there is no dialog to build, and the caller learns it from false.
    if (!parts) return false;
    // Held by its base: the dialog's own class lives in the web library.
    qz::UI::Dialogs::CQZDlgEx* dlg = parts->makeRvsAsk(m_notify, this);
    {
        CModuleStateMana state(ChatmsgModuleInfo());
        if (!dlg->Create()) {
            // The dialog is not yet in m_rvsAsks, so the destructor would not find it; it has to
            // be deleted here.
            delete dlg;
            return false;
        }
    }
    // Links carry a line number, whereas the topic needs the id of the stored message. A line
    // without a stored id gives 0.
    const auto it = m_storedIds.find(line);
    parts->setRvsAskTopic(dlg, m_group.groupid, U(m_group.groupname), it == m_storedIds.end() ? 0 : it->second);
    dlg->show();
    // Window centre minus the dialog's own centre gives its top left corner. With the window
    // centred at (500, 400), a 300 by 200 dialog has its centre at (149, 99) and moves to (351,
    // 301).
    dlg->move(geometry().center() - dlg->rect().center());
    // Entries of dialogs destroyed since the last question are null; removing them keeps the list
    // from growing with each question.
    m_rvsAsks.erase(std::remove(m_rvsAsks.begin(), m_rvsAsks.end(), nullptr), m_rvsAsks.end());
    m_rvsAsks.emplace_back(dlg);
    return true;
}

// Returns the dialogs that still exist. The plain pointers do not notice a later deletion, so use
// them at once and do not store them.
std::vector<qz::UI::Dialogs::CQZDlgEx*> CDlgGroupMsg::RvsAskDlgs() const {
    std::vector<qz::UI::Dialogs::CQZDlgEx*> out;
    for (const QPointer<qz::UI::Dialogs::CQZDlgEx>& d : m_rvsAsks)
        if (d) out.push_back(d.data());
    return out;
}

// ---- screen capture -----------------------------------------------------------------

void CDlgGroupMsg::OnScreenCapture() { chatmsg::StartScreenCapture(this, m_input.snapHide, "CDlgGroupMsg"); }

void CDlgGroupMsg::OnCaptureEnd(bool taken) { chatmsg::EndScreenCapture(this, m_left.Input().RichEdit(), taken); }

bool CDlgGroupMsg::event(QEvent* e) {
    if (const qzplat::CMessageEvent* m = qzui::AsMessage(e)) {
        if (m->msg == kMsgConnectionLost) {
            // Transfers end with the connection, but the window stays open and says so in the top
            // message.
            m_files->HangupAll(false);
            m_left.ShowTopMessage(L("im.off.offserver"), 5);
            return true;
        }
        // Being in the number range is not enough: if the file helper declines the message, it
        // goes on to the tests below and finally to the base class.
        if (m->msg >= chatmsg::kMsgFileCancelUpload && m->msg <= chatmsg::kMsgFileAutoAccept &&
            m_files->OnWindowMessage(m->msg, m->wParam, m->lParam))
            return true;
        if (m->msg == kMsgReloadMembers) {
            UpdateDlgUserStatus();
            return true;
        }
        if (m->msg == kMsgScreenCaptureDone || m->msg == kMsgCaptureCancelled) {
            OnCaptureEnd(m->msg == kMsgScreenCaptureDone);
            return true;
        }
    }
    return CQZDlgModel::event(e);
}

void CDlgGroupMsg::resizeEvent(QResizeEvent* e) {
    CQZDlgModel::resizeEvent(e);
    RecalcLayout();
}

void CDlgGroupMsg::changeEvent(QEvent* e) {
    CQZDlgModel::changeEvent(e);
    // The confirmation box in closeEvent takes the activation and gives it back. Without the
    // m_bClosing test, that return would report a window on its way out as active again.
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && !m_bClosing) {
        m_manager.AddActiveWnd(this);
        ApplyInputSettings();
    }
}

void CDlgGroupMsg::closeEvent(QCloseEvent* e) {
    // Qt's own closing is refused in each case; the window goes away only when the manager
    // releases it.
    e->ignore();
    if (m_bReleased) return;
    m_bClosing = true;
    // At most one question is asked: listed file transfers come before pictures that are uploading
    // or awaited. Refusing clears m_bClosing, so that activation is reported again.
    if (m_fileList.HasFileStatus()) {
        if (chatmsg::ShowMessageBox(this, L("im.msg.sending file"), chatmsg::MB_YESNO | chatmsg::MB_ICONQUESTION) !=
            chatmsg::IDYES) {
            m_bClosing = false;
            return;
        }
    } else if (m_files->IsUploadingPictures() || m_files->HasWaitingImages()) {
        if (chatmsg::ShowMessageBox(this, L("im.msg.sending pic"), chatmsg::MB_YESNO | chatmsg::MB_ICONQUESTION) !=
            chatmsg::IDYES) {
            m_bClosing = false;
            return;
        }
    }
    // The manager forgets the window before releasing it.
    m_manager.CloseGroupMsgDlg(m_group.groupid);
}

// ---- settings -----------------------------------------------------------------------

void CDlgGroupMsg::GetUserConfigDir(QString& folder) {
    folder = Folder(m_notify, &CHATMSGManagerNotify::GetUserDir);
    // Takes off one trailing slash, so callers can append "/name": "/data/u1/" becomes "/data/u1".
    if (folder.endsWith(u'/')) folder.chop(1);
}

void CDlgGroupMsg::GetShieldState(bool& shielded) {
    shielded = CDBManager::GetInstance()->IsShieldGroup(1, m_group.groupid);
}

void CDlgGroupMsg::SetShield(int shield) {
    CDBManager* db = CDBManager::GetInstance();
    if (db->IsShieldGroup(1, m_group.groupid)) db->CancelShieldGroup(1, m_group.groupid);
    else db->ShieldGroup(1, m_group.groupid, shield != 0);
}

// ---- owner services -----------------------------------------------------------------

bool CDlgGroupMsg::HasInputText() { return !m_left.Input().RichEdit().toPlainText().isEmpty(); }

void CDlgGroupMsg::FocusInput() { m_left.Input().RichEdit().setFocus(); }

// The top message appears for each notice; the copy in the conversation, stamped with the time, is
// written only when inView is set. warning affects that copy alone.
void CDlgGroupMsg::ShowNotice(const QString& text, bool warning, bool inView) {
    m_lastNotice = text;
    m_left.ShowTopMessage(text, 5);
    if (inView)
        View().Viewer().AppendSystemMsg(chatmsg::FormatText(L("im.sysmsg.warning"), {TimeText(Now())}), text, warning);
}

void CDlgGroupMsg::dragEnterEvent(QDragEnterEvent* e) {
    // Qt delivers a drop only where the entering drag was accepted, so dropEvent depends on this.
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void CDlgGroupMsg::dropEvent(QDropEvent* e) {
    if (!e->mimeData()->hasUrls()) return;
    // Each local file is sent on its own, and other addresses are passed over: two files and a web
    // link make two transfers.
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile()) SendGroupFile(url.toLocalFile());
    e->acceptProposedAction();
}

// The id decides how the two numbers are read. second holds a group id for most commands here, but
// the address of a local copy for the group settings, which is why the parameters are
// pointer-sized.
void CDlgGroupMsg::Request(uint32_t id, uintptr_t first, uintptr_t second) {
    CCmdPacket request;
    request.PutAttribUL("ulMsgID", id);
    m_notify.OnChatMsgRequest(request, first, second);
}

void CDlgGroupMsg::OpenUserMsgDlg(uint32_t userid) {
    CCmdPacket event;
    event.PutAttribUL(kChatmsgRecMsg, CHATMSG_OPEN_USERMSGDLG);
    uint8_t flag = 0;
    // The user id and the flag are handed over as addresses of locals, so they must not be used
    // once this call has returned.
    m_manager.OnChatmsgNotify(event, &userid, &flag);
}

void CDlgGroupMsg::UpdateUserStatus(uint32_t userid, uint8_t status) {
    if (CGroupMemList* m = Members()) m->UpdateUserStatus(userid, status);
}

void CDlgGroupMsg::UpdateDlgUserStatus() {
    ChatLog().notice("CDlgGroupMsg::UpdateDlgUserStatus() GroupID = %u", m_group.groupid);
    if (CGroupMemList* m = Members()) m->ReloadMembers();
}

void CDlgGroupMsg::OnLostGroupMsg(tagLostMsgInfo& info) { View().OnLostMsg(info); }

// ---- packets ------------------------------------------------------------------------

void CDlgGroupMsg::OnProcessCmdPacket(CCmdPacket& packet) {
    const std::string xns = packet.GetXns(), cmd = packet.GetCmd();
    if (xns == "XNS_FILE") {
        // After Release the transfers are hung up, but the window exists until its deferred
        // deletion, and packets can still arrive in between.
        if (!m_bReleased) m_files->Trans().OnReceivedIMFileCmdPacket(packet);
        return;
    }
    if (xns == "XNS_GROUP" && (cmd == "GROUP_MSG" || cmd == "FETCH_LEAVEWORD")) {
        OnGroupMsg(packet);
        return;
    }
    // The work group's own packets only: other namespaces use some of the names too.
    if (xns != "XNS_GROUP") return;
    CGroupMemList* members = Members();
    CDBManager* db = CDBManager::GetInstance();
    // The notices of the group's end and of one's own removal are modal: they open once the
    // packet's handler has returned, since the server link hands over no further packet (the
    // keep-alive answers among them) while a handler runs.
    if (cmd == "DELETE_GROUP") {
        // Naming this as context makes Qt drop the call if the window is destroyed first. The
        // member list is fetched again inside, since the pointer taken above may be out of date by
        // then.
        QTimer::singleShot(0, this, [this] {
            chatmsg::ShowMessageBox(this, L("imgroup.group.deleted"), chatmsg::MB_OK);
            if (CGroupMemList* m = Members()) m->DeleteMember(m_self.userid, 0);
        });
    } else if (cmd == "SET_MEMBER_TYPE") {
        if (members) members->SetMemberType(packet.GetAttribUL("memberid"), packet.GetAttrib("membertype"));
    } else if (cmd == "GROUP_ITEM") {
        // Starts from the present group, so fields the packet does not carry, such as groupid,
        // keep their values.
        tagGROUP_ITEM g = m_group;
        g.groupname = packet.GetAttrib("groupname");
        g.groupcreator = packet.GetAttribUL("groupcreator");
        g.groupusername = packet.GetAttrib("groupusername");
        g.grouptype = packet.GetAttribUL("grouptype");
        g.groupbulletin = packet.GetAttrib("groupbulletin");
        g.groupmemo = packet.GetAttrib("grouptheme");
        g.createtime = packet.GetAttribUL("grouptime");
        g.groupmode = packet.GetAttribUC("groupmode");
        m_group = g;
        // The name and the bulletin may both have changed; this call refreshes the two together.
        SetTitleFromGroup();
    } else if (cmd == "ADD_GROUP_MEMBER") {
        if (!members) return;
        const uint8_t type = packet.GetAttribUC("type");
        const uint32_t userid = packet.GetAttribUL("userid");
        tagGROUP_MEMBER_ITEM item;
        item.groupid = m_group.groupid;
        item.userid = userid;
        // Type 1 entries go in with their ids alone, while type 0 entries first get a role and
        // user data from the database. Other types are ignored.
        if (type == 1) {
            item.type = 1;
            members->AddMember(item);
        } else if (type == 0) {
            db->GetGroupMemberRole(packet.GetAttrib("membertype"), item.userrole);
            const bool known = db->GetUserInfo(userid, item.userinfo, true);
            if (known && item.userinfo.realname.empty()) return;
            // Set after the lookup, so the id is right even when the database did not know the
            // user.
            item.userinfo.userid = userid;
            db->m_listStatusRequest.push_back({STATUS_REQUEST_USER, userid});
            members->AddMember(item);
        }
    } else if (cmd == "DELETE_GROUP_MEMBER") {
        if (!members) return;
        const uint32_t userid = packet.GetAttribUL("userid");
        const uint8_t type = packet.GetAttribUC("type");
        // One's own removal is tested before the general case; otherwise the entry would vanish
        // without the notice. The type belongs to the test, because DeleteMember tells the two
        // kinds of entry apart by it.
        if (type == 0 && userid == m_self.userid) {
            QTimer::singleShot(0, this, [this] {
                if (chatmsg::ShowMessageBox(this, L("imgroup.group.exited"), chatmsg::MB_OK) != 1) return;
                if (CGroupMemList* m = Members()) m->DeleteMember(m_self.userid, 0);
            });
        } else if (type == 0) {
            members->DeleteMember(userid, 0);
        } else if (type == 1) {
            members->DeleteMember(userid, 1);
        }
    } else if (cmd == "GET_GROUP_MEMBER_FINISH") {
        if (!members) return;
        // The time is stored only with the finishing packet, so a member list that broke off
        // halfway leaves the earlier time in place.
        db->UpdateGroupUpdatetime(m_group.groupid, packet.GetAttribUL("updatetime"));
        members->OnMemberListFinish();
    } else if (cmd == "DEPART_ITEM") {
        if (members) members->OnDepartItem(packet.GetAttribUL("departid"));
    }
}

void CDlgGroupMsg::AppendPushLine(const QString& text, int color, uint32_t line) {
    // Link 311 carries the line number; its click opens the knowledge question of the line.
    const QString link = L("chatmsg.dlgmsgview.pushfaq");
    // The link number is passed in two parts: 311 gives 31 and 1. The link words are given twice,
    // once within the line and once as the part to turn into a link.
    View().Viewer().ReplaceToLink(0x40000000, 0, DWORD(color), text + QStringLiteral("  ") + link + u'\n', link,
                                  CDlgGroupMsgView::kAskLink / 10, CDlgGroupMsgView::kAskLink % 10, line);
    View().Viewer().scrollToBottom();
}

// m_clock, when set, replaces the system clock; otherwise the result is in seconds since 1970.
uint32_t CDlgGroupMsg::Now() const { return m_clock ? m_clock() : uint32_t(std::time(nullptr)); }

QString CDlgGroupMsg::TimeText(uint32_t seconds) const { return LocalTimeText(seconds); }

void CDlgGroupMsg::OnGroupMsg(CCmdPacket& packet) {
    // Packets are logged by their kind and size only.
    const std::string msg = packet.GetAttrib("msg");
    ChatLog().debug("CDlgGroupMsg::OnGroupMsg %s %s, %zu bytes", packet.GetXns().c_str(), packet.GetCmd().c_str(),
                    msg.size());
    // Taken before anything is shown, because the question link and the entry in m_storedIds must
    // carry the same number.
    const uint32_t line = ++m_nLine;
    const uint32_t from = packet.GetAttribUL("fromuid");
    uint32_t time = packet.GetAttribUL("time");
    const QString face = U(packet.GetAttrib("fontface"));
    const int size = int(packet.GetAttribUL("fontsize")), color = int(packet.GetAttribUL("fontcolor")),
              flags = int(packet.GetAttribUL("fontflag"));
    CDBManager* db = CDBManager::GetInstance();
    tagUserInfo sender;
    db->GetUserInfo(from, sender, true);
    sender.userid = from;
    // If either the name or the department is missing, both come from the packet, so the title
    // does not mix two sources.
    if (sender.realname.empty() || sender.depart.empty()) {
        sender.realname = packet.GetAttrib("username");
        sender.depart = packet.GetAttrib("depart");
    }
    // A packet without a time is shown and stored with the time of its arrival.
    if (time == 0) time = Now();
    const QString timeText = TimeText(time);
    View().AppendSenderTitle(sender, timeText);

    const QString text = U(msg);
    bool pushLink = false;
    const chatmsg::PictureScan scan = chatmsg::ScanPictureTokens(text);
    if (scan.tokens.empty()) {
        bool allowed = false;
        m_notify.CanUseRvsAsk(allowed);
        CGroupMemList* members = Members();
        // The question link needs four things: the user's right to ask, a loaded member list, the
        // manager role in this group and a keyword in the text. Messages with pictures do not get
        // here and keep pushLink false.
        pushLink = allowed && members && members->IsManager(m_self.userid) && Composer().HasKeyword(text);
        if (pushLink) AppendPushLine(text, color, line);
        else View().Viewer().AppendMessage(text, face, size, color, flags);
    } else {
        std::list<QString> jpgs, gifs;
        std::list<int> jpgIds, gifIds;
        for (const chatmsg::PictureToken& t : scan.tokens) {
            if (t.kind != chatmsg::PictureToken::Still && t.kind != chatmsg::PictureToken::Animated) continue;
            const int id = CRichEditCtrlEx::CreateImageID();
            QString path;
            // A picture may arrive before or after its message. One that is already here is shown
            // at once; for the rest a placeholder is drawn and the image id is noted under the
            // picture's name, so that the placeholder can be replaced later.
            if (!TakeEarlyPicture(S(t.name), path)) {
                path = chatmsg::ProgramFile(QStringLiteral("Res/IM/sendingBmp.bmp"));
                AddWaitingImage(S(t.name), id);
            }
            // Path and id go into lists of the same kind in step, so the nth id belongs to the nth
            // path; pushing only one of them would shift all that follow.
            const bool animated = t.kind == chatmsg::PictureToken::Animated;
            (animated ? gifs : jpgs).push_back(path);
            (animated ? gifIds : jpgIds).push_back(id);
            View().SetImagePath(id, S(path));
        }
        View().Viewer().AppendImageMessage(scan.text, &jpgs, &gifs, &jpgIds, &gifIds, face, size, color, flags);
    }
    // The link was drawn before this id existed. That works because OpenRvsAsk looks the line up
    // only when it is clicked.
    m_storedIds[line] = db->InsertMsgItemEx(packet.GetAttrib("username"), packet.GetAttrib("groupname"),
                                            tagCmdPacketKey(from), tagCmdPacketKey(m_group.groupid), S(timeText),
                                            msg, RES_MSG_GROUP, S(face), unsigned(size), unsigned(color),
                                            unsigned(flags), pushLink);
}

// ---- sending ------------------------------------------------------------------------

chatmsg::GroupMessageComposer CDlgGroupMsg::Composer() const {
    // Built anew on each call, so a group name changed by a GROUP_ITEM packet is used from the
    // next message on.
    chatmsg::GroupMessageComposer::Params p;
    p.groupid = m_group.groupid;
    p.groupname = m_group.groupname;
    p.storedTitle = m_group.groupname;
    p.self = m_self;
    p.cacheDir = Folder(m_notify, &CHATMSGManagerNotify::GetImageCacheDir);
    p.keywords = m_keywords;
    p.clock = m_clock;
    return chatmsg::GroupMessageComposer(std::move(p));
}

// Returns 0 when there was nothing to send or no connection, and 1 once the pieces have been
// handed on.
int CDlgGroupMsg::OnSendMessage(CMsgRichEdit* edit) {
    if (!edit) return 0;
    // Tested before the text is taken out, so that what was typed stays in the box while offline.
    if (!IsConnected()) {
        View().Viewer().AppendSystemMsg(L("imgroup.syswarning"), L("imgroup.msg.stateoff"), true);
        return 0;
    }
    QList<QImage> bitmaps;
    std::list<QString> faces;
    const QString text = edit->GetMsgText(bitmaps, faces);
    edit->ClearAllText();
    if (text.isEmpty() && bitmaps.isEmpty()) return 0;
    chatmsg::GroupMessageComposer::Font font;
    edit->GetMsgFormat(font.face, font.size, font.color, font.flags);
    const chatmsg::GroupMessageComposer composer = Composer();
    const chatmsg::ComposedMessage message = composer.Compose(text, bitmaps, faces, font);
    // Pictures that could not be saved bring one warning, however many there are; the pieces that
    // were composed still go out.
    if (message.unsaved > 0) View().Viewer().AppendSystemMsg(L("imgroup.syswarning"), L("chatmsg.picture.savefailed"), true);
    bool allowed = false;
    m_notify.CanUseRvsAsk(allowed);
    CDBManager* db = CDBManager::GetInstance();
    // A message can break into several pieces, each with its own title, line number and database
    // entry. The loop works on copies because pushLink is changed below.
    for (chatmsg::ComposedPiece piece : message.pieces) {
        const uint32_t line = ++m_nLine;
        const QString timeText = QString::fromStdU16String(QZ_Base::AfxGetServerTime());
        const QString title = U(m_self.depart) + QStringLiteral(" - ") + U(m_self.realname) + QStringLiteral("  ") + timeText;
        View().Viewer().AppendTitle(title, QStringLiteral("宋体"), 10, int(CDlgGroupViewBase::kOwnTitle), 0);
        // The composer does not know the user's rights, so its wish for a link is joined with the
        // permission here.
        piece.pushLink = piece.pushLink && allowed;
        if (piece.jpgPaths.empty() && piece.gifPaths.empty() && piece.pushLink)
            AppendPushLine(piece.shown, font.color, line);
        else
            View().AppendOwnPiece(piece, font);
        // Send gives back the id to keep under this line and passes the packet out through the
        // callback, which ends in SendCmdpacket.
        m_storedIds[line] = composer.Send(piece, font, timeText, db, [this](CCmdPacket& p) { SendCmdpacket(p); });
    }
    // Uploads begin after the messages, so a receiver can show the text with a placeholder while
    // the picture is still on its way.
    for (const QString& path : message.uploads) AddPendingPicture(path);
    UploadPendingPictures();
    FocusInput();
    return 1;
}

// Adds namespace, command, sender and group, so the caller supplies only the content of the
// message.
void CDlgGroupMsg::SendGroupMsgPacket(CCmdPacket& packet) {
    packet.SetXns("XNS_GROUP");
    packet.SetCmd("GROUP_MSG");
    packet.SetFromUID(m_self.userid);
    packet.PutAttribUL("groupid", m_group.groupid);
    SendCmdpacket(packet);
}

void CDlgGroupMsg::SendCmdpacket(CCmdPacket packet) {
    // While disconnected the packet is dropped with a log entry, neither queued nor reported to
    // the caller. Code that must tell the user has to test the connection itself, as OnSendMessage
    // does.
    if (!m_manager.IsConnected()) {
        ChatLog().notice("CDlgGroupMsg::SendCmdpacket the net disconnected");
        return;
    }
    m_manager.SendCmdpacket(packet);
}

// ---- commands -----------------------------------------------------------------------

void CDlgGroupMsg::OnExitGroup() {
    CGroupMemList* members = Members();
    // A member list that is not there is treated like missing membership: the request is refused
    // with the same text.
    if (!members || !members->IsMember()) {
        chatmsg::ShowMessageBox(this, L("imgroup.group.departmemCannotdeleted"), chatmsg::MB_OK);
        return;
    }
    // A sole manager cannot leave; with two managers the count is 2 and either may go.
    if (members->IsManager(m_self.userid) && members->GetManagerCount() == 1) {
        chatmsg::ShowMessageBox(this, L("imgroup.group.LastManaCannotExit"), chatmsg::MB_OK);
        return;
    }
    // This only asks. The member list stays as it is until a DELETE_GROUP_MEMBER packet for the
    // user comes in.
    Request(4136, 0, m_group.groupid);
}
