/*
 * Runs a one-to-one chat window: it lays out the panes, sends what is typed, shows what arrives,
 * and passes files, calls and invitations to its helpers and the chat manager. Sending turns the
 * input's pictures into cache files, cuts the text into pieces, and echoes, sends and records each
 * piece before the pictures are uploaded. Packets enter through OnProcessCmdPacket; chat lines are
 * shown at once or go through a queue and a batch that timers drain in time order. Two locks guard
 * the queue and the records of awaited and arrived pictures. OnInitDialog must run before layout
 * takes effect, and closing ends in ReleaseConnections, after which the window accepts nothing but
 * its own destruction message.
 */
#include "DlgMsg.h"
#include "DlgVideoCallSet.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QMimeData>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <mutex>

#include "ChatPicture.h"
#include "ChatSend.h"
#include "ChatmsgLib.h"
#include "ChatmsgView.h"
#include "ChatmsgUtil.h"
#include "DlgGroupMsg.h"
#include "pickuser/DlgMultiUser.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZText.h"
#include "qzbase/ServerTime.h"
#include "qzui/Caption.h"
#include "qzui/IOHelpers.h"
#include "qzui/QZColor.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "skin/MsgMarkup.h"
#include "srvlink/DBManager.h"
#include "srvlink/DropVideoData.h"
#include "DlgTempGroupMsg.h"

namespace {

QString U(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }
QString L(const char* key) { return chatmsg::LangText(key); }
// The text with each "%s" given its argument in turn; arguments without a place follow it.
QString Format(QString text, std::initializer_list<QString> args) {
    // Each argument takes the first place still left, as the earlier ones have been replaced: "a
    // %s b" with x and y gives "a x b y".
    for (const QString& a : args) {
        const qsizetype at = text.indexOf(QStringLiteral("%s"));
        if (at >= 0) text.replace(at, 2, a);
        else text += u' ' + a;
    }
    return text;
}
QString LimitText(uint32_t limit) { return L("im.msg.limit").replace(QStringLiteral("%d"), QString::number(limit)); }

// Guards g_picker. It is held just long enough to set or copy the picker, not while a picker runs.
std::mutex g_pickerLock;
chatmsg::UserPicker g_picker;

// The user picker dialog with the two users preselected.
bool DefaultPicker(QWidget* parent, IDlgMultiUserNotify* notify, const std::list<tagUserInfo>& preselected,
                   uint32_t self, std::list<tagDEPART_ITEM>& departs, std::list<tagUserInfo>& users) {
    if (!notify) return false;
    std::map<unsigned long, tagDEPART_ITEM> d;
    std::map<unsigned long, tagGROUP_ITEM> g;
    std::map<unsigned long, tagUserInfo> u;
    for (const tagUserInfo& user : preselected) u[user.userid] = user;
    CDlgMultiUser dlg(d, g, u, *notify, parent);
    dlg.SetLocalUser(self);
    dlg.SetLocalPath(qz::IO::Directory::GetAppPath());
    // Any result but 1 counts as cancelled, and the caller's two lists are then left as they were.
    if (DoModalMultiUserSelDlg(&dlg) != 1) return false;
    departs = dlg.m_listDepart;
    users = dlg.m_listUser;
    return true;
}

// Creates the three kinds of chat window for the chat manager: the one-to-one window directly, the
// two group kinds through their own makers.
class COneToOneFactory : public IChatDlgFactory {
public:
    IUserMsgDlg* NewUserMsgDlg(CHATMSGManagerNotify& notify, CImDlgManager& manager, const tagUserInfo& peer,
                               const tagUserInfo& self) override {
        return new CDlgMsg(notify, manager, peer, self);
    }
    IGroupMsgDlg* NewGroupMsgDlg(CHATMSGManagerNotify& notify, CImDlgManager& manager, const tagGROUP_ITEM& group,
                                 const tagUserInfo& self) override {
        return chatmsg::NewWorkGroupDlg(notify, manager, group, self);
    }
    ITempGroupMsgDlg* NewTempGroupMsgDlg(CHATMSGManagerNotify& notify, CImDlgManager& manager,
                                         const tagUserInfo& self) override {
        return chatmsg::NewTempGroupDlg(notify, manager, self);
    }
};

// The one rectangle shared by the process's one-to-one windows.
QRect g_placement;

// The server's clock written in this machine's time zone. The text takes 19 characters for a
// four-digit year, so the 32-byte buffer has room to spare.
QString TimeNow() {
    const std::time_t t = std::time_t(QZ_Base::AfxGetUlServerTime());
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return QString::fromLatin1(buf);
}

QString TimeText(uint32_t seconds) { return LocalTimeText(seconds); }

}  // namespace

namespace chatmsg {
// Replaces the picker used by later invitations. Setting an empty one brings back the built-in
// dialog.
void SetUserPicker(UserPicker picker) {
    std::lock_guard<std::mutex> guard(g_pickerLock);
    g_picker = std::move(picker);
}

bool RunUserPicker(QWidget* parent, CHATMSGManagerNotify& notify, const std::list<tagUserInfo>& preselected,
                   uint32_t self, std::list<tagDEPART_ITEM>& departs, std::list<tagUserInfo>& users) {
    UserPicker picker;
    {
        std::lock_guard<std::mutex> guard(g_pickerLock);
        // Works on a copy so that the lock is free while the picker is open; a picker may stay
        // open for long, and SetUserPicker can be called meanwhile.
        picker = g_picker;
    }
    return picker ? picker(parent, preselected, departs, users)
                  : DefaultPicker(parent, notify.GetClientImpl(), preselected, self, departs, users);
}
IChatDlgFactory* OneToOneDlgFactory() {
    // One factory for the whole process, built on first use. Callers get a pointer to a static
    // object and must not delete it.
    static COneToOneFactory factory;
    return &factory;
}
}  // namespace chatmsg

// ---- creation -----------------------------------------------------------------------

CDlgMsg::CDlgMsg(CHATMSGManagerNotify& notify, CImDlgManager& manager, const tagUserInfo& peer, const tagUserInfo& self)
    : CQZDlgModel(IDD, nullptr),
      m_notify(notify),
      m_manager(manager),
      m_peer(peer),
      m_self(self),
      m_tab(this, this),
      m_left(*this, this, this),
      m_right(this, this),
      m_btnPicture(this) {
    chatmsg::ReleaseMemoryWhenGone(this);
    SetBtnStartID(kFirstButton);
    // Closing must not delete the window by itself: deletion goes through WM_DESTROYDLG, once
    // calls, timers and queued lines have been dealt with.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The id is what a click on the picture brings to OnCommand, which then asks for the partner's
    // user information.
    qzui::SetDlgCtrlID(&m_btnPicture, IDC_PEERPICTURE);
    m_btnPicture.setFlat(true);
    m_btnPicture.setCursor(Qt::PointingHandCursor);
    qzui::SendCommandOnClick(&m_btnPicture);
    m_fileTrans = chatmsg::MakeFileTrans(*this);
}

CDlgMsg::~CDlgMsg() {
    // The timers call back into this window, so they are stopped before any member goes away.
    for (auto& [id, timer] : m_timers) timer->stop();
    // The history pane belongs to the tab strip.
    m_pChatLog = nullptr;
}

bool CDlgMsg::CreateDlg() {
    // The module state is held by a local object so that it stays set until Create has returned.
    CModuleStateMana state(ChatmsgModuleInfo());
    return Create();
}

// Places the new window relative to the one shown last, then shows it and puts the cursor in the
// input. The shared rectangle changes here and nowhere else, so windows moved by hand do not
// affect the next placing.
void CDlgMsg::ShowDlg() {
    const QRect work = screen() ? screen()->availableGeometry() : QRect(0, 0, 1280, 800);
    QRect r = g_placement;
    // With no stored rectangle, or no window open according to the manager, the cascade starts
    // afresh from the window's own geometry.
    if (r.isEmpty() || m_manager.GetOpenDlgCount() == 0) {
        r = geometry();
    } else if (work.contains(r.bottomRight())) {
        // Steps down and right by 20 while the last window's corner was still on the screen. On a
        // 1920x1080 area, a 620x540 window at (1290, 530) ends at x 1909, so the next goes to
        // (1310, 550). That one ends at x 1929, past the edge, and the window after it returns to
        // (10, 10).
        r.translate(20, 20);
    } else {
        r.moveTop(10);
        if (r.right() > work.right()) r.moveLeft(10);
    }
    g_placement = r;
    setGeometry(r);
    show();
    raise();
    activateWindow();
    FocusInput();
    m_manager.AddActiveWnd(this);
}

// Builds the controls, starts the file transfer helper and reads the settings. The later steps
// depend on the earlier ones: layout needs m_bInited, and the tool row needs to know which buttons
// are shown.
bool CDlgMsg::OnInitDialog() {
    SetDialogSourceID(3, 1);
    CQZDlgModel::OnInitDialog();
    setWindowIcon(QIcon(chatmsg::ProgramFile(QStringLiteral("Res/IM/logo.ico"))));
    SetTitleText();
    for (auto& b : m_vecPngBtn) b.pCtrl->SetHasFrame(1);
    m_faceList.Create(20, 20, 100, 0);
    for (int i = 0; i < CMsgMarkup::kFaceCount; ++i) {
        const QImage face = QImage(CMsgMarkup::FaceFilePath(CQZSkin::GetInstance()->m_strAppPath, i))
                                .scaled(20, 20, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32);
        // Stops at the first face that cannot be loaded instead of skipping it, so that a position
        // in the list stays equal to the face's number.
        if (face.isNull()) break;
        QZ_Base::CImageList::Image img{20, 20, {}};
        // Pixels go in row by row, 400 for each face, to match the 20x20 size given with them.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) img.pixels.push_back(face.pixel(x, y));
        m_faceList.Add(std::move(img));
    }
    // If either side is below the minimum, both are raised to the preferred size at least: 510x420
    // becomes 620x540, while 480x600 becomes 620x600.
    if (width() < 500 || height() < 430) resize(std::max(width(), 620), std::max(height(), 540));
    SetMinWidthHeight(500, 430);

    m_btnPicture.setGeometry(11, 8, 34, 34);
    qzui::NameControl(&m_btnPicture, chatmsg::LangText("chatmsg.picture.partner"));
    m_left.OnInitDialog();
    m_right.OnInitDialog();
    CreatePartnerCard();
    // The tab strip stays hidden until a tab is opened; until then the right-hand pane has its
    // place.
    m_tab.hide();
    for (CHyperLink* link : {&m_linkName, &m_linkStatus, &m_linkSignature}) {
        link->Create(QRect(), this);
        link->SetTextColor(QZ_RGB(0xC0, 0xC0, 0xC0));
        link->SetLinkTextColor(QZ_RGB(0xFF, 0xFF, 0xFF), QZ_RGB(0xFF, 0xE0, 0x8A));
        link->SetRcvMsgWnd(this);
        link->SetHasLink(false);
    }
    // Of the three labels just the name acts as a link. Its document id "1" is what the
    // WM_LINKCLICK branch compares with, so the two must be changed together.
    m_linkName.SetHasLink(true);
    m_linkName.SetDocID(QStringLiteral("1"));
    m_linkName.SetFontBolder(true);

    std::u16string cache, main;
    tagHostParamInfo proxy;
    m_notify.GetFileCacheDir(cache);
    m_notify.GetMainDir(main);
    m_notify.GetProxySetting(proxy);
    // Started before the timer below, whose tick calls straight into m_fileTrans.
    m_fileTrans->Start(QString::fromStdU16String(cache), QString::fromStdU16String(main), proxy, m_self.userid,
                       m_peer.userid);
    StartTimer(kFileTimer, 1000, false);
    setAcceptDrops(true);
    // Must be set before LayoutPanes, which does nothing without it. Resizes that came earlier in
    // this method were ignored for the same reason.
    m_bInited = true;
    // Comes before the layout, because the tool row gives no space to hidden buttons.
    ShowToolButtons();
    LayoutPanes();
    BuildHeader();
    // The header is built again once the pending events have run, since the cut of a long name
    // depends on the window's width by then.
    qzui::PostMessageTo(this, WM_HEADER);
    m_manager.AddActiveWnd(this);
    ReadSettings();
    ApplyFont();
    FocusInput();
    return true;
}

void CDlgMsg::SetTitleText() {
    QString title = L("chatmsg.dlgmsg.chatwith");
    // A language text without "%s" gets the name appended, so the partner is named in the title
    // either way.
    title = title.contains(QStringLiteral("%s")) ? title.replace(QStringLiteral("%s"), U(m_peer.realname))
                                                 : title + u' ' + U(m_peer.realname);
    setWindowTitle(title);
}

// ---- timers -------------------------------------------------------------------------

void CDlgMsg::StartTimer(int id, int ms, bool single) {
    // The entry is made on first use and then kept, so an id has one timer and one connection
    // however often it is started.
    auto& t = m_timers[id];
    if (!t) {
        t = std::make_unique<QTimer>();
        QObject::connect(t.get(), &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
    t->setSingleShot(single);
    // Starting a running timer begins its period anew. The line queue relies on this: each further
    // line puts off the flush.
    t->start(ms);
}

void CDlgMsg::StopTimer(int id) {
    auto it = m_timers.find(id);
    if (it != m_timers.end()) it->second->stop();
}

bool CDlgMsg::IsTimerActive(int id) const {
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second->isActive();
}

// Gives each timer id its work. An id without a case does nothing.
void CDlgMsg::OnTimer(int id) {
    switch (id) {
    case kFaceTimer: UpdatePicture(); break;
    case kQueueTimer: StartFlush(); break;
    case kFlushStep: FlushStep(); break;
    case kShakeTimer:
        StopTimer(kShakeTimer);
        // The waiting time after a shake is over, so the window may be shaken again and the user
        // may send a new shake.
        m_bShakeAllowed = true;
        break;
    case kFileTimer: m_fileTrans->OnProgressTimer(); break;
    default: break;
    }
}

// ---- layout and drawing -------------------------------------------------------------

void CDlgMsg::LayoutPanes(bool repaint) {
    // Resizes and paints can come before the panes are set up in OnInitDialog; they are ignored
    // until then.
    if (!m_bInited) return;
    const QRect client = rect();
    const QRect content = client.adjusted(0, 30, 0, 0);
    const bool tabOpen = m_nTabWidth > 0;
    // The right side takes 164 pixels without a tab and the tab's width with one. In a 620-pixel
    // window the left pane then runs from x 6 to 445 and the right one from 453 to 612. With a tab
    // of 500 the window has grown to 956, and the left pane keeps the same place.
    const int rightWidth = tabOpen ? m_nTabWidth : 164;
    QRect left(QPoint(content.left() + 4, content.top() + 58),
               QPoint(content.right() - (rightWidth + 8), content.bottom() - 10));
    left.adjust(2, 2, -2, -2);
    m_left.setGeometry(left);
    const QRect right(QPoint(left.right() + 8, left.top()), QPoint(client.right() - 7, client.bottom() - 9));
    if (tabOpen) {
        m_right.hide();
        m_tab.setGeometry(right);
        m_tab.ChangeHeight(right.height());
        m_tab.show();
    } else {
        m_tab.hide();
        m_right.setGeometry(right);
        m_right.show();
    }
    // The tool row under the header, from x 9 with 6 pixels between the shown buttons. Each
    // button's record takes its place too, so that the base's placing on every paint keeps it.
    int x = 9;
    // Goes through the ids in order and looks up the button for each, so the row follows the ids
    // and not the order in m_vecPngBtn.
    for (int id = ID_SENDFILE; id <= ID_PHONEMEETING; ++id) {
        for (auto& own : m_vecPngBtn) {
            QWidget* b = own.pCtrl.get();
            // isHidden asks whether the button itself was hidden. isVisible would be false for
            // every button while the window is not yet shown, and the row would come out unplaced.
            if (qzui::GetDlgCtrlID(b) != id || b->isHidden()) continue;
            b->move(x, content.top() + 26);
            own.info.left = b->x();
            own.info.top = b->y();
            own.info.right = b->x() + b->width();
            own.info.bottom = b->y() + b->height();
            x += b->width() + 6;
            break;
        }
    }
    // Asked for by real size changes only. DoSize passes false, because it runs within painting
    // and an update from there would bring on the next paint without end.
    if (repaint) update();
}

QWidget* CDlgMsg::ToolButton(int id) const { return qzui::GetDlgItem(this, id); }

void CDlgMsg::ShowToolButtons() {
    // All three start as false, so a button stays hidden when the manager does not fill in its
    // answer.
    bool mobile = false, remote = false, video = false;
    m_notify.CanSendMobileMsg(mobile);
    m_notify.CanUseRemoteHelp(remote);
    m_notify.CanUseVideo(video);
    const bool phone = m_notify.CanUsePhoneMeeting() != 0;
    // The video buttons need more than 6 buttons in the list and the phone meeting more than 7, on
    // top of the manager's permission.
    const int count = int(m_vecPngBtn.size());
    for (auto& b : m_vecPngBtn) {
        const int id = qzui::GetDlgCtrlID(b.pCtrl.get());
        bool shown = true;
        if (id == ID_MOBILEMSG) shown = mobile;
        else if (id == ID_REMOTEHELP) shown = remote;
        else if (id == ID_VIDEO || id == ID_VIDEOSET) shown = video && count > 6;
        else if (id == ID_PHONEMEETING) shown = phone && count > 7;
        b.pCtrl->SetMoveFlag(1);
        b.pCtrl->setVisible(shown);
    }
}

void CDlgMsg::DoSize(int sized) {
    CQZDlgModel::DoSize(sized);
    // Called by every paint.
    LayoutPanes(false);
}

void CDlgMsg::resizeEvent(QResizeEvent* e) {
    CQZDlgModel::resizeEvent(e);
    LayoutPanes();
    // The long department name is cut to fit the window, so a new width needs a new header. It is
    // posted, which keeps the work out of the resize itself.
    bool longDepart = false;
    // Once released the chat manager's notification may be gone.
    if (m_bInited && !m_bReleased && m_notify.IsLongDepart(longDepart) && longDepart)
        qzui::PostMessageTo(this, WM_HEADER);
}

void CDlgMsg::DrawBkgnd(QPainter* dc) {
    const COLORREF bg = CQZSkin::GetInstance()->m_clrMainDlgBk;
    // With a skin colour the window paints its background here and skips the base's drawing;
    // without one the base does it all.
    if (bg != QZ_CLR_NONE) {
        dc->fillRect(rect(), QZColorToQColor(bg));
        DrawOwnBmp(dc);
        DrawOwnPng(dc);
        return;
    }
    CQZDlgModel::DrawBkgnd(dc);
}

void CDlgMsg::DrawOwnPng(QPainter* dc) {
    // The skin's header picture behind the partner's picture, name and signature, at the
    // top right and cut to the window's width.
    const QImage header(CQZSkin::GetInstance()->m_strSkinBkPath);
    if (!header.isNull()) {
        // The picture keeps its right end: one 1000 pixels wide in a 620-pixel window is drawn
        // from its column 380 on. If it is narrower than the window, the space on its left is
        // filled with the colour of its top left pixel.
        const int w = std::min(header.width(), width());
        const int h = std::min(header.height(), kHeaderHeight);
        dc->drawImage(QRect(width() - w, 0, w, h), header, QRect(header.width() - w, 0, w, h));
        if (w < width()) dc->fillRect(QRect(0, 0, width() - w, h), header.pixelColor(0, 0));
        // The partner's name and signature stand on the light end of the band.
        const COLORREF bg = CQZSkin::GetInstance()->m_clrMainDlgBk;
        const QColor light = bg != QZ_CLR_NONE ? QZColorToQColor(bg) : QColor(Qt::white);
        QColor clear = light;
        clear.setAlpha(0);
        // The light colour is full up to 60 percent of this width and then runs out to nothing. At
        // 420 pixels that is solid up to x 252 and clear at 420.
        const int fade = std::min(width(), 420);
        QLinearGradient g(0, 0, fade, 0);
        g.setColorAt(0, light);
        g.setColorAt(0.6, light);
        g.setColorAt(1, clear);
        dc->fillRect(QRect(0, 0, fade, h), g);
    }
    // The base draws last so that its pictures lie over the header band.
    CQZDlgModel::DrawOwnPng(dc);
}

void CDlgMsg::paintEvent(QPaintEvent* e) {
    CQZDlgModel::paintEvent(e);
    const COLORREF line = CQZSkin::GetInstance()->m_clrToolbarFrame;
    // A skin without a frame colour gets no lines around the panes.
    if (line == QZ_CLR_NONE) return;
    QPainter p(this);
    p.setPen(QZColorToQColor(line));
    // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and height,
    // so moving the top left corner out by one puts the line just outside the pane on all four
    // sides.
    p.drawRect(m_left.geometry().adjusted(-1, -1, 0, 0));
    QWidget* right = m_tab.isVisible() ? static_cast<QWidget*>(&m_tab) : &m_right;
    if (right->isVisible()) p.drawRect(right->geometry().adjusted(-1, -1, 0, 0));
}

// Grows or shrinks the window by the change on its right side, so that the left pane keeps its
// width. Opening a tab of 500 adds 500 - 164 = 336 pixels, and closing it takes them away again.
void CDlgMsg::OnTabWidthChanged(int oldWidth, int newWidth) {
    const int before = oldWidth > 0 ? oldWidth : 164;
    const int after = newWidth > 0 ? newWidth : 164;
    // Set before the resize, because resizeEvent lays out the panes with this value.
    m_nTabWidth = newWidth;
    if (m_bMaximized) {
        // A maximized window cannot grow, so the change goes into the rectangle it will be
        // restored to.
        m_rcRestore.setWidth(m_rcRestore.width() + after - before);
        LayoutPanes();
        return;
    }
    resize(width() + after - before, height());
    LayoutPanes();
}

// ---- header -------------------------------------------------------------------------

void CDlgMsg::BuildHeader() {
    // Rebuilds name, status and signature from m_peer and places them side by side. It is called
    // again whenever the partner's data, the status or the usable width changes.
    bool longDepart = false;
    m_notify.IsLongDepart(longDepart);
    QString longName;
    if (longDepart) {
        std::string s;
        if (CDBManager* db = CDBManager::GetInstance()) db->GetUserDefaultDepartLongName(m_peer.userid, s);
        longName = U(s);
    }
    m_strName = chatmsg::HeaderName(m_peer, longDepart, longName);
    m_strStatus = chatmsg::StatusText(m_peer.status);
    m_strSignature = U(m_peer.signature);
    m_strSignature.replace(u'\r', u' ').replace(u'\n', u' ');

    QString name = m_strName;
    const QFontMetrics bold(m_linkName.LabelFont());
    const int available = width() - 200;
    const int textWidth = bold.horizontalAdvance(name);
    // Only the form with the long department name is cut, and only when it is wider than the
    // window less 200 pixels. The tooltip below still holds the full text.
    if (longDepart && textWidth > available) name = chatmsg::CutName(name, available, textWidth);
    m_linkName.SetLabel(name);
    m_linkName.SetTooltipText(m_strName, 1);
    const int nameWidth = QFontMetrics(m_linkName.LabelFont()).horizontalAdvance(name) + 4;
    m_linkName.setGeometry(50, 8, nameWidth, 26);
    m_linkStatus.SetLabel(m_strStatus);
    // Starts where the name's label ends, so the name has to be measured after it was cut.
    m_linkStatus.setGeometry(50 + nameWidth, 8, QFontMetrics(m_linkStatus.LabelFont()).horizontalAdvance(m_strStatus) + 4,
                             26);
    m_linkSignature.SetLabel(m_strSignature);
    m_linkSignature.setGeometry(50, 27, 184, 18);
    for (CHyperLink* link : {&m_linkName, &m_linkStatus, &m_linkSignature}) link->show();
    UpdatePicture();
}

// Shows the best picture at hand and keeps asking for a better one. If the manager has no file
// yet, the picture is requested and a one-second timer comes back here until it can be loaded.
// Meanwhile the user's own folder or the default picture fills the place.
void CDlgMsg::UpdatePicture() {
    std::u16string face;
    if (m_notify.GetUserFacePath(m_peer.userid, face)) {
        const QString path = QString::fromStdU16String(face);
        const QImage img = chatmsg::LoadPictureFile(path);
        // A path already shown is not taken again, and a file that cannot be read leaves the old
        // picture in place with the timer still running.
        if (path != m_strPicture && !img.isNull()) {
            m_strPicture = path;
            m_picture = img;
            StopTimer(kFaceTimer);
        }
    } else if (!IsTimerActive(kFaceTimer) && m_strPicture.isEmpty()) {
        if (m_notify.RequestUserFace(m_peer.userid)) StartTimer(kFaceTimer, 1000, false);
    }
    if (m_strPicture.isEmpty() || m_picture.isNull()) {
        // Second choice: the partner's picture by name from the UserFace folder, or "AAAA" when no
        // name is set.
        const QString own = GetUserDir() + QStringLiteral("UserFace/") +
                            (m_peer.picture.empty() ? QStringLiteral("AAAA") : U(m_peer.picture));
        QImage img = chatmsg::LoadPictureFile(own);
        QString path = own;
        // Last choice: the default picture by sex, where 0 takes the boy's and any other value the
        // girl's.
        if (img.isNull()) {
            path = chatmsg::ProgramFile(m_peer.sex == 0 ? QStringLiteral("Res/IM/boy_dt.bmp")
                                                        : QStringLiteral("Res/IM/girl_dt.bmp"));
            img = QImage(path);
        }
        m_picture = img;
        if (!IsTimerActive(kFaceTimer) || m_strPicture.isEmpty()) m_strPicture = path;
    }
    ShowPartnerImage();
    // Fitted into a 34-pixel square.
    if (!m_picture.isNull())
        m_btnPicture.setIcon(QPixmap::fromImage(m_picture.scaled(34, 34, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    m_btnPicture.setIconSize(QSize(34, 34));
}

// ---- settings -----------------------------------------------------------------------

namespace {
// A folder the IM core answers, ending with '/'.
QString Folder(CHATMSGManagerNotify& notify, int (CHATMSGManagerNotify::*ask)(std::u16string&)) {
    return ManagerFolder(notify, ask);
}
}  // namespace

QString CDlgMsg::GetUserDir() { return Folder(m_notify, &CHATMSGManagerNotify::GetUserDir); }

QString CDlgMsg::GetImageCacheDir() { return Folder(m_notify, &CHATMSGManagerNotify::GetImageCacheDir); }

QString CDlgMsg::ConfigPath() { return GetUserDir() + QStringLiteral("config.ini"); }

// Takes the settings from config.ini with a default for each. It runs at start, at each activation
// and after a setting was written here. m_nRevFileSize counts megabytes, as the check for direct
// acceptance multiplies it by 1024 * 1024.
void CDlgMsg::ReadSettings() {
    CIniFile ini(ConfigPath().toStdU16String());
    m_bCtrlEnter = ini.GetBoolKeyValue(u"IsCtrlEnter", u"Setting", true);
    m_bSnapSelHide = ini.GetBoolKeyValue(u"IsSnapSelHide", u"Setting", false);
    m_bRevFileDirect = ini.GetBoolKeyValue(u"IsRevFileDirect", u"Setting", false);
    m_nRevFileSize = ini.GetIntKeyValue(u"iRevFileSize", u"Setting", 2);
    // Clears the mark that the partner is typing, as a typing notice with flag 0 would.
    Input().ShowInputState(false);
}

// Sets the input's default font from config.ini, but only on the first call, after this window's
// own change, or when the shared change mark is set. Other calls return before the file is opened.
void CDlgMsg::ApplyFont() {
    if (!m_bFontChanged && !m_bFontFirst && !chatmsg::IsFontChanged()) return;
    CIniFile ini(ConfigPath().toStdU16String());
    // The face name is cut to 32 characters.
    m_strFontFace = QString::fromStdU16String(ini.GetStringKeyValue(u"FontFace", u"Font", u"宋体")).left(32);
    m_nFontSize = ini.GetIntKeyValue(u"FontSize", u"Font", 10);
    m_nFontColor = COLORREF(ini.GetIntKeyValue(u"FontColor", u"Font", 0));
    m_nFontFlag = ini.GetIntKeyValue(u"FontFlag", u"Font", 0);
    CHARFORMATEX f;
    f.face = m_strFontFace;
    // Character formats measure height in twips, twenty to a point, so size 10 becomes 200.
    f.heightTwips = m_nFontSize * 20;
    f.color = m_nFontColor;
    // Only the lowest four bits of the stored flag reach the format; higher ones are dropped.
    f.effects = DWORD(m_nFontFlag & 0xF);
    Input().RichEdit().SetDefaultCharFormat(f);
    m_bFontChanged = false;
    m_bFontFirst = false;
}

// The value has to be in the file before ReadSettings runs, because that takes m_bCtrlEnter from
// the file again.
void CDlgMsg::SetCtrlEnterSend(bool ctrlEnter) {
    CIniFile ini(ConfigPath().toStdU16String());
    ini.SetBoolKeyValue(ctrlEnter, u"IsCtrlEnter", u"Setting");
    m_bCtrlEnter = ctrlEnter;
    ReadSettings();
}

void CDlgMsg::SetSnapHide(bool hide) {
    CIniFile ini(ConfigPath().toStdU16String());
    ini.SetBoolKeyValue(hide, u"IsSnapSelHide", u"Setting");
    m_bSnapSelHide = hide;
    ReadSettings();
}

void CDlgMsg::GetUserConfigDir(QString& folder) {
    folder = GetUserDir();
    // Callers get the folder without the final slash that GetUserDir gives.
    if (folder.endsWith(u'/')) folder.chop(1);
}

void CDlgMsg::changeEvent(QEvent* e) {
    CQZDlgModel::changeEvent(e);
    // Activation is when settings changed elsewhere are picked up. A window being closed is left
    // out, as its question box also changes the activation, and so is a released one.
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && !m_bClosing && !m_bReleased && m_bInited) {
        m_manager.AddActiveWnd(this);
        ReadSettings();
        ApplyFont();
    }
}

// ---- IMsgViewOwner ------------------------------------------------------------------

QString CDlgMsg::GetLocalName() { return U(m_self.realname); }
QString CDlgMsg::GetLocalDepart() { return U(m_self.depart); }

void CDlgMsg::ShowNotice(const QString& text, bool line, bool flag) {
    m_left.ShowTip(text, 5);
    if (line) View().AppendNoticeLine(text, flag);
}

// Hands over a picture that came before the line naming it. OnImagDownloadOver leaves such
// pictures in m_arrived; each is taken out once, and the caller uses AwaitPicture for those not
// found.
bool CDlgMsg::TakeArrivedPicture(const std::string& name, QString& path) {
    CAutoLock lock(&m_downLock);
    auto it = m_arrived.find(name);
    if (it == m_arrived.end()) return false;
    path = it->second;
    m_arrived.erase(it);
    return true;
}

// Remembers under which picture id a name stands in the view, so that the finished download can
// find its place. Until then OnClose counts the picture as waiting.
void CDlgMsg::AwaitPicture(const std::string& name, int id) {
    CAutoLock lock(&m_downLock);
    m_awaited.emplace(name, id);
}

// The records are kept by name, so finding one by id means going through them.
bool CDlgMsg::GetAwaitedName(int id, std::string& name) {
    CAutoLock lock(&m_downLock);
    for (auto& [n, i] : m_awaited)
        if (i == id) {
            name = n;
            return true;
        }
    return false;
}

std::vector<std::string> CDlgMsg::AwaitedPictures() {
    // The names are copied under the lock, so the caller can go through them while downloads
    // finish.
    CAutoLock lock(&m_downLock);
    std::vector<std::string> out;
    for (auto& [n, i] : m_awaited) out.push_back(n);
    return out;
}

bool CDlgMsg::TakeWaitingDownload(const std::string& name) { return m_fileTrans->TakeWaitingDownload(name); }
void CDlgMsg::RestartDownload(const std::string& name, int id) { m_fileTrans->RestartDownload(name, id); }

bool CDlgMsg::HasInputText() { return !Input().RichEdit().document()->isEmpty(); }

// Starts an upload and notes it as waiting, which makes OnClose ask first. A path already waiting
// is not uploaded a second time; RemoveUploadWaiting takes it off the list.
void CDlgMsg::AddPictureToSend(const QString& path) {
    if (std::find(m_uploadWaiting.begin(), m_uploadWaiting.end(), path) == m_uploadWaiting.end()) {
        m_uploadWaiting.push_back(path);
        m_fileTrans->UploadImage(path);
    }
}

void CDlgMsg::FocusInput() { Input().RichEdit().setFocus(); }

// ---- ChatLogNotify / LocalMgrNotify -------------------------------------------------

bool CDlgMsg::OpenHistory(int kind, uint32_t id) {
    CCmdPacket request;
    request.PutAttribUL(kChatmsgRequestId, CHATMSG_REQ_HISTORY);
    m_notify.OnChatMsgRequest(request, uintptr_t(kind), uintptr_t(id));
    return true;
}

bool CDlgMsg::GetImageDir(QString& folder) {
    // An empty folder is reported as a failure, so that callers do not build paths from it.
    folder = GetImageCacheDir();
    return !folder.isEmpty();
}

void CDlgMsg::GetWebBaseUrl(QString& url) { url = ManagerText(m_notify, &CHATMSGManagerNotify::GetMsgWebBaseUrl); }

QString CDlgMsg::GetSsoUrl(const QString& url) { return ManagerSsoUrl(m_notify, url); }

void CDlgMsg::GetLocalUserPhoto(QString& path) {
    std::u16string p;
    // The path is left as the caller set it when the manager has no picture.
    if (m_notify.GetUserFacePath(m_self.userid, p)) path = QString::fromStdU16String(p);
}

void CDlgMsg::GetLocalUserSex(bool& female) { female = m_self.sex != 0; }

// ---- the input pane's requests -------------------------------------------------------

void CDlgMsg::OnInputState(int state, int) { qzui::SendMessageTo(this, WM_TYPING, uintptr_t(state)); }

void CDlgMsg::OnScreenCapture() { chatmsg::StartScreenCapture(this, m_bSnapSelHide, "CDlgMsg::"); }

void CDlgMsg::OnClearMsgView() {
    View().OnClearAll();
    View().Viewer().setReadOnly(true);
}

// Works as a switch: a second call removes the history tab again.
void CDlgMsg::OnShowHistory() {
    if (m_pChatLog) {
        const int index = 1;
        // The strip owns the pane, so the pointer is given up before the tab goes and is not used
        // afterwards.
        m_pChatLog = nullptr;
        m_tab.RemoveTab(index);
        return;
    }
    // Made and set up as the group windows make theirs (its links, font and pictures).
    m_pChatLog = chatmsg::NewChatLogPane(nullptr, this, m_notify);
    stTabInfo info;
    info.index = 1;
    info.pane = m_pChatLog;
    info.dialogId = CDlgChatLog::IDD;
    info.width = 500;
    info.select = true;
    if (!m_tab.AddTab(info)) {
        // The strip did not take the pane, so it is still ours to delete.
        delete m_pChatLog;
        m_pChatLog = nullptr;
        return;
    }
    m_pChatLog->OpenConversation(RES_MSG_SINGLE, m_peer.userid);
}

void CDlgMsg::OnEditQuickReply() {
    CCmdPacket request;
    request.PutAttribUL(kChatmsgRequestId, CHATMSG_REQ_SETTINGS);
    m_notify.OnChatMsgRequest(request, 0, 0);
}

// A partner who is hidden or offline gets the files by way of the offline transfer; any other
// status means a direct one.
void CDlgMsg::SendFiles(const std::list<QString>& paths) {
    const bool offline = m_peer.status == USER_STATUS_HIDE || m_peer.status == USER_STATUS_OFFLINE;
    for (const QString& p : paths) {
        if (offline) m_fileTrans->SendOfflineFile(p);
        else m_fileTrans->TransP2PFile(p);
    }
}

void CDlgMsg::PasteToEdit() { Input().Paste(); }

// ---- system lines -------------------------------------------------------------------

void CDlgMsg::SystemLine(const QString& text, const QString& title) {
    View().Viewer().AppendSystemMsg(title.isEmpty() ? L("imgroup.syswarning") : title, text, true);
}

// ---- sending ------------------------------------------------------------------------

void CDlgMsg::SendCmdpacket(const CCmdPacket& packet) { m_manager.SendCmdpacket(packet); }

// Fills in the addressing of a chat packet; callers add only its content. The sender is always the
// local user.
void CDlgMsg::SendMessageText(uint32_t userid, CCmdPacket& packet) {
    packet.SetXns("XNS_IM");
    packet.SetCmd("MESSAGE");
    packet.SetFromUID(m_self.userid);
    packet.SetToUID(userid);
    SendCmdpacket(packet);
}

void CDlgMsg::SendUserDataPacket(uint32_t userid, CCmdPacket& packet) {
    // User data that names a group goes to the temporary group service, all other to the
    // one-to-one service.
    packet.SetXns(packet.GetAttribUL("groupid") != 0 ? "XNS_TEMP_GROUP" : "XNS_IM");
    packet.SetCmd("USER_DATA");
    packet.SetFromUID(m_self.userid);
    packet.SetToUID(userid);
    SendCmdpacket(packet);
}

// Sends the input's content and returns 1, or 0 if nothing went out. The checks for the connection
// and the number of pictures come before the input is cleared, so a refused message stays there
// for another try.
int CDlgMsg::OnSendMessage(CMsgRichEdit* edit) {
    if (!edit) return 0;
    if (!IsConnected()) {
        SystemLine(L("imgroup.msg.stateoff"));
        return 0;
    }
    QList<QImage> bitmaps;
    std::list<QString> faces;
    // The text comes back with a token at the place of each picture, and the two lists hold the
    // pictures in the same order as their tokens.
    QString text = edit->GetMsgText(bitmaps, faces);
    if (bitmaps.size() + qsizetype(faces.size()) > kMaxPictures) {
        QString limit = L("chatmsg.picturenumber.limit");
        SystemLine(limit.contains(QStringLiteral("%d")) ? limit.replace(QStringLiteral("%d"), QString::number(kMaxPictures))
                                                        : limit);
        return 0;
    }
    edit->ClearAllText();
    if (text.isEmpty() && bitmaps.isEmpty() && faces.empty()) return 0;
    QString fontFace;
    int fontSize = 10, fontColor = 0, fontFlags = 0;
    edit->GetMsgFormat(fontFace, fontSize, fontColor, fontFlags);

    // Pictures become files named by GUIDs, and their names go into the text; a picture that
    // cannot be written is left out of the text and said so.
    const QString cache = GetImageCacheDir();
    std::map<QString, std::pair<QString, int>> files;  // name -> path, picture id
    std::list<QString> toUpload;
    int failed = 0;
    // Goes through one kind of token and puts in the name that make returns. An empty name marks a
    // picture that could not be saved.
    const auto place = [&](QStringView open, QStringView close, const std::function<QString()>& make) {
        chatmsg::FillPictureTokens(text, open, close, make);
    };
    auto bitmap = bitmaps.begin();
    // Takes the next bitmap for each token, so the list must be walked in step with the text. With
    // no cache folder every bitmap counts as failed.
    place(CMsgMarkup::kBmpOpen, CMsgMarkup::kBmpClose, [&]() -> QString {
        if (bitmap == bitmaps.end()) return {};
        const QImage img = *bitmap++;
        const QString name = chatmsg::NewPictureName(QStringLiteral("jpg"));
        QImageWriter writer(cache + name, "jpeg");
        if (cache.isEmpty() || !writer.write(img)) {
            ChatLog().error("Save image failed!");
            ++failed;
            return {};
        }
        ChatLog().debug("Save image success");
        // The id ties the picture in the echoed line to its file; the echo below looks it up by
        // name.
        files[name] = {cache + name, CRichEditCtrlEx::CreateImageID()};
        toUpload.push_back(cache + name);
        return name;
    });
    auto face = faces.begin();
    place(CMsgMarkup::kGifOpen, CMsgMarkup::kGifClose, [&]() -> QString {
        if (face == faces.end()) return {};
        const QString source = *face++;
        const QString name = chatmsg::NewPictureName(QStringLiteral("gif"));
        // QFile::copy does not overwrite, so a file of that name has to go first.
        QFile::remove(cache + name);
        if (!QFileInfo::exists(source) || !QFile::copy(source, cache + name)) {
            ++failed;
            return {};
        }
        files[name] = {cache + name, CRichEditCtrlEx::CreateImageID()};
        toUpload.push_back(cache + name);
        return name;
    });
    if (failed > 0) SystemLine(L("chatmsg.picture.savefailed"));
    // Nothing is left to send if the message consisted of pictures alone and none could be saved.
    if (text.isEmpty()) return 0;

    // Everything but the text itself goes into this packet first, because MsgBudget works out from
    // it how much room a piece has. A new attribute belongs here, before the cut.
    CCmdPacket base;
    base.PutAttrib("depart", m_self.depart);
    base.PutAttrib("username", m_self.realname);
    base.PutAttribUC("sex", m_self.sex);
    base.PutAttrib("fontface", S(fontFace));
    base.PutAttribUL("fontsize", uint32_t(fontSize));
    base.PutAttribUL("fontcolor", uint32_t(fontColor));
    base.PutAttribUL("fontflag", uint32_t(fontFlags));
    base.SetXns("XNS_IM");
    base.SetCmd("MESSAGE");
    base.SetFromUID(m_self.userid);
    base.SetToUID(m_peer.userid);
    const std::vector<QString> pieces = chatmsg::CutPieces(text, chatmsg::kMaxPieceChars, chatmsg::MsgBudget(base));

    // Read once, so that all pieces of a message carry the same time in the echo and in the
    // history.
    const QString serverTime = QString::fromStdU16String(QZ_Base::AfxGetServerTime());
    const QString title = GetLocalName() + QStringLiteral(" - ") + GetLocalDepart() + QStringLiteral("  ") + serverTime;
    CDBManager* db = CDBManager::GetInstance();
    // Each piece is a copy, as its tokens are rewritten after the echo.
    for (QString piece : pieces) {
        // The echo: the piece's pictures from the cache.
        View().Viewer().AppendTitle(title, QStringLiteral("宋体"), 10, int(CDlgMsgView::kOwnTitle), 0);
        const chatmsg::PictureScan scan = chatmsg::ScanPictureTokens(piece);
        std::list<QString> pics, anims;
        std::list<int> picIds, animIds;
        for (const chatmsg::PictureToken& t : scan.tokens) {
            // A token whose name was not made above is looked for in the cache under that name and
            // gets a new id.
            auto it = files.find(t.name);
            const bool animated = t.kind == chatmsg::PictureToken::Animated;
            const QString path = it != files.end() ? it->second.first : cache + t.name;
            const int id = it != files.end() ? it->second.second : CRichEditCtrlEx::CreateImageID();
            if (t.kind == chatmsg::PictureToken::Other) continue;
            (animated ? anims : pics).push_back(path);
            (animated ? animIds : picIds).push_back(id);
            View().SetImagePath(id, path.toStdString());
        }
        if (scan.tokens.empty()) View().Viewer().AppendMessage(piece, fontFace, fontSize, fontColor, fontFlags);
        else
            View().Viewer().AppendImageMessage(scan.text, &pics, &anims, &picIds, &animIds, fontFace, fontSize,
                                               fontColor, fontFlags);

        // Animated pictures travel and are stored with the bitmap tokens. This has to follow the
        // echo, which still tells the two kinds apart.
        piece.replace(CMsgMarkup::kGifOpen.toString(), CMsgMarkup::kBmpOpen.toString());
        piece.replace(CMsgMarkup::kGifClose.toString(), CMsgMarkup::kBmpClose.toString());
        CCmdPacket packet = base;
        packet.PutAttrib("msg", S(piece));
        // Without a database the piece is still sent; it is just not recorded.
        if (db) db->PushSendCmdPacket(RES_MSG_SINGLE, tagCmdPacketKey(m_peer.userid), packet);
        SendMessageText(m_peer.userid, packet);
        if (db)
            db->InsertMsgItemEx(m_self.realname, m_peer.realname, tagCmdPacketKey(m_self.userid),
                                tagCmdPacketKey(m_peer.userid), S(serverTime), S(piece), RES_MSG_SINGLE, S(fontFace),
                                unsigned(fontSize), unsigned(fontColor), unsigned(fontFlags), false);
    }
    // The uploads start after the text has gone, so a line can reach the partner before its
    // pictures do.
    for (const QString& path : toUpload) AddPictureToSend(path);
    FocusInput();
    return 1;
}

// Accepts either the full path or the bare file name.
void CDlgMsg::RemoveUploadWaiting(const QString& name) {
    m_uploadWaiting.remove_if([&](const QString& p) { return p == name || QFileInfo(p).fileName() == name; });
}

// Puts a downloaded picture into the view in place of its placeholder. If no line awaits it yet,
// it is kept in m_arrived until TakeArrivedPicture asks for it.
void CDlgMsg::OnImagDownloadOver(const std::string& name, const QString& path) {
    CAutoLock lock(&m_downLock);
    ChatLog().debug("2-find replace image");
    auto it = m_awaited.find(name);
    if (it == m_awaited.end()) {
        m_arrived[name] = path;
        return;
    }
    const int id = it->second;
    m_awaited.erase(it);
    // The name, in any case of letters, decides: a .gif replaces the placeholder as an animation,
    // anything else goes in as a still picture.
    if (QString::fromStdString(name).toLower().endsWith(QStringLiteral(".gif"))) {
        View().Viewer().ReplaceObjects(id, [&] { View().Viewer().InsertGif(path, id); });
    } else {
        View().Viewer().InsertImage(path, uint32_t(id), true, true);
    }
    View().SetImagePath(id, path.toStdString());
}

// A failed download ends like a finished one, with the error picture as its file. So the
// placeholder is filled and the name no longer counts as awaited when the window closes.
void CDlgMsg::OnImagDownloadFailed(const std::string& name) {
    OnImagDownloadOver(name, CQZSkin::GetInstance()->m_strAppPath + QStringLiteral("/Res/IM/errorBmp.bmp"));
}

// ---- receiving ----------------------------------------------------------------------

void CDlgMsg::OnProcessCmdPacket(CCmdPacket& packet) {
    ChatLog().debug("CDlgMsg::OnProcessCmdPacket rCmdpacket= %s", PacketLogSummary(packet).c_str());
    const std::string xns = packet.GetXns();
    const std::string cmd = packet.GetCmd();
    if (xns == "XNS_FILE") m_fileTrans->OnReceivedIMFileCmdPacket(packet);
    if (cmd == "MESSAGE" || cmd == "FETCH_LEAVEWORD") {
        const uint32_t type = packet.GetAttribUL("msgtype");
        // Types 7 and 8 report how an offline file ended, with its name and time; 9 is a shake;
        // every other type is a chat line.
        if (type == 7 || type == 8) {
            QString text = L(type == 7 ? "chatmsg.dlgmsgview.sendofflinefileok" : "chatmsg.dlgmsgview.rejectofflinefile");
            SystemLine(Format(text, {U(packet.GetAttrib("filename")), TimeText(packet.GetAttribUL("time"))}));
        } else if (type == 9) {
            // The window may stay still, being maximized or shaken shortly before, but the line
            // about the shake is written in any case.
            Shake();
            View().Viewer().AppendSystemMsg(TimeText(packet.GetAttribUL("time")),
                                            U(m_peer.realname) + L("chatmsg.dlgmsgview.RecieveAShakeWndMSG"), true);
        } else {
            OnMessageLine(packet);
        }
    } else if (cmd == "USER_DATA") {
        const uint16_t sub = packet.GetAttribUS("subcmd");
        // Sub-command 1 carries the many small notices told apart by msgtype, 2 to 5 belong to the
        // file protocol, and 12 and 13 to the desktop call.
        if (sub == 1) OnMsgUserData(packet);
        else if (sub >= 2 && sub <= 5) m_fileTrans->OnReceivedIMFileCmdPacket(packet);
        else if (sub == 12) {
            const bool sender = packet.GetAttribBL("issender");
            ChatLog().debug("USERDATA.IMC_COMMAND_MSG_DESKTOP_ASK_FIRST. IsSend = %d", int(sender));
            if (sender) {
                ChatLog().debug("USERDATA.IMC_COMMAND_MSG_DESKTOP_ASK_FIRST. OnDesktopAsk");
                OnDesktopAsk(packet);
            } else {
                ChatLog().debug("USERDATA.IMC_COMMAND_MSG_DESKTOP_ASK_FIRST. OnStartDesktopCall");
                OnStartDesktopCall();
            }
        } else if (sub == 13) {
            ChatLog().debug("USERDATA.IMC_COMMAND_MSG_DESKTOP_PUTCALL.OnRingDesktopCall");
            OnRingDesktopCall(packet);
        }
    } else if (cmd == "CALL" || cmd == "CALL_ACK" || cmd == "ANSWER" || cmd == "HUANGUP") {
        OnVideoCallPacket(CCmdPacket(packet));
    } else if (cmd == "GET_DEPART_USER_COUNT") {
        OnDepartUserCount(packet);
    }
}

// Shows a line at once or queues it. Lines from anyone but this window's partner, lines over the
// frame size and lines after the stop are dropped.
void CDlgMsg::OnMessageLine(CCmdPacket& packet) {
    if (packet.GetFromUID() != m_peer.userid) {
        ChatLog().error("CDlgMsg::OnMessage line from %u in the window of %u dropped", packet.GetFromUID(),
                       m_peer.userid);
        return;
    }
    if (packet.GetAttrib("msg").size() > chatmsg::kFrameBytes) {
        ChatLog().error("CDlgMsg::OnMessage oversized line dropped");
        return;
    }
    if (m_bStop) return;
    const std::string username = packet.GetAttrib("username");
    const std::string depart = packet.GetAttrib("depart");
    // A window opened for a partner whose name or department was unknown learns both from the
    // first line that brings a name.
    if ((m_peer.realname.empty() || m_peer.depart.empty()) && !username.empty()) {
        m_peer.realname = username;
        m_peer.depart = depart;
        SetTitleText();
        BuildHeader();
    }
    CAutoLock lock(&m_queueLock);
    ChatLog().debug("CDlgMsg::OnMessage(%s). IsNeedPushMsg : %d. PushMsg.size() = %d", PacketLogSummary(packet).c_str(),
                    int(m_bLoading), int(m_queue.size()));
    // While anything is loading, flushing or queued, a new line must queue too, or it would appear
    // before older ones. Every queued line starts the timer afresh, so a burst is flushed together
    // once it pauses.
    if (m_bLoading || m_bFlushing || !m_queue.empty()) {
        StartTimer(kQueueTimer, kQueueMs, true);
        m_queue.emplace_back(kLineKind, packet);
        return;
    }
    View().OnMessage(packet);
}

size_t CDlgMsg::QueuedLines() const {
    CAutoLock lock(&m_queueLock);
    // Counts the lines still queued and those of the running batch not yet shown.
    return m_queue.size() + (m_batch.size() - m_batchPos);
}

// Moves the queue into a batch, sorts it by time and begins to show it. If a batch is still
// running it returns; FlushStep starts the timer again at the end when lines have come in since.
void CDlgMsg::StartFlush() {
    StopTimer(kQueueTimer);
    if (m_bStop || m_bFlushing) return;
    if (isMinimized() || !isActiveWindow()) chatmsg::FlashWindow(this);
    {
        CAutoLock lock(&m_queueLock);
        m_batch.clear();
        for (auto& [kind, p] : m_queue) m_batch.push_back(std::move(p));
        m_queue.clear();
        m_batchPos = 0;
        // Set under the same lock that empties the queue, so a line arriving right after sees the
        // flush and queues.
        m_bFlushing = true;
    }
    chatmsg::SortByTime(m_batch);
    FlushStep();
}

// Shows one line for each call and lets a timer bring the next, so the window can handle other
// events during a long batch.
void CDlgMsg::FlushStep() {
    StopTimer(kFlushStep);
    if (m_bStop || !m_bFlushing) return;
    if (m_batchPos < m_batch.size()) {
        // The position moves on before the line is shown, so QueuedLines and ReleaseConnections
        // count the line as done.
        CCmdPacket line = m_batch[m_batchPos++];
        ChatLog().debug("CDlgMsg::OnMessagePopMsg.OnMessage");
        View().OnMessage(line);
    }
    if (m_batchPos < m_batch.size()) {
        StartTimer(kFlushStep, kFlushStepMs, true);
        return;
    }
    // The batch is finished. Clearing m_bLoading lets new lines go straight to the view again, and
    // lines that queued during the flush get the timer if it is not already running.
    CAutoLock lock(&m_queueLock);
    m_batch.clear();
    m_batchPos = 0;
    m_bFlushing = false;
    m_bLoading = false;
    if (!m_queue.empty() && !IsTimerActive(kQueueTimer)) StartTimer(kQueueTimer, kQueueMs, true);
}

void CDlgMsg::OnMsgUserData(CCmdPacket& packet) {
    ChatLog().debug("CDlgMsg::OnMsgUserData. CmdPacket = %s", PacketLogSummary(packet).c_str());
    OnUserData(packet, nullptr);
}

// Feeds a local file event into the same path as a partner's notice. It is handled at once, not
// posted, and the record marks it as local.
void CDlgMsg::PostFileUserData(uint16_t msgtype, uint32_t msgflg, void* record) {
    CCmdPacket packet;
    packet.PutAttribUS("msgtype", msgtype);
    packet.PutAttribUL("msgflg", msgflg);
    OnUserData(packet, record);
}

// Sorts notices by msgtype: 4 to 6, 13 and 14 to file transfer, 15 to the typing mark, 17 and 20
// to 27 to remote help. Other types are ignored. The record is null for packets from the partner.
void CDlgMsg::OnUserData(CCmdPacket& packet, void* record) {
    const uint16_t type = packet.GetAttribUS("msgtype");
    switch (type) {
    case 4:
    case 5:
    case 6: m_fileTrans->OnReceivedIMFileCmdPacket(packet); break;
    case 13: m_fileTrans->OnFileUserData(packet, record); break;
    case 14:
        // A partner's "receiver ready" has no local record: it belongs to the file protocol.
        if (record) m_fileTrans->OnFileUserData(packet, record);
        else m_fileTrans->OnReceivedIMFileCmdPacket(packet);
        break;
    case 15:
        ChatLog().debug("MSG_TYPE_KEYINPUT_FLAG");
        Input().ShowInputState(packet.GetAttribUC("flag") != 0);
        break;
    case 17:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27: OnRemoteHelpData(packet); break;
    default: break;
    }
}

void CDlgMsg::OnLostUserMsg(tagLostMsgInfo& info) { View().ShowLostMessage(info); }

void CDlgMsg::OnDepartUserCount(CCmdPacket& packet) {
    // Nobody is waiting for this answer, or it was dealt with already.
    if (m_pendingInvites.empty()) return;
    // The two is added to the server's count before the checks. With 48 counted, the total of 50
    // passes a limit of 50 and fails one of 49. A limit of 0 means none, and kMaxGroup itself is
    // already too many.
    const uint32_t total = packet.GetAttribUL("usercount") + 2;
    const uint32_t limit = GroupLimit();
    if (limit != 0 && limit < total) {
        SystemLine(LimitText(limit));
        m_pendingInvites.clear();
        return;
    }
    if (total >= kMaxGroup) {
        SystemLine(L("im.toomanypeople.chat"));
        m_pendingInvites.clear();
        return;
    }
    // Taken out of the member before the group is made, so that a second answer cannot make
    // another. The clear is needed because a moved-from list need not be empty.
    std::list<tagInviteItem> items = std::move(m_pendingInvites);
    m_pendingInvites.clear();
    CreateTempGroup(items);
}

// ---- status -------------------------------------------------------------------------

bool CDlgMsg::IsUserMsgDlgFlag() { return View().IsAutoReplyMuted(); }

// Calls end only when the partner goes fully offline; the hidden status changes just the header.
void CDlgMsg::UpdateUserStatus(uint32_t userid, uint8_t status) {
    if (userid != m_peer.userid) return;
    m_peer.status = status;
    BuildHeader();
    if (status == USER_STATUS_OFFLINE) OnPartnerOffline();
}

void CDlgMsg::RefreshUserStatus() {
    uint8_t status = m_peer.status;
    // The current status is the starting value, and nothing is updated when the database has no
    // answer.
    if (CDBManager* db = CDBManager::GetInstance(); db && db->GetUserStatus(m_peer.userid, status))
        UpdateUserStatus(m_peer.userid, status);
}

// Sent, not posted: the calls and transfers have been ended by the time this returns.
void CDlgMsg::OnPartnerOffline() { qzui::SendMessageTo(this, WM_PARTNEROFF); }

void CDlgMsg::OnServerLinkLost() { qzui::SendMessageTo(this, WM_LINKLOST); }

// ---- shake --------------------------------------------------------------------------

int CDlgMsg::ShakeWindow() {
    // Shakes both sides' windows. It returns 0 with a notice when the partner is offline or the
    // last shake was too recent.
    if (m_peer.status == USER_STATUS_OFFLINE) {
        SystemLine(L("im.msg.partneroff"));
        return 0;
    }
    if (!m_bShakeAllowed) {
        SystemLine(L("chatmsg.dlgmsgview.WarningShakeWndMSG"));
        return 0;
    }
    View().Viewer().AppendSystemMsg(TimeNow(), L("chatmsg.dlgmsgview.SendAShakeWndMSG"), true);
    Shake();
    CCmdPacket packet;
    packet.PutAttribUL("msgtype", 9);
    SendMessageText(m_peer.userid, packet);
    return 1;
}

// Moves the window around its place and back. The waiting time set here holds for shakes in both
// directions, so one received also delays the next one sent. A maximized window returns before
// that and starts no wait.
void CDlgMsg::Shake() {
    if (m_bMaximized || isMaximized() || !m_bShakeAllowed) return;
    m_bShakeAllowed = false;
    StartTimer(kShakeTimer, kShakeMs, true);
    const QPoint home = pos();
    static constexpr QPoint kMoves[5] = {{0, 3}, {3, 3}, {3, -3}, {-3, -3}, {-3, 0}};
    // The normal mover sleeps 39 ms after each step, so 3 passes of 5 steps block the window for
    // about 585 ms. A mover set in m_shakeMover replaces both the move and the sleep.
    const auto move = m_shakeMover ? m_shakeMover : [this](QPoint p) {
        this->move(p);
        QThread::msleep(39);
    };
    // The offsets count from the starting place and do not add up, so the window strays 3 pixels
    // at most.
    for (int pass = 0; pass < 3; ++pass)
        for (const QPoint& d : kMoves) move(home + d);
    if (m_shakeMover) m_shakeMover(home);
    else this->move(home);
}

// ---- invitations and drops ----------------------------------------------------------

uint32_t CDlgMsg::GroupLimit() {
    // Stays 0 when the manager gives no limit, which callers take as none.
    uint32_t limit = 0;
    m_notify.GetTempGroupMemberLimit(limit);
    return limit;
}

void CDlgMsg::CreateTempGroup(std::list<tagInviteItem>& items) { m_manager.CreateTempGroup(items); }

// Asks the server how many people the chosen departments hold. The full list, users included,
// waits in m_pendingInvites for OnDepartUserCount; a further request replaces it.
void CDlgMsg::AskDepartCount(const std::list<tagInviteItem>& items) {
    m_pendingInvites = items;
    std::list<uint32_t> ids;
    for (const tagInviteItem& i : items)
        if (i.type == kInviteDepart) ids.push_back(i.id);
    CCmdPacket packet("XNS_GROUP", "GET_DEPART_USER_COUNT", m_self.userid, 0);
    packet.PutAttribUL("requestid", m_peer.userid);
    packet.PutAttrib("departlist", JoinIDList(ids));
    packet.PutAttribUL("issingledlg", 1);
    SendCmdpacket(packet);
}

// Lets the user choose people and turns the choice into a temporary group. With departments
// chosen, the group has to wait for the server's count of their members.
void CDlgMsg::OnInvite() {
    bool allowed = false;
    m_notify.CanCreateTempGroup(allowed);
    if (!allowed) {
        SystemLine(L("im.msg.noatcl"));
        return;
    }
    std::list<tagDEPART_ITEM> departs;
    std::list<tagUserInfo> users;
    const std::list<tagUserInfo> preselected{m_peer, m_self};
    if (!chatmsg::RunUserPicker(this, m_notify, preselected, m_self.userid, departs, users)) return;
    std::list<tagInviteItem> items;
    for (const tagDEPART_ITEM& d : departs) {
        tagInviteItem i;
        i.type = kInviteDepart;
        i.id = d.departmentid;
        items.push_back(i);
    }
    for (const tagUserInfo& u : users) {
        tagInviteItem i;
        i.type = kInviteUser;
        i.id = u.userid;
        i.userinfo = u;
        items.push_back(i);
    }
    if (!departs.empty()) {
        AskDepartCount(items);
        return;
    }
    const uint32_t limit = GroupLimit();
    // A limit of 20 lets 20 users pass and refuses 21, while kMaxGroup is itself refused.
    if (limit != 0 && limit < users.size()) SystemLine(LimitText(limit));
    else if (users.size() < kMaxGroup) CreateTempGroup(items);
    else SystemLine(L("im.toomanypeople.chat"));
}

// Makes a group from users and departments dragged onto the window. The data is used only if the
// drag began in this process and decodes completely.
void CDlgMsg::OnDrop(const QByteArray& data, bool own) {
    if (!IsConnected()) return;
    ChatLog().debug("CDlgMsg::OnDrop");
    if (!own) {
        ChatLog().error("CDlgMsg::OnDrop a drag from another process refused");
        return;
    }
    std::vector<srvlink::DropItem> dropped;
    if (!srvlink::DecodeDropVideoData(data.constData(), size_t(data.size()), dropped)) {
        ChatLog().error("CDlgMsg::OnDrop malformed drag data refused");
        return;
    }
    std::list<tagInviteItem> items;
    bool departs = false;
    CDBManager* db = CDBManager::GetInstance();
    for (const srvlink::DropItem& d : dropped) {
        tagInviteItem i;
        i.type = d.type;
        i.id = d.id;
        if (d.type == kInviteDepart) departs = true;
        else if (db) db->GetUserInfo(d.id, i.userinfo, true);
        // Set after the lookup, so a user the database does not know still has the right id, while
        // departments keep 0.
        i.userinfo.userid = d.type == kInviteUser ? d.id : 0;
        items.push_back(i);
    }
    if (items.empty()) return;
    if (departs) {
        AskDepartCount(items);
        return;
    }
    bool allowed = false;
    m_notify.CanCreateTempGroup(allowed);
    if (!allowed) {
        ChatLog().debug("CanCreateTempGroup = false");
        SystemLine(L("im.msg.noatcl"));
        return;
    }
    const uint32_t limit = GroupLimit();
    if (items.size() >= kMaxGroup) {
        SystemLine(L("im.toomanypeople.chat"));
        return;
    }
    if (limit != 0 && limit < items.size()) {
        SystemLine(LimitText(limit));
        return;
    }
    // Dropping just the partner or oneself would add nobody to this conversation.
    if (items.size() == 1 && (items.front().id == m_peer.userid || items.front().id == m_self.userid)) return;
    // The partner is removed here and added once below, so the group holds the partner exactly
    // once whether or not the drag did.
    items.remove_if([&](const tagInviteItem& i) {
        ChatLog().debug("ulSource = %d", int(i.id));
        return i.type == kInviteUser && (i.id == m_peer.userid || i.id == 0);
    });
    tagInviteItem peer;
    peer.type = kInviteUser;
    peer.id = m_peer.userid;
    peer.userinfo = m_peer;
    items.push_back(peer);
    CreateTempGroup(items);
}

bool CDlgMsg::event(QEvent* e) {
    // The drop target's questions want an answer.
    if (const qzplat::CMessageEvent* m = qzui::AsMessage(e); m && (m->msg == WM_DRAGOVER || m->msg == WM_DROPEFFECT)) {
        // Answers 1 to the drag-over question and -1 to the one about the drop effect, without
        // passing either on.
        qzui::SetMessageResult(e, m->msg == WM_DRAGOVER ? 1 : -1);
        return true;
    }
    return CQZDlgModel::event(e);
}

void CDlgMsg::focusInEvent(QFocusEvent* e) {
    CQZDlgModel::focusInEvent(e);
    // The window has no use for the keyboard itself and passes the focus to the input.
    FocusInput();
}

void CDlgMsg::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasFormat(QString::fromLatin1(srvlink::kDropVideoDataFormat)) || e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void CDlgMsg::dropEvent(QDropEvent* e) {
    // Only a drag of this process has a source widget.
    if (OnDropData(e->mimeData(), e->source() != nullptr)) e->acceptProposedAction();
}

// Takes the program's own drag format first and files second. True means the data was of a known
// kind, even if OnDrop then refused its content.
bool CDlgMsg::OnDropData(const QMimeData* mime, bool own) {
    if (!mime) return false;
    const QString format = QString::fromLatin1(srvlink::kDropVideoDataFormat);
    if (mime->hasFormat(format)) {
        OnDrop(mime->data(format), own);
        return true;
    }
    if (!mime->hasUrls()) return false;
    // A path of one file holds at most 512 characters, each of several at most 260.
    const QList<QUrl> urls = mime->urls();
    const int longest = urls.size() == 1 ? 512 : 260;
    std::list<QString> paths;
    // Links that are not local files and paths that are too long are left out; the others are
    // still sent.
    for (const QUrl& url : urls)
        if (url.isLocalFile() && url.toLocalFile().size() <= longest) paths.push_back(url.toLocalFile());
    SendFiles(paths);
    return true;
}

// ---- tools --------------------------------------------------------------------------

void CDlgMsg::SendFile() {
    // An offline or hidden partner needs the file names chosen here; otherwise the transfer helper
    // runs the direct sending itself.
    if (m_peer.status == USER_STATUS_HIDE || m_peer.status == USER_STATUS_OFFLINE) {
        for (const QString& path : chatmsg::GetOpenFileNames(this, QStringLiteral("All Files (*.*)|*.*|")))
            m_fileTrans->SendOfflineFile(path);
        return;
    }
    m_fileTrans->SendP2PFile();
}

void CDlgMsg::OnToolCommand(int id) {
    const auto request = [this](uint32_t req) {
        CCmdPacket r;
        r.PutAttribUL(kChatmsgRequestId, req);
        // The 3 and the partner's id go along with each tool request.
        m_notify.OnChatMsgRequest(r, 3, m_peer.userid);
    };
    const auto count = [this](const char16_t* entry) {
        const QString dir = GetUserDir();
        // Without a user folder there is no file to count in; the tool itself has already run.
        if (dir.isEmpty()) ChatLog().debug("获取INI路径失败,无法统计");
        else CAppCount((dir + QStringLiteral("Config.ini")).toStdU16String()).AddAppCount(entry);
        ChatLog().debug("聊天窗口 : %s", QString::fromStdU16String(entry).toUtf8().constData());
    };
    switch (id) {
    case ID_SENDFILE: SendFile(); break;
    case ID_INVITE: OnInvite(); break;
    case ID_MOBILEMSG: request(CHATMSG_REQ_MOBILEMSG); break;
    case ID_REMOTEHELP:
        OnRemoteHelpButton();
        count(u"APPCOUNT_13");
        break;
    case ID_MAIL: request(CHATMSG_REQ_MAIL); break;
    case ID_VIDEO:
        OnVideoTool();
        count(u"APPCOUNT_14");
        break;
    case ID_VIDEOSET: OnVideoSettingsTool(); break;
    case ID_PHONEMEETING: request(CHATMSG_REQ_PHONEMEETING); break;
    default: break;
    }
}

bool CDlgMsg::OnCommand(int id, int code) {
    // The tool ids form one unbroken range, which the layout of the row relies on as well.
    if (id >= ID_SENDFILE && id <= ID_PHONEMEETING) {
        OnToolCommand(id);
        return true;
    }
    if (id == IDC_PEERPICTURE) {
        CCmdPacket r;
        r.PutAttribUL(kChatmsgRequestId, CHATMSG_REQ_USERINFO);
        m_notify.OnChatMsgRequest(r, m_peer.userid, 0);
        return true;
    }
    return CQZDlgModel::OnCommand(id, code);
}

// ---- window messages ----------------------------------------------------------------

bool CDlgMsg::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
    // A released window only waits for its destruction.
    if (m_bReleased && msg != WM_DESTROYDLG) return true;
    // The call and remote help handlers look first, so a message they take does not reach the
    // cases below.
    if (OnVideoCallMessage(msg)) return true;
    if (OnRemoteHelpMessage(msg)) return true;
    switch (msg) {
    case WM_LINKCLICK: {
        // wParam holds a pointer to the clicked link's document id; "1" is the partner's name, set
        // in OnInitDialog.
        const auto* text = reinterpret_cast<const QString*>(wParam);
        if (text && *text == QStringLiteral("1")) {
            CCmdPacket r;
            r.PutAttribUL(kChatmsgRequestId, CHATMSG_REQ_LOCATEUSER);
            m_notify.OnChatMsgRequest(r, m_peer.userid, 0);
        }
        return true;
    }
    case WM_RESTORED:
    case WM_CAPTUREDONE:
        // A finished capture lands in the input as a picture.
        chatmsg::EndScreenCapture(this, Input().RichEdit(), msg == WM_CAPTUREDONE);
        return true;
    case WM_TYPING: {
        CCmdPacket packet;
        // At the partner's side sub-command 1 leads to OnMsgUserData, and type 15 there sets the
        // typing mark from the flag.
        packet.PutAttribUS("msgtype", 15);
        packet.PutAttribUC("flag", uint8_t(wParam));
        packet.PutAttribUS("subcmd", 1);
        SendUserDataPacket(m_peer.userid, packet);
        return true;
    }
    case WM_USERDATA: {
        if (auto* packet = reinterpret_cast<CCmdPacket*>(wParam)) OnUserData(*packet, reinterpret_cast<void*>(lParam));
        if (result) *result = 0;
        return true;
    }
    case WM_DESTROYDLG:
        DestroyWindow();
        // Deleted only when control is back in the event loop, because this method and its callers
        // are still running on the object.
        deleteLater();
        return true;
    case WM_PARTNEROFF:
        HangupDesktopCall(true);
        m_fileTrans->HangupAllFileCall();
        SystemLine(L("im.msg.partneroff"));
        return true;
    case WM_HEADER: BuildHeader(); return true;
    case WM_LINKLOST:
        m_fileTrans->HangupAllFileCall();
        SystemLine(L("im.off.offserver"));
        return true;
    case kMsgRefreshStatus: RefreshUserStatus(); return true;
    case 3037: m_fileTrans->AcceptFileRingCall(uint32_t(wParam)); return true;
    case 3038: m_fileTrans->AcceptFileRingCallTo(uint32_t(wParam)); return true;
    case 3035:
    case 3041: m_fileTrans->CancelSend(uint32_t(wParam)); return true;
    case 3039:
    case 3040: m_fileTrans->CancelReceive(uint32_t(wParam)); return true;
    case 3044:
        // Accepts without asking only below the set size: with 2 that is less than 2,097,152
        // bytes, and a file of exactly that size is not taken. A negative size becomes a huge
        // unsigned number and is not taken either.
        if (m_bRevFileDirect && uint64_t(lParam) < uint64_t(m_nRevFileSize) * 1024 * 1024)
            m_fileTrans->AcceptFileRingCall(uint32_t(wParam));
        return true;
    default: break;
    }
    return CQZDlgModel::OnMessage(msg, wParam, lParam, result);
}

// ---- closing ------------------------------------------------------------------------

void CDlgMsg::closeEvent(QCloseEvent* e) {
    // The close is refused in every case; the window goes away through OnClose, which may first
    // ask the user.
    e->ignore();
    if (!m_bReleased) OnClose();
}

// Asks before unfinished work is lost, then hands the closing to the manager. A running transfer
// is asked about first, and pictures only without one, so the user sees one question at most.
void CDlgMsg::OnClose() {
    if (m_bReleased) return;
    // Set while the question is open so that changeEvent leaves the settings alone; every answer
    // but yes takes it back.
    m_bClosing = true;
    const unsigned ask = chatmsg::MB_YESNO | chatmsg::MB_ICONQUESTION;
    bool picturesWaiting = !m_uploadWaiting.empty();
    {
        CAutoLock lock(&m_downLock);
        // Counts both directions: pictures still to be uploaded and those awaited from the
        // partner.
        picturesWaiting = picturesWaiting || !m_awaited.empty();
    }
    if (m_fileTrans->IsTransferRunning()) {
        if (chatmsg::ShowMessageBox(this, L("im.msg.sending file"), ask) != chatmsg::IDYES) {
            m_bClosing = false;
            return;
        }
    } else if (picturesWaiting) {
        if (chatmsg::ShowMessageBox(this, L("im.msg.sending pic"), ask) != chatmsg::IDYES) {
            m_bClosing = false;
            return;
        }
    }
    // A window without a partner id releases itself here before the manager is told.
    if (m_peer.userid == 0) ReleaseConnections();
    m_manager.CloseUserMsgDlg(m_peer.userid);
}

// Shuts the window down in order: no more messages, timers stopped, calls ended, unshown lines
// saved, view cleared, then destruction. A second call returns at once.
void CDlgMsg::ReleaseConnections() {
    if (m_bReleased) return;
    // Set first, so that messages set off by the steps below are swallowed by OnMessage.
    m_bReleased = true;
    ChatLog().debug("ReleaseConnections Begin.UserID = %d", int(m_peer.userid));
    StopTimer(kFaceTimer);
    StopTimer(kFileTimer);
    StopTimer(kQueueTimer);
    StopTimer(kFlushStep);
    hide();
    HangupDesktopCall(true);
    m_fileTrans->HangupAllFileCall();
    // From here on neither new lines nor flush steps are taken, so the batch and queue can be
    // emptied.
    m_bStop = true;
    // Lines acknowledged but not yet shown are kept in the history.
    std::vector<CCmdPacket> unshown;
    {
        CAutoLock lock(&m_queueLock);
        // Starts at the first line not yet shown: from a batch of 5 with position 2, the last 3
        // are kept, followed by the queue.
        for (size_t i = m_batchPos; i < m_batch.size(); ++i) unshown.push_back(std::move(m_batch[i]));
        for (auto& [kind, p] : m_queue) unshown.push_back(std::move(p));
        m_batch.clear();
        m_queue.clear();
        m_bFlushing = false;
    }
    chatmsg::SortByTime(unshown);
    // Stored in time order and before the view is cleared, as the view does the storing.
    for (const CCmdPacket& p : unshown) View().StoreLine(p);
    View().OnClearAll();
    EndVideoCall();
    m_manager.RemoveActiveWnd(this);
    // Posted so that the code calling this can finish before the window is destroyed.
    qzui::PostMessageTo(this, WM_DESTROYDLG);
    ChatLog().debug("ReleaseConnections End");
}

// Tool 29009: the video settings dialog, on the user's data folder.
void CDlgMsg::OnVideoSettingsTool() { CDlgVideoCallSet::ShowDialog(GetUserDir()); }
