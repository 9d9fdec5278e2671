// Reliable-UDP goodput through a lossy shim on loopback against the lossless run and a plain
// TCP copy of the same bytes; datagrams per second through the local relay's demultiplexer
// against a bare UDP receive loop.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "mcuchan/LocalMcuManager.h"
#include "mcuchan/P2P.h"
#include "mcuchan/SCTPSession.h"
#include "mcurelay/McuRelay.h"
#include "netio/UdpClient.h"

using mcurelay::Loopback;

namespace {

// A socket of `type` bound to 127.0.0.1 on a free port.
int BoundLoopback(int type, sockaddr_in& a) {
    int fd = socket(AF_INET, type, 0);
    // Zeroing the address leaves the port at 0, which makes bind choose a free one. getsockname
    // then writes the real port back into `a`, and the callers depend on that: BM_PlainTcpCopy
    // connects to `a`, and BM_BareUdpLoop reads its port with ntohs.
    a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(Loopback());
    socklen_t n = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return fd;
}

// One iteration moves 4 * 65,536 = 262,144 bytes in both the session and the TCP benchmark, so
// their byte rates can be compared directly.
constexpr int kMessage = 64 * 1024;
constexpr int kMessages = 4;

// A session on a netio endpoint that writes to one fixed address.
class UdpSession : public CSCTPSession, public IUdpClientNotify {
public:
    // The endpoint is created before Start() because WriteToWire dereferences udp.
    UdpSession() : udp(CreateUdpClient(*this, 0)) { Start(); }
    ~UdpSession() override {
        if (udp) udp->Release();
        Stop();
    }
    // The sender's address is ignored, as a session here has just one peer. The session takes raw
    // datagrams through OnReceive and hands finished messages to OnMessage.
    void OnUdpClientNotifyReceivedFrame(const char* d, int n, uint32_t, uint16_t) override { OnReceive(d, n); }
    // The counters are atomic because the benchmark thread polls `messages` while other threads
    // move the data.
    void OnMessage(const char*, int n) override {
        bytes += n;
        ++messages;
    }
    void WriteToWire(const char* d, int n) override { udp->SendRaw(d, n, Loopback(), peerPort); }
    IUdpClient* udp;
    uint16_t peerPort = 0;
    std::atomic<int64_t> bytes{0};
    std::atomic<int> messages{0};
};

// Session a sends, the pump thread drives both sessions, and the benchmark thread waits on b's
// message count, so the time covers delivery and not just queueing.
void BM_SessionGoodput(benchmark::State& state) {
    const double loss = state.range(0) / 100.0;
    UdpSession a, b;
    // The shim needs b's port, so it can only be built after the sessions, and their peer ports
    // are filled in last. Each session then addresses the shim and not the other session, which
    // puts both directions through it.
    mcurelay::NatShim shim(Loopback(), b.udp->GetLocalPort(), loss, 7);
    a.peerPort = shim.InsidePort();
    b.peerPort = shim.OutsidePort();
    const std::string message(kMessage, 'm');
    std::atomic<bool> stop{false};
    std::thread pump([&] {
        while (!stop) {
            // The operator is | and not ||: with short-circuiting, a round in which a had
            // something to send would skip b.Pump(), and b has to send as well for the transfer to
            // go on.
            const bool sent = a.Pump() | b.Pump();
            if (!sent) std::this_thread::yield();
        }
    });
    // The target is cumulative because b.messages is never reset: 4 after the first iteration, 8
    // after the second, 12 after the third.
    int target = 0;
    for (auto _ : state) {
        for (int i = 0; i < kMessages; ++i) a.Send(message.data(), kMessage);
        target += kMessages;
        while (b.messages.load() < target) std::this_thread::yield();
    }
    // The thread uses a and b by reference, so it has to be joined before they are destroyed at
    // the end of the function.
    stop = true;
    pump.join();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMessages * kMessage);
}
// Wall time is measured because much of the work runs on other threads, which the benchmark
// thread's CPU time would not show.
BENCHMARK(BM_SessionGoodput)->Arg(0)->Arg(1)->Arg(5)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PlainTcpCopy(benchmark::State& state) {
    sockaddr_in a;
    int l = BoundLoopback(SOCK_STREAM, a);
    listen(l, 1);
    int c = socket(AF_INET, SOCK_STREAM, 0);
    connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int s = accept(l, nullptr, nullptr);
    const std::string message(kMessage, 'm');
    std::vector<char> buf(kMessage);
    for (auto _ : state) {
        // The writer needs its own thread: send blocks once the socket buffers are full, and with
        // 256 KiB per iteration a single thread could wait there with nobody reading. Both send
        // and recv may move only part of what is asked, hence the loops over byte counts.
        std::thread writer([&] {
            for (int i = 0; i < kMessages; ++i)
                for (size_t off = 0; off < message.size();) off += send(c, message.data() + off, message.size() - off, 0);
        });
        size_t got = 0;
        while (got < static_cast<size_t>(kMessages) * kMessage) got += recv(s, buf.data(), buf.size(), 0);
        writer.join();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMessages * kMessage);
    close(c);
    close(s);
    close(l);
}
BENCHMARK(BM_PlainTcpCopy)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- demultiplexer ----

constexpr int kBatch = 64;

std::string Datagram6() { return std::string("\x06") + std::string(40, 'f'); }

// A notify that ignores what it is told; it exists because CreateP2P takes one. The own user ID of
// 1 differs from the peer ID 9 registered in BM_Demultiplexer.
class Null : public IP2PNotify {
public:
    void SendP2PPacket(uint32_t, CCmdPacket&) override {}
    void GetOwnAddress(MTP2PAddress&) override {}
    uint32_t GetOwnUserID() override { return 1; }
    void OnNatAddress(uint32_t, uint16_t) override {}
};

// Sends one batch and a sentinel, until the sentinel's answer arrives (a lost sentinel is
// sent again).
template <class Sentinel>
void Batch(mcurelay::RawSocket& s, uint16_t port, const Sentinel& sentinel) {
    const std::string d = Datagram6();
    for (int i = 0; i < kBatch; ++i) s.SendTo(d, Loopback(), port);
    // The sentinel goes out after the batch on the same socket, so its answer shows that the
    // receiver has got past the datagrams queued before it.
    for (;;) {
        sentinel();
        if (s.Receive(20)) break;
    }
    // A sentinel that was sent twice may be answered twice. The spare answers are read off here;
    // otherwise the next batch would take one for its own and finish too early.
    while (s.Receive(0)) {}
}

void BM_Demultiplexer(benchmark::State& state) {
    auto* m = dynamic_cast<CLocalMCUManager*>(CreateLocalMcuMgr(0));
    Null notify;
    auto* p2p = static_cast<CMTP2P*>(CreateP2P(notify, m));
    mcurelay::RawSocket s;
    // The peer is registered under ID 9 with this socket's port in both address pairs; the second
    // byte of the probe is the same 9.
    p2p->AddP2P(9, Loopback(), s.Port(), Loopback(), s.Port(), false);
    // The length is given because the probe contains zero bytes: built from the literal alone, the
    // string would end after the first two.
    const std::string probe("\x02\x09\x00\x00\x00", 5);
    for (auto _ : state) Batch(s, m->GetUdpPort(), [&] { s.SendTo(probe, Loopback(), m->GetUdpPort()); });
    state.SetItemsProcessed(state.iterations() * (kBatch + 1));
    p2p->Release();
    m->Release();
}
BENCHMARK(BM_Demultiplexer)->UseRealTime()->MinTime(0.3);

// The baseline: a bare receive loop that answers the sentinel once.
void BM_BareUdpLoop(benchmark::State& state) {
    sockaddr_in a;
    int fd = BoundLoopback(SOCK_DGRAM, a);
    const uint16_t port = ntohs(a.sin_port);
    std::atomic<bool> stop{false};
    std::thread loop([&] {
        char buf[2048];
        while (!stop) {
            // The 20 ms timeout lets the loop look at `stop` even when no datagram arrives, so the
            // join below cannot hang on a blocking receive.
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            const ssize_t r = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
            // Just the 5-byte probe starting with 2 is answered. The 41-byte batch datagrams start
            // with 6 and are read and dropped, which is the whole per-datagram cost of the
            // baseline.
            if (r == 5 && buf[0] == 2) sendto(fd, buf, 5, 0, reinterpret_cast<sockaddr*>(&from), fl);
        }
    });
    mcurelay::RawSocket s;
    const std::string probe("\x02\x09\x00\x00\x00", 5);
    for (auto _ : state) Batch(s, port, [&] { s.SendTo(probe, Loopback(), port); });
    state.SetItemsProcessed(state.iterations() * (kBatch + 1));
    // The socket is closed after the join because the loop still polls it until then.
    stop = true;
    loop.join();
    close(fd);
}
BENCHMARK(BM_BareUdpLoop)->UseRealTime()->MinTime(0.3);

}  // namespace
