// Monitored folders, the side file conf/mpath/mpathinfo.xml with its three path lists, and
// the excluded and copied paths of qz.db.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <pugixml.hpp>

#include "DBUnit.h"
#include "global/DBProcess.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"

using namespace kbstore;

namespace {

const char kMonitorList[] = "/pathinfo/MonitorPath";
const char kCopyList[] = "/pathinfo/FCopyPath";
const char kFilterList[] = "/pathinfo/FiterPath";

// The path is worked out anew at each call; the lock file and the temporary file take their names
// from it by adding a suffix.
std::string SideFile() {
    return QZ_Base::UnicodeToUtf8(QZ_Base::UserFilePath(u"conf/mpath/mpathinfo.xml"));
}

// The lock of the side file: one writer at a time in this process (the mutex) and across
// processes (an advisory lock on a file beside it, which the rename never replaces).
class SideFileLock {
public:
    // The mutex is taken before the lock file is opened, so threads of this process queue there
    // first. It is not recursive: code that holds a SideFileLock must not create a second one on
    // the same thread.
    SideFileLock() : m_hold(Mutex()) {
        // O_NOFOLLOW refuses a symbolic link in place of the lock file, and O_CLOEXEC keeps the
        // descriptor, and the lock with it, out of programs this process starts.
        m_fd = ::open((SideFile() + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd >= 0) ::flock(m_fd, LOCK_EX);
    }
    ~SideFileLock() {
        // Closing the descriptor releases the advisory lock. The mutex is a member and is released
        // after this body, so the two go in the reverse order of taking.
        if (m_fd >= 0) ::close(m_fd);
    }
    SideFileLock(const SideFileLock&) = delete;
    SideFileLock& operator=(const SideFileLock&) = delete;

private:
    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
    std::lock_guard<std::mutex> m_hold;
    int m_fd = -1;
};

// parse_declaration keeps the file's XML declaration as a node of the document. Without it the
// declaration would be lost on the next Save, which tells pugixml to add none.
bool Load(pugi::xml_document& doc) {
    return doc.load_file(SideFile().c_str(), pugi::parse_default | pugi::parse_declaration);
}

// Writes the whole document to a temporary file beside the side file and renames it over
// the side file; the old file stays whole until the rename.
bool Save(pugi::xml_document& doc) {
    std::string path = SideFile();
    // The process id keeps the temporary files of two processes apart. Being in the same
    // directory, the file can be renamed over the target in one step.
    std::string temp = path + ".tmp" + std::to_string(::getpid());
    // The file keeps the declaration it has and gets none of ours.
    if (!doc.save_file(temp.c_str(), "\t", pugi::format_default | pugi::format_no_declaration)) {
        std::remove(temp.c_str());
        return false;
    }
    // The file is opened again because save_file has closed its own handle. A read-only descriptor
    // is enough for fchmod and fsync, and the sync must come before the rename, or a crash could
    // leave the new name on unwritten contents.
    int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    // The library's settings are the user's alone, whatever the umask.
    bool synced = fd >= 0 && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!synced || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// Gives a null node both when nothing matches and when the XPath is malformed, which pugixml
// reports by throwing. Callers need just the one test.
pugi::xml_node Find(pugi::xml_document& doc, const std::string& xpath) {
    try {
        return doc.select_node(xpath.c_str()).node();
    } catch (const pugi::xpath_exception&) {
        return {};
    }
}

// Takes the first child again on each round because removing a node invalidates it. The list
// element itself and its attributes stay.
void Empty(pugi::xml_node list) {
    while (pugi::xml_node child = list.first_child()) list.remove_child(child);
}

std::string Utf8(const std::u16string& text) {
    return QZ_Base::UnicodeToUtf8(text);
}

// A missing attribute reads as an empty string here, so a caller that must tell missing from empty
// tests the attribute first.
std::u16string Attr(const pugi::xml_node& node, const char* name) {
    return QZ_Base::Utf8ToUnicode(node.attribute(name).value());
}

// Replaces the list's entries: `fill` appends the new ones. False, with the file untouched,
// when it does not load or lacks the list.
template <typename Fill>
bool RewriteList(const char* list, Fill fill) {
    // The lock spans load, change and save. If it covered the save alone, two writers could load
    // the same state and the later one would undo the earlier one's list.
    SideFileLock lock;
    pugi::xml_document doc;
    if (!Load(doc)) return false;
    pugi::xml_node node = Find(doc, list);
    if (!node) return false;
    Empty(node);
    // `fill` runs with the lock held, so it must not call anything that reads or writes the side
    // file. The other two lists are saved back as loaded.
    fill(node);
    return Save(doc);
}

// The entries of a list, by position; nothing when the file does not load.
template <typename Each>
void ReadList(const char* list, Each each) {
    pugi::xml_document doc;
    {
        // The lock is needed for the load alone. It is released before the callbacks run, so these
        // may use the side file themselves.
        SideFileLock lock;
        if (!Load(doc)) return;
    }
    pugi::xml_node node = Find(doc, list);
    // A missing list gives a null node, which has no children, so the loop ends at once.
    for (pugi::xml_node entry : node.children("Path")) each(entry);
}

}  // namespace

// ---- the side file

bool CDBProcess::InsertMonitorPath2XML(const std::vector<std::u16string>& paths) {
    m_log.info("CDBProcess::InsertMonitorPath2XML()");
    // The given paths replace the whole list, and an empty vector leaves it empty. pugixml copies
    // the attribute text, so the temporary string may end with the statement.
    return RewriteList(kMonitorList, [&](pugi::xml_node list) {
        for (const std::u16string& path : paths) list.append_child("Path").append_attribute("Path") = Utf8(path).c_str();
    });
}

// Replaces the whole copy list with the given pairs; entries to be kept must be in the vector too.
bool CDBProcess::InsertFCopyInfo2XML(const std::vector<stFCopyInfo>& copies) {
    m_log.info("CDBProcess::InsertFCopyInfo2XML()");
    return RewriteList(kCopyList, [&](pugi::xml_node list) {
        for (const stFCopyInfo& copy : copies) {
            pugi::xml_node entry = list.append_child("Path");
            entry.append_attribute("New") = Utf8(copy.New).c_str();
            entry.append_attribute("Old") = Utf8(copy.Old).c_str();
        }
    });
}

bool CDBProcess::InsertFiterInfo2XML(const std::vector<stFiterInfo>& filters) {
    m_log.info("CDBProcess::InsertFiterInfo2XML()");
    return RewriteList(kFilterList, [&](pugi::xml_node list) {
        for (const stFiterInfo& filter : filters) {
            pugi::xml_node entry = list.append_child("Path");
            entry.append_attribute("Path") = Utf8(filter.Path).c_str();
            // Stored as a number and read back with as_int, which gives 0 when the attribute is
            // missing.
            entry.append_attribute("FiterType") = filter.FiterType;
        }
    });
}

// Removes the children of the first match and keeps the node itself, so the list can be filled
// again. The integer argument is ignored. The caller's document is saved as the whole side file
// and must therefore hold all of its lists.
bool CDBProcess::DeleteNodeFromXML(const std::string& xpath, int, pugi::xml_document* doc) {
    if (!doc) return false;
    pugi::xml_node node = Find(*doc, xpath);
    if (!node) return false;
    Empty(node);
    SideFileLock lock;
    if (!Save(*doc)) {
        m_log.error("Error:  CDBProcess::DeleteNodeFromXML ()  ErrorID = %d\n", errno);
        return false;
    }
    return true;
}

bool CDBProcess::InsertNode2XML(const std::string& name, const std::string& parentXPath, const std::string& attribute,
                                const std::u16string& value, pugi::xml_document* doc) {
    // An element or attribute without a name could not be written as valid XML, so both are
    // refused before the document is touched.
    if (!doc || name.empty() || attribute.empty()) return false;
    pugi::xml_node parent = Find(*doc, parentXPath);
    if (!parent) return false;
    // Changes the caller's document in memory first; when Save then fails, the new node is still
    // in it.
    parent.append_child(name.c_str()).append_attribute(attribute.c_str()) = Utf8(value).c_str();
    SideFileLock lock;
    if (!Save(*doc)) {
        m_log.error("Error:  CDBProcess::InsertNode2XML ()  ErrorID = %d\n", errno);
        return false;
    }
    return true;
}

// Appends to what the vector already holds, while the two readers below clear theirs first.
// Entries without a Path attribute are passed over.
void CDBProcess::GetXMLMonitorPathInfo(std::vector<std::u16string>& paths) {
    ReadList(kMonitorList, [&](const pugi::xml_node& entry) {
        if (entry.attribute("Path")) paths.push_back(Attr(entry, "Path"));
    });
}

void CDBProcess::GetXMLFCopyPathInfo(std::vector<stFCopyInfo>* copies) {
    if (!copies) return;
    // Cleared before the read, so a file that does not load gives an empty result and not the
    // previous one.
    copies->clear();
    ReadList(kCopyList, [&](const pugi::xml_node& entry) {
        copies->push_back({Attr(entry, "New"), Attr(entry, "Old")});
    });
}

void CDBProcess::GetXMLFiterPathInfo(std::vector<stFiterInfo>* filters) {
    if (!filters) return;
    filters->clear();
    ReadList(kFilterList, [&](const pugi::xml_node& entry) {
        if (entry.attribute("Path")) filters->push_back({Attr(entry, "Path"), entry.attribute("FiterType").as_int()});
    });
}

void CDBProcess::DBGetFiterPathInfo() {
    m_log.info("CDBProcess::DBGetFiterPathInfo()");
    // Refills the cached filters from the side file; the old ones are gone even when it does not
    // load.
    GetXMLFiterPathInfo(&m_FiterInfo);
}

// ---- monitored folders

int CDBProcess::InsertMonitorFolder(const std::u16string& parentId, const std::u16string& name,
                                    const std::u16string& path, const std::u16string& remark) {
    m_log.info(u"CDBProcess::InsertMonitorFolder(%s, %s, %s,%s)", parentId.c_str(), name.c_str(), path.c_str(),
               remark.c_str());
    std::u16string id = InsertFolder(name, parentId, u"0", path, u"2", u"0", remark);
    UpdateTotalFileData();
    // The monitor list is rebuilt from the database and not extended, so this must follow
    // InsertFolder for the new folder to be in it.
    std::vector<std::u16string> paths;
    GetAllMonitorFolderPath(&paths);
    InsertMonitorPath2XML(paths);
    // An id that does not parse is returned as 0.
    return static_cast<int>(ParseId(id).value_or(0));
}

bool CDBProcess::SetOneFolderMonitorStatus(const std::u16string& folderId, const std::u16string& status) {
    m_log.info(u"CDBProcess::SetOneFolderMonitorStatus(%s, %s)", folderId.c_str(), status.c_str());
    auto id = ParseId(folderId);
    auto value = ParseId(status);
    // Both strings must parse as numbers before the row is touched.
    if (id && value) WriteUnit(Db(kQz), "UPDATE Folder SET MonitorStatus = ? WHERE FolderID = ?;", {*value, *id});
    std::vector<std::u16string> paths;
    // The side file lists folders with status 2. Setting another value therefore takes the folder
    // out of the list on this rebuild.
    GetAllMonitorFolderPath(&paths);
    InsertMonitorPath2XML(paths);
    return true;
}

void CDBProcess::GetAllMonitorFolderPath(std::vector<std::u16string>* paths) {
    if (!paths) return;
    EachRowUnit(Db(kQz), "SELECT FolderPath FROM uv_FolderPath WHERE MonitorStatus = 2 ORDER BY FolderID;", {},
                [&](CDBQuery& q) {
                    std::u16string path = Text(q, 0);
                    // "/a/b/" becomes "/a/b", while the root, one character long, keeps its slash.
                    if (path.size() > 1 && path.back() == u'/') path.pop_back();
                    paths->push_back(path);
                });
}

// Takes every status but 0, so it can return folders that GetAllMonitorFolderPath, which wants 2,
// leaves out. The fourth field is left empty.
void CDBProcess::GetMonitorFolderInfo(std::vector<stFolderInfo>& folders) {
    EachRowUnit(Db(kQz),
                "SELECT FolderID, FolderName, FolderPath, Status FROM Folder WHERE MonitorStatus <> 0 "
                "AND FolderPath <> '' ORDER BY FolderID;",
                {}, [&](CDBQuery& q) { folders.push_back({Text(q, 0), Text(q, 1), Text(q, 2), u"", Text(q, 3)}); });
}

int CDBProcess::GetMonitorFolderIDFromFolderPathAndFolderName(const std::u16string& path, const std::u16string& name) {
    m_log.info(u"CDBProcess::GetMonitorFolderIDFromFolderPathAndFolderName(%s, %s)", path.c_str(), name.c_str());
    // The path is that of the parent folder, as the Folder table stores it. Of several matches the
    // lowest FolderID is taken, and 0 means none.
    return static_cast<int>(ReadIntUnit(Db(kQz),
                                        "SELECT FolderID FROM Folder WHERE FolderPath = ? AND FolderName = ? "
                                        "AND MonitorStatus <> 0 ORDER BY FolderID LIMIT 1;",
                                        {path, name})
                                .value_or(0));
}

int CDBProcess::GetFolderPathMonitorStatus(const std::u16string& folderPath) {
    m_log.info(u"CDBProcess::GetFolderPathMonitorStatus(%s)", folderPath.c_str());
    std::u16string name, parent;
    // Folder rows hold name and parent path in separate columns, so the full path is split for the
    // query. A path that cannot be split gives 0, the same answer as a folder that is not
    // monitored.
    if (folderPath.empty() || !SplitFolderPath(folderPath, name, parent)) return 0;
    return static_cast<int>(ReadIntUnit(Db(kQz),
                                        "SELECT MonitorStatus FROM Folder WHERE FolderPath = ? AND FolderName = ? "
                                        "AND MonitorStatus <> 0 ORDER BY FolderID LIMIT 1;",
                                        {parent, name})
                                .value_or(0));
}

bool CDBProcess::IsFolderInMonitorPath(const std::u16string& folderPath) {
    m_log.info(u"CDBProcess::IsFolderInMonitorPath(%s)", folderPath.c_str());
    if (folderPath.empty()) return false;
    // The row's presence is the answer, not its value. The comparison is exact, and the path goes
    // through WithSlash to match the form stored there.
    return ReadIntUnit(Db(kQz), "SELECT 1 FROM AllMonitorFolder WHERE FolderPath = ? LIMIT 1;", {WithSlash(folderPath)})
        .has_value();
}

// ---- excluded and copied paths in qz.db

bool CDBProcess::IsPathInFilter(const std::u16string& path) {
    // Matches the whole path: an entry "/a" does not cover "/a/b". This table is separate from the
    // filter list in the side file.
    return ReadIntUnit(Db(kQz), "SELECT 1 FROM Fiter WHERE sFiterPath = ? LIMIT 1;", {path}).has_value();
}

void CDBProcess::AddFiterPathToDB(const std::u16string& path) {
    WriteUnit(Db(kQz), "INSERT INTO Fiter (sFiterPath) VALUES (?);", {path});
}

void CDBProcess::DeleteFiterPathFromDB(const std::u16string& path) {
    // Removes every row with this path, so one call is enough even if it was added more than once.
    WriteUnit(Db(kQz), "DELETE FROM Fiter WHERE sFiterPath = ?;", {path});
}

void CDBProcess::GetFilterPathFromDB(std::vector<std::u16string>* paths) {
    if (!paths) return;
    // The vector is cleared first, so the result holds the table's rows alone, in rowid order.
    paths->clear();
    EachRowUnit(Db(kQz), "SELECT sFiterPath FROM Fiter ORDER BY rowid;", {},
                [&](CDBQuery& q) { paths->push_back(Text(q, 0)); });
}

bool CDBProcess::IsPathInFCopy(const std::u16string& path, int* docId) {
    auto id = ReadIntUnit(Db(kQz), "SELECT iDocID FROM FCopyTemp WHERE sFCopyPath = ? ORDER BY recid LIMIT 1;", {path});
    if (!id) return false;
    // The document id is optional for the caller and is written on a match alone; otherwise the
    // variable keeps its value.
    if (docId) *docId = static_cast<int>(*id);
    return true;
}

void CDBProcess::FCopyDelete(const std::u16string& path) {
    WriteUnit(Db(kQz), "DELETE FROM FCopyTemp WHERE sFCopyPath = ?;", {path});
}

void CDBProcess::FCopyAdd(const std::u16string& newPath, const std::u16string& oldPath) {
    m_log.info(u"CDBProcess::FCopyAdd(%s, %s)", newPath.c_str(), oldPath.c_str());
    InsertFCopyInfo2XML({{newPath, oldPath}});
}
