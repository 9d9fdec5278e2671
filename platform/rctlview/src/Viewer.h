#pragma once
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "rctlview/RctlView.h"
#include "rctlwire/Wire.h"

namespace rctl {

// What the viewer object and its window share; the window keeps it alive until it is gone.
struct ViewState {
    std::mutex pictureLock;
    CPictureDecoder decoder;

    std::recursive_mutex notifyLock;
    IVNCViewerDllNotify* notify = nullptr;
    std::atomic<bool> viewOnly{false};
    std::atomic<bool> gone{false};  // notification 0 was given
    std::atomic<bool> repaintQueued{false};
    bool sized = false;  // the window took the picture's size once (UI thread)

    void SendRefresh(const Bytes& b);
    void SendWm(const Bytes& b);
    void NotifyGone();
};

class CViewWidget : public QWidget {
public:
    explicit CViewWidget(std::shared_ptr<ViewState> state);

    // Where the picture is drawn inside the widget.
    QRect PictureRect() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override { Pointer(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { Pointer(e); }
    void mouseMoveEvent(QMouseEvent* e) override { Pointer(e); }
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool focusNextPrevChild(bool) override { return false; }  // Tab goes to the host

private:
    void Pointer(QMouseEvent* e);
    bool ToRemote(QPointF pos, int& x, int& y) const;
    void SendPointer(int wheel, int hwheel);

    std::shared_ptr<ViewState> m_state;
    int m_lastX = 0, m_lastY = 0;
    uint8_t m_buttons = 0;
    int m_wheelRest = 0, m_hwheelRest = 0;
    QHash<int, uint32_t> m_pressed;  // Qt key -> keysym sent on its press
};

class CViewer final : public IVNCViewerImpl {
public:
    explicit CViewer(IVNCViewerDllNotify* notify);

    void Release() override;
    void OnRefreshData(const uint8_t* data, int len) override;
    void OnWmData(const uint8_t* data, int len) override;
    void ApplyFullScreen() override;
    void SetViewOnly(bool viewOnly) override;
    void SetFullScreen(bool fullScreen) override;
    void SetQualityLevel(uint16_t level) override;
    void SetTitle(const std::u16string& title) override;

    // For tests: the window, and a copy of the picture (0x00RRGGBB words).
    CViewWidget* Widget() const { return m_widget; }
    std::vector<uint32_t> Picture(int& width, int& height);

private:
    ~CViewer() override = default;
    // Runs f on the UI thread with the window (at once when already there). f may run after
    // the viewer is gone (the window goes later): it must not use the viewer.
    void OnUi(std::function<void(CViewWidget*)> f);

    std::shared_ptr<ViewState> m_state;
    std::mutex m_uiLock;
    CViewWidget* m_widget;
    std::atomic<bool> m_fullScreen{false};
};

// The X keysym for a key event; 0 when there is none.
uint32_t KeysymFor(int qtKey, const QString& text, uint32_t nativeKeysym);

}  // namespace rctl
