/*
 * Two kinds of stream object over a data channel: one has the server create a channel, the other
 * joins an existing channel by its id. A shared base owns the channel pointer, guards it with a
 * mutex and meters the bytes in both directions. Callers connect first, then start, then send;
 * data sent before the start is dropped. What the channel reports is passed on to the notify
 * object together with the stored channel id.
 */
#include "xferlib/StreamObj.h"

#include <atomic>
#include <mutex>
#include <new>

#include "RateMeter.h"
#include "XferLog.h"
#include "datachan/DataChannel.h"

using xferlib::XferLog;

namespace {

// What both stream objects share: the channel, the records, the meters.
class StreamBase : public IDataChannelNotify {
protected:
    // Finds nothing left to do after the derived destructors, which have dropped the channel
    // already; a second drop sees null and returns.
    ~StreamBase() override { DropChannel(); }

    // Connecting again replaces the earlier channel. False means that no channel object could be
    // made.
    bool OpenChannel(const tagMcuServerAddr& server, const tagHostParamInfo& user) {
        m_server = server;
        m_host = user;
        // Must come before the guard below: DropChannel takes the same mutex, which is not
        // recursive, so calling it under the guard would deadlock.
        DropChannel();
        IDataChannel* channel = CreateDataChannel(*this);
        std::lock_guard<std::mutex> g(m_channelLock);
        m_channel = channel;
        return m_channel != nullptr;
    }
    void DropChannel() {
        IDataChannel* channel;
        {
            std::lock_guard<std::mutex> g(m_channelLock);
            channel = m_channel;
            m_channel = nullptr;
        }
        // Released outside the lock, so a callback that sends at this moment gets the lock, finds
        // no channel and returns instead of blocking.
        if (channel) channel->Release();
    }
    // However often the caller asks, the channel is started at most once.
    void DoStart() {
        std::lock_guard<std::mutex> g(m_channelLock);
        if (!m_started && m_channel) m_channel->Start();
        m_started = true;
    }
    void DoSend(const char* data, uint32_t length) {
        std::lock_guard<std::mutex> g(m_channelLock);
        if (!m_started || !m_channel) return;
        // Sent under the lock, so DropChannel cannot take the channel away and release it in the
        // middle of the call.
        m_channel->SendData(data, length);
        m_send.Add(length);
    }

    IDataChannel* m_channel = nullptr;
    std::mutex m_channelLock;
    tagMcuServerAddr m_server;
    tagHostParamInfo m_host;
    // Set by the caller on a join or by the channel's callback on a creation, and read from both
    // sides, hence atomic.
    std::atomic<uint32_t> m_channelId{0};
    bool m_started = false;
    xferlib::CSharedMeter m_recv, m_send;  // written on the channel's threads, read on the caller's
};

class CCreaterStream final : public StreamBase, public CCreaterStreamInterface {
public:
    explicit CCreaterStream(CCreaterStreamNotify& notify) : m_notify(notify) {}
    // The channel goes while this object is whole: it may be calling in.
    ~CCreaterStream() override { DropChannel(); }

    // The id is not known when this returns; it arrives with OnCreateDataChannel. An empty server
    // address gives false, but the channel object made by then stays until the next connect or the
    // destructor.
    bool ConnectServer(tagMcuServerAddr& server, tagHostParamInfo& user) override {
        XferLog().info("CCreaterStream ConnectServer");
        if (!OpenChannel(server, user) || m_server.sip0.empty()) return false;
        std::lock_guard<std::mutex> g(m_channelLock);
        return m_channel->CreateChannel(m_server.sip0, m_server.port);
    }
    void Start() override { DoStart(); }
    void SendData(const char* data, uint32_t length) override { DoSend(data, length); }
    uint32_t GetChannelID() override { return m_channelId.load(); }
    float GetRecvRate() override { return m_recv.Rate(); }
    float GetSendRate() override { return m_send.Rate(); }

private:
    void OnCreateDataChannel(uint32_t channelId, uint8_t success) override {
        XferLog().info("CCreaterStream OnCreateDataChannel ulChannelID=%u", channelId);
        // A failed creation leaves the id alone, so the notify object then gets the earlier id, or
        // 0 if there was none.
        if (success) m_channelId = channelId;
        m_notify.OnChannelCreated(m_channelId.load(), success);
    }
    void OnJoinDataChannel(uint8_t) override {}
    void OnChannelDataFrame(const char* data, uint32_t length) override {
        m_recv.Add(length);
        m_notify.OnChannelData(m_channelId.load(), data, length);
    }
    void OnClose(uint32_t errorCode) override {
        XferLog().info("CCreaterStream OnClose ulErrorCode = %d", int(errorCode));
        m_notify.OnChannelClosed(m_channelId.load(), errorCode);
    }

    CCreaterStreamNotify& m_notify;
};

class CParticipantStream final : public StreamBase, public CParticipantStreamInterface {
public:
    explicit CParticipantStream(CParticipantStreamNotify& notify) : m_notify(notify) {}
    ~CParticipantStream() override { DropChannel(); }

    bool JoinStreamChannel(tagMcuServerAddr& server, tagHostParamInfo& user, uint32_t channelId) override {
        XferLog().info("CParticipantStream::JoinStreamChannel");
        // Stored before the channel exists, so a callback that arrives during the join already
        // carries the right id.
        m_channelId = channelId;
        if (!OpenChannel(server, user)) return false;
        XferLog().info("CRsvMcuFile CreateDataChannel ok");
        std::lock_guard<std::mutex> g(m_channelLock);
        if (m_channel->JoinChannel(m_server.sip0, m_server.port, channelId)) return true;
        XferLog().error("CRsvMcuFile JoinChannel error");
        return false;
    }
    void Start() override { DoStart(); }
    void SendData(const char* data, uint32_t length) override { DoSend(data, length); }
    uint32_t GetChannelID() override { return m_channelId.load(); }
    float GetRecvRate() override { return m_recv.Rate(); }
    float GetSendRate() override { return m_send.Rate(); }

private:
    void OnCreateDataChannel(uint32_t, uint8_t) override {}
    // Reports the id the caller asked to join, whether the join succeeded or not.
    void OnJoinDataChannel(uint8_t success) override { m_notify.OnChannelJoined(m_channelId.load(), success); }
    void OnChannelDataFrame(const char* data, uint32_t length) override {
        m_recv.Add(length);  // counted here too, unlike the bare pass-through
        m_notify.OnChannelData(m_channelId.load(), data, length);
    }
    void OnClose(uint32_t errorCode) override { m_notify.OnChannelClosed(m_channelId.load(), errorCode); }

    CParticipantStreamNotify& m_notify;
};

}  // namespace

CCreaterStreamInterface* CreateCreaterStreamobj(CCreaterStreamNotify& notify) {
    // Gives null when memory runs out, so callers must check the result.
    return new (std::nothrow) CCreaterStream(notify);
}

CParticipantStreamInterface* CreateParticipantStreamobj(CParticipantStreamNotify& notify) {
    return new (std::nothrow) CParticipantStream(notify);
}

void DestroyCreaterStreamobj(CCreaterStreamInterface* stream) { delete stream; }

void DestroyParticipantStreamobj(CParticipantStreamInterface* stream) { delete stream; }
