/*
 * Checks three parts of the message store: packets kept as waiting until they are opened, sent
 * packets kept until their echo arrives, and the table of knowledge scenes. Waiting packets go in
 * with a type and a sign-in number and are found again by local_msg_id. Sent packets get a msgid
 * on registration and count as lost by the test clock, now. Some results are also read past the
 * store, through the connections pro and org, so waiting packets still queued must be written out
 * before pro looks for them.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "MsgStoreFixture.h"

using namespace msgtest;

namespace {

class WaitMsgTest : public MsgStoreTest {};

// Carries both a text attribute and a three-byte raw block, because storage treats them
// differently: the attribute returns from the table, while the block lives on only in the copy
// handed back by InsertWaitMsg.
CCmdPacket ChatPacket(const std::string& text) {
    CCmdPacket p("XNS_IM", "MSG", 42, kMe);
    p.PutAttrib("text", text);
    p.PutAttribDT("raw", 3);
    return p;
}

}  // namespace

TEST_F(WaitMsgTest, WaitingPacketsSurviveUntilOpenedAndComeBackAtTheNextSignIn) {
    int login = 0;
    EXPECT_TRUE(store->SelectCurrLoginID(login));
    EXPECT_EQ(login, 1);

    CCmdPacket first, second, current;
    ASSERT_TRUE(store->InsertWaitMsg(1, ChatPacket("one"), 1, first));
    ASSERT_TRUE(store->InsertWaitMsg(2, ChatPacket("two <b>"), 1, second));
    ASSERT_TRUE(store->InsertWaitMsg(1, ChatPacket("now"), 2, current));
    EXPECT_EQ(first.GetAttrib("text"), "one");
    int length = 0;
    EXPECT_NE(first.GetAttribDT(length), nullptr);  // the copy keeps its data block
    const int firstId = std::stoi(first.GetAttrib("local_msg_id"));
    EXPECT_GT(firstId, 0);

    // The highest stored sign-in is 2, so the next number is 3; with no rows it was 1.
    EXPECT_TRUE(store->SelectCurrLoginID(login));
    EXPECT_EQ(login, 3);

    std::list<tagWaitMsg> waiting(2);  // cleared first
    // The first argument names the sign-in to leave out, so 2 returns the two packets of sign-in 1
    // and not "now".
    ASSERT_TRUE(store->SelectWaitMsg(2, waiting));
    ASSERT_EQ(waiting.size(), 2u);
    const tagWaitMsg& w = waiting.front();
    EXPECT_EQ(w.msgid, firstId);
    EXPECT_EQ(w.msgtype, 1);
    EXPECT_EQ(w.loginid, 1);
    EXPECT_EQ(w.packet.GetAttrib("text"), "one");
    EXPECT_EQ(w.packet.GetXns(), "XNS_IM");
    EXPECT_EQ(w.packet.GetFromUID(), 42u);
    EXPECT_EQ(w.packet.GetAttrib("local_msg_id"), std::to_string(firstId));
    EXPECT_EQ(w.packet.GetAttribDT(length), nullptr);  // the raw block is not kept
    CCmdPacket expected = ChatPacket("one");
    expected.PutAttrib("local_msg_id", std::to_string(firstId));
    EXPECT_EQ(w.packet.Attribs(), expected.Attribs());
    EXPECT_EQ(waiting.back().msgtype, 2);

    EXPECT_TRUE(store->DeleteWaitMsg(firstId));
    EXPECT_FALSE(store->DeleteWaitMsg(0));
    EXPECT_FALSE(store->DeleteWaitMsg(-1));
    // This call refills the list that w points into, so w must not be used from here on.
    EXPECT_TRUE(store->SelectWaitMsg(2, waiting));
    EXPECT_EQ(waiting.size(), 1u);
    EXPECT_TRUE(store->SelectWaitMsg(1, waiting));  // sign-in 1 sees sign-in 2's packet
    EXPECT_EQ(waiting.front().packet.GetAttrib("text"), "now");
}

TEST_F(WaitMsgTest, TheLocalIdIsTheInsertedRowsEvenUnderConcurrentInserts) {
    const int threads = 4, each = 10;
    std::vector<std::thread> workers;
    // One slot per thread, sized before the threads start, lets each worker append to its own list
    // without a lock.
    std::vector<std::vector<std::pair<int, std::string>>> got(threads);
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                std::string text = std::to_string(t) + "." + std::to_string(i);
                CCmdPacket out;
                // A failed ASSERT here leaves only this lambda, so the other workers carry on.
                ASSERT_TRUE(store->InsertWaitMsg(1, ChatPacket(text), 1, out));
                got[t].emplace_back(std::stoi(out.GetAttrib("local_msg_id")), text);
            }
        });
    for (std::thread& w : workers) w.join();
    // pro does not see rows that still sit in the writer's queue, so they must be written first.
    Durable();
    for (const auto& list : got)
        for (const auto& [id, text] : list) {
            CDBQuery q;
            ASSERT_TRUE(pro.SelectSql("SELECT msg FROM WaitMsg WHERE msgid = ?;", {id}, q));
            ASSERT_FALSE(q.Eof());
            CCmdPacket stored;
            stored.SetString(q.GetStringField(0));
            EXPECT_EQ(stored.GetAttrib("text"), text);
        }
}

TEST_F(WaitMsgTest, SentPacketsWaitForTheirEchoAndAreLostAfterThirtySeconds) {
    CCmdPacket a = ChatPacket("a"), b = ChatPacket("b"), c = ChatPacket("c");
    now = 1000;
    ASSERT_TRUE(store->PushSendCmdPacket(RES_MSG_SINGLE, tagCmdPacketKey(42u), a));
    now = 1001;
    ASSERT_TRUE(store->PushSendCmdPacket(RES_MSG_GROUP, tagCmdPacketKey(7u), b));
    ASSERT_TRUE(store->PushSendCmdPacket(RES_MSG_TEMPGROUP, tagCmdPacketKey(8u), c));
    const uint32_t na = a.GetAttribUL("msgid"), nb = b.GetAttribUL("msgid"), nc = c.GetAttribUL("msgid");
    EXPECT_GT(na, 0u);
    EXPECT_EQ(nb, na + 1);
    EXPECT_EQ(nc, na + 2);

    // A packet is lost once its age reaches 30 seconds: a, sent at 1000, is absent at 1029 (age
    // 29) and present at 1030, while b and c, sent at 1001, join it at 1031.
    struct Case {
        int64_t at;
        std::vector<uint32_t> lost;
    } cases[] = {{1029, {}}, {1030, {na}}, {1031, {na, nb, nc}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.at);
        now = k.at;
        std::list<tagSendCmdPacket> lost(1);  // cleared first
        EXPECT_TRUE(store->GetLostCmdPacket(lost));
        std::vector<uint32_t> numbers;
        for (const tagSendCmdPacket& p : lost) numbers.push_back(p.msgid);
        EXPECT_EQ(numbers, k.lost);
    }
    // Asking does not remove entries: the clock still stands at 1031, and a new call gives the
    // same three again.
    std::list<tagSendCmdPacket> lost;
    store->GetLostCmdPacket(lost);
    const tagSendCmdPacket& entry = lost.front();
    EXPECT_EQ(entry.type, RES_MSG_SINGLE);
    EXPECT_EQ(entry.key, tagCmdPacketKey(42u));
    EXPECT_EQ(entry.sendtime, 1000u);
    EXPECT_FALSE(entry.packet.HasAttrib("msgid"));  // the copy as registered
    EXPECT_EQ(entry.packet.GetAttrib("text"), "a");

    EXPECT_TRUE(store->PopRecvCmdPacket(nb));
    EXPECT_TRUE(store->PopRecvCmdPacket(nb));          // gone already
    EXPECT_TRUE(store->PopRecvCmdPacket(na + 1000));  // never registered
    // Of the three registered packets only b was popped, so a and c remain.
    store->GetLostCmdPacket(lost);
    EXPECT_EQ(lost.size(), 2u);

    // Numbers keep rising across sign-ins.
    CDBManager::ReleaseInstance();
    store = CDBManager::GetInstance();
    CCmdPacket d = ChatPacket("d");
    store->PushSendCmdPacket(RES_MSG_SINGLE, tagCmdPacketKey(42u), d);
    EXPECT_EQ(d.GetAttribUL("msgid"), nc + 1);
    store->GetLostCmdPacket(lost);
    EXPECT_TRUE(lost.empty());  // the new store's own clock: just sent
}

TEST_F(WaitMsgTest, ConcurrentRegistrationsGetDistinctNumbers) {
    const int threads = 4, each = 200;
    std::vector<std::vector<uint32_t>> numbers(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                CCmdPacket p = ChatPacket("x");
                store->PushSendCmdPacket(RES_MSG_SINGLE, tagCmdPacketKey(42u), p);
                numbers[t].push_back(p.GetAttribUL("msgid"));
                // Odd rounds take their packet back at once, so half of each worker's 200 stay
                // registered: 400 of 800 in the end.
                if (i % 2) store->PopRecvCmdPacket(numbers[t].back());
            }
        });
    for (std::thread& w : workers) w.join();
    std::set<uint32_t> all;
    for (const auto& list : numbers) all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), static_cast<size_t>(threads * each));
    // Moves the clock well past the thirty seconds, so every packet still registered is reported.
    now += 60;
    std::list<tagSendCmdPacket> lost;
    store->GetLostCmdPacket(lost);
    EXPECT_EQ(lost.size(), static_cast<size_t>(threads * each / 2));
}

TEST_F(WaitMsgTest, KnowledgeScenes) {
    tagRvsScene scene{u"9", u"Writing", u"*Editor*", u"http://docs/*", u"editor"};
    EXPECT_TRUE(store->UpdateRvsScene(scene));
    scene.scenename = u"Schreiben – 写作";
    // The same scene code replaces the row instead of adding one, which is why two rows remain
    // after three updates.
    EXPECT_TRUE(store->UpdateRvsScene(scene));
    EXPECT_TRUE(store->UpdateRvsScene({u"10", u"Mail", u"", u"", u"mail"}));
    EXPECT_EQ(imstore::ReadInt(org, "SELECT COUNT(*) FROM RvsScene;"), 2);

    std::vector<tagRvsScene> scenes(1);
    ASSERT_TRUE(store->SelectRvsSceneList(scenes));
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_EQ(scenes[0].scenecode, u"10");  // codes are ordered as texts
    EXPECT_EQ(scenes[1].scenecode, u"9");
    EXPECT_EQ(scenes[1].scenename, u"Schreiben – 写作");
    EXPECT_EQ(scenes[1].captionmatch, u"*Editor*");
    EXPECT_EQ(scenes[1].urlmatch, u"http://docs/*");
    EXPECT_EQ(scenes[1].appnamematch, u"editor");
    CDBQuery q;
    ASSERT_TRUE(org.SelectSql("SELECT SceneName FROM RvsScene WHERE SceneCode = '9';", q));
    EXPECT_EQ(q.GetStringField(0), "Schreiben – 写作");  // stored as UTF-8

    // With the database closed both calls fail, and the select still empties the list, which held
    // two scenes before.
    store->CloseStructDb();
    EXPECT_FALSE(store->UpdateRvsScene(scene));
    EXPECT_FALSE(store->SelectRvsSceneList(scenes));
    EXPECT_TRUE(scenes.empty());
}
