#pragma once
// A tab-strip button drawn from three bitmap files (normal, hover, pressed) stretched over
// the button, with a kept-selected look (the pressed bitmap between a left and a right shade
// picture) and a centred text. Its click reaches the parent as WM_COMMAND with its control id.
#include <QImage>
#include <QPushButton>
#include <QString>

#include <cstdint>
#include <memory>

#include "qzui/QZColor.h"

class CQZTabbtn : public QPushButton {
    Q_OBJECT
public:
    explicit CQZTabbtn(QWidget* parent = nullptr);
    ~CQZTabbtn() override;

    // Makes the button a child of parent at rect with that control id; WS_VISIBLE shows it.
    bool Create(const QString& caption, uint32_t style, const QRect& rect, QWidget* parent, int id);

    // The three bitmap paths; each picture is read once per path, when it is first drawn.
    void SetBtnImages(const QString& normal, const QString& hover, const QString& pressed);
    // The shade pictures left and right of the kept-selected bitmap, loaded at once.
    void SetSelectShadePath(const QString& left, const QString& right);
    // Each colour that is neither 0 nor "no colour" replaces normal, hover, pressed in turn.
    void SetBtnTextColor(COLORREF normal, COLORREF hover, COLORREF pressed);
    void SetBtnTextFont(std::shared_ptr<QFont> font) { m_pTextFont = std::move(font); }
    // 0 the text over the picture, 1 the picture left and the text right of it, 2 the text
    // left and the picture right of it.
    void SetBtnTextAlign(int align) { m_nTextAlign = align; }
    void SetAllwaysSelected(int selected);
    int GetAllwaysSelected() const { return m_bAllwaysSelected; }

    bool IsHover() const { return m_bHover; }
    // Picture files read since construction.
    int GetLoadCount() const { return m_nLoads; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    struct Bitmap {
        QString path;
        QImage image;
        bool read = false;
    };
    const QImage& Picture(Bitmap& bitmap);

    bool m_bHover = false;
    int m_bAllwaysSelected = 0;
    Bitmap m_normal, m_hover, m_pressed;
    QString m_strLeftShade, m_strRightShade;
    QImage m_leftShade, m_rightShade;
    COLORREF m_clrTextNormal, m_clrTextHover, m_clrTextPressed;
    int m_nTextAlign = 0;
    std::shared_ptr<QFont> m_pTextFont;
    int m_nLoads = 0;
};
