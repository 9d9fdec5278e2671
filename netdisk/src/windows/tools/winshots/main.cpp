// qzcloud_winshots <output folder> [program folder]: the network-disk window on each page, the
// offline page, the task list in each view and the reminder, over a small store.
#include <QCoreApplication>

#include "WinFixture.h"
#include "WinShots.h"
#include "DlgSyncFolders.h"

namespace {

using winshots::Shot;

// Constructed at the first call, not at program load, and kept until exit. Disk, Remind, SetSync,
// History and main share this one instance, so anything stored through it stays visible to the
// screens built later.
diskwin::Env& Env() {
    static diskwin::Env env(diskwin::Env::SampleDisk);
    return env;
}

// Page 4 is the task list, where view picks uploads (0), downloads (1) or finished (2). The upload
// and download rows are added on each call, whichever page ends up showing.
std::unique_ptr<QWidget> Disk(int page, int view, bool offline = false) {
    diskwin::Env& env = Env();
    std::unique_ptr<CDlgDisk> w = env.Window();
    tagCloudDiskInfo info;
    info.maxSize = 10240;
    // The ull suffix makes the whole product 64-bit: 3 * 1024^3 is 3221225472, which would
    // overflow a 32-bit int.
    info.diskSize = 3ull * 1024 * 1024 * 1024;
    w->ShowCapacity(info);
    w->AddUploadRow(u"季度报告.docx", u"35%", 100);
    w->AddUploadRow(u"budget-2026.xlsx", u"0%", 101);
    w->AddDownloadRow(u"会议纪要.txt", u"80%", 102);
    w->SelectPage(4, 2);  // loads the finished list once
    w->SelectPage(page, view);
    if (page == 4) w->TaskList()->ShowView(view);
    if (offline) w->SetOfflineMode(true);
    // Delivers events queued by the calls above before the window is handed over. The count is
    // fixed, so work arriving after the third pass is not waited for.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    return w;
}

// A share page over the seeded shares, optionally with a search text or a selected folder.
std::unique_ptr<QWidget> SharePage(int page, const QString& search = {}, bool folder = false) {
    // Both objects are static because the window keeps using them after this function returns;
    // names is handed over by address. They are separate from Env(), so the seeded shares don't
    // mix with the disk store.
    static diskwin::Env env(diskwin::Env::SampleShares);
    static diskwin::NamedShareEnv names;
    std::unique_ptr<CDlgDisk> w = env.Window();
    w->Shares().SetEnv(&names);
    w->SelectPage(page, 0);
    CDlgSharePage* p = w->SharePage(page);
    // The counts are tested first because topLevelItem(0) is null on an empty tree. With no child
    // to click, the page stays as SelectPage left it.
    if (folder && p->Tree()->topLevelItemCount() && p->Tree()->topLevelItem(0)->childCount())
        p->OnTreeClick(p->Tree()->topLevelItem(0)->child(0));
    if (!search.isEmpty()) {
        w->SearchBox()->setText(search);
        w->OnEditTextChange(search);
    }
    // Runs after the folder click and the search, so the row is picked from the list they leave
    // behind. An empty list gets no current row.
    if (p->MainList()->topLevelItemCount()) p->MainList()->setCurrentItem(p->MainList()->topLevelItem(0));
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    return w;
}

// The own disk's my-shares view over the seeded shares.
std::unique_ptr<QWidget> MyShares() {
    // These statics belong to this function alone; SharePage has its own pair under the same
    // names.
    static diskwin::Env env(diskwin::Env::SampleShares);
    static diskwin::NamedShareEnv names;
    std::unique_ptr<CDlgDisk> w = env.Window();
    w->Shares().SetEnv(&names);
    w->SelectPage(0, 0);
    w->SetViewMode(CDlgDiskLeft::kShares);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    return w;
}

// The dialog has no Qt parent, so the returned unique_ptr is its sole owner. The other dialog
// builders below hand over ownership the same way.
std::unique_ptr<QWidget> Remind() {
    auto* dlg = new CDlgRemind(&Env().db, nullptr);
    dlg->Create();
    dlg->Check()->setChecked(true);
    return std::unique_ptr<QWidget>(dlg);
}

std::unique_ptr<QWidget> AddToSyn(int mode) {
    auto* dlg = new CDlgAddToSyn(nullptr, {});
    dlg->Create();
    // Mode 0 passes the cancel title; any other mode passes a null string. AddToSyn(1) also gives
    // true to SetLocalPath below, and AddToSyn(0) gives false.
    dlg->SetMode(mode ? QString() : QStringLiteral("取消同步文件夹"), mode);
    dlg->SetFolderName(QStringLiteral("项目资料"));
    dlg->SetLocalPath(QStringLiteral("/home/user/云盘同步"), mode == 1);
    return std::unique_ptr<QWidget>(dlg);
}

std::unique_ptr<QWidget> SetSync() {
    auto* dlg = new CDlgSetSyncFolder(nullptr);
    tagCloudItemInfo a = diskwin::Env::Item(8, "同步文档", 0, true, 0, 1);
    a.path = Env().dir.path().toStdString();
    // Creates the subfolder named after the first item beneath the path stored in it, so that
    // directory exists on disk. The second item is given no path here.
    QDir().mkpath(Env().dir.path() + "/同步文档");
    tagCloudItemInfo b = diskwin::Env::Item(10, "设计稿", 0, true, 0, 1);
    // The folders are set before Create here, while the other dialogs are created first and filled
    // afterwards.
    dlg->SetFolders({a, b});
    dlg->Create();
    dlg->List()->setCurrentItem(dlg->List()->topLevelItem(0));
    return std::unique_ptr<QWidget>(dlg);
}

std::unique_ptr<QWidget> AddToDisk() {
    auto* dlg = new CDlgAddToDisk({});
    dlg->Create();
    // The returned item serves as parent for "2026", nesting 9 under 7, and later becomes the
    // current item.
    QTreeWidgetItem* a = dlg->InsertFolderItem(nullptr, QStringLiteral("项目资料"), 7);
    dlg->InsertFolderItem(a, QStringLiteral("2026"), 9);
    dlg->InsertFolderItem(nullptr, QStringLiteral("同步文档"), 8);
    dlg->Tree()->expandAll();
    dlg->Tree()->setCurrentItem(a);
    return std::unique_ptr<QWidget>(dlg);
}

// base holds the id of the preceding version, with 0 starting a chain: in History, 22 points to
// 21, 21 to 20, and 20 to 0.
tagCloudItemInfo Version(uint32_t id, const char* name, uint32_t base, uint64_t size, bool folder = false) {
    tagCloudItemInfo r = diskwin::Env::Item(id, name, 7, folder, size);
    r.baseFileId = base;
    return r;
}

std::unique_ptr<QWidget> History(bool folderLog) {
    // The casts give both branches the common base type, which the conditional operator needs
    // because the two dialog classes differ.
    auto* dlg = folderLog ? static_cast<CDlgDiskLog*>(new CDlgFolderLog(*Env().ctrl, nullptr))
                          : static_cast<CDlgDiskLog*>(new CDlgFileHistory(*Env().ctrl, nullptr));
    // Set before Create; 22 is the last id in the version chain fed in below.
    if (!folderLog) static_cast<CDlgFileHistory*>(dlg)->SetFileId(22);
    dlg->Create();
    const std::vector<tagCloudItemInfo> rows =
        folderLog ? std::vector<tagCloudItemInfo>{Version(40, "2026", 0, 0, true), Version(20, "路线图.pptx", 0, 3145728),
                                                  Version(21, "路线图.pptx", 20, 3200000), Version(22, "路线图.pptx", 21, 3300000)}
                  : std::vector<tagCloudItemInfo>{Version(20, "路线图.pptx", 0, 3145728), Version(21, "路线图.pptx", 20, 3200000),
                                                  Version(22, "路线图.pptx", 21, 3300000)};
    // Feeds the rows straight into the message handler. The folder flag picks the message, so in
    // the folder log row 40 goes as a folder entry and 20, 21 and 22 as file entries. Each pointer
    // refers to an element of rows, valid until this function returns.
    for (const auto& r : rows)
        dlg->OnLogMessage(r.folder ? CDlgDiskLog::WM_FOLDERENTRY : CDlgDiskLog::WM_FILEENTRY, 0, &r);
    // Sent once after the last row, with a null item, using the end message that matches the
    // dialog kind.
    dlg->OnLogMessage(folderLog ? CDlgDiskLog::WM_FOLDEREND : CDlgDiskLog::WM_FILEEND, 0, nullptr);
    dlg->List()->setCurrentItem(dlg->List()->topLevelItem(1));
    return std::unique_ptr<QWidget>(dlg);
}

}  // namespace

int main(int argc, char** argv) {
    // The lambda fills the store, then returns names paired with factories. No window is built
    // while the list is being made; each one appears when its factory is called.
    return winshots::Run(argc, argv, QString(), [] {
        diskwin::Env& env = Env();
        const std::string folder = env.dir.path().toStdString();
        // The finished entries must be stored before any factory runs, since Disk loads the
        // finished list while building its window.
        env.AddFinished(31, "设计说明.pdf", 2400000, folder + "/a.pdf");
        env.AddFinished(32, "photo.png", 512000, folder + "/b.png");
        env.AddFinished(33, "notes.txt", 1200, folder + "/c.txt");
        return std::vector<Shot>{
            {"disk_own", [] { return Disk(0, 0); }},
            {"disk_folder", [] {
                 auto w = Disk(0, 0);
                 // The downcast holds because Disk always builds a CDlgDisk, though it returns it
                 // as a QWidget pointer.
                 static_cast<CDlgDisk*>(w.get())->SelectFolder(7);
                 return w;
             }},
            {"disk_recycle", [] {
                 auto w = Disk(0, 0);
                 // A borrowed pointer for the calls below; w keeps ownership and is what gets
                 // returned.
                 auto* d = static_cast<CDlgDisk*>(w.get());
                 d->LeftPane()->ClickItem(d->LeftPane()->RecycleItem());
                 return w;
             }},
            {"disk_colleagues", [] { return SharePage(1); }},
            {"disk_colleagues_folder", [] { return SharePage(1, {}, true); }},
            {"disk_departments", [] { return SharePage(2); }},
            {"disk_groups", [] { return SharePage(3); }},
            {"disk_share_search", [] { return SharePage(2, QStringLiteral("资料")); }},
            {"disk_myshares", [] { return MyShares(); }},
            {"disk_tasks_uploads", [] { return Disk(4, 0); }},
            {"disk_tasks_downloads", [] { return Disk(4, 1); }},
            {"disk_tasks_finished", [] { return Disk(4, 2); }},
            {"disk_offline", [] { return Disk(0, 0, true); }},
            {"disk_remind", [] { return Remind(); }},
            {"disk_addtosyn", [] { return AddToSyn(1); }},
            {"disk_addtosyn_cancel", [] { return AddToSyn(0); }},
            {"disk_setsyncfolder", [] { return SetSync(); }},
            {"disk_addtodisk", [] { return AddToDisk(); }},
            {"disk_filehistory", [] { return History(false); }},
            {"disk_folderlog", [] { return History(true); }},
        };
    });
}
