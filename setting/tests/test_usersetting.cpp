// The personal pages: the user's record shown and written back, the signature's ampersands,
// birthdays, permissions, the face box and the refusal of illegal characters.
#include <QComboBox>
#include <QDateEdit>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include "SettingTestSupport.h"
#include "setting/UserSetting.h"
#include "skin/SmallControls.h"

namespace {

using namespace setting;
using settingtest::Pump;

// The record holds each ampersand doubled, and the page shows it single. The last case starts from
// text that already has a pair: "a&&b&" is stored as "a&&&&b&&" and must come back unchanged.
TEST(PersonalValues, SignatureAmpersands) {
    EXPECT_EQ(SignatureToRecord(QStringLiteral("Tom & Jerry")), QStringLiteral("Tom && Jerry"));
    EXPECT_EQ(SignatureFromRecord(QStringLiteral("Tom && Jerry")), QStringLiteral("Tom & Jerry"));
    EXPECT_EQ(SignatureFromRecord(SignatureToRecord(QStringLiteral("a&&b&"))), QStringLiteral("a&&b&"));
}

// A birthday is stored as the number of days since 1 January 1892, with 0 for none, which is shown
// as 1 January 1980. That date is day 32141, so it is stored as 0, while its neighbours 32140 and
// 32142 keep their own numbers. The largest count accepted is 3615897; one more is shown as none.
TEST(PersonalValues, BirthdayDayCounts) {
    struct Case {
        uint32_t days;
        QDate shown;
        uint32_t stored;
    } cases[] = {
        {0, {1980, 1, 1}, 0},
        {1, {1892, 1, 2}, 1},
        {32140, {1979, 12, 31}, 32140},
        {32141, {1980, 1, 1}, 0},  // the day that stands for none
        {32142, {1980, 1, 2}, 32142},
        {3615897, QDate(1892, 1, 1).addDays(3615897), 3615897},
        {3615898, {1980, 1, 1}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BirthdayShown(c.days), c.shown) << c.days;
        EXPECT_EQ(BirthdayStored(c.shown), c.stored) << c.days;
    }
    // The first day has count 0, the same as no birthday, so it cannot be read back and stands
    // outside the table.
    EXPECT_EQ(BirthdayStored(QDate(1892, 1, 1)), 0u);
}

// The longer side is scaled to 129 and the shorter one is rounded down and centred. For 200 x 100
// the height is 129 * 100 / 200 = 64, and (129 - 64) / 2 = 32 is added to the top. For 300 x 299
// the height is 128 and the spare pixel gives no offset. An empty picture takes the full square.
TEST(PersonalValues, FaceBoxes) {
    const QPoint o(295, 16);
    struct Case {
        int w, h;
        QRect box;
    } cases[] = {
        {200, 100, QRect(295, 16 + 32, 129, 64)},   // wide: centred vertically
        {100, 200, QRect(295 + 32, 16, 64, 129)},   // tall: centred horizontally
        {129, 129, QRect(295, 16, 129, 129)},
        {300, 299, QRect(295, 16, 129, 128)},
        {0, 0, QRect(295, 16, 129, 129)},
    };
    for (const Case& c : cases) EXPECT_EQ(FaceBox(c.w, c.h, o), c.box) << c.w << "x" << c.h;
}

class PersonalPages : public settingtest::DialogFixture {
protected:
    // The record is filled in before a dialog is opened, since the pages show what they find in
    // it. The signature is in its stored form, with the ampersand doubled, and all four
    // permissions are granted, so a test that needs a locked control has to withdraw them.
    void SetUp() override {
        DialogFixture::SetUp();
        tagUserInfo& u = m_state.user;
        u.sex = 1;
        u.position = "Engineer";
        u.signature = "Tom && Jerry";
        u.depart = "Head office / Development";
        u.mobile = "13800000000";
        u.nativeplace = "Hangzhou";
        u.birthday = 0;
        m_state.perm1071 = m_state.perm1072 = m_state.perm1073 = m_state.perm1074 = 1;
    }
    CSetting& Open(int index = 0) { return DialogFixture::Open(0, index); }
    // This cast and the next are unchecked; they need an open dialog and the expected page type in
    // the slot.
    CUserSetting* User() { return static_cast<CUserSetting*>(m_dialog->Page(SLOT_USER)); }
    CUserContact* Contact() { return static_cast<CUserContact*>(m_dialog->Page(SLOT_CONTACT)); }
    // The name is added straight to the account folder, which must therefore end in a slash.
    // EXPECT_TRUE is used because the ASSERT macros cannot leave a function that returns a value.
    QString Picture(const char* name, int w, int h) {
        const QString path = m_account + QString::fromLatin1(name);
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(path));
        return path;
    }
};

TEST_F(PersonalPages, FillShowsTheRecordAndSaveWritesItBack) {
    CSetting& d = Open();
    EXPECT_EQ(User()->NameEdit()->text(), QStringLiteral("Zhang San"));
    EXPECT_FALSE(User()->NameEdit()->isEnabled());
    EXPECT_EQ(User()->SexList()->currentIndex(), 1);
    EXPECT_EQ(User()->DepartEdit()->text(), QStringLiteral("Head office / Development"));
    EXPECT_EQ(User()->SignatureEdit()->text(), QStringLiteral("Tom & Jerry"));
    // Filling the fields must not look like an edit, so Apply stays disabled until the first real
    // change.
    EXPECT_FALSE(d.IsApplyEnabled());

    User()->SexList()->setCurrentIndex(0);
    User()->PositionEdit()->setText(QStringLiteral("Manager"));
    User()->SignatureEdit()->setText(QStringLiteral("Rock & roll"));
    EXPECT_TRUE(d.IsApplyEnabled());
    d.OnBtnapply();
    EXPECT_EQ(m_state.user.sex, 0);
    EXPECT_EQ(m_state.user.position, "Manager");
    EXPECT_EQ(m_state.user.signature, "Rock && roll");
    EXPECT_EQ(m_state.user.realname, "Zhang San");
    EXPECT_EQ(Stored(u"UserFace"), QStringLiteral("<none>")) << "no new face, no face key";
    ASSERT_EQ(m_host.changes.size(), 1u);
    tagSettingChange expected;
    expected.flags[0] = 1;
    // The whole flag set is compared, so this also fails if a flag other than the first is raised,
    // such as the one for a new face.
    EXPECT_EQ(m_host.changes[0].flags, expected.flags);
}

// The code 2 is shown as the first entry. Saving an unrelated field then writes the list's index
// back, so the record's 2 becomes 0 although the list was not touched.
TEST_F(PersonalPages, AnySexCodeButOneIsMale) {
    m_state.user.sex = 2;
    CSetting& d = Open();
    EXPECT_EQ(User()->SexList()->currentIndex(), 0);
    User()->PositionEdit()->setText(QStringLiteral("Clerk"));
    d.OnBtnapply();
    EXPECT_EQ(m_state.user.sex, 0);
}

// The controls are set from the permissions when the dialog is opened, which is why it is opened a
// second time. The first two permissions are enough for the face button, the birthday and the
// contact fields.
TEST_F(PersonalPages, PermissionsEnableTheControls) {
    m_state.perm1071 = m_state.perm1072 = m_state.perm1073 = m_state.perm1074 = 0;
    Open();
    EXPECT_FALSE(User()->ChangeFaceButton()->isEnabled());
    EXPECT_FALSE(User()->SignatureEdit()->isEnabled());
    EXPECT_FALSE(User()->PositionEdit()->isEnabled());
    EXPECT_FALSE(Contact()->BirthdayPicker()->isEnabled());
    // Relies on the field values running from 0 up to F_COUNT without gaps.
    for (int f = 0; f < CUserContact::F_COUNT; ++f) EXPECT_FALSE(Contact()->Edit(CUserContact::Field(f))->isEnabled());
    m_state.perm1071 = m_state.perm1072 = 1;
    Open();
    EXPECT_TRUE(User()->ChangeFaceButton()->isEnabled());
    EXPECT_TRUE(Contact()->BirthdayPicker()->isEnabled());
    for (int f = 0; f < CUserContact::F_COUNT; ++f) EXPECT_TRUE(Contact()->Edit(CUserContact::Field(f))->isEnabled());
}

// Both fields hold refused characters, yet one message comes and it is the signature's. Only when
// that field is corrected does the next save reach the position.
TEST_F(PersonalPages, TheSignatureIsTestedBeforeThePosition) {
    CSetting& d = Open();
    User()->SignatureEdit()->setText(QStringLiteral("a|b"));
    User()->PositionEdit()->setText(QStringLiteral("<boss>"));
    d.OnBtnapply();
    ASSERT_EQ(m_prompter.texts.size(), 1u);
    EXPECT_EQ(m_prompter.texts[0], LangText("signature.illegalCharacters.do.waining") + QStringLiteral("\n\r\n\r") +
                                       LangText("waining.illegalCharacters.do.waining"));
    // The record keeps its old text, Apply stays enabled for another try and the host is told
    // nothing.
    EXPECT_EQ(m_state.user.signature, "Tom && Jerry");
    EXPECT_TRUE(d.IsApplyEnabled());
    EXPECT_EQ(m_host.Count(WM_SETTING_CHANGED), 0u);

    User()->SignatureEdit()->setText(QStringLiteral("fine"));
    d.OnBtnapply();
    ASSERT_EQ(m_prompter.texts.size(), 2u);
    EXPECT_TRUE(m_prompter.texts[1].startsWith(LangText("duties.illegalCharacters.do.waining")));
}

// The e-mail is filled in first here, but the mobile number is the one reported, so the order of
// the tests is the page's own.
TEST_F(PersonalPages, ContactFieldsAreTestedInOrder) {
    CSetting& d = Open(1);
    Contact()->Edit(CUserContact::F_EMAIL)->setText(QStringLiteral("a'b@example.test"));
    Contact()->Edit(CUserContact::F_MOBILE)->setText(QStringLiteral("138>"));
    d.OnBtnapply();
    ASSERT_EQ(m_prompter.texts.size(), 1u);
    EXPECT_TRUE(m_prompter.texts[0].startsWith(LangText("mobile.illegalCharacters.do.waining")));
    EXPECT_EQ(m_state.user.mobile, "13800000000");
}

TEST_F(PersonalPages, ContactDetailsAndTheBirthday) {
    CSetting& d = Open(1);
    EXPECT_EQ(Contact()->BirthdayPicker()->date(), QDate(1980, 1, 1));
    EXPECT_EQ(Contact()->Edit(CUserContact::F_ADDRESS)->text(), QStringLiteral("Hangzhou"));
    // Saved without touching the picker, no birthday stays none.
    Contact()->Edit(CUserContact::F_HOMEPAGE)->setText(QStringLiteral("https://example.test/zhang"));
    d.OnBtnapply();
    EXPECT_EQ(m_state.user.birthday, 0u);
    EXPECT_EQ(m_state.user.homepage, "https://example.test/zhang");
    EXPECT_EQ(m_state.user.nativeplace, "Hangzhou");
    ASSERT_EQ(m_host.changes.size(), 1u);
    // Contact details raise the flag at index 2 and leave the one for the user's record at 0.
    EXPECT_EQ(m_host.changes[0].flags[2], 1);
    EXPECT_EQ(m_host.changes[0].flags[0], 0);

    Contact()->BirthdayPicker()->setDate(QDate(1990, 5, 17));
    EXPECT_TRUE(d.IsApplyEnabled());
    d.OnBtnapply();
    // From 1 January 1892 to 1 January 1980 is 32141 days, and 3789 more lead to 17 May 1990, so
    // the stored count is 35930.
    EXPECT_EQ(m_state.user.birthday, uint32_t(QDate(1892, 1, 1).daysTo(QDate(1990, 5, 17))));
    // Opened afresh so that the date shown comes from the saved record, not from the picker that
    // was just set.
    Open(1);
    EXPECT_EQ(Contact()->BirthdayPicker()->date(), QDate(1990, 5, 17));
}

// Return pressed in an edit both saves the page and closes the dialog.
TEST_F(PersonalPages, EnterActsAsOk) {
    CSetting& d = Open(1);
    Contact()->Edit(CUserContact::F_PHONE)->setText(QStringLiteral("0571-1234"));
    QTest::keyClick(Contact()->Edit(CUserContact::F_PHONE), Qt::Key_Return);
    Pump();
    EXPECT_EQ(m_state.user.telephone, "0571-1234");
    EXPECT_FALSE(d.isVisible());
}

TEST_F(PersonalPages, ANewFaceIsShownInItsBoxAndStoredOnSave) {
    const QString tall = Picture("tall.png", 100, 200);
    CSetting& d = Open();
    // Starts with a text no stored face would have, so finding it empty later proves that the
    // chooser was called and got an empty path.
    QString preset = QStringLiteral("unset");
    User()->SetFaceChooser([&](QWidget*, const QString& stored, QString* chosen) {
        preset = stored;
        *chosen = tall;
        return true;
    });
    User()->ChangeFaceButton()->click();
    EXPECT_EQ(preset, QString());
    EXPECT_TRUE(User()->IsFaceChanged());
    // The 100 x 200 picture is drawn 64 wide and 129 high, moved 32 to the right.
    EXPECT_EQ(User()->FaceButton()->geometry(), FaceBox(100, 200, CUserSetting::kFaceOrigin));
    EXPECT_TRUE(d.IsApplyEnabled());
    d.OnBtnapply();
    EXPECT_EQ(Stored(u"UserFace"), tall);
    ASSERT_EQ(m_host.changes.size(), 1u);
    EXPECT_EQ(m_host.changes[0].flags[0], 1);
    // A new face raises its own flag besides the one for the user's record.
    EXPECT_EQ(m_host.changes[0].flags[1], 1);
    EXPECT_FALSE(User()->IsFaceChanged());

    // The chooser gets the stored face; a cancelled chooser changes nothing.
    const QString wide = Picture("wide.png", 300, 150);
    User()->SetFaceChooser([&](QWidget*, const QString& stored, QString*) {
        preset = stored;
        // Returning false stands for a cancelled chooser; the path it leaves in its last argument
        // must not be used.
        return false;
    });
    User()->ChangeFaceButton()->click();
    EXPECT_EQ(preset, tall);
    EXPECT_FALSE(User()->IsFaceChanged());
    EXPECT_FALSE(d.IsApplyEnabled());
    // The face shown at a fill is the stored one.
    AccountIni().SetStringKey(wide.toStdU16String(), u"UserFace", u"Setting");
    // The settings were changed directly, so only a new fill can bring in the wide picture, drawn
    // 129 x 64.
    Open();
    EXPECT_EQ(User()->FaceButton()->geometry(), FaceBox(300, 150, CUserSetting::kFaceOrigin));
}

}  // namespace
