// The knowledge display window's address, scene title rules and closing; the community's
// pop-up rules and member search window.
#include <QTest>

#include <QPointer>

#include "LogSecrets.h"
#include "DlgDepartFilter.h"
#include "DlgRvsDisplay.h"
#include "ImLang.h"
#include "OrgWindowFixture.h"
#include "qzui/HtmlCtrlEx.h"
#include "qzmodule/QZHostIds.h"
#include "qzui/WndMsg.h"

using talkhub::history::CDlgRvsDisplay;
using talkhub::history::RvsDisplayUrl;
using talkhub::history::SceneNameFromTitle;

namespace {
// Checks the addresses, titles and lifetime of two browser windows: the knowledge display and the
// community's member search. The rule tests call plain functions with tables of input, while the
// window tests build real windows on the shared organisation fixture. The display passes its
// address through a callback of its host before the query is added and reports its close through
// another; the search window belongs to a panel that keeps one at a time and drops it on close.
// The addresses point at port 1 of the loopback, since the tests look at the address and not at a
// loaded page.
class RvsTest : public orgwin::OrgWindowTest {};
// The panel needs a timer host, but nothing tested here waits for a tick.
struct NoTimers : talkhub::ITimerHost {
    void SetTimer(uint32_t, int) override {}
    void KillTimer(uint32_t) override {}
};
}  // namespace

TEST(RvsDisplayRules, AddressAndSceneTitle) {
    const QString base = "http://kb.loopback/rvs?method=display";
    struct Url {
        QString scene, keyword, want;
    };
    // With neither scene nor keyword the address stays as it is; with either one, both parameters
    // are added, the other left empty. Values are encoded as UTF-8 with a space as "+", so "k=v"
    // becomes k%3Dv and cannot break the query apart.
    for (const Url& c : std::vector<Url>{
             {"", "", base},
             {"S01", "", base + "&keyword=&fdId=S01"},
             {"", "a b", base + "&keyword=a+b&fdId="},
             {"S 2", QString::fromUtf8("知识"), base + "&keyword=%E7%9F%A5%E8%AF%86&fdId=S+2"},
             {"x&y", "k=v", base + "&keyword=k%3Dv&fdId=x%26y"},
         })
        EXPECT_EQ(RvsDisplayUrl(base, c.scene, c.keyword), c.want) << RvsDisplayUrl(base, c.scene, c.keyword).toStdString();

    struct Title {
        QString title;
        std::optional<QString> scene;
    };
    // A scene name needs a leading dot and at least one character after it. Just one dot is
    // removed, so "..dot" gives ".dot".
    for (const Title& c : std::vector<Title>{{".Sales", QString("Sales")},
                                             {".", std::nullopt},
                                             {"", std::nullopt},
                                             {"http://x", std::nullopt},
                                             {"HTTPS://x", std::nullopt},
                                             {"Sales", std::nullopt},
                                             {"..dot", QString(".dot")}})
        EXPECT_EQ(SceneNameFromTitle(c.title), c.scene) << c.title.toStdString();
}

TEST_F(RvsTest, DisplayWindowNavigatesRenamesAndReportsItsClose) {
    int closed = 0;
    QStringList sso;
    auto dlg = std::make_unique<CDlgRvsDisplay>(
        [&](const QString& a) {
            sso << a;
            return a + "&sso=1&cookie=PortalCookie-77Q";
        },
        [&] { ++closed; });
    // Set up before the first OpenRvsUrl, so the log search further down covers both calls.
    logsecrets::EveryLevel every({"talkhub"});
    // Without its browser nothing is loaded, but the address still went through the host.
    EXPECT_TRUE(dlg->OpenRvsUrl("http://127.0.0.1:1/kb?m=d", "", "").isEmpty());
    // The callback has run although no window exists yet and the returned address is empty.
    EXPECT_EQ(sso.size(), 1);
    ASSERT_TRUE(dlg->Create());
    EXPECT_EQ(dlg->size(), QSize(CDlgRvsDisplay::kWidth, CDlgRvsDisplay::kHeight));
    EXPECT_EQ(dlg->windowTitle(), talkhub::LangText("talkhub.rvsdisplay.title"));
    ASSERT_NE(dlg->Browser(), nullptr);
    // The callback gets the bare address, and keyword and scene are appended to what it returns,
    // so they come after the cookie.
    EXPECT_EQ(dlg->OpenRvsUrl("http://127.0.0.1:1/kb?m=d", "S1", "w"),
              "http://127.0.0.1:1/kb?m=d&sso=1&cookie=PortalCookie-77Q&keyword=w&fdId=S1");
    // The signed-on address carries the portal's cookie: it reaches no log file.
    EXPECT_EQ(logsecrets::Findings(logsecrets::ReadLogFolder(logsecrets::LogFolder()), {"PortalCookie-77Q"}),
              std::vector<std::string>{});
    // Page titles: ".name" names the scene, others change nothing.
    const QString named = ".Contracts", other = "http://127.0.0.1/";
    // The message carries a pointer to the string, which must therefore outlive its handling.
    qzui::SendMessageTo(dlg.get(), qzui::WM_HTML_TITLE, 0, reinterpret_cast<intptr_t>(&named));
    const QString want = talkhub::LangText("talkhub.rvsdisplay.title") + ". " +
                         talkhub::LangText("talkhub.rvsdisplay.scene") + "Contracts";
    EXPECT_EQ(dlg->windowTitle(), want);
    qzui::SendMessageTo(dlg.get(), qzui::WM_HTML_TITLE, 0, reinterpret_cast<intptr_t>(&other));
    // An address as page title keeps the earlier scene name instead of clearing it; an empty scene
    // name does clear it, as the next step shows.
    EXPECT_EQ(dlg->windowTitle(), want);
    dlg->SetSceneTitle(QString());
    EXPECT_EQ(dlg->windowTitle(), talkhub::LangText("talkhub.rvsdisplay.title"));
    dlg->show();
    dlg->close();
    // Checked before the window is destroyed, so the report comes from closing it and not from its
    // destructor.
    EXPECT_EQ(closed, 1);
    dlg.reset();
}

TEST(SnsRules, MemberSearchAddress) {
    // Here the keyword is part of the path, yet a space still becomes "+", as in a query.
    EXPECT_EQ(talkhub::history::SnsSearchUrl("http://sns", QString::fromUtf8("张 三")),
              "http://sns/index.php/Qzweibo/searchmember/keyword/%E5%BC%A0+%E4%B8%89");
}

TEST_F(RvsTest, MemberSearchOpenedOnceByThePanelAndForgottenWhenClosed) {
    NoTimers timers;
    // Both the switch and the address are set before the panel opens anything; the switch at 0
    // later keeps the window from opening.
    host.SetInt(QZ_PARAM_MICROBLOG, 1);
    host.SetKindText(QZ_PARAM_MICROBLOG, 1, u"http://127.0.0.1:1/sns");
    talkhub::org::CDlgDepartFilter panel(engine, timers);
    panel.OpenSnsMemberSearch("ann");
    auto* dlg = panel.SnsSearch();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->windowTitle(), talkhub::LangText("qz.snssearchuser"));
    EXPECT_EQ(dlg->size(), QSize(talkhub::history::CDlgSnsSearchUser::kWidth, talkhub::history::CDlgSnsSearchUser::kHeight));
    ASSERT_NE(dlg->Browser(), nullptr);
    // The browser leaves a border of 2 pixels at the left, right and bottom and 28 at the top,
    // hence width - 4 and height - 30.
    EXPECT_EQ(dlg->Browser()->geometry(), QRect(2, 28, dlg->width() - 4, dlg->height() - 30));
    panel.OpenSnsMemberSearch("bob");
    // A second search reuses the open window instead of adding another.
    EXPECT_EQ(panel.SnsSearch(), dlg);
    EXPECT_EQ(dlg->OpenRvsUrl("http://127.0.0.1:1/sns", "c d"),
              "http://127.0.0.1:1/sns/index.php/Qzweibo/searchmember/keyword/c+d");
    QPointer<QWidget> alive(dlg);
    dlg->close();
    // The panel forgets the window as soon as it closes, before the object itself is deleted.
    EXPECT_EQ(panel.SnsSearch(), nullptr);
    // Deferred deletion waits for an event loop, which a test does not run, so these events are
    // sent by hand. After this dlg must not be used; the QPointer shows that the object is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    // Without the community nothing opens.
    host.SetInt(QZ_PARAM_MICROBLOG, 0);
    panel.OpenSnsMemberSearch("ann");
    EXPECT_EQ(panel.SnsSearch(), nullptr);
}
