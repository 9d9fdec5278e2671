#pragma once
// What the skinned dialog and window bases share: skin rectangles, the system buttons,
// the caption, the work area and the background picture.
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "qzui/QZSkin.h"
#include "qzui/SysBtnIds.h"

class PngButton;

namespace qzui::detail {


// A skin record's (left, top, right, bottom) as a rectangle.
inline QRect SkinRect(int left, int top, int right, int bottom) { return QRect(left, top, right - left, bottom - top); }
inline QRect SkinRect(const stPngInfo& s) { return SkinRect(s.left, s.top, s.right, s.bottom); }

// Negative coordinates count from the right or bottom edge of the client rectangle.
QRect ChangeSkinRect(const QRect& client, const QRect& r);

// The four system buttons of a skinned window and its system-button style.
struct SysButtons {
    PngButton& min;
    PngButton& max;
    PngButton& close;
    PngButton& restore;
    int style;
    std::function<QRect(const QRect&)> changeRect;

    // Makes the buttons the style asks for from the skin's records: close, maximise and
    // (hidden) restore, minimise (in the maximise button's place when there is none). With
    // tipWhenEmpty false a record without a tooltip key gets no tooltip.
    void Create(QWidget* parent, bool tipWhenEmpty) const;
    // Where each button belongs now.
    QRect MinRect() const;
    QRect Target(const PngButton& button) const;
    // Moves the button to its target with repainting when it is elsewhere; true when moved.
    bool Place(PngButton& button) const;
    // Close, maximise, minimise, restore.
    void PlaceAll() const;
    // Shows maximise or restore for the window state.
    void ShowMaximised(bool maximised) const;
    // Reads the tooltips of the buttons the style asks for again.
    void ReloadTips() const;
    // Destroys the windows that exist: close, maximise, restore, minimise.
    void Destroy() const;
    // The maximise command: back to restore when maximised, else restore = the window
    // rectangle and fill() makes it fill the work area; the buttons follow.
    void ToggleMaximised(QWidget* w, bool& maximised, QRect& restore, const std::function<void()>& fill) const;
};

// One paint pass of a skinned window: into dc, or into the window itself when dc is null,
// over the paint area (the client rectangle while none is set), clipped to the area's size
// from (0, 0). The window's backing store is the memory bitmap: the pass is drawn there
// and reaches the screen in one transfer.
class PaintPass {
public:
    PaintPass(QWidget* w, QPainter* dc, const QRect& rcPaint);
    ~PaintPass();
    PaintPass(const PaintPass&) = delete;
    PaintPass& operator=(const PaintPass&) = delete;
    QPainter* dc;
    QRect area;

private:
    QPainter m_own;
};

// True for a change of window state that leaves the window not minimised.
bool LeftMinimised(const QWidget* w, const QEvent* e);

// The available area of the window's own screen (its whole geometry when unknown).
QRect WorkArea(const QWidget* w);
// Moves the window over the work area of its screen, then repaints it.
void FillWorkArea(QWidget* w);

// The caption picture of a kind (1 title picture file, 16 / 256 the 16- and 18-pixel title
// pictures, 4096 the title icon, 4097 the small logo); the caption text's offset.
int DrawCaptionImage(QPainter* dc, int kind);
// The caption text from (offset + 5, 7) in the language's title font and the title colour.
void DrawCaptionText(QPainter* dc, const QString& text, int offset);
// The frame of the skinned windows: a 5 x 5 rounded rectangle framed 1 pixel in the
// skin's frame colour.
void DrawSkinFrame(QPainter* dc, const QRect& rect);

// The background picture of a dialog, read again when a different path is asked for.
class CBkPicture {
public:
    void Show(QPainter* dc, const QString& path, int x, int y, int cx, int cy);
    void Release();
    const QImage* Picture() const { return m_pPicture.get(); }
    QString Path() const { return m_strPath; }

private:
    std::unique_ptr<QImage> m_pPicture;
    QString m_strPath;
};

}  // namespace qzui::detail
