// The share controller over a real qzcloud.db and a recording router.
#include <gtest/gtest.h>

#include <QApplication>

#include "ShareCtrl.h"
#include "WinFixture.h"

namespace {

struct ScriptEnv : IShareEnv {
    bool picker = true;
    bool ok = true;
    std::function<void(ShareReceivers&)> script;
    std::string groups;
    bool hasGroups = true;
    std::vector<ShareReceivers> shown;
    uint32_t MyUserId() override { return 42; }
    bool DepartName(uint32_t id, std::string& n) override { return n = "部门" + std::to_string(id), true; }
    bool GroupName(uint32_t id, std::string& n) override { return n = "组" + std::to_string(id), true; }
    std::string UserRealName(uint32_t id) override { return "用户" + std::to_string(id); }
    bool MyGroupIds(std::string& ids) override { return ids = groups, hasGroups; }
    bool HasPicker() override { return picker; }
    bool Pick(ShareReceivers& r) override {
        shown.push_back(r);
        if (script) script(r);
        return ok;
    }
};

struct RecViews : IShareViews {
    std::vector<std::pair<std::string, bool>> calls;
    void OnMyShareChanged(const tagCloudShareInfo& r, bool add) override { calls.push_back({"my " + r.name, add}); }
    void OnOtherShareChanged(const tagCloudShareInfo& r, bool add) override { calls.push_back({"other " + r.name, add}); }
    void AddRootShareInfo(const tagCloudShareInfo& r) override { calls.push_back({"root " + r.name, true}); }
};

// One request as cmd/type/friend/state/notice/receiver.
std::vector<std::string> Requests(diskwin::Env& env) {
    std::vector<std::string> out;
    for (auto& p : env.sent)
        out.push_back(p.GetCmd() + " " + std::to_string(p.GetAttribUC("type")) + " " +
                      std::to_string(p.GetAttribUL("friendid")) + " " + std::to_string(p.GetAttribUC("state")) + " " +
                      std::to_string(p.GetAttribUC("sendnotice")) + " " + p.GetAttrib("sharetoname"));
    env.sent.clear();
    return out;
}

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

struct ShareFixture : ::testing::Test {
    diskwin::Env env{diskwin::Env::SampleDisk};
    ScriptEnv script;
    RecViews views;
    CShareCtrl ctrl{env.router.get(), &env.db, env.ctrl.get(), &script};
    ShareFixture() { ctrl.AttachViews(&views); }
    int Seed(std::initializer_list<tagCloudShareInfo> rows) {
        for (const auto& r : rows) ctrl.Table().UpdateItem(r, true);
        int index = 0;
        const auto& r = *rows.begin();
        ctrl.Table().FindUserIndex(r.id, r.folder, r.userId, 0, r.shareType, r.friendId, index);
        return index;
    }
};

TEST_F(ShareFixture, ShareItemSendsDepartmentsThenEveryone) {
    int index = 0;
    tagCloudItemInfo item;
    for (int i = 1; i < 64 && item.id != 20; ++i)
        if (env.ctrl->Items().GetInfoByIndex(i, item)) index = i;
    ASSERT_EQ(item.id, 20u);
    script.script = [](ShareReceivers& r) {
        r.departs = {{5, "研发"}, {6, "市场"}};
        r.everyone = true;
    };
    ctrl.ShareItem(index);
    EXPECT_EQ(Requests(env), (std::vector<std::string>{"FILE_SHARE 1 5 1 1 研发", "FILE_SHARE 1 6 1 1 市场",
                                                         "FILE_SHARE 3 0 1 1 "}));
    script.picker = false;
    ctrl.ShareItem(index);
    script.picker = true;
    script.ok = false;
    ctrl.ShareItem(index);
    EXPECT_TRUE(Requests(env).empty());
}

TEST_F(ShareFixture, ModifyShareSendsTheDiff) {
    const int index = Seed({ShareRow(30, true, 1, 5), ShareRow(30, true, 0, 77), ShareRow(30, true, 3, 0)});
    ASSERT_NE(index, 0);
    struct Case {
        const char* name;
        std::function<void(ShareReceivers&)> edit;
        std::vector<std::string> want;
    } cases[] = {
        {"unchanged", [](ShareReceivers&) {}, {}},
        {"user out, group in",
         [](ShareReceivers& r) {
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
    ASSERT_FALSE(script.shown.empty());
    EXPECT_EQ(script.shown[0].users.at(77), "用户77");
    EXPECT_TRUE(script.shown[0].everyone);
    ctrl.DoModifyShare(9999);
    EXPECT_TRUE(Requests(env).empty());
}

TEST_F(ShareFixture, CancelSendsEveryReceiverWithStateZero) {
    const int index = Seed({ShareRow(30, true, 1, 5), ShareRow(30, true, 2, 9), ShareRow(30, true, 0, 77)});
    ctrl.CancelShare(index);
    auto got = Requests(env);
    ASSERT_EQ(got.size(), 3u);
    for (const auto& r : got) EXPECT_EQ(r.substr(0, 15), "DOCUMENT_SHARE ") << r;
    for (const auto& r : got) EXPECT_EQ(r.substr(r.size() - 5), " 0 0 ") << r;
}

TEST_F(ShareFixture, GroupRefreshAndSplit) {
    EXPECT_EQ(CShareCtrl::SplitIDList("5,9,"), (std::vector<uint32_t>{5, 9}));
    EXPECT_TRUE(CShareCtrl::SplitIDList("").empty());
    script.groups = "5,9";
    ctrl.RefreshShareView(3, 0);
    std::vector<uint32_t> ids;
    for (auto& p : env.sent) ids.push_back(p.GetAttribUL("groupid"));
    EXPECT_EQ(ids, (std::vector<uint32_t>{5, 9, 0}));
    env.sent.clear();
    script.groups = "";
    ctrl.RefreshShareView(3, 0);
    script.hasGroups = false;
    ctrl.RefreshShareView(3, 0);
    ctrl.RefreshShareView(1, 12345);
    EXPECT_TRUE(env.sent.empty());
}

TEST_F(ShareFixture, DataEventsRouteByOwner) {
    tagCloudShareInfo mine = ShareRow(30, true, 1, 5), theirs = ShareRow(31, false, 0, 42, 7);
    mine.name = "mine", theirs.name = "theirs";
    tagCloudNotify n{9, &mine, 0};
    EXPECT_FALSE(ctrl.OnDataEvent(nullptr));
    EXPECT_TRUE(ctrl.OnDataEvent(&n));
    ctrl.m_departLoaded = true;
    n.extra = 1;
    EXPECT_TRUE(ctrl.OnDataEvent(&n));
    tagCloudNotify o{8, &theirs, 1}, other{2, &theirs, 1};
    EXPECT_TRUE(ctrl.OnDataEvent(&o));
    EXPECT_TRUE(ctrl.OnDataEvent(&other));
    EXPECT_EQ(views.calls, (std::vector<std::pair<std::string, bool>>{
                               {"my mine", false}, {"my mine", true}, {"root mine", true}, {"other theirs", true}}));
}

TEST(ShareDownload, NameRules) {
    struct Case {
        const char16_t *file, *typed;
        int filter;
        const char16_t* want;
    } cases[] = {
        {u"report.doc", u"/t/report.txt", 1, u"/t/report.txt.doc"},
        {u"report.doc", u"/t/report.txt", 2, u"/t/report.txt"},
        {u"report.doc", u"/t/report", 2, u"/t/report.doc"},
        {u"report.doc", u"/t/REPORT.DOC", 1, u"/t/REPORT.DOC"},
        {u"readme", u"/t/notes", 1, u"/t/notes"},
    };
    for (const auto& c : cases) EXPECT_EQ(CShareCtrl::DownloadPath(c.file, c.typed, c.filter), c.want);
    EXPECT_EQ(CShareCtrl::DownloadFilter(u"report.doc"), u"doc Files (*.doc)|*.doc|All Files (*.*)|*.*||");
    EXPECT_EQ(CShareCtrl::DownloadFilter(u"readme"), u"All Files (*.*)|*.*||");
}

}  // namespace
