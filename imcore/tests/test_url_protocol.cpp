// Links of the URL protocol: the parser, what a link opens, the shared-memory reader and
// the watch thread.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <map>

#include <QString>

#include "UrlProtocol.h"
#include "qzbase/QZSystem.h"
#include "talkhub/ModuleWindow.h"
#include "talkhub/ImSession.h"
#include "qzbase/ShareMemName.h"

using talkhub::tagUrlAction;

namespace {

// Links are run through the real parser and opener against Targets, which writes down each effect
// as a short text, so a test compares lists of strings. The reader is tested on real shared-memory
// areas that MakeArea creates with chosen permission bits. The watch runs its own thread over a
// WatchRig, whose queue takes the place of the area: the thread calls Read and Post, while the
// test fills the queue and waits on the rig's condition. Results of the thread are compared after
// Join.
class Targets : public talkhub::IUrlTargets {
public:
    uint32_t MyUserId() override { return 7; }
    // Returns 0 for an unknown account. The count check keeps operator[] from adding the missing
    // name to the map.
    uint32_t UserIdByAccount(const std::string& a) override { return users.count(a) ? users[a] : 0; }
    uint32_t GroupIdByName(const std::string& n) override { return groups.count(n) ? groups[n] : 0; }
    // An unknown account comes back with userid 0, and the opener leaves it out: "alice;x;bob"
    // becomes 11 and 12.
    tagUserInfo UserByAccount(const std::string& a) override {
        tagUserInfo u;
        u.userid = UserIdByAccount(a);
        u.account = a;
        return u;
    }
    void WindowMessage(uint32_t msg, uintptr_t w, intptr_t l) override {
        // Message, first and second parameter: "1951 3 11" is message 1951 with 3 for a user and
        // the id 11. For a group the 3 is a 1.
        done.push_back(std::to_string(msg) + " " + std::to_string(w) + " " + std::to_string(l));
    }
    void ShowHostWindow() override { done.push_back("host"); }
    void OpenTempGroup(const std::vector<tagUserInfo>& m) override { done.push_back("temp" + Ids(m)); }
    void OpenSmsForUsers(const std::vector<tagUserInfo>& m) override { done.push_back("sms" + Ids(m)); }
    static std::string Ids(const std::vector<tagUserInfo>& m) {
        std::string s;
        // Each id brings its own leading space, so an empty list adds nothing, and a temporary
        // group without known users reads just "temp".
        for (auto& u : m) s += " " + std::to_string(u.userid);
        return s;
    }
    // The keys are in upper case because the parser raises names to upper case before they are
    // looked up.
    std::map<std::string, uint32_t> users{{"ALICE", 11}, {"BOB", 12}, {"ME", 7}};
    std::map<std::string, uint32_t> groups{{"SALES", 30}};
    std::vector<std::string> done;
};

// Fresh targets for each link, so no effect of an earlier one can show up.
std::vector<std::string> Open(const std::u16string& link) {
    Targets t;
    talkhub::OpenFromUrlProtocol(link, t);
    return t.done;
}

TEST(UrlProtocol, LinksOpenWhatTheyName) {
    using V = std::vector<std::string>;
    // An empty want means that the link must have no effect at all. The own account "me" is
    // refused for actions 0 and 2 but accepted for 1.
    struct Case {
        std::u16string link;
        V want;
    } cases[] = {
        {u"velmora://im/?u=alice&t=0", {"1950 11 0"}},
        {u"VELMORA://IM/?U=Alice&T=0", {"1950 11 0"}},
        {u"velmora://Im/?u=alice&t=0", {"1950 11 0"}},
        {u"velmora://im/?u=alice&t=1", {"1951 3 11"}},
        {u"velmora://im/?u=alice&t=2", {"1953 3 11"}},
        {u"velmora://im/?u=alice&t=3", {"1954 11 0"}},
        {u"velmora://im/?u=me&t=0", {}},
        {u"velmora://im/?u=me&t=2", {}},
        {u"velmora://im/?u=me&t=1", {"1951 3 7"}},
        {u"velmora://im/?u=nobody&t=0", {}},
        {u"velmora://im/?u=alice&t=9", {}},
        {u"velmora://group/?u=sales&t=0", {"1948 30 0"}},
        {u"velmora://group/?u=sales&t=1", {"1951 1 30"}},
        {u"velmora://group/?u=sales&t=2", {"1953 1 30"}},
        {u"velmora://group/?u=sales&t=3", {}},
        {u"velmora://group/?u=other&t=0", {}},
        {u"velmora://tempgroup/?u=alice;x;bob&t=0", {"temp 11 12"}},
        {u"velmora://tempgroup/?u=alice;;bob;&t=2", {"temp 11 12"}},
        {u"velmora://tempgroup/?u=x;y&t=0", {"temp"}},
        {u"velmora://tempgroup/?u=alice;bob&t=1", {"sms 11 12"}},
        {u"velmora://tempgroup/?u=alice&t=3", {}},
        {u"velmora://meeting/?u=alice&t=0", {}},
        {u"velmora://im/?SSOTOKEN=abc", {"host"}},
        {u"SSOTOKEN velmora://im/?u=alice&t=0", {}},
        // Missing parts, short texts and garbage.
        {u"velmora://im/?u=alice", {}},
        {u"velmora://im/alice&t=0", {}},
        {u"velmora://im/?u=alice&t=", {}},
        {u"velmora://&t=0?u=alice", {}},
        {u"velmora://?u=a&t=0", {}},
        {u"v?u=&t=0", {}},
        {u"?u=&t=0", {}},
        {u"", {}},
        {u"x", {}},
        {u"http://ex/im/?u=alice&t=0", {}},
        {u"velmora:/im/?u=alice&t=0", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Open(c.link), c.want) << QString::fromStdU16String(c.link).toStdString();
}

TEST(UrlProtocol, ParserCutsKindTargetAndAction) {
    tagUrlAction a = talkhub::ParseUrlProtocol(u"velmora://tempgroup/?u=a;b;c&t=2");
    EXPECT_EQ(a.kind, tagUrlAction::TEMPGROUP);
    EXPECT_EQ(a.accounts, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(a.action, u'2');
    a = talkhub::ParseUrlProtocol(u"velmora://im/?u=\u00e9v\u00e9&t=0");
    // Upper case covers letters beyond ASCII too, and the target is UTF-8.
    EXPECT_EQ(a.target, "\u00c9V\u00c9");
}

// A area of the name with these permission bits and text.
std::u16string AreaName() { return u"qz-test-url-" + QString::number(::getpid()).toStdU16String(); }

void MakeArea(const std::u16string& name, mode_t mode, const std::u16string& text) {
    // Made anew: an area others may write is not opened again.
    ::shm_unlink(QZ_Base::ShareMemObjectName(QString::fromStdU16String(name).toStdString()).c_str());
    void* view = nullptr;
    ASSERT_TRUE(QZ_Base::CreateShareMem(name, &view));
    ASSERT_NE(view, nullptr);
    auto* p = static_cast<char16_t*>(view);
    std::copy(text.begin(), text.end(), p);
    // The zero marks the end of the text in the area.
    p[text.size()] = 0;
    const std::string object = QZ_Base::ShareMemObjectName(QString::fromStdU16String(name).toStdString());
    int fd = ::shm_open(object.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    // The mode is set on the existing object, because a mode given at creation would be cut by the
    // process's umask and 0666 might not arrive in full.
    ASSERT_EQ(::fchmod(fd, mode), 0);
    ::close(fd);
}

TEST(UrlProtocol, ReaderTakesOnlyTheUsersOwnArea) {
    const std::u16string name = AreaName();
    MakeArea(name, 0600, u"QZ:velmora://im/?u=a&t=0");
    std::u16string text;
    EXPECT_TRUE(talkhub::ReadOwnShareMem(name, text));
    EXPECT_EQ(text, u"QZ:velmora://im/?u=a&t=0");
    // Consumed.
    EXPECT_TRUE(talkhub::ReadOwnShareMem(name, text));
    // Reading empties the area but doesn't remove it, so the second read succeeds with no text.
    EXPECT_EQ(text, u"");

    // Write permission for anyone but the owner is enough for a refusal: 0620 gives it to the
    // group alone, 0602 to others alone, 0666 to both.
    for (mode_t mode : {0666, 0620, 0602}) {
        MakeArea(name, mode, u"QZ:velmora://im/?u=b&t=0");
        EXPECT_FALSE(talkhub::ReadOwnShareMem(name, text)) << std::oct << mode;
        EXPECT_EQ(text, u"");
    }
    ::shm_unlink(QZ_Base::ShareMemObjectName(QString::fromStdU16String(name).toStdString()).c_str());
    // A missing area is a failed read, unlike an empty one.
    EXPECT_FALSE(talkhub::ReadOwnShareMem(name, text));
}

// The watch over a queue of texts; each read takes one.
struct WatchRig {
    // Guards texts, posted and reads, which the watch thread and the test share. signedIn is
    // atomic instead, and onPost is set before the thread starts.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::u16string> texts;
    std::vector<std::u16string> posted;
    std::atomic<bool> signedIn{true};
    size_t reads = 0;
    std::function<void()> onPost;

    bool Read(std::u16string& t) {
        std::lock_guard<std::mutex> g(lock);
        ++reads;
        // With nothing queued the read still succeeds with an empty text, like an area that was
        // already consumed.
        t.clear();
        if (!texts.empty()) {
            t = texts.front();
            texts.pop_front();
        }
        changed.notify_all();
        return true;
    }
    void Post(std::u16string t) {
        // Called before the lock is taken, so a hand-over held up here doesn't block others who
        // need the lock.
        if (onPost) onPost();
        std::lock_guard<std::mutex> g(lock);
        posted.push_back(std::move(t));
        changed.notify_all();
    }
    // Waits until the reader has taken every text and read once more.
    bool Drained(size_t after) {
        std::unique_lock<std::mutex> g(lock);
        // An empty queue alone isn't enough, since the last text may still be in processing. The
        // thread reads again only after it has dealt with that text, so one more read proves it
        // done.
        return changed.wait_for(g, std::chrono::seconds(10), [&] { return texts.empty() && reads > after; });
    }
};

TEST(UrlProtocol, WatchHandsOnSignedInLinksAndDropsTheRest) {
    WatchRig rig;
    rig.texts = {u"velmora://im/?u=a&t=0", u"QZ:first", u"qz:lower"};
    rig.signedIn = false;
    talkhub::UrlProtocolWatch watch([&](std::u16string& t) { return rig.Read(t); }, [&] { return rig.signedIn.load(); },
                                    [&](std::u16string t) { rig.Post(std::move(t)); });
    // Queued before Start, while no other thread uses the rig.
    rig.texts.push_back(u"QZ:before sign-in");
    watch.Start(0, 1);
    // Four texts take four reads and the fifth shows the last was dropped. Signing in earlier
    // could let "QZ:before sign-in" through.
    ASSERT_TRUE(rig.Drained(4));
    rig.signedIn = true;
    {
        std::lock_guard<std::mutex> g(rig.lock);
        rig.texts = {u"QZ:velmora://im/?u=a&t=0", u"no prefix", u"QZ:"};
    }
    const size_t reads = rig.reads;
    // Three reads for the three texts and one more to confirm the last.
    ASSERT_TRUE(rig.Drained(reads + 3));
    watch.Join();
    EXPECT_FALSE(watch.Running());
    // Only the first text is handed on, without its "QZ:". A text lacking the prefix and a bare
    // prefix with nothing after it are dropped.
    EXPECT_EQ(rig.posted, (std::vector<std::u16string>{u"velmora://im/?u=a&t=0"}));
}

TEST(UrlProtocol, StopDoesNotWaitForAHandOver) {
    WatchRig rig;
    rig.texts = {u"QZ:link"};
    std::mutex gate;
    // Held by the test from the start, so the hand-over stays blocked until the unlock below.
    gate.lock();
    std::atomic<bool> inPost{false};
    rig.onPost = [&] {
        // Set before waiting for the gate, so the test can tell that the thread is inside the
        // hand-over.
        inPost = true;
        std::lock_guard<std::mutex> g(gate);  // the UI thread is busy
    };
    talkhub::UrlProtocolWatch watch([&](std::u16string& t) { return rig.Read(t); }, [] { return true; },
                                    [&](std::u16string t) { rig.Post(std::move(t)); });
    watch.Start(0, 1);
    // The limit turns a watch that never hands over into a failure instead of an endless wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!inPost && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(inPost);
    // The sign-out's stop returns while the hand-over still runs.
    watch.Stop();
    EXPECT_FALSE(watch.Running());
    // Must come before Join, which would otherwise wait for a thread that is itself waiting for
    // the gate.
    gate.unlock();
    watch.Join();
    // The hand-over already under way is completed despite the stop.
    EXPECT_EQ(rig.posted.size(), 1u);
    const size_t reads = rig.reads;
    // After the stop the thread ends without another read.
    EXPECT_EQ(reads, 1u);
}

}  // namespace
