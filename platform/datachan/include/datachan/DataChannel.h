#pragma once
// A data channel between two clients through a relay.
//
// One side asks the relay to create a channel and learns its id; the other joins it by that
// id; then whole messages pass both ways until one end goes. Notifications come on the
// library's own threads (the link's I/O thread and the keep-alive thread), one at a time per
// channel. Release may be called from anywhere, inside a notification too; none is delivered
// after it has returned.
//
// The link is a netio TCP link (through the proxy of SetProxy when one is set): one
// validation header each way (type kValidateType, no data), then frames whose payload is an
// operation byte and its arguments, numbers big-endian:
//   client -> relay   1 create                    relay -> client   0x81 created  u32 id (0: refused)
//                     2 join  u32 id                                0x82 joined   u8 ok
//                     3 data  u8 more, bytes                        0x83 peer joined (to the creator)
//                     4 keep-alive                                  3    data     u8 more, bytes
//                                                                   4    keep-alive (answer)
//                                                                   5    close    u32 code
// A message is sent as data frames of at most kMaxChunk bytes each; every frame but the last
// has "more" set. Messages longer than kMaxMessage are not sent, and a link that brings one
// is closed. A relay that breaks these rules closes the channel with code 1.
// Close codes: 1 the far end went or the link was lost, 0 refused by the relay.
#include <cstdint>
#include <string>

namespace datachan {
inline constexpr uint32_t kValidateType = 0x44430001;
inline constexpr uint32_t kMaxChunk = 65536;
inline constexpr uint32_t kMaxMessage = 16u * 1024 * 1024;
inline constexpr uint32_t kCloseRefused = 0;
inline constexpr uint32_t kCloseLost = 1;

enum Op : uint8_t {
    kOpCreate = 1,
    kOpJoin = 2,
    kOpData = 3,
    kOpKeepAlive = 4,
    kOpClose = 5,
    kOpCreated = 0x81,
    kOpJoined = 0x82,
    kOpPeerJoined = 0x83,
};

// Keep-alive period and the silence after which a link counts as lost, on the millisecond
// clock QZ_Base::GetTimestamp. Read by every channel at each check.
struct Timeouts {
    uint32_t keepAliveMs = 10000;
    uint32_t silentMs = 30000;
};
void SetTimeouts(const Timeouts& timeouts);
Timeouts GetTimeouts();
}  // namespace datachan

class IDataChannelNotify {
public:
    // The relay's answer to CreateChannel: the channel id and 1, or 0 and 0.
    virtual void OnCreateDataChannel(uint32_t channelId, uint8_t success) = 0;
    // The joiner: the relay's answer to JoinChannel. The creator: its peer has joined (1).
    virtual void OnJoinDataChannel(uint8_t success) = 0;
    // One whole message from the far end; valid during the call only.
    virtual void OnChannelDataFrame(const char* data, uint32_t length) = 0;
    // Once, when a channel that stood ends.
    virtual void OnClose(uint32_t errorCode) = 0;
    virtual ~IDataChannelNotify() = default;
};

class IDataChannel {
public:
    // Proxy for the link to the relay (0 none, 1 HTTP CONNECT, 2 SOCKS5); set before create or join.
    virtual void SetProxy(uint8_t type, const std::string& host, uint16_t port, const std::string& user,
                          const std::string& password) = 0;
    // True when the request went out; the answer is OnCreateDataChannel. One create or join per object.
    virtual bool CreateChannel(std::string relay, uint16_t port) = 0;
    // True when the request went out; the answer is OnJoinDataChannel.
    virtual bool JoinChannel(std::string relay, uint16_t port, uint32_t channelId) = 0;
    // One message to the far end; dropped before the channel stands and when empty or too long.
    virtual void SendData(const char* data, uint32_t length) = 0;
    // Called by the creator after its peer joined; no effect.
    virtual void OnPeerJoined() = 0;
    // Called before sending; no effect.
    virtual void Start() = 0;
    // Ends the channel (the far end is told) and frees the object.
    virtual void Release() = 0;

protected:
    virtual ~IDataChannel() = default;
};

// A new channel object reporting to notify, or null.
IDataChannel* CreateDataChannel(IDataChannelNotify& notify);
