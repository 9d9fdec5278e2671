// The tab layout pages: the host's tabs of each set, clicks, moves with their locks, and the
// save into the application index and the host's records, or into the two layout files.
#include <QPushButton>
#include <QTest>

#include <list>
#include <map>

#include "ImStoreFixture.h"
#include "SettingTestSupport.h"
#include "setting/FaceLayout.h"
#include "setting/ListCtrls.h"
#include "srvlink/DBManager.h"

namespace {

using namespace setting;
using settingtest::Pump;
using settingtest::ReadFile;
using settingtest::WriteFile;

// Builds tab records as the host would hold them, opens the settings dialog on its tab layout
// pages and reads the rows back from the list control. The fixture's m_tabs is the host's own
// list: the dialog fills its rows from it and a save writes the new order and visibility back into
// it. Tests change rows through the page's click handler and move buttons, then apply, and compare
// the store index, m_tabs and the messages the host received. When m_tabs is empty at the save,
// the two XML layout files are changed instead, and the last test drives that rewrite directly.
// The store must be connected before a page saves, which SetUp sees to.
tagTabPanel Tab(int id, const char* name, int kind, uint8_t hidden = 0, uint8_t locked = 0, int sort = 0) {
    tagTabPanel t;
    t.id = id;
    t.name = QString::fromUtf8(name).toStdU16String();
    t.kind = int16_t(kind);
    t.hidden = hidden;
    t.forced = locked;
    t.sortId = sort;
    return t;
}

// Adds a temporary store to the dialog fixture, so a save has real index rows to update.
class FaceLayouts : public settingtest::DialogFixture {
protected:
    // The databases are created first, because that call supplies the path in m_files that the
    // connection needs. A failed ASSERT here ends SetUp, and GoogleTest then skips the test body
    // but still runs TearDown.
    void SetUp() override {
        DialogFixture::SetUp();
        ASSERT_TRUE(imstore::CreateStoreDatabases(m_dir.Path(), m_files));
        ASSERT_TRUE(CDBManager::GetInstance()->ConnectStructDb(m_files.structure));
        m_state.microBlog = 1;
    }
    // Runs in the reverse order of SetUp: the database manager is released last, so it still
    // exists while the dialog fixture cleans up.
    void TearDown() override {
        DialogFixture::TearDown();
        CDBManager::ReleaseInstance();
    }
    // Works for a first opening and a repeated one: a missing dialog is made, one already created
    // is re-activated through OnActive, and one only made is opened. Portal and community are both
    // requested because tests read those pages too.
    CSetting& OpenFaces(int index = 0) {
        CSetting& d = m_dialog ? *m_dialog : Make();
        tagActivation r = Request(2, index);
        r.portal = true;
        r.community = true;
        if (d.IsCreated()) d.OnActive(r);
        else d.Open(r);
        Pump();
        return d;
    }
    // The cast is unchecked, so the slot must be one of the three SLOT_FACE_ pages and OpenFaces
    // must have run before.
    CFaceLayout* Page(PageSlot slot = SLOT_FACE_OWN) { return static_cast<CFaceLayout*>(m_dialog->Page(slot)); }
    // Column 2 holds the tab's name. Rows are read from top to bottom, so comparing the result
    // checks the order as well as the content.
    std::vector<QString> Names(PageSlot slot = SLOT_FACE_OWN) {
        std::vector<QString> names;
        CListCtrlCool* list = Page(slot)->List();
        for (int i = 0; i < list->topLevelItemCount(); ++i) names.push_back(list->topLevelItem(i)->text(2));
        return names;
    }
    // Calls the page's handler directly, without a mouse event. Column 0 stands for the check box
    // and counts as a change; column 2 only selects the row.
    void Click(int row, int column) {
        Page()->OnRowClicked(row, column);
    }
    // A click on the list as the user makes it, in the middle of the row's name.
    void ClickName(int row) {
        CListCtrlCool* list = Page()->List();
        QRect r = list->visualItemRect(list->topLevelItem(row));
        // The event goes to the viewport because visualItemRect gives viewport coordinates; sent
        // to the list itself it would be offset by the header.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(100, r.center().y()));
        Pump();
    }
    // Each row starts with sort number 50, a value no save in these tests produces, so a row still
    // at 50 was not written.
    void AddIndex(uint32_t id) {
        tagEnterpriseIndex e;
        e.id = id;
        e.indexname = "Tab " + std::to_string(id);
        e.type = 1;
        e.valid = 1;
        e.sortid = 50;
        ASSERT_TRUE(CDBManager::GetInstance()->UpdateEnterpriseIndex(e));
    }
    // Maps each id to its hidden flag and sort number, so the order in which the store returns
    // rows does not matter. EXPECT is used since ASSERT cannot appear in a function that returns a
    // value.
    std::map<uint32_t, std::pair<bool, int>> Index() {
        std::list<tagEnterpriseIndex> all;
        EXPECT_TRUE(CDBManager::GetInstance()->SelectAllEnterpriseIndex(all));
        std::map<uint32_t, std::pair<bool, int>> out;
        for (const auto& e : all) out[e.id] = {e.cIsHide, e.sortid};
        return out;
    }

    imstore::TempFolder m_dir;
    imstore::StoreFiles m_files;
};

// The kind picks the page: 1 the own set, 2 the portal, 3 the community. Within a page the host's
// order stays, so Knowledge, third in m_tabs, becomes row 1 behind Messages.
TEST_F(FaceLayouts, EachPageShowsItsSetInTheHostsOrder) {
    m_tabs = {Tab(1, "Messages", 1), Tab(2, "Portal home", 2), Tab(3, "Knowledge", 1, 1, 1), Tab(4, "Zone", 3)};
    OpenFaces();
    EXPECT_EQ(Names(), (std::vector<QString>{"Messages", "Knowledge"}));
    EXPECT_EQ(Names(SLOT_FACE_PORTAL), std::vector<QString>{"Portal home"});
    EXPECT_EQ(Names(SLOT_FACE_COMMUNITY), std::vector<QString>{"Zone"});
    CListCtrlCool* list = Page()->List();
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked);
    // The check box shows visibility, the inverse of the record's hidden flag: Knowledge has
    // hidden 1 and so is unchecked.
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(list->IsLocked(0));
    EXPECT_TRUE(list->IsLocked(1));
    // Column 4 carries the lock as text, next to the lock that the list control keeps for the row.
    EXPECT_EQ(list->topLevelItem(1)->text(4), QStringLiteral("1"));
    EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
    EXPECT_FALSE(Page()->UpButton()->isEnabled());
    EXPECT_TRUE(Page()->DownButton()->isEnabled());
}

TEST_F(FaceLayouts, ClicksOnNamesSelectAndClicksOnCheckBoxesCount) {
    m_tabs = {Tab(1, "A", 1), Tab(2, "B", 1), Tab(3, "C", 1, 0, 1)};
    CSetting& d = OpenFaces();
    ClickName(1);
    EXPECT_EQ(Page()->CurrentRow(), 1);
    EXPECT_TRUE(Page()->UpButton()->isEnabled());
    EXPECT_TRUE(Page()->DownButton()->isEnabled());
    EXPECT_FALSE(d.IsApplyEnabled());
    // A locked row ignores the click.
    ClickName(2);
    EXPECT_EQ(Page()->CurrentRow(), 1);
    // Going straight to the handler passes the lock that stopped the mouse click. Row 2 is the
    // last, so the down button goes off, yet selecting alone still leaves Apply disabled.
    Click(2, 2);  // as reported for the last row
    EXPECT_FALSE(Page()->DownButton()->isEnabled());
    EXPECT_FALSE(d.IsApplyEnabled());
    Click(0, 0);
    EXPECT_TRUE(d.IsApplyEnabled());
    EXPECT_TRUE(Page()->IsChanged());
}

// Sort numbers count down from the number of rows: with three rows, row 0 gets 3 - 0 = 3, row 1
// gets 2 and row 2 gets 1.
TEST_F(FaceLayouts, MovesAndTheSaveIntoTheIndexAndTheHostRecords) {
    for (uint32_t id : {11u, 12u, 13u}) AddIndex(id);
    // The portal record sits between the own ones, so row numbers and positions in m_tabs differ:
    // B is row 1 but m_tabs[2]. A save that used the row as position would hit the wrong record.
    m_tabs = {Tab(11, "A", 1, 0, 0, 30), Tab(99, "Portal", 2, 0, 0, 7), Tab(12, "B", 1, 1, 0, 20),
              Tab(13, "C", 1, 0, 0, 10)};
    CSetting& d = OpenFaces();
    // Saving without a change writes nothing.
    d.OnBtnapply();
    EXPECT_EQ(Index()[11], std::make_pair(false, 50));
    EXPECT_EQ(m_host.Count(WM_SETTING_CHANGED), 0u);

    Page()->DownButton()->click();  // A below B
    EXPECT_EQ(Names(), (std::vector<QString>{"B", "A", "C"}));
    EXPECT_EQ(Page()->CurrentRow(), 1);
    EXPECT_EQ(Page()->List()->currentItem()->text(2), QStringLiteral("A"));
    // B is hidden, so its cleared check box has to travel with the name to row 0.
    EXPECT_EQ(Page()->List()->topLevelItem(0)->checkState(0), Qt::Unchecked);
    EXPECT_TRUE(d.IsApplyEnabled());
    d.OnBtnapply();
    auto index = Index();
    EXPECT_EQ(index[12], std::make_pair(true, 3));
    EXPECT_EQ(index[11], std::make_pair(false, 2));
    EXPECT_EQ(index[13], std::make_pair(false, 1));
    // The records are updated in place and m_tabs is not reordered, so B is still entry 2 and now
    // carries sort number 3.
    EXPECT_EQ(m_tabs[2].sortId, 3);
    EXPECT_EQ(m_tabs[2].hidden, 1);
    EXPECT_EQ(m_tabs[0].sortId, 2);
    EXPECT_EQ(m_tabs[3].sortId, 1);
    EXPECT_EQ(m_tabs[1].sortId, 7) << "another set's record is not touched";
    // One message for two applies: the unchanged save sent none. Comparing the whole flag array
    // also shows that byte 13 is the only one set.
    ASSERT_EQ(m_host.changes.size(), 1u);
    tagSettingChange expected;
    expected.flags[13] = 1;
    EXPECT_EQ(m_host.changes[0].flags, expected.flags);
}

// IsLocked is asked by row number, so a move has to carry the lock along with the tab, or the lock
// would stay on the row and fall on another tab.
TEST_F(FaceLayouts, ALockedRowMovedKeepsItsLock) {
    m_tabs = {Tab(1, "Locked", 1, 0, 1), Tab(2, "Free", 1), Tab(3, "Last", 1)};
    OpenFaces();
    // Row 0, current after the fill, is the locked one.
    Page()->DownButton()->click();
    CListCtrlCool* list = Page()->List();
    EXPECT_EQ(Names(), (std::vector<QString>{"Free", "Locked", "Last"}));
    EXPECT_FALSE(list->IsLocked(0));
    EXPECT_TRUE(list->IsLocked(1));
    EXPECT_EQ(list->topLevelItem(1)->text(4), QStringLiteral("1"));
    EXPECT_FALSE(list->topLevelItem(1)->flags() & Qt::ItemIsUserCheckable);
    // A free row moved past the locked one leaves the lock with it.
    Click(0, 2);
    Page()->DownButton()->click();
    EXPECT_EQ(Names(), (std::vector<QString>{"Locked", "Free", "Last"}));
    EXPECT_TRUE(list->IsLocked(0));
    EXPECT_FALSE(list->IsLocked(1));
    EXPECT_FALSE(list->IsLocked(2));
    // Moving beyond the ends does nothing.
    Click(2, 2);
    // The slot is called directly because the down button is disabled on the last row, and Qt
    // ignores a click on a disabled button.
    Page()->OnMoveDown();
    EXPECT_EQ(Names(), (std::vector<QString>{"Locked", "Free", "Last"}));
}

// TabID 2 appears under both tab types, so a node must be matched by type and id together. The
// Icon attribute and the comment are there to show that unrelated content survives.
const QByteArray kLayout =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<!-- tabs -->\n"
    "<tabpanel>\n"
    "  <TabType TabTypeID=\"0\">\n"
    "    <TabNode TabID=\"1\" Name=\"Messages\" IsVisible=\"1\" TabVisibleIndex=\"0\" Icon=\"a.png\"/>\n"
    "    <TabNode TabID=\"2\" Name=\"Knowledge\" IsVisible=\"1\" TabVisibleIndex=\"1\"/>\n"
    "  </TabType>\n"
    "  <TabType TabTypeID=\"1\">\n"
    "    <TabNode TabID=\"2\" Name=\"Same id, portal\" IsVisible=\"1\" TabVisibleIndex=\"5\"/>\n"
    "  </TabType>\n"
    "</tabpanel>\n";

TEST_F(FaceLayouts, WithoutHostTabsTheLayoutFilesChangeOnlyTheTwoAttributes) {
    const QString panel = CFaceLayout::TabPanelFile(), backup = CFaceLayout::BackupFile();
    EXPECT_TRUE(panel.startsWith(m_user));
    WriteFile(panel, kLayout);
    WriteFile(backup, kLayout);
    // The page shows the host's list; an empty one gives no rows, so the rows come from a
    // fill made over a list that the host then emptied.
    m_tabs = {Tab(2, "Knowledge", 1), Tab(1, "Messages", 1), Tab(7, "No node", 1)};
    CSetting& d = OpenFaces();
    // The dialog works on the host's own list, so emptying it after the fill leaves the rows on
    // screen but makes the save take the file path.
    m_tabs.clear();
    // Marks the page as changed, without which the apply would write nothing; the visibility that
    // gets saved is set by the explicit untick that follows.
    Click(0, 0);
    Page()->List()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    d.OnBtnapply();
    // Every byte of the elements stays; line breaks between the top-level nodes are not kept.
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><!-- tabs --><tabpanel>\n"
        "  <TabType TabTypeID=\"0\">\n"
        "    <TabNode TabID=\"1\" Name=\"Messages\" IsVisible=\"1\" TabVisibleIndex=\"1\" Icon=\"a.png\"/>\n"
        "    <TabNode TabID=\"2\" Name=\"Knowledge\" IsVisible=\"0\" TabVisibleIndex=\"0\"/>\n"
        "  </TabType>\n"
        "  <TabType TabTypeID=\"1\">\n"
        "    <TabNode TabID=\"2\" Name=\"Same id, portal\" IsVisible=\"1\" TabVisibleIndex=\"5\"/>\n"
        "  </TabType>\n"
        "</tabpanel>";
    // Positions count up from 0 here: Knowledge in row 0 gets 0 and Messages in row 1 gets 1. Id 7
    // has no node, and none is added for it.
    EXPECT_EQ(ReadFile(panel).toStdString(), expected.toStdString());
    EXPECT_EQ(ReadFile(backup).toStdString(), expected.toStdString());
}

// Input that is empty or cut off is refused by the return value, while a successful call reports
// through the flag whether anything was altered.
TEST(TabLayoutFile, BadAndMissingNodes) {
    QByteArray out;
    bool changed = true;
    EXPECT_FALSE(ApplyTabLayout("", 0, {{1, true}}, &out, &changed));
    EXPECT_FALSE(ApplyTabLayout("<tabpanel><TabType", 0, {{1, true}}, &out, &changed));
    // The layout has no tab type 2, so there is nothing to change: the call succeeds but reports
    // no change.
    EXPECT_TRUE(ApplyTabLayout(kLayout, 2, {{1, false}}, &out, &changed));
    EXPECT_FALSE(changed);
    // A node without the attributes gets them.
    EXPECT_TRUE(ApplyTabLayout("<tabpanel><TabType TabTypeID=\"1\"><TabNode TabID=\"4\"/></TabType></tabpanel>", 1,
                               {{9, true}, {4, false}}, &out, &changed));
    EXPECT_TRUE(changed);
    // The index is the place in the given list, not among the nodes found: id 9 has no node but
    // still takes 0, so id 4 gets 1.
    EXPECT_EQ(out.toStdString(), std::string("<tabpanel><TabType TabTypeID=\"1\"><TabNode TabID=\"4\" IsVisible=\"0\" "
                              "TabVisibleIndex=\"1\"/></TabType></tabpanel>"));
}

}  // namespace
