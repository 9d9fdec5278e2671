// The message viewer offscreen with a fixed clock: line layouts, header formats, history
// pictures, the bitmap-fed reader, the context menu.
#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QTest>

#include "EditorFixture.h"
#include "qzui/WndMsg.h"
#include "skin/MsgRichEditView.h"

namespace {

// Counts the window messages it receives.
class Parent : public QWidget {
public:
    std::vector<uint32_t> msgs;

protected:
    // Window messages are consumed here; other events go on to QWidget, so the parent still shows
    // and lays out normally.
    bool event(QEvent* e) override {
        if (const auto* m = qzui::AsMessage(e)) {
            msgs.push_back(m->msg);
            return true;
        }
        return QWidget::event(e);
    }
};

// Converts calendar values to the offsets std::tm uses, years from 1900 and months from 0: 2026
// and 3 become 126 and 2. The -1 lets mktime work out daylight saving, so text formatted back in
// local time shows the same hour in any time zone.
std::time_t LocalTime(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Puts a viewer with a fixed clock inside a parent that records messages, on top of the editor
// fixture's files and helpers.
class Viewer : public EditorFixture {
protected:
    void SetUp() override {
        // The base fixture is set up before the view is made, and TearDown runs the other way
        // round, so the view never outlives what the base provides.
        EditorFixture::SetUp();
        m_view = std::make_unique<CMsgRichEditView>(&m_parent);
        m_view->resize(420, 300);
        // Every header stamped with the current time therefore reads 2026-03-04 05:06:07.
        m_view->SetClock([] { return LocalTime(2026, 3, 4, 5, 6, 7); });
        m_parent.show();
    }
    void TearDown() override {
        m_view.reset();
        EditorFixture::TearDown();
    }
    // QTextCursor::charFormat gives the format of the character before the cursor, so the cursor
    // is put one past the position asked for: FormatAt(0) looks from position 1 at the first
    // character.
    QTextCharFormat FormatAt(int position) const {
        QTextCursor c(m_view->document());
        c.setPosition(position + 1);
        return c.charFormat();
    }
    QString Text() const { return m_view->document()->toPlainText(); }
    static QImage Filled(QColor colour, int size) {
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(colour);
        return image;
    }
    // Walks the blocks and their fragments in document order and counts only image fragments, so
    // index 0 is the first picture whatever text surrounds it. Gives -1 when there are fewer
    // pictures, which no expected width can equal.
    int PictureWidth(int index) const {
        int seen = 0;
        for (QTextBlock b = m_view->document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                if (f.isImageFormat() && seen++ == index) return int(f.toImageFormat().width());
            }
        return -1;
    }

    // Declared before the view, so the view, its child widget, is destroyed first and the parent
    // never deletes an object the unique_ptr still owns.
    Parent m_parent;
    std::unique_ptr<CMsgRichEditView> m_view;
};

TEST_F(Viewer, TimeTextHasTheFixedShape) {
    // The text carries its own leading space and closing line break, so a header is just the name
    // followed by it. Single digits are padded to two.
    EXPECT_EQ(CMsgRichEditView::TimeText(LocalTime(2026, 3, 4, 5, 6, 7)), " 2026-03-04 05:06:07 \n");
    EXPECT_EQ(CMsgRichEditView::TimeText(LocalTime(1999, 12, 31, 23, 59, 58)), " 1999-12-31 23:59:58 \n");
}

TEST_F(Viewer, MessageLinesHaveTheirHeaders) {
    m_view->AppendLocalMsg("A", "hello", "Arial", 12, int(QZ_RGB(1, 2, 3)), CFE_BOLD);
    m_view->AppendRemoteMsg("Bob", "hi", "Arial", 12, 0, 0);
    // The local header has the time, the remote one only the name. Each body ends with a line
    // break of its own.
    EXPECT_EQ(Text(), "A 2026-03-04 05:06:07 \nhello\nBob\nhi\n");

    // Local header in 60, 150, 160, remote in 0, 0, 240, both in the fixed font; bodies in theirs.
    const QTextCharFormat local = FormatAt(0), remote = FormatAt(int(Text().indexOf("Bob")));
    EXPECT_EQ(local.foreground().color(), QColor(60, 150, 160));
    EXPECT_EQ(remote.foreground().color(), QColor(0, 0, 240));
    for (const QTextCharFormat& f : {local, remote}) {
        EXPECT_EQ(f.fontFamilies().toStringList().value(0), "宋体");
        EXPECT_EQ(f.fontPointSize(), 10);
    }
    // The colour and the bold passed to AppendLocalMsg apply to the body alone; the header keeps
    // its fixed look.
    const QTextCharFormat body = FormatAt(int(Text().indexOf("hello")));
    EXPECT_EQ(body.foreground().color(), QColor(1, 2, 3));
    EXPECT_EQ(body.fontWeight(), QFont::Bold);
    EXPECT_FALSE(FormatAt(1).fontWeight() == QFont::Bold);  // the local header clears the effects

    // The marker /:<bo> takes the first bitmap of the list and becomes one object character,
    // U+FFFC. The list is changed in place, so the used bitmap is gone from it afterwards.
    QList<QImage> bitmaps = {Filled(Qt::red, 6)};
    m_view->AppendLocalMsg("C", "x/:<bo>y", bitmaps, "Arial", 12, 0, 0);
    EXPECT_TRUE(Text().endsWith(QString::fromUtf16(u"C 2026-03-04 05:06:07 \nx\uFFFCy\n")));
    EXPECT_TRUE(bitmaps.isEmpty());
}

// A batch leaves the caret at the end with the default typing format, whether the caret is
// used by typing, by an insert at it, or after a click has put it again.
TEST_F(Viewer, AfterABatchTheCaretWritesInTheDefaultFormat) {
    const QColor red(1, 2, 3);
    // The batch lasts as long as the AppendBatch object, which is destroyed when the lambda
    // returns. The caret is therefore examined only after the batch has ended.
    const auto batch = [&](const QString& text) {
        CMsgRichEditView::AppendBatch b(*m_view);
        m_view->AppendTitle("Sales - Zhang", "Arial", 10, int(QZ_RGB(1, 2, 3)), 0);
        m_view->AppendMessage(text, "Arial", 12, int(QZ_RGB(1, 2, 3)), CFE_BOLD);
    };
    // Format of the last character in the document, which is the one just typed or inserted.
    const auto last = [&] { return FormatAt(m_view->GetTextLength() - 1); };
    batch("one");
    ASSERT_EQ(m_view->textCursor().position(), m_view->GetTextLength());
    ASSERT_EQ(FormatAt(int(Text().indexOf("one"))).foreground().color(), red);

    // The text before the caret is coloured and bold, so a caret that took over its neighbour's
    // format would fail both checks below.
    QTest::keyClicks(m_view.get(), "k");  // typed at the caret
    EXPECT_TRUE(Text().endsWith("one\nk"));
    EXPECT_NE(last().foreground().color(), red);
    EXPECT_NE(last().fontWeight(), QFont::Bold);

    batch("two");
    m_view->InsertText("i", false);  // put in at the caret by the program
    EXPECT_TRUE(Text().endsWith("two\ni"));
    EXPECT_NE(last().foreground().color(), red);

    // A click puts the caret again: it then writes in the format of the text before it.
    batch("three");
    const QRect end = m_view->cursorRect(m_view->textCursor());
    // The point lies 40 pixels right of the caret, past the end of the line, so the click lands at
    // the end of the text. The position is the same as before; only the way the caret got there
    // differs.
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, end.center() + QPoint(40, 0));
    ASSERT_EQ(m_view->textCursor().position(), m_view->GetTextLength());
    QTest::keyClicks(m_view.get(), "c");
    EXPECT_TRUE(Text().endsWith("three\nc"));
    EXPECT_EQ(last().foreground().color(), red);
}

TEST_F(Viewer, LeaveWordSystemTitleAndSeparatorLayouts) {
    const uint32_t when = 1700000000;
    m_view->AppendLeaveWord("Ann", when, "call me");
    // The expected time is built with TimeText itself, so the check does not depend on the time
    // zone of the machine.
    EXPECT_EQ(Text(), "Ann" + CMsgRichEditView::TimeText(std::time_t(when)) + "call me\n");
    EXPECT_EQ(FormatAt(0).foreground().color(), QColor(0, 0, 240));
    const QTextCharFormat body = FormatAt(int(Text().indexOf("call")));
    EXPECT_EQ(body.foreground().color(), QColor(0, 0, 0));
    EXPECT_EQ(body.fontPointSize(), 10);

    m_view->ClearAllText();
    m_view->AppendSystemMsg("Notice", "server restarts", true);
    EXPECT_EQ(Text(), "\nNotice\nserver restarts\n");  // ends with an empty line
    EXPECT_EQ(FormatAt(int(Text().indexOf("server"))).foreground().color(), QColor(84, 84, 84));
    m_view->ClearAllText();
    // With false no line break closes the message, so the next text continues on the same line as
    // "server restarts".
    m_view->AppendSystemMsg("Notice", "server restarts", false);
    m_view->AppendMessage("next", QString(), 0, 0, 0);
    EXPECT_EQ(Text(), "\nNotice\nserver restartsnext\n");

    m_view->ClearAllText();
    m_view->AppendTitle("Today", "Arial", 9, 0, 0);
    m_view->AppendSaperator();
    // The title opens with a line break, and an empty line stands between it and the dash of the
    // separator.
    EXPECT_EQ(Text(), QString::fromUtf16(u"\nToday\n\n\u2014\n"));
}

TEST_F(Viewer, HistoryLinesReadPicturesBelowThePrefix) {
    Picture("Account/hist/a.png", Qt::red, 12);
    ASSERT_TRUE(QDir().mkpath(Path("Account/hist/sub")));
    ASSERT_TRUE(Filled(Qt::blue, 9).save(Path("Account/hist/sub/b.jpg"), "JPG"));
    // This file really exists, so when it does not appear the reason is its place and not a failed
    // read. The sizes 12, 9 and 7 tell the three pictures apart.
    Picture("outside/c.png", Qt::green, 7);
    // Names in the history tokens are looked up below this folder; the closing slash belongs to
    // the prefix. From here ../../outside/c.png would reach the existing green picture.
    m_view->m_strPicPathPrefix = Path("Account/hist") + u'/';

    // Two pictures of one name, a JPEG, a missing file, a file outside the folders, a climb out.
    m_view->AppendHistoryMsg("Ann", "x/:<bo>a.png</bo>y/:<bo>a.png</bo>/:<bo>sub/b.jpg</bo>/:<bo>none.png</bo>"
                             "/:<bo>" + Path("outside/c.png") + "</bo>/:<bo>../../outside/c.png</bo>z",
                             "2026-01-01 10:00:00", "Arial", 11, 0, 0);
    // Six tokens leave three objects: a.png twice and the JPEG. The missing file, the absolute
    // path and the climb out vanish without a placeholder, so z follows the JPEG directly.
    EXPECT_EQ(Text(), QString::fromUtf16(u"Ann 2026-01-01 10:00:00 \nx\uFFFCy\uFFFC\uFFFCz\n"));
    EXPECT_EQ(PictureWidth(0), 12);
    EXPECT_EQ(PictureWidth(1), 12);
    EXPECT_EQ(PictureWidth(2), 9);
    EXPECT_EQ(FormatAt(0).foreground().color(), QColor(0, 0, 240));

    // Without a picture the body is the editor's own reader.
    m_view->AppendHistoryMsg("Bob", "plain /:^_^", "t", QString(), 0, 0, 0);
    // The time is taken as the text given, here "t", and not parsed. The face code becomes a
    // single object.
    EXPECT_TRUE(Text().endsWith(QString::fromUtf16(u"Bob t \nplain \uFFFC\n")));
}

TEST_F(Viewer, BitmapReaderFeedsMarkersFromTheFront) {
    {  // fewer bitmaps than markers: the rest stay empty
        // The first marker uses up the only bitmap, and the second disappears from the text, which
        // leaves b and c side by side.
        QList<QImage> bitmaps = {Filled(Qt::red, 5)};
        m_view->InsertText("a/:<bo>b/:<bo>c", bitmaps);
        EXPECT_EQ(Text(), QString::fromUtf16(u"a\uFFFCbc"));
        EXPECT_TRUE(bitmaps.isEmpty());
    }
    m_view->ClearAllText();
    {  // more: the surplus stays with the caller; a null bitmap shows nothing but is used up
        // The null image answers the first marker and the red one the second. The face takes no
        // bitmap, so blue and green are left and the first remaining width is 8.
        QList<QImage> bitmaps = {QImage(), Filled(Qt::red, 5), Filled(Qt::blue, 8), Filled(Qt::green, 3)};
        m_view->InsertText("/:<bo>-/:<bo>/:^_^", bitmaps);
        EXPECT_EQ(Text(), QString::fromUtf16(u"-\uFFFC\uFFFC"));
        ASSERT_EQ(bitmaps.size(), 2);
        EXPECT_EQ(bitmaps[0].width(), 8);
        EXPECT_EQ(Objects(m_view.get())[0].value, 1000);
        EXPECT_EQ(Objects(m_view.get())[1].value, 0);  // the face
    }
    m_view->ClearAllText();
    {  // the full form of animated pictures is read; full picture tokens are markers here
        // With an empty list the animated picture still loads, since its token names the file. The
        // second token is read only as far as its marker, so the name and the closing tag stay as
        // plain text.
        QList<QImage> bitmaps;
        m_view->InsertText(CMsgMarkup::GifToken(Path("Account/pics/anim.gif")) + "/:<bo>p.png</bo>", bitmaps);
        EXPECT_EQ(Text(), QString::fromUtf16(u"\uFFFCp.png</bo>"));
        EXPECT_TRUE(Objects(m_view.get())[0].animated);
    }
}

TEST_F(Viewer, RemoteBodyWrittenBackIsTheMarkupItCameFrom) {
    const QStringList folders = {Path("Account/pics"), Path("Res/faces/big"), Path("Res/IM"), Path("Account")};
    // The folders are set before the message is added and written back, so both directions work
    // with the same list.
    m_view->SetPictureFolders(folders);
    for (int seed = 1; seed <= 8; ++seed) {
        const QString markup = Generated(seed, false);
        m_view->ClearAllText();
        m_view->AppendRemoteMsg("Bob", QString::fromUtf8(markup.toUtf8()), "Arial", 11, 0, 0);
        // "Bob" and its line break take positions 0 to 3. A body of 10 characters makes the text
        // 15 long, and 4 to 14 selects exactly the body.
        m_view->SetSel(4, m_view->GetTextLength() - 1);  // after "Bob\n", before the closing break
        QString back;
        m_view->GetEditText(back, true, false);
        EXPECT_EQ(back, markup) << "seed " << seed;
    }
}

TEST_F(Viewer, ContextMenuStatesCommandsAndTheNoticeToTheParent) {
    // What the last menu looked like, by command id with -1 for the separator. Each new menu
    // overwrites the entries, while calls goes on counting.
    struct Seen {
        std::map<int, bool> enabled;
        std::map<int, QString> text;
        int calls = 0;
    } seen;
    int choose = 0;
    // Takes the place of the popup: it records the actions and returns the id the user would have
    // picked, 0 for none. Because choose is captured by reference, the test can change the pick
    // between menus.
    m_view->SetMenuTracker([&](QMenu* menu, QPoint) {
        ++seen.calls;
        for (const QAction* a : menu->actions()) {
            const int id = a->isSeparator() ? -1 : a->data().toInt();
            seen.enabled[id] = a->isEnabled();
            seen.text[id] = a->text();
        }
        return choose;
    });
    m_view->AppendMessage("some text", QString(), 0, 0, 0);
    m_view->setReadOnly(true);
    // The clipboard outlives a single test, so it is emptied to make the paste state known.
    QGuiApplication::clipboard()->clear();

    m_view->OnContextMenu(m_view.get(), {10, 10});
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.calls, 1);
    // Checked before the lookups, because operator[] on a map adds a missing id as false and would
    // make an absent command look disabled.
    EXPECT_EQ(seen.enabled.size(), 6u);  // five commands and the separator
    EXPECT_TRUE(seen.enabled[1013]);
    EXPECT_FALSE(seen.enabled[1014]);
    EXPECT_FALSE(seen.enabled[1015]);
    EXPECT_FALSE(seen.enabled[1016]);
    EXPECT_TRUE(seen.enabled[1012]);
    EXPECT_EQ(seen.text[1013], "history.menu.selectall");  // the key itself without a language text
    EXPECT_EQ(m_parent.msgs, std::vector<uint32_t>{0});  // WM_NULL

    // Select all, then copy enabled; copying fills the clipboard, which enables paste.
    choose = 1013;
    // This menu carries out the selection, so the next one is built with text selected and shows
    // 1014 and 1015 enabled. The states below are those of that later menu.
    m_view->OnContextMenu(m_view.get(), {10, 10});
    choose = 1014;
    m_view->OnContextMenu(m_view.get(), {10, 10});
    EXPECT_TRUE(seen.enabled[1014]);
    EXPECT_TRUE(seen.enabled[1015]);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "some text\n");
    choose = 0;
    m_view->OnContextMenu(m_view.get(), {10, 10});
    // 1016 follows the clipboard here, although the view is read only.
    EXPECT_TRUE(seen.enabled[1016]);

    // Without the menu nothing is shown or posted.
    QCoreApplication::processEvents();
    // Cleared only after the queue has run, so that notices from the earlier menus cannot arrive
    // late and be counted here.
    m_parent.msgs.clear();
    m_view->SetHasMenu(false);
    // Sent as a real event, so it passes through the view's own event handling and not straight
    // into OnContextMenu. The count stays at the four menus opened above.
    QContextMenuEvent right(QContextMenuEvent::Mouse, {5, 5}, m_view->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(m_view.get(), &right);
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.calls, 4);
    EXPECT_TRUE(m_parent.msgs.empty());
}

TEST_F(Viewer, ClearCommandRestoresReadOnlyFromTheFlag) {
    m_view->SetMenuTracker([](QMenu*, QPoint) { return 1012; });
    m_view->AppendMessage("old", QString(), 0, 0, 0);
    // The view is made writable by hand, yet it is read only after the clear command. The state
    // comes from the flag, which is on until SetContextReadOnly(false), and not from what was set
    // before the command.
    m_view->setReadOnly(false);
    m_view->OnContextMenu(m_view.get(), {});
    EXPECT_EQ(m_view->GetTextLength(), 0);
    EXPECT_TRUE(m_view->isReadOnly());
    m_view->setFocus();
    QTest::keyClicks(m_view.get(), "typed");
    // Keys have no effect on the read-only view, so the document stays empty; the same keys get
    // through at the end, once the flag is off.
    EXPECT_EQ(Text(), "");

    m_view->SetContextReadOnly(false);
    m_view->OnContextMenu(m_view.get(), {});
    EXPECT_FALSE(m_view->isReadOnly());
    QTest::keyClicks(m_view.get(), "typed");
    EXPECT_EQ(Text(), "typed");
}

}  // namespace

namespace {

TEST_F(Viewer, ScreenReadersReadItsLinesThroughTheTextInterface) {
    m_view->AppendLocalMsg("A", "hello", "Arial", 12, 0, 0);
    m_view->AppendRemoteMsg("Bob", "hi there", "Arial", 12, 0, 0);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(m_view.get());
    ASSERT_TRUE(a);
    QAccessibleTextInterface* text = a->textInterface();
    ASSERT_TRUE(text);
    // Reads the full range the interface reports, so a wrong character count would show up as a
    // difference from the document's text.
    const QString seen = text->text(0, text->characterCount());
    EXPECT_EQ(seen, Text());
    EXPECT_TRUE(seen.contains("hello"));
    EXPECT_TRUE(seen.contains("Bob\nhi there"));
}

}  // namespace
