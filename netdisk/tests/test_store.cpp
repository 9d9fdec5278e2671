// qzcloud.db: schema and upgrades, writes and their notifications, queries.
#include <sqlite3.h>

#include <thread>

#include "CloudFixture.h"
#include "qzcloud/SyncState.h"

using namespace cloudtest;

namespace {

std::vector<std::string> Columns(const std::string& file, const std::string& table) {
    sqlite3* db = nullptr;
    std::vector<std::string> out;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return out;
    sqlite3_stmt* st = nullptr;
    const std::string sql = "PRAGMA table_info(" + table + ")";
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// sqlite3_exec runs all statements of a semicolon-separated string, so one call can create a table
// and fill it. A failing ASSERT returns from this helper only; the calling test carries on with
// its next line.
void Exec(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_close(db);
}

// Rows a second connection sees: what is committed.
int CommittedRows(const std::string& file, const char* table) {
    sqlite3* c = nullptr;
    sqlite3_open(file.c_str(), &c);
    sqlite3_stmt* st = nullptr;
    // Stays -1 when the count cannot be prepared or stepped, for example because the table does
    // not exist, so that case differs from an existing table with 0 committed rows.
    int n = -1;
    const std::string sql = std::string("SELECT COUNT(*) FROM ") + table;
    if (sqlite3_prepare_v2(c, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(c);
    return n;
}

using Strings = std::vector<std::string>;

}  // namespace

// Gives each test an empty temporary directory and leaves opening to the test, which can therefore
// lay down a file of its own before CQZCloudDB first sees it. OpenDatabase takes the directory
// with its trailing slash, while the raw SQLite helpers take the full path of qzcloud.db in that
// same directory.
class SchemaTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = QString(dir.path() + "/").toStdU16String();
        file = dir.path().toStdString() + "/qzcloud.db";
        QZ_Base::SetDatabaseKey("");
    }
    QTemporaryDir dir;
    std::u16string folder;
    std::string file;
};

TEST_F(SchemaTest, AFreshFileHasEveryTableAndColumn) {
    CQZCloudDB db;
    ASSERT_TRUE(db.OpenDatabase(folder));
    // The store is closed before the file is inspected, so the columns read below are what opening
    // left on disk and not the state of a live connection.
    db.CloseDatabase();
    EXPECT_EQ(Columns(file, "myCloudFileData"),
              (Strings{"file_id", "file_name", "file_size", "folder_id", "update_time", "state", "md5", "basefileid",
                       "file_ext", "delete_flag", "file_path"}));
    EXPECT_EQ(Columns(file, "myCloudfolderData"), (Strings{"document_id", "document_name", "parent_id", "update_time",
                                                           "type", "folder_path", "delete_flag", "state"}));
    EXPECT_EQ(Columns(file, "DiskInfo"), (Strings{"record_id", "disk_size", "max_size", "single_size", "file_format",
                                                  "sync_time", "uctype"}));
    // The two share tables are checked by their number of columns only, and the transfer table by
    // its last one. Adding a column to any of them, or a new last one to the transfers, means
    // changing these lines too.
    EXPECT_EQ(Columns(file, "CloudfolderShareData").size(), 13u);
    EXPECT_EQ(Columns(file, "CloudfileshareData").size(), 14u);
    EXPECT_EQ(Columns(file, "FileTransData").back(), "md5");
}

// Old files as earlier versions left them: each is brought to the current columns and keeps
// the rows and local columns the two share.
TEST_F(SchemaTest, UpgradesKeepRowsAndLocalColumns) {
    struct Case {
        const char* name;
        const char* ddl;
        const char* table;
        const char* column;  // must exist afterwards
        const char* probe;   // a row that must survive
    };
    // Each entry seeds a table that lacks `column` and holds one row. In the first,
    // myCloudFileData has no file_ext; after opening, file_ext must be there and the probe must
    // still find the row by file_path '/keep/a'. A new upgrade step is covered by adding an entry
    // with the old layout.
    const Case cases[] = {
        {"file table without file_ext",
         "CREATE TABLE myCloudFileData (file_id BIGINT(32), file_name VARCHAR(255), folder_id BIGINT(32), state TINT(3), "
         "file_path VARCHAR(255)); INSERT INTO myCloudFileData VALUES (1,'a',0,1,'/keep/a');"
         "CREATE TABLE myCloudfolderData (document_id BIGINT(32) PRIMARY KEY, document_name VARCHAR(255), type TINT(3), "
         "folder_path VARCHAR(255)); INSERT INTO myCloudfolderData VALUES (5,'S',1,'/home/me');",
         "myCloudFileData", "file_ext", "SELECT 1 FROM myCloudFileData WHERE file_path='/keep/a'"},
        {"folder table without type",
         "CREATE TABLE myCloudfolderData (document_id BIGINT(32) PRIMARY KEY, document_name VARCHAR(255), "
         "folder_path VARCHAR(255)); INSERT INTO myCloudfolderData VALUES (5,'S','/home/me');",
         "myCloudfolderData", "delete_flag", "SELECT 1 FROM myCloudfolderData WHERE folder_path='/home/me'"},
        {"file shares with the old process column",
         "CREATE TABLE CloudfileshareData (sharefile_id BIGINT(32), sharefile_name VARCHAR(255), md5 VARCHAR(255), "
         "CDS2FSProcess INT); INSERT INTO CloudfileshareData VALUES (3,'s','m',9);",
         "CloudfileshareData", "sharetosex", "SELECT 1 FROM CloudfileshareData WHERE sharefile_id=3"},
        {"folder shares without syctime",
         "CREATE TABLE CloudfolderShareData (sharedocument_id BIGINT(32), sharedocument_name VARCHAR(255)); "
         "INSERT INTO CloudfolderShareData VALUES (4,'f');",
         "CloudfolderShareData", "syctime", "SELECT 1 FROM CloudfolderShareData WHERE sharedocument_id=4"},
        {"transfers without md5",
         "CREATE TABLE FileTransData (file_id INTEGER, file_localpath VARCHAR(255), state TINT(3)); "
         "INSERT INTO FileTransData VALUES (8,'/t/x',1);",
         "FileTransData", "md5", "SELECT 1 FROM FileTransData WHERE file_localpath='/t/x'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts without the tables of the one before it. In the first round there is
        // no file yet, and the failed removal is ignored.
        std::remove(file.c_str());
        Exec(file, c.ddl);
        CQZCloudDB db;
        ASSERT_TRUE(db.OpenDatabase(folder));
        CDBQuery q;
        ASSERT_TRUE(db.SelectSql(c.probe, q));
        EXPECT_FALSE(q.Eof());
        q.Free();
        db.CloseDatabase();
        const auto cols = Columns(file, c.table);
        EXPECT_NE(std::find(cols.begin(), cols.end(), c.column), cols.end());
        // Checked in every round, but only the file shares case creates this column, so that is
        // the round where the upgrade has to drop it.
        EXPECT_EQ(std::find(cols.begin(), cols.end(), "CDS2FSProcess"), cols.end());
    }
}

// Opens the same file twice with a foreign table added in between. An open that rebuilt the file
// would lose the marker, and one that rebuilt the folder table without its local column would lose
// the path. The path compared is the second one, set after the folder's row was stored.
TEST_F(SchemaTest, AnUpToDateFileIsLeftAsItIs) {
    {
        CQZCloudDB db;
        ASSERT_TRUE(db.OpenDatabase(folder));
        db.SetFolderPath(1, u"x");
        ASSERT_TRUE(db.UpdataFolderItem(FolderItem(1, "S", 0, 1), 1));
        db.SetFolderPath(1, u"/home/me");
        db.CloseDatabase();
    }
    Exec(file, "CREATE TABLE marker (x)");  // a table of nobody's: must survive
    CQZCloudDB db;
    ASSERT_TRUE(db.OpenDatabase(folder));
    tagCloudItemInfo f;
    ASSERT_TRUE(db.GetFolderItem(f, 1));
    EXPECT_EQ(f.path, "/home/me");
    EXPECT_TRUE(db.IsExistsTable("marker"));
}

TEST_F(StoreTest, CodeThirteenComesBeforeTheWriteAndSeesTheOldRow) {
    ASSERT_TRUE(db.SaveFileItem(FileItem(1, "old.txt", 0), 1));
    std::string seen;
    struct Peek {
        CQZCloudDB* db;
        std::string* seen;
        bool On(tagCloudNotify* n) {
            if (n && n->code == 13) {
                tagCloudItemInfo stored;
                db->GetFileItem(stored, 1);
                *seen = stored.name;
            }
            // CDelegateList stops at the first listener that answers false, so true lets the
            // notification go on to the others and the write proceed.
            return true;
        }
    } peek{&db, &seen};
    // Added after the first save, so the only write it hears is the one that renames the item.
    // Reading "old.txt" from inside the callback shows that the row had not yet been replaced when
    // code 13 was raised.
    db.AddListener(CDelegate<Peek, tagCloudNotify>(&peek, &Peek::On));
    ASSERT_TRUE(db.SaveFileItem(FileItem(1, "new.txt", 0), 1));
    EXPECT_EQ(seen, "old.txt");
}

TEST_F(StoreTest, AVetoRefusesFileWritesAndFolderInsertsButNotFolderUpdates) {
    rec.veto13 = true;
    EXPECT_FALSE(db.SaveFileItem(FileItem(1, "a", 0), 1));
    EXPECT_FALSE(db.InsertFolderItem(FolderItem(2, "b", 0), true));
    EXPECT_TRUE(db.UpdataFolderItem(FolderItem(3, "c", 0), 1));
    tagCloudItemInfo item;
    EXPECT_FALSE(db.GetFileItem(item, 1));
    EXPECT_FALSE(db.GetFolderItem(item, 2));
    EXPECT_TRUE(db.GetFolderItem(item, 3));
    // The refused items a and b stop at their 13. UpdataFolderItem raises 13 as well but goes on
    // despite the veto, so c has a second line, its 1, and is stored although no row with id 3
    // existed before.
    EXPECT_EQ(rec.lines, (Strings{"13 a 1", "13 b 1", "13 c 1", "1 c 1"}));
    // Id 0 and a folder given as a file write nothing and raise nothing.
    rec.lines.clear();
    EXPECT_FALSE(db.SaveFileItem(FileItem(0, "z", 0), 1));
    EXPECT_FALSE(db.SaveFileItem(FolderItem(4, "z", 0), 1));
    EXPECT_TRUE(rec.lines.empty());
}

// Listeners run after the store lock is released: another thread can use the store while a
// listener waits for it.
TEST_F(StoreTest, ListenersRunOutsideTheStoreLockInOrder) {
    struct Waiter {
        CQZCloudDB* db;
        bool other = false;
        bool On(tagCloudNotify* n) {
            if (n && n->code == 2) {
                // The lookup runs on a second thread because a lock that its own thread may take
                // again would hide the mistake. If the store still held its lock here, that thread
                // would wait for it and the join would never return, so a regression shows as a
                // hang and not as a failed check.
                std::thread t([&] {
                    uint32_t id = 0;
                    other = db->FindFileInFolder("a", 0, id);
                });
                t.join();
            }
            return true;
        }
    } waiter{&db};
    db.AddListener(CDelegate<Waiter, tagCloudNotify>(&waiter, &Waiter::On));
    ASSERT_TRUE(db.SaveFileItem(FileItem(1, "a", 0), 1));
    EXPECT_TRUE(waiter.other);
    db.SetSyncTime(5, 0);
    db.SetFolderShareSyncTime(9, 5);
    tagCloudTransInfo t;
    t.localPath = "/x";
    db.SaveTransItem(t);
    db.DeleteTransItem("/x");
    // The comparison is exact and ordered: 13 comes before 2 for the file, then 12 for the sync
    // time, and the last four lines belong to the three calls after it. Any notification added,
    // dropped or swapped in these store methods fails here.
    EXPECT_EQ(rec.lines, (Strings{"13 a 1", "2 a 1", "12 0", "none", "7 n1 0", "none", "7 n0 0"}));
}

TEST_F(StoreTest, RemovingByTokenLeavesOtherListeners) {
    Recorder other;
    const int t2 = db.AddListener(CDelegate<Recorder, tagCloudNotify>(&other, &Recorder::OnData));
    // Adding the same object and method again returns the existing token and no second entry;
    // otherwise the one SetSyncTime below would leave "12 0" twice in other.lines.
    EXPECT_EQ(db.AddListener(CDelegate<Recorder, tagCloudNotify>(&other, &Recorder::OnData)), t2);
    EXPECT_TRUE(db.RemoveListener(token));
    EXPECT_FALSE(db.RemoveListener(token));
    db.SetSyncTime(1, 0);
    EXPECT_TRUE(rec.lines.empty());
    EXPECT_EQ(other.lines, (Strings{"12 0"}));
}

TEST(DelegateList, GrowsFromElevenAndStopsAtTheFirstFalse) {
    struct L {
        bool answer = true;
        int calls = 0;
        bool On(tagCloudNotify*) { return ++calls, answer; }
        bool Other(tagCloudNotify*) { return ++calls, true; }
    };
    // Sized once and not grown later, because the delegates keep pointers to the elements and a
    // reallocation would leave them dangling.
    std::vector<L> ls(12);
    CDelegateList list;
    EXPECT_TRUE(list.Notify(nullptr));
    list.Add(CDelegate<L, tagCloudNotify>(&ls[0], &L::On));
    EXPECT_EQ(list.Capacity(), 11);
    list.Add(CDelegate<L, tagCloudNotify>(&ls[0], &L::Other));  // another target: added
    EXPECT_EQ(list.Count(), 2);
    for (int i = 1; i < 9; ++i) list.Add(CDelegate<L, tagCloudNotify>(&ls[i], &L::On));
    EXPECT_EQ(list.Capacity(), 11);
    // Two entries for ls[0] and eight from the loop make ten, which still fit in 11. This is the
    // eleventh, and the capacity doubles to 22 as the list becomes full, not when a twelfth
    // arrives.
    list.Add(CDelegate<L, tagCloudNotify>(&ls[9], &L::On));
    EXPECT_EQ(list.Count(), 11);
    EXPECT_EQ(list.Capacity(), 22);
    // The order is ls[0] twice, ls[1], ls[2], and so on. The false from ls[2] ends the round, so
    // ls[3] is not called and Notify itself returns false.
    ls[2].answer = false;
    EXPECT_FALSE(list.Notify(nullptr));
    EXPECT_EQ(ls[3].calls, 0);
    EXPECT_EQ(ls[0].calls, 2);  // both of its targets
}

TEST_F(StoreTest, SearchOrdersContainedBeforeLeadingAndFoldersBeforeRoot) {
    db.UpdataFolderItem(FolderItem(1, "dir", 0), 1);
    db.SaveFileItem(FileItem(10, "plan_root", 0), 1);
    db.SaveFileItem(FileItem(11, "my_plan_root", 0), 1);
    db.SaveFileItem(FileItem(12, "plan_dir", 1), 1);
    db.SaveFileItem(FileItem(13, "my_plan_dir", 1), 1);
    db.SaveFileItem(FileItem(14, "my_plan_orphan", 77), 1);  // its folder is not stored
    db.SaveFileItem(FileItem(15, "100%_plan", 0), 1);
    std::vector<tagCloudItemInfo> found;
    ASSERT_TRUE(db.SearchFiles(found, "plan", 10));
    Strings names;
    for (const auto& f : found) names.push_back(f.name);
    // Names with text before "plan" come first: my_plan_dir lies in a folder, then my_plan_root
    // and 100%_plan in the root. The names starting with "plan" follow, again folder before root.
    // my_plan_orphan matches the text but is left out because folder 77 has no row.
    EXPECT_EQ(names, (Strings{"my_plan_dir", "my_plan_root", "100%_plan", "plan_dir", "plan_root"}));
    found.clear();
    ASSERT_TRUE(db.SearchFiles(found, "\\%", 10));
    ASSERT_EQ(found.size(), 1u);  // an escaped "%" is text, not a wildcard
    found.clear();
    ASSERT_TRUE(db.SearchFiles(found, "my%root", 10));
    ASSERT_EQ(found.size(), 1u);  // the pattern's own "%" spreads
    found.clear();
    ASSERT_TRUE(db.SearchFiles(found, "plan", 2));
    EXPECT_EQ(found.size(), 2u);
    // Quotes are stored and found as they are.
    db.SaveFileItem(FileItem(16, "it's \"q\"", 0), 1);
    uint32_t id = 0;
    EXPECT_TRUE(db.FindFileInFolder("it's \"q\"", 0, id));
    EXPECT_EQ(id, 16u);
}

TEST_F(StoreTest, SyncPathsAndParentWalksEndOnCycles) {
    db.UpdataFolderItem(FolderItem(1, "Top", 0, 1), 1);
    db.UpdataFolderItem(FolderItem(2, "Mid", 1), 1);
    db.UpdataFolderItem(FolderItem(3, "Leaf", 2), 1);
    db.SetFolderPath(1, u"/home/me");
    std::u16string path;
    ASSERT_TRUE(db.GetSynFolderPath(3, path));
    // The stored path is the directory that holds the top folder, so the names from Top down to
    // Leaf are appended to it.
    EXPECT_EQ(path, u"/home/me/Top/Mid/Leaf");
    EXPECT_TRUE(db.IsFolderUnder(3, 1, true));
    // Folder 1 is the grandparent of 3, not its parent, and counts only when the last argument is
    // true.
    EXPECT_FALSE(db.IsFolderUnder(3, 1, false));
    tagCloudItemInfo top;
    ASSERT_TRUE(db.GetTopFolder(top, 3));
    EXPECT_EQ(top.id, 1u);
    // A cycle: 4 -> 5 -> 4.
    db.UpdataFolderItem(FolderItem(4, "A", 5), 1);
    // Neither folder now leads to parent 0, so a walk that ended only at the root would loop for
    // ever. All three walks below must give up and return false, also when the folder looked for,
    // 99, is not on the cycle.
    db.UpdataFolderItem(FolderItem(5, "B", 4), 1);
    path.clear();
    EXPECT_FALSE(db.GetSynFolderPath(4, path));
    EXPECT_FALSE(db.IsFolderUnder(4, 99, true));
    EXPECT_FALSE(db.GetTopFolder(top, 5));
    EXPECT_FALSE(db.GetSynFolderPath(42, path));  // missing
}

TEST_F(StoreTest, ShareRowsPerReceiverAndDepartmentIds) {
    tagCloudShareInfo s;
    s.id = 7;
    s.name = "doc";
    s.userId = 42;
    s.shareType = 0;
    s.friendId = 8;
    ASSERT_TRUE(db.SaveFileShare(s, 1));
    s.friendId = 9;
    // Same share id, another receiver: this adds a row and does not replace the one for 8. The two
    // GetShareFiles calls at the end append one row each to the same vector, which gives 2.
    ASSERT_TRUE(db.SaveFileShare(s, 1));
    // Starts non-empty to show that the call overwrites its output even when it finds nothing.
    // Receivers 8 and 9 are not listed because their shareType is 0; with shareType 1, 3 comes
    // from a file share and 4 from a folder share.
    std::u16string ids = u"x";
    ASSERT_TRUE(db.GetShareFriendIDs(ids));
    EXPECT_EQ(ids, u"");
    s.shareType = 1;
    s.friendId = 3;
    db.SaveFileShare(s, 1);
    s.friendId = 4;
    s.folder = 1;
    db.SaveFolderShare(s, 1);
    ASSERT_TRUE(db.GetShareFriendIDs(ids));
    EXPECT_EQ(ids, u"3,4");
    std::vector<tagCloudShareInfo> rows;
    db.GetShareFiles(rows, 8, 0, 0);
    db.GetShareFiles(rows, 9, 0, 0);
    EXPECT_EQ(rows.size(), 2u);
}

// A refresh writes in transactions, committed every 500 rows and at its end marker.
TEST_F(StoreTest, RefreshRowsAreCommittedAtTheEndMarker) {
    const std::string file = dir.path().toStdString() + "/qzcloud.db";
    ASSERT_TRUE(router->ReqUpdateDisk());
    for (uint32_t i = 1; i <= 600; ++i) {
        CCmdPacket f = Disk("FILE_ITEM");
        f.PutAttribUL("fileid", i);
        f.PutAttrib("name", "f" + std::to_string(i));
        f.PutAttribUL("state", 1);
        Feed(f);
    }
    auto count = [&] { return CommittedRows(file, "myCloudFileData"); };
    // The 500th row triggered a commit, and the 100 after it are still in an open transaction that
    // the second connection cannot see. The end marker brings the count to 600.
    EXPECT_EQ(count(), 500);
    CCmdPacket end = Disk("UPDATE_DISK_END");
    end.PutAttribUL("updatetime", 9);
    Feed(end);
    EXPECT_EQ(count(), 600);
}

// Items pushed one by one outside a refresh are seen at once and committed together soon
// after, off the thread that wrote them; a journal step is on disk when it returns, even
// while a refresh holds its rows uncommitted; closing commits what is pending.
TEST_F(StoreTest, PushedItemsAreCommittedSoonAndAJournalStepAtOnce) {
    const std::string file = dir.path().toStdString() + "/qzcloud.db";
    auto push = [&](uint32_t id) {
        CCmdPacket f = Disk("FILE_ITEM");
        f.PutAttribUL("fileid", id);
        f.PutAttrib("name", "f" + std::to_string(id));
        f.PutAttribUL("state", 1);
        Feed(f);
    };
    for (uint32_t i = 1; i <= 50; ++i) push(i);
    tagCloudItemInfo item;
    EXPECT_TRUE(db.GetFileItem(item, 50));
    // The commit comes from another thread at a time of its own, so the test polls. The limit of
    // ten seconds only bounds a failing run; the check after the loop decides.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (CommittedRows(file, "myCloudFileData") != 50 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_EQ(CommittedRows(file, "myCloudFileData"), 50);

    CSyncStateStore state(&db);
    ASSERT_TRUE(state.Open());
    ASSERT_TRUE(router->ReqUpdateDisk());
    for (uint32_t i = 51; i <= 60; ++i) push(i);
    // Rows 51 to 60 belong to the refresh and are far below the 500 that would commit them, so
    // another connection still counts 50.
    EXPECT_EQ(CommittedRows(file, "myCloudFileData"), 50);
    const int64_t step = state.JournalAdd("/t", "/t.aside", "/t.work");
    EXPECT_GT(step, 0);
    EXPECT_EQ(CommittedRows(file, "SyncJournal"), 1);
    push(61);  // the refresh goes on
    EXPECT_TRUE(state.JournalDone(step));
    EXPECT_EQ(CommittedRows(file, "SyncJournal"), 0);
    CCmdPacket end = Disk("UPDATE_DISK_END");
    end.PutAttribUL("updatetime", 9);
    Feed(end);
    // 50 pushed before the refresh, ten during it before the journal step and one after: the step
    // neither lost rows nor ended the refresh.
    EXPECT_EQ(CommittedRows(file, "myCloudFileData"), 61);

    push(62);
    db.CloseDatabase();
    EXPECT_EQ(CommittedRows(file, "myCloudFileData"), 62);
    // The store is open again when `state`, which was built on it, goes out of scope.
    ASSERT_TRUE(db.OpenDatabase(folder));
}

TEST_F(StoreTest, LocalPathsResolveToStoredFoldersAndFiles) {
    db.UpdataFolderItem(FolderItem(1, "Top", 0, 1), 1);
    db.UpdataFolderItem(FolderItem(2, "Sub", 1), 1);
    db.SetFolderPath(1, u"/home/me");
    db.SaveFileItem(FileItem(10, "a.txt", 2), 1);
    EXPECT_EQ(db.GetFolderIDByLocalPath(u"/home/me/Top/Sub"), 2u);
    EXPECT_EQ(db.GetFileIDByLocalPath(u"/home/me/Top/Sub/a.txt"), 10u);
    // The expected kind is 2 for a folder, 1 for a file and 0 for neither. b.txt has a known
    // folder but no row of its own, and the /elsewhere path ends in stored names but does not
    // start at the bound directory.
    const std::pair<const char16_t*, int> kinds[] = {{u"/home/me/Top/Sub", 2},
                                                     {u"/home/me/Top/Sub/a.txt", 1},
                                                     {u"/home/me/Top/Sub/b.txt", 0},
                                                     {u"/elsewhere/Sub/a.txt", 0},
                                                     {u"", 0}};
    for (const auto& [path, kind] : kinds) EXPECT_EQ(db.GetLocalPathKind(path), kind);
    std::vector<tagCloudItemInfo> list{FolderItem(2, "Sub", 1)};
    db.UpdataFolderItem(FolderItem(3, "Plain", 0, 0), 1);
    list.push_back(FolderItem(3, "Plain", 0));
    // Sub stays because it lies below the synchronised Top; Plain is a top folder stored with type
    // 0 and is removed from the list in place.
    db.FilterSyncFolders(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, 2u);
    std::vector<tagCloudItemInfo> files, folders;
    ASSERT_TRUE(db.CollectFolderTree(files, folders, 1));
    // a.txt lies in Sub, not directly in Top, so finding it shows that the collection goes below
    // the folder it is asked for.
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(folders.size(), 1u);
}

TEST_F(StoreTest, ShareSearchShowsAFileOnceForItsSharerAndNothingForUnknownKinds) {
    tagCloudShareInfo s;
    s.id = 7;
    s.name = "budget";
    s.userId = 42;
    for (uint32_t receiver : {8u, 9u}) {
        s.friendId = receiver;
        db.SaveFileShare(s, 1);
    }
    CQZCloudDB::ShareSearch own;
    own.userId = 42;
    own.pattern = "udg";
    ASSERT_TRUE(db.SearchFileShares(own));
    EXPECT_EQ(own.results.size(), 1u);
    // The copy brings the earlier results along, so they are cleared before the count. With kind 1
    // both receiver rows are returned, where the default kind gave the file once.
    CQZCloudDB::ShareSearch all = own;
    all.results.clear();
    all.kind = 1;
    db.SearchFileShares(all);
    EXPECT_EQ(all.results.size(), 2u);
    CQZCloudDB::ShareSearch none = own;
    none.results.clear();
    none.kind = 4;
    // An unknown kind is no error: the call succeeds with an empty result, so callers cannot tell
    // it from a search that found nothing.
    EXPECT_TRUE(db.SearchFileShares(none));
    EXPECT_TRUE(none.results.empty());
    std::string md5 = "keep";
    // No share has id 99, and the output then keeps its old value, so a caller has to set it
    // beforehand to recognise a miss.
    db.GetShareFileMD5(md5, 99);
    EXPECT_EQ(md5, "keep");
}
