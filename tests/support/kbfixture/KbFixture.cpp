#include "KbFixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <latch>
#include <stdexcept>
#include <thread>

#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"

namespace fs = std::filesystem;

namespace kbfixture {
namespace {

const char* const kFiles[3] = {"qz.db", "Freq.db", "content.db"};
const unsigned kFlags[3] = {kQzDb, kFreqDb, kContentDb};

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
    CDBProcess::ReleaseInstance();
    m_user = m_temp.File("user");
    m_files = m_temp.File("files");
    fs::create_directories(m_user + "/db");
    fs::create_directories(m_files);
    for (int i = 0; i < 3; ++i) {
        if (!(databases & kFlags[i])) continue;
        fs::copy_file(std::string(KB_TEMPLATE_DIR) + "/" + kFiles[i], DbPath(kFiles[i]));
    }
    QZ_Base::SetUserFilesPath(U(m_user));
}

StoreEnv::~StoreEnv() {
    CDBProcess::ReleaseInstance();
    for (auto& raw : m_raw) raw.reset();
    QZ_Base::SetUserFilesPath(u"");
}

CDBProcess* StoreEnv::Store() {
    return CDBProcess::GetInstance(false);
}

CDBBase& StoreEnv::Raw(CDBProcess::Database db) {
    if (!m_raw[db]) {
        m_raw[db] = std::make_unique<CDBBase>();
        if (!m_raw[db]->Connect(DbPath(kFiles[db]).c_str())) throw std::runtime_error("cannot open a store file");
    }
    return *m_raw[db];
}

int64_t StoreEnv::Count(CDBProcess::Database db, const char* sql, const CDBParams& values) {
    CDBQuery q;
    if (!Raw(db).SelectSql(sql, values, q) || q.Eof()) return -1;
    return std::stoll(q.GetStringField(0, "0"));
}

Library::Library(StoreEnv& env, const std::string& topName, const std::vector<std::string>& entries)
    : m_env(env), m_top(env.FilesRoot() + "/" + topName) {
    fs::create_directories(m_top);
    CDBProcess* store = env.Store();
    m_folders[""] = store->InsertFolder(U(topName), u"0", u"0", U(env.FilesRoot()), u"2", u"0", u"");
    std::vector<std::string> sorted = entries;
    // Parents before children.
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return std::count(a.begin(), a.end(), '/') < std::count(b.begin(), b.end(), '/');
    });
    for (const std::string& entry : sorted) {
        if (entry.empty() || entry.back() != '/') continue;
        fs::create_directories(Path(entry));
        std::string parent = ParentOf(entry);
        std::string parentPath = Path(parent);
        if (!parentPath.empty() && parentPath.back() == '/') parentPath.pop_back();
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
    fs::create_directories(fs::path(Path(entry)).parent_path());
    std::ofstream(Path(entry), std::ios::binary) << content;
    m_env.Store()->InsertOrUpdateDocByUrl(U(Path(entry)));
    return DocId(entry);
}

std::vector<ThreadReport> RunTogether(const std::vector<Worker>& workers, int rounds) {
    std::vector<ThreadReport> reports(workers.size());
    std::latch start(static_cast<std::ptrdiff_t>(workers.size()));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < workers.size(); ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            for (int round = 0; round < rounds; ++round) {
                ++reports[i].calls;
                if (!workers[i](round, reports[i].notes)) ++reports[i].failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    return reports;
}

}  // namespace kbfixture
