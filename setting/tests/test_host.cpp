// The settings dialog: opening and re-activation, the page list and categories, the load
// with its defaults, the save order and the notifications to the host.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "SettingTestSupport.h"
#include "qzbase/IniFile.h"
#include "setting/DlgWarnSetting.h"
#include "setting/PageSound.h"
#include "setting/UserSetting.h"
#include "qzui/Caption.h"
#include "setting/Setting.h"
#include "setting/SettingPage.h"
#include "skin/SmallControls.h"

namespace {

using namespace setting;
using settingtest::Pump;

// A page that refuses what it holds: its message, nothing written, still changed.
class RefusingPage : public CSettingPage, public IOption {
public:
    using CSettingPage::CSettingPage;
    // Selects where the page refuses: true makes Validate stop the save beforehand, false lets it
    // reach Save, which refuses every time.
    bool refuseValidate = false;
    // Counts the calls of Save, so a test can tell a save that was refused from one that never
    // started.
    int saves = 0;
    bool IsChanged() const override { return m_bChanged != 0; }
    void SetOptionFocus() override {}
    // The result is true when the value is refused, the opposite of Save, where false means
    // failure.
    bool Validate() override {
        if (refuseValidate) Prompter().Show(this, "test.validate.refused");
        return refuseValidate;
    }
    // Leaves m_bChanged set, so the page still counts as changed after the refusal.
    bool Save() override {
        ++saves;
        Prompter().Show(this, "test.value.refused");
        return false;
    }
    // Stands for an edit by the user. Tests call it after opening the dialog, as changes made
    // before it is shown are not counted.
    void Touch() { MarkChanged(); }

protected:
    void SetChangedFlag() override { m_bChanged = 1; }
};

// Some tests use the fixture's own m_dialog, others the shared dialog behind OpenSettings and
// SettingDialog; the two are separate objects.
class SettingHost : public settingtest::DialogFixture {
protected:
    // The shared dialog was given pointers to the fixture's host, state and tabs, so it is
    // destroyed before the fixture takes those down.
    void TearDown() override {
        DestroySettings();
        DialogFixture::TearDown();
    }
    CPageSound* Sound() { return static_cast<CPageSound*>(m_dialog->Page(SLOT_SOUND)); }
    QString Ini(const char16_t* key) { return Stored(key); }
};

// Each case drops the old dialog first, so each is a true first opening. An index without a page,
// such as 9 or 21, still shows the dialog, only with no page in it.
TEST_F(SettingHost, TheFirstOpeningShowsTheAskedPageOrNone) {
    struct Case {
        int group, index;
        bool online;
        int slot;  // -1: no page shown
    } cases[] = {
        {1, 5, true, SLOT_MONITOR}, {1, 2, true, SLOT_SOUND},  {1, 7, false, SLOT_WARN}, {0, 0, true, SLOT_USER},
        {2, 0, true, SLOT_FACE_OWN}, {1, 9, true, -1},         {1, 21, true, -1},         {2, 1, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.group << "," << c.index);
        m_dialog.reset();
        CSetting& d = Open(c.group, c.index, c.online);
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(d.IsShown());
        if (c.slot < 0) EXPECT_EQ(d.VisiblePage(), nullptr);
        else EXPECT_EQ(d.VisiblePage(), d.Page(PageSlot(c.slot)));
        // The page starts at 150 and is 154 narrower than the dialog, which leaves 4 pixels free
        // at the right edge.
        if (QWidget* page = d.VisiblePage()) EXPECT_EQ(page->geometry(), QRect(150, 26, d.width() - 154, 342));
    }
}

TEST_F(SettingHost, ReactivationReusesTheDialogAndReloads) {
    ASSERT_EQ(OpenSettings(&m_host, &m_state, &m_tabs, 1, 2, false, true), 0);
    CSetting* first = SettingDialog();
    ASSERT_NE(first, nullptr);
    auto* sound = static_cast<CPageSound*>(first->Page(SLOT_SOUND));
    EXPECT_TRUE(sound->MasterSwitch()->isChecked());
    // Closing only hides the dialog, so the pointer stays valid and the next OpenSettings returns
    // the same object.
    first->close();
    Pump();
    EXPECT_FALSE(first->isVisible());

    // A value changed behind the dialog's back is shown at the next opening.
    AccountIni().SetBoolKeyValue(false, u"EnableSound", u"Setting");
    // The request is for the warnings page, yet the sounds page shows the new value as well:
    // re-activation reloads more than the page asked for.
    ASSERT_EQ(OpenSettings(&m_host, &m_state, &m_tabs, 1, 7, false, true), 0);
    EXPECT_EQ(SettingDialog(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(sound->MasterSwitch()->isChecked());
    EXPECT_EQ(first->VisiblePage(), first->Page(SLOT_WARN));

    // Index 21 at a re-activation: the first page of the first category.
    OpenSettings(&m_host, &m_state, &m_tabs, 1, 21, false, true);
    EXPECT_EQ(first->CurrentGroup(), 0);
    EXPECT_EQ(first->VisiblePage(), first->Page(SLOT_USER));
    // Index 9 matches nothing.
    OpenSettings(&m_host, &m_state, &m_tabs, 1, 9, false, true);
    EXPECT_EQ(first->VisiblePage(), nullptr);
}

// Signing out moves the list as well as hiding the personal button. Entry 2 of the system category
// starts at 60 + 25 + 25 * 2 = 135 when online and at 105 when signed out.
TEST_F(SettingHost, SignedOutHidesThePersonalCategory) {
    for (bool online : {true, false}) {
        SCOPED_TRACE(online);
        m_dialog.reset();
        CSetting& d = Open(1, 0, online);
        EXPECT_EQ(d.ButtonWidget(CSetting::IDC_BTN_PERSONAL)->isVisible(), online);
        // The system-use button takes the personal button's place when signed out.
        EXPECT_EQ(d.ButtonWidget(CSetting::IDC_BTN_SYSUSE)->y(), online ? 60 : 30);
        int personal = 0, system = 0;
        for (const tagPageEntry& e : d.Entries()) {
            if (e.group == 0) personal += e.listed;
            if (e.group == 1) {
                ++system;
                EXPECT_EQ(e.rect.top(), (online ? 60 : 30) + 25 + 25 * e.index);
                EXPECT_EQ(e.rect.height(), 20);
            }
        }
        // The personal entries are left in the table when signed out and only lose their listed
        // mark, so the sum of the marks is 0.
        EXPECT_EQ(personal, online ? 2 : 0);
        // All eight system entries are counted, whether listed or not.
        EXPECT_EQ(system, 8);
    }
}

// The cases run in sequence on one dialog, so each starts from the layout the previous one left.
// Buttons below the open category move to the bottom, at 90 and 65 pixels above the lower edge,
// and those up to the open one are stacked at the top.
TEST_F(SettingHost, CategoryButtonsMoveAndSelectTheFirstPage) {
    CSetting& d = Open(1, 3);
    const int C = d.height();
    struct Case {
        int button, group, sysTop, uiTop;
    } cases[] = {{CSetting::IDC_BTN_PERSONAL, 0, C - 90, C - 65},
                 {CSetting::IDC_BTN_INTERFACE, 2, 58, 85},
                 {CSetting::IDC_BTN_SYSUSE, 1, 60, C - 65}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        qzui::SendCommand(d.ButtonWidget(c.button));
        EXPECT_EQ(d.CurrentGroup(), c.group);
        // The dialog was opened on index 3; a change of category must reset that to the first
        // page.
        EXPECT_EQ(d.CurrentIndex(), 0);
        EXPECT_EQ(d.ButtonWidget(CSetting::IDC_BTN_SYSUSE)->y(), c.sysTop);
        EXPECT_EQ(d.ButtonWidget(CSetting::IDC_BTN_INTERFACE)->y(), c.uiTop);
        EXPECT_NE(d.VisiblePage(), nullptr);
    }
}

TEST_F(SettingHost, AClickInThePageListShowsThatPage) {
    CSetting& d = Open(1, 0);
    const tagPageEntry* sounds = nullptr;
    for (const tagPageEntry& e : d.Entries())
        if (e.group == 1 && e.index == 2) sounds = &e;
    ASSERT_NE(sounds, nullptr);
    // The mouse events go to the dialog itself, at the centre of the entry's rectangle, and are
    // handled before the calls return, so no Pump is needed.
    QTest::mousePress(&d, Qt::LeftButton, {}, sounds->rect.center());
    QTest::mouseRelease(&d, Qt::LeftButton, {}, sounds->rect.center());
    EXPECT_EQ(d.CurrentIndex(), 2);
    EXPECT_EQ(d.VisiblePage(), d.Page(SLOT_SOUND));
    // A point outside the listed entries gives -1 rather than the nearest one.
    EXPECT_EQ(d.GetPageIndexByPoint(QPoint(5, 5)), -1);
}

// Page entries are also real buttons, which lets them be found by name and pressed without the
// mouse. The test ties a button to its entry by comparing geometry with the entry's rectangle.
TEST_F(SettingHost, ThePageListIsFoundAsNamedButtonsAndAPressShowsThePage) {
    CSetting& d = Open(1, 0);
    std::vector<QPushButton*> listed;
    // Visible and checkable together single out the entries of the open category; the count of
    // eight confirms that no other button slips in.
    for (QPushButton* b : d.findChildren<QPushButton*>())
        if (b->isVisible() && b->isCheckable()) listed.push_back(b);
    ASSERT_EQ(listed.size(), 8u);
    const tagPageEntry* sounds = nullptr;
    for (const tagPageEntry& e : d.Entries())
        if (e.group == 1 && e.index == 2) sounds = &e;
    ASSERT_NE(sounds, nullptr);
    QPushButton* button = nullptr;
    for (QPushButton* b : listed)
        if (b->geometry() == sounds->rect) button = b;
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->accessibleName(), qzui::AccessibleName(sounds->caption, QString()));
    EXPECT_FALSE(button->accessibleName().isEmpty());
    button->click();
    EXPECT_EQ(d.CurrentIndex(), 2);
    EXPECT_EQ(d.VisiblePage(), d.Page(SLOT_SOUND));
    EXPECT_TRUE(button->isChecked());
    // Another category lists its own pages.
    qzui::SendCommand(d.ButtonWidget(CSetting::IDC_BTN_PERSONAL));
    EXPECT_FALSE(button->isVisible());
}

// Loading values that differ from the defaults changes the controls, and those changes must not be
// taken for edits by the user.
TEST_F(SettingHost, OpeningNeverEnablesApplyAndTheFirstClickDoes) {
    // Stored values that differ from every default.
    CIniFile ini = AccountIni();
    ini.SetBoolKeyValue(false, u"EnableSound", u"Setting");
    ini.SetBoolKeyValue(true, u"IsNotShowWarn", u"Setting");
    ini.SetBoolKeyValue(false, u"IsDefaultSetting", u"Setting");
    ini.SetIntKey(16, u"iRevFileSize", u"Setting");
    CSetting& d = Open(1, 2);
    EXPECT_FALSE(d.IsApplyEnabled());
    EXPECT_FALSE(Sound()->IsChanged());
    EXPECT_FALSE(d.Page(SLOT_WARN)->IsChanged());
    Sound()->MasterSwitch()->click();
    EXPECT_TRUE(d.IsApplyEnabled());
    EXPECT_TRUE(Sound()->IsChanged());
}

// Create builds the pages without showing the dialog; a control that changes in that state must
// neither mark its page nor enable Apply.
TEST_F(SettingHost, AChangeWhileNotShownIsNotCounted) {
    CSetting& d = Make();
    d.Create();
    Sound()->MasterSwitch()->click();
    EXPECT_FALSE(Sound()->IsChanged());
    EXPECT_FALSE(d.IsApplyEnabled());
}

TEST_F(SettingHost, OkWithNothingChangedSendsNothingAndHides) {
    // Set before opening, because the dialog takes over the host's topmost state when it is shown.
    m_host.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    CSetting& d = Open(1, 0);
    EXPECT_TRUE(d.windowFlags() & Qt::WindowStaysOnTopHint) << "not hidden behind a host kept on top";
    d.OnbtnOK();
    Pump();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(m_host.Count(WM_SETTING_CHANGED), 0u);
    // 1746: (0, 0) at initialisation, (1, 1) when shown, (0, 1) at the close of a topmost host.
    ASSERT_EQ(m_host.Count(WM_SETTING_TOPMOST), 3u);
    // The messages are gathered with both parameters in order of arrival, so the sequence is
    // checked and not just the count.
    std::vector<std::pair<uintptr_t, intptr_t>> seen;
    for (const auto& m : m_host.messages)
        if (m.msg == WM_SETTING_TOPMOST) seen.emplace_back(m.wParam, m.lParam);
    EXPECT_EQ(seen, (std::vector<std::pair<uintptr_t, intptr_t>>{{0, 0}, {1, 1}, {0, 1}}));
    // The key is still missing, so an OK without edits does not even write the defaults.
    EXPECT_EQ(Ini(u"EnableSound"), QStringLiteral("<none>"));
}

TEST_F(SettingHost, TheDialogIsKeptOnTopOnlyOverAHostKeptOnTop) {
    CSetting& d = Open(1, 0);
    EXPECT_FALSE(d.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(d.isVisible());
}

// The position in the flag array identifies the page, 3 for sounds. The full comparison shows that
// no unchanged page reports itself.
TEST_F(SettingHost, OkAfterTheSoundsPageSendsByteThreeOnly) {
    CSetting& d = Open(1, 2);
    Sound()->MasterSwitch()->click();
    d.OnbtnOK();
    Pump();
    ASSERT_EQ(m_host.changes.size(), 1u);
    tagSettingChange expected;
    expected.flags[3] = 1;
    EXPECT_EQ(m_host.changes[0].flags, expected.flags);
    EXPECT_EQ(Ini(u"EnableSound"), QStringLiteral("0"));
    // Only the master switch was clicked, but the page saves all its values, so the default sound
    // file is written too.
    EXPECT_EQ(Ini(u"SoundMsg"), m_program + QStringLiteral("/sound/msg.wav"));
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(d.IsApplyEnabled());
    EXPECT_FALSE(Sound()->IsChanged());
}

// A changed personal page needs a signed-in user. The sounds page is changed as well, to show that
// the check comes before any page is saved.
TEST_F(SettingHost, AChangedPersonalPageWhileSignedOutSavesNothing) {
    CSetting& d = Open(1, 2, true);
    // The dialog looks at the host's state again at OK, so a sign-out after the opening still
    // counts.
    m_state.online = 0;  // signed out meanwhile
    static_cast<CUserSetting*>(d.Page(SLOT_USER))->SexList()->setCurrentIndex(1);
    Sound()->MasterSwitch()->click();
    d.OnbtnOK();
    Pump();
    EXPECT_EQ(m_prompter.keys, std::vector<std::string>{"offline.do.waining"});
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(m_host.Count(WM_SETTING_CHANGED), 0u);
    EXPECT_EQ(Ini(u"EnableSound"), QStringLiteral("<none>"));
    EXPECT_TRUE(d.IsApplyEnabled());
}

// A refusal inside Save comes too late to hold back the other pages: the sounds page is written
// and the host is told.
TEST_F(SettingHost, APageRefusingAValueLeavesTheOthersSaved) {
    CSetting& d = Make();
    auto* refusing = new RefusingPage(&d);
    // The page is replaced between Make and Open, so the dialog is opened with the refusing page
    // already in its slot.
    d.SetPage(SLOT_GENERAL, refusing);
    Open(1, 0);
    refusing->Touch();
    Sound()->MasterSwitch()->click();
    d.OnBtnapply();
    EXPECT_EQ(m_prompter.keys, std::vector<std::string>{"test.value.refused"});
    EXPECT_EQ(refusing->saves, 1);
    EXPECT_EQ(Ini(u"EnableSound"), QStringLiteral("0"));
    ASSERT_EQ(m_host.changes.size(), 1u);
    // Byte 7 is set although that page saved nothing: the flags report which pages were changed,
    // not which saves succeeded.
    EXPECT_EQ(m_host.changes[0].flags[7], 1);
    EXPECT_EQ(m_host.changes[0].flags[3], 1);
    // Apply goes off after the round even though the refusing page still counts as changed.
    EXPECT_FALSE(d.IsApplyEnabled());
}

// Personal pages are validated before the first Save of any page, so a refusal here leaves the
// file, the host and the Apply button as they were.
TEST_F(SettingHost, APersonalPageRefusingAValueStopsTheWholeSave) {
    CSetting& d = Make();
    auto* personal = new RefusingPage(&d);
    personal->refuseValidate = true;
    d.SetPage(SLOT_CONTACT, personal);
    Open(1, 2);
    personal->Touch();
    Sound()->MasterSwitch()->click();
    d.OnbtnOK();
    Pump();
    EXPECT_EQ(m_prompter.keys, std::vector<std::string>{"test.validate.refused"});
    // Zero saves shows that the stop came from Validate and not from the page's own Save, which
    // would also have refused.
    EXPECT_EQ(personal->saves, 0);
    EXPECT_EQ(Ini(u"EnableSound"), QStringLiteral("<none>"));
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.IsApplyEnabled());
    EXPECT_EQ(m_host.Count(WM_SETTING_CHANGED), 0u);
}

TEST_F(SettingHost, CancelHidesAndKeepsEditsOutOfTheFile) {
    CSetting& d = Open(1, 2);
    Sound()->MasterSwitch()->click();
    qzui::SendCommand(d.ButtonWidget(CSetting::IDC_BTN_CANCEL));
    Pump();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(Ini(u"EnableSound"), QStringLiteral("<none>"));
    // The reloaded value is shown again; the page stays changed and is saved at the next OK.
    d.OnActive(Request(1, 2));
    Pump();
    EXPECT_TRUE(Sound()->MasterSwitch()->isChecked());
    EXPECT_TRUE(Sound()->IsChanged());
}

TEST_F(SettingHost, MessagesFromPagesAndTheSkin) {
    RepaintSettings();  // no dialog yet: nothing happens
    CSetting& d = Open(1, 0);
    // A posted message waits in the queue, so Apply is only on after Pump; the repaint message
    // below is sent and handled at once.
    qzui::PostMessageTo(&d, WM_SETTING_ENABLEAPPLY, 0, 0);
    Pump();
    EXPECT_TRUE(d.IsApplyEnabled());
    qzui::SendMessageTo(&d, WM_SETTING_REPAINT, 0, 0);
    // No host window: the notifications are skipped.
    tagActivation r = Request(1, 0);
    // With a null host, both the opening and the OK have to get by without sending anything.
    r.host = nullptr;
    d.OnActive(r);
    d.OnbtnOK();
    Pump();
}

// Missing keys take defaults built from two roots: sound files lie under the program folder, the
// receive and temporary folders under the account folder.
TEST_F(SettingHost, AMissingAccountFileGivesTheDefaults) {
    CSetting& d = Open(1, 2);
    const CSettingValues& v = d.Values();
    EXPECT_EQ(v.soundFile[0], m_program + QStringLiteral("/sound/userlogin.wav"));
    EXPECT_EQ(v.soundFile[1], m_program + QStringLiteral("/sound/useradd.wav"));
    EXPECT_EQ(v.soundFile[2], m_program + QStringLiteral("/sound/msg.wav"));
    EXPECT_TRUE(v.soundEnabled[0] && v.soundEnabled[1] && v.soundEnabled[2] && v.enableSound);
    EXPECT_EQ(v.receiveFilePath, m_account + QStringLiteral("ReceiveFilePath"));
    EXPECT_EQ(v.tempDir, m_account + QStringLiteral("TempDir"));
    // Loading also creates the two default folders; the test itself never makes them.
    EXPECT_TRUE(QDir(m_account + QStringLiteral("ReceiveFilePath")).exists());
    EXPECT_TRUE(QDir(m_account + QStringLiteral("TempDir")).exists());
    EXPECT_EQ(v.showWindowKey, QStringLiteral("100190"));
    EXPECT_EQ(v.recentContactCount, 25);
    EXPECT_EQ(v.revFileSize, 2);
    EXPECT_EQ(v.realName, QStringLiteral("Zhang San"));
    // An empty stored path takes its default too; the file's own case is found.
    settingtest::WriteFile(m_account + QStringLiteral("Config.ini"), "[Setting]\nTempDir=\nSoundMsg=/x/y.wav\n");
    d.OnActive(Request(1, 2));
    // TempDir is present but empty, and an empty path is treated like a missing key. SoundMsg has
    // a value, which is used as it stands.
    EXPECT_EQ(d.Values().tempDir, m_account + QStringLiteral("TempDir"));
    EXPECT_EQ(d.Values().soundFile[2], QStringLiteral("/x/y.wav"));
}

}  // namespace
