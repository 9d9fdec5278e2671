#pragma once
// The address book's packet form: namespace, commands, the field table of the contact
// record and the conversions between records and command packets.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qzbase/CmdPacket.h"
#include "qzmodule/QZContactTypes.h"

namespace contact {

inline constexpr const char* kXns = "XNS_QZ_CONTACT";
inline constexpr const char* kModuleName = "contact";
inline constexpr const char* kTalkhubName = "talkhub";

// Module and window messages of the address book.
enum ContactMsg : int {
    CONTACT_MSG_SMS = 3025,            // to talkhub: short-message request
    CONTACT_MSG_CARDS = 3225,          // to talkhub: card window
    CONTACT_MSG_CHANGED = 3226,        // to talkhub: p1 0 contacts, 1 groups changed
    CONTACT_MSG_SHOWCARD = 3227,       // to talkhub: p2 a received card
    CONTACT_MSG_PACKET = 3029,         // from talkhub: p2 CCmdPacket*
    CONTACT_MSG_APPLY_CONTACT = 4125,  // p2 tagContactInfo*
    CONTACT_MSG_APPLY_TYPE = 4126,     // p2 tagContactTypeInfo*
    CONTACT_MSG_STORE_CONTACT = 4127,  // p2 tagContactInfo*
    CONTACT_MSG_REMOVE_CONTACT = 4128, // p1 contact id
    CONTACT_MSG_REMOVE_TYPE = 4129,    // p1 group id
    CONTACT_MSG_ACTION = 4130,         // p1 action 1-6, p2 tagContactInfo*
    CONTACT_MSG_SKIN = 2139,
};

// One field of the contact record: a text or a day count.
struct ContactField {
    const char* name;
    std::string tagContactInfo::*text;
    uint32_t tagContactInfo::*number;
};

// The 100 packet attributes in record order: ulContactID, ulContactGroupID,
// contactgroupname, then the 97 further fields.
const ContactField* ContactFields();
inline constexpr size_t kContactFieldCount = 100;
// Index of "contactgroupname"; the store's columns are every other field.
inline constexpr size_t kGroupNameField = 2;

void PutContactInfoToCmdPacket(const tagContactInfo& record, CCmdPacket& packet);
void GetContactInfoFromCmdPacket(const CCmdPacket& packet, tagContactInfo& record);
void PutContactTypeToCmdPacket(const tagContactTypeInfo& group, CCmdPacket& packet);
void GetContactTypeFromCmdPacket(const CCmdPacket& packet, tagContactTypeInfo& group);

}  // namespace contact
