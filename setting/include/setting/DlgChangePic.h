#pragma once
// The face picture chooser: a picture file or a screen capture shown in a frame, a square
// crop placed on it with a tracker, previews at 129 and 50 pixels, and OK writing the crop as
// a 129 × 129 JPEG into the account's image_cache folder.
#include <QImage>
#include <QRect>
#include <QString>

#include "qzui/QZDlgEx.h"
#include "setting/ListCtrls.h"

class QPushButton;

namespace setting {

// A square as its four edges, right and bottom exclusive.
struct tagSquare {
    int l = 0, t = 0, r = 0, b = 0;
    bool operator==(const tagSquare&) const = default;
    int Width() const { return r - l; }
    int Height() const { return b - t; }
    QRect Rect() const { return QRect(l, t, r - l, b - t); }
    tagSquare Normalized() const;
};
tagSquare SquareOf(const QRect& r);

// Where a picture of `size` is drawn in `frame` and the crop square it starts with.
void LayoutPicture(const QSize& size, const QRect& frame, QRect* display, tagSquare* crop);
// True when the square stays within 2 pixels of the display rectangle.
bool CropAllowed(const tagSquare& crop, const QRect& display);

// The crop drag: 0 none, 1 to 4 corners (top-left, bottom-right, top-right, bottom-left),
// 5 to 8 sides (left, right, top, bottom), 9 move.
struct tagCropDrag {
    int mode = 0;
    QPoint anchor;     // the fixed corner of a corner drag
    tagSquare start;   // the square when a side drag began
    QPoint last;       // the previous mouse position
    QRect confine;     // the cursor is clamped into this rectangle
};
// The drag a press at `point` begins (mode 0 when it misses the square and its handles).
tagCropDrag BeginCropDrag(const tagSquare& crop, const QPoint& point, const QRect& display);
// The square a drag to `point` offers; `drag.last` moves on.
tagSquare DragCrop(tagCropDrag& drag, const tagSquare& crop, QPoint point);
// The part of the picture under the crop square, in picture pixels.
QRect CropSource(const QSize& picture, const QRect& display, const tagSquare& crop);

class CDlgChangePic : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    enum { IDD = 16001 };
    enum : int {
        IDC_SELECT = 16048, IDC_CAPTURE = 16049, IDC_OK = 16053, IDC_CANCEL = 16054, IDC_FRAME = 16050,
        IDC_PREVIEW129 = 16051, IDC_PREVIEW50 = 16052, IDC_LABEL129 = 16057, IDC_LABEL50 = 16056,
    };
    static const QRect kFrame, kPreview129, kPreview50;

    // `accountFolder` ends with a separator.
    CDlgChangePic(QWidget* parent, const QString& accountFolder);

    void SetPicturePath(const QString& path) { m_strPath = path; }
    QString PicturePath() const { return m_strPath; }
    // Loads and lays out a picture; false (nothing changes) for an unsupported or unreadable file.
    bool LoadPicture(const QString& path);
    bool IsLoaded() const { return m_bLoaded; }
    QRect Display() const { return m_rcDisplay; }
    tagSquare Crop() const { return m_crop; }
    void SetCrop(const tagSquare& crop) { m_crop = crop; }
    // The crop image the previews show.
    QImage CropImage() const;
    // A new file name in image_cache: the local time, with a counter when the name is taken;
    // the folder is made when missing.
    QString NewCachePath() const;
    // The file dialog; tests answer it. Empty for a cancelled dialog.
    void SetFileChooser(std::function<QString(QWidget*, const QString& filter, const QString& folder)> chooser) {
        m_choose = std::move(chooser);
    }

    void OnSelect();
    void OnCapture();
    void OnOK();

protected:
    int OnCreate() override;
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    bool OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;
    void DoOwnDraw(QPainter* dc, QRect rect) override;
    void OnLButtonDown(const QPoint& client, const QPoint& screen) override;
    void OnMouseMove(const QPoint& client, const QPoint& screen) override;
    void OnLButtonUp(const QPoint& client) override;

private:
    void OnCaptureDone(bool taken);

    QString m_strAccount;
    QString m_strPath;
    QImage m_picture;
    bool m_bLoaded = false;
    QRect m_rcDisplay;
    tagSquare m_crop;
    tagCropDrag m_drag;
    bool m_bDragging = false;
    CMyRectTracker m_tracker;
    QPushButton* m_btnSelect = nullptr;
    QPushButton* m_btnCapture = nullptr;
    QPushButton* m_btnOK = nullptr;
    QPushButton* m_btnCancel = nullptr;
    std::function<QString(QWidget*, const QString&, const QString&)> m_choose;
};

}  // namespace setting
