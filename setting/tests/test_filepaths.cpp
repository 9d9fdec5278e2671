// The file paths page: the three folders, the empty checks in their order, the per-account
// keys and the user-data folder recorded in ComConfig.ini for the next start.
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "SettingTestSupport.h"
#include "setting/FilePathsPage.h"

namespace {

using namespace setting;

// Opens the settings dialog on its file paths page, replaces the folder dialog with a function
// that returns a prepared answer, and checks what the page shows and stores. The receive and
// temporary folders go to the account's settings, the user-data folder to the common ini file.
// That ini file is shared by the tests, so it is removed before and after each one. Tests that
// need a recorded folder write it before opening, because the page reads it when the dialog opens.
class FilePaths : public settingtest::DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        QFile::remove(ComPath());
    }
    void TearDown() override {
        QFile::remove(ComPath());
        DialogFixture::TearDown();
    }
    static QString ComPath() { return QString::fromStdU16String(QZ_Base::GetComConfigPath()); }
    static QString Com(const char16_t* key) {
        return QString::fromStdU16String(CIniFile(QZ_Base::GetComConfigPath()).GetStringKeyValue(key, u"Config", u"<none>"));
    }
    // Opens group 1, index 4, and then installs the chooser, since the page only exists once the
    // dialog does. The chooser records its caption and start folder and returns m_answer.
    CSetting& Open() {
        CSetting& d = DialogFixture::Open(1, 4);
        Page()->SetFolderChooser([this](QWidget*, const QString& caption, const QString& start) {
            m_asked.push_back({caption, start});
            return m_answer;
        });
        return d;
    }
    CPageFile* Page() { return static_cast<CPageFile*>(m_dialog->Page(SLOT_FILE)); }
    QString Shown(int id) { return Page()->Edit(id)->text(); }
    // The answer is set first because the click runs the chooser before it returns. An empty
    // folder stands for a cancelled dialog.
    void Choose(int button, const QString& folder) {
        m_answer = folder;
        QTest::mouseClick(Page()->Button(button), Qt::LeftButton);
    }

    QString m_answer;
    std::vector<std::pair<QString, QString>> m_asked;
};

TEST_F(FilePaths, DefaultsUnderTheAccountFolderAndNewUserPathOverUserPath) {
    {
        // The inner block ends the ini object's life before the page opens the same file.
        CIniFile com(QZ_Base::GetComConfigPath());
        com.SetStringKey(u"/data/old", u"UserPath", u"Config");
    }
    Open();
    EXPECT_EQ(Shown(CPageFile::IDC_RECEIVEPATH), m_account + QStringLiteral("ReceiveFilePath"));
    EXPECT_EQ(Shown(CPageFile::IDC_TEMPPATH), m_account + QStringLiteral("TempDir"));
    EXPECT_EQ(Shown(CPageFile::IDC_USERPATH), QStringLiteral("/data/old"));
    for (int id : {CPageFile::IDC_RECEIVEPATH, CPageFile::IDC_TEMPPATH, CPageFile::IDC_USERPATH})
        EXPECT_TRUE(Page()->Edit(id)->isReadOnly());
    EXPECT_FALSE(Page()->IsChanged());

    {
        CIniFile com(QZ_Base::GetComConfigPath());
        com.SetStringKey(u"/data/new", u"NewUserPath", u"Config");
    }
    // The second opening reads the file again. Both keys are now present, and NewUserPath wins
    // over UserPath.
    Open();
    EXPECT_EQ(Shown(CPageFile::IDC_USERPATH), QStringLiteral("/data/new"));
}

TEST_F(FilePaths, ChooseAndApplyWritesBothFiles) {
    {
        CIniFile com(QZ_Base::GetComConfigPath());
        com.SetStringKey(u"/data/old", u"UserPath", u"Config");
    }
    CSetting& d = Open();
    // A cancelled dialog changes nothing.
    Choose(CPageFile::IDC_RECEIVE_CHANGE, QString());
    EXPECT_FALSE(Page()->IsChanged());
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_EQ(m_asked[0].first, QStringLiteral("Open directory"));
    // The chooser starts from the folder that the edit shows at that moment.
    EXPECT_EQ(m_asked[0].second, m_account + QStringLiteral("ReceiveFilePath"));

    Choose(CPageFile::IDC_RECEIVE_CHANGE, QStringLiteral("/srv/in box"));
    EXPECT_TRUE(Page()->IsChanged());
    EXPECT_TRUE(d.IsApplyEnabled());
    d.OnBtnapply();
    EXPECT_FALSE(Page()->IsChanged());
    EXPECT_EQ(Stored(u"ReceiveFilePath"), QStringLiteral("/srv/in box"));
    // A save writes every folder of the page, so the untouched temporary folder is stored with its
    // default.
    EXPECT_EQ(Stored(u"TempDir"), m_account + QStringLiteral("TempDir"));
    // The user-data folder was not touched: the folder shown is recorded all the same.
    EXPECT_EQ(Com(u"NewUserPath"), QStringLiteral("/data/old"));
    EXPECT_EQ(Com(u"IsUpdatePath"), QStringLiteral("1"));
    // UserPath keeps the folder in use; the choice for the next start goes only into NewUserPath,
    // with IsUpdatePath set to 1 beside it.
    EXPECT_EQ(Com(u"UserPath"), QStringLiteral("/data/old"));
    ASSERT_FALSE(m_host.changes.empty());
    EXPECT_EQ(m_host.changes.back().flags[11], 1);
}

TEST_F(FilePaths, EmptyFoldersRefusedInOrder) {
    Open();
    // No user-data folder recorded anywhere: the page shows an empty one.
    ASSERT_TRUE(Shown(CPageFile::IDC_USERPATH).isEmpty());
    // Choosing a folder marks the page as changed; the edits are then emptied directly, which
    // works although they are read-only for the user.
    Choose(CPageFile::IDC_TEMP_CHANGE, QStringLiteral("/tmp/qz"));
    Page()->Edit(CPageFile::IDC_RECEIVEPATH)->clear();
    Page()->Edit(CPageFile::IDC_TEMPPATH)->clear();
    struct Step {
        int clearedNext;  // the edit filled before the next save, 0 for none
        const char* key;
        int focused;
    } steps[] = {{CPageFile::IDC_RECEIVEPATH, "setting.pagefile.nulltransferpath", CPageFile::IDC_RECEIVEPATH},
                 {CPageFile::IDC_TEMPPATH, "setting.pagefile.nulltemppath", CPageFile::IDC_TEMPPATH},
                 {CPageFile::IDC_USERPATH, "setting.pagefile.nulluserpath", CPageFile::IDC_USERPATH}};
    // An edit reports focus only in the active window, so the focus checks in the loop depend on
    // this call.
    m_dialog->activateWindow();
    // Each round fills just the edit that was refused, so the next save gets one check further:
    // receive folder, then temporary folder, then user-data folder. The prompts are cleared first,
    // so exactly one message per save is expected.
    for (const Step& s : steps) {
        m_prompter.keys.clear();
        Page()->Save();
        ASSERT_EQ(m_prompter.keys, (std::vector<std::string>{s.key}));
        EXPECT_TRUE(Page()->IsChanged());
        EXPECT_TRUE(Page()->Edit(s.focused)->hasFocus()) << s.key;
        // A refused save must leave both files alone, even when folders checked earlier are
        // already valid.
        EXPECT_EQ(Stored(u"TempDir"), QStringLiteral("<none>"));
        EXPECT_FALSE(QFile::exists(ComPath()));
        Page()->Edit(s.clearedNext)->setText(QStringLiteral("/x/") + QString::number(s.clearedNext));
    }
    m_prompter.keys.clear();
    Page()->Save();
    EXPECT_TRUE(m_prompter.keys.empty());
    // The texts were built from the control ids, so 1018, 1023 and 16058 show that each edit ended
    // up under its own key.
    EXPECT_EQ(Stored(u"ReceiveFilePath"), QStringLiteral("/x/1018"));
    EXPECT_EQ(Stored(u"TempDir"), QStringLiteral("/x/1023"));
    EXPECT_EQ(Com(u"NewUserPath"), QStringLiteral("/x/16058"));
}

}  // namespace
