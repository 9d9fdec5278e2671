/*
 * Keeps the latest I420 picture handed in and paints it, converted to RGB and stretched, on a
 * child widget covering the target window. Show copies the picture into a slot under a mutex and
 * queues at most one update; the pane's paint event copies it out again and converts it without
 * the lock. Player and pane share ownership of the slot, because the window may delete the pane
 * before the player is released. Init must succeed before Show accepts anything, and Release ends
 * the player's life.
 */
#include "vidshow/VideoPlay.h"

#include <QEvent>
#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace vidshow {
namespace {

constexpr const char* kPaneName = "qzVideoPane";

uint8_t Clamp(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

class VideoPane;

// What a player and its pane share: the newest picture and whether a repaint is asked for.
struct Slot {
    // Guards the three fields below, which Show may touch from any thread while the UI thread
    // paints or deletes the pane.
    std::mutex mutex;
    VideoPane* pane = nullptr;
    std::vector<uint8_t> newest;
    bool repaintAsked = false;
};

class VideoPane final : public QWidget {
public:
    VideoPane(QWidget* window, std::shared_ptr<Slot> slot, int width, int height)
        : QWidget(window), m_slot(std::move(slot)), m_width(width), m_height(height) {
        setObjectName(kPaneName);
        // Qt need not clear the background, since paintEvent covers the whole rectangle with black
        // or the picture.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Mouse input goes to the window underneath as if the pane were not there.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(window->rect());
        window->installEventFilter(this);
        show();
        std::lock_guard<std::mutex> lock(m_slot->mutex);
        m_slot->pane = this;
    }
    // Runs for DropPane and also when the window deletes its children. Taking the lock makes it
    // wait for a Show that is still using the pane pointer.
    ~VideoPane() override {
        std::lock_guard<std::mutex> lock(m_slot->mutex);
        m_slot->pane = nullptr;
    }

    // Counts painted pictures only; a black fill before the first picture is left out.
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        // The pane only watches; false lets the window handle the event itself.
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        std::vector<uint8_t> picture;
        {
            std::lock_guard<std::mutex> lock(m_slot->mutex);
            // Cleared under the same lock as the copy, so a picture arriving later asks for a
            // repaint of its own.
            m_slot->repaintAsked = false;
            picture = m_slot->newest;
        }
        QPainter p(this);
        if (picture.empty()) {
            p.fillRect(rect(), Qt::black);
            return;
        }
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(rect(), ToImage(picture.data(), m_width, m_height));
        ++paints;
    }

private:
    std::shared_ptr<Slot> m_slot;
    int m_width, m_height;
};

class Player final : public IVideoPlay {
public:
    bool Init(void* window, int width, int height, int) override {
        if (!window || width <= 0 || height <= 0 || width % 2 || height % 2) return false;
        DropPane();
        m_width = width;
        m_height = height;
        m_pane = new VideoPane(static_cast<QWidget*>(window), m_slot, width, height);
        return true;
    }

    bool Show(const uint8_t* data, int length) override {
        // A width of 0 means Init has not succeeded yet. For 320 × 240 the only length accepted is
        // 115200.
        if (!data || m_width == 0 || length != m_width * m_height * 3 / 2) return false;
        std::lock_guard<std::mutex> lock(m_slot->mutex);
        if (!m_slot->pane) return false;
        m_slot->newest.assign(data, data + length);
        // One repaint at a time: later pictures replace the kept one until it is painted.
        if (!m_slot->repaintAsked) {
            m_slot->repaintAsked = true;
            // Queued, so the caller's thread never touches the widget itself; Qt drops the call if
            // the pane is deleted first.
            QMetaObject::invokeMethod(m_slot->pane, [pane = m_slot->pane] { pane->update(); }, Qt::QueuedConnection);
        }
        return true;
    }

    void Release() override {
        DropPane();
        delete this;
    }

private:
    void DropPane() {
        // The QPointer is already null if the window took the pane along, and deleting null does
        // nothing.
        delete m_pane.data();
        m_pane.clear();
    }

    std::shared_ptr<Slot> m_slot = std::make_shared<Slot>();
    QPointer<VideoPane> m_pane;
    int m_width = 0, m_height = 0;
};

}  // namespace

QWidget* PaneOf(QWidget* window) {
    return window ? window->findChild<QWidget*>(kPaneName, Qt::FindDirectChildrenOnly) : nullptr;
}

int PaintCount(QWidget* pane) {
    auto* p = dynamic_cast<VideoPane*>(pane);
    return p ? p->paints : 0;
}

QImage ToImage(const uint8_t* data, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    const uint8_t* ys = data;
    // The planes follow each other: for 4 × 2, 8 bytes of Y, then 2 of U and 2 of V.
    const uint8_t* us = data + static_cast<size_t>(width) * height;
    const uint8_t* vs = us + static_cast<size_t>(width / 2) * (height / 2);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // BT.601, video range.
            int c = ys[y * width + x] - 16, d = us[(y / 2) * (width / 2) + x / 2] - 128,
                e = vs[(y / 2) * (width / 2) + x / 2] - 128;
            // The sums can leave 0 to 255, hence the clamp. Y 81, U 90, V 240 gives c 65, d -38, e
            // 112: red 65306 >> 8 = 255, green 2 >> 8 = 0, blue -110 >> 8 = -1, clamped to 0.
            line[x] = qRgb(Clamp((298 * c + 409 * e + 128) >> 8), Clamp((298 * c - 100 * d - 208 * e + 128) >> 8),
                           Clamp((298 * c + 516 * d + 128) >> 8));
        }
    }
    return image;
}

}  // namespace vidshow

IVideoPlay* CreateVideoPlay() { return new vidshow::Player(); }
