// The dialog base under every skinned dialog.
#include "qzui/SSDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "DlgCommon.h"
#include "qzui/IOHelpers.h"
#include "qzui/QZSkin.h"
#include "qzui/XPDrawing.h"

namespace qz::UI::Dialogs {

using namespace qzui;
using qz::Drawing::RoundRectRegion;
using qz::Drawing::XPCDC;
using qz::Drawing::XPRgn;

namespace {
constexpr int kEdge = 3;     // width of the sizing edges
constexpr int kCorner = 10;  // size of the sizing corners
}  // namespace

SSDialog::SSDialog(QWidget* parent) : QDialog(parent) {
    // Without a template the minimum is set here: 60 wide and 20 more than the skin's title
    // height. The template constructor leaves both fields as the class declares them.
    m_nMinWidth = 60;
    m_nMinHeight = CQZSkin::GetInstance()->m_nTitleHeight + 20;
    Init();
}

SSDialog::SSDialog(unsigned templateId, QWidget* parent) : QDialog(parent), m_nIDTemplate(templateId) { Init(); }

void SSDialog::Init() {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint);
    // Without tracking, Qt sends moves only while a button is down, and the edge cursors in
    // mouseMoveEvent would not appear.
    setMouseTracking(true);
    m_fontCaption.setFamilies({QStringLiteral("新宋体"), QStringLiteral("Noto Sans CJK SC")});
    m_fontCaption.setPointSize(10);
    m_strStartDir = qz::IO::Directory::GetCurrentDirectoryW();
    // Key presses meant for the dialog's controls pass here first.
    qApp->installEventFilter(this);
}

SSDialog::~SSDialog() = default;

bool SSDialog::Create() {
    if (m_bCreated) return true;
    // Raised early so that setVisible, if OnCreate calls it, sees the dialog as created and does
    // not come back here.
    m_bCreated = true;
    if (OnCreate() == -1) {
        m_bCreated = false;
        return false;
    }
    OnInitDialog();
    return true;
}

void SSDialog::setVisible(bool visible) {
    if (visible && !m_bCreated && !Create()) return;
    QDialog::setVisible(visible);
}

int SSDialog::DoModal() {
    if (!Create()) return -1;
    return exec();
}

bool SSDialog::DestroyWindow() {
    hide();
    // The object stays alive. The next show or DoModal runs OnCreate and OnInitDialog again, so
    // both must bear being run more than once.
    m_bCreated = false;
    return true;
}

// True tells eventFilter to swallow the key. As it stands, Enter and Escape therefore do not reach
// QDialog, which would press the default button or reject the dialog.
bool SSDialog::PreTranslateMessage(QObject*, QKeyEvent* e) {
    return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape;
}

bool SSDialog::OnCommand(int, int) { return false; }

bool SSDialog::OnMessage(uint32_t, uintptr_t, intptr_t, intptr_t*) { return false; }

bool SSDialog::event(QEvent* e) {
    if (!AsMessage(e)) return QDialog::event(e);
    return DispatchMessage(
        e, [this](int id, int code) { return OnCommand(id, code); },
        [this](uint32_t msg, uintptr_t w, intptr_t l, intptr_t* result) { return OnMessage(msg, w, l, result); });
}

// Installed on the application, so it sees events for other windows too and must narrow them to
// this dialog. isAncestorOf stops at window borders, which leaves the keys of a separate window
// opened from here alone.
bool SSDialog::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && (w == this || isAncestorOf(w))) return PreTranslateMessage(watched, static_cast<QKeyEvent*>(e));
    } else if (e->type() == QEvent::Enter) {
        // Over a control the cursor is the arrow (a control with a cursor of its own keeps it).
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w != this && isAncestorOf(w)) OnSetCursor(HTCLIENT);
    }
    return QDialog::eventFilter(watched, e);
}

// Works in screen coordinates with exclusive right and bottom. The edge strips are tested first,
// so they win over the corners: 2 pixels in from the left and top gives HTLEFT, 6 in from both
// gives HTTOPLEFT. A window narrower than the minimum offers no sizing.
int SSDialog::OnNcHitTest(const QPoint& screen) const {
    if (m_bNoHitTest) return HTCLIENT;
    const QRect g = frameGeometry();
    const int left = g.x(), top = g.y(), right = g.x() + g.width(), bottom = g.y() + g.height();
    if (g.width() < m_nMinWidth) return HTCLIENT;
    const int x = screen.x(), y = screen.y();
    if (x <= left + kEdge) return HTLEFT;
    if (x >= right - kEdge) return HTRIGHT;
    if (y <= top + kEdge) return HTTOP;
    if (y >= bottom - kEdge) return HTBOTTOM;
    if (x <= left + kCorner && y <= top + kCorner) return HTTOPLEFT;
    if (x >= right - kCorner && y <= top + kCorner) return HTTOPRIGHT;
    if (x <= left + kCorner && y >= bottom - kCorner) return HTBOTTOMLEFT;
    if (x >= right - kCorner && y >= bottom - kCorner) return HTBOTTOMRIGHT;
    return HTCLIENT;
}

void SSDialog::OnSetCursor(int hit) {
    Qt::CursorShape shape = Qt::ArrowCursor;
    switch (hit) {
        case HTLEFT:
        case HTRIGHT: shape = Qt::SizeHorCursor; break;
        case HTTOP:
        case HTBOTTOM: shape = Qt::SizeVerCursor; break;
        case HTTOPLEFT:
        case HTBOTTOMRIGHT: shape = Qt::SizeFDiagCursor; break;
        case HTTOPRIGHT:
        case HTBOTTOMLEFT: shape = Qt::SizeBDiagCursor; break;
        default: break;
    }
    // cursor() may report an inherited shape, so the attribute is checked as well. Skipping an
    // unchanged shape matters because this runs on each hover move.
    if (!testAttribute(Qt::WA_SetCursor) || cursor().shape() != shape) setCursor(shape);
}

// 0 means that the hit part does not size the window; OnNcLButtonDown relies on that and subtracts
// SC_SIZE again to get the WMSZ side.
unsigned SSDialog::SizingCommand(int hit) {
    switch (hit) {
        case HTLEFT: return SC_SIZE + WMSZ_LEFT;
        case HTRIGHT: return SC_SIZE + WMSZ_RIGHT;
        case HTTOP: return SC_SIZE + WMSZ_TOP;
        case HTTOPLEFT: return SC_SIZE + WMSZ_TOPLEFT;
        case HTTOPRIGHT: return SC_SIZE + WMSZ_TOPRIGHT;
        case HTBOTTOM: return SC_SIZE + WMSZ_BOTTOM;
        case HTBOTTOMLEFT: return SC_SIZE + WMSZ_BOTTOMLEFT;
        case HTBOTTOMRIGHT: return SC_SIZE + WMSZ_BOTTOMRIGHT;
        default: return 0;
    }
}

void SSDialog::OnNcLButtonDown(int hit, const QPoint& screen) {
    // Other parts are dropped.
    if (const unsigned command = SizingCommand(hit)) StartSizing(int(command - SC_SIZE), screen);
}

// A nonzero side marks sizing as under way. mouseMoveEvent works each new rectangle out from this
// starting geometry and pointer, so clamping in one move leaves no trace in the next.
void SSDialog::StartSizing(int side, const QPoint& screen) {
    m_nSizingSide = side;
    m_rcSizingStart = geometry();
    m_ptSizingStart = screen;
}

// Enforces the minimum on the proposed rectangle in place. The edge opposite the dragged one must
// hold still: with a minimum width of 60, a left edge dragged so that x is 270 and width 30 is put
// back to 270 + 30 - 60 = 240, and the right side stays at 300.
void SSDialog::OnSizing(int side, QRect& p) {
    m_bSizing = true;
    if (p.width() >= m_nMinWidth && p.height() >= m_nMinHeight) return;
    const bool narrow = p.width() < m_nMinWidth, low = p.height() < m_nMinHeight;
    const auto fixLeft = [&] { p.setLeft(p.x() + p.width() - m_nMinWidth); };
    const auto fixRight = [&] { p.setWidth(m_nMinWidth); };
    const auto fixTop = [&] { p.setTop(p.y() + p.height() - m_nMinHeight); };
    const auto fixBottom = [&] { p.setHeight(m_nMinHeight); };
    switch (side) {
        // A side takes its own dimension to the minimum whichever dimension was too small.
        case WMSZ_LEFT: fixLeft(); break;
        case WMSZ_RIGHT: fixRight(); break;
        case WMSZ_TOP: fixTop(); break;
        case WMSZ_BOTTOM: fixBottom(); break;
        // A corner moves the dragged edge of each dimension that is too small.
        case WMSZ_TOPLEFT:
            if (narrow) fixLeft();
            if (low) fixTop();
            break;
        case WMSZ_TOPRIGHT:
            if (narrow) fixRight();
            if (low) fixTop();
            break;
        case WMSZ_BOTTOMLEFT:
            if (narrow) fixLeft();
            if (low) fixBottom();
            break;
        case WMSZ_BOTTOMRIGHT:
            if (narrow) fixRight();
            if (low) fixBottom();
            break;
        default: break;
    }
}

void SSDialog::OnLButtonDown(const QPoint& client, const QPoint&) {
    // Only a press in the caption band, from y 1 up to m_nCaptureHeight - 1, starts a drag. The
    // client point is kept as the grip offset, which works because the frameless window's client
    // origin is its position.
    if (client.y() > 0 && client.y() < m_nCaptureHeight && !m_bNoDrag) {
        m_bDragging = true;
        m_nDragX = client.x();
        m_nDragY = client.y();
    }
}

void SSDialog::OnLButtonUp(const QPoint&) { m_bDragging = false; }

void SSDialog::OnMouseMove(const QPoint&, const QPoint& screen) {
    if (width() < m_nMinWidth || height() < m_nMinHeight) resize(m_nMinWidth, m_nMinHeight);
    if (m_bDragging) {
        // The press point stays under the cursor.
        const QPoint to = screen - QPoint(m_nDragX, m_nDragY);
        // OnMove is told only of real changes. Pressed at client (30, 10) with the pointer now at
        // screen (530, 310), the window goes to (500, 300).
        if (to != pos()) {
            move(to);
            OnMove(to.x(), to.y());
        }
    }
}

void SSDialog::OnLButtonDblClk(const QPoint&) {}

void SSDialog::OnMove(int, int) {}

void SSDialog::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QDialog::mousePressEvent(e);
    const QPoint screen = e->globalPosition().toPoint();
    m_ptCursor = screen;
    const int hit = OnNcHitTest(screen);
    if (hit != HTCLIENT) OnNcLButtonDown(hit, screen);
    else OnLButtonDown(e->position().toPoint(), screen);
    e->accept();
}

void SSDialog::mouseMoveEvent(QMouseEvent* e) {
    const QPoint screen = e->globalPosition().toPoint();
    m_ptCursor = screen;
    if (m_nSizingSide != 0) {
        // The distance is taken from the press, not from the previous move. Each case shifts just
        // the dragged edges, then OnSizing corrects the result before it is applied.
        const QPoint d = screen - m_ptSizingStart;
        QRect p = m_rcSizingStart;
        switch (m_nSizingSide) {
            case WMSZ_LEFT: p.setLeft(p.left() + d.x()); break;
            case WMSZ_RIGHT: p.setRight(p.right() + d.x()); break;
            case WMSZ_TOP: p.setTop(p.top() + d.y()); break;
            case WMSZ_BOTTOM: p.setBottom(p.bottom() + d.y()); break;
            case WMSZ_TOPLEFT: p.setTopLeft(p.topLeft() + d); break;
            case WMSZ_TOPRIGHT: p.setTopRight(p.topRight() + d); break;
            case WMSZ_BOTTOMLEFT: p.setBottomLeft(p.bottomLeft() + d); break;
            case WMSZ_BOTTOMRIGHT: p.setBottomRight(p.bottomRight() + d); break;
            default: break;
        }
        OnSizing(m_nSizingSide, p);
        if (p != geometry()) setGeometry(p);
        return;
    }
    // With a button down the cursor keeps its shape, so it does not change in the middle of a
    // drag.
    if (e->buttons() == Qt::NoButton) OnSetCursor(OnNcHitTest(screen));
    OnMouseMove(e->position().toPoint(), screen);
}

void SSDialog::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QDialog::mouseReleaseEvent(e);
    if (m_nSizingSide != 0) {
        m_nSizingSide = 0;
        return;
    }
    OnLButtonUp(e->position().toPoint());
}

void SSDialog::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QDialog::mouseDoubleClickEvent(e);
    // The second press of a double click is the double click itself: it starts no drag.
    m_bDragging = false;
    if (OnNcHitTest(e->globalPosition().toPoint()) == HTCLIENT) OnLButtonDblClk(e->position().toPoint());
}

void SSDialog::InitWndRect(int width, int height) {
    // A window nobody placed yet keeps it so: the window manager or the dialog places it.
    if (isWindow() && !testAttribute(Qt::WA_Moved)) resize(width, height);
    else setGeometry(x(), y(), width, height);
    update();
}

void SSDialog::MaxWnd() { detail::FillWorkArea(this); }

void SSDialog::DrawTitleBar(QPainter* dc, QRect& rect) {
    // One pixel in from the rectangle on the left, right and top; the height then comes from
    // m_nTitleBarHeight alone, whatever the rectangle's height.
    QRect r = rect.adjusted(1, 1, -1, -1);
    r.setHeight(m_nTitleBarHeight);
    XPCDC::FillRgn(dc, XPRgn::CreateTopRoundRectRgn(r, 5), CQZSkin::GetInstance()->m_clrFrameBoard);
}

void SSDialog::DrawBackGround(QPainter* dc, QRect& rect) {
    // The same radius of 5 as in SetShape, so the filled shape and the window mask agree at the
    // corners.
    const QRegion shape = m_bRoundRect ? RoundRectRegion(rect, 5, 5) : QRegion(rect);
    XPCDC::FillRgn(dc, shape, CQZSkin::GetInstance()->m_clrMainDlgBk);
}

void SSDialog::DrawRectFrame(QPainter* dc, QRect& rect) { detail::DrawSkinFrame(dc, rect); }

void SSDialog::SetShape() {
    const QRegion shape = RoundRectRegion(rect(), 5, 5);
    if (mask() != shape) setMask(shape);
}

}  // namespace qz::UI::Dialogs
