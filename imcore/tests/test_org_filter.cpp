// The search panel: typing to a consumer, Esc, and system type 3's numbers at the server.
#include <QTest>
#include <QToolButton>

#include "DlgDepartFilter.h"
#include "ImLang.h"
#include "OrgWindowFixture.h"
#include "DlgTurnToRvs.h"
#include "qzmodule/QZHostIds.h"

using talkhub::org::CDlgDepartFilter;

namespace {
// Keeps a log of the calls in arrival order, so back() is the panel's latest word and size() tells
// how often it spoke. User and contact results go to separate logs, which lets a test prove that
// one kind of search ran and the other did not.
struct Consumer : talkhub::IDepartFilterConsumer {
    std::vector<std::pair<std::vector<uint32_t>, bool>> got;
    void ShowUserSearchResult(const std::vector<tagQueryUser>& users, bool shown) override {
        std::vector<uint32_t> ids;
        for (auto& u : users) ids.push_back(u.userid);
        got.push_back({ids, shown});
    }
    // The names are kept in the order given, because the contact test checks the ranking as well
    // as the hits.
    void ShowContactSearchResult(bool shown, const std::vector<tagContactInfo>& contacts) override {
        std::vector<std::string> names;
        for (auto& c : contacts) names.push_back(c.chinesename);
        gotContacts.push_back({names, shown});
    }
    std::vector<std::pair<std::vector<std::string>, bool>> gotContacts;
};
// The top-level titles of the result tree.
QStringList Titles(CDlgDepartFilter& panel) {
    // Follows the siblings from the root item and does not descend into children. An empty tree
    // has no root item, so the loop ends at once and the list is empty.
    QStringList out;
    ITreeCtrl& ctrl = panel.ResultTree()->Ctrl();
    for (HTREEITEM h = ctrl.GetRootItem(); h; h = ctrl.GetNextSiblingItem(h))
        out << QString::fromStdU16String(ctrl.GetItemText(h));
    return out;
}
class FilterTest : public orgwin::OrgWindowTest {};
}  // namespace

TEST_F(FilterTest, TypingReachesTheConsumerAndServerSearchOfNumbers) {
    CDlgDepartFilter panel(engine, timers);
    Consumer consumer;
    panel.SetConsumer(&consumer);
    QStringList prompts;
    // Prompts are collected in a list here, so the test can count them and go on typing.
    panel.SetPrompter([&](QWidget*, const QString& t) { prompts << t; });
    panel.show();
    // The keys arrive one by one and the panel may report after each letter, so only the last
    // entry is compared: user 11 for the whole word.
    QTest::keyClicks(panel.Edit(), "alice");
    ASSERT_FALSE(consumer.got.empty());
    EXPECT_EQ(consumer.got.back(), std::make_pair(std::vector<uint32_t>{11}, true));
    QTest::keyClick(panel.Edit(), Qt::Key_Escape);
    // Esc is reported too, as an empty list with shown false, so the consumer can drop what it
    // displayed.
    EXPECT_EQ(consumer.got.back(), std::make_pair(std::vector<uint32_t>{}, false));
    EXPECT_FALSE(panel.Searching());

    // The panel already exists, so this works only if it reads the system type while searching
    // rather than once at construction.
    engine.systemType = 3;
    consumer.got.clear();
    QTest::keyClicks(panel.Edit(), "123");
    EXPECT_TRUE(consumer.got.empty());  // a short number searches nothing
    QTest::keyClick(panel.Edit(), Qt::Key_Return);
    // Comparing with a one-element list also proves that Enter on three digits prompts exactly
    // once.
    EXPECT_EQ(prompts, QStringList{talkhub::LangText("talkhub.departfiter.fourdigits")});
    // Had the text lookup handed back its key, the check above would hold with the key on both
    // sides; this one rules that out.
    EXPECT_NE(prompts[0], "talkhub.departfiter.fourdigits");
    EXPECT_TRUE(SentCmd("SEARCH_USER").empty());

    // The refused text stays in the edit, so one more digit turns 123 into 1234, which is long
    // enough to be sent.
    QTest::keyClick(panel.Edit(), Qt::Key_4);
    QTest::keyClick(panel.Edit(), Qt::Key_Return);
    ASSERT_EQ(SentCmd("SEARCH_USER").size(), 1u);
    EXPECT_EQ(SentCmd("SEARCH_USER")[0].GetAttrib("keyword"), "1234");
    EXPECT_EQ(timers.Period(CDlgDepartFilter::TIMER_RESEARCH), 1000);
    // The server's user arrives in the store; the timer's search finds it.
    orgfixture::User found;
    // Of the fields set here only the mobile number contains 1234, so the later hit on user 16
    // must come from that number. The user reaches the store through ApplyDownload, not by being
    // added to org.
    found.info.userid = 16;
    found.info.account = "number";
    found.info.mobile = "1234";
    found.info.realname = "Number";
    org.users.push_back(found);
    org.members.push_back({2, 16, 0, 1, 1});
    ASSERT_TRUE(orgfixture::ApplyDownload(*store, org, files.structure));
    // Emptied so that the count of one below covers the timer's search alone.
    consumer.got.clear();
    // The tick is delivered by hand, without waiting out the period. It has to stop the timer as
    // well as search, otherwise the search would repeat with each further tick.
    panel.OnTimer(CDlgDepartFilter::TIMER_RESEARCH);
    EXPECT_FALSE(timers.Running(CDlgDepartFilter::TIMER_RESEARCH));
    ASSERT_EQ(consumer.got.size(), 1u);
    EXPECT_EQ(consumer.got[0].first, std::vector<uint32_t>{16});
}

TEST_F(FilterTest, ResultTreeServerLineAndOpening) {
    CDlgDepartFilter panel(engine, timers);
    panel.resize(260, 320);
    panel.show();
    QTest::keyClicks(panel.Edit(), "alice");
    const QString server = talkhub::LangText("talkhub.departfiter.searchtoserver") + "  \"alice\"?";
    // One hit gives two rows: the user first, then the line that offers the server search.
    QStringList titles = Titles(panel);
    ASSERT_EQ(titles.size(), 2);
    EXPECT_TRUE(titles[0].startsWith("Alice")) << titles[0].toStdString();
    EXPECT_EQ(titles[1], server);
    EXPECT_EQ(panel.ResultTree()->currentItem(), panel.ResultTree()->topLevelItem(0));
    EXPECT_EQ(panel.ResultTree()->geometry().top(), CDlgDepartFilter::kTreeTop);
    // The own row never shows; a new text empties the tree first.
    QTest::keyClick(panel.Edit(), Qt::Key_Escape);
    QTest::keyClicks(panel.Edit(), "me");
    for (const QString& t : Titles(panel)) EXPECT_FALSE(t.startsWith("Me Myself"));

    // Enter in the edit opens the selected user and clears the search and the edit.
    QTest::keyClick(panel.Edit(), Qt::Key_Escape);
    QTest::keyClicks(panel.Edit(), "alice");
    QTest::keyClick(panel.Edit(), Qt::Key_Down);
    // Down should move the focus into the tree. Qt reports no focus widget when no window of the
    // application is active, and that case is accepted too.
    EXPECT_TRUE(panel.ResultTree()->hasFocus() || !QApplication::focusWidget());
    // Selects the user explicitly, so the Return below does not depend on which row Down left
    // current.
    panel.ResultTree()->setCurrentItem(panel.ResultTree()->topLevelItem(0));
    QTest::keyClick(panel.ResultTree(), Qt::Key_Return);
    bool opened = false;
    // The queue may hold other messages, so it is scanned for the one that opens user 11 instead
    // of checking a fixed position.
    for (auto& m : engine.Messages()) opened = opened || (m.id == talkhub::EM_OPEN_USER && m.wParam == 11);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(panel.Edit()->text().isEmpty());
    EXPECT_FALSE(panel.Searching());

    // The server line runs the server search (system type 3).
    engine.systemType = 3;
    QTest::keyClicks(panel.Edit(), "alice");
    ASSERT_EQ(Titles(panel).size(), 2);
    // Row 0 is the user and row 1 the server line, hence the size check before it. Return on this
    // row must send the typed text, without the quotation marks of the title.
    panel.ResultTree()->setCurrentItem(panel.ResultTree()->topLevelItem(1));
    QTest::keyClick(panel.ResultTree(), Qt::Key_Return);
    ASSERT_EQ(SentCmd("SEARCH_USER").size(), 1u);
    EXPECT_EQ(SentCmd("SEARCH_USER")[0].GetAttrib("keyword"), "alice");
}

TEST_F(FilterTest, NoResultPanelAndTipWithTheCommunity) {
    // Declared outside the block because the openers of both panels write to it; the single entry
    // expected at the end also shows that the first panel added nothing.
    QStringList opened;
    {
        // Community off: no panel, no tip, no member search.
        CDlgDepartFilter panel(engine, timers);
        panel.SetSnsOpener([&](const QString& k) { opened << k; });
        panel.show();
        QTest::keyClicks(panel.Edit(), "zzzz");
        // With the community off the panel is not even created, as opposed to created and hidden.
        EXPECT_EQ(panel.NoResultPanel(), nullptr);
        // "alice" gave two rows for one hit, so a text without hits leaves one.
        EXPECT_EQ(Titles(panel).size(), 1);
        panel.OnTimer(CDlgDepartFilter::TIMER_TOOLTIP);
        EXPECT_TRUE(panel.Edit()->toolTip().isEmpty());
        panel.OpenSnsMemberSearch("x");
        EXPECT_TRUE(opened.isEmpty());
    }
    host.SetInt(QZ_PARAM_MICROBLOG, 1);
    // Forgets the timers of the first panel, so the tooltip period read below can only come from
    // the second, which starts it before it is shown.
    timers.running.clear();
    CDlgDepartFilter panel(engine, timers);
    panel.SetSnsOpener([&](const QString& k) { opened << k; });
    EXPECT_EQ(timers.Period(CDlgDepartFilter::TIMER_TOOLTIP), CDlgDepartFilter::kTooltipDelay);
    panel.OnTimer(CDlgDepartFilter::TIMER_TOOLTIP);
    EXPECT_FALSE(timers.Running(CDlgDepartFilter::TIMER_TOOLTIP));
    EXPECT_EQ(panel.Edit()->toolTip(), talkhub::LangText("talkhub.departfiter.tooltiptext"));
    panel.resize(260, 320);
    panel.show();
    QTest::keyClicks(panel.Edit(), "zzzz");
    auto* none = panel.NoResultPanel();
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->isVisible());
    EXPECT_FALSE(panel.ResultTree()->isVisible());
    EXPECT_EQ(none->Label(talkhub::history::CDlgTurnToRvs::IDC_NOSEARCH)->toolTip(),
              talkhub::LangText("talkhub.dlgturntosns.nosearch") + "  \"zzzz\"?");
    // The panel takes exactly the tree's place, so changing between them is a matter of
    // visibility.
    EXPECT_EQ(none->geometry(), panel.ResultTree()->geometry());
    none->OnGotoRvs();
    EXPECT_EQ(opened, QStringList{"zzzz"});
    // A text with results shows the tree again.
    QTest::keyClick(panel.Edit(), Qt::Key_Escape);
    EXPECT_FALSE(none->isVisible());
    QTest::keyClicks(panel.Edit(), "alice");
    EXPECT_FALSE(none->isVisible());
    EXPECT_TRUE(panel.ResultTree()->isVisible());
    // An empty keyword still shows the two quotation marks.
    none->SetSearchText(QString());
    EXPECT_TRUE(none->Label(talkhub::history::CDlgTurnToRvs::IDC_NOSEARCH)->toolTip().endsWith("  \"\"?"));
}

TEST_F(FilterTest, ContactModeSearchesTheAddressBook) {
    tagContactInfo zhang, exact, other;
    zhang.ulContactID = 1, zhang.chinesename = "Zhang San", zhang.account = "zhang";
    // By name and by id this contact would come after Zhang San, so its first place in the result
    // can only be due to the account that equals the typed text. Wang has no z in the fields set
    // and must stay out.
    exact.ulContactID = 2, exact.chinesename = "Ziss", exact.account = "zs";
    other.ulContactID = 3, other.chinesename = "Wang", other.mobilephone = "139";
    host.SetContacts({{1, zhang}, {2, exact}, {3, other}}, {});
    CDlgDepartFilter panel(engine, timers);
    Consumer consumer;
    panel.SetConsumer(&consumer);
    panel.show();
    panel.SetContactMode(true);
    EXPECT_EQ(panel.Edit()->placeholderText(), talkhub::LangText("contact.editsearch"));
    QTest::keyClicks(panel.Edit(), "zs");
    ASSERT_FALSE(consumer.gotContacts.empty());
    // The pattern z%s finds both; the exact account comes first.
    EXPECT_EQ(consumer.gotContacts.back(), std::make_pair(std::vector<std::string>{"Ziss", "Zhang San"}, true));
    // In contact mode the user search must stay silent, although the same consumer serves both.
    EXPECT_TRUE(consumer.got.empty());
    QTest::keyClick(panel.Edit(), Qt::Key_Escape);
    EXPECT_EQ(consumer.gotContacts.back(), std::make_pair(std::vector<std::string>{}, false));
    // Esc has emptied the edit before the mode changes back, so the next letters form a new
    // keyword for the user search.
    panel.SetContactMode(false);
    EXPECT_EQ(panel.Edit()->placeholderText(), talkhub::LangText("talkhub.departfiter.defaulttext"));
    QTest::keyClicks(panel.Edit(), "alice");
    EXPECT_EQ(consumer.got.back(), std::make_pair(std::vector<uint32_t>{11}, true));
}

TEST_F(FilterTest, TheClearButtonComesWithTheFirstTextAndEndsTheSearch) {
    CDlgDepartFilter panel(engine, timers);
    Consumer consumer;
    panel.SetConsumer(&consumer);
    panel.show();
    EXPECT_FALSE(panel.Edit()->isClearButtonEnabled());
    QTest::keyClicks(panel.Edit(), "alice");
    ASSERT_TRUE(panel.Edit()->isClearButtonEnabled());
    EXPECT_EQ(consumer.got.back(), std::make_pair(std::vector<uint32_t>{11}, true));
    // Qt makes the clear button as a tool button inside the line edit once it is enabled, so it
    // can be looked up only after the check above.
    auto* clear = panel.Edit()->findChild<QToolButton*>();
    ASSERT_NE(clear, nullptr);
    // A click on Qt's own button must end the search just as Esc does: empty edit, empty list with
    // shown false, and no search left running.
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(panel.Edit()->text().isEmpty());
    EXPECT_EQ(consumer.got.back(), std::make_pair(std::vector<uint32_t>{}, false));
    EXPECT_FALSE(panel.Searching());
    // Once made, it stays for the next search.
    QTest::keyClicks(panel.Edit(), "me");
    EXPECT_TRUE(panel.Edit()->isClearButtonEnabled());
}
