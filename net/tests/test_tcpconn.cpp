/*
 * Checks the client made by CreateTcpConn, which has no owner to notify. The tests learn its state
 * by polling it and by watching the server's side, and they release each probe themselves.
 */
#include <gtest/gtest.h>

#include "ClientRecorder.h"

using namespace nettest;
using netpeers::Frame;
using netpeers::FrameServer;

class TcpConnTest : public NetTest {};

TEST_F(TcpConnTest, StaysUpWhateverThePeerSends) {
    FrameServer server;
    ITcpClient* probe = CreateTcpConn("127.0.0.1", server.Port());
    ASSERT_NE(probe, nullptr);
    ASSERT_TRUE(server.WaitConnections(1));
    ASSERT_TRUE(PollUntil([&] { return probe->GetLocalPort() != 0; }));
    // The remainder is 3440, so this is a short frame followed by a much longer one.
    server.Send(0, Frame("one") + Frame(std::string(70000 % 66560, 'x')));
    // A frame the probe sends back shows that it has read and parsed everything before it.
    probe->Send(netpeers::ValidationHeader(100).data(), 8, true);
    probe->Send("alive", 5);
    ASSERT_TRUE(server.WaitFrames(0, 1));
    EXPECT_FALSE(probe->IsDisconnected());
    probe->Release();
    EXPECT_TRUE(server.WaitClosed(0));
}

// With no notification to wait for, the end of a link shows up only through IsDisconnected.
TEST_F(TcpConnTest, EndsSilently) {
    {
        SCOPED_TRACE("proxy refuses");
        netpeers::HttpProxy::Options opt;
        opt.reply = "HTTP/1.1 502 Bad Gateway\r\n\r\n";
        netpeers::HttpProxy proxy(opt);
        ITcpClient* probe = CreateTcpConn("127.0.0.1", 9, netio::kProxyHttp, "127.0.0.1", proxy.Port());
        ASSERT_TRUE(PollUntil([&] { return probe->IsDisconnected(); }));
        probe->Release();
    }
    {
        SCOPED_TRACE("peer closes");
        FrameServer server;
        ITcpClient* probe = CreateTcpConn("127.0.0.1", server.Port());
        ASSERT_TRUE(server.WaitConnections(1));
        server.Close(0);
        ASSERT_TRUE(PollUntil([&] { return probe->IsDisconnected(); }));
        probe->Release();
    }
    {
        SCOPED_TRACE("released while connecting");
        // Zero limits keep a timeout from ending the attempt, so the probe is still connecting
        // when it is released.
        netio::SetTcpClientTimeouts({0ms, 0ms});
        netpeers::HangingPort hanging;
        ITcpClient* probe = CreateTcpConn("127.0.0.1", hanging.Port());
        EXPECT_FALSE(probe->IsDisconnected());
        probe->Release();
    }
}
