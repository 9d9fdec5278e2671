#pragma once
// A rounded push button with a two-colour gradient face and an optional picture at its right
// end (a drop-down arrow): IsRightPos tells the click handler whether the mouse was over it.
// Its click reaches the parent as WM_COMMAND with its control id.
#include <QAbstractButton>
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

#include "qzui/QZColor.h"

class QPainter;

class CQZStyleBtn : public QAbstractButton {
    Q_OBJECT
public:
    explicit CQZStyleBtn(QWidget* parent = nullptr);
    ~CQZStyleBtn() override;

    // Makes the button a child of parent at rect with that caption and control id; style
    // bit WS_VISIBLE shows it.
    bool Create(const QString& caption, uint32_t style, const QRect& rect, QWidget* parent, int id);

    // True when the button was disabled before.
    bool EnableWindow(bool enable);
    void EnableBtnWindow(bool enable);
    // Each colour that is not 0 replaces its own (so black cannot be set).
    void SetBtnBkColor(COLORREF light, COLORREF dark, COLORREF frame);
    void SetBtnTextColor(COLORREF normal, COLORREF hover, COLORREF pressed);
    void SetBtnTextFont(std::shared_ptr<QFont> font);
    // Kept only; the text is always centred.
    void SetBtnTextAlign(int align) { m_nTextAlign = align; }
    // The right part's pictures: ".png" files are loaded (their size from the normal one),
    // ".bmp" files are drawn with RGB(192, 192, 192) transparent at the button's height.
    void SetRightDownImagePath(const QString& normal, const QString& down);
    // The mouse is over the right part.
    bool IsRightPos() const { return m_nMousePos == 2; }

    // Rows 0 to 4 and the last five as shrinking lines of top and bottom, the rest a
    // vertical gradient from top to bottom: the face of the rounded buttons.
    static void DrawBk(COLORREF top, COLORREF bottom, const QRect& face, QPainter* dc);

    QSize GetRightSize() const { return QSize(m_nRightWidth, m_nRightHeight); }
    int GetMousePos() const { return m_nMousePos; }
    bool IsHover() const { return m_bHover; }
    COLORREF GetTextColor(int state) const;  // 0 normal, 1 hover, 2 pressed
    COLORREF GetLightColor() const { return m_clrLight; }
    COLORREF GetDarkColor() const { return m_clrDark; }
    COLORREF GetFrameColor() const { return m_clrFrame; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Classify(const QPoint& client);
    void ReleaseImages();

    bool m_bDisabled = false;
    bool m_bHover = false;
    bool m_bPressed = false;
    QString m_strRightNormal, m_strRightDown;
    QImage m_imgRightNormal, m_imgRightDown;
    int m_nRightWidth = 0, m_nRightHeight = 0;
    int m_nMousePos = 0;  // 0 outside, 1 main part, 2 right part
    COLORREF m_clrTextNormal, m_clrTextHover, m_clrTextPressed;
    COLORREF m_clrFrame, m_clrDisabledFrame, m_clrDisabledFace, m_clrLight, m_clrDark;
    int m_nTextAlign = 0;
    std::shared_ptr<QFont> m_pTextFont;
};
