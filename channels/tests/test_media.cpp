// The audio and video families and their local relays: the routers against raw sockets, a
// peer's receiver in a second relay group against a local sink, and senders and receivers
// through the loopback media relay server.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "AudioMembers.h"
#include "ChannelKit.h"
#include "VideoMembers.h"
#include "mcurelay/MediaRelayServer.h"

using namespace chankit;
using mcurelay::RawSocket;

namespace {

std::string Dg(uint8_t kind, uint8_t cmd, std::initializer_list<uint32_t> words) {
    return std::string{char(kind), char(cmd)} + Be(words);
}

// Waits for the next datagram of the given sub-command, skipping others.
std::optional<mcurelay::Datagram> Next(RawSocket& s, uint8_t cmd) {
    for (int i = 0; i < 200; ++i) {
        auto d = s.Receive();
        if (!d) return std::nullopt;
        if (d->bytes.size() >= 2 && uint8_t(d->bytes[1]) == cmd) return d;
    }
    return std::nullopt;
}

template <class Base>
struct Frames : Base {
    std::mutex lock;
    std::vector<std::string> got;
    std::atomic<int> connected{0};
    std::atomic<uint32_t> peer{0};
    size_t Count() {
        std::lock_guard<std::mutex> g(lock);
        return got.size();
    }
    std::vector<std::string> Got() {
        std::lock_guard<std::mutex> g(lock);
        return got;
    }
    void Record(const char* d, int n) {
        std::lock_guard<std::mutex> g(lock);
        got.emplace_back(d, size_t(n));
    }
};
struct AudioListen : Frames<IAudioReceiverNotify> {
    void OnAudioReceiverNotifyReceivedFrame(const char* d, int n) override { Record(d, n); }
    void OnAudioReceiverNotifyConnected(uint32_t ip) override {
        peer = ip;
        ++connected;
    }
};
struct VideoListen : Frames<IVideoReceiverNotify> {
    void OnVideoReceiverNotifyReceivedFrame(const char* d, int n) override { Record(d, n); }
    void OnVideoReceiverNotifyConnected(uint32_t ip) override {
        peer = ip;
        ++connected;
    }
};
struct AudioTalk : IAudioSenderNotify {
    std::atomic<int> connected{0};
    void OnAudioSenderNotifyConnected(uint32_t) override { ++connected; }
};
struct VideoTalk : IVideoSenderNotify {
    std::atomic<int> connected{0}, keyWanted{0};
    void OnVideoSenderNotifyConnected(uint32_t) override { ++connected; }
    void OnVideoSenderNotifyKeyFrameWanted() override { ++keyWanted; }
};

std::string VideoFrame(bool key, uint16_t number, size_t size, char fill) {
    std::string f(size, fill);
    f[0] = char(key ? 1 : 0);
    f[1] = char(number >> 8);
    f[2] = char(number);
    return f;
}

class MediaTest : public ::testing::Test {
protected:
    ManualClock clock;
    Group a{100}, b{200}, c{300};
    void SetUp() override { ASSERT_TRUE(a.manager && b.manager && c.manager); }
    // Each group knows the others' addresses as their peer-to-peer paths would.
    void Punch() {
        a.p2p->AddP2P(200, Loopback(), b.Port(), Loopback(), b.Port(), false);
        b.p2p->AddP2P(100, Loopback(), a.Port(), Loopback(), a.Port(), false);
    }
};

// A raw socket that holds one audio sink of `channel` in group `g`, for fencing: a start it
// sends is answered, so everything sent before has been handled.
struct AudioPeer {
    RawSocket s;
    uint16_t relayPort;
    uint32_t receiver = 0x0BADF00D, sink = 0;
    AudioPeer(uint16_t port, uint32_t channel, uint32_t rid = 0x0BADF00D) : relayPort(port), receiver(rid) {
        s.SendTo(Dg(0, 0, {receiver, channel, 77}), Loopback(), relayPort);
        if (auto d = Next(s, 1)) sink = Word(d->bytes, 6);
        Next(s, 1);  // sent twice
    }
    void Send(const std::string& d) { s.SendTo(d, Loopback(), relayPort); }
    // Sends `d`, then a start; the answers up to the start's acknowledgement.
    std::vector<std::string> AnswersTo(const std::string& d) {
        Send(d);
        Send(Dg(0, 4, {sink}));
        std::vector<std::string> out;
        while (auto g = s.Receive()) {
            if (g->bytes.size() == 10 && g->bytes[1] == 5 && Word(g->bytes, 6) == sink) return out;
            out.push_back(g->bytes);
        }
        ADD_FAILURE() << "no answer to the fence";
        return out;
    }
};

// ---- the audio router and its sinks ----

TEST_F(MediaTest, AudioRouterTakesSinkCommandsOnlyAtTheirLengthAndIgnoresRelayServerOnes) {
    CAudioChannel ch(0, a.manager);
    AudioPeer peer(a.Port(), ch.GetAudioChannelID());
    ASSERT_NE(peer.sink, 0u);
    ASSERT_EQ(a.Audio()->SinkCount(), 1);
    const uint32_t id = ch.GetAudioChannelID();
    struct Case {
        std::string what, datagram;
        uint8_t answer;  // 0xFF: none
        int sinksAfter;
    };
    const std::string tail(1, 'x');
    const std::vector<Case> cases = {
        {"connect 12", Dg(0, 0, {0x1111, id}) + "abc", 0xFF, 1},
        {"connect 14", Dg(0, 0, {0x1111, id, 1}) + tail, 0xFF, 1},
        {"connect of the relay-server form", Dg(0, 0, {0x1111, id, 0, 0, 0, 0, 1}), 0xFF, 1},
        {"start 4", std::string{0, 4, 0, 0, 0}, 0xFF, 1},
        {"start 6", Dg(0, 4, {peer.sink}) + tail, 0xFF, 1},
        {"stop 5", Dg(0, 6, {peer.sink}), 7, 1},
        {"stop 6", Dg(0, 6, {peer.sink}) + tail, 0xFF, 1},
        {"disconnect 6", Dg(0, 8, {peer.sink}) + tail, 0xFF, 1},
        {"sub-command 3", Dg(0, 3, {peer.sink}), 0xFF, 1},
        {"source connect", Dg(0, 18, {id, 5}), 0xFF, 1},
        {"send ack", Dg(0, 21, {peer.sink}), 0xFF, 1},
        {"do-not-send ack", Dg(0, 23, {peer.sink}), 0xFF, 1},
        {"source disconnect", Dg(0, 24, {peer.sink}), 0xFF, 1},
        {"source frame", Dg(0, 25, {peer.sink}) + "abcdef", 0xFF, 1},
        {"unknown kind of sink", Dg(0, 9, {peer.sink}), 0xFF, 1},
    };
    for (const auto& k : cases) {
        const auto answers = peer.AnswersTo(k.datagram);
        if (k.answer == 0xFF) {
            EXPECT_TRUE(answers.empty()) << k.what;
        } else {
            ASSERT_EQ(answers.size(), 1u) << k.what;
            EXPECT_EQ(uint8_t(answers[0][1]), k.answer) << k.what;
        }
        EXPECT_EQ(a.Audio()->SinkCount(), k.sinksAfter) << k.what;
    }
    // The exact forms do their work: a second connect makes a second sink, a disconnect
    // removes it.
    AudioPeer other(a.Port(), id, 0x2222);
    EXPECT_NE(other.sink, 0u);
    EXPECT_EQ(a.Audio()->SinkCount(), 2);
    other.Send(Dg(0, 8, {other.sink}));
    EXPECT_TRUE(Eventually([&] { return a.Audio()->SinkCount() == 1; }));
}

TEST_F(MediaTest, AudioSinkStreamsOnlyAfterStartAndNeverShortFrames) {
    CAudioChannel ch(0, a.manager);
    AudioPeer peer(a.Port(), ch.GetAudioChannelID());
    ASSERT_NE(peer.sink, 0u);
    EXPECT_FALSE(ch.HasActiveSink());
    ch.OnAudioChannelData("before", 6);  // not yet started: nothing goes out
    peer.AnswersTo(Dg(0, 6, {peer.sink}));  // a stop first, then the fence starts it
    EXPECT_TRUE(ch.HasActiveSink());
    ch.OnAudioChannelData("ab", 2);
    ch.OnAudioChannelData("abc", 3);
    auto d = Next(peer.s, 2);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->bytes, Dg(0, 2, {peer.receiver, peer.sink}) + "abc");
    // Stopped: frames stop, the sink stays.
    peer.Send(Dg(0, 6, {peer.sink}));
    ASSERT_TRUE(Next(peer.s, 7));
    EXPECT_FALSE(ch.HasActiveSink());
    ch.OnAudioChannelData("late", 4);
    EXPECT_TRUE(peer.AnswersTo(Dg(0, 6, {peer.sink})).size() == 1);  // only the stop's answer
    EXPECT_EQ(a.Audio()->SinkCount(), 1);
}

TEST_F(MediaTest, RepeatedConnectAnswersAgainAndMakesNoSecondSink) {
    CAudioChannel ch(0, a.manager);
    AudioPeer peer(a.Port(), ch.GetAudioChannelID());
    peer.Send(Dg(0, 0, {peer.receiver, ch.GetAudioChannelID(), 77}));
    auto d = Next(peer.s, 1);
    ASSERT_TRUE(d);
    EXPECT_EQ(Word(d->bytes, 6), peer.sink);
    ASSERT_TRUE(Next(peer.s, 1));  // sent twice
    EXPECT_EQ(a.Audio()->SinkCount(), 1);
    // A connect for a channel nobody registered gets no answer and no sink.
    EXPECT_TRUE(peer.AnswersTo(Dg(0, 0, {0x3333, ch.GetAudioChannelID() + 1, 0})).size() == 0);
    EXPECT_EQ(a.Audio()->SinkCount(), 1);
}

TEST_F(MediaTest, SinksGoAfter180sOfSilenceAndWithTheirChannelOnly) {
    CAudioChannel ch1(0, a.manager), ch2(0, a.manager);
    AudioPeer p1(a.Port(), ch1.GetAudioChannelID(), 1), p2(a.Port(), ch1.GetAudioChannelID(), 2),
        p3(a.Port(), ch2.GetAudioChannelID(), 3);
    ASSERT_EQ(a.Audio()->SinkCount(), 3);
    ch1.ReleaseConnections();
    EXPECT_EQ(a.Audio()->SinkCount(), 1);
    EXPECT_NE(a.Audio()->FindSink(p3.sink), nullptr);

    clock.now += 180000;
    a.Audio()->OnTimer();
    EXPECT_EQ(a.Audio()->SinkCount(), 1);
    clock.now += 1;
    a.Audio()->OnTimer();
    EXPECT_EQ(a.Audio()->SinkCount(), 0);
    EXPECT_EQ(ch2.GetAudioSinkCount(), 0);
}

// A peer's disconnect arriving while its channel goes: the channel waits for the sink the
// relay's thread took out to be done with it (it was freed under that sink before).
TEST_F(MediaTest, ADisconnectRacingItsChannelsEndLeavesNothingBehind) {
    for (int i = 0; i < 300; ++i) {
        auto ch = std::make_unique<CAudioChannel>(0, a.manager);
        AudioPeer p(a.Port(), ch->GetAudioChannelID(), 0x1000u + uint32_t(i));
        ASSERT_NE(p.sink, 0u);
        p.Send(Dg(0, 8, {p.sink}));
        // Out of the relay's table: its thread may still be releasing it from the channel.
        ASSERT_TRUE(Eventually([&] { return a.Audio()->SinkCount() == 0; }));
        ch.reset();
    }
}

// ---- a peer's receiver in a second group against a local sink ----

TEST_F(MediaTest, PeerReceiverInAnotherGroupHearsTheSinkWhileActiveAndKeepsItWhileInactive) {
    Punch();
    CAudioChannel ch(0, a.manager);
    AudioListen listen;
    IAudioReceiver* r = CreateAudioReceiverP2P(listen, ch.GetAudioChannelID(), 100, b.manager);
    ASSERT_TRUE(r);
    auto* dg = dynamic_cast<mcuchan::CAudioReceiverDgram*>(r);
    ASSERT_TRUE(dg);
    // The far end learns of the receiver another way; here its group sends the connect for it.
    const std::string connect = Dg(0, 0, {dg->GetReceiverID(), ch.GetAudioChannelID(), 9});
    b.manager->SendUdpData(connect.data(), int(connect.size()), Loopback(), a.Port());
    ASSERT_TRUE(Eventually([&] { return listen.connected == 1 && ch.HasActiveSink(); }));
    EXPECT_EQ(listen.peer, Loopback());
    for (int i = 0; i < 5; ++i) ch.OnAudioChannelData("tone", 4);
    EXPECT_TRUE(Eventually([&] { return listen.Count() == 5; }));

    r->SetActive(false);
    ASSERT_TRUE(Eventually([&] { return !ch.HasActiveSink(); }));
    ch.OnAudioChannelData("none", 4);
    const uint32_t sinkId = dg->GetSinkID();
    ASSERT_NE(a.Audio()->FindSink(sinkId), nullptr);
    // Inactive, it keeps its sink with a stop on every twelfth poll. (The clock also drives the
    // group's own housekeeping, which removes sinks silent for over 180 s.)
    clock.now += 100000;
    for (int i = 0; i < 11; ++i) EXPECT_FALSE(r->IsDisconnected());
    EXPECT_FALSE(r->IsDisconnected());  // the twelfth sends the stop twice
    // Handled in order: once a connect B sends after the stops has its sink, they were seen.
    const std::string fence = Dg(0, 0, {0x999, ch.GetAudioChannelID(), 0});
    b.manager->SendUdpData(fence.data(), int(fence.size()), Loopback(), a.Port());
    ASSERT_TRUE(Eventually([&] { return a.Audio()->SinkCount() == 2; }));
    clock.now += 100000;  // 200 s after the start, 100 s after the stops
    a.Audio()->OnTimer();
    EXPECT_NE(a.Audio()->FindSink(sinkId), nullptr);
    EXPECT_EQ(listen.Count(), 5u);

    r->Release();
    EXPECT_TRUE(Eventually([&] { return a.Audio()->FindSink(sinkId) == nullptr; }));
    EXPECT_EQ(b.Audio()->ReceiverCount(), 0);
}

TEST_F(MediaTest, PeerReceiversTakeOnlyTheirPeerAndTimeOutWithout) {
    // B knows user 100 at 127.0.0.3; the stranger writes from 127.0.0.1.
    b.p2p->AddP2P(100, mcurelay::Loopback(3), a.Port(), mcurelay::Loopback(3), a.Port(), false);
    AudioListen al;
    VideoListen vl;
    IAudioReceiver* ar = CreateAudioReceiverP2P(al, 5, 100, b.manager);
    IVideoReceiver* vr = CreateVideoReceiverP2P(vl, 5, 100, b.manager);
    ASSERT_TRUE(ar && vr);
    const uint32_t aid = dynamic_cast<mcuchan::CAudioReceiverDgram*>(ar)->GetReceiverID();
    const uint32_t vid = dynamic_cast<mcuchan::CVideoReceiverDgram*>(vr)->GetReceiverID();
    RawSocket stranger;
    stranger.SendTo(Dg(0, 1, {aid, 42}), Loopback(), b.Port());
    stranger.SendTo(Dg(1, 10, {vid, 42}), Loopback(), b.Port());
    // Handled in order: once B answers a connect the stranger sent after them, both were seen.
    CAudioChannel fence(0, b.manager);
    stranger.SendTo(Dg(0, 0, {7, fence.GetAudioChannelID(), 0}), Loopback(), b.Port());
    ASSERT_TRUE(Next(stranger, 1));
    clock.now += 4000;
    EXPECT_FALSE(ar->IsDisconnected());
    EXPECT_FALSE(vr->IsDisconnected());
    clock.now += 1;
    EXPECT_TRUE(ar->IsDisconnected());
    EXPECT_TRUE(vr->IsDisconnected());
    EXPECT_EQ(al.connected, 0);
    EXPECT_EQ(vl.connected, 0);
    ar->Release();
    vr->Release();
    EXPECT_EQ(b.Audio()->ReceiverCount(), 0);
    EXPECT_EQ(b.Video()->ReceiverCount(), 0);
}

// ---- through the relay server ----

struct ServerFixture : MediaTest {
    mcurelay::MediaRelayServer srv;
    void SetUp() override {
        MediaTest::SetUp();
        ASSERT_TRUE(srv.Ok());
        clock.FollowRealTime();  // the sessions resend on the clock
    }
};

TEST_F(ServerFixture, ReceiverConnectNamesThePeersRelayOnlyWhenGoingThroughItsOwn) {
    AudioListen l1, l2;
    // Through its own relay (the test server), naming the peer's.
    IAudioReceiver* own = CreateAudioReceiverUDP(l1, 0x55, 0x0A000001, 0, 0, 9000, Loopback(), 0, 0, srv.Port(),
                                                 0xCAFE, b.manager);
    ASSERT_TRUE(own);
    ASSERT_TRUE(Eventually([&] { return l1.connected == 1; }));
    const std::string c1 = srv.LastReceiverConnect();
    ASSERT_EQ(c1.size(), 28u);
    EXPECT_EQ(Word(c1, 6), 0x55u);
    EXPECT_EQ(Word(c1, 10), 0x0A000001u);
    EXPECT_EQ(uint8_t(c1[22]) << 8 | uint8_t(c1[23]), 9000);
    EXPECT_EQ(Word(c1, 24), 0xCAFEu);
    // Without an own relay it goes to the peer's, naming nothing.
    IAudioReceiver* peer =
        CreateAudioReceiverUDP(l2, 0x56, Loopback(), 0, 0, srv.Port(), 0, 0, 0, 0, 0xBEEF, c.manager);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(Eventually([&] { return l2.connected == 1; }));
    const std::string c2 = srv.LastReceiverConnect();
    EXPECT_EQ(c2.substr(10, 14), std::string(14, '\0'));
    EXPECT_EQ(Word(c2, 24), 0xBEEFu);
    // No relay at all: no receiver.
    EXPECT_EQ(CreateAudioReceiverUDP(l2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, c.manager), nullptr);
    own->Release();
    peer->Release();
}

TEST_F(ServerFixture, AudioFromASenderReachesListenersAndStopsWhenNobodyListens) {
    CAudioChannel ch(0, a.manager);
    AudioTalk talk;
    IAudioSender* s = CreateAudioSenderUDP(talk, ch.GetAudioChannelID(), Loopback(), 0, 0, srv.Port(), a.manager);
    ASSERT_TRUE(s);
    EXPECT_EQ(CreateAudioSenderUDP(talk, ch.GetAudioChannelID() + 1, Loopback(), 0, 0, srv.Port(), a.manager), nullptr);
    ASSERT_TRUE(Eventually([&] { return talk.connected == 1 && !srv.Tells().empty(); }));
    EXPECT_EQ(srv.Tells().back(), "audio do-not-send");
    EXPECT_NE(s->GetRelaySourceID(), 0u);

    AudioListen lb, lc;
    IAudioReceiver* rb = CreateAudioReceiverUDP(lb, ch.GetAudioChannelID(), Loopback(), 0, 0, srv.Port(), 0, 0, 0, 0,
                                                0, b.manager);
    IAudioReceiver* rc = CreateAudioReceiverUDP(lc, ch.GetAudioChannelID(), Loopback(), 0, 0, srv.Port(), 0, 0, 0, 0,
                                                0, c.manager);
    ASSERT_TRUE(rb && rc);
    ASSERT_TRUE(Eventually([&] { return srv.Receivers(0, ch.GetAudioChannelID(), true) == 2 && ch.HasActiveSink(); }));
    ch.OnAudioChannelData("ab", 2);  // too short to send
    for (int i = 0; i < 20; ++i) {
        const std::string f = "frame" + std::to_string(i);
        ch.OnAudioChannelData(f.data(), int(f.size()));
    }
    EXPECT_EQ(s->GetSentFrameCount(), 20u);
    ASSERT_TRUE(Eventually([&] { return lb.Count() == 20 && lc.Count() == 20; }));
    EXPECT_EQ(lb.Got().front(), "frame0");
    EXPECT_EQ(lc.Got().back(), "frame19");

    // Nobody listens any more: the relay says so and the sender drops what comes.
    rb->SetActive(false);
    rc->SetActive(false);
    ASSERT_TRUE(Eventually([&] { return !ch.HasActiveSink(); }));
    ch.OnAudioChannelData("unheard", 7);
    EXPECT_EQ(s->GetSentFrameCount(), 20u);
    s->Release();
    EXPECT_TRUE(Eventually([&] { return srv.Sources(0, ch.GetAudioChannelID()) == 0; }));
    rb->Release();
    rc->Release();
}

TEST_F(ServerFixture, AudioOverTcpCarriesStateBytesAndFrames) {
    CAudioChannel ch(0, a.manager);
    AudioTalk talk;
    IAudioSender* s =
        CreateAudioSenderTCP(talk, ch.GetAudioChannelID(), Loopback(), 0, 0, srv.Port(), 0, "", 0, "", "", a.manager);
    ASSERT_TRUE(s);
    AudioListen l;
    IAudioReceiver* r = CreateAudioReceiverTCP(l, ch.GetAudioChannelID(), Loopback(), 0, 0, srv.Port(), 0, 0, 0, 0,
                                               3, 0, "", 0, "", "", b.manager);
    ASSERT_TRUE(r);
    ASSERT_TRUE(Eventually([&] { return talk.connected == 1 && l.connected == 1 && ch.HasActiveSink(); }));
    EXPECT_EQ(s->GetRelaySourceID(), 0u);
    ch.OnAudioChannelData("xy", 2);  // too short
    ch.OnAudioChannelData("hello", 5);
    ASSERT_TRUE(Eventually([&] { return l.Count() == 1; }));
    EXPECT_EQ(l.Got()[0], "hello");
    r->SetActive(false);
    ASSERT_TRUE(Eventually([&] { return !ch.HasActiveSink(); }));
    EXPECT_EQ(s->GetSentFrameCount(), 1u);
    r->Release();
    s->Release();
}

// ---- video ----

TEST(VideoWindow, AdjustReceiveWindowTable) {
    struct Case {
        unsigned from;
        bool up;
        unsigned to;
    };
    for (const Case& k : std::vector<Case>{{160, true, 160}, {16, false, 16}, {100, false, 50}, {100, true, 125},
                                           {128, true, 160}, {20, false, 16}, {40, false, 20}})
        EXPECT_EQ(mcuchan::AdjustedWindow(k.from, k.up), k.to) << k.from << (k.up ? " up" : " down");
}

// A raw socket standing for a peer's video receiver on a local sink (it never acknowledges).
struct VideoPeer {
    RawSocket s;
    uint16_t relayPort;
    uint32_t receiver = 0x0C0FFEE0, sink = 0;
    VideoPeer(uint16_t port, uint32_t channel) : relayPort(port) {
        s.SendTo(Dg(1, 9, {receiver, channel, 1}), Loopback(), relayPort);
        if (auto d = Next(s, 10)) sink = Word(d->bytes, 6);
    }
    void Send(const std::string& d) { s.SendTo(d, Loopback(), relayPort); }
};

TEST_F(MediaTest, VideoSinkAsksForAKeyFrameOnceForANewViewerAndBoundsItsQueue) {
    CVideoChannel ch(0, a.manager);
    VideoPeer peer(a.Port(), ch.GetVideoChannelID());
    ASSERT_NE(peer.sink, 0u);
    EXPECT_FALSE(ch.IsKeyFrameWanted());
    peer.Send(Dg(1, 11, {peer.sink}));
    ASSERT_TRUE(Next(peer.s, 12));
    EXPECT_TRUE(ch.IsKeyFrameWanted());
    EXPECT_FALSE(ch.IsKeyFrameWanted());  // reported once, then cleared
    peer.Send(Dg(1, 11, {peer.sink}));    // a keep-alive start asks nothing more
    ASSERT_TRUE(Next(peer.s, 12));
    EXPECT_FALSE(ch.IsKeyFrameWanted());

    // The first frame goes into the session, which the peer never acknowledges; the rest wait.
    ch.OnVideoChannelData("abc", 3);  // 3 bytes: never sent
    for (uint16_t i = 0; i < 12; ++i) {
        const std::string f = VideoFrame(false, i, 100, 'p');
        ch.OnVideoChannelData(f.data(), int(f.size()));
    }
    EXPECT_EQ(ch.GetBufferingFrameCount(), 11);
    const std::string key = VideoFrame(true, 12, 100, 'k');
    ch.OnVideoChannelData(key.data(), int(key.size()));
    EXPECT_EQ(ch.GetBufferingFrameCount(), 1);  // only the key frame is left

    // Without key frames the queue stays within its cap, and a key frame is asked for.
    for (uint16_t i = 0; i < 200; ++i) {
        const std::string f = VideoFrame(false, i, 100, 'q');
        ch.OnVideoChannelData(f.data(), int(f.size()));
    }
    EXPECT_LE(ch.GetBufferingFrameCount(), mcuchan::kMaxQueuedFrames);
    EXPECT_TRUE(ch.IsKeyFrameWanted());
    const std::string big = VideoFrame(false, 0, 1 << 20, 'b');
    for (int i = 0; i < 8; ++i) ch.OnVideoChannelData(big.data(), int(big.size()));
    EXPECT_LE(ch.GetBufferingFrameCount(), mcuchan::kMaxQueuedBytes / (1 << 20));

    peer.Send(Dg(1, 17, {peer.sink}));
    EXPECT_TRUE(Eventually([&] { return a.Video()->SinkCount() == 0; }));
}

TEST_F(ServerFixture, VideoFramesReachEveryViewerInOrderAndALateViewerGetsAKeyFrame) {
    CVideoChannel ch(0, a.manager);
    VideoTalk talk;
    IVideoSender* s = CreateVideoSenderUDP(talk, ch.GetVideoChannelID(), Loopback(), 0, 0, srv.Port(), a.manager);
    ASSERT_TRUE(s);
    ASSERT_TRUE(Eventually([&] { return talk.connected == 1; }));
    VideoListen lb, lc;
    IVideoReceiver* rb = CreateVideoReceiverUDP(lb, ch.GetVideoChannelID(), Loopback(), 0, 0, srv.Port(), 0, 0, 0, 0,
                                                0, b.manager);
    ASSERT_TRUE(rb);
    ASSERT_TRUE(Eventually([&] { return talk.connected == 1 && lb.connected == 1 && ch.HasActiveSink(); }));
    ASSERT_TRUE(Eventually([&] { return talk.keyWanted == 1; }));
    std::vector<std::string> sent;
    for (uint16_t i = 0; i < 10; ++i) {
        sent.push_back(VideoFrame(i == 0, i, 8192, char('a' + i)));
        ch.OnVideoChannelData(sent.back().data(), int(sent.back().size()));
    }
    ASSERT_TRUE(Eventually([&] { return lb.Count() == 10; }));
    EXPECT_EQ(lb.Got(), sent);

    IVideoReceiver* rc = CreateVideoReceiverUDP(lc, ch.GetVideoChannelID(), Loopback(), 0, 0, srv.Port(), 0, 0, 0, 0,
                                                0, c.manager);
    ASSERT_TRUE(rc);
    ASSERT_TRUE(Eventually([&] { return talk.keyWanted == 2; }));  // once for the late viewer
    const std::string key = VideoFrame(true, 10, 8192, 'K');
    ch.OnVideoChannelData(key.data(), int(key.size()));
    ASSERT_TRUE(Eventually([&] { return lc.Count() == 1 && lb.Count() == 11; }));
    EXPECT_EQ(lc.Got()[0], key);
    // A viewer's own request travels back to the camera.
    rb->RequestKeyFrame();
    EXPECT_TRUE(Eventually([&] { return talk.keyWanted == 3; }));
    EXPECT_EQ(srv.KeyFrameRequests(), 3u);
    rb->Release();
    rc->Release();
    s->Release();
}

TEST_F(ServerFixture, VideoOverTcpNumbersItsFramesAndPassesKeyFrameRequests) {
    CVideoChannel ch(0, a.manager);
    VideoTalk talk;
    IVideoSender* s =
        CreateVideoSenderTCP(talk, ch.GetVideoChannelID(), Loopback(), 0, 0, srv.Port(), 0, "", 0, "", "", a.manager);
    ASSERT_TRUE(s);
    ASSERT_TRUE(Eventually([&] { return talk.connected == 1 && srv.Sources(1, ch.GetVideoChannelID()) == 1; }));
    VideoListen l;
    IVideoReceiver* r = CreateVideoReceiverTCP(l, ch.GetVideoChannelID(), Loopback(), 0, 0, srv.Port(), 0, 0, 0, 0,
                                               0, 0, "", 0, "", "", b.manager);
    ASSERT_TRUE(s && r);
    ASSERT_TRUE(Eventually([&] { return ch.HasActiveSink() && l.connected == 1; }));
    ASSERT_TRUE(Eventually([&] { return talk.keyWanted == 1; }));  // the viewer's start
    for (uint16_t i = 0; i < 3; ++i) {
        const std::string f = VideoFrame(i == 0, 900 + i, 50, 'v');
        ch.OnVideoChannelData(f.data(), int(f.size()));
    }
    ch.OnVideoChannelData("\1\0\0", 3);  // never sent
    ASSERT_TRUE(Eventually([&] { return l.Count() == 3; }));
    const auto got = l.Got();
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(uint8_t(got[i][1]) << 8 | uint8_t(got[i][2]), int(i));
    r->RequestKeyFrame();
    EXPECT_TRUE(Eventually([&] { return talk.keyWanted == 2; }));
    r->Release();
    s->Release();
}

TEST_F(MediaTest, VideoRouterTakesSinkCommandsOnlyAtTheirLengthAndIgnoresRelayServerOnes) {
    CVideoChannel ch(0, a.manager);
    VideoPeer peer(a.Port(), ch.GetVideoChannelID());
    ASSERT_NE(peer.sink, 0u);
    Next(peer.s, 10);  // sent twice
    const uint32_t id = ch.GetVideoChannelID();
    // The fence: a start is answered by 12 once everything before it was handled.
    auto answersTo = [&](const std::string& d) {
        peer.Send(d);
        peer.Send(Dg(1, 11, {peer.sink}));
        std::vector<std::string> out;
        while (auto g = peer.s.Receive()) {
            if (g->bytes.size() == 10 && g->bytes[1] == 12) return out;
            out.push_back(g->bytes);
        }
        ADD_FAILURE() << "no answer to the fence";
        return out;
    };
    const std::string x(1, 'x');
    for (const std::string& d : {Dg(1, 9, {0x4444, id}) + "abc", Dg(1, 9, {0x4444, id, 0}) + x,
                                 Dg(1, 13, {peer.sink}) + x, Dg(1, 17, {peer.sink}) + x, std::string{1, 16, 0, 0, 0},
                                 Dg(1, 27, {id, 5}), Dg(1, 30, {peer.sink}), Dg(1, 32, {peer.sink}),
                                 Dg(1, 33, {peer.sink}) + std::string(12, '\0'), Dg(1, 35, {peer.sink}),
                                 Dg(1, 3, {peer.sink})})
        EXPECT_TRUE(answersTo(d).empty()) << int(uint8_t(d[1])) << " at " << d.size();
    EXPECT_EQ(a.Video()->SinkCount(), 1);
    const auto stop = answersTo(Dg(1, 13, {peer.sink}));
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(uint8_t(stop[0][1]), 14);
}

TEST_F(MediaTest, SendersAndReceiversGiveUpWithoutAnAnswer) {
    CAudioChannel ach(0, a.manager);
    CVideoChannel vch(0, a.manager);
    RawSocket silent;
    AudioTalk at;
    VideoTalk vt;
    AudioListen al;
    VideoListen vl;
    IAudioSender* as = CreateAudioSenderUDP(at, ach.GetAudioChannelID(), Loopback(), 0, 0, silent.Port(), a.manager);
    IVideoSender* vs = CreateVideoSenderUDP(vt, vch.GetVideoChannelID(), Loopback(), 0, 0, silent.Port(), a.manager);
    IAudioReceiver* ar = CreateAudioReceiverUDP(al, 9, Loopback(), 0, 0, silent.Port(), 0, 0, 0, 0, 0, b.manager);
    IVideoReceiver* vr = CreateVideoReceiverUDP(vl, 9, Loopback(), 0, 0, silent.Port(), 0, 0, 0, 0, 0, b.manager);
    ASSERT_TRUE(as && vs && ar && vr);
    EXPECT_EQ(CreateAudioSenderUDP(at, ach.GetAudioChannelID(), 0, 0, 0, silent.Port(), a.manager), nullptr);
    clock.now += 30000;
    EXPECT_FALSE(as->IsDisconnected());
    EXPECT_FALSE(vs->IsDisconnected());
    EXPECT_FALSE(ar->IsDisconnected());
    EXPECT_FALSE(vr->IsDisconnected());
    clock.now += 1;
    EXPECT_TRUE(as->IsDisconnected());
    EXPECT_TRUE(vs->IsDisconnected());
    EXPECT_TRUE(ar->IsDisconnected());
    EXPECT_TRUE(vr->IsDisconnected());
    // Each sent its connect when made and again at the poll before it gave up.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(silent.Receive()) << i;
    as->Release();
    vs->Release();
    ar->Release();
    vr->Release();
    EXPECT_EQ(a.Audio()->SenderCount() + a.Video()->SenderCount(), 0);
}

TEST_F(MediaTest, ReleasingTheGroupReleasesItsChannelsAndSinks) {
    auto* ch = new CAudioChannel(0, a.manager);
    auto* vch = new CVideoChannel(0, a.manager);
    AudioPeer peer(a.Port(), ch->GetAudioChannelID());
    VideoPeer vpeer(a.Port(), vch->GetVideoChannelID());
    ASSERT_NE(peer.sink, 0u);
    ASSERT_NE(vpeer.sink, 0u);
    const uint32_t audioId = ch->GetAudioChannelID(), videoId = vch->GetVideoChannelID();
    auto audio = a.Audio();
    auto video = a.Video();
    a.manager->Release();  // deletes the channels still registered
    a.manager = nullptr;
    EXPECT_EQ(audio->SinkCount(), 0);
    EXPECT_EQ(video->SinkCount(), 0);
    EXPECT_FALSE(audio->HasChannel(audioId));
    EXPECT_FALSE(video->HasChannel(videoId));
}

}  // namespace
