// What the skinned dialog and window bases share.
#include "DlgCommon.h"

#include <QGuiApplication>
#include <QScreen>

#include "qzui/WndMsg.h"
#include "qzui/XPDrawing.h"
#include "qzui/XPImage.h"
#include "qzui/controls/PngButton.h"

namespace qzui::detail {

using qz::Drawing::XPCDC;
using qz::Drawing::XPImage;
namespace dlg = qz::UI::Dialogs;

// Each edge is converted on its own, so a record can stretch with the window: in a client 400 wide
// at x 0, left 10 and right -10 become 10 and 390, a width of 380. Edges are taken as x + width
// because QRect::right() is one less. Zero counts from the left or top.
QRect ChangeSkinRect(const QRect& client, const QRect& r) {
    const int cr = client.x() + client.width(), cb = client.y() + client.height();
    int left = r.x(), top = r.y(), right = r.x() + r.width(), bottom = r.y() + r.height();
    if (left < 0) left = cr + left;
    if (right < 0) right = cr + right;
    if (top < 0) top = cb + top;
    if (bottom < 0) bottom = cb + bottom;
    return QRect(left, top, right - left, bottom - top);
}

namespace {

void MakeButton(PngButton& button, const stPngInfo& s, int id, const QRect& rect, QWidget* parent, bool tipWhenEmpty) {
    button.Create(QString(), WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, rect, parent, id);
    button.SetBtnImages(s.NormalPath, s.OverPath, s.btnDownPath);
    if (tipWhenEmpty || !s.sToolTipText.isEmpty())
        button.SetTooltipText(CQZSkin::GetInstance()->GetLangTextInfo(s.sToolTipText), 1);
}

}  // namespace

// The shift is the maximise record's width, not its position: with a maximise button 30 wide, the
// minimise rectangle moves 30 to the right.
QRect SysButtons::MinRect() const {
    const CQZSkin* skin = CQZSkin::GetInstance();
    QRect r = changeRect(SkinRect(skin->m_sysBtnMin));
    // Without the maximise button the minimise button takes its place.
    if (!(style & dlg::SYSBTN_STYLE_MAX)) r.translate(changeRect(SkinRect(skin->m_sysBtnMax)).width(), 0);
    return r;
}

// Buttons are told apart by address, so the argument must be one of this struct's own references;
// whatever is not min, max or restore gets the close rectangle.
QRect SysButtons::Target(const PngButton& button) const {
    const CQZSkin* skin = CQZSkin::GetInstance();
    if (&button == &min) return MinRect();
    if (&button == &max) return changeRect(SkinRect(skin->m_sysBtnMax));
    if (&button == &restore) return changeRect(SkinRect(skin->m_sysBtnRestore));
    return changeRect(SkinRect(skin->m_sysBtnClose));
}

void SysButtons::Create(QWidget* parent, bool tipWhenEmpty) const {
    const CQZSkin* skin = CQZSkin::GetInstance();
    if (style & dlg::SYSBTN_STYLE_CLOSE) MakeButton(close, skin->m_sysBtnClose, dlg::IDC_SYSBTN_CLOSE, Target(close), parent, tipWhenEmpty);
    if (style & dlg::SYSBTN_STYLE_MAX) {
        MakeButton(max, skin->m_sysBtnMax, dlg::IDC_SYSBTN_MAX, Target(max), parent, tipWhenEmpty);
        MakeButton(restore, skin->m_sysBtnRestore, dlg::IDC_SYSBTN_RESTORE, Target(restore), parent, tipWhenEmpty);
        // Both buttons exist from the start, so a change of state later needs only ShowMaximised
        // to swap their visibility.
        restore.hide();
    }
    if (style & dlg::SYSBTN_STYLE_MIN) MakeButton(min, skin->m_sysBtnMin, dlg::IDC_SYSBTN_MIN, MinRect(), parent, tipWhenEmpty);
}

bool SysButtons::Place(PngButton& button) const {
    // Buttons the style left out have no window; skipping them here lets PlaceAll go through all
    // four. The comparison below saves a repaint when nothing moved.
    if (!button.IsWindow()) return false;
    const QRect target = Target(button);
    if (button.geometry() == target) return false;
    button.setGeometry(target);
    button.update();
    return true;
}

void SysButtons::PlaceAll() const {
    for (PngButton* b : {&close, &max, &min, &restore}) Place(*b);
}

void SysButtons::ShowMaximised(bool maximised) const {
    if (restore.IsWindow()) restore.setVisible(maximised);
    if (max.IsWindow()) max.setVisible(!maximised);
}

void SysButtons::ReloadTips() const {
    const CQZSkin* skin = CQZSkin::GetInstance();
    if (style & dlg::SYSBTN_STYLE_CLOSE) close.SetTooltipText(skin->GetLangTextInfo(skin->m_sysBtnClose.sToolTipText), 1);
    if (style & dlg::SYSBTN_STYLE_MAX) {
        max.SetTooltipText(skin->GetLangTextInfo(skin->m_sysBtnMax.sToolTipText), 1);
        restore.SetTooltipText(skin->GetLangTextInfo(skin->m_sysBtnRestore.sToolTipText), 1);
    }
    if (style & dlg::SYSBTN_STYLE_MIN) min.SetTooltipText(skin->GetLangTextInfo(skin->m_sysBtnMin.sToolTipText), 1);
}

void SysButtons::Destroy() const {
    for (PngButton* b : {&close, &max, &restore, &min}) b->DestroyWindow();
}

void SysButtons::ToggleMaximised(QWidget* w, bool& maximised, QRect& rcRestore,
                                 const std::function<void()>& fill) const {
    if (maximised) {
        // Flag and buttons change before setGeometry, so a resize handler it triggers already
        // finds the normal state.
        maximised = false;
        ShowMaximised(false);
        w->setGeometry(rcRestore);
        w->update();
    } else {
        // Taken before fill() moves the window; afterwards the old rectangle would be lost. The
        // flag turns true only once fill() has returned, so handlers running inside it still see
        // false.
        rcRestore = w->geometry();
        fill();
        ShowMaximised(true);
        maximised = true;
    }
}

// With a null target the painter is opened on the widget itself, which Qt allows only while that
// widget handles its paint event. The save here pairs with the restore in the destructor, so a
// caller's painter gets its clip, font and pen back.
PaintPass::PaintPass(QWidget* w, QPainter* target, const QRect& rcPaint)
    : dc(target), area(rcPaint.isEmpty() ? w->rect() : rcPaint) {
    if (!dc) {
        m_own.begin(w);
        dc = &m_own;
    }
    dc->save();
    dc->setClipRect(QRect(0, 0, area.width(), area.height()));
}

// Runs before m_own is destroyed, so the painter is still active for restore; m_own's destructor
// then ends painting on the window.
PaintPass::~PaintPass() { dc->restore(); }

// The previous state is not looked at: a change from normal to maximised gives true as well.
bool LeftMinimised(const QWidget* w, const QEvent* e) {
    return e->type() == QEvent::WindowStateChange && !(w->windowState() & Qt::WindowMinimized);
}

QRect WorkArea(const QWidget* w) {
    const QScreen* screen = w->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : w->geometry();
}

void FillWorkArea(QWidget* w) {
    w->setGeometry(WorkArea(w));
    w->update();
}

// The result is where the picture ends, 5 plus its width (21 for the 16-pixel icon), and
// DrawCaptionText adds a gap of 5. Kind 1 and unknown kinds give 0, so the text starts at 5. A
// missing title picture still gives 5, a missing logo 0.
int DrawCaptionImage(QPainter* dc, int kind) {
    CQZSkin* skin = CQZSkin::GetInstance();
    switch (kind) {
        case 1:
            XPImage::DrawTBitmap(dc, 5, 5, skin->m_nTitlePngWidth, skin->m_nTitlePngHeight, skin->m_strTitlePngPath,
                                 QZ_RGB(0xC0, 0xC0, 0xC0));
            return 0;
        case 16:
        case 256: {
            const std::shared_ptr<QImage> image = skin->GetTitleImage(kind == 16 ? 0 : 1);
            if (!image || image->isNull()) return 5;
            dc->drawImage(QPoint(5, kind == 16 ? 5 : 3), *image);
            return image->width() + 5;
        }
        case 4096:
            XPCDC::DrawIcon(skin->m_hTitleIcon, dc, 5, 5, 16, 16);
            return 21;
        case 4097: {
            const std::shared_ptr<QImage> logo = skin->GetTitleImage(2);
            if (!logo || logo->isNull()) return 0;
            // The logo stands on the title's lower edge: height 30 and a logo 24 high give y 6.
            dc->drawImage(QPoint(5, skin->m_nTitleHeight - logo->height()), *logo);
            return logo->width() + 5;
        }
        default:
            return 0;
    }
}

void DrawCaptionText(QPainter* dc, const QString& text, int offset) {
    if (text.isEmpty()) return;
    const CQZSkin* skin = CQZSkin::GetInstance();
    dc->save();
    if (const std::shared_ptr<QFont> font = skin->GetLangFontInfo(0, 1)) dc->setFont(*font);
    dc->setBackgroundMode(Qt::TransparentMode);
    if (skin->m_clrTitleFont != QZ_CLR_NONE) dc->setPen(QZColorToQColor(skin->m_clrTitleFont));
    // Measured after setFont so that the rectangle fits the font drawn. Without a language font or
    // title colour, the painter's own font and pen stay in use.
    const QSize size = dc->fontMetrics().size(0, text);
    dc->drawText(QRect(QPoint(offset + 5, 7), size), 0, text);
    dc->restore();
}

void DrawSkinFrame(QPainter* dc, const QRect& rect) {
    XPCDC::FrameRgn(dc, qz::Drawing::RoundRectRegion(rect, 5, 5), CQZSkin::GetInstance()->m_clrFrameBoard, 1, 1);
}

// The picture is loaded before dc is checked, so a call with a null dc just reads it and makes
// Picture() available. A file rewritten under the same path is not noticed until Release is
// called.
void CBkPicture::Show(QPainter* dc, const QString& path, int x, int y, int cx, int cy) {
    // A picture of another file than the one held is read again.
    if (m_pPicture && path != m_strPath) Release();
    if (!m_pPicture) {
        QImage image = XPImage::FromFile(path);
        if (image.isNull()) return;  // the next call tries again
        m_pPicture = std::make_unique<QImage>(std::move(image));
        m_strPath = path;
    }
    if (dc && cx > 0 && cy > 0) dc->drawImage(QRect(x, y, cx, cy), *m_pPicture);
}

void CBkPicture::Release() {
    m_pPicture.reset();
    m_strPath.clear();
}

}  // namespace qzui::detail
