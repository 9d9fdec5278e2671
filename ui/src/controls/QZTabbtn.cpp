// The owner-drawn tab-strip button.
#include "qzui/controls/QZTabbtn.h"

#include <QPainter>

#include "qzui/Caption.h"
#include "qzui/XPImage.h"

using qz::Drawing::XPImage;

// Draws a tab-strip button from pictures stretched into the space the caption leaves. SetBtnImages
// only records paths, and Picture reads a file when paintEvent first needs it; the two shade
// pictures are loaded at once. An always-selected button shows the shades at its ends with the
// pressed picture between them, and otherwise the hover or normal picture is used.
CQZTabbtn::CQZTabbtn(QWidget* parent) : CPictureButton(parent, QZ_RGB(0, 0, 0)) {}

CQZTabbtn::~CQZTabbtn() = default;

void CQZTabbtn::SetBtnImages(const QString& normal, const QString& hover, const QString& pressed) {
    for (auto [bitmap, path] : {std::pair{&m_normal, &normal}, {&m_hover, &hover}, {&m_pressed, &pressed}}) {
        // An unchanged path keeps the picture already read; a new one clears the read flag, so the
        // next paint that needs it loads the file.
        if (bitmap->path == *path) continue;
        *bitmap = Bitmap{*path, QImage(), false};
    }
    update();
}

const QImage& CQZTabbtn::Picture(Bitmap& bitmap) {
    if (!bitmap.read && !bitmap.path.isEmpty()) {
        // Set whatever the load gives, so an unreadable file is not tried again at every paint.
        bitmap.read = true;
        ++m_nLoads;
        bitmap.image = XPImage::FromFile(bitmap.path);
    }
    return bitmap.image;
}

void CQZTabbtn::SetSelectShadePath(const QString& left, const QString& right) {
    m_strLeftShade = left;
    m_strRightShade = right;
    m_leftShade = left.isEmpty() ? QImage() : XPImage::FromFile(left);
    m_rightShade = right.isEmpty() ? QImage() : XPImage::FromFile(right);
    m_nLoads += int(!left.isEmpty()) + int(!right.isEmpty());
    update();
}

void CQZTabbtn::SetAllwaysSelected(int selected) {
    m_bAllwaysSelected = selected;
    update();
}

void CQZTabbtn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFont font = TextFont();
    const QFontMetrics metrics(font);
    const QString caption = text();
    const int textWidth = qzui::CaptionWidth(metrics, caption);

    QRect image = rect(), textRect = rect();
    if (m_nTextAlign == 2) {
        // A caption 40 wide takes x 0 to 39 and the picture starts at 42. In the mirrored case,
        // with a width of 100, the picture ends at 57 and the caption starts at 60.
        image.setLeft(textWidth + 2);
        textRect.setRight(textWidth - 1);
    } else if (m_nTextAlign == 1) {
        image.setRight(width() - textWidth - 3);
        textRect.setLeft(width() - textWidth);
    }

    const auto stretch = [&](Bitmap& bitmap, const QRect& r) {
        const QImage& picture = Picture(bitmap);
        // A long caption or wide shades can leave no room, and the rectangle is then not valid.
        if (!picture.isNull() && r.isValid()) p.drawImage(r, picture);
    };
    if (m_bAllwaysSelected) {
        if (!m_leftShade.isNull()) p.drawImage(QPoint(0, 0), m_leftShade);
        if (!m_rightShade.isNull()) p.drawImage(QPoint(image.right() + 1 - m_rightShade.width(), 0), m_rightShade);
        // A null shade has width 0, so the pressed picture reaches that end of the area.
        image.setLeft(image.left() + m_leftShade.width());
        image.setRight(image.right() - m_rightShade.width());
        stretch(m_pressed, image);
    } else {
        // A press on an unselected tab shows the hover picture; the pressed one is kept for the
        // selected state.
        stretch(m_bHover || isDown() ? m_hover : m_normal, image);
    }

    if (!caption.isEmpty()) {
        textRect.setTop(textRect.top() + textRect.height() / 2 - metrics.height() / 2);
        if (isDown()) textRect.translate(1, 1);
        p.setFont(font);
        p.setPen(TextColour());
        qzui::DrawCaption(p, textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, caption);
    }
}
