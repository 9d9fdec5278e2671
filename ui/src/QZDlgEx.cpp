// The skinned dialog with its own system buttons.
#include "qzui/QZDlgEx.h"

#include <QMetaObject>
#include <QResizeEvent>

#include "DlgCommon.h"
#include "qzui/IOHelpers.h"
#include "qzui/QZSkin.h"

namespace qz::UI::Dialogs {

using namespace qzui::detail;

namespace {
QColor Colour(COLORREF c) { return QZColorToQColor(c); }
}  // namespace

CQZDlgEx::CQZDlgEx(QWidget* parent) : SSDialog(parent), m_pPicture(std::make_unique<CBkPicture>()) {
    SetRoundRect(true);
}

CQZDlgEx::CQZDlgEx(unsigned templateId, QWidget* parent)
    : SSDialog(templateId, parent), m_pPicture(std::make_unique<CBkPicture>()) {
    SetRoundRect(true);
}

CQZDlgEx::~CQZDlgEx() = default;

// Built anew on each call, so a changed style is picked up. The lambda holds this, so the result
// must not outlive the dialog.
SysButtons CQZDlgEx::Buttons() {
    return SysButtons{m_btnMin, m_btnMax, m_btnClose, m_btnRestore, m_nSysBtnStyle,
                      [this](const QRect& r) { return ChangeRect(r); }};
}

// Both 0 and QZ_CLR_NONE mean no colour of the dialog's own: DrawBackGround then turns to the
// skin's colour, and the brush is left as it was.
void CQZDlgEx::SetWndBkColor(COLORREF colour) {
    m_clrWndBk = colour;
    if (colour != 0 && colour != QZ_CLR_NONE) m_hWndBkBrush = QBrush(Colour(colour));
    ApplyCtlColors();
}

// A style without the maximise bit clears the hit flag; a later style with the bit does not set it
// again here.
void CQZDlgEx::SetSysbtnStyle(int style) {
    m_nSysBtnStyle = style;
    if (!(style & SYSBTN_STYLE_MAX)) SetHitFlag(false);
}

// The dialog's own brush goes before the skin's. Other control kinds keep the palette's window
// brush.
QBrush CQZDlgEx::OnCtlColor(unsigned kind) const {
    if (kind != CTLCOLOR_BTN && kind != CTLCOLOR_DLG && kind != CTLCOLOR_STATIC) return palette().brush(QPalette::Window);
    if (m_hWndBkBrush.style() != Qt::NoBrush) return m_hWndBkBrush;
    return CQZSkin::GetInstance()->m_hMainDlgBkBrush;
}

void CQZDlgEx::ApplyCtlColors() {
    // Controls that fill their background take the dialog's colour.
    const QBrush brush = OnCtlColor(CTLCOLOR_DLG);
    // With neither brush set, the palette stays as it is.
    if (brush.style() == Qt::NoBrush) return;
    QPalette pal = palette();
    pal.setBrush(QPalette::Window, brush);
    setPalette(pal);
}

int CQZDlgEx::OnCreate() {
    if (SSDialog::OnCreate() == -1) return -1;
    m_strAppDir = qz::IO::Directory::GetAppPath();
    return 0;
}

bool CQZDlgEx::OnInitDialog() {
    SSDialog::OnInitDialog();
    CQZSkin* skin = CQZSkin::GetInstance();
    // An empty skin path replaces the dialog's own only when a skin set other than 0 is chosen.
    if (!skin->m_strSkinBkPath.isEmpty() || skin->m_nSkinSet != 0) m_strBkPath = skin->m_strSkinBkPath;
    const SysButtons buttons = Buttons();
    buttons.Create(this, true);
    if (m_nSysBtnStyle & SYSBTN_STYLE_MIN) setWindowIcon(skin->m_hToolbarIcon);
    SetCaptureHeight(skin->m_nTitleHeight);
    ApplyCtlColors();
    return true;
}

bool CQZDlgEx::DestroyWindow() {
    const SysButtons buttons = Buttons();
    buttons.Destroy();
    return SSDialog::DestroyWindow();
}

// Maximise and restore share one handler, since it toggles between the two states.
bool CQZDlgEx::OnCommand(int id, int code) {
    switch (id) {
        case IDC_SYSBTN_MIN: OnBnClickedSysMin(); return true;
        case IDC_SYSBTN_MAX:
        case IDC_SYSBTN_RESTORE: OnBnClickedSysMax(); return true;
        case IDC_SYSBTN_CLOSE: OnBnClickedSysClose(); return true;
        default: return SSDialog::OnCommand(id, code);
    }
}

QRect CQZDlgEx::ChangeRect(QRect rect) { return ChangeSkinRect(this->rect(), rect); }

void CQZDlgEx::SetPaintDcRect(QPainter* dc, QRect rect) {
    m_pPaintDC = dc;
    m_rcPaint = rect;
}

void CQZDlgEx::paintEvent(QPaintEvent*) { DoPaint(m_pPaintDC); }

// Keeps the painter and replaces only the area, so the next paint covers the new size.
void CQZDlgEx::resizeEvent(QResizeEvent* e) {
    SSDialog::resizeEvent(e);
    SetPaintDcRect(m_pPaintDC, rect());
    update();
}

void CQZDlgEx::changeEvent(QEvent* e) {
    if (LeftMinimised(this, e)) m_bMinimized = false;
    SSDialog::changeEvent(e);
}

// Later steps draw over earlier ones, so the frame comes last and stays visible over the dialog's
// own drawing. The inner block destroys the pass before SetShape runs.
void CQZDlgEx::DoPaint(QPainter* dc) {
    {
        PaintPass pass(this, dc, m_rcPaint);
        DrawBackGround(pass.dc, pass.area);
        const int offset = DrawCaptionImage(pass.dc, m_nTitleImage);
        // The value 4097 leaves out the caption text; otherwise the text starts from the offset
        // that the image step returned.
        if (m_nTitleImage != 4097) DrawCaptionText(pass.dc, windowTitle(), offset);
        DoOwnDraw(pass.dc, pass.area);
        DoSize();
        if (!m_bNoFrame) DrawRectFrame(pass.dc, pass.area);
    }
    if (!m_bNoFrame) SetShape();
}

// The dialog's own colour covers the whole area, title band included. The skin's normal colour
// starts below the band: with a title height of 30 and an area 300 high from 0, it fills 270 rows
// from row 30.
void CQZDlgEx::DrawBackGround(QPainter* dc, QRect& rect) {
    const CQZSkin* skin = CQZSkin::GetInstance();
    const int title = skin->m_nTitleHeight;
    if (skin->m_clrMainDlgBk != QZ_CLR_NONE)
        dc->fillRect(QRect(rect.x(), rect.y(), rect.width(), title), Colour(skin->m_clrMainDlgBk));
    if (m_clrWndBk != 0 && m_clrWndBk != QZ_CLR_NONE) {
        dc->fillRect(rect, Colour(m_clrWndBk));
    } else if (skin->m_clrNormalBack != QZ_CLR_NONE) {
        const int bottom = rect.y() + rect.height();
        dc->fillRect(QRect(rect.x(), title, rect.width(), bottom - title), Colour(skin->m_clrNormalBack));
    }
}

// QRect::bottom() is the last row inside the rectangle, hence the + 1: for rows 0 to 299 and a
// height of 40 the band starts at row 260.
void FillBottomBand(QPainter* dc, const QRect& rect, int height) {
    const CQZSkin* skin = CQZSkin::GetInstance();
    if (!dc || !skin || skin->m_clrDlgBottomBk == QZ_CLR_NONE) return;
    dc->fillRect(QRect(rect.left(), rect.bottom() - height + 1, rect.width(), height), Colour(skin->m_clrDlgBottomBk));
}

void CQZDlgEx::DoSize() {
    const SysButtons buttons = Buttons();
    buttons.PlaceAll();
}

void CQZDlgEx::OnBnClickedSysMin() {
    showMinimized();
    m_bMinimized = true;
}

// Without a created maximise button nothing happens, which also covers the double click on the
// title.
void CQZDlgEx::OnBnClickedSysMax() {
    if (!m_btnMax.IsWindow()) return;
    Buttons().ToggleMaximised(this, m_bMaximized, m_rcRestore, [this] { MaxWnd(); });
}

// Queued, so the button's click handler has returned before the dialog closes.
void CQZDlgEx::OnBnClickedSysClose() { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); }

void CQZDlgEx::changeskin() {
    const SysButtons buttons = Buttons();
    buttons.ReloadTips();
}

void CQZDlgEx::ChangeBkPath() {
    m_strBkPath = CQZSkin::GetInstance()->m_strSkinBkPath;
    m_pPicture->Release();
}

void CQZDlgEx::ShowPicture(QPainter* dc, const QString& path, int x, int y, int cx, int cy) {
    m_pPicture->Show(dc, path, x, y, cx, cy);
}

// The flag is set before the base handler runs, so whatever that sets off already sees the button
// as down.
void CQZDlgEx::OnLButtonDown(const QPoint& client, const QPoint& screen) {
    m_bLButtonDown = true;
    setFocus();
    SSDialog::OnLButtonDown(client, screen);
}

void CQZDlgEx::OnLButtonUp(const QPoint& client) {
    m_bLButtonDown = false;
    SSDialog::OnLButtonUp(client);
}

// Only the title strip reacts; the base handler is not called for a double click.
void CQZDlgEx::OnLButtonDblClk(const QPoint& client) {
    if (client.y() < CQZSkin::GetInstance()->m_nTitleHeight) OnBnClickedSysMax();
}

}  // namespace qz::UI::Dialogs
