#pragma once
// The tag panel's tree: a tag dragged onto a tag type moves into it, a tag type dragged
// onto another type or onto the root takes that place in the order. It asks its panel for
// the kinds of items and the drop rule, scrolls near its edges and opens a collapsed item
// the cursor rests on.
#include <QElapsedTimer>
#include <QPoint>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

class CTagPanel;

class CTagTree : public QTreeWidget {
    Q_OBJECT
public:
    enum : int { kHoverMs = 800, kScrollMs = 40, kMinPressMs = 60, kLeftMargin = 20, kEdgeBand = 10 };

    explicit CTagTree(CTagPanel* panel, QWidget* parent = nullptr);

    // Milliseconds of a steady clock; tests give their own.
    void SetClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    // The steps of a drag, as Qt's drag events drive them.
    void OnPress();
    // False when the press came less than 60 ms before, or there is no item.
    bool BeginDrag(QTreeWidgetItem* item);
    // The cursor at pos (viewport coordinates) during a drag.
    void DragOver(const QPoint& pos);
    // The button released: the drop on the current target, then the drag ends.
    void EndDrag();
    void OnHoverTimer();
    // One tick of the scroll timer with the cursor at y (viewport coordinates).
    void OnScrollTick(int y);

    bool IsDragging() const { return m_bDragging; }
    QTreeWidgetItem* DraggedItem() const { return m_pDragItem; }
    QTreeWidgetItem* DropTarget() const { return m_pDropItem; }
    bool IsScrollTimerActive() const { return m_scrollTimer.isActive(); }
    bool IsHoverTimerActive() const { return m_hoverTimer.isActive(); }

    // The item with its text, pictures, key and children under parent: first (after null),
    // after `after`, or in name order when sorted is set.
    static QTreeWidgetItem* CopyItemTree(QTreeWidgetItem* item, QTreeWidgetItem* parent, QTreeWidgetItem* after,
                                         bool sorted = false);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void StopDrag();
    qint64 Now() const { return m_clock ? m_clock() : m_steady.elapsed(); }

    CTagPanel* m_panel;
    bool m_bDragging = false;
    QTimer m_scrollTimer;
    QTimer m_hoverTimer;
    QPoint m_ptLast;
    qint64 m_nPressTick = -1000;
    int m_nScrollTicks = 0;
    QTreeWidgetItem* m_pDragItem = nullptr;
    QTreeWidgetItem* m_pDropItem = nullptr;
    QElapsedTimer m_steady;
    std::function<qint64()> m_clock;
};
