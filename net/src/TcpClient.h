#pragma once
// The outgoing connection: resolution, the optional proxy handshake, then the link.
#include <memory>
#include <string>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>

#include "Resolve.h"
#include "TcpLink.h"
#include "netio/TcpClient.h"

namespace netio {

struct ClientSettings {
    std::string host;
    uint16_t port = 0;
    uint16_t localPort = 0;
    int proxyType = 0;
    std::string proxyHost;
    uint16_t proxyPort = 0;
    std::string proxyUser;
    std::string proxyPassword;
};

// RFC 4648 Base64 with padding, no line breaks.
std::string Base64(const std::string& bytes);
// The HTTP CONNECT request for a target, with the Basic authorisation line when user is set.
std::string HttpConnectRequest(const ClientSettings& s);

class CTcpClientBase : public CTcpLink, public ITcpClient {
public:
    explicit CTcpClientBase(ClientSettings settings);
    ~CTcpClientBase() override;

    bool IsDisconnected() override { return LinkClosed(); }
    void Release() override { ReleaseLink(); }
    void Send(const char* data, int len, bool raw) override { QueueSend(data, len, raw); }
    int GetPendingCount() override { return GetCount(); }
    uint32_t GetLocalIP() override { return LocalIp(); }
    uint16_t GetLocalPort() override { return LocalPort(); }
    uint32_t GetPeerIP() override { return PeerIp(); }
    void ClearSendQueue() override { Flush(); }

protected:
    // Once, when the link stands, before the first read.
    virtual void OnConnected() {}

private:
    void ThreadProc() override;
    void OnClosing() override;

    enum class Step { Resolving, Connecting, Handshake, Up };
    void ArmTimer(std::chrono::milliseconds limit);
    void OnResolved(Endpoints eps);
    void ConnectNext();
    void OnConnect(const boost::system::error_code& ec);
    void HttpHandshake();
    void OnHttpReply(const boost::system::error_code& ec, size_t headerBytes);
    void SocksGreet();
    void OnSocksMethod();
    void SocksRequest();
    void OnSocksTarget(Endpoints eps);
    void OnSocksReply();
    void Established(const char* early, size_t earlyLen);
    // Writes m_out, then reads exactly n bytes into m_in and continues with next.
    template <class Next>
    void Exchange(size_t n, Next next);
    template <class Next>
    void ReadExactly(size_t n, Next next);

    const ClientSettings m_settings;
    const TcpClientTimeouts m_timeouts;
    Step m_step = Step::Resolving;
    Endpoints m_endpoints;
    size_t m_nextEndpoint = 0;
    bool m_bindLocal = false;
    boost::asio::steady_timer m_timer;
    boost::asio::steady_timer m_handshakeTimer;
    unsigned m_timerGeneration = 0;
    std::shared_ptr<CResolveJob> m_resolve;
    std::string m_out;
    std::string m_in;
    boost::asio::streambuf m_reply;
};

// Reports the link to its owner.
class CTcpClient final : public CTcpClientBase {
public:
    CTcpClient(ITcpClientNotify& notify, ClientSettings settings)
        : CTcpClientBase(std::move(settings)), m_notify(notify) {}

private:
    void OnConnected() override;
    void OnLinkDown() override;
    bool OnValidate(uint32_t type, const char* data, int len) override;
    bool OnFrame(const char* data, int len) override;

    ITcpClientNotify& m_notify;
};

// Reports nothing and accepts whatever arrives.
class CTcpConn final : public CTcpClientBase {
public:
    explicit CTcpConn(ClientSettings settings) : CTcpClientBase(std::move(settings)) {}

private:
    bool OnValidate(uint32_t, const char*, int) override { return !LinkClosed(); }
    bool OnFrame(const char*, int) override { return !LinkClosed(); }
};

}  // namespace netio
