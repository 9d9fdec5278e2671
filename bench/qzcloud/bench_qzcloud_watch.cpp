// 10,000 files created at once in a watched folder, until the watch control has queued them
// all, against a bare inotify read loop over the same kind of folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "qzbase/QZText.h"
#include "qzcloud/DirWatch.h"
#include "qzcloud/DirWatchCtl.h"

namespace {

namespace fs = std::filesystem;
// Times how long a watch takes to notice a burst of new files. One benchmark connects
// CDirWatchImpl to a CDirWatchCtl and polls the control's queue count; the other reads raw inotify
// events on a second thread. In both the watch is in place before MakeFiles runs, and a run that
// has not reached kFiles after 60 s is reported as an error.
constexpr int kFiles = 10000;

std::string FreshDir() {
    char tmpl[] = "/tmp/qzwatch-bench-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    return made ? made : "";
}

// A file that cannot be opened is skipped, so the count then falls short and the waiting side runs
// to its time limit.
void MakeFiles(const std::string& dir) {
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = dir + "/f" + std::to_string(i) + ".txt";
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd >= 0) {
            (void)!::write(fd, "x", 1);
            ::close(fd);
        }
    }
}

void BM_WatchControlQueuesAll(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dir = FreshDir();
        CDirWatchCtl ctl(nullptr, nullptr, nullptr);
        CDirWatchImpl watch;
        // The listener is added and the folder watched before the files appear, so no event comes
        // too early. ctl is declared before watch and so outlives it.
        watch.Listeners().Add(CDelegate<CDirWatchCtl, tagWatchEvent>(&ctl, &CDirWatchCtl::OnWatchEvent));
        watch.AddWatch(QZ_Base::Utf8ToUnicode(dir));
        watch.Start();
        state.ResumeTiming();
        MakeFiles(dir);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The count is looked at every 200 microseconds, so the result can be late by about one
        // sleep.
        while (ctl.QueuedFiles() < size_t(kFiles) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.PauseTiming();
        // Taken before the folder is removed, so that the deletions cannot affect the number
        // checked.
        const size_t queued = ctl.QueuedFiles();
        watch.Stop();
        fs::remove_all(dir);
        if (queued != size_t(kFiles)) state.SkipWithError("not every file was queued");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WatchControlQueuesAll)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BareInotifyBaseline(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dir = FreshDir();
        const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ::inotify_add_watch(fd, dir.c_str(),
                            IN_CREATE | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR);
        std::atomic<int> written{0};
        std::thread reader([&] {
            alignas(inotify_event) char buf[64 * 1024];
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (written < kFiles && std::chrono::steady_clock::now() < end) {
                pollfd p{fd, POLLIN, 0};
                // The 100 ms limit brings the reader back to check the deadline even when no event
                // arrives.
                if (::poll(&p, 1, 100) <= 0) continue;
                const ssize_t n = ::read(fd, buf, sizeof buf);
                // Records vary in length: a 16-byte header and e->len bytes of padded name, so
                // "f0.txt" takes 16 + 16 = 32. A failed read gives -1 and skips the loop.
                for (ssize_t at = 0; at < n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                    // Creating a file also raises IN_CREATE; counting only the close after writing
                    // gives one per file.
                    if (e->mask & IN_CLOSE_WRITE) ++written;
                    at += ssize_t(sizeof(inotify_event) + e->len);
                }
            }
        });
        state.ResumeTiming();
        MakeFiles(dir);
        // Joined while the clock runs, so the time ends with the last event read and not with the
        // last file made.
        reader.join();
        state.PauseTiming();
        ::close(fd);
        fs::remove_all(dir);
        if (written != kFiles) state.SkipWithError("not every write was read");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareInotifyBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
