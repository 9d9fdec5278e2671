// Three clients in one work group through the loopback messaging server, its session service
// and its chat relay: A (the creator) is this process with its real window, B (a manager)
// and C (a member) are qz_chatpeer processes with their own folders and stores; D belongs to
// the group through its department and stays signed out. Files and pictures go through the
// server's store, the loopback file server.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include "DlgGroupMsg.h"
#include "DlgMsgSupport.h"
#include "DlgMulStepStyMemList.h"
#include "PeerProcess.h"
#include "fileserver/FileServer.h"
#include "msgserver/ChatRelay.h"
#include "msgserver/FileOffers.h"
#include "msgserver/ImService.h"
#include "msgserver/MsgServer.h"
#include "testfiles/TestFiles.h"

using namespace chattest;

namespace {

constexpr uint32_t kGroup = 4100, kA = 100, kB = 200, kC = 300, kD = 400, kDepart = 77;

class ManualClock : public srvlink::ILinkClock {
public:
    uint32_t Now() override { return m_now.load(); }

private:
    std::atomic<uint32_t> m_now{0};
};

// A qz_chatpeer in group mode and what it reported.
class GroupPeer : public PeerProcess {
public:
    struct Line {
        QString text, font;
        int rows = 0;
    };
    bool Start(uint16_t port, uint32_t self, const QString& name, const QString& folder) {
        const QString account = name.toLower();
        return Launch({"--port", QString::number(port), "--self", QString::number(self), "--name", name, "--depart",
                       "QA", "--folder", folder, "--group", QString::number(kGroup), "--group-name", "Team",
                       "--member", "100:Me:Dev", "--member", "200:Bob:QA", "--member", "300:Carol:QA", "--account",
                       account, "--password", "pw-" + account},
                      QStringLiteral("ready"), 20000);
    }
    void Send(const QString& text) { Say(QStringLiteral("send ") + QString::fromLatin1(text.toUtf8().toHex())); }
    bool HasPrefix(const QString& s) const {
        return std::any_of(Out().begin(), Out().end(), [&](const QString& l) { return l.startsWith(s); });
    }
    std::vector<Line> Lines() const {
        std::vector<Line> out;
        for (const QString& l : Out()) {
            const QStringList f = l.split(u' ');
            if (f.size() != 4 || f[0] != u"line") continue;
            out.push_back({QString::fromUtf8(QByteArray::fromHex(f[1].toLatin1())),
                           QString::fromUtf8(QByteArray::fromHex(f[2].toLatin1())), f[3].toInt()});
        }
        return out;
    }
    // The last member report.
    QString Members() const {
        for (auto it = Out().rbegin(); it != Out().rend(); ++it)
            if (it->startsWith(u"members ")) return it->mid(8);
        return {};
    }
};

class GroupEndToEnd : public DlgMsgFixture {
protected:
    void SetUp() override {
        DlgMsgFixture::SetUp();
        chatmsg::SetChatDlgFactory(chatmsg::OneToOneDlgFactory());
        srvlink::SetLinkClock(&clock);
        c2n.SetAnswer("127.0.0.1", im.Port(), 1700000000);
        CDBManager::GetInstance()->SetClock([this] { return now; });
        for (auto [id, name] : {std::pair{kA, "me"}, {kB, "bob"}, {kC, "carol"}, {kD, "dave"}}) {
            msgserver::ImService::Account a;
            a.userid = id;
            a.account = name;
            a.realname = name;
            a.password = std::string("pw-") + name;
            a.departid = id == kD ? kDepart : 0;
            service.AddAccount(a);
        }
        msgserver::ImService::GroupSpec g;
        g.id = kGroup;
        g.name = "Team";
        g.creator = kA;
        g.members = {{kB, "manager"}, {kC, ""}};
        g.departs = {kDepart};
        service.AddGroup(g);
        AddUser(kA, "Me", "Dev");
        AddUser(kB, "Bob", "QA");
        AddUser(kC, "Carol", "QA");
        SetStatus(kB, 0);
        SetStatus(kC, 0);
        CCmdPacket item("XNS_GROUP", "GROUP_ITEM", 0, 0);
        item.PutAttribUL("groupid", kGroup);
        item.PutAttrib("groupname", "Team");
        item.PutAttribUL("groupcreator", kA);
        CDBManager::GetInstance()->UpdateGroupItem(item);
        core->SetSignIn("me", "pw-me");
    }
    void TearDown() override {
        b.Stop();
        c.Stop();
        if (Manager().FindGroupMsgDlg(kGroup)) Manager().CloseGroupMsgDlg(kGroup);
        core.reset();
        Drain();
        srvlink::SetLinkClock(nullptr);
        DlgMsgFixture::TearDown();
    }
    size_t Count(const char* cmd) {
        size_t n = 0;
        for (auto& p : core->Received()) n += p.GetCmd() == cmd;
        return n;
    }
    bool Link() {
        const size_t ends = Count("USER_LEAVE_MSG_END");
        return core->Connect(c2n.Port()) && PumpUntil([&] { return core->IsLinked() && Count("USER_LEAVE_MSG_END") > ends; });
    }
    // A's window with the member list from the server.
    CDlgGroupMsg* Window() {
        if (!core->OpenGroupMsgDlg(kGroup)) return nullptr;
        const size_t finishes = Count("GET_GROUP_MEMBER_FINISH");
        core->AskGroupMembers(kGroup);
        if (!PumpUntil([&] { return Count("GET_GROUP_MEMBER_FINISH") > finishes; })) return nullptr;
        return dynamic_cast<CDlgGroupMsg*>(Manager().FindGroupMsgDlg(kGroup));
    }
    bool Start() {
        return b.Start(c2n.Port(), kB, QStringLiteral("Bob"), QString::fromStdString(folder.Path()) + "/bob") &&
               c.Start(c2n.Port(), kC, QStringLiteral("Carol"), QString::fromStdString(folder.Path()) + "/carol");
    }
    int Say(CDlgGroupMsg* dlg, const QString& text) {
        dlg->Left().Input().RichEdit().setPlainText(text);
        return dlg->OnSendMessage(&dlg->Left().Input().RichEdit());
    }
    std::vector<tagMSG_DBITEM> Stored() {
        std::list<tagMSG_DBITEM> rows;
        CDBManager::GetInstance()->SelectMsgItemGroup(kGroup, 0, 1000, rows);
        std::vector<tagMSG_DBITEM> out(rows.begin(), rows.end());
        std::sort(out.begin(), out.end(), [](auto& x, auto& y) { return x.uid < y.uid; });
        return out;
    }
    size_t StoredCount(const QString& text) {
        size_t n = 0;
        for (auto& r : Stored()) n += QString::fromStdString(r.message) == text;
        return n;
    }
    std::vector<CCmdPacket> Sent() {
        std::vector<CCmdPacket> out;
        for (auto& r : core->RequestsOf(CHATMSG_REQ_SENDPACKET))
            if (r.packet.GetCmd() == "GROUP_MSG") out.push_back(r.packet);
        return out;
    }
    static std::map<uint32_t, int> Roles(CDlgGroupMsg* dlg) {
        std::map<uint32_t, int> out;
        auto* pane = dynamic_cast<CDlgMulStepStyMemList*>(dlg->Members());
        if (!pane) return out;
        for (const tagGROUP_MEMBER_ITEM& r : pane->MemberList().Records())
            if (r.type == 0) out[r.userid] = int(r.userrole);
        return out;
    }
    std::list<tagSendCmdPacket> Overdue() {
        std::list<tagSendCmdPacket> lost;
        CDBManager::GetInstance()->GetLostCmdPacket(lost);
        return lost;
    }

    ManualClock clock;
    msgserver::Server im;
    msgserver::ConnectionServer c2n;
    msgserver::ChatRelay relay{im};
    msgserver::ImService service{im, relay};
    int64_t now = 1700000000;
    GroupPeer b, c;
};

}  // namespace

TEST_F(GroupEndToEnd, LinesReachEveryMemberOnceInOrderThroughCutLinksRolesAndALeaver) {
    ASSERT_TRUE(Link());
    ASSERT_TRUE(Start());
    CDlgGroupMsg* dlg = Window();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(Roles(dlg), (std::map<uint32_t, int>{{kA, 0}, {kB, 1}, {kC, 2}}));
    EXPECT_EQ(b.Members(), QStringLiteral("100:0,200:1,300:2"));

    // A's line with two faces and CJK reaches B and C with the same text and font, once in
    // each store; the department's member has it held; A's sent map empties.
    dlg->Left().Input().OnFaceChosen(0);
    dlg->Left().Input().OnFaceChosen(5);
    dlg->Left().Input().RichEdit().insertPlainText(QStringLiteral(" 你好，世界"));
    ASSERT_EQ(dlg->OnSendMessage(&dlg->Left().Input().RichEdit()), 1);
    ASSERT_EQ(Sent().size(), 1u);
    const CCmdPacket sent = Sent()[0];
    const QString msg = QString::fromStdString(sent.GetAttrib("msg"));
    ASSERT_TRUE(msg.contains(QStringLiteral("你好，世界")));
    ASSERT_NE(msg.trimmed(), QStringLiteral("你好，世界")) << "the faces are in the line";
    for (GroupPeer* p : {&b, &c}) {
        ASSERT_TRUE(PumpUntil([&] { return p->Shown(msg); }, 15000));
        const GroupPeer::Line line = p->Lines().front();
        EXPECT_EQ(line.text, msg);
        EXPECT_EQ(line.font, QString::fromStdString(sent.GetAttrib("fontface")));
        EXPECT_EQ(line.rows, 1);
    }
    ASSERT_TRUE(relay.WaitHeldCount(kD, 1));
    EXPECT_EQ(relay.Held(kD).front().GetAttrib("msg"), msg.toStdString());
    ASSERT_TRUE(PumpUntil([&] { return Count("SEND_OK") >= 1; }));
    now += 60;
    EXPECT_TRUE(Overdue().empty());
    EXPECT_EQ(StoredCount(msg), 1u);

    // Lines both ways, in order, everywhere.
    b.Send(QStringLiteral("from Bob 一"));
    ASSERT_TRUE(PumpUntil([&] { return c.Shown(QStringLiteral("from Bob 一")); }, 15000));
    ASSERT_TRUE(PumpUntil([&] { return StoredCount(QStringLiteral("from Bob 一")) == 1; }, 15000));
    ASSERT_EQ(Say(dlg, QStringLiteral("from Me 二")), 1);
    ASSERT_TRUE(PumpUntil([&] { return c.Shown(QStringLiteral("from Me 二")); }, 15000));
    c.Send(QStringLiteral("from Carol 三"));
    ASSERT_TRUE(PumpUntil([&] { return b.Shown(QStringLiteral("from Carol 三")); }, 15000));
    ASSERT_TRUE(PumpUntil([&] { return StoredCount(QStringLiteral("from Carol 三")) == 1; }, 15000));
    std::vector<QString> atA;
    for (auto& r : Stored()) atA.push_back(QString::fromStdString(r.message));
    EXPECT_EQ(atA, (std::vector<QString>{msg, "from Bob 一", "from Me 二", "from Carol 三"}));
    ASSERT_TRUE(PumpUntil([&] { return b.Shown(QStringLiteral("from Me 二")); }, 15000));
    EXPECT_EQ(b.Texts(), (std::vector<QString>{msg, "from Me 二", "from Carol 三"}));
    EXPECT_EQ(c.Texts(), (std::vector<QString>{msg, "from Bob 一", "from Me 二"}));

    // B's link is cut during two lines: each is shown and stored once after reconnection.
    b.Say(QStringLiteral("drop-link"));
    ASSERT_TRUE(PumpUntil([&] { return b.Has(QStringLiteral("dropped")); }, 15000));
    ASSERT_EQ(Say(dlg, QStringLiteral("while Bob was cut 1")), 1);
    ASSERT_EQ(Say(dlg, QStringLiteral("while Bob was cut 2")), 1);
    ASSERT_TRUE(PumpUntil([&] { return c.Shown(QStringLiteral("while Bob was cut 2")); }, 15000));
    b.Say(QStringLiteral("relink"));
    ASSERT_TRUE(PumpUntil([&] { return b.Shown(QStringLiteral("while Bob was cut 2")); }, 15000));
    ASSERT_TRUE(PumpUntil([&] { return relay.Held(kB).empty(); }, 15000));
    {
        const auto lines = b.Lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2].text, QStringLiteral("while Bob was cut 1"));
        EXPECT_EQ(lines[lines.size() - 2].rows, 1);
        EXPECT_EQ(lines.back().rows, 1);
    }

    // A's link is cut while sending: the line is reported lost; its resend reaches B and C once.
    size_t first = 0, conn = 0;
    ASSERT_TRUE(service.ConnOf(kA, first));
    relay.CloseOnNext("GROUP_MSG");
    ASSERT_EQ(Say(dlg, QStringLiteral("lost and resent")), 1);
    ASSERT_TRUE(PumpUntil([&] { return relay.Dropped().size() == 1; }, 15000));
    EXPECT_EQ(relay.Dropped()[0].GetAttrib("msg"), "lost and resent");
    ASSERT_TRUE(im.WaitClosed(first));
    // A's core notices the loss (its keep-alive check is off in the tests) and links again.
    core->ReleaseLink();
    core->Notify(CHATMSG_DISCONNECT);
    ASSERT_TRUE(Link());
    ASSERT_TRUE(PumpUntil([&] { return core->IsLinked() && service.ConnOf(kA, conn) && conn != first; }, 15000));
    EXPECT_EQ(StoredCount(QStringLiteral("lost and resent")), 1u);
    now += 30;
    EXPECT_EQ(core->CheckLost(), 1);
    ASSERT_EQ(dlg->View().LostCount(), 1u);
    dlg->View().OnLinkClicked(CDlgGroupViewBase::kQuestion * 10 + CDlgGroupViewBase::kResend, CDlgGroupMsgView::LastKey());
    for (GroupPeer* p : {&b, &c}) {
        ASSERT_TRUE(PumpUntil([&] { return p->Shown(QStringLiteral("lost and resent")); }, 15000));
        const auto t = p->Texts();
        EXPECT_EQ(std::count(t.begin(), t.end(), QStringLiteral("lost and resent")), 1);
    }
    EXPECT_EQ(StoredCount(QStringLiteral("lost and resent")), 1u);

    // B makes C a manager: the badge shows in every pane.
    b.Say(QStringLiteral("manager 300"));
    ASSERT_TRUE(PumpUntil([&] { return Roles(dlg)[kC] == 1; }, 15000));
    ASSERT_TRUE(PumpUntil([&] { return b.Members() == QStringLiteral("100:0,200:1,300:1"); }, 15000));
    ASSERT_TRUE(PumpUntil([&] { return c.Members() == QStringLiteral("100:0,200:1,300:1"); }, 15000));

    // C leaves: every pane drops C, the next line reaches A and B only, and C's next member
    // list marks it gone.
    c.Say(QStringLiteral("leave"));
    ASSERT_TRUE(PumpUntil([&] { return Roles(dlg).count(kC) == 0; }, 15000));
    ASSERT_TRUE(PumpUntil([&] { return b.Members() == QStringLiteral("100:0,200:1"); }, 15000));
    ASSERT_TRUE(PumpUntil([&] { return c.HasPrefix(QStringLiteral("box ")); }, 15000));
    EXPECT_EQ(service.GroupMembersOf(kGroup).count(kC), 0u);
    const size_t cLines = c.Lines().size();
    b.Send(QStringLiteral("after Carol left"));
    ASSERT_TRUE(PumpUntil([&] { return StoredCount(QStringLiteral("after Carol left")) == 1; }, 15000));
    c.Say(QStringLiteral("quit"));
    ASSERT_TRUE(c.WaitEnd());
    EXPECT_EQ(c.Lines().size(), cLines);
    EXPECT_TRUE(relay.Held(kC).empty());

    const size_t finishes = Count("GET_GROUP_MEMBER_FINISH");
    core->AskGroupMembers(kGroup);
    ASSERT_TRUE(PumpUntil([&] { return Count("GET_GROUP_MEMBER_FINISH") > finishes; }));
    bool goneMarked = false;
    for (const CCmdPacket& p : core->Received())
        goneMarked |= p.GetCmd() == "GROUP_MEMBER_ITEM" && p.GetAttribUL("userid") == kC && p.GetAttribUC("valid") == 0;
    EXPECT_TRUE(goneMarked);
    EXPECT_EQ(Roles(dlg).count(kC), 0u);
}

TEST_F(GroupEndToEnd, OnlyMembersSpeakOnlyManagersChangeRolesAndDepartmentsAreExpanded) {
    ASSERT_TRUE(Link());
    CDlgGroupMsg* dlg = Window();
    ASSERT_NE(dlg, nullptr);
    msgserver::ImService::Account e;
    e.userid = 500;
    e.account = "erin";
    e.password = "pw-erin";
    service.AddAccount(e);
    // In-process cores for C (an ordinary member), D (through its department) and E (no member).
    auto client = [&](uint32_t id, const char* account) {
        tagUserInfo u;
        u.userid = id;
        u.realname = account;
        auto core = std::make_unique<fakeimcore::FakeIMCore>(u, folder.Path() + "/" + account);
        core->SetSignIn(account, std::string("pw-") + account);
        const bool linked = core->Connect(c2n.Port()) && PumpUntil([&] {
            for (auto& p : core->Received())
                if (p.GetCmd() == "USER_LEAVE_MSG_END") return true;
            return false;
        });
        return linked ? std::move(core) : nullptr;
    };
    // A line while D is signed out waits for it and comes at its sign-in, kept by its core
    // until the group's window opens (event 12).
    ASSERT_EQ(Say(dlg, QStringLiteral("before the department signed in")), 1);
    ASSERT_TRUE(relay.WaitHeldCount(kD, 1));
    auto carol = client(kC, "carol"), dave = client(kD, "dave"), erin = client(500, "erin");
    ASSERT_TRUE(carol && dave && erin);
    ASSERT_TRUE(PumpUntil([&] { return dave->KeptGroup(kGroup) == 1; }));
    EXPECT_EQ(dave->Received().size() > 0 && std::any_of(dave->Received().begin(), dave->Received().end(), [](auto& p) {
                  return p.GetXns() == "XNS_GROUP" && p.GetCmd() == "FETCH_LEAVEWORD" &&
                         p.GetAttrib("msg") == "before the department signed in";
              }), true);
    ASSERT_TRUE(relay.WaitHeldCount(kD, 0));  // acknowledged on arrival
    ASSERT_EQ(dave->OpenGroupMsgDlg(kGroup), 1);
    EXPECT_EQ(dave->KeptGroup(kGroup), 0u);
    auto* daves = dynamic_cast<CDlgGroupMsg*>(static_cast<CImDlgManager*>(dave->Manager())->FindGroupMsgDlg(kGroup));
    ASSERT_NE(daves, nullptr);
    EXPECT_EQ(daves->LineCount(), 1u);
    auto line = [](uint32_t from, const std::string& msg) {
        CCmdPacket p("XNS_GROUP", "GROUP_MSG", from, 0);
        p.PutAttribUL("groupid", kGroup);
        p.PutAttrib("msg", msg);
        p.PutAttrib("username", "x");
        p.PutAttribUL("msgid", 9);
        return p;
    };
    CCmdPacket req;
    req.PutAttribUL(kChatmsgRequestId, CHATMSG_REQ_SENDPACKET);
    auto send = [&](fakeimcore::FakeIMCore& from, CCmdPacket p) { from.OnChatMsgRequest(req, 0, reinterpret_cast<uintptr_t>(&p)); };

    // E is no member: its line is dropped and unanswered.
    send(*erin, line(500, "intruder"));
    ASSERT_TRUE(PumpUntil([&] { return relay.Dropped().size() == 1; }));
    EXPECT_EQ(relay.Dropped()[0].GetAttrib("msg"), "intruder");
    // D speaks through its department; the line reaches A, and A's reaches D.
    send(*dave, line(kD, "from the department"));
    ASSERT_TRUE(PumpUntil([&] { return StoredCount(QStringLiteral("from the department")) == 1; }, 15000));
    ASSERT_EQ(Say(dlg, QStringLiteral("to the department")), 1);
    ASSERT_TRUE(PumpUntil([&] {
        for (auto& p : dave->Received())
            if (p.GetCmd() == "GROUP_MSG" && p.GetAttrib("msg") == "to the department") return true;
        return false;
    }));
    EXPECT_EQ(StoredCount(QStringLiteral("intruder")), 0u);

    // C is an ordinary member: its role change and member removal are refused.
    CCmdPacket demote("XNS_GROUP", "SET_MEMBER_TYPE", kC, 0);
    demote.PutAttribUL("groupid", kGroup);
    demote.PutAttribUL("memberid", kB);
    demote.PutAttrib("membertype", "normal");
    send(*carol, demote);
    CCmdPacket remove("XNS_GROUP", "DELETE_GROUP_MEMBER", kC, 0);
    remove.PutAttribUL("groupid", kGroup);
    remove.PutAttribUL("membercount", 1);
    remove.PutAttribUL("memberid0", kB);
    send(*carol, remove);
    ASSERT_TRUE(service.WaitCount("DELETE_GROUP_MEMBER", 1));
    EXPECT_EQ(service.GroupMembersOf(kGroup), (std::map<uint32_t, std::string>{{kA, "creator"}, {kB, "manager"}, {kC, ""}}));
    // A's own change as creator goes through to every member.
    send(*core, demote);
    ASSERT_TRUE(PumpUntil([&] { return Roles(dlg)[kB] == 2; }));
    EXPECT_EQ(service.GroupMembersOf(kGroup).at(kB), "");

    // A adds E: every member's window gets the person, E itself is told, and E may speak.
    CCmdPacket add("XNS_GROUP", "ADD_GROUP_MEMBER", kA, 0);
    add.PutAttribUL("groupid", kGroup);
    add.PutAttribUL("membercount", 1);
    add.PutAttribUL("memberid0", 500);
    add.PutAttribUL("departcount", 0);
    send(*core, add);
    ASSERT_TRUE(PumpUntil([&] { return Roles(dlg).count(500) == 1; }));
    ASSERT_TRUE(PumpUntil([&] {
        for (auto& p : erin->Received())
            if (p.GetCmd() == "ADD_GROUP_MEMBER" && p.GetAttribUL("userid") == 500 && p.GetAttribUC("type") == 0) return true;
        return false;
    }));
    // (D's window shares this process's store: A's window is counted by its lines.)
    const uint32_t shown = dlg->LineCount();
    send(*erin, line(500, "now a member"));
    ASSERT_TRUE(PumpUntil([&] { return dlg->LineCount() == shown + 1; }, 15000));
    EXPECT_GE(StoredCount(QStringLiteral("now a member")), 1u);
    carol.reset();
    dave.reset();
    erin.reset();
}

// A's line with a face and a pasted picture, then files both ways: every other member gets
// the line, its picture and the file byte for byte; a refusal reaches the server; B, cut off
// while a picture line goes out, gets line and picture once after reconnection.
TEST_F(GroupEndToEnd, FilesAndPicturesReachEveryMemberThroughTheServerStore) {
    testfiles::TempDir store("groupe2estore");
    fileserver::FileServer fileServer(store.Path());
    msgserver::FileOffers offers(im, relay, "127.0.0.1", fileServer.Port());
    fileServer.OnUploadDone([&](uint32_t id, const std::string&) { offers.UploadFinished(id); });
    core->SetPermission(1078, 1);
    ASSERT_TRUE(Link());
    ASSERT_TRUE(Start());
    CDlgGroupMsg* dlg = Window();
    ASSERT_NE(dlg, nullptr);
    std::u16string cache;
    core->GetImageCacheDir(cache);
    const auto pictureOf = [&](const QString& msg) {
        return QRegularExpression(QStringLiteral("/:<bo>(.*?)</bo>")).match(msg).captured(1);
    };
    // A picture line from A: the same text and font at B and C, once in each store, and the
    // placeholder replaced by a picture with A's bytes.
    const auto sendPicture = [&](Qt::GlobalColor colour, const QString& text) {
        QImage pasted(30, 20, QImage::Format_RGB32);
        pasted.fill(colour);
        QApplication::clipboard()->setImage(pasted);
        dlg->Left().Input().OnFaceChosen(0);
        dlg->Left().Input().Paste();
        dlg->Left().Input().RichEdit().insertPlainText(text);
        const size_t sent = Sent().size();
        EXPECT_EQ(dlg->OnSendMessage(&dlg->Left().Input().RichEdit()), 1);
        return Sent().size() == sent + 1 ? Sent().back() : CCmdPacket();
    };
    const auto reached = [&](GroupPeer& p, const CCmdPacket& sent) {
        const QString msg = QString::fromStdString(sent.GetAttrib("msg")), name = pictureOf(msg);
        if (!PumpUntil([&] { return p.Shown(msg) && !p.Pictures(name).empty(); }, 15000)) return false;
        for (const GroupPeer::Line& l : p.Lines())
            if (l.text == msg) {
                EXPECT_EQ(l.font, QString::fromStdString(sent.GetAttrib("fontface")));
                EXPECT_EQ(l.rows, 1);
            }
        const auto pictures = p.Pictures(name);
        EXPECT_EQ(pictures.size(), 1u);
        const std::string mine = testfiles::ReadFile(QString::fromStdU16String(cache).toStdString() + name.toStdString());
        EXPECT_FALSE(mine.empty());
        EXPECT_EQ(testfiles::ReadFile(pictures.front().toStdString()), mine);
        return true;
    };
    const CCmdPacket first = sendPicture(Qt::magenta, QStringLiteral(" 看这张"));
    const QString firstMsg = QString::fromStdString(first.GetAttrib("msg"));
    ASSERT_FALSE(pictureOf(firstMsg).isEmpty()) << firstMsg.toStdString();
    ASSERT_NE(firstMsg.trimmed(), QStringLiteral("看这张")) << "the face is in the line";
    for (GroupPeer* p : {&b, &c}) ASSERT_TRUE(reached(*p, first));
    EXPECT_EQ(StoredCount(firstMsg), 1u);

    // A's file: B saves it whole, C refuses and the server hears it.
    const std::string bytes = testfiles::Pattern(300000, 11);
    testfiles::WriteFile(folder.File("plan.bin"), bytes);
    const auto keys = dlg->FileList().Keys();
    ASSERT_TRUE(dlg->SendGroupFile(QString::fromStdString(folder.File("plan.bin"))));
    for (uint32_t key : dlg->FileList().Keys())
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            qzui::SendMessageTo(dlg, chatmsg::kMsgFileSendUpload, key, 0);
    for (GroupPeer* p : {&b, &c})
        ASSERT_TRUE(PumpUntil([&] { return p->FindOffer(QStringLiteral("plan.bin")).has_value(); }, 15000));
    EXPECT_EQ(b.FindOffer(QStringLiteral("plan.bin"))->size, bytes.size());
    b.Say(QStringLiteral("receive ") + QString::number(b.FindOffer(QStringLiteral("plan.bin"))->id));
    c.Say(QStringLiteral("refuse ") + QString::number(c.FindOffer(QStringLiteral("plan.bin"))->id));
    ASSERT_TRUE(PumpUntil([&] { return !b.ReceivedFiles().empty(); }, 15000));
    EXPECT_EQ(testfiles::ReadFile(b.ReceivedFiles().front().toStdString()), bytes);
    ASSERT_TRUE(PumpUntil([&] { return offers.DownloadsOver().size() == 1; }, 15000));
    ASSERT_EQ(offers.Requests().size(), 2u);  // the picture and the file
    EXPECT_TRUE(c.ReceivedFiles().empty());

    // B's file: A and C save it whole.
    const std::string theirs = testfiles::Pattern(70000, 5);
    testfiles::WriteFile(folder.File("notes.txt"), theirs);
    b.Say(QStringLiteral("sendfile ") + GroupPeer::Hex(QString::fromStdString(folder.File("notes.txt"))));
    ASSERT_TRUE(PumpUntil([&] { return b.Has(QStringLiteral("upload 1")); }, 15000)) << b.Last(QStringLiteral("upload")).toStdString();
    ASSERT_TRUE(PumpUntil([&] { return c.FindOffer(QStringLiteral("notes.txt")).has_value(); }, 15000));
    c.Say(QStringLiteral("receive ") + QString::number(c.FindOffer(QStringLiteral("notes.txt"))->id));
    uint32_t atA = 0;
    ASSERT_TRUE(PumpUntil([&] {
        for (uint32_t key : dlg->FileList().Keys())
            if (auto* d = dlg->Files().Trans().FindDownloadFile(key); d && d->fileName == "notes.txt") atA = key;
        return atA != 0;
    }, 15000));
    ASSERT_TRUE(dlg->ReceiveGroupFile(atA, true));
    ASSERT_TRUE(PumpUntil([&] { return !c.ReceivedFiles().empty(); }, 15000));
    EXPECT_EQ(testfiles::ReadFile(c.ReceivedFiles().front().toStdString()), theirs);
    ASSERT_TRUE(PumpUntil([&] { return dlg->View().FileLinkPath(CDlgGroupMsgView::LastKey()).endsWith("notes.txt"); }, 15000));
    EXPECT_EQ(testfiles::ReadFile(dlg->View().FileLinkPath(CDlgGroupMsgView::LastKey()).toStdString()), theirs);

    // B is cut off while A's next picture line goes out: it gets line and picture once after
    // reconnection; C gets them at once.
    size_t bConn = 0;
    ASSERT_TRUE(relay.ConnOf(kB, bConn));
    b.Say(QStringLiteral("drop-link"));
    ASSERT_TRUE(PumpUntil([&] { return b.Has(QStringLiteral("dropped")); }, 15000));
    ASSERT_TRUE(im.WaitClosed(bConn));
    const CCmdPacket second = sendPicture(Qt::darkGreen, QStringLiteral(" 第二张"));
    ASSERT_TRUE(reached(c, second));
    b.Say(QStringLiteral("relink"));
    ASSERT_TRUE(reached(b, second));
    const QString secondMsg = QString::fromStdString(second.GetAttrib("msg"));
    const auto shown = b.Texts();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), secondMsg), 1);
}
