#pragma once
// A tree that paints every item itself: per-item text colour, bold and italic text and
// indentation, small pictures before and after the text (pixmaps, icons, image-list entries
// and animations that advance on a timer), its own expand/collapse pictures and a
// horizontal scroll bar sized to the widest painted item. Positions are viewport
// coordinates. UI thread only.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QSet>
#include <QTreeWidget>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qzui/QZColor.h"

class QPainter;
class CCherryTree;

// Hit-test flags.
namespace qzui {
constexpr unsigned TVHT_NOWHERE = 0x0001;
constexpr unsigned TVHT_ONITEMICON = 0x0002;
constexpr unsigned TVHT_ONITEMLABEL = 0x0004;
constexpr unsigned TVHT_ONITEMINDENT = 0x0008;
constexpr unsigned TVHT_ONITEMBUTTON = 0x0010;
constexpr unsigned TVHT_ABOVE = 0x0100;
constexpr unsigned TVHT_BELOW = 0x0200;
constexpr unsigned TVHT_TORIGHT = 0x0400;
constexpr unsigned TVHT_TOLEFT = 0x0800;
// Decoration positions of CCherryTree::AddItem*; any other value is the id of the
// decoration to replace.
constexpr uint32_t TIP_FIRST_BEFORE = uint32_t(-1);
constexpr uint32_t TIP_LAST_BEFORE = uint32_t(-2);
constexpr uint32_t TIP_FIRST_AFTER = uint32_t(-3);
constexpr uint32_t TIP_LAST_AFTER = uint32_t(-4);
}  // namespace qzui

// A small picture beside an item's text.
class TreeItemImage {
public:
    virtual ~TreeItemImage() = default;
    virtual bool IsAnimated() const { return false; }
    virtual void Draw(QPainter& dc, int x, int y, bool advance) = 0;
    virtual QSize GetSize() const = 0;
    uint32_t id = 0;
    COLORREF transparent = QZ_RGB(255, 255, 255);
};

// A picture whose white is left out.
class TreeItemBitmap : public TreeItemImage {
public:
    explicit TreeItemBitmap(const QPixmap& bitmap);
    void Draw(QPainter& dc, int x, int y, bool advance) override;
    QSize GetSize() const override { return m_bitmap.size(); }

private:
    QPixmap m_bitmap;
};

class TreeItemIcon : public TreeItemImage {
public:
    explicit TreeItemIcon(const QIcon& icon) : m_icon(icon) {}
    void Draw(QPainter& dc, int x, int y, bool advance) override;
    QSize GetSize() const override { return QSize(16, 16); }

private:
    QIcon m_icon;
};

// An entry of the tree's image list.
class TreeItemImgList : public TreeItemImage {
public:
    TreeItemImgList(int image, const CCherryTree* tree) : m_nImage(image), m_pTree(tree) {}
    void Draw(QPainter& dc, int x, int y, bool advance) override;
    QSize GetSize() const override;

private:
    int m_nImage;
    const CCherryTree* m_pTree;
};

// Frames shown in turn, one step each time the item is painted with advance.
class TreeItemAnimation : public TreeItemImage {
public:
    TreeItemAnimation(const QList<QPixmap>& frames, const CCherryTree* tree);
    bool IsAnimated() const override { return true; }
    void Draw(QPainter& dc, int x, int y, bool advance) override;
    QSize GetSize() const override { return m_frames.isEmpty() ? QSize(0, 0) : m_frames.first().size(); }
    int CurrentFrame() const { return m_nFrame; }

private:
    QList<QPixmap> m_frames;
    const CCherryTree* m_pTree;
    int m_nFrame = 0;
};

struct TreeItemData {
    COLORREF colour = QZ_CLR_NONE;
    bool bold = false;
    bool italic = false;
    int indent = 8;
    uint32_t nextId = 1;
    std::vector<std::unique_ptr<TreeItemImage>> before, after;
};

// Where the parts of a painted item lie.
struct CherryItemLayout {
    QRect label, state, before, after;
    int contentWidth = 0;
};

// What the layout of one item depends on.
struct CherryLayoutInput {
    int scroll = 0;              // horizontal scroll position
    std::vector<int> indents;    // the item's own and each ancestor's
    QSize stateBitmap;           // empty: none
    std::vector<QSize> before, after;
    int textWidth = 0, textHeight = 0;
    int rowTop = 0, rowHeight = 0;
    int gap = 2;
};
// The item's layout as its painting places it.
CherryItemLayout LayoutCherryItem(const CherryLayoutInput& in);
// The hit-test flags of a point: outside the client rectangle the side flags; on a row with
// a layout the zone flags; otherwise nowhere.
unsigned CherryHitFlags(QPoint point, const QRect& client, bool onRow, const CherryItemLayout* layout);

class CCherryTree : public QTreeWidget {
    Q_OBJECT
public:
    using HTREEITEM = QTreeWidgetItem*;
    static constexpr int kAnimationTimer = 37692;

    explicit CCherryTree(QWidget* parent = nullptr);
    ~CCherryTree() override;

    // Appearance.
    bool SetFont(const QFont* font);
    const QFont* GetItemFont(bool bold, bool italic) const;
    bool SetTreeBitmaps(const QPixmap& expanded, const QPixmap& collapsed, const QPixmap& leaf);
    COLORREF SetBkColor(COLORREF colour);
    COLORREF GetBkColor() const;
    void SetSelectionColor(COLORREF withFocus, COLORREF withoutFocus);
    void SetSelectedItemColor(COLORREF withFocus, COLORREF withoutFocus);
    void SetElementGap(int gap);
    int GetElementGap() const { return m_nGap; }
    void SetDefaultIndent(unsigned indent);
    unsigned GetDefaultIndent() const { return m_nDefaultIndent; }
    void SetImageList(const QList<QPixmap>* list) { m_pImageList = list; }
    const QList<QPixmap>* GetImageList() const { return m_pImageList; }

    // Per item; false for an item of another tree or none.
    bool SetItemColor(HTREEITEM item, COLORREF colour);
    COLORREF GetItemColor(HTREEITEM item) const;
    bool SetItemTextAttributes(HTREEITEM item, bool bold, bool italic);
    bool SetItemIndent(HTREEITEM item, int indent, bool recurse);
    int GetItemIndent(HTREEITEM item) const;

    // Decorations: the new decoration's id, 0 when the item does not exist or the id to
    // replace names none.
    uint32_t AddItemBitmap(HTREEITEM item, const QPixmap& bitmap, uint32_t position);
    uint32_t AddItemIcon(HTREEITEM item, const QIcon& icon, uint32_t position);
    uint32_t AddItemBitmapFromImageList(HTREEITEM item, int image, uint32_t position);
    uint32_t AddItemAnimation(HTREEITEM item, uint32_t position, const QList<QPixmap>& frames);
    bool DeleteItemImage(HTREEITEM item, uint32_t id);
    TreeItemImage* FindItemImage(HTREEITEM item, uint32_t id) const;

    // Animation.
    int SetAnimationDelay(int ms);
    int GetAnimationDelay() const { return m_nAnimationDelay; }
    void UpdateAnimationStatus();
    // The running animation timer's id, 0 when stopped.
    int GetAnimationTimer() const { return m_nAnimationTimer; }
    int GetAnimationCount() const { return m_nAnimationCount; }
    // A tick of a timer: the animation timer's tick marks the visible animated items
    // frame-due and repaints them.
    void OnTimer(int id);

    // Item data.
    TreeItemData* CreateCustomItemData(HTREEITEM item);
    TreeItemData* GetCustomItemData(HTREEITEM item) const;
    bool ItemExists(const QTreeWidgetItem* item) const;

    // Deleting: children first, then the item with its data and decorations.
    bool DeleteItem(HTREEITEM item);
    void DeleteAllItems();

    // Geometry from the layouts of the last paint.
    HTREEITEM HitTest(QPoint point, unsigned* flags) const;
    bool GetItemRect(HTREEITEM item, QRect* rect, bool textOnly) const;
    const CherryItemLayout* GetItemLayout(HTREEITEM item) const;
    bool IsHorzScrollShown() const { return m_bHorzScroll; }
    // Horizontal scrolling by line and by page, in pixels.
    static constexpr int kHorzLineStep = 5;
    static constexpr int kHorzPageStep = 225;

    // Selection: the items' selected state; the caret is the current item.
    bool IsMultiSelect() const { return m_bMulti; }
    bool SetMultiSelect(bool multi);
    bool IsSelected(const QTreeWidgetItem* item) const { return item && item->isSelected(); }
    // The selected bit and the focused bit (the caret) for mask.
    unsigned GetItemState(HTREEITEM item, unsigned mask) const;
    // With multi-selection on a change of the selected bit goes through TVN_SELCHANGING (a
    // non-zero answer vetoes it: false) and TVN_SELCHANGED to the parent. Setting the focused
    // bit selects the item directly; the caret does not move.
    bool SetItemState(HTREEITEM item, unsigned state, unsigned mask);
    bool FocusItem(HTREEITEM item);
    HTREEITEM GetFocusedItem() const { return currentItem(); }
    HTREEITEM GetFirstSelectedItem() const;
    HTREEITEM GetNextSelectedItem(HTREEITEM item) const;
    unsigned GetSelectedCount() const;
    void SelectAll(bool select);
    void SelectAllIgnore(bool select, HTREEITEM ignore);
    // True when one of the visited items was the caret.
    bool SelectChildren(HTREEITEM parent, bool select = true, bool recurse = true);
    // Selects first to last (either order) without moving the caret; only: others deselected.
    void SelectRange(HTREEITEM first, HTREEITEM last, bool only);
    void GetSelectedList(QList<HTREEITEM>& list) const;
    // On: the rubber band selects by text rectangles, else by whole rows. Returns the old flag.
    bool SetBandingHit(bool on) {
        const bool old = m_bBandingHit;
        m_bBandingHit = on;
        return old;
    }
    bool IsBanding() const { return m_band.active; }
    // Style bits: TVS_TRACKSELECT (0x200) or kHoverBranches (0x10000) turn the hover hand on,
    // the latter only over items with children.
    static constexpr uint32_t kHoverBranches = 0x10000;
    // Style bit: a plain click on an item's label or pictures also toggles its expansion.
    static constexpr uint32_t kExpandOnClick = 0x20000;
    void SetTreeStyle(uint32_t style) { m_dwStyle = style; }
    uint32_t GetTreeStyle() const { return m_dwStyle; }
    HTREEITEM GetHotItem() const { return m_hHot; }
    bool IsEmulatedNotify() const { return m_bEmulated; }
    static constexpr int kBandTimer = 1;
    static constexpr int kBandPeriod = 75;

    // For the reflected forms (message + 0x2000) of the parent-notification messages: sends
    // the message itself to the parent and sets its answer. Other messages: 0, false.
    bool ForwardReflectedNotifications(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result);

protected:
    void paintEvent(QPaintEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void PaintItem(QPainter& dc, HTREEITEM item, const QRect& row, bool advance);
    void UpdateHorzScroller();

private:
    uint32_t AddImage(HTREEITEM item, std::unique_ptr<TreeItemImage> image, uint32_t position);
    void CountAnimations(HTREEITEM item, int delta);
    void ForgetItem(QTreeWidgetItem* item);
    void ForgetRows(const QModelIndex& parent, int first, int last);
    int ItemIndentSum(const QTreeWidgetItem* item) const;

    std::unique_ptr<QFont> m_fonts[4];  // normal, bold, italic, bold italic
    QPixmap m_bmpCollapsed, m_bmpExpanded, m_bmpLeaf;
    unsigned m_nDefaultIndent = 8;
    COLORREF m_clrSelFocus = QZ_CLR_NONE, m_clrSelNoFocus = QZ_CLR_NONE, m_clrBack = QZ_CLR_NONE;
    COLORREF m_clrSelTextFocus = QZ_RGB(255, 255, 255), m_clrSelTextNoFocus = QZ_RGB(0, 0, 0);
    int m_nGap = 2;
    std::unordered_map<const QTreeWidgetItem*, CherryItemLayout> m_layouts;
    std::unordered_map<const QTreeWidgetItem*, std::unique_ptr<TreeItemData>> m_data;
    int m_nAnimationDelay = 100;
    int m_nAnimationCount = 0;
    int m_nAnimationTimer = 0;  // the id the user sees (kAnimationTimer) while running
    int m_nQtTimer = 0;
    std::unordered_map<const QTreeWidgetItem*, int> m_animations;
    std::unordered_set<const QTreeWidgetItem*> m_frameDue;
    bool m_bHorzScroll = false;
    const QList<QPixmap>* m_pImageList = nullptr;
    HTREEITEM m_hHot = nullptr;

    // The rubber band under way.
    void BeginBand(bool left, Qt::KeyboardModifiers keys, QPoint point);
    void BandTo(QPoint point);
    void EndBand(bool escape);
    struct Band {
        bool active = false;
        bool started = false;  // beyond the drag distance
        bool left = true;
        Qt::KeyboardModifiers keys;
        QPoint press, last;
        int scrollX = 0, scrollY = 0;  // at the press
        QSet<const QTreeWidgetItem*> kept;
        int savedAnimations = 0;
        int qtTimer = 0;
    } m_band;
    void UpdateHover(QPoint point);
    void SendItemNotify(uint32_t code, HTREEITEM item, QPoint drag);
    // The caret move; null clears it. No selected bit changes while multi-selection is on.
    void NativeSelect(HTREEITEM item);
    void DoPreSelection(HTREEITEM item, bool left, Qt::KeyboardModifiers keys);
    HTREEITEM FirstVisible() const { return topLevelItemCount() ? topLevelItem(0) : nullptr; }
    // The click-or-drag step of a press on an item.
    struct Press {
        bool active = false;
        bool left = true;
        HTREEITEM item = nullptr;
        QPoint point;
        Qt::KeyboardModifiers keys;
    } m_press;
    void OnCollapsed(const QModelIndex& index);
    uint32_t m_dwStyle = 0;
    bool m_bMulti = true;
    bool m_bBandingHit = false;
    bool m_bEmulated = false;
    HTREEITEM m_hAnchor = nullptr;
};
