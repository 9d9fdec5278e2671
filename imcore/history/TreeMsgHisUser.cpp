/*
 * Fills a two-level tree with message categories and their conversations, and turns clicks into
 * calls on the history window. mousePressEvent sorts a press by button and by icon hit, and the
 * handlers then either list a category through ShowCategory or go through ActivateNode to
 * FillOrShowNode, which queries the store. Nodes keep only a number and a text, so a clicked
 * conversation is looked up again among fresh rows to recover its key. GetRowName serves both
 * filling and lookup, which is what lets the two match.
 */
#include "TreeMsgHisUser.h"

#include <QHeaderView>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>

#include <vector>

#include "ImLang.h"
#include "qzbase/TreeIcons.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImEngine.h"

namespace talkhub::history {

namespace {

struct CategoryDef {
    const char* key;
    uint32_t kind;
};
// The array order is the order of the top-level nodes, since InsertCategoryNodes appends them one
// by one.
const CategoryDef kCategories[] = {
    {"history.allmsg", HK_ALL},           {"history.partnermsg", HK_SINGLE},
    {"history.mutimembermsg", HK_TEMPGROUP}, {"history.groupmsg", HK_GROUP},
    {"history.boardcastmsg", HK_BROADCAST}, {"history.mobilemsg", HK_MOBILE},
    {"history.sysmsg", HK_SYSTEM},
};

constexpr int kImageOpen = QZ_Base::TREE_IMAGE_TYPE_OPEN;
constexpr int kImageClosed = QZ_Base::TREE_IMAGE_TYPE_CLOSE;

}  // namespace

QIcon TreeImage(int index) {
    // Built once, on the first call, and kept for the life of the program; later calls only index
    // into it.
    static std::vector<QIcon> icons = [] {
        QZ_Base::CImageList list;
        QZ_Base::GetTreeItemImageList(list);
        std::vector<QIcon> out;
        for (int i = 0; i < list.GetImageCount(); ++i) {
            const auto* img = list.GetImage(i);
            QImage q(reinterpret_cast<const uchar*>(img->pixels.data()), img->width, img->height,
                     QImage::Format_ARGB32);
            // The QImage merely borrows the list's pixels, and the list dies with this lambda, so
            // a deep copy is taken before the conversion.
            out.emplace_back(QPixmap::fromImage(q.copy()));
        }
        return out;
    }();
    return index >= 0 && index < static_cast<int>(icons.size()) ? icons[index] : QIcon();
}

CTreeMsgHisUser::CTreeMsgHisUser(IMsgHistoryWindow& window, QWidget* parent) : QTreeWidget(parent), m_window(window) {
    setHeaderHidden(true);
    setRootIsDecorated(false);
    // The view's own expanding is switched off here and for double clicks below, so that
    // OnLeftButton decides when a category opens and can refill it and swap its image at the same
    // moment.
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setIconSize(QSize(16, 16));
    setStyleSheet(QStringLiteral("QTreeView::item { height: 26px; }"));
}

void CTreeMsgHisUser::SetImage(QTreeWidgetItem* node, int image) {
    node->setData(0, ImageRole, image);
    node->setIcon(0, TreeImage(image));
}

void CTreeMsgHisUser::InsertCategoryNodes() {
    setUpdatesEnabled(false);
    for (const CategoryDef& c : kCategories) {
        auto* node = new QTreeWidgetItem(this, QStringList{LangText(c.key)});
        // The same role holds a kind on a category and a conversation id on a child; whether the
        // node has a parent tells which one it is.
        node->setData(0, KindOrIdRole, c.kind);
        SetImage(node, kImageClosed);
    }
    setUpdatesEnabled(true);
}

QTreeWidgetItem* CTreeMsgHisUser::Category(uint32_t kind) const {
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->data(0, KindOrIdRole).toUInt() == kind) return topLevelItem(i);
    return nullptr;
}

void CTreeMsgHisUser::mousePressEvent(QMouseEvent* event) {
    QTreeWidget::mousePressEvent(event);
    QTreeWidgetItem* node = itemAt(event->position().toPoint());
    if (!node) return;
    if (event->button() == Qt::RightButton) {
        OnRightButton(node);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    const QRect row = visualItemRect(node);
    // The hit zone starts 2 pixels into the row and is the icon width plus 2 wide. With a row at 0
    // and 16-pixel icons, x from 2 to 19 counts as the icon, while 1 or 20 counts as text.
    const int iconLeft = row.left() + 2;
    const int x = event->position().toPoint().x();
    OnLeftButton(node, x >= iconLeft && x < iconLeft + iconSize().width() + 2);
}

void CTreeMsgHisUser::OnLeftButton(QTreeWidgetItem* node, bool onIcon) {
    if (!node) return;
    setCurrentItem(node);
    if (node->parent()) {
        ActivateNode(node);
        return;
    }
    if (!onIcon) {
        ShowCategory(node);
        return;
    }
    if (node->isExpanded()) {
        node->setExpanded(false);
        SetImage(node, kImageClosed);
    } else {
        // Each opening queries the store anew, so the children match the filters in force at this
        // click. Neither opening nor closing changes the messages shown.
        ActivateNode(node);
        node->setExpanded(true);
        SetImage(node, kImageOpen);
    }
}

void CTreeMsgHisUser::OnRightButton(QTreeWidgetItem* node) {
    if (!node) return;
    setCurrentItem(node);
    if (node->parent())
        ActivateNode(node);
    else
        ShowCategory(node);
}

void CTreeMsgHisUser::RefillExpandedCategories() {
    // Collapsed categories can be skipped, because opening one by its icon fills it again anyway.
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isExpanded()) ActivateNode(topLevelItem(i));
}

void CTreeMsgHisUser::ShowCategory(QTreeWidgetItem* node) {
    const uint32_t kind = node->data(0, KindOrIdRole).toUInt();
    // An earlier conversation click may have left its row kind here, which would otherwise still
    // apply when everything is listed. Other categories leave the value alone.
    if (kind == HK_ALL) m_window.State().subKind = 0;
    m_window.ShowMsgHistory(kind, tagCmdPacketKey(), false);
}

void CTreeMsgHisUser::ActivateNode(QTreeWidgetItem* node) {
    FillOrShowNode(node, MakeQuery(m_window.State(), m_window.ContactFilter(), m_window.ContentFilter()));
}

void CTreeMsgHisUser::FillOrShowNode(QTreeWidgetItem* node, const tagMSG_QUERY& query) {
    const uint8_t role = m_window.Engine().LocalUser().role;
    CDBManager* store = m_window.Engine().Store();
    std::list<tagMSG_SHOW> rows;
    if (QTreeWidgetItem* parent = node->parent()) {
        uint32_t kind = parent->data(0, KindOrIdRole).toUInt();
        // The query runs again even for a single conversation, because the node does not hold the
        // row's key.
        if (store) store->GetMsgShowItemList(static_cast<RES_MSG_TYPE>(kind), query, rows);
        tagCmdPacketKey key;
        // kind is passed by reference and may come back as HK_DEPART_BROAD, so the call to
        // ShowMsgHistory below must use it after this lookup.
        const uint32_t rowKind = FindConversationRow(store, kind, rows, node->text(0),
                                                     node->data(0, KindOrIdRole).toUInt(), role, key);
        // Without a match the former subKind stays, and the window is still called, with a default
        // key.
        if (rowKind != 0) m_window.State().subKind = rowKind;
        m_window.ShowMsgHistory(kind, key, false);
        return;
    }
    const uint32_t kind = node->data(0, KindOrIdRole).toUInt();
    if (store) store->GetMsgShowItemList(static_cast<RES_MSG_TYPE>(kind), query, rows);
    // The old children go even when there is no store or no row, which leaves the category empty.
    // takeChildren detaches them first, so deleting them is up to this code.
    qDeleteAll(node->takeChildren());
    for (const tagMSG_SHOW& row : rows) {
        auto* child = new QTreeWidgetItem(QStringList{GetRowName(store, kind, row, role)});
        child->setData(0, KindOrIdRole, row.key.id);
        SetImage(child, kind == HK_MOBILE ? QZ_Base::TREE_IMAGE_MOBILE : static_cast<int>(row.image));
        // Inserting at the front reverses the store's order: rows A, B, C appear as C, B, A.
        node->insertChild(0, child);
    }
}

QString CTreeMsgHisUser::GetRowName(CDBManager* store, uint32_t kind, const tagMSG_SHOW& row, uint8_t ownRole) {
    if (kind != HK_MOBILE) return QString::fromStdString(row.name);
    // A mobile row without a name shows the user's account, with no suffix, or an empty text when
    // the store has no such user.
    if (row.name.empty()) {
        tagUserInfo user;
        if (store && store->GetUserInfo(row.key.id, user, false)) return QString::fromStdString(user.account);
        return QString();
    }
    return QString::fromStdString(row.name) + MobileSuffix(store, row.key.id, ownRole, true);
}

uint32_t CTreeMsgHisUser::FindConversationRow(CDBManager* store, uint32_t& kind, const std::list<tagMSG_SHOW>& rows,
                                              const QString& text, uint32_t id, uint8_t ownRole,
                                              tagCmdPacketKey& key) {
    for (const tagMSG_SHOW& row : rows) {
        // The id alone is not enough: the shown text must agree too. It is rebuilt with ownRole,
        // so a role other than the one used for filling could make a mobile row miss.
        if (row.key.id != id || GetRowName(store, kind, row, ownRole) != text) continue;
        key = row.key;
        if (row.marker == kDepartBroadMarker && kind == HK_BROADCAST) kind = HK_DEPART_BROAD;
        return row.kind;
    }
    return 0;
}

CDlgMsgHisUser::CDlgMsgHisUser(IMsgHistoryWindow& window, QWidget* parent)
    : QWidget(parent), m_tree(new CTreeMsgHisUser(window, this)) {
    m_tree->InsertCategoryNodes();
}

void CDlgMsgHisUser::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Qt does not lay out the tree by itself here, so each resize must set its rectangle; a pane
    // of 200 by 300 gives a tree of 198 by 298.
    m_tree->setGeometry(rect().adjusted(1, 1, -1, -1));
}

}  // namespace talkhub::history
