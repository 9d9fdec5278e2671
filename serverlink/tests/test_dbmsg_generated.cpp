// The message side over an organisation generated and downloaded through the store.
#include <gtest/gtest.h>

#include <map>

#include "DBMsgSupport.h"
#include "ImStoreFixture.h"
#include "OrgFixture.h"
#include "srvlink/DBManager.h"

namespace {

// Builds an organisation of the requested size, passes it through the store's download path and
// keeps it in org as the model the answers are compared with. The connection pro writes message
// rows directly, past the store.
class GeneratedOrgMsgTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(imstore::CreateStoreDatabases(dir.Path(), files));
        orgfixture::OrgSpec shape;
        shape.departs = 40;
        shape.users = 400;
        shape.groups = 8;
        org = orgfixture::Generate(shape);
        store = CDBManager::GetInstance();
        ASSERT_TRUE(store->ConnectProDb(files.messages));
        ASSERT_TRUE(store->ConnectStructDb(files.structure));
        // The rebuilds come before the download, so that it writes into tables that already have
        // their current columns.
        store->RebuildProDataBase();
        store->RebuildStructDataBase();
        ASSERT_TRUE(orgfixture::ApplyDownload(*store, org, files.structure));
        me = org.LocalUser().userid;
        ASSERT_TRUE(pro.Connect(files.messages.c_str()));
    }
    void TearDown() override { CDBManager::ReleaseInstance(); }

    imstore::TempFolder dir;
    imstore::StoreFiles files;
    orgfixture::Org org;
    CDBManager* store = nullptr;
    CDBBase pro;
    uint32_t me = 0;
};

// Turns a number of seconds into a time on one fixed day: 3725 gives 01:02:05. The zero padding
// makes text order equal to time order, as long as n stays below 86400.
std::string At(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "2024-02-01 %02d:%02d:%02d", n / 3600, n / 60 % 60, n % 60);
    return text;
}

}  // namespace

TEST_F(GeneratedOrgMsgTest, OverviewNamesAndPicturesComeFromTheOrganisation) {
    // A line with every third user and one in every group, each newer than the one before.
    std::vector<uint32_t> partners;
    // One transaction for all the lines; the store's own connection sees them only after the
    // commit.
    ASSERT_TRUE(pro.Begin());
    int at = 0;
    // Index 1, 4, 7 and so on: 400 users give 133 partners, the last of them at 00:02:13. The
    // group lines continue the same counter and are therefore newer.
    for (size_t i = 1; i < org.users.size(); i += 3) {
        const uint32_t u = org.users[i].info.userid;
        partners.push_back(u);
        ASSERT_TRUE(pro.ExecuteSql("INSERT INTO res_msg(fromid, toid, datetime, message, type) VALUES(?, ?, ?, 'hi', 1);",
                                   {u, me, At(++at)}));
    }
    for (const orgfixture::Group& g : org.groups)
        ASSERT_TRUE(pro.ExecuteSql("INSERT INTO res_msg(fromid, toid, datetime, message, type) VALUES(?, ?, ?, 'hi', 2);",
                                   {me, g.id, At(++at)}));
    ASSERT_TRUE(pro.Commit());

    // Holds pointers into org.users, which must not change while the map is in use.
    std::map<uint32_t, const tagUserInfo*> users;
    for (const orgfixture::User& u : org.users) users[u.info.userid] = &u.info;
    std::list<tagMSG_SHOW> rows;
    ASSERT_TRUE(store->GetMsgShowItemList(RES_MSG_SINGLE, tagMSG_QUERY(), rows));
    ASSERT_EQ(rows.size(), partners.size());
    // Partners were written oldest first and the overview lists the newest first, so the model is
    // walked backwards.
    auto partner = partners.rbegin();
    for (const tagMSG_SHOW& r : rows) {
        SCOPED_TRACE(r.key.id);
        // Stops at the first mismatch, since the later rows would then be compared with the wrong
        // partners.
        ASSERT_EQ(r.key.id, *partner++);
        const tagUserInfo& model = *users.at(r.key.id);
        EXPECT_EQ(r.name, model.realname);
        EXPECT_EQ(r.image, srvlink::msg::UserItemImage(model));
        EXPECT_EQ(r.count, 1u);
        EXPECT_EQ(r.kind, 1u);
    }

    // Emptied so that the size below counts group rows alone.
    rows.clear();
    ASSERT_TRUE(store->GetMsgShowItemList(RES_MSG_GROUP, tagMSG_QUERY(), rows));
    ASSERT_EQ(rows.size(), org.groups.size());
    auto group = org.groups.rbegin();
    for (const tagMSG_SHOW& r : rows) {
        EXPECT_EQ(r.key.id, group->id);
        EXPECT_EQ(r.name, group->name);
        ++group;
    }
}

TEST_F(GeneratedOrgMsgTest, TemporaryGroupMembersCarryTheirUserRecords) {
    // Every tenth member, at index 9, 19 and 29, gets type 1; the other 27 are type 0 and are
    // looked up in the organisation.
    for (size_t i = 0; i < 30; ++i) store->AddTempGroupMember(700, org.users[i].info.userid, i % 10 == 9 ? 1 : 0);
    std::vector<tagGROUP_MEMBER_ITEM> members;
    ASSERT_TRUE(store->GetTempGroupMember(700, members));
    ASSERT_EQ(members.size(), 30u);
    for (size_t i = 0; i < members.size(); ++i) {
        SCOPED_TRACE(i);
        const tagUserInfo& model = org.users[i].info;
        EXPECT_EQ(members[i].userid, model.userid);
        if (i % 10 == 9) {
            EXPECT_EQ(members[i].type, 1u);
            // A type 1 member keeps its id but gets no user record, even though that id exists in
            // the organisation.
            EXPECT_EQ(members[i].userinfo.userid, 0u);
        } else {
            EXPECT_EQ(members[i].userinfo.realname, model.realname);
            EXPECT_EQ(members[i].userinfo.account, model.account);
            EXPECT_EQ(members[i].userinfo.status, model.status);
            EXPECT_TRUE(members[i].userinfo.password.empty());
        }
    }
}
