#pragma once
// A push button without a background of its own: it draws a picture with one colour
// transparent (normal, hover, pressed), its text, and a raised or sunken border while the
// mouse is over it. A second picture set, when given, replaces the text area. Its click
// reaches the parent as WM_COMMAND with its control id.
#include <QImage>
#include <QPushButton>
#include <QString>

#include <cstdint>
#include <memory>

#include "qzui/QZColor.h"

class CTranBtn : public QPushButton {
    Q_OBJECT
public:
    explicit CTranBtn(QWidget* parent = nullptr);
    ~CTranBtn() override;

    // Makes the button a child of parent at rect with that caption and control id; style
    // bit WS_VISIBLE shows it.
    bool Create(const QString& caption, uint32_t style, const QRect& rect, QWidget* parent, int id);

    // Replaces the pictures by the three files, each at its own size, with pixels of the
    // transparent colour left out; repaints. Always 0.
    uint32_t SetBitmaps(const QString& normal, const QString& hover, const QString& pressed, COLORREF transparent);
    // The same for the second set, which then replaces the text; repaints. Always 0.
    uint32_t SetSecondBitmaps(const QString& normal, const QString& hover, const QString& pressed,
                              COLORREF transparent);
    void SetTextFont(std::shared_ptr<QFont> font);
    // A null text does nothing; activate 0 keeps the tip inactive.
    void SetTooltipText(const QString& text, int activate);
    // The skin record's "NoFrameState": no hover border when not 0.
    void SetNoFrameState(int state);

    struct BitmapSet {
        QString paths[3];  // normal, hover, pressed
        QImage images[3];  // transparent pixels already cleared
    };
    const BitmapSet& GetBitmaps() const { return m_first; }
    const BitmapSet& GetSecondBitmaps() const { return m_second; }
    bool HasSecondBitmaps() const { return m_bSecondSet; }
    int GetNoFrameState() const { return m_nNoFrameState; }
    bool IsHover() const { return m_bHover; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    static void Load(BitmapSet& set, const QString& normal, const QString& hover, const QString& pressed,
                     COLORREF transparent);
    const QImage* StateImage(const BitmapSet& set) const;

    BitmapSet m_first, m_second;
    bool m_bSecondSet = false;
    bool m_bHover = false;
    int m_nNoFrameState = 0;
    std::shared_ptr<QFont> m_pTextFont;
    QString m_strTooltip;
};
