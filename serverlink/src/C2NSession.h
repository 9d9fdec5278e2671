#pragma once
// The session with the connection server: validation, the "XNS_C2N" / "CONNECT" request and
// its reply. Frames on this link are bare packets (no compression flag). Everything runs on
// the client's I/O thread.
#include <atomic>
#include <cstdint>
#include <string>

#include "TcpOwner.h"

class CC2NSessionNotify {
public:
    // The messaging server's address and the server's clock (seconds since 1970).
    virtual void OnServerAddress(const std::string& ip, uint16_t port, uint32_t time) = 0;

protected:
    virtual ~CC2NSessionNotify() = default;
};

class CC2NSession : public ITcpClientNotify, private srvlink::CTcpOwner {
public:
    explicit CC2NSession(CC2NSessionNotify& notify) : m_notify(notify) {}
    ~CC2NSession() override = default;

    bool Connect(const srvlink::LinkAddress& address) { return Open(*this, address); }

    // The request: "XNS_C2N" / "CONNECT", "fromuid" 0, "touid" 0.
    static std::string RequestBytes();
    // Reads an "ok" reply: false for a reply without a usable address.
    static bool ParseReply(const class CCmdPacket& reply, std::string& ip, uint16_t& port, uint32_t& time);

    void OnTcpClientNotifyConnected() override;
    void OnTcpClientNotifyDisconnected() override {}
    bool OnTcpClientNotifyValidate(uint32_t type, const char* data, int len) override;
    bool OnTcpClientNotifyReceivedFrame(const char* data, int len) override;

private:
    CC2NSessionNotify& m_notify;
    std::atomic<uint8_t> m_idle{0};
};
