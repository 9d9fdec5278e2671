/*
 * Runs the messaging link: it passes accepted validation and received frames to the notify object
 * and writes a one-byte frame after a quiet spell. Sending and the idle check share one counter,
 * so traffic postpones that frame.
 */
#include "ClientTCP.h"

void CClientTCP::Send(const char* data, int len) {
    if (ITcpClient* client = Client()) client->Send(data, len, false);
    m_idle = 0;
}

uint32_t CClientTCP::GetLocalIP() {
    ITcpClient* client = Client();
    return client ? client->GetLocalIP() : 0;
}

bool CClientTCP::IsDown() {
    ITcpClient* client = Client();
    return !client || client->IsDisconnected();
}

bool CClientTCP::IsUp() { return m_validated.load() && !IsDown(); }

bool CClientTCP::KeepAlive() {
    ITcpClient* client = Client();
    if (!client) return false;
    if (client->IsDisconnected()) return true;
    // Unsent data leaves the count as it is, neither raised nor reset.
    if (client->GetPendingCount() != 0) return false;
    // Only the router thread counts; Send (same thread) restarts the count.
    if (m_idle.fetch_add(1) + 1 > kIdleChecks) {
        m_idle = 0;
        const char keepAlive = 0;
        client->Send(&keepAlive, 1, false);
    }
    return false;
}

bool CClientTCP::OnTcpClientNotifyValidate(uint32_t type, const char* data, int len) {
    if (type != srvlink::kValidateType) return false;
    if (data && len != 0 && !m_notify.CheckValidateData(data, len)) return false;
    // Set before the callback, so code called from OnIMConnected can already find IsUp() true.
    m_validated = true;
    m_notify.OnIMConnected();
    return true;
}

bool CClientTCP::OnTcpClientNotifyReceivedFrame(const char* data, int len) {
    if (!data || len <= 1) return true;  // the peer's keep-alive
    return m_notify.OnIMFrame(data, len);
}
