// The application index in a signed-in module window: the host's 3139 replays what waited
// while its window was hidden, "NOTICE_COUNT" from the receive road fetches one count, and a
// sign-out leaves the index offline.
#include <mutex>

#include "SessionFixture.h"
#include "httppeers/HttpPeers.h"
#include "talkhub/AppIndex.h"
#include "talkhub/ImHostFeeds.h"

using namespace thtest;

namespace {

class AppIndexSessionTest : public SessionFixture {};

TEST_F(AppIndexSessionTest, WindowShownNoticeCountAndSignOut) {
    qz::testpeers::LoopbackHttpServer server([](const qz::testpeers::HttpMessage&) {
        qz::testpeers::HttpReply r;
        r.body = "<data><number>4</number></data>";
        return r;
    });
    ASSERT_TRUE(server.Start());
    std::mutex lock;
    std::vector<std::pair<uint32_t, uint32_t>> counts;
    onHostMsg = [&](tagModuleMsg* m) {
        if (m->msgId == QZ_MESSAGE_APPINDEX && m->param1 == 0 && m->param2) {
            auto* r = reinterpret_cast<talkhub::tagAppIndexCount*>(m->param2);
            std::lock_guard<std::mutex> g(lock);
            counts.push_back({r->appId, r->count});
        }
        return 1;
    };
    RecordHost();
    auto got = [&] {
        std::lock_guard<std::mutex> g(lock);
        return counts.size();
    };
    SignInOnStore();
    CCmdPacket notice("XNS_DEPART", "ENTERPRISE_NOTICE", 0, 0);
    notice.PutAttribUL("appid", 9);
    notice.PutAttrib("appname", "mail");
    notice.PutAttrib("appurl", server.Url("/count"));
    notice.PutAttribUC("isautoupdate", 0);
    notice.PutAttribUC("state", 1);
    ASSERT_TRUE(talkhub::StoreEnterpriseNotice(notice));
    talkhub::CApplicationNumNotice& index = window->AppIndex();
    index.LoadAppList();  // as a structure refresh does

    host.SetInt(QZ_PARAM_MAINVISIBLE, 0);
    index.RequestCountRefresh(9);
    host.SetInt(QZ_PARAM_MAINVISIBLE, 1);
    tagModuleMsg shown = Msg(QZ_IM_WNDSHOWN);
    module->DealModuleMsg(&shown);
    EXPECT_TRUE(PumpUntil([&] { return got() == 1; }));

    CCmdPacket count("XNS_B2B", "NOTICE_COUNT", 0, me.userid);
    count.PutAttribUL("appid", 9);
    window->ImClient().OnB2BCmdPacket(count);
    EXPECT_TRUE(PumpUntil([&] { return got() == 2; }));
    EXPECT_EQ(counts.back(), (std::pair<uint32_t, uint32_t>{9, 4}));

    // Signed out: what waits is not refreshed.
    window->Disconnect();
    host.SetInt(QZ_PARAM_MAINVISIBLE, 0);
    index.RequestCountRefresh(9);
    EXPECT_TRUE(index.IsOffline());
    EXPECT_FALSE(index.RefreshWaiting());
    EXPECT_TRUE(index.WaitIdle(5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(got(), 2u);
}

}  // namespace
