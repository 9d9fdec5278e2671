#pragma once
// Stream objects: a media packet pipe over a relay data channel. The caller's side creates
// the channel (creater), the callee's side joins it by id (participant); both then pass
// opaque blocks and measure their rates. Notifications run on the data channel's threads.
#include <cstdint>

#include "xferlib/XferRecords.h"

class CCreaterStreamNotify {
public:
    virtual void OnChannelCreated(uint32_t channelId, uint8_t result) = 0;
    virtual void OnChannelClosed(uint32_t channelId, uint32_t errorCode) = 0;
    virtual void OnChannelData(uint32_t channelId, const char* data, uint32_t length) = 0;

protected:
    virtual ~CCreaterStreamNotify() = default;
};

class CParticipantStreamNotify {
public:
    virtual void OnChannelJoined(uint32_t channelId, uint8_t result) = 0;
    virtual void OnChannelClosed(uint32_t channelId, uint32_t errorCode) = 0;
    virtual void OnChannelData(uint32_t channelId, const char* data, uint32_t length) = 0;

protected:
    virtual ~CParticipantStreamNotify() = default;
};

class CCreaterStreamInterface {
public:
    // Asks the relay (first address text and port) for a new channel; the answer is
    // OnChannelCreated. False with an empty address or no channel object.
    virtual bool ConnectServer(tagMcuServerAddr& server, tagHostParamInfo& user) = 0;
    virtual void Start() = 0;
    // Sent only once started and while a channel exists; otherwise dropped.
    virtual void SendData(const char* data, uint32_t length) = 0;
    virtual uint32_t GetChannelID() = 0;
    // KiB per second over the last five-second windows.
    virtual float GetRecvRate() = 0;
    virtual float GetSendRate() = 0;
    virtual ~CCreaterStreamInterface() = default;
};

class CParticipantStreamInterface {
public:
    virtual bool JoinStreamChannel(tagMcuServerAddr& server, tagHostParamInfo& user, uint32_t channelId) = 0;
    virtual void Start() = 0;
    virtual void SendData(const char* data, uint32_t length) = 0;
    virtual uint32_t GetChannelID() = 0;
    virtual float GetRecvRate() = 0;
    virtual float GetSendRate() = 0;
    virtual ~CParticipantStreamInterface() = default;
};

CCreaterStreamInterface* CreateCreaterStreamobj(CCreaterStreamNotify& notify);
CParticipantStreamInterface* CreateParticipantStreamobj(CParticipantStreamNotify& notify);
// Null does nothing.
void DestroyCreaterStreamobj(CCreaterStreamInterface* stream);
void DestroyParticipantStreamobj(CParticipantStreamInterface* stream);
