/*
 * Runs the engine's audio path both ways: pushed microphone buffers come out as packets on a
 * loopback relay, and injected packets come back as observer events holding decoded sound. Sound
 * pushed through the rig's microphone is handled asynchronously, so tests wait on a counting
 * observer placed behind the engine before they look at the relay. Calling the stored capture
 * callback directly is a plain call, and its results are checked straight after it. One block is
 * 30 ms: 240 samples at 8 kHz, 480 bytes of 16-bit sound, 30 coded bytes.
 */
#include "EngineRig.h"

namespace enginetest {
namespace {

using mediafixture::Bytes;
using mediafixture::Silence;

// A caller engine on a channel, capturing, with a counter after the engine.
struct Sending {
    // Declared first because the rig's initializer takes its address; members are built in this
    // order and destroyed in reverse, so the relay also outlives the rig.
    mediafixture::LoopbackRelay relay;
    Rig rig{&relay};
    EventLog log;
    CaptureCounter counter;
    uint32_t id = 0;
    // Blocks handed in since the start. The counter is never reset, so each wait needs this
    // running total.
    size_t pushed = 0;

    Sending() {
        id = rig.Create(log);
        rig.capture->AddObserver(&counter);
        EXPECT_EQ(rig.capture->StartCapture(), 1);
        // A repeated start answers 1 again but makes no second capture device, as the next check
        // shows.
        EXPECT_EQ(rig.capture->StartCapture(), 1);
        EXPECT_EQ(rig.capturesMade, 1);
    }
    // One 30 ms capture, returned once the engine has handled it.
    void Capture(const std::vector<uint8_t>& bytes) {
        rig.mic->Push(bytes.data(), static_cast<int>(bytes.size()));
        // Counts whole 480-byte blocks, so a buffer shorter than that would add nothing and the
        // wait below would not cover it.
        pushed += bytes.size() / 480;
        ASSERT_TRUE(counter.WaitFor(pushed));
    }
};

TEST(EngineAudio, CapturesAreSentOnlyWhileAudioSendingIsOn) {
    Sending s;
    s.rig.base->StartSendVideo();  // the stream runs, audio stays off
    s.Capture(Bytes(Silence(240)));
    // No wait is needed before this check: the counter stands behind the engine, so the engine has
    // already passed the block over.
    EXPECT_TRUE(s.relay.SentPackets().empty());

    s.rig.base->StartSendAudio();
    s.Capture(Bytes(Silence(240)));
    ASSERT_TRUE(s.relay.WaitSent(1));
    auto sent = s.relay.SentPackets();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].fromCreater);
    CMediaPacket p(sent[0].bytes.data(), static_cast<int>(sent[0].bytes.size()));
    EXPECT_EQ(p.GetAttribUL("PacketType"), 1u);
    // The stated length and the real size of the attached data are checked separately. 240 samples
    // make three frames of 10 bytes, hence 30.
    EXPECT_EQ(p.GetAttribUL("MediaDataLen"), 30u);
    int n = 0;
    p.GetAttribDT(n);
    EXPECT_EQ(n, 30);

    s.rig.base->StopSendAudio();
    s.Capture(Bytes(Silence(240)));
    EXPECT_EQ(s.relay.SentPackets().size(), 1u);
}

TEST(EngineAudio, LongCapturesAreTakenIn30msSteps) {
    Sending s;
    s.rig.base->StartSendAudio();
    ASSERT_NE(s.rig.callback, nullptr);
    // The packet count is the length divided by 480, rounded up: 2400 gives 5, 1000 gives two full
    // blocks and a rest of 40 bytes that still makes a third, 100 gives 1 and 0 gives none.
    struct Case {
        size_t bytes;
        size_t packets;
    } cases[] = {{2400, 5}, {1000, 3}, {100, 1}, {0, 0}};
    size_t total = 0;
    for (const Case& c : cases) {
        // Straight into the engine's microphone callback, as a device with larger buffers would.
        std::vector<uint8_t> big(c.bytes, 0x11);
        s.rig.callback->OnAudioCaptureData(big.empty() ? nullptr : big.data(), static_cast<int>(big.size()));
        total += c.packets;
        EXPECT_EQ(s.relay.SentPackets().size(), total) << c.bytes;
    }
    // Even the packets made from the 40-byte and 100-byte rests carry a full 30-byte block.
    for (const auto& sent : s.relay.SentPackets()) {
        uint32_t type = 0;
        std::vector<uint8_t> block;
        ASSERT_TRUE(ParseSent(sent.bytes, &type, &block));
        EXPECT_EQ(block.size(), 30u);
    }
}

TEST(EngineAudio, SpeakerOpensOnceAt8kMonoAndPlaysOnlyWhenOpen) {
    mediafixture::LoopbackRelay relay;
    Rig rig(&relay);
    uint8_t pcm[480] = {};
    EXPECT_FALSE(rig.play->PlayData(pcm, 480));
    // Stereo at 16 kHz is accepted here, yet the device is opened as 8 kHz mono, as the checks on
    // the sink show.
    EXPECT_TRUE(rig.play->SetFormat(2, 16, 16000));
    EXPECT_EQ(rig.play->OpenAudioDev(), 1);
    // Opening an open speaker answers 0 and makes no second player.
    EXPECT_EQ(rig.play->OpenAudioDev(), 0);
    EXPECT_EQ(rig.playersMade, 1);
    {
        std::lock_guard<std::mutex> lock(rig.sink->mutex);
        ASSERT_EQ(rig.sink->opened.size(), 1u);
        EXPECT_EQ(rig.sink->opened[0].channels, 1);
        EXPECT_EQ(rig.sink->opened[0].bitsPerSample, 16);
        EXPECT_EQ(rig.sink->opened[0].samplesPerSec, 8000u);
    }
    EXPECT_TRUE(rig.play->PlayData(pcm, 480));
    EXPECT_TRUE(rig.sink->WaitPlayed(480));
    // The last use closes the speaker.
    EXPECT_EQ(rig.play->Release(), 0);
    rig.play = nullptr;
    std::lock_guard<std::mutex> lock(rig.sink->mutex);
    EXPECT_EQ(rig.sink->closes, 1);
}

TEST(EngineAudio, AReceivedPacketBecomesTheEchoReference) {
    mediafixture::LoopbackRelay relay;
    Rig rig(&relay);
    EventLog log;
    uint32_t id = rig.Create(log);
    rig.base->StartReceive();

    // A packet coded from speech by a coder of the test's own.
    mediafixture::SpeechLike voice(9);
    auto pcm = voice.Next(240);
    G729Encoder enc;
    uint8_t block[30];
    for (int f = 0; f < 3; ++f) enc.Encode(&pcm[f * 80], block + f * 10);
    relay.Inject(id, true, AudioPacket(block, 30));
    // Event 0 reports the channel's creation, so the audio is the second event, at index 1.
    ASSERT_TRUE(log.WaitFor(2));
    Event ev = log.Events()[1];
    ASSERT_EQ(ev.type, MEDIA_EVENT_AUDIO);
    ASSERT_EQ(ev.bytes.size(), 480u);

    // A fresh decoder gives the same samples only because the engine's decoder has had no frame
    // before these either; its state carries over from frame to frame.
    G729Decoder dec;
    mediafixture::Pcm want(240);
    for (int f = 0; f < 3; ++f) dec.Decode(block + f * 10, &want[f * 80]);
    EXPECT_EQ(mediafixture::Samples(ev.bytes.data(), 480), want);

    auto ref = rig.Impl()->EchoReference();
    // The first 480 bytes are the block just decoded, and the other 1520 are still zero.
    ASSERT_EQ(ref.size(), 2000u);
    EXPECT_TRUE(std::equal(ev.bytes.begin(), ev.bytes.end(), ref.begin()));
    EXPECT_TRUE(std::all_of(ref.begin() + 480, ref.end(), [](uint8_t b) { return b == 0; }));
}

TEST(EngineAudio, BadPacketsRaiseNothing) {
    mediafixture::LoopbackRelay relay;
    Rig rig(&relay);
    EventLog log;
    uint32_t id = rig.Create(log);
    rig.base->StartReceive();

    // Sets the stated length apart from the real one, so that the two can disagree.
    auto withLength = [](uint32_t stated, int actual) {
        CMediaPacket p;
        p.PutAttribUL("PacketType", 1);
        p.PutAttribUL("MediaDataLen", stated);
        std::vector<char> block(static_cast<size_t>(actual), 'x');
        p.PutAttribDT(block.data(), actual);
        return p.GetData();
    };
    auto withoutType = [] {
        CMediaPacket p;
        p.PutAttribUL("MediaDataLen", 30);
        std::vector<char> block(30, 'x');
        p.PutAttribDT(block.data(), 30);
        return p.GetData();
    };
    // Lengths that disagree, lengths that agree but are not 30 (such as 9 and 9), a packet without
    // a type, and raw bytes not built as a packet.
    std::vector<std::vector<char>> bad = {
        withLength(30, 29), withLength(30, 31), withLength(1000, 30), withLength(0, 30),
        withLength(0, 0),   withLength(9, 9),   withLength(20, 20),   withLength(31, 31),
        withLength(1000, 1000), withoutType(),  {'\x00'},             {'\xff', '\xff', '\xff', '\xff', 'a'},
        std::vector<char>(64, '<'),
    };
    for (auto& packet : bad) relay.Inject(id, true, packet);
    relay.Flush();
    // The one event is the creation report.
    EXPECT_EQ(log.Events().size(), 1u);
    EXPECT_EQ(log.Count(MEDIA_EVENT_AUDIO), 0u);
    // The echo reference is untouched.
    auto ref = rig.Impl()->EchoReference();
    EXPECT_TRUE(std::all_of(ref.begin(), ref.end(), [](uint8_t b) { return b == 0; }));
    // A well-formed packet still gets through, so the silence above came from the packets and not
    // from a receiver that was off or stuck.
    relay.Inject(id, true, withLength(30, 30));
    ASSERT_TRUE(log.WaitFor(2));
}

TEST(EngineAudio, NothingIsCodedOrDecodedOnceTheMediaStateIsFreed) {
    Sending s;
    s.rig.base->StartSendAudio();
    s.rig.base->StartReceive();
    // Another use keeps the channel; the last release frees the coders while capture runs.
    EXPECT_EQ(s.rig.base->Release(), 0);
    s.rig.base = nullptr;
    s.Capture(Bytes(Silence(240)));
    uint8_t block[30] = {};
    s.relay.Inject(s.id, true, AudioPacket(block, 30));
    s.relay.Flush();
    EXPECT_TRUE(s.relay.SentPackets().empty());
    EXPECT_EQ(s.log.Count(MEDIA_EVENT_AUDIO), 0u);
    // Empty, unlike the 2000 zero bytes that a live media state holds before any sound arrives.
    EXPECT_TRUE(s.rig.Impl()->EchoReference().empty());
}

TEST(EngineAudio, StartCaptureReportsAMissingMicrophone) {
    mediafixture::LoopbackRelay relay;
    Rig rig(&relay);
    rig.mic->SetPresent(false);
    EXPECT_EQ(rig.capture->StartCapture(), 0);
    rig.mic->SetPresent(true);
    // A failed start leaves nothing behind that blocks a later one.
    EXPECT_EQ(rig.capture->StartCapture(), 1);
    EXPECT_EQ(rig.capture->StopCapture(), 1);
    // Stopping a capture that is already stopped answers 1 too.
    EXPECT_EQ(rig.capture->StopCapture(), 1);
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

// Answers `result` and counts.
class Tap : public AudioCaptureObserver {
public:
    explicit Tap(bool result) : m_result(result) {}
    bool OnCaptureData(const MediaBuffer* b) override {
        if (!b) return false;
        ++calls;
        bytes += b->length;
        return m_result;
    }
    int calls = 0;
    uint32_t bytes = 0;

private:
    bool m_result;
};

TEST(EngineAudio, CaptureObserversWithoutTheEngineAndAFalseAnswer) {
    // A settings dialog: the microphone without Init, so the engine codes nothing.
    mediafixture::LoopbackRelay relay;
    Rig rig(&relay);
    Tap first(true), stopper(false), late(true);
    CaptureCounter counter;
    rig.capture->AddObserver(&first);
    rig.capture->AddObserver(&counter);
    ASSERT_EQ(rig.capture->StartCapture(), 1);
    rig.mic->Push(mediafixture::Silence(480));
    // 480 samples are 960 bytes, so one push reaches the observers as two blocks.
    ASSERT_TRUE(counter.WaitFor(2));
    EXPECT_EQ(first.calls, 2);
    EXPECT_EQ(first.bytes, 960u);
    EXPECT_TRUE(relay.SentPackets().empty());

    // Taken out and added again below so that it ends up behind the observer that answers false.
    rig.capture->RemoveObserver(&counter);
    rig.capture->AddObserver(&stopper);
    rig.capture->AddObserver(&late);
    rig.capture->AddObserver(&counter);
    // Called directly because the counter now stands behind the stopper and is never reached, so
    // waiting on it could not succeed.
    rig.callback->OnAudioCaptureData(std::vector<uint8_t>(480).data(), 480);
    EXPECT_EQ(first.calls, 3);
    EXPECT_EQ(stopper.calls, 1);
    EXPECT_EQ(late.calls, 0);
    EXPECT_EQ(rig.capture->StopCapture(), 1);
}

}  // namespace
}  // namespace enginetest
