// A writer process killed with SIGKILL at many points leaves a contact.db that opens, whole,
// with every contact it reported as committed and every synchronisation batch there whole or
// not at all.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "KillHarness.h"
#include "qzbase/DBBase.h"

namespace {

// Returns the first column of the first row, or -1 if the query fails or gives no row. -1 fits
// neither the whole nor the empty case below, so a broken query cannot pass.
int64_t Count(CDBBase& db, const char* sql, const CDBParams& values) {
    CDBQuery q;
    return db.SelectSql(sql, values, q) && !q.Eof() ? q.GetIntField(0) : -1;
}

}  // namespace

TEST(ContactStoreKill, EveryCommittedContactSurvivesAndNoBatchIsHalfThere) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString(), path = folder + "/contact.db";
    killharness::Writes writes;
    const std::string failure = killharness::RunKillRounds(
        {QZ_CONTACT_KILLWRITER, folder}, folder + "/child", killharness::KillPoints(10, 3, 60, 20261227), writes,
        [&](const killharness::Writes& w) -> bool {
            EXPECT_EQ(killharness::OpensWhole(path), "ok");
            CDBBase db;
            EXPECT_TRUE(db.Connect(path.c_str()));
            for (const auto& [n, words] : w.committed) {
                // Write numbers 3, 7, 11 and so on are batches and are checked in the second loop;
                // the rest are single contacts.
                if (n % 4 == 3) continue;
                CDBQuery q;
                EXPECT_TRUE(db.SelectSql("SELECT realname FROM contactinfo WHERE ulcontactid = ?;",
                                         {std::stoi(words.at(0))}, q));
                EXPECT_FALSE(q.Eof()) << "committed contact " << n << " is missing";
                EXPECT_EQ(q.GetStringField(0), "contact " + std::to_string(n));
            }
            // Goes through the writes begun, not those committed, because a batch cut off by the
            // kill appears only there.
            for (uint32_t n : w.begun) {
                if (n % 4 != 3) continue;
                // The slash ends the number, so "batch 7/%" does not also count the rows of batch
                // 71.
                const int64_t rows = Count(db, "SELECT count(*) FROM contactinfo WHERE realname LIKE ?;",
                                           {"batch " + std::to_string(n) + "/%"});
                const int64_t stamp = Count(db, "SELECT count(*) FROM update_info WHERE update_id = ?;", {n});
                // A batch is ten contacts and one time stamp row, and both parts must be there or
                // both be absent.
                const bool whole = rows == 10 && stamp == 1, none = rows == 0 && stamp == 0;
                EXPECT_TRUE(whole || none) << "batch " << n << ": " << rows << " contacts, stamp " << stamp;
                // Once a batch was reported as committed, being absent is no longer acceptable.
                if (w.committed.count(n)) {
                    EXPECT_TRUE(whole) << "committed batch " << n;
                }
            }
            // The expectations above do not end the callback, so the outcome is handed to the
            // harness as its result.
            return !::testing::Test::HasFailure();
        });
    EXPECT_EQ(failure, "");
    // These two checks keep the test from passing on a run where little was written or no kill
    // struck during a write.
    EXPECT_GT(writes.committed.size(), 10u);
    EXPECT_GT(writes.midWriteKills, 0u) << "some kills fell inside a write";
}
