#pragma once
// The network-disk module: loads the cache database and the router, registers "XNS_DISK"
// with the IM module and hands it every server packet. It has no window here.
#include <condition_variable>
#include <cstdint>
#include <deque>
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

class QZCloudMoudle final : public IQZModule {
public:
    static constexpr const char* kName = "qzcloud";

    // The process's module: made on the first call with that host; later hosts are ignored.
    static QZCloudMoudle* GetInstance(IQZApp* host);
    // Null until GetInstance ran.
    static QZCloudMoudle* Instance();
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
    qzplat::IDispatcher* m_syncUi = nullptr;
};
