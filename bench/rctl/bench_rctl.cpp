// The host's capture, tile compare and encode of a private Xvfb screen (1280 x 1024 and
// 1920 x 1080), with the screen still and with a changing window, against QScreen::grabWindow
// of the same screen alone. Frames per second are items per second; bytes per update are
// reported as a counter. Times are wall-clock: the X server does part of the work.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

#include "Host.h"
#include "xvfb/XTestWindow.h"
#include "xvfb/Xvfb.h"

namespace {

// Starts a virtual X server and times two ways of reading its screens: through Qt, and through the
// host, driven by hand. In each pass the host gets one update request and takes one capture step,
// and what it sends ends in CountingChannels. The order of kScreens matters: the server gets its
// screens in this order, and the benchmark arguments index it. The server must run, and g_server
// and DISPLAY be set, before Qt starts and the benchmarks run.
const std::pair<int, int> kScreens[] = {{1280, 1024}, {1920, 1080}};
// Points at main's local server and does not own it.
qztest::CXvfb* g_server = nullptr;

// Adds up the length of the refresh data and drops it, so no transport is timed. HostCapture sets
// the sum to zero before each step.
class CountingChannels : public IWinVNCDllNotify {
public:
    size_t bytes = 0;
    void SendRefreshData(const uint8_t*, int len) override { bytes += size_t(len); }
    void SendWmData(const uint8_t*, int) override {}
};

// Finds a screen by size alone, so the sizes in kScreens must differ; null if none fits.
QScreen* ScreenOfSize(int w, int h) {
    for (QScreen* s : QGuiApplication::screens())
        if (s->geometry().size() == QSize(w, h)) return s;
    return nullptr;
}

void GrabWindow(benchmark::State& state) {
    const auto [w, h] = kScreens[state.range(0)];
    QScreen* screen = ScreenOfSize(w, h);
    if (!screen) {
        state.SkipWithError("Qt does not see the screen");
        return;
    }
    for (auto _ : state) {
        QPixmap shot = screen->grabWindow(0);
        benchmark::DoNotOptimize(shot.cacheKey());
    }
    state.SetItemsProcessed(state.iterations());
}

void HostCapture(benchmark::State& state) {
    const int index = int(state.range(0));
    const bool changing = state.range(1) != 0;
    const std::string display = g_server->Screen(index);
    CountingChannels channels;
    rctl::HostOptions opts;
    opts.minInterval = std::chrono::milliseconds(0);
    // Without threads the host works only when the loop calls it. It is given up with Release at
    // the end, while the channels still exist.
    auto* host = new rctl::CHost(&channels, rctl::CreateXCapture(display.c_str()), nullptr, opts,
                                 /*runThreads=*/false);
    qztest::CXTestWindow win(display, 200, 150, 640, 480);
    win.Paint();
    host->StartSend();
    host->CaptureStep(std::chrono::steady_clock::now());  // the first, full update
    const rctl::Bytes request = rctl::MakeUpdateRequest(false);
    size_t updates = 0, sent = 0;
    int phase = 0;
    for (auto _ : state) {
        if (changing) {
            state.PauseTiming();
            // Odd passes fill the window, even ones repaint it. The phase is added to the colour
            // (0x203041, then 0x203043), so two fills differ as well.
            if (++phase % 2) win.Fill(0, 0, 640, 480, 0x203040u + uint32_t(phase));
            else win.Paint();
            state.ResumeTiming();
        }
        host->OnRefreshData(request.data(), int(request.size()));
        channels.bytes = 0;
        // Steps without an update are left out, so the average below covers real updates only;
        // with none it is 0.
        if (host->CaptureStep(std::chrono::steady_clock::now()) > 0) {
            ++updates;
            sent += channels.bytes;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes_per_update"] = updates ? double(sent) / double(updates) : 0;
    state.counters["updates"] = double(updates);
    host->Release();
}

BENCHMARK(GrabWindow)->DenseRange(0, 1)->ArgName("screen")->Unit(benchmark::kMillisecond)->UseRealTime();
// Four runs: each screen still and changing. Arguments 1 and 1 mean 1920 x 1080 with a changing
// window.
BENCHMARK(HostCapture)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"screen", "changing"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qztest::CXvfb server({kScreens[0], kScreens[1]});
    if (!server.Ok()) {
        std::fprintf(stderr, "bench_rctl: %s\n", server.Error().c_str());
        return 1;
    }
    g_server = &server;
    setenv("DISPLAY", server.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Qt is shown the program name only, which leaves the benchmark flags to Initialize.
    int qargc = 1;
    QGuiApplication app(qargc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
