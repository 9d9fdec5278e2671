#include "xferlib/SRVLINKFile.h"

#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "XferLog.h"
#include "qzbase/CmdPacket.h"
#include "qzbase/JobQueue.h"
#include "qzbase/ServerTime.h"

using namespace xferlib;

namespace {
std::mutex g_liveLock;
std::set<SRVLINKFile*> g_live;

// Ends released links on a thread of its own: joining a link's sender and its connection's
// thread is not work for the owner's (UI) thread, which releases a link per transfer.
CJobQueue& Reaper() {
    static CJobQueue reaper;
    return reaper;
}
}  // namespace

void SRVLINKFile::WakeAll() {
    std::lock_guard<std::mutex> g(g_liveLock);
    for (SRVLINKFile* link : g_live) link->Wake();
}

size_t SRVLINKFile::LiveLinks() {
    std::lock_guard<std::mutex> g(g_liveLock);
    return g_live.size();
}

SRVLINKFile* CreateYXFileClient(ISRVLINKFileNotify& notify) { return new (std::nothrow) SRVLINKFile(notify); }

SRVLINKFile::SRVLINKFile(ISRVLINKFileNotify& notify) : m_notify(&notify) {
    std::lock_guard<std::mutex> g(g_liveLock);
    g_live.insert(this);
}

SRVLINKFile::~SRVLINKFile() {
    {
        std::lock_guard<std::mutex> g(g_liveLock);
        g_live.erase(this);
    }
    RequestStop();
    WaitForStop();
    DropClient();
    DropReceived();
    CAutoLock lock(&m_sendLock);
    while (!m_sendList.empty()) {
        delete static_cast<CCmdPacket*>(m_sendList.front());
        m_sendList.pop_front();
    }
}

bool SRVLINKFile::CreateWnd() {
    if (m_dispatcher) return true;
    m_dispatcher = qzplat::CreateDispatcher("SRVLINKFile");
    if (!m_dispatcher) return false;
    m_dispatcher->SetHandler([this](uint32_t msg, uintptr_t w, intptr_t l) { return OnMessage(msg, w, l); });
    return true;
}

bool SRVLINKFile::Connect(const std::string& host, uint16_t port, uint32_t proxyType, const std::string& proxyHost,
                          uint32_t proxyPort, const std::string& proxyUser, const std::string& proxyPassword) {
    if (host.empty() || port == 0 || !m_dispatcher || m_released) return false;
    XferLog().debug("SRVLINKFile::Connect. RouterAddress = %s, RouterPort = %d", host.c_str(), port);
    m_host = host;
    m_port = port;
    m_proxyType = proxyType;
    m_proxyHost = proxyHost;
    m_proxyPort = proxyPort;
    m_proxyUser = proxyUser;
    m_proxyPassword = proxyPassword;
    m_dispatcher->SendMessage(kMsgLinkConnect, 0, 0);
    return true;
}

void SRVLINKFile::MakeClient() {
    DropClient();
    m_validated = false;
    ITcpClient* client = nullptr;
    {
        std::lock_guard<std::mutex> g(m_clientLock);
        client = CreateTcpClient(*this, m_host, m_port, static_cast<int>(m_proxyType), m_proxyHost,
                                 static_cast<uint16_t>(m_proxyPort), m_proxyUser, m_proxyPassword);
        m_client = client;
    }
    if (!client) {
        XferLog().error("SRVLINKFile::Connect no TCP client for %s:%d", m_host.c_str(), m_port);
        m_dispatcher->PostMessage(kMsgLinkNotify, kLinkLost, kNoClient);
    }
}

void SRVLINKFile::DropClient() {
    ITcpClient* client;
    {
        std::lock_guard<std::mutex> g(m_clientLock);
        client = m_client;
        m_client = nullptr;
    }
    if (client) client->Release();  // outside the lock: its thread may be waiting for it
}

void SRVLINKFile::ReleaseConnections() {
    if (m_released) return;
    m_released = true;
    XferLog().debug("SRVLINKFile::ReleaseConnections");
    m_notify = nullptr;
    m_closing = true;
    RequestStop();
    // Nothing of the owner's thread reaches the link any more (it is released and closing);
    // its threads end on the reaper's, which then has the target close it.
    Reaper().Post([this] { EndThreads(); });
}

void SRVLINKFile::EndThreads() {
    WaitForStop();
    DropClient();
    {
        CAutoLock lock(&m_sendLock);
        while (!m_sendList.empty()) {
            delete static_cast<CCmdPacket*>(m_sendList.front());
            m_sendList.pop_front();
        }
    }
    if (!m_dispatcher) {
        delete this;  // no target: nothing of the link can still be queued
        return;
    }
    m_dispatcher->PostMessage(kMsgClose, 0, 0);
    XferLog().debug("SRVLINKFile::SendMessage(WM_CLOSE, 0, 0)");
}

void SRVLINKFile::Close() {
    DropReceived();
    m_dispatcher->Destroy();
    m_dispatcher = nullptr;
    delete this;
}

bool SRVLINKFile::SendData(const CCmdPacket& packet) {
    if (m_closing) return false;
    {
        // Once validated and with nothing queued before it, a packet goes to the connection
        // at once: the connection only queues it, and a round trip through the sender thread
        // would delay every block of a transfer.
        CAutoLock lock(&m_sendLock);
        if (m_validated && m_sendList.empty()) {
            Transmit(packet);
            return true;
        }
    }
    auto* copy = new (std::nothrow) CCmdPacket(packet);
    if (!copy) return false;
    {
        CAutoLock lock(&m_sendLock);
        m_sendList.push_back(copy);
    }
    Wake();
    return true;
}

size_t SRVLINKFile::QueuedPackets() {
    CAutoLock lock(&m_sendLock);
    return m_sendList.size();
}

// ---- owner's thread ----

intptr_t SRVLINKFile::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == kMsgClose) {
        Close();
        return 0;
    }
    if (msg == kMsgLinkConnect) {
        if (m_released) return 0;
        MakeClient();
        m_lastCheck = QZ_Base::GetTimestamp();  // before the thread runs: checks count from here
        StartThread();
        return 0;
    }
    if (msg != kMsgLinkNotify || m_released) return 0;
    switch (wParam) {
    case kLinkValidated:
        if (m_notify) m_notify->OnConnected();
        break;
    case kLinkLost:
        XferLog().notice("SRVLINKFile lost the connection, code %d", static_cast<int>(lParam));
        if (m_notify) m_notify->OnDisconnected(static_cast<uint32_t>(lParam));
        ReleaseConnections();
        break;
    case kLinkFrames:
        Drain();
        break;
    case kLinkReconnect:
        MakeClient();
        break;
    default:
        break;
    }
    return 0;
}

void SRVLINKFile::Drain() {
    m_drainPosted = false;
    m_draining = true;
    bool done = false;
    while (!m_closing) {
        std::unique_ptr<CCmdPacket> packet;
        {
            std::lock_guard<std::mutex> g(m_inLock);
            if (m_in.empty()) break;
            packet = std::move(m_in.front());
            m_in.pop_front();
        }
        try {
            if (packet->GetXns() == "XNS_FILE" && m_notify && m_notify->OnCmdPacket(*packet) == 1) done = true;
        } catch (const std::exception& e) {
            XferLog().error("__except SRVLINKFile::SRVLINK_ON_DATAARRIVED %s", e.what());
        }
    }
    m_draining = false;
    if (done && !m_released) ReleaseConnections();
}

int SRVLINKFile::PooledPackets() {
    std::lock_guard<std::mutex> g(m_inLock);
    return static_cast<int>(m_in.size());
}

void SRVLINKFile::DropReceived() {
    std::deque<std::unique_ptr<CCmdPacket>> gone;
    std::lock_guard<std::mutex> g(m_inLock);
    gone.swap(m_in);
}

// ---- network thread ----

void SRVLINKFile::OnTcpClientNotifyConnected() {
    std::lock_guard<std::mutex> g(m_clientLock);
    if (!m_client) return;
    const char header[8] = {0, 0, 0, static_cast<char>(kValidateType), 0, 0, 0, 0};
    m_client->Send(header, sizeof header, true);
}

void SRVLINKFile::OnTcpClientNotifyDisconnected() { Wake(); }

bool SRVLINKFile::OnTcpClientNotifyValidate(uint32_t type, const char* data, int len) {
    if (type != kValidateType) {
        XferLog().error("SRVLINKFile validation of type %u refused", type);
        return false;
    }
    // The data is one string that nothing reads.
    CDataInPacket in(data, len);
    std::string text;
    if (data && len > 0) in >> text;
    m_validated = true;
    m_dispatcher->PostMessage(kMsgLinkNotify, kLinkValidated, 0);
    Wake();
    return true;
}

bool SRVLINKFile::OnTcpClientNotifyReceivedFrame(const char* data, int len) {
    if (!data || len <= 1 || m_closing) return true;  // keep-alives
    char* decoded = nullptr;
    int n = 0;
    const char* bytes = nullptr;
    if (data[0] == 0) {
        // Plain: stored straight from the frame.
        bytes = data + 1;
        n = len - 1;
    } else {
        n = m_unzip.UnzipData(data, len, &decoded);
        if (n == CUnZip::kStreamError) {
            XferLog().error("SRVLINKFile inflate failed on a frame of %d bytes: closing the link", len);
            return false;
        }
        if (n <= 0) return true;
        bytes = decoded;
    }
    // Decoded here, straight from the frame: the owner's thread takes whole packets.
    std::unique_ptr<CCmdPacket> packet;
    try {
        packet = std::make_unique<CCmdPacket>(bytes, n);
        if (XferLog().IsDebugEnabled())
            XferLog().debug("SRVLINKFile::OnDataArrived:%s", PacketSummary(*packet, static_cast<size_t>(n)).c_str());
    } catch (const std::exception& e) {
        XferLog().error("__except SRVLINKFile::SRVLINK_ON_DATAARRIVED %s", e.what());
    }
    delete[] decoded;
    if (!packet) return true;
    {
        std::lock_guard<std::mutex> g(m_inLock);
        m_in.push_back(std::move(packet));
    }
    if (!m_closing && !m_drainPosted.exchange(true)) m_dispatcher->PostMessage(kMsgLinkNotify, kLinkFrames, 0);
    return true;
}

// ---- sender thread ----

void SRVLINKFile::ThreadWork() {
    while (!StopRequested()) {
        const uint32_t now = QZ_Base::GetTimestamp();
        const uint32_t since = now - m_lastCheck;
        if (since > kCheckPeriodMs) {
            m_lastCheck = now;
            const bool up = HealthCheck();
            m_checks.fetch_add(1);
            if (!up) break;
            continue;
        }
        if (SendOne()) continue;
        // Woken per packet; otherwise in time for the next check.
        WaitForWake(std::chrono::milliseconds(kCheckPeriodMs + 1 - since));
    }
}

bool SRVLINKFile::HealthCheck() {
    std::lock_guard<std::mutex> g(m_clientLock);
    if (!m_client || m_client->IsDisconnected()) {
        m_dispatcher->PostMessage(kMsgLinkNotify, kLinkLost, kLostByCheck);
        return false;
    }
    // Nothing may go out before the validation header: a keep-alive queued while the link
    // is still connecting would be sent ahead of it.
    if (!m_validated) return true;
    if (m_client->GetPendingCount() != 0) return true;  // busy
    if (++m_idle > kIdleChecks) {
        m_idle = 0;
        const char keepAlive = 0;
        m_client->Send(&keepAlive, 1, false);
    }
    return true;
}

bool SRVLINKFile::SendOne() {
    if (!m_validated) return false;  // queued packets wait for the validation
    // The queue lock is held until the packet is with the connection: a packet sent at once
    // by SendData cannot overtake it.
    CAutoLock lock(&m_sendLock);
    if (m_sendList.empty()) return false;
    std::unique_ptr<CCmdPacket> packet(static_cast<CCmdPacket*>(m_sendList.front()));
    m_sendList.pop_front();
    Transmit(*packet);
    return true;
}

void SRVLINKFile::Transmit(const CCmdPacket& packet) {
    try {
        const std::vector<char> bytes = packet.GetData();
        if (bytes.empty()) return;
        // The link always sends plain frames (flag 0, then the packet), built in one buffer
        // kept from one packet to the next.
        m_frame.resize(1 + bytes.size());
        m_frame[0] = 0;
        std::memcpy(m_frame.data() + 1, bytes.data(), bytes.size());
        {
            std::lock_guard<std::mutex> g(m_clientLock);
            if (m_client) m_client->Send(m_frame.data(), static_cast<int>(m_frame.size()));
        }
        m_idle = 0;
        if (XferLog().IsDebugEnabled())
            XferLog().debug("SRVLINKFile::SendData:%s", PacketSummary(packet, bytes.size()).c_str());
    } catch (const std::exception& e) {
        XferLog().error("__except SRVLINKFile::SendData %s", e.what());
    }
}
