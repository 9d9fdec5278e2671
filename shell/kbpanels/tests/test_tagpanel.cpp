// The tag panel and its tree on a real store: filling, editing, deleting, the pop-up of a
// tag, and drops that change the store.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "KbFixture.h"
#include "fileview/FileViewShow.h"
#include "fileview/MainFileInfoDlg.h"
#include "global/KbPrompter.h"
#include "kbpanels/TagPanel.h"
#include "kbpanels/TagTree.h"
#include "qzui/WndMsg.h"
#include "skin/SkinExp.h"

using kbfixture::U;
using kbpanels::TagItemKind;

namespace {

// Each test gets its own store and its own panel on it. The helpers write to the store directly,
// past the panel, so a test calls RefreshTree before it looks for what they added. Checks then go
// both ways: the items show what the panel displays, and queries on env or store show what was
// written.
class TagPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The prompter goes in before the store and the panel are made, so a message raised while
        // they are set up lands in the recorder too.
        KbPrompter::Set(&prompter);
        env = std::make_unique<kbfixture::StoreEnv>();
        store = env->Store();
        other = store->GetOtherTagTypeID();
        panel = std::make_unique<CTagPanel>();
        panel->resize(220, 400);
        panel->SetProgramFolder(QStringLiteral(QZ_TEST_BIN));
    }
    // Taken down in the reverse order: the panel works on the store, so it goes first, and the
    // prompter pointer is cleared last, before the member it points to is destroyed.
    void TearDown() override {
        panel.reset();
        env.reset();
        KbPrompter::Set(nullptr);
    }
    int AddType(const std::u16string& name) { return store->AddTagType(name); }
    int AddTag(const std::u16string& name, int type) {
        // The store takes ids as UTF-16 decimal text, so type 12 is passed as u"12".
        std::u16string t = QString::number(type).toStdU16String();
        return store->AddTag(name, t);
    }
    // Finds a type by the id held in its item key, not by its label, so it works after a rename.
    // Gives null when the tree has no root yet or the type is not shown. Look the item up again
    // after a RefreshTree instead of keeping the pointer.
    QTreeWidgetItem* TypeItem(int typeId) const {
        QTreeWidgetItem* root = panel->Root();
        for (int i = 0; root && i < root->childCount(); ++i) {
            QString id;
            if (CTagPanel::ItemKind(root->child(i), &id) == TagItemKind::Type && id.toInt() == typeId)
                return root->child(i);
        }
        return nullptr;
    }
    // Tags sit two levels below the root, under their type. The kind is checked along with the id,
    // because a type and a tag may have the same number.
    QTreeWidgetItem* TagItem(int tagId) const {
        QTreeWidgetItem* root = panel->Root();
        for (int i = 0; root && i < root->childCount(); ++i)
            for (int j = 0; j < root->child(i)->childCount(); ++j) {
                QString id;
                QTreeWidgetItem* t = root->child(i)->child(j);
                if (CTagPanel::ItemKind(t, &id) == TagItemKind::Tag && id.toInt() == tagId) return t;
            }
        return nullptr;
    }
    // Has no guard for a missing root, so the tree must have been filled before. The catch-all is
    // in the list as well, which is why the drop tests cut out their own types with mid(0, 3).
    QStringList TypeLabels() const {
        QStringList l;
        for (int i = 0; i < panel->Root()->childCount(); ++i) l << panel->Root()->child(i)->text(0);
        return l;
    }
    // Asks the store, not the tree, so it proves that an edit was written. A deleted tag gives an
    // empty name.
    std::string TagName(int tagId) {
        return kbfixture::N(store->GetTagNameByID(QString::number(tagId).toStdU16String()));
    }
    // Fills the open editor and commits at once, without key events. The flag tells Enter (true)
    // from the loss of focus (false), which the panel treats differently for an empty name. An
    // edit has to be open.
    void Type(const QString& text, bool enter) {
        panel->Editor()->setText(text);
        panel->CommitEdit(enter);
    }

    // Records the message keys and answers questions with its answer field. KbPrompter holds its
    // bare address, so it must outlive the panel and the store.
    kbfixture::RecPrompter prompter;
    std::unique_ptr<kbfixture::StoreEnv> env;
    CDBProcess* store = nullptr;
    int other = 0;
    std::unique_ptr<CTagPanel> panel;
};

TEST_F(TagPanelTest, FillsRootTypesAndCountedTags) {
    ASSERT_GT(other, 0) << "the templates hold the catch-all type";
    panel->RefreshTree();
    ASSERT_EQ(panel->Tree()->topLevelItemCount(), 1);
    EXPECT_TRUE(panel->Root()->isExpanded());
    EXPECT_EQ(CTagPanel::ItemKind(panel->Root()), TagItemKind::Root);

    kbfixture::Library lib(*env, "lib", {"a.txt", "b.txt"});
    const int work = AddType(u"work");
    // Both documents get the same tag, which makes one Tag row with two uses. The row is then
    // looked up by name to learn its id.
    ASSERT_TRUE(env->TagDoc(lib.DocId("a.txt"), {u"alpha"}));
    ASSERT_TRUE(env->TagDoc(lib.DocId("b.txt"), {u"alpha"}));
    const int alpha = int(env->Count(CDBProcess::kQz, "SELECT TagID FROM Tag WHERE TagName = 'alpha';"));
    // TagDoc was given no type, so alpha is put under work by hand to make it a neighbour of beta.
    ASSERT_TRUE(store->SetTagTagTypeID(QString::number(alpha).toStdU16String(), QString::number(work).toStdU16String()));
    AddTag(u"beta", work);
    // The catch-all is found by its sort id under any label.
    ASSERT_TRUE(store->ResetTagTypeName(QString::number(other).toStdU16String(), u"misc"));
    panel->RefreshTree();
    EXPECT_EQ(TypeLabels().first(), QStringLiteral("work")) << "largest sort id first";
    ASSERT_TRUE(panel->CatchAllItem());
    EXPECT_EQ(panel->CatchAllItem()->text(0), QStringLiteral("misc"));
    EXPECT_EQ(panel->CatchAllID(), QString::number(other));
    EXPECT_TRUE(panel->CatchAllItem()->isExpanded());
    QTreeWidgetItem* w = TypeItem(work);
    ASSERT_EQ(w->childCount(), 2);
    // The label is the tag's name and the number of its documents: alpha is on a.txt and b.txt,
    // hence alpha(2), while beta was added without a document, hence beta(0).
    EXPECT_EQ(w->child(0)->text(0), QStringLiteral("alpha(2)"));
    EXPECT_EQ(w->child(1)->text(0), QStringLiteral("beta(0)"));

    // Menus by kind; the catch-all offers neither rename nor delete.
    using P = CTagPanel;
    EXPECT_EQ(panel->MenuCommands(panel->Root()), std::vector<int>{P::ID_ADDTAGTYPE});
    // Comparing whole vectors pins the order of the menu entries as well as their presence.
    EXPECT_EQ(panel->MenuCommands(w), (std::vector<int>{P::ID_ADDTAG, P::ID_RENAME, P::ID_DELETE, P::ID_PROPERTY}));
    EXPECT_EQ(panel->MenuCommands(panel->CatchAllItem()), (std::vector<int>{P::ID_ADDTAG, P::ID_PROPERTY}));
    EXPECT_EQ(panel->MenuCommands(w->child(0)), (std::vector<int>{P::ID_RENAME, P::ID_DELETE, P::ID_PROPERTY}));
}

TEST_F(TagPanelTest, EditingEdgeCases) {
    const int work = AddType(u"work");
    const int taken = AddTag(u"taken", work);
    panel->RefreshTree();
    QTreeWidgetItem* w = TypeItem(work);

    // Add then Escape: the new tag leaves the store and the tree.
    const int before = int(env->Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Tag;"));
    // The right click sets the item that the following OnCommand calls act on. It stays set, so
    // several commands can follow one click.
    panel->OnRightClickItem(w, {}, false);
    panel->OnCommand(CTagPanel::ID_ADDTAG);
    ASSERT_TRUE(panel->IsEditing());
    // "taken" plus the new item, which is already in the tree while its name is being typed.
    EXPECT_EQ(w->childCount(), 2);
    panel->CancelEdit();
    EXPECT_EQ(env->Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Tag;"), before);
    EXPECT_EQ(w->childCount(), 1);

    // Add, then a table of texts typed into the new tag's editor.
    panel->OnRightClickItem(w, {}, false);
    panel->OnCommand(CTagPanel::ID_ADDTAG);
    // The item is kept across the whole table: a refused text reopens the editor on it, and the
    // accepted one ends up as its label.
    QTreeWidgetItem* fresh = panel->EditedItem();
    QString freshId;
    CTagPanel::ItemKind(fresh, &freshId);
    const struct {
        const char* typed;
        bool enter;
        const char* message;  // empty: accepted
    } cases[] = {
        {"", true, "qz.tagpanel.nulltagname"},       // Enter on a tag just added
        {"", false, "qz.tagpanel.nulltagname"},      // focus loss
        {"taken", true, "qz.tagpanel.tagnameexist"}, //
        {"two words", true, "qz.tagpanel.tagcontentblank"},
        {"two\u3000words", false, "qz.tagpanel.tagcontentblank"},
        {"   ", true, "qz.tagpanel.nulltagname"},  // blanks trimmed to nothing
        {"  harbour  ", false, ""},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so the comparison below demands exactly one message per refusal
        // and none for the accepted text.
        prompter.messages.clear();
        Type(QString::fromUtf8(c.typed), c.enter);
        // An empty message string has the terminating zero as its first character, which selects
        // the accepted branch.
        if (*c.message) {
            EXPECT_EQ(prompter.messages, std::vector<std::string>{c.message}) << c.typed;
            EXPECT_TRUE(panel->IsEditing()) << "editor reopened: " << c.typed;
        } else {
            EXPECT_TRUE(prompter.messages.empty()) << c.typed;
            EXPECT_FALSE(panel->IsEditing());
        }
    }
    // The outer blanks of "  harbour  " are gone and the count is back behind the name; the new
    // tag has no documents.
    EXPECT_EQ(fresh->text(0), QStringLiteral("harbour(0)"));
    CTagPanel::ItemKind(fresh, &freshId);
    EXPECT_EQ(TagName(freshId.toInt()), "harbour");
    // Six refusals and one acceptance on the same item leave a single new row.
    EXPECT_EQ(env->Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Tag;"), before + 1);

    // Renaming an existing tag: own name accepted, Enter on empty cancels, Escape keeps it.
    QTreeWidgetItem* t = TagItem(taken);
    panel->OnRightClickItem(t, {}, false);
    panel->OnCommand(CTagPanel::ID_RENAME);
    // The editor gets the bare name: the label taken(0) loses its count before it is edited.
    EXPECT_EQ(panel->Editor()->text(), QStringLiteral("taken"));
    prompter.messages.clear();
    // The duplicate check must leave out the tag being edited, otherwise confirming an unchanged
    // name would be refused.
    Type(QStringLiteral("taken"), true);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(t->text(0), QStringLiteral("taken(0)"));
    panel->OnCommand(CTagPanel::ID_RENAME);
    // Enter on empty text was refused for the tag just added, which had no name to return to. An
    // existing tag has one, so here the same input ends the edit silently.
    Type(QString(), true);
    EXPECT_FALSE(panel->IsEditing());
    EXPECT_TRUE(prompter.messages.empty());
    panel->OnCommand(CTagPanel::ID_RENAME);
    panel->CancelEdit();
    EXPECT_EQ(TagName(taken), "taken");
    EXPECT_EQ(t->text(0), QStringLiteral("taken(0)"));

    // A type: another type's name is refused, its own and a new one accepted.
    const int home = AddType(u"home");
    // AddType wrote to the store only; the refresh brings "home" into the tree, and the item of
    // "work" is looked up afresh after it.
    panel->RefreshTree();
    w = TypeItem(work);
    panel->OnRightClickItem(w, {}, false);
    panel->OnCommand(CTagPanel::ID_RENAME);
    prompter.messages.clear();
    Type(QStringLiteral("home"), true);
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"qz.tagpanel.tagtypeexist"});
    // No second rename command is needed: the refusal of "home" left the editor open.
    Type(QStringLiteral("office"), true);
    // A type's label is its plain name, with no count behind it.
    EXPECT_EQ(w->text(0), QStringLiteral("office"));
    EXPECT_EQ(env->Count(CDBProcess::kQz, "SELECT COUNT(*) FROM TagType WHERE TagTypeName = 'office';"), 1);
    (void)home;

    // The catch-all is never renamed.
    panel->OnRightClickItem(panel->CatchAllItem(), {}, false);
    // The menu does not offer this command for the catch-all, but it can still be sent, so the
    // handler has to refuse it as well.
    panel->OnCommand(CTagPanel::ID_RENAME);
    EXPECT_FALSE(panel->IsEditing());
}

TEST_F(TagPanelTest, DeletingTypesAndTags) {
    const int work = AddType(u"work");
    const int a = AddTag(u"a", work);
    AddTag(u"b", work);
    panel->RefreshTree();

    // The user declines the question, so the tag must still be there. The right-clicked item stays
    // set, and the second delete command below acts on it without another click.
    prompter.answer = false;
    panel->OnRightClickItem(TagItem(a), {}, false);
    panel->OnCommand(CTagPanel::ID_DELETE);
    EXPECT_TRUE(TagItem(a));
    prompter.answer = true;
    panel->OnCommand(CTagPanel::ID_DELETE);
    EXPECT_FALSE(TagItem(a));
    EXPECT_EQ(TagName(a), "");

    // A type deleted: its tags in the catch-all, which is reloaded and expanded.
    panel->OnRightClickItem(TypeItem(work), {}, false);
    // The answer is still true from the step above, so the question about the type is accepted.
    panel->OnCommand(CTagPanel::ID_DELETE);
    EXPECT_FALSE(TypeItem(work));
    ASSERT_TRUE(panel->CatchAllItem());
    EXPECT_TRUE(panel->CatchAllItem()->isExpanded());
    QStringList labels;
    for (int i = 0; i < panel->CatchAllItem()->childCount(); ++i) labels << panel->CatchAllItem()->child(i)->text(0);
    // Looks for b among the labels, whatever else the catch-all holds. Its count is unchanged by
    // the move.
    EXPECT_TRUE(labels.contains(QStringLiteral("b(0)")));

    // The Delete key does not delete the catch-all.
    panel->OnRightClickItem(panel->CatchAllItem(), {}, false);
    // The key goes to the tree widget and so takes another way in than OnCommand. The prompter
    // would still say yes, so what keeps the catch-all is the panel's own rule.
    QTest::keyClick(panel->Tree(), Qt::Key_Delete);
    EXPECT_TRUE(panel->CatchAllItem());
    EXPECT_EQ(store->GetOtherTagTypeID(), other);

    // Properties act on tags only.
    std::vector<int> shown;
    // Stands in for showing the rules and records the tag ids it is called with. The right-clicked
    // item is still the catch-all, so nothing may be recorded.
    panel->m_showRules = [&](int id, const QString&) { shown.push_back(id); };
    panel->OnCommand(CTagPanel::ID_PROPERTY);
    EXPECT_TRUE(shown.empty());
    const int c = AddTag(u"c", work);
    (void)c;
}

TEST_F(TagPanelTest, AddTypeThroughTheDialogAnswer) {
    panel->RefreshTree();
    // Answers in place of the name dialog: the name is handed back through the reference, and true
    // means it was confirmed. It must be set before the command runs.
    panel->m_askTypeName = [](QString& name) {
        name = QStringLiteral("projects");
        return true;
    };
    panel->OnRightClickItem(panel->Root(), {}, false);
    panel->OnCommand(CTagPanel::ID_ADDTAGTYPE);
    // A new type gets the largest sort id and therefore appears at the top.
    EXPECT_EQ(panel->Root()->child(0)->text(0), QStringLiteral("projects"));
    EXPECT_EQ(env->Count(CDBProcess::kQz, "SELECT COUNT(*) FROM TagType WHERE TagTypeName = 'projects';"), 1);
}

TEST_F(TagPanelTest, PopupOfATag) {
    const int work = AddType(u"work");
    const int a = AddTag(u"alpha", work);
    panel->RefreshTree();
    // The pop-up window is held jointly by the test and the panel, so the test can still compare
    // it after the panel has closed it.
    auto shared = std::make_shared<CFileViewShow>();
    QObject receiver;
    panel->SetFileView(shared, &receiver);
    panel->show();
    QTreeWidgetItem* t = TagItem(a);

    // A double click within the 500 ms shows nothing.
    panel->OnClickItem(t);
    EXPECT_TRUE(panel->IsPopupTimerActive());
    panel->OnDoubleClickItem(t);
    panel->OnPopupTimer();
    EXPECT_FALSE(shared->IsWndShowing());

    panel->OnClickItem(t);
    panel->OnPopupTimer();
    EXPECT_TRUE(shared->IsWndShowing());
    ASSERT_TRUE(shared->Frame());
    EXPECT_EQ(shared->Frame()->size(), QSize(CTagPanel::kPopupWidth, CTagPanel::kPopupHeight));
    EXPECT_TRUE(panel->IsWatchTimerActive());
    // The watch starts with its own first interval and changes to kWatchNextMs once the handler
    // has run, as checked after the next call.
    EXPECT_EQ(panel->WatchInterval(), CTagPanel::kWatchFirstMs);

    // The cursor moved into the pop-up keeps it.
    QCursor::setPos(shared->Frame()->mapToGlobal(shared->Frame()->rect().center()));
    panel->OnWatchTimer();
    EXPECT_TRUE(shared->IsWndShowing());
    EXPECT_EQ(panel->WatchInterval(), CTagPanel::kWatchNextMs);

    // While a modal dialog is up it stays; then the cursor away from both closes it.
    QCursor::setPos(5000, 5000);
    // The skin belongs to the process, not to the fixture, so an earlier test may have created it
    // already. For the same reason the modal flag set below has to be lowered again before the
    // test ends.
    if (!skin::SkinExp::GetSkin()) skin::SkinExp::GetInstance()->CreateSkin();
    skin::SkinExp::GetSkin()->SetModalDialog(1);
    panel->OnWatchTimer();
    EXPECT_TRUE(shared->IsWndShowing());
    EXPECT_EQ(panel->WatchInterval(), CTagPanel::kWatchNextMs);
    skin::SkinExp::GetSkin()->SetModalDialog(0);
    panel->OnWatchTimer();
    EXPECT_FALSE(shared->IsWndShowing());
    EXPECT_FALSE(panel->IsWatchTimerActive());
    EXPECT_EQ(panel->FileView(), shared) << "one window for the process";

    // The user closing the pop-up (message 1345) stops the watch.
    panel->OnClickItem(t);
    panel->OnPopupTimer();
    ASSERT_TRUE(panel->IsWatchTimerActive());
    // The message is posted, not sent, so it reaches the panel only when processEvents runs.
    qzui::PostMessageTo(panel.get(), 1345);
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->IsWatchTimerActive());

    // The side: left of a panel in the right half of the screen.
    panel->m_nScreenWidth = 10;
    panel->move(100, 50);
    EXPECT_EQ(panel->PopupPosition().x(), panel->mapToGlobal(QPoint(0, 0)).x() - 301);
    panel->m_nScreenWidth = 100000;
    EXPECT_EQ(panel->PopupPosition().x(), panel->mapToGlobal(QPoint(0, 0)).x() + panel->width() + 7);
}

// Adds three types, a tag under the first and a clock the test moves by hand, so drops can be
// played through the tree's own steps with neither mouse events nor waiting.
class TagTreeDropTest : public TagPanelTest {
protected:
    void SetUp() override {
        TagPanelTest::SetUp();
        // A type added later is shown higher: types[0] to types[2] are t1 to t3, but the tree
        // starts as t3, t2, t1.
        for (const char16_t* n : {u"t1", u"t2", u"t3"}) types.push_back(AddType(n));
        tag = AddTag(u"moved", types[0]);
        panel->RefreshTree();
        // The tree reads this object's now through the lambda. That holds because TearDown
        // destroys the panel, and the tree with it, before the fixture goes.
        panel->Tree()->SetClock([this] { return now; });
    }
    // Sort ids of the types in the shown order, read from the store.
    QStringList StoredOrder() {
        std::vector<stTagTypeInfo> all;
        store->GetTagTypeInfo(all);
        QStringList names;
        for (const auto& t : all) names << QString::fromStdU16String(t.TypeName);
        return names;
    }
    // Plays one whole drag: press, start, move over the target, release. True says only that the
    // drag began, not that the drop changed anything, so callers check the order or the parent
    // afterwards. The default x of 60 keeps clear of the left edge, where drops are ignored.
    bool Drop(QTreeWidgetItem* dragged, QTreeWidgetItem* target, int x = 60) {
        CTagTree* tree = panel->Tree();
        tree->OnPress();
        // 100 ms after the press is past the 60 ms within which a drag is not started.
        now += 100;
        if (!tree->BeginDrag(dragged)) return false;
        QRect r = tree->visualItemRect(target);
        // The last point passed to DragOver decides the target; EndDrag takes no position of its
        // own.
        tree->DragOver(QPoint(x, r.center().y()));
        tree->EndDrag();
        return true;
    }
    QStringList ShownOrder() const { return TypeLabels(); }
    std::vector<int> types;
    int tag = 0;
    qint64 now = 1000;
};

TEST_F(TagTreeDropTest, TypesReorderedInTheStore) {
    panel->resize(220, 600);
    const QStringList start = ShownOrder();
    ASSERT_EQ(start.mid(0, 3), (QStringList{"t3", "t2", "t1"}));
    // A press followed by a drag within 60 ms starts nothing.
    panel->Tree()->OnPress();
    now += 30;
    EXPECT_FALSE(panel->Tree()->BeginDrag(TypeItem(types[0])));

    // t1 onto the root: first, in the tree and in the store.
    ASSERT_TRUE(Drop(TypeItem(types[0]), panel->Root()));
    EXPECT_EQ(ShownOrder().mid(0, 3), (QStringList{"t1", "t3", "t2"}));
    EXPECT_EQ(StoredOrder(), ShownOrder());
    EXPECT_FALSE(panel->Tree()->IsScrollTimerActive()) << "no scrolling after a drop";
    // The moved type keeps its key and its tags.
    ASSERT_TRUE(TagItem(tag));
    EXPECT_EQ(TagItem(tag)->parent(), TypeItem(types[0]));

    // t3 onto the type just above it: nothing.
    ASSERT_TRUE(Drop(TypeItem(types[2]), TypeItem(types[0])));
    EXPECT_EQ(StoredOrder(), ShownOrder());
    EXPECT_EQ(ShownOrder().mid(0, 3), (QStringList{"t1", "t3", "t2"}));
    // t1 onto t2: right after it.
    ASSERT_TRUE(Drop(TypeItem(types[0]), TypeItem(types[1])));
    EXPECT_EQ(ShownOrder().mid(0, 3), (QStringList{"t3", "t2", "t1"}));
    EXPECT_EQ(StoredOrder(), ShownOrder());
    // Near the left edge: nothing moves.
    ASSERT_TRUE(Drop(TypeItem(types[0]), panel->Root(), 5));
    EXPECT_EQ(ShownOrder().mid(0, 3), (QStringList{"t3", "t2", "t1"}));
    // The catch-all cannot be moved.
    const QStringList before = ShownOrder();
    // The drag itself does begin, hence the ASSERT_TRUE; it is the drop that has no effect.
    ASSERT_TRUE(Drop(panel->CatchAllItem(), panel->Root()));
    EXPECT_EQ(ShownOrder(), before);
    EXPECT_EQ(StoredOrder(), before);
}

TEST_F(TagTreeDropTest, TagsMoveAndRefusalsReload) {
    panel->resize(220, 600);
    ASSERT_TRUE(Drop(TagItem(tag), TypeItem(types[2])));
    EXPECT_EQ(TagItem(tag)->parent(), TypeItem(types[2]));
    // Reads the type id from the Tag row, so the move is proved in the store and not just in the
    // tree.
    EXPECT_EQ(env->Count(CDBProcess::kQz, "SELECT TagTypeID FROM Tag WHERE TagID = ?;", {tag}), types[2]);
    // Onto a tag or the root: nothing.
    const int other2 = AddTag(u"other2", types[1]);
    panel->RefreshTree();
    // Neither target takes a tag. Drop still returns true for both, so the unchanged parent is
    // what proves the refusal.
    ASSERT_TRUE(Drop(TagItem(tag), TagItem(other2)));
    ASSERT_TRUE(Drop(TagItem(tag), panel->Root()));
    EXPECT_EQ(TagItem(tag)->parent(), TypeItem(types[2]));

    // A refused write: the tree shows the store's order again.
    const std::string trigger = "CREATE TRIGGER refuse BEFORE UPDATE ON TagType BEGIN SELECT RAISE(ABORT, 'no'); END;";
    ASSERT_TRUE(env->Raw(CDBProcess::kQz).ExecuteSql(trigger.c_str()));
    const QStringList before = StoredOrder();
    ASSERT_TRUE(Drop(TypeItem(types[0]), panel->Root()));
    EXPECT_EQ(StoredOrder(), before);
    // The list was read before the drop. If the tree had kept the moved item instead of reloading,
    // t1 would now be shown first.
    EXPECT_EQ(ShownOrder(), before);
}

TEST_F(TagTreeDropTest, HoverExpandsDuringADragOnly) {
    QTreeWidgetItem* t1 = TypeItem(types[0]);
    // Collapsed first, so that the hover has something to open; the row's position is measured
    // after that.
    t1->setExpanded(false);
    CTagTree* tree = panel->Tree();
    const QPoint at(60, tree->visualItemRect(t1).center().y());
    // Without BeginDrag the move still arms the hover timer, but its handler must find that no
    // drag is running and leave the type closed.
    tree->DragOver(at);
    EXPECT_TRUE(tree->IsHoverTimerActive());
    tree->OnHoverTimer();
    EXPECT_FALSE(t1->isExpanded());
    tree->OnPress();
    now += 100;
    ASSERT_TRUE(tree->BeginDrag(TagItem(tag)));
    tree->DragOver(at);
    tree->OnHoverTimer();
    EXPECT_TRUE(t1->isExpanded());
    // Ends the drag, so the tree is not destroyed in the middle of one.
    tree->EndDrag();
}

}  // namespace
