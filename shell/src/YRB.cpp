/*
 * Signs the user in to a web portal on a worker thread and turns the cookie it gets into single
 * sign-on entries for the host. StartLogin starts the thread; ConnSvr posts the form, judges the
 * answer, stamps the entries and hands them on. SetUserInfo has to come before SetLoginInfo,
 * because only the latter builds the form body. m_lock guards the sign-in data and the window
 * pointer and is not re-entrant, so methods that take it, such as SendStatus and Entries, must be
 * called without it.
 */
#include "qzshell/YRB.h"

#include <QCoreApplication>

#include <arpa/inet.h>

#include <chrono>
#include <ctime>

#include "ShellLog.h"
#include "qzbase/HttpRequest.h"
#include "qzbase/QZText.h"
#include "qzmodule/QZHostIds.h"
#include "qzmodule/QZModule.h"
#include "qzshell/QZParamter.h"
#include "qzui/QZSkin.h"

using qzshell::Log;

namespace {
constexpr int kAttempts = 2;
// Counted on the wall clock from the last success: after a sign-in at second 1000, StartLogin
// refuses until second 1300.
constexpr int64_t kGuardSeconds = 5 * 60;

// Cuts out the authority first, so an '@' or ':' in the path is not taken for part of it.
// "user@h:80/x" gives "h", "[::1]:80" gives "::1", and a bracket left open gives an empty host.
std::string HostOf(const std::string& url) {
    auto scheme = url.find("://");
    size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    size_t end = url.find_first_of("/?#", start);
    std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
    if (!host.empty() && host.front() == '[') {
        auto close = host.find(']');
        return close == std::string::npos ? std::string() : host.substr(1, close - 1);
    }
    if (auto colon = host.find(':'); colon != std::string::npos) host.resize(colon);
    return host;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}
}  // namespace

namespace {
// The portal's sign-on answers are short pages.
constexpr size_t kMaxPortalAnswer = 1024 * 1024;
}  // namespace

CYRB::CYRB() {
    m_wall = [] { return int64_t(std::time(nullptr)); };
    m_tick = [] { return CQZParamter::SteadyMs(); };
    m_transport = [](const std::string& url, const std::string& body, std::string& answer, const std::string& cookieName,
                     std::string& cookieValue) {
        return QZ_Base::HttpRequestData(url, body, answer, cookieName, cookieValue, true, kMaxPortalAnswer);
    };
}

CYRB::~CYRB() {
    Cancel();
    Join();
}

CYRB* CYRB::GetInstance() {
    static CYRB* instance = new CYRB();  // lives until the process ends
    return instance;
}

// Empty functions are ignored and the present ones stay. No lock is taken here or in SetTransport,
// so both belong before StartLogin.
void CYRB::SetClocks(WallClock wall, TickClock tick) {
    if (wall) m_wall = std::move(wall);
    if (tick) m_tick = std::move(tick);
}

void CYRB::SetTransport(Transport transport) {
    if (transport) m_transport = std::move(transport);
}

void CYRB::SetLoginWnd(QObject* window) {
    std::lock_guard<std::mutex> g(m_lock);
    m_loginWnd = window;
}

void CYRB::SetUserInfo(const std::u16string& account, const std::u16string& password) {
    std::lock_guard<std::mutex> g(m_lock);
    m_account = account;
    m_password = TranSpecChar(password);
}

void CYRB::SetLoginInfo(const tagYrbLoginInfo& info) {
    std::lock_guard<std::mutex> g(m_lock);
    m_info = info;
    BuildLoginData();
}

// A space becomes '+', so a real '+' has to be written as "%2B"; "a b&c" gives "a+b%26c".
// Characters not listed, non-ASCII ones included, pass through. Those listed are all ASCII, so two
// hex digits are enough.
std::u16string CYRB::TranSpecChar(const std::u16string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
        case u' ': out += u'+'; break;
        case u'!': case u'"': case u'#': case u'$': case u'%': case u'&': case u'\'': case u'(': case u')':
        case u'+': case u',': case u'/': case u':': case u';': case u'<': case u'=': case u'>': case u'?':
        case u'[': case u'\\': case u']': case u'^': case u'{': case u'|': case u'}': case u'~': {
            static const char16_t hex[] = u"0123456789ABCDEF";
            out += u'%';
            out += hex[(c >> 4) & 0xF];
            out += hex[c & 0xF];
            break;
        }
        default: out += c; break;
        }
    }
    return out;
}

// Under m_lock.
void CYRB::BuildLoginData() {
    // The account is escaped like the password: it must not add fields to the form.
    m_body = m_info.username + "=" + QZ_Base::UnicodeToUtf8(TranSpecChar(m_account)) + "&" + m_info.password + "=" +
             QZ_Base::UnicodeToUtf8(m_password);
    if (!m_info.other.empty()) m_body += "&" + m_info.other;

    // The entries take their domain from the sign-in address, and hostname lists the hosts
    // separated by ';'. "app;;mail" gives two entries, as empty names are skipped. Cookie and
    // expiry are filled in later by UpdateYrbSsoLtpaToken.
    std::u16string first, domain;
    QZ_Base::GetHostDomain(QZ_Base::Utf8ToUnicode(m_info.loginurl), first, domain);
    const std::string dom = QZ_Base::UnicodeToUtf8(domain);
    size_t pos = 0;
    const std::string& names = m_info.hostname;
    while (pos < names.size()) {
        size_t end = names.find(';', pos);
        std::string host = names.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? names.size() : end + 1;
        if (host.empty()) continue;
        tagSsoInfo entry;
        entry.domain = dom;
        entry.host = host;
        entry.forwardhtml = m_info.forwardurl;
        entry.kind = 1;
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->domain == entry.domain && it->host == entry.host) {
                m_entries.erase(it);
                break;
            }
        m_entries.push_back(entry);
    }
}

std::string CYRB::Body() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_body;
}

std::vector<tagSsoInfo> CYRB::Entries() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_entries;
}

std::u16string CYRB::Token() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_token;
}

// The form carries the password, so plain http is accepted only for this machine: localhost, ::1
// or 127.x.x.x. The first octet is tested, as in 0x7F000001 >> 24 = 127.
bool CYRB::IsAllowedLoginUrl(const std::string& url) {
    const std::string lower = Lower(url);
    if (lower.rfind("https://", 0) == 0) return !HostOf(url).empty();
    if (lower.rfind("http://", 0) != 0) return false;
    const std::string host = Lower(HostOf(url));
    if (host == "localhost" || host == "::1") return true;
    in_addr addr{};
    return ::inet_pton(AF_INET, host.c_str(), &addr) == 1 && (ntohl(addr.s_addr) >> 24) == 127;
}

bool CYRB::StartLogin() {
    Log().notice("CYRB::StartLogin");
    const int64_t now = m_wall();
    // A clock set back behind the last success also counts as inside the guard time.
    if (m_lastSuccess != 0 && (now < m_lastSuccess || now - m_lastSuccess < kGuardSeconds)) return false;
    if (m_running) return false;
    // The last run has ended but its thread may still be joinable, and assigning to a joinable
    // std::thread would terminate the process.
    if (m_worker.joinable()) m_worker.join();
    m_cancel = false;
    m_finished = false;
    m_running = true;
    m_worker = std::thread([this] {
        StartLoginBody();
        m_running = false;
    });
    return true;
}

void CYRB::Join() {
    // A thread cannot join itself, so a call from the worker returns at once.
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) m_worker.join();
}

void CYRB::StartLoginBody() {
    Log().notice("CYRB::StartLoginBody");
    if (m_cancel) return;
    SendStatus("logon.getserverinfook");
    m_cancel = false;
    ConnSvr();
    if (m_cancel) return;
    // Means that the run came to its end, not that it succeeded; m_success tells that.
    m_finished = true;
    // Trust-zone and pop-up settings are not changed on the server's word.
    std::lock_guard<std::mutex> g(m_lock);
    if (m_loginWnd) {
        QCoreApplication::postEvent(m_loginWnd, new QEvent(QEvent::UpdateRequest));
        Log().notice("PostMessage WM_PAINT");
    } else {
        Log().notice("PostMessage WM_PAINT failed");
    }
}

bool CYRB::Wait(std::chrono::milliseconds delay) {
    std::unique_lock<std::mutex> g(m_lock);
    // wait_for releases m_lock while it sleeps, and the predicate covers early wake-ups. The
    // method returns true when the delay passed without a cancel.
    m_wake.wait_for(g, delay, [this] { return m_cancel.load(); });
    return !m_cancel;
}

bool CYRB::ConnSvr() {
    Log().notice("CYRB::ConnSvr");
    m_success = false;
    std::string url, body, cookieName, failure;
    {
        // Copied so that the request runs without the lock, which would otherwise block the
        // setters for its whole length.
        std::lock_guard<std::mutex> g(m_lock);
        url = m_info.loginurl;
        body = m_body;
        cookieName = m_info.cookie;
        failure = m_info.failure;
    }
    if (!IsAllowedLoginUrl(url)) {
        Log().error("CYRB::ConnSvr: the sign-in address is neither https nor loopback; nothing is posted");
        SendStatus("logon.no page answer");
        Log().notice("End CYRB ConnSvr");
        return false;
    }
    std::string answer;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (m_cancel) return false;
        Log().notice("CYRB::ConnSvr attempt %d: %s", attempt + 1, HostOf(url).c_str());
        answer.clear();
        std::string cookie;
        m_transport(url, body, answer, cookieName, cookie);
        if (m_cancel) return false;
        // An empty failure text has to be skipped, since find would match it in every answer.
        const bool failed = !failure.empty() && answer.find(failure) != std::string::npos;
        if (!answer.empty() && !cookie.empty() && !failed) {
            // The lookup gives the cookie's value; the token text is "name=value".
            const std::string text = cookieName.empty() ? cookie : cookieName + "=" + cookie;
            // Must come before Entries() is copied below, or the host would get the old cookie and
            // expiry.
            UpdateYrbSsoLtpaToken(text);
            if (m_host) {
                for (tagSsoInfo entry : Entries()) {
                    entry.renew = 0;
                    m_host->Set(QZ_HOST_NAME, QZ_PARAM_SSOINFO, nullptr, &entry);
                }
            }
            Log().notice("logon yrb success");
            SendStatus("logon.yrbok");
            m_lastSuccess = m_wall();
            {
                std::lock_guard<std::mutex> g(m_lock);
                m_token = QZ_Base::Utf8ToUnicode(text);
            }
            m_success = true;
            Log().notice("End CYRB ConnSvr");
            return true;
        }
        if (attempt + 1 < kAttempts && !Wait(m_retryDelay)) return false;
    }
    // Rests on the last attempt only, as answer is cleared before each one: some text is reported
    // as a wrong password, none as a missing answer.
    if (!answer.empty()) {
        Log().notice("logon yrb failes, password error");
        SendStatus("logon.passworderror");
    } else {
        Log().notice("logon yrb failes, no page answer");
        SendStatus("logon.no page answer");
    }
    Log().notice("End CYRB ConnSvr");
    return false;
}

void CYRB::UpdateYrbSsoLtpaToken(const std::string& cookie) {
    std::lock_guard<std::mutex> g(m_lock);
    // The lifetime is at least two hours, so a setting of 1 gives 7200000 ms.
    if (m_lifetimeHours < 2) m_lifetimeHours = 2;
    std::string encoded = cookie;
    // Only the value is encoded, split off at the first '=': "T=a=b" keeps T and encodes "a=b".
    // Text that contains '&' is taken over unchanged.
    if (cookie.find('&') == std::string::npos) {
        auto eq = cookie.find('=');
        std::string name = cookie.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : cookie.substr(eq + 1);
        encoded = name + "=" + QZ_Base::UnicodeToUtf8(QZ_Base::UrlEncode(value));
    }
    const uint64_t expiry = m_tick() + uint64_t(m_lifetimeHours) * 3600000ull;
    for (tagSsoInfo& e : m_entries) {
        e.cookie = encoded;
        e.expiry = expiry;
    }
}

void CYRB::SendStatus(const char* key) {
    QString text = QString::fromUtf8(key);
    if (CQZSkin* skin = CQZSkin::m_pSkin.load()) text = skin->GetLangTextInfo(text);
    std::lock_guard<std::mutex> g(m_lock);
    // Posted, not called, because this runs on the worker thread; Qt then owns the event and
    // deletes it.
    if (m_loginWnd) QCoreApplication::postEvent(m_loginWnd, new CStatusTextEvent(text));
}
