#pragma once
// A disk window over a real qzcloud.db in a temporary folder, a router on a recording host and
// a recording file manager: what the window tests and the winshots share.
#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DlgDisk.h"
#include "ImKit.h"
#include "RecordingHost.h"
#include "RecordingManager.h"
#include "qzbase/QZPath.h"
#include "qzcloud/DiskCtrl.h"
#include "qzcloud/QZCloudDB.h"
#include "qzcloud/QZCloudSeverMsgRouter.h"

namespace diskwin {

// Reports a settable number of bytes done for every channel.
struct ProgressManager : cloudtest::RecordingManager {
    uint32_t done = 0;
    int GetFileProcess(uint32_t, uint32_t& bytes, float& rate) override {
        bytes = done;
        rate = 0;
        return 1;
    }
};

struct Env {
    QTemporaryDir dir;
    std::u16string folder;
    CQZCloudDB db;
    imkit::FakeHost host;
    std::vector<CCmdPacket> sent;
    std::unique_ptr<QZCloudSeverMsgRouter> router;
    ProgressManager fm;
    std::unique_ptr<CDiskCtrl> ctrl;

    // The seed writes the store before the controller loads its table.
    explicit Env(const std::function<void(CQZCloudDB&)>& seed = {}) {
        folder = QString(dir.path() + "/").toStdU16String();
        QZ_Base::SetDatabaseKey("");
        db.OpenDatabase(folder);
        cloudtest::SetUpRecordingHost(host, folder, sent);
        router = std::make_unique<QZCloudSeverMsgRouter>(&host, &db);
        if (seed) seed(db);
        ctrl = std::make_unique<CDiskCtrl>(router.get(), &db, [this](IFileManagerNotify&) { return &fm; },
                                           [](IFileManager*) {});
        ctrl->Init(42, nullptr);
        sent.clear();
    }
    void Feed(const CCmdPacket& p) { router->OnCmdPacket(&p); }
    // The commands sent since the last call.
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        for (auto& p : sent) out.push_back(p.GetCmd());
        sent.clear();
        return out;
    }
    // A finished download recorded in FileTransData.
    void AddFinished(uint32_t fileId, const std::string& name, uint64_t size, const std::string& localPath) {
        tagCloudTransInfo t;
        t.fileId = fileId;
        t.name = name;
        t.size = size;
        t.localPath = localPath;
        t.md5 = "m";
        t.state = 1;
        db.SaveTransItem(t);
    }
    static tagCloudItemInfo Item(uint32_t id, const std::string& name, uint32_t parent, bool folder, uint64_t size = 0,
                                 uint8_t type = 0) {
        tagCloudItemInfo f;
        f.id = id;
        f.name = name;
        f.parentId = parent;
        f.folder = folder ? 1 : 0;
        f.folderType = type;
        f.size = size;
        f.md5 = "m";
        f.state = 1;
        f.updateTime = 1700000000 + id * 3600;
        return f;
    }
    // A few folders and files of the own disk and one recycled file.
    static void SampleDisk(CQZCloudDB& db) {
        db.UpdataFolderItem(Item(7, "项目资料", 0, true), 1);
        db.UpdataFolderItem(Item(8, "同步文档", 0, true, 0, 1), 1);
        db.UpdataFolderItem(Item(9, "2026", 7, true), 1);
        db.SaveFileItem(Item(20, "季度报告.docx", 0, false, 245760), 1);
        db.SaveFileItem(Item(21, "预算.xlsx", 0, false, 51200), 1);
        db.SaveFileItem(Item(22, "路线图.pptx", 7, false, 3145728), 1);
        tagCloudItemInfo old = Item(23, "旧合同.pdf", 0, false, 80000);
        old.state = 0;
        db.SaveFileItem(old, 0);
        db.SetFileDeleteFlag(23, 1);
    }
    std::unique_ptr<CDlgDisk> Window() {
        auto w = std::make_unique<CDlgDisk>(*ctrl, router.get(), &db);
        w->Create();
        return w;
    }
};

}  // namespace diskwin
