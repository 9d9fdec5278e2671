// Broadcasts: the composer's targets, packets and history rows; the received pop-up's body
// parser, links and modes; the leave-message list's removal rule and its requests.
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <ctime>

#include "BroadcastBody.h"
#include "DlgBroadcast.h"
#include "DlgLeaveMsg.h"
#include "DlgRsvBroadcast.h"
#include "ImLang.h"
#include "OrgWindowFixture.h"
#include "qzui/WndMsg.h"
#include "srvlink/DBManager.h"

using talkhub::history::CDlgLeaveMsg;
using talkhub::history::CDlgRsvBroadcast;
using talkhub::history::IsOpenableAddress;
using talkhub::history::ParseBroadcastBody;
using talkhub::org::CDlgBroadcast;

namespace {

// Expected texts are looked up by key through the same table the dialogs use, so the tests hold in
// whichever language is loaded.
QString T(const char* key) { return talkhub::LangText(key); }

// Formats in the machine's local zone, so an expected string follows the zone the test runs in and
// no literal date is needed. The result is 19 characters for a four-digit year, well inside the
// buffer, and strftime's return value gives the string its length.
std::string TimeOf(uint32_t t) {
    std::time_t v = t;
    std::tm local{};
    localtime_r(&v, &local);
    char b[32];
    return std::string(b, std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &local));
}

// Every history row of the message store, in order.
struct StoredRow {
    std::string fromid, toid, datetime, message, fontface, fromname, topictitle;
    int fontsize = 0, type = 0;
};
// Reads the history file over its own connection, apart from the one the code under test writes
// with. A failed connect or query returns an empty vector, the same result as a table without
// rows. Ordering by uid lets tests index rows in the order they were stored.
std::vector<StoredRow> Rows(const std::string& messages) {
    std::vector<StoredRow> out;
    // Must come before the read: the history writes are waited for here, and a row still pending
    // would be absent from the result.
    CDBManager::GetInstance()->WaitWritten();
    CDBBase db;
    if (!db.Connect(messages.c_str())) return out;
    CDBQuery q;
    if (!db.SelectSql("SELECT fromid, toid, datetime, message, fontface, fontsize, type, fromname, topictitle "
                      "FROM res_msg ORDER BY uid;",
                      {}, q))
        return out;
    for (; !q.Eof(); q.NextRow()) {
        StoredRow r;
        // Field numbers follow the column order of the SELECT above, so a column added or moved
        // there has to be moved here too.
        r.fromid = q.GetStringField(0), r.toid = q.GetStringField(1), r.datetime = q.GetStringField(2);
        r.message = q.GetStringField(3), r.fontface = q.GetStringField(4), r.fontsize = q.GetIntField(5);
        r.type = q.GetIntField(6), r.fromname = q.GetStringField(7), r.topictitle = q.GetStringField(8);
        out.push_back(r);
    }
    return out;
}

// Opens a composer over the fixture's organisation and replaces its outward effects with
// recorders: prompts collect in a list and closing only counts. The dialog therefore outlives a
// successful send, and tests can still query it afterwards.
class BroadcastTest : public orgwin::OrgWindowTest {
protected:
    void SetUp() override {
        // Runs first because the lines below already use the base fixture's store and engine.
        OrgWindowTest::SetUp();
        // Work group 500 "Crew": Dan (14) and Eve (15).
        orgfixture::Group g;
        g.id = 500, g.name = "Crew", g.creator = 10;
        CCmdPacket gp = org.GroupPacket(g);
        ASSERT_TRUE(store->UpdateGroupItem(gp));
        for (uint32_t uid : {14u, 15u}) {
            CCmdPacket mp = org.GroupMemberPacket({500, uid, "", 0, 1});
            ASSERT_TRUE(store->UpdateGroupMemberItem(mp));
        }
        dlg = std::make_unique<CDlgBroadcast>(engine);
        dlg->SetPrompter([this](QWidget*, const QString& text) { prompts << text; });
        dlg->SetCloser([this] { ++closed; });
        dlg->Create();
        dlg->show();
    }
    tagUserInfo User(uint32_t id) {
        tagUserInfo u;
        store->GetUserInfo(id, u, true);
        return u;
    }
    tagDEPART_ITEM Depart(uint32_t id) {
        tagDEPART_ITEM d;
        store->GetDepartItem(id, d);
        return d;
    }
    // Stands between a list of ids and the real choosing path: it installs a picker that fills the
    // result from those ids, then runs OnChooseRecipients() as the button would. The id lists are
    // captured by value, so the picker stays usable after Pick() returns. The current selection
    // passed in is ignored.
    void Pick(std::vector<uint32_t> departs, std::vector<uint32_t> groups, std::vector<uint32_t> users) {
        dlg->SetPicker([=, this](const CDlgBroadcast::DepartMap&, const CDlgBroadcast::GroupMap&,
                                 const CDlgBroadcast::UserMap&, CDlgBroadcast::tagPick& out) {
            for (uint32_t d : departs) out.departs.push_back(Depart(d));
            for (uint32_t g : groups) {
                tagGROUP_ITEM item;
                store->GetGroupInfo(g, item);
                out.groups.push_back(item);
            }
            for (uint32_t u : users) out.users.push_back(User(u));
            return true;
        });
        dlg->OnChooseRecipients();
    }
    // Ids come back in sending order with repeats kept, so comparing against a list also proves
    // that nobody was sent to twice.
    std::vector<uint32_t> UserTargets() {
        std::vector<uint32_t> out;
        for (auto& p : SentCmd("SEND_USER_BROADCAST")) out.push_back(p.GetAttribUL("userid"));
        return out;
    }

    std::unique_ptr<CDlgBroadcast> dlg;
    QStringList prompts;
    int closed = 0;
};

}  // namespace

// Follows one department broadcast from target to packet to history row. It also fixes the rule
// that a person covered by a chosen department gets no user broadcast as well.
TEST_F(BroadcastTest, OpenedForADepartmentSendsToItWithOneTime) {
    dlg->AddDepartmentTarget(2);
    ASSERT_EQ(dlg->Tree()->topLevelItemCount(), 1);
    EXPECT_EQ(dlg->Tree()->topLevelItem(0)->text(0), "Sales");
    EXPECT_EQ(dlg->ScopeButton()->text(), T("talkhub.boardcast.alluser"));
    // Department 2 is already a target and is picked again here, yet only two packets are expected
    // below, one for 2 and one for 3.
    Pick({2, 3}, {}, {11, 14});
    // Alice is in Sales and Dan in Dev: the department broadcasts reach them.
    EXPECT_TRUE(dlg->UserSendList().empty());
    QTest::keyClicks(dlg->Editor(), "Fire drill");
    // Setting the clock just before sending gives both history rows one known time, which is
    // compared further down.
    engine.now = 1700000123;
    ASSERT_TRUE(dlg->SendBroadcast());
    EXPECT_EQ(closed, 1);
    const auto sent = SentCmd("SEND_DEPARTMENT_BROADCAST");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].GetAttribUL("departmentid"), 2u);
    EXPECT_EQ(sent[1].GetAttribUL("departmentid"), 3u);
    const tagUserInfo me = org.LocalUser();
    for (const CCmdPacket& p : sent) {
        EXPECT_EQ(p.GetXns(), "XNS_IM");
        EXPECT_EQ(p.GetFromUID(), 10u);
        // The packet has no user as recipient; the department travels in the "departmentid"
        // attribute instead.
        EXPECT_EQ(p.GetToUID(), 0u);
        // Type 2 goes with the all-users scope the button showed above; the next test chooses
        // online users and expects 1.
        EXPECT_EQ(p.GetAttribUL("type"), 2u);
        EXPECT_EQ(p.GetAttrib("username"), "Me Myself");
        EXPECT_EQ(p.GetAttrib("depart"), me.depart);
        EXPECT_EQ(p.GetAttrib("msg"), "Fire drill");
        EXPECT_TRUE(p.HasAttrib("sex"));
        EXPECT_FALSE(p.HasAttrib("userid"));
    }
    const auto rows = Rows(files.messages);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].fromid, "10");
    EXPECT_EQ(rows[0].toid, "2");
    EXPECT_EQ(rows[0].type, 6);
    // In a department row fromname holds the target's name and topictitle the sender's, while
    // fromid and toid keep the real direction.
    EXPECT_EQ(rows[0].fromname, "Sales");
    EXPECT_EQ(rows[0].topictitle, "Me Myself");
    EXPECT_EQ(rows[1].toid, "3");
    for (auto& r : rows) {
        EXPECT_EQ(r.datetime, TimeOf(1700000123));
        EXPECT_EQ(r.message, "Fire drill");
        EXPECT_EQ(r.fontsize, 10);
        // The font name is spelled as escaped bytes, so the comparison does not depend on the
        // encoding this source is read in.
        EXPECT_EQ(r.fontface, "\xE5\xAE\x8B\xE4\xBD\x93");
    }
}

// Users 12 and 14 picked directly plus group members 14 and 15 make four entries but three people,
// so three packets and three rows are expected.
TEST_F(BroadcastTest, UsersOnceAndOnlineScope) {
    // Bob directly, Dan directly and through the group, Eve through the group.
    Pick({}, {500}, {12, 14});
    // The tree counts what was picked and the send list counts people. Both come to 3 here for
    // different reasons, so one does not stand in for the other.
    EXPECT_EQ(dlg->Tree()->topLevelItemCount(), 3);  // the group and the two users
    const auto& users = dlg->UserSendList();
    ASSERT_EQ(users.size(), 3u);
    std::vector<uint32_t> ids;
    for (auto& u : users) ids.push_back(u.userid);
    EXPECT_EQ(ids, (std::vector<uint32_t>{12, 14, 15}));

    dlg->SetMenuTracker([](QMenu*, QPoint) { return CDlgBroadcast::MENU_ONLINE; });
    dlg->OnScopeMenu();
    // Online scope is 0 in the dialog but goes out as type 1 in the packets, as checked after the
    // send.
    EXPECT_EQ(dlg->Scope(), 0);
    EXPECT_EQ(dlg->ScopeButton()->text(), T("talkhub.boardcast.onlineuser"));
    // A tracker result of 0 means that no command was chosen, so the scope set just before has to
    // stay.
    dlg->SetMenuTracker([](QMenu*, QPoint) { return 0; });
    dlg->OnScopeMenu();
    EXPECT_EQ(dlg->Scope(), 0);
    dlg->Editor()->setPlainText("Lunch");
    ASSERT_TRUE(dlg->SendBroadcast());
    EXPECT_EQ(UserTargets(), (std::vector<uint32_t>{12, 14, 15}));
    for (auto& p : SentCmd("SEND_USER_BROADCAST")) EXPECT_EQ(p.GetAttribUL("type"), 1u);
    const auto rows = Rows(files.messages);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].toid, "12");
    EXPECT_EQ(rows[0].type, 5);
    EXPECT_EQ(rows[0].fromname, "Bob");
    // A user row has the target's name in both fields, unlike a department row, whose topictitle
    // is the sender's name.
    EXPECT_EQ(rows[0].topictitle, "Bob");
}

// Each refusal has to leave the dialog open, send nothing and tell the user why. The steps build
// on each other: the text typed in the middle is what the last send tries to deliver.
TEST_F(BroadcastTest, RefusalsKeepTheComposerOpen) {
    dlg->AddDepartmentTarget(2);
    // Empty text.
    EXPECT_FALSE(dlg->SendBroadcast());
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_EQ(prompts[0], T("talkhub.boardcast.nullmsg"));
    // The comparison above would also hold if the key had no text and came back unchanged on both
    // sides; this line rules that out.
    EXPECT_NE(prompts[0], "talkhub.boardcast.nullmsg");
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(engine.Sent().empty());

    // Enter in the editor breaks the line and sends nothing.
    dlg->Editor()->setFocus();
    QTest::keyClicks(dlg->Editor(), "a");
    QTest::keyClick(dlg->Editor(), Qt::Key_Return);
    QTest::keyClicks(dlg->Editor(), "b");
    // The editor now holds text and department 2 is a target, so the next refusal can come only
    // from the missing link.
    EXPECT_EQ(dlg->Editor()->toPlainText(), "a\nb");
    EXPECT_TRUE(engine.Sent().empty());
    EXPECT_EQ(closed, 0);

    // No server link: no rows, the text stays and the user is told.
    engine.linked = false;
    EXPECT_FALSE(dlg->SendBroadcast());
    EXPECT_EQ(prompts.back(), T("offline.do.waining"));
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(Rows(files.messages).empty());
    // Keeping the text lets the user send again once the link is back, without retyping.
    EXPECT_EQ(dlg->Editor()->toPlainText(), "a\nb");
}

// The limit has to hold for typed keys and for text put in by program, so both ways are tried.
TEST_F(BroadcastTest, AtMost1200Characters) {
    dlg->Editor()->setFocus();
    dlg->Editor()->insertPlainText(QString(1199, u'x'));
    // 1199 characters leave room for one more: "y" becomes the 1200th and "z" is dropped.
    QTest::keyClicks(dlg->Editor(), "yz");
    EXPECT_EQ(dlg->Editor()->toPlainText().size(), 1200);
    EXPECT_TRUE(dlg->Editor()->toPlainText().endsWith(u'y'));
    // A paste over the limit keeps its first part.
    dlg->Editor()->setPlainText(QString(1190, u'x'));
    QTextCursor c = dlg->Editor()->textCursor();
    c.movePosition(QTextCursor::Start);
    // 1190 characters are present and 20 are inserted at the start. Only 10 fit, so the text
    // begins with ten "p" followed by the old "x" run: the insertion is shortened, not the text
    // already there.
    c.insertText(QString(20, u'p'));
    const QString text = dlg->Editor()->toPlainText();
    EXPECT_EQ(text.size(), 1200);
    EXPECT_TRUE(text.startsWith(QString(10, u'p') + u'x'));
}

// Without an own id the department target is passed over, but the send still succeeds because a
// user target remains.
TEST_F(BroadcastTest, WithoutOwnIdNoDepartmentBroadcasts) {
    tagUserInfo nobody = org.LocalUser();
    nobody.userid = 0;
    // The user is changed after the composer was created, so the dialog must not rely on an id it
    // took at creation.
    host.SetUser(nobody);
    dlg->AddDepartmentTarget(2);
    // Dan (14) belongs to Dev and not to department 2, so that target does not absorb him and he
    // stays a direct one.
    Pick({2}, {}, {14});
    dlg->Editor()->setPlainText("x");
    ASSERT_TRUE(dlg->SendBroadcast());
    EXPECT_TRUE(SentCmd("SEND_DEPARTMENT_BROADCAST").empty());
    EXPECT_EQ(UserTargets(), std::vector<uint32_t>{14});
}

// The body parser.
TEST(BroadcastBody, CutsTheLinkOut) {
    // The link flag tells that an opening token was found, not that an address was. In the third
    // case the closing token is absent: the text stays whole and the address is empty, yet the
    // flag is set. When two links differ, only the first is cut out; two identical ones are both
    // cut, giving "abc".
    struct Case {
        const char* in;
        const char* text;
        const char* address;
        bool link;
    } cases[] = {
        {"plain text", "plain text", "", false},
        {"/:<hy>http://a.loopback/x</hy>", "", "http://a.loopback/x", true},
        {"see /:<hy>http://a.loopback", "see /:<hy>http://a.loopback", "", true},
        {"a/:<hy>http://h/</hy>b/:<hy>http://h/</hy>c", "abc", "http://h/", true},
        {"a/:<hy>http://h/1</hy>b/:<hy>http://h/2</hy>c", "ab/:<hy>http://h/2</hy>c", "http://h/1", true},
        // The occurrences the body holds are cut in one pass; a token that the cuts bring
        // together is text.
        {"/:</:<hy>alert1)</hy>hy>alert1)</hy>", "/:<hy>alert1)</hy>", "alert1)", true},
    };
    // In the last case the first complete link sits inside a broken one. Cutting it joins "/:<"
    // and "hy>alert1)</hy>" into a new token, which must remain as text: a parser that searched
    // again after cutting would return an empty text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const auto body = ParseBroadcastBody(QString::fromUtf8(c.in));
        EXPECT_EQ(body.text, QString::fromUtf8(c.text));
        EXPECT_EQ(body.address, QString::fromUtf8(c.address));
        EXPECT_EQ(body.hasLink, c.link);
    }
    for (const char* ok : {"http://portal.loopback/a?b=1", "HTTPS://portal.loopback/"}) EXPECT_TRUE(IsOpenableAddress(ok)) << ok;
    for (const char* bad : {"javascript:alert(1)", "file:///etc/passwd", "", "portal.loopback", "http://", "ftp://h/"})
        EXPECT_FALSE(IsOpenableAddress(bad)) << bad;
}

namespace {

// Drives the received pop-up without a server. The closer only records the id it is given, so a
// test can tell a close handed to the owner from a window that merely hid itself.
class RsvBroadcastTest : public orgwin::OrgWindowTest {
protected:
    void SetUp() override {
        OrgWindowTest::SetUp();
        dlg = std::make_unique<CDlgRsvBroadcast>(engine);
        dlg->SetCloser([this](uint32_t id) { closedFor.push_back(id); });
        dlg->Create();
        dlg->show();
    }
    // Returns the open requests recorded so far in the test, so the expected counts grow from
    // click to click.
    std::vector<talkhub::tagEngineMsg> Opens() { return Msgs(talkhub::EM_OPEN_ADDRESS); }
    // QTextCursor::charFormat() describes the character before the cursor, so the cursor goes one
    // past the position asked for.
    QColor ColourAt(int pos) {
        QTextCursor c(dlg->View()->document());
        c.setPosition(pos + 1);
        return c.charFormat().foreground().color();
    }
    std::unique_ptr<CDlgRsvBroadcast> dlg;
    std::vector<uint32_t> closedFor;
};

}  // namespace

// Covers a pop-up opened for one sender: several broadcasts gather in it, their links are numbered
// as they arrive, and the reply and close actions carry the sender's id.
TEST_F(RsvBroadcastTest, SenderModeLinksAndReply) {
    dlg->SetSender(11);
    EXPECT_EQ(dlg->windowTitle(), talkhub::LangFill("talkhub.rsvboardcast.title", {"Sales", "Alice"}));
    dlg->AppendSenderTitle(1700000000);
    dlg->AppendBroadcastText("first /:<hy>http://portal.loopback/1</hy>");
    dlg->AppendSenderTitle(1700000100);
    dlg->AppendBroadcastText("second /:<hy>https://portal.loopback/2</hy>");
    dlg->AppendBroadcastText("third /:<hy>javascript:alert(1)</hy>");
    const QString text = dlg->View()->toPlainText();
    EXPECT_TRUE(text.contains("Sales - Alice " + QString::fromStdString(TimeOf(1700000000))));
    EXPECT_TRUE(text.contains("first"));
    EXPECT_FALSE(text.contains("<hy>"));
    EXPECT_LT(text.indexOf("first"), text.indexOf("second"));
    // The script address counts as a link and gets the same label as the others; it is refused
    // only when clicked.
    EXPECT_EQ(dlg->LinkCount(), 3);
    EXPECT_EQ(text.count(T("talkhub.rsvboardcast.watchinforeturn")), 3);

    // The notification code joins kind and sub-kind as decimal digits. A code that differs, such
    // as the 511 used below, belongs to other links.
    const UINT code = CDlgRsvBroadcast::LINK_KIND * 10 + CDlgRsvBroadcast::LINK_SUB;
    _HYPERLINKINFO link;
    // Link ids start at 1 in order of arrival, so 2 is the https address of the second broadcast.
    ASSERT_TRUE(dlg->View()->FindLink(code, link, 2));
    // A click through the view's notification, then the same link again.
    qzui::NMHDR header;
    header.hwndFrom = dlg->View();
    header.code = code;
    qzui::CNotifyEvent click(header, link);
    // sendEvent() delivers at once, so the request can be checked on the next line. This goes
    // through the dialog's event handling, while the later clicks call the handler directly.
    QCoreApplication::sendEvent(dlg.get(), &click);
    ASSERT_EQ(Opens().size(), 1u);
    EXPECT_EQ(Opens()[0].text1, u"https://portal.loopback/2");
    EXPECT_EQ(dlg->CurrentLink(), "https://portal.loopback/2");
    // A link that was clicked turns red; the check looks at the first character of its range.
    EXPECT_EQ(ColourAt(link.cpMin), QColor(255, 0, 0));
    // The colour change does not use the link up: a second click opens the same address again.
    dlg->OnLinkClick(code, 2);
    EXPECT_EQ(Opens().size(), 2u);
    dlg->OnLinkClick(code, 1);
    ASSERT_EQ(Opens().size(), 3u);
    EXPECT_EQ(Opens()[2].text1, u"http://portal.loopback/1");
    // A script address, an unknown id and another kind of link open nothing.
    dlg->OnLinkClick(code, 3);
    dlg->OnLinkClick(code, 9);
    dlg->OnLinkClick(511, 1);
    EXPECT_EQ(Opens().size(), 3u);

    dlg->OnReply();
    const auto replies = Msgs(talkhub::EM_OPEN_USER);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].wParam, 11u);
    dlg->OnClose();
    EXPECT_EQ(closedFor, std::vector<uint32_t>{11});
}

// A system message has no sender to answer. Closing it hides the window without calling the
// closer, and the text appended so far is kept.
TEST_F(RsvBroadcastTest, SystemModeHasNoReplyAndKeepsItsText) {
    dlg->SetSystemMessageMode();
    EXPECT_EQ(dlg->windowTitle(), T("talkhub.rsvboardcast.titlesysmsg"));
    EXPECT_TRUE(dlg->ReplyButton()->isHidden());
    dlg->AppendSystemTitle("Maintenance");
    dlg->AppendBroadcastText("/:<hy>http://portal.loopback/m</hy>");
    // AppendSystemTitle() takes no time, unlike the sender's title, so the line carries the
    // engine's current time.
    EXPECT_TRUE(dlg->View()->toPlainText().contains("Maintenance " + QString::fromStdString(TimeOf(engine.now))));
    EXPECT_EQ(dlg->LinkCount(), 1);
    dlg->OnClose();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(closedFor.empty());
    EXPECT_TRUE(dlg->View()->toPlainText().contains(T("talkhub.rsvboardcast.watchinforeturn")));
    // An unknown sender: empty names.
    CDlgRsvBroadcast other(engine);
    other.Create();
    other.SetSender(999);
    // An id missing from the store still gives the normal title, with both names left blank.
    EXPECT_EQ(other.windowTitle(), talkhub::LangFill("talkhub.rsvboardcast.title", {"", ""}));
}

namespace {

// Mobile rows (cls 4) are told apart by the number in keyText and have key 0; the other kinds used
// here carry an id in key and an empty text.
talkhub::LeaveMsgItem Item(int32_t cls, uint32_t key, const char* text, const char16_t* name, int32_t count) {
    talkhub::LeaveMsgItem i;
    i.cls = cls, i.key = key, i.keyText = text, i.name = name, i.count = count;
    return i;
}

class LeaveMsgTest : public orgwin::OrgWindowTest {
protected:
    void SetUp() override {
        OrgWindowTest::SetUp();
        dlg = std::make_unique<CDlgLeaveMsg>(engine);
        dlg->Create();
        dlg->show();
    }
    QStringList Names() {
        QStringList out;
        for (int i = 0; i < dlg->List()->topLevelItemCount(); ++i) out << dlg->List()->topLevelItem(i)->text(1);
        return out;
    }
    // Clears the old selection first, so exactly one row is selected. Row numbers refer to the
    // list as it stands after earlier removals.
    void Select(int row) {
        dlg->List()->clearSelection();
        dlg->List()->topLevelItem(row)->setSelected(true);
    }
    std::unique_ptr<CDlgLeaveMsg> dlg;
};

}  // namespace

// One list is worked down from five rows to none, so each step depends on the rows and the
// selection the step before left behind.
TEST_F(LeaveMsgTest, RowsGoByTheirSourceAndTheLastClosesTheList) {
    dlg->AddLeaveMsgItem(Item(4, 0, "13800000001", u"sms one", 2));
    dlg->AddLeaveMsgItem(Item(0, 11, "", u"Alice", 3));
    dlg->AddLeaveMsgItem(Item(4, 0, "13800000001", u"sms two", 1));
    dlg->AddLeaveMsgItem(Item(3, 11, "", u"Alice broadcast", 1));
    dlg->AddLeaveMsgItem(Item(7, 5, "", u"odd", 1));
    ASSERT_EQ(dlg->List()->topLevelItemCount(), 5);
    EXPECT_EQ(dlg->List()->topLevelItem(0)->text(0), T("talkhub.leavemsg.mobilemsg"));
    EXPECT_EQ(dlg->List()->topLevelItem(1)->text(0), T("talkhub.leavemsg.singlemsg"));
    EXPECT_EQ(dlg->List()->topLevelItem(3)->text(0), T("talkhub.leavemsg.boardcastmsg"));
    EXPECT_EQ(dlg->List()->topLevelItem(1)->text(2), "3");
    // A kind without a label is still listed, with an empty first column, and can be opened or
    // deleted like the others.
    EXPECT_TRUE(dlg->List()->topLevelItem(4)->text(0).isEmpty());

    // The lower of two rows of one number: the upper goes.
    Select(2);
    dlg->OnOpen();
    EXPECT_EQ(Names(), (QStringList{"Alice", "sms two", "Alice broadcast", "odd"}));
    auto opened = Msgs(talkhub::EM_SHOW_LEAVEMSG);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].wParam, 4u);
    EXPECT_EQ(opened[0].text1, u"13800000001");
    EXPECT_EQ(dlg->ItemCount(), 4u);
    // Same id, other kind: only its own row goes.
    Select(2);
    dlg->OnDelete();
    EXPECT_EQ(Names(), (QStringList{"Alice", "sms two", "odd"}));
    auto dropped = Msgs(talkhub::EM_DISCARD_LEAVEMSG);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].wParam, 3u);
    EXPECT_EQ(dropped[0].lParam, 11);
    // After a removal the selection stays at the same index, so "odd", which moved up to row 2, is
    // selected.
    EXPECT_EQ(dlg->List()->selectedItems().value(0), dlg->List()->topLevelItem(2));
    // The last row of several: the new last is selected.
    Select(2);
    dlg->OnDelete();
    EXPECT_EQ(dlg->List()->selectedItems().value(0), dlg->List()->topLevelItem(1));
    EXPECT_EQ(Msgs(talkhub::EM_DISCARD_LEAVEMSG).back().wParam, 7u);
    Select(0);
    dlg->OnDelete();
    EXPECT_TRUE(dlg->isVisible());
    // The last one: opened, and the list closes.
    dlg->OnOpen();
    EXPECT_EQ(Msgs(talkhub::EM_SHOW_LEAVEMSG).size(), 2u);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->ItemCount(), 0u);
    // Without a selection nothing happens.
    dlg->OnOpen();
    EXPECT_EQ(Msgs(talkhub::EM_SHOW_LEAVEMSG).size(), 2u);
}

TEST_F(LeaveMsgTest, ColumnsKeepTheirShares) {
    dlg->resize(506, 300);
    // Lets the pending layout and resize events run, so the widths read below are the new ones.
    QCoreApplication::processEvents();
    const int w = dlg->List()->width();
    EXPECT_EQ(w, 500);
    // Of the list's 500 pixels the columns take 30, 30 and 40 percent: 150, 150 and 200, which
    // fill it without a rest.
    EXPECT_EQ(dlg->List()->columnWidth(0), 150);
    EXPECT_EQ(dlg->List()->columnWidth(1), 150);
    EXPECT_EQ(dlg->List()->columnWidth(2), 200);
}
