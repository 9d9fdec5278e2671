#pragma once
// The baseline of the member-pane benchmarks: a plain QTreeWidget under the host, filled with
// the group's member rows read from the store, one item each with its name and icon.
#include <QTreeWidget>

#include "MemberListCtrl.h"
#include "srvlink/DBManager.h"

namespace benchgroup {

inline QTreeWidget* FillPlainMemberTree(QWidget& host, const QRect& geometry, uint32_t groupid,
                                        const QList<QPixmap>& images) {
    auto* tree = new QTreeWidget(&host);
    tree->setHeaderHidden(true);
    tree->setColumnCount(3);
    tree->setGeometry(geometry);
    chatmsg::MemberVec records;
    CDBManager::GetInstance()->GetGroupMemberItemVec(groupid, records);
    QList<QTreeWidgetItem*> items;
    for (const tagGROUP_MEMBER_ITEM& r : records) {
        auto* item = new QTreeWidgetItem;
        item->setText(2, QString::fromUtf8(r.userinfo.realname.c_str()));
        item->setIcon(1, images.value(r.type ? 14 : 0));
        items.push_back(item);
    }
    tree->addTopLevelItems(items);
    return tree;
}

}  // namespace benchgroup
