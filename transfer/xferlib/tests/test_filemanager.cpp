// The file manager over the loopback data relay and file server, on a test dispatcher.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <filesystem>

#include "XferTestSupport.h"
#include "datachan/DataChannel.h"
#include "datarelay/DataRelay.h"
#include "diskio/BlockFormat.h"
#include "fileserver/FileServer.h"
#include "netpeers/NetPeers.h"
#include "xferlib/FileManager.h"

namespace {
using namespace xfertest;
namespace fs = std::filesystem;

// One recorded callback. ok tells which of the two callbacks ran; the tests expect what 0 for a
// connection report and 1 or 2 for an end. ownerThread is sampled inside the callback, because the
// thread can't be told afterwards.
struct Note {
    bool ok;
    uint32_t channel, what, id;
    bool ownerThread;
};

// Stores reports in arrival order. The lock is needed because reports are added on the manager's
// thread while the test thread polls Notes() and End().
class Notify : public IFileManagerNotify {
public:
    explicit Notify(std::function<bool()> onOwner) : m_onOwner(std::move(onOwner)) {}
    void OnXferlibFailed(uint32_t c, uint32_t w, uint32_t id) override { Add({false, c, w, id, m_onOwner()}); }
    void OnXferlibSuccess(uint32_t c, uint32_t w, uint32_t id) override { Add({true, c, w, id, m_onOwner()}); }
    // Returns a copy, so callers can loop over the notes without the lock while new ones are
    // added.
    std::vector<Note> Notes() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_notes;
    }
    // The end report (what 1 or 2) of a transfer, once it came.
    std::optional<Note> End(uint32_t id) {
        // A report may carry the transfer's number in id, or leave id at 0 and carry it in
        // channel; both forms match. Connection reports (what 0) are skipped, so a channel number
        // can't be mistaken for an end.
        for (const auto& n : Notes())
            if (n.what != 0 && (n.id == id || (n.id == 0 && n.channel == id))) return n;
        return std::nullopt;
    }
    // Runs on the reporting thread, after the note is stored. The lock doesn't cover this member,
    // so assign it while no report can be on its way.
    std::function<void(const Note&)> onNote;

private:
    // The lock is dropped before onNote runs. A hook may call Notes() or End(), and taking this
    // non-recursive mutex twice on one thread would hang.
    void Add(const Note& n) {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_notes.push_back(n);
        }
        if (onNote) onNote(n);
    }
    std::function<bool()> m_onOwner;
    std::mutex m_lock;
    std::vector<Note> m_notes;
};

// A raw channel end that serves or pulls blocks itself, for ends the managers cannot make.
class BlockPeer : public IDataChannelNotify {
public:
    // Left empty, this makes a pull-only peer: OnChannelDataFrame drops frames whose position is
    // at or past the end, and with size 0 that is all of them, including the blocks it pulled.
    std::string content;
    // Reaching this number doesn't close the channel. The next request is parked in held until
    // Go(), or until the test calls Leave(). The default is too high for a test to reach.
    int serveBlocks = 1 << 30;   // blocks served before it leaves
    // -1 means no request yet. The 64-bit type leaves room for that mark beside the full range of
    // 32-bit positions.
    int64_t firstRequest = -1;
    uint32_t firstLength = 0;
    std::atomic<uint32_t> channelId{0};
    std::atomic<bool> joined{false}, closed{false};
    std::atomic<int> served{0};
    // Owned by this peer and given back with Release() in Leave(). A test then calls CreateChannel
    // to open a channel as the sending end, or JoinChannel to enter an existing one.
    IDataChannel* channel = CreateDataChannel(*this);
    // Leaving a test scope also leaves the channel. Leave() nulls the pointer, so an earlier
    // explicit call does no harm.
    ~BlockPeer() override { Leave(); }
    void Leave() {
        if (channel) channel->Release();
        channel = nullptr;
    }
    void OnCreateDataChannel(uint32_t id, uint8_t) override { channelId = id; }
    void OnJoinDataChannel(uint8_t ok) override { joined = ok != 0; }
    void OnChannelDataFrame(const char* data, uint32_t length) override {
        uint32_t pos = 0, len = 0;
        // The range check also protects Answer(), where content.size() - pos would wrap for a
        // position beyond the end.
        if (!diskio::ReadHeader(data, int(length), pos, len) || pos >= content.size()) return;
        if (firstRequest < 0) {
            firstRequest = pos;
            firstLength = len;
        }
        // With serveBlocks = 2, two requests are answered and the third is kept. There is room for
        // one request, so a later one would replace it.
        if (served.load() >= serveBlocks) {
            std::lock_guard<std::mutex> g(heldLock);
            held.assign(data, length);
            return;
        }
        Answer(pos, len);
    }
    // Answers the request held back once serveBlocks were served.
    void Go() {
        // The request is swapped out under the lock and answered outside it, which also makes
        // Held() false again.
        std::string h;
        {
            std::lock_guard<std::mutex> g(heldLock);
            h.swap(held);
        }
        // Must come before Answer(): the block sent there can bring the next request at once, and
        // under the old limit that request would be parked with nobody left to release it.
        serveBlocks = 1 << 30;
        uint32_t pos = 0, len = 0;
        if (diskio::ReadHeader(h.data(), int(h.size()), pos, len)) Answer(pos, len);
    }
    std::mutex heldLock;
    std::string held;
    bool Held() {
        std::lock_guard<std::mutex> g(heldLock);
        return !held.empty();
    }
    // A block is the position and the length, 4 bytes each in little-endian order, followed by the
    // data. The length is cut at the end of the content: with 200000 bytes, a request for 65536 at
    // 196608 gets 3392. pos must be below content.size().
    void Answer(uint32_t pos, uint32_t len) {
        const uint32_t n = std::min<uint32_t>(len, uint32_t(content.size() - pos));
        std::string block(8, '\0');
        diskio::PutLE32(block.data(), pos);
        diskio::PutLE32(block.data() + 4, n);
        block.append(content, pos, n);
        channel->SendData(block.data(), uint32_t(block.size()));
        // Counted after SendData, so a test that sees served == 2 knows both blocks were already
        // handed to the channel.
        ++served;
    }
    void OnClose(uint32_t) override { closed = true; }
};

class FileManagerTest : public XferTest {
protected:
    void SetUp() override {
        XferTest::SetUp();
        // The test clock jumps for the file-server links; the channels' silence check would
        // count those jumps.
        datachan::SetTimeouts({0, 0});
        // The same loopback address as text and as a number, 7F 00 00 01 with the high byte first.
        // The port comes from the relay member, which is already running when SetUp is called.
        relayAddr.sip0 = "127.0.0.1";
        relayAddr.ip0 = 0x7F000001;
        relayAddr.port = relay.Port();
    }
    void TearDown() override {
        // The managers belong to the loop thread, so they are destroyed there and before the base
        // class takes its part down. A test that destroyed one itself has set the pointer to null,
        // which DestroyFileManager accepts.
        loop.Run([&] {
            DestroyFileManager(sender);
            DestroyFileManager(receiver);
        });
        sender = receiver = nullptr;
        XferTest::TearDown();
        // The timeouts are set through a free function and outlive the fixture, so the zeros from
        // SetUp are replaced by default values for later tests.
        datachan::SetTimeouts({});
    }
    // Creates and initialises the manager in one turn on the loop thread. The work folder holds
    // the .temp records of running receives; the inbox takes downloads started without a save
    // path.
    IFileManager* Make(Notify& n) {
        IFileManager* m = nullptr;
        loop.Run([&] {
            m = CreateFileManager(n, loop.Create("fm"));
            m->Init(QZ_Base::Utf8ToUnicode(work.Path()), QZ_Base::Utf8ToUnicode(inbox.Path()), nullptr, 8);
        });
        return m;
    }
    // Runs f on the loop thread and returns its result. The result is written through a reference
    // to a local, so this depends on loop.Run() not returning before f is done. The result type
    // must be default constructible.
    template <class F>
    auto On(F f) {
        decltype(f()) r{};
        loop.Run([&] { r = f(); });
        return r;
    }
    static std::u16string U(const std::string& s) { return QZ_Base::Utf8ToUnicode(s); }
    // Starts a send and waits for its channel id.
    uint32_t Send(const std::string& path, uint32_t& sendId) {
        // Returns 0 both when the send is refused and when no successful connection report comes
        // in time; sendId tells the two apart, being 0 after a refusal. The channel number isn't
        // known when SendFile returns, so it is read from the report with what 0.
        uint32_t size = 0;
        sendId = On([&] { return sender->SendFile(U(path), size, &relayAddr); });
        if (!sendId) return 0;
        uint32_t dc = 0;
        WaitFor([&] {
            for (auto& n : sn.Notes())
                if (n.what == 0 && n.id == sendId && n.ok) dc = n.channel;
            return dc != 0;
        });
        return dc;
    }

    // Members are initialised in this order, so the relay, folders and recorders exist before
    // Make() uses them. Make() also uses loop, which comes from the base class and is therefore
    // ready first.
    datarelay::Relay relay;
    tagMcuServerAddr relayAddr;
    TempDir work, inbox, local, store;
    Notify sn{[this] { return loop.OnLoopThread(); }};
    Notify rn{[this] { return loop.OnLoopThread(); }};
    IFileManager* sender = Make(sn);
    IFileManager* receiver = Make(rn);
};

TEST_F(FileManagerTest, DataChannelSendAndReceiveEndOnceEach) {
    const std::string content = Pattern(300000);
    WriteFile(local.File("a.bin"), content);
    const std::string save = inbox.File("saved.bin");
    WriteFile(save, "old");  // replaced only on success
    uint32_t sid = 0;
    const uint32_t dc = Send(local.File("a.bin"), sid);
    ASSERT_NE(dc, 0u);
    uint32_t again = 0;
    // A second send of a path that is still being sent joins the running transfer: same id, and
    // the size is filled in again. Nothing has joined the channel yet, so the first send can't
    // have ended.
    EXPECT_EQ(On([&] { return sender->SendFile(U(local.File("a.bin")), again, &relayAddr); }), sid);
    EXPECT_EQ(again, content.size());

    // The registry no longer holds a transfer when its end arrives.
    std::atomic<int> stillThere{0};
    // The hook runs on the loop thread inside the report, so it can ask the manager directly. A
    // nonzero answer at that moment would mean the finished transfer is still registered.
    sn.onNote = [&](const Note& n) {
        uint32_t b = 0;
        float r = 0;
        if (n.what == 1 && sender->GetSendFileProcess(sid, b, r)) ++stillThere;
    };
    const uint32_t rid = On([&] { return receiver->CreateRsvFile(u"a.bin", uint32_t(content.size()), dc); });
    ASSERT_NE(rid, 0u);
    EXPECT_GT(rid, sid);  // one counter for both
    rn.onNote = [&](const Note& n) {
        uint32_t b = 0;
        float r = 0;
        if (n.what == 1 && receiver->GetRsvFileProcess(rid, b, r)) ++stillThere;
    };
    // Asked again on the same turn of the owner's thread, before the transfer can end.
    uint32_t asked = 0;
    // Both calls share one On(), so no loop event can fall between them. The second passes size 1
    // on purpose: it still gets the started transfer, so the size plays no part in the match.
    ASSERT_EQ(On([&] {
                  const int started = receiver->StartRsvFile(rid, &relayAddr, dc, U(save));
                  asked = receiver->CreateRsvFile(u"a.bin", 1, dc);
                  return started;
              }),
              1);
    EXPECT_EQ(asked, rid);  // the started one
    ASSERT_TRUE(WaitFor([&] { return sn.End(sid) && rn.End(rid); }));
    // Lets a surplus report arrive before the exact count of notes is checked below.
    loop.Flush();
    EXPECT_TRUE(sn.End(sid)->ok);
    EXPECT_TRUE(rn.End(rid)->ok);
    EXPECT_EQ(stillThere.load(), 0);
    EXPECT_EQ(ReadFile(save), content);
    EXPECT_FALSE(fs::exists(save + ".tmp"));
    EXPECT_FALSE(fs::exists(work.File("a.bin.temp")));
    for (auto* n : {&sn, &rn}) {
        const auto notes = n->Notes();
        ASSERT_EQ(notes.size(), 2u);  // connection, end
        for (const auto& x : notes) EXPECT_TRUE(x.ownerThread);
        EXPECT_EQ(notes[0].what, 0u);
        EXPECT_EQ(notes[1].what, 1u);
    }
    EXPECT_EQ(sn.Notes()[0].channel, dc);
    // On the receiving side the end report has channel 0 and the transfer's number in id, unlike
    // the connection report.
    EXPECT_EQ(rn.Notes()[1].channel, 0u);
}

TEST_F(FileManagerTest, EndCodesOfEachSide) {
    const std::string content = Pattern(400000);
    WriteFile(local.File("b.bin"), content);

    {  // The receiving end leaves midway: the sender's transfer was stopped.
        uint32_t sid = 0;
        const uint32_t dc = Send(local.File("b.bin"), sid);
        BlockPeer pull;
        pull.channel->JoinChannel("127.0.0.1", relay.Port(), dc);
        ASSERT_TRUE(WaitFor([&] { return pull.joined.load(); }));
        // Asks for 65536 of the 400000 bytes and never for more, so the sender can't finish and is
        // sure to be midway when this peer leaves.
        const std::string req = std::string(diskio::MakeRequest(0, 65536).data(), 8);
        pull.channel->SendData(req.data(), 8);
        // Waits until the sender counts bytes as sent. Leaving earlier would test a transfer that
        // had not begun to move data.
        ASSERT_TRUE(WaitFor([&] {
            uint32_t b = 0;
            float r = 0;
            return On([&] { return sender->GetSendFileProcess(sid, b, r); }) && b > 0;
        }));
        pull.Leave();
        ASSERT_TRUE(WaitFor([&] { return bool(sn.End(sid)); }));
        EXPECT_FALSE(sn.End(sid)->ok);
        EXPECT_EQ(sn.End(sid)->what, 1u);
    }
    {  // The sending end leaves midway: the receive was stopped, and the old file stays.
        BlockPeer serve;
        serve.content = content;
        serve.serveBlocks = 2;
        serve.channel->CreateChannel("127.0.0.1", relay.Port());
        ASSERT_TRUE(WaitFor([&] { return serve.channelId.load() != 0; }));
        const std::string save = inbox.File("b.bin");
        WriteFile(save, "keep me");
        const uint32_t rid = On([&] { return receiver->CreateRsvFile(u"b.bin", uint32_t(content.size()), serve.channelId); });
        ASSERT_EQ(On([&] { return receiver->StartRsvFile(rid, &relayAddr, serve.channelId, U(save)); }), 1);
        // Both blocks are on their way before the channel closes, and the receiver must still
        // write them: the .tmp size checked below is exactly two blocks.
        ASSERT_TRUE(WaitFor([&] { return serve.served.load() == 2; }));
        serve.Leave();
        ASSERT_TRUE(WaitFor([&] { return bool(rn.End(rid)); }));
        EXPECT_FALSE(rn.End(rid)->ok);
        EXPECT_EQ(rn.End(rid)->what, 1u);
        // Received bytes go to a .tmp file beside the save path, so a broken receive leaves the
        // earlier file as it was.
        EXPECT_EQ(ReadFile(save), "keep me");
        // Blocks of a data channel fill one relay frame with their header.
        const uint32_t block = datachan::kMaxChunk - diskio::kHeaderSize;
        EXPECT_EQ(serve.firstLength, block);
        EXPECT_EQ(fs::file_size(save + ".tmp"), 2u * block);

        // A new channel to the same save path resumes where the work file ends.
        BlockPeer rest;
        rest.content = content;
        rest.channel->CreateChannel("127.0.0.1", relay.Port());
        ASSERT_TRUE(WaitFor([&] { return rest.channelId.load() != 0; }));
        // This is a new transfer on a new channel; what links it to the stopped one is the save
        // path. Its .tmp holds two blocks, so the first request starts at 2 * block and the
        // finished file must still equal the whole content.
        const uint32_t rid2 = On([&] { return receiver->CreateRsvFile(u"b.bin", uint32_t(content.size()), rest.channelId); });
        ASSERT_EQ(On([&] { return receiver->StartRsvFile(rid2, &relayAddr, rest.channelId, U(save)); }), 1);
        ASSERT_TRUE(WaitFor([&] { return bool(rn.End(rid2)); }));
        EXPECT_TRUE(rn.End(rid2)->ok);
        EXPECT_EQ(rest.firstRequest, 2 * block);
        EXPECT_EQ(ReadFile(save), content);
    }
}

TEST_F(FileManagerTest, AFailedMoveFailsTheReceiveAndKeepsBothFiles) {
    const std::string content = Pattern(200000, 6);
    BlockPeer serve;
    serve.content = content;
    serve.serveBlocks = 3;
    serve.channel->CreateChannel("127.0.0.1", relay.Port());
    ASSERT_TRUE(WaitFor([&] { return serve.channelId.load() != 0; }));
    const std::string save = inbox.File("m.bin");
    const uint32_t rid = On([&] { return receiver->CreateRsvFile(u"m.bin", uint32_t(content.size()), serve.channelId); });
    ASSERT_EQ(On([&] { return receiver->StartRsvFile(rid, &relayAddr, serve.channelId, U(save)); }), 1);
    // A held fourth request means three blocks were served and the file is still incomplete, so
    // the save path can be blocked before the final move is tried.
    ASSERT_TRUE(WaitFor([&] { return serve.Held(); }));
    // A folder with something in it now stands at the save path, and a file can't be moved over
    // it. The start had already accepted the path, so the failure can only show at the end.
    fs::create_directories(save + "/inside");  // the save path can no longer be taken
    serve.Go();
    ASSERT_TRUE(WaitFor([&] { return bool(rn.End(rid)); }));
    EXPECT_FALSE(rn.End(rid)->ok);
    EXPECT_EQ(rn.End(rid)->what, 1u);
    // All the data did arrive; only the move failed. The complete .tmp and its .temp record both
    // stay.
    EXPECT_EQ(ReadFile(save + ".tmp"), content);
    EXPECT_TRUE(fs::exists(work.File("m.bin.temp")));
    EXPECT_TRUE(fs::is_directory(save + "/inside"));
    loop.Flush();
    // A connection report and one failure; the failed move must not add a second end.
    EXPECT_EQ(rn.Notes().size(), 2u);
}

// A scripted relay that says what the test tells it, for the relay's refusals.
TEST_F(FileManagerTest, RefusedByTheRelayOnEachSide) {
    // The lengths are passed because these strings hold zero bytes, and a plain literal would end
    // at the first one.
    const std::string created = std::string(1, '\x81') + std::string("\0\0\0\x09", 4);
    netpeers::FrameServer::Options o;
    o.headerType = datachan::kValidateType;
    netpeers::FrameServer script(o);
    // A copy with another port, so both managers dial the script while the fixture's own relay
    // address stays unchanged.
    tagMcuServerAddr at = relayAddr;
    at.port = script.Port();
    WriteFile(local.File("c.bin"), Pattern(1000));
    uint32_t size = 0;
    const uint32_t sid = On([&] { return sender->SendFile(U(local.File("c.bin")), size, &at); });
    // Connections are numbered in order of arrival: 0 is the sender's, 1 below is the receiver's.
    // Waiting for the first frame makes sure the client is there before the script replies.
    ASSERT_TRUE(script.WaitFrames(0, 1));
    script.Send(0, netpeers::Frame(created) + netpeers::Frame("\x83") + netpeers::Frame(std::string("\x05\0\0\0\0", 5)));
    ASSERT_TRUE(WaitFor([&] { return bool(sn.End(sid)); }));
    EXPECT_FALSE(sn.End(sid)->ok);
    // A relay refusal ends with what 2, where a far end that leaves midway gives 1.
    EXPECT_EQ(sn.End(sid)->what, 2u);

    const uint32_t rid = On([&] { return receiver->CreateRsvFile(u"c.bin", 1000, 9); });
    ASSERT_EQ(On([&] { return receiver->StartRsvFile(rid, &at, 9, U(inbox.File("c.bin"))); }), 1);
    ASSERT_TRUE(script.WaitFrames(1, 1));
    script.Send(1, netpeers::Frame(std::string("\x82\x01", 2)) + netpeers::Frame(std::string("\x05\0\0\0\0", 5)));
    ASSERT_TRUE(WaitFor([&] { return bool(rn.End(rid)); }));
    EXPECT_FALSE(rn.End(rid)->ok);
    EXPECT_EQ(rn.End(rid)->what, 2u);
    EXPECT_FALSE(fs::exists(inbox.File("c.bin")));
}

TEST_F(FileManagerTest, RefusalsOfBadNamesPathsAndArguments) {
    WriteFile(local.File("d.bin"), "data");
    // Names from the far end stay plain names inside the working folder, or are refused.
    for (const auto& [name, ok] : std::vector<std::pair<std::u16string, bool>>{
             {u"../../x.bin", true}, {u"a\\..\\y.bin", true}, {u"..", false}, {u"", false}, {u"dir/", true}}) {
        // Only the last part of a path counts, so "../../x.bin" is accepted, while ".." and an
        // empty name leave nothing usable.
        EXPECT_EQ(On([&] { return receiver->CreateRsvFile(name, 4, 0) != 0; }), ok);
    }
    // A valid id, so the zeros below come from the save path alone. The same id is used twice
    // because a refused start is expected to leave the transfer unstarted.
    const uint32_t rid = On([&] { return receiver->CreateRsvFile(u"../e.bin", 4, 0); });
    // A folder, or a path in a folder that does not exist, cannot take the file.
    EXPECT_EQ(On([&] { return receiver->StartRsvFile(rid, &relayAddr, 5, U(inbox.Path())); }), 0);
    EXPECT_EQ(On([&] { return receiver->StartRsvFile(rid, &relayAddr, 5, U(inbox.File("no/such/e.bin"))); }), 0);
    EXPECT_EQ(On([&] { return receiver->StartRsvFile(999999, &relayAddr, 5, U(inbox.File("e.bin"))); }), 0);
    // Sends: no relay address, an empty one, a file that is not there.
    uint32_t size = 77;
    tagMcuServerAddr empty;
    EXPECT_EQ(On([&] { return sender->SendFile(U(local.File("d.bin")), size, nullptr); }), 0u);
    EXPECT_EQ(On([&] { return sender->SendFile(U(local.File("d.bin")), size, &empty); }), 0u);
    EXPECT_EQ(On([&] { return sender->SendFile(U(local.File("none")), size, &relayAddr); }), 0u);
    // Positions are 32-bit: a file of 4 GiB (sparse here) is refused.
    {
        std::ofstream(local.File("huge.bin")).close();
        // 0x100000000 is 4294967296, one more than the largest 32-bit value; stored in the 32-bit
        // size it would turn into 0.
        fs::resize_file(local.File("huge.bin"), 0x100000000ull);
        EXPECT_EQ(On([&] { return sender->SendFile(U(local.File("huge.bin")), size, &relayAddr); }), 0u);
        // The refusals must come before a channel is opened at the relay.
        EXPECT_EQ(relay.LiveChannels(), 0u);
    }
    // Channel sends of a missing file and unknown types are refused; unknown ids leave the
    // outputs alone.
    tagCreateFileResult res;
    tagChannelSendRecord missing;
    missing.path = U(local.File("missing.bin"));
    missing.fileChannelId = 77;
    EXPECT_EQ(On([&] { return sender->CreateSendFile(0, &missing, &res); }), 0);
    EXPECT_EQ(On([&] { return sender->CreateSendFile(1, &missing, &res); }), 0);
    EXPECT_EQ(On([&] { return sender->CreateSendFile(3, &missing, &res); }), 0);
    // Arbitrary marks: if they are unchanged after the failed lookup, the outputs were not
    // touched.
    uint32_t done = 5;
    float rate = 2.5f;
    EXPECT_EQ(On([&] { return sender->GetFileProcess(12345, done, rate); }), 0);
    EXPECT_EQ(done, 5u);
    EXPECT_EQ(rate, 2.5f);
    EXPECT_EQ(On([&] { return sender->StopFileTransfer(12345); }), 0);
    EXPECT_EQ(On([&] { return sender->StopSendFile(12345); }), 0);
    EXPECT_EQ(On([&] { return receiver->StopRsvFile(12345); }), 0);
    DestroyFileManager(nullptr);
    loop.Flush();
    // Refusals are told by the return value alone and are never followed by a report.
    EXPECT_TRUE(sn.Notes().empty());
    EXPECT_TRUE(rn.Notes().empty());
}

TEST_F(FileManagerTest, TwoDataChannelTransfersAndADownloadAtOnce) {
    fileserver::FileServer server(store.Path());
    // Different sizes and pattern seeds, so data that ended up in the wrong transfer would show in
    // the comparisons.
    const std::string a = Pattern(500000, 1), b = Pattern(200001, 2), d = Pattern(150000, 3);
    WriteFile(local.File("x.bin"), a);
    WriteFile(local.File("y.bin"), b);
    WriteFile(store.File("z.bin"), d);
    uint32_t s1 = 0, s2 = 0;
    const uint32_t dc1 = Send(local.File("x.bin"), s1), dc2 = Send(local.File("y.bin"), s2);
    ASSERT_TRUE(dc1 && dc2);
    tagFileTransItem item;
    item.fileName = "z.bin";
    item.serverFilePath = "z.bin";
    item.size = uint32_t(d.size());
    item.fileId = 31;
    item.serverAddress = "127.0.0.1";
    item.serverPort = server.Port();
    tagCreateFileResult res, res2;
    ASSERT_EQ(On([&] { return receiver->CreateRsvFile(2, &item, &res); }), 1);
    // Asking twice for the same item before it starts gives one transfer, not two.
    ASSERT_EQ(On([&] { return receiver->CreateRsvFile(2, &item, &res2); }), 1);
    EXPECT_EQ(res.fileChannelId, res2.fileChannelId);
    const uint32_t r1 = On([&] { return receiver->CreateRsvFile(u"x.bin", uint32_t(a.size()), dc1); });
    const uint32_t r2 = On([&] { return receiver->CreateRsvFile(u"y.bin", uint32_t(b.size()), dc2); });
    ASSERT_EQ(On([&] { return receiver->StartRsvFile(r1, &relayAddr, dc1, U(inbox.File("x.bin"))); }), 1);
    ASSERT_EQ(On([&] { return receiver->StartRsvFile(r2, &relayAddr, dc2, U(inbox.File("y.bin"))); }), 1);
    ASSERT_EQ(On([&] { return receiver->StartRsvFile(res.fileChannelId, u"", nullptr); }), 1);  // into the inbox
    // The download depends on the test clock, so each try steps it and then flushes the loop to
    // let the due work run. Waiting without steps could stall the file-server link.
    ASSERT_TRUE(WaitFor([&] {
        if (rn.End(r1) && rn.End(r2) && rn.End(res.fileChannelId)) return true;
        clock.Step();
        loop.Flush();
        return false;
    }));
    for (uint32_t id : {r1, r2, res.fileChannelId}) EXPECT_TRUE(rn.End(id)->ok) << id;
    ASSERT_TRUE(WaitFor([&] { return sn.End(s1) && sn.End(s2); }));
    EXPECT_TRUE(sn.End(s1)->ok && sn.End(s2)->ok);
    EXPECT_EQ(ReadFile(inbox.File("x.bin")), a);
    EXPECT_EQ(ReadFile(inbox.File("y.bin")), b);
    EXPECT_EQ(ReadFile(inbox.File("z.bin")), d);
}

TEST_F(FileManagerTest, UploadThroughTheManager) {
    fileserver::FileServer server(store.Path());
    const std::string content = Pattern(90000, 5);
    WriteFile(local.File("u.bin"), content);
    const std::u16string path = U(local.File("u.bin"));
    tagCreateFileResult res, res2;
    ASSERT_EQ(On([&] { return sender->CreateSendFile(2, &path, &res); }), 1);
    EXPECT_EQ(res.fileSize, content.size());
    tagFileTransItem item;
    item.fileName = "u.bin";
    item.localPathName = local.File("u.bin");
    item.size = uint32_t(content.size());
    item.fileId = 44;
    item.serverAddress = "127.0.0.1";
    item.serverPort = server.Port();
    // Start and second create run in one loop turn, so the upload can't end in between and hand
    // out a new id. A failed start gives 0 and fails the same assertion.
    ASSERT_EQ(On([&] {
                  const int started = sender->StartSendFile(res.fileChannelId, &item);
                  return started == 1 ? sender->CreateSendFile(2, &path, &res2) : 0;
              }),
              1);
    EXPECT_EQ(res2.fileChannelId, res.fileChannelId);
    ASSERT_TRUE(WaitFor([&] {
        if (sn.End(res.fileChannelId)) return true;
        clock.Step();
        loop.Flush();
        return false;
    }));
    EXPECT_TRUE(sn.End(res.fileChannelId)->ok);
    // The server stores the upload under the item's fileId, here 44, not under its name.
    EXPECT_EQ(ReadFile(server.UploadPath(44)), content);
    EXPECT_EQ(On([&] { return sender->StopFileTransfer(res.fileChannelId); }), 0);  // gone
}

TEST_F(FileManagerTest, StopsAndDestructionNotifyNothing) {
    const std::string content = Pattern(3000000, 9);
    WriteFile(local.File("s.bin"), content);
    // The sending ends hold back their blocks, so no receive can finish on its own.
    auto heldSend = [&](BlockPeer& serve, int blocks) {
        serve.content = content;
        serve.serveBlocks = blocks;
        serve.channel->CreateChannel("127.0.0.1", relay.Port());
        return WaitFor([&] { return serve.channelId.load() != 0; });
    };
    {  // Stopped inside its own connection report: nothing more comes.
        BlockPeer serve;
        ASSERT_TRUE(heldSend(serve, 0));
        const uint32_t rid = On([&] { return receiver->CreateRsvFile(u"s.bin", uint32_t(content.size()), serve.channelId); });
        // Calls StopRsvFile from inside the manager's own callback, already on the loop thread, so
        // On() isn't needed. The manager has to cope with losing the transfer it is reporting on.
        rn.onNote = [&](const Note& n) {
            if (n.what == 0) receiver->StopRsvFile(rid);
        };
        ASSERT_EQ(On([&] { return receiver->StartRsvFile(rid, &relayAddr, serve.channelId, U(inbox.File("s.bin"))); }), 1);
        ASSERT_TRUE(WaitFor([&] { return !rn.Notes().empty(); }));
        ASSERT_TRUE(WaitFor([&] { return serve.closed.load(); }));  // the far end saw it go
        loop.Flush();
        EXPECT_EQ(rn.Notes().size(), 1u);
        EXPECT_FALSE(fs::exists(inbox.File("s.bin")));
        // The hook refers to rid, which goes out of scope here, and it would otherwise also run
        // for the next receive.
        rn.onNote = nullptr;
    }
    {  // A running receive: the receiving manager goes midway and says nothing.
        BlockPeer serve;
        ASSERT_TRUE(heldSend(serve, 2));
        const uint32_t rid = On([&] { return receiver->CreateRsvFile(u"s.bin", uint32_t(content.size()), serve.channelId); });
        ASSERT_EQ(On([&] { return receiver->StartRsvFile(rid, &relayAddr, serve.channelId, U(inbox.File("s.bin"))); }), 1);
        // Two notes: the one left from the stopped receive above and this connection. Held() adds
        // that two blocks were served, so the receive is truly midway.
        ASSERT_TRUE(WaitFor([&] { return rn.Notes().size() == 2 && serve.Held(); }));  // its connection report
        loop.Run([&] { DestroyFileManager(receiver); });
        receiver = nullptr;
        ASSERT_TRUE(WaitFor([&] { return serve.closed.load(); }));
        loop.Flush();
        EXPECT_EQ(rn.Notes().size(), 2u);
        EXPECT_FALSE(fs::exists(inbox.File("s.bin")));
    }

    // A stopped send reports nothing, nor does a manager destroyed with a send running.
    uint32_t sid3 = 0, sid4 = 0;
    ASSERT_NE(Send(local.File("s.bin"), sid3), 0u);
    WriteFile(local.File("t.bin"), "t");
    ASSERT_NE(Send(local.File("t.bin"), sid4), 0u);
    // Nobody joined either channel, so both sends are still open and the notes so far are their
    // two connection reports.
    const size_t before = sn.Notes().size();
    ASSERT_EQ(On([&] { return sender->StopSendFile(sid3); }), 1);
    loop.Run([&] { DestroyFileManager(sender); });
    sender = nullptr;
    loop.Flush();
    EXPECT_EQ(sn.Notes().size(), before);
    // Both channels must close at the relay, the stopped send's as well as the one dropped with
    // the manager.
    EXPECT_TRUE(relay.WaitChannels(0));
}

// Uses no fixture and passes no dispatcher, so reports arrive through Qt's event loop on the main
// thread, and only while the test pumps it.
TEST(FileManagerQt, NotifiesThroughTheEventLoop) {
    // QCoreApplication keeps references to argc and argv, so these locals must outlive app.
    int argc = 1;
    char name[] = "xferlib_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    datarelay::Relay relay;
    xfertest::TempDir dir;
    const std::string content = xfertest::Pattern(70000, 4);
    xfertest::WriteFile(dir.File("q.bin"), content);
    const auto main = std::this_thread::get_id();
    Notify sn([&] { return std::this_thread::get_id() == main; });
    Notify rn([&] { return std::this_thread::get_id() == main; });
    IFileManager* s = CreateFileManager(sn);
    IFileManager* r = CreateFileManager(rn);
    ASSERT_TRUE(s && r);
    s->Init(QZ_Base::Utf8ToUnicode(dir.Path()), QZ_Base::Utf8ToUnicode(dir.Path()), nullptr, 1);
    r->Init(QZ_Base::Utf8ToUnicode(dir.Path()), QZ_Base::Utf8ToUnicode(dir.Path()), nullptr, 2);
    tagMcuServerAddr at;
    at.sip0 = "127.0.0.1";
    at.port = relay.Port();
    uint32_t size = 0;
    const uint32_t sid = s->SendFile(QZ_Base::Utf8ToUnicode(dir.File("q.bin")), size, &at);
    ASSERT_NE(sid, 0u);
    // Each try handles the pending Qt events before it checks the condition; a plain wait would
    // block the thread that has to deliver the reports.
    auto pump = [&](const std::function<bool()>& done) {
        return xfertest::WaitFor([&] {
            QCoreApplication::processEvents();
            return done();
        });
    };
    ASSERT_TRUE(pump([&] { return !sn.Notes().empty(); }));
    const uint32_t dc = sn.Notes()[0].channel;
    // size was filled in by SendFile, so the receiver announces the true length of the file.
    const uint32_t rid = r->CreateRsvFile(u"q.bin", size, dc);
    ASSERT_EQ(r->StartRsvFile(rid, &at, dc, QZ_Base::Utf8ToUnicode(dir.File("got.bin"))), 1);
    ASSERT_TRUE(pump([&] { return sn.End(sid) && rn.End(rid); }));
    EXPECT_TRUE(sn.End(sid)->ok && rn.End(rid)->ok);
    for (auto* n : {&sn, &rn})
        for (const auto& x : n->Notes()) EXPECT_TRUE(x.ownerThread);
    EXPECT_EQ(xfertest::ReadFile(dir.File("got.bin")), content);
    DestroyFileManager(s);
    DestroyFileManager(r);
    // No event loop is running that would carry out deferred deletes, so they are forced here
    // while app still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the hidden windows
}

}  // namespace
