#pragma once
// A flat push button with a 16 x 16 icon and an optional text, drawn in the colour scheme of
// the menus and bars, with an optional hand cursor. Its click reaches the parent as
// WM_COMMAND with its control id.
#include <QAbstractButton>
#include <QImage>

#include <cstdint>
#include <vector>

#include "qzui/QZColor.h"

class CIconButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CIconButton(QWidget* parent = nullptr);
    ~CIconButton() override;

    bool Create(const QString& caption, uint32_t style, const QRect& rect, QWidget* parent, int id);

    // A null icon is ignored; otherwise it replaces the button's icon.
    void SetIcon(const QIcon& icon);
    // The 16-pixel icon of the command from the menus' icon store.
    void SetCoolIcon(unsigned id);
    // Sets and repaints only when the text differs.
    void SetText(const QString& text);
    void SetLeftAlin(bool left);
    void SetHandCursor(bool hand);

    int GetIconCount() const { return int(m_icons.size()); }
    bool IsHover() const { return m_bHover; }
    bool HasHandCursor() const { return m_bHandCursor; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void ApplyCursor();

    std::vector<QImage> m_icons;  // at most one 16 x 16 icon
    bool m_bHover = false;
    bool m_bTracking = false;
    bool m_bHandCursor = false;
    bool m_bLeftAlign = false;
};
