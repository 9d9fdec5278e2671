// Answers per second for distinct paths through COverlayClient against a plain SEQPACKET
// send and receive of the same 528 and 10 bytes to the same peer; and the cached answer.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "iconmark/OverlayClient.h"
#include "iconpeer/IconPeer.h"
#include "qzcloud/IconPipeWire.h"

namespace wire = qzcloud::iconpipe;

namespace {

constexpr int kPaths = 1024;

// One peer, its private directory and its list of paths serve the benchmarks here. Each benchmark
// calls ThePeer before it makes a client, so the peer is started and XDG_RUNTIME_DIR is set by
// then.
struct Peer {
    std::string base;
    std::unique_ptr<iconpeer::CIconPeer> peer;
    std::vector<std::u16string> paths;
    Peer() {
        // mkdtemp overwrites the XXXXXX in place, so the pattern has to be a writable string of
        // its own.
        std::string pattern = (std::filesystem::temp_directory_path() / "bench-iconmark-XXXXXX").string();
        base = ::mkdtemp(pattern.data());
        ::setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
        peer = std::make_unique<iconpeer::CIconPeer>(base);
        peer->SetDefault({"4"});
        peer->Start();
        for (int i = 0; i < kPaths; ++i) {
            const std::string p = "/home/u/同步/folder/file" + std::to_string(i) + ".txt";
            paths.emplace_back(p.begin(), p.end());
        }
    }
    ~Peer() {
        // The peer goes before the directory it was given. remove_all reports through ec, because
        // an exception must not leave a destructor.
        peer.reset();
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    }
};

Peer& ThePeer() {
    static Peer p;
    return p;
}

void BM_ClientDistinctPaths(benchmark::State& state) {
    Peer& p = ThePeer();
    iconmark::COverlayClient client;
    size_t i = 0;
    for (auto _ : state) {
        int s = 0;
        // The index wraps: calls 1 to 1,024 use different paths and call 1,025 asks for path 0
        // again.
        client.Ask(p.paths[i++ % kPaths], s);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
// Wall-clock time is used because a thread waiting for a reply uses hardly any CPU time.
BENCHMARK(BM_ClientDistinctPaths)->UseRealTime();

// Baseline: the same exchange on a plain blocking socket, request prepared once per path.
void BM_PlainSeqpacketExchange(benchmark::State& state) {
    Peer& p = ThePeer();
    const std::string path = p.peer->SocketPath();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The extra byte copies the terminating zero; path and terminator together must fit into
    // sun_path.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        state.SkipWithError("no peer");
        return;
    }
    // Requests are built before the loop, so the baseline times only the send and the receive.
    std::vector<std::vector<uint8_t>> requests(kPaths, std::vector<uint8_t>(wire::kRequestSize));
    for (int i = 0; i < kPaths; ++i) {
        uint8_t r[wire::kRequestSize];
        wire::MakeRequest(p.paths[i], r);
        std::memcpy(requests[i].data(), r, sizeof r);
    }
    size_t i = 0;
    for (auto _ : state) {
        ::send(fd, requests[i++ % kPaths].data(), wire::kRequestSize, MSG_NOSIGNAL);
        // SEQPACKET keeps message boundaries, so one recv takes one whole reply.
        uint8_t reply[wire::kReplySize];
        benchmark::DoNotOptimize(::recv(fd, reply, sizeof reply, 0));
    }
    ::close(fd);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PlainSeqpacketExchange)->UseRealTime();

void BM_ClientCachedAnswer(benchmark::State& state) {
    Peer& p = ThePeer();
    iconmark::COverlayClient client;
    // The clock stands still at 1000, so by this clock the first answer does not age while the
    // loop runs. That first Ask stays outside the timing.
    client.SetClock([] { return uint64_t(1000); });
    int s = 0;
    client.Ask(p.paths[0], s);
    for (auto _ : state) {
        client.Ask(p.paths[0], s);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ClientCachedAnswer);

}  // namespace
