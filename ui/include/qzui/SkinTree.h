#pragma once
// The self-painting tree on which the organisation, group and contact trees are built. It
// paints the whole viewport itself, double-buffered: a background (picture, white or the
// palette's colour), a gradient bar behind selected items, an optional picture per item from
// an image list of its own, and the texts; no lines, expand buttons or focus frames. Derived
// trees draw more through LeftOwnDraw (before each text) and DrawTreeItem (after it).
// UI thread only.
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QTreeWidget>

#include "qzui/QZColor.h"
#include "qzui/controls/CustomMenu.h"

class QPainter;

class CSkinTree : public QTreeWidget {
    Q_OBJECT
public:
    enum BkMode {
        BK_BITMAP = 0,    // the background picture, tiled or stretched; white without one
        BK_WHITE = 1,     // white
        BK_DCCOLOUR = 2,  // the palette's background colour of the viewport
    };
    // Item roles of column 0 that the tree reads.
    static constexpr int ImageRole = Qt::UserRole + 0x200;          // int, normal picture index
    static constexpr int SelectedImageRole = Qt::UserRole + 0x201;  // int, picture when selected
    static constexpr int ItemDataRole = Qt::UserRole + 0x202;       // quintptr, the item's data

    explicit CSkinTree(QWidget* parent = nullptr);
    ~CSkinTree() override;

    void SetBkMode(int mode) { m_nBkMode = mode; }
    int GetBkMode() const { return m_nBkMode; }
    // Releases the background picture and loads the library's picture of that id
    // (":/qzui/bitmap/<id>.png"); none is loaded when the library has no such picture.
    void SetBitmapID(unsigned id);
    // Sets the background picture directly (a null pixmap releases it).
    void SetBitmap(const QPixmap& bitmap) { m_bmpBackground = bitmap; }
    const QPixmap& GetBitmap() const { return m_bmpBackground; }
    void SetBitmapTiledMode(bool tiled) { m_bBitmapTiled = tiled; }
    bool GetBitmapTiledMode() const { return m_bBitmapTiled; }
    void SetGradientHorz(bool horizontal) { m_bGradientHorz = horizontal; }
    bool GetGradientHorz() const { return m_bGradientHorz; }
    void SetSelectItemBkColor(COLORREF colour);
    void SetItemRightIconWidth(int width) { m_nRightIconWidth = width; }
    int GetItemRightIconWidth() const { return m_nRightIconWidth; }
    // Pictures for the items (indices in ImageRole / SelectedImageRole); not owned. Null turns
    // item pictures and DrawTreeItem off.
    void SetImageListEx(const QList<QPixmap>* list) { m_pImageListEx = list; }
    const QList<QPixmap>* GetImageListEx() const { return m_pImageListEx; }

    // True when the item is the first visible item or is reached from it by taking the next
    // visible item (items inside expanded parents below the viewport's bottom count too).
    bool ItemIsVisible(const QTreeWidgetItem* item) const;
    // The item's text rectangle in viewport coordinates (after its indentation, as wide as
    // its text plus 4); null when the item is not laid out.
    QRect GetItemTextRect(const QTreeWidgetItem* item) const;

    // The two steps of a paint, into the painter of the off-screen buffer.
    void DrawBackGround(QPainter& dc);
    void DrawItems(QPainter& dc);

    // Sets an item's normal and selected picture indices.
    static void SetItemImage(QTreeWidgetItem* item, int image, int selectedImage);

    // What the last paint used, for derived trees.
    const QRect& ClientRect() const { return m_rcClient; }
    int OriginX() const { return m_nOriginX; }
    int OriginY() const { return m_nOriginY; }

protected:
    // Whether the painting shows the item as selected (its selected state; a tree that keeps
    // the selection itself answers from there).
    virtual bool IsItemSelectedForPaint(const QTreeWidgetItem* item) const { return item->isSelected(); }
    // After the item's text, only with an image list; rect is the item's own text rectangle.
    virtual void DrawTreeItem(QPainter& dc, QTreeWidgetItem* item, QRect rect);
    // Before the item's text; the hook may move the text by changing rect's left, top or bottom.
    virtual void LeftOwnDraw(QTreeWidgetItem* item, QPainter& dc, QRect& rect);

    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

    bool m_bGradientHorz = true;
    int m_nBkMode = BK_WHITE;
    QPixmap m_bmpBackground;
    bool m_bBitmapTiled = false;
    QRect m_rcClient;
    COLORREF m_clrSelectItem;
    bool m_bSelectItemColorSet = false;
    CCustomMenu m_menu;  // the owner-drawn context menu of derived trees
    int m_nOriginX = 0, m_nOriginY = 0;
    int m_nRightIconWidth = 0;
    const QList<QPixmap>* m_pImageListEx = nullptr;

private:
    void OnItemExpanding(const QModelIndex& index);
};
