#pragma once
// What the incoming-call pane of a video call tells the chat window, in slot order.
#include <cstdint>

class VideoRingNotify {
public:
    virtual ~VideoRingNotify() = default;
    virtual void OnVideoRingAccept(uint32_t callId) = 0;
    virtual void OnVideoRingRefuse(uint32_t callId) = 0;
};
