#pragma once
// The partner pane of the message history window: categories of conversations and, under
// each opened category, its conversations from the IM store. A click on a category's text
// lists the category, a click on its icon opens or closes it, a click on a conversation
// shows that conversation. UI thread only.
#include <QTreeWidget>

#include <list>

#include "MsgHistoryCore.h"

namespace talkhub::history {

class CTreeMsgHisUser : public QTreeWidget {
public:
    enum Role { KindOrIdRole = Qt::UserRole, ImageRole = Qt::UserRole + 1 };

    explicit CTreeMsgHisUser(IMsgHistoryWindow& window, QWidget* parent = nullptr);

    // The seven categories, each at the end.
    void InsertCategoryNodes();
    QTreeWidgetItem* Category(uint32_t kind) const;

    // The two buttons on a node; onIcon: the hit lies on the node's icon.
    void OnLeftButton(QTreeWidgetItem* node, bool onIcon);
    void OnRightButton(QTreeWidgetItem* node);
    // After a change of the range: every expanded category is filled again.
    void RefillExpandedCategories();

    void ShowCategory(QTreeWidgetItem* node);
    void ActivateNode(QTreeWidgetItem* node);

    // The name a row shows under a kind (the signed-in user's role for mobile numbers).
    static QString GetRowName(CDBManager* store, uint32_t kind, const tagMSG_SHOW& row, uint8_t ownRole);
    // The first row of that name and id: its key, kind 5 turned into 6 for a department
    // broadcast, and the row kind as the result (0 without a match).
    static uint32_t FindConversationRow(CDBManager* store, uint32_t& kind, const std::list<tagMSG_SHOW>& rows,
                                        const QString& text, uint32_t id, uint8_t ownRole, tagCmdPacketKey& key);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void FillOrShowNode(QTreeWidgetItem* node, const tagMSG_QUERY& query);
    void SetImage(QTreeWidgetItem* node, int image);

    IMsgHistoryWindow& m_window;
};

// The pane: the tree filling it less one pixel on each side.
class CDlgMsgHisUser : public QWidget {
public:
    explicit CDlgMsgHisUser(IMsgHistoryWindow& window, QWidget* parent = nullptr);
    CTreeMsgHisUser& Tree() { return *m_tree; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CTreeMsgHisUser* m_tree;
};

// The tree image list as icons (index → icon; empty outside).
QIcon TreeImage(int index);

}  // namespace talkhub::history
