/*
 * Shows a row of tabs and, of the pages behind them, just the selected one. m_pages and m_nCurTab
 * are the shared state: methods that add, remove or select a page change them and then call
 * Relayout, which places the pages and sets their visibility. TabRect serves both painting and hit
 * testing, so a tab is clicked where it is drawn. The constructor loads the tab bitmaps from the
 * skin's folder, so a skin set later does not reach them until LoadBitmaps runs again, while
 * colours are read at each paint.
 */
#include "skin/TabSheet.h"

#include <QDir>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "SkinFont.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"

namespace skin {

// Estimates from the average character width how much fits, then gives up three more characters to
// make room for the dots. A 20-character label 200 pixels wide on a 100-pixel tab gives 10 - 3 = 7
// characters and "..". The result is not measured again; on a very narrow tab the clamp leaves
// just the dots.
QString CutTabLabel(const QString& label, int textWidth, int tabWidth) {
    if (textWidth <= tabWidth || textWidth <= 0) return label;
    const double share = double(std::max(tabWidth, 0)) / double(textWidth) * double(label.size());
    const qsizetype n = std::clamp<qsizetype>(qsizetype(std::floor(share)) - 3, 0, label.size());
    return label.left(n) + QStringLiteral("..");
}

}  // namespace skin

namespace {

// An invalid QColor from the conversion counts as not set, just like a missing skin.
QColor SkinColour(COLORREF CQZSkin::*member, QColor fallback) {
    const CQZSkin* skin = CQZSkin::m_pSkin.load();
    const QColor c = skin ? QZColorToQColor(skin->*member) : QColor();
    return c.isValid() ? c : fallback;
}


const QColor kLabel(10, 102, 91);
const QColor kOutFill(216, 237, 231);

}  // namespace

// The order must match the BMP_ constants, because LoadBitmaps stores file i in slot i and the
// drawing code picks slots by constant.
const char* const CTabSheet::kBitmapFiles[BMP_COUNT] = {
    "shangbiaoqian_on.bmp", "shangbiaoqian_out.bmp", "zuo.bmp",          "you.bmp",
    "zuo_out.bmp",          "you_out.bmp",           "zuo_one.bmp",      "you_last.bmp",
    "zuo_one_one.bmp",      "you_last_last.bmp",     "yuan_zuo.bmp",     "yuan_you.bmp",
    "Style_Second.bmp"};

CTabSheet::CTabSheet(QWidget* parent) : QWidget(parent) {
    // Qt then does not clear the background first, so paintEvent must cover the whole widget; it
    // does so with a buffer of the full size.
    setAttribute(Qt::WA_OpaquePaintEvent);
    LoadBitmaps();
}

CTabSheet::~CTabSheet() = default;

void CTabSheet::LoadBitmaps() {
    const CQZSkin* skin = CQZSkin::m_pSkin.load();
    const QString folder = skin ? skin->m_strTabSheetPath : QString();
    for (int i = 0; i < BMP_COUNT; ++i) {
        // Clearing the slot first means a missing folder or file leaves a null image, which draws
        // nothing, and not the previous skin's bitmap.
        m_bitmaps[i] = QImage();
        if (!folder.isEmpty()) m_bitmaps[i].load(QDir(folder).filePath(QString::fromLatin1(kBitmapFiles[i])));
    }
}

// Returns 1, not the new index, and does not select the page. A null page is accepted: its tab is
// drawn but cannot be chosen with the mouse.
int CTabSheet::AddPage(const QString& label, QWidget* page, int kind, unsigned id) {
    Page p;
    p.label = label;
    p.id = id;
    p.wnd = page;
    p.kind = kind;
    m_pages.push_back(p);
    Relayout();
    return 1;
}

void CTabSheet::RemovePage(int index) {
    if (index < 0 || index >= GetTabCount()) return;
    m_pages.erase(m_pages.begin() + index);
    // The tab that moves into the freed place becomes current, or the one before it if the last
    // was removed. Of three tabs, removing index 2 selects 1 and removing index 0 selects the new
    // 0; removing a sole tab gives -1.
    m_nCurTab = index < GetTabCount() ? index : index - 1;
    Relayout();
}

void CTabSheet::RemovePage(QWidget* page) {
    const int index = GetTabIDByWnd(page);
    if (index >= 0) RemovePage(index);
}

// Returns the previous selection, or -1 for an index out of range, which changes nothing. Unlike a
// mouse click it posts no message to the parent.
int CTabSheet::SetCurSel(int index) {
    if (index < 0 || index >= GetTabCount()) return -1;
    const int old = m_nCurTab;
    m_nCurTab = index;
    Relayout();
    repaint();
    return old;
}

int CTabSheet::GetCurSel() const { return m_nCurTab >= 0 && m_nCurTab < GetTabCount() ? m_nCurTab : -1; }

QString CTabSheet::GetTabLabel(int index) const {
    return index >= 0 && index < GetTabCount() ? m_pages[size_t(index)].label : QString();
}

void CTabSheet::SetTabLabel(int index, const QString& label) {
    if (index < 0 || index >= GetTabCount()) return;
    m_pages[size_t(index)].label = label;
    repaint();
}

int CTabSheet::GetTabIDByWnd(const QWidget* page) const {
    // Without this check a null argument would match a tab that was added without a page.
    if (!page) return -1;
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i].wnd == page) return int(i);
    return -1;
}

QWidget* CTabSheet::GetWndByTabID(int index) const {
    return index >= 0 && index < GetTabCount() ? m_pages[size_t(index)].wnd.data() : nullptr;
}

unsigned CTabSheet::GetTabUserID(int index) const {
    return index >= 0 && index < GetTabCount() ? m_pages[size_t(index)].id : 0;
}

int CTabSheet::GetTabKind(int index) const {
    return index >= 0 && index < GetTabCount() ? m_pages[size_t(index)].kind : 0;
}

void CTabSheet::SetTabStyle(TABSTYLE style) {
    m_style = style;
    Relayout();
}

void CTabSheet::SetTabWidth(int width) {
    m_nTabWidth = width;
    Relayout();
}

void CTabSheet::SetTabArea(bool shown) {
    // With a height of 0 the tab rectangles are empty, so TabAt finds no tab, and PageRect gives
    // the space to the pages.
    m_nTabHeight = shown ? 20 : 0;
    Relayout();
    repaint();
}

int CTabSheet::RowTop() const {
    const int h = height() - 1;
    // In a 300-pixel-high sheet with 20-pixel tabs the bottom row starts at 279 and ends at 298.
    return m_style == TABSTYLE_BOTTOM ? h - m_nTabHeight : 0;
}

QRect CTabSheet::TabRect(int index) const {
    if (index < 0 || index >= GetTabCount()) return QRect();
    int x = FirstX();
    // A width of 0 stands for a tab that Relayout has not measured yet and counts as the common
    // width.
    for (int i = 0; i < index; ++i) x += m_pages[size_t(i)].width ? m_pages[size_t(i)].width : m_nTabWidth;
    return QRect(x, RowTop(), m_nTabWidth, m_nTabHeight);
}

int CTabSheet::TabAt(QPoint point) const {
    for (int i = 0; i < GetTabCount(); ++i)
        if (TabRect(i).contains(point)) return i;
    return -1;
}

QRect CTabSheet::PageRect() const {
    const int w = width() - 1, h = height() - 1;
    if (m_style == TABSTYLE_BOTTOM) return QRect(0, 0, w, std::max(0, RowTop()));
    // The row at y m_nTabHeight stays free between tabs and page; the flat style draws its
    // dividing line there. With a height of 300 and 20-pixel tabs the page covers 21 to 298.
    return QRect(0, m_nTabHeight + 1, w, std::max(0, h - m_nTabHeight - 1));
}

// Must run after each change to the page list, the selection or the measures. If m_nCurTab is -1,
// all pages are hidden.
void CTabSheet::Relayout() {
    const QRect pageRect = PageRect();
    for (size_t i = 0; i < m_pages.size(); ++i) {
        Page& p = m_pages[i];
        p.width = m_nTabWidth;
        if (!p.wnd) continue;
        // Pages with another parent are not moved, since the rectangle is in this widget's
        // coordinates; they are still shown and hidden.
        if (p.wnd->parentWidget() == this) p.wnd->setGeometry(pageRect);
        p.wnd->setVisible(int(i) == m_nCurTab);
    }
    update();
}

void CTabSheet::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Relayout();
}

bool CTabSheet::event(QEvent* e) {
    if (const auto* m = qzui::AsMessage(e); m && m->msg == skin::WM_TABSHEET_CLOSE) {
        // Without a current tab the index is out of range and RemovePage does nothing.
        RemovePage(m_nCurTab);
        return true;
    }
    return QWidget::event(e);
}

void CTabSheet::paintEvent(QPaintEvent*) {
    const int w = width() - 1;
    // Everything is drawn into the buffer and copied in one step to avoid flicker. The inner scope
    // ends the buffer's painter before the image is used.
    QImage buffer(size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter dc(&buffer);
        const QColor back = m_style == TABSTYLE_TOP      ? SkinColour(&CQZSkin::m_clrNormalBack, Qt::white)
                            : m_style == TABSTYLE_BOTTOM ? SkinColour(&CQZSkin::m_clrMainDlgBk, QColor(0xF5, 0xF7, 0xFA))
                                                         : QColor(Qt::white);
        dc.fillRect(buffer.rect(), back);
        dc.setFont(skin::detail::SkinNormalFont(this));
        for (int i = 0; i < GetTabCount(); ++i) DrawTab(dc, i, TabRect(i));
        const int top = RowTop();
        if (m_style == TABSTYLE_BOTTOM) {
            dc.drawImage(0, top - 10, m_bitmaps[BMP_CORNER_LEFT]);
            dc.drawImage(w - 10, top - 10, m_bitmaps[BMP_CORNER_RIGHT]);
        } else if (m_style == TABSTYLE_FLAT) {
            dc.setPen(SkinColour(&CQZSkin::m_clrTabPen, QColor(0xD6, 0xDE, 0xE8)));
            dc.drawLine(0, m_nTabHeight, w, m_nTabHeight);
        }
    }
    QPainter(this).drawImage(0, 0, buffer);
}

void CTabSheet::DrawTab(QPainter& dc, int index, const QRect& rect) {
    const Page& page = m_pages[size_t(index)];
    const QFontMetrics metrics(dc.font());
    // The width is measured with any "&" included, so a label with a mnemonic may be cut slightly
    // early.
    const QString label = skin::CutTabLabel(page.label, metrics.horizontalAdvance(page.label), rect.width());
    const QColor pen = SkinColour(&CQZSkin::m_clrTabPen, QColor(0xD6, 0xDE, 0xE8));
    const bool first = index == 0, last = index == GetTabCount() - 1;
    const QRect leftStrip(rect.left(), rect.top(), 8, rect.height());
    // right() is the last column inside the rectangle, so -7 gives exactly 8 columns: 72 to 79 on
    // a tab from 0 to 79.
    const QRect rightStrip(rect.right() - 7, rect.top(), 8, rect.height());
    // Windows-style edges: a frame on the rectangle's outline, right and bottom inside.
    const int l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();

    if (index == m_nCurTab) {
        switch (m_style) {
        case TABSTYLE_TOP:
            dc.drawImage(rect, m_bitmaps[BMP_ON]);
            dc.setPen(pen);
            // The bottom side is left open, so the current tab runs into its page.
            dc.drawPolyline(QPolygon({QPoint(l, b), QPoint(l, t), QPoint(r, t), QPoint(r, b)}));
            break;
        case TABSTYLE_BOTTOM:
            dc.fillRect(rect, Qt::white);
            dc.drawImage(leftStrip, m_bitmaps[first ? BMP_LEFT_FIRST : BMP_LEFT]);
            dc.drawImage(rightStrip, m_bitmaps[last ? BMP_RIGHT_LAST : BMP_RIGHT]);
            break;
        case TABSTYLE_FLAT:
            dc.drawImage(rect.adjusted(5, 5, -5, -5), m_bitmaps[BMP_SECOND]);
            break;
        }
    } else {
        switch (m_style) {
        case TABSTYLE_TOP:
            dc.fillRect(rect, SkinColour(&CQZSkin::m_clrMainDlgBk, QColor(0xF5, 0xF7, 0xFA)));
            dc.setPen(pen);
            dc.drawRect(rect.adjusted(0, 0, -1, -1));
            break;
        case TABSTYLE_BOTTOM:
            dc.fillRect(rect, kOutFill);
            if (first) dc.drawImage(leftStrip, m_bitmaps[BMP_LEFT_FIRST_OUT]);
            else if (index < m_nCurTab) dc.drawImage(leftStrip, m_bitmaps[BMP_LEFT_OUT]);
            if (last) dc.drawImage(rightStrip, m_bitmaps[BMP_RIGHT_LAST_OUT]);
            else if (index > m_nCurTab) dc.drawImage(rightStrip, m_bitmaps[BMP_RIGHT_OUT]);
            dc.setPen(pen);
            dc.drawLine(l, t, r, t);
            break;
        case TABSTYLE_FLAT:
            dc.fillRect(rect, Qt::white);
            break;
        }
    }
    dc.setPen(kLabel);
    dc.drawText(rect, Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine, label);
}

void CTabSheet::mousePressEvent(QMouseEvent* e) {
    QWidget::mousePressEvent(e);
    if (e->button() != Qt::LeftButton) return;
    const int index = TabAt(e->position().toPoint());
    // Clicks on the current tab, beside the tabs or on a tab without a page change nothing and
    // post nothing.
    if (index < 0 || index == m_nCurTab || !m_pages[size_t(index)].wnd) return;
    m_nCurTab = index;
    Relayout();
    repaint();
    const int kind = m_pages[size_t(index)].kind;
    // Posted after the switch, so GetCurSel already gives the new tab. Kinds other than 2 and 5
    // change the page without a message.
    if (kind == 2) qzui::PostMessageTo(parentWidget(), skin::WM_TABSHEET_PRESSED);
    else if (kind == 5) qzui::PostMessageTo(parentWidget(), skin::WM_TABSHEET_ACTIVATED);
}
