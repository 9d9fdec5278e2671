// The contacts pane offscreen: panel buttons from skin records, the layout with and without
// the search view, panel switching and the panel-button commands.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>

#include "ContactsPane.h"
#include "TalkhubTestSupport.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/PngButton.h"

using talkhub::ContactsPane;

namespace {

// Writes each request of the pane as a line of text, so that a test can compare kind, argument and
// order in one vector.
class Host : public talkhub::IPaneHost {
public:
    uint32_t OwnUserId() override { return 42; }
    bool SignedIn() override { return signedIn; }
    void LocateUser(uint32_t id) override { calls.push_back("locate " + std::to_string(id)); }
    void RequestListUpdate(int kind) override { calls.push_back("update " + std::to_string(kind)); }
    void CountAppUse(const std::u16string& name) override {
        calls.push_back("count " + QString::fromStdU16String(name).toStdString());
    }
    void RefreshRecent() override { calls.push_back("recent"); }
    // Tests switch this off to see what the pane leaves out for a signed-out user.
    bool signedIn = true;
    std::vector<std::string> calls;
};

// The last two numbers are the right and bottom edges, not a size. Negative values count from the
// pane's far edge.
stPngInfo Record(int id, int l, int t, int r, int b) {
    stPngInfo p;
    p.SourceID = id;
    p.left = l;
    p.top = t;
    p.right = r;
    p.bottom = b;
    p.stext = QStringLiteral("c%1").arg(id);
    return p;
}

class PaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        thtest::App();
        pane = std::make_unique<ContactsPane>(host);
        pane->resize(240, 500);
        for (int i = 0; i < 4; ++i) {
            panels[i] = new QWidget;
            pane->SetPanel(i, panels[i]);
        }
        search = new QWidget;
        pane->SetSearchPanel(search);
        // Six records for five buttons: the one with id 0 is to be skipped. Record 4 hangs on the
        // right edge and record 5 on the bottom edge.
        pane->CreateButtons({Record(1, 0, 27, 40, 50), Record(0, 0, 0, 10, 10), Record(2, 40, 27, 80, 50),
                             Record(3, 80, 27, 120, 50), Record(4, -40, 27, -1, 50), Record(5, 0, -30, 30, -2)});
        pane->show();
        // The pane is shown first, because a child widget reports itself visible only while its
        // parents are shown.
        pane->ShowOrgPanel();
    }
    void Click(int id) {
        QWidget* b = qzui::GetDlgItem(pane.get(), id);
        ASSERT_NE(b, nullptr) << id;
        // The command is sent through the real button, so a test also covers the button's control
        // id and the pane's handling of it.
        qzui::SendCommand(b);
    }
    std::vector<bool> Visible() {
        std::vector<bool> v;
        for (QWidget* p : panels) v.push_back(p->isVisible());
        return v;
    }
    // Declared before the pane and so destroyed after it, as the pane calls the host during its
    // life.
    Host host;
    std::unique_ptr<ContactsPane> pane;
    QWidget* panels[4] = {};
    QWidget* search = nullptr;
};

TEST_F(PaneTest, ButtonsComeFromRecordsWithPositiveIdsAndNegativeEdges) {
    ASSERT_EQ(pane->Buttons().size(), 5u);
    std::vector<int> ids;
    for (PngButton* b : pane->Buttons()) ids.push_back(qzui::GetDlgCtrlID(b));
    // The control id is 1111 plus the record's id, so 1111 itself would belong to the skipped
    // record 0.
    EXPECT_EQ(ids, (std::vector<int>{1112, 1113, 1114, 1115, 1116}));
    EXPECT_EQ(qzui::GetDlgItem(pane.get(), 1111), nullptr);
    // The pane is 240 wide: left is 240 - 40 = 200 and right is 240 - 1 = 239, which leaves a
    // width of 39.
    EXPECT_EQ(pane->Buttons()[3]->geometry(), QRect(200, 27, 39, 23));
    // The pane is 500 high: top is 500 - 30 = 470 and bottom is 500 - 2 = 498, which leaves a
    // height of 28.
    EXPECT_EQ(pane->Buttons()[4]->geometry(), QRect(0, 470, 30, 28));
    EXPECT_EQ(pane->Buttons()[0]->text(), QStringLiteral("c1"));
    EXPECT_EQ(pane->Buttons()[0]->GetAllwaysSelected(), 1);
    pane->resize(300, 400);
    // Edges counted from the right follow a resize: 300 - 40 = 260, with the width unchanged.
    EXPECT_EQ(pane->Buttons()[3]->geometry(), QRect(260, 27, 39, 23));
    pane->ClearPanelButtons();
    EXPECT_TRUE(pane->Buttons().empty());
    // The buttons must be gone from the pane as well as from the list, or a lookup by id would
    // still find one.
    EXPECT_EQ(qzui::GetDlgItem(pane.get(), 1112), nullptr);
}

TEST_F(PaneTest, LayoutWithAndWithoutSearch) {
    EXPECT_EQ(search->geometry(), QRect(0, 0, 240, 25));
    // Panels start below the search box and the button row at 52 and take the rest: 500 - 52 =
    // 448.
    for (QWidget* p : panels) EXPECT_EQ(p->geometry(), QRect(0, 52, 240, 448));
    EXPECT_EQ(Visible(), (std::vector<bool>{true, false, false, false}));

    pane->EnterSearchView();
    EXPECT_TRUE(pane->SearchShown());
    // In the search view the panel is 25 pixels higher than the pane: 500 + 25 = 525.
    EXPECT_EQ(search->geometry(), QRect(0, 0, 240, 525));
    EXPECT_EQ(Visible(), (std::vector<bool>{false, false, false, false}));
    for (PngButton* b : pane->Buttons()) EXPECT_FALSE(b->isVisible());

    // The organisation button during a search shows the panel again instead of locating.
    pane->ShowOrgPanel();
    EXPECT_TRUE(host.calls.empty());
    // A panel chosen during the search is remembered and appears when the search view is left.
    Click(1114);
    pane->LeaveSearchView();
    EXPECT_FALSE(pane->SearchShown());
    EXPECT_EQ(search->geometry(), QRect(0, 0, 240, 25));
    EXPECT_EQ(Visible(), (std::vector<bool>{false, false, true, false}));
    for (PngButton* b : pane->Buttons()) EXPECT_TRUE(b->isVisible());
}

TEST_F(PaneTest, PanelCommandsSwitchCountAndAskForLists) {
    struct Case {
        int id;
        int mode;
        // The calls are compared in order: the request for the list comes before the usage count.
        std::vector<std::string> calls;
    } cases[] = {
        {1113, 1, {"update 1", "count APPCOUNT_10"}},
        {1114, 2, {"recent", "count APPCOUNT_11"}},
        {1115, 3, {"update 3", "count APPCOUNT_12"}},
        {1112, 0, {}},
        // The organisation panel is shown already: the own entry is selected.
        {1112, 0, {"locate 42"}},
    };
    // All cases run on the same pane, and each starts from the panel the one before it left. That
    // is why 1112 appears twice with different calls.
    for (const Case& c : cases) {
        host.calls.clear();
        Click(c.id);
        EXPECT_EQ(pane->PanelMode(), c.mode) << c.id;
        EXPECT_EQ(host.calls, c.calls) << c.id;
        // The selection is an index into the buttons, counted from the first id, 1112.
        EXPECT_EQ(pane->SelectedButton(), c.id - 1112);
        std::vector<bool> want(4, false);
        want[static_cast<size_t>(c.mode)] = true;
        EXPECT_EQ(Visible(), want) << c.id;
    }
    // Signed out, the recent panel shows without a refresh.
    host.signedIn = false;
    host.calls.clear();
    pane->ShowRecentPanel();
    EXPECT_EQ(host.calls, (std::vector<std::string>{}));
}

TEST_F(PaneTest, CommandsBeyondTheFourOnlyMoveTheSelection) {
    Click(1113);
    host.calls.clear();
    Click(1116);
    // Button 1116 has no panel of its own, so the panel chosen before it stays while the selection
    // moves to index 4.
    EXPECT_EQ(pane->PanelMode(), 1);
    EXPECT_EQ(pane->SelectedButton(), 4);
    EXPECT_EQ(pane->Buttons()[4]->GetAllwaysSelected(), 1);
    EXPECT_EQ(pane->Buttons()[1]->GetAllwaysSelected(), 0);
    for (int id = 1117; id <= 1120; ++id) {
        // There is no button for these ids, so the command goes to the pane directly. The
        // selection takes the index all the same.
        pane->OnCommand(id);
        EXPECT_EQ(pane->SelectedButton(), id - 1112);
    }
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(Visible(), (std::vector<bool>{false, true, false, false}));
}

// The skin's four 60-pixel buttons do not fit a 227-pixel pane, and longer captions do not fit
// 60 pixels: the row is fitted to the pane, each button at least as wide as its caption.
TEST_F(PaneTest, ARowThatDoesNotFitIsFittedToItsCaptions) {
    const std::vector<std::vector<QString>> languages{{"同事", "群组", "最近", "常用"},
                                                      {"Colleagues", "Groups", "Recent", "Common"},
                                                      {"c1", "c2", "c3", "c4"}};
    for (const auto& captions : languages) {
        std::vector<stPngInfo> records;
        for (int i = 0; i < 4; ++i) {
            // The left edges are 2, 64, 126 and 188 and the last right edge is 248, so the row
            // overruns a pane of 227.
            records.push_back(Record(i + 1, 2 + 62 * i, 27, 62 + 62 * i, 49));
            records.back().stext = captions[size_t(i)];
        }
        pane->ClearPanelButtons();
        pane->CreateButtons(records);
        for (int width : {227, 300}) {
            pane->resize(width, 500);
            // Adds the language and the width to the message of a failure inside the loops.
            SCOPED_TRACE(captions[1].toStdString() + " in " + std::to_string(width));
            const auto& b = pane->Buttons();
            ASSERT_EQ(b.size(), 4u);
            // With a margin of 2 the row needs 248 + 2 = 250 pixels. "Colleagues" is taken as too
            // wide for 60 pixels, so that row may move even at 300.
            const bool skinFits = width >= 250 && captions[0] != "Colleagues";
            for (size_t i = 0; i < 4; ++i) {
                const QRect r = b[i]->geometry();
                EXPECT_EQ(r.top(), 27);
                EXPECT_EQ(r.height(), 22);
                EXPECT_GE(r.width(), QFontMetrics(b[i]->font()).horizontalAdvance(captions[i])) << i;
                // QRect::right() is the last pixel inside the button, so a greater left edge means
                // that the two do not overlap.
                if (i > 0) EXPECT_GT(r.left(), b[i - 1]->geometry().right()) << i;
                if (skinFits) EXPECT_EQ(r, QRect(2 + 62 * int(i), 27, 60, 22));
            }
            EXPECT_GE(b[0]->geometry().left(), 2);
            EXPECT_LE(b[3]->geometry().right(), width - 2);
        }
    }
    // Other rows keep their rectangles.
    const auto fitted = ContactsPane::FitButtonRow({QRect(0, 27, 200, 22), QRect(0, 470, 30, 28)}, {10, 10}, 100);
    // A single button of 200 pixels is cut to the pane's 100, while the one at 470 belongs to
    // another row and stays as it is.
    EXPECT_EQ(fitted[0], QRect(0, 27, 100, 22));
    EXPECT_EQ(fitted[1], QRect(0, 470, 30, 28));
}

TEST_F(PaneTest, SkinWithoutRecordsGivesNoButtons) {
    pane->CreateButtons({});
    pane->LoadButtons(nullptr);
    EXPECT_TRUE(pane->Buttons().empty());
    // SetUp left five buttons; with all of them gone the selection stands at 0.
    EXPECT_EQ(pane->SelectedButton(), 0);
    pane->OnCommand(1113);  // no buttons: still switches
    EXPECT_EQ(pane->PanelMode(), 1);
}

}  // namespace
