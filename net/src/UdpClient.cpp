#include "UdpClient.h"

#include <cstring>

#include <boost/asio/post.hpp>

namespace asio = boost::asio;
using boost::asio::ip::udp;

namespace netio {
namespace {
CProcessSetting<UdpReassemblyLimits> g_limits;
// Message numbers of every endpoint of the process.
std::atomic<uint32_t> g_messageNumber{0};
}  // namespace

void SetUdpReassemblyLimits(const UdpReassemblyLimits& limits) { g_limits.Set(limits); }
UdpReassemblyLimits GetUdpReassemblyLimits() { return g_limits.Get(); }

CUdpBufferPool::~CUdpBufferPool() {
    for (CUdpDataBuffer* buf : m_queue) delete buf;
}

void CUdpBufferPool::Push(CUdpDataBuffer* buf) {
    CAutoLock lock(m_lock);
    m_queue.push_back(buf);
}

CUdpDataBuffer* CUdpBufferPool::Take() {
    CAutoLock lock(m_lock);
    if (m_queue.empty()) return nullptr;
    CUdpDataBuffer* buf = m_queue.front();
    m_queue.pop_front();
    return buf;
}

CUdpClient::CUdpClient(IUdpClientNotify& notify)
    : m_notify(notify), m_socket(m_io), m_assembler(GetUdpReassemblyLimits()) {}

CUdpClient::~CUdpClient() = default;

bool CUdpClient::Open(uint16_t port) {
    boost::system::error_code ec;
    m_socket.open(udp::v4(), ec);
    if (!ec) m_socket.set_option(udp::socket::reuse_address(true), ec);
    if (!ec) m_socket.bind(udp::endpoint(asio::ip::address_v4::any(), port), ec);
    if (ec) return false;
    const udp::endpoint local = m_socket.local_endpoint(ec);
    if (!ec) {
        m_localIp = local.address().is_v4() ? local.address().to_v4().to_uint() : 0;
        m_localPort = local.port();
    }
    StartReceive();
    return true;
}

void CUdpClient::CloseOnIoThread() {
    m_closed = true;
    boost::system::error_code ec;
    m_socket.close(ec);
    EndWork();
}

void CUdpClient::SendRaw(const char* data, int len, uint32_t ip, uint16_t port) {
    if (!data || len <= 0 || m_closed) return;
    Queue(std::string(data, size_t(len)), ip, port);
    Kick();
}

void CUdpClient::Send(const char* data, int len, uint32_t ip, uint16_t port) {
    const uint32_t number = g_messageNumber.fetch_add(1);
    if (!data || len <= 0 || m_closed) return;
    const size_t count = FragmentCount(size_t(len));
    if (count == 0) return;
    for (size_t index = 0; index < count; ++index) {
        const size_t offset = index * kFragmentPayload;
        const size_t payload = std::min(kFragmentPayload, size_t(len) - offset);
        std::string datagram(kFragmentHeader + payload, '\0');
        WriteFragmentHeader(datagram.data(), {number, uint16_t(count), uint16_t(index)});
        std::memcpy(datagram.data() + kFragmentHeader, data + offset, payload);
        Queue(std::move(datagram), ip, port);
    }
    Kick();
}

void CUdpClient::Queue(std::string bytes, uint32_t ip, uint16_t port) {
    auto* buf = new (std::nothrow) CUdpDataBuffer(std::move(bytes), ip, port);
    if (buf) Push(buf);
}

void CUdpClient::StartSends() {
    while (!m_closed && m_inFlight < kSendsInFlight) {
        CUdpDataBuffer* buf = Take();
        if (!buf) return;
        ++m_inFlight;
        const udp::endpoint to(asio::ip::address_v4(buf->Ip()), buf->Port());
        m_socket.async_send_to(asio::buffer(buf->Bytes()), to, [this, buf](const boost::system::error_code&, size_t) {
            // Send errors are not reported.
            --m_inFlight;
            delete buf;
            StartSends();
        });
    }
}

void CUdpClient::StartReceive() {
    m_socket.async_receive_from(asio::buffer(m_receive, kReceiveSize), m_sender,
                                [this](const boost::system::error_code& ec, size_t n) { OnReceive(ec, n); });
}

void CUdpClient::OnReceive(const boost::system::error_code& ec, size_t n) {
    if (ec == asio::error::operation_aborted || m_closed) return;
    if (!ec && n > 0 && !Released()) {
        const uint32_t ip = m_sender.address().is_v4() ? m_sender.address().to_v4().to_uint() : 0;
        const uint16_t port = m_sender.port();
        if (HasFragmentMagic(m_receive, n)) {
            std::string message;
            if (m_assembler.Feed(m_receive, n, ip, port, CFragmentAssembler::Clock::now(), message))
                m_notify.OnUdpClientNotifyReceivedFrame(message.data(), int(message.size()), ip, port);
        } else {
            m_notify.OnUdpClientNotifyReceivedFrame(m_receive, int(n), ip, port);
        }
    }
    if (!m_closed) StartReceive();
}

}  // namespace netio

IUdpClient* CreateUdpClient(IUdpClientNotify& notify, uint16_t port) {
    return netio::MakeStarted<netio::CUdpClient>([port](netio::CUdpClient& c) { return c.Open(port); }, notify);
}
