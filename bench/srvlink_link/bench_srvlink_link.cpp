// The server link against the loopback messaging server: packets per second through the
// link and back, against the same packets over a bare netio client; SendData-to-wire
// latency; deflate and inflate throughput on packet-sized payloads against a plain copy.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>

#include "Zip.h"
#include "msgserver/MsgServer.h"
#include "netio/TcpClient.h"
#include "qzbase/CmdPacket.h"
#include "srvlink/SRVLINKManager.h"

namespace {

// QCoreApplication keeps a reference to argc and uses argv throughout its life, so they are
// static. The object is made once, shared by every link environment and never deleted.
QCoreApplication* App() {
    static int argc = 1;
    static char name[] = "bench_srvlink_link";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return app;
}

CCmdPacket Packet(int n) {
    CCmdPacket p("XNS_IM", "MSG", 1, 2);
    p.PutAttribUL("n", static_cast<uint32_t>(n));
    p.PutAttrib("text", std::string(200, 't'));
    return p;
}

// Counts what comes back, on whichever thread it arrives.
class Counter {
public:
    void Add() {
        {
            std::lock_guard<std::mutex> g(m_lock);
            ++m_count;
        }
        // Notified after the lock is released, so a woken waiter does not run straight into a
        // mutex that is still held.
        m_cond.notify_all();
    }
    // n is a total since the counter was made, so packets that arrived before the call count too.
    // Gives up after ten seconds and then returns false.
    bool WaitFor(uint64_t n) {
        std::unique_lock<std::mutex> l(m_lock);
        return m_cond.wait_for(l, std::chrono::seconds(10), [&] { return m_count >= n; });
    }
    uint64_t Get() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_count;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    uint64_t m_count = 0;
};

class Consumer : public CSRVLINKManagerNotify {
public:
    void OnRecvCmdPacket(CCmdPacket& p, uint32_t, uint32_t) override {
        // Status packets come in through the same callback as the echoes. They only move the
        // connected flag; counting them would end a batch early.
        if (p.GetXns() == kSrvlinkStatusXns)
            connected = p.GetAttribUL(kSrvlinkStatusKey) == kSrvlinkConnected;
        else
            received.Add();
    }
    bool SkipLinkCheck() override { return true; }
    bool CanDispatchDirect() override { return direct; }
    std::atomic<bool> connected{false};
    // Atomic, like connected, because these flags may be read and written on different threads.
    std::atomic<bool> direct{false};
    Counter received;
};

struct LinkEnv {
    msgserver::Server echo;
    msgserver::ConnectionServer c2n;
    Consumer consumer;
    CSRVLINKManager* link = nullptr;

    // The order matters: the application exists before the link, direct is set before the link is
    // given its consumer, and the echo handler and the answer are in place before Connect(). The
    // link is pointed at c2n, whose answer names the port of the echo server.
    explicit LinkEnv(bool direct) {
        App();
        consumer.direct = direct;
        echo.OnOther([](msgserver::Session& s, const CCmdPacket& p) { s.Reply(p); });
        c2n.SetAnswer("127.0.0.1", echo.Port(), 1);
        link = CreateSRVLINKManager(consumer);
        tagServerRecord r;
        r.host = u"127.0.0.1";
        r.port = c2n.Port();
        link->Connect(r);
        // Events are processed while waiting, so a status delivered through this thread's event
        // loop can arrive. After ten seconds the constructor returns even without a connection.
        Pump([&] { return consumer.connected.load(); });
    }
    // Runs before the members are destroyed, so the link is released while its consumer and both
    // servers still exist.
    ~LinkEnv() { link->Release(); }
    template <class Pred>
    static void Pump(Pred pred) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!pred() && std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
};

// A bare netio client speaking the same frames. It may be told of the link before
// CreateTcpClient has returned, so the pointer is read under a lock.
class BareClient : public ITcpClientNotify {
public:
    // A callback that arrives during creation blocks in Client() until the pointer is stored. The
    // lock is given up before the wait below, because the connected callback needs it to send the
    // header, and the wait ends only when the validation that follows has set m_up.
    explicit BareClient(uint16_t port) {
        {
            std::lock_guard<std::mutex> g(m_clientLock);
            m_client = CreateTcpClient(*this, "127.0.0.1", port);
        }
        std::unique_lock<std::mutex> l(m_lock);
        m_cond.wait_for(l, std::chrono::seconds(10), [&] { return m_up; });
    }
    ~BareClient() override { Client()->Release(); }
    ITcpClient* Client() {
        std::lock_guard<std::mutex> g(m_clientLock);
        return m_client;
    }
    void OnTcpClientNotifyConnected() override {
        const char header[8] = {0, 0, 0, 100, 0, 0, 0, 0};
        Client()->Send(header, 8, true);
    }
    void OnTcpClientNotifyDisconnected() override {}
    // Accepts whatever the server answers; the call itself is the sign that packets may now be
    // sent.
    bool OnTcpClientNotifyValidate(uint32_t, const char*, int) override {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_up = true;
        }
        m_cond.notify_all();
        return true;
    }
    bool OnTcpClientNotifyReceivedFrame(const char* data, int len) override {
        // The first byte of a frame is a flag, so a frame of one byte or none holds no packet and
        // is not counted.
        if (len > 1) {
            // The packet is parsed here as well, so that the baseline does not skip this work.
            CCmdPacket p(data + 1, len - 1);
            benchmark::DoNotOptimize(p.GetXns());
            received.Add();
        }
        return true;
    }
    void Send(const CCmdPacket& p) {
        std::vector<char> body = p.GetData();
        // A zero flag byte goes in front of the packet data, in the place where the receiving side
        // skips one byte.
        std::string payload(1, '\0');
        payload.append(body.begin(), body.end());
        Client()->Send(payload.data(), static_cast<int>(payload.size()));
    }
    Counter received;

private:
    std::mutex m_clientLock;
    ITcpClient* m_client = nullptr;
    std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_up = false;
};

constexpr int kBatch = 200;

void RunLinkEcho(benchmark::State& state, bool direct) {
    LinkEnv env(direct);
    uint64_t expected = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) env.link->SendData(Packet(i));
        // The counter is not reset between iterations, so the target grows with it: 200, 400, 600.
        expected += kBatch;
        // With direct dispatch the packets are counted on another thread and this one may sleep.
        // Otherwise they need this thread's event loop, and a plain wait would hold up the very
        // packets it waits for.
        if (direct)
            env.consumer.received.WaitFor(expected);
        else
            LinkEnv::Pump([&] { return env.consumer.received.Get() >= expected; });
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_LinkEchoUiThread(benchmark::State& state) { RunLinkEcho(state, false); }
void BM_LinkEchoDirect(benchmark::State& state) { RunLinkEcho(state, true); }

void BM_BareNetioEcho(benchmark::State& state) {
    msgserver::Server echo;
    echo.OnOther([](msgserver::Session& s, const CCmdPacket& p) { s.Reply(p); });
    BareClient bare(echo.Port());
    uint64_t expected = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) bare.Send(Packet(i));
        expected += kBatch;
        bare.received.WaitFor(expected);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_SendDataToWire(benchmark::State& state) {
    LinkEnv env(true);
    size_t n = 0;
    for (auto _ : state) {
        env.link->SendData(Packet(static_cast<int>(n)));
        ++n;
        // n is the number of packets sent so far, so each iteration has one packet under way and
        // measures delay, not throughput.
        env.echo.WaitPackets(0, n);
    }
}

void BM_BareSendToWire(benchmark::State& state) {
    // No reply handler is installed, since the loop waits for the arrival of the packet and not
    // for an echo.
    msgserver::Server sink;
    BareClient bare(sink.Port());
    size_t n = 0;
    for (auto _ : state) {
        bare.Send(Packet(static_cast<int>(n)));
        ++n;
        sink.WaitPackets(0, n);
    }
}

// The fixed seed gives the same text on every run, so sizes and ratios can be compared. The last
// group is cut wherever n falls.
std::string Payload(size_t n) {
    // Packet-like text: attribute names and values with some variety.
    std::mt19937 rng(7);
    std::string s;
    while (s.size() < n) s += "<text=" + std::to_string(rng() % 100000) + " hello world><fromuid=12345>";
    s.resize(n);
    return s;
}

void BM_Deflate(benchmark::State& state) {
    const std::string in = Payload(static_cast<size_t>(state.range(0)));
    // One compressor serves all iterations, so each call continues its stream. The caller owns the
    // returned buffer and frees it with delete[].
    CZip zip;
    zip.EnableCompress(true);
    for (auto _ : state) {
        unsigned char* out = nullptr;
        benchmark::DoNotOptimize(zip.ZipData(reinterpret_cast<const unsigned char*>(in.data()), in.size(), &out));
        delete[] out;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}

void BM_Inflate(benchmark::State& state) {
    const std::string in = Payload(static_cast<size_t>(state.range(0)));
    // Frames of one stream, made ahead; a fresh stream every round of frames.
    CZip zip;
    zip.EnableCompress(true);
    std::vector<std::string> frames;
    // All 64 frames come from one compressor, so they can be unpacked only in this order and from
    // the first one on.
    for (int i = 0; i < 64; ++i) {
        unsigned char* out = nullptr;
        unsigned long n = zip.ZipData(reinterpret_cast<const unsigned char*>(in.data()), in.size(), &out);
        // Copied with its length, because compressed data may contain zero bytes.
        frames.emplace_back(reinterpret_cast<char*>(out), n);
        delete[] out;
    }
    auto unzip = std::make_unique<CUnZip>();
    size_t next = 0;
    for (auto _ : state) {
        // After frame 63 the stream is used up. A new CUnZip goes back to frame 0, and replacing
        // it is not timed.
        if (next == frames.size()) {
            state.PauseTiming();
            unzip = std::make_unique<CUnZip>();
            next = 0;
            state.ResumeTiming();
        }
        char* out = nullptr;
        benchmark::DoNotOptimize(unzip->UnzipData(frames[next].data(), static_cast<int>(frames[next].size()), &out));
        ++next;
        delete[] out;
    }
    // Counts the bytes before compression, as the other two do, so the three rates are comparable.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}

// Baseline of both: the plain form, a copy behind the flag byte.
void BM_PlainCopy(benchmark::State& state) {
    const std::string in = Payload(static_cast<size_t>(state.range(0)));
    // Compression is not switched on here, which is the one difference from BM_Deflate.
    CZip zip;
    for (auto _ : state) {
        unsigned char* out = nullptr;
        benchmark::DoNotOptimize(zip.ZipData(reinterpret_cast<const unsigned char*>(in.data()), in.size(), &out));
        delete[] out;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}

}  // namespace

// Much of the work runs on other threads while this one waits, so the CPU time of the calling
// thread would make the rates look too high; real time is used instead.
BENCHMARK(BM_LinkEchoUiThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LinkEchoDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareNetioEcho)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SendDataToWire)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareSendToWire)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Deflate)->Arg(256)->Arg(4096)->Arg(32768);
BENCHMARK(BM_Inflate)->Arg(256)->Arg(4096)->Arg(32768);
BENCHMARK(BM_PlainCopy)->Arg(256)->Arg(4096)->Arg(32768);
