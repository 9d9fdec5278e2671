#pragma once
// What the group, recent and common-contact trees share: their set-up in a page, the
// requests to the engine and the user card beside a node. UI thread only.
#include <QList>
#include <QPixmap>
#include <QRect>

#include <cstdint>
#include <functional>

class CSkinTree;
class QAction;
class QMenu;
class QTreeWidgetItem;

namespace talkhub {
class IImEngine;
}

namespace talkhub::org {

// The shared tree icons, indent 8, no root decoration, the skin's selection colour.
void SetUpContactTree(CSkinTree& tree, QList<QPixmap>& images, int controlId);
// A request to the hidden main window with its two values.
void SendEngineRequest(IImEngine& engine, uint32_t id, uintptr_t wParam, intptr_t lParam);
// 1955 for the user: the node's text rectangle widened 22 pixels to the left, in screen
// coordinates, kept in rect.
void SendUserCard(IImEngine& engine, CSkinTree& tree, QTreeWidgetItem* item, uint32_t userid, QRect& rect);
// The chosen action of a tracked menu when it is enabled, else null.
QAction* TrackMenu(const std::function<QAction*(QMenu&, QPoint)>& track, QMenu& menu, QPoint global);

}  // namespace talkhub::org
