// The address book's road through a signed-in session to the loopback server: a card sent
// to user ids comes back to each signed-in one as S2C_CONTACT_CARD, relayed to the module
// that registered the namespace; an added contact comes back from the user's book.
#include "SessionFixture.h"
#include "contact/ContactPacket.h"

using namespace thtest;

namespace {

class PersonalContactRoad : public SessionFixture {
protected:
    void Register() {
        tagXnsRegistration r{u"contact", u"XNS_QZ_CONTACT"};
        tagModuleMsg m = Msg(3027, 0, reinterpret_cast<intptr_t>(&r));
        ASSERT_EQ(module->DealModuleMsg(&m), 1);
    }
    void Send(CCmdPacket& p) {
        tagModuleMsg m = Msg(3028, 0, reinterpret_cast<intptr_t>(&p));
        ASSERT_EQ(module->DealModuleMsg(&m), 1);
    }
    // The packets of the command relayed to "contact".
    std::vector<CCmdPacket> Relayed(const char* cmd) {
        std::vector<CCmdPacket> out;
        for (auto& s : host.Sent())
            if (s.msg.msgId == 3029 && s.hasPacket && std::string(s.msg.target) == "contact" && s.packet.GetCmd() == cmd)
                out.push_back(s.packet);
        return out;
    }
};

}  // namespace

TEST_F(PersonalContactRoad, CardsReachTheNamedUsersAndTheBookAnswers) {
    SignInOnStore();
    Register();
    tagContactInfo card;
    card.chinesename = "名片 Card";
    card.mobilephone = "13800000000";
    card.emailaddr = "card@example.org";
    CCmdPacket p("XNS_QZ_CONTACT", "C2S_ADD_CONTACT_CARD", me.userid, 0);
    p.PutAttrib("userid", "999999," + std::to_string(me.userid));  // an unknown user is skipped
    contact::PutContactInfoToCmdPacket(card, p);
    Send(p);
    ASSERT_TRUE(PumpUntil([&] { return !Relayed("S2C_CONTACT_CARD").empty(); }));
    const CCmdPacket got = Relayed("S2C_CONTACT_CARD")[0];
    tagContactInfo back;
    contact::GetContactInfoFromCmdPacket(got, back);
    EXPECT_EQ(back.chinesename, card.chinesename);
    EXPECT_EQ(back.mobilephone, card.mobilephone);
    EXPECT_EQ(back.emailaddr, card.emailaddr);
    EXPECT_EQ(got.GetAttrib("userid"), "");
    EXPECT_EQ(got.GetAttribUL("fromuid"), me.userid);

    CCmdPacket add("XNS_QZ_CONTACT", "C2S_ADD_CONTACT_INFO", me.userid, me.userid);
    contact::PutContactInfoToCmdPacket(card, add);
    Send(add);
    ASSERT_TRUE(PumpUntil([&] { return !Relayed("S2C_CONTACT_INFO").empty(); }));
    EXPECT_EQ(Relayed("S2C_CONTACT_INFO")[0].GetAttrib("chinesename"), card.chinesename);
    EXPECT_EQ(service.PersonalContacts(me.userid).size(), 1u);
    EXPECT_EQ(Relayed("S2C_CONTACT_CARD").size(), 1u);
}
