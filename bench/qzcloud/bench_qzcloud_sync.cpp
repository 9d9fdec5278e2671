// Folder synchronisation over loopback: 1,000 files of 1 to 8 KiB (QZ_BENCH_SYNC_FILES sets
// another number, e.g. 10000) and one 1 GiB file synchronised up into an empty disk and down
// into an empty folder, against the same files sent over one plain TCP socket and written out.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "BenchRatio.h"
#include "PlainCopy.h"
#include "diskserver/DiskHost.h"
#include "fileserver/FileServer.h"
#include "qzbase/DBBase.h"
#include "qzbase/QZText.h"
#include "qzcloud/DiskCtrl.h"
#include "qzcloud/FileSyncApp.h"
#include "qzcloud/QZCloudDB.h"
#include "qzcloud/QZCloudSeverMsgRouter.h"
#include "qzmodule/QZHostIds.h"
#include "qzplatform/Dispatcher.h"

namespace fs = std::filesystem;

namespace {

// Times a folder tree going up to a disk server in this process and down again, against the same
// tree sent twice through one plain TCP connection. SyncWorld wires host, router, file server,
// controller and sync service together over a temporary folder; SyncInto then binds the
// synchronised folder to a local path and runs cycles while PumpUntil keeps the Qt event loop
// turning. WriteFiles gives both benchmarks the same tree. Both report a wall_s counter, which
// main hands to RunWithRatios for the comparison.
const int kSmallFiles = std::getenv("QZ_BENCH_SYNC_FILES") ? std::atoi(std::getenv("QZ_BENCH_SYNC_FILES")) : 1000;
// For exploration only: QZ_BENCH_SYNC_BIG_MIB shrinks the big file (the goal row keeps 1 GiB).
const uint64_t kBigFile = std::getenv("QZ_BENCH_SYNC_BIG_MIB") ? std::strtoull(std::getenv("QZ_BENCH_SYNC_BIG_MIB"), nullptr, 10) << 20
                                                              : 1ull << 30;

// QCoreApplication keeps references to argc and argv, so these are static and live as long as the
// application object, which is created on the first call and never deleted.
QCoreApplication* App() {
    static int argc = 1;
    static char name[] = "bench_qzcloud_sync";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return app;
}

// Runs the calling thread's event loop until pred holds or ms have passed. The result is a last
// call of pred, so a condition met just at the deadline still counts; pred must therefore bear
// being called again after it was true.
template <typename Pred>
bool PumpUntil(Pred pred, int ms) {
    QElapsedTimer t;
    t.start();
    // Sleeps between events, as a program's event loop does, rather than spinning: a tick
    // every 5 ms wakes the loop to look at the state again.
    QTimer tick;
    tick.start(5);
    while (!pred() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return pred();
}

// mkdtemp writes the chosen name over the X's, so the template is a writable array and not a
// literal. The caller removes the folder.
std::string MakeTemp() {
    char tmpl[] = "/tmp/qzcloud_syncbench_XXXXXX";
    return mkdtemp(tmpl);
}

// The files: small ones of 1 to 8 KiB in 100 sub-folders, and the big one.
void WriteFiles(const std::string& root) {
    std::string bytes(8192, '\0');
    // A xorshift generator: a state of zero would stay zero, so the seed must not be 0. The fixed
    // seed gives the same bytes in every run, and the state carries on into the big file's block.
    uint32_t x = 2463534242u;
    for (auto& c : bytes) x ^= x << 13, x ^= x >> 17, x ^= x << 5, c = char(x);
    for (int i = 0; i < kSmallFiles; ++i) {
        const std::string dir = root + "/d" + std::to_string(i % 100);
        fs::create_directories(dir);
        // The files are prefixes of one buffer, so the index goes into the first two bytes to tell
        // them apart. Lengths repeat after 7169 files: f0 and f7169 are both 1024 bytes long and
        // differ only here.
        bytes[0] = char(i), bytes[1] = char(i >> 8);
        // The remainder is 0 to 7168, so the length stays between 1024 and 8192, the size of the
        // buffer. f0 gets 1024 bytes, f1 gets 1024 + 750 = 1774.
        std::ofstream(dir + "/f" + std::to_string(i) + ".bin", std::ios::binary)
            .write(bytes.data(), std::streamsize(1024 + (i * 7919) % 7169));
    }
    // The root comes into being only as the parent of the sub-folders above, so at least one small
    // file must have been written before this opens.
    std::ofstream big(root + "/big.bin", std::ios::binary);
    std::string block(1 << 20, '\0');
    for (auto& c : block) x ^= x << 13, x ^= x >> 17, x ^= x << 5, c = char(x);
    // kBigFile is a whole number of MiB, so full blocks end exactly on it. Only the first byte
    // changes from block to block, and it repeats after 256 of them.
    for (uint64_t at = 0; at < kBigFile; at += block.size()) {
        block[0] = char(at >> 20);
        big.write(block.data(), std::streamsize(block.size()));
    }
}

// The baseline: every file through one loopback connection (name, length, bytes) into files.
void PlainSend(const std::string& from, const std::string& to) {
    // Names and sizes are collected before anything is sent. The size goes out ahead of the bytes,
    // so a file must not change its length until it has been sent.
    std::vector<std::pair<std::string, uint64_t>> files;
    for (const auto& e : fs::recursive_directory_iterator(from))
        if (e.is_regular_file()) files.emplace_back(fs::relative(e.path(), from).string(), e.file_size());
    sockaddr_in a{};
    const int lst = qzbench::LoopbackListener(a);
    // The receiver needs its own thread, because the sender below blocks once the socket buffers
    // are full. A record is a 4-byte name length, the name, an 8-byte size and the bytes, in
    // native byte order as both ends are this process.
    std::thread receiver([&] {
        const int c = ::accept(lst, nullptr, nullptr);
        std::vector<char> buf(65536);
        // A TCP read may return less than asked for, so this repeats until n bytes are there;
        // false means the connection ended or failed first.
        auto readAll = [&](void* p, size_t n) {
            char* d = static_cast<char*>(p);
            while (n) {
                const ssize_t r = ::read(c, d, n);
                if (r <= 0) return false;
                d += r, n -= size_t(r);
            }
            return true;
        };
        for (;;) {
            uint32_t nameLen = 0;
            uint64_t size = 0;
            if (!readAll(&nameLen, 4) || nameLen == 0) break;
            std::string name(nameLen, '\0');
            readAll(name.data(), nameLen);
            readAll(&size, 8);
            const std::string path = to + "/" + name;
            fs::create_directories(fs::path(path).parent_path());
            const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            while (size) {
                // Never reads past the current file, or the next record's header would be taken as
                // file data. A file of 150000 bytes comes as 65536, 65536 and 18928.
                const size_t n = std::min<uint64_t>(size, buf.size());
                if (!readAll(buf.data(), n) || ::write(out, buf.data(), n) != ssize_t(n)) break;
                size -= n;
            }
            ::close(out);
        }
        ::close(c);
    });
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::vector<char> buf(65536);
    for (const auto& [name, size] : files) {
        const uint32_t nameLen = uint32_t(name.size());
        ::write(s, &nameLen, 4);
        ::write(s, name.data(), name.size());
        ::write(s, &size, 8);
        const int in = ::open((from + "/" + name).c_str(), O_RDONLY);
        ssize_t n;
        while ((n = ::read(in, buf.data(), buf.size())) > 0) ::write(s, buf.data(), size_t(n));
        ::close(in);
    }
    // A name length of zero ends the stream. The join then waits until the receiver has written
    // the last file, so the measured time covers writing as well as sending.
    const uint32_t end = 0;
    ::write(s, &end, 4);
    ::close(s);
    receiver.join();
    ::close(lst);
}

// The disk server, the controller and the service, with one synchronised top folder.
struct SyncWorld {
    // Must stay ahead of userFolder, whose initialiser uses it: members are initialised in the
    // order of declaration.
    std::string base = MakeTemp();
    std::u16string userFolder = QZ_Base::Utf8ToUnicode(base + "/user/");
    diskserver::DiskHost* host = nullptr;
    CQZCloudDB db;
    QZCloudSeverMsgRouter* router = nullptr;
    fileserver::FileServer* files = nullptr;
    CDiskCtrl* ctrl = nullptr;
    CFileSyncApp* sync = nullptr;
    qzplat::IDispatcher* ui = nullptr;
    uint32_t top = 0;

    SyncWorld() {
        // The application object has to exist before PumpUntil starts a QTimer and waits for
        // events.
        App();
        ::setenv("XDG_RUNTIME_DIR", (base + "/run").c_str(), 1);
        for (const char* d : {"/run", "/user", "/store", "/up", "/down", "/plain"}) fs::create_directories(base + d);
        QZ_Base::SetDatabaseKey("");
        db.OpenDatabase(userFolder);
        host = new diskserver::DiskHost(42, userFolder);
        host->KeepSent(false);  // no copy of every packet, as a real host keeps none
        router = new QZCloudSeverMsgRouter(host, &db);
        host->SetRelay([this](const CCmdPacket& p) { router->OnCmdPacket(&p); });
        // The store keeps four upload requests in flight, as one tuned for throughput does.
        fileserver::Script script;
        script.requestsAhead = 4;
        files = new fileserver::FileServer(base + "/store", script, false);
        host->Disk().AttachFileServer(files, base + "/store");
        host->Disk().SetCapacity(200000, 0, 4000, "*");
        top = host->Disk().AddFolder("Sync", 0, 1);
        ctrl = new CDiskCtrl(router, &db);
        ctrl->Init(0, nullptr);
        tagXnsRegistration reg{u"qzcloud", u"XNS_DISK"};
        tagModuleMsg msg{};
        msg.msgId = QZ_IM_REGISTER_XNS;
        std::snprintf(msg.target, sizeof msg.target, "talkhub");
        // The message carries the address of reg, a local, so the pointer is good only while this
        // constructor runs.
        msg.param2 = reinterpret_cast<intptr_t>(&reg);
        host->SendModuleMsg(&msg);
        host->Connect();
        ctrl->OnSignIn(42);
        // Pumps for up to 20 s until the disk's list is complete and its free space known; the
        // sync service is built only after that.
        PumpUntil([&] { return ctrl->ListComplete() && ctrl->FreeSpace() > 0; }, 20000);
        ui = qzplat::CreateWindowDispatcher("bench-sync");
        sync = new CFileSyncApp();
        sync->InitApp(&db, router, ctrl, ui);
    }
    // Takes things down from the user to the used: the service before the controller it was given,
    // the controller's threads before the controller, the file server detached from the disk
    // before it is deleted. The folder goes last, once the database in it is closed.
    ~SyncWorld() {
        sync->Shutdown();
        delete sync;
        ctrl->StopThreads();
        delete ctrl;
        ui->Destroy();
        host->Disk().AttachFileServer(nullptr, {});
        delete files;
        delete router;
        delete host;
        db.CloseDatabase();
        fs::remove_all(base);
    }
    // Asks for the disk's changes and pumps until the sync time stored in the local database
    // equals the server's clock, or 60 s have passed.
    void CatchUp() {
        router->ReqUpdateDisk();
        PumpUntil([&] {
            uint32_t since = 0;
            db.GetSyncTime(since, 0);
            return since == host->Disk().Clock();
        }, 60000);
    }
    // Binds the top folder to <base>/<parent>/Sync and runs cycles until nothing is left.
    bool SyncInto(const std::string& parent) {
        db.SetFolderPath(top, QZ_Base::Utf8ToUnicode(base + "/" + parent));
        fs::create_directories(base + "/" + parent + "/Sync");
        // As on another computer: no file of the disk has a local copy here yet.
        db.ExecuteSql("UPDATE myCloudFileData SET file_path=NULL");
        for (int round = 0; round < 3; ++round) {
            CatchUp();
            // Read before the start, so that a cycle which finishes at once is still seen as a
            // higher count.
            const int before = sync->Cycles();
            sync->StartSynThread();
            // A finished cycle may leave transfers behind, so the round ends only when no batch
            // and nothing in flight remains. After 10 minutes the whole call gives up with false.
            if (!PumpUntil([&] {
                    return sync->Cycles() > before && sync->TransCtl().BatchCount() == 0 &&
                           sync->TransCtl().InFlight() == 0;
                }, 600000))
                return false;
        }
        CatchUp();
        return true;
    }
};

// Outlives the iteration that made it, so that tearing it down is not timed; the next iteration or
// main deletes it.
SyncWorld* g_world = nullptr;

void BM_SyncUpThenDown(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        delete g_world;
        g_world = new SyncWorld();
        WriteFiles(g_world->base + "/up/Sync");
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const bool up = g_world->SyncInto("up");
        // Both counters start at t0, so up_s is the upload alone, wall_s is both directions, and
        // the download is their difference.
        state.counters["up_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const bool down = g_world->SyncInto("down");
        state.counters["wall_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        std::error_code ec;
        // With an error code, file_size returns the largest value for a missing file instead of
        // throwing, so the comparison fails. The small file looked for is f907 of 1000, and 907 %
        // 100 puts it in d7; this fits counts that are multiples of 100.
        const bool same = fs::file_size(g_world->base + "/down/Sync/big.bin", ec) == kBigFile &&
                          fs::exists(g_world->base + "/down/Sync/d7/f" + std::to_string(kSmallFiles - 93) + ".bin");
        if (!up || !down || !same) {
            state.SkipWithError("synchronisation did not complete");
            break;
        }
        state.ResumeTiming();
    }
}

void BM_PlainSocketThere(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const std::string base = MakeTemp();
        WriteFiles(base + "/from");
        state.ResumeTiming();
        // Up and down: twice through the socket, as the synchronisation moves it twice.
        const auto t0 = std::chrono::steady_clock::now();
        // Neither target folder is made beforehand: PlainSend creates the parent of each file it
        // writes. The second pass reads what the first one wrote.
        PlainSend(base + "/from", base + "/server");
        PlainSend(base + "/server", base + "/to");
        state.counters["wall_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        fs::remove_all(base);
        state.ResumeTiming();
    }
}

// Iterations(1) and UseRealTime become part of the benchmark's name, as in
// "BM_PlainSocketThere/iterations:1/real_time". The names in main must be changed along with them.
BENCHMARK(BM_PlainSocketThere)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SyncUpThenDown)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const int rc = qzbench::RunWithRatios(argc, argv,
                                          {{"sync up and down vs plain socket (wall clock)",
                                            "BM_SyncUpThenDown/iterations:1/real_time",
                                            {"BM_PlainSocketThere/iterations:1/real_time"}, "wall_s", "none set"}});
    // The last iteration leaves its world standing; deleting it here also removes its temporary
    // folder.
    delete g_world;
    return rc;
}
