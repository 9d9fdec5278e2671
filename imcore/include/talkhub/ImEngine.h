#pragma once
// The IM core engine as the organisation, contact, group and history windows use it: the
// signed-in state, the server link, the command bus of the hidden main window, the host and
// the engine's named operations. Everything here runs on the UI thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qzbase/CmdPacket.h"
#include "srvlink/DBOrgRecords.h"

class IQZApp;
class ITreeCtrl;
class ITreeMulti;
class CDBManager;

namespace talkhub {

class CDepartMgrCImpl;
class CGroupMgrC;
class CGroupMgrCImpl;
class IGroupItemList;
class IModuleViews;

// Requests of the windows to the hidden main window.
enum EngineMsg : uint32_t {
    EM_SNS_POPUP = 115,            // texts title, address; rect
    EM_SHOW_LEAVEMSG = 1945,       // conversation (kind, id, text)
    EM_DISCARD_LEAVEMSG = 1946,    // conversation (kind, id, text)
    EM_DEPART_TEMPGROUP = 1947,    // wParam department id, lParam 0 or 1
    EM_OPEN_GROUP = 1948,          // wParam group id
    EM_OPEN_TEMPGROUP = 1949,      // wParam temporary-group id
    EM_OPEN_USER = 1950,           // wParam user id
    EM_MOBILEMSG = 1951,           // wParam kind, lParam id; kind 7 with the request record
    EM_MAIL = 1952,                // wParam kind, lParam id
    EM_SENDFILE = 1953,            // wParam kind, lParam id
    EM_USERINFO = 1954,            // wParam user id
    EM_USERCARD = 1955,            // wParam user id; rect
    EM_HISTORY = 1956,             // wParam kind, lParam id
    EM_LOCATEUSER = 1957,          // wParam user id
    EM_STRUCT_REFRESH = 1959,      // (0, 1)
    EM_STRUCT_RELOAD = 1960,       // (0, 1)
    EM_EXITGROUP = 1961,           // lParam group id
    EM_REMOVE_RECENT = 1964,       // wParam kind, lParam id
    EM_SETWINDOWTOP = 1965,        // widget
    EM_USERS_TEMPGROUP = 1966,     // users
    EM_USERS_TEMPGROUP2 = 1967,    // users
    EM_MAIL_USERS = 1968,          // users
    EM_CLOSE_LOADING = 1972,
    EM_DROP_USER = 1973,           // wParam user id (no action)
    EM_PHONEMEETING = 1975,        // wParam kind, lParam id; kind 200 with users
    EM_GET_GROUP_MEMBER = 1976,    // lParam group id
    EM_OPEN_ADDRESS = 2124,        // text1 the address
    EM_COMPANY_CONTACTS = 3136,
};

// One request on the command bus. The record owns what it carries, so a posted request keeps
// its payload until it is handled; a sent one is valid for the call.
struct tagEngineMsg {
    uint32_t id = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    std::u16string text1, text2;       // 115 title and address, 2124 the address, 1945/1946 the key text
    int x = 0, y = 0, cx = 0, cy = 0;  // 115 and 1955: a screen rectangle
    // 1955 from the tree's own timer: the node's row on the screen, which a hover card
    // belongs to (empty: a card that does not follow the cursor).
    int rowX = 0, rowY = 0, rowCx = 0, rowCy = 0;
    std::vector<tagUserInfo> users;    // 1966, 1967, 1968, 1975 (kind 200)
    std::vector<uint32_t> numbers;     // 1951 kind 7: numbers; other lists of ids
    bool flag = false;                 // 1951 kind 7: the open-window flag
    void* widget = nullptr;            // 1965: the QWidget to bring forward (not owned)
};

// The organisation tree of the organisation panel as the department manager fills it.
struct tagOrgTree {
    ITreeCtrl* ctrl = nullptr;     // null: no tree yet
    ITreeMulti* filler = nullptr;  // the tree's filler (its title mode)
    std::function<void()> forgetItems;  // forgets the tree's current and anchor items
};

class IImEngine {
public:
    virtual ~IImEngine() = default;

    // State of the hidden main window.
    virtual uint32_t OwnUserId() = 0;
    // The login reply's "systemtype"; 3 addresses whole departments.
    virtual uint32_t SystemType() = 0;
    virtual bool HasAddressBook() = 0;
    virtual bool IsSignedIn() = 0;

    // Queues a copy for the server; false (dropped) while there is no server link.
    virtual bool SendData(const CCmdPacket& packet) = 0;

    // The command bus: a request handled at once (its result), or handed over later.
    virtual intptr_t SendEngineMsg(const tagEngineMsg& msg) = 0;
    virtual void PostEngineMsg(tagEngineMsg msg) = 0;

    // The host ("QZ"): queries and sets with their records, the signed-in user's record and
    // permission items (query 1055; 0 when not answered).
    virtual int HostQuery(int id, void* in, void* out) = 0;
    virtual int HostSet(int id, void* in, void* value) = 0;
    virtual tagUserInfo LocalUser() = 0;
    virtual int PermissionValue(int item) = 0;
    // A query to the address book ("contact"); 0 when it is not there.
    virtual int QueryContact(int, void*, void*) { return 0; }

    // The IM store (null in a test engine without one).
    virtual CDBManager* Store() = 0;
    // The windows and later steps the engine drives.
    virtual IModuleViews& Views() = 0;
    // The department manager's window registry.
    virtual CDepartMgrCImpl* DepartRegistry() = 0;
    // The work-group manager (null before the managers exist), its window side and the
    // group panel (null while there is none).
    virtual CGroupMgrC* GroupManager() = 0;
    virtual CGroupMgrCImpl* GroupWindows() = 0;
    virtual IGroupItemList* GroupPanel() = 0;
    virtual tagOrgTree OrganisationTree() = 0;

    // Named operations.
    // An event for the chat library ("_ChatmsgRecMsg" = kind); 0 without one.
    virtual int SendToChatMsgManager(uint32_t kind, void* data, void* value) = 0;
    // Queues a packet as a waiting message under key and kind; with store it is kept in the
    // store's waiting messages, with popup announced by the notifier and the tray.
    virtual void AddCmdPacketToVector(const CCmdPacket& packet, uint32_t key, const std::string& text, uint32_t kind,
                                      bool popup, bool store) = 0;
    // Acknowledges a received line: kind 1 one-to-one, 2 work group, 3 temporary group.
    virtual bool SendOk(uint32_t msgid, int kind) = 0;
    // The message sound (key "SoundMsg"), when both sound settings are on.
    virtual void PlayMsgSound() = 0;
    // Seconds since 1970 on the engine's clock.
    virtual uint32_t Now() = 0;
    // kind 1 departments, 2 work groups: their member states have arrived.
    virtual void AddStatusArrived(int kind, uint32_t id) = 0;
    virtual bool IsGroupStatusFetched(uint32_t groupid) = 0;
    // "DEPART_ONLINE_COUNT" to the department card while it exists.
    virtual void OnDepartOnlineCount(const CCmdPacket& packet) = 0;
    // "GET_DEPART_USER_COUNT" of a member-picking request of a work group.
    virtual void OnDepartUserCount(const CCmdPacket& packet) = 0;
    // "GET_DEPART_USER_EMAIL": the addresses joined with ";" to the mail program.
    virtual void MailToDepartUsers(const CCmdPacket& packet) = 0;
    virtual void CountAppUse(const std::u16string& name) = 0;
    // The search panel shows its results over the contacts pane (the panels and their
    // buttons give way), or shows them no longer.
    virtual void EnterSearchView() {}
    virtual void LeaveSearchView() {}
};

}  // namespace talkhub
