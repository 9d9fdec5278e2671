#pragma once
// A tab-strip button drawn from three bitmap files (normal, hover, pressed) stretched over
// the button, with a kept-selected look (the pressed bitmap between a left and a right shade
// picture) and a centred text. Its click reaches the parent as WM_COMMAND with its control id.
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

#include "qzui/controls/PictureButton.h"

class CQZTabbtn : public CPictureButton {
    Q_OBJECT
public:
    explicit CQZTabbtn(QWidget* parent = nullptr);
    ~CQZTabbtn() override;

    // The three bitmap paths; each picture is read once per path, when it is first drawn.
    void SetBtnImages(const QString& normal, const QString& hover, const QString& pressed);
    // The shade pictures left and right of the kept-selected bitmap, loaded at once.
    void SetSelectShadePath(const QString& left, const QString& right);
    // Text alignment (SetBtnTextAlign): 0 the text over the picture, 1 the picture left and
    // the text right of it, 2 the text left and the picture right of it.
    void SetAllwaysSelected(int selected);
    int GetAllwaysSelected() const { return m_bAllwaysSelected; }

    // Picture files read since construction.
    int GetLoadCount() const { return m_nLoads; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    struct Bitmap {
        QString path;
        QImage image;
        bool read = false;
    };
    const QImage& Picture(Bitmap& bitmap);

    int m_bAllwaysSelected = 0;
    Bitmap m_normal, m_hover, m_pressed;
    QString m_strLeftShade, m_strRightShade;
    QImage m_leftShade, m_rightShade;
    int m_nLoads = 0;
};
