// The knowledge-library store against the same statements run raw (prepared once, on a
// second connection to the same keyed file): registering files, finding a document by its
// path, listing a folder.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <memory>
#include <random>
#include <string>

#include "KbFixture.h"
#include "qzbase/QZText.h"

using namespace kbfixture;

namespace {

const int kFolders = 10000;
const int kDocs = 100000;
const int kListed = 5000;
const int kBatch = 1000;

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

void BindText(sqlite3_stmt* s, int i, const std::string& t) {
    sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

// A library of kFolders folders under /bench/lib and kDocs documents spread over them,
// one folder holding kListed of them; written raw in one transaction.
struct QueryLibrary {
    StoreEnv env;
    std::string top = "/bench/lib";
    QueryLibrary() {
        RawDb raw(env.DbPath("qz.db"));
        raw.Exec("BEGIN;");
        sqlite3_stmt* folder = raw.Prepare(
            "INSERT INTO Folder (FolderID, FolderName, FolderPath, ParentFolderID) VALUES (?, ?, '/bench/lib', 0);");
        for (int f = 1; f <= kFolders; ++f) {
            sqlite3_bind_int(folder, 1, f);
            BindText(folder, 2, "f" + std::to_string(f));
            sqlite3_step(folder);
            sqlite3_reset(folder);
        }
        sqlite3_finalize(folder);
        sqlite3_stmt* doc = raw.Prepare(
            "INSERT INTO Document (DocName, qzpDocName, FileTypeID, FolderID, ModifyTime) VALUES (?, 'Noqz', 5, ?, "
            "'');");
        for (int d = 0; d < kDocs; ++d) {
            int f = d < kListed ? 1 : 2 + d % (kFolders - 1);
            BindText(doc, 1, "d" + std::to_string(d) + ".txt");
            sqlite3_bind_int(doc, 2, f);
            sqlite3_step(doc);
            sqlite3_reset(doc);
        }
        sqlite3_finalize(doc);
        raw.Exec("COMMIT;");
    }
    std::string DocPath(int d) const {
        int f = d < kListed ? 1 : 2 + d % (kFolders - 1);
        return top + "/f" + std::to_string(f) + "/d" + std::to_string(d) + ".txt";
    }
};

QueryLibrary& Lib() {
    static QueryLibrary lib;
    return lib;
}

const char kFindSql[] =
    "SELECT d.DocID FROM Folder f JOIN Document d ON d.FolderID = f.FolderID "
    "WHERE f.FolderName = ? AND f.FolderPath IN (?, ?) AND d.DocName = ? ORDER BY f.FolderID LIMIT 1;";

void BM_GetDocIDFromURL_Store(benchmark::State& state) {
    QueryLibrary& lib = Lib();
    CDBProcess* store = lib.env.Store();
    std::mt19937 rng(7);
    std::vector<std::u16string> paths;
    for (int i = 0; i < 1000; ++i) paths.push_back(U(lib.DocPath(static_cast<int>(rng() % kDocs))));
    size_t i = 0;
    for (auto _ : state) {
        std::u16string id = store->GetDocIDFromURL(paths[i++ % paths.size()]);
        if (id == u"0") state.SkipWithError("not found");
        benchmark::DoNotOptimize(id);
    }
}
BENCHMARK(BM_GetDocIDFromURL_Store)->Unit(benchmark::kMicrosecond);

void BM_GetDocIDFromURL_Raw(benchmark::State& state) {
    QueryLibrary& lib = Lib();
    RawDb raw(lib.env.DbPath("qz.db"));
    sqlite3_stmt* find = raw.Prepare(kFindSql);
    std::mt19937 rng(7);
    std::vector<std::pair<std::string, std::string>> keys;  // folder name, doc name
    for (int i = 0; i < 1000; ++i) {
        int d = static_cast<int>(rng() % kDocs);
        int f = d < kListed ? 1 : 2 + d % (kFolders - 1);
        keys.emplace_back("f" + std::to_string(f), "d" + std::to_string(d) + ".txt");
    }
    size_t i = 0;
    for (auto _ : state) {
        const auto& key = keys[i++ % keys.size()];
        BindText(find, 1, key.first);
        BindText(find, 2, "/bench/lib");
        BindText(find, 3, "/bench/lib/");
        BindText(find, 4, key.second);
        if (sqlite3_step(find) != SQLITE_ROW) state.SkipWithError("not found");
        benchmark::DoNotOptimize(sqlite3_column_int64(find, 0));
        sqlite3_reset(find);
    }
    sqlite3_finalize(find);
}
BENCHMARK(BM_GetDocIDFromURL_Raw)->Unit(benchmark::kMicrosecond);

void BM_GetFolderDocInfo_Store(benchmark::State& state) {
    CDBProcess* store = Lib().env.Store();
    std::vector<stDocInfo> docs;
    for (auto _ : state) {
        store->GetFolderDocInfo(u"1", docs);
        if (docs.size() != kListed) state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * kListed);
}
BENCHMARK(BM_GetFolderDocInfo_Store)->Unit(benchmark::kMillisecond);

void BM_GetFolderDocInfo_Raw(benchmark::State& state) {
    RawDb raw(Lib().env.DbPath("qz.db"));
    sqlite3_stmt* list = raw.Prepare(
        "SELECT DocID, DocName FROM Document WHERE FolderID = ? AND FileTypeID <> 1 AND Status = 0 ORDER BY DocName;");
    for (auto _ : state) {
        std::vector<std::pair<std::string, std::string>> docs;
        sqlite3_bind_int(list, 1, 1);
        while (sqlite3_step(list) == SQLITE_ROW)
            docs.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)),
                              reinterpret_cast<const char*>(sqlite3_column_text(list, 1)));
        sqlite3_reset(list);
        if (docs.size() != kListed) state.SkipWithError("wrong count");
    }
    sqlite3_finalize(list);
    state.SetItemsProcessed(state.iterations() * kListed);
}
BENCHMARK(BM_GetFolderDocInfo_Raw)->Unit(benchmark::kMillisecond);

// Registering files: every call one unit, kBatch calls per transaction.
void BM_InsertFileToDB_Store(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto env = std::make_unique<StoreEnv>();
        CDBProcess* store = env->Store();
        std::u16string folder = store->InsertFolder(u"lib", u"0", u"0", u"/bench", u"2", u"0", u"");
        state.ResumeTiming();
        for (int start = 0; start < files; start += kBatch) {
            CDBProcess::CTransaction docs(store, CDBProcess::kQz);
            CDBProcess::CTransaction content(store, CDBProcess::kContent);
            for (int i = start; i < start + kBatch && i < files; ++i) {
                std::u16string name = U("file" + std::to_string(i) + ".txt");
                if (store->InsertFileToDB(name, u"Noqz", u"5", folder, u"2024-01-01 00:00:00", u"2024-01-01 00:00:00",
                                          u"2024-01-01 00:00:00", u"1", u"1", u"0") <= 0)
                    state.SkipWithError("insert failed");
            }
            content.Commit();
            docs.Commit();
        }
        state.PauseTiming();
        env.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * files);
}
BENCHMARK(BM_InsertFileToDB_Store)->Arg(kDocs)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_InsertFileToDB_Raw(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto env = std::make_unique<StoreEnv>();
        auto raw = std::make_unique<RawDb>(env->DbPath("qz.db"));
        sqlite3_stmt* insert = raw->Prepare(
            "INSERT OR IGNORE INTO Document (AppID, DocName, qzpDocName, FileTypeID, FolderID, OriginID, Status, "
            "CreateTime, ModifyTime, ReadTime, SyncTime, SegnTime) VALUES (1, ?, 'Noqz', 5, 1, 1, 0, ?, ?, ?, ?, '');");
        state.ResumeTiming();
        const std::string when = "2024-01-01 00:00:00";
        for (int start = 0; start < files; start += kBatch) {
            raw->Exec("BEGIN IMMEDIATE;");
            for (int i = start; i < start + kBatch && i < files; ++i) {
                BindText(insert, 1, "file" + std::to_string(i) + ".txt");
                for (int c = 2; c <= 5; ++c) BindText(insert, c, when);
                if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("insert failed");
                sqlite3_reset(insert);
            }
            raw->Exec("COMMIT;");
        }
        state.PauseTiming();
        sqlite3_finalize(insert);
        raw.reset();
        env.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * files);
}
BENCHMARK(BM_InsertFileToDB_Raw)->Arg(kDocs)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
