#pragma once
// A static that shows a picture file in an off-screen buffer holding a copy of the parent's
// background; an animated GIF steps through its frames on a timer of the UI thread, each
// frame for its own delay (a delay of 0 to 4 hundredths, or none, counts as 100 ms).
#include <QByteArray>
#include <QImage>
#include <QLabel>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>

#include <vector>

#include "qzui/QZColor.h"

class QIODevice;

class CPictureKEx : public QLabel {
    Q_OBJECT
public:
    struct FrameInfo {
        QImage picture;       // the whole logical screen as the frame leaves it
        QSize size;           // the frame's own rectangle
        QPoint offset;
        int delay = -1;       // hundredths of a second; -1: none given
        int disposal = 0;     // 2: restore to background, 3: restore to previous
    };

    explicit CPictureKEx(QWidget* parent = nullptr);
    ~CPictureKEx() override;

    // Reads a picture file (or a picture of the program's resources, ":/<type>/<name>", or
    // bytes in memory); false when it cannot be read. The previous picture is gone either way.
    bool Load(const QString& path);
    bool Load(const QString& name, const QString& type);
    bool Load(const QByteArray& data);

    // Starts showing: an animated GIF starts stepping (0); any other picture is drawn into the
    // buffer (1). 0 without a buffer.
    int Draw();
    void Stop();
    void UnLoad();
    // Fills the current frame's rectangle in the buffer with the background colour.
    void FreshBk();

    // Ignored until a picture is loaded; then fills the whole buffer with the colour.
    void SetBkColor(COLORREF colour);
    COLORREF GetBkColor() const { return m_clrBk; }
    void SetPaintRect(const QRect* rect);
    void GetPaintRect(QRect* rect) const;

    QSize GetSize() const { return m_size; }
    bool IsGIF() const { return m_bIsGIF; }
    bool IsPlaying() const { return m_bIsPlaying; }
    bool IsAnimatedGIF() const { return m_bIsGIF && m_frames.size() > 1; }
    int GetFrameCount() const { return IsAnimatedGIF() ? int(m_frames.size()) : 0; }
    const std::vector<FrameInfo>& Frames() const { return m_frames; }
    int CurrentFrame() const { return m_nCurrFrame; }
    const QImage& Buffer() const { return m_buffer; }

    // How long a frame with that delay (hundredths; -1: none) stays: above 4 its own, else 100 ms.
    static int FrameDelayMs(int delay);
    // One step of the animation: the current frame drawn, the index advanced; the time the
    // frame stays, in ms.
    int Step();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool LoadFrom(QIODevice& device);
    void OnTimer();
    void PrepareBuffer();

    std::vector<FrameInfo> m_frames;
    QImage m_single;
    QSize m_size;
    COLORREF m_clrBk = QZ_RGB(255, 255, 255);
    bool m_bIsGIF = false;
    bool m_bPrepared = false;
    bool m_bIsPlaying = false;
    int m_nCurrFrame = 0;
    QImage m_base;    // what frames are drawn over: the parent's pixels, after a full cycle the background colour
    QImage m_buffer;
    QRect m_paintRect;
    QTimer m_timer;
};
