// The member browser filled with 2,000 members from the store against a plain QTreeWidget
// taking the same rows from the same store; 2,000 single status changes of the member list
// against one full sort of the same records.
#include <benchmark/benchmark.h>

#include <QTreeWidget>

#include <memory>
#include <random>

#include "DlgMulStepStyMemList.h"
#include "ImStoreFixture.h"
#include "MemberOrg.h"
#include "PlainMemberTree.h"
#include "WidgetBench.h"
#include "qzbase/CmdPacket.h"
#include "srvlink/DBManager.h"

namespace {

// Times the group member pane being filled and then updated, each beside a simpler job on the same
// members. All four benchmarks read one store that TheStore builds on first use, and main hands
// the runner a callback that releases the database manager. The fill cases build a new window in
// every iteration, while the status case keeps one pane and goes on changing it.
constexpr uint32_t kMembers = 2000;


// One store with the group of 2,000 members for every benchmark.
struct Store {
    Store() {
        imstore::CreateStoreDatabases(folder.Path(), files);
        CDBManager* db = CDBManager::GetInstance();
        db->ConnectStructDb(files.structure);
        db->ConnectProDb(files.messages);
        orgfixture::ApplyDownload(*db, memberorg::MemberOrg(kMembers, true), files.structure);
    }
    imstore::TempFolder folder;
    imstore::StoreFiles files;
};

// Every benchmark calls this before its loop, so each can run alone or in another order, and
// building the store is not timed.
Store& TheStore() {
    static Store store;
    return store;
}

void BM_BrowserFill(benchmark::State& state) {
    TheStore();
    memberorg::QuietOwner owner;
    for (auto _ : state) {
        QWidget host;
        host.resize(260, 600);
        auto pane = CreateGroupMemList(3, owner);
        pane->CreateList(&host);
        pane->MoveList(0, 0, 240, 580);
        host.show();
        // grab renders the widget into a pixmap, so painting is part of the measured fill and not
        // only the insertion of rows.
        host.grab();
        benchmark::DoNotOptimize(dynamic_cast<CDlgMulStepStyMemList&>(*pane).MemberList().ItemCount());
    }
}
BENCHMARK(BM_BrowserFill)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_QTreeWidgetFillBaseline(benchmark::State& state) {
    TheStore();
    const QList<QPixmap> images = chatmsg::MemberListImages();
    for (auto _ : state) {
        QWidget host;
        host.resize(260, 600);
        // The tree starts at 22 and is 558 high, so it ends at 580, the same bottom edge as the
        // pane in BM_BrowserFill.
        QTreeWidget* tree = benchgroup::FillPlainMemberTree(host, QRect(0, 22, 240, 558), memberorg::kGroup, images);
        host.show();
        host.grab();
        benchmark::DoNotOptimize(tree->topLevelItemCount());
    }
}
BENCHMARK(BM_QTreeWidgetFillBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StatusChanges(benchmark::State& state) {
    TheStore();
    memberorg::QuietOwner owner;
    QWidget host;
    auto pane = CreateGroupMemList(3, owner);
    pane->CreateList(&host);
    // The fixed seed repeats the same sequence of draws in every run, which keeps results
    // comparable.
    std::mt19937 rng(3);
    const uint8_t statuses[] = {0, 1, 2, 3, 4, 10, 20};
    for (auto _ : state) {
        // Ids run from 20000 to 21999, and a member may be drawn more than once. The 7 is the
        // length of statuses and must change with it.
        for (uint32_t i = 0; i < kMembers; ++i) pane->UpdateUserStatus(20000 + rng() % kMembers, statuses[rng() % 7]);
    }
}
BENCHMARK(BM_StatusChanges)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OneSortBaseline(benchmark::State& state) {
    TheStore();
    chatmsg::MemberVec records;
    CDBManager::GetInstance()->GetGroupMemberItemVec(memberorg::kGroup, records);
    std::mt19937 rng(3);
    for (auto _ : state) {
        // Each sort must start from a shuffled list, or later iterations would sort records
        // already in order. The shuffle itself is kept out of the time.
        state.PauseTiming();
        std::shuffle(records.begin(), records.end(), rng);
        state.ResumeTiming();
        chatmsg::SortMembers(chatmsg::MemberListKind::WorkGroup, records);
    }
}
BENCHMARK(BM_OneSortBaseline)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    // The names include the iteration counts set at registration, 5 or 20, so a change there has
    // to be made here too.
    return qzbench::RunWidgetBenchmarksWithRatios(
        argc, argv,
        {{"browser fill vs QTreeWidget", "BM_BrowserFill/iterations:5", {"BM_QTreeWidgetFillBaseline/iterations:5"}, "", ""},
         {"2,000 status changes vs one sort", "BM_StatusChanges/iterations:5", {"BM_OneSortBaseline/iterations:20"}, "", ""}},
        [] { CDBManager::ReleaseInstance(); });
}
