/*
 * Runs one update job from start to end on the thread that calls Run. It settles the keys and
 * addresses, gets a signed manifest, fetches the package against it, and then either unpacks it
 * and starts the installer (forced) or keeps it for a later run (silent). DownloadOne fetches the
 * manifest first, so that its size and digest bound the package. The helpers return false for
 * every kind of failure; m_diskFull, m_verifyFailed and m_rejectText tell Run whether to try the
 * next address or end the job.
 */
#include "qzdownload/Downloader.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "qzbase/IniFile.h"
#include "qzbase/QZText.h"
#include "qzdownload/Manifest.h"
#include "qzdownload/Unpack.h"
#include "shellmenu/StartCheck.h"

namespace qzdl {

namespace {

// lstat looks at the name itself, so a symbolic link counts as present even when its target is
// gone.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The text must hold exactly one %d, which is why the number is cast to int. The result is cut at
// 255 bytes.
std::string Numbered(const char* text, size_t n) {
    char buf[256];
    std::snprintf(buf, sizeof buf, text, static_cast<int>(n));
    return buf;
}

}  // namespace

// Counts the blocks open to ordinary users, in units of the fragment size: 1000 blocks of 4096
// give 4096000 bytes. If the query fails the largest value is returned, so a failed query does not
// stop the job in CheckRoom.
uint64_t CStatvfsSpace::Available(const std::string& dir) {
    struct statvfs st {};
    if (::statvfs(dir.c_str(), &st) != 0) return ~uint64_t{0};
    return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

void CRealSleeper::Sleep(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

CDownLog::~CDownLog() {
    if (m_file) std::fclose(m_file);
}

// Opens the file at the first line and empties it, so the log holds one run. If opening fails the
// line is dropped and the next call tries again.
void CDownLog::Line(const std::string& text) {
    if (!m_file) {
        const size_t slash = m_path.rfind('/');
        // Makes only the last folder of the path, so the one above it must exist. An error for a
        // folder that is already there is ignored.
        if (slash != std::string::npos) ::mkdir(m_path.substr(0, slash).c_str(), 0700);
        // A link put in the log's place is not followed.
        const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return;
        m_file = ::fdopen(fd, "w+");
        // Without a stream nothing else owns the descriptor, so it is closed here; otherwise the
        // destructor's fclose closes it.
        if (!m_file) {
            ::close(fd);
            return;
        }
    }
    char stamp[32];
    const time_t now = ::time(nullptr);
    struct tm tm {};
    ::localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::fprintf(m_file, "%s\t%s\n", stamp, text.c_str());
    // Flushed after each line so that the log is complete up to the last step if the process dies.
    std::fflush(m_file);
}

// The log path reads m_settings because the parameter has been moved from by then; this needs
// m_settings declared before m_log in the class. The references are kept, so their objects must
// outlive the job.
CUpdateDownloader::CUpdateDownloader(JobSettings settings, ISleeper& sleeper, IFreeSpace& space, IJobUi& ui,
                                     shellmenu::IProcessTable& processes, shellmenu::ILauncher& launcher)
    : m_settings(std::move(settings)), m_sleeper(sleeper), m_space(space), m_ui(ui), m_processes(processes),
      m_launcher(launcher), m_log(m_settings.userDir + "/log/DownLoadlog.txt") {}

// Opens the file anew for each read. The ini class takes the key before the section, the reverse
// of this helper's order.
std::string CUpdateDownloader::Ini(const char* section, const char* key) {
    CIniFile ini(QZ_Base::Utf8ToUnicode(ConfigPath()));
    return QZ_Base::UnicodeToUtf8(ini.GetStringKeyValue(QZ_Base::Utf8ToUnicode(key), QZ_Base::Utf8ToUnicode(section)));
}

void CUpdateDownloader::SetIni(const char* section, const char* key, const std::string& value) {
    CIniFile ini(QZ_Base::Utf8ToUnicode(ConfigPath()));
    if (!ini.SetStringKey(QZ_Base::Utf8ToUnicode(value), QZ_Base::Utf8ToUnicode(key), QZ_Base::Utf8ToUnicode(section)))
        Log(std::string("写入配置失败: ") + key);
}

// Only the value "1" selects the HTTP proxy; with anything else Fetch ignores the other fields.
// The stored password is passed through the readPassword callback and stays empty if there is
// none.
ProxySettings CUpdateDownloader::ReadProxy() {
    ProxySettings p;
    p.http = Ini("Setting", "ProxyType") == "1";
    p.server = Ini("Setting", "ProxyServerIP");
    p.port = Ini("Setting", "ProxyPort");
    p.account = Ini("Setting", "ProxyAccount");
    const std::string stored = Ini("Setting", "ProxyPassword");
    if (!stored.empty() && m_settings.readPassword) p.password = m_settings.readPassword(stored);
    return p;
}

// Looks for qz up to seven times, about a second apart. Rounds 1 to 5 ask it to end, round 6 kills
// it, and round 7 only checks the result; if a process is still there the job goes on regardless.
void CUpdateDownloader::EndQz() {
    Log("关闭QZ程序");
    for (int round = 1;; ++round) {
        const std::vector<pid_t> pids = m_processes.QzProcessIds();
        if (pids.empty()) {
            Log(round == 1 ? "没有找到进程，可以启动下载程序" : "QZ程序已关闭");
            return;
        }
        if (round > 6) {
            Log("找到进程,没有关闭成功，跳过继续执行");
            return;
        }
        Log("找到进程，关闭");
        // qz gets the chance to save; only the last round forces it.
        for (pid_t pid : pids) ::kill(pid, round == 6 ? SIGKILL : SIGTERM);
        m_sleeper.Sleep(1000);
    }
}

// Called from inside the transfer, before the first byte is written. Room equal to the length is
// not enough: 100 bytes needed with 100 free still asks. Each retry measures again, and giving up
// sets m_diskFull, which makes Run end the job.
bool CUpdateDownloader::CheckRoom(uint64_t length) {
    uint64_t free = m_space.Available(m_settings.userDir);
    while (length >= free) {
        Log(kDiskWindowText);
        if (!m_ui.AskRetry(m_settings.params.forced ? kDiskWindowText : kDiskSilentText)) {
            m_diskFull = true;
            return false;
        }
        free = m_space.Available(m_settings.userDir);
    }
    return true;
}

// Asks for a proxy login at most once per job. A second demand for a login, or a cancelled dialog,
// hands AuthNeeded back to the caller as an ordinary failure.
FetchResult CUpdateDownloader::FetchWithLogin(FetchRequest& request) {
    for (;;) {
        FetchResult r = Fetch(request, m_proxy, m_settings.fetch);
        if (r.status != FetchStatus::AuthNeeded || m_loginAsked) return r;
        m_loginAsked = true;
        std::string account = m_proxy.account, password;
        if (!m_ui.AskProxyLogin(account, password)) return r;
        // Kept apart from m_proxy, which DownloadOne reads anew from the ini file for each
        // address.
        m_loginAccount = account;
        m_loginPassword = password;
        m_haveLogin = true;
        m_proxy.account = account;
        m_proxy.password = password;
    }
}

// Gets the manifest from the package address plus ".sha256". A failed fetch leaves m_verifyFailed
// alone, so another address may still serve; a malformed or refused manifest sets it and ends the
// job.
bool CUpdateDownloader::FetchManifestFor(const std::string& url, Manifest& out) {
    FetchRequest req;
    req.url = url + ".sha256";
    req.path = PackagePath() + ".sha256.part";
    req.maxBytes = kMaxManifestBytes;
    FetchResult r = FetchWithLogin(req);
    if (r.status != FetchStatus::Ok) {
        Log("获取更新包校验信息失败: " + r.why);
        return false;
    }
    std::ifstream in(req.path, std::ios::binary);
    std::stringstream text;
    // Read into memory before parsing, so the temporary file can go at once whatever the result.
    text << in.rdbuf();
    ::unlink(req.path.c_str());
    auto m = ParseManifest(text.str());
    if (!m) {
        Log("更新包校验信息格式错误");
        m_verifyFailed = true;
        return false;
    }
    if (!CheckManifest(*m)) {
        m_verifyFailed = true;
        return false;
    }
    out = *m;
    return true;
}

// The signature is checked first, since the version fields mean nothing until it holds. A refusal
// leaves its user text in m_rejectText.
bool CUpdateDownloader::CheckManifest(const Manifest& m) {
    // Whoever can change the server's packet or the download chooses the address, the
    // package and its digest: only a signature of a configured key counts.
    if (!VerifyManifest(m, m_keys)) {
        Log(m.signature.empty() ? "更新包校验信息没有签名，拒绝安装" : "更新包校验信息的签名无效，拒绝安装");
        m_rejectText = kUntrustedText;
        return false;
    }
    const std::string& wanted = m_settings.params.version;
    // The one-address form names no version, so there is nothing to compare with.
    if (!wanted.empty() && m.version != wanted) {
        Log("更新包校验信息的版本与要下载的版本不符，拒绝安装");
        m_rejectText = kUntrustedText;
        return false;
    }
    const std::string running = Ini("Config", "Version");
    // The same version is refused as well as an older one. An unknown running version is also
    // refused, because nothing then shows that the package is newer.
    if (running.empty() || CompareVersions(m.version, running) <= 0) {
        Log("更新包版本" + m.version + "不比当前版本" + running + "新，拒绝安装");
        m_rejectText = kNotNewerText;
        return false;
    }
    return true;
}

// Fetches and checks one package. It is written under a ".part" name and renamed only after its
// size and digest match, so an unfinished or wrong download never gets the final name here.
bool CUpdateDownloader::DownloadOne(const std::string& url) {
    Log("开始加载本地配置文件");
    m_proxy = ReadProxy();
    // ReadProxy has just overwritten the account and password, so a login typed earlier in the job
    // is put back.
    if (m_haveLogin) {
        m_proxy.account = m_loginAccount;
        m_proxy.password = m_loginPassword;
    }
    Log(m_proxy.http ? "通过代理方式下载更新" : "通过非代理方式下载更新");
    Manifest manifest;
    if (!FetchManifestFor(url, manifest)) return false;
    FetchRequest req;
    req.url = url;
    req.path = PackagePath() + ".part";
    // The signed size is the upper limit, so the transfer stops as soon as the server sends more.
    req.maxBytes = manifest.size;
    req.checkRoom = [this](uint64_t length) { return CheckRoom(length); };
    req.progress = [this](int p) { m_ui.Progress(p); };
    FetchResult r = FetchWithLogin(req);
    if (r.status != FetchStatus::Ok) {
        Log(r.why);
        return false;
    }
    if (!MatchesManifest(req.path, manifest)) {
        Log("更新包大小或校验值不符，删除更新包");
        ::unlink(req.path.c_str());
        m_verifyFailed = true;
        return false;
    }
    if (::rename(req.path.c_str(), PackagePath().c_str()) != 0) {
        ::unlink(req.path.c_str());
        Log("保存更新包失败");
        return false;
    }
    Log(m_proxy.http ? "通过代理方式下载更新成功" : "通过非代理方式下载更新成功");
    return true;
}

// Ends the job for a package or manifest that failed its checks and deletes the package. A null
// text shows kBrokenText. The warning must come before Close, which ends the event loop that
// serves the box.
JobOutcome CUpdateDownloader::Reject(const char* text) {
    ::unlink(PackagePath().c_str());
    Log("更新包不正常，已删除");
    if (m_settings.params.forced) m_ui.Warn(text ? text : kBrokenText);
    m_ui.Close();
    return JobOutcome::Rejected;
}

// Ends the job before anything has been fetched, so unlike Reject it leaves a package already on
// disk alone.
JobOutcome CUpdateDownloader::Refuse(const char* text) {
    Log(text);
    if (m_settings.params.forced) m_ui.Warn(text);
    m_ui.Close();
    return JobOutcome::Untrusted;
}

// Unpacks the checked package, records the update in the ini file and starts the installer.
// UpdateDir() must not exist at this point; Run has tried to remove it.
JobOutcome CUpdateDownloader::Install() {
    m_ui.Status("更新包解压中");
    Log("下载文件完成，开始解压");
    Log("解压文件开始");
    // Measured again, because the package itself has taken up space since the check before the
    // download.
    const uint64_t room = m_space.Available(m_settings.userDir);
    UnpackResult u = UnpackPackage(PackagePath(), UpdateDir(), room, [this](int p) { m_ui.Progress(p); });
    if (u.status != UnpackStatus::Ok) {
        if (u.status == UnpackStatus::CannotOpen) Log("打开下载的更新包失败,更新包路径为" + PackagePath());
        else Log(u.why);
        RemoveTree(UpdateDir());
        return Reject();
    }
    Log("关闭zip对象");
    Log("解压结束");
    ::unlink(PackagePath().c_str());
    Log("删除下载的ZIP文件");
    m_ui.Status("更新包解压完成!");
    Log("解压完成，获取QZ版本信息");
    pugi::xml_document doc;
    // These values are only logged. A missing file is skipped, and a missing element logs an empty
    // value.
    if (doc.load_file((UpdateDir() + "/UpdateInfo.xml").c_str())) {
        Log(std::string("UpdateVer: ") + doc.select_node("/AllUpdate/UpdateVer/text()").node().value());
        Log(std::string("IsRestart: ") + doc.select_node("/AllUpdate/IsRestart/text()").node().value());
    }
    SetIni("Config", "IsUpdate", "1");
    SetIni("Config", "DownloadVersion", m_settings.params.version);
    CIniFile(QZ_Base::Utf8ToUnicode(ConfigPath())).DeleteKey(u"DownloadErrorVersion", u"Config");
    SetIni("Config", "UpdatePath", m_settings.programDir);
    Log("获取QZ下载版本信息" + m_settings.params.version);
    Log("强制立即启动QZ更新程序");
    std::string installer = Ini("Config", "UpdateInstaller");
    if (installer.empty()) installer = "Update/QZUpdate";
    // A relative path is taken from the user folder, so with "/home/u/qz" the default becomes
    // "/home/u/qz/Update/QZUpdate". The default above also makes sure that there is a first
    // character to test.
    if (installer[0] != '/') installer = m_settings.userDir + "/" + installer;
    Log("启动QZ更新程序" + installer);
    // A failed start is only logged; the ini entries are already written and the outcome stays
    // Installed.
    if (!m_launcher.Launch(installer)) Log("启动QZ更新程序失败");
    m_ui.Close();
    return JobOutcome::Installed;
}

// The order matters: keys and addresses are settled first, and only then is qz ended and the old
// Update folder removed. Each way out closes the UI, which lets the program end.
JobOutcome CUpdateDownloader::Run() {
    const Params& p = m_settings.params;
    Log("要下载的版本为：" + p.version);
    Log("SetDownLoadPath(sParam);");
    for (const std::string& url : p.urls) Log(LoggableUrl(url));
    Log(p.forced ? "启动有界面下载程序" : "启动没有界面下载程序");
    // Nothing is fetched, and qz keeps running, unless a package could be trusted.
    m_keys = ParseKeys(Ini("Config", "UpdatePublicKey"));
    if (m_keys.empty()) return Refuse(kNoKeyText);
    const bool allowHttp = Ini("Config", "UpdateAllowHttp") == "1";
    std::vector<std::string> urls;
    const std::string test = Ini("Config", "TestDownloadPath");
    if (!test.empty() && !IsAcceptableUrl(test)) Log("TestDownloadPath 不是有效的下载地址，忽略");
    // An acceptable test address replaces the whole list, but it must still pass the https rule
    // below.
    for (const std::string& url : !test.empty() && IsAcceptableUrl(test) ? std::vector<std::string>{test} : p.urls) {
        if (allowHttp || IsHttpsUrl(url)) urls.push_back(url);
        else Log("不是https地址，忽略: " + LoggableUrl(url));
    }
    if (urls.empty()) return Refuse(kInsecureText);
    if (p.forced) EndQz();

    Log("开始下载");
    Log("保存文件文件路径为:" + PackagePath());
    const std::string downloaded = Ini("Config", "DownloadVersion");
    Log("ini文件路径为:" + ConfigPath());
    if (Exists(UpdateDir())) {
        Log("发现有Update文件夹，删除之");
        if (RemoveTree(UpdateDir())) Log("删除Update文件成功");
    }
    m_sleeper.Sleep(1000);

    Log("旧QZ版本为:" + Ini("Config", "Version") + " 要下载的版本为:" + p.version + "已下载的版本为:" + downloaded);
    ::unlink((PackagePath() + ".part").c_str());

    bool success = false;
    // True after an earlier silent run stored this version and kept its package. The test for an
    // empty record matters for the one-address form, whose empty version would otherwise equal it.
    if (!downloaded.empty() && downloaded == p.version && Exists(PackagePath())) {
        Log("更新包已经下载完成");
        // A kept package is trusted only against a manifest fetched now.
        Manifest manifest;
        bool have = false;
        // An address that cannot be reached leads to the next one; a manifest that was received
        // but refused ends the search.
        for (const std::string& url : urls)
            if ((have = FetchManifestFor(url, manifest)) || m_verifyFailed) break;
        // With no usable manifest the kept package cannot be checked, so it is deleted like one
        // that does not match.
        if (!have || !MatchesManifest(PackagePath(), manifest)) return Reject(m_rejectText);
        success = true;
    } else {
        if (Exists(PackagePath())) {
            Log("删除旧的未下载完成的更新包");
            ::unlink(PackagePath().c_str());
        }
        if (!test.empty() && urls[0] == test) {
            Log("下载路径为：" + LoggableUrl(test));
            Log("开始下载文件");
        }
        m_ui.Status("更新包下载中");
        // Up to six rounds over all addresses, ending at the first success.
        for (unsigned r = 1; r <= 6 && !success; ++r) {
            m_ui.Status(r == 1 ? "开始链接更新包地址" : "重新链接更新包地址");
            // The wait doubles with each round, from 1000 ms in round 1 to 32000 ms in round 6.
            m_sleeper.Sleep(500u << r);
            for (size_t i = 0; i < urls.size(); ++i) {
                m_ui.Status(Numbered("开始链接更新包地址%d", i + 1));
                m_sleeper.Sleep(2000);
                Log("开始链接更新包地址" + LoggableUrl(urls[i]));
                if (DownloadOne(urls[i])) {
                    Log(Numbered("更新包地址%d下载成功", i + 1));
                    success = true;
                    break;
                }
                // Lack of room and a failed check end the job here, as another address or round is
                // not tried for them. Other failures go on to the next address.
                if (m_diskFull) {
                    Log("磁盘空间不足，退出下载程序");
                    m_ui.Close();
                    return JobOutcome::DiskFull;
                }
                if (m_verifyFailed) return Reject(m_rejectText);
                Log(Numbered("更新包地址%d下载失败", i + 1));
            }
            Log(success ? "更新包下载成功" : "更新包下载失败");
            // The silent mode waits 10 minutes after round 1, 20 after round 2 and so on up to 50
            // after round 5, 150 minutes in all. There is no wait after the last round.
            if (!success && r < 6 && !p.forced) m_sleeper.Sleep(r * 600000u);
        }
    }
    if (!success) {
        Log("所有更新包地址下载失败");
        if (p.forced) m_ui.Warn(kAllFailedText);
        m_ui.Close();
        return JobOutcome::AllFailed;
    }
    if (p.forced) return Install();
    // The silent mode stops here. The record and the kept package are what the check for a
    // finished download looks for in a later run.
    SetIni("Config", "DownloadVersion", p.version);
    m_ui.Close();
    return JobOutcome::Downloaded;
}

}  // namespace qzdl
