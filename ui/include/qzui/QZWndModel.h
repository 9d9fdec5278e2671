#pragma once
// The skinned base of top-level windows that are not dialogs: system buttons of the
// skin's pictures (control ids 86 to 89), a caption image and caption text, a background
// colour, a frame in the skin's frame colour and, on request, a rounded window region. The
// whole client area drags the window. A derived window sets the paint area with
// SetPaintDcRect when its size changes; until it does, the client rectangle is painted.
//
// Window creation runs OnCreate once, at the first show at the latest (or through Create).
#include <QPainter>
#include <QRect>
#include <QWidget>

#include <cstdint>

#include "qzui/QZColor.h"
#include "qzui/SysBtnIds.h"
#include "qzui/controls/PngButton.h"

namespace qzui::detail {
struct SysButtons;
}

class CQZWndModel : public QWidget {
    Q_OBJECT
public:
    explicit CQZWndModel(QWidget* parent = nullptr);
    ~CQZWndModel() override;

    // Runs OnCreate unless that has happened; false when it fails.
    bool Create();
    bool IsCreated() const { return m_bCreated; }

    virtual void SetSysbtnStyle(int style) { m_nSysBtnStyle = style; }
    // Caption image bits, the first that is set wins: 0x001 the title picture file, 0x010
    // the 16-pixel title picture, 0x100 the 18-pixel one; any other value but 0 the title icon.
    void SetTitleImage(int bits) { m_nTitleImage = bits; }
    void SetHastitle(bool has) { m_bHasTitle = has; }
    void SetRoundRect(bool round) { m_bRoundRect = round; }
    void SetNoFrameBolder(bool none) { m_bNoFrameBorder = none; }
    // 0 means the skin's normal background colour.
    void SetWndBkColor(COLORREF colour) { m_clrWndBk = colour; }

    void setVisible(bool visible) override;

protected:
    // Makes the system buttons; -1 on failure.
    virtual int OnCreate();
    // WM_COMMAND from a control; true when handled.
    virtual bool OnCommand(int id, int code);
    // Any other window message; true when handled, with its result.
    virtual bool OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result);

    virtual void OnBnClickedSysMin();
    virtual void OnBnClickedSysMax();
    virtual void OnBnClickedSysClose();
    virtual void DoPaint(QPainter* dc);
    virtual void SetPaintDcRect(QPainter* dc, QRect rect);
    virtual void DrawBackGround(QPainter* dc, QRect& rect);
    virtual void DoSize();
    virtual void DrawRectFrame(QPainter* dc, QRect& rect);
    QRect ChangeRect(QRect rect);

    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

    QPainter* m_pPaintDC = nullptr;
    QRect m_rcPaint;
    bool m_bMaximized = false;
    bool m_bMinimized = false;  // cleared when the window is shown normal again
    bool m_bHasTitle = true;
    int m_nTitleImage = 0x100;
    int m_nSysBtnStyle = qz::UI::Dialogs::SYSBTN_STYLE_DEFAULT;
    QRect m_rcRestore;
    PngButton m_btnMin, m_btnMax, m_btnClose, m_btnRestore;
    COLORREF m_clrWndBk = 0;
    bool m_bRoundRect = false;
    bool m_bNoFrameBorder = false;

private:
    qzui::detail::SysButtons Buttons();

    bool m_bCreated = false;
    bool m_bMoving = false;  // a move by the window itself where the platform has none
    QPoint m_ptMoveOffset;
};
