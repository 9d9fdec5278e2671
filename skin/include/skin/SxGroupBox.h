#pragma once
// A group box that draws its own frame (single, raised or etched lines) and its caption in
// the skin's font. Attach takes the caption, alignment and frame edges from the styles of
// the window it replaces. UI thread only.
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>

#include "qzui/QZColor.h"

class CSxGroupBox : public QWidget {
    Q_OBJECT
public:
    // Caption alignments (the button style's values) and line styles.
    static constexpr int ALIGN_LEFT = 0x100, ALIGN_RIGHT = 0x200, ALIGN_CENTER = 0x300;
    static constexpr int LINE_ETCHED = 11, LINE_RAISED = 12, LINE_SINGLE = 0x8000;
    // Extended style bits that Attach reads.
    static constexpr uint32_t EX_DLGMODALFRAME = 0x0001, EX_CLIENTEDGE = 0x0200, EX_STATICEDGE = 0x20000;
    static constexpr uint32_t EX_HIDECAPTION = 0x0040 | 0x0080;

    explicit CSxGroupBox(QWidget* parent = nullptr);

    // Takes over a window of that text and styles at the current geometry: caption, alignment
    // (left when the style gives none), the box inside the frame edges, the etched line style
    // and whether the caption is hidden.
    void Attach(const QString& text, uint32_t style, uint32_t exStyle);

    void SetText(const QString& text, bool redraw = true);
    QString GetText() const { return m_strText; }
    void SetTextColor(COLORREF colour, bool redraw = true);
    COLORREF GetTextColor() const { return m_clrText; }
    // A 0 colour takes the disabled-state colour of its kind.
    void SetBoxColors(COLORREF line, COLORREF shadow, bool redraw = true);
    void GetBoxColors(COLORREF& line, COLORREF& shadow) const {
        line = m_clrLine;
        shadow = m_clrShadow;
    }
    void SetTextAlign(int align);
    int GetTextAlign() const { return m_nAlign; }
    void SetTextOffset(int x, int y) {
        m_nOffsetX = x;
        m_nOffsetY = y;
    }
    void SetLineStyle(int style);
    int GetLineStyle() const { return m_nLineStyle; }
    void SetLineThickness(int thickness, bool redraw = true);
    int GetLineThickness() const { return m_nThickness; }
    // Has no effect: the caption always uses the skin's font.
    void SetFont(const QFont*) {}
    bool IsCaptionHidden() const { return m_bHideCaption; }
    QRect GetBoxRect() const { return m_rcBox; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QRect m_rcBox;
    uint32_t m_exStyle = 0;
    COLORREF m_clrLine = QZ_RGB(112, 203, 198), m_clrShadow = QZ_RGB(112, 203, 198);
    COLORREF m_clrLineDisabled = QZ_RGB(112, 203, 198), m_clrShadowDisabled = QZ_RGB(112, 203, 198);
    COLORREF m_clrText = QZ_RGB(0, 0, 0);
    QString m_strText;
    int m_nAlign = ALIGN_LEFT;
    int m_nOffsetX = 8, m_nOffsetY = 0;
    int m_nThickness = 0;
    int m_nLineStyle = LINE_SINGLE;
    bool m_bHideCaption = false;
    bool m_bAttached = false;
};
