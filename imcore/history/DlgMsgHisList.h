#pragma once
// The conversation list page of the message history window: one row per conversation of the
// window's kind with messages in the range, narrowed by a contact and a content filter. Rows
// open the conversation, open a chat, or lose their messages of the range. UI thread only.
#include <QWidget>

#include <vector>

#include "MsgHistoryCore.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace talkhub::history {

enum HisListCommand : int {
    HL_SHOW = 21,
    HL_SENDMSG = 22,
    HL_DELETE = 23,
};
enum HisListMsg : uint32_t { HL_MSG_DELETE_SELECTED = 1026 };

struct tagHisMenuEntry {
    int command = 0;
    QString text;
};

class CDlgMsgHisList : public QWidget {
public:
    enum Column { COL_NAME = 0, COL_TIME = 1, COL_COUNT = 2, COL_MARKER = 3, COL_TEXTID = 4 };

    explicit CDlgMsgHisList(IMsgHistoryWindow& window, QWidget* parent = nullptr);

    QLineEdit& ContactBox() { return *m_contact; }
    QLineEdit& ContentBox() { return *m_content; }
    QTreeWidget& List() { return *m_list; }

    void RefreshList();
    void FillList(uint32_t kind, const tagMSG_QUERY& query);

    void OnListDblClk(int row);
    // The menu of the selected rows (empty: no menu), and its commands.
    std::vector<tagHisMenuEntry> BuildMenu() const;
    void HandleCommand(int command);
    // Button 1010 of the window.
    void OnDeleteSelected();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct RowData {
        uint32_t rowKind = 0;
        uint32_t id = 0;
        uint32_t deleteMarker = HK_ALL;
    };
    std::vector<int> SelectedRows() const;
    RowData GetRowKey(int row);
    tagCmdPacketKey RowKey(int row) const;
    void DeleteRow(int row);
    void OnContextMenu(const QPoint& pos);

    IMsgHistoryWindow& m_window;
    QLineEdit* m_contact;
    QLineEdit* m_content;
    QPushButton* m_search;
    QTreeWidget* m_list;
};

}  // namespace talkhub::history
