#pragma once
// The two places where the host meets the machine: a source of screen pictures and an
// injector of input events. The X implementations use XShm/XGetImage and XTest.
#include <cstdint>
#include <vector>

namespace rctl {

// One picture of the screen: 0x00RRGGBB words, row after row.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

class ICaptureSource {
public:
    virtual ~ICaptureSource() = default;
    // Fills the frame with the screen as it is now; false when it cannot be read.
    // Called on the host's capture thread only.
    virtual bool Grab(Frame& frame) = 0;
};

struct InputEvent {
    enum Type { Motion, Button, Key } type = Motion;
    int x = 0, y = 0;      // Motion: absolute screen position
    int button = 0;        // Button: 1 left, 2 middle, 3 right, 4/5 wheel up/down, 6/7 left/right
    uint32_t keysym = 0;   // Key: X keysym
    bool down = false;     // Button, Key

    bool operator==(const InputEvent&) const = default;
};

class IInjector {
public:
    virtual ~IInjector() = default;
    // Called on the host's injection thread only, one event at a time, in order.
    virtual void Inject(const InputEvent& event) = 0;
};

}  // namespace rctl
