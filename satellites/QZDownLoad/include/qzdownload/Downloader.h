#pragma once
// The whole update job: end qz (forced), download with passes, verify, unpack, record and
// hand over to the installer.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "qzdownload/Fetch.h"
#include "qzdownload/Manifest.h"
#include "qzdownload/Params.h"

namespace shellmenu {
class IProcessTable;
class ILauncher;
}

namespace qzdl {

inline constexpr char kCaption[] = "QZ";
inline constexpr char kNoticeCaption[] = "QZ提示";
inline constexpr char kAllFailedText[] = "QZ升级包下载失败，请联系QZ服务器管理员！";
inline constexpr char kBrokenText[] = "下载的更新包不正常，无法打开，请联系QZ服务器管理员！";
inline constexpr char kDiskWindowText[] = "磁盘空间不足，请先清理磁盘";
inline constexpr char kDiskSilentText[] = "QZ所在磁盘空间不足，请清理磁盘";
inline constexpr char kNoKeyText[] = "QZ没有配置升级签名公钥，不能安装更新，请联系QZ服务器管理员！";
inline constexpr char kInsecureText[] = "更新包地址不是https地址，不能下载更新，请联系QZ服务器管理员！";
inline constexpr char kUntrustedText[] = "更新包的签名无效，已拒绝安装，请联系QZ服务器管理员！";
inline constexpr char kNotNewerText[] = "更新包的版本不比当前版本新，已拒绝安装。";

class ISleeper {
public:
    virtual ~ISleeper() = default;
    virtual void Sleep(unsigned ms) = 0;
};

class IFreeSpace {
public:
    virtual ~IFreeSpace() = default;
    // Bytes available to this user on the file system of `dir`; all bits set when unknown.
    virtual uint64_t Available(const std::string& dir) = 0;
};

// statvfs.
class CStatvfsSpace : public IFreeSpace {
public:
    uint64_t Available(const std::string& dir) override;
};

class CRealSleeper : public ISleeper {
public:
    void Sleep(unsigned ms) override;
};

// What the job shows; the window's calls do nothing in the silent mode.
class IJobUi {
public:
    virtual ~IJobUi() = default;
    virtual void Status(const std::string& text) = 0;
    virtual void Progress(int percent) = 0;
    // Retry/Cancel; true for Retry.
    virtual bool AskRetry(const std::string& text) = 0;
    // A warning box with the caption "QZ提示".
    virtual void Warn(const std::string& text) = 0;
    // The proxy login; false when cancelled.
    virtual bool AskProxyLogin(std::string& account, std::string& password) = 0;
    virtual void Close() = 0;
};

// The log of one run: log/DownLoadlog.txt, started afresh, "time TAB text" in UTF-8.
class CDownLog {
public:
    explicit CDownLog(std::string path) : m_path(std::move(path)) {}
    ~CDownLog();
    void Line(const std::string& text);

private:
    std::string m_path;
    FILE* m_file = nullptr;
};

struct JobSettings {
    Params params;
    std::string userDir;     // the user-data folder, without trailing '/'
    std::string programDir;  // written as "UpdatePath"
    std::string commandLine; // for the log
    FetchOptions fetch;
    // Opens the stored ProxyPassword (sealed, or plain from before).
    std::function<std::string(const std::string& stored)> readPassword;
};

enum class JobOutcome {
    Installed,    // forced: unpacked, recorded and the installer started
    Downloaded,   // silent: the package is complete and its version recorded
    AllFailed,
    Rejected,     // the package did not match its manifest, or could not be unpacked; or the
                  // manifest was not signed by a configured key, or its version is not newer
    DiskFull,
    Untrusted,    // no key configured, or no address that may be used: nothing fetched
};

class CUpdateDownloader {
public:
    CUpdateDownloader(JobSettings settings, ISleeper& sleeper, IFreeSpace& space, IJobUi& ui,
                      shellmenu::IProcessTable& processes, shellmenu::ILauncher& launcher);
    JobOutcome Run();

    std::string ConfigPath() const { return m_settings.userDir + "/conf/config.ini"; }
    std::string PackagePath() const { return m_settings.userDir + "/UpdatePack" + m_settings.params.version + ".zip"; }
    std::string UpdateDir() const { return m_settings.userDir + "/Update"; }
    void Log(const std::string& text) { m_log.Line(text); }

private:
    void EndQz();
    bool DownloadOne(const std::string& url);
    FetchResult FetchWithLogin(FetchRequest& request);
    bool FetchManifestFor(const std::string& url, Manifest& out);
    bool CheckRoom(uint64_t length);
    JobOutcome Reject(const char* text = nullptr);
    JobOutcome Refuse(const char* text);
    bool CheckManifest(const Manifest& m);
    JobOutcome Install();
    ProxySettings ReadProxy();
    std::string Ini(const char* section, const char* key);
    void SetIni(const char* section, const char* key, const std::string& value);

    JobSettings m_settings;
    ISleeper& m_sleeper;
    IFreeSpace& m_space;
    IJobUi& m_ui;
    shellmenu::IProcessTable& m_processes;
    shellmenu::ILauncher& m_launcher;
    CDownLog m_log;
    ProxySettings m_proxy;
    bool m_loginAsked = false;
    bool m_haveLogin = false;  // given in the login dialog; kept for the run
    std::string m_loginAccount, m_loginPassword;
    bool m_diskFull = false;
    bool m_verifyFailed = false;
    const char* m_rejectText = nullptr;  // why the last manifest was refused
    std::vector<std::string> m_keys;     // the configured signing keys
};

}  // namespace qzdl
