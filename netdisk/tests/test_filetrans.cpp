// Network-disk transfers against a file manager that records what it is asked.
#include <fstream>
#include <future>
#include <thread>

#include "CloudFixture.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzcloud/QZCloudFileTrans.h"
#include "RecordingManager.h"

using namespace cloudtest;
using QZ_Base::UnicodeToUtf8;
using cloudtest::RecordingManager;

namespace {

// Turns each notification into "code item extra" text. The item becomes 0 for null, 1 for the
// plain value 1 and 2 for any other pointer, as addresses differ between runs. For codes 0, 2 and
// 3 extra is written as p and so not compared. Code 6 with a real item on channel 100 gives "6 2
// 100".
struct Events {
    std::vector<std::string> lines;
    bool On(tagCloudNotify* n) {
        lines.push_back(std::to_string(n->code) + " " + std::to_string(reinterpret_cast<intptr_t>(n->item) == 1 ? 1 : n->item ? 2 : 0) +
                        " " + (n->code == 0 || n->code == 2 || n->code == 3 ? std::string("p") : std::to_string(n->extra)));
        return true;
    }
};

class TransTest : public StoreTest {
protected:
    void SetUp() override {
        App();
        StoreTest::SetUp();
        Reset();
        file = dir.path().toStdString() + "/up.bin";
        std::ofstream(file, std::ios::binary) << std::string(3000, 'u');
    }
    // A fresh transfer object and manager.
    void Reset() {
        // The old transfer object goes first, because it holds a pointer to fm, which the next
        // line overwrites.
        trans.reset();
        fm = RecordingManager();
        events.lines.clear();
        lastSent.clear();
        SetUpRecordingHost(host, folder, lastSent);
        // The factory hands out the fixture's own fm, so the release function must do nothing: fm
        // is a member and was not allocated for the transfer object.
        trans = std::make_unique<QZCloudFileTrans>(
            router.get(), [this](IFileManagerNotify&) { return &fm; }, [](IFileManager*) {});
        trans->Listeners().Add(CDelegate<Events, tagCloudNotify>(&events, &Events::On));
        ASSERT_TRUE(trans->InitFileTransManager(u"work", u"recv", nullptr, 42));
        // Drops whatever was recorded during Init, so the expected call lists start with the
        // transfer itself.
        fm.calls.clear();
    }
    tagCloudAddFileInfo Upload() {
        tagCloudAddFileInfo a;
        a.name = "up.bin";
        a.path = file;
        a.parentId = 7;
        a.id = 0;
        return a;
    }
    // An upload started, its request out (or reported failed) once its digests are taken.
    int Up(tagCloudAddFileInfo& a) {
        // Remembers where the list ends, so that a code 0 line from an earlier upload does not end
        // the wait below.
        const size_t before = events.lines.size();
        const int made = trans->CreateUploadDiskFile(a);
        // A refused upload reports nothing, so waiting for an event then would run into the time
        // limit.
        if (made)
            EXPECT_TRUE(PumpUntil([&] {
                for (size_t i = before; i < events.lines.size(); ++i)
                    if (events.lines[i].rfind("0 ", 0) == 0) return true;
                return false;
            }));
        return made;
    }
    tagCloudDownloadInfo Download(const std::string& name = "down.bin") {
        tagCloudDownloadInfo d;
        d.id = 55;
        d.path = dir.path().toStdString() + "/" + name;
        return d;
    }
    // Plays the server's answer by passing a packet through the notification's extra, as a pointer
    // to a local that is valid during the call. The address is given under both keys, so it is
    // found whichever one is read. The event must count as handled even for an unknown channel.
    void Reply(int code, const char* cmd, uint32_t channel, const std::string& serverName = "") {
        CCmdPacket p = Disk(cmd);
        p.PutAttribUL("localfileid", channel);
        p.PutAttribUL("fileid", 55);
        p.PutAttrib("filename", "down.bin");
        p.PutAttrib("serverfilename", serverName);
        p.PutAttrib("serverip", "127.0.0.1");
        p.PutAttrib("severip", "127.0.0.1");
        p.PutAttribUL("serverport", 9000);
        tagCloudNotify n;
        n.code = code;
        n.extra = reinterpret_cast<intptr_t>(&p);
        EXPECT_TRUE(trans->OnRouterEvent(&n));
    }
    RecordingManager fm;
    Events events;
    std::unique_ptr<QZCloudFileTrans> trans;
    std::string file;
};

using Strings = std::vector<std::string>;

}  // namespace

TEST_F(TransTest, UploadRequestGrantAndSuccess) {
    auto a = Upload();
    ASSERT_EQ(Up(a), 1);
    // The recording manager numbers its channels from 100, which the tests below rely on.
    EXPECT_EQ(a.localTag, 100);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].GetCmd(), "UPLOAD_FILE_REQ");
    EXPECT_EQ(sent[0].GetAttribUL("size"), 3000u);
    EXPECT_EQ(sent[0].GetAttrib("md5"), QZ_Base::GetFileMD5(QZ_Base::Utf8ToUnicode(file)));
    EXPECT_EQ(sent[0].GetAttribUL("documentid"), 7u);
    EXPECT_EQ(sent[0].GetAttribUL("localfileid"), 100u);
    // The request is held as an upload item until the answer comes. The grant then moves it to the
    // running channels, so it is found in one list or the other and not in both.
    EXPECT_TRUE(trans->GetUploadItem(100).has_value());

    Reply(5, "UPLOAD_FILE_REQ", 100);
    EXPECT_FALSE(trans->GetUploadItem(100).has_value());
    ASSERT_TRUE(trans->FindTransChannel(100).has_value());
    EXPECT_EQ(fm.lastItem.fileName, "up.bin");  // an empty server name keeps the local name
    EXPECT_EQ(fm.lastItem.size, 3000u);
    trans->OnXferlibSuccess(100, 1, 0);
    EXPECT_FALSE(trans->FindTransChannel(100).has_value());
    EXPECT_EQ(events.lines, (Strings{"0 0 p", "2 0 p", "6 2 100"}));
    // The channel is opened before the request goes out, data starts after the grant, and stop
    // follows the success.
    EXPECT_EQ(fm.calls, (Strings{"send 2 " + file, "startsend 100 up.bin", "stop 100"}));
}

TEST_F(TransTest, StateMachine) {
    // One row is a short scenario with the full lists of events and manager calls it must leave.
    // Because the lists are compared whole, an extra event or a second stop fails too. F in a call
    // stands for the upload's path, which is known only at run time.
    struct Case {
        const char* name;
        std::function<void()> run;
        Strings events;
        Strings calls;
    } cases[] = {
        {"already held sends no data",
         [this] {
             auto a = Upload();
             Up(a);
             // Code 6 in place of a grant: there is no startsend among the calls, yet success is
             // reported, followed by the close.
             Reply(6, "UPLOAD_FILE_REQ", 100);
         },
         {"0 0 p", "6 2 100", "5 0 100"},
         {"send 2 F", "stop 100"}},
        {"close of an unanswered request",
         [this] {
             auto d = Download();
             trans->CreateDownloadDiskFile(d);
             trans->CloseDownLoadFile(100, true);
             // Closing twice must have the effect of one close: a single code 5 event and a single
             // stop.
             trans->CloseDownLoadFile(100, true);
         },
         {"1 2 100", "5 0 100"},
         {"rsv 2 down.bin", "stop 100"}},
        {"reason 3 reports nothing and closes",
         [this] {
             auto d = Download();
             trans->CreateDownloadDiskFile(d);
             Reply(4, "DOWNLOAD_FILE_REQ", 100);
             // Reason 3 still stops the channel, but neither 4 nor 5 is reported.
             trans->OnXferlibFailed(100, 3, 0);
         },
         {"1 2 100", "3 0 p"},
         {"rsv 2 down.bin", "startrsv 100 down.bin", "stop 100"}},
        {"reason 0 and 2",
         [this] {
             auto d = Download();
             trans->CreateDownloadDiskFile(d);
             Reply(4, "DOWNLOAD_FILE_REQ", 100);
             trans->OnXferlibFailed(100, 0, 0);
             auto e = Download("other.bin");
             trans->CreateDownloadDiskFile(e);
             // Channel 101 never got an answer, so this failure hits a waiting request, while the
             // one on 100 hit a running transfer. They end in 5 and 4 respectively.
             trans->OnXferlibFailed(101, 2, 0);
         },
         {"1 2 100", "3 0 p", "4 1 100", "1 2 101", "5 1 101"},
         {"rsv 2 down.bin", "startrsv 100 down.bin", "stop 100", "rsv 2 other.bin", "stop 101"}},
        {"what other than 1 closes silently",
         [this] {
             auto a = Upload();
             Up(a);
             Reply(5, "UPLOAD_FILE_REQ", 100);
             // With 0 as the second argument the channel is stopped but no code 6 follows.
             trans->OnXferlibSuccess(100, 0, 0);
         },
         {"0 0 p", "2 0 p"},
         {"send 2 F", "startsend 100 up.bin", "stop 100"}},
        {"unknown channel ignored",
         [this] {
             // None of these may reach the manager, so the call list stays empty. The single event
             // has the form that a failure has in the other rows.
             Reply(4, "DOWNLOAD_FILE_REQ", 900);
             Reply(5, "UPLOAD_FILE_REQ", 900);
             Reply(6, "UPLOAD_FILE_REQ", 900);
             trans->CloseUpLoadFile(900, true);
             trans->OnXferlibFailed(900, 1, 0);
             trans->OnXferlibSuccess(900, 1, 0);
         },
         {"5 1 900"},
         {}},
        {"refused channel stores and sends nothing",
         [this] {
             // The manager is asked and gives no channel, so there is nothing to stop and no
             // request is sent.
             fm.refuseChannel = true;
             auto a = Upload();
             EXPECT_EQ(trans->CreateUploadDiskFile(a), 0);
             auto d = Download();
             EXPECT_EQ(trans->CreateDownloadDiskFile(d), 0);
             EXPECT_TRUE(Sent().empty());
         },
         {},
         {"send 2 F", "rsv 2 down.bin"}},
        {"an upload request that cannot go is reported failed, and its channel goes",
         [this] {
             host.OnModuleMsg([](tagModuleMsg*) { return 0; });
             auto a = Upload();
             // The start still returns 1, because the request goes out later, after the digests.
             // The failure can therefore be reported only as an event.
             EXPECT_EQ(Up(a), 1);
             EXPECT_FALSE(trans->GetUploadItem(100).has_value());
         },
         {"0 0 p", "5 1 100"},
         {"send 2 F", "stop 100"}},
        {"a download request that cannot go starts nothing",
         [this] {
             host.OnModuleMsg([](tagModuleMsg*) { return 0; });
             auto d = Download();
             // A download sends its request within the call, so here the return value carries the
             // failure and no event is needed.
             EXPECT_EQ(trans->CreateDownloadDiskFile(d), 0);
             EXPECT_FALSE(trans->FindDownloadItem(100).has_value());
         },
         {},
         {"rsv 2 down.bin", "stop 100"}},
        {"refused start stops the channel",
         [this] {
             // The grant is accepted and code 3 is reported before the start is refused, so the
             // channel must still be stopped.
             fm.refuseStart = true;
             auto d = Download();
             trans->CreateDownloadDiskFile(d);
             Reply(4, "DOWNLOAD_FILE_REQ", 100);
         },
         {"1 2 100", "3 0 p"},
         {"rsv 2 down.bin", "startrsv 100 down.bin", "stop 100"}},
    };
    for (auto& c : cases) {
        // A new object for each row sets the channel numbers back to 100 and keeps one row's
        // events out of the next.
        Reset();
        c.run();
        for (auto& call : c.calls)
            if (call == "send 2 F") call = "send 2 " + file;
        EXPECT_EQ(events.lines, c.events) << c.name;
        EXPECT_EQ(fm.calls, c.calls) << c.name;
    }
}

TEST_F(TransTest, ServerNameNeverReachesTheSavePath) {
    auto d = Download();
    ASSERT_EQ(trans->CreateDownloadDiskFile(d), 1);
    EXPECT_EQ(Sent().at(0).GetAttrib("filename"), "down.bin");
    Reply(4, "DOWNLOAD_FILE_REQ", 100, "../../evil.bin");
    // The server's name is kept for asking the file server. The local path below comes from the
    // request alone, so the dots in this name cannot lead the download elsewhere.
    EXPECT_EQ(fm.lastItem.fileName, "../../evil.bin");
    EXPECT_EQ(UnicodeToUtf8(fm.lastSavePath), d.path);
    EXPECT_EQ(fm.lastItem.localPathName, d.path);
    auto run = trans->FindTransChannel(100);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->serverAddress, "127.0.0.1");
    EXPECT_EQ(run->serverPort, 9000u);
}

TEST_F(TransTest, FilesOfFourGigabytesAreRefusedBeforeAnyRequest) {
    const std::string big = dir.path().toStdString() + "/big.bin";
    { std::ofstream(big, std::ios::binary); }
    // truncate sets the length without writing data, so the file takes up almost no disk space.
    ASSERT_EQ(::truncate(big.c_str(), QZCloudFileTrans::kMaxUpload), 0);  // sparse
    auto a = Upload();
    a.path = big;
    EXPECT_EQ(trans->CreateUploadDiskFile(a), 0);
    // Not even a channel was asked for, so the size check comes before anything that would need
    // undoing.
    EXPECT_TRUE(fm.calls.empty());
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(events.lines.empty());
    // One byte less is accepted: 4294967295 is the largest size that a 32-bit field can carry.
    ASSERT_EQ(::truncate(big.c_str(), QZCloudFileTrans::kMaxUpload - 1), 0);
    EXPECT_EQ(Up(a), 1);
    EXPECT_EQ(Sent().at(0).GetAttribUL("size"), 0xFFFFFFFFu);
}

// The hold check reads the whole file: the upload's start returns at once and the check runs
// on the transfer's worker; the request follows on this (the owner) thread. An upload closed
// meanwhile asks nothing.
TEST_F(TransTest, AnUploadsDigestsAreTakenOffTheCallersThread) {
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    std::atomic<int> checks{0};
    std::thread::id checker;
    const std::thread::id self = std::this_thread::get_id();
    trans->SetHoldCheck([&](const std::string&, const std::string&, uint64_t) {
        const bool first = checks.load() == 0;
        // The plain thread id is written before the atomic counter goes up, and the test reads it
        // after seeing the counter at 1. Swapping these two lines would make that read a data
        // race.
        if (first) checker = std::this_thread::get_id();
        ++checks;
        // Holds the worker in the first check, so the test can queue and close other uploads while
        // nothing has been sent yet.
        if (first) released.wait();
        return true;
    });
    auto a = Upload();
    ASSERT_EQ(trans->CreateUploadDiskFile(a), 1);
    ASSERT_TRUE(PumpUntil([&] { return checks.load() == 1; }));
    EXPECT_NE(checker, self);
    EXPECT_TRUE(Sent().empty());
    auto b = Upload();
    ASSERT_EQ(trans->CreateUploadDiskFile(b), 1);  // queued behind the first
    // Channel 101 is closed while its check is still waiting behind the first one.
    trans->CloseUpLoadFile(101, false);
    auto c = Upload();
    ASSERT_EQ(trans->CreateUploadDiskFile(c), 1);
    go.set_value();
    ASSERT_TRUE(PumpUntil([&] { return Sent().size() == 2; }));
    EXPECT_EQ(Sent()[0].GetAttribUL("localfileid"), 100u);
    EXPECT_EQ(Sent()[0].GetAttrib("md5"), QZ_Base::GetFileMD5(QZ_Base::Utf8ToUnicode(file)));
    EXPECT_EQ(Sent()[1].GetAttribUL("localfileid"), 102u);
    // The closed upload was checked all the same: closing holds back its request, not its turn on
    // the worker.
    EXPECT_EQ(checks.load(), 3);
}

TEST_F(TransTest, LookupsAreCopies) {
    auto d = Download();
    trans->CreateDownloadDiskFile(d);
    // The lookup returns an optional by value, so closing the channel below cannot leave the
    // caller with a dangling reference.
    auto copy = trans->FindDownloadItem(100);
    ASSERT_TRUE(copy.has_value());
    trans->CloseDownLoadFile(100, false);
    EXPECT_EQ(copy->path, d.path);  // still valid after the entry is gone
    EXPECT_FALSE(trans->FindDownloadItem(100).has_value());
}
