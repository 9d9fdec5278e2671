// Dragging contacts between groups with QTest mouse events, a hand-driven clock and the
// tree's timers called directly.
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include "ContactTestSupport.h"
#include "qzbase/ServerTime.h"

namespace {

// This clock stands still until a test adds to now, so the wait between a press and the first move
// is exact on a machine of any speed.
struct HandClock : QZ_Base::ITimestampSource {
    uint32_t now = 1000;
    uint32_t Now() override { return now; }
};

// The expected kinds: 2 for a drop on a group, the contact's own group included; 3 for a contact
// in the same group; 1 for a contact in another group; 0 where nothing may happen, that is with a
// dragged group, no target or no dragged item.
TEST(ContactDrag, DropRuleTable) {
    struct Case {
        const char16_t *drag, *dragParent, *target, *targetParent;
        int kind;
    } cases[] = {
        {u"Contact~*1", u"ContactType~*0", u"ContactType~*3", u"", 2},
        {u"Contact~*1", u"ContactType~*0", u"ContactType~*0", u"", 2},
        {u"Contact~*1", u"ContactType~*0", u"Contact~*2", u"ContactType~*0", 3},
        {u"Contact~*1", u"ContactType~*0", u"Contact~*5", u"ContactType~*3", 1},
        {u"ContactType~*3", u"", u"ContactType~*0", u"", 0},
        {u"Contact~*1", u"ContactType~*0", u"", u"", 0},
        {u"", u"", u"Contact~*2", u"ContactType~*0", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(contact::DropKind(c.drag, c.dragParent, c.target, c.targetParent), c.kind);
}

TEST(ContactDrag, ScrollRateTable) {
    // Pixels beyond the edge band -> scroll on ticks divisible by this.
    const std::pair<int, int> rows[] = {{0, 6}, {19, 6}, {20, 5}, {40, 4}, {60, 3}, {80, 2}, {100, 1}, {119, 1}, {120, 1}, {500, 1}};
    // The divisor drops by one at each 20 pixel step, so 19 still gives 6 and 20 gives 5. From 100
    // on it stays at 1, which the rows 119, 120 and 500 hold in place.
    for (auto [distance, divisor] : rows) EXPECT_EQ(contact::ScrollTickDivisor(distance), divisor) << distance;
}

// Builds a shown panel with contacts 11, 12 and 13 in group 0 and contact 21 in group 3. A test
// presses and moves through Start, aims with Move, drops with Release, then reads the result from
// the tree and from the packets in Adds.
class DragTest : public ContactTest {
protected:
    void SetUp() override {
        ContactTest::SetUp();
        QZ_Base::SetTimestampSource(&clock);
        panel = Show();
        panel->resize(260, 400);
        panel->show();
        Deliver(GroupPacket(3, "Work"));
        for (uint32_t i = 0; i < 3; ++i) Deliver(ContactPacket(Contact(11 + i, 0, "Ann" + std::to_string(i))));
        Deliver(ContactPacket(Contact(21, 3, "Cy")));
        // At() needs visible rows: Qt gives an invalid rectangle for an item under a collapsed
        // parent.
        tree()->topLevelItem(0)->setExpanded(true);
        // Leaves Adds() with nothing but what the test's own drags send.
        ClearSent();
    }
    void TearDown() override {
        // The clock is a member of this fixture, so the global source has to let go of it before
        // the fixture is destroyed.
        QZ_Base::SetTimestampSource(nullptr);
        ContactTest::TearDown();
    }
    CContactTree* tree() const { return panel->MainTree(); }
    QPoint At(HTREEITEM item) const { return tree()->visualItemRect(item).center(); }
    // Press on the item, wait, move far enough to start, then move to the point.
    void Start(HTREEITEM item, uint32_t waitMs) {
        QTest::mousePress(tree()->viewport(), Qt::LeftButton, Qt::NoModifier, At(item));
        // Time passes between the press and the move: a press at 1000 with a wait of 59 puts the
        // first move at 1059.
        clock.now += waitMs;
        Move(At(item) + QPoint(0, 12));
    }
    void Move(const QPoint& to) {
        // The event has the left button held but no button as its cause, as in a real drag. It
        // goes straight to the viewport, so points outside it, such as y = -200, arrive too.
        QMouseEvent e(QEvent::MouseMove, to, tree()->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(tree()->viewport(), &e);
    }
    void Release(const QPoint& at) { QTest::mouseRelease(tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at); }
    // A move to another group goes out as the add command for the same contact with the new group
    // id.
    std::vector<CCmdPacket> Adds() const { return Since("C2S_ADD_CONTACT_INFO"); }
    HandClock clock;
    CContactWnd* panel = nullptr;
};

// The limit is inclusive: 59 ms does not start a drag, 60 ms does. The scroll timer runs from the
// start of the drag until the release.
TEST_F(DragTest, UnderSixtyMillisecondsNothingStarts) {
    Start(panel->FindContactItem(11, 0), 59);
    EXPECT_FALSE(tree()->Dragging());
    // Ends the first press, so that the second Start is timed from a press of its own.
    Release(At(panel->FindContactItem(11, 0)));
    Start(panel->FindContactItem(11, 0), 60);
    EXPECT_TRUE(tree()->Dragging());
    EXPECT_EQ(tree()->DragItem(), panel->FindContactItem(11, 0));
    EXPECT_TRUE(tree()->ScrollTimer().isActive());
    EXPECT_EQ(tree()->ScrollTimer().interval(), 40);
    Release(At(panel->FindContactItem(11, 0)));
    EXPECT_FALSE(tree()->Dragging());
    EXPECT_FALSE(tree()->ScrollTimer().isActive());
}

TEST_F(DragTest, GroupsAndSearchRowsStay) {
    Start(panel->FindTypeItem(3), 100);
    EXPECT_FALSE(tree()->Dragging());
    Release(At(panel->FindTypeItem(3)));
    panel->SearchBox()->setText("Ann");
    CContactTree* list = panel->SearchList();
    ASSERT_GT(list->topLevelItemCount(), 0);
    // BeginDrag is called directly, without a press or a wait, so the refusal comes from the
    // search list itself and not from timing.
    EXPECT_FALSE(list->BeginDrag(list->topLevelItem(0), QPoint(5, 5)));
}

TEST_F(DragTest, OwnRowOrEmptySpaceReselects) {
    HTREEITEM ann = panel->FindContactItem(11, 0);
    Start(ann, 100);
    Move(At(ann));
    Release(At(ann));
    EXPECT_EQ(tree()->selectedItems(), QList<QTreeWidgetItem*>{ann});
    Start(ann, 100);
    // This point has to lie below the last row. More contacts in SetUp could put a row under it
    // and turn the drop into a reorder.
    Move(QPoint(20, tree()->viewport()->height() / 2 + 100));
    Release(QPoint(20, tree()->viewport()->height() / 2 + 100));
    EXPECT_EQ(tree()->selectedItems(), QList<QTreeWidgetItem*>{ann});
    EXPECT_TRUE(Adds().empty());
}

// The dragged item lands behind the one it is dropped on: 11, 12, 13 becomes 12, 13, 11, so 11 is
// at index 2 and 13 at index 1. The order is local, hence no packet.
TEST_F(DragTest, SameGroupReordersWithoutPacket) {
    HTREEITEM group = panel->FindTypeItem(0);
    HTREEITEM first = panel->FindContactItem(11, 0), last = panel->FindContactItem(13, 0);
    Start(first, 100);
    Move(At(last));
    EXPECT_EQ(tree()->DropHilite(), last);
    Release(At(last));
    EXPECT_EQ(group->indexOfChild(first), 2);
    EXPECT_EQ(group->indexOfChild(last), 1);
    EXPECT_EQ(tree()->selectedItems(), QList<QTreeWidgetItem*>{first});
    EXPECT_TRUE(Adds().empty());
    EXPECT_EQ(panel->FindContactItem(11, 0), first);
}

TEST_F(DragTest, GroupOrOtherGroupsContactSendsTheNewGroup) {
    for (bool onContact : {false, true}) {
        ClearSent();
        HTREEITEM ann = panel->FindContactItem(12, 0);
        HTREEITEM target = onContact ? panel->FindContactItem(21, 3) : panel->FindTypeItem(3);
        // The target contact needs a visible row before At() can give its position.
        if (onContact) panel->FindTypeItem(3)->setExpanded(true);
        Start(ann, 100);
        Move(At(target));
        EXPECT_EQ(tree()->DropHilite(), target);
        Release(At(target));
        const auto adds = Adds();
        ASSERT_EQ(adds.size(), 1u) << onContact;
        tagContactInfo r;
        contact::GetContactInfoFromCmdPacket(adds[0], r);
        EXPECT_EQ(r.ulContactID, 12u);
        EXPECT_EQ(r.ulContactGroupID, 3u);
        EXPECT_EQ(ann->parent(), panel->FindTypeItem(0));  // until the server answers
    }
    // The answer moves it.
    Deliver(ContactPacket(Contact(12, 3, "Ann1")));
    EXPECT_TRUE(panel->FindContactItem(12, 3));
    EXPECT_FALSE(panel->FindContactItem(12, 0));
}

TEST_F(DragTest, OfflineDropShowsTheBoxAndNothingMoves) {
    // With this value at 0 the module counts as offline, and the drop ends in the prompt instead
    // of a packet.
    host.SetInt(1042, 0);
    HTREEITEM ann = panel->FindContactItem(11, 0);
    Start(ann, 100);
    Move(At(panel->FindTypeItem(3)));
    Release(At(panel->FindTypeItem(3)));
    EXPECT_EQ(prompter.keys, std::vector<std::string>{"offline.do.waining"});
    EXPECT_TRUE(Adds().empty());
    EXPECT_EQ(ann->parent(), panel->FindTypeItem(0));
}

TEST_F(DragTest, RestingOnAGroupExpandsIt) {
    HTREEITEM work = panel->FindTypeItem(3);
    work->setExpanded(false);
    Start(panel->FindContactItem(11, 0), 100);
    Move(At(work));
    EXPECT_TRUE(tree()->HoverTimer().isActive());
    EXPECT_EQ(tree()->HoverTimer().interval(), 800);
    // Fires the hover timer by hand in place of waiting 800 ms; the group must stay the drop
    // target after it opens.
    tree()->OnTimer(CContactTree::kHoverTimer);
    EXPECT_TRUE(work->isExpanded());
    EXPECT_EQ(tree()->DropTarget(), work);
    Release(At(work));
}

TEST_F(DragTest, ScrollsUpNearTheTopAtTheRate) {
    for (uint32_t i = 0; i < 30; ++i) Deliver(ContactPacket(Contact(100 + i, 0, "Z" + std::to_string(i))));
    Start(panel->FindContactItem(11, 0), 100);
    // Qt delays the layout after inserts. Without this call the scroll bar range could still be
    // too short and setValue(10) would be clamped.
    tree()->doItemsLayout();
    tree()->verticalScrollBar()->setValue(10);
    ASSERT_EQ(tree()->verticalScrollBar()->value(), 10);
    Move(QPoint(20, 5));  // 5 pixels into the top band: every sixth tick
    int before = tree()->verticalScrollBar()->value();
    // With a divisor of 6, five ticks leave the bar alone and the sixth moves it up by one step.
    for (int t = 0; t < 5; ++t) tree()->OnTimer(CContactTree::kScrollTimer);
    EXPECT_EQ(tree()->verticalScrollBar()->value(), before);
    tree()->OnTimer(CContactTree::kScrollTimer);
    EXPECT_EQ(tree()->verticalScrollBar()->value(), before - 1);
    Move(QPoint(20, -200));  // far above: every tick
    before = tree()->verticalScrollBar()->value();
    for (int t = 0; t < 3; ++t) tree()->OnTimer(CContactTree::kScrollTimer);
    EXPECT_EQ(tree()->verticalScrollBar()->value(), before - 3);
    // A target is still found although the pointer is far outside the viewport.
    EXPECT_TRUE(tree()->DropTarget());
    Release(QPoint(20, -200));
}

}  // namespace
