// A writer process killed with SIGKILL at many points leaves a noteinfo.db that opens, whole,
// with every note and time stamp it reported as committed.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "KillHarness.h"
#include "qzbase/DBBase.h"

// Runs a child writer in rounds that end in kills, then compares the database with the writes the
// child reported. The callback first checks that the file opens whole, then looks up each
// committed number n, whose note id, theme and content all derive from n.
TEST(NoteStoreKill, EveryCommittedNoteSurvives) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString(), path = folder + "/noteinfo.db";
    killharness::Writes writes;
    const std::string failure = killharness::RunKillRounds(
        {QZ_NOTE_KILLWRITER, folder}, folder + "/child", killharness::KillPoints(10, 3, 60, 20261227), writes,
        [&](const killharness::Writes& w) -> bool {
            EXPECT_EQ(killharness::OpensWhole(path), "ok");
            CDBBase db;
            EXPECT_TRUE(db.Connect(path.c_str()));
            for (const auto& [n, words] : w.committed) {
                const std::string number = std::to_string(n);
                CDBQuery q;
                EXPECT_TRUE(db.SelectSql("SELECT theme, content FROM noteinfo WHERE strGUID = ?;", {"note-" + number}, q));
                EXPECT_FALSE(q.Eof()) << "committed note " << n << " is missing";
                EXPECT_EQ(q.GetStringField(0), "theme " + number);
                EXPECT_EQ(q.GetStringField(1), "content " + number);
                // Entries of other kinds have only a note to check; a stamp entry also has an
                // update_info row with n as both id and time.
                if (words.at(0) != "stamp") continue;
                CDBQuery stamp;
                EXPECT_TRUE(db.SelectSql("SELECT update_time FROM update_info WHERE update_id = ?;", {n}, stamp));
                EXPECT_FALSE(stamp.Eof()) << "committed stamp " << n;
                EXPECT_EQ(stamp.GetIntField(0), int(n));
            }
            // Any failed expectation so far turns the result false, which tells the harness.
            return !::testing::Test::HasFailure();
        });
    EXPECT_EQ(failure, "");
    // Guards against an empty pass: with few commits the loop above would prove little.
    EXPECT_GT(writes.committed.size(), 10u);
    EXPECT_GT(writes.midWriteKills, 0u) << "some kills fell inside a write";
}
