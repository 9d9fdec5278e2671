// The web panel, the community views, the small web windows and the about, close and
// feedback dialogs, against pages of a loopback server.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "ShellFixture.h"
#include "TestDirs.h"
#include "httppeers/HttpPeers.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZPath.h"
#include "qzmain/MainLayout.h"
#include "qzmain/ShellDialogs.h"
#include "qzmain/SnsHtmlView.h"
#include "qzmain/WebPanel.h"
#include "qzmain/WebWindows.h"
#include "qzmodule/QZHostIds.h"
#include "qzmodule/QZModule.h"
#include "qzui/QZSkin.h"
#include "qzui/SysBtnIds.h"
#include "qzui/WndMsg.h"
#include "srvlink/DBOrgRecords.h"
#include "webenv/WebEnv.h"

using namespace qzmain;
using qz::testpeers::HttpMessage;
using qz::testpeers::HttpReply;
using qz::testpeers::LoopbackHttpServer;

namespace {

// The host's answers the windows ask for.
class FakeHost : public IQZApp {
public:
    // Answers by id alone. The casts are unchecked, so the out pointer must have the type the id
    // stands for: a u16string for the folder, company and version, a tagUserInfo for the user. 1
    // means answered; for an unknown id it returns 0 and leaves out untouched.
    int Query(const char*, int id, void*, void* out) override {
        switch (id) {
        case QZ_PARAM_USERFOLDER: *static_cast<std::u16string*>(out) = folder; return 1;
        case QZ_PARAM_COMPANY: *static_cast<std::u16string*>(out) = company; return 1;
        case QZ_PARAM_VERSION: *static_cast<std::u16string*>(out) = version; return 1;
        case QZ_PARAM_USERINFO: *static_cast<tagUserInfo*>(out) = user; return 1;
        // The address is not rewritten, so a signed-on page is still requested under the path its
        // test registered, and the counter is the only trace of the sign-on.
        case QZ_PARAM_SSOURL: ++ssoCalls; return 1;  // left as it is
        default: return 0;
        }
    }
    int Set(const char*, int, void*, void*) override { return 0; }
    int SendModuleMsg(tagModuleMsg*) override { return 0; }
    int PostModuleMsg(tagModuleMsg*) override { return 0; }
    // The folder and company start empty; a test fills in what it needs before it creates the
    // dialog. The version has a value from the start, and clearing it leads to the fallback.
    std::u16string folder, company, version = u"3.1.0";
    tagUserInfo user;
    int ssoCalls = 0;
};

// A window that records the window messages it gets.
class RecordingWindow : public QWidget {
public:
    // Both kinds of message go into msgs, but only those with a text go into texts. The two lists
    // therefore do not share indexes: texts.back() belongs to the last text message, not
    // necessarily to msgs.back().
    std::vector<uint32_t> msgs;
    std::vector<QString> texts;
    int Count(uint32_t m) const { return int(std::count(msgs.begin(), msgs.end(), m)); }

protected:
    // A recorded message ends here with true and is recorded once only. Everything else goes on to
    // QWidget, without which the window would not show, resize or paint as usual.
    bool event(QEvent* e) override {
        if (const qzui::CTextMessageEvent* t = qzui::AsTextMessage(e)) {
            msgs.push_back(t->msg);
            texts.push_back(t->text);
            return true;
        }
        if (const qzplat::CMessageEvent* m = qzui::AsMessage(e)) {
            msgs.push_back(m->msg);
            return true;
        }
        return QWidget::event(e);
    }
};

// Drops the query: "/u?id=1" gives "/u". Without a '?' find returns npos, and substr then keeps
// the whole target.
std::string PathOf(const HttpMessage& m) { return m.target.substr(0, m.target.find('?')); }

// One loopback server for every web test: pages by path, each request logged.
class WebPages : public ::testing::Test {
public:
    // Runs once for each suite derived from this fixture, so the tests of a suite share one server
    // and its request log. Nothing clears that log between tests: a test that counts hits needs
    // paths no other test of its suite requests.
    static void SetUpTestSuite() {
        shelltest::App();
        server = new LoopbackHttpServer();
        server->SetHandler([](const HttpMessage& m) {
            HttpReply r;
            // Pages may be cached for an hour. A repeated request in the log therefore shows that
            // a reload really went to the server and was not answered from the cache.
            r.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "max-age=3600"}};
            const std::string path = PathOf(m);
            // Held until the reply is filled, because Page() may change the map while the browser
            // is asking for pages.
            std::lock_guard<std::mutex> lock(pagesLock);
            auto it = pages.find(path);
            // An unregistered path still gets a reply, a 404 with a short body, and it is logged
            // like any other request. The comma keeps both assignments under the one if.
            if (it == pages.end()) r.status = 404, r.body = "<html><body>missing</body></html>";
            else r.body = it->second;
            return r;
        });
        ASSERT_TRUE(server->Start());
        Page("/blank", "<html><body></body></html>");
    }
    // Only the server goes. The page map is static and keeps its entries for the next suite, whose
    // server serves them again.
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // Adds the page or replaces the one at that path; requests answered from then on get the new
    // text. The path must be given without a query, since the handler looks it up after cutting
    // the query off.
    static void Page(const std::string& path, const std::string& html) {
        std::lock_guard<std::mutex> lock(pagesLock);
        pages[path] = html;
    }
    static QString Url(const std::string& path) { return QString::fromStdString(server->Url(path)); }
    // Counts requests whatever their query or reply status. Browsers load in the background, so an
    // expected hit has to be awaited with WaitUntil; a count of 0 means something only after a
    // later event has been awaited.
    static int Hits(const std::string& path) {
        int n = 0;
        for (const HttpMessage& m : server->Requests())
            if (PathOf(m) == path) ++n;
        return n;
    }
    // Returns copies in the order of the log, so back() is the latest request and its headers can
    // be read even if more requests arrive.
    static std::vector<HttpMessage> RequestsFor(const std::string& path) {
        std::vector<HttpMessage> out;
        for (const HttpMessage& m : server->Requests())
            if (PathOf(m) == path) out.push_back(m);
        return out;
    }
    // A panel on a shown main window.
    static CWebPanel* ShownPanel(QWidget& main, IQZApp& host) {
        // The panel is created before the main window is shown because Qt shows existing children
        // along with their parent; a child added afterwards would need its own show(). The panel
        // keeps working with the host, so tests declare the host first, which makes it outlive the
        // window.
        main.resize(300, 600);
        auto* panel = new CWebPanel(&main, &host);
        panel->setGeometry(0, 0, 280, 500);
        main.show();
        return panel;
    }
    static QVariant EvalIn(qzui::CHtmlView& v, const QString& s) { return webenv::Eval(v, s); }

    static LoopbackHttpServer* server;
    static std::map<std::string, std::string> pages;
    static std::mutex pagesLock;
};
LoopbackHttpServer* WebPages::server = nullptr;
std::map<std::string, std::string> WebPages::pages;
std::mutex WebPages::pagesLock;

// Searches all descendants, not just direct children, and returns the first button with the id, or
// nullptr when there is none.
QAbstractButton* ButtonById(QWidget* dlg, int id) {
    for (QAbstractButton* b : dlg->findChildren<QAbstractButton*>())
        if (qzui::GetDlgCtrlID(b) == id) return b;
    return nullptr;
}

}  // namespace

// ---- pure rules ----

TEST(PopupDescription, RelTable) {
    // An address with its own '?' and '=' is kept whole, and a size that is not a number counts as
    // 0, as "abc-def" shows.
    struct Case {
        const char* rel;
        const char* address;
        int width, height;
    } cases[] = {
        {"http://h/u?id=1#300-200", "http://h/u?id=1", 300, 200},
        {"300-200", "", 300, 200},               // no '#': no address, size from all of it
        {"http://h/a#250", "http://h/a", 0, 250},  // no '-': width 0
        {"http://h/a#abc-def", "http://h/a", 0, 0},
        {"a#b#10-20", "a#b", 10, 20},            // the last '#'
        {"x#-5--7", "x", 0, 0},                  // never negative
        {"", "", 0, 0},
    };
    for (const Case& c : cases) {
        const tagPopupDesc d = ParseRel(QStringLiteral("t"), QString::fromLatin1(c.rel));
        EXPECT_EQ(d.address, QString::fromLatin1(c.address)) << c.rel;
        EXPECT_EQ(d.width, c.width) << c.rel;
        EXPECT_EQ(d.height, c.height) << c.rel;
        EXPECT_EQ(d.title, QStringLiteral("t"));
    }
}

TEST(PopupDescription, SideRuleAndClamping) {
    // The available area is 40 px lower than the screen, so the clamping check can tell which of
    // the two limits the height.
    const QRect screen(0, 0, 1920, 1080), avail(0, 0, 1920, 1040);
    // 299 px from the left: right of the view; 300: left of it.
    const QRect right = PopupRect(QRect(299, 100, 280, 600), screen, avail, 50, 300, 206);
    // x = 299 + 280 + 3 = 582, three pixels past the view's right edge; y = 100 + 50 = 150, the
    // view's top plus the element's offset.
    EXPECT_EQ(right, QRect(299 + 280 + 3, 150, 300, 206));
    const QRect left = PopupRect(QRect(300, 100, 280, 600), screen, avail, 50, 300, 206);
    // On this side the gap is 30 px: the popup covers x from -30 up to 270, and the view begins at
    // 300.
    EXPECT_EQ(left, QRect(300 - 30 - 300, 150, 300, 206));
    // A page's size never exceeds the screen's available area.
    const tagPopupDesc huge = ParseRel(QString(), QStringLiteral("u#99999-99999"));
    // ParseRel hands 99999 through as it is; the limit is applied here. The width becomes 1920 and
    // the height 1040, not 1080.
    const QRect clamped = PopupRect(QRect(10, 10, 200, 200), screen, avail, 0, huge.width, huge.height);
    EXPECT_EQ(clamped.size(), QSize(1920, 1040));
}

// ---- dialogs ----

class SmallDialogs : public ::testing::Test {
protected:
    // The folder must exist before a dialog writes config.ini into it. It is new for each test, so
    // the file has no IsExit key until a dialog stores one.
    void SetUp() override {
        shelltest::App();
        std::filesystem::create_directories(dir / "acc");
        host.folder = QZ_Base::ResolvePath(dir.u16(), u"acc/");
    }
    // Opens the file anew on each call and so sees what is on disk, not what the dialog holds in
    // memory. The default of -1 tells a missing key from any stored value.
    int ReadIsExit() {
        CIniFile ini(QZ_Base::ResolvePath(host.folder, u"config.ini"));
        return ini.GetIntKeyValue(u"IsExit", u"Setting", -1);
    }
    // Shows the confirmation, sets it up and presses one of its buttons.
    int RunConfirm(bool exit, bool noAsk, int button, bool* exitChosen) {
        // open() returns at once, where exec() would block until someone pressed a button. That
        // lets the test set the choices and click by itself. The button must be an id the dialog
        // has: 1074 confirms, 1044 cancels.
        CDlgConfirmClose dlg(nullptr, &host, &isExit);
        dlg.open();
        // Holds on every run, also after Exit was remembered: the dialog starts from Minimise and
        // not from the stored choice.
        EXPECT_TRUE(dlg.MinimiseButton()->isChecked());
        EXPECT_FALSE(dlg.ExitButton()->isChecked());
        (exit ? dlg.ExitButton() : dlg.MinimiseButton())->setChecked(true);
        dlg.NoAskBox()->setChecked(noAsk);
        ButtonById(&dlg, button)->click();
        // Handles what the click may have queued before the dialog's answers are read; the dialog
        // is gone when this function returns.
        QCoreApplication::processEvents();
        *exitChosen = dlg.ExitChosen();
        return dlg.result();
    }
    qztest::TempDir dir;
    FakeHost host;
    // The choice in memory, which the dialog changes through the pointer it gets: 0 asks, 1 exits,
    // 2 minimises. CloseButtonAction reads this value, while ReadIsExit checks the copy on disk.
    int isExit = 0;
};

TEST_F(SmallDialogs, CloseConfirmationKeepsOnlyARememberedChoice) {
    // Starts as true so that the false after the first run shows it was really set. The runs below
    // share isExit and config.ini, so their order matters: the checks for -1 must come before the
    // first run that stores a choice.
    bool exitChosen = true;
    // Minimise without the box: this time only; the next close asks again.
    EXPECT_EQ(RunConfirm(false, false, 1074, &exitChosen), IDOK);
    EXPECT_FALSE(exitChosen);
    EXPECT_EQ(isExit, 0);
    EXPECT_EQ(ReadIsExit(), -1);
    EXPECT_EQ(CloseButtonAction(true, isExit), CloseAction::Ask);
    // Cancel stores nothing, whatever was chosen.
    EXPECT_EQ(RunConfirm(true, true, 1044, &exitChosen), IDCANCEL);
    EXPECT_EQ(ReadIsExit(), -1);
    // Exit with the box: IsExit = 1, and later closes exit at once.
    EXPECT_EQ(RunConfirm(true, true, 1074, &exitChosen), IDOK);
    EXPECT_TRUE(exitChosen);
    EXPECT_EQ(isExit, 1);
    EXPECT_EQ(ReadIsExit(), 1);
    EXPECT_EQ(CloseButtonAction(true, isExit), CloseAction::Exit);
    // Minimise remembered is 2.
    RunConfirm(false, true, 1074, &exitChosen);
    EXPECT_EQ(ReadIsExit(), 2);
    EXPECT_EQ(CloseButtonAction(true, isExit), CloseAction::Minimise);
}

TEST_F(SmallDialogs, AboutBoxGrowsForACompanyAndDrawsWithoutItsPicture) {
    CDlgAbout plain(nullptr, &host);
    plain.Create();
    EXPECT_TRUE(plain.CompanyLine().isEmpty());
    host.company = u"ACME";
    CDlgAbout named(nullptr, &host);
    named.Create();
    // The company line takes 18 px. The button 1165 moves down by the same amount, which keeps its
    // distance from the bottom edge.
    EXPECT_EQ(named.height(), plain.height() + 18);
    EXPECT_EQ(ButtonById(&named, 1165)->y(), ButtonById(&plain, 1165)->y() + 18);
    EXPECT_TRUE(named.CompanyLine().contains(QStringLiteral("ACME")));
    // No picture in the test's program folder: the texts are drawn all the same.
    const QImage shot = named.grab().toImage();
    // Counts dark pixels in the band where the texts stand. Asking for more than 50 out of 190 x
    // 72 shows that something was drawn there without tying the test to a certain font.
    int dark = 0;
    for (int y = 108; y < 180; ++y)
        for (int x = 10; x < 200; ++x)
            if (qGray(shot.pixel(x, y)) < 96) ++dark;
    EXPECT_GT(dark, 50);
}

// The about box: the version line, the box opening from its centre, and what it tells a screen
// reader once open.
TEST_F(SmallDialogs, AboutBoxShowsTheVersionAndOpensFromItsCentre) {
    EXPECT_EQ(CDlgAbout::kOpenMs, 500);
    CDlgAbout about(nullptr, &host);
    about.Create();
    EXPECT_TRUE(about.VersionLine().endsWith(QStringLiteral("  V3.1.0"))) << about.VersionLine().toStdString();
    // Create() alone does not start the opening; show() does.
    EXPECT_FALSE(about.IsOpening());
    about.show();
    ASSERT_TRUE(about.IsOpening());
    const QRect part = about.OpenedArea();
    // Read straight after show(), before the event loop has run, so the opened part is still near
    // its smallest size. A wait placed above this line would let it grow and break the check.
    EXPECT_LT(part.width(), about.width() / 2);
    // One pixel of tolerance, because the centre of a QRect is rounded to whole pixels and the two
    // widths or heights may differ in parity.
    EXPECT_LE(std::abs(part.center().x() - about.rect().center().x()), 1);
    EXPECT_LE(std::abs(part.center().y() - about.rect().center().y()), 1);
    // In Qt an empty mask means no mask at all, so the whole box would be visible. It must be
    // ruled out before the mask's bounds say anything.
    EXPECT_FALSE(about.mask().isEmpty());
    EXPECT_TRUE(about.rect().contains(about.mask().boundingRect()));
    EXPECT_LT(about.mask().boundingRect().width(), about.width());
    // The description stays empty while the box opens and is filled when it is done, so it is
    // checked on both sides of the wait.
    EXPECT_TRUE(about.accessibleDescription().isEmpty());
    ASSERT_TRUE(webenv::WaitUntil([&] { return !about.IsOpening(); }));
    EXPECT_EQ(about.OpenedArea(), about.rect());
    const QString said = about.accessibleDescription();
    EXPECT_TRUE(said.contains(QStringLiteral("V3.1.0"))) << said.toStdString();
    EXPECT_EQ(said, about.Lines());
    about.hide();

    // Without a version from the host, the product's own.
    host.version.clear();
    CDlgAbout plain(nullptr, &host);
    plain.Create();
    const QString line = plain.VersionLine();
    EXPECT_TRUE(line.endsWith(QStringLiteral("V") + ReadProductInfo().version)) << line.toStdString();
}

// The product's settings: the user's config.ini before the product's own file, blank values and
// trailing slashes of an address set aside.
TEST_F(SmallDialogs, ProductSettingsFromTheUserOrTheProduct) {
    const std::u16string user = QZ_Base::ResolvePath(dir.u16(), u"user.ini");
    const std::u16string product = QZ_Base::ResolvePath(dir.u16(), u"product.ini");
    {
        // The block ends the writer before ReadProductInfo opens the file. SetStringKey takes the
        // value first, then the key, then the section.
        CIniFile p(product);
        p.SetStringKey(u"2.0.1", u"Version", u"Config");
        p.SetStringKey(u"https://p.example/", u"ProductUrl", u"Config");
        p.SetStringKey(u"Fixed line", u"ProductNotice", u"Config");
    }
    // user.ini does not exist yet, so every value comes from the product's file; a missing user
    // file is no error.
    tagProductInfo info = ReadProductInfo(user, product);
    EXPECT_EQ(info.version, QStringLiteral("2.0.1"));
    EXPECT_EQ(info.url, QStringLiteral("https://p.example"));
    EXPECT_EQ(info.notice, QStringLiteral("Fixed line"));
    {
        CIniFile u(user);
        u.SetStringKey(u"http://127.0.0.1:9//", u"ProductUrl", u"Config");
        // Each key falls back by itself: the blank version gives way to the product's 2.0.1, while
        // the address from the same user file is still used.
        u.SetStringKey(u"  ", u"Version", u"Config");
    }
    info = ReadProductInfo(user, product);
    EXPECT_EQ(info.url, QStringLiteral("http://127.0.0.1:9"));
    EXPECT_EQ(info.version, QStringLiteral("2.0.1"));
    // With neither file there, the fields come back empty.
    info = ReadProductInfo(QZ_Base::ResolvePath(dir.u16(), u"none.ini"), QZ_Base::ResolvePath(dir.u16(), u"none2.ini"));
    EXPECT_TRUE(info.version.isEmpty());
    EXPECT_TRUE(info.url.isEmpty());
    // The program's shipped settings name a version and a web address.
    info = ReadProductInfo(QZ_Base::ResolvePath(dir.u16(), u"none.ini"),
                           QString::fromUtf8(QZ_SOURCE_DIR "/resources/conf/product.ini").toStdU16String());
    EXPECT_FALSE(info.version.isEmpty());
    EXPECT_TRUE(info.url.startsWith(QStringLiteral("http"))) << info.url.toStdString();
}

// ---- web panel ----

class WebPanelTest : public WebPages {};

TEST_F(WebPanelTest, OpensMergeModesLayoutRefreshAndHome) {
    FakeHost host;
    RecordingWindow main;
    CWebPanel* panel = ShownPanel(main, host);
    EXPECT_EQ(panel->SnsView(), nullptr);  // no browser before the first open
    // Home while the HTML control has no browser does nothing.
    qzui::SendMessageTo(panel, CWebPanel::WM_WEB_HOME);
    EXPECT_EQ(main.Count(CWebPanel::WM_WEB_HOME), 0);

    Page("/p1", "<html><body>one</body></html>");
    Page("/p2", "<html><body>two</body></html>");
    // OpenUrl loads nothing yet; it counts the call and starts the 500 ms merge timer. The tests
    // call OnTimer themselves instead of waiting for it.
    panel->OpenUrl(Url("/p1"));
    panel->OpenUrl(Url("/p2"));
    EXPECT_EQ(panel->OpenCount(), 2);
    EXPECT_EQ(panel->MergeTimerInterval(), 500);
    // Each call is signed on, including the one whose address is dropped by the merge.
    EXPECT_EQ(host.ssoCalls, 2);
    panel->OnTimer(CWebPanel::kMergeTimer);
    // Firing the timer loads the last address, resets the count and stops the timer, so the next
    // OpenUrl starts a new round.
    EXPECT_EQ(panel->OpenCount(), 0);
    EXPECT_EQ(panel->MergeTimerInterval(), 0);
    // Both conditions are needed: the request is logged before the page has finished loading.
    ASSERT_TRUE(webenv::WaitUntil([&] { return Hits("/p2") == 1 && panel->HtmlView()->IsLoaded(); }));
    EXPECT_EQ(Hits("/p1"), 0);
    EXPECT_TRUE(panel->HtmlView()->isVisible());
    EXPECT_EQ(panel->HtmlView()->y(), 31);
    EXPECT_TRUE(panel->Bar()->isVisible());

    // A community tab: no bar, the view at y = 1.
    Page("/sns", "<html><body>sns</body></html>");
    panel->SetBarHidden(true);
    panel->OpenSnsUrl(Url("/sns"));
    panel->OnTimer(CWebPanel::kMergeTimer);
    ASSERT_TRUE(webenv::WaitUntil([&] { return Hits("/sns") == 1 && panel->SnsView()->IsLoaded(); }));
    EXPECT_EQ(panel->ViewMode(), 2);
    EXPECT_FALSE(panel->Bar()->isVisible());
    EXPECT_EQ(panel->SnsView()->y(), 1);
    EXPECT_FALSE(panel->HtmlView()->isVisible());

    // Refresh in mode 2 reloads the community page only.
    qzui::SendMessageTo(panel, CWebPanel::WM_WEB_REFRESH);
    ASSERT_TRUE(webenv::WaitUntil([&] { return Hits("/sns") == 2; }));
    // The HTML control keeps /p2 behind the community view; its hit count of 1 shows that it was
    // not reloaded along with it.
    EXPECT_EQ(Hits("/p2"), 1);
    // With the HTML control's browser there, Home goes to the main window.
    qzui::SendMessageTo(panel, CWebPanel::WM_WEB_HOME);
    ASSERT_TRUE(webenv::WaitUntil([&] { return main.Count(CWebPanel::WM_WEB_HOME) == 1; }));
}

TEST_F(WebPanelTest, ARendererThatDiesLeavesThePanelUsable) {
    FakeHost host;
    RecordingWindow main;
    CWebPanel* panel = ShownPanel(main, host);
    Page("/after", "<html><body>after</body></html>");
    panel->OpenUrl(Url("/blank"));
    panel->OnTimer(CWebPanel::kMergeTimer);
    ASSERT_TRUE(webenv::WaitUntil([&] { return panel->HtmlView()->IsLoaded(); }));
    // Must be connected before the crash address is opened, or the signal could be missed.
    QSignalSpy ended(panel->HtmlView()->Browser()->page(), &QWebEnginePage::renderProcessTerminated);
    // An address of the browser engine itself that ends the page's renderer process on purpose.
    panel->OpenUrl(QStringLiteral("chrome://crash"));
    panel->OnTimer(CWebPanel::kMergeTimer);
    // The next address is opened only once the process has ended, so that /after loads in a view
    // that has already lost its renderer.
    ASSERT_TRUE(webenv::WaitUntil([&] { return ended.count() > 0; }));
    panel->OpenUrl(Url("/after"));
    panel->OnTimer(CWebPanel::kMergeTimer);
    // Polls the page's own text, since only that proves the new page is alive. The check for
    // document.body covers the moment in a load when there is no body yet.
    ASSERT_TRUE(webenv::WaitUntil([&] {
        return EvalIn(*panel->HtmlView(), QStringLiteral("document.body ? document.body.innerText : ''")).toString() ==
               QStringLiteral("after");
    }));
    EXPECT_EQ(Hits("/after"), 1);
}

// ---- community views ----

class SnsViews : public WebPages {};

// Makes OnBeforeNavigate2 callable from a test, which can then ask for a decision on an address
// without loading it.
struct NavProbe : CSnsHtmlView {
    using CSnsHtmlView::OnBeforeNavigate2;
};

TEST_F(SnsViews, UserCardFollowsTheReports) {
    Page("/card", "<html><body>card</body></html>");
    CSnsHtmlView view;
    // The view's place and the cursor come from functions a test can replace, so the card's
    // position does not depend on a real desktop or mouse.
    view.viewRect = [] { return QRect(400, 100, 280, 600); };
    // Captured by reference below: assigning to it moves the cursor as the view sees it. (-1, -1)
    // lies outside the card.
    QPoint cursor(-1, -1);
    view.cursorPos = [&cursor] { return cursor; };
    const QString rel = Url("/card") + QStringLiteral("#300-200");
    view.OnElement(QStringLiteral("qzuser_view"), QStringLiteral("mouseover"), QStringLiteral("a"), rel, 40);
    // The mouseover only starts the timer; the card is created when it fires.
    EXPECT_EQ(view.CardTimerInterval(), 1000);
    EXPECT_EQ(view.UserCard(), nullptr);
    // The same element again does not restart it; it is restarted only for another.
    view.OnElement(QStringLiteral("qzuser_view"), QStringLiteral("mouseover"), QStringLiteral("a"), rel, 40);
    EXPECT_EQ(view.CardTimerInterval(), 1000);
    view.OnTimer(CSnsHtmlView::kCardTimer);
    ASSERT_NE(view.UserCard(), nullptr);
    // x = 400 - 30 - 300 = 70 and y = 100 + 40 = 140. The card is 6 px higher than the 200 the
    // element names.
    EXPECT_EQ(view.UserCard()->geometry(), QRect(400 - 30 - 300, 140, 300, 206));
    ASSERT_TRUE(webenv::WaitUntil([&] { return view.UserCard()->isVisible(); }));
    // Its page came past the cache.
    ASSERT_FALSE(RequestsFor("/card").empty());
    EXPECT_EQ(RequestsFor("/card").back().Header("Cache-Control"), "no-cache");
    const int cardHits = Hits("/card");

    // Leaving the element starts the 1.5 s check; the cursor in the card keeps it.
    view.OnElement(QStringLiteral("qzuser_view"), QStringLiteral("mouseout"), QStringLiteral("a"), rel, 40);
    EXPECT_EQ(view.CardTimerInterval(), 1500);
    cursor = view.UserCard()->frameGeometry().center();
    // The same timer serves both purposes: after a mouseover it opens the card, after a mouseout
    // it checks the cursor. With the cursor inside, the card stays and the check is repeated after
    // 1000 ms.
    view.OnTimer(CSnsHtmlView::kCardTimer);
    ASSERT_NE(view.UserCard(), nullptr);
    EXPECT_EQ(view.CardTimerInterval(), 1000);
    cursor = QPoint(-1, -1);
    view.OnTimer(CSnsHtmlView::kCardTimer);
    EXPECT_EQ(view.UserCard(), nullptr);

    // A second element replaces an open card; the new card loads from the server again.
    view.OnElement(QStringLiteral("qzuser_view"), QStringLiteral("mouseover"), QStringLiteral("a"), rel, 40);
    view.OnTimer(CSnsHtmlView::kCardTimer);
    ASSERT_NE(view.UserCard(), nullptr);
    // Another element closes the open card at once, without the cursor check, and the delay starts
    // again for the new one.
    view.OnElement(QStringLiteral("qzuser_view"), QStringLiteral("mouseover"), QStringLiteral("b"), rel, 80);
    EXPECT_EQ(view.UserCard(), nullptr);
    EXPECT_EQ(view.CardTimerInterval(), 1000);
    view.OnTimer(CSnsHtmlView::kCardTimer);
    ASSERT_NE(view.UserCard(), nullptr);
    EXPECT_EQ(view.UserCard()->y(), 180);
    ASSERT_TRUE(webenv::WaitUntil([&] { return Hits("/card") > cardHits; }));
}

TEST_F(SnsViews, OneMicroBlogWindowPerClickAndItsCloseReloadsTheCommunityPage) {
    FakeHost host;
    RecordingWindow main;
    CWebPanel* panel = ShownPanel(main, host);
    Page("/home", "<html><body>home</body></html>");
    panel->SetBarHidden(true);
    panel->OpenSnsUrl(Url("/home"));
    panel->OnTimer(CWebPanel::kMergeTimer);
    // The first load must be complete here, so that a second hit on /home can only come from the
    // reload after the window closes.
    ASSERT_TRUE(webenv::WaitUntil([&] { return Hits("/home") == 1 && panel->SnsView()->IsLoaded(); }));

    Page("/weibo", "<html><head><title>w</title></head><body>"
                   "<script>setTimeout(function(){document.title='done qzwindow=close';},400);</script></body></html>");
    CSnsHtmlView& view = *panel->SnsView();
    const QString rel = Url("/weibo") + QStringLiteral("#400-300");
    view.OnElement(QStringLiteral("qzwindow_open"), QStringLiteral("click"), QStringLiteral("blog"), rel, 10);
    // A second click without a mouseout in between is ignored, so one window is expected, not two.
    view.OnElement(QStringLiteral("qzwindow_open"), QStringLiteral("click"), QStringLiteral("blog"), rel, 10);
    ASSERT_EQ(view.WeiBoWindows().size(), 1u);
    // The window may delete itself when it closes; a QPointer then turns null, where a plain
    // pointer would dangle. The wait further down accepts both a deleted and a hidden window.
    QPointer<CDlgSnsWeiBo> w = view.WeiBoWindows()[0].data();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("blog"));
    EXPECT_EQ(w->size(), QSize(400, 300 + CDlgSnsWeiBo::CaptionHeight() + 3));
    // The page's close title closes it and reloads the visible community page.
    ASSERT_TRUE(webenv::WaitUntil([&] { return Hits("/home") == 2; }));
    ASSERT_TRUE(webenv::WaitUntil([&] { return !w || !w->isVisible(); }));
    // Leaving the element lets the next click open another.
    view.OnElement(QStringLiteral("qzwindow_open"), QStringLiteral("mouseout"), QString(), QString(), 0);
    view.OnElement(QStringLiteral("qzwindow_open"), QStringLiteral("click"), QStringLiteral("blog"), rel, 10);
    // The closed window still has its entry in the list, hence 2 and not 1.
    EXPECT_EQ(view.WeiBoWindows().size(), 2u);
}

TEST_F(SnsViews, RealPageReportsAppAddressesNewWindowsAndErrors) {
    RecordingWindow main;
    // The view finds the main window through this global pointer. It is reset at the end because
    // main is a local of this test.
    qzui::SetMainWindow(&main);
    Page("/page", "<html><body style='margin:0'><div style='height:120px'></div>"
                  "<a name='qzuser_view' id='u' title='someone' rel='x#300-200'>user</a>"
                  "<script>var seen=typeof qt;</script></body></html>");
    NavProbe view;
    view.resize(300, 400);
    view.show();
    view.viewRect = [] { return QRect(10, 50, 300, 400); };
    ASSERT_TRUE(webenv::LoadUrl(view, QUrl(Url("/page"))));
    // The page's own script sees no channel, nor a published external object.
    EXPECT_EQ(EvalIn(view, QStringLiteral("seen")).toString(), QStringLiteral("undefined"));
    EXPECT_EQ(EvalIn(view, QStringLiteral("typeof window.qzreporter")).toString(), QStringLiteral("undefined"));
    // A dispatched mouseover reaches the reporter and starts the card at the element's height.
    ASSERT_TRUE(webenv::WaitUntil([&] {
        // The event is sent again on every poll, because the reporter may not be hooked in yet
        // when the load ends. Repeats do no harm: the same element does not restart the timer.
        webenv::Eval(view, QStringLiteral("document.getElementById('u').dispatchEvent(new MouseEvent('mouseover',{bubbles:true}));1"));
        return view.CardTimerInterval() == 1000;
    }));
    view.OnTimer(CSnsHtmlView::kCardTimer);
    ASSERT_NE(view.UserCard(), nullptr);
    // The div above pushes the element 120 px down in a page without margin, and the view's top is
    // at 50, so the card stands at 170.
    EXPECT_EQ(view.UserCard()->y(), 50 + 120);

    // Drops onto the page are copies.
    {
        // Once it exists, the browser's focus proxy is the inner widget that gets the input; until
        // then the event goes to the view itself.
        QWidget* target = view.Browser()->focusProxy() ? view.Browser()->focusProxy() : view.Browser();
        QMimeData data;
        data.setText(QStringLiteral("x"));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The drag proposes a move, so finding a copy afterwards shows that the view changed it.
        enter.setDropAction(Qt::MoveAction);
        QCoreApplication::sendEvent(target, &enter);
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    }
    // "app:" in any case never loads.
    for (const char* a : {"app:x", "APP:x", "App://y"})
        EXPECT_FALSE(view.OnBeforeNavigate2(QUrl(QString::fromLatin1(a)), 0, true)) << a;
    EXPECT_TRUE(view.OnBeforeNavigate2(QUrl(Url("/page")), 0, true));

    // Only http and https pages load in any frame.
    for (const char* a : {"file:///etc/hosts", "data:text/html,x", "velmora://x", "ftp://h/x"})
        EXPECT_FALSE(view.OnBeforeNavigate2(QUrl(QString::fromLatin1(a)), 0, true)) << a;
    EXPECT_FALSE(view.OnBeforeNavigate2(QUrl(QStringLiteral("file:///etc/hosts")), 0, false));
    // The address of a frame whose content is written inline; it is let through although it is not
    // http, as long as the last argument is false.
    EXPECT_TRUE(view.OnBeforeNavigate2(QUrl(QStringLiteral("about:srcdoc")), 0, false));

    // A failing address shows no error page.
    const uint16_t closed = [] {
        // Starting a server and letting it go yields a port that was free a moment ago and that
        // nothing listens on now, so the connection is refused quickly.
        LoopbackHttpServer s;
        s.Start();
        return s.Port();
    }();
    // The result is left unchecked, since this load is meant to fail. What counts is the page's
    // text, where the engine's own error page would show a code beginning with ERR_.
    webenv::LoadUrl(view, QUrl(QStringLiteral("http://127.0.0.1:%1/none").arg(closed)));
    const QString text = EvalIn(view, QStringLiteral("document.body ? document.body.innerText : ''")).toString();
    EXPECT_FALSE(text.contains(QStringLiteral("ERR_"))) << text.toStdString();
    qzui::SetMainWindow(nullptr);
}

// ---- feedback ----

class FeedBack : public WebPages {};

// A page's script alone opens nothing: neither its window.open, nor a click it makes on an
// open element or a link; the person's own click on them does.
TEST_F(SnsViews, OnlyThePersonsOwnClickOpensWindows) {
    FakeHost host;
    RecordingWindow main;
    qzui::SetMainWindow(&main);
    CWebPanel* panel = ShownPanel(main, host);
    Page("/blog", "<html><body>blog</body></html>");
    Page("/pop", "<html><body>pop</body></html>");
    Page("/clicks", "<html><body style='margin:0'>"
                    "<a name='qzwindow_open' id='o' title='blog' rel='" + Url("/blog").toStdString() + "#300-200'"
                    " style='position:absolute;left:0;top:0;width:200px;height:40px;display:block'>open</a>"
                    "<a id='w' href='" + Url("/pop").toStdString() + "' target='_blank'"
                    " style='position:absolute;left:0;top:60px;width:200px;height:40px;display:block'>pop</a>"
                    "<a name='qzwindow_open' id='bad' title='f' rel='file:///etc/hosts#300-200'"
                    " style='position:absolute;left:0;top:120px;width:200px;height:40px;display:block'>file</a>"
                    "</body></html>");
    panel->SetBarHidden(true);
    panel->OpenSnsUrl(Url("/clicks"));
    panel->OnTimer(CWebPanel::kMergeTimer);
    CSnsHtmlView& view = *panel->SnsView();
    ASSERT_TRUE(webenv::WaitUntil([&] { return Hits("/clicks") == 1 && view.IsLoaded(); }));
    // The hook script is in once the document is ready.
    ASSERT_TRUE(webenv::WaitUntil([&] { return EvalIn(view, QStringLiteral("document.readyState")).toString() == u"complete"; }));
    // Four attempts by script: two on the open element, one on the link and one window.open. They
    // run before the real click, so anything they opened would show in the counts below.
    EvalIn(view, QStringLiteral("document.getElementById('o').click();"
                                "document.getElementById('o').dispatchEvent(new MouseEvent('click',{bubbles:true}));"
                                "document.getElementById('w').click(); window.open('%1'); 1").arg(Url("/pop")));
    QWidget* target = nullptr;
    // A mouse event sent to the outer view would not reach the page; it has to go to the inner
    // widget, which may appear late.
    ASSERT_TRUE(webenv::WaitUntil([&] { return (target = view.Browser()->focusProxy()) != nullptr; }));
    // The person's click on a link of another window: handled after everything the script did.
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(50, 80));
    // Waits for at least one message, then checks for exactly one after the queue is emptied, so
    // an extra message caused by the script would be noticed.
    ASSERT_TRUE(webenv::WaitUntil([&] { return main.Count(qzui::WM_OPENURL) >= 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(main.Count(qzui::WM_OPENURL), 1);
    EXPECT_EQ(main.texts.back(), Url("/pop"));
    EXPECT_TRUE(view.WeiBoWindows().empty());
    // The address was only handed to the main window as a message; this view did not load it.
    EXPECT_EQ(Hits("/pop"), 0);
    EXPECT_EQ(Hits("/blog"), 0);
    // The person's click on an open element opens its window; one naming a local file, none.
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(50, 140));
    // The refused element is clicked first. Once the window of this second click is there, the
    // first click has been handled too, so a count of 1 proves that it opened nothing.
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(50, 20));
    ASSERT_TRUE(webenv::WaitUntil([&] { return view.WeiBoWindows().size() == 1; }));
    ASSERT_TRUE(webenv::WaitUntil([&] { return Hits("/blog") == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.WeiBoWindows().size(), 1u);
    // A micro-blog window takes no page but a web page.
    view.WeiBoWindows()[0]->OpenUrl(QStringLiteral("file:///etc/hosts"));
    EXPECT_FALSE(view.WeiBoWindows()[0]->Browser()->GetLocationURL().isLocalFile());
    qzui::SetMainWindow(nullptr);
}

TEST_F(FeedBack, FieldsFilledOnlyOnTheFeedbackPageAndTheWindowIsReused) {
    const std::string form = "<html><body><input name='txtPersonName'><input name='txtTel'>"
                             "<input name='txtEmail'></body></html>";
    Page("/Help/FeedBack.aspx", form);
    Page("/other", form);
    FakeHost host;
    // Quotes of both kinds and a closing script tag: put into the filling script unescaped, they
    // would end its string or the script itself.
    host.user.realname = "O'Brien \"Bob\" </script>";
    host.user.telephone = "555-1234";
    host.user.email = "bob@example.com";
    CDlgFeedBack dlg(&host);
    dlg.show();
    // The root ends in a slash, which must not be doubled: the server knows the page only under
    // the exact path, so the form below would not be found under "//Help/FeedBack.aspx".
    const QString url = FeedBackUrl(Url("/"));
    EXPECT_TRUE(url.endsWith(QStringLiteral("/Help/FeedBack.aspx")));
    dlg.Navigate(url);
    CFeedBackWeb* web = dlg.Web();
    ASSERT_NE(web, nullptr);
    auto value = [web](const char* name) {
        return webenv::Eval(*web, QStringLiteral("document.getElementsByName('%1')[0].value").arg(QLatin1String(name))).toString();
    };
    // The fields are filled some time after the load, so the value is polled until it appears.
    ASSERT_TRUE(webenv::WaitUntil([&] { return value("txtEmail") == QStringLiteral("bob@example.com"); }));
    EXPECT_EQ(value("txtPersonName"), QString::fromUtf8("O'Brien \"Bob\" </script>"));
    EXPECT_EQ(value("txtTel"), QStringLiteral("555-1234"));
    // The window is reused and the page loaded again.
    dlg.Navigate(url);
    EXPECT_EQ(dlg.Web(), web);
    ASSERT_TRUE(webenv::WaitUntil([&] { return Hits("/Help/FeedBack.aspx") == 2; }));
    // Another address is left alone.
    web->Navigate(QUrl(Url("/other")));
    ASSERT_TRUE(webenv::WaitUntil([&] { return Hits("/other") == 1 && web->IsLoaded(); }));
    // The script of a fill would have run before this one.
    EXPECT_TRUE(value("txtEmail").isEmpty());
}

// A page that cannot be reached, or no address at all: the window says so in words (the
// browser's own error pages are off, which left it blank).
TEST_F(FeedBack, AnUnreachablePageOrNoAddressIsSaidInWords) {
    // Listening without a port lets the system choose a free one; after close() nothing answers
    // there.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closed = probe.serverPort();
    probe.close();
    FakeHost host;
    CDlgFeedBack dlg(&host);
    dlg.show();
    const QString url = QStringLiteral("http://127.0.0.1:%1/Help/FeedBack.aspx").arg(closed);
    dlg.Navigate(url);
    CFeedBackWeb* web = dlg.Web();
    ASSERT_NE(web, nullptr);
    ASSERT_TRUE(webenv::WaitUntil([&] { return web->ShownMessage().contains(url); }));
    const auto body = [web] { return webenv::Eval(*web, QStringLiteral("document.body ? document.body.innerText : ''")).toString(); };
    // The message is known to the window first and reaches the page through a load of its own, so
    // the body is awaited separately.
    ASSERT_TRUE(webenv::WaitUntil([&] { return body().contains(url); })) << body().toStdString();
    EXPECT_EQ(web->accessibleDescription(), web->ShownMessage());

    // The same window goes from one message to the other, so this also shows that the text for the
    // failed address is replaced.
    dlg.Navigate(QString());
    const QString none = CQZSkin::GetInstance()->GetLangTextInfo(QStringLiteral("qz.feedbackdlg.noaddress"));
    EXPECT_EQ(web->ShownMessage(), none);
    ASSERT_TRUE(webenv::WaitUntil([&] { return body().contains(none); })) << body().toStdString();
    // Markup in the text stays text.
    EXPECT_TRUE(CFeedBackWeb::MessagePage(QStringLiteral("<b>x</b>")).contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));
}

// ---- mini news and the card's view ----

TEST_F(FeedBack, MiniNewsSignsTheAddressOnAndTellsTheMainWindowItClosed) {
    Page("/news", "<html><body>news</body></html>");
    FakeHost host;
    RecordingWindow main;
    CDlgMiniNews news(&main, &host);
    news.Create();
    EXPECT_EQ(news.size(), QSize(627, 446));
    EXPECT_TRUE(news.Browser()->IsSilent());
    news.OpenUrl(Url("/news"));
    EXPECT_EQ(host.ssoCalls, 1);
    ASSERT_TRUE(webenv::WaitUntil([&] { return Hits("/news") == 1 && news.Browser()->IsLoaded(); }));
    // Silent: a script dialog is answered without a window.
    EXPECT_EQ(EvalIn(*news.Browser(), QStringLiteral("alert('x'); confirm('y') ? 1 : 2")).toInt(), 2);
    ASSERT_NE(ButtonById(&news, qz::UI::Dialogs::IDC_SYSBTN_CLOSE), nullptr);
    ButtonById(&news, qz::UI::Dialogs::IDC_SYSBTN_CLOSE)->click();
    // The message is already there when click() returns; a single press gives exactly one.
    EXPECT_EQ(main.Count(5555), 1);
}

TEST_F(SnsViews, CardViewAsksTheMainWindowForTheMicroBlogWindow) {
    struct Recorder : QWidget {
        QRect rect;
        QString title, address;
        int calls = 0;
        bool event(QEvent* e) override {
            const qzplat::CMessageEvent* m = qzui::AsMessage(e);
            if (!m || m->msg != 2136) return QWidget::event(e);
            // wParam points to four integers (left, top, right, bottom) and lParam to two strings
            // (title, address). They are copied during the event, as the pointers need not stay
            // valid once the sender continues.
            const auto* r = reinterpret_cast<const int32_t*>(m->wParam);
            const auto* t = reinterpret_cast<const QString*>(m->lParam);
            // Right and bottom lie just outside the rectangle, whereas QRect built from two points
            // includes the second one, hence the -1. The values 403, 120, 803, 420 give a
            // rectangle of 400 x 300.
            rect = QRect(QPoint(r[0], r[1]), QPoint(r[2] - 1, r[3] - 1));
            title = t[0];
            address = t[1];
            ++calls;
            return true;
        }
    } main;
    CHtml view;
    view.mainWindow = &main;
    view.viewRect = [] { return QRect(100, 100, 300, 206); };
    view.OnElement(QStringLiteral("qzuser_view"), QStringLiteral("click"), QStringLiteral("x"), QStringLiteral("a#1-1"), 0);
    // A click on a user element is not passed on; only the element that opens a window reaches the
    // main window.
    EXPECT_EQ(main.calls, 0);
    view.OnElement(QStringLiteral("qzwindow_open"), QStringLiteral("click"), QStringLiteral("blog"),
                   QStringLiteral("http://h/b#400-300"), 20);
    ASSERT_EQ(main.calls, 1);
    EXPECT_EQ(main.title, QStringLiteral("blog"));
    EXPECT_EQ(main.address, QStringLiteral("http://h/b"));
    // The view starts at 100, so the popup goes to its right: x = 100 + 300 + 3 = 403, y = 100 +
    // 20 = 120. The size is the page's own, with no caption added.
    EXPECT_EQ(main.rect, QRect(100 + 300 + 3, 120, 400, 300));
}
