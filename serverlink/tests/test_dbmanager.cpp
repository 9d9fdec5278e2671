/*
 * Checks the life of the single store object, its schema probes and upgrades, and the keys and
 * defaults of its tables, all on real SQLite files. The fixture makes databases in a temporary
 * folder and releases the store after each test, so that no test starts on the store of another.
 * Upgrades are judged by comparing the full schema text before and after a rebuild. Where a store
 * method would hide the detail, the tests go through the access class to the store's own
 * connections.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ImStoreFixture.h"
#include "srvlink/DBManager.h"

// Hands out references to the store's own connections, not copies, so a transaction begun through
// them is the store's transaction.
class CDBManagerTestAccess {
public:
    static int RecentLimit(CDBManager* m) { return m->m_nRecentContactCount; }
    static uint32_t LocalUserId(CDBManager* m) { return m->GetLocalUserID(); }
    static CDBBase& Pro(CDBManager* m) { return m->m_ProDB; }
    static CDBBase& Struct(CDBManager* m) { return m->m_StructDB; }
};

namespace {

using imstore::ReadInt;

using Access = CDBManagerTestAccess;

// Lists each schema object as one line of text. The sorting makes the result independent of the
// order of creation, while the declaration text is compared to the letter. A failed query also
// gives an empty list, so callers that compare two lists should first rule that out.
std::vector<std::string> SchemaOf(CDBBase& db) {
    std::vector<std::string> rows;
    CDBQuery q;
    if (!db.SelectSql("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name;", q)) return rows;
    for (; !q.Eof(); q.NextRow())
        rows.push_back(q.GetStringField(0) + "|" + q.GetStringField(1) + "|" + q.GetStringField(2) + "|" +
                       q.GetStringField(3));
    return rows;
}


// Databases shaped as older templates were: without the tables and columns the checks add.
void CreateOldSchema(const std::string& messages, const std::string& structure) {
    CDBBase pro;
    ASSERT_TRUE(pro.Connect(messages.c_str()));
    // The row is there to show that columns added later get a value in rows that already exist. An
    // ASSERT leaves only this function, not the test that called it.
    ASSERT_TRUE(pro.ExecuteSql(
        "CREATE TABLE [res_msg] ([uid] INTEGER PRIMARY KEY AUTOINCREMENT, [fromid] VARCHAR(40), [toid] VARCHAR(40), "
        "[datetime] VARCHAR(20), [message] TEXT, [fontface] VARCHAR(64), [fontsize] INTEGER, [fontcolor] INTEGER, "
        "[fontflag] INTEGER, [type] INTEGER);"
        "INSERT INTO res_msg(fromid, toid, message, type) VALUES('42', '7', 'old line', 1);"
        "CREATE TABLE [temp_group_member] ([groupid] INTEGER, [userid] INTEGER, [IsShield] INTEGER);"
        "CREATE TABLE [CommonContacts] ([GroupID] INTEGER, [GroupName] VARCHAR(200));"
        "CREATE TABLE [CommonContactsMember] ([GroupID] INTEGER, [Type] INTEGER, [PKeyID] INTEGER);"));
    CDBBase org;
    ASSERT_TRUE(org.Connect(structure.c_str()));
    // User 5 is stored before there is a role column; the upgrade test later reads the role of
    // this very row.
    ASSERT_TRUE(org.ExecuteSql(
        "CREATE TABLE [user_info] ([userid] INTEGER PRIMARY KEY, [account] VARCHAR(100), [password] VARCHAR(100));"
        "INSERT INTO user_info(userid, account, password) VALUES(5, 'alice', '');"
        "CREATE TABLE [group_member] ([id] INTEGER PRIMARY KEY, [groupid] INTEGER, [userid] INTEGER, "
        "[userrole] VARCHAR(20), [updatetime] INTEGER, [state] INTEGER);"
        "CREATE TABLE [group_info] ([groupid] INTEGER PRIMARY KEY, [IsShield] INTEGER);"));
}

class DBManagerTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT as well, and before the fixture's members are destroyed, so the
    // store is released while its folder still exists.
    void TearDown() override { CDBManager::ReleaseInstance(); }

    // ASSERT cannot be used in a function that returns a value, so a failure here is recorded and
    // the test carries on. The rebuilds are left to the tests, which want to see the untouched
    // template first.
    CDBManager* OpenFreshStore() {
        EXPECT_TRUE(imstore::CreateStoreDatabases(dir.Path(), files));
        CDBManager* store = CDBManager::GetInstance();
        EXPECT_TRUE(store->ConnectProDb(files.messages));
        EXPECT_TRUE(store->ConnectStructDb(files.structure));
        return store;
    }

    imstore::TempFolder dir;
    imstore::StoreFiles files;
};

}  // namespace

// Each store knows the file it is open on; a closed one is open on none.
TEST_F(DBManagerTest, TheStoresAreOpenAtTheFilesTheyConnectedTo) {
    CDBManager* store = OpenFreshStore();
    EXPECT_TRUE(store->IsStructDbOpenAt(files.structure));
    EXPECT_TRUE(store->IsProDbOpenAt(files.messages));
    // Asking each store for the other's file shows that the two paths are kept apart.
    EXPECT_FALSE(store->IsStructDbOpenAt(files.messages));
    EXPECT_FALSE(store->IsProDbOpenAt(files.structure));
    EXPECT_FALSE(store->IsStructDbOpenAt(""));
    EXPECT_FALSE(store->IsProDbOpenAt(""));
    store->CloseStructDb();
    store->CloseProDb();
    EXPECT_FALSE(store->IsStructDbOpenAt(files.structure));
    EXPECT_FALSE(store->IsProDbOpenAt(files.messages));
}

TEST_F(DBManagerTest, InstanceIsCreatedOnceAndEmptyAgainAfterRelease) {
    imstore::LogCapture log;
    CDBManager* first = CDBManager::GetInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CDBManager::GetInstance(), first);
    EXPECT_FALSE(first->IsProDbOpen());
    EXPECT_FALSE(first->IsStructDbOpen());
    EXPECT_TRUE(log.Contains("CDBManager GetInstance new"));
    EXPECT_TRUE(log.Contains("CDBManager GetInstance success"));

    tagUserInfo me;
    me.userid = 77;
    first->SetLocalUserInfo(me);
    EXPECT_EQ(Access::LocalUserId(first), 77u);
    EXPECT_TRUE(log.Contains("SetLocalUserInfo.LocalUserID = 77"));

    CDBManager::ReleaseInstance();
    CDBManager::ReleaseInstance();  // nothing to release
    CDBManager* second = CDBManager::GetInstance();
    ASSERT_NE(second, nullptr);
    // The released object still occupies its memory, so the new one must have another address. The
    // last check of this test reads through the old pointer and depends on that.
    EXPECT_NE(second, first);
    EXPECT_EQ(Access::LocalUserId(second), 0u);
    // A new store starts with no local user and a limit of 25 recent contacts.
    EXPECT_EQ(Access::RecentLimit(second), 25);
    EXPECT_EQ(Access::LocalUserId(first), 0u);  // the old store is closed and empty
}

TEST_F(DBManagerTest, SignOutWaitsForTheTransactionInProgressAndOldPointersStaySafe) {
    CDBManager* old = OpenFreshStore();
    CDBBase& org = Access::Struct(old);
    // The open transaction on the main thread is what the release on the other thread has to wait
    // for.
    ASSERT_TRUE(org.Begin());

    // Written by the releasing thread and read by this one while both run, hence atomic.
    std::atomic<bool> released{false};
    std::thread signOut([&] {
        CDBManager::ReleaseInstance();
        released = true;
    });
    // The release cannot close the structure database under the open transaction.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The pause gives the thread time to reach the release. The insert and commit that follow must
    // still succeed, which shows the connection stays open until the transaction ends.
    EXPECT_FALSE(released.load());
    EXPECT_TRUE(org.ExecuteSql("INSERT INTO user_info(userid, account) VALUES(9, 'late');"));
    EXPECT_TRUE(org.Commit());
    // Returns only when the release has finished; if the commit did not let it go on, the test
    // would hang here.
    signOut.join();
    EXPECT_TRUE(released.load());

    // A worker still holding the old store gets failures, not the next account's data.
    imstore::TempFolder next;
    imstore::StoreFiles nextFiles;
    ASSERT_TRUE(imstore::CreateStoreDatabases(next.Path(), nextFiles));
    CDBManager* fresh = CDBManager::GetInstance();
    ASSERT_TRUE(fresh->ConnectStructDb(nextFiles.structure));
    // Counts the probes of the old store that find the table. The new store has user_info open all
    // the while, so a single hit would mean that the old pointer reached the new data.
    std::atomic<int> answered{0};
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            if (old->IsExistsTable("user_info", STRUCT_DATABASE)) ++answered;
            // Rebuilding through the old pointer is tried as well: it has to come back without a
            // crash although its databases are closed.
            old->RebuildStructDataBase();
        }
    });
    worker.join();
    EXPECT_EQ(answered.load(), 0);
    EXPECT_FALSE(old->IsStructDbOpen());
    EXPECT_TRUE(fresh->IsExistsTable("user_info", STRUCT_DATABASE));

    // An independent connection shows that the late row was committed to the first account's file
    // and not lost in the release.
    CDBBase check;
    ASSERT_TRUE(check.Connect(files.structure.c_str()));
    EXPECT_EQ(ReadInt(check, "SELECT COUNT(*) FROM user_info WHERE account = 'late';"), 1);
}

// The cast numbers 2, -1 and 7 name neither database. Each probe answers false for them, even
// where the same question to the right database gives true.
TEST_F(DBManagerTest, ProbesChooseTheirDatabase) {
    CDBManager* store = OpenFreshStore();
    EXPECT_TRUE(store->IsExistsTable("res_msg", PRO_DATABASE));
    EXPECT_FALSE(store->IsExistsTable("res_msg", STRUCT_DATABASE));
    EXPECT_TRUE(store->IsExistsTable("user_info", STRUCT_DATABASE));
    EXPECT_FALSE(store->IsExistsTable("user_info", static_cast<DATABASE_NAME>(2)));
    EXPECT_TRUE(store->IsExistsColumn("user_info", "pinyinname", STRUCT_DATABASE));
    EXPECT_FALSE(store->IsExistsColumn("user_info", "pinyinname", static_cast<DATABASE_NAME>(-1)));
    EXPECT_TRUE(store->IsExistsIndex("uix_res_msg_toid", PRO_DATABASE));
    EXPECT_FALSE(store->IsExistsIndex("uix_res_msg_toid", static_cast<DATABASE_NAME>(7)));
    EXPECT_TRUE(store->IsTableEmpty("WaitMsg", PRO_DATABASE));
    // False does not prove that the table has rows: WaitMsg is empty here, but the database number
    // is unknown.
    EXPECT_FALSE(store->IsTableEmpty("WaitMsg", static_cast<DATABASE_NAME>(2)));
    // Closing one database leaves the other open, and probes of the closed one answer false
    // instead of failing.
    store->CloseProDb();
    EXPECT_FALSE(store->IsProDbOpen());
    EXPECT_TRUE(store->IsStructDbOpen());
    EXPECT_FALSE(store->IsExistsTable("res_msg", PRO_DATABASE));
}

TEST_F(DBManagerTest, FreshTemplateIsUpToDateAndRebuildsChangeNothing) {
    CDBManager* store = OpenFreshStore();
    const auto pro = SchemaOf(Access::Pro(store));
    const auto org = SchemaOf(Access::Struct(store));
    ASSERT_FALSE(pro.empty());
    ASSERT_FALSE(org.empty());
    // A check answers true when it changed something, so false from all of them means the template
    // needs no upgrade. The braces evaluate them from left to right.
    for (bool ran : {store->CheckWaitMsg(), store->CheckRecentList(), store->CheckTempGroupInfo(), store->CheckTempGroupMember(),
                     store->CheckResMsg(), store->CheckResMsgIndex(), store->CheckRvsScene(),
                     store->CheckGroupMember(), store->CheckUserRole(), store->CheckPinyinName()})
        EXPECT_FALSE(ran);
    // The second round shows that a rebuild leaves nothing behind that would make the next one
    // act.
    for (int i = 0; i < 2; ++i) {
        store->RebuildProDataBase();
        store->RebuildStructDataBase();
        EXPECT_EQ(SchemaOf(Access::Pro(store)), pro);
        EXPECT_EQ(SchemaOf(Access::Struct(store)), org);
    }
}

TEST_F(DBManagerTest, OlderSchemaIsExtendedOnceAndKeepsItsRows) {
    CreateOldSchema(dir.File("im_msg.db"), dir.File("structural.db"));
    CDBManager* store = CDBManager::GetInstance();
    ASSERT_TRUE(store->ConnectProDb(dir.File("im_msg.db")));
    ASSERT_TRUE(store->ConnectStructDb(dir.File("structural.db")));
    // Capturing starts after the connections are made, so only messages of the rebuilds are
    // judged.
    imstore::LogCapture log;
    store->RebuildProDataBase();
    store->RebuildStructDataBase();
    // The streamed text is evaluated only when the check fails, and then the list has a first
    // entry.
    EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
    EXPECT_TRUE(log.Contains("CheckRvsScene Finished"));

    // Everything probed from here on is absent from the old schema, so each hit is the work of the
    // rebuilds.
    for (const char* table : {"WaitMsg", "RecentList", "temp_group_info"})
        EXPECT_TRUE(store->IsExistsTable(table, PRO_DATABASE)) << table;
    EXPECT_TRUE(store->IsExistsColumn("temp_group_member", "Type", PRO_DATABASE));
    EXPECT_TRUE(store->IsExistsColumn("res_msg", "topictitle", PRO_DATABASE));
    EXPECT_TRUE(store->IsExistsColumn("res_msg", "fromname", PRO_DATABASE));
    EXPECT_TRUE(store->IsExistsIndex("uix_res_msg_toid", PRO_DATABASE));
    EXPECT_TRUE(store->IsExistsTable("RvsScene", STRUCT_DATABASE));
    EXPECT_TRUE(store->IsExistsColumn("group_member", "Type", STRUCT_DATABASE));
    EXPECT_TRUE(store->IsExistsColumn("user_info", "role", STRUCT_DATABASE));
    EXPECT_TRUE(store->IsExistsColumn("user_info", "pinyinname", STRUCT_DATABASE));

    CDBQuery q;
    ASSERT_TRUE(Access::Pro(store).SelectSql("SELECT message, topictitle, fromname FROM res_msg;", q));
    EXPECT_EQ(q.GetStringField(0), "old line");
    // The old row must read as empty text in the added column; a result of "null" would fail.
    EXPECT_EQ(q.GetStringField(1, "null"), "");
    // The user stored before the upgrade gets role 5, the same as a newly inserted one.
    EXPECT_EQ(ReadInt(Access::Struct(store), "SELECT role FROM user_info WHERE userid = 5;"), 5);

    // Taken after the upgrade: a second run must find nothing to do and leave both schemas equal
    // to these.
    const auto pro = SchemaOf(Access::Pro(store));
    const auto org = SchemaOf(Access::Struct(store));
    store->RebuildProDataBase();
    store->RebuildStructDataBase();
    EXPECT_EQ(SchemaOf(Access::Pro(store)), pro);
    EXPECT_EQ(SchemaOf(Access::Struct(store)), org);
}

// The hand-made table lacks loginid. Without rows it is replaced, so the check answers true and
// the column appears; with the row (1, 2) it stays as it was and the check answers false. In both
// cases a single flag gives the answer, the presence of the column and whether the table is empty.
TEST_F(DBManagerTest, EmptyWaitMsgTakesTheCurrentDeclarationAndOneWithRowsIsKept) {
    struct Case {
        const char* rows;
        bool redeclared;
    };
    for (const Case& c : {Case{"", true}, Case{"INSERT INTO WaitMsg VALUES(1, 2);", false}}) {
        imstore::TempFolder folder;
        {
            // Lives in a block of its own, so that this connection is gone before the store opens
            // the file.
            CDBBase pro;
            ASSERT_TRUE(pro.Connect(folder.File("im_msg.db").c_str()));
            ASSERT_TRUE(pro.ExecuteSql("CREATE TABLE WaitMsg(msgid, msg);"));
            ASSERT_TRUE(pro.ExecuteSql(c.rows));
        }
        CDBManager* store = CDBManager::GetInstance();
        ASSERT_TRUE(store->ConnectProDb(folder.File("im_msg.db")));
        EXPECT_EQ(store->CheckWaitMsg(), c.redeclared);
        EXPECT_EQ(store->IsExistsColumn("WaitMsg", "loginid", PRO_DATABASE), c.redeclared);
        EXPECT_EQ(store->IsTableEmpty("WaitMsg", PRO_DATABASE), c.redeclared);
        // Needed in each round: otherwise GetInstance would return the store still connected to
        // the previous folder, which is removed when the round ends.
        CDBManager::ReleaseInstance();
    }
}

// No database is connected here. The checks must report no change, and the rebuilds must pass
// without logging an error, so a closed database counts as a normal state.
TEST_F(DBManagerTest, ChecksOnClosedDatabasesAnswerFalse) {
    CDBManager* store = CDBManager::GetInstance();
    imstore::LogCapture log;
    for (bool ran : {store->CheckWaitMsg(), store->CheckRecentList(), store->CheckTempGroupInfo(),
                     store->CheckTempGroupMember(), store->CheckResMsg(), store->CheckResMsgIndex(),
                     store->CheckRvsScene(), store->CheckGroupMember(), store->CheckUserRole(),
                     store->CheckPinyinName()})
        EXPECT_FALSE(ran);
    store->RebuildProDataBase();
    store->RebuildStructDataBase();
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(DBManagerTest, BuiltTemplatesAreTheScripts) {
    // Called for its side effect of filling in files; the store itself is not used.
    OpenFreshStore();
    // Only the first pair names its type; the second is converted to it, which is what lets the
    // loop deduce the element type.
    for (const auto& [name, fresh] : {std::pair{"im_msg.db", files.messages}, {"structural.db", files.structure}}) {
        CDBBase shipped, made;
        ASSERT_TRUE(shipped.Connect((std::string(QZ_TEMPLATE_DB_DIR) + "/" + name).c_str())) << name;
        ASSERT_TRUE(made.Connect(fresh.c_str()));
        EXPECT_EQ(SchemaOf(shipped), SchemaOf(made)) << name;
        EXPECT_EQ(ReadInt(shipped, "SELECT COUNT(*) FROM sqlite_master;"), ReadInt(made, "SELECT COUNT(*) FROM sqlite_master;"));
    }
}

// The keys the upserts of the store rely on: a second INSERT OR IGNORE of the same key
// changes nothing, where the table keeps one row per key.
TEST_F(DBManagerTest, TablesHaveTheKeysTheirUpsertsNeed) {
    struct Case {
        DATABASE_NAME db;
        const char* insert;
        // Rows the repeated insert adds: 0 where a unique key turns it away, 1 where the table has
        // none and keeps the twin. CommonContactsMember and department_root are the two tables of
        // the second sort, so code that fills them has to look for duplicates itself.
        int secondChanges;
    };
    const Case cases[] = {
        {PRO_DATABASE, "INSERT OR IGNORE INTO RecentList VALUES('42', 1, '2024-01-01 10:00:00');", 0},
        {PRO_DATABASE, "INSERT OR IGNORE INTO temp_group_info(groupid, groupname) VALUES(3, 'g');", 0},
        {PRO_DATABASE, "INSERT OR IGNORE INTO temp_group_member(groupid, userid, Type) VALUES(3, 4, 0);", 0},
        {PRO_DATABASE, "INSERT OR IGNORE INTO CommonContacts VALUES(8, 'friends');", 0},
        {PRO_DATABASE, "INSERT OR IGNORE INTO CommonContactsMember VALUES(8, 1, 42);", 1},
        {STRUCT_DATABASE, "INSERT OR IGNORE INTO user_info(userid, account) VALUES(42, 'a');", 0},
        {STRUCT_DATABASE, "INSERT OR IGNORE INTO department_info(departmentid) VALUES(5);", 0},
        {STRUCT_DATABASE, "INSERT OR IGNORE INTO department_root(departmentid) VALUES(5);", 1},
        {STRUCT_DATABASE, "INSERT OR IGNORE INTO department_member(departmentid, userid, isdefault) VALUES(5, 42, 1);", 0},
        {STRUCT_DATABASE, "INSERT OR IGNORE INTO department_relationship(departmentid, visibledepartmentid) VALUES(5, 6);", 0},
        {STRUCT_DATABASE, "INSERT OR IGNORE INTO group_info(groupid) VALUES(9);", 0},
        {STRUCT_DATABASE, "INSERT OR IGNORE INTO group_member(groupid, userid, Type) VALUES(9, 42, 0);", 0},
        {STRUCT_DATABASE, "INSERT OR IGNORE INTO update_info VALUES(3, 3, 100);", 0},
        {STRUCT_DATABASE, "INSERT OR IGNORE INTO RvsScene(SceneCode) VALUES('10');", 0},
        {STRUCT_DATABASE, "INSERT OR IGNORE INTO EnterpriseIndex(id) VALUES(7);", 0},
        {STRUCT_DATABASE, "INSERT OR IGNORE INTO DepartmentIndex(id) VALUES(7);", 0},
        {STRUCT_DATABASE, "INSERT OR IGNORE INTO enterprise_notice(app_id) VALUES(7);", 0},
        {STRUCT_DATABASE, "INSERT OR IGNORE INTO department_notice(id) VALUES(7);", 0},
    };
    CDBManager* store = OpenFreshStore();
    for (const Case& c : cases) {
        CDBBase& db = c.db == PRO_DATABASE ? Access::Pro(store) : Access::Struct(store);
        // Starts at -1, so a call that never set it could not pass for one that changed 0 rows.
        int changes = -1;
        // The first run has to add exactly one row; without that, a 0 from the second would say
        // nothing about the key.
        ASSERT_TRUE(db.ExecuteSql(c.insert, {}, false, &changes)) << c.insert;
        EXPECT_EQ(changes, 1) << c.insert;
        ASSERT_TRUE(db.ExecuteSql(c.insert, {}, false, &changes)) << c.insert;
        EXPECT_EQ(changes, c.secondChanges) << c.insert;
    }
    // One partner id may be both a user (kind 1) and a group (kind 2) among the recent ones;
    // a membership that differs in its default flag is a row of its own.
    int changes = 0;
    // Relies on the rows the loop has left behind. ('42', 1) is already in RecentList, so a change
    // count of 1 for kind 2 means that the kind belongs to the key.
    EXPECT_TRUE(Access::Pro(store).ExecuteSql("INSERT OR IGNORE INTO RecentList VALUES(42, 2, '2024-01-01');", {}, false, &changes));
    EXPECT_EQ(changes, 1);
    // The loop stored (5, 42) with default flag 1; the same pair with 0 is accepted beside it.
    EXPECT_TRUE(Access::Struct(store).ExecuteSql(
        "INSERT OR IGNORE INTO department_member(departmentid, userid, isdefault) VALUES(5, 42, 0);", {}, false, &changes));
    EXPECT_EQ(changes, 1);
    // New users are active for the searches, offline, with role 5.
    CDBQuery q;
    // User 42 was inserted with an id and an account only, so these four values are the column
    // defaults. A row written this way is not visible until visible is set.
    ASSERT_TRUE(Access::Struct(store).SelectSql("SELECT state, status, role, visible FROM user_info WHERE userid = 42;", q));
    EXPECT_EQ(q.GetIntField(0), 1);
    EXPECT_EQ(q.GetIntField(1), 4);
    EXPECT_EQ(q.GetIntField(2), 5);
    EXPECT_EQ(q.GetIntField(3), 0);
}

// The refusal comes from the table itself, so it holds for any statement, whichever method issues
// it.
TEST_F(DBManagerTest, TheUserTableCannotHoldAPassword) {
    CDBManager* store = OpenFreshStore();
    CDBBase& org = Access::Struct(store);
    imstore::LogCapture log;
    EXPECT_FALSE(org.ExecuteSql("INSERT INTO user_info(userid, password) VALUES(1, ?);", {"hunter2"}));
    // A failed statement is the likely place for its values to end up in the log; the bound text
    // must not be there.
    EXPECT_FALSE(log.Contains("hunter2"));
    // Empty text is accepted, so statements that still name the column keep working. This row is
    // also needed by the next line: an UPDATE that matched no row would succeed and prove nothing.
    EXPECT_TRUE(org.ExecuteSql("INSERT INTO user_info(userid, password) VALUES(1, ?);", {""}));
    EXPECT_FALSE(org.ExecuteSql("UPDATE user_info SET password = ? WHERE userid = 1;", {"hunter2"}));
}
