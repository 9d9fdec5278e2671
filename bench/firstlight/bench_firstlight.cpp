// The sign-in click to the signed-in main window with the organisation tree filled (the demo
// organisation, and a generated one of 10,000 users), and the client's resident memory then
// (also before the sign-in and after ten chat windows were opened and closed), each beside a
// bare Qt program that shows one dialog. The demo server runs in
// this process; every run is a fresh client process with fresh folders, so it downloads the
// whole organisation.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <memory>

#include "BenchRatio.h"
#include "DemoClient.h"
#include "msgserver/DemoOrg.h"
#include "msgserver/MsgServer.h"
#include "secretsvc/SecretService.h"

namespace {

struct Demo {
    explicit Demo(msgserver::DemoOrg org) : demo(std::move(org)) {
        msgserver::Server::Options o;
        o.keepTraffic = false;
        messaging = std::make_unique<msgserver::Server>(o);
        c2n.SetAnswer("127.0.0.1", messaging->Port(), static_cast<uint32_t>(std::time(nullptr)));
        services = std::make_unique<msgserver::DemoServices>(*messaging, demo);
    }
    // The server's thread stops before the services it calls go.
    ~Demo() { messaging.reset(); }
    msgserver::DemoOrg demo;
    std::unique_ptr<msgserver::Server> messaging;
    msgserver::ConnectionServer c2n;
    std::unique_ptr<msgserver::DemoServices> services;
};

msgserver::DemoOrg Generated(uint32_t users) {
    orgfixture::OrgSpec spec;
    spec.users = users;
    spec.departs = 400;
    msgserver::DemoOrg d;
    d.org = orgfixture::Generate(spec);
    for (const auto& u : d.org.users) d.passwords[u.info.userid] = "pw-" + u.info.account;
    return d;
}

// The first line that starts with one of the prefixes, whole ("" if none came in time).
QString Answer(QProcess& p, const QStringList& prefixes, int ms = 120000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        while (p.canReadLine()) {
            const QString line = QString::fromUtf8(p.readLine()).trimmed();
            for (const QString& prefix : prefixes)
                if (line.startsWith(prefix)) return line;
        }
        if (p.state() == QProcess::NotRunning) return {};
        p.waitForReadyRead(20);
    }
    return {};
}

// The value after the first line that starts with the prefix.
QString Line(QProcess& p, const QString& prefix) { return Answer(p, {prefix}).section(' ', 1); }

// Opens a one-to-one window with each of ten users, then closes them all; false when one
// did not open or close.
bool TenChats(Demo& demo, QProcess& p) {
    std::vector<uint32_t> peers;
    for (size_t i = 1; i < demo.demo.org.users.size() && peers.size() < 10; ++i)
        if (demo.demo.org.users[i].state == 1) peers.push_back(demo.demo.org.users[i].info.userid);
    for (const char* step : {"open", "close"}) {
        for (uint32_t id : peers) {
            p.write(QByteArray(step) + ' ' + QByteArray::number(id) + '\n');
            const QString done = Answer(p, {"opened ", "closed ", "not "});
            if (done.isEmpty() || done.startsWith("not ")) {
                std::fprintf(stderr, "client: %s %u: '%s'\n", step, id, qPrintable(done));
                return false;
            }
        }
    }
    return peers.size() == 10;
}

// One signed-in run: seconds from the click to the tree showing the organisation's last user,
// and the resident memory with the sign-in dialog shown, signed in, and after ten one-to-one
// windows were opened and closed.
bool SignInOnce(Demo& demo, double* seconds, double* shownKb, double* rssKb, double* afterChatsKb) {
    QTemporaryDir dir;
    // The last user that the store and the tree keep (users no longer valid are left out).
    uint32_t last = 0;
    for (const auto& u : demo.demo.org.users)
        if (u.state == 1) last = u.info.userid;
    const auto& first = demo.demo.org.users.front().info;
    QProcessEnvironment e = democlient::PrepareFolders(dir.path(), demo.c2n.Port(), QZ_BIN);
    e.insert("QZ_FIRSTLIGHT_LAST_USER", QString::number(last));
    e.insert("DBUS_SESSION_BUS_ADDRESS", qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    QProcess p;
    p.setProcessEnvironment(e);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QZ_FIRSTLIGHT_CLIENT, {QZ_BIN, QString::fromStdString(first.account),
                                   QString::fromStdString(demo.demo.passwords.at(first.userid))});
    *shownKb = Line(p, "shown_kb").toDouble();
    const QString clicked = Line(p, "clicked");
    const QString filled = Line(p, "filled");
    bool ok = !clicked.isEmpty() && !filled.isEmpty();
    if (!ok) std::fprintf(stderr, "client: clicked '%s' filled '%s' state %d\n", qPrintable(clicked), qPrintable(filled), int(p.state()));
    if (ok) {
        *seconds = double(filled.toLongLong() - clicked.toLongLong()) / 1e9;
        p.write("rss\n");
        *rssKb = Line(p, "rss_kb").toDouble();
        ok = TenChats(demo, p);
        if (ok) {
            p.write("rss\n");
            *afterChatsKb = Line(p, "rss_kb").toDouble();
        }
    }
    p.write("quit\n");
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    return ok;
}

void Report(benchmark::State& state, double rss, double wallMs) {
    state.counters["rss_kb"] = rss;
    state.counters["wall_ms"] = wallMs / double(state.iterations());
}

struct SignedIn {
    double rssKb = 0;
    size_t users = 0;
};
SignedIn g_demoSignedIn;  // the demo organisation's run, which comes first

// Also the memory before the sign-in, and with the demo organisation's run done before, what
// each further user of the organisation costs signed in.
SignedIn SignIn(benchmark::State& state, Demo& demo) {
    double s = 0, shown = 0, kb = 0, chats = 0, wall = 0;
    for (auto _ : state) {
        if (!SignInOnce(demo, &s, &shown, &kb, &chats)) {
            state.SkipWithError("the client did not sign in");
            return {};
        }
        state.SetIterationTime(s);
        wall += s * 1000;
    }
    Report(state, kb, wall);
    state.counters["before_sign_in_kb"] = shown;
    // Where the memory stands once ten chat windows were opened and closed again, and how far
    // that is above the signed-in figure (per cent).
    state.counters["after_ten_chats_kb"] = chats;
    state.counters["ten_chats_growth_pct"] = kb > 0 ? (chats - kb) * 100 / kb : 0;
    const SignedIn run{kb, demo.demo.org.users.size()};
    if (g_demoSignedIn.users && run.users > g_demoSignedIn.users)
        state.counters["kb_per_user"] = (run.rssKb - g_demoSignedIn.rssKb) / double(run.users - g_demoSignedIn.users);
    return run;
}

void BM_BareDialogShown(benchmark::State& state) {
    double wall = 0, rss = 0;
    for (auto _ : state) {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(e);
        QElapsedTimer t;
        t.start();
        p.start(QZ_BARE, {});
        if (!p.waitForFinished(60000)) {
            state.SkipWithError("the bare program did not end");
            return;
        }
        const double s = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(s);
        wall += s * 1000;
        const QByteArray out = p.readAllStandardOutput();
        const int at = out.indexOf("rss_kb ");
        rss = at < 0 ? 0 : out.mid(at + 7).trimmed().toDouble();
    }
    Report(state, rss, wall);
}

void BM_SignInDemoOrganisation(benchmark::State& state) {
    msgserver::DemoOrg d;
    std::string error;
    if (!msgserver::LoadDemoOrg(QZ_DEMO_ORG_FILE, d, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    Demo demo(std::move(d));
    g_demoSignedIn = SignIn(state, demo);
}

void BM_SignIn10000Users(benchmark::State& state) {
    Demo demo(Generated(10000));
    SignIn(state, demo);
}

BENCHMARK(BM_BareDialogShown)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignInDemoOrganisation)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignIn10000Users)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The client keeps its local data's key in the desktop's secret store: a private one,
    // whose bus each client is pointed at.
    if (!qztest::SecretService::Start()) {
        std::fprintf(stderr, "no secret service\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    const std::string bare = "BM_BareDialogShown/iterations:5/manual_time";
    return qzbench::RunWithRatios(
        argc, argv,
        {{"sign-in click to tree filled, demo organisation / bare Qt dialog (wall)",
          "BM_SignInDemoOrganisation/iterations:3/manual_time", {bare}, "wall_ms", "a few times"},
         {"sign-in click to tree filled, 10,000 users / bare Qt dialog (wall)",
          "BM_SignIn10000Users/iterations:2/manual_time", {bare}, "wall_ms", "a few times"},
         {"signed-in resident memory, 10,000 users / bare Qt dialog", "BM_SignIn10000Users/iterations:2/manual_time",
          {bare}, "rss_kb", "a few times"}});
}
