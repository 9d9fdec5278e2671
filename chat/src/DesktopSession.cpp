/*
 * Runs both ends of a remote-help desktop over channel objects shared by the process. Starting a
 * session claims its pair of channels, wires them to the session's hidden window and makes the
 * underlying data channels. On the sending end, reported ids are posted to that window and passed
 * to the owner for the put call; confirmation and a joined picture channel then start the host. On
 * the receiving end, joining the picture channel leads to the viewer being made, and bytes that
 * came sooner are replayed into it. Stopping detaches the channels before giving up the claim.
 */
#include "DesktopSession.h"

#include <QString>

#include "ChatMediaParts.h"
#include "ChatmsgLib.h"

namespace {

std::mutex g_factoryLock;
chatmsg::DesktopFactories g_factories;

// Returns a copy, so the chosen maker runs after the lock is gone and a concurrent
// SetDesktopFactories cannot change it halfway through a call.
chatmsg::DesktopFactories Factories() {
    std::lock_guard guard(g_factoryLock);
    return g_factories;
}

// The four channel objects of the process, never deleted.
struct Channels {
    CDesktopSendDataChannel sendRefresh, sendWm;
    CDesktopRecvDataChannel recvRefresh, recvWm;
    std::mutex lock;
    bool sendTaken = false, recvTaken = false;
};
// The pointer is static but the object has no destructor run at exit, so a library thread that
// still calls in then does not meet destroyed channels.
Channels& TheChannels() {
    static Channels* channels = new Channels;
    return *channels;
}

// Takes one direction for a session; the member pointer selects sendTaken or recvTaken. Test and
// set happen under one lock, so of two sessions starting together just one gets true. The winner
// must end with Unclaim, which the Stop methods do.
bool Claim(bool Channels::* taken) {
    Channels& c = TheChannels();
    std::lock_guard guard(c.lock);
    if (c.*taken) return false;
    c.*taken = true;
    return true;
}

void Unclaim(bool Channels::* taken) {
    Channels& c = TheChannels();
    std::lock_guard guard(c.lock);
    c.*taken = false;
}

// Reads the leading digits and stops at the first other character: "8080x" gives 8080, while empty
// text or "x80" gives 0. For "70000" the value passes 65535 at the fifth digit and the result is
// 0.
uint16_t PortNumber(const std::u16string& text) {
    uint32_t v = 0;
    for (char16_t ch : text) {
        if (ch < u'0' || ch > u'9') break;
        v = v * 10 + uint32_t(ch - u'0');
        // Checking after each digit also keeps v from wrapping: before the multiplication it is at
        // most 65535, so the next value is at most 655359.
        if (v > 65535) return 0;
    }
    return uint16_t(v);
}

std::string U8(const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); }

}  // namespace

namespace chatmsg {
void SetDesktopFactories(DesktopFactories factories) {
    std::lock_guard guard(g_factoryLock);
    g_factories = std::move(factories);
}
}  // namespace chatmsg

namespace {
// The default makers of hosts, viewers and channels, from the library loaded at the first.
const chatmsg::MediaParts* Media() { return chatmsg::LoadMediaParts(); }
}  // namespace

// ---- channels -----------------------------------------------------------------------

bool CDesktopDataChannel::HasDataChannel() {
    std::lock_guard guard(m_lock);
    return m_pChannel != nullptr;
}

// Prefers the injected maker and falls back to the media library; null from either gives false.
// The objects are reused from session to session, so the flags are reset here. The old pointer is
// simply overwritten, so Release must have run first.
bool CDesktopDataChannel::MakeChannel() {
    auto make = Factories().channel;
    IDataChannel* channel = make ? make(*this) : Media() ? Media()->createDataChannel(*this) : nullptr;
    std::lock_guard guard(m_lock);
    m_pChannel = channel;
    m_bConnected = false;
    m_bJoining = false;
    return channel != nullptr;
}

// Needs the channel from MakeChannel; without one the settings are dropped, not kept for later.
// The port travels as text and becomes 0 when it is not a usable number.
void CDesktopDataChannel::ApplyProxy(const tagHostParamInfo& p) {
    std::lock_guard guard(m_lock);
    if (m_pChannel)
        m_pChannel->SetProxy(uint8_t(p.proxytype), U8(p.proxyhost), PortNumber(p.proxyport), U8(p.proxyuser),
                             U8(p.proxypassword));
}

// The first test drops data cheaply without taking the lock. The flag is tested again under it,
// because Release may clear both flag and pointer in between. Refusing len <= 0 also keeps the
// cast to uint32_t from turning a negative length into a huge one.
void CDesktopDataChannel::SendData(const uint8_t* data, int len) {
    ChatLog().debug("%s::SendData(nDataLen = %d)", Name(), len);
    if (len <= 0 || !m_bConnected) return;
    std::lock_guard guard(m_lock);
    if (m_pChannel && m_bConnected) m_pChannel->SendData(reinterpret_cast<const char*>(data), uint32_t(len));
}

// Exchanging the pointer under the lock means that just one caller gets the channel to release; a
// repeated call finds null and only clears the flags again.
void CDesktopDataChannel::Release() {
    IDataChannel* channel = nullptr;
    {
        std::lock_guard guard(m_lock);
        channel = std::exchange(m_pChannel, nullptr);
        m_bConnected = false;
        m_bJoining = false;
    }
    // Outside the lock: a notification in progress may be sending on this channel.
    if (channel) channel->Release();
}

// Sets the proxy before asking the relay for a channel, so the connection can use it. True means
// only that the request was accepted; the id comes later through OnCreateDataChannel.
bool CDesktopSendDataChannel::CreateMCUDataChannel(IDesktopSessionOwner& owner) {
    tagMcuServerAddr addr;
    owner.GetFirstCreateMcu(addr);
    tagHostParamInfo proxy;
    owner.GetProxySetting(proxy);
    ApplyProxy(proxy);
    bool ok = false;
    {
        std::lock_guard guard(m_lock);
        if (m_pChannel) ok = m_pChannel->CreateChannel(addr.sip0, addr.port);
    }
    ChatLog().debug("CDesktopSendDataChannel::CreateMCUDataChannel(). IP = %s, Port = %d, Success = %d",
                    addr.sip0.c_str(), int(addr.port), int(ok));
    return ok;
}

void CDesktopSendDataChannel::OnCreateDataChannel(uint32_t channelId, uint8_t success) {
    ChatLog().debug("CDesktopSendDataChannel::OnCreateDataChannel(ChannelID = %u, Success = %d)", channelId,
                    int(success));
    // The id is stored before the message is posted, because OnChannelReady reads it on the UI
    // thread when that message arrives. A failure stores 0, the mark for "no channel", and posts
    // nothing.
    m_nChannelId = success ? channelId : 0;
    if (success) m_window.PostMessage(CDesktopSendSession::WM_CHANNELREADY, CDesktopSendSession::kCreated, m_nType);
}

// Called when the far end has joined. The connected flag goes up before the post, since OnMessage
// checks it when handling kJoined. The input channel posts nothing: sharing waits for the picture
// channel alone.
void CDesktopSendDataChannel::OnJoinDataChannel(uint8_t success) {
    ChatLog().debug("CDesktopSendDataChannel::OnJoinDataChannel(Success = %d)", int(success));
    if (!success) return;
    m_bConnected = true;
    if (m_nType == kRefresh) m_window.PostMessage(CDesktopSendSession::WM_CHANNELREADY, CDesktopSendSession::kJoined);
    std::lock_guard guard(m_lock);
    if (m_pChannel) m_pChannel->OnPeerJoined();
}

void CDesktopSendDataChannel::OnChannelDataFrame(const char* data, uint32_t length) {
    ChatLog().debug("CDesktopSendDataChannel::OnChannelDataFrame(nLen = %d)", int(length));
    if (!m_bConnected) {
        ChatLog().error("OnChannelDataFramer.but m_bIsConnected = false");
        return;
    }
    if (CDesktopSendSession* s = m_pSession.load()) s->OnChannelBytes(m_nType, data, length);
}

// Asks to join the channel whose id the session was given. A second call while connected or
// joining is refused, and so is one without a session. The server address comes from the session's
// own virtual method, not from the owner passed in.
bool CDesktopRecvDataChannel::JoinMcu(IDesktopSessionOwner&) {
    if (m_bConnected || m_bJoining) return false;
    CDesktopRecvSession* session = m_pSession.load();
    if (!session) return false;
    tagMcuServerAddr addr;
    session->GetFirstJoinMcu(addr);
    bool ok = false;
    {
        std::lock_guard guard(m_lock);
        if (m_pChannel) ok = m_pChannel->JoinChannel(addr.sip0, addr.port, m_nChannelId.load());
        // Stays true after an accepted request to block a second one, until the join is reported
        // as failed or the channel is released or made anew.
        m_bJoining = ok;
    }
    ChatLog().debug("CDesktopRecvDataChannel::JoinMcu().Success = %d. DataChannel = %u. IP = %s. Type = %d", int(ok),
                    m_nChannelId.load(), addr.sip0.c_str(), m_nType);
    return ok;
}

void CDesktopRecvDataChannel::OnJoinDataChannel(uint8_t success) {
    ChatLog().debug("CDesktopRecvDataChannel::OnJoinDataChannel(Success = %d)", int(success));
    // Dropping the joining mark lets JoinMcu be tried again after a failure.
    if (!success) {
        m_bJoining = false;
        return;
    }
    m_bConnected = true;
    if (m_nType == kRefresh) m_window.PostMessage(CDesktopRecvSession::WM_CHANNELREADY);
}

void CDesktopRecvDataChannel::OnChannelDataFrame(const char* data, uint32_t length) {
    ChatLog().debug("CDesktopRecvDataChannel::OnChannelDataFrame(nLen = %d)", int(length));
    if (!m_bConnected) {
        ChatLog().error("OnChannelDataFramer.but m_bIsConnected = false");
        return;
    }
    if (CDesktopRecvSession* s = m_pSession.load()) s->OnChannelBytes(m_nType, data, length);
}

// ---- sending session ----------------------------------------------------------------

CDesktopSendSession::CDesktopSendSession(IDesktopSessionOwner& owner) : m_owner(owner) {}

CDesktopSendSession::~CDesktopSendSession() { StopDesktopSendSession(); }

CDesktopSendDataChannel& CDesktopSendSession::RefreshChannel() { return TheChannels().sendRefresh; }
CDesktopSendDataChannel& CDesktopSendSession::WmChannel() { return TheChannels().sendWm; }

// Claims the channels, makes host, window and channels in that order, then requests the ids. Once
// the claim is held, a false return leaves whatever was made in place; StopDesktopSendSession,
// also run by the destructor, takes it down and frees the claim. True does not mean that the ids
// have arrived.
bool CDesktopSendSession::StartDesktopSendSession(uint32_t partner) {
    ChatLog().debug("Begin StartDesktopSendSession");
    if (m_bOwnsChannels) return false;
    if (!Claim(&Channels::sendTaken)) {
        ChatLog().error("StartDesktopSendSession: another sending session works");
        return false;
    }
    m_bOwnsChannels = true;
    {
        auto make = Factories().host;
        IWinVNCImpl* host = make ? make(this) : Media() ? Media()->createHost(this) : nullptr;
        std::lock_guard guard(m_hostLock);
        m_pHost = host;
    }
    if (!m_pHost) {
        ChatLog().error("CreateWinVNCImpl faile");
        return false;
    }
    m_window = std::make_unique<qzplat::CHiddenWindow>(
        QStringLiteral("DesktopSendSession"),
        [this](uint32_t msg, uintptr_t w, intptr_t l) { return OnMessage(msg, w, l); });
    CDesktopSendDataChannel* channels[] = {&RefreshChannel(), &WmChannel()};
    // The counter follows the array order: the first channel gets 1 (kRefresh), the second 2
    // (kWm). Reordering the array would swap picture and input.
    int type = CDesktopDataChannel::kRefresh;
    for (CDesktopSendDataChannel* c : channels) {
        c->m_nType = type++;
        c->m_nChannelId = 0;
        // Window, session and type are set before the channel exists, because its notifications
        // use all three from another thread.
        c->m_window = m_window->Ref();
        c->m_pSession = this;
        if (!c->MakeChannel()) return false;
    }
    // A separate loop, so no id is requested unless both channels could be made.
    for (CDesktopSendDataChannel* c : channels) c->CreateMCUDataChannel(m_owner);
    ChatLog().debug("CreateDataChannel success");
    m_nPartner = partner;
    {
        std::lock_guard guard(m_hostLock);
        m_pHost->SetOption10(1);
        m_pHost->SetOption12(0);
        // Input starts closed; SetControl is what opens it later.
        m_pHost->EnableInput(false);
    }
    ChatLog().debug("End StartDesktopSendSession");
    return true;
}

// Closes input and sharing first, then releases the channels, the host and the window. The claim
// goes last, so another session cannot take the shared channels while they are still being
// cleared. Without a claim it returns at once, which makes repeated calls harmless.
void CDesktopSendSession::StopDesktopSendSession() {
    if (!m_bOwnsChannels) return;
    ChatLog().debug("CDesktopSendSession::StopDesktopSendSession. Begin");
    SetControl(false);
    m_bSharing = false;
    WmChannel().Release();
    RefreshChannel().Release();
    for (CDesktopSendDataChannel* c : {&RefreshChannel(), &WmChannel()}) {
        c->m_nChannelId = 0;
        c->m_pSession = nullptr;
        // The channels outlive the session, so they must not keep a reference to its window or a
        // pointer to it.
        c->m_window = {};
    }
    IWinVNCImpl* host = nullptr;
    {
        std::lock_guard guard(m_hostLock);
        host = std::exchange(m_pHost, nullptr);
    }
    if (host) host->Release();
    m_window.reset();
    m_bOwnsChannels = false;
    Unclaim(&Channels::sendTaken);
    ChatLog().debug("CDesktopSendSession::StopDesktopSendSession. End");
}

void CDesktopSendSession::SetConnectionLevel(int level) {
    std::lock_guard guard(m_hostLock);
    if (m_pHost) m_pHost->SetQualityLevel(level);
}

void CDesktopSendSession::SetConfirmed() {
    m_bConfirmed = true;
    MaybeStartSend();
}

// Control can open only while the screen is shared; allowing it sooner leaves the gate shut and is
// not remembered. The host lock is also held by OnChannelBytes, so the gate does not change in the
// middle of a delivery.
void CDesktopSendSession::SetControl(bool allow) {
    std::lock_guard guard(m_hostLock);
    if (!m_pHost) return;
    m_bControl = allow && m_bSharing;
    m_pHost->EnableInput(m_bControl);
}

// Called after the confirmation and after the join, which may come in either order: the first call
// finds the other condition unmet and returns, the second starts the host. m_bSharing keeps a
// later call from starting it again.
void CDesktopSendSession::MaybeStartSend() {
    if (!m_bConfirmed || !m_bJoined || m_bSharing) return;
    std::lock_guard guard(m_hostLock);
    if (!m_pHost) return;
    // Must be set before StartSend, because SendRefreshData and SendWmData drop what the host
    // hands them while it is false.
    m_bSharing = true;
    m_pHost->StartSend();
}

// Runs the posted channel reports on the UI thread. For kCreated, lParam is the channel type. For
// kJoined the connection is checked again, since the channel may have been released after the
// message was posted.
intptr_t CDesktopSendSession::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == WM_CHANNELREADY) {
        if (wParam == kCreated) {
            ChatLog().debug("CDesktopSendDataChannel::OnMessageCreateChannelSuccess");
            // Each report counts once it reaches this thread: the put call goes with the
            // second one (and again with any later one), not with a first one handled late.
            if (lParam == CDesktopDataChannel::kRefresh) m_bRefreshCreated = true;
            if (lParam == CDesktopDataChannel::kWm) m_bWmCreated = true;
            if (m_bRefreshCreated && m_bWmCreated) OnChannelReady();
        } else if (wParam == kJoined && RefreshChannel().IsConnected()) {
            m_bJoined = true;
            MaybeStartSend();
        }
    } else if (msg == WM_STOPSESSION) {
        StopDesktopSendSession();
    }
    return 0;
}

// Reads the ids afresh and makes the call only when neither is 0, so a failed channel is not
// offered to the partner.
void CDesktopSendSession::OnChannelReady() {
    const uint32_t refresh = RefreshChannel().ChannelId(), wm = WmChannel().ChannelId();
    if (refresh != 0 && wm != 0) m_owner.SendDesktopPutCall(refresh, wm);
}

void CDesktopSendSession::SendRefreshData(const uint8_t* data, int len) {
    // Nothing of the screen leaves before the requester confirmed and the supporter joined.
    if (!m_bSharing) return;
    RefreshChannel().SendData(data, len);
}

void CDesktopSendSession::SendWmData(const uint8_t* data, int len) {
    if (!m_bSharing) return;
    WmChannel().SendData(data, len);
}

// Passes the supporter's bytes to the host, and drops them until sharing has begun. The lock is
// held through the call, so StopDesktopSendSession cannot take the host away during it.
void CDesktopSendSession::OnChannelBytes(int type, const char* data, uint32_t length) {
    if (!m_bSharing) return;
    std::lock_guard guard(m_hostLock);
    if (!m_pHost) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    if (type == CDesktopDataChannel::kRefresh) m_pHost->OnRefreshData(bytes, int(length));
    else m_pHost->OnWmData(bytes, int(length));
}

// ---- receiving session --------------------------------------------------------------

CDesktopRecvSession::CDesktopRecvSession(IDesktopSessionOwner& owner, uint32_t refreshId, uint32_t wmId)
    : m_owner(owner), m_nRefreshId(refreshId), m_nWmId(wmId) {}

CDesktopRecvSession::~CDesktopRecvSession() { StopDesktopRecvSession(); }

CDesktopRecvDataChannel& CDesktopRecvSession::RefreshChannel() { return TheChannels().recvRefresh; }
CDesktopRecvDataChannel& CDesktopRecvSession::WmChannel() { return TheChannels().recvWm; }

// Claims the receiving pair and prepares both channels, but joins nothing; JoinDesktopChannels
// does that afterwards. As on the sending side, a failure after the claim is undone by
// StopDesktopRecvSession.
bool CDesktopRecvSession::CreateDesktopRingCall(uint32_t partner) {
    ChatLog().debug("CDesktopRecvSession::CreateDesktopRingCall(UserID : %d)", int(partner));
    if (m_bOwnsChannels) return false;
    if (!Claim(&Channels::recvTaken)) {
        ChatLog().error("CreateDesktopRingCall: another receiving session works");
        return false;
    }
    m_bOwnsChannels = true;
    m_window = std::make_unique<qzplat::CHiddenWindow>(
        QStringLiteral("CDesktopRecvSession"), [this](uint32_t msg, uintptr_t w, intptr_t) { return OnMessage(msg, w); });
    tagHostParamInfo proxy;
    m_owner.GetProxySetting(proxy);
    const uint32_t ids[] = {m_nRefreshId, m_nWmId};
    int type = CDesktopDataChannel::kRefresh;
    for (CDesktopRecvDataChannel* c : {&RefreshChannel(), &WmChannel()}) {
        c->m_nType = type;
        // Types start at 1 and the array at 0: type 1 takes ids[0], the picture id, and type 2
        // takes ids[1], the input id.
        c->m_nChannelId = ids[type - 1];
        ++type;
        c->m_window = m_window->Ref();
        c->m_pSession = this;
        if (!c->MakeChannel()) return false;
        // The proxy has to be set here, after MakeChannel, as JoinMcu does not set one.
        c->ApplyProxy(proxy);
    }
    m_nPartner = partner;
    ChatLog().debug("CDesktopRecvSession::CreateDesktopRingCall. end");
    return true;
}

void CDesktopRecvSession::JoinDesktopChannels() {
    if (!m_bOwnsChannels) return;
    RefreshChannel().JoinMcu(m_owner);
    WmChannel().JoinMcu(m_owner);
}

// Releases the channels first so that no more bytes come in, then the viewer, then whatever was
// kept for it. The window and the claim go last.
void CDesktopRecvSession::StopDesktopRecvSession() {
    if (!m_bOwnsChannels) return;
    ChatLog().debug("CDesktopRecvSession::StopDesktopRecvSession. Begin");
    WmChannel().Release();
    RefreshChannel().Release();
    for (CDesktopRecvDataChannel* c : {&RefreshChannel(), &WmChannel()}) {
        c->m_pSession = nullptr;
        c->m_window = {};
    }
    IVNCViewerImpl* viewer = nullptr;
    {
        std::lock_guard guard(m_viewerLock);
        viewer = std::exchange(m_pViewer, nullptr);
    }
    if (viewer) viewer->Release();
    {
        std::lock_guard guard(m_viewerLock);
        m_early.clear();
        m_nEarlyBytes = 0;
    }
    m_window.reset();
    m_bOwnsChannels = false;
    Unclaim(&Channels::recvTaken);
    ChatLog().debug("CDesktopRecvSession::StopDesktopRecvSession. End");
}

bool CDesktopRecvSession::HasViewer() {
    std::lock_guard guard(m_viewerLock);
    return m_pViewer != nullptr;
}

// Has no effect before the viewer exists, and the wish is not stored; a new viewer starts as
// view-only.
void CDesktopRecvSession::SetViewOnly(bool viewOnly) {
    std::lock_guard guard(m_viewerLock);
    if (m_pViewer) m_pViewer->SetViewOnly(viewOnly);
}

void CDesktopRecvSession::SetFullScreen(bool fullScreen) {
    std::lock_guard guard(m_viewerLock);
    if (!m_pViewer) return;
    m_pViewer->SetFullScreen(fullScreen);
    m_pViewer->ApplyFullScreen();
}

void CDesktopRecvSession::SetQualityLevel(int level) {
    std::lock_guard guard(m_viewerLock);
    if (m_pViewer) m_pViewer->SetQualityLevel(uint16_t(level));
}

intptr_t CDesktopRecvSession::OnMessage(uint32_t msg, uintptr_t) {
    if (msg == WM_CHANNELREADY) OnMessageJoinChannelSuccess();
    else if (msg == WM_VIEWERGONE) m_owner.OnDesktopViewerGone();
    else if (msg == WM_STOPSESSION) StopDesktopRecvSession();
    return 0;
}

// Makes the viewer on the UI thread once the picture channel is joined. A repeated message finds
// the viewer and stops, and one handled after the session stopped is ignored.
void CDesktopRecvSession::OnMessageJoinChannelSuccess() {
    ChatLog().debug("CDesktopRecvSession::OnMessageJoinChannelSuccess");
    if (HasViewer() || !m_bOwnsChannels) return;
    auto make = Factories().viewer;
    IVNCViewerImpl* viewer = make ? make(this) : Media() ? Media()->createViewer(this) : nullptr;
    if (!viewer) {
        ChatLog().error("CreateVNCViewerImpl failed");
        m_owner.OnDesktopViewerGone();
        return;
    }
    ChatLog().debug("CreateVNCViewerImpl success");
    const std::u16string name = m_owner.PartnerName();
    // Control is handed over only by the requester's start of control.
    viewer->SetViewOnly(true);
    viewer->SetTitle(name);
    {
        // Publishing the viewer and replaying the kept bytes happen under one lock. A channel
        // thread with newer bytes waits in OnChannelBytes, so they reach the viewer after the
        // older ones.
        std::lock_guard guard(m_viewerLock);
        m_pViewer = viewer;
        for (auto& [type, bytes] : m_early) {
            const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
            if (type == CDesktopDataChannel::kRefresh) viewer->OnRefreshData(b, int(bytes.size()));
            else viewer->OnWmData(b, int(bytes.size()));
        }
        m_early.clear();
        m_nEarlyBytes = 0;
    }
    const QString title = chatmsg::FormatText(chatmsg::LangText("chatmsg.desktop.screen"),
                                              {QString::fromStdU16String(name)});
    viewer->SetTitle(title.toStdU16String());
    m_owner.OnDesktopViewerMade();
}

// Only posts, since the viewer may call from its own thread; OnMessage then tells the owner. The
// viewer object itself is released in StopDesktopRecvSession.
void CDesktopRecvSession::OnViewerClosed() {
    if (m_window) m_window->PostMessage(WM_VIEWERGONE);
}

void CDesktopRecvSession::SendRefreshData(const uint8_t* data, int len) { RefreshChannel().SendData(data, len); }
void CDesktopRecvSession::SendWmData(const uint8_t* data, int len) { WmChannel().SendData(data, len); }

// Hands bytes to the viewer or, before there is one, keeps a copy with its channel type in order
// of arrival. A message that would take the total above kMaxEarlyBytes is dropped whole: with
// 67,108,800 bytes held, 64 more still fit but 100 do not.
void CDesktopRecvSession::OnChannelBytes(int type, const char* data, uint32_t length) {
    std::lock_guard guard(m_viewerLock);
    if (!m_pViewer) {
        // The host may send before this side's viewer is made on the UI thread: kept for it.
        if (m_nEarlyBytes + length <= kMaxEarlyBytes) {
            m_nEarlyBytes += length;
            m_early.emplace_back(type, std::string(data, length));
        }
        return;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    if (type == CDesktopDataChannel::kRefresh) m_pViewer->OnRefreshData(bytes, int(length));
    else m_pViewer->OnWmData(bytes, int(length));
}
