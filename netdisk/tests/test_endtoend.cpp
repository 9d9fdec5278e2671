// The store kept in step with the loopback disk server over a real server link.
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "CloudFixture.h"
#include "fileserver/FileServer.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzcloud/DiskCtrl.h"
#include "qzcloud/QZCloudFileTrans.h"
#include "diskserver/DiskHost.h"
#include "qzmodule/QZHostIds.h"

using namespace cloudtest;

namespace {

// A failing ASSERT returns from this helper alone, not from its caller, so Start would still go on
// to connect after a refused first registration.
void Register(diskserver::DiskHost& host) {
    ASSERT_EQ(host.RegisterDisk(), 1);
    EXPECT_EQ(host.RegisterDisk(), 0);  // a second registration is refused
}

// rfind with position 0 can match at the start of a line and nowhere else, so this is a
// starts-with test. Callers keep the space after the code in the prefix: "1 " matches "1 dir0" but
// not "12 1", and "2 " does not match "12 1" either.
size_t Count(const Recorder& r, const std::string& prefix) {
    size_t n = 0;
    for (const auto& l : r.lines) n += l.rfind(prefix, 0) == 0;
    return n;
}

}  // namespace

// A host with its loopback servers, a store with a recording listener, and a router that
// takes the relayed packets; Start registers the namespace and connects.
class EndToEnd : public ::testing::Test {
protected:
    // The listener and the relay are in place before any test calls Start, so nothing that arrives
    // with the connection is missed. Tests can fill the disk between this and Start.
    void SetUp() override {
        App();
        QZ_Base::SetDatabaseKey("");
        ASSERT_TRUE(db.OpenDatabase(folder));
        db.AddListener(CDelegate<Recorder, tagCloudNotify>(&rec, &Recorder::OnData));
        // The router gets the address of the callback's own parameter, so the pointer holds for
        // the length of this call.
        host.SetRelay([this](const CCmdPacket& p) { router.OnCmdPacket(&p); });
    }
    void Start() {
        Register(host);
        ASSERT_TRUE(host.Connect());
    }
    // Waits for exactly n lines with code 12, not at least n. A test that refreshes twice must
    // clear rec.lines in between, or ask for 2, because the old line still counts.
    bool RefreshDone(size_t n = 1) {
        return PumpUntil([&] { return Count(rec, "12 ") == n; });
    }

    // Declaration order matters from here down: folder is built from dir, host from folder, disk
    // is a reference into host, and router takes the addresses of host and db. Moving one above
    // what it uses would read an object that is not yet constructed.
    QTemporaryDir dir;
    std::u16string folder = QString(dir.path() + "/").toStdU16String();
    diskserver::DiskHost host{42, folder};
    diskserver::DiskService& disk = host.Disk();
    CQZCloudDB db;
    Recorder rec;
    QZCloudSeverMsgRouter router{&host, &db};
};

TEST_F(EndToEnd, UpdateDiskFromZeroMirrorsTheModelAndASecondBringsOnlyChanges) {
    // The first ten folders sit at the root and the rest one level below them: folder 23 goes
    // under folders[23 % 10], which is folders[3]. Folder 0 alone has type 1, so the type
    // comparison below sees two values.
    std::vector<uint32_t> folders;
    for (int i = 0; i < 40; ++i)
        folders.push_back(disk.AddFolder("dir" + std::to_string(i), i < 10 ? 0 : folders[i % 10], i == 0 ? 1 : 0));
    // Every seventh file is at the root, the others are spread over the folders: file 49 has
    // parent 0, while file 45 goes into folders[5] with size 1045. Distinct sizes show up rows
    // that were swapped.
    for (int i = 0; i < 500; ++i)
        disk.AddFile("file" + std::to_string(i) + ".txt", i % 7 == 0 ? 0 : folders[i % 40], 1000 + i);

    Start();
    ASSERT_TRUE(router.ReqUpdateDisk());
    ASSERT_TRUE(RefreshDone());

    // Walks the server's model and looks up each id in the store, so a row that was lost or
    // altered on the way fails with its id printed.
    for (const auto& [id, f] : disk.Folders()) {
        tagCloudItemInfo item;
        ASSERT_TRUE(db.GetFolderItem(item, id)) << id;
        EXPECT_EQ(item.name, f.name);
        EXPECT_EQ(item.parentId, f.parent);
        EXPECT_EQ(item.folderType, f.type);
    }
    for (const auto& [id, f] : disk.Files()) {
        tagCloudItemInfo item;
        ASSERT_TRUE(db.GetFileItem(item, id)) << id;
        EXPECT_EQ(item.name, f.name);
        EXPECT_EQ(item.parentId, f.folder);
        EXPECT_EQ(item.size, f.size);
        EXPECT_EQ(item.state, 1);
    }
    // One notification for each file and folder, so a row reported twice fails here even though
    // the stored rows would look right.
    EXPECT_EQ(Count(rec, "2 "), 500u);
    EXPECT_EQ(Count(rec, "1 "), 40u);
    // The stored time must equal the server's clock after the refresh. The next request starts
    // from it, which is why the second one brings four rows and not 540.
    uint32_t since = 0;
    db.GetSyncTime(since, 0);
    EXPECT_EQ(since, disk.Clock());

    // Edits on the server: a rename, a delete, a move and a folder rename.
    const auto files = disk.Files();
    // The three entries are copies, so a.second, b.second and c.second keep the values from before
    // the edits. The calls below use them to pass on the fields that an edit should leave alone.
    auto it = files.begin();
    const auto a = *it++, b = *it++, c = *it++;
    disk.EditFile(a.first, "renamed.txt", a.second.folder, 1);
    // A last argument of 0 marks the file deleted. The row is not removed: it is still found in
    // the store further down, with state 0.
    disk.EditFile(b.first, b.second.name, b.second.folder, 0);
    disk.EditFile(c.first, c.second.name, folders[3], 1);
    disk.EditFolder(folders[5], "dir5b", 0, 1);
    // Without this the first refresh's code 12 line would satisfy RefreshDone at once, and the
    // counts would include the first 540 rows.
    rec.lines.clear();
    ASSERT_TRUE(router.ReqUpdateDisk());
    ASSERT_TRUE(RefreshDone());
    // The rename, the delete and the move make three file rows, the folder rename one folder row.
    // Files inside the renamed folder are not sent again.
    EXPECT_EQ(Count(rec, "2 "), 3u);
    EXPECT_EQ(Count(rec, "1 "), 1u);
    tagCloudItemInfo item;
    ASSERT_TRUE(db.GetFileItem(item, a.first));
    EXPECT_EQ(item.name, "renamed.txt");
    ASSERT_TRUE(db.GetFileItem(item, b.first));
    EXPECT_EQ(item.state, 0);
    ASSERT_TRUE(db.GetFileItem(item, c.first));
    EXPECT_EQ(item.parentId, folders[3]);

    // An edit by another client arrives pushed, and capacity on request.
    disk.EditFile(a.first, "pushed.txt", a.second.folder, 1);
    disk.PushFile(a.first);
    // 10 GiB is 10737418240 bytes, well above the 4294967295 that 32 bits can hold, so this value
    // tests the limit on the wire.
    disk.SetCapacity(10240, 10ull << 30, 200, "*");
    router.ReqGetDiskInfo();
    // The wait is for the capacity line alone. The pushed name is then checked without a wait of
    // its own, which relies on the push, sent first, also arriving first.
    ASSERT_TRUE(PumpUntil([&] { return Count(rec, "0 ") == 1; }));
    ASSERT_TRUE(db.GetFileItem(item, a.first));
    EXPECT_EQ(item.name, "pushed.txt");
    tagCloudDiskInfo info;
    ASSERT_TRUE(db.GetDiskInfo(info));
    EXPECT_EQ(info.maxSize, 10240u);
    // The size is held at the maximum, not wrapped: cutting it to its low 32 bits would have given
    // 2147483648.
    EXPECT_EQ(info.diskSize, 0xffffffffull);  // 10 GiB does not fit the wire's 32 bits
}

TEST_F(EndToEnd, SharesToMeRefreshIntoTheShareTables) {
    diskserver::Share s;
    s.id = 7;
    s.name = "shared.doc";
    s.sharer = 8;
    // 42 is the user number the fixture's host was built with, so these shares are addressed to
    // this client.
    s.friendId = 42;
    s.kind = 1;
    disk.AddShare(s);
    // The struct is reused, so the second share keeps the sharer, friendId and kind of the first
    // and differs in folder, id and name.
    s.folder = true;
    s.id = 9;
    s.name = "Team";
    disk.AddShare(s);
    Start();
    router.ReqUpdateShareMe();
    ASSERT_TRUE(RefreshDone());
    // The whole list is compared, which fixes the order as well: both share rows come before the
    // code 12 line that RefreshDone waits for.
    EXPECT_EQ(rec.lines, (std::vector<std::string>{"8 shared.doc 1", "9 Team 1", "12 1"}));
    std::vector<tagCloudShareInfo> rows;
    db.GetShareFiles(rows, 42, 0, 0);
    // Two shares were added, but the one marked as a folder must not turn up among the files.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].userId, 8u);
}

// Hostile data from the server: bad names, a parent cycle, a lost session. The store keeps
// only what it can use and stays consistent.
TEST_F(EndToEnd, HostileServerDataAndALostSessionLeaveTheStoreConsistent) {
    const uint32_t good = disk.AddFolder("good", 0);
    const uint32_t a = disk.AddFolder("a", 0);
    const uint32_t b = disk.AddFolder("b", a);
    // The loop takes an edit, because a new folder can only name a parent whose id is already
    // known.
    disk.EditFolder(a, "a", b, 1);  // a -> b -> a
    disk.AddFolder("..", good);
    disk.AddFile("../../etc/passwd", good, 1);
    disk.AddFile("tab\tname", good, 1);
    const uint32_t fine = disk.AddFile("fine.txt", good, 1);
    Start();
    ASSERT_TRUE(router.ReqUpdateDisk());
    ASSERT_TRUE(RefreshDone());
    // The request arrived as built.
    auto packets = host.Messaging().Packets(0);
    ASSERT_FALSE(packets.empty());
    // updatetime is 0 because this store has not been refreshed yet, so the whole disk is asked
    // for.
    EXPECT_EQ(packets.back().GetString(), "<cmd=UPDATE_DISK><fromuid=42><touid=42><updatetime=0><utf-8=1><xns=XNS_DISK>");
    std::vector<tagCloudItemInfo> files;
    db.GetAllFolderFiles(files, good);
    // Three files were put into this folder. The one with a path in its name and the one with a
    // tab are dropped, and the bad rows do not stop the good one.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].id, fine);
    std::vector<tagCloudItemInfo> subs;
    db.GetAllSubFolders(subs, good);
    EXPECT_TRUE(subs.empty());
    std::u16string path;
    EXPECT_FALSE(db.GetSynFolderPath(a, path));  // the cycle ends the walk
    // The session closes: requests meanwhile are refused or lost, the store keeps its rows.
    host.DropSession();
    // The close is noticed some time after DropSession, so the test waits for it before it sends
    // the next request.
    ASSERT_TRUE(PumpUntil([&] { return !host.Connected(); }));
    // The result is not checked, since either outcome is allowed here. What counts is that the
    // stored row survives.
    router.ReqUpdateDisk();
    tagCloudItemInfo item;
    EXPECT_TRUE(db.GetFileItem(item, fine));
}

// A silenced command gets no answer; the requests after it are still answered in order.
TEST_F(EndToEnd, ASilencedCommandLeavesTheStoreAsItWas) {
    disk.Silence("GET_DISK_INFO");
    Start();
    router.ReqGetDiskInfo();
    router.ReqUpdateDisk();
    // The refresh was asked for after the silenced command, so once it is complete an answer to
    // the earlier one would have come too. That makes the zero count below conclusive and not
    // merely early.
    ASSERT_TRUE(RefreshDone());
    // Shows that the request did reach the server, so the missing answer is due to the silence and
    // not to a request that was never sent.
    EXPECT_EQ(disk.Seen("GET_DISK_INFO"), 1u);
    EXPECT_EQ(Count(rec, "0 "), 0u);
    tagCloudDiskInfo info;
    db.GetDiskInfo(info);  // the kind-0 row holds only the sync time
    EXPECT_EQ(info.maxSize, 0u);
}

namespace {

// Keeps the item as a plain number and never follows it, so an entry can outlive whatever the
// pointer referred to.
struct TransEvents {
    std::vector<std::pair<int, intptr_t>> seen;
    bool On(tagCloudNotify* n) {
        seen.emplace_back(n->code, reinterpret_cast<intptr_t>(n->item));
        return true;
    }
    bool Has(int code) const {
        for (auto& e : seen)
            if (e.first == code) return true;
        return false;
    }
};

}  // namespace

// Transfers through the disk server's grants, xferlib and the loopback file server.
class DiskTransfers : public EndToEnd {
protected:
    // The file server is attached and both delegates are registered before Start connects. Server
    // answers go from router to trans through TransList, and what trans reports goes on to events.
    // Both the file server and the disk server work on the same store folder, so ContentPath can
    // be read back directly.
    void SetUp() override {
        EndToEnd::SetUp();
        files = std::make_unique<fileserver::FileServer>(store.path().toStdString());
        disk.AttachFileServer(files.get(), store.path().toStdString());
        trans = std::make_unique<QZCloudFileTrans>(&router);
        router.TransList().Add(CDelegate<QZCloudFileTrans, tagCloudNotify>(trans.get(), &QZCloudFileTrans::OnRouterEvent));
        trans->Listeners().Add(CDelegate<TransEvents, tagCloudNotify>(&events, &TransEvents::On));
        ASSERT_TRUE(trans->InitFileTransManager(folder, folder, nullptr, 42));
        Start();
    }
    // The disk server lets go of the file server before that is destroyed, and trans goes first of
    // the two, while the router it was built on still exists.
    void TearDown() override {
        disk.AttachFileServer(nullptr, {});
        trans.reset();
        files.reset();
    }
    // True for a failed end as well as a good one, so callers check Has(6) afterwards. It looks at
    // all events so far, so events.seen must be cleared before a second transfer.
    bool Ended() {
        return PumpUntil([&] { return events.Has(4) || events.Has(5) || events.Has(6); }, 20000);
    }
    int Upload(const std::string& local, uint32_t id) {
        tagCloudAddFileInfo a;
        a.id = id;
        // The name is the same for each upload; the id decides which server file receives the
        // bytes.
        a.name = "big.bin";
        a.path = local;
        return trans->CreateUploadDiskFile(a);
    }
    QTemporaryDir store;
    std::unique_ptr<fileserver::FileServer> files;
    std::unique_ptr<QZCloudFileTrans> trans;
    TransEvents events;
};

TEST_F(DiskTransfers, ThreeMegabytesUpBecomeTheFileAndComeBackDown) {
    const uint32_t id = disk.AddFile("big.bin", 0, 0, "");
    const std::string content = Pattern(3 << 20, 1);
    const std::string local = dir.path().toStdString() + "/big.bin";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the upload reads it.
    std::ofstream(local, std::ios::binary) << content;
    ASSERT_EQ(Upload(local, id), 1);
    ASSERT_TRUE(Ended());
    ASSERT_TRUE(events.Has(6));
    EXPECT_EQ(ReadAll(disk.ContentPath(id)), content);
    // The finished upload is pushed back as the file's new state.
    ASSERT_TRUE(PumpUntil([&] { return Count(rec, "2 big.bin") > 0; }));
    tagCloudItemInfo stored;
    ASSERT_TRUE(db.GetFileItem(stored, id));
    EXPECT_EQ(stored.size, content.size());
    EXPECT_EQ(stored.md5, QZ_Base::GetFileMD5(QZ_Base::Utf8ToUnicode(local)));

    // The upload left a code 6 behind, which would make Ended return before the download has
    // finished.
    events.seen.clear();
    tagCloudDownloadInfo d;
    d.id = id;
    d.path = dir.path().toStdString() + "/back.bin";
    ASSERT_EQ(trans->CreateDownloadDiskFile(d), 1);
    ASSERT_TRUE(Ended());
    ASSERT_TRUE(events.Has(6));
    EXPECT_EQ(ReadAll(d.path), content);

    // The same bytes again: the server already holds them and no data moves.
    events.seen.clear();
    const int blocks = files->Blocks();
    const uint32_t again = disk.AddFile("copy.bin", 0, 0, "");
    ASSERT_EQ(Upload(local, again), 1);
    // An upload of content already held reports 6 and then 5, so once 5 is seen the 6 must already
    // be there and needs no wait.
    ASSERT_TRUE(PumpUntil([&] { return events.Has(5); }));
    EXPECT_TRUE(events.Has(6));
    EXPECT_EQ(files->Blocks(), blocks);
    // The upload counts as done: the new file holds the content, and the store learns it.
    EXPECT_EQ(ReadAll(disk.ContentPath(again)), content);
    // The row can be in the store before its digest is, so the wait asks for both.
    ASSERT_TRUE(PumpUntil([&] { return db.GetFileItem(stored, again) && !stored.md5.empty(); }));
    EXPECT_EQ(stored.md5, QZ_Base::GetFileMD5(QZ_Base::Utf8ToUnicode(local)));
}

TEST_F(DiskTransfers, RefusedUploadsAndMissingFilesReachTheWindow) {
    Recorder window;
    router.WindowList().Add(CDelegate<Recorder, tagCloudNotify>(&window, &Recorder::OnData));
    disk.RefuseUploads(true);
    const uint32_t id = disk.AddFile("r.bin", 0, 0, "");
    const std::string local = dir.path().toStdString() + "/r.bin";
    std::ofstream(local) << "refused";
    // Starting succeeds even though the server will refuse: the refusal comes later as an answer,
    // and the window hears of it.
    ASSERT_EQ(Upload(local, id), 1);
    ASSERT_TRUE(PumpUntil([&] { return !window.lines.empty(); }));
    EXPECT_EQ(window.lines[0].substr(0, 2), "0 ");  // error 4: window code 0
    EXPECT_FALSE(events.Has(2));  // no upload started

    window.lines.clear();
    tagCloudDownloadInfo d;
    d.id = id;  // no content on the server
    d.path = dir.path().toStdString() + "/kept.txt";
    // A file already stands at the target path. The failed download must neither empty nor replace
    // it.
    std::ofstream(d.path) << "mine";
    ASSERT_EQ(trans->CreateDownloadDiskFile(d), 1);
    ASSERT_TRUE(PumpUntil([&] { return !window.lines.empty(); }));
    EXPECT_EQ(window.lines[0].substr(0, 2), "0 ");  // download error 1: window code 0
    EXPECT_EQ(ReadAll(d.path), "mine");
}

// ---- the disk controller against the loopback disk server ----

namespace {

// Stands in for the window: row updates become short strings such as "Reports live", and the
// clipboard is an optional so that no data differs from empty data. The clipboard format name is
// ignored.
struct CtrlView : IDiskView {
    std::vector<std::string> rows;
    std::optional<std::string> clip;
    void SetClipboard(const std::string&, const std::string& data) override { clip = data; }
    std::optional<std::string> GetClipboard(const std::string&) override { return clip; }
    void ClearClipboard(const std::string&) override { clip.reset(); }
    void UpdateFolderRow(const std::u16string& name, const std::u16string&, int, bool present, bool edit) override {
        rows.push_back(QZ_Base::UnicodeToUtf8(name) + (present ? " live" : " gone") + (edit ? " edit" : ""));
    }
    void UpdateFileRow(const std::u16string& name, const std::u16string&, const std::u16string&, int,
                       bool present) override {
        rows.push_back(QZ_Base::UnicodeToUtf8(name) + (present ? " live" : " gone"));
    }
};

// Answers each question with answer, which is Yes unless a test changes it. ui is the thread that
// built the fixture, and offThread stays true once a single question has come from another one.
struct CtrlPrompt : IDiskPrompt {
    std::vector<std::string> shown;
    int answer = kIdYes;
    std::thread::id ui = std::this_thread::get_id();
    bool offThread = false;
    int MessageBox(const std::u16string& text, const std::u16string&, int) override {
        offThread |= std::this_thread::get_id() != ui;
        shown.push_back(QZ_Base::UnicodeToUtf8(text));
        return answer;
    }
    // Both dialogs return an empty string, so they offer no path.
    std::u16string SaveFileDialog(const std::u16string&, const std::u16string&, int&) override { return {}; }
    std::u16string FolderDialog() override { return {}; }
};

struct LogWindow : IDiskLogWindow {
    std::vector<std::string> seen;
    void OnLogMessage(int msg, intptr_t, const void* item) override {
        std::string line = std::to_string(msg);
        // The item is read during the call and only its id is kept. A message without an item
        // leaves the number alone, as in "2026".
        if (item) line += " " + std::to_string(static_cast<const tagCloudItemInfo*>(item)->id);
        seen.push_back(line);
    }
};

}  // namespace

class ControllerEndToEnd : public EndToEnd {
protected:
    // View and prompt are attached before Init, and sign-in comes after Start because its requests
    // need the connection. The capacity is set earlier still, so that the wait for free space can
    // end.
    void SetUp() override {
        EndToEnd::SetUp();
        files = std::make_unique<fileserver::FileServer>(store.path().toStdString());
        disk.AttachFileServer(files.get(), store.path().toStdString());
        disk.SetCapacity(1024, 0, 100, "*");
        ctrl = std::make_unique<CDiskCtrl>(&router, &db);
        ctrl->AttachView(&view);
        ctrl->AttachPrompt(&prompt);
        // A short pause between the steps of a folder upload keeps the tests quick.
        ctrl->SetFolderUploadPace(std::chrono::milliseconds(1));
        ASSERT_TRUE(ctrl->Init(0, nullptr));
        Start();
        // Signing in asks for capacity and the disk; the controller follows both.
        ctrl->OnSignIn(42);
        ASSERT_TRUE(PumpUntil([&] { return ctrl->ListComplete() && ctrl->FreeSpace() > 0; }));
        EXPECT_EQ(ctrl->Transfers().UserId(), 42u);
        ctrl->ShowFolder(0, false);
    }
    // The controller's threads stop before it is destroyed, and the file server goes last, after
    // the disk server has dropped its pointer.
    void TearDown() override {
        ctrl->StopThreads();
        ctrl.reset();
        disk.AttachFileServer(nullptr, {});
        files.reset();
    }
    std::string Write(const std::string& rel, const std::string& bytes) {
        const std::string path = dir.path().toStdString() + "/" + rel;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // The live server file of that name, with its content.
    std::optional<diskserver::File> ServerFile(const std::string& name) {
        // The state check passes over a deleted file that has the same name. The result is a copy,
        // so it does not follow later changes on the server.
        for (const auto& [id, f] : disk.Files())
            if (f.name == name && f.state == 1) return f;
        return std::nullopt;
    }
    // The size in the record and the bytes on disk must both match, so a half-finished upload does
    // not count. The cheap size comparison comes before the read.
    bool HasContent(const std::string& name, const std::string& bytes) {
        auto f = ServerFile(name);
        return f && f->size == bytes.size() && ReadAll(disk.ContentPath(f->id)) == bytes;
    }

    QTemporaryDir store;
    std::unique_ptr<fileserver::FileServer> files;
    CtrlView view;
    CtrlPrompt prompt;
    std::unique_ptr<CDiskCtrl> ctrl;
};

TEST_F(ControllerEndToEnd, AFolderUploadRebuildsTheTreeOnTheServer) {
    // Lengths and patterns differ, so content stored under the wrong name is noticed.
    const std::string a = Pattern(1000, 1), b = Pattern(300000, 2), c = Pattern(70000, 3);
    Write("top/a.txt", a);
    Write("top/b.bin", b);
    Write("top/sub/c.txt", c);
    // The link points back to its own parent folder. A walk that followed it would find
    // top/loop/loop and so on without end.
    std::filesystem::create_directory_symlink(dir.path().toStdString() + "/top", dir.path().toStdString() + "/top/loop");
    ASSERT_TRUE(ctrl->StartUploadFolder(QZ_Base::Utf8ToUnicode(dir.path().toStdString() + "/top")));
    ASSERT_TRUE(PumpUntil([&] { return HasContent("a.txt", a) && HasContent("b.bin", b) && HasContent("c.txt", c); },
                          30000));
    uint32_t top = 0, sub = 0;
    for (const auto& [id, f] : disk.Folders()) {
        if (f.name == "top") {
            top = id;
            EXPECT_EQ(f.parent, 0u);
        }
        if (f.name == "sub") sub = id;
    }
    ASSERT_NE(top, 0u);
    EXPECT_EQ(disk.Folders()[sub].parent, top);
    EXPECT_EQ(ServerFile("c.txt")->folder, sub);
    EXPECT_EQ(disk.Folders().size(), 2u);  // the link back to the folder is not followed
    EXPECT_TRUE(prompt.shown.empty());

    // The same folder again: the question, and No sends nothing.
    prompt.answer = IDiskPrompt::kIdNo;
    const size_t before = disk.Seen("NEW_DOCUMENT");
    ctrl->StartUploadFolder(QZ_Base::Utf8ToUnicode(dir.path().toStdString() + "/top"));
    ASSERT_TRUE(PumpUntil([&] { return !prompt.shown.empty(); }));
    // The upload thread is stopped before the requests are counted, so that a late one cannot come
    // after the comparison.
    ctrl->StopThreads();
    EXPECT_EQ(prompt.shown, std::vector<std::string>{"该文件夹已经存在，是否覆盖？"});
    EXPECT_FALSE(prompt.offThread);  // asked on the UI thread for the upload thread
    EXPECT_EQ(disk.Seen("NEW_DOCUMENT"), before);
}

TEST_F(ControllerEndToEnd, ADroppedUploadResumesFromWhereItBrokeOff) {
    const std::string bytes = Pattern(3 << 20, 4);
    const std::string local = Write("big.bin", bytes);
    disk.DropUploadsAfter(10);
    ASSERT_TRUE(ctrl->UploadFile(QZ_Base::Utf8ToUnicode(local), true, 0));
    ASSERT_TRUE(PumpUntil([&] { return !prompt.shown.empty(); }, 20000));
    EXPECT_EQ(prompt.shown, std::vector<std::string>{"上传失败"});
    auto first = ServerFile("big.bin");
    ASSERT_TRUE(first);
    const uint64_t arrived = files->Received(first->id);
    // Some bytes but not all must have arrived; otherwise the second attempt would have nothing to
    // resume.
    EXPECT_GT(arrived, 0u);
    EXPECT_LT(arrived, bytes.size());

    // Again, overwriting: the same file id, asked from where the bytes ended.
    disk.DropUploadsAfter(-1);
    prompt.shown.clear();
    const int blocks = files->Blocks();
    ASSERT_TRUE(ctrl->UploadFile(QZ_Base::Utf8ToUnicode(local), true, 0));
    ASSERT_TRUE(PumpUntil([&] { return HasContent("big.bin", bytes); }, 20000));
    // The bytes received are kept by file id, so resuming depends on the overwrite reusing the id
    // instead of making a new file.
    EXPECT_EQ(ServerFile("big.bin")->id, first->id);
    EXPECT_EQ(prompt.shown, std::vector<std::string>{"该文件已经存在，是否覆盖"});
    // Only the missing part is sent. The file is 48 blocks of 65536 bytes; had 655360 bytes
    // arrived, 38 more blocks would follow.
    EXPECT_EQ(uint64_t(files->Blocks() - blocks) * 65536, bytes.size() - arrived);
}

TEST_F(ControllerEndToEnd, FileLogListsEveryVersionNewestFirst) {
    const uint32_t v1 = disk.AddFile("doc.txt", 0, 10, "a");
    const uint32_t v2 = disk.AddVersion(v1, 11, "b");
    const uint32_t v3 = disk.AddVersion(v2, 12, "c");
    LogWindow window;
    const uint32_t tag = router.AddLogWindow(&window);
    ASSERT_TRUE(router.ReqGetFileLog(v3, tag));
    // The line without an id closes the list, so waiting for it ensures that all versions have
    // been seen.
    ASSERT_TRUE(PumpUntil([&] { return !window.seen.empty() && window.seen.back() == "2026"; }));
    EXPECT_EQ(window.seen, (std::vector<std::string>{"2025 " + std::to_string(v3), "2025 " + std::to_string(v2),
                                                     "2025 " + std::to_string(v1), "2026"}));
    // The window is local to this test while the router lives on in the fixture, so it is taken
    // out before it goes out of scope.
    router.RemoveLogWindow(tag);
}

TEST_F(ControllerEndToEnd, CommandsComeBackThroughTheServerIntoTheTable) {
    // Looks the id up afresh on each call, since an index may change as rows come and go. Gives
    // nullopt if either step fails. Kind is 1 for folders and 0 for files.
    auto table = [&](uint32_t id, int kind) {
        int index = 0;
        tagCloudItemInfo info;
        return ctrl->Items().GetIndexByID(id, kind, index) && ctrl->Items().GetInfoByIndex(index, info)
                   ? std::optional<tagCloudItemInfo>(info)
                   : std::nullopt;
    };
    ctrl->NewFolder();
    ASSERT_TRUE(PumpUntil([&] { return !view.rows.empty(); }));
    EXPECT_EQ(view.rows, std::vector<std::string>{"新建文件夹 live edit"});  // the new row starts editing
    uint32_t folder = 0;
    ASSERT_TRUE(db.FindFolderInParent("新建文件夹", 0, folder, true));
    int index = 0;
    ASSERT_TRUE(ctrl->Items().GetIndexByID(folder, 1, index));
    ASSERT_TRUE(ctrl->RenameItem(index, "Reports"));
    ASSERT_TRUE(PumpUntil([&] { return table(folder, 1) && table(folder, 1)->name == "Reports"; }));

    // A file copied into the folder gets a new id there; the original, deleted, leaves.
    const std::string bytes = Pattern(5000, 9);
    ASSERT_TRUE(ctrl->UploadFile(QZ_Base::Utf8ToUnicode(Write("note.txt", bytes)), true, 0));
    ASSERT_TRUE(PumpUntil([&] { return HasContent("note.txt", bytes); }));
    const uint32_t file = ServerFile("note.txt")->id;
    // The server can hold the content before the store has heard of the file, so the table row
    // needs a wait of its own.
    ASSERT_TRUE(PumpUntil([&] { return table(file, 0).has_value(); }));
    ASSERT_TRUE(ctrl->Items().GetIndexByID(file, 0, index));
    ctrl->CopyItem(index, false);
    // The folder shown is where Paste puts the copy, so this has to come between the two calls.
    ctrl->ShowFolder(folder, false);
    EXPECT_TRUE(ctrl->Paste());
    ASSERT_TRUE(PumpUntil([&] {
        std::vector<tagCloudItemInfo> files, folders;
        ctrl->Items().GetChildInfos(folder, files, folders);
        // The same name under a different id shows a copy and not a move of the original.
        return files.size() == 1 && files[0].name == "note.txt" && files[0].id != file;
    }));
    ctrl->ShowFolder(0, false);
    // index was looked up before the copy, so this relies on the original's row still being in the
    // same place.
    ASSERT_TRUE(ctrl->DeleteItem(index));
    ASSERT_TRUE(PumpUntil([&] { return !table(file, 0).has_value(); }));
    EXPECT_EQ(disk.Files()[file].state, 0);
    // The deleted file waits in the recycle bin.
    std::vector<tagCloudItemInfo> recycled;
    db.GetRecycledFiles(recycled);
    ASSERT_EQ(recycled.size(), 1u);
    EXPECT_EQ(recycled[0].id, file);
    // A file without later versions is restored as itself.
    ctrl->RestoreFile(file);
    // The row returns under the id it had before, and the server's record goes from state 0 back
    // to 1.
    ASSERT_TRUE(PumpUntil([&] { return table(file, 0).has_value(); }));
    EXPECT_EQ(disk.Files()[file].state, 1);
}
