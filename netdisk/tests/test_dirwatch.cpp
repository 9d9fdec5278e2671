// The directory watcher on real inotify, each wait bounded.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "qzbase/QZText.h"
#include "qzcloud/DirWatch.h"
#include "ScriptedWatch.h"

namespace fs = std::filesystem;

namespace {

// The lock guards the list because events are appended by the watcher's callbacks while the test
// thread waits on it or empties it. The root is read without the lock, so it must be set before
// the watch starts.
struct Seen {
    std::mutex lock;
    std::condition_variable wake;
    std::vector<std::string> events;  // "code first [second]", relative to the root
    std::string root;
    // A rename of a.doc to b.doc under the root becomes "4 a.doc b.doc"; an event without a second
    // path has just the code and one path.
    bool On(tagWatchEvent* e) {
        auto rel = [&](CSyncPath& p) {
            std::string s = QZ_Base::UnicodeToUtf8(p.GetLocal());
            // The slash belongs to the comparison, so a sibling such as ".../Sync2/x" is not cut
            // as if it lay under ".../Sync". A path outside the root stays absolute, which the
            // tests with a second root rely on.
            return s.compare(0, root.size() + 1, root + "/") == 0 ? s.substr(root.size() + 1) : s;
        };
        std::string line = std::to_string(e->code) + " " + rel(e->path);
        if (!QZ_Base::UnicodeToUtf8(e->second.GetLocal()).empty()) line += " " + rel(e->second);
        std::lock_guard<std::mutex> g(lock);
        events.push_back(line);
        wake.notify_all();
        return true;
    }
    // Waits until `line` came (true), at most 5 s.
    bool WaitFor(const std::string& line) {
        std::unique_lock<std::mutex> g(lock);
        // The predicate looks through the whole list before it sleeps, so a line that came before
        // the call is found too. The line stays in the list until Take.
        return wake.wait_for(g, std::chrono::seconds(5),
                             [&] { return std::find(events.begin(), events.end(), line) != events.end(); });
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> g(lock);
        // Emptying the list keeps a later WaitFor from being satisfied by an equal line of an
        // earlier step.
        return std::exchange(events, {});
    }
};

// The temporary stream is closed at the end of the statement, so the file is complete and closed
// when Write returns.
void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class DirWatch : public ::testing::Test {
protected:
    void SetUp() override {
        // The tree exists before the watch starts, so its creation raises no events. Both folders
        // lie in one temporary directory, which lets fs::rename move files between them.
        fs::create_directories(root + "/sub");
        fs::create_directories(outside);
        seen.root = root;
        watch.Listeners().Add(CDelegate<Seen, tagWatchEvent>(&seen, &Seen::On));
        // Pass requests go into the same list as the events, with the absolute root, so WaitFor
        // and the condition variable serve both.
        watch.SetPassRequest([this](const std::string& r) {
            std::lock_guard<std::mutex> g(seen.lock);
            seen.events.push_back("pass " + r);
            seen.wake.notify_all();
        });
        ASSERT_TRUE(watch.AddWatch(QZ_Base::Utf8ToUnicode(root)));
        ASSERT_TRUE(watch.Start());
    }
    // A marker file ends each step: everything before it has been read.
    void Settle(const std::string& tag) {
        // Give a fresh tag to each step: with a used one, a leftover marker line could end the
        // wait too early.
        Write(root + "/mark-" + tag, "m");
        ASSERT_TRUE(seen.WaitFor("5 mark-" + tag));
    }
    // The order of the members matters: root and outside are built from dir, and watch, declared
    // last, is destroyed first, while the Seen that its callbacks write to still exists.
    QTemporaryDir dir;
    std::string root = dir.path().toStdString() + "/Sync";
    std::string outside = dir.path().toStdString() + "/elsewhere";
    Seen seen;
    CDirWatchImpl watch;
};

// Drops both lines of a marker, for example "1 mark-0" and "5 mark-0", so that the step's own
// events remain.
std::vector<std::string> Without(std::vector<std::string> v, const std::string& tag) {
    std::erase_if(v, [&](const std::string& s) { return s.find("mark-" + tag) != std::string::npos; });
    return v;
}

}  // namespace

TEST_F(DirWatch, EachLocalChangeRaisesItsCode) {
    struct Row {
        const char* name;
        std::function<void(const std::string& root, const std::string& outside)> act;
        std::vector<std::string> expected;
    };
    // The rows share one directory and run in order, each starting from what the previous ones
    // left: "rename" needs the a.doc of "create". The codes show as 0 folder created, 1 file
    // created, 2 removed, 3 folder renamed, 4 file renamed, 5 written. Names ending in .tmp or
    // starting with "~" stay silent until a rename gives them a real name.
    const std::vector<Row> rows = {
        {"create", [](auto& r, auto&) { Write(r + "/a.doc", "x"); }, {"1 a.doc", "5 a.doc"}},
        {"rewrite", [](auto& r, auto&) { Write(r + "/a.doc", "yy"); }, {"5 a.doc"}},
        {"rename", [](auto& r, auto&) { fs::rename(r + "/a.doc", r + "/b.doc"); }, {"4 a.doc b.doc"}},
        {"tmp to real", [](auto& r, auto&) { Write(r + "/c.tmp", "t"), fs::rename(r + "/c.tmp", r + "/c.doc"); },
         {"4 c.tmp c.doc"}},
        {"real to tmp", [](auto& r, auto&) { fs::rename(r + "/c.doc", r + "/c.tmp"); }, {}},
        {"tilde", [](auto& r, auto&) { Write(r + "/~a.doc", "t"); }, {}},
        {"save by rename over the target",
         [](auto& r, auto&) { Write(r + "/b.doc.tmp", "new"), fs::rename(r + "/b.doc.tmp", r + "/b.doc"); },
         {"4 b.doc.tmp b.doc"}},
        {"delete", [](auto& r, auto&) { fs::remove(r + "/b.doc"); }, {"2 b.doc"}},
        {"move within", [](auto& r, auto&) { Write(r + "/m.doc", "m"), fs::rename(r + "/m.doc", r + "/sub/m.doc"); },
         {"1 m.doc", "5 m.doc", "4 m.doc sub/m.doc"}},
        {"move out", [](auto& r, auto& o) { fs::rename(r + "/sub/m.doc", o + "/m.doc"); }, {"2 sub/m.doc"}},
        {"move in", [](auto& r, auto& o) { fs::rename(o + "/m.doc", r + "/in.doc"); }, {"1 in.doc"}},
        {"move out and a new file under the name",
         [](auto& r, auto& o) { fs::rename(r + "/in.doc", o + "/in.doc"), Write(r + "/in.doc", "new"); },
         {"2 in.doc", "1 in.doc", "5 in.doc"}},
        {"new folder with a file at once",
         [](auto& r, auto&) {
             // The file may exist before the new folders are watched, so it can be found by the
             // scan, by the watch or by both; order and repeats are not fixed.
             fs::create_directories(r + "/n/deep");
             Write(r + "/n/deep/f.txt", "f");
         },
         {}},
        {"folder rename", [](auto& r, auto&) { fs::rename(r + "/n", r + "/n2"); }, {"3 n n2"}},
        {"inside a renamed folder", [](auto& r, auto&) { Write(r + "/n2/deep/g.txt", "g"); },
         {"1 n2/deep/g.txt", "5 n2/deep/g.txt"}},
        {"folder delete", [](auto& r, auto&) { fs::remove_all(r + "/n2"); }, {}},
    };
    int step = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.act(root, outside);
        const std::string tag = std::to_string(step++);
        Settle(tag);
        // An unpaired move is reported after a quiet moment, maybe after the marker.
        for (const auto& want : row.expected) EXPECT_TRUE(seen.WaitFor(want)) << want;
        auto got = Without(seen.Take(), tag);
        if (std::string(row.name) == "new folder with a file at once") {
            // Seen by the watch or by the scan that follows it, at least once each.
            for (const char* want : {"0 n", "0 n/deep", "1 n/deep/f.txt"})
                EXPECT_NE(std::find(got.begin(), got.end(), want), got.end()) << want;
            continue;
        }
        if (std::string(row.name) == "folder delete") {
            // Removals of the nested entries may be listed as well; the row insists just on the
            // top folder.
            EXPECT_NE(std::find(got.begin(), got.end(), "2 n2"), got.end());
            continue;
        }
        // The whole list is compared, so an extra, repeated or reordered event fails the row. For
        // rows that expect nothing, the marker is the proof that the change was read.
        EXPECT_EQ(got, row.expected);
    }
}

TEST_F(DirWatch, ALostRootStopsBeingWatchedWithoutEvents) {
    Write(root + "/a.txt", "a");
    ASSERT_TRUE(seen.WaitFor("5 a.txt"));
    seen.Take();
    fs::rename(root, outside + "/Sync");
    // The loss of a root raises no event to wait for, so the list of roots is polled, for at most
    // 500 times 10 ms, or 5 s.
    for (int i = 0; i < 500 && !watch.Roots().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(watch.Roots().empty());
    Write(outside + "/Sync/b.txt", "b");
    // Stopping first makes the list final before it is checked.
    EXPECT_TRUE(watch.Stop());
    // Nothing of the moved root became a removal.
    for (const auto& e : seen.Take()) EXPECT_NE(e.rfind("2 ", 0), 0u) << e;
}

TEST_F(DirWatch, StopJoinsAtOnceAndRootsComeAndGo) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(watch.Stop());
    // Woken by its eventfd, not by a poll interval (bounded loosely for a loaded machine).
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    EXPECT_FALSE(watch.Started());
    EXPECT_FALSE(watch.AddWatch(QZ_Base::Utf8ToUnicode(root)));  // once
    EXPECT_FALSE(watch.AddWatch(QZ_Base::Utf8ToUnicode(dir.path().toStdString() + "/missing")));
    // The link points to an existing folder, so the refusal is due to its being a link and not to
    // a missing target.
    fs::create_symlink(root, dir.path().toStdString() + "/link");
    EXPECT_FALSE(watch.AddWatch(QZ_Base::Utf8ToUnicode(dir.path().toStdString() + "/link")));
    ASSERT_TRUE(watch.Start());
    EXPECT_TRUE(watch.AddWatch(QZ_Base::Utf8ToUnicode(outside)));  // restarts with both
    Write(outside + "/o.txt", "o");
    EXPECT_TRUE(seen.WaitFor("5 " + outside + "/o.txt"));
    EXPECT_TRUE(watch.RemoveWatch(QZ_Base::Utf8ToUnicode(outside)));
    Settle("after");
}

// Synchronisation adds roots from its worker while the window removes them from the UI
// thread: each restart of the thread is whole, and the watcher still reports afterwards.
TEST_F(DirWatch, RootsAddedAndRemovedFromTwoThreadsLeaveOneWorkingThread) {
    std::vector<std::string> roots;
    for (int i = 0; i < 4; ++i) {
        roots.push_back(dir.path().toStdString() + "/r" + std::to_string(i));
        fs::create_directories(roots.back());
    }
    // A start of 0 takes roots 0 and 2, a start of 1 takes 1 and 3. The threads share no root, so
    // what they contend for is the watcher's own state.
    auto churn = [&](int first) {
        for (int round = 0; round < 40; ++round)
            for (int i = first; i < 4; i += 2) {
                watch.AddWatch(QZ_Base::Utf8ToUnicode(roots[i]));
                watch.RemoveWatch(QZ_Base::Utf8ToUnicode(roots[i]));
            }
    };
    std::thread other(churn, 1);
    churn(0);
    other.join();
    EXPECT_TRUE(watch.Started());
    EXPECT_EQ(watch.Roots(), std::vector<std::string>{root});
    Settle("after");
    EXPECT_TRUE(watch.AddWatch(QZ_Base::Utf8ToUnicode(roots[2])));
    Write(roots[2] + "/late.txt", "l");
    EXPECT_TRUE(seen.WaitFor("5 " + roots[2] + "/late.txt"));
}

TEST_F(DirWatch, AnOverflowAsksForAPassAndAShortWatchLimitForTimedOnes) {
    // Takes the lock itself, so it must not be called while the test holds it; the wait for three
    // passes below counts inline for that reason.
    auto passes = [&] {
        std::lock_guard<std::mutex> g(seen.lock);
        return std::count(seen.events.begin(), seen.events.end(), "pass " + root);
    };
    auto script = std::make_shared<watchtest::WatchScript>();
    // The source is replaced while the watcher is stopped, so no running thread still reads from
    // the old one.
    ASSERT_TRUE(watch.Stop());
    watch.SetSource(std::make_unique<watchtest::ScriptedWatchSource>(script));
    ASSERT_TRUE(watch.Start());
    // The queue loses the records of a write; the overflow record that follows asks for a pass.
    script->drop = true;
    Write(root + "/lost.doc", "x");
    // Writing a new file gives a creation and a closing record. Dropping goes on until two are
    // lost, or a late "5 lost.doc" could slip through.
    for (int i = 0; i < 500 && script->dropped < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(script->dropped, 2);
    script->drop = false;
    script->Overflow();
    ASSERT_TRUE(seen.WaitFor("pass " + root));
    EXPECT_EQ(passes(), 1);
    Settle("overflow");
    for (const auto& e : seen.Take()) EXPECT_EQ(e.find("lost.doc"), std::string::npos) << e;

    // Watches for the root only: the folder below cannot be watched, so the root gets a pass
    // each interval while the root itself is still watched.
    ASSERT_TRUE(watch.Stop());
    // The limit is set relative to the watches added so far: with 2 added it becomes 3, which
    // leaves room for one more.
    script->limit = script->added + 1;
    watch.SetStarvedInterval(std::chrono::milliseconds(20));
    ASSERT_TRUE(watch.Start());
    EXPECT_GE(script->refused, 1);
    // Three passes show that the request repeats, unlike the single one after an overflow. The
    // list was emptied above, so the count starts from zero.
    std::unique_lock<std::mutex> g(seen.lock);
    EXPECT_TRUE(seen.wake.wait_for(g, std::chrono::seconds(5), [&] {
        return std::count(seen.events.begin(), seen.events.end(), "pass " + root) >= 3;
    }));
    // Settle locks the same mutex through WaitFor and would deadlock if this lock were still held.
    g.unlock();
    Settle("starved");
    // Without a shortage, no pass comes by itself.
    ASSERT_TRUE(watch.Stop());
    script->limit = -1;
    ASSERT_TRUE(watch.Start());
    // Clears the passes left from the starved run, so the final count covers the time with enough
    // watches.
    seen.Take();
    Settle("plenty");
    Write(root + "/sub/seen.doc", "s");
    ASSERT_TRUE(seen.WaitFor("5 sub/seen.doc"));
    EXPECT_EQ(passes(), 0);
}
