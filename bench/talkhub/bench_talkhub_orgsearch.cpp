// The organisation search of a typed keyword over 50,000 users (pattern, the store's user
// search, the result nodes) against one plain LIKE statement on the same table, same run.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>
#include <stdexcept>

#include "BenchRatio.h"
#include "WidgetBench.h"
#include "OrgStoreBench.h"
#include "FakeEngine.h"
#include "ImStoreFixture.h"
#include "OrgFixture.h"
#include "OrgSearch.h"
#include "qzbase/DBBase.h"
#include "qzbase/QZText.h"
#include "srvlink/DBManager.h"

namespace {

struct Big : benchorg::OrgStore {
    Big() : OrgStore((QZ_Base::SetDatabaseKey(""), 50000)) {
        plain.SetKey("");
        if (!plain.Connect(files.structure.c_str())) throw std::runtime_error("plain");
    }
    CDBBase plain;
};

// Made at first use, gone before the application (main's) ends.
std::unique_ptr<Big> g_org;
Big& Org() {
    if (!g_org) g_org = std::make_unique<Big>();
    return *g_org;
}

// Typed as a user types them: initials, a name part, a number.
const char* const kTyped[] = {"kh", "karin", "per d", "1234", "sven*lund"};

void BM_OrgSearch(benchmark::State& state) {
    Big& big = Org();
    talkhub::org::COrgSearch search(big.engine);
    size_t rows = 0;
    for (auto _ : state) {
        for (const char* typed : kTyped) {
            const QString text = QString::fromUtf8(typed);
            const auto found = search.Search(text);
            const auto nodes = search.Nodes(found.users, text);
            rows += nodes.size();
            big.store->m_listStatusRequest.clear();
        }
    }
    benchmark::DoNotOptimize(rows);
}

void BM_PlainLike(benchmark::State& state) {
    Big& big = Org();
    size_t rows = 0;
    for (auto _ : state) {
        for (const char* typed : kTyped) {
            CDBQuery q;
            big.plain.SelectSql("SELECT userid, realname, account FROM user_info WHERE realname LIKE ?1 LIMIT 50;",
                                {std::string("%") + typed + "%"}, q);
            for (; !q.Eof(); q.NextRow()) ++rows;
        }
    }
    benchmark::DoNotOptimize(rows);
}
BENCHMARK(BM_PlainLike)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrgSearch)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return qzbench::RunWidgetBenchmarksWithRatios(argc, argv,
                                                  {{"organisation search of 5 keywords, 50,000 users : plain LIKE (time)",
                                                    "BM_OrgSearch", {"BM_PlainLike"}, "", "-"}},
                                                  [] { g_org.reset(); });
}
