/*
 * Rebuilds a damaged SQLite database into a new file beside it and then puts that file in its
 * place. The schema is read first; CRebuild then recreates it in the new file and has CTableCopy
 * carry over the rows that can still be read. Verify reopens the result and compares it with the
 * row counts from the copying. Only after that is the new file flushed and renamed over the old
 * one, so a failure at an earlier step leaves the original in place. Errors travel as CDBException
 * up to RepairDBForErrorKey, which turns them into result codes.
 */
#include "qzbase/SqliteFixTool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "BaseInternal.h"
#include "qzbase/AppLog.h"
#include "SqlWrapper.h"
#include "qzbase/QZText.h"

using namespace QZ_Base::detail;

namespace {

// One sqlite_master row that has an SQL text: a table, index, view or trigger.
struct SchemaEntry {
    std::string type;
    std::string name;
    std::string sql;
};

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    // The comparison ignores ASCII case and stops at the end of the text, so a text shorter than
    // the prefix does not match.
    return sqlite3_strnicmp(text.c_str(), prefix, static_cast<int>(strlen(prefix))) == 0;
}

// The formats use %w inside double quotes, which doubles any quote in the name: a"b is written as
// "a""b". If SQLite cannot allocate the text, the result is empty.
std::string Quoted(const char* format, const std::string& name) {
    char* text = sqlite3_mprintf(format, name.c_str());
    std::string out = text ? text : "";
    sqlite3_free(text);
    return out;
}

class CConnection {
public:
    CConnection(const std::string& path, int flags, bool encrypted, const std::string& key) {
        int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK) ThrowSqlite(m_db, rc);
        // The key has to be set before the first statement that reads the file.
        if (encrypted) ApplyKey(m_db, key);
        // Nothing of the database goes into temporary files.
        ExecPlain(m_db, "PRAGMA temp_store = MEMORY;");
    }
    ~CConnection() { sqlite3_close_v2(m_db); }
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;
    sqlite3* Get() const { return m_db; }

    int64_t ReadInt(const char* sql) {
        CStmtGuard stmt(Prepare(m_db, sql));
        int rc = sqlite3_step(stmt.Get());
        // A statement that ends without a row counts as a failure too, so the caller always gets a
        // real value.
        if (rc != SQLITE_ROW) ThrowSqlite(m_db, rc);
        return sqlite3_column_int64(stmt.Get(), 0);
    }

private:
    sqlite3* m_db = nullptr;
};

// Copies what can be read of one table: forwards until the first unreadable page, then the
// rows after the damage, found by reading backwards from the end. Rows keep their order.
class CTableCopy {
public:
    CTableCopy(sqlite3* from, sqlite3* to, const std::string& table) : m_from(from), m_to(to), m_table(table) {}

    // Number of rows written.
    int64_t Run() {
        const std::string sql = Quoted("SELECT rowid, * FROM \"%w\" WHERE rowid >= ? ORDER BY rowid;", m_table);
        sqlite3_stmt* probe = nullptr;
        // A table declared WITHOUT ROWID has no such column, so preparing the query fails and
        // shows which way to copy. If preparing failed for another reason, the plain SELECT below
        // throws.
        bool withRowid = sqlite3_prepare_v2(m_from, sql.c_str(), -1, &probe, nullptr) == SQLITE_OK;
        sqlite3_finalize(probe);
        if (!withRowid) {
            CStmtGuard all(Prepare(m_from, Quoted("SELECT * FROM \"%w\";", m_table).c_str()));
            // Without a rowid there is no point to resume from: the copy ends at the first error
            // and keeps what was read.
            CopyRows(all.Get(), 0, nullptr);
            return m_copied;
        }
        // Starting at the lowest possible rowid includes negative ones. If not even one row can be
        // read, the value remains and the backward search covers the whole table.
        int64_t last = LLONG_MIN;
        {
            CStmtGuard forward(Prepare(m_from, sql.c_str()));
            sqlite3_bind_int64(forward.Get(), 1, last);
            if (CopyRows(forward.Get(), 1, &last)) return m_copied;
        }
        int64_t resume = 0;
        // Say rows 1 to 100 exist and the page with 41 to 60 is unreadable. The forward pass
        // copies 1 to 40 and leaves last at 40; reading backwards goes from 100 down to 61 and
        // fails, so resume is 61 and the final pass copies 61 to 100.
        if (FirstRowidAfterDamage(last, resume)) {
            CStmtGuard rest(Prepare(m_from, sql.c_str()));
            // Seeking to the row itself passes the damaged page by.
            sqlite3_bind_int64(rest.Get(), 1, resume);
            CopyRows(rest.Get(), 1, nullptr);
        }
        return m_copied;
    }

private:
    // The smallest rowid above `after` that reading backwards from the end reaches.
    bool FirstRowidAfterDamage(int64_t after, int64_t& first) {
        // The strict bound keeps rows that the forward pass has already read from being copied
        // twice.
        std::string sql = Quoted("SELECT rowid FROM \"%w\" WHERE rowid > ? ORDER BY rowid DESC;", m_table);
        CStmtGuard stmt(Prepare(m_from, sql.c_str()));
        sqlite3_bind_int64(stmt.Get(), 1, after);
        bool found = false;
        // Rows arrive in falling order, so the value kept when the loop ends, at an error or at
        // the bound, is the smallest one reached.
        while (sqlite3_step(stmt.Get()) == SQLITE_ROW) {
            first = sqlite3_column_int64(stmt.Get(), 0);
            found = true;
        }
        return found;
    }

    // Copies the rows of `select` without its first `skip` columns; false when reading
    // stopped at an error. The last rowid read (column 0) goes to *lastRowid when given.
    bool CopyRows(sqlite3_stmt* select, int skip, int64_t* lastRowid) {
        // skip is 1 when the query puts the rowid in front and 0 for the plain SELECT, so columns
        // is the table's own column count.
        int columns = sqlite3_column_count(select) - skip;
        // Prepared once and kept for the pass after the damage. Three columns give VALUES(?,?,?).
        if (!m_insert.Get()) {
            std::string ins = Quoted("INSERT INTO \"%w\" VALUES(", m_table);
            for (int i = 0; i < columns; ++i) ins += i ? ",?" : "?";
            ins += ");";
            m_insert.Reset(Prepare(m_to, ins.c_str()));
        }
        int rc;
        while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
            // Noted before the insert, since it marks how far reading got, even if the row is then
            // rejected.
            if (lastRowid) *lastRowid = sqlite3_column_int64(select, 0);
            for (int i = 0; i < columns; ++i)
                sqlite3_bind_value(m_insert.Get(), i + 1, sqlite3_column_value(select, i + skip));
            // A row that breaks a constraint of the table is left out, as a reload would.
            if (sqlite3_step(m_insert.Get()) == SQLITE_DONE) ++m_copied;
            // The reset is needed after a failed insert as well: SQLite refuses new bindings on a
            // statement that has not been reset.
            sqlite3_reset(m_insert.Get());
            sqlite3_clear_bindings(m_insert.Get());
        }
        return rc == SQLITE_DONE;
    }

    sqlite3* m_from;
    sqlite3* m_to;
    std::string m_table;
    CStmtGuard m_insert;
    int64_t m_copied = 0;
};

// Writes the new database in one transaction, in the order tables, indexes, rows, counters,
// virtual tables, then views and triggers. An error leaves by exception before the COMMIT, and the
// caller deletes the unfinished file.
class CRebuild {
public:
    CRebuild(CConnection& from, sqlite3* to) : m_from(from), m_to(to) {}

    // Returns the rows written per ordinary table.
    std::map<std::string, int64_t> Run(const std::vector<SchemaEntry>& schema) {
        std::map<std::string, int64_t> counts;
        std::vector<const SchemaEntry*> tables, virtuals, later;
        bool hasSequence = false;
        for (const SchemaEntry& e : schema) {
            if (e.type == "table") {
                // Only noted here: SQLite creates this table in the target by itself when an
                // AUTOINCREMENT table is made.
                if (e.name == "sqlite_sequence") hasSequence = true;
                if (StartsWithNoCase(e.name, "sqlite_")) continue;  // made by SQLite itself
                (StartsWithNoCase(e.sql, "CREATE VIRTUAL TABLE") ? virtuals : tables).push_back(&e);
            } else if (e.type != "index") {
                // Views and triggers wait until the rows are in, as a trigger created earlier
                // would fire on the copied rows and change the data.
                later.push_back(&e);
            }
        }
        ExecPlain(m_to, "BEGIN;");
        for (const SchemaEntry* e : tables) ExecPlain(m_to, e->sql.c_str());
        // Indexes first, so that rows breaking a unique index are left out instead of
        // failing the index.
        for (const SchemaEntry& e : schema)
            if (e.type == "index" && !StartsWithNoCase(e.name, "sqlite_")) ExecPlain(m_to, e.sql.c_str());
        for (const SchemaEntry* e : tables) counts[e->name] = CTableCopy(m_from.Get(), m_to, e->name).Run();
        // Has to follow the row copies, because inserting into AUTOINCREMENT tables updates these
        // counters as well.
        if (hasSequence) CopySequence();
        if (!virtuals.empty()) {
            // A virtual table's declaration goes in as it stands; its content lives in the
            // shadow tables copied above.
            ExecPlain(m_to, "PRAGMA writable_schema = ON;");
            // writable_schema must be on for this insert, since SQLite otherwise refuses direct
            // changes to sqlite_master. The root page is 0 because a virtual table has no b-tree
            // of its own.
            CStmtGuard ins(Prepare(m_to,
                                   "INSERT INTO sqlite_master(type, name, tbl_name, rootpage, sql) "
                                   "VALUES('table', ?, ?, 0, ?);"));
            for (const SchemaEntry* e : virtuals) {
                sqlite3_bind_text(ins.Get(), 1, e->name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(ins.Get(), 2, e->name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(ins.Get(), 3, e->sql.c_str(), -1, SQLITE_TRANSIENT);
                int rc = sqlite3_step(ins.Get());
                if (rc != SQLITE_DONE) ThrowSqlite(m_to, rc);
                sqlite3_reset(ins.Get());
            }
            ExecPlain(m_to, "PRAGMA writable_schema = OFF;");
        }
        for (const SchemaEntry* e : later) ExecPlain(m_to, e->sql.c_str());
        ExecPlain(m_to, "COMMIT;");
        return counts;
    }

private:
    // The counters of AUTOINCREMENT tables, as far as they can be read.
    void CopySequence() {
        sqlite3_stmt* raw = nullptr;
        // Prepared directly rather than through Prepare, so that an unreadable counter table does
        // not end the repair. The counters SQLite set while the rows were inserted then remain.
        if (sqlite3_prepare_v2(m_from.Get(), "SELECT name, seq FROM sqlite_sequence;", -1, &raw, nullptr) != SQLITE_OK) {
            sqlite3_finalize(raw);
            return;
        }
        CStmtGuard select(raw);
        // Removes the counters that the row copies produced, so that the source's values do not
        // end up beside them as second rows.
        ExecPlain(m_to, "DELETE FROM sqlite_sequence;");
        CStmtGuard ins(Prepare(m_to, "INSERT INTO sqlite_sequence(name, seq) VALUES(?, ?);"));
        while (sqlite3_step(select.Get()) == SQLITE_ROW) {
            sqlite3_bind_value(ins.Get(), 1, sqlite3_column_value(select.Get(), 0));
            sqlite3_bind_value(ins.Get(), 2, sqlite3_column_value(select.Get(), 1));
            sqlite3_step(ins.Get());
            sqlite3_reset(ins.Get());
        }
    }

    CConnection& m_from;
    sqlite3* m_to;
};

std::vector<SchemaEntry> ReadSchema(sqlite3* db) {
    std::vector<SchemaEntry> schema;
    // Indexes that SQLite makes for UNIQUE and PRIMARY KEY have a null sql and are left out; they
    // come back with their table. Rowid order keeps the order in which the objects are stored in
    // the schema.
    CStmtGuard stmt(Prepare(db, "SELECT type, name, sql FROM sqlite_master WHERE sql NOT NULL ORDER BY rowid;"));
    int rc;
    while ((rc = sqlite3_step(stmt.Get())) == SQLITE_ROW) {
        SchemaEntry e;
        e.type = reinterpret_cast<const char*>(sqlite3_column_text(stmt.Get(), 0));
        e.name = reinterpret_cast<const char*>(sqlite3_column_text(stmt.Get(), 1));
        e.sql = reinterpret_cast<const char*>(sqlite3_column_text(stmt.Get(), 2));
        schema.push_back(std::move(e));
    }
    // Unlike table rows, a schema that can be read only in part is not accepted.
    if (rc != SQLITE_DONE) ThrowSqlite(db, rc);
    return schema;
}

// Opens the finished file afresh with the same key, which also shows that it can be read with that
// key. Any mismatch throws, before the original has been replaced.
void Verify(const std::string& path, bool encrypted, const std::string& key,
            const std::map<std::string, int64_t>& counts) {
    CConnection db(path, SQLITE_OPEN_READONLY, encrypted, key);
    CStmtGuard check(Prepare(db.Get(), "PRAGMA integrity_check;"));
    int rc = sqlite3_step(check.Get());
    if (rc != SQLITE_ROW) ThrowSqlite(db.Get(), rc);
    const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(check.Get(), 0));
    // integrity_check answers with the single row "ok" when it finds nothing; otherwise its first
    // row describes a problem and goes into the message.
    if (!verdict || strcmp(verdict, "ok") != 0) ThrowWrapper(std::string("Integrity check: ") + (verdict ? verdict : ""));
    // The counts are of rows written, not of rows the source once had, so rows lost to damage do
    // not fail this check.
    for (const auto& [table, count] : counts) {
        if (db.ReadInt(Quoted("SELECT COUNT(*) FROM \"%w\";", table).c_str()) != count)
            ThrowWrapper("Row count differs in the rebuilt table " + table);
    }
}

// Serves files and directories alike, as fsync also works on a descriptor opened for reading only.
bool SyncPath(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

}  // namespace

SqliteFixTool::SqliteFixTool(const std::u16string& path) {
    std::u16string normal = path;
    for (char16_t& c : normal)
        if (c == u'\\') c = u'/';
    // "data\a.db" becomes folder "data/" and name "a.db". The slash stays with the folder, so
    // joining the two gives the path back. A path ending in a slash leaves the name empty, which
    // the repair answers with kNothingDone.
    size_t slash = normal.rfind(u'/');
    if (slash == std::u16string::npos) {
        m_fileName = normal;
    } else {
        m_folder = normal.substr(0, slash + 1);
        m_fileName = normal.substr(slash + 1);
    }
}

bool SqliteFixTool::CheckTheDBPath(const std::u16string& path) {
    struct stat st {};
    return !path.empty() && stat(QZ_Base::UnicodeToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SqliteFixTool::RepairDB(bool encrypted, const std::u16string& key) {
    return RepairDBForErrorKey(encrypted, key) == kRepaired;
}

int SqliteFixTool::RepairDBForErrorKey(bool encrypted, const std::u16string& key) {
    if (m_fileName.empty()) return kNothingDone;
    const std::u16string full = m_folder + m_fileName;
    if (!CheckTheDBPath(full)) return kNothingDone;
    m_key = key;
    const std::string path = QZ_Base::UnicodeToUtf8(full);
    const std::string keyText = QZ_Base::UnicodeToUtf8(m_key);
    const std::string folder = m_folder.empty() ? std::string(".") : QZ_Base::UnicodeToUtf8(m_folder);

    // The original is only ever read.
    std::unique_ptr<CConnection> source;
    std::vector<SchemaEntry> schema;
    // Opening and keying do not show a wrong key; the first read of the schema does. Both steps
    // therefore share this block and end in kCannotRead.
    try {
        source = std::make_unique<CConnection>(path, SQLITE_OPEN_READONLY, encrypted, keyText);
        schema = ReadSchema(source->Get());
    } catch (const CDBException& e) {
        QZ_Base::detail::BaseLog().error("Error: RepairDB() cannot read %s: %s", path.c_str(), e.Message().c_str());
        return kCannotRead;
    }

    // The file is made in the same folder because rename cannot cross file systems. mkstemp
    // replaces the X's in the string itself, so scratch holds the real name afterwards.
    std::string scratch = (m_folder.empty() ? std::string() : folder) + "." + QZ_Base::UnicodeToUtf8(m_fileName) +
                          ".repair-XXXXXX";
    int fd = mkstemp(scratch.data());
    if (fd < 0) {
        QZ_Base::detail::BaseLog().error("Error: RepairDB() cannot create a file beside %s. ErrorID = %d\n", path.c_str(), errno);
        return kCannotRebuild;
    }
    close(fd);
    try {
        std::map<std::string, int64_t> counts;
        {
            // The empty file from mkstemp counts as a new database, so no create flag is needed.
            // The inner block closes this connection before Verify opens the file.
            CConnection target(scratch, SQLITE_OPEN_READWRITE, encrypted, keyText);
            int64_t autoVacuum = source->ReadInt("PRAGMA auto_vacuum;");
            int64_t userVersion = source->ReadInt("PRAGMA user_version;");
            // auto_vacuum has to be set before the first table exists. The fast journal and sync
            // settings are acceptable because a failed scratch file is deleted and a good one is
            // flushed below.
            ExecPlain(target.Get(), ("PRAGMA auto_vacuum = " + std::to_string(autoVacuum) +
                                     "; PRAGMA user_version = " + std::to_string(userVersion) +
                                     "; PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF;")
                                        .c_str());
            counts = CRebuild(*source, target.Get()).Run(schema);
        }
        source.reset();
        Verify(scratch, encrypted, keyText, counts);
        struct stat st {};
        if (stat(path.c_str(), &st) == 0) {
            // mkstemp gives mode 0600, so the original's permissions are carried over; the mask
            // drops the file type bits, turning 0100644 into 0644.
            chmod(scratch.c_str(), st.st_mode & 07777);
            if (chown(scratch.c_str(), st.st_uid, st.st_gid) != 0) {
                // Another owner cannot be given by an ordinary user; the copy stays the caller's.
            }
        }
        // Flushed before the rename, so that after a crash the database's name does not lead to
        // contents that never reached the disk.
        if (!SyncPath(scratch, O_RDONLY)) ThrowWrapper("Cannot flush the rebuilt database");
        if (rename(scratch.c_str(), path.c_str()) != 0) ThrowWrapper("Cannot replace the database");
        // Makes the rename itself durable. The result is not checked because the replacement has
        // already happened.
        SyncPath(folder, O_RDONLY | O_DIRECTORY);
    } catch (const CDBException& e) {
        QZ_Base::detail::BaseLog().error("Error: RepairDB() cannot rebuild %s: %s", path.c_str(), e.Message().c_str());
        // The rename is the last step that can throw, so whenever this runs the original is still
        // under its own name.
        unlink(scratch.c_str());
        return kCannotRebuild;
    }
    return kRepaired;
}
