// The quick replies page: quik_replyEx.xml read and written back whole, the automatic reply
// and the minutes rule.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "SettingTestSupport.h"
#include "setting/QuikReply.h"
#include "skin/SmallControls.h"

namespace {

using namespace setting;
using settingtest::Pump;
using settingtest::ReadFile;
using settingtest::WriteFile;

// A document with three replies and one foreign element. Its declaration names no encoding, and
// the second reply is UTF-8 beyond ASCII.
const QByteArray kThree =
    "<?xml version=\"1.0\" ?>\n<Log>\n<QuikReply>Agreed</QuikReply>\n"
    "<QuikReply>\xE8\xB0\xA2\xE8\xB0\xA2</QuikReply>\n<QuikReply>In a meeting</QuikReply>\n"
    "<Other>dropped</Other></Log>\n";

TEST(QuickReplyFile, ReadAndReplace) {
    std::vector<std::string> replies;
    ASSERT_TRUE(ReadQuickReplies(kThree, &replies));
    EXPECT_EQ(replies, (std::vector<std::string>{"Agreed", "\xE8\xB0\xA2\xE8\xB0\xA2", "In a meeting"}));

    // These replies hold markup characters, an empty text and non-ASCII text. Reading them back
    // unchanged shows that escaping works in both directions and that an empty reply keeps its
    // place.
    const std::vector<std::string> written{"a < b & c", "", "\xE5\xA5\xBD"};
    // The old document serves as the base: its declaration survives without gaining an encoding,
    // while the foreign element is dropped along with the old replies.
    const QByteArray bytes = ReplaceQuickReplies(kThree, written);
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\""));
    EXPECT_FALSE(bytes.contains("encoding"));
    EXPECT_FALSE(bytes.contains("Other"));
    ASSERT_TRUE(ReadQuickReplies(bytes, &replies));
    EXPECT_EQ(replies, written);

    // Not a reply document; nor one with a second root element (its replies would be read
    // but never written back, so they would come back after every save).
    for (const char* bad : {"", "<Log>", "<Other><QuikReply>x</QuikReply></Other>", "\xFF\xFE<",
                            "<Log><QuikReply>a</QuikReply></Log><Log><QuikReply>b</QuikReply></Log>",
                            "<?xversio?n=\"1.0\" 0?>\n<Log><QuikReply>Agreed</QuikReply></Log>?>\n"
                            "<Log><QuikReply>Agreed</QuikReply></Log>\n"}) {
        // Reader and writer must refuse the same documents. The writer says so with empty bytes,
        // which a caller must not mistake for a new file content.
        EXPECT_FALSE(ReadQuickReplies(QByteArray(bad), &replies)) << bad;
        EXPECT_TRUE(ReplaceQuickReplies(QByteArray(bad), written).isEmpty()) << bad;
    }
    // A root without replies is valid, unlike an empty file. The vector was used by earlier reads,
    // so its being empty shows that the reader replaces the old content.
    ASSERT_TRUE(ReadQuickReplies("<Log/>", &replies));
    EXPECT_TRUE(replies.empty());
}

// Empty text keeps the current minutes, while a number below 5 or text that is no number becomes
// 10. So "4" gives 10, "5" stays 5, and the current value matters for "" alone.
TEST(QuickReplyFile, MinutesRule) {
    struct Case {
        const char* text;
        int current, minutes;
    } cases[] = {{"3", 20, 10}, {"4", 20, 10}, {"5", 20, 5}, {"15", 10, 15}, {"", 20, 20}, {"x", 20, 10}};
    for (const Case& c : cases) EXPECT_EQ(ResetMinutes(QString::fromLatin1(c.text), c.current), c.minutes) << c.text;
}

// Opens the replies page as index 3 of group 1 and compares it with the file in the account
// folder. A second Open reloads the same dialog, so controls may keep earlier content.
class ReplyPage : public settingtest::DialogFixture {
protected:
    // The name is appended directly, so m_account must end with a separator.
    QString File() const { return m_account + QStringLiteral("quik_replyEx.xml"); }
    CSetting& Open() { return DialogFixture::Open(1, 3); }
    CQuikReply* Page() { return static_cast<CQuikReply*>(m_dialog->Page(SLOT_REPLY)); }
    QStringList Numbers() {
        QStringList out;
        for (int i = 0; i < Page()->Numbers()->count(); ++i) out << Page()->Numbers()->itemText(i);
        return out;
    }
    // Reads through the same parser as the page, so a file that is no valid reply document fails
    // here too. EXPECT is used because gtest's ASSERT cannot stand in a function that returns a
    // value.
    std::vector<std::string> OnDisk() {
        std::vector<std::string> replies;
        EXPECT_TRUE(ReadQuickReplies(ReadFile(File()), &replies));
        return replies;
    }
};

TEST_F(ReplyPage, FillAddDeleteAndSave) {
    WriteFile(File(), kThree);
    CSetting& d = Open();
    EXPECT_EQ(Numbers(), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(Page()->Numbers()->currentIndex(), 0);
    EXPECT_EQ(Page()->ReplyEdit()->text(), QStringLiteral("Agreed"));
    EXPECT_EQ(Page()->ReplyEdit()->maxLength(), 100);

    Page()->Numbers()->setCurrentIndex(1);
    // Called by hand, since changing the index from code does not count as a user's choice.
    Page()->OnNumberSelected(1);
    EXPECT_EQ(Page()->ReplyEdit()->text(), QString::fromUtf8("\xE8\xB0\xA2\xE8\xB0\xA2"));

    Page()->ReplyEdit()->setText(QStringLiteral("Tom & Jerry <soon>"));
    // Adding appends the typed text as a new last reply and selects its number, leaving the reply
    // that was shown before unchanged.
    Page()->AddButton()->click();
    EXPECT_EQ(Numbers(), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(Page()->Numbers()->currentText(), QStringLiteral("4"));
    EXPECT_TRUE(d.IsApplyEnabled());

    // Deletes the second of four replies. The numbers are positions, so they close up to 1 to 3,
    // and the edit field goes back to the first reply.
    Page()->Numbers()->setCurrentIndex(1);
    Page()->DeleteButton()->click();
    EXPECT_EQ(Numbers(), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(Page()->ReplyEdit()->text(), QStringLiteral("Agreed"));
    d.OnBtnapply();
    EXPECT_EQ(OnDisk(), (std::vector<std::string>{"Agreed", "In a meeting", "Tom & Jerry <soon>"}));
    EXPECT_FALSE(ReadFile(File()).contains("Other"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(m_account).entryList({QStringLiteral("quik_replyEx*")}, QDir::Files),
              QStringList{QStringLiteral("quik_replyEx.xml")});
    ASSERT_EQ(m_host.changes.size(), 1u);
    // Comparing whole flag sets also shows that no flag besides 4 was raised.
    tagSettingChange expected;
    expected.flags[4] = 1;
    EXPECT_EQ(m_host.changes[0].flags, expected.flags);

    // The next fill reads what was saved.
    Open();
    EXPECT_EQ(Numbers(), (QStringList{"1", "2", "3"}));
}

TEST_F(ReplyPage, AnEmptyReplyIsRefusedAndTheLastDeleteKeepsTheText) {
    WriteFile(File(), "<Log><QuikReply>only</QuikReply></Log>");
    CSetting& d = Open();
    Page()->ReplyEdit()->clear();
    Page()->AddButton()->click();
    // The prompter records the message key instead of showing a box. The refusal leaves the list
    // and the Apply state as they were.
    EXPECT_EQ(m_prompter.keys, std::vector<std::string>{"setting.pagesetting.nullquickreply"});
    EXPECT_EQ(Numbers(), QStringList{"1"});
    EXPECT_FALSE(d.IsApplyEnabled());
    Page()->ReplyEdit()->setText(QStringLiteral("typed"));
    Page()->Numbers()->setCurrentIndex(0);
    Page()->DeleteButton()->click();
    EXPECT_TRUE(Numbers().isEmpty());
    // With no reply left there is nothing to load into the field, so the typed text stays for a
    // further Add.
    EXPECT_EQ(Page()->ReplyEdit()->text(), QStringLiteral("typed"));
    // Nothing selected: delete does nothing.
    Page()->DeleteButton()->click();
    d.OnBtnapply();
    // OnDisk also requires a readable document, so deleting the last reply must leave a root
    // without replies and not an empty file.
    EXPECT_TRUE(OnDisk().empty());
}

TEST_F(ReplyPage, AMissingFileShowsNoRepliesAndTheAutomaticReplyIsSavedAnyway) {
    CSetting& d = Open();
    EXPECT_TRUE(Numbers().isEmpty());
    // The switch is on by default, so this click turns it off, hence the "0" below.
    Page()->AutoReplySwitch()->click();
    // The keys go in at the cursor of a field that may already hold text, which is why just the
    // end of the stored value is compared.
    QTest::keyClicks(Page()->AutoReplyEdit(), "Back at 3");
    d.OnBtnapply();
    EXPECT_FALSE(QFile::exists(File()));
    EXPECT_EQ(Stored(u"IsAutoReply"), QStringLiteral("0"));
    EXPECT_TRUE(Stored(u"AutoReply").endsWith(QStringLiteral("Back at 3")));
    // Untouched settings of the page are stored with the rest, here as 10 minutes with the status
    // change on.
    EXPECT_EQ(Stored(u"iResetStatusTime"), QStringLiteral("10"));
    EXPECT_EQ(Stored(u"IsResetStatus"), QStringLiteral("1"));

    // An unreadable file is left as it is.
    WriteFile(File(), "<Log><QuikReply>broken");
    Open();
    EXPECT_TRUE(Numbers().isEmpty());
    // Makes a change that belongs to the account file, so the save runs for this page while the
    // broken reply file must keep its bytes.
    Page()->ResetSwitch()->click();
    d.OnBtnapply();
    EXPECT_EQ(ReadFile(File()), QByteArray("<Log><QuikReply>broken"));
    EXPECT_EQ(Stored(u"IsResetStatus"), QStringLiteral("0"));
}

TEST_F(ReplyPage, TheMinutesField) {
    // The box is editable: 15 is shown as text although no entry matches, so its index is -1. The
    // last case is 30, which the check for 0 after the loop relies on.
    struct Case {
        int stored;
        const char* shown;
        int index;
    } cases[] = {{15, "15", -1}, {20, "20", 2}, {5, "5", 0}, {30, "30", 3}};
    for (const Case& c : cases) {
        AccountIni().SetIntKey(c.stored, u"iResetStatusTime", u"Setting");
        Open();
        EXPECT_EQ(Page()->MinutesBox()->currentText(), QString::fromLatin1(c.shown)) << c.stored;
        EXPECT_EQ(Page()->MinutesBox()->currentIndex(), c.index) << c.stored;
    }
    // 0 leaves the box as it was.
    AccountIni().SetIntKey(0, u"iResetStatusTime", u"Setting");
    Open();
    EXPECT_EQ(Page()->MinutesBox()->currentText(), QStringLiteral("30"));

    // Typing 3 is no change by itself; saved with another change it stores 10 and shows it.
    AccountIni().SetIntKey(20, u"iResetStatusTime", u"Setting");
    CSetting& d = Open();
    QLineEdit* field = Page()->MinutesBox()->lineEdit();
    // Selecting the old text first makes the typed key replace it; otherwise the field would hold
    // both.
    field->selectAll();
    QTest::keyClicks(field, "3");
    EXPECT_FALSE(d.IsApplyEnabled());
    QTest::keyClicks(field, "0");  // 30 counts
    EXPECT_TRUE(d.IsApplyEnabled());
    // Apply was enabled by the 30 and stays so when the text becomes 3 again. The save then
    // applies the minutes rule, where 3 is below 5 and becomes 10.
    field->selectAll();
    QTest::keyClicks(field, "3");
    d.OnBtnapply();
    EXPECT_EQ(Stored(u"iResetStatusTime"), QStringLiteral("10"));
    EXPECT_EQ(Page()->MinutesBox()->currentText(), QStringLiteral("10"));

    // Choosing an entry counts only while the status change is on as loaded.
    Page()->MinutesBox()->setCurrentIndex(3);
    Page()->OnMinutesSelected(3);
    EXPECT_TRUE(d.IsApplyEnabled());
    // Turns the status change off before saving. The chosen 30 is still stored, because the change
    // was on when the page was loaded.
    Page()->ResetSwitch()->click();
    d.OnBtnapply();
    EXPECT_EQ(Stored(u"iResetStatusTime"), QStringLiteral("30"));
    Open();
    // This time the page was loaded with the status change off, so choosing another entry does not
    // count.
    Page()->MinutesBox()->setCurrentIndex(0);
    Page()->OnMinutesSelected(0);
    EXPECT_FALSE(d.IsApplyEnabled());
}

TEST_F(ReplyPage, AFailedWriteLeavesTheOldFileWhole) {
    WriteFile(File(), kThree);
    CSetting& d = Open();
    Page()->ReplyEdit()->setText(QStringLiteral("new"));
    Page()->AddButton()->click();
    // The folder refuses new files: the temporary file cannot be made.
    QFile::setPermissions(m_account, QFile::ReadOwner | QFile::ExeOwner);
    // Must be tried while the folder is locked. Some users, such as root, can create files
    // regardless, and the test would then prove nothing.
    const bool enforced = !QFile(m_account + QStringLiteral("probe")).open(QIODevice::WriteOnly);
    d.OnBtnapply();
    // Rights are given back before the skip and the check, so the folder can be cleaned up however
    // the test ends.
    QFile::setPermissions(m_account, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!enforced) GTEST_SKIP() << "permissions are not enforced for this user";
    // The old replies survive because the new text goes to a temporary file first; writing
    // straight into the existing file would not need rights on the folder.
    EXPECT_EQ(ReadFile(File()), kThree);
}

}  // namespace
