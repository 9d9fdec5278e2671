// The overlay-state sets and the socket that answers them, over a real socket.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "qzcloud/FileIconServer.h"

namespace wire = qzcloud::iconpipe;
namespace fs = std::filesystem;

namespace {

// Checks CFileIconServer both by direct calls, which mark paths and read their state, and by
// AF_UNIX clients that send a path and read the state back. The fixture points XDG_RUNTIME_DIR at
// a temporary folder before any Start, so the socket lands there, and builds a small tree to mark.
// The states are 0 outside the roots, 2 updating, 3 locked and 4 for anything else under a root.
// SeenNotifier gathers the paths the server announces, and Take empties the list so that a check
// sees just what came since the last one.
struct SeenNotifier : IShellNotifier {
    std::mutex lock;
    std::vector<std::u16string> paths;
    void ItemChanged(const std::u16string& p) override {
        std::lock_guard<std::mutex> g(lock);
        paths.push_back(p);
    }
    std::vector<std::u16string> Take() {
        std::lock_guard<std::mutex> g(lock);
        // The exchange happens under the lock, so a path announced meanwhile is neither lost nor
        // returned twice.
        return std::exchange(paths, {});
    }
};

// Widens byte by byte, which gives the right text for ASCII paths only; a multi-byte UTF-8
// character would become several units.
std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

int Connect(const std::string& path) {
    // SOCK_SEQPACKET keeps message boundaries, so one send is one request and one recv is one
    // whole reply.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // With a two-second receive limit, a server that stays silent gives -1 in Ask instead of
    // hanging the test.
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// Sends raw bytes and reads a reply: the state, or -1 when the connection ended.
int Ask(int fd, const void* bytes, size_t n) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE would
    // end the test process.
    if (::send(fd, bytes, n, MSG_NOSIGNAL) != ssize_t(n)) return -1;
    uint8_t reply[64];
    const ssize_t got = ::recv(fd, reply, sizeof reply, 0);
    // 0 means that the server closed the connection, a negative value an error or the timeout;
    // callers see -1 for both.
    if (got <= 0) return -1;
    return wire::ParseReply(reply, size_t(got));
}

int AskPath(int fd, const std::u16string& path) {
    uint8_t req[wire::kRequestSize];
    // -2 keeps a path that does not fit a request apart from -1, a lost connection.
    if (!wire::MakeRequest(path, req, 7)) return -2;
    return Ask(fd, req, sizeof req);
}

class IconServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        base = tmp.path().toStdString();
        ::setenv("XDG_RUNTIME_DIR", (base + "/run").c_str(), 1);
        fs::create_directories(base + "/run");
        root = base + "/sync";
        fs::create_directories(root + "/docs/deep");
        std::ofstream(root + "/docs/deep/a.txt") << "a";
        std::ofstream(root + "/docs/b.txt") << "b";
        std::ofstream(root + "/top.txt") << "t";
        server.SetShellNotifier(&seen);
    }
    // seen is declared after server and therefore destroyed before it, so the server is stopped
    // while its notifier still exists.
    void TearDown() override { server.Stop(); }

    QTemporaryDir tmp;
    std::string base, root;
    CFileIconServer server;
    SeenNotifier seen;
};

}  // namespace

TEST_F(IconServer, StatesFollowTheMarksAndFoldersLeaveUpdatingWhenNothingBelowIs) {
    const auto r = U(root), docs = U(root + "/docs"), deep = U(root + "/docs/deep"), a = U(root + "/docs/deep/a.txt"),
               b = U(root + "/docs/b.txt");
    // Outside every root: 0 even when marked.
    server.MarkLocked(a);
    EXPECT_EQ(server.GetState(a), 0);
    // The trailing slash is dropped: the same root without it counts as a duplicate on the next
    // line.
    EXPECT_TRUE(server.AddRoot(r + u"/"));
    EXPECT_FALSE(server.AddRoot(r));
    // The lock set before the root existed was kept and shows as soon as the root covers the path.
    EXPECT_EQ(server.GetState(a), 3);
    EXPECT_EQ(server.GetState(r), 4);
    EXPECT_EQ(server.GetState(U(root + "x")), 0);  // a sibling sharing the root's prefix

    // Updating climbs to the root; a later mark of the same path changes nothing above it.
    seen.Take();
    EXPECT_TRUE(server.MarkUpdating(a));
    // The item is announced first, then its parents upwards, ending with the root.
    EXPECT_EQ((std::vector<std::u16string>{a, deep, docs, r}), seen.Take());
    EXPECT_TRUE(server.MarkUpdating(b));
    // docs is already updating because of a, so the climb from b stops there and b alone is
    // announced.
    EXPECT_EQ(std::vector<std::u16string>{b}, seen.Take());
    for (const auto& p : {a, deep, docs, r}) EXPECT_EQ(server.GetState(p), 2);
    // a done: deep has nothing below, docs still has b.
    server.MarkDone(a);
    EXPECT_EQ((std::vector<std::u16string>{a, deep}), seen.Take());
    EXPECT_EQ(server.GetState(deep), 4);
    EXPECT_EQ(server.GetState(docs), 2);
    // b locked: docs and the root leave updating too.
    server.MarkLocked(b);
    EXPECT_EQ(server.GetState(b), 3);
    // b was the last updating item below docs, and a lock ends updating just as MarkDone does.
    EXPECT_EQ(server.GetState(docs), 4);
    EXPECT_EQ(server.GetState(r), 4);
    // Locked until a later MarkDone (or MarkUpdating) of the same path.
    server.MarkDone(b);
    EXPECT_EQ(server.GetState(b), 4);
    server.MarkLocked(b);
    server.MarkUpdating(b);
    // MarkUpdating replaces the lock, so the state is 2 and not 3.
    EXPECT_EQ(server.GetState(b), 2);

    // Missing items and relative paths are not marked; case-differing paths are two entries.
    EXPECT_FALSE(server.MarkUpdating(U(root + "/missing")));
    EXPECT_FALSE(server.MarkUpdating(u"docs/b.txt"));
    // The upper-case path still lies under the root but carries no mark, so it gets 4 while b
    // itself is at 2. It need not exist on disk.
    EXPECT_EQ(server.GetState(U(root + "/DOCS/B.TXT")), 4);
    // Here the root part itself differs in case, so the path is outside every root.
    EXPECT_EQ(server.GetState(U(base + "/SYNC/top.txt")), 0);

    server.RemoveRoot(r);
    EXPECT_EQ(server.GetState(b), 0);
    EXPECT_EQ(seen.Take().back(), r);
}

TEST_F(IconServer, AnswersOverTheSocketAndSurvivesBadClients) {
    ASSERT_TRUE(server.Start());
    const std::string path = server.SocketPath();
    EXPECT_EQ(path, wire::PipePath());
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::lstat(wire::RuntimeFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    server.AddRoot(U(root));
    server.MarkUpdating(U(root + "/top.txt"));
    const int fd = Connect(path);
    ASSERT_GE(fd, 0);
    // Many pairs on one connection.
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(AskPath(fd, U(root + "/top.txt")), 2);
        // top.txt is updating, but that passes to its parents and not to its sibling docs.
        EXPECT_EQ(AskPath(fd, U(root + "/docs")), 4);
        EXPECT_EQ(AskPath(fd, u"/elsewhere"), 0);
    }
    // A path of the full 260 units, and a short request that ends in its NUL.
    const std::u16string longPath = U(root) + u"/" + std::u16string(259 - root.size(), u'x');
    // The root, one slash and 259 minus the root's length in x add up to 260 units. The file does
    // not exist; lying under the root is enough for 4.
    EXPECT_EQ(AskPath(fd, longPath), 4);
    // Four leading bytes, then two little-endian 16-bit units: the slash and the NUL. The path "/"
    // is outside the root, hence 0.
    uint8_t shortReq[4 + 2 * 2] = {0, 0, 0, 0, '/', 0, 0, 0};
    EXPECT_EQ(Ask(fd, shortReq, sizeof shortReq), 0);
    // No NUL within the request: 0.
    uint8_t full[wire::kRequestSize];
    std::memset(full, 'a', sizeof full);
    EXPECT_EQ(Ask(fd, full, sizeof full), 0);
    // Three bytes do not even fill the four that precede the path, yet the client gets an answer
    // and stays connected.
    EXPECT_EQ(Ask(fd, full, 3), 0);

    // A 600-byte message closes only its own connection.
    const int other = Connect(path);
    ASSERT_GE(other, 0);
    uint8_t big[600] = {};
    EXPECT_EQ(Ask(other, big, sizeof big), -1);
    ::close(other);
    EXPECT_EQ(AskPath(fd, U(root + "/top.txt")), 2);
    ::close(fd);
}

TEST_F(IconServer, RefusesThe65thClientAndStopsWithClientsConnected) {
    ASSERT_TRUE(server.Start());
    server.AddRoot(U(root));
    std::vector<int> fds;
    for (int i = 0; i < CFileIconServer::kMaxClients; ++i) {
        fds.push_back(Connect(server.SocketPath()));
        ASSERT_GE(fds.back(), 0);
        // A connect can succeed while the client still waits in the listen queue; a reply proves
        // that the server has accepted it and counted it.
        ASSERT_EQ(AskPath(fds.back(), U(root)), 4);
    }
    const int extra = Connect(server.SocketPath());
    // The kernel completes the connect by itself, so the refusal shows only when the first request
    // finds the connection closed.
    ASSERT_GE(extra, 0);
    EXPECT_EQ(AskPath(extra, U(root)), -1);
    ::close(extra);
    EXPECT_EQ(server.ClientCount(), CFileIconServer::kMaxClients);
    // One leaves: once the server has seen it go, a new one is served.
    ::close(fds.back());
    fds.pop_back();
    // The count drops once the server notices the close, so it is polled for at least 10 seconds
    // (10000 sleeps of 1 ms) before the test gives up.
    for (int i = 0; i < 10000 && server.ClientCount() >= CFileIconServer::kMaxClients; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_LT(server.ClientCount(), CFileIconServer::kMaxClients);
    const int again = Connect(server.SocketPath());
    EXPECT_EQ(AskPath(again, U(root)), 4);
    ::close(again);

    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(server.Stop());
    // Stop must end the open connections itself; waiting for these clients to leave would never
    // finish, as they close further down.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_EQ(AskPath(fds.front(), U(root)), -1);
    for (int fd : fds) ::close(fd);
    // Stop also removes the socket's name from the folder.
    EXPECT_NE(::access((base + "/run/qz/QZFileIconPipe").c_str(), F_OK), 0);
    // The sets survive a restart.
    ASSERT_TRUE(server.Start());
    const int fd = Connect(server.SocketPath());
    EXPECT_EQ(AskPath(fd, U(root)), 4);
    ::close(fd);
}

TEST_F(IconServer, RefusesARuntimeFolderOpenToOthersAndAStrangerAtTheSocketName) {
    fs::create_directories(base + "/run/qz");
    ::chmod((base + "/run/qz").c_str(), 0755);
    EXPECT_FALSE(server.Start());
    ::chmod((base + "/run/qz").c_str(), 0700);
    std::ofstream(base + "/run/qz/QZFileIconPipe") << "not a socket";
    // An ordinary file under the socket's name makes Start fail instead of being replaced; it has
    // to be removed first.
    EXPECT_FALSE(server.Start());
    fs::remove(base + "/run/qz/QZFileIconPipe");
    EXPECT_TRUE(server.Start());
    // A second server leaves the live one alone.
    CFileIconServer other;
    EXPECT_FALSE(other.Start());
    const int fd = Connect(server.SocketPath());
    // No root was added, so the state is 0; that an answer comes at all shows that the first
    // server still owns the name.
    EXPECT_EQ(AskPath(fd, U(root)), 0);
    ::close(fd);
}

TEST(IconPipeWire, RequestReaderTakesThePathUpToItsNul) {
    uint8_t req[wire::kRequestSize];
    ASSERT_TRUE(wire::MakeRequest(u"/a/\u4e2d.txt", req));
    std::u16string path;
    ASSERT_TRUE(wire::ReadRequestPath(req, sizeof req, path));
    EXPECT_EQ(path, u"/a/\u4e2d.txt");
    // 261 units is one more than the 260 a request can carry.
    EXPECT_FALSE(wire::MakeRequest(std::u16string(261, u'a'), req));
    EXPECT_FALSE(wire::ReadRequestPath(req, sizeof req + 1, path));
    // Five bytes leave a single byte after the leading four, which is half a unit and no path.
    EXPECT_FALSE(wire::ReadRequestPath(req, 5, path));
    uint8_t reply[wire::kReplySize];
    wire::MakeReply(3, reply);
    // The reply holds the digit as a character, not the number 3, followed by a zero byte.
    EXPECT_EQ(reply[0], '3');
    EXPECT_EQ(reply[1], 0);
    EXPECT_EQ(wire::ParseReply(reply, sizeof reply), 3);
}
