// The monitored-folder import: a disk folder and everything below it become a monitored
// folder of the library, in units of kBatch files and with one counter pass at the end.
#include <sys/stat.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <filesystem>
#include <memory>
#include <thread>

#include "DBUnit.h"
#include "global/DBProcess.h"
#include "global/FileProcess.h"
#include "global/KbPrompter.h"
#include "global/MonitorImport.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZText.h"

namespace fs = std::filesystem;
using namespace kbstore;

namespace {

// The number of inserted files after which the open units are committed and new ones started.
const int kBatch = 1000;
const char16_t kIniSection[] = u".ShellClassInfo";

std::u16string W(const fs::path& path) {
    return QZ_Base::Utf8ToUnicode(path.string());
}

// A folder path without its trailing '/' ("/" for the root).
std::u16string NoSlash(std::u16string path) {
    while (path.size() > 1 && path.back() == u'/') path.pop_back();
    return path;
}

}  // namespace

// The state of one import, shared by WalkFiles and WalkFolders. Whoever starts a walk calls Open
// before it and Close after it; in between, Counted renews the units by itself.
struct CFileProcess::ImportWalk {
    CDBProcess* store = CDBProcess::GetInstance(false);
    // Label text and bar position, from the walking thread.
    std::function<void(const std::u16string&, int)> progress;
    // Returning true leaves out the folder and everything below it. When it is not set, no folder
    // is left out this way.
    std::function<bool(const std::u16string&)> skipFolder;
    // The settings page's import leaves hidden folders and the filter list's excluded paths
    // out, as its folder tree does; the store's own import walks hidden folders.
    bool leaveOutHidden = false;
    // Held without a trailing '/', because Skipped compares them character by character with the
    // paths of the walk.
    std::vector<std::u16string> excluded;
    // Held by pointer so that the units can be ended and opened again in the middle of a walk.
    std::unique_ptr<CDBProcess::CTransaction> qz, content;
    int inBatch = 0;

    // Only filters of type 1 are taken as folder paths to exclude. Has to run before the walk
    // starts.
    void ReadFilters() {
        leaveOutHidden = true;
        std::vector<stFiterInfo> filters;
        store->GetXMLFiterPathInfo(&filters);
        for (const stFiterInfo& f : filters)
            if (f.FiterType == 1) excluded.push_back(NoSlash(f.Path));
    }
    // An exact match is enough to exclude a whole tree, since WalkFolders never descends into a
    // folder that is skipped.
    bool Skipped(const std::u16string& name, const std::u16string& path) const {
        if (leaveOutHidden && (name.empty() || name[0] == u'.')) return true;
        for (const std::u16string& e : excluded)
            if (e == path) return true;
        return skipFolder && skipFolder(path);
    }
    void Open() {
        qz = std::make_unique<CDBProcess::CTransaction>(store, CDBProcess::kQz);
        content = std::make_unique<CDBProcess::CTransaction>(store, CDBProcess::kContent);
    }
    // Commits and releases in the reverse order of Open. The null checks make it harmless before
    // Open or when called twice.
    void Close() {
        if (content) content->Commit();
        if (qz) qz->Commit();
        content.reset();
        qz.reset();
        inBatch = 0;
    }
    // Counts inserted files only; folders inserted in between simply belong to the unit that is
    // open. The 1000th file closes the units, which also sets the counter back to 0, and opens the
    // next pair.
    void Counted() {
        if (++inBatch < kBatch) return;
        Close();
        Open();
    }
};

// Gives the bar position from 0 to 100, rounded down: 1 of 3 gives 33. A folder without files
// gives 100, and so does a count that has passed the total because files were added during the
// walk. The product is 64-bit, as done * 100 would overflow an int above some 21 million files.
int CFileProcess::ImportProgress(int done, int total) {
    if (total <= 0 || done >= total) return done > 0 || total <= 0 ? 100 : 0;
    return done < 0 ? 0 : static_cast<int>(int64_t(done) * 100 / total);
}

bool CFileProcess::IsImportedName(const std::u16string& name) {
    if (name.empty() || name[0] == u'.') return false;  // hidden, ".~lock." files among them
    if (StartsWith(name, u"~$")) return false;
    // The length test keeps the subtraction from going below zero on short names. Case is ignored,
    // so "a.TMP" is left out too.
    if (name.size() >= 4 && ToLowerAscii(name.substr(name.size() - 4)) == u".tmp") return false;
    // The folder's own settings file.
    return ToLowerAscii(name) != u"desktop.ini";
}

// Records the files directly in one folder and does not go deeper. Files the store already has
// under this folder are passed over, so walking the folder again does not add them twice.
void CFileProcess::WalkFiles(ImportWalk& walk, const std::u16string& folderPath, const std::u16string& folderId) {
    std::error_code ec;
    int total = CountDirectory(folderPath), done = 0;
    std::u16string label = NoSlash(folderPath);
    for (fs::directory_iterator it(QZ_Base::UnicodeToUtf8(folderPath), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        if (it->is_directory(e)) continue;
        // Counted before the other tests, because CountDirectory's total also includes links,
        // hidden files and files already in the store. Counting only the inserted ones would leave
        // the bar short of its end.
        ++done;
        if (walk.progress) walk.progress(label, ImportProgress(done, total));
        // The link test is needed as well, since is_regular_file follows a link and would accept
        // one that points to a file.
        if (it->is_symlink(e) || !it->is_regular_file(e)) continue;
        std::u16string name = W(it->path().filename());
        if (!IsImportedName(name) || walk.store->IsFileInDB(name, folderId)) continue;
        std::u16string created, written, accessed;
        GetFileTimes(W(it->path()), created, written, accessed);
        if (walk.store->InsertFileToDB(name, u"Noqz", walk.store->GetFileTypeIDEX(name), folderId, created, written,
                                       accessed, u"1", u"1", u"0") > 0)
            walk.Counted();
    }
}

// Handles the sub-folders of one folder, each with its files first and then its own sub-folders.
// The files directly in folderPath are not touched; callers that want them run WalkFiles
// beforehand.
void CFileProcess::WalkFolders(ImportWalk& walk, const std::u16string& folderPath, const std::u16string& folderId) {
    std::u16string parent = NoSlash(folderPath);
    std::error_code ec;
    // The names are collected first, so the directory is closed again before the recursion and a
    // deep tree does not hold one open handle per level.
    std::vector<std::pair<std::u16string, std::u16string>> children;  // name, full path
    for (fs::directory_iterator it(QZ_Base::UnicodeToUtf8(folderPath), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        // Links are not followed: a link to a parent would walk forever.
        if (it->is_symlink(e) || !it->is_directory(e)) continue;
        std::u16string name = W(it->path().filename()), path = W(it->path());
        if (walk.Skipped(name, path)) continue;
        children.emplace_back(name, path);
    }
    for (const auto& [name, path] : children) {
        // Looked up by name and parent path, so a repeated import finds the folder again and does
        // not insert a second one.
        std::u16string child = walk.store->GetFolderIDByFolerNameAndPath(name, parent);
        if (child.empty()) {
            child = walk.store->InsertFolder(name, folderId, u"0", parent, u"0", u"0", u"");
            if (child.empty() || child == u"0") {
                // Without an id its files and sub-folders have nowhere to go.
                LibLog().error("CFileProcess::SubFolerToDB: no folder id for %s, skipped\n",
                               QZ_Base::UnicodeToUtf8(path).c_str());
                continue;
            }
        } else {
            // The folder may be known from before under another parent, so it is attached to the
            // one this walk came through.
            walk.store->UpdateFolderParentFolderID(child, folderId);
        }
        WalkFiles(walk, path, child);
        WalkFolders(walk, path, child);
    }
}

void CFileProcess::InsertMonitorFolderFileToDB(const std::u16string& folderPath, const std::u16string& folderId) {
    ImportWalk walk;
    walk.Open();
    WalkFiles(walk, folderPath, folderId);
    walk.Close();
    walk.store->UpdateTotalFileData();
}

// Imports the sub-folders only; the files directly in folderPath are the part of
// InsertMonitorFolderFileToDB. Each of the two runs its own counter pass.
void CFileProcess::SubFolerToDB(const std::u16string& folderPath, const std::u16string& folderId) {
    ImportWalk walk;
    walk.Open();
    WalkFolders(walk, folderPath, folderId);
    walk.Close();
    walk.store->UpdateTotalFileData();
}

// Takes the files of the folder and its whole tree, with the filters applied to sub-folders but
// not to the starting folder itself. It does not call UpdateTotalFileData, so the counters are
// left to the caller.
void CFileProcess::ImportFolderTree(const std::u16string& folderPath, const std::u16string& folderId,
                                    const ImportHooks& hooks) {
    ImportWalk walk;
    walk.progress = hooks.progress;
    walk.skipFolder = hooks.skipFolder;
    walk.ReadFilters();
    walk.Open();
    WalkFiles(walk, folderPath, folderId);
    WalkFolders(walk, folderPath, folderId);
    walk.Close();
}

int CFileProcess::MonitorOneFolder(const std::u16string& folderPath, bool quiet) {
    CDBProcess* store = CDBProcess::GetInstance(false);
    std::u16string path = NoSlash(folderPath);
    std::u16string name, parent;
    if (path.empty() || !SplitFolderPath(path, name, parent)) return 0;
    std::u16string id = store->GetFolderIDByFolerNameAndPath(name, parent);
    // A folder the store already knows only has its monitor status set; its contents are not
    // walked again.
    if (!id.empty()) return store->SetOneFolderMonitorStatus(id, u"2") ? 1 : 0;
    // The folder's record is made before the walk opens its units, because the files and
    // sub-folders need its id.
    int made = store->InsertMonitorFolder(u"0", name, parent, u"");
    if (made <= 0) return 0;
    id = IdText(made);

    ImportWalk walk;
    // Both branches below use the same walk. It captures local variables by reference, so the
    // worker has to be joined before this function returns.
    auto run = [&] {
        walk.Open();
        WalkFiles(walk, path, id);
        WalkFolders(walk, path, id);
        walk.Close();
    };
    // The window belongs to the UI thread: from any other thread the import is quiet.
    QCoreApplication* app = QCoreApplication::instance();
    // The cast gives null when there is no application or one without widgets, and the test then
    // ends before app->thread() is reached.
    if (quiet || !qobject_cast<QApplication*>(app) || QThread::currentThread() != app->thread()) {
        run();
    } else {
        // The walk runs on a worker; the window is shown modally meanwhile, so it paints,
        // and closes when the walk is done.
        auto* window = new CMonitorImport();
        m_import = window;
        QString title = QString::fromStdU16String(KbPrompter::TextOf("global.monitortitle"));
        window->setWindowTitle(title.contains("%s") ? QString(title).replace("%s", QString::fromStdU16String(path))
                                                    : title);
        window->setWindowFlag(Qt::WindowStaysOnTopHint);
        window->m_progress->setValue(0);
        window->move(250, 350);
        // Called on the worker, which must not touch widgets, so the values are copied and queued
        // to the window's thread. The position starts again with each folder.
        walk.progress = [window](const std::u16string& label, int position) {
            QString text = QString::fromStdU16String(label);
            QMetaObject::invokeMethod(
                window,
                [window, text, position] {
                    window->m_label->setText(text);
                    window->m_progress->setValue(position);
                },
                Qt::QueuedConnection);
        };
        // The closing call is queued behind the progress calls, so it runs last. Queuing also
        // covers a walk that ends before exec() has started: the call waits for the event loop and
        // closes the window then.
        std::thread worker([&] {
            run();
            QMetaObject::invokeMethod(
                window,
                [window] {
                    window->m_progress->setValue(100);
                    window->accept();
                },
                Qt::QueuedConnection);
        });
        window->exec();
        // The user may close the window before the walk is done, and exec() returns then. Joining
        // first is needed because the worker still uses the window and the local walk.
        worker.join();
        m_import = nullptr;
        delete window;
    }
    // One pass after the whole tree, for the quiet and the visible import alike.
    store->UpdateTotalFileData();
    return 1;
}

int CFileProcess::InsertMonitorPathDesktopIni(const std::u16string& folderPath, const std::u16string& iconPath,
                                              const std::u16string& tip) {
    CIniFile ini(WithSlash(folderPath) + u"desktop.ini");
    // Stops at the first key that cannot be written, so a result of 0 can leave some of the keys
    // already set.
    return ini.SetStringKey(tip, u"InfoTip", kIniSection) && ini.SetStringKey(iconPath, u"IconFile", kIniSection) &&
                   ini.SetStringKey(u"0", u"IconIndex", kIniSection)
               ? 1
               : 0;
}

int CFileProcess::DeleteMonitorPathDesktopIni(const std::u16string& folderPath) {
    std::u16string file = WithSlash(folderPath) + u"desktop.ini";
    std::error_code ec;
    // Without the file there is nothing to delete, and the answer is 0.
    if (!fs::is_regular_file(QZ_Base::UnicodeToUtf8(file), ec)) return 0;
    CIniFile ini(file);
    bool ok = true;
    // DeleteKey stands before "&& ok" so that each key is tried even after one has failed. Only
    // these three keys are removed; other settings in the file are not addressed.
    for (const char16_t* key : {u"InfoTip", u"IconFile", u"IconIndex"}) ok = ini.DeleteKey(key, kIniSection) && ok;
    return ok ? 1 : 0;
}
