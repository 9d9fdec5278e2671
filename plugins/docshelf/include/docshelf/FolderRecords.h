#pragma once
// Library folder records kept in step with the disk: a folder's sub-folder paths after a
// rename or a move, its documents against a directory, and a folder with everything below
// it purged from the library or taken out of the recycled state. Paths use '/'.
#include <QString>

class CDBProcess;

namespace docshelf {

// Gives every sub-folder below `folderId` its path under `folderPath`, depth first; with
// `sync` each one's documents are brought in line with its directory too.
void RewriteChildFolderPaths(CDBProcess* store, const QString& folderId, const QString& folderPath, bool sync);
// Drops the records of documents missing in `folderPath` (library files still present go
// to the trash) and adds the directory's new files ("~$" lock files left out).
void SyncFolderDocuments(CDBProcess* store, const QString& folderId, const QString& folderPath);
// The store's part of a relocation: the folder under the library folder of the new path's
// parent directory (or, outside the library, at that directory), its documents and its
// sub-folders in line with the new location.
void MoveFolderRecords(CDBProcess* store, const QString& folderId, const QString& newPath);
// Renames a library folder on disk and in the store, its sub-folders' paths following; a
// folder gone from disk is told ("docshelf.msg.notfindfolder").
bool RenameLibraryFolder(CDBProcess* store, const QString& folderId, const QString& newName);
// Removes the folder, its sub-folders and all their documents from the library, depth
// first; document files still on disk go to the trash.
void PurgeLibraryFolder(CDBProcess* store, const QString& folderId);
// Restores the folder and its sub-folders with their documents, depth first.
void RestoreLibraryFolder(CDBProcess* store, const QString& folderId);

}  // namespace docshelf
