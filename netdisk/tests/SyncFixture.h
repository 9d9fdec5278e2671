#pragma once
// A synchronised folder against the loopback disk server: the controller on the UI thread,
// the synchronisation service beside it, a top-level folder of type 1 bound to a local
// folder in a temporary directory.
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>

#include "CloudFixture.h"
#include "diskserver/DiskHost.h"
#include "fileserver/FileServer.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzcloud/DiskCtrl.h"
#include "qzcloud/FileSyncApp.h"
#include "qzmodule/QZHostIds.h"
#include "qzplatform/Dispatcher.h"

namespace synctest {

using namespace cloudtest;

inline std::string FileMd5Of(const std::string& bytes, const std::string& scratch) {
    std::ofstream(scratch, std::ios::binary) << bytes;
    const std::string md5 = QZ_Base::GetFileMD5(QZ_Base::Utf8ToUnicode(scratch));
    std::filesystem::remove(scratch);
    return md5;
}

// A new version of a live server file with that content.
inline uint32_t ServerVersion(diskserver::DiskService& disk, uint32_t id, const std::string& bytes,
                              const std::string& scratch) {
    const std::string md5 = FileMd5Of(bytes, scratch);
    const uint32_t v = disk.AddVersion(id, bytes.size(), md5);
    disk.SetContent(v, bytes, md5);
    return v;
}

class SyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ::setenv("XDG_RUNTIME_DIR", (base + "/run").c_str(), 1);
        std::filesystem::create_directories(base + "/run");
        std::filesystem::create_directories(base + "/local");
        QZ_Base::SetDatabaseKey("");
        ASSERT_TRUE(db.OpenDatabase(folder));
        db.AddListener(CDelegate<ListEnds, tagCloudNotify>(&listEnds, &ListEnds::On));
        host.SetRelay([this](const CCmdPacket& p) { router.OnCmdPacket(&p); });
        files = std::make_unique<fileserver::FileServer>(store.path().toStdString());
        disk.AttachFileServer(files.get(), store.path().toStdString());
        disk.SetCapacity(1024, 0, 100, "*");
        top = disk.AddFolder("Sync", 0, 1);
        ctrl = std::make_unique<CDiskCtrl>(&router, &db);
        ASSERT_TRUE(ctrl->Init(0, nullptr));
        ASSERT_EQ(host.RegisterDisk(), 1);
        ASSERT_TRUE(host.Connect());
        ctrl->OnSignIn(42);
        ASSERT_TRUE(PumpUntil([&] { return ctrl->ListComplete() && ctrl->FreeSpace() > 0; }));
        db.SetFolderPath(top, QZ_Base::Utf8ToUnicode(base + "/local"));
        root = base + "/local/Sync";
        std::filesystem::create_directories(root);
        ui = qzplat::CreateWindowDispatcher("sync-ui");
        sync.Context().folderWait = std::chrono::milliseconds(3000);
        sync.Context().folderPoll = std::chrono::milliseconds(5);
        sync.InitApp(&db, &router, ctrl.get(), ui);
        ctrl->SetSyncService(&sync);
    }
    void TearDown() override {
        sync.Shutdown();
        ctrl->StopThreads();
        ctrl.reset();
        if (ui) ui->Destroy();
        disk.AttachFileServer(nullptr, {});
        files.reset();
    }

    // One whole cycle: passes, then every transfer to its result, then the server's pushes.
    // The store catches up with the server, and the request is answered: an answer still on
    // its way would bring changes made after it a second time.
    void CatchUp() {
        const size_t asked = disk.Seen("UPDATE_DISK");
        router.ReqUpdateDisk();
        PumpUntil([&] {
            uint32_t since = 0;
            db.GetSyncTime(since, 0);
            const size_t seen = disk.Seen("UPDATE_DISK");
            return seen > asked && size_t(listEnds.count.load()) >= seen && since == disk.Clock();
        });
    }
    bool Cycle(int ms = 20000) {
        CatchUp();
        const int before = sync.Cycles();
        sync.StartSynThread();
        const bool ok = PumpUntil(
            [&] { return sync.Cycles() > before && sync.TransCtl().BatchCount() == 0 && sync.TransCtl().InFlight() == 0; },
            ms);
        CatchUp();
        return ok;
    }
    // The end of the first batch reaches the service through the finisher, after the cycle.
    bool UntilWatching(int ms = 15000) {
        return PumpUntil([&] { return sync.Watching() && (!sync.WatchCtl() || sync.WatchCtl()->Started()); }, ms);
    }
    uint32_t ServerFile(const std::string& name, uint32_t folder, const std::string& bytes) {
        const std::string md5 = FileMd5Of(bytes, base + "/scratch");
        const uint32_t id = disk.AddFile(name, folder, bytes.size(), md5);
        disk.SetContent(id, bytes, md5);
        return id;
    }
    std::optional<diskserver::File> Live(const std::string& name) {
        for (const auto& [id, f] : disk.Files())
            if (f.name == name && f.state == 1) return f;
        return std::nullopt;
    }
    bool ServerHas(const std::string& name, const std::string& bytes) {
        auto f = Live(name);
        return f && f->size == bytes.size() && ReadAll(disk.ContentPath(f->id)) == bytes;
    }
    std::string Local(const std::string& rel) { return root + "/" + rel; }
    void Write(const std::string& rel, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(Local(rel)).parent_path());
        std::ofstream(Local(rel), std::ios::binary) << bytes;
    }
    // Names in a local folder.
    std::vector<std::string> Names(const std::string& rel = "") {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(rel.empty() ? root : Local(rel)))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // Ends of the disk list (each answers one UPDATE_DISK).
    struct ListEnds {
        std::atomic<int> count{0};
        bool On(tagCloudNotify* n) {
            if (n && n->code == 12 && n->extra == 0) ++count;
            return true;
        }
    } listEnds;
    QTemporaryDir dir;
    QTemporaryDir store;
    std::string base = dir.path().toStdString();
    std::u16string folder = QString(dir.path() + "/").toStdU16String();
    diskserver::DiskHost host{42, folder};
    diskserver::DiskService& disk = host.Disk();
    CQZCloudDB db;
    QZCloudSeverMsgRouter router{&host, &db};
    std::unique_ptr<fileserver::FileServer> files;
    std::unique_ptr<CDiskCtrl> ctrl;
    qzplat::IDispatcher* ui = nullptr;
    CFileSyncApp sync;
    uint32_t top = 0;
    std::string root;
};

}  // namespace synctest
