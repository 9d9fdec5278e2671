#pragma once
// The records behind the void* of the host's queries, sets and module messages. They are
// copied member-wise; texts are std::u16string (UTF-16) unless the field says UTF-8.
// Message texts (QZ_MESSAGE_OPENUR, QZ_BROADCAST_SSORENEW) are const char16_t* valid only
// for the call.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "srvlink/DBIndexRecords.h"  // tagEnterpriseNotice: the list of QZ_PARAM_APPINDEX
#include "srvlink/DBOrgRecords.h"    // tagUserInfo: QZ_PARAM_USERINFO

class QWidget;

// QZ_PARAM_SERVER: the connection settings.
struct tagServerInfo {
    std::u16string address;
    uint16_t port = 5200;
    uint16_t reconnectInterval = 30;  // seconds
    int32_t proxyType = 0;
    std::u16string proxyServer;
    std::u16string proxyPort;
    std::u16string proxyAccount;
    std::u16string proxyPassword;     // never logged
};

// QZ_IM_REGISTER_XNS: a module and the packet namespace it takes.
struct tagXnsRegistration {
    std::u16string module;
    std::u16string xns;
};

// One entry of the tab list (QZ_PARAM_TABLIST).
struct tagTabPanel {
    int32_t id = 0;
    std::u16string name;
    int16_t kind = -1;      // 1 knowledge page, 2 messaging page, 3 community page, 4 application bar
    uint8_t hidden = 0;
    uint8_t forced = 0;
    uint8_t shown = 0;
    int32_t sortId = 0;
    std::u16string icon;    // relative to the user-data folder
    int32_t isPanel = 0;    // 1 a panel window, 0 a web page
    void* library = nullptr;
    QWidget* window = nullptr;
    std::u16string target;  // a library file name, "CTagPanel" or a web address
    std::u16string home;
    std::u16string flags = u"000000";
};

// A single-sign-on entry (QZ_PARAM_SSOINFO). The expiry is on the host's millisecond
// steady clock (std::chrono::steady_clock), which does not wrap.
struct tagSsoInfo {
    int32_t renew = 0;       // 1 while a renewal is pending
    uint64_t expiry = 0;
    std::string domain;      // UTF-8; a leading "." is ignored when comparing
    std::string host;        // UTF-8; "*" for every host of the domain
    std::string cookie;      // UTF-8, the sign-on query text; never logged
    std::string forwardhtml; // UTF-8
    int32_t kind = 0;        // 1 the portal sign-on, otherwise a web domain's cookie
};

// QZ_MESSAGE_LOGIN kind QZ_LOGIN_PORTAL: how the portal signs the user in. Texts UTF-8.
struct tagYrbLoginInfo {
    uint32_t logintype = 1;
    std::string loginurl;
    std::string username;    // form field names
    std::string password;
    std::string other;
    std::string cookie;
    std::string forwardurl;
    std::string failure;
    std::string hostname = "*";
};

// Two integers: the status record of QZ_IM_STATUSCHANGE and QZ_MESSAGE_TRAY, the
// {index, count} of QZ_MESSAGE_IMAPPCOUNT.
struct tagStatusBlock {
    int32_t first = 0;
    int32_t second = 0;
};

// The settings change record: one flag per group of settings.
struct tagSettingChange {
    std::array<uint8_t, 16> flags{};
};

// QZ_PARAM_SYSPARAM: one row of system parameters, four texts.
struct tagSysParamInfo {
    std::array<std::u16string, 4> texts;
};

// The block of the host that the settings library reads and writes.
struct tagSettingsBlock {
    uint8_t online = 0;
    uint8_t domainReread = 0;   // set to make the host read the server's domain again
    uint8_t microBlog = 0;
    uint8_t perm1071 = 0;
    uint8_t perm1072 = 0;
    uint8_t perm1073 = 0;
    uint8_t perm1074 = 0;
    tagUserInfo user;
    std::u16string userFolder;
};

// The settings record handed to the settings library: the block, then the tab list.
struct tagSettingsRecord {
    tagSettingsBlock block;
    std::vector<tagTabPanel> tabList;
};

