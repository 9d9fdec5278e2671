/*
 * Builds two web sites in memory, serves them on loopback and turns a page of them into an archive
 * that can be compared byte for byte. The constructor fills the page map through Serve, and the
 * server's handler answers each request from that map. GoldenArchive saves a page through the MHT
 * writer with a fixed boundary and date, then WithPortToken takes out the port, which differs
 * between runs. The server has to be started first, and since the map has no lock, pages are to be
 * added while no request is running.
 */
#include "GoldenSite.h"

#include <fstream>
#include <sstream>

#include "mht/MhtWriter.h"

namespace pagesave_golden {

namespace {

// Fixed bytes that look like nothing in particular: a small linear congruential stream.
std::string FixedBytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps, so the stream is the same on each run. The byte is taken from
        // bits 16 to 23, because the low bits of such a generator repeat quickly. Seed 7 becomes
        // 3429651764, and the first byte is 0x6C.
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

}  // namespace

// The handler reads m_pages through `this`. The map is declared before the server, so it is built
// first and destroyed last.
GoldenSite::GoldenSite()
    : m_server([this](const qz::testpeers::HttpMessage& m) {
          auto it = m_pages.find(m.target);
          if (it == m_pages.end()) return qz::testpeers::HttpReply{404, {{"Content-Type", "text/plain"}}, "missing"};
          return it->second;
      }) {
    // The small page.
    Serve("/small/index.html", "text/html; charset=utf-8",
          "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<title>Small page</title>\r\n"
          "<link rel=\"stylesheet\" href=\"site.css\">\r\n</head>\r\n<body>\r\n"
          "<h1>Hello</h1>\r\n<p>One picture, one style sheet.</p>\r\n<img src=\"logo.png\" alt=\"logo\">\r\n"
          "</body>\r\n</html>\r\n");
    Serve("/small/site.css", "text/css", "body { font-family: sans-serif; color: #222; }\nh1 { margin: 0 }\n");
    Serve("/small/logo.png", "image/png", "\x89PNG\r\n\x1a\n" + FixedBytes(600, 7));

    // The fifty: 25 pictures, 8 style sheets each with one url() picture, 9 scripts.
    std::string html =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>\xE9\xA1\xB5\xE9\x9D\xA2\xE5\xAD\x98\xE6\xA1\xA3 \xE2\x80\x94 \xC3\x9C" "bersicht</title>\n";
    for (int i = 0; i < 8; ++i) {
        const std::string n = std::to_string(i);
        html += "<link rel=\"stylesheet\" href=\"css/s" + n + ".css\">\n";
        Serve("/fifty/css/s" + n + ".css", "text/css",
              ".box" + n + " {\n  background: url(\"../img/bg" + n + ".gif\") no-repeat;\n  padding: " + n +
                  "px;\n}\n");
        // The length and the seed both depend on i, so no two pictures have the same bytes: 120 to
        // 190 stream bytes, seeds 100 to 107.
        Serve("/fifty/img/bg" + n + ".gif", "image/gif", "GIF89a" + FixedBytes(120 + 10 * i, 100 + i));
    }
    html += "</head>\n<body>\n<h1>Fifty parts</h1>\n";
    for (int i = 0; i < 25; ++i) {
        const std::string n = std::to_string(i);
        html += "<div class=\"box" + std::to_string(i % 8) + "\"><img src=\"img/p" + n + ".png\" alt=\"picture " + n +
                "\"></div>\n";
        Serve("/fifty/img/p" + n + ".png", "image/png", "\x89PNG\r\n\x1a\n" + FixedBytes(300 + 37 * i, 200 + i));
        // True for 0, 3, up to 24, which gives the nine scripts m0 to m8; with 25 pictures, 8
        // style sheets and their 8 backgrounds that makes 50.
        if (i % 3 == 0) {
            const std::string s = std::to_string(i / 3);
            html += "<script src=\"js/m" + s + ".js\"></script>\n";
            Serve("/fifty/js/m" + s + ".js", "application/javascript",
                  "// module " + s + "\nfunction part" + s + "() {\n  return \"caf\xC3\xA9 = " + s + "\";\n}\n");
        }
    }
    html += "</body>\n</html>\n";
    Serve("/fifty/index.html", "text/html; charset=utf-8", html);
}

const std::string& GoldenSite::Body(const std::string& path) const {
    // Static, so that the reference returned for an unknown path stays valid.
    static const std::string none;
    auto it = m_pages.find(path);
    return it == m_pages.end() ? none : it->second.body;
}

std::vector<std::string> GoldenSite::Paths(const std::string& prefix) const {
    std::vector<std::string> paths;
    // The map keeps its keys sorted, which gives the order of the result; an empty prefix matches
    // every path.
    for (const auto& [path, reply] : m_pages)
        if (path.rfind(prefix, 0) == 0) paths.push_back(path);
    return paths;
}

void GoldenSite::Serve(const std::string& path, const std::string& type, std::string body, int status) {
    qz::testpeers::HttpReply r{status, {}, std::move(body)};
    if (!type.empty()) r.headers.emplace_back("Content-Type", type);
    m_pages[path] = std::move(r);
}

std::string WithPortToken(std::string text, const std::string& url) {
    const size_t host = url.find("127.0.0.1:");
    if (host == std::string::npos) return text;
    const size_t end = url.find('/', host);
    const std::string from = url.substr(host, end - host);
    const std::string to = "127.0.0.1:PORT";
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string GoldenArchive(GoldenSite& site, const std::string& page, const std::string& scratchPath) {
    qz::mht::tagMhtSeams seams;
    seams.boundary = "----=_NextPart_QZ_golden";
    seams.dateSeconds = [] { return int64_t{1798761600}; };  // 2027-01-01 00:00:00 UTC
    qz::mht::CMhtWriter writer({}, seams);
    const std::string url = site.Url("/" + page + "/index.html");
    // The page's own url is passed on to WithPortToken below, so the port replaced is the one this
    // server was given.
    if (writer.GetAndSaveMHT(url, scratchPath) != qz::mht::MhtResult::Ok) return {};
    std::ifstream in(scratchPath, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return WithPortToken(s.str(), url);
}

}  // namespace pagesave_golden
