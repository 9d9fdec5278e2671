// The community in the user card: the card's address, the hover of a marked element on a
// loopback page reaching the engine as 115 with the pop-up's rectangle, refused addresses and
// failed loads; the engine's pop-ups, one per address, sized to the screen and shown once
// their page loaded.
#include <QPointer>
#include <QTest>
#include <QWebEngineView>

#include "DlgCard.h"
#include "OrgSessionFixture.h"
#include "OrgWindowFixture.h"
#include "talkhub/ImModuleWindow.h"
#include "SnsHtmlCard.h"
#include "SnsPopups.h"
#include "httppeers/HttpPeers.h"
#include "qzmodule/QZHostIds.h"
#include "qzui/WndMsg.h"
#include "webenv/WebEnv.h"

using talkhub::history::CDlgSnsEdit;
using talkhub::history::CSnsHtmlCard;
using talkhub::history::CSnsPopups;

namespace {

using qz::testpeers::HttpMessage;
using qz::testpeers::HttpReply;
using qz::testpeers::LoopbackHttpServer;

// Serves test pages from a loopback server. Page() sets what a path returns, and targets records
// each request with its query, so a test can also prove that nothing was fetched.
class SnsCardTest : public orgwin::OrgWindowTest {
protected:
    void SetUp() override {
        OrgWindowTest::SetUp();
        server = std::make_unique<LoopbackHttpServer>([this](const HttpMessage& m) {
            HttpReply r;
            r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
            // The page is chosen without the query, so "/pop" and "/pop?2" are two addresses with
            // the same content.
            const std::string path = m.target.substr(0, m.target.find('?'));
            // Requests may be handled beside the test's own thread, so pages and targets are
            // touched under the lock on both sides.
            std::lock_guard<std::mutex> g(lock);
            targets.push_back(m.target);
            auto it = pages.find(path);
            if (it == pages.end()) r.status = 404, r.body = "<html><body>missing</body></html>";
            else r.body = it->second;
            return r;
        });
        ASSERT_TRUE(server->Start());
    }
    void Page(const std::string& path, const std::string& html) {
        std::lock_guard<std::mutex> g(lock);
        pages[path] = html;
    }
    QString Url(const std::string& path) { return QString::fromStdString(server->Url(path)); }
    std::vector<talkhub::tagEngineMsg> Popups() { return Msgs(talkhub::EM_SNS_POPUP); }

    std::mutex lock;
    std::map<std::string, std::string> pages;
    std::vector<std::string> targets;
    // Declared last and therefore destroyed first, while the lock, pages and targets used by its
    // handler still exist.
    std::unique_ptr<LoopbackHttpServer> server;
};

}  // namespace

TEST(CommunityCard, AddressCarriesTheAccountEncoded) {
    struct Case {
        std::string account;
        const char* want;
    };
    // Left unencoded, "a&b=c" would end the account at "a" and add a parameter b. Other characters
    // go as their UTF-8 bytes, and an empty account keeps its parameter with no value.
    const Case cases[] = {
        {"zhang", "username=zhang&themes=qz"},
        {"a&b=c", "username=a%26b%3Dc&themes=qz"},
        {"\xE5\xBC\xA0", "username=%E5%BC%A0&themes=qz"},
        {"", "username=&themes=qz"},
    };
    for (const Case& c : cases) {
        const QString url = talkhub::org::CommunityCardUrl("http://sns.loopback", c.account);
        EXPECT_TRUE(url.startsWith("http://sns.loopback/index.php?app=home&mod=space&act=qzindex&")) << url.toStdString();
        EXPECT_TRUE(url.endsWith(QString::fromLatin1(c.want))) << url.toStdString();
    }
}

TEST_F(SnsCardTest, HoverOnTheCommunityPageSends115WithItsRectangle) {
    // The rel attribute holds the address, a "#" and the size as width-height. The address has a
    // "#" of its own here, so splitting at the first one would give a wrong size. The 60 pixel
    // block puts the link at a known height.
    Page("/space", "<html><body style='margin:0'><div style='height:60px'></div>"
                   "<a id='qzwindow_open' title='Blog' rel='" +
                       server->Url("/pop") + "#a#320-200'>open</a></body></html>");
    CSnsHtmlCard card(engine);
    card.resize(250, 110);
    card.show();
    struct Place {
        int left;
        int wantLeft;
    };
    // Beyond x = 299 the pop-up stands 30 pixels left of the view, else 3 pixels right of it.
    for (const Place& p : {Place{299, 299 + 250 + 3}, Place{300, 300 - 30 - 320}}) {
        SCOPED_TRACE(p.left);
        engine.Clear();
        // The view's place and the screen are given by the test, so the expected rectangle does
        // not depend on the desktop it runs on.
        card.viewRect = [&] { return QRect(p.left, 100, 250, 110); };
        card.screenOf = [](QRect& full, QRect& avail) {
            full = QRect(0, 0, 1600, 900);
            avail = QRect(0, 0, 1600, 860);
        };
        ASSERT_TRUE(webenv::LoadUrl(card, QUrl(Url("/space"))));
        // The hover is repeated until a message comes, because the page may not be listening yet
        // after the load. Several can arrive that way, so the first is taken.
        ASSERT_TRUE(webenv::WaitUntil([&] {
            webenv::Eval(card, "document.getElementById('qzwindow_open').dispatchEvent("
                               "new MouseEvent('mouseover',{bubbles:true}));1");
            return !Popups().empty();
        }));
        const auto m = Popups().front();
        EXPECT_EQ(m.text1, u"Blog");
        EXPECT_EQ(QString::fromStdU16String(m.text2), Url("/pop") + "#a");  // the last "#" splits
        // The top is the view's 100 plus the 60 pixels of the block above the link.
        EXPECT_EQ(QRect(m.x, m.y, m.cx, m.cy), QRect(p.wantLeft, 100 + 60, 320, 200));
    }
    // A page of another origin does not report.
    LoopbackHttpServer other([](const HttpMessage&) {
        HttpReply r;
        r.headers = {{"Content-Type", "text/html"}};
        r.body = "<html><body><a id='qzwindow_open' title='x' rel='http://127.0.0.1/#1-1'>x</a></body></html>";
        return r;
    });
    ASSERT_TRUE(other.Start());
    engine.Clear();
    ASSERT_TRUE(webenv::LoadUrl(card, QUrl(Url("/space"))));
    webenv::Eval(card, QString("location.href='%1';1").arg(QString::fromStdString(other.Url("/elsewhere"))));
    // The port is checked as well as the loaded state, which could still be that of the page being
    // left.
    ASSERT_TRUE(webenv::WaitUntil([&] { return card.GetLocationURL().port() == other.Port() && card.IsLoaded(); }));
    for (int i = 0; i < 5; ++i)
        webenv::Eval(card, "document.getElementById('qzwindow_open').dispatchEvent(new MouseEvent('mouseover',{bubbles:true}));1");
    // That nothing arrives can only be seen by waiting, so a message on its way gets a moment to
    // come in.
    QTest::qWait(50);
    EXPECT_TRUE(Popups().empty());
}

TEST_F(SnsCardTest, AppAddressesNewWindowsAndFailedLoads) {
    CSnsHtmlCard card(engine);
    card.resize(250, 110);
    card.show();
    webenv::MessageRecorder main;
    qzui::SetMainWindow(&main);
    Page("/space", "<html><body>space</body></html>");
    ASSERT_TRUE(webenv::LoadUrl(card, QUrl(Url("/space"))));
    // "app:" in any case never loads.
    for (const char* a : {"app:x", "APP:x", "App://y"}) {
        webenv::Eval(card, QString("location.href='%1';1").arg(a));
    }
    QTest::qWait(50);
    EXPECT_EQ(card.GetLocationURL().path(), "/space");
    // target=_blank: a click the page's script makes opens nothing; the person's click sends
    // the address to the main window, and nothing is fetched here.
    Page("/pop", "<html><body>pop</body></html>");
    // The link covers 200 x 60 pixels in the top left corner, so the real click at (20, 20) below
    // hits it. Before that the script tries both a.click() and window.open().
    webenv::Eval(card, QString("var a=document.createElement('a');a.href='%1';a.target='_blank';a.textContent='pop';"
                               "a.style='position:absolute;left:0;top:0;width:200px;height:60px;display:block';"
                               "document.body.appendChild(a);a.click();window.open('%1');1")
                           .arg(Url("/pop")));
    QWidget* target = nullptr;
    // The web view takes its input through an inner widget, its focus proxy, which may not exist
    // at once. A click on the view itself would not reach the page.
    ASSERT_TRUE(webenv::WaitUntil([&] { return (target = card.Browser()->focusProxy()) != nullptr; }));
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(webenv::WaitUntil([&] { return main.Count(qzui::WM_OPENURL) == 1; }));
    // The wait ends at the first message; the remaining events are run so that a second one, from
    // the script's attempts, would be counted too.
    QCoreApplication::processEvents();
    EXPECT_EQ(main.Count(qzui::WM_OPENURL), 1);
    EXPECT_EQ(main.got.back().text, Url("/pop"));
    {
        std::lock_guard<std::mutex> g(lock);
        EXPECT_EQ(std::count(targets.begin(), targets.end(), "/pop"), 0);
    }
    // A 404 shows nothing of its own.
    webenv::LoadUrl(card, QUrl(Url("/gone")));
    ASSERT_TRUE(webenv::WaitUntil([&] {
        // Gives "x" while there is no body, so the wait ends on a page that is there and empty,
        // not on one still missing.
        return webenv::Eval(card, "document.body ? document.body.innerText : 'x'").toString().isEmpty();
    }));
    // The recorder is a local of this test, so the shared main window pointer is cleared before it
    // goes.
    qzui::SetMainWindow(nullptr);
}

TEST_F(SnsCardTest, TheCardShowsTheCommunityOnlyWhenItIsOn) {
    tagUserInfo user;
    ASSERT_TRUE(store->GetUserInfo(11, user, true));
    // The card closes itself when it loses the activation: kept open here.
    auto make = [&] {
        auto* card = new talkhub::org::CDlgCard(engine);
        card->SetUser(user);
        card->SetClosePredicate([] { return false; });
        // The pointer turns null if the card deletes itself, which the wait for the page checks
        // before using it.
        return QPointer<talkhub::org::CDlgCard>(card);
    };
    QPointer<talkhub::org::CDlgCard> plain = make();
    ASSERT_TRUE(plain->Create());
    EXPECT_EQ(plain->Community(), nullptr);
    delete plain.data();

    Page("/index.php", "<html><body>space</body></html>");
    // The final slash is cut off because the card's address adds "/index.php" itself.
    host.SetKindText(QZ_PARAM_MICROBLOG, 1, Url("/").chopped(1).toStdU16String());
    host.SetInt(QZ_PARAM_MICROBLOG, 1);
    QPointer<talkhub::org::CDlgCard> card = make();
    ASSERT_TRUE(card->Create());
    ASSERT_NE(card->Community(), nullptr);
    card->resize(260, 300);
    card->show();
    // The width is the card's 260 less 5 on either side. The top is 300 - 140 = 160, and 110 of
    // height leaves 30 below.
    EXPECT_EQ(card->Community()->geometry(), QRect(5, 300 - 140, 250, 110));
    ASSERT_TRUE(webenv::WaitUntil([&] {
        std::lock_guard<std::mutex> g(lock);
        return std::any_of(targets.begin(), targets.end(), [](const std::string& t) {
            return t == "/index.php?app=home&mod=space&act=qzindex&username=alice&themes=qz";
        });
    }));
    // The page finishes before the card goes.
    ASSERT_TRUE(webenv::WaitUntil([&] { return card && card->Community()->IsLoaded(); }));
    delete card.data();
}

TEST_F(SnsCardTest, PopupsOnePerAddressSizedAndShownOnceLoaded) {
    Page("/pop", "<html><body>pop</body></html>");
    CSnsPopups popups;
    popups.workArea = [] { return QRect(0, 0, 1000, 700); };
    talkhub::tagEngineMsg m;
    m.id = talkhub::EM_SNS_POPUP;
    m.text1 = u"Blog";
    m.text2 = Url("/pop").toStdU16String();
    m.cx = 320, m.cy = 200;
    CDlgSnsEdit* dlg = popups.Open(m);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), "Blog");
    EXPECT_EQ(dlg->size(), QSize(320, 200 + dlg->CaptionHeight() + 3));
    // Halving odd sizes can shift the centre by a pixel each way, hence the allowance of 2.
    EXPECT_LE((dlg->geometry().center() - QRect(0, 0, 1000, 700).center()).manhattanLength(), 2);
    EXPECT_FALSE(dlg->isVisible());
    ASSERT_TRUE(webenv::WaitUntil([&] { return dlg->isVisible(); }));
    // The same address again: that window, no second one.
    EXPECT_EQ(popups.Open(m), dlg);
    EXPECT_EQ(popups.Windows().size(), 1u);
    // Sizes beyond the screen are clamped; other schemes open nothing.
    talkhub::tagEngineMsg huge = m;
    // A different query makes this a different address, so it gets a window of its own beside the
    // first.
    huge.text2 = Url("/pop?2").toStdU16String();
    huge.cx = 99999, huge.cy = 99999;
    CDlgSnsEdit* big = popups.Open(huge);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->size(), QSize(1000, 700));
    for (const char16_t* bad : {u"javascript:alert(1)", u"file:///etc/passwd", u"app:x", u""}) {
        talkhub::tagEngineMsg b = m;
        b.text2 = bad;
        EXPECT_EQ(popups.Open(b), nullptr);
    }
    // The two opened windows are still there, and the refused addresses added none.
    EXPECT_EQ(popups.Windows().size(), 2u);
    // A closed window leaves the list.
    QPointer<CDlgSnsEdit> held(dlg);
    dlg->close();
    // Runs the deferred delete now, so that the window is gone before the list is counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(held.isNull());
    EXPECT_EQ(popups.Windows().size(), 1u);
}

// 115 from a card reaches the module window's pop-ups through the engine and the
// organisation views.
class SnsPopupRoadTest : public thtest::OrgViewsSessionFixture {};

TEST_F(SnsPopupRoadTest, TheEngineOpensThePopupOf115) {
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    window->SnsPopups().workArea = [] { return QRect(0, 0, 1000, 700); };
    talkhub::tagEngineMsg m;
    m.id = talkhub::EM_SNS_POPUP;
    m.text1 = u"Blog";
    m.text2 = u"http://127.0.0.1:1/pop";
    m.cx = 300, m.cy = 150;
    S().SendEngineMsg(m);
    // The window is listed as soon as the message is sent; its page need not have loaded for that.
    ASSERT_EQ(window->SnsPopups().Windows().size(), 1u);
    EXPECT_EQ(window->SnsPopups().Windows()[0]->windowTitle(), "Blog");
    m.text2 = u"file:///etc/passwd";
    S().SendEngineMsg(m);
    EXPECT_EQ(window->SnsPopups().Windows().size(), 1u);
}
