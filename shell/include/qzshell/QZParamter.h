#pragma once
// The host's parameter service: the answers to IQZApp::Query and IQZApp::Set addressed
// to "QZ". Every call takes the service's lock (modules call it from their own threads);
// the owner's callbacks run after the lock is released.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qzbase/CritSec.h"
#include "qzmodule/QZHostIds.h"
#include "qzmodule/QZHostTypes.h"

class CCmdPacket;
class QObject;

// What the service needs of the rest of the host.
struct CQZParamterHost {
    std::function<bool()> mainWindowVisible;                  // query 1095
    std::function<void(int status)> statusChanged;            // set 1031
    std::function<void()> portalRenewal;                      // an expired portal entry
    std::function<void(const tagSysParamInfo&)> saveSysParam; // set 1045
};

class CQZParamter {
public:
    // Milliseconds of a steady clock that does not wrap.
    using Clock = std::function<uint64_t()>;
    static uint64_t SteadyMs();

    explicit CQZParamter(tagSettingsRecord* settings);

    void SetHost(CQZParamterHost host);
    void SetClock(Clock clock);

    // 1 when the id is answered or known; 0 otherwise and for a null out or value.
    int Query(int id, void* in, void* out);
    int Set(int id, void* in, void* value);

    // The sign-in reply (set 1037).
    void OnLoginReply(const CCmdPacket& packet);
    // Field-wise merge of the permission strings of the user and the default.
    static std::string MergePermission(const std::string& user, const std::string& def);
    // Loads the table from a merged string; an empty one loads the defaults.
    void ParsePermission(const std::string& merged);
    // The user's folder ending in '/', "" when the account, the user-data folder or the
    // server is unknown or the account cannot be a folder name.
    std::u16string GetUserFolder();
    // [Login] <address> of conf/config.ini in the user-data folder.
    static std::u16string GetServerDomain(const std::u16string& address);
    // The single-sign-on form of `address`, in place.
    void AutoSsoTran(QObject* caller, std::u16string& address);

    // Set at sign-in success, cleared when the IM module is loaded.
    void SetIMSignedIn(bool on);
    bool IsIMSignedIn();
    // The per-account settings file of `account` ("" when there is no such folder name).
    std::u16string AccountConfigPath(const std::u16string& account);
    // Forgets the folder suffix kept for every account (the server changed).
    static void ResetDomainSuffix();

private:
    // <user data>/Account/<account>@<domain>/, moving the folder named by the account
    // alone there first when asked.
    std::u16string FolderOf(const std::u16string& account, bool moveOld);
    int PermissionValue(int id);
    int AccountOption(int id, const std::u16string& account);
    void LoadDefaultPermissions();

    CCritSec m_lock;
    tagSettingsRecord* m_settings;
    CQZParamterHost m_host;
    Clock m_clock;

    std::u16string m_version;
    tagServerInfo m_server;
    int m_status = QZ_STATUS_OFFLINE;
    int m_online = 0;
    bool m_miniNews = false, m_microBlog = false;
    std::u16string m_miniNewsUrl, m_microBlogUrl, m_rvsUrl, m_rvsKeyword, m_company, m_webBase, m_logoUrl;
    int m_knowledgeWnd = 0;
    std::map<int, int> m_permissions;
    std::vector<tagSsoInfo> m_sso;  // newest first
    std::vector<tagEnterpriseNotice> m_appIndex;
    std::u16string m_account;
    std::u16string m_password;  // memory only, never logged
    int m_loginKind = QZ_LOGINKIND_PASSWORD;
    bool m_imSignedIn = false;
    std::u16string m_ssoDomain;  // the domain handed with 2140
};
