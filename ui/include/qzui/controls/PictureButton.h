#pragma once
// What the picture push buttons share: a hover state from entering and leaving, a double
// click taken as a second press, the click sent to the parent as WM_COMMAND with the control
// id, and a text with its colours (normal, hover, pressed), font and alignment.
#include <QPushButton>
#include <QString>

#include <cstdint>
#include <memory>

#include "qzui/QZColor.h"

class CPictureButton : public QPushButton {
    Q_OBJECT
public:
    CPictureButton(QWidget* parent, COLORREF hoverText);
    ~CPictureButton() override;

    // Makes the button a child of parent at rect (x, y, width, height) with that control id;
    // style bit WS_VISIBLE shows it. True on success.
    bool Create(const QString& caption, uint32_t style, const QRect& rect, QWidget* parent, int id);
    // Each colour that is neither 0 nor "no colour" replaces normal, hover, pressed in turn.
    void SetBtnTextColor(COLORREF normal, COLORREF hover, COLORREF pressed);
    // The font of the text (shared with the language that made it).
    void SetBtnTextFont(std::shared_ptr<QFont> font) { m_pTextFont = std::move(font); }
    void SetBtnTextAlign(int align) { m_nTextAlign = align; }
    bool IsHover() const { return m_bHover; }

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    // A double click is a second press.
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    QFont TextFont() const { return m_pTextFont ? *m_pTextFont : font(); }
    // The text colour of the state: pressed, else hover, else normal.
    QColor TextColour() const;

    bool m_bHover = false;
    int m_nTextAlign = 0;

private:
    COLORREF m_clrTextNormal, m_clrTextHover, m_clrTextPressed;
    std::shared_ptr<QFont> m_pTextFont;
};
