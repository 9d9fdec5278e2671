// Folders: lookups by name, path and id, inserts without duplicates, renames, recycling
// and deletion, on Linux paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "KbFixture.h"

using namespace kbfixture;

namespace {

class KbFolders : public ::testing::Test {
protected:
    StoreEnv env;
    CDBProcess* store = env.Store();

    // `path` is the directory that holds the folder, not its full path: name "b" with path "/a" is
    // the folder /a/b.
    std::u16string Folder(const std::u16string& name, const std::u16string& parent, const std::u16string& path,
                          const std::u16string& monitor = u"0") {
        return store->InsertFolder(name, parent, u"0", path, monitor, u"0", u"");
    }
    std::u16string PathOf(const std::u16string& id) {
        // The marker tells a lookup that wrote an empty path from one that left the output alone.
        std::u16string path = u"<unset>";
        store->GetFolderPathByID(id, path, true);
        return path;
    }
};

}  // namespace

TEST_F(KbFolders, InsertLookupTable) {
    // The file-system root is stored as a folder whose name and path are both "/", so joining the
    // two must not give "//".
    std::u16string root = Folder(u"/", u"0", u"/", u"2");
    std::u16string a = Folder(u"a", root, u"/");
    std::u16string b = Folder(u"b", a, u"/a");
    std::u16string bUpper = Folder(u"B", a, u"/a");
    // The folder /A/a, inserted without a row for /A itself. It differs from /a/... only in the
    // case of its path.
    std::u16string aUpper = Folder(u"a", u"0", u"/A");
    // "0" is the id an insert returns when it fails.
    ASSERT_NE(root, u"0");
    // Case variants are two folders here; the same folder again is the same row.
    EXPECT_NE(b, bUpper);
    EXPECT_NE(a, aUpper);
    EXPECT_EQ(Folder(u"b", a, u"/a"), b);
    // Blanks around the path are ignored when looking for an existing row.
    EXPECT_EQ(Folder(u"b", a, u"  /a  "), b);
    // Root, a, b, B and /A/a; the two repeated inserts added nothing.
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Folder;"), 5);

    // A trailing slash makes no difference, and case does. Unknown, empty and relative paths give
    // "0", and so does "//", which is not taken for the root.
    struct Case {
        std::u16string path;
        std::u16string id;
    } cases[] = {
        {u"/", root},      {u"/a", a},       {u"/a/", a},       {u"/a/b", b}, {u"/a/b/", b},  {u"/a/B/", bUpper},
        {u"/A/a", aUpper}, {u"/A/b/", u"0"}, {u"/a/b/c", u"0"}, {u"", u"0"},  {u"a/b", u"0"}, {u"//", u"0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(N(c.path));
        EXPECT_EQ(store->GetFolderIDFromURL(c.path), c.id);
    }
    EXPECT_EQ(store->GetFolderIDByFolerNameAndPath(u"b", u"/a"), b);
    // This lookup reports no match with an empty string, while the one by parent id below returns
    // "0". Callers have to test for the right one.
    EXPECT_EQ(store->GetFolderIDByFolerNameAndPath(u"b", u"/A"), u"");
    EXPECT_EQ(store->GetFolderIDByFolderNameAndParentFolderID(u"B", a), bUpper);
    EXPECT_EQ(store->GetFolderIDByFolderNameAndParentFolderID(u"c", a), u"0");
    // A parent id that is not a number matches nothing.
    EXPECT_EQ(store->GetFolderIDByFolderNameAndParentFolderID(u"b", u"x1"), u"0");
    // False means the name is already taken under that parent.
    EXPECT_FALSE(store->IsCanUsedByFolderName(u"b", a));
    EXPECT_TRUE(store->IsCanUsedByFolderName(u"c", a));
    EXPECT_EQ(store->GetFolderNameByID(b), u"b");
    EXPECT_EQ(store->GetFolderNameByID(u"999"), u"");
    // The id is not run as part of the SQL text: read as a condition, this would match every row.
    EXPECT_EQ(store->GetFolderNameByID(u"1 OR 1=1"), u"");

    // Paths of the root, a child and a missing id.
    EXPECT_EQ(PathOf(root), u"/");
    EXPECT_EQ(PathOf(a), u"/a");
    EXPECT_EQ(PathOf(b), u"/a/b");
    // Unknown and malformed ids overwrite the marker with an empty path.
    EXPECT_EQ(PathOf(u"999"), u"");
    EXPECT_EQ(PathOf(u"abc"), u"");

    stFolderInfo info;
    store->GetFolderInfoFromFolderID(b, &info);
    EXPECT_EQ(info.FolderID, b);
    EXPECT_EQ(info.FolderName, u"b");
    // The stored path is that of the parent directory; the full path /a/b comes from joining it
    // with the name.
    EXPECT_EQ(info.FolderPath, u"/a");
    EXPECT_EQ(info.ParentFolderID, a);
    EXPECT_EQ(info.Status, u"0");
}

TEST_F(KbFolders, SiteTypesAreUniquePerParent) {
    // Site types have an empty path, so name and parent id alone decide whether a row already
    // exists.
    std::u16string news = Folder(u"News", u"0", u"");
    std::u16string tech = Folder(u"Tech", u"0", u"");
    std::u16string nested = Folder(u"News", tech, u"");
    EXPECT_NE(news, u"0");
    // The same name under another parent is a folder of its own.
    EXPECT_NE(nested, news);
    EXPECT_EQ(Folder(u"News", u"0", u""), news);
    EXPECT_EQ(Folder(u"News", tech, u""), nested);
    // The empty path stays empty; the name is not joined on to make "/News".
    EXPECT_EQ(PathOf(news), u"");
    // A site type is no file-system folder.
    EXPECT_EQ(store->GetFolderIDFromURL(u"/News/"), u"0");
    // An empty name and, below, a parent id that is not a number are refused with "0".
    EXPECT_EQ(store->InsertFolder(u"", u"0", u"0", u"/x", u"0", u"0", u""), u"0");
    EXPECT_EQ(store->InsertFolder(u"n", u"zero", u"0", u"/x", u"0", u"0", u""), u"0");
}

TEST_F(KbFolders, NamesWithQuotesAndWildcardsAreStoredAsGiven) {
    std::u16string id = Folder(u"it's 100%_done", u"0", u"/srv/o'neil");
    ASSERT_NE(id, u"0");
    EXPECT_EQ(store->GetFolderIDFromURL(u"/srv/o'neil/it's 100%_done/"), id);
    EXPECT_EQ(PathOf(id), u"/srv/o'neil/it's 100%_done");
    // As a LIKE pattern the stored name would match this one, with "%" standing for nothing and
    // "_" for the last 0. The lookup must compare literally.
    EXPECT_EQ(store->GetFolderIDFromURL(u"/srv/o'neil/it's 1000done/"), u"0");
}

TEST_F(KbFolders, TwoArgumentInsertTakesTheParentsPath) {
    std::u16string top = Folder(u"lib", u"0", u"/home/u", u"2");
    std::u16string child = store->InsertFolder(u"sub", top);
    // The child's stored path is built from the parent's path and name: "/home/u" and "lib" give
    // "/home/u/lib".
    EXPECT_EQ(PathOf(child), u"/home/u/lib/sub");
    EXPECT_EQ(store->InsertFolder(u"sub", top), child);
}

TEST_F(KbFolders, RenameRewritesTheTreeAndNothingElse) {
    std::u16string a = Folder(u"a", u"0", u"/", u"2");
    std::u16string b = Folder(u"b", a, u"/a");
    std::u16string x = Folder(u"x", b, u"/a/b");
    std::u16string y = Folder(u"y", x, u"/a/b/x");
    // From here on the rows are near misses for a rename of /a/b: "bb" and "b_" share its prefix,
    // and /A/b differs only in case. None of their children may change.
    std::u16string bb = Folder(u"bb", a, u"/a");
    std::u16string bbChild = Folder(u"k", bb, u"/a/bb");
    std::u16string bUnder = Folder(u"b_", a, u"/a");
    std::u16string bUnderChild = Folder(u"k", bUnder, u"/a/b_");
    std::u16string upper = Folder(u"A", u"0", u"/");
    std::u16string upperB = Folder(u"b", upper, u"/A");
    std::u16string upperChild = Folder(u"k", upperB, u"/A/b");

    // Rename /a/b to /a/c the way the file-system intake does it.
    {
        // Between these updates the folder's name and the paths below it disagree, so they are
        // committed together.
        CDBProcess::CTransaction tran(store);
        ASSERT_TRUE(store->UpdateOneFolderNameByFolderID(b, u"c"));
        // Takes the folder's id and its new full path with a closing slash; the child x must still
        // read /a/c/x, without a doubled slash.
        ASSERT_TRUE(store->UpdateFolderPathOfSubFolderOne(b, u"/a/c/"));
        // Takes the old and new full paths without a closing slash. For y, stored under "/a/b/x",
        // the path has to become "/a/c/x".
        ASSERT_TRUE(store->UpdateFolderPathOfNoSubFolderOne(u"/a/b", u"/a/c"));
        ASSERT_TRUE(tran.Commit());
    }
    // The folder's own stored path stays "/a"; only its name changed.
    EXPECT_EQ(PathOf(b), u"/a/c");
    EXPECT_EQ(PathOf(x), u"/a/c/x");
    EXPECT_EQ(PathOf(y), u"/a/c/x/y");
    EXPECT_EQ(PathOf(bbChild), u"/a/bb/k");
    EXPECT_EQ(PathOf(bUnderChild), u"/a/b_/k");
    EXPECT_EQ(PathOf(upperChild), u"/A/b/k");
    EXPECT_EQ(store->GetFolderIDFromURL(u"/a/c/x/y"), y);
    EXPECT_EQ(store->GetFolderIDFromURL(u"/a/b/x/y"), u"0");
}

TEST_F(KbFolders, MovesAndParentUpdates) {
    std::u16string a = Folder(u"a", u"0", u"/", u"2");
    std::u16string b = Folder(u"b", a, u"/a");
    std::u16string c = Folder(u"c", a, u"/a");
    // Changes the parent and derives the path from it: below b, c is stored under "/a/b".
    ASSERT_TRUE(store->UpdateFolderParentFolderIDAndPath(c, b));
    EXPECT_EQ(PathOf(c), u"/a/b/c");
    stFolderInfo info;
    store->GetFolderInfoFromFolderID(c, &info);
    EXPECT_EQ(info.ParentFolderID, b);
    // Sets the path of the folders whose parent is b, so c moves to /z. The path of b itself
    // stays, as checked further down.
    ASSERT_TRUE(store->UpdateFolderPathByParentFolderID(u"/z", b));
    EXPECT_EQ(PathOf(c), u"/z/c");
    ASSERT_TRUE(store->UpdateFolderParentFolderID(c, a));
    // Starts with one blank entry, so a size of 2 shows that the call replaces the content instead
    // of appending.
    std::vector<stFolderInfo> children{stFolderInfo{}};
    store->GetFolderInfoFromParentFolderID(a, children);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].FolderID, b);
    EXPECT_EQ(children[1].FolderID, c);
    // An empty parent leaves the vector as it was.
    store->GetFolderInfoFromParentFolderID(u"", children);
    EXPECT_EQ(children.size(), 2u);
    // A folder id that is not a number makes the update fail.
    EXPECT_FALSE(store->UpdateFolderParentFolderID(u"c", a));
    // One folder's own path; its siblings keep theirs, the root keeps its "/".
    ASSERT_TRUE(store->UpdateFolderPathByFolderID(c, u"/moved/"));
    // The closing slash of "/moved/" must not show up twice in the joined path.
    EXPECT_EQ(PathOf(c), u"/moved/c");
    EXPECT_EQ(PathOf(b), u"/a/b");
    ASSERT_TRUE(store->UpdateFolderPathByFolderID(c, u"/"));
    EXPECT_EQ(PathOf(c), u"/c");
    // An empty path is refused, unlike "/", which is a valid parent directory.
    EXPECT_FALSE(store->UpdateFolderPathByFolderID(c, u""));
    EXPECT_FALSE(store->UpdateFolderPathByFolderID(u"x", u"/y"));
}

TEST_F(KbFolders, RecycleRestoreAndDelete) {
    Library lib(env, "lib", {"a/", "a/b/", "a/one.txt", "a/b/two.txt"});
    std::u16string a = lib.FolderId("a/");
    EXPECT_EQ(store->CloseOneFolderToRecycleByID(u""), 0);
    EXPECT_EQ(store->CloseOneFolderToRecycleByID(a), 1);
    EXPECT_EQ(store->IsFolderInRecycle(a), 1);
    // Recycling marks the folder itself but not its subfolders.
    EXPECT_EQ(store->IsFolderInRecycle(lib.FolderId("a/b/")), 0);
    std::vector<stFolderInfo> recycled;
    store->GetRecycleFolderInfo(recycled);
    ASSERT_EQ(recycled.size(), 1u);
    EXPECT_EQ(recycled[0].FolderID, a);
    std::vector<stDocInfo> docs;
    store->GetRecycleDocInfo(docs);
    ASSERT_EQ(docs.size(), 1u);
    // The folder's direct documents go with it; two.txt in a/b is not listed.
    EXPECT_EQ(docs[0].DocName, u"one.txt");
    // The folder and its documents are restored by separate calls, and both are needed to undo the
    // recycling.
    store->RestoreFolderByFolderID(a);
    store->RestoreFolderFileByFolderID(a);
    EXPECT_EQ(store->IsFolderInRecycle(a), 0);
    // Emptied here so the check below does not depend on whether the call clears the vector
    // itself.
    docs.clear();
    store->GetRecycleDocInfo(docs);
    EXPECT_TRUE(docs.empty());

    // A directory that still holds files stays, on disk and in the store.
    EXPECT_EQ(store->DeleteDBFolderAndDiskFolderByFolderID(lib.FolderId("a/b/")), 0);
    EXPECT_TRUE(std::filesystem::exists(lib.Path("a/b")));
    EXPECT_EQ(store->GetFolderNameByID(lib.FolderId("a/b/")), u"b");
    // Removed from disk only. Deletion then succeeds because the directory is empty, although
    // nothing here has deleted the document's row.
    std::filesystem::remove(lib.Path("a/b/two.txt"));
    EXPECT_EQ(store->DeleteDBFolderAndDiskFolderByFolderID(lib.FolderId("a/b/")), 1);
    EXPECT_FALSE(std::filesystem::exists(lib.Path("a/b")));
    EXPECT_EQ(store->GetFolderNameByID(lib.FolderId("a/b/")), u"");
    // No path: nothing to remove.
    EXPECT_EQ(store->DeleteDBFolderAndDiskFolderByFolderID(u"999"), 1);
}

TEST_F(KbFolders, TypeChecksOverAFolderAndItsTree) {
    Library lib(env, "lib", {"a/", "a/b/", "a/b/pic.png", "ab/", "ab/song.mp3"});
    EXPECT_TRUE(store->IsFolderHasOneTypeFile(u"2", lib.FolderId("a/b/")));
    // Only direct files count: the picture lies one level down, in a/b.
    EXPECT_FALSE(store->IsFolderHasOneTypeFile(u"2", lib.FolderId("a/")));
    // The check over the whole tree takes a path, not an id, and does find the picture in a/b.
    EXPECT_TRUE(store->IsFolderAndSubHasOneTypeFile(u"2", kbfixture::U(lib.Path("a"))));
    // "/lib/a" does not take in "/lib/ab".
    EXPECT_FALSE(store->IsFolderAndSubHasOneTypeFile(u"3", kbfixture::U(lib.Path("a"))));
    // A closing slash is accepted. This also shows that type "3" does match song.mp3, so the false
    // result above comes from the folder and not from the type.
    EXPECT_TRUE(store->IsFolderAndSubHasOneTypeFile(u"3", kbfixture::U(lib.Path("ab/"))));
}

TEST_F(KbFolders, DroppedPathFindsItsMonitoredFolder) {
    std::u16string docs = Folder(u"docs", u"0", u"/home/u", u"2");
    // A monitored folder inside another one: a path below both must give the inner one, the deeper
    // match.
    std::u16string inner = Folder(u"inner", docs, u"/home/u/docs", u"2");
    // "docs2" and the unknown "docsx" begin like "docs", so a match must end at a slash. A path
    // under no monitored folder gives 0 and an empty folder.
    std::u16string other = Folder(u"docs2", u"0", u"/home/u", u"2");
    struct Case {
        std::u16string path;
        int id;
        std::u16string folder;
    } cases[] = {
        {u"/home/u/docs/x.txt", std::stoi(N(docs)), u"/home/u/docs"},
        {u"/home/u/docs/inner/y", std::stoi(N(inner)), u"/home/u/docs/inner"},
        {u"/home/u/docs2/z", std::stoi(N(other)), u"/home/u/docs2"},
        {u"/home/u/docsx/z", 0, u""},
        {u"/elsewhere", 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(N(c.path));
        std::u16string folder;
        EXPECT_EQ(store->FindDropFolderOrFileFolderID(c.path, folder), c.id);
        EXPECT_EQ(folder, c.folder);
    }
    // Added only after the table, since a monitored root covers every absolute path and
    // "/elsewhere" would no longer give 0.
    std::u16string root = Folder(u"/", u"0", u"/", u"2");
    std::u16string folder;
    EXPECT_EQ(store->FindDropFolderOrFileFolderID(u"/srv/file", folder), std::stoi(N(root)));
    EXPECT_EQ(folder, u"/");
}
