// Search-as-you-type over 20,000 share rows: the share controller's search (pattern, both
// searches, the filtering of the hits) against the same two LIKE statements on raw SQLite.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "ShareCtrl.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzcloud/QZCloudDB.h"

namespace {

// Times a word typed letter by letter, once through the share controller and once as bare LIKE
// statements on the same database. A fixture built on first use writes the rows in one batch, then
// connects the controller to stub versions of its environment, page and pane. Results come back as
// calls on the page, which merely counts them. The raw benchmark opens a second connection to the
// file in the fixture's folder, so it too must ask for the fixture first.
constexpr int kRows = 20000;
const char16_t* const kTyped[] = {u"r", u"re", u"rep", u"repo", u"report", u"report1"};

// Lookups of departments and groups return false and leave their output untouched. User 42 is also
// the friendId of each generated share.
struct Env : IShareEnv {
    uint32_t MyUserId() override { return 42; }
    bool DepartName(uint32_t, std::string&) override { return false; }
    bool GroupName(uint32_t, std::string&) override { return false; }
    std::string UserRealName(uint32_t id) override { return "user" + std::to_string(id); }
    bool MyGroupIds(std::string&) override { return false; }
    bool HasPicker() override { return false; }
    bool Pick(ShareReceivers&) override { return false; }
};

// Only result rows are counted, from the last ClearResults on; the other calls do nothing, so no
// drawing is timed.
struct Page : ISharePage {
    size_t rows = 0;
    void InsertRootNode(const std::u16string&, uint32_t, int) override {}
    intptr_t InsertFolderNode(intptr_t, const std::u16string&, int) override { return 0; }
    void SelectTreeNode(int, uint32_t) override {}
    void ClearList() override {}
    void InsertShareRow(const ShareRowText&) override {}
    void UpdateShareRow(const ShareRowText&, int, bool) override {}
    void UpdateRootRow(const ShareRowText&, uint32_t, bool) override {}
    void ClearResults() override { rows = 0; }
    void InsertResultRow(const ShareRowText&) override { ++rows; }
};

// The current page is 1, the number under which the fixture attaches its page.
struct Pane : IMySharesPane {
    int CurrentPage() override { return 1; }
    int TreeViewMode() override { return 0; }
    void SelectShareFolder(int) override {}
    void ClearShareList() override {}
    void AddShareRow(const ShareRowText&, const std::u16string&, uint32_t) override {}
    intptr_t InsertShareItem(intptr_t, const std::u16string&, int) override { return 0; }
};

struct Fixture {
    std::string folder;
    CQZCloudDB db;
    Env env;
    Page page;
    Pane pane;
    // Declared last, so it is destroyed first, while the database, the stubs and the pane it
    // points to still exist.
    std::unique_ptr<CShareCtrl> ctrl;
    Fixture() {
        char tmpl[] = "/tmp/qzcloud_share_bench_XXXXXX";
        folder = std::string(mkdtemp(tmpl)) + "/";
        QZ_Base::SetDatabaseKey("");
        db.OpenDatabase(QZ_Base::Utf8ToUnicode(folder));
        db.BeginBatch();
        // Odd ids are folders and even ids files, and multiples of 3 are named "budget": 1 is the
        // folder "report1", 2 the file "report2.doc", 6 the file "budget6.doc". That leaves 13,334
        // "report" names, which contain each of the first five typed texts.
        for (int i = 1; i <= kRows; ++i) {
            tagCloudShareInfo s;
            s.id = i;
            s.folder = i % 2;
            s.name = (i % 3 ? "report" : "budget") + std::to_string(i) + (s.folder ? "" : ".doc");
            // Owners run from 8 to 57, so one row in fifty, such as 34, belongs to user 42 itself.
            s.userId = 8 + i % 50;
            s.shareType = 0;
            s.friendId = 42;
            s.shareName = "user";
            s.updateTime = i;
            s.folder ? db.SaveFolderShare(s, 1) : db.SaveFileShare(s, 1);
        }
        db.EndBatch();
        ctrl = std::make_unique<CShareCtrl>(nullptr, &db, nullptr, &env);
        ctrl->AttachPage(1, &page);
        ctrl->AttachMyShares(&pane);
        ctrl->SelectColleague(0, 0);
    }
};

Fixture& F() {
    static Fixture f;
    return f;
}

void BM_ShareSearchAsYouType(benchmark::State& state) {
    Fixture& f = F();
    // One iteration is all six texts, so the reported time is for the whole word, not for one key.
    for (auto _ : state)
        for (const char16_t* t : kTyped) {
            f.ctrl->Search(t);
            benchmark::DoNotOptimize(f.page.rows);
        }
    // Read after the loop, this is the count left by the last text, "report1".
    state.counters["rows"] = double(f.page.rows);
}
BENCHMARK(BM_ShareSearchAsYouType)->Unit(benchmark::kMillisecond);

void BM_RawLikeStatements(benchmark::State& state) {
    Fixture& f = F();
    sqlite3* db = nullptr;
    sqlite3_open((f.folder + "qzcloud.db").c_str(), &db);
    // SQLite stops at the limit, so a common text ends its scan early while a rare one reads
    // further.
    const char* sql[2] = {
        "SELECT * FROM CloudfolderShareData WHERE state=1 AND sharedocument_name LIKE '%'||?||'%' LIMIT 10",
        "SELECT * FROM CloudfileshareData WHERE state=1 AND sharefile_name LIKE '%'||?||'%' LIMIT 20"};
    sqlite3_stmt* st[2];
    // Prepared once outside the loop, so the baseline does not pay for compiling the SQL.
    for (int i = 0; i < 2; ++i) sqlite3_prepare_v2(db, sql[i], -1, &st[i], nullptr);
    // Must stay the same texts as kTyped, here as UTF-8 for binding.
    const char* typed[] = {"r", "re", "rep", "repo", "report", "report1"};
    for (auto _ : state)
        for (const char* t : typed)
            for (auto* s : st) {
                sqlite3_bind_text(s, 1, t, -1, SQLITE_STATIC);
                int n = 0;
                while (sqlite3_step(s) == SQLITE_ROW) ++n;
                // A statement that has been stepped must be reset before a new text can be bound
                // to it.
                sqlite3_reset(s);
                benchmark::DoNotOptimize(n);
            }
    // sqlite3_close refuses to close a connection that still has unfinalized statements.
    for (auto* s : st) sqlite3_finalize(s);
    sqlite3_close(db);
}
BENCHMARK(BM_RawLikeStatements)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
