// Two users call each other: each with its IM core, server link and one-to-one window, the
// call commands through the loopback messaging server, the media over real engines on the
// loopback data relay, on pattern cameras, paced microphones and recording speakers.
#include <datarelay/DataRelay.h>
#include <mediafixture/Signals.h>
#include <vidshow/VideoPlay.h>

#include "DlgMsgSupport.h"
#include "VideoCallSupport.h"
#include "msgserver/ChatRelay.h"
#include "msgserver/MsgServer.h"

using namespace chattest;

namespace {

// m_now is never written after its start, so Now() returns 0 throughout and no time passes for a
// link that measures by this clock. It is atomic, so another thread may read it as well.
class ManualClock : public srvlink::ILinkClock {
public:
    uint32_t Now() override { return m_now.load(); }

private:
    std::atomic<uint32_t> m_now{0};
};

// "Me" (100) calls "Zhang" (7); both windows live in this process.
class VideoCallTest : public DlgMsgFixture {
protected:
    // Builds both users before either window opens: the caller's IM core comes from the base
    // fixture, the callee's is made here with its own user folder. The clock must be in place
    // before Link() connects the cores, and the relay addresses before a call is placed.
    void SetUp() override {
        DlgMsgFixture::SetUp();
        // A channel's end is an error at once: the relay's end is not waited out.
        CIMVideoDlg::SetClosedWait(0);
        srvlink::SetLinkClock(&clock);
        c2n.SetAnswer("127.0.0.1", im.Port(), 1700000000);
        AddUser(kSelf, "Me", "Dev");
        SetStatus(kSelf, 0);
        tagUserInfo zhang;
        zhang.userid = kPeer;
        zhang.realname = "Zhang";
        zhang.depart = "Sales";
        callee = std::make_unique<fakeimcore::FakeIMCore>(zhang, folder.Path() + "/zhang");
        tagMcuServerAddr a;
        a.sip0 = "127.0.0.1";
        // The same address as sip0, in number form: 0x7F, 0x00, 0x00, 0x01 is 127.0.0.1.
        a.ip0 = 0x7F000001;
        a.port = relay.Port();
        // Both cores get the one relay for creating and for joining, so the channel the caller
        // creates is on the relay where the callee looks for it.
        for (fakeimcore::FakeIMCore* c : {core.get(), callee.get()}) {
            c->SetCreateRelays({a});
            c->SetJoinRelays({a});
            c->SetPermission(1088, 1);
        }
        waveplay::SetRinger(&ringer);
        // A failed ASSERT leaves SetUp() early with caller and answerer still null; GoogleTest
        // then skips the test body but still runs TearDown().
        ASSERT_TRUE(Link(*core));
        ASSERT_TRUE(Link(*callee));
        caller = Open(kPeer);
        ASSERT_TRUE(callee->OpenUserMsgDlg(kSelf));
        // The callee's window is looked up through the callee's own manager. The dynamic_cast
        // gives null both for a missing window and for one of another type, and the check below
        // stops the test in either case.
        answerer = dynamic_cast<CDlgMsg*>(static_cast<CImDlgManager*>(callee->Manager())->FindUserMsgDlg(kSelf));
        ASSERT_TRUE(caller && answerer);
    }
    // Takes things down from the users inwards: the window pointers are dropped, the cores are
    // told to release their connections, and queued events run before the cores are freed. The
    // engines go after that, so work still queued by a window finds its devices. The ringer and
    // the clock are members of this fixture, so the pointers handed out in SetUp() are cleared
    // before they die.
    void TearDown() override {
        CIMVideoDlg::SetClosedWait(-1);
        caller = answerer = nullptr;
        for (fakeimcore::FakeIMCore* c : {core.get(), callee.get()})
            if (c) c->Notify(CHATMSG_RELEASECONNECT);
        Drain();
        callee.reset();
        core.reset();
        Drain();
        engines.reset();
        waveplay::SetRinger(nullptr);
        srvlink::SetLinkClock(nullptr);
        DlgMsgFixture::TearDown();
    }
    // Being connected is not enough: it pumps until the core has received USER_LEAVE_MSG_END and
    // reports itself linked. If Connect() fails, it returns false without waiting.
    bool Link(fakeimcore::FakeIMCore& c) {
        return c.Connect(c2n.Port()) && PumpUntil([&] {
                   for (auto& p : c.Received())
                       if (p.GetCmd() == "USER_LEAVE_MSG_END") return c.IsLinked();
                   return false;
               });
    }
    // Reads the send requests the core has recorded, so a command shows here as soon as it is
    // asked for, before it reaches the other side. Got() looks at arrivals instead, and those need
    // PumpUntil().
    std::vector<CCmdPacket> SentBy(fakeimcore::FakeIMCore& c, const std::string& cmd) {
        std::vector<CCmdPacket> out;
        for (auto& r : c.RequestsOf(CHATMSG_REQ_SENDPACKET))
            if (r.packet.GetCmd() == cmd) out.push_back(r.packet);
        return out;
    }
    std::vector<CCmdPacket> Got(fakeimcore::FakeIMCore& c, const std::string& cmd) {
        std::vector<CCmdPacket> out;
        for (auto& p : c.Received())
            if (p.GetCmd() == cmd) out.push_back(p);
        return out;
    }
    // Writes to the config.ini of that core's user, so the two sides can have different settings.
    // Call it before the step that reads the key; the tests do so before Ring().
    void SetVideo(fakeimcore::FakeIMCore& c, const char16_t* key, int value) {
        CIniFile(c.UserDir() + u"config.ini").SetIntKey(value, key, u"VideoSetting");
    }
    // The caller's video button until the callee's ring pane shows.
    bool Ring() {
        // Without a video window after the button, the call was not placed, and the && returns
        // false at once instead of pumping until the time limit.
        caller->OnToolCommand(CDlgMsg::ID_VIDEO);
        return caller->VideoDlg() && PumpUntil([&] { return answerer->RingDlg() != nullptr; });
    }
    // Ring and accept until both windows are in the call.
    bool Connect() {
        if (!Ring()) return false;
        answerer->RingDlg()->OnButton(CImVideoRingDlg::IDC_ACCEPT);
        // Both window pointers are fetched again on every turn, because a call that fails while
        // events are pumped takes its window away.
        return PumpUntil([&] {
            return caller->VideoDlg() && answerer->VideoDlg() && caller->VideoDlg()->IsAnswered() &&
                   answerer->VideoDlg()->IsAnswered();
        });
    }
    static QString Shown(CDlgMsg* dlg) { return ViewText(dlg); }

    ManualClock clock;
    msgserver::Server im;
    msgserver::ConnectionServer c2n;
    // Built from im, so it has to stay declared after it: members are initialised in the order of
    // declaration.
    msgserver::ChatRelay chat{im};
    datarelay::Relay relay;
    std::unique_ptr<CallEngines> engines = std::make_unique<CallEngines>(&qzavengine::RelayStreamFactory(), 2);
    std::unique_ptr<fakeimcore::FakeIMCore> callee;
    CDlgMsg* caller = nullptr;
    CDlgMsg* answerer = nullptr;
    RecordingRinger ringer;
};

// Follows one call through all its stages: ring, accept, sound both ways, pictures both ways,
// hang-up. Each stage waits for the one before, since commands and media arrive by different paths
// and in no fixed order.
TEST_F(VideoCallTest, AFullCallEachSeesAndHearsTheOtherThenHangsUp) {
    SetVideo(*callee, u"IsVideoRing", 1);
    // Differs on purpose from the 320 the caller offers: the acknowledgement must carry the
    // callee's 640 x 480, while OfferedWidth() on the callee's window stays 320.
    SetVideo(*callee, u"width", 640);
    SetVideo(*callee, u"height", 480);
    SetVideo(*core, u"IsVideoBackRing", 1);
    ASSERT_TRUE(Ring());
    // The callee's IM core answered with its size and rang; the caller rings back.
    ASSERT_TRUE(PumpUntil([&] { return !Got(*core, "CALL_ACK").empty(); }));
    // A copy, not a reference: Got() returns a temporary vector, and a reference to its element
    // would dangle after this line.
    const CCmdPacket ack = Got(*core, "CALL_ACK")[0];
    EXPECT_EQ(ack.GetAttribUL("callid"), caller->VideoDlg()->CallId());
    EXPECT_EQ(ack.GetAttribUL("width"), 640u);
    EXPECT_EQ(ack.GetAttribUL("height"), 480u);
    // Counted rather than read from Playing(): both sides share one recording ringer, so the
    // caller's CallBack.wav may already have replaced the callee's ring as the current sound.
    EXPECT_EQ(ringer.Count("loop yinpin.wav"), 1u);
    ASSERT_TRUE(PumpUntil([&] { return ringer.Playing() == "CallBack.wav"; }));
    EXPECT_EQ(answerer->RingDlg()->Text(), T("im.avcall.call").replace("%s", "Me"));
    EXPECT_EQ(answerer->RingDlg()->CallId(), caller->VideoDlg()->CallId());
    EXPECT_EQ(answerer->OfferedWidth(), 320u);
    EXPECT_EQ(answerer->Tabs().GetPane(CDlgMsg::kRingTab), answerer->RingDlg());

    answerer->RingDlg()->OnButton(CImVideoRingDlg::IDC_ACCEPT);
    // Checked without pumping: accepting removes the ring pane and opens the video window before
    // OnButton() returns.
    EXPECT_EQ(answerer->RingDlg(), nullptr);
    EXPECT_EQ(answerer->Tabs().GetPane(CDlgMsg::kRingTab), nullptr);
    ASSERT_NE(answerer->VideoDlg(), nullptr);
    EXPECT_EQ(ringer.Playing(), "");
    ASSERT_TRUE(PumpUntil([&] {
        return caller->VideoDlg() && answerer->VideoDlg() && caller->VideoDlg()->IsAnswered() &&
               answerer->VideoDlg()->IsAnswered();
    }));
    CIMVideoDlg* a = caller->VideoDlg();
    CIMVideoDlg* b = answerer->VideoDlg();
    EXPECT_EQ(a->Caption(), T("im.avcall.calling").replace("%s", "Zhang"));
    EXPECT_EQ(b->Caption(), T("im.avcall.calling").replace("%s", "Me"));
    EXPECT_EQ(SentBy(*callee, "ANSWER").size(), 1u);

    // Speak silence until sound crosses both ways, then a tone each.
    CallDevices& da = engines->Side(0);
    CallDevices& db = engines->Side(1);
    // The sink's mutex guards the counter, which grows while the test reads it.
    const auto played = [](CallDevices& d) {
        std::lock_guard<std::mutex> g(d.sink->mutex);
        return d.sink->playedBytes;
    };
    ASSERT_TRUE(PumpUntil([&] {
        // Paced as a microphone is: a little ahead of what the engine has read, not as fast
        // as this loop turns.
        for (CallDevices* d : {&da, &db})
            if (d->mic->Pending() < 960) d->mic->Push(std::vector<int16_t>(240, 0));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return played(da) > 0 && played(db) > 0;
    }));
    mediafixture::Tone ta(440, 8000), tb(1000, 8000);
    // The positions are taken after the silence and before the first tone block, so the counts
    // below start from here and leave the warm-up out.
    const uint64_t fromA = played(da), fromB = played(db);
    // A block is 240 samples, which at 8000 Hz is 30 ms or 480 bytes of 16-bit sound. 66 blocks
    // are pushed, about 2 s, but only 60 are waited for (28800 bytes), so a few blocks held back
    // or lost on the way do not fail the test.
    for (int i = 0; i < 66; ++i) {
        da.mic->Push(ta.Next(240));
        db.mic->Push(tb.Next(240));
    }
    ASSERT_TRUE(da.sink->WaitPlayed(fromA + 60 * 480));
    ASSERT_TRUE(db.sink->WaitPlayed(fromB + 60 * 480));
    // Skips the first 8000 bytes, half a second, in which leftover silence and the start of the
    // tone would blur the measurement. Of the 28800 bytes waited for, 20800 remain, or 10400
    // samples. The waits must come first: with fewer than from + 8000 bytes the unsigned
    // subtraction would wrap.
    const auto tail = [](CallDevices& d, uint64_t from) {
        std::lock_guard<std::mutex> g(d.sink->mutex);
        return mediafixture::Samples(d.sink->played.data() + from + 8000, size_t(d.sink->played.size() - from - 8000));
    };
    const mediafixture::Pcm atA = tail(da, fromA), atB = tail(db, fromB);
    // Each side must hear the other's tone at least ten times stronger than its own, so a side
    // that merely played back its own microphone would fail.
    EXPECT_GT(mediafixture::ToneLevel(atA, 1000), 10 * mediafixture::ToneLevel(atA, 440));
    EXPECT_GT(mediafixture::ToneLevel(atB, 440), 10 * mediafixture::ToneLevel(atB, 1000));

    // Pictures each way: each peer pane paints the other's pattern.
    QWidget* paneA = nullptr;
    QWidget* paneB = nullptr;
    // New frames are emitted on every turn, so the test does not hang on one picture getting
    // through. PaneOf() is asked again each time, as it gives null until the pane has its player.
    ASSERT_TRUE(PumpUntil([&] {
        da.camera->Emit(1);
        db.camera->Emit(1);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        paneA = vidshow::PaneOf(&a->RemotePane());
        paneB = vidshow::PaneOf(&b->RemotePane());
        return paneA && paneB && vidshow::PaintCount(paneA) > 0 && vidshow::PaintCount(paneB) > 0;
    }));
    EXPECT_TRUE(a->RemotePane().HasVideo() && b->RemotePane().HasVideo());
    // The pattern's bars: the picture is not one colour.
    const QImage shot = paneA->grab().toImage();
    std::set<QRgb> colours;
    // Samples every fourth pixel of the middle row. The mask drops alpha and the low four bits of
    // each channel, so small coding errors do not count as new colours: 0x12345F and 0x133751 both
    // become 0x103050.
    for (int x = 0; x < shot.width(); x += 4) colours.insert(shot.pixel(x, shot.height() / 2) & 0xF0F0F0);
    EXPECT_GT(colours.size(), 3u);

    // The caller hangs up: "HUANGUP" with the call id, both tabs go, no engine is left.
    const uint32_t id = a->CallId();
    QPointer<CIMVideoDlg> ga(a), gb(b);
    a->Command(CIMVideoDlg::IDC_HANGUP);
    ASSERT_EQ(SentBy(*core, "HUANGUP").size(), 1u);
    EXPECT_EQ(SentBy(*core, "HUANGUP")[0].GetAttribUL("callid"), id);
    ASSERT_TRUE(PumpUntil([&] { return ga.isNull() && gb.isNull(); }));
    // The channel ends for the side that hung up too, but there it must not be reported as a
    // network error.
    EXPECT_FALSE(Shown(caller).contains(T("QZVideoSet.NetError")));
    // The peer hears of it by the command or by the channel, whichever comes first.
    const QString seen = Shown(answerer);
    EXPECT_TRUE(seen.contains(T("im.avcall.hangup")) || seen.contains(T("QZVideoSet.NetError")));
    EXPECT_FALSE(da.camera->Running());
    EXPECT_FALSE(db.camera->Running());
    EXPECT_TRUE(relay.WaitChannels(0));
}

// Refusing has no command of its own: the callee sends HUANGUP, and the caller, whose call was not
// yet answered, shows it as refused. The refusing side gets no such line.
TEST_F(VideoCallTest, TheCalleeRefusesAndTheCallerIsTold) {
    ASSERT_TRUE(Ring());
    answerer->RingDlg()->OnButton(CImVideoRingDlg::IDC_REFUSE);
    EXPECT_EQ(answerer->RingDlg(), nullptr);
    ASSERT_EQ(SentBy(*callee, "HUANGUP").size(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return caller->VideoDlg() == nullptr; }));
    EXPECT_TRUE(Shown(caller).contains(T("im.avcall.refused")));
    EXPECT_EQ(answerer->VideoDlg(), nullptr);
    EXPECT_FALSE(Shown(answerer).contains(T("im.avcall.refused")));
    EXPECT_EQ(ringer.Playing(), "");
}

TEST_F(VideoCallTest, TheCallerGivesUpWhileItRings) {
    SetVideo(*callee, u"IsVideoRing", 1);
    ASSERT_TRUE(Ring());
    // IsVideoBackRing is not set for the caller here, so no ring-back replaces the callee's sound.
    ASSERT_TRUE(PumpUntil([&] { return ringer.Playing() == "yinpin.wav"; }));
    // The video button on either side while the call rings does nothing.
    caller->OnToolCommand(CDlgMsg::ID_VIDEO);
    answerer->OnToolCommand(CDlgMsg::ID_VIDEO);
    EXPECT_EQ(answerer->VideoDlg(), nullptr);
    caller->VideoDlg()->Command(CIMVideoDlg::IDC_HANGUP);
    ASSERT_TRUE(PumpUntil([&] { return answerer->RingDlg() == nullptr; }));
    EXPECT_TRUE(Shown(answerer).contains(T("im.avcall.cancelled")));
    EXPECT_EQ(NoticeOf(answerer), T("im.avcall.cancelled"));
    // The callee must not reply to a HUANGUP with one of its own, and the second press of the
    // button must not have sent a second CALL.
    EXPECT_TRUE(SentBy(*callee, "HUANGUP").empty());
    EXPECT_EQ(SentBy(*core, "CALL").size(), 1u);
    EXPECT_EQ(ringer.Playing(), "");
}

TEST_F(VideoCallTest, TheTimeOutEndsAnUnansweredCallOnBothSides) {
    ASSERT_TRUE(Ring());
    // The handler is called directly, so the test does not wait for the real time-out. The caller
    // sees a time-out, the callee a cancelled call.
    caller->VideoDlg()->OnTimer(CIMVideoDlg::kAnswerTimer);
    EXPECT_EQ(NoticeOf(caller), T("QZVideoSet.Timeout"));
    ASSERT_TRUE(PumpUntil([&] { return caller->VideoDlg() == nullptr && answerer->RingDlg() == nullptr; }));
    EXPECT_TRUE(Shown(answerer).contains(T("im.avcall.cancelled")));
}

// The packets are handed straight to the window, past the server, so their effect is complete when
// OnProcessCmdPacket() returns. That is what allows a check right away that nothing happened.
TEST_F(VideoCallTest, RingEdgesASecondCallAndAHangUpOfAnotherCallAreIgnored) {
    ASSERT_TRUE(Ring());
    const uint32_t id = answerer->RingDlg()->CallId();
    CCmdPacket second("XNS_IM", "CALL", kSelf, kPeer);
    // One more than the running call's id: same peer, different call, so the id alone has to tell
    // them apart.
    second.PutAttribUL("callid", id + 1);
    answerer->OnProcessCmdPacket(second);
    CCmdPacket other("XNS_IM", "HUANGUP", kSelf, kPeer);
    other.PutAttribUL("callid", id + 1);
    answerer->OnProcessCmdPacket(other);
    ASSERT_NE(answerer->RingDlg(), nullptr);
    EXPECT_EQ(answerer->RingDlg()->CallId(), id);
    EXPECT_FALSE(Shown(answerer).contains(T("im.avcall.cancelled")));

    // In the call, another call's "HUANGUP" leaves it running; the peer's own ends it.
    answerer->RingDlg()->OnButton(CImVideoRingDlg::IDC_ACCEPT);
    ASSERT_TRUE(PumpUntil([&] {
        return caller->VideoDlg() && answerer->VideoDlg() && caller->VideoDlg()->IsAnswered() &&
               answerer->VideoDlg()->IsAnswered();
    }));
    answerer->OnProcessCmdPacket(other);
    EXPECT_NE(answerer->VideoDlg(), nullptr);
    // A call offered during the call does not ring.
    answerer->OnProcessCmdPacket(second);
    EXPECT_EQ(answerer->RingDlg(), nullptr);
    CCmdPacket own("XNS_IM", "HUANGUP", kSelf, kPeer);
    own.PutAttribUL("callid", id);
    answerer->OnProcessCmdPacket(own);
    EXPECT_EQ(answerer->VideoDlg(), nullptr);
    EXPECT_TRUE(Shown(answerer).contains(T("im.avcall.hangup")));
    EXPECT_EQ(NoticeOf(answerer), T("im.avcall.hangup"));
}

// No caller window takes part: the CALL is made by hand with an id for which the relay has no
// channel, so the callee rings normally and fails only on joining.
TEST_F(VideoCallTest, JoiningAnUnknownChannelEndsWithANetworkErrorAndAHangUp) {
    CCmdPacket call("XNS_IM", "CALL", kSelf, kPeer);
    call.PutAttribUL("callid", 424242);
    call.PutAttribUC("type", 1);
    call.PutAttribUL("width", 320);
    call.PutAttribUL("height", 240);
    answerer->OnProcessCmdPacket(call);
    ASSERT_NE(answerer->RingDlg(), nullptr);
    answerer->RingDlg()->OnButton(CImVideoRingDlg::IDC_ACCEPT);
    // Has to be read before events are pumped, while the window is still connecting; the failure
    // then removes it.
    EXPECT_EQ(answerer->VideoDlg()->Caption(), T("im.avcall.connecting"));
    ASSERT_TRUE(PumpUntil([&] { return answerer->VideoDlg() == nullptr; }));
    EXPECT_TRUE(Shown(answerer).contains(T("QZVideoSet.NetError")));
    // The callee still reports the end with the offered id, so that a caller would not be left
    // waiting for an answer.
    ASSERT_EQ(SentBy(*callee, "HUANGUP").size(), 1u);
    EXPECT_EQ(SentBy(*callee, "HUANGUP")[0].GetAttribUL("callid"), 424242u);
}

TEST_F(VideoCallTest, TheRelayGoingEndsTheCallWithANetworkErrorOnBothSides) {
    ASSERT_TRUE(Connect());
    // Neither side hangs up here, so no HUANGUP explains the lost channel. With the closed wait
    // set to 0 in SetUp(), both windows report the error without waiting for one.
    relay.Stop();
    ASSERT_TRUE(PumpUntil([&] { return caller->VideoDlg() == nullptr && answerer->VideoDlg() == nullptr; }));
    EXPECT_TRUE(Shown(caller).contains(T("QZVideoSet.NetError")));
    EXPECT_TRUE(Shown(answerer).contains(T("QZVideoSet.NetError")));
}

}  // namespace
