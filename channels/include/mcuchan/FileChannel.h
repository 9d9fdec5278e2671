#pragma once
// The file channel: the two ends of one transfer meet on a 32-bit channel id. Whatever the
// owner writes into its channel goes out through every outlet attached to it (sinks and
// senders on the sending end, one receiver on the receiving end); what comes back through
// an outlet reaches the owner. The channel carries opaque messages.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "qzbase/CritSec.h"

class CFileChannel;
class CLocalMCUFile;
class CLocalMCUManager;

// ---- outlets ----

class IFileReceiverNotify {
public:
    // A message from the far end; on a network thread.
    virtual void OnFileReceiverNotifyReceivedFrame(const char* data, int len) = 0;
    // The far end accepted the receiver.
    virtual void OnFileReceiverNotifyConnected(uint32_t peerAddress) = 0;

protected:
    virtual ~IFileReceiverNotify() = default;
};

class IFileSenderNotify {
public:
    virtual void OnFileSenderNotifyConnected(uint32_t relayAddress, bool connected) = 0;

protected:
    virtual ~IFileSenderNotify() = default;
};

class IFileReceiver {
public:
    virtual void Release() = 0;
    virtual bool IsDisconnected() = 0;

protected:
    virtual ~IFileReceiver() = default;
};

class IFileSender {
public:
    virtual void Release() = 0;
    virtual bool IsDisconnected() = 0;

protected:
    virtual ~IFileSender() = default;
};

// Base of sinks and senders: joins its channel under its own id when made (or, with
// `joinNow` false, when the derived class calls Join as the last step of its construction,
// so that a channel written on another thread never reaches a half-built sink), leaves it on
// Release. The id is unique among the live outlets of the process.
class CFileSink {
public:
    explicit CFileSink(CFileChannel& channel, bool joinNow = true);
    virtual ~CFileSink();
    CFileSink(const CFileSink&) = delete;
    CFileSink& operator=(const CFileSink&) = delete;

    // Leaves the channel, then drops the connection (DropConnection).
    virtual void ReleaseSink();
    virtual uint32_t GetSinkID() const;
    virtual uint32_t GetChannelID() const;
    virtual bool IsSinkDisconnected() = 0;
    // A message from the channel, to go out.
    virtual void OnFileChannelData(const char* data, int len) = 0;
    virtual int GetBufferingFrameCount() = 0;

protected:
    void Join();
    virtual void DropConnection() {}
    CFileChannel& Channel() { return m_channel; }

private:
    CFileChannel& m_channel;
    uint32_t m_id;
    bool m_joined = false;
};

// Base of senders: every message from the channel is written to the relay connection.
class CFileSender : public CFileSink, public IFileSender {
public:
    CFileSender(CFileChannel& channel, IFileSenderNotify& notify) : CFileSink(channel), m_notify(notify) {}
    void OnFileChannelData(const char* data, int len) override { WriteData(data, len); }
    bool IsSinkDisconnected() override { return IsDisconnected(); }
    virtual void WriteData(const char* data, int len) = 0;

protected:
    IFileSenderNotify& Notify() { return m_notify; }

private:
    IFileSenderNotify& m_notify;
};

// Base of receivers: attaches itself to its channel when made, detaches on destruction.
class CFileReceiver : public IFileReceiver {
public:
    CFileReceiver(CFileChannel& channel, IFileReceiverNotify& notify);
    CFileReceiver(const CFileReceiver&) = delete;
    CFileReceiver& operator=(const CFileReceiver&) = delete;
    virtual ~CFileReceiver();
    virtual uint32_t GetChannelID() const;
    virtual uint32_t GetReceiverID() const;
    // A message from the channel, to go to the far end.
    virtual void OnFileChannelData(const char* data, int len) = 0;
    virtual int GetBufferingFrameCount() = 0;

protected:
    // Detaches from the channel (once).
    void Detach();
    CFileChannel& Channel() { return m_channel; }
    IFileReceiverNotify& Notify() { return m_notify; }

private:
    CFileChannel& m_channel;
    IFileReceiverNotify& m_notify;
    uint32_t m_id;
    bool m_attached = true;
};

// ---- the channel ----

class CFileChannel {
public:
    // Backlog ceiling of GetBufferingFrameCount.
    static constexpr int kMaxBacklog = 8192;

    // Id 0 draws a fresh id: random, nonzero, held by no live channel. Ids are access tokens
    // between the ends, never derived from a clock.
    explicit CFileChannel(uint32_t channelId = 0);
    virtual ~CFileChannel();
    CFileChannel(const CFileChannel&) = delete;
    CFileChannel& operator=(const CFileChannel&) = delete;

    // The relay group whose file relay Connect registers with (null: the default group).
    void SetRelayGroup(CLocalMCUManager* group) { m_group = group; }
    CLocalMCUManager* RelayGroup() const { return m_group; }
    // Registers the channel with the local file relay; true, also when there is none.
    virtual bool Connect();
    // Makes the local file relay forget the channel and release its sinks.
    virtual void ReleaseConnections();
    // Dirty, without sinks and without a receiver.
    virtual bool IsEmpty();
    virtual void AddFileSink(uint32_t sinkId, CFileSink* sink);
    virtual void RemoveFileSink(uint32_t sinkId);
    // To every sink, then to the attached receiver.
    virtual void OnFileChannelData(const char* data, int len);
    virtual uint32_t GetFileChannelID() const;
    virtual int GetFileSinkCount();
    virtual bool IsDirty() const;
    // The smallest backlog among the outlets (0 at once for an idle sink, at most 8192;
    // 0 with no outlet).
    virtual int GetBufferingFrameCount();
    // A message that came back from the far end; supplied by the owner.
    virtual void OnFileChannelDataFromReceiver(const char* data, int len) = 0;
    virtual void AttachFileReceiver(CFileReceiver* receiver);
    virtual void DetachFileReceiver(CFileReceiver* receiver);
    virtual bool HasFileReceiver();
    // The one user whose receivers may reach this channel through this client's relay, from
    // the addresses the peer-to-peer object knows for that user (0: anyone).
    void SetReceiverUser(uint32_t userId) { m_receiverUser = userId; }
    uint32_t ReceiverUser() const { return m_receiverUser.load(); }

protected:
    // The relay Connect registers with.
    virtual std::shared_ptr<CLocalMCUFile> FindRelay();
    // Whether the receiver's backlog counts in GetBufferingFrameCount.
    bool m_receiverBacklog = true;

private:
    uint32_t m_id;
    CLocalMCUManager* m_group = nullptr;
    std::shared_ptr<CLocalMCUFile> m_relay;
    CCritSec m_sinkLock;
    std::map<uint32_t, CFileSink*> m_sinks;
    CCritSec m_receiverLock;
    CFileReceiver* m_receiver = nullptr;
    std::atomic<bool> m_dirty{false};
    std::atomic<uint32_t> m_receiverUser{0};
};

namespace mcuchan {
// A fresh nonzero random id held by no live channel (channels) or outlet (members); the
// caller gives it back with ReleaseId when the object ends. Given ids are entered with
// HoldId so that fresh ones never collide with them.
enum class IdSpace { kChannel, kMember };
uint32_t NewId(IdSpace space);
void HoldId(IdSpace space, uint32_t id);
void ReleaseId(IdSpace space, uint32_t id);
bool IsIdHeld(IdSpace space, uint32_t id);
}  // namespace mcuchan
