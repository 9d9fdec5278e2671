// The corner notice strip.
#include "qzui/LeftTopMsgWnd.h"

#include <QPainter>
#include <QResizeEvent>

#include "SkinUtil.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/XPImage.h"

CLeftTopMsgWnd::CLeftTopMsgWnd(QWidget* parent) : QWidget(parent) {}

CLeftTopMsgWnd::~CLeftTopMsgWnd() = default;

bool CLeftTopMsgWnd::Create(QWidget* parent, const QRect& rect) {
    if (m_bCreated || !parent) return false;
    setParent(parent);
    // The links are created before setGeometry, whose resize event lays them out. On failure
    // m_bCreated stays false, so Create can be tried again.
    if (OnCreate() == -1) return false;
    m_bCreated = true;
    setGeometry(rect);
    show();
    return true;
}

int CLeftTopMsgWnd::OnCreate() {
    m_linkMsg.Create(QRect(), this);
    m_linkClose.Create(QRect(), this);
    m_linkMsg.SetHasLink(false);
    // Clicks on the close link come back to this widget and are handled in event().
    m_linkClose.SetRcvMsgWnd(this);
    m_linkClose.SetHasLink(true);
    m_linkClose.SetFontBolder(true);
    const QString root = CQZSkin::GetInstance()->m_strAppPath;
    m_pWarningImage = std::make_unique<QImage>(qz::Drawing::XPImage::FromFile(
        root.isEmpty() ? QString() : qzui::detail::ResolvePath(root, QStringLiteral("\\Res\\IM\\warning.png"))));
    return 0;
}

void CLeftTopMsgWnd::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (m_linkClose.IsWindow()) {
        const int cx = e->size().width(), cy = e->size().height();
        // With a width of 200 the close link covers x 182 to 198 and the message x 20 to 180,
        // which leaves the left 20 pixels for the warning image.
        m_linkClose.setGeometry(cx - 18, 2, 16, 16);
        m_linkClose.SetLabel(QStringLiteral("×"));
        m_linkMsg.setGeometry(20, 2, cx - 40, cy - 4);
    }
    repaint();
}

void CLeftTopMsgWnd::SetWndMsg(const QString& text) {
    m_linkMsg.SetLabel(text);
    const int w = m_linkMsg.GetTextWidth();
    const QWidget* parent = parentWidget() ? parentWidget() : this;
    // In a parent 300 wide, a text of 290 still gets height 20 and one of 291 gets 35. Only the
    // message link is resized here; the strip keeps its own size.
    m_nHeight = w > parent->width() - 10 ? 35 : 20;
    m_linkMsg.setGeometry(20, 2, width() - 40, m_nHeight);
    m_linkMsg.update();
}

bool CLeftTopMsgWnd::event(QEvent* e) {
    if (e->type() == qzplat::CMessageEvent::TypeFor(QZ_MSG_LINK_CLICK)) {
        // The close link is known by its identity, whatever its label says.
        const auto* click = dynamic_cast<const CHyperLinkClickEvent*>(e);
        // The strip does not hide itself: the owner gets a posted message and acts on it later,
        // after this click has been handled.
        if (click && click->m_pLink == &m_linkClose && m_pParentWnd)
            qzui::PostMessageTo(m_pParentWnd, QZ_MSG_NOTICE_CLOSE, 0, 0);
        return true;
    }
    return QWidget::event(e);
}

void CLeftTopMsgWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QZColorToQColor(0xF6EAD3));
    // Only the top left 16 by 16 pixels of the image are drawn, unscaled; without an image the
    // space stays empty.
    if (m_pWarningImage && !m_pWarningImage->isNull()) p.drawImage(QRect(2, 2, 16, 16), *m_pWarningImage, QRect(0, 0, 16, 16));
}
