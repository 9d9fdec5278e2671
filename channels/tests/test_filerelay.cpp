// The file relay of a relay group and the members of the file family, against raw sockets,
// a loopback relay server and a second group in the same process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "mcuchan/FileRelay.h"
#include "mcuchan/LocalMcuManager.h"
#include "mcuchan/P2P.h"
#include "mcurelay/FilePull.h"
#include "mcurelay/FileRelayServer.h"
#include "mcurelay/P2PStub.h"
#include "mcurelay/McuRelay.h"
#include "qzbase/ServerTime.h"
#include "ChannelKit.h"

using mcurelay::Loopback;
using mcurelay::RawSocket;

namespace {

using namespace chankit;

// The sending end: serves `content` in blocks (u32 position, u32 length, little-endian).
class Serve : public CFileChannel {
public:
    explicit Serve(std::string c, uint32_t id = 0) : CFileChannel(id), content(std::move(c)) {}
    // The derived destructor detaches the channel here, while content and the overridden callback
    // still exist. Left to the base class, a request arriving on the relay's thread could meet a
    // half-destroyed object.
    ~Serve() override { ReleaseConnections(); }
    std::string content;
    std::atomic<int> requests{0};
    std::function<std::string(uint32_t pos, uint32_t len)> answer;  // scripted answers
    // A request is exactly 8 bytes; other lengths are dropped without being counted. With 65537
    // bytes of content, a request for 65536 bytes at position 65536 is cut to k = 1, so the answer
    // is the 8-byte header (65536, 1) and one byte.
    void OnFileChannelDataFromReceiver(const char* d, int len) override {
        if (len != 8) return;
        // Reading through uint8_t matters: a plain char of 0x80 or more may be negative and would
        // spread its sign bits over the higher bytes.
        auto le = [&](int at) {
            const auto* u = reinterpret_cast<const uint8_t*>(d + at);
            return uint32_t(u[0]) | (uint32_t(u[1]) << 8) | (uint32_t(u[2]) << 16) | (uint32_t(u[3]) << 24);
        };
        const uint32_t pos = le(0), n = le(4);
        ++requests;
        // Guards the subtraction below, which would wrap for a position past the end. Such a
        // request gets no answer but has already been counted, and with empty content every
        // request ends here.
        if (pos >= content.size()) return;
        const uint32_t k = std::min<uint32_t>(n, uint32_t(content.size() - pos));
        std::string b(8, '\0');
        // The comma joins two assignments into one loop body: bytes 0 to 3 take the position and
        // bytes 4 to 7 the clipped length, lowest byte first.
        for (int i = 0; i < 4; ++i) b[i] = char(pos >> (8 * i)), b[4 + i] = char(k >> (8 * i));
        b.append(content, pos, k);
        OnFileChannelData(b.data(), int(b.size()));
    }
};

// Builds a file datagram: the kind byte 6, the sub-command, then four bytes per word. One word
// makes 6 bytes and two make 10, which are the lengths the tests check and cut short.
std::string Dg(uint8_t cmd, std::initializer_list<uint32_t> words) { return std::string{char(6), char(cmd)} + Be(words); }

using Pull = mcurelay::FilePull;

// Repeatable content: the seed is fixed, so equal sizes give equal bytes and a shorter pattern is
// a prefix of a longer one. The first step leaves x = 87628868, whose top byte is 5. The top byte
// is used because the lowest one repeats every 256 steps, which could hide a block put in the
// wrong place.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (auto& c : s) c = char((x = x * 1664525u + 1013904223u) >> 24);
    return s;
}

class FileRelayTest : public ::testing::Test {
protected:
    // Declared before the groups, so the clock exists before either is built and is destroyed
    // after both.
    ManualClock clock;
    Group a{100}, b{200};
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use both managers
    // without checking them again.
    void SetUp() override { ASSERT_TRUE(a.manager && b.manager); }
    // Each group knows the other; B's path to A is punched.
    void Punch() {
        // The same address and port serve as the outside and the local one, as both groups live on
        // the loopback.
        a.p2p->AddP2P(200, Loopback(), b.Port(), Loopback(), b.Port(), false);
        b.p2p->AddP2P(100, Loopback(), a.Port(), Loopback(), a.Port(), false);
    }
};

// ---- the router ----

TEST_F(FileRelayTest, SinkConnectMakesOneSinkAndARepeatOnlyAnswersAgain) {
    Serve ch("x");
    ch.SetRelayGroup(a.manager);
    ASSERT_TRUE(ch.Connect());
    RawSocket peer;
    // A connect carries the receiver's own id and the channel id. The answer, 58, repeats the
    // receiver's id and adds the sink id that later datagrams must name.
    peer.SendTo(Dg(57, {0xABCD, ch.GetFileChannelID()}), Loopback(), a.Port());
    auto ack = peer.Receive();
    ASSERT_TRUE(ack);
    ASSERT_EQ(ack->bytes.size(), 10u);
    EXPECT_EQ(uint8_t(ack->bytes[1]), 58);
    EXPECT_EQ(Word(ack->bytes, 2), 0xABCDu);
    const uint32_t sink = Word(ack->bytes, 6);
    EXPECT_TRUE(peer.Receive());  // sent twice
    EXPECT_EQ(a.Relay()->SinkCount(), 1);
    EXPECT_EQ(ch.GetFileSinkCount(), 1);

    // The same id from the same socket counts as a repeat: a receiver whose answer was lost can
    // ask again and gets the sink it already has.
    peer.SendTo(Dg(57, {0xABCD, ch.GetFileChannelID()}), Loopback(), a.Port());
    auto again = peer.Receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(Word(again->bytes, 6), sink);
    EXPECT_TRUE(peer.Receive());
    EXPECT_EQ(a.Relay()->SinkCount(), 1);

    // The relay-server form, and a connect for a channel nobody registered, make nothing.
    peer.SendTo(Dg(57, {0xABCE, ch.GetFileChannelID(), 1, 2, 3}), Loopback(), a.Port());
    // Both bad connects use receiver ids not seen before, so accepting either would show as a
    // second sink and could not pass for a repeat of the first.
    peer.SendTo(Dg(57, {0xABCF, ch.GetFileChannelID() + 1}), Loopback(), a.Port());
    EXPECT_FALSE(peer.Receive(300));
    EXPECT_EQ(a.Relay()->SinkCount(), 1);
}

TEST_F(FileRelayTest, SubCommandsAtTheirLengthOnlyAndFromTheSinksOwnAddress) {
    Serve ch("x");
    ch.SetRelayGroup(a.manager);
    ch.Connect();
    RawSocket peer, stranger;
    peer.SendTo(Dg(57, {0x1111, ch.GetFileChannelID()}), Loopback(), a.Port());
    auto ack = peer.Receive();
    ASSERT_TRUE(ack);
    const uint32_t sink = Word(ack->bytes, 6);
    // Takes the second copy of the connect answer off the socket, so that the cases below see only
    // their own replies.
    while (peer.Receive(200)) {
    }
    struct Case {
        const char* what;
        std::string datagram;
        bool fromPeer;
        bool answered;
    };
    const std::string ka = Dg(59, {sink});
    // The valid keep-alive is 6 bytes; the rows cut it to 5, stretch it to 7, or change one thing
    // about its sink, source or sub-command. Only the untouched one may be answered.
    const std::vector<Case> cases = {
        {"keep-alive", ka, true, true},
        {"keep-alive one byte short", ka.substr(0, ka.size() - 1), true, false},
        {"keep-alive one byte long", ka + '\0', true, false},
        {"keep-alive of another sink", Dg(59, {sink + 1}), true, false},
        {"keep-alive from a foreign address", ka, false, false},
        {"kind byte alone", std::string(1, '\x06'), true, false},
        {"unknown sub-command", Dg(99, {sink}), true, false},
        {"sender's sub-command", Dg(70, {sink}), true, false},
    };
    for (const auto& c : cases) {
        (c.fromPeer ? peer : stranger).SendTo(c.datagram, Loopback(), a.Port());
        // A wanted answer ends the wait as soon as it arrives, so 5 seconds is just a guard. An
        // unwanted one costs the full 300 ms, which is why that wait is short.
        auto got = peer.Receive(c.answered ? 5000 : 300);
        EXPECT_EQ(bool(got), c.answered) << c.what;
        if (got) {
            EXPECT_EQ(uint8_t(got->bytes[1]), 60) << c.what;
            EXPECT_EQ(got->bytes.size(), 10u) << c.what;
        }
        while (peer.Receive(100)) {
        }
    }
    // Disconnect: wrong lengths and a foreign address leave the sink; the right one removes it.
    const std::string bye = Dg(63, {sink});
    peer.SendTo(bye + '\0', Loopback(), a.Port());
    peer.SendTo(bye.substr(0, 5), Loopback(), a.Port());
    stranger.SendTo(bye, Loopback(), a.Port());
    peer.SendTo(ka, Loopback(), a.Port());  // answered: the sink is still there
    // This keep-alive was sent after the three bad disconnects, so its answer also shows that they
    // were already handled when the count is read.
    EXPECT_TRUE(peer.Receive());
    EXPECT_EQ(a.Relay()->SinkCount(), 1);
    peer.SendTo(bye, Loopback(), a.Port());
    // The sink leaves the relay's table first and its channel right after, on the relay's thread.
    EXPECT_TRUE(Eventually([&] { return a.Relay()->SinkCount() == 0 && ch.GetFileSinkCount() == 0; }));
    EXPECT_TRUE(ch.IsEmpty());
}

TEST_F(FileRelayTest, ReleasingAChannelRemovesExactlyItsSinksAndTheGroupsReleaseAllSinks) {
    Serve one("x"), two("y");
    for (Serve* c : {&one, &two}) {
        c->SetRelayGroup(a.manager);
        c->Connect();
    }
    RawSocket peer;
    // Both connects come from one socket and differ only in the receiver id, yet each makes a
    // sink: the address alone does not identify a receiver.
    for (uint32_t r : {1u, 2u}) peer.SendTo(Dg(57, {r, one.GetFileChannelID()}), Loopback(), a.Port());
    peer.SendTo(Dg(57, {3, two.GetFileChannelID()}), Loopback(), a.Port());
    ASSERT_TRUE(Eventually([&] { return a.Relay()->SinkCount() == 3; }));
    one.ReleaseConnections();
    // Read at once, without waiting: the sinks must be gone by the time ReleaseConnections
    // returns. Of the three sinks only the one of the other channel stays.
    EXPECT_EQ(a.Relay()->SinkCount(), 1);
    EXPECT_EQ(one.GetFileSinkCount(), 0);
    EXPECT_EQ(two.GetFileSinkCount(), 1);
    EXPECT_FALSE(a.Relay()->HasChannel(one.GetFileChannelID()));
    // Fetched before the release, because a.manager is null afterwards while the relay's tables
    // are still to be read.
    auto relay = a.Relay();
    a.manager->Release();
    a.manager = nullptr;
    EXPECT_EQ(relay->SinkCount(), 0);
    EXPECT_EQ(two.GetFileSinkCount(), 0);
    EXPECT_TRUE(relay->HasChannel(two.GetFileChannelID()));  // still its owner's
}

TEST_F(FileRelayTest, SinksAreTimedOutByHousekeepingAfterThreeMinutesOfSilence) {
    Serve ch("x");
    ch.SetRelayGroup(a.manager);
    ch.Connect();
    RawSocket peer;
    peer.SendTo(Dg(57, {5, ch.GetFileChannelID()}), Loopback(), a.Port());
    ASSERT_TRUE(Eventually([&] { return a.Relay()->SinkCount() == 1; }));
    // The sink is 179000 ms old at the first housekeeping and must stay; 2000 ms more makes
    // 181000, and it must go. The limit of 180000 lies between the two, and the exact boundary is
    // not tested.
    clock.now += 179000;
    a.Relay()->OnTimer();
    EXPECT_EQ(a.Relay()->SinkCount(), 1);
    clock.now += 2000;
    a.Relay()->OnTimer();
    EXPECT_EQ(a.Relay()->SinkCount(), 0);
}

// ---- TCP validations at the local relay ----

TEST_F(FileRelayTest, TcpReceiversValidateWithFourBytesNamingARegisteredChannel) {
    Serve ch("x");
    ch.SetRelayGroup(a.manager);
    ch.Connect();
    const uint32_t id = ch.GetFileChannelID();
    // Each validation is a type, the number of data bytes and the data: 16 stands for four words,
    // 4 for the channel id alone. Type and length both have to fit, and the channel must be
    // registered here.
    const std::vector<ValidationCase> cases = {
        {"relay-server form", Be({13, 16, id, 0, 0, 0}), false},
        {"unregistered channel", Be({13, 4, id + 1}), false},
        {"sender type", Be({12, 4, id}), false},
        {"peer form", Be({13, 4, id}), true},
    };
    ExpectValidations(a.Port(), cases, Be({13, 4, id}), [&] { return a.Relay()->SinkCount(); });
    // The dropped connection makes the TCP sink disconnected; housekeeping removes it.
    EXPECT_TRUE(Eventually([&] {
        // Housekeeping runs inside the condition because a pass made before the relay notices the
        // closed connection removes nothing; it has to be repeated until one does.
        a.Relay()->OnTimer();
        return a.Relay()->SinkCount() == 0;
    }));
}

// A TCP server that answers every validation with the scripted bytes.
class ScriptedTcp {
public:
    // Binds to port 0 and reads back the number the system chose. Listening starts before the
    // thread does, so a client may connect as soon as the constructor returns.
    explicit ScriptedTcp(std::string answer) : m_answer(std::move(answer)) {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in s{};
        s.sin_family = AF_INET;
        s.sin_addr.s_addr = htonl(Loopback());
        socklen_t n = sizeof s;
        bind(m_fd, reinterpret_cast<sockaddr*>(&s), sizeof s);
        listen(m_fd, 4);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&s), &n);
        port = ntohs(s.sin_port);
        m_thread = std::thread([this] {
            pollfd p{m_fd, POLLIN, 0};
            // The time limit lets the thread end even when nobody connects; otherwise the join in
            // the destructor would hang the test.
            if (poll(&p, 1, 5000) <= 0) return;
            m_conn = accept(m_fd, nullptr, nullptr);
            // 24 bytes is a full relay-server validation: type, length and four data words. What
            // was read is not checked, and the scripted answer goes out regardless.
            ReadTcp(m_conn, 24, 1000);
            send(m_conn, m_answer.data(), m_answer.size(), 0);
        });
    }
    ~ScriptedTcp() {
        // Joined first because the thread uses both descriptors. After the join m_conn can be read
        // without a lock, and it is still -1 if no client came.
        m_thread.join();
        if (m_conn >= 0) close(m_conn);
        close(m_fd);
    }
    uint16_t port = 0;

private:
    std::string m_answer;
    int m_fd = -1, m_conn = -1;
    std::thread m_thread;
};

// Counts connects of receivers and senders alike and ignores frames. The counter is atomic because
// the notification may come on another thread than the test's. Members hold on to the recorder, so
// each test releases its member before the recorder goes out of scope.
class Recorder : public IFileReceiverNotify, public IFileSenderNotify {
public:
    std::atomic<int> connected{0};
    void OnFileReceiverNotifyReceivedFrame(const char*, int) override {}
    void OnFileReceiverNotifyConnected(uint32_t) override { ++connected; }
    void OnFileSenderNotifyConnected(uint32_t, bool) override { ++connected; }
};

TEST_F(FileRelayTest, TcpReceiverRefusesAnAnswerItCannotParse) {
    // The channel must be registered in group b, or the factory would return null before any
    // connection is tried.
    Pull ch(0x4242, 1);
    ch.SetRelayGroup(b.manager);
    ch.Connect();
    struct Case {
        const char* what;
        std::string answer;
        bool ok;
    };
    // A good answer repeats type 13, length 4 and the receiver's own channel. The first row has
    // the wrong length, the second the wrong channel.
    const std::vector<Case> cases = {
        {"eight bytes", Be({13, 8, 0x4242, 0}), false},
        {"another channel", Be({13, 4, 0x4243}), false},
        {"its channel", Be({13, 4, 0x4242}), true},
    };
    for (const auto& c : cases) {
        ScriptedTcp relay(c.answer);
        Recorder r;
        IFileReceiver* rx = CreateFileReceiverTCP(r, 0x4242, Loopback(), 0, 0, relay.port, 0, 0, 0, 0, 0, {}, 0, {},
                                                  {}, b.manager);
        ASSERT_TRUE(rx) << c.what;
        if (c.ok) {
            EXPECT_TRUE(Eventually([&] { return r.connected.load() == 1; })) << c.what;
            EXPECT_FALSE(rx->IsDisconnected()) << c.what;
        } else {
            EXPECT_TRUE(Eventually([&] { return rx->IsDisconnected(); })) << c.what;
            EXPECT_EQ(r.connected.load(), 0) << c.what;
        }
        rx->Release();
    }
}

// ---- members and their time-outs ----

TEST_F(FileRelayTest, FactoriesRefuseUnregisteredChannelsAndMissingRelays) {
    Recorder r;
    EXPECT_EQ(CreateFileReceiverUDP(r, 0x999, Loopback(), 0, 0, 1, 0, 0, 0, 0, false, b.manager), nullptr);
    Pull ch(0x998, 1);
    ch.SetRelayGroup(b.manager);
    ch.Connect();
    // From here on the channel is registered, so what remains to refuse is the relay: these calls
    // give no address, and the last one gives an address but no port.
    EXPECT_EQ(CreateFileReceiverUDP(r, 0x998, 0, 0, 0, 1, 0, 0, 0, 0, false, b.manager), nullptr);
    EXPECT_EQ(CreateFileReceiverTCP(r, 0x998, 0, 0, 0, 1, 0, 0, 0, 0, 0, {}, 0, {}, {}, b.manager), nullptr);
    EXPECT_EQ(CreateFileSenderUDP(r, 0x998, 0, 0, 0, 1, b.manager), nullptr);
    EXPECT_EQ(CreateFileSenderTCP(r, 0x998, Loopback(), 0, 0, 0, 0, {}, 0, {}, {}, b.manager), nullptr);
    // A refused call must leave nothing behind, neither in the relay's tables nor as the channel's
    // receiver.
    EXPECT_EQ(b.Relay()->ReceiverCount(), 0);
    EXPECT_EQ(b.Relay()->SenderCount(), 0);
    EXPECT_FALSE(ch.HasFileReceiver());
}

TEST_F(FileRelayTest, UdpSenderResendsItsConnectOnEveryPollAndGivesUpAfterTwoSeconds) {
    Serve ch("x");
    ch.SetRelayGroup(b.manager);
    ch.Connect();
    RawSocket relay;
    Recorder r;
    // The same address is given twice on purpose: the connect must go out once, so the second
    // Receive below finds nothing.
    IFileSender* s = CreateFileSenderUDP(r, ch.GetFileChannelID(), Loopback(), Loopback(), 0, relay.Port(), b.manager);
    ASSERT_TRUE(s);
    EXPECT_EQ(b.Relay()->SenderCount(), 1);
    auto first = relay.Receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes.size(), 10u);  // one to the one distinct address
    EXPECT_EQ(uint8_t(first->bytes[1]), 64);
    EXPECT_EQ(Word(first->bytes, 2), ch.GetFileChannelID());
    EXPECT_FALSE(relay.Receive(200));
    // IsDisconnected is also the poll that resends the connect. The two rounds bring the clock to
    // 1000 and 2000 ms, and at exactly 2000 the sender has not given up yet.
    for (int poll = 0; poll < 2; ++poll) {
        clock.now += 1000;
        EXPECT_FALSE(s->IsDisconnected());
        EXPECT_TRUE(relay.Receive()) << poll;
    }
    // An answer from a foreign address does not connect it.
    RawSocket stranger;
    // Correct in form, as it repeats the sender's own id from the connect, so its source address
    // is the only reason to ignore it.
    stranger.SendTo(Dg(65, {Word(first->bytes, 6), 77, 0}), Loopback(), b.Port());
    // At 2001 ms the two seconds are exceeded and the same poll now reports the sender as
    // disconnected.
    clock.now += 1;
    EXPECT_TRUE(s->IsDisconnected());
    EXPECT_EQ(r.connected.load(), 0);
    s->Release();
    EXPECT_EQ(b.Relay()->SenderCount(), 0);
    EXPECT_EQ(ch.GetFileSinkCount(), 0);
}

TEST_F(FileRelayTest, UdpReceiverRelayChoice) {
    Pull ch(0x5151, 1);
    ch.SetRelayGroup(b.manager);
    ch.Connect();
    RawSocket own, peer;
    // p0 and p1 are the other side's relay addresses, o0 and o1 those of the own relay. In each
    // row the relay expected to be asked has the address L, where the test sockets are reached,
    // and toPeer says which one that is.
    struct Case {
        const char* what;
        uint32_t p0, p1;
        uint32_t o0, o1;
        uint16_t ownPort;
        bool direct;
        bool toPeer;
    };
    const uint32_t L = Loopback(), M = Loopback(2);
    // The own relay is used unless the direct flag is set, its port is 0, or both sides share an
    // address. In the last row M appears on both sides, so the receiver goes straight to the other
    // side's relay.
    const std::vector<Case> cases = {
        {"own relay", M, 0, L, 0, own.Port(), false, false},
        {"direct flag", L, 0, M, 0, own.Port(), true, true},
        {"no own port", L, 0, M, 0, 0, false, true},
        {"shared address", L, M, M, 0, own.Port(), false, true},
    };
    for (const auto& c : cases) {
        Recorder r;
        auto* rx = CreateFileReceiverUDP(r, 0x5151, c.p0, c.p1, 0, peer.Port(), c.o0, c.o1, 0, c.ownPort, c.direct,
                                         b.manager);
        ASSERT_TRUE(rx) << c.what;
        RawSocket& where = c.toPeer ? peer : own;
        auto d = where.Receive();
        ASSERT_TRUE(d) << c.what;
        EXPECT_EQ(d->ip, Loopback()) << c.what;
        ASSERT_EQ(d->bytes.size(), 22u) << c.what;
        // The last three words tell the asked relay where to go on to. Through the own relay they
        // hold the other side's addresses, (M, 0, 0) in the first row; asked directly, the relay
        // gets zeros.
        EXPECT_EQ(d->bytes.substr(10), c.toPeer ? Be({0, 0, 0}) : Be({c.p0, c.p1, 0})) << c.what;
        rx->Release();
        // Empties both sockets before the next row, which reuses them; the loop ends once both
        // have been quiet for 100 ms.
        while (own.Receive(100) || peer.Receive(100)) {
        }
    }
}

TEST_F(FileRelayTest, ConnectedReceiverIgnoresASecondSinkAndFramesFromElsewhere) {
    Pull ch(0x6161, 1);
    ch.SetRelayGroup(b.manager);
    ch.Connect();
    RawSocket relay, stranger;
    Recorder r;
    auto* rx = CreateFileReceiverUDP(r, 0x6161, Loopback(), 0, 0, relay.Port(), 0, 0, 0, 0, false, b.manager);
    ASSERT_TRUE(rx);
    auto c = relay.Receive();
    ASSERT_TRUE(c);
    const uint32_t rid = Word(c->bytes, 2);
    stranger.SendTo(Dg(58, {rid, 9}), Loopback(), b.Port());  // not the relay it asked
    relay.SendTo(Dg(58, {rid, 10}), Loopback(), b.Port());
    ASSERT_TRUE(Eventually([&] { return r.connected.load() == 1; }));
    auto ka = relay.Receive();  // a keep-alive goes at once
    ASSERT_TRUE(ka);
    // Naming sink 10 proves that the stranger's earlier answer with sink 9 was not taken.
    EXPECT_EQ(ka->bytes, Dg(59, {10}));
    relay.SendTo(Dg(58, {rid, 11}), Loopback(), b.Port());
    EXPECT_EQ(r.connected.load(), 1);
    // Silence: keep-alive acknowledgements refresh it, foreign ones do not.
    clock.now += 170000;
    relay.SendTo(Dg(60, {rid, 11}), Loopback(), b.Port());  // another sink id
    stranger.SendTo(Dg(60, {rid, 10}), Loopback(), b.Port());
    relay.SendTo(Dg(60, {rid, 10}), Loopback(), b.Port());
    // The acknowledgement must be handled before the clock jumps again: stamped after the jump, it
    // would move the deadline and spoil the checks below.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the datagrams land
    // Now 340000 ms after the connect but only 170000 after the one valid acknowledgement, so the
    // receiver is still alive. The next 11000 make 181000 and end it.
    clock.now += 170000;
    EXPECT_FALSE(rx->IsDisconnected());
    clock.now += 11000;
    EXPECT_TRUE(rx->IsDisconnected());
    rx->Release();
    EXPECT_EQ(b.Relay()->ReceiverCount(), 0);
}

// ---- end to end ----

struct PathCase {
    const char* what;
    int path;  // 0 P2P UDP, 1 P2P TCP, 2 relay UDP, 3 relay TCP
};

class FileEndToEnd : public FileRelayTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(FileEndToEnd, BytesArriveIdentical) {
    mcurelay::FileRelayServer server;
    ASSERT_TRUE(server.Ok());
    // Real transfers need a moving clock for their polls and time-outs, and nothing in this test
    // advances it by hand.
    clock.FollowRealTime();
    Punch();
    // Sizes just below, at and just above 65536 catch mistakes at that edge; the last is 3145728
    // bytes, 48 times 65536, for a long run of requests.
    for (size_t size : {size_t(1), size_t(65535), size_t(65536), size_t(65537), size_t(3) << 20}) {
        Serve serve(Pattern(size));
        serve.SetRelayGroup(a.manager);
        serve.Connect();
        // Takes the id of the serving channel: the two ends belong to different groups and find
        // each other by this number.
        Pull pull(serve.GetFileChannelID(), size);
        pull.SetRelayGroup(b.manager);
        pull.Connect();
        Recorder r;
        // Stays null on the two peer-to-peer paths, where the receiver connects to group a's relay
        // itself. Only the paths through the server need a sender that connects out.
        IFileSender* tx = nullptr;
        const uint32_t id = serve.GetFileChannelID();
        switch (GetParam().path) {
            case 0:
                pull.receiver = CreateFileReceiverP2P(pull, id, 100, b.manager);
                // The path counts as punched (the punching itself is tested with the P2P object).
                b.p2p->OnP2PConnected(100, Loopback(), a.Port());
                break;
            case 1: pull.receiver = CreateFileReceiverP2PTCP(pull, id, 100, b.manager); break;
            case 2:
                tx = CreateFileSenderUDP(r, id, Loopback(), 0, 0, server.Port(), a.manager);
                pull.receiver = CreateFileReceiverUDP(pull, id, Loopback(), 0, 0, server.Port(), 0, 0, 0, 0, false,
                                                      b.manager);
                break;
            default:
                tx = CreateFileSenderTCP(r, id, Loopback(), 0, 0, server.Port(), 0, {}, 0, {}, {}, a.manager);
                pull.receiver = CreateFileReceiverTCP(pull, id, Loopback(), 0, 0, server.Port(), 0, 0, 0, 0, 0, {}, 0,
                                                      {}, {}, b.manager);
        }
        ASSERT_TRUE(pull.receiver) << size;
        // The P2P TCP receiver connects on its first poll, the P2P UDP one once punched. The
        // receiver is polled as the transfers' timer polls it, not in a tight loop: every
        // poll of a datagram receiver sends (a connect until linked, then a keep-alive every
        // twelfth), and a flood of them crowded the relay's and the peers' sockets under load.
        auto lastPoll = std::chrono::steady_clock::now() - std::chrono::seconds(1);
        ASSERT_TRUE(Eventually([&] {
            const auto now = std::chrono::steady_clock::now();
            if (now - lastPoll >= std::chrono::milliseconds(20)) {
                lastPoll = now;
                // Called for its effect, not its result: this poll drives the receiver's connects
                // and keep-alives.
                pull.receiver->IsDisconnected();
            }
            return pull.Done();
        }, 60000))
            << GetParam().what << " " << size << " connected " << pull.connected << " got " << pull.Got().size()
            << " requests " << serve.requests << " sinks " << a.Relay()->SinkCount();
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of content.
        EXPECT_TRUE(pull.Got() == serve.content) << size;
        if (GetParam().path < 2) {
            // One sink, not one per size so far: each round's Serve releases its sinks when it
            // goes out of scope.
            EXPECT_EQ(a.Relay()->SinkCount(), 1);
        }
        // Sender and receiver are released before r, pull and serve, which they refer to, are
        // destroyed at the end of the round.
        if (tx) tx->Release();
        pull.receiver->Release();
        pull.receiver = nullptr;
    }
    EXPECT_TRUE(Eventually([&] {
        a.Relay()->OnTimer();
        return a.Relay()->SinkCount() == 0;
    }));
}

// The names are spelled out again because gtest allows only letters, digits and underscores in
// them, which rules out the labels with hyphens.
INSTANTIATE_TEST_SUITE_P(Paths, FileEndToEnd,
                         ::testing::Values(PathCase{"p2p-udp", 0}, PathCase{"p2p-tcp", 1}, PathCase{"relay-udp", 2},
                                           PathCase{"relay-tcp", 3}),
                         [](const auto& i) { return std::string(i.param.path == 0   ? "P2PUdp"
                                                                : i.param.path == 1 ? "P2PTcp"
                                                                : i.param.path == 2 ? "RelayUdp"
                                                                                    : "RelayTcp"); });

}  // namespace
