// The disk controller over a real qzcloud.db and router, with a recording view, prompt,
// synchronisation hook and file manager.
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Turns the controller's calls into short strings, so a test can compare a whole sequence at once,
// including its order and repeats.
struct View : IDiskView {
    Strings rows, search, tasks, timers;
    std::map<std::string, std::string> clip;
    std::map<uint32_t, bool> transfers;  // channel -> download
    bool searchMode = false;
    void AddItemRow(const std::u16string& name, const std::u16string&, const std::u16string&, uint32_t data,
                    bool uploading, bool folder) override {
        // An ordinary row gives "plan 3", where 3 is the index in the item table; a row still
        // uploading gives "new.txt busy 30", where 30 is the file id. A folder row ends in " d".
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
        // The task line is a history and stays, while the entry in transfers stands for the live
        // row and goes when the row is removed. A test can thus check both that a row appeared and
        // that it is gone.
        tasks.push_back("up " + UnicodeToUtf8(name));
        transfers[ch] = false;
    }
    void AddDownloadRow(const std::u16string& name, const std::u16string&, uint32_t ch) override {
        tasks.push_back("down " + UnicodeToUtf8(name));
        transfers[ch] = true;
    }
    bool RemoveTransferRow(uint32_t ch, bool& download) override {
        auto it = transfers.find(ch);
        // The direction is set before the early return, so an unknown channel yields false for
        // both the result and the flag. A second removal of one channel therefore reports that no
        // row was there.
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
    Strings tree, removed, images;
    uint32_t selected = 0;
    intptr_t InsertFolderItem(intptr_t parent, const std::u16string& name, uint32_t id) override {
        // The id is returned as the tree handle, so the parent in a recorded line is the parent's
        // folder id: "7>inner" is a child of folder 7.
        tree.push_back(std::to_string(parent) + ">" + UnicodeToUtf8(name));
        return id;
    }
    void SelectFolder(uint32_t id) override { selected = id; }
    void RefreshFolderImage(uint32_t id) override { images.push_back(std::to_string(id)); }
    void RemoveRowByIndex(int index) override { removed.push_back(std::to_string(index)); }
    void ClearClipboard(const std::string& f) override { clip.erase(f); }
    void SetClipboard(const std::string& f, const std::string& d) override { clip[f] = d; }
    std::optional<std::string> GetClipboard(const std::string& f) override {
        auto it = clip.find(f);
        // A format that is absent gives no value, which differs from a format holding an empty
        // text.
        if (it == clip.end()) return std::nullopt;
        return it->second;
    }
};

// Answers the controller's questions from a script and records what was asked. A test queues its
// answers before the call, in the order of the questions.
struct Prompt : IDiskPrompt {
    Strings shown;
    // Taken when the fixture is built, so the test's own thread counts as the UI thread.
    std::thread::id ui = std::this_thread::get_id();
    bool offThread = false;
    std::deque<int> answers;  // answers to questions, in turn; then "OK"
    std::u16string savePath;
    int saveFilter = 1;
    Strings dialogs;
    std::function<void(std::vector<tagCloudItemInfo>&)> editSync;
    bool remind = false;
    int MessageBox(const std::u16string& text, const std::u16string& caption, int) override {
        // Once set, the flag stays set, so one check at the end covers the earlier messages too.
        offThread |= std::this_thread::get_id() != ui;
        shown.push_back(UnicodeToUtf8(text) + " / " + UnicodeToUtf8(caption));
        // With no answer queued the box returns OK, so plain notices need no preparation. Each
        // question uses up one answer.
        if (answers.empty()) return kIdOk;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    std::u16string SaveFileDialog(const std::u16string& name, const std::u16string& filter, int& index) override {
        dialogs.push_back(UnicodeToUtf8(name) + " " + UnicodeToUtf8(filter));
        // The filter index is handed back even when the path is empty; the empty path alone stands
        // for Cancel.
        index = saveFilter;
        return savePath;
    }
    std::u16string FolderDialog() override { return {}; }
    bool SyncFolderDialog(std::vector<tagCloudItemInfo>& folders) override {
        dialogs.push_back("sync " + std::to_string(folders.size()));
        // Without a callback the dialog counts as cancelled. With one, the callback edits the list
        // in place, as a user picking folders would.
        if (!editSync) return false;
        editSync(folders);
        return true;
    }
    bool SyncReminder() override {
        dialogs.push_back("remind");
        return remind;
    }
};

// Stands in for the synchronisation: it counts starts and logouts and keeps the two flags the
// controller sets and asks for.
struct Sync : ISyncService {
    int starts = 0, logouts = 0;
    bool finished = false, running = false;
    Strings changed;
    void StartSynThread() override { ++starts; }
    void SetFlags(bool f, bool r) override { finished = f, running = r; }
    void OnServerItemChanged(const tagCloudItemInfo& i) override { changed.push_back(i.name); }
    // A logout ends the running state but leaves finished as it was, so a restart after it does
    // not look like a first start.
    void OnLogout() override { ++logouts, running = false; }
    bool UpdateFinished() const override { return finished; }
    bool Running() const override { return running; }
};

// The digest "m" is a marker and not computed from content, so a test can tell a stored digest
// from one taken of a local file.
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
        // These records are written before Start, so the controller finds them when it
        // initialises. The last argument of the second folder makes it a synchronised one, which
        // the synchronisation tests use.
        db.UpdataFolderItem(FolderItem(7, "docs", 0), 1);
        db.UpdataFolderItem(FolderItem(8, "synced", 0, 1), 1);
        db.SaveFileItem(File(20, "plan", 7), 1);
        db.SaveFileItem(File(21, "my plan", 7), 1);
        db.SaveFileItem(File(22, "plan b", 0), 1);
        db.SaveFileItem(File(23, "plan orphan", 99), 1);  // its folder is unknown: not in the table
    }
    // Kept apart from SetUp so that a test can add records to the database first. The requests
    // sent while initialising are discarded, so a test sees just those it causes itself.
    void Start() {
        // The factory lends out the fixture's file manager and the release function does nothing,
        // because the fixture owns it.
        ctrl = std::make_unique<CDiskCtrl>(router.get(), &db, [this](IFileManagerNotify&) { return &fm; },
                                           [](IFileManager*) {});
        // View, prompt and synchronisation are attached before Init, so they are in place for
        // whatever it triggers.
        ctrl->AttachView(&view);
        ctrl->AttachPrompt(&prompt);
        ctrl->SetSyncService(&sync);
        ASSERT_TRUE(ctrl->Init(42, nullptr));
        lastSent.clear();
    }
    // Feeds the server's positive answer to a download request: error 0, with the local channel
    // that the transfer belongs to.
    void Grant(uint32_t channel, uint32_t fileId) {
        CCmdPacket p = Disk("DOWNLOAD_FILE_REQ");
        p.PutAttribUL("localfileid", channel);
        p.PutAttribUL("fileid", fileId);
        p.PutAttribUL("error", 0);
        Feed(p);
    }
    // The requests sent since the last call, one line each: the command and those attributes.
    Strings Requests(const Strings& attribs = {"name", "fileid", "documentid", "parentid", "state", "bcopy"}) {
        Strings out;
        for (auto& p : lastSent) {
            // Attributes follow in the order asked for, and one the packet lacks is left out.
            // Asking for "fileid" and "state" gives, for example, "FILE_ITEM fileid=21 state=0".
            std::string line = p.GetCmd();
            for (const auto& a : attribs)
                if (p.HasAttrib(a.c_str())) line += " " + a + "=" + p.GetAttrib(a.c_str());
            out.push_back(line);
        }
        // Reading consumes the requests, so an empty result means that nothing was sent since the
        // previous call.
        lastSent.clear();
        return out;
    }
    // Kind 0 looks up a file and 1 a folder. An unknown id records a failure and returns index 0,
    // so the calls that follow in that test prove nothing.
    int IndexOf(uint32_t id, int kind) {
        int index = 0;
        EXPECT_TRUE(ctrl->Items().GetIndexByID(id, kind, index)) << id;
        return index;
    }
    std::string Local(const std::string& name, const std::string& content) {
        const std::string path = dir.path().toStdString() + "/" + name;
        // The temporary stream is closed at the end of the statement, so the content is on disk
        // before the path is handed out.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // Counts without consuming, unlike Requests, so it can be polled inside PumpUntil.
    size_t SentCount(const std::string& cmd) {
        size_t n = 0;
        for (auto& p : lastSent) n += p.GetCmd() == cmd;
        return n;
    }
    RecordingManager fm;
    View view;
    Prompt prompt;
    Sync sync;
    // Declared last, so it is destroyed first, while the manager, view, prompt and synchronisation
    // it points to still exist.
    std::unique_ptr<CDiskCtrl> ctrl;
};

}  // namespace

TEST_F(CtrlTest, FirstDiskListEndStartsSynchronisationOnce) {
    Start();
    // The second argument is the kind of list: 1 for the shares, whose end must not start the
    // synchronisation, and 0 for the disk list.
    db.SetSyncTime(5, 1);  // a share list ends first
    EXPECT_EQ(sync.starts, 0);
    EXPECT_FALSE(ctrl->ListComplete());
    CCmdPacket end = Disk("UPDATE_DISK_END");
    end.PutAttribUL("updatetime", 9);
    Feed(end);
    EXPECT_EQ(sync.starts, 1);
    EXPECT_TRUE(sync.finished && sync.running);
    // A repeated end and a later time of kind 0 both come after the first end, so the count of
    // starts stays at 1.
    Feed(end);
    db.SetSyncTime(11, 0);
    EXPECT_EQ(sync.starts, 1);
    // A single entry also shows that the later ends set no further timer.
    EXPECT_EQ(view.timers, Strings{"3038 2000"});
}

TEST_F(CtrlTest, AddedFilesGetABusyRowOnlyInTheCurrentFolder) {
    Start();
    // Makes folder 7 the current one. The two rows show the table indexes 3 and 4, which later
    // expectations repeat.
    ctrl->ShowFolder(7, false);
    EXPECT_EQ(view.rows, (Strings{"plan 3", "my plan 4"}));
    const std::string local = dir.path().toStdString() + "/new.txt";
    std::ofstream(local) << "content";
    tagCloudAddFileInfo here;
    // Assigning through the base type fills the item part alone; the local path belongs to the
    // derived type and is set separately.
    static_cast<tagCloudItemInfo&>(here) = File(30, "new.txt", 7);
    here.path = local;
    db.NotifyFileAdded(here);
    tagCloudAddFileInfo there = here;
    there.id = 31;
    there.parentId = 8;
    db.NotifyFileAdded(there);
    EXPECT_EQ(view.rows, (Strings{"plan 3", "my plan 4", "new.txt busy 30"}));
    // Both uploads start, once their digests are taken.
    ASSERT_TRUE(PumpUntil([&] { return SentCount("UPLOAD_FILE_REQ") == 2; }));
    // The transfer list does not depend on the folder on show, so the file for folder 8 has its
    // upload row although it got no busy row.
    EXPECT_EQ(view.tasks, (Strings{"up new.txt", "up new.txt"}));
}

// An upload that cannot start (no channel, or a request that cannot go) leaves no busy row
// and no transfer row behind, and says so.
TEST_F(CtrlTest, AnUploadThatCannotStartDropsItsRowsAndSaysSo) {
    Start();
    ctrl->ShowFolder(7, false);
    tagCloudAddFileInfo add;
    static_cast<tagCloudItemInfo&>(add) = File(30, "new.txt", 7);
    add.path = Local("new.txt", "content");
    fm.refuseChannel = true;
    db.NotifyFileAdded(add);
    // Without a channel there was no transfer row yet, so the busy row is the one thing to take
    // back.
    EXPECT_EQ(view.tasks, Strings{"unbusy 30"});
    EXPECT_EQ(prompt.shown, Strings{"上传失败 / QZ云网盘"});
    EXPECT_EQ(SentCount("UPLOAD_FILE_REQ"), 0u);

    fm.refuseChannel = false;
    view.tasks.clear();
    prompt.shown.clear();
    host.OnModuleMsg([](tagModuleMsg* m) { return m->msgId == 3028 ? 0 : 1; });  // the link is down
    // A new id lets the lines of the second attempt be told from those of the first.
    add.id = 31;
    db.NotifyFileAdded(add);
    // The request goes out after the digest is taken, so the failure arrives later and the event
    // loop has to run until the message shows.
    ASSERT_TRUE(PumpUntil([&] { return !prompt.shown.empty(); }));
    EXPECT_EQ(prompt.shown, Strings{"上传失败 / QZ云网盘"});
    // This time a channel was given and the transfer row appeared before the request failed, so
    // both rows have to go.
    EXPECT_EQ(view.tasks, (Strings{"up new.txt", "unbusy 31"}));
    EXPECT_TRUE(view.transfers.empty());
    // 100 is the channel this upload received. The item must be forgotten and the manager told to
    // stop, or the channel would stay in use.
    EXPECT_FALSE(ctrl->Transfers().GetUploadItem(100));
    EXPECT_EQ(fm.calls.back(), "stop 100");
}

TEST_F(CtrlTest, SearchListsExactNamesFirstAndOnlyTableItems) {
    Start();
    ctrl->Search(u"plan");
    EXPECT_TRUE(view.searchMode);
    // "plan", "my plan" and "plan b" contain the text. "plan orphan" does too, but its folder 99
    // is unknown, so it is not in the table.
    ASSERT_EQ(view.search.size(), 3u);
    EXPECT_EQ(view.search[0], "plan 3");  // the exact name first
    for (auto& row : view.search) EXPECT_EQ(row.find("orphan"), std::string::npos);
    // An empty text leaves the search mode and is not a search for every name.
    ctrl->Search(u"");
    EXPECT_FALSE(view.searchMode);
    // As a LIKE wildcard the underscore would match the blank in "my plan" and return a row.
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
    // The 0 takes the file out of the table although its record is otherwise unchanged.
    db.SaveFileItem(File(24, "fresh", 7), 0);
    EXPECT_FALSE(ctrl->Items().GetIndexByID(24, 0, index));
    // A change inside a synchronised folder reaches the synchronisation before it is written.
    db.SaveFileItem(File(25, "inside", 8), 1);
    db.SaveFileItem(File(26, "outside", 7), 1);
    // The changes of "fresh" and "outside" lie in folder 7, which is not synchronised, so they are
    // not passed on.
    EXPECT_EQ(sync.changed, Strings{"inside"});
}

TEST_F(CtrlTest, ClipboardRoundTripAndCapacity) {
    Start();
    ctrl->ShowFolder(7, false);
    int index = 0;
    ASSERT_TRUE(ctrl->Items().GetIndexByID(20, 0, index));
    EXPECT_FALSE(ctrl->CanPaste());
    ctrl->CopyItem(index, true);
    // The text is source folder, item and code: folder 7, file 20, and 2 for a cut file. The
    // length of 7 counts the closing zero byte, which is part of the clipboard data.
    EXPECT_EQ(view.clip[CDiskCtrl::kClipboardFormat], std::string("7_20_2", 7));
    uint32_t folder = 0, item = 0;
    int code = -1;
    ASSERT_TRUE(ctrl->ReadClipboard(folder, item, code));
    EXPECT_EQ(folder, 7u);
    EXPECT_EQ(item, 20u);
    EXPECT_EQ(code, 2);
    // The shape is right but 9 is no known code, so the text is refused as a whole.
    view.clip[CDiskCtrl::kClipboardFormat] = "7_20_9";
    EXPECT_FALSE(ctrl->ReadClipboard(folder, item, code));

    tagCloudDiskInfo info;
    // Limits are in MiB and the used size is in bytes: 20480 MiB minus 10 GiB leaves 10 GiB free,
    // and 8192 MiB allows 8 GiB per file.
    info.maxSize = 20480;  // 20 GiB
    info.diskSize = 10ull << 30;
    info.singleSize = 8192;
    db.SetDiskInfo(info);
    EXPECT_EQ(ctrl->FreeSpace(), 10ull << 30);
    EXPECT_EQ(ctrl->FileLimit(), 8ull << 30);
    // With 30 GiB used of 20 GiB, an unsigned subtraction would wrap to a huge value; the free
    // space has to stop at 0.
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
    // The file has to be complete before success is reported, because the download is recorded at
    // that point.
    std::ofstream(local) << std::string(2000, 'p');
    ctrl->Transfers().OnXferlibSuccess(100, 1, 0);
    std::vector<tagCloudTransInfo> rows;
    ASSERT_TRUE(db.LoadTransList(rows));
    ASSERT_EQ(rows.size(), 1u);
    // The digest comes from the item's record and is not computed from the 2000 bytes just
    // written.
    EXPECT_EQ(rows[0].md5, "m");
    EXPECT_EQ(view.tasks, (Strings{"down plan", "done plan 20"}));
    EXPECT_TRUE(prompt.shown.empty());

    // Opening: the digest and the recorded size must both match.
    tagCloudTransInfo t = rows[0];
    // The marker digest "m" matches no real file, so the true one is stored first to give opening
    // a valid record.
    t.md5 = QZ_Base::GetFileMD5(QZ_Base::Utf8ToUnicode(local));
    t.size = 2000;
    db.SaveTransItem(t);
    std::u16string path;
    EXPECT_TRUE(ctrl->OpenDiskFile(20, path));
    EXPECT_EQ(UnicodeToUtf8(path), local);
    { std::ofstream(local, std::ios::app) << "tail"; }  // the middle digest may survive; the size does not
    // The digest is taken again after four bytes were added, so it matches and the recorded 2000
    // against 2004 bytes is the sole reason for the refusal.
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
    // Closing a download is a user's choice and not a failure, so no message may follow.
    ctrl->Transfers().CloseDownLoadFile(100, true);  // a close: item 0
    EXPECT_TRUE(prompt.shown.empty());
    tagCloudAddFileInfo a;
    a.name = "a";
    a.path = dir.path().toStdString() + "/a";
    std::ofstream(a.path) << "a";
    ctrl->Transfers().CreateUploadDiskFile(a);
    // The two lines are the download above and this upload. The upload row appears once its digest
    // is taken, so the loop must run before channel 101 can fail.
    ASSERT_TRUE(PumpUntil([&] { return view.tasks.size() == 2; }));  // its request went out
    // The failure is reported from another thread. After the join the callback has returned, so an
    // empty prompt shows that the message was queued and not shown from there.
    std::thread worker([&] { ctrl->Transfers().OnXferlibFailed(101, 1, 0); });
    worker.join();
    EXPECT_TRUE(prompt.shown.empty());  // waits for the UI thread
    // Running the event loop delivers the queued message on the test's thread, which the last
    // check confirms.
    ASSERT_TRUE(PumpUntil([&] { return !prompt.shown.empty(); }));
    EXPECT_EQ(prompt.shown, Strings{"上传失败 / QZ云网盘"});
    EXPECT_FALSE(prompt.offThread);
}

TEST_F(CtrlTest, UploadsOfFourGigabytesAreRefusedWithTheMessage) {
    Start();
    ctrl->ShowFolder(7, false);
    const std::string big = dir.path().toStdString() + "/big";
    { std::ofstream(big, std::ios::binary); }
    // truncate sets the length without writing the data. The size is exactly the limit, so the
    // limit itself is already refused.
    ASSERT_EQ(::truncate(big.c_str(), QZCloudFileTrans::kMaxUpload), 0);
    tagCloudAddFileInfo add;
    static_cast<tagCloudItemInfo&>(add) = File(40, "big", 7);
    add.path = big;
    db.NotifyFileAdded(add);
    EXPECT_EQ(SentCount("UPLOAD_FILE_REQ"), 0u);
    EXPECT_EQ(prompt.shown, Strings{"上传失败 / QZ云网盘"});
    // The two files of the folder are still the only rows: the refused upload left no busy row.
    EXPECT_EQ(view.rows.size(), 2u);
}

// ---- the user commands ----

TEST_F(CtrlTest, UploadChecksAskAndSendAddFile) {
    Start();
    tagCloudDiskInfo info;
    info.maxSize = 10;  // 10 MiB, 8 MiB per file
    info.singleSize = 8;
    db.SetDiskInfo(info);
    ctrl->ShowFolder(7, false);
    const std::string missing = dir.path().toStdString() + "/missing";
    // The first answer makes the controller try the file again, the second ends the attempt.
    // Without Cancel the default OK would answer the second question.
    prompt.answers = {IDiskPrompt::kIdRetry, IDiskPrompt::kIdCancel};
    EXPECT_FALSE(ctrl->UploadFile(QZ_Base::Utf8ToUnicode(missing), true, 0));
    EXPECT_EQ(prompt.shown.size(), 2u);  // asked again after Retry
    // The second argument false means no questions: the same failure returns false and adds no
    // message.
    EXPECT_FALSE(ctrl->UploadFile(QZ_Base::Utf8ToUnicode(missing), false, 0));
    EXPECT_FALSE(ctrl->UploadFile(QZ_Base::Utf8ToUnicode(Local("empty", "")), true, 0));
    // 9 MiB is above the 8 MiB allowed per file but below the 10 MiB of the disk, so the per-file
    // limit decides.
    const std::string nine = Local("nine", std::string(9 << 20, 'x'));
    EXPECT_FALSE(ctrl->UploadFile(QZ_Base::Utf8ToUnicode(nine), true, 0));
    // With 5 of 10 MiB used, 5 are free. A 6 MiB file passes the limit per file but not the free
    // space.
    info.diskSize = 5 << 20;
    db.SetDiskInfo(info);
    const std::string six = Local("six", std::string(6 << 20, 'x'));
    EXPECT_FALSE(ctrl->UploadFile(QZ_Base::Utf8ToUnicode(six), true, 0));
    // Two of the five messages come from the retried missing file; the call without questions
    // added none.
    EXPECT_EQ(prompt.shown, (Strings{"读取文件失败，请确认文件是否存在或者文件正在被使用 / QZ云网盘",
                                     "读取文件失败，请确认文件是否存在或者文件正在被使用 / QZ云网盘",
                                     "不能上传 0 KB大小的文件 / QZ云网盘", "单个文件大小不能超过8M / QZ云网盘",
                                     "您的云盘空间不足，请清理一些无用数据或者增大云盘容量！ / QZ云网盘"}));
    EXPECT_TRUE(Requests().empty());
    // 4 GiB or more would go out with a cut size: refused before any request.
    prompt.shown.clear();
    // 1 << 20 MiB is 1 TiB, for the disk and per file, so neither limit can be what refuses the
    // next file.
    info.maxSize = 1 << 20;
    info.singleSize = 1 << 20;
    db.SetDiskInfo(info);
    const std::string huge = Local("huge", "");
    ASSERT_EQ(::truncate(huge.c_str(), QZCloudFileTrans::kMaxUpload), 0);
    EXPECT_FALSE(ctrl->UploadFile(QZ_Base::Utf8ToUnicode(huge), true, 0));
    EXPECT_FALSE(ctrl->UploadFile(QZ_Base::Utf8ToUnicode(huge), false, 0));
    // One message for two refusals: the call without questions stays silent here too.
    EXPECT_EQ(prompt.shown, Strings{"上传失败 / QZ云网盘"});
    EXPECT_TRUE(Requests().empty());
    // Without questions the limits are the folder upload's business.
    EXPECT_TRUE(ctrl->UploadFile(QZ_Base::Utf8ToUnicode(six), false, 7));
    // 6 << 20 is 6291456 bytes. File id 0 marks a new file, and the folder is the 7 passed as last
    // argument; the calls with questions pass 0 there and go to the folder on show.
    EXPECT_EQ(Requests({"filename", "fileid", "documentid", "filesize"}),
              Strings{"ADD_FILE filename=six fileid=0 documentid=7 filesize=6291456"});

    // A name that exists: No sends nothing, Yes overwrites and drops the old row.
    prompt.shown.clear();
    // Folder 7 holds a file "plan" with id 20, so this name clashes.
    const std::string plan = Local("plan", "new plan");
    prompt.answers = {IDiskPrompt::kIdNo};
    EXPECT_FALSE(ctrl->UploadFile(QZ_Base::Utf8ToUnicode(plan), true, 0));
    EXPECT_TRUE(Requests().empty());
    prompt.answers = {IDiskPrompt::kIdYes};
    EXPECT_TRUE(ctrl->UploadFile(QZ_Base::Utf8ToUnicode(plan), true, 0));
    // The request carries the id of the existing file, which makes it an overwrite and not a
    // second file of that name.
    EXPECT_EQ(Requests({"filename", "fileid", "documentid"}), Strings{"ADD_FILE filename=plan fileid=20 documentid=7"});
    EXPECT_EQ(view.removed, Strings{std::to_string(IndexOf(20, 0))});
    EXPECT_EQ(prompt.shown, (Strings{"该文件已经存在，是否覆盖 / QZ云网盘", "该文件已经存在，是否覆盖 / QZ云网盘"}));
}

TEST_F(CtrlTest, NewFolderRenameAndDelete) {
    // The first two default names are taken and the third belongs to a deleted folder, so the
    // search for a free name ends at a folder to bring back.
    db.UpdataFolderItem(FolderItem(9, "新建文件夹", 7), 1);
    db.UpdataFolderItem(FolderItem(10, "新建文件夹1", 7), 1);
    tagCloudItemInfo gone = FolderItem(11, "新建文件夹2", 7);
    gone.state = 0;
    db.UpdataFolderItem(gone, 0);
    // A folder inside folder 9 and a file inside that give the delete below two levels to walk.
    db.UpdataFolderItem(FolderItem(12, "inner", 9), 1);
    db.SaveFileItem(File(30, "deep", 12), 1);
    Start();
    ctrl->ShowFolder(7, false);
    ctrl->NewFolder();  // the recycled "新建文件夹2" comes back
    EXPECT_EQ(Requests({"name", "documentid", "state", "showui"}),
              Strings{"DOCUMENT_ITEM name=新建文件夹2 documentid=11 state=1 showui=1"});
    ctrl->ShowFolder(8, false);
    // Folder 8 has no child of that name, so the plain default name is free and a new folder is
    // requested.
    ctrl->NewFolder();
    EXPECT_EQ(Requests({"name", "parentid", "showui"}), Strings{"NEW_DOCUMENT name=新建文件夹 parentid=8 showui=1"});

    // Renames: a taken name is refused with a message, a bad one silently.
    EXPECT_FALSE(ctrl->RenameItem(IndexOf(20, 0), "my plan"));
    // Files and folders each have their own message for a taken name, which is why both are tried.
    EXPECT_FALSE(ctrl->RenameItem(IndexOf(10, 1), "新建文件夹"));
    EXPECT_FALSE(ctrl->RenameItem(IndexOf(20, 0), "../x"));
    EXPECT_EQ(prompt.shown, (Strings{"此文件已经存在 / QZ", "此文件夹已经存在 / QZ"}));
    // A rename sends the item with its new name while parent and state stay the same; bcopy=0
    // keeps it from being a copy.
    EXPECT_TRUE(ctrl->RenameItem(IndexOf(20, 0), "plan 2"));
    EXPECT_TRUE(ctrl->RenameItem(IndexOf(10, 1), "kept"));
    EXPECT_EQ(Requests(), (Strings{"FILE_ITEM name=plan 2 fileid=20 documentid=7 state=1 bcopy=0",
                                   "DOCUMENT_ITEM name=kept documentid=10 parentid=7 state=1 bcopy=0"}));

    // Deletes: a folder only after Yes, depth first; a file at once.
    prompt.shown.clear();
    prompt.answers = {IDiskPrompt::kIdNo};
    EXPECT_FALSE(ctrl->DeleteItem(IndexOf(9, 1)));
    EXPECT_TRUE(Requests().empty());
    prompt.answers = {IDiskPrompt::kIdYes};
    EXPECT_TRUE(ctrl->DeleteItem(IndexOf(9, 1)));
    // File 30 goes first, then its folder 12, then folder 9, so no folder is deleted before its
    // content.
    EXPECT_EQ(Requests({"fileid", "documentid", "state"}),
              (Strings{"FILE_ITEM fileid=30 documentid=12 state=0", "DOCUMENT_ITEM documentid=12 state=0",
                       "DOCUMENT_ITEM documentid=9 state=0"}));
    EXPECT_EQ(prompt.shown, (Strings{"您确认删除此文件夹及文件夹下所有文件？ / QZ云网盘",
                                     "您确认删除此文件夹及文件夹下所有文件？ / QZ云网盘"}));
    EXPECT_TRUE(ctrl->DeleteItem(IndexOf(21, 0)));
    EXPECT_EQ(Requests({"fileid", "state"}), Strings{"FILE_ITEM fileid=21 state=0"});
    int flag = 0;
    // The mark is set locally at once, without waiting for a reply. RestoreFile depends on it to
    // tell a file the user deleted.
    ASSERT_TRUE(db.GetFileDeleteFlag(21, flag));
    EXPECT_EQ(flag, 1);
}

TEST_F(CtrlTest, PasteCopiesAnyTimesMovesOnceAndNeverIntoItself) {
    db.UpdataFolderItem(FolderItem(12, "inner", 7), 1);
    db.UpdataFolderItem(FolderItem(13, "plan", 8), 1);  // a folder of a file's name does not clash
    Start();
    ctrl->ShowFolder(7, false);
    // The second argument false makes it a copy, so the clipboard text survives a paste and can be
    // used for several targets.
    ctrl->CopyItem(IndexOf(20, 0), false);
    EXPECT_FALSE(ctrl->Paste());  // into the folder it came from
    ctrl->ShowFolder(8, false);
    EXPECT_TRUE(ctrl->Paste());
    ctrl->ShowFolder(0, false);
    EXPECT_TRUE(ctrl->Paste());
    // The paste into folder 8 succeeds although a folder there is called "plan": names are
    // compared among items of the same kind.
    EXPECT_EQ(Requests({"fileid", "documentid", "bcopy"}),
              (Strings{"FILE_ITEM fileid=20 documentid=8 bcopy=1", "FILE_ITEM fileid=20 documentid=0 bcopy=1"}));
    EXPECT_TRUE(ctrl->CanPaste());

    ctrl->ShowFolder(0, false);
    ctrl->CopyItem(IndexOf(7, 1), true);  // cut of the folder "docs" from the root
    // Source folder 0, item 7 and code 3 for a cut folder; the 6 bytes include the closing zero.
    EXPECT_EQ(view.clip[CDiskCtrl::kClipboardFormat], std::string("0_7_3", 6));
    // Folder 12 lies inside folder 7, so moving 7 there would cut the branch off from the root in
    // a loop.
    ctrl->ShowFolder(12, false);
    EXPECT_FALSE(ctrl->Paste());  // below itself
    EXPECT_EQ(prompt.shown, Strings{"请求无效 / QZ云网盘"});
    EXPECT_FALSE(ctrl->CanPaste());  // a cut is gone once pasted
    // The refused paste used up the cut, so the same text is put back to try a valid target.
    view.clip[CDiskCtrl::kClipboardFormat] = std::string("0_7_3", 6);
    ctrl->ShowFolder(8, false);
    EXPECT_TRUE(ctrl->Paste());
    EXPECT_FALSE(ctrl->Paste());
    // The second paste found an empty clipboard, so there is one request. Its bcopy=0 makes it a
    // move.
    EXPECT_EQ(Requests({"documentid", "parentid", "bcopy"}), Strings{"DOCUMENT_ITEM documentid=7 parentid=8 bcopy=0"});

    // Same name in the target: logged and shown, nothing sent.
    view.clip[CDiskCtrl::kClipboardFormat] = std::string("0_22_0", 7);
    ctrl->ShowFolder(7, false);
    // Gives folder 7 a file with the name of file 22, which the clipboard offers as a copy from
    // the root.
    db.SaveFileItem(File(24, "plan b", 7), 1);
    EXPECT_FALSE(ctrl->Paste());
    EXPECT_EQ(prompt.shown.back(), "该文件夹下已存在同名文件! / QZ云网盘");
    EXPECT_TRUE(Requests().empty());
}

TEST_F(CtrlTest, RestoresSendTheChainThenTheItems) {
    // The deleted tree is folder 40, folder 41 inside it, and three files in 41. Records go in
    // with state 0, and the delete marks are set separately, because a restore looks at those too.
    tagCloudItemInfo parent = FolderItem(40, "old", 0);
    parent.state = 0;
    db.UpdataFolderItem(parent, 0);
    tagCloudItemInfo sub = FolderItem(41, "sub", 40);
    sub.state = 0;
    db.UpdataFolderItem(sub, 0);
    tagCloudItemInfo v1 = File(50, "f", 41), v2 = File(51, "f", 41), loose = File(52, "g", 41);
    v1.state = v2.state = loose.state = 0;
    // File 51 names 50 as its base, so the two are versions of one file, while 52 stands alone.
    v2.baseFileId = 50;
    db.SaveFileItem(v1, 0);
    db.SaveFileItem(v2, 0);
    db.SaveFileItem(loose, 0);
    db.SetFileDeleteFlag(50, 1);
    db.SetFolderDeleteFlag(40, 1);
    db.SetFolderDeleteFlag(41, 1);
    Start();
    ctrl->RestoreFile(52);  // not marked deleted: nothing
    EXPECT_TRUE(Requests().empty());
    // Restoring 50 sends 51 and not 50 itself. The folders go first, outermost before inner, so
    // the file has a place to return to.
    ctrl->RestoreFile(50);  // the record naming it as base comes back, after its folders
    EXPECT_EQ(Requests({"fileid", "documentid", "state"}),
              (Strings{"DOCUMENT_ITEM documentid=40 state=1", "DOCUMENT_ITEM documentid=41 state=1",
                       "FILE_ITEM fileid=51 documentid=41 state=1"}));
    ctrl->RestoreFolder(41);
    Strings sent = Requests({"fileid", "documentid", "state"});
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], "DOCUMENT_ITEM documentid=40 state=1");
    EXPECT_EQ(sent[1], "DOCUMENT_ITEM documentid=41 state=1");
    // The order of the two files is not fixed, so just that part is sorted; the folders before
    // them must keep their order.
    std::sort(sent.begin() + 2, sent.end());  // the base version 50 stays out
    EXPECT_EQ(sent[2], "FILE_ITEM fileid=51 documentid=41 state=1");
    EXPECT_EQ(sent[3], "FILE_ITEM fileid=52 documentid=41 state=1");
    // Starts at 1 so that a read that fails to set it would show.
    int flag = 1;
    db.GetFileDeleteFlag(52, flag);
    EXPECT_EQ(flag, 0);
}

TEST_F(CtrlTest, SaveAsKeepsTheExtensionAndStartsTheDownload) {
    Start();
    // Filter 1 is the file's own type: the extension is added unless the chosen name already ends
    // in it, whatever the case. Filter 2 keeps the name as typed. A name without an extension has
    // "All Files" as its first filter, so nothing is added.
    struct Case {
        std::string name, chosen;
        int filter;
        std::string saved;
    } cases[] = {
        {"report.pdf", "/x/out", 1, "/x/out.pdf"},
        {"report.pdf", "/x/out.PDF", 1, "/x/out.PDF"},
        {"report.pdf", "/x/out.txt", 1, "/x/out.txt.pdf"},
        {"report.pdf", "/x/out.txt", 2, "/x/out.txt"},
        {"README", "/x/read", 1, "/x/read"},
    };
    for (const auto& c : cases) {
        prompt.savePath = QZ_Base::Utf8ToUnicode(dir.path().toStdString() + c.chosen);
        prompt.saveFilter = c.filter;
        EXPECT_TRUE(ctrl->SaveVersionAs(QZ_Base::Utf8ToUnicode(c.name), 20)) << c.chosen;
        EXPECT_EQ(Requests({"fileid"}), Strings{"DOWNLOAD_FILE_REQ fileid=20"});
        // The download row shows the last part of the path, so it reveals the name under which the
        // file is saved: "/x/out" gives "down out.pdf".
        EXPECT_EQ(view.tasks.back(), "down " + c.saved.substr(c.saved.rfind('/') + 1)) << c.chosen;
    }
    EXPECT_EQ(prompt.dialogs[0], "report.pdf pdf Files (*.pdf)|*.pdf|All Files (*.*)|*.*||");
    EXPECT_EQ(prompt.dialogs.back(), "README All Files (*.*)|*.*||");
    // An empty path means the dialog was cancelled, so no request may follow.
    prompt.savePath.clear();  // Cancel
    EXPECT_FALSE(ctrl->SaveItemAs(u"plan", IndexOf(20, 0)));
    EXPECT_TRUE(Requests().empty());
}

TEST_F(CtrlTest, TreeFillOpenAndSyncFolders) {
    db.UpdataFolderItem(FolderItem(12, "inner", 7), 1);
    db.UpdataFolderItem(FolderItem(13, "deeper", 12), 1);
    Start();
    ctrl->FillFolderTree(0, 0);
    // A folder's children come directly after it, before its next sibling: "deeper" is listed
    // ahead of "synced". The view returns the id as the handle, so the number in front is the
    // parent's id.
    EXPECT_EQ(view.tree, (Strings{"0>docs", "7>inner", "12>deeper", "0>synced"}));
    ctrl->OpenFolderItem(IndexOf(12, 1));
    EXPECT_EQ(view.selected, 12u);
    // The index is valid but belongs to a file, so the selection stays on folder 12.
    ctrl->OpenFolderItem(IndexOf(20, 0));  // a file is no folder
    EXPECT_EQ(view.selected, 12u);

    ctrl->SetSyncFolder(7, u"/home/me");
    ctrl->CancelSyncFolder(8);
    EXPECT_EQ(Requests({"documentid", "type", "folderpath", "state"}),
              (Strings{"DOCUMENT_ITEM documentid=7 type=1 folderpath=/home/me state=1",
                       "DOCUMENT_ITEM documentid=8 type=0 folderpath= state=1"}));

    // The synchronised top folder "synced" has no local folder: the reminder, then the dialog.
    EXPECT_EQ(ctrl->GetFolderImage(8), 9);
    const std::string local = dir.path().toStdString() + "/sync";
    std::filesystem::create_directory(local);  // the dialog picks an existing parent
    prompt.remind = true;
    // The callback picks the same parent folder for each entry. The controller then makes the
    // folder "synced" below it, while the stored path stays the parent.
    prompt.editSync = [&](std::vector<tagCloudItemInfo>& list) {
        for (auto& f : list) f.path = local;
    };
    // No disk list ended in this test, so the flags that the first end would set are set by hand.
    sync.finished = true;
    sync.running = true;
    ctrl->CheckSyncReminder();
    // "sync 1" means one folder was offered. The two requests above were sent but not answered, so
    // folder 8 is still the one synchronised folder in the table.
    EXPECT_EQ(prompt.dialogs, (Strings{"remind", "sync 1"}));
    EXPECT_TRUE(std::filesystem::is_directory(local + "/synced"));
    std::u16string stored;
    tagCloudItemInfo f;
    ASSERT_TRUE(db.GetFolderItem(f, 8));
    EXPECT_EQ(f.path, local);
    // The service was running, so it is logged out before the new start and picks up the new path.
    EXPECT_EQ(sync.logouts, 1);
    EXPECT_EQ(sync.starts, 1);  // stopped and started again
    EXPECT_EQ(view.images, Strings{"8"});
    // The image went from 9 to 10 because the synchronised folder now has its local folder.
    EXPECT_EQ(ctrl->GetFolderImage(8), 10);
    // Every folder has its local folder now: no reminder.
    ctrl->CheckSyncReminder();
    EXPECT_EQ(prompt.dialogs.size(), 2u);
    // The choice not to be reminded is kept in sync-time kind 5.
    db.SetFolderPath(8, u"");
    // The path was cleared just before, so the reminder would be due again and the stored choice
    // alone holds it back.
    db.SetSyncTime(1, 5);
    ctrl->CheckSyncReminder();
    EXPECT_EQ(prompt.dialogs.size(), 2u);

    db.SaveFileItem(File(31, "s1", 8), 1);
    db.SetFilePath(31, u"/old/s1");
    // Clearing by folder also reaches the files in it: file 31 loses its old local path.
    ctrl->ClearSyncPaths(f);
    tagCloudItemInfo file;
    ASSERT_TRUE(db.GetFileItem(file, 31));
    EXPECT_TRUE(file.path.empty());
}

TEST(DiskClipboard, ParserTakesOnlyTheDiskFormat) {
    // The accepted texts show the rules: three parts joined by "_", a code from 0 to 3, and a zero
    // byte that ends the text, so bytes after it are ignored. 4294967295 is the largest 32-bit id
    // and is accepted; one more is refused.
    struct Case {
        std::string text;
        bool ok;
        uint32_t folder, item;
        int code;
    } cases[] = {
        {std::string("7_20_0\0", 7), true, 7, 20, 0},
        {"0_4294967295_3", true, 0, 4294967295u, 3},
        {std::string("12_5_1\0trailing", 15), true, 12, 5, 1},
        {"7_20_4", false, 0, 0, 0},          // no such code
        {"7_20_", false, 0, 0, 0},           // no code
        {"7_20_01", false, 0, 0, 0},         // the code is one character
        {"-1_20_0", false, 0, 0, 0},         // a sign is no digit
        {"7_4294967296_0", false, 0, 0, 0},  // beyond 32 bits
        {"7_2_0_1", false, 0, 0, 0},         // the item is between the first and the last "_"
        {"_20_0", false, 0, 0, 0},
        {"720", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The start value 99 occurs in no case, so an output left unset by an accepted text would
        // show.
        uint32_t f = 99, i = 99;
        int code = 99;
        EXPECT_EQ(CDiskCtrl::ParseClipboardText(c.text, f, i, code), c.ok) << c.text;
        // The outputs are compared for accepted texts alone; after a refusal their values are not
        // part of the contract.
        if (c.ok) EXPECT_EQ(std::tie(f, i, code), std::tie(c.folder, c.item, c.code)) << c.text;
    }
}

TEST_F(CtrlTest, FolderUploadGivesUpAFolderWhoseIdNeverComesAndSkipsAFileThatGrew) {
    Start();
    tagCloudDiskInfo info;
    info.maxSize = 10;
    info.singleSize = 1;  // 1 MiB per file
    db.SetDiskInfo(info);
    ctrl->ShowFolder(0, false);
    // The worker waits for the folder's id in steps of this length. One millisecond lets the whole
    // bounded wait run out quickly.
    ctrl->SetFolderUploadPace(std::chrono::milliseconds(1));
    const std::string top = dir.path().toStdString() + "/up";
    std::filesystem::create_directories(top);
    std::ofstream(top + "/a.txt") << "small";
    std::ofstream(top + "/b.txt") << "small too";

    // No reply ever brings the folder's id: the thread ends by itself after its bound.
    ASSERT_TRUE(ctrl->StartUploadFolder(QZ_Base::Utf8ToUnicode(top)));
    ASSERT_TRUE(PumpUntil([&] { return ctrl->UploadsRunning() == 0; }, 10000));
    // Files need the folder's id as their target, so without it nothing follows the folder
    // request. Reading the list here also clears it for the second run.
    EXPECT_EQ(Requests({"name"}), Strings{"NEW_DOCUMENT name=up"});
    EXPECT_TRUE(prompt.shown.empty());

    // The folder's id arrives; a file that grew past the limit after the walk is left out.
    ASSERT_TRUE(ctrl->StartUploadFolder(QZ_Base::Utf8ToUnicode(top)));
    ASSERT_TRUE(PumpUntil([&] { return SentCount("NEW_DOCUMENT") == 1; }));
    // Stores the folder as the server's reply would: id 60, the same name, in the root. The worker
    // finds it and goes on to the files.
    db.UpdataFolderItem(FolderItem(60, "up", 0), 1);
    // Nothing is pumped now: the queued hand-overs wait while the worker walks on.
    for (int i = 0; i < 5000 && ctrl->PendingUploads() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Both files passed the size check of the walk and now wait for the UI thread, which has not
    // run since.
    ASSERT_EQ(ctrl->PendingUploads(), 2u);
    // Adds 2 MiB to a file that may have 1 MiB, so the size must be checked again when the file is
    // handed over.
    std::ofstream(top + "/b.txt", std::ios::app) << std::string(2 << 20, 'x');
    // Both counts are needed: an empty queue alone could mean that the worker has not finished,
    // and an ended worker may still have files queued.
    ASSERT_TRUE(PumpUntil([&] { return ctrl->PendingUploads() == 0 && ctrl->UploadsRunning() == 0; }));
    Strings adds;
    // The folder request of this run is still among the sent ones, so just the file requests are
    // kept for the comparison.
    for (const auto& line : Requests({"filename", "documentid"}))
        if (line.rfind("ADD_FILE", 0) == 0) adds.push_back(line);
    EXPECT_EQ(adds, Strings{"ADD_FILE filename=a.txt documentid=60"});
}
