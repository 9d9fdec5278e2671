// The module host's routing and event filter against their baselines: a module message
// routed by target name against a direct DealModuleMsg, and an event through the
// application filter with four modules against the same event with no module.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qzshell/QZApp.h"

namespace {

// Measures what the module host adds to a message and to an event. Host registers four
// CountingModule objects with a CQZApp; a message for "note" is then either handed straight to
// that module or routed by SendModuleMsg, and a custom event is sent through the application
// filter with the modules registered or not.
QCoreApplication* App() {
    static int argc = 1;
    static char name[] = "bench_qzshell";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return app;
}

class CountingModule final : public IQZModule {
public:
    explicit CountingModule(std::string name) : m_name(std::move(name)) {}
    int Init() override { return 0; }
    const char* GetName(char*) override { return m_name.c_str(); }
    int ShowWnd(QWidget*) override { return 0; }
    QWidget* GetWnd() override { return nullptr; }
    int Start() override { return 0; }
    // Counting gives the call a visible effect, and returning false reports the event as not
    // handled here.
    bool PreTranslateMessage(QObject*, QEvent*) override {
        ++seen;
        return false;
    }
    int Query(int, void*, void*) override { return 0; }
    int Set(int, void*, void*) override { return 0; }
    int DealModuleMsg(tagModuleMsg* msg) override {
        seen += int(msg->param1);
        return 1;
    }
    int PostModuleMsg(tagModuleMsg*) override { return 1; }
    int Stop() override { return 0; }
    int Close() override { return 0; }
    long seen = 0;

private:
    std::string m_name;
};

// app is given raw pointers while modules owns the objects. The vector may move its unique_ptrs as
// it grows, but the modules stay where they are, so the registered pointers remain valid.
struct Host {
    Host() {
        App();
        for (const char* n : {"contact", "note", "qzcloud", "talkhub"}) {
            modules.push_back(std::make_unique<CountingModule>(n));
            app.RegisterModule(modules.back().get());
        }
    }
    CQZApp app;
    std::vector<std::unique_ptr<CountingModule>> modules;
};

// The names are copied with strcpy, so they must fit the message's fixed arrays. param1 is 1,
// which makes a module's seen grow by one per message.
tagModuleMsg Message(const char* target) {
    tagModuleMsg m{};
    m.msgId = 3136;
    std::strcpy(m.source, "bench");
    std::strcpy(m.target, target);
    m.param1 = 1;
    return m;
}

void BM_DirectDealModuleMsg(benchmark::State& state) {
    Host host;
    // Index 1 is "note" in the order Host registers them, the same module the routed message
    // names, so both benchmarks end in the same work.
    IQZModule* target = host.modules[1].get();
    tagModuleMsg m = Message("note");
    for (auto _ : state) benchmark::DoNotOptimize(target->DealModuleMsg(&m));
}
BENCHMARK(BM_DirectDealModuleMsg);

void BM_RoutedThroughHost(benchmark::State& state) {
    Host host;
    tagModuleMsg m = Message("note");
    for (auto _ : state) benchmark::DoNotOptimize(host.app.SendModuleMsg(&m));
}
BENCHMARK(BM_RoutedThroughHost);

void EventThroughFilter(benchmark::State& state, bool withModules) {
    Host host;
    // The filter itself stays installed in both cases, so the difference between the two is the
    // modules' share alone.
    if (!withModules)
        for (auto& m : host.modules) host.app.UnregisterModule(m.get());
    QCoreApplication::instance()->installEventFilter(&host.app);
    QObject target;
    QEvent ev(QEvent::Type(QEvent::User + 5));
    for (auto _ : state) benchmark::DoNotOptimize(QCoreApplication::sendEvent(&target, &ev));
    // The application object outlives host, so the filter is taken off before host goes.
    QCoreApplication::instance()->removeEventFilter(&host.app);
}
void BM_EventFilterNoModules(benchmark::State& state) { EventThroughFilter(state, false); }
void BM_EventFilterFourModules(benchmark::State& state) { EventThroughFilter(state, true); }
BENCHMARK(BM_EventFilterNoModules);
BENCHMARK(BM_EventFilterFourModules);

}  // namespace
