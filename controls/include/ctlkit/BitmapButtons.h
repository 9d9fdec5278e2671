#pragma once
// Owner-drawn buttons drawn from pictures: state pictures cut from one strip (CWBButton),
// a stretched picture with frames (CCheckButton), a transparent-keyed picture part
// (CFlatButton) and a text-only button (CMyBtn), with their support classes.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QRect>
#include <QString>

#include <array>
#include <vector>

// White left and top edges and grey right and bottom ones when raised, the other way round
// when sunken.
void DrawShadowRectangle(QPainter& dc, const QRect& rect, bool raised);

// An off-screen surface over `rect` of a target, filled with `face`; shown on the target when
// it goes.
class CButtonMemDC {
public:
    CButtonMemDC(QPainter& target, const QRect& rect, const QColor& face);
    ~CButtonMemDC();
    CButtonMemDC(const CButtonMemDC&) = delete;
    CButtonMemDC& operator=(const CButtonMemDC&) = delete;
    QPainter& dc() { return m_dc; }

private:
    QPainter& m_target;
    QRect m_rect;
    QImage m_surface;
    QPainter m_dc;
};

// A picture drawn stretched, at its natural size or tiled.
class CMyBitMap {
public:
    // ":/ctlkit/<id>.bmp" of the library's resources.
    bool SetBitmap(unsigned id);
    // A picture file; the path already loaded is not read again.
    bool SetBitmap(const QString& path);
    bool drawOnDc(QPainter& dc, int left, int top, int right, int bottom) const;
    bool drawOnDcN(QPainter& dc, int x, int y) const;
    bool drawOnDcNXY(QPainter& dc, int left, int top, int right, int bottom) const;
    // The tiles drawOnDcNXY draws: row by row, left to right, the last column and row cut.
    static std::vector<QRect> Tiles(const QSize& bitmap, const QRect& area);
    const QImage& Image() const { return m_image; }
    QString Path() const { return m_path; }

private:
    QImage m_image;
    QString m_path;
};

class CWBButton : public QPushButton {
    Q_OBJECT
public:
    enum State { Normal, Pressed, Focused, Disabled, Hovered, Checked, CheckedPressed, CheckedHovered, kStates };

    explicit CWBButton(QWidget* parent = nullptr);
    ~CWBButton() override;

    // The strip ":/ctlkit/<id>.bmp" of `count` pictures, cut to targetW x targetH.
    bool LoadBitmaps(unsigned id, int count, int top, int bottom, int left, int right, int targetW, int targetH);
    bool LoadBitmaps(const QString& path, int count, int top, int bottom, int left, int right, int targetW,
                     int targetH);
    bool LoadBitmaps(const QImage& strip, int count, int top, int bottom, int left, int right, int targetW,
                     int targetH);
    // Stores the border widths; a strip loaded by identifier is cut again at 45 x 26.
    void SetButtonDef(int top, int bottom, int left, int right);
    void SetBackColor(QColor colour) { m_transparent = colour; }
    QColor GetBackColor() const { return m_transparent; }
    void SetToolTip(const QString& text);
    void SetMod(bool toggle) { m_toggle = toggle; }
    bool GetMod() const { return m_toggle; }
    void SetCheck(bool checked);
    // Toggle mode only: flips the checked state.
    void SetCheck();
    bool GetCheck() const { return m_checked; }
    // Outside toggle mode only: flips the checked state.
    void ChangMod();
    // State picture `index` of the strip by the nine-grid stretch, every part placed by the
    // target size.
    bool InitBitmap(const QImage& strip, QImage& target, int index, int count) const;
    // Lays state picture `index` over the surface at the client size, the transparent colour
    // left out; nothing before the pictures are loaded or for an index outside 0 to 7.
    void DrawBitmap(QPainter& dc, int index) const;
    void OnOK() {}
    void OnCancel() {}

    // The state pictures laid for a paint, in order.
    static std::vector<int> StateLayers(bool toggle, bool disabled, bool focused, bool pressed, bool hovered,
                                        bool checked);
    std::vector<int> CurrentLayers() const;
    const QImage& StatePicture(int index) const { return m_states[size_t(index)]; }
    bool IsLoaded() const { return m_loaded; }
    bool IsHover() const { return m_hover; }
    // The client area as painted now.
    QImage Paint() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void PaintOn(QPainter& dc) const;

    unsigned m_id = 0;
    int m_count = 0;
    std::array<QImage, kStates> m_states;
    bool m_loaded = false;
    int m_top = 8, m_bottom = 8, m_left = 8, m_right = 17;
    int m_targetW = 0, m_targetH = 0;
    QColor m_transparent = QColor(0xFF, 0x00, 0xFF);
    bool m_hover = false;
    bool m_toggle = false;
    bool m_checked = false;
};

// A button whose tooltip text is set by CreateToolTip.
class CToolTipButton : public QPushButton {
    Q_OBJECT
public:
    explicit CToolTipButton(QWidget* parent = nullptr) : QPushButton(parent) {}
    void CreateToolTip(const QString& text);
    // Stores the text only.
    void SetToolTip(const QString& text) { m_tip = text; }
    QString ToolTipText() const { return m_tip; }

private:
    QString m_tip;
};

// A stretched picture; sunken when checked or pressed, raised while hovered.
class CCheckButton : public CToolTipButton {
    Q_OBJECT
public:
    explicit CCheckButton(QWidget* parent = nullptr);
    bool SetBitmap(const QString& path) { return m_bitmap.SetBitmap(path); }
    void SetCheck(int checked);
    int GetCheck() const { return m_check; }
    bool IsHover() const { return m_hover; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    CMyBitMap m_bitmap;
    int m_check = 0;
    bool m_hover = false;
};

// A part of a picture drawn at (0, 0) at its own size with magenta transparent; frames like
// CCheckButton.
class CFlatButton : public QPushButton {
    Q_OBJECT
public:
    explicit CFlatButton(QWidget* parent = nullptr);
    // The part `size` at `source` of ":/ctlkit/<id>.bmp".
    void SetBitmap(unsigned id, QSize size, QPoint source);
    void SetBitmap(const QImage& picture, QSize size, QPoint source);
    void SetCheck(int checked);
    int GetCheck() const { return m_check; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    QImage m_picture;
    QSize m_size;
    QPoint m_source;
    int m_check = 0;
    bool m_hover = false;
};

// The window text centred on one line in the caption colours; an optional edge and background.
class CMyBtn : public QPushButton {
    Q_OBJECT
public:
    explicit CMyBtn(QWidget* parent = nullptr);
    // Invalid colours take the defaults (button text, grey text, button text).
    void SetCaptionColor(QColor normal, QColor disabled = QColor(), QColor hovered = QColor());
    // An invalid colour removes the edge.
    void SetEdgeColor(QColor colour);
    // An invalid colour makes the button transparent.
    void SetBkColor(QColor colour);
    QColor CaptionColor() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    QColor m_normal, m_disabled, m_hovered, m_edge, m_back;
    bool m_hover = false;
};
