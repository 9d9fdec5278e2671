// The favourites folder exchange and its worker.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "KbFixture.h"
#include "sitemarks/Favorites.h"

using namespace kbfixture;
using namespace sitemarks;
namespace fs = std::filesystem;

namespace {

// Runs the exchange between a folder tree of .url files and the site types and sites of the
// library, in both directions. Import turns folders into types and shortcuts into sites; export
// writes each site below the path of its type and returns how many files it wrote. The tests build
// the disk side with Shortcut and the library side through the store, run one direction, then
// compare counts, ids or file text. Repeated runs must add nothing, and neither direction may go
// through symbolic links. The last test runs the import on a worker thread and checks where its
// callback arrives.
class FavoritesTest : public ::testing::Test {
protected:
    StoreEnv env;
    CDBProcess* store = env.Store();
    // Only the path is worked out here; the folder does not exist until a test creates it. It
    // needs env, so it must stay below it.
    std::string root = N(FavoritesFolder(U(env.UserFolder())));

    int64_t Sites() { return env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Document WHERE AppID = 2;"); }
    int64_t Types() { return env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Folder WHERE FolderPath = '';"); }
    // Opening the stream truncates an existing file, so a second call with the same path replaces
    // the shortcut. The temporary stream is closed at the end of the statement, so the text is on
    // disk before the import reads it.
    void Shortcut(const std::string& rel, const std::string& url, const std::string& extra = "") {
        fs::path p = fs::path(root) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "[InternetShortcut]\r\nURL=" << url << "\r\n" << extra;
    }
    // A file that cannot be opened gives an empty string, so the searches for expected text then
    // fail.
    static std::string Read(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

}  // namespace

TEST_F(FavoritesTest, ImportFoldersAndShortcuts) {
    EXPECT_EQ(N(FavoritesFolder(u"/u")), "/u/Favorites");
    ImportFavorites(*store, U(root));  // no folder yet: nothing
    EXPECT_EQ(Sites(), 0);
    Shortcut("A/B/x.url", "http://x.example/");
    // The upper-case extension must be recognised too, and the site name is the file name without
    // it.
    Shortcut("top.URL", "https://top.example/");
    // Files with another extension add no site, even inside a folder that is imported.
    std::ofstream(fs::path(root) / "A" / "notes.txt") << "no";
    ImportFavorites(*store, U(root));
    // A is looked up under parent 0 and B under A's id, so this checks the nesting as well as the
    // names.
    int a = store->IsExistsSiteTypeName(u"A", 0);
    int b = store->IsExistsSiteTypeName(u"B", a);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_GT(store->IsExistsSite(u"x", u"http://x.example/", b), 0);
    EXPECT_GT(store->IsExistsSite(u"top", u"https://top.example/", 0), 0);
    EXPECT_EQ(Sites(), 2);
    EXPECT_EQ(Types(), 2);

    ImportFavorites(*store, U(root));  // twice: nothing new
    EXPECT_EQ(Sites(), 2);
    EXPECT_EQ(Types(), 2);

    // A renamed shortcut with a new URL is a further site; the old one stays.
    fs::rename(fs::path(root) / "A/B/x.url", fs::path(root) / "A/B/y.url");
    // Replaces the content of the renamed file. The library then holds x, top and y: import adds
    // what it does not find and removes nothing.
    Shortcut("A/B/y.url", "http://y.example/");
    ImportFavorites(*store, U(root));
    EXPECT_EQ(Sites(), 3);
}

TEST_F(FavoritesTest, ImportDoesNotFollowLinks) {
    std::string outside = env.FilesRoot() + "/outside";
    fs::create_directories(outside);
    std::ofstream(outside + "/o.url") << "[InternetShortcut]\nURL=http://o.example/\n";
    fs::create_directories(root);
    // One link to a folder and one to a file. Both point at a real shortcut, so following either
    // would add a site, and the folder link a type as well.
    fs::create_directory_symlink(outside, fs::path(root) / "linked");
    fs::create_symlink(outside + "/o.url", fs::path(root) / "l.url");
    ImportFavorites(*store, U(root));
    EXPECT_EQ(Sites(), 0);
    EXPECT_EQ(Types(), 0);
}

TEST_F(FavoritesTest, ExportWritesTypePathsAndKeepsOtherKeys) {
    int a = store->GetSiteTypeIDByName(u"A", 0, 1);
    int b = store->GetSiteTypeIDByName(u"B", a, 1);
    env.AddSite(u"x", u"http://x.example/", b);
    env.AddSite(u"top", u"https://top.example/", 0);
    // An older shortcut for the same name: export must replace its URL but keep the IconIndex
    // line, which the library knows nothing about.
    Shortcut("top.url", "http://stale.example/", "IconIndex=3\r\n");
    EXPECT_EQ(ExportFavorites(*store, U(root)), 2);
    std::string x = Read(fs::path(root) / "A/B/x.url");
    EXPECT_NE(x.find("[InternetShortcut]"), std::string::npos);
    EXPECT_NE(x.find("URL=http://x.example/"), std::string::npos);
    std::string top = Read(fs::path(root) / "top.url");
    EXPECT_NE(top.find("URL=https://top.example/"), std::string::npos);
    EXPECT_NE(top.find("IconIndex=3"), std::string::npos);

    // Exported then imported: nothing new.
    auto sites = Sites(), types = Types();
    // The round trip must be stable: the exported names, paths and URLs have to match what the
    // library already holds, or each cycle would add duplicates.
    ImportFavorites(*store, U(root));
    EXPECT_EQ(Sites(), sites);
    EXPECT_EQ(Types(), types);
}

TEST_F(FavoritesTest, ExportSkipsUnsafeNamesAndLinks) {
    std::string outside = env.FilesRoot() + "/outside";
    fs::create_directories(outside);
    // As path parts, these type names would climb out of the folder, add a level or vanish, so
    // their sites cannot be exported by name.
    int dots = store->GetSiteTypeIDByName(u"..", 0, 1);
    int slash = store->GetSiteTypeIDByName(u"a/b", 0, 1);
    int dot = store->GetSiteTypeIDByName(u".", 0, 1);
    // Joined to the root this would become x.url in the user folder, one level up; the check on
    // that path below looks for exactly that file.
    env.AddSite(u"../x", u"http://1.example/", 0);
    env.AddSite(u"a/b", u"http://2.example/", 0);
    env.AddSite(u".", u"http://3.example/", 0);
    env.AddSite(u"fine", u"http://9.example/", 0);
    env.AddSite(u"in dots", u"http://4.example/", dots);
    env.AddSite(u"in slash", u"http://5.example/", slash);
    env.AddSite(u"in dot", u"http://6.example/", dot);
    int linked = store->GetSiteTypeIDByName(u"linked", 0, 1);
    env.AddSite(u"through link", u"http://7.example/", linked);
    fs::create_directories(root);
    fs::create_directory_symlink(outside, fs::path(root) / "linked");
    env.AddSite(u"victim", u"http://8.example/", 0);
    // The link's target does not exist yet, so writing through it would create victim.url in the
    // outside folder. The emptiness check covers this link and the folder link together.
    fs::create_symlink(outside + "/victim.url", fs::path(root) / "victim.url");

    // Nine sites are in the library and only "fine" has a usable name, a usable type path and no
    // link in its way.
    EXPECT_EQ(ExportFavorites(*store, U(root)), 1);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(fs::path(env.UserFolder()) / "x.url"));
    // Directory order is unspecified, so the names are sorted before comparing. The two links were
    // placed by the test; no folder may appear for a skipped type.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"fine.url", "linked", "victim.url"}));
}

TEST_F(FavoritesTest, WorkerImportRefreshesOnTheUiThread) {
    Shortcut("W/w.url", "http://w.example/");
    QObject receiver;
    int refreshes = 0;
    bool onUi = false;
    // The callback captures locals by reference, so it must have run, or be impossible, before the
    // test returns.
    QThread* worker = StartFavoritesImport(*store, U(root), &receiver, [&] {
        ++refreshes;
        onUi = QThread::currentThread() == receiver.thread();
    });
    // wait() blocks this thread without handling events. A callback meant for the receiver's
    // thread can therefore run only in the loop below, which gives up after ten seconds so that a
    // lost callback fails the test.
    ASSERT_TRUE(worker->wait(10000));
    QElapsedTimer t;
    t.start();
    while (refreshes == 0 && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(onUi);
    EXPECT_EQ(Sites(), 1);
}
