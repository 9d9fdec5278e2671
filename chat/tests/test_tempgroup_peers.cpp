// A temporary group of three clients through the loopback messaging server's chat relay: A
// (the creator) is this process with its real window, B and C are qz_chatpeer processes with
// their own folders and stores that join at the first line. Creation with invitations, lines
// both ways in order, a rename from a member, a member who leaves; files and pictures through
// the server's store, the loopback file server.
#include <QApplication>
#include <QClipboard>
#include <QRegularExpression>

#include "ChatTestSupport.h"
#include "DlgTempGroupMsg.h"
#include "FakeIMCore.h"
#include "PeerProcess.h"
#include "fileserver/FileServer.h"
#include "msgserver/ChatRelay.h"
#include "msgserver/FileOffers.h"
#include "msgserver/MsgServer.h"
#include "srvlink/DBManager.h"
#include "testfiles/TestFiles.h"

using namespace chattest;
using fakeimcore::FakeIMCore;

namespace {

constexpr uint32_t kA = 100, kB = 200, kC = 300, kGroup = 5001;

// A qz_chatpeer in temporary-group mode and what it reported.
class TempPeer : public PeerProcess {
public:
    struct Line {
        QString text;
        int rows = 0, shown = 0;
    };
    bool Start(uint16_t port, uint32_t self, const QString& name, const QString& folder) {
        return Launch({"--port", QString::number(port), "--self", QString::number(self), "--name", name, "--depart",
                       "Sales", "--folder", folder, "--temp", "--member", "100:Ann:Sales", "--member",
                       "200:Bob:Sales", "--member", "300:Cat:Sales"},
                      QStringLiteral("ready"), 20000);
    }
    void Send(const QString& text) { Say(QStringLiteral("send ") + Hex(text)); }
    std::vector<Line> Lines() const {
        std::vector<Line> out;
        for (const QString& l : Out()) {
            const QStringList f = l.split(u' ');
            if (f.size() == 4 && f[0] == u"line") out.push_back({Unhex(f[1]), f[2].toInt(), f[3].toInt()});
        }
        return out;
    }
};

class TempGroupPeers : public ChatFixture {
protected:
    void SetUp() override {
        ChatFixture::SetUp();
        chatmsg::SetChatDlgFactory(chatmsg::OneToOneDlgFactory());
        c2n.SetAnswer("127.0.0.1", im.Port(), 1700000000);
        AddUser(kA, "Ann", "Sales");
        AddUser(kB, "Bob", "Sales");
        AddUser(kC, "Cat", "Sales");
        tagUserInfo me;
        me.userid = kA;
        me.realname = "Ann";
        me.depart = "Sales";
        CDBManager::GetInstance()->SetLocalUserInfo(me);
        a = std::make_unique<FakeIMCore>(me, folder.Path() + "/a");
        a->SetPermission(1063, 1);
        chatmsg::SetMessageBoxHandler([](QWidget*, const QString&, const QString&, unsigned) { return chatmsg::IDYES; });
    }
    void TearDown() override {
        b.Stop();
        c.Stop();
        a.reset();
        Drain();
        ChatFixture::TearDown();
    }
    bool Start() {
        const QString root = QString::fromStdString(folder.Path());
        return b.Start(c2n.Port(), kB, QStringLiteral("Bob"), root + "/bob") &&
               c.Start(c2n.Port(), kC, QStringLiteral("Cat"), root + "/cat");
    }
    // A invites B and C; the server numbers the group and every member joins it. A's window
    // with its members stored.
    CDlgTempGroupMsg* Create() {
        std::list<tagInviteItem> items;
        for (auto [id, name] : {std::pair{kB, "Bob"}, {kC, "Cat"}}) {
            tagInviteItem i;
            i.type = kInviteUser;
            i.id = id;
            i.userinfo.userid = id;
            i.userinfo.realname = name;
            i.userinfo.depart = "Sales";
            items.push_back(i);
        }
        a->Notify(CHATMSG_CREATE_TEMPGROUP, &items);
        if (!PumpUntil([&] { return Window() != nullptr; }, 15000)) return nullptr;
        CDlgTempGroupMsg* w = Window();
        if (!PumpUntil([&] { return relay.TempMembers(kGroup).size() == 3; }, 15000)) return nullptr;
        w->FireMembersTimer();
        return PumpUntil([&] { return w->MembersStored(); }) ? w : nullptr;
    }
    CDlgTempGroupMsg* Window() {
        return dynamic_cast<CDlgTempGroupMsg*>(static_cast<CImDlgManager*>(a->Manager())->FindTempGroupMsgDlg(kGroup));
    }
    static void Say(CDlgTempGroupMsg* w, const QString& text) {
        w->Left().Input().RichEdit().setPlainText(text);
        ASSERT_EQ(w->OnSendMessage(&w->Left().Input().RichEdit()), 1);
    }
    // A's window shows its queued lines at once; the times the view shows the text.
    int ShownInA(CDlgTempGroupMsg* w, const QString& text) {
        w->FireQueueTimer();
        while (w->FirePopTimer()) {
        }
        return int(w->View().Viewer().toPlainText().count(text));
    }
    std::vector<QString> StoredInA() {
        std::list<tagMSG_DBITEM> rows;
        CDBManager::GetInstance()->SelectMsgItem(tagCmdPacketKey(kGroup), RES_MSG_TEMPGROUP, "0", "9", 1, 100, rows);
        std::vector<tagMSG_DBITEM> sorted(rows.begin(), rows.end());
        std::sort(sorted.begin(), sorted.end(), [](auto& x, auto& y) { return x.uid < y.uid; });
        std::vector<QString> out;
        for (auto& r : sorted) out.push_back(QString::fromStdString(r.message));
        return out;
    }

    msgserver::Server im;
    msgserver::ConnectionServer c2n;
    msgserver::ChatRelay relay{im};
    std::unique_ptr<FakeIMCore> a;
    TempPeer b, c;
};

}  // namespace

TEST_F(TempGroupPeers, CreatedWithInvitationsTalkedRenamedAndLeftAcrossProcesses) {
    ASSERT_TRUE(a->Connect(c2n.Port()) && PumpUntil([&] { return a->IsLinked(); }));
    ASSERT_TRUE(Start());

    CDlgTempGroupMsg* wa = Create();
    ASSERT_NE(wa, nullptr);
    const QString caption = wa->GroupName();
    ASSERT_FALSE(caption.isEmpty());

    // B and C open the group at its first line, with every member and A's caption.
    const QString first = QStringLiteral("first 你好");
    Say(wa, first);
    for (TempPeer* p : {&b, &c}) {
        ASSERT_TRUE(PumpUntil([&] { return p->Shown(first); }, 15000));
        EXPECT_EQ(p->Last(QStringLiteral("group")), QString::number(kGroup));
        ASSERT_TRUE(PumpUntil([&] { return p->Last(QStringLiteral("members")) == QStringLiteral("100,200,300"); }, 15000));
        EXPECT_EQ(TempPeer::Unhex(p->Last(QStringLiteral("name"))), caption);
        const TempPeer::Line line = p->Lines().front();
        EXPECT_EQ(line.rows, 1);
        EXPECT_EQ(line.shown, 1);
    }

    // Lines both ways, each waited for before the next: the same order everywhere.
    b.Send(QStringLiteral("second from Bob"));
    ASSERT_TRUE(PumpUntil([&] { return ShownInA(wa, QStringLiteral("second from Bob")) == 1; }, 15000));
    ASSERT_TRUE(PumpUntil([&] { return c.Shown(QStringLiteral("second from Bob")); }, 15000));
    c.Send(QStringLiteral("third from Cat"));
    ASSERT_TRUE(PumpUntil([&] { return ShownInA(wa, QStringLiteral("third from Cat")) == 1; }, 15000));
    ASSERT_TRUE(PumpUntil([&] { return b.Shown(QStringLiteral("third from Cat")); }, 15000));
    Say(wa, QStringLiteral("fourth from Ann"));
    for (TempPeer* p : {&b, &c})
        ASSERT_TRUE(PumpUntil([&] { return p->Shown(QStringLiteral("fourth from Ann")); }, 15000));
    EXPECT_EQ(StoredInA(), (std::vector<QString>{first, "second from Bob", "third from Cat", "fourth from Ann"}));
    EXPECT_EQ(b.Texts(), (std::vector<QString>{first, "third from Cat", "fourth from Ann"}));
    EXPECT_EQ(c.Texts(), (std::vector<QString>{first, "second from Bob", "fourth from Ann"}));
    for (TempPeer* p : {&b, &c})
        for (const TempPeer::Line& l : p->Lines()) {
            EXPECT_EQ(l.rows, 1) << l.text.toStdString();
            EXPECT_EQ(l.shown, 1) << l.text.toStdString();
        }

    // B renames the group: every window takes the name.
    const QString renamed = QStringLiteral("Spring 样品");
    b.Say(QStringLiteral("rename ") + TempPeer::Hex(renamed));
    ASSERT_TRUE(PumpUntil([&] { return b.Has(QStringLiteral("renamed 1")); }, 15000));
    ASSERT_TRUE(PumpUntil([&] { return wa->GroupName() == renamed; }, 15000));
    for (TempPeer* p : {&b, &c})
        ASSERT_TRUE(PumpUntil([&] { return TempPeer::Unhex(p->Last(QStringLiteral("name"))) == renamed; }, 15000));

    // C leaves: its window closes, A and B drop it, the next line reaches A and B only.
    c.Say(QStringLiteral("leave"));
    ASSERT_TRUE(PumpUntil([&] { return c.Has(QStringLiteral("closed")); }, 15000));
    ASSERT_TRUE(PumpUntil([&] { return relay.TempMembers(kGroup).size() == 2 && !wa->IsMember(kC, 0); }, 15000));
    ASSERT_TRUE(PumpUntil([&] { return b.Last(QStringLiteral("members")) == QStringLiteral("100,200"); }, 15000));
    const size_t cLines = c.Lines().size();
    Say(wa, QStringLiteral("after Cat left"));
    ASSERT_TRUE(PumpUntil([&] { return b.Shown(QStringLiteral("after Cat left")); }, 15000));
    b.Send(QStringLiteral("Bob after Cat left"));
    ASSERT_TRUE(PumpUntil([&] { return ShownInA(wa, QStringLiteral("Bob after Cat left")) == 1; }, 15000));
    c.Say(QStringLiteral("quit"));
    ASSERT_TRUE(c.WaitEnd());
    EXPECT_EQ(c.Lines().size(), cLines);
    EXPECT_TRUE(relay.Held(kC).empty());

    // A group of B's own: numbered by the server, its first line reaches A.
    b.Say(QStringLiteral("create ") + QString::number(kA));
    ASSERT_TRUE(PumpUntil([&] { return b.Has(QStringLiteral("group ") + QString::number(kGroup + 1)); }, 15000));
    b.Send(QStringLiteral("a group of Bob's"));
    ASSERT_TRUE(PumpUntil([&] { return a->KeptTemp(kGroup + 1) == 1; }, 15000));
    EXPECT_EQ(relay.TempMembers(kGroup + 1).size(), 2u);
}

// A's picture line and file reach B and C byte for byte, the placeholders replaced; once C has
// left, A's next picture line reaches B only.
TEST_F(TempGroupPeers, FilesAndPicturesReachEveryMemberThroughTheServerStore) {
    testfiles::TempDir store("tempe2estore");
    fileserver::FileServer fileServer(store.Path());
    msgserver::FileOffers offers(im, relay, "127.0.0.1", fileServer.Port());
    fileServer.OnUploadDone([&](uint32_t id, const std::string&) { offers.UploadFinished(id); });
    a->SetPermission(1078, 1);
    ASSERT_TRUE(a->Connect(c2n.Port()) && PumpUntil([&] { return a->IsLinked(); }));
    ASSERT_TRUE(Start());
    CDlgTempGroupMsg* wa = Create();
    ASSERT_NE(wa, nullptr);
    std::u16string cache;
    a->GetImageCacheDir(cache);

    // A line with a pasted picture; its name and A's bytes of it.
    const auto sendPicture = [&](Qt::GlobalColor colour, const QString& text, QString& name) {
        QImage pasted(24, 16, QImage::Format_RGB32);
        pasted.fill(colour);
        QApplication::clipboard()->setImage(pasted);
        wa->Left().Input().Paste();
        wa->Left().Input().RichEdit().insertPlainText(text);
        EXPECT_EQ(wa->OnSendMessage(&wa->Left().Input().RichEdit()), 1);
        std::string msg;
        for (auto& r : a->RequestsOf(CHATMSG_REQ_SENDPACKET))
            if (r.packet.GetCmd() == "TEMP_GROUP_MSG") msg = r.packet.GetAttrib("msg");
        name = QRegularExpression(QStringLiteral("/:<bo>(.*?)</bo>")).match(QString::fromStdString(msg)).captured(1);
        return testfiles::ReadFile(QString::fromStdU16String(cache).toStdString() + name.toStdString());
    };
    const auto reached = [&](TempPeer& p, const QString& text, const QString& name, const std::string& bytes) {
        if (!PumpUntil([&] { return p.Shown(text) && !p.Pictures(name).empty(); }, 15000)) return false;
        EXPECT_EQ(p.Pictures(name).size(), 1u);
        EXPECT_EQ(testfiles::ReadFile(p.Pictures(name).front().toStdString()), bytes);
        for (const TempPeer::Line& l : p.Lines())
            if (l.text == text) {
                EXPECT_EQ(l.rows, 1);
                EXPECT_EQ(l.shown, 1);
            }
        return true;
    };
    QString name;
    const std::string picture = sendPicture(Qt::blue, QStringLiteral(" 图一"), name);
    ASSERT_FALSE(name.isEmpty());
    ASSERT_FALSE(picture.empty());
    for (TempPeer* p : {&b, &c}) {
        ASSERT_TRUE(PumpUntil([&] { return !p->Lines().empty(); }, 15000));
        const QString text = p->Lines().front().text;
        EXPECT_TRUE(text.contains(QStringLiteral("/:<bo>") + name + QStringLiteral("</bo>"))) << text.toStdString();
        ASSERT_TRUE(reached(*p, text, name, picture));
    }

    // A's file: B and C save it whole.
    const std::string bytes = testfiles::Pattern(180000, 3);
    testfiles::WriteFile(folder.File("offer.pdf"), bytes);
    const auto keys = wa->FileList().Keys();
    ASSERT_TRUE(wa->SendFile(QString::fromStdString(folder.File("offer.pdf"))));
    for (uint32_t key : wa->FileList().Keys())
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) wa->Files().OnWindowMessage(chatmsg::kMsgFileSendUpload, key, 0);
    for (TempPeer* p : {&b, &c}) {
        ASSERT_TRUE(PumpUntil([&] { return p->FindOffer(QStringLiteral("offer.pdf")).has_value(); }, 15000));
        p->Say(QStringLiteral("receive ") + QString::number(p->FindOffer(QStringLiteral("offer.pdf"))->id));
    }
    for (TempPeer* p : {&b, &c}) {
        ASSERT_TRUE(PumpUntil([&] { return !p->ReceivedFiles().empty(); }, 15000));
        EXPECT_EQ(testfiles::ReadFile(p->ReceivedFiles().front().toStdString()), bytes);
    }

    // C leaves: A's next picture line reaches B only.
    c.Say(QStringLiteral("leave"));
    ASSERT_TRUE(PumpUntil([&] { return c.Has(QStringLiteral("closed")); }, 15000));
    ASSERT_TRUE(PumpUntil([&] { return relay.TempMembers(kGroup).size() == 2 && !wa->IsMember(kC, 0); }, 15000));
    QString later;
    const std::string second = sendPicture(Qt::darkRed, QStringLiteral(" 图二"), later);
    ASSERT_FALSE(later.isEmpty());
    ASSERT_TRUE(PumpUntil([&] { return b.Lines().size() == 2; }, 15000));
    ASSERT_TRUE(reached(b, b.Lines().back().text, later, second));
    const size_t uploads = offers.Requests().size();
    c.Say(QStringLiteral("quit"));
    ASSERT_TRUE(c.WaitEnd());
    EXPECT_EQ(c.Lines().size(), 1u);
    EXPECT_TRUE(c.Pictures(later).empty());
    EXPECT_TRUE(relay.Held(kC).empty());
    EXPECT_EQ(uploads, 3u);  // two pictures and the file
}
