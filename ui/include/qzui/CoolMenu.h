#pragma once
// Owner-drawn pop-up menus: a prepared QMenu is measured and painted by this object in the
// colours, fonts and images of CCoolInterface, with a flat one-pixel frame that joins the
// toolbar button or menu-bar title that opened it. Only menus handed to PrepareMenu (or
// InitMenuPopup) are drawn; nothing watches the other windows of the process. UI thread only.
#include <QHash>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <cstdint>

class QAction;
class QMenu;
class QPainter;
class QStyleOptionMenuItem;
class CCoolMenuStyle;

// The command id a menu action carries (0 for none).
unsigned CoolActionCommand(const QAction* action);
void SetCoolActionCommand(QAction* action, unsigned id);

class CCoolMenu : public QObject {
    Q_OBJECT
public:
    // Flags of the menu tracking calls that take them.
    static constexpr unsigned TPM_RIGHTBUTTON = 0x0002;
    static constexpr unsigned TPM_RETURNCMD = 0x0100;

    CCoolMenu();
    ~CCoolMenu() override;

    static CCoolMenu* GetInstance();
    static void ReleaseInstance();

    // From here on prepared menus get the flat frame, the one-pixel shift and the item metrics
    // that go with it.
    void InstallMenuHook();
    // Drops the watermark and the flat frame.
    void Release();
    // Keeps its own reference to the picture; a null picture removes the watermark.
    void SetWatermark(const QPixmap& bitmap);

    // Makes the menu's items owner-drawn and stores their texts; bChild false (a menu bar's own
    // items) only stores the texts. False when menus cannot be drawn here.
    bool PrepareMenu(QMenu* menu, bool bChild);
    bool InitMenuPopup(QMenu* menu) { return PrepareMenu(menu, true); }

    // The size of an item: a separator 16 x 2, else the text's width in the normal font plus 32
    // by 23; one pixel taller each without the flat frame.
    QSize MeasureItem(const QString& text, bool bSeparator) const;
    // Paints one item of a prepared menu (found in menu at the option's rectangle).
    void DrawItem(QPainter* painter, const QStyleOptionMenuItem& option, const QMenu* menu) const;

    // Where the next menu's top-left corner will be and the width of the button that opens it.
    static void SetMenuEdge(int x, int y, int length);
    static QPoint MenuEdge() { return m_ptEdge; }
    static int MenuEdgeLength() { return m_nEdgeLength; }

    // (menu handle << 16) | low 16 bits of the item's id, as stored with a prepared item; 0
    // for an item that no preparation reached.
    static quint32 ItemKey(const QAction* action);
    QString ItemText(quint32 key) const { return m_mapItemText.value(key); }
    bool IsPrepared(const QMenu* menu) const;
    const QPixmap& Watermark() const { return m_bmWatermark; }

    bool m_bHookSupported = true;
    bool m_bHookInstalled = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class CCoolMenuStyle;
    static quint32 MenuHandle(QMenu* menu);
    void DrawFrame(QPainter* painter, const QRect& rect, const QWidget* menu) const;

    QHash<quint32, QString> m_mapItemText;
    QPixmap m_bmWatermark;
    CCoolMenuStyle* m_pStyle = nullptr;
    QList<QPointer<QMenu>> m_lstMenus;  // menus drawn by this object

    static QPoint m_ptEdge;
    static int m_nEdgeLength;
};
