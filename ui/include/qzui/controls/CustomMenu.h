#pragma once
// The owner-drawn pop-up menu: item records (command, picture index, text) for the items
// of the last converted menu level and the measuring and drawing of items in the skin's
// colours and fonts. A menu made by CreatePopupMenu or handed to ChangeMenuItem is measured
// and drawn through MeasureItem and DrawItem (a QMenu's actions: the command id is the
// action's data as an int, a separator is command 0).
#include <QIcon>
#include <QImage>
#include <QList>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>

#include <memory>
#include <vector>

#include "qzui/QZColor.h"

constexpr int ODT_MENU = 1;
constexpr unsigned ODS_SELECTED = 0x0001;
constexpr unsigned ODS_GRAYED = 0x0002;
constexpr unsigned ODS_DISABLED = 0x0004;

struct QZMeasureItemStruct {
    int CtlType = ODT_MENU;
    int itemID = 0;
    int itemWidth = 0;
    int itemHeight = 0;
    const QString* itemData = nullptr;  // the item's text
};

struct QZDrawItemStruct {
    int CtlType = ODT_MENU;
    int itemID = 0;
    unsigned itemState = 0;
    QPainter* hDC = nullptr;
    QRect rcItem;
    const QString* itemData = nullptr;  // the item's text
};

class CCustomMenuStyle;

class CCustomMenu {
public:
    struct stMenuItem {
        int nID = 0;
        int nImage = -1;
        QString strText;
    };

    CCustomMenu();
    virtual ~CCustomMenu();
    CCustomMenu(const CCustomMenu&) = delete;
    CCustomMenu& operator=(const CCustomMenu&) = delete;

    // Makes the object's own pop-up menu (its "handle"); false when it has one already.
    bool CreatePopupMenu();
    // Destroys the object's own menu; false when there is none.
    bool DestroyMenu();
    QMenu* GetSafeHmenu() const { return m_hMenu.get(); }

    // Does nothing; callers call it before rebuilding a menu.
    void ReInit() {}
    // Records every item of the menu level with no picture (one slot per item, however many)
    // and makes the menu's items owner-drawn by this object. Always 1.
    int ChangeMenuItem(QMenu* menu);
    // The owner's picture list (not owned); AddItemBitmap and AddIcon append to it.
    void SetImageList(QList<QPixmap>* list) { m_pImageList = list; }
    // A position outside the converted items is ignored.
    void SetItemImageIndex(int position, int image);
    // Appends the bitmap with the pixels of the mask colour transparent; nothing without a list.
    void AddItemBitmap(const QImage& bitmap, COLORREF mask);
    // Appends the icon (16 x 16); nothing without a list.
    void AddIcon(const QIcon& icon);
    void SetItemAddWidth(int width) { m_nAddWidth = width; }

    // Width: the text width in the language's bold font of style 1 plus the extra width;
    // height: the text height + 6, or 1 for a separator (command 0). Other records are left alone.
    virtual void MeasureItem(QZMeasureItemStruct* item);
    // A separator, or the item background, its text and its picture, in the language's
    // normal font of style 1. Other records, and items without text, are left alone.
    virtual void DrawItem(QZDrawItemStruct* item);

    const stMenuItem& Slot(int position) const { return m_arItems.at(size_t(position)); }
    int SlotCount() const { return int(m_arItems.size()); }
    int GetItemAddWidth() const { return m_nAddWidth; }

protected:
    void DrawComMenu(QPainter* dc, const QRect& rect, int state);
    void DrawItemText(QPainter* dc, const QString& text, QRect rect, int state);
    void DrawMenuIcon(QPainter* dc, const QRect& rect, int image);
    void DrawSeparater(QPainter* dc, const QRect& rect);

private:
    void Attach(QMenu* menu);

    std::unique_ptr<QMenu> m_hMenu;
    QList<QPixmap>* m_pImageList = nullptr;
    std::vector<stMenuItem> m_arItems;
    int m_nAddWidth = 25;
    std::unique_ptr<CCustomMenuStyle> m_pStyle;
    QList<QPointer<QMenu>> m_attached;  // menus drawn through m_pStyle
};
