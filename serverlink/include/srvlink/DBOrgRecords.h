#pragma once
// Records of the organisation kept by the IM store: users, departments, memberships, work
// groups, search rows, invitations and meetings. Texts are UTF-8 byte strings.
#include <cstdint>
#include <string>

// Presence of a user. Any other value counts as online; counts treat 3 and 4 as offline.
enum USER_STATUS_TYPE {
    USER_STATUS_ONLINE = 0,
    USER_STATUS_LEAVE = 1,
    USER_STATUS_BUSY = 2,
    USER_STATUS_HIDE = 3,
    USER_STATUS_OFFLINE = 4,
    USER_STATUS_ANDROID = 10,
    USER_STATUS_IPHONE = 20,
};

enum GROUP_MEMBER_ROLE {
    GROUP_MEMBER_CREATOR = 0,
    GROUP_MEMBER_MANAGER = 1,
    GROUP_MEMBER_NORMAL = 2,
};

// The user record. The password is what the server sent; it is held in memory only and
// never stored or logged.
struct tagUserInfo {
    uint32_t userid = 0;
    std::string account;
    std::string realname;
    std::string password;
    uint8_t sex = 0;  // 0 male, any other value female
    std::string telephone;
    std::string mobile;
    std::string email;
    std::string position;
    std::string picture;
    std::string signature;
    std::string userkey;
    std::string domain;
    uint32_t updatetime = 0;
    std::string depart;
    uint32_t departid = 0;
    std::string shortno;
    std::string nativeplace;
    uint32_t birthday = 0;
    std::string homepage;
    std::string pinyinname;
    uint8_t status = USER_STATUS_OFFLINE;
    uint8_t state = 0;  // 1 active
    uint8_t role = 5;
};

struct tagDEPART_ITEM {
    uint32_t departmentid = 0;
    std::string departmentname;
    uint32_t parentid = 0;
    uint8_t virtualflag = 0;  // 0 plain, 1 mirror of realdepartmentid, 2 backed by group realdepartmentid
    uint32_t realdepartmentid = 0;
    uint8_t state = 0;  // 1 active, 0 removed
    std::string address;
    std::string postalcode;
    std::string fax;
    uint32_t updatetime = 0;
    uint32_t usercount = 0;
};

struct tagDEPART_MEMBER_ITEM {
    uint32_t departmentid = 0;
    tagUserInfo userinfo;
    uint32_t sortid = 0;  // larger first
};

struct tagGROUP_ITEM {
    uint32_t groupid = 0;
    std::string groupname;
    uint32_t groupcreator = 0;
    std::string groupusername;
    uint32_t createtime = 0;
    uint32_t grouptype = 0;
    std::string groupbulletin;
    std::string groupmemo;
    uint8_t groupmode = 0;
    bool isshield = false;  // muted by the user
};

struct tagGROUP_MEMBER_ITEM {
    uint32_t groupid = 0;
    GROUP_MEMBER_ROLE userrole = GROUP_MEMBER_NORMAL;
    tagUserInfo userinfo;
    uint32_t type = 0;  // 0 a user, 1 a member row that is not a user
    uint32_t userid = 0;
};

// One row of a user search.
struct tagQueryUser {
    uint32_t userid = 0;
    std::string realname;
    std::string account;
    std::string mobile;
    std::string email;
    int32_t status = USER_STATUS_OFFLINE;
    uint8_t sex = 0;
    std::string departmentname;
};

// One row of a group search.
struct TagGroupInfo {
    uint32_t groupid = 0;
    uint32_t groupcreator = 0;
    std::string groupname;
    std::string creatoraccount;
};

// A user invited into a group.
struct tagIMS_USER_ITEM {
    tagUserInfo userinfo;
    uint32_t groupid = 0;
    uint32_t invitatorid = 0;
    uint8_t acceptflag = 0;
};

// A member of a meeting.
struct tagMemberBaseItem {
    tagUserInfo userinfo;
    uint32_t meetingid = 0;
    uint8_t memberstatus = 0;
    uint8_t membertype = 0;
    uint8_t audiocount = 0;
    uint8_t videocount = 0;
};

struct tagMeetingBaseItem {
    uint32_t meetingid = 0;
    std::string meetingname;
    std::string meetingtitle;
    uint8_t meetingmode = 0;
    uint32_t creatorid = 0;
    std::string creatornickname;
    uint32_t userlectureid = 0;
    uint8_t meetingtype = 0;
    uint8_t meetingstatus = 0;
    uint32_t meetingnumber = 0;
    uint32_t starttime = 0;
    uint32_t endtime = 0;
    std::string pass;
    std::string hostpass;
};
