#pragma once
// Links of the "velmora" URL protocol: the parser, the action it names, and the watch
// thread that takes the links the URL handler leaves in the shared memory
// "VELMORAPROTOCOL".
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "srvlink/DBOrgRecords.h"

namespace talkhub {

struct tagUrlAction {
    enum Kind { NONE, SSO, IM, GROUP, TEMPGROUP };
    Kind kind = NONE;
    char16_t action = 0;               // '0'..'3'
    std::string target;                // IM: the account, GROUP: the group name (upper case, UTF-8)
    std::vector<std::string> accounts;  // TEMPGROUP (upper case, UTF-8)
};

// Reads a link ("velmora://kind/?u=target&t=action", any case). A text too short for its
// parts, another scheme, a missing "?u=" or "&t=" or an unknown kind give NONE.
tagUrlAction ParseUrlProtocol(const std::u16string& text);

// What carrying out a link needs of the module window.
class IUrlTargets {
public:
    virtual ~IUrlTargets() = default;
    virtual uint32_t MyUserId() = 0;
    virtual uint32_t UserIdByAccount(const std::string& account) = 0;  // 0: unknown
    virtual uint32_t GroupIdByName(const std::string& name) = 0;       // 0: unknown
    virtual tagUserInfo UserByAccount(const std::string& account) = 0;  // id 0: unknown
    virtual void WindowMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) = 0;
    // The host brings its main window forward (module message 2134).
    virtual void ShowHostWindow() = 0;
    virtual void OpenTempGroup(const std::vector<tagUserInfo>& members) = 0;
    virtual void OpenSmsForUsers(const std::vector<tagUserInfo>& users) = 0;
};

// Addresses a server gave that may be opened: http and https only.
bool IsWebAddress(const std::u16string& address);

// Parses the link and carries out what it names.
void OpenFromUrlProtocol(const std::u16string& text, IUrlTargets& targets);

// Reads the named area only when it belongs to this user and nobody else may write it;
// consumes what it read. False (text empty) otherwise.
bool ReadOwnShareMem(const std::u16string& name, std::u16string& text);

// The watch thread: every period it reads the area; a text starting with "QZ:" read while
// signed in is handed on (without "QZ:") through post, which must not block. Nothing is
// held while post runs; Stop only sets a flag and wakes the thread.
class UrlProtocolWatch {
public:
    using Reader = std::function<bool(std::u16string&)>;
    UrlProtocolWatch(Reader reader, std::function<bool()> signedIn, std::function<void(std::u16string)> post);
    ~UrlProtocolWatch();
    void Start(int firstDelayMs = 2000, int periodMs = 80);
    void Stop();
    // Stop and wait for the thread.
    void Join();
    bool Running() const { return m_thread.joinable() && !m_stop; }
    // A thread started and not joined yet.
    bool HasThread() const { return m_thread.joinable(); }

private:
    void Run(int firstDelayMs, int periodMs);
    bool Wait(int ms);  // false when stopped

    Reader m_reader;
    std::function<bool()> m_signedIn;
    std::function<void(std::u16string)> m_post;
    std::atomic<bool> m_stop{false};
    std::mutex m_waitLock;
    std::condition_variable m_wake;
    std::thread m_thread;
};

}  // namespace talkhub
