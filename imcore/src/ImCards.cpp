// Contact cards and personal-contact copies: received cards in one pop-up per sender, the
// send-card dialog filled from the address book, users and departments copied into the
// personal address book on the server, and short messages sent or their window opened.
#include <memory>

#include "qzbase/AppLog.h"
#include "qzbase/QZText.h"
#include "qzmodule/QZHostIds.h"
#include "srvlink/DBManager.h"
#include "talkhub/IMManager.h"
#include "talkhub/ImAccount.h"
#include "talkhub/ImSession.h"
#include "talkhub/TalkhubModule.h"
#include "ImLang.h"

namespace talkhub {

namespace {

CDBManager* Db() { return CDBManager::GetInstance(); }

// The attributes of a personal contact on the wire, in order; exactly one member is set.
struct ContactField {
    const char* name;
    std::string tagContactInfo::* text;
    uint32_t tagContactInfo::* number;
};

const ContactField kContactFields[] = {
    {"ulContactID", nullptr, &tagContactInfo::ulContactID},
    {"ulContactGroupID", nullptr, &tagContactInfo::ulContactGroupID},
    {"contactgroupname", &tagContactInfo::contactgroupname, nullptr},
    {"englishname", &tagContactInfo::englishname, nullptr},
    {"realname", &tagContactInfo::realname, nullptr},
    {"midname", &tagContactInfo::midname, nullptr},
    {"familyname", &tagContactInfo::familyname, nullptr},
    {"chinesename", &tagContactInfo::chinesename, nullptr},
    {"company", &tagContactInfo::company, nullptr},
    {"department", &tagContactInfo::department, nullptr},
    {"position", &tagContactInfo::position, nullptr},
    {"businessaddr1", &tagContactInfo::businessaddr1, nullptr},
    {"businessaddr2", &tagContactInfo::businessaddr2, nullptr},
    {"businessaddr3", &tagContactInfo::businessaddr3, nullptr},
    {"businessaddrconty", &tagContactInfo::businessaddrconty, nullptr},
    {"businessaddrprovince", &tagContactInfo::businessaddrprovince, nullptr},
    {"businessaddrpostcode", &tagContactInfo::businessaddrpostcode, nullptr},
    {"businessaddrcountry", &tagContactInfo::businessaddrcountry, nullptr},
    {"homeaddrstreet1", &tagContactInfo::homeaddrstreet1, nullptr},
    {"homeaddrstreet2", &tagContactInfo::homeaddrstreet2, nullptr},
    {"homeaddrstreet3", &tagContactInfo::homeaddrstreet3, nullptr},
    {"homeaddrconty", &tagContactInfo::homeaddrconty, nullptr},
    {"homeaddrprovince", &tagContactInfo::homeaddrprovince, nullptr},
    {"homeaddrpostcode", &tagContactInfo::homeaddrpostcode, nullptr},
    {"homeaddrcountry", &tagContactInfo::homeaddrcountry, nullptr},
    {"otheraddrstreet1", &tagContactInfo::otheraddrstreet1, nullptr},
    {"otheraddrstreet2", &tagContactInfo::otheraddrstreet2, nullptr},
    {"otheraddrstreet3", &tagContactInfo::otheraddrstreet3, nullptr},
    {"otheraddrconty", &tagContactInfo::otheraddrconty, nullptr},
    {"otheraddrprovince", &tagContactInfo::otheraddrprovince, nullptr},
    {"otheraddrpostcode", &tagContactInfo::otheraddrpostcode, nullptr},
    {"otheraddrcountry", &tagContactInfo::otheraddrcountry, nullptr},
    {"assistantphone", &tagContactInfo::assistantphone, nullptr},
    {"businessfax", &tagContactInfo::businessfax, nullptr},
    {"businessphone1", &tagContactInfo::businessphone1, nullptr},
    {"businessphone2", &tagContactInfo::businessphone2, nullptr},
    {"callbackphone", &tagContactInfo::callbackphone, nullptr},
    {"carphone", &tagContactInfo::carphone, nullptr},
    {"jobmainphone", &tagContactInfo::jobmainphone, nullptr},
    {"homefax", &tagContactInfo::homefax, nullptr},
    {"homephone", &tagContactInfo::homephone, nullptr},
    {"homephone2", &tagContactInfo::homephone2, nullptr},
    {"isdnnumber", &tagContactInfo::isdnnumber, nullptr},
    {"mobilephone", &tagContactInfo::mobilephone, nullptr},
    {"ohterfax", &tagContactInfo::ohterfax, nullptr},
    {"ohterphone", &tagContactInfo::ohterphone, nullptr},
    {"pagernumber", &tagContactInfo::pagernumber, nullptr},
    {"mainphone", &tagContactInfo::mainphone, nullptr},
    {"cordlessphone", &tagContactInfo::cordlessphone, nullptr},
    {"ttytddphone", &tagContactInfo::ttytddphone, nullptr},
    {"telegraph", &tagContactInfo::telegraph, nullptr},
    {"internetbusy", &tagContactInfo::internetbusy, nullptr},
    {"officeaddr", &tagContactInfo::officeaddr, nullptr},
    {"normarladdr", &tagContactInfo::normarladdr, nullptr},
    {"emailaddr", &tagContactInfo::emailaddr, nullptr},
    {"emailtype", &tagContactInfo::emailtype, nullptr},
    {"emailshowname", &tagContactInfo::emailshowname, nullptr},
    {"emailaddr2", &tagContactInfo::emailaddr2, nullptr},
    {"emailtype2", &tagContactInfo::emailtype2, nullptr},
    {"emailshowname2", &tagContactInfo::emailshowname2, nullptr},
    {"emailaddr3", &tagContactInfo::emailaddr3, nullptr},
    {"emailtype3", &tagContactInfo::emailtype3, nullptr},
    {"emailshowname3", &tagContactInfo::emailshowname3, nullptr},
    {"remark", &tagContactInfo::remark, nullptr},
    {"workcardnumber", &tagContactInfo::workcardnumber, nullptr},
    {"keyword", &tagContactInfo::keyword, nullptr},
    {"accountinfo", &tagContactInfo::accountinfo, nullptr},
    {"memorialday", nullptr, &tagContactInfo::memorialday},
    {"managername", &tagContactInfo::managername, nullptr},
    {"contacttype", &tagContactInfo::contacttype, nullptr},
    {"distance", &tagContactInfo::distance, nullptr},
    {"sensitivity", &tagContactInfo::sensitivity, nullptr},
    {"directoryserver", &tagContactInfo::directoryserver, nullptr},
    {"spouse", &tagContactInfo::spouse, nullptr},
    {"ohtermail", &tagContactInfo::ohtermail, nullptr},
    {"businessmail", &tagContactInfo::businessmail, nullptr},
    {"identifynumber", &tagContactInfo::identifynumber, nullptr},
    {"birthday", nullptr, &tagContactInfo::birthday},
    {"privateinfo", &tagContactInfo::privateinfo, nullptr},
    {"shortinfo", &tagContactInfo::shortinfo, nullptr},
    {"websiteinfo", &tagContactInfo::websiteinfo, nullptr},
    {"sexinfo", &tagContactInfo::sexinfo, nullptr},
    {"hobbies", &tagContactInfo::hobbies, nullptr},
    {"siteduser", &tagContactInfo::siteduser, nullptr},
    {"user1info", &tagContactInfo::user1info, nullptr},
    {"user2info", &tagContactInfo::user2info, nullptr},
    {"user3info", &tagContactInfo::user3info, nullptr},
    {"user4info", &tagContactInfo::user4info, nullptr},
    {"priority", &tagContactInfo::priority, nullptr},
    {"languages", &tagContactInfo::languages, nullptr},
    {"account", &tagContactInfo::account, nullptr},
    {"job", &tagContactInfo::job, nullptr},
    {"assistantname", &tagContactInfo::assistantname, nullptr},
    {"homeaddrmail", &tagContactInfo::homeaddrmail, nullptr},
    {"children", &tagContactInfo::children, nullptr},
    {"lunarbirthday", nullptr, &tagContactInfo::lunarbirthday},
    {"qqnumber", &tagContactInfo::qqnumber, nullptr},
    {"msnnumber", &tagContactInfo::msnnumber, nullptr},
    {"fetionnumber", &tagContactInfo::fetionnumber, nullptr},
    {"strPicture", &tagContactInfo::strPicture, nullptr},
};

}  // namespace

std::vector<std::string> ContactAttributeNames() {
    std::vector<std::string> out;
    for (const ContactField& f : kContactFields) out.emplace_back(f.name);
    return out;
}

void AccountRequests::PutContactInfoToCmdPacket(const tagContactInfo& contact, CCmdPacket& packet) {
    for (const ContactField& f : kContactFields) {
        if (f.number) packet.PutAttribUL(f.name, contact.*(f.number));
        else packet.PutAttrib(f.name, contact.*(f.text));
    }
}

tagContactInfo AccountRequests::MapUserToContact(const tagUserInfo& user) {
    tagContactInfo c;
    c.account = user.account;
    c.chinesename = user.realname;
    c.sexinfo = user.sex == 1 ? LangText("talkhub.userbaseinfo.female").toStdString() : std::string();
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

bool AccountRequests::SendAddUserToContacts(uint32_t contactGroup, const tagUserInfo& user) {
    tagContactInfo c = MapUserToContact(user);
    c.ulContactGroupID = contactGroup;
    return SendAddContactInfo(c);
}

int AccountRequests::SendAddDepartToContacts(uint32_t departid) {
    std::list<tagUserInfo> members;
    if (!Db() || !Db()->GetAllDepartMemberList(departid, members)) return 0;
    int sent = 0;
    for (const tagUserInfo& u : members) sent += SendAddUserToContacts(0, u) ? 1 : 0;
    return sent;
}

std::vector<uint32_t> AccountRequests::ParseIdText(const std::u16string& text) {
    std::vector<uint32_t> ids;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u',', start);
        if (end == std::u16string::npos) end = text.size();
        std::u16string part = text.substr(start, end - start);
        while (!part.empty() && part.front() == u' ') part.erase(part.begin());
        while (!part.empty() && part.back() == u' ') part.pop_back();
        uint64_t v = 0;
        bool ok = !part.empty() && part.size() <= 10;
        for (char16_t c : part) {
            if (c < u'0' || c > u'9') {
                ok = false;
                break;
            }
            v = v * 10 + uint64_t(c - u'0');
        }
        // Junk is skipped: it would become contact 0.
        if (ok && v != 0 && v <= UINT32_MAX) ids.push_back(uint32_t(v));
        else if (!part.empty()) TalkhubLog().info("card ids: a part that is no id is skipped");
        start = end + 1;
    }
    return ids;
}

void AccountRequests::OnSendCards(bool byType, const std::u16string& ids) {
    std::vector<tagContactInfo> contacts;
    for (uint32_t id : ParseIdText(ids)) {
        if (byType) {
            std::vector<tagContactInfo*> list;
            m_module.QueryContact(3027, &id, &list);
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

void AccountRequests::OnReceivedCard(const void* contact) {
    if (!contact) return;
    const tagContactInfo copy = *static_cast<const tagContactInfo*>(contact);
    const uint32_t sender = copy.reserved1;
    if (!m_cardPopups.count(sender)) {
        m_views->OpenCardPopup(sender);
        m_cardPopups.insert(sender);
    }
    m_views->ReceivedCard(copy);
}

void AccountRequests::CardPopupClosed(uint32_t sender) { m_cardPopups.erase(sender); }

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
