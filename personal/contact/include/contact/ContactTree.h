#pragma once
// The address book's tree: groups and contacts (or search results), the mobile icon at the
// right of a contact's row and the hover area under it, and one-group range selection.
#include <cstdint>
#include <functional>
#include <string>

#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

class QLabel;

using HTREEITEM = QTreeWidgetItem*;

namespace contact {
// What dropping the dragged item on the target means, from the items' names and their
// parents' names: 0 nothing, 1 a contact of another group, 2 a group, 3 a contact of the
// same group (a local reorder).
int DropKind(const std::u16string& drag, const std::u16string& dragParent, const std::u16string& target,
             const std::u16string& targetParent);
// During a drag the tree scrolls one line on the scroll ticks divisible by this, for a
// cursor that far (pixels) beyond the 10-pixel edge band.
int ScrollTickDivisor(int distance);
}  // namespace contact

class CContactTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit CContactTree(QWidget* parent = nullptr);

    // Selects the items from first to last among first's siblings (only first when last is
    // not one of them); with clear, every other selection is cleared first.
    void SelectRange(HTREEITEM first, HTREEITEM last, bool clear);
    // Drops the range anchor.
    void SetSelectItemNull();

    // Rows whose mobile icon is drawn; the icon and its mouse-over form.
    std::function<bool(HTREEITEM)> hasMobile;
    void SetMobileIcons(const QIcon& normal, const QIcon& hover);
    void SetItemRightIconWidth(int width) { m_rightWidth = width; }
    // True while the mouse is over the 20-pixel area at the right end of a row.
    bool HoverFlag() const { return m_hover; }
    HTREEITEM HoverItem() const { return m_hoverItem; }
    // For tests: the hover state as the mouse at the point would set it.
    void UpdateHover(const QPoint& pos);

    // Dragging contacts between groups, driven by the mouse and two timers: 1 (800 ms after
    // the last move: the row under the cursor opens) and 2 (every 40 ms: scrolling at the edges).
    enum { kHoverTimer = 1, kScrollTimer = 2 };
    std::function<int(HTREEITEM drag, HTREEITEM target)> dropRule;
    std::function<void(HTREEITEM drag, HTREEITEM target)> moveByDrop;
    // The start of a drag of the item at the point; false when it does not start.
    bool BeginDrag(HTREEITEM item, const QPoint& point);
    void OnTimer(int id);
    bool Dragging() const { return m_dragging; }
    HTREEITEM DragItem() const { return m_dragItem; }
    HTREEITEM DropTarget() const { return m_dropTarget; }
    HTREEITEM DropHilite() const { return m_dropHilite; }
    const QTimer& HoverTimer() const { return m_hoverTimer; }
    const QTimer& ScrollTimer() const { return m_scrollTimer; }
    const std::u16string& DragText() const { return m_dragText; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void DragMove(const QPoint& pos);
    void EndDrag();
    void MoveDragImage(const QPoint& pos);

    int m_scrollTicks = 0;
    QTimer m_scrollTimer;
    QPoint m_lastPos;
    QTimer m_hoverTimer;
    uint32_t m_pressTime = 0;
    bool m_dragging = false;
    QPointer<QLabel> m_dragImage;
    HTREEITEM m_dragItem = nullptr;
    HTREEITEM m_dropTarget = nullptr;
    HTREEITEM m_dropHilite = nullptr;
    std::u16string m_dragText;
    bool m_buttonDown = false;
    QPoint m_pressPos;
    QIcon m_mobile, m_mobileOn;
    int m_rightWidth = 0;
    bool m_hover = false;
    HTREEITEM m_hoverItem = nullptr;
};
