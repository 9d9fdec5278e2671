/*
 * Fills a small tree with two lists of recent documents without making the UI thread wait for the
 * store. Refresh empties the tree, takes a new number and starts a worker, which reads both lists
 * and posts them back; event hands them to ApplyResult, which builds the groups if the number is
 * still the latest. The worker touches neither the items nor m_refresh, so these need no lock.
 * RefillGroup is the synchronous way, for one group.
 */
#include "IMTree.h"

#include "TagCloud.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QApplication>
#include <QStyle>

#include "fileview/FileOpener.h"
#include "global/DBProcess.h"
#include "kbshared/PanelItems.h"
#include "qzplatform/HiddenWindow.h"

namespace webpane {

namespace {

constexpr int kOpenRole = Qt::UserRole + 8;   // a group shows its open icon
constexpr uint32_t kMsgFilled = 0x0400 + 601;  // a worker's result, posted to the tree

class CFilledEvent : public qzplat::CMessageEvent {
public:
    explicit CFilledEvent(RecentLists l) : CMessageEvent(kMsgFilled, 0, 0), lists(std::move(l)) {}
    RecentLists lists;
};

std::vector<DocRow> Rows(const std::vector<stDocInfo>& docs) {
    std::vector<DocRow> rows;
    for (const stDocInfo& d : docs)
        rows.push_back({QString::fromStdU16String(d.DocID), QString::fromStdU16String(d.DocName)});
    return rows;
}

QIcon ProgramIcon(const char* file, QStyle::StandardPixmap fallback) {
    QIcon icon(ProgramFile(QLatin1String(file)));
    // A QIcon made from a missing file need not be null, so the list of sizes tells whether a
    // picture could be loaded.
    if (icon.availableSizes().isEmpty()) icon = QApplication::style()->standardIcon(fallback);
    return icon;
}

}  // namespace

KeyParts PartsOf(const QTreeWidgetItem* item) {
    KeyParts parts;
    kbshared::ItemKey(item, parts.kind, parts.id);
    return parts;
}

// Runs on the worker during a refresh, so it must not touch widgets. Without a store both lists
// stay empty and the groups are built without children.
RecentLists ReadRecentLists() {
    RecentLists lists;
    CDBProcess* store = CDBProcess::GetInstance(false);
    if (!store) return lists;
    std::vector<stDocInfo> docs;
    store->GetRecentOpenFile(docs, 5);
    lists.opened = Rows(docs);
    docs.clear();
    store->GetRecentEditFile(docs, 5);
    lists.edited = Rows(docs);
    return lists;
}

QIcon IconForName(const QString& name) { return IFileOpener::Get().FileIcon(name); }

CIMTree::CIMTree(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setIconSize(QSize(16, 16));
    setFrameShape(QFrame::NoFrame);
    m_closed = ProgramIcon("Res/DOCSHELF/16.ico", QStyle::SP_DirClosedIcon);
    m_open = ProgramIcon("Res/DOCSHELF/17.ico", QStyle::SP_DirOpenIcon);
}

// Destroying a std::thread that is still joinable ends the process, and a worker may still be
// about to post to this tree.
CIMTree::~CIMTree() { JoinFill(); }

void CIMTree::SetGroupTexts(const QString& opened, const QString& edited) {
    m_openedText = opened;
    m_editedText = edited;
}

void CIMTree::JoinFill() {
    for (Worker& w : m_workers)
        if (w.thread.joinable()) w.thread.join();
    m_workers.clear();
}

void CIMTree::Refresh() {
    clear();
    const int number = ++m_refresh;
    // Ended workers are joined; one still reading is left to end (its result is dropped by
    // number), so the UI thread never waits for the store here.
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        // done is set after the worker's post, its last real work, so this join is short.
        if (*it->done) {
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The tree joins its workers before it goes, so it outlives every post.
    CIMTree* tree = this;
    m_workers.push_back({std::thread([tree, number, done] {
                             RecentLists lists = ReadRecentLists();
                             lists.refresh = number;
                             QCoreApplication::postEvent(tree, new CFilledEvent(std::move(lists)));
                             *done = true;
                         }),
                         done});
}

bool CIMTree::event(QEvent* e) {
    if (e->type() == qzplat::CMessageEvent::TypeFor(kMsgFilled)) {
        if (auto* f = dynamic_cast<CFilledEvent*>(e)) ApplyResult(f->lists);
        return true;
    }
    return QTreeWidget::event(e);
}

bool CIMTree::ApplyResult(const RecentLists& lists) {
    // Counting from 0, two quick refreshes leave m_refresh at 2: the result tagged 1 is dropped
    // here whichever worker ends first, and the one tagged 2 builds the groups.
    if (lists.refresh != m_refresh) return false;
    // Cleared again so that applying another result with the same number replaces the groups
    // instead of adding two more.
    clear();
    auto addGroup = [&](const QString& text, const char* kind, const std::vector<DocRow>& rows) {
        auto* group = new QTreeWidgetItem(this, QStringList(text));
        kbshared::SetItemKey(group, QLatin1String(kind), QStringLiteral("0"));
        SetGroupOpen(group, false);
        FillGroup(group, rows);
    };
    addGroup(m_openedText, "RecentOpen", lists.opened);
    addGroup(m_editedText, "RecentEdit", lists.edited);
    return true;
}

// Appends without clearing, so the group must be empty on entry. It ends expanded with the open
// icon even when there are no rows.
void CIMTree::FillGroup(QTreeWidgetItem* group, const std::vector<DocRow>& rows) {
    for (const DocRow& row : rows) {
        auto* item = new QTreeWidgetItem(group, QStringList(row.name));
        kbshared::SetItemKey(item, QStringLiteral("File"), row.id);
        item->setIcon(0, IconForName(row.name));
    }
    group->setExpanded(true);
    SetGroupOpen(group, true);
}

// The old children are deleted, so pointers to them dangle afterwards; the group item itself
// stays. A kind other than RecentOpen reads the edited list. m_refresh is unchanged, so a pending
// worker result still replaces the whole tree later.
void CIMTree::RefillGroup(QTreeWidgetItem* group) {
    if (!group) return;
    qDeleteAll(group->takeChildren());
    std::vector<DocRow> rows;
    if (CDBProcess* store = CDBProcess::GetInstance(false)) {
        std::vector<stDocInfo> docs;
        if (PartsOf(group).kind == QLatin1String("RecentOpen"))
            store->GetRecentOpenFile(docs, 5);
        else
            store->GetRecentEditFile(docs, 5);
        rows = Rows(docs);
    }
    FillGroup(group, rows);
}

QString CIMTree::KeyOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, kbshared::kItemKeyRole).toString() : QString();
}

// Null between Refresh and the arrival of its result, since the tree is empty then.
QTreeWidgetItem* CIMTree::Group(const QString& kind) const {
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (PartsOf(topLevelItem(i)).kind == kind) return topLevelItem(i);
    return nullptr;
}

void CIMTree::SetGroupOpen(QTreeWidgetItem* group, bool open) {
    group->setIcon(0, open ? m_open : m_closed);
    group->setData(0, kOpenRole, open);
}

bool CIMTree::IsGroupOpen(const QTreeWidgetItem* group) const { return group && group->data(0, kOpenRole).toBool(); }

}  // namespace webpane
