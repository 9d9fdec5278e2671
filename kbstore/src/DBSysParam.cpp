// System parameters (Sys), file types (FileType and the extension map), counters (Total)
// and the seeding of content.db.
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "DBUnit.h"
#include "global/DBProcess.h"
#include "qzbase/QZText.h"

using namespace kbstore;

namespace {

// The process-wide map from extension (lower case, with its dot) to FileTypeID.
std::mutex g_typeLock;
// An id below 1 may be stored here when no type was found. Readers therefore test for >= 1 and
// treat such an entry as missing.
std::map<std::u16string, int64_t> g_types;
// Tells a map that was never filled from one that is filled but lacks an extension.
bool g_typesLoaded = false;

// The extension of the last part of a name or path ("/a.b/README" has none).
std::u16string ExtensionOf(const std::u16string& fileName) {
    size_t slash = fileName.find_last_of(u"/\\");
    std::u16string name = slash == std::u16string::npos ? fileName : fileName.substr(slash + 1);
    size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos) return {};
    // The dot stays and only the last extension counts: "Photo.JPG" gives ".jpg", "x.tar.gz" gives
    // ".gz".
    return ToLowerAscii(name.substr(dot));
}

// Commits every this many rows in long jobs.
constexpr size_t kBatch = 1000;

}  // namespace

namespace kbstore {
// Clearing the flag together with the map makes the next lookup read the table again, which
// matters when another store is opened in the same process.
void ForgetFileTypes() {
    std::lock_guard<std::mutex> lock(g_typeLock);
    g_types.clear();
    g_typesLoaded = false;
}
}  // namespace kbstore

// Inserts the parameter if it is new, then sets its value in either case. IGNORE passes over a row
// that breaks a uniqueness rule of the table, and the UPDATE takes care of that one by type and
// name. paramId therefore only matters for a new row. The first four values belong to the INSERT,
// the last three to the UPDATE.
bool CDBProcess::SaveSysParam(const std::u16string& paramType, const std::u16string& name, const std::u16string& value,
                              const std::u16string& paramId) {
    m_log.info(u"CDBProcess::SaveSysParam(%s, %s, %s, %s)", paramType.c_str(), name.c_str(), value.c_str(),
               paramId.c_str());
    auto type = ParseId(paramType);
    if (!type) return false;
    return WriteUnit(Db(kQz),
                     "INSERT OR IGNORE INTO Sys (ParamID, ParamType, ParamName, ParamValue) VALUES (?, ?, ?, ?);"
                     "UPDATE Sys SET ParamValue = ? WHERE ParamType = ? AND ParamName = ?;",
                     {paramId, *type, name, value, value, *type, name}, true);
}

// Looks by name alone, whatever the ParamType; if several types use the name, the row with the
// lowest rowid wins.
void CDBProcess::LoadSysParam(const std::u16string& name, std::u16string& value, const std::u16string& defaultValue) {
    m_log.info(u"CDBProcess::LoadSysParam(%s, %s)", name.c_str(), defaultValue.c_str());
    value = ReadTextUnit(Db(kQz), "SELECT ParamValue FROM Sys WHERE ParamName = ? ORDER BY rowid LIMIT 1;", {name})
                .value_or(defaultValue);
}

void CDBProcess::GetUserInfo(std::vector<stUserInfo>& users) {
    m_log.info("CDBProcess::GetUserInfo()");
    users.clear();
    EachRowUnit(Db(kQz), "SELECT ParamName, ParamValue FROM Sys WHERE ParamType = 2 ORDER BY rowid;", {},
                [&](CDBQuery& q) {
                    users.push_back({Text(q, 0), Text(q, 1)});
                });
}

void CDBProcess::GetUserAllInfo(std::vector<stUserInfo>& users) {
    m_log.info("CDBProcess::GetUserAllInfo()");
    users.clear();
    EachRowUnit(Db(kQz), "SELECT ParamName, ParamValue FROM Sys ORDER BY ParamID DESC;", {}, [&](CDBQuery& q) {
        users.push_back({Text(q, 0), Text(q, 1)});
    });
}

// Reads the table before taking g_typeLock, so that lookups do not wait for the database. If the
// read fails the flag stays false, and the next unknown extension tries again. Entries are merged
// into the map, not replaced as a whole.
void CDBProcess::LoadFileType() {
    m_log.info("CDBProcess::LoadFileType()");
    std::vector<std::pair<int64_t, std::u16string>> rows;
    if (!EachRowUnit(Db(kQz), "SELECT FileTypeID, FileExt FROM FileType ORDER BY FileTypeID DESC;", {},
                     [&](CDBQuery& q) { rows.emplace_back(q.GetIntField(0), Text(q, 1)); }))
        return;
    std::lock_guard<std::mutex> lock(g_typeLock);
    // Rows read later (smaller ids) win.
    for (const auto& [id, list] : rows) {
        size_t start = 0;
        for (;;) {
            // Splits at commas, so ".doc, .XLS,,.txt" yields ".doc", ".xls" and ".txt"; blanks are
            // trimmed and empty pieces dropped. If types 5 and 2 both list ".txt", 5 is entered
            // first and 2 then replaces it.
            size_t comma = list.find(u',', start);
            std::u16string piece =
                Trim(list.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start));
            if (!piece.empty()) g_types[ToLowerAscii(piece)] = id;
            if (comma == std::u16string::npos) break;
            start = comma + 1;
        }
    }
    g_typesLoaded = true;
}

// Tries the map, then a first load of the table, and at last enters the extension in the catch-all
// type. A name without an extension is type "1". g_typeLock is released around each database step,
// so the map has to be searched again each time it is retaken.
std::u16string CDBProcess::GetFileTypeIDEX(const std::u16string& fileName) {
    m_log.info(u"CDBProcess::GetFileTypeIDEX(%s)", fileName.c_str());
    std::u16string ext = ExtensionOf(fileName);
    if (ext.empty()) return u"1";
    bool loaded;
    {
        std::lock_guard<std::mutex> lock(g_typeLock);
        loaded = g_typesLoaded;
        auto it = g_types.find(ext);
        if (it != g_types.end() && it->second >= 1) return IdText(it->second);
    }
    if (!loaded) {
        // First use: the types of the table before anything is filed under the catch-all.
        LoadFileType();
        std::lock_guard<std::mutex> lock(g_typeLock);
        auto it = g_types.find(ext);
        if (it != g_types.end() && it->second >= 1) return IdText(it->second);
    }
    // An unknown extension joins the catch-all type, once: the update is skipped when any
    // type already lists it as a whole entry.
    int64_t catchAll = 0;
    {
        CDBUnit unit(Db(kQz));
        if (unit.Ok()) {
            catchAll =
                ReadInt(Db(kQz), "SELECT FileTypeID FROM FileType WHERE AttType = 6 ORDER BY FileTypeID LIMIT 1;", {})
                    .value_or(0);
            bool ok = true;
            // Without a type of AttType 6 nothing is written and the answer becomes "0".
            if (catchAll > 0) {
                // Commas are put around both the list and the extension so that only whole entries
                // match: ",.abc," does not contain ",.ab,". Blanks and case in the list are evened
                // out for the comparison only; ext is in lower case already.
                ok = Exec(Db(kQz),
                          "UPDATE FileType SET FileExt = CASE WHEN FileExt = '' THEN ?1 ELSE FileExt || ',' || ?1 END "
                          "WHERE FileTypeID = ?2 AND NOT EXISTS (SELECT 1 FROM FileType "
                          "WHERE instr(',' || lower(replace(FileExt, ' ', '')) || ',', ',' || ?1 || ',') > 0);",
                          {ext, catchAll});
                // Another type may list it already (its map entry was missing): that type wins.
                auto listed = ReadInt(Db(kQz),
                                      "SELECT FileTypeID FROM FileType WHERE instr(',' || lower(replace(FileExt, ' ', "
                                      "'')) || ',', ',' || ? || ',') > 0 ORDER BY FileTypeID LIMIT 1;",
                                      {ext});
                if (ok && listed) catchAll = *listed;
            }
            // If the unit fails the table does not list the extension, so no id may be remembered
            // for it.
            if (!unit.Finish(ok)) catchAll = 0;
        }
    }
    std::lock_guard<std::mutex> lock(g_typeLock);
    // Another thread may have entered the extension while the lock was free. Its valid id is kept,
    // so that both callers get the same answer.
    auto it = g_types.find(ext);
    if (it != g_types.end() && it->second >= 1) return IdText(it->second);
    // A 0 stored here is no lasting answer: it fails the >= 1 test, and the next call goes to the
    // database again.
    g_types[ext] = catchAll;
    return IdText(catchAll);
}

// Answers 1 only if the type's IsCanOpen is not 0; a type without a row counts as 0. The question
// can change the table, since GetFileTypeIDEX enters an unknown extension there.
int CDBProcess::IsFileCanOpenByQZ(const std::u16string& path) {
    m_log.info(u"CDBProcess::IsFileCanOpenByQZ(%s)", path.c_str());
    auto type = ParseId(GetFileTypeIDEX(path));
    if (!type) return 0;
    auto open = ReadIntUnit(Db(kQz), "SELECT IsCanOpen FROM FileType WHERE FileTypeID = ?;", {*type});
    return open.value_or(0) != 0 ? 1 : 0;
}

void CDBProcess::GetTypeFileCountInfo(std::vector<stTypeFileCountInfo>& counts) {
    m_log.info("CDBProcess::GetTypeFileCountInfo()");
    EachRowUnit(Db(kQz), "SELECT TotalName, TotalValue FROM Total WHERE TotalType = 2 ORDER BY rowid;", {},
                [&](CDBQuery& q) {
                    // TotalName holds the AttType as text, as SaveFileAttDocCount expects it; a
                    // name that is no number becomes 0.
                    counts.push_back({static_cast<int>(ParseId(Text(q, 0)).value_or(0)), Text(q, 1)});
                });
}

void CDBProcess::GetDocCountByTypeID(const std::u16string& attType, std::u16string& count) {
    m_log.info(u"CDBProcess::GetDocCountByTypeID(%s)", attType.c_str());
    // Set first, so that a malformed type id leaves "0" and not the caller's old text.
    count.assign(1, u'0');
    auto att = ParseId(attType);
    if (!att) return;
    // Counted afresh from Document instead of read from Total. Status is not tested, so documents
    // in the recycle bin are included.
    count = ReadTextUnit(Db(kQz),
                         "SELECT COUNT(*) FROM Document d JOIN FileType t ON t.FileTypeID = d.FileTypeID "
                         "WHERE t.AttType = ? AND d.FolderID IN (SELECT FolderID FROM AllMonitorFolder);",
                         {*att})
                .value_or(u"0");
}

// Reads the stored total, which is only as recent as the last SaveMonitorDocCountData.
int CDBProcess::GetCtrlFileNumNewFunc() {
    m_log.info("CDBProcess::GetCtrlFileNumNewFunc()");
    auto value = ReadIntUnit(Db(kQz), "SELECT TotalValue FROM Total WHERE TotalType = 1 ORDER BY rowid LIMIT 1;", {});
    return static_cast<int>(value.value_or(0));
}

// Only updates: the DocCount row must already exist in Total. AllMonitorFolder has to be current,
// which StartUpdateTotal ensures by calling GenMonitorFolder first. Types with AttType 5 and
// recycled documents are left out.
void CDBProcess::SaveMonitorDocCountData() {
    m_log.info("CDBProcess::SaveMonitorDocCountData()");
    WriteUnit(Db(kQz),
              "UPDATE Total SET TotalValue = (SELECT COUNT(*) FROM Document d "
              "JOIN FileType t ON t.FileTypeID = d.FileTypeID "
              "WHERE d.FolderID IN (SELECT FolderID FROM AllMonitorFolder) AND t.AttType <> 5 "
              "AND d.Status <> 1) WHERE TotalType = 1 AND TotalName = 'DocCount';");
}

void CDBProcess::SaveFileAttDocCount() {
    m_log.info("CDBProcess::SaveFileAttDocCount()");
    CDBUnit unit(Db(kQz), true);
    if (!unit.Ok()) return;
    bool ok = true;
    for (int kind : {1, 2, 3, 4, 6}) {
        // Kinds 2 and 4 count documents in the recycle bin too.
        const bool withRecycled = kind == 2 || kind == 4;
        // After one failure the remaining kinds are skipped, and the unit is told of it. TotalName
        // is text, hence the CAST: kind 3 updates the row named '3'.
        ok =
            ok && Exec(Db(kQz),
                       withRecycled ? "UPDATE Total SET TotalValue = (SELECT COUNT(*) FROM Document d "
                                      "JOIN FileType t ON t.FileTypeID = d.FileTypeID "
                                      "WHERE d.FolderID IN (SELECT FolderID FROM AllMonitorFolder) AND t.AttType = ?1) "
                                      "WHERE TotalType = 2 AND TotalName = CAST(?1 AS TEXT);"
                                    : "UPDATE Total SET TotalValue = (SELECT COUNT(*) FROM Document d "
                                      "JOIN FileType t ON t.FileTypeID = d.FileTypeID "
                                      "WHERE d.FolderID IN (SELECT FolderID FROM AllMonitorFolder) AND t.AttType = ?1 "
                                      "AND d.Status <> 1) WHERE TotalType = 2 AND TotalName = CAST(?1 AS TEXT);",
                       {kind});
    }
    unit.Finish(ok);
}

// Gives each document a row in content.db with its name as the first content. IGNORE passes over a
// document that already has one, so captured text is not overwritten and the job can be run again.
// The list is read completely before content.db is written.
void CDBProcess::LoadData() {
    m_log.info("CDBProcess::LoadData()");
    std::vector<std::pair<int64_t, std::u16string>> docs;
    {
        EachRowUnit(Db(kQz), "SELECT DocID, DocName FROM Document ORDER BY DocID;", {},
                    [&](CDBQuery& q) { docs.emplace_back(ParseId(Text(q, 0)).value_or(0), Text(q, 1)); });
    }
    // Bounded units, so that other threads get their turn during a long seeding.
    for (size_t start = 0; start < docs.size(); start += kBatch) {
        CDBUnit unit(Db(kContent), true);
        if (!unit.Ok()) return;
        bool ok = true;
        for (size_t i = start; i < docs.size() && i < start + kBatch && ok; ++i)
            ok = Exec(Db(kContent),
                      "INSERT OR IGNORE INTO DocContent (DocID, DocName, Content, CreateTime, ModifyTime, SegnTime, "
                      "TagList, Remark) VALUES (?1, ?2, ?2, '', '', '', '', '');",
                      {docs[i].first, docs[i].second});
        // Units finished earlier stay, and a later run fills in what is still absent.
        if (!unit.Finish(ok)) return;
    }
}
