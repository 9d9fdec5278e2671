#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "TestDirs.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZPath.h"
#include "qzbase/ToolPaths.h"

using namespace QZ_Base;
using qztest::ReadFile;
using qztest::TempDir;
using qztest::U16;
using qztest::WriteFile;

namespace {

// A program folder and a common documents folder of their own; the user-data folder
// is computed afresh.
class FoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(app);
        std::filesystem::create_directories(common);
        const char* docs = std::getenv("QZ_COMMON_DOCS");
        savedDocs = docs ? docs : "";
        savedUser = GetUserFilesPath();
        ::setenv("QZ_COMMON_DOCS", common.c_str(), 1);
        SetAppPath(U16(app));
        SetUserFilesPath(u"");
    }
    void TearDown() override {
        ::setenv("QZ_COMMON_DOCS", savedDocs.c_str(), 1);
        SetAppPath(u"");
        SetUserFilesPath(savedUser);
    }

    TempDir dir;
    std::filesystem::path app = dir / "app";
    std::filesystem::path common = dir / "common";
    std::filesystem::path comConfig = common / "QZ Files" / "ComConfig.ini";
    std::string savedDocs;
    std::u16string savedUser;
};

TEST_F(FoldersTest, PortableMarkerWinsOverComConfig) {
    WriteFile(app / "QZTEST.test", "");
    WriteFile(comConfig, "[Config]\nUserPath=/somewhere/else\n");
    EXPECT_EQ(GetAppPath(), U16(app) + u"/");
    EXPECT_EQ(GetUserFilesPath(), U16(app));
}

TEST_F(FoldersTest, FirstCallWritesTheProgramFolderIntoComConfig) {
    EXPECT_EQ(GetComConfigPath(), U16(comConfig));
    EXPECT_EQ(GetUserFilesPath(), U16(app));
    EXPECT_EQ(ReadFile(comConfig), "[Config]\nUserPath=" + app.string() + "\n");
}

TEST_F(FoldersTest, ComConfigNamesTheFolderAndTheResultIsCached) {
    WriteFile(common / "qz files" / "comconfig.ini", "[config]\nuserpath=/data/qz/\nNewUserPath=x\n");
    EXPECT_EQ(GetUserFilesPath(), u"/data/qz/");  // as written, found whatever the case
    WriteFile(common / "qz files" / "comconfig.ini", "[Config]\nUserPath=/other\n");
    EXPECT_EQ(GetUserFilesPath(), u"/data/qz/");
    SetUserFilesPath(u"/set/by/caller");
    EXPECT_EQ(GetUserFilesPath(), u"/set/by/caller");
}

TEST_F(FoldersTest, CommonDocumentsFallBackToXdgDataHome) {
    ::unsetenv("QZ_COMMON_DOCS");
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string savedXdg = xdg ? xdg : "";
    ::setenv("XDG_DATA_HOME", (dir.str() + "/xdg/").c_str(), 1);
    EXPECT_EQ(GetCommonDocumentsPath(), dir.u16() + u"/xdg");
    if (xdg) ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
}

TEST(Folders, ProgramAndTemporaryFolders) {
    char exe[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string expected = std::filesystem::path(exe).parent_path().string() + "/";
    EXPECT_EQ(GetAppPath(), QZ_Base::Utf8ToUnicode(expected));

    const char* tmp = std::getenv("TMPDIR");
    std::string saved = tmp ? tmp : "";
    ::setenv("TMPDIR", "/var/tmp/", 1);
    EXPECT_EQ(GetTempDirectoryPath(), u"/var/tmp");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(GetTempDirectoryPath(), u"/tmp");
    if (tmp) ::setenv("TMPDIR", saved.c_str(), 1);
}

TEST(Files, ExistenceWithWildcards) {
    TempDir dir;
    WriteFile(dir / "Report.TXT", "x");
    WriteFile(dir / "abc.log", "x");
    WriteFile(dir / "a[1].dat", "x");
    std::filesystem::create_directories(dir / "sub");
    std::filesystem::create_directories(dir / "empty");
    const struct {
        std::string path;
        bool exists;
    } cases[] = {
        {"Report.TXT", true}, {"report.txt", false}, {"sub", true},      {"sub/", true},
        {"missing", false},   {"*.txt", true},       {"R*", true},       {"a?c.log", true},
        {"a??c.log", false},  {"*.doc", false},      {"a[1].dat", true}, {"a[1]*", true},
        {"empty/*", false},   {"nodir/*", false},    {"*", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsFileExists(dir.u16() + u"/" + Utf8ToUnicode(c.path)), c.exists) << c.path;
    EXPECT_FALSE(IsFileExists(u""));
}

TEST(Files, ResolvePathIgnoresCaseOfExistingParts) {
    TempDir dir;
    WriteFile(dir / "Res" / "IM" / "Online.png", "x");
    WriteFile(dir / "conf" / "Config.ini", "x");
    WriteFile(dir / "conf" / "config.ini", "y");  // both spellings: the exact one wins
    const std::u16string base = dir.u16();
    EXPECT_EQ(ResolvePath(base, u"res\\im\\ONLINE.PNG"), base + u"/Res/IM/Online.png");
    EXPECT_EQ(ResolvePath(base, u"conf/config.ini"), base + u"/conf/config.ini");
    EXPECT_EQ(ResolvePath(base, u"conf/Config.ini"), base + u"/conf/Config.ini");
    EXPECT_EQ(ResolvePath(base, u"RES/new/File.txt"), base + u"/Res/new/File.txt");
    EXPECT_EQ(ResolvePath(base + u"/", u"/conf//CONFIG.INI"), base + u"/conf/Config.ini");
    EXPECT_EQ(ResolvePath(base, u"log/"), base + u"/log/");
    EXPECT_EQ(ResolvePath(base, u""), base);
    EXPECT_EQ(ResolvePath(u"", base + u"/CONF/config.ini"), base + u"/conf/config.ini");
}

TEST(Files, FileTimeToTimet) {
    const struct {
        int64_t fileTime, seconds;
    } cases[] = {
        {116444736000000000LL, 0},
        {116444736000000000LL + 10000000LL, 1},
        {116444736000000000LL + 19999999LL, 1},
        {116444736000000000LL - 5LL, 0},  // truncates toward zero
        {116444736000000000LL - 10000001LL, -1},
        {0, -11644473600LL},
    };
    for (const auto& c : cases) EXPECT_EQ(FileTimeToTimet(c.fileTime), c.seconds) << c.fileTime;
}

}  // namespace

namespace {

TEST(ToolPaths, EachSettingOrItsDefault) {
    TempDir dir;
    const tagToolPaths defaults;
    EXPECT_EQ(defaults.officeFolder, u"/usr/lib/libreoffice/program");
    EXPECT_EQ(defaults.officeProgram, u"/usr/bin/soffice");
    EXPECT_EQ(defaults.dictFolder, u"/usr/share/friso/dict/UTF-8/");
    const struct {
        const char* text;
        std::u16string folder, program, dict;
    } cases[] = {
        {nullptr, defaults.officeFolder, defaults.officeProgram, defaults.dictFolder},  // no file
        {"[Setting]\nServerIP=1.2.3.4\n", defaults.officeFolder, defaults.officeProgram, defaults.dictFolder},
        {"[Setting]\nOfficeFolder=/opt/office/program\nOfficeProgram=/opt/office/program/soffice\n"
         "DictFolder=/opt/dict/\n",
         u"/opt/office/program", u"/opt/office/program/soffice", u"/opt/dict/"},
        {"[Setting]\nOfficeFolder=\nDictFolder=/d\n", defaults.officeFolder, defaults.officeProgram, u"/d"},
        {"[Other]\nOfficeFolder=/elsewhere\n", defaults.officeFolder, defaults.officeProgram, defaults.dictFolder},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        const std::filesystem::path ini = dir.path() / ("config" + std::to_string(n++) + ".ini");
        if (c.text) WriteFile(ini, c.text);
        const tagToolPaths read = ReadToolPaths(U16(ini.string()));
        EXPECT_EQ(read.officeFolder, c.folder);
        EXPECT_EQ(read.officeProgram, c.program);
        EXPECT_EQ(read.dictFolder, c.dict);
    }
    // What the process uses: the defaults until set.
    const tagToolPaths saved = GetToolPaths();
    tagToolPaths set;
    set.officeFolder = u"/x";
    SetToolPaths(set);
    EXPECT_EQ(GetToolPaths().officeFolder, u"/x");
    SetToolPaths(saved);
}

}  // namespace
