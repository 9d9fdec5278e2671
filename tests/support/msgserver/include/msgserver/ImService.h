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
#include <functional>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "msgserver/ChatRelay.h"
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
    // The sign-on address that the first round hands out.
    std::string SsoUrl() const { return "https://portal.loopback/sso"; }
    uint32_t ServerTime() const { return 1700000000; }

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

private:
    void OnGetOfflineSms(Session& s, const CCmdPacket& p);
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
    uint16_t m_refuse = 0;
    bool m_answerLife = true;
    std::function<void(const Account&)> m_signedIn;
};

}  // namespace msgserver
