// The decorated tree: its layout and hit test as pure functions, its decorations, indents
// and animation timer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QScrollBar>
#include <QTreeWidgetItem>

#include <memory>

#include "qzui/CherryTree.h"
#include "qzui/MultiTree.h"
#include "qzui/WndMsg.h"

using namespace qzui;

namespace {

// A QPixmap made from a size alone has undefined pixels until it is filled. The colours only tell
// the frames apart for a reader; the tests compare sizes, ids and frame numbers, never pixels.
QPixmap Solid(int w, int h, QColor c = Qt::red) {
    QPixmap p(w, h);
    p.fill(c);
    return p;
}

// The parts run from left to right: the sum of the indents, the pictures before the label with the
// gap after each, the label, then the pictures after it. With indent 8, gap 2 and pictures 16 and
// 10 wide, the label starts at 8 + 18 + 12 = 38 and the next picture at 38 + 46 = 84. The state
// picture takes no room of its own; it sits back inside the indent, at 16 - 2 - 9 = 5.
TEST(CherryLayout, PlacesTheParts) {
    struct Case {
        const char* name;
        std::vector<int> indents;
        QSize state;
        std::vector<QSize> before, after;
        // The gap follows each picture and ends the content width, but does not change the label's
        // own width: a text of 40 gives a label of 46 with a gap of 2 and with a gap of 5.
        int gap, scroll;
        // A group's rectangle spans from its first picture to its last without the trailing gap,
        // 16 + 2 + 10 = 28 wide, and is as high as its tallest picture. An empty group or an unset
        // state size must give a default QRect.
        QRect label, stateRect, beforeRect, afterRect;
        // Measured from the unscrolled origin: with an indent of 20 scrolled by 15 the label moves
        // to 5, yet the width is still 15 + 5 + 46 = 66.
        int contentWidth;
    } cases[] = {
        {"root, nothing", {8}, {}, {}, {}, 2, 0, QRect(8, 0, 46, 14), {}, {}, {}, 8 + 40 + 4 + 2},
        {"depth 2 with state", {8, 8}, QSize(9, 9), {}, {}, 2, 0, QRect(16, 0, 46, 14), QRect(5, 0, 9, 9), {}, {}, 62},
        {"before and after", {8}, {}, {QSize(16, 16), QSize(10, 12)}, {QSize(16, 16)}, 2, 0, QRect(8 + 18 + 12, 0, 46, 14),
         {}, QRect(8, 0, 28, 16), QRect(38 + 46, 0, 16, 16), 38 + 46 + 18},
        {"wide gap", {8}, {}, {QSize(16, 16)}, {}, 5, 0, QRect(29, 0, 46, 14), {}, QRect(8, 0, 16, 16), {}, 29 + 44 + 5},
        {"scrolled", {20}, {}, {}, {}, 2, 15, QRect(5, 0, 46, 14), {}, {}, {}, 15 + 5 + 46},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CherryLayoutInput in;
        in.indents = c.indents;
        in.stateBitmap = c.state;
        in.before = c.before;
        in.after = c.after;
        in.gap = c.gap;
        in.scroll = c.scroll;
        in.textWidth = 40;
        in.textHeight = 14;
        // The row is higher than the text, but the expected rectangles all have their top at 0, so
        // no vertical centring may show up in these results.
        in.rowHeight = 18;
        const CherryItemLayout l = LayoutCherryItem(in);
        EXPECT_EQ(l.label, c.label);
        EXPECT_EQ(l.state, c.stateRect);
        EXPECT_EQ(l.before, c.beforeRect);
        EXPECT_EQ(l.after, c.afterRect);
        EXPECT_EQ(l.contentWidth, c.contentWidth);
    }
}

TEST(CherryLayout, HitFlags) {
    CherryLayoutInput in;
    in.indents = {8, 8};
    in.stateBitmap = QSize(9, 9);
    in.before = {QSize(16, 16)};
    in.after = {QSize(16, 16)};
    in.textWidth = 40;
    in.textHeight = 14;
    const CherryItemLayout l = LayoutCherryItem(in);  // state 5..13, before 16..31, label 34..79, after 84..99
    // This rectangle covers x 0 to 199 and y 0 to 99, so 200 and 100 in the table are the first
    // coordinates outside it.
    const QRect client(0, 0, 200, 100);
    struct Case {
        QPoint p;
        // Whether the caller found an item row at this height. Being outside the client area
        // outranks it: the points outside get their direction flags although this is true.
        bool onRow;
        // Directions combine, so a point beyond a corner such as (-5, 100) carries both of its
        // sides, and each point outside also carries TVHT_NOWHERE. Pictures before and after the
        // label share one flag, TVHT_ONITEMICON.
        unsigned flags;
    } cases[] = {
        {{-5, 10}, true, TVHT_NOWHERE | TVHT_TOLEFT},
        {{200, 10}, true, TVHT_NOWHERE | TVHT_TORIGHT},
        {{10, -1}, true, TVHT_NOWHERE | TVHT_ABOVE},
        {{10, 100}, true, TVHT_NOWHERE | TVHT_BELOW},
        {{-5, 100}, true, TVHT_NOWHERE | TVHT_TOLEFT | TVHT_BELOW},
        {{2, 5}, true, TVHT_ONITEMINDENT},
        {{9, 5}, true, TVHT_ONITEMBUTTON},
        {{20, 5}, true, TVHT_ONITEMICON},
        {{50, 5}, true, TVHT_ONITEMLABEL},
        {{90, 5}, true, TVHT_ONITEMICON},
        {{150, 5}, true, TVHT_NOWHERE},  // right of the item
        {{50, 5}, false, TVHT_NOWHERE},  // no row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x() << "," << c.p.y());
        EXPECT_EQ(CherryHitFlags(c.p, client, c.onRow, &l), c.flags);
    }
    // A row that has not been painted yet may have no layout; a null one must give TVHT_NOWHERE
    // even at a point that would be on the label.
    EXPECT_EQ(CherryHitFlags(QPoint(50, 5), client, true, nullptr), TVHT_NOWHERE);  // not laid out
}

// Gives each test a fresh tree with one root and one child. It is neither shown nor painted here,
// so a test that needs item layouts has to show and repaint the tree itself.
class CherryTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree = std::make_unique<CCherryTree>();
        tree->resize(300, 200);
        root = new QTreeWidgetItem(tree.get(), {QStringLiteral("Root")});
        child = new QTreeWidgetItem(root, {QStringLiteral("Child")});
        // The child has a visible row only while its parent is expanded; the layout and hit tests
        // on it depend on this.
        tree->expandAll();
    }
    std::unique_ptr<CCherryTree> tree;
    // Both items belong to the tree. Once a test deletes the root, this pointer and the child's
    // dangle and must not be used again.
    QTreeWidgetItem* root = nullptr;
    QTreeWidgetItem* child = nullptr;
};

// Ids count up from 1 in the order of the calls, whatever the position. The position is either a
// TIP_ constant or the id of an existing picture, which is then replaced.
TEST_F(CherryTreeTest, DecorationIds) {
    const uint32_t a = tree->AddItemBitmap(root, Solid(10, 10), TIP_LAST_BEFORE);
    const uint32_t b = tree->AddItemIcon(root, QIcon(Solid(16, 16)), TIP_LAST_BEFORE);
    const uint32_t c = tree->AddItemBitmap(root, Solid(12, 12), TIP_FIRST_BEFORE);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(c, 3u);
    TreeItemData* d = tree->GetCustomItemData(root);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->before.size(), 3u);
    // Insertion at the front puts the third picture ahead of the other two, so the order is now 3,
    // 1, 2 and the picture replaced below is found at index 1.
    EXPECT_EQ(d->before[0]->id, c);
    // Replacing keeps the place and gives a new id.
    const uint32_t r = tree->AddItemBitmap(root, Solid(20, 20), a);
    EXPECT_EQ(r, 4u);
    EXPECT_EQ(d->before[1]->id, r);
    EXPECT_EQ(d->before[1]->GetSize(), QSize(20, 20));
    // The old id dies with the replaced picture, so a caller that keeps ids has to store the new
    // one.
    EXPECT_EQ(tree->FindItemImage(root, a), nullptr);
    // An id that names nothing, an item that does not exist.
    EXPECT_EQ(tree->AddItemBitmap(root, Solid(5, 5), 99), 0u);
    // This item was never added to a tree. The calls must refuse it with 0 or false instead of
    // creating data for it.
    QTreeWidgetItem stranger;
    EXPECT_EQ(tree->AddItemBitmap(&stranger, Solid(5, 5), TIP_LAST_AFTER), 0u);
    EXPECT_FALSE(tree->SetItemColor(&stranger, QZ_RGB(1, 2, 3)));
    // The refused calls above would show up here as a higher number. The picture goes after the
    // label, so it does not count in the size of the list before it, checked last.
    EXPECT_EQ(tree->AddItemBitmapFromImageList(root, 0, TIP_LAST_AFTER), 5u);  // the failed replace took no id
    EXPECT_TRUE(tree->DeleteItemImage(root, b));
    EXPECT_FALSE(tree->DeleteItemImage(root, b));
    EXPECT_EQ(d->before.size(), 2u);
}

// The timer getter returns 0 while nothing is animated and the timer's id otherwise. The test
// removes animations in each way the tree offers, by picture, by replacement, by item and by
// clearing the tree, and expects the timer to stop with the last one.
TEST_F(CherryTreeTest, TheTimerRunsExactlyWhileAnimationsExist) {
    const QList<QPixmap> frames{Solid(8, 8, Qt::red), Solid(8, 8, Qt::blue)};
    EXPECT_EQ(tree->GetAnimationTimer(), 0);
    const uint32_t a = tree->AddItemAnimation(root, TIP_LAST_AFTER, frames);
    const uint32_t b = tree->AddItemAnimation(root, TIP_LAST_BEFORE, frames);
    EXPECT_EQ(tree->GetAnimationTimer(), CCherryTree::kAnimationTimer);
    EXPECT_EQ(tree->GetAnimationCount(), 2);
    EXPECT_TRUE(tree->DeleteItemImage(root, a));
    // One animation is still left on the other side of the label, so the timer has to go on.
    EXPECT_EQ(tree->GetAnimationTimer(), CCherryTree::kAnimationTimer);
    // Replacing the animation by a picture stops it.
    EXPECT_NE(tree->AddItemBitmap(root, Solid(8, 8), b), 0u);
    EXPECT_EQ(tree->GetAnimationTimer(), 0);
    EXPECT_EQ(tree->GetAnimationCount(), 0);
    // Deleting the item takes its animations with it.
    tree->AddItemAnimation(child, TIP_LAST_AFTER, frames);
    EXPECT_EQ(tree->GetAnimationTimer(), CCherryTree::kAnimationTimer);
    // The animation sits on the child while the root is deleted, so the clean-up has to reach the
    // whole branch. Root and child are gone after this line.
    EXPECT_TRUE(tree->DeleteItem(root));
    EXPECT_EQ(tree->GetAnimationTimer(), 0);
    EXPECT_EQ(tree->GetAnimationCount(), 0);
    EXPECT_EQ(tree->SetAnimationDelay(40), 100);
    // An animation without frames is 0 x 0.
    auto* again = new QTreeWidgetItem(tree.get(), {QStringLiteral("Again")});
    // An empty frame list is accepted and still makes an entry; its size has to be worked out
    // without reading a first frame.
    tree->AddItemAnimation(again, TIP_LAST_AFTER, {});
    EXPECT_EQ(tree->GetCustomItemData(again)->after[0]->GetSize(), QSize(0, 0));
    tree->DeleteAllItems();
    EXPECT_EQ(tree->GetAnimationTimer(), 0);
}

TEST_F(CherryTreeTest, AFrameAdvancesOnlyOnTheTimersTick) {
    const QList<QPixmap> frames{Solid(8, 8, Qt::red), Solid(8, 8, Qt::blue), Solid(8, 8, Qt::green)};
    const uint32_t id = tree->AddItemAnimation(root, TIP_LAST_BEFORE, frames);
    // The lookup returns the base type. The cast holds because this id came from AddItemAnimation.
    auto* anim = static_cast<TreeItemAnimation*>(tree->FindItemImage(root, id));
    tree->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
    tree->viewport()->repaint();
    EXPECT_EQ(anim->CurrentFrame(), 0);  // a plain repaint draws the same frame
    // The tick and the paint work together: the tick makes the step due and the next repaint takes
    // it, so a repaint with no tick before it leaves the frame alone. The test calls the handler
    // directly and repaint() paints at once, so no event loop has to run between these steps.
    tree->OnTimer(CCherryTree::kAnimationTimer);
    tree->viewport()->repaint();
    EXPECT_EQ(anim->CurrentFrame(), 1);
    tree->viewport()->repaint();
    EXPECT_EQ(anim->CurrentFrame(), 1);
    // The handler has to look at the timer's id; a tick of a foreign timer must not make a step
    // due.
    tree->OnTimer(1);  // another timer
    tree->viewport()->repaint();
    EXPECT_EQ(anim->CurrentFrame(), 1);
}

// An item without data of its own follows the tree's default indent, while an item with data keeps
// the indent it was created with. The later checks of positions build on the indents set here: 12
// for the root plus 12 for the child puts the child's label at 24.
TEST_F(CherryTreeTest, IndentDefaultsAndLayoutAfterPaint) {
    EXPECT_EQ(tree->GetItemIndent(root), 8);  // no data: the default
    tree->CreateCustomItemData(child);
    tree->SetDefaultIndent(20);
    EXPECT_EQ(tree->GetItemIndent(root), 20);
    EXPECT_EQ(tree->GetItemIndent(child), 8);  // created with 8
    // The invisible root stands for the whole tree, and the last argument carries the new indent
    // down to all its descendants, including the child that had kept its own 8.
    EXPECT_TRUE(tree->SetItemIndent(tree->invisibleRootItem(), 12, true));
    EXPECT_EQ(tree->GetItemIndent(root), 12);
    EXPECT_EQ(tree->GetItemIndent(child), 12);

    QFont font = QApplication::font();
    ASSERT_TRUE(tree->SetFont(&font));
    // The first argument picks the heavy variant and the second the italic one; both are derived
    // from the font just set.
    EXPECT_EQ(tree->GetItemFont(true, false)->weight(), QFont::Black);
    EXPECT_TRUE(tree->GetItemFont(true, true)->italic());
    // A null font is refused and the earlier one stays in force: the row height below is still
    // computed from it.
    EXPECT_FALSE(tree->SetFont(nullptr));
    tree->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
    // Painting is what stores the layouts, so the lookup, hit test and rectangles below need this
    // repaint first.
    tree->viewport()->repaint();
    const int rowHeight = tree->visualItemRect(root).height();
    EXPECT_EQ(rowHeight, QFontMetrics(font).boundingRect("ABCDEFGabcdefg").height() + 2);
    const CherryItemLayout* l = tree->GetItemLayout(child);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->label.left(), 24);
    unsigned flags = 0;
    // The first row ends at rowHeight, so two pixels further down is the child's row, and x 30 is
    // past the label's left edge at 24.
    EXPECT_EQ(tree->HitTest(QPoint(30, rowHeight + 2), &flags), child);
    EXPECT_EQ(flags, TVHT_ONITEMLABEL);
    EXPECT_EQ(tree->HitTest(QPoint(-3, 2), &flags), nullptr);
    EXPECT_EQ(flags, TVHT_NOWHERE | TVHT_TOLEFT);
    QRect rect;
    // With false the rectangle is that of the whole row, starting at 0; with true it is that of
    // the label alone.
    EXPECT_TRUE(tree->GetItemRect(child, &rect, false));
    EXPECT_EQ(rect.left(), 0);
    EXPECT_TRUE(tree->GetItemRect(child, &rect, true));
    EXPECT_EQ(rect.left(), 24);
}

// A notification that reached the tree with 0x2000 added goes to the parent with that offset
// removed, and the parent's answer comes back through the result pointer.
TEST_F(CherryTreeTest, ReflectedNotificationsGoToTheParent) {
    struct Parent : QWidget {
        uint32_t seen = 0;
        bool event(QEvent* e) override {
            if (const auto* m = qzui::AsMessage(e)) {
                seen = m->msg;
                qzui::SetMessageResult(e, 7);
                return true;
            }
            return QWidget::event(e);
        }
    } parent;
    tree->setParent(&parent);
    // A start value that no call is expected to give, so the 7 must really come from the parent.
    intptr_t result = -1;
    EXPECT_TRUE(tree->ForwardReflectedNotifications(0x2000 + qzui::WM_NOTIFY, 0, 0, &result));
    EXPECT_EQ(parent.seen, qzui::WM_NOTIFY);
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(tree->ForwardReflectedNotifications(0x2000 + 0x0133, 0, 0, &result));  // a control colour
    // Adding the offset is not enough; the message must also be of a kind that is forwarded. A
    // refusal resets the result to 0, so the 7 of the call before does not linger.
    EXPECT_FALSE(tree->ForwardReflectedNotifications(0x2000 + 0x0100, 0, 0, &result));
    EXPECT_EQ(result, 0);
    // Without the offset the message is not a reflected one, even though its number is WM_NOTIFY.
    EXPECT_FALSE(tree->ForwardReflectedNotifications(qzui::WM_NOTIFY, 0, 0, &result));
    // The parent is a local and would delete its children when it goes out of scope. Detaching the
    // tree leaves the fixture's unique_ptr as its single owner.
    tree->setParent(nullptr);
}

}  // namespace

namespace {

// Six root items in a shown and painted tree, for tests that drag a selection band with the mouse.
// The parent owns the tree and the tree owns the items, so only the parent needs a smart pointer.
class CherryBandTest : public ::testing::Test {
protected:
    void SetUp() override {
        parent = std::make_unique<QWidget>();
        parent->resize(300, 300);
        tree = new CCherryTree(parent.get());
        tree->setGeometry(0, 0, 300, 300);
        for (int i = 0; i < 6; ++i) items.push_back(new QTreeWidgetItem(tree, {QStringLiteral("Item %1").arg(i)}));
        parent->show();
        // An ASSERT here leaves SetUp only; googletest then skips the test body because of the
        // fatal failure.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.get()));
        tree->viewport()->repaint();  // the layouts
    }
    // Sends a move with the left button held: for a move Qt expects NoButton as the cause and the
    // held button in the separate set of buttons. The event goes straight to the viewport, so it
    // does not depend on the real pointer.
    void Move(QPoint p) {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), tree->viewport()->mapToGlobal(QPointF(p)), Qt::NoButton,
                      Qt::LeftButton, {});
        QApplication::sendEvent(tree->viewport(), &e);
    }
    // Taken from the current geometry on each call, so it stays right after expanding or
    // scrolling.
    int Row(int i) const { return tree->visualItemRect(items[i]).center().y(); }
    std::vector<int> Selected() const {
        std::vector<int> out;
        for (int i = 0; i < int(items.size()); ++i)
            if (tree->IsSelected(items[i])) out.push_back(i);
        return out;
    }
    std::unique_ptr<QWidget> parent;
    CCherryTree* tree = nullptr;
    std::vector<QTreeWidgetItem*> items;
};

// The band is followed live: rows it reaches are selected and rows it leaves are released again.
// At x 250 the press lies right of the short texts, which is what starts a band rather than a
// click on an item.
TEST_F(CherryBandTest, ABandOverTheEmptyPartOfRowsSelectsThem) {
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, QPoint(250, Row(1)));
    EXPECT_TRUE(tree->IsBanding());
    Move(QPoint(260, Row(3)));
    EXPECT_EQ(Selected(), (std::vector<int>{1, 2, 3}));
    Move(QPoint(260, Row(2)));
    EXPECT_EQ(Selected(), (std::vector<int>{1, 2}));
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, QPoint(260, Row(2)));
    EXPECT_FALSE(tree->IsBanding());
    EXPECT_EQ(Selected(), (std::vector<int>{1, 2}));

    // By text rectangles the empty part selects nothing.
    tree->SetBandingHit(true);
    // The same rows are crossed as before, but the band between x 250 and 260 touches no label, so
    // nothing is selected. The press without Ctrl has also dropped items 1 and 2 from the first
    // band.
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, QPoint(250, Row(1)));
    Move(QPoint(260, Row(4)));
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, QPoint(260, Row(4)));
    EXPECT_TRUE(Selected().empty());
}

TEST_F(CherryBandTest, EscapeDeselectsEverything) {
    items[5]->setSelected(true);
    QTest::mousePress(tree->viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(250, Row(0)));
    Move(QPoint(260, Row(2)));
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2, 5}));  // Ctrl keeps the rest
    // Escape does not go back to the state before the band: item 5, selected beforehand and kept
    // by Ctrl, is cleared too.
    QTest::keyClick(tree, Qt::Key_Escape);
    EXPECT_FALSE(tree->IsBanding());
    EXPECT_TRUE(Selected().empty());
    // A press on empty space without a band clears the selection; a click on a label selects.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(20, Row(3)));
    EXPECT_EQ(Selected(), (std::vector<int>{3}));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(20, Row(5)));
    EXPECT_EQ(Selected(), (std::vector<int>{3, 4, 5}));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(250, Row(0)));
    EXPECT_TRUE(Selected().empty());
}

// While a band is open the animation count reads 0, and the release brings the animation back. The
// pointer may leave the client area, where the band timer takes over from mouse moves.
TEST_F(CherryBandTest, TheBandPausesAnimationsAndTheTimerScrollsOutside) {
    QPixmap frame(8, 8);
    frame.fill(Qt::red);
    tree->AddItemAnimation(items[0], TIP_LAST_AFTER, {frame, frame});
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, QPoint(250, Row(1)));
    EXPECT_EQ(tree->GetAnimationCount(), 0);
    // The viewport ends at 300 at the latest; the band must still reach the last row instead of
    // stopping when the pointer leaves.
    Move(QPoint(260, 400));  // below the client area
    EXPECT_EQ(Selected().back(), 5);
    // Stands in for a tick of the band's timer while the pointer is outside. The release after it
    // must still end the band and restore the animation.
    tree->OnTimer(CCherryTree::kBandTimer);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, QPoint(260, 400));
    EXPECT_EQ(tree->GetAnimationCount(), 1);
}

}  // namespace

namespace {

TEST_F(CherryBandTest, HoverHandByStyleBitsAndCollapse) {
    auto* child = new QTreeWidgetItem(items[0], {QStringLiteral("Child")});
    tree->expandItem(items[0]);
    // The new child has no layout until the tree is painted again, and hovering depends on the hit
    // test.
    tree->viewport()->repaint();
    // Moves with no button held, so this is hovering and not a drag, and returns the cursor that
    // results. The hot item is read separately after the call.
    const auto hover = [&](QPoint p) {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), tree->viewport()->mapToGlobal(QPointF(p)), Qt::NoButton, {}, {});
        QApplication::sendEvent(tree->viewport(), &e);
        return tree->viewport()->cursor().shape();
    };
    const QPoint onChild(20, tree->visualItemRect(child).center().y());
    const QPoint onBranch(20, Row(0));
    hover(onChild);
    EXPECT_EQ(tree->GetHotItem(), nullptr);  // no style bit: left alone
    tree->SetTreeStyle(qzui::TVS_TRACKSELECT);
    EXPECT_EQ(hover(onChild), Qt::PointingHandCursor);
    EXPECT_EQ(tree->GetHotItem(), child);
    // This is the right end of the row, past the text; the row alone does not make an item hot.
    EXPECT_EQ(hover(QPoint(280, Row(0))), Qt::ArrowCursor);
    EXPECT_EQ(tree->GetHotItem(), nullptr);
    // The child had the hand under the style before; now it gets the arrow, because it has no
    // children of its own.
    tree->SetTreeStyle(CCherryTree::kHoverBranches);
    EXPECT_EQ(hover(onChild), Qt::ArrowCursor);  // only items with children
    EXPECT_EQ(hover(onBranch), Qt::PointingHandCursor);

    // Collapsing over the caret deselects the branch and clears the caret.
    child->setSelected(true);
    tree->setCurrentItem(child);
    // The caret is not moved up to the collapsed parent but cleared, so code that runs after a
    // collapse must be ready for a null current item.
    tree->collapseItem(items[0]);
    EXPECT_FALSE(tree->IsSelected(child));
    EXPECT_EQ(tree->currentItem(), nullptr);
}

}  // namespace

namespace {

// A press on a selected item decides nothing yet. If the pointer then moves far enough, the
// selection is kept and a drag begins; if the button comes up first, the selection shrinks to that
// item. The parent records each notification to tell the two apart.
TEST(CherryTreeClicks, ClickOrDragOnAnItem) {
    struct Parent : QWidget {
        std::vector<uint32_t> codes;
        std::vector<QTreeWidgetItem*> items;
        bool emulated = false;
        CCherryTree* tree = nullptr;
        bool event(QEvent* e) override {
            if (const auto* n = qzui::AsNotify(e)) {
                codes.push_back(n->header.code);
                items.push_back(n->Record<qzui::NMTREEVIEW>()->itemNew.hItem);
                // Sampled while the notification is being handled, because the flag is down again
                // once the call has returned, as the test checks afterwards.
                emulated = tree->IsEmulatedNotify();
                return true;
            }
            return QWidget::event(e);
        }
    } parent;
    parent.resize(300, 300);
    auto* tree = new CCherryTree(&parent);
    parent.tree = tree;
    tree->setGeometry(0, 0, 300, 300);
    std::vector<QTreeWidgetItem*> items;
    for (int i = 0; i < 4; ++i) items.push_back(new QTreeWidgetItem(tree, {QStringLiteral("Item %1").arg(i)}));
    new QTreeWidgetItem(items[3], {QStringLiteral("Child")});
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    tree->viewport()->repaint();
    const auto at = [&](int i) { return QPoint(20, tree->visualItemRect(items[i]).center().y()); };
    for (int i : {0, 1, 2}) items[i]->setSelected(true);

    // A drag keeps the selection and begins the drag of the pressed item.
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, at(1));
    // Four pixels more than Qt's drag distance, so this single move is enough to count as a drag.
    const QPoint far = at(1) + QPoint(QApplication::startDragDistance() + 4, 0);
    QMouseEvent move(QEvent::MouseMove, QPointF(far), tree->viewport()->mapToGlobal(QPointF(far)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(tree->viewport(), &move);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, far);
    // The list has been collecting since the tree was built, so this also proves that selecting
    // the items by code, the press and the release sent no notification of their own.
    EXPECT_EQ(parent.codes, (std::vector<uint32_t>{qzui::TVN_BEGINDRAG}));
    EXPECT_EQ(parent.items.back(), items[1]);
    EXPECT_TRUE(parent.emulated);
    EXPECT_FALSE(tree->IsEmulatedNotify());
    EXPECT_TRUE(tree->IsSelected(items[0]) && tree->IsSelected(items[2]));

    // A click leaves only the item selected.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at(1));
    EXPECT_EQ(parent.codes.back(), qzui::NM_CLICK);
    EXPECT_FALSE(tree->IsSelected(items[0]));
    EXPECT_TRUE(tree->IsSelected(items[1]));
    EXPECT_FALSE(tree->IsSelected(items[2]));

    // With the expand-on-click bit a click on a label toggles the branch.
    EXPECT_FALSE(items[3]->isExpanded());
    // The same click twice, first without the style bit and then with it, shows that the bit alone
    // makes the difference. Item 3 is the last root, so opening it moves none of the rows used
    // here.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at(3));
    EXPECT_FALSE(items[3]->isExpanded());
    tree->SetTreeStyle(CCherryTree::kExpandOnClick);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at(3));
    EXPECT_TRUE(items[3]->isExpanded());
}

}  // namespace

namespace {

// Six root items, the first with two children; the parent records the selection
// notifications and can veto the changing one.
class CherrySelectionTest : public ::testing::Test {
protected:
    struct Parent : QWidget {
        struct Note {
            uint32_t code;
            QTreeWidgetItem* item;  // the new item, else the old one
            bool selecting;
            bool emulated;
            bool operator==(const Note&) const = default;
        };
        std::vector<Note> notes;
        QSet<QTreeWidgetItem*> veto;
        CCherryTree* tree = nullptr;
        bool event(QEvent* e) override {
            if (const auto* n = qzui::AsNotify(e)) {
                const auto* rec = n->Record<qzui::NMTREEVIEW>();
                // A deselection carries no new item, so the old one tells which item it is about;
                // the selecting flag keeps the two cases apart.
                QTreeWidgetItem* item = rec->itemNew.hItem ? rec->itemNew.hItem : rec->itemOld.hItem;
                const uint32_t code = n->header.code;
                if (code == qzui::TVN_SELCHANGING || code == qzui::TVN_SELCHANGED)
                    notes.push_back({code, item, rec->itemNew.hItem != nullptr, tree->IsEmulatedNotify()});
                // A nonzero result on the changing notification refuses the change. It has to be
                // written into the event itself, which the helper hands out as const, hence the
                // cast.
                if (code == qzui::TVN_SELCHANGING && veto.contains(item)) const_cast<qzui::CNotifyEvent*>(n)->result = 1;
                return true;
            }
            return QWidget::event(e);
        }
    } parent;
    CCherryTree* tree = nullptr;
    // The index is the order of creation, not of rows: with the branch open the rows read 0, 6, 7,
    // 1, 2, 3, 4, 5.
    std::vector<QTreeWidgetItem*> items;  // rows 0..5, then the children 6, 7
    void SetUp() override {
        parent.resize(300, 300);
        tree = new CCherryTree(&parent);
        parent.tree = tree;
        tree->setGeometry(0, 0, 300, 300);
        for (int i = 0; i < 6; ++i) items.push_back(new QTreeWidgetItem(tree, {QStringLiteral("Item %1").arg(i)}));
        for (int i = 0; i < 2; ++i) items.push_back(new QTreeWidgetItem(items[0], {QStringLiteral("Child %1").arg(i)}));
        tree->expandItem(items[0]);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        tree->viewport()->repaint();
    }
    std::vector<int> Selected() const {
        std::vector<int> out;
        for (size_t i = 0; i < items.size(); ++i)
            if (tree->IsSelected(items[i])) out.push_back(int(i));
        return out;
    }
    // Prepares a selection and a caret. It adds to what is already selected, so a test that needs
    // an exact selection must clear it first. NoUpdate moves the caret without touching the
    // selection, a negative caret means none, and the notes are emptied last so that the test sees
    // only what comes after.
    void Start(std::vector<int> selected, int caret) {
        for (int i : selected) items[i]->setSelected(true);
        tree->selectionModel()->setCurrentIndex(caret < 0 ? QModelIndex() : tree->indexFromItem(items[caret]),
                                                QItemSelectionModel::NoUpdate);
        parent.notes.clear();
    }
    QPoint At(int i) const { return QPoint(20, tree->visualItemRect(items[i]).center().y()); }
};

// The mask names the bits to change and the state gives their new values, so state 0 with the
// selected bit in the mask deselects. A plain selection change sends a changing and a changed
// notification, and a veto stops after the first with the result false. With the focus bit set the
// item is selected directly and without notifications; if selection was not asked for and the item
// was unselected before, that is undone by an ordinary deselection, which accounts for the two
// notes in that case.
TEST_F(CherrySelectionTest, SetItemStateSteps) {
    constexpr unsigned S = TVIS_SELECTED, F = TVIS_FOCUSED;
    struct Case {
        const char* name;
        std::vector<int> selected;
        int caret;
        int item;
        unsigned state, mask;
        bool veto;
        bool result;
        std::vector<int> after;
        // It is -1 in each case that sets the focus: the old caret is given up, but the focused
        // item does not become the tree's current item.
        int caretAfter;
        int notes;  // selection notifications, a changing/changed pair each
    } cases[] = {
        {"select", {}, -1, 2, S, S, false, true, {2}, -1, 2},
        {"deselect", {1, 2}, -1, 2, 0, S, false, true, {1}, -1, 2},
        {"vetoed", {1}, -1, 2, S, S, true, false, {1}, -1, 1},
        {"vetoed deselect", {2}, -1, 2, 0, S, true, false, {2}, -1, 1},
        {"selecting a selected item still asks", {2}, -1, 2, S, S, false, true, {2}, -1, 2},
        {"focus and select, caret selected elsewhere", {1}, 1, 3, S | F, S | F, false, true, {1, 3}, -1, 0},
        {"focus an unselected item undoes the direct select", {}, -1, 3, F, F, false, true, {}, -1, 2},
        {"focus a selected item", {3}, -1, 3, F, F, false, true, {3}, -1, 0},
        {"clear focus of the caret keeps it selected", {2}, 2, 2, 0, F, false, true, {2}, -1, 0},
        {"clear focus of another item changes nothing", {2}, 1, 2, 0, F, false, true, {2}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start only adds items, so what the previous case left selected has to go first.
        tree->clearSelection();
        Start(c.selected, c.caret);
        parent.veto.clear();
        if (c.veto) parent.veto.insert(items[c.item]);
        EXPECT_EQ(tree->SetItemState(items[c.item], c.state, c.mask), c.result);
        EXPECT_EQ(Selected(), c.after);
        EXPECT_EQ(tree->currentItem(), c.caretAfter < 0 ? nullptr : items[c.caretAfter]);
        const int expected = c.notes;
        ASSERT_EQ(int(parent.notes.size()), expected);
        if (expected) {
            EXPECT_EQ(parent.notes[0].code, qzui::TVN_SELCHANGING);
            EXPECT_EQ(parent.notes[0].item, items[c.item]);
            EXPECT_TRUE(parent.notes[0].emulated);
        }
        // With a veto there is a single note and no changed notification to look at.
        if (expected == 2) EXPECT_EQ(parent.notes[1].code, qzui::TVN_SELCHANGED);
        EXPECT_FALSE(tree->IsEmulatedNotify());
    }
    EXPECT_FALSE(tree->SetItemState(nullptr, S, S));
}

TEST_F(CherrySelectionTest, QueriesAndGroupSelection) {
    Start({1, 3, 6}, 3);
    // The walk follows the visible rows and not the order of creation, and a null result ends it.
    EXPECT_EQ(tree->GetFirstSelectedItem(), items[6]);  // the child row comes before item 1
    EXPECT_EQ(tree->GetNextSelectedItem(items[6]), items[1]);
    EXPECT_EQ(tree->GetNextSelectedItem(items[1]), items[3]);
    EXPECT_EQ(tree->GetNextSelectedItem(items[3]), nullptr);
    EXPECT_EQ(tree->GetSelectedCount(), 3u);
    EXPECT_EQ(tree->GetFocusedItem(), items[3]);
    EXPECT_EQ(tree->GetItemState(items[3], TVIS_FOCUSED | TVIS_SELECTED), TVIS_FOCUSED | TVIS_SELECTED);
    EXPECT_EQ(tree->GetItemState(items[1], TVIS_FOCUSED), 0u);

    // Select all but one; a vetoed item is skipped and the rest go on.
    parent.veto.insert(items[4]);
    // Items 4 and 5 stay out for different reasons: 5 is the one to ignore, 4 is refused by the
    // parent. The refusal must not end the loop.
    tree->SelectAllIgnore(true, items[5]);
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2, 3, 6, 7}));
    parent.veto.clear();

    // Children: the result tells whether the caret was among them.
    EXPECT_FALSE(tree->SelectChildren(items[0], false, true));
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2, 3}));
    tree->selectionModel()->setCurrentIndex(tree->indexFromItem(items[7]), QItemSelectionModel::NoUpdate);
    EXPECT_TRUE(tree->SelectChildren(items[0], true, false));
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2, 3, 6, 7}));
    EXPECT_FALSE(tree->SelectChildren(items[5]));

    // FocusItem(null) clears the caret's focus; the caret stays selected.
    EXPECT_TRUE(tree->FocusItem(nullptr));
    EXPECT_EQ(tree->GetFocusedItem(), nullptr);
    EXPECT_TRUE(tree->IsSelected(items[7]));
    // No caret is left to clear, so the same call that just returned true now returns false.
    EXPECT_FALSE(tree->FocusItem(nullptr));
}

TEST_F(CherrySelectionTest, ArrowKeys) {
    tree->setFocus();
    Start({2}, 2);
    // Ctrl+Down focuses the next item without moving the caret there: the focus leaves the
    // selected caret, which stays selected, and the unselected target is not selected.
    QTest::keyClick(tree, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (std::vector<int>{2}));
    EXPECT_EQ(tree->currentItem(), nullptr);
    // On a selected target the selection stays as it is.
    Start({2, 3}, 2);
    QTest::keyClick(tree, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (std::vector<int>{2, 3}));
    EXPECT_TRUE(parent.notes.empty());
    // A plain Down from a caret selects only the new caret.
    Start({2, 4}, 2);
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(Selected(), (std::vector<int>{3}));
    EXPECT_EQ(tree->currentItem(), items[3]);
    // Shift+Up twice extends from the anchor.
    QTest::keyClick(tree, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(tree, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(tree->currentItem(), items[1]);
}

TEST_F(CherrySelectionTest, PressModifiers) {
    // Items 1, 2, 3 and 5 selected, the anchor on item 1 (a Ctrl+click there), no caret.
    const auto prepare = [&] {
        tree->clearSelection();
        Start({}, -1);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::ControlModifier, At(1));
        for (int i : {2, 3, 5}) items[i]->setSelected(true);
        ASSERT_EQ(Selected(), (std::vector<int>{1, 2, 3, 5}));
    };
    struct Case {
        const char* name;
        Qt::MouseButton button;
        Qt::KeyboardModifiers keys;
        int target;
        // For Shift on item 3 the range 1 to 3 replaces the selection and 5 is lost; for Ctrl and
        // Shift on item 4 the range 1 to 4 is added and 5 stays.
        std::vector<int> after;  // after press and release
    } cases[] = {
        {"right, plain, unselected item", Qt::RightButton, {}, 4, {4}},
        {"right, plain, selected item keeps the selection", Qt::RightButton, {}, 3, {1, 2, 3, 5}},
        {"right with Ctrl changes nothing", Qt::RightButton, Qt::ControlModifier, 4, {1, 2, 3, 5}},
        {"right with Shift changes nothing", Qt::RightButton, Qt::ShiftModifier, 4, {1, 2, 3, 5}},
        {"left with Ctrl adds", Qt::LeftButton, Qt::ControlModifier, 4, {1, 2, 3, 4, 5}},
        {"left with Ctrl removes", Qt::LeftButton, Qt::ControlModifier, 3, {1, 2, 5}},
        {"left with Shift: only the range from the anchor", Qt::LeftButton, Qt::ShiftModifier, 3, {1, 2, 3}},
        {"left with Ctrl and Shift adds the range", Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, 4,
         {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        QTest::mouseClick(tree->viewport(), c.button, c.keys, At(c.target));
        EXPECT_EQ(Selected(), c.after);
    }

    // A Ctrl+right press moves the anchor, a Shift+right press does not.
    prepare();
    QTest::mouseClick(tree->viewport(), Qt::RightButton, Qt::ControlModifier, At(4));
    QTest::mouseClick(tree->viewport(), Qt::RightButton, Qt::ShiftModifier, At(2));
    // The anchor cannot be read directly, so a Shift+click reveals it. The result 4, 5 means it is
    // on item 4; had the Ctrl+right press not moved it the range would start at 1, and had the
    // Shift+right press moved it, at 2.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::ShiftModifier, At(5));
    EXPECT_EQ(Selected(), (std::vector<int>{4, 5}));
}

}  // namespace

namespace {

TEST(CherryTreeScroll, HorizontalStepsAndShiftedLayouts) {
    QWidget parent;
    parent.resize(200, 120);
    auto* tree = new CCherryTree(&parent);
    tree->setGeometry(0, 0, 200, 120);
    // A text far wider than the 200 pixels of the tree, so that there is something to scroll.
    auto* item = new QTreeWidgetItem(tree, {QString(120, QLatin1Char('W'))});
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    tree->viewport()->repaint();
    QApplication::processEvents();  // the bar's range follows the widened column
    ASSERT_TRUE(tree->IsHorzScrollShown());
    QScrollBar* bar = tree->horizontalScrollBar();
    // Guarantees room for the steps below: a single step is 5 and a page 225, so the highest
    // value, 230, must not be cut off by the maximum.
    ASSERT_GT(bar->maximum(), 2 * CCherryTree::kHorzPageStep);
    // Taken while the bar is at 0; the steps return there before the shifted layout is compared
    // with it.
    const int left = tree->GetItemLayout(item)->label.left();
    struct Step {
        QAbstractSlider::SliderAction action;
        int value;
    } steps[] = {
        {QAbstractSlider::SliderSingleStepAdd, 5},
        {QAbstractSlider::SliderPageStepAdd, 230},
        {QAbstractSlider::SliderPageStepSub, 5},
        {QAbstractSlider::SliderSingleStepSub, 0},
        {QAbstractSlider::SliderSingleStepSub, 0},  // clamped at the start
    };
    for (const Step& s : steps) {
        bar->triggerAction(s.action);
        EXPECT_EQ(bar->value(), s.value);
    }
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // No repaint is forced between the step and this check, so the scroll itself has to shift the
    // stored layouts. Otherwise a hit test before the next paint would use old positions.
    EXPECT_EQ(tree->GetItemLayout(item)->label.left(), left - 5);  // the stored layout moves along
    // Far more pages than the text is wide, so the value has to stop at the maximum.
    for (int i = 0; i < 100; ++i) bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(bar->value(), bar->maximum());
}

}  // namespace
