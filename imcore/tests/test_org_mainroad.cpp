// The organisation page on the main road: the module window signed in through the loopback
// server shows its tree open to the own user, asks the server for a department's changes
// when it opens it, follows presence pushed by the server and sends the open request of a
// double-clicked colleague.
#include <QTest>

#include <QApplication>

#include "DlgCard.h"
#include "DlgDepart.h"
#include "DlgUserInfo.h"
#include "DlgMsgHistroy.h"
#include "RvsDoctorWnd.h"
#include "qzmodule/QZHostIds.h"
#include "talkhub/ImAssistant.h"
#include "OrgSessionFixture.h"
#include "qzbase/TreeIcons.h"
#include "qzui/QZSkin.h"
#include "srvlink/DBManager.h"

#include <set>

using namespace talkhub::org;
using namespace thtest;

namespace {

class OrgMainRoad : public OrgViewsSessionFixture {
protected:
    static int Rank(uint8_t s) { return s == 10 || s == 20 ? 0 : s == 1 ? 1 : s == 2 ? 2 : s >= 3 ? 3 : 0; }
};

TEST_F(OrgMainRoad, TreeFromTheStoreFollowsTheServer) {
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    CDlgDepart* page = window->OrgPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(orgViews.Page(), page);
    window->resize(300, 700);
    window->show();
    CTreeDepart& tree = page->Tree();

    // The structure refresh of the sign-in leaves the store to the server's burst, which this
    // service does not send: the organisation goes in as that burst would bring it, and the
    // refresh's last step fills the tree.
    if (tree.topLevelItemCount() == 0) {
        ASSERT_TRUE(orgfixture::ApplyDownload(*CDBManager::GetInstance(), org, userFolder + "structural.db"));
        S().ReloadDepartTree();
    }
    // Open down to the own user, who is selected.
    ASSERT_TRUE(PumpUntil([&] {
        auto* m = tree.Member(tree.currentItem());
        return m && m->userinfo.userid == me.userid;
    }));
    QTreeWidgetItem* own = tree.currentItem();
    QTreeWidgetItem* myDepart = own->parent();
    ASSERT_NE(myDepart, nullptr);

    // A department not opened yet: its level once, and the server asked for its changes,
    // which come back and show.
    QTreeWidgetItem* closed = nullptr;
    std::function<void(QTreeWidgetItem*)> find = [&](QTreeWidgetItem* item) {
        for (int i = 0; i < item->childCount() && !closed; ++i) {
            QTreeWidgetItem* c = item->child(i);
            if (tree.IsDepart(c) && !c->isExpanded() && c->childCount() == 0) closed = c;
            else find(c);
        }
    };
    for (int i = 0; i < tree.topLevelItemCount() && !closed; ++i) {
        QTreeWidgetItem* top = tree.topLevelItem(i);
        if (tree.IsDepart(top) && !top->isExpanded() && top->childCount() == 0) closed = top;
        else find(top);
    }
    ASSERT_NE(closed, nullptr);
    const uint32_t closedId = tree.Depart(closed)->departmentid;
    const tagUserInfo& newcomer = org.users.back().info;
    CCmdPacket change("XNS_DEPART", "DEPART_MEMBER_ITEM", 0, 0);
    change.PutAttribUL("departid", closedId);
    change.PutAttribUL("userid", newcomer.userid);
    change.PutAttribUL("sortid", 0);
    change.PutAttribUL("default", 0);
    change.PutAttribUL("valid", 1);
    change.PutAttribUL("updatetime", 4000000000u);
    service.AddDepartChange(change);
    tree.Toggle(closed);
    EXPECT_TRUE(closed->isExpanded());
    const int level = closed->childCount();
    ASSERT_TRUE(service.WaitCount("UPDATE_DEPART", 1));
    EXPECT_EQ(service.Received("UPDATE_DEPART")[0].GetAttribUL("departid"), closedId);
    auto hasNewcomer = [&] {
        for (int i = 0; i < closed->childCount(); ++i)
            if (auto* m = tree.Member(closed->child(i)); m && m->userinfo.userid == newcomer.userid) return true;
        return false;
    };
    EXPECT_TRUE(PumpUntil(hasNewcomer));
    tree.Toggle(closed);
    tree.Toggle(closed);
    EXPECT_LE(closed->childCount(), level + 1);  // the level is not inserted twice

    // A colleague's presence pushed by the server: icon and place follow.
    QTreeWidgetItem* colleague = nullptr;
    for (int i = 0; i < myDepart->childCount(); ++i)
        if (auto* m = tree.Member(myDepart->child(i)); m && m->userinfo.userid != me.userid) colleague = myDepart->child(i);
    ASSERT_NE(colleague, nullptr);
    const uint32_t colleagueId = tree.Member(colleague)->userinfo.userid;
    ASSERT_TRUE(service.WaitSignedIn(me.userid));
    service.SetPresence(colleagueId, 4);
    auto nodeOf = [&]() -> QTreeWidgetItem* {
        for (int i = 0; i < myDepart->childCount(); ++i)
            if (auto* m = tree.Member(myDepart->child(i)); m && m->userinfo.userid == colleagueId) return myDepart->child(i);
        return nullptr;
    };
    ASSERT_TRUE(PumpUntil([&] { return nodeOf() && tree.Member(nodeOf())->userinfo.status == 4; }));
    QTreeWidgetItem* node = nodeOf();
    const uint8_t sex = tree.Member(node)->userinfo.sex;
    int image = -1, selected = -1;
    tree.Ctrl().GetItemImage(CTreeDepart::Handle(node), image, selected);
    EXPECT_EQ(image, QZ_Base::GetUserItemImage(sex, 4));
    for (int i = myDepart->indexOfChild(node) + 1; i < myDepart->childCount(); ++i)
        if (auto* m = tree.Member(myDepart->child(i))) EXPECT_EQ(Rank(m->userinfo.status), 3) << i;

    // A double click on him: the engine's open request.
    std::vector<uintptr_t> opened;
    S().RegisterHandler(talkhub::EM_OPEN_USER, [&](uintptr_t w, intptr_t) {
        opened.push_back(w);
        return intptr_t(1);
    });
    tree.scrollToItem(node);
    const QRect r = tree.GetItemTextRect(node);
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, QPoint(r.left() + 5, r.center().y()));
    EXPECT_EQ(opened, std::vector<uintptr_t>{colleagueId});
}

// The server's counts reach the open department card, and its pages of online members the
// online-members window.
TEST_F(OrgMainRoad, CountsAndOnlinePagesFromTheServer) {
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    ASSERT_TRUE(service.WaitSignedIn(me.userid));
    CDlgDepart* page = window->OrgPage();
    ASSERT_NE(page, nullptr);
    // Two colleagues of the organisation online besides the own user.
    service.SetPresence(org.users[1].info.userid, 0);
    service.SetPresence(org.users[2].info.userid, 1);

    const uint32_t depart = org.members.front().departid;
    tagDEPART_ITEM item;
    item.departmentid = depart;
    page->Cards().SetClosePredicate([] { return false; });
    page->Cards().ShowDepartCard(item, 0);
    ASSERT_NE(page->Cards().Card(), nullptr);
    CCmdPacket count("XNS_DEPART", "GET_DEPART_ONLINE_COUNT", me.userid, 0);
    count.PutAttribUL("departid", depart);
    ASSERT_TRUE(S().SendData(count));
    uint32_t members = 0;
    for (const auto& m : org.members)
        if (m.departid == depart && m.state) ++members;
    EXPECT_TRUE(PumpUntil([&] { return page->Cards().Card()->Total() == members; }));

    CDlgOnLineMember& online = page->OnlineMembers();
    CCmdPacket list("XNS_DEPART", "GET_DEPART_ONLINE_LIST", me.userid, 0);
    list.PutAttribUL("departid", 0);
    list.PutAttribUL("reccount", 50);
    list.PutAttribUL("currpage", 1);
    ASSERT_TRUE(S().SendData(list));
    ASSERT_TRUE(PumpUntil([&] { return online.List()->topLevelItemCount() == 2; }));
    std::set<uint32_t> ids;
    for (int i = 0; i < 2; ++i) ids.insert(online.RowUser(i)->userid);
    EXPECT_EQ(ids, (std::set<uint32_t>{org.users[1].info.userid, org.users[2].info.userid}));
    EXPECT_EQ(online.PageCount(), 1);
}

// The loading window of an organisation download lies over the pane and goes with 1972.
TEST_F(OrgMainRoad, LoadingWindowOverThePaneClosesOnItsRequest) {
    window->resize(260, 500);
    window->show();
    ASSERT_TRUE(window->CanShowLoading());
    window->ShowLoadingWnd();
    CDlgDepart* page = window->OrgPage();
    ASSERT_NE(page->LoadingWnd(), nullptr);
    EXPECT_TRUE(page->LoadingWnd()->isVisible());
    EXPECT_FALSE(page->LoadingWnd()->OkButton()->isVisibleTo(page->LoadingWnd()));
    EXPECT_EQ(page->LoadingWnd()->size(), window->size());
    QPointer<CDlgResetDepart> loading(page->LoadingWnd());
    loading->OkButton()->show();
    QTest::mouseClick(loading->OkButton(), Qt::LeftButton);  // the engine's request 1972
    EXPECT_EQ(page->LoadingWnd(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(loading.isNull());
}

// Request 1956 makes the history window anew each time, a top-level window in front.
TEST_F(OrgMainRoad, HistoryWindowOn1956) {
    ASSERT_EQ(SignIn(), 1);
    auto windows = [] {
        std::vector<talkhub::history::CDlgMsgHistroy*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* h = dynamic_cast<talkhub::history::CDlgMsgHistroy*>(w)) out.push_back(h);
        return out;
    };
    std::vector<QWidget*> raised;
    S().RegisterHandler(1965, [&raised](uintptr_t w, intptr_t) -> intptr_t {
        raised.push_back(reinterpret_cast<QWidget*>(w));
        return 0;
    });
    S().WindowMessage(talkhub::WM_IM_HISTORY, 1, 11);
    auto first = windows();
    ASSERT_EQ(1u, first.size());
    EXPECT_TRUE(first[0]->isVisible());
    EXPECT_EQ(raised, (std::vector<QWidget*>{first[0]})) << "the new window is brought forward";
    EXPECT_EQ(11u, first[0]->State().key.id);
    S().WindowMessage(talkhub::WM_IM_HISTORY, 2, 0);
    auto second = windows();
    ASSERT_EQ(1u, second.size());
    EXPECT_EQ(2u, second[0]->State().kind);
    EXPECT_TRUE(second[0]->State().key.IsEmpty());
    // Released with the store at a full sign-out.
    S().processLogout(true);
    EXPECT_TRUE(windows().empty());
}

TEST_F(OrgMainRoad, UserCardAndInformationWindowsOfTheModule) {
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    tagUserInfo known;
    ASSERT_TRUE(PumpUntil([&] { return CDBManager::GetInstance()->GetUserInfo(org.users[3].info.userid, known, true); }))
        << "the organisation download reaches the store";
    const uint32_t other = org.users[3].info.userid;
    auto count = [](auto* sample) {
        int n = 0;
        for (QWidget* w : QApplication::allWidgets())
            if (dynamic_cast<decltype(sample)>(w) && w->isVisible()) ++n;
        return n;
    };
    talkhub::tagEngineMsg m;
    m.id = 1955;
    m.wParam = other;
    m.y = 40;
    S().SendEngineMsg(m);
    EXPECT_EQ(1, count(static_cast<CDlgCard*>(nullptr))) << "the card is the organisation's card window";
    S().WindowMessage(1954, other, 0);
    S().WindowMessage(1954, other, 0);
    ASSERT_EQ(1, count(static_cast<CDlgUserInfo*>(nullptr))) << "one information window, refilled";
    CDlgUserInfo* info = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<CDlgUserInfo*>(w)) info = d;
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->User().userid, other);
    // Released with the store at a full sign-out.
    QPointer<QWidget> guard(info);
    S().processLogout(true);
    EXPECT_TRUE(guard.isNull());
}

}  // namespace

// The knowledge assistant of the organisation views: the assistant's own window, made once
// with its own opacity, the host told once; a disconnect ends it and the next showing makes
// a new one.
TEST_F(OrgMainRoad, KnowledgeAssistantIsTheAssistantWindow) {
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    host.SetPermission(1086, 1);
    auto told = [&] {
        size_t n = 0;
        for (auto& s : host.Sets())
            if (s.id == QZ_PARAM_KNOWLEDGEWND) ++n;
        return n;
    };
    const size_t before = told();
    window->WindowMessage(talkhub::WM_IM_ASSISTANT, 0, 1);
    auto* doctor = dynamic_cast<talkhub::history::CRvsDoctorWnd*>(window->Assistant().Window());
    ASSERT_NE(doctor, nullptr);
    EXPECT_TRUE(doctor->isVisible());
    EXPECT_NEAR(doctor->windowOpacity(), talkhub::history::CRvsDoctorWnd::kOpacity / 255.0, 0.01);
    EXPECT_EQ(told(), before + 1);
    window->WindowMessage(talkhub::WM_IM_ASSISTANT, 0, 1);
    EXPECT_EQ(window->Assistant().Window(), doctor);
    QPointer<QWidget> held(doctor);
    S().Disconnect();
    EXPECT_TRUE(held.isNull());
    EXPECT_EQ(window->Assistant().Window(), nullptr);
}
