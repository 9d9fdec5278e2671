// The owner-drawn PNG button.
#include "qzui/controls/PngButton.h"

#include <QFileInfo>
#include <QPainter>

#include "UiLog.h"
#include "qzui/Caption.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/XPDrawing.h"
#include "qzui/XPImage.h"

using qz::Drawing::XPImage;

// Draws a button from three pictures, for normal, hover and pressed, with an optional caption and
// hover frame. SetBtnImages loads the pictures and takes the common size from the normal one;
// paintEvent picks one by state and uses m_nTextAlign to place it: 1 puts the caption to the right
// of the picture, 2 to the left, and other values let both start at the left edge.
PngButton::PngButton(QWidget* parent) : CPictureButton(parent, QZ_RGB(213, 95, 0)) {}

PngButton::~PngButton() = default;

bool PngButton::Create(const QString& caption, uint32_t style, const QRect& rect, QWidget* parent, int id) {
    m_bCreated = CPictureButton::Create(caption, style, rect, parent, id);
    return m_bCreated;
}

bool PngButton::DestroyWindow() {
    if (!m_bCreated) return false;
    m_pNormal.reset();
    m_pHover.reset();
    m_pPressed.reset();
    m_strNormalPath.clear();
    m_strHoverPath.clear();
    m_strPressedPath.clear();
    m_nImageWidth = m_nImageHeight = 0;
    m_bHover = false;
    hide();
    // The object lives on without a parent, so the parent's destruction no longer deletes it.
    setParent(nullptr);
    m_bCreated = false;
    return true;
}

void PngButton::SetBtnImages(const QString& normal, const QString& hover, const QString& pressed) {
    // Repeating the same paths costs nothing. The pointers are set even when a file gives a null
    // image, so a missing file is not tried again until a path changes.
    if (normal == m_strNormalPath && hover == m_strHoverPath && pressed == m_strPressedPath && m_pNormal && m_pHover &&
        m_pPressed)
        return;
    ++m_nLoads;
    // States that name the same picture share it (the file is read once).
    m_pNormal = std::make_unique<QImage>(XPImage::FromFile(normal));
    m_pHover = std::make_unique<QImage>(hover == normal ? *m_pNormal : XPImage::FromFile(hover));
    m_pPressed = std::make_unique<QImage>(pressed == normal  ? *m_pNormal
                                          : pressed == hover ? *m_pHover
                                                             : XPImage::FromFile(pressed));
    m_nImageWidth = m_pNormal->width();
    m_nImageHeight = m_pNormal->height();
    if (m_pNormal->isNull()) qzui::detail::UiLog().notice(u"btnimage=null sNormalPath=%s", normal.utf16());
    m_strNormalPath = normal;
    m_strHoverPath = hover;
    m_strPressedPath = pressed;
    update();
}

void PngButton::SetTooltipText(const QString& text, int activate) {
    // A null string is ignored, while an empty one is stored and so replaces the earlier text.
    if (text.isNull()) return;
    m_strTooltip = text;
    qzui::NameControl(this, text);
    ActivateTooltip(activate);
}

void PngButton::ActivateTooltip(int activate) {
    if (m_strTooltip.isNull()) return;
    m_bTooltipActive = activate != 0;
    // Switching off clears only what Qt shows; m_strTooltip keeps the text for the next
    // activation.
    setToolTip(m_bTooltipActive ? m_strTooltip : QString());
}

void PngButton::SetAllwaysSelected(int selected) {
    m_bAllwaysSelected = selected;
    update();
}



void PngButton::SetMoveFlag(int moved) { m_nMoveFlag = moved; }

void PngButton::paintEvent(QPaintEvent*) {
    m_nMoveFlag = 0;
    QPainter p(this);
    const QFont font = TextFont();
    const QFontMetrics metrics(font);
    const QString caption = text();
    const int textWidth = qzui::CaptionWidth(metrics, caption);

    const QImage* image = isDown() || m_bAllwaysSelected ? m_pPressed.get() : (m_bHover ? m_pHover.get() : m_pNormal.get());
    // Without a normal picture no state draws one, even if the hover or pressed file was loaded,
    // as the size comes from the normal picture. Caption and frame are still painted.
    if (!m_pNormal || m_pNormal->isNull()) {
        qzui::detail::UiLog().notice("btnimage=null, will show blank");
        image = nullptr;
    }
    if (image && !image->isNull()) {
        const int x = m_nTextAlign == 2 ? textWidth + 2 : 0;
        // The source rectangle has the normal picture's size, so a larger hover or pressed picture
        // is cut off. With alignment 2 and a caption 40 pixels wide, the picture starts at x = 42.
        p.drawImage(QPoint(x, 0), *image, QRect(0, 0, m_nImageWidth, m_nImageHeight));
    }

    if (!caption.isEmpty()) {
        QRect r = rect();
        if (m_nTextAlign == 1) r.setLeft(m_nImageWidth + 3);
        // Centres one line by height: a button 30 high with a font 16 high gives 15 - 8 = 7.
        // Wrapped lines run on downwards from there.
        r.setTop(r.top() + r.height() / 2 - metrics.height() / 2);
        if (isDown()) r.translate(1, 1);
        p.setFont(font);
        p.setPen(TextColour());
        qzui::DrawCaption(p, r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, caption);
    }
    if (m_bHasFrame && m_bHover)
        qz::Drawing::XPCDC::FrameRgn(&p, qz::Drawing::RoundRectRegion(rect(), 3, 3),
                                     CQZSkin::GetInstance()->m_clrBtnFrame, 1, 1);
}
