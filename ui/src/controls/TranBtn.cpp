// The transparent bitmap button.
#include "qzui/controls/TranBtn.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "qzui/Caption.h"
#include "qzui/CoolInterface.h"
#include "qzui/WndMsg.h"
#include "qzui/XPImage.h"

using qz::Drawing::XPImage;

namespace {

COLORREF FromQColor(const QColor& c) { return QZ_RGB(c.red(), c.green(), c.blue()); }

// The 16-pixel icon of a command id from the menus' icon store; null for id 0 or none.
QIcon CommandIcon(int id) { return id ? CCoolInterface::GetInstance()->LoadSkinIcon(unsigned(id), QZ_IMAGES_16) : QIcon(); }

// Uses the first size the icon lists, or 32 by 32 if it lists none. A null icon gives a null
// image, which SetIcon accepts for the second icon.
QImage IconImage(const QIcon& icon) {
    if (icon.isNull()) return QImage();
    const QList<QSize> sizes = icon.availableSizes();
    const QSize size = sizes.isEmpty() ? QSize(32, 32) : sizes.front();
    return icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

CTranBtn::CTranBtn(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    // Fills m_colors before the first paint reads them; no repaint is needed yet.
    SetDefaultColors(false);
    qzui::SendCommandOnClick(this);
}

CTranBtn::~CTranBtn() = default;

bool CTranBtn::Create(const QString& caption, uint32_t style, const QRect& rect, QWidget* parent, int id) {
    setText(caption);
    qzui::NameControl(this);
    // With WS_TABSTOP the button takes focus by the Tab key only; a mouse click leaves the focus
    // where it was.
    setFocusPolicy((style & qzui::WS_TABSTOP) ? Qt::TabFocus : Qt::NoFocus);
    return qzui::CreateChild(this, parent, rect, id, style);
}

// SetIcon and SetBitmaps both start here, so icons and the first bitmap set replace each other.
// The second set is left alone. With the click areas empty, a release reports part 0 until
// paintEvent measures a bitmap again.
void CTranBtn::FreeFirst() {
    m_first = BitmapSet();
    m_icons[0] = m_icons[1] = QImage();
    m_rcColumn = m_rcRest = QRect();
}

// Weighted brightness, cut down to a whole number: pure red gives 76, pure green 149 and pure blue
// 29.
int CTranBtn::GreyValue(QRgb p) { return int(0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p)); }

QImage CTranBtn::GreyCopy(const QImage& image) {
    // The source stays unchanged: even if the conversion shares its pixels, the non-const scanLine
    // detaches the copy before writing.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // Only a shortcut, since black has grey value 0 and would keep its alpha anyway.
            if ((row[x] & 0x00FFFFFFu) == 0) continue;  // black stays black
            const int g = GreyValue(row[x]);
            row[x] = qRgba(g, g, g, qAlpha(row[x]));
        }
    }
    return out;
}

uint32_t CTranBtn::SetIcon(const QIcon& first, const QIcon& second) {
    FreeFirst();
    if (!first.isNull()) {
        m_icons[0] = IconImage(first);
        m_icons[1] = IconImage(second);
        // A given icon that yields no image undoes both, so the button never keeps half a pair. A
        // null second icon is allowed, and a null first icon just clears the button with BTNST_OK.
        if (m_icons[0].isNull() || (!second.isNull() && m_icons[1].isNull())) {
            FreeFirst();
            update();
            return BTNST_INVALIDRESOURCE;
        }
    }
    update();
    return BTNST_OK;
}

uint32_t CTranBtn::SetIcon(const QIcon& first, SecondIcon second) {
    const uint32_t result = SetIcon(first, QIcon());
    // paintEvent shows the second image at rest and the first under the mouse or while pressed.
    // The grey copy therefore makes a button that gains its colours on hover.
    if (result == BTNST_OK && second == SecondIcon::Grey && !m_icons[0].isNull()) m_icons[1] = GreyCopy(m_icons[0]);
    update();
    return result;
}

uint32_t CTranBtn::SetIcon(int firstId, int secondId) {
    const QIcon first = CommandIcon(firstId), second = CommandIcon(secondId);
    // Id 0 means no icon wanted, while any other id without an icon is an error. SetIcon(5, 0)
    // needs only icon 5. On an error the button is cleared and the error code is added to the
    // result of the clearing call.
    if ((firstId && first.isNull()) || (secondId && second.isNull())) return SetIcon(QIcon(), QIcon()) | BTNST_INVALIDRESOURCE;
    return SetIcon(first, second);
}

uint32_t CTranBtn::SetIcon(int firstId, SecondIcon second) {
    const QIcon first = CommandIcon(firstId);
    if (firstId && first.isNull()) return SetIcon(QIcon(), QIcon()) | BTNST_INVALIDRESOURCE;
    return SetIcon(first, second);
}

// Fills all three states of the set, so nothing of an earlier load survives. A file that can't be
// read leaves a null image, and StateImage then falls back to the normal picture.
void CTranBtn::Load(BitmapSet& set, const QString& normal, const QString& hover, const QString& pressed,
                    COLORREF transparent) {
    const QString paths[3] = {normal, hover, pressed};
    for (int i = 0; i < 3; ++i) {
        set.paths[i] = paths[i];
        // A state that names the picture of an earlier one shares it: the file is read once.
        const int same = paths[i] == paths[0] ? 0 : paths[i] == paths[1] ? 1 : i;
        if (same < i) {
            set.images[i] = set.images[same];
            continue;
        }
        const QImage image = XPImage::FromFile(paths[i]);
        set.images[i] = image.isNull() ? QImage() : XPImage::MaskedCopy(image, transparent);
    }
}

uint32_t CTranBtn::SetBitmaps(const QImage& normal, COLORREF transparentNormal, const QImage& hover,
                              COLORREF transparentHover) {
    FreeFirst();
    if (normal.isNull()) {
        update();
        return BTNST_INVALIDRESOURCE;
    }
    m_first.images[0] = XPImage::MaskedCopy(normal, transparentNormal);
    // The pressed picture stays null in this overload, so StateImage shows the normal one while
    // the button is down.
    if (!hover.isNull()) m_first.images[1] = XPImage::MaskedCopy(hover, transparentHover);
    if (m_first.images[0].isNull() || (!hover.isNull() && m_first.images[1].isNull())) {
        FreeFirst();
        update();
        // Either mask failing drops both pictures. This code tells the case apart from a missing
        // normal picture, which gives BTNST_INVALIDRESOURCE.
        return BTNST_FAILEDMASK;
    }
    update();
    return BTNST_OK;
}

uint32_t CTranBtn::SetBitmaps(const QString& normal, const QString& hover, const QString& pressed,
                              COLORREF transparent) {
    FreeFirst();
    Load(m_first, normal, hover, pressed, transparent);
    update();
    return BTNST_OK;
}

uint32_t CTranBtn::SetSecondBitmaps(const QString& normal, const QString& hover, const QString& pressed,
                                    COLORREF transparent) {
    Load(m_second, normal, hover, pressed, transparent);
    // Also tells paintEvent to place the first picture as if there were a caption, which leaves
    // room beside it for the second.
    m_bSecondSet = true;
    update();
    return BTNST_OK;
}

uint32_t CTranBtn::SetAlign(uint8_t align, bool repaint) {
    // Relies on ST_ALIGN_HORIZ_RIGHT being the highest alignment value; a new alignment above it
    // would be refused here.
    if (align > ST_ALIGN_HORIZ_RIGHT) return BTNST_INVALIDALIGN;
    m_nAlign = align;
    Repaint(repaint);
    return BTNST_OK;
}

uint32_t CTranBtn::SetColor(uint8_t index, COLORREF colour, bool repaint) {
    if (index >= BTNST_MAX_COLORS) return BTNST_INVALIDINDEX;
    m_colors[index] = colour;
    Repaint(repaint);
    return BTNST_OK;
}

uint32_t CTranBtn::GetColor(uint8_t index, COLORREF* colour) const {
    if (index >= BTNST_MAX_COLORS) return BTNST_INVALIDINDEX;
    // The pointer may be null; the call then only checks the index.
    if (colour) *colour = m_colors[index];
    return BTNST_OK;
}

uint32_t CTranBtn::SetDefaultColors(bool repaint) {
    const QPalette pal = QApplication::palette();
    const COLORREF face = FromQColor(pal.color(QPalette::Button)), text = FromQColor(pal.color(QPalette::ButtonText));
    // Even entries get the face colour and odd entries the text colour, so the numbering of the
    // colour constants must keep that pairing.
    for (uint8_t i = 0; i < BTNST_MAX_COLORS; ++i) m_colors[i] = (i % 2 == 0) ? face : text;
    Repaint(repaint);
    return BTNST_OK;
}

COLORREF CTranBtn::Offset(COLORREF c, short offset) {
    const int r = int(QZ_GetRValue(c)), g = int(QZ_GetGValue(c)), b = int(QZ_GetBValue(c));
    int d = offset;
    // All channels move by the same limited step, so none leaves 0 to 255 and their differences
    // stay. For (200, 100, 50), an offset of 100 is cut to 55 and gives (255, 155, 105); an offset
    // of -80 is cut to -50 and gives (150, 50, 0).
    if (d > 0) d = std::min(d, 255 - std::max({r, g, b}));
    else d = std::max(d, -std::min({r, g, b}));
    return QZ_RGB(unsigned(r + d), unsigned(g + d), unsigned(b + d));
}

uint32_t CTranBtn::OffsetColor(uint8_t index, short offset, bool repaint) {
    if (index >= BTNST_MAX_COLORS) return BTNST_INVALIDINDEX;
    if (offset < -255 || offset > 255) return BTNST_BADPARAM;
    m_colors[index] = Offset(m_colors[index], offset);
    Repaint(repaint);
    return BTNST_OK;
}

uint32_t CTranBtn::SetBtnCursor(int resourceId, bool repaint) {
    m_cursor.reset();
    unsetCursor();
    Repaint(repaint);
    // No cursor is looked up by id: the current one is removed in either case, and only id 0
    // counts as success.
    return resourceId == 0 ? BTNST_OK : BTNST_INVALIDRESOURCE;
}

void CTranBtn::SetBtnCursor(const QCursor& cursor) {
    m_cursor = cursor;
    setCursor(cursor);
}

void CTranBtn::DrawBorder(bool enable, bool repaint) {
    m_bDrawBorder = enable;
    Repaint(repaint);
}

// A null pointer makes paintEvent use the widget's own font. No repaint is requested, so the
// change shows at the next one.
void CTranBtn::SetTextFont(std::shared_ptr<QFont> font) { m_pTextFont = std::move(font); }

void CTranBtn::SetTooltipText(const QString& text, int activate) {
    // A null string leaves the tooltip as it is; an empty one, which is not null, replaces it.
    if (text.isNull()) return;
    m_strTooltip = text;
    qzui::NameControl(this, text);
    ActivateTooltip(activate != 0);
}

void CTranBtn::SetTooltipText(int, int) {}

void CTranBtn::ActivateTooltip(bool activate) {
    m_bTooltipActive = activate;
    // Only the shown tooltip is emptied; m_strTooltip keeps the text so that a later activation
    // brings it back.
    setToolTip(activate ? m_strTooltip : QString());
}

void CTranBtn::SetAllwaysSelected(bool keptSelected, bool frameless) {
    // Kept selected, the first set shows its pressed picture, the caption takes the inside colour
    // and the hover border is left out.
    m_bKeptSelected = keptSelected;
    m_bFrameless = frameless;
    update();
}

void CTranBtn::SetNoFrameState(int state) { m_nNoFrameState = state; }

void CTranBtn::SetStrentBKImage(bool stretch) {
    m_bStretch = stretch;
    update();
}

void CTranBtn::SetTextCenter(bool centre) {
    m_bTextCenter = centre;
    update();
}

void CTranBtn::ChangeWindowText(const QString& text, bool repaint) {
    setText(text);
    qzui::NameControl(this);
    Repaint(repaint);
}

void CTranBtn::enterEvent(QEnterEvent* e) {
    m_bHover = true;
    update();
    QPushButton::enterEvent(e);
}

void CTranBtn::leaveEvent(QEvent* e) {
    m_bHover = false;
    update();
    QPushButton::leaveEvent(e);
}

void CTranBtn::mouseReleaseEvent(QMouseEvent* e) {
    // The click part first: the parent's click handler asks IsDtranRightClick.
    const QPoint at = e->position().toPoint();
    // Part 1 is the strip as wide as the first bitmap, part 2 the area right of it, and 0 anything
    // else. The strips come from the last paint, so a button without a first bitmap reports 0.
    m_nClickPart = m_rcColumn.contains(at) ? 1 : m_rcRest.contains(at) ? 2 : 0;
    QPushButton::mouseReleaseEvent(e);
}

void CTranBtn::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange && !isEnabled()) update();
    QPushButton::changeEvent(e);
}

void CTranBtn::focusOutEvent(QFocusEvent* e) {
    QPushButton::focusOutEvent(e);
    // Disabling the focused widget makes Qt drop its focus, which leads here with no focus widget.
    // In an ordinary focus change the button is still enabled and nothing more happens.
    if (isEnabled() || QApplication::focusWidget()) return;
    // Disabled while focused: the focus goes to the next tab stop, or to the parent.
    for (QWidget* next = nextInFocusChain(); next && next != this; next = next->nextInFocusChain()) {
        if (next->isEnabled() && next->isVisible() && (next->focusPolicy() & Qt::TabFocus) && next->window() == window()) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    if (parentWidget()) parentWidget()->setFocus(Qt::OtherFocusReason);
}

// Down or kept wins over hover. The result points into the set, so it is valid only until the set
// changes, and the normal picture it may fall back to can itself be null.
const QImage* CTranBtn::StateImage(const BitmapSet& set, bool kept) const {
    // The pressed picture, else the hover picture, each falling back to the normal one.
    const QImage* normal = &set.images[0];
    if (isDown() || kept) return set.images[2].isNull() ? normal : &set.images[2];
    if (m_bHover) return set.images[1].isNull() ? normal : &set.images[1];
    return normal;
}

// Returns where the picture goes and shrinks textRect to what is left for the text, so successive
// calls in paintEvent build on each other.
QRect CTranBtn::PlaceImage(uint8_t align, const QRect& item, bool hasText, const QSize& image, bool pressed,
                           QRect& textRect) {
    const int w = image.width(), h = image.height();
    QRect r(item.left(), item.top(), w, h);
    const int centreX = item.left() + (item.width() - w) / 2;
    const int centreY = item.top() + (item.height() - h) / 2;
    switch (align) {
    case ST_ALIGN_VERT:
        r.moveLeft(centreX);
        if (hasText) {
            r.moveTop(3);
            textRect.setTop(textRect.top() + h);
        } else {
            r.moveTop(centreY);
        }
        break;
    case ST_ALIGN_HORIZ_RIGHT:
        if (hasText) {
            const int oldLeft = textRect.left();
            textRect.setLeft(3);
            // For an item 100 pixels wide at x 0 and a 16 pixel picture, the picture starts at 81
            // and the text runs from 3 to 99 - 19 = 80.
            textRect.setRight(textRect.right() - (oldLeft + w + 3));
            r.moveLeft(item.left() + item.width() - w - 3);
            r.moveTop(centreY);
        } else {
            r.moveLeft(centreX);
        }
        break;
    default:
        if (hasText) {
            r.moveLeft(item.left() + 3);
            // With a 16 by 16 picture in a 100 by 30 item the picture lands at (3, 7) and the text
            // starts at x 19.
            textRect.setLeft(textRect.left() + w + 3);
        } else {
            r.moveLeft(centreX);
            textRect.setLeft(textRect.left() + w);
        }
        r.moveTop(centreY);
        break;
    }
    // Only the picture moves for the pressed look; paintEvent shifts the caption by the same pixel
    // itself.
    if (pressed) r.translate(1, 1);
    return r;
}

int CTranBtn::OnDrawBorder(QPainter* dc, const QRect& item) {
    const QColor light = palette().color(QPalette::Light), dark = palette().color(QPalette::Dark);
    const bool pressed = isDown();
    // Swapping the two colours makes the pressed border look sunken. The bottom and right lines
    // are drawn last and own the corners they share with the others.
    const QColor topLeft = pressed ? dark : light, bottomRight = pressed ? light : dark;
    dc->fillRect(QRect(item.left(), item.top(), item.width(), 1), topLeft);
    dc->fillRect(QRect(item.left(), item.top(), 1, item.height()), topLeft);
    dc->fillRect(QRect(item.left(), item.bottom(), item.width(), 1), bottomRight);
    dc->fillRect(QRect(item.right(), item.top(), 1, item.height()), bottomRight);
    return 0;
}

void CTranBtn::OwnDrawFrame(QPainter* dc, const QRect& r) {
    const int height = r.height();
    dc->fillRect(QRect(r.left(), r.top(), r.width(), 1), QColor(146, 204, 252));
    for (int i = 1; i < height; ++i) {
        // The sides fade from light blue towards white: with height 20, row 10 gets (200, 229,
        // 253). The loop ends before i reaches height, where all three channels would be 255.
        const QColor c(146 + 109 * i / height, 204 + 51 * i / height, 252 + 3 * i / height);
        dc->fillRect(QRect(r.left(), r.top() + i, 1, 1), c);
        dc->fillRect(QRect(r.right(), r.top() + i, 1, 1), c);
    }
}

void CTranBtn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect item = rect();
    // Passed from layer to layer: the icon and an unstretched bitmap each take their share before
    // the second set or the caption is placed.
    QRect textRect = item;
    const bool pressed = isDown();
    const bool disabled = !isEnabled();
    const QString caption = text();

    if (!m_icons[0].isNull()) {
        const QImage& icon = (!m_icons[1].isNull() && !pressed && !m_bHover) ? m_icons[1] : m_icons[0];
        const QRect at = PlaceImage(m_nAlign, item, !caption.isEmpty(), icon.size(), pressed, textRect);
        p.drawImage(at.topLeft(), disabled ? GreyCopy(icon) : icon);
    }

    if (!m_first.images[0].isNull() || !m_first.images[1].isNull()) {
        const QImage* bitmap = StateImage(m_first, m_bKeptSelected);
        if (bitmap && !bitmap->isNull()) {
            const QImage drawn = disabled && m_bGrayDisabled ? GreyCopy(*bitmap) : *bitmap;
            if (m_bStretch) {
                // Stretching leaves textRect as it is, so a caption is drawn on top of the
                // picture.
                p.drawImage(textRect.adjusted(1, 1, -1, -1), drawn);
            } else {
                const QRect at = PlaceImage(m_nAlign, item, !caption.isEmpty() || m_bSecondSet, bitmap->size(),
                                            pressed, textRect);
                p.drawImage(at.topLeft(), drawn);
            }
            // Uses the bitmap's natural width even when it is stretched. A 24 pixel bitmap on a
            // 100 pixel button gives columns 0 to 23 and 24 to 99 for mouseReleaseEvent.
            m_rcColumn = QRect(QPoint(0, 0), QPoint(bitmap->width() - 1, item.bottom()));
            m_rcRest = QRect(QPoint(bitmap->width(), 0), QPoint(item.right(), item.bottom()));
        }
    }

    if (m_bSecondSet && !m_second.images[0].isNull()) {
        // The second set takes the text area, centred in it.
        const QImage* second = StateImage(m_second, false);
        QRect area = item;
        area.setLeft(textRect.left());
        QRect unused = area;
        // Passing no text asks for centring; the change PlaceImage makes to the text rectangle is
        // thrown away.
        const QRect at = PlaceImage(ST_ALIGN_HORIZ, area, false, second->size(), pressed, unused);
        p.drawImage(at.topLeft(), disabled && m_bGrayDisabled ? GreyCopy(*second) : *second);
    } else if (!caption.isEmpty()) {
        const QFont font = m_pTextFont ? *m_pTextFont : this->font();
        const QFontMetrics metrics(font);
        QRect r = textRect.adjusted(1, 0, 0, 0);
        // Centres one line by hand: height 30 and a 16 pixel font give top 15 - 8 = 7. Wrapped
        // lines continue downwards from there, so longer text sits below the middle.
        r.setTop(r.top() + r.height() / 2 - metrics.height() / 2);
        if (pressed) r.translate(1, 1);
        p.setFont(font);
        const int flags = (m_bTextCenter ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop | Qt::TextWordWrap;
        if (disabled) {
            p.setPen(palette().color(QPalette::Light));
            // The light copy goes one pixel down and right and must come first, so that the dark
            // text lies over it and looks engraved.
            qzui::DrawCaption(p, r.translated(1, 1), flags, caption);
            p.setPen(palette().color(QPalette::Dark));
            qzui::DrawCaption(p, r, flags, caption);
        } else {
            const bool inside = m_bHover || pressed || m_bKeptSelected;
            p.setPen(QZColorToQColor(m_colors[inside ? BTNST_COLOR_FG_IN : BTNST_COLOR_FG_OUT]));
            qzui::DrawCaption(p, r, flags, caption);
        }
    }

    // Drawn last so that no picture covers it. Any nonzero no-frame state suppresses it.
    if (m_bHover && m_bDrawBorder && !m_bKeptSelected && !m_bFrameless && m_nNoFrameState == 0)
        OnDrawBorder(&p, item);
}
