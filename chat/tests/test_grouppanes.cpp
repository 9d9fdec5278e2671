// The group windows' panes: the left panes' height rule and notice strip, the right pane's
// bulletin switch, and the bulletin pane's tabs and question page.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "GroupPanes.h"
#include "GroupViewSupport.h"
#include "LogSecrets.h"
#include "MemberListSupport.h"
#include "SampleEditOwner.h"
#include "qzui/HtmlCtrlEx.h"
#include "qzui/controls/HyperLink.h"

using namespace chattest;

namespace {



// A question page that records where it was sent.
class RecordingPage : public IBulletinPage {
public:
    // The widget belongs to its Qt parent, the bulletin pane, so this class has no destructor for
    // it and the pointer is good only while that pane lives.
    explicit RecordingPage(QWidget* parent) : widget(new QWidget(parent)) {}
    QWidget* Widget() override { return widget; }
    void Navigate(const QString& url) override { urls.push_back(url); }
    QWidget* widget;
    std::vector<QString> urls;
};

class GroupPanes : public GroupViewFixture {
protected:
    // The page factory is static on CDlgBulletin and the tests install lambdas that capture their
    // locals by reference. It is reset here so that no later test calls into a finished stack
    // frame.
    void TearDown() override {
        CDlgBulletin::SetPageFactory(nullptr);
        GroupViewFixture::TearDown();
    }
    SampleEditOwner edit;
    MemberOwnerRecorder members;
};

}  // namespace

// An input pane under 150 becomes 150 whatever the client height, even at client 100. From 150 up
// it is cut to the client height less 80: 300 with 240 gives 220, and 200 with 150 gives 120, so
// the floor of 150 is not applied again after the cut. 400 with 320 and 230 with 150 leave exactly
// 80 and stay as they are.
TEST(GroupPaneRule, TheInputPaneIsRaisedTo150OrLeavesTheView80) {
    const struct {
        int client, input, height;
    } cases[] = {{400, 120, 150}, {200, 120, 150}, {100, 120, 150}, {200, 150, 120}, {400, 158, 158},
                 {300, 240, 220}, {400, 320, 320}, {230, 150, 150}};
    for (const auto& c : cases) EXPECT_EQ(GroupInputHeight(c.client, c.input), c.height) << c.client << " " << c.input;
}

TEST_F(GroupPanes, TheLeftPaneStacksViewSplitterAndInputAndShowsNotices) {
    CDlgGroupMainLeft pane(*group, &edit);
    pane.resize(500, 400);
    ASSERT_TRUE(pane.OnInitDialog());
    pane.show();
    EXPECT_EQ(pane.MsgView().TemplateId(), CDlgGroupMsgView::IDD);
    EXPECT_EQ(pane.Input().height(), CMsgLeftPane::kInputHeight);
    // From top to bottom the 400 pixels split into 240 for the view, 2 for the splitter and 158
    // for the input.
    EXPECT_EQ(pane.MsgView().geometry(), QRect(0, 0, 500, 400 - 158 - 2));
    EXPECT_EQ(pane.Splitter().geometry(), QRect(0, 400 - 158 - 2, 500, 2));

    // A drag that leaves the view 60 pixels: the next layout leaves it 80.
    pane.Input().setGeometry(0, 60, 500, 340);
    // Moving the input pane lays nothing out by itself; the splitter's message does. sendEvent
    // delivers it before returning, so the height can be read on the next line: 340 is cut to 400
    // - 80 = 320.
    qzplat::CMessageEvent dragged(qzui::WM_SPLITTERMOVED, 0, 0);
    QCoreApplication::sendEvent(&pane, &dragged);
    EXPECT_EQ(400 - pane.Input().height(), 80);

    // The duration is given in seconds and the clock runs in milliseconds, so 5 becomes 5000. The
    // strip takes the top 35 pixels and pushes the view down by as much.
    pane.ShowTopMessage(QStringLiteral("first"), 5);
    ASSERT_TRUE(pane.IsNoticeShown());
    EXPECT_EQ(pane.Notice()->geometry(), QRect(0, 0, 500, 35));
    EXPECT_EQ(pane.MsgView().y(), 35);
    EXPECT_EQ(pane.NoticeClock().interval(), 5000);
    EXPECT_TRUE(pane.NoticeClock().isActive());
    // A second notice replaces the first: the clock takes the new interval and the view stays at
    // 35 instead of moving down to 70.
    pane.ShowTopMessage(QStringLiteral("second"), 2);
    EXPECT_EQ(pane.NoticeClock().interval(), 2000);
    EXPECT_EQ(pane.MsgView().y(), 35);
    // The strip's link hides it at once.
    qzplat::CMessageEvent close(QZ_MSG_NOTICE_CLOSE, 0, 0);
    QCoreApplication::sendEvent(&pane, &close);
    EXPECT_FALSE(pane.IsNoticeShown());
    EXPECT_FALSE(pane.NoticeClock().isActive());
    EXPECT_EQ(pane.MsgView().y(), 0);
    // The timer's end and an empty text hide it as well; another timer does nothing.
    pane.ShowTopMessage(QStringLiteral("third"), 5);
    // The timer is driven by hand, so the test need not wait for the clock. Only the notice
    // timer's id hides the strip.
    pane.OnTimer(11);
    EXPECT_TRUE(pane.IsNoticeShown());
    pane.OnTimer(CMsgLeftPane::kNoticeTimer);
    EXPECT_FALSE(pane.IsNoticeShown());
    pane.ShowTopMessage(QStringLiteral("fourth"), 5);
    pane.ShowTopMessage(QString(), 5);
    EXPECT_FALSE(pane.IsNoticeShown());
    EXPECT_EQ(pane.MsgView().y(), 0);
}

TEST_F(GroupPanes, TheTemporaryLeftPaneHoldsItsOwnView) {
    // This pane shares the input height and splitter of the main one, so a 300 pixel pane leaves
    // its view 300 - 158 - 2 = 140.
    CDlgTempGroupLeft pane(*group, &edit);
    pane.resize(400, 300);
    ASSERT_TRUE(pane.OnInitDialog());
    EXPECT_EQ(pane.MsgView().TemplateId(), CDlgTempGroupMsgView::IDD);
    pane.MsgView().OnMessage(*std::make_unique<CCmdPacket>(GroupLine("hello")));
    EXPECT_TRUE(Text(&pane.MsgView()).contains(QStringLiteral("hello")));
    EXPECT_EQ(pane.MsgView().height(), 300 - 158 - 2);
}

TEST_F(GroupPanes, TwoSwitchesRestoreTheFirstSplit) {
    CDlgGroupMainRight pane(members, *core);
    pane.resize(200, 500);
    ASSERT_TRUE(pane.OnInitDialog());
    pane.show();
    ASSERT_TRUE(pane.MemberList());
    const QRect inner = pane.InnerRect();
    QRect list;
    // GetListRect answers in screen coordinates, so the corner is mapped back into the pane before
    // it is compared with the pane's own rectangles.
    const auto listRect = [&] {
        pane.MemberList()->GetListRect(list);
        return QRect(pane.mapFromGlobal(list.topLeft()), list.size());
    };
    const QRect firstList = listRect();
    // The list keeps the bottom 166 pixels, a gap of 15 lies above it, and the bulletin takes the
    // rest. QRect::bottom() is the last row inside the rectangle, hence the + 1.
    EXPECT_EQ(firstList, QRect(inner.left(), inner.bottom() + 1 - 166, inner.width(), 166));
    EXPECT_EQ(pane.Bulletin().geometry(), QRect(inner.left(), inner.top(), inner.width(), inner.height() - 166 - 15));
    EXPECT_TRUE(pane.Bulletin().isVisible());

    // Hiding the bulletin gives the list the whole inner rectangle, gap included; the second
    // switch must bring back exactly the first split.
    pane.SwitchBulletin();
    EXPECT_FALSE(pane.Bulletin().isVisible());
    EXPECT_EQ(listRect(), inner);
    pane.SwitchBulletin();
    EXPECT_TRUE(pane.Bulletin().isVisible());
    EXPECT_EQ(listRect(), firstList);
    EXPECT_TRUE(pane.IsBulletinShown());
}

TEST_F(GroupPanes, WithoutThePermissionTheBulletinIsOneUnclickableTab) {
    // Counts the factory's calls. Zero at the end shows that the page is not even built without
    // the permission, rather than built and hidden.
    int made = 0;
    CDlgBulletin::SetPageFactory([&](QWidget* parent) {
        ++made;
        return std::make_unique<RecordingPage>(parent);
    });
    core->SetPermission(1086, 0);
    CDlgBulletin pane(members, *core);
    pane.resize(180, 120);
    ASSERT_TRUE(pane.OnInitDialog());
    pane.show();
    ASSERT_TRUE(pane.NoticeLink());
    EXPECT_EQ(pane.NoticeLink()->GetLabel(), QStringLiteral("imgroup.group.notice"));
    EXPECT_FALSE(pane.NoticeLink()->HasLink());
    EXPECT_FALSE(pane.FaqLink());
    EXPECT_FALSE(pane.Page());
    EXPECT_EQ(made, 0);
    EXPECT_TRUE(pane.Edit().isReadOnly());
    EXPECT_TRUE(pane.Edit().toPlainText().isEmpty());
    // The edit keeps 2 pixels at the left, right and bottom and 20 at the top: 180 - 4 = 176 wide
    // and 120 - 20 - 2 = 98 high.
    EXPECT_EQ(pane.Edit().geometry(), QRect(2, 20, 176, 98));
    // Even a direct call for the question tab must leave the notice showing, as there is no page
    // to switch to.
    pane.OnLinkClick(QStringLiteral("1"));
    EXPECT_TRUE(pane.IsNoticeMode());
}

TEST_F(GroupPanes, TheQuestionPageLoadsOnEveryChoiceOfItsTab) {
    RecordingPage* page = nullptr;
    CDlgBulletin::SetPageFactory([&](QWidget* parent) {
        auto p = std::make_unique<RecordingPage>(parent);
        // The pane gets the ownership; this raw pointer only watches the page and is valid while
        // the pane lives.
        page = p.get();
        return p;
    });
    core->SetPermission(1086, 1);
    core->SetHostText(1087, u"http://127.0.0.1:9/kb");
    core->SetWebBase(u"http://127.0.0.1:9/?token=PORTALSECRET66&");
    // The largest 32-bit id guards the unsigned formatting: it must end the address as 4294967295
    // and not as -1. Id 0 is sent like the others.
    for (uint32_t id : {uint32_t(kGroupId), 0u, 4294967295u}) {
        members.group = id;
        CDlgBulletin pane(members, *core);
        pane.resize(180, 120);
        ASSERT_TRUE(pane.OnInitDialog());
        pane.show();
        ASSERT_TRUE(pane.FaqLink());
        EXPECT_TRUE(pane.NoticeLink()->HasLink());
        EXPECT_EQ(pane.FaqLink()->GetDocID(), QStringLiteral("1"));
        EXPECT_GT(pane.FaqLink()->x(), pane.NoticeLink()->geometry().right());
        ASSERT_TRUE(page);
        // Building the pane creates the page but sends it nowhere; the first address comes with
        // the first choice of its tab.
        EXPECT_TRUE(page->urls.empty());
        pane.SetBulletinText(QStringLiteral("old"));

        // Clicks arrive as the links' messages.
        CHyperLinkClickEvent click(pane.FaqLink(), QStringLiteral("1"), QString());
        QCoreApplication::sendEvent(&pane, &click);
        // The tab is already chosen by the event above, so this call must not load again: one
        // address, not two. Only leaving for the notice and coming back loads it a second time.
        pane.OnLinkClick(QStringLiteral("1"));
        ASSERT_EQ(page->urls.size(), 1u);
        EXPECT_EQ(page->urls[0], QStringLiteral("http://127.0.0.1:9/?token=PORTALSECRET66&sso?target=http://127.0.0.1:9/kb1"
                                                "/rvs/ask/rvs_ask_qz/rvsAskQz_view.jsp?fdGroupId=") +
                                     QString::number(id));
        EXPECT_FALSE(pane.IsNoticeMode());
        EXPECT_TRUE(page->widget->isVisible());
        EXPECT_FALSE(pane.Edit().isVisible());

        // A bulletin changed while the page shows appears on return.
        pane.SetBulletinText(QStringLiteral("new bulletin"));
        pane.OnLinkClick(QStringLiteral("0"));
        EXPECT_TRUE(pane.Edit().isVisible());
        EXPECT_FALSE(page->widget->isVisible());
        EXPECT_EQ(pane.BulletinText(), QStringLiteral("new bulletin"));
        pane.OnLinkClick(QStringLiteral("1"));
        EXPECT_EQ(page->urls.size(), 2u);
        // Cleared so that the next round's check on it proves that the new pane made a page of its
        // own.
        page = nullptr;
    }
    // The web base carries a token that ends up in each address loaded above, and it must not be
    // found in the log folder.
    EXPECT_TRUE(logsecrets::Findings(logsecrets::ReadLogFolder(logsecrets::LogFolder()), {"PORTALSECRET66"}).empty());
}

TEST_F(GroupPanes, TheDefaultQuestionPageIsTheBrowserControlWithoutABrowserYet) {
    core->SetPermission(1086, 1);
    CDlgBulletin pane(members, *core);
    ASSERT_TRUE(pane.OnInitDialog());
    ASSERT_TRUE(pane.Page());
    // No factory is set here, so the pane builds its default page. The control exists as the
    // pane's child, but its browser must not have been started by that.
    auto* ctrl = qobject_cast<qzui::CHtmlCtrlEx*>(pane.Page()->Widget());
    ASSERT_TRUE(ctrl);
    EXPECT_EQ(ctrl->parentWidget(), &pane);
    EXPECT_FALSE(ctrl->HasBrowser());
}
