// The member lists of the group windows: row order, the member set, the department walk, the
// member menu, the search and the temporary group's receiver pane, over a real store.
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <random>

#include "DlgMulStepStyMemList.h"
#include "DlgTempGroupMulRece.h"
#include "MemberListSupport.h"
#include "PngButton.h"
#include "qzui/QZSkin.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/TranBtn.h"

using namespace chattest;
using chatmsg::MemberListKind;

namespace {

// Sets userid and userinfo.userid to the same id, so a lookup through either field finds the same
// person. The type field keeps its default, which Rows has to read as 0 for the record to count as
// a person.
tagGROUP_MEMBER_ITEM Person(uint32_t id, uint8_t status, GROUP_MEMBER_ROLE role = GROUP_MEMBER_NORMAL) {
    tagGROUP_MEMBER_ITEM r;
    r.groupid = kGroup;
    r.userid = r.userinfo.userid = id;
    r.userinfo.status = status;
    r.userinfo.realname = "P" + std::to_string(id);
    r.userrole = role;
    return r;
}

// Type 1 marks the record as a department. The realname stays unset and the status defaults to 4,
// the same value an offline person has, so a test that places it below such a person relies on the
// type and not on the status.
tagGROUP_MEMBER_ITEM Depart(uint32_t id, uint8_t status = 4) {
    tagGROUP_MEMBER_ITEM r;
    r.groupid = kGroup;
    r.type = 1;
    r.userid = id;
    r.userinfo.status = status;
    return r;
}

// The rows of a list as "p<id>" and "d<id>".
std::vector<std::string> Rows(const chatmsg::CMemberListCtrl& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.ItemCount(); ++i) {
        tagGROUP_MEMBER_ITEM r;
        // A row that RowRecord refuses is left out, so an index into the result equals the list
        // row just as long as each row resolves. RowOf depends on that match.
        if (list.RowRecord(i, r)) out.push_back((r.type ? "d" : "p") + std::to_string(r.userid));
    }
    return out;
}

// P and D build the same labels as Rows, so an expected order can be written with ids: P(10001)
// gives "p10001". The prefix keeps a person and a department with equal ids distinguishable.
std::string P(uint32_t id) { return "p" + std::to_string(id); }
std::string D(uint32_t id) { return "d" + std::to_string(id); }

// Fixture for both panes. It fills the store before each test and leaves building the pane to Open
// or OpenTemp, so that a test can still change owner.local or owner.group before the pane reads
// them.
class MemberPaneTest : public ChatFixture {
protected:
    void SetUp() override {
        ChatFixture::SetUp();
        // Reads bigDepart at this moment, so a derived fixture has to set it before calling this
        // SetUp. A fatal failure here also keeps the test body from running on a half-filled
        // store.
        ASSERT_TRUE(orgfixture::ApplyDownload(*CDBManager::GetInstance(), MemberOrg(bigDepart), files.structure));
    }
    void TearDown() override {
        // The panes go before the host. The receiver pane is a child widget of the host and is
        // held by a unique_ptr as well, so destroying the host first would delete it through Qt
        // and then a second time through temp.
        pane.reset();
        temp.reset();
        host.reset();
        ChatFixture::TearDown();
    }
    // Builds the browser in the order it needs: the factory, then CreateList to make the window,
    // then MoveList, which fails without one. The host is not shown, so tests ask
    // isVisibleTo(host), which tells whether a widget would appear if the host did.
    CDlgMulStepStyMemList& Open() {
        host = std::make_unique<QWidget>();
        host->resize(260, 420);
        pane = CreateGroupMemList(3, owner);
        pane->CreateList(host.get());
        pane->MoveList(0, 0, 240, 400);
        auto& browser = Browser();
        browser.SetMenuTracker(menu.Tracker());
        return browser;
    }
    // Dereferences the cast directly, so it may be called just after Open has put a browser into
    // pane.
    CDlgMulStepStyMemList& Browser() { return *dynamic_cast<CDlgMulStepStyMemList*>(pane.get()); }
    // The pane is ready as soon as it is constructed, with no CreateList step. Its parent is the
    // host, which is why TearDown releases temp first.
    CDlgTempGroupMulRece& OpenTemp() {
        host = std::make_unique<QWidget>();
        temp = std::make_unique<CDlgTempGroupMulRece>(owner, host.get());
        temp->resize(200, 400);
        temp->SetMenuTracker(menu.Tracker());
        return *temp;
    }
    // Gives the row index of a "p<id>" or "d<id>" label, or -1 when the list does not show it.
    // Rows move on status and role changes, so an index should be fetched again after each change.
    int RowOf(const chatmsg::CMemberListCtrl& list, const std::string& id) {
        const auto rows = Rows(list);
        auto it = std::find(rows.begin(), rows.end(), id);
        return it == rows.end() ? -1 : int(it - rows.begin());
    }
    // Walks the browser's member list into a department of its current level.
    void WalkInto(CDlgMulStepStyMemList& b, uint32_t departid) {
        const int row = RowOf(b.MemberList(), D(departid));
        ASSERT_GE(row, 0) << departid;
        // The double click makes the department pending, and OnDepartItem then plays the server's
        // answer that lets the level open. A failed ASSERT in this helper leaves the helper but
        // not the calling test.
        b.MemberList().DoubleClickRow(row);
        ASSERT_TRUE(b.OnDepartItem(departid));
    }

    // Number of people to generate for the big department. At 0 that department does not show up
    // in the Sales level at all.
    uint32_t bigDepart = 0;
    // Stands in for the window that owns the pane: it supplies the local user and the group id,
    // and records sent packets, opened chats, card requests and bulletin switches.
    MemberOwnerRecorder owner;
    // Replaces the popup menu: it answers with the id in choose and keeps the items, texts and
    // number of calls of the menus it was given.
    MenuAnswer menu;
    // Declared before pane and temp, so that default member destruction also removes the panes
    // before their host.
    std::unique_ptr<QWidget> host;
    std::unique_ptr<CGroupMemList> pane;
    std::unique_ptr<CDlgTempGroupMulRece> temp;
};

}  // namespace

TEST(MemberOrder, TableOfCases) {
    struct Case {
        const char* what;
        tagGROUP_MEMBER_ITEM a, b;
        bool workFirst, tempFirst;  // a before b in each list
    };
    // Several ids are picked so that the tie-break by larger id would give the wrong answer if the
    // rule under test failed. In "mobile before away" id 1 must beat id 9, and in "a department
    // after an offline person" id 900 must lose to id 3.
    const Case cases[] = {
        {"android counts as online", Person(7, 10), Person(8, 0), false, false},
        {"iphone counts as online", Person(9, 20), Person(8, 0), true, true},
        {"mobile before away", Person(1, 10), Person(9, 1), true, true},
        {"a department after an offline person", Depart(900, 0), Person(3, 4), false, false},
        {"a person before a department", Person(3, 4), Depart(1), true, true},
        {"smaller status first", Person(1, 1), Person(2, 2), true, true},
        {"manager first at equal status", Person(1, 0, GROUP_MEMBER_MANAGER), Person(2, 0), true, false},
        {"creator first at equal status", Person(1, 0, GROUP_MEMBER_CREATOR), Person(2, 0), true, false},
        {"status before role", Person(1, 1, GROUP_MEMBER_CREATOR), Person(2, 0), false, false},
        {"larger id first", Person(5, 0), Person(4, 0), true, true},
        {"departments by larger id", Depart(5), Depart(4), true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chatmsg::CompareMembers(MemberListKind::WorkGroup, c.a, c.b), c.workFirst) << c.what;
        EXPECT_EQ(chatmsg::CompareMembers(MemberListKind::TempGroup, c.a, c.b), c.tempFirst) << c.what;
        // An item must not come before itself, and no pair may come before each other. Standard
        // sorting needs both, since its behaviour is undefined with a comparison that breaks them.
        EXPECT_FALSE(chatmsg::CompareMembers(MemberListKind::WorkGroup, c.a, c.a)) << c.what;
        EXPECT_FALSE(chatmsg::CompareMembers(MemberListKind::WorkGroup, c.a, c.b) &&
                     chatmsg::CompareMembers(MemberListKind::WorkGroup, c.b, c.a))
            << c.what;
    }
}

TEST(MemberOrder, OneStatusChangeMovesOnlyItsRowToWhereAFullSortPutsIt) {
    // A fixed seed makes each run of the same build replay the same records and changes, so a
    // failure reported with its n and i can be reproduced.
    std::mt19937 rng(7);
    const uint8_t statuses[] = {0, 1, 2, 3, 4, 10, 20};
    for (MemberListKind kind : {MemberListKind::WorkGroup, MemberListKind::TempGroup}) {
        chatmsg::MemberVec records;
        // Each 17th record is a department, from 0 up to 289, while people start at 1001. The ids
        // are therefore unique, which makes the sorted order unambiguous and allows a row by row
        // comparison below.
        for (uint32_t i = 0; i < 300; ++i)
            records.push_back(i % 17 ? Person(1000 + i, statuses[rng() % 7], GROUP_MEMBER_ROLE(rng() % 3)) : Depart(i));
        // ResortOne moves a single record, so everything else has to be in order already. Each
        // round keeps that true for the next one.
        chatmsg::SortMembers(kind, records);
        for (int n = 0; n < 500; ++n) {
            const size_t at = rng() % records.size();
            // The new status can equal the old one and can land on a department, so the rounds
            // also cover changes that should leave the row where it is.
            records[at].userinfo.status = statuses[rng() % 7];
            const uint32_t id = records[at].userid;
            // Takes the index the record had before the change and returns the one it has
            // afterwards. The id was saved beforehand because records[at] may hold another record
            // by then.
            const size_t to = chatmsg::ResortOne(kind, records, at);
            ASSERT_EQ(records[to].userid, id);
            // The full sort runs on a copy, so an error left by ResortOne stays visible in records
            // instead of being repaired for the following rounds.
            chatmsg::MemberVec sorted = records;
            chatmsg::SortMembers(kind, sorted);
            for (size_t i = 0; i < records.size(); ++i)
                ASSERT_TRUE(records[i].userid == sorted[i].userid && records[i].type == sorted[i].type) << n << " " << i;
        }
    }
}

TEST(MemberTitle, CutsAtCharacterBoundaries) {
    // Eleven characters is the longest title left whole. The next one, with twelve, becomes ten
    // characters plus "..", so a cut title is twelve characters long as well.
    EXPECT_EQ(chatmsg::CutTitle(QStringLiteral("Eleven char")), QStringLiteral("Eleven char"));
    EXPECT_EQ(chatmsg::CutTitle(QStringLiteral("Twelve chars")), QStringLiteral("Twelve cha.."));
    // Twelve characters outside the basic plane: ten of them are kept whole.
    QString faces;
    // Each face takes two UTF-16 units, so the string has 24 units for 12 characters. A cut that
    // counted units would keep five faces instead of ten.
    for (int i = 0; i < 12; ++i) faces += QString::fromUcs4(U"\U0001F600", 1);
    const QString cut = chatmsg::CutTitle(faces);
    // Counts code points: ten faces and two dots make 12, while the QString itself is 22 units
    // long. The left(20) comparison below covers exactly those ten surrogate pairs.
    EXPECT_EQ(cut.toUcs4().size(), 12);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("..")));
    EXPECT_EQ(cut.left(20), faces.left(20));
}

TEST(MemberMenu, RoleRules) {
    using chatmsg::WorkGroupMenuState;
    const tagGROUP_MEMBER_ITEM self = Person(kLocal, 0);
    const tagGROUP_MEMBER_ITEM creator = Person(kCreator, 0, GROUP_MEMBER_CREATOR);
    const tagGROUP_MEMBER_ITEM manager = Person(kManager, 0, GROUP_MEMBER_MANAGER);
    const tagGROUP_MEMBER_ITEM normal = Person(kNormal, 0);
    const tagGROUP_MEMBER_ITEM depart = Depart(kSales);
    struct Case {
        const char* what;
        bool localManager;
        tagGROUP_MEMBER_ITEM target;
        int depth;
        bool send, info, del, set, checked;  // choosable, and 1003's check mark
    };
    // Two rows are easy to get wrong. A manager may not delete the creator but may still use 1003
    // on that row, and the creator does not carry the check mark although the role ranks with the
    // managers in the list.
    const Case cases[] = {
        {"own row", true, self, 0, false, true, false, false, false},
        {"manager on the creator", true, creator, 0, true, true, false, true, false},
        {"manager on a manager", true, manager, 0, true, true, true, true, true},
        {"manager on a normal member", true, normal, 0, true, true, true, true, false},
        {"normal member on the creator", false, creator, 0, true, true, false, false, false},
        {"normal member on a normal member", false, normal, 0, true, true, false, false, false},
        {"department at the group level", true, depart, 0, false, false, true, false, false},
        {"inside a level", true, normal, 1, true, true, false, false, false},
        {"department inside a level", true, depart, 2, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        // The state is indexed by command id: 1000 sends a message, 1001 shows the info, 1002
        // deletes and 1003 sets the manager role. Depth 0 is the group level; any depth above it
        // takes away 1002 and 1003.
        const auto s = WorkGroupMenuState(kLocal, c.localManager, c.target, c.depth);
        EXPECT_EQ(s[1000].Choosable(), c.send) << c.what;
        EXPECT_EQ(s[1001].Choosable(), c.info) << c.what;
        EXPECT_EQ(s[1002].Choosable(), c.del) << c.what;
        EXPECT_EQ(s[1003].Choosable(), c.set) << c.what;
        EXPECT_EQ(s[1003].checked, c.checked) << c.what;
    }
    // A department is disabled without the grey look.
    const auto d = WorkGroupMenuState(kLocal, true, depart, 0);
    EXPECT_FALSE(d[1000].enabled);
    EXPECT_FALSE(d[1000].grey);
    // This state depends on the target record alone, with no local user or role passed in. A
    // person row therefore offers 1000 even when it carries the local user's id, unlike in the
    // work group menu.
    const auto t = chatmsg::TempGroupMenuState(depart);
    EXPECT_FALSE(t[1000].Choosable());
    EXPECT_FALSE(t[1001].Choosable());
    EXPECT_TRUE(chatmsg::TempGroupMenuState(self)[1000].Choosable());
}

TEST(MemberMenu, PacketsCarryTheirKeysExactly) {
    // The packet carries the role to change to, not the present one: a creator record gives
    // "normal", and a normal member gives "manager". The sender's id fills both fromuid and touid.
    CCmdPacket set = chatmsg::MakeSetMemberTypePacket(kManager, Person(kCreator, 0, GROUP_MEMBER_CREATOR));
    EXPECT_EQ(set.GetString(), "<cmd=SET_MEMBER_TYPE><fromuid=10002><groupid=5000><memberid=10001><membertype=normal>"
                               "<touid=10002><xns=XNS_GROUP>");
    EXPECT_EQ(chatmsg::MakeSetMemberTypePacket(kManager, Person(kNormal, 0)).GetAttrib("membertype"), "manager");
    // The last argument selects the key family: false writes membercount and memberid0, true
    // writes departcount and departid0. Comparing whole strings also catches a stray key from the
    // other family and a change in key order.
    EXPECT_EQ(chatmsg::MakeDeleteMemberPacket(kManager, kGroup, kNormal, false).GetString(),
              "<cmd=DELETE_GROUP_MEMBER><fromuid=10002><groupid=5000><membercount=1><memberid0=10003><touid=10002>"
              "<xns=XNS_GROUP>");
    EXPECT_EQ(chatmsg::MakeDeleteMemberPacket(kManager, kGroup, kSales, true).GetString(),
              "<cmd=DELETE_GROUP_MEMBER><departcount=1><departid0=100><fromuid=10002><groupid=5000><touid=10002>"
              "<xns=XNS_GROUP>");
}

TEST_F(MemberPaneTest, FactoryMakesTheBrowserForStyleThreeOnly) {
    for (int style : {0, 1, 2, 4, -1}) EXPECT_EQ(CreateGroupMemList(style, owner), nullptr) << style;
    // Creating the browser sends nothing and makes no window, so MoveList and ShowList report
    // false. The member request goes out when the list is opened.
    auto made = CreateGroupMemList(3, owner);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->MoveList(0, 0, 10, 10));  // no window yet
    EXPECT_FALSE(made->ShowList(true));
    EXPECT_TRUE(owner.sent.empty());
}

TEST_F(MemberPaneTest, OpeningListsTheStoredMembersInOrderAndAsksWithTheStoredTime) {
    auto& b = Open();
    // Manager and creator share one rank, so 10002 comes before 10001. The online people without a
    // role follow by larger id whichever device they use, then the person who is away, and the
    // department last.
    EXPECT_EQ(Rows(b.MemberList()), (std::vector<std::string>{P(kManager), P(kCreator), P(kIphone), P(kAndroid),
                                                               P(kNormal), P(kLocal), P(kAway), D(kSales)}));
    ASSERT_EQ(owner.Commands(), (std::vector<std::string>{"GET_GROUP_MEMBER"}));
    const CCmdPacket& ask = owner.sent[0];
    EXPECT_EQ(ask.GetXns(), "XNS_GROUP");
    EXPECT_EQ(ask.GetAttribUL("groupid"), kGroup);
    EXPECT_EQ(ask.GetAttribUL("updatetime"), 1000u);
    EXPECT_EQ(ask.GetFromUID(), kLocal);
    EXPECT_EQ(ask.GetToUID(), kLocal);
    EXPECT_TRUE(b.TitleFlag());
    EXPECT_EQ(b.TitleLink()->GetLabel(), chatmsg::CutTitle(chatmsg::LangText("imgroup.group.member")));
    EXPECT_FALSE(b.BackButton().isVisibleTo(host.get()));
    EXPECT_FALSE(b.HomeButton().isVisibleTo(host.get()));
    EXPECT_TRUE(b.SearchButton().isVisibleTo(host.get()));
    EXPECT_FALSE(b.ResultList().isVisibleTo(host.get()));
    // Columns: role icon, presence icon, the text.
    auto& model = b.MemberList().Model();
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.data(model.index(0, 2), Qt::DisplayRole).toString(), QStringLiteral("Manager Ma"));
    // Row 0 is the manager and has a role icon. Row 2 is a person without a role, so the model
    // answers with a null value there.
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DecorationRole).isNull());
    EXPECT_TRUE(model.data(model.index(2, 0), Qt::DecorationRole).isNull());
    EXPECT_EQ(model.data(model.index(7, 2), Qt::DisplayRole).toString(), QStringLiteral("Sales"));
    // Row 8 is one past the eight rows. The model must answer with an invalid value instead of
    // reading outside the member set.
    EXPECT_FALSE(model.data(model.index(8, 2), Qt::DisplayRole).isValid());
    EXPECT_TRUE(b.MemberList().isHeaderHidden());
    EXPECT_EQ(b.MemberList().horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(MemberPaneTest, AGroupWithoutStoredTimeAsksForItsRecordFirst) {
    // The store has no record for this group, so there is no update time to send. The owner must
    // be changed before Open, because opening already sends the requests.
    owner.group = 5999;
    Open();
    ASSERT_EQ(owner.Commands(), (std::vector<std::string>{"GET_GROUP_ITEM", "GET_GROUP_MEMBER"}));
    EXPECT_EQ(owner.sent[0].GetAttribUL("groupid"), 5999u);
    // The presence of the key is checked apart from its value: the request must carry updatetime
    // even when the time is 0.
    EXPECT_TRUE(owner.sent[1].HasAttrib("updatetime"));
    EXPECT_EQ(owner.sent[1].GetAttribUL("updatetime"), 0u);
}

TEST_F(MemberPaneTest, TheMemberSetKeepsPersonsAndDepartmentsApart) {
    auto& b = Open();
    // Members are identified by type and id together, so this department can stand next to the
    // person with the same id, and the eight rows become nine.
    EXPECT_TRUE(b.AddMember(Depart(kCreator)));   // a department with a person's id
    EXPECT_FALSE(b.AddMember(Depart(kCreator)));  // the same department twice
    EXPECT_FALSE(b.AddMember(Person(kNormal, 0)));
    EXPECT_EQ(b.MemberList().ItemCount(), 9);
    b.DeleteMember(kManager, 1);  // kind 1 never removes a person
    EXPECT_EQ(b.MemberList().ItemCount(), 9);
    EXPECT_TRUE(b.IsManager(kManager));
    b.DeleteMember(kCreator, 1);
    EXPECT_EQ(RowOf(b.MemberList(), D(kCreator)), -1);
    EXPECT_EQ(RowOf(b.MemberList(), P(kCreator)), 1);
    b.DeleteMember(kCreator, 0);
    EXPECT_EQ(RowOf(b.MemberList(), P(kCreator)), -1);
    // The creator had counted as a manager, so with that person gone kManager is the one left.
    EXPECT_EQ(b.GetManagerCount(), 1);

    // Role texts are matched by exact case, and an unknown or empty text makes a normal member.
    // The last entry leaves kNormal without a role for the steps that follow.
    struct RoleCase {
        const char* text;
        bool manager;
    } roles[] = {{"manager", true}, {"creator", true}, {"normal", false}, {"Manager", false}, {"", false}};
    for (const RoleCase& c : roles) {
        b.SetMemberType(kNormal, c.text);
        EXPECT_EQ(b.IsManager(kNormal), c.manager) << c.text;
    }
    b.SetMemberType(kNormal, "manager");
    EXPECT_EQ(b.GetManagerCount(), 2);
    EXPECT_EQ(Rows(b.MemberList()).front(), P(kNormal));  // re-sorted: managers lead, larger id first
    EXPECT_TRUE(b.SetMemberType(424242, "manager"));      // unknown: nothing changes
    EXPECT_EQ(b.GetManagerCount(), 2);

    // IsMember takes the local id from the owner at the time of the call, so changing owner.local
    // after Open has an effect. It looks among the persons directly in the group.
    EXPECT_TRUE(b.IsMember());
    owner.local = kOffline;  // in the group only through a department below Sales? not even that
    EXPECT_FALSE(b.IsMember());
    owner.local = kSales;    // a department's id is no person
    EXPECT_FALSE(b.IsMember());
}

TEST_F(MemberPaneTest, MemberListFinishShowsWhatTheStoreHoldsNow) {
    auto& b = Open();
    // Put into the pane but not into the store, so this row shows whether the later refresh
    // replaces the set or merely adds to it.
    b.AddMember(Person(777, 0));  // known only to the pane
    CDBManager* store = CDBManager::GetInstance();
    ASSERT_TRUE(store->BeginStruct());
    CCmdPacket add;
    add.PutAttribUL("groupid", kGroup);
    add.PutAttribUL("userid", kOffline);
    add.PutAttrib("membertype", "manager");
    add.PutAttribUL("updatetime", 1000);
    add.PutAttribUC("valid", 1);
    add.PutAttribUC("type", 0);
    store->UpdateGroupMemberItem(add);
    ASSERT_TRUE(store->CommitStruct());
    // Rebuilds the set from the store: 777 disappears and the newly stored manager comes in. The
    // count is nine both before and after, so the rows are checked by id as well.
    EXPECT_TRUE(b.OnMemberListFinish());
    EXPECT_EQ(RowOf(b.MemberList(), P(777)), -1);
    EXPECT_GE(RowOf(b.MemberList(), P(kOffline)), 0);
    EXPECT_TRUE(b.IsManager(kOffline));
    EXPECT_EQ(b.MemberList().ItemCount(), 9);
    // Reloading a second time must not double the rows.
    b.ReloadMembers();
    EXPECT_EQ(b.MemberList().ItemCount(), 9);
}

TEST_F(MemberPaneTest, StatusChangesReorderAtTheGroupLevel) {
    auto& b = Open();
    b.UpdateUserStatus(kAway, 20);  // to the online ones, largest id among the normals
    // Row 2 comes right after the online manager and creator, who keep their lead by role at equal
    // presence.
    EXPECT_EQ(Rows(b.MemberList())[2], P(kAway));
    b.UpdateUserStatus(kManager, 4);
    // Status outranks role, so the offline manager falls below the six online people, to row 6,
    // with just the department after it.
    EXPECT_EQ(Rows(b.MemberList())[6], P(kManager));
    EXPECT_TRUE(b.UpdateUserStatus(424242, 0));  // unknown: nothing
    EXPECT_EQ(b.MemberList().ItemCount(), 8);
}

TEST_F(MemberPaneTest, WalkingIntoDepartmentsAndBack) {
    auto& b = Open();
    auto& list = b.MemberList();
    // Kept to prove two things later: that the list is unchanged while an answer is outstanding,
    // and that going home restores the same rows.
    const auto home = Rows(list);
    owner.sent.clear();
    // A person opens the chat and leaves the buttons hidden; oneself does nothing.
    list.DoubleClickRow(RowOf(list, P(kCreator)));
    list.DoubleClickRow(RowOf(list, P(kLocal)));
    EXPECT_EQ(owner.opened, (std::vector<uint32_t>{kCreator}));
    EXPECT_FALSE(b.BackButton().isVisibleTo(host.get()));
    EXPECT_TRUE(owner.sent.empty());

    // Entering a department takes two steps. The double click sends the request, shows the Back
    // and Home buttons and hides the search button, while the rows stay until the matching answer
    // arrives.
    list.DoubleClickRow(RowOf(list, D(kSales)));
    ASSERT_EQ(owner.Commands(), (std::vector<std::string>{"UPDATE_DEPART"}));
    EXPECT_EQ(owner.sent[0].GetXns(), "XNS_DEPART");
    EXPECT_EQ(owner.sent[0].GetAttribUL("departid"), kSales);
    EXPECT_EQ(owner.sent[0].GetAttribUL("updatetime"), 1000u);
    EXPECT_EQ(owner.sent[0].GetFromUID(), kLocal);
    EXPECT_TRUE(b.BackButton().isVisibleTo(host.get()));
    EXPECT_TRUE(b.HomeButton().isVisibleTo(host.get()));
    EXPECT_FALSE(b.SearchButton().isVisibleTo(host.get()));
    EXPECT_EQ(Rows(list), home);  // nothing until its DEPART_ITEM
    EXPECT_EQ(list.Walk().Pending(), kSales);
    // An answer is accepted just for the pending department. Zero, another existing department and
    // an unknown id are all refused and leave the rows alone.
    for (uint32_t other : {0u, uint32_t(kEast), 424242u}) EXPECT_FALSE(b.OnDepartItem(other)) << other;
    EXPECT_EQ(Rows(list), home);

    ASSERT_TRUE(b.OnDepartItem(kSales));
    EXPECT_EQ(list.Walk().Depth(), 1);
    EXPECT_EQ(list.Walk().Pending(), 0u);
    EXPECT_FALSE(b.OnDepartItem(kSales));  // no longer pending
    // Its people, then its departments, in the row order.
    EXPECT_EQ(Rows(list), (std::vector<std::string>{P(kIphone), P(kAndroid), P(kManager), P(kCreator), P(kLocal),
                                                    D(kLongName), D(kEast)}));
    EXPECT_EQ(b.TitleLink()->GetLabel(), QStringLiteral("Sales"));

    WalkInto(b, kEast);
    EXPECT_EQ(list.Walk().Depth(), 2);
    EXPECT_EQ(Rows(list), (std::vector<std::string>{P(kAway), P(kOffline), D(kEastNorth)}));
    EXPECT_EQ(b.TitleLink()->GetLabel(), QStringLiteral("Sales East"));
    // Back from depth 2 titles the parent.
    EXPECT_TRUE(list.Walk().GoBack());
    EXPECT_EQ(list.Walk().Depth(), 1);
    EXPECT_EQ(b.TitleLink()->GetLabel(), QStringLiteral("Sales"));
    // East is at row 6 after five people and the department with the long name, so the level came
    // back complete after the walk down and up.
    EXPECT_EQ(RowOf(list, D(kEast)), 6);
    // Twelve characters are cut to ten and "..".
    WalkInto(b, kLongName);
    EXPECT_EQ(b.TitleLink()->GetLabel(), QStringLiteral("Twelve cha.."));
    EXPECT_TRUE(list.Walk().GoBack());
    // Back at depth 1 is home.
    EXPECT_TRUE(list.Walk().GoBack());
    EXPECT_EQ(list.Walk().Depth(), 0);
    EXPECT_EQ(Rows(list), home);
    EXPECT_FALSE(b.BackButton().isVisibleTo(host.get()));
    EXPECT_TRUE(b.SearchButton().isVisibleTo(host.get()));
    EXPECT_EQ(b.TitleLink()->GetLabel(), chatmsg::CutTitle(chatmsg::LangText("imgroup.group.member")));
    // At the group level there is nowhere to go back to, and both calls say so by returning false.
    EXPECT_FALSE(list.Walk().GoBack());
    EXPECT_FALSE(list.Walk().GoHome());
}

TEST_F(MemberPaneTest, InsideADepartmentChangesWaitForHome) {
    auto& b = Open();
    auto& list = b.MemberList();
    WalkInto(b, kSales);
    const auto level = Rows(list);
    // From here on the member set changes while a department is on screen. The calls take effect
    // in the set, but the visible rows belong to the level and must stay as they are.
    EXPECT_TRUE(b.AddMember(Person(kOffline, 0)));
    b.DeleteMember(kCreator, 0);
    b.UpdateUserStatus(kAway, 0);
    b.SetMemberType(kNormal, "manager");
    EXPECT_EQ(Rows(list), level);
    EXPECT_EQ(list.ItemCount(), int(level.size()));
    // The bulletin switched inside: the title stays; home shows the flag of that moment.
    EXPECT_TRUE(b.SwitchTitle(true));
    EXPECT_FALSE(b.TitleFlag());
    EXPECT_EQ(b.TitleLink()->GetLabel(), QStringLiteral("Sales"));
    list.Walk().GoHome();
    EXPECT_EQ(b.TitleLink()->GetLabel(), chatmsg::CutTitle(chatmsg::LangText("imgroup.group.memberup")));
    EXPECT_EQ(Rows(list).front(), P(kNormal));
    EXPECT_EQ(RowOf(list, P(kCreator)), -1);
    // Eight members, plus the added person, minus the deleted creator. The new manager leads the
    // list because kNormal has the larger id of the two.
    EXPECT_EQ(list.ItemCount(), 8);
    // At the group level the switch re-titles.
    EXPECT_FALSE(b.SwitchTitle(false));
    EXPECT_TRUE(b.TitleFlag());
    EXPECT_EQ(b.TitleLink()->GetLabel(), chatmsg::CutTitle(chatmsg::LangText("imgroup.group.member")));
}

TEST_F(MemberPaneTest, TheTitleLinkSwitchesTheBulletin) {
    auto& b = Open();
    host->show();
    QTest::mouseClick(b.TitleLink(), Qt::LeftButton, {}, QPoint(3, 3));
    // Runs the event loop for up to a second, so the test also passes if the link reports its
    // click through a queued event. The count afterwards makes sure there was a single switch.
    PumpUntil([&] { return owner.bulletins > 0; }, 1000);
    EXPECT_EQ(owner.bulletins, 1);
}

TEST_F(MemberPaneTest, TheMemberMenuActsUnderTheRoleRules) {
    // Set before Open so that the browser works for a manager from the start; the role rules
    // depend on who the local user is.
    owner.local = kManager;
    auto& b = Open();
    auto& list = b.MemberList();
    owner.sent.clear();
    // On the creator: delete greyed, set-manager open and unchecked; it sends "normal".
    menu.choose = 1002;
    EXPECT_EQ(list.RunMemberMenu(RowOf(list, P(kCreator)), {}), 0);
    EXPECT_FALSE(menu.items[1002].enabled);
    EXPECT_TRUE(menu.items[1003].enabled);
    EXPECT_FALSE(menu.items[1003].checked);
    EXPECT_EQ(menu.texts.size(), 4u);
    EXPECT_EQ(menu.texts[0], chatmsg::LangText("imgroup.listctrlmember.menusendmsg"));
    menu.choose = 1003;
    EXPECT_EQ(list.RunMemberMenu(RowOf(list, P(kCreator)), {}), 1003);
    ASSERT_EQ(owner.sent.size(), 1u);
    EXPECT_EQ(owner.sent[0].GetString(), chatmsg::MakeSetMemberTypePacket(kManager, Person(kCreator, 0, GROUP_MEMBER_CREATOR)).GetString());
    // The list itself does not change until the server's notice.
    EXPECT_TRUE(b.IsManager(kCreator));
    // A normal member: removed by member id; 1001 asks for the card; 1000 opens the chat.
    menu.choose = 1002;
    EXPECT_EQ(list.RunMemberMenu(RowOf(list, P(kNormal)), {}), 1002);
    EXPECT_EQ(owner.sent.back().GetAttribUL("memberid0"), kNormal);
    EXPECT_EQ(owner.sent.back().GetAttribUL("membercount"), 1u);
    menu.choose = 1001;
    list.RunMemberMenu(RowOf(list, P(kNormal)), {});
    ASSERT_EQ(owner.requests.size(), 1u);
    // The info item sends no packet of its own. It goes through the owner as a request with the
    // code 4130 and the user's id as its value.
    EXPECT_EQ(owner.requests[0], (std::pair<uint32_t, uintptr_t>{4130, kNormal}));
    menu.choose = 1000;
    list.RunMemberMenu(RowOf(list, P(kNormal)), {});
    EXPECT_EQ(owner.opened, (std::vector<uint32_t>{kNormal}));
    // A department at the group level: only delete, with the department keys.
    menu.choose = 1002;
    list.RunMemberMenu(RowOf(list, D(kSales)), {});
    EXPECT_FALSE(menu.items[1000].enabled);
    EXPECT_FALSE(menu.items[1001].enabled);
    EXPECT_FALSE(menu.items[1003].enabled);
    EXPECT_EQ(owner.sent.back().GetAttribUL("departid0"), kSales);
    EXPECT_EQ(owner.sent.back().GetAttribUL("departcount"), 1u);
    // A department is removed under its own keys, so the person key must be absent altogether, not
    // merely zero.
    EXPECT_FALSE(owner.sent.back().HasAttrib("membercount"));
    // Inside a level: delete and set-manager greyed.
    WalkInto(b, kSales);
    // Taken after WalkInto, which has sent a packet of its own, so the comparison below covers the
    // menu alone.
    const size_t before = owner.sent.size();
    menu.choose = 1003;
    EXPECT_EQ(list.RunMemberMenu(RowOf(list, P(kLocal)), {}), 0);
    EXPECT_FALSE(menu.items[1002].enabled);
    EXPECT_FALSE(menu.items[1003].enabled);
    EXPECT_EQ(owner.sent.size(), before);
    // Past the end: no menu.
    const int calls = menu.calls;
    EXPECT_EQ(list.RunMemberMenu(99, {}), 0);
    EXPECT_EQ(menu.calls, calls);
}

TEST_F(MemberPaneTest, ANormalMemberCanRemoveNobody) {
    auto& b = Open();
    // Goes through each row, including the user's own and the department. The final check finds
    // just the opening request, so choosing a disabled item sent nothing.
    for (const std::string& row : Rows(b.MemberList())) {
        menu.choose = 1002;
        b.MemberList().RunMemberMenu(RowOf(b.MemberList(), row), {});
        EXPECT_FALSE(menu.items[1002].enabled) << row;
        EXPECT_FALSE(menu.items[1003].enabled) << row;
    }
    EXPECT_EQ(owner.Commands(), (std::vector<std::string>{"GET_GROUP_MEMBER"}));
}

TEST_F(MemberPaneTest, SearchFindsByRealnameOrAccountAndTakesWildcardsLiterally) {
    auto& b = Open();
    host->show();
    b.OnSearchButton();
    EXPECT_TRUE(b.IsSearching());
    EXPECT_TRUE(b.SearchEdit().isVisibleTo(host.get()));
    // The rows for "%" and "_" would list everybody if those characters acted as SQL wildcards.
    // "a" also occurs in "Sales", yet no department is expected, so the search returns persons.
    struct Case {
        const char* text;
        std::vector<std::string> rows;
    } cases[] = {
        {"Chen", {P(kCreator)}},
        {"acc10002", {P(kManager)}},
        {"%", {P(kNormal)}},
        {"_", {P(kNormal)}},
        {"50%_", {P(kNormal)}},
        {"a", {P(kManager), P(kCreator), P(kIphone), P(kAndroid), P(kNormal), P(kLocal), P(kAway)}},
        {"nobody", {}},
    };
    for (const Case& c : cases) {
        b.OnEditTextChange(QString::fromUtf8(c.text));
        // Holds for "nobody" too: a search without hits shows an empty result list, not the member
        // list again.
        EXPECT_TRUE(b.ResultList().isVisibleTo(host.get())) << c.text;
        EXPECT_FALSE(b.MemberList().isVisibleTo(host.get())) << c.text;
        EXPECT_EQ(Rows(b.ResultList()), c.rows) << c.text;
        // Nothing is selected after a search, so the first Down below lands on row 0 and the
        // second on row 1.
        EXPECT_TRUE(b.ResultList().selectionModel()->selectedRows().isEmpty()) << c.text;
    }
    // Up and Down go to the results.
    b.OnEditTextChange(QStringLiteral("a"));
    b.OnEditArrowDown();
    EXPECT_TRUE(b.ResultList().currentIndex().isValid());
    b.OnEditArrowDown();
    EXPECT_EQ(b.ResultList().currentIndex().row(), 1);
    b.OnEditArrowUp();
    EXPECT_EQ(b.ResultList().currentIndex().row(), 0);
    // Esc empties; the placeholder counts as empty.
    b.SearchEdit().setText(QStringLiteral("Chen"));
    b.OnEditEscape();
    EXPECT_TRUE(b.SearchEdit().text().isEmpty());
    EXPECT_FALSE(b.ResultList().isVisibleTo(host.get()));
    EXPECT_TRUE(b.MemberList().isVisibleTo(host.get()));
    // The edit can hand its hint text to the change handler. That text has to be treated like an
    // empty search, or the pane would look for a member called "Find a member".
    b.SearchEdit().SetDefaultText(QStringLiteral("Find a member"));
    b.OnEditTextChange(QStringLiteral("Find a member"));
    EXPECT_FALSE(b.ResultList().isVisibleTo(host.get()));
    EXPECT_TRUE(b.MemberList().isVisibleTo(host.get()));
    // Closing the search hides the edit and the results.
    b.OnEditTextChange(QStringLiteral("Chen"));
    // The same button opens and closes the search, so this second call ends it even though a
    // result is showing.
    b.OnSearchButton();
    EXPECT_FALSE(b.SearchEdit().isVisibleTo(host.get()));
    EXPECT_FALSE(b.ResultList().isVisibleTo(host.get()));
    EXPECT_TRUE(b.MemberList().isVisibleTo(host.get()));
}

TEST_F(MemberPaneTest, EnterOnTheListIsConsumed) {
    auto& b = Open();
    host->show();
    // A Qt item view normally activates its current row on Return. With the creator's row current,
    // an unhandled key would open a chat, so the empty list of opened chats proves that the key
    // was taken.
    b.MemberList().setCurrentIndex(b.MemberList().Model().index(RowOf(b.MemberList(), P(kCreator)), 0));
    QTest::keyClick(&b.MemberList(), Qt::Key_Return);
    QTest::keyClick(&b.MemberList(), Qt::Key_Enter);
    EXPECT_TRUE(owner.opened.empty());
    // Item views receive mouse input on their viewport, and visualRect is in viewport coordinates,
    // so its centre hits the current row. This shows that the row can be opened and that just the
    // keys are blocked.
    QTest::mouseDClick(b.MemberList().viewport(), Qt::LeftButton, {},
                       b.MemberList().visualRect(b.MemberList().currentIndex()).center());
    EXPECT_EQ(owner.opened, (std::vector<uint32_t>{kCreator}));
}

TEST_F(MemberPaneTest, NamesThatAreNotUtf8AreShownReplaced) {
    auto& b = Open();
    tagGROUP_MEMBER_ITEM odd = Person(888, 0);
    // The bytes ff and fe cannot occur in valid UTF-8. The space after the second one also ends
    // the hex escape, so it does not swallow letters of the name.
    odd.userinfo.realname = "Bad \xff\xfe name";
    ASSERT_TRUE(b.AddMember(odd));
    auto& model = b.MemberList().Model();
    const QString text = model.data(model.index(RowOf(b.MemberList(), P(888)), 2), Qt::DisplayRole).toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Bad ")));
    EXPECT_TRUE(text.endsWith(QStringLiteral(" name")));
    EXPECT_TRUE(text.contains(QChar::ReplacementCharacter));
}

// A screen reader hears a person's presence from the picture cell and the name from the text
// cell; a department's picture says nothing.
TEST_F(MemberPaneTest, ThePresenceCellTellsAScreenReaderThePresence) {
    auto& b = Open();
    auto& model = b.MemberList().Model();
    const struct {
        uint8_t status;
        const char* key;
    } cases[] = {{0, "state.online"}, {1, "state.leave"}, {2, "state.busy"}, {4, "state.offline"}, {10, "state.online"}};
    for (const auto& c : cases) {
        b.UpdateUserStatus(kAway, c.status);
        // The row is looked up in each round because the status change has just moved the person.
        const int row = RowOf(b.MemberList(), P(kAway));
        ASSERT_GE(row, 0);
        EXPECT_EQ(model.data(model.index(row, 1), Qt::AccessibleTextRole).toString(),
                  CQZSkin::GetInstance()->GetLangTextInfo(QString::fromLatin1(c.key)))
            << int(c.status);
        EXPECT_EQ(model.data(model.index(row, 2), Qt::AccessibleTextRole),
                  model.data(model.index(row, 2), Qt::DisplayRole));
    }
    // This record is not in the list. CellAccessibleText works from the record it is given, so no
    // row has to be added to test the picture column.
    tagGROUP_MEMBER_ITEM depart;
    depart.type = 1;
    depart.userid = 4242;
    EXPECT_TRUE(b.MemberList().CellAccessibleText(depart, 1).isEmpty());
}

class BigDepartTest : public MemberPaneTest {
protected:
    void SetUp() override {
        // Must come before the base SetUp, which generates the department while it fills the
        // store.
        bigDepart = 2000;
        MemberPaneTest::SetUp();
    }
};

TEST_F(BigDepartTest, TwoThousandRowsInALevel) {
    auto& b = Open();
    WalkInto(b, kSales);
    WalkInto(b, kBig);
    auto& list = b.MemberList();
    ASSERT_EQ(list.ItemCount(), 2000);
    const auto& level = list.Walk().Level();
    // Checks the level with the list's own comparison, so neighbours are compared over the whole
    // 2000 rows without writing out an expected order.
    EXPECT_TRUE(std::is_sorted(level.begin(), level.end(), CMyVirtualListCtrl::CompareItems));
    auto& model = list.Model();
    EXPECT_TRUE(model.data(model.index(1999, 2), Qt::DisplayRole).toString().startsWith(QStringLiteral("Big ")));
    list.Walk().GoHome();
    EXPECT_EQ(list.ItemCount(), 8);
}

// ---- the temporary group's receiver pane ----

TEST_F(MemberPaneTest, ReceiverPaneListsEachMemberOnceAndHidesItsLabelWhenLoaded) {
    auto& t = OpenTemp();
    host->show();
    EXPECT_TRUE(t.LoadingLabel().isVisibleTo(host.get()));
    EXPECT_EQ(t.LoadingLabel().text(), chatmsg::LangText("imtempgroup.loadingmem"));
    EXPECT_TRUE(t.BackButton().isVisibleTo(host.get()));
    EXPECT_TRUE(t.HomeButton().isVisibleTo(host.get()));
    EXPECT_TRUE(t.AppendMember(Person(kCreator, 0, GROUP_MEMBER_CREATOR)));
    // The id decides here, so a second record for the same person is refused even though its role
    // differs.
    EXPECT_FALSE(t.AppendMember(Person(kCreator, 0)));
    EXPECT_TRUE(t.AppendMember(Person(kNormal, 0)));
    EXPECT_TRUE(t.AppendMember(Depart(kSales)));
    // Appending collects the members without touching the list. RefreshMembers then shows them all
    // at once and hides the loading label.
    EXPECT_EQ(t.MemberList().ItemCount(), 0);  // appended, not shown yet
    EXPECT_TRUE(t.RefreshMembers());
    EXPECT_FALSE(t.LoadingLabel().isVisibleTo(host.get()));
    // No roles: the larger id first.
    EXPECT_EQ(Rows(t.MemberList()), (std::vector<std::string>{P(kNormal), P(kCreator), D(kSales)}));
    EXPECT_EQ(t.MemberList().Model().columnCount(), 2);
    EXPECT_FALSE(t.AddMember(Depart(kSales)));
    // After loading, AddMember updates the list at once, unlike AppendMember. A person with status
    // 20 counts as online and leads here by the larger id.
    EXPECT_TRUE(t.AddMember(Person(kIphone, 20)));
    EXPECT_EQ(Rows(t.MemberList()).front(), P(kIphone));
    t.UpdateUserStatus(kIphone, 4);
    EXPECT_EQ(Rows(t.MemberList())[2], P(kIphone));
}

TEST_F(MemberPaneTest, ReceiverPaneWalksDepartmentsAndWaitsForHome) {
    auto& t = OpenTemp();
    t.AppendMember(Person(kCreator, 0));
    t.AppendMember(Depart(kSales));
    t.RefreshMembers();
    auto& list = t.MemberList();
    // The two steps are written out because WalkInto works on the browser, not on this pane.
    list.DoubleClickRow(RowOf(list, D(kSales)));
    ASSERT_EQ(owner.Commands(), (std::vector<std::string>{"UPDATE_DEPART"}));
    EXPECT_EQ(owner.sent[0].GetAttribUL("departid"), kSales);
    EXPECT_EQ(owner.sent[0].GetFromUID(), kLocal);
    EXPECT_TRUE(t.OnDepartItem(kSales));
    EXPECT_EQ(list.Walk().Depth(), 1);
    const auto level = Rows(list);
    // The level holds five people and two departments, the same rows the browser shows for this
    // department.
    EXPECT_EQ(level.size(), 7u);
    t.DeleteMember(kCreator, 0);
    EXPECT_EQ(Rows(list), level);
    list.DoubleClickRow(RowOf(list, D(kLongName)));
    t.OnDepartItem(kLongName);
    EXPECT_EQ(t.TitleLink()->GetLabel(), QStringLiteral("Twelve chars"));  // never cut
    list.Walk().GoHome();
    // The creator was deleted while the department was on screen. The deletion becomes visible at
    // home, where the department is the one row left.
    EXPECT_EQ(Rows(list), (std::vector<std::string>{D(kSales)}));
    EXPECT_EQ(t.TitleLink()->GetLabel(), chatmsg::LangText("imgroup.group.member"));
}

TEST_F(MemberPaneTest, ReceiverPaneMenuOffersNothingForADepartment) {
    auto& t = OpenTemp();
    t.AppendMember(Person(kNormal, 0));
    t.AppendMember(Depart(kSales));
    t.RefreshMembers();
    auto& list = t.MemberList();
    menu.choose = 1000;
    EXPECT_EQ(list.RunMemberMenu(RowOf(list, D(kSales)), {}), 0);
    EXPECT_EQ(menu.items.size(), 2u);
    EXPECT_FALSE(menu.items[1000].enabled);
    EXPECT_FALSE(menu.items[1001].enabled);
    EXPECT_TRUE(owner.opened.empty());
    EXPECT_EQ(list.RunMemberMenu(RowOf(list, P(kNormal)), {}), 1000);
    EXPECT_EQ(owner.opened, (std::vector<uint32_t>{kNormal}));
    menu.choose = 1001;
    list.RunMemberMenu(RowOf(list, P(kNormal)), {});
    EXPECT_EQ(owner.requests, (std::vector<std::pair<uint32_t, uintptr_t>>{{4130, kNormal}}));
    // An answer for an id that the menu does not contain is treated like no choice and gives 0.
    // Opening a chat and asking for the card go through the owner's own calls, so no packet has
    // been sent at the end.
    menu.choose = 1002;  // not in this menu
    EXPECT_EQ(list.RunMemberMenu(RowOf(list, P(kNormal)), {}), 0);
    EXPECT_TRUE(owner.sent.empty());
}
