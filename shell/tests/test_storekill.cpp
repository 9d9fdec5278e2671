// A writer process killed with SIGKILL at many points leaves a pass.db that opens, whole, with
// every password it reported as saved, still sealed and still opening.
#include "KillHarness.h"
#include "ShellFixture.h"
#include "qzshell/QZDBManager.h"
#include "secretsvc/SecretService.h"

using namespace shelltest;

TEST(PassStoreKill, EverySavedPasswordSurvives) {
    App();
    ASSERT_TRUE(qztest::SecretService::Start());  // the writer's bus too
    Folders folders;
    const std::string folder = (folders.root / "store").string(), path = folder + "/pass.db";
    std::filesystem::create_directories(folder);
    killharness::Writes writes;
    const std::string failure = killharness::RunKillRounds(
        {QZ_PASS_KILLWRITER, folder}, folder + "/child", killharness::KillPoints(10, 3, 60, 20261227), writes,
        [&](const killharness::Writes& w) -> bool {
            EXPECT_EQ(killharness::OpensWhole(path), "ok");
            CQZDBManager store;
            EXPECT_TRUE(store.Open(U16(path)));
            for (const auto& [n, words] : w.committed) {
                const std::u16string number = U16(std::to_string(n));
                std::u16string password;
                EXPECT_TRUE(store.LoadPassword(u"user " + number, u"d", password));
                EXPECT_EQ(password, u"pw " + number) << "saved password " << n;
            }
            return !::testing::Test::HasFailure();
        });
    EXPECT_EQ(failure, "");
    EXPECT_GT(writes.committed.size(), 10u);
    EXPECT_GT(writes.midWriteKills, 0u) << "some kills fell inside a write";
}
