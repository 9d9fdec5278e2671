#pragma once
// The remote-control host: shares this X screen with one viewer over two message channels
// (picture and input) and, only while its input gate is open, works the local pointer and
// keyboard as the viewer asks. Every operation may be called on any thread; capture and
// injection run on the host's own threads, and the notifications come from them.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "rctlhost/Seams.h"

// What the host sends; called on the host's threads, never after Release() returned.
class IWinVNCDllNotify {
public:
    // 0: bytes for the picture channel.
    virtual void SendRefreshData(const uint8_t* data, int len) = 0;
    // 1: bytes for the input channel.
    virtual void SendWmData(const uint8_t* data, int len) = 0;

protected:
    ~IWinVNCDllNotify() = default;
};

// The host object, operations in slot order.
class IWinVNCImpl {
public:
    // 0: stops capture and injection, returns once both have ended, and frees the host.
    // Not to be called from the host's own notifications.
    virtual void Release() = 0;
    // 1: the picture channel is joined: start sending the screen.
    virtual void StartSend() = 0;
    // 2: bytes that arrived on the picture channel.
    virtual void OnRefreshData(const uint8_t* data, int len) = 0;
    // 3: bytes that arrived on the input channel.
    virtual void OnWmData(const uint8_t* data, int len) = 0;
    // 5: the input gate. Closed from the start; nothing is injected while it is closed, and
    // once EnableInput(false) has returned no further event reaches the screen. Keys and
    // buttons the viewer still held down are let go before it returns (and by Release).
    virtual void EnableInput(bool allow) = 0;
    // 10 and 12: start-up options that are accepted and kept; they change nothing here.
    virtual void SetOption10(int value) = 0;
    virtual void SetOption12(int value) = 0;
    // 17: the picture quality, 0 low (8 bits), 1 normal (16 bits), 2 high (24 bits).
    virtual void SetQualityLevel(int level) = 0;

protected:
    virtual ~IWinVNCImpl() = default;
};

// The host on this session's X display ($DISPLAY); null without one (no DISPLAY, a
// Wayland session, a display that cannot be opened or lacks the XTest extension).
IWinVNCImpl* CreateWinVNCImpl(IWinVNCDllNotify* notify);

namespace rctl {

struct HostOptions {
    // Least time between two captures (at most 20 a second by default).
    std::chrono::milliseconds minInterval{50};
    // The clock that paces capture; the steady clock when empty.
    std::function<std::chrono::steady_clock::time_point()> clock;
};

// The host with the given capture source and injector (tests, benchmarks, other displays).
IWinVNCImpl* CreateHost(IWinVNCDllNotify* notify, std::unique_ptr<ICaptureSource> capture,
                        std::unique_ptr<IInjector> injector, HostOptions options = {});

// The X implementations of the seams on a named display (null: $DISPLAY); null when the
// display cannot be opened (or, for the injector, has no XTest). Capture reads through
// shared memory where the server allows it, else (or without useShm) through XGetImage.
std::unique_ptr<ICaptureSource> CreateXCapture(const char* display = nullptr, bool useShm = true);
std::unique_ptr<IInjector> CreateXInjector(const char* display = nullptr);

}  // namespace rctl
