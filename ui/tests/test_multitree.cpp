// The multi-selection tree driven with the mouse and keys on the offscreen platform, with a
// parent that records every notification.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTreeWidgetItem>

#include <functional>
#include <memory>
#include <vector>

#include "qzui/MultiTree.h"
#include "qzui/WndMsg.h"

using namespace qzui;

namespace {

// Drives a multi-selection tree with synthetic mouse and key events and compares the outcome with
// expected item numbers. The fixture builds a fresh ten-item tree for each test inside a parent
// widget. The parent turns incoming notifications into Note records while they are being
// delivered. After a gesture the tests read the selection through Selected(), the caret through
// GetFocusedItem() and the tree's own notifications through Emulated(). Preselect() empties the
// record, so what follows it comes from the gesture under test alone.
struct Note {
    uint32_t code;
    HTREEITEM newItem, oldItem;
    uintptr_t data;
    QPoint drag;
    bool emulated;
};

class RecordingParent : public QWidget {
public:
    std::vector<Note> notes;
    // Must be set before the first notification arrives, because event() asks the tree for its
    // emulated flag. The widget tree owns the object, not this pointer.
    CMultiTree* tree = nullptr;
    // Optional reply to a notification. While it is empty no result is written; a nonzero reply to
    // TVN_SELCHANGING refuses the change.
    std::function<intptr_t(const Note&)> answer;

    // Copies the matching notes in order of arrival and leaves out those the control sent by
    // itself, so counts are not blurred by native caret moves.
    std::vector<Note> Emulated(uint32_t code) const {
        std::vector<Note> out;
        for (const Note& n : notes)
            if (n.code == code && n.emulated) out.push_back(n);
        return out;
    }

protected:
    bool event(QEvent* e) override {
        // Anything that is not a notification falls through to QWidget, which still has to handle
        // showing, painting and resizing.
        if (const CNotifyEvent* n = AsNotify(e)) {
            const NMTREEVIEW* rec = n->Record<NMTREEVIEW>();
            EXPECT_NE(rec, nullptr);
            EXPECT_EQ(n->header.hwndFrom, tree);
            // The data comes from the new item if there is one, else from the old one, so a
            // deselection, which names only the old item, still records its number. The emulated
            // flag has to be read here, since it is false again once delivery is over.
            Note note{n->header.code, rec->itemNew.hItem, rec->itemOld.hItem,
                      rec->itemNew.hItem ? rec->itemNew.lParam : rec->itemOld.lParam, rec->ptDrag,
                      tree->IsEmulatedNotify()};
            notes.push_back(note);
            // The note is stored before the reply is asked for, so a refused change is on record
            // too.
            if (answer) SetMessageResult(e, answer(note));
            return true;
        }
        return QWidget::event(e);
    }
};

// Ten items: a parent with three children, then six top-level items; every item's data is
// its number + 100.
class MultiTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        parent = std::make_unique<RecordingParent>();
        parent->resize(300, 400);
        tree = new CMultiTree(parent.get());
        // Has to come before the items are added and the window is shown, as either step may
        // already cause notifications.
        parent->tree = tree;
        SetDlgCtrlID(tree, 77);
        tree->setGeometry(0, 0, 300, 400);
        QTreeWidgetItem* branch = nullptr;
        for (int i = 0; i < 10; ++i) {
            // Item 0 becomes the branch in the first round, so items 1 to 3 find their parent
            // ready; item 4 onwards goes back to the top level.
            QTreeWidgetItem* item = (i >= 1 && i <= 3) ? new QTreeWidgetItem(branch) : new QTreeWidgetItem(tree);
            if (i == 0) branch = item;
            item->setText(0, QStringLiteral("Item %1").arg(i));
            item->setData(0, CSkinTree::ItemDataRole, quintptr(100 + i));
            items.push_back(item);
        }
        // Children of a collapsed branch have no visible rectangle, and At() could not aim at
        // items 1 to 3.
        tree->expandAll();
        parent->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.get()));
    }

    // The rectangle is in viewport coordinates, which is why the mouse events go to the viewport
    // and not to the tree. The item must be visible, with its branch expanded.
    QPoint At(int i) const { return tree->visualItemRect(items[i]).center(); }
    void Click(int i, Qt::KeyboardModifiers keys = {}, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mouseClick(tree->viewport(), b, keys, At(i));
    }
    // Turns handles back into item numbers by their place in the items vector. A handle that is
    // not in there would show up as 10, one past the last number. The list comes in tree order,
    // not click order: clicks on 9 and then 1 are expected as 1 before 9.
    std::vector<int> Selected() const {
        QList<HTREEITEM> list;
        tree->GetSelectedList(list);
        std::vector<int> out;
        for (HTREEITEM item : list) out.push_back(int(std::find(items.begin(), items.end(), item) - items.begin()));
        return out;
    }
    // Selects exactly the given items, caret on the last.
    void Preselect(std::initializer_list<int> which) {
        // The plain click drops whatever was selected before. The first item is then skipped in
        // the loop, since a Ctrl+click on it would deselect it again.
        Click(*which.begin());
        for (int i : which)
            if (i != *which.begin()) Click(i, Qt::ControlModifier);
        parent->notes.clear();
    }

    std::unique_ptr<RecordingParent> parent;
    CMultiTree* tree = nullptr;
    // The index is the item number. The tree owns the items, so a test that deletes one must also
    // clear its slot.
    std::vector<QTreeWidgetItem*> items;
};

// The press lands on an item that is already selected, so the selection may shrink only if no drag
// follows; the next test makes the same press and keeps all three items.
TEST_F(MultiTreeTest, PlainClickInsideASelectionKeepsOnlyThatItemAndSendsClick) {
    Preselect({4, 5, 6});
    EXPECT_EQ(Selected(), (std::vector<int>{4, 5, 6}));
    Click(5);
    EXPECT_EQ(Selected(), (std::vector<int>{5}));
    EXPECT_EQ(tree->GetFocusedItem(), items[5]);
    // One changing/changed pair for each deselected item, then the emulated click.
    std::vector<HTREEITEM> deselected;
    // Only notes that name an old item count as deselections; items 4 and 6 are expected, in tree
    // order.
    for (const Note& n : parent->Emulated(TVN_SELCHANGED))
        if (n.oldItem) deselected.push_back(n.oldItem);
    EXPECT_EQ(deselected, (std::vector<HTREEITEM>{items[4], items[6]}));
    EXPECT_EQ(parent->Emulated(TVN_SELCHANGING).size(), parent->Emulated(TVN_SELCHANGED).size());
    const auto clicks = parent->Emulated(NM_CLICK);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].newItem, items[5]);
    EXPECT_EQ(clicks[0].data, 105u);
    // The click comes after all selection changes, so a parent that handles it already sees the
    // final selection.
    EXPECT_EQ(parent->notes.back().code, NM_CLICK);
}

TEST_F(MultiTreeTest, DragFromASelectionKeepsItAndBeginsTheDrag) {
    Preselect({4, 5, 6});
    const QPoint from = At(5);
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, from);
    // Within the drag distance nothing starts.
    QMouseEvent still(QEvent::MouseMove, QPointF(from + QPoint(1, 0)), tree->viewport()->mapToGlobal(QPointF(from)),
                      Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(tree->viewport(), &still);
    EXPECT_TRUE(parent->Emulated(TVN_BEGINDRAG).empty());
    // Five pixels beyond the drag distance, and only sideways, so the pointer stays on the row of
    // item 5.
    const QPoint to = from + QPoint(QApplication::startDragDistance() + 5, 0);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), tree->viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(tree->viewport(), &move);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, to);
    EXPECT_EQ(Selected(), (std::vector<int>{4, 5, 6}));
    const auto drags = parent->Emulated(TVN_BEGINDRAG);
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(drags[0].newItem, items[5]);
    EXPECT_EQ(drags[0].data, 105u);
    // The drag point is where the button went down, not where the move crossed the drag distance.
    EXPECT_EQ(drags[0].drag, from);
    EXPECT_TRUE(parent->Emulated(NM_CLICK).empty());  // a drag is no click

    // With drag and drop disabled the selection stays but no drag begins; the right button
    // begins the right drag.
    parent->notes.clear();
    tree->SetTreeStyle(TVS_DISABLEDRAGDROP);
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, from);
    // The same move is long enough to have begun a drag above, so only the style can be what holds
    // it back here.
    QApplication::sendEvent(tree->viewport(), &move);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, to);
    EXPECT_TRUE(parent->Emulated(TVN_BEGINDRAG).empty());
    tree->SetTreeStyle(0);
    QTest::mousePress(tree->viewport(), Qt::RightButton, {}, from);
    QMouseEvent rmove(QEvent::MouseMove, QPointF(to), tree->viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                      Qt::RightButton, {});
    QApplication::sendEvent(tree->viewport(), &rmove);
    QTest::mouseRelease(tree->viewport(), Qt::RightButton, {}, to);
    EXPECT_EQ(parent->Emulated(TVN_BEGINRDRAG).size(), 1u);
    // Checked once after both gestures: neither the disabled drag nor the right drag has changed
    // the selection.
    EXPECT_EQ(Selected(), (std::vector<int>{4, 5, 6}));
}

TEST_F(MultiTreeTest, CtrlClickOnTheOnlySelectedItemLeavesNothing) {
    Click(7);
    EXPECT_EQ(Selected(), (std::vector<int>{7}));
    EXPECT_EQ(tree->GetFocusedItem(), items[7]);
    // Ctrl+click toggles the item off. With nothing selected the caret goes too, and the count and
    // first-item queries must agree with the empty list.
    Click(7, Qt::ControlModifier);
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(tree->GetFocusedItem(), nullptr);
    EXPECT_EQ(tree->GetSelectedCount(), 0u);
    EXPECT_EQ(tree->GetFirstSelectedItem(), nullptr);
}

TEST_F(MultiTreeTest, ShiftRangesInBothDirectionsAndCtrlShiftAdds) {
    struct Case {
        const char* name;
        std::vector<int> before;  // plain click on the first, Ctrl+click on the rest
        int shiftClick;
        Qt::KeyboardModifiers extra;
        std::vector<int> expected;
    } cases[] = {
        {"down", {2}, 6, {}, {2, 3, 4, 5, 6}},
        {"up", {8}, 3, {}, {3, 4, 5, 6, 7, 8}},
        {"same item", {5}, 5, {}, {5}},
        {"replaces others", {9, 1}, 3, {}, {1, 2, 3}},
        {"ctrl adds", {9, 1}, 3, Qt::ControlModifier, {1, 2, 3, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The plain click also wipes what the previous case left behind, so the cases do not
        // depend on their order.
        Click(c.before[0]);
        for (size_t i = 1; i < c.before.size(); ++i) Click(c.before[i], Qt::ControlModifier);
        // The range runs from the last item clicked without Shift. For {9, 1} and Shift+click on 3
        // the anchor is 1, giving 1 to 3; item 9 is dropped unless Ctrl is held as well.
        Click(c.shiftClick, Qt::ShiftModifier | c.extra);
        EXPECT_EQ(Selected(), c.expected);
        EXPECT_EQ(tree->GetFocusedItem(), items[c.shiftClick]);
    }
    // The anchor stays for the next Shift+click.
    Click(4);
    Click(6, Qt::ShiftModifier);
    // The caret is on 6 by now, but the range is taken from the anchor 4, so the result is 2 to 4
    // and not 2 to 6.
    Click(2, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (std::vector<int>{2, 3, 4}));
}

TEST_F(MultiTreeTest, CollapsingOverTheCaretDeselectsTheBranch) {
    Click(2);
    Click(3, Qt::ControlModifier);
    // The rest of the test makes sense only if the caret is inside the branch about to be
    // collapsed.
    ASSERT_EQ(tree->GetFocusedItem(), items[3]);
    tree->collapseItem(items[0]);
    EXPECT_TRUE(Selected().empty());
    EXPECT_FALSE(tree->IsSelected(items[2]));
    EXPECT_FALSE(tree->IsSelected(items[3]));
    // The caret does not move up to the collapsed parent; there is none at all.
    EXPECT_EQ(tree->GetFocusedItem(), nullptr);

    // A selected parent keeps its caret handling: its children go, it stays.
    tree->expandItem(items[0]);
    Click(0);
    // Puts the caret on a child while the parent is selected too, so the collapse hides the caret
    // but finds a selected parent.
    Click(1, Qt::ControlModifier);
    tree->collapseItem(items[0]);
    EXPECT_EQ(Selected(), (std::vector<int>{0}));
}

TEST_F(MultiTreeTest, EmptySpaceChangesNothing) {
    Preselect({4, 6});
    // The point is ten pixels above the bottom of the 400 pixel tree; the ten rows must end above
    // it for this to be empty space.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(50, 390));
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, QPoint(50, 390));
    EXPECT_EQ(Selected(), (std::vector<int>{4, 6}));
    // Looks at all notes, so neither an emulated nor a native notification may have been sent.
    EXPECT_TRUE(parent->notes.empty());
}

TEST_F(MultiTreeTest, MultiSelectionOffKeepsAtMostTheCaret) {
    Preselect({4, 5, 6});
    EXPECT_TRUE(tree->SetMultiSelect(false));
    // The caret is on 6, the last item of Preselect, so 6 survives and 4 and 5 go.
    EXPECT_EQ(Selected(), (std::vector<int>{6}));
    EXPECT_FALSE(tree->IsMultiSelect());
    Click(2);
    // With multi-selection off the Ctrl key adds nothing: item 5 replaces item 2.
    Click(5, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (std::vector<int>{5}));
    EXPECT_TRUE(parent->Emulated(NM_CLICK).empty());

    // The caret that is not selected is not kept.
    tree->SetMultiSelect(true);
    Preselect({3, 4});
    // Deselects item 4 but leaves 3 selected. Turning multi-selection off then drops 3 because it
    // is not the caret, and 4 because it is not selected.
    Click(4, Qt::ControlModifier);
    tree->SetMultiSelect(false);
    EXPECT_TRUE(Selected().empty());
}

TEST_F(MultiTreeTest, TheEmulatedFlagIsSetOnlyInsideOwnNotifications) {
    Click(4);
    Click(6, Qt::ShiftModifier);
    // Both kinds must turn up, otherwise the loop could pass with a flag that never changes.
    bool sawEmulated = false, sawNative = false;
    for (const Note& n : parent->notes) {
        // For these two codes an unflagged note is an error; selection changes may come from
        // either side.
        const bool ownCode = n.code == NM_CLICK || n.code == TVN_BEGINDRAG;
        if (ownCode) {
            EXPECT_TRUE(n.emulated);
        }
        (n.emulated ? sawEmulated : sawNative) = true;
    }
    EXPECT_TRUE(sawEmulated);
    EXPECT_TRUE(sawNative);  // the caret moves are the control's own
    EXPECT_FALSE(tree->IsEmulatedNotify());
}

TEST_F(MultiTreeTest, AVetoKeepsTheItemWhileTheRangeGoesOn) {
    Click(4);
    parent->answer = [this](const Note& n) -> intptr_t {
        // Matches the new item only, so selecting item 6 is refused but deselecting it, reported
        // through the old item, would go through.
        return n.code == TVN_SELCHANGING && n.emulated && n.newItem == items[6] ? 1 : 0;
    };
    tree->SelectRange(items[4], items[8], true);
    EXPECT_EQ(Selected(), (std::vector<int>{4, 5, 7, 8}));
    // The refusal shows in the return value, so a caller can tell that the state was not set.
    EXPECT_FALSE(tree->SetItemState(items[6], TVIS_SELECTED, TVIS_SELECTED));
    EXPECT_FALSE(tree->IsSelected(items[6]));
    tree->SelectAll(true);
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2, 3, 4, 5, 7, 8, 9}));
    // Deselects everything except item 8, and the veto still installed does not get in the way.
    tree->SelectAllIgnore(false, items[8]);
    EXPECT_EQ(Selected(), (std::vector<int>{8}));
}

TEST_F(MultiTreeTest, ItemStateAndFocusOperations) {
    Click(2);
    EXPECT_EQ(tree->GetItemState(items[2], TVIS_SELECTED | TVIS_FOCUSED), TVIS_SELECTED | TVIS_FOCUSED);
    // Focusing another item keeps the old one selected and does not select the new one.
    EXPECT_TRUE(tree->FocusItem(items[5]));
    EXPECT_TRUE(tree->IsSelected(items[2]));
    EXPECT_FALSE(tree->IsSelected(items[5]));
    EXPECT_EQ(tree->GetItemState(items[5], TVIS_FOCUSED), 0u);  // the caret did not move
    EXPECT_TRUE(tree->SelectItem(items[5]));
    EXPECT_EQ(tree->GetFocusedItem(), items[5]);
    EXPECT_EQ(tree->GetItemState(items[5], TVIS_FOCUSED | TVIS_SELECTED), TVIS_FOCUSED | TVIS_SELECTED);
    EXPECT_EQ(tree->GetItemState(items[2], TVIS_FOCUSED), 0u);
    EXPECT_TRUE(tree->FocusItem(nullptr));
    EXPECT_EQ(tree->GetFocusedItem(), nullptr);
    EXPECT_TRUE(tree->IsSelected(items[5]));  // clearing the focus keeps the selection
    // There is no caret left to clear, and the call reports that with false.
    EXPECT_FALSE(tree->FocusItem(nullptr));
    // SelectChildren reports whether it met the caret.
    tree->SelectItem(items[2]);
    // The caret is on item 2, a child of item 0, hence true. Item 0 itself is not selected, and
    // item 5 stays from before.
    EXPECT_TRUE(tree->SelectChildren(items[0], true, true));
    EXPECT_EQ(Selected(), (std::vector<int>{1, 2, 3, 5}));
    // Item 4 has no children, so the walk cannot meet the caret.
    EXPECT_FALSE(tree->SelectChildren(items[4], true, true));
}

TEST_F(MultiTreeTest, ArrowsWithShiftAndCtrl) {
    Click(4);
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(tree, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(tree->GetFocusedItem(), items[6]);
    QTest::keyClick(tree, Qt::Key_Up, Qt::ShiftModifier);
    // The range is measured anew from anchor 4 to the caret, now on 5, so moving back shrinks it.
    EXPECT_EQ(Selected(), (std::vector<int>{4, 5}));
    // Ctrl moves the caret alone.
    QTest::keyClick(tree, Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(tree, Qt::Key_Down, Qt::ControlModifier);
    // Two steps down from item 5; the selection stays behind at 4 and 5.
    EXPECT_EQ(tree->GetFocusedItem(), items[7]);
    EXPECT_EQ(Selected(), (std::vector<int>{4, 5}));
    // A plain arrow selects only the new caret.
    QTest::keyClick(tree, Qt::Key_Up);
    EXPECT_EQ(Selected(), (std::vector<int>{6}));
    EXPECT_EQ(tree->GetFocusedItem(), items[6]);
}

TEST_F(MultiTreeTest, RightPressOnAnUnselectedItemSelectsItOnly) {
    Preselect({4, 5});
    Click(5, {}, Qt::RightButton);
    EXPECT_EQ(Selected(), (std::vector<int>{4, 5}));  // a selected item keeps the selection
    EXPECT_EQ(parent->Emulated(NM_RCLICK).size(), 1u);
    // An unselected item under the right button replaces the selection and takes the caret, so a
    // context menu would act on item 8.
    Click(8, {}, Qt::RightButton);
    EXPECT_EQ(Selected(), (std::vector<int>{8}));
    EXPECT_EQ(tree->GetFocusedItem(), items[8]);
}

}  // namespace

namespace {

TEST_F(MultiTreeTest, DeletedItemsLeaveTheSelection) {
    Click(4);
    Click(6, Qt::ShiftModifier);
    ASSERT_EQ(Selected(), (std::vector<int>{4, 5, 6}));
    delete items[5];
    // The pointer is dangling after the delete, and Selected() searches this vector.
    items[5] = nullptr;
    EXPECT_EQ(tree->GetSelectedCount(), 2u);
    // The new item may be given the very address that was just freed. A selection remembered by
    // bare pointer would then take it for the deleted item 5.
    auto* fresh = new QTreeWidgetItem(tree, {QStringLiteral("New")});
    EXPECT_FALSE(tree->IsSelected(fresh));
    // Deletes the remaining items as well, so from here on the test may ask for counts but not
    // touch the items vector.
    tree->clear();
    EXPECT_EQ(tree->GetSelectedCount(), 0u);
    EXPECT_EQ(tree->GetFirstSelectedItem(), nullptr);
}

}  // namespace
