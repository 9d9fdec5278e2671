#pragma once
// A static that shows a picture file at its natural size, fits itself to the picture (its
// frame kept) and steps through the frames of an animated picture at one fixed period, on
// a timer of the UI thread.
#include <QImage>
#include <QLabel>
#include <QString>
#include <QTimer>

#include <vector>

#include "qzui/QZColor.h"

class CGifCtrl : public QLabel {
    Q_OBJECT
public:
    explicit CGifCtrl(QWidget* parent = nullptr);
    ~CGifCtrl() override;

    // Keeps period (ms) and background (QZ_CLR_NONE: the window's own background, taken at
    // the first paint); with a path, reads its frames and sizes the control so that its
    // client area is the picture's. True when a picture with at least one frame was read.
    bool SetImg(const QString& path, unsigned period, COLORREF background = QZ_CLR_NONE);
    // Starts stepping (once; the constructor calls it) and clears the text.
    void StartGif();
    // Stops stepping for good.
    void KillThread();

    // One step of the timer: the next frame, after the last frame 0 again.
    void Step();
    int FrameCount() const { return int(m_frames.size()); }
    int CurrentFrame() const { return m_nFrame; }
    unsigned Period() const { return m_nPeriod; }
    COLORREF BkColor() const { return m_clrBk; }
    bool IsRunning() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void UpdateTimer();

    std::vector<QImage> m_frames;
    int m_nFrame = 0;
    unsigned m_nPeriod = 0;
    COLORREF m_clrBk = QZ_CLR_NONE;
    bool m_bStarted = false;
    bool m_bKilled = false;
    QTimer m_timer;
};
