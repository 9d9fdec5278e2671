/*
 * Draws the library's picture buttons and the small painting tools they share. CMyBitMap keeps one
 * picture and can draw it stretched, at its own size or tiled. CWBButton cuts a strip into eight
 * state pictures when it is loaded; at paint time StateLayers turns the button's flags into a list
 * of pictures, which PaintOn stacks in a CButtonMemDC that is copied to the target when it goes
 * out of scope. The check and flat buttons draw one picture and mark their state with a shadow
 * frame, while CMyBtn uses plain colours and a caption. Setters and mouse events just change
 * fields and call update(), so the look is worked out afresh from those fields at each paint.
 */
#include "ctlkit/BitmapButtons.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImageReader>
#include <QMouseEvent>

#include "BitmapUtil.h"
#include "qzui/Caption.h"

namespace {

using ctlkit::Keyed;
using ctlkit::ResourceBitmap;

// The key colour of CFlatButton: picture pixels of exactly this colour are cut out when it paints,
// so the button's background shows there.
const QColor kMagenta(0xFF, 0x00, 0xFF);

// The frame of the check and flat buttons: sunken when checked or pressed, raised while hovered.
void DrawStateFrame(QPainter& dc, const QRect& r, bool sunken, bool hover) {
    // Sunken is tested first, so a checked or pressed button stays sunken while the mouse is over
    // it; with neither state no frame is drawn.
    if (sunken)
        DrawShadowRectangle(dc, r, false);
    else if (hover)
        DrawShadowRectangle(dc, r, true);
}

}  // namespace

// Draws a one-pixel frame inside the rectangle: raised has white on the left and top and grey on
// the right and bottom, sunken the reverse. The far edges are the last pixels inside, so left 0
// and width 10 give r = 9. The second colour is drawn later and therefore owns the top-right and
// bottom-left corners.
void DrawShadowRectangle(QPainter& dc, const QRect& rect, bool raised) {
    const QColor white(Qt::white), grey(0x80, 0x80, 0x80);
    const int l = rect.left(), t = rect.top(), r = rect.left() + rect.width() - 1, b = rect.top() + rect.height() - 1;
    dc.save();
    // With antialiasing a one-pixel line could be smeared over two pixel rows; the caller's
    // setting comes back with restore().
    dc.setRenderHint(QPainter::Antialiasing, false);
    dc.setPen(QPen(raised ? white : grey, 1));
    dc.drawLine(l, b, l, t);
    dc.drawLine(l, t, r, t);
    dc.setPen(QPen(raised ? grey : white, 1));
    dc.drawLine(r, t, r, b);
    dc.drawLine(r, b, l, b);
    dc.restore();
}

// An off-screen surface filled with the face colour. It is at least 1x1 because a painter cannot
// begin on a null image. The shift by the rectangle's corner lets callers draw in the target's own
// coordinates. The target painter is held by reference and must outlive this object.
CButtonMemDC::CButtonMemDC(QPainter& target, const QRect& rect, const QColor& face)
    : m_target(target), m_rect(rect), m_surface(rect.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32) {
    m_surface.fill(face);
    m_dc.begin(&m_surface);
    m_dc.translate(-rect.topLeft());
}

// The painter has to end before its surface is read. For an empty rectangle nothing is copied,
// which keeps the 1x1 stand-by surface off the target.
CButtonMemDC::~CButtonMemDC() {
    m_dc.end();
    if (!m_rect.isEmpty()) m_target.drawImage(m_rect.topLeft(), m_surface);
}

bool CMyBitMap::SetBitmap(unsigned id) {
    m_image = ResourceBitmap(id);
    // Forgetting the path makes a later SetBitmap with that path read the file again instead of
    // taking this resource picture for it.
    m_path.clear();
    return !m_image.isNull();
}

bool CMyBitMap::SetBitmap(const QString& path) {
    // The path is kept just after a successful read, so asking for the same file again costs
    // nothing, and a file that failed is tried again next time. A file that changes on disk under
    // the same path is not read again.
    if (!m_path.isEmpty() && path == m_path) return !m_image.isNull();
    QImageReader reader(path);
    m_image = reader.read();
    m_path = m_image.isNull() ? QString() : path;
    return !m_image.isNull();
}

// Stretches the picture over the area; right and bottom lie one past the last pixel, so 0 to 10
// covers ten pixels.
bool CMyBitMap::drawOnDc(QPainter& dc, int left, int top, int right, int bottom) const {
    if (m_image.isNull()) return false;
    dc.drawImage(QRect(left, top, right - left, bottom - top), m_image);
    return true;
}

bool CMyBitMap::drawOnDcN(QPainter& dc, int x, int y) const {
    if (m_image.isNull()) return false;
    dc.drawImage(x, y, m_image);
    return true;
}

// Splits the area into rectangles of the bitmap's size, row by row, with the last column and row
// cut to fit. A 10x10 bitmap over a 25x10 area gives widths 10, 10 and 5.
std::vector<QRect> CMyBitMap::Tiles(const QSize& bitmap, const QRect& area) {
    std::vector<QRect> tiles;
    // A bitmap without width or height would make the loops step by 0 and never end.
    if (bitmap.width() <= 0 || bitmap.height() <= 0) return tiles;
    for (int y = area.top(); y < area.top() + area.height(); y += bitmap.height()) {
        const int h = std::min(bitmap.height(), area.top() + area.height() - y);
        for (int x = area.left(); x < area.left() + area.width(); x += bitmap.width())
            tiles.emplace_back(x, y, std::min(bitmap.width(), area.left() + area.width() - x), h);
    }
    return tiles;
}

bool CMyBitMap::drawOnDcNXY(QPainter& dc, int left, int top, int right, int bottom) const {
    if (m_image.isNull()) return false;
    // Edge tiles take the same smaller size from the picture's top left corner, so they are
    // cropped and not squeezed.
    for (const QRect& t : Tiles(m_image.size(), QRect(left, top, right - left, bottom - top)))
        dc.drawImage(t.topLeft(), m_image, QRect(0, 0, t.width(), t.height()));
    return true;
}

CWBButton::CWBButton(QWidget* parent) : QPushButton(parent) { setAttribute(Qt::WA_Hover); }

CWBButton::~CWBButton() = default;

bool CWBButton::LoadBitmaps(unsigned id, int count, int top, int bottom, int left, int right, int targetW,
                            int targetH) {
    // The id and count are kept so that SetButtonDef can cut the same strip again with other
    // margins.
    m_id = id;
    m_count = count;
    return LoadBitmaps(ResourceBitmap(id), count, top, bottom, left, right, targetW, targetH);
}

bool CWBButton::LoadBitmaps(const QString& path, int count, int top, int bottom, int left, int right, int targetW,
                            int targetH) {
    QImageReader reader(path);
    return LoadBitmaps(reader.read(), count, top, bottom, left, right, targetW, targetH);
}

// Cuts the eight state pictures from a strip of count equal frames. Old pictures are dropped first
// and m_loaded turns true after the last one succeeds, so a failed load leaves a button that draws
// its face colour alone. The strip needs at least 8 frames, since InitBitmap refuses an index at
// or past count.
bool CWBButton::LoadBitmaps(const QImage& strip, int count, int top, int bottom, int left, int right, int targetW,
                            int targetH) {
    m_top = top;
    m_bottom = bottom;
    m_left = left;
    m_right = right;
    m_targetW = targetW;
    m_targetH = targetH;
    m_loaded = false;
    for (QImage& s : m_states) s = QImage();
    for (int index : {0, 1, 3, 2, 4, 5, 6, 7}) {
        if (!InitBitmap(strip, m_states[size_t(index)], index, count)) return false;
    }
    m_loaded = true;
    update();
    return true;
}

// Changes the fixed margins. With a strip loaded by resource id the state pictures are cut anew
// for a 45 by 26 button; otherwise the margins are just stored.
void CWBButton::SetButtonDef(int top, int bottom, int left, int right) {
    m_top = top;
    m_bottom = bottom;
    m_left = left;
    m_right = right;
    if (m_id && m_count) LoadBitmaps(m_id, m_count, top, bottom, left, right, 45, 26);
}

// Builds one state picture by nine-part scaling: corners keep their size, edges stretch along one
// direction, and the middle stretches in both. A strip 360 wide with 8 frames has w = 45, so frame
// 2 starts at x0 = 90. With left and right margins of 5 and a target 100 wide, the 35 middle
// columns are stretched to 90.
bool CWBButton::InitBitmap(const QImage& strip, QImage& target, int index, int count) const {
    if (strip.isNull() || count <= 0 || index < 0 || index >= count || m_targetW <= 0 || m_targetH <= 0) return false;
    const int W = strip.width(), H = strip.height(), w = W / count, x0 = index * w;
    // A strip with fewer pixel columns than frames divides to a frame width of 0.
    if (w <= 0) return false;
    const int TW = m_targetW, TH = m_targetH, T = m_top, B = m_bottom, L = m_left, R = m_right;
    target = QImage(TW, TH, QImage::Format_RGB32);
    target.fill(Qt::black);
    QPainter dc(&target);
    const QImage src = strip.convertToFormat(QImage::Format_RGB32);
    // Pieces without any size are skipped, which is what allows a margin of 0.
    auto copy = [&](int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh) {
        if (sw > 0 && sh > 0 && dw > 0 && dh > 0) dc.drawImage(QRect(dx, dy, dw, dh), src, QRect(sx, sy, sw, sh));
    };
    // This unscaled copy comes first because it supplies the top left corner, which no later piece
    // draws. Where the target is larger than the frame it may pick up neighbouring pixels; the
    // pieces below paint over them.
    copy(x0, 0, TW, TH, 0, 0, TW, TH);
    copy(x0, H - B, L, B, 0, TH - B, L, B);
    copy(x0 + w - R, 0, R, T, TW - R, 0, R, T);
    copy(x0 + w - R, H - B, R, B, TW - R, TH - B, R, B);
    copy(x0 + L, T, w - L - R, H - T - B, L, T, TW - L - R, TH - T - B);
    copy(x0 + L, 0, w - L - R, T, L, 0, TW - L - R, T);
    copy(x0 + L, H - B, w - L - R, B, L, TH - B, TW - L - R, B);
    copy(x0, T, L, H - T - B, 0, T, L, TH - T - B);
    copy(x0 + w - R, T, R, H - T - B, TW - R, T, R, TH - T - B);
    return true;
}

void CWBButton::SetToolTip(const QString& text) {
    setToolTip(text);
    qzui::NameControl(this, text);
}

void CWBButton::SetCheck(bool checked) {
    m_checked = checked;
    update();
}

// Flips the check of a toggle button and does nothing on others; ChangMod is the opposite,
// flipping just the buttons that are not toggles.
void CWBButton::SetCheck() {
    if (!m_toggle) return;
    m_checked = !m_checked;
    update();
}

void CWBButton::ChangMod() {
    if (m_toggle) return;
    m_checked = !m_checked;
    update();
}

// Gives the pictures to draw, bottom first. A toggle button uses exactly one and borrows names:
// checked shows Pressed, checked and hovered shows Focused. Other buttons stack them: focused,
// checked and pressed gives Checked then CheckedPressed, while unfocused and hovered gives Normal
// then Hovered.
std::vector<int> CWBButton::StateLayers(bool toggle, bool disabled, bool focused, bool pressed, bool hovered,
                                        bool checked) {
    if (toggle) {
        if (disabled) return {Disabled};
        if (hovered && !checked) return {Hovered};
        if (!hovered && checked) return {Pressed};
        if (hovered && checked) return {Focused};
        return {Normal};
    }
    std::vector<int> layers;
    // Focus is tested before disabled, and the pressed picture is added in the focused case alone.
    if (focused) {
        layers.push_back(checked ? Checked : Focused);
        if (pressed) layers.push_back(checked ? CheckedPressed : Pressed);
    } else if (disabled) {
        layers.push_back(Disabled);
    } else {
        layers.push_back(checked ? Checked : Normal);
    }
    // A pressed button gets no hover picture, which would cover the pressed one beneath it.
    if (hovered && !pressed) layers.push_back(checked ? CheckedHovered : Hovered);
    return layers;
}

std::vector<int> CWBButton::CurrentLayers() const {
    return StateLayers(m_toggle, !isEnabled(), hasFocus(), isDown(), m_hover, m_checked);
}

void CWBButton::DrawBitmap(QPainter& dc, int index) const {
    if (!m_loaded || index < 0 || index >= kStates) return;
    // Pixels of the m_transparent colour are cut out here, so the layers drawn earlier show
    // through. The picture is stretched to the button's current size.
    dc.drawImage(rect(), Keyed(m_states[size_t(index)], m_transparent));
}

void CWBButton::PaintOn(QPainter& target) const {
    // The layers collect in this buffer and reach the target in one copy when mem is destroyed at
    // the end of the method.
    CButtonMemDC mem(target, rect(), palette().color(QPalette::Button));
    for (int index : CurrentLayers()) DrawBitmap(mem.dc(), index);
}

// Renders through the same PaintOn as paintEvent, so the returned picture matches what the widget
// shows in its present state.
QImage CWBButton::Paint() const {
    QImage out(size(), QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    QPainter dc(&out);
    PaintOn(dc);
    return out;
}

void CWBButton::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    PaintOn(dc);
}

void CWBButton::enterEvent(QEnterEvent* e) {
    m_hover = true;
    update();
    QPushButton::enterEvent(e);
}

void CWBButton::leaveEvent(QEvent* e) {
    m_hover = false;
    update();
    QPushButton::leaveEvent(e);
}

void CToolTipButton::CreateToolTip(const QString& text) {
    m_tip = text;
    setToolTip(text);
    qzui::NameControl(this, text);
}

CCheckButton::CCheckButton(QWidget* parent) : CToolTipButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void CCheckButton::SetCheck(int checked) {
    m_check = checked;
    update();
}

void CCheckButton::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    const QRect r = rect();
    // QRect::right() and bottom() name the last pixel inside, while drawOnDc wants the edge after
    // it, hence the + 1.
    m_bitmap.drawOnDc(dc, r.left(), r.top(), r.right() + 1, r.bottom() + 1);
    DrawStateFrame(dc, r, m_check || isDown(), m_hover);
}

void CCheckButton::enterEvent(QEnterEvent* e) {
    // Entering with the left button held, as in a drag begun elsewhere, does not count as
    // hovering, so no raised frame appears.
    if (!(QApplication::mouseButtons() & Qt::LeftButton)) m_hover = true;
    update();
    CToolTipButton::enterEvent(e);
}

void CCheckButton::leaveEvent(QEvent* e) {
    m_hover = false;
    update();
    CToolTipButton::leaveEvent(e);
}

// The hover is dropped before the base class emits clicked, so no raised frame stays on screen
// while a slot runs. It comes back with the next enterEvent.
void CCheckButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && m_hover) {
        m_hover = false;
        repaint();
    }
    CToolTipButton::mouseReleaseEvent(e);
}

CFlatButton::CFlatButton(QWidget* parent) : QPushButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void CFlatButton::SetBitmap(unsigned id, QSize size, QPoint source) { SetBitmap(ResourceBitmap(id), size, source); }

// Size and source choose the part of the picture that is shown, so several buttons can share one
// sheet.
void CFlatButton::SetBitmap(const QImage& picture, QSize size, QPoint source) {
    m_picture = picture;
    m_size = size;
    m_source = source;
    update();
}

void CFlatButton::SetCheck(int checked) {
    m_check = checked;
    update();
}

void CFlatButton::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    const QRect r = rect();
    // The part is cut out first, then its magenta pixels are made transparent; it is drawn
    // unscaled at the top left corner.
    if (!m_picture.isNull() && m_size.isValid())
        dc.drawImage(QPoint(0, 0), Keyed(m_picture.copy(QRect(m_source, m_size)), kMagenta));
    DrawStateFrame(dc, r, m_check || isDown(), m_hover);
}

void CFlatButton::enterEvent(QEnterEvent* e) {
    if (!(QApplication::mouseButtons() & Qt::LeftButton)) m_hover = true;
    update();
    QPushButton::enterEvent(e);
}

void CFlatButton::leaveEvent(QEvent* e) {
    m_hover = false;
    update();
    QPushButton::leaveEvent(e);
}

CMyBtn::CMyBtn(QWidget* parent) : QPushButton(parent) {
    setAttribute(Qt::WA_Hover);
    SetCaptionColor(QColor());
}

// An invalid colour stands for the palette's. It is looked up now and stored, so a later palette
// change does not reach the caption until this is called again.
void CMyBtn::SetCaptionColor(QColor normal, QColor disabled, QColor hovered) {
    m_normal = normal.isValid() ? normal : palette().color(QPalette::ButtonText);
    m_disabled = disabled.isValid() ? disabled : palette().color(QPalette::Disabled, QPalette::WindowText);
    m_hovered = hovered.isValid() ? hovered : palette().color(QPalette::ButtonText);
    update();
}

void CMyBtn::SetEdgeColor(QColor colour) {
    m_edge = colour;
    update();
}

void CMyBtn::SetBkColor(QColor colour) {
    m_back = colour;
    update();
}

QColor CMyBtn::CaptionColor() const {
    // A disabled button keeps its disabled colour even under the mouse.
    if (!isEnabled()) return m_disabled;
    return m_hover ? m_hovered : m_normal;
}

void CMyBtn::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    const QRect r = rect();
    if (m_back.isValid()) dc.fillRect(r, m_back);
    if (m_edge.isValid()) {
        dc.setPen(m_edge);
        // A one-pixel pen makes drawRect cover one pixel more than the given width and height, so
        // the rectangle is reduced to keep the edge inside the button.
        dc.drawRect(r.adjusted(0, 0, -1, -1));
    }
    dc.setPen(CaptionColor());
    qzui::DrawCaption(dc, r, Qt::AlignCenter | Qt::TextSingleLine, text());
}

void CMyBtn::enterEvent(QEnterEvent* e) {
    m_hover = true;
    update();
    QPushButton::enterEvent(e);
}

void CMyBtn::leaveEvent(QEvent* e) {
    m_hover = false;
    update();
    QPushButton::leaveEvent(e);
}
