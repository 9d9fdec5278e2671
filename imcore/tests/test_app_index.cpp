// The application index: count documents, the refresh timers on a recording clock, and the
// counts fetched from a loopback HTTP server and handed to the host on the UI thread.
#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "TalkhubTestSupport.h"
#include "httppeers/HttpPeers.h"
#include "talkhub/AppIndex.h"
#include "talkhub/ImHostFeeds.h"
#include "talkhub/ModuleWindow.h"

using namespace thtest;
using talkhub::CApplicationNumNotice;
using talkhub::CDlgAppUpdate;
namespace fs = std::filesystem;

namespace {

std::u16string U16(const std::string& s) { return QZ_Base::Utf8ToUnicode(s); }

TEST(CountDocument, ReadsTheNumberAndRefusesTheRest) {
    const std::string deep(20000, '<');
    std::string nested;
    for (int i = 0; i < 5000; ++i) nested += "<a>";
    for (int i = 0; i < 5000; ++i) nested += "</a>";
    std::string huge = "<data><number>7</number>" + std::string(talkhub::kMaxCountDocument, ' ') + "</data>";
    struct Case {
        std::string xml;
        std::optional<uint32_t> count;
    } cases[] = {
        {"<data><number>7</number></data>", 7u},
        {"<?xml version=\"1.0\"?>\n<data><number> 12 </number></data>", 12u},
        {"<data><number>4294967295</number></data>", 4294967295u},
        {"<data><number>4294967296</number></data>", 0u},
        {"<data><number>99999999999999999999999</number></data>", 0u},
        {"<data><number>-3</number></data>", 0u},
        {"<data><number>seven</number></data>", 0u},
        {"<data><count>7</count></data>", 0u},
        {"<other><number>7</number></other>", 0u},
        {nested, 0u},
        {"not a document", std::nullopt},
        {"<data><number>7</number>", std::nullopt},
        {"", std::nullopt},
        {deep, std::nullopt},
        {huge, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(talkhub::ParseCountDocument(c.xml), c.count) << c.xml.substr(0, 60);
    EXPECT_EQ(talkhub::AddressForLog("http://a/b?token=secret#x"), "http://a/b");
}

// ---------------------------------------------------------------------------------------
// Refresh timers

class RecordingTimers : public talkhub::IAppTimerHost {
public:
    void SetTimer(uint32_t id, uint64_t periodMs) override {
        running[id] = periodMs;
        log.push_back("set " + std::to_string(id) + " " + std::to_string(periodMs));
    }
    void KillTimer(uint32_t id) override {
        running.erase(id);
        log.push_back("kill " + std::to_string(id));
    }
    std::map<uint32_t, uint64_t> running;
    std::vector<std::string> log;
};

class Owner : public CDlgAppUpdate::IOwner {
public:
    bool IsOffline() override { return offline; }
    void RequestCountRefresh(uint32_t id) override { refreshed.push_back(id); }
    bool offline = false;
    std::vector<uint32_t> refreshed;
};

tagEnterpriseNotice Record(uint32_t id, uint32_t minutes, uint8_t autoUpdate = 1) {
    tagEnterpriseNotice n;
    n.app_id = id;
    n.auto_update_time = static_cast<int32_t>(minutes);
    n.is_auto_update = autoUpdate;
    return n;
}

std::vector<std::pair<uint32_t, uint64_t>> Periods(const CDlgAppUpdate& d) {
    std::vector<std::pair<uint32_t, uint64_t>> out;
    for (const auto& t : d.Timers()) out.push_back({t.appId, t.period});
    return out;
}

using PeriodList = std::vector<std::pair<uint32_t, uint64_t>>;

TEST(AppUpdate, SpreadsEqualPeriods) {
    struct Case {
        std::vector<tagEnterpriseNotice> records;
        PeriodList periods;
    } cases[] = {
        {{Record(5, 10), Record(9, 10), Record(12, 10)}, {{5, 600}, {9, 663}, {12, 684}}},
        {{Record(4, 1), Record(6, 1)}, {{4, 60}, {6, 102}}},
        // 60 clashes with 7 and lands on 5's period, which it is not compared with again.
        {{Record(5, 17), Record(7, 10), Record(60, 10)}, {{5, 1020}, {7, 600}, {60, 1020}}},
        // Not refreshing itself, or no period: no timer.
        {{Record(3, 5, 0), Record(8, 0)}, {}},
    };
    for (const Case& c : cases) {
        Owner owner;
        RecordingTimers timers;
        CDlgAppUpdate d(owner, &timers);
        d.StartAutoUpdateApp(c.records);
        EXPECT_EQ(Periods(d), c.periods);
        for (const auto& [id, s] : c.periods) EXPECT_EQ(timers.running[id], s * 1000);
    }
}

TEST(AppUpdate, UpdatesRestartsAndOfflineTicks) {
    Owner owner;
    RecordingTimers timers;
    CDlgAppUpdate d(owner, &timers);
    d.UpdateEnterPrise(Record(3, 5));  // no records yet: nothing
    EXPECT_TRUE(timers.log.empty());
    d.StartAutoUpdateApp({Record(3, 5, 0), Record(4, 2)});
    EXPECT_EQ(Periods(d), (PeriodList{{4, 120}}));
    // A changed record starts a timer although it does not refresh itself.
    d.UpdateEnterPrise(Record(3, 5, 0));
    EXPECT_EQ(timers.running[3], 300000u);
    d.UpdateEnterPrise(Record(3, 0));  // no period: unchanged
    EXPECT_EQ(timers.running[3], 300000u);
    // Unknown id or no minutes: nothing.
    timers.log.clear();
    d.UpdateAppTimer(10, 99);
    d.UpdateAppTimer(0, 4);
    EXPECT_TRUE(timers.log.empty());
    // Periods beyond 32-bit milliseconds.
    d.UpdateAppTimer(0xFFFFFFFFu, 4);
    EXPECT_EQ(timers.running[4], uint64_t(0xFFFFFFFFu) * 60000u);
    d.UpdateAppTimer(2, 4);

    d.OnTimer(4);
    EXPECT_EQ(owner.refreshed, (std::vector<uint32_t>{4}));
    EXPECT_EQ(timers.running[4], 120000u);
    // Offline: the timer stops for good, until it is started again.
    owner.offline = true;
    d.OnTimer(4);
    EXPECT_EQ(owner.refreshed.size(), 1u);
    EXPECT_FALSE(timers.running.count(4));
    owner.offline = false;
    d.UpdateAppTimer(3, 4);
    EXPECT_EQ(timers.running[4], 180000u);
    d.OnTimer(77);  // no such timer
    EXPECT_EQ(owner.refreshed.size(), 1u);
}

// ---------------------------------------------------------------------------------------
// Counts

class AppIndexTest : public ModuleFixture {
protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        filesFolder = folder.Path() + "/files";
        fs::create_directories(filesFolder + "/Res");
        QZ_Base::SetUserFilesPath(U16(filesFolder));
        host.SetInt(QZ_PARAM_ONLINE, 1);
        host.SetInt(QZ_PARAM_MAINVISIBLE, 1);
        const std::thread::id ui = std::this_thread::get_id();
        host.OnModuleMsg([this, ui](tagModuleMsg* m) {
            if (m->msgId == QZ_MESSAGE_APPINDEX && m->param1 == 0 && m->param2) {
                auto* r = reinterpret_cast<talkhub::tagAppIndexCount*>(m->param2);
                std::lock_guard<std::mutex> g(lock);
                counts.push_back({r->appId, r->count});
                offUi += std::this_thread::get_id() != ui;
            }
            return 1;
        });
        server.SetHandler([this](const qz::testpeers::HttpMessage& m) {
            qz::testpeers::HttpReply r;
            std::lock_guard<std::mutex> g(lock);
            auto it = bodies.find(m.target.substr(0, m.target.find('?')));
            r.body = it == bodies.end() ? "<data><number>1</number></data>" : it->second;
            return r;
        });
        ASSERT_TRUE(server.Start());
        index = std::make_unique<CApplicationNumNotice>(
            *module,
            [this](uint32_t msg, uintptr_t, intptr_t l) -> intptr_t {
                if (msg == talkhub::WM_IM_DOWNLOAD) {
                    auto* r = reinterpret_cast<talkhub::tagImFileTransReq*>(l);
                    icons.push_back(r->fileName + " " + r->localPath + " " + std::to_string(r->appIcon));
                }
                return 1;
            },
            &timers);
        index->SetSleep([this](int ms) {
            std::lock_guard<std::mutex> g(lock);
            sleeps.push_back(ms);
            if (onSleep) onSleep();
        });
    }
    void TearDown() override {
        index.reset();
        server.Stop();
        QZ_Base::SetUserFilesPath(u"");
        ModuleFixture::TearDown();
    }
    void Store(uint32_t id, const std::string& url, uint8_t autoUpdate = 0, uint32_t minutes = 0,
               const std::string& icon = "") {
        CCmdPacket p("XNS_DEPART", "ENTERPRISE_NOTICE", 0, 0);
        p.PutAttribUL("appid", id);
        p.PutAttrib("appname", "app" + std::to_string(id));
        p.PutAttrib("appurl", url);
        p.PutAttrib("appicon", icon);
        p.PutAttribUC("isautoupdate", autoUpdate);
        p.PutAttribUL("autoupdatetime", minutes);
        p.PutAttribUL("sortid", id);
        p.PutAttribUC("state", 1);  // shown
        ASSERT_TRUE(talkhub::StoreEnterpriseNotice(p));
    }
    void NoticeCount(uint32_t id) {
        CCmdPacket p("XNS_B2B", "NOTICE_COUNT", 0, 0);
        p.PutAttribUL("appid", id);
        index->OnNoticeCount(p);
    }
    // Waits for the workers, then lets the counts posted to the UI thread arrive.
    std::vector<std::pair<uint32_t, uint32_t>> Counts(size_t expected) {
        EXPECT_TRUE(index->WaitIdle(10000));
        PumpUntil([&] {
            std::lock_guard<std::mutex> g(lock);
            return counts.size() >= expected;
        }, 2000);
        QCoreApplication::processEvents();
        std::lock_guard<std::mutex> g(lock);
        return counts;
    }
    void SetBody(const std::string& path, const std::string& body) {
        std::lock_guard<std::mutex> g(lock);
        bodies[path] = body;
    }

    std::string filesFolder;
    qz::testpeers::LoopbackHttpServer server;
    RecordingTimers timers;
    std::unique_ptr<CApplicationNumNotice> index;
    std::mutex lock;
    std::map<std::string, std::string> bodies;
    std::vector<std::pair<uint32_t, uint32_t>> counts;
    int offUi = 0;
    std::vector<int> sleeps;
    std::function<void()> onSleep;
    std::vector<std::string> icons;
};

using CountList = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(AppIndexTest, NoticeCountFetchesInSsoFormAndHandsTheCountToTheUiThread) {
    host.SetText(QZ_PARAM_SSOURL, U16(server.Url("/sso?token=t0k&to=")));
    SetBody("/sso", "<data><number>7</number></data>");
    Store(1, "http://apps.example.test/count/1", 1, 10);
    host.SetInt(QZ_PARAM_ONLINE, 0);  // no count-all
    index->LoadAppList();
    NoticeCount(1);
    NoticeCount(99);  // unknown: ignored
    CCmdPacket none("XNS_B2B", "NOTICE_COUNT", 0, 0);
    index->OnNoticeCount(none);
    EXPECT_EQ(Counts(1), (CountList{{1, 7}}));
    EXPECT_EQ(offUi, 0);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/sso?token=t0k&to=http://apps.example.test/count/1");
    EXPECT_EQ(index->GetAppName(1), "app1");
    EXPECT_EQ(index->GetAppName(99), "");
    // The list went to the host, and the count restarted the application's timer.
    EXPECT_EQ(timers.running[1], 600000u);
    EXPECT_EQ(std::count(timers.log.begin(), timers.log.end(), "set 1 600000"), 2);
}

TEST_F(AppIndexTest, BadRepliesAndAddresses) {
    SetBody("/bad", "<html><body>502");
    EXPECT_EQ(index->LoadAppIndexInfo(3, server.Url("/bad")), 0u);
    EXPECT_EQ(server.Requests().size(), 3u);
    EXPECT_EQ(sleeps, (std::vector<int>{2500, 2500}));
    // No address, or one that is not http or https: no request.
    for (const char* url : {"", "file:///etc/passwd", "ftp://h/x"})
        EXPECT_EQ(index->LoadAppIndexInfo(4, url), 0u) << url;
    EXPECT_EQ(server.Requests().size(), 3u);
    // A retry that parses.
    int n = 0;
    server.SetHandler([&](const qz::testpeers::HttpMessage&) {
        qz::testpeers::HttpReply r;
        r.body = ++n < 2 ? "garbage" : "<data><number>5</number></data>";
        return r;
    });
    EXPECT_EQ(index->LoadAppIndexInfo(3, server.Url("/retry")), 5u);
}

TEST_F(AppIndexTest, HiddenWindowCollectsIdsAndReplaysThemInOrder) {
    SetBody("/c/1", "<data><number>11</number></data>");
    SetBody("/c/2", "<data><number>22</number></data>");
    Store(1, server.Url("/c/1"));
    Store(2, server.Url("/c/2"));
    EXPECT_FALSE(index->RefreshWaiting());  // nothing waits
    index->LoadAppList();
    host.SetInt(QZ_PARAM_MAINVISIBLE, 0);
    index->RequestCountRefresh(2);
    index->RequestCountRefresh(1);
    index->RequestCountRefresh(2);
    EXPECT_EQ(index->WaitingIds(), (std::vector<uint32_t>{2, 1}));
    EXPECT_TRUE(index->WaitIdle(5000));
    EXPECT_TRUE(server.Requests().empty());
    host.SetInt(QZ_PARAM_MAINVISIBLE, 1);
    EXPECT_TRUE(index->RefreshWaiting());
    EXPECT_EQ(Counts(2), (CountList{{2, 22}, {1, 11}}));
    EXPECT_FALSE(index->RefreshWaiting());
    // While offline the waiting ids stay.
    host.SetInt(QZ_PARAM_MAINVISIBLE, 0);
    index->RequestCountRefresh(1);
    index->SetOffline();
    EXPECT_FALSE(index->RefreshWaiting());
    EXPECT_EQ(index->WaitingIds(), (std::vector<uint32_t>{1}));
    // Visible: at once.
    host.SetInt(QZ_PARAM_MAINVISIBLE, 1);
    index->RequestCountRefresh(2);
    EXPECT_EQ(Counts(3).back(), (std::pair<uint32_t, uint32_t>{2, 22}));
}

TEST_F(AppIndexTest, CountAllOnceAfterTwoSecondsPerRelease) {
    SetBody("/c/1", "<data><number>3</number></data>");
    Store(1, server.Url("/c/1"), 1, 0);
    Store(2, "", 1, 0);
    index->LoadAppList();
    EXPECT_EQ(Counts(2), (CountList{{2, 0}, {1, 3}}));  // the store's order
    EXPECT_EQ(sleeps, (std::vector<int>{2000}));
    // A second load in the same session counts nothing.
    index->LoadAppList();
    EXPECT_TRUE(index->WaitIdle(5000));
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(sleeps.size(), 1u);
}

TEST_F(AppIndexTest, CountAllDoesNothingWhenOfflineMeanwhile) {
    Store(1, server.Url("/c/1"), 1, 0);
    onSleep = [this] { host.SetInt(QZ_PARAM_ONLINE, 0); };
    index->LoadAppList();
    EXPECT_TRUE(Counts(0).empty());
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(AppIndexTest, MissingIconsAskedForOnce) {
    std::ofstream(filesFolder + "/Res/there.png") << "x";
    Store(1, "", 0, 0, "missing.png");
    Store(2, "", 0, 0, "there.png");
    Store(3, "", 0, 0, "../../escape.png");
    index->LoadAppList();
    index->LoadAppList();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0], "missing.png " + filesFolder + "/Res/missing.png 1");
    // A changed application with a new icon.
    CCmdPacket p("XNS_DEPART", "ENTERPRISE_NOTICE", 0, 0);
    p.PutAttribUL("appid", 4);
    p.PutAttrib("appname", "four");
    p.PutAttrib("appicon", "four.png");
    p.PutAttribUL("autoupdatetime", 3);
    index->OnEnterpriseNotice(p);
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_EQ(index->GetAppName(4), "four");
}

}  // namespace
