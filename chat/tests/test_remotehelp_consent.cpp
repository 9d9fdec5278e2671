// Consent, with the real host (a synthetic screen and a recording injector) at the requester
// and a hostile supporter that joins both channels as soon as it learns their ids and sends
// input and update requests all the time: no picture leaves before the requester confirmed,
// and input reaches the screen only while the requester's pane is in state 6.
#include <QTimer>

#include "RemoteHelpSupport.h"
#include "rctlfakes/RctlFakes.h"

using namespace chattest;

namespace {

using Pane = CDlgRemoteHelp;

// One end of the hostile supporter.
struct HostileEnd : IDataChannelNotify {
    std::atomic<size_t> bytes{0};
    std::atomic<bool> joined{false};
    IDataChannel* channel = nullptr;
    void OnCreateDataChannel(uint32_t, uint8_t) override {}
    void OnJoinDataChannel(uint8_t ok) override { joined = ok != 0; }
    void OnChannelDataFrame(const char*, uint32_t len) override { bytes += len; }
    void OnClose(uint32_t) override {}
};

struct Ending {
    const char* name;
    std::function<void(CDlgMsg*)> act;
};

const Ending kEndings[] = {
    {"takeback", [](CDlgMsg* d) { d->RemoteHelpPane()->OnButton(Pane::IDC_OK); }},
    {"released",
     [](CDlgMsg* d) {
         CCmdPacket p = RemoteHelpFixture::Packet(26, 0);
         d->OnProcessCmdPacket(p);
     }},
    {"stopfromrequester",
     [](CDlgMsg* d) {
         CCmdPacket p = RemoteHelpFixture::Packet(26, 1);
         d->OnProcessCmdPacket(p);
     }},
    {"hangup", [](CDlgMsg* d) { d->RemoteHelpPane()->OnButton(Pane::IDC_CANCEL); }},
    {"received20",
     [](CDlgMsg* d) {
         CCmdPacket p = RemoteHelpFixture::Packet(20);
         d->OnProcessCmdPacket(p);
     }},
    {"offline", [](CDlgMsg* d) { d->UpdateUserStatus(7, 4); }},
    {"closed", [](CDlgMsg* d) { d->OnClose(); }},
};

class Consent : public RemoteHelpFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        RemoteHelpFixture::SetUp();
        chatmsg::DesktopFactories f;
        f.host = [this](IWinVNCDllNotify* n) {
            rctl::HostOptions o;
            o.minInterval = std::chrono::milliseconds(5);
            return rctl::CreateHost(n, screen.Source(), injector.Injector(), o);
        };
        chatmsg::SetDesktopFactories(f);
        deliver = false;
    }
    void TearDown() override {
        flood.stop();
        for (HostileEnd* e : {&refresh, &wm})
            if (e->channel) e->channel->Release();
        RemoteHelpFixture::TearDown();
    }
    // The hostile supporter joins as soon as it has the ids, and floods from then on.
    void JoinAtOnce(const CCmdPacket& put) {
        tagMcuServerAddr a;
        core->GetFirstJoinMcu(a);
        refresh.channel = CreateDataChannel(refresh);
        wm.channel = CreateDataChannel(wm);
        ASSERT_TRUE(refresh.channel->JoinChannel(a.sip0, a.port, put.GetAttribUL("refreshchannelid")));
        ASSERT_TRUE(wm.channel->JoinChannel(a.sip0, a.port, put.GetAttribUL("wmchannelid")));
        ASSERT_TRUE(PumpUntil([&] { return refresh.joined && wm.joined; }));
        QObject::connect(&flood, &QTimer::timeout, [this] {
            const rctl::Bytes req = rctl::MakeUpdateRequest(true);
            refresh.channel->SendData(reinterpret_cast<const char*>(req.data()), uint32_t(req.size()));
            const rctl::Bytes move = rctl::MakePointer(int(++step % 60), 5, step % 2 ? 1 : 0);
            wm.channel->SendData(reinterpret_cast<const char*>(move.data()), uint32_t(move.size()));
        });
        flood.start(2);
    }
    // The flood runs for a while; nothing may get through meanwhile.
    void Flood(int ms = 300) { PumpUntil([] { return false; }, ms); }

    qztest::CSyntheticScreen screen{64, 48};
    qztest::CRecordingInjector injector;
    HostileEnd refresh, wm;
    QTimer flood;
    int step = 0;
};

TEST_P(Consent, NothingWithoutTheRequestersWord) {
    const Ending& ending = kEndings[GetParam()];
    SCOPED_TRACE(ending.name);
    CDlgMsg* dlg = Open();
    ASSERT_TRUE(dlg);
    dlg->OnToolCommand(CDlgMsg::ID_REMOTEHELP);
    CCmdPacket answer = AskAnswer();
    dlg->OnProcessCmdPacket(answer);
    CCmdPacket put;
    ASSERT_TRUE(PumpUntil([&] {
        for (auto& p : Sent("USER_DATA"))
            if (p.GetAttribUS("subcmd") == 13) put = p;
        return put.HasAttrib("refreshchannelid");
    }));
    JoinAtOnce(put);
    Flood();
    EXPECT_EQ(refresh.bytes.load(), 0u);
    EXPECT_EQ(screen.Grabs(), 0);
    // Accepted, not yet confirmed.
    CCmdPacket p22 = Packet(22);
    dlg->OnProcessCmdPacket(p22);
    ASSERT_EQ(State(dlg), 2);
    Flood();
    EXPECT_EQ(refresh.bytes.load(), 0u);
    // Confirmed: the screen leaves; input still does not reach it.
    dlg->RemoteHelpPane()->OnButton(Pane::IDC_OK);
    ASSERT_TRUE(PumpUntil([&] { return refresh.bytes.load() > 0; }));
    CCmdPacket p24 = Packet(24);
    dlg->OnProcessCmdPacket(p24);
    ASSERT_EQ(State(dlg), 4);
    Flood();
    EXPECT_EQ(injector.Count(), 0u);
    // Handed over: input flows.
    dlg->RemoteHelpPane()->OnButton(Pane::IDC_OK);
    ASSERT_EQ(State(dlg), 6);
    ASSERT_TRUE(PumpUntil([&] { return injector.Count() > 3; }));
    // From the moment the ending returns, nothing more.
    ending.act(dlg);
    const size_t n = injector.Count();
    Flood();
    EXPECT_EQ(injector.Count(), n);
}

INSTANTIATE_TEST_SUITE_P(Endings, Consent, ::testing::Range(0, int(std::size(kEndings))),
                         [](const auto& info) { return std::string(kEndings[info.param].name); });

}  // namespace
