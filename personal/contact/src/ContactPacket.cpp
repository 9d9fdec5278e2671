// Contact and group records to and from command packets.
#include "contact/ContactPacket.h"

namespace contact {
namespace {
// A row holds the attribute name and one of two member pointers: the text one or the number one,
// with the other null. Five rows are numbers: ulContactID, ulContactGroupID, memorialday, birthday
// and lunarbirthday. Names are packet keys, so spellings such as ohterfax have to stay as they
// are. A new field needs its row and a matching kContactFieldCount: with too many rows the array
// does not compile, and with too few the remaining rows are zeroed, leaving a null name and no
// member to reach.
const ContactField kFields[kContactFieldCount] = {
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

// Hands out the static table itself, without an end marker; a caller walks kContactFieldCount rows
// and must not free it.
const ContactField* ContactFields() { return kFields; }

// Sends the whole record, empty texts and zeros included, rather than the changes alone. That is
// why a move to another group first reads the stored contact, changes ulContactGroupID and then
// passes the full record here.
void PutContactInfoToCmdPacket(const tagContactInfo& record, CCmdPacket& packet) {
    for (const ContactField& f : kFields) {
        // The text pointer chooses the branch: realname has one and goes out as a string, while
        // birthday has null there and goes out through its number pointer.
        if (f.text)
            packet.PutAttrib(f.name, record.*f.text);
        else
            packet.PutAttribUL(f.name, record.*f.number);
    }
}

// The reverse of PutContactInfoToCmdPacket over the same table, so both directions agree on names
// and types. Every field in the table is overwritten; members outside it, such as reserved1, keep
// their value, so CContactWnd::OnServerPacket sets that one after this call.
void GetContactInfoFromCmdPacket(const CCmdPacket& packet, tagContactInfo& record) {
    for (const ContactField& f : kFields) {
        // Has to test the same pointer as the writing side; a row with both pointers null would
        // end in the number branch with nothing to point at.
        if (f.text)
            record.*f.text = packet.GetAttrib(f.name);
        else
            record.*f.number = packet.GetAttribUL(f.name);
    }
}

// Groups have just four attributes, written out by hand instead of through a table; a change here
// needs the same change in GetContactTypeFromCmdPacket.
void PutContactTypeToCmdPacket(const tagContactTypeInfo& group, CCmdPacket& packet) {
    // The id is signed in the record and unsigned in the packet. A group without an id yet holds
    // -1, which goes out as 4294967295.
    packet.PutAttribUL("ultypeid", static_cast<uint32_t>(group.typeid_));
    packet.PutAttrib("typenamechs", group.typenamechs);
    packet.PutAttrib("typenamecht", group.typenamecht);
    packet.PutAttrib("typenameen", group.typenameen);
}

// Fills the id and the three names, leaving any other member of the record alone;
// CContactWnd::ApplyContactType then decides by the id whether the group is new.
void GetContactTypeFromCmdPacket(const CCmdPacket& packet, tagContactTypeInfo& group) {
    // The cast undoes the one made on writing: 4294967295 becomes -1 again, the value
    // ApplyContactType takes as a group to be created, while ordinary ids such as 7 pass through
    // unchanged.
    group.typeid_ = static_cast<int32_t>(packet.GetAttribUL("ultypeid"));
    group.typenamechs = packet.GetAttrib("typenamechs");
    group.typenamecht = packet.GetAttrib("typenamecht");
    group.typenameen = packet.GetAttrib("typenameen");
}

}  // namespace contact
