#pragma once
// Ids shared between the host and its modules: module messages to "QZ", the host's
// broadcasts, the host's messages to the IM module, the "QZ" query and set ids, presences
// and sign-in kinds. The records behind their pointers are in QZHostTypes.h.

// The host's own module name.
#define QZ_HOST_NAME "QZ"
// The IM module's name and library base name.
#define QZ_IM_MODULE_NAME "talkhub"

// Module messages that modules address to "QZ".
enum QZHostMsg : int {
    QZ_MESSAGE_OPENUR = 2124,           // p2: const char16_t* address, valid for the call
    QZ_MESSAGE_SHOWSETTING = 2125,      // p1: settings page
    QZ_MESSAGE_RESERVED = 2126,         // not handled
    QZ_MESSAGE_APPINDEX = 2127,         // p1: 0 application index, 1 application notice; p2: record
    QZ_MESSAGE_NOTIFIER = 2128,         // p2: notice record, copied by the main window
    QZ_MESSAGE_TRAY = 2129,             // p1: kind (0 status change, 1 tray message); p2: tagStatusBlock*
    QZ_MESSAGE_PERMISSION = 2130,       // permissions changed
    QZ_MESSAGE_IMAPPCOUNT = 2131,       // p2: tagStatusBlock* {index, count}
    QZ_MESSAGE_APPICONS = 2132,         // refresh the application-index icons
    QZ_MESSAGE_REFRESH_WINDOW = 2133,   // redraw the user card
    QZ_MESSAGE_SHOW_WINDOW = 2134,      // show the main window
    QZ_MESSAGE_LOGIN = 2135,            // p1: QZLoginReport; p2: its data
};

// Kinds of QZ_MESSAGE_LOGIN.
enum QZLoginReport : int {
    QZ_LOGIN_SUCCESS = 0,      // p2: CCmdPacket* with the server's sign-in reply
    QZ_LOGIN_PORTAL = 1,       // p2: tagYrbLoginInfo*
    QZ_LOGIN_DOWNLOAD = 2,     // the organisation download begins
    QZ_LOGIN_FAILED = 3,       // p2: the reason
};

// Broadcasts of the host to every module (empty target, source "QZ").
enum QZBroadcastMsg : int {
    QZ_BROADCAST_SKINCHANGED = 2139,   // p1: the new skin id, or 0
    QZ_BROADCAST_SSORENEW = 2140,      // p2: const char16_t* domain, valid for the call
    QZ_BROADCAST_LANGUAGE = 2141,      // p1: the new language id
    QZ_BROADCAST_STATUS = 2142,        // p1: 100 + presence
    QZ_BROADCAST_LOGINOK = 2143,       // p1: the presence
    QZ_BROADCAST_SETTINGS = 2144,
};

// Messages of the host to the IM module. QZ_IM_FETCHMSG, QZ_IM_MENU_FLAG and
// QZ_IM_WNDSHOWN go through the module's queue, all others are handled at once.
enum QZIMMsg : int {
    QZ_IM_STATUSCHANGE = 2029,    // p1: tagStatusBlock*, presence in its second integer
    QZ_IM_SSORENEW = 2140,        // portal sign-on renewal
    QZ_IM_BOTTOM_1 = 3025,
    QZ_IM_BOTTOM_2 = 3026,
    QZ_IM_BOTTOM_COUNT0 = 3125,
    QZ_IM_BOTTOM_COUNT1 = 3126,
    QZ_IM_FETCHMSG = 3127,        // open the waiting message (queued)
    QZ_IM_LOGIN = 3128,           // sign in with 1041, 1040, 1043 and 1031
    QZ_IM_LOGIN_OFFLINE = 3129,
    QZ_IM_LOGIN_CANCEL = 3130,
    QZ_IM_SETTINGS_USER = 3131,   // p2: tagSettingChange* (flags 0-2)
    QZ_IM_SETTINGS_OTHER = 3132,  // p2: tagSettingChange* (flags 3-15)
    QZ_IM_STATUS_REQUEST = 3133,
    QZ_IM_MENU = 3134,
    QZ_IM_SNAPSEL_DONE = 3135,
    QZ_IM_BOTTOM_CMD = 3136,
    QZ_IM_MENU_FLAG = 3137,       // p1: 0 or 1 (queued)
    QZ_IM_WNDSHOWN = 3139,        // main window shown or hidden (queued)
};

// Module messages to the IM module ("talkhub") from other modules, and the relay back. A
// module registers one packet namespace, sends command packets to the server through the IM
// module and receives the server's packets of its namespace as QZ_IM_RELAY_PACKET.
enum QZIMModuleMsg : int {
    QZ_IM_REGISTER_XNS = 3027,    // p2: const tagXnsRegistration*; 1 registered, 0 refused
    QZ_IM_SEND_PACKET = 3028,     // p2: const CCmdPacket*, copied
    QZ_IM_RELAY_PACKET = 3029,    // from the IM module; p2: CCmdPacket*, valid for the call
    QZ_IM_CONTACT_CARDS = 3225,   // p1: 1 ids are contact types; p2: const char16_t* ids, ","-separated
    QZ_IM_CARD_WINDOW = 3226,     // p1: the address book's groups changed (the company window reloads them)
    QZ_IM_RECEIVED_CARD = 3227,   // p2: the address book's record of a received card
};

// Queries ("in" a uint32_t id unless said otherwise) and sets the IM module answers.
enum QZIMQuery : int {
    QZ_IMQ_DEPART_CHILDREN = 2025,  // out std::list<tagDEPART_ITEM>
    QZ_IMQ_DEPART_MEMBERS = 2026,   // out std::list<tagDEPART_MEMBER_ITEM>
    QZ_IMQ_GROUP_MEMBERS = 2027,    // out std::list<tagGROUP_MEMBER_ITEM>
    QZ_IMQ_USERINFO = 2028,         // out tagUserInfo
    QZ_IMQ_USERSTATUS = 2029,       // out uint8_t
    QZ_IMQ_DEFAULT_DEPART = 2030,   // out uint32_t
    QZ_IMQ_DEPART_LONGNAME = 2031,  // out std::u16string
    QZ_IMQ_FIRST_MCU = 2032,        // no in; out tagMcuServerAddr
    QZ_IMQ_STAMP_CONTACT = 2033,    // no in; out uint32_t; also a set (value uint32_t*)
    QZ_IMQ_STAMP_NOTE = 2034,       // no in; out uint32_t; also a set (value uint32_t*)
    QZ_IMQ_FILECACHE = 2035,        // no in; out std::u16string
    QZ_IMQ_USER_DEPARTS = 2036,     // in the user id; out std::u16string
    QZ_IMQ_USER_GROUPS = 2037,      // no in; out std::u16string
    QZ_IMQ_GROUP_NAME = 2038,       // out std::u16string
    QZ_IMQ_DEPART_NAME = 2039,      // out std::u16string
    QZ_IMQ_CLIENT = 2040,           // no in; out IDlgMultiUserNotify*
    QZ_IMQ_CHAT_MANAGER = 2041,     // no in; out CHATMSGManager* (0 before sign-in)
    QZ_IMQ_TREE_USERSTATUS = 2042,  // in the user id; out uint8_t from the user's node of the
                                    // organisation tree, its departments filled on the way
};

// Query and set ids answered by the host ("QZ").
enum QZParamId : int {
    QZ_PARAM_LANGUAGE = 1026,       // int
    QZ_PARAM_SKIN = 1027,           // int
    QZ_PARAM_VERSION = 1028,        // std::u16string
    QZ_PARAM_SERVER = 1029,         // tagServerInfo
    QZ_PARAM_TABLIST = 1030,        // std::vector<tagTabPanel>
    QZ_PARAM_STATUS = 1031,         // int presence
    QZ_PARAM_USERINFO = 1032,       // tagUserInfo
    QZ_PARAM_USERFOLDER = 1033,     // std::u16string, ending in '/'
    QZ_PARAM_COMPANY = 1034,        // std::u16string
    QZ_PARAM_MICROBLOG = 1035,      // in int kind: 0 int enabled, 1 std::u16string address
    QZ_PARAM_MININEWS = 1036,       // in int kind: 0 int enabled, 1 std::u16string address
    QZ_PARAM_LOGINREPLY = 1037,     // set: CCmdPacket
    QZ_PARAM_SSOINFO = 1038,        // set: tagSsoInfo; query: std::vector<tagSsoInfo>
    QZ_PARAM_SSOURL = 1039,         // in QObject* caller or null; out std::u16string, in place
    QZ_PARAM_PASSWORD = 1040,       // std::u16string, memory only
    QZ_PARAM_ACCOUNT = 1041,        // std::u16string
    QZ_PARAM_ONLINE = 1042,         // int
    QZ_PARAM_LOGINKIND = 1043,      // int QZLoginKind
    QZ_PARAM_APPINDEX = 1044,       // std::vector<tagEnterpriseNotice>
    QZ_PARAM_SYSPARAM = 1045,       // set: tagSysParamInfo
    QZ_PARAM_PERMISSION = 1055,     // in int permission id; out int value
    QZ_PARAM_STATUSHIDE = 1081,     // in std::u16string account; out int
    QZ_PARAM_WANSIGNIN = 1082,
    QZ_PARAM_OFFLINESIGNIN = 1083,  // in std::u16string account; out int
    QZ_PARAM_WEBBASE = 1084,        // std::u16string
    QZ_PARAM_LOGOURL = 1086,        // std::u16string
    QZ_PARAM_RVS = 1087,            // in int kind: 0 int enabled, 1 address, 2 keyword
    QZ_PARAM_KNOWLEDGEWND = 1090,   // int
    QZ_PARAM_MAINVISIBLE = 1095,    // int
};

// Presences (QZ_PARAM_STATUS).
enum QZPresence : int {
    QZ_STATUS_ONLINE = 0,
    QZ_STATUS_AWAY = 1,
    QZ_STATUS_BUSY = 2,
    QZ_STATUS_HIDDEN = 3,
    QZ_STATUS_OFFLINE = 4,
};

// Sign-in kinds (QZ_PARAM_LOGINKIND).
enum QZLoginKind : int {
    QZ_LOGINKIND_PASSWORD = 0,
    QZ_LOGINKIND_PORTAL = 1,
    QZ_LOGINKIND_TOKEN = 2,
};
