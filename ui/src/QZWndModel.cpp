// The skinned top-level window base.
#include "qzui/QZWndModel.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QWindow>

#include "DlgCommon.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/XPDrawing.h"

using namespace qzui;
using namespace qzui::detail;
using namespace qz::UI::Dialogs;

// The parent argument is dropped and the window is made without one, so no Qt parent will delete
// it: whoever creates it must see to its lifetime.
CQZWndModel::CQZWndModel(QWidget*) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {}

CQZWndModel::~CQZWndModel() = default;

SysButtons CQZWndModel::Buttons() {
    return SysButtons{m_btnMin, m_btnMax, m_btnClose, m_btnRestore, m_nSysBtnStyle,
                      [this](const QRect& r) { return ChangeRect(r); }};
}

bool CQZWndModel::Create() {
    if (m_bCreated) return true;
    // Set before OnCreate runs, so a show made from inside it does not start creation a second
    // time. A result of -1 takes the flag back, and the next show or Create tries again.
    m_bCreated = true;
    if (OnCreate() == -1) {
        m_bCreated = false;
        return false;
    }
    return true;
}

void CQZWndModel::setVisible(bool visible) {
    if (visible && !m_bCreated && !Create()) return;
    QWidget::setVisible(visible);
}

int CQZWndModel::OnCreate() {
    Buttons().Create(this, true);
    return 0;
}

bool CQZWndModel::event(QEvent* e) {
    // Events that AsMessage recognises go to OnCommand or OnMessage, the rest to Qt. OnCommand
    // returns true only for the system button ids it acts on.
    if (!AsMessage(e)) return QWidget::event(e);
    return DispatchMessage(
        e, [this](int id, int code) { return OnCommand(id, code); },
        [this](uint32_t msg, uintptr_t w, intptr_t l, intptr_t* result) { return OnMessage(msg, w, l, result); });
}

bool CQZWndModel::OnCommand(int id, int) {
    switch (id) {
        case IDC_SYSBTN_MIN: OnBnClickedSysMin(); return true;
        case IDC_SYSBTN_MAX:
        case IDC_SYSBTN_RESTORE: OnBnClickedSysMax(); return true;
        case IDC_SYSBTN_CLOSE: OnBnClickedSysClose(); return true;
        default: return false;
    }
}

bool CQZWndModel::OnMessage(uint32_t, uintptr_t, intptr_t, intptr_t*) { return false; }

QRect CQZWndModel::ChangeRect(QRect rect) { return ChangeSkinRect(this->rect(), rect); }

// The painter is borrowed, not owned: paintEvent passes the stored pointer to DoPaint at each
// later paint, so it must stay valid until it is replaced.
void CQZWndModel::SetPaintDcRect(QPainter* dc, QRect rect) {
    m_pPaintDC = dc;
    m_rcPaint = rect;
}

void CQZWndModel::DoSize() {
    if (!m_bHasTitle) return;
    Buttons().PlaceAll();
}

void CQZWndModel::paintEvent(QPaintEvent*) { DoPaint(m_pPaintDC); }

void CQZWndModel::DoPaint(QPainter* dc) {
    // Declared outside the inner block because the shape below needs it after the pass has ended.
    QRect area;
    {
        PaintPass pass(this, dc, m_rcPaint);
        area = pass.area;
        DrawBackGround(pass.dc, pass.area);
        DoSize();
        int offset = 0;
        if (m_nTitleImage != 0 && m_bHasTitle) {
            // The bits map onto the dialogs' caption kinds, the lowest bit first.
            const int kind = (m_nTitleImage & 0x001) ? 1 : (m_nTitleImage & 0x010) ? 16 : (m_nTitleImage & 0x100) ? 256 : 4096;
            offset = DrawCaptionImage(pass.dc, kind);
        }
        if (m_bHasTitle) DrawCaptionText(pass.dc, windowTitle(), offset);
        if (!m_bNoFrameBorder) DrawRectFrame(pass.dc, pass.area);
        DoSize();
    }
    if (m_bRoundRect) {
        const QRegion shape = qz::Drawing::RoundRectRegion(area, 5, 5);
        // Changing the mask during a paint can bring on another paint, so an unchanged shape is
        // left alone.
        if (mask() != shape) setMask(shape);
    }
}

void CQZWndModel::DrawBackGround(QPainter* dc, QRect& rect) {
    // Both 0 and QZ_CLR_NONE in m_clrWndBk mean that the skin's colour applies; if that is
    // QZ_CLR_NONE too, nothing is filled.
    const COLORREF colour =
        (m_clrWndBk != 0 && m_clrWndBk != QZ_CLR_NONE) ? m_clrWndBk : CQZSkin::GetInstance()->m_clrNormalBack;
    if (colour != QZ_CLR_NONE) dc->fillRect(rect, QZColorToQColor(colour));
}

void CQZWndModel::DrawRectFrame(QPainter* dc, QRect& rect) { DrawSkinFrame(dc, rect); }

void CQZWndModel::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    // The whole client area is a caption: the platform moves the window where it can.
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    // Fallback when the platform will not move the window: the offset from window corner to
    // pointer is kept. Pressed at (130, 110) with the window at (100, 100), it is (30, 10), and a
    // pointer at (230, 160) moves the window to (200, 150).
    m_bMoving = true;
    m_ptMoveOffset = e->globalPosition().toPoint() - pos();
}

void CQZWndModel::mouseMoveEvent(QMouseEvent* e) {
    if (m_bMoving) move(e->globalPosition().toPoint() - m_ptMoveOffset);
    QWidget::mouseMoveEvent(e);
}

void CQZWndModel::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) m_bMoving = false;
    QWidget::mouseReleaseEvent(e);
}

void CQZWndModel::changeEvent(QEvent* e) {
    if (LeftMinimised(this, e)) m_bMinimized = false;
    QWidget::changeEvent(e);
}

void CQZWndModel::OnBnClickedSysMin() {
    showMinimized();
    m_bMinimized = true;
}

void CQZWndModel::OnBnClickedSysMax() {
    // Unlike the dialogs, the command acts without a maximise button too.
    Buttons().ToggleMaximised(this, m_bMaximized, m_rcRestore, [this] { FillWorkArea(this); });
}

// Queued, so the window closes from the event loop after the button's click handling has returned,
// not in the middle of it.
void CQZWndModel::OnBnClickedSysClose() { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); }
