// The engine's streams on the transfer library's stream objects: a channel on a relay data
// channel, created by the caller and joined by the callee.
#include "RelayStreams.h"

#include <xferlib/StreamObj.h>

namespace qzavengine {
namespace {

// The calls both stream objects share; the creater and the participant differ only in how a
// channel is opened and how that is reported.
template <class Stream, class Notify>
class RelayStream : public MediaStream, protected Notify {
public:
    explicit RelayStream(MediaStreamNotify& notify) : m_notify(notify) {}
    bool Valid() const { return m_stream != nullptr; }

    void Start() override { m_stream->Start(); }
    void SendData(const char* data, int length) override {
        if (length > 0) m_stream->SendData(data, static_cast<uint32_t>(length));
    }
    uint32_t GetChannelID() override { return m_stream->GetChannelID(); }
    float GetRecvRate() override { return m_stream->GetRecvRate(); }
    float GetSendRate() override { return m_stream->GetSendRate(); }

protected:
    void OnChannelClosed(uint32_t channelId, uint32_t errorCode) override {
        m_notify.OnStreamClosed(channelId, static_cast<int32_t>(errorCode));
    }
    void OnChannelData(uint32_t channelId, const char* data, uint32_t length) override {
        m_notify.OnStreamData(channelId, data, static_cast<int>(length));
    }

    MediaStreamNotify& m_notify;
    Stream* m_stream = nullptr;
};

class CreaterStream final : public RelayStream<CCreaterStreamInterface, CCreaterStreamNotify> {
public:
    explicit CreaterStream(MediaStreamNotify& notify) : RelayStream(notify) { m_stream = CreateCreaterStreamobj(*this); }
    // The stream object is released here, in the most-derived class, so that no notification
    // reaches a half-destroyed object.
    ~CreaterStream() override { DestroyCreaterStreamobj(m_stream); }

    bool Open(const tagMcuServerAddr& server, const tagHostParamInfo& hostParams, uint32_t) override {
        tagMcuServerAddr s = server;
        tagHostParamInfo h = hostParams;
        return m_stream->ConnectServer(s, h);
    }

private:
    void OnChannelCreated(uint32_t channelId, uint8_t result) override { m_notify.OnStreamOpened(channelId, result); }
};

class ParticipantStream final : public RelayStream<CParticipantStreamInterface, CParticipantStreamNotify> {
public:
    explicit ParticipantStream(MediaStreamNotify& notify) : RelayStream(notify) {
        m_stream = CreateParticipantStreamobj(*this);
    }
    ~ParticipantStream() override { DestroyParticipantStreamobj(m_stream); }

    bool Open(const tagMcuServerAddr& server, const tagHostParamInfo& hostParams, uint32_t channelId) override {
        tagMcuServerAddr s = server;
        tagHostParamInfo h = hostParams;
        return m_stream->JoinStreamChannel(s, h, channelId);
    }

private:
    void OnChannelJoined(uint32_t channelId, uint8_t result) override { m_notify.OnStreamOpened(channelId, result); }
};

class RelayFactory final : public MediaStreamFactory {
public:
    MediaStream* CreateCreater(MediaStreamNotify& notify) override { return Checked(new CreaterStream(notify)); }
    MediaStream* CreateParticipant(MediaStreamNotify& notify) override {
        return Checked(new ParticipantStream(notify));
    }
    void Destroy(MediaStream* stream) override { delete stream; }

private:
    template <class T>
    static MediaStream* Checked(T* stream) {
        if (stream->Valid()) return stream;
        delete stream;
        return nullptr;
    }
};

}  // namespace

MediaStreamFactory& RelayStreamFactory() {
    static RelayFactory factory;
    return factory;
}

}  // namespace qzavengine
