// The history window's stored-message page, its opening on 1956 and the server page.
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMenu>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>

#include "DlgMsgHistroy.h"
#include "HisViewActions.h"
#include "HistoryFixture.h"
#include "ImLang.h"
#include "LangTexts.h"
#include "MsgHistoryOpener.h"
#include "WebMsgHtml.h"
#include "qzbase/ServerTime.h"
#include "qzui/controls/PngButton.h"

namespace {

using namespace histtest;

// Fixture for the page with the stored messages. It keeps the texts the page would show in a
// message box, so a test can check what was said and how often without a dialog blocking the run.
class HistoryPageTest : public HistoryWindowTest {
protected:
    void SetUp() override {
        HistoryWindowTest::SetUp();
        // The base SetUp has to run first because Page() goes through win. The prompter records
        // notices and questions alike; a notice gets true back whatever happens, a question gets
        // the value of answer, so answer = false plays Cancel.
        Page().SetPrompter([this](QWidget*, const QString& text, bool question) {
            prompts.push_back(text);
            return !question || answer;
        });
    }
    CDlgMsgHisView& Page() { return win->MsgPage(); }
    // n lines of the partner 11 with the local user on 30 May, the i-th "line i".
    void Lines(int n, const char* day = "2013-05-30") {
        for (int i = 0; i < n; ++i) {
            char when[32], text[32];
            // The index is turned into seconds after midnight, so the lines are stored one second
            // apart in rising order: i = 99 gives 00:01:39. The three-digit text keeps a search
            // for "line047" from matching a second line of the same run.
            std::snprintf(when, sizeof when, "%s %02d:%02d:%02d", day, i / 3600, i / 60 % 60, i % 60);
            std::snprintf(text, sizeof text, "line%03d", i);
            Line(1, K(11), K(10), when, text, "ally", "T");
        }
    }
    bool On(int id) { return Page().Button(id)->isEnabled(); }

    std::vector<QString> prompts;
    bool answer = true;
};

// Walks through the pages and checks the four buttons, the page box and the page counter after
// each move.
TEST_F(HistoryPageTest, PagingButtonsByPage) {
    using P = CDlgMsgHisView;
    Lines(100);
    win->ShowMsgHistory(1, K(11), true);
    // 100 lines make 5 pages, so a page holds 20 lines. Other tests here build on that size: 60
    // lines are 3 pages, and the 48th line lies on page 3 (41 to 60). The window opens on the last
    // page, where the newest lines are.
    EXPECT_EQ(5, Page().m_nPageCount);
    EXPECT_EQ(5, Page().m_nCurPage);
    struct Step {
        std::function<void()> go;
        int page;
        bool first, prev, next, last;
    } steps[] = {
        {[&] {}, 5, true, true, false, false},
        {[&] { Page().OnFirstPage(); }, 1, false, false, true, true},
        {[&] { Page().OnNextPage(); }, 2, true, true, true, true},
        {[&] { Page().OnLastPage(); }, 5, true, true, false, false},
        {[&] { Page().OnPrevPage(); }, 4, true, true, true, true},
    };
    // The steps build on each other: the pages run 5, 1, 2, 5, 4, and a step starts where the one
    // before it ended. Moving or removing a row therefore changes what the later rows must expect.
    // The first row does nothing and checks the state right after opening.
    for (const Step& s : steps) {
        s.go();
        EXPECT_EQ(s.page, Page().m_nCurPage);
        EXPECT_EQ(QString::number(s.page), Page().PageBox().text());
        EXPECT_EQ(s.first, On(P::IDC_FIRST)) << s.page;
        EXPECT_EQ(s.prev, On(P::IDC_PREV)) << s.page;
        EXPECT_EQ(s.next, On(P::IDC_NEXT)) << s.page;
        EXPECT_EQ(s.last, On(P::IDC_LAST)) << s.page;
    }
    EXPECT_TRUE(Page().PageOfLabel().text().contains("5"));
    // A conversation of one page: all four off.
    Line(1, K(12), K(10), "2013-05-30 09:00:00", "only", "bob", "T");
    win->ShowMsgHistory(1, K(12), true);
    for (int id : {P::IDC_FIRST, P::IDC_PREV, P::IDC_NEXT, P::IDC_LAST}) EXPECT_FALSE(On(id)) << id;
}

TEST_F(HistoryPageTest, SearchSelectsTitleAndTextAndMissesShowTheLabel) {
    Lines(100);
    win->ShowMsgHistory(1, K(11), true);
    Page().KeywordBox().setText("line047");  // the 48th line: page 3
    Page().OnSearch();
    // The search starts while page 5 is shown and has to turn back to page 3 by itself. The
    // selected text shows that the hit was also marked in the view, not just its page loaded.
    EXPECT_EQ(3, Page().m_nCurPage);
    EXPECT_EQ("line047", Page().m_msgView.textCursor().selectedText());
    EXPECT_FALSE(Page().NotFoundLabel().isVisibleTo(&Page()));
    // A miss keeps the page and shows the label for 5 s; a second miss restarts the timer.
    Page().KeywordBox().setText("nowhere");
    Page().OnSearch();
    EXPECT_EQ(3, Page().m_nCurPage);
    EXPECT_TRUE(Page().NotFoundLabel().isVisibleTo(&Page()));
    ASSERT_TRUE(Page().NotFoundTimer().isActive());
    EXPECT_EQ(5000, Page().NotFoundTimer().interval());
    EXPECT_EQ(1, Page().NotFoundStarts());
    // A day without messages is reported through the same label and timer as a failed search. An
    // active timer alone can't prove a restart, since it was already running, so the start counter
    // is compared: 1 after the search, 2 now.
    Page().OnCalendarSelect(QDate(2013, 5, 12));  // a day without messages
    EXPECT_EQ(3, Page().m_nCurPage);
    EXPECT_TRUE(Page().NotFoundTimer().isActive());
    EXPECT_EQ(2, Page().NotFoundStarts());
    // The timer handler is called directly, so the test doesn't wait out the five seconds.
    Page().OnTimer(CDlgMsgHisView::TIMER_NOTFOUND);
    EXPECT_FALSE(Page().NotFoundLabel().isVisibleTo(&Page()));
    EXPECT_FALSE(Page().NotFoundTimer().isActive());
    // An empty keyword does nothing.
    Page().KeywordBox().clear();
    Page().OnSearch();
    EXPECT_EQ(3, Page().m_nCurPage);
}

TEST_F(HistoryPageTest, DayJumpAndTheFirstOf1970) {
    Lines(30, "2013-05-29");
    Lines(30, "2013-05-30");
    win->ShowMsgHistory(1, K(11), true);
    ASSERT_EQ(3, Page().m_nPageCount);
    // With 30 lines on 29 May and 20 lines to a page, the first line of 30 May is number 31 and
    // falls on page 2 (21 to 40). The page must stop at the day's first line, not its last, which
    // is number 60 on page 3.
    Page().OnCalendarSelect(QDate(2013, 5, 30));
    EXPECT_EQ(2, Page().m_nCurPage);  // the 31st line
    EXPECT_EQ(QDate(2013, 5, 30), Page().DayPicker().date());
    EXPECT_TRUE(Page().m_msgView.textCursor().hasSelection());
    EXPECT_TRUE(prompts.empty());
    // This date is refused with a notice, and the day picker must still show 30 May afterwards.
    // The empty prompt list checked just before proves that the notice comes from this call.
    Page().OnCalendarSelect(QDate(1970, 1, 1));
    ASSERT_EQ(1u, prompts.size());
    EXPECT_EQ(OutOfRangeText(), prompts[0]);
    EXPECT_EQ(QDate(2013, 5, 30), Page().DayPicker().date());
    // The calendar button shows and hides the calendar over the text.
    Page().OnCalendarButton();
    // isVisibleTo asks whether the calendar would be visible if the page were, so the check
    // doesn't depend on the window being on screen.
    EXPECT_TRUE(Page().Calendar().isVisibleTo(&Page()));
    EXPECT_EQ(&Page().m_msgView, Page().Calendar().parentWidget());
    Page().OnCalendarButton();
    EXPECT_FALSE(Page().Calendar().isVisibleTo(&Page()));
}

TEST_F(HistoryPageTest, TextMenuAndClearAll) {
    Lines(3);
    // This line lies before the range shown, which begins in May 2013, so the page doesn't display
    // it. It is still counted in the store: 3 + 1 = 4 before clearing, and clearing must take it
    // to 0.
    Line(1, K(11), K(10), "2012-01-01 10:00:00", "old line outside the range", "ally", "T");
    win->ShowMsgHistory(1, K(11), true);
    auto entries = [&] {
        QMenu menu;
        // The menu is built anew on each call because the enabled flags depend on the selection at
        // that moment. Separators are left out, so the expected lists hold command ids and flags
        // only.
        Page().BuildMenu(menu);
        std::vector<std::pair<int, bool>> out;
        for (QAction* a : menu.actions())
            if (!a->isSeparator()) out.push_back({a->data().toInt(), a->isEnabled()});
        return out;
    };
    // Moving the cursor drops any selection, and without one command 1014 is disabled. Running
    // 1013 afterwards must leave a selection behind, which is seen by 1014 becoming enabled.
    Page().m_msgView.moveCursor(QTextCursor::Start);
    EXPECT_EQ((std::vector<std::pair<int, bool>>{{1013, true}, {1014, false}, {1012, true}}), entries());
    Page().HandleCommand(1013);
    EXPECT_EQ((std::vector<std::pair<int, bool>>{{1013, true}, {1014, true}, {1012, true}}), entries());
    // Clear all: Cancel keeps the messages, OK deletes them for every date.
    answer = false;
    Page().HandleCommand(1012);
    EXPECT_TRUE(Page().m_msgView.isReadOnly());
    EXPECT_EQ(4, Count(K(11), 1));
    EXPECT_EQ(1u, prompts.size());
    answer = true;
    Page().HandleCommand(1012);
    EXPECT_EQ(0, Count(K(11), 1));
    EXPECT_TRUE(Page().m_msgView.toPlainText().trimmed().isEmpty());
}

TEST_F(HistoryPageTest, PictureMenuAndSaveAs) {
    Lines(1);
    win->ShowMsgHistory(1, K(11), true);
    QImage red(12, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    Page().m_msgView.setReadOnly(false);
    // The picture goes in at the end of the text. An inline image takes one character position in
    // a QTextDocument, so selecting from end - 1 to end picks exactly the picture, and the menu is
    // then the short one for pictures.
    Page().m_msgView.moveCursor(QTextCursor::End);
    Page().m_msgView.InsertBitmap(red, 1000);
    Page().m_msgView.moveCursor(QTextCursor::End);
    int end = Page().m_msgView.textCursor().position();
    Page().m_msgView.SetSel(end - 1, end);
    QMenu menu;
    Page().BuildMenu(menu);
    ASSERT_EQ(2, menu.actions().size());
    EXPECT_EQ(CDlgMsgHisView::ID_PICSAVEAS, menu.actions()[1]->data().toInt());
    QString chosen;
    // The chooser returns chosen by reference, so the loop below can set a new name before each
    // save without installing another chooser.
    Page().SetFileChooser([&](QWidget*, const QString&, const QString&, int*) { return chosen; });
    struct Case {
        const char* name;
        const char* written;
        const char* format;
    } cases[] = {{"a.PNG", "a.PNG", "png"}, {"b.tif", "b.tif.jpg", "jpeg"}, {"c.bmp", "c.bmp", "bmp"}};
    // The extension typed by the user decides the format. "a.PNG" counts as PNG despite its
    // capitals, "c.bmp" stays a bitmap, and "b.tif" isn't accepted as a format, so ".jpg" is added
    // to the full name and a JPEG is written.
    for (const Case& c : cases) {
        chosen = QString::fromStdString(folder.Path() + "/") + c.name;
        Page().HandleCommand(CDlgMsgHisView::ID_PICSAVEAS);
        QImageReader reader(QString::fromStdString(folder.Path() + "/") + c.written);
        EXPECT_EQ(QByteArray(c.format), reader.format()) << c.name;
        EXPECT_EQ(QSize(12, 8), reader.size()) << c.name;
    }
}

TEST_F(HistoryPageTest, FileAndLinkElements) {
    const QString files = QString::fromStdString(folder.Path() + "/recv");
    QDir().mkpath(files);
    {
        // Only report.docx is put on disk; gone.txt exists just in a message. The inner scope
        // closes the file, so its content is written out before the page opens or copies it.
        QFile f(files + "/report.docx");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("PK docx body");
    }
    Line(1, K(11), K(10), "2013-05-30 10:00:00", "/:<sys>file /:<fo>report.docx</fo></sys>", "ally", "T");
    Line(1, K(11), K(10), "2013-05-30 10:01:00", "/:<sys>file /:<fo>gone.txt</fo></sys>", "ally", "T");
    Line(1, K(11), K(10), "2013-05-30 10:02:00", "notice /:<hy>http://portal/notice/7</hy>", "ally", "T");
    Page().SetFileFolder(files);
    std::vector<QString> opened, revealed;
    Page().SetOpener([&](const QString& url) { opened.push_back(url); });
    Page().SetRevealer([&](const QString& path) {
        revealed.push_back(path);
        return true;
    });
    QString chosen;
    int chosenFilter = 0;
    Page().SetFileChooser([&](QWidget*, const QString& name, const QString& filter, int* f) {
        EXPECT_EQ("report.docx", name);
        EXPECT_TRUE(filter.startsWith("docx Files (*.docx)")) << filter.toStdString();
        if (f) *f = chosenFilter;
        return chosen;
    });
    win->ShowMsgHistory(1, K(11), true);
    ASSERT_EQ(3u, Page().m_mapLink.size());
    // m_mapLink leads from a key to its target, while the test knows only the target, so the map
    // is searched backwards. The result is 0 if no entry has that target.
    auto key = [&](const QString& target) {
        for (const auto& [k, v] : Page().m_mapLink)
            if (v == target) return k;
        return 0u;
    };
    Page().OnElement(411, key("report.docx"));
    ASSERT_EQ(1u, opened.size());
    EXPECT_TRUE(opened[0].endsWith("/recv/report.docx"));
    // For a missing file code 411 shows a notice and opens nothing. That second part is checked
    // below, where opened reaches 2 only through the folder opened by code 412.
    Page().OnElement(411, key("gone.txt"));
    ASSERT_EQ(1u, prompts.size());
    EXPECT_EQ(talkhub::LangText("history.msg.filenotexist"), prompts[0]);
    Page().OnElement(412, key("report.docx"));
    ASSERT_EQ(1u, revealed.size());
    Page().OnElement(412, key("gone.txt"));  // the folder opens instead
    ASSERT_EQ(2u, opened.size());
    EXPECT_TRUE(opened[1].endsWith("/recv"));
    // Save a copy under a name typed without its extension.
    chosen = QString::fromStdString(folder.Path() + "/copy");
    // The typed name has no extension and the filter index stays 0, the docx filter, so the copy
    // must land in "copy.docx". Comparing the content shows that the file itself was copied.
    Page().OnElement(413, key("report.docx"));
    QFile copy(chosen + ".docx");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ("PK docx body", copy.readAll());
    // The broadcast link: one 2124 with the address; unknown keys do nothing.
    engine.Clear();
    Page().OnElement(511, key("http://portal/notice/7"));
    Page().OnElement(511, 999999);
    Page().OnElement(611, key("http://portal/notice/7"));
    ASSERT_EQ(1u, Msgs(2124).size());
    EXPECT_EQ(u"http://portal/notice/7", Msgs(2124)[0].text1);
}

TEST_F(HistoryPageTest, RangeChangeShowsTheLastPageAndDateChangeKeepsThePage) {
    Lines(100);
    win->ShowMsgHistory(1, K(11), true);
    Page().OnFirstPage();
    // Choosing another range goes back to the last page, here from page 1 to 5. Moving only the
    // start date below keeps the page: 1 May still takes in all 100 lines, so there are 5 pages
    // and page 4 remains valid.
    win->RangeBox().setCurrentIndex(1);  // three months
    EXPECT_EQ(5, Page().m_nCurPage);
    Page().OnPrevPage();
    win->FromPicker().setDate(QDate(2013, 5, 1));
    EXPECT_EQ(4, Page().m_nCurPage);
    EXPECT_EQ(5, Page().m_nPageCount);
    // The keyword of the list page's content box is selected on showing.
    win->ListPage().ContentBox().setText("line099");
    win->ShowMsgHistory(1, K(11), false);
    EXPECT_EQ("line099", Page().m_msgView.textCursor().selectedText());
}

TEST_F(HistoryPageTest, SkinButtonsAndTheWebModeTimer) {
    // The loop relies on the button ids being consecutive from IDC_EXPORT to IDC_WEBLOCAL. A new
    // button id placed between them is checked without further changes.
    for (int id = IDC_EXPORT; id <= IDC_WEBLOCAL; ++id) {
        ASSERT_NE(nullptr, win->Button(id)) << id;
        EXPECT_FALSE(win->Button(id)->geometry().isEmpty()) << id;
    }
    EXPECT_EQ(talkhub::LangText("history.export"), win->Button(IDC_EXPORT)->text());
    // Without permission 1084 the web/local button is hidden.
    host.SetPermission(1084, 0);
    CMsgHistoryState other;
    CDlgMsgHistroy hidden(other, engine);
    EXPECT_TRUE(hidden.Button(IDC_WEBLOCAL)->isHidden());
    // Timer 30 applies the current mode again.
    win->ShowMsgHistory(2, tagCmdPacketKey(), true);
    Line(2, K(11), K(77), "2013-05-30 10:00:00", "group line", "Alice", "Team");
    win->ShowMsgHistory(2, K(77), true);
    EXPECT_FALSE(win->Button(IDC_DELETE)->isEnabled());
    // Showing a partner turns the delete button off, and applying the mode again turns it on.
    // Calling the handler directly avoids waiting for the timer.
    win->OnTimer(TIMER_WEBMODE);
    EXPECT_TRUE(win->Button(IDC_DELETE)->isEnabled());
}

// Each tool button shows its icon with the whole caption right of it, in every shipped language.
TEST_F(HistoryPageTest, ToolButtonsShowTheirIconAndWholeCaption) {
    CQZSkin* skin = CQZSkin::GetInstance();
    // The skin is a single object shared by the process, so its language is remembered here and
    // put back at the end, with the texts loaded again. Otherwise later tests would run with the
    // last language tried.
    const int saved = skin->m_nLangSet;
    for (int lang : {0, 1}) {
        skin->m_nLangSet = lang;
        thtest::SkinLangAccess::Free(skin);
        ASSERT_TRUE(thtest::SkinLangAccess::Load(skin)) << lang;
        // The window is built after the language was loaded, so that its buttons get their
        // captions and sizes from that language.
        CMsgHistoryState other;
        CDlgMsgHistroy w(other, engine);
        const std::shared_ptr<QFont> font = skin->GetLangFontInfo(1, 1);
        const QFontMetrics metrics(font ? *font : w.font());
        for (int id = IDC_EXPORT; id <= IDC_WEBLOCAL; ++id) {
            auto* b = dynamic_cast<PngButton*>(w.Button(id));
            ASSERT_NE(nullptr, b) << id;
            SCOPED_TRACE(b->text().toStdString());
            EXPECT_FALSE(b->text().isEmpty() || b->text().startsWith("history."));
            const QSize image = b->GetImageSize();
            EXPECT_GT(image.width(), 0);
            EXPECT_LE(image.height(), b->height());
            // Icon, a gap of 3 pixels and the caption must fit side by side. With a 16 pixel icon
            // and a 40 pixel caption, for instance, the button has to be at least 59 pixels wide.
            // A longer translation or a wider font can break this.
            EXPECT_LE(image.width() + 3 + metrics.horizontalAdvance(b->text()), b->width());
        }
    }
    skin->m_nLangSet = saved;
    thtest::SkinLangAccess::Free(skin);
    thtest::SkinLangAccess::Load(skin);
}

// A browser view that records what the server page asks of it.
struct RecordingWebView : IHistoryWebView {
    // The widget is a member of the view but also gets a Qt parent from the factory. A parent
    // deletes its remaining children, so the view has to be destroyed before that parent.
    QWidget widget;
    std::vector<QString> navigated;
    int copies = 0;
    // Keeps the calls the page offers to scripts under their names, so that a test can run one as
    // a script would.
    std::map<QString, std::function<void()>> methods;
    QWidget* Widget() override { return &widget; }
    void Navigate2(const QString& url) override { navigated.push_back(url); }
    void CopySelection() override { ++copies; }
    void AddScriptMethod(const QString& method, std::function<void()> call) override {
        methods[method] = std::move(call);
    }
};

TEST_F(HistoryPageTest, ServerPageInSignOnFormAndClickButton) {
    RecordingWebView* view = nullptr;
    // The factory applies to windows built while it is set. The raw pointer is taken before
    // ownership passes to the page; it stays usable only as long as the page keeps its view.
    SetHistoryWebViewFactory([&](QWidget* parent) {
        auto v = std::make_unique<RecordingWebView>();
        v->widget.setParent(parent);
        view = v.get();
        return v;
    });
    host.SetText(1084, u"http://portal/");
    host.SetText(1039, u"sso?token=secret&to=");
    imstore::LogCapture log;
    CMsgHistoryState webState;
    CDlgMsgHistroy web(webState, engine);
    // The factory is reset as soon as the window exists. Its lambda refers to a local variable of
    // this test and must not be called once the test has ended.
    SetHistoryWebViewFactory(nullptr);
    ASSERT_NE(nullptr, web.WebPage());
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(Qt::NoContextMenu, view->widget.contextMenuPolicy());
    web.ShowMsgHistory(2, K(42), true);
    web.ToggleWebMode();
    ASSERT_FALSE(view->navigated.empty());
    // The address is the sign-on text 1039 followed directly by the group's address on the server
    // 1084. Nothing is put between the two, so the text itself has to end where the target
    // belongs.
    EXPECT_EQ("sso?token=secret&to=http://portal/msg/groupmsg_detail.php?gid=42", view->navigated.back());
    EXPECT_TRUE(view->widget.isVisibleTo(&web));
    EXPECT_FALSE(web.Button(IDC_EXPORT)->isEnabled());
    EXPECT_TRUE(web.Button(IDC_WEBLOCAL)->isEnabled());
    // A resize in web mode navigates again when timer 30 runs.
    const size_t before = view->navigated.size();
    web.resize(800, 600);
    EXPECT_TRUE(web.WebTimer().isActive());
    web.OnTimer(TIMER_WEBMODE);
    EXPECT_EQ(before + 1, view->navigated.size());
    // The script's ClickButton: copy, or anything else logged.
    std::vector<int> answers = {CWebMsgHtml::ID_COPY, 0};
    // Stands in for the popup menu and hands out the prepared answers in order, one for each
    // click. A further click needs a further entry, because front() must not be called on an empty
    // vector.
    web.WebPage()->SetMenuTracker([&](QMenu& menu, QPoint) {
        EXPECT_EQ(1, menu.actions().size());
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    });
    ASSERT_EQ(1u, view->methods.count("ClickButton"));
    view->methods["ClickButton"]();
    EXPECT_EQ(1, view->copies);
    EXPECT_FALSE(log.Contains("error menu!"));
    view->methods["ClickButton"]();  // dismissed with Escape
    EXPECT_EQ(1, view->copies);
    EXPECT_TRUE(log.Contains("error menu!"));
    // The sign-on token is part of the address opened above but must not appear in the log. The
    // capture began before the window was built, so the navigation is covered too.
    EXPECT_FALSE(log.Contains("secret"));
    // From outside, the window lands in local mode with the page hidden.
    web.ShowMsgHistory(1, K(11), true);
    EXPECT_TRUE(webState.local);
    EXPECT_FALSE(view->widget.isVisibleTo(&web));
}

TEST_F(HistoryPageTest, OpeningOn1956) {
    Lines(3);
    CMsgHistoryOpener opener(engine);
    opener.Open(1, 11);
    CDlgMsgHistroy* first = opener.Window();
    ASSERT_NE(nullptr, first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(nullptr, first->parentWidget());
    // An opening posts one message 1965 that carries the window. The second opening below must
    // bring the total to 2.
    ASSERT_EQ(1u, Msgs(1965).size());
    EXPECT_EQ(first, Msgs(1965)[0].widget);
    EXPECT_EQ(11u, opener.State().key.id);
    EXPECT_EQ(1, first->MsgPage().m_nPageCount);
    // Left in web mode with the range changed: the next opening is local, at the first range.
    opener.State().web = true;
    opener.State().local = false;
    first->RangeBox().setCurrentIndex(2);
    // Id 0 names no partner, so the window shows the list of kind 2; that is why the delete button
    // is expected to be enabled. The window is asked for again afterwards instead of using the
    // earlier pointer.
    opener.Open(2, 0);
    CDlgMsgHistroy* second = opener.Window();
    EXPECT_EQ(2u, Msgs(1965).size());
    EXPECT_EQ(0, second->RangeBox().currentIndex());
    EXPECT_TRUE(opener.State().local);
    EXPECT_EQ(2u, opener.State().kind);
    EXPECT_TRUE(second->Button(IDC_DELETE)->isEnabled());
    // Close and Escape hide the window.
    second->close();
    EXPECT_FALSE(second->isVisible());
    // Closing must not destroy the window: the opener still holds the same pointer.
    EXPECT_EQ(second, opener.Window());
}

}  // namespace
