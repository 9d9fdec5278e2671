/*
 * Shows an animated picture in a framed white square, leaving the picture itself to a child
 * control. SetShowGif loads a file and remembers its path, then StartShowGif lays down the
 * background and draws. A resize gives the child its geometry and paint rectangle again.
 */
#include "ctlkit/ImageShow.h"

#include <QPainter>

#include "qzui/WndMsg.h"

CImageShow::CImageShow(QWidget* parent) : QWidget(parent), m_picture(this) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    qzui::SetDlgCtrlID(&m_picture, 0xFFFF);
    m_picture.setGeometry(m_rcPicture);
    m_picture.SetPaintRect(&m_rcPicture);
}

CImageShow::~CImageShow() { m_picture.UnLoad(); }

void CImageShow::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    dc.fillRect(QRect(0, 0, kSize, kSize), Qt::white);
    dc.setPen(QColor(0x80, 0x80, 0x80));
    dc.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CImageShow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    m_rcPicture = QRect(QPoint(18, 18), QPoint(59, 59));
    m_picture.setGeometry(m_rcPicture);
    // Both corners are inclusive, so 18 to 59 makes the picture 42 by 42.
    const QRect inner(QPoint(0, 0), m_rcPicture.size());
    m_picture.SetPaintRect(&inner);
}

void CImageShow::SetShowGif(const QString& path) {
    update();
    m_picture.UnLoad();
    // After a failed load the path is empty and the earlier picture is already unloaded.
    m_strFile = m_picture.Load(path) ? path : QString();
}

void CImageShow::StartShowGif() {
    // The square's white under the picture, then the first frame: the animation runs.
    m_picture.SetBkColor(QZ_RGB(255, 255, 255));
    m_picture.FreshBk();
    m_picture.Draw();
}
