// Contact cards and personal-contact copies of a signed-in module window: received cards by
// sender, the send-card dialog filled from the address book, the wire form of a personal
// contact, users and departments copied, and short messages.
#include "SessionFixture.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImAccount.h"
#include "DlgDepart.h"
#include "TreeDepart.h"

#include <QMenu>

using namespace thtest;
using talkhub::AccountRequests;

namespace {

// Records what the account requests ask of the views instead of opening windows, so tests can
// compare ids, senders and numbers in the order they came.
class CardViews : public talkhub::IAccountViews {
public:
    void ShowSendCard(const std::vector<tagContactInfo>& contacts) override {
        std::vector<uint32_t> ids;
        for (auto& c : contacts) ids.push_back(c.ulContactID);
        sendCards.push_back(ids);
    }
    void OpenCardPopup(uint32_t sender) override { popups.push_back(sender); }
    // The sender of a received card is carried in reserved1, so it is kept beside the name.
    void ReceivedCard(const tagContactInfo& c) override { cards.emplace_back(c.reserved1, c.realname); }
    void OpenMobileMsgWindow(const talkhub::tagMobileMsgRequest& r) override {
        smsWindows.push_back(QString::fromStdU16String(r.phone).toStdString());
    }
    std::vector<std::vector<uint32_t>> sendCards;
    std::vector<uint32_t> popups;
    std::vector<std::pair<uint32_t, std::string>> cards;
    std::vector<std::string> smsWindows;
};

// The wire names of a personal contact, letter for letter.
const char* const kGoldenNames[100] = {
    "ulContactID", "ulContactGroupID", "contactgroupname", "englishname", "realname", "midname", "familyname",
    "chinesename", "company", "department", "position", "businessaddr1", "businessaddr2", "businessaddr3",
    "businessaddrconty", "businessaddrprovince", "businessaddrpostcode", "businessaddrcountry", "homeaddrstreet1",
    "homeaddrstreet2", "homeaddrstreet3", "homeaddrconty", "homeaddrprovince", "homeaddrpostcode", "homeaddrcountry",
    "otheraddrstreet1", "otheraddrstreet2", "otheraddrstreet3", "otheraddrconty", "otheraddrprovince",
    "otheraddrpostcode", "otheraddrcountry", "assistantphone", "businessfax", "businessphone1", "businessphone2",
    "callbackphone", "carphone", "jobmainphone", "homefax", "homephone", "homephone2", "isdnnumber", "mobilephone",
    "ohterfax", "ohterphone", "pagernumber", "mainphone", "cordlessphone", "ttytddphone", "telegraph",
    "internetbusy", "officeaddr", "normarladdr", "emailaddr", "emailtype", "emailshowname", "emailaddr2",
    "emailtype2", "emailshowname2", "emailaddr3", "emailtype3", "emailshowname3", "remark", "workcardnumber",
    "keyword", "accountinfo", "memorialday", "managername", "contacttype", "distance", "sensitivity",
    "directoryserver", "spouse", "ohtermail", "businessmail", "identifynumber", "birthday", "privateinfo",
    "shortinfo", "websiteinfo", "sexinfo", "hobbies", "siteduser", "user1info", "user2info", "user3info",
    "user4info", "priority", "languages", "account", "job", "assistantname", "homeaddrmail", "children",
    "lunarbirthday", "qqnumber", "msnnumber", "fetionnumber", "strPicture"};

class ContactCardsTest : public SessionFixture {
protected:
    // The views are set after signing in, because the account requests are reached through the
    // window.
    void SignInNow() {
        SignInOnStore();
        A().SetViews(&views);
    }
    AccountRequests& A() { return window->Account(); }
    static tagContactInfo Contact(uint32_t id) {
        tagContactInfo c;
        c.ulContactID = id;
        c.realname = "contact " + std::to_string(id);
        return c;
    }
    CardViews views;
};

// Pins the wire form: the names, their order, and which fields are read back as numbers or as
// text. Spellings such as "ohterfax" are part of it, and correcting one would change what is sent.
TEST(ContactWire, AttributesInTheirOrderWithTheirKinds) {
    const std::vector<std::string> names = talkhub::ContactAttributeNames();
    ASSERT_EQ(names.size(), 100u);
    for (size_t i = 0; i < 100; ++i) EXPECT_EQ(names[i], kGoldenNames[i]) << i;

    // Each field set here gets a value of its own, so two fields swapped on the way into the
    // packet would be noticed.
    tagContactInfo c;
    c.ulContactID = 7;
    c.ulContactGroupID = 3;
    c.memorialday = 11;
    c.birthday = 12;
    c.lunarbirthday = 13;
    c.ohterfax = "fax";
    c.normarladdr = "addr";
    c.strPicture = "pic.png";
    CCmdPacket p("XNS_QZ_CONTACT", "C2S_ADD_CONTACT_INFO", 1, 1);
    AccountRequests::PutContactInfoToCmdPacket(c, p);
    // Only eight fields were set, yet all 100 names must be present: empty fields are sent as
    // well.
    for (const char* name : kGoldenNames) EXPECT_TRUE(p.HasAttrib(name)) << name;
    EXPECT_EQ(p.GetAttribUL("ulContactID"), 7u);
    EXPECT_EQ(p.GetAttribUL("ulContactGroupID"), 3u);
    EXPECT_EQ(p.GetAttribUL("memorialday"), 11u);
    EXPECT_EQ(p.GetAttribUL("birthday"), 12u);
    EXPECT_EQ(p.GetAttribUL("lunarbirthday"), 13u);
    EXPECT_EQ(p.GetAttrib("ohterfax"), "fax");
    EXPECT_EQ(p.GetAttrib("normarladdr"), "addr");
    EXPECT_EQ(p.GetAttrib("strPicture"), "pic.png");
}

TEST(ContactWire, IdTexts) {
    struct Row {
        std::u16string text;
        std::vector<uint32_t> ids;
    };
    for (const Row& r : std::vector<Row>{{u"5,7", {5, 7}},
                                         {u"5,", {5}},
                                         {u"", {}},
                                         {u"abc", {}},
                                         {u"5,x,7", {5, 7}},
                                         {u"0,9", {9}},
                                         {u" 8 ,12", {8, 12}},
                                         {u"5000000000,4", {4}}}) {
        SCOPED_TRACE(QString::fromStdU16String(r.text).toStdString());
        // Parts that are no number, are zero or do not fit 32 bits are dropped while the rest stay
        // in order. 5000000000 is above 4294967295 and must vanish; cut to 32 bits it would appear
        // as 705032704. Blanks around a number do no harm.
        EXPECT_EQ(AccountRequests::ParseIdText(r.text), r.ids);
    }
}

TEST_F(ContactCardsTest, ReceivedCardsGatherInOnePopUpPerSender) {
    SignInNow();
    const uint32_t a = org.users[3].info.userid, b = org.users[4].info.userid;
    // Two cards from a and one from b: three cards are passed on, but only the first from each
    // sender opens a pop-up.
    for (auto [sender, name] : std::vector<std::pair<uint32_t, const char*>>{{a, "one"}, {a, "two"}, {b, "three"}}) {
        tagContactInfo card;
        card.reserved1 = sender;
        card.realname = name;
        A().OnReceivedCard(&card);
    }
    EXPECT_EQ(views.popups, (std::vector<uint32_t>{a, b}));
    EXPECT_EQ(views.cards.size(), 3u);
    // Closed, the next card of that sender opens a new pop-up.
    A().CardPopupClosed(a);
    tagContactInfo card;
    card.reserved1 = a;
    A().OnReceivedCard(&card);
    EXPECT_EQ(views.popups, (std::vector<uint32_t>{a, b, a}));
}

TEST_F(ContactCardsTest, SendCardDialogIsFilledFromTheAddressBook) {
    SignInNow();
    // The first map holds single contacts by their id, the second holds lists of contacts by group
    // id.
    host.SetContacts({{5, Contact(5)}, {7, Contact(7)}}, {{2, {Contact(20), Contact(21)}}});
    struct Row {
        std::u16string ids;
        bool typed;
        std::vector<uint32_t> want;
    };
    for (const Row& r : std::vector<Row>{{u"5,7", false, {5, 7}},
                                         {u"5,", false, {5}},
                                         {u"5,junk,9", false, {5}},  // junk skipped, 9 unknown
                                         {u"2", true, {20, 21}},
                                         {u"3", true, {}}}) {
        SCOPED_TRACE(QString::fromStdU16String(r.ids).toStdString());
        // Cleared for each row so that exactly one dialog per call can be checked.
        views.sendCards.clear();
        // With the flag set, the text names a group and not contacts: "2" gives contacts 20 and
        // 21. The dialog is opened even when nothing is found, with an empty list.
        A().OnSendCards(r.typed, r.ids);
        ASSERT_EQ(views.sendCards.size(), 1u);
        EXPECT_EQ(views.sendCards[0], r.want);
    }
}

// Follows one colleague from the mapping to the packet, then a whole department. Both ways end in
// the same kind of packet, so the later counts include the earlier one.
TEST_F(ContactCardsTest, UsersAndDepartmentsAreCopiedToThePersonalAddressBook) {
    SignInNow();
    host.SetText(QZ_PARAM_COMPANY, u"Loopback Ltd");
    tagUserInfo self = host.User();
    tagUserInfo user = org.users[3].info;
    user.sex = 1;
    user.telephone = "555-1";
    user.shortno = "601";
    user.nativeplace = "Harbour";
    user.homepage = "http://home.loopback";
    user.birthday = 19900101;
    // The mobile number only when the signed-in user's role reaches the user's.
    for (auto [mine, theirs, shown] : std::vector<std::tuple<uint8_t, uint8_t, bool>>{
             {5, 5, true}, {6, 5, true}, {4, 5, false}}) {
        SCOPED_TRACE(std::to_string(mine) + " " + std::to_string(theirs));
        self.role = mine;
        // The role that counts is that of the host's user, so the changed copy has to be handed
        // back to the host before mapping.
        host.SetUser(self);
        user.role = theirs;
        const tagContactInfo c = A().MapUserToContact(user);
        // Equal roles are enough: 5 against 5 and 6 against 5 show the number, while 4 against 5
        // leaves it empty. The other fields do not depend on the role.
        EXPECT_EQ(c.mobilephone, shown ? user.mobile : "");
        EXPECT_EQ(c.account, user.account);
        EXPECT_EQ(c.chinesename, user.realname);
        EXPECT_EQ(c.mainphone, "555-1");
        EXPECT_EQ(c.ohterphone, "601");
        EXPECT_EQ(c.homeaddrstreet1, "Harbour");
        EXPECT_EQ(c.websiteinfo, "http://home.loopback");
        EXPECT_EQ(c.birthday, 19900101u);
        EXPECT_EQ(c.company, "Loopback Ltd");
        EXPECT_FALSE(c.sexinfo.empty());
        // The user's name goes into chinesename; realname of the contact stays empty.
        EXPECT_TRUE(c.realname.empty());
    }
    // The organisation tree's add-to-contacts command.
    window->OrgPage()->Tree().AddUserToContacts(user, 9);
    ASSERT_TRUE(PumpUntil([&] { return Sent("C2S_ADD_CONTACT_INFO").size() == 1; }));
    const CCmdPacket one = Sent("C2S_ADD_CONTACT_INFO")[0];
    EXPECT_EQ(one.GetXns(), "XNS_QZ_CONTACT");
    EXPECT_EQ(one.GetAttribUL("ulContactGroupID"), 9u);
    EXPECT_EQ(one.GetAttrib("chinesename"), user.realname);
    // Sender and receiver are both the signed-in user, as the contact goes into that user's own
    // address book.
    EXPECT_EQ(one.GetFromUID(), me.userid);
    EXPECT_EQ(one.GetToUID(), me.userid);

    // A department: one packet per member, in the store's order; an unknown one sends nothing.
    uint32_t depart = 0;
    std::list<tagUserInfo> members;
    // Looks for a department with at least two members, since with one neither the order nor one
    // packet per member could be seen. After the break, members still holds that department's
    // list.
    for (auto& d : org.departs) {
        // Emptied before each query, so members of a department tried earlier cannot add to the
        // count.
        members.clear();
        if (CDBManager::GetInstance()->GetAllDepartMemberList(d.id, members) && members.size() >= 2) {
            depart = d.id;
            break;
        }
    }
    ASSERT_NE(depart, 0u) << "no department of several members";
    const size_t n = members.size();
    // The return value is the number of contacts sent, one for each member.
    EXPECT_EQ(A().SendAddDepartToContacts(depart), int(n));
    // One more than n, because the packet from the tree command is already in the list. The loop
    // below therefore starts at index 1.
    ASSERT_TRUE(PumpUntil([&] { return Sent("C2S_ADD_CONTACT_INFO").size() == n + 1; }));
    auto sent = Sent("C2S_ADD_CONTACT_INFO");
    auto it = members.begin();
    for (size_t i = 1; i <= n; ++i, ++it) {
        EXPECT_EQ(sent[i].GetAttrib("chinesename"), it->realname);
        // No group is chosen for a department, so its members go to group 0.
        EXPECT_EQ(sent[i].GetAttribUL("ulContactGroupID"), 0u);
    }
    EXPECT_EQ(A().SendAddDepartToContacts(999999), 0);
}

// The online-members window of the organisation page offers the address book's groups and adds
// the colleague to the one chosen, as the tree does.
TEST_F(ContactCardsTest, OnlineMembersAddAColleagueToTheChosenGroup) {
    SignInNow();
    S().SetAddressBookPresent(true);
    // Set before the members window builds its menu, which is where the groups are offered.
    host.SetPermission(1067, 1);
    tagContactTypeInfo home, partners;
    home.typeid_ = 0, home.typenamechs = "My contacts";
    partners.typeid_ = 7, partners.typenamechs = "Partners";
    host.SetContactGroups({home, partners});
    // Every colleague on line, so the window lists them.
    CDBManager* store = CDBManager::GetInstance();
    // The signed-in user is left out; the others get status 0, which counts as on line here.
    for (const auto& u : org.users)
        if (u.info.userid != me.userid) {
            ASSERT_TRUE(store->UpdateUserStatus(u.info.userid, 0));
        }

    talkhub::org::CDlgOnLineMember& members = window->OrgPage()->OnlineMembers();
    members.Open(0);
    ASSERT_GT(members.List()->topLevelItemCount(), 0);
    // Copied before the menu runs, so the comparison at the end does not depend on the row still
    // being there. The assertion above makes sure row 0 exists.
    const tagUserInfo user = *members.RowUser(0);
    // Picks the entry "Partners" from an enabled submenu, as a user would. If the groups were not
    // offered it returns null, no packet is sent and the wait below fails.
    members.SetMenuTracker([](QMenu& menu, QPoint) -> QAction* {
        for (QAction* a : menu.actions())
            if (QMenu* sub = a->menu(); sub && a->isEnabled())
                for (QAction* e : sub->actions())
                    if (e->text() == "Partners") return e;
        return nullptr;
    });
    members.OnRowRightClick(0, {});
    ASSERT_TRUE(PumpUntil([&] { return Sent("C2S_ADD_CONTACT_INFO").size() == 1; }));
    const CCmdPacket p = Sent("C2S_ADD_CONTACT_INFO")[0];
    // The entry was found by its text, but the packet must carry the group's id, 7.
    EXPECT_EQ(p.GetAttribUL("ulContactGroupID"), 7u);
    EXPECT_EQ(p.GetAttrib("chinesename"), user.realname);
    members.close();
}

TEST_F(ContactCardsTest, ShortMessagesAreSentOrTheirWindowOpens) {
    SignInNow();
    talkhub::tagMobileMsgRequest r{u"13800000001", u"hello phone", false};
    // The request is passed by address in the message's last value, so r has to live until the
    // call returns.
    S().WindowMessage(talkhub::WM_IM_MOBILEMSG, 7, reinterpret_cast<intptr_t>(&r));
    ASSERT_TRUE(PumpUntil([&] { return Sent("SEND_SMS").size() == 1; }));
    const CCmdPacket sms = Sent("SEND_SMS")[0];
    EXPECT_EQ(sms.GetAttrib("userphone"), "13800000001");
    EXPECT_EQ(sms.GetAttrib("msg"), "hello phone");
    // The attribute must be present though its value is empty; the two checks together tell this
    // from a missing one.
    EXPECT_TRUE(sms.HasAttrib("userid"));
    EXPECT_EQ(sms.GetAttrib("userid"), "");
    EXPECT_EQ(sms.GetToUID(), 0u);
    EXPECT_TRUE(views.smsWindows.empty());
    // The same request with openWindow set opens the window with the number filled in and sends
    // nothing, so the SEND_SMS count stays at 1.
    r.openWindow = true;
    S().WindowMessage(talkhub::WM_IM_MOBILEMSG, 7, reinterpret_cast<intptr_t>(&r));
    EXPECT_EQ(views.smsWindows, std::vector<std::string>{"13800000001"});
    EXPECT_EQ(Sent("SEND_SMS").size(), 1u);
}

}  // namespace
