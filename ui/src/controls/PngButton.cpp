// The owner-drawn PNG button.
#include "qzui/controls/PngButton.h"

#include <QFileInfo>
#include <QPainter>

#include "UiLog.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/XPDrawing.h"
#include "qzui/XPImage.h"

using qz::Drawing::XPImage;

PngButton::PngButton(QWidget* parent)
    : QPushButton(parent),
      m_clrTextNormal(QZ_RGB(0, 0, 0)),
      m_clrTextHover(QZ_RGB(213, 95, 0)),
      m_clrTextPressed(QZ_RGB(0, 0, 0)) {
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    qzui::SendCommandOnClick(this);
}

PngButton::~PngButton() = default;

bool PngButton::Create(const QString& caption, uint32_t style, const QRect& rect, QWidget* parent, int id) {
    setText(caption);
    m_bCreated = qzui::CreateChild(this, parent, rect, id, style);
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
    setParent(nullptr);
    m_bCreated = false;
    return true;
}

void PngButton::SetBtnImages(const QString& normal, const QString& hover, const QString& pressed) {
    if (normal == m_strNormalPath && hover == m_strHoverPath && pressed == m_strPressedPath && m_pNormal && m_pHover &&
        m_pPressed)
        return;
    ++m_nLoads;
    m_pNormal = std::make_unique<QImage>(XPImage::FromFile(normal));
    m_pHover = std::make_unique<QImage>(XPImage::FromFile(hover));
    m_pPressed = std::make_unique<QImage>(XPImage::FromFile(pressed));
    m_nImageWidth = m_pNormal->width();
    m_nImageHeight = m_pNormal->height();
    if (m_pNormal->isNull()) qzui::detail::UiLog().notice(u"btnimage=null sNormalPath=%s", normal.utf16());
    m_strNormalPath = normal;
    m_strHoverPath = hover;
    m_strPressedPath = pressed;
    update();
}

void PngButton::SetTooltipText(const QString& text, int activate) {
    if (text.isNull()) return;
    m_strTooltip = text;
    ActivateTooltip(activate);
}

void PngButton::ActivateTooltip(int activate) {
    if (m_strTooltip.isNull()) return;
    m_bTooltipActive = activate != 0;
    setToolTip(m_bTooltipActive ? m_strTooltip : QString());
}

void PngButton::SetAllwaysSelected(int selected) {
    m_bAllwaysSelected = selected;
    update();
}

void PngButton::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void PngButton::SetBtnTextAlign(int align) { m_nTextAlign = align; }

void PngButton::SetBtnTextFont(std::shared_ptr<QFont> font) { m_pTextFont = std::move(font); }

void PngButton::SetBtnTextColor(COLORREF normal, COLORREF hover, COLORREF pressed) {
    if (normal != 0 && normal != QZ_CLR_NONE) m_clrTextNormal = normal;
    if (hover != 0 && hover != QZ_CLR_NONE) m_clrTextHover = hover;
    if (pressed != 0 && pressed != QZ_CLR_NONE) m_clrTextPressed = pressed;
}

void PngButton::SetMoveFlag(int moved) { m_nMoveFlag = moved; }

void PngButton::enterEvent(QEnterEvent* e) {
    m_bHover = true;
    update();
    QPushButton::enterEvent(e);
}

void PngButton::leaveEvent(QEvent* e) {
    m_bHover = false;
    update();
    QPushButton::leaveEvent(e);
}

void PngButton::paintEvent(QPaintEvent*) {
    m_nMoveFlag = 0;
    QPainter p(this);
    const QFont font = m_pTextFont ? *m_pTextFont : this->font();
    const QFontMetrics metrics(font);
    const QString caption = text();
    const int textWidth = caption.isEmpty() ? 0 : metrics.horizontalAdvance(caption);

    const QImage* image = isDown() || m_bAllwaysSelected ? m_pPressed.get() : (m_bHover ? m_pHover.get() : m_pNormal.get());
    if (!m_pNormal || m_pNormal->isNull()) {
        qzui::detail::UiLog().notice("btnimage=null, will show blank");
        image = nullptr;
    }
    if (image && !image->isNull()) {
        const int x = m_nTextAlign == 2 ? textWidth + 2 : 0;
        p.drawImage(QPoint(x, 0), *image, QRect(0, 0, m_nImageWidth, m_nImageHeight));
    }

    if (!caption.isEmpty()) {
        QRect r = rect();
        if (m_nTextAlign == 1) r.setLeft(m_nImageWidth + 3);
        r.setTop(r.top() + r.height() / 2 - metrics.height() / 2);
        if (isDown()) r.translate(1, 1);
        const COLORREF colour = isDown() ? m_clrTextPressed : (m_bHover ? m_clrTextHover : m_clrTextNormal);
        p.setFont(font);
        p.setPen(QZColorToQColor(colour));
        p.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, caption);
    }
    if (m_bHasFrame && m_bHover)
        qz::Drawing::XPCDC::FrameRgn(&p, qz::Drawing::RoundRectRegion(rect(), 3, 3),
                                     CQZSkin::GetInstance()->m_clrBtnFrame, 1, 1);
}
