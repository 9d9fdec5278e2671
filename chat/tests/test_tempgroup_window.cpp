// The temporary-group window through the chat manager: the size rule, the caption, the
// creation handshake, member notices before and after ready, invitations with and without
// departments, drops, sending with the "userid " key, renaming and closing at every stage.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <future>
#include <thread>

#include "CaptureSupport.h"
#include "DlgMsg.h"
#include "DlgTempGroupMsg.h"
#include "FakeIMCore.h"
#include "MsgViewSupport.h"
#include "StoreJobs.h"
#include "qzbase/ServerTime.h"
#include "srvlink/DBManager.h"
#include "srvlink/DropVideoData.h"
#include "snapsel/SnapSel.h"

using namespace chattest;

namespace {

// These tests put real temporary-group windows, made by the chat manager, before a fake core.
// Server packets go in as core notifications through Temp, and what a window sends is read back
// from the core's recorded requests through Sent. Create yields a window still awaiting its group
// id, Open one whose member list is outstanding, and Ready one whose members are applied and
// stored. The window's timers are mostly fired by hand, so the order of steps does not hang on
// real delays. Plain tests beside the fixture check the size, caption and placement rules and the
// store jobs.
constexpr uint32_t kSelf = 100;

// The id is written both to the item and to its nested userinfo, because some tests hand on the
// userinfo alone, as the picker in the invitation test does.
tagGROUP_MEMBER_ITEM Person(uint32_t id) {
    tagGROUP_MEMBER_ITEM m;
    m.type = 0;
    m.userid = id;
    m.userinfo.userid = id;
    m.userinfo.realname = "P" + std::to_string(id);
    return m;
}
// A department's id goes into the same userid field as a person's, so only type 1 tells department
// 5 from person 5.
tagGROUP_MEMBER_ITEM Depart(uint32_t id) {
    tagGROUP_MEMBER_ITEM m;
    m.type = 1;
    m.userid = id;
    return m;
}
// Consecutive ids from first on: People(1000, 3) gives 1000, 1001 and 1002, and a count of 0 gives
// an empty list.
std::vector<tagGROUP_MEMBER_ITEM> People(uint32_t first, uint32_t count) {
    std::vector<tagGROUP_MEMBER_ITEM> out;
    for (uint32_t i = 0; i < count; ++i) out.push_back(Person(first + i));
    return out;
}

class TempGroupWindow : public MsgViewFixture {
protected:
    // The base set-up must run first, since it provides the core used here. Users 1 to 8 are
    // added, which covers the largest Create in these tests. Permission 1063 is the one that lets
    // the user invite; a test that sets it to 0 sees invitations refused.
    void SetUp() override {
        MsgViewFixture::SetUp();
        chatmsg::SetChatDlgFactory(chatmsg::OneToOneDlgFactory());
        for (uint32_t id = 1; id <= 8; ++id) AddUser(id, "User" + std::to_string(id), "Sales");
        core->SetPermission(1063, 1);
        core->Notify(CHATMSG_LOGINSUCCESS);
    }
    // The windows are let go first, then pumped until each guarded pointer is null, and only then
    // are the hooks and the base fixture taken down. A window that outlived this would still refer
    // to a core that is gone.
    void TearDown() override {
        for (auto& w : opened)
            if (w) w->ReleaseConnections();
        // Windows whose member rows are being written go when the worker reports.
        PumpUntil([&] {
            // Deferred deletes are sent by hand because Qt does not run them from plain event
            // processing outside a running event loop.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return std::all_of(opened.begin(), opened.end(), [](auto& w) { return w.isNull(); });
        });
        // The picker and the name editor are set globally, and a picker lambda captures locals of
        // its test by reference, so neither may stay set for the next test.
        chatmsg::SetUserPicker(nullptr);
        CDlgTempGroupMsg::SetNameEditor(nullptr);
        MsgViewFixture::TearDown();
    }
    CImDlgManager& Mgr() { return *static_cast<CImDlgManager*>(core->Manager()); }
    // The packet is taken by value, so the core gets a pointer to a copy and the caller can alter
    // or send its own packet again.
    void Temp(CCmdPacket p) { core->Notify(CHATMSG_TEMPGROUP_CMDPACKET, &p); }
    // Sent packets of a command, in order.
    std::vector<CCmdPacket> Sent(const std::string& cmd) {
        std::vector<CCmdPacket> out;
        for (auto& r : core->RequestsOf(CHATMSG_REQ_SENDPACKET))
            if (r.packet.GetCmd() == cmd) out.push_back(r.packet);
        return out;
    }
    // A group the user creates from users 1..count: the window awaiting its id.
    CDlgTempGroupMsg* Create(uint32_t count) {
        std::list<tagInviteItem> items;
        for (uint32_t id = 1; id <= count; ++id) {
            tagInviteItem i;
            i.type = kInviteUser;
            i.id = id;
            CDBManager::GetInstance()->GetUserInfo(id, i.userinfo, true);
            items.push_back(i);
        }
        const size_t before = Sent("CREATE_TEMP_GROUP").size();
        core->Notify(CHATMSG_CREATE_TEMPGROUP, &items);
        auto created = Sent("CREATE_TEMP_GROUP");
        if (created.size() != before + 1) return nullptr;
        const uint32_t client = created.back().GetAttribUL("clientgroupid");
        // The manager finds windows by group id, and this one has none yet. It is picked from the
        // top-level widgets by its client id together with a group id of 0.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CDlgTempGroupMsg*>(w))
                if (d->ClientGroupId() == client && d->GetGroupID() == 0) {
                    opened.emplace_back(d);
                    return d;
                }
        return nullptr;
    }
    // The server's reply pairs the client's provisional number with the real group id; the window
    // is found by the first and takes on the second.
    void Answer(uint32_t client, uint32_t groupid) {
        CCmdPacket p("XNS_TEMP_GROUP", "CREATE_TEMP_GROUP", 0, kSelf);
        p.PutAttribUL("clientgroupid", client);
        p.PutAttribUL("groupid", groupid);
        Temp(p);
    }
    // An existing group opened by the manager.
    CDlgTempGroupMsg* Open(uint32_t groupid) {
        uint8_t flag = 0;
        core->Notify(CHATMSG_OPEN_TEMPGROUPMSGDLG, &groupid, &flag);
        auto* d = dynamic_cast<CDlgTempGroupMsg*>(Mgr().FindTempGroupMsgDlg(groupid));
        if (d) opened.emplace_back(d);
        return d;
    }
    // The person's id sits under "userid" in list and join packets but under "fromuid" in exit
    // notices, hence the key parameter.
    CCmdPacket Member(const char* cmd, uint32_t groupid, uint32_t id, uint32_t type, const char* idKey = "userid") {
        CCmdPacket p("XNS_TEMP_GROUP", cmd, id, kSelf);
        p.PutAttribUL("groupid", groupid);
        p.PutAttribUL(idKey, id);
        p.PutAttribUL("type", type);
        return p;
    }
    // A group with the given members, ready.
    CDlgTempGroupMsg* Ready(uint32_t groupid, std::initializer_list<uint32_t> members) {
        CDlgTempGroupMsg* d = Open(groupid);
        if (!d) return nullptr;
        for (uint32_t id : members) Temp(Member("GET_TEMP_GROUP_MEMBER", groupid, id, 0));
        Temp(Member("GET_TEMP_GROUP_MEMBER", groupid, kSelf, 0));
        CCmdPacket fin("XNS_TEMP_GROUP", "GET_TEMP_GROUP_MEMBER_FINISH", 0, kSelf);
        fin.PutAttribUL("groupid", groupid);
        Temp(fin);
        d->FireMembersTimer();
        PumpUntil([&] { return d->MembersStored(); });
        return d;
    }
    // Guarded pointers, because many tests close a window and let it be destroyed before TearDown
    // looks at it.
    std::vector<QPointer<CDlgTempGroupMsg>> opened;
};

}  // namespace

TEST(TempGroupRules, OneSizeRuleAdministratorLimitFirstThenTheCeiling) {
    using chatmsg::TempGroupSize;
    // A limit of 0 means no administrator limit, so 201 people then meet the ceiling of 200. With
    // a limit of 150, 201 people break both rules and the administrator's is reported. A limit of
    // 300 does not raise the ceiling: 201 is still over it.
    struct Case {
        uint64_t people;
        uint32_t limit;
        TempGroupSize want;
    } cases[] = {
        {199, 0, TempGroupSize::Within},       {200, 0, TempGroupSize::Within},
        {201, 0, TempGroupSize::OverCeiling},  {150, 150, TempGroupSize::Within},
        {151, 150, TempGroupSize::OverAdminLimit}, {199, 150, TempGroupSize::OverAdminLimit},
        {201, 150, TempGroupSize::OverAdminLimit}, {201, 300, TempGroupSize::OverCeiling},
        {200, 300, TempGroupSize::Within},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chatmsg::CheckTempGroupSize(c.people, c.limit), c.want) << c.people << " " << c.limit;
    // Distinct persons, the local user once, departments not counted as people.
    std::vector<tagGROUP_MEMBER_ITEM> members{Person(kSelf), Person(1), Depart(5)};
    std::vector<tagGROUP_MEMBER_ITEM> added{Person(1), Person(2), Person(2), Depart(6)};
    // Persons 100, 1 and 2 remain: 1 stands in both lists, 2 twice in the second, and departments
    // 5 and 6 are skipped.
    EXPECT_EQ(chatmsg::CountTempGroupPeople(members, added, kSelf), 3u);
    // The local user counts even when neither list names them, so the smallest result is 1.
    EXPECT_EQ(chatmsg::CountTempGroupPeople({}, {}, kSelf), 1u);
}

TEST(TempGroupRules, CaptionShowsFiveNamesThenAnEllipsis) {
    const QString p = QStringLiteral("Chat:");
    EXPECT_EQ(chatmsg::TempGroupCaption(p, {}), p);
    EXPECT_EQ(chatmsg::TempGroupCaption(p, {"a", "b", "c", "d", "e"}), QStringLiteral("Chat:a,b,c,d,e"));
    // The sixth name is not shown; it only turns the end of the caption into an ellipsis.
    EXPECT_EQ(chatmsg::TempGroupCaption(p, {"a", "b", "c", "d", "e", "f"}), QStringLiteral("Chat:a,b,c,d,e..."));
    const chatmsg::TempGroupLayout l = chatmsg::TempGroupMsgLayout(QRect(0, 0, 640, 520));
    EXPECT_FALSE(l.left.intersects(l.members));
    EXPECT_FALSE(l.caption.intersects(l.left));
    EXPECT_FALSE(l.caption.intersects(l.members));
    EXPECT_TRUE(QRect(0, 0, 640, 520).contains(l.left));
    EXPECT_TRUE(QRect(0, 0, 640, 520).contains(l.members));
}

TEST_F(TempGroupWindow, AnswersInReverseOrderReachTheirOwnWindows) {
    CDlgTempGroupMsg* a = Create(2);
    CDlgTempGroupMsg* b = Create(6);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->ClientGroupId(), a->ClientGroupId() + 1);
    auto created = Sent("CREATE_TEMP_GROUP");
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[0].GetAttrib("groupname"), "User1,User2,Me");
    // Six users and the creator make seven members, but the name sent holds just the first five
    // and no ellipsis. In the smaller group the local user fits and appears last, as "Me".
    EXPECT_EQ(created[1].GetAttrib("groupname"), "User1,User2,User3,User4,User5");
    EXPECT_EQ(Sent("JOIN_TEMP_GROUP").size(), 0u);  // nothing invited before the id is known

    // The second window is answered first. Matching by order of arrival would give 72 to the first
    // window; matching by client id does not.
    Answer(b->ClientGroupId(), 72);
    Answer(a->ClientGroupId(), 71);
    Answer(9999, 73);  // unknown client id: dropped
    EXPECT_EQ(a->GetGroupID(), 71u);
    EXPECT_EQ(b->GetGroupID(), 72u);
    EXPECT_EQ(Mgr().FindTempGroupMsgDlg(71), a);
    EXPECT_EQ(Mgr().FindTempGroupMsgDlg(72), b);
    EXPECT_EQ(Mgr().FindTempGroupMsgDlg(73), nullptr);
    std::map<uint32_t, int> joins;
    for (auto& p : Sent("JOIN_TEMP_GROUP")) ++joins[p.GetAttribUL("groupid")];
    EXPECT_EQ(joins[71], 3);  // two users and the creator
    // Six users and the creator, each with a join of their own.
    EXPECT_EQ(joins[72], 7);
    // Unlike the name sent to the server, the title marks that there are more than five members.
    EXPECT_TRUE(b->windowTitle().endsWith(QStringLiteral("...")));
    EXPECT_FALSE(a->windowTitle().endsWith(QStringLiteral("...")));
    std::string stored;
    CDBManager::GetInstance()->GetTempGroupName(71, stored);
    EXPECT_EQ(QString::fromStdString(stored), a->GroupName());
    // The creator's window is ready from its own list.
    EXPECT_TRUE(a->FireMembersTimer());
    EXPECT_TRUE(a->IsReady());
    EXPECT_EQ(a->MemberItems().size(), 3u);
}

TEST_F(TempGroupWindow, ClosedBeforeTheAnswerIsReleasedAndTheLateAnswerReachesNothing) {
    CDlgTempGroupMsg* a = Create(2);
    ASSERT_NE(a, nullptr);
    const uint32_t client = a->ClientGroupId();
    // The guard turns null once the window is destroyed, which the raw pointer could not show.
    QPointer<CDlgTempGroupMsg> guard(a);
    a->close();
    EXPECT_FALSE(a->isVisible());
    // close() only queues the destruction; the queued delete has to be sent before the guard can
    // be checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    imstore::LogCapture log;
    Answer(client, 80);
    // The log line proves that the late answer was really looked up and found no window, rather
    // than never having arrived.
    EXPECT_TRUE(log.Contains("find clientgroupid failed"));
    EXPECT_EQ(Mgr().FindTempGroupMsgDlg(80), nullptr);
    EXPECT_TRUE(Sent("JOIN_TEMP_GROUP").empty());
}

TEST_F(TempGroupWindow, RenameIsSentOnlyOnceTheGroupHasItsId) {
    CDlgTempGroupMsg* a = Create(1);
    ASSERT_NE(a, nullptr);
    // Takes the place of the rename dialog: it fills in the name and returns true as if the user
    // had accepted.
    CDlgTempGroupMsg::SetNameEditor([](QWidget*, QString& name) {
        name = QStringLiteral("Planning");
        return true;
    });
    a->OnRenameGroup();
    // The group id is still 0, so there is no group the server could rename.
    EXPECT_TRUE(Sent("EDIT_GROUP_NAME").empty());
    Answer(a->ClientGroupId(), 90);
    a->OnRenameGroup();
    auto sent = Sent("EDIT_GROUP_NAME");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].GetAttribUL("groupid"), 90u);
    EXPECT_EQ(sent[0].GetAttrib("groupname"), "Planning");
    // The title changes with the request itself, before any notice from the server.
    EXPECT_EQ(a->windowTitle(), QStringLiteral("Planning"));
    // An empty name changes nothing.
    EXPECT_FALSE(a->RenameGroup(QStringLiteral("  ")));
    EXPECT_EQ(Sent("EDIT_GROUP_NAME").size(), 1u);
    // The server's notice is stored.
    CCmdPacket notice("XNS_TEMP_GROUP", "EDIT_GROUP_NAME", 0, kSelf);
    notice.PutAttribUL("groupid", 90);
    notice.PutAttrib("groupname", "Budget");
    // The notice changes both the stored name and the open window's title.
    Temp(notice);
    std::string stored;
    CDBManager::GetInstance()->GetTempGroupName(90, stored);
    EXPECT_EQ(stored, "Budget");
    EXPECT_EQ(a->windowTitle(), QStringLiteral("Budget"));
}

TEST_F(TempGroupWindow, RenameDialogSpeaksTheProgramsLanguage) {
    const QString ok = chatmsg::LangText("idbtnok"), cancel = chatmsg::LangText("idbtncancel");
    const QString title = chatmsg::LangText("imgroup.group.EditTempGroupName");
    for (const bool accept : {true, false}) {
        CDlgEditGroupName dlg(QStringLiteral("Old name"));
        EXPECT_EQ(dlg.windowTitle(), title);
        EXPECT_FALSE(dlg.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        QStringList texts;
        QPushButton* chosen = nullptr;
        for (QPushButton* b : dlg.findChildren<QPushButton*>()) {
            texts << b->text();
            // The button is chosen by its translated text, so a wrong caption leaves chosen null
            // and stops the test before exec() could block.
            if (b->text() == (accept ? ok : cancel)) chosen = b;
        }
        EXPECT_EQ(texts.size(), 2);
        EXPECT_TRUE(texts.contains(ok) && texts.contains(cancel)) << texts.join(u'|').toStdString();
        ASSERT_NE(chosen, nullptr);
        dlg.findChild<QLineEdit*>()->setText(QStringLiteral("  New name "));
        // exec() runs its own event loop and returns only when the dialog ends, so the click is
        // queued beforehand and happens inside that loop.
        QTimer::singleShot(0, chosen, [chosen] { chosen->click(); });
        EXPECT_EQ(dlg.exec(), accept ? QDialog::Accepted : QDialog::Rejected);
        // Name() gives the trimmed text after a cancel too, so a caller has to go by the result of
        // exec() before using it.
        EXPECT_EQ(dlg.Name(), QStringLiteral("New name"));
    }
}

TEST_F(TempGroupWindow, MemberNoticesBeforeReadyAreAppliedAfterItInOrder) {
    CDlgTempGroupMsg* d = Open(40);
    ASSERT_NE(d, nullptr);
    auto asks = Sent("GET_TEMP_GROUP_MEMBER");
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].GetAttribUL("groupid"), 40u);
    EXPECT_EQ(asks[0].GetAttribUL("userid"), kSelf);
    Temp(Member("GET_TEMP_GROUP_MEMBER", 40, 1, 0));
    Temp(Member("GET_TEMP_GROUP_MEMBER", 40, 5, 1));
    // Join of 2, exit of 1, join of 1 again, before the list is complete.
    Temp(Member("JOIN_TEMP_GROUP", 40, 2, 0));
    Temp(Member("EXIT_TEMP_GROUP", 40, 1, 0, "fromuid"));
    Temp(Member("JOIN_TEMP_GROUP", 40, 1, 0));
    Temp(Member("JOIN_TEMP_GROUP", 40, 999, 0));  // unknown person: ignored
    // The two joins and the exit wait. User 999 is not in the store, so that join is not even
    // queued.
    EXPECT_EQ(d->WaitingNotices(), 3u);
    // Only the two entries of the server's list are there so far, person 1 and department 5.
    EXPECT_EQ(d->MemberItems().size(), 2u);
    EXPECT_FALSE(d->IsReady());
    CCmdPacket fin("XNS_TEMP_GROUP", "GET_TEMP_GROUP_MEMBER_FINISH", 0, kSelf);
    fin.PutAttribUL("groupid", 40);
    Temp(fin);
    EXPECT_TRUE(d->FireMembersTimer());
    EXPECT_TRUE(d->IsReady());
    EXPECT_EQ(d->WaitingNotices(), 0u);
    std::vector<uint32_t> ids;
    for (auto& m : d->MemberItems()) ids.push_back(m.userid);
    // The list starts as 1, 5. The join of 2 gives 1, 5, 2, the exit of 1 leaves 5, 2, and the
    // second join puts 1 at the end. Any other order of applying the notices would give another
    // list.
    EXPECT_EQ(ids, (std::vector<uint32_t>{5, 2, 1}));
    ASSERT_TRUE(PumpUntil([&] { return d->MembersStored(); }));
    std::vector<tagGROUP_MEMBER_ITEM> stored;
    CDBManager::GetInstance()->GetTempGroupMember(40, stored);
    EXPECT_GE(stored.size(), 3u);
    // After ready an exit applies at once, and the person may be invited again.
    Temp(Member("EXIT_TEMP_GROUP", 40, 2, 0, "fromuid"));
    EXPECT_FALSE(d->IsMember(2, 0));
    const size_t joins = Sent("JOIN_TEMP_GROUP").size();
    d->InviteMembers({Person(2)});
    ASSERT_EQ(Sent("JOIN_TEMP_GROUP").size(), joins + 1);
    EXPECT_EQ(Sent("JOIN_TEMP_GROUP").back().GetAttribUL("userid"), 2u);
    // Inviting a member again sends nothing.
    d->InviteMembers({Person(2)});
    // The first invitation already entered person 2 in the member list without waiting for the
    // server's join notice, so the second finds nobody new.
    EXPECT_EQ(Sent("JOIN_TEMP_GROUP").size(), joins + 1);
}

TEST_F(TempGroupWindow, SignInAndTheReadinessCheckReaskOnlyEmptyOrUnreadyWindows) {
    CDlgTempGroupMsg* full = Ready(41, {1});
    CDlgTempGroupMsg* empty = Open(42);
    ASSERT_TRUE(full && empty);
    // Counts the member requests for one group since the start of the test; opening a window
    // accounts for the first.
    auto count = [&](uint32_t g) {
        int n = 0;
        for (auto& p : Sent("GET_TEMP_GROUP_MEMBER")) n += p.GetAttribUL("groupid") == g;
        return n;
    };
    core->Notify(CHATMSG_LOGINSUCCESS);
    // Runs whatever the sign-in posted before the requests are counted.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(count(41), 1);
    // Group 42 never got its list, so it asks again; group 41 has its members and stays at the
    // single request made on opening.
    EXPECT_EQ(count(42), 2);
    core->Notify(CHATMSG_ONCHECK_TEMPGROUPREADY);
    EXPECT_EQ(count(41), 1);
    EXPECT_EQ(count(42), 3);
}

TEST_F(TempGroupWindow, InvitationsKeepTheOneSizeRuleOnEveryRoad) {
    // Members: the user and one other; chosen people bring the group to the total.
    struct Case {
        uint32_t total;
        uint32_t limit;
        bool invited;
        const char* notice;
    } cases[] = {
        {199, 0, true, nullptr},  {200, 0, true, nullptr},  {201, 0, false, "im.toomanypeople.chat"},
        {150, 150, true, nullptr}, {151, 150, false, "im.msg.limit"}, {201, 150, false, "im.msg.limit"},
    };
    uint32_t group = 300;
    for (const Case& c : cases) {
        for (int road = 0; road < 4; ++road) {  // picker, picker with a department, drop, drop with a department
            SCOPED_TRACE(std::to_string(c.total) + "/" + std::to_string(c.limit) + " road " + std::to_string(road));
            // The value of permission 1064 is the administrator's limit itself, with 0 for none.
            core->SetPermission(1064, int(c.limit));
            // Each road gets a group number of its own, so members joined on one road do not count
            // on the next.
            CDlgTempGroupMsg* d = Ready(++group, {1});
            ASSERT_NE(d, nullptr);
            const bool depart = road == 1 || road == 3;
            // With a department: 10 people chosen, the server counts the rest in the department.
            const uint32_t chosen = depart ? 10 : c.total - 2;
            std::vector<tagGROUP_MEMBER_ITEM> people = People(1000, chosen);
            const size_t joins = Sent("JOIN_TEMP_GROUP").size();
            if (road < 2) {
                chatmsg::SetUserPicker([&](QWidget*, const std::list<tagUserInfo>& pre, std::list<tagDEPART_ITEM>& ds,
                                           std::list<tagUserInfo>& us) {
                    // The picker is handed the present members, so that the dialog knows who is
                    // already in.
                    EXPECT_EQ(pre.size(), 2u);
                    for (auto& p : people) us.push_back(p.userinfo);
                    if (depart) {
                        tagDEPART_ITEM di;
                        di.departmentid = 7;
                        ds.push_back(di);
                    }
                    return true;
                });
                d->OnInvite();
            } else {
                std::vector<srvlink::DropItem> items;
                for (auto& p : people) items.push_back({0, p.userid});
                if (depart) items.push_back({1, 7});
                QMimeData mime;
                const std::string block = srvlink::EncodeDropVideoData(items);
                mime.setData(srvlink::kDropVideoDataFormat, QByteArray(block.data(), qsizetype(block.size())));
                // The second argument tells whether the drag began in this process; the same data
                // is refused when it did not.
                EXPECT_FALSE(d->OnDrop(&mime, false));  // another process's drag
                EXPECT_EQ(Sent("GET_DEPART_USER_COUNT").size() + Sent("JOIN_TEMP_GROUP").size(),
                          Sent("GET_DEPART_USER_COUNT").size() + joins);
                EXPECT_TRUE(d->OnDrop(&mime, true));
            }
            uint32_t expectJoins = chosen;
            if (depart) {
                auto asks = Sent("GET_DEPART_USER_COUNT");
                ASSERT_FALSE(asks.empty());
                const CCmdPacket& ask = asks.back();
                EXPECT_EQ(ask.GetXns(), "XNS_GROUP");
                // The request id is the group id, which lets the answer find its window.
                EXPECT_EQ(ask.GetAttribUL("requestid"), group);
                EXPECT_EQ(ask.GetAttrib("departlist"), "7");
                EXPECT_EQ(ask.GetAttribUL("issingledlg"), 2u);
                EXPECT_EQ(Sent("JOIN_TEMP_GROUP").size(), joins);  // nobody before the count
                CCmdPacket other("XNS_TEMP_GROUP", "GET_DEPART_USER_COUNT", 0, kSelf);
                other.PutAttribUL("requestid", group);
                other.PutAttrib("departlist", "8");
                // A count of 1 would pass every limit here, 2 + 10 + 1 = 13, so if this answer
                // were accepted the joins would go out and the next check would fail.
                other.PutAttribUL("usercount", 1);
                Temp(other);  // another invitation's answer: ignored
                EXPECT_EQ(Sent("JOIN_TEMP_GROUP").size(), joins);
                // The request id stays the same and the department list is put right, so the list
                // is what ties an answer to its invitation.
                CCmdPacket answer(other);
                answer.PutAttrib("departlist", "7");
                // The total less the 2 present and the 10 chosen: for 200 the server reports 188,
                // and 2 + 10 + 188 = 200.
                answer.PutAttribUL("usercount", c.total - 12);
                Temp(answer);
                expectJoins = chosen + 1;  // the people chosen with the department too
            }
            // An invitation goes through whole or not at all: over a limit, not even the people
            // who would still fit are joined.
            EXPECT_EQ(Sent("JOIN_TEMP_GROUP").size(), joins + (c.invited ? expectJoins : 0));
            if (c.notice) {
                EXPECT_EQ(d->LastNotice(), QString::fromUtf8(c.notice));
            } else {
                EXPECT_TRUE(d->LastNotice().isEmpty());
            }
            d->ReleaseConnections();
        }
    }
}

TEST_F(TempGroupWindow, NoPermissionAndAWaitingWindowInviteNobody) {
    CDlgTempGroupMsg* waiting = Create(1);
    ASSERT_NE(waiting, nullptr);
    QMimeData mime;
    const std::string block = srvlink::EncodeDropVideoData({{0, 3}});
    mime.setData(srvlink::kDropVideoDataFormat, QByteArray(block.data(), qsizetype(block.size())));
    // Inviting is permitted here, but the window has no group id yet, so the drop is refused and
    // the list keeps user 1 and the creator.
    EXPECT_FALSE(waiting->OnDrop(&mime, true));
    EXPECT_EQ(waiting->MemberItems().size(), 2u);

    CDlgTempGroupMsg* d = Ready(50, {1});
    ASSERT_NE(d, nullptr);
    core->SetPermission(1063, 0);
    bool asked = false;
    // The assignment both records that the picker was reached and returns true, as an accepted
    // choice.
    chatmsg::SetUserPicker([&](QWidget*, const std::list<tagUserInfo>&, std::list<tagDEPART_ITEM>&,
                               std::list<tagUserInfo>&) { return asked = true; });
    d->OnInvite();
    // The permission is checked before the picker opens, so the user is not asked to choose people
    // in vain.
    EXPECT_FALSE(asked);
    EXPECT_EQ(d->LastNotice(), QStringLiteral("im.msg.noatcl"));
    EXPECT_FALSE(d->OnDrop(&mime, true));
    EXPECT_FALSE(d->IsMember(3, 0));
}

TEST_F(TempGroupWindow, LinesCarryTheUserKeyWithItsBlankAndAreStoredOnce) {
    CDlgTempGroupMsg* d = Ready(60, {1});
    ASSERT_NE(d, nullptr);
    CMsgRichEdit& edit = d->Left().Input().RichEdit();
    edit.setPlainText(QStringLiteral("hello group"));
    EXPECT_EQ(d->OnSendMessage(&edit), 1);
    auto lines = Sent("TEMP_GROUP_MSG");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].GetXns(), "XNS_TEMP_GROUP");
    EXPECT_EQ(lines[0].GetFromUID(), kSelf);
    EXPECT_EQ(lines[0].GetAttribUL("groupid"), 60u);
    // The key ends in a blank. Anyone reading "userid" without it gets an empty value, as the next
    // check shows, so the spelling must be kept on both sides.
    EXPECT_EQ(lines[0].GetAttribUL("userid "), kSelf);
    EXPECT_TRUE(lines[0].GetAttrib("userid").empty());
    EXPECT_EQ(std::string(chatmsg::kTempGroupUserKey), "userid ");
    // The user's own line is stored by sending it, without waiting for an echo from the server.
    std::list<tagMSG_DBITEM> rows = GroupRows(60);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().message, "hello group");

    // A received line is shown and stored once.
    CCmdPacket in("XNS_TEMP_GROUP", "TEMP_GROUP_MSG", 1, kSelf);
    in.PutAttribUL("groupid", 60);
    in.PutAttribUL("fromuid", 1);
    in.PutAttrib("msg", "hi back");
    in.PutAttribUL("time", uint32_t(kNow));
    Temp(in);
    // The first received line is queued instead of shown; firing the queue timer shows and stores
    // it, which makes two rows with the user's own.
    EXPECT_EQ(d->QueuedLines(), 1u);
    EXPECT_TRUE(d->FireQueueTimer());
    EXPECT_EQ(GroupRows(60).size(), 2u);

    // USER_DATA takes its namespace from "groupid".
    for (uint32_t group : {60u, 0u}) {
        CCmdPacket data;
        data.PutAttribUL("groupid", group);
        data.PutAttribUL("subcmd", 2);
        d->SendUserDataPacket(7, data);
        ASSERT_FALSE(Sent("USER_DATA").empty());
        const CCmdPacket got = Sent("USER_DATA").back();
        // A nonzero "groupid" selects the temporary-group namespace; 0 falls back to the one for
        // single chats.
        EXPECT_EQ(got.GetXns(), group ? "XNS_TEMP_GROUP" : "XNS_IM");
        EXPECT_EQ(got.GetFromUID(), kSelf);
        EXPECT_EQ(got.GetToUID(), 7u);
    }

    // Offline: nothing is sent, the local effects stay.
    core->Notify(CHATMSG_DISCONNECT);
    const size_t before = core->RequestsOf(CHATMSG_REQ_SENDPACKET).size();
    EXPECT_TRUE(d->RenameGroup(QStringLiteral("Offline name")));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Offline name"));
    d->InviteMembers({Person(3)});
    EXPECT_TRUE(d->IsMember(3, 0));
    // The title and the member list have changed, yet the total number of sent packets has not
    // moved.
    EXPECT_EQ(core->RequestsOf(CHATMSG_REQ_SENDPACKET).size(), before);
}

namespace {
// A time of 0 leaves the attribute out altogether, which is how the tests make a line without a
// time.
CCmdPacket TLine(uint32_t groupid, const std::string& msg, uint32_t time) {
    CCmdPacket in("XNS_TEMP_GROUP", "TEMP_GROUP_MSG", 1, kSelf);
    in.PutAttribUL("groupid", groupid);
    in.PutAttribUL("fromuid", 1);
    in.PutAttrib("msg", msg);
    if (time) in.PutAttribUL("time", time);
    return in;
}
// Keeps the order of the rows, so comparing the result also checks the order in which the lines
// were stored.
std::vector<std::string> Messages(const std::list<tagMSG_DBITEM>& rows) {
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back(r.message);
    return out;
}
}  // namespace

TEST_F(TempGroupWindow, QueuedLinesAreShownSortedByTimeEqualTimesInArrivalOrder) {
    CDlgTempGroupMsg* d = Ready(62, {1});
    ASSERT_NE(d, nullptr);
    const uint32_t t = uint32_t(kNow);
    // The arrival order differs from the time order on purpose, with two lines at t + 10 and an
    // untimed line that comes first.
    for (auto [msg, time] : std::vector<std::pair<std::string, uint32_t>>{
             {"untimed", 0}, {"thirty", t + 30}, {"ten-a", t + 10}, {"twenty", t + 20}, {"ten-b", t + 10}}) {
        Temp(TLine(62, msg, time));
        // Every line pushes the flush a full delay further.
        EXPECT_TRUE(d->QueueTimer().isActive());
        // The allowance of 100 ms covers the time that passes between the restart of the timer and
        // this check.
        EXPECT_GT(d->QueueTimer().remainingTime(), CDlgTempGroupMsg::kQueueDelayMs - 100);
    }
    // Queued lines are neither shown nor stored before the flush.
    EXPECT_TRUE(GroupRows(62).empty());
    EXPECT_TRUE(d->FireQueueTimer());
    EXPECT_EQ(GroupRows(62).size(), 1u);  // one line now, the rest one per pop
    // A line that comes during the flush waits behind it.
    Temp(TLine(62, "late", t + 1));
    while (d->FirePopTimer()) {
    }
    // The two lines at t + 10 keep their arrival order, and the untimed line goes last although it
    // came first. "late" is missing: by its time, t + 1, it would lead, but it is not let into a
    // flush already under way.
    EXPECT_EQ(Messages(GroupRows(62)),
              (std::vector<std::string>{"ten-a", "ten-b", "twenty", "thirty", "untimed"}));
    // The flag is still set because "late" keeps the queue from being empty.
    EXPECT_TRUE(d->IsNeedPushMsg());
    // The second flush shows "late" as its first and only line, so no pop follows and the flag is
    // cleared.
    EXPECT_TRUE(d->FireQueueTimer());
    EXPECT_FALSE(d->FirePopTimer());
    EXPECT_FALSE(d->IsNeedPushMsg());
    // After a complete flush a line is shown at once.
    Temp(TLine(62, "direct", t + 40));
    EXPECT_FALSE(d->QueueTimer().isActive());
    // The five sorted lines, "late" and "direct".
    EXPECT_EQ(GroupRows(62).size(), 7u);
}

TEST_F(TempGroupWindow, CloseMidFlushShowsNothingMoreAndStoresTheRestOnce) {
    CDlgTempGroupMsg* d = Ready(63, {1});
    ASSERT_NE(d, nullptr);
    const uint32_t t = uint32_t(kNow);
    for (uint32_t i = 1; i <= 5; ++i) Temp(TLine(63, "line" + std::to_string(i), t + i));
    EXPECT_TRUE(d->FireQueueTimer());
    EXPECT_TRUE(d->FirePopTimer());
    // The queue timer showed line1 and the pop timer line2; three lines are still queued when the
    // window closes.
    EXPECT_EQ(GroupRows(63).size(), 2u);
    QPointer<CDlgTempGroupMsg> guard(d);
    d->close();
    EXPECT_FALSE(d->isVisible());
    EXPECT_FALSE(d->PopTimer().isActive());
    // Closing writes the queued lines to the store in order, so none is lost and the two already
    // shown are not written twice.
    EXPECT_EQ(Messages(GroupRows(63)),
              (std::vector<std::string>{"line1", "line2", "line3", "line4", "line5"}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    Temp(TLine(63, "after", t + 9));  // reaches nothing
    // The window is gone, so the later line is not stored by it and the count stays at 5.
    EXPECT_EQ(GroupRows(63).size(), 5u);
}

TEST_F(TempGroupWindow, TooManyPicturesAreRefusedAndTheInputKept) {
    CDlgTempGroupMsg* d = Ready(61, {1});
    ASSERT_NE(d, nullptr);
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    const QString pic = QString::fromStdString(folder.Path()) + QStringLiteral("/p.png");
    ASSERT_TRUE(img.save(pic));
    CMsgRichEdit& edit = d->Left().Input().RichEdit();
    // 20 pictures are the most a line may hold, so the pair tests both sides of the limit.
    for (int n : {20, 21}) {
        edit.ClearAllText();
        // The same file is inserted each time, so the limit counts pictures in the line and not
        // different files.
        for (int i = 0; i < n; ++i) ASSERT_TRUE(d->Left().Input().InsertPictureFile(pic));
        const int length = edit.GetTextLength();
        const size_t before = Sent("TEMP_GROUP_MSG").size();
        EXPECT_EQ(d->OnSendMessage(&edit), n <= 20 ? 1 : 0) << n;
        EXPECT_EQ(Sent("TEMP_GROUP_MSG").size() > before, n <= 20) << n;
        if (n > 20) {
            EXPECT_EQ(d->LastNotice(), QStringLiteral("chatmsg.picturenumber.limit"));
            // The refused line stays in the input at its full length, so the user can take
            // pictures out and send again.
            EXPECT_EQ(edit.GetTextLength(), length);
        }
    }
}

// The sender's own line shows its picture where it stood, as the members will see it.
TEST_F(TempGroupWindow, OwnLineShowsItsPictureInPlace) {
    CDlgTempGroupMsg* d = Ready(64, {1});
    ASSERT_NE(d, nullptr);
    const QString pic = QString::fromStdString(folder.Path()) + QStringLiteral("/chart.png");
    ASSERT_TRUE(WritePicture(pic, 40, 30, Qt::darkGreen));
    CMsgRichEdit& edit = d->Left().Input().RichEdit();
    edit.ClearAllText();
    ASSERT_TRUE(d->Left().Input().InsertPictureFile(pic));
    // insertPlainText writes at the cursor, which must stand behind the picture for the text to
    // follow it.
    edit.moveCursor(QTextCursor::End);
    edit.insertPlainText(QStringLiteral(" the chart"));
    const QTextDocument* view = d->Left().MsgView().Viewer().document();
    // The view may hold pictures of its own already, so the test looks for exactly one more than
    // before.
    const size_t before = Objects(view).size();
    ASSERT_EQ(d->OnSendMessage(&edit), 1);
    const std::vector<Object> shown = Objects(view);
    ASSERT_EQ(shown.size(), before + 1);
    // The size is that of the saved picture, which shows that the view found the image itself and
    // not just a placeholder.
    EXPECT_EQ(ObjectImage(view, shown.back().position).size(), QSize(40, 30));
    EXPECT_TRUE(view->toPlainText().trimmed().endsWith(QStringLiteral("the chart")));
    // The line names the picture for the members.
    ASSERT_FALSE(Sent("TEMP_GROUP_MSG").empty());
    EXPECT_NE(Sent("TEMP_GROUP_MSG").back().GetAttrib("msg").find("/:<bo>"), std::string::npos);
}

TEST_F(TempGroupWindow, LeavingNeedsPersonalMembershipAndAYes) {
    CDlgTempGroupMsg* d = Ready(70, {1});
    ASSERT_NE(d, nullptr);
    int answer = chatmsg::IDNO;
    // The handler captures answer by reference, so changing the variable later changes the reply
    // to the next question.
    chatmsg::SetMessageBoxHandler([&](QWidget*, const QString& text, const QString&, unsigned) {
        boxes.push_back({text, 0});
        return answer;
    });
    d->OnExitGroup();
    EXPECT_TRUE(Sent("EXIT_TEMP_GROUP").empty());
    EXPECT_EQ(Mgr().FindTempGroupMsgDlg(70), d);
    answer = chatmsg::IDYES;
    QPointer<CDlgTempGroupMsg> guard(d);
    d->OnExitGroup();
    auto exits = Sent("EXIT_TEMP_GROUP");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].GetAttribUL("groupid"), 70u);
    // The exit packet is addressed to the leaving user, as well as naming the group.
    EXPECT_EQ(exits[0].GetToUID(), kSelf);
    // The manager drops the window at once; the widget itself goes only with the deferred delete
    // below.
    EXPECT_EQ(Mgr().FindTempGroupMsgDlg(70), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());

    // A member only through a department stays.
    CDlgTempGroupMsg* e = Open(71);
    ASSERT_NE(e, nullptr);
    Temp(Member("GET_TEMP_GROUP_MEMBER", 71, 5, 1));
    // Removes the questions asked about the first window, so that only the refusal is counted.
    boxes.clear();
    e->OnExitGroup();
    ASSERT_EQ(boxes.size(), 1u);
    // The reply is still set to yes, so the window stays because of the department membership and
    // not because of an answer.
    EXPECT_EQ(boxes[0].text, QStringLiteral("imgroup.group.departmemCannotdeleted"));
    EXPECT_EQ(Mgr().FindTempGroupMsgDlg(71), e);
}

TEST_F(TempGroupWindow, ClosedBeforeTheMemberListIsCompleteIsStillDestroyed) {
    CDlgTempGroupMsg* d = Open(80);
    ASSERT_NE(d, nullptr);
    CCmdPacket fin("XNS_TEMP_GROUP", "GET_TEMP_GROUP_MEMBER_FINISH", 0, kSelf);
    fin.PutAttribUL("groupid", 80);
    // The finish packet has arrived but the members' timer has not fired, so the window is closed
    // between the two steps.
    Temp(fin);
    QPointer<CDlgTempGroupMsg> guard(d);
    d->close();
    EXPECT_EQ(Mgr().FindTempGroupMsgDlg(80), nullptr);
    // Closing has stopped the timer, so the waiting list is not applied to a window on its way
    // out.
    EXPECT_FALSE(d->FireMembersTimer());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    Temp(fin);  // reaches nothing
}

// ---- tool row, side tabs, history pane, capture, placement, member rows ---------------

TEST_F(TempGroupWindow, ToolCommandsAskTheCoreOnlyOnceTheGroupHasItsId) {
    const struct {
        int command;
        uint32_t request;
    } cases[] = {{CDlgTempGroupMsg::ID_MOBILEMSG, CHATMSG_REQ_MOBILEMSG},
                 {CDlgTempGroupMsg::ID_MAIL, CHATMSG_REQ_MAIL},
                 {CDlgTempGroupMsg::ID_PHONEMEETING, CHATMSG_REQ_PHONEMEETING}};
    CDlgTempGroupMsg* waiting = Create(2);
    CDlgTempGroupMsg* d = Ready(90, {1});
    ASSERT_TRUE(waiting && d);
    for (const auto& c : cases) {
        // The command counts as handled even though nothing is asked, so the result does not tell
        // the two windows apart.
        EXPECT_TRUE(waiting->OnCommand(c.command, 0));
        EXPECT_TRUE(core->RequestsOf(c.request).empty()) << c.command;
        EXPECT_TRUE(d->OnCommand(c.command, 0));
        const auto asked = core->RequestsOf(c.request);
        ASSERT_EQ(asked.size(), 1u) << c.command;
        EXPECT_EQ(asked[0].first, 2u);
        // The request carries the group id, which the waiting window could not supply.
        EXPECT_EQ(asked[0].second, 90u);
    }
    // The rest of the row and the last tabs do nothing.
    const size_t before = core->Requests().size();
    for (int id : {29009, 29012, 1114, 1115}) EXPECT_TRUE(d->OnCommand(id, 0)) << id;
    EXPECT_EQ(core->Requests().size(), before);
}

TEST_F(TempGroupWindow, ShortMessageAndPhoneButtonsFollowTheirPermissions) {
    CQZSkin::GetInstance()->LoadSkin();  // the tool row comes from the skin
    for (int granted : {0, 1}) {
        // Both permissions are set before the window is opened, and each pass opens a new window,
        // group 91 without them and 92 with them.
        core->SetPermission(1058, granted);
        core->SetPermission(1089, granted);
        CDlgTempGroupMsg* d = Ready(91 + granted, {1});
        ASSERT_NE(d, nullptr);
        QWidget* invite = d->ToolButton(CDlgTempGroupMsg::ID_INVITE);
        QWidget* mobile = d->ToolButton(CDlgTempGroupMsg::ID_MOBILEMSG);
        QWidget* mail = d->ToolButton(CDlgTempGroupMsg::ID_MAIL);
        QWidget* phone = d->ToolButton(CDlgTempGroupMsg::ID_PHONEMEETING);
        QWidget* exit = d->ToolButton(CDlgTempGroupMsg::ID_EXITGROUP);
        ASSERT_TRUE(invite && mobile && mail && phone && exit);
        EXPECT_EQ(!mobile->isHidden(), granted == 1);
        EXPECT_EQ(!phone->isHidden(), granted == 1);
        EXPECT_FALSE(mail->isHidden());
        // Hidden buttons take no room: the row is packed 6 pixels apart.
        std::vector<QWidget*> shown;
        // isHidden() looks at the button's own state, so the check does not depend on its parent
        // being on the screen.
        for (QWidget* b : {invite, mobile, mail, phone, exit})
            if (!b->isHidden()) shown.push_back(b);
        for (size_t i = 1; i < shown.size(); ++i)
            EXPECT_EQ(shown[i]->x(), shown[i - 1]->x() + shown[i - 1]->width() + 6) << granted << " " << i;
    }
}

TEST_F(TempGroupWindow, HistoryPaneWidensTheWindowAndTabsShareTheColumnWithFiles) {
    CQZSkin::GetInstance()->LoadSkin();  // the tab buttons come from the skin
    CCmdPacket line = TLine(95, "kept in the store", uint32_t(QZ_Base::AfxGetUlServerTime() - 60));
    CDlgTempGroupMsg* d = Ready(95, {1});
    ASSERT_NE(d, nullptr);
    // The line is handed straight to the window and then flushed, so it is in the store before the
    // history pane reads it.
    d->OnProcessCmdPacket(line);
    d->FireQueueTimer();
    while (d->FirePopTimer()) {
    }
    const QRect before = d->geometry();
    const int threshold = d->WidthThreshold();
    d->OnShowHistory();
    EXPECT_TRUE(d->IsHistoryOpen());
    EXPECT_EQ(d->geometry().width(), before.width() + 350);
    // The window grows by 350 but its threshold by 300, so the two must not be derived from each
    // other.
    EXPECT_EQ(d->WidthThreshold(), threshold + 300);
    EXPECT_EQ(d->SelectedTab(), 2);
    ASSERT_NE(d->ChatLogPane(), nullptr);
    EXPECT_TRUE(d->ChatLogPane()->isVisible());
    EXPECT_FALSE(d->MemberPane().isVisible());
    // The pane lies to the right of the chat part instead of covering it.
    EXPECT_GT(d->ChatLogPane()->x(), d->Left().geometry().right());
    EXPECT_TRUE(d->ChatLogPane()->m_msgView.toPlainText().contains(QStringLiteral("kept in the store")));
    // With no file listed the history has the column to itself and no tabs are needed.
    EXPECT_FALSE(d->TabButton(CDlgTempGroupMsg::kFileTab).isVisible());

    // With a file listed both tabs show; each selects its pane.
    d->FileList().AddFileStatus(false, "Wang", 2, QStringLiteral("big.iso"), 1000, false);
    d->OnCommand(CDlgTempGroupMsg::kHistoryTab, 0);
    EXPECT_TRUE(d->TabButton(CDlgTempGroupMsg::kFileTab).isVisible());
    EXPECT_EQ(d->TabButton(CDlgTempGroupMsg::kHistoryTab).width(), 82);
    EXPECT_TRUE(d->ChatLogPane()->isVisible());
    d->OnCommand(CDlgTempGroupMsg::kFileTab, 0);
    EXPECT_EQ(d->SelectedTab(), 1);
    EXPECT_EQ(d->TabButton(CDlgTempGroupMsg::kFileTab).width(), 82);
    EXPECT_TRUE(d->FileList().isVisible());
    EXPECT_FALSE(d->ChatLogPane()->isVisible());
    d->OnCommand(1113, 0);  // counts as the file tab
    EXPECT_EQ(d->SelectedTab(), 1);
    EXPECT_GE(d->minimumHeight(), CDlgTempGroupMsg::kMinHeightWithFiles);

    // Closing the history hides the tabs and leaves the file list.
    d->OnShowHistory();
    EXPECT_FALSE(d->IsHistoryOpen());
    EXPECT_EQ(d->geometry().width(), before.width());
    EXPECT_EQ(d->WidthThreshold(), threshold);
    EXPECT_FALSE(d->TabButton(CDlgTempGroupMsg::kFileTab).isVisible());
    // The file tab stays selected although its button is hidden, so the column keeps showing the
    // files rather than going back to the members.
    EXPECT_EQ(d->SelectedTab(), 1);
    EXPECT_TRUE(d->FileList().isVisible());
    EXPECT_FALSE(d->MemberPane().isVisible());
}

TEST_F(TempGroupWindow, CaptureTakenGoesIntoTheInputAndCancelledLeavesItAlone) {
    CDlgTempGroupMsg* d = Ready(96, {1});
    ASSERT_NE(d, nullptr);
    CheckCaptureIntoInput(d);
    // The hiding setting was written and is read back; so is Ctrl+Enter.
    d->ApplyInputSettings();
    EXPECT_TRUE(d->IsSnapHide());
    d->SetCtrlEnterSend(false);
    d->ApplyInputSettings();
    // The setting survives being read again, so SetCtrlEnterSend wrote it to the store of settings
    // and did not just change the window.
    EXPECT_FALSE(d->IsCtrlEnter());
}

TEST(TempGroupPlacement, CascadeStaysInTheWorkArea) {
    const QRect work(0, 0, 1280, 760);
    const QRect own(100, 100, 640, 520);
    // One open window moves the place by 20 each way: 300, 120 becomes 320, 140. In the fourth
    // case the bottom would be 230 + 20 + 520 = 770, past 760, so only the top goes back to 10.
    // When the right edge would leave, 630 + 20 + 640 = 1290 past 1280, left and top both go back
    // to 10.
    const struct {
        QRect remembered;
        int open;
        QRect want;
    } cases[] = {
        {QRect(), 3, own},                                        // nothing remembered
        {QRect(300, 120, 640, 520), 0, own},                      // no chat window open
        {QRect(300, 120, 640, 520), 1, QRect(320, 140, 640, 520)},
        {QRect(300, 230, 640, 520), 2, QRect(320, 10, 640, 520)},  // the bottom would leave
        {QRect(630, 230, 640, 520), 2, QRect(10, 10, 640, 520)},   // and the right edge too
        {QRect(630, 100, 640, 520), 2, QRect(10, 10, 640, 520)},   // the right edge alone
    };
    for (const auto& c : cases)
        EXPECT_EQ(chatmsg::NextTempGroupRect(c.remembered, own, c.open, work), c.want) << c.remembered.x();
}

TEST_F(TempGroupWindow, ASecondWindowOpensBelowAndRightOfTheFirst) {
    // The remembered place outlives a window, so it is cleared to keep earlier tests from deciding
    // where the first one opens.
    chatmsg::SetRememberedTempGroupRect(QRect());
    CDlgTempGroupMsg* a = Open(97);
    ASSERT_NE(a, nullptr);
    const QRect first = a->geometry();
    EXPECT_EQ(chatmsg::RememberedTempGroupRect(), first);
    CDlgTempGroupMsg* b = Open(98);
    ASSERT_NE(b, nullptr);
    const QRect work = b->screen()->availableGeometry();
    // The real screen may be too small for the step, so the test works out which case applies. In
    // the other one only the top is checked, since the left depends on which edge was passed.
    if (first.translated(20, 20).bottom() <= work.bottom() && first.translated(20, 20).right() <= work.right())
        EXPECT_EQ(b->geometry().topLeft(), first.topLeft() + QPoint(20, 20));
    else
        EXPECT_EQ(b->geometry().top(), work.top() + 10);
    EXPECT_EQ(chatmsg::RememberedTempGroupRect(), b->geometry());
}

TEST_F(TempGroupWindow, ClosedWhileTheMemberRowsAreWrittenGoesWhenTheWorkerReports) {
    CDlgTempGroupMsg* d = Open(99);
    ASSERT_NE(d, nullptr);
    for (uint32_t id : {1u, 2u, 3u}) Temp(Member("GET_TEMP_GROUP_MEMBER", 99, id, 0));
    CCmdPacket fin("XNS_TEMP_GROUP", "GET_TEMP_GROUP_MEMBER_FINISH", 0, kSelf);
    fin.PutAttribUL("groupid", 99);
    Temp(fin);
    ASSERT_TRUE(d->FireMembersTimer());
    // The pane is filled at once on the UI thread; the rows follow from the worker.
    EXPECT_FALSE(d->MembersStored());
    QPointer<CDlgTempGroupMsg> guard(d);
    d->close();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(Mgr().FindTempGroupMsgDlg(99), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The deferred deletes have just been sent and the window is still there: while its rows are
    // being written, closing only marks it.
    ASSERT_FALSE(guard.isNull());  // the report has not been delivered yet
    EXPECT_TRUE(guard->IsClosePending());
    // Pumping delivers the report, the window then asks for its own deletion, and sending the
    // deferred deletes carries that out.
    EXPECT_TRUE(PumpUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return guard.isNull();
    }));
    std::vector<tagGROUP_MEMBER_ITEM> stored;
    CDBManager::GetInstance()->GetTempGroupMember(99, stored);
    // No packet named the local user here, so the window added that member itself.
    EXPECT_EQ(stored.size(), 4u);  // the three and the local user
}

// The member rows belong to the message store: a structure download that holds the
// organisation store's transaction on another thread neither holds them up nor takes them
// with its roll-back.
TEST_F(TempGroupWindow, MemberRowsAreNoPartOfTheOrganisationTransaction) {
    // The two promises fix the order across the threads: begun holds this thread until the
    // transaction is open, and end keeps it open until the member rows have been written.
    std::promise<bool> begun;
    std::promise<void> end;
    std::thread download([&] {
        begun.set_value(CDBManager::GetInstance()->BeginStruct());
        end.get_future().wait();
        CDBManager::GetInstance()->RollbackStruct();
    });
    const bool held = begun.get_future().get();
    // No ASSERT may stand before the join: it would leave the function with the thread still
    // joinable, and its destructor would end the program. Failures are therefore kept in held, d
    // and stored.
    CDlgTempGroupMsg* d = held ? Open(96) : nullptr;
    bool stored = false;
    if (d) {
        for (uint32_t id : {1u, 2u}) Temp(Member("GET_TEMP_GROUP_MEMBER", 96, id, 0));
        CCmdPacket fin("XNS_TEMP_GROUP", "GET_TEMP_GROUP_MEMBER_FINISH", 0, kSelf);
        fin.PutAttribUL("groupid", 96);
        Temp(fin);
        d->FireMembersTimer();
        // The transaction is still open during this wait, so a store that shared it would let the
        // wait run out.
        stored = PumpUntil([&] { return d->MembersStored(); });
    }
    end.set_value();
    download.join();
    ASSERT_TRUE(held);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(stored);
    std::vector<tagGROUP_MEMBER_ITEM> rows;
    CDBManager::GetInstance()->GetTempGroupMember(96, rows);
    // Read after the roll-back, so rows written inside that transaction would be missing here.
    EXPECT_EQ(rows.size(), 3u);  // the two and the local user
}

// A store job still running when the windows' manager goes is waited for: none outlives it.
TEST(StoreJobs, WaitedForBeforeTheyCanOutliveTheirStore) {
    // The job spins until release is set, the helper thread sets release only after waiting, and
    // waiting is set just before the wait. The job therefore cannot end before this thread is
    // about to wait for it.
    std::atomic<bool> waiting{false}, release{false}, done{false};
    chatmsg::RunStoreJob([&] {
        while (!release) std::this_thread::yield();
        done = true;
    });
    // The count is exact, because the job cannot finish while release is false.
    EXPECT_EQ(chatmsg::RunningStoreJobs(), 1u);
    std::thread releaser([&] {
        while (!waiting) std::this_thread::yield();
        release = true;
    });
    waiting = true;
    chatmsg::WaitStoreJobs();
    // Set by the job as its last step, so seeing it here means that the wait lasted until the job
    // was through.
    EXPECT_TRUE(done);
    EXPECT_EQ(chatmsg::RunningStoreJobs(), 0u);
    // Joined before the flags go out of scope, since the helper thread refers to them.
    releaser.join();
}
