#pragma once
// The desktop channel family: the file family with its own numbers on the wire (datagram
// kind 5, sub-commands 43-56, TCP validations 10 and 11) and its own relay in each group. Its
// members are the file members; only the names the owner sees are its own.
//
// Factories: each finds the channel among those registered (by Connect) with the desktop
// relay of `group` (null: the default group) and returns null when there is no relay, the
// channel is not registered or the member cannot connect. Addresses are host-order IPv4
// numbers.
#include <cstdint>
#include <memory>
#include <string>

#include "mcuchan/FileChannel.h"
#include "mcuchan/FileRelay.h"

class CLocalMCUManager;

using IDesktopReceiver = IFileReceiver;
using IDesktopSender = IFileSender;
using CDesktopSink = CFileSink;
using CDesktopReceiver = CFileReceiver;

class IDesktopReceiverNotify : public IFileReceiverNotify {
public:
    virtual void OnDesktopReceiverNotifyReceivedFrame(const char* data, int len) = 0;
    virtual void OnDesktopReceiverNotifyConnected(uint32_t peerAddress) = 0;

private:
    void OnFileReceiverNotifyReceivedFrame(const char* data, int len) final {
        OnDesktopReceiverNotifyReceivedFrame(data, len);
    }
    void OnFileReceiverNotifyConnected(uint32_t peerAddress) final { OnDesktopReceiverNotifyConnected(peerAddress); }
};

class IDesktopSenderNotify : public IFileSenderNotify {
public:
    virtual void OnDesktopSenderNotifyConnected(uint32_t relayAddress) = 0;

private:
    void OnFileSenderNotifyConnected(uint32_t relayAddress, bool) final { OnDesktopSenderNotifyConnected(relayAddress); }
};

// One desktop transfer end. Its backlog counts the sinks only; releasing its connections
// releases its own sinks.
class CDesktopChannel : public CFileChannel {
public:
    explicit CDesktopChannel(uint32_t channelId = 0);

    void AddDesktopSink(uint32_t sinkId, CDesktopSink* sink) { AddFileSink(sinkId, sink); }
    void RemoveDesktopSink(uint32_t sinkId) { RemoveFileSink(sinkId); }
    void OnDesktopChannelData(const char* data, int len) { OnFileChannelData(data, len); }
    uint32_t GetDesktopChannelID() const { return GetFileChannelID(); }
    int GetDesktopSinkCount() { return GetFileSinkCount(); }
    // A message that came back from the far end; supplied by the owner.
    virtual void OnDesktopChannelDataFromReceiver(const char* data, int len) = 0;
    void AttachDesktopReceiver(CDesktopReceiver* receiver) { AttachFileReceiver(receiver); }
    void DetachDesktopReceiver(CDesktopReceiver* receiver) { DetachFileReceiver(receiver); }
    bool HasDesktopReceiver() { return HasFileReceiver(); }

protected:
    std::shared_ptr<CLocalMCUFile> FindRelay() override;

private:
    void OnFileChannelDataFromReceiver(const char* data, int len) final {
        OnDesktopChannelDataFromReceiver(data, len);
    }
};

// The desktop relay of a group: the file relay's tables and router on the desktop numbers.
// When the group is released it also releases and deletes the channels still registered.
class CLocalMCUDesktop : public CLocalMCUFile {
public:
    explicit CLocalMCUDesktop(CLocalMCUManager* manager) : CLocalMCUFile(manager, mcuchan::kDesktopFamily) {}

    static std::shared_ptr<CLocalMCUDesktop> GetInstance(CLocalMCUManager* group = nullptr);

    void AddDesktopChannel(CDesktopChannel* channel) { AddFileChannel(channel); }
    void RemoveDesktopChannel(uint32_t channelId) { RemoveFileChannel(channelId); }
    void ReleaseDesktopChannels() { ReleaseChannels(); }
    void AddDesktopSink(uint32_t sinkId, CDesktopSink* sink) { AddFileSink(sinkId, sink); }
    void RemoveDesktopSink(uint32_t sinkId) { RemoveFileSink(sinkId); }
    void CheckDesktopSinks() { CheckFileSinks(); }
    void ReleaseDesktopSinks() { ReleaseFileSinks(); }
    void AddDesktopReceiver(CDesktopReceiver* receiver) { AddFileReceiver(receiver); }
    void RemoveDesktopReceiver(uint32_t receiverId) { RemoveFileReceiver(receiverId); }
    void RemoveDesktopSender(uint32_t sourceId) { RemoveFileSender(sourceId); }
    void ReleaseAll() override;
};

IDesktopReceiver* CreateDesktopReceiverP2P(IDesktopReceiverNotify& notify, uint32_t channelId, uint32_t peerUserId,
                                           CLocalMCUManager* group = nullptr);
IDesktopReceiver* CreateDesktopReceiverP2PTCP(IDesktopReceiverNotify& notify, uint32_t channelId,
                                              uint32_t peerUserId, CLocalMCUManager* group = nullptr);
IDesktopReceiver* CreateDesktopReceiverTCP(IDesktopReceiverNotify& notify, uint32_t channelId, uint32_t peer0,
                                           uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                                           uint32_t own1, uint32_t own2, uint16_t ownPort, int proxyType,
                                           const std::string& proxyHost, uint16_t proxyPort,
                                           const std::string& proxyUser, const std::string& proxyPassword,
                                           CLocalMCUManager* group = nullptr);
IDesktopReceiver* CreateDesktopReceiverUDP(IDesktopReceiverNotify& notify, uint32_t channelId, uint32_t peer0,
                                           uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                                           uint32_t own1, uint32_t own2, uint16_t ownPort, bool direct,
                                           CLocalMCUManager* group = nullptr);
IDesktopSender* CreateDesktopSenderTCP(IDesktopSenderNotify& notify, uint32_t channelId, uint32_t relay0,
                                       uint32_t relay1, uint32_t relay2, uint16_t relayPort, int proxyType,
                                       const std::string& proxyHost, uint16_t proxyPort, const std::string& proxyUser,
                                       const std::string& proxyPassword, CLocalMCUManager* group = nullptr);
IDesktopSender* CreateDesktopSenderUDP(IDesktopSenderNotify& notify, uint32_t channelId, uint32_t relay0,
                                       uint32_t relay1, uint32_t relay2, uint16_t relayPort,
                                       CLocalMCUManager* group = nullptr);
