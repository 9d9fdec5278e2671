// Library folder records against the disk: sub-folder paths, a folder's documents, the
// purge and the restore of a folder tree.
#include "docshelf/FolderRecords.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

#include "docshelf/QZPanel.h"
#include "kbshared/ShelfNames.h"
#include "docshelf/ShelfState.h"
#include "global/FileProcess.h"
#include "global/KbPrompter.h"
#include "global/DBProcess.h"

namespace docshelf {

namespace {

// Keeps the library's folder and document records in step with the directories on disk. A move or
// a rename settles the folder's own record first, then hands its full new path to
// RewriteChildFolderPaths, which walks down the sub-folders; with sync set it also compares each
// sub-folder's documents with the disk through SyncFolderDocuments. Purge and restore walk the
// same parent-to-child links by id. The functions open to other code do nothing when the store is
// null, so the private helpers take a valid one for granted.
QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }
std::u16string U(const QString& s) { return s.toStdU16String(); }

std::u16string TimeText(const QDateTime& t) { return U(t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))); }

// A document's record goes; its file, when still there, goes to the trash.
void DropDocument(CDBProcess* store, const std::u16string& docId) {
    // The path is looked up by the document's id, so it has to be read before the record is
    // deleted. A file that cannot be moved to the trash is logged, and its record is dropped all
    // the same.
    QString path = Q(store->GetDocURLByDocID(docId, true));
    if (!path.isEmpty() && QFileInfo::exists(path) && !QFile::moveToTrash(path))
        Log().error("docshelf: %s could not be moved to the trash", path.toUtf8().constData());
    store->DeleteOneDocByDocID(docId);
}

void PurgeOne(CDBProcess* store, const std::u16string& folderId) {
    std::vector<stDocInfo> docs;
    store->GetFolderDocInfo(folderId, docs);
    for (const stDocInfo& d : docs) DropDocument(store, d.DocID);
    // The children are listed while the folder's record still exists; the recursion below then
    // works from this list after the record is gone.
    std::vector<stFolderInfo> children;
    store->GetFolderInfoFromParentFolderID(folderId, children);
    store->DeleteFolderByFolderID(folderId);
    for (const stFolderInfo& c : children) PurgeOne(store, c.FolderID);
}

// Restores from the top down: the folder, its documents, then each child, so a parent's record is
// back before its sub-folders are handled.
void RestoreOne(CDBProcess* store, const std::u16string& folderId) {
    store->RestoreFolderByFolderID(folderId);
    store->RestoreFolderFileByFolderID(folderId);
    std::vector<stFolderInfo> children;
    store->GetFolderInfoFromParentFolderID(folderId, children);
    for (const stFolderInfo& c : children) RestoreOne(store, c.FolderID);
}

}  // namespace

void RewriteChildFolderPaths(CDBProcess* store, const QString& folderId, const QString& folderPath, bool sync) {
    if (!store) return;
    QString path = folderPath;
    // "/lib/a/" becomes "/lib/a", while a lone "/" is kept because chopping it would leave an
    // empty path.
    if (path.size() > 1 && path.endsWith('/')) path.chop(1);
    std::vector<stFolderInfo> children;
    store->GetFolderInfoFromParentFolderID(U(folderId), children);
    // A folder's stored path is that of its parent, without its own name. For a folder at "/lib/a"
    // this one call gives its direct children the path "/lib/a"; the recursion then passes
    // "/lib/a/b" down for child "b".
    store->UpdateFolderPathByParentFolderID(U(path), U(folderId));
    for (const stFolderInfo& c : children) {
        QString childPath = kbshared::WithSlash(path) + Q(c.FolderName);
        if (sync) SyncFolderDocuments(store, Q(c.FolderID), childPath);
        RewriteChildFolderPaths(store, Q(c.FolderID), childPath, sync);
    }
}

void SyncFolderDocuments(CDBProcess* store, const QString& folderId, const QString& folderPath) {
    if (!store) return;
    QString dir = kbshared::WithSlash(folderPath);
    std::vector<stDocInfo> docs;
    store->GetFolderDocInfo(U(folderId), docs);
    // Looks for each recorded name in the given directory, so folderPath must be where the folder
    // lies now. A wrong or missing directory would make all its documents count as vanished.
    for (const stDocInfo& d : docs)
        if (!QFileInfo::exists(dir + Q(d.DocName))) DropDocument(store, d.DocID);
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& f : entries) {
        QString name = f.fileName();
        // Names starting with "~$" are the lock files Office keeps beside an open document. The
        // lookup by name and folder keeps a repeated run from inserting the same file twice.
        if (name.startsWith(QLatin1String("~$")) || store->IsFileInDB(U(name), U(folderId))) continue;
        QDateTime born = f.birthTime();
        // Some file systems keep no creation time, and Qt then returns an invalid date; the
        // modification time stands in for it.
        if (!born.isValid()) born = f.lastModified();
        store->InsertFileToDB(U(name), u"Noqz", store->GetFileTypeIDEX(U(name)), U(folderId), TimeText(born),
                              TimeText(f.lastModified()), TimeText(f.lastRead()), u"1", u"1", u"0");
    }
}

// newPath is the folder's own full path at its new place, not that of its new parent. The
// directory must already be there, as the documents are checked against it below.
void MoveFolderRecords(CDBProcess* store, const QString& folderId, const QString& newPath) {
    if (!store) return;
    QString path = newPath;
    if (path.size() > 1 && path.endsWith('/')) path.chop(1);
    // "/lib/a/b" gives "/lib/a"; "/a" gives an empty string, which the next line turns into "/".
    QString parentDir = path.left(path.lastIndexOf('/'));
    if (parentDir.isEmpty()) parentDir = QStringLiteral("/");
    QString name, parentPath;
    if (parentDir == QLatin1String("/")) {
        name = parentPath = parentDir;
    } else {
        parentPath = parentDir.left(parentDir.lastIndexOf('/'));
        if (parentPath.isEmpty()) parentPath = QStringLiteral("/");
        // The parent is looked up by name and path: "/lib/a" is split into "a" and "/lib", and
        // "/lib" into "lib" and "/".
        name = parentDir.mid(parentDir.lastIndexOf('/') + 1);
    }
    QString parentId = Q(store->GetFolderIDByFolerNameAndPath(U(name), U(parentPath)));
    if (parentId.isEmpty()) parentId = QStringLiteral("0");
    if (parentId == QLatin1String("0")) {
        // Outside the library the folder keeps the directory itself as its path.
        store->UpdateFolderParentFolderID(U(folderId), u"0");
        store->UpdateFolderPathByFolderID(U(folderId), U(parentDir));
    } else {
        store->UpdateFolderParentFolderIDAndPath(U(folderId), U(parentId));
    }
    // RewriteChildFolderPaths starts with the children, so the moved folder's own documents are
    // compared here.
    SyncFolderDocuments(store, folderId, path);
    RewriteChildFolderPaths(store, folderId, path, true);
    store->GenMonitorFolder();
}

bool RenameLibraryFolder(CDBProcess* store, const QString& folderId, const QString& newName) {
    if (!store) return false;
    stFolderInfo info;
    store->GetFolderInfoFromFolderID(U(folderId), &info);
    QString oldPath = CQZPanel::FullFolderPath(Q(info.FolderName), Q(info.FolderPath));
    // An empty name is taken as no record for this id.
    if (info.FolderName.empty() || !QFileInfo::exists(oldPath)) {
        KbPrompter::Get().Message("docshelf.msg.notfindfolder", u"");
        return false;
    }
    QString newPath = kbshared::WithSlash(Q(info.FolderPath)) + newName;
    CFileProcess files;
    // The disk is renamed first and the record second. If the record cannot be updated, the
    // directory gets its old name back, so the two still agree.
    if (!files.gRenameFile(U(oldPath), U(newPath))) return false;
    if (!store->UpdateOneFolderNameByFolderID(U(folderId), U(newName))) {
        files.gRenameFile(U(newPath), U(oldPath));
        return false;
    }
    // The sub-folders' records follow the new path; their documents stay theirs.
    RewriteChildFolderPaths(store, folderId, newPath, false);
    return true;
}

void PurgeLibraryFolder(CDBProcess* store, const QString& folderId) {
    if (store && !folderId.isEmpty()) PurgeOne(store, U(folderId));
}

void RestoreLibraryFolder(CDBProcess* store, const QString& folderId) {
    if (store && !folderId.isEmpty()) RestoreOne(store, U(folderId));
}

}  // namespace docshelf
