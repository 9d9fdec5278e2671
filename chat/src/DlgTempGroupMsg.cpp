/*
 * Runs the chat window of a temporary group, from its creation through invitations, member changes
 * and renaming to its release. Packets enter through OnProcessCmdPacket: member notices change the
 * list and the pane, and wait while a numbered group's list is still loading; chat lines reach the
 * view directly or through m_queue and m_flushing, which timers drain. m_ulGroupID is 0 until
 * SetGroupID or JoinTempGroup sets it, and until then sending, renaming and leaving do nothing.
 * Group packets go out through SendCmdpacket, which drops them while offline. m_bReleased marks a
 * closed window that may still exist, so late callbacks test it.
 */
#include "DlgTempGroupMsg.h"

#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <atomic>
#include <ctime>
#include <mutex>

#include "ChatPicture.h"
#include "ChatmsgLib.h"
#include "ChatmsgUtil.h"
#include "ChatmsgView.h"
#include "StoreJobs.h"
#include "DlgMsg.h"
#include "qzbase/ServerTime.h"
#include "qzui/WndMsg.h"
#include "srvlink/DBManager.h"
#include "srvlink/DropVideoData.h"

namespace {
QString L(const char* key) { return chatmsg::LangText(key); }
QString U(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

constexpr int kMaxPictures = 20;
constexpr int kTimerMembersDelayMs = 10;
constexpr int kTimerCreatorDelayMs = 5;

// One counter for the whole process: names groups the server has not numbered yet.
std::atomic<uint32_t> g_clientGroupId{0};

// Guards g_nameEditor, which SetNameEditor replaces and OnRenameGroup copies.
std::mutex g_editorLock;
// One rectangle for every temporary-group window of the process (UI thread).
QRect g_rememberedRect;
// While this is empty, OnRenameGroup uses DefaultNameEditor.
CDlgTempGroupMsg::NameEditor g_nameEditor;

// Changes name on acceptance alone; after a cancel the caller's text is as it was.
bool DefaultNameEditor(QWidget* parent, QString& name) {
    CDlgEditGroupName dlg(name, parent);
    if (dlg.exec() != QDialog::Accepted) return false;
    name = dlg.Name();
    return true;
}

// Departments and people are numbered apart, so the type is part of the identity: department 7
// (type 1) is not person 7 (type 0).
bool SameMember(const tagGROUP_MEMBER_ITEM& a, const tagGROUP_MEMBER_ITEM& b) {
    return a.type == b.type && a.userid == b.userid;
}
}  // namespace

CDlgEditGroupName::CDlgEditGroupName(const QString& name, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CDlgEditGroupName"));
    // A small modal box: a close button, nothing to minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(L("imgroup.group.EditTempGroupName"));
    auto* layout = new QVBoxLayout(this);
    m_edit = new QLineEdit(name, this);
    // QLineEdit also cuts the text it already holds, so a longer current name is shortened as the
    // box opens.
    m_edit->setMaxLength(kMaxName);
    m_edit->setMinimumWidth(260);
    layout->addWidget(m_edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The program's own words, not the toolkit's.
    buttons->button(QDialogButtonBox::Ok)->setText(L("idbtnok"));
    buttons->button(QDialogButtonBox::Cancel)->setText(L("idbtncancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// A name of blanks alone comes out empty, which RenameGroup refuses.
QString CDlgEditGroupName::Name() const { return m_edit->text().trimmed(); }

namespace chatmsg {
QRect NextTempGroupRect(const QRect& remembered, const QRect& own, int openWindows, const QRect& workArea) {
    if (remembered.isEmpty() || openWindows == 0) return own;
    QRect r = remembered.translated(20, 20);
    if (r.bottom() <= workArea.bottom() && r.right() <= workArea.right()) return r;
    r.moveTop(workArea.top() + 10);
    if (r.right() > workArea.right()) r.moveLeft(workArea.left() + 10);
    return r;
}

QRect RememberedTempGroupRect() { return g_rememberedRect; }
void SetRememberedTempGroupRect(const QRect& rect) { g_rememberedRect = rect; }

ITempGroupMsgDlg* NewTempGroupDlg(CHATMSGManagerNotify& notify, CImDlgManager& manager, const tagUserInfo& self) {
    // The window has no Qt parent to delete it; it goes by deleteLater once ReleaseConnections has
    // run.
    return new CDlgTempGroupMsg(notify, manager, self);
}
}  // namespace chatmsg

void CDlgTempGroupMsg::SetNameEditor(NameEditor editor) {
    std::lock_guard<std::mutex> guard(g_editorLock);
    g_nameEditor = std::move(editor);
}

CDlgTempGroupMsg::CDlgTempGroupMsg(CHATMSGManagerNotify& notify, CImDlgManager& manager, const tagUserInfo& self)
    : CQZDlgModel(IDD, nullptr),
      chatmsg::GroupChatLogNotify(notify),
      m_notify(notify),
      m_manager(manager),
      m_self(self),
      m_left(*this, this, this),
      m_memberPane(*this, this),
      m_captionLink(this),
      m_fileList(this, this) {
    chatmsg::ReleaseMemoryWhenGone(this);
    m_captionLink.setObjectName(QStringLiteral("captionLink"));
    QFont f = m_captionLink.font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    m_captionLink.setFont(f);
    m_captionLink.setStyleSheet(QStringLiteral("color: #1A3F7A;"));
    m_captionLink.setCursor(Qt::PointingHandCursor);
    m_captionLink.installEventFilter(this);
    SetBtnStartID(kFirstButton);
    // Closing must not delete the window: closeEvent ignores the event, and ReleaseConnections
    // decides when the object may go.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAcceptDrops(true);
    // The file side reaches the window through these callbacks. They capture this, which holds
    // because the window owns m_files.
    chatmsg::GroupFileSide::Hooks hooks;
    hooks.sendCmd = [this](CCmdPacket& p) { SendCmdpacket(p); };
    hooks.sendUserData = [this](uint32_t user, CCmdPacket& p) { SendUserDataPacket(user, p); };
    hooks.showFiles = [this] {
        m_nSelectedTab = 1;
        RecalcLayout();
    };
    hooks.layout = [this] { RecalcLayout(); };
    hooks.typing = [this](bool typing) { m_left.Input().ShowInputState(typing); };
    m_files = std::make_unique<chatmsg::GroupFileSide>(chatmsg::GroupFileSide::Kind::Temp, *this, *this, View(),
                                                       m_fileList, std::move(hooks));
    m_fileTimer.setInterval(1000);
    connect(&m_fileTimer, &QTimer::timeout, this, [this] { m_files->UpdateProgress(); });
    // Timer 102 ends the loading of the member list and timer 101 ends the collecting of queued
    // lines, each with one shot. The pop timer below repeats and shows one line a tick.
    m_timer102.setSingleShot(true);
    connect(&m_timer102, &QTimer::timeout, this, [this] { OnMembersReady(); });
    m_timer101.setSingleShot(true);
    connect(&m_timer101, &QTimer::timeout, this, [this] { OnQueueTimer(); });
    m_popTimer.setInterval(kPopDelayMs);
    connect(&m_popTimer, &QTimer::timeout, this, [this] { OnPopTimer(); });
}

CDlgTempGroupMsg::~CDlgTempGroupMsg() = default;

bool CDlgTempGroupMsg::CreateDlg() {
    CModuleStateMana state(ChatmsgModuleInfo());
    return Create();
}

bool CDlgTempGroupMsg::OnInitDialog() {
    SetDialogSourceID(3, 5);
    CQZDlgModel::OnInitDialog();
    setWindowIcon(QIcon(chatmsg::ProgramFile(QStringLiteral("Res/IM/logo.ico"))));
    chatmsg::SetupSideTabs(*this, m_tabInfo, m_fileTab, kFileTab, m_historyTab, kHistoryTab);
    for (auto& b : m_vecPngBtn) b.pCtrl->SetHasFrame(1);
    m_imageList.Create(20, 20, 100, 0);
    m_left.OnInitDialog();
    // The file list is put in group mode and hidden before the file side starts; RecalcLayout
    // shows it once it has something to list.
    m_fileList.SetGroupMode(true);
    m_fileList.hide();
    m_files->Start();
    m_fileTimer.start();
    m_pChatLog = chatmsg::NewChatLogPane(this, this, m_notify);
    setMinimumSize(kMinWidth, kMinHeight);
    // If either side is below its minimum, both are raised to at least 640 x 520; a side already
    // larger keeps its size.
    if (width() < kMinWidth || height() < kMinHeight) resize(std::max(width(), 640), std::max(height(), 520));
    ApplyInputSettings();
    // Keeps the starting minimum width, which OnShowHistory hands to WidenForHistory beside the
    // current one.
    m_nBaseWidth = m_nMinWidth;
    ShowToolButtons();
    RecalcLayout();
    return true;
}

void CDlgTempGroupMsg::ShowToolButtons() {
    // The third button (short messages) and the fifth (telephone meeting) by permission.
    bool mobile = false;
    m_notify.CanSendMobileMsg(mobile);
    const bool phone = m_notify.CanUsePhoneMeeting() != 0;
    // Buttons are known by their position in m_vecPngBtn alone, so reordering them in the skin
    // would tie the permissions to other buttons.
    for (size_t i = 0; i < m_vecPngBtn.size(); ++i) {
        bool shown = true;
        if (i == 2) shown = mobile;
        else if (i == 4) shown = phone;
        m_vecPngBtn[i].pCtrl->setVisible(shown);
    }
}

void CDlgTempGroupMsg::DoSize(int sized) {
    CQZDlgModel::DoSize(sized);
    chatmsg::PlaceToolRow(m_vecPngBtn, [this](QRect r) { return ChangeRect(r); });
}

// True means the command is dealt with, also where a missing group id turned it into nothing; ids
// not known here go to the base class.
bool CDlgTempGroupMsg::OnCommand(int id, int code) {
    switch (id) {
    case ID_SENDFILE:
        if (m_ulGroupID != 0) SendServerFile();
        return true;
    case ID_INVITE: OnInvite(); return true;
    case ID_MOBILEMSG:
        if (m_ulGroupID != 0) Request(CHATMSG_REQ_MOBILEMSG, 2, m_ulGroupID);
        return true;
    case ID_MAIL:
        if (m_ulGroupID != 0) Request(CHATMSG_REQ_MAIL, 2, m_ulGroupID);
        return true;
    case ID_PHONEMEETING:
        if (m_ulGroupID != 0) Request(CHATMSG_REQ_PHONEMEETING, 2, m_ulGroupID);
        return true;
    case ID_EXITGROUP: OnExitGroup(); return true;
    case kFileTab:
    case kHistoryTab:
    case kHistoryTab + 1:
        // kFileTab gives 1, the value RecalcLayout takes for the file list.
        m_nSelectedTab = id - kFileTab + 1;
        // Runs before the test below because it may replace m_nSelectedTab with the tab that
        // GroupSideTabLayout returns; the test must see the corrected value.
        RecalcLayout();
        if (m_nSelectedTab == 2 && m_bHistoryOpen && m_pChatLog) m_pChatLog->OpenConversation(RES_MSG_TEMPGROUP, m_ulGroupID);
        return true;
    default:
        break;
    }
    // The rest of the tool row and the last two tabs do nothing.
    if ((id > ID_EXITGROUP && id <= ID_LASTTOOL) || (id > kHistoryTab + 1 && id <= kHistoryTab + 3)) return true;
    return CQZDlgModel::OnCommand(id, code);
}

// Stores the rectangle it returns, so each call moves the cascade one step on. It is meant for the
// moment of showing, not for a mere query.
QRect CDlgTempGroupMsg::GetNewWindowRect() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // Without a screen the window's own geometry stands in for the work area.
    const QRect work = screen ? screen->availableGeometry() : geometry();
    const QRect r = chatmsg::NextTempGroupRect(chatmsg::RememberedTempGroupRect(), geometry(),
                                               m_manager.GetOpenDlgCount(), work);
    chatmsg::SetRememberedTempGroupRect(r);
    return r;
}

void CDlgTempGroupMsg::ShowDlg(const QString& title) {
    SetCaption(title);
    // Placed before show, so that the window does not appear at its old place first.
    setGeometry(GetNewWindowRect());
    show();
    raise();
    activateWindow();
    FocusInput();
    m_manager.AddActiveWnd(this);
}

void CDlgTempGroupMsg::SetCaption(const QString& caption) {
    // The window title holds the whole name. RecalcLayout reads it back and shortens it for the
    // link, so it has to be set first; the tooltip gives the full text.
    setWindowTitle(caption);
    m_captionLink.setToolTip(caption);
    RecalcLayout();
}

// Decides what the side shows from three things: whether files are listed, whether the history is
// open, and the selected tab. With files and tab 1 the file list takes the side. Otherwise the
// members are shown, unless the history is open. Call it after a change to one of these or to the
// title.
void CDlgTempGroupMsg::RecalcLayout() {
    const bool files = m_fileList.HasFileStatus();
    const chatmsg::TempGroupLayout l = chatmsg::TempGroupMsgLayout(rect(), m_bHistoryOpen, files);
    m_left.setGeometry(l.left);
    m_left.show();
    // The name link above the panes, cut to its room.
    m_captionLink.setGeometry(l.caption);
    m_captionLink.setText(m_captionLink.fontMetrics().elidedText(windowTitle(), Qt::ElideRight, l.caption.width()));
    m_captionLink.show();
    const chatmsg::GroupSideTabs tabs = chatmsg::GroupSideTabLayout(l.members, m_nSelectedTab, m_bHistoryOpen, files);
    // The tab layout has the last word: a tab that cannot be selected now is replaced here, before
    // the panes are chosen by it.
    m_nSelectedTab = tabs.selected;
    chatmsg::PlaceSideTabs(tabs, m_fileTab, m_historyTab);
    QRect side = l.members;
    side.setTop(tabs.sideTop);
    m_memberPane.setGeometry(side);
    chatmsg::PlaceChatLog(m_pChatLog, side, m_bHistoryOpen, files && m_nSelectedTab == 1);
    if (files && m_nSelectedTab == 1) {
        m_fileList.setGeometry(side.adjusted(1, 1, -2, -2));
        m_fileList.show();
        m_memberPane.hide();
    } else {
        m_fileList.hide();
        m_memberPane.setVisible(!m_bHistoryOpen);
    }
    const int minHeight = files ? kMinHeightWithFiles : kMinHeight;
    // Set only on a change, since a larger minimum can resize the window, and that comes back here
    // through resizeEvent.
    if (minimumHeight() != minHeight) setMinimumHeight(minHeight);
    update();
}

// ---- history pane, capture and settings ---------------------------------------------

void CDlgTempGroupMsg::OnShowHistory() {
    // The flag turns first, then the width follows, and RecalcLayout comes after both, so that the
    // panes are placed in the new width. Opening selects tab 2 and closing goes back to tab 1.
    m_bHistoryOpen = !m_bHistoryOpen;
    chatmsg::WidenForHistory(*this, m_bHistoryOpen, m_bMaximized, m_rcRestore, m_nMinWidth, m_nBaseWidth,
                             kHistoryWiden, kRestoreWiden);
    m_nSelectedTab = m_bHistoryOpen ? 2 : 1;
    RecalcLayout();
    if (m_bHistoryOpen && m_pChatLog) {
        m_pChatLog->OpenConversation(RES_MSG_TEMPGROUP, m_ulGroupID);
        m_pChatLog->update();
    }
}

void CDlgTempGroupMsg::OnScreenCapture() { chatmsg::StartScreenCapture(this, m_input.snapHide, "CDlgTempGroupMsg::"); }

void CDlgTempGroupMsg::changeEvent(QEvent* e) {
    CQZDlgModel::changeEvent(e);
    // Coming to the front applies the input settings again, so a change made elsewhere shows on
    // return. A released window must not enter the active list again after ReleaseConnections has
    // taken it off.
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && !m_bReleased) {
        m_manager.AddActiveWnd(this);
        ApplyInputSettings();
    }
}

void CDlgTempGroupMsg::resizeEvent(QResizeEvent* e) {
    CQZDlgModel::resizeEvent(e);
    RecalcLayout();
}

bool CDlgTempGroupMsg::eventFilter(QObject* o, QEvent* e) {
    // A click on the name link renames the group.
    if (o == &m_captionLink && e->type() == QEvent::MouseButtonRelease) {
        OnRenameGroup();
        // The release is used up here and does not reach the label.
        return true;
    }
    return CQZDlgModel::eventFilter(o, e);
}

bool CDlgTempGroupMsg::event(QEvent* e) {
    if (const qzplat::CMessageEvent* m = qzui::AsMessage(e)) {
        if (m->msg == kMsgConnectionLost) {
            // File transfers end with the connection, but the window stays open with its text and
            // members.
            HangupAllFileCall(false);
            m_left.ShowTopMessage(L("im.off.offserver"), 5);
            return true;
        }
        // Only this range of messages is offered to the file side; one that it declines goes on to
        // the tests below.
        if (m->msg >= chatmsg::kMsgFileCancelUpload && m->msg <= chatmsg::kMsgFileAutoAccept &&
            m_files->OnWindowMessage(m->msg, m->wParam, m->lParam))
            return true;
        if (m->msg == kMsgScreenCaptureDone || m->msg == kMsgCaptureCancelled) {
            chatmsg::EndScreenCapture(this, m_left.Input().RichEdit(), m->msg == kMsgScreenCaptureDone);
            return true;
        }
        if (m->msg == kMsgSignedIn) {
            // Only a window that has no members yet asks again.
            if (m_members.empty() && m_ulGroupID != 0) GetTempGroupMember();
            return true;
        }
    }
    return CQZDlgModel::event(e);
}

void CDlgTempGroupMsg::closeEvent(QCloseEvent* e) {
    // The event is refused in each case, because hiding and deleting belong to ReleaseConnections,
    // which may have to wait for the worker.
    e->ignore();
    if (m_bReleased) return;
    // The manager closes these windows by group id, so a window without one releases itself.
    if (m_ulGroupID == 0) {
        ReleaseConnections();
        return;
    }
    // Listed files are asked about first, then pictures being uploaded or waiting. With neither,
    // ask is null and the window closes without a question.
    const char* ask = m_fileList.HasFileStatus() ? "im.msg.sending file"
                      : m_files->IsUploadingPictures() || m_files->HasWaitingImages() ? "im.msg.sending pic"
                                                                                      : nullptr;
    if (ask && chatmsg::ShowMessageBox(this, L(ask), chatmsg::MB_YESNO | chatmsg::MB_ICONQUESTION) != chatmsg::IDYES)
        return;
    // The manager forgets the window before releasing it.
    m_manager.CloseTempGroupMsgDlg(m_ulGroupID);
}

// Takes the window out of service: it stops the timers, ends the file calls, passes the remaining
// lines to the view, leaves the active list and then deletes itself, now or when the worker
// reports. A second call returns at once.
void CDlgTempGroupMsg::ReleaseConnections() {
    if (m_bReleased) return;
    ChatLog().debug("ReleaseConnections Begin.GroupID = %u,", m_ulGroupID);
    // Set before the steps below, since hanging up and hiding can bring events back into this
    // window, and their handlers test the flag.
    m_bReleased = true;
    // A late creation answer must not reach a released window.
    if (m_ulGroupID == 0 && m_clientId != 0) m_manager.ForgetWaitingTempGroupDlg(m_clientId);
    m_timer102.stop();
    m_timer101.stop();
    m_popTimer.stop();
    m_fileTimer.stop();
    HangupAllFileCall(false);
    hide();
    // Lines still queued were acknowledged: they are stored (once), not shown.
    std::vector<CCmdPacket> rest(m_flushing.begin(), m_flushing.end());
    m_flushing.clear();
    rest.insert(rest.end(), m_queue.begin(), m_queue.end());
    m_queue.clear();
    // The lines being flushed are already in order, but the queue behind them may hold older ones,
    // so both are sorted together.
    chatmsg::SortLinesByTime(rest);
    for (CCmdPacket& p : rest) View().OnMessage(p);
    // Cleared after the loop, when the last lines have been through the view.
    View().OnClearAll();
    m_manager.RemoveActiveWnd(this);
    // While the worker writes the member rows the window stays hidden until it reports.
    if (m_bStoring && !m_bMembersStored) m_bClosePending = true;
    else deleteLater();
    ChatLog().debug("ReleaseConnections End");
}

// ---- owner services -----------------------------------------------------------------

bool CDlgTempGroupMsg::HasInputText() { return !m_left.Input().RichEdit().toPlainText().isEmpty(); }

void CDlgTempGroupMsg::FocusInput() { m_left.Input().RichEdit().setFocus(); }

// Shows the text above the left pane and, with inView, also as a system line in the conversation
// under a title with the time. m_clock, where set, takes the place of the system time.
// m_lastNotice is kept in both cases.
void CDlgTempGroupMsg::ShowNotice(const QString& text, bool warning, bool inView) {
    m_lastNotice = text;
    m_left.ShowTopMessage(text, 5);
    if (inView) {
        const std::time_t now = m_clock ? std::time_t(m_clock()) : std::time(nullptr);
        const QString title = chatmsg::FormatText(L("im.sysmsg.warning"), {chatmsg::LocalTimeText(now)});
        View().Viewer().AppendSystemMsg(title, text, warning);
    }
}

void CDlgTempGroupMsg::Request(uint32_t id, uintptr_t first, uintptr_t second) {
    CCmdPacket request;
    request.PutAttribUL("ulMsgID", id);
    m_notify.OnChatMsgRequest(request, first, second);
}

// Asks the manager to open the window by handing it an event packet. The user id and the flag are
// passed as addresses of local variables, so they hold for the length of the call alone.
void CDlgTempGroupMsg::OpenUserMsgDlg(uint32_t userid) {
    CCmdPacket event;
    event.PutAttribUL(kChatmsgRecMsg, CHATMSG_OPEN_USERMSGDLG);
    uint8_t flag = 0;
    m_manager.OnChatmsgNotify(event, &userid, &flag);
}

void CDlgTempGroupMsg::GetShieldState(bool& shielded) {
    shielded = CDBManager::GetInstance()->IsShieldGroup(0, m_ulGroupID);
}

// Works as a switch: a shielded group is released whatever the argument says, and the argument
// counts only when a shield is being set.
void CDlgTempGroupMsg::SetShield(int shield) {
    if (m_ulGroupID == 0) return;
    CDBManager* db = CDBManager::GetInstance();
    if (db->IsShieldGroup(0, m_ulGroupID)) db->CancelShieldGroup(0, m_ulGroupID);
    else db->ShieldGroup(0, m_ulGroupID, shield != 0);
}

void CDlgTempGroupMsg::GetUserConfigDir(QString& folder) {
    folder = ManagerFolder(m_notify, &CHATMSGManagerNotify::GetUserDir);
    // One closing slash is removed: "/data/user/" becomes "/data/user".
    if (folder.endsWith(u'/')) folder.chop(1);
}

// ---- creation -----------------------------------------------------------------------

uint32_t CDlgTempGroupMsg::NextClientGroupId() {
    // Counting starts at 1, and ReleaseConnections reads 0 as "no number taken". CreateTempGroup
    // sends this number as clientgroupid, so it has to be drawn before that call.
    m_clientId = ++g_clientGroupId;
    return m_clientId;
}

// Gives the window the id of a group that already exists and asks for its members. An id of 0 is
// stored and nothing more happens. The caption is touched only on a visible window, since ShowDlg
// sets its own title.
void CDlgTempGroupMsg::SetGroupID(uint32_t groupid) {
    m_ulGroupID = groupid;
    if (groupid == 0) return;
    if (isVisible()) SetCaption(L("im.muti.chat"));
    if (!m_groupName.isEmpty()) CDBManager::GetInstance()->UpdateTempGroupName(groupid, S(m_groupName));
    GetTempGroupMember();
}

// The answer comes as GET_TEMP_GROUP_MEMBER packets and a GET_TEMP_GROUP_MEMBER_FINISH, which
// starts timer 102. Offline the request is dropped; after sign-in, a window that still has no
// members asks again.
void CDlgTempGroupMsg::GetTempGroupMember() {
    if (m_ulGroupID == 0) return;
    CCmdPacket p("XNS_TEMP_GROUP", "GET_TEMP_GROUP_MEMBER", m_self.userid, 0);
    p.PutAttribUL("groupid", m_ulGroupID);
    p.PutAttribUL("userid", m_self.userid);
    p.PutAttribUL("updatetime", 0);
    SendCmdpacket(p);
}

QString CDlgTempGroupMsg::MemberName(const tagGROUP_MEMBER_ITEM& m) const {
    // A department's name is looked up at each call, while a person's name comes from the record
    // and must have been filled in before.
    if (m.type == 1) {
        tagDEPART_ITEM d;
        CDBManager::GetInstance()->GetDepartItem(m.userid, d);
        return U(d.departmentname);
    }
    return U(m.userinfo.realname);
}

bool CDlgTempGroupMsg::IsMember(uint32_t id, uint32_t type) const {
    return std::any_of(m_members.begin(), m_members.end(),
                       [&](const tagGROUP_MEMBER_ITEM& m) { return m.userid == id && m.type == type; });
}

// Adds one member and returns false for one already listed. Before creation just the list grows,
// and JoinTempGroup sends the joins later. With a group id the join goes out at once and the row
// is stored.
bool CDlgTempGroupMsg::AddInvitee(const tagGROUP_MEMBER_ITEM& record) {
    if (IsMember(record.userid, record.type)) return false;
    tagGROUP_MEMBER_ITEM m = record;
    m.groupid = m_ulGroupID;
    m_members.push_back(m);
    if (m_ulGroupID != 0) {
        CCmdPacket p("XNS_TEMP_GROUP", "JOIN_TEMP_GROUP", m_self.userid, 0);
        p.PutAttribUL("groupid", m_ulGroupID);
        p.PutAttribUL("userid", m.userid);
        p.PutAttribUL("type", m.type == 1 ? 1 : 0);
        SendCmdpacket(p);
        // Until the window is ready the pane is left alone: OnMembersReady appends the whole list,
        // and the member would otherwise stand there twice.
        if (m_bReady) m_memberPane.AddMember(m);
        CDBManager::GetInstance()->AddTempGroupMember(m_ulGroupID, m.userid, int(m.type));
    }
    return true;
}

std::string CDlgTempGroupMsg::AddList(const std::vector<tagGROUP_MEMBER_ITEM>& list) {
    QStringList names;
    for (size_t i = 0; i < list.size(); ++i) {
        AddInvitee(list[i]);
        // Up to five names go into the result: of seven people the first five are named, though
        // all seven are offered to AddInvitee. Someone who was already a member is named too.
        if (i < 5) names << MemberName(list[i]);
    }
    return S(names.join(u','));
}

// Collects the invited as members without a group id and asks the server to create the group under
// their names. Their join packets have to wait for the id, which JoinTempGroup receives.
void CDlgTempGroupMsg::CreateTempGroup(std::list<tagInviteItem>& items) {
    std::vector<tagGROUP_MEMBER_ITEM> list;
    for (const tagInviteItem& i : items) {
        tagGROUP_MEMBER_ITEM m;
        m.type = i.type == kInviteDepart ? 1 : 0;
        m.userid = i.id;
        m.userinfo = i.userinfo;
        if (m.type == 0) {
            // An invitation may bring the id alone; the name is then read from the local store,
            // because the group name is built from it.
            if (m.userinfo.realname.empty()) CDBManager::GetInstance()->GetUserInfo(i.id, m.userinfo, true);
            // Set after the lookup, so that the record carries the invited id whatever the lookup
            // left there.
            m.userinfo.userid = i.id;
        }
        list.push_back(m);
    }
    const std::string name = AddList(list);
    CCmdPacket p("XNS_TEMP_GROUP", "CREATE_TEMP_GROUP", m_self.userid, 0);
    p.PutAttrib("groupname", name);
    p.PutAttribUL("clientgroupid", m_clientId);
    SendCmdpacket(p);
}

// Completes a creation: the members collected so far receive the new id and are joined one packet
// at a time. Their names form the caption, which is stored as the group's name.
void CDlgTempGroupMsg::JoinTempGroup(uint32_t groupid) {
    if (m_bReleased) return;
    m_ulGroupID = groupid;
    std::vector<QString> names;
    for (tagGROUP_MEMBER_ITEM& m : m_members) {
        m.groupid = groupid;
        // Types other than person (0) and department (1) get the group id but no join and no place
        // in the caption.
        if (m.type > 1) continue;
        CCmdPacket p("XNS_TEMP_GROUP", "JOIN_TEMP_GROUP", m_self.userid, 0);
        p.PutAttribUL("groupid", groupid);
        p.PutAttribUL("userid", m.userid);
        p.PutAttribUL("type", m.type);
        SendCmdpacket(p);
        names.push_back(MemberName(m));
    }
    m_groupName = chatmsg::TempGroupCaption(L("im.muti.chat"), names);
    SetCaption(m_groupName);
    CDBManager::GetInstance()->UpdateTempGroupName(groupid, S(m_groupName));
    // The creator's window becomes ready from its own list.
    m_timer102.start(kTimerCreatorDelayMs);
}

// ---- member notices -----------------------------------------------------------------

tagGROUP_MEMBER_ITEM CDlgTempGroupMsg::MemberFrom(CCmdPacket& packet, const char* idKey) const {
    tagGROUP_MEMBER_ITEM m;
    m.groupid = m_ulGroupID;
    m.userid = packet.GetAttribUL(idKey);
    // Whatever is not 0 counts as a department, so the type is 0 or 1 from here on. People are
    // filled in from the local store; departments keep just their id.
    m.type = packet.GetAttribUL("type") != 0 ? 1 : 0;
    if (m.type == 0) {
        CDBManager::GetInstance()->GetUserInfo(m.userid, m.userinfo, true);
        m.userinfo.userid = m.userid;
    }
    return m;
}

void CDlgTempGroupMsg::OnProcessCmdPacket(CCmdPacket& packet) {
    const std::string xns = packet.GetXns(), cmd = packet.GetCmd();
    // Packets are logged by their kind and size only.
    ChatLog().notice("CDlgTempGroupMsg::OnProcessCmdPacket %s %s, %zu bytes", xns.c_str(), cmd.c_str(),
                     packet.GetString().size());
    if (m_bReleased) return;
    // The namespace is tested before the command, so a file packet goes to the transfer code
    // whatever its command is called.
    if (xns == "XNS_FILE") return m_files->Trans().OnReceivedIMFileCmdPacket(packet);
    if (xns == "XNS_FS_IM" || xns == "XNS_FS_TEMP_GROUP") return;
    if (cmd == "MESSAGE" || cmd == "TEMP_GROUP_MSG" || cmd == "FETCH_LEAVEWORD") return OnMessage(packet);
    if (cmd == "USER_DATA") return m_files->OnUserData(packet);
    if (cmd == "GET_TEMP_GROUP_MEMBER") {
        const tagGROUP_MEMBER_ITEM m = MemberFrom(packet, "userid");
        // A member may already be listed, for instance through AddInvitee, and is not added twice.
        // The pane is not touched yet; it is filled in one go when the list is ready.
        if (!IsMember(m.userid, m.type)) m_members.push_back(m);
    } else if (cmd == "JOIN_TEMP_GROUP") {
        const tagGROUP_MEMBER_ITEM m = MemberFrom(packet, "userid");
        // Without a name there is nothing to show for a person, so the notice is dropped.
        if (m.type == 0 && m.userinfo.realname.empty()) {
            ChatLog().error(" JOIN_TEMP_GROUP 无法获取人员信息");
            return;
        }
        // Until a numbered group's list is ready, joins and exits wait in m_early in the order
        // they came. A window without an id has no list to wait for and applies them at once.
        if (m_bReady || m_ulGroupID == 0) OnMemberJoined(m);
        else m_early.push_back({true, m});
    } else if (cmd == "EXIT_TEMP_GROUP") {
        const tagGROUP_MEMBER_ITEM m = MemberFrom(packet, "fromuid");
        if (m_bReady || m_ulGroupID == 0) OnMemberExited(m);
        else m_early.push_back({false, m});
    } else if (cmd == "GET_TEMP_GROUP_MEMBER_FINISH") {
        CDBManager::GetInstance()->m_listStatusRequest.push_back({STATUS_REQUEST_TEMP_GROUP, m_ulGroupID});
        if (!m_bReady) SetCaption(L("im.muti.chat"));
        // The short delay ends in OnMembersReady. Another finish packet before that restarts the
        // timer, and one after it has no effect there because m_bReady is set.
        m_timer102.start(kTimerMembersDelayMs);
    } else if (cmd == "EDIT_GROUP_NAME") {
        // The name comes from the server here, so it is shown and stored but not sent again.
        m_groupName = U(packet.GetAttrib("groupname"));
        SetCaption(m_groupName);
        CDBManager::GetInstance()->UpdateTempGroupName(m_ulGroupID, S(m_groupName));
    } else if (cmd == "DEPART_ITEM") {
        m_memberPane.OnDepartItem(packet.GetAttribUL("departid"));
    } else if (cmd == "GET_DEPART_USER_COUNT") {
        OnDepartUserCount(packet);
    }
}

// Does the timer's work now instead of waiting, and returns false if the timer is not running. It
// is stopped first so that the work is not done a second time.
bool CDlgTempGroupMsg::FireMembersTimer() {
    if (!m_timer102.isActive()) return false;
    m_timer102.stop();
    OnMembersReady();
    return true;
}

// Turns the loaded list into a working window, once: it fills the pane, sends the rows to the
// store and then plays the waiting notices. Both the server's list and a creation of one's own
// lead here, through timer 102.
void CDlgTempGroupMsg::OnMembersReady() {
    if (m_bReleased || m_bReady) return;
    m_bReady = true;
    m_bClosePending = false;
    m_bMembersStored = false;
    for (const tagGROUP_MEMBER_ITEM& m : m_members) m_memberPane.AppendMember(m);
    m_memberPane.RefreshMembers();
    // The member rows are written on a worker, from a copy; it reports back to the UI thread,
    // where the window may be gone. They belong to the message store: the organisation
    // store's transaction is no part of them.
    std::vector<std::pair<uint32_t, int>> rows;
    for (const tagGROUP_MEMBER_ITEM& m : m_members) rows.emplace_back(m.userid, int(m.type));
    // The user's own row is added by hand, as a person, so it is stored even if the list does not
    // contain it.
    rows.emplace_back(m_self.userid, 0);
    m_bStoring = true;
    // The worker merely carries the QPointer. It is tested in the queued call on the application's
    // thread, where the window is deleted, so the window cannot vanish between the test and the
    // call.
    chatmsg::RunStoreJob([rows = std::move(rows), group = m_ulGroupID, wnd = QPointer<CDlgTempGroupMsg>(this)] {
        CDBManager* db = CDBManager::GetInstance();
        for (const auto& [id, type] : rows) db->AddTempGroupMember(group, id, type);
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [wnd] { if (wnd) wnd->OnMembersStored(); }, Qt::QueuedConnection);
    });
    // The notices that came before the list was complete, in their order.
    std::vector<Notice> early = std::move(m_early);
    m_early.clear();
    // m_bReady is set by now and the pane holds the list, so an early exit finds its row: with A
    // and B listed and an exit of A waiting, A is shown and then taken out again.
    for (const Notice& n : early) {
        if (n.join) OnMemberJoined(n.member);
        else OnMemberExited(n.member);
    }
    FocusInput();
}

void CDlgTempGroupMsg::OnMembersStored() {
    // Both flags change before the test below. From here on ReleaseConnections deletes the window
    // itself instead of waiting for this report.
    m_bStoring = false;
    m_bMembersStored = true;
    // A window closed while its rows were written goes now.
    if (m_bClosePending) deleteLater();
}

void CDlgTempGroupMsg::OnMemberJoined(const tagGROUP_MEMBER_ITEM& m) {
    // Someone added by AddInvitee is already listed when a join notice for them arrives, and must
    // not show twice.
    if (IsMember(m.userid, m.type)) return;
    m_memberPane.AddMember(m);
    CDBManager::GetInstance()->AddTempGroupMember(m_ulGroupID, m.userid, int(m.type));
    m_members.push_back(m);
}

void CDlgTempGroupMsg::OnMemberExited(const tagGROUP_MEMBER_ITEM& m) {
    // Leaving takes id and type together, so a person's exit does not remove a department of the
    // same number. For someone not listed the erase removes nothing.
    m_memberPane.DeleteMember(m.userid, m.type);
    m_members.erase(std::remove_if(m_members.begin(), m_members.end(),
                                   [&](const tagGROUP_MEMBER_ITEM& x) { return SameMember(x, m); }),
                    m_members.end());
}

// ---- the line queue -----------------------------------------------------------------

void CDlgTempGroupMsg::OnMessage(CCmdPacket& packet) {
    // The name is taken from a line only while the window has none, so a later line does not undo
    // a rename.
    if (m_groupName.isEmpty() && !packet.GetAttrib("groupname").empty()) {
        m_groupName = U(packet.GetAttrib("groupname"));
        SetCaption(m_groupName);
    }
    ChatLog().debug("CDlgTempGroupMsg::OnMessage %s, %zu bytes. IsNeedPushMsg : %d. queued = %zu",
                    packet.GetCmd().c_str(), packet.GetAttrib("msg").size(), int(m_bNeedPush), QueuedLines());
    // The direct way is open only when nothing waits. Otherwise a new line would overtake older
    // ones that are still queued or being flushed.
    if (!m_bNeedPush && QueuedLines() == 0) {
        View().OnMessage(packet);
        return;
    }
    m_queue.push_back(packet);
    // Starting again resets the single shot, so lines in quick succession gather into one batch
    // until kQueueDelayMs passes without a new one.
    m_timer101.start(kQueueDelayMs);
}

bool CDlgTempGroupMsg::FireQueueTimer() {
    if (!m_timer101.isActive()) return false;
    m_timer101.stop();
    OnQueueTimer();
    return true;
}

// The pop timer repeats, so it is not stopped here; OnPopTimer stops it after the last line.
bool CDlgTempGroupMsg::FirePopTimer() {
    if (!m_popTimer.isActive()) return false;
    OnPopTimer();
    return true;
}

// Moves the collected lines, sorted by time, behind those still being flushed. The sort covers
// this batch alone and does not reorder lines already in m_flushing.
void CDlgTempGroupMsg::OnQueueTimer() {
    if (m_bReleased) return;
    if (isMinimized() || !isActiveWindow()) chatmsg::FlashWindow(this);
    std::vector<CCmdPacket> batch = std::move(m_queue);
    m_queue.clear();
    chatmsg::SortLinesByTime(batch);
    for (CCmdPacket& p : batch) m_flushing.push_back(std::move(p));
    if (!m_popTimer.isActive()) m_popTimer.start();
    // The first line is shown at once, not after a tick: of three lines one appears now and two
    // follow at kPopDelayMs intervals.
    OnPopTimer();
}

// Shows one line per call. After the last one the timer stops, and the direct way in OnMessage
// opens again if no newer lines have gathered in m_queue.
void CDlgTempGroupMsg::OnPopTimer() {
    if (m_bReleased) return;
    if (m_flushing.empty()) {
        m_popTimer.stop();
        // Lines that came during the flush wait for their own timer 101.
        if (m_queue.empty()) m_bNeedPush = false;
        return;
    }
    CCmdPacket line = std::move(m_flushing.front());
    // Taken out before it is shown, so that code which comes back here during OnMessage, or
    // releases the window, does not handle the same line twice.
    m_flushing.pop_front();
    View().OnMessage(line);
    if (m_flushing.empty()) {
        m_popTimer.stop();
        if (m_queue.empty()) m_bNeedPush = false;
    }
}

// ---- invitations --------------------------------------------------------------------

bool CDlgTempGroupMsg::SizeAllowed(uint64_t people) {
    uint32_t limit = 0;
    m_notify.GetTempGroupMemberLimit(limit);
    // The rule itself lies in CheckTempGroupSize; this picks the notice. The administrator's limit
    // is named in the text, with "%d" replaced by the number, while the ceiling has a fixed text.
    switch (chatmsg::CheckTempGroupSize(people, limit)) {
    case chatmsg::TempGroupSize::Within:
        return true;
    case chatmsg::TempGroupSize::OverAdminLimit:
        ShowNotice(L("im.msg.limit").replace(QStringLiteral("%d"), QString::number(limit)), false, false);
        ChatLog().notice("tempGroup member pass limit %u", limit);
        return false;
    case chatmsg::TempGroupSize::OverCeiling:
        ShowNotice(L("im.toomanypeople.chat"), false, false);
        ChatLog().notice("tempGroup member pass limit");
        return false;
    }
    // A result outside the three cases counts as a refusal.
    return false;
}

void CDlgTempGroupMsg::OnInvite() {
    bool allowed = false;
    m_notify.CanCreateTempGroup(allowed);
    if (!allowed) {
        ShowNotice(L("im.msg.noatcl"), false, false);
        return;
    }
    std::list<tagUserInfo> preselected;
    // The picker takes people for its preselection, so departments in the group are left out.
    for (const tagGROUP_MEMBER_ITEM& m : m_members)
        if (m.type == 0) preselected.push_back(m.userinfo);
    std::list<tagDEPART_ITEM> departs;
    std::list<tagUserInfo> users;
    if (!chatmsg::RunUserPicker(this, m_notify, preselected, m_self.userid, departs, users)) return;
    // The window can be closed while the picker is open; its choice is then dropped.
    if (m_bReleased) return;
    std::vector<tagGROUP_MEMBER_ITEM> chosen;
    for (const tagDEPART_ITEM& d : departs) {
        tagGROUP_MEMBER_ITEM m;
        m.type = 1;
        m.userid = d.departmentid;
        chosen.push_back(m);
    }
    for (const tagUserInfo& u : users) {
        tagGROUP_MEMBER_ITEM m;
        m.type = 0;
        m.userid = u.userid;
        m.userinfo = u;
        chosen.push_back(m);
    }
    InviteMembers(std::move(chosen));
}

// Invites at once when the number of people can be counted here. A department not yet in the group
// needs the server's count first, so the whole choice is parked in m_pending and OnDepartUserCount
// goes on with it.
void CDlgTempGroupMsg::InviteMembers(std::vector<tagGROUP_MEMBER_ITEM> chosen) {
    if (chosen.empty()) return;
    std::list<uint32_t> departs;
    for (const tagGROUP_MEMBER_ITEM& m : chosen)
        if (m.type == 1 && !IsMember(m.userid, 1)) departs.push_back(m.userid);
    if (!departs.empty()) {
        // The people chosen with the departments wait with them for the server's count; a
        // newer invitation replaces this one.
        m_pending = std::move(chosen);
        // Kept as the key by which the answer is recognised.
        m_pendingDeparts = JoinIDList(departs);
        CCmdPacket p("XNS_GROUP", "GET_DEPART_USER_COUNT", m_self.userid, 0);
        p.PutAttribUL("requestid", m_ulGroupID);
        p.PutAttrib("departlist", m_pendingDeparts);
        p.PutAttribUL("issingledlg", kSingleDlgCount);
        SendCmdpacket(p);
        return;
    }
    // Reached when no new department was chosen, so the listed members, the chosen people and the
    // user make up the count without the server.
    if (!SizeAllowed(chatmsg::CountTempGroupPeople(m_members, chosen, m_self.userid))) return;
    AddList(chosen);
}

void CDlgTempGroupMsg::OnDepartUserCount(CCmdPacket& packet) {
    // Answers are matched by their department list. If department 3 was asked for and a newer
    // invitation then asked for 7, the answer for 3 is ignored and the one for 7 counts.
    if (m_pending.empty() || packet.GetAttrib("departlist") != m_pendingDeparts) {
        ChatLog().notice("CDlgTempGroupMsg::OnDepartUserCount answer of another request ignored");
        return;
    }
    std::vector<tagGROUP_MEMBER_ITEM> pending = std::move(m_pending);
    // Cleared before the size is tested, so a refused invitation does not stay behind and a
    // repeated answer finds nothing to add.
    m_pending.clear();
    m_pendingDeparts.clear();
    // The server's figure covers the new departments: 12 people counted here and a usercount of 30
    // are tested as 42.
    const uint64_t people =
        chatmsg::CountTempGroupPeople(m_members, pending, m_self.userid) + packet.GetAttribUL("usercount");
    if (!SizeAllowed(people)) return;
    AddList(pending);
}

// Takes contacts dragged from another window of the program. own tells whether the drag began in
// this process; others are refused before their data is read.
bool CDlgTempGroupMsg::OnDrop(const QMimeData* data, bool own) {
    if (!data || !IsConnected()) return false;
    ChatLog().debug("CDlgTempGroupMsg::OnDrop");
    if (!own) {
        ChatLog().error("CDlgTempGroupMsg::OnDrop a drag from another process refused");
        return false;
    }
    const QByteArray block = data->data(QString::fromLatin1(srvlink::kDropVideoDataFormat));
    std::vector<srvlink::DropItem> dropped;
    // A block that does not decode ends the drop with nothing added.
    if (!srvlink::DecodeDropVideoData(block.constData(), size_t(block.size()), dropped)) return false;
    // A window still awaiting its group id adds nobody.
    if (m_ulGroupID == 0) return false;
    bool allowed = false;
    m_notify.CanCreateTempGroup(allowed);
    if (!allowed) {
        ChatLog().debug("CanCreateTempGroup = false");
        ShowNotice(L("im.msg.noatcl"), false, false);
        return false;
    }
    std::list<tagGROUP_MEMBER_ITEM> members;
    srvlink::DropMembers(dropped, members, CDBManager::GetInstance());
    std::vector<tagGROUP_MEMBER_ITEM> chosen;
    for (const tagGROUP_MEMBER_ITEM& m : members)
        if (m.userid != 0) chosen.push_back(m);
    InviteMembers(std::move(chosen));
    // True means that the drop was accepted. InviteMembers may still refuse it for size or wait
    // for the server's count.
    return true;
}

void CDlgTempGroupMsg::dragEnterEvent(QDragEnterEvent* e) {
    // Only the format is looked at while dragging; origin, permission and content are tested in
    // OnDrop.
    if (e->mimeData()->hasFormat(QString::fromLatin1(srvlink::kDropVideoDataFormat))) e->acceptProposedAction();
}

void CDlgTempGroupMsg::dropEvent(QDropEvent* e) {
    // Only a drag of this process has a source widget.
    if (OnDrop(e->mimeData(), e->source() != nullptr)) e->acceptProposedAction();
}

// ---- leaving and renaming -----------------------------------------------------------

void CDlgTempGroupMsg::OnExitGroup() {
    if (m_ulGroupID == 0) return;
    // Leaving needs the user's own entry as a person. Someone who belongs to the group through a
    // department alone has none, and gets a message instead.
    if (!IsMember(m_self.userid, 0)) {
        chatmsg::ShowMessageBox(this, L("imgroup.group.departmemCannotdeleted"), chatmsg::MB_OK);
        return;
    }
    if (chatmsg::ShowMessageBox(this, L("im.msg.exit tempgroup"), chatmsg::MB_YESNO) != chatmsg::IDYES) return;
    CCmdPacket p("XNS_TEMP_GROUP", "EXIT_TEMP_GROUP", m_self.userid, m_self.userid);
    p.PutAttribUL("groupid", m_ulGroupID);
    SendCmdpacket(p);
    // Comes last, after the exit packet has gone out, since closing releases this window.
    m_manager.CloseTempGroupMsgDlg(m_ulGroupID);
}

void CDlgTempGroupMsg::OnRenameGroup() {
    NameEditor editor;
    {
        // The editor is copied under the lock and run without it: a dialog stays open as long as
        // the user likes, and SetNameEditor would have to wait for it.
        std::lock_guard<std::mutex> guard(g_editorLock);
        editor = g_nameEditor;
    }
    QString name = m_groupName;
    if (!(editor ? editor(this, name) : DefaultNameEditor(this, name))) return;
    // The window may have been closed while the editor was open.
    if (!m_bReleased) RenameGroup(name);
}

bool CDlgTempGroupMsg::RenameGroup(const QString& name) {
    // Before creation the server knows no group to rename.
    if (name.trimmed().isEmpty() || m_ulGroupID == 0) return false;
    CCmdPacket p("XNS_TEMP_GROUP", "EDIT_GROUP_NAME", 0, 0);
    p.PutAttribUL("groupid", m_ulGroupID);
    p.PutAttrib("groupname", S(name));
    SendCmdpacket(p);
    // The new name shows at once, without waiting for an EDIT_GROUP_NAME packet from the server.
    m_groupName = name;
    SetCaption(name);
    return true;
}

// ---- lines --------------------------------------------------------------------------

chatmsg::GroupMessageComposer CDlgTempGroupMsg::Composer() const {
    // Made anew for each send, so the id, the name and the clock are those of this moment.
    chatmsg::GroupMessageComposer::Params p;
    p.xns = "XNS_TEMP_GROUP";
    p.cmd = "TEMP_GROUP_MSG";
    p.kind = RES_MSG_TEMPGROUP;
    p.groupid = m_ulGroupID;
    p.groupname = S(m_groupName);
    p.storedTitle = S(m_groupName);
    p.self = m_self;
    p.extra.PutAttribUL(chatmsg::kTempGroupUserKey, m_self.userid);
    p.cacheDir = ManagerFolder(m_notify, &CHATMSGManagerNotify::GetImageCacheDir);
    p.clock = m_clock;
    return chatmsg::GroupMessageComposer(std::move(p));
}

// Sends what the input box holds: reads it, composes it into pieces, shows and sends each piece,
// then starts the picture uploads. Returns 1 after sending and 0 when there was nothing to send or
// it was refused.
int CDlgTempGroupMsg::OnSendMessage(CMsgRichEdit* edit) {
    if (!edit || m_ulGroupID == 0) return 0;
    if (!IsConnected()) {
        ShowNotice(L("imgroup.msg.stateoff"), false, false);
        return 0;
    }
    QList<QImage> bitmaps;
    std::list<QString> faces;
    const QString text = edit->GetMsgText(bitmaps, faces);
    if (text.isEmpty() && bitmaps.isEmpty() && faces.empty()) return 0;
    // Pasted pictures and faces count together: 15 and 6 make 21 and are refused, 20 still pass.
    if (bitmaps.size() + qsizetype(faces.size()) > kMaxPictures) {
        ShowNotice(L("chatmsg.picturenumber.limit").replace(QStringLiteral("%d"), QString::number(kMaxPictures)),
                   false, false);
        return 0;
    }
    // Cleared only after the last refusal, so a message that was turned down stays in the box for
    // another try.
    edit->ClearAllText();
    chatmsg::GroupMessageComposer::Font font;
    edit->GetMsgFormat(font.face, font.size, font.color, font.flags);
    const chatmsg::GroupMessageComposer composer = Composer();
    const chatmsg::ComposedMessage message = composer.Compose(text, bitmaps, faces, font);
    // Pictures that could not be saved are reported in the conversation; the pieces that were
    // composed are still sent.
    if (message.unsaved > 0) View().Viewer().AppendSystemMsg(L("imgroup.syswarning"), L("chatmsg.picture.savefailed"), true);
    CDBManager* db = CDBManager::GetInstance();
    for (const chatmsg::ComposedPiece& piece : message.pieces) {
        // One time text serves both the title on screen and the sent piece, so the two agree.
        const QString timeText = QString::fromStdU16String(QZ_Base::AfxGetServerTime());
        const QString title =
            U(m_self.depart) + QStringLiteral(" - ") + U(m_self.realname) + QStringLiteral("  ") + timeText;
        View().Viewer().AppendTitle(title, QStringLiteral("宋体"), 10, int(CDlgGroupViewBase::kOwnTitle), 0);
        View().AppendOwnPiece(piece, font);
        composer.Send(piece, font, timeText, db, [this](CCmdPacket& p) { SendCmdpacket(p); });
    }
    for (const QString& path : message.uploads) AddPendingPicture(path);
    SendPendingPictures();
    FocusInput();
    return 1;
}

// Overwrites the packet's namespace, command, sender and group, so a caller supplies just the
// content.
void CDlgTempGroupMsg::SendTempGroupMsgPacket(CCmdPacket& packet) {
    packet.SetXns("XNS_TEMP_GROUP");
    packet.SetCmd("TEMP_GROUP_MSG");
    packet.SetFromUID(m_self.userid);
    packet.PutAttribUL("groupid", m_ulGroupID);
    packet.PutAttribUL(chatmsg::kTempGroupUserKey, m_self.userid);
    SendCmdpacket(packet);
}

void CDlgTempGroupMsg::SendUserDataPacket(uint32_t userid, CCmdPacket packet) {
    // A packet that names a group travels in the group's namespace, others in the one for direct
    // messages. The packet is a copy, so the caller's own keeps its header.
    packet.SetXns(packet.GetAttribUL("groupid") != 0 ? "XNS_TEMP_GROUP" : "XNS_IM");
    packet.SetCmd("USER_DATA");
    packet.SetFromUID(m_self.userid);
    packet.SetToUID(userid);
    SendCmdpacket(packet);
}

// The last step for packets leaving this window. While offline the packet is logged and dropped,
// not kept for later, and the caller is not told; OnSendMessage and OnDrop therefore test the
// connection themselves.
void CDlgTempGroupMsg::SendCmdpacket(CCmdPacket packet) {
    if (!m_manager.IsConnected()) {
        ChatLog().notice("CDlgTempGroupMsg::SendCmdpacket the net disconnected: %s %s", packet.GetXns().c_str(),
                         packet.GetCmd().c_str());
        return;
    }
    m_manager.SendCmdpacket(packet);
}
