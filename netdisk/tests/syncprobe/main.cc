// syncprobe: the synchronisation of one folder in a process of its own, against the disk
// servers of the test that starts it, until the folder is in step (prints "IDLE", exits 0).
// QZ_PROBE_FAIL="point:n" kills the process with SIGKILL at the n-th pass through that named
// point of the local-file and journal steps. QZ_PROBE_RECYCLE (below) adds deletions made here.
//
//   syncprobe <port> <user folder/> <local base> <top folder id> <server clock>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "diskserver/DiskHost.h"
#include "qzbase/QZText.h"
#include "qzcloud/DiskCtrl.h"
#include "qzcloud/FileSyncApp.h"
#include "qzcloud/QZCloudDB.h"
#include "qzcloud/QZCloudSeverMsgRouter.h"
#include "qzcloud/SyncState.h"
#include "qzplatform/Dispatcher.h"

namespace {

std::string g_point;
std::atomic<int> g_left{0};

template <class Pred>
bool PumpUntil(Pred pred, int ms) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return pred();
}

}  // namespace

extern "C" void QzSyncFailPoint(const char* point) {
    if (!g_point.empty() && g_point == point && --g_left == 0) ::raise(SIGKILL);
}

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: syncprobe <port> <user folder/> <local base> <top id> <clock>\n");
        return 2;
    }
    // Line by line, so a killed run's log is whole up to its end.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (const char* fail = std::getenv("QZ_PROBE_FAIL")) {
        const std::string spec = fail;
        const size_t colon = spec.find(':');
        g_point = spec.substr(0, colon);
        g_left = colon == std::string::npos ? 1 : std::atoi(spec.c_str() + colon + 1);
    }
    QCoreApplication app(argc, argv);
    const uint16_t port = uint16_t(std::atoi(argv[1]));
    const std::u16string folder = QZ_Base::Utf8ToUnicode(argv[2]);
    const std::u16string base = QZ_Base::Utf8ToUnicode(argv[3]);
    const uint32_t top = uint32_t(std::strtoul(argv[4], nullptr, 10));
    const uint32_t clock = uint32_t(std::strtoul(argv[5], nullptr, 10));

    QZ_Base::SetDatabaseKey("");
    CQZCloudDB db;
    if (!db.OpenDatabase(folder)) return 3;
    diskserver::DiskHost host{42, folder};
    QZCloudSeverMsgRouter router{&host, &db};
    host.SetRelay([&](const CCmdPacket& p) { router.OnCmdPacket(&p); });
    auto ctrl = std::make_unique<CDiskCtrl>(&router, &db);
    if (!ctrl->Init(0, nullptr) || host.RegisterDisk() != 1 || !host.ConnectTo(port)) return 4;
    ctrl->OnSignIn(42);
    if (!PumpUntil([&] { return ctrl->ListComplete(); }, 60000)) return 5;
    db.SetFolderPath(top, base);
    qzplat::IDispatcher* ui = qzplat::CreateWindowDispatcher("probe-ui");
    CFileSyncApp sync;
    sync.InitApp(&db, &router, ctrl.get(), ui);
    ctrl->SetSyncService(&sync);
    auto catchUp = [&] {
        router.ReqUpdateDisk();
        return PumpUntil(
            [&] {
                uint32_t since = 0;
                db.GetSyncTime(since, 0);
                return since >= clock;
            },
            60000);
    };
    if (!catchUp()) return 6;
    CDirWatchCtl& watch = *sync.WatchCtl();
    watch.SetRound(std::chrono::milliseconds(200));
    // Idle: the cycle and its transfers over, no server change waiting, watching, and the
    // control's queues empty through a whole round (copies moved aside go up there).
    auto settled = [&](int cycles, int applied = 0) {
        int mark = -1;
        return PumpUntil(
            [&] {
                const bool quiet = sync.Cycles() > cycles && sync.AppliedChanges() >= applied &&
                                   sync.TransCtl().BatchCount() == 0 &&
                                   sync.TransCtl().InFlight() == 0 && sync.PendingChanges() == 0 &&
                                   sync.Watching() && watch.QueuedFiles() == 0 && watch.FolderOperations().empty();
                if (!quiet) mark = -1;
                else if (mark < 0) mark = watch.Rounds();
                return quiet && watch.Rounds() >= mark + 2;
            },
            100000);
    };
    const int before = sync.Cycles();
    sync.StartSynThread();
    bool ok = settled(before);
    // QZ_PROBE_RECYCLE="id,id,...": once in step, those files are deleted into the recycle bin
    // as the user does it on this computer; the server's answers reach the local files.
    if (const char* recycle = std::getenv("QZ_PROBE_RECYCLE"); ok && recycle) {
        sync.SetFlags(true, true);
        const int applied = sync.AppliedChanges();
        int asked = 0;
        for (const char* at = recycle; *at;) {
            char* end = nullptr;
            const uint32_t id = uint32_t(std::strtoul(at, &end, 10));
            tagCloudItemInfo item;
            if (id != 0 && db.GetFileItem(item, id) && db.SetFileDeleteFlag(id, 1) && router.ReqFileItem(item, 0, 0))
                ++asked;
            at = *end == ',' ? end + 1 : end;
            if (end == at && *at) break;
        }
        ok = settled(before, applied + asked);
    }
    if (!ok)
        std::fprintf(stderr, "probe: cycles %d, batches %zu, in flight %d, watching %d, queued %zu+%zu\n",
                     sync.Cycles() - before, sync.TransCtl().BatchCount(), sync.TransCtl().InFlight(),
                     int(sync.Watching()), watch.FolderOperations().size(), watch.QueuedFiles());
    sync.Shutdown();
    ctrl->StopThreads();
    ctrl.reset();
    ui->Destroy();
    std::printf(ok ? "IDLE\n" : "BUSY\n");
    std::fflush(stdout);
    return ok ? 0 : 1;
}
