// Dragging sites and site types in the site trees.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <map>

#include "KbFixture.h"
#include "kbshared/PanelItems.h"
#include "sitemarks/SiteRules.h"
#include "sitemarks/SiteTree.h"

using namespace kbfixture;
using namespace sitemarks;

namespace {

// Tree owner for these tests: it passes moves on to the real store and counts the requests, so a
// test can tell a drop the tree rejected itself from one the owner turned down.
class Owner : public ISiteTreeOwner {
public:
    explicit Owner(CDBProcess* store) : store(store) {}
    bool StoreMove(int move, const std::u16string& s, const std::u16string& t) override {
        // Counted before the refusal, so a refused move still shows as one request.
        ++writes;
        return !refuse && StoreSiteMove(*store, move, s, t);
    }
    // With a null parent the new item belongs to nobody until the caller hands it to a tree with
    // addTopLevelItem.
    QTreeWidgetItem* Add(QTreeWidgetItem* parent, const QString& text, const std::u16string& kind, int id) {
        auto* item = parent ? new QTreeWidgetItem(parent, {text}) : new QTreeWidgetItem({text});
        kbshared::SetItemKey(item, QString::fromStdU16String(kind), QString::number(id));
        return item;
    }
    CDBProcess* store;
    int writes = 0;
    bool refuse = false;
};

class Trees : public ::testing::Test {
protected:
    // Declaration order matters: the environment gives the store, the store goes into owner and
    // owner into tree. Destruction runs the other way, so the tree goes while its owner still
    // exists.
    StoreEnv env;
    CDBProcess* store = env.Store();
    Owner owner{store};
    // Milliseconds on a clock the tests move by hand; the tree reads it through SetClock, so drag
    // delays need no waiting.
    long long now = 1000;
    CSiteTree tree{&owner};
    int a = 0, b = 0, c = 0, d = 0, s1 = 0, s2 = 0;
    QTreeWidgetItem *root, *ta, *tb, *tc, *td, *i1, *i2, *tags, *tag;

    // Builds the same hierarchy in store and tree: A holds B, B holds D and site one, while C and
    // site two lie directly under the root. The Tags branch beside it exists in the tree only to
    // offer invalid targets.
    void SetUp() override {
        a = store->GetSiteTypeIDByName(u"A", 0, 1);
        b = store->GetSiteTypeIDByName(u"B", a, 1);
        d = store->GetSiteTypeIDByName(u"D", b, 1);
        c = store->GetSiteTypeIDByName(u"C", 0, 1);
        s1 = env.AddSite(u"one", u"http://one.example/", b);
        s2 = env.AddSite(u"two", u"http://two.example/", 0);
        root = owner.Add(nullptr, "Sites", u"SiteRoot", 0);
        tree.addTopLevelItem(root);
        ta = owner.Add(root, "A", u"SiteType", a);
        tb = owner.Add(ta, "B", u"SiteType", b);
        td = owner.Add(tb, "D", u"SiteType", d);
        i1 = owner.Add(tb, "one", u"Site", s1);
        tc = owner.Add(root, "C", u"SiteType", c);
        i2 = owner.Add(root, "two", u"Site", s2);
        tags = owner.Add(nullptr, "Tags", u"TagRoot", 0);
        tree.addTopLevelItem(tags);
        tag = owner.Add(tags, "web", u"Tag", 1);
        tree.SetClock([this] { return now; });
        tree.resize(300, 400);
        // visualItemRect is empty for an item under a collapsed parent, so At needs the branches
        // open.
        tree.expandAll();
        tree.show();
    }
    QPoint At(QTreeWidgetItem* item) { return tree.visualItemRect(item).center(); }
    // Sends a whole click to the viewport, where an item view receives its mouse events. The tests
    // then call BeginDrag themselves instead of moving the mouse.
    void Press(QTreeWidgetItem* item) {
        QPoint p = At(item);
        QMouseEvent press(QEvent::MouseButtonPress, p, tree.viewport()->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(tree.viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, p, tree.viewport()->mapToGlobal(p), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(tree.viewport(), &release);
    }
    // Reads the parent from the store, not from the tree, so a test checks what was written; 0
    // means top level.
    int ParentOf(int type) {
        stSiteTypeInfo t;
        store->GetSiteTypeRecByID(U(std::to_string(type)), t);
        return t.ParentFolderID;
    }
};

}  // namespace

TEST_F(Trees, ClassificationOnItems) {
    // B may go to the top because it lies under A. A is rejected on itself, on its child B and on
    // its grandchild D, as each would close a cycle; a site is rejected on another site and on tag
    // items.
    struct Case {
        QTreeWidgetItem* source;
        QTreeWidgetItem* target;
        int move;
    } cases[] = {{i2, ta, kSiteIntoType}, {i1, root, kSiteToRoot}, {ta, tc, kTypeUnderType}, {tb, root, kTypeToTop},
                 {i2, i1, kNoDrop},       {i2, tag, kNoDrop},      {i2, tags, kNoDrop},      {ta, ta, kNoDrop},
                 {ta, tb, kNoDrop},       {ta, td, kNoDrop},       {ta, nullptr, kNoDrop},   {tag, tc, kNoDrop}};
    for (const auto& k : cases)
        EXPECT_EQ(ClassifyItems(k.source, k.target), k.move)
            << k.source->text(0).toStdString() << " on " << (k.target ? k.target->text(0).toStdString() : "none");
}

TEST_F(Trees, DragStartsAfterSixtyMilliseconds) {
    Press(i2);
    // 59 ms after the press is too early and 60 ms is enough, so the limit is inclusive.
    now += 59;
    EXPECT_FALSE(tree.BeginDrag(i2));
    EXPECT_FALSE(tree.Dragging());
    now += 1;
    EXPECT_TRUE(tree.BeginDrag(i2));
    EXPECT_TRUE(tree.Dragging());
    EXPECT_TRUE(tree.ScrollTimer().isActive());
    EXPECT_EQ(tree.ScrollTimer().interval(), 40);
}

TEST_F(Trees, DropMovesTheBranchWithItsKeys) {
    int rows = tree.topLevelItemCount();
    ASSERT_TRUE(tree.DropOnto(ta, tc));
    EXPECT_EQ(ParentOf(a), c);
    ASSERT_EQ(tc->childCount(), 1);
    // Looked up again from the target, so the test holds whether the drop moved the items or
    // rebuilt them.
    QTreeWidgetItem* movedA = tc->child(0);
    ASSERT_EQ(movedA->childCount(), 1);
    QTreeWidgetItem* movedB = movedA->child(0);
    ASSERT_EQ(movedB->childCount(), 2);
    EXPECT_EQ(movedB->child(0)->text(0), "D");  // sorted
    EXPECT_EQ(root->childCount(), 2);           // C and two
    EXPECT_EQ(tree.topLevelItemCount(), rows);
    // The moved site's key still names its site and URL.
    QString kind, id;
    ASSERT_TRUE(kbshared::ItemKey(movedB->child(1), kind, id));
    stSiteInfo site;
    store->GetSiteRecByID(id.toStdU16String(), site);
    EXPECT_EQ(site.qzpDocName, u"http://one.example/");
    EXPECT_EQ(tree.currentItem(), movedA);

    // A site into a type and back to the root; the sites' type follows.
    ASSERT_TRUE(tree.DropOnto(i2, movedA));
    stSiteInfo two;
    store->GetSiteRecByID(U(std::to_string(s2)), two);
    EXPECT_EQ(two.FolderID, a);
    // The previous drop left the moved site as the current item, so it serves as the source here.
    ASSERT_TRUE(tree.DropOnto(tree.currentItem(), root));
    store->GetSiteRecByID(U(std::to_string(s2)), two);
    EXPECT_EQ(two.FolderID, 0);
}

TEST_F(Trees, RefusedDropsLeaveTheTree) {
    owner.refuse = true;
    EXPECT_FALSE(tree.DropOnto(ta, tc));
    EXPECT_EQ(owner.writes, 1);
    EXPECT_EQ(tc->childCount(), 0);
    EXPECT_EQ(ta->parent(), root);
    EXPECT_EQ(tree.currentItem(), ta);
    EXPECT_EQ(ParentOf(a), 0);
    owner.refuse = false;
    EXPECT_FALSE(tree.DropOnto(ta, td));  // below itself: not even asked
    EXPECT_FALSE(tree.DropOnto(i2, tag));
    // Still 1, so neither drop reached the owner.
    EXPECT_EQ(owner.writes, 1);
    // A type id the store does not hold reads back wrong: refused.
    EXPECT_FALSE(StoreSiteMove(*store, kTypeUnderType, u"999", U(std::to_string(c))));
}

TEST_F(Trees, LeftEdgeCancelsAndRestExpands) {
    Press(i2);
    now += 100;
    ASSERT_TRUE(tree.BeginDrag(i2));
    QPoint onC = At(tc);
    tree.TrackMove(onC);
    EXPECT_EQ(tree.DropTarget(), tc);
    // One pixel inside the left edge clears the target, and FinishDrag then ends the drag without
    // a move.
    tree.TrackMove(QPoint(CSiteTreeBase::kLeftEdge - 1, onC.y()));
    EXPECT_EQ(tree.DropTarget(), nullptr);
    EXPECT_FALSE(tree.FinishDrag());
    EXPECT_EQ(i2->parent(), root);
    EXPECT_FALSE(tree.Dragging());

    ta->setExpanded(false);
    now += 100;
    // No new Press is needed: the first one is 200 ms old by now.
    ASSERT_TRUE(tree.BeginDrag(i2));
    tree.TrackMove(At(ta));
    EXPECT_TRUE(tree.ExpandTimer().isActive());
    EXPECT_EQ(tree.ExpandTimer().interval(), 800);
    // Called directly in place of the 800 ms wait.
    tree.OnExpandTimer();
    EXPECT_TRUE(ta->isExpanded());
    EXPECT_TRUE(tree.FinishDrag());
    EXPECT_EQ(tree.currentItem()->parent(), ta);
}

TEST_F(Trees, RestTellsOncePerNewItem) {
    std::vector<QTreeWidgetItem*> rested;
    QObject::connect(&tree, &CSiteTreeBase::ItemRested, [&](QTreeWidgetItem* i) { rested.push_back(i); });
    EXPECT_EQ(tree.HoverTimer().interval(), 2500);
    tree.TrackMove(At(i2));
    ASSERT_TRUE(tree.HoverTimer().isActive());
    tree.OnHoverTimer();
    tree.TrackMove(At(i2));
    EXPECT_FALSE(tree.HoverTimer().isActive());  // same item: no second notice
    tree.TrackMove(At(tc));
    tree.OnHoverTimer();
    EXPECT_EQ(rested, (std::vector<QTreeWidgetItem*>{i2, tc}));

    CSiteTypeTree types(&owner);
    EXPECT_EQ(types.HoverTimer().interval(), 1500);
}
