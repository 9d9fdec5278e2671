#pragma once
// One-to-one chat lines between the connections of a loopback messaging server. A connection
// belongs to its signed-in user (BindUser, or a bare "XNS_IM" "LOGIN" with "userid" until a
// sign-in handler of the server's own replaces that one); the relay forces "fromuid" to that
// user and adds "time" (seconds since 1970) when it is missing.
//   "MESSAGE": held for the recipient, answered "SEND_OK" with the sender's "msgid",
//     forwarded with the relay's own "msgid" to the recipient when bound, and released by
//     the recipient's "SEND_OK" with that number.
//   "GET_USER_LEAVE_MSG": the held lines of the asking user as "FETCH_LEAVEWORD"
//     ("offlineflag" 1), released, then "USER_LEAVE_MSG_END"; lines already forwarded on
//     the asking connection stay held for their "SEND_OK" and are not sent twice.
//     Lines of other services for the user (SetLeaveExtras) follow the held ones, as they are.
//   "USER_DATA": forwarded to bound recipients only; without one it is recorded and dropped.
//     The call commands "CALL", "CALL_ACK", "ANSWER" and "HUANGUP" go the same way.
//   "XNS_GROUP" "GROUP_MSG": from a member of the group ("groupid") only; answered "SEND_OK"
//     (XNS_GROUP) with the sender's "msgid" and held for every other member, departments
//     expanded, each copy with a "msgid" of its own, forwarded to the members that are bound
//     and released by their "SEND_OK" (XNS_GROUP); held copies come back as "FETCH_LEAVEWORD"
//     in XNS_GROUP at the member's "GET_USER_LEAVE_MSG".
//   "XNS_TEMP_GROUP": "CREATE_TEMP_GROUP" numbered (from 5001) and answered with the
//     sender's "clientgroupid", the creator its first member; "JOIN_TEMP_GROUP",
//     "EXIT_TEMP_GROUP" ("fromuid") and "EDIT_GROUP_NAME" from a member, announced to every
//     member (a joining member included, a leaving one too); "GET_TEMP_GROUP_MEMBER" answered
//     with one item per member and "GET_TEMP_GROUP_MEMBER_FINISH"; "TEMP_GROUP_MSG" held and
//     replayed like "GROUP_MSG" (departments expanded by SetDepartUsers), answered and
//     released by "SEND_OK" in XNS_TEMP_GROUP.
// Lines from a connection without a user are recorded and dropped.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "msgserver/MsgServer.h"

namespace msgserver {

class ChatRelay {
public:
    // Registers the relay's handlers on the server; the server must outlive the relay's use.
    explicit ChatRelay(Server& server);
    ChatRelay(const ChatRelay&) = delete;
    ChatRelay& operator=(const ChatRelay&) = delete;

    void BindUser(size_t conn, uint32_t userid);
    // The users of a group, departments expanded; called outside the relay's lock. Without
    // it every group line is dropped.
    using GroupUsers = std::function<std::vector<uint32_t>(uint32_t groupid)>;
    void SetGroupUsers(GroupUsers users);
    // The users of a department, for temporary groups with departments.
    using DepartUsers = std::function<std::vector<uint32_t>(uint32_t departid)>;
    void SetDepartUsers(DepartUsers users);
    // The members of a temporary group as (type, id).
    std::vector<std::pair<uint32_t, uint32_t>> TempMembers(uint32_t groupid);
    // The connection the user is bound to, if any.
    bool ConnOf(uint32_t userid, size_t& conn);
    // The users of a work group (sendType 2) or a temporary group (3), departments expanded.
    std::vector<uint32_t> GroupMembers(uint8_t sendType, uint32_t groupid);
    // More lines for a user's "GET_USER_LEAVE_MSG", sent after the held ones and before its
    // end; called outside the relay's lock.
    using LeaveExtras = std::function<std::vector<CCmdPacket>(uint32_t userid)>;
    void SetLeaveExtras(LeaveExtras extras);
    // Called (outside the lock) whenever a connection is bound to its user.
    using BindHook = std::function<void(uint32_t userid, size_t conn)>;
    void SetBindHook(BindHook hook);
    // The next line with this command is swallowed: recorded, neither answered nor forwarded.
    void SwallowNext(const std::string& cmd);
    // The next line with this command is swallowed and the link it came on closed, as a link
    // lost in the middle of a send.
    void CloseOnNext(const std::string& cmd);

    // A line held for its recipient ("touid") as if sent while the recipient was away.
    void Leave(CCmdPacket line);
    // Lines held for a user, in arrival order (with the relay's "msgid").
    std::vector<CCmdPacket> Held(uint32_t userid);
    // Lines that were dropped or swallowed.
    std::vector<CCmdPacket> Dropped();
    // Waits until pred holds under the relay's lock.
    bool WaitHeldCount(uint32_t userid, size_t n, std::chrono::milliseconds timeout = 5s);

private:
    struct Held_ {
        uint32_t msgid;
        CCmdPacket packet;
        bool forwarded;
        size_t conn;  // where it was forwarded
    };
    void OnLogin(Session& s, const CCmdPacket& p);
    void OnMessage(Session& s, const CCmdPacket& p);
    void OnSendOk(Session& s, const CCmdPacket& p);
    void OnLeaveMsg(Session& s, const CCmdPacket& p);
    void OnUserData(Session& s, const CCmdPacket& p);
    void OnGroupMsg(Session& s, const CCmdPacket& p);
    void OnTempGroup(Session& s, const CCmdPacket& p);
    // The persons of a temporary group, departments expanded (called without the lock).
    std::vector<uint32_t> TempUsers(uint32_t groupid);
    // Held and forwarded like a group line; the bound copies to push.
    void Fan(const CCmdPacket& p, const std::vector<uint32_t>& members, uint32_t sender,
             std::vector<std::pair<size_t, CCmdPacket>>& out);
    // The sender's user, "fromuid" forced and "time" added; false (recorded) when the line is
    // to be dropped, with close set when its link is to be closed too.
    bool Prepare(Session& s, CCmdPacket& p, bool* close = nullptr);

    Server& m_server;
    std::mutex m_lock;
    std::condition_variable m_cond;
    std::map<size_t, uint32_t> m_connUser;
    std::map<uint32_t, size_t> m_userConn;
    std::map<uint32_t, std::vector<Held_>> m_held;
    std::vector<CCmdPacket> m_dropped;
    std::vector<std::string> m_swallow;
    std::vector<std::string> m_closeOn;
    uint32_t m_nextMsgId = 1;
    GroupUsers m_groupUsers;
    DepartUsers m_departUsers;
    BindHook m_bindHook;
    LeaveExtras m_leaveExtras;
    struct TempGroup_ {
        std::string name;
        std::vector<std::pair<uint32_t, uint32_t>> members;  // (type, id)
    };
    std::map<uint32_t, TempGroup_> m_temp;
    uint32_t m_nextTempGroup = 5001;
};

}  // namespace msgserver
