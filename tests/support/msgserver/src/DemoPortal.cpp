/*
 * Serves a small fixed intranet site over HTTP and builds the index packets for the tabs of the
 * knowledge page. Each request is answered from constant data, with nothing remembered between
 * requests. DemoPortal owns the server; if it cannot start, the port is 0 and each URL is empty.
 * KnowledgeTabs takes such an empty URL as a sign to leave out the portal's tab.
 */
#include "msgserver/DemoPortal.h"

#include <map>

#include "httppeers/HttpPeers.h"

namespace msgserver {

namespace {

using qz::testpeers::HttpMessage;
using qz::testpeers::HttpReply;

const char kStyle[] = "body{font-family:sans-serif;margin:24px;color:#1d2a3a}h1{color:#24589a}"
                      "a{color:#24589a}.box{border:1px solid #c8d4e3;padding:8px 12px;background:#f4f7fb}";

// Both arguments go into the page as they are, so they must already be valid HTML. Each page
// refers to /style.css and /logo.svg, which Answer has to keep serving under these paths.
std::string Page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
           "</title><link rel=\"stylesheet\" href=\"/style.css\"></head><body><img src=\"/logo.svg\" "
           "width=\"48\" height=\"48\" alt=\"Demo Company\"><h1>" +
           title + "</h1>" + body + "</body></html>";
}

// Built on the first call and then shared, so references into the map stay valid while the program
// runs. The keys are matched exactly, with the leading slash.
const std::map<std::string, std::string>& Pages() {
    static const std::map<std::string, std::string> pages = {
        {"/",
         Page("Demo Company intranet",
              "<p>Welcome to the intranet of Demo Company.</p><ul>"
              "<li><a href=\"/news/harbour.html\">Harbour office opens</a></li>"
              "<li><a href=\"/handbook.html\">Employee handbook</a></li>"
              "<li><a href=\"/canteen.html\">Canteen menu</a></li></ul>")},
        {"/news/harbour.html",
         Page("Harbour office opens",
              "<p class=\"box\">The harbour office opens on Monday. The lighthouse meeting room on the second "
              "floor seats twelve people and takes bookings from the front desk.</p>"
              "<p>Parking permits for the harbour office are handed out by Facilities.</p>")},
        {"/handbook.html",
         Page("Employee handbook",
              "<p>Working hours, holidays and the travel policy of Demo Company.</p>"
              "<p class=\"box\">Travel requests go to your team lead two weeks ahead.</p>")},
        {"/canteen.html", Page("Canteen menu", "<p>Monday: noodle soup. Tuesday: vegetable curry.</p>")},
    };
    return pages;
}

const char kLogo[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\" viewBox=\"0 0 48 48\">"
    "<rect width=\"48\" height=\"48\" rx=\"8\" fill=\"#24589a\"/>"
    "<path d=\"M12 34V14h9a10 10 0 0 1 0 20z\" fill=\"#fff\"/></svg>";

HttpReply Answer(const HttpMessage& m) {
    HttpReply r;
    // Drops the query: "/canteen.html?x=1" becomes "/canteen.html". Without a question mark, find
    // returns npos and substr keeps the whole target.
    std::string path = m.target.substr(0, m.target.find('?'));
    // HEAD runs through the same branches as GET, and any other method gets a 405.
    if (m.method != "GET" && m.method != "HEAD") {
        r.status = 405;
        return r;
    }
    if (path == "/style.css") {
        r.headers = {{"Content-Type", "text/css"}};
        r.body = kStyle;
    } else if (path == "/logo.svg") {
        r.headers = {{"Content-Type", "image/svg+xml"}};
        r.body = kLogo;
    } else if (auto it = Pages().find(path); it != Pages().end()) {
        r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        r.body = it->second;
    } else {
        r.status = 404;
        r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        r.body = Page("Not found", "<p>No such page.</p>");
    }
    // Done last, so that a HEAD request keeps the status and headers of the matching GET, the 404
    // included.
    if (m.method == "HEAD") r.body.clear();
    return r;
}

}  // namespace

DemoPortal::DemoPortal() : m_http(std::make_unique<qz::testpeers::LoopbackHttpServer>(Answer)) {
    // An empty m_http is the sign of a failed start that Port and Url check; the constructor
    // itself reports nothing.
    if (!m_http->Start()) m_http.reset();
}

DemoPortal::~DemoPortal() = default;

uint16_t DemoPortal::Port() const { return m_http ? m_http->Port() : 0; }

std::string DemoPortal::Url(const std::string& path) const { return m_http ? m_http->Url(path) : std::string(); }

// Returns one packet per tab, addressed to the user given in to; sending them is left to the
// caller.
std::vector<CCmdPacket> KnowledgeTabs(uint32_t to, const std::string& portalUrl) {
    struct Tab {
        uint32_t id;
        const char* name;
        const char* url;
        uint32_t sortid;
    };
    // Sorted by the sort id, largest first: the shelf is the page's first tab.
    static const Tab tabs[] = {{11, "文档库", "docshelf.dll", 60}, {12, "标签", "CTagPanel", 50},
                               {13, "标记", "label.dll", 40},     {14, "网址收藏", "sitemarks.dll", 30},
                               {15, "知识概览", "webpane.dll", 20}};
    std::vector<CCmdPacket> out;
    auto add = [&](uint32_t id, const std::string& name, const std::string& url, uint32_t sortid, bool panel) {
        CCmdPacket tab("XNS_DEPART", "ENTERPRISE_INDEX", 0, to);
        tab.PutAttribUL("id", id);
        tab.PutAttrib("indexname", name);
        tab.PutAttribUC("moduletype", 1);          // the knowledge page
        tab.PutAttribUC("indextype", panel ? 1 : 0);  // a panel, or a web page
        tab.PutAttrib("url", url);
        // Only a web page has a homepage, with the same address as url; for a panel, url names a
        // module or class and this stays empty.
        tab.PutAttrib("homepage", panel ? std::string() : url);
        tab.PutAttribUL("sortid", sortid);
        tab.PutAttribUL("updatetime", 1);
        tab.PutAttribUC("valid", 1);
        out.push_back(tab);
    };
    for (const Tab& t : tabs) add(t.id, t.name, t.url, t.sortid, true);
    // Sort id 10 is below the 20 of the last panel, so the portal comes at the end of the tabs.
    if (!portalUrl.empty()) add(16, "门户", portalUrl, 10, false);
    return out;
}

}  // namespace msgserver
