// Lines go to the store's writer: the caller never waits for the disk, a burst lands whole,
// reads see what was queued before them, and the store says when the lines are on disk.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "MsgStoreFixture.h"

using namespace msgtest;

namespace {

class MsgWriterTest : public MsgStoreTest {
protected:
    void Lines(int count, int first = 0) {
        for (int i = first; i < first + count; ++i)
            store->InsertMsgItemEx("Peer", "Peer", tagCmdPacketKey(42u), tagCmdPacketKey(kMe), At(i),
                                   "line " + std::to_string(i), RES_MSG_SINGLE, "Sans", 10, 0, 0, false);
    }
    std::list<tagMSG_DBITEM> History() {
        std::list<tagMSG_DBITEM> items;
        store->SelectMsgItem(tagCmdPacketKey(42u), RES_MSG_SINGLE, At(0), At(86399), 1, 1000, items);
        return items;
    }
};

}  // namespace

TEST_F(MsgWriterTest, LinesQueueWhileTheDatabaseIsHeldAndLandWhenItIsFree) {
    // Another connection holds the write lock: storing must not wait for it.
    ASSERT_TRUE(pro.Begin());
    std::atomic<bool> durable{false};
    const auto start = std::chrono::steady_clock::now();
    Lines(200);
    CCmdPacket waiting;
    ASSERT_TRUE(store->InsertWaitMsg(1, CCmdPacket("XNS_IM", "MESSAGE", 42, kMe), 1, waiting));
    store->WhenDurable([&](bool ok) { durable = ok; });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(durable.load());
    ASSERT_TRUE(pro.Commit());

    // The next read waits for them and sees all of them, in order, with the recent list.
    const auto items = History();
    ASSERT_EQ(items.size(), 200u);
    EXPECT_EQ(items.front().message, "line 0");
    EXPECT_EQ(items.back().message, "line 199");
    EXPECT_TRUE(durable.load());
    std::list<tagWaitMsg> rows;
    ASSERT_TRUE(store->SelectWaitMsg(0, rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::to_string(rows.front().msgid), waiting.GetAttrib("local_msg_id"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM RecentList WHERE Toid = 42;"), 1);
}

TEST_F(MsgWriterTest, EveryReadSeesTheLinesQueuedBeforeIt) {
    for (int round = 0; round < 20; ++round) {
        Lines(1, round);
        ASSERT_EQ(History().size(), size_t(round + 1)) << "round " << round;
        std::string newest;
        ASSERT_TRUE(store->GetLastMsgTime(tagCmdPacketKey(42u), RES_MSG_SINGLE, newest));
        EXPECT_EQ(newest, At(round));
    }
    // A waiting line deleted right after it was queued is gone for the next read.
    CCmdPacket waiting;
    ASSERT_TRUE(store->InsertWaitMsg(1, CCmdPacket("XNS_IM", "MESSAGE", 42, kMe), 1, waiting));
    ASSERT_TRUE(store->DeleteWaitMsg(std::stoi(waiting.GetAttrib("local_msg_id"))));
    std::list<tagWaitMsg> rows;
    EXPECT_FALSE(store->SelectWaitMsg(0, rows));
}

TEST_F(MsgWriterTest, WaitingIdsGoOnFromTheTableAfterAReconnect) {
    CCmdPacket a, b;
    ASSERT_TRUE(store->InsertWaitMsg(1, CCmdPacket("XNS_IM", "MESSAGE", 42, kMe), 1, a));
    ASSERT_TRUE(store->ConnectProDb(files.messages));  // stops the writer after its writes
    ASSERT_TRUE(store->InsertWaitMsg(1, CCmdPacket("XNS_IM", "MESSAGE", 43, kMe), 1, b));
    EXPECT_EQ(std::stoi(b.GetAttrib("local_msg_id")), std::stoi(a.GetAttrib("local_msg_id")) + 1);
    Durable();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM WaitMsg;"), 2);
}

TEST_F(MsgWriterTest, SignOutWritesWhatWaitsAndTheDatabaseIsInWalMode) {
    Lines(50);
    std::promise<bool> durable;
    store->WhenDurable([&](bool ok) { durable.set_value(ok); });
    CDBManager::ReleaseInstance();
    store = CDBManager::GetInstance();
    EXPECT_TRUE(durable.get_future().get());
    EXPECT_EQ(imstore::ReadInt(pro, "SELECT COUNT(*) FROM res_msg;"), 50);
    CDBQuery mode;
    ASSERT_TRUE(pro.SelectSql("PRAGMA journal_mode;", mode));
    EXPECT_EQ(mode.GetStringField(0), "wal");
}
