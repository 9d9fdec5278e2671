/*
 * Tests the UDP client and the reassembly of messages sent in fragments. Send splits a message
 * into numbered fragments of up to 1024 bytes of payload, while SendRaw passes one datagram as it
 * is. On the receiving side, datagrams with the fragment magic go through reassembly and others
 * reach the owner directly. The first tests use real loopback sockets, some with a raw socket that
 * inspects or forges datagrams. The later ones feed the assembler by hand with made-up times, so
 * expiry needs no waiting.
 */
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <atomic>
#include <random>

#include "ClientRecorder.h"
#include "UdpFragment.h"
#include "netio/UdpClient.h"

using namespace nettest;
namespace asio = boost::asio;
using asio::ip::udp;
using netio::CFragmentAssembler;

namespace {
constexpr uint32_t kLoopbackIp = 0x7F000001;

struct Datagram {
    std::string bytes;
    uint32_t ip;
    uint16_t port;
};

class UdpOwner : public IUdpClientNotify {
public:
    std::function<void()> onReceive;
    // Counts the idle notifications; atomic because the test thread reads it without the lock.
    std::atomic<int> runs{0};
    void OnUdpClientNotifyIdle() override { ++runs; }
    void OnUdpClientNotifyReceivedFrame(const char* data, int len, uint32_t ip, uint16_t port) override {
        {
            std::lock_guard<std::mutex> lock(mon.Lock());
            got.push_back({std::string(data, size_t(len)), ip, port});
        }
        mon.Notify();
        // Runs after the datagram is stored and the lock is free. A test that has seen the
        // datagram can't assume that this call has finished.
        if (onReceive) onReceive();
    }
    bool Wait(size_t n) { return mon.WaitFor([&] { return got.size() >= n; }); }
    std::vector<Datagram> Got() {
        std::lock_guard<std::mutex> lock(mon.Lock());
        return got;
    }
    netpeers::Monitor mon;
    std::vector<Datagram> got;
};

// The same size and seed give the same bytes, so a failure can be repeated. Only the low 8 bits of
// each random number are used.
std::string Pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    std::mt19937 rng(seed);
    for (auto& c : s) c = char(rng());
    return s;
}

// Doesn't check its arguments, so tests can also build impossible headers, such as a count of 0 or
// an index above the count.
std::string Fragment(uint32_t number, uint16_t count, uint16_t index, const std::string& payload) {
    std::string d(netio::kFragmentHeader, '\0');
    netio::WriteFragmentHeader(d.data(), {number, count, index});
    return d + payload;
}

// A plain socket on loopback that sends and inspects datagrams.
class RawSocket {
public:
    RawSocket() : m_socket(m_io, udp::endpoint(asio::ip::address_v4::loopback(), 0)) {}
    uint16_t Port() const { return m_socket.local_endpoint().port(); }
    void SendTo(uint16_t port, const std::string& bytes) {
        m_socket.send_to(asio::buffer(bytes), udp::endpoint(asio::ip::address_v4::loopback(), port));
    }
    std::string Receive() {
        // The buffer is larger than any UDP datagram over IPv4, so nothing is cut off. It is then
        // shrunk to the length that arrived.
        std::string buf(65536, '\0');
        udp::endpoint from;
        buf.resize(m_socket.receive_from(asio::buffer(buf), from));
        return buf;
    }

private:
    asio::io_context m_io;
    udp::socket m_socket;
};

class UdpTest : public ::testing::Test {
protected:
    void SetUp() override {
        a = CreateUdpClient(ownerA, 0);
        b = CreateUdpClient(ownerB, 0);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
    }
    void TearDown() override {
        // A test may have released an endpoint itself and set its pointer to null. The owners are
        // still alive here, as they are members of the fixture.
        if (a) a->Release();
        if (b) b->Release();
    }
    UdpOwner ownerA, ownerB;
    IUdpClient* a = nullptr;
    IUdpClient* b = nullptr;
};

}  // namespace

TEST_F(UdpTest, PlainDatagramsPassUnchanged) {
    // The three-byte case is the fragment magic without its fourth byte, so it must pass as
    // ordinary data.
    const std::vector<std::string> cases = {"x", std::string("\x40\x25\x5E", 3), "hello", Pattern(60000, 1)};
    for (const auto& d : cases) a->SendRaw(d.data(), int(d.size()), kLoopbackIp, b->GetLocalPort());
    // These two calls must send nothing, and the size check below would notice an extra datagram
    // that had arrived by then.
    a->SendRaw(nullptr, 4, kLoopbackIp, b->GetLocalPort());
    a->SendRaw("none", 0, kLoopbackIp, b->GetLocalPort());
    ASSERT_TRUE(ownerB.Wait(cases.size()));
    const auto got = ownerB.Got();
    ASSERT_EQ(got.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(got[i].bytes, cases[i]);
        EXPECT_EQ(got[i].ip, kLoopbackIp);
        EXPECT_EQ(got[i].port, a->GetLocalPort());
    }
    EXPECT_NE(a->GetLocalPort(), 0);
}

TEST_F(UdpTest, MessagesOfAnySizeArriveWhole) {
    // Kept within what the receiving socket buffers at once: a lost fragment loses its message.
    const std::vector<size_t> sizes = {1, 1023, 1024, 1025, 2048, 2500, 65536};
    // The sizes lie around the fragment border: 1024 bytes fit in one fragment, 1025 need two,
    // 2500 need three and 65536 need 64. Waiting for each message keeps more than one from being
    // in flight.
    for (size_t i = 0; i < sizes.size(); ++i) {
        const std::string m = Pattern(sizes[i], unsigned(i));
        a->Send(m.data(), int(m.size()), kLoopbackIp, b->GetLocalPort());
        ASSERT_TRUE(ownerB.Wait(i + 1)) << sizes[i];
        EXPECT_EQ(ownerB.Got()[i].bytes, m);
    }
}

TEST_F(UdpTest, FragmentsOnTheWire) {
    RawSocket raw;
    const std::string m = Pattern(2500, 7);
    a->Send(m.data(), int(m.size()), kLoopbackIp, raw.Port());
    // 2500 bytes split into 1024 + 1024 + 452; only the last fragment may be short.
    const size_t sizes[] = {1024, 1024, 452};
    uint32_t number = 0;
    for (uint16_t i = 0; i < 3; ++i) {
        const std::string d = raw.Receive();
        netio::FragmentHeader h;
        const char* payload = nullptr;
        size_t len = 0;
        ASSERT_TRUE(netio::ParseFragment(d.data(), d.size(), h, payload, len));
        EXPECT_EQ(d.substr(0, 4), "\x40\x25\x5E\x21");
        // The starting number isn't known, so it is taken from the first fragment and the others
        // are compared with it.
        if (i == 0) number = h.number;
        EXPECT_EQ(h.number, number);
        EXPECT_EQ(h.count, 3);
        EXPECT_EQ(h.index, i);
        ASSERT_EQ(len, sizes[i]);
        EXPECT_EQ(std::string(payload, len), m.substr(i * 1024, len));
    }
    // Two fragments for 2048 bytes; a message of no bytes sends nothing but takes a number.
    a->Send(m.data(), 0, kLoopbackIp, raw.Port());
    a->Send(m.data(), 2048, kLoopbackIp, raw.Port());
    for (uint16_t i = 0; i < 2; ++i) {
        const std::string d = raw.Receive();
        // A header of 12 bytes and a payload of 1024. An exact multiple of 1024 must not add an
        // empty third fragment.
        EXPECT_EQ(d.size(), 1036u);
        // The empty message used number + 1, so this one has number + 2. The message number starts
        // at byte 4, and byte 9 is the low byte of the count.
        EXPECT_EQ(netpeers::ReadBe32(d.data() + 4), number + 2);
        EXPECT_EQ(uint8_t(d[9]), 2);
    }
}

TEST_F(UdpTest, ReassemblyFromTheWire) {
    RawSocket raw, other;
    const std::string m = Pattern(2500, 3);
    const std::string f0 = Fragment(41, 3, 0, m.substr(0, 1024)), f1 = Fragment(41, 3, 1, m.substr(1024, 1024)),
                      f2 = Fragment(41, 3, 2, m.substr(2048));
    // Out of order, with a repeat, and another sender using the same number meanwhile.
    raw.SendTo(b->GetLocalPort(), f2);
    raw.SendTo(b->GetLocalPort(), f0);
    raw.SendTo(b->GetLocalPort(), f0);
    // At this point raw still lacks fragment 1. If messages were told apart by number alone, this
    // one would complete the message with the wrong bytes.
    other.SendTo(b->GetLocalPort(), Fragment(41, 3, 1, std::string(1024, 'o')));
    // Garbage with the magic never reaches the owner.
    raw.SendTo(b->GetLocalPort(), Fragment(41, 0, 0, "x"));
    // Has the magic but is far shorter than a header.
    raw.SendTo(b->GetLocalPort(), std::string("\x40\x25\x5E\x21\x00", 5));
    raw.SendTo(b->GetLocalPort(), f1);
    ASSERT_TRUE(ownerB.Wait(1));
    // Sent last as a marker: with garbage delivered ahead of it, there would be more than two
    // entries or the second would not be "plain".
    raw.SendTo(b->GetLocalPort(), "plain");
    ASSERT_TRUE(ownerB.Wait(2));
    const auto got = ownerB.Got();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes, m);
    EXPECT_EQ(got[0].port, raw.Port());
    EXPECT_EQ(got[1].bytes, "plain");
}

// What the owner sends from inside a notification leaves after the run of arrivals, in one
// batch: equal datagrams to one address may go as one segmented send and arrive coalesced,
// yet each reaches the far owner on its own, in order, with its own bytes.
TEST_F(UdpTest, SendsFromInsideANotificationArriveOneByOne) {
    RawSocket raw;
    std::vector<std::string> toA, toRaw;
    for (int i = 0; i < 70; ++i) toA.push_back(Pattern(1062, unsigned(100 + i)));
    toA.push_back(Pattern(300, 99));  // a shorter last one
    // In a segmented send only the last piece may be shorter than the rest. The 300-byte datagram
    // must therefore end a run, and this full-sized one has to start another.
    toA.push_back(Pattern(1062, 98));
    for (int i = 0; i < 3; ++i) toRaw.push_back(Pattern(1062, unsigned(200 + i)));
    ownerB.onReceive = [&] {
        for (size_t i = 0; i < toA.size(); ++i) {
            b->SendRaw(toA[i].data(), int(toA[i].size()), kLoopbackIp, a->GetLocalPort());
            // True for i = 0, 30 and 60, so datagrams to a second address break up the run to the
            // first, and each must still reach its own target.
            if (i % 30 == 0 && i / 30 < toRaw.size()) {
                const std::string& r = toRaw[i / 30];
                b->SendRaw(r.data(), int(r.size()), kLoopbackIp, raw.Port());
            }
        }
    };
    a->SendRaw("go", 2, kLoopbackIp, b->GetLocalPort());
    ASSERT_TRUE(ownerA.Wait(toA.size()));
    const auto got = ownerA.Got();
    ASSERT_EQ(got.size(), toA.size());
    for (size_t i = 0; i < toA.size(); ++i) {
        EXPECT_EQ(got[i].bytes, toA[i]) << i;
        EXPECT_EQ(got[i].port, b->GetLocalPort());
    }
    // These have been waiting in the raw socket's buffer. Their order must be the order in which
    // they were sent.
    for (const auto& r : toRaw) EXPECT_EQ(raw.Receive(), r);
    EXPECT_GE(ownerB.runs.load(), 1);
    EXPECT_GE(ownerA.runs.load(), 1);
}

TEST_F(UdpTest, ReleaseFromInsideTheNotification) {
    ownerB.onReceive = [this] {
        IUdpClient* self = b;
        // Cleared before the release so that TearDown doesn't release the endpoint again. The
        // check on self makes a repeated call harmless.
        b = nullptr;
        if (self) self->Release();
    };
    a->SendRaw("one", 3, kLoopbackIp, b->GetLocalPort());
    ASSERT_TRUE(ownerB.Wait(1));
    // The datagram is recorded before the callback runs, so the wait above may return too early to
    // check the pointer directly.
    ASSERT_TRUE(PollUntil([&] { return b == nullptr; }));
}

TEST(UdpEndpoint, BusyPortGivesNoEndpoint) {
    // Address reuse lets a second endpoint share a port only with sockets that allow it.
    asio::io_context io;
    udp::socket holder(io, udp::endpoint(udp::v4(), 0));
    UdpOwner owner;
    EXPECT_EQ(CreateUdpClient(owner, holder.local_endpoint().port()), nullptr);
}

class AssemblerTest : public ::testing::Test {
protected:
    using Clock = CFragmentAssembler::Clock;
    netio::UdpReassemblyLimits limits;
    // A fixed instant that tests count from. Time reaches the assembler only as an argument, so no
    // test has to sleep.
    Clock::time_point t0 = Clock::time_point() + std::chrono::hours(1);

    // The default address, port and time let a test name just the ones it is about.
    bool Feed(CFragmentAssembler& as, const std::string& d, std::string& out, uint32_t ip = 1, uint16_t port = 2,
              std::chrono::milliseconds at = {}) {
        return as.Feed(d.data(), d.size(), ip, port, t0 + at, out);
    }
};

TEST_F(AssemblerTest, RejectsInconsistentHeaders) {
    const std::string kb(1024, 'k');
    // With a count of 2 the valid indexes are 0 and 1, so 2 is already out of range. The last row
    // differs from a good fragment only in the fourth byte of the magic, 0x22 instead of 0x21.
    const struct {
        const char* name;
        std::string datagram;
    } cases[] = {
        {"shorter than the header", std::string("\x40\x25\x5E\x21\0\0\0\1\0", 9)},
        {"count of 0", Fragment(1, 0, 0, "x")},
        {"index equal to the count", Fragment(1, 2, 2, "x")},
        {"index above the count", Fragment(1, 2, 9, "x")},
        {"payload over 1024 bytes", Fragment(1, 2, 1, kb + "!")},
        {"empty payload", Fragment(1, 2, 1, "")},
        {"short fragment before the last", Fragment(1, 3, 0, "short")},
        {"no magic", "\x40\x25\x5E\x22" + Fragment(1, 1, 0, "x").substr(4)},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // A new assembler for each row, so Pending shows whether this datagram alone left anything
        // behind.
        CFragmentAssembler as(limits);
        std::string out;
        EXPECT_FALSE(Feed(as, tc.datagram, out));
        EXPECT_EQ(as.Pending(), 0u);
    }
}

TEST_F(AssemblerTest, CountMustMatchTheFirstFragment) {
    CFragmentAssembler as(limits);
    std::string out;
    const std::string kb(1024, 'k');
    EXPECT_FALSE(Feed(as, Fragment(5, 3, 0, kb), out));
    EXPECT_FALSE(Feed(as, Fragment(5, 2, 1, "tail"), out));  // says 2 fragments: dropped
    // Fills the same index that the dropped fragment claimed. Had "tail" been kept, it would
    // appear in the middle of the result.
    EXPECT_FALSE(Feed(as, Fragment(5, 3, 1, kb), out));
    ASSERT_TRUE(Feed(as, Fragment(5, 3, 2, "end"), out));
    EXPECT_EQ(out, kb + kb + "end");
    EXPECT_EQ(as.Pending(), 0u);
    // A delivered message must give back its bytes, or the byte limit would slowly fill up.
    EXPECT_EQ(as.HeldBytes(), 0u);
}

TEST_F(AssemblerTest, RepeatsDoNotCountAsProgress) {
    CFragmentAssembler as(limits);
    std::string out;
    const std::string kb(1024, 'k');
    EXPECT_FALSE(Feed(as, Fragment(8, 3, 0, kb), out));
    EXPECT_FALSE(Feed(as, Fragment(8, 3, 0, kb), out));
    EXPECT_FALSE(Feed(as, Fragment(8, 3, 0, kb), out));
    EXPECT_EQ(as.HeldBytes(), 1024u);
    // Four fragments have arrived but only two different ones, 0 and 2. Counting arrivals instead
    // of indexes would finish the message too early.
    EXPECT_FALSE(Feed(as, Fragment(8, 3, 2, "z"), out));
    ASSERT_TRUE(Feed(as, Fragment(8, 3, 1, std::string(1024, 'm')), out));
    EXPECT_EQ(out, kb + std::string(1024, 'm') + "z");
}

TEST_F(AssemblerTest, SendersAreKeptApart) {
    CFragmentAssembler as(limits);
    std::string out;
    EXPECT_FALSE(Feed(as, Fragment(3, 2, 0, std::string(1024, 'a')), out, 10, 1));
    EXPECT_FALSE(Feed(as, Fragment(3, 2, 1, "b"), out, 10, 2));  // same address, other port
    EXPECT_FALSE(Feed(as, Fragment(3, 2, 1, "c"), out, 11, 1));  // other address
    EXPECT_EQ(as.Pending(), 3u);
    // Completes only the message from address 10, port 1. The other two share its number but are
    // separate entries, because address and port are part of what identifies a message.
    ASSERT_TRUE(Feed(as, Fragment(3, 2, 1, "a"), out, 10, 1));
    EXPECT_EQ(out, std::string(1024, 'a') + "a");
}

TEST_F(AssemblerTest, StaleMessagesExpire) {
    limits.timeout = std::chrono::milliseconds(100);
    CFragmentAssembler as(limits);
    std::string out;
    EXPECT_FALSE(Feed(as, Fragment(1, 2, 0, std::string(1024, 'a')), out, 1, 2, std::chrono::milliseconds(0)));
    EXPECT_FALSE(Feed(as, Fragment(2, 2, 0, std::string(1024, 'b')), out, 1, 2, std::chrono::milliseconds(80)));
    EXPECT_EQ(as.Pending(), 2u);
    // At 130 ms the first has waited too long, the second not yet.
    EXPECT_FALSE(Feed(as, Fragment(1, 2, 1, "late"), out, 1, 2, std::chrono::milliseconds(130)));
    // At 130 ms the first message is 130 ms old, over the limit of 100, while the second is 50 ms
    // old. The late fragment finds nothing to join and so starts a new entry.
    EXPECT_EQ(as.Pending(), 2u);  // the second, and a new partial message for number 1
    ASSERT_TRUE(Feed(as, Fragment(2, 2, 1, "b"), out, 1, 2, std::chrono::milliseconds(140)));
    EXPECT_FALSE(Feed(as, Fragment(9, 2, 0, std::string(1024, 'x')), out, 1, 2, std::chrono::milliseconds(400)));
    // The entry begun at 130 ms is 270 ms old at 400 ms and has expired, which leaves just number
    // 9.
    EXPECT_EQ(as.Pending(), 1u);
}

TEST_F(AssemblerTest, TableIsBounded) {
    limits.maxMessages = 4;
    limits.maxBytes = 8 * 1024;
    CFragmentAssembler as(limits);
    std::string out;
    const std::string kb(1024, 'k');
    // One forged fragment announcing 65,535 fragments is more than the table may hold.
    EXPECT_FALSE(Feed(as, Fragment(100, 65535, 7, kb), out));
    EXPECT_EQ(as.Pending(), 0u);
    for (uint32_t n = 0; n < 10; ++n)
        EXPECT_FALSE(Feed(as, Fragment(n, 3, 0, kb), out, 1, 2, std::chrono::milliseconds(n)));
    // Ten messages compete for 4 places, so numbers 6 to 9 remain. They hold 4 KiB, which is
    // within the limit of 8 KiB.
    EXPECT_EQ(as.Pending(), 4u);
    EXPECT_LE(as.HeldBytes(), limits.maxBytes);
    // The newest messages are the ones kept.
    EXPECT_FALSE(Feed(as, Fragment(9, 3, 1, kb), out, 1, 2, std::chrono::milliseconds(20)));
    ASSERT_TRUE(Feed(as, Fragment(9, 3, 2, "e"), out, 1, 2, std::chrono::milliseconds(21)));
    // Two full fragments and one byte: 1024 + 1024 + 1 = 2049.
    EXPECT_EQ(out.size(), 2049u);
    // Byte bound: messages of 7 fragments each leave room for one at a time.
    CFragmentAssembler small(limits);
    for (uint16_t i = 0; i < 6; ++i) EXPECT_FALSE(Feed(small, Fragment(1, 7, i, kb), out, 1, 2));
    // Six fragments of the first message and three of the second would be 9 KiB, over the limit of
    // 8 KiB, so not all of them can be kept.
    for (uint16_t i = 0; i < 3; ++i) EXPECT_FALSE(Feed(small, Fragment(2, 7, i, kb), out, 1, 2));
    EXPECT_LE(small.HeldBytes(), limits.maxBytes);
}

// Random fragments never break the bounds (and, under the sanitizers, never touch memory
// outside what they own).
TEST_F(AssemblerTest, FuzzedHeaders) {
    limits.maxMessages = 16;
    limits.maxBytes = 64 * 1024;
    CFragmentAssembler as(limits);
    // A fixed seed makes a failing run repeatable.
    std::mt19937 rng(99);
    std::string out;
    int delivered = 0;
    for (int i = 0; i < 50000; ++i) {
        // One time in four the count is any 16-bit value, otherwise 0 to 4. Small values are
        // common so that some messages are completed, while the rest test the range checks.
        const uint16_t count = uint16_t(rng() % 4 == 0 ? rng() : rng() % 5);
        const uint16_t index = uint16_t(rng() % 3 == 0 ? rng() : rng() % 6);
        const size_t len = rng() % 3 == 0 ? rng() % 1100 : 1024;
        std::string d = Fragment(rng() % 8, count, index, std::string(len, 'f'));
        // Cuts one datagram in ten, possibly inside the header. The size is at least that of the
        // header, so the modulo never divides by zero.
        if (rng() % 10 == 0) d.resize(rng() % d.size());
        // Time moves on by 1 ms per step, so expiry takes part as well as the two limits.
        if (Feed(as, d, out, rng() % 2, 1, std::chrono::milliseconds(i))) {
            ++delivered;
            EXPECT_FALSE(out.empty());
        }
        ASSERT_LE(as.Pending(), limits.maxMessages);
        ASSERT_LE(as.HeldBytes(), limits.maxBytes);
    }
    // Makes sure the loop also went through complete messages and didn't just have everything
    // rejected.
    EXPECT_GT(delivered, 0);
}
