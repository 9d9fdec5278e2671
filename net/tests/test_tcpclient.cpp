/*
 * Runs the framed TCP client against real loopback peers and checks what its owner is told and
 * what the peer receives. A test starts a client through a recorder, which turns the notifications
 * into counts and stored frames that the test thread can wait for. The far end is a scripted
 * server, a port that refuses or hangs, or a bare socket. Because events arrive asynchronously, a
 * test waits for one before checking its results. Where a test needs its own resolver answer or
 * time limit, it sets that before starting the client.
 */
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <future>
#include <thread>

#include "ClientRecorder.h"

using namespace nettest;
using netpeers::Frame;
using netpeers::FrameServer;
using netpeers::ValidationHeader;
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {
const std::string kLoopback = "127.0.0.1";
// The address is a plain number with the first octet in the top byte: 0x7F is 127 and the low byte
// is 1, which gives 127.0.0.1.
constexpr uint32_t kLoopbackIp = 0x7F000001;

// Port 0 asks the system for a free port, which the caller then reads back from the bound socket.
tcp::endpoint Loopback(uint16_t port) { return {asio::ip::address_v4::loopback(), port}; }

// Uses the steady clock, so a change of the system time can't distort the result. The cast drops
// the fraction, so 999.9 ms counts as 999 ms.
template <class F>
std::chrono::milliseconds Timed(F f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}
}  // namespace

class TcpClientTest : public NetTest {};

TEST_F(TcpClientTest, ExchangesHeadersAndFrames) {
    FrameServer::Options opt;
    // The type and data differ from what the client sends, so the checks below can tell the two
    // directions apart.
    opt.headerType = 7;
    opt.headerData = "srv";
    opt.echo = true;
    FrameServer server(opt);
    ClientRecorder rec;
    ITcpClient* c = rec.Start(kLoopback, server.Port());
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(rec.WaitConnected());
    ASSERT_TRUE(rec.WaitHeader());
    EXPECT_EQ(rec.PeerHeader()->first, 7u);
    EXPECT_EQ(rec.PeerHeader()->second, "srv");
    EXPECT_EQ(c->GetLocalIP(), kLoopbackIp);
    EXPECT_EQ(c->GetPeerIP(), kLoopbackIp);
    EXPECT_NE(c->GetLocalPort(), 0);

    c->Send("one", 3);
    // This is the longest payload the bound allows. PeerStreamErrorsCloseTheLink covers a length
    // one byte above it.
    c->Send(std::string(netio::kMaxFrameLength, 'x').data(), int(netio::kMaxFrameLength));
    // Neither a null pointer nor a length of 0 makes a frame, so the waits below expect two frames
    // from these four calls.
    c->Send(nullptr, 5);
    c->Send("ignored", 0);
    ASSERT_TRUE(rec.WaitFrames(2));
    EXPECT_EQ(rec.Frames()[0], "one");
    EXPECT_EQ(rec.Frames()[1].size(), netio::kMaxFrameLength);
    ASSERT_TRUE(server.WaitFrames(0, 2));
    // The test sets no client header, so 100 is the type that goes out by default with the
    // recorder.
    EXPECT_EQ(server.Header(0)->first, 100u);
    EXPECT_FALSE(c->IsDisconnected());
    EXPECT_EQ(rec.Disconnected(), 0);
    EXPECT_EQ(rec.Connected(), 1);
}

// Eight threads send 400 frames each through one client, 3,200 in all. Frames of different threads
// may mix in any order, but those of one thread must keep theirs, and no frame may contain bytes
// of another.
TEST_F(TcpClientTest, ManyThreadsSendingKeepEveryFrameIntactAndInOrder) {
    FrameServer server;
    ClientRecorder rec;
    ITcpClient* c = rec.Start(kLoopback, server.Port());
    ASSERT_TRUE(rec.WaitConnected());
    constexpr int kThreads = 8, kFrames = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([c, t] {
            for (int i = 0; i < kFrames; ++i) {
                // Sizes up to 20 KiB so that writes complete short now and then.
                std::string f = std::to_string(t) + ":" + std::to_string(i) + ":";
                // The length follows from t and i, so the receiving side can work it out again.
                // Thread 0 gives 7919 bytes for i = 1, and thread 1 gives 104729 % 20000 = 4729
                // for i = 0. The result is 0 for t = 0, i = 0, but the prefix keeps even that
                // frame from being empty.
                f.append(size_t((i * 7919 + t * 104729) % 20000), char('a' + t));
                c->Send(f.data(), int(f.size()));
            }
        });
    // After the joins every Send has returned, so the wait that follows is just for delivery.
    for (auto& th : threads) th.join();
    ASSERT_TRUE(server.WaitFrames(0, kThreads * kFrames, 20s));
    EXPECT_FALSE(server.Malformed(0));
    // Holds, for each thread, the index its next frame must carry. A lost, repeated or swapped
    // frame makes the index read from the text differ from this one.
    std::vector<int> next(kThreads, 0);
    for (const std::string& f : server.Frames(0)) {
        int t = 0, i = 0;
        ASSERT_EQ(std::sscanf(f.c_str(), "%d:%d:", &t, &i), 2);
        ASSERT_EQ(i, next[size_t(t)]) << "frame of thread " << t << " out of order";
        ++next[size_t(t)];
        // Finds the position after the second colon. In "3:17:ddd" the inner search gives 1, the
        // outer one starts at 2 and gives 4, so the body starts at 5.
        const size_t body = f.find(':', f.find(':') + 1) + 1;
        EXPECT_EQ(f.size() - body, size_t((i * 7919 + t * 104729) % 20000));
        // The body must consist of the sender's own letter, so bytes from another thread's frame
        // would be found here. An empty body passes, since the search then finds nothing.
        EXPECT_EQ(f.find_first_not_of(char('a' + t), body), std::string::npos);
    }
}

TEST_F(TcpClientTest, FirstAddressRefusesSecondAccepts) {
    netpeers::RefusedPort refused;
    FrameServer server;
    // The lambda refers to the local port objects, so it may run only while both of them exist.
    netio::SetResolveHook([&](const std::string& host, const std::string&) {
        return host == "two.test" ? netio::Endpoints{Loopback(refused.Port()), Loopback(server.Port())}
                                  : netio::Endpoints{};
    });
    ClientRecorder rec;
    // The port given here plays no part in the connection, because the endpoints from the hook
    // carry their own.
    rec.Start("two.test", 1);
    ASSERT_TRUE(rec.WaitConnected());
    ASSERT_TRUE(server.WaitHeader(0));
    // The refused address must stay invisible to the owner, who sees one connection and no
    // disconnection.
    EXPECT_EQ(rec.Connected(), 1);
    EXPECT_EQ(rec.Disconnected(), 0);
}

// Whatever makes the attempt fail, the owner must hear of one disconnection and no connection.
TEST_F(TcpClientTest, FailuresToConnectReportOneDisconnection) {
    netpeers::RefusedPort refused;
    const struct {
        const char* name;
        std::string host;
        uint16_t port;
    } cases[] = {
        {"unresolvable", "nonexistent.invalid", 80},
        {"refused", kLoopback, refused.Port()},
        {"empty host", "", 80},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        ClientRecorder rec;
        ITcpClient* c = rec.Start(tc.host, tc.port);
        // Even a host that can't be resolved gives a client object. The failure arrives later as a
        // notification, not as a null result.
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(rec.WaitDisconnected());
        EXPECT_TRUE(c->IsDisconnected());
        // A frame sent after the end must be dropped, not queued, so the pending count stays at 0.
        c->Send("late", 4);
        EXPECT_EQ(c->GetPendingCount(), 0);
        // Releasing before the counts are checked means that a notification caused by the release
        // itself would show up as a second disconnection.
        rec.ReleaseClient();
        EXPECT_EQ(rec.Connected(), 0);
        EXPECT_EQ(rec.Disconnected(), 1);
    }
}

TEST_F(TcpClientTest, BindsTheLocalPort) {
    FrameServer server;
    uint16_t port = 0;
    {
        asio::io_context io;
        // Binding to port 0 finds a port that is free at this moment. The inner scope closes the
        // probe so that the client can bind the same port afterwards.
        tcp::acceptor probe(io, Loopback(0));
        port = probe.local_endpoint().port();
    }
    ClientRecorder rec;
    // The client is created directly, because the test must pass the local port, and is then
    // handed to the recorder.
    rec.Attach(CreateTcpClientEx(rec, kLoopback, server.Port(), port));
    ASSERT_TRUE(rec.WaitConnected());
    EXPECT_EQ(rec.Client()->GetLocalPort(), port);
}

// Covers input that breaks a length bound and input that the owner refuses. In both cases the
// client must close the connection and report it once.
TEST_F(TcpClientTest, PeerStreamErrorsCloseTheLink) {
    // In the second row the length field says 0xFFFFFFF0, which is 4,294,967,280 unsigned but -16
    // if read as a signed 32-bit number. No data follows it, so the client has to give up on the
    // length alone.
    const struct {
        const char* name;
        std::string bytes;
        bool refuseHeader;
        bool refuseFrame;
    } cases[] = {
        {"frame over the bound", ValidationHeader(1) + netpeers::Be32(netio::kMaxFrameLength + 1), false, false},
        {"validation data over the bound", netpeers::Be32(1) + netpeers::Be32(0xFFFFFFF0u), false, false},
        {"header refused", ValidationHeader(1), true, false},
        {"frame refused", ValidationHeader(1) + Frame("a") + Frame("b"), false, true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        FrameServer::Options opt;
        // Without the server's own header, the bytes of the table are the first thing the client
        // reads.
        opt.sendHeader = false;
        FrameServer server(opt);
        ClientRecorder rec;
        rec.acceptHeader = !tc.refuseHeader;
        rec.acceptFrames = !tc.refuseFrame;
        rec.Start(kLoopback, server.Port());
        ASSERT_TRUE(server.WaitConnections(1));
        ASSERT_TRUE(rec.WaitConnected());
        server.Send(0, tc.bytes);
        ASSERT_TRUE(rec.WaitDisconnected());
        EXPECT_TRUE(server.WaitClosed(0));
        // In the "frame refused" row "b" follows "a" in the same send, and it must not be
        // delivered once "a" has been refused. The other rows deliver nothing.
        EXPECT_LE(rec.Frames().size(), 1u);
        rec.ReleaseClient();
        EXPECT_EQ(rec.Disconnected(), 1);
    }
}

TEST_F(TcpClientTest, PeerClosingReportsOnceAndReleaseAfterwardsIsQuiet) {
    FrameServer server;
    ClientRecorder rec;
    rec.Start(kLoopback, server.Port());
    ASSERT_TRUE(rec.WaitConnected());
    ASSERT_TRUE(server.WaitConnections(1));
    server.Close(0);
    ASSERT_TRUE(rec.WaitDisconnected());
    // Once the link has ended, the local address reads as 0.
    EXPECT_EQ(rec.Client()->GetLocalIP(), 0u);
    EXPECT_LT(Timed([&] { rec.ReleaseClient(); }), 1000ms);
    // The release comes after the disconnection was reported and must not report it again.
    EXPECT_EQ(rec.Disconnected(), 1);
}

// Clearing the queue may drop whole frames that haven't started, but the one partly written must
// still be completed. Otherwise the peer would take the next frame's bytes for the rest of the
// broken one.
TEST_F(TcpClientTest, ClearSendQueueFinishesTheWriteUnderWay) {
    asio::io_context io;
    // A bare acceptor is used so that the test decides when the peer starts to read.
    tcp::acceptor acceptor(io, Loopback(0));
    ClientRecorder rec;
    rec.header.clear();
    ITcpClient* c = rec.Start(kLoopback, acceptor.local_endpoint().port());
    tcp::socket peer(io);
    acceptor.accept(peer);
    ASSERT_TRUE(rec.WaitConnected());
    // The peer reads nothing yet, so the socket's buffers fill and the queue backs up.
    const std::string body(60000, 'q');
    // 400 frames of about 60,000 bytes make some 24 MB, meant to be far more than the socket
    // buffers take while the peer is idle.
    constexpr int kQueued = 400;
    for (int i = 0; i < kQueued; ++i) {
        const std::string f = std::to_string(i) + "#" + body;
        c->Send(f.data(), int(f.size()));
    }
    // A count below 400 shows that writing has begun. The next check shows that a backlog remains,
    // so the clear has something to drop.
    ASSERT_TRUE(PollUntil([&] { return c->GetPendingCount() < kQueued; }));
    EXPECT_GT(c->GetPendingCount(), 0);
    c->ClearSendQueue();
    EXPECT_EQ(c->GetPendingCount(), 0);
    // Sent after the clear, this frame marks the end of the stream for the read loop. No earlier
    // frame can equal it, as they all contain "#".
    c->Send("last", 4);

    netpeers::FrameReader reader;
    reader.Feed(netpeers::ValidationHeader(0));  // the owner sent no header
    std::vector<char> buf(65536);
    while (reader.Frames().empty() || reader.Frames().back() != "last") {
        boost::system::error_code ec;
        const size_t n = peer.read_some(asio::buffer(buf), ec);
        // An end of stream counts as an error here, so the loop stops if the client closes before
        // "last" arrives.
        ASSERT_FALSE(ec) << ec.message();
        ASSERT_TRUE(reader.Feed(std::string(buf.data(), n)));
    }
    const auto& frames = reader.Frames();
    ASSERT_GE(frames.size(), 2u);
    // All 400 frames plus "last" would make 401, so a smaller number proves that the clear dropped
    // some.
    ASSERT_LT(frames.size(), size_t(kQueued) + 1);
    // The frames before "last" must be numbers 0, 1, 2 and so on without a gap, with their bodies
    // intact. Writing i + 1 < size leaves out the final frame.
    for (size_t i = 0; i + 1 < frames.size(); ++i) EXPECT_EQ(frames[i], std::to_string(i) + "#" + body);
    EXPECT_EQ(rec.Disconnected(), 0);
}

TEST_F(TcpClientTest, ConnectTimesOut) {
    // The hanging port doesn't complete a connection, so the 50 ms limit is what ends the attempt.
    netio::SetTcpClientTimeouts({50ms, 5s});
    netpeers::HangingPort hanging;
    ClientRecorder rec;
    ITcpClient* c = rec.Start(kLoopback, hanging.Port());
    // Until the link is up there is no local address, and a frame sent this early is dropped
    // instead of being kept for later.
    EXPECT_EQ(c->GetLocalIP(), 0u);
    c->Send("early", 5);
    EXPECT_EQ(c->GetPendingCount(), 0);
    ASSERT_TRUE(rec.WaitDisconnected());
    EXPECT_EQ(rec.Connected(), 0);
}

// The time limit on the first address must not use up the whole attempt. The client still has to
// try the second address, without reporting a disconnection in between.
TEST_F(TcpClientTest, TimedOutAttemptMovesToTheNextAddress) {
    netio::SetTcpClientTimeouts({50ms, 5s});
    netpeers::HangingPort hanging;
    FrameServer server;
    netio::SetResolveHook([&](const std::string&, const std::string&) {
        return netio::Endpoints{Loopback(hanging.Port()), Loopback(server.Port())};
    });
    ClientRecorder rec;
    rec.Start("slow.test", 1);
    ASSERT_TRUE(rec.WaitConnected());
    EXPECT_EQ(rec.Disconnected(), 0);
}

// A resolver that hangs until the test lets it go.
class StuckResolver {
public:
    // The hook takes its own shared reference to the state, so a lookup that is still waiting can
    // use the lock and condition even after this object is gone.
    StuckResolver() {
        netio::SetResolveHook([state = m_state](const std::string&, const std::string&) {
            {
                // Counts the arrival in a scope of its own, so the lock is free again when
                // WaitEntered is woken.
                std::lock_guard<std::mutex> lock(state->lock);
                ++state->entered;
            }
            state->cond.notify_all();
            std::unique_lock<std::mutex> lock(state->lock);
            // The predicate is checked before sleeping, so a lookup that begins after Free returns
            // at once.
            state->cond.wait(lock, [&] { return state->freed; });
            return netio::Endpoints{};
        });
    }
    // Frees waiting lookups before removing the hook, so no lookup is left blocked by this object.
    ~StuckResolver() {
        Free();
        netio::SetResolveHook(nullptr);
    }
    // The count never goes down, so a lookup that began before this call is seen as well. The
    // result is false if none starts within 5 seconds.
    bool WaitEntered() {
        std::unique_lock<std::mutex> lock(m_state->lock);
        return m_state->cond.wait_for(lock, 5s, [&] { return m_state->entered > 0; });
    }
    void Free() {
        {
            std::lock_guard<std::mutex> lock(m_state->lock);
            m_state->freed = true;
        }
        m_state->cond.notify_all();
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable cond;
        int entered = 0;
        // Goes from false to true once and is never reset, so one Free lets go both present and
        // later lookups.
        bool freed = false;
    };
    // Initialised before the constructor body runs, so the hook installed there captures a valid
    // state.
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

TEST_F(TcpClientTest, ResolutionTimesOut) {
    netio::SetTcpClientTimeouts({50ms, 5s});
    StuckResolver stuck;
    ClientRecorder rec;
    rec.Start("stuck.test", 80);
    ASSERT_TRUE(rec.WaitDisconnected());
    EXPECT_EQ(rec.Connected(), 0);
    // The timeout has been reported while the lookup was still blocked. Locals are destroyed in
    // reverse order, so without this call rec would go first, with the lookup still stuck.
    stuck.Free();
}

// Release returns promptly, without a notification, in every state of the link.
TEST_F(TcpClientTest, ReleaseInEveryState) {
    netio::SetTcpClientTimeouts({0ms, 0ms});  // nothing ends by itself
    {
        SCOPED_TRACE("resolving");
        StuckResolver stuck;
        ClientRecorder rec;
        rec.Start("stuck.test", 80);
        // Waits until the lookup is running, so that the release really happens in the middle of
        // it.
        ASSERT_TRUE(stuck.WaitEntered());
        EXPECT_LT(Timed([&] { rec.ReleaseClient(); }), 1000ms);
        EXPECT_EQ(rec.Disconnected(), 0);
    }
    {
        SCOPED_TRACE("connecting");
        netpeers::HangingPort hanging;
        ClientRecorder rec;
        rec.Start(kLoopback, hanging.Port());
        EXPECT_LT(Timed([&] { rec.ReleaseClient(); }), 1000ms);
        EXPECT_EQ(rec.Disconnected(), 0);
    }
    {
        SCOPED_TRACE("proxy handshake");
        netpeers::SilentServer dead;
        ClientRecorder rec;
        rec.Start(kLoopback, 1, netio::kProxyHttp, kLoopback, dead.Port());
        // A connection at the silent server shows that the client has reached its proxy and can
        // only be waiting for an answer.
        ASSERT_TRUE(dead.WaitConnections(1));
        EXPECT_LT(Timed([&] { rec.ReleaseClient(); }), 1000ms);
        EXPECT_EQ(rec.Disconnected(), 0);
    }
    {
        SCOPED_TRACE("connected");
        FrameServer server;
        ClientRecorder rec;
        rec.Start(kLoopback, server.Port());
        ASSERT_TRUE(rec.WaitConnected());
        EXPECT_LT(Timed([&] { rec.ReleaseClient(); }), 1000ms);
        // The peer must see the close even though the owner is told nothing.
        EXPECT_TRUE(server.WaitClosed(0));
        EXPECT_EQ(rec.Disconnected(), 0);
    }
    {
        SCOPED_TRACE("never started");
        ClientRecorder rec;
        rec.Start("nonexistent.invalid", 80);
        // Released straight after the start, whatever stage the attempt has reached.
        rec.ReleaseClient();
    }
}

// Release called from inside each notification is deferred, not a deadlock.
TEST_F(TcpClientTest, ReleaseFromInsideNotifications) {
    for (const char* where : {"connected", "validate", "frame", "disconnected"}) {
        SCOPED_TRACE(where);
        FrameServer::Options opt;
        opt.echo = true;
        FrameServer server(opt);
        ClientRecorder rec;
        // Atomic because the notifications that change it and the test thread that polls it may
        // run at the same time.
        std::atomic<int> releases{0};
        auto releaseSelf = [&] {
            // Only the first call releases the client. Forget comes before Release so that the
            // recorder no longer holds a pointer it might release a second time.
            if (releases++ == 0) {
                ITcpClient* c = rec.Client();
                rec.Forget();
                c->Release();
            }
        };
        const std::string w = where;
        if (w == "connected") rec.onConnected = releaseSelf;
        if (w == "validate") rec.onValidate = releaseSelf;
        if (w == "frame") rec.onFrame = releaseSelf;
        if (w == "disconnected") {
            rec.onDisconnected = releaseSelf;
            // The link has to end for a disconnection to be reported, so the server closes it. It
            // first waits for its own side of the connection, since the client may learn of it
            // earlier.
            rec.onConnected = [&] {
                server.WaitConnections(1);
                server.Close(0);
            };
        }
        ITcpClient* c = rec.Start(kLoopback, server.Port());
        // In some cases the client may already have released itself by now, so the pointer is just
        // compared. In the "frame" case it is used below, since no release happens before a frame
        // comes back.
        ASSERT_NE(c, nullptr);
        if (w == "frame") {
            ASSERT_TRUE(rec.WaitConnected());
            // Both frames are echoed. The release happens inside the first one, and the second
            // must then not be delivered.
            c->Send("a", 1);
            c->Send("b", 1);
        }
        ASSERT_TRUE(PollUntil([&] { return releases.load() > 0; }));
        EXPECT_TRUE(server.WaitClosed(0));
        EXPECT_EQ(releases.load(), 1);
        EXPECT_LE(rec.Frames().size(), 1u);
        // A release suppresses the disconnection notice, except where that notice is itself the
        // place of the release.
        EXPECT_EQ(rec.Disconnected(), w == "disconnected" ? 1 : 0);
    }
}

// One overload turns a name into a number and gives 0 on failure; the other formats a number. An
// IPv6 address also gives 0, as it doesn't fit into 32 bits.
TEST(GetIpAddr, ResolvesAndFormats) {
    EXPECT_EQ(GetIpAddr(std::string("127.0.0.1")), kLoopbackIp);
    EXPECT_EQ(GetIpAddr(std::string("localhost")), kLoopbackIp);
    EXPECT_EQ(GetIpAddr(std::string("nonexistent.invalid")), 0u);
    EXPECT_EQ(GetIpAddr(std::string("::1")), 0u);
    EXPECT_EQ(GetIpAddr(std::string()), 0u);
    EXPECT_EQ(GetIpAddr(kLoopbackIp), "127.0.0.1");
    // The octets are read from the top byte down: 0xC0 is 192, 0xA8 is 168, then 1 and 2.
    EXPECT_EQ(GetIpAddr(0xC0A80102u), "192.168.1.2");
}
