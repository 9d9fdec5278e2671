// Channel transfers between two file managers, each with its own relay group, through the
// loopback relay server, on a test dispatcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "ChannelFile.h"
#include "XferTestSupport.h"
#include "diskio/BlockFormat.h"
#include "mcuchan/FileRelay.h"
#include "mcuchan/LocalMcuManager.h"
#include "mcurelay/FilePull.h"
#include "mcurelay/FileRelayServer.h"
#include "mcurelay/McuRelay.h"
#include "mcurelay/P2PStub.h"
#include "mcuchan/P2P.h"
#include "qzplatform/Dispatcher.h"
#include "xferlib/FileManager.h"

namespace {
using namespace xfertest;
namespace fs = std::filesystem;

// Follows real time (the reliable-UDP sessions retransmit on it) and jumps when told.
class RunningClock : public QZ_Base::ITimestampSource {
public:
    uint32_t Now() override {
        return m_base.load() + uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - m_start).count());
    }
    // Only the base moves, so real time runs on from the new point. This lets a test pass a long
    // silence at once.
    void Jump(uint32_t ms) { m_base += ms; }

private:
    std::atomic<uint32_t> m_base{9000000};
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// One report to a manager's owner. In these tests a what of 0 is about the connection, made or
// lost, and a what of 1 about the end of the file.
struct Note {
    bool ok;
    uint32_t channel, what;
};

// Keeps the reports in the order they came. The lock lets the test read them while the manager's
// side is still adding.
class Notify : public IFileManagerNotify {
public:
    void OnXferlibFailed(uint32_t c, uint32_t w, uint32_t) override { Add({false, c, w}); }
    void OnXferlibSuccess(uint32_t c, uint32_t w, uint32_t) override { Add({true, c, w}); }
    std::vector<Note> Notes() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_notes;
    }
    int Count(uint32_t ch, bool ok, uint32_t what) {
        int n = 0;
        // Each match adds 1, since the whole comparison is a bool. Notes gives a copy, so the lock
        // is not held during the count.
        for (auto& x : Notes()) n += x.channel == ch && x.ok == ok && x.what == what;
        return n;
    }

private:
    void Add(const Note& n) {
        std::lock_guard<std::mutex> g(m_lock);
        m_notes.push_back(n);
    }
    std::mutex m_lock;
    std::vector<Note> m_notes;
};

std::u16string U(const std::string& s) { return QZ_Base::Utf8ToUnicode(s); }

// One client of the pair, with its own relay group, reports and folders. The target and the file
// manager are made in SetUp, through the loop.
struct Side {
    CLocalMCUManager* group = dynamic_cast<CLocalMCUManager*>(CreateLocalMcuMgr(0));
    Notify notify;
    qzplat::IDispatcher* target = nullptr;
    IFileManager* fm = nullptr;
    TempDir work, inbox;
};

class ChannelTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        loop.Install();
        // Installed before the managers exist, so they never see another time source.
        QZ_Base::SetTimestampSource(&clock);
        ASSERT_TRUE(server.Ok());
        for (Side* s : {&tx, &rx}) {
            ASSERT_TRUE(s->group);
            loop.Run([&] {
                s->target = loop.Create("fm");
                s->fm = CreateFileManager(s->notify, s->target, s->group);
                // The sending side is user 1 and the receiving side user 2; the records built
                // below name their peers by these numbers.
                s->fm->Init(U(s->work.Path()), U(s->inbox.Path()), nullptr, s == &tx ? 1 : 2);
            });
        }
        relay.sip0 = "127.0.0.1";
        relay.ip0 = mcurelay::Loopback();
        relay.port = server.Port();
    }
    void TearDown() override {
        loop.Run([&] {
            // The managers were given the groups when they were created, so they go first and the
            // groups are released after them.
            for (Side* s : {&tx, &rx}) DestroyFileManager(s->fm);
        });
        for (Side* s : {&tx, &rx})
            if (s->group) s->group->Release();
        QZ_Base::SetTimestampSource(nullptr);
    }
    // Runs f through the loop and hands back its result. Calls into a file manager go this way,
    // never straight from the test body. f must return a value, of a type that can be
    // default-made.
    template <class F>
    auto On(F f) {
        decltype(f()) r{};
        loop.Run([&] { r = f(); });
        return r;
    }
    // Both managers run their checks once, and what the checks posted is delivered.
    void Tick() {
        // Posting the check message by hand lets the test decide when a check happens, instead of
        // waiting for a timer.
        for (Side* s : {&tx, &rx}) s->target->PostMessage(0x0113, xferlib::kTimerCheck, 0);
        loop.Flush();
        loop.Flush();
    }
    // Makes and starts a relay send (type 1) and returns only after it reported its connection.
    // The sender is therefore at the relay before any receiver, an order the tests that look at
    // the joins rely on. Transport 0 is UDP, 1 is TCP.
    uint32_t Send(const std::string& path, uint32_t transport) {
        tagChannelSendRecord rec;
        rec.path = U(path);
        rec.peerUserId = 2;
        rec.fileChannelId = ++nextChannel;
        rec.transport = transport;
        rec.relay = relay;
        tagCreateFileResult res;
        EXPECT_EQ(On([&] { return tx.fm->CreateSendFile(1, &rec, &res); }), 1);
        EXPECT_EQ(On([&] { return tx.fm->StartSendFile(res.fileChannelId, nullptr); }), 1);
        EXPECT_TRUE(WaitFor([&] { return tx.notify.Count(res.fileChannelId, true, 0) >= 1; }));
        return res.fileChannelId;
    }
    // Builds by hand what the receiving client would be told of a send. Nothing checks it against
    // the real send, so a test can offer another name or size on purpose.
    tagChannelRecvRecord Offer(uint32_t ch, const std::string& name, uint64_t size, uint8_t transport) {
        tagChannelRecvRecord r;
        r.peerUserId = 1;
        r.fileChannelId = ch;
        r.fileName = U(name);
        r.fileSize = size;
        r.transport = transport;
        r.relay = relay;
        return r;
    }
    // Gives 1 when the receive was both made and started. Type 1 goes through the relay server,
    // type 0 to the peer. Calling it again for a channel that already has a receive applies the
    // offer to that receive.
    int Receive(const tagChannelRecvRecord& offer, const std::string& save, uint32_t type = 1) {
        tagCreateFileResult res;
        if (On([&] { return rx.fm->CreateRsvFile(type, &offer, &res); }) != 1) return 0;
        return On([&] { return rx.fm->StartRsvFile(offer.fileChannelId, U(save), nullptr); });
    }
    uint32_t Done(uint32_t ch) {
        uint32_t b = 0;
        float r = 0;
        On([&] { return rx.fm->GetFileProcess(ch, b, r); });
        return b;
    }
    // A failed end counts as well, so a wait on this does not run to its limit after a failure;
    // the checks that follow tell which end it was.
    bool Ended(uint32_t ch) { return rx.notify.Count(ch, true, 1) + rx.notify.Count(ch, false, 1) > 0; }

    testdispatch::Loop loop;
    RunningClock clock;
    mcurelay::FileRelayServer server;
    Side tx, rx;
    tagMcuServerAddr relay;
    // Raised before each use, so the first id is 0x7A000001. Every round gets a fresh id, which
    // keeps the reports of earlier rounds out of its counts.
    uint32_t nextChannel = 0x7A000000;
};

TEST_F(ChannelTransfer, RelayUdpAndTcpMoveFilesOfEverySizeIdentical) {
    for (uint32_t transport : {0u, 1u})
        for (size_t size : {size_t(1), size_t(65535), size_t(65536), size_t(65537), size_t(10) << 20}) {
            const std::string what = (transport ? "tcp " : "udp ") + std::to_string(size);
            // Seeding with the size gives each size its own content, so a file left by another
            // round could not pass for this one.
            const std::string content = Pattern(size, uint32_t(size));
            const std::string src = tx.work.File("src-" + std::to_string(size));
            WriteFile(src, content);
            const uint32_t ch = Send(src, transport);
            // The name holds the transport too, so the TCP round does not meet the file that the
            // UDP round saved.
            const std::string save = rx.inbox.File("got-" + what);
            ASSERT_EQ(Receive(Offer(ch, "got.bin", size, uint8_t(transport)), save), 1) << what;
            ASSERT_TRUE(WaitFor([&] { return Ended(ch); }, 60s)) << what;
            // Exact counts: one end for the receive and one connection for each side. A repeated
            // report would fail here just like a missing one.
            EXPECT_EQ(rx.notify.Count(ch, true, 1), 1) << what;
            EXPECT_EQ(rx.notify.Count(ch, true, 0), 1) << what;
            EXPECT_EQ(tx.notify.Count(ch, true, 0), 1) << what;
            for (Side* s : {&tx, &rx})
                for (auto& n : s->notify.Notes()) EXPECT_TRUE(n.ok || n.channel != ch) << what;
            EXPECT_TRUE(ReadFile(save) == content) << what;
            // A finished receive has given its work file the final name and removed its resume
            // record.
            EXPECT_FALSE(fs::exists(save + ".tmp")) << what;
            EXPECT_FALSE(fs::exists(rx.work.File("got.bin.temp"))) << what;
            uint32_t b = 0;
            float r = 0;
            EXPECT_EQ(On([&] { return tx.fm->GetFileProcess(ch, b, r); }), 1);
            EXPECT_EQ(b, size) << what;
            EXPECT_EQ(On([&] { return tx.fm->StopFileTransfer(ch); }), 1);
            EXPECT_EQ(On([&] { return rx.fm->StopFileTransfer(ch); }), 1);
        }
    const auto joins = server.Joins();
    // Two transports, five sizes and two ends make 20 joins, so neither end connected a second
    // time in any round.
    EXPECT_EQ(joins.size(), 20u);
}

// The relay stops one transport midway: the receive reports the loss, the sender moves to the
// other transport by itself, and the receive applied again goes on there from where it was.
TEST_F(ChannelTransfer, LossOfOneTransportMovesBothEndsToTheOther) {
    for (uint32_t first : {0u, 1u}) {
        const std::string what = first ? "tcp first" : "udp first";
        const std::string content = Pattern(1 << 20, first);
        const std::string src = tx.work.File(what);
        WriteFile(src, content);
        // Four of the 16 blocks pass and the relay holds what follows, so the loss strikes at a
        // known point, 262144 bytes into the file.
        server.SetPassLimit(4);
        const uint32_t ch = Send(src, first);
        const std::string save = rx.inbox.File(what);
        const auto offer = Offer(ch, "f.bin", content.size(), uint8_t(first));
        ASSERT_EQ(Receive(offer, save), 1);
        // Waiting for a held block as well makes sure that the transport is lost while a request
        // is still unanswered.
        ASSERT_TRUE(WaitFor([&] { return Done(ch) >= 4 * 65536 && server.HeldCount() >= 1; })) << what;
        const uint32_t before = Done(ch);
        if (first == 0)
            server.SetUdpSilent(true);
        else
            server.DropTcpLinks();
        // The sender's second success is its connection over the other transport, made without any
        // call from the test. The receive only reports its loss and then waits to be applied
        // again.
        ASSERT_TRUE(WaitFor([&] {
            // A datagram still on its way may refresh the UDP members once more.
            if (first == 0) clock.Jump(181000);
            Tick();
            return rx.notify.Count(ch, false, 0) == 1 && tx.notify.Count(ch, true, 0) == 2;
        })) << what;
        // The held blocks are thrown away before blocks may pass again, so the rest of the file
        // can come only from requests made after the switch.
        server.DropHeld();
        server.SetPassLimit(-1);
        server.SetUdpSilent(false);
        // The offer still names the first transport, yet the joins checked below show that the
        // receiver came in over the other one.
        ASSERT_EQ(Receive(offer, save), 1) << what;
        ASSERT_TRUE(WaitFor([&] { return Ended(ch); }, 30s)) << what;
        EXPECT_EQ(rx.notify.Count(ch, true, 1), 1) << what;
        EXPECT_EQ(rx.notify.Count(ch, false, 0), 1) << what;
        EXPECT_TRUE(ReadFile(save) == content) << what;
        // The data taken before the loss was at least four blocks, so the second transport had to
        // carry on from there.
        EXPECT_GE(before, 4u * 65536) << what;
        // The joins: first transport for both ends, then the other one.
        std::vector<std::string> kinds;
        for (auto& [c, k] : server.Joins())
            if (c == ch) kinds.push_back(k);
        const std::string a = first ? "tcp" : "udp", b = first ? "udp" : "tcp";
        ASSERT_EQ(kinds.size(), 4u) << what;
        EXPECT_EQ(kinds[0], a + "-sender");
        EXPECT_EQ(kinds[1], a + "-receiver");
        // The last two joins are counted without regard to their order; only the first two have a
        // fixed one.
        EXPECT_EQ(std::count(kinds.begin() + 2, kinds.end(), b + "-sender"), 1) << what;
        EXPECT_EQ(std::count(kinds.begin() + 2, kinds.end(), b + "-receiver"), 1) << what;
        // The send's failed checks began again when its sender connected: losing the second
        // transport switches it once more.
        if (first == 1)
            server.SetUdpSilent(true);
        else
            server.DropTcpLinks();
        // The third success is the connection back on the first transport, after the first one and
        // the switch above.
        EXPECT_TRUE(WaitFor([&] {
            if (first == 1) clock.Jump(181000);
            Tick();
            return tx.notify.Count(ch, true, 0) == 3;
        })) << what;
        server.SetUdpSilent(false);
        On([&] { return tx.fm->StopFileTransfer(ch); });
        On([&] { return rx.fm->StopFileTransfer(ch); });
    }
}

// The IM core's side of one client's peer-to-peer object: its signalling waits here until the
// test hands it to the other client's object, as the messaging server would.
class Signals : public IP2PNotify {
public:
    Signals(uint32_t id, CLocalMCUManager* group) : id(id) {
        // Both ends run on one machine, so the loopback address serves as local and as outside
        // address, with the group's real UDP port.
        own.localIp = own.natIp = mcurelay::Loopback();
        own.localPort = own.natPort = group->GetUdpPort();
        p2p = static_cast<CMTP2P*>(CreateP2P(*this, group));
    }
    // The objects live in the test body, so they are released before TearDown releases the groups
    // they were made with.
    ~Signals() override { p2p->Release(); }
    // Only queues the packet, marked with this side's user id so that the other object can tell
    // whom it came from.
    void SendP2PPacket(uint32_t, CCmdPacket& p) override {
        p.SetFromUID(id);
        std::lock_guard<std::mutex> g(m_lock);
        m_out.push_back(p);
    }
    void GetOwnAddress(MTP2PAddress& a) override { a = own; }
    uint32_t GetOwnUserID() override { return id; }
    void OnNatAddress(uint32_t, uint16_t) override {}
    // What this side signalled, to the other side's object.
    void DeliverTo(Signals& other) {
        std::vector<CCmdPacket> out;
        {
            std::lock_guard<std::mutex> g(m_lock);
            // Taken out under the lock but delivered without it. A packet signalled during the
            // delivery is kept for the next call.
            out.swap(m_out);
        }
        for (const CCmdPacket& p : out) other.p2p->OnP2PPacket(p);
    }

    const uint32_t id;
    MTP2PAddress own;
    CMTP2P* p2p = nullptr;

private:
    std::mutex m_lock;
    std::vector<CCmdPacket> m_out;
};

// A peer send (type 0) on a channel id of the caller's choosing, and the receive of the peer
// form accepted on the other client: its receiver reaches the sender's relay by TCP (the
// address fetched) or along the punched UDP path, and no relay server is involved.
TEST_F(ChannelTransfer, PeerFormReceiveReachesTheSendersRelayOverTcpAndUdp) {
    Signals sa(1, tx.group), sb(2, rx.group);
    // TCP runs first, so the UDP path that the last check looks for belongs to the round that ends
    // the test.
    for (uint8_t transport : {uint8_t(1), uint8_t(0)}) {
        const std::string what = transport ? "tcp" : "udp";
        // Sixteen full blocks and a last one of 5 bytes.
        const std::string content = Pattern((1 << 20) + 5, transport);
        const std::string src = tx.work.File("p2p-" + what);
        WriteFile(src, content);
        tagChannelSendRecord rec;
        rec.path = U(src);
        rec.peerUserId = 2;
        rec.fileChannelId = ++nextChannel;
        // No relay address is filled in, since a peer send does not use the relay server.
        rec.transport = transport;
        tagCreateFileResult res;
        ASSERT_EQ(On([&] { return tx.fm->CreateSendFile(0, &rec, &res); }), 1) << what;
        const uint32_t ch = res.fileChannelId;
        ASSERT_EQ(ch, rec.fileChannelId) << what;
        const std::string save = rx.inbox.File("p2p-" + what);
        ASSERT_EQ(Receive(Offer(ch, "p.bin", content.size(), transport), save, 0), 1) << what;
        // Signals are carried both ways in every round, because an answer from one side may call
        // for another from the other side.
        ASSERT_TRUE(WaitFor([&] {
            sa.DeliverTo(sb);
            sb.DeliverTo(sa);
            Tick();
            return Ended(ch);
        }, 30s)) << what;
        EXPECT_EQ(rx.notify.Count(ch, true, 0), 1) << what;
        EXPECT_EQ(rx.notify.Count(ch, true, 1), 1) << what;
        EXPECT_EQ(rx.notify.Count(ch, false, 0), 0) << what;
        EXPECT_TRUE(ReadFile(save) == content) << what;
        EXPECT_EQ(tx.group->FileRelay()->SinkCount(), 1) << what;  // the receiver's way in
        // The same channel id cannot be given to a second peer send while the first lives.
        rec.path = U(tx.work.File("other"));
        WriteFile(tx.work.File("other"), "x");
        // Refused although the path is another one, so the channel id alone decides. The call may
        // touch res, which is why ch was kept apart.
        EXPECT_EQ(On([&] { return tx.fm->CreateSendFile(0, &rec, &res); }), 0) << what;
        EXPECT_EQ(On([&] { return tx.fm->StopFileTransfer(ch); }), 1);
        EXPECT_EQ(On([&] { return rx.fm->StopFileTransfer(ch); }), 1);
    }
    EXPECT_TRUE(server.Joins().empty());
    EXPECT_TRUE(tx.notify.Notes().empty());  // a peer send reports nothing
    EXPECT_TRUE(sa.p2p->IsP2PConnected(2));  // the UDP round punched the path
}

// A peer-form receive that cannot reach the sender reports one loss and then waits; applying
// a relay address moves it to the relay, where the file arrives.
TEST_F(ChannelTransfer, PeerFormReceiveThatCannotReachThePeerReportsOneLossThenTakesTheRelay) {
    struct Case {
        const char* what;
        uint8_t transport;
        bool signals;   // the two objects hear each other
        bool channel;   // the sender's relay has the channel, for the receiver at 127.0.0.2
    };
    const std::vector<Case> cases = {
        {"tcp: no such channel at the peer's relay", 1, true, false},
        {"tcp: the peer never answers", 1, false, false},
        {"tcp: the sender knows the receiver at another address", 1, true, true},
        {"udp: no such channel at the peer's relay", 0, true, false},
        {"udp: the path is never punched", 0, false, false},
    };
    Signals sa(1, tx.group), sb(2, rx.group);
    for (const Case& c : cases) {
        const std::string content = Pattern(300000, c.transport);
        // Uses the counter before it is raised, which still gives each case its own source file.
        const std::string src = tx.work.File(std::string("late-") + std::to_string(nextChannel));
        WriteFile(src, content);
        const uint32_t ch = ++nextChannel;
        tagChannelSendRecord rec;
        rec.path = U(src);
        rec.peerUserId = 2;
        rec.fileChannelId = ch;
        tagCreateFileResult res;
        // Without the channel no send exists at all, so a receiver that does reach the peer's
        // relay finds nothing there.
        if (c.channel) ASSERT_EQ(On([&] { return tx.fm->CreateSendFile(0, &rec, &res); }), 1) << c.what;
        const std::string save = rx.inbox.File("late-" + std::to_string(ch));
        ASSERT_EQ(Receive(Offer(ch, "late.bin", content.size(), c.transport), save, 0), 1) << c.what;
        ASSERT_TRUE(WaitFor([&] {
            if (c.signals) {
                sa.DeliverTo(sb);
                sb.DeliverTo(sa);
            }
            if (c.channel) sa.p2p->AddP2P(2, 0x7F000002, rx.group->GetUdpPort(), 0x7F000002, rx.group->GetUdpPort(), false);
            // Each round puts another second on the clock, so waiting times inside the code run
            // out quickly.
            clock.Jump(1000);
            Tick();
            return rx.notify.Count(ch, false, 0) >= 1;
        }, 30s)) << c.what;
        // Further checks must not repeat the report: the receive says once that it lost the peer
        // and then stays quiet.
        for (int i = 0; i < 3; ++i) Tick();
        EXPECT_EQ(rx.notify.Count(ch, false, 0), 1) << c.what;
        // The loss is not an end; the receive must still be there to take the relay address below.
        EXPECT_FALSE(Ended(ch)) << c.what;
        EXPECT_FALSE(fs::exists(save)) << c.what;
        EXPECT_EQ(tx.group->FileRelay()->SinkCount(), 0) << c.what;
        // The sender moves to the relay on the same channel, the receive follows.
        On([&] { return tx.fm->StopFileTransfer(ch); });
        // The same record is used again with TCP and a relay address, whatever transport the case
        // began with.
        rec.transport = 1;
        rec.relay = relay;
        ASSERT_EQ(On([&] { return tx.fm->CreateSendFile(1, &rec, &res); }), 1) << c.what;
        ASSERT_EQ(On([&] { return tx.fm->StartSendFile(ch, nullptr); }), 1) << c.what;
        // Same channel and save path, but now type 1, which moves the waiting receive to the
        // relay.
        ASSERT_EQ(Receive(Offer(ch, "late.bin", content.size(), 1), save, 1), 1) << c.what;
        ASSERT_TRUE(WaitFor([&] { return Ended(ch); }, 30s)) << c.what;
        EXPECT_EQ(rx.notify.Count(ch, true, 1), 1) << c.what;
        EXPECT_TRUE(ReadFile(save) == content) << c.what;
        On([&] { return tx.fm->StopFileTransfer(ch); });
        On([&] { return rx.fm->StopFileTransfer(ch); });
    }
}

TEST_F(ChannelTransfer, SameRelayAgainKeepsTheReceiverAndAsksAgain) {
    const std::string content = Pattern(300000);
    const std::string src = tx.work.File("again");
    WriteFile(src, content);
    // One of the five blocks passes, so the receive stands still with the rest of the file
    // missing.
    server.SetPassLimit(1);
    const uint32_t ch = Send(src, 1);
    const auto offer = Offer(ch, "again.bin", content.size(), 1);
    const std::string save = rx.inbox.File("again.bin");
    WriteFile(save, "keep me");
    ASSERT_EQ(Receive(offer, save), 1);
    ASSERT_TRUE(WaitFor([&] { return Done(ch) >= 65536 && server.HeldCount() >= 1; }));
    // Held back: the old file stays at the save path until the whole work file replaces it.
    EXPECT_EQ(ReadFile(save), "keep me");
    server.DropHeld();
    server.SetPassLimit(-1);
    ASSERT_EQ(Receive(offer, save), 1);  // the same relay: no new receiver, the block is asked again
    ASSERT_TRUE(WaitFor([&] { return Ended(ch); }, 30s));
    EXPECT_EQ(rx.notify.Count(ch, true, 1), 1);
    EXPECT_TRUE(ReadFile(save) == content) << ReadFile(save).size();
    // One join for the sender and one for the receiver; a new receiver would have made a third.
    EXPECT_EQ(server.Joins().size(), 2u);
}

// A stopped receive leaves its work file and record; a new receive of the same file to the
// same save path goes on from the recorded count, one of another size starts at 0.
TEST_F(ChannelTransfer, StoppedReceiveResumesFromItsRecord) {
    const std::string content = Pattern(5 * 65536);
    const std::string src = tx.work.File("resume");
    WriteFile(src, content);
    const std::string save = rx.inbox.File("resume.bin");
    for (bool sameSize : {true, false}) {
        server.SetPassLimit(2);
        const uint32_t ch = Send(src, 1);
        // One byte less still needs five blocks, but the size no longer agrees with the record
        // left by the first receive.
        const uint64_t offered = sameSize ? content.size() : content.size() - 1;
        ASSERT_EQ(Receive(Offer(ch, "resume.bin", content.size(), 1), save), 1);
        // Every block has been asked for: two passed, three held.
        ASSERT_TRUE(WaitFor([&] { return Done(ch) >= 2 * 65536 && server.HeldCount() == 3; }));
        ASSERT_EQ(On([&] { return rx.fm->StopFileTransfer(ch); }), 1);
        EXPECT_TRUE(fs::exists(save + ".tmp"));
        EXPECT_TRUE(fs::exists(rx.work.File("resume.bin.temp")));
        server.DropHeld();
        server.SetPassLimit(-1);
        // The relay's count goes on across receives and rounds, so only the difference from here
        // on belongs to the new receive.
        const uint64_t before = server.BlocksPassed();
        ASSERT_EQ(Receive(Offer(ch, "resume.bin", offered, 1), save), 1);
        // Both receives use the same channel id, so the second success is the connection of the
        // new one.
        ASSERT_TRUE(WaitFor([&] { return rx.notify.Count(ch, true, 0) == 2; }));
        ASSERT_TRUE(WaitFor([&] { return Ended(ch); }));
        // Resumed: the three missing blocks; from 0: all five.
        EXPECT_EQ(server.BlocksPassed() - before, sameSize ? 3u : 5u) << sameSize;
        // Only the resumed receive was offered the true size, so only its file is compared with
        // the source.
        if (sameSize) {
            EXPECT_TRUE(ReadFile(save) == content);
            EXPECT_FALSE(fs::exists(rx.work.File("resume.bin.temp")));
        }
        On([&] { return rx.fm->StopFileTransfer(ch); });
        On([&] { return tx.fm->StopFileTransfer(ch); });
        // The next round saves to the same path and must not find this file there.
        fs::remove(save);
    }
}

TEST_F(ChannelTransfer, FailedFinalRenameIsReportedAndKeepsTheWorkFile) {
    // Two blocks, 65536 and 34464 bytes. The limit of one lets the first pass and holds the
    // second.
    const std::string content = Pattern(100000);
    const std::string src = tx.work.File("ren");
    WriteFile(src, content);
    server.SetPassLimit(1);
    const uint32_t ch = Send(src, 1);
    const std::string save = rx.inbox.File("ren.bin");
    ASSERT_EQ(Receive(Offer(ch, "ren.bin", content.size(), 1), save), 1);
    // The second block must be waiting at the relay before the path is blocked, or the receive
    // could finish first.
    ASSERT_TRUE(WaitFor([&] { return Done(ch) >= 65536 && server.HeldCount() >= 1; }));
    // A file cannot be renamed onto a directory, so the last step of the receive has to fail.
    fs::create_directories(save + "/inside");  // the save path cannot be taken any more
    server.PassHeld();
    ASSERT_TRUE(WaitFor([&] { return Ended(ch); }));
    EXPECT_EQ(rx.notify.Count(ch, false, 1), 1);
    EXPECT_EQ(rx.notify.Count(ch, true, 1), 0);
    // All the data is in the work file and the record is still beside it, so the failed rename
    // loses nothing.
    EXPECT_TRUE(ReadFile(save + ".tmp") == content);
    EXPECT_TRUE(fs::exists(rx.work.File("ren.bin.temp")));
}

TEST_F(ChannelTransfer, OfferedNamesBecomePlainNamesInsideTheFolders) {
    struct Case {
        const char* offered;
        const char* plain;  // null: refused
    };
    // Both kinds of slash count as separators and only the part behind the last one is kept. If
    // that part is "..", no name is left and the offer is refused.
    const std::vector<Case> cases = {
        {"../evil.bin", "evil.bin"}, {"a/b/c.bin", "c.bin"}, {"x\\..\\y.bin", "y.bin"},
        {"..", nullptr},             {"dir/..", nullptr},    {"a\\..", nullptr},
    };
    const std::string content = Pattern(70000);
    const std::string src = tx.work.File("named");
    WriteFile(src, content);
    for (const auto& c : cases) {
        tagCreateFileResult res;
        // A refused offer never gets as far as a connection, so it needs no real send and a fixed
        // id will do.
        const uint32_t live = c.plain ? Send(src, 1) : 0x6D000000u;
        const auto offer = Offer(live, c.offered, content.size(), 1);
        const int made = On([&] { return rx.fm->CreateRsvFile(1, &offer, &res); });
        ASSERT_EQ(made, c.plain ? 1 : 0) << c.offered;
        if (!c.plain) continue;
        // With an empty save path the file goes into the receive folder given to Init, under its
        // plain name.
        ASSERT_EQ(On([&] { return rx.fm->StartRsvFile(live, u"", nullptr); }), 1) << c.offered;
        ASSERT_TRUE(WaitFor([&] { return Ended(live); })) << c.offered;
        EXPECT_TRUE(ReadFile(rx.inbox.File(c.plain)) == content) << c.offered;
        On([&] { return tx.fm->StopFileTransfer(live); });
    }
    // Nothing landed beside the folders.
    EXPECT_FALSE(fs::exists(fs::path(rx.work.Path()).parent_path() / "evil.bin.temp"));
    EXPECT_FALSE(fs::exists(fs::path(rx.inbox.Path()).parent_path() / "evil.bin"));
}

TEST_F(ChannelTransfer, TwoTransfersAtOnce) {
    // Different sizes and seeds, 32 and 48 blocks, so data that strayed from one channel to the
    // other would show in the comparison.
    const std::string c1 = Pattern(2 << 20, 1), c2 = Pattern(3 << 20, 2);
    WriteFile(tx.work.File("one"), c1);
    WriteFile(tx.work.File("two"), c2);
    // One over UDP and one over TCP, both connected before either receive begins.
    const uint32_t a = Send(tx.work.File("one"), 0), b = Send(tx.work.File("two"), 1);
    ASSERT_EQ(Receive(Offer(a, "one", c1.size(), 0), rx.inbox.File("one")), 1);
    ASSERT_EQ(Receive(Offer(b, "two", c2.size(), 1), rx.inbox.File("two")), 1);
    ASSERT_TRUE(WaitFor([&] { return Ended(a) && Ended(b); }, 60s));
    EXPECT_TRUE(ReadFile(rx.inbox.File("one")) == c1);
    EXPECT_TRUE(ReadFile(rx.inbox.File("two")) == c2);
}

using Pull = mcurelay::FilePull;

// A peer send (type 0) waits for the other end's receivers: they reach this client's relay
// along the punched path (UDP) or by TCP, and the file is served through the sink made there.
TEST_F(ChannelTransfer, PeerSendServesThePeersReceiverOverUdpAndTcp) {
    mcurelay::P2PStub na(1), nb(2);
    auto* pa = static_cast<CMTP2P*>(CreateP2P(na, tx.group));
    auto* pb = static_cast<CMTP2P*>(CreateP2P(nb, rx.group));
    // Each object is told its own address here and the other's by AddP2P below, so no signalling
    // has to be carried in this test.
    na.own = {relay.ip0, relay.ip0, tx.group->GetUdpPort(), tx.group->GetUdpPort(), 0, false};
    nb.own = {relay.ip0, relay.ip0, rx.group->GetUdpPort(), rx.group->GetUdpPort(), 0, false};
    pa->AddP2P(2, relay.ip0, rx.group->GetUdpPort(), relay.ip0, rx.group->GetUdpPort(), false);
    pb->AddP2P(1, relay.ip0, tx.group->GetUdpPort(), relay.ip0, tx.group->GetUdpPort(), false);
    for (uint32_t tcp : {0u, 1u}) {
        const std::string content = Pattern((1 << 20) + 3, tcp);
        const std::string src = tx.work.File("peer" + std::to_string(tcp));
        WriteFile(src, content);
        // No channel id is set this time; the id to use is the one that comes back in res.
        tagChannelSendRecord rec;
        rec.path = U(src);
        rec.peerUserId = 2;
        rec.transport = tcp;
        tagCreateFileResult res;
        ASSERT_EQ(On([&] { return tx.fm->CreateSendFile(0, &rec, &res); }), 1);
        EXPECT_EQ(res.fileSize, content.size());
        EXPECT_EQ(On([&] { return tx.fm->StartSendFile(res.fileChannelId, nullptr); }), 1);  // no sender
        {
            // The pulling end lives only in this block, so it is gone before the send is stopped.
            Pull pull(res.fileChannelId, content.size());
            pull.SetRelayGroup(rx.group);
            pull.Connect();
            pull.receiver = tcp ? CreateFileReceiverP2PTCP(pull, res.fileChannelId, 1, rx.group)
                                : CreateFileReceiverP2P(pull, res.fileChannelId, 1, rx.group);
            ASSERT_TRUE(pull.receiver);
            // The test calls this itself, in both rounds, in place of a real punching exchange.
            pb->OnP2PConnected(1, relay.ip0, tx.group->GetUdpPort());  // punched
            ASSERT_TRUE(WaitFor([&] {
                pull.receiver->IsDisconnected();
                return pull.Got().size() >= content.size();
            }, 30s)) << tcp;
            EXPECT_TRUE(pull.Got() == content) << tcp;
        }
        uint32_t b = 0;
        float r = 0;
        EXPECT_EQ(On([&] { return tx.fm->GetFileProcess(res.fileChannelId, b, r); }), 1);
        // The send's progress covers the whole file, although the data left through a sink and not
        // through a sender.
        EXPECT_EQ(b, content.size());
        EXPECT_EQ(On([&] { return tx.fm->StopFileTransfer(res.fileChannelId); }), 1);
        EXPECT_EQ(tx.group->FileRelay()->SinkCount(), 0) << tcp;  // the channel took its sinks along
    }
    EXPECT_TRUE(server.Joins().empty());
    EXPECT_TRUE(tx.notify.Notes().empty());  // a peer send reports nothing
    // Released here, while the groups they were made with are still alive.
    pa->Release();
    pb->Release();
}

// A far end that answers requests with scripted blocks.
class BadServe : public CFileChannel, public IFileSenderNotify {
public:
    BadServe(uint32_t id, std::function<std::string(uint32_t, uint32_t)> f) : CFileChannel(id), answer(std::move(f)) {}
    ~BadServe() override {
        // The sender reports to this object, so it is let go before the connections and the rest
        // of the object.
        if (sender) sender->Release();
        ReleaseConnections();
    }
    std::function<std::string(uint32_t, uint32_t)> answer;
    IFileSender* sender = nullptr;
    // Set in the sender's callback and polled by the test, hence atomic.
    std::atomic<bool> connected{false};
    void OnFileSenderNotifyConnected(uint32_t, bool) override { connected = true; }
    void OnFileChannelDataFromReceiver(const char* d, int len) override {
        uint32_t pos = 0, n = 0;
        // A request whose header cannot be read gets no answer.
        if (!diskio::ReadHeader(d, len, pos, n)) return;
        const std::string b = answer(pos, n);
        OnFileChannelData(b.data(), int(b.size()));
    }
};

// An 8-byte header, position then count, both little-endian, followed by the data. The count and
// the real number of bytes are given apart so that they can disagree: Block(0, 65536, 65535)
// claims one byte more than it holds.
std::string Block(uint32_t pos, uint32_t count, size_t bytes) {
    std::string b(8, '\0');
    diskio::PutLE32(b.data(), pos);
    diskio::PutLE32(b.data() + 4, count);
    return b + std::string(bytes, 'z');
}

TEST_F(ChannelTransfer, BadBlocksAndOffsetsFailTheReceiveOnce) {
    struct Case {
        const char* what;
        std::function<std::string(uint32_t, uint32_t)> answer;
    };
    // Three full blocks and one of 3392 bytes. A block that starts at 200000 lies wholly behind
    // the end.
    const uint32_t size = 200000;
    const std::vector<Case> cases = {
        {"another position", [](uint32_t p, uint32_t n) { return Block(p + 10, n, n); }},
        {"longer than asked", [](uint32_t p, uint32_t n) { return Block(p, n + 1, n + 1); }},
        {"count and data differ", [](uint32_t p, uint32_t n) { return Block(p, n, n - 1); }},
        {"empty block", [](uint32_t p, uint32_t) { return Block(p, 0, 0); }},
        {"past the end", [](uint32_t, uint32_t n) { return Block(size, n, n); }},
    };
    for (const auto& c : cases) {
        BadServe far(++nextChannel, c.answer);
        far.SetRelayGroup(tx.group);
        far.Connect();
        far.sender = CreateFileSenderTCP(far, far.GetFileChannelID(), relay.ip0, 0, 0, relay.port, 0, {}, 0, {}, {},
                                         tx.group);
        ASSERT_TRUE(far.sender);
        // The far end must be at the relay before the receive starts asking, as Send makes sure of
        // for real sends.
        ASSERT_TRUE(WaitFor([&] { return far.connected.load(); }));
        const uint32_t ch = far.GetFileChannelID();
        const std::string save = rx.inbox.File(std::string("bad-") + std::to_string(ch));
        ASSERT_EQ(Receive(Offer(ch, "bad.bin", size, 1), save), 1) << c.what;
        ASSERT_TRUE(WaitFor([&] { return Ended(ch); })) << c.what;
        // Delivers whatever is still queued, so a second report of the same failure would be seen
        // by the count below.
        loop.Flush();
        EXPECT_EQ(rx.notify.Count(ch, false, 1), 1) << c.what;
        EXPECT_EQ(rx.notify.Count(ch, true, 1), 0) << c.what;
        EXPECT_FALSE(fs::exists(save)) << c.what;
        On([&] { return rx.fm->StopFileTransfer(ch); });
    }
}

// Failed checks belong to one send: a send whose relay never answers reports a failed
// connection at its tenth failed check; a send that connected meanwhile reports none.
TEST_F(ChannelTransfer, FailedChecksAreCountedPerSend) {
    mcurelay::RawSocket dead;  // UDP that never answers, no TCP behind its port
    WriteFile(tx.work.File("good"), "g");
    WriteFile(tx.work.File("lost"), "l");
    // Send returns only after the connection, so this one is connected before the failing send is
    // even made.
    const uint32_t good = Send(tx.work.File("good"), 0);
    tagChannelSendRecord rec;
    rec.path = U(tx.work.File("lost"));
    rec.fileChannelId = ++nextChannel;
    rec.transport = 0;
    rec.relay = relay;
    // A copy of the working relay address with only the port changed, so the dead port is the one
    // difference between the two sends.
    rec.relay.port = dead.Port();
    tagCreateFileResult res;
    ASSERT_EQ(On([&] { return tx.fm->CreateSendFile(1, &rec, &res); }), 1);
    // Starting succeeds even though nothing will answer; the failure shows only in the checks.
    ASSERT_EQ(On([&] { return tx.fm->StartSendFile(res.fileChannelId, nullptr); }), 1);
    const uint32_t lost = res.fileChannelId;
    clock.Jump(2001);
    int ticks = 0;
    ASSERT_TRUE(WaitFor([&] {
        ++ticks;
        Tick();
        return tx.notify.Count(lost, false, 0) >= 1;
    }));
    // A lower bound, since a tick may pass that does not count as a failed check.
    EXPECT_GE(ticks, 10);
    EXPECT_EQ(tx.notify.Count(lost, false, 0), 1);
    EXPECT_EQ(tx.notify.Count(good, false, 0), 0);
    Tick();
    EXPECT_EQ(tx.notify.Count(lost, false, 0), 2);  // every further check reports again
}

}  // namespace
