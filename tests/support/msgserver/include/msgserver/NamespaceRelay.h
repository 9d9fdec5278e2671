#pragma once
// Carries one namespace of a messaging server's clients to a server behind it, as a company's
// messaging server carries "XNS_DISK" to its file store: each client connection that sends a
// packet of the namespace gets a link of its own to the back server (validation header, then
// plain frames), its packets go there unchanged, and whatever the back server sends on that
// link comes back to the client. A link ends with its client's connection; a back server that
// went away is connected again at the client's next packet.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "msgserver/MsgServer.h"

namespace msgserver {

class NamespaceRelay {
public:
    // Registers the namespace's handler on `front`, which must be stopped before the relay goes.
    NamespaceRelay(Server& front, std::string xns, std::string host, uint16_t port);
    ~NamespaceRelay();
    NamespaceRelay(const NamespaceRelay&) = delete;
    NamespaceRelay& operator=(const NamespaceRelay&) = delete;

    // Links open now.
    size_t Links();

private:
    struct Link;
    void Forward(size_t conn, const CCmdPacket& packet);
    void Closed(size_t conn);
    std::shared_ptr<Link> Open(size_t conn);

    Server& m_front;
    const std::string m_xns, m_host;
    const uint16_t m_port;
    std::mutex m_lock;
    std::map<size_t, std::shared_ptr<Link>> m_links;
};

}  // namespace msgserver
