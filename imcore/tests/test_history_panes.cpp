// The partner tree and the conversation list of the message history window, on a real store.
#include <QTest>

#include "HistoryFixture.h"
#include "ImLang.h"

using namespace histtest;

namespace {

class HistoryTreeTest : public HistoryTest {
protected:
    void SetUp() override {
        HistoryTest::SetUp();
        pane = std::make_unique<CDlgMsgHisUser>(*window);
    }
    CTreeMsgHisUser& Tree() { return pane->Tree(); }
    QStringList Children(uint32_t kind) {
        QStringList out;
        QTreeWidgetItem* c = Tree().Category(kind);
        for (int i = 0; i < c->childCount(); ++i) out << c->child(i)->text(0);
        return out;
    }
    std::unique_ptr<CDlgMsgHisUser> pane;
};

TEST_F(HistoryTreeTest, CategoriesInOrderAndChildrenReversed) {
    ASSERT_EQ(7, Tree().topLevelItemCount());
    const uint32_t kinds[] = {14, 1, 3, 2, 5, 4, 7};
    for (int i = 0; i < 7; ++i) {
        // Top-level items carry their message kind in this role, while conversations below them
        // carry the partner id in the same role. The order is fixed and isn't the numeric one: 14,
        // which gathers several kinds, comes first.
        EXPECT_EQ(kinds[i], Tree().topLevelItem(i)->data(0, CTreeMsgHisUser::KindOrIdRole).toUInt());
        EXPECT_EQ(17, Tree().topLevelItem(i)->data(0, CTreeMsgHisUser::ImageRole).toInt());
    }
    Line(1, K(11), K(10), "2013-05-02 10:00:00", "hi alice");
    Line(1, K(12), K(10), "2013-05-03 10:00:00", "hi bob");
    Line(1, K(10), K(13), "2013-05-04 10:00:00", "hi carol");
    Line(1, K(10), K(14), "2012-05-04 10:00:00", "out of range");
    // The icon opens the category; the store gives the newest first, the tree ends oldest first.
    Tree().OnLeftButton(Tree().Category(1), true);
    EXPECT_EQ((QStringList{"Alice", "Bob", "Carol"}), Children(1));
    EXPECT_TRUE(Tree().Category(1)->isExpanded());
    EXPECT_EQ(16, Tree().Category(1)->data(0, CTreeMsgHisUser::ImageRole).toInt());
    EXPECT_TRUE(window->shown.empty());
    Tree().OnLeftButton(Tree().Category(1), true);
    EXPECT_FALSE(Tree().Category(1)->isExpanded());
    EXPECT_EQ(17, Tree().Category(1)->data(0, CTreeMsgHisUser::ImageRole).toInt());
    // The text shows the category's list; under "all" the sub-kind is reset first.
    window->state.subKind = 2;
    Tree().OnLeftButton(Tree().Category(14), false);
    ASSERT_EQ(1u, window->shown.size());
    EXPECT_EQ(14u, window->shown[0].kind);
    EXPECT_TRUE(window->shown[0].key.IsEmpty());
    EXPECT_EQ(0u, window->shown[0].subKind);
    EXPECT_FALSE(window->shown[0].fromOutside);
}

TEST_F(HistoryTreeTest, ConversationUnderAllTakesRowKind) {
    Line(2, K(11), K(77), "2013-05-02 10:00:00", "group line", "Alice", "Team");
    Line(1, K(11), K(10), "2013-05-01 10:00:00", "one line");
    Tree().OnLeftButton(Tree().Category(14), true);
    ASSERT_EQ(2, Tree().Category(14)->childCount());
    QTreeWidgetItem* group = Tree().Category(14)->child(1);  // newest: last
    // The item holds just the id 77, not that the conversation is a group. Its kind is found again
    // from the matching row on a click, which gives sub-kind 2 while the kind stays 14; Resolved()
    // then yields 2.
    EXPECT_EQ(77u, group->data(0, CTreeMsgHisUser::KindOrIdRole).toUInt());
    Tree().OnLeftButton(group, false);
    ASSERT_EQ(1u, window->shown.size());
    EXPECT_EQ(14u, window->shown[0].kind);
    EXPECT_EQ(2u, window->shown[0].subKind);
    EXPECT_EQ(77u, window->shown[0].key.id);
    EXPECT_EQ(2u, window->state.Resolved());
    // The right button on a conversation shows it as well.
    Tree().OnRightButton(Tree().Category(14)->child(0));
    EXPECT_EQ(11u, window->shown.back().key.id);
    EXPECT_EQ(1u, window->shown.back().subKind);
}

TEST_F(HistoryTreeTest, GoneRowShowsCategoryListAndDuplicatesTakeFirst) {
    Line(1, K(11), K(10), "2013-05-02 10:00:00", "x");
    Tree().OnLeftButton(Tree().Category(1), true);
    // The conversation is deleted in the store while its item is still in the tree. The click no
    // longer finds a row, so it falls back to the category's list: kind 1 with an empty key.
    store->DeleteMsgItem(RES_MSG_SINGLE, K(11));
    Tree().OnLeftButton(Tree().Category(1)->child(0), false);
    EXPECT_EQ(1u, window->shown.back().kind);
    EXPECT_TRUE(window->shown.back().key.IsEmpty());

    // Two rows share name and id and differ in kind and text id. The first one wins, so the result
    // is kind 2 and the key's text stays empty instead of "second".
    std::list<tagMSG_SHOW> rows(2);
    rows.front().key = K(5), rows.front().name = "Same", rows.front().kind = 2;
    rows.back().key = K(5), rows.back().name = "Same", rows.back().kind = 3;
    rows.back().key.text = "second";
    uint32_t kind = 14;
    tagCmdPacketKey key;
    EXPECT_EQ(2u, CTreeMsgHisUser::FindConversationRow(store, kind, rows, "Same", 5, 5, key));
    EXPECT_TRUE(key.text.empty());
    // Names are compared with regard to case: "same" matches neither row, and 0 means not found.
    EXPECT_EQ(0u, CTreeMsgHisUser::FindConversationRow(store, kind, rows, "same", 5, 5, key));
    // A department broadcast under the broadcasts.
    rows.front().marker = "depart_broad";
    kind = 5;
    // The kind is passed by reference and may be changed: the marker on the row turns 5 into 6.
    // The return value isn't needed here.
    CTreeMsgHisUser::FindConversationRow(store, kind, rows, "Same", 5, 5, key);
    EXPECT_EQ(6u, kind);
}

TEST_F(HistoryTreeTest, MobileNames) {
    // Users 11 (role 5, a number) and 12 (role 6, higher than the signed-in user's 5), 13 without one.
    auto setUser = [&](uint32_t id, const char* mobile, uint8_t role) {
        tagUserInfo u;
        // The stored user is read first so that only the number and the role change and the other
        // fields are written back as they were.
        ASSERT_TRUE(store->GetUserInfo(id, u, false));
        u.mobile = mobile;
        u.role = role;
        ASSERT_TRUE(store->UpdateUserItem(u));
    };
    setUser(11, "13800000011", 5);
    setUser(12, "13800000012", 6);
    setUser(13, "", 5);
    struct Case {
        uint32_t id;
        const char* name;
        const char* shown;
    } cases[] = {
        {11, "Alice", "Alice(13800000011)"},
        {12, "Bob", "Bob"},
        {13, "Carol", "Carol()"},
        {11, "", "alice"},
    };
    // Under kind 4 the number follows the name. Bob's is left out because his role 6 is above the
    // 5 passed in; Carol's empty number still gives "()"; an empty row name is replaced by "alice"
    // from the store, without a number. Under kind 1 the row name comes back unchanged, even when
    // empty.
    for (const Case& c : cases) {
        tagMSG_SHOW row;
        row.key = K(c.id);
        row.name = c.name;
        EXPECT_EQ(QString::fromUtf8(c.shown), CTreeMsgHisUser::GetRowName(store, 4, row, 5)) << c.id << c.name;
        EXPECT_EQ(QString::fromUtf8(c.name), CTreeMsgHisUser::GetRowName(store, 1, row, 5));
    }
}

TEST_F(HistoryTreeTest, RangeChangeRefillsOnlyExpandedCategories) {
    Line(1, K(11), K(10), "2013-05-02 10:00:00", "a");
    Line(3, K(11), K(88), "2013-05-02 10:00:00", "t", "Alice", "Temp");
    Tree().OnLeftButton(Tree().Category(1), true);
    Tree().OnLeftButton(Tree().Category(3), true);
    // The second click closes the category but leaves its child in place. That gives one open and
    // one closed category, both filled, before the range changes.
    Tree().OnLeftButton(Tree().Category(3), true);  // closed again
    ASSERT_EQ(1, Tree().Category(1)->childCount());
    ASSERT_EQ(1, Tree().Category(3)->childCount());
    // June contains neither of the two messages. The open category is read again and becomes
    // empty, while the closed one keeps its old child. Refilling must not request a view either.
    window->state.rangeBegin = "2013-06-01 00:00:00";
    window->state.rangeEnd = "2013-06-30 23:59:59";
    Tree().RefillExpandedCategories();
    EXPECT_EQ(0, Tree().Category(1)->childCount());
    EXPECT_EQ(1, Tree().Category(3)->childCount());
    EXPECT_TRUE(window->shown.empty());
}

// Fixture for the list of conversations. The window gets a plain pointer to the page, while the
// fixture stays its owner.
class HistoryListTest : public HistoryTest {
protected:
    void SetUp() override {
        HistoryTest::SetUp();
        page = std::make_unique<CDlgMsgHisList>(*window);
        window->list = page.get();
    }
    QStringList Names() {
        QStringList out;
        for (int i = 0; i < page->List().topLevelItemCount(); ++i) out << page->List().topLevelItem(i)->text(0);
        return out;
    }
    void Select(std::initializer_list<int> rows) {
        // Clearing first makes the given rows the whole selection, so a test can call this
        // repeatedly without rows from the last call remaining.
        page->List().clearSelection();
        for (int r : rows) page->List().topLevelItem(r)->setSelected(true);
    }
    std::unique_ptr<CDlgMsgHisList> page;
};

TEST_F(HistoryListTest, ReversedOrderFiltersAndEscape) {
    Line(1, K(11), K(10), "2013-05-02 10:00:00", "hello alice");
    Line(1, K(12), K(10), "2013-05-03 10:00:00", "hello bob");
    Line(1, K(10), K(11), "2013-05-04 10:00:00", "again alice");
    window->state.kind = 1;
    page->RefreshList();
    // The conversation with the newest message comes last: Bob's is from 3 May, Alice's latest
    // from 4 May. Her count of 2 takes in both directions, received and sent, and the time shown
    // is that of the later message.
    EXPECT_EQ((QStringList{"Bob", "Alice"}), Names());
    EXPECT_EQ("2", page->List().topLevelItem(1)->text(CDlgMsgHisList::COL_COUNT));
    EXPECT_EQ("2013-05-04 10:00:00", page->List().topLevelItem(1)->text(CDlgMsgHisList::COL_TIME));
    page->ContactBox().setText("nobody");
    // Return applies the filters just as RefreshList does. Escape below empties both boxes and
    // also reads the list again, which is why both rows are back without a call to RefreshList.
    QTest::keyClick(page.get(), Qt::Key_Return);
    EXPECT_TRUE(Names().isEmpty());
    page->ContactBox().setText("");
    page->ContentBox().setText("bob");
    page->RefreshList();
    EXPECT_EQ((QStringList{"Bob"}), Names());
    page->ContactBox().setText("nobody");
    QTest::keyClick(page.get(), Qt::Key_Escape);
    EXPECT_TRUE(page->ContactBox().text().isEmpty());
    EXPECT_TRUE(page->ContentBox().text().isEmpty());
    EXPECT_EQ(2, page->List().topLevelItemCount());
}

TEST_F(HistoryListTest, DoubleClickTable) {
    Line(10, K(0), K(10), "2013-05-02 10:00:00", "todo");
    Line(4, T("13900000001"), K(10), "2013-05-02 10:00:00", "sms");
    Line(5, K(11), K(10), "2013-05-02 10:00:00", "broadcast");
    window->state.kind = 7;
    page->RefreshList();
    // The row is found by its kind, kept as the second value of the list in the user role, and not
    // by position, because kind 7 lists different sorts of messages together.
    int todo = -1;
    for (int i = 0; i < page->List().topLevelItemCount(); ++i)
        if (page->List().topLevelItem(i)->data(0, Qt::UserRole).toList().value(1).toUInt() == 10) todo = i;
    ASSERT_GE(todo, 0);
    // The partner of this line has id 0, so it couldn't be used to open the row. Under kind 7 the
    // row's own kind takes the place of the id: the request carries kind 7 and id 10.
    page->OnListDblClk(todo);
    ASSERT_EQ(1u, window->shown.size());
    EXPECT_EQ(7u, window->shown[0].kind);
    EXPECT_EQ(10u, window->shown[0].key.id);

    window->state.kind = 4;
    page->RefreshList();
    ASSERT_EQ(1, page->List().topLevelItemCount());
    // A phone partner has id 0 and is known by its text id alone. Once that column is emptied
    // nothing identifies the row, and a double click is ignored.
    page->OnListDblClk(0);
    EXPECT_EQ(4u, window->shown.back().kind);
    EXPECT_EQ(0u, window->shown.back().key.id);
    EXPECT_EQ("13900000001", window->shown.back().key.text);
    // Id 0 without a text id: nothing.
    page->List().topLevelItem(0)->setText(CDlgMsgHisList::COL_TEXTID, "");
    page->OnListDblClk(0);
    EXPECT_EQ(2u, window->shown.size());
    page->OnListDblClk(5);  // no such row
    EXPECT_EQ(2u, window->shown.size());

    // Under "all" the sub-kind becomes the row kind.
    Line(3, K(11), K(88), "2013-05-02 10:00:00", "t", "Alice", "Temp");
    window->state.kind = 14;
    window->state.subKind = 0;
    page->RefreshList();
    // One row only: the lines of kinds 10, 4 and 5 stored above don't appear under 14, while the
    // temporary group does.
    ASSERT_EQ(1, page->List().topLevelItemCount());
    page->OnListDblClk(0);
    EXPECT_EQ(14u, window->shown.back().kind);
    EXPECT_EQ(3u, window->shown.back().subKind);
    EXPECT_EQ(88u, window->shown.back().key.id);
}

TEST_F(HistoryListTest, MenuByKindAndSelection) {
    Line(4, T("13900000001"), K(10), "2013-05-02 10:00:00", "a");
    Line(4, T("13900000002"), K(10), "2013-05-03 10:00:00", "b");
    Line(2, K(11), K(77), "2013-05-02 10:00:00", "group line", "Alice", "Team");
    auto commands = [&] {
        std::vector<int> out;
        for (auto& e : page->BuildMenu()) out.push_back(e.command);
        return out;
    };
    window->state.kind = 4;
    page->RefreshList();
    // The entries depend on kind and selection. No row gives no menu; one phone row gives 21 and
    // 23; several rows leave just 23, the delete entry; one group row offers 22 as well.
    EXPECT_TRUE(commands().empty());
    Select({0});
    EXPECT_EQ((std::vector<int>{21, 23}), commands());
    EXPECT_EQ(talkhub::LangText("history.menu.deletethis") + "1" + talkhub::LangText("history.menu.thismsg"),
              page->BuildMenu().back().text);
    Select({0, 1});
    EXPECT_EQ((std::vector<int>{23}), commands());
    window->state.kind = 2;
    page->RefreshList();
    Select({0});
    EXPECT_EQ((std::vector<int>{21, 22, 23}), commands());
    // The command works on the selected row, so the group's id 77 must arrive in wParam of the
    // message that opens the chat.
    page->HandleCommand(HL_SENDMSG);
    ASSERT_EQ(1u, Msgs(talkhub::EM_OPEN_GROUP).size());
    EXPECT_EQ(77u, Msgs(talkhub::EM_OPEN_GROUP)[0].wParam);
    page->HandleCommand(HL_SHOW);
    EXPECT_EQ(2u, window->shown.back().kind);
    EXPECT_EQ(77u, window->shown.back().key.id);
}

TEST_F(HistoryListTest, DeleteKeepsOutsideRangeAndOtherContent) {
    Line(1, K(11), K(10), "2013-05-02 10:00:00", "keep me");
    Line(1, K(11), K(10), "2013-05-03 10:00:00", "drop this");
    Line(1, K(10), K(11), "2013-04-03 10:00:00", "drop this but earlier");
    window->state.kind = 1;
    page->ContentBox().setText("drop");
    page->RefreshList();
    Select({0});
    // Deleting follows what the list shows, not the whole conversation. Of the three lines, "keep
    // me" doesn't match the filter and the April line is outside the range, so only one goes and 2
    // remain in the store.
    page->OnDeleteSelected();
    EXPECT_EQ(2, Count(K(11), 1));
    page->ContentBox().setText("");
    page->RefreshList();
    ASSERT_EQ(1, page->List().topLevelItemCount());
    // Without the filter the row counts 1, not 2, since the April line is still stored but not in
    // the range.
    EXPECT_EQ("1", page->List().topLevelItem(0)->text(CDlgMsgHisList::COL_COUNT));
}

TEST_F(HistoryListTest, DeletingOnePhoneConversationKeepsTheOther) {
    Line(4, T("13900000001"), K(10), "2013-05-02 10:00:00", "first");
    Line(4, K(10), T("13900000001"), "2013-05-02 11:00:00", "reply");
    Line(4, T("13900000002"), K(10), "2013-05-03 10:00:00", "second");
    window->state.kind = 4;
    page->RefreshList();
    ASSERT_EQ(2, page->List().topLevelItemCount());
    ASSERT_EQ("13900000001", page->List().topLevelItem(0)->text(CDlgMsgHisList::COL_TEXTID));
    Select({0});
    // Phone conversations share the id 0 and differ only in the text id. Deleting by id alone
    // would take the second number's messages as well. Both directions of the first number must be
    // gone.
    page->HandleCommand(HL_DELETE);
    EXPECT_EQ(0, Count(T("13900000001"), 4));
    EXPECT_EQ(1, Count(T("13900000002"), 4));
    EXPECT_EQ((QStringList{"13900000002"}), Names());
}

}  // namespace

#include <QComboBox>
#include <QPushButton>

#include "DlgMsgHistroy.h"
#include "msgctl/DlgBaseMsgView.h"
#include "qzbase/ServerTime.h"

namespace {


TEST_F(HistoryWindowTest, ListAndPartnerModes) {
    Line(2, K(11), K(77), "2013-05-30 10:00:00", "group line", "Alice", "Team");
    // An empty key selects the list, a key with an id the message page. The part not in use is
    // given an empty geometry, which the checks below use to tell the two modes apart.
    win->ShowMsgHistory(2, tagCmdPacketKey(), true);
    EXPECT_TRUE(win->Button(IDC_DELETE)->isEnabled());
    EXPECT_EQ(1, win->ListPage().List().topLevelItemCount());
    EXPECT_FALSE(win->ListPage().geometry().isEmpty());
    win->ListPage().OnListDblClk(0);
    EXPECT_FALSE(win->Button(IDC_DELETE)->isEnabled());
    EXPECT_EQ(77u, state.key.id);
    EXPECT_TRUE(win->ListPage().geometry().isEmpty());
    EXPECT_FALSE(win->MsgPage().geometry().isEmpty());
    EXPECT_EQ(1, win->MsgPage().m_nPageCount);
    // The web mode and back: the next mode switch enables 1010 again.
    win->ToggleWebMode();
    EXPECT_TRUE(state.web);
    EXPECT_FALSE(win->Button(IDC_EXPORT)->isEnabled());
    win->ToggleWebMode();
    EXPECT_TRUE(state.local);
    EXPECT_TRUE(win->Button(IDC_DELETE)->isEnabled());
    // Opened from outside always lands in local mode.
    win->ToggleWebMode();
    win->ShowMsgHistory(1, K(11), true);
    EXPECT_TRUE(state.local);
}

TEST_F(HistoryWindowTest, ResolvedKindAndChatButton) {
    state.kind = 14;
    state.subKind = 3;
    EXPECT_EQ(3u, state.Resolved());
    struct Case {
        uint32_t kind, sub, id, msg;
    } cases[] = {{1, 0, 11, 1950}, {2, 0, 77, 1948}, {3, 0, 88, 1949}, {3, 0, 0, 0}, {4, 0, 11, 0}, {14, 2, 77, 1948}};
    for (const Case& c : cases) {
        // Messages of the previous case are removed so that the count of 1, or none at all,
        // belongs to this case.
        engine.Clear();
        state.kind = c.kind, state.subKind = c.sub, state.key = K(c.id);
        // The chat message depends on the resolved kind: 1950 for 1, 1948 for 2 and 1949 for 3,
        // with the id in wParam. Kind 14 with sub-kind 2 acts like 2. A 0 in the table means that
        // nothing may be sent, as for id 0 or a phone conversation.
        win->OpenChatWithPartner();
        if (c.msg) {
            ASSERT_EQ(1u, Msgs(c.msg).size()) << c.kind;
            EXPECT_EQ(c.id, Msgs(c.msg)[0].wParam);
        } else {
            EXPECT_TRUE(engine.Messages().empty()) << c.kind;
        }
    }
    // A partner with a text id only stays local.
    win->ShowMsgHistory(4, T("13900000001"), false);
    // The server addresses are built from a numeric id, which this partner lacks, so switching
    // must have no effect.
    win->ToggleWebMode();
    EXPECT_TRUE(state.local);
}

TEST_F(HistoryWindowTest, WebAddresses) {
    struct Case {
        uint32_t kind, sub, id;
        const char* url;
    } cases[] = {
        {2, 0, 42, "http://portal/msg/groupmsg_detail.php?gid=42"},
        {14, 3, 9, "http://portal/msg/tempgroupmsg_detail.php?gid=9"},
        {14, 0, 9, "http://portal/msg"},
        {1, 0, 11, "http://portal/msg/p2pmsg_detail.php?uid=11"},
    };
    // Kind 14 is replaced by its sub-kind: 14 with 3 gives the temporary group's address. Without
    // a sub-kind, or for kind 5 below, there is no detail address and the plain "msg" remains. The
    // base is put in front unchanged, so it has to bring its own slash.
    for (const Case& c : cases)
        EXPECT_EQ(QString::fromLatin1(c.url), BuildWebHistoryUrl("http://portal/", c.kind, c.sub, c.id));
    EXPECT_EQ("msg", BuildWebHistoryUrl("", 5, 0, 1));
}

TEST_F(HistoryWindowTest, RangeChoicesAndHiding) {
    EXPECT_EQ("2013-05-24 00:00:00", state.rangeBegin);
    EXPECT_EQ("2013-05-31 23:59:59", state.rangeEnd);
    win->RangeBox().setCurrentIndex(1);
    // 3 March is 89 days before 31 May. The choice therefore isn't three calendar months back from
    // the end date, which would already lead into February.
    EXPECT_EQ("2013-03-03 00:00:00", state.rangeBegin);
    win->show();
    win->close();
    EXPECT_FALSE(win->isVisible());
}

}  // namespace

namespace {

TEST_F(HistoryWindowTest, ExportReportsByResult) {
    Line(1, K(11), K(10), "2013-05-30 10:00:00", "hello", "ally", "T");
    std::vector<QString> names, prompts;
    QString target;
    // The target is read at the time of the call, so the test can change it between exports. While
    // it is empty the chooser acts as if Cancel had been pressed.
    win->SetFileChooser([&](QWidget*, const QString& name) {
        names.push_back(name);
        return target;
    });
    win->SetPrompter([&](QWidget*, const QString& text) { prompts.push_back(text); });
    // The export runs in the background. Wait() lets it finish, and processEvents() then delivers
    // its result to the window, which shows the notice and enables the button. Without the second
    // step the checks would come too early.
    auto run = [&] {
        win->ExportHistory();
        win->Exporter().Wait();
        QCoreApplication::processEvents();
    };
    win->ShowMsgHistory(1, K(11), true);
    run();  // Cancel: nothing written, nothing said
    EXPECT_TRUE(prompts.empty());
    ASSERT_EQ(1u, names.size());
    EXPECT_TRUE(names[0].startsWith(talkhub::LangFill("history.export.single", {"Alice", ""}))) << names[0].toStdString();
    target = QString::fromStdString(folder.Path() + "/a");
    // The helper isn't used here because the button has to be checked between start and end. The
    // result can't reach the window before processEvents() runs, so the button is reliably still
    // disabled at that point.
    win->ExportHistory();
    EXPECT_FALSE(win->Button(IDC_EXPORT)->isEnabled());
    win->Exporter().Wait();
    QCoreApplication::processEvents();
    EXPECT_TRUE(win->Button(IDC_EXPORT)->isEnabled());
    EXPECT_TRUE(QFile::exists(target + ".txt"));
    // The folder "missing" doesn't exist, so the file can't be created and the export must report
    // failure. The final list holds exactly two notices in order, which also shows that the
    // cancelled run added none.
    target = QString::fromStdString(folder.Path() + "/missing/b.txt");
    run();
    EXPECT_EQ((std::vector<QString>{talkhub::LangText("history.exportok"), talkhub::LangText("history.exportfailed")}),
              prompts);
}

}  // namespace
