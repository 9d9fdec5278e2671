// Documents: registering files, finding them by path, name and id, listings, recycling and
// deletion with the rows that belong to a document.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "KbFixture.h"
#include "qzbase/QZText.h"

using namespace kbfixture;

namespace {

// Follows a document from registration to deletion, by direct insert and by the path of a real
// file. Each test lays out its own Library, because the folder tree is part of what it checks.
// Names are looked up exactly as written, and a document's path comes from the folder it belongs
// to. Tags, marks, remark and content rows hang on the document id, so the tests also watch what
// copying, recycling and deleting do to them.
class KbDocuments : public ::testing::Test {
protected:
    StoreEnv env;
    CDBProcess* store = env.Store();

    // Fills in the arguments that rarely matter here. An empty modification time and type 5 are
    // the defaults; tests about copies pass their own time, since that takes part in recognising a
    // copy.
    int Insert(const std::u16string& name, const std::u16string& folder, const std::u16string& modify = u"",
               const std::u16string& type = u"5") {
        return store->InsertFileToDB(name, u"Noqz", type, folder, u"", modify, u"", u"1", u"1", u"0");
    }
    static std::u16string Id(int id) { return kbfixture::U(std::to_string(id)); }
    int64_t Rows(const char* sql, const CDBParams& values = {}) { return env.Count(CDBProcess::kQz, sql, values); }
};

}  // namespace

TEST_F(KbDocuments, TemporaryNamesAreRefused) {
    Library lib(env, "lib", {"a/"});
    // Refused are names that begin with "~$" and names that end in ".tmp" in any case. A "~"
    // alone, the bare name "tmp" and the longer ending ".tmpx" are accepted, so neither rule may
    // be shortened to a looser match.
    struct Case {
        const char16_t* name;
        bool inserted;
    } cases[] = {
        {u"~$report.docx", false}, {u"a.tmp", false}, {u"a.TMP", false}, {u"a.Tmp", false},
        {u"~report.docx", true},   {u"tmp", true},    {u"a.tmpx", true}, {u"report.docx", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(N(c.name));
        EXPECT_EQ(Insert(c.name, lib.FolderId("a/")) > 0, c.inserted);
    }
    // A folder id that is not a number refuses the insert instead of being taken as folder 0.
    EXPECT_EQ(Insert(u"x.txt", u"not-a-number"), 0);
}

TEST_F(KbDocuments, RepeatedInsertKeepsOneRowAndItsId) {
    Library lib(env, "lib", {"a/"});
    int first = Insert(u"same.txt", lib.FolderId("a/"));
    ASSERT_GT(first, 0);
    EXPECT_EQ(Insert(u"same.txt", lib.FolderId("a/")), first);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Document WHERE DocName = 'same.txt';"), 1);
    EXPECT_EQ(env.Count(CDBProcess::kContent, "SELECT COUNT(*) FROM DocContent WHERE DocID = ?;", {first}), 1);
    // Counts by name as well as by id, so a second content row under another id would be noticed.
    EXPECT_EQ(env.Count(CDBProcess::kContent, "SELECT COUNT(*) FROM DocContent WHERE DocName = 'same.txt';"), 1);
}

TEST_F(KbDocuments, CopyTakesTagsMarksAndRemarkOnce) {
    Library lib(env, "lib", {"a/", "b/"});
    // Name and modification time together mark a document as a copy of another, so the first two
    // inserts share this time.
    const std::u16string when = u"2024-05-01 10:00:00";
    int original = Insert(u"plan.doc", lib.FolderId("a/"), when, u"2");
    CDBBase& raw = env.Raw(CDBProcess::kQz);
    // The values are used up statement by statement, and ?1 counts from the start of each
    // statement. Three of the statements have a parameter, which is why the same id is passed
    // three times.
    ASSERT_TRUE(
        raw.ExecuteSql("INSERT INTO Tag (TagName) VALUES ('t1'), ('t2');"
                       "DELETE FROM Mark;"  // a catalogue of this one label
                       "INSERT INTO Mark (MarkID, MarkName) VALUES (1, 'm1');"
                       "INSERT INTO DocTag (DocID, TagID, DateTime, AppTypeID) VALUES (?1, 1, 'd', 1), (?1, 2, 'd', 1);"
                       "INSERT INTO DocMark (DocID, MarkID, CurrTime) VALUES (?1, 1, 'c');"
                       "UPDATE Document SET Remark = 'notes' WHERE DocID = ?1;",
                       {original, original, original}));
    int copy = Insert(u"plan.doc", lib.FolderId("b/"), when, u"2");
    // The copy is a document of its own with a new id; the tags, the mark and the remark are
    // repeated for it and not shared.
    ASSERT_GT(copy, original);
    // Inserting the copy again adds nothing more.
    EXPECT_EQ(Insert(u"plan.doc", lib.FolderId("b/"), when, u"2"), copy);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DocTag WHERE DocID = ?;", {copy}), 2);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DocMark WHERE DocID = ?;", {copy}), 1);
    {
        CDBQuery q;
        ASSERT_TRUE(raw.SelectSql("SELECT Remark FROM Document WHERE DocID = ?;", {copy}, q));
        EXPECT_EQ(q.GetStringField(0), "notes");
    }
    // Another modification time is another file.
    int other = Insert(u"plan.doc", lib.FolderId(), u"2024-05-02 10:00:00", u"2");
    // This one has the same name but another time, so it gets no tags.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DocTag WHERE DocID = ?;", {other}), 0);

    std::vector<stDocAttribInfo> marks;
    store->GetDocAttribInfobyDocID(Id(copy), marks);
    // The catalogue was cut down to one label, so one entry is expected for either document. For
    // the one without the mark the entry is still there, with an empty DocID.
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].MarkName, u"m1");
    EXPECT_EQ(marks[0].DocID, Id(copy));
    EXPECT_EQ(marks[0].Remark, u"notes");
    marks.clear();
    store->GetDocAttribInfobyDocID(Id(other), marks);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].DocID, u"");
    store->GetDocAttribInfobyDocID(u"0", marks);
    EXPECT_EQ(marks.size(), 1u);
}

TEST_F(KbDocuments, LookupsByPathNameAndId) {
    // The two folders a/ and ab/ share their first letter, so that a lookup by mere prefix would
    // be caught. The quote marks in the first file name would break SQL that was put together from
    // text.
    Library lib(env, "lib", {"a/", "a/o'brien's notes.txt", "a/Case.txt", "ab/", "ab/x.txt"});
    std::u16string quoted = lib.DocId("a/o'brien's notes.txt");
    ASSERT_NE(quoted, u"0");
    EXPECT_EQ(store->GetDocNameByID(quoted), u"o'brien's notes.txt");
    EXPECT_EQ(store->GetDocURLByDocID(quoted, true), kbfixture::U(lib.Path("a/o'brien's notes.txt")));
    EXPECT_EQ(store->GetDocURLByDocID(quoted, false), kbfixture::U(lib.Path("a/o'brien's notes.txt")));
    EXPECT_EQ(store->GetFolderIDByDocID(quoted), lib.FolderId("a/"));
    EXPECT_EQ(store->GetAppIDByID(quoted), 1);
    EXPECT_TRUE(store->IsFileInDB(u"Case.txt", lib.FolderId("a/")));
    EXPECT_FALSE(store->IsFileInDB(u"case.txt", lib.FolderId("a/")));

    // Folder and file name both have to match in case. "a/x.txt" is not found although x.txt is in
    // ab/, and a bare name or an empty text names no document.
    struct Case {
        std::string path;
        bool found;
    } cases[] = {
        {lib.Path("a/Case.txt"), true},
        {lib.Path("a/case.txt"), false},
        {lib.Path("A/Case.txt"), false},
        {lib.Path("ab/x.txt"), true},
        {lib.Path("a/x.txt"), false},
        {"/nowhere/x.txt", false},
        {"x.txt", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(store->GetDocIDFromURL(kbfixture::U(c.path)) != u"0", c.found);
    }
    EXPECT_EQ(store->GetDocIDByNameAndFolderID(u"missing.txt", lib.FolderId("a/")), u"");
    // The id text is refused as a whole; the leading 2 is not picked out of it.
    EXPECT_EQ(store->GetDocNameByID(u"2 OR 1=1"), u"");
    EXPECT_EQ(store->GetAppIDByID(u"abc"), 0);

    // The entry starts with marker values, so the next check can show that an unknown id leaves
    // the caller's data as it was.
    stDocInfo info{u"keep", u"keep", u"", u"keep"};
    store->GetDocInfoByDocID(u"999", &info);
    EXPECT_EQ(info.DocID, u"keep");
    store->GetDocInfoByDocID(quoted, &info);
    EXPECT_EQ(info.DocID, quoted);
    EXPECT_EQ(info.FolderID, lib.FolderId("a/"));

    // Without a document there is nothing to compare, and the answer is false.
    EXPECT_FALSE(store->IsDocModify(u"0", u""));
    EXPECT_FALSE(store->IsDocModify(u"", u""));
    // Never segmented: modified since.
    ASSERT_TRUE(store->UpdateDocModifyTime(quoted, u"2024-01-01 00:00:00"));
    // A newly registered document has an empty SegnTime, so having a modification time is enough
    // to count as modified.
    EXPECT_TRUE(store->IsDocModify(quoted, u""));
}

TEST_F(KbDocuments, SiteUrlIsItsNameAfterASlash) {
    // The folder of a site has no path, so the document's URL is left with a slash and its name.
    std::u16string type = store->InsertFolder(u"News", u"0", u"0", u"", u"0", u"0", u"");
    int site =
        store->InsertFileToDB(u"Daily", u"https://example.invalid/", u"0", type, u"", u"", u"", u"2", u"3", u"0");
    ASSERT_GT(site, 0);
    EXPECT_EQ(store->GetDocURLByDocID(Id(site), true), u"/Daily");
    // The eighth argument of the insert, "2" for this site and "1" for the files above, is what
    // GetAppIDByID returns.
    EXPECT_EQ(store->GetAppIDByID(Id(site)), 2);
}

TEST_F(KbDocuments, RegisteringByPath) {
    Library lib(env, "lib", {"a/"});
    std::filesystem::create_directories(env.FilesRoot() + "/outside");
    // The file exists, but its folder was not registered and its extension is not in the type
    // list. Neither the document nor the extension may be added.
    std::string outside = env.FilesRoot() + "/outside/x.newext";
    { std::ofstream(outside) << "x"; }
    // Extensions of a type are kept in one text, so its length would grow if ".newext" were
    // appended to it.
    int64_t typesBefore = Rows("SELECT length(FileExt) FROM FileType WHERE AttType = 6;");
    store->InsertOrUpdateDocByUrl(kbfixture::U(outside));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Document;"), 0);
    EXPECT_EQ(Rows("SELECT length(FileExt) FROM FileType WHERE AttType = 6;"), typesBefore);

    // A name starting with "~" and a file that is not on disk are not registered.
    EXPECT_EQ(lib.AddFile("a/~lock.txt"), u"0");
    store->InsertOrUpdateDocByUrl(kbfixture::U(lib.Path("a/gone.txt")));
    // Still no document at all: three paths were tried and each was refused for a different
    // reason.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Document;"), 0);

    std::u16string doc = lib.AddFile("a/real.txt");
    ASSERT_NE(doc, u"0");
    // Registration sets the create, modify and sync times but leaves SegnTime empty, which marks
    // the text as not yet segmented.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Document WHERE DocID = ? AND CreateTime <> '' AND ModifyTime <> '' "
                   "AND SyncTime <> '' AND SegnTime = '' AND qzpDocName = 'Noqz' AND FileTypeID = 5;",
                   {N(doc)}),
              1);
    // A recycled document comes back when its file is registered again.
    store->MoveDocToRecycleByDocID(doc);
    EXPECT_EQ(Rows("SELECT Status FROM Document WHERE DocID = ?;", {N(doc)}), 1);
    store->InsertOrUpdateDocByUrl(lib.Path("a/real.txt").c_str());
    // Status goes from 1 back to 0 on the same document id, so whatever belongs to the document is
    // kept.
    EXPECT_EQ(Rows("SELECT Status FROM Document WHERE DocID = ?;", {N(doc)}), 0);
}

TEST_F(KbDocuments, RecycleRestoreAndListings) {
    Library lib(env, "lib", {"a/", "a/b.txt", "a/a.txt", "a/README", "a/sub/", "a/sub/c.txt", "ab/", "ab/d.txt"});
    std::u16string a = lib.FolderId("a/");
    std::vector<stDocInfo> docs{stDocInfo{}};
    store->GetFolderDocInfo(a, docs);
    // The entry put in beforehand is replaced. Listed are the two files directly in a/, sorted by
    // name; README is missing because it has no extension, and c.txt because it lies in a/sub/.
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].DocName, u"a.txt");
    EXPECT_EQ(docs[1].DocName, u"b.txt");
    EXPECT_EQ(docs[0].FolderID, u"");

    store->GetFolderNoCtrlDocInfo(a, docs);
    // Lists what the call before left out, and fills FolderID, which that call leaves empty.
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].DocName, u"README");
    EXPECT_EQ(docs[0].FolderID, a);

    store->GetFolderTypeDocInfo(a, u"1", docs);
    // One entry was there from the README listing and the two .txt files are added, which makes 3.
    EXPECT_EQ(docs.size(), 3u);  // appended

    std::vector<std::u16string> urls{u"old"};
    store->GetFolderDocURL(a, urls);
    // The three are a.txt, b.txt and README, so "old" was replaced and a/sub/ was not entered.
    EXPECT_EQ(urls.size(), 3u);
    EXPECT_NE(std::find(urls.begin(), urls.end(), kbfixture::U(lib.Path("a/README"))), urls.end());

    std::vector<std::u16string> ids;
    store->GetFolderDocID(a, ids);
    EXPECT_EQ(ids.size(), 4u);  // a/ and a/sub/, not ab/

    store->MoveDocToRecycleByDocID(lib.DocId("a/a.txt"));
    store->GetFolderDocInfo(a, docs);
    // Recycling hides a document from its folder's listing without deleting it; b.txt remains.
    ASSERT_EQ(docs.size(), 1u);
    std::vector<stDocInfo> recycled;
    store->GetRecycleDocInfo(recycled);
    ASSERT_EQ(recycled.size(), 1u);
    // The recycle listing still knows the folder, so the document can go back to where it was.
    EXPECT_EQ(recycled[0].FolderID, a);
    store->RestoreDocByDocID(lib.DocId("a/a.txt"));
    store->GetFolderDocInfo(a, docs);
    EXPECT_EQ(docs.size(), 2u);

    EXPECT_TRUE(store->UpdateOneFileFolderID(lib.DocId("a/a.txt"), lib.FolderId("ab/")));
    // Only the database row was moved, the file on disk stays in a/. The new path is found because
    // lookups go through the folder id.
    EXPECT_NE(store->GetDocIDFromURL(kbfixture::U(lib.Path("ab/a.txt"))), u"0");

    std::u16string pending = u"x";
    store->GetAllFilePath(pending, false);
    EXPECT_EQ(QZ_Base::GetStringOccurNum(pending, u"$^$^"), 2);
    // Paths are added behind what the text already holds, each followed by the separator, so the
    // leading "x" is kept.
    EXPECT_EQ(pending.substr(0, 1), u"x");
}

TEST_F(KbDocuments, RecentFilesAreTheLatestFive) {
    std::vector<std::string> entries{"a/"};
    // The files f0 to f7 get read times from 1 to 8 January below, so a higher number means read
    // later.
    for (int i = 0; i < 8; ++i) entries.push_back("a/f" + std::to_string(i) + ".txt");
    entries.push_back("a/NOEXT");
    Library lib(env, "lib", entries);
    for (int i = 0; i < 8; ++i)
        store->UpdateDocReadTime(lib.DocId("a/f" + std::to_string(i) + ".txt"),
                                 kbfixture::U("2024-01-0" + std::to_string(i + 1) + " 00:00:00"));
    store->UpdateDocReadTime(lib.DocId("a/NOEXT"), u"2030-01-01 00:00:00");
    store->MoveDocToRecycleByDocID(lib.DocId("a/f7.txt"));
    std::vector<stDocInfo> docs;
    store->GetRecentOpenFile(docs, 5);
    // NOEXT has the latest time of all but no extension, and f7 is recycled, so both are passed
    // over. The five newest of the rest are f6 down to f2.
    ASSERT_EQ(docs.size(), 5u);
    EXPECT_EQ(docs[0].DocName, u"f6.txt");
    EXPECT_EQ(docs[4].DocName, u"f2.txt");
    // This listing leaves folder and path empty, so a caller that needs them has to ask by
    // document id.
    EXPECT_EQ(docs[0].FolderID, u"");
    EXPECT_EQ(docs[0].DocPath, u"");
    std::vector<stDocInfo> none;
    store->GetRecentEditFile(none, 0);
    // A limit of 0 gives no entries and does not mean unlimited.
    EXPECT_TRUE(none.empty());
}

TEST_F(KbDocuments, DeleteTakesTagMarkAndContentRowsAlong) {
    Library lib(env, "lib", {"a/", "a/x.txt", "a/y.txt"});
    std::u16string x = lib.DocId("a/x.txt"), y = lib.DocId("a/y.txt");
    CDBBase& raw = env.Raw(CDBProcess::kQz);
    // Both statements start again at ?1, so the pair x, y is passed once for each of them.
    ASSERT_TRUE(
        raw.ExecuteSql("INSERT INTO DocTag (DocID, TagID) VALUES (?1, 1), (?2, 1);"
                       "INSERT INTO DocMark (DocID, MarkID) VALUES (?1, 1), (?2, 1);",
                       {N(x), N(y), N(x), N(y)}));
    EXPECT_EQ(env.Count(CDBProcess::kContent, "SELECT COUNT(*) FROM DocContent;"), 2);
    store->DeleteDocByDocIDUpdate(x, true);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Document WHERE DocID = ?;", {N(x)}), 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DocTag WHERE DocID = ?;", {N(x)}), 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DocMark WHERE DocID = ?;", {N(x)}), 0);
    EXPECT_EQ(env.Count(CDBProcess::kContent, "SELECT COUNT(*) FROM DocContent WHERE DocID = ?;", {N(x)}), 0);
    // The second document keeps its tag, so the deletion is limited to the rows of x.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DocTag WHERE DocID = ?;", {N(y)}), 1);
    // Deleting by name and folder has to take the content row along as well, not just the Document
    // row.
    store->DeleteDocByDocNameAndFolderID(u"y.txt", lib.FolderId("a/"));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Document;"), 0);
    EXPECT_EQ(env.Count(CDBProcess::kContent, "SELECT COUNT(*) FROM DocContent;"), 0);
}
