#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "mcuchan/SCTPSession.h"
#include "qzbase/ServerTime.h"

namespace {

class ManualClock : public QZ_Base::ITimestampSource {
public:
    ManualClock() { QZ_Base::SetTimestampSource(this); }
    ~ManualClock() override { QZ_Base::SetTimestampSource(nullptr); }
    uint32_t Now() override { return now; }
    uint32_t now = 1000000;
};

class Session : public CSCTPSession {
public:
    std::vector<std::string> messages;
    std::vector<std::string> wire;
    std::function<void(const char*, int)> out;
    void OnMessage(const char* d, int n) override { messages.emplace_back(d, n); }
    void WriteToWire(const char* d, int n) override {
        wire.emplace_back(d, n);
        if (out) out(d, n);
    }
};

struct Impairment {
    double loss = 0, duplicate = 0, reorder = 0;
    uint32_t maxDelay = 0;
    // Both ends as file members run them: acknowledgements once per delivery round, bursts
    // and the sender's own repair of losses.
    bool bulk = false;
};

// Two sessions joined by an in-memory link that loses, repeats, reorders and delays.
class Link {
public:
    Link(ManualClock& clock, Impairment imp, uint32_t seed) : m_clock(clock), m_imp(imp), m_rng(seed) {
        a.out = [this](const char* d, int n) { Put(b, d, n); };
        b.out = [this](const char* d, int n) { Put(a, d, n); };
        EXPECT_TRUE(a.Start());
        EXPECT_TRUE(b.Start());
        for (Session* s : {&a, &b}) {
            s->SetBatchedAcks(imp.bulk);
            s->SetBurst(imp.bulk);
        }
    }
    Session a, b;

    // Runs until both sides are idle and nothing is on the way, or the step limit.
    bool RunUntilIdle(int maxSteps = 2000000) {
        for (int i = 0; i < maxSteps; ++i) {
            a.Pump();
            b.Pump();
            Deliver();
            if (a.IsIdle() && b.IsIdle() && m_queue.empty()) return true;
            ++m_clock.now;
        }
        return false;
    }

private:
    struct Item {
        Session* to;
        std::string bytes;
        uint32_t due;
    };
    void Put(Session& to, const char* d, int n) {
        std::uniform_real_distribution<double> u(0, 1);
        if (u(m_rng) < m_imp.loss) return;
        const int copies = u(m_rng) < m_imp.duplicate ? 2 : 1;
        for (int c = 0; c < copies; ++c) {
            uint32_t delay = m_imp.maxDelay ? std::uniform_int_distribution<uint32_t>(0, m_imp.maxDelay)(m_rng) : 0;
            Item it{&to, std::string(d, n), m_clock.now + delay};
            if (!m_queue.empty() && u(m_rng) < m_imp.reorder)
                m_queue.insert(m_queue.end() - 1, std::move(it));
            else
                m_queue.push_back(std::move(it));
        }
    }
    void Deliver() {
        // Delivery may queue more (acknowledgements): take a snapshot of what is due.
        std::deque<Item> due;
        for (auto it = m_queue.begin(); it != m_queue.end();) {
            if (static_cast<int32_t>(m_clock.now - it->due) >= 0) {
                due.push_back(std::move(*it));
                it = m_queue.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& it : due) it.to->OnReceive(it.bytes.data(), static_cast<int>(it.bytes.size()));
        if (m_imp.bulk) {
            a.FlushAcks();
            b.FlushAcks();
        }
    }
    ManualClock& m_clock;
    Impairment m_imp;
    std::mt19937 m_rng;
    std::deque<Item> m_queue;
};

std::string Pattern(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    std::mt19937 r(seed);
    for (auto& c : s) c = static_cast<char>(r());
    return s;
}

std::string DataPacket(uint16_t seq, bool begin, bool end, const std::string& payload) {
    std::string p(12, '\0');
    p[0] = static_cast<char>(seq >> 8);
    p[1] = static_cast<char>(seq);
    p[3] = static_cast<char>((begin ? 4 : 0) | (end ? 2 : 0));
    return p + payload;
}

std::string Ack(uint16_t seq, bool cumulative, uint8_t window) {
    std::string p(12, '\0');
    p[0] = static_cast<char>(seq >> 8);
    p[1] = static_cast<char>(seq);
    p[2] = static_cast<char>((cumulative ? 0x20 : 0) | 1);
    p[3] = static_cast<char>((window & 0x1F) << 3);
    return p;
}

void Feed(Session& s, const std::string& p) { s.OnReceive(p.data(), static_cast<int>(p.size())); }

struct AckSeen {
    uint16_t seq;
    int flag;
};
AckSeen LastAck(const Session& s) {
    CSCTPPacket p(s.wire.back().data(), static_cast<int>(s.wire.back().size()));
    EXPECT_EQ(p.GetCommand(), 1);
    return {p.GetSequence(), p.GetFlag()};
}

// ---- delivery over an impaired link ----

struct LinkCase {
    const char* name;
    Impairment imp;
};

class SctpLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(SctpLink, EveryMessageOnceInOrderByteIdentical) {
    ManualClock clock;
    Link link(clock, GetParam().imp, 42);
    const std::vector<size_t> lengths = {1, 1039, 1040, 1041, 2080, 65544, 7, 1040 * 3};
    std::vector<std::string> sent;
    for (size_t i = 0; i < lengths.size(); ++i) {
        sent.push_back(Pattern(lengths[i], static_cast<uint32_t>(i)));
        ASSERT_TRUE(link.a.Send(sent.back().data(), static_cast<int>(sent.back().size())));
    }
    std::string back = Pattern(3000, 99);
    ASSERT_TRUE(link.b.Send(back.data(), static_cast<int>(back.size())));
    ASSERT_TRUE(link.RunUntilIdle());
    EXPECT_EQ(link.b.messages, sent);
    ASSERT_EQ(link.a.messages.size(), 1u);
    EXPECT_EQ(link.a.messages[0], back);
}

INSTANTIATE_TEST_SUITE_P(Impairments, SctpLink,
                         ::testing::Values(LinkCase{"clean", {}},
                                           LinkCase{"lossy", {0.1, 0, 0, 0}},
                                           LinkCase{"everything", {0.05, 0.05, 0.2, 30}},
                                           LinkCase{"delayed", {0, 0.1, 0.1, 250}},
                                           LinkCase{"bulkClean", {0, 0, 0, 0, true}},
                                           LinkCase{"bulkLossy", {0.1, 0, 0, 0, true}},
                                           LinkCase{"bulkEverything", {0.05, 0.05, 0.2, 30, true}},
                                           LinkCase{"bulkDelayed", {0, 0.1, 0.1, 250, true}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sctp, EmptyMessageIsRefused) {
    Session s;
    ASSERT_TRUE(s.Start());
    EXPECT_FALSE(s.Send("", 0));
    EXPECT_FALSE(s.Send(nullptr, 5));
    EXPECT_TRUE(s.IsIdle());
}

// ---- cutting ----

TEST(Sctp, CuttingTable) {
    struct Row {
        int len;
        std::vector<int> sizes;
        std::vector<std::pair<bool, bool>> beginEnd;
    };
    const Row rows[] = {
        {1, {1}, {{true, true}}},
        {1040, {1040}, {{true, true}}},
        {1041, {1040, 1}, {{true, false}, {false, true}}},
        {2080, {1040, 1040}, {{true, false}, {false, true}}},
    };
    ManualClock clock;
    for (const Row& r : rows) {
        Session s;
        ASSERT_TRUE(s.Start());
        std::string m = Pattern(r.len, 1);
        ASSERT_TRUE(s.Send(m.data(), r.len));
        for (size_t i = 0; i < r.sizes.size(); ++i) s.Pump();
        ASSERT_EQ(s.wire.size(), r.sizes.size()) << r.len;
        for (size_t i = 0; i < r.sizes.size(); ++i) {
            CSCTPPacket p(s.wire[i].data(), static_cast<int>(s.wire[i].size()));
            EXPECT_EQ(p.GetPacketDataLen() - 12, r.sizes[i]);
            EXPECT_EQ(p.GetSequence(), i);
            EXPECT_EQ(p.GetBegin(), r.beginEnd[i].first);
            EXPECT_EQ(p.GetEnd(), r.beginEnd[i].second);
            EXPECT_EQ(p.GetCommand(), 0);
            EXPECT_EQ(std::string(s.wire[i].data() + 4, 8), std::string(8, '\0'));
        }
    }
}

// ---- receiving ----

TEST(Sctp, ReceiveEdgeCases) {
    Session s;
    ASSERT_TRUE(s.Start());
    // Packets 1..5 before 0: held, acknowledged as held.
    for (uint16_t q = 1; q <= 5; ++q) {
        Feed(s, DataPacket(q, q == 1, q == 5, std::string(1, char('0' + q))));
        EXPECT_EQ(LastAck(s).seq, q);
        EXPECT_EQ(LastAck(s).flag, 0);
    }
    EXPECT_TRUE(s.messages.empty());
    // A held packet again: held ack, nothing new.
    Feed(s, DataPacket(3, false, false, "3"));
    EXPECT_EQ(LastAck(s).flag, 0);
    Feed(s, DataPacket(0, true, true, "0"));
    EXPECT_EQ(LastAck(s).seq, 0);
    EXPECT_EQ(LastAck(s).flag, 1);
    ASSERT_EQ(s.messages.size(), 2u);
    EXPECT_EQ(s.messages[0], "0");
    EXPECT_EQ(s.messages[1], "12345");
    // Already delivered: cumulative ack again, no second delivery.
    Feed(s, DataPacket(2, false, false, "2"));
    EXPECT_EQ(LastAck(s).seq, 2);
    EXPECT_EQ(LastAck(s).flag, 1);
    EXPECT_EQ(s.messages.size(), 2u);
    // An empty data packet is acknowledged and adds nothing (its end bit is ignored).
    const size_t acks = s.wire.size();
    Feed(s, DataPacket(6, true, false, "ab"));
    Feed(s, DataPacket(7, false, true, ""));
    EXPECT_EQ(s.wire.size(), acks + 2);
    Feed(s, DataPacket(8, false, true, "c"));
    ASSERT_EQ(s.messages.size(), 3u);
    EXPECT_EQ(s.messages[2], "abc");
}

TEST(Sctp, SequenceWrapsInOrder) {
    ManualClock clock;
    Link link(clock, {0, 0, 0.3, 5}, 7);
    std::vector<std::string> sent;
    // 65,600 one-packet messages carry the sequence across 65,535 -> 0.
    for (int i = 0; i < 65600; ++i) {
        sent.push_back(std::to_string(i));
        ASSERT_TRUE(link.a.Send(sent.back().data(), static_cast<int>(sent.back().size())));
    }
    ASSERT_TRUE(link.RunUntilIdle());
    EXPECT_EQ(link.b.messages, sent);
}

TEST(Sctp, MalformedPacketsAreDroppedSilently) {
    Session s;
    ASSERT_TRUE(s.Start());
    std::vector<std::string> bad;
    bad.push_back(DataPacket(0, true, true, "").substr(0, 11));
    std::string v = DataPacket(0, true, true, "x");
    v[2] = static_cast<char>(0x40);  // version 1
    bad.push_back(v);
    for (int cmd = 2; cmd <= 31; ++cmd) {
        std::string c = DataPacket(0, true, true, "x");
        c[2] = static_cast<char>(cmd);
        bad.push_back(c);
    }
    bad.push_back(DataPacket(0, true, true, std::string(1041, 'x')));  // over the payload size
    for (auto& p : bad) Feed(s, p);
    EXPECT_TRUE(s.wire.empty());
    EXPECT_TRUE(s.messages.empty());
    // The session still works.
    Feed(s, DataPacket(0, true, true, "ok"));
    ASSERT_EQ(s.messages.size(), 1u);
}

// ---- acknowledgements and the window ----

TEST(Sctp, AckWindowAndUnknownSequence) {
    ManualClock clock;
    Session s;
    ASSERT_TRUE(s.Start());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s.Send("m", 1));
    for (int i = 0; i < 3; ++i) s.Pump();
    ASSERT_EQ(s.GetInFlightCount(), 3);
    // A cumulative ack for a sequence never sent frees nothing; it sets only the window.
    Feed(s, Ack(500, true, 24));
    EXPECT_EQ(s.GetInFlightCount(), 3);
    EXPECT_EQ(s.GetPeerWindow(), 24u);
    // 160 goes out as 0 and reads back as the minimum.
    Feed(s, Ack(600, false, 160 % 32));
    EXPECT_EQ(s.GetPeerWindow(), 16u);
    // Held ack marks one; cumulative frees up to it.
    Feed(s, Ack(2, false, 0));
    s.Pump();
    EXPECT_EQ(s.GetInFlightCount(), 3);
    Feed(s, Ack(1, true, 0));
    s.Pump();
    EXPECT_EQ(s.GetInFlightCount(), 0);
    EXPECT_TRUE(s.IsIdle());
}

TEST(Sctp, AdvertisedWindowGoesOutAsLowFiveBits) {
    Session s;
    ASSERT_TRUE(s.Start());
    s.SetReceiveWindow(3);
    EXPECT_EQ(s.GetReceiveWindow(), 16u);
    s.SetReceiveWindow(999);
    EXPECT_EQ(s.GetReceiveWindow(), 160u);
    s.SetReceiveWindow(24);
    Feed(s, DataPacket(0, true, true, "x"));
    CSCTPPacket ack(s.wire.back().data(), 12);
    EXPECT_EQ(ack.GetWindowSize(), 24);
}

TEST(Sctp, RetransmissionTimer) {
    ManualClock clock;
    const uint32_t t0 = clock.now;
    Session s;
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.Send("x", 1));
    std::vector<uint32_t> at;
    for (uint32_t t = 0; t <= 5400; ++t) {
        clock.now = t0 + t;
        const size_t before = s.wire.size();
        s.Pump();
        if (s.wire.size() > before) at.push_back(t);
    }
    EXPECT_EQ(at, (std::vector<uint32_t>{0, 200, 600, 1400, 2400, 3400, 4400, 5400}));
}

TEST(Sctp, AtMostOnePacketEntersAndFourGoOutPerStep) {
    ManualClock clock;
    Session s;
    ASSERT_TRUE(s.Start());
    std::string m = Pattern(1040 * 10, 3);
    ASSERT_TRUE(s.Send(m.data(), static_cast<int>(m.size())));
    for (int i = 0; i < 6; ++i) s.Pump();
    EXPECT_EQ(s.GetInFlightCount(), 6);
    EXPECT_EQ(s.wire.size(), 6u);
    clock.now += 200;  // all six are due; one more enters
    const size_t before = s.wire.size();
    s.Pump();
    EXPECT_EQ(s.wire.size() - before, 4u);
}

// ---- limits ----

TEST(Sctp, ReorderHoldsAtMostTheWindowAhead) {
    Session s;
    ASSERT_TRUE(s.Start());
    s.SetReceiveWindow(16);
    for (uint16_t q = 1; q <= 200; ++q) Feed(s, DataPacket(q, false, false, "x"));
    EXPECT_EQ(s.GetHeldCount(), 15);  // 1..15: within 16 of the start
    for (uint16_t q = 10000; q < 10400; ++q) Feed(s, DataPacket(q, false, false, "x"));
    EXPECT_EQ(s.GetHeldCount(), 15);
}

// The sequence just before 0, arriving before the start (a leftover of the peer's previous
// run), is answered as held but never kept: kept, it would stop every delivery after it.
TEST(Sctp, PacketBeforeTheStartDoesNotBlockDelivery) {
    for (bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "batched" : "one by one");
        Session s;
        ASSERT_TRUE(s.Start());
        s.SetBatchedAcks(batched);
        s.SetReceiveWindow(16);
        Feed(s, DataPacket(0xFFFF, true, true, "old"));
        s.FlushAcks();
        EXPECT_EQ(LastAck(s).seq, 0xFFFF);
        EXPECT_EQ(LastAck(s).flag, 0);
        for (uint16_t q = 1; q <= 15; ++q) Feed(s, DataPacket(q, false, q == 15, "x"));
        EXPECT_EQ(s.GetHeldCount(), 15);
        Feed(s, DataPacket(0, true, false, "0"));
        ASSERT_EQ(s.messages.size(), 1u);
        EXPECT_EQ(s.messages[0], "0" + std::string(15, 'x'));
        EXPECT_EQ(s.GetHeldCount(), 0);
        Feed(s, DataPacket(16, true, true, "next"));
        ASSERT_EQ(s.messages.size(), 2u);
        EXPECT_EQ(s.messages[1], "next");
        s.FlushAcks();
        EXPECT_EQ(LastAck(s).seq, 16);
        EXPECT_EQ(LastAck(s).flag, 1);
    }
}

TEST(Sctp, OversizedMessageEndsTheSession) {
    ManualClock clock;
    Link link(clock, {}, 1);
    link.b.SetMaxMessage(4000);
    std::string ok = Pattern(4000, 1), big = Pattern(4001, 2), after = Pattern(10, 3);
    ASSERT_TRUE(link.a.Send(ok.data(), 4000));
    ASSERT_TRUE(link.a.Send(big.data(), 4001));
    ASSERT_TRUE(link.a.Send(after.data(), 10));
    link.RunUntilIdle(20000);
    ASSERT_EQ(link.b.messages.size(), 1u);
    EXPECT_EQ(link.b.messages[0], ok);
    EXPECT_TRUE(link.b.IsSessionBroken());
    EXPECT_FALSE(link.a.IsSessionBroken());
}

// ---- bulk sessions (file members) ----

std::vector<AckSeen> Acks(const Session& s, size_t from) {
    std::vector<AckSeen> out;
    for (size_t i = from; i < s.wire.size(); ++i) {
        CSCTPPacket p(s.wire[i].data(), static_cast<int>(s.wire[i].size()));
        if (p.GetCommand() == 1) out.push_back({p.GetSequence(), p.GetFlag()});
    }
    return out;
}

TEST(SctpBulk, AcknowledgesOncePerRunAndAheadOfAMessage) {
    Session s;
    ASSERT_TRUE(s.Start());
    s.SetBatchedAcks(true);
    size_t acksAtMessage = 0;
    s.out = [&](const char*, int) {};
    // A run of five in order: nothing until the flush, then one cumulative for the last.
    for (uint16_t q = 0; q <= 4; ++q) Feed(s, DataPacket(q, q == 0, false, "x"));
    EXPECT_TRUE(s.wire.empty());
    EXPECT_TRUE(s.FlushAcks());
    auto acks = Acks(s, 0);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].seq, 4);
    EXPECT_EQ(acks[0].flag, 1);
    EXPECT_FALSE(s.FlushAcks());  // nothing new
    // Past a gap: each held one on its own.
    size_t mark = s.wire.size();
    Feed(s, DataPacket(6, false, false, "z"));
    Feed(s, DataPacket(7, false, false, "z"));
    EXPECT_TRUE(s.FlushAcks());
    acks = Acks(s, mark);
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_EQ(acks[0].seq, 6);
    EXPECT_EQ(acks[0].flag, 0);
    EXPECT_EQ(acks[1].seq, 7);
    // The gap fills and a message ends: its acknowledgement is written before it is handed on,
    // and the held ones it answered are not repeated.
    mark = s.wire.size();
    Feed(s, DataPacket(5, false, false, "y"));
    std::function<void(const char*, int)> none;
    s.out = none;
    const size_t before = s.messages.size();
    Feed(s, DataPacket(8, false, true, "!"));
    ASSERT_EQ(s.messages.size(), before + 1);
    EXPECT_EQ(s.messages.back(), "xxxxxyzz!");
    acksAtMessage = Acks(s, mark).size();
    EXPECT_EQ(acksAtMessage, 1u);
    acks = Acks(s, mark);
    EXPECT_EQ(acks[0].seq, 8);
    EXPECT_EQ(acks[0].flag, 1);
    EXPECT_FALSE(s.FlushAcks());
}

// Ten packets in flight; the far end holds 3 and 4 while 2 is missing.
class SctpBulkSender : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(s.Start());
        s.SetBurst(true);
        const std::string m = Pattern(1040 * 10, 5);
        ASSERT_TRUE(s.Send(m.data(), static_cast<int>(m.size())));
        s.Pump();
        ASSERT_EQ(s.wire.size(), 10u);  // a burst: the whole message in one step
    }
    size_t SentAgain(uint16_t seq, size_t from) {
        size_t n = 0;
        for (size_t i = from; i < s.wire.size(); ++i)
            if (CSCTPPacket(s.wire[i].data(), 12).GetSequence() == seq) ++n;
        return n;
    }
    ManualClock clock;
    Session s;
};

TEST_F(SctpBulkSender, RepairsAGapAtOnceAndBacksOff) {
    Feed(s, Ack(1, true, 24));
    const unsigned before = s.GetSendWindow();
    EXPECT_EQ(before, 24u);
    size_t mark = s.wire.size();
    Feed(s, Ack(3, false, 24));
    s.Pump();
    EXPECT_EQ(SentAgain(2, mark), 0u);  // one held packet after it: not yet
    Feed(s, Ack(4, false, 24));  // the clock has not moved: no timer, the held ones tell
    s.Pump();
    EXPECT_EQ(SentAgain(2, mark), 1u);
    EXPECT_LT(s.GetSendWindow(), before);
    EXPECT_GE(s.GetSendWindow(), CSCTPSession::kMinWindow);
    // Answered: the window grows back, one a round trip.
    Feed(s, Ack(9, true, 24));
    EXPECT_EQ(s.GetInFlightCount(), 0);
    const unsigned after = s.GetSendWindow();
    EXPECT_GT(after, 0u);
    for (int round = 0; round < 200; ++round) {
        ASSERT_TRUE(s.Send("r", 1));
        s.Pump();
        Feed(s, Ack(CSCTPPacket(s.wire.back().data(), 12).GetSequence(), true, 24));
    }
    EXPECT_EQ(s.GetSendWindow(), 24u);
}

TEST_F(SctpBulkSender, ProbesOnceWhenNothingIsAnswered) {
    size_t mark = s.wire.size();
    clock.now += CSCTPSession::kProbeAfter - 1;
    s.Pump();
    EXPECT_EQ(s.wire.size(), mark);
    clock.now += 1;
    s.Pump();
    ASSERT_EQ(s.wire.size(), mark + 1);
    EXPECT_EQ(SentAgain(9, mark), 1u);  // the newest goes as the probe
    clock.now += CSCTPSession::kProbeAfter;
    s.Pump();
    EXPECT_EQ(s.wire.size(), mark + 1);  // once: the timer takes over
    // The answer shows the gap: held 9, and the one before it goes once a while has passed.
    Feed(s, Ack(7, true, 0));
    Feed(s, Ack(9, false, 0));
    mark = s.wire.size();
    clock.now += CSCTPSession::kRepeatAfter;
    s.Pump();
    EXPECT_EQ(SentAgain(8, mark), 1u);
}

TEST_F(SctpBulkSender, TimeOutFollowsTheRoundTrip) {
    EXPECT_EQ(s.GetRetransmitTimeout(), 200u);  // nothing measured yet
    clock.now += 1;
    Feed(s, Ack(9, true, 0));
    EXPECT_EQ(s.GetRetransmitTimeout(), CSCTPSession::kMinTimeout);
    // A silent peer: a probe, then the timer from the measured time-out, doubling.
    ASSERT_TRUE(s.Send("t", 1));
    std::vector<uint32_t> at;
    const uint32_t t0 = clock.now;
    for (uint32_t t = 0; t <= 200; ++t) {
        clock.now = t0 + t;
        const size_t n = s.wire.size();
        s.Pump();
        if (SentAgain(10, n)) at.push_back(t);
    }
    const uint32_t probe = CSCTPSession::kProbeAfter, rto = CSCTPSession::kMinTimeout;
    EXPECT_EQ(at, (std::vector<uint32_t>{0, probe, probe + rto, probe + 3 * rto, probe + 7 * rto}));
    EXPECT_LT(s.GetSendWindow(), 32u);  // the peer's (32 for a field of 0), less what the time-outs took
}

// The window field keeps five bits of a window of 16..160: bulk sending takes the smallest
// window those bits may stand for (a field below 16 comes from 32 or more); a plain session
// reads the field as it always did.
TEST(SctpBulkWindow, TheFieldStandsForTheSmallestWindowItMayComeFrom) {
    struct Case {
        uint8_t field;
        unsigned bulk, plain;
    };
    for (const Case& c : {Case{0, 32, 16}, Case{5, 37, 16}, Case{15, 47, 16}, Case{16, 16, 16}, Case{24, 24, 24},
                          Case{31, 31, 31}}) {
        SCOPED_TRACE(int(c.field));
        for (bool bulk : {true, false}) {
            Session s;
            ASSERT_TRUE(s.Start());
            s.SetBurst(bulk);
            Feed(s, Ack(500, true, c.field));
            EXPECT_EQ(s.GetPeerWindow(), c.plain);
            EXPECT_EQ(s.GetSendWindow(), bulk ? c.bulk : c.plain);
            // As many packets as that go out in one step, and no more.
            const std::string m = Pattern(1040 * 60, 7);
            ASSERT_TRUE(s.Send(m.data(), static_cast<int>(m.size())));
            s.Pump();
            EXPECT_EQ(s.GetInFlightCount(), int(bulk ? c.bulk : 1));
        }
    }
}

// A field stands for windows 32 apart (31 for 31, 63, 95, ...): while full windows are
// answered without a loss, bulk sending takes the next one, up to 160; a loss takes it one
// step back, and it never goes that high again in the session.
TEST(SctpBulkWindow, GrowsPastTheFieldWhileFullWindowsAreAnsweredAndStepsBackOnALoss) {
    ManualClock clock;
    Session s;
    ASSERT_TRUE(s.Start());
    s.SetBurst(true);
    Feed(s, Ack(0xFFFF, true, 31));
    const std::string m = Pattern(size_t(1040) * 8000, 9);
    ASSERT_TRUE(s.Send(m.data(), static_cast<int>(m.size())));
    // The newest packet sent (the test stays far below a wrap of the sequence).
    auto newest = [&] {
        int most = -1;
        for (const std::string& w : s.wire) most = std::max(most, int(CSCTPPacket(w.data(), 12).GetSequence()));
        return uint16_t(most);
    };
    // One round trip: the whole window answered at once, which lets the next one out.
    auto round = [&] {
        const int n = s.GetInFlightCount();
        Feed(s, Ack(newest(), true, 31));
        return n;
    };
    s.Pump();
    std::vector<int> windows;
    for (int i = 0; i < 11; ++i) windows.push_back(round());
    EXPECT_EQ(windows, (std::vector<int>{31, 31, 63, 63, 95, 95, 127, 127, 159, 159, 159}));

    // A gap: the first one missing while the next two are held.
    ASSERT_EQ(s.GetInFlightCount(), 159);
    const uint16_t first = uint16_t(newest() - 158);
    Feed(s, Ack(uint16_t(first + 1), false, 31));
    Feed(s, Ack(uint16_t(first + 2), false, 31));
    s.Pump();
    Feed(s, Ack(newest(), true, 31));
    EXPECT_LT(s.GetSendWindow(), 127u);
    int most = 0;
    for (int i = 0; i < 40; ++i) most = std::max(most, round());
    EXPECT_EQ(most, 127);
    EXPECT_EQ(s.GetSendWindow(), 127u);
}

// Over the same lossy link, the bulk pair repairs every loss long before the 200 ms timer
// of a plain session would have run out even once per loss.
TEST(SctpBulk, RepairsLossesWithoutWaitingForTheTimer) {
    auto run = [](bool bulk) {
        ManualClock clock;
        const uint32_t t0 = clock.now;
        Impairment imp{0.03, 0, 0, 0, bulk};
        Link link(clock, imp, 11);
        std::vector<std::string> sent;
        for (int i = 0; i < 20; ++i) {
            sent.push_back(Pattern(65544, uint32_t(i)));
            EXPECT_TRUE(link.a.Send(sent.back().data(), static_cast<int>(sent.back().size())));
        }
        EXPECT_TRUE(link.RunUntilIdle());
        EXPECT_EQ(link.b.messages, sent);
        return clock.now - t0;
    };
    const uint32_t plain = run(false), bulk = run(true);
    EXPECT_LT(bulk * 10, plain) << bulk << " ms against " << plain << " ms";
}

}  // namespace
