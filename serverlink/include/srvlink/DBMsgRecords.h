#pragma once
// Records of the message side of the IM store: conversation keys and kinds, stored messages,
// history overview rows, recent conversations, temporary and muted groups, common contacts,
// waiting messages, sent packets waiting for the server's echo, knowledge scenes.
// Texts are UTF-8 byte strings unless said otherwise.
#include <cstdint>
#include <string>

#include "qzbase/CmdPacket.h"

// The key of a conversation partner: a user, a group, a department or a phone number.
// A key is numeric when its id is not 0; a text key has id 0.
struct tagCmdPacketKey {
    uint32_t id = 0;
    std::string text;

    tagCmdPacketKey() = default;
    explicit tagCmdPacketKey(uint32_t number) : id(number) {}
    explicit tagCmdPacketKey(std::string value) : text(std::move(value)) {}

    bool IsNumeric() const { return id != 0; }
    bool IsEmpty() const { return id == 0 && text.empty(); }
    bool operator==(const tagCmdPacketKey& other) const { return id == other.id && text == other.text; }
    bool operator!=(const tagCmdPacketKey& other) const { return !(*this == other); }

    // The form the store writes into an id column: the decimal id, or the text.
    std::string ToStored() const;
    // The key an id column holds. A value is numeric exactly when it is what a numeric key
    // writes: the decimal form of an id from 1 to 4294967295, without sign, blanks or leading
    // zeros. Every other value (a mobile number, say) is a text key; "" and "0" give the empty
    // key. The rule is the same for every table and does not depend on the value's length.
    static tagCmdPacketKey FromStored(const std::string& stored);
};

// The kind of a conversation, and the value of res_msg.type.
enum RES_MSG_TYPE {
    RES_MSG_NONE = 0,
    RES_MSG_SINGLE = 1,        // one-to-one (key: the other user)
    RES_MSG_GROUP = 2,         // work group (key: group id, stored as toid)
    RES_MSG_TEMPGROUP = 3,     // temporary group (key: group id, stored as toid)
    RES_MSG_MOBILE = 4,        // keyed by a user id or by a mobile number
    RES_MSG_PERSON = 5,        // with a person, listed together with 6
    RES_MSG_DEPART_BROAD = 6,  // department broadcast (key: department id)
    RES_MSG_SYSTEM = 7,        // the system-message view: the key's id names the stored type
    RES_MSG_SYS_USER = 8,      // system messages, 8 to 12
    RES_MSG_SYS_BROAD = 9,
    RES_MSG_SYS_TODO = 10,
    RES_MSG_SYS_TOREAD = 11,
    RES_MSG_SYS_MAIL = 12,
    RES_MSG_ALL = 14,          // the all-conversations view: 1, 2 and 3 together
};

// One stored message.
struct tagMSG_DBITEM {
    tagMSG_DBITEM();  // fontface: the default font name in the ANSI code page

    uint32_t uid = 0;
    tagCmdPacketKey from;
    uint32_t toid = 0;
    std::string datetime;  // year-month-day hours:minutes:seconds
    std::string message;
    std::string fontface;
    std::string fromname;
    std::string topictitle;
    uint32_t fontsize = 10;
    uint32_t fontcolor = 0;
    uint32_t fontflag = 0;
};

// Filter of the history overview and of selective deletion; an empty field sets no
// condition unless an operation says otherwise.
struct tagMSG_QUERY {
    std::string datetimefrom;
    std::string datetimeto;
    std::string namekey;     // in the partner's name (and account)
    std::string messagekey;  // in the message text
};

// One row of the history overview.
struct tagMSG_SHOW {
    tagCmdPacketKey key;
    std::string name;
    std::string datetime;  // newest within the filter
    uint32_t count = 0;    // messages within the filter
    uint32_t image = 0;    // index into the tree-item image list
    std::string marker;    // "depart_broad" for a department broadcast
    uint32_t kind = 0;     // 1 one-to-one, 2 work group, 3 temporary group, 0 otherwise
};

// One recent conversation.
struct tagRecentContact {
    tagCmdPacketKey key;
    uint32_t type = 0;  // as recorded: 1 for 1, 4, 5; never 6
    std::string datetime;
};

// A muted group: kind 0 temporary group, 1 work group.
struct tagShieldGroup {
    int16_t kind = 0;
    uint32_t groupid = 0;
    bool operator==(const tagShieldGroup& other) const { return kind == other.kind && groupid == other.groupid; }
};

// The kind of a common-contact member, as the server numbers it.
enum COMMON_CONTACT_TYPE : uint32_t {
    COMMON_CONTACT_USER = 0,
    COMMON_CONTACT_DEPART = 1,
};

struct tagCommonContact {
    uint32_t GroupID = 0;
    std::string GroupName;
};

struct tagCommonContactMember {
    uint32_t GroupID = 0;
    COMMON_CONTACT_TYPE Type = COMMON_CONTACT_USER;
    uint32_t PKeyID = 0;
};

// An incoming packet not opened yet; the packet carries "local_msg_id" = msgid.
struct tagWaitMsg {
    int msgid = 0;
    int msgtype = 0;
    CCmdPacket packet;
    int loginid = 0;
};

// A sent packet waiting for the server's echo of its number.
struct tagSendCmdPacket {
    uint32_t msgid = 0;
    RES_MSG_TYPE type = RES_MSG_NONE;
    tagCmdPacketKey key;
    CCmdPacket packet;      // as registered, without "msgid"
    uint32_t sendtime = 0;  // seconds since 1970
};

// A knowledge scene (wide texts).
struct tagRvsScene {
    std::u16string scenecode;
    std::u16string scenename;
    std::u16string captionmatch;
    std::u16string urlmatch;
    std::u16string appnamematch;
};
