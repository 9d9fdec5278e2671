// The share controller over a real qzcloud.db and a recording router.
#include <gtest/gtest.h>

#include <QApplication>
#include <set>

#include "ShareCtrl.h"
#include "WinFixture.h"

namespace {

// Answers the controller's environment calls from plain fields a test can set. User id 42 is what
// makes rows with userId 42 the user's own. Names are built from the id, so an expected text can
// be worked out: user 77 becomes 用户77 and group 9 becomes 组9.
struct ScriptEnv : IShareEnv {
    bool picker = true;
    bool ok = true;
    // Runs inside Pick on the receivers object passed by reference, so its edits are what the
    // caller gets back. Left empty, it acts as a picker closed without changes.
    std::function<void(ShareReceivers&)> script;
    std::string groups;
    bool hasGroups = true;
    std::vector<ShareReceivers> shown;
    uint32_t MyUserId() override { return 42; }
    bool DepartName(uint32_t id, std::string& n) override { return n = "部门" + std::to_string(id), true; }
    bool GroupName(uint32_t id, std::string& n) override { return n = "组" + std::to_string(id), true; }
    std::string UserRealName(uint32_t id) override { return "用户" + std::to_string(id); }
    // The comma fills ids first and then returns hasGroups, so a failing call can still leave text
    // in ids.
    bool MyGroupIds(std::string& ids) override { return ids = groups, hasGroups; }
    bool HasPicker() override { return picker; }
    bool Pick(ShareReceivers& r) override {
        // The copy is taken before the script edits r, so shown holds what the picker was opened
        // with, not what was chosen.
        shown.push_back(r);
        if (script) script(r);
        return ok;
    }
};

// Records what the data events hand to the views.
struct RecCtrl : CShareCtrl {
    using CShareCtrl::CShareCtrl;
    // The text starts with the handler that ran, and the flag is its add argument. Entries stay in
    // call order.
    std::vector<std::pair<std::string, bool>> calls;
    // The overrides do not call the base class. An event therefore ends at this record, and the
    // base handlers change neither the table nor a page in tests that use RecCtrl.
    void OnMyShareChanged(const tagCloudShareInfo& r, bool add) override { calls.push_back({"my " + r.name, add}); }
    void OnOtherShareChanged(const tagCloudShareInfo& r, bool add) override { calls.push_back({"other " + r.name, add}); }
    // This handler has no add argument, so true is only a filler for the pair.
    void AddRootShareInfo(const tagCloudShareInfo& r) override { calls.push_back({"root " + r.name, true}); }
};

// One request as cmd/type/friend/state/notice/receiver.
std::vector<std::string> Requests(diskwin::Env& env) {
    // Sharing a file with department 5 named 研发 gives "FILE_SHARE 1 5 1 1 研发". With an empty
    // receiver name the text ends in a space, which the expected strings must keep.
    std::vector<std::string> out;
    for (auto& p : env.sent)
        out.push_back(p.GetCmd() + " " + std::to_string(p.GetAttribUC("type")) + " " +
                      std::to_string(p.GetAttribUL("friendid")) + " " + std::to_string(p.GetAttribUC("state")) + " " +
                      std::to_string(p.GetAttribUC("sendnotice")) + " " + p.GetAttrib("sharetoname"));
    // Clearing here limits each call to the requests sent since the previous one, so an empty
    // result proves that the last step sent nothing.
    env.sent.clear();
    return out;
}

// One row stands for one receiver of an item, so an item shared three ways is three rows with the
// same id. The tests pair type 0 with a user, 1 with a department, 2 with a group and 3 with
// everyone, where friendId is 0. The default user is the signed-in one.
tagCloudShareInfo ShareRow(uint32_t id, bool folder, uint32_t type, uint32_t friendId, uint32_t user = 42) {
    tagCloudShareInfo s;
    s.id = id;
    s.folder = folder ? 1 : 0;
    s.name = folder ? "资料" : "report.doc";
    s.userId = user;
    s.shareType = type;
    s.friendId = friendId;
    s.state = 1;
    return s;
}

// The controller keeps company with env and script through raw pointers, so both must be declared
// before it: members are built in this order and destroyed in reverse.
struct ShareFixture : ::testing::Test {
    diskwin::Env env{diskwin::Env::SampleDisk};
    ScriptEnv script;
    RecCtrl ctrl{env.router.get(), &env.db, env.ctrl.get(), &script};
    // Another name for the same object, used where a test reads the recorded calls.
    RecCtrl& views = ctrl;
    // Puts the rows straight into the controller's table without any request and returns the index
    // of the first one. The list must not be empty, because its first element is read.
    int Seed(std::initializer_list<tagCloudShareInfo> rows) {
        for (const auto& r : rows) ctrl.Table().UpdateItem(r, true);
        int index = 0;
        const auto& r = *rows.begin();
        // Type and friend id belong to the lookup: id, folder flag and user are the same for each
        // receiver of one item.
        ctrl.Table().FindUserIndex(r.id, r.folder, r.userId, 0, r.shareType, r.friendId, index);
        return index;
    }
};

TEST_F(ShareFixture, ShareItemSendsDepartmentsThenEveryone) {
    int index = 0;
    tagCloudItemInfo item;
    // Table indexes are not known in advance, so they are tried from 1 to 63 until the item with
    // id 20 has been read. index keeps the last one that could be read; if 20 is never found, the
    // assertion below stops the test.
    for (int i = 1; i < 64 && item.id != 20; ++i)
        if (env.ctrl->Items().GetInfoByIndex(i, item)) index = i;
    ASSERT_EQ(item.id, 20u);
    script.script = [](ShareReceivers& r) {
        r.departs = {{5, "研发"}, {6, "市场"}};
        r.everyone = true;
    };
    ctrl.ShareItem(index);
    // The request for everyone has friend id 0 and no receiver name, hence the trailing space in
    // the last string.
    EXPECT_EQ(Requests(env), (std::vector<std::string>{"FILE_SHARE 1 5 1 1 研发", "FILE_SHARE 1 6 1 1 市场",
                                                         "FILE_SHARE 3 0 1 1 "}));
    script.picker = false;
    ctrl.ShareItem(index);
    script.picker = true;
    // Pick still runs the script when ok is false, so filled-in receivers have to be dropped on
    // the return value alone.
    script.ok = false;
    ctrl.ShareItem(index);
    EXPECT_TRUE(Requests(env).empty());
}

TEST_F(ShareFixture, ModifyShareSendsTheDiff) {
    // Folder 30 starts with three receivers: department 5, user 77 and everyone.
    const int index = Seed({ShareRow(30, true, 1, 5), ShareRow(30, true, 0, 77), ShareRow(30, true, 3, 0)});
    ASSERT_NE(index, 0);
    // Each case starts from the same three receivers. The router only records, and the last case
    // expects nothing about group 9 or user 77, so a sent change must not alter the stored rows by
    // itself.
    struct Case {
        const char* name;
        std::function<void(ShareReceivers&)> edit;
        std::vector<std::string> want;
    } cases[] = {
        {"unchanged", [](ShareReceivers&) {}, {}},
        {"user out, group in",
         [](ShareReceivers& r) {
             // The added group is expected before the removed user. An addition has state 1,
             // notice 1 and the name; a removal has state 0, notice 0 and no name.
             r.users.clear();
             r.groups[9] = "组9";
         },
         {"DOCUMENT_SHARE 2 9 1 1 组9", "DOCUMENT_SHARE 0 77 0 0 "}},
        {"everyone off", [](ShareReceivers& r) { r.everyone = false; }, {"DOCUMENT_SHARE 3 0 0 0 "}},
    };
    for (const auto& c : cases) {
        script.script = c.edit;
        ctrl.DoModifyShare(index);
        EXPECT_EQ(Requests(env), c.want) << c.name;
    }
    // The first entry comes from the unchanged case, copied before any edit, so it shows how the
    // stored rows are turned into receivers. The seeded rows have no receiver name, and 用户77 is
    // the text UserRealName gives.
    ASSERT_FALSE(script.shown.empty());
    EXPECT_EQ(script.shown[0].users.at(77), "用户77");
    EXPECT_TRUE(script.shown[0].everyone);
    // An index without a row must send nothing, even though the script of the last case is still
    // set.
    ctrl.DoModifyShare(9999);
    EXPECT_TRUE(Requests(env).empty());
}

TEST_F(ShareFixture, CancelSendsEveryReceiverWithStateZero) {
    const int index = Seed({ShareRow(30, true, 1, 5), ShareRow(30, true, 2, 9), ShareRow(30, true, 0, 77)});
    ctrl.CancelShare(index);
    auto got = Requests(env);
    ASSERT_EQ(got.size(), 3u);
    // The prefix is 15 characters long with its space. Only the count, the command and the ending
    // are checked, so the order of the receivers is left open.
    for (const auto& r : got) EXPECT_EQ(r.substr(0, 15), "DOCUMENT_SHARE ") << r;
    // The last five characters are state 0, notice 0 and the space before an empty name, as in
    // "DOCUMENT_SHARE 1 5 0 0 ".
    for (const auto& r : got) EXPECT_EQ(r.substr(r.size() - 5), " 0 0 ") << r;
}

TEST_F(ShareFixture, GroupRefreshAndSplit) {
    // The comma at the end must not produce an extra id.
    EXPECT_EQ(CShareCtrl::SplitIDList("5,9,"), (std::vector<uint32_t>{5, 9}));
    EXPECT_TRUE(CShareCtrl::SplitIDList("").empty());
    script.groups = "5,9";
    ctrl.RefreshShareView(3, 0);
    std::vector<uint32_t> ids;
    for (auto& p : env.sent) ids.push_back(p.GetAttribUL("groupid"));
    // One request goes out per group, followed by one with group id 0.
    EXPECT_EQ(ids, (std::vector<uint32_t>{5, 9, 0}));
    env.sent.clear();
    // Without groups the closing request with id 0 is left out too, and the same holds when the
    // ids cannot be read.
    script.groups = "";
    ctrl.RefreshShareView(3, 0);
    script.hasGroups = false;
    ctrl.RefreshShareView(3, 0);
    ctrl.RefreshShareView(1, 12345);
    EXPECT_TRUE(env.sent.empty());
}

TEST_F(ShareFixture, DataEventsRouteByOwner) {
    // The notifications below hold pointers to these two rows, so renaming the rows here is enough
    // and both must live until the last event.
    tagCloudShareInfo mine = ShareRow(30, true, 1, 5), theirs = ShareRow(31, false, 0, 42, 7);
    mine.name = "mine", theirs.name = "theirs";
    // Code 9 leads to the handler for own shares and code 8 to the one for shares of others. The
    // last field becomes the add flag.
    tagCloudNotify n{9, &mine, 0};
    EXPECT_FALSE(ctrl.OnDataEvent(nullptr));
    EXPECT_TRUE(ctrl.OnDataEvent(&n));
    // With the department section marked as loaded, adding an own department share must also
    // produce a root. The first event, a removal sent before this, gives no root entry.
    ctrl.m_departLoaded = true;
    n.extra = 1;
    EXPECT_TRUE(ctrl.OnDataEvent(&n));
    // Code 2 is accepted with true but must leave no record.
    tagCloudNotify o{8, &theirs, 1}, other{2, &theirs, 1};
    EXPECT_TRUE(ctrl.OnDataEvent(&o));
    EXPECT_TRUE(ctrl.OnDataEvent(&other));
    EXPECT_EQ(views.calls, (std::vector<std::pair<std::string, bool>>{
                               {"my mine", false}, {"my mine", true}, {"root mine", true}, {"other theirs", true}}));
}

TEST(ShareDownload, NameRules) {
    struct Case {
        const char16_t *file, *typed;
        // Counts from 1 into the entries of DownloadFilter. For report.doc, 1 is the doc entry and
        // 2 is All Files.
        int filter;
        const char16_t* want;
    } cases[] = {
        {u"report.doc", u"/t/report.txt", 1, u"/t/report.txt.doc"},
        {u"report.doc", u"/t/report.txt", 2, u"/t/report.txt"},
        {u"report.doc", u"/t/report", 2, u"/t/report.doc"},
        {u"report.doc", u"/t/REPORT.DOC", 1, u"/t/REPORT.DOC"},
        {u"readme", u"/t/notes", 1, u"/t/notes"},
    };
    // With the doc entry, report.txt does not end in .doc and becomes report.txt.doc, while
    // REPORT.DOC is kept because case is ignored. With All Files a typed extension stands, and a
    // bare name still gets .doc. A source file without an extension adds nothing.
    for (const auto& c : cases) EXPECT_EQ(CShareCtrl::DownloadPath(c.file, c.typed, c.filter), c.want);
    EXPECT_EQ(CShareCtrl::DownloadFilter(u"report.doc"), u"doc Files (*.doc)|*.doc|All Files (*.*)|*.*||");
    // Without an extension, All Files is the only entry and so has number 1.
    EXPECT_EQ(CShareCtrl::DownloadFilter(u"readme"), u"All Files (*.*)|*.*||");
}

}  // namespace

// The controller over the loopback disk server: the signed-in user is 42, member of
// department 5 and group 9; user 8 shares with several receivers.
#include <QElapsedTimer>

#include "diskserver/DiskHost.h"
#include "qzcloud/Delegate.h"
#include "qzmodule/QZHostIds.h"

namespace {

using diskwin::PumpUntil;

// Counts notifications with code 12. The tests wait for one after each refresh and only then
// compare the recorded rows, so the count marks the end of an answer. It is never reset, so a
// second refresh waits for 2.
struct Ends {
    int ends = 0;
    bool OnData(tagCloudNotify* n) {
        if (n && n->code == 12) ++ends;
        return true;
    }
};

// Runs the controller against a server in the same process. Requests go through the router to the
// host; answers come back through the relay into the router and reach the controller and the
// counter as database notifications. Delivery needs the event loop, so tests wait with PumpUntil
// before they check.
class ShareServer : public ::testing::Test {
protected:
    void SetUp() override {
        QZ_Base::SetDatabaseKey("");
        ASSERT_TRUE(db.OpenDatabase(folder));
        // Both listeners and the relay are in place before Connect, so no answer can arrive
        // without a receiver.
        db.AddListener(CDelegate<CShareCtrl, tagCloudNotify>(&ctrl, &CShareCtrl::OnDataEvent));
        db.AddListener(CDelegate<Ends, tagCloudNotify>(&ends, &Ends::OnData));
        host.SetRelay([this](const CCmdPacket& p) { router.OnCmdPacket(&p); });
        host.Disk().SetMembership(42, {5}, {9});
        ASSERT_EQ(host.RegisterDisk(), 1);
        ASSERT_TRUE(host.Connect());
        // The connection is completed while events are pumped, so the result of Connect alone is
        // not enough to start a test.
        ASSERT_TRUE(PumpUntil([&] { return host.Connected(); }));
    }
    // The sharer is fixed at 8, which makes each seeded row a share from somebody else to user 42.
    static diskserver::Share Seeded(uint32_t id, const std::string& name, bool folder, uint8_t type, uint32_t friendId) {
        diskserver::Share s;
        s.folder = folder;
        s.id = id;
        s.name = name;
        s.sharer = 8;
        s.type = type;
        s.friendId = friendId;
        s.kind = 0;
        return s;
    }
    // Hands over the recorded calls and empties the record, so a later wait on calls.size() counts
    // from zero.
    std::vector<std::pair<std::string, bool>> Calls() {
        auto c = views.calls;
        views.calls.clear();
        return c;
    }

    QTemporaryDir dir;
    // Built from dir, so it must be declared after it; host in turn takes this path.
    std::u16string folder = QString(dir.path() + "/").toStdU16String();
    diskserver::DiskHost host{42, folder};
    CQZCloudDB db;
    QZCloudSeverMsgRouter router{&host, &db};
    ScriptEnv script;
    Ends ends;
    // No disk controller is passed. These tests work with table rows, refreshes and cancels, and
    // do not call ShareItem.
    RecCtrl ctrl{&router, &db, nullptr, &script};
    RecCtrl& views = ctrl;
};

TEST_F(ShareServer, EachUserSeesWhatReachesThem) {
    auto& disk = host.Disk();
    // Share 70 names user 42 and share 72 goes to everyone, so view 1 shows both. Share 71 is for
    // user 99. Shares 73 and 74 go to departments 5 and 6, and only 5 contains user 42.
    disk.AddShare(Seeded(70, "tome.doc", false, 0, 42));
    disk.AddShare(Seeded(71, "notme.doc", false, 0, 99));
    disk.AddShare(Seeded(72, "all.doc", false, 3, 0));
    disk.AddShare(Seeded(73, "部门资料", true, 1, 5));
    disk.AddShare(Seeded(74, "别的部门", true, 1, 6));
    ctrl.RefreshShareView(1, 0);
    ASSERT_TRUE(PumpUntil([&] { return ends.ends == 1; }));
    EXPECT_EQ(Calls(), (std::vector<std::pair<std::string, bool>>{{"other tome.doc", true}, {"other all.doc", true}}));
    // The department view brings share 73 alone: the direct and public shares are not repeated
    // here.
    ctrl.RefreshShareView(2, 0);
    ASSERT_TRUE(PumpUntil([&] { return ends.ends == 2; }));
    EXPECT_EQ(Calls(), (std::vector<std::pair<std::string, bool>>{{"other 部门资料", true}}));
}

TEST_F(ShareServer, OwnSharesComeBackAndARefusedShareChangesNothing) {
    auto& disk = host.Disk();
    tagCloudShareInfo row = ShareRow(30, true, 1, 5);
    ctrl.Table().UpdateItem(row, true);
    ctrl.Table().UpdateItem(ShareRow(30, true, 2, 9), true);
    int index = 0;
    ctrl.Table().FindUserIndex(30, 1, 42, 0, 1, 5, index);
    ctrl.CancelShare(index);
    // Each receiver's cancel comes back as its own notification, so two rows mean two calls.
    ASSERT_TRUE(PumpUntil([&] { return views.calls.size() == 2; }));
    EXPECT_EQ(Calls(), (std::vector<std::pair<std::string, bool>>{{"my 资料", false}, {"my 资料", false}}));
    auto reqs = disk.ShareRequests();
    ASSERT_EQ(reqs.size(), 2u);
    // The server must see the signed-in user both as sender and as sharer, with state 0 and no
    // notice.
    for (const auto& r : reqs) EXPECT_EQ(std::tie(r.from, r.sharer, r.state, r.sendnotice), std::make_tuple(42u, 42u, uint8_t(0), uint8_t(0)));
    // Stored once per receiver: cancelling again replaces the rows.
    ctrl.CancelShare(index);
    // The recording handler removes nothing from the table, so both rows and the index are still
    // valid for a second cancel.
    ASSERT_TRUE(PumpUntil([&] { return views.calls.size() == 2; }));
    Calls();
    size_t mine = 0;
    // The comparison counts as 0 or 1, so this is the number of stored rows shared by user 42.
    for (const auto& s : disk.Shares()) mine += s.sharer == 42;
    EXPECT_EQ(mine, 2u);

    disk.RefuseShares(true);
    ctrl.SendShare("研发", 1, row);
    // A refused share has no answer to wait for. The refresh sent after it gives one, and its end
    // notification shows that the server has got past the refusal.
    ctrl.RefreshShareView(2, 0);
    ASSERT_TRUE(PumpUntil([&] { return ends.ends == 1; }));
    // Two requests from each cancel and the refused one make five: a refusal is still logged.
    EXPECT_EQ(disk.ShareRequests().size(), 5u);
    EXPECT_TRUE(Calls().empty());
}

}  // namespace

// The share views over a seeded qzcloud.db, with recording pages.
namespace {

// Writes what the controller asks of a page into strings. A root reads name/id/image, as in
// 王8/8/5. Roots, rows and events are separate, and ClearList empties only the rows.
struct RecPage : ISharePage {
    std::vector<std::string> roots, rows, events;
    // Handles start at 101, so a folder node never gets 0 and no two nodes of a page share one.
    intptr_t next = 100;
    void InsertRootNode(const std::u16string& n, uint32_t id, int image) override {
        roots.push_back(QZ_Base::UnicodeToUtf8(n) + "/" + std::to_string(id) + "/" + std::to_string(image));
    }
    intptr_t InsertFolderNode(intptr_t, const std::u16string& n, int) override {
        events.push_back("node " + QZ_Base::UnicodeToUtf8(n));
        return ++next;
    }
    void SelectTreeNode(int folder, uint32_t root) override {
        events.push_back("select " + std::to_string(folder) + " " + std::to_string(root));
    }
    void ClearList() override { rows.clear(); }
    void InsertShareRow(const ShareRowText& r) override {
        rows.push_back(QZ_Base::UnicodeToUtf8(r.name) + "|" + QZ_Base::UnicodeToUtf8(r.sharer));
    }
    void UpdateShareRow(const ShareRowText& r, int, bool add) override {
        events.push_back("row " + QZ_Base::UnicodeToUtf8(r.name) + (add ? " +" : " -"));
    }
    void UpdateRootRow(const ShareRowText& r, uint32_t root, bool add) override {
        events.push_back("root " + QZ_Base::UnicodeToUtf8(r.name) + " " + std::to_string(root) + (add ? " +" : " -"));
    }
    // Kept apart from rows, so a test can see that a search leaves the normal list alone.
    std::vector<std::string> results;
    bool searching = false;
    void ClearResults() override { results.clear(); }
    void InsertResultRow(const ShareRowText& r) override { results.push_back(QZ_Base::UnicodeToUtf8(r.name)); }
    void ShowSearch(bool on) override { searching = on; }
};

struct RecPane : IMySharesPane {
    // Tells the controller which page is on screen. 1 to 3 match the attached share pages, and a
    // test sets 4 to have none of them shown.
    int page = 1;
    std::vector<std::string> rows;
    int CurrentPage() override { return page; }
    int TreeViewMode() override { return 0; }
    void SelectShareFolder(int) override {}
    void ClearShareList() override { rows.clear(); }
    void AddShareRow(const ShareRowText& r, const std::u16string& to, uint32_t) override {
        rows.push_back(QZ_Base::UnicodeToUtf8(r.name) + "→" + QZ_Base::UnicodeToUtf8(to));
    }
    intptr_t InsertShareItem(intptr_t, const std::u16string&, int) override { return 1; }
};

// Lets a test make the name lookup fail for chosen groups; other ids are named as in ScriptEnv.
struct NamedEnv : ScriptEnv {
    std::set<uint32_t> unnamed;
    bool GroupName(uint32_t id, std::string& n) override {
        if (unnamed.count(id)) return false;
        return ScriptEnv::GroupName(id, n);
    }
};

// Only a department row carries a receiver name. For the other types it is empty, so a name shown
// for them has to come from another place. Parent 0 puts the row at the top level.
tagCloudShareInfo Other(uint32_t id, const std::string& name, bool folder, uint32_t type, uint32_t friendId,
                        uint32_t user = 8, uint32_t parent = 0) {
    tagCloudShareInfo s = ShareRow(id, folder, type, friendId, user);
    s.name = name;
    s.parentId = parent;
    s.shareName = "王" + std::to_string(user);
    s.shareToName = type == 1 ? "研发" : "";
    return s;
}

// Uses the real CShareCtrl handlers, with three recording pages attached as numbers 1 to 3.
// pages[0] is therefore page 1. The pages and the pane come before ctrl because it is given their
// addresses.
struct ViewFixture : ::testing::Test {
    diskwin::Env env;
    NamedEnv script;
    RecPage pages[3];
    RecPane pane;
    CShareCtrl ctrl{env.router.get(), &env.db, env.ctrl.get(), &script};
    ViewFixture() {
        for (int i = 0; i < 3; ++i) ctrl.AttachPage(i + 1, &pages[i]);
        ctrl.AttachMyShares(&pane);
    }
    // Writes to the database only. The controller's table does not know the row until a page loads
    // it or a notice brings it.
    void Store(const tagCloudShareInfo& s) {
        s.folder ? env.db.SaveFolderShare(s, 1) : env.db.SaveFileShare(s, 1);
    }
    // Does not clear env.sent, so counts add up until the test clears it.
    size_t SentCount(const std::string& cmd) {
        size_t n = 0;
        for (auto& p : env.sent) n += p.GetCmd() == cmd;
        return n;
    }
};

TEST_F(ViewFixture, ColleaguePageOneRootFoldersFirstOwnIdsLeftOut) {
    Store(Other(60, "公开", true, 3, 0));
    Store(Other(61, "个人", true, 0, 42));
    Store(Other(62, "计划.doc", false, 0, 42));
    Store(Other(63, "我的公开", true, 3, 0, 42));
    env.sent.clear();
    ctrl.SelectColleague(0, 0);
    // The root takes its name and id from the sharer. Row 63 belongs to user 42 and must add
    // neither a root nor a list row.
    EXPECT_EQ(pages[0].roots, (std::vector<std::string>{"王8/8/5"}));
    // The sharer column shows 用户8, the environment's name for user 8, and not the 王8 stored in the
    // row.
    EXPECT_EQ(pages[0].rows, (std::vector<std::string>{"个人|用户8", "公开|用户8", "计划.doc|用户8"}));
    EXPECT_EQ(ctrl.m_colleague, 8u);
    EXPECT_EQ(SentCount("UPDATE_SHAREME"), 1u);
    // A second selection asks nothing more.
    ctrl.SelectColleague(0, 0);
    EXPECT_EQ(SentCount("UPDATE_SHAREME"), 1u);

    // A notice for the page shown, then with the task list shown only the table changes.
    env.sent.clear();
    ctrl.OnOtherShareChanged(Other(64, "新.doc", false, 0, 42), true);
    EXPECT_EQ(pages[0].events.back(), "root 新.doc 8 +");
    pane.page = 4;
    const size_t before = pages[0].events.size();
    ctrl.OnOtherShareChanged(Other(65, "后.doc", false, 0, 42), true);
    EXPECT_EQ(pages[0].events.size(), before);
    int index = 0;
    // The row must be in the table although no page was told, or it would be missing when the page
    // is shown again.
    EXPECT_TRUE(ctrl.Table().FindUserIndex(65, 0, 8, 0, 0, 42, index));
}

TEST_F(ViewFixture, DepartmentAndGroupPagesLoadOnceAndListTheirRoots) {
    Store(Other(70, "部门资料", true, 1, 5));
    env.sent.clear();
    ctrl.SelectDepart(0, 0);
    // A department root is named after the receiver stored in the row, with the department's id:
    // 研发 and 5.
    EXPECT_EQ(pages[1].roots, (std::vector<std::string>{"研发/5/7"}));
    EXPECT_EQ(pages[1].rows, (std::vector<std::string>{"部门资料|王8"}));
    EXPECT_EQ(SentCount("UPDATE_DEPART_SHARE"), 1u);
    // An own department share arriving while the page is loaded adds its root.
    tagCloudShareInfo mine = Other(71, "我的部门", true, 1, 6, 42);
    mine.shareToName = "市场";
    // Goes in as an own share with code 9. The root appears because SelectDepart has already
    // loaded the page.
    tagCloudNotify n{9, &mine, 1};
    ctrl.OnDataEvent(&n);
    EXPECT_EQ(pages[1].roots.back(), "市场/6/7");

    // A group whose name cannot be read is not listed; a later notice adds it.
    script.groups = "9";
    script.unnamed = {9};
    Store(Other(80, "组资料", true, 2, 9));
    env.sent.clear();
    ctrl.SelectGroup(0, 0);
    EXPECT_TRUE(pages[2].roots.empty());
    // One request for group 9 and one with group id 0.
    EXPECT_EQ(SentCount("UPDATE_GROUP_SHARE"), 2u);
    script.unnamed.clear();
    // The name can be read by now, so the notice for share 81 creates the root that loading had to
    // skip. pane.page is still 1: the root is added although the group page is not the one shown.
    ctrl.OnOtherShareChanged(Other(81, "组文件.txt", false, 2, 9), true);
    EXPECT_EQ(pages[2].roots, (std::vector<std::string>{"组9/9/8"}));
}

TEST_F(ViewFixture, RemovalsAndReceiverNames) {
    ctrl.Table().UpdateItem(Other(90, "资料", true, 1, 5, 42), true);
    tagCloudShareInfo all = Other(90, "资料", true, 3, 0, 42);
    // The same folder with a second receiver, kept as its own row beside the department's.
    ctrl.Table().UpdateItem(all, true);
    int index = 0;
    ctrl.Table().FindUserIndex(90, 1, 42, 0, 1, 5, index);
    // The names of the item's rows are joined with a full-width comma, and the share with everyone
    // contributes a fixed word.
    EXPECT_EQ(ctrl.GetShareToNames(index), u"研发，所有人");

    Store(Other(60, "个人", true, 0, 42));
    Store(Other(62, "计划.doc", false, 0, 42));
    ctrl.SelectColleague(0, 0);
    pane.page = 1;
    ctrl.OnOtherShareChanged(Other(62, "计划.doc", false, 0, 42), false);
    EXPECT_EQ(pages[0].events.back(), "root 计划.doc 8 -");
    // A removal of a row never stored changes nothing.
    const size_t before = pages[0].events.size();
    ctrl.OnOtherShareChanged(Other(999, "无.doc", false, 0, 42), false);
    EXPECT_EQ(pages[0].events.size(), before);
}

}  // namespace

namespace {

TEST_F(ViewFixture, SearchLimitsOwnSharesAndRowsNotInTheTable) {
    for (uint32_t i = 0; i < 12; ++i) Store(Other(300 + i, "报告夹" + std::to_string(i), true, 0, 42));
    for (uint32_t i = 0; i < 25; ++i) Store(Other(400 + i, "报告" + std::to_string(i) + ".doc", false, 0, 42));
    Store(Other(500, "报告我的", true, 3, 0, 42));
    Store(Other(501, "报告部门", true, 1, 5));
    ctrl.SelectColleague(0, 0);
    // A copy, because the comparison at the end must not follow changes to the page.
    const auto rows = pages[0].rows;
    pane.page = 1;
    ctrl.Search(u"报告");
    EXPECT_TRUE(pages[0].searching);
    // The loops store 37 matching shares from user 8, so 30 results show that the search is
    // capped.
    EXPECT_EQ(pages[0].results.size(), 30u);
    for (const auto& r : pages[0].results) EXPECT_NE(r, "报告我的");
    // The department page was never opened: its share is not in the table.
    pane.page = 2;
    // Share 501 is in the database and matches the text, yet it must not be found.
    ctrl.Search(u"报告部门");
    EXPECT_TRUE(pages[1].results.empty());
    // An empty text returns the page to its list untouched.
    pane.page = 1;
    ctrl.Search(u"");
    EXPECT_FALSE(pages[0].searching);
    EXPECT_EQ(pages[0].rows, rows);
}

TEST_F(ViewFixture, FindRootShareFollowsParentsAndEndsOnACycle) {
    ctrl.Table().UpdateItemByType(Other(600, "根", true, 1, 5), true);
    ctrl.Table().UpdateItemByType(Other(601, "子", true, 1, 5, 8, 600), true);
    ctrl.Table().UpdateItemByType(Other(700, "甲", true, 1, 5, 8, 701), true);
    ctrl.Table().UpdateItemByType(Other(701, "乙", true, 1, 5, 8, 700), true);
    tagCloudShareInfo root;
    // 601 has parent 600, and 600 has parent 0, so the walk ends there and returns 600.
    EXPECT_TRUE(ctrl.FindRootShare(root, 1, 601));
    EXPECT_EQ(root.id, 600u);
    // The walk stays within one share type: 601 is stored under type 1 and is unknown under type
    // 2.
    EXPECT_FALSE(ctrl.FindRootShare(root, 2, 601));
    // 700 and 701 name each other as parent. The walk must notice this and return false instead of
    // running forever.
    EXPECT_FALSE(ctrl.FindRootShare(root, 1, 700));
}

}  // namespace
