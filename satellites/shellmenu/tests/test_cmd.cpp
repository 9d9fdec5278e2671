// shellmenu-cmd, as the file-manager module runs it.
#include <memory>

#include "ShellTestSupport.h"

using namespace shelltest;

namespace {

// Runs the real shellmenu-cmd program against a scratch folder and looks at its exit code and at
// the shared areas it leaves behind. SetUp lays out the paths, Run starts the program with a
// private configuration folder, and the tests read the areas back. An accepted command ends with 0
// and puts the same text in the area of its word and in GETTAG. A refused one ends with 2 and
// creates no area.
class CmdTest : public AreaTest {
protected:
    // The base SetUp comes first. The last file name holds the byte 0xff, which cannot occur in
    // UTF-8, so the path exists on disk but has no UTF-16 form.
    void SetUp() override {
        AreaTest::SetUp();
        std::filesystem::create_directory(folder.path + "/目录");
        std::ofstream(folder.path + "/文件.txt") << "x";
        std::ofstream(folder.path + "/bad\xff.txt") << "x";
    }
    // The configuration folder is a fresh temporary one, so a Setup value of the person running
    // the tests plays no part.
    int Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        std::vector<std::string> all = env;
        all.push_back("XDG_CONFIG_HOME=" + config.path);
        return RunProgram(QZ_SHELLMENU_CMD, args, all);
    }
    TempFolder folder, config;
};

TEST_F(CmdTest, OnlyTheMenusWordsAndOneFullPath) {
    FakeProcess qz(QZ_FAKEQZ);
    ASSERT_TRUE(qz.ready);
    const std::string file = folder.path + "/文件.txt", dir = folder.path + "/目录";
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"QZATTRIB"},
        {"QZATTRIB", file, "extra"},
        {"DELETE", file},
        {"GETTAG", file},
        {"qzattrib", file},
        {"QZATTRIB", "relative.txt"},
        {"QZATTRIB", folder.path + "/missing.txt"},
        {"QZATTRIB", folder.path + "/bad\xff.txt"},  // not UTF-8: qz would get another path
        {"ADDMONITOR", file},                        // a folder's command on a file
        {"SMARTASS", dir},                           // a file's command on a folder
    };
    // The rows cover a wrong number of arguments, unknown or lower-case words, unusable paths, and
    // a word that does not fit the kind of item.
    for (const auto& args : bad) {
        SCOPED_TRACE(args.empty() ? "no arguments" : args[0] + (args.size() > 1 ? " " + args[1] : ""));
        EXPECT_EQ(Run(args), 2);
    }
    // This asks whether the area exists, which is stricter than reading empty text. It has to stay
    // before the accepted commands, which create areas.
    for (const auto& n : FixedAreas()) EXPECT_FALSE(AreaExists(n)) << n;

    const struct {
        const char* word;
        std::string path;
    } good[] = {{"QZATTRIB", file}, {"SMARTASS", file}, {"SMARTTAG", file}, {"SMARTTAG", dir}, {"ADDMONITOR", dir}};
    for (const auto& g : good) {
        SCOPED_TRACE(std::string(g.word) + " " + g.path);
        // GETTAG is written by every accepted command and SMARTTAG by two rows, so text left from
        // the row before could hide a command that wrote nothing.
        RemoveFixedAreas();
        EXPECT_EQ(Run({g.word, g.path}), 0);
        std::u16string expected;
        ASSERT_TRUE(shellmenu::Utf8ToUtf16("QZ:" + g.path, expected));
        EXPECT_EQ(ReadArea(g.word), expected);
        EXPECT_EQ(ReadArea("GETTAG"), expected);
    }
}

TEST_F(CmdTest, WithoutQzOrDisplayTheCommandIsStillWritten) {
    // No "Setup" and nowhere to show the notice: the command waits for qz.
    EXPECT_EQ(Run({"ADDMONITOR", folder.path + "/目录"}, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}), 0);
    std::u16string expected;
    ASSERT_TRUE(shellmenu::Utf8ToUtf16("QZ:" + folder.path + "/目录", expected));
    EXPECT_EQ(ReadArea("ADDMONITOR"), expected);
}

}  // namespace
