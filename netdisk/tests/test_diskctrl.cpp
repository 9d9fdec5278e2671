// The disk controller over a real qzcloud.db and router, with a recording view, prompt,
// synchronisation hook and file manager.
#include <fstream>
#include <thread>

#include "CloudFixture.h"
#include "RecordingManager.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzcloud/DiskCtrl.h"

using namespace cloudtest;
using QZ_Base::UnicodeToUtf8;
using Strings = std::vector<std::string>;

namespace {

struct View : IDiskView {
    Strings rows, search, tasks, timers;
    std::map<std::string, std::string> clip;
    std::map<uint32_t, bool> transfers;  // channel -> download
    bool searchMode = false;
    void AddItemRow(const std::u16string& name, const std::u16string&, const std::u16string&, uint32_t data,
                    bool uploading, bool folder) override {
        rows.push_back(UnicodeToUtf8(name) + (uploading ? " busy " : " ") + std::to_string(data) + (folder ? " d" : ""));
    }
    void ClearItemList() override { rows.clear(); }
    void AddSearchRow(const std::u16string& name, const std::u16string&, const std::u16string&, int index,
                      bool folder) override {
        search.push_back(UnicodeToUtf8(name) + " " + std::to_string(index) + (folder ? " d" : ""));
    }
    void ClearSearchList() override { search.clear(); }
    void SetSearchMode(bool on) override { searchMode = on; }
    bool InSearchMode() override { return searchMode; }
    void AddUploadRow(const std::u16string& name, const std::u16string&, uint32_t ch) override {
        tasks.push_back("up " + UnicodeToUtf8(name));
        transfers[ch] = false;
    }
    void AddDownloadRow(const std::u16string& name, const std::u16string&, uint32_t ch) override {
        tasks.push_back("down " + UnicodeToUtf8(name));
        transfers[ch] = true;
    }
    bool RemoveTransferRow(uint32_t ch, bool& download) override {
        auto it = transfers.find(ch);
        download = it != transfers.end() && it->second;
        if (it == transfers.end()) return false;
        transfers.erase(it);
        return true;
    }
    void AddFinishedRow(const std::u16string& name, const std::u16string&, uint32_t id) override {
        tasks.push_back("done " + UnicodeToUtf8(name) + " " + std::to_string(id));
    }
    void RemoveUploadingRow(uint32_t id) override { tasks.push_back("unbusy " + std::to_string(id)); }
    void SetTimer(int id, int ms) override { timers.push_back(std::to_string(id) + " " + std::to_string(ms)); }
    void SetClipboard(const std::string& f, const std::string& d) override { clip[f] = d; }
    std::optional<std::string> GetClipboard(const std::string& f) override {
        auto it = clip.find(f);
        if (it == clip.end()) return std::nullopt;
        return it->second;
    }
};

struct Prompt : IDiskPrompt {
    Strings shown;
    std::thread::id ui = std::this_thread::get_id();
    bool offThread = false;
    int MessageBox(const std::u16string& text, const std::u16string& caption, int) override {
        offThread |= std::this_thread::get_id() != ui;
        shown.push_back(UnicodeToUtf8(text) + " / " + UnicodeToUtf8(caption));
        return 1;
    }
    std::u16string SaveFileDialog(const std::u16string&) override { return {}; }
    std::u16string FolderDialog() override { return {}; }
};

struct Sync : ISyncService {
    int starts = 0;
    bool finished = false, running = false;
    Strings changed;
    void StartSynThread() override { ++starts; }
    void SetFlags(bool f, bool r) override { finished = f, running = r; }
    void OnServerItemChanged(const tagCloudItemInfo& i) override { changed.push_back(i.name); }
};

tagCloudItemInfo File(uint32_t id, const std::string& name, uint32_t folder) {
    tagCloudItemInfo f = FileItem(id, name, folder);
    f.md5 = "m";
    f.size = 10;
    return f;
}

class CtrlTest : public StoreTest {
protected:
    void SetUp() override {
        App();
        StoreTest::SetUp();
        db.UpdataFolderItem(FolderItem(7, "docs", 0), 1);
        db.UpdataFolderItem(FolderItem(8, "synced", 0, 1), 1);
        db.SaveFileItem(File(20, "plan", 7), 1);
        db.SaveFileItem(File(21, "my plan", 7), 1);
        db.SaveFileItem(File(22, "plan b", 0), 1);
        db.SaveFileItem(File(23, "plan orphan", 99), 1);  // its folder is unknown: not in the table
    }
    void Start() {
        ctrl = std::make_unique<CDiskCtrl>(router.get(), &db, [this](IFileManagerNotify&) { return &fm; },
                                           [](IFileManager*) {});
        ctrl->AttachView(&view);
        ctrl->AttachPrompt(&prompt);
        ctrl->SetSyncService(&sync);
        ASSERT_TRUE(ctrl->Init(42, nullptr));
        lastSent.clear();
    }
    void Grant(uint32_t channel, uint32_t fileId) {
        CCmdPacket p = Disk("DOWNLOAD_FILE_REQ");
        p.PutAttribUL("localfileid", channel);
        p.PutAttribUL("fileid", fileId);
        p.PutAttribUL("error", 0);
        Feed(p);
    }
    size_t SentCount(const std::string& cmd) {
        size_t n = 0;
        for (auto& p : lastSent) n += p.GetCmd() == cmd;
        return n;
    }
    RecordingManager fm;
    View view;
    Prompt prompt;
    Sync sync;
    std::unique_ptr<CDiskCtrl> ctrl;
};

}  // namespace

TEST_F(CtrlTest, FirstDiskListEndStartsSynchronisationOnce) {
    Start();
    db.SetSyncTime(5, 1);  // a share list ends first
    EXPECT_EQ(sync.starts, 0);
    EXPECT_FALSE(ctrl->ListComplete());
    CCmdPacket end = Disk("UPDATE_DISK_END");
    end.PutAttribUL("updatetime", 9);
    Feed(end);
    EXPECT_EQ(sync.starts, 1);
    EXPECT_TRUE(sync.finished && sync.running);
    Feed(end);
    db.SetSyncTime(11, 0);
    EXPECT_EQ(sync.starts, 1);
    EXPECT_EQ(view.timers, Strings{"3038 2000"});
}

TEST_F(CtrlTest, AddedFilesGetABusyRowOnlyInTheCurrentFolder) {
    Start();
    ctrl->ShowFolder(7, false);
    EXPECT_EQ(view.rows, (Strings{"plan 3", "my plan 4"}));
    const std::string local = dir.path().toStdString() + "/new.txt";
    std::ofstream(local) << "content";
    tagCloudAddFileInfo here;
    static_cast<tagCloudItemInfo&>(here) = File(30, "new.txt", 7);
    here.path = local;
    db.NotifyFileAdded(here);
    tagCloudAddFileInfo there = here;
    there.id = 31;
    there.parentId = 8;
    db.NotifyFileAdded(there);
    EXPECT_EQ(view.rows, (Strings{"plan 3", "my plan 4", "new.txt busy 30"}));
    EXPECT_EQ(SentCount("UPLOAD_FILE_REQ"), 2u);  // both uploads start
    EXPECT_EQ(view.tasks, (Strings{"up new.txt", "up new.txt"}));
}

TEST_F(CtrlTest, SearchListsExactNamesFirstAndOnlyTableItems) {
    Start();
    ctrl->Search(u"plan");
    EXPECT_TRUE(view.searchMode);
    ASSERT_EQ(view.search.size(), 3u);
    EXPECT_EQ(view.search[0], "plan 3");  // the exact name first
    for (auto& row : view.search) EXPECT_EQ(row.find("orphan"), std::string::npos);
    ctrl->Search(u"");
    EXPECT_FALSE(view.searchMode);
    ctrl->Search(u"my_plan");  // a typed "_" matches only itself
    EXPECT_TRUE(view.search.empty());
}

TEST_F(CtrlTest, ServerChangesFollowTheTable) {
    Start();
    ctrl->ShowFolder(7, false);
    db.SaveFileItem(File(24, "fresh", 7), 1);
    EXPECT_EQ(view.rows.size(), 2u);  // rows change through the view's update, not re-adds
    int index = 0;
    EXPECT_TRUE(ctrl->Items().GetIndexByID(24, 0, index));
    db.SaveFileItem(File(24, "fresh", 7), 0);
    EXPECT_FALSE(ctrl->Items().GetIndexByID(24, 0, index));
    // A change inside a synchronised folder reaches the synchronisation before it is written.
    db.SaveFileItem(File(25, "inside", 8), 1);
    db.SaveFileItem(File(26, "outside", 7), 1);
    EXPECT_EQ(sync.changed, Strings{"inside"});
}

TEST_F(CtrlTest, ClipboardRoundTripAndCapacity) {
    Start();
    ctrl->ShowFolder(7, false);
    int index = 0;
    ASSERT_TRUE(ctrl->Items().GetIndexByID(20, 0, index));
    EXPECT_FALSE(ctrl->CanPaste());
    ctrl->CopyItem(index, true);
    EXPECT_EQ(view.clip[CDiskCtrl::kClipboardFormat], std::string("7_20_2", 7));
    uint32_t folder = 0, item = 0;
    int code = -1;
    ASSERT_TRUE(ctrl->ReadClipboard(folder, item, code));
    EXPECT_EQ(folder, 7u);
    EXPECT_EQ(item, 20u);
    EXPECT_EQ(code, 2);
    view.clip[CDiskCtrl::kClipboardFormat] = "7_20_9";
    EXPECT_FALSE(ctrl->ReadClipboard(folder, item, code));

    tagCloudDiskInfo info;
    info.maxSize = 20480;  // 20 GiB
    info.diskSize = 10ull << 30;
    info.singleSize = 8192;
    db.SetDiskInfo(info);
    EXPECT_EQ(ctrl->FreeSpace(), 10ull << 30);
    EXPECT_EQ(ctrl->FileLimit(), 8ull << 30);
    info.diskSize = 30ull << 30;
    db.SetDiskInfo(info);
    EXPECT_EQ(ctrl->FreeSpace(), 0u);
}

TEST_F(CtrlTest, FinishedDownloadIsRecordedWithTheStoredDigest) {
    Start();
    const std::string local = dir.path().toStdString() + "/plan";
    tagCloudDownloadInfo d;
    d.id = 20;
    d.path = local;
    ASSERT_EQ(ctrl->Transfers().CreateDownloadDiskFile(d), 1);
    Grant(100, 20);
    std::ofstream(local) << std::string(2000, 'p');
    ctrl->Transfers().OnXferlibSuccess(100, 1, 0);
    std::vector<tagCloudTransInfo> rows;
    ASSERT_TRUE(db.LoadTransList(rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].md5, "m");
    EXPECT_EQ(view.tasks, (Strings{"down plan", "done plan 20"}));
    EXPECT_TRUE(prompt.shown.empty());

    // Opening: the digest and the recorded size must both match.
    tagCloudTransInfo t = rows[0];
    t.md5 = QZ_Base::GetFileMD5(QZ_Base::Utf8ToUnicode(local));
    t.size = 2000;
    db.SaveTransItem(t);
    std::u16string path;
    EXPECT_TRUE(ctrl->OpenDiskFile(20, path));
    EXPECT_EQ(UnicodeToUtf8(path), local);
    { std::ofstream(local, std::ios::app) << "tail"; }  // the middle digest may survive; the size does not
    t.md5 = QZ_Base::GetFileMD5(QZ_Base::Utf8ToUnicode(local));
    db.SaveTransItem(t);
    EXPECT_FALSE(ctrl->OpenDiskFile(20, path));
}

TEST_F(CtrlTest, MessagesOnlyForFailuresAndOnTheUiThread) {
    Start();
    tagCloudDownloadInfo d;
    d.id = 20;
    d.path = dir.path().toStdString() + "/x";
    ctrl->Transfers().CreateDownloadDiskFile(d);
    ctrl->Transfers().CloseDownLoadFile(100, true);  // a close: item 0
    EXPECT_TRUE(prompt.shown.empty());
    tagCloudAddFileInfo a;
    a.name = "a";
    a.path = dir.path().toStdString() + "/a";
    std::ofstream(a.path) << "a";
    ctrl->Transfers().CreateUploadDiskFile(a);
    std::thread worker([&] { ctrl->Transfers().OnXferlibFailed(101, 1, 0); });
    worker.join();
    EXPECT_TRUE(prompt.shown.empty());  // waits for the UI thread
    ASSERT_TRUE(PumpUntil([&] { return !prompt.shown.empty(); }));
    EXPECT_EQ(prompt.shown, Strings{"上传失败 / QZ云网盘"});
    EXPECT_FALSE(prompt.offThread);
}

TEST_F(CtrlTest, UploadsOfFourGigabytesAreRefusedWithTheMessage) {
    Start();
    ctrl->ShowFolder(7, false);
    const std::string big = dir.path().toStdString() + "/big";
    { std::ofstream(big, std::ios::binary); }
    ASSERT_EQ(::truncate(big.c_str(), QZCloudFileTrans::kMaxUpload), 0);
    tagCloudAddFileInfo add;
    static_cast<tagCloudItemInfo&>(add) = File(40, "big", 7);
    add.path = big;
    db.NotifyFileAdded(add);
    EXPECT_EQ(SentCount("UPLOAD_FILE_REQ"), 0u);
    EXPECT_EQ(prompt.shown, Strings{"上传失败 / QZ云网盘"});
    EXPECT_EQ(view.rows.size(), 2u);
}
