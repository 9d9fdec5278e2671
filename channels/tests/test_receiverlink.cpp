// The peer-to-peer members over datagrams that share one receiver link (the desktop receiver and
// the whiteboard client): waiting while the path is set up, giving up once it failed or its
// connect goes unanswered, keep-alives once acknowledged, and the silence that ends them. The
// user's peer is a raw socket; the clock is the test's.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "mcuchan/DesktopChannel.h"
#include "mcuchan/WBChannel.h"
#include "mcuchan/WBRelay.h"
#include "ChannelKit.h"

namespace {

using namespace chankit;
using mcurelay::RawSocket;

constexpr uint32_t kUser = 900;

class Desk : public CDesktopChannel, public IDesktopReceiverNotify {
public:
    explicit Desk(uint32_t id) : CDesktopChannel(id) {}
    ~Desk() override { ReleaseConnections(); }
    std::atomic<int> connected{0};
    void OnDesktopChannelDataFromReceiver(const char*, int) override {}
    void OnDesktopReceiverNotifyReceivedFrame(const char*, int) override {}
    void OnDesktopReceiverNotifyConnected(uint32_t) override { ++connected; }
};

struct Linked : IWBSessionClientNotify {
    std::atomic<int> count{0};
    void OnConnected(uint32_t) override { ++count; }
};

// One member in the making: poll, release and how many times it reported the link.
struct Member {
    std::function<bool()> poll;
    std::function<void()> release;
    std::function<int()> connected;
};

struct Case {
    const char* what;
    uint8_t kind, connect, connectAck, keepAlive;
    int keepAliveEvery;
    bool keepAliveAtOnce;
    uint32_t failedMs, unansweredMs;
};

class ReceiverLinkTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ASSERT_TRUE(group.manager);
        group.p2p->AddP2P(kUser, Loopback(), peer.Port(), Loopback(), peer.Port(), false);
        desk.SetRelayGroup(group.manager);
        desk.Connect();
        board.SetRelayGroup(group.manager);
        board.Connect();
    }
    Member Make() {
        if (GetParam().kind == 5) {
            IDesktopReceiver* r = CreateDesktopReceiverP2P(desk, 0x4455, kUser, group.manager);
            EXPECT_TRUE(r);
            return {[r] { return r->IsDisconnected(); }, [r] { r->Release(); }, [this] { return desk.connected.load(); }};
        }
        IWBSessionClient* s = CreateWBSessionClientP2P(wb, 0x4455, kUser, group.manager);
        EXPECT_TRUE(s);
        return {[s] { return s->IsDisconnected(); }, [s] { s->Release(); }, [this] { return wb.count.load(); }};
    }
    // The next datagram of the member's family with sub-command `cmd`; others are skipped.
    std::optional<mcurelay::Datagram> Next(uint8_t cmd, int ms = 3000) {
        while (auto d = peer.Receive(ms))
            if (d->bytes.size() >= 2 && uint8_t(d->bytes[0]) == GetParam().kind && uint8_t(d->bytes[1]) == cmd)
                return d;
        return std::nullopt;
    }
    ManualClock clock;
    Group group{800};
    RawSocket peer;
    Desk desk{0x4455};
    CWBChannel board{0x4455};
    Linked wb;
};

TEST_P(ReceiverLinkTest, WaitsForThePathThenGivesUpOnAFailedOrSilentOne) {
    const Case& c = GetParam();
    // Still trying: it waits however long that takes, and sends no connect.
    Member m = Make();
    clock.now += 200000;
    EXPECT_FALSE(m.poll());
    EXPECT_FALSE(Next(c.connect, 200));
    // The path failed: disconnected once the limit has passed.
    for (int i = 0; i < 4; ++i) group.p2p->SendP2PProbe(kUser);
    ASSERT_TRUE(group.p2p->IsP2PFailed(kUser));
    clock.now += c.failedMs;
    EXPECT_FALSE(m.poll());
    clock.now += 1;
    EXPECT_TRUE(m.poll());
    m.release();

    // The path is up: the connect goes on every poll; unanswered, it gives up.
    m = Make();  // the call starts the path anew
    group.p2p->OnP2PConnected(kUser, Loopback(), peer.Port());
    EXPECT_FALSE(m.poll());
    auto connect = Next(c.connect);
    ASSERT_TRUE(connect);
    EXPECT_EQ(connect->bytes.size(), 10u);
    EXPECT_EQ(Word(connect->bytes, 6), 0x4455u);
    clock.now += c.unansweredMs;
    EXPECT_FALSE(m.poll());
    EXPECT_TRUE(Next(c.connect));
    clock.now += 1;
    EXPECT_TRUE(m.poll());
    m.release();
}

TEST_P(ReceiverLinkTest, KeepsAliveOnceAcknowledgedUntilThreeMinutesOfSilence) {
    const Case& c = GetParam();
    Member m = Make();
    group.p2p->OnP2PConnected(kUser, Loopback(), peer.Port());
    EXPECT_FALSE(m.poll());
    auto connect = Next(c.connect);
    ASSERT_TRUE(connect);
    const uint32_t own = Word(connect->bytes, 2);
    const std::string ack = std::string{char(c.kind), char(c.connectAck)} + Be({own, 0x66});
    peer.SendTo(ack, Loopback(), group.Port());
    ASSERT_TRUE(Eventually([&] { return m.connected() == 1; }));
    const std::string keepAlive = std::string{char(c.kind), char(c.keepAlive)} + Be({0x66});
    if (c.keepAliveAtOnce) {
        auto first = Next(c.keepAlive);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->bytes, keepAlive);
    }
    for (int i = 1; i < c.keepAliveEvery; ++i) EXPECT_FALSE(m.poll());
    EXPECT_FALSE(Next(c.keepAlive, 200));
    EXPECT_FALSE(m.poll());
    auto ka = Next(c.keepAlive);
    ASSERT_TRUE(ka);
    EXPECT_EQ(ka->bytes, keepAlive);
    // An answered keep-alive refreshes the time; then three minutes of silence end it.
    clock.now += 170000;
    peer.SendTo(std::string{char(c.kind), char(c.keepAlive + 1)} + Be({own, 0x66}), Loopback(), group.Port());
    EXPECT_FALSE(Next(c.keepAlive + 2, 300));  // (time for it to arrive)
    clock.now += 180000;
    EXPECT_FALSE(m.poll());
    clock.now += 1;
    EXPECT_TRUE(m.poll());
    m.release();
}

INSTANTIATE_TEST_SUITE_P(Members, ReceiverLinkTest,
                         ::testing::Values(Case{"Desktop", 5, 43, 44, 45, 12, true, 2000, 2000},
                                           Case{"Whiteboard", 4, 36, 37, 39, 12, false, 4000, 30000}),
                         [](const auto& i) { return std::string(i.param.what); });

}  // namespace
