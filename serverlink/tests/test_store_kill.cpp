// A writer process killed with SIGKILL at many points leaves an intact IM store: every write
// it reported as committed is there, every line the store reported on disk (the point where
// a received line is acknowledged) is there, and an organisation download is there whole or
// not at all, in both keyed databases.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "ImStoreFixture.h"
#include "KillHarness.h"
#include "qzbase/DBBase.h"

namespace {

constexpr const char* kKey = "kill-test-key";
constexpr uint32_t kBatchUsers = 40;  // as the writer writes them

std::string IntegrityOf(CDBBase& db) {
    CDBQuery q;
    if (!db.SelectSql("PRAGMA integrity_check;", q) || q.Eof()) return "cannot check";
    return q.GetStringField(0);
}

struct Reports {
    std::set<uint32_t> begun;
    std::map<uint32_t, uint32_t> lines;  // number -> uid
    std::set<uint32_t> acknowledged;     // lines written by the store's writer
    std::set<uint32_t> batches;
    uint32_t next = 0;
    size_t midWriteKills = 0;  // rounds whose last report was a "B"
};

void Take(const killharness::Round& round, Reports& r) {
    for (const std::string& line : round.lines) {
        const auto w = killharness::Words(line);
        ASSERT_FALSE(w.empty());
        ASSERT_NE(w[0], "E") << "the writer failed: " << line;
        if (w[0] == "B") {
            const uint32_t n = static_cast<uint32_t>(std::stoul(w.at(1)));
            r.begun.insert(n);
            r.next = std::max(r.next, n + 1);
        } else if (w[0] == "Q") {
            continue;
        } else if (w[0] == "A") {
            r.acknowledged.insert(static_cast<uint32_t>(std::stoul(w.at(2))));
        } else if (w.at(1) == "line") {
            r.lines[static_cast<uint32_t>(std::stoul(w.at(2)))] = static_cast<uint32_t>(std::stoul(w.at(3)));
        } else {
            r.batches.insert(static_cast<uint32_t>(std::stoul(w.at(2))));
        }
    }
    if (!round.lines.empty() && round.lines.back().rfind("B ", 0) == 0) ++r.midWriteKills;
}

void CheckStore(const imstore::StoreFiles& files, const Reports& r) {
    CDBBase messages;
    messages.SetKey(kKey);
    ASSERT_TRUE(messages.Connect(files.messages.c_str()));
    EXPECT_EQ(IntegrityOf(messages), "ok");
    for (const auto& [n, uid] : r.lines) {
        CDBQuery q;
        ASSERT_TRUE(messages.SelectSql("SELECT message FROM res_msg WHERE uid = ?;", {uid}, q));
        ASSERT_FALSE(q.Eof()) << "committed line " << n << " (uid " << uid << ") is missing";
        EXPECT_EQ(q.GetStringField(0), "line " + std::to_string(n));
    }
    for (uint32_t n : r.acknowledged) {
        CDBQuery q;
        ASSERT_TRUE(messages.SelectSql("SELECT COUNT(*) FROM res_msg WHERE message = ?;", {"line " + std::to_string(n)}, q));
        EXPECT_EQ(q.GetIntField(0), 1) << "acknowledged line " << n << " is missing";
    }

    CDBBase structure;
    structure.SetKey(kKey);
    ASSERT_TRUE(structure.Connect(files.structure.c_str()));
    EXPECT_EQ(IntegrityOf(structure), "ok");
    for (uint32_t n : r.begun) {
        if (n % 4 != 3) continue;
        CDBQuery users;
        ASSERT_TRUE(structure.SelectSql("SELECT COUNT(*) FROM user_info WHERE userid BETWEEN ? AND ?;",
                                        {n * 100 + 1000, n * 100 + 1000 + kBatchUsers - 1}, users));
        const int count = users.GetIntField(0);
        CDBQuery stamp;
        ASSERT_TRUE(structure.SelectSql("SELECT COUNT(*) FROM update_info WHERE updateid = ? AND updatetype = 7;",
                                        {n}, stamp));
        const bool whole = count == static_cast<int>(kBatchUsers) && stamp.GetIntField(0) == 1;
        const bool none = count == 0 && stamp.GetIntField(0) == 0;
        EXPECT_TRUE(whole || none) << "download " << n << " is half there: " << count << " users, stamp "
                                   << stamp.GetIntField(0);
        if (r.batches.count(n)) {
            EXPECT_TRUE(whole) << "committed download " << n << " is not all there";
        }
    }
}

}  // namespace

TEST(ImStoreKill, EveryCommittedWriteSurvivesAndNoDownloadIsHalfThere) {
    imstore::TempFolder folder;
    const std::string previousKey = QZ_Base::GetDatabaseKey();
    QZ_Base::SetDatabaseKey(kKey);
    imstore::StoreFiles files;
    ASSERT_TRUE(imstore::CreateStoreDatabases(folder.Path(), files));

    // Ten rounds on the same store, each killed at another report (after a "B" the kill
    // falls inside a write, after a "C" between two), each round bounded in time.
    const uint32_t seed = 20261219;
    Reports reports;
    for (size_t killAt : killharness::KillPoints(10, 3, 90, seed)) {
        SCOPED_TRACE("kill after report " + std::to_string(killAt) + ", seed " + std::to_string(seed));
        const auto round = killharness::RunUntilKilled(
            {QZ_IMSTORE_KILLWRITER, folder.Path(), kKey, std::to_string(reports.next)}, killAt,
            std::chrono::seconds(30));
        ASSERT_TRUE(round.error.empty()) << round.error;
        ASSERT_TRUE(round.killed) << "the writer ended before the kill point (" << round.lines.size()
                                  << " reports, timed out " << round.timedOut << ")";
        ASSERT_TRUE(WIFSIGNALED(round.waitStatus) && WTERMSIG(round.waitStatus) == SIGKILL);
        Take(round, reports);
        CheckStore(files, reports);
        if (HasFatalFailure()) break;
    }
    EXPECT_GT(reports.batches.size(), 0u);
    EXPECT_GT(reports.lines.size(), 0u);
    EXPECT_GT(reports.acknowledged.size(), 0u);
    QZ_Base::SetDatabaseKey(previousKey);
}
