// The IM core's peer-to-peer object over the real server link: made at the connect and
// released with the connection, its signalling as "USER_DATA" with "subcmd" 14 both ways
// through the loopback server, its rendezvous server from the first media relay, and the path
// to a peer on loopback punched between the two local relays.
#include "SessionFixture.h"
#include "mcuchan/LocalMcuManager.h"
#include "mcuchan/P2P.h"
#include "msgserver/Rendezvous.h"
#include "srvlink/LocalMcu.h"
#include "talkhub/IMManager.h"

using namespace thtest;

namespace {

// The other client: a local relay of its own and a peer-to-peer object bound to it. What it
// signals reaches the session as the server forwards a user's USER_DATA.
class Peer : public IP2PNotify {
public:
    Peer(msgserver::Server& server, uint32_t id) : m_server(server), id(id) {
        relay = dynamic_cast<CLocalMCUManager*>(CreateLocalMcuMgr(0));
        if (relay) p2p = static_cast<CMTP2P*>(CreateP2P(*this, relay));
    }
    ~Peer() override {
        if (p2p) p2p->Release();
        if (relay) relay->Release();
    }
    void SendP2PPacket(uint32_t userId, CCmdPacket& packet) override {
        packet.PutAttribUS("subcmd", 14);
        packet.SetXns("XNS_IM");
        packet.SetCmd("USER_DATA");
        packet.SetFromUID(id);
        packet.SetToUID(userId);
        m_server.Push(conn, packet);
    }
    void GetOwnAddress(MTP2PAddress& out) override {
        out.localIp = out.natIp = 0x7F000001;
        out.localPort = out.natPort = relay->GetUdpPort();
    }
    uint32_t GetOwnUserID() override { return id; }
    void OnNatAddress(uint32_t, uint16_t) override {}

    msgserver::Server& m_server;
    const uint32_t id;
    size_t conn = 0;
    CLocalMCUManager* relay = nullptr;
    CMTP2P* p2p = nullptr;
};

class P2PTest : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        // The peer's relay first: the link's relay, made at the sign-in, is the default one.
        peer = std::make_unique<Peer>(im, org.users[3].info.userid);
        ASSERT_NE(peer->p2p, nullptr);
        srvlink::SetLocalMcuFactory(&CreateLocalMcuMgr);
    }
    void TearDown() override {
        SessionFixture::TearDown();
        peer.reset();
        srvlink::SetLocalMcuFactory(nullptr);
    }
    talkhub::ImP2PLink& Link() { return S().Manager()->P2P(); }
    CMTP2P* Mine() { return static_cast<CMTP2P*>(Link().Object()); }
    // The session's signalling to the peer, handed to the peer's object once each.
    void Forward() {
        const auto packets = im.Packets(conn);
        for (; forwarded < packets.size(); ++forwarded) {
            const CCmdPacket& p = packets[forwarded];
            if (p.GetCmd() == "USER_DATA" && p.GetAttribUS("subcmd") == 14 && p.GetToUID() == peer->id)
                peer->p2p->OnP2PPacket(p);
        }
    }

    std::unique_ptr<Peer> peer;
    size_t forwarded = 0;
};

TEST_F(P2PTest, PunchedBetweenTwoLocalRelaysOnLoopback) {
    SignInOnStore();
    peer->conn = conn;
    ASSERT_TRUE(Link().Exists());
    ASSERT_NE(Mine(), nullptr);
    Mine()->StartP2PCaller(peer->id);
    ASSERT_TRUE(PumpUntil(
        [&] {
            Forward();
            return Mine()->IsP2PConnected(peer->id) && peer->p2p->IsP2PConnected(me.userid);
        },
        10000));
    // The signalling went out as the peer-to-peer Part's USER_DATA from the own id.
    size_t signalled = 0;
    for (const CCmdPacket& p : im.Packets(conn)) {
        if (p.GetCmd() != "USER_DATA") continue;
        EXPECT_EQ(p.GetXns(), "XNS_IM");
        EXPECT_EQ(p.GetAttribUS("subcmd"), 14);
        EXPECT_EQ(p.GetFromUID(), me.userid);
        ++signalled;
    }
    EXPECT_GE(signalled, 1u);  // P2P_START at least (its P2P_CMD when the peer answers first)
    MTP2PIP entry;
    ASSERT_TRUE(Mine()->GetP2PItem(peer->id, entry));
    EXPECT_EQ(entry.m_ulLocalIP, 0x7F000001u);
    EXPECT_EQ(entry.m_usLocalPort, peer->relay->GetUdpPort());
}

TEST_F(P2PTest, TheFirstMediaRelayIsTheRendezvousServer) {
    msgserver::Rendezvous rendezvous;
    ASSERT_NE(rendezvous.Port(), 0);
    SignInOnStore();
    CCmdPacket mcu("XNS_IM", "MCU_ITEM", 0, me.userid);
    mcu.PutAttrib("ip0", "127.0.0.1");
    mcu.PutAttrib("ip1", "127.0.0.1");
    mcu.PutAttrib("ip2", "127.0.0.1");
    mcu.PutAttribUS("port", rendezvous.Port());
    im.Push(conn, mcu);
    // The public address it answers becomes the link's session value.
    tagSessionInfo info;
    ASSERT_TRUE(PumpUntil(
        [&] {
            S().Manager()->GetSessionInfo(info);
            return rendezvous.Answered() > 0 && info.natudpport == info.localudpport;
        },
        10000));
    EXPECT_EQ(info.natip, 0x7F000001u);
    EXPECT_NE(info.localudpport, 0);
}

TEST_F(P2PTest, MadeAtTheConnectAndReleasedWithIt) {
    // Before any connect there is no object: a signalling packet is not taken.
    CCmdPacket start("XNS_IM", "USER_DATA", peer->id, me.userid);
    start.PutAttribUS("subcmd", 14);
    start.PutAttrib("p2ptype", "P2P_FETCH");
    EXPECT_FALSE(window->P2PTakePacket(start));
    SignInOnStore();
    ASSERT_TRUE(Link().Exists());
    // A signalling packet from the server reaches the object: it answers the fetch.
    start.SetFromUID(peer->id);
    im.Push(conn, start);
    ASSERT_TRUE(PumpUntil([&] {
        for (const CCmdPacket& p : im.Packets(conn))
            if (p.GetCmd() == "USER_DATA" && p.GetAttrib("p2ptype") == "P2P_FETCH_ACK" && p.GetToUID() == peer->id)
                return true;
        return false;
    }));
    // Other user data still goes to the chat windows.
    S().SetUserStatus(4);
    ASSERT_TRUE(PumpUntil([&] { return !S().SignedIn(); }));
    EXPECT_FALSE(Link().Exists());
    EXPECT_EQ(CMTP2P::GetInstance(), nullptr);
    // The next connect makes it again.
    S().SetUserStatus(0);
    ASSERT_TRUE(SignedIn());
    EXPECT_TRUE(Link().Exists());
}

}  // namespace
