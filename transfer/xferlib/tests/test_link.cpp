/*
 * Runs one link at a time against loopback servers and checks what the server and the link's owner
 * each see. Most calls on a link go through loop.Run, so they happen on the owner's thread, while
 * the test thread polls with WaitFor; that is why the recorder uses atomics and a mutex.
 * Keep-alives and the detection of a lost link depend on health checks, which the tests drive with
 * clock.Step instead of real waiting. No test deletes a link: it frees itself after
 * ReleaseConnections or after reporting a loss, so its pointer must not be used afterwards. The
 * last case repeats the life cycle on a Qt event loop.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "XferTestSupport.h"
#include "msgserver/MsgServer.h"
#include "netpeers/NetPeers.h"

using namespace xfertest;

namespace {

// The owner of a link: records what reaches it, on the owner's thread.
class Owner : public ISRVLINKFileNotify {
public:
    std::atomic<int> connected{0};
    std::atomic<int> disconnected{0};
    std::atomic<uint32_t> code{0};
    std::mutex lock;
    std::vector<std::string> cmds;
    // Runs on the owner's thread after the command is recorded; when unset the answer is 0. An
    // answer of 1 tells the link that the owner is done. It is not guarded by the lock, so set it
    // before the link opens.
    std::function<int(const CCmdPacket&)> onPacket;

    void OnConnected() override { ++connected; }
    void OnDisconnected(uint32_t c) override {
        // Stored before the counter goes up, so a test that sees disconnected above 0 reads the
        // code that belongs to it.
        code = c;
        ++disconnected;
    }
    int OnCmdPacket(const CCmdPacket& p) override {
        {
            // The inner scope drops the lock before the hook runs; a hook that called Packets()
            // would otherwise block on a mutex its own thread holds. Recording first also means
            // that the packet whose hook ends the link is still counted.
            std::lock_guard<std::mutex> g(lock);
            cmds.push_back(p.GetCmd());
        }
        return onPacket ? onPacket(p) : 0;
    }
    size_t Packets() {
        std::lock_guard<std::mutex> g(lock);
        return cmds.size();
    }
    std::vector<std::string> Cmds() {
        std::lock_guard<std::mutex> g(lock);
        return cmds;
    }
};

class LinkTest : public XferTest {
protected:
    SRVLINKFile* Make(Owner& owner) {
        SRVLINKFile* link = nullptr;
        loop.Run([&] {
            link = CreateYXFileClient(owner);
            ASSERT_TRUE(link->CreateWnd());
        });
        return link;
    }
    // A true result from Connect only says that the attempt has begun: it is true for a refused
    // port as well. Tests that need a validated link wait for owner.connected next.
    SRVLINKFile* Open(Owner& owner, uint16_t port) {
        SRVLINKFile* link = Make(owner);
        bool ok = false;
        loop.Run([&] { ok = link->Connect("127.0.0.1", port, 0, "", 0, "", ""); });
        EXPECT_TRUE(ok);
        return link;
    }
    void Release(SRVLINKFile* link) {
        loop.Run([&] { link->ReleaseConnections(); });
    }
    // Lets the health check run until the owner hears of the loss.
    bool StepUntilDisconnected(Owner& owner) {
        // The count is looked at before the clock moves, so a loss already reported costs no extra
        // step. Flush lets the loop handle what the step set off before the second look.
        return WaitFor([&] {
            if (owner.disconnected > 0) return true;
            clock.Step();
            loop.Flush();
            return owner.disconnected > 0;
        });
    }
    static CCmdPacket File(const char* cmd) { return CCmdPacket("XNS_FILE", cmd, 1, 1); }
    // A server that keeps its validation header back (SendRaw sends it when a test wants it).
    static msgserver::Server::Options Silent() {
        msgserver::Server::Options o;
        o.sendHeader = false;
        return o;
    }
};

TEST_F(LinkTest, ValidatesAndSendsRawFrames) {
    msgserver::Server server;
    Owner owner;
    SRVLINKFile* link = Open(owner, server.Port());
    ASSERT_TRUE(server.WaitHeader(0));
    // The header is 0x64, that is 100, as four big-endian bytes, then four zero bytes. The length
    // 8 must be given, since a plain literal would end at its first zero byte.
    EXPECT_EQ(server.Received(0).substr(0, 8), std::string("\0\0\0\x64\0\0\0\0", 8));
    ASSERT_TRUE(WaitFor([&] { return owner.connected == 1; }));
    CCmdPacket p = File("UPLOAD_REQ");
    p.PutAttrib("filename", std::string(200, 'n'));  // well over 16 bytes
    loop.Run([&] { EXPECT_TRUE(link->SendData(p)); });
    ASSERT_TRUE(server.WaitPackets(0, 1));
    const auto frames = server.Frames(0);
    ASSERT_EQ(frames.size(), 1u);
    // The first byte of a frame is a flag: 0 here for a plain packet, 1 in front of deflated data
    // as in BombEndsTheLink. The 200 equal characters would deflate well, yet the link sends them
    // plain.
    EXPECT_EQ(frames[0][0], 0);
    EXPECT_EQ(server.Packets(0)[0].GetAttrib("filename"), std::string(200, 'n'));
    Release(link);
    EXPECT_TRUE(server.WaitClosed(0));
}

// Packets given before the validation wait in the queue; once validated, later ones go to
// the connection at once, never ahead of those still queued.
TEST_F(LinkTest, PacketsKeepTheirOrderAcrossTheValidation) {
    msgserver::Server server(Silent());
    Owner owner;
    SRVLINKFile* link = Open(owner, server.Port());
    ASSERT_TRUE(server.WaitHeader(0));
    auto numbered = [](int i) {
        CCmdPacket p = File("UPLOAD_DATA");
        p.PutAttribUL("n", uint32_t(i));
        return p;
    };
    loop.Run([&] {
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(link->SendData(numbered(i)));
    });
    // Exactly 3 can be expected because nothing drains the queue while the server withholds its
    // header.
    EXPECT_EQ(link->QueuedPackets(), 3u);
    server.SendRaw(0, msgserver::ValidationHeader(100));
    ASSERT_TRUE(WaitFor([&] { return owner.connected == 1; }));
    // Each packet gets its own loop.Run, so the sends fall between the steps in which the loop
    // drains packets 0 to 2. Packet 3 overtaking packet 2 would show below as a wrong "n".
    for (int i = 3; i < 40; ++i) loop.Run([&] { EXPECT_TRUE(link->SendData(numbered(i))); });
    ASSERT_TRUE(server.WaitPackets(0, 40));
    const auto got = server.Packets(0);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(got[size_t(i)].GetAttribUL("n"), uint32_t(i));
    Release(link);
}

TEST_F(LinkTest, ConnectNeedsHostAndPort) {
    Owner owner;
    SRVLINKFile* link = Make(owner);
    loop.Run([&] {
        // Each call has just one bad argument, so either is enough for a refusal. The refusal is
        // the return value alone; the owner gets no OnDisconnected for it.
        EXPECT_FALSE(link->Connect("", 5000, 0, "", 0, "", ""));
        EXPECT_FALSE(link->Connect("127.0.0.1", 0, 0, "", 0, "", ""));
    });
    Release(link);
    EXPECT_EQ(owner.disconnected, 0);
}

TEST_F(LinkTest, DeliversFileTransferPacketsOnly) {
    msgserver::Server server;
    Owner owner;
    std::atomic<bool> onOwnerThread{true};
    owner.onPacket = [&](const CCmdPacket&) {
        if (!loop.OnLoopThread()) onOwnerThread = false;
        return 0;
    };
    SRVLINKFile* link = Open(owner, server.Port());
    ASSERT_TRUE(WaitFor([&] { return owner.connected == 1; }));
    server.SendFrame(0, std::string(1, '\7'));              // one byte: a keep-alive whatever its value
    server.SendFrame(0, std::string("\2", 1) + "junk");     // an unknown flag
    server.Push(0, CCmdPacket("XNS_IM", "MESSAGE", 0, 0));  // another namespace
    server.Push(0, File("UPLOAD_DATA"), true);              // deflated on the server's stream
    server.Push(0, File("UPLOAD_OVER"));
    // Frames are handled in order, so once "UPLOAD_OVER" is in, the three unwanted frames before
    // it have been dealt with. The exact list below then proves they were dropped.
    ASSERT_TRUE(WaitFor([&] { return owner.Packets() == 2; }));
    EXPECT_EQ(owner.Cmds(), (std::vector<std::string>{"UPLOAD_DATA", "UPLOAD_OVER"}));
    EXPECT_TRUE(onOwnerThread);
    Release(link);
}

TEST_F(LinkTest, HandlerDoneReleasesAfterTheDrain) {
    msgserver::Server server;
    Owner owner;
    owner.onPacket = [](const CCmdPacket& p) { return p.GetCmd() == "UPLOAD_OVER" ? 1 : 0; };
    SRVLINKFile* link = Open(owner, server.Port());
    ASSERT_TRUE(WaitFor([&] { return owner.connected == 1; }));
    // Hold the owner's thread until three packets wait, so that one drain takes them all.
    std::atomic<bool> go{false}, holding{false};
    // loop.Run keeps its caller until the lambda ends, so a second thread has to make this call;
    // the test thread stays free to push packets and set go.
    std::thread holder([&] {
        loop.Run([&] {
            holding = true;
            WaitFor([&] { return go.load(); });
        });
    });
    ASSERT_TRUE(WaitFor([&] { return holding.load(); }));
    server.Push(0, File("UPLOAD_OVER"));
    server.Push(0, File("UPLOAD_DATA"));
    server.Push(0, File("UPLOAD_DATA"));
    // Kept in a variable and asserted only after the join: leaving the test here would destroy a
    // running std::thread, which terminates the program, and would leave the loop waiting for go.
    const bool pooled = WaitFor([&] { return link->PooledPackets() == 3; });
    go = true;
    holder.join();
    ASSERT_TRUE(pooled);
    // The first packet already answered 1, but the two others taken by the same drain are still
    // delivered. Only then does the link close, so the packet pushed later does not arrive.
    ASSERT_TRUE(WaitFor([&] { return owner.Packets() == 3; }));
    EXPECT_TRUE(server.WaitClosed(0));  // the link released itself
    server.Push(0, File("UPLOAD_DATA"));
    loop.Flush();
    EXPECT_EQ(owner.Packets(), 3u);
    EXPECT_EQ(owner.disconnected, 0);
}

TEST_F(LinkTest, KeepAliveAfterElevenIdleChecks) {
    msgserver::Server server;
    Owner owner;
    SRVLINKFile* link = Open(owner, server.Port());
    ASSERT_TRUE(WaitFor([&] { return owner.connected == 1; }));
    for (uint32_t i = 1; i <= 10; ++i) {
        clock.Step();
        // Waiting for each check before the next step keeps the steps from merging, so ten steps
        // are ten checks, one short of a keep-alive.
        ASSERT_TRUE(WaitFor([&] { return link->HealthChecks() >= i; }));
    }
    EXPECT_TRUE(server.Frames(0).empty());
    clock.Step();
    ASSERT_TRUE(server.WaitFrames(0, 1));
    EXPECT_EQ(server.Frames(0)[0], std::string(1, '\0'));
    // A sent packet restarts the count.
    loop.Run([&] { link->SendData(File("UPLOAD_DATA")); });
    ASSERT_TRUE(server.WaitPackets(0, 1));
    const uint32_t base = link->HealthChecks();
    for (uint32_t i = 1; i <= 10; ++i) {
        clock.Step();
        ASSERT_TRUE(WaitFor([&] { return link->HealthChecks() >= base + i; }));
    }
    // One keep-alive and one packet: ten checks after the send are again one too few.
    EXPECT_EQ(server.Frames(0).size(), 2u);
    Release(link);
}

// Until the server's validation header arrives only our own header goes out: a keep-alive
// from the idle checks could otherwise slip in ahead of it while the link comes up.
TEST_F(LinkTest, NoKeepAliveBeforeValidation) {
    msgserver::Server server(Silent());
    Owner owner;
    SRVLINKFile* link = Open(owner, server.Port());
    ASSERT_TRUE(server.WaitHeader(0));
    // Twelve checks are one more than a validated link needs for a keep-alive, so silence here is
    // due to the missing validation.
    for (uint32_t i = 1; i <= 12; ++i) {
        clock.Step();
        ASSERT_TRUE(WaitFor([&] { return link->HealthChecks() >= i; }));
    }
    loop.Flush();
    EXPECT_EQ(server.Received(0), std::string("\0\0\0\x64\0\0\0\0", 8));
    EXPECT_EQ(owner.connected, 0);
    EXPECT_EQ(owner.disconnected, 0);
    Release(link);
}

TEST_F(LinkTest, ServerHeaderOfAnotherTypeFails) {
    msgserver::Server::Options o;
    o.headerType = 101;
    msgserver::Server server(o);
    Owner owner;
    // The result is dropped on purpose: the link closes the connection over type 101 and frees
    // itself once the next health check has reported the loss.
    Open(owner, server.Port());
    ASSERT_TRUE(server.WaitClosed(0));
    ASSERT_TRUE(StepUntilDisconnected(owner));
    EXPECT_EQ(owner.connected, 0);
    EXPECT_EQ(owner.code, xferlib::kLostByCheck);
    // The link released itself after telling the owner.
}

TEST_F(LinkTest, RefusedPortReportsDisconnected) {
    netpeers::RefusedPort refused;
    Owner owner;
    Open(owner, refused.Port());
    ASSERT_TRUE(StepUntilDisconnected(owner));
    EXPECT_EQ(owner.disconnected, 1);
    EXPECT_EQ(owner.connected, 0);
}

TEST_F(LinkTest, BombEndsTheLink) {
    msgserver::Server server;
    Owner owner;
    Open(owner, server.Port());
    ASSERT_TRUE(WaitFor([&] { return owner.connected == 1; }));
    // The braces zero the allocator fields, which deflateInit reads; null there selects zlib's own
    // allocator.
    z_stream z{};
    deflateInit(&z, 9);
    // 2 MiB of zeros deflate to a few kilobytes, so the frame is small on the wire and large only
    // once inflated.
    std::string zeros(2u << 20, '\0');
    std::string out(zeros.size(), '\0');
    z.next_in = reinterpret_cast<unsigned char*>(zeros.data());
    z.avail_in = static_cast<uInt>(zeros.size());
    z.next_out = reinterpret_cast<unsigned char*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // A sync flush writes out all pending input up to a byte boundary without ending the stream,
    // so the receiver can inflate the whole frame.
    deflate(&z, Z_SYNC_FLUSH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    server.SendFrame(0, "\1" + out);
    ASSERT_TRUE(server.WaitClosed(0));
    ASSERT_TRUE(StepUntilDisconnected(owner));
    EXPECT_EQ(owner.Packets(), 0u);
}

// Release before connecting, while connecting, once connected and with packets queued:
// nothing reaches the owner afterwards and the link frees itself.
TEST_F(LinkTest, ReleaseInEveryState) {
    msgserver::Server server;
    netpeers::HangingPort hanging;
    {
        Owner owner;
        // The owner dies at the end of this scope, so the link must let go of it within
        // ReleaseConnections.
        Release(Make(owner));
    }
    {
        Owner owner;
        Release(Open(owner, hanging.Port()));
        clock.Step();
        loop.Flush();
        EXPECT_EQ(owner.disconnected, 0);
    }
    {
        Owner owner;
        SRVLINKFile* link = Open(owner, server.Port());
        ASSERT_TRUE(WaitFor([&] { return owner.connected == 1; }));
        loop.Run([&] {
            // The sends and the release share one loop.Run, so the loop gets no turn between them.
            for (int i = 0; i < 50; ++i) link->SendData(File("UPLOAD_DATA"));
            link->ReleaseConnections();
            EXPECT_FALSE(link->SendData(File("UPLOAD_DATA")));  // closing: refused
        });
        server.Push(0, File("UPLOAD_OVER"));
        clock.Step();
        loop.Flush();
        EXPECT_EQ(owner.Packets(), 0u);
        EXPECT_EQ(owner.disconnected, 0);
    }
    {
        // Released from inside its own callback.
        Owner owner;
        SRVLINKFile* link = nullptr;
        // Captures link by reference because Open assigns it later; packets are pushed only after
        // that.
        owner.onPacket = [&](const CCmdPacket&) {
            link->ReleaseConnections();
            return 0;
        };
        link = Open(owner, server.Port());
        ASSERT_TRUE(WaitFor([&] { return owner.connected == 1; }));
        // Connection 1, since the block above used connection 0 of this server and the first two
        // never reached it.
        server.Push(1, File("UPLOAD_DATA"));
        server.Push(1, File("UPLOAD_DATA"));
        ASSERT_TRUE(WaitFor([&] { return owner.Packets() >= 1; }));
        loop.Flush();
        // A release from inside the callback drops the second packet even if it is already
        // waiting, unlike an answer of 1, which lets the drain finish.
        EXPECT_EQ(owner.Packets(), 1u);
    }
}

}  // namespace

namespace {

// The host's target: a hidden window on a thread with a Qt event loop.
TEST(LinkOnHiddenWindow, ConnectsDeliversAndFreesItself) {
    // Static because QCoreApplication keeps references to argc and argv for its whole life, and it
    // is not deleted here.
    static int argc = 1;
    static char name[] = "xferlib_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    // The link lives on the test thread here, so its callbacks run only while this loop processes
    // events; a blocking wait would hold them up. After 5 seconds the last pred() call still gives
    // the real outcome.
    auto pump = [](const std::function<bool()>& pred) {
        QElapsedTimer t;
        t.start();
        while (!pred() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return pred();
    };
    msgserver::Server server;
    Owner owner;
    SRVLINKFile* link = CreateYXFileClient(owner);
    ASSERT_TRUE(link->CreateWnd());
    ASSERT_TRUE(link->Connect("127.0.0.1", server.Port(), 0, "", 0, "", ""));
    ASSERT_TRUE(pump([&] { return owner.connected == 1; }));
    server.Push(0, CCmdPacket("XNS_FILE", "UPLOAD_OVER", 0, 0));
    ASSERT_TRUE(pump([&] { return owner.Packets() == 1; }));
    link->ReleaseConnections();
    // The link frees itself on a later turn of the event loop, hence the pump. The count covers
    // the class, so links left by earlier tests would fail this too.
    EXPECT_TRUE(pump([&] { return SRVLINKFile::LiveLinks() == 0; }));
    EXPECT_TRUE(server.WaitClosed(0));
}

}  // namespace
