// A writer process killed with SIGKILL at many points leaves a knowledge library that opens,
// whole, with every tag and every document text it reported as committed.
#include <gtest/gtest.h>

#include "KbFixture.h"
#include "KillHarness.h"

using namespace kbfixture;

namespace {

// Reads the first column of the first row. A failed query and an absent row both give "<missing>",
// so a lost write shows up in the comparison.
std::string Text(CDBBase& db, const char* sql, const CDBParams& values) {
    CDBQuery q;
    if (!db.SelectSql(sql, values, q) || q.Eof()) return "<missing>";
    return q.GetStringField(0);
}

}  // namespace

// The writer process is killed at many points. The check then opens both databases and compares
// what they hold with the writes the process had reported as committed.
TEST(KbStoreKill, EveryCommittedTagAndTextSurvives) {
    StoreEnv env;
    const std::string qz = env.DbPath("qz.db"), content = env.DbPath("content.db");
    killharness::Writes writes;
    const std::string failure = killharness::RunKillRounds(
        {QZ_KB_KILLWRITER, env.UserFolder()}, env.FilesRoot(), killharness::KillPoints(10, 3, 60, 20261227), writes,
        [&](const killharness::Writes& w) -> bool {
            EXPECT_EQ(killharness::OpensWhole(qz), "ok");
            EXPECT_EQ(killharness::OpensWhole(content), "ok");
            CDBBase tags, texts;
            EXPECT_TRUE(tags.Connect(qz.c_str()));
            EXPECT_TRUE(texts.Connect(content.c_str()));
            // Even numbers are tags, looked up by the id the writer reported. Odd numbers are
            // texts, stored one id higher: write 7 is DocID 8 with "text 7".
            for (const auto& [n, words] : w.committed) {
                const std::string number = std::to_string(n);
                if (n % 2 == 0) {
                    EXPECT_EQ(Text(tags, "SELECT TagName FROM Tag WHERE TagID = ?;", {std::stoi(words.at(0))}),
                              "tag " + number);
                } else {
                    EXPECT_EQ(Text(texts, "SELECT Content FROM DocContent WHERE DocID = ?;", {int(n) + 1}),
                              "text " + number);
                }
            }
            // EXPECT does not leave the function, so the result is gathered here and handed to the
            // harness.
            return !::testing::Test::HasFailure();
        });
    EXPECT_EQ(failure, "");
    // With nothing committed the loop above would pass without checking anything, so a minimum is
    // required.
    EXPECT_GT(writes.committed.size(), 10u);
    EXPECT_GT(writes.midWriteKills, 0u) << "some kills fell inside a write";
}
