#pragma once
// The file relay of a local relay group: the registry of the group's file channels, the
// sinks it makes for peers' receivers that connect to this client directly, and this
// process's UDP receivers and senders. It routes every datagram of kind 6 by the ids in it
// and takes the TCP sessions that validate as file receivers (type 13).
//
// Factories: each finds the channel among those registered (by Connect) with the file relay
// of `group` (null: the default group) and returns null when there is no relay, the channel
// is not registered or the member cannot connect. Addresses are host-order IPv4 numbers.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "mcuchan/FileChannel.h"
#include "mcuchan/RelayLink.h"
#include "qzbase/CritSec.h"

class CLocalMCUManager;
class CMTP2P;
class ITcpSession;

IFileReceiver* CreateFileReceiverP2P(IFileReceiverNotify& notify, uint32_t channelId, uint32_t peerUserId,
                                     CLocalMCUManager* group = nullptr);
IFileReceiver* CreateFileReceiverP2PTCP(IFileReceiverNotify& notify, uint32_t channelId, uint32_t peerUserId,
                                        CLocalMCUManager* group = nullptr);
IFileReceiver* CreateFileReceiverTCP(IFileReceiverNotify& notify, uint32_t channelId, uint32_t peer0, uint32_t peer1,
                                     uint32_t peer2, uint16_t peerPort, uint32_t own0, uint32_t own1, uint32_t own2,
                                     uint16_t ownPort, int proxyType, const std::string& proxyHost,
                                     uint16_t proxyPort, const std::string& proxyUser,
                                     const std::string& proxyPassword, CLocalMCUManager* group = nullptr);
IFileReceiver* CreateFileReceiverUDP(IFileReceiverNotify& notify, uint32_t channelId, uint32_t peer0, uint32_t peer1,
                                     uint32_t peer2, uint16_t peerPort, uint32_t own0, uint32_t own1, uint32_t own2,
                                     uint16_t ownPort, bool direct, CLocalMCUManager* group = nullptr);
IFileSender* CreateFileSenderTCP(IFileSenderNotify& notify, uint32_t channelId, uint32_t relay0, uint32_t relay1,
                                 uint32_t relay2, uint16_t relayPort, int proxyType, const std::string& proxyHost,
                                 uint16_t proxyPort, const std::string& proxyUser, const std::string& proxyPassword,
                                 CLocalMCUManager* group = nullptr);
IFileSender* CreateFileSenderUDP(IFileSenderNotify& notify, uint32_t channelId, uint32_t relay0, uint32_t relay1,
                                 uint32_t relay2, uint16_t relayPort, CLocalMCUManager* group = nullptr);

namespace mcuchan {
// The numbers that tell the file family from its desktop twin on the wire: the datagram kind,
// the first sub-command (the sink connect; the thirteen others follow in the same order), the
// TCP validation types of senders and receivers, and whether a relay receiver's connect (UDP)
// and validation (TCP) end with the 16-bit relay port.
struct ChannelFamily {
    uint8_t kind;
    uint8_t firstCmd;
    uint32_t validateSender;
    uint32_t validateReceiver;
    bool namesRelayPort;
    bool sendersBeforeReceivers;  // pump order after the sinks
    uint32_t senderConnectMs;     // a UDP sender unanswered this long is disconnected
    const char* word;             // in the log names of the sub-commands
};
inline constexpr ChannelFamily kFileFamily{6, 57, 12, 13, false, false, 2000, "FILE"};
inline constexpr ChannelFamily kDesktopFamily{5, 43, 10, 11, true, true, 30000, "DESKTOP"};

class CFileReceiverDgram;
class CFileSenderUDP;
class CFileSinkUDP;
}  // namespace mcuchan

class CLocalMCUFile : public mcuchan::CRelayLink {
public:
    explicit CLocalMCUFile(CLocalMCUManager* manager, const mcuchan::ChannelFamily& family = mcuchan::kFileFamily);
    virtual ~CLocalMCUFile();
    CLocalMCUFile(const CLocalMCUFile&) = delete;
    CLocalMCUFile& operator=(const CLocalMCUFile&) = delete;

    // The file relay of `group` (null: the default group); null when it is gone.
    static std::shared_ptr<CLocalMCUFile> GetInstance(CLocalMCUManager* group = nullptr);

    virtual void AddFileChannel(CFileChannel* channel);
    virtual void RemoveFileChannel(uint32_t channelId);
    virtual void AddFileSink(uint32_t sinkId, CFileSink* sink);
    virtual void RemoveFileSink(uint32_t sinkId);
    virtual void CheckFileSinks();
    virtual void ReleaseFileSinks();
    virtual void RemoveFileSinksOfChannel(uint32_t channelId);
    virtual void AddFileReceiver(CFileReceiver* receiver);
    virtual void RemoveFileReceiver(uint32_t receiverId);
    virtual void ReleaseAll();
    virtual void OnTimer();
    virtual bool Pump();
    // After a run of datagrams: every UDP member writes the acknowledgements it held back.
    void FlushAcks();

    void AddFileSender(uint32_t sourceId, mcuchan::CFileSenderUDP* sender);
    void RemoveFileSender(uint32_t sourceId);
    // A datagram of kind 6 after its kind byte, from ip:port.
    void OnUdpClientNotifyReceivedFrame(const char* data, int len, uint32_t ip, uint16_t port);
    // A TCP session of the group's server with validation type 13.
    bool OnSessionValidate(ITcpSession* session, uint32_t type, const char* data, int len);
    // Whether a far end's receiver from ip may join the registered channel (its receiver user,
    // when it names one, known at that address).
    bool Admits(uint32_t channelId, uint32_t ip);

    const mcuchan::ChannelFamily& Family() const { return m_family; }

    // Whether a channel of this id is registered; the counts of the tables.
    bool HasChannel(uint32_t channelId);
    int SinkCount();
    int ReceiverCount();
    int SenderCount();

    // Construction helpers of the factories: the member on the registered channel, or null.
    template <class Member, class Notify, class... Args>
    Member* Build(Notify& notify, uint32_t channelId, Args&&... args) {
        CFileChannel* channel = nullptr;
        {
            CAutoLock g(&m_channelLock);
            auto it = m_channels.find(channelId);
            if (it == m_channels.end()) return nullptr;
            channel = it->second;
            // The member joins the channel here, under the channel table's lock.
            return new Member(Self(), *channel, notify, std::forward<Args>(args)...);
        }
    }

    std::shared_ptr<CLocalMCUFile> Self() { return m_self.lock(); }
    void SetSelf(const std::shared_ptr<CLocalMCUFile>& self) { m_self = self; }

protected:
    // Erases every channel, releases its connections and deletes it, one at a time.
    void ReleaseChannels();

private:
    void RemoveSinks(bool (*pick)(CFileSink*, uint32_t), uint32_t arg);
    void OnSinkConnect(const char* d, uint32_t ip, uint16_t port);

    std::weak_ptr<CLocalMCUFile> m_self;
    const mcuchan::ChannelFamily m_family;

    CCritSec m_releaseLock;  // sinks are taken out and released under it; before m_sinkLock
    CCritSec m_sinkLock;
    std::map<uint32_t, CFileSink*> m_sinks;
    CCritSec m_channelLock;
    std::map<uint32_t, CFileChannel*> m_channels;
    CCritSec m_receiverLock;
    std::map<uint32_t, CFileReceiver*> m_receivers;
    CCritSec m_senderLock;
    std::map<uint32_t, mcuchan::CFileSenderUDP*> m_senders;
};
