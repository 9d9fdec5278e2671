// The hot keys page: the stored numbers and their texts, the key table, capture in the cell
// editor, defaults and the save.
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "SettingTestSupport.h"
#include "setting/ListCtrls.h"
#include "setting/RegHotKey.h"
#include "skin/SmallControls.h"

namespace {

using namespace setting;
using settingtest::Pump;

// Pins both directions of the format: key press to number and text, then number back to the same
// text. The number is a leading 1, one digit each for Ctrl, Shift and Alt, then the virtual key
// code in decimal. Ctrl + Shift + F5 is 1, 1, 1, 0 and 116, hence 1110116; Ctrl + Alt + A is 1, 1,
// 0, 1 and 65, hence 110165.
TEST(HotKeyNumbers, CombinationsGiveNumberAndText) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        int number;
        const char* text;
    } cases[] = {
        {Qt::Key_Z, Qt::NoModifier, 100190, "Alt + Z"},
        {Qt::Key_F5, Qt::NoModifier, 1000116, "F5"},
        {Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier, 1110116, "Ctrl + Shift + F5"},
        {Qt::Key_Space, Qt::ControlModifier, 1100, "Ctrl + "},
        {Qt::Key_Control, Qt::ControlModifier, 1100, "Ctrl + "},
        {Qt::Key_A, Qt::ControlModifier | Qt::AltModifier, 110165, "Ctrl + Alt + A"},
        {Qt::Key_5, Qt::KeypadModifier, 1001101, "Alt + Num 5"},
        {Qt::Key_Colon, Qt::ShiftModifier, 1010186, "Shift + ;"},
        {Qt::Key_Space, Qt::NoModifier, 1000, ""},
    };
    for (const Case& c : cases) {
        // Capture may add a modifier. Z or keypad 5 pressed alone gains Alt, while F5 alone stays
        // bare. Space, or Ctrl itself, contributes no key code, so Ctrl + Space ends after the
        // four leading digits as 1100. A shifted character falls back to its physical key: the
        // colon becomes 186, shown as a semicolon.
        const tagHotKey k = CaptureHotKey(c.key, c.mods);
        EXPECT_EQ(HotKeyNumber(k), c.number) << c.text;
        EXPECT_EQ(HotKeyText(k), QString::fromLatin1(c.text)) << c.number;
        // The number read back gives the same text.
        EXPECT_EQ(HotKeyText(DecodeHotKey(QString::number(c.number))), QString::fromLatin1(c.text));
    }
}

// Feeds stored strings straight to the decoder, including ones capture would not produce. Text too
// short to hold the digits, an unknown code such as 999 and a non-numeric tail such as abc all
// give an empty name instead of an error, while modifiers without a key keep their trailing plus
// sign.
TEST(HotKeyNumbers, StoredTextsDecode) {
    struct Case {
        const char* stored;
        const char* text;
    } cases[] = {
        {"100190", "Alt + Z"}, {"100188", "Alt + X"}, {"100165", "Alt + A"},
        // By the rule the fourth digit is Alt's: 100065 holds no modifier.
        {"100065", "A"},
        {"1", ""},         {"", ""},          {"1100", "Ctrl + "}, {"1111", "Ctrl + Shift + Alt + "},
        {"1000999", ""},   {"1000abc", ""},   {"1010220", "Shift + \\"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HotKeyText(DecodeHotKey(QString::fromLatin1(c.stored))), QString::fromUtf8(c.text)) << c.stored;
}

// Code and name are checked separately because a key can have the first without the second: Space
// maps to 32 and F13 to 124, yet both have an empty name. The keypad modifier matters, since it
// moves 0 from 48 to 96 and 9 from 57 to 105.
TEST(HotKeyNumbers, QtKeysMapToVirtualKeyCodes) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        int vk;
        const char* name;
    } cases[] = {
        {Qt::Key_A, {}, 65, "A"},          {Qt::Key_Z, {}, 90, "Z"},
        {Qt::Key_0, {}, 48, "0"},          {Qt::Key_9, {}, 57, "9"},
        {Qt::Key_F1, {}, 112, "F1"},       {Qt::Key_F12, {}, 123, "F12"},
        {Qt::Key_0, Qt::KeypadModifier, 96, "Num 0"}, {Qt::Key_9, Qt::KeypadModifier, 105, "Num 9"},
        {Qt::Key_Semicolon, {}, 186, ";"}, {Qt::Key_Comma, {}, 188, ","},
        {Qt::Key_Period, {}, 190, "."},    {Qt::Key_Slash, {}, 191, "/"},
        {Qt::Key_BracketLeft, {}, 219, "["}, {Qt::Key_Backslash, {}, 220, "\\"},
        {Qt::Key_BracketRight, {}, 221, "]"}, {Qt::Key_Apostrophe, {}, 222, "'"},
        {Qt::Key_PageUp, {}, 33, "Page Up"}, {Qt::Key_Home, {}, 36, "Home"},
        {Qt::Key_Down, {}, 40, "Down"},    {Qt::Key_Insert, {}, 45, "Ins"},
        {Qt::Key_Delete, {}, 46, "Del"},   {Qt::Key_Print, {}, 44, "Snapshot"},
        {Qt::Key_Space, {}, 32, ""},       {Qt::Key_F13, {}, 124, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VirtualKeyOf(c.key, c.mods), c.vk) << c.name;
        EXPECT_EQ(HotKeyName(c.vk), QString::fromLatin1(c.name)) << c.vk;
    }
}

// Fixture for the hot keys page. Rows 0, 1 and 2 of its list stand for ShowWindowKey, FetchMsgKey
// and SelScrKey, which is the order the tests rely on when they pass a row number and then look at
// the stored values.
class HotKeyPage : public settingtest::DialogFixture {
protected:
    CSetting& Open() { return DialogFixture::Open(1, 1); }
    // The cast is unchecked, so it holds as long as the dialog keeps a CRegHotKey in SLOT_HOTKEY.
    // The dialog must have been created first.
    CRegHotKey* Page() { return static_cast<CRegHotKey*>(m_dialog->Page(SLOT_HOTKEY)); }
    // Opens the editor of a row's hot-key cell as a double click does.
    CEditEx* Edit(int row) {
        CListCtrlEx* list = Page()->List();
        const QRect cell = list->visualItemRect(list->topLevelItem(row));
        // Takes x from the header and y from the row, aiming 10 pixels inside column 1, so the
        // click lands in the key cell whatever width column 0 has.
        const QPoint at(list->header()->sectionViewportPosition(1) + 10, cell.center().y());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        // Can be null when no editor has been opened, so callers assert the result before sending
        // keys to it.
        return list->Editor();
    }
    // The stored number sits in the user data of column 0, although the text made from it is shown
    // in column 1.
    int Data(int row) { return Page()->List()->topLevelItem(row)->data(0, Qt::UserRole).toInt(); }
};

TEST_F(HotKeyPage, FillShowsTheStoredKeysAndTheSendRadio) {
    // The ini must be written before Open, which loads the values. Only the first key is set, so
    // rows 1 and 2 show the defaults Alt + X and Alt + A.
    AccountIni().SetStringKey(u"1110116", u"ShowWindowKey", u"Setting");
    AccountIni().SetBoolKeyValue(false, u"IsCtrlEnter", u"Setting");
    Open();
    CListCtrlEx* list = Page()->List();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->CellText(0, 1), QStringLiteral("Ctrl + Shift + F5"));
    EXPECT_EQ(list->CellText(1, 1), QStringLiteral("Alt + X"));
    EXPECT_EQ(list->CellText(2, 1), QStringLiteral("Alt + A"));
    EXPECT_EQ(Data(0), 1110116);
    EXPECT_FALSE(Page()->CtrlEnterRadio()->isChecked());
    EXPECT_TRUE(Page()->EnterRadio()->isChecked());
    // Integer division sets the expected widths: 406 * 30 / 100 is 121, and 406 * 45 / 100 is 182,
    // not 183.
    EXPECT_EQ(list->header()->sectionSize(0), 406 * 30 / 100);
    EXPECT_EQ(list->header()->sectionSize(1), 406 * 45 / 100);
}

TEST_F(HotKeyPage, KeysPressedInTheCellAreCapturedAndSaved) {
    CSetting& d = Open();
    // Column 0 never opens an editor.
    CListCtrlEx* list = Page()->List();
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                       QPoint(10, list->visualItemRect(list->topLevelItem(0)).center().y()));
    // Either no editor yet or a hidden one is accepted, because the list may keep its editor
    // object between uses.
    EXPECT_FALSE(list->Editor() && list->Editor()->isVisible());

    CEditEx* editor = Edit(1);
    ASSERT_TRUE(editor && editor->isVisible());
    QTest::keyClick(editor, Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(editor->text(), QStringLiteral("Ctrl + Shift + F5"));
    // The row's number follows each key press at once, before the cell is committed, and the apply
    // button is enabled with it.
    EXPECT_EQ(Data(1), 1110116);
    EXPECT_TRUE(d.IsApplyEnabled());
    // Keys the list walks with are captured as well: Enter alone is a modifier-less key without a name.
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), QString());
    QTest::keyClick(editor, Qt::Key_Z);
    EXPECT_EQ(editor->text(), QStringLiteral("Alt + Z"));

    // A left press elsewhere in the page commits the cell.
    QTest::mouseClick(Page()->DefaultButton()->parentWidget(), Qt::LeftButton, {}, QPoint(5, 330));
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(list->CellText(1, 1), QStringLiteral("Alt + Z"));
    d.OnBtnapply();
    EXPECT_EQ(Stored(u"FetchMsgKey"), QStringLiteral("100190"));
    // The first row still holds its default, also Alt + Z, so two actions end up with the same
    // number and both are stored as they are.
    EXPECT_EQ(Stored(u"ShowWindowKey"), QStringLiteral("100190"));
    EXPECT_EQ(Stored(u"SelScrKey"), QStringLiteral("100165"));
    EXPECT_EQ(Stored(u"IsCtrlEnter"), QStringLiteral("1"));
    // Asserted, not just expected, because the next check indexes the first element. One apply
    // must give one notice, with flag 6 alone set.
    ASSERT_EQ(m_host.changes.size(), 1u);
    tagSettingChange expected;
    expected.flags[6] = 1;
    EXPECT_EQ(m_host.changes[0].flags, expected.flags);
}

// OK must take over the text of an editor that is still open, with no click elsewhere to commit it
// first. Ctrl + Space leaves a modifier without a key, and that is stored as 1100.
TEST_F(HotKeyPage, OkWithTheEditorOpenStoresWhatItShows) {
    CSetting& d = Open();
    CEditEx* editor = Edit(2);
    ASSERT_TRUE(editor);
    QTest::keyClick(editor, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(editor->text(), QStringLiteral("Ctrl + "));
    d.OnbtnOK();
    Pump();
    EXPECT_EQ(Stored(u"SelScrKey"), QStringLiteral("1100"));
    EXPECT_EQ(Page()->List()->CellText(2, 1), QStringLiteral("Ctrl + "));
    EXPECT_FALSE(Page()->IsChanged());
}

TEST_F(HotKeyPage, DefaultsRestoreTheKeysAndKeepTheRadios) {
    AccountIni().SetStringKey(u"1000116", u"ShowWindowKey", u"Setting");
    AccountIni().SetStringKey(u"1100", u"FetchMsgKey", u"Setting");
    AccountIni().SetBoolKeyValue(false, u"IsCtrlEnter", u"Setting");
    CSetting& d = Open();
    // Loading keys that differ from the defaults, here F5 and a bare Ctrl, does not count as a
    // change.
    EXPECT_FALSE(d.IsApplyEnabled());
    Page()->CtrlEnterRadio()->click();
    EXPECT_TRUE(Page()->CtrlEnterRadio()->isChecked());
    EXPECT_FALSE(Page()->EnterRadio()->isChecked());
    // The button resets the three keys but writes nothing itself; the values reach the ini through
    // the apply below.
    Page()->DefaultButton()->click();
    CListCtrlEx* list = Page()->List();
    EXPECT_EQ(list->CellText(0, 1), QStringLiteral("Alt + Z"));
    EXPECT_EQ(list->CellText(1, 1), QStringLiteral("Alt + X"));
    EXPECT_EQ(list->CellText(2, 1), QStringLiteral("Alt + A"));
    EXPECT_TRUE(Page()->CtrlEnterRadio()->isChecked());
    EXPECT_TRUE(d.IsApplyEnabled());
    d.OnBtnapply();
    EXPECT_EQ(Stored(u"ShowWindowKey"), QStringLiteral("100190"));
    EXPECT_EQ(Stored(u"FetchMsgKey"), QStringLiteral("100188"));
    EXPECT_EQ(Stored(u"IsCtrlEnter"), QStringLiteral("1"));
}

// Creates the dialog without showing it and shows the page alone. A key typed in that state must
// not mark the page changed or enable apply.
TEST_F(HotKeyPage, KeysTakeTheirCourseBeforeTheDialogIsShown) {
    CSetting& d = Make();
    d.Create();
    d.Values().showWindowKey = QStringLiteral("100190");
    // Fill has to follow the assignment, as it carries the dialog's values into the list.
    Page()->Fill();
    Page()->show();
    CEditEx* editor = Edit(0);
    ASSERT_TRUE(editor);
    QTest::keyClick(editor, Qt::Key_Q);
    EXPECT_FALSE(Page()->IsChanged());
    EXPECT_FALSE(d.IsApplyEnabled());
}

}  // namespace
