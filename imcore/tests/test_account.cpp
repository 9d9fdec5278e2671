// The account requests of a signed-in module window against the loopback session service:
// notice records, the sign-on update, the password change, acknowledgements, mail to
// members, leaving a group, group members, user records, the add-to-contacts menus and the
// address book's card messages.
#include <QMenu>

#include "LangTexts.h"
#include "OrgPrompt.h"
#include "PromptRecorder.h"
#include "SessionFixture.h"
#include "qzmodule/QZContactTypes.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImAccount.h"
#include "talkhub/ImReceive.h"

using namespace thtest;

namespace {

// Keeps the links instead of starting a browser or mail program, and reports success so that the
// caller carries on as if the link had opened.
class Opened : public talkhub::IUrlOpener {
public:
    bool Open(const QUrl& url) override {
        // Fully encoded, so a test compares the percent escapes as they stand in the link and not
        // a decoded form.
        urls.push_back(url.toString(QUrl::FullyEncoded));
        return true;
    }
    std::vector<QString> urls;
};

// Takes the place of the window's own account views. Questions get a preset answer and the other
// calls are stored, so a test can check both that a view was reached and with which values.
class AccountViews : public talkhub::IAccountViews {
public:
    bool AskYesNo(const QString& text, const QString& caption) override {
        // Text and caption share one string, split by a bar, which lets a test check the caption
        // by the ending "|QZ".
        asked.push_back(text + "|" + caption);
        return answer;
    }
    void ShowChangePassword() override { ++passwordShown; }
    bool SendToPasswordDialog(uint32_t msg, uintptr_t w) override {
        toPassword.emplace_back(msg, w);
        return true;
    }
    void ShowSendCard(const std::vector<tagContactInfo>& contacts) override { cards.push_back(contacts); }
    bool PostCompanyContacts(uint32_t msg, intptr_t l) override {
        posted.emplace_back(msg, l);
        return true;
    }
    void ReceivedCard(const tagContactInfo& contact) override { received.push_back(contact.realname); }
    void LeaveGroup(uint32_t groupid) override { left.push_back(groupid); }

    // No by default: a test that wants the group to be left must set this first.
    bool answer = false;
    std::vector<QString> asked;
    int passwordShown = 0;
    std::vector<std::pair<uint32_t, uintptr_t>> toPassword;
    std::vector<std::vector<tagContactInfo>> cards;
    std::vector<std::pair<uint32_t, intptr_t>> posted;
    std::vector<std::string> received;
    std::vector<uint32_t> left;
};

// Here conn, views and Sent hide the base members of the same names. Sign in through SignInNow,
// which fills the conn that this Sent reads; the base's SignInOnStore would fill the other one.
class AccountTest : public SessionFixture {
protected:
    // The structure store has to be in the user folder before the sign-in, and the service knows
    // the connection only after it. The recording views and opener go in last, so they see nothing
    // of the sign-in itself.
    void SignInNow() {
        PutStructure();
        ASSERT_EQ(SignIn(), 1);
        ASSERT_TRUE(SignedIn());
        ASSERT_TRUE(service.ConnOf(me.userid, conn));
        A().SetViews(&views);
        A().SetUrlOpener(&opened);
    }
    talkhub::AccountRequests& A() { return window->Account(); }
    // The packets with this command that the window sent, waiting for at least n.
    std::vector<CCmdPacket> Sent(const std::string& cmd, size_t n = 0) {
        std::vector<CCmdPacket> out;
        // PumpUntil calls the predicate on every turn and once more at the end, so the list is
        // rebuilt each time; without the clear, two packets seen in three passes would count as
        // six. With n left at 0 the condition holds at once and the result is what the server has
        // received so far.
        PumpUntil(
            [&] {
                out.clear();
                for (auto& p : im.Packets(conn))
                    if (p.GetCmd() == cmd) out.push_back(p);
                return out.size() >= n;
            },
            n ? 5000 : 50);
        return out;
    }
    // Looks for a part of a line, in what the log capture has gathered since the fixture was
    // built. Tests use it both ways: to find an expected line and to show that a password is in
    // none.
    bool Logged(const std::string& text) {
        for (auto& l : log.Lines())
            if (l.text.find(text) != std::string::npos) return true;
        return false;
    }
    // A work group in the structure store with its update time.
    void Group(uint32_t groupid, uint32_t updatetime) {
        // Written as the packet a server would send, through the store's own update call.
        // PutStructure closes the structure store after filling it, so the tests add groups after
        // the sign-in.
        CCmdPacket g("XNS_GROUP", "GROUP_ITEM", 0, 0);
        g.PutAttribUL("groupid", groupid);
        g.PutAttrib("groupname", "G" + std::to_string(groupid));
        g.PutAttribUL("updatetime", updatetime);
        g.PutAttribUC("valid", 1);
        ASSERT_TRUE(CDBManager::GetInstance()->UpdateGroupItem(g));
    }
    // The type says what the id means: 0 for a user, 1 for a whole department, whose number then
    // stands in the userid attribute.
    void Member(uint32_t groupid, uint32_t id, uint8_t type) {
        CCmdPacket m("XNS_GROUP", "GROUP_MEMBER_ITEM", 0, 0);
        m.PutAttribUL("groupid", groupid);
        m.PutAttribUL("userid", id);
        m.PutAttribUC("type", type);
        m.PutAttribUC("valid", 1);
        ASSERT_TRUE(CDBManager::GetInstance()->UpdateGroupMemberItem(m));
    }
    // Reads the stored record first and changes one field, so the user's name, account and status
    // are written back as they were.
    void Email(uint32_t userid, const std::string& email) {
        tagUserInfo u;
        ASSERT_TRUE(CDBManager::GetInstance()->GetUserInfo(userid, u, false));
        u.email = email;
        ASSERT_TRUE(CDBManager::GetInstance()->UpdateUserItem(u));
    }

    // TearDown resets the module before these members are destroyed, so the addresses given to
    // SetViews and SetUrlOpener stay valid for as long as the window can use them.
    imstore::LogCapture log;
    size_t conn = 0;
    AccountViews views;
    Opened opened;
};

TEST(NoticeRecord, PerCommand) {
    App();
    // The %s is filled with the sender, except for the mail text, which takes the packet's title:
    // "MAIL %s" becomes "MAIL Subject".
    LangTexts lang({{"talkhub.yxmeetingdlg.msgim", "IM %s"},
                    {"talkhub.yxmeetingdlg.msgboardcast", "BC %s"},
                    {"talkhub.yxmeetingdlg.msgtodo", "TODO %s"},
                    {"talkhub.yxmeetingdlg.msgtoread", "READ %s"},
                    {"talkhub.yxmeetingdlg.msgemail", "MAIL %s"}});
    struct Row {
        const char* cmd;
        const char* title;
        const char* text;
    };
    // All rows get the same packet, so a difference comes from the command alone. EMAIL takes its
    // text from the content attribute, the others from text. NOTICE_MSG ends after the sender
    // because application 77 is unknown here, and a command without a rule leaves title and text
    // empty.
    const Row rows[] = {
        {"IM_MSG", "IM Ann", "body"},         {"BROADCAST", "BC Ann", "body"},
        {"DOLIST", "TODO Ann", "body"},       {"NOTICE", "READ Ann", "body"},
        {"EMAIL", "MAIL Subject", "content"}, {"NOTICE_MSG", "来自Ann的", "body"},
        {"OTHER", "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.cmd);
        CCmdPacket p("XNS_B2B", r.cmd, 0, 0);
        p.PutAttrib("sender", "Ann");
        p.PutAttrib("title", "Subject");
        p.PutAttrib("text", "body");
        p.PutAttrib("content", "content");
        p.PutAttrib("url", "https://portal.loopback/n/1");
        p.PutAttribUL("appid", 77);  // no application index holds it
        const tagNotifier n = talkhub::BuildNoticeNotifier(p, 9);
        EXPECT_EQ(n.nType, 6);
        EXPECT_EQ(n.nID, 9);
        EXPECT_EQ(n.strTitle, QString::fromUtf8(r.title));
        EXPECT_EQ(n.strText, QString::fromUtf8(r.text));
        // The link goes along only where a title was made; type and id are set even for the
        // unknown command.
        EXPECT_EQ(n.strExtra, std::string(r.title).empty() ? QString() : QStringLiteral("https://portal.loopback/n/1"));
    }
}

TEST(MailAddresses, EachEncodedAndUnsafeOnesSkipped) {
    EXPECT_EQ(talkhub::MailtoUrl({"a@x.org", "b.c@y.org"}).toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:a@x.org;b.c@y.org"));
    // A blank or a percent sign is kept and encoded, so "c%d" turns into "c%25d" and reads back as
    // the same address.
    EXPECT_EQ(talkhub::MailtoUrl({"a b@x.org", "c%d@y.org"}).toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:a%20b@x.org;c%25d@y.org"));
    // An address that could add header fields to the mail is left out whole, not escaped: those
    // with "?", "&" or a line break go, and one of the four remains.
    EXPECT_EQ(talkhub::MailtoUrl({"a@x.org?subject=x", "b@y.org&cc=z@w.org", "c@z.org\r\nBcc: d@e.org", "ok@x.org"})
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:ok@x.org"));
    // With no address left the link is empty, not a bare "mailto:", so a caller can test for it
    // and open nothing.
    EXPECT_TRUE(talkhub::MailtoUrl({"x@y.org?body=1"}).isEmpty());
    EXPECT_TRUE(talkhub::MailtoUrl({}).isEmpty());
    // Semicolon and comma both separate, and empty pieces are dropped: the double and the trailing
    // semicolon add nothing to the three addresses.
    EXPECT_EQ(talkhub::SplitAddresses("a@x;;b@y,c@z;"), (std::vector<std::string>{"a@x", "b@y", "c@z"}));
}

TEST_F(AccountTest, SendOkByTypeAndGroup) {
    SignInNow();
    auto& c = window->ImClient();
    // The arguments are message id, group and type. Types 1, 2 and 3 choose the namespace; 0 and 4
    // are refused, and so is message id 0 even with a valid type and group.
    EXPECT_TRUE(c.SendOk(11, 0, 1));
    EXPECT_TRUE(c.SendOk(12, 500, 2));
    EXPECT_TRUE(c.SendOk(13, 600, 3));
    EXPECT_FALSE(c.SendOk(14, 0, 4));
    EXPECT_FALSE(c.SendOk(15, 0, 0));
    EXPECT_FALSE(c.SendOk(0, 500, 2));
    const auto acks = Sent("SEND_OK", 3);
    ASSERT_EQ(acks.size(), 3u);
    const char* xns[] = {"XNS_IM", "XNS_GROUP", "XNS_TEMP_GROUP"};
    const uint32_t groups[] = {0, 500, 600};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(acks[i].GetXns(), xns[i]);
        EXPECT_EQ(acks[i].GetAttribUL("msgid"), 11 + i);
        // Without a group the attribute is absent, not sent as 0, so presence and value are
        // checked apart.
        EXPECT_EQ(acks[i].HasAttrib("groupid"), groups[i] != 0);
        EXPECT_EQ(acks[i].GetAttribUL("groupid"), groups[i]);
    }
}

TEST_F(AccountTest, PasswordChangeAndItsResultNeverLogged) {
    SignInNow();
    // Set before the request goes out, since the service may answer as soon as it arrives.
    service.SetPasswordAnswer(3);
    ASSERT_TRUE(A().SendChangePassword("old-Secret-7", "new-Secret-8"));
    auto sent = Sent("CHANGE_PASSWORD", 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].GetXns(), "XNS_IM");
    EXPECT_EQ(sent[0].GetFromUID(), me.userid);
    EXPECT_EQ(sent[0].GetToUID(), me.userid);
    EXPECT_EQ(sent[0].GetAttrib("oldpassword"), "old-Secret-7");
    EXPECT_EQ(sent[0].GetAttrib("newpassword"), "new-Secret-8");
    // The server's answer reaches the dialog as 1025 with the error code.
    ASSERT_TRUE(PumpUntil([&] { return !views.toPassword.empty(); }));
    EXPECT_EQ(views.toPassword[0], (std::pair<uint32_t, uintptr_t>{1025, 3}));
    // 3134 shows the dialog.
    S().WindowMessage(talkhub::WM_IM_CHANGEPASSWORD, 0, 0);
    EXPECT_EQ(views.passwordShown, 1);
    // Checked last, when the request, its answer and the dialog message have all passed through
    // the window.
    EXPECT_FALSE(Logged("old-Secret-7"));
    EXPECT_FALSE(Logged("new-Secret-8"));
}

TEST_F(AccountTest, SignOnUpdateWithAndWithoutDomain) {
    SignInNow();
    const std::u16string domain = u"corp.example";
    // The sign-in asks once for its own first.
    const size_t before = Sent("GET_SSO_INFO", 1).size();
    // This exact count matters: the sign-in's own request is taken off the front below, so that
    // index 0 is the first one made here.
    ASSERT_EQ(before, 1u);
    // The second parameter carries the address of the domain text, or 0 for none. Without a domain
    // the request asks for "*" and a line is logged.
    S().WindowMessage(talkhub::WM_IM_SSORENEW, 0, reinterpret_cast<intptr_t>(domain.c_str()));
    S().WindowMessage(talkhub::WM_IM_SSORENEW, 0, 0);
    auto sent = Sent("GET_SSO_INFO", before + 2);
    ASSERT_EQ(sent.size(), before + 2);
    sent.erase(sent.begin());
    EXPECT_EQ(sent[0].GetXns(), "XNS_B2B");
    EXPECT_EQ(sent[0].GetAttrib("account"), me.account);
    EXPECT_EQ(sent[0].GetAttrib("password"), "pw-" + me.account);
    EXPECT_EQ(sent[0].GetAttrib("domain"), "corp.example");
    EXPECT_EQ(sent[1].GetAttrib("domain"), "*");
    EXPECT_TRUE(Logged("strDomain is null"));
    EXPECT_FALSE(Logged("pw-" + me.account));
}

TEST_F(AccountTest, MailToAWorkGroupWaitsForItsDepartment) {
    SignInNow();
    // The group mixes one department with two users. The users' addresses can be read from the
    // store at once, the department's must be asked for, and all are to end up in a single mail.
    const uint32_t g = 7001, depart = org.departs[1].id;
    const uint32_t u1 = org.users[2].info.userid, u2 = org.users[3].info.userid;
    Group(g, 1700000100);
    Member(g, depart, 1);
    Member(g, u1, 0);
    Member(g, u2, 0);
    Email(u1, "one@corp.example");
    Email(u2, "two@corp.example");
    S().WindowMessage(talkhub::WM_IM_MAILMEMBERS, 1, g);
    const auto asked = Sent("GET_DEPART_USER_EMAIL", 1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].GetXns(), "XNS_DEPART");
    // This list is also the key by which the answer is recognised; an answer that names another
    // list is not taken.
    EXPECT_EQ(asked[0].GetAttrib("departlist"), std::to_string(depart));
    EXPECT_TRUE(opened.urls.empty());
    // An answer for another list is ignored and the pending lists stay.
    CCmdPacket other("XNS_DEPART", "GET_DEPART_USER_EMAIL", 0, me.userid);
    other.PutAttrib("departlist", "999");
    other.PutAttrib("email", "x@corp.example");
    S().MailToDepartUsers(other);
    EXPECT_TRUE(opened.urls.empty());
    EXPECT_FALSE(A().PendingDeparts().empty());
    CCmdPacket answer("XNS_DEPART", "GET_DEPART_USER_EMAIL", 0, me.userid);
    answer.PutAttrib("departlist", std::to_string(depart));
    // An answer may carry its addresses in more than one attribute: email, then email0. Each can
    // hold several, split by semicolons, and the one with "?cc=" is dropped by the same rule as in
    // MailtoUrl.
    answer.PutAttrib("email", "d1@corp.example;d2@corp.example?cc=evil@x.org;");
    answer.PutAttrib("email0", "d3@corp.example");
    S().MailToDepartUsers(answer);
    ASSERT_EQ(opened.urls.size(), 1u);
    const QString url = opened.urls[0];
    EXPECT_TRUE(url.startsWith("mailto:"));
    for (const char* a : {"one@corp.example", "two@corp.example", "d1@corp.example", "d3@corp.example"})
        EXPECT_TRUE(url.contains(QString::fromLatin1(a))) << a;
    EXPECT_FALSE(url.contains("evil"));
    // Both lists must be empty again once the mail is opened, or the next request would carry over
    // these addresses.
    EXPECT_TRUE(A().PendingDeparts().empty());
    EXPECT_TRUE(A().PendingAddresses().empty());
}

TEST_F(AccountTest, MailWithoutDepartmentsUserAndList) {
    SignInNow();
    const uint32_t g = 7002, u1 = org.users[2].info.userid, u2 = org.users[3].info.userid;
    Group(g, 1700000100);
    Member(g, u1, 0);
    Member(g, u2, 0);
    // Blanked on purpose, so that the group has members but no address to write to.
    Email(u1, "");
    Email(u2, "");
    // No departments, no addresses: nothing opens, nothing is asked.
    S().WindowMessage(talkhub::WM_IM_MAILMEMBERS, 1, g);
    EXPECT_TRUE(opened.urls.empty());
    // The same group now yields one address. The member without one is skipped and does not hold
    // back the mail.
    Email(u2, "two@corp.example");
    S().WindowMessage(talkhub::WM_IM_MAILMEMBERS, 1, g);
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0], "mailto:two@corp.example");
    // The first parameter tells what the second is: 1 for a work group's id, 3 for a single user's
    // id.
    S().WindowMessage(talkhub::WM_IM_MAILMEMBERS, 3, u2);
    ASSERT_EQ(opened.urls.size(), 2u);
    EXPECT_EQ(opened.urls[1], "mailto:two@corp.example");
    S().WindowMessage(talkhub::WM_IM_MAILMEMBERS, 3, 0);
    S().WindowMessage(talkhub::WM_IM_MAILMEMBERS, 3, u1);  // no address
    EXPECT_EQ(opened.urls.size(), 2u);
    // The middle user has no address, which must leave no empty piece between the two others in
    // the link.
    std::vector<tagUserInfo> users(3);
    users[0].email = "a@corp.example";
    users[2].email = "b@corp.example";
    // Here the first parameter is the address of the vector itself, so the list has to stay alive
    // during the call.
    S().WindowMessage(talkhub::WM_IM_MAILUSERLIST, reinterpret_cast<uintptr_t>(&users), 0);
    ASSERT_EQ(opened.urls.size(), 3u);
    EXPECT_EQ(opened.urls[2], "mailto:a@corp.example;b@corp.example");
    EXPECT_TRUE(Sent("GET_DEPART_USER_EMAIL").empty());
}

TEST_F(AccountTest, ExitGroupMembersAndUserItem) {
    SignInNow();
    // Leaving: no question for id 0; No leaves nothing; Yes leaves.
    S().WindowMessage(talkhub::WM_IM_EXITGROUP, 0, 0);
    EXPECT_TRUE(views.asked.empty());
    // The answer is still No, so the question is asked and nothing is left. The caption is the
    // part after the bar.
    S().WindowMessage(talkhub::WM_IM_EXITGROUP, 0, 42);
    ASSERT_EQ(views.asked.size(), 1u);
    EXPECT_TRUE(views.asked[0].endsWith("|QZ"));
    EXPECT_TRUE(views.left.empty());
    views.answer = true;
    S().WindowMessage(talkhub::WM_IM_EXITGROUP, 0, 42);
    EXPECT_EQ(views.left, (std::vector<uint32_t>{42}));
    // Members only of a group the store has an update time for.
    Group(7003, 1700000200);
    // A group the store does not hold, and id 0, are asked before the known one; just 7003 may
    // lead to a request.
    S().WindowMessage(talkhub::WM_IM_GROUP_MEMBERS, 0, 7999);
    S().WindowMessage(talkhub::WM_IM_GROUP_MEMBERS, 0, 0);
    S().WindowMessage(talkhub::WM_IM_GROUP_MEMBERS, 0, 7003);
    const uint32_t user = org.users[4].info.userid;
    // The second parameter is the address of the number, not the number itself, unlike the group
    // messages above.
    S().WindowMessage(talkhub::WM_IM_REQUESTUSERITEM, 0, reinterpret_cast<intptr_t>(&user));
    // Waiting for the user record is enough for both checks: it was asked for last on the same
    // connection, so the member request before it has arrived by then.
    const auto items = Sent("GET_USER_ITEM", 1);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].GetXns(), "XNS_IM");
    EXPECT_EQ(items[0].GetFromUID(), me.userid);
    EXPECT_EQ(items[0].GetToUID(), 0u);
    EXPECT_EQ(items[0].GetAttribUL("userid"), user);
    const auto members = Sent("GET_GROUP_MEMBER");
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].GetXns(), "XNS_GROUP");
    EXPECT_EQ(members[0].GetAttribUL("groupid"), 7003u);
    // The stored update time travels with the request, which is why a group without one is not
    // asked for.
    EXPECT_EQ(members[0].GetAttribUL("updatetime"), 1700000200u);
}

// The window's own views: the question goes to the group windows' prompt, and a yes sends
// EXIT_GROUP for the group.
TEST_F(AccountTest, TheWindowsOwnViewsAskThenLeaveTheGroup) {
    thtest::PromptRecorder prompt;
    prompt.answer = false;
    talkhub::org::SetOrgPrompt(&prompt);
    // Signs in by hand instead of through SignInNow, which would put the recording views in place
    // of the window's own, the ones under test here.
    PutStructure();
    ASSERT_EQ(SignIn(), 1);
    ASSERT_TRUE(SignedIn());
    ASSERT_TRUE(service.ConnOf(me.userid, conn));
    S().WindowMessage(talkhub::WM_IM_EXITGROUP, 0, 42);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_FALSE(prompt.asked[0].isEmpty());
    EXPECT_TRUE(Sent("EXIT_GROUP").empty());
    prompt.answer = true;
    S().WindowMessage(talkhub::WM_IM_EXITGROUP, 0, 42);
    const auto exits = Sent("EXIT_GROUP", 1);
    // Taken back before the next ASSERT, which can return from the test and would leave the
    // program pointing at a prompt that no longer exists.
    talkhub::org::SetOrgPrompt(nullptr);
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].GetXns(), "XNS_GROUP");
    EXPECT_EQ(exits[0].GetAttribUL("groupid"), 42u);
    EXPECT_EQ(exits[0].GetFromUID(), me.userid);
}

TEST_F(AccountTest, CardMessagesOfTheAddressBook) {
    SignInNow();
    // Contact types are named by number in one text, split by commas. The host here supplies no
    // contacts for them, and the card window is still shown, with an empty list.
    const std::u16string ids = u"3,4";
    tagModuleMsg m = Msg(QZ_IM_CONTACT_CARDS, 1, reinterpret_cast<intptr_t>(ids.c_str()));
    module->DealModuleMsg(&m);
    // Its groups changed: the first parameter is the reload flag, the second is always 0.
    tagModuleMsg w = Msg(QZ_IM_CARD_WINDOW, 1, 0);
    module->DealModuleMsg(&w);
    tagContactInfo card;
    card.realname = "Carol";
    tagModuleMsg c = Msg(QZ_IM_RECEIVED_CARD, 0, reinterpret_cast<intptr_t>(&card));
    module->DealModuleMsg(&c);
    ASSERT_TRUE(PumpUntil([&] { return !views.received.empty(); }));
    // The address book knows neither contact type.
    ASSERT_EQ(views.cards.size(), 1u);
    EXPECT_TRUE(views.cards[0].empty());
    // The reload flag arrives as the last parameter of message 1026; the 0 from the module message
    // is not passed on.
    EXPECT_EQ(views.posted, (std::vector<std::pair<uint32_t, intptr_t>>{{1026, 1}}));
    EXPECT_EQ(views.received, (std::vector<std::string>{"Carol"}));
}

// A host whose address book answers the contact-type query.
class ContactHost : public imkit::FakeHost {
public:
    // Handles this one query and passes the rest to the fake host. The entries are allocated here
    // and no pointer to them is kept, so freeing them falls to whoever asked.
    int Query(const char* target, int id, void* in, void* out) override {
        if (target && std::string(target) == "contact" && id == 3025 && out) {
            auto& list = *static_cast<std::vector<tagContactTypeInfo*>*>(out);
            for (auto [id, name] : {std::pair<int, const char*>{0, "Family"}, {5, "Clients"}}) {
                auto* t = new tagContactTypeInfo;
                t->typeid_ = id;
                t->typenamechs = name;
                list.push_back(t);
            }
            return 1;
        }
        return FakeHost::Query(target, id, in, out);
    }
};

TEST(AddToContactMenu, WithAndWithoutThePermission) {
    App();
    imstore::TempFolder folder;
    imstore::StoreFiles files;
    ASSERT_TRUE(imstore::CreateStoreDatabases(folder.Path(), files));
    CDBManager* store = CDBManager::GetInstance();
    ASSERT_TRUE(store->ConnectProDb(files.messages));
    std::string name = "Team";
    ASSERT_TRUE(store->AddCommonContactsGroup(31, name));
    ContactHost host;
    talkhub::TalkhubModule module(&host);
    LangTexts lang({{"talkhub.menu.addtocontact", "Add to contacts"}, {"talkhub.menu.addcommongroup", "Add to common"}});
    // A fresh menu for each case, because a successful build changes it. The entry at position 1
    // is the one to be replaced.
    auto menu = [] {
        auto m = std::make_unique<QMenu>();
        m->addAction("Open");
        m->addAction("placeholder");
        m->addAction("Close");
        return m;
    };
    std::map<int, uint32_t> ids;
    auto withheld = menu();
    // Without the permission nothing may change: the result is 0, the placeholder keeps its text
    // and no command is handed out.
    EXPECT_EQ(talkhub::BuildAddToContactMenu(module, withheld.get(), 1, 100, talkhub::AddMenuMode::PersonalContacts, ids),
              0);
    EXPECT_EQ(withheld->actions()[1]->text(), "placeholder");
    EXPECT_TRUE(ids.empty());

    host.SetPermission(talkhub::PERM_ADD_CONTACTS, 1);
    auto personal = menu();
    EXPECT_EQ(talkhub::BuildAddToContactMenu(module, personal.get(), 1, 100, talkhub::AddMenuMode::PersonalContacts, ids),
              2);
    // Still three entries: the placeholder became the sub-menu, and nothing was inserted beside
    // it.
    ASSERT_EQ(personal->actions().size(), 3);
    QAction* item = personal->actions()[1];
    EXPECT_EQ(item->text(), "Add to contacts");
    ASSERT_NE(item->menu(), nullptr);
    ASSERT_EQ(item->menu()->actions().size(), 2);
    EXPECT_EQ(item->menu()->actions()[0]->text(), "Family");
    EXPECT_EQ(item->menu()->actions()[1]->data().toInt(), 102);
    // Commands count up from the base plus one, and the map leads back to the contact type: with
    // base 100, Family is 101 for type 0 and Clients is 102 for type 5.
    EXPECT_EQ(ids, (std::map<int, uint32_t>{{101, 0}, {102, 5}}));

    auto common = menu();
    // The map is shared by the calls, so it is emptied to leave just this build's entries for the
    // comparison.
    ids.clear();
    // In this mode the entries come from the store's common groups, not from the host: group 31
    // gets command 201.
    EXPECT_EQ(talkhub::BuildAddToContactMenu(module, common.get(), 1, 200, talkhub::AddMenuMode::CommonGroups, ids), 1);
    EXPECT_EQ(common->actions()[1]->text(), "Add to common");
    EXPECT_EQ(ids, (std::map<int, uint32_t>{{201, 31}}));
    // A plain TEST has no TearDown, so the shared store is released here, before the temporary
    // folder goes.
    CDBManager::ReleaseInstance();
}

}  // namespace

namespace {

// The chat windows' requests reach the same operations.
TEST_F(AccountTest, ChatWindowRequests) {
    SignInNow();
    // Sends a request the way a chat window does: its id in a packet attribute, its two parameters
    // beside the packet. What they mean depends on the id.
    auto request = [&](uint32_t id, uintptr_t first, uintptr_t second) {
        CCmdPacket r;
        r.PutAttribUL(kChatmsgRequestId, id);
        S().Manager()->OnChatMsgRequest(r, first, second);
    };
    const uint32_t u = org.users[2].info.userid;
    Email(u, "one@corp.example");
    request(CHATMSG_REQ_MAILUSER, u, 0);  // a member, by id
    request(CHATMSG_REQ_MAILUSER, 0, 0);
    EXPECT_EQ(opened.urls, (std::vector<QString>{"mailto:one@corp.example"}));
    // Same pair as in the window message for mail: kind 3 with a user's id.
    request(CHATMSG_REQ_MAIL, 3, u);
    EXPECT_EQ(opened.urls.size(), 2u);
    request(CHATMSG_REQ_EXITGROUP, 0, 42);
    EXPECT_EQ(views.asked.size(), 1u);
    tagUserInfo peer;
    peer.userid = org.users[5].info.userid;
    // This request takes the address of a whole user record and uses its userid, where the window
    // message takes the address of a bare number.
    request(CHATMSG_REQ_GETUSERITEM, 0, reinterpret_cast<uintptr_t>(&peer));
    const auto items = Sent("GET_USER_ITEM", 1);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].GetAttribUL("userid"), peer.userid);
}

// An application the index holds names the notice's title.
TEST_F(AccountTest, NoticeOfAKnownApplication) {
    SignInNow();
    tagEnterpriseIndex app;
    app.id = 77;
    app.indexname = "Workflow";
    app.valid = 1;
    // With this row in place the title ends in the application's name; the same notice in
    // NoticeRecord, where 77 is unknown, stops after the sender.
    ASSERT_TRUE(CDBManager::GetInstance()->UpdateEnterpriseIndex(app));
    CCmdPacket p("XNS_B2B", "NOTICE_MSG", 0, 0);
    p.PutAttribUL("appid", 77);
    p.PutAttrib("sender", "Ann");
    p.PutAttrib("text", "Approve the trip");
    EXPECT_EQ(talkhub::BuildNoticeNotifier(p, 3).strTitle, QStringLiteral("来自Ann的Workflow"));
}

}  // namespace
