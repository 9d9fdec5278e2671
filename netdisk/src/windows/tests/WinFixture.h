#pragma once
// A disk window over a real qzcloud.db in a temporary folder, a router on a recording host and
// a recording file manager: what the window tests and the winshots share.
#include <QDir>
#include <QTemporaryDir>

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

    Env() {
        folder = QString(dir.path() + "/").toStdU16String();
        QZ_Base::SetDatabaseKey("");
        db.OpenDatabase(folder);
        cloudtest::SetUpRecordingHost(host, folder, sent);
        router = std::make_unique<QZCloudSeverMsgRouter>(&host, &db);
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
    std::unique_ptr<CDlgDisk> Window() {
        auto w = std::make_unique<CDlgDisk>(*ctrl, router.get(), &db);
        w->Create();
        return w;
    }
};

}  // namespace diskwin
