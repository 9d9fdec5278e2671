// A presence batch of 5,000 users applied to the IM store and to the expanded organisation
// page's tree of a 10,000-user organisation, against the store's part of the same batch
// alone, in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>
#include <stdexcept>

#include "BenchRatio.h"
#include "WidgetBench.h"
#include "OrgStoreBench.h"
#include "DlgDepart.h"
#include "FakeEngine.h"
#include "ImStoreFixture.h"
#include "OrgFixture.h"
#include "srvlink/DBManager.h"

namespace {

constexpr int kBatch = 5000;

struct Big : benchorg::OrgStore {
    Big() : OrgStore(10000) {
        engine.systemType = 1;  // opening departments asks the server for nothing
        page = std::make_unique<talkhub::org::CDlgDepart>(engine);
        page->resize(260, 600);
        views.SetPage(page.get());
        // Every department open, members included.
        talkhub::org::CTreeDepart& tree = page->Tree();
        tree.Filler().InsertDepartTree(&tree.Ctrl(), TVI_ROOT, true);
        std::vector<QTreeWidgetItem*> work;
        for (int i = 0; i < tree.topLevelItemCount(); ++i) work.push_back(tree.topLevelItem(i));
        while (!work.empty()) {
            QTreeWidgetItem* item = work.back();
            work.pop_back();
            if (!tree.IsDepart(item)) continue;
            if (!item->isExpanded()) tree.Toggle(item);
            for (int i = 0; i < item->childCount(); ++i) work.push_back(item->child(i));
        }
        for (int i = 0; i < kBatch; ++i) users.push_back(org.users[size_t(i) * 2].info.userid);
    }
    int Nodes() {
        int n = 0;
        std::vector<QTreeWidgetItem*> work;
        for (int i = 0; i < page->Tree().topLevelItemCount(); ++i) work.push_back(page->Tree().topLevelItem(i));
        while (!work.empty()) {
            QTreeWidgetItem* item = work.back();
            work.pop_back();
            ++n;
            for (int i = 0; i < item->childCount(); ++i) work.push_back(item->child(i));
        }
        return n;
    }
    talkhub::org::OrgViews views;
    std::unique_ptr<talkhub::org::CDlgDepart> page;
    std::vector<uint32_t> users;
};

// Made at first use, gone before the application (main's) ends.
std::unique_ptr<Big> g_org;
Big& Org() {
    if (!g_org) g_org = std::make_unique<Big>();
    return *g_org;
}

// What the session does for each user of a batch: the store, then (measured) the trees.
void Batch(benchmark::State& state, bool trees) {
    Big& big = Org();
    state.counters["nodes"] = big.Nodes();
    uint8_t status = 0;
    for (auto _ : state) {
        status = status == 0 ? 2 : 0;
        for (uint32_t user : big.users) {
            big.store->UpdateUserStatus(user, status);
            if (trees) big.views.UpdateTreesUserStatus(user, status, true);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}

void BM_PresenceBatch_StoreAndTree(benchmark::State& state) { Batch(state, true); }
void BM_PresenceBatch_Store(benchmark::State& state) { Batch(state, false); }
BENCHMARK(BM_PresenceBatch_Store)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PresenceBatch_StoreAndTree)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return qzbench::RunWidgetBenchmarksWithRatios(argc, argv,
                                                  {{"presence batch, store and expanded tree : store alone (time)",
                                                    "BM_PresenceBatch_StoreAndTree/iterations:1",
                                                    {"BM_PresenceBatch_Store/iterations:1"}, "", "-"}},
                                                  [] { g_org.reset(); });
}
