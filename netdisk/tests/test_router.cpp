// The router into a real qzcloud.db: requests as sent, rows and notifications per packet.
#include <QDir>

#include "LogSecrets.h"
#include "CloudFixture.h"
#include "skin/NotifierRecord.h"

using namespace cloudtest;

// Feeds the router command packets as the server would send them and checks what follows: rows in
// the database, notification lines kept in rec, and requests sent out. A recorded line begins with
// the notification code, so "2 a.txt 1" is code 2 with the item's name and state. For a stored
// file, code 13 comes before the write and code 2 after it. Lines and sent packets pile up, so
// tests clear them where a later check must see the new ones alone.
TEST_F(StoreTest, RequestsCarryTheUserAndTheirAttributesInOrder) {
    tagCloudItemInfo file;
    file.id = 7;
    file.name = "Report.Final.PDF";
    file.parentId = 3;
    file.size = 5ull << 32;  // beyond 32 bits: the wire's width saturates
    ASSERT_TRUE(router->ReqFileItem(file, 0, 1));
    // Stores the time under kind 0, which ReqUpdateDisk reads back and sends as updatetime.
    db.SetSyncTime(77, 0);
    ASSERT_TRUE(router->ReqUpdateDisk());
    ASSERT_TRUE(router->ReqUpdateDepartShare());
    ASSERT_TRUE(router->ReqGetFileLog(7, 9));
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 4u);
    // The attributes appear sorted by key, not in the order they were set. The extension is the
    // lower-cased text after the last dot, and 5 << 32 (21474836480) is sent as 4294967295. Both
    // fromuid and touid are the user's own id.
    EXPECT_EQ(sent[0].GetString(),
              "<bcopy=1><cmd=FILE_ITEM><documentid=3><fileext=pdf><fileid=7><fromuid=42><name=Report.Final.PDF>"
              "<size=4294967295><state=0><touid=42><xns=XNS_DISK>");
    EXPECT_EQ(sent[1].GetAttribUL("updatetime"), 77u);
    EXPECT_EQ(sent[2].GetAttrib("departid"), "0");
    // The caller gives no count; 50 comes from the router. The second argument travels as localid,
    // which leads the reply back to its window.
    EXPECT_EQ(sent[3].GetAttribUL("count"), 50u);
    EXPECT_EQ(sent[3].GetAttribUL("localid"), 9u);
    // The download folder exists under the user-data folder.
    EXPECT_TRUE(QDir(dir.path() + "/DiskFilePath").exists());
}

TEST(FileExt, TakesTheTextAfterTheLastDotInLowerCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.TXT", "txt"}, {"archive.tar.GZ", "gz"}, {"noext", ""}, {"", ""}, {"trailing.", ""}, {".hidden", "hidden"}};
    // Just the last dot counts, so archive.tar.GZ gives gz. No dot, or nothing after it, gives an
    // empty text, and a leading dot is treated like any other.
    for (const auto& [name, ext] : cases) EXPECT_EQ(QZCloudSeverMsgRouter::FileExt(name), ext) << name;
}

// A move may rename, delete or bring a new version in the same item: the row takes all of it
// with the folder, at once (the server sends no second item).
TEST_F(StoreTest, AFileMovedTakesTheItemsNameStateAndContentWithItsFolder) {
    struct Case {
        const char* what;
        const char* name;
        uint32_t state;
        const char* md5;
        uint32_t size;
        // The line expected after the write: code, new name, new state.
        const char* line;
    };
    const Case cases[] = {
        {"moved only", "a.txt", 1, "m1", 10, "2 a.txt 1"},
        {"moved and renamed", "renamed.txt", 1, "m1", 10, "2 renamed.txt 1"},
        {"moved and deleted", "a.txt", 0, "m1", 10, "2 a.txt 0"},
        {"moved with a new content", "a.txt", 1, "m2", 20, "2 a.txt 1"},
    };
    uint32_t id = 5;
    for (const auto& c : cases) {
        // The ids run from 6 to 9 and the target folders from 106 to 109, so no case meets a row
        // left by another.
        ++id;
        CCmdPacket a = Disk("FILE_ITEM");
        a.PutAttribUL("fileid", id);
        a.PutAttrib("name", "a.txt");
        a.PutAttribUL("documentid", 1);
        a.PutAttribUL("filesize", 10);
        a.PutAttrib("md5", "m1");
        a.PutAttribUL("state", 1);
        a.PutAttribUL("updatetime", 100);
        Feed(a);
        // Drops the lines of the first store, leaving those of the move for the comparison below.
        rec.lines.clear();
        // Starts from the stored item and replaces the attributes that a move can change; id and
        // command stay the same.
        CCmdPacket moved = a;
        const uint32_t to = id + 100;  // a folder of its own per case
        moved.PutAttribUL("documentid", to);
        moved.PutAttrib("name", c.name);
        moved.PutAttribUL("state", c.state);
        moved.PutAttrib("md5", c.md5);
        moved.PutAttribUL("filesize", c.size);
        moved.PutAttribUL("updatetime", 200);
        Feed(moved);
        tagCloudItemInfo item;
        // This must succeed for the deleted case too: the row stays, with state 0.
        ASSERT_TRUE(db.GetFileItem(item, id)) << c.what;
        EXPECT_EQ(item.parentId, to) << c.what;
        EXPECT_EQ(item.name, c.name) << c.what;
        EXPECT_EQ(item.state, c.state) << c.what;
        EXPECT_EQ(item.md5, c.md5) << c.what;
        EXPECT_EQ(item.size, c.size) << c.what;
        EXPECT_EQ(item.updateTime, 200u) << c.what;
        uint32_t found = 0;
        db.FindFileInFolder(c.name, to, found);
        // A lookup by name passes over rows with state 0, so the deleted case leaves found at its
        // initial 0.
        EXPECT_EQ(found, c.state ? id : 0u) << c.what;
        // Told once before the write (the old row still stored) and once after.
        EXPECT_EQ(rec.lines, (std::vector<std::string>{std::string("13 ") + c.name + " 1", c.line})) << c.what;
        // The same item again changes nothing more.
        Feed(moved);
        ASSERT_TRUE(db.GetFileItem(item, id));
        EXPECT_EQ(item.name, c.name) << c.what;
        EXPECT_EQ(item.parentId, to) << c.what;
    }
}

TEST_F(StoreTest, StateZeroIsStoredAndEndMarkersStoreTheirTimes) {
    CCmdPacket f = Disk("FILE_ITEM");
    f.PutAttribUL("fileid", 9);
    f.PutAttrib("name", "gone.doc");
    f.PutAttribUL("state", 0);
    Feed(f);
    tagCloudItemInfo item;
    ASSERT_TRUE(db.GetFileItem(item, 9));
    EXPECT_EQ(item.state, 0);
    std::vector<tagCloudItemInfo> live;
    // The packet named no folder, so the file belongs to folder 0. Its row exists, but the listing
    // leaves it out because of state 0.
    db.GetFolderFiles(0, live);
    EXPECT_TRUE(live.empty());

    for (uint32_t g : {11u, 12u}) {
        CCmdPacket end = Disk("UPDATE_GROUP_SHARE");
        end.PutAttribUL("groupid", g);
        // Gives 1011 for group 11 and 1012 for group 12, so a mix-up between the two would show.
        end.PutAttribUL("updatetime", 1000 + g);
        Feed(end);
    }
    uint32_t t = 0;
    db.GetSyncTime(t, 4);
    // Kind 4 is one row shared by the groups, so it holds the time of the last end marker, 1012.
    EXPECT_EQ(t, 1012u);  // the kind-4 row is still written
    lastSent.clear();
    router->ReqUpdateGroupShare(11);
    router->ReqUpdateGroupShare(12);
    router->ReqUpdateGroupShare(13);
    ASSERT_EQ(Sent().size(), 3u);
    EXPECT_EQ(Sent()[0].GetAttribUL("updatetime"), 1011u);
    EXPECT_EQ(Sent()[1].GetAttribUL("updatetime"), 1012u);
    // Group 13 has had no end marker. It asks from 0 and does not borrow the shared kind-4 time.
    EXPECT_EQ(Sent()[2].GetAttribUL("updatetime"), 0u);
    // An end marker is announced as code 12 with its kind, once for each of the two groups.
    EXPECT_EQ(rec.lines, (std::vector<std::string>{"13 gone.doc 1", "2 gone.doc 0", "12 4", "12 4"}));
}

TEST_F(StoreTest, TransferRepliesReachTheirListsAndUnknownErrorsNothing) {
    Recorder trans, window;
    router->TransList().Add(CDelegate<Recorder, tagCloudNotify>(&trans, &Recorder::OnData));
    router->WindowList().Add(CDelegate<Recorder, tagCloudNotify>(&window, &Recorder::OnData));
    // Pairs of command and error value, fed in this order; the checks by index below depend on it.
    const std::tuple<const char*, uint32_t> cases[] = {{"DOWNLOAD_FILE_REQ", 0}, {"DOWNLOAD_FILE_REQ", 1},
                                                       {"DOWNLOAD_FILE_REQ", 3}, {"DOWNLOAD_FILE_REQ", 2},
                                                       {"UPLOAD_FILE_REQ", 0},   {"UPLOAD_FILE_REQ", 5},
                                                       {"UPLOAD_FILE_REQ", 4},   {"UPLOAD_FILE_REQ", 2}};
    for (const auto& [cmd, error] : cases) {
        CCmdPacket p = Disk(cmd);
        p.PutAttribUL("error", error);
        Feed(p);
    }
    // A refused download (1, 3) also ends its transfer request.
    ASSERT_EQ(trans.lines.size(), 5u);
    // The first two characters are the code and a space. Code 4 passes on a granted download and 5
    // a granted upload, while the refusals 1 and 3 both arrive as 7.
    EXPECT_EQ(trans.lines[0].substr(0, 2), "4 ");
    EXPECT_EQ(trans.lines[1].substr(0, 2), "7 ");
    EXPECT_EQ(trans.lines[2].substr(0, 2), "7 ");
    EXPECT_EQ(trans.lines[3].substr(0, 2), "5 ");
    EXPECT_EQ(trans.lines[4].substr(0, 2), "6 ");
    ASSERT_EQ(window.lines.size(), 3u);
    EXPECT_EQ(window.lines[1].substr(0, 2), "1 ");
    // Transfer replies stay within the lists made for them and do not reach the general recorder.
    EXPECT_TRUE(rec.lines.empty());
}

namespace {
struct LogWindow : IDiskLogWindow {
    std::vector<std::string> rows;
    void OnLogMessage(int msg, intptr_t, const void* record) override {
        // An end marker comes with a null record and leaves the bare message number; a row adds
        // the name.
        rows.push_back(std::to_string(msg) +
                       (record ? " " + static_cast<const tagCloudItemInfo*>(record)->name : std::string()));
    }
};
}  // namespace

TEST_F(StoreTest, HistoryGoesToEveryWindowOfItsTagOnly) {
    LogWindow a, b, other;
    const uint32_t tag = router->AddLogWindow(&a);
    // The first overload creates a new tag, while this one adds a second window to an existing
    // tag.
    router->AddLogWindow(tag, &b);
    const uint32_t otherTag = router->AddLogWindow(&other);
    EXPECT_NE(tag, otherTag);
    CCmdPacket row = Disk("FILE_LOG");
    row.PutAttribUL("localid", tag);
    row.PutAttrib("filename", "v1.txt");
    Feed(row);
    CCmdPacket end = Disk("GET_FILE_LOG");
    end.PutAttribUL("localid", tag);
    Feed(end);
    CCmdPacket stray = Disk("FOLDER_LOG");
    // No window was given the tag 999, so this row must vanish without reaching any of the three.
    stray.PutAttribUL("localid", 999);
    Feed(stray);
    EXPECT_EQ(a.rows, (std::vector<std::string>{"2025 v1.txt", "2026"}));
    EXPECT_EQ(b.rows, a.rows);
    EXPECT_TRUE(other.rows.empty());
    // Removes the tag with all its windows, so feeding the row again leaves a at two rows.
    router->RemoveLogWindow(tag);
    Feed(row);
    EXPECT_EQ(a.rows.size(), 2u);
}

TEST_F(StoreTest, ShareNoticesAskForSharesAndRaiseAPopUp) {
    logsecrets::EveryLevel every({"qzcloud"});
    // The notice is the notifier's own record, copied during the call as the main window does.
    std::vector<tagNotifier> notices;
    host.OnModuleMsg([&](tagModuleMsg* m) {
        // Sent() reads lastSent, so this handler has to store the outgoing packets itself. They
        // are copied because param2 is a pointer into the sender's data.
        if (m->msgId == 3028) lastSent.push_back(*reinterpret_cast<const CCmdPacket*>(m->param2));
        if (m->msgId == 2128) {
            EXPECT_STREQ(m->target, "QZ");
            notices.push_back(*reinterpret_cast<const tagNotifier*>(m->param2));
        }
        return 1;
    });
    // Type 0 is a shared file and 1 a shared folder; 2 stands for a type with no text of its own.
    for (uint32_t type : {0u, 1u, 2u}) {
        CCmdPacket p = Disk("SHARE_NOTICE");
        p.PutAttribUL("type", type);
        p.PutAttribUL("friendid", 8);
        p.PutAttrib("filename", "Plan-Q9");
        Feed(p);
    }
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0].nType, 7);
    EXPECT_EQ(notices[0].strTitle, QStringLiteral("网盘分享"));
    EXPECT_EQ(notices[0].dwStayTime, 3000u);
    EXPECT_EQ(notices[0].strText, QStringLiteral(" 分享了 Plan-Q9 文件"));  // no talkhub: the name stays empty
    EXPECT_EQ(notices[1].strText, QStringLiteral(" 分享了 Plan-Q9 文件夹"));
    // The unknown type still raises a notice, with an empty text.
    EXPECT_EQ(notices[2].strText, QString());
    // The three notices lead to three requests, so the unknown type asks for the shares as well.
    ASSERT_EQ(Sent().size(), 3u);
    EXPECT_EQ(Sent()[0].GetCmd(), "UPDATE_SHAREME");
    // What was shared is the user's: the notice's file name reaches no log file.
    EXPECT_EQ(logsecrets::Findings(logsecrets::ReadLogFolder(logsecrets::LogFolder()), {"Plan-Q9"}),
              std::vector<std::string>{});
}

TEST_F(StoreTest, HostileNamesAndBadAttributesLeaveTheStoreConsistent) {
    // Names that could lead out of a folder or split a path, the empty name, and one with a
    // control character.
    const char* names[] = {"../etc", "a/b", "a\\b", ".", "..", "", "tab\there"};
    uint32_t id = 1;
    for (const char* name : names) {
        CCmdPacket f = Disk("FILE_ITEM");
        f.PutAttribUL("fileid", id++);
        f.PutAttrib("name", name);
        f.PutAttribUL("state", 1);
        Feed(f);
        // The same name is tried as a folder too. The shared counter gives the seven names ids 1
        // to 14, so no two packets collide.
        CCmdPacket d = Disk("DOCUMENT_ITEM");
        d.PutAttribUL("documentid", id++);
        d.PutAttrib("name", name);
        d.PutAttribUL("state", 1);
        Feed(d);
    }
    CCmdPacket longName = Disk("FILE_ITEM");
    longName.PutAttribUL("fileid", 500);
    longName.PutAttrib("name", std::string(256, 'x'));
    Feed(longName);
    // Missing and non-numeric attributes read as 0: a file of id 0 is refused.
    CCmdPacket bad = Disk("FILE_ITEM");
    bad.PutAttrib("fileid", "abc");
    bad.PutAttrib("name", "ok.txt");
    Feed(bad);
    // An unknown command and, on the next line, a null packet are ignored without a row or a
    // notification.
    Feed(Disk("NO_SUCH_COMMAND"));
    router->OnCmdPacket(nullptr);
    std::vector<tagCloudItemInfo> files, folders;
    db.GetAllFolderFiles(files, 0);
    db.GetAllSubFolders(folders, 0);
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(folders.empty());
    // A stored file is announced even with state 0, so an empty list shows that none of these
    // packets got as far as a write.
    EXPECT_TRUE(rec.lines.empty());
}

TEST_F(StoreTest, ServerFolderPathNeverOverwritesTheLocalBinding) {
    CCmdPacket d = Disk("DOCUMENT_ITEM");
    d.PutAttribUL("documentid", 30);
    d.PutAttrib("name", "Sync");
    d.PutAttribUC("type", 1);
    d.PutAttribUL("state", 1);
    d.PutAttrib("folderpath", "/etc");
    Feed(d);
    tagCloudItemInfo f;
    ASSERT_TRUE(db.GetFolderItem(f, 30));
    // The server's folderpath is ignored on the first insert too, so a new folder starts without a
    // local path.
    EXPECT_EQ(f.path, "");
    db.SetFolderPath(30, u"/home/me/Docs");
    // The same packet again must update the row without touching the path set locally in between.
    Feed(d);
    ASSERT_TRUE(db.GetFolderItem(f, 30));
    EXPECT_EQ(f.path, "/home/me/Docs");
    // The folder type does come from the server, so the item as a whole was taken and its path
    // alone left out.
    EXPECT_EQ(f.folderType, 1);
}
