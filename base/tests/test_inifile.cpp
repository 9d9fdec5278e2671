#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "TestDirs.h"
#include "qzbase/IniFile.h"

using qztest::ReadFile;
using qztest::TempDir;
using qztest::WriteFile;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path file = dir / "conf/config.ini";
    CIniFile ini{qztest::U16(file)};
};

TEST_F(IniFileTest, WritesKeepEveryOtherLine) {
    const std::string original =
        "\xEF\xBB\xBF; settings\r\n"
        "[Setting]\r\n"
        "Skin = 2\r\n"
        "odd line without equals\r\n"
        "\r\n"
        "[Login]\r\n"
        "User=alice\r\n"
        "\r\n"
        "[Other]\r\n"
        "x=1";  // last line without a line end
    WriteFile(file, original);

    EXPECT_TRUE(ini.SetStringKey(u"3", u"SKIN", u"setting"));      // existing key, other case
    EXPECT_TRUE(ini.SetStringKey(u"yes", u"Remember", u"LOGIN"));  // new key in a section
    EXPECT_TRUE(ini.SetIntKey(-5, u"Size", u"Font"));              // new section

    EXPECT_EQ(ReadFile(file),
              "\xEF\xBB\xBF; settings\r\n"
              "[Setting]\r\n"
              "Skin=3\r\n"
              "odd line without equals\r\n"
              "\r\n"
              "[Login]\r\n"
              "User=alice\r\n"
              "Remember=yes\r\n"
              "\r\n"
              "[Other]\r\n"
              "x=1\r\n"
              "\r\n"
              "[Font]\r\n"
              "Size=-5\r\n");
    EXPECT_EQ(ini.GetStringKeyValue(u"skin", u"SETTING", u"?"), u"3");
    EXPECT_EQ(ini.GetIntKeyValue(u"size", u"font", 0), -5);
}

TEST_F(IniFileTest, ReadsTrimmedUnquotedUtf8Values) {
    WriteFile(file,
              "[Config]\n"
              "  UserPath =  \"/data/用户 文件\"  \n"
              "Quoted='x'\n"
              "Empty=\n"
              "; Commented=1\n"
              "[config]\n"
              "Second=2\n");
    EXPECT_EQ(ini.GetStringKeyValue(u"userpath", u"CONFIG", u""), u"/data/用户 文件");
    EXPECT_EQ(ini.GetStringKeyValue(u"Quoted", u"Config"), u"x");
    EXPECT_EQ(ini.GetStringKeyValue(u"Empty", u"Config", u"dflt"), u"");
    EXPECT_EQ(ini.GetStringKeyValue(u"Commented", u"Config", u"dflt"), u"dflt");
    EXPECT_EQ(ini.GetStringKeyValue(u"Second", u"Config", u"dflt"), u"2");
    EXPECT_EQ(ini.GetStringKeyValue(u"Missing", u"Config", u"dflt"), u"dflt");
    EXPECT_EQ(ini.GetStringKeyValue(u"UserPath", u"NoSection", u"dflt"), u"dflt");

    EXPECT_TRUE(ini.SetStringKey(u"值", u"名字", u"Config"));
    EXPECT_EQ(ini.GetStringKeyValue(u"名字", u"Config"), u"值");
    EXPECT_NE(ReadFile(file).find("名字=值\n"), std::string::npos);
}

TEST_F(IniFileTest, FileIsFoundWhateverTheCaseOfItsName) {
    WriteFile(dir / "Conf" / "Config.INI", "[Login]\nUser=bob\n");
    EXPECT_EQ(ini.GetStringKeyValue(u"User", u"Login"), u"bob");
    EXPECT_TRUE(ini.SetStringKey(u"carol", u"User", u"Login"));
    EXPECT_EQ(ReadFile(dir / "Conf" / "Config.INI"), "[Login]\nUser=carol\n");
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(IniFileTest, MissingFileGivesDefaultsAndIsCreatedByAWrite) {
    EXPECT_EQ(ini.GetStringKeyValue(u"k", u"s", u"d"), u"d");
    EXPECT_EQ(ini.GetIntKeyValue(u"k", u"s", 7), 7);
    std::filesystem::create_directories(file.parent_path());
    EXPECT_TRUE(ini.SetBoolKeyValue(true, u"k", u"s"));
    EXPECT_EQ(ReadFile(file), "[s]\nk=1\n");
    CIniFile noPath;
    EXPECT_FALSE(noPath.SetStringKey(u"v", u"k", u"s"));
    EXPECT_EQ(noPath.SetPath(qztest::U16(file)), 1);
    EXPECT_TRUE(noPath.GetBoolKeyValue(u"k", u"s", false));
}

// The file's identity as the settings layer sees it.
struct stat StatOf(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st;
}

// Moves the file's modification time to `t` (nanoseconds since the epoch).
void SetMtime(const std::filesystem::path& p, long long t) {
    const timespec times[2] = {{t / 1'000'000'000, t % 1'000'000'000}, {t / 1'000'000'000, t % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

long long MtimeOf(const std::filesystem::path& p) {
    const struct stat st = StatOf(p);
    return static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

TEST_F(IniFileTest, WritingTheStoredValueLeavesTheFileUntouched) {
    WriteFile(file, "[s]\nk = v\nn=3\nq=\"x\"\n");
    const long long old = MtimeOf(file) - 3'600'000'000'000;  // an hour ago
    SetMtime(file, old);
    const ino_t inode = StatOf(file).st_ino;

    EXPECT_TRUE(ini.SetStringKey(u"v", u"K", u"S"));
    EXPECT_TRUE(ini.SetIntKey(3, u"n", u"s"));
    EXPECT_TRUE(ini.SetStringKey(u"\"x\"", u"q", u"s"));
    EXPECT_TRUE(ini.DeleteKey(u"missing", u"s"));
    EXPECT_EQ(MtimeOf(file), old);
    EXPECT_EQ(StatOf(file).st_ino, inode);
    EXPECT_EQ(ReadFile(file), "[s]\nk = v\nn=3\nq=\"x\"\n");

    // A different value, or one the file does not hold yet, is written at once.
    EXPECT_TRUE(ini.SetIntKey(4, u"n", u"s"));
    EXPECT_EQ(ReadFile(file), "[s]\nk = v\nn=4\nq=\"x\"\n");
    EXPECT_TRUE(ini.SetStringKey(u"x", u"q", u"s"));  // the same text without its quotes
    EXPECT_EQ(ReadFile(file), "[s]\nk = v\nn=4\nq=x\n");
    EXPECT_TRUE(ini.SetStringKey(u"", u"e", u"s"));
    EXPECT_EQ(ReadFile(file), "[s]\nk = v\nn=4\nq=x\ne=\n");
    const long long written = MtimeOf(file);
    EXPECT_TRUE(ini.SetStringKey(u"", u"e", u"s"));
    EXPECT_EQ(MtimeOf(file), written);
}

TEST_F(IniFileTest, ChangesByOtherWritersAreSeenByTheNextRead) {
    WriteFile(file, "[s]\nk=aaaa\n");
    const long long old = MtimeOf(file) - 3'600'000'000'000;
    SetMtime(file, old);
    EXPECT_EQ(ini.GetStringKeyValue(u"k", u"s"), u"aaaa");

    // Another object of this process.
    CIniFile other(qztest::U16(file));
    EXPECT_TRUE(other.SetStringKey(u"bbbb", u"k", u"s"));
    EXPECT_EQ(ini.GetStringKeyValue(u"k", u"s"), u"bbbb");

    // Another process, each time with content of the same size: rewritten in place with a
    // later time, replaced by another file with the same time, or rewritten in place with a
    // time that differs only in nanoseconds.
    const struct {
        const char* how;
        bool rename;
        long long mtime;  // 0: as the write leaves it
    } cases[] = {{"in place", false, 0}, {"replaced", true, old}, {"in place, 1 ns later", false, old + 1}};
    char value = 'c';
    for (const auto& c : cases) {
        SetMtime(file, old);
        EXPECT_EQ(ini.GetStringKeyValue(u"k", u"s").size(), 4u);  // read with the old time
        const std::string content = "[s]\nk=" + std::string(4, value) + "\n";
        if (c.rename) {
            const auto tmp = dir / "conf/replacement";
            WriteFile(tmp, content);
            std::filesystem::rename(tmp, file);
        } else {
            WriteFile(file, content);
        }
        if (c.mtime) SetMtime(file, c.mtime);
        EXPECT_EQ(ini.GetStringKeyValue(u"k", u"s"), std::u16string(4, char16_t(value))) << c.how;
        ++value;
    }

    // A file changed just now (its time may not move at the next change) is read each time.
    WriteFile(file, "[s]\nk=1111\n");
    EXPECT_EQ(ini.GetIntKeyValue(u"k", u"s"), 1111);
    WriteFile(file, "[s]\nk=2222\n");
    EXPECT_EQ(ini.GetIntKeyValue(u"k", u"s"), 2222);

    std::filesystem::remove(file);
    EXPECT_EQ(ini.GetStringKeyValue(u"k", u"s", u"gone"), u"gone");
}

TEST_F(IniFileTest, LengthLimits) {
    WriteFile(file, "[s]\nk=old\n");
    const std::u16string ok(CIniFile::kMaxText, u'v');
    const std::u16string tooLong(CIniFile::kMaxText + 1, u'v');
    EXPECT_FALSE(ini.SetStringKey(tooLong, u"k", u"s"));
    EXPECT_FALSE(ini.SetStringKey(u"v", tooLong, u"s"));
    EXPECT_FALSE(ini.SetStringKey(u"v", u"k", tooLong));
    EXPECT_EQ(ReadFile(file), "[s]\nk=old\n");
    EXPECT_TRUE(ini.SetStringKey(ok, u"k", u"s"));
    EXPECT_EQ(ini.GetStringKeyValue(u"k", u"s"), ok);
    // A longer value written by someone else reads cut to the limit.
    WriteFile(file, "[s]\nk=" + std::string(5000, 'z') + "\n");
    EXPECT_EQ(ini.GetStringKeyValue(u"k", u"s").size(), CIniFile::kMaxText);
}

TEST_F(IniFileTest, RefusesTextsThatWouldBreakTheFile) {
    WriteFile(file, "[s]\nk=old\n");
    const struct {
        std::u16string value, key, section;
    } cases[] = {
        {u"a\n[evil]\nx=1", u"k", u"s"}, {u"a\rb", u"k", u"s"}, {u"v", u"k=x", u"s"},
        {u"v", u"k\n", u"s"},            {u"v", u"k", u"s]x"},  {u"v", u"k", u"s\n"},
        {u"v", u"", u"s"},               {u"v", u"k", u""},     {u"v", u"[k", u"s"},
    };
    for (const auto& c : cases) EXPECT_FALSE(ini.SetStringKey(c.value, c.key, c.section));
    EXPECT_EQ(ReadFile(file), "[s]\nk=old\n");
}

TEST_F(IniFileTest, IntegersReadLikeTheProfileFunctions) {
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"12", 12},  {"12abc", 12}, {"abc", 0},        {"  -7", -7},        {"+3", 3},
        {"-", 0},    {"0x10", 0},   {"2147483647", 2147483647}, {"4294967297", 1}, {"", 99},
    };
    std::string content = "[n]\n";
    for (size_t i = 0; i < std::size(cases); ++i) content += "k" + std::to_string(i) + "=" + cases[i].text + "\n";
    WriteFile(file, content);
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::u16string key = QZ_Base::Utf8ToUnicode("k" + std::to_string(i));
        EXPECT_EQ(ini.GetIntKeyValue(key, u"n", 99), cases[i].expected) << cases[i].text;
    }
    EXPECT_EQ(ini.GetIntKeyValue(u"missing", u"n", 99), 99);
}

TEST_F(IniFileTest, Booleans) {
    WriteFile(file, "[b]\ntwo=2\nzero=0\n");
    EXPECT_TRUE(ini.GetBoolKeyValue(u"two", u"b", false));
    EXPECT_FALSE(ini.GetBoolKeyValue(u"zero", u"b", true));
    EXPECT_TRUE(ini.GetBoolKeyValue(u"missing", u"b", true));
    EXPECT_FALSE(ini.GetBoolKeyValue(u"missing", u"b", false));
    EXPECT_TRUE(ini.SetBoolKeyValue(false, u"two", u"b"));
    EXPECT_EQ(ReadFile(file), "[b]\ntwo=0\nzero=0\n");
}

TEST_F(IniFileTest, UsageCountersStopAt60000) {
    WriteFile(file, "[Setting]\nHigh=70000\n");
    CAppCount count(qztest::U16(file));
    EXPECT_EQ(count.GetAppCount(u"Chat"), 0);
    EXPECT_TRUE(count.AddAppCount(u"Chat"));
    EXPECT_TRUE(count.AddAppCount(u"chat"));
    EXPECT_EQ(count.GetAppCount(u"Chat"), 2);
    EXPECT_EQ(count.GetAppCount(u"High"), 60000);

    ini.SetIntKey(60000, u"Chat", u"Setting");
    EXPECT_EQ(count.GetAppCount(u"Chat"), 60000);
    EXPECT_TRUE(count.AddAppCount(u"Chat"));
    EXPECT_EQ(ini.GetIntKeyValue(u"Chat", u"Setting", 0), 60001);
    EXPECT_EQ(count.GetAppCount(u"Chat"), 60000);
}

}  // namespace

namespace {

size_t OpenDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// A write replaces the file at once; the replaced version is let go by another thread, and none
// of them is left open or beside the file.
TEST_F(IniFileTest, ReplacedVersionsAreLetGoAndNothingIsLeftBeside) {
    WriteFile(file, "[s]\nn=0\n");
    const size_t before = OpenDescriptors();
    for (int i = 1; i <= 50; ++i) {
        ASSERT_TRUE(ini.SetIntKey(i, u"n", u"s"));
        ASSERT_EQ(ReadFile(file), "[s]\nn=" + std::to_string(i) + "\n");
    }
    bool closed = false;
    for (int wait = 0; wait < 500 && !closed; ++wait) {
        closed = OpenDescriptors() <= before;
        if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(closed);
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(file.parent_path())) ++files;
    EXPECT_EQ(files, 1u);
}

}  // namespace
