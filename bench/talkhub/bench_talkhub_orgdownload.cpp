// An organisation of 50,000 users in 5,000 departments brought into the store by a sign-in
// without structural.db: loopback server, server link, dispatcher and structure worker,
// against the store's own batch of the same rows (every item through the store's update
// operations in one download), in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "ImKit.h"
#include "ImStoreFixture.h"
#include "OrgFixture.h"
#include "msgserver/ChatRelay.h"
#include "msgserver/ImService.h"
#include "msgserver/MsgServer.h"
#include "msgserver/StructureService.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzmodule/QZHostIds.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImModuleWindow.h"
#include "talkhub/TalkhubModule.h"

namespace fs = std::filesystem;

namespace {

// QApplication keeps references to argc and argv for its whole life, so both are static here. The
// application is made at the first call and never deleted; later calls return the same pointer.
QApplication* App() {
    static int argc = 1;
    static char name[] = "bench_talkhub_orgdownload";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// Generated at the first call and kept for the process, so both benchmarks work on identical rows.
// Each benchmark calls it before its loop, which keeps the generating out of the timing.
const orgfixture::Org& BigOrg() {
    static const orgfixture::Org org = [] {
        orgfixture::OrgSpec spec;
        spec.departs = 5000;
        spec.mirrors = 50;
        spec.groupBacked = 20;
        spec.inactive = 40;
        spec.users = 50000;
        spec.groups = 50;
        return orgfixture::Generate(spec);
    }();
    return org;
}

template <typename Pred>
bool PumpUntil(Pred pred, int ms) {
    // Events are handled on the calling thread in slices of about 5 ms, and the predicate is
    // tested between slices, so it needs no wake-up of its own.
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asked once more, so a condition met in the last slice still counts when the time has run
    // out.
    return pred();
}

// Timers that never fire: the download runs on the link's and the worker's threads.
struct StillTimers : talkhub::ITimerHost {
    void SetTimer(uint32_t, int) override {}
    void KillTimer(uint32_t) override {}
};

// One signed-in session of the organisation's first user over the loopback servers.
class Session {
public:
    Session() {
        App();
        QZ_Base::SetAppPath(QZ_Base::Utf8ToUnicode(std::string(QZ_BIN) + "/"));
        files = folder.Path() + "/files";
        user = folder.Path() + "/user/";
        fs::create_directories(files + "/conf");
        fs::create_directories(user);
        QZ_Base::SetUserFilesPath(QZ_Base::Utf8ToUnicode(files));
        // The sign-in finds its server in two steps: config.ini below names c2n's port, and c2n
        // answers with the port of im.
        c2n.SetAnswer("127.0.0.1", im.Port(), 1700000000);
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the module is built.
        std::ofstream(files + "/conf/config.ini") << "[Setting]\nTestServerIP=127.0.0.1\nTestServerPort="
                                                  << c2n.Port() << "\n[Config]\nVersion=3.1\n";
        service.AddOrg(BigOrg());
        const tagUserInfo& me = BigOrg().LocalUser();
        host.SetText(QZ_PARAM_USERFOLDER, QZ_Base::Utf8ToUnicode(user));
        host.SetText(QZ_PARAM_ACCOUNT, QZ_Base::Utf8ToUnicode(me.account));
        host.SetText(QZ_PARAM_PASSWORD, QZ_Base::Utf8ToUnicode("pw-" + me.account));
        host.SetInt(QZ_PARAM_LOGINKIND, 0);
        tagUserInfo start;
        start.account = me.account;
        host.SetUser(start);
        talkhub::tagManagerFactories f = imkit::MemoryFactories(link, &chat);
        f.link = nullptr;  // the real server link
        talkhub::SetManagerFactories(f);
        // The lambda dereferences module, which stays null until the assignment below is done, so
        // it may run from ShowWnd but not from the module's constructor. The raw pointer is taken
        // before ownership of the window moves to the caller.
        talkhub::SetModuleWindowFactory([this](QWidget*) {
            talkhub::tagWindowParts parts{&timers, nullptr, nullptr, nullptr, nullptr};
            auto w = std::make_unique<talkhub::ModuleWindow>(*module, parts);
            window = w.get();
            return std::unique_ptr<talkhub::IModuleWindow>(std::move(w));
        });
        module = std::make_unique<talkhub::TalkhubModule>(&host);
        module->ShowWnd(nullptr);
    }
    ~Session() {
        // The pointer is null if no window was made. Org() is reached through a window that this
        // class does not own, so the stop comes before the module is torn down.
        if (window) window->Org().Stop();
        module->Close();
        module->Stop();
        module.reset();
        // Dropped by hand because relay, service and structure are members and outlive this body;
        // they still exist while the server shuts down.
        imServer.reset();
        // The window factory captured this session, so it must not stay registered after it.
        talkhub::SetModuleWindowFactory({});
        talkhub::SetManagerFactories({});
        CDBManager::ReleaseInstance();
        QZ_Base::SetUserFilesPath(u"");
    }
    // Signs in and waits until the organisation is committed; false on a time-out.
    bool SignInAndDownload() {
        // The message starts zeroed, so copying 2 and 7 characters without their terminators
        // leaves zeros behind both names.
        tagModuleMsg m{};
        m.msgId = QZ_IM_LOGIN;
        std::memcpy(m.source, "QZ", 2);
        std::memcpy(m.target, "talkhub", 7);
        module->DealModuleMsg(&m);
        // Both conditions are needed: the rows committed once and the session signed in. The limit
        // is 300,000 ms, five minutes.
        return PumpUntil([&] { return window->Org().Commits() == 1 && window->Session().SignedIn(); }, 300000);
    }

    imstore::TempFolder folder;
    std::string files, user;
    msgserver::ConnectionServer c2n;
    // Held by pointer so that the destructor can end it early. The members below bind to im while
    // they are constructed, so this order of declaration has to stay.
    std::unique_ptr<msgserver::Server> imServer = std::make_unique<msgserver::Server>();
    msgserver::Server& im = *imServer;
    msgserver::ChatRelay relay{im};
    msgserver::ImService service{im, relay};
    msgserver::StructureService structure{im, BigOrg()};
    imkit::FakeHost host;
    imkit::FakeChatManager chat;
    std::shared_ptr<imkit::LinkRecord> link = std::make_shared<imkit::LinkRecord>();
    StillTimers timers;
    talkhub::ModuleWindow* window = nullptr;
    std::unique_ptr<talkhub::TalkhubModule> module;
};

void BM_SignInDownloadThroughTheRoad(benchmark::State& state) {
    BigOrg();
    for (auto _ : state) {
        // Building and destroying the session are left out of the timing; what counts is the
        // sign-in and the download.
        state.PauseTiming();
        auto session = std::make_unique<Session>();
        state.ResumeTiming();
        if (!session->SignInAndDownload()) {
            state.SkipWithError("the download did not complete");
            // SkipWithError does not leave a range-based loop by itself, hence the break.
            break;
        }
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(BigOrg().users.size() + BigOrg().departs.size() + BigOrg().members.size());
}

void BM_StoreBatchOfTheSameRows(benchmark::State& state) {
    BigOrg();
    for (auto _ : state) {
        state.PauseTiming();
        // A new folder for each pass, because copy_file throws when its target already exists.
        imstore::TempFolder folder;
        const std::string path = folder.Path() + "/structural.db";
        fs::copy_file(std::string(QZ_BIN) + "/db/structural.db", path);
        CDBManager* store = CDBManager::GetInstance();
        store->ConnectStructDb(path);
        state.ResumeTiming();
        if (!orgfixture::ApplyDownload(*store, BigOrg(), path)) {
            state.SkipWithError("the batch failed");
            break;
        }
        state.PauseTiming();
        // The store has its database inside the folder, so it is released while the folder still
        // exists.
        CDBManager::ReleaseInstance();
        state.ResumeTiming();
    }
}

// Real time is measured because much of the sign-in's work runs on other threads, which this
// thread's CPU time would miss.
BENCHMARK(BM_StoreBatchOfTheSameRows)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_SignInDownloadThroughTheRoad)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
