// The server link end to end against the loopback connection and messaging servers.
#include "LinkFixture.h"

#include "C2NSession.h"
#include "netpeers/NetPeers.h"
#include "mcuchan/LocalMcuManager.h"

using namespace linktest;
using msgserver::Frame;
using msgserver::PacketBytes;
using msgserver::ValidationHeader;
using namespace std::chrono_literals;

namespace {

// Frames pushed by the server: plain and deflated payloads of packets.
std::string Plain(const CCmdPacket& p) { return std::string(1, '\0') + PacketBytes(p); }

}  // namespace

// ---- connection flow ----

TEST_F(LinkTest, AsksTheConnectionServerThenConnectsToTheMessagingServer) {
    ASSERT_TRUE(StartConnected());

    // The connection server got the validation header and one bare request frame.
    ASSERT_TRUE(c2n.WaitFrames(0, 1));
    // Compares the whole stream received, so one extra byte or a second request would fail. The
    // validation header stands outside the framing; only the request is wrapped in a frame.
    EXPECT_EQ(c2n.Received(0), ValidationHeader(100) + Frame(CC2NSession::RequestBytes()));
    CCmdPacket request = c2n.Packets(0).at(0);
    EXPECT_EQ(request.GetString(), "<cmd=CONNECT><fromuid=0><touid=0><xns=XNS_C2N>");
    // And its link is closed once the answer is in.
    EXPECT_TRUE(c2n.WaitClosed(0));

    // The server clock is the reply's.
    EXPECT_EQ(QZ_Base::AfxGetUlServerTime(), kServerTime);

    // The messaging server got the validation header; 4128 arrived once, on the UI thread.
    ASSERT_TRUE(im.WaitHeader(0));
    EXPECT_EQ(im.Header(0)->first, 100u);
    EXPECT_EQ(im.Header(0)->second, "");
    auto connected = consumer.Status(kSrvlinkConnected);
    // Exactly one notice may arrive, and the check is fatal because the lines below read element
    // 0.
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_TRUE(connected[0].onUiThread);
    EXPECT_EQ(connected[0].reason, 0u);
    // A status notice is a packet without a command; its meaning is the decimal text under
    // kSrvlinkStatusKey.
    EXPECT_EQ(connected[0].packet.GetCmd(), "");
    EXPECT_EQ(connected[0].packet.GetAttrib(kSrvlinkStatusKey), "4128");
}

TEST_F(LinkTest, GoesThroughAnHttpProxyToBothServers) {
    netpeers::HttpProxy proxy;
    link = CreateSRVLINKManager(consumer);
    tagServerRecord r = Record(c2n.Port());
    r.proxyType = 1;
    r.proxyHost = u"127.0.0.1";
    // The blank after the digits is deliberate: a port text with trailing space must still be
    // usable.
    r.proxyPort = QString::number(proxy.Port()).toStdU16String() + u" ";
    ASSERT_TRUE(link->Connect(r));
    ASSERT_TRUE(PumpUntil([&] { return !consumer.Status(kSrvlinkConnected).empty(); }));
    // The proxy sees two tunnels in a fixed order, because the address of the messaging server is
    // known only from the answer of the connection server.
    EXPECT_NE(proxy.Request(0).find("CONNECT 127.0.0.1:" + std::to_string(c2n.Port())), std::string::npos);
    EXPECT_NE(proxy.Request(1).find("CONNECT 127.0.0.1:" + std::to_string(im.Port())), std::string::npos);
}

TEST_F(LinkTest, ConnectRefusesAnEmptyHostOrPortZero) {
    link = CreateSRVLINKManager(consumer);
    EXPECT_FALSE(link->Connect(Record(0)));
    // A refused Connect still leaves a manager that has to be released before the next one is
    // made.
    link->Release();
    link = CreateSRVLINKManager(consumer);
    tagServerRecord r = Record(c2n.Port());
    r.host.clear();
    EXPECT_FALSE(link->Connect(r));
    link->Release();
    link = nullptr;
    // Both refusals come before any connection is opened.
    EXPECT_EQ(c2n.Connections(), 0u);
}

// A reply that cannot be used ends the connection-server link and nothing is reported.
TEST_F(LinkTest, RefusesConnectionServerRepliesWithoutAUsableAddress) {
    // The real messaging port goes into the replies whose port is not the point, so a link that
    // wrongly accepted one would show up in the connection count at the end.
    const std::string port = std::to_string(im.Port());
    struct Case {
        const char* name;
        CCmdPacket reply;
    } cases[] = {
        {"error code", msgserver::C2NReply("127.0.0.1", port, "1", "busy")},
        {"no ip", msgserver::C2NReply("", port, "1")},
        {"bad ip", msgserver::C2NReply("127.0.0.1 x", port, "1")},
        {"no port", msgserver::C2NReply("127.0.0.1", "", "1")},
        {"port 0", msgserver::C2NReply("127.0.0.1", "0", "1")},
        {"port too big", msgserver::C2NReply("127.0.0.1", "70000", "1")},
        {"port not a number", msgserver::C2NReply("127.0.0.1", "52x", "1")},
        {"other packet", CCmdPacket("XNS_C2N", "OTHER", 0, 0)},
    };
    // The index also picks the server's connection: each pass opens one, so case i waits for
    // connection i. A second attempt within a pass would shift the numbers.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Copied and captured by value, so the handler owns its answer and does not depend on the
        // loop variable.
        const CCmdPacket reply = cases[i].reply;
        c2n.On("XNS_C2N", "CONNECT", [reply](msgserver::Session& s, const CCmdPacket&) { s.Reply(reply); });
        ASSERT_TRUE(Start());
        EXPECT_TRUE(c2n.WaitClosed(i));
        // Gives a stray callback time to arrive before the link is released; the count after the
        // loop would include it.
        PumpFor(20);
        link->Release();
        link = nullptr;
    }
    EXPECT_EQ(im.Connections(), 0u);
    EXPECT_EQ(consumer.Count(), 0u);
}

TEST_F(LinkTest, ConnectionServerValidationWithDataIsRefused) {
    msgserver::Server::Options o;
    o.headerData = "xx";
    msgserver::ConnectionServer withData(o);
    // A usable answer is set on purpose, so that the refusal can come only from the data in the
    // header.
    withData.SetAnswer("127.0.0.1", im.Port(), kServerTime);
    link = CreateSRVLINKManager(consumer);
    ASSERT_TRUE(link->Connect(Record(withData.Port())));
    EXPECT_TRUE(withData.WaitClosed(0));
    // The client gave up on the header itself, before sending its request.
    EXPECT_TRUE(withData.Frames(0).empty());
}

TEST_F(LinkTest, MessagingValidationDataIsAcceptedAnotherTypeIsRefused) {
    {
        msgserver::Server::Options o;
        // Four length bytes, then the five bytes they announce. On the messaging link such data is
        // accepted, unlike on the connection link in the test above.
        o.headerData = msgserver::Be32(5) + "hello";
        msgserver::Server withData(o);
        c2n.SetAnswer("127.0.0.1", withData.Port(), kServerTime);
        ASSERT_TRUE(StartConnected());
        link->Release();
        link = nullptr;
    }
    msgserver::Server::Options o;
    // The links in these tests use type 100, so 101 is a header of the right shape with another
    // type.
    o.headerType = 101;
    msgserver::Server wrongType(o);
    c2n.SetAnswer("127.0.0.1", wrongType.Port(), kServerTime);
    consumer.skipAsked = 0;
    link = CreateSRVLINKManager(consumer);
    ASSERT_TRUE(link->Connect(Record(c2n.Port())));
    // Waits only 1 ms at a time, so the UI loop keeps running between the tries.
    ASSERT_TRUE(PumpUntil([&] { return wrongType.WaitClosed(0, 1ms); }));
    // The next check finds the link down.
    EXPECT_TRUE(CheckUntil([&] { return consumer.Status(kSrvlinkDisconnected).size() == 1; }));
    EXPECT_EQ(consumer.Status(kSrvlinkConnected).size(), 1u);  // the first link's
}

// ---- one packet out ----

TEST_F(LinkTest, SentFramesAreFlagZeroAndCarryUtf8) {
    ASSERT_TRUE(StartConnected());
    CCmdPacket small("XNS_IM", "A", 0, 0);
    CCmdPacket withData = MakePacket("LOGIN", 1);
    withData.PutAttrib("userpass", "secret");
    const std::string block(3000, 'z');
    withData.PutAttribDT(block.data(), static_cast<int>(block.size()));
    // The link adds utf-8=1 to what it sends. This snapshot shows whether the addition was made to
    // the caller's packet or to a copy.
    const std::string before = withData.GetString();
    ASSERT_TRUE(link->SendData(small));
    ASSERT_TRUE(link->SendData(withData));
    EXPECT_EQ(withData.GetString(), before);  // the caller's packet is untouched

    ASSERT_TRUE(im.WaitPackets(0, 2));
    for (const std::string& f : im.Frames(0)) EXPECT_EQ(f[0], 0);
    auto packets = im.Packets(0);
    EXPECT_EQ(packets[0].GetString(), "<cmd=A><fromuid=0><touid=0><utf-8=1><xns=XNS_IM>");
    EXPECT_EQ(packets[1].GetAttrib("utf-8"), "1");
    EXPECT_EQ(packets[1].GetAttrib("userpass"), "secret");
    // The block is compared by its length and not as a C string, so its size is checked along with
    // its content.
    int len = 0;
    const char* data = packets[1].GetAttribDT(len);
    EXPECT_EQ(std::string(data, len), block);
}

TEST_F(LinkTest, PacketsQueuedBeforeTheLinkStandsAreSentOnceItDoes) {
    // Replaces the normal answer with a handler that stays silent, which holds the link between
    // the two servers.
    c2n.On("XNS_C2N", "CONNECT", [](msgserver::Session&, const CCmdPacket&) {});  // hold the answer
    ASSERT_TRUE(Start());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(link->SendData(MakePacket("EARLY", i)));
    // Once the request has arrived the link is known to be waiting, and the queue can be counted
    // without a race.
    ASSERT_TRUE(c2n.WaitPackets(0, 1));
    EXPECT_EQ(Router()->QueuedPackets(), 3u);
    // Sending the held answer by hand lets the link go on; the three packets must then come out in
    // the order they were queued.
    c2n.Push(0, msgserver::C2NReply("127.0.0.1", std::to_string(im.Port()), "5"));
    ASSERT_TRUE(PumpUntil([&] { return im.WaitPackets(0, 3, 1ms); }));
    auto packets = im.Packets(0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(packets[i].GetAttribUL("n"), static_cast<uint32_t>(i));
}

TEST_F(LinkTest, APacketOverTheFrameBoundIsRefused) {
    ASSERT_TRUE(StartConnected());
    CCmdPacket big = MakePacket("BIG");
    // The block alone is as long as a frame may be, so the attributes around it push the packet
    // over the bound.
    const std::string block(netio::kMaxFrameLength, 'b');
    big.PutAttribDT(block.data(), static_cast<int>(block.size()));
    EXPECT_FALSE(link->SendData(big));
    EXPECT_TRUE(link->SendData(MakePacket("AFTER")));
    ASSERT_TRUE(im.WaitPackets(0, 1));
    // The first packet to arrive is AFTER, so nothing of the refused one was sent and the refusal
    // left the link usable.
    EXPECT_EQ(im.Packets(0)[0].GetCmd(), "AFTER");
}

TEST(PacketSummary, ShowsNamespaceCommandAndSizesOnly) {
    CCmdPacket p("XNS_IM", "LOGIN", 1, 2);
    p.PutAttrib("userpass", "hunter2");
    p.PutAttrib("password", "hunter3");
    p.PutAttrib("token", "tok-123");
    p.PutAttrib("text", "private words");
    p.PutAttribDT("blob", 4);
    const std::string s = srvlink::PacketSummary(p, 99);
    // The eight are xns, cmd, fromuid and touid plus the four texts; the blob is counted apart,
    // and 99 is simply the size passed in. Comparing the whole line means that any attribute value
    // slipping into it fails the test.
    EXPECT_EQ(s, "<xns=XNS_IM><cmd=LOGIN> 8 attributes, 4 data bytes, 99 bytes");
}

// ---- one packet in ----

TEST_F(LinkTest, ReceivedPacketsReachTheUiThreadInOrder) {
    ASSERT_TRUE(StartConnected());
    constexpr int kCount = 300;
    // All 300 frames go out in one write, so the receiver has to split them itself and cannot
    // count on one frame per read.
    std::string burst;
    for (int i = 0; i < kCount; ++i) burst += Frame(Plain(MakePacket("MSG", i)));
    im.SendRaw(0, burst);
    ASSERT_TRUE(PumpUntil([&] { return consumer.Packets().size() == kCount; }));
    auto packets = consumer.Packets();
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(packets[i].packet.GetAttribUL("n"), static_cast<uint32_t>(i));
        EXPECT_TRUE(packets[i].onUiThread);
    }
    // Each packet waiting for the UI thread counts as pooled, so 0 means that all have been given
    // back after delivery.
    EXPECT_EQ(Router()->PooledPackets(), 0);
}

TEST_F(LinkTest, DeflatedFramesInflateOnOnePersistentStream) {
    ASSERT_TRUE(StartConnected());
    // The same long text is sent four times with only n changed. Frames 0, 1 and 3 share one
    // deflate stream, so the inflater must keep its state from frame to frame, even across the
    // plain frame 2.
    CCmdPacket text = MakePacket("MSG", 0);
    text.PutAttrib("text", std::string(2000, 'q') + "tail");
    for (int i = 0; i < 4; ++i) {
        text.PutAttribUL("n", static_cast<uint32_t>(i));
        im.Push(0, text, /*compress=*/i != 2);  // a plain frame in between leaves the stream alone
    }
    ASSERT_TRUE(PumpUntil([&] { return consumer.Packets().size() == 4; }));
    auto packets = consumer.Packets();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(packets[i].packet.GetAttribUL("n"), static_cast<uint32_t>(i));
        EXPECT_EQ(packets[i].packet.GetAttrib("text"), text.GetAttrib("text"));
    }
}

TEST_F(LinkTest, KeepAliveAndUnknownFlagsNeverReachTheConsumer) {
    ASSERT_TRUE(StartConnected());
    im.SendFrame(0, std::string(1, '\0'));
    im.SendFrame(0, "x");
    im.SendFrame(0, std::string(1, '\2') + PacketBytes(MakePacket("FLAG2")));
    im.SendFrame(0, std::string(1, '\0'));  // flag alone: nothing
    // Sent last, so its arrival shows that the frames before it have already been handled.
    im.Push(0, MakePacket("REAL"));
    ASSERT_TRUE(PumpUntil([&] { return consumer.Packets().size() == 1; }));
    // Leaves time for a packet that should not come; without it the count would be read too early
    // to notice one.
    PumpFor(30);
    ASSERT_EQ(consumer.Packets().size(), 1u);
    EXPECT_EQ(consumer.Packets()[0].packet.GetCmd(), "REAL");
}

TEST_F(LinkTest, AnInflateErrorClosesTheLink) {
    ASSERT_TRUE(StartConnected());
    // The first byte, 1, marks a deflated payload and sends the rest to the inflater. The length
    // 34 is that byte plus 33 characters, so text and number must change together.
    im.SendFrame(0, std::string("\x01garbage that is no deflate stream", 34));
    EXPECT_TRUE(im.WaitClosed(0));
    EXPECT_TRUE(CheckUntil([&] { return consumer.Status(kSrvlinkDisconnected).size() == 1; }));
    EXPECT_TRUE(consumer.Packets().empty());
}

TEST_F(LinkTest, DirectDispatchDeliversOnTheNetworkThread) {
    ASSERT_TRUE(StartConnected());
    consumer.direct = true;
    im.Push(0, MakePacket("DIRECT"));
    // Polls without running the UI loop, so the packet can arrive only if the network thread calls
    // the consumer itself.
    ASSERT_TRUE(PollUntil([&] { return consumer.Packets().size() == 1; }));
    EXPECT_FALSE(consumer.Packets()[0].onUiThread);
    EXPECT_EQ(Router()->PooledPackets(), 0);
}

// ---- watching the link ----

TEST_F(LinkTest, KeepAliveGoesOutOnTheEleventhIdleCheck) {
    ASSERT_TRUE(StartConnected());
    // Ten idle checks raise the count from 1 to 10 and send nothing; the eleventh sends the
    // keep-alive and puts the count back to 0.
    for (int i = 1; i <= 10; ++i) {
        ASSERT_TRUE(RunCheck());
        EXPECT_EQ(Router()->IdleCount(), i);
    }
    EXPECT_TRUE(im.Frames(0).empty());
    ASSERT_TRUE(RunCheck());
    ASSERT_TRUE(im.WaitFrames(0, 1));
    EXPECT_EQ(im.Frames(0)[0], std::string(1, '\0'));
    const std::string wire = im.Received(0);
    // The last five bytes are the length 1 in four bytes, highest first, and then the flag byte 0.
    EXPECT_EQ(wire.substr(wire.size() - 5), std::string("\0\0\0\1\0", 5));  // framed, never raw
    EXPECT_EQ(Router()->IdleCount(), 0);

    // A written frame restarts the count; received frames do not.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(RunCheck());
    ASSERT_TRUE(link->SendData(MakePacket("W")));
    ASSERT_TRUE(im.WaitPackets(0, 1));
    im.Push(0, MakePacket("R"));
    ASSERT_TRUE(PumpUntil([&] { return consumer.Packets().size() == 1; }));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(RunCheck());
    EXPECT_EQ(im.Frames(0).size(), 2u);
    ASSERT_TRUE(RunCheck());
    ASSERT_TRUE(im.WaitFrames(0, 3));
    EXPECT_EQ(im.Frames(0)[2], std::string(1, '\0'));
}

TEST_F(LinkTest, NoKeepAliveAndNoLossReportWhileTheCheckIsSkipped) {
    ASSERT_TRUE(StartConnected());
    consumer.skip = true;
    // More than two full rounds of eleven, so at least two keep-alives would have been due.
    for (int i = 0; i < 25; ++i) ASSERT_TRUE(RunCheck());
    // Frames arrive in order, so once this packet is in, an earlier keep-alive would already be in
    // the list.
    ASSERT_TRUE(link->SendData(MakePacket("MARK")));
    ASSERT_TRUE(im.WaitPackets(0, 1));
    EXPECT_EQ(im.Frames(0).size(), 1u);  // the packet, no keep-alive before it
    EXPECT_EQ(im.Packets(0)[0].GetCmd(), "MARK");

    im.Close(0);
    ASSERT_TRUE(im.WaitClosed(0));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(RunCheck());
    PumpFor(20);
    EXPECT_TRUE(consumer.Status(kSrvlinkDisconnected).empty());
    // The loss is not reported, but nothing queued is taken for sent.
    EXPECT_TRUE(PollUntil([&] { return !link->SendData(MakePacket("LATE")); }));
}

TEST_F(LinkTest, ServerCloseGives4129AndLaterPacketsAreRefused) {
    ASSERT_TRUE(StartConnected());
    im.Close(0);
    // The loss is reported by a link check and not by the close itself, so the checks have to run
    // here.
    ASSERT_TRUE(CheckUntil([&] { return !consumer.Status(kSrvlinkDisconnected).empty(); }));
    auto lost = consumer.Status(kSrvlinkDisconnected);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_TRUE(lost[0].onUiThread);
    EXPECT_EQ(lost[0].reason, 0u);
    EXPECT_EQ(lost[0].packet.GetAttrib(kSrvlinkStatusKey), "4129");
    EXPECT_FALSE(link->SendData(MakePacket("AFTER")));
    // The router thread has ended: no more checks.
    const uint32_t checks = Router()->LinkChecks();
    // Moves the test clock far ahead; a router thread still alive would find checks due and raise
    // the number.
    clock.Advance(5000);
    PumpFor(20);
    EXPECT_EQ(Router()->LinkChecks(), checks);
}

// ---- session values ----

namespace {
// The counters are static because one global object stands in for each relay handed out. Release
// only counts and must not delete, as g_relay has static storage.
struct FakeRelay : ILocalMcuMgr {
    void Release() override { ++released; }
    uint16_t GetUdpPort() override { return 4321; }
    static inline std::atomic<int> released{0};
    static inline std::atomic<int> created{0};
};
FakeRelay g_relay;
ILocalMcuMgr* MakeRelay(uint16_t port) {
    // The link leaves the choice of port to the relay by asking for 0.
    EXPECT_EQ(port, 0);
    ++FakeRelay::created;
    return &g_relay;
}
}  // namespace

TEST_F(LinkTest, SessionInfoAndAddressTexts) {
    ASSERT_TRUE(StartConnected());
    tagSessionInfo info;
    // Preset to 9 to show that GetSessionInfo overwrites the fields even when there is nothing to
    // report yet.
    info.nattype = 9;
    info.upnp = 9;
    link->GetSessionInfo(info);
    EXPECT_EQ(info.localip, 0u);
    EXPECT_EQ(info.natip, 0u);
    EXPECT_EQ(info.localudpport, 0);
    EXPECT_EQ(info.natudpport, 0);
    EXPECT_EQ(info.nattype, 0);
    EXPECT_EQ(info.upnp, 0);

    // Without a relay library the UDP port stays 0.
    link->SetNatAddress(0x0A000001, 5000);
    link->GetSessionInfo(info);
    EXPECT_EQ(info.localip, 0x7F000001u);
    EXPECT_EQ(info.natip, 0x0A000001u);
    EXPECT_EQ(info.natudpport, 5000);
    EXPECT_EQ(info.localudpport, 0);
    std::string nat, local;
    link->GetAddressTexts(nat, local);
    EXPECT_EQ(nat, "10.0.0.1");
    EXPECT_EQ(local, "127.0.0.1");

    link->SetSessionValues(0x0B000002, 6000);
    link->GetSessionInfo(info);
    EXPECT_EQ(info.natip, 0x0B000002u);
    EXPECT_EQ(info.natudpport, 6000);
    link->GetAddressTexts(nat, local);
    // SetSessionValues changes the numbers but not the text: natip is now 0x0B000002, while the
    // text keeps the address given to SetNatAddress.
    EXPECT_EQ(nat, "10.0.0.1");
}

TEST_F(LinkTest, TheMediaRelayIsMadeOnceAndReleasedWithTheLink) {
    srvlink::SetLocalMcuFactory(&MakeRelay);
    // The counters are static and outlive a test, so they are cleared before the link can touch
    // them.
    FakeRelay::created = 0;
    FakeRelay::released = 0;
    ASSERT_TRUE(StartConnected());
    link->SetNatAddress(1, 2);
    // A second call with other values must reuse the relay made by the first.
    link->SetNatAddress(3, 4);
    tagSessionInfo info;
    link->GetSessionInfo(info);
    EXPECT_EQ(info.localudpport, 4321);
    EXPECT_EQ(FakeRelay::created, 1);
    link->Release();
    link = nullptr;
    EXPECT_EQ(FakeRelay::released, 1);
}

TEST_F(LinkTest, TheLocalRelayReportsItsPortAndGoesWithTheLink) {
    srvlink::SetLocalMcuFactory(&CreateLocalMcuMgr);
    ASSERT_TRUE(StartConnected());
    link->SetNatAddress(1, 2);
    CLocalMCUManager* relay = CLocalMCUManager::GetInstance();
    ASSERT_NE(relay, nullptr);
    tagSessionInfo info;
    link->GetSessionInfo(info);
    EXPECT_NE(info.localudpport, 0);
    // The port is not fixed in advance, so it is compared with what the relay itself reports.
    EXPECT_EQ(info.localudpport, relay->GetUdpPort());
    // The relay goes with the link, so the pointer taken above must not be used after this; the
    // last check asks for the instance anew.
    link->Release();
    link = nullptr;
    EXPECT_EQ(CLocalMCUManager::GetInstance(), nullptr);
}

// ---- release ----

TEST_F(LinkTest, ReleaseInEveryStateLeavesNoLaterCallback) {
    // Never connected.
    CreateSRVLINKManager(consumer)->Release();

    // While the connection server has not answered.
    c2n.On("XNS_C2N", "CONNECT", [](msgserver::Session&, const CCmdPacket&) {});
    ASSERT_TRUE(Start());
    ASSERT_TRUE(c2n.WaitPackets(0, 1));
    link->Release();
    link = nullptr;
    EXPECT_TRUE(c2n.WaitClosed(0));

    // Answered, the messaging link not validated yet.
    msgserver::Server::Options mute;
    // This server accepts the connection but sends no validation header, which holds the link in
    // the state between connected and validated.
    mute.sendHeader = false;
    msgserver::Server silent(mute);
    c2n.SetAnswer("127.0.0.1", silent.Port(), kServerTime);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(PumpUntil([&] { return silent.WaitHeader(0, 1ms); }));
    link->Release();
    link = nullptr;
    EXPECT_TRUE(silent.WaitClosed(0));
    // Points the connection server back at the normal messaging server for the steps that follow.
    c2n.SetAnswer("127.0.0.1", im.Port(), kServerTime);

    // Connected, with packets on their way in and out.
    ASSERT_TRUE(StartConnected());
    const size_t before = consumer.Count();
    im.Push(0, MakePacket("IN"));
    link->SendData(MakePacket("OUT"));
    // Polling does not run the UI loop, so the incoming packet stays in the pool and the release
    // happens while one is still undelivered.
    ASSERT_TRUE(PollUntil([&] { return Router()->PooledPackets() == 1; }));
    link->Release();
    link = nullptr;
    EXPECT_TRUE(im.WaitClosed(0));

    // After the loss was reported.
    ASSERT_TRUE(StartConnected());
    // This is the second connection to the messaging server: number 0 belonged to the step before,
    // and the silent server took the one before that.
    im.Close(1);
    ASSERT_TRUE(CheckUntil([&] { return !consumer.Status(kSrvlinkDisconnected).empty(); }));
    const size_t afterLoss = consumer.Count();
    link->Release();
    link = nullptr;

    // Lets messages left over from all the released links run, so that a late callback would
    // change the count.
    PumpFor(50);
    EXPECT_EQ(consumer.Count(), afterLoss);
    EXPECT_EQ(consumer.Status(kSrvlinkConnected).size(), 2u);
    EXPECT_GE(afterLoss, before);
}

TEST_F(LinkTest, ReleaseFromAHandlerDuringADrainStopsTheDrain) {
    ASSERT_TRUE(StartConnected());
    std::string burst;
    for (int i = 0; i < 5; ++i) burst += Frame(Plain(MakePacket("MSG", i)));
    im.SendRaw(0, burst);
    // All five packets must be waiting before the UI loop runs; the first is then handled with
    // four still behind it.
    ASSERT_TRUE(PollUntil([&] { return Router()->PooledPackets() == 5; }));
    consumer.onPacket = [&](CCmdPacket&) {
        // Guards against a second release: should another packet come through, the test fails on
        // the count and not on a null pointer.
        if (!link) return;
        link->Release();
        link = nullptr;
        // A loop nested in the handler must not run the router's messages either.
        PumpFor(20);
    };
    PumpFor(50);
    ASSERT_EQ(consumer.Packets().size(), 1u);
    EXPECT_EQ(consumer.Packets()[0].packet.GetAttribUL("n"), 0u);
    EXPECT_EQ(link, nullptr);
    EXPECT_TRUE(im.WaitClosed(0));
}

TEST_F(LinkTest, ReleaseFromTheNetworkThreadIsFinishedOnTheUiThread) {
    ASSERT_TRUE(StartConnected());
    consumer.direct = true;
    // The handler runs on the network thread while the test reads from its own, hence the atomic.
    // The exchange lets just one call take the pointer, so Release is called once even if a second
    // packet gets in.
    std::atomic<CSRVLINKManager*> target{link};
    consumer.onPacket = [&](CCmdPacket&) {
        if (CSRVLINKManager* l = target.exchange(nullptr)) l->Release();
    };
    im.Push(0, MakePacket("FIRST"));
    im.Push(0, MakePacket("SECOND"));
    // The UI loop is not running here, so this shows that Release returns on the network thread
    // without waiting for it.
    ASSERT_TRUE(PollUntil([&] { return target.load() == nullptr; }));
    link = nullptr;
    // The loop has to run now, because the rest of the release is done on the UI thread and the
    // connection closes only then.
    EXPECT_TRUE(PumpUntil([&] { return im.WaitClosed(0, std::chrono::milliseconds(1)); }));
    PumpFor(30);
    // SECOND was already sent when the release came, yet it must not be delivered.
    EXPECT_EQ(consumer.Packets().size(), 1u);
}
