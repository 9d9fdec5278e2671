// The pipe endpoint on a local socket, and the store's pipe hooks.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "KbFixture.h"
#include "global/DBProcess.h"
#include "global/RvNamePipe.h"
#include "qzbase/QZPath.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a runtime directory of its own, because the endpoint places its socket below
// XDG_RUNTIME_DIR. Sockets of other programs or tests therefore cannot take the name, and the old
// value is put back afterwards.
class PipeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into its argument, so this has to be a writable array and
        // not a pointer to a literal.
        char templ[] = "/tmp/qzpipeXXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        base = templ;
        fs::create_directories(base + "/run");
        ::chmod((base + "/run").c_str(), 0700);
        // The value is copied before setenv runs, since the pointer from getenv may not survive
        // the change.
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved = old;
        ::setenv("XDG_RUNTIME_DIR", (base + "/run").c_str(), 1);
    }
    void TearDown() override {
        if (saved.empty())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        fs::remove_all(base);
    }
    // Waits (bounded) until the endpoint holds n blocks.
    static bool WaitBlocks(const CRvNamePipe& p, size_t n) {
        // Blocks arrive on the reader's side at their own pace, so this polls up to 2000 times
        // with a pause of 1 ms, about two seconds or a little more. The condition is tested again
        // after the loop because the loop also ends when time runs out.
        for (int i = 0; i < 2000 && p.QueuedBlocks() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return p.QueuedBlocks() >= n;
    }
    static bool WaitConnected(const CRvNamePipe& p) {
        for (int i = 0; i < 2000 && !p.IsConnected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return p.IsConnected();
    }
    std::string base, saved;
};

// Only the last part of this name is used for the file: "QZTestPipe" inside the qz directory of
// the runtime directory.
const std::u16string kName = u"\\\\.\\Pipe\\QZTestPipe";

TEST_F(PipeTest, OneServerPerNameAndStaleFilesReplaced) {
    const std::string path = CRvNamePipe::SocketPath(kName);
    ASSERT_EQ(path, base + "/run/qz/QZTestPipe");
    CRvNamePipe first, second;
    ASSERT_TRUE(first.CreateNamePipe(kName));
    // lstat does not follow links, so the check is on the file itself.
    struct stat st{};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(first.CreateNamePipe(kName));   // already open on this object
    EXPECT_FALSE(second.CreateNamePipe(kName));  // a live listener keeps the name
    EXPECT_TRUE(first.CloseNamePipe());
    EXPECT_FALSE(fs::exists(path));

    // A socket file left by a server that died is replaced.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path is 35 characters long here, well within sun_path. A longer base directory would
    // need a length check before this copy.
    std::strcpy(addr.sun_path, path.c_str());
    // bind creates the socket file, and closing the descriptor does not remove it, which is just
    // what a dead server leaves. The qz directory is still there from the first server.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_TRUE(second.CreateNamePipe(kName));
    // A plain file of that name is not taken for a socket.
    second.CloseNamePipe();
    { FILE* f = std::fopen(path.c_str(), "w"); std::fclose(f); }
    CRvNamePipe third;
    // Replacing stale files stops at sockets: the create fails and leaves the plain file in place.
    EXPECT_FALSE(third.CreateNamePipe(kName));
    EXPECT_TRUE(fs::is_regular_file(path));
}

TEST_F(PipeTest, MessagesArriveInPaddedBlocksBothWays) {
    CRvNamePipe server, client;
    ASSERT_TRUE(server.CreateNamePipe(kName));
    // The filler is not zero, so the zeros found after the message must have been written by the
    // receive.
    std::vector<uint8_t> out(CRvNamePipe::kBlockSize, 0xEE);
    // An arbitrary value that shows a receive without a block leaves the length alone.
    int32_t length = 77;
    EXPECT_FALSE(server.ReciveFromPipe(out.data(), length));
    EXPECT_EQ(length, 77);

    ASSERT_TRUE(client.ConnectToPipe(kName, true));
    ASSERT_TRUE(WaitConnected(server));
    ASSERT_TRUE(client.SendToPipe("0123456789", 10));
    ASSERT_TRUE(WaitBlocks(server, 1));
    ASSERT_TRUE(server.ReciveFromPipe(out.data(), length));
    // The length is that of the block and not of the message: ten bytes were sent and 1024 come
    // back. A reader has to find the end of the message in the data itself.
    EXPECT_EQ(length, 1024);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), 10), "0123456789");
    for (int i = 10; i < 1024; ++i) ASSERT_EQ(out[size_t(i)], 0) << i;
    EXPECT_FALSE(server.ReciveFromPipe(out.data(), length));

    // 3000 bytes need three blocks: two full ones take 2048, the third holds 952 and is filled up
    // with 72 zeros, 3072 in all.
    std::string big(3000, 0);
    for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
    ASSERT_TRUE(client.SendToPipe(big.data(), int32_t(big.size())));
    ASSERT_TRUE(WaitBlocks(server, 3));
    // The wait above ends as soon as three blocks are there; this pause gives a surplus fourth one
    // time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(server.QueuedBlocks(), 3u);
    std::string got;
    while (server.ReciveFromPipe(out.data(), length)) got.append(reinterpret_cast<char*>(out.data()), size_t(length));
    EXPECT_EQ(got.size(), 3072u);
    EXPECT_EQ(got.substr(0, 3000), big);
    EXPECT_EQ(got.substr(3000), std::string(72, '\0'));

    // The server answers its client.
    ASSERT_TRUE(server.SendToPipe("pong", 4));
    ASSERT_TRUE(WaitBlocks(client, 1));
    ASSERT_TRUE(client.ReciveFromPipe(out.data(), length));
    // The string is built up to the first zero, which the padding supplies after the four letters.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data())), "pong");

    // The client leaves; the server waits for the next one.
    client.CloseNamePipe();
    // The server notices the departure a little later, so this polls like the helpers, with the
    // condition reversed.
    for (int i = 0; i < 2000 && server.IsConnected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(server.IsConnected());
    EXPECT_FALSE(server.SendToPipe("x", 1));
    CRvNamePipe next;
    ASSERT_TRUE(next.ConnectToPipe(kName, true));
    ASSERT_TRUE(WaitConnected(server));
    ASSERT_TRUE(next.SendToPipe("again", 5));
    ASSERT_TRUE(WaitBlocks(server, 1));
}

TEST_F(PipeTest, ConnectingToNobodyFailsAfterItsWaits) {
    CRvNamePipe client;
    int waits = 0;
    // The pauses are counted and not slept, so the test does not spend the eight seconds.
    client.SetSleeper([&](int ms) {
        EXPECT_EQ(ms, 1000);
        ++waits;
    });
    // With true the client tries without pausing; with false it goes through the full series.
    EXPECT_FALSE(client.ConnectToPipe(kName, true));
    EXPECT_EQ(waits, 0);
    EXPECT_FALSE(client.ConnectToPipe(kName, false));
    EXPECT_EQ(waits, 8);  // nine waits with a pause between them
    // A closed client reconnects on send, and fails when nobody listens.
    EXPECT_FALSE(client.SendToPipe("x", 1));

    CRvNamePipe server;
    ASSERT_TRUE(server.CreateNamePipe(kName));
    // No name is passed here, so the client connects to the one from its earlier attempts.
    EXPECT_TRUE(client.SendToPipe("late", 4));
    ASSERT_TRUE(WaitBlocks(server, 1));
}

TEST_F(PipeTest, CloseStopsTheReaderAtOnce) {
    CRvNamePipe server, client;
    ASSERT_TRUE(server.CreateNamePipe(kName));
    ASSERT_TRUE(client.ConnectToPipe(kName, true));
    ASSERT_TRUE(WaitConnected(server));
    ASSERT_TRUE(client.SendToPipe("kept", 4));
    // The block must have arrived before the close; otherwise the check for an empty queue would
    // pass without anything having been dropped.
    ASSERT_TRUE(WaitBlocks(server, 1));
    for (CRvNamePipe* p : {&client, &server}) {
        // The steady clock does not jump when the system time is set, so the limit of 500 ms
        // measures only the close.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(p->CloseNamePipe());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        EXPECT_FALSE(p->IsReading());
        EXPECT_EQ(p->QueuedBlocks(), 0u);
        // Closing an endpoint that is already closed also counts as success.
        EXPECT_TRUE(p->CloseNamePipe());
    }
}

TEST_F(PipeTest, StoreHooksTouchNoPipe) {
    // The store is made inside the test and not in the fixture, so it starts after SetUp has
    // redirected the runtime directory.
    kbfixture::StoreEnv env;
    CDBProcess* store = env.Store();
    // The hook reports success although no reader runs afterwards, as the check on IsReading
    // shows.
    EXPECT_TRUE(store->CreateRVReadPipe());
    EXPECT_FALSE(store->QZSendPipeString(u"hello"));
    store->QZProcessPipeData(u"hello");
    store->RVSendPipeString(u"hello");
    store->QZConnectRVPipe();
    store->QZReConnectRVPipe();
    store->QZNotifyRV(1);
    store->ChangeRVDBState(true);
    EXPECT_FALSE(store->RvPipe().IsReading());
    // is_empty throws for a path that does not exist, so existence is tested first.
    EXPECT_TRUE(!fs::exists(base + "/run/qz") || fs::is_empty(base + "/run/qz"));
}

}  // namespace
