// The whiteboard channel: its dispatcher, store, moves, joins and leaves, with sessions that
// record what the channel hands them.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mcuchan/WBChannel.h"
#include "mcuchan/WBRelay.h"
#include "mcurelay/WBRelayServer.h"
#include "ChannelKit.h"

namespace {

using mcuchan::WBMessage;

// Writes each word as four bytes, lowest first, so Le({3}) is 03 00 00 00. The board messages here
// are built in this order, while the datagrams from Dg use the opposite one; mixing the two
// helpers up still compiles and only shows as wrong values.
std::string Le(std::initializer_list<uint32_t> words) {
    std::string s;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) s.push_back(char(w >> (8 * i)));
    return s;
}
// Reads back one word that Le wrote. The bytes go through uint8_t because a plain char of 0x80 or
// more could be sign-extended and spoil the upper bits. There is no length check, so the caller
// must know that at + 4 bytes are present.
uint32_t LeAt(const std::string& s, size_t at) {
    const auto* u = reinterpret_cast<const uint8_t*>(s.data() + at);
    return uint32_t(u[0]) | (uint32_t(u[1]) << 8) | (uint32_t(u[2]) << 16) | (uint32_t(u[3]) << 24);
}

// Stands in for a participant: Send plays the participant's message into the channel, and what the
// channel hands back is kept in `got` until Take. It never reports itself lost, so it stays a
// member until it leaves.
class Rec : public CWBSession {
public:
    explicit Rec(CWBChannel& c) : CWBSession(c) {}
    // The session has to leave here, while m_lock and got still exist; the channel could otherwise
    // call SendData on an object that is half destroyed. Tests also call Release before this runs,
    // so Leave must bear a second call.
    ~Rec() override { Leave(); }
    void Release() override { Leave(); }
    bool IsDisconnected() override { return false; }
    void SendData(const char* d, int len) override {
        std::lock_guard<std::mutex> g(m_lock);
        got.emplace_back(d, size_t(len));
    }
    // m_lock is not held here: the channel may answer through SendData before this call returns,
    // and locking the same mutex twice on one thread would hang.
    void Send(const std::string& m) { OnReceivedData(m.data(), int(m.size())); }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> g(m_lock);
        // Handing out and emptying happen under one lock, so a message arriving from another
        // thread lands either in this result or in the next one.
        return std::exchange(got, {});
    }

private:
    std::mutex m_lock;
    std::vector<std::string> got;
};

// The channel is declared before the sessions and so destroyed after them; each session still has
// a live channel to leave. Three sessions are enough to tell the sender apart from the others and
// to see that both others get the same.
struct Board {
    CWBChannel ch{0};
    Rec s1{ch}, s2{ch}, s3{ch};
    Board() {
        s1.Start();
        s2.Start();
        s3.Start();
    }
    // Drops what the preparation caused, such as the announce of an object stored beforehand, so
    // that the next Take shows the effect of the tested message alone.
    void Clear() {
        s1.Take();
        s2.Take();
        s3.Take();
    }
};

using V = std::vector<std::string>;

// Each row runs on a fresh board that already stores object 10, sends one message from s1 and
// compares what comes back to s1, what s2 and s3 get, and how many objects remain. An empty list
// is a demand too: that side must hear nothing.
TEST(WBDispatcher, WhoReceivesWhatByType) {
    const std::string stored = Le({3}) + std::string(40, 'o');
    struct Case {
        const char* what;
        std::string message;
        V sender, others;
        // Counts object 10 as well: a row that stores object 11 expects 2, and one that erases
        // object 10 expects 0.
        int objects;  // stored afterwards (object 10 is stored before)
    };
    // Storing a new object (3) makes the others hear an announce (1), not the data; they fetch it
    // with a 2, which is answered by a 3. 20, 21 and 22 run the same way. For 18 with ids 10, 11
    // and 12 the board has 10, so it asks the sender for 11 and 12, one message each. Lists in 4
    // and 7 are passed on whole, unknown ids included.
    const std::vector<Case> cases = {
        {"1 of a stored object", WBMessage(1, 10, 5), {}, {}, 1},
        {"1 of a new object", WBMessage(1, 11, 5), {WBMessage(2, 11, 5)}, {}, 1},
        {"2 of a stored object", WBMessage(2, 10, 0), {WBMessage(3, 10, 77, stored)}, {}, 1},
        {"2 of a new object", WBMessage(2, 11, 0), {}, {}, 1},
        {"3 of a new object", WBMessage(3, 11, 6, "abc"), {}, {WBMessage(1, 11, 6)}, 2},
        {"3 of a stored object", WBMessage(3, 10, 6, "abc"), {}, {}, 1},
        {"4 erases its list", WBMessage(4, 0, 0, Le({10, 99})), {}, {WBMessage(4, 0, 0, Le({10, 99}))}, 0},
        {"5 erases all", WBMessage(5, 0, 0), {}, {WBMessage(5, 0, 0)}, 0},
        {"7 with an unknown id", WBMessage(7, 0, 0, Le({1, 1, 99})), {}, {WBMessage(7, 0, 0, Le({1, 1, 99}))}, 1},
        {"15 replaces all", WBMessage(15, 12, 1, "z"), {}, {WBMessage(15, 12, 1, "z")}, 1},
        {"18 asks for what is missing", WBMessage(18, 0, 0, Le({10, 11, 12})),
         {WBMessage(2, 11, 0), WBMessage(2, 12, 0)}, {}, 1},
        {"19 sets the flag", WBMessage(19, 4, 5, "\x01"), {}, {WBMessage(19, 4, 5, "\x01")}, 1},
        {"20 of a new object", WBMessage(20, 11, 5), {WBMessage(21, 11, 5)}, {}, 1},
        {"21 of a stored object", WBMessage(21, 10, 0), {WBMessage(22, 10, 77, stored)}, {}, 1},
        {"22 of a new object", WBMessage(22, 11, 6, "q"), {}, {WBMessage(20, 11, 6)}, 2},
        {"0 passed on", WBMessage(0, 1, 2, "x"), {}, {WBMessage(0, 1, 2, "x")}, 1},
        {"6 passed on", WBMessage(6, 1, 2), {}, {WBMessage(6, 1, 2)}, 1},
        {"30 passed on", WBMessage(30, 1, 2, "yy"), {}, {WBMessage(30, 1, 2, "yy")}, 1},
        {"11 bytes dropped", WBMessage(30, 1, 2).substr(0, 11), {}, {}, 1},
    };
    for (const auto& c : cases) {
        Board b;
        // The announce this causes at s2 and s3 is removed by Clear, or it would be counted as an
        // effect of the row's message.
        b.s1.Send(WBMessage(3, 10, 77, stored));
        b.Clear();
        b.s1.Send(c.message);
        EXPECT_EQ(b.s1.Take(), c.sender) << c.what;
        EXPECT_EQ(b.s2.Take(), c.others) << c.what;
        EXPECT_EQ(b.s3.Take(), c.others) << c.what;
        EXPECT_EQ(b.ch.ObjectCount(), c.objects) << c.what;
    }
}

// The expected flag alternates from row to row, so a message that changed nothing would be
// noticed. Any non-zero first byte sets the flag, and a message without data clears it.
TEST(WBDispatcher, FlagFollowsTheFirstDataByte) {
    Board b;
    // The zero byte is built with a count because the literal "\0" would convert to an empty
    // string and merely repeat the last row.
    for (const auto& [data, flag] : std::vector<std::pair<std::string, bool>>{
             {"\x01", true}, {std::string(1, '\0'), false}, {"\x07zz", true}, {"", false}}) {
        b.s2.Send(WBMessage(19, 0, 0, data));
        EXPECT_EQ(b.ch.BoardFlag(), flag) << data.size();
    }
}

TEST(WBDispatcher, ReplaceAllLeavesExactlyOneObject) {
    Board b;
    for (uint32_t id : {1u, 2u, 3u}) b.s1.Send(WBMessage(3, id, 0, "d"));
    b.s1.Send(WBMessage(15, 9, 4, "new"));
    EXPECT_EQ(b.ch.ObjectCount(), 1);
    EXPECT_EQ(b.ch.ObjectData(9), "new");
}

// A shape of `kind` padded with zeros to `size`, with a point count at 36 when it fits.
std::string Shape(uint32_t kind, size_t size, uint32_t count) {
    // The size never falls below the four bytes of the kind. The point count is written only if
    // all of 36..39 exist: a shape of 44 bytes gets one, a shape of 36 does not. Writing it at the
    // very end would lengthen the shape and alter the case.
    std::string s = Le({kind});
    s.resize(std::max<size_t>(size, 4), '\0');
    if (count && s.size() >= 40) s.replace(36, 4, Le({count}));
    return s;
}

// A point is two words, x and y, so it takes 8 bytes. Each row plants points at known offsets,
// sends one move and checks that just the expected ones shifted and that the rest of the object is
// unchanged.
TEST(WBDispatcher, MovesShiftThePointsOfEachShapeKindWithinTheStoredData) {
    struct Case {
        const char* what;
        uint32_t kind;
        size_t size;
        std::vector<size_t> moved, still;  // offsets of points
        uint32_t count = 0;
    };
    // A point moves only if all its 8 bytes are stored, whatever the count says. The pen of 52
    // bytes claims 1000 points: the one at 40 ends at 48 and moves, the next would end at 56 and
    // is left alone. With 44 bytes even the one at 40 is cut, so only 20 and 28 move. The
    // rectangle's second point ends exactly at 36, the size, and still moves.
    const std::vector<Case> cases = {
        {"line", 1, 56, {20, 28, 40, 48}, {}, 2},
        {"pen, count beyond the data", 2, 52, {20, 28, 40}, {}, 1000},
        {"pen cut in its list", 2, 44, {20, 28}, {}, 3},
        {"rectangle", 3, 36, {20, 28}, {}},
        {"kind 7 cut across the second point", 7, 32, {20}, {}},
        {"kind 8", 8, 32, {16, 24}, {}},
        {"kind 9", 9, 28, {12, 20}, {}},
        {"kind 9 outside the data", 9, 10, {}, {}},
        {"kind 10 moves nothing", 10, 40, {}, {12, 20}},
    };
    for (const auto& c : cases) {
        Board b;
        std::string shape = Shape(c.kind, c.size, c.count);
        int i = 0;
        std::vector<size_t> all = c.moved;
        all.insert(all.end(), c.still.begin(), c.still.end());
        for (size_t a : all) {
            // Every point gets values of its own (100 and 200, then 101 and 201), so a shift
            // applied to the wrong point or axis shows. A write across the end would lengthen the
            // shape, hence the check.
            if (a + 8 <= shape.size()) shape.replace(a, 8, Le({uint32_t(100 + i), uint32_t(200 + i)}));
            ++i;
        }
        b.s1.Send(WBMessage(3, 1, 0, shape));
        // The data of a move is dx, dy and then the ids. -3 travels as its unsigned 32-bit form
        // and the addition wraps, so a y of 200 becomes 197.
        b.s1.Send(WBMessage(7, 0, 0, Le({5, uint32_t(-3), 1})));
        const std::string after = b.ch.ObjectData(1);
        ASSERT_EQ(after.size(), shape.size()) << c.what;
        // Starts from the shape as it was sent, so the points in `still`, the padding and any cut
        // tail are compared as well, not only the moved points.
        std::string want = shape;
        i = 0;
        for (size_t a : c.moved) {
            want.replace(a, 8, Le({uint32_t(100 + i + 5), uint32_t(200 + i - 3)}));
            ++i;
        }
        EXPECT_EQ(after, want) << c.what;
    }
}

TEST(WBDispatcher, ALateJoinerGetsTheIdsAndTheFlagAndAsksForWhatItLacks) {
    Board b;
    // Stored out of order on purpose: the list the late joiner gets is expected in ascending
    // order, 2, 4, 9. The second number is ten times the id, so the answer for object 4 must carry
    // 40.
    for (uint32_t id : {4u, 2u, 9u}) b.s1.Send(WBMessage(3, id, id * 10, "obj" + std::to_string(id)));
    b.s1.Send(WBMessage(19, 0, 0, "\x01"));
    Rec late(b.ch);
    late.Start();
    EXPECT_EQ(late.Take(), (V{WBMessage(18, 0, 0, Le({2, 4, 9})), WBMessage(19, 0, 0, "\x01")}));
    late.Send(WBMessage(2, 4, 0));
    EXPECT_EQ(late.Take(), (V{WBMessage(3, 4, 40, "obj4")}));
    // Leave: nothing reaches it any more; the objects stay.
    late.Release();
    b.s1.Send(WBMessage(30, 0, 0));
    EXPECT_TRUE(late.Take().empty());
    // Three are left, the sessions of the Board itself; `late` no longer counts although the
    // object still exists.
    EXPECT_EQ(b.ch.GetSessionCount(), 3);
    EXPECT_EQ(b.ch.ObjectCount(), 3);
    // An empty board sends nothing on join.
    CWBChannel empty;
    Rec first(empty);
    EXPECT_FALSE(empty.IsDirty());
    first.Start();
    EXPECT_TRUE(first.Take().empty());
    first.Release();
    EXPECT_TRUE(empty.IsEmpty());
}

// The limits are 2 objects and 10 bytes. After 5 bytes, another 6 would make 11 and are refused; 4
// make 9 and fit. The last one would bring the bytes to exactly 10, but it is a third object and
// fails on the count.
TEST(WBDispatcher, OverTheCapsANewObjectIsNeitherStoredNorAnnounced) {
    Board b;
    b.ch.SetStoreLimits(2, 10);
    b.s1.Send(WBMessage(3, 1, 0, "12345"));
    b.s1.Send(WBMessage(3, 2, 0, "123456"));  // over the bytes
    b.s1.Send(WBMessage(3, 3, 0, "1234"));
    b.s1.Send(WBMessage(3, 4, 0, "1"));  // over the count
    EXPECT_EQ(b.ch.ObjectCount(), 2);
    // The announces for 2 and 4 must be missing: announcing an object that was not stored would
    // make others ask for something the board cannot give.
    EXPECT_EQ(b.s2.Take(), (V{WBMessage(1, 1, 0), WBMessage(1, 3, 0)}));
    // Erasing makes room again; a replacement over the bytes changes nothing.
    b.s1.Send(WBMessage(4, 0, 0, Le({1})));
    // With object 1 gone, 4 bytes remain, and 6 more make exactly 10: the byte limit itself is
    // still allowed.
    b.s1.Send(WBMessage(3, 5, 0, "123456"));
    EXPECT_TRUE(b.ch.HasObject(5));
    b.s2.Take();
    // 11 bytes exceed the limit even on an emptied board. The refusal has to come before anything
    // is erased, so both objects stay and the others are not told to replace theirs.
    b.s1.Send(WBMessage(15, 6, 0, std::string(11, 'x')));
    EXPECT_EQ(b.ch.ObjectCount(), 2);
    EXPECT_TRUE(b.s2.Take().empty());
}

// Four threads store, move and request at once while short-lived sessions join and leave. The
// totals are exact in spite of the random interleaving, because each thread stores under ids of
// its own: t * 1000 to t * 1000 + 299.
TEST(WBDispatcher, SessionsStoreAndPassOnFromSeveralThreads) {
    CWBChannel ch;
    std::vector<std::unique_ptr<Rec>> sessions;
    for (int i = 0; i < 4; ++i) {
        sessions.push_back(std::make_unique<Rec>(ch));
        sessions.back()->Start();
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (uint32_t i = 0; i < 300; ++i) {
                sessions[t]->Send(WBMessage(3, t * 1000 + i, 0, "data"));
                sessions[t]->Send(WBMessage(7, 0, 0, Le({1, 1, t * 1000 + i})));
                // Asks for an object of the next thread, 3 wrapping round to 0. It may not be
                // stored yet; the request is then simply unanswered, and the final counts do not
                // depend on it.
                sessions[t]->Send(WBMessage(2, (t + 1) % 4 * 1000 + i, 0));
                if (i % 50 == 0) {
                    // Joins and leaves within this block, six times per thread, while the other
                    // threads keep sending; this exercises changes to the session list during
                    // deliveries.
                    Rec extra(ch);
                    extra.Start();
                }
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(ch.ObjectCount(), 1200);
    // Every session heard of every object the others stored.
    for (auto& s : sessions) {
        int announces = 0;
        // Counts announces alone, since moves and answers to requests are in the same list. A
        // session does not hear its own stores announced, which leaves 3 other threads times 300,
        // or 900.
        for (auto& m : s->Take()) announces += LeAt(m, 0) == 1;
        EXPECT_EQ(announces, 900);
    }
}

// ---- the relay and the sessions ----

using namespace chankit;
using mcurelay::RawSocket;

// Builds a whiteboard datagram: the family byte 4, the sub-command, then big-endian words. A
// connect, Dg(36, {own id, board id}), is thus 10 bytes long, with the sender's id at 2 and the
// board's at 6.
std::string Dg(uint8_t cmd, std::initializer_list<uint32_t> words) { return std::string{char(4), char(cmd)} + Be(words); }

// The counter is atomic so that the report may come on another thread while the test reads it.
struct Connected : IWBSessionClientNotify {
    std::atomic<int> count{0};
    void OnConnected(uint32_t) override { ++count; }
};

class WBRelayTest : public ::testing::Test {
protected:
    // Declared before the groups, so the clock exists before they start and is destroyed after
    // they have gone.
    ManualClock clock;
    Group a{100}, b{200}, c{300};
    void SetUp() override { ASSERT_TRUE(a.manager && b.manager && c.manager); }
    std::shared_ptr<CLocalMCUWB> Relay() { return a.manager->WBRelay(); }
};

TEST_F(WBRelayTest, RouterTakesEachSubCommandAtItsLengthOnly) {
    CWBChannel board;
    board.SetRelayGroup(a.manager);
    ASSERT_TRUE(board.Connect());
    const uint32_t id = board.GetChannelID();
    RawSocket client;
    // Four connects to be ignored: one byte short, one byte long, the 24-byte form that clients
    // send to a relay server, and the right length with an unregistered board.
    for (const std::string& d : {Dg(36, {0xC1, id}).substr(0, 9), Dg(36, {0xC1, id}) + '\0',
                                 Dg(36, {0xC1, id, 0, 0, 0}) + std::string(2, '\0'), Dg(36, {0xC1, id + 1})})
        client.SendTo(d, Loopback(), a.Port());
    EXPECT_FALSE(client.Receive(300));
    EXPECT_EQ(Relay()->ServerSessionCount(), 0);

    client.SendTo(Dg(36, {0xC1, id}), Loopback(), a.Port());
    auto ack = client.Receive();
    ASSERT_TRUE(ack);
    ASSERT_EQ(ack->bytes.size(), 10u);
    // The acknowledgement repeats the client's id, and the relay's own id for the session follows
    // at offset 6. That second id is what the client must put in its keep-alives.
    EXPECT_EQ(ack->bytes.substr(0, 6), Dg(37, {0xC1}));
    const uint32_t server = Word(ack->bytes, 6);
    EXPECT_TRUE(client.Receive());  // twice
    // A repeated connect from the same address with the same id must find the existing session:
    // same server id, still one session. Otherwise each connect resent by a waiting client would
    // add another member to the board.
    client.SendTo(Dg(36, {0xC1, id}), Loopback(), a.Port());
    auto again = client.Receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(Word(again->bytes, 6), server);
    // Takes the second copy of the acknowledgement out of the socket; left there, it would break
    // the later check that nothing arrives.
    client.Receive();
    EXPECT_EQ(Relay()->ServerSessionCount(), 1);
    EXPECT_EQ(board.GetSessionCount(), 1);

    // None of these may be answered or end the session: a keep-alive too short or too long, one
    // for another id, and a disconnect (38) with a byte too many.
    const std::string ka = Dg(39, {server});
    for (const std::string& d : {ka.substr(0, 5), ka + '\0', Dg(39, {server + 1}), Dg(38, {server}) + '\0'})
        client.SendTo(d, Loopback(), a.Port());
    // Sends well-formed messages with the right id from another port. The session belongs to the
    // address that connected, so the stranger can neither keep it alive nor end it.
    RawSocket stranger;
    stranger.SendTo(ka, Loopback(), a.Port());
    stranger.SendTo(Dg(38, {server}), Loopback(), a.Port());
    EXPECT_FALSE(client.Receive(300));
    client.SendTo(ka, Loopback(), a.Port());
    auto kaa = client.Receive();
    ASSERT_TRUE(kaa);
    EXPECT_EQ(kaa->bytes, Dg(40, {0xC1, server}));
    EXPECT_EQ(Relay()->ServerSessionCount(), 1);
    // Three minutes of silence end it at housekeeping.
    clock.now += 180001;
    Relay()->OnTimer();
    EXPECT_EQ(Relay()->ServerSessionCount(), 0);
    EXPECT_EQ(board.GetSessionCount(), 0);
    client.SendTo(Dg(36, {0xC2, id}), Loopback(), a.Port());
    ASSERT_TRUE(client.Receive());
    client.Receive();
    EXPECT_EQ(Relay()->ServerSessionCount(), 1);
    client.SendTo(Dg(38, {Word(ack->bytes, 6) + 0}), Loopback(), a.Port());  // the old id: nothing
    EXPECT_TRUE(Eventually([&] { return Relay()->ServerSessionCount() == 1; }));
}

// A validation is three big-endian words here: type 9, the length 4 of what follows, and the
// board's id. The first row has the right type but announces 18 bytes, the form meant for a relay
// server, and is refused like the others.
TEST_F(WBRelayTest, TcpValidationIsTypeNineWithFourBytesNamingARegisteredBoard) {
    CWBChannel board;
    board.SetRelayGroup(a.manager);
    board.Connect();
    const uint32_t id = board.GetChannelID();
    const std::vector<ValidationCase> cases = {
        {"relay-server form", Be({9, 18, id, 0, 0, 0}) + std::string(2, '\0'), false},
        {"desktop type", Be({11, 4, id}), false},
        {"unregistered board", Be({9, 4, id + 1}), false},
        {"peer form", Be({9, 4, id}), true},
    };
    ExpectValidations(a.Port(), cases, Be({9, 4, id}), [&] { return Relay()->ServerSessionCount(); });
    EXPECT_EQ(board.GetSessionCount(), 1);
    // Housekeeping is run on every try, because the session goes only once a run of OnTimer finds
    // its link ended.
    EXPECT_TRUE(Eventually([&] {
        Relay()->OnTimer();
        return Relay()->ServerSessionCount() == 0;
    }));
}

TEST_F(WBRelayTest, FactoriesBuildOnTheNamedBoardAndReleasingOneBoardKeepsTheOthersSessions) {
    CWBChannel three(3), seven(7);
    for (CWBChannel* ch : {&three, &seven}) {
        ch->SetRelayGroup(a.manager);
        ch->Connect();
    }
    Connected n;
    // Two boards are registered, and the session must join the one it names. An id without a
    // board, 5, gives null instead of a session.
    IWBSessionClient* s = CreateWBSessionClientP2PTCP(n, 7, 555, a.manager);
    ASSERT_TRUE(s);
    EXPECT_EQ(seven.GetSessionCount(), 1);
    EXPECT_EQ(three.GetSessionCount(), 0);
    EXPECT_EQ(CreateWBSessionClientP2PTCP(n, 5, 555, a.manager), nullptr);
    // The port is given but both relay addresses are zero, so there is nowhere to connect to and
    // the factory returns null, for UDP and for TCP.
    EXPECT_EQ(CreateWBSessionClientUDP(n, 7, 0, 0, 0, 9, 0, 0, 0, 0, false, a.manager), nullptr);
    EXPECT_EQ(CreateWBSessionClientTCP(n, 7, 0, 0, 0, 9, 0, 0, 0, 0, 0, {}, 0, {}, {}, a.manager), nullptr);
    s->Release();
    EXPECT_EQ(seven.GetSessionCount(), 0);

    RawSocket client;
    client.SendTo(Dg(36, {1, 3}), Loopback(), a.Port());
    client.SendTo(Dg(36, {2, 7}), Loopback(), a.Port());
    ASSERT_TRUE(Eventually([&] { return Relay()->ServerSessionCount() == 2; }));
    // Ends the sessions of board 3 and removes it from the relay. The client of board 7 uses the
    // same socket and must stay, so sessions have to be told apart by board and not by address
    // alone.
    three.ReleaseConnections();
    EXPECT_EQ(Relay()->ServerSessionCount(), 1);
    EXPECT_EQ(seven.GetSessionCount(), 1);
    EXPECT_FALSE(Relay()->HasChannel(3));
}

TEST_F(WBRelayTest, UdpClientConnectsKeepsAliveAndTimesOut) {
    CWBChannel local;
    local.SetRelayGroup(b.manager);
    local.Connect();
    RawSocket relay;
    Connected n;
    IWBSessionClient* s = CreateWBSessionClientUDP(n, local.GetChannelID(), Loopback(), 0, 0, relay.Port(), 0, 0, 0,
                                                   0, false, b.manager);
    ASSERT_TRUE(s);
    auto c1 = relay.Receive();
    ASSERT_TRUE(c1);
    // 2 bytes of header, the client's id, the board's id, three words and 2 bytes: 24. The last 14
    // bytes name the peer's relay and are zero here because only one relay address was given.
    ASSERT_EQ(c1->bytes.size(), 24u);
    EXPECT_EQ(c1->bytes.substr(6), Be({local.GetChannelID(), 0, 0, 0}) + std::string(2, '\0'));
    const uint32_t sid = Word(c1->bytes, 2);
    EXPECT_EQ(b.manager->WBRelay()->ClientSessionCount(), 1);
    relay.SendTo(Dg(37, {sid, 0x99}), Loopback(), b.Port());
    ASSERT_TRUE(Eventually([&] { return n.count.load() == 1; }));
    // Keep-alives are counted in polls, not in time: 21 polls send nothing and the 22nd sends one.
    // It carries 0x99, the id from the acknowledgement, not the client's own.
    for (int i = 1; i < 22; ++i) EXPECT_FALSE(s->IsDisconnected());
    EXPECT_FALSE(relay.Receive(200));
    EXPECT_FALSE(s->IsDisconnected());
    auto ka = relay.Receive();
    ASSERT_TRUE(ka);
    EXPECT_EQ(ka->bytes, Dg(39, {0x99}));
    clock.now += 180001;
    EXPECT_TRUE(s->IsDisconnected());
    s->Release();
    EXPECT_EQ(b.manager->WBRelay()->ClientSessionCount(), 0);
    // Unanswered: disconnected after 30 seconds.
    s = CreateWBSessionClientUDP(n, local.GetChannelID(), Loopback(), 0, 0, relay.Port(), 0, 0, 0, 0, false, b.manager);
    ASSERT_TRUE(s);
    // 29,000 ms are within the limit of 30,000 and 30,001 are past it. The clock is moved by hand,
    // so no real waiting is involved.
    clock.now += 29000;
    EXPECT_FALSE(s->IsDisconnected());
    clock.now += 1001;
    EXPECT_TRUE(s->IsDisconnected());
    s->Release();
}

// A participant's own view of its board.
class View : public Rec {
public:
    using Rec::Rec;
    int Count(uint32_t type) {
        int n = 0;
        for (auto& m : Peek()) n += LeAt(m, 0) == type;
        return n;
    }
    // Take empties the record, so the messages are gathered in `seen`; Count can then be asked
    // again and again while waiting and always gives the total so far. `seen` has no lock of its
    // own, so Peek and Count belong to one thread.
    std::vector<std::string> Peek() {
        auto got = Take();
        seen.insert(seen.end(), got.begin(), got.end());
        return seen;
    }
    std::vector<std::string> seen;
};

TEST_F(WBRelayTest, BoardHostedInOneGroupWithClientsInTwoOthers) {
    clock.FollowRealTime();
    // B and C both know the host's user 100, but only B's path is reported as up, because only B
    // joins over datagrams; C joins over TCP.
    for (Group* g : {&b, &c}) g->p2p->AddP2P(100, Loopback(), a.Port(), Loopback(), a.Port(), false);
    a.p2p->AddP2P(200, Loopback(), b.Port(), Loopback(), b.Port(), false);
    b.p2p->OnP2PConnected(100, Loopback(), a.Port());
    CWBChannel host;
    host.SetRelayGroup(a.manager);
    host.Connect();
    const uint32_t id = host.GetChannelID();
    CWBChannel atB(id), atC(id);
    atB.SetRelayGroup(b.manager);
    atC.SetRelayGroup(c.manager);
    atB.Connect();
    atC.Connect();
    View viewB(atB), viewC(atC);
    viewB.Start();
    viewC.Start();
    Connected nb, nc;
    IWBSessionClient* sb = CreateWBSessionClientP2P(nb, id, 100, b.manager);
    IWBSessionClient* sc = CreateWBSessionClientP2PTCP(nc, id, 100, c.manager);
    ASSERT_TRUE(sb && sc);
    // The results of IsDisconnected are ignored on purpose: the calls are the owner's poll, which
    // drives the connect. Without them the datagram client would not send its connect.
    ASSERT_TRUE(Eventually([&] {
        sb->IsDisconnected();
        sc->IsDisconnected();
        return nb.count.load() == 1 && nc.count.load() == 1;
    }));
    // A client hears it is connected before the host has taken its session in.
    EXPECT_TRUE(Eventually([&] { return host.GetSessionCount() == 2; }));
    EXPECT_EQ(host.GetSessionCount(), 2);
    // Stored at B, it reaches the host and C.
    for (uint32_t o = 1; o <= 3; ++o) viewB.Send(WBMessage(3, o, o, Le({3}) + std::string(36, char('a' + o))));
    ASSERT_TRUE(Eventually([&] { return host.ObjectCount() == 3 && atC.ObjectCount() == 3; }));
    EXPECT_EQ(atC.ObjectData(2), Le({3}) + std::string(36, 'c'));
    EXPECT_TRUE(Eventually([&] { return viewC.Count(1) == 3; }));
    // A late joiner in a fourth group asks for and gets all of them.
    {
        Group d{400};
        ASSERT_TRUE(d.manager);
        d.p2p->AddP2P(100, Loopback(), a.Port(), Loopback(), a.Port(), false);
        // On the heap because the group owns it once connected. viewD refers to this board, so it
        // has to leave before d is destroyed at the end of the block.
        auto* atD = new CWBChannel(id);
        atD->SetRelayGroup(d.manager);
        atD->Connect();  // the group deletes it when released
        View viewD(*atD);
        viewD.Start();
        Connected nd;
        IWBSessionClient* sd = CreateWBSessionClientP2PTCP(nd, id, 100, d.manager);
        ASSERT_TRUE(sd);
        EXPECT_TRUE(Eventually([&] {
            sd->IsDisconnected();
            return atD->ObjectCount() == 3 && viewD.Count(1) == 3;
        }));
        sd->Release();
        viewD.Release();
    }
    // Erase and move reach everyone.
    viewC.Send(WBMessage(7, 0, 0, Le({10, 20, 1})));
    // Four bytes of kind stand before the 36 letters, so offset 20 of the object is offset 16 of
    // the letters. The first x must have grown by 10 from the word made of four 'b's.
    ASSERT_TRUE(Eventually([&] { return LeAt(atB.ObjectData(1), 20) == LeAt(std::string(36, 'b'), 16) + 10; }));
    viewC.Send(WBMessage(4, 0, 0, Le({2})));
    ASSERT_TRUE(Eventually([&] { return host.ObjectCount() == 2 && atB.ObjectCount() == 2; }));
    sb->Release();
    sc->Release();
    EXPECT_TRUE(Eventually([&] {
        a.manager->WBRelay()->OnTimer();
        return host.GetSessionCount() == 0;
    }));
}

// ---- clients through a relay server ----

// How a participant reaches the relay server: UDP or TCP, through its own relay (naming the
// peer's, 127.0.0.2:4321) or straight to the peer's relay (naming nothing).
enum class Via { kUdpOwn, kUdpPeer, kTcpOwn, kTcpPeer };

// One participant in a group of its own: a board with the shared id, a view of it and one
// client session to the relay server.
struct Participant {
    // The group is the first member and so the last destroyed: it deletes the board, to which the
    // view and the client session still refer until they are released.
    Group group;
    CWBChannel* board;  // deleted by the group when it is released
    View view;
    ::Connected notify;
    IWBSessionClient* client = nullptr;
    std::chrono::steady_clock::time_point polled{};
    Participant(uint32_t user, uint32_t id)
        : group(user), board(new CWBChannel(id)), view(*board) {
        board->SetRelayGroup(group.manager);
        board->Connect();
        view.Start();
    }
    // The client goes first, while the board and `notify` are still alive, then the view leaves;
    // the group and the board with it follow when the members are destroyed.
    ~Participant() {
        if (client) client->Release();
        view.Release();
    }
    // Makes the one client session of this participant and returns false if the factory refuses.
    // To be called once: a second call would overwrite `client` and the first session would never
    // be released.
    bool Join(Via via, uint16_t relayPort) {
        const uint32_t id = board->GetChannelID();
        switch (via) {
            case Via::kUdpOwn:
                // The first address and port are the peer's relay, the second the participant's
                // own. When an own relay is given, the connect goes there and carries the other
                // one inside; with zeros in its place, the connect goes straight to the first.
                client = CreateWBSessionClientUDP(notify, id, Loopback(2), 0, 0, 4321, Loopback(), 0, 0, relayPort,
                                                  false, group.manager);
                break;
            case Via::kUdpPeer:
                client = CreateWBSessionClientUDP(notify, id, Loopback(), 0, 0, relayPort, 0, 0, 0, 0, true,
                                                  group.manager);
                break;
            case Via::kTcpOwn:
                client = CreateWBSessionClientTCP(notify, id, Loopback(2), 0, 0, 4321, Loopback(), 0, 0, relayPort, 0,
                                                  {}, 0, {}, {}, group.manager);
                break;
            case Via::kTcpPeer:
                client = CreateWBSessionClientTCP(notify, id, Loopback(), 0, 0, relayPort, 0, 0, 0, 0, 0, {}, 0, {},
                                                  {}, group.manager);
                break;
        }
        return client != nullptr;
    }
    // The owner's poll, at most every 5 ms of real time; false once the client is lost.
    bool Poll() {
        const auto now = std::chrono::steady_clock::now();
        // Keep-alives go by the number of polls, so polling as fast as a waiting loop runs would
        // flood the relay. A skipped poll returns true, which means only that nothing new is
        // known; a lost client shows at the next real poll.
        if (now - polled < std::chrono::milliseconds(5)) return true;
        polled = now;
        return !client->IsDisconnected();
    }
    bool Up() { return Poll() && notify.count.load() == 1; }
};

class WBRelayServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.FollowRealTime();
        ASSERT_TRUE(server.Ok());
    }
    // Polls every participant until `cond` holds.
    bool Until(std::vector<Participant*> ps, const std::function<bool()>& cond) {
        // The polls have to go on during any wait: they keep the clients going, and a test that
        // only watched its condition would stop their keep-alives.
        return Eventually([&] {
            for (Participant* p : ps) p->Poll();
            return cond();
        });
    }
    // Polls until the relay has passed nothing on for 300 ms: the answers to announces and
    // requests, which every participant may send, are all through.
    void Settle(std::vector<Participant*> ps) {
        // A value the counter will not have, so the first round always takes the current count and
        // starts the 300 ms from there. Each further message starts them again.
        uint64_t last = ~0ull;
        auto since = std::chrono::steady_clock::now();
        ASSERT_TRUE(Until(ps, [&] {
            const uint64_t n = server.MessagesIn();
            const auto now = std::chrono::steady_clock::now();
            if (n != last) {
                last = n;
                since = now;
            }
            return now - since > std::chrono::milliseconds(300);
        }));
    }
    ManualClock clock;
    mcurelay::WBRelayServer server;
    const uint32_t id = 0x51B0A4D;
};

// A rectangle whose letter tells the objects apart: object 1 is filled with 'b', 2 with 'c'. The
// default makes 40 bytes. Calls with three arguments still reach the other Shape, which takes a
// kind.
std::string Shape(uint32_t o, size_t size = 36) { return Le({3}) + std::string(size, char('a' + o)); }

TEST_F(WBRelayServerTest, ClientsOfEveryKindShareOneBoardThroughTheRelay) {
    Participant udpOwn(501, id), udpPeer(502, id), tcpOwn(503, id), tcpPeer(504, id);
    std::vector<Participant*> all = {&udpOwn, &udpPeer, &tcpOwn, &tcpPeer};
    ASSERT_TRUE(udpOwn.Join(Via::kUdpOwn, server.Port()));
    ASSERT_TRUE(udpPeer.Join(Via::kUdpPeer, server.Port()));
    ASSERT_TRUE(tcpOwn.Join(Via::kTcpOwn, server.Port()));
    ASSERT_TRUE(tcpPeer.Join(Via::kTcpPeer, server.Port()));
    ASSERT_TRUE(Eventually([&] {
        bool up = true;
        // Up() stands before `up` so that it runs for every participant; the other way round, the
        // first one not yet connected would stop the polling of those after it.
        for (Participant* p : all) up = p->Up() && up;
        return up && server.Members(id) == 4;
    }));
    // The connects as the relay received them: the peer's relay named only through the own one.
    std::vector<std::string> named, unnamed;
    // The two kinds of connect are told apart by length. A UDP one has 24 bytes, with the peer's
    // relay at 10; the TCP one starts with the board's id, so the address is at 4. In both, the
    // last 14 bytes are the relay and the 4 before them the board.
    for (const std::string& c : server.Connects())
        (c.size() == 24 ? (Word(c, 10) ? named : unnamed) : (Word(c, 4) ? named : unnamed)).push_back(c);
    ASSERT_EQ(named.size(), 2u);
    ASSERT_EQ(unnamed.size(), 2u);
    for (const std::string& c : named) {
        // The port is in network order: 4321 is 0x10E1, sent as 10 E1.
        const std::string port{char(4321 >> 8), char(4321 & 0xFF)};
        EXPECT_EQ(c.substr(c.size() - 14), Be({Loopback(2), 0, 0}) + port);
        EXPECT_EQ(Word(c, c.size() - 18), id);
    }
    for (const std::string& c : unnamed) EXPECT_EQ(c.substr(c.size() - 14), std::string(14, '\0'));

    // Stored by one, announced through the relay, asked for and answered: every board has them.
    for (uint32_t o = 1; o <= 3; ++o) udpOwn.view.Send(WBMessage(3, o, o, Shape(o)));
    ASSERT_TRUE(Until(all, [&] {
        for (Participant* p : all)
            if (p->board->ObjectCount() != 3) return false;
        return true;
    }));
    for (Participant* p : all) EXPECT_EQ(p->board->ObjectData(2), Shape(2));
    EXPECT_TRUE(Until(all, [&] { return tcpPeer.view.Count(1) == 3 && udpPeer.view.Count(1) == 3; }));

    // Move and erase from a TCP participant reach everyone.
    Settle(all);
    tcpOwn.view.Send(WBMessage(7, 0, 0, Le({10, 20, 1})));
    EXPECT_TRUE(Until(all, [&] {
        for (Participant* p : all)
            if (LeAt(p->board->ObjectData(1), 20) != LeAt(Shape(1), 20) + 10) return false;
        return true;
    }));
    // The boards had to settle before this. An answer (3) for object 2 still under way would
    // arrive after the erase, count as a new object and bring it back, and the count of 2 would
    // not hold.
    tcpOwn.view.Send(WBMessage(4, 0, 0, Le({2})));
    EXPECT_TRUE(Until(all, [&] {
        for (Participant* p : all)
            if (p->board->ObjectCount() != 2) return false;
        return true;
    }));

    // A late participant that holds objects of its own: its board's snapshot goes through the
    // relay, the others ask for what they lack and every board ends with all of them.
    Settle(all);
    Participant late(505, id);
    // Stored before joining, so nobody else can have heard of object 9 yet; the others learn of it
    // only from what this board sends on connecting.
    late.view.Send(WBMessage(3, 9, 9, Shape(9)));
    ASSERT_TRUE(late.Join(Via::kUdpOwn, server.Port()));
    all.push_back(&late);
    EXPECT_TRUE(Until(all, [&] {
        for (Participant* p : all)
            if (p->board->ObjectCount() != (p == &late ? 1 : 3)) return false;
        return true;
    }));
    EXPECT_EQ(udpPeer.board->ObjectData(9), Shape(9));

    // Leaving: a UDP client says so (38), a TCP client closes its link.
    udpPeer.client->Release();
    // Cleared because the destructor releases any client still set, and a second Release would act
    // on a session already given up.
    udpPeer.client = nullptr;
    tcpPeer.client->Release();
    tcpPeer.client = nullptr;
    // Five members less the two that left make 3. Of these udpOwn and late use datagrams, hence 2
    // UDP members.
    EXPECT_TRUE(Eventually([&] { return server.Members(id) == 3 && server.UdpMembers(id) == 2; }));
}

TEST_F(WBRelayServerTest, LossyDatagramsStillCarryEveryObjectWhole) {
    // One datagram in ten is dropped, yet every object must arrive complete and identical, so lost
    // pieces have to be sent again by the reliable layer beneath the messages.
    server.SetLoss(0.1, 11);
    Participant a(601, id), b(602, id);
    ASSERT_TRUE(a.Join(Via::kUdpOwn, server.Port()));
    ASSERT_TRUE(b.Join(Via::kUdpPeer, server.Port()));
    ASSERT_TRUE(Eventually([&] { return a.Up() && b.Up() && server.Members(id) == 2; }));
    // Messages of several reliable-UDP packets each.
    for (uint32_t o = 1; o <= 10; ++o) a.view.Send(WBMessage(3, o, o, Shape(o % 20, 3000)));
    ASSERT_TRUE(Until({&a, &b}, [&] { return b.board->ObjectCount() == 10; }))
        << b.board->ObjectCount() << " in " << server.MessagesIn() << " out " << server.MessagesOut();
    for (uint32_t o = 1; o <= 10; ++o) EXPECT_EQ(b.board->ObjectData(o), Shape(o % 20, 3000)) << o;
    // Each of the ten objects takes at least three messages through the relay: a's announce, b's
    // request and a's answer with the data.
    EXPECT_GE(server.MessagesIn(), 30u);
}

TEST_F(WBRelayServerTest, ATcpClientLosesTheBoardWhenTheRelayDropsItsLink) {
    Participant a(701, id);
    ASSERT_TRUE(a.Join(Via::kTcpOwn, server.Port()));
    ASSERT_TRUE(Eventually([&] { return a.Up(); }));
    server.DropTcpLinks();
    // Repeated, because a poll within 5 ms of the last one returns true without asking the client,
    // and the closed link takes a moment to be noticed.
    EXPECT_TRUE(Eventually([&] { return !a.Poll(); }));
    EXPECT_EQ(server.Members(id), 0);
}

}  // namespace
