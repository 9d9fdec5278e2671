/*
 * Exchanges datagrams over one UDP socket. A raw send goes straight out while nothing waits before
 * it; other traffic joins a queue that the I/O thread drains in batches, merging equal datagrams
 * into segmented sends where the system allows. When the socket wakes for reading, several batches
 * are taken, coalesced buffers are split, fragments are reassembled and the results go to the
 * owner. Sends made from those callbacks are held back and leave together after the batch. One
 * lock guards the queue, the descriptor and the closing.
 */
#include "UdpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include <boost/asio/post.hpp>

#include "netio/UdpSegments.h"

namespace asio = boost::asio;
using boost::asio::ip::udp;

namespace netio {
namespace {
CProcessSetting<UdpReassemblyLimits> g_limits;
// Message numbers of every endpoint of the process.
std::atomic<uint32_t> g_messageNumber{0};
// Sends (plain or segmented) handed to the system in one call, and their pieces.
constexpr int kSendBatch = 64;
// Shared by all sends of one call, so 64 full sends average eight datagrams each.
constexpr int kSendPieces = 512;
// Bytes of one segmented send: below the largest datagram, with room for the headers.
constexpr size_t kMaxSegmentedBytes = 63 * 1024;

// The system has no room now: the datagram waits for the socket to drain.
bool Full(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS; }

}  // namespace

void SetUdpReassemblyLimits(const UdpReassemblyLimits& limits) { g_limits.Set(limits); }
UdpReassemblyLimits GetUdpReassemblyLimits() { return g_limits.Get(); }

bool CUdpBufferPool::Push(const char* data, size_t len, uint32_t ip, uint16_t port) {
    try {
        const size_t at = m_bytes.size();
        m_bytes.insert(m_bytes.end(), data, data + len);
        // The entry holds an offset, not a pointer, because growing m_bytes may move the bytes.
        m_queue.push_back({at, len, ip, port});
    } catch (...) {
        return false;
    }
    return true;
}

void CUdpBufferPool::Pop(size_t n) {
    for (size_t i = 0; i < n && !m_queue.empty(); ++i) {
        m_dropped = m_queue.front().offset + m_queue.front().len;
        m_queue.pop_front();
    }
    if (m_queue.empty()) {
        m_bytes.clear();
        // An empty queue needs no bytes, so offsets start from zero again.
        m_dropped = 0;
    } else if (m_dropped > m_bytes.size() / 2) {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + std::ptrdiff_t(m_dropped));
        for (Queued& q : m_queue) q.offset -= m_dropped;
        m_dropped = 0;
    }
}

CUdpClient::CUdpClient(IUdpClientNotify& notify)
    : m_notify(notify), m_socket(m_io), m_assembler(GetUdpReassemblyLimits()) {}

CUdpClient::~CUdpClient() = default;

bool CUdpClient::Open(uint16_t port) {
    boost::system::error_code ec;
    m_socket.open(udp::v4(), ec);
    if (!ec) m_socket.set_option(udp::socket::reuse_address(true), ec);
    if (!ec) m_socket.bind(udp::endpoint(asio::ip::address_v4::any(), port), ec);
    if (!ec) m_socket.non_blocking(true, ec);
    if (ec) return false;
    const udp::endpoint local = m_socket.local_endpoint(ec);
    if (!ec) {
        // The socket is bound to the wildcard address, so this normally gives 0; the port is the
        // real one even when 0 was asked for.
        m_localIp = local.address().is_v4() ? local.address().to_v4().to_uint() : 0;
        m_localPort = local.port();
    }
    m_fd = m_socket.native_handle();
    const int one = 1;
    // If the system refuses the option, each receive holds one datagram and no segment size is
    // looked up.
    m_coalescedReceives = ::setsockopt(m_fd, IPPROTO_UDP, kUdpGroOption, &one, sizeof one) == 0;
    // Room for bursts while the thread is busy with what came before (a coalesced run takes
    // its whole size at once); the system caps it at its own limit.
    const int room = kReceiveRoom;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    m_slots.reset(new (std::nothrow) char[size_t(kBatch) * kSlotSize]);
    if (!m_slots) return false;
    m_msgs.resize(kBatch);
    m_iovs.resize(kBatch);
    m_from.resize(kBatch);
    m_controls.resize(size_t(kBatch) * kSegmentControlSize);
    WaitReadable();
    return true;
}

void CUdpClient::CloseOnIoThread() {
    CAutoLock lock(m_sendLock);  // no send of another thread is under way on the socket
    // Set under the lock, so a sender that found it false there can use m_fd until it lets go. The
    // pending waits end with an error, and their handlers stop on this flag.
    m_closed = true;
    boost::system::error_code ec;
    m_socket.close(ec);
    m_fd = -1;
    EndWork();
}

void CUdpClient::SendRaw(const char* data, int len, uint32_t ip, uint16_t port) {
    if (!data || len <= 0 || m_closed) return;
    const bool own = IsWorkerThread();
    {
        CAutoLock lock(m_sendLock);
        // The test that counts: the socket may have closed since the unlocked one above, which
        // merely saves taking the lock.
        if (m_closed) return;
        // Straight out while nothing waits before it; inside a receive batch the I/O thread
        // gathers its sends for one call after the batch.
        if (m_queue.empty() && !(own && m_batching)) {
            // Sending directly past a waiting queue would let this datagram overtake earlier ones.
            const sockaddr_in to = Ipv4Address(ip, port);
            const ssize_t r = ::sendto(m_fd, data, size_t(len), MSG_DONTWAIT | MSG_NOSIGNAL,
                                       reinterpret_cast<const sockaddr*>(&to), sizeof to);
            if (r >= 0 || !Full(errno)) return;  // sent, or a failure (send errors are not reported)
        }
        if (!Push(data, size_t(len), ip, port)) return;
        // The I/O thread needs no kick: it flushes here, or leaves that to the end of the batch it
        // is in.
        if (own) {
            if (!m_batching) FlushLocked();
            return;
        }
    }
    // Kicked after the lock is released, since OnKick takes the same lock.
    Kick();
}

void CUdpClient::Send(const char* data, int len, uint32_t ip, uint16_t port) {
    // Drawn before the checks, so a rejected call uses up a number too.
    const uint32_t number = g_messageNumber.fetch_add(1);
    if (!data || len <= 0 || m_closed) return;
    const size_t count = FragmentCount(size_t(len));
    if (count == 0) return;
    {
        // Held over the whole loop, so the fragments of one message stand together in the queue.
        // All but the last are equally long, which lets FlushLocked merge them.
        CAutoLock lock(m_sendLock);
        for (size_t index = 0; index < count; ++index) {
            const size_t offset = index * kFragmentPayload;
            // For a length of two payloads plus 10 bytes, the fragment at index 2 carries the last
            // 10.
            const size_t payload = std::min(kFragmentPayload, size_t(len) - offset);
            char datagram[kFragmentHeader + kFragmentPayload];
            WriteFragmentHeader(datagram, {number, uint16_t(count), uint16_t(index)});
            std::memcpy(datagram + kFragmentHeader, data + offset, payload);
            Push(datagram, kFragmentHeader + payload, ip, port);
        }
        if (IsWorkerThread()) {
            if (!m_batching) FlushLocked();
            return;
        }
    }
    Kick();
}

void CUdpClient::FlushSends() {
    // Another thread merely asks for the flush; the sending happens later on the I/O thread.
    // Called there during a batch, it sends the held datagrams at once.
    if (!IsWorkerThread()) {
        Kick();
        return;
    }
    CAutoLock lock(m_sendLock);
    FlushLocked();
}

void CUdpClient::OnKick() {
    CAutoLock lock(m_sendLock);
    FlushLocked();
}

// Runs on the I/O thread with m_sendLock held. It goes on until the queue is empty, the socket
// closes or a wait for room is pending; the handler of that wait resumes the work.
void CUdpClient::FlushLocked() {
    mmsghdr msgs[kSendBatch];
    iovec pieces[kSendPieces];
    sockaddr_in to[kSendBatch];
    char controls[kSendBatch][kSegmentControlSize];
    size_t count[kSendBatch];  // datagrams of each send
    while (!m_closed && !m_waitingWritable && !m_queue.empty()) {
        // Runs of equal datagrams to one address (the last may be shorter) become one
        // segmented send each.
        int n = 0, used = 0;
        size_t q = 0;
        while (q < m_queue.size() && n < kSendBatch && used < kSendPieces) {
            const Queued& first = m_queue[q];
            const size_t size = first.len;
            size_t k = 1, bytes = size;
            if (m_segmentedSends)
                while (q + k < m_queue.size() && int(k) < kMaxSegments && used + int(k) < kSendPieces) {
                    // Lengths 1000, 1000, 400, 1000 to one address give a send of three with
                    // segment size 1000, and the fourth datagram starts a new one. A datagram
                    // longer than the first cannot join, because the first sets the segment size.
                    const Queued& next = m_queue[q + k];
                    if (next.ip != first.ip || next.port != first.port || next.len > size ||
                        bytes + next.len > kMaxSegmentedBytes)
                        break;
                    bytes += next.len;
                    ++k;
                    if (next.len < size) break;  // only the last segment may be shorter
                }
            to[n] = Ipv4Address(first.ip, first.port);
            msgs[n] = {};
            msgs[n].msg_hdr.msg_name = &to[n];
            msgs[n].msg_hdr.msg_namelen = sizeof to[n];
            msgs[n].msg_hdr.msg_iov = &pieces[used];
            msgs[n].msg_hdr.msg_iovlen = k;
            for (size_t i = 0; i < k; ++i) {
                const Queued& d = m_queue[q + i];
                // These point into m_bytes, which stays put because the lock keeps Push out and
                // Pop waits until the call is over.
                pieces[used++] = {const_cast<char*>(BytesOf(d)), d.len};
            }
            // The size fits 16 bits: a run of two or more stays within 63 * 1024 = 64512 bytes. A
            // single datagram goes out plain.
            if (k > 1) SetSegmentSize(msgs[n].msg_hdr, controls[n], uint16_t(size));
            // The system reports sends, not datagrams, so this tells Pop how many queue entries
            // each one covers.
            count[n++] = k;
            q += k;
        }
        const int sent = ::sendmmsg(m_fd, msgs, unsigned(n), MSG_DONTWAIT | MSG_NOSIGNAL);
        const int error = sent < 0 ? errno : 0;
        if (sent <= 0 && count[0] > 1 && !Full(error)) {
            // The system does not segment: plain datagrams from now on.
            m_segmentedSends = false;
            // Nothing was popped, so the next pass builds the same datagrams again, one to a send.
            continue;
        }
        // A failure of the first send drops it (send errors are not reported), unless the
        // system is only full for now.
        const int done = sent > 0 ? sent : (Full(error) ? 0 : 1);
        // If 4 of 10 sends went out, the entries of those 4 leave the queue and the fifth is first
        // in the next call, where its own error shows.
        for (int i = 0; i < done; ++i) Pop(count[i]);
        if (sent <= 0 && Full(error)) WaitWritable();
    }
}

void CUdpClient::WaitWritable() {
    // Ends the loop in FlushLocked and keeps a second wait from being started.
    m_waitingWritable = true;
    m_socket.async_wait(udp::socket::wait_write, [this](const boost::system::error_code&) {
        CAutoLock lock(m_sendLock);
        m_waitingWritable = false;
        FlushLocked();
    });
}

void CUdpClient::WaitReadable() {
    m_socket.async_wait(udp::socket::wait_read, [this](const boost::system::error_code& ec) {
        if (ec == asio::error::operation_aborted || m_closed) return;
        OnReadable();
        // Armed again after the batch, so one read wait is pending at a time; data left over
        // completes it soon.
        if (!m_closed) WaitReadable();
    });
}

void CUdpClient::OnReadable() { ReceiveBatch(); }

bool CUdpClient::ReceiveBatch() {
    bool any = false;
    // Makes sends from the callbacks below queue up. Read and written on the I/O thread alone,
    // since senders check their thread first.
    m_batching = true;
    // The bound on rounds lets kicks and other handlers of this thread run under steady traffic.
    for (int round = 0; round < kRounds && !m_closed; ++round) {
        for (size_t i = 0; i < size_t(kBatch); ++i) {
            m_iovs[i] = {m_slots.get() + i * kSlotSize, size_t(kSlotSize)};
            // Filled anew each round because the system overwrites the name and control lengths.
            m_msgs[i] = {};
            m_msgs[i].msg_hdr.msg_name = &m_from[i];
            m_msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            m_msgs[i].msg_hdr.msg_iov = &m_iovs[i];
            m_msgs[i].msg_hdr.msg_iovlen = 1;
            if (m_coalescedReceives) {
                m_msgs[i].msg_hdr.msg_control = &m_controls[i * kSegmentControlSize];
                m_msgs[i].msg_hdr.msg_controllen = kSegmentControlSize;
            }
        }
        const int n = ::recvmmsg(m_fd, m_msgs.data(), unsigned(kBatch), MSG_DONTWAIT, nullptr);
        if (n <= 0) break;  // nothing more for now; errors other than a close are ignored
        any = true;
        for (size_t i = 0; i < size_t(n) && !m_closed; ++i) {
            const size_t segment = m_coalescedReceives ? SegmentSizeOf(m_msgs[i].msg_hdr) : 0;
            DeliverBuffer(m_slots.get() + i * kSlotSize, m_msgs[i].msg_len, segment, m_from[i]);
        }
        // A batch that came back partly empty means the socket was drained, so another call is
        // saved.
        if (n < kBatch) break;
    }
    // Comes once after all rounds and before m_batching is cleared, so what the owner sends from
    // it joins the same flush.
    if (any && !m_closed && !Released()) m_notify.OnUdpClientNotifyIdle();
    m_batching = false;
    CAutoLock lock(m_sendLock);
    FlushLocked();
    return any;
}

void CUdpClient::DeliverBuffer(const char* data, size_t n, size_t segment, const sockaddr_in& from) {
    if (segment == 0 || segment >= n) {
        Deliver(data, n, from);
        return;
    }
    // With n = 3400 and a segment of 1000, this delivers 1000, 1000, 1000 and 400 bytes. A
    // callback that closes the socket stops the rest.
    for (size_t off = 0; off < n && !m_closed; off += segment) Deliver(data + off, std::min(segment, n - off), from);
}

void CUdpClient::Deliver(const char* data, size_t n, const sockaddr_in& from) {
    // Empty datagrams are ignored, and a released object no longer calls its owner.
    if (n == 0 || Released()) return;
    const uint32_t ip = from.sin_family == AF_INET ? ntohl(from.sin_addr.s_addr) : 0;
    const uint16_t port = ntohs(from.sin_port);
    if (HasFragmentMagic(data, n)) {
        std::string message;
        // A fragment is not reported by itself: the owner gets one call when Feed returns true,
        // with the address of the fragment that led to it.
        if (m_assembler.Feed(data, n, ip, port, CFragmentAssembler::Clock::now(), message))
            m_notify.OnUdpClientNotifyReceivedFrame(message.data(), int(message.size()), ip, port);
    } else {
        m_notify.OnUdpClientNotifyReceivedFrame(data, int(n), ip, port);
    }
}

}  // namespace netio

IUdpClient* CreateUdpClient(IUdpClientNotify& notify, uint16_t port) {
    return netio::MakeStarted<netio::CUdpClient>([port](netio::CUdpClient& c) { return c.Open(port); }, notify);
}
