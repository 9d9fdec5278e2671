// Logging throughput at NOTICE into a rolling file and the cost of a suppressed debug call,
// against the same lines written with plain stdio in the same run. The test environment
// hook gives the run its own temporary user-data folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>

#include <sys/time.h>

#include "qzbase/AppLog.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"

namespace {

CAppLog& Log() {
    static CAppLog log = [] {
        CAppLog l;
        l.inilog("talkhub");
        return l;
    }();
    return log;
}

void BM_LogNotice(benchmark::State& state) {
    CAppLog& log = Log();
    int i = 0;
    for (auto _ : state) log.notice("CTalkHub::OnPacket namespace %s command %s seq %d", "XNS_IM", "MESSAGE", ++i);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogNotice);

void BM_LogDebugSuppressed(benchmark::State& state) {
    CAppLog& log = Log();
    int i = 0;
    for (auto _ : state) log.debug("CTalkHub::OnPacket namespace %s command %s seq %d", "XNS_IM", "MESSAGE", ++i);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogDebugSuppressed);

// The same line layout ("%d [%p] - %m%n") with stdio.
void WriteStdioLine(FILE* f, int seq) {
    timeval tv {};
    gettimeofday(&tv, nullptr);
    std::tm local {};
    localtime_r(&tv.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(f, "%s,%03d [NOTICE] - CTalkHub::OnPacket namespace %s command %s seq %d\n", stamp,
                 static_cast<int>(tv.tv_usec / 1000), "XNS_IM", "MESSAGE", seq);
}

FILE* OpenBaseline(const char* name) {
    std::string path = QZ_Base::UnicodeToUtf8(QZ_Base::GetUserFilesPath()) + "/log/" + name;
    return std::fopen(path.c_str(), "a");
}

void BM_StdioBuffered(benchmark::State& state) {
    FILE* f = OpenBaseline("stdio-buffered.txt");
    int i = 0;
    for (auto _ : state) WriteStdioLine(f, ++i);
    std::fclose(f);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdioBuffered);

// log4cpp writes each line with its own system call; this baseline does the same.
void BM_StdioFlushedPerLine(benchmark::State& state) {
    FILE* f = OpenBaseline("stdio-flushed.txt");
    int i = 0;
    for (auto _ : state) {
        WriteStdioLine(f, ++i);
        std::fflush(f);
    }
    std::fclose(f);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdioFlushedPerLine);

}  // namespace
