/*
 * Builds knowledge-library stores for tests and drives them from several threads. StoreEnv lays
 * out a user folder and points the process-wide store at it; Library then creates real files and
 * registers them through that store, while GeneratedLibrary writes its rows directly over the
 * Raw() connections. The store instance and the user-files path are shared by all envs, so code
 * should reach the store through StoreEnv::Store(), which switches both back when another env has
 * changed them.
 */
#include "KbFixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <latch>
#include <random>
#include <stdexcept>
#include <thread>

#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"

namespace fs = std::filesystem;

namespace kbfixture {
namespace {

// Raw() indexes this array with a CDBProcess::Database value, so the order must follow that enum.
// kFlags runs parallel to it, and its bits are not in index order: Freq.db is at index 1 but has
// flag 4.
const char* const kFiles[3] = {"qz.db", "Freq.db", "content.db"};
const unsigned kFlags[3] = {kQzDb, kFreqDb, kContentDb};

// Keeps the trailing '/' so that the result is a key of Library::m_folders: "a/b/" gives "a/", and
// "a/" gives "", the top folder.
std::string ParentOf(const std::string& entry) {
    std::string e = entry;
    if (!e.empty() && e.back() == '/') e.pop_back();
    size_t slash = e.rfind('/');
    return slash == std::string::npos ? std::string() : e.substr(0, slash + 1);
}

std::string LastPart(const std::string& entry) {
    std::string e = entry;
    if (!e.empty() && e.back() == '/') e.pop_back();
    size_t slash = e.rfind('/');
    return slash == std::string::npos ? e : e.substr(slash + 1);
}

}  // namespace

std::u16string U(const std::string& utf8) {
    return QZ_Base::Utf8ToUnicode(utf8);
}
std::string N(const std::u16string& text) {
    return QZ_Base::UnicodeToUtf8(text);
}

StoreEnv::StoreEnv(unsigned databases) {
    // An instance left from an earlier env must go before the path changes, or GetInstance could
    // hand back a store tied to the old folder.
    CDBProcess::ReleaseInstance();
    m_user = m_temp.File("user");
    m_files = m_temp.File("files");
    fs::create_directories(m_user + "/db");
    fs::create_directories(m_user + "/conf/mpath");
    fs::copy_file(KB_SIDE_FILE, SideFile());
    fs::create_directories(m_files);
    for (int i = 0; i < 3; ++i) {
        if (!(databases & kFlags[i])) continue;
        fs::copy_file(std::string(KB_TEMPLATE_DIR) + "/" + kFiles[i], DbPath(kFiles[i]));
    }
    QZ_Base::SetUserFilesPath(U(m_user));
}

StoreEnv::~StoreEnv() {
    // The store and the raw connections are closed in the body, before the destructor of m_temp
    // deletes the files under them.
    CDBProcess::ReleaseInstance();
    for (auto& raw : m_raw) raw.reset();
    QZ_Base::SetUserFilesPath(u"");
}

CDBProcess* StoreEnv::Store() {
    // Another env made since then took the store over: take it back.
    if (QZ_Base::GetUserFilesPath() != U(m_user)) {
        CDBProcess::ReleaseInstance();
        QZ_Base::SetUserFilesPath(U(m_user));
    }
    return CDBProcess::GetInstance(false);
}

CDBBase& StoreEnv::Raw(CDBProcess::Database db) {
    // The connection is kept for the life of the env, so later calls return the same object.
    if (!m_raw[db]) {
        m_raw[db] = std::make_unique<CDBBase>();
        if (!m_raw[db]->Connect(DbPath(kFiles[db]).c_str())) throw std::runtime_error("cannot open a store file");
    }
    return *m_raw[db];
}

int64_t StoreEnv::Count(CDBProcess::Database db, const char* sql, const CDBParams& values) {
    CDBQuery q;
    if (!Raw(db).SelectSql(sql, values, q) || q.Eof()) return -1;
    // The value is read as text and parsed, so a result that does not start with a number makes
    // stoll throw.
    return std::stoll(q.GetStringField(0, "0"));
}

bool StoreEnv::TagDoc(const std::u16string& docId, const std::vector<std::u16string>& tagNames) {
    bool ok = true;
    for (const std::u16string& name : tagNames) {
        std::u16string type;
        // The call stands before "&& ok" so that the remaining tags are still saved after one has
        // failed.
        ok = Store()->SaveDocTag(docId, name, type, u"") == 1 && ok;
    }
    return Store()->UpdateDocTagListByDocID(docId) > 0 && ok;
}

bool StoreEnv::SetText(const std::u16string& docId, const std::u16string& text) {
    // The leading "0" turns an empty id into document 0 instead of making stoi throw; "12" becomes
    // "012", still 12 in base ten.
    return Store()->SaveDocContent(std::stoi("0" + N(docId)), text, u"md5");
}

int StoreEnv::AddMark(const std::u16string& name) {
    if (!Store()->InsertMark(name, u"1")) return 0;
    // Marks may share a name, so the highest id is taken as the one just inserted.
    return static_cast<int>(Count(CDBProcess::kQz, "SELECT MAX(MarkID) FROM Mark WHERE MarkName = ?;", {name}));
}

void StoreEnv::ClearMarks() {
    if (!Raw(CDBProcess::kQz).ExecuteSql("DELETE FROM Mark;")) throw std::runtime_error("cannot clear the marks");
}

int StoreEnv::AddSite(const std::u16string& title, const std::u16string& url, int typeId) {
    return std::stoi(N(Store()->AddSite(title, url, U(std::to_string(typeId)), 1, 0, 0)));
}

Library::Library(StoreEnv& env, const std::string& topName, const std::vector<std::string>& entries)
    : m_env(env), m_top(env.FilesRoot() + "/" + topName) {
    fs::create_directories(m_top);
    CDBProcess* store = env.Store();
    // The top folder is stored under the empty entry, the key ParentOf gives for first-level
    // folders, so it has to be there before the loop below.
    m_folders[""] = store->InsertFolder(U(topName), u"0", u"0", U(env.FilesRoot()), u"2", u"0", u"");
    std::vector<std::string> sorted = entries;
    // Parents before children.
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        // Depth is the number of slashes: "a/" has 1 and "a/b/" has 2. The sort is stable, so
        // folders of equal depth keep the caller's order.
        return std::count(a.begin(), a.end(), '/') < std::count(b.begin(), b.end(), '/');
    });
    for (const std::string& entry : sorted) {
        if (entry.empty() || entry.back() != '/') continue;
        fs::create_directories(Path(entry));
        std::string parent = ParentOf(entry);
        std::string parentPath = Path(parent);
        // InsertFolder is given the parent's path without a trailing '/', which Path() leaves on
        // for every folder but the top one.
        if (!parentPath.empty() && parentPath.back() == '/') parentPath.pop_back();
        // Each parent folder needs an entry of its own: "a/b/" without "a/" makes at() throw.
        m_folders[entry] =
            store->InsertFolder(U(LastPart(entry)), m_folders.at(parent), u"0", U(parentPath), u"0", u"0", u"");
    }
    for (const std::string& entry : entries) {
        if (entry.empty() || entry.back() == '/') continue;
        AddFile(entry);
    }
    store->GenMonitorFolder();
}

std::string Library::Path(const std::string& entry) const {
    return entry.empty() ? m_top : m_top + "/" + entry;
}

std::u16string Library::FolderId(const std::string& folderEntry) const {
    auto it = m_folders.find(folderEntry);
    return it == m_folders.end() ? std::u16string() : it->second;
}

std::u16string Library::DocId(const std::string& fileEntry) const {
    return m_env.Store()->GetDocIDFromURL(U(Path(fileEntry)));
}

std::u16string Library::AddFile(const std::string& entry, const std::string& content) {
    // Makes missing parent folders on disk only; they get no entry in m_folders.
    fs::create_directories(fs::path(Path(entry)).parent_path());
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the store is told of the file.
    std::ofstream(Path(entry), std::ios::binary) << content;
    m_env.Store()->InsertOrUpdateDocByUrl(U(Path(entry)));
    return DocId(entry);
}

namespace {

// The text generator picks with rng() % 16, so the number of words here must stay in step with it.
const char* const kWords[] = {"知识", "文档", "project", "report", "管理", "alpha", "检索", "beta",
                              "标签", "gamma", "会议", "delta", "计划", "omega", "数据", "sigma"};

// Runs one statement per row inside one transaction of the connection.
template <typename Row>
void Rows(CDBBase& db, const char* sql, int count, Row row) {
    // One transaction for all rows spares a commit per row. A failure throws before Commit is
    // reached.
    if (!db.Begin()) throw std::runtime_error("cannot begin");
    for (int i = 0; i < count; ++i)
        if (!db.ExecuteSql(sql, row(i))) throw std::runtime_error(std::string("cannot write: ") + sql);
    if (!db.Commit()) throw std::runtime_error("cannot commit");
}

}  // namespace

GeneratedLibrary::GeneratedLibrary(StoreEnv& env, const GeneratedShape& shape) : m_shape(shape) {
    const GeneratedShape& s = m_shape;
    const int top = s.folders + 1;
    CDBBase& qz = env.Raw(CDBProcess::kQz);
    Rows(qz,
         "INSERT INTO Folder (FolderID, FolderName, FolderPath, ParentFolderID, MonitorStatus) "
         "VALUES (?, ?, ?, ?, ?);",
         top, [&](int i) -> CDBParams {
             // The last row is the top folder, with id folders + 1 (10001 by default) and no
             // parent. FolderPath holds the path of the parent, so "/bench" plus "lib" makes
             // Top().
             if (i == s.folders) return {top, "lib", "/bench", 0, 2};
             return {i + 1, "f" + std::to_string(i + 1), Top(), top, 0};
         });
    Rows(qz, "INSERT INTO AllMonitorFolder (FolderID, FolderPath) VALUES (?, ?);", top, [&](int i) -> CDBParams {
        if (i == s.folders) return {top, Top() + "/"};
        return {i + 1, Top() + "/f" + std::to_string(i + 1) + "/"};
    });
    Rows(qz,
         "INSERT INTO Document (DocID, DocName, qzpDocName, FileTypeID, FolderID) VALUES (?, ?, 'Noqz', 5, ?);",
         s.docs, [&](int d) -> CDBParams { return {d + 1, DocName(d), FolderOf(d)}; });
    Rows(qz,
         "INSERT INTO Tag (TagID, TagName, TagTypeID, CreateTime) VALUES (?, ?, 1, '2024-01-01 00:00:00');",
         s.tags, [&](int t) -> CDBParams { return {t + 1, "tag" + std::to_string(t + 1)}; });
    Rows(qz, "INSERT INTO DocTag (DocID, TagID, DateTime) VALUES (?, ?, ?);", s.docs * s.linksPerDoc,
         [&](int i) -> CDBParams {
             // Consecutive rows belong to one document: with 5 links each, row 12 is document 3,
             // link 2.
             int d = i / s.linksPerDoc + 1, k = i % s.linksPerDoc;
             // Tag 1 is common, the rest spread.
             int tag = k == 0 && d % 10 == 0 ? 1 : 2 + (d * 7 + k * 131) % (s.tags - 1);
             return {d, tag, "2024-05-" + std::to_string(10 + d % 20) + " 10:00:00"};
         });
    // The fixed seed gives the same texts on every run, as rows are generated in order.
    std::mt19937 rng(11);
    Rows(env.Raw(CDBProcess::kContent), "INSERT INTO DocContent (DocID, DocName, Content) VALUES (?, ?, ?);", s.docs,
         [&](int d) -> CDBParams {
             std::string text;
             // The size counts UTF-8 bytes and words are added whole, so a text may run slightly
             // past textBytes.
             while (text.size() < s.textBytes) {
                 text += kWords[rng() % 16];
                 text += ' ';
             }
             if ((d + 1) % 1000 == 0) text += "zephyr ";
             return {d + 1, DocName(d), text};
         });
}

int GeneratedLibrary::FolderOf(int doc) const {
    // With the default shape, document 4999 is in folder 1 and document 5000 in 2 + 5000 % 9999 =
    // 5002. Spreading needs at least two folders.
    return doc < m_shape.listed ? 1 : 2 + doc % (m_shape.folders - 1);
}

std::string GeneratedLibrary::DocPath(int doc) const {
    return Top() + "/f" + std::to_string(FolderOf(doc)) + "/" + DocName(doc);
}

std::vector<ThreadReport> RunTogether(const std::vector<Worker>& workers, int rounds) {
    // Sized before any thread starts, so each thread writes to its own element and needs no lock.
    std::vector<ThreadReport> reports(workers.size());
    std::latch start(static_cast<std::ptrdiff_t>(workers.size()));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < workers.size(); ++i) {
        threads.emplace_back([&, i] {
            // Holds each thread until the last one has arrived, so that the calls really overlap.
            start.arrive_and_wait();
            for (int round = 0; round < rounds; ++round) {
                ++reports[i].calls;
                if (!workers[i](round, reports[i].notes)) ++reports[i].failures;
            }
        });
    }
    // The threads refer to locals of this function, so all must be joined before the reports are
    // returned.
    for (auto& t : threads) t.join();
    return reports;
}

}  // namespace kbfixture
