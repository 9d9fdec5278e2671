// The disk table under a refresh: 50,000 UpdateItem calls (insert, then overwrite in place)
// against inserting and overwriting the same records in a plain std::map by id; and the share
// lists' duplicate removal over 20,000 rows each against sorting the same rows by id.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

#include "qzcloud/DiskItems.h"

namespace {

// Times two bulk operations of the disk model, each beside a standard-library counterpart working
// on the same generated rows. The rows are built before the loops, and each iteration starts from
// an empty table or from fresh copies, so no result carries over to the next. This constant sizes
// only the table pair; the share lists have their own length.
constexpr uint32_t kItems = 50000;

// Every ninth id is a folder, and sixteen neighbouring ids share a parent: 35 is a file and 36 a
// folder, both under parent 2, while ids 1 to 15 get parent 0.
tagCloudItemInfo Item(uint32_t id) {
    tagCloudItemInfo i;
    i.id = id;
    i.folder = id % 9 == 0;
    i.parentId = id / 16;
    i.name = "file" + std::to_string(id);
    i.size = id;
    return i;
}

void BM_UpdateItem(benchmark::State& state) {
    std::vector<tagCloudItemInfo> items;
    for (uint32_t id = 1; id <= kItems; ++id) items.push_back(Item(id));
    for (auto _ : state) {
        CMyDiskDataCtrl table;
        for (const auto& i : items) table.UpdateItem(i, true);
        for (const auto& i : items) table.UpdateItem(i, true);
        benchmark::DoNotOptimize(table.Count());
    }
}
BENCHMARK(BM_UpdateItem)->Unit(benchmark::kMillisecond);

void BM_PlainMapBaseline(benchmark::State& state) {
    std::vector<tagCloudItemInfo> items;
    for (uint32_t id = 1; id <= kItems; ++id) items.push_back(Item(id));
    for (auto _ : state) {
        std::map<uint64_t, tagDiskItemData> table;
        // The key keeps a file and a folder with the same id apart by putting the folder flag in
        // the lowest bit: folder 9 gets 19, file 10 gets 20. Widening the id first saves its top
        // bit from the shift.
        for (int pass = 0; pass < 2; ++pass)
            for (const auto& i : items) table[(uint64_t(i.id) << 1) | i.folder] = CMyDiskDataCtrl::FromInfo(i);
        benchmark::DoNotOptimize(table.size());
    }
}
BENCHMARK(BM_PlainMapBaseline)->Unit(benchmark::kMillisecond);

// Ids run from 0 to 9,999 twice, so each occurs in two rows that lie 10,000 apart.
std::vector<tagCloudShareInfo> Shares(bool folder) {
    std::vector<tagCloudShareInfo> out;
    for (uint32_t i = 0; i < 20000; ++i) {
        tagCloudShareInfo s;
        s.id = i % 10000;
        s.folder = folder ? 1 : 0;
        s.parentId = 1;
        s.name = "s" + std::to_string(s.id);
        out.push_back(s);
    }
    return out;
}

void BM_RemoveShareDuplicates(benchmark::State& state) {
    const auto folders = Shares(true), files = Shares(false);
    for (auto _ : state) {
        // The call changes its arguments, so it gets copies. The baseline makes the same copies
        // inside its timing.
        auto a = folders, b = files;
        CMyShareDataCtrl::RemoveDuplicates(a, b);
        benchmark::DoNotOptimize(a.size() + b.size());
    }
}
BENCHMARK(BM_RemoveShareDuplicates)->Unit(benchmark::kMillisecond);

void BM_SortSharesBaseline(benchmark::State& state) {
    const auto folders = Shares(true), files = Shares(false);
    // Sorting by id brings equal ids together but removes nothing, so the baseline ends with all
    // 40,000 rows.
    auto byId = [](const tagCloudShareInfo& x, const tagCloudShareInfo& y) { return x.id < y.id; };
    for (auto _ : state) {
        auto a = folders, b = files;
        std::sort(a.begin(), a.end(), byId);
        std::sort(b.begin(), b.end(), byId);
        benchmark::DoNotOptimize(a.size() + b.size());
    }
}
BENCHMARK(BM_SortSharesBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
