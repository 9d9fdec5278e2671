// The store's databases: templates, views, missing files, the singleton and its units.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "KbFixture.h"
#include "qzbase/QZPath.h"

using namespace kbfixture;

namespace {

std::string ViewPath(StoreEnv& env, const std::u16string& folderId) {
    CDBQuery q;
    if (!env.Raw(CDBProcess::kQz)
             .SelectSql("SELECT FolderPath FROM uv_FolderPath WHERE FolderID = ?;", {N(folderId)}, q) ||
        q.Eof())
        return "<none>";
    return q.GetStringField(0);
}

}  // namespace

// The counts are exact, so a seed row that is there twice fails the test just as a missing one
// does.
TEST(KbDatabases, TemplatesHoldSeedRows) {
    StoreEnv env;
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM FileType WHERE FileTypeID = 1;"), 1);
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM FileType WHERE AttType = 6;"), 1);
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM TagType WHERE SortID = '00';"), 1);
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM TagType WHERE IsDefault = 1;"), 1);
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Total WHERE TotalType = 2;"), 5);
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Total WHERE TotalName = 'DocCount';"), 1);
    // Both the stored list and the extension are wrapped in commas so that whole entries match:
    // ".doc" is searched as ",.doc," and is not found inside ",.docx,".
    for (const char* ext : {".doc", ".docx", ".xls", ".xlsx", ".ppt", ".pptx", ".odt", ".ods", ".odp"}) {
        SCOPED_TRACE(ext);
        // Count returns the first column of the result, so the expected 1 is the value of
        // IsCanOpen here and not a number of rows.
        EXPECT_EQ(
            env.Count(CDBProcess::kQz,
                      "SELECT IsCanOpen FROM FileType WHERE instr(',' || FileExt || ',', ',' || ? || ',') > 0;", {ext}),
            1);
    }
    for (const char* name :
         {"TagTotalDay", "TagAddDay", "TagTopRecord", "Threshold", "TodoUpdatePeriod", "LogoSmallPath", "LogoBigPath",
          "DocLimit", "KeyMatchRateLimit", "KeyOccurRateLimit", "LimitCount"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Sys WHERE ParamName = ?;", {name}), 1);
    }
    // The content and word databases start empty, so tests that count their rows can expect exact
    // totals without subtracting a starting value.
    EXPECT_EQ(env.Count(CDBProcess::kContent, "SELECT COUNT(*) FROM DocContent;"), 0);
    EXPECT_EQ(env.Count(CDBProcess::kFreq, "SELECT COUNT(*) FROM DictWord;"), 0);
}

// A new library has the four built-in labels, ids 1 to 4 in their sort order; the
// person's own labels come after them, and a removed built-in one is not brought back.
TEST(KbDatabases, ANewLibraryHasTheBuiltInLabels) {
    // The fields stand in the order id, name, image id, the same order in which the lambda below
    // fills its arrays.
    const std::vector<std::array<std::u16string, 3>> builtIn = {
        {u"1", u"撰写中", u"1"}, {u"2", u"待阅读", u"2"}, {u"3", u"重要", u"3"}, {u"4", u"紧急", u"4"}};
    // Flattens the mark records into plain arrays, so one vector comparison checks ids, names,
    // images, order and length together.
    auto marks = [](CDBProcess* store) {
        std::vector<stMarkAllInfo> all;
        store->GetMarkAllInfo(all);
        std::vector<std::array<std::u16string, 3>> out;
        for (const stMarkAllInfo& m : all) out.push_back({m.MarkID, m.MarkName, m.MarkImgID});
        return out;
    };
    {
        StoreEnv env;
        CDBProcess* store = env.Store();
        EXPECT_EQ(marks(store), builtIn);
        // No document carries them yet: each counts nothing.
        std::vector<stMarkCountInfo> counts;
        store->GetMarkCountInfo(1, counts);
        ASSERT_EQ(counts.size(), 4u);
        // A label without documents has an empty text as its count, not "0".
        for (const stMarkCountInfo& c : counts) EXPECT_EQ(c.MarkCount, u"") << N(c.MarkName);

        // The new label gets id 5. Label 2 is then deleted, and the next insert gets 6, not the
        // freed 2, which leaves the ids 1, 3, 4, 5, 6.
        ASSERT_TRUE(store->InsertMark(u"mine", u"9"));
        ASSERT_TRUE(store->DeleteMarkByMarkID(2));
        ASSERT_TRUE(store->InsertMark(u"again", u"2"));
        std::vector<std::array<std::u16string, 3>> now = {builtIn[0], builtIn[2], builtIn[3], {u"5", u"mine", u"9"},
                                                            {u"6", u"again", u"2"}};
        EXPECT_EQ(marks(store), now) << "new labels never take a built-in label's id";
        // Drops the store object so that the next env.Store() has to open the library again. If
        // opening seeded the labels anew, the deleted label 2 would show up in the second
        // comparison. The old store pointer is not used after this.
        CDBProcess::ReleaseInstance();
        EXPECT_EQ(marks(env.Store()), now) << "the library keeps what the person changed";
    }
}

// Covers both the path view and the monitored folder table that GenMonitorFolder fills. The "2" in
// the fifth argument sets the monitored root apart from the other folders.
TEST(KbDatabases, ViewsGiveFullPathsOfRootChildAndNoSiteType) {
    StoreEnv env;
    CDBProcess* store = env.Store();
    // The fourth argument is the path of the parent, not of the folder itself: "Docs" with "/home"
    // becomes "/home/Docs/". For the root, name and path are both "/", and the view must still
    // give a single slash.
    std::u16string root = store->InsertFolder(u"/", u"0", u"0", u"/", u"2", u"0", u"");
    std::u16string home = store->InsertFolder(u"home", root, u"0", u"/", u"0", u"0", u"");
    std::u16string docs = store->InsertFolder(u"Docs", home, u"0", u"/home", u"0", u"0", u"");
    // The empty parent path is what makes this a site type: it gets an id like the others, but the
    // view has no row for it.
    std::u16string site = store->InsertFolder(u"News", u"0", u"0", u"", u"0", u"0", u"");
    // This folder has no parent id, but its path lies below "/". It must be found as monitored all
    // the same, so membership follows the path and not the chain of parent ids.
    std::u16string other = store->InsertFolder(u"srv", u"0", u"0", u"/opt", u"0", u"0", u"");
    // InsertFolder answers "0" when nothing was inserted; going on with that id would make the
    // later lookups meaningless.
    ASSERT_NE(root, u"0");
    ASSERT_NE(site, u"0");
    EXPECT_EQ(ViewPath(env, root), "/");
    EXPECT_EQ(ViewPath(env, home), "/home/");
    EXPECT_EQ(ViewPath(env, docs), "/home/Docs/");
    EXPECT_EQ(ViewPath(env, site), "<none>");

    // Every folder below the monitored root is in the library, the site type is not.
    ASSERT_TRUE(store->GenMonitorFolder());
    // The four are the root, home, Docs and srv.
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM AllMonitorFolder;"), 4);
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM AllMonitorFolder WHERE FolderID = ?;", {N(site)}), 0);
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM AllMonitorFolder WHERE FolderID = ?;", {N(other)}), 1);
}

// The monitored root is /a/b. The siblings /a/bb and /a/b_ begin with the same characters but do
// not continue with a slash, and /a/B differs in case alone, which SQLite's LIKE ignores for ASCII
// letters by default. A loose prefix test would let one of them in.
TEST(KbDatabases, MonitoredTreeIsAnExactPrefix) {
    StoreEnv env;
    CDBProcess* store = env.Store();
    std::u16string ab = store->InsertFolder(u"b", u"0", u"0", u"/a", u"2", u"0", u"");
    std::u16string child = store->InsertFolder(u"c", ab, u"0", u"/a/b", u"0", u"0", u"");
    std::u16string bb = store->InsertFolder(u"bb", u"0", u"0", u"/a", u"0", u"0", u"");
    std::u16string under = store->InsertFolder(u"b_", u"0", u"0", u"/a", u"0", u"0", u"");
    std::u16string upper = store->InsertFolder(u"B", u"0", u"0", u"/a", u"0", u"0", u"");
    ASSERT_TRUE(store->GenMonitorFolder());
    // Gives 1 for a folder in the monitored table and 0 for one that is not; a folder entered
    // twice would show as 2.
    auto in = [&](const std::u16string& id) {
        return env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM AllMonitorFolder WHERE FolderID = ?;", {N(id)});
    };
    EXPECT_EQ(in(ab), 1);
    EXPECT_EQ(in(child), 1);
    EXPECT_EQ(in(bb), 0);
    EXPECT_EQ(in(under), 0);
    EXPECT_EQ(in(upper), 0);
}

TEST(KbDatabases, MissingContentStaysMissingAndOnlyContentCallsFindNothing) {
    // The flags leave out the content database, so the store has to work with two of its three
    // files.
    StoreEnv env(kQzDb | kFreqDb);
    CDBProcess* store = env.Store();
    EXPECT_TRUE(store->IsDatabaseOpen(CDBProcess::kQz));
    EXPECT_TRUE(store->IsDatabaseOpen(CDBProcess::kFreq));
    EXPECT_FALSE(store->IsDatabaseOpen(CDBProcess::kContent));
    // SQLite creates a missing file on open unless told otherwise, so the store must not leave an
    // empty content.db behind. The same check comes again at the end, after inserting and deleting
    // a document.
    EXPECT_FALSE(std::filesystem::exists(env.DbPath("content.db")));

    Library lib(env, "lib", {"a/", "a/x.txt"});
    std::u16string doc = lib.DocId("a/x.txt");
    EXPECT_NE(doc, u"0");
    EXPECT_EQ(store->GetFolderIDFromURL(kbfixture::U(lib.Path("a"))), lib.FolderId("a/"));
    // Deleting a document also concerns its content row. With no content database that part has
    // nothing to do, and the document must still go from the main one.
    store->DeleteOneDocByDocID(doc);
    EXPECT_EQ(store->GetDocIDFromURL(kbfixture::U(lib.Path("a/x.txt"))), u"0");
    EXPECT_FALSE(std::filesystem::exists(env.DbPath("content.db")));
}

TEST(KbDatabases, NoDatabaseAtAllAnswersNotFound) {
    // With no flags set there is no database file at all, yet Store() still gives an object whose
    // calls can be made.
    StoreEnv env(0);
    CDBProcess* store = env.Store();
    // Not found and failure look the same to the caller: "0" from the calls that answer an id as
    // text, 0 from InsertFileToDB.
    EXPECT_EQ(store->GetFolderIDFromURL(u"/tmp"), u"0");
    EXPECT_EQ(store->InsertFolder(u"x", u"0", u"0", u"/tmp", u"0", u"0", u""), u"0");
    EXPECT_EQ(store->InsertFileToDB(u"a.txt", u"Noqz", u"5", u"1", u"", u"", u"", u"1", u"1", u"0"), 0);
    EXPECT_EQ(store->GetFileTypeIDEX(u"a.unknownext"), u"0");
    std::u16string value;
    // With no Sys table to read, the value comes from the third argument, the default.
    store->LoadSysParam(u"DocLimit", value, u"5");
    EXPECT_EQ(value, u"5");
    EXPECT_FALSE(store->GenMonitorFolder());
    EXPECT_FALSE(std::filesystem::exists(env.DbPath("qz.db")));
}

TEST(KbDatabases, GetInstanceKeepsOneObjectAndSetsTheMainFlag) {
    StoreEnv env;
    // The flag can be raised but not lowered: false leaves it down at first, true raises it on the
    // same object, and the last call with false finds it still up.
    CDBProcess* first = CDBProcess::GetInstance(false);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->IsMainProgram());
    EXPECT_EQ(first->LogCategory(), "svrglobal");
    CDBProcess* second = CDBProcess::GetInstance(true);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(second->IsMainProgram());
    EXPECT_EQ(second->LogCategory(), "svrglobal");
    EXPECT_TRUE(CDBProcess::GetInstance(false)->IsMainProgram());
}

TEST(KbDatabases, GetInstanceFromManyThreadsCreatesOneStore) {
    StoreEnv env;
    // The vector has its full size before the threads start and each thread writes its own
    // element, so no lock is needed. The elements are read after the joins.
    std::vector<CDBProcess*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it while threads run.
    // Thread 3 alone asks for the main flag, so the flag must end up set whichever thread creates
    // the object.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = CDBProcess::GetInstance(i == 3); });
    for (auto& t : threads) t.join();
    for (CDBProcess* p : seen) EXPECT_EQ(p, seen[0]);
    ASSERT_NE(seen[0], nullptr);
    EXPECT_TRUE(seen[0]->IsMainProgram());
}

// Three ways out of a transaction are tried in turn: an explicit Rollback, a Commit, and leaving
// the scope with neither. The braces matter, since the destructor ends the transaction before the
// check that follows.
TEST(KbDatabases, TransactionMakesCallsOneAndOperationsKeepTheCallersTransaction) {
    StoreEnv env;
    CDBProcess* store = env.Store();
    Library lib(env, "lib", {"a/"});
    {
        CDBProcess::CTransaction tran(store);
        ASSERT_TRUE(tran.IsOpen());
        EXPECT_GT(store->InsertFileToDB(u"one.txt", u"Noqz", u"5", lib.FolderId("a/"), u"", u"", u"", u"1", u"1", u"0"),
                  0);
        // A lookup made inside the open transaction has to work without ending it. The path comes
        // back without a closing slash, equal to lib.Path("a").
        std::u16string path;
        store->GetFolderPathByID(lib.FolderId("a/"), path, true);
        EXPECT_EQ(N(path), lib.Path("a"));
        // The inner calls committed nothing of ours: rolled back with the transaction.
        tran.Rollback();
    }
    // This lookup answers an empty text when there is no such document, unlike GetDocIDFromURL,
    // which answers "0".
    EXPECT_EQ(store->GetDocIDByNameAndFolderID(u"one.txt", lib.FolderId("a/")), u"");
    {
        CDBProcess::CTransaction tran(store);
        store->InsertFileToDB(u"two.txt", u"Noqz", u"5", lib.FolderId("a/"), u"", u"", u"", u"1", u"1", u"0");
        EXPECT_TRUE(tran.Commit());
    }
    EXPECT_NE(store->GetDocIDByNameAndFolderID(u"two.txt", lib.FolderId("a/")), u"");
    // A transaction left without Commit is rolled back.
    {
        CDBProcess::CTransaction tran(store);
        store->UpdateOneFolderNameByFolderID(lib.FolderId("a/"), u"renamed");
    }
    EXPECT_EQ(store->GetFolderNameByID(lib.FolderId("a/")), u"a");
}

// An operation that fails inside a caller's transaction must take back its own rows and leave the
// caller's earlier work in place. The rename before the failing insert shows the second half of
// this.
TEST(KbDatabases, FailingStepUndoesTheWholeOperationOnly) {
    StoreEnv env;
    CDBProcess* store = env.Store();
    Library lib(env, "lib", {"a/", "b/"});
    // A document with the same name and modification time as an existing one is treated as its
    // copy and receives its marks. Both inserts use this time so that the second one reaches the
    // mark copy.
    const std::u16string when = u"2024-01-01 00:00:00";
    int first =
        store->InsertFileToDB(u"same.doc", u"Noqz", u"2", lib.FolderId("b/"), when, when, when, u"1", u"1", u"0");
    ASSERT_GT(first, 0);
    CDBBase& raw = env.Raw(CDBProcess::kQz);
    ASSERT_TRUE(
        raw.ExecuteSql("INSERT INTO Mark (MarkName) VALUES ('m');"
                       "INSERT INTO DocMark (DocID, MarkID, CurrTime) VALUES (?, 1, '');",
                       {first}));
    // The mark copy of the next insert fails after its Document row went in.
    ASSERT_TRUE(raw.ExecuteSql(
        "CREATE TRIGGER stop_marks BEFORE INSERT ON DocMark BEGIN SELECT RAISE(ABORT, 'no marks'); END;"));
    {
        // RAISE(ABORT) undoes just the statement that failed and leaves the transaction open. The
        // Document row written before it would therefore be committed below if the insert did not
        // undo it itself.
        CDBProcess::CTransaction tran(store);
        EXPECT_TRUE(store->UpdateOneFolderNameByFolderID(lib.FolderId("a/"), u"kept"));
        EXPECT_EQ(
            store->InsertFileToDB(u"same.doc", u"Noqz", u"2", lib.FolderId("a/"), when, when, when, u"1", u"1", u"0"),
            0);
        EXPECT_TRUE(tran.Commit());
    }
    EXPECT_EQ(store->GetFolderNameByID(lib.FolderId("a/")), u"kept");
    EXPECT_EQ(store->GetDocIDByNameAndFolderID(u"same.doc", lib.FolderId("a/")), u"");
    // The one row left is the first document in b/.
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Document WHERE DocName = 'same.doc';"), 1);
}

TEST(KbDatabases, IdsAreNeverReused) {
    StoreEnv env;
    CDBProcess* store = env.Store();
    Library lib(env, "lib", {"a/"});
    int first = store->InsertFileToDB(u"x.txt", u"Noqz", u"5", lib.FolderId("a/"), u"", u"", u"", u"1", u"1", u"0");
    // The deleted document had the highest id. A plain SQLite integer key takes the highest
    // present id plus one, so it would hand the same number out again, and leftover references to
    // the old document would point at the new one.
    store->DeleteOneDocByDocID(kbfixture::U(std::to_string(first)));
    int second = store->InsertFileToDB(u"x.txt", u"Noqz", u"5", lib.FolderId("a/"), u"", u"", u"", u"1", u"1", u"0");
    EXPECT_GT(second, first);
}

TEST(KbDatabases, FileNamesResolveWithoutRegardToCase) {
    StoreEnv env;
    // The program copies its template as QZ.db.
    std::filesystem::rename(env.DbPath("qz.db"), env.DbPath("QZ.db"));
    // The rename has to come before this call, because Store() opens the databases.
    CDBProcess* store = env.Store();
    EXPECT_TRUE(store->IsDatabaseOpen(CDBProcess::kQz));
    EXPECT_NE(store->InsertFolder(u"a", u"0", u"0", u"/srv", u"0", u"0", u""), u"0");
    // A second, lower-case file would mean the store had created its own instead of finding QZ.db.
    // The check needs a file system that tells case apart; elsewhere this name would find QZ.db
    // itself.
    EXPECT_FALSE(std::filesystem::exists(env.DbPath("qz.db")));
}

// SQLite does not accept a BEGIN inside an open transaction, so the inner object needs a nested
// form of its own. Its rollback takes back the rename of b/, while the rename of a/ is committed
// by the outer one.
TEST(KbDatabases, NestedTransactionRollsBackOnlyItsOwnCalls) {
    StoreEnv env;
    CDBProcess* store = env.Store();
    Library lib(env, "lib", {"a/", "b/"});
    {
        CDBProcess::CTransaction outer(store);
        EXPECT_TRUE(store->UpdateOneFolderNameByFolderID(lib.FolderId("a/"), u"outer"));
        {
            CDBProcess::CTransaction inner(store);
            ASSERT_TRUE(inner.IsOpen());
            EXPECT_TRUE(store->UpdateOneFolderNameByFolderID(lib.FolderId("b/"), u"inner"));
            inner.Rollback();
        }
        EXPECT_TRUE(outer.Commit());
    }
    EXPECT_EQ(store->GetFolderNameByID(lib.FolderId("a/")), u"outer");
    EXPECT_EQ(store->GetFolderNameByID(lib.FolderId("b/")), u"b");
}

TEST(KbDatabases, FirstUseCopiesTheTemplatesAndKeepsWhatTheUserHas) {
    namespace fs = std::filesystem;
    StoreEnv env(kFreqDb);  // the user has a Freq.db of their own
    // The application path is shared by the whole process and is put back on the last line. The
    // checks in between are EXPECT, which do not leave the test early, so that line is reached
    // after a failed check too.
    const std::u16string oldApp = QZ_Base::GetAppPath();
    // Goes three levels up from the database file, so the program folder with the templates lies
    // apart from the user's databases.
    const fs::path prog = fs::path(env.DbPath("qz.db")).parent_path().parent_path().parent_path() / "prog";
    fs::create_directories(prog / "db");
    fs::create_directories(prog / "conf/mpath");
    auto write = [](const fs::path& p, const std::string& text) { std::ofstream(p) << text; };
    // A file that cannot be opened reads as an empty text.
    auto read = [](const fs::path& p) {
        std::ifstream f(p);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    // The templates are plain text, which is enough because this test copies them and does not
    // open the store. Each text holds its file name, so a mix-up between files would show.
    for (const char* name : {"qz.db", "content.db", "Freq.db"}) write(prog / "db" / name, std::string("template ") + name);
    write(prog / "conf/mpath/mpathinfo.xml", "template side file");
    // Taken before the copy, so the comparison below is against the user's own content.
    const std::string ownFreq = read(env.DbPath("Freq.db"));
    const std::string ownSide = read(env.SideFile());
    QZ_Base::SetAppPath(kbfixture::U(prog.string()));

    EXPECT_TRUE(CDBProcess::CopyTemplates());
    EXPECT_EQ(read(env.DbPath("qz.db")), "template qz.db");
    EXPECT_EQ(read(env.DbPath("content.db")), "template content.db");
    EXPECT_EQ(read(env.DbPath("Freq.db")), ownFreq) << "the user's own file is kept";
    EXPECT_EQ(read(env.SideFile()), ownSide);

    // A template that is not there: false, and no part-copied file left behind.
    fs::remove(env.DbPath("content.db"));
    fs::remove(prog / "db" / "content.db");
    // Both the user's file and its template are gone now, so the copy is needed and cannot be
    // made. The other files are present, and the result must still be false.
    EXPECT_FALSE(CDBProcess::CopyTemplates());
    EXPECT_FALSE(fs::exists(env.DbPath("content.db")));
    // Looks for a leftover under the ".part" name, which would mean an unfinished copy had stayed
    // on disk.
    EXPECT_FALSE(fs::exists(env.DbPath("content.db") + ".part"));
    QZ_Base::SetAppPath(oldApp);
}
