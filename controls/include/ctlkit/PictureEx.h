#pragma once
// Pictures loaded through the image readers (from a Qt resource, a file or any device) and
// drawn as their centre 4:3 part; a control that shows one such picture over its client area.
#include <QIODevice>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class QPainter;

class CPictureEx {
public:
    CPictureEx() = default;

    // ":/ctlkit/image/<id>" of the library's resources.
    bool Load(unsigned id);
    bool Load(const QString& path);
    // Reads from the device's current position.
    bool Load(QIODevice* device);
    bool IsLoaded() const { return !m_image.isNull(); }

    // The part of a picture of `size` that is drawn: its centre 4:3 part (a wider picture
    // loses its sides, a taller one its top and bottom).
    static QRect CentreCrop(const QSize& size);
    // Draws the centre 4:3 part scaled into `dest`; `bounds` is accepted and unused. False
    // without a picture.
    bool Render(QPainter& dc, const QRect& dest, const QRect* bounds = nullptr) const;
    // The size in pixels, (0, 0) without a picture.
    QSize GetImageSize() const;
    // The size in 0.01 mm at 96 pixels per inch; both 0 without a picture.
    void GetHIMETRICSize(long& cx, long& cy);
    void Free();

    const QImage& Image() const { return m_image; }
    operator const QImage&() const { return m_image; }
    void SetImage(const QImage& image) { m_image = image; }

private:
    QImage m_image;
    long m_hr = 0;
};

// Shows its picture's centre 4:3 part over the whole client area on a white surface. The
// user places a picture in m_pic and calls ResizeImg().
class CPicStatic : public QWidget {
    Q_OBJECT
public:
    explicit CPicStatic(QWidget* parent = nullptr);
    ~CPicStatic() override;

    // A white surface at the client size, then Render().
    void ResizeImg();
    // 1 when a picture was drawn, 0 when none is set (the surface is left white).
    int Render();
    QSize GetImageSize() const { return m_pic.GetImageSize(); }
    void GetHIMETRICSize(long& cx, long& cy) { m_pic.GetHIMETRICSize(cx, cy); }
    void Free();
    const QImage& Surface() const { return m_surface; }

    CPictureEx m_pic;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QImage m_surface;
};
