// The video window alone: the caller's window on the in-memory relay, the peer's commands
// handed in by the test, the switches, the timers and the tear-down.
#include <QPointer>
#include <avengine/MediaPacket.h>
#include <mediafixture/LoopbackRelay.h>
#include <vidshow/VideoPlay.h>

#include "DlgMsgSupport.h"
#include "DlgVideoCallSet.h"
#include "PngButton.h"
#include "VideoCallSupport.h"

using namespace chattest;
using qzavengine::CMediaPacket;

namespace {

// Counts what the engine is done with: registered after it, it sees each frame or buffer last.
class Done : public qzavengine::ViECaptureObserver, public qzavengine::AudioCaptureObserver {
public:
    explicit Done(qzavengine::CmediaEngine* engine)
        : m_camera(qzavengine::ViECapture::GetInterface(engine)), m_mic(qzavengine::AudioCapture::GetInterface(engine)) {
        m_camera->AddObserver(this);
        m_mic->AddObserver(this);
    }
    ~Done() override {
        m_camera->RemoveObserver(this);
        m_mic->RemoveObserver(this);
        m_camera->Release();
        m_mic->Release();
    }
    bool OnCaptureFrame(const qzavengine::MediaBuffer*) override { return Add(m_frames); }
    bool OnCaptureData(const qzavengine::MediaBuffer*) override { return Add(m_buffers); }
    bool WaitFrames(size_t n) { return Wait(m_frames, n); }
    bool WaitBuffers(size_t n) { return Wait(m_buffers, n); }
    size_t Frames() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_frames;
    }
    size_t Buffers() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_buffers;
    }

private:
    bool Add(size_t& n) {
        std::lock_guard<std::mutex> g(m_lock);
        ++n;
        m_cv.notify_all();
        return true;
    }
    bool Wait(size_t& n, size_t want) {
        std::unique_lock<std::mutex> l(m_lock);
        return m_cv.wait_for(l, std::chrono::seconds(10), [&] { return n >= want; });
    }
    qzavengine::ViECapture* m_camera;
    qzavengine::AudioCapture* m_mic;
    std::mutex m_lock;
    std::condition_variable m_cv;
    size_t m_frames = 0, m_buffers = 0;
};

class VideoWindowTest : public DlgMsgFixture {
protected:
    void SetUp() override {
        DlgMsgFixture::SetUp();
        core->SetPermission(1088, 1);
        tagMcuServerAddr a;
        a.sip0 = "127.0.0.1";
        a.ip0 = 0x7F000001;
        a.port = 9;
        core->SetCreateRelays({a});
        waveplay::SetRinger(&ringer);
        CIMVideoDlg::SetClock([this] { return ms; });
    }
    void TearDown() override {
        done.reset();
        core->Notify(CHATMSG_RELEASECONNECT);
        Drain();
        core.reset();
        Drain();
        engines.reset();
        waveplay::SetRinger(nullptr);
        CIMVideoDlg::SetClock(nullptr);
        DlgMsgFixture::TearDown();
    }
    CCmdPacket FromPeer(const char* cmd, uint32_t callId) {
        CCmdPacket p("XNS_IM", cmd, kPeer, kSelf);
        p.PutAttribUL("callid", callId);
        return p;
    }
    // Places a call that the peer answers; the window is then in the call.
    CIMVideoDlg* InCall(CDlgMsg* dlg) {
        const size_t calls = Sent("CALL").size();
        dlg->OnToolCommand(CDlgMsg::ID_VIDEO);
        if (!PumpUntil([&] { return Sent("CALL").size() == calls + 1; })) return nullptr;
        CCmdPacket answer = FromPeer("ANSWER", Sent("CALL").back().GetAttribUL("callid"));
        dlg->OnProcessCmdPacket(answer);
        if (!dlg->VideoDlg() || !dlg->VideoDlg()->IsAnswered()) return nullptr;
        done = std::make_unique<Done>(dlg->VideoDlg()->Engine());
        return dlg->VideoDlg();
    }
    // Media packets of a type the window sent.
    size_t SentMedia(uint32_t type) {
        relay.Flush();
        size_t n = 0;
        for (auto& s : relay.SentPackets()) {
            CMediaPacket p(s.bytes.data(), int(s.bytes.size()));
            uint32_t t = 99;
            const uint8_t* block = nullptr;
            int length = 0;
            n += p.Read(&t, &block, &length) && t == type;
        }
        return n;
    }
    // A frame through the engine, and its packets counted.
    size_t Frame() {
        const size_t before = done->Frames();
        EXPECT_TRUE(engines->Side(0).camera->Emit(1));
        EXPECT_TRUE(done->WaitFrames(before + 1));
        return SentMedia(CMediaPacket::kVideo);
    }
    size_t Speak() {
        const size_t before = done->Buffers();
        engines->Side(0).mic->Push(std::vector<int16_t>(240, 3000));
        EXPECT_TRUE(done->WaitBuffers(before + 1));
        return SentMedia(CMediaPacket::kAudio);
    }
    // An audio packet from the peer, delivered; the bytes its window played.
    uint64_t Hear(uint32_t callId) {
        uint8_t block[30] = {};
        relay.Inject(callId, true, CMediaPacket::Build(CMediaPacket::kAudio, block, 30));
        relay.Flush();
        std::lock_guard<std::mutex> g(engines->Side(0).sink->mutex);
        return engines->Side(0).sink->playedBytes;
    }
    static QString Shown(CDlgMsg* dlg) { return ViewText(dlg); }

    mediafixture::LoopbackRelay relay;
    std::unique_ptr<CallEngines> engines = std::make_unique<CallEngines>(&relay, 1);
    std::unique_ptr<Done> done;
    RecordingRinger ringer;
    int64_t ms = 1000000;
};

TEST_F(VideoWindowTest, TheCallerSendsOneCallOfTypeOneAtItsFixedSizeAndTimesOutUnanswered) {
    CIniFile(QString::fromStdU16String(core->UserDir() + u"config.ini").toStdU16String())
        .SetIntKey(640, u"width", u"VideoSetting");
    CDlgMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    dlg->OnToolCommand(CDlgMsg::ID_VIDEO);
    ASSERT_NE(dlg->VideoDlg(), nullptr);
    EXPECT_EQ(dlg->Tabs().GetPane(CDlgMsg::kVideoTab), dlg->VideoDlg());
    EXPECT_EQ(dlg->VideoDlg()->Caption(), T("im.avcall.dialing"));
    ASSERT_TRUE(PumpUntil([&] { return Sent("CALL").size() == 1; }));
    const CCmdPacket call = Sent("CALL")[0];
    EXPECT_EQ(call.GetXns(), "XNS_IM");
    EXPECT_EQ(call.GetFromUID(), kSelf);
    EXPECT_EQ(call.GetToUID(), kPeer);
    EXPECT_EQ(call.GetAttribUC("type"), 1);
    EXPECT_EQ(call.GetAttribUL("width"), 320u);
    EXPECT_EQ(call.GetAttribUL("height"), 240u);
    EXPECT_EQ(call.GetAttribUL("callid"), relay.LastChannelId());
    EXPECT_TRUE(dlg->VideoDlg()->IsTimerActive(CIMVideoDlg::kAnswerTimer));
    // The video button again, while the call is set up: nothing new.
    dlg->OnToolCommand(CDlgMsg::ID_VIDEO);
    EXPECT_EQ(relay.Created(), 1);

    // No answer in time: a notice without a line, "HUANGUP" with the call id, the tab gone.
    dlg->VideoDlg()->OnTimer(CIMVideoDlg::kAnswerTimer);
    ASSERT_EQ(Sent("HUANGUP").size(), 1u);
    EXPECT_EQ(Sent("HUANGUP")[0].GetAttribUL("callid"), call.GetAttribUL("callid"));
    EXPECT_EQ(NoticeOf(dlg), T("QZVideoSet.Timeout"));
    EXPECT_FALSE(Shown(dlg).contains(T("QZVideoSet.Timeout")));
    ASSERT_TRUE(PumpUntil([&] { return dlg->VideoDlg() == nullptr; }));
    EXPECT_EQ(dlg->Tabs().GetPane(CDlgMsg::kVideoTab), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return relay.Destroyed() == relay.Created(); }));
    EXPECT_EQ(ringer.Playing(), "");
}

TEST_F(VideoWindowTest, CommandsOfOtherCallsChangeNothingAndTheAnswerStartsTheMedia) {
    CDlgMsg* dlg = Open();
    dlg->OnToolCommand(CDlgMsg::ID_VIDEO);
    ASSERT_TRUE(PumpUntil([&] { return Sent("CALL").size() == 1; }));
    const uint32_t id = Sent("CALL")[0].GetAttribUL("callid");
    for (const char* cmd : {"CALL_ACK", "ANSWER", "HUANGUP"}) {
        CCmdPacket other = FromPeer(cmd, id + 1);
        dlg->OnProcessCmdPacket(other);
    }
    // From someone else than the peer, with the right id.
    CCmdPacket stranger = FromPeer("HUANGUP", id);
    stranger.SetFromUID(8);
    dlg->OnProcessCmdPacket(stranger);
    ASSERT_NE(dlg->VideoDlg(), nullptr);
    EXPECT_FALSE(dlg->VideoDlg()->IsAnswered());
    EXPECT_TRUE(ringer.Calls().empty());

    // The callee's "CALL_ACK": the ring-back only when IsVideoBackRing is set.
    CCmdPacket ack = FromPeer("CALL_ACK", id);
    ack.PutAttribUL("width", 640);
    ack.PutAttribUL("height", 480);
    dlg->OnProcessCmdPacket(ack);
    EXPECT_TRUE(ringer.Calls().empty());
    CIniFile(core->UserDir() + u"config.ini").SetBoolKeyValue(true, u"IsVideoBackRing", u"VideoSetting");
    dlg->OnProcessCmdPacket(ack);
    EXPECT_EQ(ringer.Playing(), "CallBack.wav");

    CCmdPacket answer = FromPeer("ANSWER", id);
    dlg->OnProcessCmdPacket(answer);
    EXPECT_EQ(ringer.Playing(), "");
    EXPECT_TRUE(dlg->VideoDlg()->IsAnswered());
    EXPECT_EQ(dlg->VideoDlg()->Caption(), T("im.avcall.calling").replace("%s", "Zhang"));
    EXPECT_TRUE(engines->Side(0).camera->Running());
    EXPECT_EQ(engines->Side(0).camera->Width(), 320);
    // An answered call ignores the time-out.
    dlg->VideoDlg()->OnTimer(CIMVideoDlg::kAnswerTimer);
    EXPECT_TRUE(Sent("HUANGUP").empty());
    EXPECT_NE(dlg->VideoDlg(), nullptr);
}

TEST_F(VideoWindowTest, SwitchesStopAndResumeWhatTheyName) {
    CDlgMsg* dlg = Open();
    CIMVideoDlg* video = InCall(dlg);
    ASSERT_NE(video, nullptr);
    const uint32_t id = video->CallId();

    // 29064 before the first picture unchecks itself.
    video->Command(CIMVideoDlg::IDC_PEERPICTURE);
    EXPECT_FALSE(video->IsChecked(CIMVideoDlg::IDC_PEERPICTURE));
    EXPECT_TRUE(video->ShowsPeerVideo());

    // 29010: the own pane hides and video packets stop; unchecked they resume.
    size_t sent = Frame();
    ASSERT_GT(sent, 0u);
    video->Command(CIMVideoDlg::IDC_OWNCAMERA);
    EXPECT_TRUE(video->LocalPane().isHidden());
    EXPECT_EQ(Frame(), sent);
    video->Command(CIMVideoDlg::IDC_OWNCAMERA);
    EXPECT_FALSE(video->LocalPane().isHidden());
    EXPECT_GT(Frame(), sent);

    // 29066: sent audio stops and resumes.
    size_t spoken = Speak();
    ASSERT_GT(spoken, 0u);
    video->Command(CIMVideoDlg::IDC_MIC);
    EXPECT_EQ(Speak(), spoken);
    video->Command(CIMVideoDlg::IDC_MIC);
    EXPECT_GT(Speak(), spoken);

    // 29062: the peer's sound is not played while checked.
    Hear(id);
    ASSERT_TRUE(engines->Side(0).sink->WaitPlayed(480));
    const uint64_t heard = 480;
    video->Command(CIMVideoDlg::IDC_SPEAKER);
    EXPECT_FALSE(video->PlaysPeerAudio());
    EXPECT_EQ(Hear(id), heard);
    video->Command(CIMVideoDlg::IDC_SPEAKER);
    Hear(id);
    EXPECT_TRUE(engines->Side(0).sink->WaitPlayed(heard + 480));

    // The first peer picture: the peer pane gets its player and draws.
    const std::vector<char> key = [&] {
        for (auto& s : relay.SentPackets()) {
            CMediaPacket p(s.bytes.data(), int(s.bytes.size()));
            uint32_t t = 99;
            const uint8_t* b = nullptr;
            int n = 0;
            if (p.Read(&t, &b, &n) && t == CMediaPacket::kVideo) return s.bytes;
        }
        return std::vector<char>();
    }();
    ASSERT_FALSE(key.empty());
    relay.Inject(id, true, key);
    relay.Flush();
    EXPECT_TRUE(video->FirstPictureSeen());
    Drain();
    EXPECT_TRUE(video->RemotePane().HasVideo());
    QWidget* player = vidshow::PaneOf(&video->RemotePane());
    ASSERT_NE(player, nullptr);
    // The next picture is drawn.
    relay.Inject(id, true, key);
    relay.Flush();
    ASSERT_TRUE(PumpUntil([&] { return vidshow::PaintCount(player) > 0; }));
    // Now 29064 hides the peer's pictures and shows the background; unchecked they come back.
    video->Command(CIMVideoDlg::IDC_PEERPICTURE);
    EXPECT_TRUE(video->IsChecked(CIMVideoDlg::IDC_PEERPICTURE));
    EXPECT_FALSE(video->ShowsPeerVideo());
    EXPECT_FALSE(video->RemotePane().HasVideo());
    video->Command(CIMVideoDlg::IDC_PEERPICTURE);
    EXPECT_TRUE(video->ShowsPeerVideo());
    EXPECT_TRUE(video->RemotePane().HasVideo());

    // 29065 twice: the panes swap and come back, each with a new player.
    const QRect big = video->RemotePane().geometry(), small = video->LocalPane().geometry();
    EXPECT_EQ(big, QRect(2, 25, 425, 322));
    EXPECT_EQ(small, QRect(340, 27, 80, 60));
    // Watched, not compared by address: a new player may be made where the freed one was.
    const QPointer<QWidget> remotePlayer = vidshow::PaneOf(&video->RemotePane());
    video->Command(CIMVideoDlg::IDC_SWAP);
    EXPECT_EQ(video->LocalPane().geometry(), big);
    EXPECT_EQ(video->RemotePane().geometry(), small);
    video->Command(CIMVideoDlg::IDC_SWAP);
    EXPECT_EQ(video->RemotePane().geometry(), big);
    EXPECT_EQ(video->LocalPane().geometry(), small);
    EXPECT_TRUE(video->RemotePane().isVisible() && video->LocalPane().isVisible());
    ASSERT_NE(vidshow::PaneOf(&video->RemotePane()), nullptr);
    EXPECT_TRUE(remotePlayer.isNull()) << "the old player is still there";
    EXPECT_NE(vidshow::PaneOf(&video->LocalPane()), nullptr);
}

TEST_F(VideoWindowTest, TheCallTimerCountsAndClosingTheTabLeavesNoEngine) {
    CDlgMsg* dlg = Open();
    CIMVideoDlg* video = InCall(dlg);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->TimeText(), "00:00");
    EXPECT_TRUE(video->IsTimerActive(CIMVideoDlg::kClockTimer));
    ms += 999;
    video->OnTimer(CIMVideoDlg::kClockTimer);
    EXPECT_EQ(video->TimeText(), "00:00");
    ms += 65 * 1000;
    video->OnTimer(CIMVideoDlg::kClockTimer);
    EXPECT_EQ(video->TimeText(), "01:05");
    ms += 10 * 60 * 1000;
    video->OnTimer(CIMVideoDlg::kClockTimer);
    EXPECT_EQ(video->TimeText(), "11:05");

    // The hang-up button: "HUANGUP", then the tab and the engine go; the channel's end is no error.
    done.reset();
    QPointer<CIMVideoDlg> guard(video);
    video->Command(CIMVideoDlg::IDC_HANGUP);
    ASSERT_EQ(Sent("HUANGUP").size(), 1u);
    EXPECT_EQ(Sent("HUANGUP")[0].GetAttribUL("callid"), relay.LastChannelId());
    ASSERT_TRUE(PumpUntil([&] { return guard.isNull(); }));
    EXPECT_EQ(dlg->VideoDlg(), nullptr);
    EXPECT_EQ(relay.Destroyed(), relay.Created());
    EXPECT_FALSE(engines->Side(0).camera->Running());
    EXPECT_FALSE(Shown(dlg).contains(T("QZVideoSet.NetError")));
}

TEST_F(VideoWindowTest, ALostChannelEndsTheCallUnlessItWasHungUp) {
    CDlgMsg* dlg = Open();
    CIMVideoDlg* video = InCall(dlg);
    ASSERT_NE(video, nullptr);
    // Hung up first (the peer's "HUANGUP" sets the flag): the channel's end says nothing.
    video->SetHungUp();
    relay.CloseChannel(video->CallId(), 1);
    relay.Flush();
    Drain();
    ASSERT_NE(dlg->VideoDlg(), nullptr);
    EXPECT_FALSE(Shown(dlg).contains(T("QZVideoSet.NetError")));
    dlg->CloseVideoTab();
    done.reset();
    Drain();

    // A call whose channel the relay closes, waiting for a "HUANGUP".
    const auto closed = [&] {
        CIMVideoDlg* v = InCall(dlg);
        if (!v) return v;
        done.reset();
        relay.CloseChannel(v->CallId(), 1);
        return PumpUntil([&] { return v->IsTimerActive(CIMVideoDlg::kClosedTimer); }) ? v : nullptr;
    };
    // The peer hangs up: its channel's end comes first, its "HUANGUP" after it; the call ends
    // as hung up, not as an error.
    video = closed();
    ASSERT_NE(video, nullptr);
    ASSERT_NE(dlg->VideoDlg(), nullptr);
    CCmdPacket hangup = FromPeer("HUANGUP", video->CallId());
    dlg->OnProcessCmdPacket(hangup);
    ASSERT_TRUE(PumpUntil([&] { return dlg->VideoDlg() == nullptr; }));
    EXPECT_EQ(NoticeOf(dlg), T("im.avcall.hangup"));
    EXPECT_FALSE(Shown(dlg).contains(T("QZVideoSet.NetError")));
    Drain();

    // No "HUANGUP" follows: the error with a line, the tab gone.
    video = closed();
    ASSERT_NE(video, nullptr);
    EXPECT_FALSE(Shown(dlg).contains(T("QZVideoSet.NetError")));
    video->OnTimer(CIMVideoDlg::kClosedTimer);
    ASSERT_TRUE(PumpUntil([&] { return dlg->VideoDlg() == nullptr; }));
    EXPECT_TRUE(Shown(dlg).contains(T("QZVideoSet.NetError")));
    EXPECT_EQ(NoticeOf(dlg), T("QZVideoSet.NetError"));
}

TEST_F(VideoWindowTest, AChannelThatCannotBeMadeEndsTheCallWithoutACall) {
    CDlgMsg* dlg = Open();
    // No relay at all, then a relay that fails the creation.
    core->SetCreateRelays({});
    dlg->OnToolCommand(CDlgMsg::ID_VIDEO);
    ASSERT_TRUE(PumpUntil([&] { return dlg->VideoDlg() == nullptr; }));
    EXPECT_TRUE(Shown(dlg).contains(T("QZVideoSet.NetError")));

    tagMcuServerAddr a;
    a.sip0 = "127.0.0.1";
    a.port = 9;
    core->SetCreateRelays({a});
    relay.SetFailCreates(true);
    dlg->OnToolCommand(CDlgMsg::ID_VIDEO);
    ASSERT_NE(dlg->VideoDlg(), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return dlg->VideoDlg() == nullptr; }));
    EXPECT_TRUE(Sent("CALL").empty());
    EXPECT_EQ(Shown(dlg).count(T("QZVideoSet.NetError")), 2);
}

TEST_F(VideoWindowTest, AnOfflinePeerCannotBeCalled) {
    CDlgMsg* dlg = Open();
    for (uint8_t status : {uint8_t(USER_STATUS_HIDE), uint8_t(USER_STATUS_OFFLINE)}) {
        dlg->UpdateUserStatus(kPeer, status);
        dlg->OnToolCommand(CDlgMsg::ID_VIDEO);
        EXPECT_EQ(dlg->VideoDlg(), nullptr);
        EXPECT_EQ(NoticeOf(dlg), T("im.off.cannotCallVideo"));
        EXPECT_FALSE(Shown(dlg).contains(T("im.off.cannotCallVideo")));
    }
    EXPECT_EQ(relay.Created(), 0);
}

TEST_F(VideoWindowTest, ThePeerGoingOfflineEndsTheCall) {
    CDlgMsg* dlg = Open();
    ASSERT_NE(InCall(dlg), nullptr);
    done.reset();
    dlg->UpdateUserStatus(kPeer, USER_STATUS_OFFLINE);
    EXPECT_EQ(dlg->VideoDlg(), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return relay.Destroyed() == relay.Created(); }));
}

// The settings dialog opened during a call has an engine of its own: both keep coding.
TEST_F(VideoWindowTest, SettingsOpenedDuringACallLeaveBothEnginesCoding) {
    CDlgMsg* dlg = Open();
    CIMVideoDlg* video = InCall(dlg);
    ASSERT_NE(video, nullptr);
    CallDevices settings;
    CDlgVideoCallSet::SetEngineFactory([&] {
        qzavengine::EngineParts parts;
        parts.makeCapture = [mic = settings.mic](IAudioCaptureCallback* cb) { return micgrab::CreateAudioCapture(cb, mic); };
        parts.makePlayer = [sink = settings.sink] {
            return waveplay::CreatePlayer(std::make_unique<waveplay::RecordingSink>(sink));
        };
        parts.makeVideoCapture = [camera = settings.camera](IVideoCallback* cb) {
            return camgrab::CreateVideoCapture(cb, camera);
        };
        return qzavengine::CreateEngine(parts);
    });
    const size_t before = Frame();
    dlg->OnToolCommand(CDlgMsg::ID_VIDEOSET);
    CDlgVideoCallSet* set = CDlgVideoCallSet::Instance();
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(settings.camera->Emit(1));
    settings.mic->Push(std::vector<int16_t>(240, 1000));
    ASSERT_TRUE(PumpUntil([&] {
        return set->IsItemChecked(CDlgVideoCallSet::IDC_CAMERA_OK) && set->IsItemChecked(CDlgVideoCallSet::IDC_MIC_OK);
    }));
    EXPECT_GT(Frame(), before);
    EXPECT_GT(Speak(), 0u);
    EXPECT_TRUE(engines->Side(0).camera->Running());
    set->Command(CDlgVideoCallSet::IDC_SAVE_CLOSE);
    Drain();
    EXPECT_EQ(CDlgVideoCallSet::Instance(), nullptr);
    EXPECT_GT(Frame(), before + 1);
    CDlgVideoCallSet::SetEngineFactory(nullptr);
}

}  // namespace

// A machine without a camera or a microphone: the call connects with what there is, and the
// window says in words what the partner misses.
struct Devices {
    int cameras;
    bool mic;
    const char* text;  // the language key, or null for nothing said
};
const Devices kDevices[] = {{2, true, nullptr},
                            {0, true, "im.avcall.nocamera"},
                            {2, false, "im.avcall.nomic"},
                            {0, false, "im.avcall.nodevices"}};

class VideoDevices : public VideoWindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(VideoDevices, TheCallConnectsAndTheWindowSaysWhatIsMissing) {
    const Devices& d = kDevices[GetParam()];
    engines->Side(0).camera->SetCameras(d.cameras);
    engines->Side(0).mic->SetPresent(d.mic);
    CDlgMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    CIMVideoDlg* video = InCall(dlg);
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(video->IsAnswered());
    EXPECT_EQ(video->DevicesText(), d.text ? T(d.text) : QString());
    // What there is goes out; what is missing does not.
    if (d.mic) EXPECT_GT(Speak(), 0u);
    if (d.cameras) EXPECT_GT(Frame(), 0u);
    EXPECT_EQ(engines->Side(0).camera->Running(), d.cameras > 0);
    // The peer's sound still plays.
    Hear(relay.LastChannelId());
    EXPECT_TRUE(engines->Side(0).sink->WaitPlayed(1));
}

INSTANTIATE_TEST_SUITE_P(CameraAndMicrophone, VideoDevices, ::testing::Range(0, int(std::size(kDevices))));

TEST_F(VideoWindowTest, AShortWindowGrowsUntilTheCallWindowIsWhole) {
    CDlgMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    dlg->resize(640, 480);
    QCoreApplication::processEvents();
    CIMVideoDlg* video = InCall(dlg);
    ASSERT_NE(video, nullptr);
    EXPECT_GE(video->height(), 390);
    QWidget* hangup = qzui::GetDlgItem(video, CIMVideoDlg::IDC_HANGUP);
    ASSERT_NE(hangup, nullptr);
    EXPECT_TRUE(video->rect().contains(hangup->geometry())) << "the hang-up button is cut off";
    // No taller than the screen.
    EXPECT_LE(dlg->height(), dlg->screen()->availableGeometry().height());
}
