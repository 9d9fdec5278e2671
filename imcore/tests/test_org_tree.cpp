// The organisation tree on a real store: order and titles, expansion and its server request,
// selection rules, the card timers, opening, drags, organisation changes, the phone icon and
// the context menu.
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTest>

#include "OrgWindowFixture.h"
#include "TreeDepart.h"
#include "qzbase/TreeIcons.h"
#include "qzplatform/HiddenWindow.h"

using namespace talkhub::org;

namespace {

// Drives a CTreeDepart with real mouse and key events on the fixture's store, then reads the
// effect from its nodes, from the messages and server requests the engine recorded (Msgs, SentCmd)
// and from the timers it armed. The timers go to the fixture's host, so a test checks the period
// and then calls OnTimer itself instead of waiting. Most tests begin with OpenAll, because a
// department's nodes exist only after its first expansion. engine.Clear() before a step keeps the
// set-up clicks out of the counts that follow.
class OrgTree : public orgwin::OrgWindowTest {
protected:
    void SetUp() override {
        // The base goes first: the tree is built on its engine and arms its timers.
        OrgWindowTest::SetUp();
        tree = std::make_unique<CTreeDepart>(engine);
        // Set before any event can reach the tree, so that no click arms a timer elsewhere.
        tree->SetTimerHost(&timers);
        tree->setHeaderHidden(true);
        // The size matters to the tests: (5, 390) has to be empty space below the last node, and
        // the phone icon is found from the viewport's width.
        tree->resize(300, 400);
        tree->show();
        // Puts the top of the organisation under the root; the levels of Sales and Dev follow only
        // when those nodes are expanded.
        tree->Filler().InsertDepartTree(&tree->Ctrl(), TVI_ROOT, true);
    }
    void TearDown() override {
        // The tree goes before the base, since it still refers to the engine and the timer host.
        tree.reset();
        OrgWindowTest::TearDown();
    }
    QTreeWidgetItem* Root() { return tree->topLevelItem(0); }
    // The child of a node with that text (title prefix).
    static QTreeWidgetItem* Child(QTreeWidgetItem* parent, const QString& prefix) {
        // A null parent gives null, so nested lookups end in a failed check on the result and not
        // in a crash here. The text is matched by its beginning because a member's title goes on
        // with the signature, as in "Alice (sig of alice)"; the first match wins.
        for (int i = 0; parent && i < parent->childCount(); ++i)
            if (parent->child(i)->text(0).startsWith(prefix)) return parent->child(i);
        return nullptr;
    }
    static QStringList Texts(QTreeWidgetItem* parent) {
        QStringList out;
        for (int i = 0; i < parent->childCount(); ++i) out << parent->child(i)->text(0);
        return out;
    }
    // A point 6 pixels inside the label at half its height. It must be on the label: the icon
    // square to the left of it behaves differently on a department.
    QPoint LabelPoint(QTreeWidgetItem* item) {
        const QRect r = tree->GetItemTextRect(item);
        return QPoint(r.left() + 6, r.center().y());
    }
    // The events go to the viewport, the widget that receives the mouse in an item view and in
    // whose coordinates the label rectangles are given.
    void ClickAt(QPoint p, Qt::KeyboardModifiers keys = Qt::NoModifier) {
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, keys, p);
    }
    void Click(QTreeWidgetItem* item, Qt::KeyboardModifiers keys = Qt::NoModifier) { ClickAt(LabelPoint(item), keys); }
    // Opens Company, Sales and Dev.
    void OpenAll() {
        // The root comes first, as the other two are looked up beneath it. A plain click toggles a
        // department, so this expects a closed tree: a second call would close Company again.
        Click(Root());
        Click(Child(Root(), "Sales"));
        Click(Child(Root(), "Dev"));
    }
    // Puts members and departments into one set that can be compared: a member counts as its user
    // id, a department as 1000 plus its id, so Alice gives 11 and Dev, department 3, gives 1003.
    // The order of the selection is lost.
    std::set<uint32_t> SelectedIds() {
        std::set<uint32_t> out;
        QList<QTreeWidgetItem*> list;
        tree->GetSelectedList(list);
        for (QTreeWidgetItem* i : list) {
            if (auto* m = tree->Member(i)) out.insert(m->userinfo.userid);
            else if (auto* d = tree->Depart(i)) out.insert(1000 + d->departmentid);
        }
        return out;
    }
    std::unique_ptr<CTreeDepart> tree;
};

TEST_F(OrgTree, MembersStandFirstInPresenceOrderWithTheirTitles) {
    OpenAll();
    QTreeWidgetItem* sales = Child(Root(), "Sales");
    QTreeWidgetItem* dev = Child(Root(), "Dev");
    ASSERT_TRUE(sales && dev);
    // Online, then away, then offline; a phone (10) counts as online; names order equal ranks;
    // sub-departments after the members.
    EXPECT_EQ(Texts(sales), (QStringList{"Alice (sig of alice)", "Carol (sig of carol)", "Bob (sig of bob)"}));
    EXPECT_EQ(Texts(dev), (QStringList{"Dan (sig of dan)", "Me Myself (sig of me)", "Tools"}));

    // A higher sort id goes first among equal presence.
    tagDEPART_MEMBER_ITEM bob;
    // Bob already has a node in Sales; the message carries his whole record, so it is read from
    // the store first and then changed.
    bob.departmentid = 2;
    ASSERT_TRUE(store->GetUserInfo(12, bob.userinfo, false));
    // Level with Alice in presence, Bob would still follow her by name; only the sort id can bring
    // him to the front.
    bob.userinfo.status = 0;
    // The CR and the LF each turn into a space, hence the two spaces in the expected title.
    bob.userinfo.signature = "line one\r\nline two";
    bob.sortid = 9;
    tree->OrgMessage(TM_DEPART_MEMBER, 0, reinterpret_cast<intptr_t>(&bob));
    EXPECT_EQ(Texts(sales).front(), "Bob (line one  line two)");
}

TEST_F(OrgTree, FirstExpansionInsertsTheLevelOnceAndAsksTheServer) {
    Click(Root());
    ASSERT_TRUE(Root()->isExpanded());
    QTreeWidgetItem* sales = Child(Root(), "Sales");
    ASSERT_TRUE(sales);
    EXPECT_EQ(sales->childCount(), 0);
    // Expanding the root is not part of the count below.
    engine.Clear();
    Click(sales);
    EXPECT_TRUE(sales->isExpanded());
    EXPECT_EQ(sales->childCount(), 3);
    auto asks = SentCmd("UPDATE_DEPART");
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].GetXns(), "XNS_DEPART");
    EXPECT_EQ(asks[0].GetAttribUL("departid"), 2u);
    Click(sales);  // collapse
    EXPECT_FALSE(sales->isExpanded());
    // The start values of -1 match no expected image, so a read that changes nothing cannot pass.
    int image = -1, selected = -1;
    tree->Ctrl().GetItemImage(CTreeDepart::Handle(sales), image, selected);
    EXPECT_EQ(image, 14);
    Click(sales);  // again: no second copy of the level
    EXPECT_EQ(sales->childCount(), 3);
    tree->Ctrl().GetItemImage(CTreeDepart::Handle(sales), image, selected);
    EXPECT_EQ(image, 12);
    // Each of the two expansions asked the server, while the collapse between them did not; only
    // the insertion of the nodes is limited to the first time.
    EXPECT_EQ(SentCmd("UPDATE_DEPART").size(), 2u);

    // System type 1 asks for nothing.
    engine.systemType = 1;
    engine.Clear();
    // Dev has not been opened before, so this is a first expansion: the node still opens, and only
    // the request is left out.
    Click(Child(Root(), "Dev"));
    EXPECT_TRUE(Child(Root(), "Dev")->isExpanded());
    EXPECT_TRUE(SentCmd("UPDATE_DEPART").empty());
}

TEST_F(OrgTree, SelectionNeverMixesDepartmentsWithMembersOrTwoDepartments) {
    OpenAll();
    QTreeWidgetItem* sales = Child(Root(), "Sales");
    QTreeWidgetItem* dev = Child(Root(), "Dev");
    QTreeWidgetItem* alice = Child(sales, "Alice");
    QTreeWidgetItem* carol = Child(sales, "Carol");
    QTreeWidgetItem* bob = Child(sales, "Bob");
    QTreeWidgetItem* dan = Child(dev, "Dan");
    struct Step {
        QTreeWidgetItem* item;
        Qt::KeyboardModifiers keys;
    };
    // Each case replays its clicks from an empty selection and compares the result with
    // SelectedIds, so 1003 stands for Dev and the small numbers for members.
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::set<uint32_t> selected;
    } cases[] = {
        {"ctrl adds a colleague of the same department", {{alice, {}}, {carol, Qt::ControlModifier}}, {11, 13}},
        {"shift selects a range in one department", {{alice, {}}, {bob, Qt::ShiftModifier}}, {11, 12, 13}},
        {"ctrl on another department's member", {{alice, {}}, {dan, Qt::ControlModifier}}, {14}},
        {"shift on another department's member", {{alice, {}}, {dan, Qt::ShiftModifier}}, {14}},
        {"ctrl on a member after a department", {{dev, {}}, {alice, Qt::ControlModifier}}, {11}},
        {"shift on a member after a department", {{dev, {}}, {carol, Qt::ShiftModifier}}, {13}},
        {"ctrl on a department keeps it out", {{alice, {}}, {dev, Qt::ControlModifier}}, {11}},
        {"shift on a department selects it alone", {{alice, {}}, {carol, Qt::ControlModifier}, {dev, Qt::ShiftModifier}},
         {1003}},
    };
    for (const Case& c : cases) {
        // Nothing selected by the case before may count as the starting point of a Ctrl or Shift
        // click in this one.
        tree->SelectAll(false);
        tree->ForgetItems();
        for (const Step& s : c.steps) {
            // A plain click on a department toggles it: open it again for the next case.
            Click(s.item, s.keys);
        }
        EXPECT_EQ(SelectedIds(), c.selected) << c.what;
        // The next case clicks on members inside these departments, and they have a label to hit
        // only while their parent is open. The state is tested first, because a click on an open
        // department would close it.
        if (!sales->isExpanded()) Click(sales);
        if (!dev->isExpanded()) Click(dev);
    }
}

TEST_F(OrgTree, CardTimers) {
    OpenAll();
    QTreeWidgetItem* sales = Child(Root(), "Sales");
    QTreeWidgetItem* alice = Child(sales, "Alice");
    // A member: 500 ms, then the card 22 pixels left of the label, in screen coordinates.
    Click(alice);
    EXPECT_EQ(timers.Period(TIMER_MEMBER_CARD), 500);
    // The click on Alice may leave records of its own; only what the tick sends is to be counted.
    engine.Clear();
    tree->OnTimer(TIMER_MEMBER_CARD);
    // The timer works once: its handler stops it, otherwise the card would be asked for again
    // every 500 ms.
    EXPECT_FALSE(timers.Running(TIMER_MEMBER_CARD));
    auto cards = Msgs(1955);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].wParam, 11u);
    const QRect label = tree->GetItemTextRect(alice);
    EXPECT_EQ(QPoint(cards[0].x, cards[0].y), tree->viewport()->mapToGlobal(label.topLeft() - QPoint(22, 0)));
    EXPECT_EQ(cards[0].cx, label.width());

    // A department label: 1.5 s, then the department card for it.
    std::vector<uint32_t> shown;
    // The handler takes the place of the real department card and notes which department was asked
    // for.
    tree->SetDepartCardHandler([&](const tagDEPART_ITEM& d, int) { shown.push_back(d.departmentid); });
    // This click also collapses Sales. The click on its icon below opens it again, and the later
    // click on Alice depends on that.
    Click(sales);
    EXPECT_EQ(timers.Period(TIMER_DEPART_CARD), 1500);
    tree->OnTimer(TIMER_DEPART_CARD);
    EXPECT_EQ(shown, std::vector<uint32_t>{2});

    // Its icon square toggles without a card timer.
    const QRect text = tree->GetItemTextRect(sales);
    const int rowH = tree->visualItemRect(sales).height();
    // The icon takes a square as wide as the row is high, directly left of the label, so half a
    // row height to the left hits its middle.
    ClickAt(QPoint(text.left() - rowH / 2, text.center().y()));
    EXPECT_FALSE(timers.Running(TIMER_DEPART_CARD));
    // The cursor gone elsewhere: no card.
    Click(alice);
    ClickAt(QPoint(5, 390));  // empty space below the nodes
    engine.Clear();
    tree->OnTimer(TIMER_MEMBER_CARD);
    EXPECT_TRUE(Msgs(1955).empty());

    // Picker mode arms none.
    timers.running.clear();
    tree->SetPicker(true);
    Click(alice);
    Click(Child(Root(), "Dev"));
    EXPECT_TRUE(timers.running.empty());
}

// Resting the cursor on a colleague arms the same card timer; the card it asks for follows
// the cursor. Moving within the node does not re-arm it; a department arms nothing.
TEST_F(OrgTree, RestingOnAColleagueShowsTheHoverCard) {
    OpenAll();
    QTreeWidgetItem* sales = Child(Root(), "Sales");
    QTreeWidgetItem* alice = Child(sales, "Alice");
    // Builds the move by hand with no button held, which makes it a hover and not a drag.
    // sendEvent returns after the tree has handled it, so the timers can be checked at once.
    const auto move = [&](QPoint p) {
        QMouseEvent e(QEvent::MouseMove, p, tree->viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(tree->viewport(), &e);
    };
    // The clicks in OpenAll arm department card timers; without this the checks below could see
    // them.
    timers.running.clear();
    move(LabelPoint(alice));
    EXPECT_EQ(timers.Period(TIMER_MEMBER_CARD), 500);
    engine.Clear();
    tree->OnTimer(TIMER_MEMBER_CARD);
    auto cards = Msgs(1955);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].wParam, 11u);
    // A hover card: it belongs to the node's whole row.
    const QRect row = tree->visualItemRect(alice);
    // The row here spans the whole width of the viewport from x = 0; only its top and height come
    // from the item's own rectangle, which need not begin at the left edge.
    EXPECT_EQ(QRect(cards[0].rowX, cards[0].rowY, cards[0].rowCx, cards[0].rowCy),
              QRect(tree->viewport()->mapToGlobal(QPoint(0, row.top())), QSize(tree->viewport()->width(), row.height())));

    timers.running.clear();
    // Four pixels to the right is still on Alice's label, so the node under the cursor has not
    // changed.
    move(LabelPoint(alice) + QPoint(4, 0));
    EXPECT_FALSE(timers.Running(TIMER_MEMBER_CARD));
    move(LabelPoint(sales));
    EXPECT_FALSE(timers.Running(TIMER_MEMBER_CARD));
    // Left before the timer: no card.
    move(LabelPoint(alice));
    // The tick is called by hand below although the cursor has left; the handler itself has to
    // notice that Alice is no longer under it.
    move(QPoint(5, 390));
    engine.Clear();
    tree->OnTimer(TIMER_MEMBER_CARD);
    EXPECT_TRUE(Msgs(1955).empty());
    // The picker's tree shows no cards.
    tree->SetPicker(true);
    timers.running.clear();
    // Bob has not been hovered yet, so a missing timer is due to picker mode and not to the rule
    // against re-arming within a node.
    move(LabelPoint(Child(sales, "Bob")));
    EXPECT_FALSE(timers.Running(TIMER_MEMBER_CARD));
}

// The presence the icon shows is the node's accessible description, and follows it.
TEST_F(OrgTree, PresenceIsTheColleaguesDescription) {
    OpenAll();
    QTreeWidgetItem* sales = Child(Root(), "Sales");
    // Looks the node up by name on each call, since a change of presence can move it among its
    // siblings.
    const auto described = [&](const char* name) {
        return Child(sales, QString::fromLatin1(name))->data(0, Qt::AccessibleDescriptionRole).toString();
    };
    EXPECT_EQ(described("Alice"), PresenceText(0));
    EXPECT_EQ(described("Bob"), PresenceText(4));
    EXPECT_EQ(described("Carol"), PresenceText(1));
    tree->UpdateUserStatus(11, 2, true);
    EXPECT_EQ(described("Alice"), PresenceText(2));
    // Guards the check above: if both states had the same text, it would pass without any update.
    EXPECT_NE(PresenceText(2), PresenceText(0));
    EXPECT_EQ(PresenceText(10), PresenceText(0)) << "a phone counts as on-line";
    EXPECT_EQ(PresenceText(3), PresenceText(4)) << "hidden shows as off-line";
    // The role holds no value at all, which is stricter than an empty text.
    EXPECT_FALSE(Root()->data(0, Qt::AccessibleDescriptionRole).isValid()) << "departments have none";
}

TEST_F(OrgTree, DoubleClickAndEnterOpenTheChat) {
    OpenAll();
    QTreeWidgetItem* alice = Child(Child(Root(), "Sales"), "Alice");
    engine.Clear();
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, LabelPoint(alice));
    auto open = Msgs(1950);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].wParam, 11u);
    // The key presses below act on the current item, so the double click must have made Alice
    // current.
    EXPECT_EQ(tree->currentItem(), alice);

    engine.Clear();
    QTest::keyClick(tree.get(), Qt::Key_Return);
    ASSERT_EQ(Msgs(1950).size(), 1u);
    // With Ctrl the same key asks for message 1957 instead of opening the chat.
    QTest::keyClick(tree.get(), Qt::Key_Return, Qt::ControlModifier);
    auto locate = Msgs(1957);
    ASSERT_EQ(locate.size(), 1u);
    EXPECT_EQ(locate[0].wParam, 11u);

    // A department opens nothing; picker mode opens nothing.
    engine.Clear();
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, LabelPoint(Child(Root(), "Sales")));
    tree->SetPicker(true);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, LabelPoint(alice));
    EXPECT_TRUE(Msgs(1950).empty());
}

TEST_F(OrgTree, SearchResultLineRunsTheServerSearch) {
    int server = 0;
    std::vector<bool> clears;
    // The first function runs the server search; the second is told whether to keep something when
    // a real colleague is opened. Counting the calls shows which of the two paths OpenItem took.
    TreeSearchHook hook{[&] { ++server; }, [&](bool keep) { clears.push_back(keep); }};
    tree->SetSearchHook(&hook);
    tagDEPART_MEMBER_ITEM line;  // department 0, user 0: the server-search line
    line.userinfo.realname = "Search the server";
    ::HTREEITEM node = tree->Ctrl().InsertItem(u"Search the server", 0, 0, TVI_ROOT);
    // The text does not make the node a search line; the attached record with both ids 0 does.
    tree->Filler().SetDepartMemberItemData(&tree->Ctrl(), node, line);
    tree->OpenItem(CTreeDepart::ItemOf(node));
    EXPECT_EQ(server, 1);
    EXPECT_TRUE(Msgs(1950).empty());
    OpenAll();
    tree->OpenItem(Child(Child(Root(), "Sales"), "Alice"));
    // Exactly one entry: opening Alice called the second function with true, and the search line
    // before it did not call it.
    EXPECT_EQ(clears, std::vector<bool>{true});
    EXPECT_EQ(Msgs(1950).size(), 1u);
}

TEST_F(OrgTree, DragsCarryIdsAndOnlyOwnDragsAreTaken) {
    OpenAll();
    QTreeWidgetItem* sales = Child(Root(), "Sales");
    QTreeWidgetItem* alice = Child(sales, "Alice");
    QTreeWidgetItem* carol = Child(sales, "Carol");
    // With nothing selected, the drag carries just the node it starts on. Type 1 marks a
    // department, type 0 a member.
    tree->SelectAll(false);
    const auto one = tree->DragEntries(sales);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].type, 1u);
    EXPECT_EQ(one[0].id, 2u);
    Click(alice);
    Click(carol, Qt::ControlModifier);
    // Starting on one of the selected nodes takes the whole selection, in the order of the tree:
    // Alice, then Carol.
    const auto two = tree->DragEntries(alice);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].type, 0u);
    EXPECT_EQ(two[0].id, 11u);
    EXPECT_EQ(two[1].id, 13u);
    std::unique_ptr<QMimeData> data = tree->DragData(alice);
    ASSERT_TRUE(data);
    const QByteArray block = data->data("DropVideoData");
    // The size has to be right before the block is indexed and decoded, so a wrong one ends the
    // test here.
    ASSERT_EQ(block.size(), 5 + 16);
    EXPECT_EQ(block[0], 1);
    std::vector<srvlink::DropItem> back;
    ASSERT_TRUE(srvlink::DecodeDropVideoData(block.constData(), size_t(block.size()), back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].id, 13u);

    // A drag from elsewhere, even of the same format, is refused.
    QMimeData foreign;
    // The bytes are the very ones the tree made, but the tree has no drag of its own running; the
    // format alone must not be enough.
    foreign.setData("DropVideoData", block);
    QDragEnterEvent enter(LabelPoint(alice), Qt::CopyAction, &foreign, Qt::LeftButton, {});
    QCoreApplication::sendEvent(tree->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());

    // Files from the file manager dropped on a colleague are reported.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/report.txt")});
    QDragEnterEvent filesEnter(LabelPoint(alice), Qt::CopyAction, &files, Qt::LeftButton, {});
    // The enter comes before the drop, as in a real drag, and the tree must accept it.
    QCoreApplication::sendEvent(tree->viewport(), &filesEnter);
    EXPECT_TRUE(filesEnter.isAccepted());
    QDropEvent drop(QPointF(LabelPoint(alice)), Qt::CopyAction, &files, Qt::LeftButton, {});
    engine.Clear();
    QCoreApplication::sendEvent(tree->viewport(), &drop);
    auto dropped = Msgs(1973);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].wParam, 11u);
}

TEST_F(OrgTree, OrganisationChanges) {
    OpenAll();
    QTreeWidgetItem* sales = Child(Root(), "Sales");
    Click(sales);  // collapses: the current item
    Click(sales);  // opens again
    // A department added under the current item shows at once.
    tagDEPART_ITEM added;
    added.departmentid = 9;
    added.departmentname = "Export";
    added.parentid = 2;
    added.state = 1;
    // The result 1 says the tree took the message. Sales is department 2, the parent named in the
    // record, so the new node belongs under it.
    ASSERT_EQ(tree->OrgMessage(TM_DEPART_ITEM, 0, reinterpret_cast<intptr_t>(&added)), 1);
    QTreeWidgetItem* exportNode = Child(sales, "Export");
    ASSERT_TRUE(exportNode);
    EXPECT_TRUE(sales->isExpanded());

    // A user's record changes its nodes; messages reach the tree as window events too.
    tagUserInfo alice;
    ASSERT_TRUE(store->GetUserInfo(11, alice, false));
    alice.realname = "Alice B";
    // The event carries only the address of the record. That works with a local variable because
    // sendEvent handles the event before it returns; a posted event would reach the tree later.
    qzplat::CMessageEvent ev(TM_USER_INFO, 0, reinterpret_cast<intptr_t>(&alice));
    QCoreApplication::sendEvent(tree.get(), &ev);
    // The opening bracket is part of the prefix, so the old title "Alice (sig of alice)" cannot
    // match.
    EXPECT_TRUE(Child(sales, "Alice B ("));

    // Member counts go on to the count receiver.
    struct Receiver : QObject {
        uint32_t count = 0;
        bool event(QEvent* e) override {
            if (e->type() != qzplat::CMessageEvent::TypeFor(TM_DEPART_COUNT)) return QObject::event(e);
            count = reinterpret_cast<tagDEPART_ITEM*>(static_cast<qzplat::CMessageEvent*>(e)->lParam)->usercount;
            return true;
        }
    } receiver;
    tree->SetCountReceiver(&receiver);
    tagDEPART_ITEM count;
    count.departmentid = 2;
    count.usercount = 42;
    tree->OrgMessage(TM_DEPART_COUNT, 0, reinterpret_cast<intptr_t>(&count));
    EXPECT_EQ(receiver.count, 42u);
    EXPECT_EQ(tree->LastUserCount().usercount, 42u);

    // Departments-only trees ignore memberships.
    tree->SetDepartsOnly(true);
    tagDEPART_MEMBER_ITEM joined;
    joined.departmentid = 2;
    ASSERT_TRUE(store->GetUserInfo(15, joined.userinfo, false));
    // The result 0 says the message was not taken. The same record is sent again below with the
    // mode off, which shows that the mode alone kept Eve out.
    EXPECT_EQ(tree->OrgMessage(TM_DEPART_MEMBER, 0, reinterpret_cast<intptr_t>(&joined)), 0);
    EXPECT_FALSE(Child(sales, "Eve"));
    tree->SetDepartsOnly(false);
    tree->OrgMessage(TM_DEPART_MEMBER, 0, reinterpret_cast<intptr_t>(&joined));
    EXPECT_TRUE(Child(sales, "Eve"));
}

TEST_F(OrgTree, PresenceReachesEveryNodeOfTheUserAlsoAfterNewNodes) {
    OpenAll();
    QTreeWidgetItem* sales = Child(Root(), "Sales");
    // Returns the normal image of a node, or -1 if the call sets none.
    auto image = [&](QTreeWidgetItem* node) {
        int normal = -1, selected = -1;
        tree->Ctrl().GetItemImage(CTreeDepart::Handle(node), normal, selected);
        return normal;
    };
    tree->UpdateUserStatus(11, 4, true);
    QTreeWidgetItem* alice = Child(sales, "Alice");
    EXPECT_EQ(image(alice), QZ_Base::GetUserItemImage(0, 4));
    EXPECT_EQ(sales->indexOfChild(alice), 1);  // behind the away colleague, before Bob by name
    // Eve joins Sales, then her own department opens: both of her nodes follow her presence.
    tagDEPART_MEMBER_ITEM joined;
    joined.departmentid = 2;
    ASSERT_TRUE(store->GetUserInfo(15, joined.userinfo, false));
    tree->OrgMessage(TM_DEPART_MEMBER, 0, reinterpret_cast<intptr_t>(&joined));
    QTreeWidgetItem* tools = Child(Child(Root(), "Dev"), "Tools");
    ASSERT_TRUE(tools);
    // OpenAll leaves Tools closed, so Eve's second node is made only now, after the one in Sales.
    // The update must find both, though they were made at different times and in different ways.
    Click(tools);
    tree->UpdateUserStatus(15, 2, false);
    for (QTreeWidgetItem* eve : {Child(sales, "Eve"), Child(tools, "Eve")}) {
        ASSERT_TRUE(eve);
        EXPECT_EQ(image(eve), QZ_Base::GetUserItemImage(0, 2));
        // The record kept with the node must change too, not just the icon.
        EXPECT_EQ(tree->Member(eve)->userinfo.status, 2);
    }
}

TEST_F(OrgTree, PhoneIconWithThePermission) {
    OpenAll();
    QTreeWidgetItem* alice = Child(Child(Root(), "Sales"), "Alice");
    // On Alice's row, but 8 pixels from the right edge, where the phone icon appears.
    const QPoint right(tree->viewport()->width() - 8, LabelPoint(alice).y());
    QTest::mouseMove(tree->viewport(), right);
    EXPECT_EQ(tree->PhoneItem(), nullptr);  // not allowed
    host.SetPermission(1089, 1);
    // One pixel aside, so that the tree gets a move to a new position and looks at the permission
    // again.
    QTest::mouseMove(tree->viewport(), right + QPoint(-1, 0));
    EXPECT_EQ(tree->PhoneItem(), alice);
    EXPECT_EQ(timers.Period(TIMER_PHONE_ICON), 500);
    EXPECT_EQ(tree->PhoneRect().left(), tree->viewport()->width() - kRightIconWidth + 2);
    engine.Clear();
    ClickAt(right);
    auto phone = Msgs(1975);
    ASSERT_EQ(phone.size(), 1u);
    // The click on the icon sends the phone message, with Alice's user id in lParam.
    EXPECT_EQ(phone[0].wParam, 3u);
    EXPECT_EQ(phone[0].lParam, 11);
    // Off the nodes: the tick removes the icon.
    QTest::mouseMove(tree->viewport(), QPoint(5, 390));
    EXPECT_EQ(tree->PhoneItem(), nullptr);
}

TEST_F(OrgTree, ContextMenuForTheNodeUnderTheCursor) {
    OpenAll();
    QTreeWidgetItem* dev = Child(Root(), "Dev");
    QTreeWidgetItem* me = Child(dev, "Me");
    QTreeWidgetItem* dan = Child(dev, "Dan");
    // The command the tracker picks; 0 closes the menu without a choice.
    unsigned pick = 0;
    std::vector<bool> chatEnabled;
    // Takes the place of the pop-up menu, which would wait for a user. It notes whether command
    // 2035 is enabled and returns the action to run, or null for none.
    tree->SetMenuTracker([&](QMenu& menu, QPoint) -> QAction* {
        if (QAction* chat = orgwin::Find(menu, 2035)) chatEnabled.push_back(chat->isEnabled());
        return pick ? orgwin::Find(menu, pick) : nullptr;
    });
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, LabelPoint(me));
    // The comparison also proves that the menu came up exactly once.
    EXPECT_EQ(chatEnabled, std::vector<bool>{false});  // the own node
    pick = 2035;
    engine.Clear();
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, LabelPoint(dan));
    auto open = Msgs(1950);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].wParam, 14u);
    EXPECT_TRUE(engine.journal.Has("CountAppUse APPCOUNT_6"));

    // Two selected colleagues: the several-colleagues menu wherever the click lands.
    Click(dan);
    // Both stand in Dev, so Ctrl may add the second. The pick is still 2035, but for two
    // colleagues it leads to message 1966 with both users instead of 1950.
    Click(me, Qt::ControlModifier);
    engine.Clear();
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, QPoint(5, 390));
    auto group = Msgs(1966);
    ASSERT_EQ(group.size(), 1u);
    EXPECT_EQ(group[0].users.size(), 2u);
}

}  // namespace
