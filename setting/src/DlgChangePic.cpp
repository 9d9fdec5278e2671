/*
 * Lets the user pick or capture a picture, drag a square crop over it and save that square as a
 * 129×129 JPEG face. LoadPicture decodes the file and LayoutPicture places it in the frame with a
 * starting crop; both are kept in dialog coordinates, as is the mouse. A press fills a drag record
 * through BeginCropDrag, and each move asks DragCrop for a new square that is kept only if
 * CropAllowed agrees. CropSource maps the square back to picture pixels for both the previews and
 * the saved file. RunFaceChooser runs the dialog and hands back the path left by OnOK.
 */
#include "setting/DlgChangePic.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "qzbase/AppLog.h"
#include "qzbase/QZPath.h"
#include "qzui/WndMsg.h"
#include "setting/SettingCommon.h"
#include "setting/UserSetting.h"
#include "snapsel/SnapSel.h"
#include "SettingControls.h"

namespace setting {

namespace {

constexpr int kSide = 129;
// Pixels the crop may stick out past the shown picture on each side. CropAllowed and the move
// range in BeginCropDrag both use it and must agree, or a move could be offered that is then
// refused.
constexpr int kSlack = 2;

// An empty range (hi below lo) gives lo, where std::clamp would be undefined.
int Clamp(int v, int lo, int hi) { return hi < lo ? lo : std::min(std::max(v, lo), hi); }

}  // namespace

const QRect CDlgChangePic::kFrame(12, 36, 351, 294);
const QRect CDlgChangePic::kPreview129(400, 64, 129, 129);
const QRect CDlgChangePic::kPreview50(440, 236, 50, 50);

// Needed after an edge has been pulled past the opposite one, which leaves l above r or t above b.
tagSquare tagSquare::Normalized() const {
    return {std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

// The right and bottom edges are exclusive, x + width, unlike QRect::right(), which is one less.
// The limits of the crop rely on this.
tagSquare SquareOf(const QRect& r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

// Sets where the picture is drawn and the first crop square. A picture that fits the frame keeps
// its own size and is centred; a larger one is scaled down with its proportions kept.
void LayoutPicture(const QSize& size, const QRect& frame, QRect* display, tagSquare* crop) {
    const int W = size.width(), H = size.height(), FW = frame.width(), FH = frame.height();
    if (W <= FW && H <= FH) {
        const int x0 = frame.x() + (FW - W) / 2, y0 = frame.y() + (FH - H) / 2;
        *display = QRect(x0, y0, W, H);
        int side, x, y;
        // A flat, low picture gets a square 2 pixels inside its height. In the 351×294 frame at
        // (12, 36), a 200×100 picture lies at (87, 133) and its crop starts at (139, 135) with
        // side 96.
        if (W > H && H <= 128) {
            side = H - 4;
            x = x0 + W / 2 - H / 2 + 2;
            y = y0 + 2;
        } else if (W <= H && W <= 128) {
            // For an upright or square picture up to 128 wide the margin is 10 pixels on each
            // side: width 100 gives side 80.
            side = W - 20;
            x = x0 + 10;
            y = y0 + H / 2 - W / 2 + 10;
        } else {
            // Here both sides are at least 129, so the full square fits; 64 is half of 129 rounded
            // down, and a 129×129 picture is covered exactly.
            side = kSide;
            x = x0 + W / 2 - 64;
            y = y0 + H / 2 - 64;
        }
        *crop = {x, y, x + side, y + side};
        return;
    }
    // Scaled to fit the frame on its limiting side, centred on the other.
    int dw, dh;
    // Cross-multiplied to compare the proportions without division, in 64 bits because large
    // pictures could overflow int. For 1000×500, 294000 >= 175500, so the width limits and the
    // display becomes 351×175.
    if (qint64(W) * FH >= qint64(H) * FW) {
        dw = FW;
        dh = int(qint64(FW) * H / W);
    } else {
        dh = FH;
        dw = int(qint64(FH) * W / H);
    }
    *display = QRect(frame.x() + (FW - dw) / 2, frame.y() + (FH - dh) / 2, dw, dh);
    const int shortSide = std::min(dw, dh);
    // The crop is a centred square of 129, or of the short side when the scaled picture is thinner
    // than that.
    const int side = shortSide > kSide ? kSide : shortSide;
    const int x = display->x() + (dw - side) / 2, y = display->y() + (dh - side) / 2;
    *crop = {x, y, x + side, y + side};
}

// Checks the whole square, because limiting the pointer alone is not enough: pulling one edge also
// moves the two edges beside it.
bool CropAllowed(const tagSquare& crop, const QRect& display) {
    const tagSquare d = SquareOf(display);
    return crop.l >= d.l - kSlack && crop.t >= d.t - kSlack && crop.r <= d.r + kSlack && crop.b <= d.b + kSlack;
}

// Finds what the press has hit and records the drag. Mode 0 means nothing was hit, 1 to 4 are
// corners, 5 to 8 edges and 9 moves the whole square.
tagCropDrag BeginCropDrag(const tagSquare& crop, const QPoint& point, const QRect& display) {
    tagCropDrag drag;
    CMyRectTracker tracker;
    tracker.m_rect = crop.Rect();
    // The same style as the dialog's own tracker, so the handles tested here lie where DoOwnDraw
    // paints them.
    tracker.m_nStyle = CMyRectTracker::solidLine | CMyRectTracker::resizeOutside;
    const unsigned mask = tracker.GetHandleMask();
    // Handles: the corners clockwise from the top left, then the middles of top, right, bottom, left.
    const int modes[8] = {1, 3, 2, 4, 7, 6, 8, 5};
    // The corner opposite each corner handle, in handle order; it stays fixed while the handle is
    // dragged.
    const QPoint corners[4] = {{crop.r, crop.b}, {crop.l, crop.b}, {crop.l, crop.t}, {crop.r, crop.t}};
    for (int h = 0; h < 8; ++h) {
        if (!(mask & (1u << h)) || !tracker.GetHandleRect(h).contains(point)) continue;
        drag.mode = modes[h];
        if (h < 4) drag.anchor = corners[h];
        // Resizing an edge is always computed from this starting square, so rounding does not add
        // up over many mouse moves.
        drag.start = crop;
        break;
    }
    // The inside is tested after the handles, so a handle wins where both contain the point.
    if (!drag.mode && crop.Rect().contains(point)) drag.mode = 9;
    if (!drag.mode) return drag;
    const tagSquare d = SquareOf(display);
    if (drag.mode == 9) {
        // The range of the pointer, not of the square: the grab offset is added so that the square
        // stops at the slack. With the display's left at 50, the crop's left at 100 and a grab at
        // x = 110, the pointer stops at 58, which puts the crop's left at 48.
        drag.confine = QRect(QPoint(d.l - kSlack + (point.x() - crop.l), d.t - kSlack + (point.y() - crop.t)),
                             QPoint(d.r + kSlack - (crop.r - point.x()), d.b + kSlack - (crop.b - point.y())));
    } else {
        drag.confine = QRect(QPoint(d.l, d.t), QPoint(d.r, d.b));
    }
    drag.last = point;
    return drag;
}

// Returns the square the pointer asks for and leaves acceptance to the caller. The pointer is
// first limited to the drag's range, and that limited point becomes drag.last, so travel beyond
// the range does not count as movement.
tagSquare DragCrop(tagCropDrag& drag, const tagSquare& crop, QPoint point) {
    const QRect& c = drag.confine;
    point = QPoint(Clamp(point.x(), c.left(), c.right()), Clamp(point.y(), c.top(), c.bottom()));
    tagSquare s = crop;
    const tagSquare& o = drag.start;
    switch (drag.mode) {
    case 9: {
        // A move adds the step since the last point to the current crop, unlike the resizes, which
        // start from the anchor or the starting square.
        const int dx = point.x() - drag.last.x(), dy = point.y() - drag.last.y();
        s = {crop.l + dx, crop.t + dy, crop.r + dx, crop.b + dy};
        break;
    }
    case 1: case 2: case 3: case 4: {
        const QPoint a = drag.anchor;
        // Only the horizontal distance sets the side, which keeps the shape square; the pointer's
        // height is ignored.
        const int side = std::abs(point.x() - a.x());
        const bool left = point.x() < a.x();
        // The top-left and bottom-right corners lie on one diagonal, the other two on the other.
        const bool mainDiagonal = drag.mode == 1 || drag.mode == 2;
        // Chooses the side of the anchor from the handle's diagonal, so crossing the anchor flips
        // the square over it. For mode 3 with the anchor at (100, 200) and x = 160, left is false
        // and up is true: the square spans 100 to 160 across and 140 to 200 down.
        const bool up = mainDiagonal ? left : !left;
        s.l = left ? a.x() - side : a.x();
        s.r = s.l + side;
        s.t = up ? a.y() - side : a.y();
        s.b = s.t + side;
        break;
    }
    case 5: {
        // The dragged edge moves by twice half and its two neighbours by half each, so the result
        // stays square around the same middle line. From 100..200 both ways, x = 121 gives half
        // 10: left 120, top 110, bottom 190, side 80. The other edges work alike.
        const int half = (point.x() - o.l) / 2;
        s = tagSquare{o.l + 2 * half, o.t + half, o.r, o.b - half}.Normalized();
        break;
    }
    case 6: {
        const int half = (point.x() - o.r) / 2;
        s = tagSquare{o.l, o.t - half, o.r + 2 * half, o.b + half}.Normalized();
        break;
    }
    case 7: {
        const int half = (point.y() - o.t) / 2;
        s = tagSquare{o.l + half, o.t + 2 * half, o.r - half, o.b}.Normalized();
        break;
    }
    case 8: {
        const int half = (point.y() - o.b) / 2;
        s = tagSquare{o.l - half, o.t, o.r + half, o.b + 2 * half}.Normalized();
        break;
    }
    default: break;
    }
    drag.last = point;
    return s;
}

// Scales the crop from display to picture pixels, rounding toward zero. A 1000×500 picture shown
// at (12, 95) as 351×175 with the crop at (123, 118), side 129, gives x 316, y 65 and 367×368, so
// the result may be a pixel off square.
QRect CropSource(const QSize& picture, const QRect& display, const tagSquare& crop) {
    if (display.width() <= 0 || display.height() <= 0) return QRect();
    const qint64 W = picture.width(), H = picture.height(), dw = display.width(), dh = display.height();
    const tagSquare c = crop.Normalized();
    return QRect(int(W * (c.l - display.x()) / dw), int(H * (c.t - display.y()) / dh), int(W * c.Width() / dw),
                 int(H * c.Height() / dh));
}

// ---- CDlgChangePic ----

CDlgChangePic::CDlgChangePic(QWidget* parent, const QString& accountFolder)
    : CQZDlgEx(IDD, parent), m_strAccount(accountFolder) {
    m_tracker.m_nStyle = CMyRectTracker::solidLine | CMyRectTracker::resizeOutside;
}

int CDlgChangePic::OnCreate() {
    CQZDlgEx::OnCreate();
    resize(560, 392);
    auto button = [this](int id, const QRect& r, const char* key) {
        auto* b = MakeChild<QPushButton>(this, id, r);
        b->setText(LangText(key));
        qzui::SendCommandOnClick(b);
        return b;
    };
    m_btnSelect = button(IDC_SELECT, QRect(12, 350, 100, 28), "setting.usersetting.selectpicture");
    m_btnCapture = button(IDC_CAPTURE, QRect(120, 350, 100, 28), "setting.usersetting.ScreenCapturing");
    m_btnOK = button(IDC_OK, QRect(370, 350, 80, 28), "idtextok");
    m_btnCancel = button(IDC_CANCEL, QRect(460, 350, 80, 28), "idtextcancel");
    auto* group = MakeChild<QGroupBox>(this, 0, QRect(380, 36, 168, 294));
    group->setTitle(QStringLiteral("预览"));
    // Puts the box beneath its sibling widgets, so it does not cover the labels placed within it.
    group->lower();
    auto* l129 = MakeChild<QLabel>(this, IDC_LABEL129, QRect(kPreview129.x(), kPreview129.bottom() + 6, 129, 20));
    l129->setText(QStringLiteral("129×129"));
    l129->setAlignment(Qt::AlignHCenter);
    auto* l50 = MakeChild<QLabel>(this, IDC_LABEL50, QRect(kPreview50.x() - 20, kPreview50.bottom() + 6, 90, 20));
    l50->setText(QStringLiteral("50×50"));
    l50->setAlignment(Qt::AlignHCenter);
    return 0;
}

bool CDlgChangePic::OnInitDialog() {
    CQZDlgEx::OnInitDialog();
    SetSysbtnStyle(257);
    SetTitleImage(4096);
    setWindowTitle(LangText("setting.usersetting.changeface"));
    const QPoint c = kFrame.center();
    // A starting square near the frame's middle, replaced by LayoutPicture as soon as a picture
    // loads.
    m_crop = {c.x() - 60, c.y() - 60, c.x() - 60 + kSide, c.y() - 60 + kSide};
    if (!m_strPath.isEmpty()) LoadPicture(m_strPath);
    return true;
}

// Accepts a file by its suffix, in upper or lower case, and returns false for others. The members
// change only after a successful read, so a refused file leaves the shown picture and its crop as
// they were.
bool CDlgChangePic::LoadPicture(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    QByteArray format;
    if (ext == QStringLiteral("jpg") || ext == QStringLiteral("jpeg")) format = "jpeg";
    else if (ext == QStringLiteral("bmp")) format = "bmp";
    else if (ext == QStringLiteral("png")) format = "png";
    if (format.isEmpty()) return false;
    QImageReader reader(path, format);
    QImage image = reader.read();
    if (image.isNull()) {
        Log().error("CDlgChangePic: %s not read: %s", qPrintable(path), qPrintable(reader.errorString()));
        return false;
    }
    m_picture = image;
    LayoutPicture(m_picture.size(), kFrame, &m_rcDisplay, &m_crop);
    m_bLoaded = true;
    update();
    return true;
}

// Cuts from the original pixels, not from the scaled view, so a large picture keeps its detail.
// Where the slack lets the crop pass the picture's edge, QImage::copy fills the surplus with zero
// pixels.
QImage CDlgChangePic::CropImage() const {
    if (!m_bLoaded || m_picture.isNull()) return QImage();
    return m_picture.copy(CropSource(m_picture.size(), m_rcDisplay, m_crop));
}

// Returns a free name but does not create the file. The folder name is appended directly, so the
// account folder must end with a separator.
QString CDlgChangePic::NewCachePath() const {
    const QString folder = m_strAccount + QStringLiteral("image_cache");
    QDir().mkpath(folder);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    QString path = folder + u'/' + stamp + QStringLiteral(".jpg");
    // Two faces in one second keep apart.
    for (int n = 1; QFileInfo::exists(path); ++n)
        path = folder + u'/' + stamp + u'-' + QString::number(n) + QStringLiteral(".jpg");
    return path;
}

void CDlgChangePic::OnSelect() {
    const QString filter = LangText("imgroup.dlgmsgedit.pic") +
                           QStringLiteral(" (*.bmp *.jpg *.jpeg *.png)");
    const QString folder = QString::fromStdU16String(QZ_Base::GetAppPath()) + QStringLiteral("face");
    const QString path = m_choose ? m_choose(this, filter, folder)
                                  : QFileDialog::getOpenFileName(this, QString(), folder, filter);
    if (path.isEmpty()) return;
    // The path follows only a picture that was read, so OnOK does not go on to a file the user
    // could not see.
    if (LoadPicture(path)) m_strPath = path;
}

// The outcome comes back as a message to this dialog, which OnMessage passes to OnCaptureDone.
void CDlgChangePic::OnCapture() { CDlgSnapSel::GetInstance()->StartCapture(this, this); }

void CDlgChangePic::OnCaptureDone(bool taken) {
    if (taken) {
        const QImage image = CDlgSnapSel::GetInstance()->GetImage();
        const QString path = NewCachePath();
        if (!image.isNull() && image.save(path, "JPEG")) {
            m_strPath = path;
        } else {
            Log().error("CDlgChangePic: the capture was not written to %s", qPrintable(path));
        }
    }
    // The dialog is brought back after a cancelled or failed capture too. The reload below then
    // shows the former picture again and resets its crop.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    if (!m_strPath.isEmpty()) LoadPicture(m_strPath);
}

void CDlgChangePic::OnOK() {
    // With no picture there is nothing to save; the dialog ends with IDOK and an empty path, which
    // RunFaceChooser reports as no choice.
    if (m_strPath.isEmpty()) {
        EndDialog(IDOK);
        return;
    }
    const QString out = NewCachePath();
    // Proportions are ignored on purpose: the source may be 367×368 and the file must be exactly
    // 129×129. A picture that never loaded yields a null image and ends in the failure branch.
    const QImage face = CropImage().scaled(kSide, kSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImageWriter writer(out, "jpeg");
    writer.setQuality(100);
    if (face.isNull() || !writer.write(face)) {
        // No new face: the caller keeps the old one.
        Log().error("CDlgChangePic: the face was not written to %s: %s", qPrintable(out),
                    qPrintable(writer.errorString()));
        m_strPath.clear();
        EndDialog(IDCANCEL);
        return;
    }
    m_strPath = out;
    EndDialog(IDOK);
}

bool CDlgChangePic::OnCommand(int id, int code) {
    switch (id) {
    case IDC_SELECT: OnSelect(); return true;
    case IDC_CAPTURE: OnCapture(); return true;
    case IDC_OK: OnOK(); return true;
    case IDC_CANCEL: EndDialog(IDCANCEL); return true;
    default: return CQZDlgEx::OnCommand(id, code);
    }
}

bool CDlgChangePic::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
    if (msg == CDlgSnapSel::WM_SNAPSEL_DONE || msg == CDlgSnapSel::WM_SNAPSEL_CANCEL) {
        OnCaptureDone(msg == CDlgSnapSel::WM_SNAPSEL_DONE);
        return true;
    }
    return CQZDlgEx::OnMessage(msg, wParam, lParam, result);
}

void CDlgChangePic::OnLButtonDown(const QPoint& client, const QPoint& screen) {
    if (m_bLoaded) {
        // Without a hit the press goes on to the base class, as it does while no picture is
        // loaded.
        m_drag = BeginCropDrag(m_crop, client, m_rcDisplay);
        if (m_drag.mode) {
            m_bDragging = true;
            return;
        }
    }
    CQZDlgEx::OnLButtonDown(client, screen);
}

void CDlgChangePic::OnMouseMove(const QPoint& client, const QPoint& screen) {
    if (!m_bDragging) {
        CQZDlgEx::OnMouseMove(client, screen);
        return;
    }
    const tagSquare offered = DragCrop(m_drag, m_crop, client);
    // A refused square is dropped and the last good one stays. Resizes are worked out from the
    // start of the drag, so the crop follows again once the pointer is back in range.
    if (!CropAllowed(offered, m_rcDisplay)) return;
    m_crop = offered;
    update();
}

void CDlgChangePic::OnLButtonUp(const QPoint& client) {
    if (m_bDragging) {
        m_bDragging = false;
        m_drag = tagCropDrag();
        return;
    }
    CQZDlgEx::OnLButtonUp(client);
}

void CDlgChangePic::DoOwnDraw(QPainter* dc, QRect rect) {
    (void)rect;
    m_crop = m_crop.Normalized();
    m_tracker.m_rect = m_crop.Rect();
    dc->save();
    QPen blue(QColor(0, 162, 232));
    blue.setWidth(1);
    dc->setPen(blue);
    dc->setBrush(Qt::NoBrush);
    // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and height;
    // the negative offsets on the left and top put the lines just outside the images.
    if (m_bLoaded) dc->drawRect(m_rcDisplay.adjusted(-2, -2, 0, 0));
    dc->drawRect(kPreview129.adjusted(-1, -1, 0, 0));
    dc->drawRect(kPreview50.adjusted(-1, -1, 0, 0));
    if (m_bLoaded && !m_picture.isNull()) {
        dc->setRenderHint(QPainter::SmoothPixmapTransform);
        dc->drawImage(m_rcDisplay, m_picture);
        const QPen red(QColor(255, 0, 0));
        DrawTracker(dc, m_tracker, &red);
        // The same cut that OnOK saves, so the previews show the face as it will be written.
        const QImage crop = CropImage();
        if (!crop.isNull()) {
            dc->drawImage(kPreview129, crop);
            dc->drawImage(kPreview50, crop);
        }
    }
    dc->restore();
}

// True only when the dialog ended with IDOK and left a path; after a cancel *chosen is not
// touched.
bool RunFaceChooser(QWidget* parent, const QString& account, const QString& preset, QString* chosen) {
    CDlgChangePic dlg(parent, account);
    dlg.SetPicturePath(preset);
    if (dlg.DoModal() != IDOK) return false;
    *chosen = dlg.PicturePath();
    return !chosen->isEmpty();
}

}  // namespace setting
