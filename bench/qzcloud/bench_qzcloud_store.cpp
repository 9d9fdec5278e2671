// The cache database: a 50,000-item refresh through the router against raw prepared inserts
// in one transaction; the file search at 50,000 rows with and without the id index.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ImKit.h"
#include "qzcloud/QZCloudDB.h"
#include "qzcloud/QZCloudSeverMsgRouter.h"

namespace {

// Measures filling the disk cache with 50,000 files and then searching it. Refresh() builds the
// packets of a whole refresh, and both the refresh benchmark and the search store replay them
// through a router after ReqUpdateDisk. The two filling benchmarks make a new folder and database
// for each iteration, with that work outside the timer. The search benchmark keeps one filled
// store and only adds or drops an index, so its two cases read the same rows.
constexpr int kItems = 50000;

// mkdtemp fills in the template in place. The slash at the end matters, since a caller appends a
// file name directly. Removing the folder is left to the caller.
std::string TempFolder() {
    char tmpl[] = "/tmp/qzcloud_bench_XXXXXX";
    return std::string(mkdtemp(tmpl)) + "/";
}

std::vector<CCmdPacket> Refresh() {
    std::vector<CCmdPacket> out;
    // Files are spread evenly over documentid 0 to 99, 500 in each: number 250 is "file250.txt" in
    // 50.
    for (int i = 1; i <= kItems; ++i) {
        CCmdPacket p("XNS_DISK", "FILE_ITEM", 0, 0);
        p.PutAttribUL("fileid", i);
        p.PutAttrib("name", "file" + std::to_string(i) + ".txt");
        p.PutAttribUL("documentid", i % 100);
        p.PutAttribUL("filesize", i);
        p.PutAttribUL("state", 1);
        p.PutAttribUL("updatetime", i);
        p.PutAttrib("md5", "0123456789abcdef");
        out.push_back(p);
    }
    // The end packet goes last and carries the highest updatetime of the items, 50,000.
    CCmdPacket end("XNS_DISK", "UPDATE_DISK_END", 0, 0);
    end.PutAttribUL("updatetime", kItems);
    out.push_back(end);
    return out;
}

void BM_RefreshThroughRouter(benchmark::State& state) {
    const auto packets = Refresh();
    QZ_Base::SetDatabaseKey("");
    for (auto _ : state) {
        state.PauseTiming();
        const std::string folder = TempFolder();
        // Widening byte by byte is enough because the path is plain ASCII.
        const std::u16string f(folder.begin(), folder.end());
        imkit::FakeHost host;
        host.SetText(1033, f);
        CQZCloudDB db;
        db.OpenDatabase(f);
        // Declared after the host and the database it points to, so it is destroyed before them.
        QZCloudSeverMsgRouter router(&host, &db);
        state.ResumeTiming();
        router.ReqUpdateDisk();
        for (const auto& p : packets) router.OnCmdPacket(&p);
        state.PauseTiming();
        // The database is closed before its folder is deleted, both with the timer stopped.
        db.CloseDatabase();
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
// A fixed count, because the untimed set-up and removal would otherwise be repeated as often as
// the library chose.
BENCHMARK(BM_RefreshThroughRouter)->Unit(benchmark::kMillisecond)->Iterations(2);

// Baseline: the same rows as raw prepared inserts in one transaction.
void BM_RawPreparedInserts(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const std::string folder = TempFolder();
        sqlite3* db = nullptr;
        sqlite3_open((folder + "raw.db").c_str(), &db);
        // Creating the table is not timed. Of its eleven columns the insert below fills seven; the
        // rest stay null.
        sqlite3_exec(db,
                     "CREATE TABLE myCloudFileData (file_id BIGINT(32), file_name VARCHAR(255), file_size BIGINT(32), "
                     "folder_id BIGINT(32), update_time BIGINT(32), state TINT(3), md5 VARCHAR(255), basefileid "
                     "BIGINT(32), file_ext VARCHAR(10), delete_flag TINT(3), file_path VARCHAR(255))",
                     nullptr, nullptr, nullptr);
        state.ResumeTiming();
        // Without this, each insert would be a transaction of its own, with its own commit to
        // disk.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO myCloudFileData (file_id, file_name, file_size, folder_id, update_time, state, "
                           "md5) VALUES (?,?,?,?,?,1,?)",
                           -1, &st, nullptr);
        for (int i = 1; i <= kItems; ++i) {
            const std::string name = "file" + std::to_string(i) + ".txt";
            sqlite3_bind_int(st, 1, i);
            // SQLITE_TRANSIENT makes SQLite copy the name, which is gone after this pass; the md5
            // literal needs no copy.
            sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(st, 3, i);
            sqlite3_bind_int(st, 4, i % 100);
            sqlite3_bind_int(st, 5, i);
            sqlite3_bind_text(st, 6, "0123456789abcdef", -1, SQLITE_STATIC);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        // The commit is timed, as it is part of the cost of storing the rows.
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_close(db);
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_RawPreparedInserts)->Unit(benchmark::kMillisecond)->Iterations(2);

struct SearchStore {
    SearchStore() {
        QZ_Base::SetDatabaseKey("");
        folder = TempFolder();
        const std::u16string f(folder.begin(), folder.end());
        host.SetText(1033, f);
        db.OpenDatabase(f);
        // The router is needed only for the filling and ends with the constructor; the host and
        // the database stay for the searches.
        QZCloudSeverMsgRouter router(&host, &db);
        router.ReqUpdateDisk();
        for (const auto& p : Refresh()) router.OnCmdPacket(&p);
    }
    std::string folder;
    imkit::FakeHost host;
    CQZCloudDB db;
};

SearchStore& Store() {
    static SearchStore s;
    return s;
}

void BM_SearchFiles(benchmark::State& state) {
    auto& s = Store();
    // The library may call this function several times per argument while it settles the iteration
    // count, so both statements must tolerate an index that is already there or already gone.
    if (state.range(0)) s.db.ExecuteSql("CREATE INDEX IF NOT EXISTS idx_cloudfile_id ON myCloudFileData (file_id, folder_id)");
    else s.db.ExecuteSql("DROP INDEX IF EXISTS idx_cloudfile_id");
    for (auto _ : state) {
        std::vector<tagCloudItemInfo> found;
        // Fifteen of the names contain 4999: file4999, file14999, file24999, file34999, file44999
        // and file49990 to file49999.
        s.db.SearchFiles(found, "4999", 100);
        benchmark::DoNotOptimize(found.size());
    }
}
BENCHMARK(BM_SearchFiles)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
