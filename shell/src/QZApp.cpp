#include "qzshell/QZApp.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "InstanceSocket.h"
#include "ShellLog.h"
#include "qzbase/HttpRequest.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZSystem.h"
#include "qzbase/QZText.h"
#include "qzbase/Registry.h"
#include "qzbase/ToolPaths.h"
#include "qzplatform/DataProtection.h"
#include "qzshell/DlgLogon.h"
#include "qzshell/StoreKeys.h"
#include "qzui/SkinExports.h"
#include "qzui/QZSkin.h"

using QZ_Base::UnicodeToUtf8;
using QZ_Base::Utf8ToUnicode;
using qzshell::Log;

namespace {

constexpr char16_t kConfig[] = u"conf/config.ini";

// Room for the process's descriptors, made as the library loads, before any thread starts. Once
// the process has threads the kernel grows the table only after every processor has passed a
// quiescent point (an RCU grace period): tens of milliseconds on a busy machine, met as the
// sign-in opens its stores and sockets. Growing it now costs nothing; it never shrinks.
const int g_descriptorRoom = [] {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    const int room = int(std::min<rlim_t>(limit.rlim_cur, 1024));
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe < 0) return 0;
    const int high = room > 64 ? ::fcntl(probe, F_DUPFD_CLOEXEC, room - 1) : -1;
    if (high >= 0) ::close(high);
    ::close(probe);
    return high >= 0 ? room : 0;
}();

// The session's request to end (SIGTERM, SIGHUP, SIGINT) reaches the UI thread through a pipe.
int g_endPipe[2] = {-1, -1};
const int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

void OnEndSignal(int) {
    const char c = 1;
    if (g_endPipe[1] >= 0) (void)!::write(g_endPipe[1], &c, 1);
}

// While it lives, an end signal runs `end` on the UI thread; afterwards the signals act as usual,
// so a second one during the shutdown still ends the process.
class EndSignalWatch {
public:
    explicit EndSignalWatch(std::function<void()> end) {
        if (g_endPipe[0] < 0 && ::pipe2(g_endPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        m_notifier = std::make_unique<QSocketNotifier>(g_endPipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [end = std::move(end)] {
            char buf[16];
            while (::read(g_endPipe[0], buf, sizeof buf) > 0) {
            }
            end();
        });
        struct sigaction sa {};
        sa.sa_handler = OnEndSignal;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        for (int sig : kEndSignals) ::sigaction(sig, &sa, nullptr);
    }
    ~EndSignalWatch() {
        for (int sig : kEndSignals) ::signal(sig, SIG_DFL);
    }
    EndSignalWatch(const EndSignalWatch&) = delete;
    EndSignalWatch& operator=(const EndSignalWatch&) = delete;

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

std::u16string WithoutSlash(std::u16string s) {
    while (s.size() > 1 && s.back() == u'/') s.pop_back();
    return s;
}

std::u16string ToU16(const QString& s) { return s.toStdU16String(); }

// Names taken from records: always NUL-terminated within their 20 bytes.
std::string NameOf(const char (&field)[20]) { return std::string(field, strnlen(field, sizeof field)); }

void CopyName(char (&field)[20], const char* name) {
    std::memset(field, 0, sizeof field);
    if (name) std::strncpy(field, name, sizeof field - 1);
}

bool EqualsNoCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z') y = char16_t(y + 32);
        if (x != y) return false;
    }
    return true;
}

// A value of a desktop entry's Exec line: quoted, with the characters that need it escaped.
std::string DesktopExecQuoted(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";  // escaped twice: quoting, then the file
        if (c == '%') {
            out += "%%";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

std::string XdgFolder(const char* var, const char* fallback) {
    if (const char* v = std::getenv(var); v && *v) return v;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + fallback;
}

}  // namespace

bool CQZApp::IsAllowedModuleName(const std::string& name) {
    static const char* const kAllowed[] = {"talkhub", "qzcloud", "contact", "note"};
    for (const char* a : kAllowed)
        if (name == a) return true;
    return false;
}

bool CQZApp::IsAllowedLibraryName(const std::string& name) {
    static const char* const kAllowed[] = {"docshelf", "sitemarks", "webpane", "label", "qzattrib", "setting"};
    for (const char* a : kAllowed)
        if (name == a) return true;
    return IsAllowedModuleName(name);
}

std::string CQZApp::TargetLibraryName(const std::u16string& target) {
    static const char* const kTargets[] = {"docshelf", "sitemarks", "webpane", "label", "note", "contact", "qzcloud"};
    std::string t = UnicodeToUtf8(target);
    for (char& c : t)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (t.size() <= 4 || t.compare(t.size() - 4, 4, ".dll") != 0) return {};
    t.resize(t.size() - 4);
    for (const char* a : kTargets)
        if (t == a) return t;
    return {};
}

CQZApp::CQZApp() : m_param(&m_settings), m_msgPro(this) {
    m_param.SetHost({[this] { return m_mainWindow && m_mainWindow->IsShown(); },
                     [this](int status) {
                         if (m_hooks.statusChanged) m_hooks.statusChanged(status);
                     },
                     [this] { m_msgPro.PostWindowMessage(QZ_WND_SSORENEW_PORTAL, 0, 0); },
                     [this](const tagSysParamInfo& row) {
                         if (m_hooks.saveSysParam) m_hooks.saveSysParam(row);
                     }});
}

// A lock on a file that lasts while its holder keeps it open: the kernel lets go of it when
// the process ends, so a lock never outlives an instance that crashed and nothing is synced
// to the disk to take it. (Its own file names: earlier versions' lock files mean nothing to
// it, and it leaves none that they would take for a running instance.)
class CQZApp::InstanceLock {
public:
    explicit InstanceLock(const QString& path) : m_path(QFile::encodeName(path)) {}
    ~InstanceLock() { unlock(); }
    // Tries for up to waitMs milliseconds.
    bool tryLock(int waitMs) {
        if (m_fd < 0) m_fd = ::open(m_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) return false;
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) return true;
            if (errno != EWOULDBLOCK && errno != EINTR) break;
            if (waited.elapsed() >= waitMs) break;
            QThread::msleep(20);
        }
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    void unlock() {
        if (m_fd < 0) return;
        ::close(m_fd);
        m_fd = -1;
    }

private:
    QByteArray m_path;
    int m_fd = -1;
};

CQZApp::~CQZApp() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
    // The locks go before the socket closes: a restarted instance takes them over on its close.
    m_secondLock.reset();
    m_firstLock.reset();
    m_server_.reset();
}

void CQZApp::SetHooks(CQZAppHooks hooks) { m_hooks = std::move(hooks); }

// ---- start-up ----

bool CQZApp::InitInstance(const QStringList& arguments) {
    Log().notice("CQZApp::InitVarMember");
    m_restartChangeUser = m_allowMulti = false;
    m_exiting = false;
    m_isExit = 0;
    // The command line may carry the portal token: it is never logged.
    InitCommandLine(JoinCommandLine(arguments));
    if (!m_ssoToken.empty() && m_argv) WipeToken(m_argc, m_argv);
    ImportLegacySettings();
    InitConfig();
    if (!m_allowMulti && !InitMutex() && !m_restartChangeUser) {
        m_refused = true;
        return false;
    }
    // The secret store answers for the local data's key (the same for every user folder)
    // while the skin is read; a second instance that is refused never asks it.
    qzplat::CDataProtection::Prefetch();
    if (m_awaitingSso) {
        // The token never stands on our command line; the link handler hands it over.
        if (m_server_ && m_server_->IsListening()) {
            QEventLoop loop;
            QTimer::singleShot(m_ssoWaitMs, &loop, &QEventLoop::quit);
            connect(this, &CQZApp::ssoHandOverDone, &loop, &QEventLoop::quit);
            loop.exec();
        }
        m_awaitingSso = false;
    }
    Log().notice("CQZApp::InitCtrl");
    Log().notice("CQZApp::SetDumpFilter");
    QZ_Base::InstallCrashFilter();
    CheckUserPathMove();
    m_appFolder = WithoutSlash(QZ_Base::GetAppPath());
    QZLoadSkin(QString());
    // The secret store is still answering: the sign-in dialog's texts are made ready meanwhile,
    // and the main window object (it opens no store until it shows).
    CDlgLogon::PrepareTexts();
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
    if (!m_hooks.createMainWindow) return false;
    std::unique_ptr<IQZMainWindow> window = m_hooks.createMainWindow(*this);
    if (!window) return false;
    if (!OpenStoreKeys()) return false;
    if (m_hooks.openKnowledgeLibrary) m_hooks.openKnowledgeLibrary(true);
    if (m_hooks.createPortal) m_hooks.createPortal();
    Log().notice("CQZApp::InitSkin");
    if (m_hooks.initSkinSettings) m_hooks.initSkinSettings();
    Log().notice("CQZApp::InitDataBase");
    if (m_hooks.loadFileTypes) m_hooks.loadFileTypes();
    InitRegidit();
    ListSelfRegisterLibraries();
    m_mainWindow = window.get();
    Log().notice("Application Init End");
    Log().notice("CQZApp::DBFuncTest");
    if (m_hooks.openKnowledgeLibrary) m_hooks.openKnowledgeLibrary(false);
    Log().notice("CDlgQZ DoModal begin! ");
    {
        EndSignalWatch endWatch([this] {
            Log().notice("CQZApp end requested by a signal");
            if (m_mainWindow) m_mainWindow->EndOnRequest();
        });
        window->RunModal();
    }
    m_msgPro.Reset();
    m_imPending = false;
    m_mainWindow = nullptr;
    window.reset();
    return false;
}

std::u16string CQZApp::JoinCommandLine(const QStringList& arguments) {
    std::u16string text;
    for (int i = 0; i < arguments.size(); ++i) {
        if (i > 0) text += u' ';
        text += i == 0 ? u"\"" + ToU16(arguments[i]) + u"\"" : ToU16(arguments[i]);
    }
    return text;
}

bool CQZApp::InitCommandLine(std::u16string text) {
    std::u16string self = u"\"" + ToU16(QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString()) + u"\"";
    if (self.size() > 2)
        for (size_t at; (at = text.find(self)) != std::u16string::npos;) text.erase(at, self.size());
    // The program as the caller named it in the first argument.
    if (!text.empty() && text[0] == u'"') {
        size_t close = text.find(u'"', 1);
        if (close != std::u16string::npos) {
            std::u16string first = text.substr(1, close - 1);
            if (QCoreApplication::instance() && QDir(QString::fromStdU16String(first)).canonicalPath() ==
                                                    QDir(QCoreApplication::applicationFilePath()).canonicalPath())
                text.erase(0, close + 1);
        }
    }
    size_t b = text.find_first_not_of(u" \t\r\n");
    size_t e = text.find_last_not_of(u" \t\r\n");
    text = b == std::u16string::npos ? std::u16string() : text.substr(b, e - b + 1);
    if (text.empty()) return false;
    if (text == u"--sso-handover") {
        m_awaitingSso = true;
        return true;
    }
    size_t token = text.find(u"SSOTOKEN:");
    if (text.rfind(u"user:", 0) == 0 && token != std::u16string::npos && token > 0) {
        std::u16string user = token >= 5 ? text.substr(5, token - 5) : std::u16string();
        // The blank that separates the two words is not part of the account.
        while (!user.empty() && (user.back() == u' ' || user.back() == u'\t')) user.pop_back();
        m_param.Set(QZ_PARAM_ACCOUNT, nullptr, &user);
        m_ssoToken = text.substr(token + 9);
    } else if (text.find(u"RESTART_CHANGE_USER") != std::u16string::npos) {
        m_restartChangeUser = true;
        Log().notice("Change user to Login");
    }
    std::fill(text.begin(), text.end(), u'\0');
    return true;
}

bool CQZApp::TakeSsoPayload(std::u16string payload) {
    bool ok = payload.size() <= 4096 && payload.rfind(u"user:", 0) == 0 &&
              payload.find(u"SSOTOKEN:") != std::u16string::npos;
    for (char16_t c : payload)
        if (c < 0x20 || c == 0x7f) ok = false;
    // Through the command line's own sign-on parse, as data: nothing else is read from it.
    if (ok) ok = InitCommandLine(payload) && !m_ssoToken.empty();
    std::fill(payload.begin(), payload.end(), u'\0');
    return ok;
}

void CQZApp::WipeToken(int argc, char** argv) {
    // The token is everything after "SSOTOKEN:", to the end of the command line.
    bool after = false;
    for (int i = 1; i < argc; ++i) {
        if (!argv[i]) continue;
        char* from = argv[i];
        if (!after) {
            char* at = std::strstr(argv[i], "SSOTOKEN:");
            if (!at) continue;
            from = at + 9;
            after = true;
        }
        std::memset(from, 'x', std::strlen(from));
    }
}

void CQZApp::ImportLegacySettings() {
    CIniFile conf(QZ_Base::UserFilePath(kConfig));
    // Once: a settings file that has the server's entry (even empty) was imported or written
    // since. Without the old file its defaults are written.
    static const std::u16string kMissing(1, u'\n');
    if (conf.GetStringKeyValue(u"ServerIP", u"Setting", kMissing) != kMissing) return;
    CIniFile legacy(QZ_Base::UserFilePath(u"Account/im_cfg.ini"));
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(UnicodeToUtf8(conf.GetPath())).parent_path(), ec);
    const std::pair<const char16_t*, const char16_t*> texts[] = {
        {u"ServerIP", u""}, {u"ProxyServerIP", u""}, {u"ProxyPort", u"80"}, {u"ProxyAccount", u""}};
    for (auto [key, def] : texts) conf.SetStringKey(legacy.GetStringKeyValue(key, u"Setting", def), key, u"Setting");
    const std::pair<const char16_t*, int> numbers[] = {{u"ServerPort", 5200}, {u"ReconnectInterval", 30},
                                                       {u"ProxyType", 0},     {u"AudioMTType", 2},
                                                       {u"VideoMTType", 2},   {u"DataMTType", 1}};
    for (auto [key, def] : numbers) conf.SetIntKey(legacy.GetIntKeyValue(key, u"Setting", def), key, u"Setting");
    // The proxy password is kept protected, never in the clear.
    QString pw = qzplat::ReadSettingValue(QString::fromStdU16String(legacy.GetStringKeyValue(u"ProxyPassword", u"Setting", u"")));
    conf.SetStringKey(ToU16(qzplat::ProtectSettingValue(pw)), u"ProxyPassword", u"Setting");
    ::chmod(UnicodeToUtf8(conf.GetPath()).c_str(), 0600);
}

void CQZApp::InitConfig() {
    Log().notice("CQZApp::InitConfig");
    CIniFile conf(QZ_Base::UserFilePath(kConfig));
    std::u16string version = conf.GetStringKeyValue(u"Version", u"Config", u"");
    m_param.Set(QZ_PARAM_VERSION, nullptr, &version);
    m_oem = conf.GetBoolKeyValue(u"OEM", u"Config", false);
    m_autoHideTodoWnd = conf.GetBoolKeyValue(u"AutoHideTodoWnd", u"Config", true);
    m_allowMulti = conf.GetBoolKeyValue(u"InitMulti", u"Config", false);

    tagServerInfo server;
    server.address = conf.GetStringKeyValue(u"ServerIP", u"Setting", u"");
    server.port = uint16_t(conf.GetIntKeyValue(u"ServerPort", u"Setting", 5200));
    m_param.Set(QZ_PARAM_SERVER, nullptr, &server);
    server.reconnectInterval = uint16_t(conf.GetIntKeyValue(u"ReconnectInterval", u"Setting", 30));
    server.proxyType = conf.GetIntKeyValue(u"ProxyType", u"Setting", 0);
    server.proxyServer = conf.GetStringKeyValue(u"ProxyServerIP", u"Setting", u"");
    server.proxyPort = conf.GetStringKeyValue(u"ProxyPort", u"Setting", u"80");
    server.proxyAccount = conf.GetStringKeyValue(u"ProxyAccount", u"Setting", u"");
    QString stored = QString::fromStdU16String(conf.GetStringKeyValue(u"ProxyPassword", u"Setting", u""));
    server.proxyPassword = ToU16(qzplat::ReadSettingValue(stored));
    if (QZ_Base::IsFileExists(conf.GetPath())) {
        ::chmod(UnicodeToUtf8(conf.GetPath()).c_str(), 0600);
        // A password written in the clear earlier is kept protected from now on.
        if (!stored.isEmpty() && !qzplat::CDataProtection::IsSealedForm(stored)) {
            QString sealed = qzplat::ProtectSettingValue(stored);
            if (!sealed.isEmpty()) conf.SetStringKey(ToU16(sealed), u"ProxyPassword", u"Setting");
        }
    }
    m_server = server;
    tagProxyParam proxy;
    proxy.type = server.proxyType;
    proxy.server = server.proxyServer;
    proxy.port = server.proxyPort;
    proxy.account = server.proxyAccount;
    proxy.password = server.proxyPassword;
    QZ_Base::SetGlobalProxyParam(proxy);
    QZ_Base::SetToolPaths(QZ_Base::ReadToolPaths(conf.GetPath()));

    std::u16string account;
    m_param.Query(QZ_PARAM_ACCOUNT, nullptr, &account);
    if (account.empty()) {
        m_autoTop = m_autoHide = m_showTray = true;
        m_isExit = 0;
    } else {
        std::u16string folder;
        m_param.Query(QZ_PARAM_USERFOLDER, nullptr, &folder);
        CIniFile user(folder.empty() ? std::u16string() : QZ_Base::ResolvePath(folder, u"config.ini"));
        m_autoTop = user.GetBoolKeyValue(u"AutoTop", u"Setting", true);
        m_autoHide = user.GetBoolKeyValue(u"AutoHide", u"Setting", true);
        m_showTray = user.GetBoolKeyValue(u"ShowTray", u"Setting", true);
        m_isExit = user.GetIntKeyValue(u"IsExit", u"Setting", 0);
    }
    Log().notice("Init or Read Config File Success");
}

// ---- single instance ----

bool CQZApp::InitMutex() {
    Log().notice("CQZApp::InitMutex");
    if (TakeInstance()) return true;
    // Another instance holds it: ask it to come forward.
    QString dir = QString::fromStdU16String(QZ_Base::GetRuntimeDir());
    if (!dir.isEmpty()) {
        const QString path = dir + QStringLiteral("/qz-%1").arg(::getuid());
        if (std::unique_ptr<CInstanceLink> link = CInstanceLink::Connect(path, 2000)) {
            link->Write("activate\n");
            if (m_restartChangeUser) {
                // Keep a connection: it closes when the old instance ends, then this one takes over.
                if (std::unique_ptr<CInstanceLink> keep = CInstanceLink::Connect(path, 2000)) {
                    keep->onClosed = [this] { QTimer::singleShot(0, this, &CQZApp::WaitForOldInstance); };
                    m_oldInstance = std::move(keep);
                }
            }
        }
    }
    Log().error("Mutex RegisterName 失败，关闭QZ");
    return false;
}

bool CQZApp::TakeInstance(int waitMs) {
    QString dir = QString::fromStdU16String(QZ_Base::GetRuntimeDir());
    if (dir.isEmpty()) return false;
    auto first = std::make_unique<InstanceLock>(dir + "/" + kFirstMutex + ".flock");
    auto second = std::make_unique<InstanceLock>(dir + "/" + kSecondMutex + ".flock");
    if (!second->tryLock(waitMs)) return false;
    first->tryLock(0);
    m_firstLock = std::move(first);
    m_secondLock = std::move(second);
    Listen();
    return true;
}

void CQZApp::Listen() {
    QString name = QString::fromStdU16String(QZ_Base::GetRuntimeDir()) + QStringLiteral("/qz-%1").arg(::getuid());
    // The runtime folder is the user's own (0700, checked): the socket is made in it directly,
    // not in a temporary folder renamed into place and removed (a removal waits for the disk),
    // and a connection is taken only from the same user. We hold the lock, so a socket file
    // left there belongs to an instance that is gone.
    auto server = std::make_unique<CInstanceServer>();
    if (!server->Listen(name)) {
        Log().error("CQZApp::InitMutex: cannot listen for other instances");
        return;
    }
    server->onConnection = [this](std::unique_ptr<CInstanceLink> link) {
        // Only the same user may bring the window forward.
        if (link->PeerUid() != ::getuid()) return;
        CInstanceLink* s = link.release();
        s->setParent(this);
        s->onData = [this, s] { OnInstanceLine(s); };
        s->onClosed = [s] { s->deleteLater(); };
        // Lines that came with the connection are read at once.
        if (!s->ReadAvailable() && s->IsOpen()) {
            s->Abort();
            s->deleteLater();
        }
    };
    m_server_ = std::move(server);
}

void CQZApp::OnInstanceLine(CInstanceLink* s) {
    QByteArray& in = s->Incoming();
    auto tooLong = [s, &in] {
        in.fill('\0');
        in.clear();
        Log().error("CQZApp: an instance line too long, connection closed");
        s->Abort();
        s->deleteLater();
    };
    // A line is at most "sso " and the longest payload, in UTF-8, with its end: anything
    // longer, with or without its line end, ends the connection.
    for (;;) {
        const qsizetype end = in.indexOf('\n');
        if (end < 0) {
            if (in.size() > kMaxInstanceLine) tooLong();
            return;
        }
        if (end + 1 > kMaxInstanceLine) return tooLong();
        QByteArray line = in.left(end + 1);
        std::fill(in.begin(), in.begin() + end + 1, '\0');
        in.remove(0, end + 1);
        if (line.startsWith("sso ")) {
            // Taken once, while start-up waits for it; later it only brings us forward.
            if (m_awaitingSso) {
                std::u16string payload = ToU16(QString::fromUtf8(line.mid(4).chopped(1)));
                line.fill('\0');
                if (TakeSsoPayload(std::move(payload))) {
                    s->Write("ok\n");
                    m_awaitingSso = false;
                    emit ssoHandOverDone();
                }
                continue;
            }
            line.fill('\0');
            line = "activate";
        }
        if (line.trimmed() == "activate") {
            if (m_mainWindow) m_mainWindow->Activate();
            emit activateRequested();
        }
        if (!s->IsOpen()) return;
    }
}

void CQZApp::WaitForOldInstance() {
    m_oldInstance.reset();
    // The old instance lets go of its locks as it ends; allow it a moment.
    if (TakeInstance(2000)) {
        Log().notice("CQZApp::InitMutex: the instance is ours now");
        emit instanceTaken();
    }
}

void CQZApp::CheckUserPathMove() {
    CIniFile common(QZ_Base::GetComConfigPath());
    std::u16string userPath = common.GetStringKeyValue(u"UserPath", u"Config", u"");
    std::u16string newPath = common.GetStringKeyValue(u"NewUserPath", u"Config", u"");
    std::u16string update = common.GetStringKeyValue(u"IsUpdatePath", u"Config", u"");
    if (std::atoi(UnicodeToUtf8(update).c_str()) == 0 || newPath.empty() || newPath == userPath) return;
    if (!m_hooks.runMoveData || !m_hooks.runMoveData(userPath, newPath)) return;
    common.SetStringKey(u"", u"NewUserPath", u"Config");
    common.SetStringKey(u"", u"IsUpdatePath", u"Config");
    common.SetStringKey(newPath, u"UserPath", u"Config");
    QZ_Base::SetUserFilesPath(newPath);
}

bool CQZApp::OpenStoreKeys() {
    const CStoreKeys::Result result = CStoreKeys::OpenUserData();
    if (result == CStoreKeys::kReady) return true;
    Log().error("CQZApp::OpenStoreKeys: no key for the local data (%d); start-up ends", int(result));
    const QString text = CStoreKeys::Message(result);
    if (m_hooks.showError) m_hooks.showError(text);
    else QMessageBox::critical(nullptr, QStringLiteral("QZ"), text);
    return false;
}

void CQZApp::InitRegidit() {
    using QZ_Base::RegRoot;
    Log().notice("CQZApp::InitRegidit");
    std::u16string folder = m_appFolder.empty() ? WithoutSlash(QZ_Base::GetAppPath()) : m_appFolder;
    std::u16string capture = folder + u"/CaptureDoc";
    QZ_Base::RegSetString(RegRoot::CurrentUser, u"Software\\QZ", u"AppPath", folder + u"/");
    QZ_Base::RegSetString(RegRoot::CurrentUser, u"Software\\QZ", u"Setup", folder + u"/qz");
    QZ_Base::RegSetString(RegRoot::ClassesRoot, u"Velmora", u"", u"VelmoraProtocol");
    QZ_Base::RegSetString(RegRoot::ClassesRoot, u"Velmora", u"URL Protocol", capture);
    QZ_Base::RegSetString(RegRoot::ClassesRoot, u"Velmora\\DefaultIcon", u"", capture + u",1");
    QZ_Base::RegCreateKey(RegRoot::ClassesRoot, u"Velmora\\shell");
    QZ_Base::RegCreateKey(RegRoot::ClassesRoot, u"Velmora\\shell\\open");
    QZ_Base::RegSetString(RegRoot::ClassesRoot, u"Velmora\\shell\\open\\command", u"",
                          u"\"" + capture + u"\" \"%1\"");

    // The Linux way: a desktop entry for the scheme, made the default handler.
    std::string apps = XdgFolder("XDG_DATA_HOME", "/.local/share") + "/applications";
    std::error_code ec;
    std::filesystem::create_directories(apps, ec);
    std::string entry = "[Desktop Entry]\nType=Application\nName=QZ CaptureDoc\nNoDisplay=true\n"
                        "Exec=" + DesktopExecQuoted(UnicodeToUtf8(capture)) + " %u\n"
                        "MimeType=x-scheme-handler/velmora;\n";
    QFile file(QString::fromStdString(apps + "/qz-velmora.desktop"));
    // Written when it says something else (a moved program): not at every start.
    const bool same = file.open(QIODevice::ReadOnly) && file.readAll() == QByteArray::fromStdString(entry);
    file.close();
    if (!same && file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(entry.c_str());
    file.close();
    std::string config = XdgFolder("XDG_CONFIG_HOME", "/.config");
    std::filesystem::create_directories(config, ec);
    CIniFile mime(Utf8ToUnicode(config + "/mimeapps.list"));
    mime.SetStringKey(u"qz-velmora.desktop", u"x-scheme-handler/velmora", u"Default Applications");
}

void CQZApp::ListSelfRegisterLibraries() {
    m_selfRegister.push_back(m_appFolder + u"/textpull.so");
    m_selfRegister.push_back(m_appFolder + u"/gifplay.so");
}

void CQZApp::RefreshSettingsRecord() {
    int v = 0, kind = 0;
    Query("QZ", QZ_PARAM_ONLINE, nullptr, &v);
    m_settings.block.online = v != 0;
    v = 0;
    Query("QZ", QZ_PARAM_MICROBLOG, &kind, &v);
    m_settings.block.microBlog = v != 0;
    uint8_t* perms[] = {&m_settings.block.perm1071, &m_settings.block.perm1072, &m_settings.block.perm1073,
                        &m_settings.block.perm1074};
    for (int i = 0; i < 4; ++i) {
        int id = 1071 + i;
        v = 0;
        Query("QZ", QZ_PARAM_PERMISSION, &id, &v);
        *perms[i] = v != 0;
    }
    Query("QZ", QZ_PARAM_USERFOLDER, nullptr, &m_settings.block.userFolder);
    tagUserInfo user;
    Query("QZ", QZ_PARAM_USERINFO, nullptr, &user);
    m_settings.block.user = user;
}

// ---- shutdown ----

int CQZApp::ExitInstance() {
    Log().notice("CQZApp::ExitInstance");
    m_exiting = true;
    if (m_firstLock) {
        Log().notice("Release Mutex begin!");
        m_firstLock->unlock();
        m_firstLock.reset();
        Log().notice("Release Mutex end!");
    }
    try {
        if (m_hooks.cancelPortal) m_hooks.cancelPortal();
        Log().notice("UnloadIM beign");
        UnloadIM();
        Log().notice("UnloadIM end");
        Log().notice("Unload other dll begin");
        UnloadOtherModules();
        Log().notice("Unload other dll end and Unload skin begin");
        if (m_hooks.releaseSkinSettings) m_hooks.releaseSkinSettings();
        CQZSkin::UnLoadSkin();
        Log().notice("CQZApp CleanShellExt Success");
    } catch (...) {
    }
    Log().notice("CQZApp ExitInstance End");
    return 0;
}

// ---- IQZApp ----

int CQZApp::Query(const char* target, int id, void* in, void* out) {
    std::u16string name = Utf8ToUnicode(target ? target : "");
    if (EqualsNoCase(name, u"QZ")) return m_param.Query(id, in, out);
    IQZModule* module = FindModule(name);
    return module ? module->Query(id, in, out) : 0;
}

int CQZApp::Set(const char* target, int id, void* in, void* value) {
    std::u16string name = Utf8ToUnicode(target ? target : "");
    if (EqualsNoCase(name, u"QZ")) return m_param.Set(id, in, value);
    IQZModule* module = FindModule(name);
    return module ? module->Set(id, in, value) : 0;
}

int CQZApp::SendModuleMsg(tagModuleMsg* msg) {
    if (!msg) return 0;
    msg->sync = 1;
    return processModuleMsg(msg);
}

int CQZApp::PostModuleMsg(tagModuleMsg* msg) { return SendModuleMsg(msg); }

IQZModule* CQZApp::FindModule(const std::u16string& name) {
    if (m_imPending && EqualsNoCase(name, Utf8ToUnicode(QZ_IM_MODULE_NAME))) LoadPendingIM();
    CAutoLock lock(&m_mapLock);
    auto it = m_modules.find(name);
    return it == m_modules.end() ? nullptr : it->second;
}

std::vector<std::u16string> CQZApp::ModuleNames() {
    CAutoLock lock(&m_mapLock);
    std::vector<std::u16string> names;
    for (auto& [n, m] : m_modules) names.push_back(n);
    return names;
}

int CQZApp::processModuleMsg(tagModuleMsg* msg) {
    if (!msg) return 0;
    std::string target = NameOf(msg->target);
    Log().debug("CQZApp::processModuleMsg. pMsg = %d  sTarget = %s", msg->msgId, target.c_str());
    if (target == "QZ") {
        if (m_mainWindow && m_msgPro.IsReady()) m_msgPro.OnMessageQZModuleMsg(msg);
        return 1;
    }
    IQZModule* module = FindModule(Utf8ToUnicode(target));
    if (!module) return 0;
    if (msg->sync) module->DealModuleMsg(msg);
    else module->PostModuleMsg(msg);
    return 1;
}

int CQZApp::BroadcastModuleMsg(int id, intptr_t p1, intptr_t p2) {
    tagModuleMsg msg{};
    msg.msgId = id;
    CopyName(msg.source, "QZ");
    msg.param1 = p1;
    msg.param2 = p2;
    Log().notice("CQZApp::BroadcastModuleMsg: iMsgID = %d", id);
    LoadPendingIM();
    // Copied under the lock, called outside it: a module may route messages meanwhile.
    std::vector<IQZModule*> modules = ModulesInOrder();
    for (IQZModule* m : modules) {
        tagModuleMsg copy = msg;
        m->DealModuleMsg(&copy);
    }
    return 0;
}

void CQZApp::BroadcastSkinChanged() {
    LoadPendingIM();
    std::vector<IQZModule*> modules = ModulesInOrder();
    for (IQZModule* m : modules) {
        tagModuleMsg msg{};
        msg.msgId = QZ_BROADCAST_SKINCHANGED;
        m->DealModuleMsg(&msg);
    }
}

void CQZApp::RegisterModule(IQZModule* module) {
    if (!module) return;
    CAutoLock lock(&m_mapLock);
    std::u16string name = Utf8ToUnicode(module->GetName(nullptr) ? module->GetName(nullptr) : "");
    if (m_modules.emplace(name, module).second) RebuildFilterList();
}

void CQZApp::UnregisterModule(IQZModule* module) {
    if (!module) return;
    CAutoLock lock(&m_mapLock);
    std::u16string name = Utf8ToUnicode(module->GetName(nullptr) ? module->GetName(nullptr) : "");
    auto it = m_modules.find(name);
    if (it != m_modules.end() && it->second == module) {
        m_modules.erase(it);
        RebuildFilterList();
    }
}

std::vector<IQZModule*> CQZApp::ModulesInOrder() {
    CAutoLock lock(&m_mapLock);
    std::vector<IQZModule*> modules;
    for (auto& [n, m] : m_modules)
        if (m) modules.push_back(m);
    return modules;
}

void CQZApp::RebuildFilterList() {
    m_filterList.clear();
    for (auto& [n, m] : m_modules)
        if (m) m_filterList.push_back(m);
}

std::u16string CQZApp::ModuleFolder() {
    if (const char* dir = std::getenv("QZ_MODULE_DIR"); dir && *dir) return WithoutSlash(Utf8ToUnicode(dir));
    return WithoutSlash(QZ_Base::GetAppPath());
}

void* CQZApp::LoadLibraryByName(const std::string& name) {
    if (!IsAllowedLibraryName(name)) {
        Log().error("CQZApp::LoadLibraryByName: %s is not a library of this program", name.c_str());
        return nullptr;
    }
    auto it = m_libraries.find(name);
    if (it != m_libraries.end()) return it->second.handle;
    std::string path = UnicodeToUtf8(ModuleFolder()) + "/" + name + ".so";
    void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        Log().error("Load %s failed : %s", (name + ".so").c_str(), ::dlerror());
        return nullptr;
    }
    // Kept by base name and with its handle, so it is released at exit whatever its module calls itself.
    m_libraries[name] = {handle, nullptr, false};
    return handle;
}

void* CQZApp::LibrarySymbol(const std::string& name, const char* symbol) {
    void* handle = LoadLibraryByName(name);
    return handle ? ::dlsym(handle, symbol) : nullptr;
}

IQZModule* CQZApp::ModuleOfLibrary(const std::string& name) {
    if (!LoadLibraryByName(name)) return nullptr;
    Library& lib = m_libraries[name];
    if (!lib.bound) {
        lib.bound = true;
        auto get = reinterpret_cast<PFN_GetModule>(::dlsym(lib.handle, "GetModule"));
        lib.module = get ? get(this) : nullptr;
    }
    return lib.module;
}

IQZModule* CQZApp::LoadModuleLibrary(const std::string& name) {
    if (!IsAllowedModuleName(name)) {
        Log().error("CQZApp::LoadModuleLibrary: %s is not a module of this program", name.c_str());
        return nullptr;
    }
    return ModuleOfLibrary(name);
}

bool CQZApp::LoadIMModule() {
    m_login.Reset();
    m_imPending = false;
    return LoadIMNow();
}

void CQZApp::DeferIMModule() {
    m_login.Reset();
    m_imPending = true;
}

void CQZApp::SignInDialogShown() {
    LoadPendingIM();
    if (m_mainWindow && !m_exiting) m_mainWindow->WhileSigningIn();
}

void CQZApp::LoadPendingIM() {
    if (!m_imPending || m_exiting || !m_mainWindow) return;
    // Its windows are made on the UI thread; another thread finds it when it is there.
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread()) return;
    m_imPending = false;
    LoadIMNow();
}

bool CQZApp::LoadIMNow() {
    bool known = m_libraries.count(QZ_IM_MODULE_NAME) != 0;
    IQZModule* module = LoadModuleLibrary(QZ_IM_MODULE_NAME);
    if (!module && !known && m_libraries.count(QZ_IM_MODULE_NAME) == 0) {
        Log().error("Load talkhub failue !");
        return false;
    }
    if (module) {
        m_imModule = module;
        module->Init();
        module->ShowWnd(m_mainWindow ? m_mainWindow->Widget() : nullptr);
        RegisterModule(module);
        module->Start();
    }
    Log().notice("Load talkhub success !");
    return true;
}

void CQZApp::UnloadIM() {
    if (m_imModule) UnregisterModule(m_imModule);
}

void CQZApp::UnloadOtherModules() {
    std::vector<IQZModule*> modules = ModulesInOrder();
    for (IQZModule* m : modules) {
        m->Stop();
        m->Close();
    }
    for (auto it = m_libraries.begin(); it != m_libraries.end();) {
        // The IM module's library stays until the process ends; its window goes with the main
        // window. Plug-in and dialog libraries made windows that may outlive this call: kept too.
        if (it->first == QZ_IM_MODULE_NAME || !it->second.module) {
            ++it;
            continue;
        }
        ::dlclose(it->second.handle);
        it = m_libraries.erase(it);
    }
    CAutoLock lock(&m_mapLock);
    m_modules.clear();
    m_filterList.clear();
}

bool CQZApp::eventFilter(QObject* watched, QEvent* event) {
    if (m_exiting) return false;
    for (IQZModule* m : m_filterList)
        if (m->PreTranslateMessage(watched, event)) return true;
    return false;
}
