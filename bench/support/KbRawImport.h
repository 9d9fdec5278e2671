#pragma once
// What the knowledge-library import benchmarks share: a raw keyed connection to one of the
// store's files, a generated tree, and the import's rows written raw with prepared
// statements (the baseline).
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KbFixture.h"

namespace kbbench {

// A raw keyed connection to one of the store's files.
struct RawDb {
    sqlite3* db = nullptr;
    explicit RawDb(const std::string& path) {
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        std::string material = imstore::KeyMaterial();
        if (!material.empty()) sqlite3_key(db, material.data(), static_cast<int>(material.size()));
        sqlite3_busy_timeout(db, 60000);
        sqlite3_exec(db, "PRAGMA cache_size = 8000; PRAGMA synchronous = FULL; PRAGMA temp_store = MEMORY;", nullptr,
                     nullptr, nullptr);
    }
    ~RawDb() { sqlite3_close_v2(db); }
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        return stmt;
    }
    void Exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
};

inline void BindText(sqlite3_stmt* s, int i, const std::string& t) {
    sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

// `files` one-byte files spread over `folders` folders d0..d(N-1) of a folder "docs" in a
// temporary folder that lives as long as the program; its full path.
inline std::string MakeImportTree(int folders, int files) {
    static std::vector<std::unique_ptr<imstore::TempFolder>> temps;
    temps.push_back(std::make_unique<imstore::TempFolder>());
    std::string root = temps.back()->File("tree") + "/docs";
    for (int f = 0; f < folders; ++f) {
        std::string dir = root + "/d" + std::to_string(f);
        std::filesystem::create_directories(dir);
        for (int i = f; i < files; i += folders) std::ofstream(dir + "/file" + std::to_string(i) + ".txt") << "x";
    }
    return root;
}

// The rows the import writes for a tree (a folder row per folder, a document and a content
// row per file) inserted raw into the env's files, in units of 1,000 files. The statements
// are prepared by the constructor, outside the timing.
class RawImport {
public:
    explicit RawImport(kbfixture::StoreEnv& env)
        : m_qz(std::make_unique<RawDb>(env.DbPath("qz.db"))),
          m_content(std::make_unique<RawDb>(env.DbPath("content.db"))) {
        m_folder = m_qz->Prepare(
            "INSERT INTO Folder (FolderName, FolderPath, ParentFolderID, MonitorStatus) VALUES (?, ?, ?, ?);");
        m_doc = m_qz->Prepare(
            "INSERT INTO Document (AppID, DocName, qzpDocName, FileTypeID, FolderID, OriginID, Status, CreateTime, "
            "ModifyTime, ReadTime, SyncTime, SegnTime) VALUES (1, ?, 'Noqz', 5, ?, 1, 0, ?, ?, ?, ?, '');");
        m_text = m_content->Prepare("INSERT INTO DocContent (DocID, DocName) VALUES (?, ?);");
    }
    ~RawImport() {
        sqlite3_finalize(m_folder);
        sqlite3_finalize(m_doc);
        sqlite3_finalize(m_text);
    }
    RawImport(const RawImport&) = delete;
    RawImport& operator=(const RawImport&) = delete;

    // The files inserted; false when an insert failed.
    bool Run(const std::string& tree, int64_t& files) {
        namespace fs = std::filesystem;
        bool ok = true;
        files = 0;
        int inBatch = 0;
        m_qz->Exec("BEGIN IMMEDIATE;");
        m_content->Exec("BEGIN IMMEDIATE;");
        fs::path top(tree);
        int64_t topId = AddFolder(top.filename().string(), top.parent_path().string(), 0, 2);
        std::vector<std::pair<fs::path, int64_t>> pending = {{top, topId}};
        const std::string when = "2024-01-01 00:00:00";
        while (!pending.empty()) {
            auto [dir, id] = pending.back();
            pending.pop_back();
            for (const auto& entry : fs::directory_iterator(dir)) {
                if (entry.is_symlink()) continue;
                std::string name = entry.path().filename().string();
                if (entry.is_directory()) {
                    pending.emplace_back(entry.path(), AddFolder(name, dir.string(), id, 0));
                    continue;
                }
                BindText(m_doc, 1, name);
                sqlite3_bind_int64(m_doc, 2, id);
                for (int c = 3; c <= 6; ++c) BindText(m_doc, c, when);
                if (sqlite3_step(m_doc) != SQLITE_DONE) ok = false;
                sqlite3_reset(m_doc);
                sqlite3_bind_int64(m_text, 1, sqlite3_last_insert_rowid(m_qz->db));
                BindText(m_text, 2, name);
                sqlite3_step(m_text);
                sqlite3_reset(m_text);
                ++files;
                if (++inBatch == 1000) {
                    m_content->Exec("COMMIT; BEGIN IMMEDIATE;");
                    m_qz->Exec("COMMIT; BEGIN IMMEDIATE;");
                    inBatch = 0;
                }
            }
        }
        m_content->Exec("COMMIT;");
        m_qz->Exec("COMMIT;");
        return ok;
    }

private:
    int64_t AddFolder(const std::string& name, const std::string& path, int64_t parent, int status) {
        BindText(m_folder, 1, name);
        BindText(m_folder, 2, path);
        sqlite3_bind_int64(m_folder, 3, parent);
        sqlite3_bind_int(m_folder, 4, status);
        sqlite3_step(m_folder);
        sqlite3_reset(m_folder);
        return sqlite3_last_insert_rowid(m_qz->db);
    }

    std::unique_ptr<RawDb> m_qz, m_content;
    sqlite3_stmt* m_folder = nullptr;
    sqlite3_stmt* m_doc = nullptr;
    sqlite3_stmt* m_text = nullptr;
};

}  // namespace kbbench
