// The session service's user records: the server search, one user's record and the password
// change.
#include <algorithm>
#include <cctype>

#include "msgserver/ImService.h"
#include "msgserver/StructureService.h"

namespace msgserver {

namespace {

// Works byte by byte. The cast to unsigned char is needed because tolower is undefined for
// negative values other than EOF, which bytes above 127 can become.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The second argument must already be in lower case, since only the field is converted here. An
// empty field does not match.
bool Holds(const std::string& field, const std::string& lowered) {
    return !field.empty() && Lower(field).find(lowered) != std::string::npos;
}

constexpr size_t kMaxFound = 50;

}  // namespace

void ImService::RegisterUserRecords() {
    m_server.On("XNS_IM", "SEARCH_USER", [this](Session& s, const CCmdPacket& p) { OnSearchUser(s, p); });
    m_server.On("XNS_IM", "GET_USER_ITEM", [this](Session& s, const CCmdPacket& p) { OnGetUserItem(s, p); });
    m_server.On("XNS_IM", "CHANGE_PASSWORD", [this](Session& s, const CCmdPacket& p) { OnChangePassword(s, p); });
    m_server.On("XNS_IM", "UPDATE_USER_INFO", [this](Session& s, const CCmdPacket& p) { OnUpdateUserInfo(s, p); });
}

// A set code is sent as the answer to each password change without touching any password, even
// when it is 0. An empty optional brings back the real check.
void ImService::SetPasswordAnswer(std::optional<uint32_t> code) {
    std::lock_guard<std::mutex> g(m_lock);
    m_passwordAnswer = code;
}

// Gives an empty string for an unknown account.
std::string ImService::PasswordOf(const std::string& account) {
    std::lock_guard<std::mutex> g(m_lock);
    const Account* a = Find(account);
    return a ? a->password : std::string();
}

// Replaces an earlier record with the same userid. The password is cleared first, so the stored
// records do not hold one.
void ImService::SetUserRecord(const tagUserInfo& user) {
    std::lock_guard<std::mutex> g(m_lock);
    tagUserInfo r = user;
    r.password.clear();
    m_records[r.userid] = r;
}

CCmdPacket ImService::UserRecord(const char* cmd, const tagUserInfo& u, uint32_t to) {
    // The structure's record, with what the information window shows besides.
    CCmdPacket p = UserItemPacket(u);
    p.SetXns("XNS_IM");
    p.SetCmd(cmd);
    p.SetFromUID(0);
    p.SetToUID(to);
    p.PutAttribUC("state", u.status);
    p.PutAttrib("nativeplace", u.nativeplace);
    p.PutAttribUL("birthday", u.birthday);
    p.PutAttrib("homepage", u.homepage);
    return p;
}

// Recorded once answered: a wait on its count sees the answers sent before what follows.
void ImService::OnSearchUser(Session& s, const CCmdPacket& p) {
    const std::string keyword = Lower(p.GetAttrib("keyword"));
    // Account names are searched only on request; real name and mobile number are searched in any
    // case.
    const bool account = p.GetAttribUL("browseraccount") == 1;
    std::vector<CCmdPacket> out;
    {
        std::lock_guard<std::mutex> g(m_lock);
        const uint32_t user = UserOf(s.Id());
        // An empty keyword has to be refused here, because it would be found in every filled
        // field. A session that is not signed in gets no results either.
        if (user && !keyword.empty())
            for (const auto& [id, r] : m_records) {
                if (out.size() >= kMaxFound) break;
                if (Holds(r.realname, keyword) || Holds(r.mobile, keyword) || (account && Holds(r.account, keyword)))
                    out.push_back(UserRecord("SEARCH_USER_INFO", r, user));
            }
    }
    // The answers were collected under the lock and are sent after its release.
    for (const CCmdPacket& a : out) s.Reply(a);
    Record(p);
}

void ImService::OnGetUserItem(Session& s, const CCmdPacket& p) {
    Record(p);
    std::optional<CCmdPacket> answer;
    {
        std::lock_guard<std::mutex> g(m_lock);
        const uint32_t user = UserOf(s.Id());
        auto it = m_records.find(p.GetAttribUL("userid"));
        // Without a sign-in or a matching record no answer goes out, though the request is already
        // recorded.
        if (!user || it == m_records.end()) return;
        answer = UserRecord("USER_ITEM", it->second, user);
    }
    s.Reply(*answer);
}

void ImService::OnUpdateUserInfo(Session& s, const CCmdPacket& p) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        const uint32_t user = UserOf(s.Id());
        auto it = m_records.find(user);
        // Only the signed-in user's own record, and never its identity, role or password.
        if (user && it != m_records.end() && p.GetAttribUL("userid") == user) {
            // Each field below is overwritten from the packet without a check for its presence, so
            // a request has to carry them all, not just the changed ones.
            tagUserInfo& r = it->second;
            r.sex = p.GetAttribUC("sex");
            r.birthday = p.GetAttribUL("birthday");
            r.telephone = p.GetAttrib("telephone");
            r.mobile = p.GetAttrib("mobile");
            r.email = p.GetAttrib("email");
            r.position = p.GetAttrib("position");
            r.signature = p.GetAttrib("signature");
            r.nativeplace = p.GetAttrib("nativeplace");
            r.homepage = p.GetAttrib("homepage");
            r.picture = p.GetAttrib("picture");
        }
    }
    // Recorded after the update, so whoever waits for this record finds the new values in place.
    // The client gets no reply.
    Record(p);
}

void ImService::OnChangePassword(Session& s, const CCmdPacket& p) {
    Record(p);
    // Stays 1 unless the change succeeds or a set answer replaces it.
    uint32_t code = 1;
    uint32_t user = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        user = UserOf(s.Id());
        if (!user) return;
        if (m_passwordAnswer) {
            code = *m_passwordAnswer;
        } else {
            // The accounts are not keyed by user id, so the signed-in user's entry is found by a
            // scan. The old password must match exactly and the new one must not be empty;
            // otherwise nothing changes and the code stays 1.
            auto it = std::find_if(m_accounts.begin(), m_accounts.end(),
                                   [&](const auto& e) { return e.second.userid == user; });
            if (it != m_accounts.end() && it->second.password == p.GetAttrib("oldpassword") &&
                !p.GetAttrib("newpassword").empty()) {
                it->second.password = p.GetAttrib("newpassword");
                code = 0;
            }
        }
    }
    CCmdPacket answer("XNS_IM", "CHANGE_PASSWORD", 0, user);
    answer.PutAttribUL("errorcode", code);
    s.Reply(answer);
}

}  // namespace msgserver
