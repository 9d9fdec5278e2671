// The history's stored-message page on a conversation of 100,000 lines: page 900, and a
// keyword search over the whole range, each against the store's plain prepared statements
// for the same rows, in the same run.
#include <benchmark/benchmark.h>

#include "ImStoreFixture.h"
#include "WidgetBench.h"
#include "msgctl/DlgBaseMsgView.h"
#include "qzbase/DBBase.h"
#include "srvlink/DBManager.h"

namespace {

// The query includes both bounds. Dates are compared as text, which matches their order in time
// because each part is zero-padded.
const std::string kBegin = "2013-01-01 00:00:00", kEnd = "2013-12-31 23:59:59";
const tagCmdPacketKey kPeer(11u);
// The conversation's rows in the range, as the store pages them.
const char kRows[] =
    "SELECT uid, fromid, toid, datetime, message, fontface, fontsize, fontcolor, fontflag, fromname, topictitle "
    "FROM res_msg WHERE (fromid = ? OR toid = ?) AND type = 1 AND datetime >= ? AND datetime <= ? ORDER BY uid";

struct Conversation {
    imstore::TempFolder dir;
    imstore::StoreFiles files;
    CDBBase plain;

    Conversation() {
        if (!imstore::CreateStoreDatabases(dir.Path(), files)) throw std::runtime_error("store");
        CDBManager* store = CDBManager::GetInstance();
        store->ConnectProDb(files.messages);
        store->ConnectStructDb(files.structure);
        store->RebuildProDataBase();
        store->RebuildStructDataBase();
        // A second connection to the store's own message file, so both sides of each ratio read
        // the same rows. Rows lie one minute apart, 360 to a day and 25 days to a month, and 25 ×
        // 360 = 9000, so the dates rise with i. Row 59990 becomes 2013-07-17 15:50:00, and the
        // last row, 99999, falls in month 1 + 11 = 12.
        plain.Connect(files.messages.c_str());
        // One statement for the 100,000 lines; the keyword occurs once, on page 3,000.
        plain.ExecuteSql(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999) "
            "INSERT INTO res_msg(fromid, toid, datetime, message, fontface, fontsize, fontcolor, fontflag, type, "
            "fromname, topictitle) SELECT CASE WHEN i % 2 = 0 THEN '11' ELSE '10' END, "
            "CASE WHEN i % 2 = 0 THEN '10' ELSE '11' END, "
            "printf('2013-%02d-%02d %02d:%02d:%02d', 1 + i / 9000, 1 + (i / 360) % 25, (i / 60) % 24, i % 60, 0), "
            "CASE WHEN i = 59990 THEN 'the zebra word' ELSE 'line number ' || i END, 'Arial', 10, 0, 0, 1, 'Alice', 'T' "
            "FROM n;");
    }
};

// Built at the first call, which each benchmark makes ahead of its loop, so filling the table is
// not timed.
Conversation& Data() {
    static Conversation c;
    return c;
}

void BM_HistoryPage900(benchmark::State& state) {
    Data();
    CDlgBaseMsgView view;
    view.m_msgView.resize(520, 400);
    int shown = 0;
    // The results are added up and must equal the number of passes, one for each page shown; a
    // pass that returns 0 makes the check below fail.
    for (auto _ : state) shown += view.ShowItemMsg(RES_MSG_SINGLE, kPeer, kBegin, kEnd, 900, 20);
    if (shown != int(state.iterations())) state.SkipWithError("empty page");
}
BENCHMARK(BM_HistoryPage900)->Unit(benchmark::kMillisecond);

void BM_PlainPage900_Baseline(benchmark::State& state) {
    Conversation& c = Data();
    for (auto _ : state) {
        CDBQuery q;
        // Counting pages from 1 with 20 lines each, page 900 skips 899 × 20 = 17,980 rows. The
        // peer is bound twice, as sender and as receiver, to catch both directions.
        c.plain.SelectSql(
            (std::string(kRows) + " LIMIT 20 OFFSET 17980;").c_str(),
            {"11", "11", kBegin, kEnd}, q);
        int rows = 0;
        for (; !q.Eof(); q.NextRow()) ++rows;
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_PlainPage900_Baseline)->Unit(benchmark::kMillisecond);

void BM_HistorySearch(benchmark::State& state) {
    Data();
    CDlgBaseMsgView view;
    view.m_msgView.resize(520, 400);
    int page = 0;
    for (auto _ : state) {
        // The strings are made anew in each pass, so nothing the search may leave in them reaches
        // the next one.
        QString keyword = QStringLiteral("zebra"), header, text;
        page = view.ShowSearchMsg(RES_MSG_SINGLE, kPeer, keyword, header, text, kBegin, kEnd, -1, 20);
    }
    if (page == 0) state.SkipWithError("keyword not found");
}
BENCHMARK(BM_HistorySearch)->Unit(benchmark::kMillisecond);

void BM_PlainSearch_Baseline(benchmark::State& state) {
    Conversation& c = Data();
    for (auto _ : state) {
        CDBQuery q;
        c.plain.SelectSql(
            (std::string(kRows) + ";").c_str(),
            {"11", "11", kBegin, kEnd}, q);
        // Field 4 is the message, counted from 0 in the column list of kRows. The scan notes the
        // first match, row 59990, and still reads on to the end, so the baseline costs the full
        // range.
        int found = -1, row = 0;
        for (; !q.Eof(); q.NextRow(), ++row)
            if (found < 0 && std::string(q.GetStringField(4)).find("zebra") != std::string::npos) found = row;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_PlainSearch_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

// The ratios find their benchmarks by registered name, so a renamed function must be renamed here
// too. The store is released through the callback because the static Conversation, with its
// folder, is destroyed only after main.
int main(int argc, char** argv) {
    return qzbench::RunWidgetBenchmarksWithRatios(
        argc, argv,
        {{"history page 900 / plain statement", "BM_HistoryPage900", {"BM_PlainPage900_Baseline"}, "", ""},
         {"history keyword search / plain scan", "BM_HistorySearch", {"BM_PlainSearch_Baseline"}, "", ""}},
        [] { CDBManager::ReleaseInstance(); });
}
