/*
 * Implements a push button with a second target inside it, a hot spot at the right end that holds
 * a picture. ComputeLayout places text, picture and hot spot, and both painting and mouse tests
 * use its result. KeyRule decides what a navigation key does, and Apply carries it out. Changes of
 * the hot state go through SetHot, which refuses it while the spot is not usable. Firing the spot
 * sends the kHotSpotCode command, and the base class then does not see that release as a click.
 */
#include "ctlkit/HotButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

#include <cmath>

#include "BitmapUtil.h"

#include "qzui/Caption.h"
#include "qzui/WndMsg.h"

// Works out the three rectangles from sizes alone. A 100x30 button with a 16x16 picture puts the
// picture at (81, 6), the hot spot from x = 78 to the right edge over the full height, and the
// text at (4, 4) with size 73x22. Without a picture the hot spot stays empty and the text gets the
// whole inside.
CHotButton::Layout CHotButton::ComputeLayout(const QSize& client, const QSize& image, bool withPicture) {
    Layout l;
    const int cw = client.width(), ch = client.height();
    if (!withPicture || image.width() <= 0 || image.height() <= 0) {
        l.text = QRect(4, 4, cw - 8, ch - 8);
        return l;
    }
    // A button too low for the picture shrinks it and keeps its proportions: at height 14 a 16x16
    // picture becomes 10x10, placed at y = 1.
    if (ch < image.height() + 3) {
        const int bh = std::max(0, ch - 4);
        const int w = int(std::lround(double(image.width()) / image.height() * bh));
        l.picture = QRect(cw - 3 - w, 1, w, bh);
    } else {
        l.picture = QRect(cw - 3 - image.width(), (ch - image.height() - 2) / 2, image.width(), image.height());
    }
    const int spotLeft = l.picture.left() - 3;
    l.hotSpot = QRect(spotLeft, 0, cw - spotLeft, ch);
    l.text = QRect(4, 4, cw - 4 - (l.picture.width() + 7), ch - 8);
    return l;
}

// Makes the button behave like two stops in the tab order, the button itself and then its spot.
// Forward keys go cold, hot, next control; backward keys go hot, cold, previous control. Without a
// usable spot there is just one stop.
CHotButton::KeyAction CHotButton::KeyRule(int key, bool usableSpot, bool hot) {
    hot = hot && usableSpot;
    switch (key) {
    case Qt::Key_Tab: return usableSpot && !hot ? kMakeHot : kNextControl;
    case Qt::Key_Backtab: return hot ? kMakeCold : kPrevControl;
    case Qt::Key_Left:
    case Qt::Key_Up: return hot ? kMakeCold : kPrevControl;
    case Qt::Key_Right:
    case Qt::Key_Down: return usableSpot && !hot ? kMakeHot : kNextControl;
    default: return kDefault;
    }
}

// Without tracking, Qt sends move events just while a button is held, and mouseMoveEvent sets the
// hot state when none is.
CHotButton::CHotButton(QWidget* parent) : QPushButton(parent) { setMouseTracking(true); }

bool CHotButton::SetAppBmp(unsigned id, int width, QColor mask) {
    return SetAppBmp(ctlkit::ResourceBitmap(id), width, mask);
}

// Cuts the strip into pictures of the given width and drops a narrower rest: 70 pixels at width 16
// give 4 pictures. The old pictures go first, so a failed call leaves the button without any.
bool CHotButton::SetAppBmp(const QImage& strip, int width, QColor mask) {
    m_images.clear();
    if (strip.isNull() || width <= 0) return false;
    const QImage keyed = ctlkit::Keyed(strip, mask);
    for (int x = 0; x + width <= keyed.width(); x += width) m_images.push_back(keyed.copy(x, 0, width, keyed.height()));
    update();
    return !m_images.empty();
}

void CHotButton::UseBitmap(int pair) {
    m_pair = pair;
    // Another pair may have no pictures; a spot that is no longer usable must not stay hot.
    if (!UsableSpot()) SetHot(false);
    update();
}

void CHotButton::ShowBitmap(bool show) {
    m_show = show;
    if (!UsableSpot()) SetHot(false);
    update();
}

// Pair p needs pictures 2p and 2p + 1. With 4 pictures loaded, pairs 0 and 1 work and pair 2 does
// not; a negative pair means no picture.
bool CHotButton::HasPicture() const {
    return m_show && m_pair >= 0 && size_t(2 * m_pair + 1) < m_images.size();
}

CHotButton::Layout CHotButton::CurrentLayout() const {
    const QSize image = HasPicture() ? m_images[size_t(2 * m_pair)].size() : QSize();
    return ComputeLayout(size(), image, HasPicture());
}

QImage CHotButton::CurrentImage() const {
    if (!HasPicture()) return QImage();
    // The first picture of a pair is the hot one; the second serves for cold and for disabled.
    return m_images[size_t(2 * m_pair + (m_hot && isEnabled() ? 0 : 1))];
}

void CHotButton::EnableHotSpot(bool enable) {
    m_spotEnabled = enable;
    if (!enable) SetHot(false);
}

void CHotButton::SetTooltipText(const QString& text, bool activate) {
    m_tip = text;
    qzui::NameControl(this, text);
    ActivateTooltip(activate);
}

// The text stays in m_tip while the tooltip is off, so it can be turned on again without being
// given anew.
void CHotButton::ActivateTooltip(bool activate) {
    m_tipActive = activate;
    setToolTip(activate ? m_tip : QString());
}

void CHotButton::SetHot(bool hot) {
    hot = hot && UsableSpot();
    if (hot == m_hot) return;
    m_hot = hot;
    update();
}

void CHotButton::Fire() {
    // The base class set the button down on the mouse press but gets no release, so it has to be
    // raised here.
    setDown(false);
    qzui::SendCommand(this, kHotSpotCode);
}

bool CHotButton::Apply(KeyAction action) {
    switch (action) {
    case kMakeHot: SetHot(true); return true;
    case kMakeCold: SetHot(false); return true;
    case kNextControl: focusNextPrevChild(true); return true;
    case kPrevControl: focusNextPrevChild(false); return true;
    default: return false;
    }
}

bool CHotButton::event(QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Tab is caught here because QWidget::event would use it to move the focus before
        // keyPressEvent is called.
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            // Shift+Tab can arrive as Key_Tab with the Shift modifier, so both forms are turned
            // into Backtab.
            const int key = k->key() == Qt::Key_Tab && (k->modifiers() & Qt::ShiftModifier) ? int(Qt::Key_Backtab) : k->key();
            Apply(KeyRule(key, UsableSpot(), m_hot));
            return true;
        }
    }
    return QPushButton::event(e);
}

void CHotButton::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    // Arrow keys are taken before the base class, which would use them to move the focus between
    // buttons.
    if (key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down) {
        Apply(KeyRule(key, UsableSpot(), m_hot));
        return;
    }
    if (key == Qt::Key_Space && m_hot && !e->isAutoRepeat()) return;  // fired on release
    QPushButton::keyPressEvent(e);
}

void CHotButton::keyReleaseEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space && m_hot && !e->isAutoRepeat()) {
        Fire();
        return;
    }
    QPushButton::keyReleaseEvent(e);
}

void CHotButton::mouseMoveEvent(QMouseEvent* e) {
    // The hot state follows the mouse just while no button is held, so it does not change during a
    // press.
    if (e->buttons() == Qt::NoButton) SetHot(CurrentLayout().hotSpot.contains(e->position().toPoint()));
    QPushButton::mouseMoveEvent(e);
}

void CHotButton::mouseReleaseEvent(QMouseEvent* e) {
    // The place of the release decides: over the spot it fires the command, elsewhere the base
    // class handles it as a normal click.
    if (e->button() == Qt::LeftButton && UsableSpot() && CurrentLayout().hotSpot.contains(e->position().toPoint())) {
        Fire();
        return;
    }
    QPushButton::mouseReleaseEvent(e);
}

// Shift+Tab comes from the control behind, so it lands on the spot first; Tab lands on the button
// part. For other reasons, such as a click, the cursor's place decides.
void CHotButton::focusInEvent(QFocusEvent* e) {
    if (e->reason() == Qt::BacktabFocusReason)
        SetHot(true);
    else if (e->reason() == Qt::TabFocusReason)
        SetHot(false);
    else
        SetHot(m_spotEnabled && CurrentLayout().hotSpot.contains(mapFromGlobal(QCursor::pos())));
    QPushButton::focusInEvent(e);
}

void CHotButton::focusOutEvent(QFocusEvent* e) {
    SetHot(false);
    QPushButton::focusOutEvent(e);
}

void CHotButton::leaveEvent(QEvent* e) {
    // With the focus the hot state also serves the keyboard, so the mouse leaving does not clear
    // it.
    if (!hasFocus()) SetHot(false);
    QPushButton::leaveEvent(e);
}

void CHotButton::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // The style draws the bevel alone; text and picture follow below at the places of the layout,
    // moved by one pixel while the button is down.
    opt.text.clear();
    opt.icon = QIcon();
    style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &dc, this);
    const int press = isDown() ? 1 : 0;
    const Layout l = CurrentLayout();
    const QImage picture = CurrentImage();
    if (!text().isEmpty()) {
        int align = Qt::AlignVCenter | Qt::TextSingleLine;
        // Both alignment flags set, or neither, means centred text.
        align |= m_alignLeft == m_alignRight ? Qt::AlignHCenter : m_alignLeft ? Qt::AlignLeft : Qt::AlignRight;
        dc.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        qzui::DrawCaption(dc, l.text.translated(press, press).adjusted(1, 1, -1, -1), align, text());
        if (!picture.isNull()) dc.drawImage(l.picture.translated(press, press), picture);
    } else if (!picture.isNull()) {
        QRect r = l.picture;
        r.moveCenter(rect().center());
        dc.drawImage(r.translated(press, press), picture);
    }
}
