// The skinned tree's painting and hooks, and the tree-control adapter over it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <vector>

#include "qzui/QZSkin.h"
#include "qzui/SkinTree.h"
#include "qzui/SkinTreeCtrl.h"

namespace {

// Each channel is compared on its own and alpha is ignored. A tolerance of 0 demands the exact
// colour.
bool Near(QRgb p, QColor c, int tolerance = 40) {
    return std::abs(qRed(p) - c.red()) <= tolerance && std::abs(qGreen(p) - c.green()) <= tolerance &&
           std::abs(qBlue(p) - c.blue()) <= tolerance;
}

// Pixels of the region that are near the colour.
int CountNear(const QImage& img, const QRect& region, QColor c, int tolerance = 40) {
    int n = 0;
    // Cutting the region to the image keeps pixel() within its bounds. A region wholly outside
    // gives an empty rectangle, the loops do not run, and the count is 0.
    const QRect r = region.intersected(img.rect());
    // right() and bottom() of a QRect are the last pixels inside it, hence the <= in both loops.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += Near(img.pixel(x, y), c, tolerance);
    return n;
}

// Records what the hooks saw.
class ProbeTree : public CSkinTree {
public:
    // The item pointer is borrowed from the tree. It serves for comparison and says nothing after
    // the item has been deleted.
    struct Call {
        QTreeWidgetItem* item;
        QRect rect;
        QColor pen;
    };
    std::vector<Call> leftCalls, itemCalls;
    // Number of pixels by which LeftOwnDraw moves the left edge of the text; 0 leaves the layout
    // alone.
    int moveTextBy = 0;

protected:
    void LeftOwnDraw(QTreeWidgetItem* item, QPainter& dc, QRect& rect) override {
        // The rectangle and pen are stored before the change below, so the record shows what the
        // tree passed in.
        leftCalls.push_back({item, rect, dc.pen().color()});
        // The rectangle is a reference, so this change reaches the tree and moves the text it
        // draws afterwards.
        rect.setLeft(rect.left() + moveTextBy);
    }
    // This override records and draws nothing, so the pixels seen in the tests come from the tree
    // itself. The rectangle is a copy and cannot move anything.
    void DrawTreeItem(QPainter& dc, QTreeWidgetItem* item, QRect rect) override {
        itemCalls.push_back({item, rect, dc.pen().color()});
    }
};

class SkinTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedFont = QApplication::font();
        QFont font(m_savedFont);
        // A size in pixels keeps row heights and text widths independent of the screen's
        // resolution.
        font.setPixelSize(14);
        font.setStyleStrategy(QFont::NoAntialias);  // text pixels in their pure colour
        // The font is set before the tree is built, so the tree has it from the start. TearDown
        // puts the old one back for later tests.
        QApplication::setFont(font);
        tree = std::make_unique<ProbeTree>();
        tree->resize(250, 120);
        // An item built with a parent belongs to that parent, so root and leaf are deleted with
        // the tree and must not be deleted here.
        root = new QTreeWidgetItem(tree.get(), QStringList{QStringLiteral("Company")});
        leaf = new QTreeWidgetItem(root, QStringList{QStringLiteral("IIIIIIIIII")});
        root->setExpanded(true);
        tree->show();
        // A failed assertion in SetUp makes the test body be skipped, so no test reads pixels from
        // a window that did not appear.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
    }
    void TearDown() override {
        // The tree goes first, because its painting uses the shared skin that is unloaded two
        // lines below. Unloading also drops colours that a test set in that skin.
        tree.reset();
        QApplication::setFont(m_savedFont);
        CQZSkin::UnLoadSkin();
    }
    // grab() renders at once, so the hooks have already recorded their calls when this returns.
    // RGB32 lets pixel() be compared exactly with qRgb values.
    QImage Paint() { return tree->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QRect Row(QTreeWidgetItem* item) {
        const QRect r = tree->visualItemRect(item);
        // visualItemRect begins at the item's indentation. The row is widened to the whole
        // viewport so that the margin and the selection bar are covered.
        return QRect(0, r.top(), tree->viewport()->width(), r.height());
    }

    QFont m_savedFont;
    std::unique_ptr<ProbeTree> tree;
    QTreeWidgetItem* root = nullptr;
    QTreeWidgetItem* leaf = nullptr;
};

TEST_F(SkinTreeTest, NewTreePaintsWhiteAndItsTextsWithoutLinesOrButtons) {
    EXPECT_EQ(tree->GetBkMode(), CSkinTree::BK_WHITE);
    EXPECT_TRUE(tree->GetGradientHorz());
    EXPECT_FALSE(tree->GetBitmapTiledMode());
    const QImage img = Paint();
    const QRect rootText = tree->GetItemTextRect(root);
    const QRect leafText = tree->GetItemTextRect(leaf);
    // Left of each text (where a tree draws lines and buttons) everything is white.
    EXPECT_EQ(CountNear(img, QRect(0, rootText.top(), rootText.left(), rootText.height()), Qt::white, 0),
              rootText.left() * rootText.height());
    // The expected count is the area of the rectangle, so a single pixel of a line or button would
    // fail the check.
    EXPECT_EQ(CountNear(img, QRect(0, leafText.top(), leafText.left(), leafText.height()), Qt::white, 0),
              leafText.left() * leafText.height());
    // The exact number of text pixels depends on the font, so the check asks only for more than
    // ten dark ones.
    EXPECT_GT(CountNear(img, Row(root), Qt::black, 10), 10);
    EXPECT_GT(CountNear(img, Row(leaf), Qt::black, 10), 10);
    // Below the items: white.
    EXPECT_TRUE(Near(img.pixel(200, 110), Qt::white, 0));
}

TEST_F(SkinTreeTest, SelectedLeafTakesTheSkinTextColourAndSelectedRootStaysBlue) {
    // The tree reads this from the shared skin when it paints, so setting the member is enough and
    // no skin files are needed.
    CQZSkin::GetInstance()->m_clrTreeSelectText = QZ_RGB(255, 0, 0);
    tree->SetSelectItemBkColor(QZ_RGB(255, 255, 0));  // a flat yellow bar
    leaf->setSelected(true);
    QImage img = Paint();
    const QRect leafRow = Row(leaf);
    EXPECT_GT(CountNear(img, leafRow, QColor(255, 255, 0), 0), 100);
    EXPECT_GT(CountNear(img, leafRow, QColor(255, 0, 0), 0), 10);
    // The pen starts out blue for a selected item, and no blue may be left in a leaf's row once
    // the skin colour is applied.
    EXPECT_EQ(CountNear(img, leafRow, QColor(0, 0, 255), 0), 0);
    // The bar spans from 2 pixels in to 2 pixels before the right edge, one pixel inside the row.
    EXPECT_TRUE(Near(img.pixel(2, leafRow.top() + 1), QColor(255, 255, 0), 0));
    EXPECT_TRUE(Near(img.pixel(1, leafRow.top() + 1), Qt::white, 0));
    // With a width of 250 the last column is 249, so a bar that leaves two columns free ends at
    // 247.
    EXPECT_TRUE(Near(img.pixel(247, leafRow.top() + 1), QColor(255, 255, 0), 0));
    EXPECT_TRUE(Near(img.pixel(248, leafRow.top() + 1), Qt::white, 0));
    EXPECT_TRUE(Near(img.pixel(100, leafRow.top()), Qt::white, 0));
    // The hook ran with the blue pen of a selected item.
    bool sawLeaf = false;
    // The hook saw blue although the text came out red, so the skin colour is put in after the
    // hook has run.
    for (const auto& c : tree->leftCalls)
        if (c.item == leaf) sawLeaf = c.pen == QColor(0, 0, 255);
    EXPECT_TRUE(sawLeaf);

    leaf->setSelected(false);
    // The second half moves the selection to the top-level item, which ignores the skin's text
    // colour and keeps blue.
    root->setSelected(true);
    img = Paint();
    EXPECT_GT(CountNear(img, Row(root), QColor(0, 0, 255), 0), 10);
    EXPECT_EQ(CountNear(img, Row(root), QColor(255, 0, 0), 0), 0);
    // The leaf's bar must be gone once the leaf is no longer selected.
    EXPECT_EQ(CountNear(img, Row(leaf), QColor(255, 255, 0), 0), 0);
}

TEST_F(SkinTreeTest, SelectionGradientRunsFromSelectedToCheckedSelected) {
    leaf->setSelected(true);
    const QImage img = Paint();
    const QRect row = Row(leaf);
    // The samples lie one pixel inside the row at each end, because the row's outer lines are
    // outside the bar. Column 5 is left of the text.
    const QRgb top = img.pixel(5, row.top() + 1), bottom = img.pixel(5, row.bottom() - 1);
    // No flat colour has been set here, so the bar must change from top to bottom. Only the
    // difference is tested, not the two colours.
    EXPECT_NE(top, bottom);
    EXPECT_FALSE(Near(top, Qt::white, 0));
}

TEST_F(SkinTreeTest, BackgroundModes) {
    tree->SetBkMode(CSkinTree::BK_BITMAP);  // no picture: white
    EXPECT_TRUE(Near(Paint().pixel(200, 110), Qt::white, 0));

    tree->SetBkMode(CSkinTree::BK_DCCOLOUR);
    // In this mode the background comes from the viewport's palette. The role is asked for rather
    // than assumed, so that the colour lands where the viewport looks for it.
    QPalette pal = tree->viewport()->palette();
    pal.setColor(tree->viewport()->backgroundRole(), QColor(10, 200, 30));
    tree->viewport()->setPalette(pal);
    EXPECT_TRUE(Near(Paint().pixel(200, 110), QColor(10, 200, 30), 0));

    tree->SetBitmapID(4242);  // the library has no such picture
    // An unknown id leaves a null picture, not an error.
    EXPECT_TRUE(tree->GetBitmap().isNull());
}

TEST_F(SkinTreeTest, TiledPictureOf100x50IsPlacedThreeByThreeIn250x120) {
    // The tile count depends on this size: 250 / 100 and 120 / 50 both round up to 3. A scroll bar
    // or frame would change it.
    ASSERT_EQ(tree->viewport()->size(), QSize(250, 120));
    QImage tile(100, 50, QImage::Format_RGB32);
    tile.fill(QColor(0, 128, 0));
    // One pixel in an odd colour marks each tile's corner, so counting the marks counts the tiles.
    tile.setPixel(0, 0, qRgb(255, 0, 255));
    tree->SetBkMode(CSkinTree::BK_BITMAP);
    tree->SetBitmap(QPixmap::fromImage(tile));
    tree->SetBitmapTiledMode(true);
    // The item texts could cover a mark. From here on root and leaf point to deleted items and
    // must not be used.
    tree->clear();
    const QImage img = Paint();
    int marks = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 250; ++x) marks += img.pixel(x, y) == qRgb(255, 0, 255);
    // The last column and the last row are cut off by the edge, but their corners at x 200 and y
    // 100 are still visible.
    EXPECT_EQ(marks, 9);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) EXPECT_EQ(img.pixel(col * 100, row * 50), qRgb(255, 0, 255));

    tree->SetBitmapTiledMode(false);  // stretched: one mark, scaled up
    // Stretching scales by 2.5 and 2.4, so the mark grows at the corner, while pixel 200, 100
    // falls near 80, 41 of the picture and is plain green.
    const QImage stretched = Paint();
    EXPECT_EQ(stretched.pixel(0, 0), qRgb(255, 0, 255));
    EXPECT_EQ(stretched.pixel(200, 100), qRgb(0, 128, 0));
}

TEST_F(SkinTreeTest, ImageListDrawsPicturesAndCallsDrawTreeItem) {
    // Showing the window may already have painted, so the record is emptied before the paint that
    // is counted.
    tree->leftCalls.clear();
    Paint();
    // Without an image list DrawTreeItem is not called, while LeftOwnDraw runs once for each of
    // the two rows.
    EXPECT_TRUE(tree->itemCalls.empty());
    EXPECT_EQ(tree->leftCalls.size(), 2u);

    QList<QPixmap> pictures;
    // Position 0 is red and position 1 blue; the image numbers given below are positions in this
    // list.
    for (QColor c : {QColor(255, 0, 0), QColor(0, 0, 255)}) {
        QPixmap p(16, 16);
        p.fill(c);
        pictures.append(p);
    }
    // The first number is the normal picture and the second the one for a selected item, so the
    // leaf turns from red to blue when selected.
    CSkinTree::SetItemImage(leaf, 0, 1);
    CSkinTree::SetItemImage(root, 0, 0);
    tree->SetImageListEx(&pictures);
    tree->itemCalls.clear();
    QImage img = Paint();
    ASSERT_EQ(tree->itemCalls.size(), 2u);
    // Rows are drawn from top to bottom, so the leaf comes after its parent.
    EXPECT_EQ(tree->itemCalls[1].item, leaf);
    const QRect text = tree->GetItemTextRect(leaf);
    EXPECT_EQ(tree->itemCalls[1].rect, text);
    // The 16-pixel picture ends right where the text begins, covering columns left - 16 to left -
    // 1. This and the next check sample two opposite corners.
    EXPECT_EQ(img.pixel(text.left() - 16, text.top()), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(text.left() - 1, text.top() + 15), qRgb(255, 0, 0));
    // A top-level row's picture lies whole inside the tree, left of its text.
    const QRect rootText = tree->GetItemTextRect(root);
    // Without this check a text too close to the edge would make the next line read outside the
    // image.
    ASSERT_GE(rootText.left() - 16, 0);
    EXPECT_EQ(img.pixel(rootText.left() - 16, rootText.top()), qRgb(255, 0, 0));
    leaf->setSelected(true);  // the selected picture
    img = Paint();
    EXPECT_EQ(img.pixel(text.left() - 16, text.top()), qRgb(0, 0, 255));

    // A null list switches the pictures off, and DrawTreeItem is no longer called.
    tree->SetImageListEx(nullptr);
    tree->itemCalls.clear();
    Paint();
    EXPECT_TRUE(tree->itemCalls.empty());
}

TEST_F(SkinTreeTest, RightIconWidthAndLeftHookShapeTheText) {
    // Sixty letters are wider than the 250-pixel tree, so the text reaches the right edge unless
    // something holds it back.
    leaf->setText(0, QString(60, u'I'));
    const QRect row = Row(leaf);
    QImage img = Paint();
    EXPECT_GT(CountNear(img, QRect(230, row.top(), 20, row.height()), Qt::black, 10), 0);
    // Reserving 20 pixels must clear columns 230 to 249, the strip that held text just before.
    tree->SetItemRightIconWidth(20);
    img = Paint();
    EXPECT_EQ(CountNear(img, QRect(230, row.top(), 20, row.height()), Qt::black, 10), 0);

    const QRect text = tree->GetItemTextRect(leaf);
    EXPECT_GT(CountNear(img, QRect(text.left(), row.top(), 44, row.height()), Qt::black, 10), 0);
    tree->moveTextBy = 40;
    img = Paint();
    // The text moves by 40 but the strip is 44 wide, so the first stroke must also start at least
    // four pixels inside the moved rectangle.
    EXPECT_EQ(CountNear(img, QRect(text.left(), row.top(), 44, row.height()), Qt::black, 10), 0);
}

TEST_F(SkinTreeTest, VisibleMeansReachableThroughExpandedParents) {
    // The leaf itself has not been expanded, so its new child cannot be reached even though the
    // leaf can.
    auto* hidden = new QTreeWidgetItem(leaf, QStringList{QStringLiteral("deep")});
    EXPECT_TRUE(tree->ItemIsVisible(root));
    EXPECT_TRUE(tree->ItemIsVisible(leaf));
    EXPECT_FALSE(tree->ItemIsVisible(hidden));
    // The extra rows push the last one out of the 120-pixel viewport, which separates being
    // reachable from being on screen.
    for (int i = 0; i < 30; ++i) new QTreeWidgetItem(root, QStringList{QString::number(i)});
    QTreeWidgetItem* last = root->child(root->childCount() - 1);
    EXPECT_TRUE(tree->ItemIsVisible(last));  // below the bottom edge, still visible
    EXPECT_FALSE(tree->ItemIsVisible(nullptr));
}

TEST_F(SkinTreeTest, DrawsOnlyTheItemsInTheViewport) {
    for (int i = 0; i < 200; ++i) new QTreeWidgetItem(root, QStringList{QString::number(i)});
    // Without this the calls of earlier paints would be counted with those of the next one.
    tree->leftCalls.clear();
    Paint();
    const int rowHeight = tree->visualItemRect(root).height();
    // One partly visible row may come on top of the whole ones. With rows 18 pixels high, 120 / 18
    // is 6, so 6 or 7 calls pass and 202 would not.
    EXPECT_LE(int(tree->leftCalls.size()), 120 / rowHeight + 1);
    EXPECT_GE(int(tree->leftCalls.size()), 120 / rowHeight);
}

// The adapter.

TEST(SkinTreeCtrlTest, InsertsWalksAndKeepsDataAndImages) {
    CSkinTree tree;
    // The adapter works on a tree it does not own. Declaring the tree first means that it is
    // destroyed after the adapter.
    CSkinTreeCtrl ctrl(&tree);
    EXPECT_TRUE(ctrl.IsWindow());
    EXPECT_EQ(ctrl.GetRootItem(), nullptr);
    // The two numbers are the normal and the selected image; the last argument is the parent, with
    // TVI_ROOT for a top-level item.
    HTREEITEM a = ctrl.InsertItem(u"A", 14, 15, TVI_ROOT);
    HTREEITEM b = ctrl.InsertItem(u"B", 14, 15, TVI_ROOT);
    HTREEITEM a1 = ctrl.InsertItem(u"a1", 2, 2, a);
    ASSERT_TRUE(a && b && a1);
    EXPECT_EQ(ctrl.GetRootItem(), a);
    // TVI_ROOT as the parent stands for the level above the top items, so its first child is the
    // same as the root item.
    EXPECT_EQ(ctrl.GetChildItem(TVI_ROOT), a);
    EXPECT_EQ(ctrl.GetNextSiblingItem(a), b);
    EXPECT_EQ(ctrl.GetNextSiblingItem(b), nullptr);
    EXPECT_EQ(ctrl.GetParentItem(a1), a);
    // A top-level item has a null parent, not TVI_ROOT, so a walk upwards ends at null.
    EXPECT_EQ(ctrl.GetParentItem(a), nullptr);
    EXPECT_TRUE(ctrl.ItemHasChildren(a));
    EXPECT_FALSE(ctrl.ItemHasChildren(b));
    EXPECT_EQ(ctrl.GetItemText(a1), u"a1");
    EXPECT_TRUE(ctrl.SetItemText(a1, u"renamed"));
    // The text is read from the widget's own item, so the adapter's setter is checked without
    // relying on its getter.
    EXPECT_EQ(CSkinTreeCtrl::ItemOf(a1)->text(0), QStringLiteral("renamed"));
    int image = -1, selected = -1;
    ASSERT_TRUE(ctrl.GetItemImage(a, image, selected));
    EXPECT_EQ(image, 14);
    EXPECT_EQ(selected, 15);
    EXPECT_TRUE(ctrl.SetItemImage(a, 12, 13));
    EXPECT_EQ(CSkinTreeCtrl::ItemOf(a)->data(0, CSkinTree::SelectedImageRole).toInt(), 13);
    int value = 0;
    // Item data is a plain number wide enough for a pointer. The tree does not know what it points
    // to, so its lifetime is up to the caller.
    EXPECT_TRUE(ctrl.SetItemData(b, reinterpret_cast<uintptr_t>(&value)));
    EXPECT_EQ(ctrl.GetItemData(b), reinterpret_cast<uintptr_t>(&value));
    // An item whose data has not been set reports 0.
    EXPECT_EQ(ctrl.GetItemData(a), 0u);
    EXPECT_TRUE(ctrl.Expand(a, TVE_EXPAND));
    EXPECT_TRUE(ctrl.IsExpanded(a));
    EXPECT_TRUE(ctrl.SelectItem(a1));
    EXPECT_EQ(ctrl.GetSelectedItem(), a1);
    EXPECT_EQ(tree.currentItem(), CSkinTreeCtrl::ItemOf(a1));
    EXPECT_TRUE(ctrl.DeleteAllItems());
    EXPECT_EQ(tree.topLevelItemCount(), 0);
}

// Equal keys must keep their insertion order, and moving items about must not disturb what is
// expanded or selected.
TEST(SkinTreeCtrlTest, StableSortKeepsExpansionAndSelection) {
    CSkinTree tree;
    CSkinTreeCtrl ctrl(&tree);
    HTREEITEM parent = ctrl.InsertItem(u"P", 0, 0, TVI_ROOT);
    // Keys: 2 2 1 3 1; texts tell the insertion order.
    const int keys[] = {2, 2, 1, 3, 1};
    std::vector<HTREEITEM> items;
    for (int i = 0; i < 5; ++i) {
        // The items are named a to e in insertion order, and the key goes into the item data,
        // which is what the comparison receives.
        items.push_back(ctrl.InsertItem(std::u16string(1, char16_t(u'a' + i)), 0, 0, parent));
        ctrl.SetItemData(items.back(), uintptr_t(keys[i]));
    }
    // An item needs a child to have an expanded state, so the one with key 3, which moves to the
    // end, gets one.
    ctrl.InsertItem(u"deep", 0, 0, items[3]);
    ctrl.Expand(parent, TVE_EXPAND);
    ctrl.Expand(items[3], TVE_EXPAND);
    ctrl.SelectItem(items[1]);
    int calls = 0;
    ASSERT_TRUE(ctrl.SortChildren(parent, [&](uintptr_t x, uintptr_t y) {
        ++calls;
        // A negative, zero or positive result orders the two items; zero leaves them as they were.
        return int(x) - int(y);
    }));
    std::u16string order;
    for (HTREEITEM c = ctrl.GetChildItem(parent); c; c = ctrl.GetNextSiblingItem(c)) order += ctrl.GetItemText(c);
    // Key 1 belongs to c and e, key 2 to a and b, key 3 to d, and within a key the earlier letter
    // comes first.
    EXPECT_EQ(order, u"ceabd");
    EXPECT_GT(calls, 0);
    // A QTreeWidget forgets the expanded state of an item that is taken out and put back, so a
    // sort that moves items has to restore it.
    EXPECT_TRUE(ctrl.IsExpanded(items[3]));
    // The handle from before the sort is still valid afterwards, so items are moved and not
    // created anew.
    EXPECT_EQ(ctrl.GetSelectedItem(), items[1]);
    // Top-level nodes sort too.
    ctrl.SetItemData(ctrl.InsertItem(u"Q", 0, 0, TVI_ROOT), 0);
    // Q was inserted after P but has key 0 against 5, so it must become the first top-level item.
    ctrl.SetItemData(parent, 5);
    ctrl.SortChildren(TVI_ROOT, [](uintptr_t x, uintptr_t y) { return int(x) - int(y); });
    EXPECT_EQ(ctrl.GetItemText(ctrl.GetRootItem()), u"Q");
}

TEST(SkinTreeCtrlTest, WithoutTheWidgetNothingHappens) {
    auto tree = std::make_unique<CSkinTree>();
    CSkinTreeCtrl ctrl(tree.get());
    ctrl.InsertItem(u"A", 0, 0, TVI_ROOT);
    // The widget is destroyed while the adapter lives on. Calls made after this have to notice
    // that and return null or false.
    tree.reset();
    EXPECT_FALSE(ctrl.IsWindow());
    EXPECT_EQ(ctrl.GetRootItem(), nullptr);
    EXPECT_EQ(ctrl.InsertItem(u"B", 0, 0, TVI_ROOT), nullptr);
    EXPECT_FALSE(ctrl.DeleteAllItems());
    // There is no result to check; the test passes this line if the call returns.
    ctrl.ScrollToLeft();
}

TEST(SkinTreeCtrlTest, ImageListBecomesPixmaps) {
    QZ_Base::CImageList list;
    list.Create(16, 16);
    // 16 by 16 pixels need 256 values, with alpha in the top byte: 0xFF00FF00 is opaque green.
    list.Add({16, 16, std::vector<uint32_t>(256, 0xFF00FF00u)});
    list.Add({16, 16, std::vector<uint32_t>(256, 0u)});
    const QList<QPixmap> pixmaps = QZImageListToPixmaps(list);
    ASSERT_EQ(pixmaps.size(), 2);
    EXPECT_EQ(pixmaps[0].toImage().pixel(3, 3), qRgb(0, 255, 0));
    // A pixel of 0 must stay transparent, so the alpha channel has to survive the conversion.
    EXPECT_EQ(qAlpha(pixmaps[1].toImage().pixel(3, 3)), 0);
}

}  // namespace
