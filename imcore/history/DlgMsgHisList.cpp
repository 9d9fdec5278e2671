/*
 * Fills a list with the conversations of the message history window and carries out what the user
 * picks on them. RefreshList builds a query from the window's state and the two filter boxes, and
 * FillList turns the store's answer into rows. The rows keep their kind and id as item data and
 * their text key in a hidden column, and the later steps read them back from there. Opening goes
 * to the window, chats to the engine and deletion to the store, after which the list is filled
 * anew.
 */
#include "DlgMsgHisList.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include "ImLang.h"
#include "TreeMsgHisUser.h"
#include "qzbase/TreeIcons.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImEngine.h"

namespace talkhub::history {

namespace {
// Holds a list of three numbers on the name column: the row's kind, its id and the delete marker
// that GetRowKey may set.
constexpr int kRowDataRole = Qt::UserRole;

bool IsSystemSubType(uint32_t id) { return id >= 8 && id <= 12; }
}  // namespace

CDlgMsgHisList::CDlgMsgHisList(IMsgHistoryWindow& window, QWidget* parent)
    : QWidget(parent),
      m_window(window),
      m_contact(new QLineEdit(this)),
      m_content(new QLineEdit(this)),
      m_search(new QPushButton(LangText("history.search"), this)),
      m_list(new QTreeWidget(this)) {
    auto* contactLabel = new QLabel(LangText("history.contact"), this);
    auto* contentLabel = new QLabel(LangText("history.content"), this);
    for (QLabel* l : {contactLabel, contentLabel}) l->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    contactLabel->setGeometry(0, 4, 60, 20);
    m_contact->setGeometry(62, 2, 120, 22);
    contentLabel->setGeometry(190, 4, 60, 20);
    m_content->setGeometry(252, 2, 120, 22);
    m_search->setGeometry(380, 1, 70, 24);
    m_list->setColumnCount(5);
    m_list->setHeaderLabels({LangText("history.chatlog.name"), LangText("history.chatlog.lasttime"),
                             LangText("history.chatlog.lognum"), LangText("history.chatlog.tempnum"),
                             QString::fromUtf8("\xE4\xB8\xB4\xE6\x97\xB6\xE7\xBC\x96\xE5\x8F\xB7" "2")});  // 临时编号2
    const int widths[] = {160, 240, 80, 0, 0};
    for (int c = 0; c < 5; ++c) m_list->setColumnWidth(c, widths[c]);
    // These two columns are storage: RowKey reads the text id and the broadcast checks read the
    // marker, so both must be filled though nobody sees them.
    m_list->setColumnHidden(COL_MARKER, true);
    m_list->setColumnHidden(COL_TEXTID, true);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setStyleSheet(QStringLiteral("QTreeView::item { border: 1px solid #d8d8d8; }"));
    connect(m_search, &QPushButton::clicked, this, [this] { RefreshList(); });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { OnListDblClk(m_list->indexOfTopLevelItem(item)); });
    connect(m_list, &QWidget::customContextMenuRequested, this, &CDlgMsgHisList::OnContextMenu);
}

void CDlgMsgHisList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The filter row takes the top 27 pixels; a page 400 high leaves the list 370, with 3 free
    // below.
    m_list->setGeometry(0, 27, width(), height() - 30);
}

void CDlgMsgHisList::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        RefreshList();
        return;
    }
    // Escape empties both filters and fills the list again, so it goes back to the unfiltered
    // rows.
    if (event->key() == Qt::Key_Escape) {
        m_contact->clear();
        m_content->clear();
        RefreshList();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CDlgMsgHisList::RefreshList() {
    FillList(m_window.State().Resolved(), MakeQuery(m_window.State(), m_contact->text(), m_content->text()));
}

// Without a store the list is just emptied. The kind is passed in rather than read from the
// window, and it also decides how names and icons are made.
void CDlgMsgHisList::FillList(uint32_t kind, const tagMSG_QUERY& query) {
    m_list->clear();
    const uint8_t role = m_window.Engine().LocalUser().role;
    CDBManager* store = m_window.Engine().Store();
    std::list<tagMSG_SHOW> rows;
    if (store) store->GetMsgShowItemList(static_cast<RES_MSG_TYPE>(kind), query, rows);
    for (const tagMSG_SHOW& row : rows) {
        QString text = QString::fromStdString(row.name);
        int image = static_cast<int>(row.image);
        // Mobile rows get their own icon whatever the store gave. A named row gains the suffix;
        // one without a name shows the user's account, or nothing when that user can't be read.
        if (kind == HK_MOBILE) {
            image = QZ_Base::TREE_IMAGE_MOBILE;
            if (!row.name.empty()) {
                text += MobileSuffix(store, row.key.id, role, false);
            } else {
                tagUserInfo user;
                text = store && store->GetUserInfo(row.key.id, user, false) ? QString::fromStdString(user.account)
                                                                            : QString();
            }
        }
        auto* item = new QTreeWidgetItem(QStringList{text, QString::fromStdString(row.datetime),
                                                     QString::number(row.count), QString::fromStdString(row.marker),
                                                     QString::fromStdString(row.key.text)});
        item->setIcon(COL_NAME, TreeImage(image));
        // The third value starts as HK_ALL, meaning no special delete; GetRowKey changes it for
        // department broadcasts.
        item->setData(COL_NAME, kRowDataRole, QVariantList{row.kind, row.key.id, static_cast<uint32_t>(HK_ALL)});
        // Inserting at the top turns the store's order round: rows delivered as A, B, C are listed
        // as C, B, A.
        m_list->insertTopLevelItem(0, item);
    }
}

// The id wins over the text: the text key is filled in just when the id is 0. A row that doesn't
// exist gives a default key.
tagCmdPacketKey CDlgMsgHisList::RowKey(int row) const {
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    tagCmdPacketKey key;
    if (!item) return key;
    key.id = item->data(COL_NAME, kRowDataRole).toList().value(1).toUInt();
    if (key.id == 0) key.text = item->text(COL_TEXTID).toStdString();
    return key;
}

// An index of -1, as for an item that isn't at top level, finds no item and ends here.
void CDlgMsgHisList::OnListDblClk(int row) {
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    if (!item) return;
    const tagCmdPacketKey key = RowKey(row);
    const uint32_t k = m_window.State().Resolved();
    if (key.id != 0 && IsSystemSubType(key.id) && k == HK_SYSTEM) {
        m_window.ShowMsgHistory(HK_SYSTEM, tagCmdPacketKey(key.id), false);
        return;
    }
    if (key.id != 0) {
        uint32_t kind = k;
        // In the list of all kinds the row's own kind goes into the window's state before the
        // conversation opens. The kind passed on was read earlier, so this write doesn't change
        // it.
        if (k == HK_ALL) m_window.State().subKind = item->data(COL_NAME, kRowDataRole).toList().value(0).toUInt();
        // Department broadcasts are listed among the ordinary ones, and the hidden marker column
        // alone tells them apart.
        if (k == HK_BROADCAST && item->text(COL_MARKER) == QLatin1String(kDepartBroadMarker)) kind = HK_DEPART_BROAD;
        m_window.ShowMsgHistory(kind, tagCmdPacketKey(key.id), false);
        return;
    }
    // A row with neither id nor text names no conversation, so nothing opens.
    if (key.text.empty()) return;
    m_window.ShowMsgHistory(k, key, false);
}

std::vector<int> CDlgMsgHisList::SelectedRows() const {
    std::vector<int> out;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        if (m_list->topLevelItem(i)->isSelected()) out.push_back(i);
    return out;
}

// No selection gives no menu, and several rows offer deletion alone, since the other commands act
// on a single row.
std::vector<tagHisMenuEntry> CDlgMsgHisList::BuildMenu() const {
    const std::vector<int> rows = SelectedRows();
    std::vector<tagHisMenuEntry> out;
    if (rows.empty()) return out;
    if (rows.size() > 1) {
        out.push_back({HL_DELETE, LangText("history.menu.deleteallmsg")});
        return out;
    }
    out.push_back({HL_SHOW, LangText("history.menu.watchmsglog")});
    const uint32_t k = m_window.State().Resolved();
    // Under HK_ALL the entry is offered whatever the row's kind is; HandleCommand later drops the
    // kinds that have no chat.
    if (k == HK_SINGLE || k == HK_GROUP || k == HK_TEMPGROUP || k == HK_ALL)
        out.push_back({HL_SENDMSG, LangText("history.menu.sendmsg")});
    out.push_back({HL_DELETE, LangText("history.menu.deletethis") + m_list->topLevelItem(rows[0])->text(COL_COUNT) +
                                  LangText("history.menu.thismsg")});
    return out;
}

void CDlgMsgHisList::OnContextMenu(const QPoint& pos) {
    const std::vector<tagHisMenuEntry> entries = BuildMenu();
    if (entries.empty()) return;
    QMenu menu(this);
    for (const tagHisMenuEntry& e : entries) menu.addAction(e.text)->setData(e.command);
    // exec gives null when the menu is closed without a choice, and then no command runs.
    if (QAction* chosen = menu.exec(m_list->viewport()->mapToGlobal(pos))) HandleCommand(chosen->data().toInt());
}

void CDlgMsgHisList::HandleCommand(int command) {
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) return;
    CMsgHistoryState& state = m_window.State();
    if (command == HL_DELETE) {
        OnDeleteSelected();
        return;
    }
    const QVariantList data = m_list->topLevelItem(rows[0])->data(COL_NAME, kRowDataRole).toList();
    const uint32_t rowKind = data.value(0).toUInt();
    const uint32_t id = data.value(1).toUInt();
    if (command == HL_SHOW) {
        // The row's kind counts while the window shows all kinds and no sub-kind is set; otherwise
        // the state's resolved kind is used.
        const uint32_t kind = state.kind == HK_ALL && state.subKind == 0 ? rowKind : state.Resolved();
        m_window.ShowMsgHistory(kind, RowKey(rows[0]), false);
    } else if (command == HL_SENDMSG) {
        uint32_t kind = state.Resolved();
        if (kind == HK_ALL) kind = rowKind;
        tagEngineMsg msg;
        msg.wParam = id;
        switch (kind) {
        case HK_SINGLE: msg.id = EM_OPEN_USER; break;
        case HK_GROUP: msg.id = EM_OPEN_GROUP; break;
        case HK_TEMPGROUP: msg.id = EM_OPEN_TEMPGROUP; break;
        // Other kinds have no chat to open, so no message is sent to the engine.
        default: return;
        }
        m_window.Engine().SendEngineMsg(msg);
    }
}

// The row must exist, as the item isn't checked; DeleteRow passes on indexes from SelectedRows.
// Besides reading, this writes the department marker into the item's data, so DeleteRow can tell
// such a broadcast from an ordinary one.
CDlgMsgHisList::RowData CDlgMsgHisList::GetRowKey(int row) {
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    QVariantList data = item->data(COL_NAME, kRowDataRole).toList();
    if (m_window.State().Resolved() == HK_BROADCAST && item->text(COL_MARKER) == QLatin1String(kDepartBroadMarker)) {
        data[2] = static_cast<uint32_t>(HK_DEPART_BROAD);
        item->setData(COL_NAME, kRowDataRole, data);
    }
    return {data.value(0).toUInt(), data.value(1).toUInt(), data.value(2).toUInt()};
}

void CDlgMsgHisList::DeleteRow(int row) {
    const RowData d = GetRowKey(row);
    const uint32_t resolved = m_window.State().Resolved();
    uint32_t kind = HK_ALL;
    // A row kind from HK_SINGLE to HK_TEMPGROUP is used as it is. Kind 0 takes the window's
    // resolved kind, or HK_DEPART_BROAD for a marked row in the broadcast list. Other values leave
    // HK_ALL.
    if (d.rowKind >= HK_SINGLE && d.rowKind <= HK_TEMPGROUP)
        kind = d.rowKind;
    else if (d.rowKind == 0)
        kind = d.deleteMarker == HK_DEPART_BROAD && resolved == HK_BROADCAST ? HK_DEPART_BROAD : resolved;
    // A conversation keyed by text alone is named by its text.
    if (CDBManager* store = m_window.Engine().Store())
        store->DeleteMsgSelectItem(static_cast<RES_MSG_TYPE>(kind), RowKey(row),
                                   MakeQuery(m_window.State(), m_contact->text(), m_content->text()));
}

void CDlgMsgHisList::OnDeleteSelected() {
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) return;
    // DeleteRow changes the store and not the list, so the row indexes collected above stay right
    // until RefreshList fills the list again.
    for (int row : rows) DeleteRow(row);
    RefreshList();
}

}  // namespace talkhub::history
