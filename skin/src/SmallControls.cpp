// The small skinned controls.
#include "skin/SmallControls.h"

#include <QApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

#include "SkinFont.h"
#include "qzui/Caption.h"
#include "qzui/IOHelpers.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/SearchEdit.h"

namespace {

// A missing file gives a null pixmap, which CEditEx::paintEvent tests for before it draws the
// icon.
QPixmap LoadCancelIcon() {
    QPixmap icon;
    icon.load(qz::IO::Directory::GetAppPath() + QStringLiteral("/Res/DOCSHELF/Cancel.ico"));
    return icon;
}

// The member pointer lets one function read whichever colour field the caller names. The fallback
// is used both when no skin is loaded and when the skin holds QZ_CLR_NONE in that field.
COLORREF SkinColour(COLORREF CQZSkin::*member, COLORREF fallback) {
    const CQZSkin* skin = CQZSkin::m_pSkin.load();
    const COLORREF c = skin ? skin->*member : QZ_CLR_NONE;
    return c == QZ_CLR_NONE ? fallback : c;
}

// A caption on one line, its mnemonic underlined.
void DrawTextLine(QPainter& p, const QRect& rect, const QString& text) {
    qzui::DrawCaption(p, rect, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine), text);
}

}  // namespace

// ---------------------------------------------------------------------------- CCheckBoxEx

CCheckBoxEx::CCheckBoxEx(QWidget* parent) : QCheckBox(parent) {
    setFont(skin::detail::SkinNormalFont(this));
    // QAbstractButton emits clicked after nextCheckState, so OnClicked runs after any change of
    // state, while m_origin still holds what the current event handler set.
    connect(this, &QAbstractButton::clicked, this, &CCheckBoxEx::OnClicked);
}

CCheckBoxEx::~CCheckBoxEx() = default;

void CCheckBoxEx::mousePressEvent(QMouseEvent* event) {
    m_origin = event->position().x() < kBoxWidth ? Origin::Box : Origin::Label;
    QCheckBox::mousePressEvent(event);
}

void CCheckBoxEx::mouseReleaseEvent(QMouseEvent* event) {
    // The click's own origin decides, never where the pointer is afterwards.
    m_origin = event->position().x() < kBoxWidth ? Origin::Box : Origin::Label;
    // The base class calls nextCheckState and emits clicked inside this call, so m_origin must be
    // set before it. The reset afterwards makes a later click() from code count as Keyboard, which
    // toggles the state like a click on the box.
    QCheckBox::mouseReleaseEvent(event);
    m_origin = Origin::Keyboard;
}

void CCheckBoxEx::keyPressEvent(QKeyEvent* event) {
    m_origin = Origin::Keyboard;
    QCheckBox::keyPressEvent(event);
}

// Leaving out the base call keeps the check state, yet clicked is still emitted, so OnClicked can
// report a click on the label.
void CCheckBoxEx::nextCheckState() {
    // A click on the label is a link: the state stays.
    if (!m_bWholeClick && m_origin == Origin::Label) return;
    QCheckBox::nextCheckState();
}

// With m_bWholeClick the receiver gets WM_CHECKBOXEX_BOX and then WM_COMMAND with the control id;
// without a receiver the parent gets WM_COMMAND alone. Otherwise the origin picks one message:
// Label gives WM_COMMAND, Box and Keyboard give WM_CHECKBOXEX_BOX, and nothing is posted without a
// receiver.
void CCheckBoxEx::OnClicked() {
    const uintptr_t id = uintptr_t(qzui::GetDlgCtrlID(this));
    if (m_bWholeClick) {
        if (m_pRcvWnd) {
            qzui::PostMessageTo(m_pRcvWnd, skin::WM_CHECKBOXEX_BOX);
            qzui::PostMessageTo(m_pRcvWnd, qzui::WM_COMMAND, id, 0);
        } else if (parentWidget()) {
            qzui::PostMessageTo(parentWidget(), qzui::WM_COMMAND, id, 0);
        }
        return;
    }
    if (!m_pRcvWnd) return;
    if (m_origin == Origin::Label)
        qzui::PostMessageTo(m_pRcvWnd, qzui::WM_COMMAND, id, 0);
    else
        qzui::PostMessageTo(m_pRcvWnd, skin::WM_CHECKBOXEX_BOX);
}

void CCheckBoxEx::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionButton opt;
    opt.initFrom(this);
    const int iw = style()->pixelMetric(QStyle::PM_IndicatorWidth, &opt, this);
    const int ih = style()->pixelMetric(QStyle::PM_IndicatorHeight, &opt, this);
    const QRect box(0, 0, 15, height());
    // The indicator is centred in a 15-pixel column at the left. A 13 by 13 indicator in a control
    // 21 pixels high lands at x 1, y 4.
    opt.rect = QRect(box.x() + (box.width() - iw) / 2, (height() - ih) / 2, iw, ih);
    opt.state |= isChecked() ? QStyle::State_On : QStyle::State_Off;
    if (isDown()) opt.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &p, this);
    p.setFont(font());
    p.setPen(isEnabled() ? QColor(0, 0, 0) : QColor(128, 128, 128));
    // The text starts at kBoxWidth, the same constant that separates box from label in the mouse
    // handlers, so what is seen matches what is clicked.
    DrawTextLine(p, rect().adjusted(kBoxWidth, 0, 0, 0), text());
}

// ---------------------------------------------------------------------------- CRadioButton

CRadioButton::CRadioButton(QWidget* parent) : QRadioButton(parent) { setFont(skin::detail::SkinNormalFont(this)); }

CRadioButton::~CRadioButton() = default;

void CRadioButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionButton opt;
    opt.initFrom(this);
    const int iw = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &opt, this);
    const int ih = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, &opt, this);
    opt.rect = QRect(0, (height() - ih) / 2, iw, ih);
    // The glyph shows the check state (and the press while the button is held).
    opt.state |= isChecked() ? QStyle::State_On : QStyle::State_Off;
    if (isDown()) opt.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_IndicatorRadioButton, &opt, &p, this);
    p.setFont(font());
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    // Here the text position follows the style's indicator width: a 16-pixel glyph puts the text
    // at x 20.
    DrawTextLine(p, rect().adjusted(iw + 4, 0, 0, 0), text());
}

// ---------------------------------------------------------------------------- CEditEx

CEditEx::CEditEx(QWidget* parent) : QLineEdit(parent), m_hCursor(Qt::IBeamCursor) {
    setFrame(false);
    setFont(skin::detail::SkinNormalFont(this));
    // Without tracking, move events arrive only while a button is held, and the cursor could not
    // change on plain hovering over the cancel area.
    setMouseTracking(true);
    // The margins keep the text clear of the 2-pixel frame that paintEvent draws.
    setTextMargins(3, 2, 3, 2);
    // The background is drawn by the control; the text goes over it.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    setCursor(m_hCursor);
}

CEditEx::~CEditEx() = default;

void CEditEx::SetHasCancel(bool hasCancel) {
    if (!hasCancel) return;
    m_bCancel = 1;
    m_hCancelIcon = LoadCancelIcon();
    update();
}

// A file and a bitmap id exclude each other. LoadBk looks at the id first, so an id left over from
// the other overload would hide the new path.
void CEditEx::InitBkImage(const QString& path) {
    m_nBkId = 0;
    m_strBkModule.clear();
    m_strBkPath = path;
    update();
}

// The image is looked up at paint time as "<module>/<id>.bmp", under ":/skin" when no module is
// given. An id of 0 counts as no bitmap.
void CEditEx::InitBkImage(const QString& module, unsigned bitmapId) {
    m_nBkId = bitmapId;
    m_strBkModule = module;
    m_strBkPath.clear();
    update();
}

// True means that at least one of the listed characters was found; an empty text gives false.
bool CEditEx::DetectionIllegalCharacters(const QString& text) {
    static const QString illegal = QStringLiteral("'|><");
    return std::any_of(text.begin(), text.end(), [](QChar c) { return illegal.contains(c); });
}

QRect CEditEx::CancelRect(const QRect& client) { return CEditFilter::CancelRect(client); }

// Covers a width with a bitmap whose outer 3 columns on each side are fixed and whose middle is
// repeated, not scaled. A bitmap 10 wide on a width of 12 gives {0,0,3}, {3,3,4}, {7,3,2} and
// {9,7,3}. A bitmap of 6 columns or fewer has no middle and yields no pieces; a width of 3 or less
// gets just the left cap.
std::vector<QZBkPiece> CEditEx::StretchPieces(int bitmapWidth, int width) {
    std::vector<QZBkPiece> pieces;
    const int middle = bitmapWidth - 6;
    if (middle <= 0 || width <= 0) return pieces;
    pieces.push_back({0, 0, std::min(3, width)});
    const int end = width - 3;
    // The last tile is cut to end - x, so that it stops where the right cap begins.
    for (int x = 3; x < end; x += middle) pieces.push_back({x, 3, std::min(middle, end - x)});
    if (width > 3) pieces.push_back({end, bitmapWidth - 3, 3});
    return pieces;
}

// The image is decoded again on each call, so changing the source needs no cache to be cleared. No
// source and a failed read both come back as a null image.
QImage CEditEx::LoadBk() const {
    if (m_nBkId) {
        const QString module = m_strBkModule.isEmpty() ? QStringLiteral(":/skin") : m_strBkModule;
        return QImage(module + u'/' + QString::number(m_nBkId) + QStringLiteral(".bmp"));
    }
    if (!m_strBkPath.isEmpty()) {
        QImageReader reader(m_strBkPath);
        return reader.read();
    }
    return QImage();
}

bool CEditEx::DrawBk(QPainter* dc) {
    const QImage bk = LoadBk();
    if (bk.isNull()) return false;
    if (!m_bStretch) {
        // The control takes the bitmap's size. The comparison stops further resizing from paint
        // events once the two agree.
        if (size() != bk.size()) resize(bk.size());
        dc->drawImage(0, 0, bk);
        return true;
    }
    // In stretch mode just the height follows the bitmap; the width stays as laid out and is
    // filled by the pieces.
    if (height() != bk.height()) resize(width(), bk.height());
    for (const QZBkPiece& piece : StretchPieces(bk.width(), width()))
        dc->drawImage(QPoint(piece.destX, 0), bk, QRect(piece.srcX, 0, piece.width, bk.height()));
    return true;
}

void CEditEx::paintEvent(QPaintEvent* event) {
    {
        // The inner scope ends this painter before QLineEdit::paintEvent opens its own, since a
        // widget can have one active painter at a time.
        QPainter p(this);
        const QRect client = rect();
        p.fillRect(client, QApplication::palette().color(QPalette::Active, QPalette::Base));
        // The 2-pixel frame in "btn.frame".
        QPen pen(QZColorToQColor(SkinColour(&CQZSkin::m_clrBtnFrame, QZ_RGB(128, 128, 128))));
        pen.setWidth(2);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A 2-pixel pen is centred on its path, so the rectangle is moved in by one. In a control
        // 100 wide the path runs from 1 to 99 and the frame fills the two outermost columns on
        // each side.
        p.drawRect(client.adjusted(1, 1, -1, -1));
        // The icon starts at width - 17 and is 16 wide, which leaves one free column at the right.
        // The mouse handlers use CancelRect instead, so moving the icon means checking both.
        if (!m_hCancelIcon.isNull()) p.drawPixmap(QRect(client.right() + 1 - 17, 0, 16, 16), m_hCancelIcon);
        DrawBk(&p);
    }
    QLineEdit::paintEvent(event);
}

void CEditEx::mouseMoveEvent(QMouseEvent* event) {
    const bool overCancel = m_bCancel && CancelRect(rect()).contains(event->position().toPoint());
    setCursor(overCancel ? QCursor(Qt::ArrowCursor) : m_hCursor);
    // While the left button is held, a drag may change the selection, so the hand-drawn background
    // is painted again as well.
    if (m_bPressed) update();
    QLineEdit::mouseMoveEvent(event);
}

void CEditEx::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The receiver is told before the base class handles the press. The press is still passed
        // on, so QLineEdit also places its text cursor.
        if (m_bCancel && m_pRcvWnd && CancelRect(rect()).contains(event->position().toPoint()))
            qzui::SendMessageTo(m_pRcvWnd, skin::WM_EDITEX_CANCEL);
        update();
        m_bPressed = 1;
    }
    QLineEdit::mousePressEvent(event);
}

void CEditEx::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_bPressed = 0;
    QLineEdit::mouseReleaseEvent(event);
}

// Selects the whole text where QLineEdit would select a word, hence no base call. Qt delivers the
// second press of a double click here and not to mousePressEvent, so it neither sends
// WM_EDITEX_CANCEL nor sets m_bPressed.
void CEditEx::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        selectAll();
        return;
    }
    QLineEdit::mouseDoubleClickEvent(event);
}

void CEditEx::keyPressEvent(QKeyEvent* event) {
    // Keys without text, such as the arrows, and combinations with Ctrl or Alt do not count as
    // typing. The notice goes out before the base class changes the text.
    const bool character = !event->text().isEmpty() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (character) {
        update();
        if (m_pRcvWnd) qzui::PostMessageTo(m_pRcvWnd, skin::WM_EDITEX_CHAR);
    }
    QLineEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------------------- CPicture

CPicture::CPicture() = default;

CPicture::~CPicture() { FreePicture(); }

// The result points to the member m_image, so its content lasts until the next load or
// FreePicture. The old picture is dropped first; after a failed load the object is empty and
// nullptr is returned.
const QImage* CPicture::LoadPicture(const QString& path) {
    FreePicture();
    if (path.isEmpty()) return nullptr;
    // By the file's suffix first: a reader that guesses the format loads every image plug-in.
    QImageReader bySuffix(path, QFileInfo(path).suffix().toLower().toLatin1());
    // With detection off, just the format named by the suffix is tried. A JPEG file called "a.png"
    // fails here and is read by the detecting reader below.
    bySuffix.setAutoDetectImageFormat(false);
    // Applies the orientation stored in the file's metadata, so width and height are those of the
    // upright picture.
    bySuffix.setAutoTransform(true);
    QImage image = bySuffix.read();
    if (image.isNull()) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        image = reader.read();
    }
    if (image.isNull()) return nullptr;
    m_image = std::move(image);
    return &m_image;
}

const QImage* CPicture::LoadPicture(const QString& path, QPainter* dc) {
    const QImage* handle = LoadPicture(path);
    if (handle && dc) dc->drawImage(0, 0, *handle);
    return handle;
}

// A width or height of -1 means the picture's own size in that direction; other values scale it
// without keeping the proportions. Returns 1 if drawn, 0 without a picture or painter.
int CPicture::DrawPicture(QPainter* dc, long x, long y, long width, long height) {
    if (m_image.isNull() || !dc) return 0;
    const long w = width == -1 ? m_image.width() : width;
    const long h = height == -1 ? m_image.height() : height;
    dc->drawImage(QRect(int(x), int(y), int(w), int(h)), m_image);
    return 1;
}

long CPicture::_GetWidth() const { return m_image.isNull() ? 0 : m_image.width(); }
long CPicture::_GetHeight() const { return m_image.isNull() ? 0 : m_image.height(); }
// Painting on this device changes the stored picture itself, and later DrawPicture calls show the
// change.
QPaintDevice* CPicture::_GetDC() { return m_image.isNull() ? nullptr : &m_image; }
const QImage* CPicture::_GetHandle() const { return m_image.isNull() ? nullptr : &m_image; }
void CPicture::FreePicture() { m_image = QImage(); }

// ---------------------------------------------------------------------------- CImageButton

CImageButton::CImageButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    qzui::SendCommandOnClick(this);
}

CImageButton::~CImageButton() = default;

void CImageButton::SetButtonImage(const QString& path) {
    m_strImagePath = path;
    BeforeDrawFace(path);
}

// Loads the picture ahead of painting, so paint events do not read the file. If the load fails,
// DrawFace still draws the frame.
void CImageButton::BeforeDrawFace(const QString& path) {
    m_picture.FreePicture();
    m_picture.LoadPicture(path);
    update();
}

void CImageButton::SetSelected(int selected) {
    if (selected == m_nSelected) return;
    m_nSelected = selected;
    update();
}

// A stored 0 means that no colour was set and gives kDefaultFrame, for the selected and the normal
// frame alike.
COLORREF CImageButton::FrameColour() const {
    const COLORREF c = m_nSelected ? m_clrSelectedFrame : m_clrFrame;
    return c == 0 ? kDefaultFrame : c;
}

void CImageButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DrawFace(&p, m_strImagePath);
}

// The path just tells whether a picture is wanted; the pixels come from m_picture, loaded earlier
// by BeforeDrawFace.
void CImageButton::DrawFace(QPainter* dc, const QString& path) {
    const QRect client = rect();
    if (!path.isEmpty()) {
        // The inset applies to all four sides: 3 on a 100 by 60 button gives a 94 by 54 picture at
        // (3, 3).
        const int inset = m_nPicDefrect;
        m_picture.DrawPicture(dc, inset, inset, client.width() - 2 * inset, client.height() - 2 * inset);
    }
    dc->setPen(QZColorToQColor(FrameColour()));
    dc->setBrush(Qt::NoBrush);
    // Two nested one-pixel outlines make a 2-pixel frame. drawRect reaches one pixel past the
    // rectangle's width and height, hence the extra -1 at the right and bottom.
    dc->drawRect(client.adjusted(0, 0, -1, -1));
    dc->drawRect(client.adjusted(1, 1, -2, -2));
}

void CImageButton::mouseDoubleClickEvent(QMouseEvent* event) {
    if (m_bParentNeedDBClick && parentWidget()) qzui::PostMessageTo(parentWidget(), skin::WM_LBUTTONDBLCLK, 0, 0);
    // QWidget's default handling treats a double click as another press, so the button still
    // reacts after the parent was told.
    QPushButton::mouseDoubleClickEvent(event);
}

// ---------------------------------------------------------------------------- CListButton

CListButton::CListButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    qzui::SendCommandOnClick(this);
}

CListButton::~CListButton() = default;

// repaint() draws at once, without waiting for the event loop.
void CListButton::SetActive(int active) {
    m_nActive = active;
    repaint();
}

void CListButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect client = rect();
    p.fillRect(client, Qt::white);
    const COLORREF fill = m_nActive ? SkinColour(&CQZSkin::m_clrDocshelfBtnActive, QZ_RGB(220, 232, 250))
                                    : SkinColour(&CQZSkin::m_clrDocshelfBtnNormal, QZ_RGB(244, 244, 244));
    // Inset by one pixel, so the white fill below stays visible as a border.
    p.fillRect(client.adjusted(1, 1, -1, -1), QZColorToQColor(fill));
    // The copy is taken at the first paint without m_pFont; a later setFont on the widget no
    // longer changes the text.
    if (!m_pFont && !m_bOwnFont) {
        // Without a font given, the window's own one, remembered from then on.
        m_ownFont = font();
        m_bOwnFont = true;
    }
    p.setFont(m_pFont ? *m_pFont : m_ownFont);
    p.setPen(QZColorToQColor(m_nActive ? kActiveText : kNormalText));
    DrawTextLine(p, client.adjusted(10, 0, 0, 0), text());
}
