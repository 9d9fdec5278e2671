/*
 * Stateless helpers for contact trees: one dresses a tree control, two fill an engine message and
 * send it, and one filters a menu's result.
 */
#include "ContactTrees.h"

#include <QAction>
#include <QMenu>

#include "qzbase/ImageList.h"
#include "qzbase/TreeIcons.h"
#include "qzui/QZSkin.h"
#include "qzui/SkinTree.h"
#include "qzui/SkinTreeCtrl.h"
#include "talkhub/ImEngine.h"

namespace talkhub::org {

void SetUpContactTree(CSkinTree& tree, QList<QPixmap>& images, int controlId) {
    tree.setObjectName(QString::number(controlId));
    tree.setHeaderHidden(true);
    QZ_Base::CImageList list;
    QZ_Base::GetTreeItemImageList(list);
    images = QZImageListToPixmaps(list);
    // The tree receives the address of the caller's list, so that list has to outlive the tree's
    // use of it.
    tree.SetImageListEx(&images);
    tree.setIndentation(8);
    tree.setRootIsDecorated(false);
    if (const CQZSkin* skin = CQZSkin::GetInstance(); skin && skin->m_clrMainDlgBk != QZ_CLR_NONE)
        tree.SetSelectItemBkColor(skin->m_clrMainDlgBk);
}

void SendEngineRequest(IImEngine& engine, uint32_t id, uintptr_t wParam, intptr_t lParam) {
    tagEngineMsg m;
    m.id = id;
    m.wParam = wParam;
    m.lParam = lParam;
    engine.SendEngineMsg(m);
}

void SendUserCard(IImEngine& engine, CSkinTree& tree, QTreeWidgetItem* item, uint32_t userid, QRect& rect) {
    QRect r = tree.GetItemTextRect(item);
    // Only the left edge moves, so the width grows with it: left 40, width 100 becomes left 18,
    // width 122.
    r.setLeft(r.left() - 22);
    rect = QRect(tree.viewport()->mapToGlobal(r.topLeft()), r.size());
    tagEngineMsg m;
    m.id = EM_USERCARD;
    m.wParam = userid;
    m.x = rect.x(), m.y = rect.y(), m.cx = rect.width(), m.cy = rect.height();
    engine.SendEngineMsg(m);
}

QAction* TrackMenu(const std::function<QAction*(QMenu&, QPoint)>& track, QMenu& menu, QPoint global) {
    // An empty tracker yields null without showing the menu; a disabled action counts as no
    // choice.
    QAction* chosen = track ? track(menu, global) : nullptr;
    return chosen && chosen->isEnabled() ? chosen : nullptr;
}

}  // namespace talkhub::org
