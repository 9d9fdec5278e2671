/*
 * Runs whole downloads and uploads over loopback against a scripted file server, then checks the
 * files on disk, the requests on the wire and the end report. A typical test fills an item, starts
 * a session on the loop thread and waits until the manager has recorded an end; the script makes
 * the server refuse, spoil, drop or go quiet at a chosen block. A download writes to the save path
 * plus ".tmp" and keeps a resume record, the file name plus ".temp", in the work folder. Success
 * removes both, while a stop or a lost link leaves them for the next attempt. A lost link is
 * noticed only by the clock-driven checks, so those tests step the clock.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "XferTestSupport.h"
#include "fileserver/FileServer.h"
#include "netpeers/NetPeers.h"

using namespace xfertest;

namespace {

// Sent as both the from and the to id of a request, as DownloadFromScratch checks.
constexpr uint32_t kUser = 42;

class TransferTest : public XferTest {
protected:
    void TearDown() override {
        // Sessions live on the loop thread, so they are destroyed there, and before the base class
        // tears down its part.
        loop.Run([&] {
            downloads.clear();
            uploads.clear();
        });
        XferTest::TearDown();
    }

    tagFileTransItem Item(fileserver::FileServer& server, const std::string& name, uint32_t size,
                          uint32_t fileId = 7) {
        tagFileTransItem item;
        item.fileName = name;
        item.serverFilePath = name;
        item.size = size;
        // The resume test writes this same time into its record, so that record and item match.
        item.lastTime = 1700000000;
        item.fileId = fileId;
        item.fileType = 1;
        item.sendType = 2;
        item.recipient = 9;
        item.sender = 8;
        item.serverAddress = "127.0.0.1";
        item.serverPort = server.Port();
        return item;
    }

    // Create, SetItem and Start run in this order within one turn of the loop. The returned
    // pointer stays valid while the vector grows, because each session has its own heap
    // allocation; the fixture owns it until TearDown.
    CFileDownloadSession* Download(const tagFileTransItem& item, const std::string& save,
                                   const tagHostParamInfo& proxy = {}) {
        CFileDownloadSession* s = nullptr;
        loop.Run([&] {
            downloads.push_back(std::make_unique<CFileDownloadSession>(manager, proxy, QZ_Base::Utf8ToUnicode(work.Path())));
            s = downloads.back().get();
            ASSERT_TRUE(s->Create());
            s->SetItem(item, kUser);
            s->Start(QZ_Base::Utf8ToUnicode(save));
        });
        return s;
    }

    CFileUploadSession* Upload(const tagFileTransItem& item, const std::string& path, const tagHostParamInfo& proxy = {}) {
        CFileUploadSession* s = nullptr;
        loop.Run([&] {
            uploads.push_back(std::make_unique<CFileUploadSession>(manager, proxy));
            s = uploads.back().get();
            // An upload gets its local path in Create, whereas a download gets its save path only
            // in Start.
            ASSERT_TRUE(s->Create(QZ_Base::Utf8ToUnicode(path)));
            s->SetItem(item, kUser);
            s->Start();
        });
        return s;
    }

    // The requests the server received on a connection, as (command, reqpos, reqlength).
    static std::vector<std::tuple<std::string, uint32_t, uint32_t>> Requests(msgserver::Server& s, size_t conn) {
        std::vector<std::tuple<std::string, uint32_t, uint32_t>> r;
        for (const auto& p : s.Packets(conn))
            r.emplace_back(p.GetCmd(), p.GetAttribUL("reqpos"), p.GetAttribUL("reqlength"));
        return r;
    }

    // Here n is the total since the test began, not the number of new ends, so callers that run
    // several transfers pass the earlier count plus one. The clock stands still once enough ends
    // are in.
    bool StepUntilEnds(size_t n) {
        return WaitFor([&] {
            if (manager.Ends().size() >= n) return true;
            clock.Step();
            loop.Flush();
            return manager.Ends().size() >= n;
        });
    }

    TempDir store;  // the server's folder
    TempDir work;   // working folder of the downloads
    TempDir local;  // where files are saved and uploaded from
    Manager manager;
    // Declared after manager, so that even without TearDown the sessions would go before the
    // manager they were given.
    std::vector<std::unique_ptr<CFileDownloadSession>> downloads;
    std::vector<std::unique_ptr<CFileUploadSession>> uploads;
};

using Req = std::tuple<std::string, uint32_t, uint32_t>;

TEST_F(TransferTest, DownloadFromScratch) {
    fileserver::FileServer server(store.Path());
    const std::string content = Pattern(100000);
    WriteFile(store.File("a.bin"), content);
    CFileDownloadSession* s = Download(Item(server, "a.bin", 100000), local.File("a.bin"));
    ASSERT_TRUE(manager.WaitEnds(1));
    const Ended e = manager.Ends()[0];
    EXPECT_TRUE(e.completed);
    EXPECT_EQ(e.code, 0u);
    // The report names the session by its channel id, which is how a manager with several sessions
    // tells them apart.
    EXPECT_EQ(e.channel, s->GetFileChannelID());
    EXPECT_NE(e.channel, 0u);
    EXPECT_EQ(ReadFile(local.File("a.bin")), content);
    EXPECT_FALSE(std::filesystem::exists(local.File("a.bin.tmp")));
    EXPECT_FALSE(std::filesystem::exists(work.File("a.bin.temp")));
    // The file is fetched in blocks of up to 65536 bytes: 100000 - 65536 leaves 34464 for the
    // second request. The first range travels in "DOWNLOAD_REQ" itself, and "DOWNLOAD_OVER"
    // follows once everything is there.
    EXPECT_EQ(Requests(server.Server(), 0), (std::vector<Req>{{"DOWNLOAD_REQ", 0, 65536},
                                                              {"DOWNLOAD_DATA", 65536, 34464},
                                                              {"DOWNLOAD_OVER", 0, 0}}));
    const CCmdPacket first = server.Server().Packets(0)[0];
    EXPECT_EQ(first.GetFromUID(), kUser);
    EXPECT_EQ(first.GetToUID(), kUser);
    EXPECT_EQ(first.GetAttribUL("fileid"), 7u);
    EXPECT_EQ(first.GetAttrib("serverfilepath"), "a.bin");
    EXPECT_EQ(first.GetAttribUL("sender"), 8u);
    EXPECT_EQ(s->BytesDone(), 100000u);
    EXPECT_TRUE(s->IsCompleted());
}

TEST_F(TransferTest, FirstRequestAsksForWhatTheFileHolds) {
    fileserver::Script script;
    script.compress = true;  // the server deflates its answers on its own stream
    fileserver::FileServer server(store.Path(), script);
    const std::string content = Pattern(40000);
    WriteFile(store.File("s.bin"), content);
    Download(Item(server, "s.bin", 40000), local.File("s.bin"));
    ASSERT_TRUE(manager.WaitEnds(1));
    EXPECT_TRUE(manager.Ends()[0].completed);
    // 40000 is less than a full block of 65536, so the first request already stops at the end of
    // the file.
    EXPECT_EQ(std::get<2>(Requests(server.Server(), 0)[0]), 40000u);
    EXPECT_EQ(ReadFile(local.File("s.bin")), content);
}

TEST_F(TransferTest, MatchingResumeRecordResumes) {
    fileserver::FileServer server(store.Path());
    const std::string content = Pattern(100000);
    WriteFile(store.File("r.bin"), content);
    // What an earlier attempt left: 70,000 bytes and their record.
    const std::string save = local.File("r.bin");
    WriteFile(save + ".tmp", content.substr(0, 70000));
    {
        COffFileBKWriter bk;
        // Save path, size and time are those of the item started below; that agreement is what
        // lets the session take up the record.
        bk.SetBkSavePath(QZ_Base::Utf8ToUnicode(save), 100000, 1700000000);
        uint32_t n = 0;
        ASSERT_TRUE(bk.Connect(work.U("r.bin.temp"), n));
        bk.OnProgress(70000);
        // Let go of the record before the session opens the same file.
        bk.ReleaseConnection();
    }
    Download(Item(server, "r.bin", 100000), save);
    ASSERT_TRUE(manager.WaitEnds(1));
    EXPECT_TRUE(manager.Ends()[0].completed);
    // The download continues at the recorded byte, not at a block boundary: 100000 - 70000 = 30000
    // bytes remain, which fit in one request.
    EXPECT_EQ(Requests(server.Server(), 0)[0], Req("DOWNLOAD_REQ", 70000, 30000));
    EXPECT_EQ(ReadFile(save), content);
}

TEST_F(TransferTest, StoppedOrDroppedDownloadResumesByteIdentical) {
    const std::string content = Pattern(300000, 5);
    for (bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "dropped by the server" : "stopped by the manager");
        TempDir folder;
        fileserver::Script script;
        if (drop)
            script.dropAfterBlocks = 2;
        else
            script.silentAfterBlocks = 2;
        fileserver::FileServer server(folder.Path(), script);
        WriteFile(folder.File("d.bin"), content);
        const std::string save = local.File(drop ? "dropped.bin" : "stopped.bin");
        tagFileTransItem item = Item(server, "d.bin", 300000);
        // The two passes share the work folder, and the record is named after fileName, so each
        // pass needs a name of its own. The path on the server stays "d.bin".
        item.fileName = drop ? "dropped.bin" : "stopped.bin";
        // The manager keeps the ends of both passes, so each pass counts from here.
        const size_t before = manager.Ends().size();
        if (drop) {
            Download(item, save);
            ASSERT_TRUE(StepUntilEnds(before + 1));
            EXPECT_FALSE(manager.Ends().back().completed);
        } else {
            // The server goes quiet after two blocks; then the manager stops the download.
            CFileDownloadSession* s = Download(item, save);
            ASSERT_TRUE(WaitFor([&] {
                uint64_t done = 0;
                // Read on the loop thread, where the session does its work. 131072 is two blocks
                // of 65536, after which the server stays silent.
                loop.Run([&] { done = s->BytesDone(); });
                return done == 131072;
            }));
            loop.Run([&] { s->Close(); });
            EXPECT_EQ(manager.Ends().size(), before);  // a stop is not reported
        }
        EXPECT_TRUE(std::filesystem::exists(save + ".tmp"));
        EXPECT_TRUE(std::filesystem::exists(work.File(item.fileName + ".temp")));
        // How much was kept is measured, not assumed: at least one block and less than the whole
        // file. The second session must then start exactly at this byte.
        const auto resumeAt = std::filesystem::file_size(save + ".tmp");
        EXPECT_GE(resumeAt, 65536u);
        EXPECT_LT(resumeAt, 300000u);

        // An empty script turns the faults off, so the second attempt can run to the end.
        server.SetScript({});
        Download(item, save);
        // The dropped pass has already reported one end for the lost link, so it waits for two; a
        // stop reports nothing, so that pass waits for one.
        ASSERT_TRUE(manager.WaitEnds(before + (drop ? 2 : 1)));
        EXPECT_TRUE(manager.Ends().back().completed);
        EXPECT_EQ(ReadFile(save), content);
        // The server is new in each pass: connection 0 was the interrupted session and connection
        // 1 is the resumed one.
        const auto reqs = Requests(server.Server(), 1);
        ASSERT_FALSE(reqs.empty());
        EXPECT_EQ(std::get<1>(reqs[0]), resumeAt);
    }
}

TEST_F(TransferTest, BadBlocksFailTheDownloadAndKeepGoodData) {
    const std::string content = Pattern(200000, 8);
    WriteFile(store.File("b.bin"), content);
    const fileserver::Fault faults[] = {fileserver::Fault::kWrongPosition, fileserver::Fault::kLongLength,
                                        fileserver::Fault::kLengthMismatch, fileserver::Fault::kShortBlob,
                                        fileserver::Fault::kAttribMismatch};
    int i = 0;
    for (auto f : faults) {
        SCOPED_TRACE(static_cast<int>(f));
        fileserver::Script script;
        // Blocks count from 0, so the first block is good and the second is spoiled.
        script.faultAtBlock = 1;
        script.fault = f;
        fileserver::FileServer server(store.Path(), script);
        // A new save path for each fault, so that no run finds the ".tmp" of the one before.
        const std::string save = local.File("b" + std::to_string(i++) + ".bin");
        const size_t before = manager.Ends().size();
        Download(Item(server, "b.bin", 200000), save);
        ASSERT_TRUE(manager.WaitEnds(before + 1));
        const Ended e = manager.Ends().back();
        EXPECT_FALSE(e.completed);
        EXPECT_EQ(e.code, xferlib::kEndBadBlock);
        EXPECT_FALSE(std::filesystem::exists(save));
        // Exactly the first block remains: nothing of the spoiled one was written, and what was
        // good is kept.
        EXPECT_EQ(ReadFile(save + ".tmp"), content.substr(0, 65536));
    }
}

TEST_F(TransferTest, RefusalsAndBadRecordsFail) {
    fileserver::Script script;
    script.downloadError = 5;
    script.uploadError = 5;
    fileserver::FileServer server(store.Path(), script);
    WriteFile(local.File("up.bin"), Pattern(1000));
    Upload(Item(server, "up.bin", 1000), local.File("up.bin"));
    ASSERT_TRUE(manager.WaitEnds(1));
    EXPECT_FALSE(manager.Ends()[0].completed);
    // The server's own error number becomes the end code.
    EXPECT_EQ(manager.Ends()[0].code, 5u);
    // Once the connection is closed no further packet can arrive, so the count below is final.
    ASSERT_TRUE(server.Server().WaitClosed(0));
    EXPECT_EQ(server.Server().Packets(0).size(), 1u);  // nothing after the refused request

    Download(Item(server, "x.bin", 1000), local.File("x.bin"));
    ASSERT_TRUE(manager.WaitEnds(2));
    EXPECT_EQ(manager.Ends()[1].code, 5u);

    // A name that is not a plain file name never reaches the disk.
    for (const char* bad : {"..", "", "a\\..\\.."}) {
        const size_t before = manager.Ends().size();
        // The save path is a plain one, so the refusal comes from the item's name. That name also
        // forms the name of the resume record, and "a\..\.." shows that backslashes count as
        // separators.
        Download(Item(server, bad, 10), local.File("n.bin"));
        ASSERT_TRUE(manager.WaitEnds(before + 1));
        EXPECT_EQ(manager.Ends().back().code, xferlib::kEndBadName);
    }
    // A size of 4 GiB or more is refused before any request.
    tagFileTransItem huge = Item(server, "h.bin", 1);
    // The high part counts units of 4 GiB: with a low part of 1 the size is 4294967297 bytes. A
    // check of the low part alone would see a file of 1 byte.
    huge.sizeHigh = 1;
    const size_t before = manager.Ends().size();
    Download(huge, local.File("h.bin"));
    ASSERT_TRUE(manager.WaitEnds(before + 1));
    EXPECT_FALSE(manager.Ends().back().completed);
}

// A link that cannot connect and a request the reader refuses end the transfer with a
// report instead of leaving it waiting.
TEST_F(TransferTest, NoLinkAndBadRequestsAreReported) {
    fileserver::Script script;
    script.requestLength = 0;  // asks for blocks of 0 bytes
    fileserver::FileServer server(store.Path(), script);
    WriteFile(local.File("u.bin"), Pattern(1000));
    tagFileTransItem nowhere = Item(server, "u.bin", 1000);
    // Connect refuses an empty host at once, without a later callback, so the session has to turn
    // that refusal into an end report itself.
    nowhere.serverAddress.clear();
    Upload(nowhere, local.File("u.bin"));
    ASSERT_TRUE(manager.WaitEnds(1));
    EXPECT_EQ(manager.Ends()[0].code, xferlib::kEndNoLink);
    tagFileTransItem noPort = Item(server, "u.bin", 1000);
    // Cut to 16 bits, 0x10000 becomes port 0, which Connect refuses just like an empty host.
    noPort.serverPort = 0x10000;  // the low 16 bits are 0
    Download(noPort, local.File("d.bin"));
    ASSERT_TRUE(manager.WaitEnds(2));
    EXPECT_EQ(manager.Ends()[1].code, xferlib::kEndNoLink);

    Upload(Item(server, "u.bin", 1000), local.File("u.bin"));
    ASSERT_TRUE(manager.WaitEnds(3));
    EXPECT_FALSE(manager.Ends()[2].completed);
    EXPECT_EQ(manager.Ends()[2].code, xferlib::kEndBadRequest);
    // This is connection 0 because the two transfers before it never reached the server. Its one
    // packet is the "UPLOAD_REQ".
    EXPECT_EQ(server.Server().Packets(0).size(), 1u);  // no block went out
}

TEST_F(TransferTest, FailedMoveFailsAndKeepsTheWorkFile) {
    fileserver::FileServer server(store.Path());
    const std::string content = Pattern(1000);
    WriteFile(store.File("m.bin"), content);
    const std::string save = local.File("m.bin");
    // A folder stands at the save path, and the file inside keeps it from being removed as an
    // empty one, so the finished ".tmp" cannot take its place.
    std::filesystem::create_directory(save);
    WriteFile(save + "/inside", "x");  // a folder in the way
    Download(Item(server, "m.bin", 1000), save);
    ASSERT_TRUE(manager.WaitEnds(1));
    EXPECT_FALSE(manager.Ends()[0].completed);
    EXPECT_EQ(manager.Ends()[0].code, xferlib::kEndMoveFailed);
    // All the data was received and stays in ".tmp" together with its record, so a failed move
    // loses nothing.
    EXPECT_EQ(ReadFile(save + ".tmp"), content);
    EXPECT_TRUE(std::filesystem::exists(work.File("m.bin.temp")));
}

TEST_F(TransferTest, CompletedDownloadWhoseLinkDropsIsASuccess) {
    fileserver::Script script;
    script.answerOver = false;
    fileserver::FileServer server(store.Path(), script);
    WriteFile(store.File("c.bin"), Pattern(5000));
    Download(Item(server, "c.bin", 5000), local.File("c.bin"));
    // 5000 bytes fit in one block, so the client sends just two packets: "DOWNLOAD_REQ" and
    // "DOWNLOAD_OVER".
    ASSERT_TRUE(server.Server().WaitPackets(0, 2));  // the client's "DOWNLOAD_OVER"
    server.Server().Close(0);
    ASSERT_TRUE(StepUntilEnds(1));
    // The end waits for the server's answer, but the file is already complete, so losing the link
    // still counts as success. The code tells how the end came about; only the flag tells whether
    // the file is good.
    EXPECT_TRUE(manager.Ends()[0].completed);
    EXPECT_EQ(manager.Ends()[0].code, xferlib::kLostByCheck);
}

TEST_F(TransferTest, BombEndsTheDownload) {
    fileserver::Script script;
    script.bomb = true;
    fileserver::FileServer server(store.Path(), script);
    WriteFile(store.File("z.bin"), Pattern(5000));
    Download(Item(server, "z.bin", 5000), local.File("z.bin"));
    ASSERT_TRUE(server.Server().WaitClosed(0));
    // Unlike a bad block, which is reported without moving the clock, this first closes the link,
    // and the session hears of it through the next health check.
    ASSERT_TRUE(StepUntilEnds(1));
    EXPECT_FALSE(manager.Ends()[0].completed);
}

TEST_F(TransferTest, UploadServesEveryRequest) {
    fileserver::Script script;
    // In an upload the server chooses the ranges and the session serves them: 50000, 50000 and the
    // remaining 23457 bytes make up 123457.
    script.requestLength = 50000;
    fileserver::FileServer server(store.Path(), script);
    const std::string content = Pattern(123457, 4);
    WriteFile(local.File("u.bin"), content);
    CFileUploadSession* s = Upload(Item(server, "u.bin", 123457, 31), local.File("u.bin"));
    ASSERT_TRUE(manager.WaitEnds(1));
    EXPECT_TRUE(manager.Ends()[0].completed);
    // The server stores an upload under its file id, here 31, not under its name.
    EXPECT_EQ(ReadFile(server.UploadPath(31)), content);
    const CCmdPacket req = server.Server().Packets(0)[0];
    EXPECT_EQ(req.GetCmd(), "UPLOAD_REQ");
    EXPECT_EQ(req.GetAttrib("filename"), "u.bin");
    EXPECT_EQ(req.GetAttribUL("size"), 123457u);
    EXPECT_EQ(req.GetAttribUL("lasttime"), 1700000000u);
    loop.Run([&] { EXPECT_EQ(s->BytesDone(), 123457u); });
    const auto reqs = Requests(server.Server(), 0);
    // Index 0 is the "UPLOAD_REQ", so the three blocks are at 1 to 3, and each repeats the
    // position and length of the range it answers.
    EXPECT_EQ(reqs[1], Req("UPLOAD_DATA", 0, 50000));
    EXPECT_EQ(reqs[3], Req("UPLOAD_DATA", 100000, 23457));
}

TEST_F(TransferTest, UploadsTheLastBlockOfTheLargestFileOnRequest) {
    const std::string path = local.File("max.bin");
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // 0xFFFFFFFF bytes is the largest size that 32 bits can hold. "END" goes to 0xFFFFFFFC,
        // its last three bytes; the rest is a hole, so hardly any disk space is used.
        const bool sparse = ftruncate(fd, 0xFFFFFFFFll) == 0 && pwrite(fd, "END", 3, 0xFFFFFFFCll) == 3;
        ::close(fd);
        if (!sparse) GTEST_SKIP() << "no sparse files here";
    }
    fileserver::Script script;
    // From 0xFFFF0000 to the end there are 65535 bytes. A full block of 65536 would end at
    // 0x100000000, which wraps to 0 in 32 bits, so an end position worked out that way would go
    // wrong here.
    script.firstUploadRequest = 0xFFFF0000;
    // Ends the transfer after this one block; otherwise the server would go on to ask for more of
    // a 4 GiB file.
    script.overAfterFirstBlock = true;
    fileserver::FileServer server(store.Path(), script);
    Upload(Item(server, "max.bin", 0xFFFFFFFFu, 77), path);
    ASSERT_TRUE(manager.WaitEnds(1));
    EXPECT_TRUE(manager.Ends()[0].completed);
    const auto reqs = Requests(server.Server(), 0);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1], Req("UPLOAD_DATA", 0xFFFF0000u, 65535));
    std::string tail(3, '\0');
    const int fd = ::open(server.UploadPath(77).c_str(), O_RDONLY);
    ASSERT_EQ(pread(fd, tail.data(), 3, 0xFFFFFFFCll), 3);
    ::close(fd);
    EXPECT_EQ(tail, "END");
}

TEST_F(TransferTest, TwoDownloadsAndAnUploadAtOnce) {
    fileserver::FileServer server(store.Path());
    // Each file has its own pattern and length, so data that reached the wrong session would show
    // in the comparisons.
    const std::string a = Pattern(700000, 1), b = Pattern(333333, 2), u = Pattern(500001, 3);
    WriteFile(store.File("a.bin"), a);
    WriteFile(store.File("b.bin"), b);
    WriteFile(local.File("u.bin"), u);
    Download(Item(server, "a.bin", 700000, 1), local.File("a.bin"));
    Upload(Item(server, "u.bin", 500001, 3), local.File("u.bin"));
    Download(Item(server, "b.bin", 333333, 2), local.File("b.bin"));
    ASSERT_TRUE(manager.WaitEnds(3));
    // The three can end in any order, so the reports are checked as a group and not by position.
    for (const auto& e : manager.Ends()) EXPECT_TRUE(e.completed);
    EXPECT_EQ(ReadFile(local.File("a.bin")), a);
    EXPECT_EQ(ReadFile(local.File("b.bin")), b);
    EXPECT_EQ(ReadFile(server.UploadPath(3)), u);
}

TEST_F(TransferTest, ThroughProxies) {
    fileserver::FileServer server(store.Path());
    const std::string content = Pattern(150000, 6);
    WriteFile(store.File("p.bin"), content);
    WriteFile(local.File("pu.bin"), content);
    netpeers::HttpProxy http;
    netpeers::Socks5Proxy socks;
    // The first field selects the kind of proxy, 1 for HTTP and 2 for SOCKS5, and the port is
    // passed as text. Only the SOCKS5 proxy gets a user and a password.
    tagHostParamInfo viaHttp{1, u"127.0.0.1", QZ_Base::Utf8ToUnicode(std::to_string(http.Port())), u"", u""};
    tagHostParamInfo viaSocks{2, u"127.0.0.1", QZ_Base::Utf8ToUnicode(std::to_string(socks.Port())), u"u", u"p"};
    Download(Item(server, "p.bin", 150000, 1), local.File("p.bin"), viaHttp);
    Upload(Item(server, "pu.bin", 150000, 2), local.File("pu.bin"), viaSocks);
    ASSERT_TRUE(manager.WaitEnds(2));
    for (const auto& e : manager.Ends()) EXPECT_TRUE(e.completed);
    EXPECT_EQ(ReadFile(local.File("p.bin")), content);
    EXPECT_EQ(ReadFile(server.UploadPath(2)), content);
    // The file server is not an HTTP server, so the HTTP proxy has to be asked for a tunnel to its
    // host and port.
    EXPECT_NE(http.Request().find("CONNECT 127.0.0.1:" + std::to_string(server.Port())), std::string::npos);
    // Something here shows that the SOCKS5 login took place, so the user and password were not
    // skipped.
    EXPECT_FALSE(socks.Auth().empty());
}

// As the file manager does it: a session is deleted inside its own end report, from
// whichever path the end comes (the server's last packet, a refusal, a bad block, a work
// file that cannot be opened, a lost link).
TEST_F(TransferTest, SessionsDeletedInsideTheirEndReport) {
    // Erasing the map entry destroys the session while its own method is still on the stack. After
    // the report a session must therefore not touch its members, whatever path led there.
    class Deleting : public CUploadSessionNotify, public CDownloadSessionNotify {
    public:
        std::map<uint32_t, std::unique_ptr<CFileDownloadSession>> downloads;
        std::map<uint32_t, std::unique_ptr<CFileUploadSession>> uploads;
        std::atomic<int> ended{0};
        std::atomic<int> completed{0};
        void OnUploadSessionEnded(uint32_t ch, bool ok, uint32_t) override {
            uploads.erase(ch);
            Count(ok);
        }
        void OnDownloadSessionEnded(uint32_t ch, bool ok, uint32_t) override {
            downloads.erase(ch);
            Count(ok);
        }
        void Count(bool ok) {
            completed += ok ? 1 : 0;
            // Raised last, because the test waits for ended and then reads completed at once.
            ++ended;
        }
    } mgr;
    fileserver::FileServer good(store.Path());
    fileserver::Script refuse;
    refuse.uploadError = 3;
    fileserver::FileServer refusing(store.Path(), refuse);
    fileserver::Script spoil;
    // The very first block is spoiled, so this session ends before it has stored any data.
    spoil.faultAtBlock = 0;
    spoil.fault = fileserver::Fault::kWrongPosition;
    fileserver::FileServer spoiling(store.Path(), spoil);
    fileserver::Script drop;
    drop.dropAfterBlocks = 1;
    fileserver::FileServer dropping(store.Path(), drop);
    WriteFile(store.File("g.bin"), Pattern(200000));
    WriteFile(local.File("u.bin"), Pattern(1000));
    std::filesystem::create_directories(local.File("nodir"));
    auto download = [&](fileserver::FileServer& server, const std::string& save) {
        loop.Run([&] {
            auto s = std::make_unique<CFileDownloadSession>(mgr, tagHostParamInfo{}, work.U(""));
            ASSERT_TRUE(s->Create());
            s->SetItem(Item(server, "g.bin", 200000), kUser);
            // Taken before the move, which leaves s empty.
            CFileDownloadSession* raw = s.get();
            // Registered before Start, since a session whose work file cannot be opened may end
            // inside Start, and its report must find the entry to erase. For the same reason raw
            // is not used after Start.
            mgr.downloads[raw->GetFileChannelID()] = std::move(s);
            raw->Start(QZ_Base::Utf8ToUnicode(save));
        });
    };
    download(good, local.File("ok.bin"));
    download(spoiling, local.File("spoiled.bin"));
    download(dropping, local.File("dropped.bin"));
    download(good, local.File("missing/dir/x.bin"));  // the work file cannot be opened
    loop.Run([&] {
        auto s = std::make_unique<CFileUploadSession>(mgr, tagHostParamInfo{});
        ASSERT_TRUE(s->Create(local.U("u.bin")));
        s->SetItem(Item(refusing, "u.bin", 1000), kUser);
        CFileUploadSession* raw = s.get();
        mgr.uploads[raw->GetFileChannelID()] = std::move(s);
        raw->Start();
    });
    // Five sessions were started: one good download, three that fail and the refused upload. The
    // dropped one needs the clock to move before its loss is noticed.
    ASSERT_TRUE(WaitFor([&] {
        if (mgr.ended == 5) return true;
        clock.Step();
        loop.Flush();
        return mgr.ended == 5;
    }));
    EXPECT_EQ(mgr.completed, 1);
    // The maps are changed by callbacks on the loop thread, so they are read there too.
    loop.Run([&] {
        EXPECT_TRUE(mgr.downloads.empty());
        EXPECT_TRUE(mgr.uploads.empty());
    });
}

TEST_F(TransferTest, RateAndProgress) {
    fileserver::FileServer server(store.Path());
    WriteFile(store.File("q.bin"), Pattern(200000));
    CFileDownloadSession* s = Download(Item(server, "q.bin", 200000), local.File("q.bin"));
    ASSERT_TRUE(manager.WaitEnds(1));
    // The transfer takes no time on the test clock by itself; this step provides the 2 seconds the
    // rate is divided by.
    clock.Step(2000);
    loop.Run([&] {
        // Blocks after the answer to the first request count, header included, over 2 s.
        EXPECT_NEAR(s->Rate(), (65544.0 * 2 + 3400) / 1024 / 2, 0.01);
        EXPECT_EQ(s->Size(), 200000u);
    });
}

}  // namespace
