// Remote help in the one-to-one window: the signalling between requester and supporter,
// the pane's states and the two desktop sessions. UI thread only.
#include "ChatmsgLib.h"
#include "ChatmsgUtil.h"
#include "DlgMsg.h"
#include "DlgRemoteHelp.h"
#include "DlgRemoteMgr.h"
#include "qzui/WndMsg.h"

namespace {
QString L(const char* key) { return chatmsg::LangText(key); }
// Only the values 3 and 4 block a request; with every other status OnRemoteHelpButton goes on and
// sends the ask.
bool IsOffline(uint8_t status) { return status == 3 || status == 4; }
}  // namespace

QString CDlgMsg::RemoteHelpPartnerName() const { return QString::fromStdString(m_peer.realname); }

// Builds the subcmd 1 messages that the partner's OnRemoteHelpData sorts by msgtype. A negative
// issender leaves that attribute out of the packet, 0 writes false and a positive value writes
// true.
void CDlgMsg::SendDesktopMsg(uint16_t msgtype, int issender) {
    CCmdPacket packet;
    packet.PutAttribUS("subcmd", 1);
    packet.PutAttribUS("msgtype", msgtype);
    if (issender >= 0) packet.PutAttribBL("issender", issender != 0);
    SendUserDataPacket(m_peer.userid, packet);
}

// A second call keeps the pane that is already there. m_pRemoteHelp is set only once the strip has
// taken the pane, and a refused pane is deleted here, so callers have to test the pointer
// afterwards.
void CDlgMsg::AddRemoteHelpPane() {
    if (m_pRemoteHelp) return;
    auto* pane = new CDlgRemoteHelp(*this);
    stTabInfo info;
    info.index = kRemoteHelpTab;
    info.pane = pane;
    info.dialogId = CDlgRemoteHelp::IDD;
    info.width = 165;
    info.select = true;
    if (!m_tab.AddTab(info) || !m_tab.GetPane(kRemoteHelpTab)) {
        delete pane;
        return;
    }
    m_pRemoteHelp = pane;
}

// Works as a toggle: with help asked for or running it hangs up, otherwise it sends the ask and
// opens the pane in state 0. No session exists yet at that point; the send session is made later
// by WM_STARTDESKTOP.
void CDlgMsg::OnRemoteHelpButton() {
    bool allowed = false;
    m_notify.CanUseRemoteHelp(allowed);
    if (!allowed) {
        ShowNotice(L("im.msg.noatcl"), false, false);
        return;
    }
    // The flag covers the time between the ask and the first session, when both session pointers
    // are still null.
    if (m_bRemoteHelp || m_pDesktopSendSession || m_pDesktopRecvSession) {
        HangupDesktopCall(true);
        // HangupDesktopCall returns before its own reset when there was no session, so the flag is
        // cleared here as well.
        m_bRemoteHelp = false;
        return;
    }
    if (IsOffline(m_peer.status)) {
        ShowNotice(L("im.off.cannotremotehelp"), false, false);
        return;
    }
    SendDesktopAsk();
    if (!m_pRemoteHelp) {
        AddRemoteHelpPane();
        if (!m_pRemoteHelp) return;
        m_bRemoteHelp = true;
        m_pRemoteHelp->SetState(0);
    }
}

// Subcmd 12 carries both the question and its answer. issender tells them apart: true here, false
// in the reply from OnDesktopAsk.
void CDlgMsg::SendDesktopAsk() {
    CCmdPacket packet;
    packet.PutAttribUS("subcmd", 12);
    packet.PutAttribBL("issender", true);
    SendUserDataPacket(m_peer.userid, packet);
}

void CDlgMsg::OnDesktopAsk(CCmdPacket&) {
    ChatLog().debug("CDlgMsg::OnDesktopAsk");
    CCmdPacket packet;
    packet.PutAttribUS("subcmd", 12);
    packet.PutAttribBL("issender", false);
    SendUserDataPacket(m_peer.userid, packet);
}

// Only raises the message; OnRemoteHelpMessage creates and starts the send session when it handles
// WM_STARTDESKTOP.
void CDlgMsg::OnStartDesktopCall() {
    ChatLog().debug("CDlgMsg::OnStartDesktopCall");
    qzui::SendMessageTo(this, WM_STARTDESKTOP);
}

// OnRingDesktopCall reads the two ids back under these same attribute names, so a rename has to be
// made in both methods.
void CDlgMsg::SendDesktopPutCall(uint32_t refreshId, uint32_t wmId) {
    CCmdPacket packet;
    packet.PutAttribUS("subcmd", 13);
    packet.PutAttribUL("refreshchannelid", refreshId);
    packet.PutAttribUL("wmchannelid", wmId);
    SendUserDataPacket(m_peer.userid, packet);
}

void CDlgMsg::OnRingDesktopCall(CCmdPacket& packet) {
    ChatLog().debug("CDlgMsg::OnRingDesktopCall. CmdPacket = %s", PacketLogSummary(packet).c_str());
    const uint32_t refresh = packet.GetAttribUL("refreshchannelid");
    const uint32_t wm = packet.GetAttribUL("wmchannelid");
    // A ring during a running receive session ends that session and tells the partner; no new
    // session is made from this packet.
    if (m_pDesktopRecvSession) {
        HangupDesktopCall(true);
        return;
    }
    auto session = std::make_unique<CDesktopRecvSession>(*this, refresh, wm);
    // The session stays in the local pointer until the ring call has succeeded. After a failure it
    // is stopped and destroyed here, and m_pDesktopRecvSession remains null, so a later ring can
    // try again.
    if (!session->CreateDesktopRingCall(m_peer.userid)) {
        ChatLog().debug("CreateDesktopRingCall.failed");
        session->StopDesktopRecvSession();
        return;
    }
    ChatLog().debug("CreateDesktopRingCall.success");
    m_pDesktopRecvSession = std::move(session);
    AddRemoteHelpPane();
    // Set even if the strip refused the pane, so that the button still hangs up.
    m_bRemoteHelp = true;
    if (m_pRemoteHelp) m_pRemoteHelp->SetState(1);
}

// Runs on message 23. The channels are joined before 21 goes back as the accept.
void CDlgMsg::OnDesktopBeginConnect() {
    if (m_pDesktopRecvSession) m_pDesktopRecvSession->JoinDesktopChannels();
    SendDesktopMsg(21);
}

// Message 23 makes the partner run OnDesktopBeginConnect, which joins the channels and replies
// with 21.
void CDlgMsg::OnDesktopConfirmed() {
    SendDesktopMsg(23);
    // The screen leaves only now (and once the supporter has joined).
    if (m_pDesktopSendSession) m_pDesktopSendSession->SetConfirmed();
}

// In both directions the local gate is switched before the partner hears of it. After 25 the
// partner's viewer leaves view-only mode; after 26 with issender true it returns to it, and no
// further 26 comes back.
void CDlgMsg::OnDesktopControl(bool handOver) {
    if (handOver) {
        if (m_pDesktopSendSession) m_pDesktopSendSession->SetControl(true);
        SendDesktopMsg(25);
    } else {
        if (m_pDesktopSendSession) m_pDesktopSendSession->SetControl(false);
        SendDesktopMsg(26, 1);
    }
}

// The two panes end in different states: 24 puts the partner's pane in state 4, while this one
// goes to 5.
void CDlgMsg::OnDesktopViewerMade() {
    SendDesktopMsg(24);
    if (m_pRemoteHelp) m_pRemoteHelp->SetState(5);
}

// The hang-up destroys the receive session, so it is left to the WM_VIEWERGONE handler instead of
// being run from inside this call.
void CDlgMsg::OnDesktopViewerGone() { qzui::PostMessageTo(this, WM_VIEWERGONE); }

// Ends whichever sessions exist. Each is moved out of its member before it is stopped, so a nested
// call during the stop finds a null pointer and does not stop it twice. notifyPartner is false
// when the partner's own message 20 led here, which saves sending one back.
void CDlgMsg::HangupDesktopCall(bool notifyPartner) {
    bool had = false;
    if (auto session = std::move(m_pDesktopSendSession)) {
        // The input gate closes before anything else goes.
        session->SetControl(false);
        if (session->HasWindow()) session->StopDesktopSendSession();
        had = true;
    }
    if (auto session = std::move(m_pDesktopRecvSession)) {
        if (session->HasWindow()) session->StopDesktopRecvSession();
        had = true;
    }
    // Without a session there is no notice and no message, and the pane and the flag stay as they
    // were.
    if (!had) return;
    ShowNotice(L("im.shutdown.remotehelp"), false, false);
    if (notifyPartner) SendDesktopMsg(20);
    if (m_pRemoteHelp) {
        // The pointer is cleared before the tab goes, so code that runs during the removal sees no
        // pane.
        m_pRemoteHelp = nullptr;
        m_tab.RemoveTab(kRemoteHelpTab);
    }
    m_bRemoteHelp = false;
}

// Message 26 has two meanings. With issender true the sharing side has withdrawn control, and the
// viewer only turns view-only. With false the viewing side gives control back; the answer sent
// then carries issender true, so the partner takes the first branch and the exchange stops there.
void CDlgMsg::OnDesktopStopControl(CCmdPacket& packet) {
    const bool sender = packet.GetAttribBL("issender");
    ChatLog().debug("MSG_TYPE_DESKTOP_STOP_CONTROL. IsSender : %d", int(sender));
    if (sender) {
        if (m_pDesktopRecvSession) m_pDesktopRecvSession->SetViewOnly(true);
        if (m_pRemoteHelp) m_pRemoteHelp->EnableReleaseControl(false);
        // A stop of control never leaves the requester's gate open.
        if (m_pDesktopSendSession) {
            m_pDesktopSendSession->SetControl(false);
            // Only state 6 falls back to 4; a pane in another state keeps it.
            if (m_pRemoteHelp && m_pRemoteHelp->GetState() == 6) m_pRemoteHelp->SetState(4);
        }
        return;
    }
    // The supporter gave control back: the gate closes before the answer goes out.
    if (m_pDesktopSendSession) m_pDesktopSendSession->SetControl(false);
    SendDesktopMsg(26, 1);
    if (m_pRemoteHelp) m_pRemoteHelp->SetState(4);
    ShowNotice(L("im.msg.remotehelpok"), false, false);
}

// With issender false the level is applied to the own send session; with true it is only
// displayed. A level of 2 thus either changes what is sent or what the pane shows, not both.
void CDlgMsg::OnDesktopConnectionMode(CCmdPacket& packet) {
    const uint32_t level = packet.GetAttribUL("level");
    const bool sender = packet.GetAttribBL("issender");
    ChatLog().debug("MSG_TYPE_DESKTOP_CONNECTION_MODE. Level : %d, IsSender : %d", int(level), int(sender));
    if (!sender) {
        if (m_pDesktopSendSession) m_pDesktopSendSession->SetConnectionLevel(int(level));
    } else if (m_pRemoteHelp) {
        m_pRemoteHelp->ShowQualityLevel(int(level));
    }
}

// Handles the partner's subcmd 1 messages. 17 and 21 are only logged, and unknown types are
// ignored. After 23 this side joins and replies 21; once its viewer is made it sends 24, which
// moves the partner's pane to state 4.
void CDlgMsg::OnRemoteHelpData(CCmdPacket& packet) {
    switch (packet.GetAttribUS("msgtype")) {
    case 17: ChatLog().debug("MSG_TYPE_DESKTOP_ACK"); break;
    case 20:
        ChatLog().debug("MSG_TYPE_DESKTOP_HANGUP");
        HangupDesktopCall(false);
        break;
    case 21: ChatLog().debug("MSG_TYPE_DESKTOP_ACCEPT"); break;
    case 22:
        ChatLog().debug("MSG_TYPE_DESKTOP_CONFIRM");
        if (m_pRemoteHelp) m_pRemoteHelp->SetState(2);
        break;
    case 23:
        ChatLog().debug("MSG_TYPE_DESKTOP_BEGIN_CONNECT");
        OnDesktopBeginConnect();
        break;
    case 24:
        ChatLog().debug("MSG_TYPE_DESKTOP_CONNECTED");
        if (m_pRemoteHelp) m_pRemoteHelp->SetState(4);
        break;
    case 25:
        ChatLog().debug("MSG_TYPE_DESKTOP_START_CONTROL");
        if (m_pRemoteHelp) m_pRemoteHelp->EnableReleaseControl(true);
        if (m_pDesktopRecvSession) m_pDesktopRecvSession->SetViewOnly(false);
        break;
    case 26: OnDesktopStopControl(packet); break;
    case 27: OnDesktopConnectionMode(packet); break;
    default: break;
    }
}

// True means the message was dealt with, even where nothing had to be done, such as a start
// request while a send session exists.
bool CDlgMsg::OnRemoteHelpMessage(uint32_t msg) {
    if (msg == WM_STARTDESKTOP) {
        if (m_pDesktopSendSession) return true;
        auto session = std::make_unique<CDesktopSendSession>(*this);
        // The member is set only after a successful start, so a non-null m_pDesktopSendSession
        // means a session that did start.
        if (session->StartDesktopSendSession(m_peer.userid)) {
            ChatLog().debug("m_pDesktopSendSession->StartDesktopSendSession success");
            m_pDesktopSendSession = std::move(session);
        } else {
            ChatLog().error("m_pDesktopSendSession->StartDesktopSendSession failed");
            session->StopDesktopSendSession();
        }
        return true;
    }
    if (msg == WM_VIEWERGONE) {
        // The message may arrive after a hang-up by another path; the receive session is then gone
        // and nothing is sent.
        if (m_pDesktopRecvSession) HangupDesktopCall(true);
        return true;
    }
    return false;
}

// ---- partner card -------------------------------------------------------------------

void CDlgMsg::CreatePartnerCard() {
    if (m_pRemoteMgr) return;
    CModuleStateMana state(ChatmsgModuleInfo());
    QWidget& place = m_right.Card();
    m_pRemoteMgr = new CDlgRemoteMgr(m_notify, m_peer, &place);
    if (!m_pRemoteMgr->Create()) {
        delete m_pRemoteMgr;
        m_pRemoteMgr = nullptr;
    } else {
        chatmsg::FillParent(m_pRemoteMgr);
        m_pRemoteMgr->show();
        m_right.Layout();  // the card's place takes the card's height
    }
    // The own picture is set up whether or not the partner's card could be created.
    QWidget& frame = m_right.LocalMgr().PictureFrame();
    m_pLocalImage = new CDlgRemoteImage(nullptr, m_self.userid, &frame);
    m_pLocalImage->SetImage(m_right.LocalMgr().PhotoPath(), m_right.LocalMgr().IsFemale());
    chatmsg::FillParent(m_pLocalImage);
    m_pLocalImage->show();
}

// Nothing is remembered for later: before CreatePartnerCard has made the card, a call has no
// effect.
void CDlgMsg::ShowPartnerImage() {
    if (m_pRemoteMgr) m_pRemoteMgr->SetPartnerImage(m_strPicture, m_peer.sex != 0);
}
