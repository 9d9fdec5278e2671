#pragma once
// The messaging server's session service for the accounts of an organisation: sign-in in
// its three forms, refusals, keep-alive answers, presence between sessions, member-status
// batches and the kick-out of the older session of an account. Its signed-in sessions are
// the users of the server's chat relay.
//   LOGIN "logintype" 0: "username" and "userpass" against the account's password.
//   LOGIN "logintype" 1: "logininfo" is the encoded sign-on parameter (Base64 of the sign-on
//     address, the account, the server time and the client time, one per line). Without the
//     service's sign-on address in it (the first round) the answer is a LOGIN "logintype" 1
//     with the sign-on record; with it (the second round) the account named there signs in.
//   LOGIN "logintype" 3: "username" and "logininfo" against the account's token.
// A sign-in first gets LOCAL_NAT_ADDR and LOCAL_USER_INFO, then LOGIN "ret" 0 from the user.
// Refusals: unknown account 3, wrong password or token 4, or the code set with Refuse.
#include <condition_variable>
#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "msgserver/ChatRelay.h"
#include "ContactBook.h"
#include "NoteBook.h"
#include "srvlink/DBOrgRecords.h"
#include "msgserver/MsgServer.h"

namespace orgfixture {
struct Org;
}

namespace msgserver {

// A small organisation for sessions: six departments, twelve users, one work group.
orgfixture::Org SmallOrg();
// Base64 (RFC 4648) decoded; "" for text outside the alphabet.
std::string DecodeBase64(const std::string& in);

class ImService {
public:
    struct Account {
        uint32_t userid = 0;
        std::string account;
        std::string realname;
        std::string password;
        std::string token;
        std::string domain = "corp";
        uint8_t status = 4;  // the presence the server keeps (4 offline)
        uint32_t departid = 0;  // the default department, in LOCAL_USER_INFO when set
    };

    // Registers the handlers on the server (after the relay, whose sign-in it replaces). The
    // server calls them on its thread: it must be stopped before the service goes.
    ImService(Server& server, ChatRelay& relay);
    // Every user of the organisation, password "pw-<account>" and token "tk-<account>".
    void AddOrg(const orgfixture::Org& org);
    void AddAccount(Account account);

    // Called on the server thread after each accepted sign-in.
    void OnSignedIn(std::function<void(const Account& account)> observer);
    // The next sign-ins of any account are refused with this code (0 ends it).
    void Refuse(uint16_t code);
    // false: LIFE is recorded but not answered.
    void AnswerLife(bool on);
    // "systemtype" and "updatestructure" of the next sign-in answers (3: the large organisation).
    void SetSystemType(uint32_t type, bool updateStructure);
    // "userpermission" of the next sign-in answers, one character (or number) per right in the
    // client's order; empty sends none, and the client keeps its own defaults.
    void SetPermission(std::string permission);
    // The sign-on address that the first round hands out.
    std::string SsoUrl() const { return "https://portal.loopback/sso"; }
    // The time the server tells its clients: fixed for tests, the clock for a demo run.
    uint32_t ServerTime() const;
    void UseSystemClock(bool on) { m_systemClock = on; }

    // Signed-in sessions.
    bool ConnOf(uint32_t userid, size_t& conn);
    uint32_t PresenceOf(uint32_t userid);
    // The presence of every account, by user id.
    std::map<uint32_t, uint8_t> Presences();
    // Waits until the user is signed in on some connection (and, when given, not on that one).
    bool WaitSignedIn(uint32_t userid, std::optional<size_t> notOn = std::nullopt,
                      std::chrono::milliseconds timeout = 5s);
    // A presence change of a user as the server tells it to every other signed-in session.
    void SetPresence(uint32_t userid, uint8_t status, uint32_t online = 0);
    // Number of packets of that command received on all connections.
    size_t Count(const std::string& cmd);
    std::vector<CCmdPacket> Received(const std::string& cmd);
    bool WaitCount(const std::string& cmd, size_t n, std::chrono::milliseconds timeout = 5s);
    // Offline short messages for a user: each GET_OFFLINE_SMS is answered with the next one
    // (as a GET_OFFLINE_SMS packet), then with GET_OFFLINE_SMS_FINISH.
    void AddOfflineSms(uint32_t userid, CCmdPacket sms);
    // Organisation changes that UPDATE_DEPART answers: a "DEPART_ITEM" (by its "parentid")
    // or a "DEPART_MEMBER_ITEM" (by its "departid") goes to a client asking for that
    // department with an "updatetime" below the change's own.
    void AddDepartChange(CCmdPacket change);

    // Work groups of the organisation, answered in "XNS_GROUP":
    //   ADD_GROUP, MODIFY_GROUP: GROUP_ITEM to the members (a new group's creator is the
    //     sender, its id follows every id given before);
    //   DELETE_GROUP: DELETE_GROUP to the members; EXIT_GROUP: DELETE_GROUP to the leaver and
    //     DELETE_GROUP_MEMBER ("userid", "type" 0, and memberid0) to the others;
    //   ADD_GROUP_MEMBER, DELETE_GROUP_MEMBER: the members changed (by the creator or a
    //     manager only), one packet per user or department ("userid", "type" 0 person or 1
    //     department, "membertype") to every member before and after, and to the sender one
    //     GROUP_MEMBER_ITEM per user ("valid" 1 added, 0 removed);
    //   SET_MEMBER_TYPE: from the creator or a manager, "memberid" becomes "manager" or
    //     (for "normal") an ordinary member, and the packet goes to every member;
    //   FETCH_GROUP_TYPE: one GROUP_TYPE_ITEM per type;
    //   GET_GROUP_MEMBER: one GROUP_MEMBER_ITEM per member and department ("type" 1), and
    //     "valid" 0 for each user removed since, then GET_GROUP_MEMBER_FINISH;
    //   SEARCH_GROUP: SEARCH_GROUP_ITEM for every group whose name holds "keyword", then
    //     SEARCH_GROUP_ITEM_FINISH;
    //   JOIN_GROUP: to the group's creator and managers; JOIN_GROUP_ACK: to the applicant
    //     ("userid"), who joins when "rec" is "1";
    //   GET_DEPART_USER_COUNT: "usercount" = the distinct users of the departments of
    //     "departlist", with "requestid", "departlist" and "issingledlg" as asked.
    // Received short messages, JOIN_GROUP and application events reach a session as the test
    // scripts them, with PushTo.
    // Every packet goes only to members that are signed in.
    struct GroupType {
        uint32_t id = 0;
        std::string name;
        uint32_t parentid = 0;
    };
    void SetGroupTypes(std::vector<GroupType> types);
    // A work group with its members' roles and its member departments, as the organisation
    // would hold it. The relay's group lines reach its users, departments expanded.
    struct GroupSpec {
        uint32_t id = 0;
        std::string name;
        uint32_t creator = 0;
        std::string bulletin;
        std::map<uint32_t, std::string> members;  // user -> "creator", "manager" or ""
        std::set<uint32_t> departs;
    };
    void AddGroup(const GroupSpec& spec);
    // Users a group line reaches: the members and the users of its departments.
    std::vector<uint32_t> GroupUsersOf(uint32_t groupid);
    // The members of a group with their roles ("creator", "manager" or "").
    std::map<uint32_t, std::string> GroupMembersOf(uint32_t groupid);
    bool HasGroup(uint32_t groupid);
    // A packet to the user's session as the server sends it; false when not signed in.
    bool PushTo(uint32_t userid, const CCmdPacket& packet);
    // Broadcasts ("XNS_IM"), from a signed-in sender only; "fromuid", "time" and, from the
    // sender's record, "username", "depart" and "sex" set by the server:
    //   SEND_USER_BROADCAST: to "userid"; SEND_DEPARTMENT_BROADCAST: to every user of
    //     "departmentid" and of the departments below it (a mirror's members included), the
    //     sender left out. A recipient whose link is open gets it at once; with "type" 2 (all
    //     users) an off-line one gets it, with "offlineflag" 1, among the answers to the next
    //     GET_USER_LEAVE_MSG; "type" 1 (on-line users only) reaches nobody off-line.
    // Short messages: SEND_SMS is answered as the mobile gateway would, one SMS_STATUS
    //   ("phone", "msg", "error") per number: the mobiles of "userid" (users without one are
    //   left out), the members' mobiles of "departid" and every number of "userphone";
    //   "error" 0 sent, 2 for a number that is no telephone number.
    // Broadcasts waiting for an off-line user, in arrival order.
    std::vector<CCmdPacket> WaitingBroadcasts(uint32_t userid);
    // The accounts' notes ("XNS_NOTE"): NET_NOTE_INFO is stored or deleted and confirmed
    // with UPLOAD_NOTE_OK, DOWNLOAD_NET_NOTE is answered with the changes since its time and
    // DOWNLOAD_OVER. The book is read and changed under the service's lock.
    template <class F>
    auto WithNotes(F f) {
        std::lock_guard<std::mutex> g(m_lock);
        return f(m_notes);
    }
    // true: note commands are recorded and not answered.
    void NoteSilence(bool on);
    // The personal address books ("XNS_QZ_CONTACT"): each command is answered to the sender's
    // session from its book; C2S_ADD_CONTACT_CARD goes to every signed-in user of "userid" as
    // S2C_CONTACT_CARD with the card's fields. A copy of a user's book:
    std::map<uint32_t, ContactBook::Attribs> PersonalContacts(uint32_t userid);
    // Stores a contact of the fields in the user's book as the user's own addition would
    // (id 0 gets the book's next id); the user's sessions are not told.
    void AddPersonalContact(uint32_t userid, const ContactBook::Attribs& fields);
    // After this many more note answers the connection that asked is closed (0 ends it).
    void DropNotesAfter(size_t answers);
    // Users' records and passwords ("XNS_IM"):
    //   SEARCH_USER: one SEARCH_USER_INFO per user whose full name or mobile, or with
    //     "browseraccount" 1 also the account, holds "keyword" (letter case ignored), at most 50;
    //   GET_USER_ITEM: the USER_ITEM of "userid" (nothing for an unknown id);
    //   CHANGE_PASSWORD: "errorcode" 0 when "oldpassword" is the sender's password, which
    //     becomes "newpassword", else 1; a code set with SetPasswordAnswer is answered instead
    //     and nothing changes.
    void SetPasswordAnswer(std::optional<uint32_t> code);
    std::string PasswordOf(const std::string& account);
    // A user's record as GET_USER_ITEM and SEARCH_USER answer it (added or replaced).
    void SetUserRecord(const tagUserInfo& user);
    // Sends the note's SMART_NOTICE to the signed-in sessions of its persons; the number sent.
    size_t SendSmartNotices(uint32_t account, const std::string& guid);

private:
    std::atomic<bool> m_systemClock{false};
    struct GroupRecord {
        uint32_t id = 0;
        std::string name;
        uint32_t creator = 0;
        uint32_t type = 0;
        std::string bulletin;
        std::string theme;
        uint32_t time = 0;
        std::map<uint32_t, std::string> members;
        std::set<uint32_t> departs;
        std::set<uint32_t> removed;  // users left or removed, "valid" 0 in the member lists
    };
    bool CanManage(const GroupRecord& g, uint32_t user) const;
    void RegisterGroups();
    // "XNS_COMMON_CONTACT": each change comes back to the user as its notice.
    void RegisterCommonContacts();
    void OnCommonContact(Session& s, const CCmdPacket& p);
    void OnGroupRequest(Session& s, const CCmdPacket& p);
    // "GET_DEPART_USER_COUNT": the distinct users of the listed departments.
    void OnDepartUserCount(Session& s, const CCmdPacket& p);
    CCmdPacket GroupItem(const GroupRecord& g);
    // The signed-in members' connections (under the lock).
    std::vector<size_t> MemberConns(const GroupRecord& g, uint32_t except = 0);

    void RegisterUserRecords();
    void RegisterPersonalContacts();
    void OnPersonalContact(Session& s, const CCmdPacket& p);
    void OnSearchUser(Session& s, const CCmdPacket& p);
    void OnGetUserItem(Session& s, const CCmdPacket& p);
    void OnChangePassword(Session& s, const CCmdPacket& p);
    // The signed-in user's own record edited (signature, contact details); kept for the next
    // sign-in and the others' look-ups.
    void OnUpdateUserInfo(Session& s, const CCmdPacket& p);
    static CCmdPacket UserRecord(const char* cmd, const tagUserInfo& u, uint32_t to);

    void OnGetOfflineSms(Session& s, const CCmdPacket& p);
    void RegisterBroadcasts();
    void OnBroadcast(Session& s, const CCmdPacket& p);
    void OnSendSms(Session& s, const CCmdPacket& p);
    // The users of a department and of those below it (under the lock).
    std::set<uint32_t> UsersBelow(uint32_t departid);
    // The connection of a signed-in user whose link is still open.
    bool OpenConnOf(uint32_t userid, size_t& conn);
    void OnNote(Session& s, const CCmdPacket& p);
    void OnUpdateDepart(Session& s, const CCmdPacket& p);
    void OnDepartOnlineCount(Session& s, const CCmdPacket& p);
    void OnDepartOnlineList(Session& s, const CCmdPacket& p);
    // The accounts of a department (0: every account), by account.
    std::vector<Account> DepartAccounts(uint32_t departid);
    void OnLogin(Session& s, const CCmdPacket& p);
    void Accept(Session& s, const Account& a, uint8_t status);
    void OnLife(Session& s, const CCmdPacket& p);
    void OnStatus(Session& s, const CCmdPacket& p);
    void OnGetStatus(Session& s, const CCmdPacket& p);
    void Record(const CCmdPacket& p);
    const Account* Find(const std::string& account);
    uint32_t UserOf(size_t conn);

    Server& m_server;
    ChatRelay& m_relay;
    std::mutex m_lock;
    std::condition_variable m_cond;
    std::map<std::string, Account> m_accounts;  // by upper-cased account
    std::map<uint32_t, size_t> m_userConn;
    std::map<size_t, uint32_t> m_connUser;
    std::map<std::string, std::vector<CCmdPacket>> m_received;
    std::map<uint32_t, std::set<uint32_t>> m_departUsers;
    std::map<uint32_t, std::set<uint32_t>> m_groupUsers;
    std::map<uint32_t, std::vector<CCmdPacket>> m_offlineSms;
    std::map<uint32_t, std::vector<CCmdPacket>> m_offlineBroadcasts;
    // The department tree: parent by department, and a mirror's real department.
    std::map<uint32_t, uint32_t> m_departParent;
    std::map<uint32_t, uint32_t> m_departMirror;
    std::vector<CCmdPacket> m_departChanges;
    uint16_t m_refuse = 0;
    bool m_answerLife = true;
    std::function<void(const Account&)> m_signedIn;
    uint32_t m_systemType = 0;
    bool m_updateStructure = false;
    std::string m_permission;
    std::map<uint32_t, GroupRecord> m_groups;
    uint32_t m_lastGroupId = 5000;  // ids are never given twice
    // Common-contact groups by user: id -> name; ids never given twice.
    std::map<uint32_t, std::map<uint32_t, std::string>> m_commonGroups;
    uint32_t m_lastCommonGroup = 100;
    std::map<uint32_t, std::string> m_realnames;
    std::vector<GroupType> m_groupTypes = {{1, "部门群", 0}, {2, "项目群", 0}, {3, "兴趣群", 0}, {4, "读书会", 3}};
    NoteBook m_notes;
    ContactBook m_personal;
    std::map<uint32_t, tagUserInfo> m_records;
    std::optional<uint32_t> m_passwordAnswer;
    bool m_noteSilence = false;
    size_t m_noteDropAfter = 0;
};

}  // namespace msgserver
