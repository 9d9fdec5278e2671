#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <thread>

#include "mcuchan/LocalMcuManager.h"
#include "mcuchan/P2P.h"
#include "mcurelay/McuRelay.h"
#include "qzbase/ServerTime.h"

using mcurelay::Loopback;
using mcurelay::RawSocket;
using mcurelay::RelayPeer;

namespace {

class ManualClock : public QZ_Base::ITimestampSource {
public:
    ManualClock() { QZ_Base::SetTimestampSource(this); }
    ~ManualClock() override { QZ_Base::SetTimestampSource(nullptr); }
    uint32_t Now() override { return now.load(); }
    std::atomic<uint32_t> now{5000000};
};

// Waits for a condition that another thread makes true (real time bound only as a guard).
bool Eventually(const std::function<bool()>& cond, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

CLocalMCUManager* NewManager() {
    ILocalMcuMgr* m = CreateLocalMcuMgr(0);
    return m ? dynamic_cast<CLocalMCUManager*>(m) : nullptr;
}

struct ManagerHandle {
    CLocalMCUManager* m = NewManager();
    ~ManagerHandle() {
        if (m) m->Release();
    }
};

std::string Probe(uint8_t kind, uint32_t user) {
    std::string p(5, '\0');
    p[0] = static_cast<char>(kind);
    for (int i = 0; i < 4; ++i) p[1 + i] = static_cast<char>(user >> (8 * i));
    return p;
}

class Notify : public IP2PNotify {
public:
    explicit Notify(uint32_t id) : id(id) {}
    uint32_t id;
    MTP2PAddress own;
    struct Out {
        uint32_t to;
        CCmdPacket packet;
    };
    std::deque<Out> out;
    std::vector<std::string> sent;  // every p2ptype sent, in order
    std::vector<std::pair<uint32_t, uint16_t>> learned;
    std::mutex lock;
    void SendP2PPacket(uint32_t user, CCmdPacket& p) override {
        std::lock_guard<std::mutex> g(lock);
        p.SetFromUID(id);
        p.SetToUID(user);
        out.push_back({user, p});
        sent.push_back(p.GetAttrib("p2ptype"));
    }
    void GetOwnAddress(MTP2PAddress& a) override { a = own; }
    uint32_t GetOwnUserID() override { return id; }
    void OnNatAddress(uint32_t ip, uint16_t port) override {
        std::lock_guard<std::mutex> g(lock);
        learned.emplace_back(ip, port);
    }
    std::vector<std::string> Types() {
        std::lock_guard<std::mutex> g(lock);
        std::vector<std::string> t;
        return sent;
    }
};

// ---- the manager ----

TEST(LocalMcu, PortBeforeConnectIsZeroAndOneNumberServesUdpAndTcp) {
    auto* bare = new CLocalMCUManager;
    EXPECT_EQ(bare->GetUdpPort(), 0);
    bare->Release();

    ManagerHandle h;
    ASSERT_TRUE(h.m);
    const uint16_t port = h.m->GetUdpPort();
    ASSERT_NE(port, 0);
    EXPECT_EQ(CLocalMCUManager::GetInstance(), h.m);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(Loopback());
    a.sin_port = htons(port);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(fd);
}

TEST(LocalMcu, RefusedValidationsCloseTheConnection) {
    ManagerHandle h;
    ASSERT_TRUE(h.m);
    // 2 is an audio sender (relay servers only); 9, 11 and 13 without data name no channel.
    for (uint32_t type : {2u, 3u, 9u, 11u, 13u, 99u}) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(Loopback());
        a.sin_port = htons(h.m->GetUdpPort());
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        const uint32_t v[2] = {htonl(type), htonl(0)};
        ASSERT_EQ(send(fd, v, sizeof v, 0), static_cast<ssize_t>(sizeof v));
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1) << type;
        char c;
        EXPECT_LE(recv(fd, &c, 1, 0), 0) << type;
        close(fd);
    }
}

// A number free for both UDP and TCP just now. Port 0 would leave the number to the
// system, which picks UDP numbers without looking at TCP: a parallel run's listener could
// hold it and add an attempt.
static uint16_t FreeUdpAndTcpPort() {
    for (;;) {
        int u = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t n = sizeof a;
        bind(u, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(u, reinterpret_cast<sockaddr*>(&a), &n);
        int t = socket(AF_INET, SOCK_STREAM, 0);
        const bool both = bind(t, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(t);
        close(u);
        if (both) return ntohs(a.sin_port);
    }
}

TEST(LocalMcu, TakenTcpPortRetriesOnANewUdpPortUpToTenTimes) {
    // A listener on all addresses holds the number for TCP.
    int t = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t n = sizeof a;
    ASSERT_EQ(bind(t, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(t, 1), 0);
    ASSERT_EQ(getsockname(t, reinterpret_cast<sockaddr*>(&a), &n), 0);
    const uint16_t taken = ntohs(a.sin_port);

    struct Row {
        int takenAttempts;
        bool ok;
        int attempts;
    };
    for (const Row r : {Row{3, true, 4}, Row{9, true, 10}, Row{10, false, 10}, Row{100, false, 10}}) {
        std::vector<int> asked;
        CLocalMCUManager::SetPortPickerForTest([&](int attempt) -> uint16_t {
            asked.push_back(attempt);
            return attempt < r.takenAttempts ? taken : FreeUdpAndTcpPort();
        });
        auto* m = new CLocalMCUManager;
        EXPECT_EQ(m->Connect(0), r.ok) << r.takenAttempts;
        EXPECT_EQ(m->GetConnectAttempts(), r.attempts);
        EXPECT_EQ(static_cast<int>(asked.size()), r.attempts);
        if (r.ok) {
            EXPECT_NE(m->GetUdpPort(), taken);
        } else {
            EXPECT_EQ(m->GetUdpPort(), 0);
        }
        m->Release();
    }
    CLocalMCUManager::SetPortPickerForTest(nullptr);
    close(t);
}

// ---- probes at the demultiplexer ----

struct Group {
    Notify notify;
    CLocalMCUManager* manager;
    CMTP2P* p2p;
    explicit Group(uint32_t id) : notify(id), manager(NewManager()) {
        p2p = static_cast<CMTP2P*>(CreateP2P(notify, manager));
        notify.own = {Loopback(), Loopback(), manager ? manager->GetUdpPort() : uint16_t(0),
                      manager ? manager->GetUdpPort() : uint16_t(0), 0, false};
    }
    ~Group() {
        p2p->Release();
        if (manager) manager->Release();
    }
    uint16_t Port() const { return manager->GetUdpPort(); }
};

TEST(LocalMcu, ProbeIsAnsweredThreeTimesOnlyFromANamedAddress) {
    Group g(77);
    ASSERT_TRUE(g.manager);
    RawSocket peer;  // 127.0.0.1
    // User 5 is known at 127.0.0.2 only; user 6 at 127.0.0.1 (its NAT port is stale).
    g.p2p->AddP2P(5, Loopback(2), 4000, Loopback(2), 4000, false);
    g.p2p->AddP2P(6, Loopback(1), 1, Loopback(3), 2, false);
    const std::string ignored[] = {
        Probe(2, 5),                    // no entry names 127.0.0.1 for user 5
        Probe(2, 42),                   // unknown user
        Probe(2, 6) + "x",              // 6 bytes
        Probe(3, 6).substr(0, 4),       // 4 bytes
        std::string("\x09" "abcdef"),   // unknown kind
        std::string("\x06" "file"),     // no file relay yet
        std::string(),                  // empty
    };
    for (const auto& d : ignored) peer.SendTo(d, Loopback(), g.Port());
    peer.SendTo(Probe(2, 6), Loopback(), g.Port());
    for (int i = 0; i < 3; ++i) {
        auto d = peer.Receive();
        ASSERT_TRUE(d) << i;
        EXPECT_EQ(d->bytes, Probe(3, 77));
        EXPECT_EQ(d->port, g.Port());
    }
    // Anything answered for the ignored datagrams went out before these three.
    EXPECT_FALSE(peer.Receive(0));
    EXPECT_FALSE(g.p2p->IsP2PConnected(5));
    EXPECT_FALSE(g.p2p->IsP2PConnected(42));
    // The answers go out before the user is marked.
    ASSERT_TRUE(Eventually([&] { return g.p2p->IsP2PConnected(6); }));
    MTP2PIP e;
    ASSERT_TRUE(g.p2p->GetP2PItem(6, e));
    EXPECT_EQ(e.m_usNATPort, peer.Port());  // learned from the probe's source port
    // A probe answer from a named address marks connected without an answer.
    RawSocket other;
    g.p2p->AddP2P(8, Loopback(1), other.Port(), Loopback(1), other.Port(), false);
    other.SendTo(Probe(3, 8), Loopback(), g.Port());
    EXPECT_TRUE(Eventually([&] { return g.p2p->IsP2PConnected(8); }));
}

TEST(LocalMcu, NothingReachesAReleasedManager) {
    for (int round = 0; round < 5; ++round) {
        Group g(1);
        ASSERT_TRUE(g.manager);
        g.p2p->AddP2P(2, Loopback(), 1, Loopback(), 1, false);
        const uint16_t port = g.Port();
        std::atomic<bool> stop{false};
        std::thread flood([&] {
            RawSocket s;
            while (!stop) s.SendTo(Probe(2, 2), Loopback(), port);
        });
        // Wait until the flood is being handled, then release under it.
        ASSERT_TRUE(Eventually([&] { return g.p2p->IsP2PConnected(2); }));
        g.manager->Release();
        g.manager = nullptr;
        stop = true;
        flood.join();
    }
}

// ---- the peer-to-peer path ----

TEST(P2P, BurstsCountedAtRawSockets) {
    Group g(11);
    ASSERT_TRUE(g.manager);
    RawSocket nat, local;
    struct Row {
        bool sameAddress;
        int perBurst;
    };
    for (const Row r : {Row{true, 3}, Row{false, 6}}) {
        const uint32_t user = r.sameAddress ? 20 : 21;
        const uint16_t localPort = r.sameAddress ? nat.Port() : local.Port();
        g.p2p->AddP2P(user, Loopback(), nat.Port(), Loopback(), localPort, false);
        for (int burst = 0; burst < 3; ++burst) {
            g.p2p->SendP2PProbe(user);
            int got = 0;
            for (int i = 0; i < 3; ++i) got += nat.Receive() ? 1 : 0;
            if (!r.sameAddress)
                for (int i = 0; i < 3; ++i) {
                    auto d = local.Receive();
                    ASSERT_TRUE(d);
                    EXPECT_EQ(d->bytes, Probe(2, 11));
                    ++got;
                }
            EXPECT_EQ(got, r.perBurst);
            EXPECT_FALSE(g.p2p->IsP2PFailed(user));
        }
        g.p2p->SendP2PProbe(user);  // the fourth ends the attempt
        EXPECT_TRUE(g.p2p->IsP2PFailed(user));
        // A sentinel through the same endpoint shows that the fourth sent nothing.
        g.manager->SendUdpData("s", 1, Loopback(), nat.Port());
        auto d = nat.Receive();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->bytes, "s");
        // A probe arriving later still connects.
        nat.SendTo(Probe(2, user), Loopback(), g.Port());
        EXPECT_TRUE(Eventually([&] { return g.p2p->IsP2PConnected(user); }));
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(nat.Receive());  // its answers
    }
}

TEST(P2P, SecondStartResetsTheEntry) {
    Group g(1);
    ASSERT_TRUE(g.manager);
    CCmdPacket start;
    start.PutAttrib("p2ptype", "P2P_START");
    start.SetFromUID(2);
    start.PutAttribUL("natip", Loopback(9));
    start.PutAttribUS("natudpport", 9);
    start.PutAttribUL("localip", Loopback(9));
    start.PutAttribUS("localudpport", 9);
    g.p2p->OnP2PPacket(start);
    MTP2PIP e;
    ASSERT_TRUE(g.p2p->GetP2PItem(2, e));
    EXPECT_EQ(e.m_bursts, 1);
    EXPECT_EQ(e.m_ulNATIP, Loopback(9));
    for (int i = 0; i < 3; ++i) g.p2p->SendP2PProbe(2);
    EXPECT_TRUE(g.p2p->IsP2PFailed(2));
    g.p2p->OnP2PPacket(start);
    ASSERT_TRUE(g.p2p->GetP2PItem(2, e));
    EXPECT_EQ(e.m_state, MTP2PIP::kTrying);
    EXPECT_EQ(e.m_bursts, 1);
    EXPECT_EQ(g.notify.Types(), (std::vector<std::string>{"P2P_START_ACK", "P2P_START_ACK"}));
    // Unknown types and signalling for unknown users probe nothing.
    CCmdPacket odd;
    odd.PutAttrib("p2ptype", "P2P_BOGUS");
    odd.SetFromUID(3);
    g.p2p->OnP2PPacket(odd);
    CCmdPacket cmd;
    cmd.PutAttrib("p2ptype", "P2P_CMD");
    cmd.SetFromUID(3);
    g.p2p->OnP2PPacket(cmd);
    EXPECT_FALSE(g.p2p->GetP2PItem(3, e));
    // Fetch: unknown asks, known answers from the table.
    EXPECT_FALSE(g.p2p->FetchMTP2PIP(4, e));
    EXPECT_TRUE(g.p2p->FetchMTP2PIP(2, e));
    EXPECT_EQ(g.notify.Types().back(), "P2P_FETCH");
}

// Carries each side's signalling to the other, one packet at a time.
void Carry(Group& a, Group& b, const std::function<bool()>& done, int maxPackets = 40) {
    for (int i = 0; i < maxPackets && !done(); ++i) {
        Notify* from = nullptr;
        for (Notify* n : {&a.notify, &b.notify}) {
            std::lock_guard<std::mutex> g(n->lock);
            if (!n->out.empty()) {
                from = n;
                break;
            }
        }
        if (!from) return;
        Notify::Out o;
        {
            std::lock_guard<std::mutex> g(from->lock);
            o = from->out.front();
            from->out.pop_front();
        }
        Group& to = from == &a.notify ? b : a;
        to.p2p->OnP2PPacket(o.packet);
        // Let the probes of this step land before the next packet.
        Eventually([&] { return a.p2p->IsP2PConnected(b.notify.id) && b.p2p->IsP2PConnected(a.notify.id); }, 300);
    }
}

TEST(P2P, TwoGroupsPunchThroughTheirSignalling) {
    Group a(100), b(200);
    ASSERT_TRUE(a.manager && b.manager);
    a.p2p->StartP2PCaller(200);
    auto connected = [&] { return a.p2p->IsP2PConnected(200) && b.p2p->IsP2PConnected(100); };
    Carry(a, b, connected);
    EXPECT_TRUE(connected());
    auto ta = a.notify.Types();
    auto tb = b.notify.Types();
    ASSERT_GE(ta.size(), 2u);
    ASSERT_GE(tb.size(), 1u);
    EXPECT_EQ(ta[0], "P2P_START");
    EXPECT_EQ(tb[0], "P2P_START_ACK");
    EXPECT_EQ(ta[1], "P2P_CMD");
    MTP2PIP e;
    ASSERT_TRUE(a.p2p->GetP2PItem(200, e));
    EXPECT_EQ(e.m_usNATPort, b.Port());
}

TEST(P2P, NatPortLearnedThroughTheShim) {
    Group a(100), b(200);
    ASSERT_TRUE(a.manager && b.manager);
    // B sits behind the shim: B's record names its router's public address 127.0.0.5 and
    // a port it never sends from; B reaches A only through the shim, whose outside port
    // is on 127.0.0.5. A learns that port from B's probes.
    mcurelay::NatShim shim(Loopback(), a.Port(), 0.0, 1, Loopback(5));
    ASSERT_TRUE(shim.Ok());
    a.notify.own = {Loopback(), Loopback(), shim.InsidePort(), shim.InsidePort(), 1, false};
    b.notify.own = {Loopback(2), Loopback(5), b.Port(), 9, 1, false};
    a.p2p->StartP2PCaller(200);
    auto connected = [&] { return a.p2p->IsP2PConnected(200) && b.p2p->IsP2PConnected(100); };
    Carry(a, b, connected);
    ASSERT_TRUE(connected());
    MTP2PIP e;
    ASSERT_TRUE(a.p2p->GetP2PItem(200, e));
    // B's probes reached A through the shim from its outside port.
    EXPECT_EQ(e.m_usNATPort, shim.OutsidePort());
    EXPECT_GT(shim.Forwarded(), 0u);
}

TEST(P2P, OneRendezvousRequestASecondWhilePending) {
    ManualClock clock;
    RelayPeer relay;
    ASSERT_TRUE(relay.Ok());
    relay.SetSilent(true);
    Group g(5);
    ASSERT_TRUE(g.manager);
    g.p2p->SetSunServer(Loopback(), relay.Port());
    auto pass = [&](uint64_t n) { return Eventually([&] { return g.manager->GetHousekeepingCount() >= n; }); };
    // Nothing before a second has passed.
    g.manager->SendUdpData("s", 1, Loopback(), relay.Port());
    ASSERT_TRUE(relay.WaitForCount(1));
    EXPECT_EQ(relay.RequestCount(), 0u);
    for (uint64_t i = 1; i <= 2; ++i) {
        clock.now += 1001;
        ASSERT_TRUE(pass(i));
        ASSERT_TRUE(relay.WaitForCount(1 + i));
        EXPECT_EQ(relay.RequestCount(), i);
    }
    // An answer from anyone but the rendezvous server is not taken.
    RawSocket stranger;
    stranger.SendTo(std::string("\x07\x0A\x00\x00\x02\x14\x50", 7), Loopback(), g.Port());
    relay.ScriptAnswer(std::make_pair(0x0A000001u, uint16_t(5200)));
    relay.SetSilent(false);
    clock.now += 1001;
    ASSERT_TRUE(pass(3));
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> l(g.notify.lock);
        return !g.notify.learned.empty();
    }));
    {
        std::lock_guard<std::mutex> l(g.notify.lock);
        ASSERT_EQ(g.notify.learned.size(), 1u);
        EXPECT_EQ(g.notify.learned[0], std::make_pair(0x0A000001u, uint16_t(5200)));
    }
    // No further requests once answered.
    const size_t before = relay.Received().size();
    for (uint64_t i = 4; i <= 6; ++i) {
        clock.now += 1001;
        ASSERT_TRUE(pass(i));
    }
    g.manager->SendUdpData("t", 1, Loopback(), relay.Port());
    ASSERT_TRUE(relay.WaitForCount(before + 1));
    EXPECT_EQ(relay.RequestCount(), 3u);
    EXPECT_EQ(relay.Received().back().bytes, "t");
}

TEST(P2P, ABoundObjectOutlivingItsManagerSendsNothing) {
    Group g(1);
    ASSERT_TRUE(g.manager);
    RawSocket nat;
    g.p2p->AddP2P(2, Loopback(), nat.Port(), Loopback(), nat.Port(), false);
    g.manager->Release();
    g.manager = nullptr;
    // A new default manager must not carry the bound object's probes.
    ManagerHandle next;
    ASSERT_TRUE(next.m);
    g.p2p->SendP2PProbe(2);
    next.m->SendUdpData("s", 1, Loopback(), nat.Port());
    auto d = nat.Receive();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->bytes, "s");
}

TEST(P2P, DefaultGroupIsTheLastManagerMade) {
    Notify n(1);
    IP2P* p2p = CreateP2P(n);
    ASSERT_TRUE(p2p);
    EXPECT_EQ(CMTP2P::GetInstance(), p2p);
    {
        ManagerHandle first, second;
        ASSERT_TRUE(first.m && second.m);
        EXPECT_EQ(CLocalMCUManager::GetInstance(), second.m);
        EXPECT_EQ(second.m->GetP2P(), p2p);
        EXPECT_EQ(first.m->GetP2P(), nullptr);
    }
    EXPECT_EQ(CLocalMCUManager::GetInstance(), nullptr);
    p2p->Release();
    EXPECT_EQ(CMTP2P::GetInstance(), nullptr);
}

}  // namespace
