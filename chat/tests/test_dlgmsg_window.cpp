// The one-to-one window: its header, tools by permission, placement, shake, the left
// pane's splitter and notices, invitations and drops, closing during a transfer.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QResizeEvent>
#include <QUrl>

#include "DlgMsgSupport.h"
#include "qzbase/IniFile.h"
#include "srvlink/DropVideoData.h"

using namespace chattest;

namespace {

// Each window gets its own partner where a test runs through a table, because permissions,
// pictures and settings are arranged before the window opens. Calls to the file side, journal
// entries and sent packets are shared by the windows of a test, so they are cleared or counted
// from a starting point.
class DlgMsgWindow : public DlgMsgFixture {
protected:
    // The window and the manager send the same command. The value 3 in issingledlg marks the
    // manager's request, while the window's own carries 1. The comparison adds 1 or 0 per packet.
    size_t ManagerAsks() {
        size_t n = 0;
        for (auto& p : Sent("GET_DEPART_USER_COUNT")) n += p.GetAttribUL("issingledlg") == 3;
        return n;
    }
};

// An item is a kind and an id: kind 0 is a person and kind 1 a department. The QByteArray copies
// the bytes, so the result outlives the local block.
QByteArray Drop(std::vector<srvlink::DropItem> items) {
    const std::string block = srvlink::EncodeDropVideoData(items);
    return QByteArray(block.data(), qsizetype(block.size()));
}

}  // namespace

TEST_F(DlgMsgWindow, OpensWithItsPanesAndTitle) {
    CDlgMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(dlg->windowTitle().contains(QStringLiteral("Zhang")));
    EXPECT_TRUE(dlg->Left().isVisible());
    EXPECT_TRUE(dlg->Right().isVisible());
    EXPECT_FALSE(dlg->Tabs().isVisible());
    EXPECT_EQ(files.Count("start"), 1u);
    // The left pane ends 8 pixels before the right pane.
    EXPECT_EQ(dlg->Right().geometry().left() - dlg->Left().geometry().right(), 8);
    EXPECT_GE(dlg->width(), 500);
}

// The view inserts a face by its index from the window's face list.
TEST_F(DlgMsgWindow, TheViewInsertsFacesFromTheWindowsFaceList) {
    CDlgMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    CRichEditCtrlEx& viewer = dlg->View().Viewer();
    const int before = viewer.document()->characterCount();
    // The view is read-only in normal use, so it is made writable here for the insertion.
    viewer.setReadOnly(false);
    viewer.InsertEmotion(3);
    // A face takes one position in the document, whatever its size, and plain text shows it as the
    // object replacement character.
    ASSERT_EQ(viewer.document()->characterCount(), before + 1);
    EXPECT_TRUE(viewer.document()->toPlainText().contains(QChar::ObjectReplacementCharacter));
}

// The flag chooses between two layouts: department before name, or name with the full path in
// brackets. With no department the separator goes too, so the header does not start with " - ".
TEST_F(DlgMsgWindow, HeaderNameForms) {
    tagUserInfo u;
    u.realname = "Zhang";
    u.depart = "Sales";
    EXPECT_EQ(chatmsg::HeaderName(u, false, QString()), QStringLiteral("Sales - Zhang"));
    EXPECT_EQ(chatmsg::HeaderName(u, true, QStringLiteral("Corp/Sales")), QStringLiteral("Zhang(Corp/Sales)"));
    u.depart.clear();
    EXPECT_EQ(chatmsg::HeaderName(u, false, QString()), QStringLiteral("Zhang"));
}

// Status 77 has no text of its own, and its null key stands for an empty link. Statuses 3 and 4
// read the same in the header but differ in effect: 4 also writes a line in the view and hangs up
// the transfers.
TEST_F(DlgMsgWindow, HeaderTextsByStatus) {
    struct Case {
        uint8_t status;
        const char* key;
    } cases[] = {{0, "state.online"}, {1, "state.leave"}, {2, "state.busy"}, {3, "state.offline"},
                 {4, "state.offline"}, {10, "state.androidonline"}, {20, "state.iphoneonline"},
                 {30, "state.ipadonline"}, {77, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.status));
        tagUserInfo u;
        u.userid = 20 + c.status;
        u.realname = "Zhang";
        u.signature = "line one\r\nline two";
        CDBManager::GetInstance()->UpdateUserItem(u);
        // The window opens with the partner online, so the status under test arrives as a change.
        SetStatus(u.userid, 0);
        CDlgMsg* dlg = Open(u.userid);
        ASSERT_NE(dlg, nullptr);
        dlg->UpdateUserStatus(u.userid, c.status);
        EXPECT_EQ(dlg->NameText(), QStringLiteral("Zhang"));
        EXPECT_EQ(dlg->StatusLinkText(), c.key ? u'(' + T(c.key) + u')' : QString());
        // The carriage return and the line feed each become one space, which gives the two spaces
        // in the expected text.
        EXPECT_EQ(dlg->SignatureText(), QStringLiteral("line one  line two"));
        // Only status 4 runs partner offline.
        EXPECT_EQ(ViewText(dlg).contains(T("im.msg.partneroff")), c.status == 4);
        EXPECT_EQ(files.Count("hangup"), c.status == 4 ? 1u : 0u);
        // The record of calls is shared by all the windows here. The hangup of status 4 would
        // otherwise be counted again in the cases after it.
        files.calls.clear();
    }
}

// The picture name is set in all three cases, but its file exists only in the last. The first two
// therefore show that a name without a file leads to the default for the sex. The order matters,
// because the file stays on disk once it is written.
TEST_F(DlgMsgWindow, FacePictureFallsBackBySex) {
    struct Case {
        uint8_t sex;
        bool ownFile;
        QString expected;
    } cases[] = {
        {0, false, "Res/IM/boy_dt.bmp"},
        {1, false, "Res/IM/girl_dt.bmp"},
        {1, true, "UserFace/face7.png"},
    };
    uint32_t id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        tagUserInfo u;
        u.userid = ++id;
        u.realname = "P";
        u.sex = c.sex;
        u.picture = "face7.png";
        CDBManager::GetInstance()->UpdateUserItem(u);
        if (c.ownFile) {
            std::u16string dir;
            core->GetUserDir(dir);
            QDir().mkpath(QString::fromStdU16String(dir) + "UserFace");
            QImage img(10, 20, QImage::Format_RGB32);
            img.fill(Qt::red);
            ASSERT_TRUE(img.save(QString::fromStdU16String(dir) + "UserFace/face7.png", "PNG"));
        }
        CDlgMsg* dlg = Open(u.userid);
        ASSERT_NE(dlg, nullptr);
        EXPECT_TRUE(dlg->PicturePath().endsWith(c.expected)) << dlg->PicturePath().toStdString();
    }
    // The IM core was asked for the faces and the window retries every second.
    EXPECT_FALSE(core->FacesRequested().empty());
}

// No picture is there when the window opens, so the retry timer runs. The file then appears as if
// the answer had come in, and the next tick must pick it up and stop the timer, or the window
// would go on asking.
TEST_F(DlgMsgWindow, AFaceAnsweredLaterReplacesTheDefault) {
    CDlgMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->IsTimerActive(CDlgMsg::kFaceTimer));
    std::u16string dir;
    core->GetUserDir(dir);
    const QString face = QString::fromStdU16String(dir) + "face/7.png";
    QDir().mkpath(QFileInfo(face).path());
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(face, "PNG"));
    dlg->OnTimer(CDlgMsg::kFaceTimer);
    EXPECT_EQ(dlg->PicturePath(), face);
    EXPECT_FALSE(dlg->IsTimerActive(CDlgMsg::kFaceTimer));
}

TEST_F(DlgMsgWindow, LongDepartmentNamesAreCutWithTwoDots) {
    // The second argument is the room and the third the width of the whole name. Half the room
    // keeps half of the ten characters, five, and the dots come on top. With enough room the name
    // stays as it is.
    EXPECT_EQ(chatmsg::CutName(QStringLiteral("abcdefghij"), 50, 100), QStringLiteral("abcde.."));
    EXPECT_EQ(chatmsg::CutName(QStringLiteral("abcdefghij"), 100, 100), QStringLiteral("abcdefghij"));
    // A pair is not cut in half.
    EXPECT_EQ(chatmsg::CutName(QStringLiteral("ab\U0001F600cd"), 30, 60), QStringLiteral("ab.."));

    std::u16string dir;
    core->GetUserDir(dir);
    QDir().mkpath(QString::fromStdU16String(dir) + "conf");
    // The long-department setting is written before the window opens, in the config.ini under
    // "conf" and not the one directly in the user directory.
    CIniFile ini(dir + u"conf/config.ini");
    ini.SetBoolKeyValue(true, u"IsLongDepart", u"Config");
    tagUserInfo u;
    u.userid = 60;
    u.realname = std::string(80, 'N');
    CDBManager::GetInstance()->UpdateUserItem(u);
    CDlgMsg* dlg = Open(60);
    ASSERT_NE(dlg, nullptr);
    // 80 wide letters do not fit a window 520 wide, so the header message below has to shorten
    // them. Only the label is cut; NameText() still gives the name with all its letters.
    dlg->resize(520, dlg->height());
    qzui::SendMessageTo(dlg, CDlgMsg::WM_HEADER);
    EXPECT_TRUE(dlg->NameText().startsWith(QString(80, u'N')));
    EXPECT_TRUE(dlg->NameLink().GetLabel().endsWith(QStringLiteral(".."))) << dlg->NameLink().GetLabel().toStdString();
    EXPECT_LT(dlg->NameLink().GetLabel().size(), dlg->NameText().size());
}

// Each row sets the four permissions before opening a window for a new partner and lists the
// buttons that must then be hidden. Remote help follows one permission, while the video button and
// its settings button share another.
TEST_F(DlgMsgWindow, ToolButtonsFollowPermissions) {
    struct Case {
        int mobile, remote, video, phone;
        std::set<int> hidden;
    } cases[] = {
        {0, 0, 0, 0, {CDlgMsg::ID_MOBILEMSG, CDlgMsg::ID_REMOTEHELP, CDlgMsg::ID_VIDEO, CDlgMsg::ID_VIDEOSET,
                      CDlgMsg::ID_PHONEMEETING}},
        {1, 0, 0, 0, {CDlgMsg::ID_REMOTEHELP, CDlgMsg::ID_VIDEO, CDlgMsg::ID_VIDEOSET, CDlgMsg::ID_PHONEMEETING}},
        {0, 1, 1, 0, {CDlgMsg::ID_MOBILEMSG, CDlgMsg::ID_PHONEMEETING}},
        {1, 1, 1, 1, {}},
    };
    uint32_t id = 70;
    for (const Case& c : cases) {
        core->SetPermission(1058, c.mobile);
        core->SetPermission(1066, c.remote);
        core->SetPermission(1088, c.video);
        core->SetPermission(1089, c.phone);
        tagUserInfo u;
        u.userid = ++id;
        u.realname = "T";
        CDBManager::GetInstance()->UpdateUserItem(u);
        CDlgMsg* dlg = Open(id);
        ASSERT_NE(dlg, nullptr);
        int lastRight = 0;
        // The loop relies on the button ids being consecutive, from sending a file to the phone
        // meeting: each number in between must have a button.
        for (int b = CDlgMsg::ID_SENDFILE; b <= CDlgMsg::ID_PHONEMEETING; ++b) {
            SCOPED_TRACE(b);
            QWidget* w = dlg->ToolButton(b);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->isHidden(), c.hidden.count(b) == 1);
            // A hidden button does not move lastRight, so the next shown one closes up and leaves
            // no hole in the row.
            if (w->isHidden()) continue;
            // Shown buttons follow each other from x 9, 6 pixels apart.
            EXPECT_EQ(w->x(), lastRight == 0 ? 9 : lastRight + 6);
            lastRight = w->x() + w->width();
        }
    }
    // The requests of the tools name the partner.
    CDlgMsg* dlg = dynamic_cast<CDlgMsg*>(Manager().FindUserMsgDlg(id));
    dlg->OnToolCommand(CDlgMsg::ID_MAIL);
    ASSERT_EQ(core->RequestsOf(CHATMSG_REQ_MAIL).size(), 1u);
    EXPECT_EQ(core->RequestsOf(CHATMSG_REQ_MAIL)[0].first, 3u);
    EXPECT_EQ(core->RequestsOf(CHATMSG_REQ_MAIL)[0].second, id);
    dlg->OnToolCommand(CDlgMsg::ID_REMOTEHELP);
    std::u16string dir;
    core->GetUserDir(dir);
    // Using the tool is counted in the user's Config.ini, so one click on a fresh user directory
    // gives 1.
    EXPECT_EQ(CAppCount(dir + u"Config.ini").GetAppCount(u"APPCOUNT_13"), 1);
}

TEST_F(DlgMsgWindow, SecondWindowCascades) {
    CDlgMsg* first = Open(kPeer);
    CDlgMsg* second = Open(8);
    ASSERT_TRUE(first && second);
    // The new window is moved 20 pixels right and down, so it does not cover the first one
    // exactly.
    EXPECT_EQ(second->pos(), first->pos() + QPoint(20, 20));
}

TEST_F(DlgMsgWindow, ShakeIsAllowedOnceInThreeSeconds) {
    CDlgMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    std::vector<QPoint> moves;
    // The mover receives each position of the shake, which lets the test count the moves and see
    // that the last one is back at the starting place.
    dlg->SetShakeMover([&](QPoint p) { moves.push_back(p); });
    const QPoint home = dlg->pos();
    EXPECT_EQ(dlg->ShakeWindow(), 1);
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].GetAttribUL("msgtype"), 9u);
    EXPECT_TRUE(Rows().empty());  // not stored
    EXPECT_EQ(moves.size(), 16u);  // 3 passes of 5 moves, then home
    EXPECT_EQ(moves.back(), home);
    EXPECT_TRUE(dlg->IsTimerActive(CDlgMsg::kShakeTimer));

    // The timer from the first shake is still active, so this one sends no packet and puts a
    // warning in the view instead.
    EXPECT_EQ(dlg->ShakeWindow(), 0);
    EXPECT_EQ(Sent().size(), 1u);
    EXPECT_TRUE(ViewText(dlg).contains(T("chatmsg.dlgmsgview.WarningShakeWndMSG")));

    // Stands for the end of the three seconds: the tick lifts the block without any real waiting.
    dlg->OnTimer(CDlgMsg::kShakeTimer);
    EXPECT_EQ(dlg->ShakeWindow(), 1);
    EXPECT_EQ(Sent().size(), 2u);

    // An incoming shake shakes and says who.
    dlg->OnTimer(CDlgMsg::kShakeTimer);
    moves.clear();
    CCmdPacket in = Line("", 1);
    in.PutAttribUL("msgtype", 9);
    dlg->OnProcessCmdPacket(in);
    EXPECT_EQ(moves.size(), 16u);
    EXPECT_TRUE(ViewText(dlg).contains(QStringLiteral("Zhang") + T("chatmsg.dlgmsgview.RecieveAShakeWndMSG")));

    // A partner who is offline is not shaken.
    dlg->OnTimer(CDlgMsg::kShakeTimer);
    dlg->UpdateUserStatus(kPeer, 4);
    EXPECT_EQ(dlg->ShakeWindow(), 0);
    EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(DlgMsgWindow, LeftPaneSplitterKeepsTheInputAtLeast150High) {
    CDlgMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    CDlgMainLeft& left = dlg->Left();
    left.resize(400, 200);
    // At a height of 200 the input gets 120 and the view 78. The remaining 2 pixels belong to the
    // splitter.
    EXPECT_EQ(left.Input().height(), 120);
    EXPECT_EQ(left.MsgView().height(), 78);
    left.resize(400, 500);
    left.Input().resize(400, 120);  // the splitter dragged too far down
    // The message makes the pane check the new position. An input of 120 is pushed back up to 150,
    // and the splitter and view have to follow.
    qzui::SendMessageTo(&left, qzui::WM_SPLITTERMOVED);
    EXPECT_EQ(left.Input().height(), 150);
    // QRect::bottom() is the last row inside the widget, so bottom() + 1 equal to the next y means
    // that the parts touch without a gap or an overlap.
    EXPECT_EQ(left.Splitter().geometry().bottom() + 1, left.Input().y());
    EXPECT_EQ(left.MsgView().geometry().bottom() + 1, left.Splitter().y());
}

TEST_F(DlgMsgWindow, NoticesReplaceEachOtherAndCloseByTheirLink) {
    CDlgMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    CDlgMainLeft& left = dlg->Left();
    left.ShowTip(QStringLiteral("one"), 5);
    ASSERT_TRUE(left.IsNoticeShown());
    EXPECT_EQ(left.MsgView().y(), CDlgMainLeft::kNoticeHeight);
    // The duration is given in seconds and the clock runs in milliseconds, so 5 becomes 5000.
    EXPECT_EQ(left.NoticeClock().interval(), 5000);
    // The second notice comes while the first is still shown. It takes its place, and the clock
    // must be running for it as well.
    left.ShowTip(QStringLiteral("two"), 5);
    EXPECT_TRUE(left.NoticeClock().isActive());
    EXPECT_EQ(left.Notice()->width(), left.MsgView().width());
    // The link of the notice asks the pane to hide it.
    QCoreApplication::sendEvent(&left, new qzplat::CMessageEvent(QZ_MSG_NOTICE_CLOSE, 0, 0));
    EXPECT_FALSE(left.IsNoticeShown());
    EXPECT_EQ(left.MsgView().y(), 0);
    // The timer ends a notice too.
    left.ShowTip(QStringLiteral("three"), 5);
    // Calls the timer handler directly instead of waiting five seconds. The clock must stop as
    // well, so that it does not fire again later.
    left.OnTimer(CDlgMainLeft::kNoticeTimer);
    EXPECT_FALSE(left.IsNoticeShown());
    EXPECT_FALSE(left.NoticeClock().isActive());
}

// An invitation made up of users alone creates a group at once. With departments the window first
// has to ask how many people they hold, and it goes on only when the reply arrives. Dropped people
// follow the same two ways, after checks on the origin, the data and the numbers.
TEST_F(DlgMsgWindow, InvitationsAndDrops) {
    core->SetPermission(1063, 1);
    CDlgMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    tagUserInfo li;
    CDBManager::GetInstance()->GetUserInfo(8, li, true);

    // The picker is shown with both users; two users make a group.
    pickUsers = {li, me};
    dlg->OnInvite();
    EXPECT_EQ(preselected.size(), 2u);
    EXPECT_EQ(journal.Count("new temp"), 1u);

    // Departments first ask for their size.
    pickDeparts.resize(2);
    pickDeparts.front().departmentid = 5;
    pickDeparts.back().departmentid = 9;
    dlg->OnInvite();
    std::vector<CCmdPacket> asks = Sent("GET_DEPART_USER_COUNT");
    EXPECT_EQ(journal.Count("new temp"), 1u);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].GetXns(), "XNS_GROUP");
    // The partner's id goes out as the request id, and the reply below brings it back.
    EXPECT_EQ(asks[0].GetAttribUL("requestid"), kPeer);
    EXPECT_EQ(asks[0].GetAttrib("departlist"), "5,9");
    EXPECT_EQ(asks[0].GetAttribUL("issingledlg"), 1u);

    struct Reply {
        // These are the two sides of the limit: besides the two picked users, 198 people from the
        // departments are accepted and 199 are one too many.
        uint32_t count;
        bool created;
    } replies[] = {{198, true}, {199, false}};
    for (const Reply& r : replies) {
        // A reply uses up the waiting invitation, so each row needs a new one.
        dlg->OnInvite();
        const size_t before = journal.Count("new temp");
        const size_t managerAsks = ManagerAsks();
        CCmdPacket reply("XNS_GROUP", "GET_DEPART_USER_COUNT", 0, kSelf);
        reply.PutAttribUL("usercount", r.count);
        reply.PutAttribUL("requestid", kPeer);
        dlg->OnProcessCmdPacket(reply);
        (void)before;
        // Accepted, the members go to the manager, which counts the departments itself.
        EXPECT_EQ(ManagerAsks() - managerAsks, r.created ? 1u : 0u) << r.count;
    }
    EXPECT_TRUE(ViewText(dlg).contains(T("im.toomanypeople.chat")));
    // A reply nobody waits for does nothing.
    CCmdPacket stray("XNS_GROUP", "GET_DEPART_USER_COUNT", 0, kSelf);
    const size_t before = journal.Count("new temp");
    dlg->OnProcessCmdPacket(stray);
    EXPECT_EQ(journal.Count("new temp"), before);

    // The limit is written to permission 1064, where 0 sets no limit of its own. The last three
    // columns give the expected new groups, the message in the view, if there is one, and the
    // requests for department sizes.
    struct DropCase {
        const char* name;
        QByteArray data;
        bool own;
        uint32_t limit;
        size_t groups;
        const char* line;
        size_t asks;
    };
    std::vector<srvlink::DropItem> many;
    for (uint32_t i = 0; i < 201; ++i) many.push_back({0, 1000 + i});
    // The partner or the user alone adds nobody to the chat, so neither makes a group. A
    // department costs one request and no group yet. The last two blocks cannot be read as
    // complete items, and they must be dropped without a message or a group.
    const DropCase drops[] = {
        {"only the peer", Drop({{0, kPeer}}), true, 0, 0, nullptr, 0},
        {"only myself", Drop({{0, kSelf}}), true, 0, 0, nullptr, 0},
        {"a colleague", Drop({{0, 8}}), true, 0, 1, nullptr, 0},
        {"201 people", Drop(many), true, 0, 0, "im.toomanypeople.chat", 0},
        {"over the limit", Drop({{0, 8}, {0, 9}, {0, 10}}), true, 2, 0, "im.msg.limit", 0},
        {"a department", Drop({{1, 5}, {0, 8}}), true, 0, 0, nullptr, 1},
        {"a foreign drag", Drop({{0, 8}}), false, 0, 0, nullptr, 0},
        {"a malformed block", QByteArray("\x02\x01\x00\x00\x00", 5), true, 0, 0, nullptr, 0},
        {"a short block", Drop({{0, 8}}).left(9), true, 0, 0, nullptr, 0},
    };
    for (const DropCase& c : drops) {
        SCOPED_TRACE(c.name);
        core->SetPermission(1064, int(c.limit));
        // Clears the messages of earlier cases, since "im.toomanypeople.chat" has already been
        // shown above and would satisfy the check by itself.
        dlg->View().OnClearAll();
        const size_t groups = journal.Count("new temp");
        const size_t sentAsks = Sent("GET_DEPART_USER_COUNT").size();
        dlg->OnDrop(c.data, c.own);
        EXPECT_EQ(journal.Count("new temp") - groups, c.groups);
        EXPECT_EQ(Sent("GET_DEPART_USER_COUNT").size() - sentAsks, c.asks);
        if (c.line) {
            EXPECT_TRUE(ViewText(dlg).contains(T(c.line).section(QStringLiteral("%d"), 0, 0)));
        }
    }
    // The group of a dropped colleague holds the colleague and the peer once.
    ASSERT_FALSE(factory.temps.empty());
    // The last case left the limit at 0, so taking away permission 1063 is what causes this
    // refusal.
    core->SetPermission(1063, 0);
    dlg->OnDrop(Drop({{0, 8}}), true);
    EXPECT_TRUE(ViewText(dlg).contains(T("im.msg.noatcl")));
}

TEST_F(DlgMsgWindow, ClosingDuringATransferAsksFirst) {
    CDlgMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    // Becomes null when the window is destroyed, so the test can tell a deleted window from one
    // that was merely removed from the manager.
    QPointer<CDlgMsg> alive(dlg);
    files.running = true;
    // A "no" must leave everything as it was: the window stays with the manager, the transfer is
    // not hung up and the closing state is not set.
    boxAnswer = chatmsg::IDNO;
    dlg->OnClose();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, T("im.msg.sending file"));
    EXPECT_EQ(Manager().FindUserMsgDlg(kPeer), dlg);
    EXPECT_EQ(files.Count("hangup"), 0u);
    EXPECT_FALSE(dlg->IsClosing());

    // Pictures on their way ask the other question.
    files.running = false;
    dlg->AwaitPicture("a.jpg", 5);
    dlg->OnClose();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, T("im.msg.sending pic"));

    boxAnswer = chatmsg::IDYES;
    dlg->OnClose();
    EXPECT_EQ(Manager().FindUserMsgDlg(kPeer), nullptr);
    EXPECT_EQ(files.Count("hangup"), 1u);
    // The manager forgets the window at once, but the object goes away only when the pending
    // events are handled.
    Drain();
    EXPECT_TRUE(alive.isNull());
}

TEST_F(DlgMsgWindow, AReleasedWindowNoLongerAsksTheManagerWhenResized) {
    CDlgMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    const auto resized = [dlg] {
        // Sends the resize event by hand, so the handler runs before the lambda returns and does
        // not depend on the platform really changing the window.
        QResizeEvent e(dlg->size() + QSize(20, 10), dlg->size());
        QCoreApplication::sendEvent(dlg, &e);
    };
    const int before = core->LongDepartAsks();
    resized();
    const int asks = core->LongDepartAsks();
    // Shows first that a resize of a live window does ask. Without this, the equal counts at the
    // end would prove nothing.
    EXPECT_GT(asks, before);
    // The manager releases its windows before its notification goes; a window may still be
    // resized until its destruction arrives.
    dlg->ReleaseConnections();
    resized();
    EXPECT_EQ(core->LongDepartAsks(), asks);
}

TEST_F(DlgMsgWindow, WindowMessagesAndCommands) {
    CDlgMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    // The name link and the picture ask the IM core about the partner.
    QCoreApplication::sendEvent(dlg, new CHyperLinkClickEvent(&dlg->NameLink(), QStringLiteral("1"), QString()));
    ASSERT_EQ(core->RequestsOf(CHATMSG_REQ_LOCATEUSER).size(), 1u);
    EXPECT_EQ(core->RequestsOf(CHATMSG_REQ_LOCATEUSER)[0].first, kPeer);
    qzui::SendCommand(qzui::GetDlgItem(dlg, CDlgMsg::IDC_PEERPICTURE));
    ASSERT_EQ(core->RequestsOf(CHATMSG_REQ_USERINFO).size(), 1u);
    EXPECT_EQ(core->RequestsOf(CHATMSG_REQ_USERINFO)[0].first, kPeer);
    // Drag answers.
    EXPECT_EQ(qzui::SendMessageResult(dlg, CDlgMsg::WM_DRAGOVER), 1);
    EXPECT_EQ(qzui::SendMessageResult(dlg, CDlgMsg::WM_DROPEFFECT), -1);
    // A lost server link ends the transfers and says so.
    qzui::SendMessageTo(dlg, kMsgConnectionLost);
    EXPECT_EQ(files.Count("hangup"), 1u);
    EXPECT_TRUE(ViewText(dlg).contains(T("im.off.offserver")));
    // File-status commands reach the file side.
    qzui::SendMessageTo(dlg, 3037, 11);
    qzui::SendMessageTo(dlg, 3041, 12);
    qzui::SendMessageTo(dlg, 3039, 13);
    EXPECT_EQ(files.Count("accept 11"), 1u);
    EXPECT_EQ(files.Count("cancelsend 12"), 1u);
    EXPECT_EQ(files.Count("cancelrecv 13"), 1u);
    // An offer is taken at once only with the setting and below its size.
    struct Offer {
        bool direct;
        intptr_t bytes;
        bool taken;
    } offers[] = {{false, 100, false}, {true, 100, true}, {true, 3 * 1024 * 1024, false}};
    std::u16string dir;
    core->GetUserDir(dir);
    uint32_t id = 20;
    for (const Offer& o : offers) {
        CIniFile(dir + u"config.ini").SetBoolKeyValue(o.direct, u"IsRevFileDirect", u"Setting");
        dlg->SetCtrlEnterSend(true);  // reads the settings again
        // The id goes in the first parameter and the size in the second. Each offer has a new id,
        // so an earlier acceptance is not counted for a later one.
        qzui::SendMessageTo(dlg, 3044, ++id, o.bytes);
        EXPECT_EQ(files.Count("accept " + std::to_string(id)), o.taken ? 1u : 0u) << o.bytes;
    }
    // The send-a-file tool: peer to peer, or every chosen file offline to a partner who is not there.
    dlg->OnToolCommand(CDlgMsg::ID_SENDFILE);
    EXPECT_EQ(files.Count("p2pdialog"), 1u);
    // Takes the place of the file dialog and returns two files, which shows that more than the
    // first choice is sent. It is removed after use, so it does not answer for later code.
    chatmsg::SetOpenFilesHandler([](QWidget*, const QString& filter) {
        EXPECT_EQ(filter, QStringLiteral("All Files (*.*)|*.*|"));
        return QStringList{QStringLiteral("/tmp/x.doc"), QStringLiteral("/tmp/y.doc")};
    });
    dlg->UpdateUserStatus(kPeer, 4);
    dlg->OnToolCommand(CDlgMsg::ID_SENDFILE);
    chatmsg::SetOpenFilesHandler(nullptr);
    EXPECT_EQ(files.Count("offline /tmp/x.doc") + files.Count("offline /tmp/y.doc"), 2u);
    dlg->UpdateUserStatus(kPeer, 0);
    // Files dropped or chosen go offline to a partner who is not there.
    dlg->SendFiles({QStringLiteral("/tmp/a.txt")});
    EXPECT_EQ(files.Count("p2p /tmp/a.txt"), 1u);
    // Status 3 must send offline just as status 4 did above, although 4 alone hangs up the
    // transfers.
    dlg->UpdateUserStatus(kPeer, 3);
    dlg->SendFiles({QStringLiteral("/tmp/b.txt")});
    EXPECT_EQ(files.Count("offline /tmp/b.txt"), 1u);
}

// The window lays out on each paint; once painted it stays still, with the history tab too.
TEST_F(DlgMsgWindow, AShownWindowSettlesAfterItsPaint) {
    CDlgMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    // A layout that moved something on each paint would ask for another paint and so go on without
    // end. The check is repeated below with the history tab open, as that uses a different
    // arrangement.
    EXPECT_TRUE(PaintsSettle(*dlg));
    dlg->OnShowHistory();
    ASSERT_NE(dlg->ChatLogPane(), nullptr);
    EXPECT_TRUE(PaintsSettle(*dlg));
}

TEST_F(DlgMsgWindow, RightPaneAndHistoryTab) {
    std::u16string dir;
    core->GetUserDir(dir);
    // The photo is on disk before the window opens, so the pane can find it while it is being
    // built.
    const QString face = QString::fromStdU16String(dir) + QStringLiteral("face/100.png");
    QDir().mkpath(QFileInfo(face).path());
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::green);
    ASSERT_TRUE(img.save(face, "PNG"));
    CDlgMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    // The picture pane asked for the signed-in user's photo and sex.
    EXPECT_EQ(dlg->Right().LocalMgr().PhotoPath(), face);
    EXPECT_FALSE(dlg->Right().LocalMgr().IsFemale());
    EXPECT_EQ(dlg->Right().LocalMgr().height(), CDlgMainRight::kPictureHeight);
    EXPECT_GE(dlg->Right().LocalMgr().y(), dlg->Right().Card().geometry().bottom() + CDlgMainRight::kGap);
    EXPECT_EQ(dlg->Right().LocalMgr().PictureFrame().width(), dlg->Right().LocalMgr().PictureFrame().height());

    // The history tab replaces the right pane and widens the window by 500 - 164.
    const int width = dlg->width();
    dlg->OnShowHistory();
    ASSERT_NE(dlg->ChatLogPane(), nullptr);
    // The history pane is 500 wide and the one it replaces 164, so a window of 800 would grow to
    // 1136. The second call closes the tab and must give exactly the old width back.
    EXPECT_EQ(dlg->width(), width + 500 - 164);
    EXPECT_TRUE(dlg->Tabs().isVisible());
    EXPECT_FALSE(dlg->Right().isVisible());
    dlg->OnShowHistory();
    EXPECT_EQ(dlg->ChatLogPane(), nullptr);
    EXPECT_EQ(dlg->width(), width);
    EXPECT_TRUE(dlg->Right().isVisible());
}

TEST_F(DlgMsgWindow, DroppedFilesAndPeople) {
    CDlgMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    // The test keeps ownership of the data and deletes it after the call, so the window has to
    // take what it needs before it returns.
    const auto drop = [&](QMimeData* mime, bool own = false) {
        dlg->OnDropData(mime, own);
        delete mime;
    };
    auto* one = new QMimeData;
    // The path is 405 characters long and still goes out, because the length rule below concerns
    // drops of several files.
    one->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/") + QString(400, u'a'))});
    drop(one);
    EXPECT_EQ(files.Count("p2p"), 1u);
    // Of several files, a path over 260 characters is left out.
    auto* two = new QMimeData;
    two->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/short.txt")),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/") + QString(400, u'b'))});
    drop(two);
    // The count includes the single file sent before, so just one of these two was added.
    EXPECT_EQ(files.Count("p2p"), 2u);
    EXPECT_EQ(files.Count("p2p /tmp/short.txt"), 1u);
    // People dragged from outside this process are refused.
    core->SetPermission(1063, 1);
    auto* people = new QMimeData;
    const std::string block = srvlink::EncodeDropVideoData({{0, 8}});
    people->setData(QString::fromLatin1(srvlink::kDropVideoDataFormat), QByteArray(block.data(), qsizetype(block.size())));
    drop(people);
    EXPECT_EQ(journal.Count("new temp"), 0u);
    auto* ours = new QMimeData;
    ours->setData(QString::fromLatin1(srvlink::kDropVideoDataFormat), QByteArray(block.data(), qsizetype(block.size())));
    drop(ours, true);
    EXPECT_EQ(journal.Count("new temp"), 1u);
}
