#pragma once
// The trees of the site panel (CSiteTree) and of the capture dialog (CSiteTypeTree): drag a
// site or a site type onto a type or the site root. Items carry their keys (plugincommon's
// item keys); the owner stores a move, and a drop writes the store first and only then
// moves the branch in the tree.
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <string>

class CDBProcess;

namespace sitemarks {

// The drag's MIME type: the dragged item's key as UTF-8.
inline constexpr const char* kSiteMime = "application/x-qz-sitemark";

class ISiteTreeOwner {
public:
    virtual ~ISiteTreeOwner() = default;
    // Stores the move of the classification `move`; false when the store refused it.
    virtual bool StoreMove(int move, const std::u16string& sourceId, const std::u16string& targetId) = 0;
};

// The classification of dropping `source` onto `target` by their keys; 0 for a target that
// is the source or lies below it.
int ClassifyItems(QTreeWidgetItem* source, QTreeWidgetItem* target);

// The store's side of a move: for sites SetSiteSiteTypeID, for types SetSiteTypeSiteTypeID
// (which answers 0 whatever it did) checked by reading the parent back.
bool StoreSiteMove(CDBProcess& store, int move, const std::u16string& sourceId, const std::u16string& targetId);

class CSiteTreeBase : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int kExpandMs = 800, kScrollMs = 40, kLeftEdge = 20, kBand = 10;

    CSiteTreeBase(ISiteTreeOwner* owner, int hoverMs, bool tellsHover, QWidget* parent = nullptr);

    // Milliseconds of a monotonic clock; tests set their own.
    void SetClock(std::function<long long()> now) { m_now = std::move(now); }

    // The drag steps Qt's events drive; public for tests that drive them directly.
    // A drag of `item` begun now: false within 60 ms of the button press.
    bool BeginDrag(QTreeWidgetItem* item);
    // The cursor at `pos` (viewport coordinates) during a drag or outside it.
    void TrackMove(const QPoint& pos);
    // The drop at the last position: the move stored, then the branch copied under the target.
    bool FinishDrag();
    // The drop of `source` onto `target`; false (tree unchanged, source selected) when refused.
    bool DropOnto(QTreeWidgetItem* source, QTreeWidgetItem* target);

    void OnExpandTimer();
    void OnScrollTimer();
    void OnHoverTimer();

    bool Dragging() const { return m_dragging; }
    QTreeWidgetItem* DropTarget() const { return m_target; }
    QTimer& ExpandTimer() { return m_expandTimer; }
    QTimer& ScrollTimer() { return m_scrollTimer; }
    QTimer& HoverTimer() { return m_hoverTimer; }
    int ScrollTick() const { return m_tick; }

signals:
    // The mouse has rested on the item (CSiteTree only).
    void ItemRested(QTreeWidgetItem* item);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void Highlight(QTreeWidgetItem* item);
    void EndDrag();

    ISiteTreeOwner* m_owner;
    bool m_tellsHover;
    std::function<long long()> m_now;
    long long m_pressMs = -1000000;
    bool m_dragging = false;
    QTreeWidgetItem* m_source = nullptr;
    QTreeWidgetItem* m_target = nullptr;
    QTreeWidgetItem* m_highlight = nullptr;
    QTreeWidgetItem* m_hoverItem = nullptr;
    QPoint m_last;
    int m_tick = 0;
    QTimer m_expandTimer, m_scrollTimer, m_hoverTimer;
};

class CSiteTree : public CSiteTreeBase {
    Q_OBJECT
public:
    explicit CSiteTree(ISiteTreeOwner* owner, QWidget* parent = nullptr) : CSiteTreeBase(owner, 2500, true, parent) {}
};

class CSiteTypeTree : public CSiteTreeBase {
    Q_OBJECT
public:
    explicit CSiteTypeTree(ISiteTreeOwner* owner, QWidget* parent = nullptr)
        : CSiteTreeBase(owner, 1500, false, parent) {}
};

}  // namespace sitemarks
