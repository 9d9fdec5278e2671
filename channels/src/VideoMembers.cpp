/*
 * Moves video frames between a channel and remote ends, over datagrams or TCP. On the sending side
 * the channel calls OnVideoChannelData, which drops short frames, limits what may wait in the
 * queue and then writes. On the receiving side, packets that pass the address check are
 * reassembled by the session and reach the user's notify object through OnMessage. Key frame
 * requests travel the other way, as a single zero byte over datagrams or a control byte over TCP.
 */
#include "VideoMembers.h"

#include <algorithm>

#include "McuLog.h"
#include "mcuchan/FileChannel.h"
#include "qzbase/ServerTime.h"

namespace mcuchan {

// The entries are matched to the fields of MediaCmds by position, so their order matters.
// kVideoFrame, kVideoReceiverPacket and kVideoSourcePacket are absent because the sending code
// names them directly.
const MediaCmds kVideoCmds{1,
                           kVideoConnect,
                           kVideoConnectAck,
                           kVideoStart,
                           kVideoStartAck,
                           kVideoStop,
                           kVideoStopAck,
                           kVideoDisconnect,
                           kVideoSourceConnect,
                           kVideoSourceConnectAck,
                           kVideoSend,
                           kVideoSendAck,
                           kVideoNoSend,
                           kVideoNoSendAck,
                           kVideoSourceDisconnect};

// From 100, up gives 125 and down gives 50. At the edges, 160 up gives 200 and is held to 160,
// while 20 down gives 10 and is raised to 16. A window already in range grows to 200 at most, so
// the mask does not change it.
unsigned AdjustedWindow(unsigned window, bool up) {
    unsigned w = up ? window * 5 / 4 : window / 2;
    w &= 0xFF;
    return std::clamp(w, 16u, 160u);
}

// ---- receivers over datagrams ----

void CVideoReceiverDgram::OnFramePacket(uint32_t sinkId, const char* packet, int len, uint32_t ip, uint16_t port) {
    if (FromSink(sinkId, ip, port)) OnReceive(packet, len);
}

void CVideoReceiverDgram::OnMessage(const char* data, int len) {
    if (len > 0) m_notify.OnVideoReceiverNotifyReceivedFrame(data, len);
}

// One zero byte is the whole request. The other end's OnMessage tests for exactly that, and a
// frame cannot be mistaken for it because frames are longer than kMaxShortVideoFrame.
void CVideoReceiverDgram::RequestKeyFrame() {
    const char zero = 0;
    Send(&zero, 1);
    PumpStep();
}

bool CVideoReceiverDgram::PumpStep() {
    std::lock_guard<std::mutex> g(m_pumpLock);
    return Pump();
}

// The disconnect command goes out while the session still runs. The object deletes itself at the
// end, so the caller must not touch the pointer afterwards.
void CVideoReceiverDgram::Release() {
    SendToSink(kVideoDisconnect, 3);
    m_relay->RemoveVideoReceiver(GetReceiverID());
    Stop();
    delete this;
}

bool CVideoReceiverUDP::Connect(uint32_t peer0, uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                                uint32_t own1, uint32_t own2, uint16_t ownPort) {
    if (!Start()) return false;
    // Registration comes before ConnectRelay and stays in place even if that returns false;
    // Release is what undoes it.
    m_relay->AddVideoReceiver(this);
    return ConnectRelay(peer0, peer1, peer2, peerPort, own0, own1, own2, ownPort);
}

bool CVideoReceiverP2P::Connect(uint32_t peerUserId) {
    if (!Start()) return false;
    ConnectPeer(peerUserId);
    m_relay->AddVideoReceiver(this);
    // True means only that the session started. The link itself is reported later through
    // OnLinked.
    return true;
}

// ---- UDP sender ----

CVideoSenderUDP::CVideoSenderUDP(std::shared_ptr<CLocalMCUVideo> relay, CVideoChannel& channel,
                                 IVideoSenderNotify& notify)
    : CVideoSink(channel, 0), CMediaSenderLink(relay, kVideoCmds), CUdpMember(relay, 1), m_relay(std::move(relay)),
      m_notify(notify) {
    Join();
}

CVideoSenderUDP::~CVideoSenderUDP() { Stop(); }

bool CVideoSenderUDP::Connect(uint32_t relay0, uint32_t relay1, uint32_t relay2, uint16_t port) {
    if (!Start()) return false;
    return ConnectRelay(GetChannelID(), GetSinkID(), relay0, relay1, relay2, port);
}

void CVideoSenderUDP::OnRelayPacket(const char* packet, int len, uint32_t ip, uint16_t port) {
    if (FromRelay(ip, port)) OnReceive(packet, len);
}

void CVideoSenderUDP::OnMessage(const char* data, int len) {
    if (len == 1 && data[0] == 0) m_notify.OnVideoSenderNotifyKeyFrameWanted();
}

// A first byte other than zero marks a key frame. The length test also guarantees that this byte
// exists: 3 bytes are dropped, 4 are queued.
void CVideoSenderUDP::OnVideoChannelData(const char* data, int len) {
    if (!data || len <= kMaxShortVideoFrame || !IsSinkActive()) return;
    // A slow path skips to the newest picture instead of falling further behind.
    if (QueueBounded(data, len, data[0] != 0, kKeyFrameFlushAbove, kMaxQueuedFrames, kMaxQueuedBytes))
        m_notify.OnVideoSenderNotifyKeyFrameWanted();
    PumpStep();
}

void CVideoSenderUDP::Release() {
    m_relay->RemoveVideoSender(GetSinkID());
    // Leaving the channel first stops new frames from arriving while the session is shut down. The
    // base destructor calls this again and finds nothing to do.
    ReleaseSink();
    SendToRelay(kVideoSourceDisconnect, 3);
    Stop();
    delete this;
}

// ---- UDP sink ----

CVideoSinkUDP::CVideoSinkUDP(std::shared_ptr<CLocalMCUVideo> relay, CVideoChannel& channel, uint32_t ip,
                             uint16_t port, uint32_t receiverId, uint32_t value)
    : CVideoSink(channel, value), CUdpMember(std::move(relay), 1), m_ip(ip), m_port(port), m_receiver(receiverId),
      m_time(QZ_Base::GetTimestamp()) {
    // The prefix is the same for each frame of this sink, so it is built once, and before Join,
    // since frames may come as soon as the sink is registered.
    m_prefix = Datagram(1, kVideoFrame, {m_receiver, GetSinkID()});
    Join();
}

CVideoSinkUDP::~CVideoSinkUDP() { Stop(); }

void CVideoSinkUDP::Answer(uint8_t cmd) { SendDgram(Dgram(cmd, {m_receiver, GetSinkID()}), m_ip, m_port); }

// Datagrams can get lost; with two copies, one loss still leaves an answer.
void CVideoSinkUDP::SendConnectAck() {
    Answer(kVideoConnectAck);
    Answer(kVideoConnectAck);
}

void CVideoSinkUDP::OnStart() {
    // A new viewer needs a key frame.
    if (!m_active.exchange(true)) RaiseKeyFrameRequest();
    m_time = QZ_Base::GetTimestamp();
    Answer(kVideoStartAck);
}

void CVideoSinkUDP::OnStop() {
    m_active = false;
    m_time = QZ_Base::GetTimestamp();
    Answer(kVideoStopAck);
}

void CVideoSinkUDP::OnPacket(const char* packet, int len) {
    m_time = QZ_Base::GetTimestamp();
    OnReceive(packet, len);
}

void CVideoSinkUDP::OnMessage(const char* data, int len) {
    if (len == 1 && data[0] == 0) RaiseKeyFrameRequest();
}

void CVideoSinkUDP::WriteToWire(const char* data, int len) { SendWithPrefix(m_prefix, data, len, m_ip, m_port); }

bool CVideoSinkUDP::IsSinkDisconnected() {
    if (m_closed) return true;
    uint32_t t = m_time.load();
    const bool gone = Elapsed(t) > kSilenceMs;
    if (t != m_time.load()) m_time = t;
    return gone;
}

void CVideoSinkUDP::OnVideoChannelData(const char* data, int len) {
    if (!data || len <= kMaxShortVideoFrame || !m_active || m_closed) return;
    // The request is kept on the sink, where the channel's IsKeyFrameWanted collects it.
    if (QueueBounded(data, len, data[0] != 0, kKeyFrameFlushAbove, kMaxQueuedFrames, kMaxQueuedBytes))
        RaiseKeyFrameRequest();
    PumpStep();
}

// ---- TCP receiver ----

void CVideoReceiverTCP::OnAccepted(uint32_t peerIp) {
    m_notify.OnVideoReceiverNotifyConnected(peerIp);
    // Sends the current state at once, so a SetActive made before the link was accepted still
    // counts.
    WriteControl(StateByte());
}

void CVideoReceiverTCP::SetActive(bool active) {
    m_active = active;
    WriteControl(StateByte());
}

// The poll also drives the keep-alive, so the owner has to go on calling it while the link is up.
bool CVideoReceiverTCP::IsDisconnected() {
    if (Lost()) return true;
    KeepAlive(kKeepAlivePolls, StateByte());
    return false;
}

void CVideoReceiverTCP::Release() {
    Close();
    delete this;
}

// ---- TCP sender ----

CVideoSenderTCP::CVideoSenderTCP(std::shared_ptr<CLocalMCUVideo> relay, CVideoChannel& channel,
                                 IVideoSenderNotify& notify)
    : CVideoSink(channel, 0), CMediaTcpSenderLink(kValidateVideoSender), m_relay(std::move(relay)), m_notify(notify) {
    Join();
}

void CVideoSenderTCP::OnControl(uint8_t byte) {
    if (byte == kVideoWantsVideo)
        m_send = true;
    else if (byte == kVideoWantsNone)
        m_send = false;
    else if (byte == kVideoKeyFrame)
        m_notify.OnVideoSenderNotifyKeyFrameWanted();
}

bool CVideoSenderTCP::IsDisconnected() {
    if (Lost()) return true;
    KeepAlive(11, 0);
    return false;
}

void CVideoSenderTCP::OnVideoChannelData(const char* data, int len) {
    if (!data || len <= kMaxShortVideoFrame || !IsSinkActive()) return;
    // The frame is copied because the caller's buffer is const and goes to other sinks too. Bytes
    // 1 and 2 are overwritten with the frame number, high byte first: number 258 gives 1 and 2.
    // The number wraps from 65535 to 0, and frames dropped later from the queue leave a gap in it.
    std::string frame(data, size_t(len));
    frame[1] = char(m_frameNo >> 8);
    frame[2] = char(m_frameNo);
    ++m_frameNo;
    if (frame[0] != 0) {
        DropPending();  // a key frame makes what waits worthless
    } else if (Pending() >= kMaxQueuedFrames) {
        // A slow link: what waits goes, and the camera is asked for a key frame.
        DropPending();
        m_notify.OnVideoSenderNotifyKeyFrameWanted();
    }
    // The current frame is written even after a drop, so it is then the first one waiting.
    Write(frame.data(), int(frame.size()));
}

void CVideoSenderTCP::Release() {
    Close();
    ReleaseSink();
    delete this;
}

}  // namespace mcuchan
