// Keyed against plain databases through the same connection class and the same statements:
// open time, inserts inside one transaction, point selects, and the cost of full
// synchronisation for commits.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "ImStoreFixture.h"
#include "qzbase/DBBase.h"
#include "qzbase/QZText.h"
#include "qzbase/StoreKeys.h"

namespace {

const int kRows = 10000;
const char kKey[] = "BenchKey0123456789ab";

struct BenchDb {
    imstore::TempFolder dir;
    std::string path = dir.File("bench.db");
    CDBBase db;

    explicit BenchDb(bool keyed, int rows = 0) {
        db.SetKey(keyed ? kKey : "");
        db.Connect(path.c_str());
        db.ExecuteSql("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, value INTEGER);");
        db.Begin();
        for (int i = 1; i <= rows; ++i) db.ExecuteSql("INSERT INTO t VALUES(?, ?, ?);", {i, "name-" + std::to_string(i), i * 7});
        db.Commit();
    }
};

void Label(benchmark::State& state) { state.SetLabel(state.range(0) ? "keyed" : "plain"); }

void BM_Open(benchmark::State& state) {
    BenchDb bench(state.range(0) != 0, 10);
    bench.db.Close();
    CDBBase db;
    db.SetKey(state.range(0) ? kKey : "");
    for (auto _ : state) {
        if (!db.Connect(bench.path.c_str())) state.SkipWithError("open failed");
        db.Close();
    }
    Label(state);
}
BENCHMARK(BM_Open)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A store opened as the program opens every store, with its folder's raw key: against the
// keyed open above (a passphrase derived at each open), the goal is the plain open's time.
void BM_OpenWithStoreKey(benchmark::State& state) {
    imstore::TempFolder dir;
    QZ_Base::SetFolderStoreKey(QZ_Base::Utf8ToUnicode(dir.Path()), std::string(QZ_Base::kStoreKeySize, '\x42'));
    const std::string path = dir.File("store.db");
    {
        CDBBase db;
        if (!db.Connect(path.c_str()) || !db.ExecuteSql("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT);"))
            state.SkipWithError("cannot make the store");
    }
    CDBBase db;
    for (auto _ : state) {
        if (!db.Connect(path.c_str())) state.SkipWithError("open failed");
        db.Close();
    }
    state.SetLabel("store key");
    QZ_Base::ForgetStoreKeys();
}
BENCHMARK(BM_OpenWithStoreKey)->Unit(benchmark::kMillisecond);

void BM_InsertInOneTransaction(benchmark::State& state) {
    BenchDb bench(state.range(0) != 0);
    const int batch = 1000;
    int64_t id = 0;
    for (auto _ : state) {
        bench.db.Begin();
        for (int i = 0; i < batch; ++i) {
            ++id;
            bench.db.ExecuteSql("INSERT INTO t VALUES(?, ?, ?);", {id, "name-" + std::to_string(id), id * 7});
        }
        bench.db.Commit();
    }
    state.SetItemsProcessed(state.iterations() * batch);
    Label(state);
}
BENCHMARK(BM_InsertInOneTransaction)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PointSelect(benchmark::State& state) {
    BenchDb bench(state.range(0) != 0, kRows);
    std::mt19937 random(42);
    std::uniform_int_distribution<int> pick(1, kRows);
    for (auto _ : state) {
        CDBQuery q;
        bench.db.SelectSql("SELECT name, value FROM t WHERE id = ?;", {pick(random)}, q);
        benchmark::DoNotOptimize(q.GetIntField(1));
    }
    state.SetItemsProcessed(state.iterations());
    Label(state);
}
BENCHMARK(BM_PointSelect)->Arg(0)->Arg(1);

// One transaction per insert on a keyed database: full synchronisation (the connection's
// setting) against synchronous = OFF.
void BM_CommitPerInsert(benchmark::State& state) {
    BenchDb bench(true);
    const bool full = state.range(0) != 0;
    if (!full) bench.db.ExecuteSql("PRAGMA synchronous = OFF;");
    int64_t id = 0;
    for (auto _ : state) {
        ++id;
        bench.db.ExecuteSql("INSERT INTO t VALUES(?, ?, ?);", {id, "name", id});
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(full ? "synchronous=FULL" : "synchronous=OFF");
}
BENCHMARK(BM_CommitPerInsert)->Arg(0)->Arg(1);

}  // namespace
