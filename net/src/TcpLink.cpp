/*
 * Moves the bytes of one TCP connection on its I/O thread. Senders queue buffers and kick that
 * thread, which gathers them into one write at a time; a finished write first sends what is left
 * of its buffers, then gathers new ones. Reads form a separate loop that passes each chunk to
 * Append. Read and write failures both end in Close, which takes effect once.
 */
#include "TcpLink.h"

#include <boost/asio/post.hpp>

namespace asio = boost::asio;
using boost::asio::ip::tcp;

namespace netio {
namespace {
// A write takes several queued buffers at once, up to these bounds.
constexpr size_t kGatherBuffers = 64;
constexpr size_t kGatherBytes = 256 * 1024;
}  // namespace

uint32_t Ipv4Of(const asio::ip::address& address) {
    if (address.is_v4()) return address.to_v4().to_uint();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_uint();
    return 0;
}

CTcpLink::CTcpLink() : m_socket(m_io) {}

CTcpLink::~CTcpLink() { DropInFlight(); }

void CTcpLink::DropInFlight() {
    for (CDataBuffer* buf : m_inFlight) delete buf;
    m_inFlight.clear();
    m_gather.clear();
}

void CTcpLink::QueueSend(const char* data, int len, bool raw) {
    if (!data || len <= 0 || m_closed.load() || !m_up.load()) return;
    if (PushData(data, len, raw)) Kick();
}

void CTcpLink::LinkUp() {
    boost::system::error_code ec;
    const tcp::endpoint local = m_socket.local_endpoint(ec);
    if (!ec) {
        m_localIp = Ipv4Of(local.address());
        m_localPort = local.port();
    }
    const tcp::endpoint peer = m_socket.remote_endpoint(ec);
    if (!ec) m_peerIp = Ipv4Of(peer.address());
    // Set last, so a thread that sees the link up also finds its addresses recorded.
    m_up = true;
}

void CTcpLink::StartRead() {
    if (m_closed) return;
    ++m_outstanding;
    m_socket.async_read_some(asio::buffer(m_receive, kReceiveSize),
                             [this](const boost::system::error_code& ec, size_t n) { OnRead(ec, n); });
}

void CTcpLink::OnRead(const boost::system::error_code& ec, size_t n) {
    if (ec || m_closed) {
        Close(true);
    } else if (!Append(m_receive, static_cast<int>(n))) {
        Close(true);
    } else {
        StartRead();
    }
    // Lowered after StartRead has counted the next read, so the count does not touch zero between
    // two reads while another thread polls it.
    --m_outstanding;
}

void CTcpLink::StartWrite() {
    if (m_writing || m_closed) return;
    size_t bytes = 0;
    // The byte bound is tested before a buffer is taken, so the last one may exceed it: at 255 KB
    // gathered, a 100 KB buffer still joins.
    while (m_inFlight.size() < kGatherBuffers && bytes < kGatherBytes) {
        CDataBuffer* buf = GetDataBuffer();
        if (!buf) break;
        bytes += static_cast<size_t>(buf->GetRemaining());
        m_inFlight.push_back(buf);
    }
    if (m_inFlight.empty()) return;
    m_gather.clear();
    for (CDataBuffer* buf : m_inFlight)
        m_gather.emplace_back(buf->GetReadPos(), static_cast<size_t>(buf->GetRemaining()));
    m_writing = true;
    ++m_outstanding;
    m_socket.async_write_some(m_gather, [this](const boost::system::error_code& ec, size_t n) { OnWritten(ec, n); });
}

void CTcpLink::OnWritten(const boost::system::error_code& ec, size_t n) {
    m_writing = false;
    bool failed = static_cast<bool>(ec);
    // Advance through the buffers in order; a report beyond what was handed out fails.
    size_t done = 0;
    // With buffers of 100, 200 and 300 bytes and n = 150, the first is deleted, the second keeps
    // 150 and done is 1.
    while (!failed && n > 0 && done < m_inFlight.size()) {
        CDataBuffer* buf = m_inFlight[done];
        const size_t take = std::min(n, static_cast<size_t>(buf->GetRemaining()));
        buf->Consume(static_cast<int>(take));
        n -= take;
        if (buf->GetRemaining() == 0) {
            delete buf;
            ++done;
        }
    }
    m_inFlight.erase(m_inFlight.begin(), m_inFlight.begin() + static_cast<std::ptrdiff_t>(done));
    if (n > 0) failed = true;
    if (failed || m_closed) {
        DropInFlight();
        Close(true);
    } else if (!m_inFlight.empty()) {
        // A short write: the rest of the same buffers goes first.
        m_gather.clear();
        for (CDataBuffer* buf : m_inFlight)
            m_gather.emplace_back(buf->GetReadPos(), static_cast<size_t>(buf->GetRemaining()));
        m_writing = true;
        ++m_outstanding;
        m_socket.async_write_some(m_gather,
                                  [this](const boost::system::error_code& e, size_t k) { OnWritten(e, k); });
    } else {
        StartWrite();
    }
    --m_outstanding;
}

void CTcpLink::Close(bool report) {
    // The first call decides about the report: after Close(false), the Close(true) from an aborted
    // read does nothing.
    if (m_closed.exchange(true)) return;
    m_up = false;
    boost::system::error_code ec;
    m_socket.close(ec);
    OnClosing();
    Flush();
    m_localIp = 0;
    m_localPort = 0;
    m_peerIp = 0;
    EndWork();
    // Reported last, when the queue is empty and the addresses read zero.
    if (report && !Released()) OnLinkDown();
}

}  // namespace netio
