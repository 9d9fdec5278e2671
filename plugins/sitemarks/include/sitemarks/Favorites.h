#pragma once
// The favourites folder: a tree of folders and Internet-shortcut files (.url) exchanged
// with the site types and sites of the library. Nothing is deleted on either side.
#include <functional>
#include <string>

class CDBProcess;
class QObject;
class QThread;

namespace sitemarks {

// Favorites/ in the user-data folder.
std::u16string FavoritesFolder(const std::u16string& userFolder);

// Folders become site types (by name under their parent), .url files sites in them.
// Symbolic links are not followed; a missing folder imports nothing.
void ImportFavorites(CDBProcess& store, const std::u16string& root);

// Writes a folder per site-type path and a .url file per site (other keys of an existing
// file stay). The folder is created when missing. Names holding "/" or NUL, "." and ".."
// are skipped, and nothing is written through a symbolic link or outside the folder.
// The number of shortcut files written.
int ExportFavorites(CDBProcess& store, const std::u16string& root);

// Runs the import on a worker thread; `refresh` then runs on the thread of `receiver`.
// The thread deletes itself when done; the caller may wait on the returned one.
QThread* StartFavoritesImport(CDBProcess& store, const std::u16string& root, QObject* receiver,
                              std::function<void()> refresh);

}  // namespace sitemarks
