// noteinfo.db: rows, lists, time stamps, and two connections with several writers.
#include <thread>

#include "NoteTestSupport.h"
#include "qzbase/DBBase.h"

namespace {
// Exercises CNoteDBManager on a real noteinfo.db in the fixture's folder. Each manager built here
// has its own connection to that file, so rows written through one can be read through another.
// All reads every row, pending deletions included, and reports a failed read as a test failure, so
// it cannot pass for an empty store. The last test lets threads compete both on one shared
// connection and across two.
std::list<stNoteInfo> All(CNoteDBManager& db) {
    std::list<stNoteInfo> out;
    EXPECT_TRUE(db.GetNoteInfo(&out));
    return out;
}
}  // namespace

TEST_F(NoteTest, StoreKeepsOneRowPerIdAndEveryField) {
    CNoteDBManager db;  // the account folder of the host
    ASSERT_TRUE(db.IsOpen());
    // Quotes, a semicolon and SQL text must be stored as plain data; spliced into the statement
    // they would break it.
    stNoteInfo n = Note(u"A", 0, u"первый \"' ; DROP TABLE noteinfo; --");
    n.isremind = 2;
    n.important = 0;
    n.urgency = 0;
    n.icircle = 2;
    n.circle = u"0100010";
    n.ulremindtime = 3000000000u;  // above the signed range
    n.content = u"内容";
    n.remindobjectid = u"5,6,";
    EXPECT_TRUE(db.SaveNoteInfo(&n));
    n.theme = u"second";
    // The second save with GUID A updates the row instead of adding one.
    EXPECT_TRUE(db.SaveNoteInfo(&n));
    const auto all = All(db);
    ASSERT_EQ(all.size(), 1u);
    const stNoteInfo& r = all.front();
    EXPECT_EQ(r.theme, u"second");
    EXPECT_EQ(r.isremind, 2);
    EXPECT_EQ(r.state, 0);
    EXPECT_EQ(r.important, 0);
    EXPECT_EQ(r.urgency, 0);
    EXPECT_EQ(r.icircle, 2);
    EXPECT_EQ(r.circle, u"0100010");
    EXPECT_EQ(r.ulremindtime, 3000000000u);
    EXPECT_EQ(r.content, u"内容");
    EXPECT_EQ(r.remindobjectid, u"5,6,");

    // A record without id is not stored.
    stNoteInfo empty;
    // An empty GUID is refused with false and leaves the table unchanged.
    EXPECT_FALSE(db.SaveNoteInfo(&empty));
    EXPECT_EQ(All(db).size(), 1u);

    // An unknown id leaves the record as it was.
    stNoteInfo fresh;
    fresh.theme = u"untouched";
    // The result is true even when no row matches; callers tell the cases apart by whether strGUID
    // was filled in.
    EXPECT_TRUE(db.GetNoteInfoByID(&fresh, u"nope"));
    EXPECT_EQ(fresh.theme, u"untouched");
    EXPECT_TRUE(fresh.strGUID.empty());
    EXPECT_TRUE(db.GetNoteInfoByID(&fresh, u"A"));
    EXPECT_EQ(fresh.strGUID, u"A");

    EXPECT_TRUE(db.DeleteNoteInfoByID(u"A"));
    EXPECT_TRUE(All(db).empty());
}

TEST_F(NoteTest, StoreListsInInsertOrderAndShowLeavesOutDeletions) {
    CNoteDBManager db;
    for (auto [id, state] : {std::pair{u"a", 0}, {u"b", 2}, {u"c", 1}, {u"d", 2}}) {
        stNoteInfo n = Note(id, state);
        ASSERT_TRUE(db.SaveNoteInfo(&n));
    }
    stNoteInfo again = Note(u"a", 1);  // an update keeps the row's place
    db.SaveNoteInfo(&again);
    std::list<stNoteInfo> shown{Note(u"kept")};
    ASSERT_TRUE(db.GetNoteShow(&shown));  // appends
    std::vector<std::u16string> ids;
    for (const auto& n : shown) ids.push_back(n.strGUID);
    EXPECT_EQ(ids, (std::vector<std::u16string>{u"kept", u"a", u"c"}));
    // Notes with state 2 are hidden from the shown list but keep their rows, 4 in all.
    EXPECT_EQ(All(db).size(), 4u);
    EXPECT_TRUE(db.ClearAllNoteData());
    EXPECT_TRUE(All(db).empty());
}

TEST_F(NoteTest, StoreTimeStamps) {
    CNoteDBManager db;
    uint32_t t = 99;
    EXPECT_FALSE(db.GetTimeStamp(1, &t));
    // A missing stamp gives false and also overwrites the caller's 99 with 0.
    EXPECT_EQ(t, 0u);
    EXPECT_TRUE(db.UpdateTimeStamp(1, 500));
    EXPECT_TRUE(db.UpdateTimeStamp(1, 4000000000u));
    EXPECT_TRUE(db.GetTimeStamp(1, &t));
    EXPECT_EQ(t, 4000000000u);
    // A separate plain connection counts the rows: two updates of stamp 1 must leave a single row.
    CDBBase raw;
    ASSERT_TRUE(raw.Connect(DbPath().c_str()));
    CDBQuery q;
    ASSERT_TRUE(raw.SelectSql("SELECT COUNT(*) FROM update_info", q));
    EXPECT_EQ(q.GetIntField(0), 1);
}

TEST_F(NoteTest, StoreWithoutFolderFailsEverything) {
    // Comes before the manager is built, which takes its folder from the host.
    host.SetText(1033, u"");
    CNoteDBManager db;
    stNoteInfo n = Note(u"x");
    EXPECT_FALSE(db.SaveNoteInfo(&n));
    std::list<stNoteInfo> all;
    EXPECT_FALSE(db.GetNoteInfo(&all));
    uint32_t t = 1;
    EXPECT_FALSE(db.GetTimeStamp(1, &t));
    // A folder that cannot hold the file.
    CNoteDBManager other;
    // Missing parent folders are not created, so opening fails.
    EXPECT_FALSE(other.InitNoteDB((dir.path() + "/missing/dir/noteinfo.db").toStdString()));
}

TEST_F(NoteTest, TwoConnectionsThreeWritersLoseNothing) {
    CNoteDBManager first, second;
    ASSERT_TRUE(first.IsOpen() && second.IsOpen());
    constexpr int kEach = 60;
    std::atomic<int> failures{0};
    auto writer = [&](CNoteDBManager* db, int tag) {
        for (int i = 0; i < kEach; ++i) {
            // The tag keeps ids apart, as in w1-0 and w2-0, so no writer updates another's row and
            // 180 must remain.
            stNoteInfo n = Note(std::u16string(u"w") + char16_t(u'0' + tag) + u"-" +
                                QString::number(i).toStdU16String());
            if (!db->SaveNoteInfo(&n)) ++failures;
            // Every tenth round all three writers also contend for the same stamp row.
            if (i % 10 == 0 && !db->UpdateTimeStamp(1, uint32_t(tag * 1000 + i))) ++failures;
        }
    };
    // Writers 1 and 3 share one connection, while writer 2 competes through the file.
    std::thread a(writer, &first, 1), b(writer, &second, 2), c(writer, &first, 3);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(failures.load(), 0);
    // Read through the second connection, which must also see the 120 rows written by the first.
    EXPECT_EQ(All(second).size(), size_t(3 * kEach));
}
