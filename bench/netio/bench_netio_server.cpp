// Accepted sessions and fragmented datagrams over loopback, each against plain Boost.Asio
// doing the same work in the same run.
#include <benchmark/benchmark.h>

#include <boost/asio.hpp>

#include <thread>

#include "netio/TcpServer.h"
#include "netio/UdpClient.h"
#include "netpeers/NetPeers.h"

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;

namespace {

constexpr uint32_t kLoopbackIp = 0x7F000001;
constexpr size_t kMessage = 64 * 1024;

// Counts events signalled from other threads.
class Counter {
public:
    void Add() {
        {
            std::lock_guard<std::mutex> lock(mon.Lock());
            ++count;
        }
        mon.Notify();
    }
    // The test is >= because the count may already have passed n when the wait begins. The
    // 10-second limit turns a lost event into a false result in place of a hang.
    bool WaitFor(uint64_t n) { return mon.WaitFor([&] { return count >= n; }, std::chrono::seconds(10)); }
    netpeers::Monitor mon;
    uint64_t count = 0;
};

// Accepts whatever header arrives and counts it; that count is how the client side learns that the
// server has taken its session.
class Validator : public ITcpServerNotify {
public:
    Counter validated;
    bool OnSessionValidate(ITcpSession*, uint32_t, const char*, int) override {
        validated.Add();
        return true;
    }
};

// Binding to port 0 lets the system pick. The acceptor is closed on return, which frees the port
// for the server under test.
uint16_t FreeTcpPort() {
    asio::io_context io;
    tcp::acceptor a(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return a.local_endpoint().port();
}

// Connects, sends a validation header, waits until the server has taken it, closes.
template <class WaitFn>
bool OneSession(asio::io_context& io, uint16_t port, const std::string& header, WaitFn wait) {
    tcp::socket s(io);
    s.connect({asio::ip::address_v4::loopback(), port});
    asio::write(s, asio::buffer(header));
    return wait();
}

void NetioSessionsAccepted(benchmark::State& state) {
    // The limits are read first and written back with one field changed, so the others keep their
    // values. This is done before the server is created.
    netio::TcpServerLimits limits = netio::GetTcpServerLimits();
    limits.maxSessions = 4096;
    netio::SetTcpServerLimits(limits);
    Validator owner;
    const uint16_t port = FreeTcpPort();
    ITcpServer* server = CreateTcpServer(owner, port);
    if (!server) {
        state.SkipWithError("no server");
        return;
    }
    asio::io_context io;
    const std::string header = netpeers::ValidationHeader(100);
    uint64_t n = 0;
    for (auto _ : state) {
        ++n;
        if (!OneSession(io, port, header, [&] { return owner.validated.WaitFor(n); })) {
            state.SkipWithError("session not validated");
            // SkipWithError does not leave the loop body by itself, so the break is needed.
            break;
        }
        // The client closes each session as soon as it is validated. Releasing the closed ones
        // after every 64th keeps them from piling up towards the limit of 4,096.
        if (n % 64 == 0) server->ReleaseClosedSessions();
    }
    state.SetItemsProcessed(int64_t(n));
    server->Release();
}

void PlainAsioAccepts(benchmark::State& state) {
    asio::io_context serverIo;
    tcp::acceptor acceptor(serverIo, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    const uint16_t port = acceptor.local_endpoint().port();
    Counter accepted;
    std::atomic<bool> stop{false};
    std::thread t([&] {
        while (!stop) {
            tcp::socket s(serverIo);
            boost::system::error_code ec;
            acceptor.accept(s, ec);
            if (ec) return;
            char header[8];
            // Returns once all 8 bytes are in or the read fails. The accept is counted either way,
            // and the socket closes at the end of the pass.
            asio::read(s, asio::buffer(header), ec);
            accepted.Add();
        }
    });
    asio::io_context io;
    const std::string header = netpeers::ValidationHeader(100);
    uint64_t n = 0;
    for (auto _ : state) {
        ++n;
        OneSession(io, port, header, [&] { return accepted.WaitFor(n); });
    }
    state.SetItemsProcessed(int64_t(n));
    // The thread is normally blocked in accept, so setting `stop` is not enough. The extra
    // connection wakes it, and closing that connection ends its read, after which the loop sees
    // the flag. `stop` has to be set before the connection is made, or the thread could go back to
    // accept and the join would hang.
    stop = true;
    tcp::socket wake(io);
    wake.connect({asio::ip::address_v4::loopback(), port});
    wake.close();
    t.join();
}

// Counts callbacks, one for each message the endpoint delivers. The sender needs a notify too, but
// only the receiver's count is looked at.
class MessageSink : public IUdpClientNotify {
public:
    Counter got;
    void OnUdpClientNotifyReceivedFrame(const char*, int, uint32_t, uint16_t) override { got.Add(); }
};

void NetioFragmented64K(benchmark::State& state) {
    MessageSink sinkOwner, senderOwner;
    IUdpClient* receiver = CreateUdpClient(sinkOwner, 0);
    IUdpClient* sender = CreateUdpClient(senderOwner, 0);
    const std::string message(kMessage, 'm');
    uint64_t n = 0;
    for (auto _ : state) {
        ++n;
        // Only one message is under way at a time: the next is sent after the count has reached n.
        sender->Send(message.data(), int(message.size()), kLoopbackIp, receiver->GetLocalPort());
        if (!sinkOwner.got.WaitFor(n)) {
            state.SkipWithError("message lost");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(n));
    state.SetBytesProcessed(int64_t(n * kMessage));
    // Both endpoints hold references to their notify objects, so they are released before those
    // leave scope.
    sender->Release();
    receiver->Release();
}

// The same 64 datagrams of 1036 bytes sent and received with plain Asio sockets.
void PlainDatagrams64K(benchmark::State& state) {
    // 65,536 / 1,024 = 64 datagrams stand for one message.
    constexpr size_t kDatagrams = kMessage / 1024;
    asio::io_context io;
    udp::socket rx(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    udp::socket tx(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    const udp::endpoint to = rx.local_endpoint();
    Counter got;
    std::thread t([&] {
        std::vector<char> buf(65536);
        size_t datagrams = 0;
        for (;;) {
            udp::endpoint from;
            boost::system::error_code ec;
            const size_t len = rx.receive_from(asio::buffer(buf), from, 0, ec);
            // A single byte is the signal to stop; it cannot be mistaken for data, as the data
            // datagrams are 1,036 bytes long.
            if (ec || len == 1) return;
            // One event is raised per 64 datagrams. If one is lost the count falls short, and the
            // wait below times out and reports it.
            if (++datagrams % kDatagrams == 0) got.Add();
        }
    });
    const std::string datagram(1036, 'm');
    uint64_t n = 0;
    for (auto _ : state) {
        ++n;
        for (size_t i = 0; i < kDatagrams; ++i) tx.send_to(asio::buffer(datagram), to);
        if (!got.WaitFor(n)) {
            state.SkipWithError("datagram lost");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(n));
    // Only the 65,536 message bytes are counted, not the extra 12 in each datagram, so the byte
    // rate compares directly with NetioFragmented64K.
    state.SetBytesProcessed(int64_t(n * kMessage));
    // The receiving thread blocks without a timeout, so this one-byte datagram is what lets the
    // join return.
    tx.send_to(asio::buffer("x", 1), to);
    t.join();
}

}  // namespace

// All four run on wall time, since the benchmark thread spends much of each iteration waiting for
// another thread's count.
BENCHMARK(NetioSessionsAccepted)->UseRealTime();
BENCHMARK(PlainAsioAccepts)->UseRealTime();
BENCHMARK(NetioFragmented64K)->UseRealTime();
BENCHMARK(PlainDatagrams64K)->UseRealTime();
