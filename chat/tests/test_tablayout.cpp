// The tab strip: adding, selecting and removing panes, its width and what it tells the
// window, and the places of its buttons from the skin entry.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "ChatTestSupport.h"
#include "Tablayout.h"
#include "qzbase/QZPath.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"

namespace {

// The tests drive a CTablayout strip, 400 pixels high, whose buttons take their places from the
// skin loaded out of the test binaries' folder. The fixture adds panes through Add, and the strip
// reports each change of its width to a recorder that keeps the old and new values in order. A
// test can then check the final geometry and also how many reports were made. The recorder's
// address goes into the strip, and TearDown drops the strip before the skin.
class WidthRecorder : public TablayOutNotify {
public:
    void OnTabWidthChanged(int o, int n) override { changes.push_back({o, n}); }
    std::vector<std::pair<int, int>> changes;
};

class TabStrip : public ::testing::Test {
protected:
    void SetUp() override {
        chattest::App();
        CQZSkin::UnLoadSkin();
        ASSERT_TRUE(QDir().mkpath(user.path() + "/conf"));
        CQZSkin* skin = CQZSkin::GetInstance();
        skin->m_strAppPath = QStringLiteral(QZ_TEST_BIN);
        QZ_Base::SetUserFilesPath(user.path().toStdU16String());
        skin->LoadSkin();
        strip = std::make_unique<CTablayout>(&notify);
        strip->ChangeHeight(400);
    }
    void TearDown() override {
        strip.reset();
        CQZSkin::UnLoadSkin();
    }
    // The index also offsets the third field, so Add(1, 500) passes 29001. The result is AddTab's
    // own.
    int Add(int index, int width, bool select = true) {
        return strip->AddTab({index, new QWidget, 29000u + unsigned(index), width, select});
    }
    QTemporaryDir user;
    WidthRecorder notify;
    std::unique_ptr<CTablayout> strip;
};

}  // namespace

TEST_F(TabStrip, RemovingTheSelectedLastTabSelectsTheOneBefore) {
    ASSERT_EQ(Add(0, 220), 1);
    ASSERT_EQ(Add(1, 500), 1);
    EXPECT_EQ(strip->GetSelected(), 1);
    EXPECT_TRUE(strip->GetPane(1)->isVisibleTo(strip.get()));
    EXPECT_FALSE(strip->GetPane(0)->isVisibleTo(strip.get()));
    EXPECT_TRUE(strip->RemoveTab(1));
    EXPECT_EQ(strip->GetSelected(), 0);
    EXPECT_TRUE(strip->GetPane(0)->isVisibleTo(strip.get()));
    EXPECT_TRUE(strip->RemoveTab(0));
    EXPECT_EQ(strip->GetSelected(), -1);
    EXPECT_EQ(strip->GetTabCount(), 0);
    EXPECT_FALSE(strip->RemoveTab(0));
}

TEST_F(TabStrip, RemovingTheSelectedMiddleTabSelectsTheNext) {
    Add(0, 220);
    Add(2, 165);
    // Tab 1 is added last, yet its removal selects 2: neighbours follow the index order, not the
    // order of adding.
    Add(1, 500);
    strip->SelectTab(1);
    strip->RemoveTab(1);
    EXPECT_EQ(strip->GetSelected(), 2);
}

TEST_F(TabStrip, TheStripWidensToTheWidestPaneAndNarrowsWhenItGoes) {
    Add(3, 430);
    ASSERT_EQ(notify.changes, (std::vector<std::pair<int, int>>{{0, 430}}));
    Add(4, 160);
    EXPECT_EQ(strip->GetWidth(), 430);
    EXPECT_EQ(notify.changes.size(), 1u);
    // The pane is 160 wide by request but gets the strip's 430; its height is the 400 of the strip
    // less the 22 above it.
    EXPECT_EQ(strip->GetPane(4)->geometry(), QRect(0, 22, 430, 378));
    strip->RemoveTab(3);
    EXPECT_EQ(strip->GetWidth(), 160);
    EXPECT_EQ(notify.changes.back(), std::make_pair(430, 160));
    EXPECT_EQ(strip->GetPane(4)->geometry(), QRect(0, 22, 160, 378));
}

TEST_F(TabStrip, ATakenIndexOrAFullStripAddsNothing) {
    ASSERT_EQ(Add(1, 500), 1);
    auto* extra = new QWidget;
    EXPECT_EQ(strip->AddTab({1, extra, 29027, 500, true}), 0);
    delete extra;
    // A null pane returns 1 although nothing is added, so the count is what tells.
    EXPECT_EQ(strip->AddTab({2, nullptr, 29028, 165, true}), 1);
    EXPECT_EQ(strip->GetTabCount(), 1);
    for (int i = 2; i <= 6; ++i) ASSERT_EQ(Add(i, 100), 1);
    EXPECT_EQ(strip->GetTabCount(), 6);
    auto* seventh = new QWidget;
    // With tabs 1 to 6 present the strip is full. The result is still 1, but the pane was not
    // taken over, so the test deletes it.
    EXPECT_EQ(strip->AddTab({7, seventh, 29099, 100, true}), 1);
    EXPECT_EQ(strip->GetTabCount(), 6);
    EXPECT_EQ(strip->GetPane(7), nullptr);
    delete seventh;
}

TEST_F(TabStrip, ButtonsArePlacedInOrderAndTheSelectedOneIsWider) {
    Add(0, 220);
    Add(1, 500);
    CQZTabbtn* b0 = strip->GetButton(0);
    CQZTabbtn* b1 = strip->GetButton(1);
    ASSERT_TRUE(b0 && b1);
    EXPECT_EQ(qzui::GetDlgCtrlID(b1), 1112);
    EXPECT_EQ(b0->geometry(), QRect(1, 1, 70, 20));
    // Button 0 is 70 wide, but the next one starts a full 82 further on: 1 + 82 = 83.
    EXPECT_EQ(b1->geometry(), QRect(83, 1, 82, 20));
    EXPECT_EQ(b1->GetAllwaysSelected(), 1);
    EXPECT_EQ(b1->text(), chatmsg::LangText("chatmsg.tab.chatlog"));
    // A click on tab 0's button selects it.
    qzui::SendMessageTo(strip.get(), qzui::WM_COMMAND, qzui::MakeWParam(1111, 0), 0);
    EXPECT_EQ(strip->GetSelected(), 0);
    EXPECT_EQ(b0->width(), 82);
    EXPECT_EQ(b1->width(), 70);
    EXPECT_EQ(b0->GetAllwaysSelected(), 1);
    EXPECT_EQ(b1->GetAllwaysSelected(), 0);
    strip->RemoveTab(0);
    EXPECT_EQ(b1->geometry(), QRect(1, 1, 82, 20));
}
