#pragma once
// The UDP endpoint.
#include <sys/socket.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "IoThread.h"
#include "UdpFragment.h"

namespace netio {

// The send queue: the bytes of every waiting datagram in one block, in order. Its lock also
// orders every datagram handed to the system.
class CUdpBufferPool {
public:
    CUdpBufferPool() = default;
    virtual ~CUdpBufferPool() = default;
    CUdpBufferPool(const CUdpBufferPool&) = delete;
    CUdpBufferPool& operator=(const CUdpBufferPool&) = delete;

protected:
    struct Queued {
        size_t offset;
        size_t len;
        uint32_t ip;
        uint16_t port;
    };
    // Under m_sendLock.
    bool Push(const char* data, size_t len, uint32_t ip, uint16_t port);
    void Pop(size_t n);
    const char* BytesOf(const Queued& q) const { return m_bytes.data() + q.offset; }

    CCritSec m_sendLock;
    std::deque<Queued> m_queue;

private:
    std::vector<char> m_bytes;
    size_t m_dropped = 0;  // bytes at the front of m_bytes whose datagrams have gone
};

// Datagrams are sent straight from the caller's thread while nothing waits in the queue, and
// in batches (one system call for many) from the I/O thread otherwise. Received datagrams are
// taken in batches too; what the owner sends from inside a batch's notifications (the
// acknowledgements of a reliable session, typically) goes out in one batch after it. Where the
// system offers it, a run of equal datagrams to one address leaves as one segmented send and
// arrives coalesced; the owner still sees every datagram on its own.
class CUdpClient final : public CIoThread, public IUdpClient, public CUdpBufferPool {
public:
    static constexpr int kBatch = 16;
    static constexpr int kSlotSize = 65536;
    // Receive batches taken per readiness before other work of the thread gets a turn.
    static constexpr int kRounds = 8;
    // Datagrams in one segmented send.
    static constexpr int kMaxSegments = 60;
    // Receive buffer asked of the system, in bytes.
    static constexpr int kReceiveRoom = 4 << 20;

    explicit CUdpClient(IUdpClientNotify& notify);
    ~CUdpClient() override;
    bool Open(uint16_t port);

    void Release() override { ReleaseObject(); }
    void SendRaw(const char* data, int len, uint32_t ip, uint16_t port) override;
    void Send(const char* data, int len, uint32_t ip, uint16_t port) override;
    uint32_t GetLocalIP() override { return m_localIp; }
    uint16_t GetLocalPort() override { return m_localPort; }
    void FlushSends() override;

private:
    void ThreadProc() override { RunLoop(); }
    void CloseOnIoThread() override;
    void OnKick() override;
    // Under m_sendLock: hands queued datagrams to the system until the queue is empty or the
    // system is full (then it waits until the socket can write again).
    void FlushLocked();
    void WaitWritable();
    void WaitReadable();
    void OnReadable();
    // One batch of what waits; false when nothing did.
    bool ReceiveBatch();
    void Deliver(const char* data, size_t n, const sockaddr_in& from);
    // One received buffer: a datagram, or several of `segment` bytes each (the last may be
    // shorter) when the system coalesced them.
    void DeliverBuffer(const char* data, size_t n, size_t segment, const sockaddr_in& from);

    IUdpClientNotify& m_notify;
    boost::asio::ip::udp::socket m_socket;
    int m_fd = -1;
    CFragmentAssembler m_assembler;
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_batching{false};  // the I/O thread is delivering a receive batch
    bool m_waitingWritable = false;       // under m_sendLock
    bool m_segmentedSends = true;         // under m_sendLock; off once the system refused one
    bool m_coalescedReceives = false;
    uint32_t m_localIp = 0;
    uint16_t m_localPort = 0;
    // Receive batch (I/O thread only).
    std::unique_ptr<char[]> m_slots;
    std::vector<mmsghdr> m_msgs;
    std::vector<iovec> m_iovs;
    std::vector<sockaddr_in> m_from;
    std::vector<char> m_controls;
};

}  // namespace netio
