// Expanding a department of 2,000 members through the organisation tree filler into the
// skinned tree, against inserting the same items into a plain QTreeWidget in the same run.
// The comparator calls of the expansion are reported; the old order of work (a sort after
// every inserted member) is measured beside it on the in-memory tree.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <sqlite3.h>

#include <list>
#include <vector>

#include "BenchRatio.h"
#include "ImStoreFixture.h"
#include "MemTree.h"
#include "qzbase/DBBase.h"
#include "qzbase/QZPath.h"
#include "qzbase/TreeIcons.h"
#include "qzui/SkinTree.h"
#include "qzui/SkinTreeCtrl.h"
#include "srvlink/DBManager.h"
#include "srvlink/TreeMulti.h"

namespace {

// Builds one SQLite store on first use and times several ways of bringing a department's members
// out of it and into a tree. ExpandDepartment runs the real filler on either the skinned or the
// in-memory tree. ReadRows and the plain statement both end in TitledRows, so they pay the same
// for titles and icons, and the two insertion benchmarks start from rows already read. All share
// the store, and each skips with an error if it could not be set up.
constexpr uint32_t kDepart = 1;
constexpr int kMembers = 2000;

// A store whose one root department holds kMembers users of mixed presence and sort ids.
class Store {
public:
    // Each step is joined to `ok` by a short circuit: after the first failure the later steps do
    // not run and `ok` stays false.
    Store() {
        QZ_Base::SetDatabaseKey("");
        ok = imstore::CreateStoreDatabases(dir.Path(), files);
        // All the inserts share one transaction, which spares SQLite a separate commit for each of
        // some 4,000 statements.
        CDBBase db;
        ok = ok && db.Connect(files.structure.c_str()) && db.Begin();
        ok = ok && db.ExecuteSql("INSERT INTO department_info (departmentid, departmentname, parentid, sortid, "
                                 "virtualflag, realdepartmentid, state) VALUES (?, 'Large', 0, 0, 0, ?, 1);",
                                 {kDepart, kDepart});
        ok = ok && db.ExecuteSql("INSERT INTO department_root (departmentid) VALUES (?);", {kDepart});
        for (int i = 0; ok && i < kMembers; ++i) {
            const uint32_t id = 10000 + uint32_t(i);
            // The eight values repeat over the members; 4 stands in the list twice, so a quarter
            // of the members get it.
            const int presence = (int[]){0, 1, 2, 3, 4, 10, 20, 4}[i % 8];
            // 7919 and 2000 have no common factor, so the names are all different but out of
            // order: members 0, 1 and 2 become Name 0, Name 1919 and Name 1838. The sort ids take
            // only 17 values (0, 14, 11 for the same three), so about 118 members share each.
            ok = db.ExecuteSql("INSERT INTO user_info (userid, account, realname, status, state, visible, sex) "
                               "VALUES (?, ?, ?, ?, 1, 1, ?);",
                               {id, "user" + std::to_string(i), "Name " + std::to_string((i * 7919) % kMembers),
                                presence, i % 2}) &&
                 db.ExecuteSql("INSERT INTO department_member (departmentid, userid, sortid, isdefault, state) "
                               "VALUES (?, ?, ?, 1, 1);",
                               {kDepart, id, (i * 31) % 17});
        }
        // Committed and closed before the manager connects to the same file, so that it finds the
        // finished rows.
        ok = ok && db.Commit();
        db.Close();
        store = CDBManager::GetInstance();
        ok = ok && store->ConnectProDb(files.messages) && store->ConnectStructDb(files.structure);
    }
    // Runs before the members are destroyed, so the manager is released while the folder with its
    // databases still exists.
    ~Store() { CDBManager::ReleaseInstance(); }

    imstore::TempFolder dir;
    imstore::StoreFiles files;
    CDBManager* store = nullptr;
    bool ok = false;
};

// First called from inside a benchmark, thus after main has set the user files path.
Store& TheStore() {
    static Store s;
    return s;
}

// Counts the comparator calls of the sorts it passes on.
class CountingTree : public CSkinTreeCtrl {
public:
    using CSkinTreeCtrl::CSkinTreeCtrl;
    // The wrapper holds `compare` and this object by reference, which is enough for a sort that
    // ends before the call returns.
    bool SortChildren(HTREEITEM parent, const CompareFunc& compare) override {
        return CSkinTreeCtrl::SortChildren(parent, [&](uintptr_t a, uintptr_t b) {
            ++comparisons;
            return compare(a, b);
        });
    }
    // Only ever grows; ExpandDepartment takes differences.
    long long comparisons = 0;
};

// Times filling the department level into a tree whose root level is made anew each time;
// `comparisons` is the tree's running count of comparator calls.
template <class Tree>
void ExpandDepartment(benchmark::State& state, Tree& tree, const long long& comparisons) {
    ITreeMulti filler;
    long long total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Takes down what the previous pass built, with the clock stopped.
        filler.UnInitTree(&tree);
        filler.InsertDepartTree(&tree, TVI_ROOT, true);
        HTREEITEM depart = tree.GetRootItem();
        // Taken after the root level is in, so sorting there is not counted. A count of 300 here
        // and 500 after the expansion adds 200 to the total.
        const long long before = comparisons;
        state.ResumeTiming();
        filler.InsertDepartTree(&tree, depart, true);
        total += comparisons - before;
    }
    // kAvgIterations divides the total by the number of passes, so the figure is for one
    // expansion.
    state.counters["comparisons"] = benchmark::Counter(double(total), benchmark::Counter::kAvgIterations);
    filler.UnInitTree(&tree);
    // The store outlives this benchmark, so requests left in its list would carry over into the
    // next one.
    TheStore().store->m_listStatusRequest.clear();
}

void BM_ExpandDepartmentIntoSkinTree(benchmark::State& state) {
    if (!TheStore().ok) return state.SkipWithError("no store");
    // Declared before the tree that is built on it, so it is destroyed after it.
    CSkinTree widget;
    CountingTree tree(&widget);
    ExpandDepartment(state, tree, tree.comparisons);
}
BENCHMARK(BM_ExpandDepartmentIntoSkinTree)->Unit(benchmark::kMillisecond);

// The store's read of the same level alone, with the titles and icons the nodes get.
struct Row {
    QString title;
    int image;
    // Kept whole because the sorting benchmark attaches it to the node.
    tagDEPART_MEMBER_ITEM member;
};

std::vector<Row> TitledRows(const std::list<tagDEPART_MEMBER_ITEM>& members) {
    ITreeMulti filler;
    std::vector<Row> rows;
    for (const tagDEPART_MEMBER_ITEM& m : members)
        rows.push_back({QString::fromStdU16String(filler.GetUserItemTitle(m.userinfo)),
                        QZ_Base::GetUserItemImage(m.userinfo), m});
    return rows;
}

std::vector<Row> ReadRows() {
    std::list<tagDEPART_MEMBER_ITEM> members;
    TheStore().store->GetDepartMemberItemList(kDepart, members);
    return TitledRows(members);
}

void BM_StoreReadOfTheLevel(benchmark::State& state) {
    if (!TheStore().ok) return state.SkipWithError("no store");
    for (auto _ : state) benchmark::DoNotOptimize(ReadRows().size());
}
BENCHMARK(BM_StoreReadOfTheLevel)->Unit(benchmark::kMillisecond);

// Baseline of the read: the store's statement for the level, prepared once on a plain
// connection, its columns read by position into the same records.
void BM_PlainStatementReadOfTheLevel(benchmark::State& state) {
    if (!TheStore().ok) return state.SkipWithError("no store");
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    // The statement is prepared only if the connection opened. After a failed open SQLite may
    // still hand back a handle, so it is closed in either case.
    if (sqlite3_open_v2(TheStore().files.structure.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, CDBManager::kDepartMemberListSql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return state.SkipWithError("plain statement");
    }
    auto text = [stmt](int column) {
        // A NULL column yields a null pointer and becomes an empty string. The length is asked for
        // after the text, so it is the length in UTF-8 bytes.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return p ? std::string(p, size_t(sqlite3_column_bytes(stmt, column))) : std::string();
    };
    auto number = [stmt](int column) { return sqlite3_column_int(stmt, column); };
    for (auto _ : state) {
        std::list<tagDEPART_MEMBER_ITEM> members;
        // Parameters count from 1, columns from 0. Binding works only on a statement that is not
        // in mid-run, which the reset at the end of each pass ensures.
        sqlite3_bind_int64(stmt, 1, kDepart);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            tagDEPART_MEMBER_ITEM m;
            m.departmentid = kDepart;
            // The positions follow the column order of kDepartMemberListSql; if that order
            // changes, these numbers must change with it. Column 0 is not read, as the department
            // is already known.
            m.sortid = uint32_t(number(1));
            tagUserInfo& u = m.userinfo;
            u.userid = uint32_t(number(2));
            u.account = text(3);
            u.realname = text(4);
            u.sex = uint8_t(number(5));
            u.telephone = text(6);
            u.mobile = text(7);
            u.email = text(8);
            u.position = text(9);
            u.picture = text(10);
            u.signature = text(11);
            u.userkey = text(12);
            u.domain = text(13);
            u.updatetime = uint32_t(number(14));
            u.status = uint8_t(number(15));
            u.state = uint8_t(number(16));
            u.birthday = uint32_t(number(17));
            u.shortno = text(18);
            u.nativeplace = text(19);
            u.homepage = text(20);
            u.role = uint8_t(number(21));
            u.depart = text(22);
            members.push_back(std::move(m));
        }
        sqlite3_reset(stmt);
        benchmark::DoNotOptimize(TitledRows(members).size());
    }
    // The statement goes first: sqlite3_close refuses a connection that still has one.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}
BENCHMARK(BM_PlainStatementReadOfTheLevel)->Unit(benchmark::kMillisecond);

// Baseline: the same items, already read, inserted into a plain tree widget.
void BM_PlainTreeWidgetInsert(benchmark::State& state) {
    if (!TheStore().ok) return state.SkipWithError("no store");
    // Read before the loop, so only the inserts are timed.
    const std::vector<Row> rows = ReadRows();
    QTreeWidget widget;
    for (auto _ : state) {
        state.PauseTiming();
        // Deletes the last pass's department with its members while the clock is paused.
        widget.clear();
        auto* parent = new QTreeWidgetItem(&widget, QStringList{QStringLiteral("Large")});
        state.ResumeTiming();
        for (const Row& row : rows) {
            // The parent is already in the widget, so each child is inserted into a live tree, one
            // at a time.
            auto* item = new QTreeWidgetItem(parent, QStringList{row.title});
            item->setData(0, Qt::UserRole, row.image);
        }
    }
    state.counters["members"] = double(rows.size());
}
BENCHMARK(BM_PlainTreeWidgetInsert)->Unit(benchmark::kMillisecond);

// The expansion on the in-memory tree, and the old order of work there: a sort after every
// inserted member.
void BM_ExpandDepartmentIntoMemTree(benchmark::State& state) {
    if (!TheStore().ok) return state.SkipWithError("no store");
    CMemTreeCtrl tree;
    ExpandDepartment(state, tree, tree.comparisons);
}
BENCHMARK(BM_ExpandDepartmentIntoMemTree)->Unit(benchmark::kMillisecond);

void BM_SortAfterEveryInsertMemTree(benchmark::State& state) {
    if (!TheStore().ok) return state.SkipWithError("no store");
    const std::vector<Row> rows = ReadRows();
    CMemTreeCtrl tree;
    ITreeMulti filler;
    long long comparisons = 0;
    for (auto _ : state) {
        state.PauseTiming();
        filler.UnInitTree(&tree);
        // The department node is made directly, so that the filler does not insert the members
        // itself.
        HTREEITEM depart = tree.InsertItem(u"Large", 14, 15, TVI_ROOT);
        const long long before = tree.comparisons;
        state.ResumeTiming();
        for (const Row& row : rows) {
            HTREEITEM node = tree.InsertItem(row.title.toStdU16String(), row.image, row.image, depart);
            // Attached before the sort, so no node is sorted without its record.
            filler.SetDepartMemberItemData(&tree, node, row.member);
            // The level grows by one before each sort, so a pass puts 1 + 2 + ... + 2000 =
            // 2,001,000 nodes through sorting.
            filler.SortUserItem(&tree, node);
        }
        comparisons += tree.comparisons - before;
    }
    state.counters["comparisons"] = benchmark::Counter(double(comparisons), benchmark::Counter::kAvgIterations);
    filler.UnInitTree(&tree);
}
// Three passes are fixed because a single one is already long.
BENCHMARK(BM_SortAfterEveryInsertMemTree)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir user;
    QZ_Base::SetUserFilesPath(user.path().toStdU16String());
    // The second ratio has two baselines, taken together: a read of 4 ms and inserts of 6 ms would
    // allow the expansion 20 ms.
    return qzbench::RunWithRatios(
        argc, argv,
        {{"store read of the level : plain statement read (time)", "BM_StoreReadOfTheLevel",
          {"BM_PlainStatementReadOfTheLevel"}, "", "<= 2"},
         {"whole expansion : plain read + plain inserts (time)", "BM_ExpandDepartmentIntoSkinTree",
          {"BM_PlainStatementReadOfTheLevel", "BM_PlainTreeWidgetInsert"}, "", "<= 2"}});
}
