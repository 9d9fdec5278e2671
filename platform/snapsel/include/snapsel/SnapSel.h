#pragma once
// The screen-area capture: one frameless window over each screen shows what the screen
// showed, the user drags a rubber band and the area becomes the captured image. Release of
// the button or Enter takes the area; Escape or a right click gives up. The window that
// asked is told with window message 1384 (taken) or 1686 (given up).
//
// UI thread only. One instance for the process.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CSnapSelOverlay;

class CDlgSnapSel : public QObject {
    Q_OBJECT
public:
    static constexpr uint32_t WM_SNAPSEL_DONE = 1384;
    static constexpr uint32_t WM_SNAPSEL_CANCEL = 1686;

    // One screen: its place on the desktop and its picture.
    struct Shot {
        QRect geometry;
        QImage image;
    };
    // What the capture shows; the default grabs every screen (QScreen::grabWindow).
    using ScreenSource = std::function<std::vector<Shot>()>;

    static CDlgSnapSel* GetInstance();
    static void ReleaseInstance();

    void SetScreenSource(ScreenSource source) { m_source = std::move(source); }
    // Covers the screens and returns when the capture ends; true when an area was taken.
    // window receives the message; parent owns nothing (kept for the callers' shape).
    // False at once while another capture runs or when there is no screen.
    bool StartCapture(QObject* window, QWidget* parent);
    bool IsCapturing() const { return m_bCapturing; }
    // The last area taken (null after a cancelled capture).
    QImage GetImage() const { return m_image; }
    // The covering windows of the running capture.
    std::vector<QWidget*> Overlays() const;
    // Ends the running capture as given up.
    void Cancel() { Finish(false, QImage()); }

signals:
    // The covering windows are shown.
    void CaptureStarted();

private:
    friend class CSnapSelOverlay;
    CDlgSnapSel() = default;
    ~CDlgSnapSel() override;
    void Finish(bool taken, const QImage& image);
    static std::vector<Shot> GrabScreens();

    ScreenSource m_source;
    bool m_bCapturing = false;
    QImage m_image;
    QPointer<QObject> m_window;
    std::vector<std::unique_ptr<CSnapSelOverlay>> m_overlays;
    std::function<void()> m_quit;
};

// The shell's capture hot-key uses the same capture under this name.
using CDlgSrcSel = CDlgSnapSel;
