// The IM core's server-store transfers: requests, replies and what a finished file does,
// first over a recording file manager, then through xferlib and the loopback file server.
#include <sys/stat.h>

#include <QImage>

#include <fstream>
#include <set>
#include <thread>

#include "TalkhubTestSupport.h"
#include "fileserver/FileServer.h"
#include "qzbase/IniFile.h"
#include "talkhub/ImFileManager.h"
#include "talkhub/ImHostFeeds.h"

using namespace thtest;
namespace fs = std::filesystem;

namespace {

// Tests the file transfers between the IM core and the server's store, from request through reply
// to what a finished file sets off. A request waits as pending under its local channel until the
// reply comes, then counts as running until success or failure. RecordingFiles replaces the file
// manager and FeedHost the host, so these tests check calls and settings; the server tests move
// real bytes over loopback. Notifications take effect on the UI thread, so tests pump its loop
// before checking. The host feed tests cover logos, tabs, notices and the user's own data.
std::string U8(const std::u16string& s) { return QZ_Base::UnicodeToUtf8(s); }
std::u16string U16(const std::string& s) { return QZ_Base::Utf8ToUnicode(s); }

void Write(const std::string& path, const std::string& text) {
    // An ofstream does not create folders; without this step the write would fail with no sign of
    // it.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}
std::string Read(const std::string& path) {
    // A file that cannot be opened reads as empty text and not as an error, so comparing two
    // missing files would succeed.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Records what the IM core asks of the file manager; channel ids count from 100.
class RecordingFiles : public IFileManager {
public:
    // Kept apart from the recorder and held by shared pointer, so a test can still read it when
    // the file manager is gone. The recorder's destructor writes a line here too.
    struct Log {
        std::mutex lock;
        std::vector<std::string> calls;
        std::vector<tagFileTransItem> items;
        std::set<std::thread::id> threads;  // of every call
        // Locked because calls may come from different threads. The item is copied, since the
        // caller's record need not outlive the call.
        void Add(std::string s, const tagFileTransItem* item = nullptr) {
            std::lock_guard<std::mutex> g(lock);
            calls.push_back(std::move(s));
            threads.insert(std::this_thread::get_id());
            if (item) items.push_back(*item);
        }
    };
    explicit RecordingFiles(std::shared_ptr<Log> log) : m_log(std::move(log)) {}
    ~RecordingFiles() override { m_log->Add("destroyed"); }
    int Init(const std::u16string& work, const std::u16string& receive, const tagHostParamInfo*, uint32_t user) override {
        m_log->Add("Init " + U8(work) + " " + U8(receive) + " " + std::to_string(user));
        return 1;
    }
    // The record is an untyped pointer, read here as a UTF-16 path, while the logging
    // CreateRsvFile reads its own as a tagFileTransItem. A caller that passed the other kind would
    // cause undefined behaviour.
    int CreateSendFile(uint32_t type, const void* record, tagCreateFileResult* result) override {
        m_log->Add("CreateSendFile " + std::to_string(type) + " " + U8(*static_cast<const std::u16string*>(record)));
        if (failCreate) return 0;
        // The counter is raised before use, so the first channel is 101 and 0 is not given out.
        result->fileChannelId = ++m_next;
        return 1;
    }
    int StartSendFile(uint32_t id, const tagFileTransItem* item) override {
        m_log->Add("StartSendFile " + std::to_string(id), item);
        return startResult;
    }
    uint32_t CreateRsvFile(const std::u16string&, uint32_t, uint32_t) override { return 0; }
    // Downloads are expected to use this overload. The one above answers 0 and leaves no line in
    // the log.
    int CreateRsvFile(uint32_t type, const void* record, tagCreateFileResult* result) override {
        const auto* item = static_cast<const tagFileTransItem*>(record);
        m_log->Add("CreateRsvFile " + std::to_string(type) + " " + item->fileName + " " + item->localPathName, item);
        if (failCreate) return 0;
        result->fileChannelId = ++m_next;
        return 1;
    }
    int StartRsvFile(uint32_t, const tagMcuServerAddr*, uint32_t, const std::u16string&) override { return 0; }
    int StartRsvFile(uint32_t id, const std::u16string& path, const tagFileTransItem* item) override {
        m_log->Add("StartRsvFile " + std::to_string(id) + " " + U8(path), item);
        return startResult;
    }
    int GetFileProcess(uint32_t, uint32_t&, float&) override { return 0; }
    int StopFileTransfer(uint32_t id) override {
        m_log->Add("Stop " + std::to_string(id));
        return 1;
    }
    uint32_t SendFile(const std::u16string&, uint32_t&, const tagMcuServerAddr*) override { return 0; }
    int GetSendFileProcess(uint32_t, uint32_t&, float&) override { return 0; }
    int StopSendFile(uint32_t) override { return 0; }
    int GetRsvFileProcess(uint32_t, uint32_t&, float&) override { return 0; }
    int StopRsvFile(uint32_t) override { return 0; }

    // Makes both logging create calls fail after they have been noted, so a test sees the attempt
    // but gets no channel.
    bool failCreate = false;
    // The answer of both logging start calls; 0 plays a transfer that does not start.
    int startResult = 1;

private:
    std::shared_ptr<Log> m_log;
    uint32_t m_next = 100;
};

// A host that also keeps the records of the sets the file road makes.
class FeedHost : public imkit::FakeHost {
public:
    // Copies the value by parameter id and then passes the set on, so FakeHost still works as
    // usual. The id alone decides the cast of the untyped pointer, so an id paired with the wrong
    // type would misread memory. The lock is released before the base call.
    int Set(const char* target, int id, void* in, void* value) override {
        if (value) {
            std::lock_guard<std::mutex> g(lock);
            // Logo sets are appended, because one update can send two of them. Tabs and notices
            // are overwritten, so those fields hold the last list that was sent.
            if (id == QZ_PARAM_SYSPARAM) logos.push_back(static_cast<tagSysParamInfo*>(value)->texts);
            if (id == QZ_PARAM_TABLIST) tabs = *static_cast<std::vector<tagTabPanel>*>(value);
            if (id == QZ_PARAM_APPINDEX) notices = *static_cast<std::vector<tagEnterpriseNotice>*>(value);
        }
        return FakeHost::Set(target, id, in, value);
    }
    std::mutex lock;
    std::vector<std::array<std::u16string, 4>> logos;
    std::vector<tagTabPanel> tabs;
    std::vector<tagEnterpriseNotice> notices;
};

constexpr uint32_t kMe = 7;

class FileRoadTest : public ModuleFixture {
protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        // The module talks to the recording host instead.
        module.reset();
        // The host gets the folder and the user before the new module is built on it, so the
        // module finds both from its first query on.
        feedHost.SetText(QZ_PARAM_USERFOLDER, U16(userFolder));
        tagUserInfo me;
        me.userid = kMe;
        me.account = "me";
        feedHost.SetUser(me);
        module = std::make_unique<talkhub::TalkhubModule>(&feedHost);
        filesFolder = folder.Path() + "/files";
        fs::create_directories(filesFolder + "/conf");
        QZ_Base::SetUserFilesPath(U16(filesFolder));
    }
    // The path was set through QZ_Base and not in the fixture, so it would outlast this test,
    // whose folder goes away. It is reset after the base has torn down its own objects.
    void TearDown() override {
        ModuleFixture::TearDown();
        QZ_Base::SetUserFilesPath(u"");
    }
    // The manager on the in-memory link with the recording file manager (or the real one).
    void Make(bool recording = true) {
        module->ShowWnd(nullptr);
        ASSERT_NE(window, nullptr);
        // The window's folders are set before Init at the end of this method, because Init passes
        // them to the file manager.
        window->fileCache = U16(folder.Path() + "/cache/");
        // Written without a closing slash. The Init line in the log has one, so it is added on the
        // way.
        window->receivedFiles = U16(folder.Path() + "/received");
        talkhub::tagManagerFactories f = imkit::MemoryFactories(link, &chat);
        if (recording) f.files = [this](IFileManagerNotify&) { return new RecordingFiles(log); };
        talkhub::SetManagerFactories(f);
        manager = std::make_unique<talkhub::CIMManager>(*module, *window);
        ASSERT_TRUE(manager->CreateManagers());
        // The manager learns that the local user is 7 before any request is made; the requests
        // carry this id as their sender.
        LocalUserInfo(kMe);
        Files().Init();
    }
    talkhub::CImFileManager& Files() { return manager->Files(); }
    // Fits just a manager made with recording on. With the real file manager the static cast would
    // give a pointer to the wrong type, without a warning.
    RecordingFiles* Recorder() { return static_cast<RecordingFiles*>(Files().Manager()); }
    // The link's record is not emptied between requests, so callers compare with an earlier count
    // or look at the last packet.
    std::vector<CCmdPacket> SentNamed(const std::string& cmd) {
        std::vector<CCmdPacket> out;
        for (auto& p : link->Sent())
            if (p.GetCmd() == cmd) out.push_back(p);
        return out;
    }
    std::vector<std::string> Calls() {
        // Returns a copy made under the lock. It does not change afterwards, so a test has to call
        // again to see later lines.
        std::lock_guard<std::mutex> g(log->lock);
        return log->calls;
    }
    size_t HostMsgs(int id) {
        size_t n = 0;
        for (auto& s : feedHost.Sent())
            if (s.msg.msgId == id) ++n;
        return n;
    }
    // A download request answered by the server: the channel the request got.
    uint32_t Requested(talkhub::tagImFileTransReq& request, uint32_t recipient = kMe) {
        // Forced, so a local copy cannot hold the request back. RequestDownload writes the new
        // channel into localFileId, and the reply has to repeat that number for its request to be
        // found.
        EXPECT_TRUE(Files().RequestDownload(request, true));
        CCmdPacket reply("XNS_FILE", "DOWNLOAD_FILE", 0, kMe);
        reply.PutAttribUL("localfileid", request.localFileId);
        reply.PutAttrib("filename", request.fileName);
        reply.PutAttribUC("filetype", request.fileType);
        // For a face picture the recipient decides whether it is the local user's own; by default
        // it is.
        reply.PutAttribUL("recipient", recipient);
        reply.PutAttribUL("fileid", 55);
        reply.PutAttrib("serverip", "127.0.0.1");
        // The port does not matter here, as RecordingFiles notes the item and opens no connection.
        reply.PutAttribUL("serverport", 1);
        // Taking the reply moves the transfer from pending to running.
        EXPECT_TRUE(Files().OnDownloadReply(reply));
        return request.localFileId;
    }
    // A face file of that many bytes and its upload request.
    talkhub::tagImFileUploadReq FaceUpload(const std::string& path, size_t bytes, char fill) {
        Write(path, std::string(bytes, fill));
        talkhub::tagImFileUploadReq u;
        u.fileName = "f.jpg";
        u.recipient = kMe;
        u.localPath = path;
        return u;
    }
    // The server's answer to an upload request.
    CCmdPacket UploadReply(uint32_t channel, uint32_t fileId, uint32_t port) {
        CCmdPacket reply("XNS_FILE", "UPLOAD_REQ", 0, kMe);
        reply.PutAttribUL("localfileid", channel);
        reply.PutAttribUL("fileid", fileId);
        // Upload replies spell this attribute severip, while download replies use serverip. A test
        // that changed the spelling would lose the address checked in the upload test.
        reply.PutAttrib("severip", "127.0.0.1");
        reply.PutAttribUL("serverport", port);
        return reply;
    }
    std::string UserSetting(const char16_t* key) {
        // Opens the file anew at each call and so sees what the tested code has just written. The
        // name is appended directly, which needs userFolder to end in a slash.
        return U8(CIniFile(U16(userFolder + "config.ini")).GetStringKeyValue(key, u"Setting"));
    }

    FeedHost feedHost;
    std::string filesFolder;
    std::shared_ptr<RecordingFiles::Log> log = std::make_shared<RecordingFiles::Log>();
};

// A name passes if it has no slash, backslash, colon or line break and is not empty, "." or "..".
// Dots elsewhere are fine: "x..y" and "..a" are ordinary names, because just the whole names "."
// and ".." stand for folders.
TEST(FileNames, OnlyBareNamesPass) {
    for (const char* ok : {"a.png", "logo big.PNG", "x..y", "..a"}) EXPECT_TRUE(talkhub::IsBareFileName(ok)) << ok;
    for (const char* bad : {"", ".", "..", "../a.png", "a/b.png", "a\\b.png", "/etc/passwd", "c:x", "a\nb"})
        EXPECT_FALSE(talkhub::IsBareFileName(bad)) << bad;
}

TEST_F(FileRoadTest, InitGivesTheFoldersAndTheUser) {
    Make();
    const auto calls = Calls();
    ASSERT_FALSE(calls.empty());
    // The work folder arrives as it was set, the receive folder with a slash added, and the user
    // id closes the line.
    EXPECT_EQ(calls[0], "Init " + folder.Path() + "/cache/ " + folder.Path() + "/received/ 7");
    // Init made this folder; the fixture had just named it.
    EXPECT_TRUE(fs::is_directory(folder.Path() + "/received"));
    Files().Init();  // made once
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](auto& c) { return c == "destroyed"; }), 0);
}

TEST_F(FileRoadTest, DownloadRequestsByLocalCopy) {
    Make();
    // The decision rests on the disk and the force flag. A file that is there with no ".tmp"
    // beside it needs no request, unless forced. A ".tmp" beside it means the copy may be
    // incomplete, so the file is asked for again.
    const std::string local = userFolder + "Res/a.png";
    struct Case {
        bool file, tmp, force, asked;
    } cases[] = {
        {false, false, false, true},  // missing
        {true, false, false, false},  // already there
        {true, false, true, true},    // forced
        {true, true, false, true},    // a download was left half done
    };
    for (const Case& c : cases) {
        // Both files are removed first, so what an earlier case left behind cannot decide this
        // one.
        fs::remove(local);
        fs::remove(local + ".tmp");
        if (c.file) Write(local, "x");
        if (c.tmp) Write(local + ".tmp", "x");
        const size_t before = SentNamed("DOWNLOAD_REQ").size();
        talkhub::tagImFileTransReq r;
        r.fileName = "a.png";
        r.localPath = local;
        r.sendType = 5;
        EXPECT_EQ(Files().RequestDownload(r, c.force), c.asked) << c.file << c.tmp << c.force;
        const auto sent = SentNamed("DOWNLOAD_REQ");
        ASSERT_EQ(sent.size(), before + (c.asked ? 1 : 0));
        if (!c.asked) continue;
        EXPECT_NE(r.localFileId, 0u);
        EXPECT_EQ(sent.back().GetAttrib("filename"), "a.png");
        EXPECT_EQ(sent.back().GetAttribUC("sendtype"), 5);
        EXPECT_EQ(sent.back().GetAttribUL("localfileid"), r.localFileId);
        EXPECT_EQ(sent.back().GetFromUID(), kMe);
    }
    // Three of the four cases sent a request and none was answered, so three are waiting.
    EXPECT_EQ(Files().PendingDownloads(), 3u);
    // Two requests waiting for their replies have channels of their own.
    std::set<uint32_t> ids;
    // The set swallows repeats, so a size of 3 proves three different ids. Records that carry no
    // id yet are passed over.
    for (auto& item : log->items)
        if (item.fileId) ids.insert(item.fileId);
    EXPECT_EQ(ids.size(), 3u);
}

// Without a channel from the file manager a request answers false and no packet leaves, since a
// server reply could not be matched to anything. In the same way a reply with an unknown channel
// answers false and starts nothing.
TEST_F(FileRoadTest, FailuresBeforeTheServer) {
    Make();
    Recorder()->failCreate = true;
    talkhub::tagImFileTransReq d;
    d.fileName = "a.png";
    d.localPath = userFolder + "a.png";
    EXPECT_FALSE(Files().RequestDownload(d, false));
    talkhub::tagImFileUploadReq u;
    u.localPath = userFolder + "a.png";
    EXPECT_FALSE(Files().RequestUpload(u));
    EXPECT_TRUE(SentNamed("DOWNLOAD_REQ").empty());
    EXPECT_TRUE(SentNamed("UPLOAD_REQ").empty());
    // Unknown channels in the replies are ignored.
    CCmdPacket reply("XNS_FILE", "DOWNLOAD_FILE", 0, kMe);
    reply.PutAttribUL("localfileid", 999);
    EXPECT_FALSE(Files().OnDownloadReply(reply));
    CCmdPacket up("XNS_FILE", "UPLOAD_REQ", 0, kMe);
    up.PutAttribUL("localfileid", 999);
    EXPECT_FALSE(Files().OnUploadReply(up));
    EXPECT_EQ(Files().Running(), 0u);

    // Without a file manager every request fails; Init still answers 1.
    manager.reset();
    talkhub::tagManagerFactories f = imkit::MemoryFactories(link, &chat);
    f.files = [](IFileManagerNotify&) -> IFileManager* { return nullptr; };
    talkhub::SetManagerFactories(f);
    manager = std::make_unique<talkhub::CIMManager>(*module, *window);
    EXPECT_EQ(Files().Init(), 1);
    EXPECT_FALSE(Files().RequestDownload(d, true));
    EXPECT_FALSE(Files().RequestUpload(u));
}

TEST_F(FileRoadTest, UploadRequestAndReply) {
    Make();
    talkhub::tagImFileUploadReq u = FaceUpload(userFolder + "UserFace/f.jpg", 1234, 'f');
    ASSERT_TRUE(Files().RequestUpload(u));
    auto sent = SentNamed("UPLOAD_REQ");
    ASSERT_EQ(sent.size(), 1u);
    // Measured from the file on disk: the upload request gives just a name, a recipient and a
    // path. The modification time sent as lasttime is not in the request either.
    EXPECT_EQ(sent[0].GetAttribUL("size"), 1234u);
    EXPECT_NE(sent[0].GetAttribUL("lasttime"), 0u);
    EXPECT_EQ(sent[0].GetAttribUL("sender"), kMe);
    EXPECT_EQ(sent[0].GetAttribUL("localfileid"), u.localFileId);
    CCmdPacket reply = UploadReply(u.localFileId, 77, 6000);
    reply.PutAttrib("serverfilename", "srv.jpg");
    // Through the window's file command, as the dispatcher hands it over.
    EXPECT_TRUE(Files().OnUploadReply(reply));
    EXPECT_EQ(Files().PendingUploads(), 0u);
    std::lock_guard<std::mutex> g(log->lock);
    ASSERT_FALSE(log->items.empty());
    const tagFileTransItem& item = log->items.back();
    // The server's name replaces f.jpg from the request, while the size is still that of the local
    // file.
    EXPECT_EQ(item.fileName, "srv.jpg");
    EXPECT_EQ(item.size, 1234u);
    EXPECT_EQ(item.fileId, 77u);
    EXPECT_EQ(item.serverAddress, "127.0.0.1");
    EXPECT_EQ(item.serverPort, 6000u);
}

// What a finished picture sets off depends on its marks, its name and its recipient: a logo goes
// to the host, an icon sets a timer, and the user's own face goes into the settings.
TEST_F(FileRoadTest, FinishedFilesByKind) {
    Make();
    const std::string res = filesFolder + "/Res/";
    // Each row gives the request's marks and the effects expected. tab.ico and plain.png carry the
    // same marks, so the name alone makes the first set timer 111 and the second cause a redraw.
    // other.jpg and own.jpg are both faces and differ in the recipient, 8 against 7, and just the
    // second becomes the user's face.
    struct Case {
        const char* name;
        uint8_t type, big, small, face, icon;
        uint32_t recipient;
        size_t logos, redraws;
        const char* timer;     // "SetTimer ..." expected, or ""
        bool userFace;
    } cases[] = {
        {"big.PNG", 0, 1, 0, 0, 0, kMe, 1, 1, "", false},
        {"small.png", 0, 0, 1, 0, 0, kMe, 1, 1, "", false},
        {"plain.png", 0, 0, 0, 0, 0, kMe, 0, 1, "", false},
        {"tab.ico", 0, 0, 0, 0, 0, kMe, 0, 0, "SetTimer 111 2000", false},
        {"app.png", 0, 0, 0, 0, 1, kMe, 0, 1, "SetTimer 112 2000", false},
        {"other.jpg", 0, 0, 0, 1, 0, kMe + 1, 0, 0, "", false},
        {"own.jpg", 0, 0, 0, 1, 0, kMe, 0, 1, "", true},
    };
    for (const Case& c : cases) {
        feedHost.logos.clear();
        window->journal.Clear();
        // The host's record grows over the cases, so a redraw is counted as the difference from
        // here.
        const size_t redraws = HostMsgs(QZ_MESSAGE_REFRESH_WINDOW);
        talkhub::tagImFileTransReq r;
        r.fileName = c.name;
        r.localPath = res + c.name;
        r.fileType = c.type;
        r.bigLogo = c.big;
        r.smallLogo = c.small;
        r.face = c.face;
        r.appIcon = c.icon;
        const uint32_t channel = Requested(r, c.recipient);
        // The notification comes from a transfer thread; its steps run on the UI thread.
        std::thread([&] { Files().OnXferlibSuccess(channel, 1, 0); }).join();
        // The reporting thread has ended and the UI loop has not run since. A redraw seen here
        // would have been made on the transfer thread.
        EXPECT_EQ(HostMsgs(QZ_MESSAGE_REFRESH_WINDOW), redraws) << c.name << ": nothing before the UI thread";
        // An empty running map serves as the mark that the steps for this file are over, so the
        // checks below need no waiting of their own.
        ASSERT_TRUE(PumpUntil([&] { return Files().Running() == 0; })) << c.name;
        EXPECT_EQ(feedHost.logos.size(), c.logos) << c.name;
        // The number and the key belong together: 1101 with LogoBigPath and 1100 with
        // LogoSmallPath in the next check. The path handed over is the full local one.
        if (c.big) EXPECT_EQ(feedHost.logos.at(0), (std::array<std::u16string, 4>{u"1101", U16(r.localPath), u"LogoBigPath", u"11"}));
        if (c.small) EXPECT_EQ(feedHost.logos.at(0), (std::array<std::u16string, 4>{u"1100", U16(r.localPath), u"LogoSmallPath", u"11"}));
        EXPECT_EQ(HostMsgs(QZ_MESSAGE_REFRESH_WINDOW) - redraws, c.redraws) << c.name;
        if (*c.timer) {
            EXPECT_TRUE(window->journal.Has(c.timer)) << c.name;
            // Confirms the change of thread: the success was reported elsewhere, yet the timer was
            // set on the test's own thread.
            EXPECT_EQ(window->ThreadOf("SetTimer"), std::this_thread::get_id());
        }
        // Compares two booleans, so a picture that wrongly became the user's face fails here as
        // well as one that should have and did not.
        EXPECT_EQ(UserSetting(u"UserFace") == r.localPath, c.userFace) << c.name;
        // The channel is stopped after a success too, as the last call to the file manager.
        EXPECT_EQ(Calls().back(), "Stop " + std::to_string(channel)) << c.name;
    }
    // A temporary file is deleted once it arrived.
    Write(res + "t.tmpfile", "t");
    talkhub::tagImFileTransReq t;
    t.fileName = "t";
    t.localPath = res + "t.tmpfile";
    // Type 3 marks a temporary file. The test wrote the file itself, because the recorder puts
    // nothing on disk.
    t.fileType = 3;
    Files().OnXferlibSuccess(Requested(t), 1, 0);
    EXPECT_TRUE(PumpUntil([&] { return !fs::exists(t.localPath); }));
    // Unknown channels and other codes do nothing.
    const size_t calls = Calls().size();
    Files().OnXferlibSuccess(4242, 1, 0);
    talkhub::tagImFileTransReq k;
    k.fileName = "k.png";
    k.localPath = res + "k.png";
    k.bigLogo = 1;
    const uint32_t kept = Requested(k);
    // The code is 0 here and 1 for a finished file. It must not end the transfer, so the entry
    // stays in the running map.
    Files().OnXferlibSuccess(kept, 0, 0);
    // The condition cannot come true, so this just runs the event loop for a short time and lets
    // an unwanted effect show itself.
    PumpUntil([] { return false; }, 20);
    EXPECT_EQ(Files().Running(), 1u);
    EXPECT_EQ(Calls().size(), calls + 2);  // the request's create and start only
}

// The reply comes in on a second thread, and the recorder notes the thread of each call. A set
// holding just the test thread's id shows that the file manager was not touched from the network
// thread.
TEST_F(FileRoadTest, RepliesFromTheNetworkThreadAreTakenOnTheUiThread) {
    Make();
    talkhub::tagImFileTransReq r;
    r.fileName = "a.png";
    r.localPath = userFolder + "a.png";
    ASSERT_TRUE(Files().RequestDownload(r, true));
    CCmdPacket reply("XNS_FILE", "DOWNLOAD_FILE", 0, kMe);
    // The channel is enough to match the reply with its request; the other attributes are left out
    // here.
    reply.PutAttribUL("localfileid", r.localFileId);
    std::thread([&] { Files().OnFileCommand(reply); }).join();
    ASSERT_TRUE(PumpUntil([&] { return Files().PendingDownloads() == 0; }));
    EXPECT_EQ(Files().Running(), 1u);
    std::lock_guard<std::mutex> g(log->lock);
    EXPECT_EQ(log->threads, (std::set<std::thread::id>{std::this_thread::get_id()}));
}

// A failure takes the transfer off the running map and has no effect on the logos. A success for
// the same channel that comes later finds no entry, so it cannot announce a file that did not
// arrive.
TEST_F(FileRoadTest, FailedTransfersLeaveTheRunningMap) {
    Make();
    talkhub::tagImFileTransReq r;
    r.fileName = "a.png";
    r.localPath = userFolder + "a.png";
    r.bigLogo = 1;
    const uint32_t channel = Requested(r);
    EXPECT_EQ(Files().Running(), 1u);
    // Forgets logo sets made so far, so an empty list afterwards speaks for the failure alone.
    feedHost.logos.clear();
    Files().OnXferlibFailed(channel, 1, 0);
    EXPECT_TRUE(PumpUntil([&] { return Files().Running() == 0; }));
    EXPECT_TRUE(feedHost.logos.empty());
    Files().OnXferlibSuccess(channel, 1, 0);  // too late: nothing happens
    PumpUntil([] { return false; }, 20);
    EXPECT_TRUE(feedHost.logos.empty());
    // A receive that does not start is stopped and forgotten.
    Recorder()->startResult = 0;
    talkhub::tagImFileTransReq s = r;
    // The checks inside Requested still pass, so OnDownloadReply answers true even when the
    // receive does not start. The failure shows just in the empty running map and the stop call.
    const uint32_t second = Requested(s);
    EXPECT_EQ(Files().Running(), 0u);
    EXPECT_EQ(Calls().back(), "Stop " + std::to_string(second));
}

// A finished file of type 4 is a new organisation store. If it can be moved over structural.db,
// isReplacStructure becomes 0. If not, the old store stays, the setting becomes 1 and
// NewStructurePath names the download. The callback runs in both outcomes, so it does not prove
// that the store was replaced.
TEST_F(FileRoadTest, OrganisationStoreReplacement) {
    Make();
    bool refreshed = false;
    Files().OnStructureReplaced([&] { refreshed = true; });
    Write(userFolder + "structural.db", "old");
    // A real store moves into place.
    imstore::TempFolder other;
    imstore::StoreFiles fresh;
    // A real database is needed, since a file that is no store is turned down, as the first case
    // further down shows.
    ASSERT_TRUE(imstore::CreateStoreDatabases(other.Path(), fresh));
    // The download lies beside the store under a longer name, so the old store stays in place
    // until the new one is complete.
    const std::string downloaded = userFolder + "structural.db12-00-00";
    fs::copy_file(fresh.structure, downloaded);
    talkhub::tagImFileTransReq r;
    r.fileName = "structural.db";
    r.localPath = downloaded;
    r.fileType = 4;
    Files().OnXferlibSuccess(Requested(r), 1, 0);
    EXPECT_TRUE(PumpUntil([&] { return refreshed; }));
    EXPECT_EQ(Read(userFolder + "structural.db"), Read(fresh.structure));
    EXPECT_FALSE(fs::exists(downloaded));
    EXPECT_EQ(UserSetting(u"isReplacStructure"), "0");

    // A file that is no store, and a store in a folder that cannot be written, stay behind.
    struct Case {
        const char* what;
        bool store;
        bool readOnly;
    } cases[] = {{"no store", false, false}, {"read-only folder", true, true}};
    for (const Case& c : cases) {
        refreshed = false;
        // to_string turns the boolean into 0 or 1, which gives the two cases the separate folders
        // dl-0 and dl-1.
        const std::string dir = folder.Path() + "/dl-" + std::to_string(c.readOnly);
        fs::create_directories(dir);
        const std::string file = dir + "/structural.db1";
        if (c.store) fs::copy_file(fresh.structure, file, fs::copy_options::overwrite_existing);
        else Write(file, "not a database");
        // Moving a file out of a folder needs write permission on that folder. Mode 0555 takes it
        // away, so the store can be read but not moved.
        if (c.readOnly) ::chmod(dir.c_str(), 0555);
        talkhub::tagImFileTransReq f;
        f.fileName = "structural.db";
        f.localPath = file;
        f.fileType = 4;
        const std::string before = Read(userFolder + "structural.db");
        Files().OnXferlibSuccess(Requested(f), 1, 0);
        PumpUntil([&] { return refreshed; });
        // Made writable again before the checks, so a failing one cannot leave behind a folder
        // that the clean-up is unable to empty.
        if (c.readOnly) ::chmod(dir.c_str(), 0755);
        if (c.readOnly && !fs::exists(file)) continue;  // run as root: the move went through
        EXPECT_TRUE(refreshed) << c.what;
        EXPECT_EQ(Read(userFolder + "structural.db"), before) << c.what;
        EXPECT_EQ(UserSetting(u"isReplacStructure"), "1") << c.what;
        EXPECT_EQ(UserSetting(u"NewStructurePath"), file) << c.what;
    }
    // A target that cannot be replaced (here a folder in its place, which stops root too).
    fs::remove(userFolder + "structural.db");
    // Write creates parent folders, so structural.db becomes a folder with one file inside. A
    // plain file cannot be renamed over a folder, whatever the user's rights.
    Write(userFolder + "structural.db/keep", "k");
    const std::string file = folder.Path() + "/dl-dir.db";
    fs::copy_file(fresh.structure, file);
    talkhub::tagImFileTransReq f;
    f.fileName = "structural.db";
    f.localPath = file;
    f.fileType = 4;
    refreshed = false;
    Files().OnXferlibSuccess(Requested(f), 1, 0);
    EXPECT_TRUE(PumpUntil([&] { return refreshed; }));
    // The download has to survive, because NewStructurePath now points to it.
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(UserSetting(u"isReplacStructure"), "1");
    EXPECT_EQ(UserSetting(u"NewStructurePath"), file);
}

// The real road: xferlib's file manager against the loopback file server.
class FileRoadServerTest : public FileRoadTest {
protected:
    // Answers each DOWNLOAD_REQ the link carried as the messaging server would.
    void AnswerDownloads(uint16_t port, size_t& answered) {
        // The caller keeps the counter, so a second call goes on after the last answered request
        // and does not answer one twice.
        const auto sent = SentNamed("DOWNLOAD_REQ");
        for (; answered < sent.size(); ++answered) {
            const CCmdPacket& req = sent[answered];
            const std::string name = req.GetAttrib("filename");
            CCmdPacket reply("XNS_FILE", "DOWNLOAD_FILE", 0, kMe);
            reply.PutAttribUL("localfileid", req.GetAttribUL("localfileid"));
            reply.PutAttrib("filename", name);
            reply.PutAttribUC("filetype", req.GetAttribUC("filetype"));
            // Taken from the file in the server's folder. file_size throws if the file is missing,
            // so the folder has to be filled before requests are answered.
            reply.PutAttribUL("size", uint32_t(fs::file_size(store.File(name))));
            // Counting up from 900 gives the transfers different file ids: 900 for the first, 901
            // for the second.
            reply.PutAttribUL("fileid", 900 + uint32_t(answered));
            reply.PutAttribUL("recipient", kMe);
            reply.PutAttrib("serverip", "127.0.0.1");
            reply.PutAttribUL("serverport", port);
            // Relative to the folder the file server was started on, where the tests place their
            // files under the requested name.
            reply.PutAttrib("serverfilepath", name);
            Files().OnDownloadReply(reply);
        }
    }
    imstore::TempFolder store;
};

TEST_F(FileRoadServerTest, LogosAndTheOrganisationStoreArrive) {
    // False leaves the real file manager in place, so bytes travel over a socket and files appear
    // on disk.
    Make(false);
    fileserver::FileServer server(store.Path());
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    ASSERT_TRUE(logo.save(QString::fromStdString(store.File("big.png")), "PNG"));
    imstore::StoreFiles fresh;
    fs::create_directories(store.Path() + "/src");
    ASSERT_TRUE(imstore::CreateStoreDatabases(store.Path() + "/src", fresh));
    fs::copy_file(fresh.structure, store.File("structural.db"));
    bool refreshed = false;
    Files().OnStructureReplaced([&] { refreshed = true; });

    talkhub::tagImFileTransReq big;
    big.fileName = "big.png";
    big.localPath = filesFolder + "/Res/big.png";
    big.bigLogo = 1;
    ASSERT_TRUE(Files().RequestDownload(big, false));
    // The organisation store through the department manager's download request.
    window->onMessage = [&](uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
        // The spy window does not act on this message itself, so the test plays the window's part.
        // The last parameter is the address of the request, and a first parameter of 2 asks for a
        // forced download. The request is used at once, while the sender's record still exists.
        if (msg == talkhub::WM_IM_DOWNLOAD && l)
            Files().RequestDownload(*reinterpret_cast<talkhub::tagImFileTransReq*>(l), w == 2);
        return 0;
    };
    // The answer "download" makes the manager ask for the store through the window message above.
    // That is the second of the two requests the next line waits for.
    manager->DatabaseDownload(Packet("XNS_DEPART", "UPDATE_STRUCTURE", {{"rec", "download"}}));
    ASSERT_TRUE(PumpUntil([&] { return SentNamed("DOWNLOAD_REQ").size() == 2; }));
    size_t answered = 0;
    AnswerDownloads(server.Port(), answered);
    // Both conditions are needed: refreshed speaks for the store alone, while the logo is done
    // when nothing is running any more. The longer limit allows for real transfers.
    ASSERT_TRUE(PumpUntil([&] { return refreshed && Files().Running() == 0; }, 15000));
    EXPECT_EQ(Read(big.localPath), Read(store.File("big.png")));
    ASSERT_FALSE(feedHost.logos.empty());
    EXPECT_EQ(feedHost.logos[0][1], U16(big.localPath));
    EXPECT_EQ(Read(userFolder + "structural.db"), Read(fresh.structure));
    EXPECT_EQ(UserSetting(u"isReplacStructure"), "0");
}

TEST_F(FileRoadServerTest, OwnFaceUploads) {
    Make(false);
    fileserver::FileServer server(store.Path());
    const std::string face = userFolder + "UserFace/f.jpg";
    // 70000 is more than 65535, so a size cut to 16 bits would show when the files are compared.
    talkhub::tagImFileUploadReq u = FaceUpload(face, 70000, 'q');
    ASSERT_TRUE(Files().RequestUpload(u));
    CCmdPacket reply = UploadReply(u.localFileId, 61, server.Port());
    ASSERT_TRUE(Files().OnUploadReply(reply));
    ASSERT_TRUE(PumpUntil([&] { return Files().Running() == 0; }, 15000));
    // The server keeps an upload under the file id given in the reply, here 61, and not under the
    // name of the picture.
    EXPECT_EQ(Read(server.UploadPath(61)), Read(face));
}

// The host feeds on the spy window: the 2028 requests it makes are copied here.
class HostFeedsTest : public FileRoadTest {
protected:
    // No CIMManager is made by this fixture. HostFeeds works on the module and the window alone,
    // and its download requests end in the handler below, which starts no transfer.
    void SetUp() override {
        FileRoadTest::SetUp();
        module->ShowWnd(nullptr);
        ASSERT_NE(window, nullptr);
        window->onMessage = [this](uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
            if (msg == talkhub::WM_IM_DOWNLOAD && l) {
                // Copied during the call, because the parameter points to the sender's record,
                // which may be gone once the handler returns.
                requests.push_back(*reinterpret_cast<talkhub::tagImFileTransReq*>(l));
                forced.push_back(w == 2);
            }
            return 0;
        };
        feeds = std::make_unique<talkhub::HostFeeds>(*module, *window);
    }
    // The application's settings. UserSetting reads another file, the config.ini in the user's
    // folder.
    std::string AppConfig() { return Read(filesFolder + "/conf/config.ini"); }
    std::unique_ptr<talkhub::HostFeeds> feeds;
    // Filled together with forced, one entry in each for a request.
    std::vector<talkhub::tagImFileTransReq> requests;
    std::vector<bool> forced;
};

TEST_F(HostFeedsTest, LogosOfTheSignInReply) {
    const std::string res = filesFolder + "/Res/";
    using Texts = std::array<std::u16string, 4>;
    const Texts noSmall{u"1100", u"", u"LogoSmallPath", u"11"};
    {  // Neither logo named: the host hears of two empty paths, the settings stay.
        feeds->UpdateLogos(Packet("XNS_IM", "LOGIN"));
        // Both sets are sent although no logo was named, the big one first. The empty paths are
        // part of what the host is told.
        EXPECT_EQ(feedHost.logos, (std::vector<Texts>{{u"1101", u"", u"LogoBigPath", u"11"}, noSmall}));
        EXPECT_EQ(AppConfig().find("SmallLogo"), std::string::npos);
        EXPECT_TRUE(requests.empty());
    }
    feedHost.logos.clear();
    {  // Both present, one beside a partial download: that one is asked for again.
        Write(res + "b.png", "b");
        Write(res + "b.png.tmp", "b");
        Write(res + "s.png", "s");
        feeds->UpdateLogos(Packet("XNS_IM", "LOGIN", {{"logobig", "b.png"}, {"logosmall", "s.png"}}));
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].fileName, "b.png");
        EXPECT_EQ(requests[0].localPath, res + "b.png");
        EXPECT_EQ(requests[0].bigLogo, 1);
        EXPECT_FALSE(forced[0]);
        // Just the complete logo is reported here. The big one is being fetched again, and its set
        // follows when that download finishes.
        EXPECT_EQ(feedHost.logos, (std::vector<Texts>{{u"1100", U16(res + "s.png"), u"LogoSmallPath", u"11"}}));
        EXPECT_NE(AppConfig().find("SmallLogo=" + res + "s.png"), std::string::npos);
    }
    feedHost.logos.clear();
    requests.clear();
    {  // A missing small logo is asked for; names with folders are refused outright.
        feeds->UpdateLogos(Packet("XNS_IM", "LOGIN", {{"logobig", "../../b.png"}, {"logosmall", "new.png"}}));
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].fileName, "new.png");
        EXPECT_EQ(requests[0].smallLogo, 1);
        // A refused name is treated like a missing one, so the host gets an empty path for the big
        // logo. The small one is still to be fetched and is therefore not reported yet.
        EXPECT_EQ(feedHost.logos, (std::vector<Texts>{{u"1101", u"", u"LogoBigPath", u"11"}}));
    }
}

// The entries carry the sortid values 30, 20, 10, 5 and 1, and the tabs are expected from the
// highest to the lowest.
TEST_F(HostFeedsTest, TabListFromTheApplicationIndex) {
    // ASSERT_TRUE returns from the lambda and not from the test, so a failed insert is recorded
    // while the test goes on.
    auto entry = [&](uint32_t id, uint8_t type, int32_t sort, const char* img, const char* url, bool origin) {
        tagEnterpriseIndex e;
        e.id = id;
        e.indexname = "app" + std::to_string(id);
        e.type = type;
        e.sortid = sort;
        e.img = img;
        e.url = url;
        e.homepage = "http://home/" + std::to_string(id);
        e.origin = origin;
        e.valid = 1;
        ASSERT_TRUE(store->UpdateEnterpriseIndex(e));
    };
    Write(filesFolder + "/Res/have.ico", "i");
    entry(1, 2, 30, "have.ico", "http://a", true);
    entry(2, 2, 20, "", "http://b", false);
    entry(3, 2, 10, "missing.ico", "http://c", false);
    entry(4, 3, 5, "", "contact.dll", false);
    entry(5, 3, 1, "../evil.ico", "http://e", false);
    feeds->SendTabListToHost();
    const auto& tabs = feedHost.tabs;
    ASSERT_EQ(tabs.size(), 5u);
    std::vector<std::u16string> icons;
    for (auto& t : tabs) icons.push_back(t.icon);
    // An entry without a usable picture gets a numbered default for its type. The number is its
    // place among entries of that type, and an entry with a picture of its own counts too:
    // have.ico takes place 1 of type 2, so the next two get 02 and 03, while type 3 starts again
    // at 01.
    EXPECT_EQ(icons, (std::vector<std::u16string>{u"Res/have.ico", u"Res/TabButton/2/02.ico", u"Res/TabButton/2/03.ico",
                                                   u"Res/TabButton/3/01.ico", u"Res/TabButton/3/02.ico"}));
    EXPECT_EQ(tabs[0].id, 1);
    EXPECT_EQ(tabs[0].name, u"app1");
    EXPECT_EQ(tabs[0].kind, 2);
    EXPECT_EQ(tabs[0].shown, 1);
    // isPanel is the opposite of the stored origin: entry 1 has origin set and gives 0, entry 2
    // has not and gives 1.
    EXPECT_EQ(tabs[0].isPanel, 0);
    EXPECT_EQ(tabs[1].isPanel, 1);
    EXPECT_EQ(tabs[1].target, u"http://b");
    EXPECT_EQ(tabs[1].home, u"http://home/2");
    EXPECT_EQ(tabs[1].flags, u"000000");
    // Entry 4, whose url is contact.dll, has the first flag set, whereas entry 2 with a web
    // address has none.
    EXPECT_EQ(tabs[3].flags, u"100000");
    EXPECT_TRUE(feeds->AddressBookPresent());
    // Only the missing picture with a bare name is asked for, forced, into Res/.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].fileName, "missing.ico");
    EXPECT_EQ(requests[0].localPath, filesFolder + "/Res/missing.ico");
    EXPECT_TRUE(forced[0]);
}

// Notice 2 has the highest sortid, 9, but its state 0 keeps it off the list. The other two follow
// by falling sortid: notice 3 with 7, then notice 1 with 5.
TEST_F(HostFeedsTest, EnterpriseNoticesStoredAndHandedOver) {
    feeds->SendNoticesToHost(true);  // none: nothing is sent
    EXPECT_TRUE(feedHost.notices.empty());
    EXPECT_EQ(HostMsgs(QZ_MESSAGE_APPICONS), 0u);
    // Sets no attribute for automatic refreshing, on which the check of is_auto_update below
    // depends.
    auto notice = [](uint32_t id, uint8_t state, uint32_t sort) {
        CCmdPacket p("XNS_DEPART", "ENTERPRISE_NOTICE", 0, 0);
        p.PutAttribUL("appid", id);
        p.PutAttrib("appname", "n" + std::to_string(id));
        p.PutAttrib("appurl", "http://count/" + std::to_string(id));
        p.PutAttrib("appicon", "i.png");
        p.PutAttribUC("state", state);
        p.PutAttribUL("sortid", sort);
        return p;
    };
    EXPECT_TRUE(talkhub::StoreEnterpriseNotice(notice(1, 1, 5)));
    EXPECT_TRUE(talkhub::StoreEnterpriseNotice(notice(2, 0, 9)));
    EXPECT_TRUE(talkhub::StoreEnterpriseNotice(notice(3, 1, 7)));
    feeds->SendNoticesToHost(false);
    ASSERT_EQ(feedHost.notices.size(), 2u);
    EXPECT_EQ(feedHost.notices[0].app_id, 3u);
    EXPECT_EQ(feedHost.notices[1].app_name, "n1");
    EXPECT_EQ(feedHost.notices[1].is_auto_update, 1);  // absent: refreshes itself
    EXPECT_EQ(HostMsgs(QZ_MESSAGE_APPICONS), 0u);
    // The argument decides about the message alone. The call with false handed over the list
    // quietly, and this one adds the APPICONS message.
    feeds->SendNoticesToHost(true);
    EXPECT_EQ(HostMsgs(QZ_MESSAGE_APPICONS), 1u);
}

// Without a usable picture name a default face is stored by sex, 0 for the boy and 1 for the girl.
// A complete local picture is stored at once. If it is missing or has a ".tmp" beside it, the
// client is asked to download it and the setting stays empty for the time being.
TEST_F(HostFeedsTest, OwnFaceSetUp) {
    struct Case {
        const char* picture;
        uint8_t sex;
        bool file, tmp;
        bool download;
        std::string face;  // the setting afterwards
    } cases[] = {
        {"", 0, false, false, false, "Res/IM/boy_dt.bmp"},
        {"", 1, false, false, false, "Res/IM/girl_dt.bmp"},
        {"p.jpg", 0, true, false, false, "UserFace/p.jpg"},
        {"p.jpg", 0, false, false, true, ""},
        {"p.jpg", 0, true, true, true, ""},
        {"../p.jpg", 0, false, false, false, "Res/IM/boy_dt.bmp"},  // taken as no picture
    };
    for (const Case& c : cases) {
        fs::remove_all(userFolder + "UserFace");
        // The settings file has to go as well, or UserSetting would return the face stored by the
        // case before.
        fs::remove(userFolder + "config.ini");
        window->client.journal.Clear();
        if (c.file) Write(userFolder + "UserFace/p.jpg", "p");
        if (c.tmp) Write(userFolder + "UserFace/p.jpg.tmp", "p");
        const size_t redraws = HostMsgs(QZ_MESSAGE_REFRESH_WINDOW);
        tagUserInfo user;
        user.userid = kMe;
        user.picture = c.picture;
        user.sex = c.sex;
        feeds->SetupOwnFace(user);
        EXPECT_EQ(window->client.journal.Has("DownloadUserFace 7"), c.download) << c.picture;
        const std::string face = UserSetting(u"UserFace");
        // The setting holds a full path and the table just its end. The length is compared first,
        // because with a shorter setting the unsigned subtraction would wrap round to a huge
        // position.
        if (c.face.empty()) EXPECT_TRUE(face.empty()) << c.picture;
        else EXPECT_TRUE(face.size() >= c.face.size() && face.compare(face.size() - c.face.size(), c.face.size(), c.face) == 0)
            << c.picture << ": " << face;
        // One redraw in each case, even when the picture still has to be downloaded.
        EXPECT_EQ(HostMsgs(QZ_MESSAGE_REFRESH_WINDOW), redraws + 1);
    }
}

TEST_F(HostFeedsTest, OwnDataFromTheHost) {
    tagUserInfo me;
    me.userid = kMe;
    me.account = "zhang.san";
    // A name outside ASCII shows that the UTF-8 text of the record is converted to UTF-16 and not
    // widened byte by byte.
    me.realname = "张三";
    for (uint8_t status : {0, 4, 5}) {
        me.status = status;
        feedHost.SetUser(me);
        EXPECT_EQ(feeds->GetLocalUserRealName(), u"张三");
        EXPECT_EQ(feeds->GetLocalUserAccount(), u"zhang.san");
        // Of the values tried, 0 and 4 have a text and 5 has none; an unknown status gives empty
        // text and not an error.
        EXPECT_EQ(feeds->GetLocalUserStateText().empty(), status > 4) << int(status);
    }
}

}  // namespace
