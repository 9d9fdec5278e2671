// The text label that can act as a link.
#include "qzui/controls/HyperLink.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

#include "qzui/QZSkin.h"

namespace {
constexpr COLORREF kLinkColour = QZ_RGB(7, 85, 165);
constexpr COLORREF kLinkHoverColour = QZ_RGB(255, 100, 0);
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
}  // namespace

CHyperLinkClickEvent::CHyperLinkClickEvent(CHyperLink* link, const QString& itemData, const QString& label)
    : qzplat::CMessageEvent(QZ_MSG_LINK_CLICK, 0, 0), m_pLink(link), m_strItemData(itemData), m_strLabel(label) {
    wParam = reinterpret_cast<uintptr_t>(&m_strItemData);
    lParam = reinterpret_cast<intptr_t>(&m_strLabel);
}

CHyperLink::CHyperLink(QWidget* parent) : QLabel(parent) { setCursor(Qt::PointingHandCursor); }

CHyperLink::~CHyperLink() = default;

bool CHyperLink::Create(const QRect& rect, QWidget* parent) {
    if (!parent) return false;
    setParent(parent);
    setGeometry(rect);
    m_bCreated = true;
    show();
    return true;
}

void CHyperLink::TakeDefaultFont() {
    if (!m_pFont) m_pFont = CQZSkin::GetInstance()->GetLangFontInfo(m_bBold ? 2 : 1, 1);
}

QFont CHyperLink::LabelFont() const { return m_pFont ? *m_pFont : font(); }

void CHyperLink::SetLabel(const QString& text) {
    setText(text);
    m_strLabel = text.trimmed();
    TakeDefaultFont();
    m_nTextWidth = QFontMetrics(LabelFont()).horizontalAdvance(m_strLabel);
    setGeometry(x(), y(), m_nTextWidth + 4, height());
    hide();
    show();
}

void CHyperLink::SetFontBolder(bool bold) {
    if (bold == m_bBold && m_pFont) return;
    m_bBold = bold;
    m_pFont = CQZSkin::GetInstance()->GetLangFontInfo(bold ? 2 : 1, 1);
    update();
}

bool CHyperLink::SetHasLink(bool link) {
    m_bHasLink = link;
    if (!link) m_clrText = QZ_RGB(0, 0, 0);
    if (link) setCursor(Qt::PointingHandCursor);
    else unsetCursor();
    update();
    return link;
}

void CHyperLink::SetRcvMsgWnd(QObject* receiver) { m_pRcvMsgWnd = receiver; }

QColor CHyperLink::CurrentTextColour() const {
    if (m_bHasLink) return QZColorToQColor(m_bHover ? kLinkHoverColour : kLinkColour);
    return QZColorToQColor(m_clrText);
}

void CHyperLink::paintEvent(QPaintEvent*) {
    TakeDefaultFont();
    // A window text set past SetLabel becomes the label, without its surrounding blanks too.
    const QString windowText = text().trimmed();
    if (!windowText.isEmpty() && windowText != m_strLabel) m_strLabel = windowText;
    if (m_bHasLink) {
        m_clrText = kLinkColour;
        m_clrHover = kLinkHoverColour;
    }
    QPainter p(this);
    const QFont f = LabelFont();
    p.setFont(f);
    p.setPen(CurrentTextColour());
    p.drawText(rect(), kTextFlags, m_strLabel);
    m_nTextWidth = QFontMetrics(f).horizontalAdvance(m_strLabel);
}

void CHyperLink::enterEvent(QEnterEvent* e) {
    m_bHover = true;
    update();
    QLabel::enterEvent(e);
}

void CHyperLink::leaveEvent(QEvent* e) {
    m_bHover = false;
    update();
    QLabel::leaveEvent(e);
}

void CHyperLink::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && m_bHasLink) {
        m_bHover = false;
        emit linkClicked(this, m_strItemData, m_strLabel);
        if (m_pRcvMsgWnd)
            QCoreApplication::postEvent(m_pRcvMsgWnd, new CHyperLinkClickEvent(this, m_strItemData, m_strLabel));
        update();
        e->accept();
        return;
    }
    // A plain label leaves the press to its parent (a caption drag, for example).
    QLabel::mousePressEvent(e);
}
