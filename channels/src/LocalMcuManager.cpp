#include "mcuchan/LocalMcuManager.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "McuLog.h"
#include "mcuchan/DesktopChannel.h"
#include "mcuchan/FileRelay.h"
#include "mcuchan/WBRelay.h"
#include "mcuchan/MediaRelay.h"
#include "mcuchan/P2P.h"
#include "qzbase/ServerTime.h"

using mcuchan::detail::Log;

namespace mcuchan::detail {

CAppLog& Log() {
    static CAppLog* log = [] {
        auto* l = new CAppLog;
        l->inilog("mcuchan");
        return l;
    }();
    return *log;
}

CCritSec& GroupLock() {
    static CCritSec* lock = new CCritSec;
    return *lock;
}

std::vector<CLocalMCUManager*>& Managers() {
    static auto* v = new std::vector<CLocalMCUManager*>;
    return *v;
}

CLocalMCUManager* GroupOf(CLocalMCUManager* group) {
    auto& all = Managers();
    if (group) return std::find(all.begin(), all.end(), group) == all.end() ? nullptr : group;
    return all.empty() ? nullptr : all.back();
}

}  // namespace mcuchan::detail

namespace mcuchan {

void CRelayLink::SendUdp(const char* data, int len, uint32_t ip, uint16_t port) {
    // Shared: the members of a group send at once from several threads. Only a send that
    // logs looks up the peer-to-peer object, under the group lock: that lock comes first,
    // as in P2P().
    std::optional<CAutoLock> group;
    if (detail::Log().IsDebugEnabled()) group.emplace(&detail::GroupLock());
    std::shared_lock<std::shared_mutex> g(m_managerLock);
    if (m_manager) m_manager->SendUdpData(data, len, ip, port);
}

void CRelayLink::WakeWorker() {
    std::shared_lock<std::shared_mutex> g(m_managerLock);
    if (m_manager) m_manager->Wake();
}

void CRelayLink::FlushUdp() {
    std::shared_lock<std::shared_mutex> g(m_managerLock);
    if (m_manager) m_manager->FlushUdp();
}

CMTP2P* CRelayLink::P2P() {
    std::shared_lock<std::shared_mutex> g(m_managerLock);
    return m_manager ? m_manager->GetP2P() : nullptr;
}

bool CRelayLink::TakeTcpSession(ITcpSession* session) {
    std::shared_lock<std::shared_mutex> g(m_managerLock);
    return m_manager && m_manager->RemoveTcpSession(session);
}

void CRelayLink::Detach() {
    std::unique_lock<std::shared_mutex> g(m_managerLock);
    m_manager = nullptr;
}

}  // namespace mcuchan

namespace {

std::mutex g_pickerLock;
CLocalMCUManager::PortPicker g_picker;

const char* KindWord(uint8_t kind) {
    static const char* const words[] = {"UDP_AUDIO", "UDP_VIDEO", "UDP_P2P", "UDP_P2P_ACK",
                                        "UDP_WB",    "UDP_DESKTOP", "UDP_FILE", "UDP_STUN"};
    return kind < 8 ? words[kind] : "UDP_UNKNOWN";
}

uint32_t ReadLE32(const char* p) {
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    return u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24);
}

}  // namespace

using mcuchan::detail::GroupLock;
using mcuchan::detail::Managers;

CLocalMCUManager::CLocalMCUManager()
    : m_file(std::make_shared<CLocalMCUFile>(this)), m_audio(std::make_shared<CLocalMCUAudio>(this)),
      m_video(std::make_shared<CLocalMCUVideo>(this)), m_desktop(std::make_shared<CLocalMCUDesktop>(this)),
      m_wb(std::make_shared<CLocalMCUWB>(this)) {
    m_file->SetSelf(m_file);
    m_wb->SetSelf(m_wb);
    m_desktop->SetSelf(m_desktop);
    m_audio->SetSelf(m_audio);
    m_video->SetSelf(m_video);
    CAutoLock g(&GroupLock());
    Managers().push_back(this);
}

CLocalMCUManager::~CLocalMCUManager() {
    CAutoLock g(&GroupLock());
    mcuchan::detail::EraseOne(Managers(), this);
}

CLocalMCUManager* CLocalMCUManager::GetInstance() {
    CAutoLock g(&GroupLock());
    return Managers().empty() ? nullptr : Managers().back();
}

void CLocalMCUManager::SetPortPickerForTest(PortPicker picker) {
    std::lock_guard<std::mutex> g(g_pickerLock);
    g_picker = std::move(picker);
}

bool CLocalMCUManager::Connect(uint16_t port) {
    Log().notice("CLocalMCUManager::Connect(ulUDPPort : %u)", port);
    PortPicker picker;
    {
        std::lock_guard<std::mutex> g(g_pickerLock);
        picker = g_picker;
    }
    for (m_attempts = 1; m_attempts <= kMaxAttempts; ++m_attempts) {
        if (!m_udp) {
            const uint16_t want = picker ? picker(m_attempts - 1) : 0;
            m_udp = CreateUdpClient(*this, want);
            if (!m_udp) return false;
            Log().notice("CreateUdpClient success. Port : %d", port);
        }
        if (!m_tcp) {
            m_tcp = CreateTcpServer(*this, GetUdpPort());
            if (!m_tcp) {
                // The number is taken for TCP: try again on another UDP port.
                ReleaseSockets();
                continue;
            }
            Log().notice("CreateTcpServer success. Port : %d", port);
        }
        m_lastHousekeeping = QZ_Base::GetTimestamp();
        return StartThread();
    }
    m_attempts = kMaxAttempts;
    return false;
}

void CLocalMCUManager::ReleaseSockets() {
    if (IUdpClient* u = m_udp.exchange(nullptr)) u->Release();
    if (m_tcp) {
        m_tcp->Release();
        m_tcp = nullptr;
    }
}

uint16_t CLocalMCUManager::GetUdpPort() {
    IUdpClient* u = m_udp.load();
    return u ? u->GetLocalPort() : 0;
}

void CLocalMCUManager::Release() {
    // Leave the groups first: nothing reaches this manager through them any more.
    {
        CAutoLock g(&GroupLock());
        mcuchan::detail::EraseOne(Managers(), this);
        mcuchan::detail::OrphanP2P(this);
    }
    m_stop = true;
    Wake();
    WaitForStop();
    // Sinks go while the endpoint and the server still stand. File channels stay with their
    // owners; audio, video, whiteboard and desktop channels still registered are released here.
    m_audio->ReleaseAll();
    m_video->ReleaseAll();
    m_wb->ReleaseAll();
    m_desktop->ReleaseAll();
    m_file->ReleaseAll();
    m_wb->Detach();
    m_desktop->Detach();
    m_file->Detach();
    m_audio->Detach();
    m_video->Detach();
    // The endpoint's thread is joined here, so no datagram arrives after this.
    ReleaseSockets();
    delete this;
}

void CLocalMCUManager::SendUdpData(const char* data, int len, uint32_t ip, uint16_t port) {
    IUdpClient* u = m_udp.load();
    if (!u || !data || len <= 0) return;
    // The data path logs at debug level only; the look-up of the rendezvous server waits
    // until a line would be written.
    if (Log().IsDebugEnabled()) {
        CAutoLock g(&GroupLock());
        CMTP2P* p2p = GetP2P();
        if (!(p2p && p2p->IsSunServer(ip, 0)))
            Log().debug("SendUdpData(nLen = %d, IP : %u.%u.%u.%u, Port : %d)", len, ip >> 24, (ip >> 16) & 0xFF,
                        (ip >> 8) & 0xFF, ip & 0xFF, port);
    }
    u->SendRaw(data, len, ip, port);
}

void CLocalMCUManager::FlushUdp() {
    if (IUdpClient* u = m_udp.load()) u->FlushSends();
}

bool CLocalMCUManager::RemoveTcpSession(ITcpSession* session) { return m_tcp && session && m_tcp->RemoveSession(session); }

void CLocalMCUManager::OnUdpClientNotifyReceivedFrame(const char* data, int len, uint32_t ip, uint16_t port) {
    if (!data || len < 1 || m_stop) return;
    const uint8_t kind = static_cast<uint8_t>(data[0]);
    if (Log().IsDebugEnabled()) {
        Log().debug("CLocalMCUManager::OnUdpClientNotifyReceivedFrame. CMD : %d, Len : %d, IP : %u.%u.%u.%u, Port : %d",
                    kind, len, ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF, port);
        Log().debug("%s", KindWord(kind));
    }
    switch (kind) {
        case kProbe:
        case kProbeAnswer: {
            if (len != 5) return;
            const uint32_t user = ReadLE32(data + 1);
            CAutoLock g(&GroupLock());  // keeps the peer-to-peer object alive for the call
            CMTP2P* p2p = GetP2P();
            // Only the addresses the signalling named may claim the user.
            if (!p2p || !p2p->IsPeerAddress(user, ip)) return;
            if (kind == kProbe) {
                const uint32_t own = p2p->OwnUserID();
                char answer[5];
                mcuchan::detail::IdDatagram(kProbeAnswer, own, answer);
                for (int i = 0; i < 3; ++i) SendUdpData(answer, 5, ip, port);
            }
            p2p->OnP2PConnected(user, ip, port);
            return;
        }
        case kRendezvous: {
            CAutoLock g(&GroupLock());
            if (CMTP2P* p2p = GetP2P()) p2p->OnNatAddress(data + 1, len - 1, ip, port);
            return;
        }
        case kFile:
            m_file->OnUdpClientNotifyReceivedFrame(data + 1, len - 1, ip, port);
            return;
        case kWhiteboard:
            m_wb->OnUdpClientNotifyReceivedFrame(data + 1, len - 1, ip, port);
            return;
        case kDesktop:
            m_desktop->OnUdpClientNotifyReceivedFrame(data + 1, len - 1, ip, port);
            return;
        case kAudio:
            m_audio->OnUdpClientNotifyReceivedFrame(data + 1, len - 1, ip, port);
            return;
        case kVideo:
            m_video->OnUdpClientNotifyReceivedFrame(data + 1, len - 1, ip, port);
            return;
        default:
            // Unknown kinds are dropped.
            return;
    }
}

void CLocalMCUManager::OnUdpClientNotifyIdle() {
    if (m_stop) return;
    m_file->FlushAcks();
    m_desktop->FlushAcks();
}

bool CLocalMCUManager::OnSessionValidate(ITcpSession* session, uint32_t type, const char* data, int len) {
    // 13 file receivers go to the file relay, 11 desktop receivers to the desktop relay, 9
    // whiteboard clients to the whiteboard relay; every other type is refused.
    Log().debug("CLocalMCUManager::OnSessionValidate. Type : %u", type);
    if (type == 13 && !m_stop) return m_file->OnSessionValidate(session, type, data, len);
    if (type == 11 && !m_stop) return m_desktop->OnSessionValidate(session, type, data, len);
    if (type == 9 && !m_stop) return m_wb->OnSessionValidate(session, type, data, len);
    return false;
}

void CLocalMCUManager::Housekeeping() {
    if (m_tcp) m_tcp->ReleaseClosedSessions();
    m_file->OnTimer();
    m_audio->OnTimer();
    m_video->OnTimer();
    m_desktop->OnTimer();
    m_wb->OnTimer();
    CAutoLock g(&GroupLock());
    if (CMTP2P* p2p = GetP2P()) p2p->RequestNatAddress();
    ++m_housekeeping;
}

void CLocalMCUManager::ThreadWork() {
    uint32_t last = m_lastHousekeeping;  // taken before the thread started
    while (!m_stop) {
        const uint32_t now = QZ_Base::GetTimestamp();
        if (now - last > 1000) {
            // Counted from the pass's start: a clock read after it could already be a step on.
            last = now;
            Housekeeping();
        }
        const bool fileSent = m_file->Pump();
        const bool desktopSent = m_desktop->Pump();
        const bool wbSent = m_wb->Pump();
        const bool sent = m_video->Pump() || fileSent || desktopSent || wbSent;
        // Idle: at most 1 ms, less when a member queues a message.
        if (!sent) WaitForWake(std::chrono::milliseconds(1));
    }
}

ILocalMcuMgr* CreateLocalMcuMgr(uint16_t port) {
    auto* m = new (std::nothrow) CLocalMCUManager;
    if (!m) return nullptr;
    if (!m->Connect(port)) {
        m->Release();
        return nullptr;
    }
    return m;
}
