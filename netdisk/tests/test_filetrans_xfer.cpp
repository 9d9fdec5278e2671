// Network-disk transfers through xferlib's file manager to a loopback file server; the test
// answers the disk server's part (the grants) itself.
#include <fstream>

#include "CloudFixture.h"
#include "fileserver/FileServer.h"
#include "qzcloud/QZCloudFileTrans.h"

using namespace cloudtest;

namespace {

// Moves whole files between a temporary folder and a file server object in the same process, then
// compares the bytes at both ends. A test first creates a transfer, which fills in its local tag,
// and then calls Grant, which passes the server's address under that tag as a router event.
// Outcomes come back as notify codes collected in Ends; the tests pump until 4, 5 or 6 shows up
// and expect 6 for a completed file. The events are cleared before a second transfer, or the
// earlier code would end the next wait at once.
void WriteAll(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

struct Ends {
    std::vector<std::pair<int, intptr_t>> events;
    bool On(tagCloudNotify* n) {
        events.emplace_back(n->code, n->extra);
        return true;
    }
    bool Has(int code) const {
        for (auto& e : events)
            if (e.first == code) return true;
        return false;
    }
};

class XferTest : public StoreTest {
protected:
    void SetUp() override {
        App();
        StoreTest::SetUp();
        ASSERT_TRUE(store.isValid());
        server = std::make_unique<fileserver::FileServer>(store.path().toStdString());
        trans = std::make_unique<QZCloudFileTrans>(router.get());
        trans->Listeners().Add(CDelegate<Ends, tagCloudNotify>(&ends, &Ends::On));
        ASSERT_TRUE(trans->InitFileTransManager(folder, folder + u"DiskFilePath/", nullptr, 42));
    }
    void TearDown() override {
        // Members are destroyed in reverse order, so ends would go before trans, which was given a
        // delegate to it. Resetting trans here removes that user first, and the server outlives
        // the transfers.
        trans.reset();
        server.reset();
    }
    // Code 4 builds a download grant and any other code an upload grant. The channel must be the
    // local tag written by the matching Create call.
    void Grant(int code, uint32_t channel, uint32_t fileId, const std::string& serverPath, uint32_t size) {
        CCmdPacket p = Disk(code == 4 ? "DOWNLOAD_FILE_REQ" : "UPLOAD_FILE_REQ");
        p.PutAttribUL("localfileid", channel);
        p.PutAttribUL("fileid", fileId);
        p.PutAttrib("filename", serverPath);
        p.PutAttrib("serverfilepath", serverPath);
        p.PutAttribUL("size", size);
        // The address key depends on the direction: serverip for a download, severip for an
        // upload.
        p.PutAttrib(code == 4 ? "serverip" : "severip", "127.0.0.1");
        p.PutAttribUL("serverport", server->Port());
        tagCloudNotify n;
        n.code = code;
        // The notification carries a pointer to a packet on this stack frame, so it is valid just
        // for the OnRouterEvent call.
        n.extra = reinterpret_cast<intptr_t>(&p);
        trans->OnRouterEvent(&n);
    }
    uint32_t Download(const std::string& local, const std::string& serverPath, uint32_t size) {
        tagCloudDownloadInfo d;
        d.id = 31;
        d.path = local;
        EXPECT_EQ(trans->CreateDownloadDiskFile(d), 1);
        // The tag is read after CreateDownloadDiskFile, which takes d by reference and sets it.
        Grant(4, uint32_t(d.localTag), 31, serverPath, size);
        return uint32_t(d.localTag);
    }
    std::string Local(const std::string& name) { return dir.path().toStdString() + "/" + name; }

    QTemporaryDir store;
    std::unique_ptr<fileserver::FileServer> server;
    std::unique_ptr<QZCloudFileTrans> trans;
    Ends ends;
};

}  // namespace

TEST_F(XferTest, ThreeMegabytesUpAndDown) {
    const std::string up = Pattern(3 << 20, 1);
    WriteAll(Local("up.bin"), up);
    tagCloudAddFileInfo a;
    a.name = "up.bin";
    a.path = Local("up.bin");
    ASSERT_EQ(trans->CreateUploadDiskFile(a), 1);
    Grant(5, uint32_t(a.localTag), 44, "", 0);
    // Waiting for any of the three codes lets a failed transfer end the wait early instead of
    // using up the 20 seconds.
    ASSERT_TRUE(PumpUntil([&] { return ends.Has(6) || ends.Has(4) || ends.Has(5); }, 20000));
    ASSERT_TRUE(ends.Has(6));
    EXPECT_EQ(ReadAll(server->UploadPath(44)), up);
    EXPECT_FALSE(trans->FindTransChannel(uint32_t(a.localTag)).has_value());

    ends.events.clear();
    const std::string down = Pattern(3 << 20, 2);
    WriteAll(store.path().toStdString() + "/z.bin", down);
    Download(Local("down.bin"), "z.bin", uint32_t(down.size()));
    ASSERT_TRUE(PumpUntil([&] { return ends.Has(6) || ends.Has(4) || ends.Has(5); }, 20000));
    ASSERT_TRUE(ends.Has(6));
    EXPECT_EQ(ReadAll(Local("down.bin")), down);
}

TEST_F(XferTest, ADroppedDownloadIsTakenUpByTheNextOne) {
    const std::string down = Pattern(3 << 20, 3);
    WriteAll(store.path().toStdString() + "/z.bin", down);
    fileserver::Script drop;
    drop.dropAfterBlocks = 10;
    drop.requestLength = 65536;
    server->SetScript(drop);
    Download(Local("d.bin"), "z.bin", uint32_t(down.size()));
    ASSERT_TRUE(PumpUntil([&] { return ends.Has(4) || ends.Has(5) || ends.Has(6); }, 20000));
    // Code 6 here would mean that a cut-off file was reported as complete.
    EXPECT_FALSE(ends.Has(6));
    EXPECT_GE(server->Blocks(), 10);
    const int before = server->Blocks();

    server->SetScript({});
    ends.events.clear();
    Download(Local("d.bin"), "z.bin", uint32_t(down.size()));
    ASSERT_TRUE(PumpUntil([&] { return ends.Has(4) || ends.Has(5) || ends.Has(6); }, 20000));
    ASSERT_TRUE(ends.Has(6));
    EXPECT_EQ(ReadAll(Local("d.bin")), down);
    // Blocks() keeps counting across scripts, so a higher total shows that the second run really
    // fetched data.
    EXPECT_GT(server->Blocks(), before);
}

TEST_F(XferTest, AFailedDownloadKeepsTheLocalFile) {
    // The target already holds other content, so a transfer that emptied it before the server
    // agreed would be noticed.
    WriteAll(Local("keep.txt"), "my own words");
    WriteAll(store.path().toStdString() + "/z.bin", Pattern(200000, 4));
    fileserver::Script refuse;
    refuse.downloadError = 1;
    server->SetScript(refuse);
    Download(Local("keep.txt"), "z.bin", 200000);
    ASSERT_TRUE(PumpUntil([&] { return ends.Has(4) || ends.Has(5) || ends.Has(6); }, 20000));
    EXPECT_FALSE(ends.Has(6));
    EXPECT_EQ(ReadAll(Local("keep.txt")), "my own words");
}
