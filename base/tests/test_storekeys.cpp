// Store keys by folder: each folder's stores open only with its key, a store under the
// former built-in key is rekeyed once with every row kept (a kill at any point of the rekey
// leaves a store that opens), locked folders open nothing, and files and folders are the
// user's alone whatever the umask.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ImStoreFixture.h"
#include "KillHarness.h"
#include "qzbase/DBBase.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZText.h"
#include "qzbase/StoreKeys.h"

namespace fs = std::filesystem;

namespace {

// The steps a rekey reports, in order. Tests compare a whole run with this list, and the kill test
// uses a step's position as the number of reports to wait for.
const std::vector<std::string> kSteps = {"locked", "copying", "copied", "rekeying", "rekeyed", "checked", "renamed"};

std::string NewKey() {
    // Static with a fixed seed: successive calls give different keys, and the sequence is the same
    // in each run. The keys are raw bytes that may include zeros, so they need their size and
    // cannot be passed as C strings.
    static std::mt19937 random(20261219);
    std::string key(QZ_Base::kStoreKeySize, '\0');
    for (char& c : key) c = char(random() & 0xFF);
    return key;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, because bytes from 0x80 up could otherwise become negative indexes. 0xA7 gives
    // "a7".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

std::u16string U(const std::string& path) { return QZ_Base::Utf8ToUnicode(path); }

// Opens with the raw key, as SQLCipher's own shell would, and reads the schema.
bool OpensWithRawKey(const std::string& path, const std::string& key) {
    sqlite3* db = nullptr;
    // SQLite can hand back a handle even when the open fails, so the close below runs on both
    // paths; closing a null handle does nothing.
    bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
    // The x'...' form makes SQLCipher take the hex digits as the key itself instead of deriving
    // one from a passphrase. sqlite3_key does not verify the key; a wrong one shows only when the
    // SELECT reads the first page.
    const std::string material = "x'" + Hex(key) + "'";
    ok = ok && sqlite3_key(db, material.data(), int(material.size())) == SQLITE_OK &&
         sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close_v2(db);
    return ok;
}

// Opens with a key text of its own (the former built-in key is the setting's default), past
// every folder key.
bool OpensWithKeyText(const std::string& path, const std::string& text) {
    // Failing to open is an ordinary answer here, so its messages are captured.
    imstore::LogCapture quiet;
    CDBBase db;
    db.SetKey(text);
    return db.Connect(path.c_str());
}
bool OpensWithFormerKey(const std::string& path) { return OpensWithKeyText(path, QZ_Base::GetDatabaseKey()); }

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned Mode(const std::string& path) {
    struct stat st {};
    // A failed stat gives 0, which equals none of the modes the tests expect.
    return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0u;
}

// Every row of the store's two tables and its user version, as text.
std::vector<std::string> Content(CDBBase& db) {
    // A table that cannot be read adds a line saying so and does not end the list, so a comparison
    // with good content fails and shows which query was at fault.
    std::vector<std::string> rows;
    CDBQuery q;
    if (db.SelectSql("PRAGMA user_version;", q) && !q.Eof()) rows.push_back("version " + q.GetStringField(0));
    // Table u has no key column, so its rowid is read too: a copy that renumbered the rows would
    // differ. The blob goes through hex() to be comparable as text.
    for (const char* sql : {"SELECT id, v, hex(b) FROM t ORDER BY id;", "SELECT rowid, name, n FROM u ORDER BY rowid;"}) {
        CDBQuery r;
        if (!db.SelectSql(sql, r)) {
            rows.push_back(std::string("cannot read: ") + sql);
            continue;
        }
        for (; !r.Eof(); r.NextRow())
            rows.push_back(r.GetStringField(0) + "|" + r.GetStringField(1) + "|" + r.GetStringField(2));
    }
    return rows;
}

// A store as the client wrote it before stores had keys of their own.
void MakeOldStore(const std::string& path, int rows) {
    CDBBase db;
    db.SetKey(QZ_Base::GetDatabaseKey());
    ASSERT_TRUE(db.Connect(path.c_str()));
    ASSERT_TRUE(db.ExecuteSql("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT, b BLOB);"
                              "CREATE TABLE u (name TEXT, n INT); CREATE INDEX u_name ON u(name);"
                              "PRAGMA user_version = 7;"));
    ASSERT_TRUE(db.Begin());
    for (int i = 1; i <= rows; ++i) {
        // Row sizes vary: row 399 gets 399 extra characters, row 400 none. The blob is the first
        // half of the same text.
        const std::string text = "row " + std::to_string(i) + std::string(size_t(i % 400), 'x');
        ASSERT_TRUE(db.ExecuteSql("INSERT INTO t (id, v, b) VALUES (?, ?, ?);",
                                  {i, text, CDBValue::MakeBlob(text.data(), text.size() / 2)}));
        if (i % 3 == 0) {
            ASSERT_TRUE(db.ExecuteSql("INSERT INTO u (name, n) VALUES (?, ?);", {"n" + text, i}));
        }
    }
    ASSERT_TRUE(db.Commit());
    // n holds multiples of 3, so this removes 9, 18 and so on, which are the rowids 3, 6 and so on
    // of u.
    ASSERT_TRUE(db.ExecuteSql("DELETE FROM u WHERE n % 9 = 0;"));  // rowids with gaps
}

std::vector<std::string> OldContent(const std::string& path) {
    CDBBase db;
    db.SetKey(QZ_Base::GetDatabaseKey());
    // EXPECT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(db.Connect(path.c_str()));
    return Content(db);
}

bool Leftovers(const std::string& folder) {
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().string().find(".rekey") != std::string::npos) return true;
    return false;
}

class StoreKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The observer holds this, so TearDown has to remove it before the fixture is destroyed.
        QZ_Base::SetStoreRekeyObserver([this](const char* step) { steps.push_back(step); });
    }
    void TearDown() override {
        QZ_Base::SetStoreRekeyObserver(nullptr);
        // Folder keys outlast a single connection and are not tied to the fixture; forgetting them
        // keeps one test's keys from the next.
        QZ_Base::ForgetStoreKeys();
    }
    std::string Folder(const std::string& name) {
        const std::string path = dir.File(name);
        fs::create_directories(path);
        return path;
    }
    imstore::TempFolder dir;
    std::vector<std::string> steps;
};

}  // namespace

TEST_F(StoreKeysTest, EachFolderKeyOpensOnlyItsOwnStores) {
    const std::string a = Folder("alice"), b = Folder("bob");
    const std::string keyA = NewKey(), keyB = NewKey();
    QZ_Base::SetFolderStoreKey(U(a), keyA);
    QZ_Base::SetFolderStoreKey(U(b), keyB);
    QZ_Base::RequireStoreKeys(true);
    // No SetKey is called on these connections, so each new store takes the key of the folder it
    // lies in.
    for (const std::string& file : {a + "/im_msg.db", b + "/im_msg.db"}) {
        CDBBase db;
        ASSERT_TRUE(db.Connect(file.c_str()));
        ASSERT_TRUE(db.ExecuteSql("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('private');"));
    }
    EXPECT_TRUE(steps.empty()) << "new stores need no rekey";
    // With raw the bytes are tried as the key itself, without it the text is tried as a
    // passphrase.
    struct Case {
        std::string file, key;
        bool raw, opens;
    } cases[] = {
        {a + "/im_msg.db", keyA, true, true},
        {b + "/im_msg.db", keyB, true, true},
        {a + "/im_msg.db", keyB, true, false},
        {b + "/im_msg.db", keyA, true, false},
        {a + "/im_msg.db", QZ_Base::GetDatabaseKey(), false, false},  // the former built-in key
        {b + "/im_msg.db", QZ_Base::GetDatabaseKey(), false, false},
        {a + "/im_msg.db", "", false, false},  // unencrypted
        {a + "/im_msg.db", Hex(keyA), false, false},  // the key's text as a passphrase
    };
    for (const Case& c : cases) {
        // Names the file and the kind of key, but not the key.
        SCOPED_TRACE(c.file + (c.raw ? " raw" : " text"));
        EXPECT_EQ(c.raw ? OpensWithRawKey(c.file, c.key) : OpensWithKeyText(c.file, c.key), c.opens);
        // The word was inserted above as a value; finding it would mean plaintext in the file.
        EXPECT_EQ(FileBytes(c.file).find("private"), std::string::npos);
    }
    // Bob's key on Alice's folder opens nothing there and changes nothing.
    const std::string before = FileBytes(a + "/im_msg.db");
    // Setting a key for the same folder again replaces the first one, so the Connect below uses
    // Bob's key and has to fail.
    QZ_Base::SetFolderStoreKey(U(a), keyB);
    {
        imstore::LogCapture quiet;
        CDBBase db;
        EXPECT_FALSE(db.Connect((a + "/im_msg.db").c_str()));
    }
    EXPECT_EQ(FileBytes(a + "/im_msg.db"), before);
    EXPECT_TRUE(steps.empty());
}

TEST_F(StoreKeysTest, AnOldStoreIsRekeyedOnceAndKeepsEveryRow) {
    const std::string folder = Folder("user"), path = folder + "/qz.db";
    MakeOldStore(path, 3000);
    const std::vector<std::string> rows = OldContent(path);
    // Guards the comparison below: if the old store could not be read, two short and equal lists
    // would pass. The full list has 3668 entries: the version, 3000 rows of t and the 667 rows
    // left in u.
    ASSERT_GT(rows.size(), 3000u);
    const std::string key = NewKey();
    QZ_Base::SetFolderStoreKey(U(folder), key);
    QZ_Base::RequireStoreKeys(true);
    imstore::LogCapture log;
    {
        CDBBase db;
        ASSERT_TRUE(db.Connect(path.c_str()));
        // The rekey runs inside Connect, so all seven steps have been reported when that returns.
        EXPECT_EQ(steps, kSteps);
        EXPECT_EQ(Content(db), rows);
        // Content reads rows only, so the index needs a check of its own.
        EXPECT_EQ(imstore::ReadInt(db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'u_name';"), 1);
        // Written after the rekey; with it the second open counts 3001 rows.
        ASSERT_TRUE(db.ExecuteSql("INSERT INTO t (id, v) VALUES (9999, 'after');"));
    }
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_FALSE(Leftovers(folder));
    EXPECT_FALSE(OpensWithFormerKey(path));
    EXPECT_TRUE(OpensWithRawKey(path, key));
    EXPECT_EQ(Mode(path), 0600u);
    steps.clear();
    CDBBase again;
    ASSERT_TRUE(again.Connect(path.c_str()));
    EXPECT_TRUE(steps.empty()) << "rekeyed once";
    EXPECT_EQ(imstore::ReadInt(again, "SELECT count(*) FROM t;"), 3001);
    EXPECT_EQ(imstore::ReadInt(again, "PRAGMA user_version;"), 7);
}

TEST_F(StoreKeysTest, AStoreOpenUnderTheFormerKeyIsNotRekeyedUnderIt) {
    const std::string folder = Folder("user"), path = folder + "/content.db";
    MakeOldStore(path, 10);
    // Stays open during the second Connect. A rekey puts another file in the store's place, so
    // doing it now would leave this connection on the old file and the rows written through the
    // two would part ways.
    CDBBase first;
    first.SetKey(QZ_Base::GetDatabaseKey());
    ASSERT_TRUE(first.Connect(path.c_str()));
    const std::string key = NewKey();
    QZ_Base::SetFolderStoreKey(U(folder), key);
    {
        CDBBase second;
        ASSERT_TRUE(second.Connect(path.c_str()));
        EXPECT_TRUE(steps.empty());
        ASSERT_TRUE(second.ExecuteSql("INSERT INTO t (id, v) VALUES (100, 'by the second');"));
    }
    EXPECT_EQ(imstore::ReadInt(first, "SELECT count(*) FROM t WHERE id = 100;"), 1) << "both on the same file";
    // With the last connection under the former key closed, the third open can do the rekey. It
    // then finds the 10 old rows and the one added by the second connection.
    first.Close();
    CDBBase third;
    ASSERT_TRUE(third.Connect(path.c_str()));
    EXPECT_EQ(steps, kSteps);
    EXPECT_EQ(imstore::ReadInt(third, "SELECT count(*) FROM t;"), 11);
    EXPECT_TRUE(OpensWithRawKey(path, key));
}

TEST_F(StoreKeysTest, AFailedRekeyKeepsTheStoreUnderTheFormerKeyUntilTheNextRun) {
    const std::string folder = Folder("user"), path = folder + "/noteinfo.db";
    MakeOldStore(path, 50);
    const std::vector<std::string> rows = OldContent(path);
    fs::create_directories(path + ".rekey");  // the copy cannot be made
    const std::string key = NewKey();
    QZ_Base::SetFolderStoreKey(U(folder), key);
    {
        imstore::LogCapture log;
        CDBBase db;
        // A failed rekey must not cost the user the store: Connect still succeeds, under the
        // former key.
        ASSERT_TRUE(db.Connect(path.c_str()));
        EXPECT_EQ(Content(db), rows);
        EXPECT_TRUE(log.Contains("stays under the former key")) << "logged";
        EXPECT_FALSE(log.Contains(Hex(key)));
    }
    EXPECT_TRUE(OpensWithFormerKey(path));
    // The failed attempt may have reported steps, and the next check is about new ones.
    steps.clear();
    {
        CDBBase db;
        ASSERT_TRUE(db.Connect(path.c_str()));
        EXPECT_TRUE(steps.empty()) << "not tried again in the same run";
    }
    fs::remove(path + ".rekey");
    // Drops the memory of the failure along with the keys, so the folder's key has to be set again
    // before the store is opened.
    QZ_Base::ForgetStoreKeys();  // the next run
    QZ_Base::SetFolderStoreKey(U(folder), key);
    CDBBase db;
    ASSERT_TRUE(db.Connect(path.c_str()));
    EXPECT_EQ(steps, kSteps);
    EXPECT_EQ(Content(db), rows);
    EXPECT_TRUE(OpensWithRawKey(path, key));
}

TEST_F(StoreKeysTest, LockedAndUnkeyedFoldersOpenNothing) {
    const std::string data = Folder("data"), accounts = Folder("data/Account"), alice = Folder("data/Account/alice"),
                      elsewhere = Folder("elsewhere"), locked = Folder("locked");
    const std::string machine = NewKey(), account = NewKey();
    // This key also covers the folders below, here data/db.
    QZ_Base::SetFolderStoreKey(U(data), machine);
    // FolderOnly ends the reach at Account itself: pass.db opens with the machine key, while alice
    // below it gets neither this key nor the one set for data.
    QZ_Base::SetFolderStoreKey(U(accounts), machine, QZ_Base::StoreKeyScope::FolderOnly);
    // An empty key locks the folder, even when keys are not required.
    QZ_Base::SetFolderStoreKey(U(locked), "");
    // The required flag decides for folders that have no key: elsewhere is refused when it is
    // true, and opened under the key setting when it is false.
    struct Case {
        std::string file;
        bool required, opens;
        std::string key;  // the key it must have when it opens
    } cases[] = {
        {data + "/db/qz.db", true, true, machine},
        {accounts + "/pass.db", true, true, machine},
        {alice + "/im_msg.db", true, false, ""},  // an account's folder needs the account's key
        {locked + "/x.db", false, false, ""},
        {elsewhere + "/x.db", true, false, ""},
        {elsewhere + "/y.db", false, true, ""},  // the key setting's store, as tools open it
    };
    fs::create_directories(data + "/db");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QZ_Base::RequireStoreKeys(c.required);
        imstore::LogCapture log;
        CDBBase db;
        EXPECT_EQ(db.Connect(c.file.c_str()), c.opens);
        if (!c.opens) {
            EXPECT_FALSE(fs::exists(c.file)) << "nothing made";
            EXPECT_EQ(log.Errors().size(), 1u);
            continue;
        }
        ASSERT_TRUE(db.ExecuteSql("CREATE TABLE t (v);"));
        db.Close();
        EXPECT_TRUE(c.key.empty() ? OpensWithFormerKey(c.file) : OpensWithRawKey(c.file, c.key));
    }
    // A key of its own opens the folder that was refused above. The store must then answer to that
    // key and not to the machine key of the folders over it.
    QZ_Base::SetFolderStoreKey(U(alice), account);
    CDBBase db;
    ASSERT_TRUE(db.Connect((alice + "/im_msg.db").c_str()));
    ASSERT_TRUE(db.ExecuteSql("CREATE TABLE t (v);"));
    db.Close();
    EXPECT_TRUE(OpensWithRawKey(alice + "/im_msg.db", account));
    EXPECT_FALSE(OpensWithRawKey(alice + "/im_msg.db", machine));
}

// A store made from a template: built from the template's script under the folder's key
// where it can be (no rekey at its first open), else the template copied as it is.
TEST_F(StoreKeysTest, AStoreFromATemplateIsBuiltUnderItsFolderKeyFromTheScript) {
    const std::string templates = Folder("program/db");
    // Leaves one row in t, one in u and version 7, so Content gives three entries. The blob that
    // is not set reads as an empty string.
    const std::string script =
        "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT, b BLOB); CREATE TABLE u (name TEXT, n INT);"
        "CREATE INDEX u_name ON u(name); INSERT INTO t (id, v) VALUES (1, 'first'); "
        "INSERT INTO u (name, n) VALUES ('n', 2); PRAGMA user_version = 7;";
    // As the build makes it: the script run into a store under the former key.
    auto makeTemplate = [&](const std::string& name, bool withScript, const std::string& text) {
        const std::string db = templates + "/" + name + ".db";
        CDBBase t;
        t.SetKey(QZ_Base::GetDatabaseKey());
        // The database is made from the good script in each case, while text is what the .sql file
        // beside it holds. That way a broken script can lie next to a sound template.
        EXPECT_TRUE(t.Connect(db.c_str()) && t.ExecuteSql(script.c_str()));
        if (withScript) std::ofstream(templates + "/" + name + ".sql", std::ios::binary) << text;
        return db;
    };
    // The expected content comes from a template that none of the cases uses.
    const std::vector<std::string> rows = [&] {
        const std::string db = makeTemplate("reference", false, "");
        return OldContent(db);
    }();
    ASSERT_EQ(rows.size(), 3u);
    const std::string keyed = Folder("keyed"), unkeyed = Folder("unkeyed"), key = NewKey();
    QZ_Base::SetFolderStoreKey(U(keyed), key);
    struct Case {
        const char* name;
        bool withScript;
        std::string script, folder;
        bool built;  // from the script under the key, else copied
    } cases[] = {
        {"scripted", true, script, keyed, true},
        {"unscripted", false, "", keyed, false},
        {"broken", true, "CREATE TABLE t (;", keyed, false},
        {"unkeyed", true, script, unkeyed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string templ = makeTemplate(c.name, c.withScript, c.script);
        const std::string store = c.folder + "/" + c.name + ".db";
        imstore::LogCapture log;
        ASSERT_TRUE(QZ_Base::MakeStoreFromTemplate(U(templ), U(store)));
        EXPECT_FALSE(fs::exists(store + ".new"));
        EXPECT_EQ(Mode(store), 0600u);
        if (c.built) {
            EXPECT_TRUE(OpensWithRawKey(store, key));
            EXPECT_FALSE(OpensWithFormerKey(store));
        } else {
            // Compared before Connect, which would rekey a copy in a keyed folder and so change
            // its bytes.
            EXPECT_EQ(FileBytes(store), FileBytes(templ));
        }
        steps.clear();
        CDBBase db;
        ASSERT_TRUE(db.Connect(store.c_str()));
        EXPECT_EQ(Content(db), rows);
        // Steps are expected for the unscripted and the broken case only: both were copied into
        // the keyed folder while still under the former key. The scripted store has the right key
        // already, and the unkeyed folder has none to change to.
        EXPECT_EQ(steps.empty(), c.built || c.folder == unkeyed) << "a copy in a keyed folder is rekeyed";
    }
    // A store that is there already stays as it is.
    const std::string store = keyed + "/scripted.db";
    {
        CDBBase db;
        ASSERT_TRUE(db.Connect(store.c_str()) && db.ExecuteSql("INSERT INTO t (id, v) VALUES (2, 'mine');"));
    }
    // The store now has a row that the template lacks, so equal bytes afterwards show that it was
    // not made anew.
    const std::string before = FileBytes(store);
    EXPECT_TRUE(QZ_Base::MakeStoreFromTemplate(U(templates + "/scripted.db"), U(store)));
    EXPECT_EQ(FileBytes(store), before);
}

TEST_F(StoreKeysTest, FilesAndFoldersAreTheUsersAloneWhateverTheUmask) {
    // With a umask of 0 nothing is masked off, so the private modes found below were set by the
    // code itself. A umask of 077 would hide a mode that was left open.
    const mode_t saved = ::umask(0);
    const std::string top = dir.File("open");
    fs::create_directories(top);
    ::chmod(top.c_str(), 0777);
    EXPECT_TRUE(QZ_Base::MakePrivateFolder(U(top + "/Account/alice/UserFace")));
    for (const char* sub : {"/Account", "/Account/alice", "/Account/alice/UserFace"}) EXPECT_EQ(Mode(top + sub), 0700u) << sub;
    EXPECT_EQ(Mode(top), 0777u) << "only what it made";
    // Named itself, an existing folder is narrowed to 0700; as the mere parent of new folders it
    // kept 0777 above.
    EXPECT_TRUE(QZ_Base::MakePrivateFolder(U(top)));
    EXPECT_EQ(Mode(top), 0700u);

    QZ_Base::SetFolderStoreKey(U(top), NewKey());
    const std::string store = top + "/Account/alice/contact.db", old = top + "/old.db";
    {
        // SQLite takes an empty file as a new database, so Connect can open it. Its mode of 0666
        // has to be narrowed like that of a store made from nothing.
        std::ofstream(old).flush();
        ::chmod(old.c_str(), 0666);
        CDBBase a, b;
        ASSERT_TRUE(a.Connect(store.c_str()));
        ASSERT_TRUE(a.ExecuteSql("CREATE TABLE t (v);"));
        ASSERT_TRUE(b.Connect(old.c_str()));
    }
    EXPECT_EQ(Mode(store), 0600u);
    EXPECT_EQ(Mode(old), 0600u);

    // One ini file is new and the other exists with mode 0644; writing a key has to leave both at
    // 0600.
    const std::string ini = top + "/Account/alice/Config.ini", shared = top + "/conf.ini";
    std::ofstream(shared) << "[Login]\n";
    ::chmod(shared.c_str(), 0644);
    EXPECT_TRUE(CIniFile(U(ini)).SetStringKey(u"1", u"RememberPwd", u"Login"));
    EXPECT_TRUE(CIniFile(U(shared)).SetStringKey(u"1", u"RememberPwd", u"Login"));
    EXPECT_EQ(Mode(ini), 0600u);
    EXPECT_EQ(Mode(shared), 0600u);
    ::umask(saved);
}

// The rekey in a child killed at each of its steps (held there) and at moments while it runs:
// the store left behind is the old one, byte for byte, or the rekeyed one, and opens with
// every row; no copy stays once it has opened.
TEST_F(StoreKeysTest, AKillDuringTheRekeyLeavesAStoreThatOpens) {
    const std::string pristine = dir.File("pristine.db");
    MakeOldStore(pristine, 4000);
    const std::vector<std::string> rows = OldContent(pristine);
    // Kept to show, byte for byte, that a store whose rekey did not finish was not touched.
    const std::string oldBytes = FileBytes(pristine);
    const std::string key = NewKey();
    // hold is the step at which the child is held, or "-" for none. killAt is the number of
    // reports after which it is killed, 0 for never.
    struct Round {
        std::string hold;
        size_t killAt;
    };
    std::vector<Round> rounds;
    // A child held at step i has made i + 1 reports, so "locked" is killed after 1 and "renamed"
    // after 7.
    for (size_t i = 0; i < kSteps.size(); ++i) rounds.push_back({kSteps[i], i + 1});
    // Nothing holds these children, so the kill lands somewhere after report 2 or 4, while the
    // work goes on. Three turns of each give different moments a chance.
    for (int i = 0; i < 3; ++i) {
        rounds.push_back({"-", 2});  // while the copy is written
        rounds.push_back({"-", 4});  // while the copy is rekeyed
    }
    rounds.push_back({"-", 0});  // not killed
    int n = 0;
    for (const Round& r : rounds) {
        SCOPED_TRACE("hold " + r.hold + ", kill after report " + std::to_string(r.killAt));
        const std::string folder = Folder("round" + std::to_string(++n)), path = folder + "/qz.db";
        fs::copy_file(pristine, path);
        // The key goes over as hex text, because a zero byte in the raw key would cut a command
        // line argument short.
        const auto run = killharness::RunUntilKilled({QZ_REKEY_CHILD, path, Hex(key), r.hold}, r.killAt,
                                                     std::chrono::seconds(60),
                                                     {killharness::OwnUserFolder(folder + "/child")});
        ASSERT_TRUE(run.error.empty()) << run.error;
        if (r.killAt == 0) {
            ASSERT_FALSE(run.killed);
            ASSERT_TRUE(WIFEXITED(run.waitStatus) && WEXITSTATUS(run.waitStatus) == 0);
            // The number is the count of rows that the pristine store has in t.
            EXPECT_EQ(run.lines.back(), "C 4000");
        } else {
            ASSERT_TRUE(run.killed) << run.lines.size() << " reports";
            ASSERT_TRUE(WIFSIGNALED(run.waitStatus) && WTERMSIG(run.waitStatus) == SIGKILL);
        }
        // The old store untouched, or the rekeyed one: nothing between.
        const bool old = OpensWithFormerKey(path), rekeyed = OpensWithRawKey(path, key);
        // Exactly one of the two keys has to open the store. If neither did, the kill would have
        // left a broken file.
        EXPECT_NE(old, rekeyed);
        if (old) {
            EXPECT_EQ(FileBytes(path), oldBytes);
        }
        // Once "renamed" is reported the rekeyed store is in place, so a kill at that point can no
        // longer leave the old one. For earlier steps either outcome is accepted.
        if (r.hold == "renamed" || r.killAt == 0) {
            EXPECT_TRUE(rekeyed);
        }
        // The next start opens it, rekeyed, with every row.
        QZ_Base::SetFolderStoreKey(U(folder), key);
        {
            // Connect has to cope with both outcomes: an old store is rekeyed now, a rekeyed one
            // is opened as it is, and a copy left by the killed child must be gone afterwards.
            CDBBase db;
            ASSERT_TRUE(db.Connect(path.c_str()));
            CDBQuery check;
            ASSERT_TRUE(db.SelectSql("PRAGMA integrity_check;", check));
            EXPECT_EQ(check.GetStringField(0), "ok");
            EXPECT_EQ(Content(db), rows);
        }
        EXPECT_TRUE(OpensWithRawKey(path, key));
        EXPECT_FALSE(Leftovers(folder));
    }
}
