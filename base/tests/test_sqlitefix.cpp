/*
 * Checks that SqliteFixTool rebuilds a damaged database in place, keeps the rows that can still be
 * read, and leaves the original byte for byte when it cannot do so. The main tests build a
 * database with BuildDatabase, overwrite one block of it with DamageMiddlePage, run the repair and
 * open the result through CDBBase. Raw bytes and folder entries are compared as well, so that
 * plaintext on disk and leftover copies show up.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ImStoreFixture.h"
#include "qzbase/DBBase.h"
#include "qzbase/QZText.h"
#include "qzbase/SqliteFixTool.h"

namespace {

using imstore::ReadInt;

const std::string kKey = "RepairKey01234567890";
const int kRows = 600;

// The text follows from the id alone, so a surviving row can be checked against it. At some 74
// bytes a row, the 600 rows fill about 45 KB.
std::string RowText(int id) { return "marker-row-" + std::to_string(id) + std::string(60, 'x'); }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

// Overwrites one page in the middle of the file: a leaf of the big table.
void DamageMiddlePage(const std::string& path, size_t pageSize) {
    // Opening for reading too keeps the content; opening for writing alone would truncate the
    // file.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(0, std::ios::end);
    size_t size = static_cast<size_t>(f.tellg());
    // Pages count from 0: a file of 50 pages of 1024 bytes gives page 25, which starts at byte
    // 25600. Page 0 holds the file header and is spared in a file of two pages or more.
    size_t page = size / pageSize / 2;
    std::string garbage(pageSize, '\x5a');
    f.seekp(static_cast<std::streamoff>(page * pageSize));
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

// A database with one big table (first, so its pages lie together) and one of every other
// kind of schema entry.
void BuildDatabase(const std::string& path, const std::string& key) {
    CDBBase db;
    // The key is set before Connect, and an empty one gives a plain file. A failing ASSERT in here
    // leaves only this function; the calling test goes on.
    db.SetKey(key);
    ASSERT_TRUE(db.Connect(path.c_str()));
    ASSERT_TRUE(db.ExecuteSql("CREATE TABLE big(id INTEGER PRIMARY KEY, v TEXT);"));
    ASSERT_TRUE(db.Begin());
    for (int i = 1; i <= kRows; ++i) ASSERT_TRUE(db.ExecuteSql("INSERT INTO big VALUES(?, ?);", {i, RowText(i)}));
    ASSERT_TRUE(db.Commit());
    // Row b is added and deleted so that the AUTOINCREMENT counter stands at 2 while only id 1 is
    // left. The trigger is made after these inserts, so log starts out empty.
    ASSERT_TRUE(db.ExecuteSql(
        "CREATE TABLE seq(id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT UNIQUE);"
        "INSERT INTO seq(v) VALUES('a'); INSERT INTO seq(v) VALUES('b'); DELETE FROM seq WHERE v = 'b';"
        "CREATE TABLE pairs(a, b, PRIMARY KEY(a, b)) WITHOUT ROWID; INSERT INTO pairs VALUES(1, 2);"
        "CREATE INDEX ix_seq ON seq(v);"
        "CREATE VIEW v_big AS SELECT id FROM big WHERE id < 10;"
        "CREATE TABLE log(x); CREATE TRIGGER tr_seq AFTER INSERT ON seq BEGIN INSERT INTO log VALUES(new.v); END;"
        "CREATE VIRTUAL TABLE notes USING fts4(body); INSERT INTO notes VALUES('full text row');"
        "PRAGMA user_version = 7;"));
}


class SqliteFixTest : public ::testing::Test {
protected:
    // Must stay declared before path, whose initialiser uses it.
    imstore::TempFolder dir;
    std::string path = dir.File("store.db");
    std::u16string Wide(const std::string& s) { return QZ_Base::Utf8ToUnicode(s); }
};

}  // namespace

TEST(SqliteFixTool, PathIsSplitIntoFolderAndName) {
    struct Case {
        std::u16string path, folder, name;
    };
    const Case cases[] = {
        {u"/data/user/im_msg.db", u"/data/user/", u"im_msg.db"},
        {u"C:\\QZ\\db\\structural.db", u"C:/QZ/db/", u"structural.db"},
        {u"mixed/dir\\x.db", u"mixed/dir/", u"x.db"},
        {u"plain.db", u"", u"plain.db"},
        {u"/data/", u"/data/", u""},
    };
    for (const Case& c : cases) {
        SqliteFixTool tool(c.path);
        EXPECT_EQ(tool.GetFolder(), c.folder);
        EXPECT_EQ(tool.GetFileName(), c.name);
    }
}

TEST_F(SqliteFixTest, MissingDatabaseIsNothingDoneAndWritesNothing) {
    EXPECT_EQ(SqliteFixTool(Wide(path)).RepairDBForErrorKey(true, Wide(kKey)), SqliteFixTool::kNothingDone);
    // A path that ends in a slash has an empty file name, and this too has to count as a missing
    // database.
    EXPECT_EQ(SqliteFixTool(Wide(dir.Path() + "/")).RepairDBForErrorKey(true, Wide(kKey)), SqliteFixTool::kNothingDone);
    EXPECT_FALSE(SqliteFixTool(Wide(path)).RepairDB(false, u""));
    EXPECT_TRUE(FolderEntries(dir.Path()).empty());
}

TEST_F(SqliteFixTest, DamagedKeyedDatabaseKeepsItsSurvivingRowsUnderTheSameKey) {
    BuildDatabase(path, kKey);
    DamageMiddlePage(path, 1024);
    {
        imstore::LogCapture quiet;
        CDBBase damaged;
        damaged.SetKey(kKey);
        ASSERT_TRUE(damaged.Connect(path.c_str()));
        // The full scan meets the damaged page and fails, which reads as -1. Without this check
        // the test could run on a table that was never hit.
        ASSERT_EQ(ReadInt(damaged, "SELECT COUNT(*) FROM big;"), -1) << "the damage did not hit the table";
    }

    imstore::LogCapture log;
    ASSERT_TRUE(SqliteFixTool(Wide(path)).RepairDB(true, Wide(kKey)));
    EXPECT_FALSE(log.Contains(kKey));
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"store.db"});
    std::string bytes = ReadFile(path);
    // A plain SQLite file begins with these 15 characters, an encrypted one does not.
    EXPECT_NE(bytes.substr(0, 15), "SQLite format 3");
    EXPECT_EQ(bytes.find("marker-row-"), std::string::npos) << "plaintext on disk";

    CDBBase db;
    db.SetKey(kKey);
    ASSERT_TRUE(db.Connect(path.c_str()));
    {
        CDBQuery check;
        ASSERT_TRUE(db.SelectSql("PRAGMA integrity_check;", check));
        EXPECT_EQ(check.GetStringField(0), "ok");
    }
    int64_t survivors = ReadInt(db, "SELECT COUNT(*) FROM big;");
    // A page of 1024 bytes holds about 13 of these rows, so its loss leaves far more than half of
    // the 600, but not all.
    EXPECT_GT(survivors, kRows / 2);
    EXPECT_LT(survivors, kRows);
    // Rows from both sides of the damaged page survive, intact and in order.
    CDBQuery q;
    ASSERT_TRUE(db.SelectSql("SELECT id, v FROM big ORDER BY rowid;", q));
    int previous = 0;
    for (; !q.Eof(); q.NextRow()) {
        int id = q.GetIntField(0);
        EXPECT_GT(id, previous);
        EXPECT_EQ(q.GetStringField(1), RowText(id));
        previous = id;
    }
    // The last id read is 600, so rows behind the damaged page survived; MIN(id) being 1 shows the
    // same for those before it.
    EXPECT_EQ(previous, kRows);
    EXPECT_EQ(ReadInt(db, "SELECT MIN(id) FROM big;"), 1);
    // Every other entry of the schema came along.
    EXPECT_EQ(ReadInt(db, "SELECT seq FROM sqlite_sequence WHERE name = 'seq';"), 2);
    EXPECT_EQ(ReadInt(db, "SELECT COUNT(*) FROM pairs;"), 1);
    EXPECT_TRUE(db.IsExistsIndex("ix_seq"));
    EXPECT_EQ(ReadInt(db, "SELECT COUNT(*) FROM v_big;"), 9);
    EXPECT_EQ(ReadInt(db, "SELECT COUNT(*) FROM notes WHERE notes MATCH 'text';"), 1);
    EXPECT_EQ(ReadInt(db, "PRAGMA user_version;"), 7);
    EXPECT_EQ(ReadInt(db, "SELECT COUNT(*) FROM log;"), 0);  // the trigger did not fire during the copy
    ASSERT_TRUE(db.ExecuteSql("INSERT INTO seq(v) VALUES('c');"));
    // The counter was carried over as 2, so the new row gets 3. With only the rows copied, it
    // would get 2.
    EXPECT_EQ(ReadInt(db, "SELECT id FROM seq WHERE v = 'c';"), 3);
    EXPECT_EQ(ReadInt(db, "SELECT COUNT(*) FROM log;"), 1);
}

TEST_F(SqliteFixTest, PlainDatabaseIsRepairedWithoutKey) {
    BuildDatabase(path, "");
    DamageMiddlePage(path, 4096);
    // A key is passed, but the first argument is false, so the database has to be read and written
    // as a plain one.
    ASSERT_EQ(SqliteFixTool(Wide(path)).RepairDBForErrorKey(false, Wide(kKey)), SqliteFixTool::kRepaired);
    EXPECT_EQ(ReadFile(path).substr(0, 15), "SQLite format 3");
    CDBBase db;
    db.SetKey("");
    ASSERT_TRUE(db.Connect(path.c_str()));
    int64_t survivors = ReadInt(db, "SELECT COUNT(*) FROM big;");
    EXPECT_GT(survivors, 0);
    EXPECT_LT(survivors, kRows);
}

TEST_F(SqliteFixTest, WrongKeyLeavesTheOriginalByteIdentical) {
    BuildDatabase(path, kKey);
    const std::string before = ReadFile(path);
    imstore::LogCapture log;
    EXPECT_EQ(SqliteFixTool(Wide(path)).RepairDBForErrorKey(true, u"NotTheKey00000000000"), SqliteFixTool::kCannotRead);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"store.db"});
    EXPECT_FALSE(log.Contains("NotTheKey"));
}

TEST_F(SqliteFixTest, FailedRebuildLeavesTheOriginalByteIdentical) {
    // The table needs a collation that only the connection that wrote it had, so the
    // rebuilt database cannot declare it.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    sqlite3_create_collation(raw, "writer_only", SQLITE_UTF8, nullptr,
                             [](void*, int a, const void* x, int b, const void* y) {
                                 // Compares the shared length first and then the lengths: for "ab"
                                 // and "abc" memcmp gives 0 and the result is -1.
                                 int n = memcmp(x, y, static_cast<size_t>(std::min(a, b)));
                                 return n ? n : a - b;
                             });
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE t(a TEXT COLLATE writer_only); INSERT INTO t VALUES('keep');", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    // Closed before the bytes are read, so that the snapshot is the finished file.
    sqlite3_close(raw);
    const std::string before = ReadFile(path);

    imstore::LogCapture log;
    EXPECT_EQ(SqliteFixTool(Wide(path)).RepairDBForErrorKey(false, u""), SqliteFixTool::kCannotRebuild);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"store.db"});
    EXPECT_EQ(log.Errors().size(), 1u);
}

TEST_F(SqliteFixTest, RelativePathRepairsInTheCurrentFolder) {
    BuildDatabase(path, "");
    auto saved = std::filesystem::current_path();
    // The working folder belongs to the whole process, so the old one is put back before a check
    // can end the test.
    std::filesystem::current_path(dir.Path());
    int result = SqliteFixTool(u"store.db").RepairDBForErrorKey(false, u"");
    std::filesystem::current_path(saved);
    EXPECT_EQ(result, SqliteFixTool::kRepaired);
    CDBBase db;
    db.SetKey("");
    ASSERT_TRUE(db.Connect(path.c_str()));
    // Nothing was damaged in this test, so all 600 rows have to be there.
    EXPECT_EQ(ReadInt(db, "SELECT COUNT(*) FROM big;"), kRows);
}
