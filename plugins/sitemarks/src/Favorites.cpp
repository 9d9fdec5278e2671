/*
 * Copies site types and sites between the knowledge library and a folder tree of .url files, in
 * both directions. Import walks the tree and reports a folder to the store before what lies in it.
 * Export rebuilds each type's path from its parent ids, creates the folders and then writes one
 * .url file per site; the folders must come first, because a site whose path is not there is
 * skipped. Neither direction follows links below the root. StartFavoritesImport does the import on
 * a thread of its own and queues the refresh to the receiver's thread.
 */
#include "sitemarks/Favorites.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "global/DBProcess.h"
#include "qzbase/AppLog.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZText.h"

namespace fs = std::filesystem;

namespace sitemarks {

namespace {

std::u16string ToText(const fs::path& p) { return QZ_Base::Utf8ToUnicode(p.generic_string()); }
fs::path ToPath(const std::u16string& t) { return fs::path(QZ_Base::UnicodeToUtf8(t)); }

// The case of the extension does not matter: "News.URL" passes. The unsigned char parameter keeps
// tolower defined for the bytes of UTF-8 names, which may be negative as plain char.
bool EndsWithUrl(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".url";
}

void Walk(CDBProcess& store, const fs::path& folder, const std::u16string& root, int depth) {
    // The root has depth 0, so folders down to depth 64 are read and deeper ones are not.
    if (depth > 64) return;
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    // Directory order is unspecified, so the entries are collected and sorted to give the store a
    // repeatable order. A read error ends the listing but keeps what was read so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& e : entries) {
        std::error_code sec;
        // Tested first because is_directory and is_regular_file look through a link at its target.
        if (e.is_symlink(sec)) continue;
        if (e.is_directory(sec)) {
            store.SyncFavSiteType(ToText(e.path()), root);
            Walk(store, e.path(), root, depth + 1);
        } else if (e.is_regular_file(sec) && EndsWithUrl(e.path().filename().string())) {
            store.SyncFavSite(ToText(e.path()), root);
        }
    }
}

bool SafeName(const std::u16string& name) {
    return !name.empty() && name != u"." && name != u".." && name.find(u'/') == std::u16string::npos &&
           name.find(u'\0') == std::u16string::npos;
}

// The names from the top-level type down to `id`; false when one is unsafe or the
// parents loop.
bool TypePath(const std::map<int, const stSiteTypeInfo*>& types, int id, std::vector<std::u16string>& names) {
    names.clear();
    std::set<int> seen;
    // Id 0 is the top, so it yields no names and true: such a site goes straight into the root.
    // With type 7 "B" under type 3 "A" under 0, "B" is put in first and "A" before it, giving A,
    // B.
    while (id != 0) {
        auto it = types.find(id);
        if (it == types.end() || !seen.insert(id).second || !SafeName(it->second->FolderName)) return false;
        names.insert(names.begin(), it->second->FolderName);
        id = it->second->ParentFolderID;
    }
    return true;
}

// root/names...: every part below the root an existing real folder (no link).
bool RealFolders(const fs::path& root, const std::vector<std::u16string>& names, fs::path& out) {
    out = root;
    for (const auto& n : names) {
        out /= ToPath(n);
        std::error_code ec;
        // symlink_status looks at the entry itself, so a link to a folder fails here although its
        // target would pass.
        auto st = fs::symlink_status(out, ec);
        if (ec || st.type() != fs::file_type::directory) return false;
    }
    return true;
}

}  // namespace

std::u16string FavoritesFolder(const std::u16string& userFolder) {
    // "/home/u" and "/home/u/" both give "/home/u/Favorites".
    std::u16string path = userFolder;
    if (!path.empty() && path.back() != u'/') path += u'/';
    return path + u"Favorites";
}

void ImportFavorites(CDBProcess& store, const std::u16string& root) {
    CAppLog log;
    log.inilog("sitemarks");
    log.info("CSitePanel::StartSyncFavoriteBody");
    std::u16string top = root;
    while (top.size() > 1 && top.back() == u'/') top.pop_back();
    Walk(store, ToPath(top), top, 0);
}

int ExportFavorites(CDBProcess& store, const std::u16string& rootText) {
    std::u16string top = rootText;
    while (top.size() > 1 && top.back() == u'/') top.pop_back();
    fs::path root = ToPath(top);
    std::error_code ec;
    fs::create_directories(root, ec);
    if (!fs::is_directory(root, ec)) return 0;

    std::vector<stSiteTypeInfo> types;
    std::vector<stSiteInfo> sites;
    store.GetSiteTypeInfo(types);
    store.GetSiteInfo(sites, 0);
    std::map<int, const stSiteTypeInfo*> byId;
    // The map points into types, which must not grow or be reordered while byId is in use.
    for (const auto& t : types) byId[t.FolderID] = &t;

    std::vector<std::u16string> names;
    for (const auto& t : types) {
        if (!TypePath(byId, t.FolderID, names)) continue;
        std::vector<std::u16string> parents(names.begin(), names.end() - 1);
        fs::path parent;
        if (!RealFolders(root, parents, parent)) continue;  // its parent has no folder yet
        fs::path folder = parent / ToPath(names.back());
        std::error_code sec;
        // Created only where nothing exists. A file or link of that name stays as it is, and
        // RealFolders then turns away the sites below it.
        if (fs::symlink_status(folder, sec).type() == fs::file_type::not_found) fs::create_directory(folder, sec);
    }
    int written = 0;
    for (const auto& s : sites) {
        if (!SafeName(s.DocName) || !TypePath(byId, s.FolderID, names)) continue;
        fs::path folder;
        if (!RealFolders(root, names, folder)) continue;
        fs::path file = folder / ToPath(s.DocName + u".url");
        std::error_code sec;
        auto type = fs::symlink_status(file, sec).type();
        // A regular file gets its URL key set; a link or folder of that name is left untouched.
        if (type != fs::file_type::not_found && type != fs::file_type::regular) continue;
        CIniFile ini(ToText(file));
        if (ini.SetStringKey(s.qzpDocName, u"URL", u"InternetShortcut")) ++written;
    }
    return written;
}

QThread* StartFavoritesImport(CDBProcess& store, const std::u16string& root, QObject* receiver,
                              std::function<void()> refresh) {
    CAppLog log;
    log.inilog("sitemarks");
    log.info("CSitePanel::StartSyncFavorite");
    // The root text is copied into the thread, but the store is held by reference and has to
    // outlive the import.
    QThread* thread = QThread::create([&store, root, receiver, refresh = std::move(refresh)] {
        ImportFavorites(store, root);
        if (receiver && refresh) QMetaObject::invokeMethod(receiver, refresh, Qt::QueuedConnection);
    });
    // The thread object frees itself once finished, so callers must not delete the returned
    // pointer or keep it for later.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return thread;
}

}  // namespace sitemarks
