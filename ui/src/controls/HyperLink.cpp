// The text label that can act as a link.
#include "qzui/controls/HyperLink.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

#include "qzui/QZSkin.h"

namespace {
// Draws a label that is plain text, a link in fixed colours, or an editable look with a border
// under the mouse. SetLabel stores and measures the text, the setters change flags and colours and
// ask for a repaint, and paintEvent settles font and text before DrawWnd draws them. A left press
// on a link is reported twice: at once by the linkClicked signal, and later by an event posted to
// the receiver, if one is set.
constexpr COLORREF kLinkColour = QZ_RGB(7, 85, 165);
constexpr COLORREF kLinkHoverColour = QZ_RGB(255, 100, 0);

int TextFlags(bool centre) {
    return centre ? (Qt::AlignCenter | Qt::TextSingleLine) : (Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
}
}  // namespace

CHyperLinkClickEvent::CHyperLinkClickEvent(CHyperLink* link, const QString& itemData, const QString& label)
    : qzplat::CMessageEvent(QZ_MSG_LINK_CLICK, 0, 0), m_pLink(link), m_strItemData(itemData), m_strLabel(label) {
    // Set in the body because the base class is built before the strings exist. Both values point
    // at members of this event, so a receiver must copy the strings if it needs them after
    // handling it.
    wParam = reinterpret_cast<uintptr_t>(&m_strItemData);
    lParam = reinterpret_cast<intptr_t>(&m_strLabel);
}

CHyperLink::CHyperLink(QWidget* parent) : QLabel(parent) { UpdateCursor(); }

void CHyperLink::UpdateCursor() {
    // The hand only over a link or the editable look.
    if (m_bHasLink || m_bEditLink) setCursor(Qt::PointingHandCursor);
    else unsetCursor();
}

CHyperLink::~CHyperLink() = default;

bool CHyperLink::Create(const QRect& rect, QWidget* parent) {
    if (!parent) return false;
    setParent(parent);
    setGeometry(rect);
    m_bCreated = true;
    // setParent hides a widget, so it has to be shown again.
    show();
    return true;
}

void CHyperLink::TakeDefaultFont() {
    // A font given through SetFont or SetFontBolder is kept; the skin's font is fetched just when
    // there is none, and then follows the bold flag.
    if (!m_pFont) m_pFont = CQZSkin::GetInstance()->GetLangFontInfo(m_bBold ? 2 : 1, 1);
}

QFont CHyperLink::LabelFont() const { return m_pFont ? *m_pFont : font(); }

void CHyperLink::SetLabel(const QString& text) {
    setText(text);
    m_strLabel = text.trimmed();
    TakeDefaultFont();
    m_nTextWidth = QFontMetrics(LabelFont()).horizontalAdvance(m_strLabel);
    // The width follows the trimmed text plus 4 pixels: a text 60 wide gives a label of 64.
    // Position and height stay.
    setGeometry(x(), y(), m_nTextWidth + 4, height());
    hide();
    show();
}

void CHyperLink::SetFontBolder(bool bold) {
    // The same weight is skipped only if a font is already held; otherwise the skin's font is
    // fetched and replaces one set by SetFont.
    if (bold == m_bBold && m_pFont) return;
    m_bBold = bold;
    m_pFont = CQZSkin::GetInstance()->GetLangFontInfo(bold ? 2 : 1, 1);
    update();
}

bool CHyperLink::SetHasLink(bool link) {
    m_bHasLink = link;
    // DrawWnd writes the link colour into m_clrText while the label is a link, so without this
    // reset the plain text would stay in that colour.
    if (!link) m_clrText = QZ_RGB(0, 0, 0);
    UpdateCursor();
    update();
    return link;
}

void CHyperLink::SetRcvMsgWnd(QObject* receiver) { m_pRcvMsgWnd = receiver; }

bool CHyperLink::SetItemData(int value) {
    m_strItemData = QString::number(value);
    return true;
}

void CHyperLink::SetEditLink(bool on) {
    m_bEditLink = on;
    UpdateCursor();
    update();
}

void CHyperLink::SetTextColor(COLORREF colour) {
    m_clrText = colour;
    update();
}

void CHyperLink::SetLinkTextColor(COLORREF normal, COLORREF hover) {
    m_clrText = normal;
    m_clrHover = hover;
    update();
}

void CHyperLink::SetFont(std::shared_ptr<QFont> font, bool) {
    m_pFont = std::move(font);
    update();
}

void CHyperLink::SetDrawCenter(bool centre) {
    m_bCentre = centre;
    update();
}

void CHyperLink::SetTooltipText(const QString& text, int activate) {
    if (text.isNull()) return;
    m_strTooltip = text;
    m_bTooltipSet = true;
    ActivateTooltip(activate != 0);
}

void CHyperLink::SetTooltipText(int, int) {}

void CHyperLink::ActivateTooltip(bool activate) {
    // Nothing happens until a text has been set. Switching off clears the widget's tooltip but
    // keeps the text for switching on again.
    if (!m_bTooltipSet) return;
    setToolTip(activate ? m_strTooltip : QString());
}

void CHyperLink::SetTextWidth(QPainter* dc, const QString& text) {
    if (!dc) return;
    m_nTextWidth = dc->fontMetrics().horizontalAdvance(text);
}

QColor CHyperLink::CurrentTextColour() const {
    // The editable look comes before the link: with both flags set, the text takes m_clrText and
    // hovering shows in the border instead.
    if (!m_bEditLink && m_bHasLink) return QZColorToQColor(m_bHover ? kLinkHoverColour : kLinkColour);
    return QZColorToQColor(m_clrText);
}

void CHyperLink::DrawWnd(QPainter* dc) {
    if (!dc) return;
    const QFont f = LabelFont();
    dc->setFont(f);
    const QFontMetrics metrics(f);
    const int flags = TextFlags(m_bCentre);
    QRect r = rect();
    if (m_bEditLink) {
        r.setLeft(3);
        // Moves the top edge down so that top-aligned text sits in the middle: a label 20 high
        // with a font 14 high starts at 3.
        r.setTop((r.height() - metrics.height()) / 2);
    } else if (m_bHasLink) {
        m_clrText = kLinkColour;
        m_clrHover = kLinkHoverColour;
    }
    dc->setPen(CurrentTextColour());
    dc->drawText(r, flags, m_strLabel);
    SetTextWidth(dc, m_strLabel);
    if (m_bEditLink && m_bHover) {
        const QColor board = QZColorToQColor(CQZSkin::GetInstance()->m_clrFrameBoard);
        const QRect c = rect();
        dc->fillRect(QRect(c.left(), c.top(), c.width(), 1), board);
        dc->fillRect(QRect(c.left(), c.bottom(), c.width(), 1), board);
        dc->fillRect(QRect(c.left(), c.top(), 1, c.height()), board);
        dc->fillRect(QRect(c.right(), c.top(), 1, c.height()), board);
    }
}

void CHyperLink::paintEvent(QPaintEvent*) {
    TakeDefaultFont();
    // A window text set past SetLabel becomes the label, without its surrounding blanks too.
    const QString windowText = text().trimmed();
    // An empty window text leaves the stored label in place.
    if (!windowText.isEmpty() && windowText != m_strLabel) m_strLabel = windowText;
    QPainter p(this);
    DrawWnd(&p);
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
        // Slots connected directly run before the next lines, which still read members, so a slot
        // must not delete the label outright; deleteLater is the way.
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
