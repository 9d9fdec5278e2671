#pragma once
// An owner-drawn push button of three PNG pictures (normal, hover, pressed) with an
// optional text. Its click reaches the parent as WM_COMMAND with its control id.
#include <QImage>
#include <QPushButton>
#include <QString>

#include <cstdint>
#include <memory>

#include "qzui/QZColor.h"

class PngButton : public QPushButton {
    Q_OBJECT
public:
    explicit PngButton(QWidget* parent = nullptr);
    ~PngButton() override;

    // Makes the button a child of parent at rect (x, y, width, height) with that control id;
    // style bit WS_VISIBLE shows it. True on success.
    bool Create(const QString& caption, uint32_t style, const QRect& rect, QWidget* parent, int id);
    // Frees the pictures, hides the button and detaches it from its parent.
    bool DestroyWindow();
    // True between Create and DestroyWindow.
    bool IsWindow() const { return m_bCreated; }

    // Loads the three pictures unless the paths equal the current ones and all three exist.
    // The normal picture's size is the picture size. Never fails towards the caller.
    void SetBtnImages(const QString& normal, const QString& hover, const QString& pressed);
    // A null text does nothing; activate 0 keeps the tip inactive.
    void SetTooltipText(const QString& text, int activate);
    // Shows or hides the tip set by SetTooltipText; nothing before one is set.
    void ActivateTooltip(int activate);
    // Kept selected: the pressed picture whatever the mouse does.
    void SetAllwaysSelected(int selected);
    int GetAllwaysSelected() const { return m_bAllwaysSelected; }
    // A 1-pixel rounded frame in the skin's "btn.frame" while hovered.
    void SetHasFrame(int frame) { m_bHasFrame = frame; }
    // 0 text over the picture from the left edge, 1 text right of the picture, 2 picture
    // right of the text.
    void SetBtnTextAlign(int align);
    // The font of the text (shared with the language that made it).
    void SetBtnTextFont(std::shared_ptr<QFont> font);
    // Each colour that is neither 0 nor "no colour" replaces normal, hover, pressed in turn.
    void SetBtnTextColor(COLORREF normal, COLORREF hover, COLORREF pressed);
    // Set by a layout that moved the button; cleared when the button next paints.
    void SetMoveFlag(int moved);
    int GetMoveFlag() const { return m_nMoveFlag; }

    QSize GetImageSize() const { return QSize(m_nImageWidth, m_nImageHeight); }
    QString GetNormalPath() const { return m_strNormalPath; }
    QString GetHoverPath() const { return m_strHoverPath; }
    QString GetPressedPath() const { return m_strPressedPath; }
    bool IsHover() const { return m_bHover; }
    // Loads made by SetBtnImages since construction.
    int GetLoadCount() const { return m_nLoads; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    // A double click is a second press.
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    bool m_bCreated = false;
    bool m_bHover = false;
    int m_bAllwaysSelected = 0;
    int m_bHasFrame = 0;
    bool m_bTooltipActive = false;
    int m_nMoveFlag = 0;
    int m_nImageWidth = 0, m_nImageHeight = 0;
    QString m_strNormalPath, m_strHoverPath, m_strPressedPath;
    std::unique_ptr<QImage> m_pNormal, m_pHover, m_pPressed;
    COLORREF m_clrTextNormal, m_clrTextHover, m_clrTextPressed;
    int m_nTextAlign = 0;
    std::shared_ptr<QFont> m_pTextFont;
    QString m_strTooltip;
    int m_nLoads = 0;
};
