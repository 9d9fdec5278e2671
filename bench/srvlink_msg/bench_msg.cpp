// The message side of the IM store against plain statements doing the same work on the same
// files: storing lines, a deep page of a long conversation, the overview of many
// conversations.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "ImStoreFixture.h"
#include "qzbase/DBBase.h"
#include "qzbase/QZText.h"
#include "srvlink/DBManager.h"

namespace {

const uint32_t kMe = 1000;
const uint32_t kPartner = 42;
const int kConversation = 100000;  // lines of the paged conversation
const int kPageSize = 100;
const uint32_t kPartners = 10000;  // conversations of the overview
const char kFrom[] = "2024-01-01 00:00:00";
const char kTo[] = "2024-12-31 23:59:59";

std::string At(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "2024-%02d-%02d %02d:%02d:%02d", 1 + n / 2678400 % 12, 1 + n / 86400 % 31,
                  n / 3600 % 24, n / 60 % 60, n % 60);
    return text;
}

// Template databases in a temporary folder, a store signed in on them and a plain connection
// to each.
struct Bench {
    imstore::TempFolder dir;
    imstore::StoreFiles files;
    CDBBase pro, org;
    CDBManager* store = nullptr;

    Bench() {
        imstore::CreateStoreDatabases(dir.Path(), files);
        pro.Connect(files.messages.c_str());
        org.Connect(files.structure.c_str());
    }
    void Open() {
        CDBManager::ReleaseInstance();
        store = CDBManager::GetInstance();
        store->ConnectProDb(files.messages);
        store->ConnectStructDb(files.structure);
        store->RebuildProDataBase();
        store->RebuildStructDataBase();
        tagUserInfo me;
        me.userid = kMe;
        store->SetLocalUserInfo(me);
    }
    // The store of these databases, opened again when another bench took the instance.
    CDBManager* Store() {
        if (!store || CDBManager::GetInstance() != store) Open();
        return store;
    }
    // The shared benches live until the process ends and leave the store to it.
    bool release = true;
    ~Bench() {
        if (release) CDBManager::ReleaseInstance();
    }
};

// ---- storing lines (one commit each, as the chat windows store them) ----

void BM_StoreInsertLine(benchmark::State& state) {
    Bench b;
    int n = 0;
    for (auto _ : state) {
        ++n;
        uint32_t uid = b.Store()->InsertMsgItem(tagCmdPacketKey(kPartner + n % 50), tagCmdPacketKey(kMe), At(n),
                                              "a line of text", 1, "Sans", 10, 0, 0, true);
        if (!uid) state.SkipWithError("insert failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreInsertLine)->Unit(benchmark::kMillisecond);

// The same work in plain statements: the line, its id, the recent row.
void BM_PlainInsertLine(benchmark::State& state) {
    Bench b;
    int n = 0;
    for (auto _ : state) {
        ++n;
        const uint32_t partner = kPartner + n % 50;
        b.pro.ExecuteSql("INSERT INTO res_msg(fromid, toid, datetime, message, fontface, fontsize, fontcolor, "
                         "fontflag, type) VALUES(?, ?, ?, 'a line of text', 'Sans', 10, 0, 0, 1);",
                         {partner, kMe, At(n)});
        CDBQuery q;
        b.pro.SelectSql("SELECT last_insert_rowid();", q);
        benchmark::DoNotOptimize(q.GetIntField(0));
        q.Free();
        int changes = 0;
        b.pro.ExecuteSql("UPDATE RecentList SET datetime = ? WHERE Toid = ? AND type = 1;", {At(n), partner}, false,
                         &changes);
        if (!changes) b.pro.ExecuteSql("INSERT INTO RecentList(Toid, type, datetime) VALUES(?, 1, ?);", {partner, At(n)});
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainInsertLine)->Unit(benchmark::kMillisecond);

// ---- a page of a 100,000-line conversation ----

// A line between the signed-in user and a partner, in either direction.
void PlainLine(CDBBase& db, uint32_t partner, bool mine, const std::string& at, const std::string& text) {
    db.ExecuteSql("INSERT INTO res_msg(fromid, toid, datetime, message, type) VALUES(?, ?, ?, ?, 1);",
                  {mine ? kMe : partner, mine ? partner : kMe, at, text});
}

Bench& Conversation() {
    static std::unique_ptr<Bench> b;
    if (!b) {
        b = std::make_unique<Bench>();
        b->pro.Begin();
        for (int i = 0; i < kConversation; ++i) PlainLine(b->pro, kPartner, i % 2, At(i), "line " + std::to_string(i));
        b->pro.Commit();
        b->release = false;
    }
    return *b;
}

void BM_StorePage(benchmark::State& state) {
    Bench& b = Conversation();
    const int page = static_cast<int>(state.range(0));
    std::list<tagMSG_DBITEM> out;
    b.Store()->SelectMsgItem(tagCmdPacketKey(kPartner), RES_MSG_SINGLE, kFrom, kTo, page, kPageSize, out);
    for (auto _ : state) {
        out.clear();
        b.Store()->SelectMsgItem(tagCmdPacketKey(kPartner), RES_MSG_SINGLE, kFrom, kTo, page, kPageSize, out);
        if (out.size() != kPageSize) state.SkipWithError("short page");
    }
    state.SetLabel("page " + std::to_string(page) + " of " + std::to_string(kConversation / kPageSize));
}
BENCHMARK(BM_StorePage)->Arg(1)->Arg(100)->Arg(500)->Arg(900)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A row as the store reads it.
tagMSG_DBITEM Item(const CDBQuery& q) {
    tagMSG_DBITEM item;
    item.uid = static_cast<uint32_t>(q.GetIntField(0));
    item.from = tagCmdPacketKey::FromStored(q.GetStringField(1));
    item.toid = tagCmdPacketKey::FromStored(q.GetStringField(2)).id;
    item.datetime = q.GetStringField(3);
    item.message = q.GetStringField(4);
    item.fontface = q.GetStringField(5);
    item.fontsize = static_cast<uint32_t>(q.GetIntField(6));
    item.fontcolor = static_cast<uint32_t>(q.GetIntField(7));
    item.fontflag = static_cast<uint32_t>(q.GetIntField(8));
    item.fromname = q.GetStringField(9);
    item.topictitle = q.GetStringField(10);
    return item;
}

const char kPageColumns[] =
    "uid, fromid, toid, datetime, message, fontface, fontsize, fontcolor, fontflag, fromname, topictitle";

// Reads one page with a plain statement in every iteration.
void RunPlainPage(benchmark::State& state, const std::string& where, const CDBParams& values) {
    Bench& b = Conversation();
    const std::string sql = std::string("SELECT ") + kPageColumns + " FROM res_msg WHERE " + where + ";";
    for (auto _ : state) {
        CDBQuery q;
        b.pro.SelectSql(sql.c_str(), values, q);
        std::list<tagMSG_DBITEM> out;
        for (; !q.Eof(); q.NextRow()) out.push_back(Item(q));
        if (out.size() != kPageSize) state.SkipWithError("short page");
    }
    state.SetLabel("page " + std::to_string(state.range(0)));
}

// The plain statement of the same page: skip (p - 1) n rows of the conversation, read n.
void BM_PlainOffsetPage(benchmark::State& state) {
    const int64_t page = state.range(0);
    RunPlainPage(state,
                 "(fromid = ? OR toid = ?) AND type = 1 AND datetime >= ? AND datetime <= ? "
                 "ORDER BY uid LIMIT ? OFFSET ?",
                 {kPartner, kPartner, kFrom, kTo, kPageSize, (page - 1) * kPageSize});
}
BENCHMARK(BM_PlainOffsetPage)->Arg(1)->Arg(100)->Arg(500)->Arg(900)->Arg(1000)->Unit(benchmark::kMicrosecond);

// "The first n rows not among the first (p - 1) n": the form paging by key replaces.
void BM_PlainNotInPage(benchmark::State& state) {
    const int64_t page = state.range(0);
    RunPlainPage(state,
                 "(fromid = ? OR toid = ?) AND type = 1 AND uid NOT IN "
                 "(SELECT uid FROM res_msg WHERE (fromid = ? OR toid = ?) AND type = 1 LIMIT ?) LIMIT ?",
                 {kPartner, kPartner, kPartner, kPartner, (page - 1) * kPageSize, kPageSize});
}
BENCHMARK(BM_PlainNotInPage)->Arg(1)->Arg(900)->Unit(benchmark::kMicrosecond);

// A page of a conversation read for the first time (a filter not read before): one pass
// over its uids learns where the pages start.
void BM_StorePageFirstRead(benchmark::State& state) {
    Bench& b = Conversation();
    int n = 0;
    std::list<tagMSG_DBITEM> out;
    for (auto _ : state) {
        out.clear();
        std::string to = "2024-12-31 23:59:" + std::to_string(10 + n++ % 40);  // a new filter each time
        b.Store()->SelectMsgItem(tagCmdPacketKey(kPartner), RES_MSG_SINGLE, kFrom, to, 900, kPageSize, out);
    }
    state.SetLabel("page 900, first read");
}
BENCHMARK(BM_StorePageFirstRead)->Unit(benchmark::kMillisecond);

// ---- the overview of 10,000 conversations with names and pictures ----

Bench& Conversations() {
    static std::unique_ptr<Bench> b;
    if (!b) {
        b = std::make_unique<Bench>();
        b->org.Begin();
        for (uint32_t u = 1; u <= kPartners; ++u)
            b->org.ExecuteSql("INSERT INTO user_info(userid, account, realname, sex, status, state, visible) "
                              "VALUES(?, ?, ?, ?, ?, 1, 1);",
                              {u, "user" + std::to_string(u), "User " + std::to_string(u), u % 2, u % 5});
        b->org.Commit();
        b->pro.Begin();
        for (uint32_t u = 1; u <= kPartners; ++u)
            for (int i = 0; i < 3; ++i) PlainLine(b->pro, u, i == 1, At(static_cast<int>(u * 3 + i)), "hi");
        b->pro.Commit();
        b->release = false;
    }
    return *b;
}

void BM_StoreOverview(benchmark::State& state) {
    Bench& b = Conversations();
    std::list<tagMSG_SHOW> out;
    for (auto _ : state) {
        b.Store()->GetMsgShowItemList(RES_MSG_SINGLE, tagMSG_QUERY(), out);
        if (out.size() != kPartners) state.SkipWithError("rows missing");
    }
    state.SetItemsProcessed(state.iterations() * kPartners);
}
BENCHMARK(BM_StoreOverview)->Unit(benchmark::kMillisecond);

// The same rows from one plain statement over both databases: grouped conversations joined
// to their users.
void BM_PlainOverview(benchmark::State& state) {
    Bench& b = Conversations();
    CDBBase db;
    db.Connect(b.files.messages.c_str());
    // The connection class keys a database with the key text's UTF-16LE bytes.
    std::string key;
    for (char16_t c : QZ_Base::Utf8ToUnicode(QZ_Base::GetDatabaseKey())) {
        key.push_back(static_cast<char>(c & 0xff));
        key.push_back(static_cast<char>(c >> 8));
    }
    db.ExecuteSql("ATTACH DATABASE ? AS org KEY ?;",
                  {b.files.structure, key.empty() ? CDBValue("") : CDBValue::MakeBlob(key.data(), key.size())});
    for (auto _ : state) {
        CDBQuery q;
        db.SelectSql("SELECT c.partner, c.newest, c.n, u.account, u.realname, u.sex, u.status FROM ("
                     "SELECT CAST(CASE WHEN toid = ?1 THEN fromid ELSE toid END AS TEXT) AS partner, type, "
                     "MAX(datetime) AS newest, COUNT(*) AS n, topictitle FROM res_msg WHERE type = 1 AND "
                     "(fromid = ?1 OR toid = ?1) GROUP BY partner, type) c "
                     "LEFT JOIN org.user_info u ON u.userid = c.partner ORDER BY c.newest DESC;",
                     {kMe}, q);
        uint32_t rows = 0;
        for (; !q.Eof(); q.NextRow()) {
            benchmark::DoNotOptimize(q.GetStringField(4));
            ++rows;
        }
        if (rows != kPartners) state.SkipWithError("rows missing");
    }
    state.SetItemsProcessed(state.iterations() * kPartners);
}
BENCHMARK(BM_PlainOverview)->Unit(benchmark::kMillisecond);

}  // namespace
