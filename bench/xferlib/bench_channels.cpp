// Channel transfers of a 256 MiB file between two relay groups: peer to peer over UDP and
// TCP (a file manager's send, pulled by a receiver of the other group) and through the
// loopback relay server over UDP, TCP and (16 MiB) UDP at 1 % loss (two file managers), against a
// plain socket copy of the same file, all in the same run.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
#include "PlainCopy.h"
#include "ChannelFile.h"
#include "diskio/FileWriter.h"
#include "mcuchan/FileRelay.h"
#include "mcuchan/LocalMcuManager.h"
#include "mcuchan/P2P.h"
#include "mcurelay/FileRelayServer.h"
#include "mcurelay/P2PStub.h"
#include "qzbase/QZText.h"
#include "testdispatch/TestDispatch.h"
#include "xferlib/FileManager.h"

namespace {

constexpr size_t kFileSize = 256u << 20;
// The lossy run moves a shorter file: each lost packet costs a retransmission time-out.
constexpr size_t kLossFileSize = 16u << 20;

using P2PNotify = mcurelay::P2PStub;

// The members are built in the order they are declared: notify first, then the manager, then the
// P2P object that is given both. Moving one of them would hand CreateP2P something not yet
// constructed.
struct Group {
    P2PNotify notify;
    CLocalMCUManager* manager = dynamic_cast<CLocalMCUManager*>(CreateLocalMcuMgr(0));
    CMTP2P* p2p = static_cast<CMTP2P*>(CreateP2P(notify, manager));
    explicit Group(uint32_t id) : notify(id) {
        notify.own = {0x7F000001, 0x7F000001, Port(), Port(), 0, false};
    }
    uint16_t Port() const { return manager->GetUdpPort(); }
};

// A counting signal: an Add that comes before the Wait is kept in m_count and not lost. Each Wait
// uses up one Add, so the same object serves one transfer after another.
class Waiter {
public:
    void Add() {
        {
            std::lock_guard<std::mutex> g(m_lock);
            ++m_count;
        }
        m_cond.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> l(m_lock);
        // The predicate covers spurious wake-ups as well as an Add that has already happened.
        m_cond.wait(l, [&] { return m_count > 0; });
        --m_count;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    int m_count = 0;
};

// Turns the managers' callbacks into two signals: a what of 0 counts as connected, any other value
// as ended.
class Ends : public IFileManagerNotify {
public:
    Waiter connected, ended;
    std::atomic<bool> ok{true};
    void OnXferlibFailed(uint32_t, uint32_t what, uint32_t) override {
        // Cleared before the signal, so a thread woken by it already sees the failure. Failures
        // signal the same waiters as successes, which lets the benchmark go on and report the
        // error.
        ok = false;
        (what == 0 ? connected : ended).Add();
    }
    void OnXferlibSuccess(uint32_t, uint32_t what, uint32_t) override { (what == 0 ? connected : ended).Add(); }
};

struct Env {
    Env() : a(1), b(2) {
        std::string tmpl = std::filesystem::temp_directory_path().string() + "/bench_channels-XXXXXX";
        // mkdtemp writes the final name over the X's in the buffer, so it needs a writable string,
        // and dir takes a copy of the result.
        dir = ::mkdtemp(tmpl.data());
        qzbench::TempFolders::RemoveAtExit(dir);  // the environment itself is never destroyed
        std::string bytes(kFileSize, '\0');
        // The fixed seed gives the same file content in each run of the program.
        std::mt19937 rng(1);
        for (auto& c : bytes) c = static_cast<char>(rng());
        std::ofstream(dir + "/src.bin", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        // The first 16 MiB of the same bytes, for the run with loss.
        std::ofstream(dir + "/src16.bin", std::ios::binary).write(bytes.data(), std::streamsize(kLossFileSize));
        loop.Install();
        // Each group is told the other's id and port: a has id 1 and learns of 2, b has id 2 and
        // learns of 1. The two ports exist by now because both groups were built in the
        // initialiser list.
        a.p2p->AddP2P(2, 0x7F000001, b.Port(), 0x7F000001, b.Port(), false);
        b.p2p->AddP2P(1, 0x7F000001, a.Port(), 0x7F000001, a.Port(), false);
        // The file managers are created and initialised on the dispatch loop, where the later
        // calls to them are made as well.
        loop.Run([&] {
            s = CreateFileManager(sn, loop.Create("s"), a.manager);
            r = CreateFileManager(rn, loop.Create("r"), b.manager);
            s->Init(QZ_Base::Utf8ToUnicode(dir), QZ_Base::Utf8ToUnicode(dir), nullptr, 1);
            r->Init(QZ_Base::Utf8ToUnicode(dir), QZ_Base::Utf8ToUnicode(dir), nullptr, 2);
        });
    }
    ~Env() { std::filesystem::remove_all(dir); }
    std::string dir;
    testdispatch::Loop loop;
    Group a, b;
    mcurelay::FileRelayServer relay;
    Ends sn, rn;
    IFileManager *s = nullptr, *r = nullptr;
    // Raised before use, so the first transfer gets 0x51000001 and no two relay transfers of a run
    // share a channel id.
    uint32_t nextChannel = 0x51000000;
};

Env& E() {
    static Env* env = new Env;
    return *env;
}

// Every case writes its copy where none is: an earlier copy goes first, outside the timing.
void Fresh(benchmark::State& state, const std::string& path) {
    state.PauseTiming();
    // On the first pass there is no file yet; remove then returns false and does not throw.
    std::filesystem::remove(path);
    state.ResumeTiming();
}

void BM_PlainSocketCopy(benchmark::State& state) {
    Env& env = E();
    for (auto _ : state) {
        Fresh(state, env.dir + "/copy.bin");
        qzbench::PlainSocketCopy(env.dir + "/src.bin", env.dir + "/copy.bin");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kFileSize));
}

// The pulling end of a peer-to-peer transfer, as a receive session pulls: a file writer with
// the session's requests in flight, on a receiver of the other group.
class Pull : public CFileChannel, public IFileReceiverNotify, public CFileWriter {
public:
    Pull(uint32_t id, const std::string& path) : CFileChannel(id) {
        SetRequestsAhead(CFileRecvSession::kRequestsAhead);
        // Named in full because both CFileChannel and CFileWriter are connected separately; the
        // channel's own Connect is called later by PeerToPeer.
        CFileWriter::Connect(kFileSize, QZ_Base::Utf8ToUnicode(path), 0);
    }
    // The receiver goes first, since it calls back into this object; the channel and writer
    // connections are released after it. It is null when its creation failed.
    ~Pull() override {
        if (receiver) receiver->Release();
        ReleaseConnections();
        ReleaseConnection();
    }
    IFileReceiver* receiver = nullptr;
    Waiter done;
    void OnFileChannelDataFromReceiver(const char*, int) override {}
    // The connection starts the writer. Its requests leave through OnFileRecvSessionSendData into
    // the channel, the frames that come back are pushed into the writer, and the finished callback
    // signals done.
    void OnFileReceiverNotifyConnected(uint32_t) override { Run(); }
    void OnFileReceiverNotifyReceivedFrame(const char* d, int len) override { PushReceivedData(d, len); }
    void OnFileRecvSessionSendData(const char* m, int len) override { OnFileChannelData(m, len); }
    void OnFileRecvSessionFinished() override { done.Add(); }
    void OnFileRecvSessionProgress(uint64_t) override {}
};

void PeerToPeer(benchmark::State& state, bool tcp) {
    Env& env = E();
    for (auto _ : state) {
        Fresh(state, env.dir + "/got.bin");
        tagChannelSendRecord rec;
        rec.path = QZ_Base::Utf8ToUnicode(env.dir + "/src.bin");
        rec.peerUserId = 2;
        rec.transport = tcp;
        tagCreateFileResult res;
        // The sender's side is created on the loop, and Run has to be finished before res is read
        // below.
        env.loop.Run([&] { env.s->CreateSendFile(0, &rec, &res); });
        {
            // The inner scope destroys the pulling end before the sender's transfer is stopped.
            Pull pull(res.fileChannelId, env.dir + "/got.bin");
            pull.SetRelayGroup(env.b.manager);
            pull.CFileChannel::Connect();
            pull.receiver = tcp ? CreateFileReceiverP2PTCP(pull, res.fileChannelId, 1, env.b.manager)
                                : CreateFileReceiverP2P(pull, res.fileChannelId, 1, env.b.manager);
            // The benchmark itself reports the path to user 1 as open, at group a's loopback port.
            env.b.p2p->OnP2PConnected(1, 0x7F000001, env.a.Port());
            if (!pull.receiver) {
                state.SkipWithError("no receiver");
                break;
            }
            // While this thread is blocked in Wait, a second one calls IsDisconnected about every
            // 20 ms and ignores the answer.
            std::atomic<bool> stop{false};
            std::thread poll([&] {
                while (!stop) {
                    pull.receiver->IsDisconnected();
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
            pull.done.Wait();
            // The poll thread uses pull.receiver, so it must be joined before pull leaves its
            // scope. The join can add one 20 ms sleep to the timed run.
            stop = true;
            poll.join();
        }
        env.loop.Run([&] { env.s->StopFileTransfer(res.fileChannelId); });
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kFileSize));
}

void ThroughRelay(benchmark::State& state, uint32_t transport, double loss) {
    Env& env = E();
    tagMcuServerAddr relay;
    relay.sip0 = "127.0.0.1";
    relay.ip0 = 0x7F000001;
    relay.port = env.relay.Port();
    // The relay is shared by the benchmarks, so the loss set here is put back to 0 at the end.
    env.relay.SetLoss(loss);
    // The size offered to the receiver must match the file sent, which is chosen below by the same
    // test: a loss of 0.01 gives 16 MiB, a loss of 0 gives 256 MiB.
    const size_t size = loss > 0 ? kLossFileSize : kFileSize;
    for (auto _ : state) {
        Fresh(state, env.dir + "/got.bin");
        tagChannelSendRecord rec;
        rec.path = QZ_Base::Utf8ToUnicode(env.dir + (loss > 0 ? "/src16.bin" : "/src.bin"));
        rec.fileChannelId = ++env.nextChannel;
        rec.transport = transport;
        rec.relay = relay;
        tagCreateFileResult res;
        env.loop.Run([&] {
            env.s->CreateSendFile(1, &rec, &res);
            env.s->StartSendFile(res.fileChannelId, nullptr);
        });
        // The receiver is set up once the sender has reported its connection to the relay.
        env.sn.connected.Wait();
        tagChannelRecvRecord offer;
        // The offer repeats the sender's channel id, transport and relay, which is how the two
        // ends meet.
        offer.fileChannelId = res.fileChannelId;
        offer.fileName = u"got.bin";
        offer.fileSize = size;
        offer.transport = uint8_t(transport);
        offer.relay = relay;
        env.loop.Run([&] {
            tagCreateFileResult r2;
            env.r->CreateRsvFile(1, &offer, &r2);
            env.r->StartRsvFile(res.fileChannelId, QZ_Base::Utf8ToUnicode(env.dir + "/got.bin"), nullptr);
        });
        // The timed transfer ends with the receiver's signal; the sender's end is not waited for.
        env.rn.connected.Wait();
        env.rn.ended.Wait();
        if (!env.rn.ok || !env.sn.ok) state.SkipWithError("transfer failed");
        env.loop.Run([&] {
            env.s->StopFileTransfer(res.fileChannelId);
            env.r->StopFileTransfer(res.fileChannelId);
        });
    }
    env.relay.SetLoss(0);
    // Counted with the size really sent, so the 16 MiB run gives a rate comparable with the 256
    // MiB ones.
    state.SetBytesProcessed(int64_t(state.iterations() * size));
}

void BM_P2PUdp(benchmark::State& s) { PeerToPeer(s, false); }
void BM_P2PTcp(benchmark::State& s) { PeerToPeer(s, true); }
// Transport 0 is UDP and 1 is TCP; the last argument is the share of packets lost, 0.01 for 1 %.
void BM_RelayUdp(benchmark::State& s) { ThroughRelay(s, 0, 0); }
void BM_RelayTcp(benchmark::State& s) { ThroughRelay(s, 1, 0); }
void BM_RelayUdpLoss(benchmark::State& s) { ThroughRelay(s, 0, 0.01); }

// The baseline three times: one copy is short, and the machine's load moves it the most.
BENCHMARK(BM_PlainSocketCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_P2PUdp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_P2PTcp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RelayUdp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RelayTcp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RelayUdpLoss)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

// The library appends the iteration count and the time kind to each name. The strings here must
// follow the registrations above: 3 iterations for the baseline, 1 for the others.
int main(int argc, char** argv) {
    const std::string base = "BM_PlainSocketCopy/iterations:3/real_time";
    auto ratio = [&](const char* label, const char* name) {
        return qzbench::Ratio{label, std::string(name) + "/iterations:1/real_time", {base}, "bytes_per_second",
                              "higher is better"};
    };
    return qzbench::RunWithRatios(argc, argv,
                                  {ratio("256 MiB peer to peer over UDP, MB/s against a plain socket copy", "BM_P2PUdp"),
                                   ratio("256 MiB peer to peer over TCP", "BM_P2PTcp"),
                                   ratio("256 MiB through the relay over UDP", "BM_RelayUdp"),
                                   ratio("256 MiB through the relay over TCP", "BM_RelayTcp"),
                                   ratio("16 MiB through the relay over UDP at 1 % loss", "BM_RelayUdpLoss")});
}
