#pragma once
// The library's plain skin functions, tying together the skin and language singleton
// (CQZSkin), the XML skin engine (CSkin) and the cool menu (CCoolMenu), and the library's
// start and end (CqzuiApp). UI thread only.
#include <QPixmap>
#include <QPoint>
#include <QString>

#include <functional>

#include "qzui/QZColor.h"
#include "qzui/controls/CustomMenu.h"

class CCoolBarCtrl;
class QAction;
class QMenu;
class QWidget;

// The menu hook, then CQZSkin::LoadSkin(path). Always false.
bool QZLoadSkin(const QString& path);
// Full reload of the skin engine: reset, the second file, the first (each relative to the
// program folder, skipped when empty), the finishing step; skinned dialogs take their skins
// again. Always true.
bool IMLoadSkin(const QString& first, const QString& second);
// CQZSkin::ChangeSkin(text, skin, -1): the skin changes, the language stays. Always false.
bool QZChangeSkin(const QString& text, int skin);
// Releases the cool menu's watermark and hook, clears the skin engine and deletes the skin
// singleton when there is one. Always false.
bool QZUnLoadSkin();

// The engine's text of a command id; empty when it has none.
QString GetSkinString(unsigned id);
// The engine's menu of that name, or null; the engine keeps it.
QMenu* GetSkinMenu(const QString& name);
// The engine's watermark picture of that target name, or a null picture.
QPixmap GetSkinWatermark(const QString& name);

// Measures or draws a menu item through the cool menu (true); any other kind of item is left
// alone (false). id is not used; menu is the menu the item belongs to, when known.
bool OnSkinMeasureItem(int id, QZMeasureItemStruct* measure);
bool OnSkinDrawItem(int id, QZDrawItemStruct* draw, const QMenu* menu = nullptr);

// The engine's toolbar of that name copied into the bar. Always true.
bool CreateSkinToolBar(const QString& name, CCoolBarCtrl* bar);
// Shows the engine's menu of that name at the point (screen coordinates) for the owner, with
// right-button tracking added to the flags; 0 when no menu has the name.
unsigned TrackSkinPopupMenu(const QString& name, const QPoint& point, unsigned defaultId, unsigned flags,
                            QWidget* owner);
COLORREF GetDialogBkColor();

// The state of one menu item while its owner updates it before the menu shows.
class CCmdUI {
public:
    QMenu* m_pMenu = nullptr;     // the menu the item is in
    QMenu* m_pSubMenu = nullptr;  // the sub-menu the item opens, for sub-menu items
    int m_nIndex = 0;             // position in m_pMenu
    unsigned m_nID = 0;           // command id; 0xFFFFFFFF for an item that opens a sub-menu
    QAction* m_pAction = nullptr;

    void Enable(bool on = true);
    void SetCheck(int check = 1);  // 0 unchecked, anything else checked
    void SetText(const QString& text);
};
// The owner's update handler: called for each item, it enables, checks or renames it.
using CmdUpdateHandler = std::function<void(CCmdUI&)>;

// Prepares the menu for the cool menu's drawing, then lets the owner update its items: each
// item of a sub-menu (one level deep) through the sub-menu's update object, then each item of
// the menu itself, sub-menu items included. index and isSystemMenu are not used. Always true.
bool OnSkinInitMenuPopup(QMenu* menu, unsigned index, bool isSystemMenu, const CmdUpdateHandler& target);

// The library's start (run when the library is loaded) and end.
class CqzuiApp {
public:
    static CqzuiApp& Instance();

    // Settles the program folder (the executable's folder with its trailing separator, empty
    // when unknown; the skin engine reads its files relative to the same folder unless told
    // otherwise), stores the library's module handle and opens the log category "qzui". True.
    bool InitInstance();
    // 1.
    int ExitInstance();

    const QString& ProgramFolder() const { return m_strAppPath; }
    uintptr_t ModuleHandle() const { return m_hModule; }
    bool IsStarted() const { return m_bStarted; }

private:
    QString m_strAppPath;
    uintptr_t m_hModule = 0;
    bool m_bStarted = false;
};
