#pragma once
// A push button without a background of its own: it draws an icon or a picture with one
// colour transparent (normal, hover, pressed), its text, and a raised or sunken border while
// the mouse is over it. A second picture set, when given, replaces the text area; a click
// then tells (IsDtranRightClick) whether it hit the picture column at the left or the rest.
// Its click reaches the parent as WM_COMMAND with its control id.
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "qzui/QZColor.h"

class CTranBtn : public QPushButton {
    Q_OBJECT
public:
    // Colour indexes of SetColor, GetColor and OffsetColor.
    enum : uint8_t {
        BTNST_COLOR_BK_IN = 0,
        BTNST_COLOR_FG_IN = 1,
        BTNST_COLOR_BK_OUT = 2,
        BTNST_COLOR_FG_OUT = 3,
        BTNST_COLOR_BK_FOCUS = 4,
        BTNST_COLOR_FG_FOCUS = 5,
        BTNST_MAX_COLORS = 6,
    };
    // Results of the setters.
    enum : uint32_t {
        BTNST_OK = 0,
        BTNST_INVALIDRESOURCE = 1,
        BTNST_FAILEDMASK = 2,
        BTNST_INVALIDINDEX = 3,
        BTNST_INVALIDALIGN = 4,
        BTNST_BADPARAM = 5,
    };
    // Image alignment to the text.
    enum : uint8_t { ST_ALIGN_HORIZ = 0, ST_ALIGN_VERT = 1, ST_ALIGN_HORIZ_RIGHT = 2 };
    // What the second icon is.
    enum class SecondIcon { None, Grey };

    explicit CTranBtn(QWidget* parent = nullptr);
    ~CTranBtn() override;

    // Makes the button a child of parent at rect with that caption and control id; style
    // bit WS_VISIBLE shows it, WS_TABSTOP makes it a tab stop.
    bool Create(const QString& caption, uint32_t style, const QRect& rect, QWidget* parent, int id);

    // Icons replace every picture. The second icon (shown while the mouse is away and the
    // button is not pressed) is the given one, or a grey copy of the first. A null first icon
    // clears; 1 when an icon has no picture (everything cleared).
    uint32_t SetIcon(const QIcon& first, const QIcon& second = QIcon());
    uint32_t SetIcon(const QIcon& first, SecondIcon second);
    // The icons of command ids from the menus' icon store (a second id of 0: none).
    uint32_t SetIcon(int firstId, int secondId);
    uint32_t SetIcon(int firstId, SecondIcon second);
    // Pictures as the normal and hover pictures of the first set: 1 when the normal one is
    // null, 2 when its transparent copy cannot be made (everything cleared).
    uint32_t SetBitmaps(const QImage& normal, COLORREF transparentNormal, const QImage& hover,
                        COLORREF transparentHover);
    // Replaces the pictures by the three files, each at its own size, with pixels of the
    // transparent colour left out; repaints. Always 0.
    uint32_t SetBitmaps(const QString& normal, const QString& hover, const QString& pressed, COLORREF transparent);
    // The same for the second set, which then replaces the text; repaints. Always 0.
    uint32_t SetSecondBitmaps(const QString& normal, const QString& hover, const QString& pressed,
                              COLORREF transparent);

    uint32_t SetAlign(uint8_t align, bool repaint = true);
    uint32_t SetColor(uint8_t index, COLORREF colour, bool repaint = true);
    uint32_t GetColor(uint8_t index, COLORREF* colour) const;
    // Backgrounds the system's button face, texts its button text.
    uint32_t SetDefaultColors(bool repaint = true);
    // Adds offset to red, green and blue of the colour, no more than keeps every channel in
    // 0..255: 3 for a bad index, 5 for an offset outside -255..255.
    uint32_t OffsetColor(uint8_t index, short offset, bool repaint = true);
    // Cursor over the button; id 0 means none. There are no cursor resources here, so any
    // other id gives 1 and no cursor.
    uint32_t SetBtnCursor(int resourceId, bool repaint = false);
    void SetBtnCursor(const QCursor& cursor);
    // False turns the hover border off.
    void DrawBorder(bool enable = true, bool repaint = true);
    void SetTextFont(std::shared_ptr<QFont> font);
    // A null text does nothing; activate 0 keeps the tip inactive.
    void SetTooltipText(const QString& text, int activate);
    // There are no string resources here: this finds none and does nothing.
    void SetTooltipText(int stringId, int activate);
    void ActivateTooltip(bool activate);
    // Kept selected: always the pressed picture and the inside text colour; frameless: no
    // hover border.
    void SetAllwaysSelected(bool keptSelected, bool frameless);
    // The skin record's "NoFrameState": no hover border when not 0.
    void SetNoFrameState(int state);
    // The first picture fills the button (1 pixel in) instead of its own size.
    void SetStrentBKImage(bool stretch);
    void SetTextCenter(bool centre);
    void ChangeWindowText(const QString& text, bool repaint);
    // The last release was right of the picture column.
    bool IsDtranRightClick() const { return m_nClickPart == 2; }
    int GetClickPart() const { return m_nClickPart; }
    bool GetDefault() const { return isDefault(); }

    // A raised 3-D border (sunken while pressed); 0.
    virtual int OnDrawBorder(QPainter* dc, const QRect& rect);
    // A blue top line and sides fading to white toward the bottom.
    virtual void OwnDrawFrame(QPainter* dc, const QRect& rect);

    // Where the image goes in item for that alignment; textRect (starting as item) gives
    // room to the image.
    static QRect PlaceImage(uint8_t align, const QRect& item, bool hasText, const QSize& image, bool pressed,
                            QRect& textRect);
    // Every non-black pixel in 0.299 R + 0.587 G + 0.114 B grey.
    static QImage GreyCopy(const QImage& image);
    static int GreyValue(QRgb pixel);
    // The colour with offset added as OffsetColor does.
    static COLORREF Offset(COLORREF colour, short offset);

    struct BitmapSet {
        QString paths[3];  // normal, hover, pressed
        QImage images[3];  // transparent pixels already cleared
    };
    const BitmapSet& GetBitmaps() const { return m_first; }
    const BitmapSet& GetSecondBitmaps() const { return m_second; }
    bool HasSecondBitmaps() const { return m_bSecondSet; }
    int GetNoFrameState() const { return m_nNoFrameState; }
    bool IsHover() const { return m_bHover; }
    bool HasIcon() const { return !m_icons[0].isNull(); }
    uint8_t GetAlign() const { return m_nAlign; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    static void Load(BitmapSet& set, const QString& normal, const QString& hover, const QString& pressed,
                     COLORREF transparent);
    const QImage* StateImage(const BitmapSet& set, bool kept) const;
    void FreeFirst();
    void Repaint(bool repaint) {
        if (repaint) update();
    }

    BitmapSet m_first, m_second;
    QImage m_icons[2];
    bool m_bSecondSet = false;
    bool m_bHover = false;
    COLORREF m_colors[BTNST_MAX_COLORS];
    uint8_t m_nAlign = ST_ALIGN_HORIZ;
    bool m_bTextCenter = false;
    bool m_bKeptSelected = false, m_bFrameless = false;
    int m_nNoFrameState = 0;
    bool m_bStretch = false;
    bool m_bDrawBorder = true;
    bool m_bGrayDisabled = true;
    std::optional<QCursor> m_cursor;
    std::shared_ptr<QFont> m_pTextFont;
    QString m_strTooltip;
    bool m_bTooltipActive = false;
    int m_nClickPart = 0;
    QRect m_rcColumn, m_rcRest;
};
