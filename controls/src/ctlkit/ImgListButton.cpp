/*
 * Draws a push button from pictures cut out of one horizontal strip. SetImage cuts the cells,
 * SetStatus picks among them, and paintEvent stretches the current one over the whole button and
 * adds a raised or sunken edge. A click goes to the parent as a posted event, so the parent
 * handles it later from its event loop.
 */
#include "ctlkit/ImgListButton.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

#include "qzui/WndMsg.h"

CImgListButton::CImgListButton(QWidget* parent) : QPushButton(parent) {
    setAttribute(Qt::WA_Hover);
    connect(this, &QPushButton::clicked, this, &CImgListButton::OnBnClicked);
}

CImgListButton::~CImgListButton() = default;

// Cells lie side by side from the left: with width 20, cell 2 covers columns 40 to 59 and needs a
// strip at least 60 wide. A cell that does not fit whole gives a null image, where QImage::copy
// would pad it.
QImage CImgListButton::GetImageFromList(const QImage& strip, int width, int height, int index) {
    if (strip.isNull() || width <= 0 || height <= 0 || index < 0) return QImage();
    if ((index + 1) * width > strip.width() || height > strip.height()) return QImage();
    return strip.copy(index * width, 0, width, height).convertToFormat(QImage::Format_RGB888);
}

void CImgListButton::SetImage(unsigned long id, int width, int height, BUTTON_TYPE type) {
    SetImage(QImage(QStringLiteral(":/ctlkit/%1.bmp").arg(id)), width, height, type);
}

void CImgListButton::SetImage(const QImage& strip, int width, int height, BUTTON_TYPE type) {
    m_strip = strip;
    m_nType = type;
    for (QImage& b : m_bitmaps) b = QImage();
    if (type == BUTTON_TYPE_STATES) {
        for (int i = 0; i < 3; ++i) m_bitmaps[i] = GetImageFromList(strip, width, height, i);
    } else {
        // This type uses the fourth cell, so a strip shorter than four cells leaves slot 0 null
        // and the button paints nothing.
        m_bitmaps[0] = GetImageFromList(strip, width, height, 3);
    }
    m_nStatus = BUTTON_STATUS_0;
    update();
}

void CImgListButton::SetStatus(BUTTON_STATUS status) {
    m_nStatus = status;
    update();
}

QImage CImgListButton::CurrentImage() const {
    if (m_strip.isNull() || m_bitmaps[0].isNull()) return QImage();
    if (m_nType == BUTTON_TYPE_SINGLE) return m_bitmaps[0];
    const int at = std::clamp(int(m_nStatus), 0, 2);
    return m_bitmaps[at];
}

void CImgListButton::paintEvent(QPaintEvent*) {
    const QImage picture = CurrentImage();
    if (picture.isNull()) return;
    QPainter dc(this);
    const QRect r = rect();
    dc.drawImage(r, picture);
    const QColor light = palette().color(QPalette::Light), dark = palette().color(QPalette::Shadow);
    const bool sunken = isDown();
    // An idle button gets no edge. Pressed, the dark lines are on top and left; hovered, they are
    // at the bottom and right.
    if (!sunken && !m_bHover) return;
    const QColor topLeft = sunken ? dark : light, bottomRight = sunken ? light : dark;
    dc.setPen(topLeft);
    dc.drawLine(r.topLeft(), r.topRight());
    dc.drawLine(r.topLeft(), r.bottomLeft());
    dc.setPen(bottomRight);
    dc.drawLine(r.bottomLeft(), r.bottomRight());
    dc.drawLine(r.topRight(), r.bottomRight());
}

void CImgListButton::enterEvent(QEnterEvent* e) {
    QPushButton::enterEvent(e);
    if (!parentWidget()) return;
    m_bHover = true;
    update();
}

void CImgListButton::leaveEvent(QEvent* e) {
    QPushButton::leaveEvent(e);
    m_bHover = false;
    update();
}

void CImgListButton::mouseReleaseEvent(QMouseEvent* e) {
    QPushButton::mouseReleaseEvent(e);
    // The raised edge goes away on release even if the pointer stays on the button, and returns
    // with the next enter event.
    if (m_bHover) {
        m_bHover = false;
        update();
    }
}

void CImgListButton::OnBnClicked() {
    QWidget* parent = parentWidget();
    if (!parent) return;
    qzui::NMHDR header;
    header.hwndFrom = this;
    header.idFrom = uintptr_t(qzui::GetDlgCtrlID(this));
    header.code = 0;
    // postEvent takes ownership of the event, so it must come from the heap and is not deleted
    // here.
    QCoreApplication::postEvent(parent, new qzui::CNotifyEvent(header, 0));
}
