// The search edit, the hint edit and the icon combo box, driven with real key and mouse events.
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "DialogFixture.h"
#include "qzui/controls/SearchEdit.h"

namespace {

// Records every call in order as one line each.
class Recorder : public CEditFilterNotify {
public:
    // Keeps the text in the same list as the other calls, so one comparison covers both the
    // content and the order.
    void OnEditTextChange(QString text) override { calls.push_back("text:" + text); }
    void OnEditReturn() override { calls.push_back("return"); }
    void OnEditEscape() override { calls.push_back("escape"); }
    void OnEditArrowUp() override { calls.push_back("up"); }
    void OnEditArrowDown() override { calls.push_back("down"); }
    void OnEditMouseLeave() override { calls.push_back("leave"); }
    QStringList calls;
};

class SearchEdit : public DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        // Points the application path at the fixture's own folder, after the base class has set it
        // up. An icon written by WriteCancelIcon() is found there, and a test that writes none
        // gets none.
        QZ_Base::SetAppPath((m_root + u'/').toStdU16String());
    }
    void WriteCancelIcon() const { Picture("Res/DOCSHELF/Cancel.ico", QColor(200, 0, 0), 16); }
    static void Click(QWidget* w, QPoint at) {
        Mouse(w, QEvent::MouseButtonPress, at);
        Mouse(w, QEvent::MouseButtonRelease, at);
    }
    // The edits hold on to the recorder passed to them, so it must outlive them; as a fixture
    // member it does.
    Recorder m_rec;
};

TEST_F(SearchEdit, EveryUserEditReportsTheWholeTextAndProgramChangesDoNot) {
    CEditFilter edit(m_rec);
    edit.resize(120, 22);
    edit.show();
    QTest::keyClicks(&edit, "ab");
    // One report per key, each with the whole text so far and not just the new character.
    EXPECT_EQ(m_rec.calls, (QStringList{"text:a", "text:ab"}));

    m_rec.calls.clear();
    QTest::keyClick(&edit, Qt::Key_Backspace);
    // Brings the caret in front of the remaining "a", as Delete at the end of the text would
    // remove nothing and report nothing.
    edit.setCursorPosition(0);
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(m_rec.calls, (QStringList{"text:a", "text:"}));

    m_rec.calls.clear();
    // A change made through setText() stays silent, so a program that fills the field does not
    // trigger its own filter.
    edit.setText("filter");
    EXPECT_TRUE(m_rec.calls.isEmpty());

    // Cut and paste (keyboard or menu alike) report too.
    edit.selectAll();
    edit.cut();
    edit.paste();
    // Although called from code, cut() and paste() count as user edits: first the emptied text,
    // then the pasted one.
    EXPECT_EQ(m_rec.calls, (QStringList{"text:", "text:filter"}));
}

TEST_F(SearchEdit, EnterEscapeAndArrowsAreReportedOnceAndConsumed) {
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* edit = new CEditFilter(m_rec, &dialog);
    auto* ok = new QPushButton("OK", &dialog);
    // The default button makes a leak visible: an Enter that the edit lets through would click OK,
    // and an Escape would reject the dialog.
    ok->setDefault(true);
    layout->addWidget(edit);
    layout->addWidget(ok);
    int pressed = 0;
    QObject::connect(ok, &QPushButton::clicked, [&] { ++pressed; });
    bool rejected = false;
    QObject::connect(&dialog, &QDialog::rejected, [&] { rejected = true; });
    dialog.show();
    // A widget gets the keyboard focus only in the active window, so this has to come before
    // setFocus().
    QApplication::setActiveWindow(&dialog);
    edit->setFocus();
    edit->setText("abc");
    // In the middle of "abc" a caret move to either end would be noticed at the end of the test.
    edit->setCursorPosition(1);

    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Enter);
    QTest::keyClick(edit, Qt::Key_Escape);
    QTest::keyClick(edit, Qt::Key_Up);
    QTest::keyClick(edit, Qt::Key_Down);
    QApplication::processEvents();
    // Return and the keypad's Enter give the same call, and each key is reported exactly once.
    EXPECT_EQ(m_rec.calls, (QStringList{"return", "return", "escape", "up", "down"}));
    EXPECT_EQ(pressed, 0);
    EXPECT_FALSE(rejected);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(edit->cursorPosition(), 1);  // the arrows did not move the caret
}

TEST_F(SearchEdit, TheCancelAreaClearsAndReportsOnlyInsideIt) {
    WriteCancelIcon();
    struct Case {
        int fromRight;
        bool clears;
    };
    // The area reaches from 4 to 20 pixels before the right edge, both included. In an edit 150
    // wide that is x 130 to 146, so 129 and 147 leave the text alone.
    for (const Case& c : {Case{10, true}, Case{20, true}, Case{4, true}, Case{21, false}, Case{3, false}}) {
        SCOPED_TRACE(c.fromRight);
        // A recorder for each case, declared before the edit so that it is destroyed after it.
        Recorder rec;
        CEditFilter edit(rec);
        edit.resize(150, 22);
        edit.SetHasCancel(true, 0);
        EXPECT_FALSE(edit.CancelIcon().isNull());
        edit.setText("abc");
        Click(&edit, QPoint(edit.width() - c.fromRight, 5));
        if (c.clears) {
            EXPECT_EQ(edit.text(), "");
            // The empty text is reported before the escape, so a listener has dropped its filter
            // by the time it is told to close.
            EXPECT_EQ(rec.calls, (QStringList{"text:", "escape"}));
        } else {
            EXPECT_EQ(edit.text(), "abc");
            EXPECT_TRUE(rec.calls.isEmpty());
        }
    }
}

TEST_F(SearchEdit, WithoutTheIconFileTheCancelAreaStillClearsAndWithoutTheFlagNothing) {
    CEditFilter plain(m_rec);
    plain.resize(150, 22);
    plain.setText("abc");
    // Ten pixels from the right edge, inside the area that would clear the text if the flag were
    // set.
    Click(&plain, QPoint(140, 5));
    EXPECT_EQ(plain.text(), "abc");
    EXPECT_TRUE(m_rec.calls.isEmpty());

    plain.SetHasCancel(true);
    // No icon was written for this test. The area goes by position alone, so the same click now
    // clears the text.
    EXPECT_TRUE(plain.CancelIcon().isNull());
    Click(&plain, QPoint(140, 5));
    EXPECT_EQ(plain.text(), "");
    EXPECT_EQ(m_rec.calls, (QStringList{"text:", "escape"}));
}

TEST_F(SearchEdit, TheCancelIconIsDrawnAtTheRightEnd) {
    WriteCancelIcon();
    CEditFilter edit(m_rec);
    edit.resize(150, 22);
    edit.SetHasCancel(true);
    const QImage shot = Render(&edit);
    // Pixel 141 is eight to the right of 133, which is 17 before the right end, so it falls well
    // within a 16 pixel icon there.
    EXPECT_EQ(Pixel(shot, 150 - 17 + 8, 6), QColor(200, 0, 0));
    // Guards against the colour being spread over the whole edit.
    EXPECT_NE(Pixel(shot, 60, 11), QColor(200, 0, 0));
}

TEST_F(SearchEdit, TheMouseLeavingIsReported) {
    CEditFilter edit(m_rec);
    Leave(&edit);
    EXPECT_EQ(m_rec.calls, QStringList{"leave"});
}

TEST_F(SearchEdit, SixCharactersAreRefusedInNames) {
    struct Case {
        const char* text;
        bool illegal;
    };
    // Refused are ; > < ' * and |, wherever they stand in the text. Empty and blank names pass, so
    // a caller has to reject those separately.
    for (const Case& c : {Case{"a;b", true}, Case{"a-b", false}, Case{"", false}, Case{"   ", false},
                          Case{"a>b", true}, Case{"<", true}, Case{"it's", true}, Case{"a*", true},
                          Case{"x|y", true}, Case{"plain name.txt", false}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CEditFilter::DetectionIllegalCharacters(QString::fromUtf8(c.text)), c.illegal);
    }
}

TEST_F(SearchEdit, TheHintShowsWhileEmptyAndUnfocusedAndIsNeverTheText) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new CMyEdit(&window);
    auto* other = new QPushButton("x", &window);
    layout->addWidget(edit);
    layout->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    // The hint shows only without the focus, so another widget has to hold it first.
    other->setFocus();

    edit->SetDefaultText(L"Search");
    edit->SetDefaultText(static_cast<const wchar_t*>(nullptr));  // null changes nothing
    EXPECT_EQ(edit->GetDefaultText(), "Search");
    EXPECT_EQ(edit->placeholderText(), "Search");
    EXPECT_EQ(edit->text(), "");

    edit->setFocus();
    QApplication::processEvents();
    // The checks that follow would mean nothing if the focus had not arrived.
    ASSERT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->placeholderText(), "");
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(edit->placeholderText(), "Search");

    // Typed text stays, even the hint's own words.
    for (const char* typed : {"notes", "Search"}) {
        // The second word equals the hint. An edit that kept the hint as its text and wiped it on
        // focus would lose what the user typed here.
        edit->setFocus();
        QApplication::processEvents();
        // Removes the word typed in the previous round.
        edit->clear();
        QTest::keyClicks(edit, typed);
        other->setFocus();
        QApplication::processEvents();
        edit->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(edit->text(), typed);
        EXPECT_EQ(edit->cursorPosition(), int(strlen(typed)));
    }
}

TEST_F(SearchEdit, IconComboItemsAreFileIconsWithAFallbackSelection) {
    Write("a.txt", "a");
    Write("b.txt", "b");
    CIconComboBox combo;
    EXPECT_EQ(combo.SelectIcon(Path("a.txt")), -1);  // empty list
    EXPECT_EQ(combo.currentIndex(), -1);
    // A file that does not exist adds no item, so the list stays empty.
    EXPECT_EQ(combo.AddIcon(Path("missing.txt")), -1);
    EXPECT_EQ(combo.count(), 0);

    EXPECT_EQ(combo.AddIcon(Path("a.txt")), 0);
    EXPECT_EQ(combo.AddIcon(Path("b.txt")), 1);
    // The same path may be listed twice; the order is now b, a, b, which puts a.txt at index 1.
    EXPECT_EQ(combo.InsertIcon(0, Path("b.txt")), 0);
    EXPECT_EQ(combo.itemText(1), Path("a.txt"));
    EXPECT_FALSE(combo.itemIcon(1).isNull());

    EXPECT_EQ(combo.SelectIcon(Path("a.txt")), 1);
    // An unknown path selects item 0 as long as there is one; -1 comes back only for the empty
    // list above.
    EXPECT_EQ(combo.SelectIcon(Path("A.TXT")), 0);  // exact text only; else item 0
    EXPECT_EQ(combo.SelectIcon(Path("none")), 0);

    // The result is the number of items left, not the index of the one removed.
    EXPECT_EQ(combo.DeleteIcon(Path("a.txt")), 2);
    EXPECT_EQ(combo.findText(Path("a.txt")), -1);
    EXPECT_EQ(combo.AddString("plain"), 2);
    // The list has three items by now, so index 5 is out of range and nothing is deleted.
    EXPECT_EQ(combo.DeleteString(5), -1);

    EXPECT_EQ(combo.MeasureItem(), combo.IconHeight() + 2);
    // The open list measures its items so.
    combo.showPopup();
    // Left at its defaults, so the height must come from the delegate and not from the option.
    QStyleOptionViewItem opt;
    EXPECT_EQ(combo.view()->itemDelegate()->sizeHint(opt, combo.model()->index(0, 0)).height(), combo.IconHeight() + 2);
    combo.hidePopup();
}

TEST_F(SearchEdit, TheIconComboListShowsAPlainItemsText) {
    CIconComboBox combo;
    combo.AddString(QStringLiteral("demo02"));
    // The empty item is the yardstick: drawn the same way, it can differ from the first only by
    // the text.
    combo.AddString(QString());
    // Each call paints one item on a white image of its own, through the same record the combo box
    // is handed for drawing.
    auto draw = [&combo](int item) {
        QImage image(120, combo.MeasureItem(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        CIconComboBox::DrawItemRecord record;
        record.dc = &painter;
        record.rcItem = image.rect();
        record.itemID = item;
        combo.DrawItem(record);
        return image;
    };
    EXPECT_NE(draw(0), draw(1)) << "the account's name is drawn";
}

TEST_F(SearchEdit, TheClosedComboShowsTheCurrentIconOnlyWhenOneIsSelected) {
    Write("a.txt", "a");
    CIconComboBox combo;
    combo.resize(80, 40);
    combo.AddIcon(Path("a.txt"));
    // A QComboBox selects the first item added to an empty list by itself, so the selection has to
    // be taken away for the first picture.
    combo.setCurrentIndex(-1);
    const QImage none = Render(&combo);
    // Selects by index here, where the other tests pass a path.
    combo.SelectIcon(0);
    const QImage one = Render(&combo);
    EXPECT_NE(none, one);
}

}  // namespace
