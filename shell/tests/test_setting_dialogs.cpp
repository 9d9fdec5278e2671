// The language and skin dialogs and the user-data move.
#include <QTest>

#include "ShellFixture.h"
#include "qzshell/DlgMoveData.h"
#include "qzshell/DlgSetting.h"
#include "qzui/QZSkin.h"

using namespace shelltest;

namespace {
// Loads the skin afresh for each test. The skin object is shared by the whole process, so it is
// unloaded on both sides of a test, and its application path is set before LoadSkin runs.
class SettingDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        CQZSkin::UnLoadSkin();
        CQZSkin* skin = CQZSkin::GetInstance();
        skin->m_strAppPath = QStringLiteral(QZ_TEST_BIN);
        skin->LoadSkin();
    }
    void TearDown() override { CQZSkin::UnLoadSkin(); }
    static QString T(const char* key) { return CQZSkin::GetInstance()->GetLangTextInfo(key); }
    template <class D>
    static void Show(D& dlg) {
        // open() returns at once, unlike a modal loop, so the test can drive the dialog itself.
        // The events processed next let it finish showing.
        dlg.open();
        QCoreApplication::processEvents();
    }
    Folders folders;
    CQZApp app;
};
}  // namespace

TEST_F(SettingDialogs, LanguageBoxKeepsEachId) {
    // Ids unlike the positions.
    WriteFile(folders.root / "list.xml",
              "<allLanguages><LangInfo name=\"Five\" value=\"5\" text=\"sample five\"/>"
              "<LangInfo name=\"Two\" value=\"2\" text=\"sample two\"/></allLanguages>");
    // The path is replaced before the dialog is built. Ids 5 and 2 then stand at positions 0 and
    // 1, so an id taken for a position would show.
    CQZSkin::GetInstance()->m_strLangListPath = QString::fromStdString((folders.root / "list.xml").string());
    int current = 2;
    app.Set("QZ", QZ_PARAM_LANGUAGE, nullptr, &current);
    CDlgLangSet dlg(nullptr, &app);
    Show(dlg);
    ASSERT_EQ(dlg.LanguageBox()->count(), 2);
    // The stored language is id 2, which is found at position 1.
    EXPECT_EQ(dlg.LanguageBox()->currentText(), "Two");
    EXPECT_EQ(dlg.SampleText(), "sample two");
    EXPECT_EQ(dlg.CurrentText(), T("lang.currentlang"));
    dlg.LanguageBox()->setCurrentIndex(0);
    EXPECT_EQ(dlg.CurrentText(), T("lang.selectedlang"));
    EXPECT_EQ(dlg.SampleText(), "sample five");
    dlg.LanguageBox()->setCurrentIndex(1);
    EXPECT_EQ(dlg.CurrentText(), T("lang.currentlang")) << "the current one chosen again";
    // Command 1222 ends the dialog with IDOK; the tests below send 1223, which ends it with
    // IDCANCEL.
    qzui::SendMessageTo(&dlg, qzui::WM_COMMAND, 1222, 0);
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_EQ(dlg.GetLanguage(), 2) << "its id, not its position";
}

TEST_F(SettingDialogs, ShippedLanguagesAndCancel) {
    int current = 1;
    app.Set("QZ", QZ_PARAM_LANGUAGE, nullptr, &current);
    CDlgLangSet dlg(nullptr, &app);
    Show(dlg);
    // The list path is left as it is here, so these are the languages of the loaded skin folder.
    EXPECT_EQ(dlg.LanguageBox()->count(), 2);
    EXPECT_EQ(dlg.LanguageBox()->currentText(), "English");
    qzui::SendMessageTo(&dlg, qzui::WM_COMMAND, 1223, 0);
    EXPECT_EQ(dlg.result(), IDCANCEL);
}

// Opens three dialogs in turn over the same stored skin, 1: accepted untouched, clicked and then
// cancelled, and ended by a double click. Each starts again from the stored value.
TEST_F(SettingDialogs, SkinDialogChoosesOnly) {
    int current = 1;
    app.Set("QZ", QZ_PARAM_SKIN, nullptr, &current);
    {
        CDlgSkinSet dlg(nullptr, &app);
        Show(dlg);
        ASSERT_GE(dlg.SkinCount(), 2);
        EXPECT_EQ(dlg.Button(1)->GetSelected(), 1);
        EXPECT_EQ(dlg.Button(0)->GetSelected(), 0);
        // Red marks the label of the chosen skin; once the choice moves away the label is black
        // again.
        EXPECT_EQ(dlg.Label(1)->CurrentTextColour(), QColor(255, 0, 0));
        qzui::SendMessageTo(&dlg, qzui::WM_COMMAND, 1222, 0);
        EXPECT_EQ(dlg.result(), IDOK);
        EXPECT_EQ(dlg.GetSkin(), 1) << "OK without a click keeps the current skin";
    }
    {
        CDlgSkinSet dlg(nullptr, &app);
        Show(dlg);
        QTest::mouseClick(dlg.Button(0), Qt::LeftButton);
        QCoreApplication::processEvents();
        // GetSkin follows the click at once, before the dialog ends, and it is not put back by a
        // cancel. A caller has to look at the result before using it.
        EXPECT_EQ(dlg.GetSkin(), 0);
        EXPECT_EQ(dlg.Button(0)->GetSelected(), 1);
        EXPECT_EQ(dlg.Button(1)->GetSelected(), 0);
        EXPECT_EQ(dlg.Label(1)->CurrentTextColour(), QColor(0, 0, 0));
        qzui::SendMessageTo(&dlg, qzui::WM_COMMAND, 1223, 0);
        EXPECT_EQ(dlg.result(), IDCANCEL);
    }
    {
        CDlgSkinSet dlg(nullptr, &app);
        Show(dlg);
        QTest::mouseDClick(dlg.Button(0), Qt::LeftButton);
        // The dialog may close in a later event, so the test pumps for up to 3000 ms and does not
        // expect it to be gone at once.
        ASSERT_TRUE(PumpUntil([&] { return !dlg.isVisible(); }, 3000));
        EXPECT_EQ(dlg.result(), IDOK);
        EXPECT_EQ(dlg.GetSkin(), 0) << "a double click chooses and ends";
    }
}

namespace {
// Builds an old folder in which each file has its own content, so that a copy under the wrong name
// is noticed, and an empty new folder, which must exist before the move.
class MoveData : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        from = folders.root / "old";
        to = folders.root / "new";
        WriteFile(from / "conf/config.ini", "[Login]\nUserCount=1\n");
        WriteFile(from / "conf/log4cpp.properties", "log4cpp.rootCategory=INFO\n");
        WriteFile(from / "conf/mpath/a.txt", "a");
        WriteFile(from / "conf/setting/s.ini", "s");
        WriteFile(from / "conf/tabbutton/t.png", "t");
        WriteFile(from / "Account/alice/Config.ini", "[Login]\nRememberPwd=1\n");
        WriteFile(from / "db/content.db", "content");
        WriteFile(from / "db/Freq.db", "freq");
        WriteFile(from / "db/qz.DB", "main");  // names compare without case
        std::filesystem::create_directories(to);
    }
    bool Run(std::vector<int>& seen) {
        // The callback collects the progress values, and the zero pause keeps the steps from
        // waiting.
        return CDlgMoveData::MoveData(U16(from), U16(to), [&](int v) { seen.push_back(v); }, std::chrono::milliseconds(0));
    }
    // Maps each file's relative path to its content. Two equal maps mean the same files with the
    // same bytes; empty folders do not show in them.
    std::map<std::string, std::string> Snapshot(const std::filesystem::path& root) {
        std::map<std::string, std::string> files;
        for (auto& e : std::filesystem::recursive_directory_iterator(root))
            if (e.is_regular_file()) files[std::filesystem::relative(e.path(), root).string()] = ReadFile(e.path());
        return files;
    }
    Folders folders;
    std::filesystem::path from, to;
};
}  // namespace

TEST_F(MoveData, CopiesInOrderAndLeavesTheOldFolder) {
    const auto before = Snapshot(from);
    std::vector<int> seen;
    ASSERT_TRUE(Run(seen));
    EXPECT_EQ(seen, (std::vector<int>{10, 20, 30, 40, 50, 55, 70, 80, 90, 100}));
    // The source is named qz.DB; the copy gets the spelling QZ.db whatever the source had.
    EXPECT_EQ(ReadFile(to / "db/QZ.db"), "main");
    EXPECT_EQ(ReadFile(to / "Account/alice/Config.ini"), "[Login]\nRememberPwd=1\n");
    EXPECT_EQ(ReadFile(to / "conf/mpath/a.txt"), "a");
    // The old folder has no res, so the move makes this one itself.
    EXPECT_TRUE(std::filesystem::is_directory(to / "res"));
    EXPECT_EQ(Snapshot(from), before) << "the old folder stays byte for byte";

    // A re-run overwrites what is there.
    WriteFile(to / "conf/config.ini", "stale");
    WriteFile(from / "db/Freq.db", "freq2");
    seen.clear();
    ASSERT_TRUE(Run(seen));
    EXPECT_EQ(ReadFile(to / "conf/config.ini"), "[Login]\nUserCount=1\n");
    EXPECT_EQ(ReadFile(to / "db/Freq.db"), "freq2");
}

TEST_F(MoveData, FailuresStopAtTheirStep) {
    std::vector<int> seen;
    // With no new folder the move fails before its first report, so seen is still empty for the
    // next run.
    std::filesystem::remove_all(to);
    EXPECT_FALSE(Run(seen)) << "a missing new folder";
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(std::filesystem::exists(to)) << "nothing copied";

    std::filesystem::create_directories(to);
    std::filesystem::remove(from / "conf/log4cpp.properties");
    EXPECT_FALSE(Run(seen));
    // 10 and 20 are reported, then the missing properties file stops the move, so the later step
    // for conf/mpath never starts.
    EXPECT_EQ(seen, (std::vector<int>{10, 20})) << "fails after 20";
    EXPECT_FALSE(std::filesystem::exists(to / "conf/mpath"));
}

TEST_F(MoveData, DialogEndsWithTheResult) {
    struct Case {
        bool complete;
        int result;
        const char* text;
    } cases[] = {{true, IDOK, "数据迁移完成"}, {false, IDCANCEL, "数据迁移失败"}};
    CQZSkin::UnLoadSkin();
    for (const Case& c : cases) {
        // The second round runs over the files copied by the first, but without Freq.db in the old
        // folder. The bar stops at 80, the last value reported before that file's step.
        if (!c.complete) std::filesystem::remove(from / "db/Freq.db");
        CDlgMoveData dlg;
        QString shown;
        // The prompter takes the closing message, so the test can read it and DoModal can return
        // without anybody there.
        dlg.SetPrompter([&](const QString& text) { shown = text; });
        dlg.SetPause(std::chrono::milliseconds(0));
        dlg.SetPath(U16(from), U16(to));
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("QZ数据迁移"));
        EXPECT_EQ(dlg.DoModal(), c.result);
        EXPECT_EQ(shown, QString::fromUtf8(c.text));
        EXPECT_EQ(dlg.Progress(), c.complete ? 100 : 80);
    }
    CDlgMoveData empty;
    empty.SetPrompter([](const QString&) {});
    EXPECT_EQ(empty.DoModal(), IDCANCEL) << "no folders given";
}
