/*
 * Holds the shell's session state behind Query and Set, which take a numeric id and untyped
 * pointers whose real type depends on that id. A sign-in reply arrives through Set, is merged and
 * parsed into the permission map, and leaves three options in the account's Config.ini, where they
 * are read while the IM module is not signed in. The account's folder is worked out from account
 * and server address, so both must be set before it is asked for. m_lock has to be re-entrant: Set
 * holds it while OnLoginReply, ParsePermission and FolderOf take it again.
 */
#include "qzshell/QZParamter.h"

#include <QCoreApplication>
#include <QObject>

#include <filesystem>

#include "ShellLog.h"
#include "qzbase/CmdPacket.h"
#include "qzbase/HttpRequest.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZPath.h"
#include "qzbase/StoreKeys.h"
#include "qzshell/StoreKeys.h"
#include "qzbase/QZText.h"
#include "qzplatform/HiddenWindow.h"
#include "qzui/QZSkin.h"

using QZ_Base::UnicodeToUtf8;
using QZ_Base::Utf8ToUnicode;
using qzshell::Log;

namespace {

// One field of the permission string.
struct PermField {
    int pos;
    int width;
    int id;
    bool number;
};

// The rows follow each other by pos without gap or overlap, and MergePermission depends on it: it
// appends one piece per row, so a row out of place would shift the later ones. Position 3 with
// width 2, for instance, is followed by position 5.
constexpr PermField kFields[] = {
    {0, 1, 1056, false},  {1, 1, 1057, false},  {2, 1, 1058, false},  {3, 2, 1059, true},
    {5, 1, 1060, false},  {6, 1, 1061, false},  {7, 2, 1064, true},   {9, 1, 1065, false},
    {10, 1, 1066, false}, {11, 1, 1067, false}, {12, 1, 1068, false}, {13, 1, 1069, false},
    {14, 1, 1070, false}, {15, 1, 1071, false}, {16, 1, 1072, false}, {17, 1, 1073, false},
    {18, 1, 1074, false}, {19, 1, 1082, false}, {20, 1, 1083, false}, {21, 1, 1063, false},
    {22, 1, 1076, false}, {23, 1, 1077, false}, {24, 3, 1062, true},  {27, 1, 1081, false},
    {28, 1, 1075, false}, {29, 1, 1078, false}, {30, 1, 1079, true},  {31, 1, 1080, true},
    {32, 1, 1084, false}, {33, 1, 1085, false}, {34, 1, 1086, false}, {35, 1, 1088, false},
    {36, 1, 1089, false},
};
constexpr size_t kPermLength = 37;

constexpr int kGranted[] = {1056, 1057, 1058, 1060, 1061, 1063, 1065, 1066, 1067, 1068, 1069, 1070, 1071,
                            1072, 1073, 1074, 1076, 1077, 1078, 1082, 1083, 1084};
constexpr int kDenied[] = {1059, 1062, 1064, 1075, 1079, 1080, 1081, 1085, 1086, 1088, 1089};

// Missing characters of a short string read as "0".
std::string Padded(const std::string& s) {
    std::string r = s;
    if (r.size() < kPermLength) r.append(kPermLength - r.size(), '0');
    return r;
}

// Reads leading digits and stops at the first other character: "05" gives 5, "1x" gives 1, an
// empty piece gives 0. Pieces are at most three characters wide, so the int cannot overflow.
int Number(const std::string& piece) {
    int v = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') break;
        v = v * 10 + (c - '0');
    }
    return v;
}

// An account folder name must stay one path component.
bool SafeComponent(const std::u16string& name) {
    if (name.empty() || name == u"." || name.find(u"..") != std::u16string::npos) return false;
    // The explicit length 3 keeps the NUL in the set; built from the bare literal, the string
    // would end before it.
    return name.find_first_of(std::u16string(u"/\\\0", 3)) == std::u16string::npos;
}

std::u16string WithoutLeadingDot(const std::string& d) {
    return Utf8ToUnicode(!d.empty() && d[0] == '.' ? d.substr(1) : d);
}

// The cast is unchecked: the caller of Query or Set must pass a pointer to exactly the type that
// the case for its id names.
template <typename T>
T* As(void* p) {
    return static_cast<T*>(p);
}

}  // namespace

// The monotonic clock does not move when the system time is changed. CYRB by default stamps its
// expiries with this same function, so AutoSsoTran can compare them with m_clock directly.
uint64_t CQZParamter::SteadyMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

CQZParamter::CQZParamter(tagSettingsRecord* settings) : m_settings(settings), m_clock(&CQZParamter::SteadyMs) {
    LoadDefaultPermissions();
}

void CQZParamter::SetHost(CQZParamterHost host) {
    CAutoLock lock(&m_lock);
    m_host = std::move(host);
}

void CQZParamter::SetClock(Clock clock) {
    CAutoLock lock(&m_lock);
    m_clock = clock ? std::move(clock) : Clock(&CQZParamter::SteadyMs);
}

void CQZParamter::LoadDefaultPermissions() {
    for (int id : kGranted) m_permissions[id] = 1;
    for (int id : kDenied) m_permissions[id] = 0;
}

void CQZParamter::SetIMSignedIn(bool on) {
    CAutoLock lock(&m_lock);
    m_imSignedIn = on;
}

bool CQZParamter::IsIMSignedIn() {
    CAutoLock lock(&m_lock);
    return m_imSignedIn;
}

// An unknown id reads as 0 and is entered in the map as such. No lock is taken here, so callers
// must hold m_lock.
int CQZParamter::PermissionValue(int id) {
    auto it = m_permissions.find(id);
    if (it == m_permissions.end()) it = m_permissions.emplace(id, 0).first;
    return it->second;
}

// Returns 0 for a null out or an unknown id, otherwise 1. A 1 does not promise that out was
// written: a missing tab list, missing settings or an unknown kind leave it as it was, so callers
// should initialise it.
int CQZParamter::Query(int id, void* in, void* out) {
    if (!out) return 0;
    std::function<bool()> visible;
    {
        CAutoLock lock(&m_lock);
        switch (id) {
        case QZ_PARAM_LANGUAGE:
            *As<int>(out) = CQZSkin::GetInstance()->m_nLangSet;
            return 1;
        case QZ_PARAM_SKIN:
            *As<int>(out) = CQZSkin::GetInstance()->m_nSkinSet;
            return 1;
        case QZ_PARAM_VERSION:
            *As<std::u16string>(out) = m_version;
            return 1;
        case QZ_PARAM_SERVER:
            *As<tagServerInfo>(out) = m_server;
            return 1;
        case QZ_PARAM_TABLIST:
            if (m_settings && !m_settings->tabList.empty()) *As<std::vector<tagTabPanel>>(out) = m_settings->tabList;
            return 1;
        case QZ_PARAM_STATUS:
            *As<int>(out) = m_status;
            return 1;
        case QZ_PARAM_USERINFO:
            if (m_settings) *As<tagUserInfo>(out) = m_settings->block.user;
            return 1;
        case QZ_PARAM_USERFOLDER:
            *As<std::u16string>(out) = GetUserFolder();
            return 1;
        case QZ_PARAM_COMPANY:
            *As<std::u16string>(out) = m_company;
            return 1;
        case QZ_PARAM_MICROBLOG:
        case QZ_PARAM_MININEWS: {
            // The kind also decides the type of out: 0, or a null in, writes an int that is 1 only
            // when both the permission and the server's switch are on; 1 writes the address as a
            // string.
            int kind = in ? *As<int>(in) : 0;
            bool blog = id == QZ_PARAM_MICROBLOG;
            if (kind == 0)
                *As<int>(out) = PermissionValue(blog ? 1077 : 1076) != 0 && (blog ? m_microBlog : m_miniNews);
            else if (kind == 1)
                *As<std::u16string>(out) = blog ? m_microBlogUrl : m_miniNewsUrl;
            return 1;
        }
        case QZ_PARAM_SSOINFO:
            *As<std::vector<tagSsoInfo>>(out) = m_sso;
            return 1;
        case QZ_PARAM_SSOURL:
            AutoSsoTran(static_cast<QObject*>(in), *As<std::u16string>(out));
            return 1;
        case QZ_PARAM_PASSWORD:
            *As<std::u16string>(out) = m_password;
            return 1;
        case QZ_PARAM_ACCOUNT:
            *As<std::u16string>(out) = m_account;
            return 1;
        case QZ_PARAM_ONLINE:
            // A stored flag of 1 wins over the value in memory and is copied into it; setting
            // QZ_PARAM_ONLINE to 0 clears both.
            if (m_settings && m_settings->block.online == 1) m_online = 1;
            *As<int>(out) = m_online;
            return 1;
        case QZ_PARAM_LOGINKIND:
            *As<int>(out) = m_loginKind;
            return 1;
        case QZ_PARAM_APPINDEX:
            *As<std::vector<tagEnterpriseNotice>>(out) = m_appIndex;
            return 1;
        case QZ_PARAM_PERMISSION: {
            int perm = in ? *As<int>(in) : 0;
            if (perm == QZ_PARAM_STATUSHIDE || perm == QZ_PARAM_WANSIGNIN || perm == QZ_PARAM_OFFLINESIGNIN)
                *As<int>(out) = AccountOption(perm, m_account);
            else if (perm == 1086)
                *As<int>(out) = PermissionValue(1086) != 0 && !m_rvsUrl.empty();
            else
                *As<int>(out) = PermissionValue(perm);
            return 1;
        }
        // Here `in` is an account name, so the option can be asked for an account other than the
        // current one; null means the current one.
        case QZ_PARAM_STATUSHIDE:
        case QZ_PARAM_OFFLINESIGNIN:
            *As<int>(out) = AccountOption(id, in ? *As<std::u16string>(in) : m_account);
            return 1;
        case QZ_PARAM_WEBBASE:
            *As<std::u16string>(out) = m_webBase;
            return 1;
        case QZ_PARAM_LOGOURL:
            *As<std::u16string>(out) = m_logoUrl;
            return 1;
        case QZ_PARAM_RVS: {
            int kind = in ? *As<int>(in) : 0;
            if (kind == 0) *As<int>(out) = PermissionValue(1086) != 0 && !m_rvsUrl.empty();
            else if (kind == 1) *As<std::u16string>(out) = m_rvsUrl;
            else if (kind == 2) *As<std::u16string>(out) = m_rvsKeyword;
            return 1;
        }
        case QZ_PARAM_KNOWLEDGEWND:
            *As<int>(out) = m_knowledgeWnd;
            return 1;
        case QZ_PARAM_MAINVISIBLE:
            visible = m_host.mainWindowVisible;
            break;
        default:
            return 0;
        }
    }
    *As<int>(out) = visible && visible() ? 1 : 0;
    return 1;
}

// Reads value during the call and keeps no pointer to it. Returns 1 for a known id even when there
// are no settings or no callback to act on.
int CQZParamter::Set(int id, void* in, void* value) {
    (void)in;
    if (!value) return 0;
    // Host callbacks are stored here with copies of their data and run after the locked block;
    // called inside the switch, they would run host code under the lock taken there.
    std::function<void()> after;
    {
        CAutoLock lock(&m_lock);
        switch (id) {
        case QZ_PARAM_LANGUAGE:
            CQZSkin::GetInstance()->m_nLangSet = *As<int>(value);
            break;
        case QZ_PARAM_SKIN:
            CQZSkin::GetInstance()->m_nSkinSet = *As<int>(value);
            break;
        case QZ_PARAM_VERSION:
            m_version = *As<std::u16string>(value);
            break;
        case QZ_PARAM_SERVER:
            m_server = *As<tagServerInfo>(value);
            break;
        case QZ_PARAM_TABLIST: {
            auto& list = *As<std::vector<tagTabPanel>>(value);
            if (m_settings && !list.empty()) m_settings->tabList = list;
            break;
        }
        case QZ_PARAM_STATUS: {
            m_status = *As<int>(value);
            int status = m_status;
            if (m_host.statusChanged) after = [f = m_host.statusChanged, status] { f(status); };
            break;
        }
        case QZ_PARAM_USERINFO:
            if (m_settings) m_settings->block.user = *As<tagUserInfo>(value);
            // Any status but offline marks the session online; an offline one leaves m_online as
            // it was.
            if (As<tagUserInfo>(value)->status != QZ_STATUS_OFFLINE) m_online = 1;
            break;
        case QZ_PARAM_LOGINREPLY:
            OnLoginReply(*As<CCmdPacket>(value));
            break;
        case QZ_PARAM_SSOINFO: {
            const tagSsoInfo& e = *As<tagSsoInfo>(value);
            // Keeps one entry per exact pair of domain and host. The old one is dropped and the
            // new one goes in front, so a search from the start meets the newest first.
            for (auto it = m_sso.begin(); it != m_sso.end(); ++it) {
                if (it->domain == e.domain && it->host == e.host) {
                    m_sso.erase(it);
                    break;
                }
            }
            m_sso.insert(m_sso.begin(), e);
            break;
        }
        case QZ_PARAM_PASSWORD:
            m_password = *As<std::u16string>(value);
            break;
        case QZ_PARAM_ACCOUNT:
            m_account = *As<std::u16string>(value);
            break;
        case QZ_PARAM_ONLINE:
            m_online = *As<int>(value);
            if (m_settings) m_settings->block.online = m_online != 0 ? 1 : 0;
            break;
        case QZ_PARAM_LOGINKIND:
            m_loginKind = *As<int>(value);
            break;
        case QZ_PARAM_APPINDEX:
            m_appIndex = *As<std::vector<tagEnterpriseNotice>>(value);
            break;
        case QZ_PARAM_SYSPARAM:
            if (m_host.saveSysParam) after = [f = m_host.saveSysParam, row = *As<tagSysParamInfo>(value)] { f(row); };
            break;
        case QZ_PARAM_KNOWLEDGEWND:
            m_knowledgeWnd = *As<int>(value);
            break;
        default:
            return 0;
        }
    }
    if (after) after();
    return 1;
}

void CQZParamter::OnLoginReply(const CCmdPacket& packet) {
    CAutoLock lock(&m_lock);
    m_company = Utf8ToUnicode(packet.GetAttrib("company"));
    std::string merged = MergePermission(packet.GetAttrib("userpermission"), packet.GetAttrib("defultpermission"));
    // Has to come before the Config.ini block below, because the three options saved there are
    // taken from the freshly parsed map.
    ParsePermission(merged);
    Log().notice("User Permission = %s", merged.c_str());
    // The account's folder as the IM module gets it: a folder made under the domain's name here
    // would keep the one the sign-in keyed from taking that name.
    const std::u16string folder = FolderOf(m_account, true);
    const std::u16string file = folder.empty() ? std::u16string() : QZ_Base::ResolvePath(folder, u"Config.ini");
    if (!file.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(UnicodeToUtf8(file)).parent_path(), ec);
        CIniFile ini(file);
        ini.SetIntKey(PermissionValue(1081) ? 1 : 0, u"StatusHide", u"Login");
        ini.SetIntKey(PermissionValue(1082) ? 1 : 0, u"WanSignin", u"Login");
        ini.SetIntKey(PermissionValue(1083) ? 1 : 0, u"OfflineSignin", u"Login");
    }
    m_miniNews = packet.GetAttribBL("bmininews");
    m_miniNewsUrl = Utf8ToUnicode(packet.GetAttrib("mininewsurl"));
    m_microBlog = packet.GetAttribBL("bsns");
    m_microBlogUrl = Utf8ToUnicode(packet.GetAttrib("snsurl"));
    m_rvsUrl = Utf8ToUnicode(packet.GetAttrib("rvsurl"));
    m_rvsKeyword = Utf8ToUnicode(packet.GetAttrib("rvskeyword"));
    m_webBase = Utf8ToUnicode(packet.GetAttrib("qzwebulr"));
    m_logoUrl = Utf8ToUnicode(packet.GetAttrib("logourl"));
}

// One empty string yields the other unchanged. Otherwise both are padded and merged field by
// field, which gives exactly 37 characters.
std::string CQZParamter::MergePermission(const std::string& user, const std::string& def) {
    if (user.empty() && def.empty()) return {};
    if (def.empty()) return user;
    if (user.empty()) return def;
    std::string u = Padded(user), d = Padded(def), out;
    for (const PermField& f : kFields) {
        std::string up = u.substr(size_t(f.pos), size_t(f.width));
        std::string dp = d.substr(size_t(f.pos), size_t(f.width));
        if (!f.number) {
            // The user's "1" wins, else the default's character stands, so a flag is on when
            // either side grants it.
            out += up == "1" ? up : dp;
        } else {
            int uv = Number(up), dv = Number(dp);
            // Zero beats everything, otherwise the larger number wins: user "05" against default
            // "10" gives "10", "20" against "10" gives "20", and "00" against "10" gives "00".
            out += (uv == 0 || (dv != 0 && dv < uv)) ? up : dp;
        }
    }
    return out;
}

void CQZParamter::ParsePermission(const std::string& merged) {
    CAutoLock lock(&m_lock);
    // An empty string means that neither side sent permissions; the defaults come back then, where
    // padding would have turned every field to zero.
    if (merged.empty()) {
        LoadDefaultPermissions();
        return;
    }
    std::string s = Padded(merged);
    for (const PermField& f : kFields) {
        std::string piece = s.substr(size_t(f.pos), size_t(f.width));
        m_permissions[f.id] = f.number ? Number(piece) : (piece == "1" ? 1 : 0);
    }
}

// While the IM module is signed in, the map holds the live value. Before that the option is read
// from the given account's Config.ini, 0 when there is no path or key, and is stored in the map
// under id, replacing what was there for whichever account was asked before.
int CQZParamter::AccountOption(int id, const std::u16string& account) {
    if (m_imSignedIn) return PermissionValue(id);
    const char16_t* key = id == QZ_PARAM_STATUSHIDE ? u"StatusHide" : id == QZ_PARAM_WANSIGNIN ? u"WanSignin" : u"OfflineSignin";
    std::u16string file = AccountConfigPath(account);
    int v = file.empty() ? 0 : CIniFile(file).GetIntKeyValue(key, u"Login", 0);
    m_permissions[id] = v;
    return v;
}

std::u16string CQZParamter::GetServerDomain(const std::u16string& address) {
    if (address.empty()) return {};
    CIniFile ini(QZ_Base::UserFilePath(u"conf/config.ini"));
    return ini.GetStringKeyValue(address, u"Login", u"");
}

namespace {
// Lock order: FolderOf takes m_lock first and this one second. Taking m_lock while holding this
// one could deadlock.
CCritSec g_suffixLock;
std::u16string g_suffix;  // "@" + domain, kept for the process
}  // namespace

void CQZParamter::ResetDomainSuffix() {
    CAutoLock lock(&g_suffixLock);
    g_suffix.clear();
}

// Passing false keeps a mere read of an account's options from renaming its folder.
std::u16string CQZParamter::AccountConfigPath(const std::u16string& account) {
    std::u16string folder = FolderOf(account, false);
    if (folder.empty()) return {};
    return QZ_Base::ResolvePath(folder, u"Config.ini");
}

std::u16string CQZParamter::GetUserFolder() {
    CAutoLock lock(&m_lock);
    return FolderOf(m_account, true);
}

// Gives the account's folder with a trailing slash, or an empty string when it cannot be named.
// Account "ann" with domain "corp" ends in Account/ann@corp/, without a domain in Account/ann/.
// With moveOld set, a folder left under the plain name is first renamed to the domain form.
std::u16string CQZParamter::FolderOf(const std::u16string& account, bool moveOld) {
    CAutoLock lock(&m_lock);
    std::u16string base = QZ_Base::GetUserFilesPath();
    if (account.empty()) {
        Log().error("LoginUser is null!!!");
        return {};
    }
    if (base.empty()) {
        Log().error("AppPath is null!!!");
        return {};
    }
    if (m_server.address.empty()) {
        Log().error("IMServer is null!!!");
        return {};
    }
    std::u16string suffix;
    {
        CAutoLock slock(&g_suffixLock);
        bool reread = m_settings && m_settings->block.domainReread;
        // The domain is looked up once and kept. An empty result looks the same as one not yet
        // read, so without a domain the ini file is read again at each call.
        if (g_suffix.empty() || reread) {
            if (m_settings) m_settings->block.domainReread = 0;
            std::u16string domain = GetServerDomain(m_server.address);
            g_suffix = domain.empty() ? std::u16string() : u"@" + domain;
        }
        suffix = g_suffix;
    }
    // Both forms become folder names below, and the suffix comes from an ini file, so each is
    // checked before it reaches a path.
    if (!SafeComponent(account) || !SafeComponent(account + suffix)) {
        Log().error("CQZParamter::GetUserFolder: the account cannot name a folder");
        return {};
    }
    std::u16string accounts = QZ_Base::ResolvePath(base, u"Account");
    std::u16string newFolder = QZ_Base::ResolvePath(accounts, account + suffix);
    std::u16string oldFolder = QZ_Base::ResolvePath(accounts, account);
    if (moveOld && !suffix.empty() && QZ_Base::IsFileExists(oldFolder)) {
        if (!QZ_Base::IsFileExists(newFolder)) {
            // The folder's store key goes with it.
            if (!QZ_Base::RenameKeyedFolder(oldFolder, newFolder))
                Log().error("CQZParamter::GetUserFolder: the old folder cannot be renamed");
        } else if (QZ_Base::HasOwnStoreKey(oldFolder) && !QZ_Base::HasOwnStoreKey(newFolder)) {
            // The sign-in keyed the folder of the plain name, and the folder of the domain is
            // there from an earlier one: it opens with its own key, before any of its stores.
            if (CStoreKeys::OpenAccount(newFolder) != CStoreKeys::kReady)
                Log().error("CQZParamter::GetUserFolder: the key of the account's folder cannot be had");
        }
    }
    return newFolder + u"/";
}

// Rewrites address in place when an entry matches its host and domain, and leaves it alone
// otherwise. With forward page F, cookie "T=ab" and address A the result is "F?T=ab&url=A".
void CQZParamter::AutoSsoTran(QObject* caller, std::u16string& address) {
    bool portal = false;
    {
        CAutoLock lock(&m_lock);
        Log().notice("CQZParamter::step1 AutoSsoTran");  // the address may carry a session; not logged
        if (m_sso.empty() || address.empty()) return;
        std::u16string hostPart, domainPart;
        QZ_Base::GetHostDomain(address, hostPart, domainPart);
        if (domainPart.empty()) return;
        const tagSsoInfo* found = nullptr;
        for (const auto& e : m_sso)
            if (Utf8ToUnicode(e.host) == hostPart && WithoutLeadingDot(e.domain) == domainPart) {
                found = &e;
                break;
            }
        // The "*" entries are tried only after every exact host has failed, so a wildcard placed
        // earlier in the list cannot hide a specific entry.
        if (!found)
            for (const auto& e : m_sso)
                if (e.host == "*" && WithoutLeadingDot(e.domain) == domainPart) {
                    found = &e;
                    break;
                }
        if (!found) return;
        std::u16string received = address;
        address = Utf8ToUnicode(found->forwardhtml) + u"?" + Utf8ToUnicode(found->cookie) + u"&url=" + received;
        uint64_t now = m_clock();
        // An expired entry has still been used for the rewrite above; expiry only asks for a
        // renewal.
        if (now >= found->expiry) {
            Log().notice("CheckOutSsoTime.Domain = %s, Host = %s, ulMaxage = %llu, TickCount = %llu",
                         found->domain.c_str(), found->host.c_str(), (unsigned long long)found->expiry,
                         (unsigned long long)now);
            // Kind 1 is what CYRB gives its entries. These are renewed through the host's portal
            // callback, others by an event to the caller, if there is one.
            if (found->kind == 1) {
                portal = true;
            } else if (caller) {
                m_ssoDomain = Utf8ToUnicode(found->domain);
                Log().notice(u"CQZParamter::AutoSsoTran  update sso_info domain:%s", m_ssoDomain.c_str());
                QCoreApplication::postEvent(caller, new qzplat::CMessageEvent(
                                                        QZ_BROADCAST_SSORENEW, 0,
                                                        reinterpret_cast<intptr_t>(m_ssoDomain.c_str())));
            }
        }
    }
    if (portal && m_host.portalRenewal) m_host.portalRenewal();
}
