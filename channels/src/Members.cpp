#include "Members.h"

#include <algorithm>
#include <thread>

#include "McuLog.h"
#include "qzbase/ServerTime.h"

using mcuchan::detail::Dotted;
using mcuchan::detail::Log;

namespace mcuchan {

std::string Datagram(uint8_t kind, uint8_t cmd, std::initializer_list<uint32_t> words) {
    std::string d(2 + 4 * words.size(), '\0');
    d[0] = char(kind);
    d[1] = char(cmd);
    size_t i = 2;
    for (uint32_t w : words) {
        Put32(&d[i], w);
        i += 4;
    }
    return d;
}

std::vector<uint32_t> Distinct(uint32_t a0, uint32_t a1, uint32_t a2) {
    std::vector<uint32_t> v;
    for (uint32_t a : {a0, a1, a2})
        if (a != 0 && std::find(v.begin(), v.end(), a) == v.end()) v.push_back(a);
    return v;
}

uint32_t Elapsed(uint32_t& since) {
    const uint32_t now = QZ_Base::GetTimestamp();
    if (now < since) {
        since = now;
        return 0;
    }
    return now - since;
}

// ---- CUdpMember ----

void CUdpMember::Queue(const char* data, int len) {
    if (len > 1) QueueMessage(data, len);
}

void CUdpMember::QueueMessage(const char* data, int len) {
    if (!data || len <= 0) return;
    auto* b = new (std::nothrow) CDataBuffer;
    if (!b) return;
    if (!b->StoreData(data, len)) {
        delete b;
        return;
    }
    m_queue.SetDataBuffer(b);
}

bool CUdpMember::PumpStep() {
    bool sent = false;
    if (IsIdle()) {
        if (CDataBuffer* b = m_queue.GetDataBuffer()) {
            sent = CSCTPSession::Send(b->GetData(), b->GetLen());
            delete b;
        }
    }
    return CSCTPSession::Pump() || sent;
}

CUdpMember::FarEnd CUdpMember::Far() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_far;
}

void CUdpMember::SendPacket(uint8_t cmd, const char* packet, int len) {
    const FarEnd f = Far();
    if (f.connected) SendWithPrefix(Dgram(cmd, {f.id}), packet, len, f.ip, f.port);
}

void CUdpMember::SendToFar(uint8_t cmd, int times) {
    const FarEnd f = Far();
    if (!f.connected) return;
    const std::string d = Dgram(cmd, {f.id});
    for (int i = 0; i < times; ++i) SendDgram(d, f.ip, f.port);
}

void CUdpMember::SendWithPrefix(const std::string& prefix, const char* packet, int len, uint32_t ip, uint16_t port) {
    std::string d;
    d.reserve(prefix.size() + size_t(len));
    d.append(prefix).append(packet, size_t(len));
    SendDgram(d, ip, port);
}

RelayChoice ChooseRelay(uint32_t peer0, uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                        uint32_t own1, uint32_t own2, uint16_t ownPort, bool direct) {
    const std::vector<uint32_t> peers = Distinct(peer0, peer1, peer2);
    const std::vector<uint32_t> owns = Distinct(own0, own1, own2);
    bool shared = false;
    for (uint32_t p : peers) shared = shared || std::find(owns.begin(), owns.end(), p) != owns.end();
    RelayChoice c;
    c.toPeer = direct || ownPort == 0 || owns.empty() || shared;
    c.targets = c.toPeer ? peers : owns;
    c.port = c.toPeer ? peerPort : ownPort;
    return c;
}

std::string ValidationHeader(uint32_t type, const std::string& data) {
    std::string h(8, '\0');
    Put32(&h[0], type);
    Put32(&h[4], uint32_t(data.size()));
    return h + data;
}

CTcpMemberLink::~CTcpMemberLink() { Close(); }

bool CTcpMemberLink::Open(uint32_t ip, uint16_t port, int proxyType, const std::string& proxyHost, uint16_t proxyPort,
                          const std::string& proxyUser, const std::string& proxyPassword) {
    ITcpClient* c = CreateTcpClient(*this, Dotted(ip).text, port, proxyType, proxyHost, proxyPort, proxyUser,
                                    proxyPassword);
    std::lock_guard<std::mutex> g(m_lock);
    m_client = c;
    return c != nullptr;
}

void CTcpMemberLink::Close() {
    ITcpClient* c;
    {
        std::lock_guard<std::mutex> g(m_lock);
        c = m_client;
        m_client = nullptr;
    }
    if (c) c->Release();
}

void CTcpMemberLink::Write(const char* data, int len) {
    if (!data || len <= 1 || !m_validated) return;
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_client) return;
    m_client->Send(data, len);
    m_polls = 0;
}

void CTcpMemberLink::WriteControl(uint8_t byte) {
    if (!m_validated) return;
    const char c = char(byte);
    std::lock_guard<std::mutex> g(m_lock);
    if (m_client) m_client->Send(&c, 1);
}

void CTcpMemberLink::DropPending() {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_client) m_client->ClearSendQueue();
}

void CTcpMemberLink::KeepAlive(int every, uint8_t byte) {
    if (!m_validated) return;
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_client) return;
    const char c = char(byte);
    if (++m_polls % every == 0 && m_client->GetPendingCount() == 0) m_client->Send(&c, 1);
}

int CTcpMemberLink::Pending() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_client ? m_client->GetPendingCount() : 0;
}

void CTcpMemberLink::OnTcpClientNotifyConnected() {
    const std::string v = Validation();
    // Called possibly before Open has stored the client: the link stands, so write through it
    // by the pointer netio holds for us once it is known.
    for (;;) {
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_client) {
                m_client->Send(v.data(), int(v.size()), true);
                return;
            }
        }
        if (m_lost) return;
        std::this_thread::yield();
    }
}

bool CTcpMemberLink::OnTcpClientNotifyValidate(uint32_t, const char* data, int len) {
    uint32_t peer = 0;
    try {
        if (!Accept(data, len)) {
            m_lost = true;
            return false;
        }
        std::lock_guard<std::mutex> g(m_lock);
        peer = m_client ? m_client->GetPeerIP() : 0;
    } catch (...) {
        // A fault in the validation handling refuses the connection.
        Log().error("CTcpMemberLink::OnTcpClientNotifyValidate: refused after a fault");
        m_lost = true;
        return false;
    }
    m_validated = true;
    OnAccepted(peer);
    return true;
}

bool CTcpMemberLink::OnTcpClientNotifyReceivedFrame(const char* data, int len) {
    if (len > 1)
        OnFrame(data, len);
    else if (len == 1 && data)
        OnControl(uint8_t(data[0]));
    return true;
}

}  // namespace mcuchan
