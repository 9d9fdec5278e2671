#pragma once
// The UDP endpoint: plain datagrams, and messages of any size cut into numbered fragments
// (a 12-byte header: magic 40 25 5E 21, u32 message number, u16 count, u16 index, big-endian,
// then at most 1024 payload bytes) and put together again before the owner sees them.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace netio {
inline constexpr size_t kFragmentHeader = 12;
inline constexpr size_t kFragmentPayload = 1024;

// Bounds of the messages being put together.
struct UdpReassemblyLimits {
    // Messages in progress at once; the oldest is dropped to make room.
    size_t maxMessages = 256;
    // Payload bytes held for all messages in progress; the oldest are dropped to make room.
    size_t maxBytes = 16 * 1024 * 1024;
    // A message with no new fragment for this long is dropped.
    std::chrono::milliseconds timeout{10000};
};
// Process-wide limits, read by every endpoint created afterwards.
void SetUdpReassemblyLimits(const UdpReassemblyLimits& limits);
UdpReassemblyLimits GetUdpReassemblyLimits();
}  // namespace netio

// Called on the endpoint's I/O thread.
class IUdpClientNotify {
public:
    // A plain datagram or a whole message, with the sender's IPv4 address (host byte order)
    // and port. Data is valid during the call only.
    virtual void OnUdpClientNotifyReceivedFrame(const char* data, int len, uint32_t ip, uint16_t port) = 0;
    // After a run of datagrams that arrived together has been delivered, before the endpoint
    // waits for more: what the owner held back for the run (acknowledgements) goes out now,
    // in one batch with the rest of the run's sends.
    virtual void OnUdpClientNotifyIdle() {}

protected:
    virtual ~IUdpClientNotify() = default;
};

// Callable from any thread.
class IUdpClient {
public:
    // Closes the socket, waits for the I/O thread and deletes the endpoint. From inside its
    // own notification the deletion happens when the thread ends.
    virtual void Release() = 0;
    // One datagram of exactly these bytes to ip (host byte order) and port.
    virtual void SendRaw(const char* data, int len, uint32_t ip, uint16_t port) = 0;
    // The message as fragments; a message of more than 65,535 fragments is not sent.
    virtual void Send(const char* data, int len, uint32_t ip, uint16_t port) = 0;
    virtual uint32_t GetLocalIP() = 0;
    virtual uint16_t GetLocalPort() = 0;
    // Hands what waits in the send queue to the system now (from inside a batch of received
    // datagrams, sends otherwise wait for the batch's end).
    virtual void FlushSends() = 0;

protected:
    virtual ~IUdpClient() = default;
};

// Binds an IPv4 datagram socket to port (0: any free port) on every local address; null
// when the socket cannot be opened or bound, or the thread cannot be started.
IUdpClient* CreateUdpClient(IUdpClientNotify& notify, uint16_t port);
