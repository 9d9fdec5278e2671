// Folders: the tree of library folders and site types in Folder of qz.db.
#include <unistd.h>

#include <algorithm>

#include "DBUnit.h"
#include "global/DBProcess.h"
#include "qzbase/QZText.h"

using namespace kbstore;

namespace {

// FolderRow reads these columns by position, so a column added, removed or moved here needs the
// same change there and in the field order of stFolderInfo.
const char kFolderColumns[] = "FolderID, FolderName, FolderPath, ParentFolderID, Status";

// The structure is filled by position: the text of column 0 goes into its first field, and so on
// through column 4.
stFolderInfo FolderRow(const CDBQuery& q) {
    return {Text(q, 0), Text(q, 1), Text(q, 2), Text(q, 3), Text(q, 4)};
}

}  // namespace

std::u16string CDBProcess::GetFolderNameByID(const std::u16string& folderId) {
    m_log.info(u"CDBProcess::GetFolderNameByID(%s)", folderId.c_str());
    auto id = ParseId(folderId);
    if (!id) return {};
    auto name = ReadTextUnit(Db(kQz), "SELECT FolderName FROM Folder WHERE FolderID = ?;", {*id});
    return name.value_or(u"");
}

// Finds a folder by its full path, given with or without the final slash, and answers u"0" when
// there is none. Recycled folders are found as well, since Status is not tested. Should several
// rows fit, the lowest FolderID wins, so repeated calls agree.
std::u16string CDBProcess::GetFolderIDFromURL(const std::u16string& folderPath) {
    m_log.info(u"CDBProcess::GetFolderIDFromURL(%s)", folderPath.c_str());
    std::u16string name, parent;
    if (folderPath.empty() || !SplitFolderPath(WithSlash(folderPath), name, parent)) return u"0";
    // The same rows as uv_FolderPath's path = the argument, found through the name index.
    std::u16string parentSlash = parent == u"/" ? parent : parent + u"/";
    // FolderPath holds the directory that contains the folder, not the folder's own path. For
    // "/a/b" the row has the name "b" and the path "/a" or "/a/", and the IN list covers both
    // spellings.
    auto id = ReadTextUnit(Db(kQz),
                           "SELECT FolderID FROM Folder WHERE FolderName = ? AND FolderPath IN (?, ?) "
                           "ORDER BY FolderID LIMIT 1;",
                           {name, parent, parentSlash});
    return id.value_or(u"0");
}

// Here path is the containing directory and must equal the stored text exactly: "/a" does not find
// a row that holds "/a/". A miss gives an empty text, while GetFolderIDFromURL gives u"0".
std::u16string CDBProcess::GetFolderIDByFolerNameAndPath(const std::u16string& name, const std::u16string& path) {
    m_log.info(u"CDBProcess::GetFolderIDByFolerNameAndPath(%s, %s)", name.c_str(), path.c_str());
    auto id = ReadTextUnit(
        Db(kQz), "SELECT FolderID FROM Folder WHERE FolderName = ? AND FolderPath = ? ORDER BY FolderID LIMIT 1;",
        {name, path});
    return id.value_or(u"");
}

// Goes by the parent's id and not by a path, so it also reaches folders that have no FolderPath. A
// miss, or a parent id that does not parse, gives u"0".
std::u16string CDBProcess::GetFolderIDByFolderNameAndParentFolderID(const std::u16string& name,
                                                                    const std::u16string& parentId) {
    m_log.info(u"CDBProcess::GetFolderIDByFolderNameAndParentFolderID(%s, %s)", name.c_str(), parentId.c_str());
    auto parent = ParseId(parentId);
    if (!parent) return u"0";
    auto id = ReadTextUnit(Db(kQz),
                           "SELECT FolderID FROM Folder WHERE FolderName = ? AND ParentFolderID = ? "
                           "ORDER BY FolderID LIMIT 1;",
                           {name, *parent});
    return id.value_or(u"0");
}

// Depends on u"0" as the sign for a miss in the lookup. A folder in the recycle state still
// occupies its name, because the lookup does not test Status.
bool CDBProcess::IsCanUsedByFolderName(const std::u16string& name, const std::u16string& parentId) {
    m_log.info(u"CDBProcess::IsCanUsedByFolderName(%s, %s)", name.c_str(), parentId.c_str());
    return GetFolderIDByFolderNameAndParentFolderID(name, parentId) == u"0";
}

// Gives the folder's own full path without the final slash, except for the root, which stays "/".
// The view's "/a/b/" thus becomes "/a/b". An unknown id leaves path empty, because it is cleared
// before anything else. InsertFolder and UpdateFolderParentFolderIDAndPath store this result as
// the FolderPath of a child, so its form matters to the path lookups.
void CDBProcess::GetFolderPathByID(const std::u16string& folderId, std::u16string& path, bool beginFirst) {
    m_log.info(u"CDBProcess::GetFolderPathByID(%s, %d)", folderId.c_str(), beginFirst ? 1 : 0);
    // One unit in every case: with or without the flag the read is consistent, and a
    // transaction of the caller stays the caller's.
    path.clear();
    auto id = ParseId(folderId);
    if (!id) return;
    path = ReadTextUnit(Db(kQz), "SELECT FolderPath FROM uv_FolderPath WHERE FolderID = ?;", {*id}).value_or(u"");
    if (path.size() > 1 && EndsWith(path, u"/")) path.pop_back();
}

// The structure is assigned inside the row callback, so an unknown folder leaves the caller's
// values in place.
void CDBProcess::GetFolderInfoFromFolderID(const std::u16string& folderId, stFolderInfo* info) {
    m_log.info(u"CDBProcess::GetFolderInfoFromFolderID(%s)", folderId.c_str());
    auto id = ParseId(folderId);
    if (!id || !info) return;
    std::string sql = std::string("SELECT ") + kFolderColumns + " FROM Folder WHERE FolderID = ?;";
    EachRowUnit(Db(kQz), sql.c_str(), {*id}, [&](CDBQuery& q) { *info = FolderRow(q); });
}

// Hands back the stored Status itself and not a yes or no. A folder that does not exist gives 0,
// the same as one that is not recycled.
int CDBProcess::IsFolderInRecycle(const std::u16string& folderId) {
    m_log.info(u"CDBProcess::IsFolderInRecycle(%s)", folderId.c_str());
    auto id = ParseId(folderId);
    if (!id) return 0;
    auto status = ReadIntUnit(Db(kQz), "SELECT Status FROM Folder WHERE FolderID = ?;", {*id});
    return static_cast<int>(status.value_or(0));
}

// Looks at documents directly in the folder, whatever their Status. LIMIT 1 ends the search at the
// first match, as its existence is all that counts.
bool CDBProcess::IsFolderHasOneTypeFile(const std::u16string& attType, const std::u16string& folderId) {
    m_log.info(u"CDBProcess::IsFolderHasOneTypeFile(%s, %s)", attType.c_str(), folderId.c_str());
    auto att = ParseId(attType);
    auto id = ParseId(folderId);
    if (!att || !id) return false;
    return ReadTextUnit(Db(kQz),
                        "SELECT 1 FROM Document d JOIN FileType t ON t.FileTypeID = d.FileTypeID "
                        "WHERE d.FolderID = ? AND t.AttType = ? LIMIT 1;",
                        {*id, *att})
        .has_value();
}

// The same question as in IsFolderHasOneTypeFile, asked for a whole tree and starting from a path
// instead of an id. The path need not belong to a row in Folder: documents in any folder below the
// prefix are enough. The root's prefix "/" takes in every folder whose path starts with a slash.
bool CDBProcess::IsFolderAndSubHasOneTypeFile(const std::u16string& attType, const std::u16string& folderPath) {
    m_log.info(u"CDBProcess::IsFolderAndSubHasOneTypeFile(%s, %s)", attType.c_str(), folderPath.c_str());
    auto att = ParseId(attType);
    if (!att || folderPath.empty()) return false;
    // The folder's own path ends in '/', so "/a/b" does not take in "/a/bb".
    std::u16string prefix = WithSlash(folderPath);
    return ReadTextUnit(Db(kQz),
                        "SELECT 1 FROM Document d JOIN FileType t ON t.FileTypeID = d.FileTypeID "
                        "JOIN uv_FolderPath v ON v.FolderID = d.FolderID "
                        "WHERE t.AttType = ?1 AND substr(v.FolderPath, 1, length(?2)) = ?2 LIMIT 1;",
                        {*att, prefix})
        .has_value();
}

// Finds a monitored folder that contains the path. Of several candidates the one with the highest
// FolderID wins, not the one with the longest path. With folder 3 at "/a" and folder 8 at "/a/b",
// the path "/a/b/c.txt" fits both and the result is 8 and "/a/b". Without a match it returns 0 and
// leaves folderPath as it was.
int CDBProcess::FindDropFolderOrFileFolderID(const std::u16string& path, std::u16string& folderPath) {
    m_log.info(u"CDBProcess::FindDropFolderOrFileFolderID(%s)", path.c_str());
    int64_t best = 0;
    EachRowUnit(Db(kQz),
                "SELECT FolderID, FolderName, FolderPath FROM Folder "
                "WHERE MonitorStatus <> 0 AND Status = 0 AND FolderPath <> '' ORDER BY FolderID;",
                {}, [&](CDBQuery& q) {
                    std::u16string name = Text(q, 1), parent = Text(q, 2);
                    std::u16string full;
                    // The root is stored with "/" as both its name and its path; joining them in
                    // the usual way would give "//", which no real path starts with.
                    if (name == u"/" && parent == u"/")
                        full = u"/";
                    else
                        full = WithSlash(parent) + name;
                    // The path is the folder itself or lies below it.
                    bool inside = path == full || StartsWith(path, WithSlash(full));
                    if (!inside) return;
                    // Rows arrive in ascending FolderID, so the last match overwrites the earlier
                    // ones and folderPath belongs to the same row as best. This depends on the
                    // ORDER BY in the query.
                    folderPath = full;
                    best = std::max<int64_t>(best, ParseId(Text(q, 0)).value_or(0));
                });
    return static_cast<int>(best);
}

// Lists the direct children of a folder, whatever their Status. An empty parent id returns before
// the list is cleared and keeps the old entries, whereas a parent id that does not parse leaves an
// empty list.
void CDBProcess::GetFolderInfoFromParentFolderID(const std::u16string& parentId, std::vector<stFolderInfo>& folders) {
    m_log.info(u"CDBProcess::GetFolderInfoFromParentFolderID(%s)", parentId.c_str());
    if (parentId.empty()) return;
    folders.clear();
    auto parent = ParseId(parentId);
    if (!parent) return;
    std::string sql =
        std::string("SELECT ") + kFolderColumns + " FROM Folder WHERE ParentFolderID = ? ORDER BY FolderID;";
    EachRowUnit(Db(kQz), sql.c_str(), {*parent}, [&](CDBQuery& q) { folders.push_back(FolderRow(q)); });
}

// Appends to the list without clearing it. A folder appears here through its own Status;
// subfolders of a recycled folder are not added on its account.
void CDBProcess::GetRecycleFolderInfo(std::vector<stFolderInfo>& folders) {
    m_log.info("CDBProcess::GetRecycleFolderInfo()");
    std::string sql = std::string("SELECT ") + kFolderColumns + " FROM Folder WHERE Status = 1 ORDER BY FolderID;";
    EachRowUnit(Db(kQz), sql.c_str(), {}, [&](CDBQuery& q) { folders.push_back(FolderRow(q)); });
}

// Adds a folder unless an equal one exists and returns the id of the new or the existing row, or
// u"0" on failure. An existing row is not altered: its status, monitor flag and remark stay, even
// if the arguments differ. Whether folderPath is blank after trimming decides which kind of row is
// meant and what counts as equal.
std::u16string CDBProcess::InsertFolder(const std::u16string& name, const std::u16string& parentId,
                                        const std::u16string& isOpen, const std::u16string& folderPath,
                                        const std::u16string& monitorStatus, const std::u16string& status,
                                        const std::u16string& remark) {
    m_log.info(u"CDBProcess::InsertFolder(%s, %s, %s, %s, %s, %s, %s)", name.c_str(), parentId.c_str(), isOpen.c_str(),
               folderPath.c_str(), monitorStatus.c_str(), status.c_str(), remark.c_str());
    // An empty text counts as 0, so optional numbers can be left blank; a text that is not a
    // number still makes the whole call fail.
    auto number = [](const std::u16string& text) { return ParseId(text.empty() ? u"0" : text); };
    auto parent = number(parentId), open = number(isOpen), monitor = number(monitorStatus), state = number(status);
    if (!parent || !open || !monitor || !state || name.empty()) return u"0";
    std::u16string path = Trim(folderPath);
    CDBUnit unit(Db(kQz));
    if (!unit.Ok()) return u"0";
    std::optional<std::u16string> id;
    bool ok;
    // Both branches insert through SELECT ... WHERE NOT EXISTS, which adds nothing when an equal
    // row is present and is still a success. Check and insert form one statement, so nothing can
    // slip in between. A numbered parameter used twice is bound once.
    if (path.empty()) {
        // A site type: unique among the site types of its parent; a library folder of
        // that name is another thing.
        ok = Exec(Db(kQz),
                  "INSERT INTO Folder (FolderName, ParentFolderID, IsOpen, FolderPath, MonitorStatus, Status, Remark) "
                  "SELECT ?1, ?2, ?3, '', ?4, ?5, ?6 WHERE NOT EXISTS "
                  "(SELECT 1 FROM Folder WHERE FolderName = ?1 AND ParentFolderID = ?2 AND FolderPath = '');",
                  {name, *parent, *open, *monitor, *state, remark});
        // The id is read with the same conditions as the NOT EXISTS test, so it is found whether
        // the row was added just now or earlier.
        if (ok)
            id = ReadText(Db(kQz),
                          "SELECT FolderID FROM Folder WHERE FolderName = ? AND ParentFolderID = ? "
                          "AND FolderPath = '' ORDER BY FolderID LIMIT 1;",
                          {name, *parent});
    } else {
        // A file folder: unique per parent directory.
        ok = Exec(Db(kQz),
                  "INSERT INTO Folder (FolderName, ParentFolderID, IsOpen, FolderPath, MonitorStatus, Status, Remark) "
                  "SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7 WHERE NOT EXISTS "
                  "(SELECT 1 FROM Folder WHERE FolderName = ?1 AND FolderPath = ?4);",
                  {name, *parent, *open, path, *monitor, *state, remark});
        // Name and directory identify the row here and the parent id does not, so the id returned
        // may be that of a row with another ParentFolderID.
        if (ok)
            id = ReadText(Db(kQz),
                          "SELECT FolderID FROM Folder WHERE FolderName = ? AND FolderPath = ? "
                          "ORDER BY FolderID LIMIT 1;",
                          {name, path});
    }
    // A statement that succeeds without a readable id counts as a failure too, which also makes it
    // legal to dereference id in the return below.
    if (!unit.Finish(ok && id)) return u"0";
    return *id;
}

// Derives the directory from the parent and leaves the rest to the full version, with 0 for the
// open, monitor and status values. A parent without a path gives an empty directory, so the new
// row becomes a site type. With monitor status 0, FindDropFolderOrFileFolderID will not report the
// new folder.
std::u16string CDBProcess::InsertFolder(const std::u16string& name, const std::u16string& parentId) {
    m_log.info(u"CDBProcess::InsertFolder(%s, %s)", name.c_str(), parentId.c_str());
    // The outer unit joins reading the parent's path and inserting the child into one step, so the
    // parent cannot be moved or renamed in between.
    CDBUnit unit(Db(kQz));
    if (!unit.Ok()) return u"0";
    std::u16string parentPath;
    GetFolderPathByID(parentId, parentPath, true);
    std::u16string id = InsertFolder(name, parentId, u"0", parentPath, u"0", u"0", u"");
    unit.Finish(id != u"0");
    return id;
}

// Changes the name in this one row. Folders below hold the old path as text in their FolderPath;
// UpdateFolderPathOfSubFolderOne and UpdateFolderPathOfNoSubFolderOne are there to rewrite it.
bool CDBProcess::UpdateOneFolderNameByFolderID(const std::u16string& folderId, const std::u16string& name) {
    m_log.info(u"CDBProcess::UpdateOneFolderNameByFolderID(%s, %s)", folderId.c_str(), name.c_str());
    auto id = ParseId(folderId);
    if (!id) return false;
    return WriteUnit(Db(kQz), "UPDATE Folder SET FolderName = ? WHERE FolderID = ?;", {name, *id});
}

// Changes the link to the parent and leaves FolderPath alone; UpdateFolderParentFolderIDAndPath
// sets both.
bool CDBProcess::UpdateFolderParentFolderID(const std::u16string& folderId, const std::u16string& parentId) {
    m_log.info(u"CDBProcess::UpdateFolderParentFolderID(%s, %s)", folderId.c_str(), parentId.c_str());
    auto id = ParseId(folderId), parent = ParseId(parentId);
    if (!id || !parent) return false;
    return WriteUnit(Db(kQz), "UPDATE Folder SET ParentFolderID = ? WHERE FolderID = ?;", {*parent, *id});
}

// Moves a folder under a new parent and takes its FolderPath from that parent. Reading the
// parent's path and writing it share one unit, so the two columns agree. Rows deeper in the moved
// tree keep their path text and need their own update.
bool CDBProcess::UpdateFolderParentFolderIDAndPath(const std::u16string& folderId, const std::u16string& parentId) {
    m_log.info(u"CDBProcess::UpdateFolderParentFolderIDAndPath(%s, %s)", folderId.c_str(), parentId.c_str());
    auto id = ParseId(folderId), parent = ParseId(parentId);
    if (!id || !parent) return false;
    CDBUnit unit(Db(kQz));
    if (!unit.Ok()) return false;
    std::u16string parentPath;
    GetFolderPathByID(parentId, parentPath, true);
    return unit.Finish(Exec(Db(kQz), "UPDATE Folder SET ParentFolderID = ?, FolderPath = ? WHERE FolderID = ?;",
                            {*parent, parentPath, *id}));
}

// Sets the path of all direct children of the parent and stores the text as given, final slash
// included. UpdateFolderPathOfSubFolderOne does the same but strips that slash.
bool CDBProcess::UpdateFolderPathByParentFolderID(const std::u16string& folderPath, const std::u16string& parentId) {
    m_log.info(u"CDBProcess::UpdateFolderPathByParentFolderID(%s, %s)", folderPath.c_str(), parentId.c_str());
    auto parent = ParseId(parentId);
    if (!parent) return false;
    return WriteUnit(Db(kQz), "UPDATE Folder SET FolderPath = ? WHERE ParentFolderID = ?;", {folderPath, *parent});
}

// The path to pass is the containing directory, without the folder's own name. Its final slash is
// removed, so "/a/" is stored as "/a", while the root stays "/". An empty path is refused.
bool CDBProcess::UpdateFolderPathByFolderID(const std::u16string& folderId, const std::u16string& folderPath) {
    m_log.info(u"CDBProcess::UpdateFolderPathByFolderID(%s, %s)", folderId.c_str(), folderPath.c_str());
    auto id = ParseId(folderId);
    if (!id || folderPath.empty()) return false;
    std::u16string path = folderPath;
    if (path.size() > 1 && EndsWith(path, u"/")) path.pop_back();
    return WriteUnit(Db(kQz), "UPDATE Folder SET FolderPath = ? WHERE FolderID = ?;", {path, *id});
}

// Here folderId names the parent and newPath is its new full path, which becomes the FolderPath of
// its direct children. Deeper levels are the task of UpdateFolderPathOfNoSubFolderOne.
bool CDBProcess::UpdateFolderPathOfSubFolderOne(const std::u16string& folderId, const std::u16string& newPath) {
    m_log.info(u"CDBProcess::UpdateFolderPathOfSubFolderOne(%s, %s)", folderId.c_str(), newPath.c_str());
    auto id = ParseId(folderId);
    if (!id) return false;
    std::u16string path = newPath;
    // The root keeps its '/'.
    if (path.size() > 1 && EndsWith(path, u"/")) path.pop_back();
    return WriteUnit(Db(kQz), "UPDATE Folder SET FolderPath = ? WHERE ParentFolderID = ?;", {path, *id});
}

// Rewrites the start of FolderPath below a moved folder. From "/a/b" to "/x" the prefixes are
// "/a/b/" and "/x/"; the row "/a/b/c" keeps its text from character 6 on, as SQL counts from 1,
// and becomes "/x/c". "/a/bb" is not touched, and neither is a direct child stored as "/a/b",
// which lacks the final slash and is covered by UpdateFolderPathOfSubFolderOne.
bool CDBProcess::UpdateFolderPathOfNoSubFolderOne(const std::u16string& oldPath, const std::u16string& newPath) {
    m_log.info(u"CDBProcess::UpdateFolderPathOfNoSubFolderOne(%s, %s)", oldPath.c_str(), newPath.c_str());
    std::u16string from = WithSlash(oldPath), to = WithSlash(newPath);
    // Exact prefixes: no wildcards, no case folding.
    return WriteUnit(Db(kQz),
                     "UPDATE Folder SET FolderPath = ?2 || substr(FolderPath, length(?1) + 1) "
                     "WHERE substr(FolderPath, 1, length(?1)) = ?1;",
                     {from, to});
}

// Marks the folder and the documents directly in it as recycled; subfolders and their documents
// keep their status. The id is passed twice because each of the two statements binds its own ?1.
int CDBProcess::CloseOneFolderToRecycleByID(const std::u16string& folderId) {
    m_log.info(u"CDBProcess::CloseOneFolderToRecycleByID(%s)", folderId.c_str());
    auto id = ParseId(folderId);
    if (!id) return 0;
    return WriteUnit(Db(kQz),
                     "UPDATE Folder SET Status = 1 WHERE FolderID = ?1;"
                     "UPDATE Document SET Status = 1 WHERE FolderID = ?1;",
                     {*id, *id}, true)
               ? 1
               : 0;
}

// Brings back the folder row alone. Its documents, which CloseOneFolderToRecycleByID marked along
// with it, need RestoreFolderFileByFolderID as well.
void CDBProcess::RestoreFolderByFolderID(const std::u16string& folderId) {
    m_log.info(u"CDBProcess::RestoreFolderByFolderID(%s)", folderId.c_str());
    auto id = ParseId(folderId);
    if (!id) return;
    WriteUnit(Db(kQz), "UPDATE Folder SET Status = 0 WHERE FolderID = ?;", {*id});
}

// The condition on Status leaves documents in states other than 1 untouched. Documents recycled
// singly carry the same value as those recycled with the folder, so they come back too.
void CDBProcess::RestoreFolderFileByFolderID(const std::u16string& folderId) {
    m_log.info(u"CDBProcess::RestoreFolderFileByFolderID(%s)", folderId.c_str());
    auto id = ParseId(folderId);
    if (!id) return;
    WriteUnit(Db(kQz), "UPDATE Document SET Status = 0 WHERE FolderID = ? AND Status = 1;", {*id});
}

// Removes just the row in Folder. Documents and subfolders that refer to this id are not touched,
// so they have to be dealt with separately.
void CDBProcess::DeleteFolderByFolderID(const std::u16string& folderId) {
    m_log.info(u"CDBProcess::DeleteFolderByFolderID(%s)", folderId.c_str());
    auto id = ParseId(folderId);
    if (!id) return;
    WriteUnit(Db(kQz), "DELETE FROM Folder WHERE FolderID = ?;", {*id});
}

// Returns 1 when the folder is gone or has no path to remove, and 0 when the directory could not
// be removed. The disk comes first: if rmdir fails, the row stays and the database still lists the
// folder.
int CDBProcess::DeleteDBFolderAndDiskFolderByFolderID(const std::u16string& folderId) {
    m_log.info(u"CDBProcess::DeleteDBFolderAndDiskFolderByFolderID(%s)", folderId.c_str());
    std::u16string path;
    GetFolderPathByID(folderId, path, true);
    // An unknown id or a folder without a path ends here, before an empty name could reach rmdir.
    // The row, if there is one, is kept.
    if (path.empty()) return 1;
    // rmdir removes only an empty directory.
    if (::rmdir(QZ_Base::UnicodeToUtf8(path).c_str()) != 0) return 0;
    DeleteFolderByFolderID(folderId);
    return 1;
}
