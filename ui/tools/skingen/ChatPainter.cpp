// The chat windows' pictures: the openable-picture badge, the still-sending placeholder, the
// picture viewer's close button and zoom label, and the loading animation.
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "SkinPainter.h"

namespace skingen {

namespace {

const QColor kBlue(0x2B, 0x6C, 0xC4);

QImage Canvas(int w, int h, QColor fill, QImage::Format format = QImage::Format_ARGB32) {
    QImage img(w, h, format);
    img.fill(fill);
    return img;
}

// A magnifier on a blue tile; the white around it is left out when it is drawn on a picture.
QImage OpenBadge() {
    QImage img = Canvas(20, 20, Qt::white, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(1, 1, 18, 18), 3, 3);
    p.setPen(QPen(QColor(0xFF, 0xC8, 0x30), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(4.5, 4.5, 7.5, 7.5));
    p.drawLine(QPointF(11.2, 11.2), QPointF(15.2, 15.2));
    return img;
}

// A grey frame with three dots: the picture is still on its way.
QImage SendingPicture() {
    QImage img = Canvas(32, 32, QColor(0xF4, 0xF6, 0xF9), QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xA8, 0xB4, 0xC2), 1));
    p.drawRect(QRectF(0.5, 0.5, 31, 31));
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    for (int i = 0; i < 3; ++i) p.drawEllipse(QRectF(7 + i * 7, 14, 4, 4));
    return img;
}

// Four round close buttons side by side: normal, hover, pressed, selected.
QImage CloseStrip() {
    QImage img = Canvas(120, 30, Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fills[4] = {QColor(0x55, 0x5F, 0x6B), QColor(0xD9, 0x3A, 0x3A), QColor(0xA8, 0x22, 0x22),
                             QColor(0xD9, 0x3A, 0x3A)};
    for (int s = 0; s < 4; ++s) {
        const QPointF c(s * 30 + 15, 15);
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(fills[s]);
        p.drawEllipse(c, 12.5, 12.5);
        p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
        p.drawLine(c + QPointF(5, -5), c + QPointF(-5, 5));
    }
    return img;
}

// The zoom label's background, four equal dark rounded tiles.
QImage ScaleStrip() {
    QImage img = Canvas(320, 32, Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x26, 0x30, 0xD8));
    for (int s = 0; s < 4; ++s) p.drawRoundedRect(QRectF(s * 80 + 0.5, 0.5, 79, 31), 8, 8);
    return img;
}

// One frame of a spinner of eight dots, the bright one at step.
QImage Spinner(int step) {
    QImage img = Canvas(16, 16, Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        const int age = (step - i + 8) % 8;
        p.setBrush(age == 0 ? kBlue : QColor(0xB0, 0xC4, 0xE0).lighter(100 + age * 4));
        p.drawEllipse(QPointF(8 + 5.5 * std::cos(a), 8 + 5.5 * std::sin(a)), 1.7, 1.7);
    }
    return img;
}

}  // namespace

std::vector<Picture> DrawChatPictures() {
    return {{QStringLiteral("Res/IM/openImage.jpg"), OpenBadge()},
            {QStringLiteral("Res/IM/sendingBmp.bmp"), SendingPicture()},
            {QStringLiteral("Res/IM/btn.png"), CloseStrip()},
            {QStringLiteral("Res/IM/imageScale.png"), ScaleStrip()}};
}

std::vector<Animation> DrawChatAnimations() {
    Animation loading{QStringLiteral("Res/loadingImage.gif"), {}, 10};
    for (int i = 0; i < 8; ++i) loading.frames.push_back(Spinner(i));
    return {loading};
}

}  // namespace skingen
