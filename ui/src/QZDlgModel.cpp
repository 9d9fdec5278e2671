// The skin-built dialog model.
#include "qzui/QZDlgModel.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QResizeEvent>
#include <QScreen>

#include "DlgCommon.h"
#include "qzui/IOHelpers.h"
#include "qzui/XPImage.h"

namespace qz::UI::Dialogs {

using namespace qzui;
using namespace qzui::detail;
using qz::Drawing::XPImage;

namespace {
// The colour key passed with the bitmaps of the buttons and of the background; the PNG images take
// none.
constexpr COLORREF kBitmapTransparent = QZ_RGB(0xC0, 0xC0, 0xC0);
}

CQZDlgModel::CQZDlgModel(QWidget* parent) : SSDialog(parent), m_pPicture(std::make_unique<CBkPicture>()) {}

CQZDlgModel::CQZDlgModel(unsigned templateId, QWidget* parent)
    : SSDialog(templateId, parent), m_pPicture(std::make_unique<CBkPicture>()) {}

// May follow a close or DestroyWindow that has already freed everything; the lists are then empty.
CQZDlgModel::~CQZDlgModel() { FreeResource(); }

// Made anew for each use from the current members. The lambda holds this, so the result must not
// outlive the dialog.
SysButtons CQZDlgModel::Buttons() {
    return SysButtons{m_btnMin, m_btnMax, m_btnClose, m_btnRestore, m_nSysBtnStyle,
                      [this](const QRect& r) { return ChangeRect(r); }};
}

void CQZDlgModel::SetSysbtnStyle(int style) {
    m_nSysBtnStyle = style;
    if (!(style & SYSBTN_STYLE_MAX)) SetHitFlag(false);
}

int CQZDlgModel::GetIDBtnInfo(int sourceType, int sourceId, std::vector<stBtnInfo>& list,
                              const QString& element) const {
    return CQZSkin::GetInstance()->GetIDBtnInfo(sourceType, sourceId, list, element);
}

bool CQZDlgModel::DestroyWindow() {
    FreeResource();
    return SSDialog::DestroyWindow();
}

// The caption height of -1 stands for "none given"; InitSkin tests for it after reading the skin's
// sizes.
int CQZDlgModel::OnCreate() {
    if (SSDialog::OnCreate() == -1) return -1;
    m_nCaptureHeight = -1;
    m_nBottomHeight = 0;
    m_strAppDir = qz::IO::Directory::GetAppPath();
    m_rcPaint = QRect();
    return 0;
}

// InitSkin fills the record lists and DoCreate builds the controls from them, so the order is
// fixed. The source type and id must be set before this runs.
bool CQZDlgModel::OnInitDialog() {
    SSDialog::OnInitDialog();
    InitSkin(m_nSourceType, m_nSourceId);
    const CQZSkin* skin = CQZSkin::GetInstance();
    if (!skin->m_strSkinBkPath.isEmpty() || skin->m_nSkinSet != 0) m_strBkPath = skin->m_strSkinBkPath;
    DoCreate();
    return true;
}

// Starts by dropping the controls and records of the skin before, so the two cannot mix. It only
// reads records; the controls exist again after DoCreate.
void CQZDlgModel::InitSkin(int type, int id) {
    FreeResource();
    const CQZSkin* skin = CQZSkin::GetInstance();
    skin->GetdialogMainInfo(type, id, m_vecSysBkBmp, m_nTopHeight, m_nBottomHeight);
    skin->GetIDbmpInfo(type, id, m_vecOwnBmpInfo);
    skin->GetIDBtnInfo(type, id, m_vecOwnBtnInfo, QStringLiteral("OwnBtnInfo"));
    skin->GetIDBtnInfo(type, id, m_vecDTranBtnInfo, QStringLiteral("DTranBtnInfo"));
    skin->GetIDhyperlinkInfo(type, id, m_vecHyperLinkInfo);
    skin->GetIDPngInfo(type, id, m_vecOwnPngInfo, QStringLiteral("OwnPngInfo"));
    skin->GetIDPngInfo(type, id, m_vecPngBtnInfo, QStringLiteral("PngBtnInfo"));
    int width = 0, height = 0;
    skin->GetdialogSizeInfo(type, id, m_nCaptureHeight, width, height, m_nMinWidth, m_nMinHeight);
    // Both sizes must be given; with either at 0 the window keeps its present size.
    if (width != 0 && height != 0) InitWndRect(width, height);
    // Without a caption height from the skin the whole client area drags the window.
    if (m_nCaptureHeight == -1) SetCaptureHeight(this->height());
}

// The record gives only the top left corner. The size is measured from the label, so text and font
// must be set first: a text 60 wide and 16 high gives 64 by 20.
QRect CQZDlgModel::LinkRect(CHyperLink* link, const stHyperlinkInfo& info) {
    const QFontMetrics metrics(link->LabelFont());
    const QPoint at = ChangeRect(SkinRect(info.left, info.top, info.left, info.top)).topLeft();
    return QRect(at, QSize(metrics.horizontalAdvance(link->GetLabel()) + 4, metrics.height() + 4));
}

// Each control is stored together with its record, from which DoSize works out its place again
// when the window changes. Records with an id of 0 or less make no control, and m_nBtnStartID is
// added to the ids of the rest.
void CQZDlgModel::DoCreate() {
    CQZSkin* skin = CQZSkin::GetInstance();
    const auto rectOf = [this](const auto& r) { return ChangeRect(SkinRect(r.left, r.top, r.right, r.bottom)); };

    for (const stBtnInfo& info : m_vecOwnBtnInfo) {
        if (info.SourceID <= 0 || info.NormalPath.isEmpty()) continue;
        auto button = std::make_unique<CTranBtn>();
        button->Create(skin->GetLangTextInfo(info.TextInfo), WS_CHILD | WS_VISIBLE, rectOf(info), this,
                       info.SourceID + m_nBtnStartID);
        button->SetTextFont(skin->GetLangFontInfo(1, 1));
        button->SetBitmaps(info.NormalPath, info.OverPath, info.btnDownPath, kBitmapTransparent);
        if (!info.TooTipInfo.isEmpty()) button->SetTooltipText(skin->GetLangTextInfo(info.TooTipInfo), 1);
        if (info.NoFrameState != 0) button->SetNoFrameState(info.NoFrameState);
        m_vecOwnBtn.push_back({std::move(button), info});
    }

    // Two-state buttons come in pairs of records; a last record without its pair makes none.
    for (size_t i = 0; i + 1 < m_vecDTranBtnInfo.size(); i += 2) {
        const stBtnInfo& first = m_vecDTranBtnInfo[i];
        // Only the bitmaps of the second record are used; place, id and tooltip come from the
        // first.
        const stBtnInfo& second = m_vecDTranBtnInfo[i + 1];
        if (first.SourceID <= 0 || first.NormalPath.isEmpty()) continue;
        auto button = std::make_unique<CTranBtn>();
        button->Create(QString(), WS_CHILD | WS_VISIBLE, rectOf(first), this, first.SourceID + m_nBtnStartID);
        button->SetBitmaps(first.NormalPath, first.OverPath, first.btnDownPath, kBitmapTransparent);
        button->SetSecondBitmaps(second.NormalPath, second.OverPath, second.btnDownPath, kBitmapTransparent);
        if (!first.TooTipInfo.isEmpty()) button->SetTooltipText(skin->GetLangTextInfo(first.TooTipInfo), 1);
        m_vecDTranBtn.push_back({std::move(button), first});
    }

    for (const stHyperlinkInfo& info : m_vecHyperLinkInfo) {
        if (info.SourceID <= 0) continue;
        auto link = std::make_unique<CHyperLink>();
        // Created with an empty rectangle, because its size is known only once the label and the
        // bold setting are in place.
        link->Create(QRect(), this);
        SetDlgCtrlID(link.get(), info.SourceID + m_nBtnStartID);
        link->SetLabel(skin->GetLangTextInfo(info.TextInfo));
        link->SetFontBolder(info.bIsBold);
        link->SetHasLink(info.bHasLink);
        link->setGeometry(LinkRect(link.get(), info));
        link->update();
        m_vecHyperLink.push_back({std::move(link), info});
    }

    for (const stPngInfo& info : m_vecPngBtnInfo) {
        if (info.SourceID <= 0) continue;
        auto button = std::make_unique<PngButton>();
        button->Create(QString(), WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, rectOf(info), this,
                       info.SourceID + m_nBtnStartID);
        button->SetBtnImages(info.NormalPath, info.OverPath, info.btnDownPath);
        button->setText(skin->GetLangTextInfo(info.stext));
        button->SetBtnTextAlign(info.testalign);
        button->SetBtnTextFont(skin->GetLangFontInfo(1, 1));
        if (!info.sToolTipText.isEmpty()) button->SetTooltipText(skin->GetLangTextInfo(info.sToolTipText), 1);
        button->SetBtnTextColor(0, skin->m_clrPngBtnDown, skin->m_clrPngBtnDown);
        m_vecPngBtn.push_back({std::move(button), info});
    }

    for (const stPngInfo& info : m_vecOwnPngInfo) {
        if (info.SourceID <= 0) continue;
        std::shared_ptr<QImage> image;
        // Loaded once here and not at each paint. A file that cannot be read gives a null image,
        // which DrawOwnPng passes over.
        skin->GetPngImageFromPath(image, info.NormalPath);
        m_vecOwnPngImage.push_back({std::move(image), info});
    }

    Buttons().Create(this, false);
    if (m_nSysBtnStyle & SYSBTN_STYLE_MIN) setWindowIcon(skin->m_hToolbarIcon);
}

// DoSize runs within each paint, so a control already in place must be left alone: updating it
// every time would keep asking for new paints. The result tells whether it moved.
bool CQZDlgModel::PlaceControl(QWidget* control, const QRect& target) {
    if (!control || control->geometry() == target) return false;
    control->setGeometry(target);
    control->update();
    return true;
}

// Puts the controls where their records place them in the present window size. A non-zero argument
// holds back the move flags of the PNG buttons, not the moves themselves. The argument is a copy,
// so clearing m_bSizing first does not change this call.
void CQZDlgModel::DoSize(int sized) {
    m_bSizing = false;
    const auto rectOf = [this](const auto& r) { return ChangeRect(SkinRect(r.left, r.top, r.right, r.bottom)); };
    for (auto& b : m_vecOwnBtn) PlaceControl(b.pCtrl.get(), rectOf(b.info));
    for (auto& l : m_vecHyperLink) PlaceControl(l.pCtrl.get(), LinkRect(l.pCtrl.get(), l.info));
    for (auto& b : m_vecDTranBtn) PlaceControl(b.pCtrl.get(), rectOf(b.info));

    const SysButtons buttons = Buttons();
    const auto placeSys = [&](PngButton& button) {
        if (buttons.Place(button) && !sized) button.SetMoveFlag(1);
    };
    placeSys(m_btnClose);
    // Of maximise and restore, only the button that fits the present state is placed.
    if (!m_bMaximized) placeSys(m_btnMax);
    placeSys(m_btnMin);
    if (m_bMaximized) placeSys(m_btnRestore);

    for (auto& b : m_vecPngBtn)
        if (PlaceControl(b.pCtrl.get(), rectOf(b.info)) && !sized) b.pCtrl->SetMoveFlag(1);
}

QRect CQZDlgModel::ChangeRect(QRect rect) { return ChangeSkinRect(this->rect(), rect); }

void CQZDlgModel::SetPaintDcRect(QPainter* dc, QRect rect) {
    m_pPaintDC = dc;
    m_rcPaint = rect;
}

void CQZDlgModel::paintEvent(QPaintEvent*) { DoPaint(m_pPaintDC); }

// The paint area is set before the base handler, so a paint set off from there already has the new
// size.
void CQZDlgModel::resizeEvent(QResizeEvent* e) {
    SetPaintDcRect(m_pPaintDC, rect());
    SSDialog::resizeEvent(e);
    update();
}

// The skin's controls are gone before the base class handles the close.
void CQZDlgModel::closeEvent(QCloseEvent* e) {
    FreeResource();
    SSDialog::closeEvent(e);
}

void CQZDlgModel::changeEvent(QEvent* e) {
    if (LeftMinimised(this, e)) m_bMinimized = false;
    SSDialog::changeEvent(e);
}

// Controls are placed after the background is drawn and before the frame. The inner block destroys
// the pass before SetShape runs.
void CQZDlgModel::DoPaint(QPainter* dc) {
    {
        PaintPass pass(this, dc, m_rcPaint);
        DrawBkgnd(pass.dc);
        if (m_bHasTitleImage) {
            const std::shared_ptr<QImage> title = CQZSkin::GetInstance()->GetTitleImage(0);
            // The pointer can be set while its image is null, as after a failed load, so both are
            // tested. The picture is drawn unscaled.
            if (title && !title->isNull()) pass.dc->drawImage(QPoint(3, 3), *title);
        }
        DoSize(m_bSizing);
        if (!m_bNoFrame) DrawRectFrame(pass.dc, pass.area);
    }
    if (!m_bNoFrame) SetShape();
}

// The layers go from back to front: background, then bitmaps, then PNG pictures.
void CQZDlgModel::DrawBkgnd(QPainter* dc) {
    QRect client = rect();
    DrawBackGround(dc, client);
    DrawOwnBmp(dc);
    DrawOwnPng(dc);
}

void CQZDlgModel::DrawOwnBmp(QPainter* dc) {
    for (const stbmpSourceInfo& info : m_vecOwnBmpInfo) {
        if (info.NormalPath.isEmpty()) continue;
        const QRect r = ChangeRect(SkinRect(info.left, info.top, info.right, info.bottom));
        XPImage::DrawTBitmap(dc, r.x(), r.y(), r.width(), r.height(), info.NormalPath, kBitmapTransparent);
    }
}

void CQZDlgModel::DrawOwnPng(QPainter* dc) {
    for (const stSkinPicture& picture : m_vecOwnPngImage) {
        if (!picture.info.bIsShow || !picture.pImage || picture.pImage->isNull()) continue;
        dc->drawImage(ChangeRect(SkinRect(picture.info)), *picture.pImage);
    }
}

// Clearing the lists deletes the child widgets; Qt takes a deleted child off its parent, so the
// dialog does not delete it a second time. The records go as well, so DoCreate makes none of the
// skin's controls until InitSkin has run again.
void CQZDlgModel::FreeResource() {
    Buttons().Destroy();
    m_vecOwnBtn.clear();
    m_vecOwnBtnInfo.clear();
    m_vecDTranBtn.clear();
    m_vecDTranBtnInfo.clear();
    m_vecOwnBmpInfo.clear();
    m_vecSysBkBmp.clear();
    m_vecHyperLinkInfo.clear();
    m_vecHyperLink.clear();
    m_vecOwnPngInfo.clear();
    m_vecOwnPngImage.clear();
    m_vecPngBtnInfo.clear();
    m_vecPngBtn.clear();
}

// The records must be read again before DoCreate, since FreeResource has emptied them.
void CQZDlgModel::changeskin() {
    FreeResource();
    InitSkin(m_nSourceType, m_nSourceId);
    DoCreate();
    update();
}

bool CQZDlgModel::OnCommand(int id, int code) {
    switch (id) {
        case IDC_SYSBTN_MIN: OnBnClickedSysMin(); return true;
        case IDC_SYSBTN_MAX:
        case IDC_SYSBTN_RESTORE: OnBnClickedSysMax(); return true;
        case IDC_SYSBTN_CLOSE: OnBnClickedSysClose(); return true;
        default: return SSDialog::OnCommand(id, code);
    }
}

// The window is minimised later, from the event loop, but the flag is set at once. Clearing the
// drag lock lets the next press reach the base handler.
void CQZDlgModel::OnBnClickedSysMin() {
    QMetaObject::invokeMethod(this, &QWidget::showMinimized, Qt::QueuedConnection);
    m_nDragLock = 0;
    m_bMinimized = true;
}

// The style bit decides here, whether or not the button has been created.
void CQZDlgModel::OnBnClickedSysMax() {
    if (!(m_nSysBtnStyle & SYSBTN_STYLE_MAX)) return;
    Buttons().ToggleMaximised(this, m_bMaximized, m_rcRestore, [this] { MaxWnd(); });
}

// Queued because closing frees the system buttons, among them the one whose click may still be
// running.
void CQZDlgModel::OnBnClickedSysClose() { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); }

void CQZDlgModel::ChangeBkPath() {
    m_strBkPath = CQZSkin::GetInstance()->m_strSkinBkPath;
    m_pPicture->Release();
}

void CQZDlgModel::ShowPicture(QPainter* dc, const QString& path, int x, int y, int cx, int cy) {
    m_pPicture->Show(dc, path, x, y, cx, cy);
}

// The press is noted even while the drag lock keeps it from the base handler, since OnMove relies
// on the flag.
void CQZDlgModel::OnLButtonDown(const QPoint& client, const QPoint& screen) {
    m_bLButtonDown = true;
    if (m_nDragLock == 0) SSDialog::OnLButtonDown(client, screen);
}

void CQZDlgModel::OnLButtonUp(const QPoint& client) {
    m_bLButtonDown = false;
    SSDialog::OnLButtonUp(client);
}

// Reacts anywhere in the client area, not only in a title strip.
void CQZDlgModel::OnLButtonDblClk(const QPoint&) {
    if (m_nSysBtnStyle & SYSBTN_STYLE_MAX) OnBnClickedSysMax();
}

// Dragging a maximised window turns it back into a normal one that hangs from the cursor. Moves
// without the button held, or of a normal window, stop after the base handler.
void CQZDlgModel::OnMove(int x, int y) {
    SSDialog::OnMove(x, y);
    if (!m_bMaximized || !m_bLButtonDown) return;
    // Cleared before setGeometry below, whose own move event would otherwise run this restore
    // again.
    m_bMaximized = false;
    Buttons().ShowMaximised(false);
    // The normal window comes back with its middle under the cursor, its top 20 pixels above.
    const QPoint p = GetCursorPos();
    QRect r = m_rcRestore;
    // With a restore width of 800 and the cursor at (1000, 10), the corner lands at (600, -10);
    // the top is not kept inside the screen.
    r.translate(p.x() - r.width() / 2 - r.x(), p.y() - r.y() - 20);
    // Kept inside the screen under the cursor, left and right.
    const QScreen* screen = QGuiApplication::screenAt(p);
    const QRect area = screen ? screen->availableGeometry() : WorkArea(this);
    if (r.x() < area.x()) r.moveLeft(area.x());
    // Checked last, so the right edge wins for a window wider than the screen. On an area from 0
    // to 1920 with the cursor at 1900, a width of 800 first gives 1500 and is then moved to 1120.
    if (r.x() + r.width() > area.x() + area.width()) r.moveLeft(area.x() + area.width() - r.width());
    setGeometry(r);
    update();
    // The drag goes on from the cursor's offset in the restored window, 780 across in that last
    // case, as the offset of the original press no longer fits.
    m_nDragX = p.x() - r.x();
    m_nDragY = p.y() - r.y();
}

}  // namespace qz::UI::Dialogs
