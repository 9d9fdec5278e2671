#pragma once
// The small skinned controls the dialogs use as members: a check box whose label can act
// as a link, an owner-drawn radio button, an edit with a drawn frame (cancel icon and a
// background picture optional), an image button with a two-pixel frame and a selected state,
// a flat list button with an active state, and the picture loader of the image button.
// Controls that report do so to the receiver set with SetRcvMsgWnd; without one they report
// nothing unless said otherwise. UI thread only.
#include <QCheckBox>
#include <QCursor>
#include <QFont>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QString>

#include <cstdint>
#include <vector>

#include "qzui/QZColor.h"

namespace skin {
// The messages of the small controls.
constexpr uint32_t WM_CHECKBOXEX_BOX = 1559;    // CCheckBoxEx: the box was toggled (posted)
constexpr uint32_t WM_EDITEX_CANCEL = 1051;     // CEditEx: a click on the cancel area (sent)
constexpr uint32_t WM_EDITEX_CHAR = 1558;       // CEditEx: a character was typed (posted)
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;   // CImageButton: to the parent when asked for
}  // namespace skin

class CCheckBoxEx : public QCheckBox {
    Q_OBJECT
public:
    explicit CCheckBoxEx(QWidget* parent = nullptr);
    ~CCheckBoxEx() override;

    void SetRcvMsgWnd(QWidget* receiver) { m_pRcvWnd = receiver; }

    // Set by the owner: a click anywhere on the control is one command.
    uint8_t m_bWholeClick = 0;

    // The box: the leftmost 20 pixels; the label starts 20 pixels right of the left edge.
    static constexpr int kBoxWidth = 20;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void nextCheckState() override;
    // The whole control takes clicks, box and label alike.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    enum class Origin { Keyboard, Box, Label };
    void OnClicked();

    QPointer<QWidget> m_pRcvWnd;
    Origin m_origin = Origin::Keyboard;
};

class CRadioButton : public QRadioButton {
    Q_OBJECT
public:
    explicit CRadioButton(QWidget* parent = nullptr);
    ~CRadioButton() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One plain copy of the stretched background: dest x, source x, width.
struct QZBkPiece {
    int destX = 0;
    int srcX = 0;
    int width = 0;
    bool operator==(const QZBkPiece&) const = default;
};

class CEditEx : public QLineEdit {
    Q_OBJECT
public:
    explicit CEditEx(QWidget* parent = nullptr);
    ~CEditEx() override;

    void SetRcvMsgWnd(QWidget* receiver) { m_pRcvWnd = receiver; }
    // With true: the cancel area on, and Res/DOCSHELF/Cancel.ico of the program folder loaded
    // (null when it cannot be read). False changes nothing.
    void SetHasCancel(bool hasCancel);
    // The background from a picture file (any library picture forgotten).
    void InitBkImage(const QString& path);
    // The background from a picture of a library's resources: module is its resource prefix
    // (":/skin" when empty), the picture <module>/<id>.bmp.
    void InitBkImage(const QString& module, unsigned bitmapId);
    void SetStretchMode(bool stretch) { m_bStretch = stretch ? 1 : 0; update(); }

    // True when the text holds one of ' | > <.
    static bool DetectionIllegalCharacters(const QString& text);

    // The cancel area of a client rectangle: from right - 20 to right - 3 (outside), full height.
    static QRect CancelRect(const QRect& client);
    // The plain copies that stretch a bitmap bitmapWidth wide over width: the 3-pixel left
    // end, copies of the middle part (from column 3, bitmapWidth - 6 wide, the last cut to
    // fit) and the 3-pixel right end. Empty for a bitmap too narrow to have a middle.
    static std::vector<QZBkPiece> StretchPieces(int bitmapWidth, int width);

    bool HasCancel() const { return m_bCancel != 0; }
    const QPixmap& CancelIcon() const { return m_hCancelIcon; }
    bool IsPressed() const { return m_bPressed != 0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Draws the background picture (resizing the control to it first); false when there is
    // none or it cannot be read.
    bool DrawBk(QPainter* dc);
    QImage LoadBk() const;

    QCursor m_hCursor;
    uint8_t m_bCancel = 0;
    QPixmap m_hCancelIcon;
    QPointer<QWidget> m_pRcvWnd;
    unsigned m_nBkId = 0;
    QString m_strBkModule;
    QString m_strBkPath;
    uint8_t m_bStretch = 0;
    uint8_t m_bPressed = 0;
};

// A picture read from a file with QImageReader; its handle is the decoded image.
class CPicture {
public:
    CPicture();
    virtual ~CPicture();
    CPicture(const CPicture&) = delete;
    CPicture& operator=(const CPicture&) = delete;

    // The picture's handle, or null when the file cannot be read (an empty path too).
    const QImage* LoadPicture(const QString& path);
    // Loads, then draws the picture at (0, 0) in its own size.
    const QImage* LoadPicture(const QString& path, QPainter* dc);
    // Draws the whole picture into the rectangle (-1: the picture's own width or height);
    // 0 without a picture or a painter.
    int DrawPicture(QPainter* dc, long x, long y, long width, long height);
    // The size in pixels; 0 without a picture.
    long _GetWidth() const;
    long _GetHeight() const;
    // The picture as a device to draw on, and its handle; null without a picture.
    QPaintDevice* _GetDC();
    const QImage* _GetHandle() const;
    void FreePicture();

private:
    QImage m_image;
};

class CImageButton : public QPushButton {
    Q_OBJECT
public:
    explicit CImageButton(QWidget* parent = nullptr);
    ~CImageButton() override;

    void SetButtonImage(const QString& path);
    // A change redraws the frame in the colour of the new state; the same value does nothing.
    void SetSelected(int selected);
    // 0 means the default RGB(241, 249, 255).
    void SetFrameColor(COLORREF colour) { m_clrFrame = colour; update(); }
    void SetSelectedFrameColor(COLORREF colour) { m_clrSelectedFrame = colour; update(); }
    void SetPicDefrect(int inset) { m_nPicDefrect = inset; update(); }
    void SetParentNeedDBClickMsg(bool need) { m_bParentNeedDBClick = need; }

    int GetSelected() const { return m_nSelected; }
    // The colour the frame is drawn in now.
    COLORREF FrameColour() const;
    static constexpr COLORREF kDefaultFrame = QZ_RGB(241, 249, 255);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    virtual void DrawFace(QPainter* dc, const QString& path);
    virtual void BeforeDrawFace(const QString& path);

private:
    QString m_strImagePath;
    bool m_bParentNeedDBClick = false;
    CPicture m_picture;
    COLORREF m_clrFrame = 0;
    COLORREF m_clrSelectedFrame = 0;
    int m_nSelected = 0;
    int m_nPicDefrect = 0;
};

class CListButton : public QPushButton {
    Q_OBJECT
public:
    explicit CListButton(QWidget* parent = nullptr);
    ~CListButton() override;

    void SetActive(int active);
    int GetActive() const { return m_nActive; }
    // Borrowed; must outlive the button.
    void SetTextFont(QFont* font) { m_pFont = font; update(); }

    static constexpr COLORREF kActiveText = QZ_RGB(1, 81, 212);
    static constexpr COLORREF kNormalText = QZ_RGB(68, 68, 68);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_nActive = 0;
    QFont* m_pFont = nullptr;
    QFont m_ownFont;
    bool m_bOwnFont = false;
};
