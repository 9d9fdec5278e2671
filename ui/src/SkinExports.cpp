/*
 * Offers the skin library to its callers as plain functions that forward to the singletons CSkin,
 * CQZSkin and CCoolMenu. Loading and unloading also tell the living dialogs to take their window
 * skins again, because the engine drops the old ones. The owner-draw functions translate
 * Windows-style item structures into Qt style options, and the pop-up function walks a menu and
 * lets a handler update each entry through CCmdUI. A static object at the end runs the start and
 * end code of the library as it is loaded and unloaded.
 */
#include "qzui/SkinExports.h"

#include <QAction>
#include <QMenu>
#include <QStyleOptionMenuItem>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "UiLog.h"
#include "qzui/CoolMenu.h"
#include "qzui/QZSkin.h"
#include "qzui/SkinDialog.h"
#include "qzui/SkinEngine.h"

// The menu hook is installed first and stays even when the skin cannot be loaded; the result tells
// of the skin alone.
bool QZLoadSkin(const QString& path) {
    CCoolMenu::GetInstance()->InstallMenuHook();
    return CQZSkin::GetInstance()->LoadSkin(path);
}

// Gives true in any case, even when neither file could be read.
bool IMLoadSkin(const QString& first, const QString& second) {
    CSkin* engine = CSkin::GetInstance();
    engine->Apply(first, second);
    // The engine holds new window skins now: dialogs take theirs again.
    CSkinDialog::ReapplySkins();
    return true;
}

bool QZChangeSkin(const QString& text, int skin) { return CQZSkin::GetInstance()->ChangeSkin(text, skin, -1); }

// The engine is emptied before the dialogs are asked again, so they find no skin and go back to
// the frame of the window system. The result is always false.
bool QZUnLoadSkin() {
    CCoolMenu::GetInstance()->Release();
    CSkin::GetInstance()->Clear();
    CSkinDialog::ReapplySkins();
    // Deletes the singleton only when there is one.
    CQZSkin::UnLoadSkin();
    return false;
}

QString GetSkinString(unsigned id) {
    QString text;
    if (!CSkin::GetInstance()->GetString(id, text)) return QString();
    return text;
}

// The engine keeps ownership, so the caller must not delete the menu. The pointer ends with the
// menu when the engine is cleared or a menu of the same name is loaded, unless someone else shares
// it.
QMenu* GetSkinMenu(const QString& name) { return CSkin::GetInstance()->GetMenu(name).get(); }

QPixmap GetSkinWatermark(const QString& name) { return CSkin::GetInstance()->GetWatermark(name); }

bool OnSkinMeasureItem(int, QZMeasureItemStruct* measure) {
    if (!measure || measure->CtlType != ODT_MENU) return false;
    const QString text = measure->itemData ? *measure->itemData : QString();
    // An itemID of 0 stands for a separator, here and in OnSkinDrawItem.
    const QSize size = CCoolMenu::GetInstance()->MeasureItem(text, measure->itemID == 0);
    measure->itemWidth = size.width();
    measure->itemHeight = size.height();
    return true;
}

bool OnSkinDrawItem(int, QZDrawItemStruct* draw, const QMenu* menu) {
    if (!draw || draw->CtlType != ODT_MENU || !draw->hDC) return false;
    QStyleOptionMenuItem option;
    option.rect = draw->rcItem;
    option.text = draw->itemData ? *draw->itemData : QString();
    option.menuItemType = draw->itemID == 0 ? QStyleOptionMenuItem::Separator : QStyleOptionMenuItem::Normal;
    option.state = QStyle::State_None;
    // Either bit alone is enough to disable the item. Selection is tested separately, so a
    // disabled item can also be drawn as selected.
    if (!(draw->itemState & (ODS_GRAYED | ODS_DISABLED))) option.state |= QStyle::State_Enabled;
    if (draw->itemState & ODS_SELECTED) option.state |= QStyle::State_Selected;
    CCoolMenu::GetInstance()->DrawItem(draw->hDC, option, menu);
    return true;
}

bool CreateSkinToolBar(const QString& name, CCoolBarCtrl* bar) {
    CSkin::GetInstance()->CreateToolBar(name, bar);
    return true;
}

unsigned TrackSkinPopupMenu(const QString& name, const QPoint& point, unsigned defaultId, unsigned flags,
                            QWidget* owner) {
    return CSkin::GetInstance()->TrackPopupMenu(name, point, defaultId, flags | CCoolMenu::TPM_RIGHTBUTTON, owner);
}

COLORREF GetDialogBkColor() { return CSkin::GetInstance()->GetDialogBkColor(); }

// ---------------------------------------------------------------------------- command update

void CCmdUI::Enable(bool on) {
    if (m_pAction) m_pAction->setEnabled(on);
}

void CCmdUI::SetCheck(int check) {
    if (!m_pAction) return;
    // An action shows a check only while it is checkable. It stays checkable after SetCheck(0),
    // and any value other than 0 counts as checked.
    m_pAction->setCheckable(true);
    m_pAction->setChecked(check != 0);
}

void CCmdUI::SetText(const QString& text) {
    if (m_pAction) m_pAction->setText(text);
}

namespace {

// Marks an entry that opens a submenu, so no real command may use this number.
constexpr unsigned kSubMenuId = 0xFFFFFFFFu;

unsigned CommandAt(const QAction* action) {
    if (action->menu()) return kSubMenuId;
    return CoolActionCommand(action);
}

}  // namespace

// Offers the entries of each direct submenu to the handler before the entry that opens it; deeper
// levels are not walked. Separators are skipped but still counted in m_nIndex: in Cut, separator,
// Paste the last has index 2. A null menu or an empty handler also gives true.
bool OnSkinInitMenuPopup(QMenu* menu, unsigned, bool, const CmdUpdateHandler& target) {
    if (!menu) return true;
    CCoolMenu::GetInstance()->InitMenuPopup(menu);
    if (!target) return true;
    const QList<QAction*> actions = menu->actions();
    for (int i = 0; i < actions.size(); ++i) {
        QAction* action = actions[i];
        if (action->isSeparator()) continue;
        const unsigned id = CommandAt(action);
        if (id == kSubMenuId) {
            QMenu* sub = action->menu();
            const QList<QAction*> subActions = sub->actions();
            for (int j = 0; j < subActions.size(); ++j) {
                if (subActions[j]->isSeparator()) continue;
                CCmdUI state;
                state.m_pMenu = sub;
                state.m_nIndex = j;
                state.m_nID = CommandAt(subActions[j]);
                state.m_pSubMenu = subActions[j]->menu();
                state.m_pAction = subActions[j];
                target(state);
            }
        }
        CCmdUI state;
        state.m_pMenu = menu;
        state.m_nIndex = i;
        state.m_nID = id;
        state.m_pSubMenu = action->menu();
        state.m_pAction = action;
        target(state);
    }
    return true;
}

// ---------------------------------------------------------------------------- library start

CqzuiApp& CqzuiApp::Instance() {
    static CqzuiApp app;
    return app;
}

bool CqzuiApp::InitInstance() {
    // The executable's folder with its separator; empty when the name has none.
    char exe[PATH_MAX] = {};
    // readlink writes no terminating zero, so the length comes from its result. For /opt/qz/app
    // the last slash is at 7 and the folder becomes /opt/qz/.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    const QString name = n > 0 ? QString::fromLocal8Bit(exe, int(n)) : QString();
    const qsizetype cut = name.lastIndexOf(u'/');
    m_strAppPath = cut < 0 ? QString() : name.left(cut + 1);

    Dl_info info{};
    // The function serves only as an address inside this library, from which dladdr finds the load
    // base. If that fails, m_hModule keeps its value.
    if (dladdr(reinterpret_cast<void*>(&QZLoadSkin), &info) && info.dli_fbase)
        m_hModule = reinterpret_cast<uintptr_t>(info.dli_fbase);

    qzui::detail::UiLog();
    m_bStarted = true;
    return true;
}

int CqzuiApp::ExitInstance() {
    m_bStarted = false;
    return 1;
}

namespace {

// Runs the start when the library is loaded and the end when it is unloaded.
struct LibraryLifetime {
    // The first Instance call finishes building the application object inside this constructor, so
    // that object is destroyed after this one and the destructor can still use it.
    LibraryLifetime() { CqzuiApp::Instance().InitInstance(); }
    ~LibraryLifetime() { CqzuiApp::Instance().ExitInstance(); }
};
const LibraryLifetime g_lifetime;

}  // namespace
