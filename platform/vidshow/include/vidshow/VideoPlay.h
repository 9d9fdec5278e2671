#pragma once
// Video display: a player draws I420 pictures into a window (a QWidget*) as RGB, through a pane
// of its own laid over the window. Pictures may be handed in from any thread; the newest is
// kept and painted on the UI thread.
#include <cstdint>

class QImage;
class QWidget;

// The player, operations in slot order.
class IVideoPlay {
public:
    // 0: draws into `window` (a QWidget*) pictures of width × height; false for a null window
    // or a size that is not even and positive. `flags` is unused (0).
    virtual bool Init(void* window, int width, int height, int flags) = 0;
    // 1: keeps the picture to paint next; false (nothing kept) for a length other than
    // width × height × 3 / 2 or before Init.
    virtual bool Show(const uint8_t* data, int length) = 0;
    // 2: removes the pane and frees the player.
    virtual void Release() = 0;

protected:
    virtual ~IVideoPlay() = default;
};

IVideoPlay* CreateVideoPlay();

namespace vidshow {

// The player's pane inside `window`, null when it has none.
QWidget* PaneOf(QWidget* window);
// How often that pane has painted a picture.
int PaintCount(QWidget* pane);
// I420 of this size as an RGB picture.
QImage ToImage(const uint8_t* data, int width, int height);

}  // namespace vidshow
