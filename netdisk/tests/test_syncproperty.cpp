// Random sequences of local changes, changes another client makes on the disk, restarts and
// faults on a few colliding names; then quiet and a last cycle as at sign-in. Both sides end
// equal and no content is lost that its author did not overwrite or delete. A failing seed
// is printed; QZ_SYNC_SEED=<n> replays just that one.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include "SyncFixture.h"
#include "SyncTrees.h"
#include "qzcloud/DirWatchCtl.h"

using namespace synctest;
namespace fs = std::filesystem;

namespace {

class SyncProperty : public SyncTest {
protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
        fs::create_directories(base + "/data");
        SyncTest::SetUp();
        Tune();
    }
    void Tune() {
        sync.WatchCtl()->SetRound(std::chrono::milliseconds(20));
        sync.SetFlags(true, true);
        sync.Context().conflictSuffix = [] { return std::string(" (conflict)"); };
        // A download the server refuses (a version superseded meanwhile) waits for this.
        sync.TransCtl().SetGrantTimeout(std::chrono::milliseconds(1500));
    }
    uint32_t Version(uint32_t id, const std::string& bytes) { return ServerVersion(disk, id, bytes, base + "/scratch"); }
    // Until nothing is queued, applied or moving.
    bool Quiet(int ms = 20000) {
        const bool ok = PumpUntil(
            [&] {
                return sync.PendingChanges() == 0 && sync.TransCtl().BatchCount() == 0 &&
                       sync.TransCtl().InFlight() == 0 && sync.WatchCtl()->Idle();
            },
            ms);
        if (!ok) {
            std::string ops;
            for (auto o : sync.WatchCtl()->FileOperations())
                ops += " " + std::to_string(o.code) + ":" + QZ_Base::UnicodeToUtf8(o.path.GetLocal());
            ADD_FAILURE() << "not quiet: changes " << sync.PendingChanges() << ", batches "
                          << sync.TransCtl().BatchCount() << ", in flight " << sync.TransCtl().InFlight()
                          << ", watch control idle " << sync.WatchCtl()->Idle()
                          << ", folder operations " << sync.WatchCtl()->FolderOperations().size()
                          << ", file operations" << ops;
        }
        return ok;
    }
    void Restart() {
        sync.Shutdown();
        sync.InitApp(&db, &router, ctrl.get(), ui);
        Tune();
        ASSERT_TRUE(Cycle());
        ASSERT_TRUE(UntilWatching());
    }
    std::string Content(const std::string& rel) {
        const std::string p = Local(rel);
        return StatLocal(p).regular ? FileSha256(p) : std::string();
    }
    // The content at `rel` goes by its own author's hand: no longer owed.
    void LocalLoses(const std::string& rel) {
        const std::string sha = Content(rel);
        if (localMade.count(sha)) owed.erase(sha);
    }
    std::string Fresh(const std::string& who) { return who + " content " + std::to_string(++made) + "\n"; }

    void RunSeed(uint32_t seed, int steps);

    std::vector<std::string> trace;   // the steps taken, shown when a seed fails
    std::set<std::string> owed;       // contents that must be somewhere
    std::set<std::string> localMade;  // contents this computer's user wrote
    int made = 0;
};

const char* kNames[] = {"a.txt", "b.txt", "c.doc"};
const char* kDirs[] = {"", "D/", "E/"};

void SyncProperty::RunSeed(uint32_t seed, int steps) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    auto rel = [&] { return std::string(kDirs[pick(3)]) + kNames[pick(3)]; };
    const uint32_t d = disk.AddFolder("D", top);
    ServerFile("a.txt", top, "seed a\n");
    ServerFile("b.txt", d, "seed b\n");
    ASSERT_TRUE(Cycle());
    ASSERT_TRUE(UntilWatching());
    fs::create_directories(Local("E"));

    for (int step = 0; step < steps; ++step) {
        const int op = pick(12);
        const std::string path = rel();
        if (op <= 1) {  // a local write (a new file or a new content)
            LocalLoses(path);
            const std::string bytes = Fresh("local");
            trace.push_back("write " + path + " " + FileSha256Of(bytes).substr(0, 8));
            Write(path, bytes);
            localMade.insert(FileSha256Of(bytes)), owed.insert(FileSha256Of(bytes));
        } else if (op == 2 && StatLocal(Local(path)).regular) {  // same size, mtime put back
            struct stat st{};
            ::stat(Local(path).c_str(), &st);
            std::string bytes = ReadAll(Local(path));
            if (bytes.empty()) continue;
            LocalLoses(path);
            bytes[0] = bytes[0] == 'X' ? 'Y' : 'X';
            trace.push_back("same-size write " + path + " " + FileSha256Of(bytes).substr(0, 8));
            Write(path, bytes);
            const timespec times[2] = {st.st_atim, st.st_mtim};
            ::utimensat(AT_FDCWD, Local(path).c_str(), times, 0);
            localMade.insert(FileSha256Of(bytes)), owed.insert(FileSha256Of(bytes));
        } else if (op == 3 && StatLocal(Local(path)).regular) {  // a rename or move, maybe over a file
            const std::string to = rel();
            if (to == path) continue;
            // A server change may have moved the file away meanwhile: then nothing is renamed.
            const std::string replaced = Content(to);
            std::error_code ec;
            fs::rename(Local(path), Local(to), ec);
            if (ec) continue;
            if (localMade.count(replaced)) owed.erase(replaced);
            trace.push_back("rename " + path + " " + to);
        } else if (op == 4 && StatLocal(Local(path)).regular) {  // a local delete
            LocalLoses(path);
            trace.push_back("delete " + path);
            fs::remove(Local(path));
        } else if (op == 5) {  // a local folder made or renamed
            if (fs::exists(Local("F"))) fs::rename(Local("F"), Local("G"));
            else if (!fs::exists(Local("G"))) fs::create_directories(Local("F"));
        } else if (op >= 6 && op <= 9) {  // the other client
            std::vector<diskserver::File> live, dead;
            for (const auto& [id, f] : disk.Files()) {
                const auto folders = disk.Folders();
                auto fo = folders.find(f.folder);
                if (fo == folders.end() || fo->second.state != 1) continue;
                (f.state == 1 ? live : dead).push_back(f);
            }
            auto freeName = [&](const std::string& name, uint32_t folder) {
                for (const auto& f : live)
                    if (f.name == name && f.folder == folder) return false;
                return true;
            };
            if (op == 6 && !live.empty()) {  // a new version
                const auto f = live[size_t(pick(int(live.size())))];
                const std::string bytes = Fresh("remote");
                owed.insert(FileSha256Of(bytes));
                // Our upload may have replaced f since the list was taken: the version then
                // replaces ours.
                const uint32_t v = Version(f.id, bytes);
                trace.push_back("remote version " + f.name + " " + std::to_string(f.folder) + " " +
                                FileSha256Of(bytes).substr(0, 8));
                disk.PushFile(disk.Files()[v].basefileid), disk.PushFile(v);
            } else if (op == 7 && !live.empty()) {  // renamed or moved
                const auto f = live[size_t(pick(int(live.size())))];
                const std::string name = kNames[pick(3)];
                const uint32_t folder = pick(2) ? top : d;
                if (!freeName(name, folder)) continue;
                trace.push_back("remote rename " + f.name + " " + std::to_string(f.folder) + " " + name + " " +
                                std::to_string(folder));
                disk.EditFile(f.id, name, folder, 1);
                disk.PushFile(f.id);
            } else if (op == 8 && !live.empty()) {  // deleted, maybe to the recycle bin
                const auto f = live[size_t(pick(int(live.size())))];
                const bool flag = pick(2);
                if (flag) db.SetFileDeleteFlag(f.id, 1);
                trace.push_back("remote delete " + f.name + " " + std::to_string(f.folder) + (flag ? " flag" : ""));
                disk.EditFile(f.id, f.name, f.folder, 0);
                disk.PushFile(f.id);
            } else if (op == 9 && !dead.empty()) {  // restored
                const auto f = dead[size_t(pick(int(dead.size())))];
                if (!freeName(f.name, f.folder)) continue;
                trace.push_back("remote restore " + f.name + " " + std::to_string(f.folder));
                disk.EditFile(f.id, f.name, f.folder, 1);
                disk.PushFile(f.id);
            }
        } else if (op == 10) {  // faults for a while: uploads cut short, slow replies
            if (pick(2)) disk.DropUploadsAfter(0);
            else disk.Delay("ADD_FILE", std::chrono::milliseconds(30));
            PumpUntil([] { return false; }, 100);
            disk.DropUploadsAfter(-1);
            disk.Delay("ADD_FILE", std::chrono::milliseconds(0));
        } else if (op == 11 && pick(3) == 0) {
            ASSERT_TRUE(Quiet());
            disk.Delay("ADD_FILE", std::chrono::milliseconds(0));
            trace.push_back("restart");
            Restart();
        }
        // Changes land at different moments relative to each other.
        PumpUntil([] { return false; }, pick(60));
    }
    disk.Delay("ADD_FILE", std::chrono::milliseconds(0));
    ASSERT_TRUE(Quiet());
    // A last cycle as at sign-in, after the quiet.
    ASSERT_TRUE(Cycle());
    ASSERT_TRUE(Quiet());
    ASSERT_TRUE(Cycle());
    const Tree local = LocalTree(root), server = ServerTree(disk, top);
    EXPECT_EQ(Differences(local, server), "");
    std::set<std::string> have = ServerContents(disk);
    for (const auto& [p, sha] : local) have.insert(sha);
    for (const auto& sha : owed) EXPECT_TRUE(have.count(sha)) << "lost " << sha;
    for (const auto& [p, sha] : LocalTree(base + "/data/Trash/files")) {
        if (!sha.empty()) {
            EXPECT_TRUE(ServerContents(disk).count(sha)) << "trash holds " << p;
        }
    }
}

}  // namespace

constexpr uint32_t kSeeds[] = {1u, 3u, 2u, 4u, 5u, 6u, 7u, 12u, 83u, 2024u, 31337u, 4242u, 9001u};

// One seed per test run, so a failure names its seed and a fresh fixture replays it.
class SyncPropertySeed : public SyncProperty, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(SyncPropertySeed, BothSidesEndEqualAndNothingIsLost) {
    uint32_t seed = GetParam();
    // QZ_SYNC_SEED=<n> runs seed n alone (in the first case).
    if (const char* only = std::getenv("QZ_SYNC_SEED")) {
        if (seed != kSeeds[0]) GTEST_SKIP();
        seed = uint32_t(std::strtoul(only, nullptr, 10));
    }
    RunSeed(seed, 40);
    if (HasFailure()) {
        std::string steps;
        for (const auto& t : trace) steps += "  " + t + "\n";
        std::fprintf(stderr, "failing seed %u: QZ_SYNC_SEED=%u\n%s", seed, seed, steps.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SyncPropertySeed, ::testing::ValuesIn(kSeeds));
