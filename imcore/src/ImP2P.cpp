/*
 * Holds the one peer-to-peer object of the IM core and connects it with the manager in both
 * directions. Packets and the relay address go from the manager into the object, while its
 * callbacks send packets and read or set the session's addresses through the manager. The pointer
 * is read and changed under m_lock, and calls that find no object do nothing.
 */
#include "talkhub/ImP2P.h"

#include "qzbase/AppLog.h"
#include "talkhub/IMManager.h"

namespace talkhub {

ImP2PLink::~ImP2PLink() { Release(); }

void ImP2PLink::Create() {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_p2p) return;
    // The new object gets this link as its callback interface.
    m_p2p = CreateP2P(*this);
    if (!m_p2p) TalkhubLog().error("CreateP2P failed");
}

void ImP2PLink::Release() {
    IP2P* p2p;
    {
        std::lock_guard<std::mutex> g(m_lock);
        p2p = m_p2p;
        // The pointer is taken out under the lock and released after it, so a callback that needs
        // m_lock during the release does not block. A second Release finds null.
        m_p2p = nullptr;
    }
    if (p2p) p2p->Release();
}

bool ImP2PLink::Exists() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_p2p != nullptr;
}

IP2P* ImP2PLink::Object() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_p2p;
}

void ImP2PLink::OnGetMCU() {
    IP2P* p2p = Object();
    if (!p2p) return;
    tagMcuServerAddr relay;
    if (m_manager.GetFirstMcu(&relay) == -1) return;
    p2p->SetSunServer(relay.ip0, relay.port);
}

bool ImP2PLink::TakePacket(const CCmdPacket& packet) {
    IP2P* p2p = Object();
    if (!p2p) return false;
    p2p->OnP2PPacket(packet);
    return true;
}

void ImP2PLink::SendP2PPacket(uint32_t userId, CCmdPacket& packet) {
    packet.PutAttribUS("subcmd", 14);
    // A non-zero groupid in the packet selects the temporary group's namespace; the header set
    // here replaces what the caller had.
    packet.SetXns(packet.GetAttribUL("groupid") != 0 ? "XNS_TEMP_GROUP" : "XNS_IM");
    packet.SetCmd("USER_DATA");
    packet.SetFromUID(m_manager.LocalUserId());
    packet.SetToUID(userId);
    m_manager.SendPacket(packet);
}

void ImP2PLink::GetOwnAddress(MTP2PAddress& out) {
    tagSessionInfo info;
    // Without session info, out stays as the caller filled it.
    if (!m_manager.GetSessionInfo(info)) return;
    out.localIp = info.localip;
    out.natIp = info.natip;
    out.localPort = info.localudpport;
    out.natPort = info.natudpport;
    out.natType = info.nattype;
    out.upnp = info.upnp != 0;
}

uint32_t ImP2PLink::GetOwnUserID() { return m_manager.LocalUserId(); }

void ImP2PLink::OnNatAddress(uint32_t ip, uint16_t port) { m_manager.SetSessionValues(ip, port); }

}  // namespace talkhub
