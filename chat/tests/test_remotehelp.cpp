// Remote help between the requester's and the supporter's windows: the signalling packet by
// packet, the panes state by state, the sessions on the loopback relay and every hang-up.
#include "RemoteHelpSupport.h"

using namespace chattest;

namespace {

using Pane = CDlgRemoteHelp;

// Trace entries start with the sender, A for the requester and B for the supporter. 12+ asks for
// help, 12- answers and 13 is the put call. After "1/" comes the message type, so "B:1/22" is the
// supporter accepting.
TEST_F(RemoteHelpFixture, WholeSequencePacketByPacketAndStateByState) {
    OpenBoth();
    requester->OnToolCommand(CDlgMsg::ID_REMOTEHELP);
    EXPECT_EQ(State(requester), 0);
    EXPECT_TRUE(requester->IsRemoteHelpFlag());
    EXPECT_EQ(requester->Tabs().GetPane(2), requester->RemoteHelpPane());
    // Ask, answer, sending session, both channels on the relay, put call, ring.
    ASSERT_TRUE(PumpRoute([&] { return State(supporter) == 1; })) << testing::PrintToString(trace);
    // The put call goes out only after the supporter's answer, and receiving it puts the
    // supporter's pane into the ringing state 1.
    EXPECT_EQ(trace, (std::vector<std::string>{"A:12+", "B:12-", "A:13"}));
    ASSERT_TRUE(requester->DesktopSendSession());
    ASSERT_TRUE(supporter->DesktopRecvSession());
    EXPECT_EQ(relay.LiveChannels(), 2u);
    // The host exists before the supporter has accepted, but with its input gate closed, and it
    // has not started.
    EXPECT_EQ(hostLog.All(), (std::vector<std::string>{"made", "opt10 1", "opt12 0", "input 0"}));
    // The put call is the last packet sent, and it carries the ids of both channels. The
    // supporter's session must hold the same two ids, each on its own channel, or screen data and
    // window data would be mixed up.
    const CCmdPacket put = core->RequestsOf(CHATMSG_REQ_SENDPACKET).back().packet;
    EXPECT_EQ(supporter->DesktopRecvSession()->RefreshChannel().ChannelId(), put.GetAttribUL("refreshchannelid"));
    EXPECT_EQ(supporter->DesktopRecvSession()->WmChannel().ChannelId(), put.GetAttribUL("wmchannelid"));
    EXPECT_NE(put.GetAttribUL("refreshchannelid"), put.GetAttribUL("wmchannelid"));
    // Nothing is joined while it rings.
    EXPECT_FALSE(supporter->DesktopRecvSession()->RefreshChannel().IsConnected());

    supporter->RemoteHelpPane()->OnButton(Pane::IDC_OK);
    EXPECT_EQ(State(supporter), 3);
    ASSERT_TRUE(PumpRoute([&] { return State(requester) == 2; }));
    // Accepting is not enough to show the screen. The host starts only after the requester has
    // confirmed with OK as well.
    EXPECT_EQ(hostLog.Count("start"), 0u);
    requester->RemoteHelpPane()->OnButton(Pane::IDC_OK);
    // With OK hidden the share cannot be confirmed twice, while Cancel stays as the way out during
    // connecting.
    EXPECT_TRUE(requester->RemoteHelpPane()->Button(Pane::IDC_OK).isHidden());
    EXPECT_FALSE(requester->RemoteHelpPane()->Button(Pane::IDC_CANCEL).isHidden());
    ASSERT_TRUE(PumpRoute([&] { return State(requester) == 4 && State(supporter) == 5; }));
    EXPECT_EQ(trace, (std::vector<std::string>{"A:12+", "B:12-", "A:13", "B:1/22", "A:1/23", "B:1/21", "B:1/24"}));
    // The host's start may come a little later than the state change, so it is awaited.
    EXPECT_TRUE(PumpUntil([&] { return hostLog.Count("start") == 1; }));
    EXPECT_TRUE(requester->DesktopSendSession()->IsSharing());
    const std::string title = chatmsg::FormatText(T("chatmsg.desktop.screen"), {"Li"}).toStdString();
    EXPECT_EQ(viewerLog.All(), (std::vector<std::string>{"made", "viewonly 1", "title Li", "title " + title}));
    EXPECT_EQ(NoticeText(supporter), T("chatmsg.remotehelp.connectok"));

    // The viewer's bytes reach the host and the host's the viewer.
    const uint8_t req[] = {0x10, 1, 1};
    // The viewer's three bytes go to the host's refresh counter. The host answers on both
    // channels, so the viewer counts three bytes on each.
    lastViewer->notify->SendRefreshData(req, 3);
    lastHost->notify->SendRefreshData(req, 3);
    lastHost->notify->SendWmData(req, 3);
    EXPECT_TRUE(PumpUntil([&] {
        // The counters are shared with other threads. scoped_lock takes both locks together
        // without the risk of a deadlock.
        std::scoped_lock g(hostLog.lock, viewerLog.lock);
        return hostLog.refreshBytes == 3 && viewerLog.refreshBytes == 3 && viewerLog.wmBytes == 3;
    }));

    // Hand over control, take it back; the supporter releases it.
    requester->RemoteHelpPane()->OnButton(Pane::IDC_OK);
    // In state 4 the OK button hands over control and in state 6 it takes it back. The host's
    // input opens at once, while the viewer leaves view-only mode only after Route has delivered
    // type 25.
    EXPECT_EQ(State(requester), 6);
    EXPECT_EQ(hostLog.Count("input 1"), 1u);
    Route();
    EXPECT_EQ(viewerLog.Count("viewonly 0"), 1u);
    EXPECT_TRUE(supporter->RemoteHelpPane()->Button(Pane::IDC_RELEASE).isEnabled());
    requester->RemoteHelpPane()->OnButton(Pane::IDC_OK);
    EXPECT_EQ(State(requester), 4);
    Route();
    // The second "viewonly 1": the first was logged when the viewer was made.
    EXPECT_EQ(viewerLog.Count("viewonly 1"), 2u);
    EXPECT_FALSE(supporter->RemoteHelpPane()->Button(Pane::IDC_RELEASE).isEnabled());
    requester->RemoteHelpPane()->OnButton(Pane::IDC_OK);
    Route();
    supporter->RemoteHelpPane()->OnButton(Pane::IDC_RELEASE);
    Route();
    // The supporter's release, 26-, is answered by the requester with 26+. That answer is not
    // answered again, which ends the exchange.
    EXPECT_EQ(State(requester), 4);
    EXPECT_EQ(NoticeText(requester), T("im.msg.remotehelpok"));
    // The first seven entries were compared above, so this starts behind them. The five left are
    // control given, taken back, given again, released by B and confirmed by A.
    EXPECT_EQ(std::vector<std::string>(trace.begin() + 7, trace.end()),
              (std::vector<std::string>{"A:1/25", "A:1/26+", "A:1/25", "B:1/26-", "A:1/26+"}));
    EXPECT_EQ(hostLog.All().back(), "input 0");
}

// Every way of ending the help, once connected.
struct Hangup {
    const char* name;
    // Performs the hang-up, from whichever window the case is about.
    std::function<void(RemoteHelpFixture&, CDlgMsg* req, CDlgMsg* sup)> act;
    // Packets of type 20 expected from both sides together. It is 0 when both windows have been
    // given a 20 already, since receiving one is not answered.
    size_t hangupsSent;
};

// The parameter is an index into kHangups, which lets the table hold functions and also name the
// tests.
class RemoteHelpHangup : public RemoteHelpFixture, public ::testing::WithParamInterface<int> {};

const Hangup kHangups[] = {
    {"cancel", [](RemoteHelpFixture&, CDlgMsg* r, CDlgMsg*) { r->RemoteHelpPane()->OnButton(Pane::IDC_CANCEL); }, 1},
    {"disconnect", [](RemoteHelpFixture&, CDlgMsg*, CDlgMsg* s) { s->RemoteHelpPane()->OnButton(Pane::IDC_DISCONNECT); }, 1},
    {"tool", [](RemoteHelpFixture&, CDlgMsg* r, CDlgMsg*) { r->OnToolCommand(CDlgMsg::ID_REMOTEHELP); }, 1},
    {"received20",
     [](RemoteHelpFixture&, CDlgMsg* r, CDlgMsg* s) {
         CCmdPacket a = RemoteHelpFixture::Packet(20), b = RemoteHelpFixture::Packet(20, -1, 8);
         r->OnProcessCmdPacket(a);
         s->OnProcessCmdPacket(b);
     },
     0},
    {"closed", [](RemoteHelpFixture&, CDlgMsg* r, CDlgMsg*) { r->OnClose(); }, 1},
    {"offline", [](RemoteHelpFixture&, CDlgMsg* r, CDlgMsg*) { r->UpdateUserStatus(7, 4); }, 1},
};

TEST_P(RemoteHelpHangup, EndsBothSidesAndReleasesTheChannels) {
    const Hangup& h = kHangups[GetParam()];
    SCOPED_TRACE(h.name);
    OpenBoth();
    Connect();
    ASSERT_EQ(relay.LiveChannels(), 2u);
    // The connection has filled the trace already, so only entries from here on count as part of
    // the hang-up.
    const size_t before = trace.size();
    h.act(*this, requester, supporter);
    ASSERT_TRUE(PumpRoute([&] { return !requester->DesktopSendSession() && !supporter->DesktopRecvSession(); }));
    // Delivers what is still under way, so that a needless second 20 would show up in the count
    // below.
    Route();
    const std::vector<std::string> after(trace.begin() + long(before), trace.end());
    EXPECT_EQ(size_t(std::count(after.begin(), after.end(), "A:1/20") + std::count(after.begin(), after.end(), "B:1/20")),
              h.hangupsSent);
    for (CDlgMsg* d : {requester, supporter}) {
        EXPECT_EQ(d->RemoteHelpPane(), nullptr);
        EXPECT_EQ(d->Tabs().GetPane(2), nullptr);
        EXPECT_FALSE(d->IsRemoteHelpFlag());
        // The requester's notice is not checked in the "closed" case, where its window has been
        // closed.
        if (std::string(h.name) != "closed" || d == supporter) EXPECT_EQ(NoticeText(d), T("im.shutdown.remotehelp"));
    }
    // The relay learns of closed links on its own side and a little later, so these are waits and
    // not plain comparisons.
    EXPECT_TRUE(relay.WaitChannels(0));
    EXPECT_TRUE(relay.WaitLinks(0));
    EXPECT_EQ(hostLog.Count("release"), 1u);
    EXPECT_EQ(viewerLog.Count("release"), 1u);
    // The input gate was closed before the host went.
    const auto calls = hostLog.All();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "input 0");
}

// The range follows the size of the table, so a new row is run without further changes. Its name
// becomes part of the test name and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Triggers, RemoteHelpHangup, ::testing::Range(0, int(std::size(kHangups))),
                         [](const auto& info) { return std::string(kHangups[info.param].name); });

// ---- edges, one window with the partner played by the test ---------------------------

TEST_F(RemoteHelpFixture, RefusalsAndTheToolButtonWithoutASession) {
    CDlgMsg* dlg = Open();
    ASSERT_TRUE(dlg);
    // Without permission 1066 the button only shows a notice: no packet goes out and no pane
    // opens.
    core->SetPermission(1066, 0);
    dlg->OnToolCommand(CDlgMsg::ID_REMOTEHELP);
    EXPECT_EQ(NoticeText(dlg), T("im.msg.noatcl"));
    EXPECT_TRUE(Sent("USER_DATA").empty());
    EXPECT_EQ(dlg->RemoteHelpPane(), nullptr);

    core->SetPermission(1066, 1);
    // Status 4 is the offline one. The request is refused before anything is sent, as the empty
    // list below shows.
    dlg->UpdateUserStatus(kPeer, 4);
    dlg->OnToolCommand(CDlgMsg::ID_REMOTEHELP);
    EXPECT_EQ(NoticeText(dlg), T("im.off.cannotremotehelp"));
    EXPECT_TRUE(Sent("USER_DATA").empty());

    dlg->UpdateUserStatus(kPeer, 0);
    // Packets are recorded from here on but not passed to another window, so the test itself plays
    // the partner.
    deliver = false;
    dlg->OnToolCommand(CDlgMsg::ID_REMOTEHELP);
    EXPECT_EQ(Sent("USER_DATA").size(), 1u);
    EXPECT_EQ(State(dlg), 0);
    // Cancel before a session changes nothing.
    dlg->RemoteHelpPane()->OnButton(Pane::IDC_CANCEL);
    EXPECT_EQ(State(dlg), 0);
    EXPECT_TRUE(dlg->IsRemoteHelpFlag());
    // The tool button with the flag and no session only clears the flag.
    dlg->OnToolCommand(CDlgMsg::ID_REMOTEHELP);
    EXPECT_FALSE(dlg->IsRemoteHelpFlag());
    EXPECT_EQ(State(dlg), 0);
    // Still the single ask from above: clearing the flag tells the partner nothing.
    EXPECT_EQ(Sent("USER_DATA").size(), 1u);
    // 17 and 21 change nothing.
    for (uint16_t t : {17, 21}) {
        CCmdPacket p = Packet(t);
        dlg->OnProcessCmdPacket(p);
    }
    EXPECT_EQ(State(dlg), 0);
    EXPECT_EQ(Sent("USER_DATA").size(), 1u);
}

TEST_F(RemoteHelpFixture, StopControlFromTheSupporterIsAnsweredAtTheRequester) {
    CDlgMsg* dlg = Open();
    deliver = false;
    dlg->OnToolCommand(CDlgMsg::ID_REMOTEHELP);
    // The second argument sets issender, and 0 makes this the supporter's request to stop control.
    // The answer carries issender true and the pane goes to state 4, although no session was set
    // up here.
    CCmdPacket p26 = Packet(26, 0);
    dlg->OnProcessCmdPacket(p26);
    const CCmdPacket answer = Sent("USER_DATA").back();
    EXPECT_EQ(answer.GetAttribUS("msgtype"), 26);
    EXPECT_TRUE(answer.GetAttribBL("issender"));
    EXPECT_EQ(State(dlg), 4);
    EXPECT_EQ(NoticeText(dlg), T("im.msg.remotehelpok"));
}

TEST_F(RemoteHelpFixture, ASecondPutCallHangsUpWithoutRinging) {
    UseFactories(true);
    CDlgMsg* dlg = Open();
    deliver = false;
    CCmdPacket put = PutCall();
    dlg->OnProcessCmdPacket(put);
    EXPECT_EQ(State(dlg), 1);
    ASSERT_TRUE(dlg->DesktopRecvSession());
    EXPECT_EQ(channelLog.Count("proxy 0  0"), 2u);
    // The same put call while the first still rings ends the help: the session and the pane go,
    // and type 20 is sent to the partner.
    dlg->OnProcessCmdPacket(put);
    EXPECT_EQ(dlg->DesktopRecvSession(), nullptr);
    EXPECT_EQ(dlg->RemoteHelpPane(), nullptr);
    EXPECT_EQ(Sent("USER_DATA").back().GetAttribUS("msgtype"), 20);
    EXPECT_EQ(NoticeText(dlg), T("im.shutdown.remotehelp"));
    // A channel that never connected is released too.
    EXPECT_EQ(channelLog.Count("release"), 2u);
}

TEST_F(RemoteHelpFixture, PutCallWaitsForBothCreationsAndGoesOutOnTheUiThread) {
    UseFactories(true);
    CDlgMsg* dlg = Open();
    deliver = false;
    dlg->OnToolCommand(CDlgMsg::ID_REMOTEHELP);
    CCmdPacket answer = AskAnswer();
    dlg->OnProcessCmdPacket(answer);
    ASSERT_TRUE(dlg->DesktopSendSession());
    // One stub for each channel. stubs[0] is the refresh channel and stubs[1] the wm channel, as
    // the ids in the put call confirm.
    ASSERT_EQ(stubs.size(), 2u);
    EXPECT_EQ(channelLog.Count("create 127.0.0.1 " + std::to_string(relay.Port())), 2u);
    const auto putCalls = [&] {
        size_t n = 0;
        // Adds one for each packet with subcmd 13; the comparison counts as 0 or 1.
        for (auto& p : Sent("USER_DATA")) n += p.GetAttribUS("subcmd") == 13;
        return n;
    };
    // One creation refused: no put call.
    std::thread([&] {
        // The refresh channel is created with id 41, but the wm channel reports failure. The
        // join() below makes sure that both reports are in before the queue is drained.
        stubs[0]->notify.OnCreateDataChannel(41, 1);
        stubs[1]->notify.OnCreateDataChannel(0, 0);
    }).join();
    Drain();
    EXPECT_EQ(putCalls(), 0u);
    // The second report comes on a datachan thread; the put call waits for the UI thread.
    std::thread([&] { stubs[1]->notify.OnCreateDataChannel(42, 1); }).join();
    // Checked before any event is pumped. The report may only have queued the put call, because
    // windows belong to the UI thread.
    EXPECT_EQ(putCalls(), 0u);
    ASSERT_TRUE(PumpUntil([&] { return putCalls() == 1; }));
    const CCmdPacket put = Sent("USER_DATA").back();
    // Id 41 comes from the earlier report, which was kept although the other creation had failed.
    EXPECT_EQ(put.GetAttribUL("refreshchannelid"), 41u);
    EXPECT_EQ(put.GetAttribUL("wmchannelid"), 42u);
    // A further creation report sends it again.
    stubs[0]->notify.OnCreateDataChannel(43, 1);
    ASSERT_TRUE(PumpUntil([&] { return putCalls() == 2; }));
    // Data before the join is dropped.
    const char bytes[] = "abc";
    stubs[0]->notify.OnChannelDataFrame(bytes, 3);
    stubs[1]->notify.OnChannelDataFrame(bytes, 3);
    Drain();
    {
        // The block gives the lock back before the next stub call, which may log to hostLog
        // itself.
        std::lock_guard g(hostLog.lock);
        EXPECT_EQ(hostLog.refreshBytes + hostLog.wmBytes, 0u);
    }
    // Joined but not confirmed: the screen does not leave, and neither do incoming bytes reach the host.
    stubs[0]->notify.OnJoinDataChannel(1);
    Drain();
    // The requester has not pressed OK yet. A joined channel alone starts no host, although the
    // peer is told of the join once.
    EXPECT_EQ(hostLog.Count("start"), 0u);
    EXPECT_EQ(channelLog.Count("peerjoined"), 1u);
    stubs[0]->notify.OnChannelDataFrame(bytes, 3);
    {
        std::lock_guard g(hostLog.lock);
        EXPECT_EQ(hostLog.refreshBytes, 0u);
    }
}

TEST_F(RemoteHelpFixture, JoinTwiceJoinsOnce) {
    UseFactories(true);
    CDlgMsg* dlg = Open();
    deliver = false;
    CCmdPacket put = PutCall();
    dlg->OnProcessCmdPacket(put);
    for (int i = 0; i < 2; ++i) {
        CCmdPacket p23 = Packet(23);
        dlg->OnProcessCmdPacket(p23);
    }
    // 11 and 12 are the channel ids from the put call. A repeated 23 does not join them again, but
    // each 23 is answered with a 21, which gives the two accepts.
    EXPECT_EQ(channelLog.Count("join 11"), 1u);
    EXPECT_EQ(channelLog.Count("join 12"), 1u);
    size_t accepts = 0;
    for (auto& p : Sent("USER_DATA")) accepts += p.GetAttribUS("msgtype") == 21;
    EXPECT_EQ(accepts, 2u);
}

// The viewer cannot be made, or closes: 6051 ends the help with 20.
class ViewerGone : public RemoteHelpFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(ViewerGone, HangsUpWithTwenty) {
    const bool made = GetParam();
    // The second argument makes the viewer factory fail in the case where no viewer can be made.
    UseFactories(true, !made);
    CDlgMsg* dlg = Open();
    deliver = false;
    CCmdPacket put = PutCall();
    dlg->OnProcessCmdPacket(put);
    dlg->RemoteHelpPane()->OnButton(Pane::IDC_OK);
    CCmdPacket p23 = Packet(23);
    dlg->OnProcessCmdPacket(p23);
    ASSERT_EQ(stubs.size(), 2u);
    // The join of the refresh channel alone is enough to make the session try for a viewer.
    stubs[0]->notify.OnJoinDataChannel(1);
    // With a viewer the help first reaches state 5 and sends 24, and then the viewer reports that
    // it was closed. Without one the failed creation itself has to end the help, so nothing more
    // is triggered here.
    if (made) {
        ASSERT_TRUE(PumpUntil([&] { return State(dlg) == 5; }));
        EXPECT_EQ(Sent("USER_DATA").back().GetAttribUS("msgtype"), 24);
        lastViewer->notify->OnViewerClosed();
    }
    // The end arrives through the event queue, so it is awaited in both cases.
    ASSERT_TRUE(PumpUntil([&] { return dlg->DesktopRecvSession() == nullptr; }));
    EXPECT_EQ(Sent("USER_DATA").back().GetAttribUS("msgtype"), 20);
    EXPECT_EQ(dlg->RemoteHelpPane(), nullptr);
    // Only a viewer that was made can be released.
    EXPECT_EQ(viewerLog.Count("release"), made ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(MadeOrNot, ViewerGone, ::testing::Bool());

TEST_F(RemoteHelpFixture, ASecondSessionOfOneDirectionIsRefused) {
    UseFactories(true);
    CDlgMsg* first = Open(kPeer);
    CDlgMsg* second = Open(kSupporterPeer);
    deliver = false;
    for (CDlgMsg* d : {first, second}) {
        d->OnToolCommand(CDlgMsg::ID_REMOTEHELP);
        // Each window gets the answer of its own peer, so both are in a position to start a
        // sending session.
        CCmdPacket answer = AskAnswer(d == first ? kPeer : kSupporterPeer);
        d->OnProcessCmdPacket(answer);
    }
    ASSERT_TRUE(first->DesktopSendSession());
    // The second window gets no session and creates nothing: there are still two stubs and one
    // host, and the first session keeps its channels.
    EXPECT_EQ(second->DesktopSendSession(), nullptr);
    EXPECT_EQ(stubs.size(), 2u);
    EXPECT_TRUE(first->DesktopSendSession()->RefreshChannel().HasDataChannel());
    EXPECT_EQ(hostLog.Count("made"), 1u);
    // Once the first has ended, the next may start.
    first->HangupDesktopCall(true);
    EXPECT_EQ(channelLog.Count("release"), 2u);
    // The refused answer was not kept for later, so the partner's answer is given again.
    CCmdPacket answer = AskAnswer(kSupporterPeer);
    second->OnProcessCmdPacket(answer);
    EXPECT_TRUE(second->DesktopSendSession());
}

// ---- the pane ---------------------------------------------------------------------------

TEST_F(RemoteHelpFixture, PaneStates) {
    CDlgMsg* dlg = Open();
    deliver = false;
    dlg->OnToolCommand(CDlgMsg::ID_REMOTEHELP);
    Pane* pane = dlg->RemoteHelpPane();
    ASSERT_TRUE(pane);
    // What the pane shows in one state. A null caption means that the button is hidden, and an
    // empty text means that the pane shows no text.
    struct Row {
        int state;
        const char* text;
        const char* ok;      // null: hidden
        const char* cancel;  // null: hidden
        bool viewerButtons;
    };
    const Row rows[] = {
        {0, "chatmsg.remotehelp.waitingaswer", nullptr, "idbtncancel", false},
        {1, "chatmsg.remotehelp.acceptorrefuse", "chatmsg.remotehelp.accept", "chatmsg.remotehelp.refuse", false},
        {2, "chatmsg.remotehelp.sharescreen", "idbtnok", "idbtncancel", false},
        {3, "chatmsg.remotehelp.connecting", nullptr, nullptr, false},
        {4, "chatmsg.remotehelp.welcome", "chatmsg.remotehelp.request", "chatmsg.remotehelp.disconnect", false},
        {5, "", nullptr, nullptr, true},
        {6, "chatmsg.remotehelp.welcomectrl", "chatmsg.remotehelp.stlpstrl", "chatmsg.remotehelp.disconnect", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.state);
        // The states are set directly, without a session, so this covers the pane's display alone.
        // Each row follows the one before, so a button left over from the earlier state would be
        // noticed.
        pane->SetState(r.state);
        EXPECT_EQ(pane->GetState(), r.state);
        EXPECT_EQ(pane->Text(), r.text[0] ? chatmsg::FormatText(T(r.text), {"Zhang", "Zhang"}) : QString());
        EXPECT_EQ(pane->Button(Pane::IDC_OK).isHidden(), r.ok == nullptr);
        if (r.ok) EXPECT_EQ(pane->Button(Pane::IDC_OK).text(), T(r.ok));
        EXPECT_EQ(pane->Button(Pane::IDC_CANCEL).isHidden(), r.cancel == nullptr);
        if (r.cancel) EXPECT_EQ(pane->Button(Pane::IDC_CANCEL).text(), T(r.cancel));
        // The four viewer buttons show and hide together, and only in state 5.
        for (int id : {Pane::IDC_RELEASE, Pane::IDC_DISCONNECT, Pane::IDC_FULLSCREEN, Pane::IDC_QUALITY})
            EXPECT_EQ(pane->Button(id).isHidden(), !r.viewerButtons);
    }
    // State 5's notice comes on every call.
    dlg->ShowNotice("other", false, false);
    pane->SetState(5);
    EXPECT_EQ(NoticeText(dlg), T("chatmsg.remotehelp.connectok"));
    // An unknown state only shows OK and hides the viewer buttons.
    pane->SetState(9);
    EXPECT_FALSE(pane->Button(Pane::IDC_OK).isHidden());
    EXPECT_TRUE(pane->Button(Pane::IDC_QUALITY).isHidden());
    // Enter and Escape close nothing.
    pane->reject();
    pane->accept();
    // The pane must not only exist but be the same object as before both calls.
    EXPECT_EQ(dlg->RemoteHelpPane(), pane);
}

TEST_F(RemoteHelpFixture, ViewerButtonsOfTheSupporter) {
    UseFactories(true);
    CDlgMsg* dlg = Open();
    deliver = false;
    CCmdPacket put = PutCall();
    dlg->OnProcessCmdPacket(put);
    stubs[0]->notify.OnJoinDataChannel(1);
    // State 5 means that the viewer exists, and the viewer buttons below act on it.
    ASSERT_TRUE(PumpUntil([&] { return State(dlg) == 5; }));
    Pane* pane = dlg->RemoteHelpPane();
    EXPECT_FALSE(pane->Button(Pane::IDC_RELEASE).isEnabled());
    // A quality choice goes to the viewer; the text waits for a connection-mode packet.
    pane->SetMenuTracker([](QMenu* menu, QPoint) {
        // Stands in for the popup menu: it checks that there are three levels and returns the
        // chosen id, so no menu opens and blocks the test.
        EXPECT_EQ(menu->actions().size(), 3);
        return int(Pane::ID_HIGH);
    });
    const QString before = pane->Button(Pane::IDC_QUALITY).text();
    EXPECT_EQ(before, T("chatmsg.remotehelp.normarlpeedmodel"));
    pane->OnButton(Pane::IDC_QUALITY);
    EXPECT_EQ(viewerLog.Count("quality 2"), 1u);
    // The choice has gone to the viewer, but the caption stays until a packet of type 27 names the
    // level. Level 0 then gives the low speed text.
    EXPECT_EQ(pane->Button(Pane::IDC_QUALITY).text(), before);
    CCmdPacket mode = Packet(27, 1);
    mode.PutAttribUL("level", 0);
    dlg->OnProcessCmdPacket(mode);
    EXPECT_EQ(pane->Button(Pane::IDC_QUALITY).text(), T("chatmsg.remotehelp.lowspeedmodel"));
    pane->ShowQualityLevel(7);
    // A level out of range, here 7, leaves the caption as it was.
    EXPECT_EQ(pane->Button(Pane::IDC_QUALITY).text(), T("chatmsg.remotehelp.lowspeedmodel"));
    // Full screen on and off.
    pane->OnButton(Pane::IDC_FULLSCREEN);
    EXPECT_EQ(pane->Button(Pane::IDC_FULLSCREEN).text(), T("chatmsg.remotehelp.stopfullscreen"));
    pane->OnButton(Pane::IDC_FULLSCREEN);
    EXPECT_EQ(pane->Button(Pane::IDC_FULLSCREEN).text(), T("chatmsg.remotehelp.fullscreen"));
    EXPECT_EQ(viewerLog.Count("full 1"), 1u);
    EXPECT_EQ(viewerLog.Count("full 0"), 1u);
    // The new mode is applied once for each switch, on and off.
    EXPECT_EQ(viewerLog.Count("apply"), 2u);
    // 25 opens control, 26 from the requester ends it.
    CCmdPacket p25 = Packet(25);
    dlg->OnProcessCmdPacket(p25);
    // Type 25 enables the release button and takes the viewer out of view-only mode, so both
    // change together.
    EXPECT_TRUE(pane->Button(Pane::IDC_RELEASE).isEnabled());
    EXPECT_EQ(viewerLog.Count("viewonly 0"), 1u);
    CCmdPacket p26 = Packet(26, 1);
    dlg->OnProcessCmdPacket(p26);
    EXPECT_FALSE(pane->Button(Pane::IDC_RELEASE).isEnabled());
    // A connection mode for the requester's host goes to its level.
    pane->OnButton(Pane::IDC_RELEASE);
    // The supporter's release goes out as 26 with issender false, the form that a requester's
    // window answers.
    EXPECT_EQ(Sent("USER_DATA").back().GetAttribUS("msgtype"), 26);
    EXPECT_FALSE(Sent("USER_DATA").back().GetAttribBL("issender"));
}

}  // namespace
