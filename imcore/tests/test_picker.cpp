// What the user picker asks of the module: server search by keyword, department updates on
// expanding, the signed-in user; and signatures of "SET_THEME".
#include <gtest/gtest.h>

#include <filesystem>

#include "FakeEngine.h"
#include "ImStoreFixture.h"
#include "OrgFixture.h"
#include "PickerServices.h"
#include "TalkhubTestSupport.h"
#include "msgserver/ImService.h"
#include "qzmodule/QZHostIds.h"
#include "srvlink/DBManager.h"

using talkhub::PickerServices;

// Only system type 3 sends a search. There the digits "123" are too short and "1234" is sent,
// while "ab", "12a" and a single Chinese character are sent despite their length. An empty keyword
// is not sent.
TEST(Picker, KeywordsAreSearchedOnlyInTheLargeMode) {
    struct Case {
        uint32_t type;
        const char16_t* keyword;
        bool searched;
    } cases[] = {
        {3, u"123", false}, {3, u"1234", true}, {3, u"ab", true}, {3, u"12a", true},
        {3, u"", false},    {3, u"\u674e", true}, {1, u"1234", false}, {1, u"ab", false},
        {0, u"ab", false},  {2, u"abcd", false},
    };
    // A new engine for each row keeps the packets of earlier rows out of Sent().
    for (const Case& c : cases) {
        imkit::FakeEngine engine;
        engine.ownId = 9;
        engine.systemType = c.type;
        PickerServices picker(engine);
        picker.OnSearchUser(QString::fromStdU16String(c.keyword));
        const auto sent = engine.Sent();
        ASSERT_EQ(sent.size(), c.searched ? 1u : 0u) << c.type << " " << QString::fromStdU16String(c.keyword).toStdString();
        if (!c.searched) continue;
        EXPECT_EQ(sent[0].GetCmd(), "SEARCH_USER");
        EXPECT_EQ(sent[0].GetAttrib("keyword"), QString::fromStdU16String(c.keyword).toStdString());
        // This engine has no host to ask for the right, so the search goes out without account
        // browsing.
        EXPECT_EQ(sent[0].GetAttribUL("browseraccount"), 0u);
    }
}

// Permission 1075 with the value 1 turns account browsing on, and the same right must then reach
// the search packet as "browseraccount" 1. The system type has to be 3, or no search would be sent
// to look at.
TEST(Picker, AccountBrowsingFollowsTheRight) {
    imkit::FakeHost host;
    imkit::FakeEngine engine;
    engine.host = &host;
    engine.systemType = 3;
    engine.ownId = 9;
    host.SetPermission(1075, 1);
    PickerServices picker(engine);
    EXPECT_TRUE(picker.IsBrowseAccount());
    EXPECT_EQ(picker.GetLocalUserID(), 9u);
    picker.OnSearchUser(QStringLiteral("ab"));
    ASSERT_EQ(engine.Sent().size(), 1u);
    EXPECT_EQ(engine.Sent()[0].GetAttribUL("browseraccount"), 1u);
}

class PickerStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        thtest::App();
        path = folder.Path() + "/structural.db";
        // The test works on its own copy, so the download applied below never alters the template
        // that the other tests start from.
        std::filesystem::copy_file(std::string(QZ_TEMPLATE_DB_DIR) + "/structural.db", path);
        store = CDBManager::GetInstance();
        ASSERT_TRUE(store->ConnectStructDb(path));
        org = msgserver::SmallOrg();
        ASSERT_TRUE(orgfixture::ApplyDownload(*store, org, path));
        engine.store = store;
        engine.ownId = org.users[0].info.userid;
    }
    // The store is one instance for the whole process, so it is reset between tests. TearDown runs
    // before the members are destroyed, which means the temporary folder still exists at that
    // point.
    void TearDown() override { thtest::ResetGlobals(); }
    imstore::TempFolder folder;
    std::string path;
    CDBManager* store = nullptr;
    orgfixture::Org org;
    imkit::FakeEngine engine;
};

TEST_F(PickerStoreTest, ExpandingAStoredAndAMissingDepartment) {
    PickerServices picker(engine);
    const uint32_t depart = org.departs[1].id;
    tagDEPART_ITEM item;
    ASSERT_TRUE(store->GetDepartItem(depart, item));
    engine.systemType = 3;
    picker.OnDepartExpand(depart);
    // This id is not in the store; the single packet counted below shows that it asked the server
    // for nothing.
    picker.OnDepartExpand(999999);
    ASSERT_EQ(engine.Sent().size(), 1u);
    EXPECT_EQ(engine.Sent()[0].GetCmd(), "UPDATE_DEPART");
    EXPECT_EQ(engine.Sent()[0].GetAttribUL("departid"), depart);
    // The request carries the time held in the stored row, which was read before expanding.
    EXPECT_EQ(engine.Sent()[0].GetAttribUL("updatetime"), item.updatetime);
    engine.Clear();
    engine.systemType = 1;
    picker.OnDepartExpand(depart);
    EXPECT_TRUE(engine.Sent().empty());
}

// The two roads exclude each other: the user's own signature changes the host's user record and
// leaves the tree updater uncalled, while another user's goes to the updater and leaves the host's
// record alone.
TEST_F(PickerStoreTest, SignatureOfTheOwnUserAndOfAnother) {
    imkit::FakeHost host;
    tagUserInfo me = org.users[0].info;
    host.SetUser(me);
    engine.host = &host;
    PickerServices picker(engine);
    std::vector<std::string> trees;
    picker.SetTreeUpdater([&](uint32_t id, const std::string& s) { trees.push_back(std::to_string(id) + " " + s); });
    picker.OnSetTheme(me.userid, "on holiday");
    tagUserInfo hostUser;
    ASSERT_TRUE(host.Query(QZ_HOST_NAME, QZ_PARAM_USERINFO, nullptr, &hostUser));
    EXPECT_EQ(hostUser.signature, "on holiday");
    EXPECT_TRUE(trees.empty());
    const uint32_t other = org.users[2].info.userid;
    picker.OnSetTheme(other, "busy");
    EXPECT_EQ(trees, (std::vector<std::string>{std::to_string(other) + " busy"}));
    // Reads the host's record again, because hostUser still holds the copy taken before the second
    // call.
    ASSERT_TRUE(host.Query(QZ_HOST_NAME, QZ_PARAM_USERINFO, nullptr, &hostUser));
    EXPECT_EQ(hostUser.signature, "on holiday");
}
