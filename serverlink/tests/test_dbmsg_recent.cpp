/*
 * Checks the list of recent partners, which exists twice: in memory, cut to a limit, and in the
 * RecentList table, which keeps every partner. Tests record and remove partners through the store,
 * then compare the memory copy with rows read by SQL. A write has to succeed in the table before
 * memory may change, so the two stay in step through refused writes and several threads. The table
 * can also be rebuilt from the history when it is empty.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <set>
#include <thread>

#include "MsgStoreFixture.h"

using namespace msgtest;

namespace {

tagCmdPacketKey K(uint32_t id) { return tagCmdPacketKey(id); }
tagCmdPacketKey T(const std::string& text) { return tagCmdPacketKey(text); }

class RecentTest : public MsgStoreTest {
protected:
    // Gives the list in its own order, newest first, with the recorded kind next to each key.
    std::vector<std::pair<tagCmdPacketKey, uint32_t>> Memory() {
        std::vector<std::pair<tagCmdPacketKey, uint32_t>> out;
        for (const tagRecentContact& r : store->GetRecentContactList()) out.emplace_back(r.key, r.type);
        return out;
    }
    // Suits lists of numeric partners only, because a text key has no id to tell it by.
    std::vector<uint32_t> MemoryIds() {
        std::vector<uint32_t> out;
        for (const tagRecentContact& r : store->GetRecentContactList()) out.push_back(r.key.id);
        return out;
    }
    int64_t Rows() { return Count("SELECT COUNT(*) FROM RecentList;"); }
    // Makes every write of the table fail from now on.
    void BreakTable() {
        // The triggers abort writes inside SQLite while reads still work, so a test can look at
        // the table and the list after a refusal. ASSERT_TRUE leaves only this helper on failure,
        // not the calling test.
        ASSERT_TRUE(pro.ExecuteSql(
            "CREATE TRIGGER no_insert BEFORE INSERT ON RecentList BEGIN SELECT RAISE(ABORT, 'refused'); END;"
            "CREATE TRIGGER no_update BEFORE UPDATE ON RecentList BEGIN SELECT RAISE(ABORT, 'refused'); END;"
            "CREATE TRIGGER no_delete BEFORE DELETE ON RecentList BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    }
};

}  // namespace

// Values from 1 to 50 are taken. A refused one does not keep the current limit but puts it back to
// 25, as -3 shows right after the limit was 1.
TEST_F(RecentTest, LimitIsOneToFifty) {
    struct Case {
        int count;
        bool taken;
        int limit;
    } cases[] = {{0, false, 25}, {51, false, 25}, {50, true, 50}, {1, true, 1}, {-3, false, 25}, {10, true, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(store->SetRecentContactCount(c.count), c.taken);
        EXPECT_EQ(store->GetRecentContactCount(), c.limit);
    }
}

// Recording a known partner only reorders the list, while a new one past the limit pushes out the
// last. With 1 to 25 recorded, 10 moves to the front and 1 stays last; then 26 enters, 1 drops out
// and 2 is last.
TEST_F(RecentTest, RecordingMovesToTheFrontAndDropsTheOldestPastTheLimit) {
    for (uint32_t n = 1; n <= 25; ++n) EXPECT_TRUE(store->UpdateRecentList(K(n), RES_MSG_SINGLE, At(n)));
    EXPECT_EQ(store->GetRecentContactList().size(), 25u);

    EXPECT_TRUE(store->UpdateRecentList(K(10), RES_MSG_SINGLE, At(100)));  // known: moves, nothing dropped
    std::vector<uint32_t> ids = MemoryIds();
    ASSERT_EQ(ids.size(), 25u);
    EXPECT_EQ(ids.front(), 10u);
    EXPECT_EQ(ids.back(), 1u);

    EXPECT_TRUE(store->UpdateRecentList(K(26), RES_MSG_SINGLE, At(101)));  // new: the oldest goes
    ids = MemoryIds();
    ASSERT_EQ(ids.size(), 25u);
    EXPECT_EQ(ids.front(), 26u);
    EXPECT_EQ(ids.back(), 2u);
    EXPECT_EQ(Rows(), 26);  // the table keeps every partner; reading takes the newest

    // Kinds as recorded: 1, 4 and 5 as 1; a department broadcast not at all.
    EXPECT_TRUE(store->UpdateRecentList(K(7), RES_MSG_MOBILE, At(102)));
    // Types 4 and 1 share one kind, so the second call updates the entry for 7 and adds no second
    // one, in memory or in the table.
    EXPECT_TRUE(store->UpdateRecentList(K(7), RES_MSG_SINGLE, At(103)));
    EXPECT_TRUE(store->UpdateRecentList(K(3), RES_MSG_GROUP, At(104)));
    EXPECT_FALSE(store->UpdateRecentList(K(4), RES_MSG_DEPART_BROAD, At(105)));
    auto memory = Memory();
    EXPECT_EQ(memory[0], std::make_pair(K(3), 2u));
    EXPECT_EQ(memory[1], std::make_pair(K(7), 1u));
    EXPECT_EQ(std::count_if(memory.begin(), memory.end(), [](auto& m) { return m.first == K(7); }), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM RecentList WHERE Toid = '7';"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM RecentList WHERE Toid = '4';"), 1);  // the earlier type-1 row only

    // Without a time, the clock's local time.
    now = 1700000000;
    EXPECT_TRUE(store->UpdateRecentList(K(50), RES_MSG_SINGLE, ""));
    // The expected text is built with the local time zone of the machine running the test, so the
    // check holds in any zone.
    std::time_t t = static_cast<std::time_t>(now);
    std::tm local{};
    localtime_r(&t, &local);
    std::ostringstream text;
    text << std::put_time(&local, "%Y-%m-%d %H:%M:%S");
    const std::string expected = text.str();
    EXPECT_EQ(store->GetRecentContactList().front().datetime, expected);
    CDBQuery q;
    ASSERT_TRUE(pro.SelectSql("SELECT datetime FROM RecentList WHERE Toid = '50';", q));
    EXPECT_EQ(q.GetStringField(0), expected);
}

// The table stores a key as plain text, so its kind must be recognised again on reading:
// 4000000000 comes back as an id and the eleven-digit number as text.
TEST_F(RecentTest, StoredKeysReadBackByTheirStoredForm) {
    EXPECT_TRUE(store->UpdateRecentList(K(12345678), RES_MSG_SINGLE, At(1)));
    EXPECT_TRUE(store->UpdateRecentList(T("13912345678"), RES_MSG_MOBILE, At(2)));
    EXPECT_TRUE(store->UpdateRecentList(K(987654321), RES_MSG_SINGLE, At(3)));
    EXPECT_TRUE(store->UpdateRecentList(K(4000000000u), RES_MSG_TEMPGROUP, At(4)));
    store->UpdateDataToRecentList(K(6), RES_MSG_DEPART_BROAD, At(5));  // written directly: read back as 1

    std::list<tagRecentContact> read;
    // Reads the table into the caller's list and leaves the list in memory alone, which is why the
    // counts at the end differ.
    ASSERT_TRUE(store->GetRecentContact(read));
    std::vector<std::pair<tagCmdPacketKey, uint32_t>> got;
    for (const tagRecentContact& r : read) got.emplace_back(r.key, r.type);
    EXPECT_EQ(got, (std::vector<std::pair<tagCmdPacketKey, uint32_t>>{
                       {K(6), 1}, {K(4000000000u), 3}, {K(987654321), 1}, {T("13912345678"), 1}, {K(12345678), 1}}));

    // Removal: the table row and the memory entry.
    EXPECT_TRUE(store->RemoveRecentList(K(987654321), RES_MSG_SINGLE));
    EXPECT_FALSE(store->RemoveRecentList(K(987654321), RES_MSG_SINGLE));
    // Recorded as RES_MSG_MOBILE but removed as RES_MSG_SINGLE, which works because both are kept
    // as kind 1.
    EXPECT_TRUE(store->RemoveRecentList(T("13912345678"), RES_MSG_SINGLE));
    // Five rows less two removed leave 3. Memory held only four, as the direct write for partner 6
    // went to the table alone, so 2 remain there.
    EXPECT_EQ(Rows(), 3);
    EXPECT_EQ(store->GetRecentContactList().size(), 2u);
}

// Each partner gets one entry with its newest time, whichever side wrote the line. Partner 6 has
// lines of types 4 and 1 and becomes one entry at second 6. The line to oneself and the line of
// type 6 give no entry, although they are the newest.
TEST_F(RecentTest, AnEmptyTableIsRebuiltFromTheHistoryAndStored) {
    ASSERT_TRUE(pro.ExecuteSql(
        "INSERT INTO res_msg(fromid, toid, datetime, type) VALUES"
        "('1000', '5', '2024-01-01 00:00:01', 1), ('5', '1000', '2024-01-01 00:00:09', 1),"
        "('6', '1000', '2024-01-01 00:00:05', 4), ('6', '1000', '2024-01-01 00:00:06', 1),"
        "('1000', '2', '2024-01-01 00:00:07', 2), ('13912345678', '1000', '2024-01-01 00:00:03', 4),"
        "('1000', '1000', '2024-01-01 00:00:10', 1), ('8', '1000', '2024-01-01 00:00:11', 6);"));
    std::list<tagRecentContact> read;
    ASSERT_TRUE(store->GetRecentContact(read));
    std::vector<std::tuple<tagCmdPacketKey, uint32_t, std::string>> got;
    for (const tagRecentContact& r : read) got.emplace_back(r.key, r.type, r.datetime);
    using Row = std::tuple<tagCmdPacketKey, uint32_t, std::string>;
    EXPECT_EQ(got, (std::vector<Row>{{K(5), 1, At(9)},
                                     {K(2), 2, At(7)},
                                     {K(6), 1, At(6)},
                                     {T("13912345678"), 1, At(3)}}));
    EXPECT_EQ(Rows(), 4);

    // The rebuilt table is read from now on; the limit applies.
    ASSERT_TRUE(pro.ExecuteSql("DELETE FROM res_msg;"));
    // With the history emptied, the entries read next can only come from the stored table, now cut
    // to two.
    store->SetRecentContactCount(2);
    read.clear();
    ASSERT_TRUE(store->GetRecentContact(read));
    EXPECT_EQ(read.size(), 2u);
    EXPECT_EQ(read.front().key, K(5));
}

// Lowering the limit only shortens the list in memory and the table keeps its 25 rows. Raising it
// again needs those rows, since the dropped entries are no longer in memory: limit 20 gives
// partners 25 down to 6.
TEST_F(RecentTest, ShowListShortensOrReloads) {
    for (uint32_t n = 1; n <= 25; ++n) store->UpdateRecentList(K(n), RES_MSG_SINGLE, At(n));
    store->SetRecentContactCount(10);
    EXPECT_TRUE(store->UpdateShowRecentList());
    EXPECT_EQ(store->GetRecentContactList().size(), 10u);
    EXPECT_EQ(MemoryIds().front(), 25u);
    EXPECT_EQ(Rows(), 25);

    store->SetRecentContactCount(20);
    EXPECT_TRUE(store->UpdateShowRecentList());
    std::vector<uint32_t> ids = MemoryIds();
    ASSERT_EQ(ids.size(), 20u);
    EXPECT_EQ(ids.front(), 25u);
    EXPECT_EQ(ids.back(), 6u);

    // Opening the messages database loads the list.
    CDBManager::ReleaseInstance();
    // The pointer must be fetched again after the release. Connecting alone leaves the list empty;
    // RebuildProDataBase fills it, and 25 entries show that the earlier limit of 20 is not carried
    // over.
    store = CDBManager::GetInstance();
    ASSERT_TRUE(store->ConnectProDb(files.messages));
    EXPECT_TRUE(store->GetRecentContactList().empty());
    store->RebuildProDataBase();
    EXPECT_EQ(store->GetRecentContactList().size(), 25u);
}

// The table is written first and memory follows only on success. A refused update must not even
// move partner 1 to the front, so the order stays 2, 1 throughout.
TEST_F(RecentTest, AFailedWriteLeavesTheListAsItWas) {
    EXPECT_TRUE(store->UpdateRecentList(K(1), RES_MSG_SINGLE, At(1)));
    EXPECT_TRUE(store->UpdateRecentList(K(2), RES_MSG_SINGLE, At(2)));
    BreakTable();
    // Has to exist before the refused calls, so that the errors they log are caught.
    imstore::LogCapture log;
    EXPECT_FALSE(store->UpdateRecentList(K(3), RES_MSG_SINGLE, At(3)));  // insert refused
    EXPECT_FALSE(store->UpdateRecentList(K(1), RES_MSG_SINGLE, At(4)));  // update refused
    EXPECT_FALSE(store->RemoveRecentList(K(2), RES_MSG_SINGLE));         // delete refused
    EXPECT_EQ(MemoryIds(), (std::vector<uint32_t>{2, 1}));
    EXPECT_FALSE(log.Errors().empty());

    // A stored line still goes into the history.
    EXPECT_NE(Line(K(3), tagCmdPacketKey(kMe), 5), 0u);
    EXPECT_EQ(MemoryIds(), (std::vector<uint32_t>{2, 1}));

    store->CloseProDb();
    EXPECT_FALSE(store->UpdateRecentList(K(9), RES_MSG_SINGLE, At(9)));
    EXPECT_EQ(MemoryIds(), (std::vector<uint32_t>{2, 1}));
}

TEST_F(RecentTest, ConcurrentRecordingKeepsMemoryAndTableInStep) {
    // The threads record 4 * 12 = 48 partners, so a limit of 50 keeps anything from being dropped
    // and memory can equal the table.
    store->SetRecentContactCount(50);
    const int threads = 4, each = 12;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            for (const tagRecentContact& r : store->GetRecentContactList()) ASSERT_FALSE(r.datetime.empty());
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                // Each thread has its own block of ids: thread 0 uses 1 to 12, thread 1 uses 13 to
                // 24. A removal therefore never meets another thread's partner.
                uint32_t partner = 1 + t * each + i;
                ASSERT_TRUE(store->UpdateRecentList(K(partner), RES_MSG_SINGLE, At(i * threads + t)));
                // Every third step removes the partner recorded one step earlier, so four per
                // thread go and 48 - 16 = 32 remain.
                if (i % 3 == 2) {
                    ASSERT_TRUE(store->RemoveRecentList(K(partner - 1), RES_MSG_SINGLE));
                }
            }
        });
    for (std::thread& w : writers) w.join();
    // Set only after the writers have finished, so the reader runs beside them the whole time. It
    // has to be set before the join, or the reader would never end.
    stop = true;
    reader.join();

    std::set<uint32_t> memory, table;
    for (const tagRecentContact& r : store->GetRecentContactList()) memory.insert(r.key.id);
    CDBQuery q;
    ASSERT_TRUE(pro.SelectSql("SELECT Toid FROM RecentList;", q));
    for (; !q.Eof(); q.NextRow()) table.insert(static_cast<uint32_t>(q.GetIntField(0)));
    EXPECT_EQ(memory.size(), static_cast<size_t>(threads * each - threads * each / 3));
    EXPECT_EQ(memory, table);
}
