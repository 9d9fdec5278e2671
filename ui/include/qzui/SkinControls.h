#pragma once
// Skinned replacements of the standard controls: a check box drawn by the program with a
// hover glow, a combo box with a flat frame and an arrow button that changes colour when hot
// or pressed, an edit with a one-pixel frame of a chosen colour and a static text with its own
// colour, font weight, hand cursor and tool tip. Colours come from the cool interface's
// scheme, the skin singleton or the caller. UI thread only.
#include <QBasicTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPixmap>

#include "qzui/QZColor.h"

class CSkinCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit CSkinCheckBox(QWidget* parent = nullptr);
    CSkinCheckBox(const QString& text, QWidget* parent = nullptr);

    // Stores the state (0 unchecked, anything else checked) and redraws.
    void SetCheck(int state);
    int GetCheck() const { return m_nCheck; }
    // The text-on-the-left style: the box at the right end.
    void SetTextOnLeft(bool left);
    bool IsTextOnLeft() const { return m_bLeftText; }
    bool IsHover() const { return m_bHover != 0; }

    // The owner drawing of the whole control into rect.
    void DrawItem(QPainter& dc, const QRect& rect);
    void DrawCheck(QPainter& dc, const QRect& rect);
    void DrawOrange(QPainter& dc, const QRect& rect);

    COLORREF m_clrFrame;                         // the system highlight colour
    COLORREF m_clrCheck = QZ_RGB(0, 170, 170);   // the check mark

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void nextCheckState() override;

private:
    void Init();
    int m_nCheck = 0;
    unsigned m_bHover = 0;
    bool m_bLeftText = false;
    QBasicTimer m_timer;  // the control's timer 1
};

class CSkinComboBox : public QComboBox {
    Q_OBJECT
public:
    // Drawing states.
    enum enTypeShow { NORMAL = 0, HOT = 1, PRESSED = 2 };

    explicit CSkinComboBox(QWidget* parent = nullptr);

    // The flat frame and the arrow button in a state.
    void DrawCombo(int state, QPainter& dc);
    void DrawArrow(QPainter& dc, const QRect& rect);

    bool IsHot() const { return m_bHot != 0; }
    bool IsPressed() const { return m_bPressed != 0; }
    int ShownState() const { return m_nShown; }
    // The arrow button's width (the style's scroll-bar extent).
    int ArrowWidth() const { return m_nArrowWidth; }

    void hidePopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Show(int state);
    void TimerStep();

    unsigned m_bHot = 0;
    int m_nArrowWidth = 0;
    unsigned m_bPressed = 0;
    int m_nShown = NORMAL;
    QList<QPixmap> m_imgArrows;  // image 0: the downward arrow, 9 x 9
    QBasicTimer m_timer;
};

class CSkinEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CSkinEdit(QWidget* parent = nullptr);

    // Turns the own frame colour on; the frame is drawn in the second colour.
    void SetFrameColor(COLORREF first, COLORREF second);
    // The colour the frame is drawn in now (QZ_CLR_NONE: none).
    COLORREF FrameColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

    bool m_bOwnFrameColor = false;
    COLORREF m_clrFirst = QZ_CLR_NONE;
    COLORREF m_clrSecond = QZ_CLR_NONE;
};

class CSkinStatic : public QLabel {
    Q_OBJECT
public:
    explicit CSkinStatic(QWidget* parent = nullptr);

    void SetText(const QString& text, COLORREF colour, bool bold);
    // Creates the tip on first use; a non-empty text becomes the tip, an empty text removes it.
    void SetToolTip(const QString& text);
    void SetHandCursor(bool on);

    COLORREF TextColor() const { return m_clrText; }
    bool HasHandCursor() const { return m_bHandCursor; }
    bool IsToolTipCreated() const { return m_bTipCreated; }
    bool HasToolTipTool() const { return m_bTipTool; }

signals:
    // A click on the text.
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The text colour and the dialog background the text sits on.
    void ApplyColours();

    COLORREF m_clrText = QZ_CLR_NONE;
    bool m_bHandCursor = false;
    bool m_bTipCreated = false;
    bool m_bTipTool = false;
};
