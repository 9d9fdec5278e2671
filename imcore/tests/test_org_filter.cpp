// The search panel: typing to a consumer, Esc, and system type 3's numbers at the server.
#include <QTest>

#include "DlgDepartFilter.h"
#include "ImLang.h"
#include "OrgWindowFixture.h"

using talkhub::org::CDlgDepartFilter;

namespace {
struct Consumer : talkhub::IDepartFilterConsumer {
    std::vector<std::pair<std::vector<uint32_t>, bool>> got;
    void ShowUserSearchResult(const std::vector<tagQueryUser>& users, bool shown) override {
        std::vector<uint32_t> ids;
        for (auto& u : users) ids.push_back(u.userid);
        got.push_back({ids, shown});
    }
    void ShowContactSearchResult(bool, const std::vector<tagContactInfo>&) override {}
};
class FilterTest : public orgwin::OrgWindowTest {};
}  // namespace

TEST_F(FilterTest, TypingReachesTheConsumerAndServerSearchOfNumbers) {
    CDlgDepartFilter panel(engine, timers);
    Consumer consumer;
    panel.SetConsumer(&consumer);
    QStringList prompts;
    panel.SetPrompter([&](QWidget*, const QString& t) { prompts << t; });
    panel.show();
    QTest::keyClicks(panel.Edit(), "alice");
    ASSERT_FALSE(consumer.got.empty());
    EXPECT_EQ(consumer.got.back(), std::make_pair(std::vector<uint32_t>{11}, true));
    QTest::keyClick(panel.Edit(), Qt::Key_Escape);
    EXPECT_EQ(consumer.got.back(), std::make_pair(std::vector<uint32_t>{}, false));
    EXPECT_FALSE(panel.Searching());

    engine.systemType = 3;
    consumer.got.clear();
    QTest::keyClicks(panel.Edit(), "123");
    EXPECT_TRUE(consumer.got.empty());  // a short number searches nothing
    QTest::keyClick(panel.Edit(), Qt::Key_Return);
    EXPECT_EQ(prompts, QStringList{talkhub::LangText("talkhub.departfiter.fourdigits")});
    EXPECT_NE(prompts[0], "talkhub.departfiter.fourdigits");
    EXPECT_TRUE(SentCmd("SEARCH_USER").empty());

    QTest::keyClick(panel.Edit(), Qt::Key_4);
    QTest::keyClick(panel.Edit(), Qt::Key_Return);
    ASSERT_EQ(SentCmd("SEARCH_USER").size(), 1u);
    EXPECT_EQ(SentCmd("SEARCH_USER")[0].GetAttrib("keyword"), "1234");
    EXPECT_EQ(timers.Period(CDlgDepartFilter::TIMER_RESEARCH), 1000);
    // The server's user arrives in the store; the timer's search finds it.
    orgfixture::User found;
    found.info.userid = 16;
    found.info.account = "number";
    found.info.mobile = "1234";
    found.info.realname = "Number";
    org.users.push_back(found);
    org.members.push_back({2, 16, 0, 1, 1});
    ASSERT_TRUE(orgfixture::ApplyDownload(*store, org, files.structure));
    consumer.got.clear();
    panel.OnTimer(CDlgDepartFilter::TIMER_RESEARCH);
    EXPECT_FALSE(timers.Running(CDlgDepartFilter::TIMER_RESEARCH));
    ASSERT_EQ(consumer.got.size(), 1u);
    EXPECT_EQ(consumer.got[0].first, std::vector<uint32_t>{16});
}
