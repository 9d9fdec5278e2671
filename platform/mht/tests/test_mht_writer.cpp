// The archive writer against a loopback web server, read back with the MIME reader.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "HtmlRefs.h"
#include "httppeers/HttpPeers.h"
#include "mht/MhtWriter.h"
#include "mht/MimeReader.h"

using namespace qz::mht;
using qz::testpeers::HttpMessage;
using qz::testpeers::HttpReply;
using qz::testpeers::LoopbackHttpServer;
namespace fs = std::filesystem;

namespace {

// pages is declared before server, so it is built earlier and destroyed later than the handler
// that reads it. The handler holds this, so a Site must stay where it was built.
struct Site {
    std::map<std::string, HttpReply> pages;
    LoopbackHttpServer server{[this](const HttpMessage& m) {
        auto it = pages.find(m.target);
        if (it == pages.end()) return HttpReply{404, {{"Content-Type", "text/plain"}}, "missing"};
        return it->second;
    }};
    // An empty type sends no Content-Type header at all. Adding a path again replaces the earlier
    // reply.
    void Add(const std::string& path, const std::string& type, std::string body, int status = 200) {
        HttpReply r{status, {}, std::move(body)};
        if (!type.empty()) r.headers.emplace_back("Content-Type", type);
        pages[path] = std::move(r);
    }
};

std::string ReadFile(const fs::path& p) {
    // Binary mode keeps CRLF pairs as written. A file that cannot be opened reads as an empty
    // string.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class MhtWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears proxy settings inherited from the shell, so the results do not depend on the
        // machine. The environment belongs to the whole process, so a test that needs a proxy
        // variable sets it after this point.
        unsetenv("http_proxy");
        unsetenv("HTTP_PROXY");
        unsetenv("https_proxy");
        unsetenv("all_proxy");
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/qzmht.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_TRUE(site.server.Start());
    }
    void TearDown() override {
        // Googletest runs this even after a fatal failure in the test body, so the server stops
        // and the folder goes away either way.
        site.server.Stop();
        fs::remove_all(dir);
    }
    // Only the archive itself is in the folder: no temporary file is left.
    void ExpectOnlyFiles(std::initializer_list<const char*> names) {
        // Sets make the comparison independent of the order in which the folder is listed.
        // Subfolders count by name but are not entered, and an empty list demands an empty folder.
        std::set<std::string> want(names.begin(), names.end()), got;
        for (auto& e : fs::directory_iterator(dir)) got.insert(e.path().filename().string());
        EXPECT_EQ(got, want);
    }
    MimeMessage Read(const fs::path& p) {
        MimeMessage m;
        std::string error;
        // A fatal ASSERT cannot be used in a function that returns a value, so a failed read still
        // returns whatever was parsed. Callers check the part count or use at() before relying on
        // a part.
        EXPECT_TRUE(ReadMime(ReadFile(p), m, &error)) << error;
        return m;
    }
    // The loop goes through all parts instead of stopping at the first match, so that a resource
    // stored twice is reported. The pointer refers into m and is null when nothing matches.
    const MimePart* PartAt(const MimeMessage& m, const std::string& url) {
        const MimePart* found = nullptr;
        for (const auto& p : m.parts)
            if (p.Header("Content-Location") == url) {
                EXPECT_EQ(found, nullptr) << "two parts for " << url;
                found = &p;
            }
        return found;
    }

    fs::path dir;
    Site site;
};

// The same size and seed always give the same bytes, so failures repeat. The bytes come from bits
// 16 to 23 because the low bits of such a generator repeat quickly.
std::string Binary(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

}  // namespace

TEST_F(MhtWriterTest, PageWithItsPartsInDocumentOrder) {
    // The stylesheet brings in two more resources, and more.css a third, so references must be
    // followed through nested stylesheets and resolved against the sheet that names them.
    const std::string css = "body { background: url('img/bg.png') }\n@import \"more.css\";\n";
    const std::string more = "p { background: url(/img/dot.gif) }";
    // a.png appears twice, the second time with an upper-case attribute and a fragment, and must
    // give one part. The remaining references cover a comment, a missing file, a local file,
    // inline data, an oversized file, a redirect and a style attribute.
    site.Add("/page.html", "text/html; charset=utf-8",
             "<html><head><title>T &amp; u</title><link rel=\"stylesheet\" href=\"style.css\">"
             "<script src=\"app.js\"></script></head>\r\n<body>"
             "<img src=\"img/a.png\"><img SRC='img/a.png#again'>"
             "<!-- <img src=\"commented.png\"> -->"
             "<img src=\"missing.png\"><img src=\"file:///etc/passwd\"><img src=\"data:image/png;base64,AAAA\">"
             "<img src=\"big.bin\"><img src=\"moved.png\"><div style=\"background:url(img/c.png)\"></div>"
             "</body></html>");
    site.Add("/style.css", "text/css", css);
    site.Add("/more.css", "text/css", more);
    // The two bytes above 126 must survive, although the script is stored as quoted-printable
    // text.
    site.Add("/app.js", "application/javascript", "var a = 1; // caf\xC3\xA9\n");
    site.Add("/img/a.png", "image/png", Binary(3000, 1));
    site.Add("/img/bg.png", "image/png", Binary(100, 2));
    site.Add("/img/dot.gif", "", Binary(50, 3));  // no type: guessed from the name
    site.Add("/img/c.png", "not a type\"; x=\"", Binary(10, 4));  // malformed: guessed from the name
    site.Add("/big.bin", "application/octet-stream", Binary(70000, 5));
    // A redirect to a local file is not followed.
    site.pages["/moved.png"] = HttpReply{302, {{"Location", "file:///etc/passwd"}}, ""};

    tagMhtLimits limits;
    // big.bin has 70000 bytes and passes this cap of 65536, while the 3000 bytes of a.png stay
    // well under it.
    limits.maxResourceBytes = 65536;
    CMhtWriter writer(limits);
    const fs::path out = dir / "page.mht";
    ASSERT_EQ(writer.GetAndSaveMHT(site.server.Url("/page.html"), out), MhtResult::Ok);
    ExpectOnlyFiles({"page.mht"});

    const MimeMessage m = Read(out);
    // The title is written with an entity in the page, and the subject must carry the decoded
    // character.
    EXPECT_EQ(m.Header("Subject"), "T & u");
    EXPECT_EQ(HeaderParam(m.Header("Content-Type"), "type"), "text/html");
    const std::string base = site.server.Url("/");
    std::vector<std::string> order;
    for (const auto& p : m.parts) order.push_back(p.Header("Content-Location"));
    // What a stylesheet refers to follows it directly: bg.png, more.css and dot.gif all come
    // before app.js, which the page names after style.css.
    const std::vector<std::string> want = {base + "page.html", base + "style.css",  base + "img/bg.png",
                                           base + "more.css",  base + "img/dot.gif", base + "app.js",
                                           base + "img/a.png", base + "img/c.png"};
    EXPECT_EQ(order, want);
    // Fatal, unlike the check before it, because the lines below index into parts.
    ASSERT_EQ(m.parts.size(), want.size());
    EXPECT_EQ(m.parts[0].MediaType(), "text/html");
    EXPECT_EQ(m.parts[0].body, site.pages["/page.html"].body);
    EXPECT_EQ(m.parts[0].Header("Content-Transfer-Encoding"), "quoted-printable");
    for (const auto& p : m.parts) {
        const std::string path = p.Header("Content-Location").substr(base.size() - 1);
        // Compares the decoded bytes with what was served. The page holds a CRLF and the
        // stylesheet bare LFs, so both ways of coding a line end are covered, as well as base64
        // for the pictures.
        EXPECT_EQ(p.body, site.pages[path].body) << path;
        const bool text = p.MediaType().rfind("text/", 0) == 0 || p.MediaType() == "application/javascript";
        EXPECT_EQ(p.Header("Content-Transfer-Encoding"), text ? "quoted-printable" : "base64") << path;
    }
    EXPECT_EQ(PartAt(m, base + "img/dot.gif")->MediaType(), "image/gif");
    // The whole header is compared, so nothing of the malformed value may be carried over.
    EXPECT_EQ(PartAt(m, base + "img/c.png")->Header("Content-Type"), "image/png");
    // What was left out, and why.
    std::map<std::string, std::string> skipped;
    for (const auto& e : writer.Entries())
        if (!e.saved) skipped[e.url] = e.reason;
    // A missing entry makes operator[] return an empty reason, which fails the comparison with a
    // readable message.
    EXPECT_EQ(skipped[base + "missing.png"], "HTTP 404");
    EXPECT_EQ(skipped[base + "big.bin"], "over the byte cap");
    // For these two, being reported is enough, and the wording of the reason is left open.
    EXPECT_TRUE(skipped.count("file:///etc/passwd"));
    EXPECT_TRUE(skipped.count(base + "moved.png"));
    // No request ever asked for a commented-out or local reference.
    for (const auto& r : site.server.Requests()) EXPECT_EQ(r.target.find("commented"), std::string::npos);
}

TEST_F(MhtWriterTest, FailedSavesLeaveNoFileAndKeepTheOldOne) {
    site.Add("/ok.html", "text/html", "<p>ok</p>");
    site.Add("/err.html", "text/html", "<p>error page</p>", 500);
    // Starting and stopping a server gives an address whose port was just released, so a
    // connection to it is expected to be refused.
    LoopbackHttpServer closed;
    ASSERT_TRUE(closed.Start());
    const std::string unreachable = closed.Url("/x.html");
    closed.Stop();

    CMhtWriter writer;
    const fs::path out = dir / "a.mht";
    EXPECT_EQ(writer.GetAndSaveMHT(unreachable, out), MhtResult::FetchFailed);
    EXPECT_EQ(writer.GetAndSaveMHT(site.server.Url("/err.html"), out), MhtResult::FetchFailed);
    EXPECT_EQ(writer.GetAndSaveMHT("file:///etc/passwd", out), MhtResult::BadArgument);
    EXPECT_EQ(writer.GetAndSaveMHT("", out), MhtResult::BadArgument);
    EXPECT_EQ(writer.GetAndSaveMHT(site.server.Url("/ok.html"), ""), MhtResult::BadArgument);
    // All five failures happened before any archive existed, so neither an output file nor a
    // temporary one may show up.
    ExpectOnlyFiles({});

    { std::ofstream(out) << "old archive"; }
    // A failed fetch must leave an existing archive untouched, byte for byte.
    EXPECT_EQ(writer.GetAndSaveMHT(site.server.Url("/err.html"), out), MhtResult::FetchFailed);
    EXPECT_EQ(ReadFile(out), "old archive");
    // The folder cannot take the file: a missing folder, a folder that is a file, a target
    // that is a folder.
    fs::create_directory(dir / "sub.mht");
    { std::ofstream(dir / "plain") << "x"; }
    for (const fs::path& bad : {dir / "missing" / "a.mht", dir / "plain" / "a.mht", dir / "sub.mht"})
        EXPECT_EQ(writer.GetAndSaveMHT(site.server.Url("/ok.html"), bad), MhtResult::WriteFailed) << bad;
    // "missing" is not in the list, so the writer must not create absent folders. An unfinished
    // file next to sub.mht would show up here as well.
    ExpectOnlyFiles({"a.mht", "plain", "sub.mht"});
    // The target that is a folder must not have received a file inside it.
    EXPECT_TRUE(fs::is_empty(dir / "sub.mht"));

    // The same writer succeeds after all these failures and replaces the old archive, so no failed
    // state may carry over between saves.
    ASSERT_EQ(writer.GetAndSaveMHT(site.server.Url("/ok.html"), out), MhtResult::Ok);
    EXPECT_EQ(Read(out).parts.at(0).body, "<p>ok</p>");
}

TEST_F(MhtWriterTest, RedirectedPageKeepsItsFinalAddress) {
    site.pages["/old"] = HttpReply{302, {{"Location", "/new/page.html"}}, ""};
    // The picture is relative and exists under /new/ only. Resolved against the requested address
    // it would be /pic.png, which answers 404, so the second part proves that the final address is
    // the base.
    site.Add("/new/page.html", "text/html", "<img src=\"pic.png\">");
    site.Add("/new/pic.png", "image/png", Binary(40, 11));
    CMhtWriter writer;
    ASSERT_EQ(writer.GetAndSaveMHT(site.server.Url("/old"), dir / "r.mht"), MhtResult::Ok);
    const MimeMessage m = Read(dir / "r.mht");
    ASSERT_EQ(m.parts.size(), 2u);
    EXPECT_EQ(m.parts[0].Header("Content-Location"), site.server.Url("/new/page.html"));
    EXPECT_EQ(m.parts[1].Header("Content-Location"), site.server.Url("/new/pic.png"));
    EXPECT_EQ(m.parts[1].body, site.pages["/new/pic.png"].body);
}

// Each limit is tested alone with the same page and six pictures of 1000 bytes. Reaching a limit
// still gives Ok and an archive that holds what fitted.
TEST_F(MhtWriterTest, CapsOnCountBytesAndTime) {
    std::string html = "<title>caps</title>";
    for (int i = 0; i < 6; ++i) {
        html += "<img src=\"i" + std::to_string(i) + ".png\">";
        site.Add("/i" + std::to_string(i) + ".png", "image/png", Binary(1000, i));
    }
    site.Add("/p.html", "text/html", html);
    const auto savedCount = [&](tagMhtLimits limits, tagMhtSeams seams = {}) {
        CMhtWriter writer(limits, std::move(seams));
        EXPECT_EQ(writer.GetAndSaveMHT(site.server.Url("/p.html"), dir / "c.mht"), MhtResult::Ok);
        // The page itself is one of the parts, so it is taken off to count the pictures.
        return Read(dir / "c.mht").parts.size() - 1;
    };
    tagMhtLimits count;
    // Four pictures are expected besides the page, so the page does not use up this limit.
    count.maxResources = 4;
    EXPECT_EQ(savedCount(count), 4u);
    tagMhtLimits bytes;
    // After the page and two pictures 500 bytes are left, too few for a third picture of 1000.
    bytes.maxTotalBytes = html.size() + 2500;  // the page and two pictures fit, then no more
    EXPECT_EQ(savedCount(bytes), 2u);
    // A clock that moves 10 s per look: the page and two pictures fit in 35 s.
    tagMhtLimits time;
    time.totalTimeoutMs = 35000;
    int64_t now = 0;
    tagMhtSeams seams;
    // Readings go 10000, 20000, 30000 and so on, without real waiting. As time moves by being
    // read, the expected count depends on how often the writer looks at the clock. Copies of the
    // lambda share now, which must outlive them.
    seams.steadyMs = [&] { return now += 10000; };
    EXPECT_EQ(savedCount(time, seams), 2u);
}

TEST_F(MhtWriterTest, HtmlOfItsOwnFetchesOnlyAbsoluteAddresses) {
    site.Add("/abs.png", "image/png", Binary(20, 9));
    // HTML given directly has no address to resolve against, so the relative picture cannot be
    // fetched, and the path starting with a slash must not be read from the local disk.
    const std::string html = "<p>sel</p><img src=\"" + site.server.Url("/abs.png") +
                             "\"><img src=\"relative.png\"><img src=\"/etc/passwd\">";
    tagMhtSeams seams;
    // A fixed boundary and date replace values that would otherwise differ between runs, so the
    // test can check them exactly.
    seams.boundary = "----=_fixed";
    seams.dateSeconds = [] { return int64_t{0}; };
    CMhtWriter writer({}, seams);
    ASSERT_EQ(writer.HtmlToMHTFile(html, dir / "sel.mht"), MhtResult::Ok);
    const std::string raw = ReadFile(dir / "sel.mht");
    // Searched in the raw file because the exact header text and its CRLF matter, and the reader
    // would strip the line end. Second 0 is the start of 1970 in UTC.
    EXPECT_NE(raw.find("Date: Thu, 01 Jan 1970 00:00:00 +0000\r\n"), std::string::npos);
    const MimeMessage m = Read(dir / "sel.mht");
    EXPECT_EQ(m.boundary, "----=_fixed");
    ASSERT_EQ(m.parts.size(), 2u);
    EXPECT_EQ(m.parts[0].body, html);
    // Without a page address there is no location to record. An absent header also reads as empty
    // here.
    EXPECT_EQ(m.parts[0].Header("Content-Location"), "");
    EXPECT_EQ(m.parts[1].body, site.pages["/abs.png"].body);
    // Exactly one request shows that the two references without a host were not tried against the
    // server.
    ASSERT_EQ(site.server.Requests().size(), 1u);
}

TEST_F(MhtWriterTest, TitlesInOtherCharsetsBecomeEncodedWords) {
    // "中文" in GBK, announced by a meta tag only.
    site.Add("/gbk.html", "text/html", "<meta charset=\"gbk\"><title>\xD6\xD0\xCE\xC4</title>");
    CMhtWriter writer;
    ASSERT_EQ(writer.GetAndSaveMHT(site.server.Url("/gbk.html"), dir / "g.mht"), MhtResult::Ok);
    const MimeMessage m = Read(dir / "g.mht");
    // Header text has to be ASCII, so the title is converted to UTF-8 and wrapped as a base64
    // encoded word.
    EXPECT_EQ(m.Header("Subject"), "=?utf-8?B?5Lit5paH?=");
    EXPECT_EQ(HeaderParam(m.parts.at(0).Header("Content-Type"), "charset"), "gbk");
    // Only the subject is converted. The body keeps its original bytes and the part declares their
    // charset, so the two still agree.
    EXPECT_EQ(m.parts.at(0).body, site.pages["/gbk.html"].body);
}

TEST(HtmlRefs, ScannerAndResolver) {
    // Packs many scanner rules into one page: tags and attributes in either case, unquoted values,
    // entities inside a style attribute, and "< img", which is not a tag. Markup inside a script
    // is text and must give no reference.
    const PageRefs p = ScanHtml(
        "<BASE HREF=\"http://h/b/\"><base href=\"http://other/\"><TITLE>  a \n b </TITLE>"
        "<link rel=\"shortcut icon\" href=\"f.ico\"><link rel=alternate href=\"no.xml\">"
        "<table background=t.png><td style=\"x:url( &quot;s.png&quot; )\">"
        "<script>var s = '<img src=\"in-script.png\">';</script><style>@import url(i.css); a{}</STYLE>"
        "<input type=image src=btn.png><img src=\"x?a=1&amp;b=2\">< img src=no.png>");
    // The first base tag wins over the second.
    EXPECT_EQ(p.baseHref, "http://h/b/");
    EXPECT_EQ(p.title, "a b");
    // References come in document order. The icon link counts although its rel has two words,
    // while the alternate link is left out.
    EXPECT_EQ(p.refs, (std::vector<std::string>{"f.ico", "t.png", "s.png", "i.css", "btn.png", "x?a=1&b=2"}));
    // An empty want means the reference is refused. The rows cover parent folders, dropped
    // fragments, a scheme taken from the base, a space written as %20, and schemes other than
    // HTTP. With an empty base an absolute address still works and keeps its case.
    const struct {
        const char* base;
        const char* ref;
        const char* want;
    } cases[] = {
        {"http://h/a/b.html", "c.png", "http://h/a/c.png"},
        {"http://h/a/b.html", "../c.png#frag", "http://h/c.png"},
        {"http://h/a/b.html", "//cdn/x.js", "http://cdn/x.js"},
        {"https://h/a/", "/x y.png", "https://h/x%20y.png"},
        {"http://h/", "file:///etc/passwd", ""},
        {"http://h/", "ftp://h/x", ""},
        {"http://h/", "javascript:alert(1)", ""},
        {"http://h/", "data:image/png;base64,AA", ""},
        {"", "relative.png", ""},
        {"", "HTTP://H/Up.png", "http://H/Up.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(ResolveHttpUrl(c.base, c.ref), c.want) << c.base << " + " << c.ref;
    // An overlong reference is refused, not cut short. The test does not pin the exact limit.
    EXPECT_EQ(ResolveHttpUrl("http://h/", std::string(1000, 'a')), "");
}

// The writer goes through the proxy it is given, page and parts alike, with its login; without
// one it connects directly even when the environment names a proxy.
TEST_F(MhtWriterTest, FetchesThroughTheGivenProxyOnly) {
    site.Add("/p.html", "text/html", "<img src=\"a.png\">");
    site.Add("/a.png", "image/png", Binary(30, 7));
    qz::testpeers::LoopbackProxy proxy;
    ASSERT_TRUE(proxy.Start());
    LoopbackHttpServer closed;
    ASSERT_TRUE(closed.Start());
    // The port was just released, so any fetch that followed the environment would be expected to
    // fail. That makes the successful direct save below meaningful.
    const std::string dead = "http://127.0.0.1:" + std::to_string(closed.Port());
    closed.Stop();
    setenv("http_proxy", dead.c_str(), 1);
    setenv("all_proxy", dead.c_str(), 1);

    CMhtWriter direct;
    ASSERT_EQ(direct.GetAndSaveMHT(site.server.Url("/p.html"), dir / "d.mht"), MhtResult::Ok);
    EXPECT_EQ(Read(dir / "d.mht").parts.size(), 2u);
    // The proxy is already running but was not given to this writer, so it must see no visit.
    EXPECT_TRUE(proxy.Visits().empty());

    proxy.RequireLogin("carol", "w0rd");
    CMhtWriter viaProxy;
    const std::string at = "127.0.0.1:" + std::to_string(proxy.Port());
    for (const char* scheme : {"http://", "socks5h://"}) {
        viaProxy.SetProxy({scheme + at, scheme + at, "carol", "w0rd"});
        // The list of visits grows over both passes, so each pass looks only at the entries after
        // this mark.
        const size_t before = proxy.Visits().size();
        ASSERT_EQ(viaProxy.GetAndSaveMHT(site.server.Url("/p.html"), dir / "p.mht"), MhtResult::Ok) << scheme;
        EXPECT_EQ(Read(dir / "p.mht").parts.size(), 2u);
        // The page and its picture, each admitted with the login (an HTTP proxy is first
        // asked without it).
        std::vector<std::string> admitted;
        const auto visits = proxy.Visits();
        for (size_t i = before; i < visits.size(); ++i) {
            EXPECT_EQ(visits[i].socks, scheme[0] == 's');
            // The first, unauthenticated try at an HTTP proxy is not admitted and carries no login
            // worth checking, so it is passed over.
            if (!visits[i].admitted) continue;
            EXPECT_EQ(visits[i].user, "carol");
            admitted.push_back(visits[i].target);
        }
        // A SOCKS proxy sees only the host and port, so the page and the picture give two equal
        // entries. An HTTP proxy sees full addresses, which tells the two apart and shows their
        // order.
        if (scheme[0] == 's')
            EXPECT_EQ(admitted, std::vector<std::string>(2, "127.0.0.1:" + std::to_string(site.server.Port())));
        else
            EXPECT_EQ(admitted, (std::vector<std::string>{site.server.Url("/p.html"), site.server.Url("/a.png")}));
    }
    // A wrong login is refused by the proxy: the save fails and nothing goes direct.
    const size_t served = site.server.Requests().size();
    viaProxy.SetProxy({"http://" + at, "", "carol", "wrong"});
    EXPECT_EQ(viaProxy.GetAndSaveMHT(site.server.Url("/p.html"), dir / "x.mht"), MhtResult::FetchFailed);
    // The request count at the site is unchanged, which proves that the writer did not fall back
    // to a direct connection.
    EXPECT_EQ(site.server.Requests().size(), served);
    // Clears the variables for tests that run later in this process. If an ASSERT ends the test
    // early, SetUp of the next fixture test clears them.
    unsetenv("http_proxy");
    unsetenv("all_proxy");
    proxy.Stop();
}
