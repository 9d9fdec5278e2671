/*
 * Keeps one netio client behind a lock: Open stores it, Client and the header sender read it, and
 * Close takes it out before releasing it.
 */
#include "TcpOwner.h"

namespace srvlink {

bool CTcpOwner::Open(ITcpClientNotify& notify, const LinkAddress& a) {
    std::lock_guard<std::mutex> g(m_lock);
    // A second Open fails and leaves the running client in place; Close has to come first.
    if (m_client) return false;
    m_client = CreateTcpClient(notify, a.host, a.port, a.proxyType, a.proxyHost, a.proxyPort, a.proxyUser,
                               a.proxyPassword);
    return m_client != nullptr;
}

void CTcpOwner::Close() {
    ITcpClient* client;
    {
        std::lock_guard<std::mutex> g(m_lock);
        client = m_client;
        // Cleared before the release, so a later Close, such as the destructor's, finds nothing to
        // release.
        m_client = nullptr;
    }
    // Outside the lock: a notification waiting in Client() must be able to finish.
    if (client) client->Release();
}

ITcpClient* CTcpOwner::Client() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_client;
}

void CTcpOwner::SendValidationHeader() {
    ITcpClient* client = Client();
    if (!client) return;
    const char header[8] = {0, 0, 0, static_cast<char>(kValidateType), 0, 0, 0, 0};
    client->Send(header, sizeof header, true);
}

}  // namespace srvlink
