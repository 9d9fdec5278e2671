#pragma once
// A static that shows a picture file scaled to the control; a picture of several frames
// plays with the delays stored in the file (100 ms where the file gives none) on a timer of
// the UI thread, and can be paused.
#include <QImage>
#include <QLabel>
#include <QString>
#include <QTimer>

#include <vector>

class CImageStatic : public QLabel {
    Q_OBJECT
public:
    explicit CImageStatic(QWidget* parent = nullptr);
    ~CImageStatic() override;

    // False for an empty path (the previous picture kept) and for a file that cannot be read
    // (everything released). A picture of several frames starts playing.
    bool Load(const QString& path);
    // Only for two or more frames.
    void SetPause(bool pause);
    // Repaints a still picture; animated ones are drawn by their steps.
    void Draw();
    void Destroy();
    // Starts playing (loaded, several frames, not yet playing); false unless starting failed.
    bool InitAnimation();

    bool IsLoaded() const { return m_bLoaded; }
    bool IsPaused() const { return m_bPaused; }
    bool IsRunning() const { return m_timer.isActive(); }
    int FrameCount() const { return int(m_frames.size()); }
    int ShownFrame() const { return m_nShown; }
    // The delay of each frame in ms.
    const std::vector<int>& Delays() const { return m_delays; }

    // One step: the next frame shown; the time it stays, in ms.
    int Step();

    static constexpr int kDefaultDelayMs = 100;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QImage> m_frames;
    std::vector<int> m_delays;
    bool m_bLoaded = false;
    bool m_bPaused = false;
    bool m_bAnimating = false;
    int m_nCounter = 0;
    int m_nShown = 0;
    QTimer m_timer;
};
