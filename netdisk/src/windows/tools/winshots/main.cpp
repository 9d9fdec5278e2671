// qzcloud_winshots <output folder> [program folder]: the network-disk window on each page, the
// offline page, the task list in each view and the reminder, over a small store.
#include <QCoreApplication>

#include "WinFixture.h"
#include "WinShots.h"

namespace {

using winshots::Shot;

diskwin::Env& Env() {
    static diskwin::Env env(diskwin::Env::SampleDisk);
    return env;
}

std::unique_ptr<QWidget> Disk(int page, int view, bool offline = false) {
    diskwin::Env& env = Env();
    std::unique_ptr<CDlgDisk> w = env.Window();
    tagCloudDiskInfo info;
    info.maxSize = 10240;
    info.diskSize = 3ull * 1024 * 1024 * 1024;
    w->ShowCapacity(info);
    w->AddUploadRow(u"季度报告.docx", u"35%", 100);
    w->AddUploadRow(u"budget-2026.xlsx", u"0%", 101);
    w->AddDownloadRow(u"会议纪要.txt", u"80%", 102);
    w->SelectPage(4, 2);  // loads the finished list once
    w->SelectPage(page, view);
    if (page == 4) w->TaskList()->ShowView(view);
    if (offline) w->SetOfflineMode(true);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    return w;
}

std::unique_ptr<QWidget> Remind() {
    auto* dlg = new CDlgRemind(&Env().db, nullptr);
    dlg->Create();
    dlg->Check()->setChecked(true);
    return std::unique_ptr<QWidget>(dlg);
}

}  // namespace

int main(int argc, char** argv) {
    return winshots::Run(argc, argv, QString(), [] {
        diskwin::Env& env = Env();
        const std::string folder = env.dir.path().toStdString();
        env.AddFinished(31, "设计说明.pdf", 2400000, folder + "/a.pdf");
        env.AddFinished(32, "photo.png", 512000, folder + "/b.png");
        env.AddFinished(33, "notes.txt", 1200, folder + "/c.txt");
        return std::vector<Shot>{
            {"disk_own", [] { return Disk(0, 0); }},
            {"disk_folder", [] {
                 auto w = Disk(0, 0);
                 static_cast<CDlgDisk*>(w.get())->SelectFolder(7);
                 return w;
             }},
            {"disk_recycle", [] {
                 auto w = Disk(0, 0);
                 auto* d = static_cast<CDlgDisk*>(w.get());
                 d->LeftPane()->ClickItem(d->LeftPane()->RecycleItem());
                 return w;
             }},
            {"disk_colleagues", [] { return Disk(1, 0); }},
            {"disk_tasks_uploads", [] { return Disk(4, 0); }},
            {"disk_tasks_downloads", [] { return Disk(4, 1); }},
            {"disk_tasks_finished", [] { return Disk(4, 2); }},
            {"disk_offline", [] { return Disk(0, 0, true); }},
            {"disk_remind", [] { return Remind(); }},
        };
    });
}
