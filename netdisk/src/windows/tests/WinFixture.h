#pragma once
// A disk window over a real qzcloud.db in a temporary folder, a router on a recording host and
// a recording file manager: what the window tests and the winshots share.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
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

// Runs the event loop until the condition holds or 15 s have passed; the condition's last value.
inline bool PumpUntil(const std::function<bool()>& pred) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < 15000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return pred();
}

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
    static tagCloudShareInfo Shared(uint32_t id, const std::string& name, bool folder, uint32_t type, uint32_t friendId,
                                    uint32_t user, uint32_t parent = 0) {
        tagCloudShareInfo s;
        static_cast<tagCloudItemInfo&>(s) = Item(id, name, parent, folder, folder ? 0 : 2048);
        s.updateTime = 1700000000 + id;
        s.userId = user;
        s.shareType = type;
        s.friendId = friendId;
        s.shareName = "王" + std::to_string(user);
        s.shareToName = type == 1 ? "研发" : type == 2 ? "组" + std::to_string(friendId) : "";
        return s;
    }
    // The own disk and what others share with user 42: colleague 8 (a personal folder with a
    // sub-folder and a file, a file for everyone), colleague 9 (a folder for everyone),
    // department 5 (another's and my own files and folders, a file in my folder), group 9 (one file).
    static void SampleShares(CQZCloudDB& db) {
        SampleDisk(db);
        auto store = [&](const tagCloudShareInfo& s) { s.folder ? db.SaveFolderShare(s, 1) : db.SaveFileShare(s, 1); };
        store(Shared(61, "个人", true, 0, 42, 8));
        store(Shared(66, "子目录", true, 0, 42, 8, 61));
        store(Shared(68, "内层.txt", false, 0, 42, 8, 61));
        store(Shared(62, "计划.doc", false, 3, 0, 8));
        store(Shared(67, "公开", true, 3, 0, 9));
        store(Shared(70, "部门资料", true, 1, 5, 8));
        store(Shared(71, "规范.pdf", false, 1, 5, 8));
        store(Shared(72, "预算.xlsx", false, 1, 5, 42));
        store(Shared(73, "我的目录", true, 1, 5, 42));
        store(Shared(74, "内页.txt", false, 1, 5, 42, 73));
        store(Shared(80, "群文件.doc", false, 2, 9, 8));
    }
    std::unique_ptr<CDlgDisk> Window() {
        auto w = std::make_unique<CDlgDisk>(*ctrl, router.get(), &db);
        w->Create();
        return w;
    }
};

// The signed-in user 42 with names for departments, groups and users, group 9, no picker.
struct NamedShareEnv : IShareEnv {
    uint32_t MyUserId() override { return 42; }
    bool DepartName(uint32_t id, std::string& n) override { return n = "部门" + std::to_string(id), true; }
    bool GroupName(uint32_t id, std::string& n) override { return n = "组" + std::to_string(id), true; }
    std::string UserRealName(uint32_t id) override { return "用户" + std::to_string(id); }
    bool MyGroupIds(std::string& ids) override { return ids = "9", true; }
    bool HasPicker() override { return false; }
    bool Pick(ShareReceivers&) override { return false; }
};

}  // namespace diskwin
