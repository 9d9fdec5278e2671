#pragma once
// The dialog base under every skinned dialog: a frameless QDialog that offers the drawing
// steps of a skinned dialog (caption band, background, frame, rounded window region) in
// the skin's colours, moves when the user drags the top band of its client area, resizes
// from its own 3-pixel edges and 10-pixel corners, keeps a minimum size and can fill the
// work area of its screen. Enter and Esc never close it.
//
// Window creation runs OnCreate and then OnInitDialog once, at the first show at the
// latest (or through Create). Window messages sent or posted to it (qzui::WndMsg.h) reach
// OnCommand (WM_COMMAND) and OnMessage (every other message).
#include <QDialog>
#include <QFont>
#include <QPainter>
#include <QRect>
#include <QString>

#include <cstdint>

#include "qzui/DialogCodes.h"
#include "qzui/WndMsg.h"

namespace qz::UI::Dialogs {

class SSDialog : public QDialog {
    Q_OBJECT
public:
    explicit SSDialog(QWidget* parent = nullptr);
    SSDialog(unsigned templateId, QWidget* parent);
    ~SSDialog() override;

    // Runs OnCreate and OnInitDialog unless that has happened; false when OnCreate fails.
    bool Create();
    bool IsCreated() const { return m_bCreated; }
    // Shows the dialog modally; IDOK, IDCANCEL or the code given to EndDialog.
    int DoModal();
    void EndDialog(int result) { done(result); }
    void accept() override { done(IDOK); }
    void reject() override { done(IDCANCEL); }
    // Hides the window; the next show creates it again.
    virtual bool DestroyWindow();

    void SetCaptureHeight(int height) { m_nCaptureHeight = height; }
    int GetCaptureHeight() const { return m_nCaptureHeight; }
    void SetMinWidthHeight(int width, int height) {
        m_nMinWidth = width;
        m_nMinHeight = height;
    }
    // True turns the resizing edges on, false off.
    void SetHitFlag(bool hit) { m_bNoHitTest = !hit; }
    void SetRoundRect(bool round) { m_bRoundRect = round; }

    // Sees every key press meant for the dialog or one of its controls before they do; true
    // swallows it. The base swallows Enter and Esc.
    virtual bool PreTranslateMessage(QObject* target, QKeyEvent* e);

    void setVisible(bool visible) override;

protected:
    virtual int OnCreate() { return 0; }
    virtual bool OnInitDialog() { return true; }
    // WM_COMMAND from a control (its id and notification code); true when handled.
    virtual bool OnCommand(int id, int code);
    // Any other window message; true when handled, with its result.
    virtual bool OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result);

    virtual void DrawTitleBar(QPainter* dc, QRect& rect);
    virtual void DrawBackGround(QPainter* dc, QRect& rect);
    virtual void DrawRectFrame(QPainter* dc, QRect& rect);
    virtual void SetShape();
    virtual void DoSize() {}

    // Resizes the window at its position.
    void InitWndRect(int width, int height);
    // Fills the available area of the window's own screen.
    void MaxWnd();

    // The window's part at a screen point (qzui::HT... codes).
    virtual int OnNcHitTest(const QPoint& screen) const;
    // The cursor shape for a hit code.
    virtual void OnSetCursor(int hit);
    // The sizing command of a hit code (SC_SIZE + the side), 0 for other codes.
    static unsigned SizingCommand(int hit);
    // A press on a sizing edge or corner starts sizing from that side.
    virtual void OnNcLButtonDown(int hit, const QPoint& screen);
    // The proposed window rectangle while sizing from side (qzui::WMSZ_...).
    virtual void OnSizing(int side, QRect& rect);
    virtual void OnLButtonDown(const QPoint& client, const QPoint& screen);
    virtual void OnLButtonUp(const QPoint& client);
    virtual void OnMouseMove(const QPoint& client, const QPoint& screen);
    virtual void OnLButtonDblClk(const QPoint& client);
    // Called after the dialog moved itself by a caption drag, at its new position.
    virtual void OnMove(int x, int y);
    // The screen position of the cursor at the last mouse event the dialog received.
    QPoint GetCursorPos() const { return m_ptCursor; }

    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

    int m_nMinWidth = 0;
    int m_nMinHeight = 0;
    bool m_bRoundRect = true;
    bool m_bNoHitTest = false;
    bool m_bSizing = false;
    int m_nTitleBarHeight = 26;
    QFont m_fontCaption;
    bool m_bDragging = false;
    int m_nDragX = 0, m_nDragY = 0;
    QString m_strStartDir;
    bool m_bNoDrag = false;
    int m_nCaptureHeight = 26;
    unsigned m_nIDTemplate = 0;

private:
    void Init();
    void StartSizing(int side, const QPoint& screen);

    bool m_bCreated = false;
    int m_nSizingSide = 0;  // the side being dragged, 0 when not sizing
    QRect m_rcSizingStart;
    QPoint m_ptSizingStart;
    QPoint m_ptCursor;
};

}  // namespace qz::UI::Dialogs
