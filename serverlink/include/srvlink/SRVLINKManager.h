#pragma once
// The client's link to the messaging service: one object per connection attempt. It asks
// the connection server for a messaging server, connects to it, queues outgoing command
// packets for its sender thread and hands every incoming packet, and every change of the
// connection state, to its consumer.
#include <cstdint>
#include <string>

class CCmdPacket;

// Synthetic packets of the connection state: namespace "XNS_CONNECT_SERVER", attribute
// "CONNECT_STATUS".
inline constexpr const char* kSrvlinkStatusXns = "XNS_CONNECT_SERVER";
inline constexpr const char* kSrvlinkStatusKey = "CONNECT_STATUS";
inline constexpr uint32_t kSrvlinkConnected = 4128;
inline constexpr uint32_t kSrvlinkDisconnected = 4129;

// The consumer's connection settings (wide texts, converted to UTF-8 by Connect).
struct tagServerRecord {
    std::u16string host;  // connection-server host name or dotted address
    uint16_t port = 0;
    int proxyType = 0;  // 1 HTTP CONNECT, 2 SOCKS5, other values direct
    std::u16string proxyHost;
    std::u16string proxyPort;  // decimal text: leading digits, 0 when none
    std::u16string proxyUser;
    std::u16string proxyPassword;
};

// Shared with the peer-to-peer code, which sends it under these field names.
struct tagSessionInfo {
    uint32_t localip = 0;
    uint32_t natip = 0;
    uint16_t localudpport = 0;
    uint16_t natudpport = 0;
    uint16_t nattype = 0;
    uint8_t upnp = 0;
};

// Implemented by the consumer.
class CSRVLINKManagerNotify {
public:
    // Every received packet and the synthetic state packets (reason set for 4129). The
    // packet is valid during the call only, and the notified side may take it. Runs on the
    // UI thread, or on the network thread while CanDispatchDirect answers true.
    virtual void OnRecvCmdPacket(CCmdPacket& packet, uint32_t param, uint32_t reason) = 0;
    // True suspends that round of the link check and keep-alive (called once a second on
    // the link's sender thread).
    virtual bool SkipLinkCheck() = 0;
    // True hands a received packet over at once on the network thread; false queues it for
    // the UI thread. Asked for each received frame.
    virtual bool CanDispatchDirect() = 0;

protected:
    virtual ~CSRVLINKManagerNotify() = default;
};

class CSRVLINKManager {
public:
    // UI thread. True when the connection-server session was started and the sender thread
    // runs. The state arrives later as 4128 (connected) or 4129 (lost).
    virtual bool Connect(const tagServerRecord& server) = 0;
    // Any thread. Copies the packet and queues it; packets queued before the messaging link
    // stands wait for it. False when the packet cannot be sent any more: the link was lost
    // or the object is being released.
    virtual bool SendData(const CCmdPacket& packet) = 0;
    // UI thread (from another thread the release is handed to the UI thread). Valid in every
    // state; no callback comes afterwards and the object is gone.
    virtual bool Release() = 0;
    // The client's address as the server sees it (host order); also starts the local media
    // relay, once.
    virtual void SetNatAddress(uint32_t natip, uint16_t natport) = 0;
    // Stores the NAT address and port only (the texts stay).
    virtual void SetSessionValues(uint32_t natip, uint16_t natport) = 0;
    virtual void GetSessionInfo(tagSessionInfo& info) = 0;
    // Dotted texts: the NAT address and the messaging link's local address.
    virtual void GetAddressTexts(std::string& natText, std::string& localText) = 0;

protected:
    virtual ~CSRVLINKManager() = default;
};

// Nothing is started; null when the object cannot be made. Ended by Release.
CSRVLINKManager* CreateSRVLINKManager(CSRVLINKManagerNotify& notify);

namespace srvlink {

// Milliseconds of the once-a-second link check (wraps; differences are taken unsigned).
class ILinkClock {
public:
    virtual ~ILinkClock() = default;
    virtual uint32_t Now() = 0;
};
// Read by every link created afterwards; null gives the system's millisecond clock.
// Tests install a clock they advance by hand.
void SetLinkClock(ILinkClock* clock);

}  // namespace srvlink
