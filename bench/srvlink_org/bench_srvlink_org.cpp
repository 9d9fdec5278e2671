// The organisation side of the IM store on an organisation of 50,000 users and 5,000
// departments, each against plain SQLite statements doing the same work in the same run:
// applying the download in one transaction, the visibility recomputation, the incremental
// search and the count of a sub-tree's users. Databases are keyed as the client keeps them.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "BenchRatio.h"
#include "ImStoreFixture.h"
#include "OrgFixture.h"
#include "qzbase/DBBase.h"
#include "qzbase/QZText.h"
#include "srvlink/DBManager.h"

namespace {

// Both sides of each comparison work on the organisation generated from these figures, so a change
// here moves the store and the plain statements together and leaves the ratios comparable, though
// not the absolute times.
orgfixture::OrgSpec BigSpec() {
    orgfixture::OrgSpec spec;
    spec.roots = 3;
    spec.departs = 5000;
    spec.mirrors = 100;
    spec.groupBacked = 50;
    spec.inactive = 50;
    spec.users = 50000;
    spec.groups = 200;
    spec.membersPerGroup = 30;
    return spec;
}

// Generated on the first call and then shared by reference. The benches reach it before their
// timed loops, directly or through Big(), so the generation does not count as measured work.
const orgfixture::Org& BigOrg() {
    static orgfixture::Org org = orgfixture::Generate(BigSpec());
    return org;
}

// One item per row the download applies. Roots count in addition to their department because they
// cost a step of their own. Both download benches report this same sum, which makes their items
// per second comparable.
size_t DownloadItems(const orgfixture::Org& org) {
    return org.departs.size() + org.roots.size() + org.users.size() + org.members.size() + org.groups.size() +
           org.groupMembers.size();
}

// ---- Plain SQLite: one connection keyed the way the store keys its own, statements
// prepared once and reused.
class RawDb {
public:
    explicit RawDb(const std::string& path) {
        if (sqlite3_open(path.c_str(), &m_db) != SQLITE_OK) throw std::runtime_error("open");
        std::string material = imstore::KeyMaterial();
        if (!material.empty()) sqlite3_key(m_db, material.data(), static_cast<int>(material.size()));
        Exec("PRAGMA cache_size = 8000; PRAGMA case_sensitive_like = 0; PRAGMA synchronous = FULL; "
             "PRAGMA temp_store = MEMORY;");
    }
    // Statements are declared after their RawDb, so they are finalized before this runs. Were one
    // still alive, close_v2 would defer the real close until it is gone.
    ~RawDb() { sqlite3_close_v2(m_db); }
    void Exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            // SQLite allocated the message, so it is copied into a string first and freed before
            // the throw.
            std::string text = error ? error : "";
            sqlite3_free(error);
            throw std::runtime_error(text);
        }
    }
    sqlite3* Get() { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

// Owns one prepared statement that is bound and run many times. Hand it on by pointer or
// reference, as the loops of ApplyRaw do: a copy would finalize the same handle twice.
class RawStmt {
public:
    // The text is needed only during this call, so callers may pass c_str() of a temporary string.
    // Just the first statement in the text is compiled; several in a row belong in RawDb::Exec.
    RawStmt(RawDb& db, const char* sql) {
        if (sqlite3_prepare_v2(db.Get(), sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db.Get()));
    }
    ~RawStmt() { sqlite3_finalize(m_stmt); }
    // The comma operator drops the bind's result code and yields the object, so binds can be
    // chained. Parameter indexes start at 1.
    RawStmt& Int(int i, int64_t v) { return sqlite3_bind_int64(m_stmt, i, v), *this; }
    RawStmt& Text(int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite take its own copy. Callers pass temporaries such as
        // "Street " + id, which are gone before Run steps the statement.
        return sqlite3_bind_text(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT), *this;
    }
    // Steps to the end; the number of rows changed.
    int Run() {
        while (sqlite3_step(m_stmt) == SQLITE_ROW) {
        }
        // A reset makes the statement ready for new binds and another run, but keeps the values
        // already bound. An INSERT OR IGNORE that was ignored gives 0 changes here, which is the
        // signal the loops of ApplyRaw wait for.
        sqlite3_reset(m_stmt);
        return sqlite3_changes(sqlite3_db_handle(m_stmt));
    }
    int64_t FirstInt() {
        // Gives -1 when the first step yields no row, which a COUNT(*) query cannot confuse with a
        // real count.
        int64_t v = sqlite3_step(m_stmt) == SQLITE_ROW ? sqlite3_column_int64(m_stmt, 0) : -1;
        sqlite3_reset(m_stmt);
        return v;
    }
    // Counts the rows without reading a column, so no values are turned into C++ strings. The
    // reset afterwards ends the read and allows the next Text() bind.
    int Rows() {
        int n = 0;
        while (sqlite3_step(m_stmt) == SQLITE_ROW) ++n;
        sqlite3_reset(m_stmt);
        return n;
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Applies the whole download in one transaction with an insert-or-update per item: the insert is
// tried first, and the update runs only if the insert changed nothing. IMMEDIATE takes the write
// lock at the start instead of at the first write.
void ApplyRaw(RawDb& db, const orgfixture::Org& org) {
    db.Exec("BEGIN IMMEDIATE;");
    RawStmt departIns(db, "INSERT OR IGNORE INTO department_info (departmentid, departmentname, parentid, sortid, "
                          "virtualflag, realdepartmentid, state, address, postalcode, fax, updatetime) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
    // ?1 to ?11 follow the order of the unnumbered placeholders in the insert above, so one block
    // of binds serves both statements. A new column has to get the same number in each.
    RawStmt departUpd(db, "UPDATE department_info SET departmentname = ?2, parentid = ?3, sortid = ?4, "
                          "virtualflag = ?5, realdepartmentid = ?6, state = ?7, address = ?8, postalcode = ?9, "
                          "fax = ?10, updatetime = ?11 WHERE departmentid = ?1;");
    for (const auto& d : org.departs) {
        // For a new department the insert reports 1 and the loop breaks. For one already stored it
        // reports 0, and the second pass binds the same values to the update.
        for (RawStmt* s : {&departIns, &departUpd}) {
            s->Int(1, d.id).Text(2, d.name).Int(3, d.parentid).Int(4, d.sortid).Int(5, d.virtualflag);
            // A department with virtualflag 0 stores its own id as realdepartmentid, so id 7 gets
            // 7. With another flag it stores realid, which the tree queries further down follow.
            s->Int(6, d.virtualflag ? d.realid : d.id).Int(7, d.state).Text(8, "Street " + std::to_string(d.id));
            s->Text(9, "1" + std::to_string(d.id)).Text(10, "").Int(11, org.structTime);
            if (s->Run() > 0) break;
        }
    }
    // Must come after the departments, because the root row is copied from department_info; a root
    // missing there would insert nothing. Deleting first keeps a repeated download from leaving a
    // second copy. SELECT * also requires both tables to have their columns in the same order.
    RawStmt rootDel(db, "DELETE FROM department_root WHERE departmentid = ?;");
    RawStmt rootIns(db, "INSERT INTO department_root SELECT * FROM department_info WHERE departmentid = ?;");
    for (uint32_t root : org.roots) {
        rootDel.Int(1, root).Run();
        rootIns.Int(1, root).Run();
    }
    RawStmt userIns(db, "INSERT OR IGNORE INTO user_info (userid, account, password, realname, sex, telephone, "
                        "mobile, email, position, picture, signature, status, shortno, userkey, domainid, updatetime, "
                        "birthday, nativeplace, homepage, role, pinyinname, updatelevel1, updatelevel2, updatelevel3, "
                        "visible) VALUES (?1, ?2, '', ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 4, ?11, ?12, ?13, ?14, ?15, "
                        "?16, ?17, ?18, ?19, 1, 1, 1, 1);");
    // Leaves password, status and the three updatelevel columns alone, so an existing user keeps
    // them; the insert gives a new user fixed values. Visible is set to 1 in both cases.
    RawStmt userUpd(db, "UPDATE user_info SET account = ?2, realname = ?3, sex = ?4, telephone = ?5, mobile = ?6, "
                        "email = ?7, position = ?8, picture = ?9, signature = ?10, shortno = ?11, userkey = ?12, "
                        "domainid = ?13, updatetime = ?14, birthday = ?15, nativeplace = ?16, homepage = ?17, "
                        "role = ?18, pinyinname = ?19, visible = 1 WHERE userid = ?1;");
    for (const auto& user : org.users) {
        const tagUserInfo& u = user.info;
        for (RawStmt* s : {&userIns, &userUpd}) {
            s->Int(1, u.userid).Text(2, u.account).Text(3, u.realname).Int(4, u.sex).Text(5, u.telephone);
            s->Text(6, u.mobile).Text(7, u.email).Text(8, u.position).Text(9, u.picture).Text(10, u.signature);
            s->Text(11, u.shortno).Text(12, u.userkey).Text(13, u.domain).Int(14, u.updatetime).Int(15, u.birthday);
            s->Text(16, u.nativeplace).Text(17, u.homepage).Int(18, u.role).Text(19, u.pinyinname);
            if (s->Run() > 0) break;
        }
    }
    RawStmt memberIns(db, "INSERT OR IGNORE INTO department_member (departmentid, userid, sortid, isdefault, state) "
                          "VALUES (?1, ?2, ?3, ?4, ?5);");
    // isdefault is part of the WHERE as well as the SET, so in effect only sortid and state
    // change. A row for the same department and user with the other isdefault value is left as it
    // is.
    RawStmt memberUpd(db, "UPDATE department_member SET sortid = ?3, isdefault = ?4, state = ?5 "
                          "WHERE departmentid = ?1 AND userid = ?2 AND isdefault = ?4;");
    for (const auto& m : org.members) {
        for (RawStmt* s : {&memberIns, &memberUpd}) {
            s->Int(1, m.departid).Int(2, m.userid).Int(3, m.sortid).Int(4, m.isdefault).Int(5, m.state);
            if (s->Run() > 0) break;
        }
    }
    RawStmt groupIns(db, "INSERT OR IGNORE INTO group_info (groupid, groupname, groupcreator, groupusername, "
                         "grouptype, groupbulletin, groupmemo, groupmode, domainid, createtime, state, updatetime) "
                         "VALUES (?1, ?2, ?3, '', 1, ?4, ?5, 0, 1, 50, ?6, ?7);");
    // The user name, type, mode, domain and creation time are constants of the insert and are not
    // touched for a group that already exists.
    RawStmt groupUpd(db, "UPDATE group_info SET groupname = ?2, groupcreator = ?3, groupbulletin = ?4, "
                         "groupmemo = ?5, state = ?6, updatetime = ?7 WHERE groupid = ?1;");
    for (const auto& g : org.groups) {
        for (RawStmt* s : {&groupIns, &groupUpd}) {
            s->Int(1, g.id).Text(2, g.name).Int(3, g.creator).Text(4, "Bulletin of " + g.name);
            s->Text(5, "Theme of " + g.name).Int(6, g.state).Int(7, org.structTime);
            if (s->Run() > 0) break;
        }
    }
    RawStmt gmIns(db, "INSERT OR IGNORE INTO group_member (groupid, userid, userrole, updatetime, Type, state) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6);");
    // Has no ?5, so the stored Type stays. Binding index 5 is still valid, because SQLite counts
    // parameters up to the highest number used, here 6.
    RawStmt gmUpd(db, "UPDATE group_member SET userrole = ?3, updatetime = ?4, state = ?6 "
                      "WHERE groupid = ?1 AND userid = ?2;");
    for (const auto& m : org.groupMembers) {
        for (RawStmt* s : {&gmIns, &gmUpd}) {
            s->Int(1, m.groupid).Int(2, m.userid).Text(3, m.role).Int(4, org.structTime).Int(5, m.type);
            s->Int(6, m.state);
            if (s->Run() > 0) break;
        }
    }
    db.Exec("COMMIT;");
}

// The download's items as they arrive from the server, built before the timing starts.
struct DownloadPackets {
    // Users and roots have no packets: ApplyStore passes them as a tagUserInfo and a plain id. The
    // packets are built once and reused by later iterations.
    std::vector<CCmdPacket> departs, members, groups, groupMembers;
    explicit DownloadPackets(const orgfixture::Org& org) {
        for (const auto& d : org.departs) departs.push_back(org.DepartPacket(d));
        for (const auto& m : org.members) members.push_back(org.MemberPacket(m));
        for (const auto& g : org.groups) groups.push_back(org.GroupPacket(g));
        for (const auto& m : org.groupMembers) groupMembers.push_back(org.GroupMemberPacket(m));
    }
};

// The counterpart of ApplyRaw, with the same items in the same order, departments before the roots
// that refer to them. BeginStruct and CommitStruct bracket the work, and a failed commit throws so
// that a broken download does not pass as a fast one.
void ApplyStore(CDBManager& store, const orgfixture::Org& org, DownloadPackets& packets) {
    store.BeginStruct();
    for (CCmdPacket& p : packets.departs) store.UpdateDepartItem(p);
    for (uint32_t root : org.roots) store.InsertRootDepart(root);
    for (const auto& u : org.users) store.UpdateUserItem(u.info);
    for (CCmdPacket& p : packets.members) store.UpdateDepartMemberItem(p);
    for (CCmdPacket& p : packets.groups) store.UpdateGroupItem(p);
    for (CCmdPacket& p : packets.groupMembers) store.UpdateGroupMemberItem(p);
    if (!store.CommitStruct()) throw std::runtime_error("download failed");
}

// The big organisation, written once through the store, with the store open on it.
struct BigStore {
    imstore::TempFolder dir;
    // Initialised from dir, so it has to stay declared after it; members are built in declaration
    // order.
    std::string path = dir.File("structural.db");
    CDBManager* store = nullptr;

    BigStore() {
        if (!imstore::CreateDatabase("structural", path)) throw std::runtime_error("template");
        // This is the instance the download bench also uses, and that bench connects it to other
        // files and closes them. Since Big() connects just once, the download benches have to run
        // before the first call of Big(), as their registration order arranges.
        store = CDBManager::GetInstance();
        if (!store->ConnectStructDb(path) || !orgfixture::ApplyDownload(*store, BigOrg(), path))
            throw std::runtime_error("organisation");
    }
};

BigStore& Big() {
    static BigStore big;
    return big;
}

// ---- The download.

void BM_Download_Store(benchmark::State& state) {
    const orgfixture::Org& org = BigOrg();
    DownloadPackets packets(org);
    CDBManager* store = CDBManager::GetInstance();
    for (auto _ : state) {
        // Creating and opening a fresh database is set-up, so the timer is stopped for it. The new
        // file means that a second iteration inserts again instead of updating the rows of the
        // first.
        state.PauseTiming();
        imstore::TempFolder dir;
        std::string path = dir.File("structural.db");
        imstore::CreateDatabase("structural", path);
        store->ConnectStructDb(path);
        store->SetLocalUserInfo(org.LocalUser());
        state.ResumeTiming();
        ApplyStore(*store, org, packets);
        state.PauseTiming();
        // Closed before dir goes out of scope at the end of the body, and while the timer is
        // stopped.
        store->CloseStructDb();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * DownloadItems(org));
}
// The fixed count becomes part of the reported name, "BM_Download_Store/iterations:2". The table
// in main looks it up by that name, so the two must change together.
BENCHMARK(BM_Download_Store)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Download_PlainSqlite(benchmark::State& state) {
    const orgfixture::Org& org = BigOrg();
    for (auto _ : state) {
        state.PauseTiming();
        imstore::TempFolder dir;
        std::string path = dir.File("structural.db");
        imstore::CreateDatabase("structural", path);
        // Held by pointer so that the connection can be closed by reset() below, with the timer
        // stopped and before dir is destroyed.
        auto db = std::make_unique<RawDb>(path);
        state.ResumeTiming();
        ApplyRaw(*db, org);
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * DownloadItems(org));
}
BENCHMARK(BM_Download_PlainSqlite)->Unit(benchmark::kMillisecond)->Iterations(2);

// ---- Visibility, inside a download bracket as after a download.

void BM_ResetAllUserRelation_Store(benchmark::State& state) {
    BigStore& big = Big();
    for (auto _ : state) {
        big.store->BeginStruct();
        // SkipWithError does not leave the loop body, so CommitStruct still closes the bracket
        // after a failure.
        if (!big.store->ResetAllUserRelation()) state.SkipWithError("reset failed");
        big.store->CommitStruct();
    }
    state.SetItemsProcessed(state.iterations() * BigOrg().users.size());
}
BENCHMARK(BM_ResetAllUserRelation_Store)->Unit(benchmark::kMillisecond);

// The tree as one recursive statement, then the same two updates.
const char kTreeCte[] =
    "WITH RECURSIVE tree(id) AS (SELECT departmentid FROM department_info WHERE state = 1 AND departmentid IN "
    "(SELECT departmentid FROM department_root) UNION SELECT CASE d.virtualflag WHEN 1 THEN d.realdepartmentid "
    "ELSE d.departmentid END FROM department_info d JOIN tree ON d.parentid = tree.id WHERE d.state = 1 "
    "AND d.virtualflag IN (0, 1)) ";

void BM_ResetAllUserRelation_PlainSqlite(benchmark::State& state) {
    BigStore& big = Big();
    // A second connection to the file the store has open, so both sides update the same rows. Each
    // side finishes its transaction within the iteration and holds no write lock between runs.
    RawDb db(big.path);
    RawStmt hide(db, "UPDATE user_info SET visible = 0 WHERE userid <> ?;");
    // The tree starts at active roots and walks to active children. A child with virtualflag 1 is
    // replaced by its real department: id 40 standing for 12 adds 12, and the walk goes on below
    // 12. UNION drops ids already found, which also ends the recursion if departments form a
    // cycle.
    RawStmt show(db, (std::string(kTreeCte) +
                      "UPDATE user_info SET visible = 1 WHERE state = 1 AND userid IN (SELECT userid FROM "
                      "department_member WHERE state = 1 AND departmentid IN tree);")
                         .c_str());
    for (auto _ : state) {
        db.Exec("BEGIN IMMEDIATE;");
        // Hiding has to precede showing, or the result would be wiped out again. The signed-in
        // user is exempt and keeps the current value even without an active membership in the
        // tree.
        hide.Int(1, BigOrg().LocalUser().userid).Run();
        show.Run();
        db.Exec("COMMIT;");
    }
    state.SetItemsProcessed(state.iterations() * BigOrg().users.size());
}
BENCHMARK(BM_ResetAllUserRelation_PlainSqlite)->Unit(benchmark::kMillisecond);

// ---- Incremental search, as the organisation filter runs it (limit 50).

const char* const kSearches[] = {"anna", "1382004", "berg", "user4711"};

void BM_FindUser_Store(benchmark::State& state) {
    BigStore& big = Big();
    size_t i = 0, rows = 0;
    for (auto _ : state) {
        std::list<tagQueryUser> found;
        // The 4 is the length of kSearches and must follow it. The terms take turns, so six
        // iterations run the first two twice and the others once, and the rows counter below is an
        // average over that mix.
        big.store->FindUser(kSearches[i++ % 4], found, true, 50);
        rows += found.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["rows"] = benchmark::Counter(static_cast<double>(rows) / state.iterations());
}
BENCHMARK(BM_FindUser_Store)->Unit(benchmark::kMillisecond);

void BM_FindUser_PlainSqlite(benchmark::State& state) {
    BigStore& big = Big();
    RawDb db(big.path);
    // Builds one OR over the five searched columns. IFNULL matters for the negated use below: with
    // a NULL mobile number, NOT (...) would become NULL instead of true and the user would be lost
    // from the second half.
    auto any = [](const char* pattern) {
        std::string text;
        for (const char* f : {"realname", "mobile", "telephone", "pinyinname", "account"})
            text += std::string(text.empty() ? "" : " OR ") + "IFNULL(" + f + ", '') LIKE " + pattern;
        return "(" + text + ")";
    };
    std::string select =
        "SELECT DISTINCT realname, account, userid, mobile, status, sex, email, '' FROM user_info "
        "WHERE state = 1 AND visible = 1 AND ";
    // Two halves that cannot overlap: users with a column starting with the term, then users who
    // merely contain it. For "anna", a user matched by "Anna" falls into the first and one matched
    // only by "Johanna" into the second. UNION ALL therefore needs no duplicate check, and the
    // limit covers both halves together. A % or _ in a term would act as a wildcard.
    std::string sql = "SELECT * FROM (" + select + any("?1 || '%'") + ") UNION ALL SELECT * FROM (" + select +
                      any("'%' || ?1 || '%'") + " AND NOT " + any("?1 || '%'") + ") LIMIT 50;";
    RawStmt find(db, sql.c_str());
    size_t i = 0, rows = 0;
    for (auto _ : state) rows += find.Text(1, kSearches[i++ % 4]).Rows();
    state.SetItemsProcessed(state.iterations());
    state.counters["rows"] = benchmark::Counter(static_cast<double>(rows) / state.iterations());
}
BENCHMARK(BM_FindUser_PlainSqlite)->Unit(benchmark::kMillisecond);

// ---- Users of a sub-tree: a root (thousands of departments) and a department a few
// levels down.

uint32_t Depart(int which) {
    const orgfixture::Org& org = BigOrg();
    // Argument 0 takes the first root, other values the department a third of the way through the
    // list, which is index 1666 for 5000 entries.
    return which == 0 ? org.roots.front() : org.departs[org.departs.size() / 3].id;
}

void BM_GetChildDepartUserCount_Store(benchmark::State& state) {
    BigStore& big = Big();
    uint32_t depart = Depart(static_cast<int>(state.range(0)));
    int count = 0;
    for (auto _ : state) count = big.store->GetChildDepartUserCount(depart);
    state.SetItemsProcessed(state.iterations());
    // The last count is published on both sides, so differing results show up beside the times.
    state.counters["users"] = count;
    state.SetLabel(state.range(0) == 0 ? "root" : "inner");
}
BENCHMARK(BM_GetChildDepartUserCount_Store)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GetChildDepartUserCount_PlainSqlite(benchmark::State& state) {
    BigStore& big = Big();
    uint32_t depart = Depart(static_cast<int>(state.range(0)));
    RawDb db(big.path);
    // The sub-tree and the groups behind it in one statement, then the count in its two forms.
    std::string sub =
        "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION SELECT CASE d.virtualflag WHEN 1 THEN d.realdepartmentid "
        "ELSE d.departmentid END FROM department_info d JOIN sub ON d.parentid = sub.id WHERE d.state = 1 "
        "AND d.virtualflag IN (0, 1)), grp(id) AS (SELECT d.realdepartmentid FROM department_info d JOIN sub "
        "ON d.parentid = sub.id WHERE d.state = 1 AND d.virtualflag = 2) ";
    // If no group-backed department (virtualflag 2) lies below the start, an active membership in
    // the sub-tree is enough. If one does, the user must have some row in both member tables,
    // whatever its state, plus an active one in the sub-tree or in one of those groups. A
    // department member without a group row is thus counted in the first case but not in the
    // second.
    RawStmt count(db, (sub +
                       "SELECT COUNT(*) FROM user_info u WHERE u.visible = 1 AND u.state = 1 AND CASE WHEN "
                       "EXISTS (SELECT 1 FROM grp) THEN u.userid IN (SELECT userid FROM department_member) AND "
                       "u.userid IN (SELECT userid FROM group_member) AND (u.userid IN (SELECT userid FROM "
                       "department_member WHERE state = 1 AND departmentid IN sub) OR u.userid IN (SELECT userid "
                       "FROM group_member WHERE state = 1 AND groupid IN grp)) ELSE u.userid IN (SELECT userid "
                       "FROM department_member WHERE state = 1 AND departmentid IN sub) END;")
                          .c_str());
    int64_t users = 0;
    for (auto _ : state) users = count.Int(1, depart).FirstInt();
    state.SetItemsProcessed(state.iterations());
    state.counters["users"] = static_cast<double>(users);
    state.SetLabel(state.range(0) == 0 ? "root" : "inner");
}
BENCHMARK(BM_GetChildDepartUserCount_PlainSqlite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The names must equal the registered ones including their suffixes, "/iterations:2" or the
// argument "/0" and "/1". The download row uses items_per_second, which exists because both
// benches call SetItemsProcessed.
int main(int argc, char** argv) {
    return qzbench::RunWithRatios(
        argc, argv,
        {{"download : plain statements (rows/s)", "BM_Download_Store/iterations:2",
          {"BM_Download_PlainSqlite/iterations:2"}, "items_per_second", ">= 0.5"},
         {"visibility : plain statements (time)", "BM_ResetAllUserRelation_Store",
          {"BM_ResetAllUserRelation_PlainSqlite"}, "", "-"},
         {"incremental search : plain statement (time)", "BM_FindUser_Store", {"BM_FindUser_PlainSqlite"}, "", "-"},
         {"sub-tree count, root : plain statement (time)", "BM_GetChildDepartUserCount_Store/0",
          {"BM_GetChildDepartUserCount_PlainSqlite/0"}, "", "-"},
         {"sub-tree count, inner : plain statement (time)", "BM_GetChildDepartUserCount_Store/1",
          {"BM_GetChildDepartUserCount_PlainSqlite/1"}, "", "-"}});
}
