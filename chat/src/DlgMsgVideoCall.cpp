// Video calls of the one-to-one window: the four commands, the video and ring tabs, the
// sounds. Commands and tab changes run on the UI thread.
#include "DlgMsg.h"

#include <waveplay/WaveFile.h>

#include <QScreen>

#include "ChatMediaParts.h"
#include "ChatmsgLib.h"
#include "DlgVideoCall.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZPath.h"

namespace {

QString L(const char* key) { return chatmsg::LangText(key); }

// Nothing rings while the sound output was never loaded.
void StopSound() {
    if (const chatmsg::MediaParts* media = chatmsg::LoadedMediaParts()) media->ringer().Stop();
}

// The file name is resolved against the application's folder. The sound repeats until StopSound,
// and a failure is only logged, so the call goes on without it.
void LoopSound(const char16_t* file) {
    const std::u16string path = QZ_Base::ResolvePath(QZ_Base::GetAppPath(), file);
    const chatmsg::MediaParts* media = chatmsg::LoadMediaParts();
    if (!media || !media->ringer().Loop(QString::fromStdU16String(path).toStdString()))
        ChatLog().error("the sound %s cannot be played", QString::fromStdU16String(path).toUtf8().constData());
}

}  // namespace

QString CDlgMsg::PeerName() const { return QString::fromStdString(m_peer.realname); }

// A negative result from GetFirstCreateMcu is the failure case; 0 counts as success. On failure
// host is left untouched, because the proxy setting is read only afterwards.
bool CDlgMsg::GetVideoRelay(tagMcuServerAddr& server, tagHostParamInfo& host) {
    if (m_notify.GetFirstCreateMcu(server) < 0) {
        ChatLog().error("no relay server for the video call");
        return false;
    }
    m_notify.GetProxySetting(host);
    return true;
}

namespace {
// The pane added selected as that tab; deleted (false) when the strip does not take it.
bool AddPane(CTablayout& tabs, int index, QWidget* pane, unsigned dialogId, int width) {
    stTabInfo info;
    info.index = index;
    info.pane = pane;
    info.dialogId = dialogId;
    info.width = width;
    info.select = true;
    // Comparing the pane itself rules out that the index belongs to a different one. After false
    // the caller's pointer is dangling and must not be stored.
    if (tabs.AddTab(info) == 1 && tabs.GetPane(index) == pane) return true;
    delete pane;
    return false;
}
}  // namespace

// An open dialog is reused and just gets the new caption. If the strip refuses the new one,
// m_pVideoDlg stays null, which is why callers test it before starting or joining a call.
void CDlgMsg::OpenVideoTab(const QString& caption) {
    if (!m_pVideoDlg) {
        auto* dlg = new CIMVideoDlg(*this);
        // Read before the strip gets the dialog and can change its size.
        const int height = dlg->height();
        if (!AddPane(m_tab, kVideoTab, dlg, CIMVideoDlg::IDD, 430)) return;
        m_pVideoDlg = dlg;
        FitTabHeight(height + CTablayout::kButtonTop);
    }
    m_tab.SelectTab(kVideoTab);
    m_pVideoDlg->SetCaption(caption);
}

// Only ever grows the window. With a strip 300 high, 420 wanted and a window of 500, 120 are
// missing and the window becomes 620 high, unless the screen has less room.
void CDlgMsg::FitTabHeight(int height) {
    const int missing = height - m_tab.height();
    if (missing <= 0 || m_bMaximized) return;
    int grown = this->height() + missing;
    if (const QScreen* s = screen()) {
        // Within the screen: moved up where the taller window would pass its foot.
        const QRect room = s->availableGeometry();
        grown = std::min(grown, room.height());
        // QRect::bottom() is top plus height minus 1. On a screen area from 0 with height 600, a
        // window at y 100 cut to 600 passes 599; 599 - 600 gives -1, and the max keeps the title
        // at 0.
        if (y() + grown > room.bottom()) move(x(), std::max(room.top(), room.bottom() - grown));
    }
    resize(width(), grown);
    LayoutPanes();
}

void CDlgMsg::OnVideoTool() {
    ChatLog().debug("点击视频聊天按钮");
    // One call at a time: an open call or a waiting ring makes the button do nothing.
    if (m_pVideoDlg || m_pRingDlg) return;
    if (m_peer.status == USER_STATUS_HIDE || m_peer.status == USER_STATUS_OFFLINE) {
        ChatLog().debug("Request error User is Offline");
        ShowNotice(L("im.off.cannotCallVideo"), false, false);
        return;
    }
    OpenVideoTab(L("im.avcall.dialing"));
    if (m_pVideoDlg) m_pVideoDlg->StartCall();
}

// Each command is checked against the sender and, except for CALL, against the id of the open call
// or ring. Unknown commands fall through without effect.
void CDlgMsg::OnVideoCallPacket(const CCmdPacket& packet) {
    if (packet.GetFromUID() != m_peer.userid) {
        ChatLog().error("a call command from %u in the window of %u dropped", packet.GetFromUID(), m_peer.userid);
        return;
    }
    const std::string cmd = packet.GetCmd();
    const uint32_t callId = packet.GetAttribUL("callid");
    // Commands of another call than the current one change nothing.
    const bool current = m_pVideoDlg && callId != 0 && callId == m_pVideoDlg->CallId();
    if (cmd == "CALL") {
        ChatLog().debug("视频参与者收到CaLL数据包");
        // Returning before the sizes are stored keeps those of the offer that is already ringing.
        if (m_pRingDlg || m_pVideoDlg || callId == 0) return;
        m_nOfferedWidth = packet.GetAttribUL("width");
        m_nOfferedHeight = packet.GetAttribUL("height");
        auto* ring = new CImVideoRingDlg(callId, *this);
        if (!AddPane(m_tab, kRingTab, ring, CImVideoRingDlg::IDD, 160)) return;
        m_pRingDlg = ring;
        m_pRingDlg->SetText(L("im.avcall.call").replace(QStringLiteral("%s"), PeerName()));
    } else if (cmd == "CALL_ACK") {
        if (!current) return;
        CIniFile ini(QZ_Base::ResolvePath(GetUserDir().toStdU16String(), u"config.ini"));
        // The ring-back plays only if the user's config.ini turns it on; the acknowledgement
        // itself is handled either way.
        if (ini.GetBoolKeyValue(u"IsVideoBackRing", u"VideoSetting", false)) LoopSound(u"sound/CallBack.wav");
        ChatLog().debug("系统收到视频参与者发出的CallAck数据包");
        m_pVideoDlg->OnCallAck(packet.GetAttribUL("width"), packet.GetAttribUL("height"));
    } else if (cmd == "ANSWER") {
        ChatLog().debug("系统收到视频参与者发出的ANSWER数据包");
        // A repeated ANSWER is dropped, so receiving and capturing are not started a second time.
        if (!current || m_pVideoDlg->IsAnswered()) return;
        StopSound();
        m_pVideoDlg->SetCaption(L("im.avcall.calling").replace(QStringLiteral("%s"), PeerName()));
        ChatLog().debug("系统开始发送及接收数据");
        m_pVideoDlg->StartReceive();
        m_pVideoDlg->StartCaptureAndSend();
    } else if (cmd == "HUANGUP") {
        ChatLog().debug("Recieve HUANGUP Cmdpacket");
        // The same command means three things: for a ring the caller gave up, for an unanswered
        // call the partner refused, for an answered one the partner hung up.
        const bool ringing = m_pRingDlg && callId == m_pRingDlg->CallId();
        if (!ringing && !current) return;
        StopSound();
        if (ringing) {
            ShowNotice(L("im.avcall.cancelled"), true, true);
            CloseRingTab();
        }
        if (current) {
            if (!m_pVideoDlg->IsAnswered()) {
                ShowNotice(L("im.avcall.refused"), true, true);
            } else {
                ShowNotice(L("im.avcall.hangup"), true, true);
                // Has to come before CloseVideoTab, which drops the dialog.
                m_pVideoDlg->SetHungUp();
            }
            CloseVideoTab();
        }
    }
}

// The ring tab goes first and the video tab takes over. callId is passed by value, so it outlives
// the ring dialog.
void CDlgMsg::OnVideoRingAccept(uint32_t callId) {
    ChatLog().debug("视频参与者点击接听按钮");
    StopSound();
    CloseRingTab();
    OpenVideoTab(L("im.avcall.connecting"));
    if (m_pVideoDlg) m_pVideoDlg->JoinCall(callId);
}

// The partner finds its call current but unanswered, and therefore shows the refusal notice.
void CDlgMsg::OnVideoRingRefuse(uint32_t callId) {
    CCmdPacket p("XNS_IM", "HUANGUP", m_self.userid, m_peer.userid);
    p.PutAttribUL("callid", callId);
    SendCmdpacket(p);
    StopSound();
    CloseRingTab();
}

// The pointer is cleared before the removal, so code reacting to it no longer reaches the dialog.
void CDlgMsg::CloseRingTab() {
    if (!m_pRingDlg) return;
    m_pRingDlg = nullptr;
    m_tab.RemoveTab(kRingTab);
}

void CDlgMsg::CloseVideoTab() {
    // Stopped before the check, so the sound ends even when no video dialog is open.
    StopSound();
    if (!m_pVideoDlg) return;
    // The window goes with its tab, and the call's engine with it.
    m_pVideoDlg = nullptr;
    m_tab.RemoveTab(kVideoTab);
}

// True only for WM_CLOSEVIDEO. WM_PARTNEROFF is acted on here and still returned as unhandled.
bool CDlgMsg::OnVideoCallMessage(uint32_t msg) {
    if (msg == CIMVideoDlg::WM_CLOSEVIDEO) {
        CloseVideoTab();
        return true;
    }
    // A peer gone offline ends the call; the window's own handling follows.
    if (msg == WM_PARTNEROFF) CloseVideoTab();
    return false;
}

void CDlgMsg::EndVideoCall() {
    if (!m_pVideoDlg && !m_pRingDlg) return;
    StopSound();
    CloseRingTab();
    CloseVideoTab();
}
