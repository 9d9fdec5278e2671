/*
 * Checks the message history in res_msg through the store: writing lines, reading them back by
 * page, by uid and by partner, summing them into overviews, and deleting them. Tests write mostly
 * through the fixture's Line or the store's insert calls, read through the store, and compare with
 * literal uids or with SQL run directly on the pro database. Several expectations name uids from 1
 * upward, so a line added to the middle of such a test shifts the numbers after it. Times come
 * from At(n), n seconds into one day, and kFrom to kTo spans that whole day.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "DBMsgSupport.h"
#include "MsgStoreFixture.h"

using namespace msgtest;

namespace {

// K builds a numeric key and T a text key. The two kinds differ even when they print alike, so a
// phone number must go through T and a user or group id through K.
tagCmdPacketKey K(uint32_t id) { return tagCmdPacketKey(id); }
tagCmdPacketKey T(const std::string& text) { return tagCmdPacketKey(text); }
const tagCmdPacketKey kMeKey(kMe);
// At(0) to At(86399) covers 86400 seconds, a full day with both ends included, so a test using
// these bounds filters nothing out by date.
const std::string kFrom = At(0);
const std::string kTo = At(86399);

std::vector<uint32_t> Uids(const std::list<tagMSG_DBITEM>& items) {
    std::vector<uint32_t> out;
    for (const tagMSG_DBITEM& i : items) out.push_back(i.uid);
    return out;
}

// Both ends are included: Range(21, 25) gives five uids. A first above last gives an empty list.
std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
    std::vector<uint32_t> out;
    for (uint32_t i = first; i <= last; ++i) out.push_back(i);
    return out;
}

class HistoryTest : public MsgStoreTest {
protected:
    // The uids a plain statement gives for a page of the rows of `where`.
    std::vector<uint32_t> ReferencePage(const std::string& where, int page, int size) {
        // Serves as the independent answer for paging: LIMIT and OFFSET count rows afresh on each
        // call. Page 3 with size 7 skips (3 - 1) * 7 = 14 rows and returns uids of rows 15 to 21.
        // The condition is pasted into the statement as SQL, while size and offset are bound.
        std::vector<uint32_t> out;
        CDBQuery q;
        std::string sql = "SELECT uid FROM res_msg WHERE " + where + " ORDER BY uid LIMIT ? OFFSET ?;";
        EXPECT_TRUE(pro.SelectSql(sql.c_str(), {size, (page - 1) * size}, q));
        for (; !q.Eof(); q.NextRow()) out.push_back(static_cast<uint32_t>(q.GetIntField(0)));
        return out;
    }
    // The answer of SelectMsgItem is dropped on purpose, since a page past the end answers false
    // and here has to compare as an empty list.
    std::vector<uint32_t> Page(tagCmdPacketKey key, RES_MSG_TYPE type, int page, int size) {
        std::list<tagMSG_DBITEM> out;
        store->SelectMsgItem(key, type, kFrom, kTo, page, size, out);
        return Uids(out);
    }
    // Without a query all four filter fields stay empty, which for most types means no filter;
    // RES_MSG_ALL is the exception, as it applies its dates even when they are empty.
    std::list<tagMSG_SHOW> Overview(RES_MSG_TYPE type, tagMSG_QUERY query = {}) {
        std::list<tagMSG_SHOW> out;
        store->GetMsgShowItemList(type, query, out);
        return out;
    }
};

}  // namespace

// FromStored has to tell ids from text using the stored string alone. The rule the table pins down
// is that only a string a numeric key would itself write becomes an id; everything else is kept as
// text, unchanged.
TEST(CmdPacketKey, StoredFormIsReadByWhatANumericKeyWrites) {
    struct Case {
        std::string stored;
        uint32_t id;
        std::string text;
    } cases[] = {
        {"42", 42, ""},
        {"123456789", 123456789, ""},          // 9 digits
        {"1234567890", 1234567890, ""},        // 10 digits
        {"4294967295", 4294967295u, ""},       // the largest id
        {"4294967296", 0, "4294967296"},       // no id is that large
        {"13800138000", 0, "13800138000"},     // a mobile number
        {"0042", 0, "0042"},                   // no numeric key writes a leading zero
        {"-5", 0, "-5"},
        {"12a", 0, "12a"},
        {" 42", 0, " 42"},
        {"", 0, ""},
        {"0", 0, ""},
    };
    // 4294967295 is 2^32 - 1, the largest value a uint32_t holds, so one more has to fall over to
    // text instead of wrapping to 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        tagCmdPacketKey key = tagCmdPacketKey::FromStored(c.stored);
        EXPECT_EQ(key.id, c.id);
        EXPECT_EQ(key.text, c.text);
        // The round trip is checked only for keys that hold something. "0" and "" both read as the
        // empty key, so the stored string can no longer be recovered from it.
        if (!key.IsEmpty()) {
            EXPECT_EQ(key.ToStored(), c.stored);
        }
    }
    // Equality takes the kind into account: the number 7 equals what "7" reads back as, but not a
    // text key holding "7".
    EXPECT_EQ(tagCmdPacketKey(7u), tagCmdPacketKey::FromStored("7"));
    EXPECT_NE(tagCmdPacketKey(7u), tagCmdPacketKey(std::string("7")));
}

// Length must not decide whether a key is an id or a phone number: nine and ten digits stay
// numeric and the eleven digits of a mobile number stay text. 4000000000 is also above 2147483647,
// so a signed 32-bit step anywhere on the way would spoil it.
TEST_F(HistoryTest, NineAndTenDigitIdsKeepTheirKindInHistoryAndRecentList) {
    const uint32_t nine = 123456789, ten = 4000000000u;
    Line(K(nine), kMeKey, 1);
    Line(kMeKey, K(ten), 2);
    Line(T("13912345678"), kMeKey, 3, RES_MSG_MOBILE);

    std::list<tagMSG_DBITEM> items;
    ASSERT_TRUE(store->SelectMsgItem(K(nine), RES_MSG_SINGLE, kFrom, kTo, 1, 10, items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front().from, K(nine));
    items.clear();
    ASSERT_TRUE(store->SelectMsgItem(K(ten), RES_MSG_SINGLE, kFrom, kTo, 1, 10, items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front().from, kMeKey);
    // For a line sent by the signed-in user the partner stands in toid, while from holds the
    // user's own key.
    EXPECT_EQ(items.front().toid, ten);
    items.clear();
    ASSERT_TRUE(store->SelectMsgItem(T("13912345678"), RES_MSG_MOBILE, kFrom, kTo, 1, 10, items));
    EXPECT_EQ(items.front().from, T("13912345678"));

    // The same keys come back from the table after a reload.
    std::list<tagRecentContact> recent;
    ASSERT_TRUE(store->GetRecentContact(recent));
    std::vector<tagCmdPacketKey> keys;
    for (const tagRecentContact& r : recent) keys.push_back(r.key);
    // Newest first: the lines were written at seconds 1, 2 and 3, so the list comes back in the
    // reverse order of writing.
    EXPECT_EQ(keys, (std::vector<tagCmdPacketKey>{T("13912345678"), K(ten), K(nine)}));
}

// The uid returned must belong to the caller's own row. If it were fetched in a separate step
// after the insert, another thread's row could slip in between, and the text read back under that
// uid would be the wrong one.
TEST_F(HistoryTest, TheUidAnsweredIsTheInsertedRowsEvenUnderConcurrentInserts) {
    // The last argument asks for the uid; with false the answer is 0, so 0 here does not signal
    // failure.
    EXPECT_EQ(store->InsertMsgItem(K(5), kMeKey, At(1), "no uid", 1, "Sans", 10, 0, 0, false), 0u);
    const int threads = 4, each = 15;
    // Sized before the threads start, so each thread appends only to its own inner vector and no
    // lock is needed. Growing the outer vector while they run would move the elements under them.
    std::vector<std::vector<std::pair<uint32_t, std::string>>> got(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                // The text names thread and step, such as "t2-7", so it is unique among the 60
                // lines and ties each uid to one insert.
                std::string text = "t" + std::to_string(t) + "-" + std::to_string(i);
                got[t].emplace_back(store->InsertMsgItemEx("name", "topic", K(10 + t), kMeKey, At(i), text, 1,
                                                           "Sans", 10, 0, 0, true),
                                    text);
            }
        });
    for (std::thread& w : workers) w.join();
    std::vector<uint32_t> all;
    for (const auto& list : got)
        for (const auto& [uid, text] : list) {
            tagMSG_DBITEM item;
            ASSERT_TRUE(store->SelectMsgItem(uid, item)) << uid;
            EXPECT_EQ(item.message, text);
            all.push_back(uid);
        }
    // After sorting, equal uids would stand side by side, so finding no adjacent pair proves that
    // no uid was handed out twice.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

// Three lines give two recent entries, because the partner is the other side of the conversation:
// the receiver when the user writes, the sender when the user receives, and the group for a group
// line. Lines to and from 42 therefore share one entry, which takes the later time, At(6).
TEST_F(HistoryTest, StoredLineFieldsAndThePartnerOfTheRecentList) {
    uint32_t sent = store->InsertMsgItemEx("Me", "Topic", kMeKey, K(42), At(5), "to 42", RES_MSG_SINGLE, "Mono", 12,
                                           0xFF, 3, true);
    Line(K(42), kMeKey, 6);
    Line(kMeKey, K(3), 7, RES_MSG_GROUP);

    std::list<tagRecentContact> recent = store->GetRecentContactList();
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent.front().key, K(3));
    EXPECT_EQ(recent.front().type, 2u);
    EXPECT_EQ(recent.back().key, K(42));
    EXPECT_EQ(recent.back().datetime, At(6));

    std::list<tagMSG_DBITEM> items;
    ASSERT_TRUE(store->SelectMsgItem(K(42), RES_MSG_SINGLE, kFrom, kTo, 1, 10, items));
    ASSERT_EQ(items.size(), 2u);
    const tagMSG_DBITEM& first = items.front();
    EXPECT_EQ(first.uid, sent);
    EXPECT_EQ(first.from, kMeKey);
    EXPECT_EQ(first.toid, 42u);
    EXPECT_EQ(first.datetime, At(5));
    EXPECT_EQ(first.message, "to 42");
    EXPECT_EQ(first.fontface, "Mono");
    EXPECT_EQ(first.fontsize, 12u);
    EXPECT_EQ(first.fontcolor, 0xFFu);
    EXPECT_EQ(first.fontflag, 3u);
    EXPECT_EQ(first.fromname, "Me");
    EXPECT_EQ(first.topictitle, "Topic");

    // The single read leaves out the names.
    tagMSG_DBITEM one;
    ASSERT_TRUE(store->SelectMsgItem(sent, one));
    EXPECT_EQ(one.message, "to 42");
    EXPECT_TRUE(one.fromname.empty());
    // An unknown uid answers false.
    EXPECT_FALSE(store->SelectMsgItem(9999, one));
}

// Covers the edges of paging. 25 rows in pages of 10 make pages of 10, 10 and 5, and any page
// number below 1 or above 3 answers false with nothing added.
TEST_F(HistoryTest, PagesOfTwentyFiveRowsInPagesOfTen) {
    // Odd steps are sent and even ones received, so a page is right only if both directions are
    // joined into one conversation in uid order. The uids run from 1 to 25.
    for (int i = 0; i < 25; ++i) Line(i % 2 ? kMeKey : K(42), i % 2 ? K(42) : kMeKey, i);
    Line(K(43), kMeKey, 30);  // another conversation

    struct Case {
        int page;
        std::vector<uint32_t> uids;
    } cases[] = {{0, {}}, {-1, {}}, {1, Range(1, 10)}, {2, Range(11, 20)}, {3, Range(21, 25)}, {4, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        std::list<tagMSG_DBITEM> out;
        // The return value tells whether the page held rows, so an empty page and a refused one
        // look the same to the caller.
        EXPECT_EQ(store->SelectMsgItem(K(42), RES_MSG_SINGLE, kFrom, kTo, c.page, 10, out), !c.uids.empty());
        EXPECT_EQ(Uids(out), c.uids);
    }
    std::list<tagMSG_DBITEM> out;
    EXPECT_FALSE(store->SelectMsgItem(K(42), RES_MSG_SINGLE, kFrom, kTo, 1, 0, out));
    // Pages are appended.
    store->SelectMsgItem(K(42), RES_MSG_SINGLE, kFrom, kTo, 3, 10, out);
    // The list is not cleared by the call: page 3 holds five rows, and reading it twice leaves
    // ten. A caller who reuses a list must clear it first.
    store->SelectMsgItem(K(42), RES_MSG_SINGLE, kFrom, kTo, 3, 10, out);
    EXPECT_EQ(out.size(), 10u);

    // The page count rounds up, so 25 rows at size 10 give 3. A partner without lines is a success
    // with 0 pages, whereas the calls that answer false set pages to 1.
    struct CountCase {
        tagCmdPacketKey key;
        RES_MSG_TYPE type;
        int size;
        bool ok;
        int pages;
    } counts[] = {
        {K(42), RES_MSG_SINGLE, 10, true, 3},  {K(42), RES_MSG_SINGLE, 25, true, 1},
        {K(42), RES_MSG_SINGLE, 1, true, 25},  {K(77), RES_MSG_SINGLE, 10, true, 0},
        {K(42), RES_MSG_MOBILE, 10, false, 1}, {K(42), RES_MSG_SINGLE, 0, false, 1},
        {K(42), static_cast<RES_MSG_TYPE>(14), 10, false, 1},
    };
    for (const CountCase& c : counts) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.size));
        // A value no call would produce, which shows that pages is written even when the answer is
        // false.
        int pages = -7;
        EXPECT_EQ(store->SelectMsgItemCount(c.key, c.type, kFrom, kTo, c.size, pages), c.ok);
        EXPECT_EQ(pages, c.pages);
    }
}

// The same number can be a user, a group or a temporary group, so 2 is used as all three here and
// only the type keeps the lines apart. The numbers behind the lines are the uids expected further
// down.
TEST_F(HistoryTest, ConversationConditionsByType) {
    Line(kMeKey, K(2), 1, RES_MSG_GROUP);       // 1
    Line(K(7), K(2), 2, RES_MSG_GROUP);         // 2: another member in group 2
    Line(K(2), kMeKey, 3, RES_MSG_SINGLE);      // 3: user 2, not the group
    Line(kMeKey, K(2), 4, RES_MSG_TEMPGROUP);   // 4
    Line(K(0), kMeKey, 5, RES_MSG_SYS_TODO);    // 5
    Line(K(0), kMeKey, 6, RES_MSG_SYS_MAIL);    // 6
    Line(kMeKey, kMeKey, 7, RES_MSG_SINGLE);    // 7: to oneself
    Line(K(9), K(2), 8, RES_MSG_GROUP, "late"); // 8: outside the dates below

    struct Case {
        tagCmdPacketKey key;
        RES_MSG_TYPE type;
        std::string to;
        std::vector<uint32_t> uids;
    } cases[] = {
        {K(2), RES_MSG_GROUP, At(7), {1, 2}},
        {K(2), RES_MSG_GROUP, kTo, {1, 2, 8}},
        {K(2), RES_MSG_TEMPGROUP, kTo, {4}},
        {K(2), RES_MSG_SINGLE, kTo, {3}},
        {K(RES_MSG_SYS_TODO), RES_MSG_SYSTEM, kTo, {5}},
        {kMeKey, RES_MSG_SINGLE, kTo, {7}},  // with oneself: only the lines to oneself
        {K(2), static_cast<RES_MSG_TYPE>(13), kTo, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key.id) + "/" + std::to_string(c.type));
        std::list<tagMSG_DBITEM> out;
        store->SelectMsgItem(c.key, c.type, kFrom, c.to, 1, 50, out);
        EXPECT_EQ(Uids(out), c.uids);
        // With a page size of 1 the number of pages equals the number of rows, so the count can be
        // compared directly with the list of uids. Types the count refuses are passed over by the
        // condition.
        int pages = 0;
        if (store->SelectMsgItemCount(c.key, c.type, kFrom, c.to, 1, pages)) {
            EXPECT_EQ(pages, static_cast<int>(c.uids.size()));  // the count agrees with the rows
        }
    }

    std::list<tagMSG_DBITEM> after;
    // The arguments are group, last uid already known and most rows wanted. Only uids above the
    // known one come back, so 1 gives 2 and 8, and a known uid of 8 leaves nothing and answers
    // false.
    EXPECT_TRUE(store->SelectMsgItemGroup(2, 1, 5, after));
    EXPECT_EQ(Uids(after), (std::vector<uint32_t>{2, 8}));
    after.clear();
    EXPECT_TRUE(store->SelectMsgItemGroup(2, 0, 1, after));
    EXPECT_EQ(Uids(after), (std::vector<uint32_t>{1}));
    EXPECT_FALSE(store->SelectMsgItemGroup(2, 8, 5, after));

    // Starts with old text to show that a failed lookup empties the string and does not leave the
    // earlier time in it.
    std::string last = "stale";
    EXPECT_TRUE(store->GetLastMsgTime(K(2), RES_MSG_GROUP, last));
    EXPECT_EQ(last, At(8));
    EXPECT_FALSE(store->GetLastMsgTime(K(55), RES_MSG_GROUP, last));
    EXPECT_EQ(last, "");

    // Only RES_MSG_ALL asks for the type to be looked up. A specific type answers false and is
    // left as it was, and a key without lines turns RES_MSG_ALL into RES_MSG_SINGLE while still
    // answering false.
    struct TypeCase {
        RES_MSG_TYPE in;
        tagCmdPacketKey key;
        bool ok;
        RES_MSG_TYPE out;
    } types[] = {
        {RES_MSG_ALL, K(2), true, RES_MSG_GROUP},
        {RES_MSG_ALL, K(55), false, RES_MSG_SINGLE},
        {RES_MSG_GROUP, K(2), false, RES_MSG_GROUP},
        {RES_MSG_SINGLE, K(55), false, RES_MSG_SINGLE},
    };
    for (const TypeCase& c : types) {
        RES_MSG_TYPE type = c.in;
        EXPECT_EQ(store->GetMsgTypeByKey(type, c.key), c.ok);
        EXPECT_EQ(type, c.out);
    }
}

// Compares the store's pages with LIMIT and OFFSET over thousands of rows, again after rows are
// added and after a stretch is deleted. Whatever the store relies on to reach a page must not give
// outdated results once the rows have changed.
TEST_F(HistoryTest, KeyedPagesMatchPlainPagingThroughInsertsAndDeletions) {
    // A fixed seed repeats the same rows and the same page order on each run with the same
    // library, so a failure can be reproduced.
    std::mt19937 random(7);
    ASSERT_TRUE(pro.Begin());
    for (int i = 0; i < 3000; ++i) {
        uint32_t partner = 1 + random() % 3;
        bool mine = random() % 2;
        // Rows go straight into the table inside one transaction, which spares a commit per row
        // for 3000 inserts. The store takes no part in these writes.
        ASSERT_TRUE(pro.ExecuteSql("INSERT INTO res_msg(fromid, toid, datetime, message, type) VALUES(?, ?, ?, ?, 1);",
                                   {mine ? kMe : partner, mine ? partner : kMe, At(i), "m" + std::to_string(i)}));
    }
    ASSERT_TRUE(pro.Commit());
    // States the conversation with user 2 in plain SQL. No dates are needed, as every row written
    // here lies between kFrom and kTo.
    const std::string where = "(fromid = '2' OR toid = '2') AND type = 1";
    auto compare = [&](int size) {
        int pages = 0;
        ASSERT_TRUE(store->SelectMsgItemCount(K(2), RES_MSG_SINGLE, kFrom, kTo, size, pages));
        // Out of order, as a reader jumps around.
        std::vector<int> order;
        // One page past the end is included, where both sides have to return nothing.
        for (int p = 1; p <= pages + 1; ++p) order.push_back(p);
        std::shuffle(order.begin(), order.end(), random);
        for (int p : order) ASSERT_EQ(Page(K(2), RES_MSG_SINGLE, p, size), ReferencePage(where, p, size)) << p;
    };
    compare(7);
    compare(100);
    // New lines get the highest uids, so they fill up the last page and add further ones after
    // pages of size 7 have already been read.
    for (int i = 0; i < 30; ++i) Line(i % 2 ? K(2) : kMeKey, i % 2 ? kMeKey : K(2), 5000 + i);
    compare(7);
    // Removes rows from the early part of the conversation, so every later row moves to a lower
    // page. Page positions remembered from before the deletion would now point to the wrong rows.
    ASSERT_TRUE(store->DeleteMsgItem(RES_MSG_SINGLE, 2, At(100), At(900)));
    compare(7);
    compare(64);
}

// The system overview is a fixed list, not a grouping of what was found: types 8 to 12 each have a
// row, in that order, even with no lines. Such a row has count 0 and an empty time.
TEST_F(HistoryTest, SystemOverviewHasFiveRowsWithLanguageNames) {
    Line(K(0), kMeKey, 10, RES_MSG_SYS_BROAD, "notice one");
    Line(K(0), kMeKey, 20, RES_MSG_SYS_BROAD, "notice two");
    Line(K(0), kMeKey, 15, RES_MSG_SYS_MAIL, "mail");

    std::list<tagMSG_SHOW> rows = Overview(RES_MSG_SYSTEM);
    // Indexed by type - 8, so the order must follow the type numbers: 9 is the broadcast and 12
    // the mail.
    const char* fallback[] = {"用户消息", "系统广播", "待办消息", "待阅消息", "邮件消息"};
    ASSERT_EQ(rows.size(), 5u);
    uint32_t type = 8;
    for (const tagMSG_SHOW& r : rows) {
        SCOPED_TRACE(type);
        EXPECT_EQ(r.key, K(type));
        EXPECT_EQ(r.name, fallback[type - 8]);
        EXPECT_EQ(r.image, 19u);
        EXPECT_EQ(r.count, type == 9 ? 2u : type == 12 ? 1u : 0u);
        EXPECT_EQ(r.datetime, type == 9 ? At(20) : type == 12 ? At(15) : "");
        ++type;
    }
    tagMSG_QUERY only;
    // A message filter lowers the counts but removes no row. Only "notice two" contains the word,
    // so the broadcast count drops from 2 to 1.
    only.messagekey = "two";
    rows = Overview(RES_MSG_SYSTEM, only);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(std::next(rows.begin())->count, 1u);

    // The host's language; a key it lacks (answered as the key itself, or empty) keeps the
    // store's own text.
    CDBManager::SetTextResolver([](const std::string& key) -> std::string {
        if (key == "history.sysmsg.user") return "User messages";
        if (key == "history.sysmsg.broadcast") return "";
        return key;
    });
    rows = Overview(RES_MSG_SYSTEM);
    EXPECT_EQ(rows.front().name, "User messages");
    EXPECT_EQ(std::next(rows.begin())->name, "系统广播");
    EXPECT_EQ(rows.back().name, "邮件消息");
    // The name lookup goes through the same resolver as the overview. A number below the system
    // kinds, such as 7, has no name and gives an empty string.
    EXPECT_EQ(CDBManager::GetSystemMsgName(8), "User messages");
    EXPECT_EQ(CDBManager::GetSystemMsgName(7), "");
}

// Each partner becomes one row, ordered by the newest counted line: user 1 at second 30, user 4 at
// 20, user 2 at 5. The group line at 50 must not lift user 2, and the line between 7 and 8 must
// add no row.
TEST_F(HistoryTest, OneToOneOverviewNamesPicturesAndFilters) {
    // Takes user 4's name away, so that the title stored with the message has to stand in for it.
    org.ExecuteSql("UPDATE user_info SET realname = '' WHERE userid = 4;");
    Line(K(1), kMeKey, 10);
    Line(kMeKey, K(1), 30, RES_MSG_SINGLE, "bye");
    store->InsertMsgItemEx("", "Old title", K(4), kMeKey, At(20), "hi", 1, "Sans", 10, 0, 0, false);
    Line(K(2), kMeKey, 5);
    Line(K(7), K(8), 40);  // neither from nor to the signed-in user
    Line(K(2), kMeKey, 50, RES_MSG_GROUP);

    std::list<tagMSG_SHOW> rows = Overview(RES_MSG_SINGLE);
    ASSERT_EQ(rows.size(), 3u);
    auto it = rows.begin();
    EXPECT_EQ(it->key, K(1));
    EXPECT_EQ(it->name, UserName(1));
    EXPECT_EQ(it->count, 2u);
    EXPECT_EQ(it->datetime, At(30));
    EXPECT_EQ(it->kind, 1u);
    EXPECT_EQ(it->image, 3u);  // female (1 % 2), away (1 % 5)
    ++it;
    EXPECT_EQ(it->key, K(4));
    EXPECT_EQ(it->name, "Old title");  // no name in the organisation
    ++it;
    EXPECT_EQ(it->key, K(2));

    // The query fields are start date, end date, name and message text. Between At(6) and At(25)
    // user 4 comes before user 1, since user 1's line at 30 falls outside and the one at 10
    // becomes the newest. An empty start date leaves that side open.
    struct Filter {
        tagMSG_QUERY query;
        std::vector<uint32_t> partners;
    } filters[] = {
        {{"", "", "user2", ""}, {2}},            // the account
        {{"", "", "User 1", ""}, {1}},           // the name
        {{"", "", "Old", ""}, {4}},              // the title shown in place of the name
        {{"", "", "user 1", ""}, {}},            // case counts in names
        {{"", "", "", "bye"}, {1}},              // the message text
        {{"", "", "", "b%e"}, {1}},              // a search pattern
        {{At(6), At(25), "", ""}, {4, 1}},       // dates
        {{"", At(9), "", ""}, {2}},
    };
    for (const Filter& f : filters) {
        SCOPED_TRACE(f.query.namekey + "|" + f.query.messagekey + "|" + f.query.datetimefrom);
        std::vector<uint32_t> partners;
        for (const tagMSG_SHOW& r : Overview(RES_MSG_SINGLE, f.query)) partners.push_back(r.key.id);
        EXPECT_EQ(partners, f.partners);
    }
    rows = Overview(RES_MSG_SINGLE, {At(6), At(25), "", ""});
    EXPECT_EQ(rows.front().count, 1u);  // counted within the dates
}

// The cases fit a base by status plus 1 for a nonzero sex: statuses 0 to 4 give twice the status,
// 10 gives 21, 20 gives 23, and others such as 7 and 255 count as 0. Sex 1 with status 2 gives 4 +
// 1 = 5.
TEST(UserItemImage, BySexAndPresence) {
    struct Case {
        uint8_t sex, status;
        uint32_t image;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 2}, {1, 2, 5}, {0, 3, 6}, {1, 4, 9},
                 {0, 10, 21}, {1, 10, 22}, {0, 20, 23}, {1, 20, 24}, {0, 255, 0}, {2, 7, 1}};
    for (const Case& c : cases) {
        tagUserInfo user;
        user.sex = c.sex;
        user.status = c.status;
        // The int casts make a failure print numbers; a uint8_t would be streamed as a character.
        EXPECT_EQ(srvlink::msg::UserItemImage(user), c.image) << int(c.sex) << "/" << int(c.status);
    }
}

// A user can appear in mobile lines by id or by number, and both have to end up in one row under
// the id. User 5 has two lines by id and three by number, so the row counts 5.
TEST_F(HistoryTest, MobileOverviewMergesAUsersIdAndNumber) {
    Line(K(5), kMeKey, 30, RES_MSG_MOBILE);
    Line(kMeKey, K(5), 31, RES_MSG_MOBILE);
    Line(T(Mobile(5)), kMeKey, 20, RES_MSG_MOBILE);
    Line(kMeKey, T(Mobile(5)), 10, RES_MSG_MOBILE);
    Line(kMeKey, T(Mobile(5)), 11, RES_MSG_MOBILE);
    Line(T("13700000000"), kMeKey, 5, RES_MSG_MOBILE);   // no user has it
    Line(kMeKey, T(Mobile(6)), 40, RES_MSG_MOBILE);      // known only by number
    org.ExecuteSql("UPDATE user_info SET visible = 0 WHERE userid = 7;");
    Line(kMeKey, T(Mobile(7)), 1, RES_MSG_MOBILE);       // a hidden user's number

    std::list<tagMSG_SHOW> rows = Overview(RES_MSG_MOBILE);
    std::vector<std::tuple<tagCmdPacketKey, std::string, uint32_t, uint32_t>> got;
    for (const tagMSG_SHOW& r : rows) got.emplace_back(r.key, r.name, r.count, r.image);
    using Row = std::tuple<tagCmdPacketKey, std::string, uint32_t, uint32_t>;
    // Ordered by newest line: seconds 40, 31, 5 and 1. User 6 is listed by id although only the
    // number was used. A number without a visible user keeps the text key, shows the number as its
    // name and has image 0.
    EXPECT_EQ(got, (std::vector<Row>{{K(6), UserName(6), 1, 2},
                                     {K(5), UserName(5), 5, 1},
                                     {T("13700000000"), "13700000000", 1, 0},
                                     {T(Mobile(7)), Mobile(7), 1, 0}}));
    EXPECT_EQ(rows.front().kind, 0u);

    tagMSG_QUERY query;
    query.namekey = "1370";
    rows = Overview(RES_MSG_MOBILE, query);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().key, T("13700000000"));
}

// Group names come from the organisation, then from the title kept with a message, and otherwise
// stay empty. Groups 1, 99 and 98 show these in turn, with 98 first because its line is the
// newest.
TEST_F(HistoryTest, GroupDepartmentAndAllConversationsOverviews) {
    pro.ExecuteSql("INSERT INTO temp_group_info(groupid, groupname) VALUES(500, 'Ad hoc');");
    Line(kMeKey, K(1), 10, RES_MSG_GROUP);
    Line(K(33), K(1), 11, RES_MSG_GROUP);   // another member's line in the group
    Line(K(33), K(99), 12, RES_MSG_GROUP);  // a group the organisation lacks
    store->InsertMsgItemEx("", "Kept title", K(33), K(98), At(13), "x", RES_MSG_GROUP, "Sans", 10, 0, 0, false);
    Line(kMeKey, K(500), 20, RES_MSG_TEMPGROUP);
    Line(K(2), kMeKey, 30, RES_MSG_DEPART_BROAD);
    Line(K(3), kMeKey, 31, RES_MSG_PERSON);
    Line(K(3), kMeKey, 40, RES_MSG_SINGLE);

    auto rows = Overview(RES_MSG_GROUP);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.back().key, K(1));
    EXPECT_EQ(rows.back().name, "Group 1");
    EXPECT_EQ(rows.back().count, 2u);
    EXPECT_EQ(rows.back().image, 10u);
    EXPECT_EQ(rows.back().kind, 2u);
    EXPECT_EQ(rows.front().name, "Kept title");
    EXPECT_EQ(std::next(rows.begin())->name, "");

    rows = Overview(RES_MSG_TEMPGROUP);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().name, "Ad hoc");
    EXPECT_EQ(rows.front().kind, 3u);

    rows = Overview(RES_MSG_PERSON);  // persons and department broadcasts together
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.front().key, K(3));
    EXPECT_EQ(rows.front().name, UserName(3));
    EXPECT_EQ(rows.front().kind, 0u);
    EXPECT_EQ(rows.back().name, "Depart 2");
    // The marker sets a department apart from a person in this mixed list, where the id alone
    // could mean either.
    EXPECT_EQ(rows.back().marker, "depart_broad");
    EXPECT_EQ(rows.back().image, 12u);

    tagMSG_QUERY all{kFrom, kTo, "", ""};
    rows = Overview(RES_MSG_ALL, all);
    std::vector<uint32_t> kinds;
    for (const tagMSG_SHOW& r : rows) kinds.push_back(r.kind);
    // Newest first: the one-to-one line at 40, the temporary group at 20, then the three groups.
    // The person and department lines at 30 and 31 do not appear, so this list leaves those types
    // out.
    EXPECT_EQ(kinds, (std::vector<uint32_t>{1, 3, 2, 2, 2}));
    EXPECT_TRUE(Overview(RES_MSG_ALL).empty());  // both dates are always applied
    EXPECT_TRUE(Overview(RES_MSG_ALL, {kFrom, At(15), "Group", ""}).size() == 1);
}

// Deleting by filter must never widen by accident. A missing partner is refused, and a keyword's
// pattern characters count as ordinary text here, although the overview search treats them as a
// pattern.
TEST_F(HistoryTest, SelectiveDeletionNeedsAPartnerAndMatchesTextLiterally) {
    const char* texts[] = {"100% done", "100 done", "a_b", "axb", "back\\slash", "plain"};
    for (uint32_t type = 1; type <= 6; ++type)
        for (const char* t : texts) Line(kMeKey, K(42), 10, type, t);
    const int64_t all = Count("SELECT COUNT(*) FROM res_msg;");

    // Partner 0 is refused for each of the six types, both when deleting and when only the
    // statement is built. The row count below confirms that nothing was removed.
    for (uint32_t type = 1; type <= 6; ++type) {
        SCOPED_TRACE(type);
        EXPECT_FALSE(store->DeleteMsgSelectItem(static_cast<RES_MSG_TYPE>(type), 0, {kFrom, kTo, "", ""}));
        CQZString sql;
        CDBParams values;
        EXPECT_FALSE(store->GetDeleteMsgSql(static_cast<RES_MSG_TYPE>(type), 0, {kFrom, kTo, "", ""}, sql, values));
    }
    EXPECT_FALSE(store->DeleteMsgSelectItem(static_cast<RES_MSG_TYPE>(8), 42, {kFrom, kTo, "", ""}));
    EXPECT_FALSE(store->DeleteMsgSelectItem(RES_MSG_SYSTEM, 1, {kFrom, kTo, "", ""}));  // not a system kind
    EXPECT_EQ(Count("SELECT COUNT(*) FROM res_msg;"), all);

    // The cases build on each other, each one starting from what the last left behind. "%" removes
    // only "100% done", "_" only "a_b", and the backslash only its own line; taken as patterns,
    // the first two would match far more. The empty keyword removes the rest.
    struct Case {
        std::string keyword;
        std::vector<std::string> left;
    } cases[] = {
        {"%", {"100 done", "a_b", "axb", "back\\slash", "plain"}},
        {"_", {"100 done", "axb", "back\\slash", "plain"}},
        {"\\", {"100 done", "axb", "plain"}},
        {"DONE", {"axb", "plain"}},  // letters without regard to case, as the searches
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        EXPECT_TRUE(store->DeleteMsgSelectItem(RES_MSG_SINGLE, 42, {kFrom, kTo, "", c.keyword}));
        std::vector<std::string> left;
        CDBQuery q;
        ASSERT_TRUE(pro.SelectSql("SELECT message FROM res_msg WHERE type = 1 ORDER BY uid;", q));
        for (; !q.Eof(); q.NextRow()) left.push_back(q.GetStringField(0));
        EXPECT_EQ(left, c.left);
    }
    // The statement carries its values apart.
    CQZString sql;
    CDBParams values;
    // The quote in the keyword would end a string literal if it were pasted into the SQL, so it
    // has to travel in values and must not show up in the statement.
    ASSERT_TRUE(store->GetDeleteMsgSql(RES_MSG_PERSON, 42, {kFrom, kTo, "", "it's"}, sql, values));
    EXPECT_EQ(std::string(sql).find("it's"), std::string::npos);
    EXPECT_EQ(values.size(), 5u);
    // Type 5 deletes by sender, the others by receiver, within the dates.
    Line(K(42), kMeKey, 10, RES_MSG_PERSON, "from 42");
    EXPECT_TRUE(store->DeleteMsgSelectItem(RES_MSG_PERSON, 42, {kFrom, kTo, "", ""}));
    // The six lines sent to 42 stay and only the one sent by 42 is gone, which shows the direction
    // used for this type.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM res_msg WHERE type = 5;"), 6);
    // All group lines are at second 10, one before the range, so none is deleted, yet the answer
    // is true: it reports that the statement ran, not that rows matched.
    EXPECT_TRUE(store->DeleteMsgSelectItem(RES_MSG_GROUP, 42, {At(11), kTo, "", ""}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM res_msg WHERE type = 2;"), 6);

    Line(K(0), kMeKey, 10, RES_MSG_SYS_TODO);
    Line(K(0), kMeKey, 10, RES_MSG_SYS_MAIL);
    // For RES_MSG_SYSTEM the partner argument carries the system kind, so the to-do line goes and
    // the mail line stays.
    EXPECT_TRUE(store->DeleteMsgSelectItem(RES_MSG_SYSTEM, RES_MSG_SYS_TODO, {kFrom, kTo, "", ""}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM res_msg WHERE type >= 8;"), 1);
}

// Deletes whole conversations, by id within dates and by key without dates, counting the rows left
// after each step. The steps depend on each other and end with the single line from 43.
TEST_F(HistoryTest, DeletingConversations) {
    Line(kMeKey, K(42), 10);
    Line(K(42), kMeKey, 20);
    Line(K(43), kMeKey, 20);
    Line(K(5), K(2), 10, RES_MSG_GROUP);
    Line(K(42), K(2), 10, RES_MSG_GROUP);
    Line(K(0), kMeKey, 10, RES_MSG_SYS_TODO);
    Line(T("13700000000"), kMeKey, 10, RES_MSG_MOBILE);

    // Only the line at second 20 lies in the range. The earlier line to 42 and the one from 43
    // remain, hence 2.
    EXPECT_TRUE(store->DeleteMsgItem(RES_MSG_SINGLE, 42, At(15), kTo));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM res_msg WHERE type = 1;"), 2);
    EXPECT_TRUE(store->DeleteMsgItem(RES_MSG_SINGLE, K(42)));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM res_msg WHERE type = 1;"), 1);
    EXPECT_TRUE(store->DeleteMsgItem(RES_MSG_GROUP, K(2)));  // the group's lines, whoever wrote them
    EXPECT_EQ(Count("SELECT COUNT(*) FROM res_msg WHERE type = 2;"), 0);
    EXPECT_FALSE(store->DeleteMsgItem(RES_MSG_SYSTEM, K(1)));  // not a system kind
    EXPECT_EQ(Count("SELECT COUNT(*) FROM res_msg WHERE type = 1;"), 1);
    EXPECT_TRUE(store->DeleteMsgItem(RES_MSG_SYSTEM, K(RES_MSG_SYS_TODO)));
    EXPECT_TRUE(store->DeleteMsgItem(RES_MSG_MOBILE, T("13700000000")));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM res_msg;"), 1);

    // With the messages database closed, deleting and reading answer false and an insert gives uid
    // 0.
    store->CloseProDb();
    EXPECT_FALSE(store->DeleteMsgItem(RES_MSG_SINGLE, K(43)));
    std::list<tagMSG_DBITEM> out;
    EXPECT_FALSE(store->SelectMsgItem(K(43), RES_MSG_SINGLE, kFrom, kTo, 1, 10, out));
    EXPECT_EQ(Line(K(43), kMeKey, 30), 0u);
}

// A partner named by its key: a phone number's lines both ways, a numeric partner's lines
// both ways; other partners and lines outside the dates stay.
TEST_F(HistoryTest, SelectiveDeletionByKey) {
    const tagCmdPacketKey phoneA = T("13900000001"), phoneB = T("13900000002");
    Line(phoneA, kMeKey, 10, RES_MSG_MOBILE, "in");
    Line(kMeKey, phoneA, 11, RES_MSG_MOBILE, "out");
    Line(phoneB, kMeKey, 12, RES_MSG_MOBILE, "other");
    Line(K(42), kMeKey, 13, RES_MSG_SINGLE, "from 42");
    Line(kMeKey, K(42), 14, RES_MSG_SINGLE, "to 42");
    Line(kMeKey, K(43), 15, RES_MSG_SINGLE, "to 43");
    EXPECT_TRUE(store->DeleteMsgSelectItem(RES_MSG_MOBILE, phoneA, {kFrom, kTo, "", ""}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM res_msg WHERE type = 4;"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM res_msg WHERE fromid = '13900000002';"), 1);
    // Second 14 is itself in the range, so "to 42" goes. "from 42" at 13 and "to 43" are the two
    // left, and the next call with the full day removes the former.
    EXPECT_TRUE(store->DeleteMsgSelectItem(RES_MSG_SINGLE, K(42), {At(14), kTo, "", ""}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM res_msg WHERE type = 1;"), 2);  // "from 42" is before the range
    EXPECT_TRUE(store->DeleteMsgSelectItem(RES_MSG_SINGLE, K(42), {kFrom, kTo, "", ""}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM res_msg WHERE type = 1;"), 1);
    // An empty key is refused, as partner 0 is, and RES_MSG_ALL is refused even with a valid key,
    // since deletion needs one definite type.
    EXPECT_FALSE(store->DeleteMsgSelectItem(RES_MSG_MOBILE, tagCmdPacketKey(), {kFrom, kTo, "", ""}));
    EXPECT_FALSE(store->DeleteMsgSelectItem(RES_MSG_ALL, phoneB, {kFrom, kTo, "", ""}));
}
