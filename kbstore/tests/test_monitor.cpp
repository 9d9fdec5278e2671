// Monitored folders and the side file with its monitored, copied and excluded path lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <pugixml.hpp>

#include "KbFixture.h"

using namespace kbfixture;

namespace {

// Monitored folders exist both as rows in the database and as a list in an XML side file, and the
// tests change one and read the other. SideText and WriteSide go past the store to the raw bytes;
// Monitored asks the store. The store pointer is taken from env, so env is declared first.
class KbMonitor : public ::testing::Test {
protected:
    StoreEnv env;
    CDBProcess* store = env.Store();

    // Binary mode keeps the bytes as they are, which the byte-for-byte comparisons need. A missing
    // file gives an empty string.
    std::string SideText() {
        std::ifstream in(env.SideFile(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // This replaces the whole content. The temporary stream is flushed and closed at the end of
    // the statement, so the store can read the file straight after.
    void WriteSide(const std::string& text) { std::ofstream(env.SideFile(), std::ios::binary) << text; }
    // The store appends to the vector it is given, so each call starts with a new one.
    std::vector<std::u16string> Monitored() {
        std::vector<std::u16string> paths;
        store->GetXMLMonitorPathInfo(paths);
        return paths;
    }
};

}  // namespace

TEST_F(KbMonitor, MonitoredFoldersAreListedWithoutTheirSlash) {
    std::filesystem::create_directories(env.FilesRoot() + "/b");
    // Name and path are both "/", and the joined result has to stay "/" and not become "//".
    int root = store->InsertMonitorFolder(u"0", u"/", u"/", u"");
    int a = store->InsertMonitorFolder(u"0", u"a", U(env.FilesRoot()), u"");
    // This path ends in a slash and the one for "a" does not, yet both have to be listed with
    // exactly one slash before the name.
    int b = store->InsertMonitorFolder(u"0", u"b", U(env.FilesRoot() + "/"), u"r");
    ASSERT_GT(root, 0);
    ASSERT_GT(a, root);
    ASSERT_GT(b, a);
    // The same name and path again: the same row.
    EXPECT_EQ(store->InsertMonitorFolder(u"0", u"a", U(env.FilesRoot()), u""), a);
    EXPECT_EQ(Monitored(), (std::vector<std::u16string>{u"/", U(env.FilesRoot() + "/a"), U(env.FilesRoot() + "/b")}));
    std::vector<std::u16string> all;
    store->GetAllMonitorFolderPath(&all);
    EXPECT_EQ(all, Monitored());

    // Status 1 still counts as monitored but leaves the list.
    EXPECT_TRUE(store->SetOneFolderMonitorStatus(U(std::to_string(a)), u"1"));
    EXPECT_EQ(Monitored(), (std::vector<std::u16string>{u"/", U(env.FilesRoot() + "/b")}));
    std::vector<stFolderInfo> folders;
    // This reads the folders with status 1 as well, so "a" is still among the three although it
    // has left the list in the side file.
    store->GetMonitorFolderInfo(folders);
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[1].FolderName, u"a");
    EXPECT_EQ(folders[1].ParentFolderID, u"");

    // 2 means monitored and listed, 1 monitored but not listed, and 0 not monitored. A slash at
    // the end makes no difference, while the case of a letter does.
    struct Case {
        std::u16string path;
        int status;
    } cases[] = {
        {u"/", 2},
        {U(env.FilesRoot() + "/a"), 1},
        {U(env.FilesRoot() + "/a/"), 1},
        {U(env.FilesRoot() + "/B"), 0},  // names compare exactly
        {U(env.FilesRoot() + "/c"), 0},
        {u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(N(c.path));
        EXPECT_EQ(store->GetFolderPathMonitorStatus(c.path), c.status);
    }
    EXPECT_EQ(store->GetMonitorFolderIDFromFolderPathAndFolderName(U(env.FilesRoot() + "/"), u"b"), b);
    // This lookup compares the path as it was stored, so leaving out the final slash given for "b"
    // finds nothing, unlike the status lookup above.
    EXPECT_EQ(store->GetMonitorFolderIDFromFolderPathAndFolderName(U(env.FilesRoot()), u"b"), 0);

    ASSERT_TRUE(store->GenMonitorFolder());
    EXPECT_TRUE(store->IsFolderInMonitorPath(U(env.FilesRoot() + "/b")));
    EXPECT_TRUE(store->IsFolderInMonitorPath(U(env.FilesRoot() + "/b/")));
    EXPECT_TRUE(store->IsFolderInMonitorPath(u"/"));
    EXPECT_FALSE(store->IsFolderInMonitorPath(U(env.FilesRoot() + "/none")));
    EXPECT_FALSE(store->IsFolderInMonitorPath(u""));
}

TEST_F(KbMonitor, ListsAreReplacedWhole) {
    store->FCopyAdd(u"/n1", u"/o1");
    store->FCopyAdd(u"/n2", u"/o2");
    // The stale entry shows that the reader empties the vector first. One copy remains after two
    // adds because the second add replaced the list.
    std::vector<stFCopyInfo> copies = {{u"stale", u"stale"}};
    store->GetXMLFCopyPathInfo(&copies);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].New, u"/n2");
    EXPECT_EQ(copies[0].Old, u"/o2");

    // Quotes, angle brackets, an ampersand and letters outside ASCII have to survive being escaped
    // into the XML and read back.
    ASSERT_TRUE(store->InsertFiterInfo2XML({{u"/x", 1}, {u"/文件 \"q\" <&>", 2}, {u"/z", 3}}));
    std::vector<stFiterInfo> filters = {{u"stale", 9}};
    store->GetXMLFiterPathInfo(&filters);
    ASSERT_EQ(filters.size(), 3u);
    EXPECT_EQ(filters[1].Path, u"/文件 \"q\" <&>");
    EXPECT_EQ(filters[2].FiterType, 3);
    store->DBGetFiterPathInfo();
    EXPECT_EQ(store->m_FiterInfo.size(), 3u);
    // The monitor list is appended to, not emptied.
    ASSERT_TRUE(store->InsertMonitorPath2XML({u"/m"}));
    std::vector<std::u16string> paths = {u"kept"};
    store->GetXMLMonitorPathInfo(paths);
    EXPECT_EQ(paths, (std::vector<std::u16string>{u"kept", u"/m"}));

    // The declaration stays as it was; one entry per element.
    std::string text = SideText();
    // rfind with position 0 matches only at the very start, so this is a test for a prefix. The
    // search from 1 then makes sure that rewriting did not add a second declaration.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    EXPECT_EQ(text.find("<?xml", 1), std::string::npos);
    // No temporary file may remain beside the side file once the writes are done.
    for (auto& entry : std::filesystem::directory_iterator(std::filesystem::path(env.SideFile()).parent_path()))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    EXPECT_EQ(std::filesystem::status(env.SideFile()).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << "the user's alone";
}

TEST_F(KbMonitor, NodeOperationsOnALoadedDocument) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(env.SideFile().c_str()));
    // A null document is answered with false and not dereferenced.
    EXPECT_FALSE(store->DeleteNodeFromXML("/pathinfo/MonitorPath", 0, nullptr));
    EXPECT_TRUE(store->InsertNode2XML("Path", "/pathinfo/MonitorPath", "Path", u"/one", &doc));
    EXPECT_TRUE(store->InsertNode2XML("Path", "/pathinfo/MonitorPath", "Path", u"/two", &doc));
    // Monitored is not given doc, so it sees the two entries only if the inserts also reached the
    // side file.
    EXPECT_EQ(Monitored(), (std::vector<std::u16string>{u"/one", u"/two"}));
    EXPECT_FALSE(store->InsertNode2XML("Path", "/pathinfo/Missing", "Path", u"/x", &doc));
    // This path is not valid XPath, which pugixml reports by an exception by default. The caller
    // has to get a plain false, as for a list that does not exist.
    EXPECT_FALSE(store->InsertNode2XML("Path", "/pathinfo/[", "Path", u"/x", &doc));
    // One delete on the list empties it: both entries are gone in the check below.
    EXPECT_TRUE(store->DeleteNodeFromXML("/pathinfo/MonitorPath", 0, &doc));
    EXPECT_FALSE(store->DeleteNodeFromXML("/pathinfo/Missing", 0, &doc));
    EXPECT_TRUE(Monitored().empty());
}

// A file that does not load, or lacks its list, stays byte for byte; writers answer false,
// readers give nothing.
TEST_F(KbMonitor, AFileThatDoesNotLoadIsLeftAlone) {
    // The third text contains a zero byte, so its length is given explicitly; otherwise the string
    // would end there. The last text is well-formed and is refused only because the lists are
    // absent.
    const std::string cases[] = {
        "<?xml version=\"1.0\"?>\n<pathinfo>\n\t<MonitorPath>\n\t\t<Path Path=\"/a\"/>",  // truncated
        "not xml at all",
        std::string("\xff\xfe\x00<", 4),
        "<pathinfo><FCopyPath/></pathinfo>",  // no MonitorPath or FiterPath list
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        WriteSide(text);
        EXPECT_FALSE(store->InsertMonitorPath2XML({u"/x"}));
        EXPECT_FALSE(store->InsertFiterInfo2XML({{u"/x", 1}}));
        // The row in the database is still made and its id returned, even though the list in the
        // side file cannot be updated.
        EXPECT_GT(store->InsertMonitorFolder(u"0", u"m", U(env.FilesRoot()), u""), 0);
        EXPECT_EQ(SideText(), text);
        // The reader clears old entries even when it cannot load the file, so a caller does not go
        // on with a stale list.
        std::vector<stFiterInfo> filters = {{u"stale", 1}};
        store->GetXMLFiterPathInfo(&filters);
        EXPECT_TRUE(filters.empty());
        EXPECT_TRUE(Monitored().empty());
    }
    std::filesystem::remove(env.SideFile());
    // A writer needs an existing file and does not create one.
    EXPECT_FALSE(store->InsertFCopyInfo2XML({{u"/n", u"/o"}}));
    EXPECT_FALSE(std::filesystem::exists(env.SideFile()));
}

TEST_F(KbMonitor, TwoWritingThreadsLeaveAWellFormedFile) {
    auto writer = [this](int which) {
        for (int i = 0; i < 40; ++i) {
            // Five equal paths make one list, so after whole replacements the file must hold
            // exactly five, whichever thread wrote last.
            std::vector<std::u16string> paths(5, U("/w" + std::to_string(which) + "/" + std::to_string(i)));
            EXPECT_TRUE(store->InsertMonitorPath2XML(paths));
            EXPECT_TRUE(store->InsertFiterInfo2XML({{U("/f" + std::to_string(which)), i}}));
        }
    };
    std::thread one(writer, 1), two(writer, 2);
    one.join();
    two.join();
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(env.SideFile().c_str()));
    EXPECT_EQ(doc.select_nodes("/pathinfo/MonitorPath/Path").size(), 5u);
    // Each thread ends with a filter entry of type 39, so the last write of the two is a 39.
    // Because the list is replaced and not extended, there is exactly one.
    EXPECT_EQ(doc.select_nodes("/pathinfo/FiterPath/Path[@FiterType='39']").size(), 1u);
}

TEST_F(KbMonitor, ExcludedAndCopiedPathsInTheDatabase) {
    store->AddFiterPathToDB(u"/a");
    store->AddFiterPathToDB(u"/b");
    EXPECT_TRUE(store->IsPathInFilter(u"/a"));
    // The comparison is exact, so "/A" is not covered by the entry for "/a".
    EXPECT_FALSE(store->IsPathInFilter(u"/A"));
    std::vector<std::u16string> paths = {u"stale"};
    store->GetFilterPathFromDB(&paths);
    EXPECT_EQ(paths, (std::vector<std::u16string>{u"/a", u"/b"}));
    store->DeleteFiterPathFromDB(u"/a");
    EXPECT_FALSE(store->IsPathInFilter(u"/a"));

    // The row is written by plain SQL so that it carries a known document id, which the lookup
    // then has to hand back through its pointer.
    ASSERT_TRUE(env.Raw(CDBProcess::kQz).ExecuteSql("INSERT INTO FCopyTemp (sFCopyPath, iDocID) VALUES ('/c', 42);"));
    int doc = 0;
    EXPECT_TRUE(store->IsPathInFCopy(u"/c", &doc));
    EXPECT_EQ(doc, 42);
    store->FCopyDelete(u"/c");
    EXPECT_FALSE(store->IsPathInFCopy(u"/c", &doc));
}
