#pragma once
// The portal single sign-on: posts the user's account and password to the company portal's
// sign-in form, takes the session token from the answer's cookie and hands it to the host's
// single-sign-on store (set 1038) for the portal's hosts. One sign-on runs at a time on a
// worker of the object's own, joined before the next one starts and when the object goes.
#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qzmodule/QZHostTypes.h"
#include "qzplatform/HiddenWindow.h"

class IQZApp;

// Message 1069 to the sign-in window: a status text, owned by the event.
class CStatusTextEvent : public qzplat::CMessageEvent {
public:
    static constexpr uint32_t kMsg = 1069;
    explicit CStatusTextEvent(QString text) : qzplat::CMessageEvent(kMsg, 0, 0), text(std::move(text)) {}
    QString text;
};

class CYRB {
public:
    // Seconds since 1970 (the 5-minute guard) and the host's millisecond steady clock
    // (the entries' expiry).
    using WallClock = std::function<int64_t()>;
    using TickClock = std::function<uint64_t()>;
    // Posts one request: the answer text and the named cookie's value; the HTTP status.
    using Transport = std::function<int(const std::string& url, const std::string& body, std::string& answer,
                                        const std::string& cookieName, std::string& cookieValue)>;

    CYRB();
    ~CYRB();
    CYRB(const CYRB&) = delete;
    CYRB& operator=(const CYRB&) = delete;

    // The process's object, made on first use.
    static CYRB* GetInstance();

    // Where entries go (set 1038) and which clocks and pause count; tests shorten them.
    void SetHost(IQZApp* host) { m_host = host; }
    void SetClocks(WallClock wall, TickClock tick);
    void SetRetryDelay(std::chrono::milliseconds delay) { m_retryDelay = delay; }
    void SetTransport(Transport transport);

    // The window that receives status texts (1069) and a repaint at the end; null detaches.
    void SetLoginWnd(QObject* window);
    // The main window, set at start-up.
    void SetMainWnd(QObject* window) { m_mainWnd = window; }
    QObject* MainWnd() const { return m_mainWnd; }
    void SetUserInfo(const std::u16string& account, const std::u16string& password);
    void SetLoginInfo(const tagYrbLoginInfo& info);
    // Starts a sign-on on the worker unless the last success is less than 5 minutes old or
    // one is running; false when nothing was started.
    bool StartLogin();
    void Cancel() { m_cancel = true, m_wake.notify_all(); }
    bool IsCancelled() const { return m_cancel; }
    bool IsFinished() const { return m_finished; }
    bool IsSuccess() const { return m_success; }
    bool IsRunning() const { return m_running; }
    // Waits for the worker (tests, shutdown).
    void Join();

    // Form escaping of the password (and the account).
    static std::u16string TranSpecChar(const std::u16string& text);

    // What the next sign-on posts and the entries it hands on (tests read them).
    std::string Body() const;
    std::vector<tagSsoInfo> Entries() const;
    std::u16string Token() const;
    // Applies a token cookie ("name=value") to every entry.
    void UpdateYrbSsoLtpaToken(const std::string& cookie);
    // Only an https address or a loopback one receives the password.
    static bool IsAllowedLoginUrl(const std::string& url);

private:
    void BuildLoginData();
    void StartLoginBody();
    bool ConnSvr();
    void SendStatus(const char* key);
    bool Wait(std::chrono::milliseconds delay);

    IQZApp* m_host = nullptr;
    WallClock m_wall;
    TickClock m_tick;
    Transport m_transport;
    std::chrono::milliseconds m_retryDelay{3000};

    mutable std::mutex m_lock;  // the record, the texts, the entries and the windows
    std::condition_variable m_wake;
    tagYrbLoginInfo m_info;
    std::u16string m_account, m_password;  // the password already escaped; never logged
    std::string m_body;                    // never logged
    std::vector<tagSsoInfo> m_entries;
    std::u16string m_token;                // never logged
    QObject* m_loginWnd = nullptr;  // detached by its owner before it goes
    QObject* m_mainWnd = nullptr;

    std::atomic<bool> m_cancel{false}, m_success{false}, m_finished{false}, m_running{false};
    std::atomic<int64_t> m_lastSuccess{0};
    int16_t m_lifetimeHours = 2;
    std::thread m_worker;
};
