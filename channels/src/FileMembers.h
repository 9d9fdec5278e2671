/*
 * Declares the receivers, senders and sinks that carry a file channel's data, once over datagrams
 * and once over TCP, plus the numbering that lets one router serve several families. Datagram
 * members sit by id in the tables of CLocalMCUFile: its router hands them acknowledgements and
 * packets, its Pump() and FlushAcks() drive their sessions, and WriteToWire() and OnMessage() are
 * their two ends. TCP members get whole frames from their own link through OnFrame() or
 * OnSessionFrame() and need no routing. Receivers and senders share ownership of the relay, while
 * the relay's tables hold plain pointers back, so a member has to leave its table before it is
 * destroyed.
 */
#pragma once
// The members of the file family: UDP members run a reliable-UDP session through the group's
// endpoint; TCP members run one netio link.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mcuchan/FileChannel.h"
#include "mcuchan/FileRelay.h"
#include "Members.h"
#include "netio/TcpServer.h"

namespace mcuchan {

// The common numbering that the router switches on; Wire() moves it into a family's own range.
// With a firstCmd of 100, kSinkFrame goes out as 100 + (61 - 57) = 104, and the router turns 104
// back into 61. Keep the values contiguous and in this order: the router's range check and its
// table of names both count from kSinkConnect.
enum FileCmd : uint8_t {
    kSinkConnect = 57,
    kSinkConnectAck = 58,
    kSinkKeepAlive = 59,
    kSinkKeepAliveAck = 60,
    kSinkFrame = 61,
    kSinkFrameAck = 62,
    kSinkDisconnect = 63,
    kSourceConnect = 64,
    kSourceConnectAck = 65,
    kSourceFrame = 66,
    kSourceFrameAck = 67,
    kSourceKeepAlive = 68,
    kSourceKeepAliveAck = 69,
    kSourceDisconnect = 70,
};

// Session types named at the start of a TCP link. The manager routes type 13 to the file relay, so
// kValidateReceiver has to stay equal to the number tested there.
inline constexpr uint32_t kValidateSender = 12;
inline constexpr uint32_t kValidateReceiver = 13;

// The family's sub-command for a file one, and the family's datagram: the kind, the
// sub-command, then the words.
inline uint8_t Wire(const ChannelFamily& f, uint8_t fileCmd) { return uint8_t(f.firstCmd + (fileCmd - kSinkConnect)); }
// Takes the common number from FileCmd, not the family's own; a value already passed through
// Wire() would be shifted twice.
std::string FamilyDatagram(const ChannelFamily& f, uint8_t fileCmd, std::initializer_list<uint32_t> words);

// The UDP and peer-to-peer receivers: what the relay hands them.
class CFileReceiverDgram : public CFileReceiver, public CDgramReceiverLink {
public:
    CFileReceiverDgram(std::shared_ptr<CLocalMCUFile> relay, CFileChannel& channel, IFileReceiverNotify& notify);
    // The way to end a receiver: the destructor is protected, so outside code cannot delete one
    // directly.
    void Release() override;
    bool IsDisconnected() override { return PollLink(); }
    // Only queues the message; the manager's worker steps the session through the relay's Pump().
    void OnFileChannelData(const char* data, int len) override { Queue(data, len); }
    int GetBufferingFrameCount() override { return Backlog(); }
    uint32_t GetSinkID() { return FarID(); }

protected:
    ~CFileReceiverDgram() override = default;
    void OnLinked(uint32_t ip) override { Notify().OnFileReceiverNotifyConnected(ip); }
    // Called with a message that came out of the session, as opposed to OnPacket(), which the
    // router calls with raw packet bytes.
    void OnMessage(const char* data, int len) override;
    void WriteToWire(const char* data, int len) override;

    // Keeps the relay object alive for as long as the receiver exists, even after the manager has
    // detached from it and gone.
    std::shared_ptr<CLocalMCUFile> m_relay;
};

class CFileReceiverUDP : public CFileReceiverDgram {
public:
    using CFileReceiverDgram::CFileReceiverDgram;
    // Relay choice; false when no relay is named.
    bool Connect(uint32_t peer0, uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0, uint32_t own1,
                 uint32_t own2, uint16_t ownPort, bool direct);
};

class CFileReceiverP2P : public CFileReceiverDgram {
public:
    using CFileReceiverDgram::CFileReceiverDgram;
    // Names the peer by user id alone, with no address, unlike the UDP receiver.
    bool Connect(uint32_t peerUserId);
};

// Unlike a sink, a sender checks for itself where a datagram came from: the router finds it by id
// only and passes the address and port along.
class CFileSenderUDP : public CFileSender, public CUdpMember {
public:
    CFileSenderUDP(std::shared_ptr<CLocalMCUFile> relay, CFileChannel& channel, IFileSenderNotify& notify);
    bool Connect(uint32_t relay0, uint32_t relay1, uint32_t relay2, uint16_t port);
    void Release() override;
    bool IsDisconnected() override;
    void WriteData(const char* data, int len) override { Queue(data, len); }
    int GetBufferingFrameCount() override { return Backlog(); }
    // The id the relay files this sender under, and the first word of the datagrams routed to it.
    // It is the same number as the member's sink id, under the name used on the sending side.
    uint32_t SourceID() const { return GetSinkID(); }
    // The router calls this and the two handlers below with the sender table locked, so
    // RemoveFileSender() on another thread waits until they return.
    void OnConnectAck(uint32_t relaySourceId, uint32_t ip, uint16_t port);
    void OnKeepAlive(uint32_t ip, uint16_t port);
    // The packet starts after the source id and is at least one byte long, which the router's
    // length check ensures.
    void OnFrameAck(const char* packet, int len, uint32_t ip, uint16_t port);

protected:
    ~CFileSenderUDP() override = default;
    void OnMessage(const char* data, int len) override;
    void WriteToWire(const char* data, int len) override;

private:
    bool FromRelay(uint32_t ip, uint16_t port);
    // Shared ownership, so the sender can still reach the relay object after the manager has let
    // go of it.
    std::shared_ptr<CLocalMCUFile> m_relay;
    std::vector<uint32_t> m_targets;
    uint16_t m_targetPort = 0;
    bool m_lost = false;
    uint32_t m_time = 0;
};

class CFileSinkUDP : public CFileSink, public CUdpMember {
public:
    // Building the sink is not enough: the relay calls Start() next, and only a sink that started
    // goes into the table and answers the connect.
    CFileSinkUDP(std::shared_ptr<CLocalMCUFile> relay, CFileChannel& channel, uint32_t ip, uint16_t port,
                 uint32_t receiverId);
    // Public, unlike the destructors of receivers and senders, because the relay itself deletes
    // sinks, after ReleaseSink().
    ~CFileSinkUDP() override;
    bool IsSinkDisconnected() override;
    void OnFileChannelData(const char* data, int len) override { Queue(data, len); }
    int GetBufferingFrameCount() override { return Backlog(); }
    uint32_t ReceiverID() const { return m_receiver; }
    // Both address and port have to match, so two receivers behind one address stay apart. The
    // router asks this before it acts on a keep-alive, an acknowledgement or a disconnect.
    bool From(uint32_t ip, uint16_t port) const { return ip == m_ip && port == m_port; }
    // Can be sent more than once: the relay repeats it when the same receiver sends its connect
    // again.
    void SendConnectAck();
    void OnKeepAlive();
    void OnFrameAck(const char* packet, int len);

protected:
    void OnMessage(const char* data, int len) override;
    void WriteToWire(const char* data, int len) override;
    void DropConnection() override;

private:
    // The receiver's identity is fixed at construction, so From() and ReceiverID() can read these
    // three fields without a lock.
    const uint32_t m_ip;
    const uint16_t m_port;
    const uint32_t m_receiver;
    // A copy, so the sink does not depend on the lifetime of the family it was built from.
    const ChannelFamily m_family;
    std::atomic<uint32_t> m_time;
    std::string m_prefix;
};

class CFileReceiverTCP : public CFileReceiver, public CTcpMemberLink {
public:
    CFileReceiverTCP(std::shared_ptr<CLocalMCUFile> relay, CFileChannel& channel, IFileReceiverNotify& notify);
    bool Connect(uint32_t peer0, uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0, uint32_t own1,
                 uint32_t own2, uint16_t ownPort, int proxyType, const std::string& proxyHost, uint16_t proxyPort,
                 const std::string& proxyUser, const std::string& proxyPassword);
    void Release() override;
    bool IsDisconnected() override;
    void OnFileChannelData(const char* data, int len) override;
    int GetBufferingFrameCount() override { return Pending(); }

protected:
    ~CFileReceiverTCP() override = default;
    // Hands out m_validation as it stands, so the string has to be filled in before the link asks
    // for it.
    std::string Validation() override { return m_validation; }
    bool Accept(const char* data, int len) override;
    void OnAccepted(uint32_t peerIp) override { Notify().OnFileReceiverNotifyConnected(peerIp); }
    // Frames go straight to the notify object, with no queue in between, so a slow handler holds
    // up the caller.
    void OnFrame(const char* data, int len) override { Notify().OnFileReceiverNotifyReceivedFrame(data, len); }
    std::shared_ptr<CLocalMCUFile> m_relay;
    std::string m_validation;
};

class CFileReceiverP2PTCP : public CFileReceiverTCP {
public:
    using CFileReceiverTCP::CFileReceiverTCP;
    // Hides the base class's Connect() rather than overriding it; through a CFileReceiverTCP
    // pointer the address-based one would be chosen.
    bool Connect(uint32_t peerUserId);
    bool IsDisconnected() override;

private:
    uint32_t m_user = 0;
    bool m_opened = false, m_refused = false;
};

class CFileSenderTCP : public CFileSender, public CTcpMemberLink {
public:
    CFileSenderTCP(std::shared_ptr<CLocalMCUFile> relay, CFileChannel& channel, IFileSenderNotify& notify);
    bool Connect(uint32_t relay0, uint32_t relay1, uint32_t relay2, uint16_t port, int proxyType,
                 const std::string& proxyHost, uint16_t proxyPort, const std::string& proxyUser,
                 const std::string& proxyPassword);
    void Release() override;
    bool IsDisconnected() override;
    void WriteData(const char* data, int len) override;
    int GetBufferingFrameCount() override { return Pending(); }

protected:
    ~CFileSenderTCP() override = default;
    std::string Validation() override;
    bool Accept(const char* data, int len) override;
    void OnAccepted(uint32_t peerIp) override { Notify().OnFileSenderNotifyConnected(peerIp, true); }
    // What comes back over the link enters the local channel as data from a receiver, just as a
    // frame from a sink's session does.
    void OnFrame(const char* data, int len) override { Channel().OnFileChannelDataFromReceiver(data, len); }

private:
    std::shared_ptr<CLocalMCUFile> m_relay;
    uint32_t m_relayChannel = 0;
};

class CFileSinkTCP : public CFileSink, public CTcpSessionLink {
public:
    // Answers the validation with `answerType` and the channel id.
    CFileSinkTCP(CFileChannel& channel, ITcpSession* session, uint32_t answerType = kValidateReceiver);
    // DropConnection() leads to the same call, so DropSession() has to bear running on a session
    // that was already dropped.
    ~CFileSinkTCP() override { DropSession(); }
    bool IsSinkDisconnected() override { return PollSession(); }
    void OnFileChannelData(const char* data, int len) override { WriteFrame(data, len); }
    int GetBufferingFrameCount() override { return SessionPending(); }

protected:
    void DropConnection() override { DropSession(); }

private:
    void OnSessionFrame(const char* data, int len) override { Channel().OnFileChannelDataFromReceiver(data, len); }
};

// The factories' work for either family, on a relay that is there.
IFileReceiver* MakeReceiverP2P(const std::shared_ptr<CLocalMCUFile>& relay, IFileReceiverNotify& notify,
                               uint32_t channelId, uint32_t peerUserId);
// This and the factories below return null when the member cannot be built or its Connect() fails.
// Otherwise the caller gets a connected, or connecting, member and ends it with Release().
IFileReceiver* MakeReceiverP2PTCP(const std::shared_ptr<CLocalMCUFile>& relay, IFileReceiverNotify& notify,
                                  uint32_t channelId, uint32_t peerUserId);
IFileReceiver* MakeReceiverTCP(const std::shared_ptr<CLocalMCUFile>& relay, IFileReceiverNotify& notify,
                               uint32_t channelId, uint32_t peer0, uint32_t peer1, uint32_t peer2, uint16_t peerPort,
                               uint32_t own0, uint32_t own1, uint32_t own2, uint16_t ownPort, int proxyType,
                               const std::string& proxyHost, uint16_t proxyPort, const std::string& proxyUser,
                               const std::string& proxyPassword);
// Enters the receiver in the relay's table before connecting; the TCP factories make no such
// entry.
IFileReceiver* MakeReceiverUDP(const std::shared_ptr<CLocalMCUFile>& relay, IFileReceiverNotify& notify,
                               uint32_t channelId, uint32_t peer0, uint32_t peer1, uint32_t peer2, uint16_t peerPort,
                               uint32_t own0, uint32_t own1, uint32_t own2, uint16_t ownPort, bool direct);
IFileSender* MakeSenderTCP(const std::shared_ptr<CLocalMCUFile>& relay, IFileSenderNotify& notify, uint32_t channelId,
                           uint32_t relay0, uint32_t relay1, uint32_t relay2, uint16_t relayPort, int proxyType,
                           const std::string& proxyHost, uint16_t proxyPort, const std::string& proxyUser,
                           const std::string& proxyPassword);
// Enters the sender in the relay's table under SourceID() before connecting, so that answers can
// be routed to it.
IFileSender* MakeSenderUDP(const std::shared_ptr<CLocalMCUFile>& relay, IFileSenderNotify& notify, uint32_t channelId,
                           uint32_t relay0, uint32_t relay1, uint32_t relay2, uint16_t relayPort);

}  // namespace mcuchan
