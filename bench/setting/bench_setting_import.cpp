// The folder import of the monitored folders page (its worker, the modal import window and
// the store's walk in units of 1,000 files) over a generated tree of 20,000 files, against
// the same rows inserted raw with prepared statements. Both by wall time: the import runs on
// its worker while the calling thread waits.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "KbFixture.h"
#include "KbRawImport.h"
#include "WidgetBench.h"
#include "global/DBProcess.h"
#include "setting/MonitorCtrl.h"

namespace {

// The page benchmark checks its document count against kTreeFiles and the raw one checks the
// number of files it was given, so the generator must produce exactly this many.
const int kTreeFolders = 20;
const int kTreeFiles = 20000;

// The tree is generated on the first call and kept for the whole process. Both benchmarks call
// this before their loops, so its cost stays out of the timings and both import the same files.
const std::string& Tree() {
    static std::string top = kbbench::MakeImportTree(kTreeFolders, kTreeFiles);
    return top;
}

double Millis(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

void BM_FolderImport_Page(benchmark::State& state) {
    const QString tree = QString::fromStdString(Tree());
    double wall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration gets a store of its own, so the count below sees only the rows of this
        // import.
        auto env = std::make_unique<kbfixture::StoreEnv>();
        env->Store();
        auto tab = std::make_unique<setting::CFolderManager>(nullptr, nullptr);
        tab->AddFolderChangeStateAction(tree, 2);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        // The wall clock spans both calls: Save() and the wait for the store's totals. Work that
        // is still running when Save() returns is therefore counted up to the end of that wait.
        tab->Save();
        env->Store()->WaitUpdateTotal();
        wall += Millis(start);
        state.PauseTiming();
        if (env->Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Document;") != kTreeFiles)
            state.SkipWithError("wrong count");
        // The page goes before the environment whose store it worked with, and the timer is still
        // paused, so teardown is not measured.
        tab.reset();
        env.reset();
        state.ResumeTiming();
    }
    state.counters["wall_ms"] = wall / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kTreeFiles);
}
// The fixed count makes the library report the name as BM_FolderImport_Page/iterations:1. The
// ratio table in main() uses that full name, so changing the count here means changing it there
// too.
BENCHMARK(BM_FolderImport_Page)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FolderImport_RawInserts(benchmark::State& state) {
    const std::string& tree = Tree();
    double wall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto env = std::make_unique<kbfixture::StoreEnv>();
        auto raw = std::make_unique<kbbench::RawImport>(*env);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        int64_t files = 0;
        if (!raw->Run(tree, files) || files != kTreeFiles) state.SkipWithError("insert failed");
        wall += Millis(start);
        state.PauseTiming();
        // The raw importer was built on *env, so it is destroyed first.
        raw.reset();
        env.reset();
        state.ResumeTiming();
    }
    state.counters["wall_ms"] = wall / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kTreeFiles);
}
BENCHMARK(BM_FolderImport_RawInserts)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return qzbench::RunWidgetBenchmarksWithRatios(
        argc, argv,
        {{"page import vs raw inserts (wall)", "BM_FolderImport_Page/iterations:1",
          {"BM_FolderImport_RawInserts/iterations:1"}, "wall_ms", "as the store's own import"}});
}
