#pragma once
// The overlay-state server: three sets of local paths (synchronised roots, items being
// transferred, items refused by the limits) and a local socket that answers each path's
// state to the file manager's overlay extension.
//
// Paths are '/'-separated and compared exactly (names are case-sensitive here). Each mark
// keeps whether it named a directory, so answering and pruning never touch the disk.
// Locks: each set has its own; where two are held, locked comes before updating.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qzcloud/IconPipeWire.h"

// Tells the desktop that an item's overlay changed (the file manager asks again).
class IShellNotifier {
public:
    virtual ~IShellNotifier() = default;
    virtual void ItemChanged(const std::u16string& path) = 0;
};

class CFileIconServer {
public:
    static constexpr int kMaxClients = 64;

    CFileIconServer();
    ~CFileIconServer();
    CFileIconServer(const CFileIconServer&) = delete;
    CFileIconServer& operator=(const CFileIconServer&) = delete;

    // Opens the socket in the runtime folder and starts the poll thread; false when the
    // folder is refused or the socket cannot be made. Start on a started server is true.
    bool Start();
    // Ends the poll thread and closes every connection; the sets stay.
    bool Stop();
    bool Started() const { return m_started; }
    // The socket's path while started.
    std::string SocketPath() const { return m_socketPath; }
    int ClientCount() const { return m_clients.load(); }

    // Called after every change of a set, outside the set locks; null for none.
    void SetShellNotifier(IShellNotifier* notifier) { m_notifier = notifier; }

    bool AddRoot(const std::u16string& path);
    bool RemoveRoot(const std::u16string& path);
    bool MarkUpdating(const std::u16string& path);
    bool MarkDone(const std::u16string& path);
    bool MarkLocked(const std::u16string& path);
    bool IsInRoot(const std::u16string& path);
    int GetState(const std::u16string& path);

    // A path without trailing separators ("/" stays).
    static std::u16string Normalise(const std::u16string& path);
    // True when `path` equals `root` or lies below it.
    static bool Within(const std::u16string& path, const std::u16string& root);

private:
    using Marks = std::map<std::u16string, bool>;  // path → is a directory
    // Removes every directory mark with nothing marked below it (updating lock held).
    void Prune(std::vector<std::u16string>& changed);
    bool InRootLocked(const std::u16string& path);
    void Notify(const std::vector<std::u16string>& changed);
    void Poll();

    std::atomic<IShellNotifier*> m_notifier{nullptr};
    std::mutex m_rootLock, m_updatingLock, m_lockedLock;
    std::set<std::u16string> m_roots;
    Marks m_updating;
    Marks m_locked;

    std::mutex m_startLock;
    bool m_started = false;
    std::thread m_thread;
    int m_listen = -1;
    int m_wake = -1;
    std::string m_socketPath;
    std::atomic<int> m_clients{0};
};
