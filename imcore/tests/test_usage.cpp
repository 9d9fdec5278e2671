// The usage counts, the system version text, the random numbers of delayed notices and the
// start of the update downloader.
#include <cstdlib>
#include <fstream>

#include "TalkhubTestSupport.h"
#include "qzbase/QZSystem.h"
#include "talkhub/UsageCount.h"

using namespace thtest;

namespace {

// Codes 6 and 8 share one name, so the name can't be turned back into a code. The values just
// outside the table, -1 and 10, must give the error text.
TEST(UsageCount, SystemNamesByCode) {
    const std::pair<int, const char16_t*> cases[] = {
        {0, u"VERSION_PRE_XP"},        {1, u"VERSION_WIN2000"},       {2, u"VERSION_XP"},
        {3, u"VERSION_SERVER_2003"},   {4, u"VERSION_VISTA"},         {5, u"VERSION_SERVER_2008"},
        {6, u"VERSION_SERVER_2008R2"}, {7, u"VERSION_WIN7"},          {8, u"VERSION_SERVER_2008R2"},
        {9, u"VERSION_WIN8"},          {10, u"ERROR OSTYPE"},         {-1, u"ERROR OSTYPE"}};
    for (auto [code, name] : cases) EXPECT_EQ(talkhub::GetOsTypeName(code), name) << code;
}

// The expected text comes from the same OSInfo object, so the test holds on whatever system it
// runs on.
TEST(UsageCount, SystemTextHasSevenFields) {
    const std::string text = QZ_Base::UnicodeToUtf8(talkhub::BuildOsVersionText());
    auto* os = QZ_Base::win::OSInfo::GetInstance();
    const auto v = os->version_number();
    const auto sp = os->service_pack();
    const std::string expect = QZ_Base::UnicodeToUtf8(talkhub::GetOsTypeName(os->version())) + "," +
                               std::to_string(v.major) + "," + std::to_string(v.minor) + "," +
                               std::to_string(v.build) + "," + QZ_Base::UnicodeToUtf8(sp.text) + "," +
                               std::to_string(sp.major) + "," + std::to_string(sp.minor);
    EXPECT_EQ(text, expect);
    // With no service pack text the fifth field is empty, which leaves two commas side by side.
    // ",,0,0" is five characters long, hence size() - 5.
    if (sp.text.empty() && sp.major == 0) {
        EXPECT_EQ(text.substr(text.size() - 5), ",,0,0");
    }
}

// The test writes no Config.ini, so a missing file has to count as zeros. The five sections are
// split by semicolons, and the second is longer than the others.
TEST(UsageCount, AFreshFolderCountsZeros) {
    imstore::TempFolder dir;
    const std::string zeros10 = "0,0,0,0,0,0,0,0,0,0";
    EXPECT_EQ(QZ_Base::UnicodeToUtf8(talkhub::BuildAppCountText(QZ_Base::Utf8ToUnicode(dir.File("Config.ini")))),
              zeros10 + ";0,0,0,0,0,0,0,0,0,0,0,0,0,0;" + zeros10 + ";" + zeros10 + ";" + zeros10);
}

TEST(UsageCount, RandomNumbersUseTheirOwnGenerator) {
    for (uint32_t seed : {0u, 5u, 77u}) EXPECT_EQ(talkhub::GetRandomNumber(1, seed, 100), 1);
    EXPECT_EQ(talkhub::GetRandomNumber(0, 3, 100), 1);
    // The same seed and user give the same number; the process's generator is not touched.
    std::srand(12345);
    // Keeps the first number after the seed as a reference. If GetRandomNumber drew from rand(),
    // the rand() after the two calls would no longer match it.
    const int first = std::rand();
    std::srand(12345);
    const int a = talkhub::GetRandomNumber(1000, 9, 100);
    const int b = talkhub::GetRandomNumber(1000, 9, 100);
    EXPECT_EQ(std::rand(), first);
    EXPECT_EQ(a, b);
    // The first argument is the upper bound and is itself allowed, so a bound of 6 gives 1 to 6.
    for (int i = 0; i < 100; ++i) {
        const int r = talkhub::GetRandomNumber(6, static_cast<uint32_t>(i), 0);
        EXPECT_GE(r, 1);
        EXPECT_LE(r, 6);
    }
}

TEST(UpdateDownloader, StartsTheProgramWithOneArgumentAndNoShell) {
    imstore::TempFolder dir;
    const std::string program = dir.File("QZDownLoad");
    const std::string out = dir.File("args");
    {
        // The inner block closes the stream before the launch, so the script is complete on disk
        // when it starts.
        std::ofstream script(program);
        // The script writes to a .part file and then renames it. The loop below waits for the
        // final name to exist, so it can't read a half-written result.
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << out << ".part' && mv '" << out << ".part' '" << out
               << "'\n";
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    talkhub::SpawnLauncher launcher;
    EXPECT_FALSE(launcher.Launch(dir.File("missing"), "x"));
    // A shell would split this text at the semicolon and run touch; passed as a plain argument it
    // arrives whole.
    ASSERT_TRUE(launcher.Launch(program, "-vs2.0-vshttp://a.example/;touch " + dir.File("pwned")));
    QElapsedTimer t;
    t.start();
    while (!std::filesystem::exists(out) && t.elapsed() < 10000) std::this_thread::yield();
    std::ifstream in(out);
    std::string count, arg;
    std::getline(in, count);
    std::getline(in, arg);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(arg, "-vs2.0-vshttp://a.example/;touch " + dir.File("pwned"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("pwned")));
}

}  // namespace
