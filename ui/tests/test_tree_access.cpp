// What a screen reader learns of the skinned trees' items: their texts, and whether they can
// open, are open and are selected.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QTreeWidgetItem>

#include <functional>
#include <map>
#include <memory>

#include "qzui/CherryTree.h"
#include "qzui/MultiTree.h"
#include "qzui/SkinTree.h"

namespace {

// The same small tree is built in each of the three skinned tree classes and read back through
// Qt's accessibility interface, not through the items themselves. SeenItems turns that interface
// into a map from item name to state, and the test compares it before and after a branch is
// opened. Items inside a closed branch are missing from the map, so absence is a result in itself.
struct ItemState {
    bool expandable = false, expanded = false, selected = false;
};

// Every tree item the view's accessible interface shows, by its name.
std::map<QString, ItemState> SeenItems(QTreeWidget& view) {
    std::map<QString, ItemState> out;
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(&view);
    // A view without an accessible interface gives an empty map, which then fails the caller's
    // checks.
    if (!tree) return out;
    EXPECT_EQ(tree->role(), QAccessible::Tree);
    for (int i = 0; i < tree->childCount(); ++i) {
        QAccessibleInterface* cell = tree->child(i);
        // Children that are not tree items, and places without an interface, are passed over.
        if (!cell || cell->role() != QAccessible::TreeItem) continue;
        const QAccessible::State s = cell->state();
        // The state flags are bit fields, so they are converted explicitly for the braces. Two
        // items of the same name would share one entry, the later replacing the earlier.
        out[cell->text(QAccessible::Name)] = {bool(s.expandable), bool(s.expanded), bool(s.selected)};
    }
    return out;
}

// Holds functions rather than finished trees, since this table is set up before a QApplication
// exists and widgets can't be made without one.
const struct {
    const char* name;
    std::function<std::unique_ptr<QTreeWidget>()> make;
} kTrees[] = {
    {"CSkinTree", [] { return std::unique_ptr<QTreeWidget>(std::make_unique<CSkinTree>()); }},
    {"CMultiTree", [] { return std::unique_ptr<QTreeWidget>(std::make_unique<CMultiTree>()); }},
    {"CCherryTree", [] { return std::unique_ptr<QTreeWidget>(std::make_unique<CCherryTree>()); }},
};

TEST(TreeAccess, ItemsTellTheirTextsAndWhetherTheyAreOpenAndSelected) {
    for (const auto& t : kTrees) {
        SCOPED_TRACE(t.name);
        std::unique_ptr<QTreeWidget> view = t.make();
        view->resize(240, 200);
        auto* company = new QTreeWidgetItem(view.get(), QStringList{QStringLiteral("Demo Company")});
        auto* team = new QTreeWidgetItem(company, QStringList{QStringLiteral("Client Team")});
        new QTreeWidgetItem(team, QStringList{QStringLiteral("Chen Yu")});
        auto* member = new QTreeWidgetItem(company, QStringList{QStringLiteral("Lin Hao")});
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->expandItem(company);
        member->setSelected(true);

        std::map<QString, ItemState> seen = SeenItems(*view);
        // These must come before the lookups with [], which would add a missing name with all
        // states false and let the EXPECT_FALSE checks pass wrongly.
        ASSERT_TRUE(seen.count(QStringLiteral("Demo Company")));
        ASSERT_TRUE(seen.count(QStringLiteral("Client Team")));
        ASSERT_TRUE(seen.count(QStringLiteral("Lin Hao")));
        EXPECT_FALSE(seen.count(QStringLiteral("Chen Yu")));  // inside a closed department
        EXPECT_TRUE(seen[QStringLiteral("Demo Company")].expandable);
        EXPECT_TRUE(seen[QStringLiteral("Demo Company")].expanded);
        EXPECT_TRUE(seen[QStringLiteral("Client Team")].expandable);
        EXPECT_FALSE(seen[QStringLiteral("Client Team")].expanded);
        EXPECT_TRUE(seen[QStringLiteral("Lin Hao")].selected);
        EXPECT_FALSE(seen[QStringLiteral("Client Team")].selected);

        // Opening the inner branch has to show up in a fresh reading, both as its own state and as
        // the entry that now appears below it.
        view->expandItem(team);
        seen = SeenItems(*view);
        EXPECT_TRUE(seen[QStringLiteral("Client Team")].expanded);
        EXPECT_TRUE(seen.count(QStringLiteral("Chen Yu")));
    }
}

}  // namespace
