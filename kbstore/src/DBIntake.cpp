// File-system change intake: changes on disk brought into the library.
#include <filesystem>
#include <system_error>

#include "DBUnit.h"
#include "global/DBProcess.h"
#include "qzbase/QZText.h"

namespace fs = std::filesystem;
using namespace kbstore;

namespace {

// A null path becomes an empty string. SplitLast rejects that, so the handlers that split their
// path return before a transaction opens.
std::u16string FromAnsi(const char* path) { return path ? QZ_Base::AnsiToUnicode(path) : std::u16string(); }

// "/a/b/c" into "c" and "/a/b" (the root stays "/"); false without a name.
bool SplitLast(std::u16string path, std::u16string& name, std::u16string& parent) {
    while (path.size() > 1 && path.back() == u'/') path.pop_back();
    // With trailing slashes gone, "/a/b/" is "/a/b": cut is 2, the name "b" and the parent "/a".
    // For "/" cut is 0 and nothing follows it, so the result is false and both outputs stay as
    // they were.
    const size_t cut = path.rfind(u'/');
    if (cut == std::u16string::npos || cut + 1 >= path.size()) return false;
    name = path.substr(cut + 1);
    // For "/a" cut is 0 and substr(0, 0) would give an empty parent, so the root is written out.
    parent = cut == 0 ? std::u16string(u"/") : path.substr(0, cut);
    return true;
}

// Puts back together what SplitLast took apart. The root already ends in a slash, so "/" and "a"
// must give "/a" and not "//a".
std::u16string Join(const std::u16string& parent, const std::u16string& name) {
    return parent == u"/" ? parent + name : parent + u"/" + name;
}

// Leaves out the owner and lock files that office programs put beside an open document, and
// temporary files. The suffix is tested on the lowered name, so "A.TMP" is left out too.
bool Skipped(const std::u16string& name) {
    const std::u16string lower = ToLowerAscii(name);
    return StartsWith(name, u"~$") || StartsWith(name, u".~lock.") || EndsWith(lower, u".tmp");
}

}  // namespace

void CDBProcess::FSWDBFileCreate(const char* ansiPath) {
    const std::u16string path = FromAnsi(ansiPath);
    m_log.info(u"CDBProcess::FSWDBFileCreate(%s)", path.c_str());
    CTransaction unit(this);
    InsertOrUpdateDocByUrl(path);
    unit.Commit();
}

void CDBProcess::FSWDBFileChange(const char* ansiPath) {
    const std::u16string path = FromAnsi(ansiPath);
    m_log.info(u"CDBProcess::FSWDBFileChange(%s)", path.c_str());
    CTransaction unit(this);
    const std::u16string docId = GetDocIDFromURL(path);
    std::u16string created, written, accessed;
    // Times that cannot be read, as when the file is already gone again, end the call before
    // anything is written.
    if (!GetFileTimes(path, created, written, accessed)) return;
    // The id "0" stands for a path without a document. Status "0" is passed along with the times,
    // where FSWDBDelete writes 1 for a deleted row.
    if (docId != u"0") UpdateDocStatusAndTime(docId, u"0", created, written, accessed);
    unit.Commit();
}

void CDBProcess::FSWDBFileRename(const char* ansiOld, const char* ansiNew) {
    const std::u16string oldPath = FromAnsi(ansiOld), newPath = FromAnsi(ansiNew);
    m_log.info(u"CDBProcess::FSWDBFileRename(%s,%s)", oldPath.c_str(), newPath.c_str());
    std::u16string oldName, oldFolder, newName, newFolder;
    // Both paths must split before the transaction opens, so a malformed one costs no database
    // work.
    if (!SplitLast(oldPath, oldName, oldFolder) || !SplitLast(newPath, newName, newFolder)) return;
    CTransaction unit(this);
    const std::u16string docId = GetDocIDFromURL(oldPath);
    // An id that does not parse becomes 0, so the one test id > 0 covers both an unknown document
    // and an unreadable id.
    const int64_t id = ParseId(docId).value_or(0);
    // A new name keeps the document in its folder.
    if (id > 0 && UpdateDocNameByDocID(docId, newName)) AddWordFileInfoToDB(int(id));
    unit.Commit();
}

void CDBProcess::FSWDBDelete(const char* ansiPath, int kind) {
    const std::u16string path = FromAnsi(ansiPath);
    m_log.info(u"CDBProcess::FSWDBDelete(%s,%d)", path.c_str(), kind);
    // 0 marks a document, 1 a folder, and -1 tries both for the same name. Other values are
    // ignored.
    if (kind < -1 || kind > 1) return;
    std::u16string name, folder;
    if (!SplitLast(path, name, folder)) return;
    CTransaction unit(this);
    // Rows are matched by name within their parent folder, so "/a/b.doc" needs the id of "/a"
    // first. Without that id there is nothing to mark.
    const auto folderId = ParseId(GetFolderIDFromURL(folder));
    if (!folderId || *folderId == 0) return;
    bool ok = true;
    // Deleting sets Status to 1 and keeps the row. With kind -1 both updates run in one unit, and
    // a failure in the first skips the second and the Commit.
    if (kind != 1)
        ok = WriteUnit(Db(kQz), "UPDATE Document SET Status = 1 WHERE DocName = ? AND FolderID = ?;", {name, *folderId});
    if (ok && kind != 0)
        ok = WriteUnit(Db(kQz),
                       "UPDATE Folder SET Status = 1 WHERE FolderID = (SELECT FolderID FROM Folder WHERE FolderName = ? "
                       "AND ParentFolderID = ? ORDER BY FolderID LIMIT 1);",
                       {name, *folderId});
    if (ok) unit.Commit();
}

void CDBProcess::FSWDBCut(const char* ansiOld, const char* ansiNew, int kind) {
    const std::u16string oldPath = FromAnsi(ansiOld), newPath = FromAnsi(ansiNew);
    m_log.info(u"CDBProcess::FSWDBCut(%s,%s,%d)", oldPath.c_str(), newPath.c_str(), kind);
    std::u16string name, oldFolder, newName, newFolder;
    if ((kind != 0 && kind != 1) || !SplitLast(oldPath, name, oldFolder) || !SplitLast(newPath, newName, newFolder))
        return;
    CTransaction unit(this);
    const auto dest = ParseId(GetFolderIDFromURL(newFolder));
    // A destination outside the library leaves the row where it is.
    if (!dest || *dest == 0) return;
    bool ok = true;
    if (kind == 0) {
        const std::u16string src = GetFolderIDFromURL(oldFolder);
        // The document is looked up under its old folder and the name from the old path. An empty
        // id means the library does not hold it, and the move ends here.
        const std::u16string moved = GetDocIDByNameAndFolderID(name, src);
        if (moved.empty()) return;
        // The moved document replaces one of its name at the destination.
        const std::u16string taken = GetDocIDByNameAndFolderID(name, IdText(*dest));
        // When both folders are the same, the lookup at the destination finds the moved document
        // itself. Without the comparison it would be deleted just before its own update.
        if (!taken.empty() && taken != moved) DeleteOneDocByDocID(taken);
        // Status goes back to 0 with the move, so a row that was marked deleted counts as present
        // again at its new place.
        ok = WriteUnit(Db(kQz), "UPDATE Document SET FolderID = ?, Status = 0 WHERE DocID = ?;",
                       {*dest, *ParseId(moved)});
    } else {
        const std::u16string movedId = GetFolderIDByFolerNameAndPath(name, oldFolder);
        if (movedId.empty()) return;
        // A folder row keeps its parent's path in FolderPath, so name and newFolder together find
        // a namesake at the destination. The id test spares the moved row when source and
        // destination are equal.
        ok = WriteUnit(Db(kQz), "DELETE FROM Folder WHERE FolderName = ? AND FolderPath = ? AND FolderID <> ?;",
                       {name, newFolder, *ParseId(movedId)}) &&
             WriteUnit(Db(kQz), "UPDATE Folder SET ParentFolderID = ?, FolderPath = ?, Status = 0 WHERE FolderID = ?;",
                       {*dest, newFolder, *ParseId(movedId)});
        // Its sub-folders follow: the children's path, then the deeper ones' prefix.
        const std::u16string from = Join(oldFolder, name), to = Join(newFolder, name);
        ok = ok && UpdateFolderPathOfSubFolderOne(movedId, to) && UpdateFolderPathOfNoSubFolderOne(from, to);
    }
    if (ok) unit.Commit();
}

void CDBProcess::FSWDBFolderCreate(const char* ansiPath) {
    const std::u16string path = FromAnsi(ansiPath);
    m_log.info(u"CDBProcess::FSWDBFolderCreate(%s)", path.c_str());
    std::u16string name, parent;
    if (!SplitLast(path, name, parent)) return;
    {
        // The inner block ends the transaction before UpdateTotalFileData runs.
        CTransaction unit(this);
        const std::u16string parentId = GetFolderIDFromURL(parent);
        // A parent without an id is passed as "0", so the folder is still inserted, with its
        // parent's path.
        InsertFolder(name, parentId.empty() ? u"0" : parentId, u"0", parent, u"0", u"0", u"");
        unit.Commit();
    }
    UpdateTotalFileData();
}

void CDBProcess::FSWDBFolderRename(const char* ansiOld, const char* ansiNew) {
    const std::u16string oldPath = FromAnsi(ansiOld), newPath = FromAnsi(ansiNew);
    m_log.info(u"CDBProcess::FSWDBFolderRename(%s,%s)", oldPath.c_str(), newPath.c_str());
    std::u16string newName, newParent;
    if (!SplitLast(newPath, newName, newParent)) return;
    CTransaction unit(this);
    const std::u16string folderId = GetFolderIDFromURL(oldPath);
    // Both "0" and an empty id mean that the old path is no folder of the library.
    if (folderId == u"0" || folderId.empty()) return;
    // The steps are chained, so Commit is reached when the folder's name, its children's paths and
    // the deeper paths have all been updated.
    if (UpdateOneFolderNameByFolderID(folderId, newName) && UpdateFolderPathOfSubFolderOne(folderId, newPath) &&
        UpdateFolderPathOfNoSubFolderOne(WithSlash(oldPath), WithSlash(newPath)))
        unit.Commit();
}

void CDBProcess::UpdateOneFolderDiskToDBData(const std::u16string& folderId) {
    m_log.info(u"CDBProcess::UpdateOneFolderDiskToDBData(%s)", folderId.c_str());
    std::u16string path;
    GetFolderPathByID(folderId, path, true);
    if (path.empty()) return;
    // Read the directory first: one that cannot be read (an unmounted disk) changes nothing.
    struct Entry {
        std::u16string name;
        bool folder;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    const fs::path dir(QZ_Base::UnicodeToUtf8(path));
    if (!fs::is_directory(dir, ec)) return;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const std::u16string name = QZ_Base::Utf8ToUnicode(it->path().filename().string());
        entries.push_back({name, it->is_directory(ec)});
    }
    bool changed = false;
    {
        CTransaction unit(this);
        std::vector<std::u16string> known;
        GetFolderDocURL(folderId, known);
        // First pass: documents the library knows whose file is no longer on disk are deleted. A
        // file renamed from "a.doc" to "b.doc" between two runs is therefore removed here and
        // inserted as new by the second pass.
        for (const std::u16string& doc : known) {
            if (fs::exists(fs::path(QZ_Base::UnicodeToUtf8(doc)), ec)) continue;
            const std::u16string docId = GetDocIDFromURL(doc);
            m_log.info(u"CDBProcess::DeleteDocByDocIDUpdate(%s, %d)", docId.c_str(), 1);
            if (!docId.empty() && docId != u"0") DeleteOneDocByDocID(docId);
            changed = true;
        }
        for (const Entry& e : entries) {
            if (e.folder) {
                // A folder is inserted when its name is still free under this one. The loop does
                // not descend into it.
                if (IsCanUsedByFolderName(e.name, folderId)) InsertFolder(e.name, folderId);
                continue;
            }
            // The name test comes first and spares a database query for temporary files. Files
            // already in the folder's rows are left alone.
            if (Skipped(e.name) || IsFileInDB(e.name, folderId)) continue;
            const std::u16string type = GetFileTypeIDEX(e.name);
            std::u16string created, written, accessed;
            // A file that vanished after the listing has no times to read; it is passed over and
            // the rest go on.
            if (!GetFileTimes(Join(path, e.name), created, written, accessed)) continue;
            InsertFileToDB(e.name, u"Noqz", type, folderId, created, written, accessed, u"1", u"1", u"0");
            changed = true;
        }
        unit.Commit();
    }
    if (changed) UpdateTotalFileData();
}
