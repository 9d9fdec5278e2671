#pragma once
// Test support for the knowledge-library store: a fresh user-data folder holding copies of
// the template databases, the store singleton reset around it, libraries built on real
// temporary trees through the store's own calls, their tags, marks, text and sites, a
// generated large library written raw, and a harness that runs several threads on the store
// at once.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ImStoreFixture.h"
#include "global/DBProcess.h"
#include "global/KbPrompter.h"

namespace kbfixture {

// Records the keys of the library's messages and questions; answers every question yes.
class RecPrompter : public KbPrompter {
public:
    void Message(const std::string& key, const std::u16string&) override { messages.push_back(key); }
    bool Confirm(const std::string& key, const std::u16string&) override {
        messages.push_back(key);
        return answer;
    }
    bool answer = true;
    std::vector<std::string> messages;
};

enum Databases : unsigned { kQzDb = 1, kContentDb = 2, kFreqDb = 4, kAllDbs = 7 };

std::u16string U(const std::string& utf8);
std::string N(const std::u16string& text);

// A fresh user-data folder with db/ holding copies of the chosen templates and the side file; the store is
// released before and after, and the user-data folder set back when it ends.
class StoreEnv {
public:
    explicit StoreEnv(unsigned databases = kAllDbs);
    ~StoreEnv();
    StoreEnv(const StoreEnv&) = delete;
    StoreEnv& operator=(const StoreEnv&) = delete;

    // The store (created on first call, as a plug-in asks for it); when another env has
    // been made since, the store is made anew for this one.
    CDBProcess* Store();
    const std::string& UserFolder() const { return m_user; }
    std::string DbPath(const char* file) const { return m_user + "/db/" + file; }
    // conf/mpath/mpathinfo.xml, a copy of the program's empty one.
    std::string SideFile() const { return m_user + "/conf/mpath/mpathinfo.xml"; }
    // A folder for file trees, outside the user-data folder.
    const std::string& FilesRoot() const { return m_files; }

    // A second connection to one of the store's files, for checks (opened on first use).
    // Do not use it while the calling thread holds a transaction of the store.
    CDBBase& Raw(CDBProcess::Database db);
    // The first column of the first row through Raw; -1 when there is none.
    int64_t Count(CDBProcess::Database db, const char* sql, const CDBParams& values = {});

    // Through the store's own calls; false (or 0) when one of them failed.
    // Links the tags of these names to the document and rewrites its tag list.
    bool TagDoc(const std::u16string& docId, const std::vector<std::u16string>& tagNames);
    bool SetText(const std::u16string& docId, const std::u16string& text);
    // A new mark's id.
    int AddMark(const std::u16string& name);
    // Removes every mark, the new library's built-in ones too, for a test that makes a
    // catalogue of its own (new marks still take ids after the removed ones).
    void ClearMarks();
    // A site in the site type (0 for the top), its id.
    int AddSite(const std::u16string& title, const std::u16string& url, int typeId = 0);

private:
    imstore::TempFolder m_temp;
    std::string m_user;
    std::string m_files;
    std::unique_ptr<CDBBase> m_raw[3];
};

// A tree of folders and files made on disk under the env's FilesRoot and registered in the
// library: the top folder as a monitored folder, every folder below it, every file by its
// path. Entries are relative paths; one ending in '/' is a folder. Parents are made first.
class Library {
public:
    Library(StoreEnv& env, const std::string& topName, const std::vector<std::string>& entries);

    // Full path of the top folder ("" ) or of an entry.
    std::string Path(const std::string& entry = "") const;
    std::u16string FolderId(const std::string& folderEntry = "") const;
    std::u16string DocId(const std::string& fileEntry) const;
    // Adds one more file on disk and registers it.
    std::u16string AddFile(const std::string& entry, const std::string& content = "x");

private:
    StoreEnv& m_env;
    std::string m_top;
    std::map<std::string, std::u16string> m_folders;
};

// The shape of a generated library: folders f1..fN at Top() (the monitored folder "lib"
// holds them), documents d0.txt..d(N-1).txt with DocID d+1, the first `listed` in f1 and
// the rest spread; tags tag1..tagN of type 1, `linksPerDoc` links per document (tag1 on
// every tenth) dated 2024-05-10..29; ~textBytes of mixed Chinese and Latin words per
// document in content.db, "zephyr" in every thousandth.
struct GeneratedShape {
    int folders = 10000;
    int docs = 100000;
    int listed = 5000;
    int tags = 2000;
    int linksPerDoc = 5;
    size_t textBytes = 2000;
};

// Writes the generated library raw through Raw(), one transaction per database. The store
// sees it as if its own calls had written it (AllMonitorFolder included).
class GeneratedLibrary {
public:
    explicit GeneratedLibrary(StoreEnv& env, const GeneratedShape& shape = {});
    static std::string Top() { return "/bench/lib"; }
    const GeneratedShape& Shape() const { return m_shape; }
    int FolderOf(int doc) const;  // FolderID of document d (0-based)
    static std::string DocName(int doc) { return "d" + std::to_string(doc) + ".txt"; }
    std::string DocPath(int doc) const;

private:
    GeneratedShape m_shape;
};

// What one thread of RunTogether did.
struct ThreadReport {
    int calls = 0;
    int failures = 0;
    std::vector<std::string> notes;  // one line per failure
};

// One worker's round: returns false (and may add a note) when a call failed.
using Worker = std::function<bool(int round, std::vector<std::string>& notes)>;

// Runs every worker for `rounds` rounds, each on a thread of its own, all released at once.
std::vector<ThreadReport> RunTogether(const std::vector<Worker>& workers, int rounds);

}  // namespace kbfixture
