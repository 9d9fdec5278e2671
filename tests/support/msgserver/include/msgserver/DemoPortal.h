#pragma once
// The demo company's intranet: a few web pages on loopback that the demo run's web tab shows,
// that sites point at and that pages are saved from; and the enterprise index of the knowledge
// page as a company server sends it (its panels and the intranet's web tab).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qzbase/CmdPacket.h"

namespace qz::testpeers {
class LoopbackHttpServer;
}

namespace msgserver {

class DemoPortal {
public:
    DemoPortal();
    ~DemoPortal();
    DemoPortal(const DemoPortal&) = delete;
    DemoPortal& operator=(const DemoPortal&) = delete;

    // 0 when the server could not listen.
    uint16_t Port() const;
    std::string Url(const std::string& path = "/") const;

private:
    std::unique_ptr<qz::testpeers::LoopbackHttpServer> m_http;
};

// The knowledge page's entries of the enterprise index for user `to`: the document shelf,
// the tag panel, the label panel, the site favourites, the browser panel and the web tab of
// the intranet at `portalUrl` (none without an address).
std::vector<CCmdPacket> KnowledgeTabs(uint32_t to, const std::string& portalUrl);

}  // namespace msgserver
