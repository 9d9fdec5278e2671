#pragma once
// The address book's records, shared by the contact module and the IM module through the
// queries 3025-3031 and the messages 3227 and 4130. Texts are UTF-8.
#include <cstdint>
#include <string>

// A personal contact. The two leading values have no reader in the address book; the IM
// module keeps a card's sender in the first. They are copied with the record.
struct tagContactInfo {
    uint32_t reserved1 = 0;
    uint32_t reserved2 = 0;
    uint32_t ulContactID = 0;
    uint32_t ulContactGroupID = 0;
    std::string contactgroupname;  // carried by the packets only
    std::string englishname, realname, midname, familyname, chinesename, company, department, position,
        businessaddr1, businessaddr2, businessaddr3, businessaddrconty, businessaddrprovince,
        businessaddrpostcode, businessaddrcountry, homeaddrstreet1, homeaddrstreet2, homeaddrstreet3,
        homeaddrconty, homeaddrprovince, homeaddrpostcode, homeaddrcountry, otheraddrstreet1,
        otheraddrstreet2, otheraddrstreet3, otheraddrconty, otheraddrprovince, otheraddrpostcode,
        otheraddrcountry, assistantphone, businessfax, businessphone1, businessphone2, callbackphone,
        carphone, jobmainphone, homefax, homephone, homephone2, isdnnumber, mobilephone, ohterfax,
        ohterphone, pagernumber, mainphone, cordlessphone, ttytddphone, telegraph, internetbusy, officeaddr,
        normarladdr, emailaddr, emailtype, emailshowname, emailaddr2, emailtype2, emailshowname2, emailaddr3,
        emailtype3, emailshowname3, remark, workcardnumber, keyword, accountinfo;
    uint32_t memorialday = 0;  // days since 1 January 1892, 0 none
    std::string managername, contacttype, distance, sensitivity, directoryserver, spouse, ohtermail,
        businessmail, identifynumber;
    uint32_t birthday = 0;
    std::string privateinfo, shortinfo, websiteinfo, sexinfo, hobbies, siteduser, user1info, user2info,
        user3info, user4info, priority, languages, account, job, assistantname, homeaddrmail, children;
    uint32_t lunarbirthday = 0;
    std::string qqnumber, msnnumber, fetionnumber, strPicture;
};

// A personal contact group; typeid -1 is a group not stored yet, 0 the default group.
struct tagContactTypeInfo {
    int32_t typeid_ = -1;
    std::string typenamechs;
    std::string typenamecht;
    std::string typenameen;
};

// The short-message request of module message 3025 to talkhub: the numbers separated by ",",
// the text, and whether the short-message window opens instead of sending at once.
struct tagMobileMsgRequest {
    std::u16string phone;
    std::u16string text;
    bool openWindow = false;
};
