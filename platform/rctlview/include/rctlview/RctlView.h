#pragma once
// The remote-control viewer: a top-level window that shows the host's screen scaled to
// fit and, unless it is view-only, sends the user's pointer and keys to the host. Bytes and
// calls may come on any thread; the window itself lives on the application's UI thread.
#include <cstdint>
#include <string>

// What the viewer reports and sends; never called after Release() returned.
class IVNCViewerDllNotify {
public:
    // 0: the viewer is gone (the user closed it, or the picture stream is broken).
    virtual void OnViewerClosed() = 0;
    // 1: bytes for the picture channel.
    virtual void SendRefreshData(const uint8_t* data, int len) = 0;
    // 2: bytes for the input channel.
    virtual void SendWmData(const uint8_t* data, int len) = 0;

    int32_t m_nReserved = 0;

protected:
    ~IVNCViewerDllNotify() = default;
};

// The viewer object, operations in slot order.
class IVNCViewerImpl {
public:
    // 0: closes the window and frees the viewer.
    virtual void Release() = 0;
    // 1: bytes that arrived on the picture channel.
    virtual void OnRefreshData(const uint8_t* data, int len) = 0;
    // 2: bytes that arrived on the input channel.
    virtual void OnWmData(const uint8_t* data, int len) = 0;
    // 3: shows the window full screen or not, as last set by SetFullScreen.
    virtual void ApplyFullScreen() = 0;
    // 4: view only (true: no pointer or key is sent).
    virtual void SetViewOnly(bool viewOnly) = 0;
    // 5: the full-screen flag, applied by ApplyFullScreen.
    virtual void SetFullScreen(bool fullScreen) = 0;
    // 6: asks the host for a quality level: 0 low, 1 normal, 2 high.
    virtual void SetQualityLevel(uint16_t level) = 0;
    // 8: the window title.
    virtual void SetTitle(const std::u16string& title) = 0;

protected:
    virtual ~IVNCViewerImpl() = default;
};

// A viewer with its window shown; null without a QApplication or when called on any
// thread but the application's.
IVNCViewerImpl* CreateVNCViewerImpl(IVNCViewerDllNotify* notify);
