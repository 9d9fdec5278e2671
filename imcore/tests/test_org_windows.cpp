// The department card, the loading window, the online-members window and the organisation
// page, on a real store with the recording engine.
#include <QTest>

#include "DlgDepart.h"
#include "DlgDepartInfo.h"
#include "DlgOnLineMember.h"
#include "DlgResetDepart.h"
#include "OrgWindowFixture.h"

using namespace talkhub::org;

namespace {

// A language text with its numbers put in.
QString L(const char* key, std::initializer_list<int> numbers = {}) {
    // The test takes a result equal to the key as a missing text. Without this check an
    // expectation could compare one untranslated key with another and pass.
    QString text = CQZSkin::GetInstance()->GetLangTextInfo(QString::fromLatin1(key));
    EXPECT_NE(text, QString::fromLatin1(key)) << "no text for " << key;
    // Each number replaces the first "%d" still left, so {50, 30, 80} fills three places from left
    // to right. Numbers beyond the last place are dropped.
    for (int n : numbers)
        if (const int at = text.indexOf(QLatin1String("%d")); at >= 0) text.replace(at, 2, QString::number(n));
    return text;
}

// The helpers build store records and server packets by hand. The tests pass the packets straight
// to a dialog's handlers, so the order of arrival is theirs to choose.
class OrgWindows : public orgwin::OrgWindowTest {
protected:
    // EXPECT does not stop the test: after a failed lookup the caller still gets a default-made
    // item.
    tagDEPART_ITEM Depart(uint32_t id) {
        tagDEPART_ITEM d;
        EXPECT_TRUE(store->GetDepartItem(id, d));
        return d;
    }
    // Adds n online users to department 2 (ids from 100).
    void AddOnline(int n) {
        // A failing ASSERT leaves this helper only. The calling test runs on and then fails at its
        // own row counts.
        for (int i = 0; i < n; ++i) {
            tagUserInfo u;
            // Ids from 100 up stay clear of the fixture's own users, such as 13 for Carol and 14
            // for Dan in the row test.
            u.userid = 100 + uint32_t(i);
            u.account = "user" + std::to_string(i);
            u.realname = "User " + std::to_string(i);
            u.status = 0;
            ASSERT_TRUE(store->UpdateUserItem(u));
            CCmdPacket m("XNS_DEPART", "DEPART_MEMBER_ITEM", 0, 0);
            m.PutAttribUL("departid", 2);
            m.PutAttribUL("userid", u.userid);
            m.PutAttribUL("default", 1);
            m.PutAttribUL("valid", 1);
            ASSERT_TRUE(store->UpdateDepartMemberItem(m));
            // Status 0 counts as online here. The membership packet above has already put the user
            // in department 2.
            ASSERT_TRUE(store->UpdateUserStatus(u.userid, 0));
        }
    }
    // One row of the server's answer. The dialog holds such rows back until an OnlineList packet
    // closes the batch.
    static CCmdPacket OnlineUser(uint32_t id, const std::string& name) {
        CCmdPacket p("XNS_DEPART", "DEPART_ONLINE_USER_ITEM", 0, 10);
        p.PutAttribUL("userid", id);
        p.PutAttrib("account", "acc" + std::to_string(id));
        p.PutAttrib("realname", name);
        p.PutAttrib("depart", "Far away");
        p.PutAttribUL("status", 0);
        return p;
    }
    // The closing packet of an answer. The online count also decides the number of pages, and the
    // status text shows the difference to the total: 50 of 80 gives 30.
    static CCmdPacket OnlineList(uint32_t online, uint32_t total) {
        CCmdPacket p("XNS_DEPART", "DEPART_ONLINE_LIST", 0, 10);
        p.PutAttribUL("onlinecount", online);
        p.PutAttribUL("usercount", total);
        return p;
    }
};

TEST_F(OrgWindows, CardShowsTheDepartmentAndStaysUntilTheUserTurnsAway) {
    tagDEPART_ITEM sales = Depart(2);
    // The edits stay in this local copy and do not touch the store. An emptied address and a
    // filled postal code cover both the fallback text and a real value.
    sales.address.clear();
    sales.postalcode = "12345";
    bool away = false;
    DepartCardHost cards(engine, nullptr);
    // This predicate replaces the default close test, so mouse presses and the active window play
    // no part here. It captures by reference, which lets the later change of `away` take effect.
    cards.SetClosePredicate([&] { return away; });
    cards.ShowDepartCard(sales, 100);
    CDlgDepartInfo* card = cards.Card();
    ASSERT_TRUE(card);
    ASSERT_EQ(card->LabelCount(), 6);
    EXPECT_TRUE(card->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(card->size(), QSize(260, 160));
    // Local counts: Sales holds Alice, Bob and Carol; Alice and Carol are online.
    EXPECT_EQ(card->LabelText(0), L("talkhub.departinfo.total", {3}));
    EXPECT_EQ(card->LabelText(1), L("talkhub.departinfo.online", {2}));
    EXPECT_EQ(card->LabelText(2), "Sales");
    EXPECT_EQ(card->LabelText(3), L("im.info.Unregistered"));
    EXPECT_EQ(card->LabelText(4), "12345");
    EXPECT_EQ(card->LabelText(5), L("im.info.Unregistered"));
    // Not active, yet it stays while the user has not turned away.
    EXPECT_FALSE(card->OnTick());
    // The second tick guards against a card that survives its first tick but not the following
    // one.
    EXPECT_FALSE(card->OnTick());
    EXPECT_TRUE(card->isVisible());
    // The same department again: nothing; another: the card goes, the next request opens it.
    cards.ShowDepartCard(sales, 100);
    // Comparing pointers shows that the very same widget is kept, not a new one with equal texts.
    EXPECT_EQ(cards.Card(), card);
    cards.ShowDepartCard(Depart(3), 120);
    EXPECT_EQ(cards.Card(), nullptr);
    cards.ShowDepartCard(Depart(3), 120);
    ASSERT_TRUE(cards.Card());
    EXPECT_EQ(cards.Card()->LabelText(2), "Dev");
    away = true;
    // A QPointer turns null when its object is destroyed, so the end of the card can be checked
    // without touching freed memory.
    QPointer<CDlgDepartInfo> dev(cards.Card());
    EXPECT_TRUE(dev->OnTick());
    // Deferred deletion waits for an event loop, and none runs here. Sending the event by hand
    // destroys the card before the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dev.isNull());
    // Outside type 3 the counts come from the store, so the server was not asked for either
    // department.
    EXPECT_TRUE(SentCmd("GET_DEPART_ONLINE_COUNT").empty());
}

TEST_F(OrgWindows, CardInServerModeShowsTheServersCounts) {
    // In type 3 the store's counts of 3 and 2 are not used. Both labels start at 0 and wait for
    // UpdateCounts.
    engine.systemType = 3;
    DepartCardHost cards(engine, nullptr);
    cards.SetClosePredicate([] { return false; });
    cards.ShowDepartCard(Depart(2), 0);
    ASSERT_TRUE(cards.Card());
    EXPECT_EQ(cards.Card()->LabelText(0), L("talkhub.departinfo.total", {0}));
    EXPECT_EQ(cards.Card()->LabelText(1), L("talkhub.departinfo.online", {0}));
    auto asks = SentCmd("GET_DEPART_ONLINE_COUNT");
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].GetXns(), "XNS_DEPART");
    EXPECT_EQ(asks[0].GetAttribUL("departid"), 2u);
    cards.UpdateCounts(3, 99, 98);  // another department's answer
    EXPECT_EQ(cards.Card()->LabelText(0), L("talkhub.departinfo.total", {0}));
    // The id matches the card's department, so these numbers reach the labels, while 99 and 98 for
    // department 3 did not.
    cards.UpdateCounts(2, 40, 7);
    EXPECT_EQ(cards.Card()->LabelText(0), L("talkhub.departinfo.total", {40}));
    EXPECT_EQ(cards.Card()->LabelText(1), L("talkhub.departinfo.online", {7}));
}

TEST_F(OrgWindows, DefaultCloseTestIsAPressOutsideOrAnotherActiveWindow) {
    DepartCardHost cards(engine, nullptr);
    cards.ShowDepartCard(Depart(2), 0);
    CDlgDepartInfo* card = cards.Card();
    ASSERT_TRUE(card);
    EXPECT_FALSE(card->ShouldClose());
    QWidget other;
    other.resize(50, 50);
    other.show();
    // Either condition is enough for the result below: the press lands outside the card, and
    // `other` may have become the active window when it was shown.
    QTest::mouseClick(&other, Qt::LeftButton);
    EXPECT_TRUE(card->ShouldClose());
}

TEST_F(OrgWindows, LoadingWindowIsTranslucentAndItsButtonClosesIt) {
    CDlgResetDepart loading(engine);
    // The opacity is a byte value brought to Qt's range of 0 to 1: 190 of 255 is about 0.745.
    EXPECT_DOUBLE_EQ(loading.windowOpacity(), 190 / 255.0);
    EXPECT_EQ(loading.Picture()->size(), QSize(200, 19));
    EXPECT_TRUE(loading.Picture()->Picture().IsAnimatedGIF());  // Res/loading.gif of the program folder
    loading.show();
    // Showing the window is not enough to show the picture; OnStartTimer reveals it and starts the
    // animation.
    EXPECT_FALSE(loading.Picture()->isVisible());
    loading.OnStartTimer();
    EXPECT_TRUE(loading.Picture()->isVisible());
    EXPECT_TRUE(loading.Picture()->Picture().IsPlaying());
    QTest::mouseClick(loading.OkButton(), Qt::LeftButton);
    // The button's effect is read from the engine's recorded messages. A count of one also catches
    // a message sent twice.
    auto close = Msgs(1972);
    EXPECT_EQ(close.size(), 1u);
}

TEST_F(OrgWindows, OnlineMembersInServerModeComeInPagesOfFifty) {
    engine.systemType = 3;
    CDlgOnLineMember dlg(engine);
    dlg.Open(2);
    EXPECT_TRUE(dlg.IsServerMode());
    // The box is locked because the page size is fixed at 50 in server mode.
    EXPECT_FALSE(dlg.PageSizeBox()->isEnabled());
    EXPECT_EQ(dlg.PageSize(), 50);
    auto asks = SentCmd("GET_DEPART_ONLINE_LIST");
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].GetAttribUL("departid"), 2u);
    EXPECT_EQ(asks[0].GetAttribUL("reccount"), 50u);
    EXPECT_EQ(asks[0].GetAttribUL("currpage"), 1u);
    EXPECT_TRUE(engine.journal.Has("CountAppUse APPCOUNT_8"));

    for (uint32_t i = 0; i < 3; ++i) dlg.OnDepartOnlineUserItem(OnlineUser(200 + i, "Remote " + std::to_string(i)));
    EXPECT_EQ(dlg.List()->topLevelItemCount(), 0);  // shown with the closing packet
    dlg.OnDepartOnlineList(OnlineList(50, 80));
    EXPECT_EQ(dlg.List()->topLevelItemCount(), 3);
    // The count is rounded up: 50 online users fill one page of 50, while the 51 reported further
    // down need a second.
    EXPECT_EQ(dlg.PageCount(), 1);
    EXPECT_EQ(dlg.CountText(), L("talkhub.onlinemember.statustext", {50, 30, 80}));
    tagUserInfo stored;
    ASSERT_TRUE(store->GetUserInfo(201, stored, false));  // kept in the store
    EXPECT_EQ(stored.realname, "Remote 1");
    dlg.OnDepartOnlineList(OnlineList(51, 80));
    EXPECT_EQ(dlg.PageCount(), 2);
    EXPECT_EQ(dlg.PagesText(), L("talkhub.onlinemember.pages", {2}));

    // The page box: 0, a text and a page beyond the count change nothing; 2 is taken.
    struct Case {
        // The cases share one dialog, so their order matters. The first three must leave it on
        // page 1, and the accepted 2 comes last.
        const char* text;
        int page;
    } cases[] = {{"0", 1}, {"abc", 1}, {"3", 1}, {"2", 2}};
    for (const Case& c : cases) {
        dlg.PageBox()->setText(c.text);
        QTest::keyClick(dlg.PageBox(), Qt::Key_Return);
        EXPECT_EQ(dlg.CurrentPage(), c.page) << c.text;
    }
    // Paging asks the server.
    engine.Clear();
    // Starting on page 2, the five commands give: back to 1, on to 2, nothing at the end, first
    // page 1, last page 2. That is the list 1, 2, 1, 2 expected below.
    dlg.Command(CDlgOnLineMember::IDC_PREV);
    dlg.Command(CDlgOnLineMember::IDC_NEXT);
    dlg.Command(CDlgOnLineMember::IDC_NEXT);  // already the last page
    dlg.Command(CDlgOnLineMember::IDC_FIRST);
    dlg.Command(CDlgOnLineMember::IDC_LAST);
    std::vector<uint32_t> pages;
    for (auto& p : SentCmd("GET_DEPART_ONLINE_LIST")) pages.push_back(p.GetAttribUL("currpage"));
    EXPECT_EQ(pages, (std::vector<uint32_t>{1, 2, 1, 2}));
    // The page size stays 50.
    dlg.PageSizeBox()->setText("20");
    // The handler is called directly because a disabled box takes no key presses.
    dlg.PageSizeEnter();
    EXPECT_EQ(dlg.PageSize(), 50);
}

TEST_F(OrgWindows, OnlineMembersInLocalModeFromTheStore) {
    AddOnline(50);
    CDlgOnLineMember dlg(engine);
    dlg.Open(2);
    EXPECT_FALSE(dlg.IsServerMode());
    // 52 online in Sales (Alice, Carol and 50 more): one page of 100.
    EXPECT_EQ(dlg.List()->topLevelItemCount(), 52);
    EXPECT_EQ(dlg.PageCount(), 1);
    EXPECT_TRUE(SentCmd("GET_DEPART_ONLINE_LIST").empty());
    // The page size: 0 and below are ignored; 51 makes two pages.
    dlg.PageSizeBox()->setText("0");
    QTest::keyClick(dlg.PageSizeBox(), Qt::Key_Return);
    EXPECT_EQ(dlg.PageSize(), 100);
    dlg.PageSizeBox()->setText("51");
    QTest::keyClick(dlg.PageSizeBox(), Qt::Key_Return);
    // With 51 to a page the 52 users split into 51 and 1, the smallest case that has a second
    // page.
    EXPECT_EQ(dlg.PageSize(), 51);
    EXPECT_EQ(dlg.PageCount(), 2);
    EXPECT_EQ(dlg.List()->topLevelItemCount(), 51);
    dlg.Command(CDlgOnLineMember::IDC_NEXT);
    EXPECT_EQ(dlg.CurrentPage(), 2);
    EXPECT_EQ(dlg.List()->topLevelItemCount(), 1);
    struct Case {
        const char* text;
        // The dialog stands on page 2 of 2 here, so rejected input must leave 2 in place. Only the
        // last case moves it.
        int page;
    } cases[] = {{"0", 2}, {"x", 2}, {"9", 2}, {"1", 1}};
    for (const Case& c : cases) {
        dlg.PageBox()->setText(c.text);
        dlg.PageBoxEnter();
        EXPECT_EQ(dlg.CurrentPage(), c.page) << c.text;
    }
    // Refresh: page 1 of 100 again.
    dlg.Command(CDlgOnLineMember::IDC_REFRESH);
    EXPECT_EQ(dlg.CurrentPage(), 1);
    // 52 rows prove that the refresh also reset the page size: at 51 to a page the first page
    // would hold one row less.
    EXPECT_EQ(dlg.List()->topLevelItemCount(), 52);
}

TEST_F(OrgWindows, OnlineMemberRowsClickSortAndMenu) {
    CDlgOnLineMember dlg(engine);
    dlg.Open(0);  // the whole organisation but the signed-in user
    ASSERT_EQ(dlg.List()->topLevelItemCount(), 4);  // Alice, Carol, Dan, Eve
    // Rows are looked up by name because sorting moves them; the result is -1 when the name is
    // absent.
    auto row = [&](const QString& name) {
        for (int i = 0; i < dlg.List()->topLevelItemCount(); ++i)
            if (dlg.List()->topLevelItem(i)->text(0) == name) return i;
        return -1;
    };
    const int eve = row("Eve");
    ASSERT_GE(eve, 0);
    dlg.OnRowClick(eve);
    // A click opens the department cell to its full path, and a click on another row folds it back
    // to the short name.
    EXPECT_EQ(dlg.List()->topLevelItem(eve)->text(1), "Company\\Dev\\Tools");
    dlg.OnRowClick(row("Alice"));
    EXPECT_EQ(dlg.List()->topLevelItem(eve)->text(1), "Tools");

    // Sorting by name: ascending, then descending.
    dlg.OnColumnClick(0);
    // Alice and Eve are the two ends of the alphabet among these four users, so the top row alone
    // tells the direction.
    EXPECT_EQ(dlg.List()->topLevelItem(0)->text(0), "Alice");
    dlg.OnColumnClick(0);
    EXPECT_EQ(dlg.List()->topLevelItem(0)->text(0), "Eve");

    engine.Clear();
    // The row is looked up anew, since the sorting above has made earlier indexes such as `eve`
    // stale.
    dlg.OnRowDoubleClick(row("Dan"));
    auto open = Msgs(1950);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].wParam, 14u);

    // The colleague menu: no card here; history for the chosen row.
    bool cardEnabled = true;
    // The tracker takes the place of the user: it gets the finished menu and returns the action
    // that counts as chosen.
    dlg.SetMenuTracker([&](QMenu& menu, QPoint) -> QAction* {
        cardEnabled = orgwin::Find(menu, 2040)->isEnabled();
        return orgwin::Find(menu, 2042);
    });
    engine.Clear();
    dlg.OnRowRightClick(row("Carol"), QPoint());
    EXPECT_FALSE(cardEnabled);
    auto history = Msgs(1956);
    ASSERT_EQ(history.size(), 1u);
    // The history message carries the user id in lParam, whereas the double click's 1950 carries
    // it in wParam.
    EXPECT_EQ(history[0].lParam, 13);
}

TEST_F(OrgWindows, PageLinksCountsAndLayout) {
    CDlgDepart page(engine);
    page.resize(260, 400);
    page.show();
    // Idle without an account or a sign-in.
    engine.signedIn = false;
    page.OnLinkClick("1");
    page.OnLinkClick("0");
    EXPECT_TRUE(engine.Messages().empty());
    EXPECT_EQ(page.OnlineMembersIfAny(), nullptr);
    engine.signedIn = true;
    page.OnLinkClick("1");
    auto reload = Msgs(1960);
    ASSERT_EQ(reload.size(), 1u);
    EXPECT_EQ(reload[0].lParam, 1);
    EXPECT_TRUE(engine.journal.Has("CountAppUse APPCOUNT_9"));
    page.OnLinkClick("0");
    // The window is made on the first use of link "0"; the check before the sign-in found none.
    ASSERT_NE(page.OnlineMembersIfAny(), nullptr);
    EXPECT_EQ(page.OnlineMembersIfAny()->DepartId(), 0u);

    // Counts: the store's online count, -1 in type 3 keeps the text, signed out shows 0.
    page.UpdateOnlineCount(7);
    // Outside type 3 the argument 7 is ignored in favour of the store's own count.
    EXPECT_EQ(page.OnlineLink().GetLabel(), L("im.online.member", {5}));  // the store: Alice, Carol, Dan, Eve and me
    engine.systemType = 3;
    page.UpdateOnlineCount(12);
    EXPECT_EQ(page.OnlineLink().GetLabel(), L("im.online.member", {12}));
    page.UpdateOnlineCount(-1);
    EXPECT_EQ(page.OnlineLink().GetLabel(), L("im.online.member", {12}));
    engine.signedIn = false;
    page.UpdateOnlineCount(12);
    // Being signed out outweighs the number passed in, even in type 3.
    EXPECT_EQ(page.OnlineLink().GetLabel(), L("im.online.member", {0}));

    // The refresh link stays 10 pixels from the right edge.
    for (int w : {260, 400, 180}) {
        page.resize(w, 300);
        // QRect::right() is left + width - 1, hence the + 1. At a width of 260 the link ends at
        // 250.
        EXPECT_EQ(page.RefreshLink().geometry().right() + 1, w - 10) << w;
        EXPECT_EQ(page.OnlineLink().x(), 10);
        // The tree starts 4 pixels down and gives up 30 pixels of height in total, so a page 300
        // high leaves it 270.
        EXPECT_EQ(page.Tree().geometry(), QRect(0, 4, w, 300 - 30));
    }
}

}  // namespace
