#pragma once
// An owner-drawn push button of three PNG pictures (normal, hover, pressed) with an
// optional text. Its click reaches the parent as WM_COMMAND with its control id.
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

#include "qzui/controls/PictureButton.h"

class PngButton : public CPictureButton {
    Q_OBJECT
public:
    explicit PngButton(QWidget* parent = nullptr);
    ~PngButton() override;

    // As CPictureButton::Create; IsWindow is true afterwards.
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
    // Text alignment (SetBtnTextAlign): 0 text over the picture from the left edge, 1 text
    // right of the picture, 2 picture right of the text.

    // Set by a layout that moved the button; cleared when the button next paints.
    void SetMoveFlag(int moved);
    int GetMoveFlag() const { return m_nMoveFlag; }

    QSize GetImageSize() const { return QSize(m_nImageWidth, m_nImageHeight); }
    QString GetNormalPath() const { return m_strNormalPath; }
    QString GetHoverPath() const { return m_strHoverPath; }
    QString GetPressedPath() const { return m_strPressedPath; }
    // Loads made by SetBtnImages since construction.
    int GetLoadCount() const { return m_nLoads; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool m_bCreated = false;
    int m_bAllwaysSelected = 0;
    int m_bHasFrame = 0;
    bool m_bTooltipActive = false;
    int m_nMoveFlag = 0;
    int m_nImageWidth = 0, m_nImageHeight = 0;
    QString m_strNormalPath, m_strHoverPath, m_strPressedPath;
    std::unique_ptr<QImage> m_pNormal, m_pHover, m_pPressed;
    QString m_strTooltip;
    int m_nLoads = 0;
};
