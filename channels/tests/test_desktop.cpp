// The desktop relay of a relay group and the desktop members, against raw sockets, the
// loopback relay server on the desktop numbers and a second group in the same process.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "mcuchan/DesktopChannel.h"
#include "mcurelay/FileRelayServer.h"
#include "ChannelKit.h"

using mcurelay::Loopback;
using mcurelay::RawSocket;

namespace {

using namespace chankit;

// A desktop end that keeps what came back and what its receiver got.
class Desk : public CDesktopChannel, public IDesktopReceiverNotify, public IDesktopSenderNotify {
public:
    explicit Desk(uint32_t id = 0) : CDesktopChannel(id) {}
    // Both ends are released in the body, before ReleaseConnections, while m_lock and the vectors
    // their callbacks write to still exist. Code that releases an end by hand must null or replace
    // the pointer, or it is released twice here.
    ~Desk() override {
        if (receiver) receiver->Release();
        if (sender) sender->Release();
        ReleaseConnections();
    }
    IDesktopReceiver* receiver = nullptr;
    IDesktopSender* sender = nullptr;
    // Counts receiver and sender connects together. It is atomic because tests wait on it with
    // Eventually while a callback may raise it.
    std::atomic<int> connected{0};
    void OnDesktopChannelDataFromReceiver(const char* d, int len) override { Keep(back, d, len); }
    void OnDesktopReceiverNotifyReceivedFrame(const char* d, int len) override { Keep(got, d, len); }
    void OnDesktopReceiverNotifyConnected(uint32_t) override { ++connected; }
    void OnDesktopSenderNotifyConnected(uint32_t) override { ++connected; }
    bool Got(const std::string& m) { return Has(got, m); }
    bool Back(const std::string& m) { return Has(back, m); }

private:
    // Copies by explicit length, so zero bytes inside a message are kept and the caller's buffer
    // is not needed afterwards. The lock covers callbacks that arrive while the test is searching
    // the lists.
    void Keep(std::vector<std::string>& to, const char* d, int len) {
        std::lock_guard<std::mutex> g(m_lock);
        to.emplace_back(d, size_t(len));
    }
    // Compares whole messages, so one delivered in pieces does not match, while repeats and
    // unrelated messages do no harm. That lets tests send again until a copy has arrived.
    bool Has(std::vector<std::string>& in, const std::string& m) {
        std::lock_guard<std::mutex> g(m_lock);
        for (auto& s : in)
            if (s == m) return true;
        return false;
    }
    std::mutex m_lock;
    std::vector<std::string> got, back;
};

// Builds a datagram as type byte 5, the command byte, then big-endian words with no length field.
// Dg(45, {0x77}) is the six bytes 05 2D 00 00 00 77; two words make 10 bytes and five make 22.
std::string Dg(uint8_t cmd, std::initializer_list<uint32_t> words) { return std::string{char(5), char(cmd)} + Be(words); }

class DesktopTest : public ::testing::Test {
protected:
    // Declared before the groups, so the manual time is in place when they are built and is taken
    // away only after they are destroyed.
    ManualClock clock;
    Group a{100}, b{200};
    // Port() and the relay getters use manager unchecked. A failed assertion here keeps the test
    // body from running with a null one.
    void SetUp() override { ASSERT_TRUE(a.manager && b.manager); }
};

// Takes one sink through connect, keep-alive and disconnect, with near misses sent before each
// accepted form. A near miss must get no answer and leave the sink count as it was.
TEST_F(DesktopTest, RouterTakesEachSubCommandAtItsLengthOnly) {
    Desk ch;
    ch.SetRelayGroup(a.manager);
    ASSERT_TRUE(ch.Connect());
    const uint32_t id = ch.GetDesktopChannelID();
    RawSocket peer;
    // Connects one byte either side and the relay-server form make nothing.
    for (const std::string& d : {Dg(43, {0xAB, id}).substr(0, 9), Dg(43, {0xAB, id}) + '\0', Dg(43, {0xAB, id, 0, 0, 0})})
        peer.SendTo(d, Loopback(), a.Port());
    // The file numbers do not reach desktop channels.
    peer.SendTo(std::string{char(6), char(57)} + Be({0xAB, id}), Loopback(), a.Port());
    // One silent wait covers all four datagrams above: connects of 9, 11 and 22 bytes, and the one
    // with type 6.
    EXPECT_FALSE(peer.Receive(300));
    EXPECT_EQ(a.Desktop()->SinkCount(), 0);

    // The accepted connect is 10 bytes: two header bytes, the peer's own id 0xAB and the channel
    // id. The answer returns 0xAB at offset 2 and the new sink's id at offset 6.
    peer.SendTo(Dg(43, {0xAB, id}), Loopback(), a.Port());
    auto ack = peer.Receive();
    ASSERT_TRUE(ack);
    ASSERT_EQ(ack->bytes.size(), 10u);
    EXPECT_EQ(uint8_t(ack->bytes[0]), 5);
    EXPECT_EQ(uint8_t(ack->bytes[1]), 44);
    EXPECT_EQ(Word(ack->bytes, 2), 0xABu);
    const uint32_t sink = Word(ack->bytes, 6);
    EXPECT_TRUE(peer.Receive());  // twice
    // A repeated connect is answered by the same sink.
    peer.SendTo(Dg(43, {0xAB, id}), Loopback(), a.Port());
    auto again = peer.Receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(Word(again->bytes, 6), sink);
    // Takes the second copy of the answer off the socket; left there, it would break the check for
    // silence below.
    peer.Receive();
    EXPECT_EQ(a.Desktop()->SinkCount(), 1);
    EXPECT_EQ(ch.GetDesktopSinkCount(), 1);

    // The accepted keep-alive is six bytes. Around it go 5 and 7 bytes, a sink id that is one too
    // high, a disconnect with an extra byte and two other commands. The sink has to outlive all of
    // them, the overlong disconnect included.
    const std::string ka = Dg(45, {sink});
    for (const std::string& d : {ka.substr(0, 5), ka + '\0', Dg(45, {sink + 1}), Dg(49, {sink}) + '\0', Dg(50, {id, 1}),
                                 Dg(56, {sink})})
        peer.SendTo(d, Loopback(), a.Port());
    EXPECT_FALSE(peer.Receive(300));
    EXPECT_EQ(a.Desktop()->SinkCount(), 1);
    peer.SendTo(ka, Loopback(), a.Port());
    auto kaa = peer.Receive();
    ASSERT_TRUE(kaa);
    // The reply puts the peer's id before the sink id, so the peer can match it to its own end.
    EXPECT_EQ(kaa->bytes, Dg(46, {0xAB, sink}));
    peer.Receive();
    peer.SendTo(Dg(49, {sink}), Loopback(), a.Port());
    // The disconnect gets no reply to wait for, so both counts are polled: the sink must leave the
    // relay and the channel alike.
    EXPECT_TRUE(Eventually([&] { return a.Desktop()->SinkCount() == 0 && ch.GetDesktopSinkCount() == 0; }));
}

TEST_F(DesktopTest, TcpValidationIsTypeElevenWithFourBytesNamingARegisteredChannel) {
    Desk ch;
    ch.SetRelayGroup(a.manager);
    ch.Connect();
    const uint32_t id = ch.GetDesktopChannelID();
    // A header is a type word, the number of bytes that follow, and the channel id first among
    // those. The peer form is thus 12 bytes with length 4. It stands last because its check wants
    // exactly one sink, which one left over from a refused header would spoil.
    const std::vector<ValidationCase> cases = {
        {"sixteen bytes", Be({11, 16, id, 0, 0, 0}), false},
        {"relay-server form", Be({11, 18, id, 0, 0, 0}) + std::string(2, '\0'), false},
        {"file type", Be({13, 4, id}), false},
        {"sender type", Be({10, 4, id}), false},
        {"unregistered channel", Be({11, 4, id + 1}), false},
        {"peer form", Be({11, 4, id}), true},
    };
    ExpectValidations(a.Port(), cases, Be({11, 4, id}), [&] { return a.Desktop()->SinkCount(); });
    EXPECT_EQ(a.Relay()->SinkCount(), 0);
    // The helper has closed its socket by now. Each try runs the relay's timer by hand until the
    // sink of the closed connection is dropped.
    EXPECT_TRUE(Eventually([&] {
        a.Desktop()->OnTimer();
        return a.Desktop()->SinkCount() == 0;
    }));
}

TEST_F(DesktopTest, ReleasingOneChannelsConnectionsKeepsTheSinksOfOthers) {
    Desk one, two;
    for (Desk* d : {&one, &two}) {
        d->SetRelayGroup(a.manager);
        d->Connect();
    }
    RawSocket peer;
    peer.SendTo(Dg(43, {1, one.GetDesktopChannelID()}), Loopback(), a.Port());
    peer.SendTo(Dg(43, {2, two.GetDesktopChannelID()}), Loopback(), a.Port());
    ASSERT_TRUE(Eventually([&] { return a.Desktop()->SinkCount() == 2; }));
    // Takes the relay from two sinks to one and unregisters only this channel. Desk's destructor
    // makes the same call again, so it must stand being repeated.
    one.ReleaseConnections();
    EXPECT_EQ(a.Desktop()->SinkCount(), 1);
    EXPECT_EQ(two.GetDesktopSinkCount(), 1);
    EXPECT_FALSE(a.Desktop()->HasChannel(one.GetDesktopChannelID()));
    EXPECT_TRUE(a.Desktop()->HasChannel(two.GetDesktopChannelID()));
}

// Reports a backlog chosen by the test and never counts as disconnected, so it stays attached
// until its scope ends.
class FixedSink : public CDesktopSink {
public:
    FixedSink(CDesktopChannel& c, int n) : CDesktopSink(c), n(n) {}
    bool IsSinkDisconnected() override { return false; }
    void OnFileChannelData(const char*, int) override {}
    int GetBufferingFrameCount() override { return n; }
    int n;
};

class BusyReceiver : public CDesktopReceiver {
public:
    BusyReceiver(CDesktopChannel& c, IFileReceiverNotify& n) : CDesktopReceiver(c, n) {}
    // Left empty because the object lives on the stack, where deleting itself would be invalid.
    void Release() override {}
    bool IsDisconnected() override { return false; }
    void OnFileChannelData(const char*, int) override {}
    // Two is below the sinks' 3 and 5 on purpose: if the receiver were counted, the minimum would
    // come out as 2 and not 3.
    int GetBufferingFrameCount() override { return 2; }
};

TEST_F(DesktopTest, BacklogCountsTheSinksOnly) {
    Desk ch;
    EXPECT_EQ(ch.GetBufferingFrameCount(), 0);
    {
        BusyReceiver r(ch, ch);
        EXPECT_TRUE(ch.HasDesktopReceiver());
        // The receiver alone reports 2, yet the result is 0, because a channel without sinks has
        // no backlog.
        EXPECT_EQ(ch.GetBufferingFrameCount(), 0);
        FixedSink s3(ch, 3), s5(ch, 5);
        EXPECT_EQ(ch.GetBufferingFrameCount(), 3);
        // An idle sink pulls the minimum of 3, 5 and 0 down to 0.
        FixedSink s0(ch, 0);
        EXPECT_EQ(ch.GetBufferingFrameCount(), 0);
    }
    // Leaving the scope destroyed the sinks and the receiver, and their destructors must have
    // detached them from the channel.
    EXPECT_FALSE(ch.HasDesktopReceiver());
    EXPECT_TRUE(ch.IsEmpty());
}

TEST_F(DesktopTest, UdpReceiverConnectNamesThePeersRelayOnlyThroughItsOwn) {
    Desk ch(0x6161);
    ch.SetRelayGroup(b.manager);
    ch.Connect();
    RawSocket own, peer;
    // No own relay port: to the peer's relay with zero fields.
    ch.receiver = CreateDesktopReceiverUDP(ch, 0x6161, Loopback(), 0, 0, peer.Port(), 0, 0, 0, 0, false, b.manager);
    ASSERT_TRUE(ch.receiver);
    auto d = peer.Receive();
    ASSERT_TRUE(d);
    // The first word is an id the receiver picked itself, so the expected value borrows it from
    // the datagram. Everything after it is fixed.
    EXPECT_EQ(d->bytes, Dg(43, {Word(d->bytes, 2), 0x6161, 0, 0, 0}) + std::string(2, '\0'));
    ch.receiver->Release();
    ch.receiver = nullptr;
    // Through the own relay: the peer's addresses and port.
    const uint32_t M = Loopback(2);
    // The peer's address and port now travel inside the datagram, which itself goes to the own
    // relay's port.
    ch.receiver = CreateDesktopReceiverUDP(ch, 0x6161, M, 0, 0, 4321, Loopback(), 0, 0, own.Port(), false, b.manager);
    ASSERT_TRUE(ch.receiver);
    auto e = own.Receive();
    ASSERT_TRUE(e);
    // The 24 bytes are the header (2), the receiver's id (4), the channel id (4), three address
    // words (12) and the port (2). The port therefore starts at offset 22.
    ASSERT_EQ(e->bytes.size(), 24u);
    EXPECT_EQ(e->bytes.substr(6, 16), Be({0x6161, M, 0, 0}));
    // The port is big-endian too: 4321 is 0x10E1, sent as 10 E1.
    const std::string port{char(4321 >> 8), char(4321 & 0xFF)};
    EXPECT_EQ(e->bytes.substr(22), port);
}

TEST_F(DesktopTest, UdpReceiverIsKeptAliveAndTimedOutByItsPolls) {
    Desk ch(0x6262);
    ch.SetRelayGroup(b.manager);
    ch.Connect();
    RawSocket relay;
    ch.receiver = CreateDesktopReceiverUDP(ch, 0x6262, Loopback(), 0, 0, relay.Port(), 0, 0, 0, 0, false, b.manager);
    ASSERT_TRUE(ch.receiver);
    auto c = relay.Receive();
    ASSERT_TRUE(c);
    const uint32_t rid = Word(c->bytes, 2);
    clock.now += 29000;
    // IsDisconnected does the periodic work as well as answering: while unconnected, a poll sends
    // the connect again. At 29 seconds the 30-second limit has not been reached.
    EXPECT_FALSE(ch.receiver->IsDisconnected());
    EXPECT_TRUE(relay.Receive());  // the connect again
    relay.SendTo(Dg(44, {rid, 0x77}), Loopback(), b.Port());
    ASSERT_TRUE(Eventually([&] { return ch.connected.load() == 1; }));
    auto ka = relay.Receive();
    ASSERT_TRUE(ka);
    EXPECT_EQ(ka->bytes, Dg(45, {0x77}));
    // Keep-alive on every twelfth poll; answered ones refresh the time.
    for (int i = 1; i < 12; ++i) EXPECT_FALSE(ch.receiver->IsDisconnected());
    EXPECT_FALSE(relay.Receive(200));
    EXPECT_FALSE(ch.receiver->IsDisconnected());
    EXPECT_TRUE(relay.Receive());
    clock.now += 170000;
    relay.SendTo(Dg(46, {rid, 0x77}), Loopback(), b.Port());
    relay.SendTo(Dg(46, {rid, 0x77}), Loopback(), b.Port());
    // Leaves up to 300 ms for the answers to be taken in before the clock moves on, since they
    // must be stamped with the present time.
    relay.Receive(300);
    clock.now += 170000;
    // It is now 340 seconds since the connect but 170 since the last answer, so the end still
    // counts as alive. Another 11 seconds make 181, which is past the limit.
    EXPECT_FALSE(ch.receiver->IsDisconnected());
    clock.now += 11000;
    EXPECT_TRUE(ch.receiver->IsDisconnected());
    // Unanswered, a new one gives up after 30 seconds.
    ch.receiver->Release();
    ch.receiver = CreateDesktopReceiverUDP(ch, 0x6262, Loopback(), 0, 0, relay.Port(), 0, 0, 0, 0, false, b.manager);
    ASSERT_TRUE(ch.receiver);
    clock.now += 30001;
    EXPECT_TRUE(ch.receiver->IsDisconnected());
}

TEST_F(DesktopTest, UdpSenderUnansweredGivesUpAfterThirtySeconds) {
    Desk ch;
    ch.SetRelayGroup(a.manager);
    ch.Connect();
    RawSocket relay;
    ch.sender = CreateDesktopSenderUDP(ch, ch.GetDesktopChannelID(), Loopback(), 0, 0, relay.Port(), a.manager);
    ASSERT_TRUE(ch.sender);
    auto first = relay.Receive();
    ASSERT_TRUE(first);
    // Only the command and the channel id are compared; whatever follows the first six bytes is
    // left open.
    EXPECT_EQ(first->bytes.substr(0, 6), Dg(50, {ch.GetDesktopChannelID()}));
    EXPECT_EQ(a.Desktop()->SenderCount(), 1);
    // The two steps bracket the limit: at 29999 ms the poll still sends the connect again, at
    // 30001 ms it reports the sender as gone.
    clock.now += 29999;
    EXPECT_FALSE(ch.sender->IsDisconnected());
    EXPECT_TRUE(relay.Receive());
    clock.now += 2;
    EXPECT_TRUE(ch.sender->IsDisconnected());
    ch.sender->Release();
    ch.sender = nullptr;
    EXPECT_EQ(a.Desktop()->SenderCount(), 0);
    // With all three addresses zero there is nowhere to connect to, so no sender is made. The next
    // line shows that an id other than the channel's is refused even with an address.
    EXPECT_EQ(CreateDesktopSenderUDP(ch, ch.GetDesktopChannelID(), 0, 0, 0, relay.Port(), a.manager), nullptr);
    EXPECT_EQ(CreateDesktopSenderUDP(ch, ch.GetDesktopChannelID() + 1, Loopback(), 0, 0, 9, a.manager), nullptr);
}

// One message each way between a host in group A and a receiver in group B.
struct PathCase {
    const char* name;
    int path;  // 0 P2P, 1 P2P TCP, 2 relay UDP, 3 relay TCP
};

// Each path gets a fresh clock and fresh groups from the fixture, so nothing registered by one
// path is left for the next.
class DesktopPath : public DesktopTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(DesktopPath, MessagesReachTheFarEndBothWays) {
    // Time has to move here, or no resend in the reliable sessions would fall due. The clock goes
    // on from its present value without a jump.
    clock.FollowRealTime();
    mcurelay::FileRelayServer server(mcurelay::FileRelayServer::kDesktop);
    ASSERT_TRUE(server.Ok());
    // Each group is told where the other's user listens: A (user 100) learns of 200, and B learns
    // of 100.
    a.p2p->AddP2P(200, Loopback(), b.Port(), Loopback(), b.Port(), false);
    b.p2p->AddP2P(100, Loopback(), a.Port(), Loopback(), a.Port(), false);
    Desk host;
    host.SetRelayGroup(a.manager);
    host.Connect();
    const uint32_t id = host.GetDesktopChannelID();
    // Carries the host's id in the other group, as that id names the channel the receiver asks
    // for.
    Desk* far = new Desk(id);
    far->SetRelayGroup(b.manager);
    far->Connect();
    switch (GetParam().path) {
        case 0:
            far->receiver = CreateDesktopReceiverP2P(*far, id, 100, b.manager);
            // The test raises the connected event itself, and only once the receiver exists.
            b.p2p->OnP2PConnected(100, Loopback(), a.Port());
            break;
        case 1: far->receiver = CreateDesktopReceiverP2PTCP(*far, id, 100, b.manager); break;
        case 2:
            // On the relay paths both ends dial the server, so the host needs a sender. On the
            // peer-to-peer paths the receiver comes to group A directly and host.sender stays
            // null.
            host.sender = CreateDesktopSenderUDP(host, id, Loopback(), 0, 0, server.Port(), a.manager);
            far->receiver = CreateDesktopReceiverUDP(*far, id, Loopback(), 0, 0, server.Port(), 0, 0, 0, 0, false,
                                                     b.manager);
            break;
        default:
            host.sender = CreateDesktopSenderTCP(host, id, Loopback(), 0, 0, server.Port(), 0, {}, 0, {}, {}, a.manager);
            far->receiver = CreateDesktopReceiverTCP(*far, id, Loopback(), 0, 0, server.Port(), 0, 0, 0, 0, 0, {}, 0,
                                                     {}, {}, b.manager);
    }
    ASSERT_TRUE(far->receiver);
    ASSERT_TRUE(Eventually([&] {
        // Polled for its side effect, as this is what repeats an unanswered connect; the result
        // does not matter yet.
        far->receiver->IsDisconnected();
        if (host.sender) host.sender->IsDisconnected();
        return far->connected.load() > 0;
    })) << GetParam().name;
    const std::string down(3000, 'd'), up = "up-message";
    // Sends again on every try, because a message sent before the path is ready may be lost. The
    // 3000 bytes must arrive as one message for Got to match.
    ASSERT_TRUE(Eventually([&] {
        host.OnDesktopChannelData(down.data(), int(down.size()));
        return far->Got(down);
    })) << GetParam().name;
    ASSERT_TRUE(Eventually([&] {
        // The same call as on the host, but here the data leaves through the receiver, so the host
        // gets it as data from a receiver and Back finds it.
        far->OnDesktopChannelData(up.data(), int(up.size()));
        return host.Back(up);
    })) << GetParam().name;
    // Takes the channel out of group B before the fixture releases that group, which would delete
    // a channel still registered.
    delete far;
}

// The names become part of the test names, where gtest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Paths, DesktopPath,
                         ::testing::Values(PathCase{"p2p", 0}, PathCase{"p2ptcp", 1}, PathCase{"relayudp", 2},
                                           PathCase{"relaytcp", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopTest, GroupReleaseDeletesTheChannelsStillRegistered) {
    Group c{300};
    ASSERT_TRUE(c.manager);
    struct Counted : Desk {
        explicit Counted(std::atomic<int>& n) : n(n) {}
        ~Counted() override { ++n; }
        std::atomic<int>& n;
    };
    std::atomic<int> gone{0};
    // Must be on the heap and must not be deleted here, since the group deletes it.
    auto* ch = new Counted(gone);
    ch->SetRelayGroup(c.manager);
    ch->Connect();
    c.manager->Release();
    // Keeps the destructor of Group from releasing the manager a second time.
    c.manager = nullptr;
    // Read without waiting, so the channel has to be deleted before Release returns.
    EXPECT_EQ(gone.load(), 1);
}

}  // namespace
