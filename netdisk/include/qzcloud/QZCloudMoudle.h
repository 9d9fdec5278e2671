#pragma once
// The network-disk module: loads the cache database and the router, registers "XNS_DISK"
// with the IM module and hands it every server packet. Its window comes from a factory that
// the library installs when it has one (without an application of widgets there is none).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "qzbase/CmdPacket.h"
#include "qzbase/CritSec.h"
#include "qzcloud/DiskCtrl.h"
#include "qzmodule/QZModule.h"

namespace qzplat {
class IDispatcher;
}

// The disk window as the module drives it: created at load (operation 2), shown (4), closed
// (10) and switched to or from its offline page (messages 1 and 2, from any thread).
class IDiskWindow {
public:
    virtual ~IDiskWindow() = default;
    virtual void CreateDiskWindow() = 0;
    virtual void ShowDiskWindow(bool online) = 0;
    virtual void CloseDiskWindow() = 0;
    virtual void SetOffline(bool offline) = 0;
};
// Null when no window can be made.
using DiskWindowFactory = std::function<std::unique_ptr<IDiskWindow>(CDiskCtrl& ctrl)>;

class QZCloudMoudle final : public IQZModule {
public:
    static constexpr const char* kName = "qzcloud";

    // The process's module: made on the first call with that host; later hosts are ignored.
    static QZCloudMoudle* GetInstance(IQZApp* host);
    // Null until GetInstance ran.
    static QZCloudMoudle* Instance();
    static void SetWindowFactory(DiskWindowFactory factory);
    IDiskWindow* Window() const { return m_window.get(); }
    IQZApp* Host() const { return m_host; }

    int Init() override;
    const char* GetName(char* buffer) override;
    int ShowWnd(QWidget* parent) override;
    QWidget* GetWnd() override { return nullptr; }
    int Start() override;
    bool PreTranslateMessage(QObject*, QEvent*) override { return false; }
    int Query(int, void*, void*) override { return 0; }
    int Set(int, void*, void*) override { return 0; }
    int DealModuleMsg(tagModuleMsg* msg) override;
    int PostModuleMsg(tagModuleMsg* msg) override;
    int Stop() override;
    int Close() override;

    int DispatchMessage(const tagModuleMsg* msg);

    uint32_t GetMyUserID();
    std::u16string GetUserDataPath();
    bool GetUserGroupIDs(uint32_t userId, std::u16string& ids);
    bool GetDepartName(uint32_t departId, std::u16string& name);
    bool GetGroupName(uint32_t groupId, std::u16string& name);

    bool IsLoaded() const { return m_loaded; }
    // The own disk's controller, made at load on the loading (UI) thread; null before.
    CDiskCtrl* DiskCtrl() const { return m_diskCtrl.get(); }
    bool IsRunning() const { return m_running; }
    size_t QueuedCount();

    explicit QZCloudMoudle(IQZApp* host) : m_host(host) {}
    ~QZCloudMoudle();

private:
    struct Queued {
        tagModuleMsg msg{};
        std::unique_ptr<CCmdPacket> packet;  // the copy of a 3029's packet
    };
    void Worker();

    IQZApp* m_host;
    uint32_t m_userId = 0;
    bool m_loaded = false;
    std::atomic<bool> m_running{false};
    std::deque<std::unique_ptr<Queued>> m_queue;
    std::mutex m_queueLock;
    std::condition_variable m_wake;
    CCritSec m_moduleLock;
    std::thread m_worker;
    std::unique_ptr<CDiskCtrl> m_diskCtrl;
    std::unique_ptr<IDiskWindow> m_window;
    qzplat::IDispatcher* m_syncUi = nullptr;
};
