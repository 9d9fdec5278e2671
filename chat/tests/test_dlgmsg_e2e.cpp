// Two clients chat end to end through the loopback messaging server and its chat relay: A is
// this process with its real window, B is qz_chatpeer with its own folder and store.
#include <QClipboard>
#include <QDir>
#include <QProcess>

#include "DlgMsgSupport.h"
#include "PeerProcess.h"
#include "SharedPictures.h"
#include "msgserver/ChatRelay.h"
#include "msgserver/MsgServer.h"

using namespace chattest;

namespace {

// The peer process is started with this uid as --self, and the window, the stored rows and the
// relay's held count are all looked up by it, so both ends have to agree on it.
constexpr uint32_t kBob = 200;

// Stands in for the link's time source. Nothing writes m_now, so Now() returns 0 throughout and no
// time passes on this clock. The atomic lets a link thread read it while the test thread runs.
class ManualClock : public srvlink::ILinkClock {
public:
    uint32_t Now() override { return m_now.load(); }

private:
    std::atomic<uint32_t> m_now{0};
};

// qz_chatpeer and what it reported.
class Peer : public PeerProcess {
public:
    struct Line {
        QString text, font;
        int links = 0, rows = 0;
    };
    // Passing the same folder on a second start gives the restarted peer its earlier store. The
    // tests use "bye" for quitOn and wait for the process to end after sending that line.
    bool Start(uint16_t port, const QString& folder, const QString& shared, const QString& quitOn) {
        return Launch({"--port", QString::number(port), "--self", QString::number(kBob), "--name", "Bob", "--peer",
                       "100", "--peer-name", "Me", "--folder", folder, "--shared", shared, "--quit-on", quitOn},
                      QStringLiteral("ready"), 15000);
    }
    // Parses reports of the form "line <hex text> <hex font> <links> <rows>". Hex keeps spaces and
    // non-Latin text from breaking the split: "bye" arrives as 627965. An empty text still leaves
    // an empty field, so the count stays five; output with another shape is skipped.
    std::vector<Line> Lines() const {
        std::vector<Line> out;
        for (const QString& l : Out()) {
            const QStringList f = l.split(u' ');
            if (f.size() != 5 || f[0] != u"line") continue;
            out.push_back({QString::fromUtf8(QByteArray::fromHex(f[1].toLatin1())),
                           QString::fromUtf8(QByteArray::fromHex(f[2].toLatin1())), f[3].toInt(), f[4].toInt()});
        }
        return out;
    }
    // Reparses the whole output on each call, so polling it sees lines that came in since. The
    // pointer leads into a per-thread vector that the next Find on that thread replaces: copy the
    // line if it is needed for longer.
    const Line* Find(const QString& text) const {
        static thread_local std::vector<Line> lines;
        lines = Lines();
        for (const Line& l : lines)
            if (l.text == text) return &l;
        return nullptr;
    }
};

class EndToEnd : public DlgMsgFixture {
protected:
    void SetUp() override {
        DlgMsgFixture::SetUp();
        srvlink::SetLinkClock(&clock);
        // Clients are given only c2n's port; its answer names the messaging server's port, which
        // is how they get there. The time in the answer equals the starting value of now.
        c2n.SetAnswer("127.0.0.1", im.Port(), 1700000000);
        // The lambda reads now at each call, so a test ages waiting packets simply by adding to
        // it.
        CDBManager::GetInstance()->SetClock([this] { return now; });
        shared = QString::fromStdString(folder.Path()) + QStringLiteral("/shared");
        bobFolder = QString::fromStdString(folder.Path()) + QStringLiteral("/bob");
        fakeimcore::UseSharedPictureFolder(shared);
        AddUser(kBob, "Bob", "QA");
        SetStatus(kBob, 0);
    }
    // The peer stops first, then the core goes and its queued events are drained. Only then is the
    // link clock taken away, since it is a member of this fixture and must outlast whatever still
    // reads it.
    void TearDown() override {
        bob.Stop();
        core.reset();
        Drain();
        srvlink::SetLinkClock(nullptr);
        DlgMsgFixture::TearDown();
    }
    // Counts the end-of-held-messages packets before connecting and waits for one more, so a
    // packet left from an earlier sign-in cannot satisfy the wait.
    bool Link() {
        size_t ends = 0;
        for (auto& p : core->Received()) ends += p.GetCmd() == "USER_LEAVE_MSG_END";
        return core->Connect(c2n.Port()) && PumpUntil([&] {
                   size_t n = 0;
                   for (auto& p : core->Received()) n += p.GetCmd() == "USER_LEAVE_MSG_END";
                   return core->IsLinked() && n > ends;
               });
    }
    CDlgMsg* Window() {
        if (!core->OpenUserMsgDlg(kBob)) return nullptr;
        return dynamic_cast<CDlgMsg*>(Manager().FindUserMsgDlg(kBob));
    }
    // Replaces whatever the input held, then sends. The result is 1 for a line that went out and 0
    // when the link is gone.
    int Say(CDlgMsg* dlg, const QString& text) {
        dlg->Input().RichEdit().setPlainText(text);
        return dlg->OnSendMessage(&dlg->Input().RichEdit());
    }
    // Counts exact matches instead of stopping at the first, so a line stored twice shows up as 2.
    size_t Stored(const QString& text) {
        size_t n = 0;
        for (const tagMSG_DBITEM& r : Rows(kBob)) n += QString::fromStdString(r.message) == text;
        return n;
    }

    ManualClock clock;
    msgserver::Server im;
    msgserver::ConnectionServer c2n;
    // Built on im, so it must be declared after it; members are destroyed in reverse order and the
    // relay goes first.
    msgserver::ChatRelay relay{im};
    int64_t now = 1700000000;
    QString shared, bobFolder;
    Peer bob;
};

}  // namespace

TEST_F(EndToEnd, ALineWithFacesAPictureAndALinkReachesThePeersWindow) {
    ASSERT_TRUE(Link());
    ASSERT_TRUE(bob.Start(c2n.Port(), bobFolder, shared, QStringLiteral("bye")));
    CDlgMsg* dlg = Window();
    ASSERT_NE(dlg, nullptr);
    FinishLoading(dlg);

    dlg->Input().OnFaceChosen(0);
    dlg->Input().OnFaceChosen(5);
    QImage pasted(30, 20, QImage::Format_RGB32);
    pasted.fill(Qt::magenta);
    QApplication::clipboard()->setImage(pasted);
    dlg->Input().Paste();
    dlg->Input().RichEdit().insertPlainText(QStringLiteral(" http://127.0.0.1/doc 你好，世界"));
    ASSERT_EQ(dlg->OnSendMessage(&dlg->Input().RichEdit()), 1);
    ASSERT_EQ(Sent().size(), 1u);
    const CCmdPacket sent = Sent()[0];
    const QString msg = QString::fromStdString(sent.GetAttrib("msg"));
    ASSERT_TRUE(msg.contains(QStringLiteral("/:<bo>"))) << msg.toStdString();
    ASSERT_TRUE(msg.contains(QStringLiteral("你好，世界")));
    // The marker "/:<bo>" is six characters long, so a marker at index 10 puts the picture's name
    // at 16, from where 36 characters are taken.
    const QString picture = msg.mid(msg.indexOf(QStringLiteral("/:<bo>")) + 6, 36);

    // B's window shows it with the same text and font, the link clickable, once in its store.
    ASSERT_TRUE(PumpUntil([&] { return bob.Find(msg) != nullptr; }, 15000));
    const Peer::Line line = *bob.Find(msg);
    EXPECT_EQ(line.font, QString::fromStdString(sent.GetAttrib("fontface")));
    EXPECT_GE(line.links, 1);
    EXPECT_EQ(line.rows, 1);
    EXPECT_EQ(Stored(msg), 1u);
    // The picture replaces B's placeholder.
    ASSERT_TRUE(PumpUntil([&] { return bob.Has(QStringLiteral("picture ") + picture); }, 15000));
    // B's answer comes back into A's window once.
    const auto answers = [&] {
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        size_t n = 0;
        for (const tagMSG_DBITEM& r : Rows(kBob)) n += r.message.rfind("re: ", 0) == 0;
        return n;
    };
    ASSERT_TRUE(PumpUntil([&] { return answers() == 1; }, 15000));
    EXPECT_TRUE(ViewText(dlg).contains(QStringLiteral("re: ")));
    // A's sent map emptied on "SEND_OK": nothing is overdue later.
    now += 60;
    // The other test finds a line lost after adding 30 to this clock, so 60 is well past the limit
    // and an entry still waiting would be listed here.
    std::list<tagSendCmdPacket> lost;
    CDBManager::GetInstance()->GetLostCmdPacket(lost);
    EXPECT_TRUE(lost.empty());

    // With A's link gone a send keeps the input and says so.
    core->ReleaseLink();
    core->Notify(CHATMSG_DISCONNECT);
    EXPECT_EQ(Say(dlg, QStringLiteral("not now")), 0);
    EXPECT_EQ(dlg->Input().RichEdit().toPlainText(), QStringLiteral("not now"));
    EXPECT_TRUE(ViewText(dlg).contains(T("imgroup.msg.stateoff")));
    EXPECT_EQ(Stored(QStringLiteral("not now")), 0u);
}

TEST_F(EndToEnd, ALostLineIsResentOnceAndAnOfflinePeerGetsHeldLinesOnce) {
    ASSERT_TRUE(Link());
    ASSERT_TRUE(bob.Start(c2n.Port(), bobFolder, shared, QStringLiteral("bye")));
    CDlgMsg* dlg = Window();
    ASSERT_NE(dlg, nullptr);
    FinishLoading(dlg);

    relay.SwallowNext("MESSAGE");
    ASSERT_EQ(Say(dlg, QStringLiteral("swallowed")), 1);
    // The line must have reached the relay and been dropped there before the clock moves. With now
    // unchanged CheckLost finds nothing; 30 later it finds this one line.
    ASSERT_TRUE(PumpUntil([&] { return relay.Dropped().size() == 1; }));
    EXPECT_EQ(core->CheckLost(), 0);
    now += 30;
    EXPECT_EQ(core->CheckLost(), 1);
    ASSERT_EQ(dlg->View().LostCount(), 1u);
    // A click number packs both parts as type * 10 + action, and the link id picks the line it
    // acts on.
    dlg->View().OnLinkClicked(CDlgMsgView::kLinkType * 10 + CDlgMsgView::kResend, CDlgMsgView::LastLinkId());
    ASSERT_TRUE(PumpUntil([&] { return bob.Find(QStringLiteral("swallowed")) != nullptr; }, 15000));
    EXPECT_EQ(bob.Find(QStringLiteral("swallowed"))->rows, 1);
    EXPECT_EQ(Stored(QStringLiteral("swallowed")), 1u);  // the resend is not stored again

    // B leaves; a line for it is held by the relay and stored once at its next sign-in.
    ASSERT_EQ(Say(dlg, QStringLiteral("bye")), 1);
    // Bob must be gone before the next line is sent, or the relay could deliver it live instead of
    // holding it. The held count is awaited before the restart for the same reason.
    ASSERT_TRUE(bob.WaitEnd());
    EXPECT_TRUE(bob.Has(QStringLiteral("bye")));
    ASSERT_EQ(Say(dlg, QStringLiteral("while you were away")), 1);
    ASSERT_TRUE(relay.WaitHeldCount(kBob, 1));
    ASSERT_TRUE(bob.Start(c2n.Port(), bobFolder, shared, QStringLiteral("bye")));
    ASSERT_TRUE(PumpUntil([&] { return bob.Find(QStringLiteral("while you were away")) != nullptr; }, 15000));
    EXPECT_EQ(bob.Find(QStringLiteral("while you were away"))->rows, 1);
}
