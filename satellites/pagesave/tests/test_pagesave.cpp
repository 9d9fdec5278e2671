// pagesave.so through dlopen, the golden archives, and archives read back.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "GoldenSite.h"
#include "mht/MimeReader.h"
#include "pagesave/PageSave.h"
#include "qzbase/QZText.h"

namespace fs = std::filesystem;
using namespace pagesave_golden;
using qz::mht::MimeMessage;
using qz::mht::ReadMime;

namespace {

// A file that cannot be opened reads as "", so a missing archive fails the later comparison or
// parse and not this call.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class PageSaveTest : public ::testing::Test {
protected:
    // Runs once for the suite. The proxy variables are removed first, since a proxy set in the
    // environment could catch the requests meant for the loopback server.
    static void SetUpTestSuite() {
        for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(v);
        s_lib = dlopen(QZ_TEST_BIN "/pagesave.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(s_lib, nullptr) << dlerror();
        s_save = reinterpret_cast<GetAndSaveMHTFn>(dlsym(s_lib, "GetAndSaveMHT"));
        ASSERT_NE(s_save, nullptr);
    }
    void SetUp() override {
        // mkdtemp writes the final name into this array. Each test gets its own folder and, as a
        // member of the fixture, its own site.
        char tmpl[] = "/tmp/qzpagesave.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_TRUE(site.Start());
    }
    void TearDown() override { fs::remove_all(dir); }

    void Save(const std::string& url, const fs::path& path) { s_save(nullptr, url.c_str(), path.c_str()); }
    // Lists the names directly in the folder. A temporary file left behind by a save would show up
    // here, and the set makes the order of the directory irrelevant.
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
        return names;
    }
    // A failed parse is reported but the message is still returned, possibly without parts;
    // ExpectServedParts checks for that before it reads the first one.
    MimeMessage Read(const fs::path& p) {
        MimeMessage m;
        std::string error;
        EXPECT_TRUE(ReadMime(ReadFile(p), m, &error)) << error;
        return m;
    }
    // Root first, and every other part one absolute address whose body is what was served.
    void ExpectServedParts(const MimeMessage& m, const std::string& page) {
        // An ASSERT in a helper leaves only the helper, and the calling test goes on.
        ASSERT_FALSE(m.parts.empty());
        EXPECT_EQ(m.parts[0].MediaType(), "text/html");
        EXPECT_EQ(m.parts[0].Header("Content-Location"), site.Url("/" + page + "/index.html"));
        std::set<std::string> seen;
        const std::string root = site.Url("/");
        for (const auto& part : m.parts) {
            const std::string location = part.Header("Content-Location");
            ASSERT_EQ(location.rfind(root, 0), 0u) << location;
            EXPECT_TRUE(seen.insert(location).second) << "twice: " << location;
            EXPECT_EQ(part.body, site.Body(location.substr(root.size() - 1))) << location;
        }
    }

    // Shared by all tests of the suite and set before the first; the library stays open, so s_save
    // remains valid.
    static inline void* s_lib = nullptr;
    static inline GetAndSaveMHTFn s_save = nullptr;
    fs::path dir;
    GoldenSite site;
};

}  // namespace

TEST_F(PageSaveTest, GoldenArchivesByteForByte) {
    for (const char* page : kPages) {
        const std::string archive = GoldenArchive(site, page, (dir / "scratch.mht").string());
        ASSERT_FALSE(archive.empty()) << page;
        const fs::path golden = fs::path(QZ_SOURCE_DIR) / "satellites/pagesave/tests/golden" / (std::string(page) + ".mht");
        // A missing golden file reads as "" and fails here as well, since the archive is known not
        // to be empty.
        EXPECT_EQ(archive, ReadFile(golden)) << page << ": regenerate with the pagesave_golden_regen target";
    }
}

TEST_F(PageSaveTest, SavedPagesReadBack) {
    Save(site.Url("/small/index.html"), dir / "small.mht");
    Save(site.Url("/fifty/index.html"), dir / "fifty.mht");
    const MimeMessage small = Read(dir / "small.mht");
    ExpectServedParts(small, "small");
    // The page, its style sheet and its picture.
    EXPECT_EQ(small.parts.size(), 3u);
    const MimeMessage fifty = Read(dir / "fifty.mht");
    ExpectServedParts(fifty, "fifty");
    // The page itself and its 50 resources, including the backgrounds that are named only inside
    // the style sheets.
    EXPECT_EQ(fifty.parts.size(), 51u);
    // The page title as an RFC 2047 encoded word, UTF-8 in Base64, because a mail header holds
    // only ASCII.
    EXPECT_EQ(fifty.Header("Subject"), "=?utf-8?B?6aG16Z2i5a2Y5qGjIOKAlCDDnGJlcnNpY2h0?=");
    // Each style sheet is followed by the picture it names.
    EXPECT_EQ(fifty.parts[1].Header("Content-Location"), site.Url("/fifty/css/s0.css"));
    EXPECT_EQ(fifty.parts[2].Header("Content-Location"), site.Url("/fifty/img/bg0.gif"));
}

TEST_F(PageSaveTest, MissingLocalAndOversizedPartsAreLeftOut) {
    // 16 MiB are 16777216 bytes; this picture is one byte longer and is expected to be left out.
    site.Serve("/odd/huge.png", "image/png", std::string((16u << 20) + 1, 'x'));
    site.Serve("/odd/fine.png", "image/png", "fine");
    site.Serve("/odd/index.html", "text/html",
               "<img src=\"gone.png\"><img src=\"file:///etc/hostname\"><img src=\"huge.png\"><img src=\"fine.png\">");
    Save(site.Url("/odd/index.html"), dir / "odd.mht");
    const MimeMessage m = Read(dir / "odd.mht");
    ExpectServedParts(m, "odd");
    // The page and fine.png. The missing, the local and the oversized picture drop out one by one
    // without making the whole save fail.
    ASSERT_EQ(m.parts.size(), 2u);
    EXPECT_EQ(m.parts[1].Header("Content-Location"), site.Url("/odd/fine.png"));
}

TEST_F(PageSaveTest, FailuresLeaveNoFileAndReturn) {
    site.Serve("/err/index.html", "text/html", "<p>server error</p>", 500);
    qz::testpeers::LoopbackHttpServer closed;
    ASSERT_TRUE(closed.Start());
    // The port was in use a moment ago and has no listener after Stop, so a connection to this
    // address is refused.
    const std::string unreachable = closed.Url("/index.html");
    closed.Stop();
    Save(unreachable, dir / "a.mht");
    Save(site.Url("/err/index.html"), dir / "b.mht");
    Save(site.Url("/small/index.html"), dir / "no" / "such" / "c.mht");
    { std::ofstream(dir / "file") << "x"; }
    // Here a regular file stands where the path needs a folder, so the archive cannot be created.
    Save(site.Url("/small/index.html"), dir / "file" / "d.mht");
    if (geteuid() != 0) {  // permission bits do not stop root
        fs::create_directory(dir / "ro");
        fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
        Save(site.Url("/small/index.html"), dir / "ro" / "f.mht");
        EXPECT_TRUE(fs::is_empty(dir / "ro"));
        // Write permission has to come back before the folder can be dealt with normally, and the
        // folder has to go before the listing below.
        fs::permissions(dir / "ro", fs::perms::owner_all);
        fs::remove(dir / "ro");
    }
    // Only the file made by the test itself remains: no archive, no partial file, and the missing
    // folder "no" was not created either.
    EXPECT_EQ(Files(), (std::set<std::string>{"file"}));

    // Null and empty arguments return at once.
    const std::string url = site.Url("/small/index.html");
    const std::string path = (dir / "e.mht").string();
    s_save(nullptr, nullptr, path.c_str());
    s_save(nullptr, url.c_str(), nullptr);
    s_save(nullptr, "", path.c_str());
    s_save(nullptr, url.c_str(), "");
    s_save(nullptr, nullptr, nullptr);
    EXPECT_EQ(Files(), (std::set<std::string>{"file"}));
    // The same url and path succeed once both are given, so the calls above did nothing because of
    // their arguments; the text in `reserved` makes no difference.
    s_save("ignored", url.c_str(), path.c_str());
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(PageSaveTest, ExistingFileKeptOnFailureReplacedOnSuccess) {
    site.Serve("/err/index.html", "text/html", "<p>server error</p>", 500);
    const fs::path path = dir / "page.mht";
    { std::ofstream(path) << "earlier archive"; }
    Save(site.Url("/err/index.html"), path);
    EXPECT_EQ(ReadFile(path), "earlier archive");
    Save(site.Url("/small/index.html"), path);
    ExpectServedParts(Read(path), "small");
    // The replaced archive is the only entry, so neither the failed save nor the successful one
    // left a second file.
    EXPECT_EQ(Files(), (std::set<std::string>{"page.mht"}));
}

TEST_F(PageSaveTest, AnsiTextsInGbk) {
    const std::string saved = QZ_Base::GetAnsiCodePage();
    QZ_Base::SetAnsiCodePage("GBK");
    // "中文.mht" in GBK.
    const std::string gbkPath = dir.string() + "/\xD6\xD0\xCE\xC4.mht";
    s_save(nullptr, site.Url("/small/index.html").c_str(), gbkPath.c_str());
    // Restored before the checks, since the setting holds for the whole process and Read and the
    // later tests rely on the former one.
    QZ_Base::SetAnsiCodePage(saved);
    // The four GBK bytes of the name have to arrive on disk as the six UTF-8 bytes of the same two
    // characters.
    EXPECT_EQ(Files(), (std::set<std::string>{"\xE4\xB8\xAD\xE6\x96\x87.mht"}));
    ExpectServedParts(Read(dir / "\xE4\xB8\xAD\xE6\x96\x87.mht"), "small");
}

// Both saves use one library and one server at the same time. The archives are read only after
// both joins, and each must hold its own page's parts and none of the other's.
TEST_F(PageSaveTest, TwoThreadsAtOnce) {
    std::thread a([&] { Save(site.Url("/small/index.html"), dir / "small.mht"); });
    std::thread b([&] { Save(site.Url("/fifty/index.html"), dir / "fifty.mht"); });
    a.join();
    b.join();
    ExpectServedParts(Read(dir / "small.mht"), "small");
    ExpectServedParts(Read(dir / "fifty.mht"), "fifty");
    EXPECT_EQ(Read(dir / "fifty.mht").parts.size(), 51u);
}
