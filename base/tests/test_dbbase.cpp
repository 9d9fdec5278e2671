/*
 * Checks CDBBase, an SQLite connection wrapper, its result set CDBQuery and two string helpers
 * against real files in a temporary folder. A typical case sets a key where it needs one,
 * connects, writes through ExecuteSql and reads back through SelectSql or ReadInt. Inner scopes
 * decide when a connection or result set is destroyed, and many expectations depend on that
 * moment. Log captures are created just before an expected failure, so their counts cover just the
 * calls that follow. The later cases cover statement reuse, the lock a transaction holds between
 * threads, and memory release.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "ImStoreFixture.h"
#include "qzbase/DBBase.h"

namespace {

using imstore::ReadInt;

// The buffer starts zeroed and the result is always 16 bytes long, so a missing or short file
// yields NUL bytes instead of an exception, and substr(0, 15) stays in range.
std::string ReadHeader(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char buf[16] = {};
    in.read(buf, sizeof buf);
    return std::string(buf, sizeof buf);
}

// Needs a system with /proc, such as Linux. The iterator's own descriptor is counted as well, so
// the number means something only when compared with another result of this function.
int CountOpenFiles() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}


// GoogleTest builds a new fixture object for every test, so dir is constructed afresh each time.
// Repeated Path() calls within a test name the same file, which is how a second connection finds
// the first one's data.
class DBBaseTest : public ::testing::Test {
protected:
    imstore::TempFolder dir;
    std::string Path(const char* name = "t.db") const { return dir.File(name); }
};

}  // namespace

TEST_F(DBBaseTest, KeyedDatabaseReopensWithTheSameKey) {
    {
        // The scope destroys this connection before the header is read, so the later checks see
        // what reached the file and nothing held in memory.
        CDBBase db;
        db.SetKey("KeyOne1234567890abcd");
        ASSERT_TRUE(db.Connect(Path().c_str()));
        ASSERT_TRUE(db.ExecuteSql("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"));
        ASSERT_TRUE(db.ExecuteSql("INSERT INTO t(v) VALUES(?);", {"secret row"}));
    }
    // An unencrypted SQLite file starts with these 15 characters and a NUL. Any other start shows
    // that the first page was not written in plain form.
    EXPECT_NE(ReadHeader(Path()).substr(0, 15), "SQLite format 3");
    CDBBase db;
    db.SetKey("KeyOne1234567890abcd");
    ASSERT_TRUE(db.Connect(Path().c_str()));
    CDBQuery q;
    ASSERT_TRUE(db.SelectSql("SELECT v FROM t;", q));
    EXPECT_EQ(q.GetStringField(0), "secret row");
}

TEST_F(DBBaseTest, EmptyKeyWritesAPlainDatabase) {
    {
        CDBBase db;
        db.SetKey("");
        ASSERT_TRUE(db.Connect(Path().c_str()));
        ASSERT_TRUE(db.ExecuteSql("CREATE TABLE t(a);"));
    }
    EXPECT_EQ(ReadHeader(Path()).substr(0, 15), "SQLite format 3");
    CDBBase db;
    db.SetKey("");
    ASSERT_TRUE(db.Connect(Path().c_str()));
    EXPECT_TRUE(db.IsExistsTable("t"));
}

TEST_F(DBBaseTest, WrongKeyFailsWithOneLogLineThatHoldsNoKey) {
    const std::string right = "RightKey0123456789ab";
    const std::string wrong = "WrongKey0123456789ab";
    {
        CDBBase db;
        db.SetKey(right);
        ASSERT_TRUE(db.Connect(Path().c_str()));
        ASSERT_TRUE(db.ExecuteSql("CREATE TABLE t(a);"));
    }
    // Created after the database exists, so the line count below covers the failed Connect and the
    // two calls after it, not the setup.
    imstore::LogCapture log;
    CDBBase db;
    db.SetKey(wrong);
    // SQLite itself opens a file lazily and notices a wrong key only at the first read. For
    // Connect to return false here, it has to read from the database before it reports success.
    EXPECT_FALSE(db.Connect(Path().c_str()));
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(db.ExecuteSql("SELECT 1;"));
    // One line in total means that ExecuteSql on the unopened object added none of its own.
    ASSERT_EQ(log.Lines().size(), 1u);
    // rfind with start position 0 can match only at the beginning, so this is a "starts with"
    // check. The rest of the message is left open.
    EXPECT_EQ(log.Errors().at(0).rfind("Sql = Connect, ErrMsg : SQLITE_NOTADB[26]: ", 0), 0u) << log.Errors()[0];
    EXPECT_FALSE(log.Contains(wrong));
    EXPECT_FALSE(log.Contains(right));
    // Looks for a fragment too, because a shortened key in the log would pass the two whole-key
    // checks above.
    EXPECT_FALSE(log.Contains("WrongKey"));
}

TEST_F(DBBaseTest, TheWholeKeyIsKeyMaterial) {
    // Two keys that share their first half must not open each other's databases.
    {
        CDBBase db;
        db.SetKey("SameFirstHalf_AAAAAA");
        ASSERT_TRUE(db.Connect(Path().c_str()));
        ASSERT_TRUE(db.ExecuteSql("CREATE TABLE t(a);"));
    }
    imstore::LogCapture quiet;
    CDBBase db;
    // The keys agree in 14 of their 20 characters and differ in the last six. If just the first
    // ten were used, this Connect would succeed.
    db.SetKey("SameFirstHalf_BBBBBB");
    EXPECT_FALSE(db.Connect(Path().c_str()));
}

TEST_F(DBBaseTest, KeySettingReachesConnectionsWithoutAKeyOfTheirOwn) {
    // The setting is shared by the whole process, so it is saved here and put back below.
    // Otherwise later tests that connect without SetKey would use the changed key.
    const std::string saved = QZ_Base::GetDatabaseKey();
    EXPECT_EQ(saved.size(), 20u);
    {
        CDBBase db;
        ASSERT_TRUE(db.Connect(Path().c_str()));
        ASSERT_TRUE(db.ExecuteSql("CREATE TABLE t(a);"));
    }
    {
        // Opening the file with the setting passed explicitly proves that the connection above
        // really used that key, and not some other default.
        CDBBase keyed;
        keyed.SetKey(saved);
        EXPECT_TRUE(keyed.Connect(Path().c_str()));
    }
    QZ_Base::SetDatabaseKey("AnotherSetting000000");
    {
        imstore::LogCapture quiet;
        CDBBase db;
        // EXPECT, not ASSERT: an ASSERT failure would return from the test before the saved key is
        // restored.
        EXPECT_FALSE(db.Connect(Path().c_str()));
    }
    QZ_Base::SetDatabaseKey(saved);
    CDBBase db;
    EXPECT_TRUE(db.Connect(Path().c_str()));
}

TEST_F(DBBaseTest, PragmaBlockReadsBack) {
    CDBBase db;
    ASSERT_TRUE(db.Connect(Path().c_str()));
    EXPECT_EQ(ReadInt(db, "PRAGMA auto_vacuum;"), 0);
    // A positive cache_size counts pages; a negative one would mean KiB.
    EXPECT_EQ(ReadInt(db, "PRAGMA cache_size;"), 8000);
    EXPECT_EQ(ReadInt(db, "PRAGMA count_changes;"), 0);
    EXPECT_EQ(ReadInt(db, "PRAGMA synchronous;"), 2);  // FULL
    EXPECT_EQ(ReadInt(db, "PRAGMA temp_store;"), 2);   // MEMORY
    // In milliseconds, so a statement waits up to one minute for another connection's lock.
    EXPECT_EQ(ReadInt(db, "PRAGMA busy_timeout;"), 60000);
    // SQLite offers no way to read case_sensitive_like back, so its effect on a comparison is
    // checked instead.
    EXPECT_EQ(ReadInt(db, "SELECT 'abc' LIKE 'ABC';"), 1);  // case_sensitive_like = 0
}

TEST_F(DBBaseTest, TransactionFlagFollowsBeginCommitRollback) {
    CDBBase db;
    EXPECT_FALSE(db.Begin());  // closed
    ASSERT_TRUE(db.Connect(Path().c_str()));
    ASSERT_TRUE(db.ExecuteSql("CREATE TABLE t(a);"));
    EXPECT_FALSE(db.Commit());  // without Begin
    EXPECT_TRUE(db.Begin());
    // The refused second Begin must leave the first transaction open; the insert and Commit below
    // still belong to it.
    EXPECT_FALSE(db.Begin());  // twice
    EXPECT_TRUE(db.IsBeginTran());
    EXPECT_TRUE(db.ExecuteSql("INSERT INTO t VALUES(1);"));
    EXPECT_TRUE(db.Commit());
    EXPECT_FALSE(db.IsBeginTran());
    EXPECT_FALSE(db.Commit());

    EXPECT_TRUE(db.Begin());
    EXPECT_TRUE(db.ExecuteSql("INSERT INTO t VALUES(2);"));
    EXPECT_TRUE(db.Rollback());
    EXPECT_FALSE(db.IsBeginTran());
    // Row 1 was committed and row 2 rolled back, which leaves one.
    EXPECT_EQ(ReadInt(db, "SELECT COUNT(*) FROM t;"), 1);

    // The commit flag of ExecuteSql ends the open transaction.
    EXPECT_TRUE(db.Begin());
    // The third argument asks for a commit after the statement. The empty list says that there are
    // no values to bind.
    EXPECT_TRUE(db.ExecuteSql("INSERT INTO t VALUES(3);", {}, true));
    EXPECT_FALSE(db.IsBeginTran());
    imstore::LogCapture log;
    EXPECT_FALSE(db.Rollback());  // nothing to roll back
    EXPECT_EQ(log.Errors().size(), 1u);
    // Rows 1 and 3 remain: the refused Rollback must not undo what the commit flag already made
    // permanent.
    EXPECT_EQ(ReadInt(db, "SELECT COUNT(*) FROM t;"), 2);
}

// Begin keeps the connection for the calling thread until the transaction ends, so another
// thread's statement on the same object must block instead of joining the transaction.
TEST_F(DBBaseTest, OtherThreadsStatementsWaitForTheOpenTransaction) {
    CDBBase db;
    ASSERT_TRUE(db.Connect(Path().c_str()));
    ASSERT_TRUE(db.ExecuteSql("CREATE TABLE t(who TEXT);"));
    ASSERT_TRUE(db.Begin());
    ASSERT_TRUE(db.ExecuteSql("INSERT INTO t VALUES('owner');"));

    std::atomic<bool> started{false}, done{false};
    std::thread other([&] {
        started = true;
        EXPECT_TRUE(db.ExecuteSql("INSERT INTO t VALUES('other');"));
        done = true;
    });
    while (!started) std::this_thread::yield();
    // Gives the other thread time to run into the lock. On a very slow machine the check below may
    // pass without proving anything, but the delay cannot cause a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Up to the join, only EXPECT may be used here: an ASSERT that returned early would destroy a
    // joinable std::thread, which terminates the process.
    EXPECT_FALSE(done.load()) << "a statement of another thread ran inside the transaction";
    // Rolling back must not take the other thread's row with it.
    EXPECT_TRUE(db.Rollback());
    // The insert can finish only after the rollback has freed the lock, so the join must come
    // after it; in the opposite order both threads would wait forever.
    other.join();
    CDBQuery q;
    ASSERT_TRUE(db.SelectSql("SELECT who FROM t;", q));
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.GetStringField(0), "other");
    q.NextRow();
    EXPECT_TRUE(q.Eof());
}

TEST_F(DBBaseTest, ConnectOnAnOpenObjectClosesTheOldHandle) {
    CDBBase db;
    ASSERT_TRUE(db.Connect(Path("a.db").c_str()));
    ASSERT_TRUE(db.ExecuteSql("CREATE TABLE t(a);"));
    // Counted with a.db open. The loop visits b.db first and ends on a.db, since i = 9 is odd, so
    // the same file is open at both counts and a handle left behind would raise the second.
    int before = CountOpenFiles();
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(db.Connect(Path(i % 2 ? "a.db" : "b.db").c_str()));
        ASSERT_TRUE(db.ExecuteSql("CREATE TABLE IF NOT EXISTS t(a);"));
    }
    EXPECT_EQ(CountOpenFiles(), before);
    // A reconnect from inside a transaction ends it and its hold on the lock.
    ASSERT_TRUE(db.Begin());
    ASSERT_TRUE(db.Connect(Path("a.db").c_str()));
    EXPECT_FALSE(db.IsBeginTran());
    // The insert must come from another thread, as the lock would not stop the thread that holds
    // it. If the reconnect had kept the hold, the join would not return.
    std::thread other([&] { EXPECT_TRUE(db.ExecuteSql("INSERT INTO t VALUES(1);")); });
    other.join();
}

TEST_F(DBBaseTest, FailuresWithoutADatabaseAreQuiet) {
    imstore::LogCapture log;
    CDBBase db;
    CDBQuery q;
    // The casts choose between the char and char16_t overloads, which a bare nullptr could not do.
    EXPECT_FALSE(db.ExecuteSql(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(db.SelectSql("SELECT 1;", q));
    EXPECT_FALSE(db.ExecuteSql("SELECT 1;"));
    EXPECT_FALSE(db.Connect(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(db.Connect(static_cast<const char16_t*>(nullptr)));
    ASSERT_TRUE(db.Connect(Path().c_str()));
    EXPECT_FALSE(db.ExecuteSql(static_cast<const char16_t*>(nullptr)));
    // Null texts and calls on a closed object are reported by the return value alone, so a caller
    // that ignores it finds no trace in the log.
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(DBBaseTest, ValuesAreBoundAndStoredUnchanged) {
    CDBBase db;
    ASSERT_TRUE(db.Connect(Path().c_str()));
    // The columns have no declared type and so no affinity: SQLite keeps each value in the storage
    // class it was bound with.
    ASSERT_TRUE(db.ExecuteSql("CREATE TABLE t(i, r, s, b, n, w);"));
    const std::string hostile = "O'Brien'); DROP TABLE t; --";
    const unsigned char bytes[] = {0, 1, 2, 0xff};
    // Starts at -1 so that the check below fails unless ExecuteSql writes the count.
    int changes = -1;
    ASSERT_TRUE(db.ExecuteSql("INSERT INTO t VALUES(?, ?, ?, ?, ?, ?);",
                              {int64_t(1) << 40, 2.5, hostile, CDBValue::MakeBlob(bytes, 4), nullptr,
                               std::u16string(u"\u4e2d\u6587")},
                              false, &changes));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(db.IsExistsTable("t"));
    CDBQuery q;
    ASSERT_TRUE(db.SelectSql(u"SELECT i, r, s, b, n, w FROM t WHERE s = ?;", {hostile}, q));
    ASSERT_FALSE(q.Eof());
    // 2^40 has only zeros in its low 32 bits, so the narrowed read gives 0 although the full value
    // is stored.
    EXPECT_EQ(q.GetIntField(0), 0);  // 32-bit read of 2^40
    EXPECT_DOUBLE_EQ(q.GetFloatField("r"), 2.5);
    EXPECT_EQ(q.GetStringField("s"), hostile);
    int length = 0;
    const unsigned char* blob = q.GetBlobField(u"b", length);
    // The length is asserted first because memcmp reads four bytes. The data begins with a zero
    // byte, so treating it as a C string would lose all of it.
    ASSERT_EQ(length, 4);
    EXPECT_EQ(memcmp(blob, bytes, 4), 0);
    EXPECT_TRUE(q.FieldIsNull("n"));
    EXPECT_EQ(q.GetStringField("w"), "\xe4\xb8\xad\xe6\x96\x87");
}

TEST_F(DBBaseTest, ValuesGoStatementByStatementAndMustMatch) {
    CDBBase db;
    ASSERT_TRUE(db.Connect(Path().c_str()));
    int changes = 0;
    ASSERT_TRUE(db.ExecuteSql("CREATE TABLE t(a, b); INSERT INTO t VALUES(?, ?); -- note\n"
                              "INSERT INTO t VALUES(?, 'x');",
                              {1, "one", 2}, false, &changes));
    // Values are handed out in order: CREATE takes none, the first INSERT takes 1 and "one", the
    // second takes 2. The count adds up both inserts, and the sum of a is 1 + 2 = 3.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(ReadInt(db, "SELECT SUM(a) FROM t;"), 3);

    imstore::LogCapture log;
    EXPECT_FALSE(db.ExecuteSql("INSERT INTO t VALUES(?, ?);", {5}));
    // A surplus value is an error just like a missing one, and neither may leave a row behind: the
    // table still has two rows further down.
    EXPECT_FALSE(db.ExecuteSql("INSERT INTO t VALUES(?, ?);", {5, 6, 7}));
    CDBQuery q;
    EXPECT_FALSE(db.SelectSql("SELECT * FROM t WHERE a = ?;", {1, 2}, q));
    EXPECT_FALSE(db.ExecuteSql("INSERT INTO nosuch VALUES(1);"));
    // One error per failed call: too few values, too many, too many in a select, and an unknown
    // table.
    EXPECT_EQ(log.Errors().size(), 4u);
    EXPECT_EQ(ReadInt(db, "SELECT COUNT(*) FROM t;"), 2);
    EXPECT_TRUE(log.Contains("Sql = INSERT INTO nosuch VALUES(1);, ErrMsg : SQLITE_ERROR[1]: no such table: nosuch"));
}

TEST_F(DBBaseTest, SchemaProbes) {
    CDBBase db;
    ASSERT_TRUE(db.Connect(Path().c_str()));
    ASSERT_TRUE(db.ExecuteSql("CREATE TABLE t(a); CREATE INDEX ix_t ON t(a); CREATE TABLE \"odd\"\"name\"(x);"));
    EXPECT_TRUE(db.IsExistsTable("t"));
    EXPECT_FALSE(db.IsExistsTable("ix_t"));
    EXPECT_TRUE(db.IsExistsIndex("ix_t"));
    EXPECT_FALSE(db.IsExistsIndex("t"));
    EXPECT_TRUE(db.IsTableEmpty("t"));
    // The name is passed raw, with its single double quote, while the SQL above had to double it.
    // Quoting is therefore the method's job, and a caller must not quote first.
    EXPECT_TRUE(db.IsTableEmpty("odd\"name"));
    ASSERT_TRUE(db.ExecuteSql("INSERT INTO t VALUES(1);"));
    EXPECT_FALSE(db.IsTableEmpty("t"));
    imstore::LogCapture log;
    // True does not prove that the table exists: a missing one also counts as empty, and only the
    // logged error tells the two apart.
    EXPECT_TRUE(db.IsTableEmpty("missing"));
    EXPECT_EQ(log.Errors().size(), 1u);
}

TEST_F(DBBaseTest, ColumnIsFoundOnlyInTheFourSettings) {
    struct Case {
        const char* declaration;
        bool found;
    };
    // The probe depends on how the declaration is written. The name is found in brackets, or with
    // a space or tab on both sides; the same name next to a parenthesis or comma is not.
    const Case cases[] = {
        {"CREATE TABLE c([id] INTEGER, [name] TEXT)", true},
        {"CREATE TABLE c(id INTEGER, name TEXT)", true},
        {"CREATE TABLE c(id INTEGER,\tname TEXT)", true},
        {"CREATE TABLE c(id INTEGER,\tname\tTEXT)", true},
        {"CREATE TABLE c(name TEXT, id INTEGER)", false},  // right after the parenthesis
        {"CREATE TABLE c(id INTEGER, name, x)", false},    // right before a comma
        {"CREATE TABLE c(id INTEGER, Name TEXT)", false},  // compared with case
        {"CREATE TABLE c(id INTEGER, names TEXT)", false},
    };
    CDBBase db;
    ASSERT_TRUE(db.Connect(Path().c_str()));
    for (const Case& c : cases) {
        ASSERT_TRUE(db.ExecuteSql("DROP TABLE IF EXISTS c;"));
        ASSERT_TRUE(db.ExecuteSql(c.declaration));
        // False does not prove that the column is absent: c(name TEXT, id INTEGER) has it and
        // still gives false. Code that adds a column on false must allow for that.
        EXPECT_EQ(db.IsExistsColumn("c", "name"), c.found) << c.declaration;
    }
    EXPECT_FALSE(db.IsExistsColumn("missing", "name"));
}

TEST_F(DBBaseTest, QueryAccessorsReportBadColumnsWithoutThrowing) {
    CDBBase db;
    ASSERT_TRUE(db.Connect(Path().c_str()));
    ASSERT_TRUE(db.ExecuteSql("CREATE TABLE t(a INTEGER, s TEXT); INSERT INTO t VALUES(NULL, NULL);"));
    CDBQuery q;
    ASSERT_TRUE(db.SelectSql("SELECT a, s FROM t;", q));
    EXPECT_EQ(q.FieldsCount(), 2);
    EXPECT_STREQ(q.FieldName(1), "s");
    // A NULL in the row yields the caller's default, not SQLite's own conversion to 0.
    EXPECT_EQ(q.GetIntField("a", 7), 7);
    EXPECT_EQ(q.GetStringField("s", "dflt"), "dflt");
    EXPECT_FALSE(q.FieldIsNull(static_cast<const char16_t*>(nullptr)));
    // A null name pointer gives 0 and ignores the default 9, whereas an unknown name, tested
    // below, returns the default.
    EXPECT_EQ(q.GetIntField(static_cast<const char16_t*>(nullptr), 9), 0);

    imstore::LogCapture log;
    EXPECT_EQ(q.GetIntField("nosuch", 3), 3);
    EXPECT_EQ(q.GetStringField(5, "d"), "d");
    EXPECT_DOUBLE_EQ(q.GetFloatField(-1, 1.5), 1.5);
    // Starts non-zero to show that a failed lookup resets the length; a caller can then loop over
    // it without checking the pointer.
    int length = 9;
    EXPECT_EQ(q.GetBlobField("nosuch", length), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(q.FieldIsNull(u"nosuch"));
    // One error for each of the five bad lookups above, by name or by index.
    ASSERT_EQ(log.Errors().size(), 5u);
    EXPECT_TRUE(log.Contains("Invalid field name requested"));
    EXPECT_TRUE(log.Contains("Invalid field index requested"));

    q.NextRow();
    ASSERT_TRUE(q.Eof());
    EXPECT_EQ(q.GetIntField(0, 4), 4);  // no current row
    EXPECT_TRUE(log.Contains("No current row"));
}

TEST_F(DBBaseTest, AssigningAResultSetMovesItsStatement) {
    CDBBase db;
    ASSERT_TRUE(db.Connect(Path().c_str()));
    ASSERT_TRUE(db.ExecuteSql("CREATE TABLE t(a); INSERT INTO t VALUES(1); INSERT INTO t VALUES(2); "
                              "INSERT INTO t VALUES(3);"));
    CDBQuery source;
    ASSERT_TRUE(db.SelectSql("SELECT a FROM t ORDER BY a;", source));
    source.NextRow();
    CDBQuery target;
    ASSERT_TRUE(db.SelectSql("SELECT 99;", target));
    // Assignment takes over the statement with its position, so the target continues at row 2 and
    // its own "SELECT 99" is given up. The source is left at Eof with no columns.
    target = source;
    EXPECT_TRUE(source.Eof());
    EXPECT_EQ(source.FieldsCount(), 0);
    EXPECT_EQ(target.GetIntField(0), 2);
    target.NextRow();
    EXPECT_EQ(target.GetIntField(0), 3);
    // The copy constructor moves too. Passing a CDBQuery by value would therefore empty the
    // caller's object.
    CDBQuery copied(target);
    EXPECT_TRUE(target.Eof());
    EXPECT_EQ(copied.GetIntField(0), 3);
    copied.NextRow();
    EXPECT_TRUE(copied.Eof());
}

TEST_F(DBBaseTest, SelectFailureLeavesTheCallersQuery) {
    CDBBase db;
    ASSERT_TRUE(db.Connect(Path().c_str()));
    CDBQuery q;
    ASSERT_TRUE(db.SelectSql("SELECT 5;", q));
    imstore::LogCapture log;
    EXPECT_FALSE(db.SelectSql("SELECT * FROM nosuch;", q));
    // The failed select must not touch q, so the old row can still be read. Callers have to check
    // the return value, or they will take old data for new.
    EXPECT_EQ(q.GetIntField(0), 5);
}

TEST(QZString, FormatsWithSqlitePrintf) {
    CQZString s;
    EXPECT_EQ(static_cast<const char*>(s), nullptr);
    // %q doubles single quotes for a literal, %w doubles double quotes for an identifier. %Q,
    // below, also adds the outer quotes and turns a null pointer into the bare word NULL.
    EXPECT_STREQ(s.format("SELECT '%q' FROM \"%w\" WHERE %d", "it's", "a\"b", 7),
                 "SELECT 'it''s' FROM \"a\"\"b\" WHERE 7");
    EXPECT_STREQ(s.format("%Q", static_cast<const char*>(nullptr)), "NULL");
    s.clear();
    EXPECT_EQ(static_cast<const char*>(s), nullptr);
}

TEST(QZString, ReplaceStrDoublesQuotes) {
    // The three quotes become six. No outer quotes are added; that is left to the caller.
    EXPECT_EQ(ReplaceStr(u"it's 'x'"), u"it''s ''x''");
    EXPECT_EQ(ReplaceStr(u""), u"");
}

// ---- The statement cache: every text is prepared once per connection and reused.

TEST_F(DBBaseTest, CachedStatementsFollowSchemaChanges) {
    CDBBase db, other;
    db.SetKey("");
    other.SetKey("");
    ASSERT_TRUE(db.Connect(Path().c_str()));
    ASSERT_TRUE(db.ExecuteSql("CREATE TABLE t(a INTEGER); INSERT INTO t VALUES(1);"));
    const char* all = "SELECT * FROM t;";
    // The query is local, so its statement is released on return and the next call with this text
    // can reuse it. A failed select gives -1, which no column count can be.
    auto columns = [&] {
        CDBQuery q;
        return db.SelectSql(all, q) ? q.FieldsCount() : -1;
    };
    EXPECT_EQ(columns(), 1);

    // A change on this connection.
    ASSERT_TRUE(db.ExecuteSql("ALTER TABLE t ADD COLUMN b TEXT DEFAULT 'bee';"));
    {
        CDBQuery q;
        // The * is expanded when a statement is prepared, so one reused without a new prepare
        // would still show a single column.
        ASSERT_TRUE(db.SelectSql(all, q));
        EXPECT_EQ(q.FieldsCount(), 2);
        EXPECT_EQ(q.GetStringField("b"), "bee");
    }
    // A change through another connection to the same file.
    ASSERT_TRUE(other.Connect(Path().c_str()));
    ASSERT_TRUE(other.ExecuteSql("ALTER TABLE t ADD COLUMN c INTEGER DEFAULT 7;"));
    {
        CDBQuery q;
        ASSERT_TRUE(db.SelectSql(all, q));
        EXPECT_EQ(q.FieldsCount(), 3);
        EXPECT_EQ(q.GetIntField("c"), 7);
    }
    // Dropped: the cached text fails as a fresh one would; made again, it works again.
    ASSERT_TRUE(db.ExecuteSql("DROP TABLE t;"));
    {
        imstore::LogCapture log;
        EXPECT_EQ(columns(), -1);
        EXPECT_TRUE(log.Contains("no such table"));
    }
    ASSERT_TRUE(db.ExecuteSql("CREATE TABLE t(x, y, z, w); INSERT INTO t VALUES(1, 2, 3, 4);"));
    EXPECT_EQ(columns(), 4);

    // A text of several statements whose second uses the table its first makes.
    const char* make = "CREATE TABLE n(v); INSERT INTO n VALUES(?);";
    // The INSERT cannot be prepared until the CREATE before it has run. Dropping n makes every
    // round meet that again, with the text already known from the second round on.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(db.ExecuteSql(make, {round})) << round;
        EXPECT_EQ(ReadInt(db, "SELECT v FROM n;"), round);
        ASSERT_TRUE(db.ExecuteSql("DROP TABLE n;"));
    }
}

TEST_F(DBBaseTest, CachedStatementStartsOverAfterAnErrorOrAnAbandonedRead) {
    CDBBase db;
    db.SetKey("");
    ASSERT_TRUE(db.Connect(Path().c_str()));
    ASSERT_TRUE(db.ExecuteSql("CREATE TABLE t(a INTEGER UNIQUE);"));
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE(db.ExecuteSql("INSERT INTO t VALUES(?);", {i}));
    // Fails at the third row, every time, and starts from the first row every time.
    const char* failing = "SELECT CASE WHEN a = 3 THEN abs(-9223372036854775807 - 1) ELSE a END FROM t ORDER BY a;";
    // The smallest 64-bit integer has no positive counterpart, so abs raises an error at a = 3. It
    // is written as a subtraction because its digits alone exceed the integer range and would be
    // read as a floating-point number.
    for (int round = 0; round < 2; ++round) {
        imstore::LogCapture log;
        CDBQuery q;
        ASSERT_TRUE(db.SelectSql(failing, q));
        std::vector<int> seen;
        // A failed step ends the loop just as the last row does: rows 4 and 5 are missing and only
        // the log says why.
        for (; !q.Eof(); q.NextRow()) seen.push_back(q.GetIntField(0));
        EXPECT_EQ(seen, (std::vector<int>{1, 2})) << round;
        EXPECT_TRUE(log.Contains("integer overflow"));
    }
    // A write that fails, then the same text with other values.
    {
        imstore::LogCapture log;
        EXPECT_FALSE(db.ExecuteSql("INSERT INTO t VALUES(?);", {3}));
    }
    // The failed insert of 3 broke the UNIQUE rule. The same text works again only if the
    // statement was reset and its old value replaced by 6.
    EXPECT_TRUE(db.ExecuteSql("INSERT INTO t VALUES(?);", {6}));
    // A read left after its first row releases the file when freed and starts over.
    const char* ordered = "SELECT a FROM t ORDER BY a;";
    {
        CDBQuery q;
        ASSERT_TRUE(db.SelectSql(ordered, q));
        EXPECT_EQ(q.GetIntField(0), 1);
        q.NextRow();
        EXPECT_EQ(q.GetIntField(0), 2);
    }
    CDBBase writer;
    writer.SetKey("");
    // Without a wait, a leftover lock makes Begin fail at once instead of after the long default
    // timeout.
    writer.SetBusyTimeout(0);
    ASSERT_TRUE(writer.Connect(Path().c_str()));
    EXPECT_TRUE(writer.Begin()) << "the abandoned read still holds the file";
    EXPECT_TRUE(writer.Commit());
    CDBQuery q;
    ASSERT_TRUE(db.SelectSql(ordered, q));
    EXPECT_EQ(q.GetIntField(0), 1);
}

TEST_F(DBBaseTest, OneTextReadTwiceAtOnceAndFromTwoThreads) {
    CDBBase db;
    db.SetKey("");
    ASSERT_TRUE(db.Connect(Path().c_str()));
    ASSERT_TRUE(db.ExecuteSql("CREATE TABLE t(k INTEGER, v INTEGER);"));
    const char* byKey = "SELECT v FROM t WHERE k = ? ORDER BY v;";
    ASSERT_TRUE(db.ExecuteSql("INSERT INTO t VALUES(1, 10), (1, 11), (2, 20);"));
    // The same text twice at once: two independent result sets.
    {
        CDBQuery first, second;
        ASSERT_TRUE(db.SelectSql(byKey, {1}, first));
        ASSERT_TRUE(db.SelectSql(byKey, {2}, second));
        // Read after the second select on purpose: with one shared statement, binding 2 would have
        // restarted the first result set, and this would no longer be 10.
        EXPECT_EQ(first.GetIntField(0), 10);
        EXPECT_EQ(second.GetIntField(0), 20);
        first.NextRow();
        EXPECT_EQ(first.GetIntField(0), 11);
        second.NextRow();
        EXPECT_TRUE(second.Eof());
    }
    // Two threads write and read with the same texts; each finds exactly its own rows.
    constexpr int kRows = 100;
    // After insert number i a thread must see i + 1 rows with maximum i under its own key. Values
    // mixed up between the threads would break one or the other. Failures go to a separate counter
    // per thread, read only after the join, so no atomic is needed.
    auto work = [&](int key, int& wrong) {
        for (int i = 0; i < kRows; ++i) {
            if (!db.ExecuteSql("INSERT INTO t VALUES(?, ?);", {key, i})) ++wrong;
            CDBQuery q;
            if (!db.SelectSql("SELECT COUNT(*), MAX(v) FROM t WHERE k = ?;", {key}, q) || q.GetIntField(0) != i + 1 ||
                q.GetIntField(1) != i)
                ++wrong;
        }
    };
    int wrongA = 0, wrongB = 0;
    std::thread a(work, 100, std::ref(wrongA));
    std::thread b(work, 200, std::ref(wrongB));
    a.join();
    b.join();
    EXPECT_EQ(wrongA, 0);
    EXPECT_EQ(wrongB, 0);
}

TEST_F(DBBaseTest, CloseWithStatementsCachedAndResultSetsStillOpen) {
    // Held by pointer so that the connection object can be destroyed while a result set taken from
    // it is still in use.
    auto db = std::make_unique<CDBBase>();
    db->SetKey("");
    ASSERT_TRUE(db->Connect(Path().c_str()));
    ASSERT_TRUE(db->ExecuteSql("CREATE TABLE t(a); INSERT INTO t VALUES(1), (2);"));
    const char* all = "SELECT a FROM t ORDER BY a;";
    CDBQuery open;
    ASSERT_TRUE(db->SelectSql(all, open));
    ASSERT_TRUE(db->ExecuteSql("INSERT INTO t VALUES(?);", {3}));
    // Closed with cached statements and one still in use, then opened again.
    EXPECT_TRUE(db->Close());
    // Closing succeeds with a result set open, and that set can still step to its next row.
    EXPECT_EQ(open.GetIntField(0), 1);
    open.NextRow();
    EXPECT_EQ(open.GetIntField(0), 2);
    open.Free();  // its read would hold off the writes below
    ASSERT_TRUE(db->Connect(Path().c_str()));
    EXPECT_TRUE(db->ExecuteSql("INSERT INTO t VALUES(?);", {4}));
    EXPECT_EQ(ReadInt(*db, "SELECT COUNT(*) FROM t;"), 4);
    // A result set outliving its connection object.
    CDBQuery later;
    ASSERT_TRUE(db->SelectSql(all, later));
    db.reset();
    EXPECT_EQ(later.GetIntField(0), 1);
    later.NextRow();
    EXPECT_EQ(later.GetIntField(0), 2);
    later.Free();
    // Nothing kept the file: it opens again, and its rows are all there.
    CDBBase again;
    again.SetKey("");
    ASSERT_TRUE(again.Connect(Path().c_str()));
    EXPECT_EQ(ReadInt(again, "SELECT COUNT(*) FROM t;"), 4);
}

TEST_F(DBBaseTest, PragmasTakeEffectEveryTimeTheyRun) {
    CDBBase db;
    db.SetKey("");
    ASSERT_TRUE(db.Connect(Path().c_str()));
    // Both the setting and the reading act when the statement is prepared.
    for (int size : {100, 200, 100}) {
        CQZString set;
        // The third pass repeats the text of the first. If its statement were merely stepped
        // again, without a new prepare, the size would stay at 200.
        ASSERT_TRUE(db.ExecuteSql(set.format("PRAGMA cache_size = %d;", size)));
        EXPECT_EQ(ReadInt(db, "PRAGMA cache_size;"), size);
    }
    for (int on : {1, 0, 1}) {
        ASSERT_TRUE(db.ExecuteSql(on ? "PRAGMA case_sensitive_like = 1;" : "PRAGMA case_sensitive_like = 0;"));
        EXPECT_EQ(ReadInt(db, "SELECT 'a' LIKE 'A';"), on ? 0 : 1) << on;
    }
}

TEST_F(DBBaseTest, ATransactionSqliteEndedByItselfReleasesTheLock) {
    CDBBase db;
    ASSERT_TRUE(db.Connect(Path().c_str()));
    ASSERT_TRUE(db.ExecuteSql("CREATE TABLE t(a);"));
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "Commit" : "Rollback");
        ASSERT_TRUE(db.Begin());
        ASSERT_TRUE(db.ExecuteSql("INSERT INTO t VALUES(1);"));
        // What SQLite does after a full disk or an I/O error: the transaction is gone.
        ASSERT_TRUE(db.ExecuteSql("ROLLBACK;"));
        // Both calls return false because there is nothing left to end, yet they must clear the
        // flag and give up the lock. Otherwise the object would stay reserved for this thread.
        EXPECT_FALSE(commit ? db.Commit() : db.Rollback());
        EXPECT_FALSE(db.IsBeginTran());

        // Another thread is not shut out by a hold that nothing can end.
        auto other = std::async(std::launch::async, [&] { return db.ExecuteSql("INSERT INTO t VALUES(2);"); });
        // The time limit lets a lock that was never released show up as a failed check.
        ASSERT_EQ(other.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_TRUE(other.get());
        EXPECT_TRUE(db.Begin());
        EXPECT_TRUE(db.Rollback());
    }
    // Each of the two rounds leaves the other thread's row 2; the rows with 1 went with the
    // ROLLBACK.
    EXPECT_EQ(ReadInt(db, "SELECT COUNT(*) FROM t;"), 2);
}

TEST_F(DBBaseTest, CachedPagesGoBackToTheHeapUnlessAnotherThreadHoldsTheConnection) {
    CDBBase db;
    ASSERT_TRUE(db.Connect(Path().c_str()));
    ASSERT_TRUE(db.Begin());
    ASSERT_TRUE(db.ExecuteSql("CREATE TABLE t(v TEXT);"));
    // 4000 rows of 400 characters make about 1.6 MB of text, well above the 1000 KiB that must
    // come back at the end.
    for (int i = 0; i < 4000; ++i)
        ASSERT_TRUE(db.ExecuteSql("INSERT INTO t VALUES(?);", {std::string(400, char('a' + i % 26))}));
    ASSERT_TRUE(db.Commit());
    CDBQuery q;
    ASSERT_TRUE(db.SelectSql("SELECT count(*), sum(length(v)) FROM t;", q));
    ASSERT_EQ(q.GetIntField(0), 4000);
    // Assigning an empty query frees the finished select, so no open statement keeps pages in use
    // when memory is measured and released.
    q = CDBQuery();
    const sqlite3_int64 cached = sqlite3_memory_used();

    // A transaction of another thread holds the connection: it is left alone, at once.
    std::promise<void> begun, end;
    // begun tells the main thread that the lock is held, and end lets the transaction finish. As
    // end is set only after ReleaseMemory returns, a version that waited for the lock would hang
    // here.
    std::thread other([&] {
        EXPECT_TRUE(db.Begin());
        begun.set_value();
        end.get_future().wait();
        EXPECT_TRUE(db.Commit());
    });
    begun.get_future().wait();
    EXPECT_FALSE(db.ReleaseMemory());
    end.set_value();
    other.join();

    EXPECT_TRUE(db.ReleaseMemory());
    // sqlite3_memory_used counts for the whole process, so the check asks for a large drop rather
    // than an exact figure.
    EXPECT_LT(sqlite3_memory_used(), cached - 1000 * 1024) << cached;
    // The pages are read again when needed.
    ASSERT_TRUE(db.SelectSql("SELECT count(*) FROM t;", q));
    EXPECT_EQ(q.GetIntField(0), 4000);
}
