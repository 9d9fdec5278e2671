// The recent-contacts panel over the signed-in module window: the fill from the store's
// list, kinds kept apart, blocked groups, the menus' greying and the removal of an entry.
#include <QMenu>

#include "DlgRecentContacts.h"
#include "GroupPanelFixture.h"
#include "OrgMenus.h"
#include "qzbase/TreeIcons.h"
#include "qzui/CoolMenu.h"

using namespace thtest;
using namespace talkhub::org;

namespace {

class RecentTest : public GroupPanelFixture {
protected:
    void SetUp() override {
        GroupPanelFixture::SetUp();
        dlg = std::make_unique<CDlgRecentContacts>(S());
        dlg->resize(240, 400);
    }
    void TearDown() override {
        dlg.reset();
        GroupPanelFixture::TearDown();
    }
    void AddRecent(uint32_t id, uint32_t kind, const char* when) {
        ASSERT_TRUE(Store().UpdateRecentList(tagCmdPacketKey(id), kind, when));
    }
    CTreeRecentContacts& T() { return dlg->Tree(); }
    std::unique_ptr<CDlgRecentContacts> dlg;
};

TEST_F(RecentTest, AnEmptyListGivesTheRootAlone) {
    for (auto& r : Store().GetRecentContactList()) Store().RemoveRecentList(r.key, r.type);
    T().Reload();
    ASSERT_EQ(T().topLevelItemCount(), 1);
    EXPECT_EQ(T().Root()->text(0), Lang("im.tab.recent"));
    EXPECT_EQ(T().Root()->childCount(), 0);
    EXPECT_EQ(T().MenuFor(T().Root()), nullptr);
}

TEST_F(RecentTest, EntriesKeepTheirKindsAndFollowPresenceAndSignatures) {
    for (auto& r : Store().GetRecentContactList()) Store().RemoveRecentList(r.key, r.type);
    Store().ShieldGroup(1, BETA, true);
    AddRecent(BETA, 2, "2026-01-01 10:00:00");
    AddRecent(me.userid, 1, "2026-01-01 11:00:00");
    AddRecent(u1, 2, "2026-01-01 12:00:00");  // the group "Twin"
    AddRecent(u1, 1, "2026-01-01 13:00:00");  // the colleague of the same id
    AddRecent(424242, 1, "2026-01-01 14:00:00");  // no such user: left out
    T().Reload();
    QTreeWidgetItem* root = T().Root();
    ASSERT_EQ(root->childCount(), 4);
    QTreeWidgetItem* user = T().Find(CTreeRecentContacts::KIND_USER, u1);
    QTreeWidgetItem* twin = T().Find(CTreeRecentContacts::KIND_GROUP, u1);
    ASSERT_TRUE(user && twin && user != twin);
    EXPECT_EQ(root->child(0), user);  // newest first
    EXPECT_EQ(twin->text(0), "Twin");
    QTreeWidgetItem* beta = T().Find(CTreeRecentContacts::KIND_GROUP, BETA);
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(beta->data(0, CSkinTree::ImageRole).toInt(), QZ_Base::TREE_IMAGE_GROUP_MUTED);
    EXPECT_EQ(beta->data(0, CSkinTree::SelectedImageRole).toInt(), QZ_Base::TREE_IMAGE_GROUP_MUTED);

    // A signature with a line break shows on one line, on the colleague only.
    const QString name = QString::fromStdString(org.users[1].info.realname);
    T().UpdateUserSignature(u1, "first\r\nsecond");
    EXPECT_EQ(user->text(0), name + " (first second)");
    EXPECT_EQ(twin->text(0), "Twin");
    EXPECT_EQ(T().User(user)->signature, "first\r\nsecond");
    // Presence from the store, while the root is open; not while it is closed.
    root->setExpanded(false);
    T().UpdateUserSignature(u1, "hidden");
    EXPECT_EQ(user->text(0), name + " (first second)");
    root->setExpanded(true);
    // A presence change re-reads the store's record for the image.
    tagUserInfo stored;
    Store().GetUserInfo(u1, stored, true);
    T().UpdateUserStatus(u1);
    EXPECT_EQ(user->data(0, CSkinTree::ImageRole).toInt(), QZ_Base::GetUserItemImage(stored));
}

TEST_F(RecentTest, MenusAreGreyedAndRemovingRebuilds) {
    for (auto& r : Store().GetRecentContactList()) Store().RemoveRecentList(r.key, r.type);
    AddRecent(BETA, 2, "2026-01-01 10:00:00");
    AddRecent(me.userid, 1, "2026-01-01 11:00:00");
    AddRecent(u1, 1, "2026-01-01 13:00:00");
    T().Reload();
    host.SetPermission(1058, 0);
    host.SetPermission(1089, 0);
    auto own = T().MenuFor(T().Find(CTreeRecentContacts::KIND_USER, me.userid));
    ASSERT_NE(own, nullptr);
    for (unsigned c : {2035u, 2038u, 2042u, 2036u, 3032u}) EXPECT_FALSE(FindAction(*own, c)->isEnabled()) << c;
    EXPECT_TRUE(FindAction(*own, 2037)->isEnabled());
    host.SetPermission(1058, 1);
    host.SetPermission(1089, 1);
    auto other = T().MenuFor(T().Find(CTreeRecentContacts::KIND_USER, u1));
    for (unsigned c : {2035u, 2038u, 2042u, 2036u, 3032u}) EXPECT_TRUE(FindAction(*other, c)->isEnabled()) << c;
    auto group = T().MenuFor(T().Find(CTreeRecentContacts::KIND_GROUP, BETA));
    ASSERT_NE(group, nullptr);
    EXPECT_FALSE(FindAction(*group, 2062)->isEnabled());

    // 2043: the engine removes the store's row; the tree is rebuilt without it.
    T().RunCommand(2043, T().Find(CTreeRecentContacts::KIND_USER, u1));
    EXPECT_EQ(T().Find(CTreeRecentContacts::KIND_USER, u1), nullptr);
    EXPECT_EQ(T().Root()->childCount(), 2);
    for (auto& r : Store().GetRecentContactList()) EXPECT_FALSE(r.key.id == u1 && r.type == 1);
}

}  // namespace
