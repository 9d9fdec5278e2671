#pragma once
// The link to the messaging server: validation, frames in and out, and the keep-alive rule
// that the router's once-a-second check applies.
#include <atomic>
#include <cstdint>

#include "TcpOwner.h"

class CClientTCPNotify {
public:
    // The server's validation data (one length-prefixed string); true accepts it.
    virtual bool CheckValidateData(const char* data, int len) = 0;
    // The server's validation was accepted: the link stands.
    virtual void OnIMConnected() = 0;
    // A received frame of more than one byte; false closes the link.
    virtual bool OnIMFrame(const char* data, int len) = 0;

protected:
    virtual ~CClientTCPNotify() = default;
};

class CClientTCP : public ITcpClientNotify, private srvlink::CTcpOwner {
public:
    // Idle checks in a row after which a keep-alive frame goes out (on the next one).
    static constexpr uint8_t kIdleChecks = 10;

    explicit CClientTCP(CClientTCPNotify& notify) : m_notify(notify) {}
    ~CClientTCP() override = default;

    bool Connect(const srvlink::LinkAddress& address) { return Open(*this, address); }
    // One frame; restarts the idle count even without a client.
    void Send(const char* data, int len);
    uint32_t GetLocalIP();
    // True when the link is down. Otherwise counts one idle check unless writes are
    // pending, and on the eleventh in a row writes the keep-alive frame (one byte, 0).
    bool KeepAlive();
    // The server's validation was accepted and the connection has not ended.
    bool IsUp();
    bool IsDown();
    uint8_t IdleCount() const { return m_idle.load(); }

    void OnTcpClientNotifyConnected() override { SendValidationHeader(); }
    void OnTcpClientNotifyDisconnected() override {}
    bool OnTcpClientNotifyValidate(uint32_t type, const char* data, int len) override;
    bool OnTcpClientNotifyReceivedFrame(const char* data, int len) override;

private:
    CClientTCPNotify& m_notify;
    std::atomic<uint8_t> m_idle{0};
    std::atomic<bool> m_validated{false};
};
