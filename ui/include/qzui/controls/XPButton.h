#pragma once
// A rounded gradient push button with a hover frame and a text colour per state. Its click
// reaches the parent as WM_COMMAND with its control id.
#include <QAbstractButton>

#include <cstdint>

#include "qzui/QZColor.h"

class CXPButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CXPButton(QWidget* parent = nullptr);
    ~CXPButton() override;

    bool Create(const QString& caption, uint32_t style, const QRect& rect, QWidget* parent, int id);

    void SetNormalTopColor(COLORREF c) { m_clrNormalTop = c; }
    void SetNormalBottomColor(COLORREF c) { m_clrNormalBottom = c; }
    void SetNormalTextColor(COLORREF c) { m_clrNormalText = c; }
    void SetActiveTextColor(COLORREF c) { m_clrActiveText = c; }
    void SetSelectTextColor(COLORREF c) { m_clrSelectText = c; }
    void SetFrameColor(COLORREF c) { m_clrFrame = c; }
    // Stored; the drawing does not use it.
    void SetActiveColor(COLORREF c) { m_clrActive = c; }
    void SetTextBold(bool bold);
    // A top of 0 keeps the top colour; a bottom or frame of 0 takes the skin's colour.
    void SetBtnBkColor(COLORREF top, COLORREF bottom, COLORREF frame);

    COLORREF GetNormalTopColor() const { return m_clrNormalTop; }
    COLORREF GetNormalBottomColor() const { return m_clrNormalBottom; }
    COLORREF GetFrameColor() const { return m_clrFrame; }
    bool IsHover() const { return m_bHover; }
    // The text colour the button is drawn in now.
    COLORREF CurrentTextColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    bool m_bHover = false;
    COLORREF m_clrFrame, m_clrNormalTop, m_clrNormalBottom;
    COLORREF m_clrNormalText, m_clrActiveText, m_clrSelectText;
    COLORREF m_clrDisabledFace, m_clrDisabledText, m_clrDisabledFrame;
    COLORREF m_clrActive = 0;
    bool m_bBold = false;
};
