/*
 * Three custom controls: a slider painted from bitmaps, a popup menu of line widths, and a table
 * header whose first column cannot be resized. The slider turns the mouse position into a value
 * and tells its parent when a drag starts and ends. The menu numbers its items from 1 and returns
 * the chosen number. The header posts its parent a scroll message once a divider has been dragged.
 */
#include "ctlkit/SliderMenuHeader.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QTableView>
#include <QTreeView>
#include <QtDebug>

#include "BitmapUtil.h"
#include "qzui/WndMsg.h"

namespace {

using ctlkit::ResourceBitmap;

// Menu items of the menu's own size.
class LineMenuStyle : public QProxyStyle {
public:
    explicit LineMenuStyle(const CLineMenu* menu) : m_menu(menu) {}
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        // QMenu takes item sizes from its style, so the menu's own measure is supplied here. The
        // style keeps a plain pointer to the menu, which must outlive it.
        if (type == CT_MenuItem) return m_menu->MeasureItem();
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

private:
    const CLineMenu* m_menu;
};

}  // namespace

MeSlider::MeSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

bool MeSlider::LoadBitmaps(unsigned track, unsigned thumb, unsigned pressed) {
    return LoadBitmaps(ResourceBitmap(track), ResourceBitmap(thumb), ResourceBitmap(pressed));
}

bool MeSlider::LoadBitmaps(const QImage& track, const QImage& thumb, const QImage& pressed) {
    m_track = track;
    m_thumb = thumb;
    m_pressedThumb = pressed;
    update();
    // The images are kept even when the result is false; painting skips those that are null.
    return !track.isNull() && !thumb.isNull() && !pressed.isNull();
}

// Positions near the right end, closer than a thumb's width, give the maximum, which the division
// would not reach there. Elsewhere x is scaled over the width: x 50 of 200 with maximum 100 gives
// 25. The 64-bit product avoids overflow.
int MeSlider::PositionAt(int x, int width, int maximum) {
    if (x > width - kThumbWidth) return maximum;
    if (width <= 0 || x <= 0) return 0;
    return int(qint64(x) * maximum / width);
}

// Scales over the width less the thumb, so the thumb stays inside the track at the maximum. A
// maximum of 0 returns before the division.
int MeSlider::ThumbLeft(int width, int position, int maximum) {
    if (maximum <= 0 || width <= kThumbWidth) return 0;
    return int(qint64(width - kThumbWidth) * std::clamp(position, 0, maximum) / maximum);
}

// The value is read back after setValue, which may have limited it. m_last is the value Tell
// reports, and repaint draws at once so the thumb keeps up with the mouse.
void MeSlider::ReDrawPoint(QPoint pt) {
    const int pos = PositionAt(pt.x(), width(), maximum());
    setValue(pos);
    if (value() != m_last) repaint();
    m_last = value();
}

void MeSlider::PaintOn(QPainter& dc) const {
    const int W = width(), H = height();
    if (!m_track.isNull()) {
        // At width 86 the whole track picture is scaled to fit. Other widths use 8-pixel end
        // pieces and stretch source column 8 between them: width 100 leaves 84 for the middle, and
        // at 16 or less there is no middle.
        if (W == 86) {
            dc.drawImage(QRect(0, 0, W, H), m_track, QRect(0, 0, 227, 16));
        } else {
            dc.drawImage(QRect(0, 0, 8, H), m_track, QRect(0, 0, 8, 16));
            if (W > 16) dc.drawImage(QRect(8, 0, W - 16, H), m_track, QRect(8, 0, 1, 16));
            dc.drawImage(QRect(W - 8, 0, 8, H), m_track, QRect(8, 0, 8, 16));
        }
    }
    const QImage& thumb = m_pressed ? m_pressedThumb : m_thumb;
    if (!thumb.isNull())
        dc.drawImage(QRect(ThumbLeft(W, value(), maximum()), 0, kThumbWidth, H), thumb, QRect(0, 0, 15, 16));
}

QImage MeSlider::Paint() const {
    // At least one pixel each way, because a painter cannot open on a null image.
    QImage out(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter dc(&out);
    PaintOn(dc);
    return out;
}

void MeSlider::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    PaintOn(dc);
}

void MeSlider::Tell(int phase) {
    if (QWidget* p = parentWidget()) qzui::SendMessageTo(p, kMsgDrag, uintptr_t(phase), m_last);
}

void MeSlider::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(e);
        return;
    }
    if (m_tracking) return;
    // Sent before the thumb moves, so the parent gets the value from before the press; the release
    // sends the last value reached.
    Tell(0);
    m_tracking = m_pressed = true;
    ReDrawPoint(e->position().toPoint());
}

void MeSlider::mouseMoveEvent(QMouseEvent* e) {
    if (m_tracking) ReDrawPoint(e->position().toPoint());
}

void MeSlider::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        Tell(1);
        m_tracking = m_pressed = false;
        repaint();
    }
    QSlider::mouseReleaseEvent(e);
}

void MeSlider::keyPressEvent(QKeyEvent* e) {
    QSlider::keyPressEvent(e);
    repaint();
}

CLineMenu::CLineMenu(QWidget* parent) : QMenu(parent), m_style(std::make_unique<LineMenuStyle>(this)) {
    setStyle(m_style.get());
}

// The style is a member and is destroyed before the QMenu base, so it is detached first; otherwise
// the base would be left with a dead style.
CLineMenu::~CLineMenu() { setStyle(nullptr); }

void CLineMenu::SetItem(int width, int height) {
    m_itemWidth = width;
    m_itemHeight = height;
}

int CLineMenu::PopupMenu(QWidget* owner, int count, int current) {
    Q_UNUSED(owner);
    Fill(count, current);
    const QAction* chosen = exec(QCursor::pos());
    // Read before clear, which deletes the actions. 0 means the menu was dismissed, as item
    // numbers start at 1.
    const int result = chosen ? chosen->data().toInt() : 0;
    clear();
    return result;
}

void CLineMenu::Fill(int count, int current) {
    clear();
    for (int n = 1; n <= count; ++n) addAction(QString())->setData(n);
    // Kept zero-based while items count from 1: current 3 is stored as 2 and marks item 3, and 0
    // is stored as -1 and marks none.
    m_current = current - 1;
}

void CLineMenu::DrawItem(QPainter& dc, int id, const QRect& rect, bool selected) const {
    const bool current = id - 1 == m_current;
    const QColor pen = selected ? (current ? QColor(255, 255, 0) : QColor(Qt::white))
                                : (current ? QColor(255, 0, 0) : QColor(Qt::black));
    const QColor back = selected ? QColor(0, 0, 0x84) : palette().color(QPalette::Window);
    dc.fillRect(rect.adjusted(-1, -2, 1, 2), back);
    dc.setPen(QPen(pen, id, Qt::SolidLine, Qt::FlatCap));
    const int y = rect.top() + m_itemHeight / 2;
    dc.drawLine(rect.left(), y, rect.left() + m_itemWidth, y);
}

void CLineMenu::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    dc.fillRect(rect(), palette().color(QPalette::Window));
    // The base paintEvent is not called, so whatever the menu shows is drawn here.
    for (QAction* a : actions()) DrawItem(dc, a->data().toInt(), actionGeometry(a), a == activeAction());
}

CAdvHeaderCtrl::CAdvHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setSectionResizeMode(QHeaderView::Interactive);
    // The header may have no sections when it is attached, so the rule is applied again whenever
    // their number changes.
    connect(this, &QHeaderView::sectionCountChanged, this, [this] { KeepFirstFixed(); });
}

bool CAdvHeaderCtrl::SubclassHeader(QAbstractItemView* list) {
    if (auto* table = qobject_cast<QTableView*>(list)) {
        // The view takes ownership of the header and becomes its parent, and so receives the
        // message posted after a drag.
        table->setHorizontalHeader(this);
    } else if (auto* tree = qobject_cast<QTreeView*>(list)) {
        tree->setHeader(this);
    } else {
        qDebug().noquote() << "Unable to subclass existing header!\n";
        return false;
    }
    KeepFirstFixed();
    return true;
}

void CAdvHeaderCtrl::KeepFirstFixed() {
    // A resize mode can be set only on a section that exists, hence the count test.
    if (count() > 0) setSectionResizeMode(0, QHeaderView::Fixed);
}

// Gives the section whose right edge lies within the grip margin of x, or -1. Hidden and fixed
// sections are passed over, so the first column's divider does not count.
int CAdvHeaderCtrl::DividerAt(int x) const {
    const int margin = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
    for (int i = 0; i < count(); ++i) {
        if (isSectionHidden(i) || sectionResizeMode(i) != QHeaderView::Interactive) continue;
        const int edge = sectionViewportPosition(i) + sectionSize(i);
        if (std::abs(x - edge) <= margin) return i;
    }
    return -1;
}

void CAdvHeaderCtrl::mousePressEvent(QMouseEvent* e) {
    // Decided at the press, since by the release the divider has moved with the mouse.
    m_track = e->button() == Qt::LeftButton && DividerAt(int(e->position().x())) >= 0;
    QHeaderView::mousePressEvent(e);
}

void CAdvHeaderCtrl::mouseReleaseEvent(QMouseEvent* e) {
    QHeaderView::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && m_track) {
        m_track = false;
        // Posted after the base has finished the resize, and only if the press was on a divider; a
        // plain click on a heading sends nothing.
        if (QWidget* p = parentWidget()) qzui::PostMessageTo(p, kWmHScroll, kSbLeft, 0);
    }
}
