// The general options page: the number check, the recent-contact rule, the closing choice,
// the autostart entry and the library's tag-statistics parameters.
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "KbFixture.h"
#include "SettingTestSupport.h"
#include "qzui/QZSkin.h"
#include "setting/QZSetting.h"
#include "skin/SmallControls.h"

namespace {

using namespace setting;
using settingtest::ReadFile;
using settingtest::WriteFile;

// The number check takes ASCII digits with no leading zero, sign or blank, so "0" and "007" both
// fail and the Arabic-Indic digit seven does too. Length matters as well: 259 nines pass and 300
// do not. The second table covers a different rule, under which a bad count is replaced instead of
// refused.
TEST(GeneralNumbers, CheckAndRecentCount) {
    struct Case {
        QString text;
        bool valid;
    } cases[] = {{"007", false}, {"7", true}, {" 7", false}, {"7 ", false}, {"", false}, {"1a", false},
                 {"-3", false}, {"+3", false}, {"0", false}, {"30", true}, {QString(300, u'9'), false},
                 {QString(259, u'9'), true}, {QStringLiteral("\u0667"), false}};
    for (const Case& c : cases) EXPECT_EQ(IsValidNumber(c.text), c.valid) << c.text.toStdString();

    // Counts from 1 to 50 are kept, and anything else turns into 25: "51" and "-4" are out of
    // range, "x" is no number.
    struct Count {
        const char* text;
        int n;
    } counts[] = {{"0", 25}, {"51", 25}, {"x", 25}, {"1", 1}, {"50", 50}, {"-4", 25}, {"12", 12}};
    for (const Count& c : counts) EXPECT_EQ(RecentContactCount(QString::fromLatin1(c.text)), c.n) << c.text;
}

// A path with a blank or a reserved character is put in double quotes and escaped twice, once for
// the quoting and once for the desktop file's string value. The literals here add C++ escaping on
// top: the dollar sign reaches the file behind two backslashes, and a single backslash becomes
// four. A percent sign starts a field code in an Exec line, so it is doubled, which by itself
// needs no quotes.
TEST(GeneralAutostart, ExecQuoting) {
    struct Case {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/opt/qz/qz", "/opt/qz/qz"},
        {"/opt/my qz/qz", "\"/opt/my qz/qz\""},
        {"/opt/a$b/qz", "\"/opt/a\\\\$b/qz\""},
        {"/opt/a\"b/qz", "\"/opt/a\\\\\"b/qz\""},
        {"/opt/a\\b/qz", "\"/opt/a\\\\\\\\b/qz\""},
        {"/opt/100%/qz", "/opt/100%%/qz"},
    };
    for (const Case& c : cases) EXPECT_EQ(DesktopExecValue(QString::fromUtf8(c.path)).toStdString(), c.exec) << c.path;
}

class GeneralPage : public settingtest::DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        ASSERT_TRUE(m_config.isValid());
        // The old value has to be read before the next line replaces it, since TearDown puts it
        // back for the tests that follow in the same process.
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        // The autostart entry's path is derived from this variable, so it has to point into the
        // temporary folder before a page is opened or the path is asked for.
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        m_env = std::make_unique<kbfixture::StoreEnv>();
        m_env->Store();
    }
    // Undone in the reverse of SetUp's order: the dialog fixture goes first, while the library
    // environment still exists, and the variable is restored last.
    void TearDown() override {
        DialogFixture::TearDown();
        m_env.reset();
        // An empty saved value stands for a variable that was not set, so it is removed instead of
        // being left behind as an empty string.
        if (m_oldConfig.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
        else qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }
    // Hides the base fixture's Open and fixes the page at group 1, index 0. The program path is
    // set to one with a blank, so the Exec line is the same wherever the test binary lies and has
    // to be quoted.
    CSetting& Open() {
        CSetting& d = DialogFixture::Open(1, 0);
        Page()->SetProgramPath(QStringLiteral("/opt/my qz/qz"));
        return d;
    }
    // The cast is unchecked, so a dialog must be open, and SLOT_GENERAL must hold this page type.
    CQZSetting* Page() { return static_cast<CQZSetting*>(m_dialog->Page(SLOT_GENERAL)); }
    // ASSERT_TRUE returns from this helper only; after a failure the calling test still runs on,
    // already marked as failed.
    void SetParam(const char* type, const char* name, const char* value, const char* id) {
        ASSERT_TRUE(m_env->Store()->SaveSysParam(kbfixture::U(type), kbfixture::U(name), kbfixture::U(value),
                                                 kbfixture::U(id)));
    }
    std::string Param(const char* name) {
        std::u16string v;
        m_env->Store()->LoadSysParam(kbfixture::U(name), v, u"<none>");
        return kbfixture::N(v);
    }
    void SetParams() {
        SetParam("3", "TagTotalDay", "30", "037");
        SetParam("3", "TagAddDay", "7", "038");
        SetParam("3", "TagTopRecord", "10", "039");
    }
    // Text goes in as key presses, so it takes the same way as a user's typing. The old content is
    // selected first and the first key replaces it. Empty text sends no keys at all, which would
    // leave the old content standing, hence the Delete key.
    void Type(int id, const QString& text) {
        QLineEdit* e = Page()->Edit(id);
        e->setFocus();
        e->selectAll();
        if (text.isEmpty()) QTest::keyClick(e, Qt::Key_Delete);
        else QTest::keyClicks(e, text);
    }
    QString Entry() const { return QString::fromUtf8(ReadFile(AutostartEntryPath())); }

    QTemporaryDir m_config;
    QByteArray m_oldConfig;
    std::unique_ptr<kbfixture::StoreEnv> m_env;
};

// The library's parameters and the account's settings are both written before Open, because the
// page takes them over when it is filled. Threshold is not among the parameters set here; its edit
// shows 0 and stays hidden. Filling the edits must not count as a change.
TEST_F(GeneralPage, FillShowsTheLoadedValues) {
    SetParams();
    CIniFile ini = AccountIni();
    ini.SetBoolKeyValue(false, u"AutoHide", u"Setting");
    ini.SetIntKey(2, u"IsExit", u"Setting");
    ini.SetIntKey(40, u"iRecentContactCount", u"Setting");
    Open();
    EXPECT_EQ(Page()->Edit(CQZSetting::IDC_TOTALDAY)->text(), QStringLiteral("30"));
    EXPECT_EQ(Page()->Edit(CQZSetting::IDC_ADDDAY)->text(), QStringLiteral("7"));
    EXPECT_EQ(Page()->Edit(CQZSetting::IDC_TOPRECORD)->text(), QStringLiteral("10"));
    EXPECT_EQ(Page()->Edit(CQZSetting::IDC_THRESHOLD)->text(), QStringLiteral("0"));
    EXPECT_EQ(Page()->Edit(CQZSetting::IDC_RECENT)->text(), QStringLiteral("40"));
    EXPECT_TRUE(Page()->Edit(CQZSetting::IDC_THRESHOLD)->isHidden());
    EXPECT_FALSE(Page()->Box(CQZSetting::IDC_AUTOHIDE)->isChecked());
    EXPECT_TRUE(Page()->Box(CQZSetting::IDC_ALWAYSTOP)->isChecked());
    EXPECT_FALSE(Page()->Box(CQZSetting::IDC_AUTOSTART)->isChecked());
    EXPECT_TRUE(Page()->Radio(CQZSetting::IDC_MINIMIZE)->isChecked());
    EXPECT_FALSE(Page()->Radio(CQZSetting::IDC_CLOSE)->isChecked());
    EXPECT_FALSE(Page()->IsChanged());
}

// Three saves follow one path: both day fields bad, then only the added days, then both good. The
// total is tested first and each save stops at its first error, so each refusal gives one message.
TEST_F(GeneralPage, InvalidDaysRefusedInOrderAndNothingWritten) {
    SetParams();
    Open();
    Type(CQZSetting::IDC_ADDDAY, QStringLiteral("007"));
    Type(CQZSetting::IDC_TOTALDAY, QStringLiteral(" 7"));
    // The point is in the widget's own coordinates; without it QTest would click the centre of the
    // widget.
    QTest::mouseClick(Page()->Box(CQZSetting::IDC_AUTOHIDE), Qt::LeftButton, {}, QPoint(8, 11));
    Page()->Save();
    ASSERT_EQ(m_prompter.keys, (std::vector<std::string>{"setting.qzsetting.daysinvalid"}));
    EXPECT_TRUE(Page()->IsChanged());
    // The box was changed validly, yet it is not stored: a refused number holds back the whole
    // page.
    EXPECT_EQ(Stored(u"AutoHide"), QStringLiteral("<none>"));
    Type(CQZSetting::IDC_TOTALDAY, QStringLiteral("14"));
    Page()->Save();
    EXPECT_EQ(m_prompter.keys.back(), "setting.qzsetting.tagdaysinvalid");
    // The total of 14 is valid by now but the stored value is still 30, so both fields are tested
    // before either is written.
    EXPECT_EQ(Param("TagTotalDay"), "30");
    Type(CQZSetting::IDC_ADDDAY, QStringLiteral("3"));
    Page()->Save();
    EXPECT_EQ(m_prompter.keys.size(), 2u);
    EXPECT_FALSE(Page()->IsChanged());
    EXPECT_EQ(Param("TagTotalDay"), "14");
    EXPECT_EQ(Param("TagAddDay"), "3");
    // The box clicked before the first refusal is stored now, so the refused saves did not lose
    // it. The default of -1 cannot be mistaken for a stored 0.
    EXPECT_EQ(AccountIni().GetIntKeyValue(u"AutoHide", u"Setting", -1), 0);
}

TEST_F(GeneralPage, LibraryWithoutThresholdSavesThePage) {
    SetParams();
    // Removes the row itself, so the page meets a library in which the parameter does not exist,
    // not one where it is empty.
    ASSERT_TRUE(m_env->Raw(CDBProcess::kQz).ExecuteSql("DELETE FROM Sys WHERE ParamName = 'Threshold';", {}, true));
    Open();
    Type(CQZSetting::IDC_TOTALDAY, QStringLiteral("9"));
    Page()->Save();
    EXPECT_TRUE(m_prompter.keys.empty());
    EXPECT_FALSE(Page()->IsChanged());
    EXPECT_EQ(Param("TagTotalDay"), "9");
    // The hidden edits are left as the library holds them.
    EXPECT_EQ(Param("Threshold"), "<none>");
    EXPECT_EQ(Param("TagTopRecord"), "10");
}

// One dialog serves all rows, so their order counts: the last row leaves the field empty and
// expects the 12 stored by the row before it to survive.
TEST_F(GeneralPage, RecentContactCount) {
    SetParams();
    struct Case {
        const char* text;
        const char* shown;
        int stored;
    } cases[] = {{"0", "25", 25}, {"51", "25", 25}, {"x", "25", 25}, {"12", "12", 12}, {"", "", 12}};
    Open();
    for (const Case& c : cases) {
        Type(CQZSetting::IDC_RECENT, QString::fromLatin1(c.text));
        ASSERT_TRUE(Page()->IsChanged()) << c.text;
        Page()->Save();
        EXPECT_EQ(Page()->Edit(CQZSetting::IDC_RECENT)->text(), QString::fromLatin1(c.shown)) << c.text;
        EXPECT_EQ(AccountIni().GetIntKeyValue(u"iRecentContactCount", u"Setting", -1), c.stored) << c.text;
    }
}

TEST_F(GeneralPage, IsExitBothWays) {
    SetParams();
    Open();
    // With no IsExit key written, closing is the choice shown. The clicks then store 2 for
    // minimizing and 1 for closing, and choosing one radio button clears the other.
    EXPECT_TRUE(Page()->Radio(CQZSetting::IDC_CLOSE)->isChecked());
    QTest::mouseClick(Page()->Radio(CQZSetting::IDC_MINIMIZE), Qt::LeftButton, {}, QPoint(8, 11));
    EXPECT_FALSE(Page()->Radio(CQZSetting::IDC_CLOSE)->isChecked());
    Page()->Save();
    EXPECT_EQ(AccountIni().GetIntKeyValue(u"IsExit", u"Setting", -1), 2);
    QTest::mouseClick(Page()->Radio(CQZSetting::IDC_CLOSE), Qt::LeftButton, {}, QPoint(8, 11));
    EXPECT_FALSE(Page()->Radio(CQZSetting::IDC_MINIMIZE)->isChecked());
    Page()->Save();
    EXPECT_EQ(AccountIni().GetIntKeyValue(u"IsExit", u"Setting", -1), 1);
}

TEST_F(GeneralPage, AutostartEntryWrittenKeptAndRemoved) {
    SetParams();
    EXPECT_TRUE(AutostartEntryPath().startsWith(m_config.path() + QStringLiteral("/autostart/")));
    Open();
    QTest::mouseClick(Page()->Box(CQZSetting::IDC_AUTOSTART), Qt::LeftButton, {}, QPoint(8, 11));
    Page()->Save();
    // The line breaks on both sides make this match a whole line, so nothing may stand before the
    // key or after the closing quote.
    EXPECT_TRUE(Entry().contains(QStringLiteral("\nExec=\"/opt/my qz/qz\"\n"))) << Entry().toStdString();
    EXPECT_TRUE(Entry().startsWith(QStringLiteral("[Desktop Entry]\n")));

    // An entry holding another path is left alone while the box stays checked.
    WriteFile(AutostartEntryPath(), "[Desktop Entry]\nType=Application\nExec=/usr/bin/other\n");
    // Opened again so the box is filled from the replaced file; it is checked because an entry
    // exists, whatever program that entry names.
    Open();
    EXPECT_TRUE(Page()->Box(CQZSetting::IDC_AUTOSTART)->isChecked());
    // Changes some other option, so that the save has something to do while the autostart box
    // stays as it was.
    QTest::mouseClick(Page()->Box(CQZSetting::IDC_ALWAYSTOP), Qt::LeftButton, {}, QPoint(8, 11));
    Page()->Save();
    EXPECT_TRUE(Entry().contains(QStringLiteral("Exec=/usr/bin/other")));

    // Unchecking removes the entry even though it names another program.
    QTest::mouseClick(Page()->Box(CQZSetting::IDC_AUTOSTART), Qt::LeftButton, {}, QPoint(8, 11));
    Page()->Save();
    EXPECT_FALSE(QFile::exists(AutostartEntryPath()));
    EXPECT_FALSE(AutostartEntryExists());
}

// The entry's path must not follow the interface language; otherwise an entry made in one language
// would not be found after switching to the other.
TEST_F(GeneralPage, AutostartEntryNamedAlikeInBothLanguages) {
    CQZSkin::UnLoadSkin();
    CQZSkin* skin = CQZSkin::GetInstance();
    skin->m_strAppPath = QStringLiteral(QZ_TEST_BIN);
    skin->LoadSkin();
    QStringList paths, captions;
    for (int lang : {0, 1}) {
        skin->ChangeSkin(QString(), -1, lang);
        paths << AutostartEntryPath();
        captions << LangText("setting.qzsetting.autostartqz");
    }
    CQZSkin::UnLoadSkin();
    // Different captions prove that the language really changed; without that, equal paths would
    // show nothing.
    EXPECT_NE(captions[0], captions[1]);
    EXPECT_EQ(paths[0], paths[1]);
}

}  // namespace
