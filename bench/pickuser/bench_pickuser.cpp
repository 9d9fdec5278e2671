// One keystroke of the user picker's search on an organisation of 50,000 users: the query
// and the filling of the results tree (at most 50 hits), against the bare store search of
// the same pattern, in the same run.
#include <benchmark/benchmark.h>


#include "WidgetBench.h"
#include "ImStoreFixture.h"
#include "OrgFixture.h"
#include "pickuser/DlgMultiUser.h"
#include "srvlink/DBManager.h"

namespace {

// Times one change of the picker's filter text against the bare store query for the same text. The
// organisation is generated and loaded into the singleton store once, on first use, and both
// benchmarks call Data() before their loops for that effect, even where the result is not used.
// Both then step through the same four texts, one per iteration, so their averages cover a similar
// mix of hits.
class Host : public IDlgMultiUserNotify {
public:
    void OnTreeClose(QWidget*) override {}
    void OnTreeOpen(QWidget*, ITreeCtrl*) override {}
    void OnDepartExpand(uint32_t) override {}
    void OnSearchUser(QString) override {}
    bool IsBrowseAccount() override { return true; }
    uint32_t GetLocalUserID() override { return 10000; }
};

// Set-up failures throw, so no measurement goes on with a store that is only partly filled.
struct Big {
    imstore::TempFolder dir;
    imstore::StoreFiles files;
    orgfixture::Org org;
    Big() {
        orgfixture::OrgSpec spec;
        spec.roots = 3;
        spec.departs = 5000;
        spec.users = 50000;
        spec.groups = 200;
        spec.membersPerGroup = 30;
        org = orgfixture::Generate(spec);
        if (!imstore::CreateStoreDatabases(dir.Path(), files)) throw std::runtime_error("store");
        CDBManager* store = CDBManager::GetInstance();
        // Both databases must be connected before the download is applied; the || chain stops at
        // the first step that fails.
        if (!store->ConnectProDb(files.messages) || !store->ConnectStructDb(files.structure) ||
            !orgfixture::ApplyDownload(*store, org, files.structure))
            throw std::runtime_error("organisation");
    }
};

Big& Data() {
    static Big big;
    return big;
}

// Typed texts; "anna" gives the full 50 hits, "berg" many, "user4711" one.
const char* const kTyped[] = {"anna", "berg", "user4711", "dana"};

void BM_PickerKeystroke(benchmark::State& state) {
    Big& big = Data();
    Host host;
    // The maps and the host are declared before the dialog that is given them, so they are
    // destroyed after it.
    std::map<unsigned long, tagDEPART_ITEM> departs;
    std::map<unsigned long, tagGROUP_ITEM> groups;
    std::map<unsigned long, tagUserInfo> users;
    CDlgMultiUser dlg(departs, groups, users, host);
    dlg.SetLocalUser(big.org.LocalUser().userid);
    dlg.Create();
    size_t i = 0;
    // Iterations 0 to 3 type "anna", "berg", "user4711" and "dana", then it starts over, so the
    // text differs from the one before. The 4 must equal the length of kTyped.
    for (auto _ : state) dlg.OnFilterChange(QString::fromLatin1(kTyped[i++ % 4]));
}
BENCHMARK(BM_PickerKeystroke)->Unit(benchmark::kMillisecond);

void BM_FindUser_Baseline(benchmark::State& state) {
    Data();
    CDBManager* store = CDBManager::GetInstance();
    size_t i = 0;
    for (auto _ : state) {
        std::list<tagQueryUser> hits;
        // Building the pattern is timed too, and the limit of 50 matches the picker's. The list is
        // new in each iteration, so hits do not pile up.
        store->FindUser(MakeKeywordPattern(QString::fromLatin1(kTyped[i++ % 4])).toStdString(), hits, true, 50);
        benchmark::DoNotOptimize(hits.size());
    }
}
BENCHMARK(BM_FindUser_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return qzbench::RunWidgetBenchmarksWithRatios(argc, argv,
        {{"picker keystroke (query + tree of 50) / FindUser", "BM_PickerKeystroke", {"BM_FindUser_Baseline"}, "",
          "below 2"}},
        [] { CDBManager::ReleaseInstance(); });
}
