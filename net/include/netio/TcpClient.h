#pragma once
// Outgoing TCP links: the notified client, the silent probe, and the address helpers.
//
// Every link carries one validation header per direction (u32 type, u32 length, data) and
// then frames of a u32 length and the payload, all big-endian. Objects are made by the
// factories below and ended by their own Release, never deleted by the caller.
#include <chrono>
#include <cstdint>
#include <string>

namespace netio {
// Largest frame payload a link accepts; a longer announced frame closes the link at once.
inline constexpr uint32_t kMaxFrameLength = 66560;
// Largest validation data a link accepts; a longer announced header closes the link at once.
inline constexpr uint32_t kMaxValidateLength = 65536;

// Proxy types of the factories; any other value connects directly.
inline constexpr int kProxyHttp = 1;
inline constexpr int kProxySocks5 = 2;

// Time limits of a connection attempt. Zero disables a limit.
struct TcpClientTimeouts {
    // Name resolution and each single connection attempt (to the target or the proxy).
    std::chrono::milliseconds connect{30000};
    // The whole proxy handshake, from the proxy connection to the accepted tunnel.
    std::chrono::milliseconds handshake{30000};
};
// Process-wide limits, read by every client created afterwards.
void SetTcpClientTimeouts(const TcpClientTimeouts& timeouts);
TcpClientTimeouts GetTcpClientTimeouts();
}  // namespace netio

// Called on the client's I/O thread, possibly before the factory has returned. Release may
// be called from inside any of them: the object is then closed at once and deleted when its
// thread ends.
class ITcpClientNotify {
public:
    // Once, when the link stands (after a proxy, once the tunnel is accepted), before the
    // first byte is read. The owner sends its validation header here (a raw Send).
    virtual void OnTcpClientNotifyConnected() = 0;
    // At most once, for any end of the link other than Release, connection failures included.
    virtual void OnTcpClientNotifyDisconnected() = 0;
    // The peer's validation header; false closes the link. Data is valid during the call only.
    virtual bool OnTcpClientNotifyValidate(uint32_t type, const char* data, int len) = 0;
    // One received frame; false closes the link. Data is valid during the call only.
    virtual bool OnTcpClientNotifyReceivedFrame(const char* data, int len) = 0;

protected:
    virtual ~ITcpClientNotify() = default;
};

// Callable from any thread.
class ITcpClient {
public:
    virtual bool IsDisconnected() = 0;
    // Closes the link without notification, waits for the I/O thread and deletes the object.
    virtual void Release() = 0;
    // Queues the bytes, framed (a 4-byte big-endian length first) or raw. Dropped while the
    // link does not stand (before OnTcpClientNotifyConnected, after it ended) and when data
    // is null or len is 0 or less. Writes go out one at a time in queue order.
    virtual void Send(const char* data, int len, bool raw = false) = 0;
    // Queued buffers that no write has taken yet.
    virtual int GetPendingCount() = 0;
    // Addresses in host byte order; 0 while the link does not stand or is not IPv4.
    virtual uint32_t GetLocalIP() = 0;
    virtual uint16_t GetLocalPort() = 0;
    virtual uint32_t GetPeerIP() = 0;
    // Deletes every queued buffer; a write already under way is finished.
    virtual void ClearSendQueue() = 0;

protected:
    virtual ~ITcpClient() = default;
};

// Starts a connection attempt on a thread of its own and returns at once; null when the
// object or its thread cannot be made. proxyType: netio::kProxyHttp, netio::kProxySocks5,
// or anything else for a direct connection.
ITcpClient* CreateTcpClient(ITcpClientNotify& notify, const std::string& host, uint16_t port,
                            int proxyType = 0, const std::string& proxyHost = {},
                            uint16_t proxyPort = 0, const std::string& proxyUser = {},
                            const std::string& proxyPassword = {});
// As CreateTcpClient, binding localPort (when not 0) before a direct connection; the local
// port is ignored with a proxy.
ITcpClient* CreateTcpClientEx(ITcpClientNotify& notify, const std::string& host, uint16_t port,
                              uint16_t localPort, int proxyType = 0,
                              const std::string& proxyHost = {}, uint16_t proxyPort = 0,
                              const std::string& proxyUser = {},
                              const std::string& proxyPassword = {});
// A probe: connects like CreateTcpClient but reports nothing; everything received is
// parsed and dropped. The owner polls IsDisconnected.
ITcpClient* CreateTcpConn(const std::string& host, uint16_t port, int proxyType = 0,
                          const std::string& proxyHost = {}, uint16_t proxyPort = 0,
                          const std::string& proxyUser = {},
                          const std::string& proxyPassword = {});

// First resolved address of a dotted address or name as IPv4 in host byte order; 0 when
// it cannot be resolved or the first address is not IPv4. Blocks for the resolution.
uint32_t GetIpAddr(const std::string& host);
// Dotted-decimal text of an IPv4 address in host byte order (0x7F000001 gives 127.0.0.1).
std::string GetIpAddr(uint32_t ip);
