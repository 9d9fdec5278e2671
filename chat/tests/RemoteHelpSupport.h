#pragma once
// Remote help between two real one-to-one windows of this process: the requester's window
// (partner 7) and the supporter's (partner 8). The test carries the user-data packets each
// sends to the other; the desktop travels over real data channels on the loopback relay.
// Recording stand-ins for the host, the viewer and the data channel are at hand too.
#include <gtest/gtest.h>

#include <QTimer>

#include <mutex>
#include <thread>

#include "DesktopSession.h"
#include "DlgMsgSupport.h"
#include "DlgRemoteHelp.h"
#include "datarelay/DataRelay.h"
#include "qzui/controls/HyperLink.h"

namespace chattest {

// What a recording host or viewer was asked, in order ("op args").
struct CallLog {
    mutable std::mutex lock;
    std::vector<std::string> calls;
    size_t refreshBytes = 0, wmBytes = 0;
    void Add(const std::string& c) {
        std::lock_guard g(lock);
        calls.push_back(c);
    }
    size_t Count(const std::string& c) const {
        std::lock_guard g(lock);
        return size_t(std::count(calls.begin(), calls.end(), c));
    }
    std::vector<std::string> All() const {
        std::lock_guard g(lock);
        return calls;
    }
};

// Counts the bytes of the two channels into the log.
inline void CountBytes(CallLog& log, bool refresh, int len) {
    std::lock_guard g(log.lock);
    (refresh ? log.refreshBytes : log.wmBytes) += size_t(len);
}

class RecordingHost : public IWinVNCImpl {
public:
    RecordingHost(IWinVNCDllNotify* n, CallLog& log) : notify(n), log(log) { log.Add("made"); }
    void Release() override {
        log.Add("release");
        delete this;
    }
    void StartSend() override { log.Add("start"); }
    void OnRefreshData(const uint8_t*, int len) override { CountBytes(log, true, len); }
    void OnWmData(const uint8_t*, int len) override { CountBytes(log, false, len); }
    void EnableInput(bool allow) override { log.Add(allow ? "input 1" : "input 0"); }
    void SetOption10(int v) override { log.Add("opt10 " + std::to_string(v)); }
    void SetOption12(int v) override { log.Add("opt12 " + std::to_string(v)); }
    void SetQualityLevel(int l) override { log.Add("quality " + std::to_string(l)); }
    IWinVNCDllNotify* notify;
    CallLog& log;
};

class RecordingViewer : public IVNCViewerImpl {
public:
    RecordingViewer(IVNCViewerDllNotify* n, CallLog& log) : notify(n), log(log) { log.Add("made"); }
    void Release() override {
        log.Add("release");
        delete this;
    }
    void OnRefreshData(const uint8_t*, int len) override { CountBytes(log, true, len); }
    void OnWmData(const uint8_t*, int len) override { CountBytes(log, false, len); }
    void ApplyFullScreen() override { log.Add("apply"); }
    void SetViewOnly(bool v) override { log.Add(v ? "viewonly 1" : "viewonly 0"); }
    void SetFullScreen(bool f) override { log.Add(f ? "full 1" : "full 0"); }
    void SetQualityLevel(uint16_t l) override { log.Add("quality " + std::to_string(l)); }
    void SetTitle(const std::u16string& t) override { log.Add("title " + QString::fromStdU16String(t).toStdString()); }
    IVNCViewerDllNotify* notify;
    CallLog& log;
};

// A data channel that only records; the test plays its notifications.
class StubChannel : public IDataChannel {
public:
    StubChannel(IDataChannelNotify& n, CallLog& log) : notify(n), log(log) {}
    void SetProxy(uint8_t type, const std::string& host, uint16_t port, const std::string&, const std::string&) override {
        log.Add("proxy " + std::to_string(type) + " " + host + " " + std::to_string(port));
    }
    bool CreateChannel(std::string relay, uint16_t port) override {
        log.Add("create " + relay + " " + std::to_string(port));
        return true;
    }
    bool JoinChannel(std::string, uint16_t, uint32_t id) override {
        log.Add("join " + std::to_string(id));
        return true;
    }
    void SendData(const char*, uint32_t) override { log.Add("send"); }
    void OnPeerJoined() override { log.Add("peerjoined"); }
    void Start() override {}
    void Release() override {
        log.Add("release");
        delete this;
    }
    IDataChannelNotify& notify;
    CallLog& log;
};

class RemoteHelpFixture : public DlgMsgFixture {
protected:
    static constexpr uint32_t kSupporterPeer = 8;
    void SetUp() override {
        DlgMsgFixture::SetUp();
        core->SetPermission(1066, 1);
        tagMcuServerAddr a;
        a.sip0 = "127.0.0.1";
        a.ip0 = 0x7F000001;
        a.port = relay.Port();
        core->SetCreateRelays({a});
        core->SetJoinRelays({a});
        UseFactories();
    }
    void TearDown() override {
        requester = supporter = nullptr;
        // The windows go (and their pending resizes with them) while the core still answers.
        core->Notify(CHATMSG_RELEASECONNECT);
        Drain();
        core.reset();
        Drain();
        chatmsg::SetDesktopFactories({});
        DlgMsgFixture::TearDown();
    }
    // Recording host and viewer; the real data channel unless stubs are asked for.
    void UseFactories(bool stubChannels = false, bool noViewer = false) {
        chatmsg::DesktopFactories f;
        f.host = [this](IWinVNCDllNotify* n) { return lastHost = new RecordingHost(n, hostLog); };
        f.viewer = [this, noViewer](IVNCViewerDllNotify* n) -> IVNCViewerImpl* {
            if (noViewer) return nullptr;
            return lastViewer = new RecordingViewer(n, viewerLog);
        };
        if (stubChannels)
            f.channel = [this](IDataChannelNotify& n) {
                auto* c = new StubChannel(n, channelLog);
                stubs.push_back(c);
                return c;
            };
        chatmsg::SetDesktopFactories(f);
    }
    void OpenBoth() {
        requester = Open(kPeer);
        supporter = Open(kSupporterPeer);
        ASSERT_TRUE(requester && supporter);
    }
    // Hands every user-data packet sent so far to the other window.
    void Route() {
        for (; seen < core->Requests().size(); ++seen) {
            const fakeimcore::RequestRecord r = core->Requests()[seen];
            if (r.id != CHATMSG_REQ_SENDPACKET || r.packet.GetCmd() != "USER_DATA") continue;
            CCmdPacket p = r.packet;
            const uint32_t to = p.GetToUID();
            std::string mark = std::string(to == kPeer ? "A" : "B") + ":" + std::to_string(p.GetAttribUS("subcmd"));
            if (p.GetAttribUS("subcmd") == 1) mark += "/" + std::to_string(p.GetAttribUS("msgtype"));
            if (p.HasAttrib("issender")) mark += std::string(p.GetAttribBL("issender") ? "+" : "-");
            trace.push_back(mark);
            CDlgMsg* target = to == kPeer ? supporter : requester;
            p.SetFromUID(to == kPeer ? kSupporterPeer : kPeer);
            p.SetToUID(kSelf);
            if (target && deliver) target->OnProcessCmdPacket(p);
        }
    }
    template <typename Pred>
    bool PumpRoute(Pred pred, int ms = 5000) {
        return PumpUntil([&] {
            Route();
            return pred();
        }, ms);
    }
    size_t Traced(const std::string& mark) const { return size_t(std::count(trace.begin(), trace.end(), mark)); }
    static int State(CDlgMsg* dlg) { return dlg->RemoteHelpPane() ? dlg->RemoteHelpPane()->GetState() : -1; }
public:
    // A user-data packet of remote help as the partner sends it.
    static CCmdPacket Packet(uint16_t msgtype, int issender = -1, uint32_t from = kPeer) {
        CCmdPacket p("XNS_IM", "USER_DATA", from, kSelf);
        p.PutAttribUS("subcmd", 1);
        p.PutAttribUS("msgtype", msgtype);
        if (issender >= 0) p.PutAttribBL("issender", issender != 0);
        return p;
    }

    // The partner's put call with the two channel ids.
    static CCmdPacket PutCall(uint32_t refresh = 11, uint32_t wm = 12) {
        CCmdPacket p("XNS_IM", "USER_DATA", kPeer, kSelf);
        p.PutAttribUS("subcmd", 13);
        p.PutAttribUL("refreshchannelid", refresh);
        p.PutAttribUL("wmchannelid", wm);
        return p;
    }
    // The partner's answer to an ask.
    static CCmdPacket AskAnswer(uint32_t from = kPeer) {
        CCmdPacket p("XNS_IM", "USER_DATA", from, kSelf);
        p.PutAttribUS("subcmd", 12);
        p.PutAttribBL("issender", false);
        return p;
    }

protected:
    static QString NoticeText(CDlgMsg* dlg) {
        CLeftTopMsgWnd* n = dlg->Left().Notice();
        if (!n || !dlg->Left().IsNoticeShown()) return {};
        for (CHyperLink* l : n->findChildren<CHyperLink*>())
            if (!l->GetLabel().isEmpty() && l->GetLabel().size() > 1) return l->GetLabel();
        return {};
    }
    // Both windows through the whole set-up to the requester's state 4 and the supporter's 5.
    void Connect() {
        requester->OnToolCommand(CDlgMsg::ID_REMOTEHELP);
        ASSERT_TRUE(PumpRoute([&] { return State(supporter) == 1; }));
        supporter->RemoteHelpPane()->OnButton(CDlgRemoteHelp::IDC_OK);
        ASSERT_TRUE(PumpRoute([&] { return State(requester) == 2; }));
        requester->RemoteHelpPane()->OnButton(CDlgRemoteHelp::IDC_OK);
        ASSERT_TRUE(PumpRoute([&] { return State(requester) == 4 && State(supporter) == 5; }));
    }

    datarelay::Relay relay;
    CallLog hostLog, viewerLog, channelLog;
    RecordingHost* lastHost = nullptr;
    RecordingViewer* lastViewer = nullptr;
    std::vector<StubChannel*> stubs;
    CDlgMsg* requester = nullptr;
    CDlgMsg* supporter = nullptr;
    size_t seen = 0;
    bool deliver = true;
    std::vector<std::string> trace;
};

}  // namespace chattest
