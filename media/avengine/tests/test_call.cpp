#include "EngineRig.h"

#include <datarelay/DataRelay.h>

#include "RelayStreams.h"

namespace enginetest {
namespace {

using mediafixture::Bytes;
using mediafixture::Pcm;

// A call window's part: speaker on, microphone on, sending and receiving.
void Talk(Rig& rig, Speaker& speaker) {
    rig.base->AddChannelObserver(&speaker);
    EXPECT_EQ(rig.play->OpenAudioDev(), 1);
    rig.base->StartReceive();
    EXPECT_EQ(rig.base->StartSendAudio(), 1);
    EXPECT_EQ(rig.capture->StartCapture(), 1);
}

Pcm Played(Rig& rig) {
    std::lock_guard<std::mutex> lock(rig.sink->mutex);
    return mediafixture::Samples(rig.sink->played.data(), rig.sink->played.size());
}

TEST(EngineCall, CallerAndCalleeHearEachOther) {
    mediafixture::LoopbackRelay relay;
    Rig caller(&relay), callee(&relay);
    EventLog callerLog, calleeLog;
    uint32_t id = caller.Create(callerLog);
    callee.Join(calleeLog, id);
    Speaker callerSpeaker(caller.play), calleeSpeaker(callee.play);
    Talk(caller, callerSpeaker);
    Talk(callee, calleeSpeaker);

    // Two seconds of each tone in 30 ms buffers, both directions at once, one buffer a side
    // at a time as a real microphone delivers them: the far end's speech then reaches each
    // echo canceller as its reference in the order of a call, whatever the threads do.
    const int packets = 66;
    mediafixture::Tone a(440, 8000), b(1000, 8000);
    for (int i = 0; i < packets; ++i) {
        caller.mic->Push(a.Next(240));
        callee.mic->Push(b.Next(240));
        ASSERT_TRUE(caller.sink->WaitPlayed((i + 1) * 480u));
        ASSERT_TRUE(callee.sink->WaitPlayed((i + 1) * 480u));
    }

    Pcm atCaller = Played(caller), atCallee = Played(callee);
    // Past the first half second, while the coders and the noise estimate settle.
    size_t from = 4000;
    double c440 = mediafixture::ToneLevel(atCaller, 440, 8000, from), c1k = mediafixture::ToneLevel(atCaller, 1000, 8000, from);
    double e440 = mediafixture::ToneLevel(atCallee, 440, 8000, from), e1k = mediafixture::ToneLevel(atCallee, 1000, 8000, from);
    EXPECT_GT(c1k, 1000) << "caller hears " << c1k << " of 1 kHz";
    EXPECT_GT(c1k, 10 * c440);
    EXPECT_GT(e440, 1000) << "callee hears " << e440 << " of 440 Hz";
    EXPECT_GT(e440, 10 * e1k);

    EXPECT_GT(caller.base->GetRecvRate(), 0.0f);
    caller.base->StopReceive();
    caller.base->StopSendAudio();
    EXPECT_EQ(caller.base->DeleteChannel(), 0);
    EXPECT_EQ(callee.base->DeleteChannel(), 0);
}

bool PlayedWithin(Rig& rig, uint64_t bytes, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(rig.sink->mutex);
    return rig.sink->cv.wait_for(lock, wait, [&] { return rig.sink->playedBytes >= bytes; });
}

uint64_t PlayedBytes(Rig& rig) {
    std::lock_guard<std::mutex> lock(rig.sink->mutex);
    return rig.sink->playedBytes;
}

// The engine's own streams: a caller and a callee meet on a relay data channel.
TEST(EngineCall, CallerAndCalleeMeetOnTheRelayAndHearEachOther) {
    datarelay::Relay relay;
    tagMcuServerAddr address;
    address.sip0 = "127.0.0.1";
    address.ip0 = 0x7F000001;
    address.port = relay.Port();
    Rig caller(&RelayStreamFactory(), address), callee(&RelayStreamFactory(), address);
    EventLog callerLog, calleeLog;
    uint32_t id = caller.Create(callerLog);
    ASSERT_NE(id, 0u);
    callee.Join(calleeLog, id);
    Speaker callerSpeaker(caller.play), calleeSpeaker(callee.play);
    Talk(caller, callerSpeaker);
    Talk(callee, calleeSpeaker);

    // The first buffers may pass the relay before it tells the caller's side of the join:
    // speak silence until each side hears the other.
    const std::vector<int16_t> silence(240, 0);
    bool through = false;
    for (int i = 0; i < 200 && !through; ++i) {
        caller.mic->Push(silence);
        callee.mic->Push(silence);
        through = PlayedWithin(caller, 1, std::chrono::milliseconds(20)) &&
                  PlayedWithin(callee, 1, std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(through) << "no sound crossed the relay";
    // Let the silence that is still under way arrive.
    uint64_t callerStart = PlayedBytes(caller), calleeStart = PlayedBytes(callee);
    while (PlayedWithin(caller, callerStart + 480, std::chrono::milliseconds(100)) ||
           PlayedWithin(callee, calleeStart + 480, std::chrono::milliseconds(100))) {
        callerStart = PlayedBytes(caller);
        calleeStart = PlayedBytes(callee);
    }

    const int packets = 66;
    mediafixture::Tone a(440, 8000), b(1000, 8000);
    for (int i = 0; i < packets; ++i) {
        caller.mic->Push(a.Next(240));
        callee.mic->Push(b.Next(240));
        ASSERT_TRUE(caller.sink->WaitPlayed(callerStart + (i + 1) * 480u));
        ASSERT_TRUE(callee.sink->WaitPlayed(calleeStart + (i + 1) * 480u));
    }
    Pcm atCaller = Played(caller), atCallee = Played(callee);
    const size_t callerFrom = callerStart / 2 + 4000, calleeFrom = calleeStart / 2 + 4000;
    double c440 = mediafixture::ToneLevel(atCaller, 440, 8000, callerFrom);
    double c1k = mediafixture::ToneLevel(atCaller, 1000, 8000, callerFrom);
    double e440 = mediafixture::ToneLevel(atCallee, 440, 8000, calleeFrom);
    double e1k = mediafixture::ToneLevel(atCallee, 1000, 8000, calleeFrom);
    EXPECT_GT(c1k, 1000) << "caller hears " << c1k << " of 1 kHz";
    EXPECT_GT(c1k, 10 * c440);
    EXPECT_GT(e440, 1000) << "callee hears " << e440 << " of 440 Hz";
    EXPECT_GT(e440, 10 * e1k);

    EXPECT_EQ(caller.base->DeleteChannel(), 0);
    EXPECT_EQ(callee.base->DeleteChannel(), 0);
}

// The far end's speech reaches the microphone again, later and quieter; with the canceller
// the engine sends much less of it than a plain coder would.
TEST(EngineCall, EchoOfThePlayedSpeechIsCancelled) {
    mediafixture::LoopbackRelay relay;
    Rig rig(&relay);
    EventLog log;
    CaptureCounter counter;
    uint32_t id = rig.Create(log);
    rig.capture->AddObserver(&counter);
    rig.base->StartReceive();
    rig.base->StartSendAudio();
    ASSERT_EQ(rig.capture->StartCapture(), 1);

    mediafixture::SpeechLike far(21);
    G729Encoder farCoder, plainCoder;
    G729Decoder sentDecoder, plainDecoder;
    const int packets = 400;  // 12 s
    const int delay = 16;     // 2 ms from speaker to microphone
    Pcm previous(240, 0), sent, plain;
    for (int k = 0; k < packets; ++k) {
        Pcm farPcm = far.Next(240);
        uint8_t block[30];
        for (int f = 0; f < 3; ++f) farCoder.Encode(&farPcm[f * 80], block + f * 10);
        relay.Inject(id, true, AudioPacket(block, 30));
        ASSERT_TRUE(log.WaitFor(size_t(k) + 2));
        Event ev = log.Events().back();
        ASSERT_EQ(ev.type, MEDIA_EVENT_AUDIO);
        Pcm played = mediafixture::Samples(ev.bytes.data(), 480);

        // What the microphone hears: the played sound, delayed and at half strength.
        Pcm mic(240);
        for (int i = 0; i < 240; ++i) {
            int src = i - delay;
            int16_t v = src >= 0 ? played[src] : previous[240 + src];
            mic[i] = static_cast<int16_t>(v / 2);
        }
        previous = played;
        rig.mic->Push(mic);
        ASSERT_TRUE(counter.WaitFor(size_t(k) + 1));
        ASSERT_TRUE(relay.WaitSent(size_t(k) + 1));

        uint32_t type = 0;
        std::vector<uint8_t> out;
        ASSERT_TRUE(ParseSent(relay.SentPackets().back().bytes, &type, &out));
        ASSERT_EQ(out.size(), 30u);
        // The same capture through the coder alone.
        uint8_t plainBlock[30];
        for (int f = 0; f < 3; ++f) plainCoder.Encode(&mic[f * 80], plainBlock + f * 10);
        for (int f = 0; f < 3; ++f) {
            int16_t a[80], b[80];
            sentDecoder.Decode(&out[f * 10], a);
            plainDecoder.Decode(plainBlock + f * 10, b);
            sent.insert(sent.end(), a, a + 80);
            plain.insert(plain.end(), b, b + 80);
        }
    }
    // The last four seconds, once the canceller has learnt the path.
    size_t from = sent.size() - 8000 * 4;
    double withCanceller = mediafixture::Rms(sent, from), without = mediafixture::Rms(plain, from);
    EXPECT_GT(without, 300);
    EXPECT_LT(withCanceller, without / 4) << withCanceller << " against " << without;
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

// The blocks an engine sends for this capture.
std::vector<std::vector<uint8_t>> SentBlocks(mediafixture::LoopbackRelay& relay, bool fromCreater) {
    std::vector<std::vector<uint8_t>> out;
    for (auto& s : relay.SentPackets()) {
        if (s.fromCreater != fromCreater) continue;
        uint32_t type = 0;
        std::vector<uint8_t> block;
        EXPECT_TRUE(ParseSent(s.bytes, &type, &block));
        out.push_back(block);
    }
    return out;
}

void StartSending(Rig& rig) {
    rig.base->StartSendAudio();
    ASSERT_EQ(rig.capture->StartCapture(), 1);
}

TEST(EngineCall, TwoEnginesCodingAtOnceEachSendTheirOwnBytes) {
    const int packets = 50;
    mediafixture::SpeechLike sx(31), sy(37);
    Pcm x = sx.Next(240 * packets), y = sy.Next(240 * packets);

    std::vector<std::vector<uint8_t>> alone;
    {
        mediafixture::LoopbackRelay relay;
        Rig rig(&relay);
        EventLog log;
        rig.Create(log);
        StartSending(rig);
        rig.mic->Push(x);
        ASSERT_TRUE(relay.WaitSent(packets));
        alone = SentBlocks(relay, true);
    }
    // Now beside a second engine that codes other speech on its own thread at the same time
    // (a settings dialog during a call).
    mediafixture::LoopbackRelay relay;
    Rig a(&relay), b(&relay);
    EventLog la, lb;
    uint32_t id = a.Create(la);
    b.Join(lb, id);
    StartSending(a);
    StartSending(b);
    a.mic->Push(x);
    b.mic->Push(y);
    ASSERT_TRUE(relay.WaitSent(2 * packets));
    EXPECT_EQ(SentBlocks(relay, true), alone);
    EXPECT_NE(SentBlocks(relay, false), alone);
}

}  // namespace
}  // namespace enginetest
