// The overlay client, the three handlers and the worker against a loopback peer in a
// runtime folder of the test's own.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "iconmark/AskWorker.h"
#include "iconmark/OverlayClient.h"
#include "iconmark/Overlays.h"
#include "iconpeer/IconPeer.h"
#include "qzcloud/IconPipeWire.h"

namespace fs = std::filesystem;
using iconmark::Result;
using iconpeer::Script;

namespace {

// Widens byte by byte, so it is right for ASCII only; other text needs a u"" literal.
std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Gives each test its own runtime folder, a scripted peer and a client whose cache clock stands
// still until the test moves it. Time-outs still run in real time.
class Overlay : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "iconmark-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base = pattern;
        ::setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
        // Only built here, not started: tests that want an answering server call Start themselves,
        // and the others see what happens without one.
        peer = std::make_unique<iconpeer::CIconPeer>(base);
        client.SetClock([this] { return now.load(); });
    }
    void TearDown() override {
        // The peer goes first, while its folder still exists. The owner's rights are then restored
        // in case a test changed the mode, since remove_all has to read the folder.
        peer.reset();
        std::error_code ec;
        fs::permissions(base + "/qz", fs::perms::owner_all, ec);
        fs::remove_all(base, ec);
    }
    int Ask(const std::u16string& path, bool* ok = nullptr) {
        // -1 is no valid state, so a client that returned without setting it would be noticed.
        int state = -1;
        const bool r = client.Ask(path, state);
        if (ok) *ok = r;
        return state;
    }

    std::string base;
    // Atomic because the client reads the clock on whichever thread asks, including the worker's.
    std::atomic<uint64_t> now{1000000};
    std::unique_ptr<iconpeer::CIconPeer> peer;
    iconmark::COverlayClient client;
};

}  // namespace

TEST_F(Overlay, RequestBytesAsTheServerReadsThem) {
    ASSERT_TRUE(peer->Start());
    // CJK and a character outside the basic plane (a surrogate pair).
    const std::u16string path = u"/home/u/同步/報告\U0001F600.txt";
    EXPECT_EQ(Ask(path), 0);
    // 260 units is the longest path that fits. One more is not sent at all, yet the call succeeds
    // with state 0.
    const std::u16string fits(260, u'a'), tooLong(261, u'b');
    bool ok = false;
    EXPECT_EQ(Ask(fits), 0);
    EXPECT_EQ(Ask(tooLong, &ok), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Ask(std::u16string(u"/a\0b", 4)), 0);  // a NUL inside: not asked

    const auto requests = peer->Requests();
    // Of the four questions only the first and the 260-unit one reached the peer.
    ASSERT_EQ(requests.size(), 2u);
    const auto& r = requests[0];
    ASSERT_EQ(r.size(), 528u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r[i], 0);
    // The path starts at byte 4, two bytes per unit with the low byte first.
    for (size_t i = 0; i < path.size(); ++i) {
        EXPECT_EQ(r[4 + 2 * i], uint8_t(path[i] & 0xff)) << i;
        EXPECT_EQ(r[5 + 2 * i], uint8_t(path[i] >> 8)) << i;
    }
    // Eight units of "/home/u/", two characters, a slash and two more make 13, so the pair D83D
    // DE00 sits at units 13 and 14, with its high bytes at 31 and 33.
    EXPECT_EQ(r[5 + 2 * 13], 0xD8);  // the surrogate pair, each unit little-endian
    EXPECT_EQ(r[5 + 2 * 14], 0xDE);
    for (size_t i = 4 + 2 * path.size(); i < 528; ++i) EXPECT_EQ(r[i], 0) << i;
    EXPECT_EQ(peer->Paths(), (std::vector<std::u16string>{path, fits}));
    // The last unit of the longest path starts at byte 4 + 518 = 522; byte 524 after it must still
    // be zero, so the path stays terminated.
    EXPECT_EQ(requests[1][4 + 2 * 259], 'a');
    EXPECT_EQ(requests[1][4 + 2 * 260], 0);
}

TEST_F(Overlay, OneExchangeServesTheThreeHandlers) {
    ASSERT_TRUE(peer->Start());
    peer->SetReply(u"/sync/a.txt", {"4"});
    iconmark::CComplete complete(&client);
    iconmark::CLocked locked(&client);
    iconmark::Cupdating updating(&client);
    EXPECT_EQ(complete.IsMemberOf(u"/sync/a.txt", 0), Result::Ok);
    // The clock has not moved, so this and the next handler are served from the cache and the peer
    // counts one request.
    EXPECT_EQ(locked.IsMemberOf(u"/sync/a.txt", 0), Result::False);
    EXPECT_EQ(updating.IsMemberOf(u"/sync/a.txt", 0), Result::False);
    EXPECT_EQ(peer->RequestCount(), 1u);

    // 2,500 ms later the same path is asked again.
    peer->SetReply(u"/sync/a.txt", {"3"});
    // 2,500 ms is past the 2,000 ms cache, so the new reply shows and the item passes from one
    // handler to another.
    now += 2500;
    EXPECT_EQ(locked.IsMemberOf(u"/sync/a.txt", 0), Result::Ok);
    EXPECT_EQ(peer->RequestCount(), 2u);

    // Missing and one-character paths never reach the peer.
    EXPECT_EQ(complete.IsMemberOf(nullptr, 0), Result::InvalidArg);
    EXPECT_EQ(complete.IsMemberOf(u"/", 0), Result::False);
    EXPECT_EQ(complete.IsMemberOf(u"", 0), Result::False);
    EXPECT_EQ(peer->RequestCount(), 2u);

    int priority = -1;
    for (iconmark::COverlayBase* h : std::initializer_list<iconmark::COverlayBase*>{&complete, &locked, &updating}) {
        // Reset each time, so every handler has to write the 0 itself.
        priority = -1;
        EXPECT_EQ(h->GetPriority(&priority), Result::Ok);
        EXPECT_EQ(priority, 0);
    }
    EXPECT_EQ(complete.GetPriority(nullptr), Result::Pointer);
}

TEST_F(Overlay, RepliesOtherThanTheFourStatesCountAsNone) {
    ASSERT_TRUE(peer->Start());
    struct Case {
        const char* path;
        Script script;
        int state;
        bool ok;
    } cases[] = {
        {"/s/0", {"0"}, 0, true},       {"/s/2", {"2"}, 2, true},
        {"/s/3", {"3"}, 3, true},       {"/s/4", {"4"}, 4, true},
        {"/s/7", {"7"}, 0, true},       {"/s/x", {"x"}, 0, true},
        {"/s/10", {"10"}, 0, true},     {"/s/short4", {"4", true}, 4, true},
        {"/s/empty", {"", true}, 0, false},
        {"/s/oversized", {"44444444444", true}, 0, false},
    };
    // Each case has its own path, so none is answered from the cache. A number outside the known
    // states is a good exchange with state 0, while an empty packet reads like a closed connection
    // and fails, as does one longer than the reply buffer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        peer->SetReply(U(c.path), c.script);
        // Starts as the opposite of what is expected, so a flag that was never written fails the
        // check.
        bool ok = !c.ok;
        EXPECT_EQ(Ask(U(c.path), &ok), c.state);
        EXPECT_EQ(ok, c.ok);
        // A failed exchange must also drop the connection; the oversized case after the empty one
        // therefore begins by connecting again.
        EXPECT_EQ(client.Connected(), c.ok);
    }
}

TEST_F(Overlay, IconPathBesideTheModuleAndNeverPastTheBuffer) {
    char real[PATH_MAX];
    ASSERT_NE(::realpath(QZ_TEST_BIN, real), nullptr);
    // QZ_TEST_BIN has to name the folder of the binary that holds the handlers, because the
    // expected path is built from it.
    const std::string folder = real;
    struct Case {
        iconmark::COverlayBase* handler;
        const char* file;
    };
    iconmark::CComplete complete(&client);
    iconmark::CLocked locked(&client);
    iconmark::Cupdating updating(&client);
    for (const Case& c : {Case{&complete, "Complete.ico"}, Case{&locked, "Locked.ico"}, Case{&updating, "Updating.ico"}}) {
        const std::string expected = folder + "/Res/icons/" + c.file;
        // Eight bytes more than the path and its NUL, filled with a marker so that a write past
        // the stated size shows.
        std::vector<char> buf(expected.size() + 1 + 8, '#');
        int index = -1;
        uint32_t flags = 0;
        // Exactly the size it needs, NUL included.
        ASSERT_EQ(c.handler->GetOverlayInfo(buf.data(), int(expected.size() + 1), &index, &flags), Result::Ok);
        EXPECT_EQ(std::string(buf.data()), expected);
        EXPECT_EQ(index, 0);
        EXPECT_EQ(flags, 3u);
        // One byte short: refused, nothing written past the size.
        std::fill(buf.begin(), buf.end(), '#');
        EXPECT_EQ(c.handler->GetOverlayInfo(buf.data(), int(expected.size()), &index, &flags), Result::InvalidArg);
        // The refused call may write byte 0 to leave an empty string, so the check starts at the
        // first byte beyond the size it was given: the NUL's place and the eight spare bytes.
        for (size_t i = expected.size(); i < buf.size(); ++i) EXPECT_EQ(buf[i], '#');
    }
    char buf[8];
    int index;
    uint32_t flags;
    // Each missing pointer is reported before anything is written. Size 0 has to be refused before
    // the empty string is stored, as there is no room even for the NUL.
    EXPECT_EQ(locked.GetOverlayInfo(nullptr, 8, &index, &flags), Result::Pointer);
    EXPECT_EQ(locked.GetOverlayInfo(buf, 8, nullptr, &flags), Result::Pointer);
    EXPECT_EQ(locked.GetOverlayInfo(buf, 8, &index, nullptr), Result::Pointer);
    EXPECT_EQ(locked.GetOverlayInfo(buf, 0, &index, &flags), Result::InvalidArg);
}

TEST_F(Overlay, NoServerFailsQuickly) {
    ::mkdir((base + "/qz").c_str(), 0700);
    iconmark::CComplete complete(&client);
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    EXPECT_EQ(Ask(u"/sync/a.txt", &ok), 0);
    EXPECT_FALSE(ok);
    // The handler turns the failed question into a plain no.
    EXPECT_EQ(complete.IsMemberOf(u"/sync/b.txt", 0), Result::False);
    // A missing socket is not a full queue, so the client gives up without its pause or a second
    // try.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    // No folder at all.
    ::rmdir((base + "/qz").c_str());
    // The same path fails again instead of coming from the cache, because a failed connect returns
    // before anything is remembered.
    EXPECT_EQ(Ask(u"/sync/a.txt", &ok), 0);
    EXPECT_FALSE(ok);
}

TEST_F(Overlay, FullListenQueueGetsOneShortWaitThenFails) {
    // A listener that never accepts, its queue already full.
    ::mkdir((base + "/qz").c_str(), 0700);
    const std::string path = qzcloud::iconpipe::PipePath();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // On Linux a backlog of 0 still admits one waiting connection, so the single filler below is
    // enough to fill the queue.
    ASSERT_EQ(::listen(listener, 0), 0);
    // Non-blocking, so a queue that is already full makes this connect fail instead of hanging the
    // test.
    const int filler = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    EXPECT_EQ(Ask(u"/sync/a", &ok), 0);
    EXPECT_FALSE(ok);
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower limit shows that the client paused between its two tries, the upper one that it
    // did not go on waiting for the listener.
    EXPECT_GE(took, std::chrono::milliseconds(45));
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    ::close(filler);
    ::close(listener);
}

TEST_F(Overlay, SilentServerTimesOutAndTheFailureIsCached) {
    ASSERT_TRUE(peer->Start());
    client.SetTimeoutMs(200);
    // The last field makes the peer take the request and never reply.
    peer->SetReply(u"/sync/slow", {"4", false, 0, true});
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    EXPECT_EQ(Ask(u"/sync/slow", &ok), 0);
    EXPECT_FALSE(ok);
    // Measured in real time, with 10 ms of slack below the 200 ms limit.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(peer->Connections(), 1);
    // Within 2,000 ms: 0 from the cache, no new exchange (connecting again is allowed).
    now += 1999;
    EXPECT_EQ(Ask(u"/sync/slow", &ok), 0);
    // True this time: the client reconnected and then found the remembered 0, which is 1,999 ms
    // old and so just inside the limit.
    EXPECT_TRUE(ok);
    EXPECT_EQ(peer->RequestCount(), 1u);
    // Another path goes out on the new connection.
    peer->SetReply(u"/sync/quick", {"2"});
    EXPECT_EQ(Ask(u"/sync/quick", &ok), 2);
    EXPECT_TRUE(ok);
    // One connection was lost to the time-out. The second was opened by the cached question and
    // reused for the quick one.
    EXPECT_EQ(peer->Connections(), 2);
}

TEST_F(Overlay, ServerClosingBetweenQuestionsCostsOneReconnect) {
    ASSERT_TRUE(peer->Start());
    peer->SetDefault({"4"});
    // The peer hangs up after one reply, and the client can't notice until it next uses the
    // socket.
    peer->CloseAfter(1);
    bool ok = false;
    EXPECT_EQ(Ask(u"/sync/one", &ok), 4);
    EXPECT_TRUE(ok);
    // The peer has gone: this question fails on the dead connection...
    EXPECT_EQ(Ask(u"/sync/two", &ok), 0);
    // Ask does not retry by itself; it closes the dead socket and reports the failure.
    EXPECT_FALSE(ok);
    // ...and the next one connects again.
    EXPECT_EQ(Ask(u"/sync/three", &ok), 4);
    EXPECT_TRUE(ok);
    EXPECT_EQ(peer->Connections(), 2);
    // The second question was lost with the old connection, so the peer never read it.
    EXPECT_EQ(peer->Paths(), (std::vector<std::u16string>{u"/sync/one", u"/sync/three"}));
}

TEST_F(Overlay, FolderNotOursAloneIsNeverConnected) {
    ASSERT_TRUE(peer->Start());
    // The peer listens and would answer 4 throughout, so state 0 with no connection shows that the
    // folder check refused before connecting.
    peer->SetDefault({"4"});
    const std::string dir = base + "/qz";
    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    // 0755 leaves 055 under the mask and 0710 leaves 010, so a single search bit for the group is
    // enough to be refused.
    std::vector<Case> cases = {
        {"mode 0755", [&] { ::chmod(dir.c_str(), 0755); }},
        {"mode 0710", [&] { ::chmod(dir.c_str(), 0710); }},
    };
    // Giving the folder away needs root.
    if (::getuid() == 0) cases.push_back({"another owner", [&] { ASSERT_EQ(::chown(dir.c_str(), 4321, 4321), 0); }});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        bool ok = true;
        now += 5000;
        EXPECT_EQ(Ask(u"/sync/a", &ok), 0);
        EXPECT_FALSE(ok);
        EXPECT_EQ(peer->Connections(), 0);
        // Owner and mode are both put back, so each case spoils one thing only.
        ASSERT_EQ(::chown(dir.c_str(), ::getuid(), ::getgid()), 0);
        ::chmod(dir.c_str(), 0700);
    }
    // A link to a private folder is not the folder.
    const std::string elsewhere = base + "/elsewhere";
    // The socket moves with its folder and could still be reached through the link; only the check
    // that doesn't follow links stops the client.
    fs::rename(dir, elsewhere);
    fs::create_directory_symlink(elsewhere, dir);
    bool ok = true;
    EXPECT_EQ(Ask(u"/sync/b", &ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(peer->Connections(), 0);
    // Removes the link itself, not the folder it points to.
    fs::remove(dir);
    fs::rename(elsewhere, dir);
    // A bound socket survives the renames, so once the real folder is back the same peer answers
    // over its first connection.
    EXPECT_EQ(Ask(u"/sync/c", &ok), 4);
    EXPECT_EQ(peer->Connections(), 1);
}

TEST_F(Overlay, ThreadsAskOneAtATimeEachGettingItsOwnAnswer) {
    ASSERT_TRUE(peer->Start());
    const int states[] = {0, 2, 3, 4};
    // The 5 ms delay keeps each question open long enough for the others to pile up, so any
    // overlap would show in MaxInFlight.
    for (int i = 0; i < 8; ++i) peer->SetReply(U("/sync/t" + std::to_string(i)), {std::to_string(states[i % 4]), false, 5});
    // Sized beforehand, so each thread writes only its own element and needs no lock.
    std::vector<int> got(8, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { got[i] = Ask(U("/sync/t" + std::to_string(i))); });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], states[i % 4]) << i;
    // Eight different paths, so no answer can come from the cache.
    EXPECT_EQ(peer->RequestCount(), 8u);
    // Holding the client's lock through the whole exchange is what keeps this at 1, and with it
    // each reply matched to its own question.
    EXPECT_EQ(peer->MaxInFlight(), 1);
    EXPECT_EQ(peer->Connections(), 1);
    for (const auto& r : peer->Requests()) EXPECT_EQ(r.size(), 528u);
}

TEST_F(Overlay, WorkerAnswersOnItsThreadAndCancelledQuestionsAreNeverSent) {
    ASSERT_TRUE(peer->Start());
    // Held replies keep the worker on one question until the test lets it go.
    const Script held{"4", false, 0, false, true};
    peer->SetReply(u"/sync/first", held);
    peer->SetReply(u"/sync/kept", {"3"});
    peer->SetReply(u"/sync/late", {"2", false, 0, false, true});
    peer->SetReply(u"/sync/slow", {"4", false, 300});
    std::mutex lock;
    std::vector<std::pair<uint64_t, int>> answers;
    std::atomic<std::thread::id> callbackThread{};
    {
        // In a block of its own, so the destructor has joined the thread before the final checks
        // run.
        iconmark::CAskWorker worker(&client);
        auto record = [&](uint64_t t, bool ok, int s) {
            // Runs on the worker thread while the test reads the same list, hence the lock.
            std::lock_guard<std::mutex> g(lock);
            EXPECT_TRUE(ok);
            callbackThread = std::this_thread::get_id();
            answers.emplace_back(t, s);
        };
        const uint64_t first = worker.AskAsync(u"/sync/first", record);
        // Once the peer has this request, the worker is busy with it, so the next two questions
        // are sure to be still queued.
        ASSERT_TRUE(peer->WaitForRequests(1));
        const uint64_t dropped = worker.AskAsync(u"/sync/dropped", record);
        const uint64_t kept = worker.AskAsync(u"/sync/kept", record);
        EXPECT_NE(first, dropped);
        EXPECT_TRUE(worker.Cancel(dropped));
        // The first Cancel took it out of the queue, so the ticket is no longer found.
        EXPECT_FALSE(worker.Cancel(dropped));
        peer->Release();
        ASSERT_TRUE(peer->WaitForRequests(2));
        // A question being asked when cancelled: sent, but its answer is dropped.
        const uint64_t late = worker.AskAsync(u"/sync/late", record);
        // Makes sure that the question has left the queue, so the cancel below takes the path for
        // a running one.
        ASSERT_TRUE(peer->WaitForRequests(3));
        EXPECT_TRUE(worker.Cancel(late));
        peer->Release();
        // Destroyed with questions queued behind a slow one: joins, the queued never sent.
        worker.AskAsync(u"/sync/slow", record);
        // The worker asks in order, so a fourth request means that the first two callbacks have
        // finished and the cancelled answer has been passed over. The list can then be compared
        // exactly while the slow reply is still 300 ms away.
        ASSERT_TRUE(peer->WaitForRequests(4));
        // These wait behind the slow question until the destructor clears the queue; none may
        // appear among the peer's paths.
        for (int i = 0; i < 5; ++i) worker.AskAsync(U("/sync/queued" + std::to_string(i)), record);
        {
            std::lock_guard<std::mutex> g(lock);
            EXPECT_EQ(answers, (std::vector<std::pair<uint64_t, int>>{{first, 4}, {kept, 3}}));
        }
    }
    EXPECT_NE(callbackThread.load(), std::this_thread::get_id());
    EXPECT_EQ(peer->Paths(),
              (std::vector<std::u16string>{u"/sync/first", u"/sync/kept", u"/sync/late", u"/sync/slow"}));
    std::lock_guard<std::mutex> g(lock);
    // The first, the kept and the slow question: the destructor waited for the slow one, so its
    // answer came before the block ended.
    EXPECT_EQ(answers.size(), 3u);  // the slow one was being asked: its callback ran once
}
