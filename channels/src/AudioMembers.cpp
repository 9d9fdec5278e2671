/*
 * Moves audio between a channel and a far end, by datagrams or over a TCP link. Senders and the
 * UDP sink join the channel as the last step of construction and then decide frame by frame, from
 * their own state, whether to send. Receivers hand incoming frames straight to their notify.
 * Release withdraws a receiver or sender from its tables or closes its link, then deletes the
 * object, so nothing may use it afterwards.
 */
#include "AudioMembers.h"

#include <algorithm>

#include "McuLog.h"
#include "mcuchan/FileChannel.h"
#include "mcuchan/P2P.h"
#include "qzbase/ServerTime.h"

namespace mcuchan {

// Filled by position, so the order has to match the fields of MediaCmds. The two frame commands
// are not in the table; the members name them directly when they send.
const MediaCmds kAudioCmds{0,
                           kAudioConnect,
                           kAudioConnectAck,
                           kAudioStart,
                           kAudioStartAck,
                           kAudioStop,
                           kAudioStopAck,
                           kAudioDisconnect,
                           kAudioSourceConnect,
                           kAudioSourceConnectAck,
                           kAudioSend,
                           kAudioSendAck,
                           kAudioNoSend,
                           kAudioNoSendAck,
                           kAudioSourceDisconnect};

// ---- receivers over datagrams ----

void CAudioReceiverDgram::OnFrame(uint32_t sinkId, const char* frame, int len, uint32_t ip, uint16_t port) {
    if (FromSink(sinkId, ip, port) && len > 0) m_notify.OnAudioReceiverNotifyReceivedFrame(frame, len);
}

void CAudioReceiverDgram::Release() {
    SendToSink(kAudioDisconnect, 3);
    // Out of the table first: no datagram reaches it once this returns.
    m_relay->RemoveAudioReceiver(GetReceiverID());
    delete this;
}

bool CAudioReceiverUDP::Connect(uint32_t peer0, uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                                uint32_t own1, uint32_t own2, uint16_t ownPort) {
    // Entered in the table before the connect goes out, so that even a very quick answer finds the
    // receiver. A false result leaves it there until Release.
    m_relay->AddAudioReceiver(this);
    return ConnectRelay(peer0, peer1, peer2, peerPort, own0, own1, own2, ownPort);
}

bool CAudioReceiverP2P::Connect(uint32_t peerUserId) {
    // The reverse of the UDP order: the peer is set before the relay can find this receiver.
    ConnectPeer(peerUserId);
    m_relay->AddAudioReceiver(this);
    return true;
}

// ---- UDP sender ----

CAudioSenderUDP::CAudioSenderUDP(std::shared_ptr<CLocalMCUAudio> relay, CAudioChannel& channel,
                                 IAudioSenderNotify& notify)
    : CAudioSink(channel, 0), CMediaSenderLink(relay, kAudioCmds), m_relay(std::move(relay)), m_notify(notify) {
    Join();
}

bool CAudioSenderUDP::IsSinkActive() const {
    return m_enabled && MaySend();
}

void CAudioSenderUDP::OnAudioChannelData(const char* data, int len) {
    // The state is tested again here because the channel hands frames to idle sinks as well. A
    // frame of 2 bytes is dropped, one of 3 is sent.
    if (!data || len < kMinAudioFrame || !m_enabled || !MaySend()) return;
    SendToRelay(kAudioSourceFrame, 1, data, len);
    ++m_sent;
}

void CAudioSenderUDP::Release() {
    m_relay->RemoveAudioSender(GetSinkID());
    // Removal takes the lock the channel holds while handing out a frame, so it waits for a
    // running delivery, and none can start on the object deleted below.
    ReleaseSink();
    SendToRelay(kAudioSourceDisconnect, 3);
    delete this;
}

// ---- UDP sink ----

CAudioSinkUDP::CAudioSinkUDP(std::shared_ptr<CLocalMCUAudio> relay, CAudioChannel& channel, uint32_t ip,
                             uint16_t port, uint32_t receiverId, uint32_t value)
    : CAudioSink(channel, value), m_relay(std::move(relay)), m_ip(ip), m_port(port), m_receiver(receiverId),
      m_time(QZ_Base::GetTimestamp()) {
    // Has to be ready before Join, after which the channel may deliver frames.
    m_prefix = AudioDatagram(kAudioFrame, {m_receiver, GetSinkID()});
    Join();
}

void CAudioSinkUDP::Send(uint8_t cmd) {
    const std::string d = AudioDatagram(cmd, {m_receiver, GetSinkID()});
    m_relay->SendUdp(d.data(), int(d.size()), m_ip, m_port);
}

void CAudioSinkUDP::SendConnectAck() {
    // Sent twice, so that the loss of one datagram does not lose the answer.
    Send(kAudioConnectAck);
    Send(kAudioConnectAck);
}

void CAudioSinkUDP::OnStart() {
    m_active = true;
    m_time = QZ_Base::GetTimestamp();
    Send(kAudioStartAck);
}

void CAudioSinkUDP::OnStop() {
    m_active = false;
    // A stop renews the time just as a start does: a paused receiver is still a present one.
    m_time = QZ_Base::GetTimestamp();
    Send(kAudioStopAck);
}

bool CAudioSinkUDP::IsSinkDisconnected() {
    if (m_closed) return true;
    uint32_t t = m_time.load();
    // Silence of exactly kSilenceMs still counts as connected.
    const bool gone = Elapsed(t) > kSilenceMs;
    if (t != m_time.load()) m_time = t;
    return gone;
}

void CAudioSinkUDP::OnAudioChannelData(const char* data, int len) {
    if (!data || len < kMinAudioFrame || !m_active || m_closed) return;
    std::string d;
    d.reserve(m_prefix.size() + size_t(len));
    d.append(m_prefix).append(data, size_t(len));
    m_relay->SendUdp(d.data(), int(d.size()), m_ip, m_port);
}

// ---- TCP receiver ----

void CAudioReceiverTCP::OnAccepted(uint32_t peerIp) {
    m_notify.OnAudioReceiverNotifyConnected(peerIp);
    // Repeats the state on acceptance, since SetActive may have changed it before the link was up.
    WriteControl(StateByte());
}

void CAudioReceiverTCP::SetActive(bool active) {
    // Stored first, because StateByte reads it: SetActive(false) writes 1, SetActive(true) writes
    // 0.
    m_active = active;
    DropPending();
    WriteControl(StateByte());
}

bool CAudioReceiverTCP::IsDisconnected() {
    if (Lost()) return true;
    KeepAlive(kKeepAlivePolls, StateByte());
    return false;
}

void CAudioReceiverTCP::Release() {
    Close();
    delete this;
}

// ---- TCP sender ----

CAudioSenderTCP::CAudioSenderTCP(std::shared_ptr<CLocalMCUAudio> relay, CAudioChannel& channel,
                                 IAudioSenderNotify& notify)
    : CAudioSink(channel, 0), CMediaTcpSenderLink(kValidateAudioSender), m_relay(std::move(relay)), m_notify(notify) {
    Join();
}

void CAudioSenderTCP::OnControl(uint8_t byte) {
    // Bytes other than 0 and 1 leave the state as it was.
    if (byte == 0)
        m_send = true;
    else if (byte == 1)
        m_send = false;
}

bool CAudioSenderTCP::IsDisconnected() {
    if (Lost()) return true;
    KeepAlive(11, 0);
    return false;
}

void CAudioSenderTCP::OnAudioChannelData(const char* data, int len) {
    if (!data || len < kMinAudioFrame || !IsSinkActive()) return;
    Write(data, len);
    ++m_sent;
}

void CAudioSenderTCP::Release() {
    Close();
    ReleaseSink();
    delete this;
}

}  // namespace mcuchan
