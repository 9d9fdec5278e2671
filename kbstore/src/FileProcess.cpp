// Library files on disk, and moves of library documents and folders on disk and in the
// store together.
#include "global/FileProcess.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "DBUnit.h"
#include "global/DBProcess.h"
#include "global/KbPrompter.h"
#include "global/MonitorImport.h"
#include "qzbase/QZText.h"

namespace fs = std::filesystem;
using namespace kbstore;

namespace {

// Paths are UTF-16 in the library and bytes on a POSIX file system, so each one passes through
// UTF-8 here or in S.
fs::path P(const std::u16string& path) {
    return fs::path(QZ_Base::UnicodeToUtf8(path));
}

std::string S(const std::u16string& path) {
    return QZ_Base::UnicodeToUtf8(path);
}

CDBProcess* Store() {
    return CDBProcess::GetInstance(false);
}

// A folder's directory with its trailing '/'; empty when the folder has no path.
std::u16string FolderDir(const std::u16string& folderId) {
    std::u16string path;
    // The moves below test for an empty result before they append a name. Without that test the
    // name alone would be a path relative to the working directory.
    Store()->GetFolderPathByID(folderId, path, true);
    return path.empty() ? path : WithSlash(path);
}

// Copies a file or a whole folder; an existing destination is replaced only with `replace`.
bool CopyAny(const fs::path& from, const fs::path& to, bool replace) {
    std::error_code ec;
    if (!fs::exists(from, ec)) return false;
    if (fs::exists(to, ec) && !replace) return false;
    if (fs::is_directory(from, ec)) {
        // Copying onto an existing folder merges: files of the same name are overwritten, and
        // files that only the destination has stay there.
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        return !ec;
    }
    return fs::copy_file(from, to, replace ? fs::copy_options::overwrite_existing : fs::copy_options::none, ec) &&
           !ec;
}

}  // namespace

CFileProcess::CFileProcess() : m_tempFolder(GetLocalTempFolderPath()) {}

// Deleting null does nothing. MonitorOneFolder sets m_import back to null before it deletes the
// window itself, so the window is not deleted a second time here.
CFileProcess::~CFileProcess() {
    delete m_import;
}

// m_import is left out on purpose of ownership: the destructor deletes it, so two objects holding
// the same pointer would delete the window twice. The assignment below leaves it out for the same
// reason.
CFileProcess::CFileProcess(const CFileProcess& other) : m_unused(other.m_unused), m_tempFolder(other.m_tempFolder) {}

CFileProcess& CFileProcess::operator=(const CFileProcess& other) {
    m_unused = other.m_unused;
    m_tempFolder = other.m_tempFolder;
    return *this;
}

int CFileProcess::IsFileExists(const std::u16string& path) {
    if (path.empty()) return 0;
    glob_t found{};
    int rc = ::glob(S(path).c_str(), GLOB_NOSORT, nullptr, &found);
    size_t count = rc == 0 ? found.gl_pathc : 0;
    ::globfree(&found);
    return count ? 1 : 0;
}

// Answers 1 whenever the file cannot be opened for reading and writing, so a missing or
// write-protected file also counts as being in use. After that it looks for a lock on the file and
// for a lock file beside it.
int CFileProcess::IsFileOpening(const std::u16string& path) {
    std::string file = S(path);
    int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return 1;
    // A lock of another process on any part of the file.
    struct flock probe {};
    // A write lock conflicts with read locks as well as write locks, so the probe finds either
    // kind. The zeroed length reaches to the end of the file, and open file description locks
    // require the zeroed l_pid. When nothing conflicts, the call sets l_type to F_UNLCK.
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    bool locked = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    if (locked) return 1;
    fs::path p(file);
    std::error_code ec;
    // Office programs put such a file beside a document they have open: for "/a/b.odt" it is
    // "/a/.~lock.b.odt#".
    if (fs::exists(p.parent_path() / (".~lock." + p.filename().string() + "#"), ec)) return 1;
    return 0;
}

int CFileProcess::IsFileOpen(const std::u16string& docId) {
    // Should the store give an empty path, open() fails on it and the document is reported as
    // open.
    return IsFileOpening(Store()->GetDocURLByDocID(docId, true));
}

// A file that cannot be opened is reported as empty as well.
int CFileProcess::IsFileEmpty(const std::u16string& path) {
    std::ifstream in(S(path), std::ios::binary);
    if (!in) return 1;
    std::string line;
    // A line end counts: a file of one empty line is not empty.
    char c;
    return in.get(c) ? 0 : 1;
}

// Counts the direct entries that are not folders, hidden files and links to files included.
// WalkFiles counts its steps by the same test, which keeps the progress bar in line with this
// total. A folder that cannot be read gives 0.
int CFileProcess::CountDirectory(const std::u16string& folderPath) {
    int count = 0;
    std::error_code ec;
    for (fs::directory_iterator it(P(folderPath), ec), end; !ec && it != end; it.increment(ec))
        if (!it->is_directory(ec)) ++count;
    return count;
}

std::u16string CFileProcess::GetLocalTempFolderPath() {
    std::error_code ec;
    std::string temp = fs::temp_directory_path(ec).string();
    // Callers may append a name directly: the result is never empty and always ends in '/'.
    if (ec || temp.empty()) temp = "/tmp";
    if (temp.back() != '/') temp += '/';
    return QZ_Base::Utf8ToUnicode(temp);
}

// The destination comes first here and in gMoveFile, but second in gRenameFile. No question is
// asked: noConfirm false means that an existing destination makes the call fail.
bool CFileProcess::gCopyFile(const std::u16string& destination, const std::u16string& source, bool noConfirm, bool) {
    return CopyAny(P(source), P(destination), noConfirm);
}

bool CFileProcess::gMoveFile(const std::u16string& destination, const std::u16string& source, bool noConfirm) {
    fs::path from = P(source), to = P(destination);
    std::error_code ec;
    if (!fs::exists(from, ec)) return false;
    if (fs::exists(to, ec)) {
        if (!noConfirm) return false;
        // Only a file is cleared away. An existing folder stays: the rename can replace it when it
        // is empty, and otherwise the copy below merges into it.
        if (!fs::is_directory(to, ec)) fs::remove(to, ec);
    }
    fs::rename(from, to, ec);
    if (!ec) return true;
    // Another file system: copy, then remove the source.
    if (!CopyAny(from, to, noConfirm)) return false;
    // Reached only after a complete copy, so a failed copy leaves the source in place. If the
    // removal fails, the result is false although the destination is already there.
    fs::remove_all(from, ec);
    return !ec;
}

bool CFileProcess::gRenameFile(const std::u16string& source, const std::u16string& destination) {
    fs::path from = P(source), to = P(destination);
    std::error_code ec;
    // The test for an existing destination is needed because rename on POSIX replaces a file
    // without asking.
    if (!fs::exists(from, ec) || fs::exists(to, ec)) return false;
    fs::rename(from, to, ec);
    return !ec;
}

// Returns 0 both when the user declines and when the move to the trash fails; only the failure is
// logged and shown.
int CFileProcess::DeleteFolderOrFileToRecycle(const std::u16string& path) {
    KbPrompter& prompter = KbPrompter::Get();
    if (!prompter.Confirm("global.filedelete", path)) return 0;
    if (!QFile::moveToTrash(QString::fromStdU16String(path))) {
        LibLog().error("Error: CFileProcess::DeleteFolderOrFileToRecycle() ErrorID = %d\n", errno);
        prompter.Message("global.deletefailed", u"");
        return 0;
    }
    return 1;
}

bool CFileProcess::gDeleteFile(const std::u16string& path) {
    return DeleteFolderOrFileToRecycle(path) != 0;
}

// Removes for good, without a question, and a folder goes with all its contents. A path that does
// not exist counts as a failure and is reported like one.
int CFileProcess::NMDeleteFile(const std::u16string& path) {
    std::error_code ec;
    bool gone = fs::exists(P(path), ec) && fs::remove_all(P(path), ec) > 0 && !ec;
    if (!gone) {
        LibLog().error("Error: CFileProcess::NMDeleteFile() ErrorID = %d\n", ec.value());
        KbPrompter::Get().Message("global.deletefailed", path);
        return 0;
    }
    return 1;
}

int CFileProcess::RenameFile(const std::u16string& docId, const std::u16string& newName) {
    // The new name is appended to the old directory, so a '/' or one of the dot names would point
    // to another place.
    if (newName.empty() || newName.find(u'/') != std::u16string::npos || newName == u"." || newName == u"..")
        return 0;
    CDBProcess* store = Store();
    std::u16string oldPath = store->GetDocURLByDocID(docId, true);
    if (oldPath.empty()) return 0;
    // Keeps everything up to the last '/': for "/lib/a/old.doc" it is at 6, so the first 7
    // characters, "/lib/a/", stay.
    std::u16string newPath = oldPath.substr(0, oldPath.rfind(u'/') + 1) + newName;
    if (newPath == oldPath) return 1;
    // The store is changed first but not committed, then the file is renamed, then the unit is
    // committed. A failed rename thus returns before the commit, and a failed commit is answered
    // by renaming the file back.
    CDBProcess::CTransaction unit(store, CDBProcess::kQz);
    if (!unit.IsOpen() || !store->UpdateDocNameByDocID(docId, newName)) return 0;
    if (!gRenameFile(oldPath, newPath)) return 0;
    if (!unit.Commit()) {
        gRenameFile(newPath, oldPath);
        return 0;
    }
    return 1;
}

int CFileProcess::MoveFileToPackOrFolder(const std::u16string& docId, const std::u16string& targetFolderId,
                                         int overwrite) {
    CDBProcess* store = Store();
    KbPrompter& prompter = KbPrompter::Get();
    stDocInfo doc;
    store->GetDocInfoByDocID(docId, &doc);
    if (doc.DocName.empty()) return 0;
    std::u16string sourceDir = FolderDir(doc.FolderID), targetDir = FolderDir(targetFolderId);
    if (sourceDir.empty() || targetDir.empty()) return 0;
    // Must come before the check for an existing target: within one directory the document would
    // find itself there and be set aside as the file to replace.
    if (sourceDir == targetDir) return 1;
    fs::path source = P(sourceDir + doc.DocName), target = P(targetDir + doc.DocName);
    std::error_code ec;
    // Disk first: a replaced target is kept aside until the store has followed.
    fs::path aside;
    if (fs::exists(target, ec)) {
        if (!overwrite) {
            prompter.Message("global.movefilefailed", u"");
            return 0;
        }
        // The aside name stays in the target's directory, so both renames remain on one file
        // system. With process id 412, "a.doc" becomes "a.doc.qzmove412".
        aside = target;
        aside += ".qzmove" + std::to_string(::getpid());
        fs::rename(target, aside, ec);
        if (ec) {
            prompter.Message("global.movefilefailed", u"");
            return 0;
        }
    }
    auto putBack = [&] {
        std::error_code e;
        if (!aside.empty()) fs::rename(aside, target, e);
    };
    // A copy and not a rename: the source stays untouched until the store has committed, so
    // undoing means only removing the copy and putting the old target back.
    if (!CopyAny(source, target, false)) {
        fs::remove(target, ec);
        putBack();
        prompter.Message("global.movefilefailed", u"");
        return 0;
    }
    bool stored = false;
    {
        CDBProcess::CTransaction qz(store, CDBProcess::kQz);
        CDBProcess::CTransaction content(store, CDBProcess::kContent);
        if (qz.IsOpen() && content.IsOpen()) {
            // The record of the replaced document has to go before the moved one takes its place.
            // After the update, the same name and folder would match the moved document as well.
            if (overwrite) store->DeleteDocByDocNameAndFolderID(doc.DocName, targetFolderId);
            // The chain stops at the first failure, so nothing is committed when the update fails.
            // The inner scope ends both units before the disk is put back in order.
            stored = store->UpdateOneFileFolderID(docId, targetFolderId) && content.Commit() && qz.Commit();
        }
    }
    if (!stored) {
        fs::remove(target, ec);
        putBack();
        prompter.Message("global.restoredbfailed", u"");
        return 0;
    }
    if (!aside.empty()) fs::remove(aside, ec);
    fs::remove(source, ec);
    return 1;
}

// Creates the folder's directory below the parent on disk and moves nothing. It gives 0 when the
// directory already exists, so the callers here do not look at the result.
int CFileProcess::MoveFolderToPackOrFolder(const std::u16string& folderId, const std::u16string& parentId) {
    std::u16string parent = FolderDir(parentId);
    std::u16string name = Store()->GetFolderNameByID(folderId);
    if (parent.empty() || name.empty()) return 0;
    std::error_code ec;
    return fs::create_directory(P(parent + name), ec) ? 1 : 0;
}

// Replaces files of the same name and goes on after a failure. A result of 0 therefore means that
// some documents may have moved and at least one has not.
int CFileProcess::MoveOneFolderFilesToFolder(const std::u16string& sourceId, const std::u16string& targetId) {
    std::vector<stDocInfo> docs;
    Store()->GetFolderDocInfo(sourceId, docs);
    int result = 1;
    for (const stDocInfo& doc : docs)
        if (MoveFileToPackOrFolder(doc.DocID, targetId, 1) != 1) result = 0;
    return result;
}

int CFileProcess::MoveNoCtrlFolderFileToFolder(const std::u16string& sourceId, const std::u16string& targetId) {
    std::vector<stDocInfo> docs;
    Store()->GetFolderNoCtrlDocInfo(sourceId, docs);
    // The results of the single moves are not passed on; the function returns 1 in either case.
    for (const stDocInfo& doc : docs) MoveFileToPackOrFolder(doc.DocID, targetId, 1);
    return 1;
}

int CFileProcess::MoveNoCtrlFileFolderToFolder(const std::u16string& sourceId, const std::u16string& targetId) {
    return MoveNoCtrlFolderFileToFolder(sourceId, targetId) == 1 ? 1 : 0;
}

// Merges the sub-folders of one folder into another, depth first. A child whose name is free in
// the target gets a new folder there, otherwise the existing one of that name takes its contents.
// A child without a usable new id ends the loop, and the children after it stay where they are.
int CFileProcess::MoveOneFolderAllSubFolderFilesToFolder(const std::u16string& sourceId,
                                                         const std::u16string& targetId) {
    CDBProcess* store = Store();
    std::vector<stFolderInfo> children;
    store->GetFolderInfoFromParentFolderID(sourceId, children);
    int result = 1;
    for (const stFolderInfo& child : children) {
        std::u16string moved;
        if (store->IsCanUsedByFolderName(child.FolderName, targetId)) {
            moved = store->InsertFolder(child.FolderName, targetId);
            if (moved.empty() || moved == u"0") return 0;
            // The directory has to exist before the files arrive, because copying a file does not
            // create its parent folder.
            MoveFolderToPackOrFolder(moved, targetId);
        } else {
            moved = store->GetFolderIDByFolderNameAndParentFolderID(child.FolderName, targetId);
        }
        if (!MoveOneFolderAllSubFolderFilesToFolder(child.FolderID, moved)) result = 0;
        if (MoveOneFolderFilesToFolder(child.FolderID, moved))
            store->DeleteDBFolderAndDiskFolderByFolderID(child.FolderID);
        else
            result = 0;
    }
    return result;
}

// With mode 1 the contents go into the folder of the same name that the target already has, and it
// is an error if there is none. In the other modes a new folder is inserted and its directory
// made.
int CFileProcess::MoveAllFolderAndFileToPackOrFolder(const std::u16string& sourceId, const std::u16string& targetId,
                                                     int mode) {
    CDBProcess* store = Store();
    std::u16string name = store->GetFolderNameByID(sourceId);
    if (name.empty()) return 0;
    std::u16string moved;
    if (mode == 1) {
        moved = store->GetFolderIDByFolderNameAndParentFolderID(name, targetId);
        if (moved == u"0") return 0;
    } else {
        moved = store->InsertFolder(name, targetId);
        if (moved.empty() || moved == u"0") return 0;
        MoveFolderToPackOrFolder(moved, targetId);
    }
    // Sub-folders go first; if they fail, the folder's own files are not touched. The source
    // folder is deleted only when both steps succeed.
    if (MoveOneFolderAllSubFolderFilesToFolder(sourceId, moved) && MoveOneFolderFilesToFolder(sourceId, moved)) {
        store->DeleteDBFolderAndDiskFolderByFolderID(sourceId);
        return 1;
    }
    return 0;
}
