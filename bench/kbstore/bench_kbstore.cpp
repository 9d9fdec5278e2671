// The knowledge-library store against the same statements run raw (prepared once, on a
// second connection to the same keyed file): registering files, finding a document by its
// path, listing a folder; tagging, the tag lists and graph, and the search.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "KbFixture.h"
#include "KbRawImport.h"
#include "global/FileProcess.h"
#include "global/WordSegmenter.h"
#include "qzbase/QZText.h"

using namespace kbfixture;
using kbbench::BindText;
using kbbench::RawDb;

namespace {

const int kFolders = 10000;
const int kDocs = 100000;
const int kListed = 5000;
// With 100,000 files this makes 100 transactions, so the cost of a commit is spread over 1,000
// inserts on both sides.
const int kBatch = 1000;
const int kTags = 2000;
const int kLinksPerDoc = 5;

// The generated library of the test fixture: kDocs documents with text and tags in
// kFolders folders, kListed of them in folder 1.
struct BenchLibrary {
    // env must stay declared before gen: members are built in this order and gen is constructed
    // from env.
    StoreEnv env;
    GeneratedLibrary gen{env, GeneratedShape{kFolders, kDocs, kListed, kTags, kLinksPerDoc, 2000}};
    std::string DocPath(int d) const { return gen.DocPath(d); }
};

// Built by the first benchmark that asks for it and then shared. The SaveDocTag benchmarks add
// links to it, so benchmarks that run after them see those as well.
BenchLibrary& Lib() {
    static BenchLibrary lib;
    return lib;
}

// The parent path matches with or without its trailing slash, and if several folders fit, the
// lowest FolderID wins.
const char kFindSql[] =
    "SELECT d.DocID FROM Folder f JOIN Document d ON d.FolderID = f.FolderID "
    "WHERE f.FolderName = ? AND f.FolderPath IN (?, ?) AND d.DocName = ? ORDER BY f.FolderID LIMIT 1;";

void BM_GetDocIDFromURL_Store(benchmark::State& state) {
    BenchLibrary& lib = Lib();
    CDBProcess* store = lib.env.Store();
    // The raw benchmark uses the same seed and draws the same way, so both look up the same 1,000
    // documents in the same order.
    std::mt19937 rng(7);
    std::vector<std::u16string> paths;
    for (int i = 0; i < 1000; ++i) paths.push_back(U(lib.DocPath(static_cast<int>(rng() % kDocs))));
    size_t i = 0;
    for (auto _ : state) {
        std::u16string id = store->GetDocIDFromURL(paths[i++ % paths.size()]);
        // The id "0" is taken as no match; each path comes from a generated document, so none may
        // miss.
        if (id == u"0") state.SkipWithError("not found");
        benchmark::DoNotOptimize(id);
    }
}
BENCHMARK(BM_GetDocIDFromURL_Store)->Unit(benchmark::kMicrosecond);

void BM_GetDocIDFromURL_Raw(benchmark::State& state) {
    BenchLibrary& lib = Lib();
    RawDb raw(lib.env.DbPath("qz.db"));
    sqlite3_stmt* find = raw.Prepare(kFindSql);
    std::mt19937 rng(7);
    std::vector<std::pair<std::string, std::string>> keys;  // folder name, doc name
    for (int i = 0; i < 1000; ++i) {
        int d = static_cast<int>(rng() % kDocs);
        // The raw side starts with folder name and document name already apart, so its time holds
        // no splitting of a path.
        keys.emplace_back("f" + std::to_string(lib.gen.FolderOf(d)), GeneratedLibrary::DocName(d));
    }
    size_t i = 0;
    for (auto _ : state) {
        const auto& key = keys[i++ % keys.size()];
        BindText(find, 1, key.first);
        BindText(find, 2, "/bench/lib");
        BindText(find, 3, "/bench/lib/");
        BindText(find, 4, key.second);
        if (sqlite3_step(find) != SQLITE_ROW) state.SkipWithError("not found");
        // The column has to be read before the reset, which ends the row. The reset also makes the
        // statement ready for the next four bindings.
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
        // docs lives across passes, so this check also proves that the call replaces the old
        // content: appending would give 10,000 entries on the second pass.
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
        // The texts are copied into strings because the pointers SQLite returns are valid only
        // until the next step or reset.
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
        // Creating the empty library and its folder is kept out of the timing, as is tearing it
        // down after the last batch.
        state.PauseTiming();
        auto env = std::make_unique<StoreEnv>();
        CDBProcess* store = env->Store();
        std::u16string folder = store->InsertFolder(u"lib", u"0", u"0", u"/bench", u"2", u"0", u"");
        state.ResumeTiming();
        for (int start = 0; start < files; start += kBatch) {
            // Each batch holds a transaction on both databases, so the inserts of a batch share
            // one commit per database. The content is committed first, then the documents.
            CDBProcess::CTransaction docs(store, CDBProcess::kQz);
            CDBProcess::CTransaction content(store, CDBProcess::kContent);
            // The second condition cuts the last batch short: with 2,500 files the third batch
            // would run from 2,000 to 2,499.
            for (int i = start; i < start + kBatch && i < files; ++i) {
                std::u16string name = U("file" + std::to_string(i) + ".txt");
                // A result of zero or less counts as failure. The names differ by their number, so
                // no file is registered twice.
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
// A single pass already registers 100,000 files, and each pass needs a new library, so the
// iteration count is fixed at one.
BENCHMARK(BM_InsertFileToDB_Store)->Arg(kDocs)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_InsertFileToDB_Raw(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto env = std::make_unique<StoreEnv>();
        auto raw = std::make_unique<RawDb>(env->DbPath("qz.db"));
        // Only the name and four times are parameters; folder, type and status are fixed in the
        // statement, so nothing is looked up per file.
        sqlite3_stmt* insert = raw->Prepare(
            "INSERT OR IGNORE INTO Document (AppID, DocName, qzpDocName, FileTypeID, FolderID, OriginID, Status, "
            "CreateTime, ModifyTime, ReadTime, SyncTime, SegnTime) VALUES (1, ?, 'Noqz', 5, 1, 1, 0, ?, ?, ?, ?, '');");
        state.ResumeTiming();
        const std::string when = "2024-01-01 00:00:00";
        for (int start = 0; start < files; start += kBatch) {
            // IMMEDIATE takes the write lock at the start of the batch and not at its first
            // insert.
            raw->Exec("BEGIN IMMEDIATE;");
            for (int i = start; i < start + kBatch && i < files; ++i) {
                BindText(insert, 1, "file" + std::to_string(i) + ".txt");
                // Parameters 2 to 5 are the create, modify, read and sync times, all set to the
                // same value.
                for (int c = 2; c <= 5; ++c) BindText(insert, c, when);
                if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("insert failed");
                sqlite3_reset(insert);
            }
            raw->Exec("COMMIT;");
        }
        state.PauseTiming();
        // The order matters: the statement goes before its connection, and the connection before
        // the environment that holds the database file.
        sqlite3_finalize(insert);
        raw.reset();
        env.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * files);
}
BENCHMARK(BM_InsertFileToDB_Raw)->Arg(kDocs)->Iterations(1)->Unit(benchmark::kMillisecond);


// ---- tags, content and search on the same library.

const char* const kSearches[] = {"zephyr", "zephyr 知识", "zephyr 知识 alpha"};

void BM_SearchChar_Store(benchmark::State& state) {
    CDBProcess* store = Lib().env.Store();
    // The argument is the number of words, 1 to 3, so 1 picks "zephyr" and 3 picks the text with
    // all three words.
    std::u16string text = U(kSearches[state.range(0) - 1]);
    for (auto _ : state) {
        // A new vector for each pass keeps hits of an earlier pass from hiding an empty result.
        std::vector<stSearchRst> hits;
        store->SearchChar(text, hits);
        if (hits.empty()) state.SkipWithError("nothing found");
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_SearchChar_Store)->DenseRange(1, 3)->Iterations(3)->Unit(benchmark::kMillisecond);

// The LIKE statement, then one lookup of application id and folder per hit.
void BM_SearchChar_Raw(benchmark::State& state) {
    BenchLibrary& lib = Lib();
    RawDb content(lib.env.DbPath("content.db"));
    RawDb qz(lib.env.DbPath("qz.db"));
    int words = static_cast<int>(state.range(0));
    // WHERE 1 is always true and lets every word add its own AND. Two words give two LIKE
    // conditions, and a document must meet both.
    std::string sql = "SELECT DISTINCT DocID, DocName FROM DocContent WHERE 1";
    for (int i = 0; i < words; ++i)
        sql += " AND (COALESCE(DocName,'') || COALESCE(Content,'') || COALESCE(TagList,'') || COALESCE(Remark,'')) "
               "LIKE ?";
    sql += " ORDER BY DocName;";
    // These patterns follow the word order of kSearches, so the same argument searches for the
    // same words on both sides.
    const char* all[] = {"%zephyr%", "%知识%", "%alpha%"};
    sqlite3_stmt* search = content.Prepare(sql.c_str());
    // Documents live in another database than their content, so the second statement runs on its
    // own connection.
    sqlite3_stmt* lookup = qz.Prepare("SELECT AppID, FolderID, DocName FROM Document WHERE DocID = ?;");
    for (auto _ : state) {
        for (int i = 0; i < words; ++i) BindText(search, i + 1, all[i]);
        int hits = 0;
        while (sqlite3_step(search) == SQLITE_ROW) {
            sqlite3_bind_int64(lookup, 1, sqlite3_column_int64(search, 0));
            if (sqlite3_step(lookup) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_int(lookup, 0));
            // The lookup has to be reset before the next hit, because SQLite refuses to bind to a
            // statement that is still in the middle of a run.
            sqlite3_reset(lookup);
            ++hits;
        }
        sqlite3_reset(search);
        if (!hits) state.SkipWithError("nothing found");
    }
    sqlite3_finalize(search);
    sqlite3_finalize(lookup);
}
BENCHMARK(BM_SearchChar_Raw)->DenseRange(1, 3)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_GetRelationTagsOfTag_Store(benchmark::State& state) {
    CDBProcess* store = Lib().env.Store();
    for (auto _ : state) {
        std::vector<TagList> nodes;
        store->GetRelationTagsOfTag(1, u"tag1", 5, 5, nodes, u"15", u"-1");
        if (nodes.empty()) state.SkipWithError("no relations");
        benchmark::DoNotOptimize(nodes);
    }
}
BENCHMARK(BM_GetRelationTagsOfTag_Store)->Unit(benchmark::kMillisecond);

void BM_GetRelationTagsOfTag_Raw(benchmark::State& state) {
    RawDb qz(Lib().env.DbPath("qz.db"));
    // c picks the documents that carry tag 1 and x lists all their links, so Assoc counts the
    // documents a tag shares with tag 1. If one document has tags 1 and 2 and another has 1, 2 and
    // 3, tag 2 gets 2 and tag 3 gets 1. The subquery counts all links of the tag, shared or not.
    sqlite3_stmt* s = qz.Prepare(
        "SELECT x.TagID, t.TagName, y.TagTypeName, (SELECT COUNT(*) FROM DocTag h WHERE h.TagID = x.TagID), "
        "COUNT(*) AS Assoc FROM DocTag x JOIN DocTag c ON c.DocID = x.DocID AND c.TagID = 1 "
        "LEFT JOIN Tag t ON t.TagID = x.TagID LEFT JOIN TagType y ON y.RecID = t.TagTypeID "
        "WHERE x.TagID <> 1 GROUP BY x.TagID ORDER BY Assoc DESC LIMIT 15;");
    for (auto _ : state) {
        // Nothing is bound in this statement, so a reset is enough to run it again.
        int rows = 0;
        while (sqlite3_step(s) == SQLITE_ROW) ++rows;
        sqlite3_reset(s);
        if (!rows) state.SkipWithError("no relations");
    }
    sqlite3_finalize(s);
}
BENCHMARK(BM_GetRelationTagsOfTag_Raw)->Unit(benchmark::kMillisecond);

void BM_GetNewestTags_Store(benchmark::State& state) {
    CDBProcess* store = Lib().env.Store();
    for (auto _ : state) benchmark::DoNotOptimize(store->GetNewestTags(2, 20));
}
BENCHMARK(BM_GetNewestTags_Store)->Unit(benchmark::kMillisecond);

void BM_GetNewestTags_Raw(benchmark::State& state) {
    RawDb qz(Lib().env.DbPath("qz.db"));
    // Tags are ordered by their latest link; equal times fall back to the name and then to the
    // higher id, which keeps the 20 rows the same from pass to pass.
    sqlite3_stmt* s = qz.Prepare(
        "SELECT t.TagName, COUNT(*), MAX(d.DateTime) AS Used FROM Tag t JOIN DocTag d ON d.TagID = t.TagID "
        "GROUP BY t.TagID ORDER BY Used DESC, t.TagName, t.TagID DESC LIMIT 20;");
    for (auto _ : state) {
        while (sqlite3_step(s) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(s, 0));
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
}
BENCHMARK(BM_GetNewestTags_Raw)->Unit(benchmark::kMillisecond);

// Tagging documents with a tag that links none of them yet (made by the first call): one
// unit each against one raw insert each.
void BM_SaveDocTag_Store(benchmark::State& state) {
    CDBProcess* store = Lib().env.Store();
    // The first call tags document 2, since 1 % 100,000 + 1 is 2, and the 2,000th tags document
    // 2,001. With the fixed iteration count no document comes up twice, so each call has a new
    // link to save.
    int d = 1;
    for (auto _ : state) {
        std::u16string type;
        if (store->SaveDocTag(U(std::to_string(d++ % kDocs + 1)), u"fresh", type, u"") != 1)
            state.SkipWithError("not saved");
    }
}
BENCHMARK(BM_SaveDocTag_Store)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_SaveDocTag_Raw(benchmark::State& state) {
    RawDb qz(Lib().env.DbPath("qz.db"));
    // The tag id is written into the statement, so the raw side neither looks up a tag by name nor
    // creates one.
    sqlite3_stmt* s = qz.Prepare("INSERT INTO DocTag (DocID, TagID, DateTime) VALUES (?, 999999, '2024-05-01 10:00:00');");
    int d = 1;
    for (auto _ : state) {
        sqlite3_bind_int(s, 1, d++ % kDocs + 1);
        if (sqlite3_step(s) != SQLITE_DONE) state.SkipWithError("not saved");
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
}
BENCHMARK(BM_SaveDocTag_Raw)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The tag cloud over the last 30 days of a clock at 2024-06-01: every link counts.
const int64_t kCloudNow = 1717200000;

void BM_GetTagCloudTagInfo_Store(benchmark::State& state) {
    CDBProcess* store = Lib().env.Store();
    // The clock is set on the class and not on this store, so it is put back after the loop;
    // otherwise later benchmarks would run with the fixed time.
    CDBProcess::SetClock([] { return kCloudNow; });
    for (auto _ : state) {
        std::vector<stTagCloudTagInfo> tags;
        store->GetTagCloudTagInfo(30, 200, 50, tags);
        // More than 50 tags are in use within the window, so the limit must be reached exactly.
        if (tags.size() != 50) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(tags);
    }
    CDBProcess::SetClock({});
}
BENCHMARK(BM_GetTagCloudTagInfo_Store)->Unit(benchmark::kMillisecond);

void BM_GetTagCloudTagInfo_Raw(benchmark::State& state) {
    RawDb qz(Lib().env.DbPath("qz.db"));
    // The inner query cuts the list to the newest tags first, so the log is counted for 50 tags
    // and not for all. The outer ORDER BY is needed again because a join does not promise to keep
    // the order of a subquery. The parameters are numbered because ?2 appears in the text before
    // ?1.
    sqlite3_stmt* s = qz.Prepare(
        "SELECT u.Uses, (SELECT COUNT(*) FROM TagLog l WHERE l.TagID = u.TagID), u.TagID, "
        "COALESCE(t.TagName, ''), CASE WHEN t.CreateTime > ?2 THEN t.TagName ELSE '' END "
        "FROM (SELECT TagID, COUNT(*) AS Uses, MAX(DateTime) AS Used FROM DocTag WHERE DateTime > ?1 "
        "GROUP BY TagID ORDER BY Used DESC, TagID DESC LIMIT ?3) u "
        "LEFT JOIN Tag t ON t.TagID = u.TagID ORDER BY u.Used DESC, u.TagID DESC;");
    for (auto _ : state) {
        // These are the fixed clock minus 30 days and minus 200 days, worked out by hand; they
        // must change together with kCloudNow or the arguments of the store call.
        BindText(s, 1, "2024-05-02 00:00:00");
        BindText(s, 2, "2023-11-14 00:00:00");
        sqlite3_bind_int(s, 3, 50);
        int rows = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(s, 3));
            ++rows;
        }
        sqlite3_reset(s);
        if (rows != 50) state.SkipWithError("wrong count");
    }
    sqlite3_finalize(s);
}
BENCHMARK(BM_GetTagCloudTagInfo_Raw)->Unit(benchmark::kMillisecond);

// Documents related to d5000 (folder f2) by three tags: tag matches and folder neighbours,
// the first 20 with their paths.
const int kRelatedDoc = 5001;

void BM_GetRelatedDocInfo0_Store(benchmark::State& state) {
    CDBProcess* store = Lib().env.Store();
    for (auto _ : state) {
        std::vector<stDocInfo> docs;
        store->GetRelatedDocInfo(0, U(std::to_string(kRelatedDoc)), u"2,3,4", u"", u"20", docs);
        // The size is tested first, so docs[0] is read only when it exists. The path is checked
        // because filling it in is part of the measured work.
        if (docs.size() != 20 || docs[0].DocPath.empty()) state.SkipWithError("wrong result");
        benchmark::DoNotOptimize(docs);
    }
}
BENCHMARK(BM_GetRelatedDocInfo0_Store)->Unit(benchmark::kMillisecond);

void BM_GetRelatedDocInfo0_Raw(benchmark::State& state) {
    RawDb qz(Lib().env.DbPath("qz.db"));
    // Each matching tag scores 2 and sharing the folder scores 1, summed per document. A neighbour
    // with tags 2 and 3 gets 2 * 2 + 1 = 5, one without these tags gets 1. The document itself is
    // left out at the end, and equal scores are ordered by name.
    sqlite3_stmt* s = qz.Prepare(
        "SELECT DocID, DocName FROM ("
        "SELECT d.DocID, d.DocName, 2 * COUNT(*) AS Score FROM Document d JOIN DocTag t ON t.DocID = d.DocID "
        "WHERE d.AppID = 1 AND d.Status = 0 AND d.FileTypeID <> 1 "
        "AND d.FolderID IN (SELECT FolderID FROM AllMonitorFolder) AND t.TagID IN (2, 3, 4) "
        "GROUP BY d.DocID "
        "UNION ALL SELECT d.DocID, d.DocName, 1 FROM Document d WHERE d.AppID = 1 "
        "AND d.FolderID = (SELECT FolderID FROM Document WHERE DocID = ?1)) "
        "WHERE DocID <> ?1 GROUP BY DocID ORDER BY SUM(Score) DESC, DocName LIMIT ?2;");
    // Paths are looked up only for the 20 rows that survive the limit, one run of this statement
    // per row.
    sqlite3_stmt* path = qz.Prepare(
        "SELECT f.FolderPath, f.FolderName FROM Document d JOIN Folder f ON f.FolderID = d.FolderID "
        "WHERE d.DocID = ?;");
    for (auto _ : state) {
        sqlite3_bind_int(s, 1, kRelatedDoc);
        sqlite3_bind_int(s, 2, 20);
        std::vector<std::string> paths;
        while (sqlite3_step(s) == SQLITE_ROW) {
            sqlite3_bind_int64(path, 1, sqlite3_column_int64(s, 0));
            // A document without a folder row adds no path, so the count after the loop also shows
            // that each of the 20 had one.
            if (sqlite3_step(path) == SQLITE_ROW)
                paths.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(path, 0))) + "/" +
                                reinterpret_cast<const char*>(sqlite3_column_text(path, 1)) + "/" +
                                reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
            sqlite3_reset(path);
        }
        sqlite3_reset(s);
        if (paths.size() != 20) state.SkipWithError("wrong result");
        benchmark::DoNotOptimize(paths);
    }
    sqlite3_finalize(s);
    sqlite3_finalize(path);
}
BENCHMARK(BM_GetRelatedDocInfo0_Raw)->Unit(benchmark::kMillisecond);

// ---- the monitored-folder import of a generated tree of kTreeFiles files in kTreeFolders
// folders, against a walk of the same tree with raw prepared inserts of the same rows.

const int kTreeFolders = 20;
// The store import must end with exactly this many Document rows, and both import rates are
// computed from it.
const int kTreeFiles = 20000;

// The tree is generated once, on the first call, and both import benchmarks fetch it before their
// loops, so making the files is not timed.
const std::string& Tree() {
    static std::string top = kbbench::MakeImportTree(kTreeFolders, kTreeFiles);
    return top;
}

void BM_Import_Store(benchmark::State& state) {
    const std::string& tree = Tree();
    for (auto _ : state) {
        state.PauseTiming();
        auto env = std::make_unique<StoreEnv>();
        // This first call happens while the timing is paused and before the import object exists,
        // so getting the store is not charged to the import.
        env->Store();
        CFileProcess files;
        state.ResumeTiming();
        if (files.MonitorOneFolder(U(tree), true) != 1) state.SkipWithError("import failed");
        // The wait is inside the timed part, so work that the import leaves to be finished
        // afterwards is counted too.
        env->Store()->WaitUpdateTotal();
        state.PauseTiming();
        // The check runs with the timing paused and needs the environment, so it comes before the
        // reset.
        if (env->Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Document;") != kTreeFiles)
            state.SkipWithError("wrong count");
        env.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTreeFiles);
}
BENCHMARK(BM_Import_Store)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Import_Raw(benchmark::State& state) {
    const std::string& tree = Tree();
    for (auto _ : state) {
        state.PauseTiming();
        auto env = std::make_unique<StoreEnv>();
        // RawImport is built on the environment, so it is released before it at the end of the
        // pass.
        auto raw = std::make_unique<kbbench::RawImport>(*env);
        state.ResumeTiming();
        int64_t files = 0;
        if (!raw->Run(tree, files)) state.SkipWithError("insert failed");
        state.PauseTiming();
        raw.reset();
        env.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTreeFiles);
}

BENCHMARK(BM_Import_Raw)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the word-statistics pass over kWordDocs documents of ~2 KB text: segmentation, rates,
// SaveWord/SaveDocWord/SaveDocSegnStatus per document (one unit per document), then the
// learning pass; against reading the same text and segmenting it alone. In bytes of text.

const int kWordDocs = 400;

// A small library of its own with 400 documents, so the statistics written here stay out of the
// large one. env comes before gen because gen is built from it.
struct WordLibrary {
    StoreEnv env;
    GeneratedLibrary gen{env, GeneratedShape{10, kWordDocs, 40, 40, 5, 2000}};
    CWordSegmenter segmenter;
    // Reads all texts into memory, ordered by document id. Both word benchmarks call it inside
    // their timed loop, so the reading is in both figures and cancels out in a comparison.
    std::vector<std::pair<std::u16string, std::string>> Texts() {
        std::vector<std::pair<std::u16string, std::string>> texts;
        CDBQuery q;
        env.Raw(CDBProcess::kContent).SelectSql("SELECT DocID, Content FROM DocContent ORDER BY DocID;", q);
        for (; !q.Eof(); q.NextRow()) texts.emplace_back(U(q.GetStringField(0)), q.GetStringField(1));
        return texts;
    }
};

WordLibrary& Words() {
    static WordLibrary lib;
    return lib;
}

void BM_WordStatistics_Store(benchmark::State& state) {
    WordLibrary& lib = Words();
    CDBProcess* store = lib.env.Store();
    // The pause is a setting of the class, not of one store, so it is set to 20 after the loop for
    // whatever runs next.
    CDBProcess::SetLearningPause(0);
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const auto& [doc, text] : lib.Texts()) {
            bytes += static_cast<int64_t>(text.size());
            std::vector<CWordRate> rates = lib.segmenter.Rates(text);
            // The words of a document are replaced in one transaction: the old rows are deleted
            // first, so a second pass does not pile up on them, and the new ones become visible
            // together.
            CDBProcess::CTransaction unit(store, CDBProcess::kFreq);
            store->DelDocWordByDocID(doc);
            for (const CWordRate& rate : rates) {
                // SaveWord gives the id under which the word is stored, and SaveDocWord needs it
                // to link the word to the document, so the two calls cannot be swapped.
                int id = store->SaveWord(U(rate.Word), 0, 1, 0);
                store->SaveDocWord(doc, id, static_cast<float>(rate.Rate));
            }
            unit.Commit();
            // The status is saved after the commit, so a document is marked only once its words
            // are stored.
            store->SaveDocSegnStatus(doc);
        }
        // Learning runs once per pass, after the words of all documents are in, and is part of the
        // measured time.
        store->DoSemaAnal();
    }
    CDBProcess::SetLearningPause(20);
    // bytes has been added up over all passes, so unlike the item counts above it is not
    // multiplied by the iterations.
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WordStatistics_Store)->Iterations(1)->Unit(benchmark::kMillisecond);

// This shares the reading and the segmenting with the store benchmark; what that one takes beyond
// this is the cost of saving and learning.
void BM_WordStatistics_Segment(benchmark::State& state) {
    WordLibrary& lib = Words();
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const auto& [doc, text] : lib.Texts()) {
            bytes += static_cast<int64_t>(text.size());
            benchmark::DoNotOptimize(lib.segmenter.Rates(text));
        }
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WordStatistics_Segment)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
