/*
 * Tests the TCP server and its sessions through blocking loopback peers. A peer connects and
 * writes a validation header; the server then asks the owner, who may take the session out of the
 * server's list, attach itself as receiver, and accept or refuse. A session that has been taken
 * belongs to the owner, who must release it, while a listed one ends with the server. The limits
 * are shared by all servers, so the fixture saves them and puts them back around each test.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio.hpp>

#include "ClientRecorder.h"
#include "TcpServer.h"
#include "netio/TcpServer.h"

using namespace nettest;
using netpeers::Frame;
using netpeers::ValidationHeader;
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Records validations; by default accepts, takes the session out of the list and attaches
// its receiver.
class Owner : public ITcpServerNotify, public ITcpSessionNotify {
public:
    bool accept = true;
    bool take = true;
    bool attach = true;
    std::function<void(ITcpSession*)> onFrame;

    bool OnSessionValidate(ITcpSession* session, uint32_t type, const char* data, int len) override {
        if (take) {
            // Taking the session out here moves its ownership to the test, which then has to
            // release it.
            EXPECT_TRUE(server->RemoveSession(session));
        }
        if (attach) session->SetNotify(this);
        {
            // The inner scope frees the lock before the waiting test thread is woken.
            std::lock_guard<std::mutex> lock(mon.Lock());
            sessions.push_back(session);
            // The length is passed explicitly so that zero bytes in the data are kept.
            headers.emplace_back(type, std::string(data, size_t(len)));
        }
        mon.Notify();
        return accept;
    }
    bool OnTcpSessionNotifyReceivedFrame(const char* data, int len) override {
        {
            std::lock_guard<std::mutex> lock(mon.Lock());
            frames.emplace_back(data, size_t(len));
        }
        mon.Notify();
        // Called after the lock is given up, because Last() takes it again. The newest session
        // stands in for the sender, which fits tests that use one session at a time.
        if (onFrame) onFrame(Last());
        return true;
    }

    bool WaitValidated(size_t n) { return mon.WaitFor([&] { return sessions.size() >= n; }); }
    bool WaitFrames(size_t n) { return mon.WaitFor([&] { return frames.size() >= n; }); }
    // Gives null for an index that hasn't been validated yet.
    ITcpSession* At(size_t i) {
        std::lock_guard<std::mutex> lock(mon.Lock());
        return i < sessions.size() ? sessions[i] : nullptr;
    }
    ITcpSession* Last() {
        std::lock_guard<std::mutex> lock(mon.Lock());
        return sessions.empty() ? nullptr : sessions.back();
    }
    std::vector<std::string> Frames() {
        std::lock_guard<std::mutex> lock(mon.Lock());
        return frames;
    }

    // Must be set before a peer is validated, since the validation calls RemoveSession through it
    // when take is on.
    ITcpServer* server = nullptr;
    netpeers::Monitor mon;
    std::vector<ITcpSession*> sessions;
    std::vector<std::pair<uint32_t, std::string>> headers;
    std::vector<std::string> frames;
};

// A blocking loopback client.
class Peer {
public:
    explicit Peer(uint16_t port) : m_socket(m_io) { m_socket.connect({asio::ip::address_v4::loopback(), port}); }
    void Write(const std::string& bytes) { asio::write(m_socket, asio::buffer(bytes)); }
    // The next frame the server sent (its stream carries no header of its own).
    std::string ReadFrame() {
        char len[4];
        // Fills all four bytes even if they arrive in pieces. They hold the payload length,
        // highest byte first.
        asio::read(m_socket, asio::buffer(len));
        std::string payload(netpeers::ReadBe32(len), '\0');
        asio::read(m_socket, asio::buffer(payload));
        return payload;
    }
    // True when the server has closed the connection.
    bool SeesClose() {
        char byte;
        boost::system::error_code ec;
        // Blocks until a byte arrives or the connection ends. A reset counts as a close too,
        // because closing a socket that still has unread data can send a reset instead of a normal
        // end.
        m_socket.read_some(asio::buffer(&byte, 1), ec);
        return ec == asio::error::eof || ec == asio::error::connection_reset;
    }
    void Close() { m_socket.close(); }

private:
    // Declared before the socket, which is built on it and must be destroyed first.
    asio::io_context m_io;
    tcp::socket m_socket;
};

// The cast is unchecked, so it may be used only on servers that CreateTcpServer returned.
netio::CTcpServer* Internal(ITcpServer* s) { return static_cast<netio::CTcpServer*>(s); }

}  // namespace

class TcpServerTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = netio::GetTcpServerLimits(); }
    void TearDown() override {
        // Releases the server while the owner, a member of the fixture, still exists. Tests that
        // release it themselves set the pointer to null, so that it isn't released twice.
        if (server) server->Release();
        netio::SetTcpServerLimits(m_saved);
    }
    void Start() {
        server = CreateTcpServer(owner, 0);
        ASSERT_NE(server, nullptr);
        // Set before any peer connects, as the owner needs it during validation.
        owner.server = server;
        port = Internal(server)->GetPort();
    }
    // Counts the sessions the server still holds; those the owner has taken are not among them.
    size_t Listed() { return Internal(server)->SessionCount(); }

    Owner owner;
    ITcpServer* server = nullptr;
    uint16_t port = 0;

private:
    netio::TcpServerLimits m_saved;
};

TEST_F(TcpServerTest, ValidatesAndDeliversFramesBothWays) {
    Start();
    Peer peer(port);
    // The header and two frames go out in one write, so the session has to find the borders
    // itself. The string needs its explicit length because it starts with zero bytes.
    peer.Write(ValidationHeader(9, std::string("\0\0\0\x05", 4)) + Frame("first") + Frame("second"));
    ASSERT_TRUE(owner.WaitFrames(2));
    EXPECT_EQ(owner.headers[0].first, 9u);
    EXPECT_EQ(owner.headers[0].second, std::string("\0\0\0\x05", 4));
    EXPECT_EQ(owner.Frames(), (std::vector<std::string>{"first", "second"}));
    ITcpSession* s = owner.Last();
    s->Send("reply", 5);
    s->Send(nullptr, 3);
    EXPECT_EQ(peer.ReadFrame(), "reply");
    EXPECT_FALSE(s->IsDisconnected());
    // The owner took the session during validation, so the list is empty although the link is up.
    EXPECT_EQ(Listed(), 0u);
    s->Release();
    EXPECT_TRUE(peer.SeesClose());
}

TEST_F(TcpServerTest, FramesBeforeSetNotifyAreDropped) {
    owner.attach = false;
    Start();
    Peer peer(port);
    peer.Write(ValidationHeader(1) + Frame("early"));
    ASSERT_TRUE(owner.WaitValidated(1));
    ITcpSession* s = owner.Last();
    // The reply is written after the block holding "early" has been parsed.
    s->Send("sync", 4);
    ASSERT_EQ(peer.ReadFrame(), "sync");
    s->SetNotify(&owner);
    peer.Write(Frame("late"));
    ASSERT_TRUE(owner.WaitFrames(1));
    EXPECT_EQ(owner.Frames(), std::vector<std::string>{"late"});
    s->Release();
}

TEST_F(TcpServerTest, RefusedValidationClosesAndIsReaped) {
    owner.accept = false;
    owner.take = false;
    Start();
    Peer peer(port);
    peer.Write(ValidationHeader(77) + Frame("ignored"));
    EXPECT_TRUE(peer.SeesClose());
    ITcpSession* s = owner.Last();
    ASSERT_NE(s, nullptr);
    // The peer may see the close before the session reports it, hence the poll.
    ASSERT_TRUE(PollUntil([&] { return s->IsDisconnected(); }));
    EXPECT_TRUE(owner.Frames().empty());
    // A closed session keeps its place in the list until ReleaseClosedSessions removes it.
    EXPECT_EQ(Listed(), 1u);
    server->ReleaseClosedSessions();
    EXPECT_EQ(Listed(), 0u);
}

TEST_F(TcpServerTest, SilentAndSlowPeersAreClosedAndReaped) {
    netio::TcpServerLimits limits;
    limits.validateTimeout = std::chrono::milliseconds(30);
    netio::SetTcpServerLimits(limits);
    Start();
    Peer silent(port);
    Peer partial(port);
    // The full header is 14 bytes: 4 for the type, 4 for the length and 6 of data. Cutting it at
    // 10 leaves two data bytes, so it can't be completed before the limit of 30 ms.
    partial.Write(ValidationHeader(1, "abcdef").substr(0, 10));
    EXPECT_TRUE(silent.SeesClose());
    EXPECT_TRUE(partial.SeesClose());
    ASSERT_TRUE(PollUntil([&] {
        server->ReleaseClosedSessions();
        return Listed() == 0;
    }));
    // Neither peer sent a whole header, so the owner must not have been asked.
    EXPECT_TRUE(owner.headers.empty());
}

TEST_F(TcpServerTest, SessionsAreCapped) {
    netio::TcpServerLimits limits;
    limits.maxSessions = 2;
    netio::SetTcpServerLimits(limits);
    // The sessions stay in the server's list and so count towards the cap of 2.
    owner.take = false;
    Start();
    Peer a(port), b(port);
    a.Write(ValidationHeader(1));
    b.Write(ValidationHeader(1));
    ASSERT_TRUE(owner.WaitValidated(2));
    // The system completes this connection by itself, so the constructor succeeds and the refusal
    // shows as a close.
    Peer refused(port);
    EXPECT_TRUE(refused.SeesClose());
    EXPECT_EQ(Listed(), 2u);
    // Once a listed session has ended, its place goes to the next peer.
    a.Close();
    // Sessions are stored in order of validation, which needn't be the order of connection. Either
    // one may therefore be the session of peer a.
    ASSERT_TRUE(PollUntil([&] { return owner.At(0)->IsDisconnected() || owner.At(1)->IsDisconnected(); }));
    Peer next(port);
    next.Write(ValidationHeader(2));
    ASSERT_TRUE(owner.WaitValidated(3));
    EXPECT_EQ(owner.headers[2].first, 2u);
}

TEST_F(TcpServerTest, BusyPortGivesNoServer) {
    asio::io_context io;
    // Stays bound during the call below, so the port is taken and no server can be made.
    tcp::acceptor holder(io, tcp::endpoint(tcp::v4(), 0));
    EXPECT_EQ(CreateTcpServer(owner, holder.local_endpoint().port()), nullptr);
}

TEST_F(TcpServerTest, AcceptingResumesAfterAcceptErrors) {
    netio::TcpServerLimits limits;
    limits.acceptRetryMin = std::chrono::milliseconds(1);
    limits.acceptRetryMax = std::chrono::milliseconds(5);
    netio::SetTcpServerLimits(limits);
    owner.take = false;
    Start();
    asio::io_context io;
    tcp::socket client(io);
    // Opened before the descriptors run out, since a new socket couldn't be created afterwards.
    client.open(tcp::v4());
    // Use up every descriptor, so the server's accept fails with too many open files.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // A soft limit of at most 512 keeps the loop that fills the table short. The hard limit is
    // unchanged, so the old value can be set again.
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 512);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    // Copies descriptor 0 until dup fails with -1, which is when none are left.
    for (int fd; (fd = ::dup(0)) >= 0;) fillers.push_back(fd);
    client.connect({asio::ip::address_v4::loopback(), port});
    // The result is stored, not asserted on the spot. Leaving the test here would keep the fillers
    // open and the limit lowered for whatever runs next.
    const bool failed = PollUntil([&] { return Internal(server)->AcceptErrors() > 0; });
    for (int fd : fillers) ::close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(failed);
    const std::string header = ValidationHeader(5);
    asio::write(client, asio::buffer(header));
    // The same connection that couldn't be accepted earlier must now be served, so the server has
    // to try again without a new peer arriving.
    ASSERT_TRUE(owner.WaitValidated(1));
    EXPECT_EQ(owner.headers[0].first, 5u);
}

TEST_F(TcpServerTest, RemovedSessionsBelongToTheCaller) {
    Start();
    Peer peer(port);
    peer.Write(ValidationHeader(1));
    ASSERT_TRUE(owner.WaitValidated(1));
    ITcpSession* s = owner.Last();
    EXPECT_FALSE(server->RemoveSession(s));  // already taken in the validation
    EXPECT_FALSE(server->RemoveSession(nullptr));
    // This address isn't a session at all, so the server must look the pointer up in its list, not
    // follow it.
    EXPECT_FALSE(server->RemoveSession(reinterpret_cast<ITcpSession*>(&owner)));
    // Neither reaping nor the server's own release may touch a session that the owner has taken.
    server->ReleaseClosedSessions();
    server->Release();
    server = nullptr;
    // The session outlives its server.
    peer.Write(Frame("still here"));
    ASSERT_TRUE(owner.WaitFrames(1));
    s->Send("ok", 2);
    EXPECT_EQ(peer.ReadFrame(), "ok");
    s->Release();
    EXPECT_TRUE(peer.SeesClose());
}

TEST_F(TcpServerTest, ServerReleaseEndsListedSessions) {
    owner.take = false;
    Start();
    // One peer has been validated and the other has sent nothing. Releasing the server must close
    // both.
    Peer validated(port), silent(port);
    validated.Write(ValidationHeader(1));
    ASSERT_TRUE(owner.WaitValidated(1));
    server->Release();
    server = nullptr;
    EXPECT_TRUE(validated.SeesClose());
    EXPECT_TRUE(silent.SeesClose());
}

TEST_F(TcpServerTest, ReleasingAListedSessionTakesItOut) {
    owner.take = false;
    Start();
    Peer peer(port);
    peer.Write(ValidationHeader(1));
    ASSERT_TRUE(owner.WaitValidated(1));
    EXPECT_EQ(Listed(), 1u);
    owner.Last()->Release();
    // Checked without polling: the session must be out of the list by the time Release returns.
    EXPECT_EQ(Listed(), 0u);
    EXPECT_TRUE(peer.SeesClose());
}

TEST_F(TcpServerTest, ReleaseFromInsideNotifications) {
    Start();
    {
        SCOPED_TRACE("session released from its frame");
        // The session is released while it handles "a". "b" came in the same write and must not be
        // delivered any more.
        owner.onFrame = [](ITcpSession* s) { s->Release(); };
        Peer peer(port);
        peer.Write(ValidationHeader(1) + Frame("a") + Frame("b"));
        EXPECT_TRUE(peer.SeesClose());
        EXPECT_EQ(owner.Frames(), std::vector<std::string>{"a"});
        owner.onFrame = nullptr;
    }
    {
        SCOPED_TRACE("server released from a validation");
        struct Releaser : Owner {
            bool OnSessionValidate(ITcpSession*, uint32_t, const char*, int) override {
                server->Release();
                // Set after Release returns, so it also shows that the call didn't block on the
                // very notification it was made from.
                released = true;
                mon.Notify();
                return true;
            }
            bool released = false;
        } releaser;
        ITcpServer* r = CreateTcpServer(releaser, 0);
        ASSERT_NE(r, nullptr);
        releaser.server = r;
        Peer peer(Internal(r)->GetPort());
        peer.Write(ValidationHeader(1));
        // The validation returned true, yet the session must close, because it was still listed
        // when its server was released.
        EXPECT_TRUE(peer.SeesClose());
        EXPECT_TRUE(releaser.mon.WaitFor([&] { return releaser.released; }));
    }
}
