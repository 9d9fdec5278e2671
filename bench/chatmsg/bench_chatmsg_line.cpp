// One chat line from A's window (OnSendMessage) to B's message view, two clients in one
// process through the loopback messaging server and its chat relay, against the same
// "MESSAGE" between two bare server links through the same relay, in the same run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>

#include "DlgMsg.h"
#include "FakeIMCore.h"
#include "ImStoreFixture.h"
#include "WidgetBench.h"
#include "msgserver/ChatRelay.h"
#include "msgserver/MsgServer.h"
#include "qzbase/QZPath.h"
#include "qzui/QZSkin.h"
#include "srvlink/DBManager.h"

namespace {

// Measures how long a chat line takes from one client's window to the other client's view, and the
// same packet between two cores with no windows. Net builds the servers, the shared store and both
// cores, and each benchmark signs the cores in with Link before its timed loop. Lines go out one
// at a time, and Pump turns the Qt event loop until the receiver shows or holds the new one. The
// result is therefore the delay of single lines, not the rate of a batch.
constexpr int kLines = 20;

class StillClock : public srvlink::ILinkClock {
public:
    // Time stands still for whatever asks this clock, so no interval measured by it ever elapses
    // during a run.
    uint32_t Now() override { return 0; }
};

// Turns the event loop until pred holds or 10 seconds have passed. pred runs before every round
// and once more at the end, so it must be repeatable and without side effects.
template <typename Pred>
bool Pump(Pred pred) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return pred();
}

tagUserInfo User(uint32_t id, const char* name) {
    tagUserInfo u;
    u.userid = id;
    u.realname = name;
    u.status = 0;
    return u;
}

// The servers, one store for both clients, and two IM cores signed in.
struct Net {
    Net() {
        // The global clock pointer refers to a member of this object, which is why the destructor
        // has to clear it again.
        srvlink::SetLinkClock(&clock);
        c2n.SetAnswer("127.0.0.1", im.Port(), 1700000000);
        imstore::CreateStoreDatabases(folder.Path(), files);
        CDBManager* db = CDBManager::GetInstance();
        db->ConnectStructDb(files.structure);
        db->ConnectProDb(files.messages);
        for (uint32_t id : {100u, 200u}) {
            db->UpdateUserItem(User(id, id == 100 ? "A" : "B"));
            db->UpdateUserStatus(id, 0);
        }
    }
    // The order matters: the cores go first, then the deletions they left behind, then the store
    // and the clock. Deferred deletes are sent explicitly because processEvents alone does not run
    // them outside an event loop. Three rounds let a deletion that posts further deletions finish
    // too.
    ~Net() {
        a.reset();
        b.reset();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        CDBManager::ReleaseInstance();
        srvlink::SetLinkClock(nullptr);
    }
    // Signing in counts as complete once USER_LEAVE_MSG_END has been received. A failed Connect
    // returns at once, and a missing end packet gives false after Pump's 10 seconds.
    bool Link(fakeimcore::FakeIMCore& core) {
        return core.Connect(c2n.Port()) && Pump([&] {
                   for (auto& p : core.Received())
                       if (p.GetCmd() == "USER_LEAVE_MSG_END") return true;
                   return false;
               });
    }
    // Counts over everything received since the core was made, so callers compare it with an
    // earlier count.
    size_t Messages(fakeimcore::FakeIMCore& core) {
        size_t n = 0;
        for (auto& p : core.Received()) n += p.GetCmd() == "MESSAGE";
        return n;
    }
    // Members are built from top to bottom and destroyed in reverse. relay needs im, and the paths
    // of a and b read folder, so those must stay above them.
    StillClock clock;
    msgserver::Server im;
    msgserver::ConnectionServer c2n;
    msgserver::ChatRelay relay{im};
    imstore::TempFolder folder;
    imstore::StoreFiles files;
    std::unique_ptr<fakeimcore::FakeIMCore> a = std::make_unique<fakeimcore::FakeIMCore>(User(100, "A"), folder.Path() + "/a");
    std::unique_ptr<fakeimcore::FakeIMCore> b = std::make_unique<fakeimcore::FakeIMCore>(User(200, "B"), folder.Path() + "/b");
};

// Runs once per process. The folder is static so that the user files path, set before the skin
// loads, still exists for later benchmarks.
void LoadSkin() {
    static bool loaded = [] {
        static imstore::TempFolder user;
        QZ_Base::SetUserFilesPath(QString::fromStdString(user.Path()).toStdU16String());
        CQZSkin::GetInstance()->m_strAppPath = QStringLiteral(QZ_BENCH_BIN);
        return CQZSkin::GetInstance()->LoadSkin();
    }();
    (void)loaded;
}

void BM_WindowToPeersView(benchmark::State& state) {
    LoadSkin();
    Net net;
    if (!net.Link(*net.a) || !net.Link(*net.b)) return state.SkipWithError("no link");
    net.a->OpenUserMsgDlg(200);
    net.b->OpenUserMsgDlg(100);
    auto* manA = static_cast<CImDlgManager*>(net.a->Manager());
    auto* manB = static_cast<CImDlgManager*>(net.b->Manager());
    auto* toB = dynamic_cast<CDlgMsg*>(manA->FindUserMsgDlg(200));
    auto* fromA = dynamic_cast<CDlgMsg*>(manB->FindUserMsgDlg(100));
    if (!toB || !fromA) return state.SkipWithError("no window");
    // B's window past its loading: lines go straight to the view.
    CCmdPacket first("XNS_IM", "MESSAGE", 100, 200);
    first.PutAttrib("msg", "first");
    fromA->OnProcessCmdPacket(first);
    // Fires the window's timers by hand, the queue timer while it is active and otherwise the
    // flush step, for at most ten rounds.
    for (int i = 0; i < 10 && fromA->IsLoading(); ++i)
        fromA->OnTimer(fromA->IsTimerActive(CDlgMsg::kQueueTimer) ? CDlgMsg::kQueueTimer : CDlgMsg::kFlushStep);
    QTextDocument* view = fromA->View().Viewer().document();
    int n = 0;
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i) {
            // Taken before sending, since arrival is recognised only by the document having more
            // blocks than this.
            const int blocks = view->blockCount();
            toB->Input().RichEdit().setPlainText(QStringLiteral("line %1 of the benchmark 你好").arg(++n));
            toB->OnSendMessage(&toB->Input().RichEdit());
            if (!Pump([&] { return view->blockCount() > blocks; })) return state.SkipWithError("line lost");
        }
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
// Real time is used because much of the delay may be waiting rather than CPU work. It also adds
// /real_time to the benchmark's name, which main has to repeat exactly, together with the
// iteration count.
BENCHMARK(BM_WindowToPeersView)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_BareLinksBaseline(benchmark::State& state) {
    Net net;
    if (!net.Link(*net.a) || !net.Link(*net.b)) return state.SkipWithError("no link");
    int n = 0;
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i) {
            const size_t before = net.Messages(*net.b);
            CCmdPacket p("XNS_IM", "MESSAGE", 100, 200);
            p.PutAttrib("msg", QStringLiteral("line %1 of the benchmark 你好").arg(++n).toStdString());
            p.PutAttrib("fontface", "宋体");
            p.PutAttribUL("fontsize", 10);
            CCmdPacket request;
            request.PutAttribUL(kChatmsgRequestId, CHATMSG_REQ_SENDPACKET);
            // The packet travels as an address in the last argument, so p has to be alive during
            // the call.
            net.a->OnChatMsgRequest(request, 0, reinterpret_cast<uintptr_t>(&p));
            if (!Pump([&] { return net.Messages(*net.b) > before; })) return state.SkipWithError("line lost");
        }
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_BareLinksBaseline)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return qzbench::RunWidgetBenchmarksWithRatios(
        argc, argv,
        {{"a line from the window to the peer's view / the same line over bare links", "BM_WindowToPeersView/iterations:5/real_time",
          {"BM_BareLinksBaseline/iterations:5/real_time"}, "", ""}});
}
