// Video frames of 8 KiB from a UDP sender through the test media relay to a UDP receiver, at
// 5 % loss against the lossless run; 30-byte audio frames from a local sink to a peer's
// receiver against plain datagrams of the same bytes. All in one run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "../support/BenchRatio.h"
#include "mcuchan/LocalMcuManager.h"
#include "mcuchan/MediaRelay.h"
#include "mcuchan/P2P.h"
#include "mcurelay/MediaRelayServer.h"
#include "mcurelay/McuRelay.h"
#include "mcurelay/P2PStub.h"

using mcurelay::Loopback;

namespace {

// One endpoint of the local relay. The member order matters: p2p is created from notify and
// manager, and members are initialised in the order they are declared. The destructor releases
// them the other way round.
struct Group {
    mcurelay::P2PStub notify;
    CLocalMCUManager* manager = dynamic_cast<CLocalMCUManager*>(CreateLocalMcuMgr(0));
    CMTP2P* p2p = static_cast<CMTP2P*>(CreateP2P(notify, manager));
    explicit Group(uint32_t user) : notify(user) {}
    ~Group() {
        p2p->Release();
        manager->Release();
    }
    uint16_t Port() const { return manager->GetUdpPort(); }
};

// Polls the condition, yielding in between. The condition is tested before the clock, so one that
// already holds succeeds even with a timeout of 0.
template <class F>
bool WaitFor(F f, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!f())
        if (std::chrono::steady_clock::now() > end) return false;
        else std::this_thread::yield();
    return true;
}

struct VideoCount : IVideoReceiverNotify {
    std::atomic<int> frames{0}, connected{0};
    void OnVideoReceiverNotifyReceivedFrame(const char*, int) override { ++frames; }
    void OnVideoReceiverNotifyConnected(uint32_t) override { ++connected; }
};
struct VideoTalk : IVideoSenderNotify {
    std::atomic<int> connected{0};
    void OnVideoSenderNotifyConnected(uint32_t) override { ++connected; }
    void OnVideoSenderNotifyKeyFrameWanted() override {}
};

constexpr int kVideoFrames = 30;

// The channel and its sender sit on group a's manager and the receiver on group b's. They share
// nothing but the channel ID and the relay's port, so frames counted in `count` have come through
// the relay.
void BM_VideoThroughRelay(benchmark::State& state) {
    mcurelay::MediaRelayServer srv;
    srv.SetLoss(double(state.range(0)) / 100.0);
    Group a(1), b(2);
    CVideoChannel* ch = new CVideoChannel(0, a.manager);
    VideoTalk talk;
    VideoCount count;
    IVideoSender* s = CreateVideoSenderUDP(talk, ch->GetVideoChannelID(), Loopback(), 0, 0, srv.Port(), a.manager);
    IVideoReceiver* r = CreateVideoReceiverUDP(count, ch->GetVideoChannelID(), Loopback(), 0, 0, srv.Port(), 0, 0, 0,
                                               0, 0, b.manager);
    // The results of the two IsDisconnected() calls are dropped; the wait ends when the channel
    // reports an active sink, or fails after the default 10 seconds.
    if (!s || !r || !WaitFor([&] {
            s->IsDisconnected();
            r->IsDisconnected();
            return ch->HasActiveSink();
        })) {
        state.SkipWithError("no video path");
        return;
    }
    std::string frame(8192, 'v');
    int64_t frames = 0;
    for (auto _ : state) {
        // The frame counter runs on across iterations, so each one measures from its own starting
        // value.
        const int start = count.frames;
        int sent = 0;
        // The loop ends on frames received, not sent: once 30 are sent it goes on yielding until
        // the last has arrived.
        while (count.frames - start < kVideoFrames) {
            // A new frame is offered only while fewer than two are buffered, so the path sets the
            // pace and the channel's buffer does not fill up.
            if (sent < kVideoFrames && ch->GetBufferingFrameCount() < 2) {
                // The first byte is 1 on the first frame of each iteration and 0 on the other 29.
                frame[0] = char(sent == 0);
                ch->OnVideoChannelData(frame.data(), int(frame.size()));
                ++sent;
            } else {
                std::this_thread::yield();
            }
        }
        frames += kVideoFrames;
    }
    // kIsRate divides the total by the measured time: three iterations give 90 frames over their
    // wall time.
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    // The receiver and sender go first, then the channel's connections, then the channel. All of
    // this must happen before the groups leave scope, since the channel was created on a's
    // manager.
    r->Release();
    s->Release();
    ch->ReleaseConnections();
    delete ch;
}
BENCHMARK(BM_VideoThroughRelay)->Arg(0)->Arg(5)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

constexpr int kAudioFrames = 2000;
constexpr int kBurst = 100;

// Builds a datagram of two leading bytes followed by 32-bit words, high byte first: 0x1234 becomes
// 00 00 12 34. The length is 2 + 4 * words, so three words make 14 bytes.
std::string Words(uint8_t kind, uint8_t cmd, std::initializer_list<uint32_t> words) {
    std::string d{char(kind), char(cmd)};
    for (uint32_t w : words)
        for (int i = 3; i >= 0; --i) d.push_back(char(w >> (8 * i)));
    return d;
}

// Receives up to `n` datagrams; the count that came.
int Drain(mcurelay::RawSocket& s, int n) {
    // The first wait that brings nothing ends the count, so a lost datagram costs one timeout and
    // leaves the result below n.
    int got = 0;
    while (got < n && s.Receive(200)) ++got;
    return got;
}

// A local sink streams to a peer's receiver (a raw socket standing for it).
void BM_AudioSinkToPeer(benchmark::State& state) {
    Group a(100);
    CAudioChannel* ch = new CAudioChannel(0, a.manager);
    mcurelay::RawSocket peer;
    peer.SendTo(Words(0, 0, {0x1234, ch->GetAudioChannelID(), 0}), Loopback(), a.Port());
    auto ack = peer.Receive();
    // A second datagram is taken off the socket here, so that it is not counted as audio by Drain
    // later.
    peer.Receive();
    // Ten bytes are two leading bytes and two words. The second word, at offset 6, is what the
    // peer has to send back in its next message.
    if (!ack || ack->bytes.size() != 10) {
        state.SkipWithError("no sink");
        return;
    }
    const std::string sink = ack->bytes.substr(6, 4);
    // The braces matter: they select the character-list constructor and give the two bytes 0 and
    // 4. With the sink's four bytes the message is 6 bytes long.
    peer.SendTo(std::string{0, 4} + sink, Loopback(), a.Port());
    peer.Receive();
    const std::string frame(30, 'a');
    int64_t got = 0;
    for (auto _ : state) {
        // The 2,000 frames go out as 20 bursts of 100, each drained before the next, so no more
        // than one burst has to fit in the peer's socket buffer.
        for (int i = 0; i < kAudioFrames; i += kBurst) {
            for (int k = 0; k < kBurst; ++k) ch->OnAudioChannelData(frame.data(), int(frame.size()));
            got += Drain(peer, kBurst);
        }
    }
    // The rate is taken from the frames that arrived, so losses lower it.
    state.counters["fps"] = benchmark::Counter(double(got), benchmark::Counter::kIsRate);
    ch->ReleaseConnections();
    delete ch;
}
BENCHMARK(BM_AudioSinkToPeer)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same bytes as plain datagrams between two sockets.
void BM_PlainDatagrams(benchmark::State& state) {
    mcurelay::RawSocket from, to;
    // Two leading bytes, two words and 30 bytes of payload make 40 bytes per datagram.
    const std::string d = Words(0, 2, {0x1234, 0x5678}) + std::string(30, 'a');
    int64_t got = 0;
    for (auto _ : state) {
        for (int i = 0; i < kAudioFrames; i += kBurst) {
            for (int k = 0; k < kBurst; ++k) from.SendTo(d, Loopback(), to.Port());
            got += Drain(to, kBurst);
        }
    }
    state.counters["fps"] = benchmark::Counter(double(got), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainDatagrams)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The names must match the run names that Google Benchmark builds from the registrations,
// including argument, iteration count and time mode. Changing an Arg or Iterations call above
// means changing the strings here as well. The ratio is taken over the "fps" counter.
int main(int argc, char** argv) {
    return qzbench::RunWithRatios(
        argc, argv,
        {{"video 8 KiB frames through the relay, 5 % loss : lossless (fps)",
          "BM_VideoThroughRelay/5/iterations:3/real_time", {"BM_VideoThroughRelay/0/iterations:3/real_time"}, "fps",
          "none given"},
         {"audio 30-byte frames, local sink to a peer : plain datagrams (fps)",
          "BM_AudioSinkToPeer/iterations:5/real_time", {"BM_PlainDatagrams/iterations:5/real_time"}, "fps",
          "none given"}});
}
