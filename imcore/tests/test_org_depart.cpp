// The department manager on the real server road: "XNS_DEPART" packets pushed by the loopback
// server update the store and reach the registered windows, the chat manager and the views;
// the registry's walks; the first fill of the organisation tree.
#include "MemTree.h"
#include "OrgSessionFixture.h"
#include "srvlink/TreeMulti.h"

using namespace thtest;

namespace {

// Every test starts signed in and sends packets from the loopback server. The usual course is
// Push, then Barrier, then looking at the store, the recorders registered as windows, and the
// journals.
class DepartTest : public OrgSessionFixture {
protected:
    void SetUp() override {
        OrgSessionFixture::SetUp();
        SignInReady();
    }
    uint32_t Root() const { return org.roots.front(); }
    // The fixed values, such as sort id 4, update time 1234 and a name made from the id ("Dept
    // 777"), come back in the checks. The same packet serves for ordinary and root departments;
    // only the command differs.
    CCmdPacket Depart(const std::string& cmd, uint32_t id, uint8_t valid) {
        CCmdPacket p("XNS_DEPART", cmd, 0, me.userid);
        p.PutAttribUL("departid", id);
        p.PutAttrib("departname", "Dept " + std::to_string(id));
        p.PutAttribUL("parentid", Root());
        p.PutAttribUL("sortid", 4);
        p.PutAttribUC("virtualflag", 0);
        p.PutAttribUL("realdepartid", 0);
        p.PutAttribUL("updatetime", 1234);
        p.PutAttribUC("valid", valid);
        return p;
    }
    // The user's data is taken from an existing fixture user, so a stored membership can be found
    // again by that user's id.
    CCmdPacket Member(uint32_t depart, const tagUserInfo& user, uint8_t valid) {
        CCmdPacket p("XNS_DEPART", "DEPART_MEMBER_ITEM", 0, me.userid);
        p.PutAttribUL("departid", depart);
        p.PutAttribUL("userid", user.userid);
        p.PutAttrib("account", user.account);
        p.PutAttrib("realname", user.realname);
        p.PutAttribUL("sortid", 9);
        p.PutAttribUC("default", 0);
        p.PutAttribUC("status", 0);
        p.PutAttribUC("valid", valid);
        return p;
    }
    // Goes through the store's member list of the department, so it sees what was saved and not
    // what the windows were sent.
    bool MemberStored(uint32_t depart, uint32_t user) {
        std::list<tagDEPART_MEMBER_ITEM> list;
        Store().GetDepartMemberItemList(depart, list);
        for (auto& m : list)
            if (m.userinfo.userid == user) return true;
        return false;
    }
};

TEST_F(DepartTest, EachCommandStoresNotifiesAndTellsTheChatManager) {
    // Two recorders show that a packet goes to each registered window and not just to the first.
    NotifyRecorder a("a"), b("b");
    Registry().AddNotifyWnd(&a);
    Registry().AddNotifyWnd(&b);
    const tagUserInfo colleague = org.users[2].info;

    struct Case {
        std::string name;
        CCmdPacket packet;
        std::vector<uint32_t> msgs;
        std::vector<std::pair<uint32_t, std::string>> chat;
    };
    // The differences between the rows are the point. A department is announced to the windows
    // even when it is no longer valid, while a membership that is no longer valid sends nothing.
    // The chat manager hears of ordinary departments twice, with 3 and then 2, and of root
    // departments and memberships not at all.
    const std::vector<Case> cases = {
        {"new department", Depart("DEPART_ITEM", 777, 1), {3592}, {{3, "DEPART_ITEM"}, {2, "DEPART_ITEM"}}},
        {"department no longer valid", Depart("DEPART_ITEM", 778, 0), {3592}, {{3, "DEPART_ITEM"}, {2, "DEPART_ITEM"}}},
        {"root department", Depart("ROOT_DEPART_ITEM", 779, 1), {3592}, {}},
        {"membership", Member(777, colleague, 1), {1711}, {}},
        {"membership no longer valid", Member(777, org.users[4].info, 0), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorders are emptied and the chat position marked before each push, so a row sees
        // only its own effects.
        a.got.clear();
        b.got.clear();
        MarkChat();
        Push(c.packet);
        // Waits until the pushed packet has been handled. The checks that follow would otherwise
        // race with its arrival.
        Barrier();
        EXPECT_EQ(a.Msgs(), c.msgs);
        EXPECT_EQ(b.Msgs(), c.msgs);
        EXPECT_EQ(ChatSince(), c.chat);
    }

    // The store.
    tagDEPART_ITEM d;
    ASSERT_TRUE(Store().GetDepartItem(777, d));
    EXPECT_EQ(d.departmentname, "Dept 777");
    EXPECT_EQ(d.state, 1);
    // A department that is no longer valid stays in the store with state 0, so finding a record
    // does not yet mean the department is in use.
    ASSERT_TRUE(Store().GetDepartItem(778, d));
    EXPECT_EQ(d.state, 0);
    std::list<uint32_t> roots;
    Store().GetRootDepartIDList(roots);
    EXPECT_NE(std::find(roots.begin(), roots.end(), 779u), roots.end());
    EXPECT_TRUE(MemberStored(777, colleague.userid));

    // The records as the windows got them (the last case sent nothing).
    Push(Depart("DEPART_ITEM", 780, 0));
    Push(Member(777, colleague, 1));
    Barrier();
    // The last row left the recorder empty, so entries 0 and 1 are exactly the two packets just
    // pushed, in the order of sending.
    ASSERT_EQ(a.got.size(), 2u);
    EXPECT_EQ(a.got[0].depart.departmentid, 780u);
    EXPECT_EQ(a.got[0].depart.departmentname, "Dept 780");
    EXPECT_EQ(a.got[0].depart.parentid, Root());
    EXPECT_EQ(a.got[0].depart.updatetime, 1234u);
    EXPECT_EQ(a.got[0].depart.state, 0);
    EXPECT_EQ(a.got[0].depart.usercount, 0u);
    EXPECT_EQ(a.got[0].wParam, 0u);
    EXPECT_EQ(a.got[1].member.departmentid, 777u);
    EXPECT_EQ(a.got[1].member.sortid, 9u);
    EXPECT_EQ(a.got[1].member.userinfo.userid, colleague.userid);
    EXPECT_EQ(a.got[1].member.userinfo.realname, colleague.realname);
    // The packet carried status 0, yet the window gets the offline status. A membership packet
    // without any status gives the same, as a later test shows.
    EXPECT_EQ(a.got[1].member.userinfo.status, USER_STATUS_OFFLINE);
    // The recorders are local to the test, so they are taken out while the session's registry is
    // still in use.
    Registry().RemoveNotifyWnd(&a);
    Registry().RemoveNotifyWnd(&b);
}

// No recorder is registered here on purpose: storing must not depend on anyone listening.
TEST_F(DepartTest, WithNoWindowTheStoreIsStillUpdated) {
    Push(Depart("DEPART_ITEM", 790, 1));
    Push(Depart("ROOT_DEPART_ITEM", 791, 1));
    Push(Member(790, org.users[5].info, 1));
    Barrier();
    tagDEPART_ITEM d;
    EXPECT_TRUE(Store().GetDepartItem(790, d));
    EXPECT_TRUE(Store().GetDepartItem(791, d));
    EXPECT_TRUE(MemberStored(790, org.users[5].info.userid));
}

TEST_F(DepartTest, EngineStepsOfTheOtherCommands) {
    // Registered only for the last check: none of the commands in this test may send a message to
    // the windows.
    NotifyRecorder a("a");
    Registry().AddNotifyWnd(&a);

    // A structure update starts a download only for "rec" exactly "download".
    for (const char* rec : {"", "Download", "downloads"}) {
        CCmdPacket p("XNS_DEPART", "UPDATE_STRUCTURE", 0, me.userid);
        if (*rec) p.PutAttrib("rec", rec);
        Push(p);
    }
    Barrier();
    EXPECT_EQ(HostMsgs(QZ_MESSAGE_LOGIN, QZ_LOGIN_DOWNLOAD), 0u);
    CCmdPacket download("XNS_DEPART", "UPDATE_STRUCTURE", 0, me.userid);
    download.PutAttrib("rec", "download");
    Push(download);
    Barrier();
    EXPECT_EQ(HostMsgs(QZ_MESSAGE_LOGIN, QZ_LOGIN_DOWNLOAD), 1u);

    // Index entries restart the 2-second index timer.
    timers.KillTimer(talkhub::TIMER_APPINDEX);
    CCmdPacket index("XNS_DEPART", "DEPARTMENT_INDEX", 0, me.userid);
    index.PutAttribUL("id", 1);
    index.PutAttribUL("departmentid", Root());
    Push(index);
    Barrier();
    EXPECT_EQ(timers.Period(talkhub::TIMER_APPINDEX), 2000);
    timers.KillTimer(talkhub::TIMER_APPINDEX);
    CCmdPacket enterprise("XNS_DEPART", "ENTERPRISE_INDEX", 0, me.userid);
    enterprise.PutAttribUL("id", 2);
    enterprise.PutAttrib("indexname", "Portal");
    Push(enterprise);
    Barrier();
    EXPECT_EQ(timers.Period(talkhub::TIMER_APPINDEX), 2000);

    // Member states of a department arrived: no second request for it.
    CCmdPacket status("XNS_DEPART", "GET_USER_STATUS", 0, me.userid);
    status.PutAttribUL("departid", 4242);
    Push(status);
    Barrier();
    EXPECT_TRUE(S().RequestDepartStatus(4242));

    // Online members; e-mail addresses nobody asked for open nothing (the account requests'
    // tests follow an asked list through this road).
    Push(CCmdPacket("XNS_DEPART", "DEPART_ONLINE_USER_ITEM", 0, me.userid));
    Push(CCmdPacket("XNS_DEPART", "DEPART_ONLINE_LIST", 0, me.userid));
    CCmdPacket mail("XNS_DEPART", "GET_DEPART_USER_EMAIL", 0, me.userid);
    mail.PutAttrib("email", "a@corp.example");
    Push(mail);
    // A command that is not known must pass without effect and without stopping the packets after
    // it; the Barrier below still has to be reached.
    Push(CCmdPacket("XNS_DEPART", "NO_SUCH_COMMAND", 0, me.userid));
    Barrier();
    EXPECT_TRUE(views.journal.Has("OnlineMembers DEPART_ONLINE_USER_ITEM"));
    EXPECT_TRUE(views.journal.Has("OnlineMembers DEPART_ONLINE_LIST"));
    EXPECT_FALSE(views.journal.Has("Mail mailto:a@corp.example"));
    EXPECT_TRUE(a.got.empty());
    Registry().RemoveNotifyWnd(&a);
}

// One packet serves two receivers: the card gets the total and the online number, while the
// windows get a department record in which only the id and the total are checked as filled and the
// name is empty.
TEST_F(DepartTest, OnlineCountReachesTheCardAndEveryWindow) {
    NotifyRecorder a("a");
    Registry().AddNotifyWnd(&a);
    CCmdPacket count("XNS_DEPART", "DEPART_ONLINE_COUNT", 0, me.userid);
    count.PutAttribUL("departid", Root());
    count.PutAttribUL("usercount", 12);
    count.PutAttribUL("onlinecount", 5);
    Push(count);
    // Missing and non-numeric attributes read as 0.
    CCmdPacket odd("XNS_DEPART", "DEPART_ONLINE_COUNT", 0, me.userid);
    // The total is not a number and the other two attributes are absent. The packet is not dropped
    // for that; it is delivered with 0 in all three places.
    odd.PutAttrib("usercount", "many");
    Push(odd);
    Barrier();
    EXPECT_TRUE(views.journal.Has("DepartCard " + std::to_string(Root()) + " 12 5"));
    EXPECT_TRUE(views.journal.Has("DepartCard 0 0 0"));
    ASSERT_EQ(a.got.size(), 2u);
    EXPECT_EQ(a.got[0].msg, 1968u);
    EXPECT_EQ(a.got[0].depart.departmentid, Root());
    EXPECT_EQ(a.got[0].depart.usercount, 12u);
    EXPECT_EQ(a.got[0].depart.departmentname, "");
    EXPECT_EQ(a.got[1].depart.departmentid, 0u);
    EXPECT_EQ(a.got[1].depart.usercount, 0u);
    Registry().RemoveNotifyWnd(&a);
}

TEST_F(DepartTest, MissingAttributesReadAsZero) {
    NotifyRecorder a("a");
    Registry().AddNotifyWnd(&a);
    CCmdPacket bare("XNS_DEPART", "DEPART_ITEM", 0, me.userid);
    bare.PutAttribUL("departid", 795);
    // "x1" does not begin with a digit and reads as 0. The missing "valid" makes the state 0, and
    // the department is still announced, since that happens for departments no longer valid as
    // well.
    bare.PutAttrib("parentid", "x1");
    Push(bare);
    CCmdPacket member("XNS_DEPART", "DEPART_MEMBER_ITEM", 0, me.userid);
    // This is the one attribute the packet needs: without it the membership would count as no
    // longer valid and no message would be sent. Everything else is left out and must arrive as 0.
    member.PutAttribUC("valid", 1);
    Push(member);
    Barrier();
    ASSERT_EQ(a.got.size(), 2u);
    EXPECT_EQ(a.got[0].depart.departmentid, 795u);
    EXPECT_EQ(a.got[0].depart.parentid, 0u);
    EXPECT_EQ(a.got[0].depart.state, 0);
    EXPECT_EQ(a.got[1].member.departmentid, 0u);
    EXPECT_EQ(a.got[1].member.sortid, 0u);
    EXPECT_EQ(a.got[1].member.userinfo.userid, 0u);
    EXPECT_EQ(a.got[1].member.userinfo.status, USER_STATUS_OFFLINE);
    Registry().RemoveNotifyWnd(&a);
}

TEST_F(DepartTest, UserRecordsReachTheWindows) {
    NotifyRecorder a("a");
    Registry().AddNotifyWnd(&a);
    const tagUserInfo u = org.users[6].info;
    CCmdPacket item("XNS_IM", "USER_ITEM", 0, me.userid);
    item.PutAttribUL("userid", u.userid);
    item.PutAttrib("account", u.account);
    item.PutAttrib("realname", u.realname);
    // Differs from the fixture's record, so the check below proves that the window gets the data
    // of the packet and not an older copy.
    item.PutAttrib("signature", "changed");
    Push(item);
    Barrier();
    ASSERT_EQ(a.Msgs(), std::vector<uint32_t>{1967});
    EXPECT_EQ(a.got[0].user.userid, u.userid);
    EXPECT_EQ(a.got[0].user.signature, "changed");
    Registry().RemoveNotifyWnd(&a);
}

// The registry on its own.

class RegistryTest : public ::testing::Test {
protected:
    // Qt needs its application object before the first widget is made, and the recorders are
    // widgets.
    void SetUp() override { App(); }
    talkhub::CDepartMgrCImpl registry;
    // Shared by the recorders of a test. Each writes its name here when told, which gives the
    // order across windows that the separate lists cannot show.
    std::vector<std::string> order;
    tagDEPART_ITEM item;
};

TEST_F(RegistryTest, WindowsAreToldInHandleOrderOnceEach) {
    std::vector<std::unique_ptr<NotifyRecorder>> w;
    for (int i = 0; i < 5; ++i) w.push_back(std::make_unique<NotifyRecorder>(std::to_string(i), &order));
    // Registered in a mixed order, since the walk goes by the handles and not by the time of
    // registration.
    for (int i : {3, 0, 4, 1, 2}) registry.AddNotifyWnd(w[i].get());
    const std::vector<QWidget*> handles = registry.Handles();
    ASSERT_EQ(handles.size(), 5u);
    // std::less gives a total order for pointers to unrelated objects, which the plain comparison
    // does not promise.
    EXPECT_TRUE(std::is_sorted(handles.begin(), handles.end(), std::less<QWidget*>()));
    registry.NotifyDepartItem(item);
    // The addresses change from run to run, so the expected names are derived from the handle list
    // instead of being written down.
    std::vector<std::string> expected;
    for (QWidget* h : handles)
        for (int i = 0; i < 5; ++i)
            if (w[i].get() == h) expected.push_back(std::to_string(i));
    EXPECT_EQ(order, expected);

    // A handle twice keeps its first window; an unknown removal does nothing.
    NotifyRecorder other("other", &order);
    // The same handle with another target window: the first target stays, so there are still five
    // messages and the other recorder gets none.
    registry.AddNotifyWnd(w[0].get(), &other);
    registry.RemoveNotifyWnd(&other);
    EXPECT_EQ(registry.Handles().size(), 5u);
    order.clear();
    registry.NotifyDepartUserCount(item);
    EXPECT_EQ(order.size(), 5u);
    EXPECT_TRUE(other.got.empty());
}

TEST_F(RegistryTest, WindowsChangingTheRegistryWhileTold) {
    std::vector<std::unique_ptr<NotifyRecorder>> w;
    for (int i = 0; i < 4; ++i) w.push_back(std::make_unique<NotifyRecorder>(std::to_string(i), &order));
    // Sorting by address makes the index equal to the place in the walk. The hooks below rely on
    // that: the first must run before the third is reached.
    std::sort(w.begin(), w.end(), [](auto& x, auto& y) { return std::less<QWidget*>()(x.get(), y.get()); });
    for (auto& p : w) registry.AddNotifyWnd(p.get());
    NotifyRecorder late("late", &order);
    // The first removes itself and the third and registers a new window; the second's
    // record change stays its own.
    w[0]->hook = [&](uint32_t) {
        registry.RemoveNotifyWnd(w[0].get());
        registry.RemoveNotifyWnd(w[2].get());
        registry.AddNotifyWnd(&late);
    };
    // Changes the record it has just received to 99. The fourth window still gets 7, so no window
    // sees what an earlier one did to its copy.
    w[1]->hook = [&](uint32_t) {
        auto* last = &w[1]->got.back();
        last->depart.departmentid = 99;
    };
    item.departmentid = 7;
    // The first window is told and takes out itself and the third; the second is told; the third
    // is passed over although it was registered when the walk began; the fourth is told.
    registry.NotifyDepartItem(item);
    EXPECT_EQ(w[0]->got.size(), 1u);
    EXPECT_EQ(w[1]->got.size(), 1u);
    EXPECT_TRUE(w[2]->got.empty());
    ASSERT_EQ(w[3]->got.size(), 1u);
    EXPECT_EQ(w[3]->got[0].depart.departmentid, 7u);
    EXPECT_TRUE(late.got.empty());  // not in the walk that was under way
    // In a new walk the added window takes part and the first, now removed, stays at its one
    // message.
    registry.NotifyDepartItem(item);
    EXPECT_EQ(late.got.size(), 1u);
    EXPECT_EQ(w[0]->got.size(), 1u);
}

TEST_F(RegistryTest, AWindowDestroyedWithoutRemovingItselfIsSkipped) {
    auto a = std::make_unique<NotifyRecorder>("a", &order);
    auto b = std::make_unique<NotifyRecorder>("b", &order);
    auto c = std::make_unique<NotifyRecorder>("c", &order);
    registry.AddNotifyWnd(a.get());
    registry.AddNotifyWnd(b.get());
    registry.AddNotifyWnd(c.get());
    // Destroyed while still registered. The registry has to notice this itself, and afterwards it
    // no longer lists the handle.
    b.reset();
    registry.NotifyDepartMember(tagDEPART_MEMBER_ITEM{});
    EXPECT_EQ(order.size(), 2u);
    EXPECT_EQ(registry.Handles().size(), 2u);
    // One destroyed by another while the walk is under way.
    order.clear();
    // Picks the one that is told first, by the same comparison as the registry. If the other came
    // first, it would get its message before it could be destroyed.
    NotifyRecorder* first = std::less<QWidget*>()(a.get(), c.get()) ? a.get() : c.get();
    // A reference to the owning pointer and not a copy of the address, so that the hook really
    // destroys the window.
    std::unique_ptr<NotifyRecorder>& second = first == a.get() ? c : a;
    first->hook = [&](uint32_t) { second.reset(); };
    registry.NotifyUserInfo(tagUserInfo{});
    EXPECT_EQ(order.size(), 1u);
    EXPECT_EQ(registry.Handles().size(), 1u);
}

// The first fill of the organisation tree.

class TreeFillTest : public OrgSessionFixture {
protected:
    // The session gets pointers to the fixture's tree and filler. The counter goes up each time
    // the session has its items forgotten, which the tests use to count the fills.
    void Attach() {
        talkhub::tagOrgTree t;
        t.ctrl = &tree;
        t.filler = &filler;
        t.forgetItems = [this] { ++forgotten; };
        S().SetOrganisationTree(t);
    }
    CMemTreeCtrl tree;
    ITreeMulti filler;
    int forgotten = 0;
};

TEST_F(TreeFillTest, TheTreeFilledDownToTheOwnUser) {
    host.SetPermission(1085, 1);
    Attach();
    // An old item that no store record stands behind: it must be gone after the first fill.
    tree.InsertItem(u"stale", 0, 0, TVI_ROOT);
    SignInReady();
    // Sign-in fills the tree once; its request for the structure clears the store's roots
    // until the server sends them again.
    ASSERT_TRUE(PumpUntil([&] { return forgotten > 0; }));
    // The fill met a store without roots, so it emptied the tree and put nothing in.
    EXPECT_EQ(tree.Count(), 0);
    // Puts the roots back by hand, so the reload below does not depend on when the server sends
    // them.
    for (uint32_t r : org.roots) Store().InsertRootDepart(r);
    // The signed-in user's department as the server's record of the user names it.
    tagUserInfo local = me;
    // A user can belong to several departments. Only the membership marked as default names the
    // one whose path the tree opens.
    for (auto& m : org.members)
        if (m.userid == me.userid && m.isdefault) local.departid = m.departid;
    ASSERT_NE(local.departid, 0u);
    // Has to come before the reload, which goes by the stored local user to find the node to
    // select.
    Store().SetLocalUserInfo(local);
    S().ReloadDepartTree();
    EXPECT_EQ(filler.GetTitleShowPosition(), 1);
    // The roots at the top.
    std::vector<std::u16string> expected;
    for (uint32_t r : org.roots) expected.push_back(QZ_Base::Utf8ToUnicode(org.FindDepart(r)->name));
    std::vector<std::u16string> top = tree.ChildTexts(TVI_ROOT);
    // Both lists are sorted, so this compares which roots are there and leaves their order in the
    // tree open.
    std::sort(top.begin(), top.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(top, expected);
    // The own user's node selected, its path open.
    HTREEITEM sel = tree.GetSelectedItem();
    ASSERT_NE(sel, nullptr);
    auto* data = reinterpret_cast<tagTreeItemData*>(tree.GetItemData(sel));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->id, me.userid);
    // Climbs from the selected node until there is no parent. Each department on the way must be
    // open, or the selection would not be visible.
    for (HTREEITEM p = tree.GetParentItem(sel); p; p = tree.GetParentItem(p)) EXPECT_TRUE(tree.IsExpanded(p));
    // The host's record carries the default department's name.
    unsigned long departid = 0;
    ASSERT_TRUE(Store().GetUserDefaultDepart(me.userid, &departid));
    EXPECT_EQ(departid, local.departid);
    EXPECT_EQ(host.User().depart, org.FindDepart(local.departid)->name);

    // Without 1085 the titles show signatures; a reload empties the tree first.
    host.SetPermission(1085, 0);
    const int nodes = tree.Count();
    S().ReloadDepartTree();
    EXPECT_EQ(filler.GetTitleShowPosition(), 0);
    // The same number as before: had the reload not emptied the tree, the nodes would be there
    // twice.
    EXPECT_EQ(tree.Count(), nodes);
    // One fill at sign-in and two reloads make three.
    EXPECT_EQ(forgotten, 3);
    filler.UnInitTree(&tree);
}

// A refill asked for once a refresh ends runs only when the store changed what the tree
// shows: the roots sent again as they were leave the tree as it is.
TEST_F(TreeFillTest, ARefreshThatBringsTheRootsAsTheyWereLeavesTheTree) {
    Attach();
    SignInReady();
    ASSERT_TRUE(PumpUntil([&] { return forgotten > 0; }));
    for (uint32_t r : org.roots) Store().InsertRootDepart(r);
    S().ReloadDepartTree();
    const int filled = forgotten;
    const int nodes = tree.Count();
    ASSERT_GT(nodes, 0);
    // Imitates a refresh: the list of roots is cleared and the first count of them are stored and
    // listed again with the fixture's unchanged data.
    auto sendRoots = [&](size_t count) {
        Store().ClearRootDepart();
        for (size_t i = 0; i < count; ++i) {
            Store().UpdateDepartItem(org.DepartPacket(*org.FindDepart(org.roots[i])));
            Store().InsertRootDepart(org.roots[i]);
        }
    };
    sendRoots(org.roots.size());
    // A changed status does not count as a change of what the tree shows, so it must not cause a
    // fill either.
    Store().UpdateUserStatus(org.users[3].info.userid, 2);
    // With true the reload may skip the fill. The plain call used earlier fills in any case.
    S().ReloadDepartTree(true);
    EXPECT_EQ(forgotten, filled);
    EXPECT_EQ(tree.Count(), nodes);
    // A renamed root fills the tree again, and so does a root that went.
    orgfixture::Department renamed = *org.FindDepart(org.roots[0]);
    renamed.name += " (new)";
    Store().UpdateDepartItem(org.DepartPacket(renamed));
    S().ReloadDepartTree(true);
    EXPECT_EQ(forgotten, filled + 1);
    // Nothing has changed since the fill just made, so the comparison is with the last fill and
    // not with the state at sign-in.
    S().ReloadDepartTree(true);
    EXPECT_EQ(forgotten, filled + 1);
    // With a single root, sending one root would not take any away.
    ASSERT_GT(org.roots.size(), 1u);
    // Sends only the first root, under its old name, and leaves the others out.
    sendRoots(1);
    S().ReloadDepartTree(true);
    EXPECT_EQ(forgotten, filled + 2);
    EXPECT_EQ(tree.ChildTexts(TVI_ROOT).size(), 1u);
    filler.UnInitTree(&tree);
}

TEST_F(TreeFillTest, WithoutATreeOnlyTheHostRecordChanges) {
    SignInReady();
    for (uint32_t r : org.roots) Store().InsertRootDepart(r);
    tagUserInfo u = host.User();
    // A marker that must be replaced by the reload. That no tree is attached must not keep the
    // host's record from being updated.
    u.depart = "old";
    host.SetUser(u);
    S().ReloadDepartTree();
    EXPECT_NE(host.User().depart, "old");
    // The tree may also be attached after sign-in; the next reload then fills it.
    Attach();
    S().ReloadDepartTree();
    EXPECT_GT(tree.Count(), 0);
    filler.UnInitTree(&tree);
}

TEST(DepartHelpers, PathsAndIdLists) {
    EXPECT_TRUE(talkhub::PathExists(u"/"));
    EXPECT_FALSE(talkhub::PathExists(u"/no/such/path/here"));
    EXPECT_FALSE(talkhub::PathExists(u""));
    std::string text = "kept";
    std::vector<int32_t> ids;
    // An empty list gives false and leaves the text as it was, so a caller has to look at the
    // result before using the text.
    EXPECT_FALSE(talkhub::FormatIdListText(text, ids));
    EXPECT_EQ(text, "kept");
    ids = {3, -1, 20};
    EXPECT_TRUE(talkhub::FormatIdListText(text, ids));
    EXPECT_EQ(text, "3,-1,20");
    // The call empties the list it was given, so a caller that still needs the ids must keep a
    // copy.
    EXPECT_TRUE(ids.empty());
}

}  // namespace
