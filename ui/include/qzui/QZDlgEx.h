#pragma once
// The skinned dialog most windows derive from: over SSDialog it adds its own minimise,
// maximise, restore and close buttons made of skin pictures (control ids 86 to 89), a
// caption image and caption text, a dialog background colour, a paint pass with a hook for
// the derived dialog's own drawing, and a background picture from the current skin.
#include <QImage>
#include <QRect>
#include <QString>

#include "qzui/QZColor.h"
#include "qzui/SSDialog.h"
#include "qzui/SysBtnIds.h"
#include "qzui/controls/CustomMenu.h"
#include "qzui/controls/PngButton.h"

namespace qzui::detail {
class CBkPicture;
struct SysButtons;
}

namespace qz::UI::Dialogs {

// Background kinds of OnCtlColor.
constexpr unsigned CTLCOLOR_BTN = 3;
constexpr unsigned CTLCOLOR_DLG = 4;
constexpr unsigned CTLCOLOR_STATIC = 6;

class CQZDlgEx : public SSDialog {
    Q_OBJECT
public:
    explicit CQZDlgEx(QWidget* parent = nullptr);
    CQZDlgEx(unsigned templateId, QWidget* parent);
    ~CQZDlgEx() override;

    // Caption image: 1 the skin's title picture file, 16 the 16-pixel title picture, 256 the
    // 18-pixel one, 4096 the title icon, 4097 the user's small logo (and no caption text).
    void SetTitleImage(int kind) { m_nTitleImage = kind; }
    // A background colour for the whole dialog; 0 means none.
    void SetWndBkColor(COLORREF colour);
    // System-button bits; a style without 0x010 also turns the resizing edges off.
    virtual void SetSysbtnStyle(int style);
    bool DestroyWindow() override;
    // The background of the dialog's controls: the dialog colour's brush, or the skin's.
    QBrush OnCtlColor(unsigned kind) const;
    // A change of skin or language: the buttons' tooltips are read again.
    virtual void changeskin();

protected:
    int OnCreate() override;
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;

    virtual void DoOwnDraw(QPainter* dc, QRect rect) {
        (void)dc;
        (void)rect;
    }
    // Skin rectangles count from the right or bottom edge where negative.
    virtual QRect ChangeRect(QRect rect);
    // One paint pass into dc, or into the window itself when dc is null.
    virtual void DoPaint(QPainter* dc);
    virtual void SetPaintDcRect(QPainter* dc, QRect rect);
    virtual void OnBnClickedSysMin();
    virtual void OnBnClickedSysMax();
    virtual void OnBnClickedSysClose();

    void DrawBackGround(QPainter* dc, QRect& rect) override;
    void DoSize() override;

    // Draws the picture file at (x, y, cx, cy), read again when the path changes.
    void ShowPicture(QPainter* dc, const QString& path, int x, int y, int cx, int cy);
    // The skin's background picture path again; the next ShowPicture reads the file.
    void ChangeBkPath();

    void OnLButtonDown(const QPoint& client, const QPoint& screen) override;
    void OnLButtonUp(const QPoint& client) override;
    void OnLButtonDblClk(const QPoint& client) override;

    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

    COLORREF m_clrWndBk = 0;
    QBrush m_hWndBkBrush;
    bool m_bNoFrame = false;
    QString m_strAppDir;
    QString m_strBkPath;
    CCustomMenu m_menu;
    std::unique_ptr<qzui::detail::CBkPicture> m_pPicture;
    bool m_bLButtonDown = false;
    bool m_bMaximized = false;
    bool m_bMinimized = false;  // cleared when the window is shown normal again
    int m_nTitleImage = 0;
    int m_nSysBtnStyle = SYSBTN_STYLE_DEFAULT;
    QRect m_rcRestore;
    QPainter* m_pPaintDC = nullptr;
    QRect m_rcPaint;
    PngButton m_btnMin, m_btnMax, m_btnClose, m_btnRestore;

private:
    void ApplyCtlColors();
    qzui::detail::SysButtons Buttons();
};

// Fills the band of `height` pixels along the bottom edge of rect with the skin colour
// "dlg.bottom.bk"; nothing when the skin has none.
void FillBottomBand(QPainter* dc, const QRect& rect, int height);

}  // namespace qz::UI::Dialogs
