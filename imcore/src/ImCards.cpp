// Contact cards and personal-contact copies: received cards in one pop-up per sender, the
// send-card dialog filled from the address book, users and departments copied into the
// personal address book on the server, and short messages sent or their window opened.
#include <memory>

#include "contact/ContactPacket.h"
#include "qzbase/AppLog.h"
#include "qzbase/QZText.h"
#include "qzmodule/QZHostIds.h"
#include "srvlink/DBManager.h"
#include "talkhub/IMManager.h"
#include "talkhub/ImAccount.h"
#include "talkhub/ImReceive.h"
#include "talkhub/ImSession.h"
#include "talkhub/TalkhubModule.h"
#include "ImLang.h"

namespace talkhub {

namespace {

CDBManager* Db() { return CDBManager::GetInstance(); }

}  // namespace

// The address book's own packet form, shared with it.
std::vector<std::string> ContactAttributeNames() {
    std::vector<std::string> out;
    const contact::ContactField* fields = contact::ContactFields();
    for (size_t i = 0; i < contact::kContactFieldCount; ++i) out.emplace_back(fields[i].name);
    return out;
}

void AccountRequests::PutContactInfoToCmdPacket(const tagContactInfo& record, CCmdPacket& packet) {
    contact::PutContactInfoToCmdPacket(record, packet);
}

tagContactInfo AccountRequests::MapUserToContact(const tagUserInfo& user) {
    tagContactInfo c;
    c.account = user.account;
    c.chinesename = user.realname;
    c.sexinfo = user.sex == 1 ? LangText("talkhub.userbaseinfo.female").toStdString() : std::string();
    // Fetched for the role comparison below: with an own role of 2 and a user role of 3, the
    // mobile number stays empty.
    tagUserInfo me;
    m_module.HostQuery(QZ_PARAM_USERINFO, nullptr, &me);
    // The mobile number only for users whose role the signed-in user's reaches.
    if (me.role >= user.role) c.mobilephone = user.mobile;
    c.mainphone = user.telephone;
    c.emailaddr = user.email;
    c.position = user.position;
    c.department = user.depart;
    c.ohterphone = user.shortno;
    c.homeaddrstreet1 = user.nativeplace;
    c.birthday = user.birthday;
    c.websiteinfo = user.homepage;
    // The user record is not the source of the company name; the host supplies it as UTF-16, and
    // the contact holds UTF-8.
    std::u16string company;
    m_module.HostQuery(QZ_PARAM_COMPANY, nullptr, &company);
    c.company = QZ_Base::UnicodeToUtf8(company);
    return c;
}

bool AccountRequests::SendAddContactInfo(const tagContactInfo& contact) {
    const tagContactInfo copy = contact;
    CCmdPacket p("XNS_QZ_CONTACT", "C2S_ADD_CONTACT_INFO", MyId(), MyId());
    PutContactInfoToCmdPacket(copy, p);
    return Send(p);
}

// MapUserToContact does not set the contact group, so it is filled in before sending.
bool AccountRequests::SendAddUserToContacts(uint32_t contactGroup, const tagUserInfo& user) {
    tagContactInfo c = MapUserToContact(user);
    c.ulContactGroupID = contactGroup;
    return SendAddContactInfo(c);
}

// Sends one packet per member into contact group 0 and returns how many were sent. A failed send
// does not stop the loop. A failed lookup gives 0, just as an empty department does.
int AccountRequests::SendAddDepartToContacts(uint32_t departid) {
    std::list<tagUserInfo> members;
    if (!Db() || !Db()->GetAllDepartMemberList(departid, members)) return 0;
    int sent = 0;
    for (const tagUserInfo& u : members) sent += SendAddUserToContacts(0, u) ? 1 : 0;
    return sent;
}

std::vector<uint32_t> AccountRequests::ParseIdText(const std::u16string& text) {
    // Junk and 0 are skipped: they would become contact 0.
    std::vector<uint32_t> ids = CIMCImpl::SplitIdList(text);
    // Ids 5, 0, 7 come out as 5, 7; repeated ids are kept.
    std::erase(ids, 0u);
    return ids;
}

// The ids name contact groups of records when byType is set, and single contacts otherwise. The
// dialog opens even when no contact was found.
void AccountRequests::OnSendCards(bool byType, const std::u16string& ids) {
    std::vector<tagContactInfo> contacts;
    for (uint32_t id : ParseIdText(ids)) {
        if (byType) {
            std::vector<tagContactInfo*> list;
            m_module.QueryContact(3027, &id, &list);
            // The query hands over raw pointers that this loop owns: each record is copied and
            // then deleted, and null entries are skipped.
            for (tagContactInfo* c : list) {
                std::unique_ptr<tagContactInfo> owned(c);
                if (c) contacts.push_back(*c);
            }
        } else {
            tagContactInfo c;
            if (m_module.QueryContact(3028, &id, &c)) contacts.push_back(c);
        }
    }
    m_views->ShowSendCard(contacts);
}

// The pointer must refer to a tagContactInfo, whose reserved1 carries the sender's id. The record
// is copied before any view is called.
void AccountRequests::OnReceivedCard(const void* contact) {
    if (!contact) return;
    const tagContactInfo copy = *static_cast<const tagContactInfo*>(contact);
    const uint32_t sender = copy.reserved1;
    // The pop-up is opened before the card is passed on, and only for a sender not yet in the set.
    if (!m_cardPopups.count(sender)) {
        m_views->OpenCardPopup(sender);
        m_cardPopups.insert(sender);
    }
    m_views->ReceivedCard(copy);
}

// Has to be called when a pop-up closes; otherwise the sender stays in the set and the next card
// opens no new one.
void AccountRequests::CardPopupClosed(uint32_t sender) { m_cardPopups.erase(sender); }

// With openWindow set nothing is sent, and true only means the window was asked for. Otherwise the
// result is that of the send.
bool AccountRequests::SendMobileMsg(const tagMobileMsgRequest& request) {
    if (request.openWindow) {
        m_views->OpenMobileMsgWindow(request);
        return true;
    }
    CCmdPacket p("XNS_IM", "SEND_SMS", MyId(), 0);
    p.PutAttrib("userid", "");
    p.PutAttrib("userphone", QZ_Base::UnicodeToUtf8(request.phone));
    p.PutAttrib("msg", QZ_Base::UnicodeToUtf8(request.text));
    return Send(p);
}

}  // namespace talkhub
