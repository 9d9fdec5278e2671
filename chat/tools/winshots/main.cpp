// chatmsg_winshots <output folder> <program folder>: renders the chat library's message view
// with a sample conversation, the picture viewer, small and large, the input pane (typing
// label, send-key menu), the tab strip with two tabs and the chat log on page 2 of 3, one
// PNG each; the one-to-one window, also with its chat-log tab and with a notice; the
// file-status items in each look and a list of three; the member panes; the group views and
// panes and the bulletin; the work-group window, also with its history pane. Built with
// QZ_CHAT_HTML_SHOTS it renders the knowledge-question dialog instead, on a virtual X display.
// The video settings dialog is drawn fed by the test-pattern camera.
#include <QDir>
#include <QElapsedTimer>
#include <QUrl>
#include <QWebEngineView>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include <QLabel>
#include <QMenu>

#include "DlgChatLog.h"
#include "DlgChatmsgEdit.h"
#include "DlgFileStatus.h"
#include "DlgMsg.h"
#include "DlgRemoteHelp.h"
#include "FakeIMCore.h"
#include "DlgMsgView.h"
#include "ImStoreFixture.h"
#include "GroupShots.h"
#include "DlgGroupMsg.h"
#include "DlgGroupRvsAsk.h"
#include "DlgTempGroupMsg.h"
#include "DlgVideoCall.h"
#include "DlgVideoCallSet.h"
#include <mediafixture/LoopbackRelay.h>
#include <avengine/MediaStream.h>
#include <camgrab/VideoCapture.h>
#include <micgrab/AudioCapture.h>
#include <waveplay/AudioPlayer.h>
#include "MemberShots.h"
#include "SampleEditOwner.h"
#include "Tablayout.h"
#include "qzbase/ServerTime.h"
#include "srvlink/DBManager.h"
#include "SampleViewOwner.h"
#include "ShowImageDlg.h"
#include "WinShots.h"
#include "qzui/HtmlView.h"

namespace {

using winshots::Shot;

// Positions and sizes are fractions of w and h, so the same scene comes out at each size asked
// for. At 640 x 360 the sun's centre is (499.2, 90) with radius 36. The hills run past the edges
// and are cut off by the image: the left one spans y 216 to 504.
QImage Landscape(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(0x6F, 0xA8, 0xE8));
    sky.setColorAt(1, QColor(0xD8, 0xEA, 0xFA));
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3C, 0x8D, 0x4E));
    p.drawEllipse(QRectF(-w * 0.2, h * 0.6, w * 0.9, h * 0.8));
    p.setBrush(QColor(0x2E, 0x6E, 0x3E));
    p.drawEllipse(QRectF(w * 0.35, h * 0.65, w * 0.9, h * 0.7));
    p.setBrush(QColor(0xFF, 0xD2, 0x4A));
    p.drawEllipse(QPointF(w * 0.78, h * 0.25), h * 0.1, h * 0.1);
    return img;
}

// A one-to-one message from user 7 to user 100, the same ids that WindowDeps gives the peer and
// the local user. WindowShot uses these lines too, so the ids and the name have to stay in step
// with Peer().
CCmdPacket Line(const char* msg, uint32_t time, uint32_t colour = 0x202020) {
    CCmdPacket p("XNS_IM", "MESSAGE", 7, 100);
    p.PutAttrib("msg", msg);
    p.PutAttrib("fontface", "宋体");
    p.PutAttribUL("fontsize", 11);
    p.PutAttribUL("fontcolor", colour);
    p.PutAttribUL("time", time);
    p.PutAttrib("username", "Zhang Wei");
    p.PutAttrib("depart", "Sales");
    return p;
}

// Keeps the owner and its folder as long as the view.
class ViewHost : public QWidget {
public:
    // The owner is given the folder's path here, so folder must stay declared before owner:
    // members are initialised in the order of their declaration.
    ViewHost() : owner(folder.path().toStdString(), false) {
        resize(480, 560);
        // The pictures are put in the owner's cache before the view is created, so that they are
        // there when a message names them.
        Landscape(640, 360).save(owner.cache + QStringLiteral("trip.jpg"), "JPEG", 90);
        QFile::copy(CQZSkin::GetInstance()->m_strAppPath + QStringLiteral("/Res/faces/big/14.gif"),
                    owner.cache + QStringLiteral("wave.gif"));
        // Marks two pictures as arrived. The beach.jpg that Conversation() also names is left out,
        // which gives the look of a picture still on its way.
        owner.arrived = {{"trip.jpg", true}, {"wave.gif", true}};
        view = new CDlgMsgView(owner, this);
        // The owner and the view refer to each other. The pointer is set before OnInitDialog(), so
        // a call back to the owner from there finds the view.
        owner.view = view;
        view->setGeometry(rect());
        view->OnInitDialog();
        // A fixed clock keeps the picture the same from run to run. It stands 600 seconds after
        // the first line of Conversation().
        view->SetClock([] { return std::time_t(1767261600); });
        view->show();
    }
    QTemporaryDir folder;
    SampleViewOwner owner;
    CDlgMsgView* view;
};

// Feeds the view one item of each kind in turn: text with a face, inline pictures, an automatic
// reply, a lost message and the two file notices. The packets go straight to the view's handlers,
// with no connection behind them.
std::unique_ptr<QWidget> Conversation() {
    auto host = std::make_unique<ViewHost>();
    CDlgMsgView* v = host->view;
    CCmdPacket hello = Line("Good morning! /:^_^ Here are the photos from the trip:", 1767261000);
    v->OnMessage(hello);
    CCmdPacket pictures = Line("/:<bo>trip.jpg</bo> /:<bo>wave.gif</bo> and one more on its way /:<bo>beach.jpg</bo>",
                               1767261030, 0x803000);
    v->OnMessage(pictures);
    CCmdPacket reply = Line("I am in a meeting until 11:00.", 1767261100);
    reply.PutAttribUL("autoreply", 1);
    v->OnMessage(reply);
    tagLostMsgInfo lost;
    // Sender and receiver are swapped against Line(): this goes from 100 to 7, so it is the local
    // user's own message.
    lost.packet = CCmdPacket("XNS_IM", "MESSAGE", 100, 7);
    lost.packet.PutAttrib("msg", "Shall we meet at noon? /:<bo>map.jpg</bo>");
    v->ShowLostMessage(lost);
    // The path is only text for the notice; ViewHost puts no budget.xlsx in the cache.
    v->ShowReceiveFileOK(QStringLiteral("budget.xlsx"), host->owner.cache + QStringLiteral("budget.xlsx"), 48213);
    v->ShowSendFileOK(QStringLiteral("slides.pdf"), 1203321);
    return host;
}

// The viewer on a picture, zoomed in some steps, on a 1280 x 800 screen.
std::unique_ptr<QWidget> Viewer(QSize picture, int zoomIn) {
    auto d = std::make_unique<CShowImageDlg>();
    // The unique_ptr owns the dialog. If closing also deleted it, the pointer would later delete
    // it a second time.
    d->setAttribute(Qt::WA_DeleteOnClose, false);
    // A set screen size makes the result independent of the display the program runs on. It is
    // given, like the picture, before Create().
    d->SetScreenSize(QSize(1280, 800));
    d->SetImage(Landscape(picture.width(), picture.height()));
    d->Create();
    // Zooming starts from the created window; with zoomIn 0 the picture stays as it was opened.
    for (int i = 0; i < zoomIn; ++i) d->ZoomIn();
    return d;
}

using EditOwner = SampleEditOwner;

class EditHost : public QWidget {
public:
    // Builds the input pane with text and a face in it, then shows one of two looks: the typing
    // label when menu is false, or the send-key menu, without the label, when it is true.
    explicit EditHost(bool menu) {
        resize(480, 170);
        pane = new CDlgChatmsgEdit(&owner, this, false);
        // Plain widget flags drop the window flags the pane may have been built with. As a window
        // of its own it would be missing from a grab of this host.
        pane->setWindowFlags(Qt::Widget);
        pane->setGeometry(0, 0, 480, 170);
        pane->Create();
        pane->RichEdit().insertPlainText(QStringLiteral("See you at the station at 9, "));
        pane->RichEdit().InsertGif(CQZSkin::GetInstance()->m_strAppPath + QStringLiteral("/Res/faces/big/1.gif"), 0);
        pane->ShowInputState(!menu);
        if (!menu) return;
        // The send-key menu, opened over the pane beside the send button.
        pane->SetMenuTracker([this](QMenu* m, QPoint) {
            // Receives the menu in place of a popup on screen: its picture goes into a label at
            // the lower right, and the call returns at once without waiting for a choice. A menu
            // of 150 x 60 in the 480 x 170 pane lands at x = 480 - 150 - 4 = 326 and y = 170 - 60
            // - 24 = 86.
            m->adjustSize();
            auto* shot = new QLabel(this);
            shot->setPixmap(m->grab());
            shot->adjustSize();
            shot->move(width() - shot->width() - 4, height() - shot->height() - 24);
            shot->show();
            return 0;
        });
        // Has to follow SetMenuTracker(), since this is the call that opens the menu.
        pane->OnSendButton(true);
    }
    EditOwner owner;
    CDlgChatmsgEdit* pane;
};

// The chat log's window.
class LogOwner : public ChatLogNotify {
public:
    // Agrees to open the history without doing anything: the pictures open the log themselves
    // through OpenConversation().
    bool OpenHistory(int, uint32_t) override { return true; }
    QZ_Base::CImageList* GetImageList() override { return nullptr; }
    // Reports success with an empty folder, and GetImageList() gives null, so the log gets no
    // pictures from this owner.
    bool GetImageDir(QString& f) override {
        f = QString();
        return true;
    }
    void GetWebBaseUrl(QString& url) override { url = QString(); }
    // Hands the address back unchanged, with no sign-on data added.
    QString GetSsoUrl(const QString& url) override { return url; }
};

// 41 stored lines with peer 7, from a real store in a temporary folder.
class StoreHost : public QWidget {
public:
    // Creates and connects the two databases, names the local user, sets the clock and then
    // inserts the lines. The order matters: the inserts need the connected message store, and the
    // same singleton serves the widgets built on this host.
    StoreHost() {
        imstore::CreateStoreDatabases(folder.path().toStdString(), files);
        CDBManager* db = CDBManager::GetInstance();
        db->ConnectStructDb(files.structure);
        db->ConnectProDb(files.messages);
        tagUserInfo me;
        me.userid = 100;
        me.realname = "Li Lei";
        db->SetLocalUserInfo(me);
        // tm_year counts from 1900 and tm_mon from 0, so 113 and 8 name the same year and month as
        // the stored lines below. Day 5 at noon is later than the last of them, on day 3. The -1
        // leaves daylight saving to mktime.
        std::tm tm{};
        tm.tm_year = 113;
        tm.tm_mon = 8;
        tm.tm_mday = 5;
        tm.tm_hour = 12;
        tm.tm_isdst = -1;
        QZ_Base::AfxSetServerTime(uint32_t(std::mktime(&tm)), true);
        const char* texts[] = {"Morning! Did the samples arrive?", "Yes, this morning. /:^_^",
                               "Great, shall we go through them at 10?", "Fine, I will bring the list."};
        // Twenty lines fall on day 1, twenty on day 2 and one on day 3. The hour moves on after
        // six lines while the minutes wrap at 60, so i = 8 gives 10:56 and i = 9 gives 10:03:
        // within an hour the times do not follow the order of insertion. The texts repeat after
        // four lines.
        for (int i = 0; i < 41; ++i) {
            char when[32];
            std::snprintf(when, sizeof when, "2013-09-%02d %02d:%02d:00", 1 + i / 20, 9 + (i % 20) / 6, (i * 7) % 60);
            // Odd lines are the local user's, even ones the peer's. The name, both keys and the
            // colour must switch together, or a line would show one person's name under the
            // other's id.
            const bool mine = i % 2;
            db->InsertMsgItemEx(mine ? "Li Lei" : "Zhang Wei", "", tagCmdPacketKey(mine ? 100 : 7),
                                tagCmdPacketKey(mine ? 7 : 100), when, texts[i % 4], RES_MSG_SINGLE, "宋体", 10,
                                mine ? 0x803000 : 0x202020, 0, true);
        }
    }
    ~StoreHost() override {
        // The clock and the database manager are shared by the whole process, so they are shut
        // down here for the next picture to start afresh. This body runs before the members are
        // destroyed, so the store is released before the temporary folder is removed.
        QZ_Base::StopServerClock();
        CDBManager::ReleaseInstance();
    }
    QTemporaryDir folder;
    imstore::StoreFiles files;
    LogOwner owner;
};

// The host carries the store and the log is its child, so returning the host keeps the data alive
// as long as the log needs it.
std::unique_ptr<QWidget> ChatLogPage() {
    auto host = std::make_unique<StoreHost>();
    host->resize(500, 420);
    auto* log = new CDlgChatLog(&host->owner, host.get());
    log->setGeometry(0, 0, 500, 420);
    log->OnInitDialog();
    log->OpenConversation(RES_MSG_SINGLE, 7);
    // Steps back once from the page that OpenConversation() shows, which gives page 2 of the three
    // that the 41 lines fill.
    log->OnPrev();
    return host;
}

class StripHost : public StoreHost, public TablayOutNotify {
public:
    StripHost() {
        resize(500, 440);
        // The host is both the strip's parent and its listener. Calls to OnTabWidthChanged() can
        // therefore arrive while the constructor is still running, before strip has its value.
        strip = new CTablayout(this, this);
        strip->setGeometry(0, 0, 500, 440);
        strip->ChangeHeight(440);
        auto* files = new QLabel(QStringLiteral("  slides.pdf  (1.15MB)  sent"));
        files->setAutoFillBackground(true);
        strip->AddTab({0, files, 29013, 220, false});
        // The log is created without a parent and handed to the strip before it is initialised and
        // opened, unlike in ChatLogPage(), where the host is its parent from the start.
        auto* log = new CDlgChatLog(&owner);
        strip->AddTab({1, log, 29027, 500, true});
        log->OnInitDialog();
        log->OpenConversation(RES_MSG_SINGLE, 7);
    }
    // Follows the width the strip reports and keeps the host's full height. The check covers calls
    // made before the strip pointer is assigned; they are ignored.
    void OnTabWidthChanged(int, int w) override {
        if (strip) strip->resize(w, height());
    }
    CTablayout* strip = nullptr;
};

// The store, the IM core and the chat manager of the one-to-one window's pictures.
struct WindowDeps {
    // The peer is written to the store as well, because the windows and panes can look people up
    // there by id and StoreHost records just the local user.
    WindowDeps() : core(Self(), store.folder.path().toStdString()), manager(core) {
        tagUserInfo peer = Peer();
        CDBManager::GetInstance()->UpdateUserItem(peer);
        CDBManager::GetInstance()->UpdateUserStatus(peer.userid, 0);
    }
    static tagUserInfo Self() {
        tagUserInfo me;
        me.userid = 100;
        me.realname = "Li Lei";
        me.depart = "Purchasing";
        return me;
    }
    // Id and name match the sender of StoreHost's lines and of Line(). With another id the
    // chat-log tab would not find the 41 stored lines.
    static tagUserInfo Peer() {
        tagUserInfo u;
        u.userid = 7;
        u.realname = "Zhang Wei";
        u.depart = "Sales";
        u.signature = "Samples ship on Fridays.";
        u.mobile = "13800138000";
        u.email = "zhangw@example.org";
        u.position = "Sales manager";
        u.status = 0;
        return u;
    }
    // The order of these three is needed: the store opens the databases and supplies the folder,
    // the core is built on that folder, and the manager on the core. Destruction runs the other
    // way, so the store is closed last.
    StoreHost store;
    fakeimcore::FakeIMCore core;
    CImDlgManager manager;
};
// Has to be a base class listed ahead of the window class. Bases are built in that order, so the
// core and manager exist when the window's constructor takes them; a data member of the derived
// class would be created too late. For the same reason they outlive the window.
struct WindowDepsHolder {
    std::unique_ptr<WindowDeps> deps = std::make_unique<WindowDeps>();
};

// The one-to-one window with a short conversation; with the chat-log tab open, or a notice.
class WindowShot : protected WindowDepsHolder, public CDlgMsg {
public:
    enum Extra { kNone, kChatLog, kNotice };
    // remoteHelp: the remote-help pane open in that state (none when negative).
    explicit WindowShot(Extra extra, int remoteHelp = -1)
        : CDlgMsg(deps->core, deps->manager, WindowDeps::Peer(), WindowDeps::Self()), m_extra(extra) {
        resize(640, 560);
        Create();
        // Each message goes through the window's own packet handler, as one from the network
        // would.
        for (auto [text, time] : {std::pair{"Morning! The samples arrived. /:^_^", 1378360000u},
                                  std::pair{"Can you check the colours before 10?", 1378360060u}}) {
            CCmdPacket p = Line(text, time);
            OnProcessCmdPacket(p);
        }
        // Calls the timer handler by hand, so the messages are worked off without waiting for real
        // time. The queue timer has precedence while it is active, otherwise the flush step runs.
        // The loop ends as soon as loading is over, and after ten rounds at the latest.
        for (int i = 0; i < 10 && IsLoading(); ++i) OnTimer(IsTimerActive(kQueueTimer) ? kQueueTimer : kFlushStep);
        // The first text is sent and becomes a line of the conversation. The second is set
        // afterwards and not sent, so the input pane shows a draft.
        Input().RichEdit().setPlainText(QStringLiteral("Sure, I will look at them now. 好的"));
        OnSendMessage(&Input().RichEdit());
        Input().RichEdit().setPlainText(QStringLiteral("The second box"));
        // The extras come last, over the finished conversation. A kNone window with remoteHelp -1
        // gets none of them.
        if (extra == kChatLog) OnShowHistory();
        if (extra == kNotice) Left().ShowTip(QStringLiteral("Zhang Wei is offline; files go to the server."), 5);
        if (remoteHelp >= 0) ShowRemoteHelp(remoteHelp);
    }
    // Done in the destructor's body, while the window and the core behind it are still whole. When
    // a VideoCallShot is destroyed this is the second call, after the one in its own destructor,
    // so the function has to stand being called twice.
    ~WindowShot() override { ReleaseConnections(); }

private:
    void ShowRemoteHelp(int state) {
        // The permission is set before the command is issued, since the command may ask for it. If
        // no pane results, the state is dropped and the window is pictured without one.
        deps->core.SetPermission(1066, 1);
        OnToolCommand(ID_REMOTEHELP);
        if (RemoteHelpPane()) RemoteHelpPane()->SetState(state);
    }
    Extra m_extra;
};

// The work-group window with members, a bulletin and a short conversation.
class GroupWindowShot : private WindowDepsHolder, public CDlgGroupMsg {
public:
    // Builds up the window in the order a session would: creation, login, members, messages, then
    // the optional file list and history. The defaults give the plain window; with both flags set,
    // the side has the file tab and the history.
    explicit GroupWindowShot(bool history = false, bool files = false)
        : CDlgGroupMsg(Permitted(deps->core), deps->manager, Group(), WindowDeps::Self()) {
        resize(720, 580);
        CreateDlg();
        // WindowDeps stores the peer's record alone, so the local user's full record is added
        // before the login notice and the member packets that refer to user 100.
        tagUserInfo me = WindowDeps::Self();
        CDBManager::GetInstance()->UpdateUserItem(me);
        deps->core.Notify(CHATMSG_LOGINSUCCESS);
        // Members arrive as packets, not by a direct call, so the window's own handling fills the
        // member list. User 100 is the creator here and in Group(); the two must agree.
        for (auto [id, role] : {std::pair{100u, "creator"}, std::pair{7u, "manager"}}) {
            CCmdPacket m("XNS_GROUP", "ADD_GROUP_MEMBER", 0, 0);
            m.PutAttribUC("type", 0);
            m.PutAttribUL("userid", id);
            m.PutAttrib("membertype", role);
            OnProcessCmdPacket(m);
        }
        // The text contains the word "colours", the keyword set in Permitted(), and the local user
        // is the group's creator. Both are needed for the knowledge link on this line.
        CCmdPacket line("XNS_GROUP", "GROUP_MSG", 7, 0);
        line.PutAttribUL("fromuid", 7);
        line.PutAttrib("msg", "The samples arrived. Who checks the colours? 颜色");
        line.PutAttribUL("time", 1378360000u);
        line.PutAttrib("username", "Zhang Wei");
        line.PutAttrib("depart", "Design");
        line.PutAttrib("fontface", "宋体");
        line.PutAttribUL("fontsize", 10);
        OnProcessCmdPacket(line);
        // Sends one line and leaves a second as a draft, as in WindowShot.
        Left().Input().RichEdit().setPlainText(QStringLiteral("I will look at them now."));
        OnSendMessage(&Left().Input().RichEdit());
        Left().Input().RichEdit().setPlainText(QStringLiteral("And the second box"));
        if (files) {
            // A file going up, one offered, and a received file's line with its links.
            FileList().AddFileStatus(true, "Me", 9, QStringLiteral("plan.xlsx"), 120000, true);
            FileList().AddFileStatus(false, "Zhang Wei", 10, QStringLiteral("colours.pdf"), 480000, false);
            View().ShowReceiveFileOk(QStringLiteral("Zhang Wei"), QStringLiteral("/home/me/received/samples.zip"),
                                     2400000);
            // Brings the file tab to the front after its entries have been added.
            OnCommand(kFileTab, 0);
        }
        // Runs after the file part, so that with both flags the history opens beside a file tab
        // that already exists.
        if (history) OnShowHistory();
    }
    ~GroupWindowShot() override = default;

private:
    // The short-message button, and the knowledge link on keyword lines for the creator.
    static fakeimcore::FakeIMCore& Permitted(fakeimcore::FakeIMCore& core) {
        // Called while the base class's arguments are worked out, so the window's constructor
        // already sees these settings. It returns the same core it was given, not a copy.
        core.SetPermission(1086, 1);
        core.SetHostText(1087, u"colours;");
        core.SetPermission(1058, 1);
        return core;
    }
    // The creator is user 100, the local user of WindowDeps::Self(), so the window is drawn from
    // the creator's side.
    static tagGROUP_ITEM Group() {
        tagGROUP_ITEM g;
        g.groupid = 55;
        g.groupname = "Project Team";
        g.groupcreator = 100;
        g.groupbulletin = "Stand-up every day at nine in room 3.";
        return g;
    }
};

// The knowledge-question dialog on a sample question page: a local file stands in for the
// knowledge server's page (the program runs on a virtual X display, where the browser draws).
class RvsAskShot : private WindowDepsHolder, public CDlgGroupRvsAsk {
public:
    RvsAskShot() : CDlgGroupRvsAsk(Paged(deps->core), nullptr) {
        CDBManager* db = CDBManager::GetInstance();
        tagUserInfo peer = WindowDeps::Peer();
        // Adds an account name to a copy of the sample peer and stores it again over the record
        // WindowDeps wrote.
        peer.account = "zhangwei";
        db->UpdateUserItem(peer);
        uint32_t topic = 0;
        const char* lines[] = {"Which supplier do we use for the colour samples? 颜色", "The one from last spring.",
                               "Their address is in the shared folder.", "Thanks, found it."};
        // The lines go from user 7 to group 55 and share one time. The id of the first becomes the
        // topic of the question; the later three are the lines that follow it. The group id must
        // match the one given to SetTopic().
        for (const char* text : lines) {
            const uint32_t id = db->InsertMsgItemEx("Zhang Wei", "Project Team", tagCmdPacketKey(7), tagCmdPacketKey(55),
                                                    "2013-09-05 09:30:00", text, RES_MSG_GROUP, "宋体", 10, 0, 0, true);
            if (!topic) topic = id;
        }
        resize(528, 457);
        move(40, 40);
        Create();
        SetTopic(55, QStringLiteral("Project Team"), topic);
        // Shown here, before the picture is taken, because the browser has to draw the page on a
        // display first.
        show();
        QElapsedTimer clock;
        clock.start();
        // Loading and drawing happen in the event loop, so events are handled in slices of up to
        // 20 ms until the page's script sets its title to "painted". The browser may not exist in
        // the first rounds, hence the null check. After 15 seconds the wait is given up.
        while (clock.elapsed() < 15000 &&
               (!View().Browser() || View().Browser()->title() != QLatin1String("painted")))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // A timeout is reported on stderr and nothing more: construction goes on and the dialog is
        // still pictured, with whatever it shows by then.
        if (!View().Browser() || View().Browser()->title() != QLatin1String("painted"))
            std::fprintf(stderr, "the question page did not draw\n");
    }

private:
    static fakeimcore::FakeIMCore& Paged(fakeimcore::FakeIMCore& core) {
        // Static, because the browser reads the page long after this function has returned; a
        // local folder would be gone by then. It is removed at the end of the program.
        static QTemporaryDir dir;
        QFile page(dir.path() + QStringLiteral("/ask.html"));
        // The file is closed, and so fully written, when page goes out of scope on return. If it
        // cannot be opened, no page is written and the wait in the constructor runs into its
        // limit.
        if (page.open(QIODevice::WriteOnly)) page.write(kPage);
        // The sign-on form of every address then opens the page (the rest is its fragment).
        core.SetWebBase((QUrl::fromLocalFile(dir.path()).toString() + QStringLiteral("/ask.html#")).toStdU16String());
        return core;
    }
    // Nothing in the page calls qz2ask(); it is the entry point for the question's XML from
    // outside. The text is inserted as text, not as markup. The title changes in the second of two
    // nested animation frames, since the first callback still runs before its frame is painted;
    // the title is the signal the constructor waits for.
    static constexpr const char* kPage = R"(<html><head><meta charset="utf-8"><style>
body { font: 13px sans-serif; margin: 12px; color: #222; }
h3 { margin: 0 0 8px; color: #1a4f99; } .q { background: #eef4fc; padding: 8px; border: 1px solid #c2d5ee; }
.p { border-bottom: 1px solid #ddd; padding: 6px 0; } .who { color: #1a4f99; }
</style></head><body><h3>New question</h3><div id="q" class="q"></div><h4>Following lines</h4><div id="posts"></div>
<script>
function qz2ask(xml) {
  var d = new DOMParser().parseFromString(xml, 'application/xml');
  var org = d.querySelector('topic > org');
  document.getElementById('q').textContent = org.getAttribute('username') + ': ' + d.querySelector('subject').textContent;
  var posts = document.getElementById('posts');
  d.querySelectorAll('post').forEach(function(p) {
    var div = document.createElement('div'); div.className = 'p';
    var who = document.createElement('span'); who.className = 'who';
    who.textContent = p.querySelector('org').getAttribute('username') + ' ' + p.getAttribute('time') + ': ';
    div.appendChild(who); div.appendChild(document.createTextNode(p.querySelector('content').textContent));
    posts.appendChild(div);
  });
  requestAnimationFrame(function(){ requestAnimationFrame(function(){ document.title = 'painted'; }); });
}
</script></body></html>)";
};

// The temporary-group window awaiting its id, with its members and a cut name, with lines.
class TempGroupWindowShot : private WindowDepsHolder, public CDlgTempGroupMsg {
public:
    // From kMembers on, each stage adds to the one before: the members, then a conversation, then
    // listed files with the history pane. kAwaiting stops before the group has an id and has its
    // own draft text.
    enum Stage { kAwaiting, kMembers, kHistory, kSidePanes };
    explicit TempGroupWindowShot(Stage stage) : CDlgTempGroupMsg(deps->core, deps->manager, WindowDeps::Self()) {
        resize(720, 580);
        tagUserInfo me = WindowDeps::Self();
        CDBManager::GetInstance()->UpdateUserItem(me);
        deps->core.Notify(CHATMSG_LOGINSUCCESS);
        // Id 0 stands for a group that has not been given one yet; JoinTempGroup() supplies 55
        // further down. It is set before the window is created.
        SetGroupID(0);
        CreateDlg();
        NextClientGroupId();
        std::list<tagInviteItem> items;
        const char* names[] = {"Zhang Wei", "Wang Fang", "Liu Yang", "Chen Jing", "Zhao Lei", "Sun Li"};
        // The six names get the ids 7 to 12. The invite takes the current id and the user record
        // takes the same one before it is raised, so the two fields of an item agree.
        uint32_t id = 7;
        for (const char* n : names) {
            tagInviteItem i;
            i.type = kInviteUser;
            i.id = id;
            i.userinfo.userid = id++;
            i.userinfo.realname = n;
            i.userinfo.depart = "Sales";
            // Stored as well as invited, so that a lookup by id finds the person.
            CDBManager::GetInstance()->UpdateUserItem(i.userinfo);
            items.push_back(i);
        }
        // The local user joins the list last, which makes seven invited people. The fields are
        // filled by position: record, type, id.
        items.push_back(tagInviteItem{me, kInviteUser, me.userid});
        CreateTempGroup(items);
        SetCaption(chatmsg::LangText("im.adding.user"));
        if (stage == kAwaiting) {
            Left().Input().RichEdit().setPlainText(QStringLiteral("Hello everyone"));
            return;
        }
        // Gives the group its id, then runs the member timer's work at once instead of waiting for
        // it.
        JoinTempGroup(55);
        FireMembersTimer();
        // kSidePanes needs the conversation too, so it shares this part with kHistory.
        if (stage == kHistory || stage == kSidePanes) {
            uint32_t t = 1378360000u;
            // The time is raised before it is used, so the lines are stamped 60 and 120 seconds
            // after the start value. The sender's name is chosen by id and has to match the names
            // list above: 7 is Zhang Wei, 8 is Wang Fang.
            for (auto [from, msg] : {std::pair{7u, "The samples arrived. Who checks the colours? 颜色"},
                                     std::pair{8u, "I can do it this afternoon."}}) {
                CCmdPacket line("XNS_TEMP_GROUP", "TEMP_GROUP_MSG", from, 0);
                line.PutAttribUL("fromuid", from);
                line.PutAttribUL("groupid", 55);
                line.PutAttrib("msg", msg);
                line.PutAttribUL("time", t += 60);
                line.PutAttrib("fontface", "宋体");
                line.PutAttribUL("fontsize", 10);
                line.PutAttrib("username", from == 7 ? "Zhang Wei" : "Wang Fang");
                line.PutAttrib("depart", "Sales");
                OnProcessCmdPacket(line);
            }
            // Runs the queue timer and then the pop timer by hand until it reports nothing more to
            // do. The received lines are thus worked off before the local user's reply is sent.
            FireQueueTimer();
            while (FirePopTimer()) {
            }
            Left().Input().RichEdit().setPlainText(QStringLiteral("Thanks, I will send the report."));
            OnSendMessage(&Left().Input().RichEdit());
        }
        if (stage == kSidePanes) {
            // The history pane open beside a listed file: both side tabs.
            FileList().AddFileStatus(false, "Zhang Wei", 7, QStringLiteral("colours.pdf"), 480000, false);
            View().ShowSendFileOk(QStringLiteral("report.docx"), 52000);
            View().ShowReceiveFileOk(QStringLiteral("Zhang Wei"), QStringLiteral("/home/me/received/colours.pdf"),
                                     480000);
            OnShowHistory();
        }
    }
    ~TempGroupWindowShot() override = default;
};

std::unique_ptr<QWidget> EditGroupNameShot() {
    return std::make_unique<CDlgEditGroupName>(QStringLiteral("Colour check, spring samples"));
}

// The file-status items in each look, side by side: a send offer, an upload, a receive
// offer, a receive that connects, a send and a receive under way.
std::unique_ptr<QWidget> FileStatusLooks() {
    auto host = std::make_unique<QWidget>();
    // Three columns of 220 and two rows of 100, with one-pixel gaps between the items and around
    // them: four across and three down make 664 x 203. The host's own colour shows through the
    // gaps as lines, which needs the automatic background fill below.
    host->resize(3 * 220 + 4, 2 * 100 + 3);
    QPalette pal = host->palette();
    pal.setColor(QPalette::Window, QColor(0xDD, 0xE6, 0xF0));
    host->setPalette(pal);
    host->setAutoFillBackground(true);
    struct Item {
        bool send;
        const char* name;
        uint32_t size;
        int look;  // 0 offer, 1 upload, 2 connecting, 3 transfer
        // Used by look 3 alone. The two transfers stand at 6291456 of 15728640 bytes, which is
        // 40%, and 78643200 of 104857600, which is 75%.
        uint32_t done;
    } items[] = {{true, "Quarterly report.docx", 1843200, 0, 0}, {true, "photos.zip", 52428800, 1, 0},
                 {false, "design.pdf", 734003, 0, 0},           {false, "notes.txt", 20480, 2, 0},
                 {true, "setup.tar.gz", 15728640, 3, 6291456},  {false, "video.mp4", 104857600, 3, 78643200}};
    int i = 0;
    for (const Item& it : items) {
        auto* item = new CDlgFileStatusBase(nullptr, it.send, "Zhang Wei", uint32_t(i + 1), QString::fromUtf8(it.name),
                                            it.size, host.get());
        // Column is i % 3 and row is i / 3, with a step of the item's size plus the gap. Item 4
        // sits in column 1, row 1, at (222, 102).
        item->setGeometry(1 + (i % 3) * 221, 1 + (i / 3) * 101, 220, 100);
        // Look 0 needs no call: an offer is the state the item is created in.
        if (it.look == 1) item->HideWait();
        if (it.look == 2) item->ShowConnecting();
        if (it.look == 3) {
            // The transfer look is switched on before the progress is set.
            item->ShowTransferLook();
            item->ShowProgress(it.done, 512.5f);
        }
        ++i;
    }
    return host;
}

// The list of a window's right side with three transfers.
std::unique_ptr<QWidget> FileStatusList() {
    auto list = std::make_unique<CDlgFileStatusMgr>(nullptr);
    list->resize(220, 330);
    list->AddFileStatus(true, "", 1, QStringLiteral("Quarterly report.docx"), 1843200, false);
    list->AddFileStatus(false, "Zhang Wei", 2, QStringLiteral("design.pdf"), 734003, false);
    list->AddFileStatus(true, "", 3, QStringLiteral("setup.tar.gz"), 15728640, false);
    // Addresses the third entry by the id it was added with, not by its row: 9437184 of 15728640
    // bytes is 60%.
    list->SetFileProgress(3, 9437184, 830.0f, true);
    return list;
}

// The one-to-one window in a video call (its own pictures sent back to it as the peer's), or
// with the incoming-call pane.
class VideoCallShot : public WindowShot {
public:
    // The base class has already built the window and its conversation. This constructor swaps the
    // media engine's devices for test ones and then either lets a call come in or makes one and
    // answers it.
    explicit VideoCallShot(bool ringing) : WindowShot(kNone) {
        tagMcuServerAddr relayAddr;
        relayAddr.sip0 = "127.0.0.1";
        relayAddr.port = 9;
        deps->core.SetCreateRelays({relayAddr});
        // The factory is shared by the whole process and must be in place before a call starts. It
        // captures this window, so the destructor has to take it out again.
        CIMVideoDlg::SetEngineFactory([this] {
            qzavengine::EngineParts parts;
            // A plain pointer to a member: the engine must be gone before this object's members
            // are. The camera, microphone and sound sink are shared pointers, which the factories
            // keep alive themselves.
            parts.streams = &m_relay;
            parts.makeCapture = [mic = m_mic](IAudioCaptureCallback* cb) { return micgrab::CreateAudioCapture(cb, mic); };
            parts.makePlayer = [sink = m_sink] {
                return waveplay::CreatePlayer(std::make_unique<waveplay::RecordingSink>(sink));
            };
            parts.makeVideoCapture = [camera = m_camera](IVideoCallback* cb) {
                return camgrab::CreateVideoCapture(cb, camera);
            };
            return qzavengine::CreateEngine(parts);
        });
        if (ringing) {
            // An incoming call from the peer. Nobody answers it, so returning here leaves the
            // ringing pane in the window.
            CCmdPacket call("XNS_IM", "CALL", 7, 100);
            call.PutAttribUL("callid", 1234);
            call.PutAttribUC("type", 1);
            call.PutAttribUL("width", 320);
            call.PutAttribUL("height", 240);
            OnProcessCmdPacket(call);
            return;
        }
        OnToolCommand(ID_VIDEO);
        // The call id arrives through the event loop, so wait for it; the answer below has to
        // carry the same id to belong to this call.
        Pump([&] { return VideoDlg() && VideoDlg()->CallId() != 0; });
        // Pump() does not say whether it ran out of time. Without a dialog the window is pictured
        // as it is.
        if (!VideoDlg()) return;
        CCmdPacket answer("XNS_IM", "ANSWER", 7, 100);
        answer.PutAttribUL("callid", VideoDlg()->CallId());
        OnProcessCmdPacket(answer);
        // Each round sends one camera frame, waits until it has been taken, and passes what the
        // relay has newly sent back in as the peer's data. Several rounds give the picture time to
        // go through sending and receiving.
        for (int i = 0; i < 20; ++i) {
            m_camera->Emit(1);
            Pump([&] { return m_camera->Pending() == 0; });
            m_relay.Flush();
            const auto sent = m_relay.SentPackets();
            // m_reflected is the index of the first packet not yet returned. With 3 returned and 5
            // sent, packets 3 and 4 go back, on the channel they were sent on. Starting from 0
            // would send old packets again.
            for (size_t k = m_reflected; k < sent.size(); ++k) m_relay.Inject(sent[k].channelId, true, sent[k].bytes);
            m_reflected = sent.size();
            m_relay.Flush();
            // The condition is never true, so this handles events for 30 ms.
            Pump([] { return false; }, 30);
        }
        // Ticks the call clock once by hand, so its display is brought up to date before the
        // picture.
        VideoDlg()->OnTimer(CIMVideoDlg::kClockTimer);
    }
    ~VideoCallShot() override {
        // Must happen here and not just in the base destructor: m_relay is destroyed before that
        // one runs, and the engine still points to it. The factory is cleared afterwards, because
        // it holds a pointer to this window.
        ReleaseConnections();
        CIMVideoDlg::SetEngineFactory(nullptr);
    }

private:
    template <class Pred>
    static void Pump(Pred pred, int ms = 3000) {
        // Handles events until the condition holds or the time is up. The condition is tested
        // first, so one that is already true costs no wait. The result is not reported; callers
        // that depend on it test again.
        QElapsedTimer t;
        t.start();
        while (!pred() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    mediafixture::LoopbackRelay m_relay;
    std::shared_ptr<camgrab::PatternSource> m_camera = std::make_shared<camgrab::PatternSource>(1);
    std::shared_ptr<micgrab::PushSource> m_mic = std::make_shared<micgrab::PushSource>();
    std::shared_ptr<waveplay::RecordingSink::State> m_sink = std::make_shared<waveplay::RecordingSink::State>();
    size_t m_reflected = 0;
};

}  // namespace

// The video settings dialog with the pattern camera and a microphone that answered.
std::unique_ptr<QWidget> VideoSetShot() {
    auto camera = std::make_shared<camgrab::PatternSource>(2);
    auto mic = std::make_shared<micgrab::PushSource>();
    auto sink = std::make_shared<waveplay::RecordingSink::State>();
    // The same arrangement as in VideoCallShot, but without a stream part, as no call is made
    // here. The lambdas copy the shared pointers, so the factory keeps the devices alive.
    CDlgVideoCallSet::SetEngineFactory([=] {
        qzavengine::EngineParts parts;
        parts.makeCapture = [=](IAudioCaptureCallback* cb) { return micgrab::CreateAudioCapture(cb, mic); };
        parts.makePlayer = [=] { return waveplay::CreatePlayer(std::make_unique<waveplay::RecordingSink>(sink)); };
        parts.makeVideoCapture = [=](IVideoCallback* cb) { return camgrab::CreateVideoCapture(cb, camera); };
        return qzavengine::CreateEngine(parts);
    });
    // The dialog gets a folder of its own, which is removed on return, so the dialog must be
    // finished by then.
    QTemporaryDir data;
    CDlgVideoCallSet* dlg = CDlgVideoCallSet::ShowDialog(data.path());
    // Twelve camera frames and 240 samples of the constant level 800 are supplied after the dialog
    // is open, as its input for both device checks.
    camera->Emit(12);
    mic->Push(std::vector<int16_t>(240, 800));
    QElapsedTimer clock;
    clock.start();
    // Waits until both check marks are set and the camera has no frames left, for at most 5
    // seconds. After a timeout the dialog is pictured in the state it has reached.
    while (clock.elapsed() < 5000 && (!dlg->IsItemChecked(CDlgVideoCallSet::IDC_CAMERA_OK) ||
                                      !dlg->IsItemChecked(CDlgVideoCallSet::IDC_MIC_OK) || camera->Pending() > 0))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // A few more passes let repaints that are still queued take place before the grab.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Returns a picture of the dialog and not the dialog itself, which has to be closed here while
    // its folder and devices exist.
    auto shot = std::make_unique<QLabel>();
    shot->setPixmap(dlg->grab());
    shot->resize(dlg->size());
    dlg->close();
    // Deferred deletions are sent explicitly, because processEvents() alone need not deliver them.
    // Repeating this catches deletions that the earlier ones queue, before the factory is cleared
    // and the folder removed.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    CDlgVideoCallSet::SetEngineFactory(nullptr);
    return shot;
}

int main(int argc, char** argv) {
#ifdef QZ_CHAT_HTML_SHOTS
    // The web engine has to be prepared before the application object exists, so this stands ahead
    // of Run(). In this build the return below ends the program with the one dialog, and the list
    // further down is not reached.
    qzui::PrepareWebEngine();
    return winshots::Run(argc, argv, QString(), [] {
        return std::vector<Shot>{{"rvsask", [] { return std::make_unique<RvsAskShot>(); }}};
    });
#endif
    // The list pairs a picture's name with a function that builds its widget, so filling it
    // creates no windows. That matters because the hosts share one database manager: the first one
    // destroyed releases it for the whole process, so two of them must not be alive together.
    return winshots::Run(argc, argv, QString(), [] {
        std::vector<Shot> shots;
        shots.push_back({"msgview", [] { return Conversation(); }});
        shots.push_back({"showimage_small", [] { return Viewer(QSize(120, 80), 0); }});
        // One zoom step on the large picture; the small one above is shown as opened.
        shots.push_back({"showimage_large", [] { return Viewer(QSize(800, 500), 1); }});
        shots.push_back({"inputpane_typing", [] { return std::make_unique<EditHost>(false); }});
        shots.push_back({"inputpane_sendkeys", [] { return std::make_unique<EditHost>(true); }});
        shots.push_back({"tabstrip", [] { return std::make_unique<StripHost>(); }});
        shots.push_back({"chatlog_page2", [] { return ChatLogPage(); }});
        shots.push_back({"dlgmsg", [] { return std::make_unique<WindowShot>(WindowShot::kNone); }});
        shots.push_back({"dlgmsg_chatlog", [] { return std::make_unique<WindowShot>(WindowShot::kChatLog); }});
        shots.push_back({"dlgmsg_notice", [] { return std::make_unique<WindowShot>(WindowShot::kNotice); }});
        shots.push_back({"filestatus_looks", [] { return FileStatusLooks(); }});
        shots.push_back({"filestatus_list", [] { return FileStatusList(); }});
        shots.push_back({"members_group", [] { return MemberBrowserShot(kMembersGroupLevel); }});
        shots.push_back({"members_depart", [] { return MemberBrowserShot(kMembersInDepart); }});
        shots.push_back({"members_search", [] { return MemberBrowserShot(kMembersSearch); }});
        shots.push_back({"receivers_loading", [] { return ReceiverPaneShot(false); }});
        shots.push_back({"receivers_filled", [] { return ReceiverPaneShot(true); }});
        shots.push_back({"groupview_work", [] { return GroupViewShot(false); }});
        shots.push_back({"groupview_temp", [] { return GroupViewShot(true); }});
        shots.push_back({"group_left_notice", [] { return GroupLeftShot(); }});
        shots.push_back({"group_right", [] { return GroupRightShot(); }});
        shots.push_back({"bulletin_notice", [] { return BulletinShot(false); }});
        shots.push_back({"bulletin_faq", [] { return BulletinShot(true); }});
        shots.push_back({"groupmsg", [] { return std::make_unique<GroupWindowShot>(); }});
        // The arguments are history, then files; the four group-window pictures cover the four
        // combinations.
        shots.push_back({"groupmsg_history", [] { return std::make_unique<GroupWindowShot>(true); }});
        shots.push_back({"groupmsg_files", [] { return std::make_unique<GroupWindowShot>(false, true); }});
        shots.push_back({"groupmsg_files_history", [] { return std::make_unique<GroupWindowShot>(true, true); }});
        shots.push_back({"tempgroup_awaiting",
                         [] { return std::make_unique<TempGroupWindowShot>(TempGroupWindowShot::kAwaiting); }});
        shots.push_back({"tempgroup_members",
                         [] { return std::make_unique<TempGroupWindowShot>(TempGroupWindowShot::kMembers); }});
        shots.push_back({"tempgroup_history",
                         [] { return std::make_unique<TempGroupWindowShot>(TempGroupWindowShot::kHistory); }});
        shots.push_back({"tempgroup_sidepanes",
                         [] { return std::make_unique<TempGroupWindowShot>(TempGroupWindowShot::kSidePanes); }});
        shots.push_back({"tempgroup_editname", [] { return EditGroupNameShot(); }});
        shots.push_back({"videoset", [] { return VideoSetShot(); }});
        static const char* const remoteHelp[] = {"dlgmsg_remotehelp0", "dlgmsg_remotehelp1", "dlgmsg_remotehelp2",
                                                 "dlgmsg_remotehelp3", "dlgmsg_remotehelp4", "dlgmsg_remotehelp5",
                                                 "dlgmsg_remotehelp6"};
        // The state is both the index of the name and the state handed to the pane, so the array
        // must have one name for each value from 0 to 6. It is captured by value, since the loop
        // is over when the function is called.
        for (int state = 0; state < 7; ++state)
            shots.push_back({remoteHelp[state], [state] { return std::make_unique<WindowShot>(WindowShot::kNone, state); }});
        // False makes a call and answers it; true leaves an incoming one ringing.
        shots.push_back({"dlgmsg_videocall", [] { return std::make_unique<VideoCallShot>(false); }});
        shots.push_back({"dlgmsg_videoring", [] { return std::make_unique<VideoCallShot>(true); }});
        return shots;
    });
}
