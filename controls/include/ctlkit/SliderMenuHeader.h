#pragma once
// A slider drawn from three pictures, a pop-up menu of drawn line widths and a list header
// whose first column keeps its width.
#include <QAbstractItemView>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QSlider>

#include <memory>

// Reports the start (wParam 0) and end (wParam 1) of a drag to its parent with message 2048,
// the position as the second parameter.
class MeSlider : public QSlider {
    Q_OBJECT
public:
    static constexpr unsigned kMsgDrag = 0x0800;
    static constexpr int kThumbWidth = 15;

    explicit MeSlider(QWidget* parent = nullptr);
    // ":/ctlkit/<id>.bmp" for the track, the thumb and the pressed thumb.
    bool LoadBitmaps(unsigned track, unsigned thumb, unsigned pressed);
    bool LoadBitmaps(const QImage& track, const QImage& thumb, const QImage& pressed);
    // Places the thumb for a pointer at x.
    void ReDrawPoint(QPoint pt);
    // The position a pointer at x gives on a slider `width` wide with range maximum `maximum`.
    static int PositionAt(int x, int width, int maximum);
    // The left edge of the thumb.
    static int ThumbLeft(int width, int position, int maximum);
    int LastPosition() const { return m_last; }
    bool IsTracking() const { return m_tracking; }
    QImage Paint() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void PaintOn(QPainter& dc) const;
    void Tell(int phase);

    QImage m_track, m_thumb, m_pressedThumb;
    bool m_tracking = false;
    bool m_pressed = false;
    int m_last = 0;
};

// A pop-up menu of n lines 1 to n pixels thick; the current width drawn red (yellow when
// highlighted).
class CLineMenu : public QMenu {
    Q_OBJECT
public:
    explicit CLineMenu(QWidget* parent = nullptr);
    ~CLineMenu() override;
    void SetItem(int width, int height);
    // The chosen width, 1 to count, or 0 when dismissed.
    int PopupMenu(QWidget* owner, int count, int current);
    // The items 1 to count with `current` marked, as PopupMenu shows them.
    void Fill(int count, int current);
    void DrawItem(QPainter& dc, int id, const QRect& rect, bool selected) const;
    QSize MeasureItem() const { return {m_itemWidth, m_itemHeight}; }
    int Current() const { return m_current; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int m_itemWidth = 80;
    int m_itemHeight = 20;
    int m_current = -1;
    std::unique_ptr<QStyle> m_style;
};

// A horizontal header that takes the place of a list's header: column 0 cannot be resized,
// and the end of a divider drag posts WM_HSCROLL with code 6 (to the far left) to its parent.
class CAdvHeaderCtrl : public QHeaderView {
    Q_OBJECT
public:
    static constexpr unsigned kWmHScroll = 0x0114;
    static constexpr unsigned kSbLeft = 6;

    explicit CAdvHeaderCtrl(QWidget* parent = nullptr);
    // Replaces the header of a table or tree view; false (and a debug line) otherwise.
    bool SubclassHeader(QAbstractItemView* list);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void KeepFirstFixed();
    int DividerAt(int x) const;
    bool m_track = false;
};
