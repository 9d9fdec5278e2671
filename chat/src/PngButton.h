#pragma once
// Buttons of the chat windows drawn from PNG pictures: CPngButton from a strip of four
// looks (normal, hover, pressed, selected) side by side or stacked; CPngCheckBox from three
// pictures (normal, hover, checked) with an optional text beside and a tooltip.
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

// The hover tracking of both: hovering redraws, a double click is a second press.
class CPngButtonBase : public QAbstractButton {
    Q_OBJECT
public:
    explicit CPngButtonBase(QWidget* parent = nullptr);
    bool IsHover() const { return m_bHover; }

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

    bool m_bHover = false;
};

class CPngButton : public CPngButtonBase {
    Q_OBJECT
public:
    explicit CPngButton(QWidget* parent = nullptr);
    ~CPngButton() override;

    // Loads the strip and sizes the button to one look, keeping its position.
    void SetPngImage(const QString& path, bool vertical = false);
    void SetText(const QString& text, const QColor& color);
    void SetSelected(bool selected);

    // The look drawn now: 0 normal, 1 hover, 2 pressed, 3 selected.
    int State() const;
    // The part of the strip that State() draws.
    QRect StatePart() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_strPath;
    QImage m_image;
    bool m_bVertical = false;
    int m_nStateSize = 0;  // width (horizontal strip) or height (vertical) of one look
    bool m_bHasText = false;
    QString m_strText;
    QColor m_textColor;
    bool m_bSelected = false;
};

class CPngCheckBox : public CPngButtonBase {
    Q_OBJECT
public:
    // Text layouts: the picture right of the text, the text right of the picture, the text
    // moved down by the offset.
    static constexpr int kTextLeft = 2, kTextRight = 1, kTextDown = 4;

    explicit CPngCheckBox(QWidget* parent = nullptr);
    ~CPngCheckBox() override;

    // Reloads the three pictures when any path differs from the stored one.
    void SetImages(const QString& normal, const QString& hover, const QString& checked);
    void SetChecked(bool checked);
    bool IsChecked() const { return m_bChecked; }
    void SetSelected(bool selected);
    void SetFrameOnHover(bool on) { m_bFrameOnHover = on; }
    void SetSkipParentRedraw(bool skip) { m_bSkipParentRedraw = skip; }
    void SetTextLayout(int mode, int offset);
    void SetTextFont(const QFont& font);
    // A 0 (black as COLORREF) keeps the colour it would replace.
    void SetTextColors(uint32_t normal, uint32_t hover, uint32_t checked);
    void SetTooltipText(const QString& text, bool activate = true);
    void ActivateTooltip(bool activate);

    // How often the pictures were loaded (each SetImages that loads counts one).
    int LoadCount() const { return m_nLoads; }
    QColor TextColor(int which) const { return m_colors[which]; }
    QSize PictureSize() const { return {m_nWidth, m_nHeight}; }
    // The picture drawn now: 0 normal, 1 hover, 2 checked or selected.
    int Look() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void nextCheckState() override;

private:
    QString m_paths[3];
    QImage m_images[3];
    int m_nWidth = 0, m_nHeight = 0;
    bool m_bChecked = false;
    bool m_bSelected = false;
    bool m_bFrameOnHover = false;
    bool m_bSkipParentRedraw = false;
    int m_nTextMode = 0, m_nTextOffset = 0;
    QFont m_font;
    bool m_bHasFont = false;
    QColor m_colors[3];
    QString m_strTip;
    bool m_bTipActive = false;
    int m_nLoads = 0;
};
