// Loopback throughput of the network library against plain Boost.Asio doing the same work.
#include <benchmark/benchmark.h>

#include <boost/asio.hpp>

#include <atomic>

#include "netio/TcpClient.h"
#include "netpeers/NetPeers.h"

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr int kBatch = 256;  // frames per iteration

// Lets the benchmark thread wait for the connection: the callback sets `connected` under the
// monitor's lock, and WaitFor tests it.
class Owner : public ITcpClientNotify {
public:
    netpeers::Monitor mon;
    bool connected = false;
    void OnTcpClientNotifyConnected() override {
        {
            std::lock_guard<std::mutex> lock(mon.Lock());
            connected = true;
        }
        // Notify comes after the inner scope has given up the lock, so a woken waiter does not run
        // straight into a held mutex.
        mon.Notify();
    }
    void OnTcpClientNotifyDisconnected() override {}
    bool OnTcpClientNotifyValidate(uint32_t, const char*, int) override { return true; }
    bool OnTcpClientNotifyReceivedFrame(const char*, int) override { return true; }
};

// Frames written through a netio client.
void NetioFrames(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    netpeers::ByteSink sink;
    Owner owner;
    ITcpClient* client = CreateTcpClient(owner, "127.0.0.1", sink.Port());
    if (!owner.mon.WaitFor([&] { return owner.connected; })) {
        state.SkipWithError("no connection");
        client->Release();
        return;
    }
    const std::string header = netpeers::ValidationHeader(100);
    // The header goes out before any frame. The flag passed with it matches the count below: the
    // header adds only its own size, without the 4 bytes that each later frame gains.
    client->Send(header.data(), int(header.size()), true);
    const std::string payload(size, 'p');
    uint64_t expected = header.size();
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) client->Send(payload.data(), int(payload.size()));
        // The total grows over the whole connection. With 1,024-byte payloads an iteration adds
        // 256 * 1,028 = 263,168 bytes.
        expected += uint64_t(kBatch) * (size + 4);
        // Waiting for the sink makes the iteration cover delivery; Send alone might have done no
        // more than queue the data.
        sink.WaitBytes(expected);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * int64_t(size + 4));
    // The client holds a reference to owner, so it is released before owner goes out of scope.
    client->Release();
}

// The same framed bytes written with one plain Asio write per frame (small writes wait
// for acknowledgements under Nagle's rule).
void PlainAsioFrames(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    netpeers::ByteSink sink;
    asio::io_context io;
    tcp::socket s(io);
    // This connect blocks until it is done, so no monitor is needed. No validation header is sent
    // either, which is why `expected` starts at 0.
    s.connect({asio::ip::address_v4::loopback(), sink.Port()});
    const std::string frame = netpeers::Frame(std::string(size, 'p'));
    uint64_t expected = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) asio::write(s, asio::buffer(frame));
        expected += uint64_t(kBatch) * frame.size();
        sink.WaitBytes(expected);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * int64_t(frame.size()));
}

// The baseline: the batch's framed bytes copied with a single plain Asio write.
void PlainAsioCopy(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    netpeers::ByteSink sink;
    asio::io_context io;
    tcp::socket s(io);
    s.connect({asio::ip::address_v4::loopback(), sink.Port()});
    std::string batch;
    // The batch is put together before timing starts, so the loop pays for neither framing nor
    // allocation. With 65,536-byte payloads it holds 256 * 65,540 = 16,778,240 bytes.
    for (int i = 0; i < kBatch; ++i) batch += netpeers::Frame(std::string(size, 'p'));
    uint64_t expected = 0;
    for (auto _ : state) {
        asio::write(s, asio::buffer(batch));
        expected += batch.size();
        sink.WaitBytes(expected);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(batch.size()));
}

}  // namespace

// Wall time is used because an iteration mostly waits for bytes to reach the sink, which costs
// this thread little CPU time.
BENCHMARK(NetioFrames)->Arg(1024)->Arg(65536)->UseRealTime();
BENCHMARK(PlainAsioCopy)->Arg(1024)->Arg(65536)->UseRealTime();
BENCHMARK(PlainAsioFrames)->Arg(1024)->Arg(65536)->UseRealTime();
