/*
 * Sets up direct UDP paths between users and remembers how far each one got. The two sides swap
 * address records through the owner's signalling packets, probe one another by datagram, and the
 * table in m_peers moves an entry from trying to connected or failed. Objects enter a process-wide
 * list on construction, where a manager looks up the one that serves it; datagrams leave through
 * that same manager. The list is guarded by the group lock, while m_lock guards the peer table and
 * the rendezvous server's address. An object ends through Release, which takes it off the list
 * first.
 */
#include "mcuchan/P2P.h"

#include <new>
#include <vector>

#include "McuLog.h"
#include "mcuchan/LocalMcuManager.h"

using mcuchan::detail::Dotted;
using mcuchan::detail::GroupLock;
using mcuchan::detail::Log;

namespace {

// Allocated on first use and not deleted, so the list outlives static destruction. Callers hold
// the group lock.
std::vector<CMTP2P*>& Objects() {
    static auto* v = new std::vector<CMTP2P*>;
    return *v;
}

// OnP2PPacket on the far side reads these attribute names back, so both places must change
// together.
void PutRecord(CCmdPacket& p, const MTP2PAddress& a) {
    p.PutAttribUL("localip", a.localIp);
    p.PutAttribUL("natip", a.natIp);
    p.PutAttribUS("localudpport", a.localPort);
    p.PutAttribUS("natudpport", a.natPort);
    p.PutAttribUS("nattype", a.natType);
    p.PutAttribBL("upnp", a.upnp);
}

}  // namespace

// ---- the group's side in the manager ----

CMTP2P* CLocalMCUManager::GetP2P() {
    CAutoLock g(&GroupLock());
    // An object bound to this manager wins at once. Otherwise the last unbound one in the list is
    // kept, but it serves the default manager alone; another manager gets null.
    CMTP2P* unbound = nullptr;
    const bool isDefault = GetInstance() == this;
    for (CMTP2P* p : Objects()) {
        if (p->BoundManager() == this) return p;
        if (!p->BoundManager()) unbound = p;
    }
    return isDefault ? unbound : nullptr;
}

// Runs under the lock that Send holds for its whole call, so a datagram being sent through this
// manager finishes before the object hears that the manager is gone.
void mcuchan::detail::OrphanP2P(CLocalMCUManager* manager) {
    CAutoLock g(&GroupLock());
    for (CMTP2P* p : Objects())
        if (p->BoundManager() == manager) p->OnManagerGone();
}

// ---- CMTP2P ----

CMTP2P::CMTP2P(IP2PNotify& notify, CLocalMCUManager* manager) : m_notify(notify), m_manager(manager) {
    CAutoLock g(&GroupLock());
    // The member initialisers have run by now, so a lookup that finds this object sees its manager
    // binding.
    Objects().push_back(this);
}

CMTP2P::~CMTP2P() = default;

CMTP2P* CMTP2P::GetInstance() {
    CAutoLock g(&GroupLock());
    // Walks from the newest to the oldest, which gives the same unbound object that GetP2P picks
    // for the default manager.
    for (auto it = Objects().rbegin(); it != Objects().rend(); ++it)
        if (!(*it)->BoundManager()) return *it;
    return nullptr;
}

void CMTP2P::Release() {
    {
        // Once out of the list no datagram reaches it: the manager looks it up under this lock.
        CAutoLock g(&GroupLock());
        mcuchan::detail::EraseOne(Objects(), this);
    }
    {
        CAutoLock g(&m_lock);
        m_peers.clear();
    }
    delete this;
}

void CMTP2P::Send(const char* data, int len, uint32_t ip, uint16_t port) {
    // Held across the lookup and the send. GetP2P takes the same lock again on this thread, so it
    // has to be re-entrant.
    CAutoLock g(&GroupLock());
    if (m_orphaned) return;
    CLocalMCUManager* m = m_manager ? m_manager : CLocalMCUManager::GetInstance();
    // An unbound object that a newer one has replaced, or one shadowed by a bound object, sends
    // nothing.
    if (m && m->GetP2P() == this) m->SendUdpData(data, len, ip, port);
}

void CMTP2P::SetSunServer(uint32_t ip, uint16_t port) {
    CAutoLock g(&m_lock);
    m_sunIp = ip;
    m_sunPort = port;
    // Arms RequestNatAddress and lets OnNatAddress take one answer; setting the server again asks
    // afresh.
    m_pending = true;
}

bool CMTP2P::IsSunServer(uint32_t ip, uint16_t port) {
    CAutoLock g(&m_lock);
    // Port 0 asks about the address alone. While no server is set nothing matches, not even
    // address 0.
    return m_sunIp != 0 && ip == m_sunIp && (port == 0 || port == m_sunPort);
}

void CMTP2P::RequestNatAddress() {
    uint32_t ip;
    uint16_t port;
    {
        // The target is copied so that Send, which takes the group lock, runs without m_lock.
        // Calls repeat the request until the answer clears m_pending.
        CAutoLock g(&m_lock);
        if (!m_pending) return;
        ip = m_sunIp;
        port = m_sunPort;
    }
    const char request = static_cast<char>(CLocalMCUManager::kRendezvous);
    Send(&request, 1, ip, port);
}

void CMTP2P::OnNatAddress(const char* data, int len, uint32_t ip, uint16_t port) {
    if (len < 6) return;
    {
        CAutoLock g(&m_lock);
        // Only the rendezvous server we asked may tell us our address.
        if (!m_pending || ip != m_sunIp || port != m_sunPort) return;
        // Cleared before the owner is told, so a repeated answer is dropped.
        m_pending = false;
    }
    const auto* u = reinterpret_cast<const uint8_t*>(data);
    const uint32_t natIp = (static_cast<uint32_t>(u[0]) << 24) | (u[1] << 16) | (u[2] << 8) | u[3];
    // The port follows the four address bytes, high byte first: 0x1F 0x90 gives 8080.
    const uint16_t natPort = static_cast<uint16_t>((u[4] << 8) | u[5]);
    m_notify.OnNatAddress(natIp, natPort);
}

void CMTP2P::AddP2P(uint32_t userId, uint32_t natIp, uint16_t natPort, uint32_t localIp, uint16_t localPort,
                    bool upnp) {
    {
        CAutoLock g(&m_lock);
        // Creates the entry or overwrites it. A path already connected or failed goes back to
        // trying with its probe count at zero.
        MTP2PIP& e = m_peers[userId];
        e.m_ulNATIP = natIp;
        e.m_usNATPort = natPort;
        e.m_ulLocalIP = localIp;
        e.m_usLocalPort = localPort;
        e.m_bUpnp = upnp ? 1 : 0;
        e.m_state = MTP2PIP::kTrying;
        e.m_bursts = 0;
    }
    Log().notice("CMTP2P::AddP2P(UserID : %u, NATIP : %s, NATUDPPort : %u, LocalIP : %s, LocalUDPPort : %u, Upnp : %d).",
                 userId, Dotted(natIp).text, natPort, Dotted(localIp).text, localPort, upnp ? 1 : 0);
}

bool CMTP2P::GetP2PItem(uint32_t userId, MTP2PIP& out) {
    CAutoLock g(&m_lock);
    auto it = m_peers.find(userId);
    if (it == m_peers.end()) return false;
    // A copy, so callers can read it without the lock; `out` stays untouched for an unknown user.
    out = it->second;
    return true;
}

bool CMTP2P::IsP2PConnected(uint32_t userId) {
    MTP2PIP e;
    return GetP2PItem(userId, e) && e.m_state == MTP2PIP::kConnected;
}

bool CMTP2P::IsP2PFailed(uint32_t userId) {
    MTP2PIP e;
    // An unknown user is neither failed nor connected, so two false answers mean still trying or
    // not in the table.
    return GetP2PItem(userId, e) && e.m_state == MTP2PIP::kFailed;
}

bool CMTP2P::IsPeerAddress(uint32_t userId, uint32_t ip) {
    CAutoLock g(&m_lock);
    auto it = m_peers.find(userId);
    return it != m_peers.end() && ip != 0 && (ip == it->second.m_ulNATIP || ip == it->second.m_ulLocalIP);
}

void CMTP2P::OnP2PConnected(uint32_t userId, uint32_t ip, uint16_t port) {
    {
        CAutoLock g(&m_lock);
        auto it = m_peers.find(userId);
        if (it == m_peers.end()) return;
        it->second.m_state = MTP2PIP::kConnected;
        // The NAT may use another port than the one announced; the port seen here replaces it, and
        // later probes go there.
        if (ip == it->second.m_ulNATIP) it->second.m_usNATPort = port;
    }
    Log().debug("OnP2PConnected. UserID : %u. Ip : %s, Port : %u", userId, Dotted(ip).text, port);
}

// Starts the attempt over with the addresses already known; an unknown user is left out of the
// table.
void CMTP2P::ResetP2P(uint32_t userId) {
    CAutoLock g(&m_lock);
    auto it = m_peers.find(userId);
    if (it == m_peers.end()) return;
    it->second.m_state = MTP2PIP::kTrying;
    it->second.m_bursts = 0;
}

// On a miss it asks the user for the record and returns false. The P2P_FETCH_ACK answer fills the
// table, so a later call can succeed.
bool CMTP2P::FetchMTP2PIP(uint32_t userId, MTP2PIP& out) {
    if (GetP2PItem(userId, out)) return true;
    Reply(userId, "P2P_FETCH", false);
    return false;
}

void CMTP2P::SendP2PProbe(uint32_t userId) {
    MTP2PIP e;
    {
        CAutoLock g(&m_lock);
        auto it = m_peers.find(userId);
        if (it == m_peers.end()) return;
        // The count before this call decides. Calls that find 0, 1 or 2 send probes; the one that
        // finds 3 sends none and marks the path failed unless it is connected. The count stops at
        // 255 so that it cannot wrap to 0 and start probing again.
        const uint8_t was = it->second.m_bursts;
        if (it->second.m_bursts < 255) ++it->second.m_bursts;
        if (was >= 3) {
            if (it->second.m_state != MTP2PIP::kConnected) it->second.m_state = MTP2PIP::kFailed;
            return;
        }
        e = it->second;
    }
    const uint32_t own = m_notify.GetOwnUserID();
    char probe[5];
    mcuchan::detail::IdDatagram(CLocalMCUManager::kProbe, own, probe);
    for (int i = 0; i < 3; ++i) Send(probe, 5, e.m_ulNATIP, e.m_usNATPort);
    // The local address gets its own three probes when its address or port differs from the NAT
    // one, so a call sends three or six datagrams.
    if (e.m_ulLocalIP != e.m_ulNATIP || e.m_usLocalPort != e.m_usNATPort)
        for (int i = 0; i < 3; ++i) Send(probe, 5, e.m_ulLocalIP, e.m_usLocalPort);
}

void CMTP2P::Reply(uint32_t userId, const char* type, bool withRecord) {
    CCmdPacket p;
    p.PutAttrib("p2ptype", type);
    if (withRecord) {
        MTP2PAddress own;
        m_notify.GetOwnAddress(own);
        PutRecord(p, own);
    }
    m_notify.SendP2PPacket(userId, p);
}

void CMTP2P::StartP2PCaller(uint32_t userId) {
    // For a user not yet in the table, this and the probe below do nothing; the P2P_START_ACK then
    // brings the addresses and the first probes.
    ResetP2P(userId);
    MTP2PAddress own;
    m_notify.GetOwnAddress(own);
    CCmdPacket p;
    p.PutAttrib("p2ptype", "P2P_START");
    PutRecord(p, own);
    m_notify.SendP2PPacket(userId, p);
    SendP2PProbe(userId);
    Log().notice("StartP2PCaller. UserID : %u. LocalNatIp : %s, LocalNatPort : %u, LocalIp : %s, LocalPort : %u", userId,
                 Dotted(own.natIp).text, own.natPort, Dotted(own.localIp).text, own.localPort);
}

void CMTP2P::OnP2PPacket(const CCmdPacket& packet) {
    const std::string type = packet.GetAttrib("p2ptype");
    const uint32_t from = packet.GetFromUID();
    auto add = [&] {
        AddP2P(from, packet.GetAttribUL("natip"), packet.GetAttribUS("natudpport"), packet.GetAttribUL("localip"),
               packet.GetAttribUS("localudpport"), packet.GetAttribBL("upnp"));
    };
    auto logRecord = [&](const char* word) {
        Log().notice("%s. UserID : %u, NATIP : %s, NATPort : %d, LocalIP : %s, LocalPort : %d", word, from,
                     Dotted(packet.GetAttribUL("natip")).text, packet.GetAttribUS("natudpport"),
                     Dotted(packet.GetAttribUL("localip")).text, packet.GetAttribUS("localudpport"));
    };
    // The caller's record is stored before probing, because SendP2PProbe needs the entry. The
    // answer carries our own record so that the caller can do the same.
    if (type == "P2P_START") {
        add();
        SendP2PProbe(from);
        Reply(from, "P2P_START_ACK", true);
        logRecord("P2P_START");
    } else if (type == "P2P_START_ACK") {
        add();
        SendP2PProbe(from);
        Reply(from, "P2P_CMD", false);
        logRecord("P2P_START_ACK");
    } else if (type == "P2P_CMD") {
        SendP2PProbe(from);
        Reply(from, "P2P_CMD_ACK", false);
        Log().notice("P2P_CMD. UserID : %u. IsP2PFailed : %d, IsP2PConnected : %d", from, IsP2PFailed(from),
                     IsP2PConnected(from));
    } else if (type == "P2P_CMD_ACK") {
        SendP2PProbe(from);
        // This keeps the exchange going, and it ends once the path connects or fails. Without a
        // connection the caller probes on P2P_START_ACK and on two P2P_CMD_ACKs, sending a P2P_CMD
        // after each; the third P2P_CMD_ACK finds the count at 3, marks the failure and stops.
        if (!IsP2PConnected(from) && !IsP2PFailed(from)) Reply(from, "P2P_CMD", false);
        Log().notice("P2P_CMD_ACK. UserID : %u. IsP2PFailed : %d, IsP2PConnected : %d", from, IsP2PFailed(from),
                     IsP2PConnected(from));
    } else if (type == "P2P_FETCH") {
        Reply(from, "P2P_FETCH_ACK", true);
        Log().notice("P2P_FETCH. UserID : %u", from);
    } else if (type == "P2P_FETCH_ACK") {
        // Stores the record without probing, so the entry stays in the trying state for now.
        add();
        Log().notice("P2P_FETCH_ACK. UserID : %u", from);
    }
}

// Null when memory runs out. With no manager given, the object serves the default one.
IP2P* CreateP2P(IP2PNotify& notify) { return new (std::nothrow) CMTP2P(notify, nullptr); }

IP2P* CreateP2P(IP2PNotify& notify, CLocalMCUManager* manager) { return new (std::nothrow) CMTP2P(notify, manager); }
