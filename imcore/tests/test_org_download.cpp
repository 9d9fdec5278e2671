// The organisation download: a signed-in session asks the loopback server for the
// organisation and the structure worker writes the burst into the user's store.
#include <QElapsedTimer>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "msgserver/StructureService.h"

#include "SessionFixture.h"
#include "qzui/QZSkin.h"

using namespace thtest;

namespace {

class OrgDownloadTest : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        orgfixture::OrgSpec spec;  // 3,000 users, 300 departments
        org = orgfixture::Generate(spec);
        service.AddOrg(org);
        me = org.LocalUser();
        host.SetText(QZ_PARAM_ACCOUNT, QZ_Base::Utf8ToUnicode(me.account));
        host.SetText(QZ_PARAM_PASSWORD, QZ_Base::Utf8ToUnicode("pw-" + me.account));
        tagUserInfo start;
        start.account = me.account;
        host.SetUser(start);
        structure = std::make_unique<msgserver::StructureService>(im, org);
    }
    void TearDown() override {
        if (window) window->Org().Stop();
        SessionFixture::TearDown();
    }
    talkhub::OrgDownload& D() { return window->Org(); }
    bool Idle() {
        // A refresh is not queued: only a download's end starts the worker.
        return PumpUntil([&] { return !D().DownloadRunning() && !D().IsStructureRequested() && !D().IsRootDownload(); },
                         20000);
    }

    // Signs in to a download whose burst never closes; the items sent before its missing end
    // (0 when the sign-in failed).
    size_t SignInToABurstThatNeverCloses() {
        structure->NeverClose(true);
        if (SignIn() != 1 || !PumpUntil([&] { return structure->Requests().size() == 1; })) return 0;
        const auto burst = structure->Burst(me.userid, 0);
        size_t items = 0;
        while (burst[items].GetCmd() != "ROOT_DEPART_ITEM_END") ++items;
        return items;
    }

    // Sets the server's status list for the test body and clears it when the returned guard
    // goes, before the body's locals the list reads: the client may still ask for the list
    // after the body's last check.
    struct PresenceHook {
        msgserver::StructureService& structure;
        ~PresenceHook() { structure.SetPresenceOf(nullptr); }
    };
    [[nodiscard]] PresenceHook HookPresence(std::function<std::map<uint32_t, uint8_t>()> presence) {
        structure->SetPresenceOf(std::move(presence));
        return {*structure};
    }

    // Every user's stored status but the own one's is the listed one.
    void ExpectStoredStatuses(const std::map<uint32_t, uint8_t>& listed) {
        CDBManager* store = CDBManager::GetInstance();
        for (const auto& [id, status] : listed) {
            if (id == me.userid) continue;
            tagUserInfo u;
            ASSERT_TRUE(store->GetUserInfo(id, u, true)) << id;
            EXPECT_EQ(u.status, status) << id;
        }
    }

    std::unique_ptr<msgserver::StructureService> structure;
};

TEST_F(OrgDownloadTest, SignInWithoutStoreDownloadsTheOrganisation) {
    ASSERT_FALSE(std::filesystem::exists(userFolder + "structural.db"));
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(PumpUntil([&] { return S().SignedIn(); }, 20000));
    // The full download, then the refresh that the completed sign-in asks for.
    ASSERT_TRUE(PumpUntil([&] { return structure->Requests().size() >= 2; }, 20000));
    ASSERT_TRUE(Idle());
    const auto requests = structure->Requests();
    EXPECT_EQ(requests[0].GetAttribUL("updatetime"), 0u);
    EXPECT_EQ(requests[0].GetAttribUL("requestfile"), 1u);
    EXPECT_EQ(requests[1].GetAttribUL("updatetime"), org.structTime);
    EXPECT_EQ(requests[1].GetAttribUL("requestfile"), 0u);
    EXPECT_EQ(D().Commits(), 1u);
    EXPECT_EQ(D().Queued(), 0u);

    CDBManager* store = CDBManager::GetInstance();
    // The sign-in after the download goes on with the store the download wrote and the
    // message store opened while it came.
    EXPECT_TRUE(store->IsStructDbOpenAt(userFolder + "structural.db"));
    EXPECT_TRUE(store->IsProDbOpenAt(userFolder + "im_msg.db"));
    unsigned long stamp = 0;
    ASSERT_TRUE(store->GetTimeStamp(0, 0, &stamp));
    EXPECT_EQ(stamp, org.structTime);
    ASSERT_TRUE(store->GetTimeStamp(3, 3, &stamp));
    EXPECT_EQ(stamp, org.userTime);
    // Department by department: name, parent and the active children in the store's order.
    size_t checked = 0;
    for (const auto& d : org.departs) {
        if (d.virtualflag != 0 || d.state == 0) continue;
        tagDEPART_ITEM item;
        ASSERT_TRUE(store->GetDepartItem(d.id, item)) << d.id;
        EXPECT_EQ(item.departmentname, d.name);
        EXPECT_EQ(item.parentid, d.parentid);
        std::list<tagDEPART_ITEM> children;
        store->GetDepartItemList(d.id, children);
        std::vector<uint32_t> got, want;
        for (const auto& c : children) got.push_back(c.departmentid);
        for (const auto* c : org.ActiveChildren(d.id)) want.push_back(c->id);
        EXPECT_EQ(got, want) << d.id;
        ++checked;
    }
    EXPECT_GT(checked, 200u);
    for (size_t i = 0; i < org.users.size(); i += 97) {
        tagUserInfo u;
        ASSERT_TRUE(store->GetUserInfo(org.users[i].info.userid, u, true)) << i;
        EXPECT_EQ(u.realname, org.users[i].info.realname);
    }
    // The download's status list is the store's presence (the worker wrote it over a reset
    // of everyone; the sign-in does not reset it again).
    size_t online = 0;
    for (size_t i = 1; i < org.users.size(); ++i) {
        tagUserInfo u;
        ASSERT_TRUE(store->GetUserInfo(org.users[i].info.userid, u, true)) << i;
        EXPECT_EQ(u.status, org.users[i].info.status) << i;
        online += u.status != QZ_STATUS_OFFLINE;
    }
    EXPECT_GT(online, org.users.size() / 3);
    // The host got the sign-in, the trees were reloaded after the structure end.
    EXPECT_EQ(HostMsgs(QZ_MESSAGE_LOGIN, QZ_LOGIN_SUCCESS), 1u);
    EXPECT_TRUE(views.journal.Has("ReloadDepartTree"));
}

// What the worker stored with the download's commit is the download's status list, before
// the refresh's list (held back on the server until the store is read) is applied: the
// offline entries, which the worker does not write again after its reset, included.
TEST_F(OrgDownloadTest, AFullDownloadStoresItsStatusListWithItsCommit) {
    std::map<uint32_t, uint8_t> listed;
    for (size_t i = 0; i < org.users.size(); ++i)
        listed[org.users[i].info.userid] = i % 3 == 0 ? uint8_t(QZ_STATUS_OFFLINE) : uint8_t(i % 3);
    std::mutex lock;
    std::condition_variable changed;
    int answers = 0;
    bool release = false;
    const auto hook = HookPresence([&] {
        std::unique_lock<std::mutex> l(lock);
        ++answers;
        changed.notify_all();
        // The refresh's answer waits (bounded) until the test has read the store.
        if (answers > 1) changed.wait_for(l, std::chrono::seconds(20), [&] { return release; });
        return listed;
    });
    auto answered = [&] {
        std::lock_guard<std::mutex> l(lock);
        return answers;
    };
    auto releaseRefresh = [&] {
        std::lock_guard<std::mutex> l(lock);
        release = true;
        changed.notify_all();
    };
    ASSERT_EQ(SignIn(), 1);
    const bool refreshAsked = PumpUntil([&] { return answered() >= 2 && D().Commits() == 1; }, 20000);
    if (!refreshAsked) releaseRefresh();
    ASSERT_TRUE(refreshAsked);
    ExpectStoredStatuses(listed);
    size_t offline = 0;
    for (const auto& [id, status] : listed) offline += status == QZ_STATUS_OFFLINE;
    EXPECT_GT(offline, org.users.size() / 4);
    releaseRefresh();
    ASSERT_TRUE(Idle());
}

// The refresh after a full download brings the whole status list again: the entries that
// repeat what the download stored are left as they are, the changed ones are written.
TEST_F(OrgDownloadTest, TheRefreshAfterAFullDownloadWritesTheStatusesThatChanged) {
    std::map<uint32_t, uint8_t> first, second;
    for (size_t i = 0; i < org.users.size(); ++i) {
        const uint32_t id = org.users[i].info.userid;
        first[id] = i % 2 ? uint8_t(QZ_STATUS_OFFLINE) : uint8_t(1);
        // Every fifth user changed meanwhile, both ways.
        second[id] = i % 5 == 0 ? (first[id] == QZ_STATUS_OFFLINE ? uint8_t(2) : uint8_t(QZ_STATUS_OFFLINE)) : first[id];
    }
    std::mutex lock;
    int answers = 0;
    const auto hook = HookPresence([&] {
        std::lock_guard<std::mutex> l(lock);
        return ++answers == 1 ? first : second;
    });
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard<std::mutex> l(lock);
        return answers >= 2;
    }, 20000));
    ASSERT_TRUE(Idle());
    CDBManager* store = CDBManager::GetInstance();
    // The refresh's list has been applied once the last changed user has its second status.
    uint32_t last = 0;
    for (const auto& [id, status] : second)
        if (status != first[id] && id != me.userid) last = id;
    ASSERT_TRUE(PumpUntil([&] {
        tagUserInfo u;
        return store->GetUserInfo(last, u, true) && u.status == second[last];
    }, 20000));
    ExpectStoredStatuses(second);
    size_t changed = 0;
    for (const auto& [id, status] : second) changed += status != first[id];
    EXPECT_GT(changed, org.users.size() / 6);
}

// The users visible in the store, the whole organisation and each active department.
std::vector<int> VisibleCounts(CDBManager& store, const orgfixture::Org& org) {
    std::vector<int> counts{store.GetUserStatusCount(0, USER_STATUS_TYPE(4), true) +
                            store.GetUserStatusCount(0, USER_STATUS_TYPE(4), false)};
    for (const auto& d : org.departs)
        if (d.virtualflag == 0 && d.state == 1) counts.push_back(store.GetChildDepartUserCount(d.id));
    return counts;
}

TEST_F(OrgDownloadTest, TheRootsOfADownloadAreStoredBeforeItsEndWhileTheUiThreadIsBusy) {
    // The UI thread is held right after it asked for the organisation, until the worker has
    // written and committed the burst: nothing the UI thread was handed meanwhile has run.
    bool held = false;
    timers.onSet = [&](uint32_t) {
        if (held || !D().DownloadRunning()) return;
        held = true;
        QElapsedTimer t;
        t.start();
        while (D().Commits() == 0 && t.elapsed() < 20000) std::this_thread::yield();
    };
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(PumpUntil([&] { return S().SignedIn(); }, 20000));
    ASSERT_TRUE(PumpUntil([&] { return structure->Requests().size() >= 2; }, 20000));
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(PumpUntil([&] { return !D().RefreshRunning(); }, 20000));
    ASSERT_TRUE(held);
    ASSERT_EQ(D().Commits(), 1u);

    CDBManager& store = *CDBManager::GetInstance();
    std::list<uint32_t> roots;
    ASSERT_TRUE(store.GetRootDepartIDList(roots));
    roots.sort();
    std::list<uint32_t> want(org.roots.begin(), org.roots.end());
    want.sort();
    EXPECT_EQ(roots, want);
    // Visibility was worked out over the downloaded tree: more users than the own one, and
    // the same as working it out again now.
    const std::vector<int> counts = VisibleCounts(store, org);
    EXPECT_GT(counts[0], 1);
    ASSERT_TRUE(store.BeginStruct());
    store.ResetAllUserRelation();
    ASSERT_TRUE(store.CommitStruct());
    EXPECT_EQ(counts, VisibleCounts(store, org));
    int online = 0;
    ASSERT_TRUE(store.GetUserCount(0, true, online));
    EXPECT_GT(online, 1);
}

TEST_F(OrgDownloadTest, SecondRequestWhileRunningIsIgnored) {
    structure->NeverClose(true);
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(PumpUntil([&] { return structure->Requests().size() == 1; }));
    EXPECT_TRUE(D().DownloadRunning());
    S().WindowMessage(talkhub::WM_IM_STRUCT_DOWNLOAD, 0, 0);
    S().WindowMessage(talkhub::WM_IM_STRUCT_DOWNLOAD, 1, 1);
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(structure->Requests().size(), 1u);
    EXPECT_TRUE(D().DownloadRunning());
    EXPECT_FALSE(S().SignedIn());
}

std::u16string LangText(const char* key) {
    CQZSkin* skin = CQZSkin::GetInstance();
    const QString text = skin ? skin->GetLangTextInfo(QString::fromLatin1(key)) : QString();
    return text.isEmpty() ? QString::fromLatin1(key).toStdU16String() : text.toStdU16String();
}

TEST_F(OrgDownloadTest, LinkDroppedMidBurstAbortsAndKeepsTheStore) {
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(PumpUntil([&] { return !D().RefreshRunning(); }));
    window->window()->show();
    ASSERT_TRUE(window->isVisible());
    structure->DropAfter(400);
    S().WindowMessage(talkhub::WM_IM_STRUCT_DOWNLOAD, 0, 1);
    EXPECT_TRUE(D().LoadingShown());
    EXPECT_EQ(D().LoadingText(), LangText("resetdepart.Downloading"));
    EXPECT_FALSE(D().LoadingOkShown());
    // Signed in, the LIFE requests find the dropped link.
    for (int i = 0; i < 70 && !D().LoadingOkShown(); ++i) {
        Advance(1000);
        PumpUntil([&] { return D().LoadingOkShown(); }, 5);
    }
    ASSERT_TRUE(D().LoadingOkShown());
    EXPECT_EQ(D().LoadingText(), LangText("resetdepart.Request Time Out"));
    EXPECT_EQ(D().Queued(), 0u);
    EXPECT_FALSE(D().IsStructureRequested());
    EXPECT_FALSE(D().IsRootDownload());
    EXPECT_FALSE(D().DownloadRunning());
    EXPECT_EQ(D().Commits(), 0u);
    // The store still holds the organisation of before.
    CDBManager* store = CDBManager::GetInstance();
    if (!store->IsStructDbOpen()) {
        ASSERT_TRUE(store->ConnectStructDb(userFolder + "structural.db"));
    }
    for (const auto& d : org.departs) {
        if (d.virtualflag != 0 || d.state == 0) continue;
        tagDEPART_ITEM item;
        EXPECT_TRUE(store->GetDepartItem(d.id, item)) << d.id;
    }
    unsigned long stamp = 0;
    ASSERT_TRUE(store->GetTimeStamp(0, 0, &stamp));
    EXPECT_EQ(stamp, org.structTime);
}

TEST_F(OrgDownloadTest, BurstThatNeverClosesEndsAfterTheTimeOutWithoutReconnecting) {
    const size_t items = SignInToABurstThatNeverCloses();
    ASSERT_GT(items, 0u);
    // Every item up to the missing closing packet is queued, the roots with the rest.
    ASSERT_TRUE(PumpUntil([&] { return D().Queued() == items; }, 10000)) << D().Queued() << " of " << items;
    EXPECT_TRUE(D().IsStructureRequested());
    // The message store was opened as the download began, before the sign-in completes.
    EXPECT_TRUE(CDBManager::GetInstance()->IsProDbOpenAt(userFolder + "im_msg.db"));
    ASSERT_TRUE(timers.Running(talkhub::TIMER_NET));
    // Well past the network timer's first tick: the live link stays, no probe, no new sign-in.
    Advance(60000);
    EXPECT_TRUE(D().DownloadRunning());
    EXPECT_FALSE(S().HasProbe());
    EXPECT_EQ(service.Count("LOGIN"), 1u);
    EXPECT_GT(D().Queued(), 0u);
    EXPECT_TRUE(timers.Running(talkhub::TIMER_NET)) << timers.Period(talkhub::TIMER_NET);
    Advance(talkhub::OrgDownload::kBurstTimeoutMs);
    EXPECT_FALSE(D().DownloadRunning());
    EXPECT_FALSE(D().IsRootDownload());
    EXPECT_FALSE(D().IsStructureRequested());
    EXPECT_EQ(D().Queued(), 0u);
    EXPECT_EQ(D().Commits(), 0u);
    EXPECT_FALSE(S().SignedIn());
}

TEST_F(OrgDownloadTest, TheWorkerStoresABurstWhileItComesAndLeavesTheStoreFreeWhenItStalls) {
    const size_t items = SignInToABurstThatNeverCloses();
    ASSERT_GT(items, 0u);
    // Stored before the burst's end (there is none): the worker began with its first item.
    ASSERT_TRUE(PumpUntil([&] { return D().WorkerWrites() > 0; }, 10000));
    ASSERT_TRUE(PumpUntil([&] { return D().Queued() == items; }, 10000));
    // Nothing more comes: the worker rolls back and gives the items back, so the store's
    // download connection is free for anyone else meanwhile.
    CDBManager& store = *CDBManager::GetInstance();
    bool free = false;
    ASSERT_TRUE(PumpUntil([&] { return free || (free = store.BeginStruct()); }, 10000));
    EXPECT_TRUE(store.CommitStruct());
    EXPECT_EQ(D().Queued(), items);
    EXPECT_EQ(D().Commits(), 0u);
    EXPECT_TRUE(D().DownloadRunning());
}

TEST_F(OrgDownloadTest, ServerBurstOutsideARequestIsWrittenByTheWorker) {
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(PumpUntil([&] { return !D().RefreshRunning(); }));
    size_t conn = 0;
    ASSERT_TRUE(service.ConnOf(me.userid, conn));
    // A relationship on its own waits in the queue for the next run.
    const orgfixture::Relationship extra{org.departs[3].id, org.departs[5].id, 1};
    CCmdPacket relation = org.RelationPacket(extra);
    relation.SetXns("XNS_DEPART");
    relation.SetCmd("DEPART_RELATIONSHIP");
    im.Push(conn, relation);
    ASSERT_TRUE(PumpUntil([&] { return D().Queued() == 1; }));
    EXPECT_EQ(D().Commits(), 0u);
    // The server starts a burst of its own; the worker begins and commits the transaction.
    orgfixture::Org changed = org;
    changed.departs[4].name = "Renamed department";
    changed.structTime = org.structTime + 10;
    for (const CCmdPacket& p : msgserver::StructureBurst(changed, me.userid, 0)) im.Push(conn, p);
    ASSERT_TRUE(PumpUntil([&] { return D().Commits() == 1 && D().Queued() == 0; }, 10000));
    ASSERT_TRUE(Idle());
    tagDEPART_ITEM item;
    ASSERT_TRUE(CDBManager::GetInstance()->GetDepartItem(changed.departs[4].id, item));
    EXPECT_EQ(item.departmentname, "Renamed department");
    unsigned long stamp = 0;
    ASSERT_TRUE(CDBManager::GetInstance()->GetTimeStamp(0, 0, &stamp));
    EXPECT_EQ(stamp, changed.structTime);
    EXPECT_GT(D().WorkerWrites(), org.users.size());
}

// The server sends index entries at the sign-in, outside the organisation's burst; one that
// the UI thread hands on after the burst has ended is stored on its own, not rolled back.
TEST_F(OrgDownloadTest, AnIndexEntryOutsideABurstIsStoredOnItsOwn) {
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(PumpUntil([&] { return !D().RefreshRunning(); }));
    const size_t commits = D().Commits();
    CCmdPacket index("XNS_DEPART", "ENTERPRISE_INDEX", 0, me.userid);
    index.PutAttribUL("id", 77);
    index.PutAttrib("indexname", "Late tab");
    index.PutAttribUC("moduletype", 2);
    index.PutAttribUC("indextype", 1);
    index.PutAttrib("url", "late.dll");
    index.PutAttribUL("updatetime", 1);
    index.PutAttribUC("valid", 1);
    D().Queue(new CCmdPacket(index));
    D().StartWorker();
    ASSERT_TRUE(PumpUntil([&] { return D().Commits() > commits && D().Queued() == 0; }, 10000));
    ASSERT_TRUE(Idle());
    std::list<tagEnterpriseIndex> entries;
    ASSERT_TRUE(CDBManager::GetInstance()->SelectAllEnterpriseIndex(entries));
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const tagEnterpriseIndex& e) { return e.id == 77; }));
}

TEST_F(OrgDownloadTest, BurstWithoutItsEndIsRolledBackAndTheNextDownloadRuns) {
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(PumpUntil([&] { return !D().RefreshRunning(); }));
    size_t conn = 0;
    ASSERT_TRUE(service.ConnOf(me.userid, conn));
    orgfixture::Org changed = org;
    changed.departs[4].name = "Never stored";
    for (const CCmdPacket& p : msgserver::StructureBurst(changed, me.userid, 0))
        if (p.GetCmd() != "ROOT_DEPART_ITEM_END") im.Push(conn, p);
    // The status list's end starts the worker; without the structure end nothing is kept.
    ASSERT_TRUE(PumpUntil([&] { return D().WorkerWrites() > 0 && D().Queued() == 0 && !D().IsRootDownload(); }, 10000));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(D().Commits(), 0u);
    tagDEPART_ITEM item;
    ASSERT_TRUE(CDBManager::GetInstance()->GetDepartItem(org.departs[4].id, item));
    EXPECT_EQ(item.departmentname, org.departs[4].name);
    // The store's download connection is free again: a full download goes through.
    S().WindowMessage(talkhub::WM_IM_STRUCT_DOWNLOAD, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return D().Commits() == 1; }, 10000));
    ASSERT_TRUE(Idle());
}

}  // namespace
