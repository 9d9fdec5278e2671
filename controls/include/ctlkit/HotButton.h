#pragma once
// A push button with a picture at its right whose area is a hot spot of its own: clicking the
// spot (or releasing Space while it is hot) sends the parent WM_COMMAND with code 0x0101
// instead of a click. The picture is image 2n of the image list while the spot is hot, else
// image 2n + 1.
#include <QImage>
#include <QPushButton>
#include <QRect>

#include <vector>

class CHotButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr int kHotSpotCode = 0x0101;

    struct Layout {
        QRect picture;  // empty without a picture
        QRect hotSpot;  // empty without a picture
        QRect text;
    };
    static Layout ComputeLayout(const QSize& client, const QSize& image, bool withPicture);

    enum KeyAction { kDefault, kMakeHot, kMakeCold, kNextControl, kPrevControl };
    // What a key does: Tab, Backtab (Shift+Tab), Left, Up, Right or Down.
    static KeyAction KeyRule(int key, bool usableSpot, bool hot);

    explicit CHotButton(QWidget* parent = nullptr);

    // ":/ctlkit/<id>.bmp" cut into images `width` wide, `mask` transparent.
    bool SetAppBmp(unsigned id, int width, QColor mask);
    bool SetAppBmp(const QImage& strip, int width, QColor mask);
    void UseBitmap(int pair);
    void UseAppBitmap(int pair) { UseBitmap(pair); }
    void ShowBitmap(bool show);
    void EnableHotSpot(bool enable);
    void SetTooltipText(const QString& text, bool activate = true);
    void ActivateTooltip(bool activate);

    // The left- and right-alignment styles of the text (both or neither: centred).
    void SetAlignmentStyle(bool left, bool right) { m_alignLeft = left; m_alignRight = right; update(); }
    bool IsHot() const { return m_hot; }
    bool HasPicture() const;
    Layout CurrentLayout() const;
    // The image painted now (null without a picture).
    QImage CurrentImage() const;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    bool UsableSpot() const { return m_spotEnabled && isEnabled() && HasPicture(); }
    void SetHot(bool hot);
    bool Apply(KeyAction action);
    void Fire();

    std::vector<QImage> m_images;
    int m_pair = -1;
    bool m_show = true;
    bool m_spotEnabled = true;
    bool m_hot = false;
    QString m_tip;
    bool m_tipActive = false;
    bool m_alignLeft = false, m_alignRight = false;
};
