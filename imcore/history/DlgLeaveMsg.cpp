#include "DlgLeaveMsg.h"

#include <QHeaderView>
#include <QResizeEvent>

#include "ImLang.h"
#include "talkhub/ImEngine.h"

namespace talkhub::history {

CDlgLeaveMsg::CDlgLeaveMsg(IImEngine& engine, QWidget* parent)
    : CQZDlgEx(IDD, parent),
      m_engine(engine),
      m_open(new QPushButton(QString::fromUtf8("\xE6\x89\x93\xE5\xBC\x80(&O)"), this)),     // 打开(&O)
      m_delete(new QPushButton(QString::fromUtf8("\xE5\x88\xA0\xE9\x99\xA4(&D)"), this)),   // 删除(&D)
      m_close(new QPushButton(QString::fromUtf8("\xE5\x85\xB3\xE9\x97\xAD(&C)"), this)) {  // 关闭(&C)
    resize(420, 280);
    m_list.setParent(this);
    m_list.setObjectName(QString::number(IDC_LIST));
    m_list.setRootIsDecorated(false);
    m_list.setItemsExpandable(false);
    m_list.setSelectionMode(QAbstractItemView::SingleSelection);
    m_list.setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list.setMouseTracking(true);
    m_list.setColumnCount(3);
    m_list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list.header()->setStretchLastSection(false);
    m_list.header()->setDefaultAlignment(Qt::AlignCenter);
    m_open->setObjectName(QString::number(IDC_OPEN));
    m_delete->setObjectName(QString::number(IDC_DELETE));
    m_close->setObjectName(QString::number(IDC_CLOSE));
    connect(m_open, &QPushButton::clicked, this, [this] { OnOpen(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(m_close, &QPushButton::clicked, this, [this] { reject(); });
    connect(&m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnOpen(); });
}

CDlgLeaveMsg::~CDlgLeaveMsg() = default;

bool CDlgLeaveMsg::OnInitDialog() {
    SetTitleImage(4096);
    SetSysbtnStyle(257);
    CQZDlgEx::OnInitDialog();
    setWindowTitle(LangText("talkhub.leavemsg.title"));
    m_list.setHeaderLabels({LangText("talkhub.leavemsg.msgtype"), LangText("talkhub.leavemsg.msgmember"),
                            LangText("talkhub.leavemsg.msgcount")});
    Layout();
    return true;
}

void CDlgLeaveMsg::Layout() {
    const int w = width(), h = height();
    const int listW = w - 6;
    m_list.setGeometry(3, 40, listW, h - 70);
    m_list.setColumnWidth(0, listW * 30 / 100);
    m_list.setColumnWidth(1, listW * 30 / 100);
    m_list.setColumnWidth(2, listW * 40 / 100);
    m_open->setGeometry(w - 220, h - 26, 60, 20);
    m_delete->setGeometry(w - 155, h - 26, 60, 20);
    m_close->setGeometry(w - 90, h - 26, 60, 20);
}

void CDlgLeaveMsg::resizeEvent(QResizeEvent* e) {
    CQZDlgEx::resizeEvent(e);
    Layout();
}

QString CDlgLeaveMsg::KindText(int32_t kind) {
    static const char* const keys[] = {"talkhub.leavemsg.singlemsg", "talkhub.leavemsg.groupmsg",
                                       "talkhub.leavemsg.mutitempmsg", "talkhub.leavemsg.boardcastmsg",
                                       "talkhub.leavemsg.mobilemsg"};
    if (kind < 0 || kind > 4) return {};
    return LangText(keys[kind]);
}

void CDlgLeaveMsg::Empty() {
    m_counter = 0;
    m_items.clear();
    m_list.clear();
}

void CDlgLeaveMsg::AddLeaveMsgItem(const LeaveMsgItem& item) {
    const int32_t data = ++m_counter;
    auto* row = new QTreeWidgetItem(
        {KindText(item.cls), QString::fromStdU16String(item.name), QString::number(item.count)});
    for (int c = 0; c < 3; ++c) row->setTextAlignment(c, Qt::AlignCenter);
    row->setData(0, Qt::UserRole, data);
    LeaveMsgItem copy;
    copy.cls = item.cls;
    copy.name = item.name;
    copy.count = item.count;
    if (item.cls == 4) copy.keyText = item.keyText;
    else copy.key = item.key;
    m_items[data] = std::move(copy);
    m_list.addTopLevelItem(row);
}

const LeaveMsgItem* CDlgLeaveMsg::ItemOf(const QTreeWidgetItem* row) const {
    auto it = m_items.find(row->data(0, Qt::UserRole).toInt());
    return it == m_items.end() ? nullptr : &it->second;
}

void CDlgLeaveMsg::Take(bool open) {
    const QList<QTreeWidgetItem*> selected = m_list.selectedItems();
    if (selected.isEmpty()) return;
    const LeaveMsgItem* found = ItemOf(selected.front());
    if (!found) return;
    const LeaveMsgItem item = *found;
    // The first row of the same source goes (for short messages: the same number).
    int removed = -1;
    for (int i = 0; i < m_list.topLevelItemCount(); ++i) {
        const LeaveMsgItem* other = ItemOf(m_list.topLevelItem(i));
        if (!other) continue;
        const bool match = item.cls == 4 ? other->cls == 4 && other->keyText == item.keyText
                                         : other->cls == item.cls && other->key == item.key;
        if (match) {
            const int32_t data = m_list.topLevelItem(i)->data(0, Qt::UserRole).toInt();
            delete m_list.takeTopLevelItem(i);
            m_items.erase(data);
            removed = i;
            break;
        }
    }
    tagEngineMsg msg;
    msg.id = open ? EM_SHOW_LEAVEMSG : EM_DISCARD_LEAVEMSG;
    msg.wParam = static_cast<uintptr_t>(item.cls);
    msg.lParam = static_cast<intptr_t>(item.key);
    msg.text1 = QString::fromStdString(item.keyText).toStdU16String();
    m_engine.SendEngineMsg(msg);
    const int left = m_list.topLevelItemCount();
    if (left == 0) {
        reject();
        return;
    }
    const int at = removed < 0 || removed >= left ? left - 1 : removed;
    QTreeWidgetItem* next = m_list.topLevelItem(at);
    m_list.setCurrentItem(next);
    next->setSelected(true);
}

}  // namespace talkhub::history
