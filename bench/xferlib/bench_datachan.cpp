// Data-channel throughput through the loopback data relay: a 256 MiB file between two file
// managers against a plain socket copy of the same file, and stream-object messages of 30 B
// and 8 KiB against the same messages over a plain TCP socket, all in the same run.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchRatio.h"
#include "BenchTemp.h"
#include "datarelay/DataRelay.h"
#include "qzbase/QZText.h"
#include "testdispatch/TestDispatch.h"
#include "xferlib/FileManager.h"
#include "xferlib/StreamObj.h"

namespace {

constexpr size_t kFileSize = 256u << 20;
// Messages per pass. Senders, receivers and the item counts share this number, so both sides of a
// ratio move the same load.
constexpr int kMessages = 20000;

struct Env {
    Env() {
        std::string tmpl = std::filesystem::temp_directory_path().string() + "/bench_datachan-XXXXXX";
        dir = ::mkdtemp(tmpl.data());
        qzbench::TempFolders::RemoveAtExit(dir);  // the environment itself is never destroyed
        std::string bytes(kFileSize, '\0');
        std::mt19937 rng(1);
        // A fixed seed, so the content is the same each time the program runs.
        for (auto& c : bytes) c = static_cast<char>(rng());
        std::ofstream(dir + "/src.bin", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        loop.Install();
    }
    ~Env() { std::filesystem::remove_all(dir); }
    std::string dir;
    testdispatch::Loop loop;
    datarelay::Relay relay;
};

Env& E() {
    static Env* env = new Env;
    return *env;
}

// Counts signals and lets a thread wait for a given number of them. Signals that arrive early are
// kept: 20,000 single Adds satisfy one Wait(20000) and leave the count at 0.
class Waiter {
public:
    void Add(int n = 1) {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_count += n;
        }
        // All waiters are woken, since each may be waiting for a different number.
        m_cond.notify_all();
    }
    void Wait(int n) {
        std::unique_lock<std::mutex> l(m_lock);
        m_cond.wait(l, [&] { return m_count >= n; });
        m_count -= n;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    int m_count = 0;
};

// A loopback listener and one accepted connection, plain sockets.
struct PlainPair {
    // out is the connecting end, on which the benchmarks write; in is the accepted end, from which
    // they read.
    int in = -1, out = -1;
    PlainPair() {
        const int lst = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        // The zeroed address leaves the port at 0, so bind picks a free one. getsockname then
        // reads it back into the same structure, which connect uses.
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(lst, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(lst, 1);
        socklen_t len = sizeof a;
        ::getsockname(lst, reinterpret_cast<sockaddr*>(&a), &len);
        // One thread can do both ends: the kernel completes the connection in the listen queue, so
        // connect returns before accept is called.
        out = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(out, reinterpret_cast<sockaddr*>(&a), sizeof a);
        in = ::accept(lst, nullptr, nullptr);
        // Turns off Nagle's algorithm, so short messages are not held back to be merged while
        // earlier data is unacknowledged.
        const int one = 1;
        ::setsockopt(out, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::close(lst);
    }
    ~PlainPair() {
        ::close(in);
        ::close(out);
    }
};

// Every case writes its copy where none is: an earlier copy goes first, outside the timing.
void Fresh(benchmark::State& state, const std::string& path) {
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
}

void BM_PlainSocketCopy(benchmark::State& state) {
    Env& env = E();
    for (auto _ : state) {
        Fresh(state, env.dir + "/copy.bin");
        PlainPair p;
        // The copy is written on its own thread while this one sends. With a single thread, both
        // socket buffers would fill up and the write would block for good.
        std::thread receiver([&] {
            const int f = ::open((env.dir + "/copy.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            std::vector<char> buf(65536);
            ssize_t n;
            // Ends at 0, when the sender has shut down its side, or at an error.
            while ((n = ::read(p.in, buf.data(), buf.size())) > 0)
                if (::write(f, buf.data(), size_t(n)) != n) break;
            ::close(f);
        });
        const int f = ::open((env.dir + "/src.bin").c_str(), O_RDONLY);
        std::vector<char> buf(65536);
        ssize_t n;
        while ((n = ::read(f, buf.data(), buf.size())) > 0)
            if (::write(p.out, buf.data(), size_t(n)) != n) break;
        ::close(f);
        ::shutdown(p.out, SHUT_WR);
        // The shutdown above gives the receiver its end of file; p.out is still open, so without
        // it this join would not return. Joining inside the timing makes the pass last until the
        // copy is written.
        receiver.join();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kFileSize));
}

// One object serves one end of a transfer. A what of 0 means the channel was created, other values
// mean the transfer ended.
class Ends : public IFileManagerNotify {
public:
    std::atomic<uint32_t> channel{0};
    Waiter created, ended;
    std::atomic<bool> ok{true};
    void OnXferlibFailed(uint32_t, uint32_t, uint32_t) override {
        // A failure may come before or after the channel exists, so both waiters are signalled,
        // and ok is cleared first so that they see it.
        ok = false;
        ended.Add();
        created.Add();
    }
    void OnXferlibSuccess(uint32_t c, uint32_t what, uint32_t) override {
        if (what == 0) {
            // Stored before the signal, so whoever returns from created.Wait can read the channel.
            // An id of 0 does not overwrite a known one.
            if (c) channel = c;
            created.Add();
        } else {
            ended.Add();
        }
    }
};

void BM_DataRelayFile(benchmark::State& state) {
    Env& env = E();
    tagMcuServerAddr relay;
    relay.sip0 = "127.0.0.1";
    relay.port = env.relay.Port();
    for (auto _ : state) {
        Fresh(state, env.dir + "/got.bin");
        // New for each pass, so counts, channel and ok start clean. The managers refer to them and
        // are destroyed before they go out of scope.
        Ends sn, rn;
        IFileManager *s = nullptr, *r = nullptr;
        uint32_t sid = 0, size = 0;
        env.loop.Run([&] {
            s = CreateFileManager(sn, env.loop.Create("s"));
            r = CreateFileManager(rn, env.loop.Create("r"));
            s->Init(QZ_Base::Utf8ToUnicode(env.dir), QZ_Base::Utf8ToUnicode(env.dir), nullptr, 1);
            r->Init(QZ_Base::Utf8ToUnicode(env.dir), QZ_Base::Utf8ToUnicode(env.dir), nullptr, 2);
            // SendFile fills in size, which the receiver needs below; a returned id of 0 is
            // treated as a failure.
            sid = s->SendFile(QZ_Base::Utf8ToUnicode(env.dir + "/src.bin"), size, &relay);
        });
        // The receiver joins by the sender's channel number, which is known once this returns.
        sn.created.Wait(1);
        env.loop.Run([&] {
            const uint32_t rid = r->CreateRsvFile(u"src.bin", size, sn.channel);
            r->StartRsvFile(rid, &relay, sn.channel, QZ_Base::Utf8ToUnicode(env.dir + "/got.bin"));
        });
        // Both ends must report before the managers are destroyed, and either may finish first.
        rn.ended.Wait(1);
        sn.ended.Wait(1);
        if (!sn.ok || !rn.ok || !sid) state.SkipWithError("transfer failed");
        // Destroyed on the loop on which they were created and used.
        env.loop.Run([&] {
            DestroyFileManager(s);
            DestroyFileManager(r);
        });
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kFileSize));
}

void BM_PlainTcpMessages(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    const std::string msg(size, 'm');
    for (auto _ : state) {
        PlainPair p;
        std::thread receiver([&] {
            std::vector<char> buf(1 << 16);
            // The receiver stops by byte count, so no shutdown is needed. At 30 bytes that is 34 ×
            // 20,000 = 680,000 bytes, at 8192 it is 8196 × 20,000 = 163,920,000.
            size_t want = (size + 4) * kMessages, got = 0;
            ssize_t n;
            while (got < want && (n = ::read(p.in, buf.data(), buf.size())) > 0) got += size_t(n);
        });
        // Each message carries a 4-byte length in network byte order. Prefix and body are joined
        // once, so each message costs a single write.
        std::string framed(4, '\0');
        const uint32_t be = htonl(uint32_t(size));
        std::memcpy(framed.data(), &be, 4);
        framed += msg;
        for (int i = 0; i < kMessages; ++i)
            if (::write(p.out, framed.data(), framed.size()) != ssize_t(framed.size())) break;
        receiver.join();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMessages);
}

// Takes the callbacks of both roles; the benchmark makes one object for the creator and another
// for the participant, so their counts stay apart.
struct StreamEnds : CCreaterStreamNotify, CParticipantStreamNotify {
    Waiter created, joined, data;
    void OnChannelCreated(uint32_t, uint8_t) override { created.Add(); }
    void OnChannelJoined(uint32_t, uint8_t) override { joined.Add(); }
    void OnChannelClosed(uint32_t, uint32_t) override {}
    void OnChannelData(uint32_t, const char*, uint32_t) override { data.Add(); }
};

void BM_StreamMessages(benchmark::State& state) {
    Env& env = E();
    const std::string msg(size_t(state.range(0)), 'm');
    tagMcuServerAddr relay;
    relay.sip0 = "127.0.0.1";
    relay.port = env.relay.Port();
    tagHostParamInfo host;
    for (auto _ : state) {
        StreamEnds c, p;
        CCreaterStreamInterface* creater = CreateCreaterStreamobj(c);
        CParticipantStreamInterface* participant = CreateParticipantStreamobj(p);
        creater->ConnectServer(relay, host);
        // The channel id asked for in the next statement exists once the creator has reported its
        // channel.
        c.created.Wait(1);
        participant->JoinStreamChannel(relay, host, creater->GetChannelID());
        p.joined.Wait(1);
        participant->Start();
        // The participant sends: its join stands once the relay has answered it.
        for (int i = 0; i < kMessages; ++i) participant->SendData(msg.data(), uint32_t(msg.size()));
        // The pass ends when the creator has had 20,000 data callbacks, so each message sent has
        // to arrive as a callback of its own.
        c.data.Wait(kMessages);
        // Both stream objects hold references to c and p, so they are destroyed before those leave
        // scope.
        DestroyCreaterStreamobj(creater);
        DestroyParticipantStreamobj(participant);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMessages);
}

BENCHMARK(BM_PlainSocketCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_DataRelayFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
// Each Arg becomes part of the benchmark's name, as in BM_PlainTcpMessages/30, and reaches the
// function as state.range(0).
BENCHMARK(BM_PlainTcpMessages)->Arg(30)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StreamMessages)->Arg(30)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // The names must match the registrations, with argument, iteration count and real_time. Files
    // are compared by bytes per second and messages by items per second, the rates each benchmark
    // sets at its end.
    return qzbench::RunWithRatios(
        argc, argv,
        {{"256 MiB file through the data relay, MB/s against a plain socket copy", "BM_DataRelayFile/iterations:2/real_time",
          {"BM_PlainSocketCopy/iterations:2/real_time"}, "bytes_per_second", "higher is better"},
         {"30 B stream-object messages per second against plain TCP", "BM_StreamMessages/30/iterations:3/real_time",
          {"BM_PlainTcpMessages/30/iterations:3/real_time"}, "items_per_second", "higher is better"},
         {"8 KiB stream-object messages per second against plain TCP", "BM_StreamMessages/8192/iterations:3/real_time",
          {"BM_PlainTcpMessages/8192/iterations:3/real_time"}, "items_per_second", "higher is better"}});
}
