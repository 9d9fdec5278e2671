// File-system change intake on real trees: deletes and creates, renames, cuts of files and
// folders, new folders, and the reconciliation of a folder with its directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "KbFixture.h"

using namespace kbfixture;
namespace fs = std::filesystem;

namespace {

// The tests send the store the events a file-system watcher would report and then compare rows,
// tags and paths. An event and the change on disk are separate steps, so a test can send one
// without the other. The store pointer comes from env, which therefore has to be declared before
// it.
class KbIntake : public ::testing::Test {
protected:
    // TearDown runs before the members are destroyed, so the wait happens while env and its store
    // still exist.
    void TearDown() override { store->WaitUpdateTotal(); }
    // 0 is a document in use and 1 a recycled one, whose row and id remain.
    int64_t Status(const std::u16string& docId) {
        return env.Count(CDBProcess::kQz, "SELECT Status FROM Document WHERE DocID = ?;", {docId});
    }
    int64_t Tags(const std::u16string& docId) {
        return env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM DocTag WHERE DocID = ?;", {docId});
    }
    // A table name cannot be bound as a parameter, so it is joined into the text; pass only
    // literals. The temporary string lives until the end of the full expression, so its pointer
    // stays valid during the call.
    int64_t Rows(const char* table) {
        return env.Count(CDBProcess::kQz, (std::string("SELECT COUNT(*) FROM ") + table + ";").c_str());
    }
    // The path that comes back includes the folder's own name, not just its parent's path. If the
    // lookup fills in nothing, the result is empty.
    std::u16string PathOf(const std::u16string& folderId) {
        std::u16string path;
        store->GetFolderPathByID(folderId, path, true);
        return path;
    }
    static void Touch(const std::string& path) { std::ofstream(path) << "x"; }

    StoreEnv env;
    CDBProcess* store = env.Store();
};

TEST_F(KbIntake, DeleteThenCreateKeepsTheTagsAndRenameKeepsTheFolder) {
    Library lib(env, "lib", {"a.txt", "b.txt"});
    const std::u16string a = lib.DocId("a.txt");
    ASSERT_TRUE(env.TagDoc(a, {u"red", u"blue"}));
    const std::string path = lib.Path("a.txt");
    // The file stays on disk, so the status change below comes from the event alone. The second
    // argument is the kind: 0 is a file here, and the folder test passes -1.
    store->FSWDBDelete(path.c_str(), 0);
    EXPECT_EQ(Status(a), 1);
    EXPECT_EQ(Tags(a), 2);
    // The recycled row is revived under its old id. A new row would have a new id and lose the
    // tags that hang on the old one.
    store->FSWDBFileCreate(path.c_str());
    EXPECT_EQ(Status(a), 0);
    EXPECT_EQ(Tags(a), 2);
    EXPECT_EQ(store->GetDocIDFromURL(U(path)), a);

    // A change refreshes the times and keeps the row.
    store->FSWDBDelete(path.c_str(), 0);
    // The row was recycled just before, so a change event also brings a document back into use.
    store->FSWDBFileChange(path.c_str());
    EXPECT_EQ(Status(a), 0);

    // A new name keeps the row, its tags and its folder.
    fs::rename(path, lib.Path("c.txt"));
    store->FSWDBFileRename(path.c_str(), lib.Path("c.txt").c_str());
    EXPECT_EQ(store->GetDocIDFromURL(U(lib.Path("c.txt"))), a);
    EXPECT_EQ(Tags(a), 2);
    // Unknown paths and kinds change nothing.
    const int64_t docs = Rows("Document");
    store->FSWDBDelete("/nowhere/x.txt", 0);
    // This document exists, so it is only the unknown kind 7 that keeps its status at 0.
    store->FSWDBDelete(lib.Path("b.txt").c_str(), 7);
    store->FSWDBFileCreate("/nowhere/x.txt");
    EXPECT_EQ(Rows("Document"), docs);
    EXPECT_EQ(Status(lib.DocId("b.txt")), 0);
}

TEST_F(KbIntake, DeletingAFolderRecyclesItsRowOnly) {
    // "sub" and "sub.txt" share a beginning, so matching the deleted path as a mere prefix would
    // recycle the wrong row.
    Library lib(env, "lib", {"sub/", "sub/in.txt", "sub.txt"});
    const std::u16string sub = lib.FolderId("sub/");
    store->FSWDBDelete(lib.Path("sub").c_str(), -1);
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT Status FROM Folder WHERE FolderID = ?;", {sub}), 1);
    // The delete does not reach down to documents: the file inside keeps status 0 although its
    // folder is recycled.
    EXPECT_EQ(Status(lib.DocId("sub/in.txt")), 0);
    EXPECT_EQ(Status(lib.DocId("sub.txt")), 0);  // another name
}

TEST_F(KbIntake, ACutOntoATakenNameLeavesOneRow) {
    Library lib(env, "lib", {"a.txt", "dst/", "dst/a.txt"});
    const std::u16string moved = lib.DocId("a.txt"), taken = lib.DocId("dst/a.txt");
    ASSERT_TRUE(env.TagDoc(moved, {u"kept"}));
    ASSERT_TRUE(env.TagDoc(taken, {u"old"}));
    // A cut can arrive after a delete of its source, so the row is already recycled when the cut
    // comes and has to be brought back by it.
    store->FSWDBDelete(lib.Path("a.txt").c_str(), 0);
    fs::rename(lib.Path("a.txt"), lib.Path("dst/a.txt"));
    store->FSWDBCut(lib.Path("a.txt").c_str(), lib.Path("dst/a.txt").c_str(), 0);
    // The query has no condition on the status, so the replaced row must really be gone; a
    // recycled one would still be counted.
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Document WHERE DocName = 'a.txt';"), 1);
    EXPECT_EQ(store->GetDocIDFromURL(U(lib.Path("dst/a.txt"))), moved);
    EXPECT_EQ(Status(moved), 0);
    EXPECT_EQ(Tags(moved), 1);
    // The tags of the replaced document go with its row and are not merged into the one that moved
    // in, which keeps its single tag.
    EXPECT_EQ(Tags(taken), 0);
    // A destination outside the library leaves the document where it is.
    store->FSWDBCut(lib.Path("dst/a.txt").c_str(), "/elsewhere/a.txt", 0);
    EXPECT_EQ(store->GetDocIDFromURL(U(lib.Path("dst/a.txt"))), moved);
}

TEST_F(KbIntake, AFolderCutOrRenameRewritesItsSubFolders) {
    // Three nested levels show whether the rewrite goes past the direct children, since each
    // folder has a path of its own to correct.
    Library lib(env, "lib", {"x/", "x/y/", "x/y/z/", "x/y/z/f.txt", "dst/"});
    const std::u16string x = lib.FolderId("x/"), y = lib.FolderId("x/y/"), z = lib.FolderId("x/y/z/");
    const std::u16string f = lib.DocId("x/y/z/f.txt");
    fs::rename(lib.Path("x"), lib.Path("dst/x"));
    // Kind 1 marks the cut of a folder.
    store->FSWDBCut(lib.Path("x").c_str(), lib.Path("dst/x").c_str(), 1);
    EXPECT_EQ(PathOf(x), U(lib.Path("dst/x")));
    EXPECT_EQ(PathOf(y), U(lib.Path("dst/x/y")));
    EXPECT_EQ(PathOf(z), U(lib.Path("dst/x/y/z")));
    // The document is found under the new path with its old id, although the event named only the
    // top folder.
    EXPECT_EQ(store->GetDocIDFromURL(U(lib.Path("dst/x/y/z/f.txt"))), f);
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT ParentFolderID FROM Folder WHERE FolderID = ?;", {x}),
              std::stoll(N(lib.FolderId("dst/"))));

    fs::rename(lib.Path("dst/x"), lib.Path("dst/w"));
    // Only one part in the middle of the deeper paths changes: dst/x/y/z becomes dst/w/y/z, and
    // the parts on both sides must survive.
    store->FSWDBFolderRename(lib.Path("dst/x").c_str(), lib.Path("dst/w").c_str());
    EXPECT_EQ(PathOf(x), U(lib.Path("dst/w")));
    EXPECT_EQ(PathOf(y), U(lib.Path("dst/w/y")));
    EXPECT_EQ(PathOf(z), U(lib.Path("dst/w/y/z")));
    // A folder outside the library is not renamed.
    const int64_t folders = Rows("Folder");
    store->FSWDBFolderRename("/nowhere/q", "/nowhere/r");
    EXPECT_EQ(Rows("Folder"), folders);
}

TEST_F(KbIntake, NewFoldersTakeTheirParentsPath) {
    Library lib(env, "lib", {"a/"});
    // The directory is never made on disk; the row and its parent are worked out from the path in
    // the event.
    store->FSWDBFolderCreate(lib.Path("a/new").c_str());
    const std::u16string made = store->GetFolderIDFromURL(U(lib.Path("a/new")));
    ASSERT_NE(made, u"0");
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT ParentFolderID FROM Folder WHERE FolderID = ?;", {made}),
              std::stoll(N(lib.FolderId("a/"))));
    const int64_t folders = Rows("Folder");
    // Reporting the same folder again must not add a second row.
    store->FSWDBFolderCreate(lib.Path("a/new").c_str());
    EXPECT_EQ(Rows("Folder"), folders);

    // The parent of "/new" is the root, which leaves "/" as its path and 0 as its parent id.
    store->FSWDBFolderCreate("/new");
    const std::u16string top = store->GetFolderIDByFolerNameAndPath(u"new", u"/");
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT ParentFolderID FROM Folder WHERE FolderID = ?;", {top}), 0);
}

TEST_F(KbIntake, ReconcilingFollowsTheDirectory) {
    Library lib(env, "lib", {"keep.txt", "gone.txt"});
    const std::u16string top = lib.FolderId(), gone = lib.DocId("gone.txt");
    ASSERT_TRUE(env.TagDoc(gone, {u"tagged"}));
    // The file goes without an event, so only the comparison with the directory can find out.
    fs::remove(lib.Path("gone.txt"));
    // Unlike the folder import, this pass does register ".hidden"; the temporary and lock names
    // stay out. The apostrophe would break a statement that pasted the name between quotes.
    for (const char* name : {"~$draft.doc", "scratch.TMP", ".~lock.report.odt#", ".hidden", "it's.txt"})
        Touch(lib.Path(name));
    fs::create_directories(lib.Path("newsub"));
    Touch(lib.Path("newsub/deep.txt"));

    store->UpdateOneFolderDiskToDBData(top);
    // Here the row is removed, not recycled as after a delete event, and its tags go with it.
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Document WHERE DocID = ?;", {gone}), 0);
    EXPECT_EQ(Tags(gone), 0);
    EXPECT_NE(store->GetDocIDFromURL(U(lib.Path("keep.txt"))), u"0");
    EXPECT_NE(store->GetDocIDFromURL(U(lib.Path(".hidden"))), u"0");
    EXPECT_NE(store->GetDocIDFromURL(U(lib.Path("it's.txt"))), u"0");
    for (const char* name : {"~$draft.doc", "scratch.TMP", ".~lock.report.odt#"})
        EXPECT_EQ(store->GetDocIDFromURL(U(lib.Path(name))), u"0") << name;
    const std::u16string sub = store->GetFolderIDFromURL(U(lib.Path("newsub")));
    EXPECT_NE(sub, u"0");
    // The pass covers one level: the new sub-folder gets a row, but its files wait until that
    // folder is reconciled itself.
    EXPECT_EQ(store->GetDocIDFromURL(U(lib.Path("newsub/deep.txt"))), u"0");
    // A second pass changes nothing.
    const int64_t docs = Rows("Document"), folders = Rows("Folder");
    store->UpdateOneFolderDiskToDBData(top);
    EXPECT_EQ(Rows("Document"), docs);
    EXPECT_EQ(Rows("Folder"), folders);
}

TEST_F(KbIntake, AVanishedDirectoryLosesNothing) {
    Library lib(env, "lib", {"disk/", "disk/a.txt", "disk/b.txt"});
    const std::u16string disk = lib.FolderId("disk/"), a = lib.DocId("disk/a.txt");
    ASSERT_TRUE(env.TagDoc(a, {u"precious"}));
    // The directory as a whole is missing, as with a drive that is not mounted. That must not be
    // read as every file in it having been deleted, or the tags would be lost for good.
    fs::rename(lib.Path("disk"), lib.Path("unmounted"));
    const int64_t docs = Rows("Document");
    store->UpdateOneFolderDiskToDBData(disk);
    EXPECT_EQ(Rows("Document"), docs);
    EXPECT_EQ(Tags(a), 1);
    // An id without a folder has to end the same way, with no row touched.
    store->UpdateOneFolderDiskToDBData(u"999999");
    EXPECT_EQ(Rows("Document"), docs);
}

}  // namespace
