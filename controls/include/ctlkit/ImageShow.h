#pragma once
// The face picker's preview: a white 80 x 80 square that plays one picture file in the
// rectangle (18, 18)-(60, 60).
#include <QString>
#include <QWidget>

#include "qzui/controls/PictureKEx.h"

class CImageShow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 80;
    explicit CImageShow(QWidget* parent = nullptr);
    ~CImageShow() override;
    // Loads a picture file into the square (the previous one goes).
    void SetShowGif(const QString& path);
    // Starts playing it.
    void StartShowGif();
    CPictureKEx* Picture() { return &m_picture; }
    QString ShownFile() const { return m_strFile; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    CPictureKEx m_picture;
    QRect m_rcPicture{18, 18, 42, 42};
    QString m_strFile;
};
