#pragma once
// The fixed pages behind the golden archives, served on loopback with fixed bytes: "small"
// (one picture, one style sheet) and "fifty" (50 resources: pictures, style sheets with
// url() references, scripts, a non-ASCII title).
#include <map>
#include <string>
#include <vector>

#include "httppeers/HttpPeers.h"

namespace pagesave_golden {

class GoldenSite {
public:
    GoldenSite();
    bool Start() { return m_server.Start(); }
    std::string Url(const std::string& path) const { return m_server.Url(path); }
    // The served bytes of a path ("" for one that is not served).
    const std::string& Body(const std::string& path) const;
    // The served paths that begin with `prefix`, in order.
    std::vector<std::string> Paths(const std::string& prefix) const;
    // Adds or replaces a served path.
    void Serve(const std::string& path, const std::string& type, std::string body, int status = 200);

private:
    std::map<std::string, qz::testpeers::HttpReply> m_pages;
    qz::testpeers::LoopbackHttpServer m_server;
};

inline constexpr const char* kPages[] = {"small", "fifty"};

// The archive of one page ("small" or "fifty") written with fixed seams, the loopback port
// replaced by "PORT". Empty when the save failed.
std::string GoldenArchive(GoldenSite& site, const std::string& page, const std::string& scratchPath);

// The same bytes with "127.0.0.1:<port>" of `url` in place of "127.0.0.1:PORT".
std::string WithPortToken(std::string text, const std::string& url);

}  // namespace pagesave_golden
