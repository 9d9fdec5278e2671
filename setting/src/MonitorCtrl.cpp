/*
 * Lets the user choose which folders are monitored and which paths are filtered out, on a page
 * with two tabs. The folder tab fills its tree lazily, lists the monitored folders beside it, and
 * queues radio choices made on tree items in m_actions. A removal made from the list goes to the
 * store at once and is remembered so that cancelling can undo it. On saving, a worker thread
 * replays the queue and imports new folders behind a modal progress window, reaching widgets only
 * through queued calls. Changed filter ticks are written after that.
 */
#include "setting/MonitorCtrl.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStyle>

#include <algorithm>
#include <set>
#include <thread>

#include "global/DBProcess.h"
#include "global/FileProcess.h"
#include "global/MonitorImport.h"
#include "qzui/QZColor.h"
#include "qzui/controls/HyperLink.h"
#include "setting/Setting.h"
#include "setting/SettingCommon.h"
#include "SettingControls.h"
#include "qzui/QZSkin.h"
#include "skin/SmallControls.h"
#include "skin/SxGroupBox.h"
#include "skin/TabSheet.h"

namespace setting {

namespace {

// Per-item data: the key into m_nodes, the monitor state from 0 to 2, and whether a top-level item
// is a mounted volume.
const int kNodeRole = Qt::UserRole;
const int kStateRole = Qt::UserRole + 1;
const int kMountRole = Qt::UserRole + 2;

std::function<std::vector<FolderRoot>()>& RootProvider() {
    static std::function<std::vector<FolderRoot>()> provider;
    return provider;
}

QColor SkinColour(COLORREF c, QColor fallback) {
    const QColor q = QZColorToQColor(c);
    return q.isValid() ? q : fallback;
}

CDBProcess* Store() { return CDBProcess::GetInstance(false); }

std::u16string U(const QString& s) { return s.toStdU16String(); }

// Name and containing directory of a full path; the root is both.
void SplitPath(const QString& path, QString& name, QString& dir) {
    // The root has no parent to split off, so it stands for both parts; "/data/a" gives "a" and
    // "/data", and "/data" gives "data" and "/".
    if (path == QLatin1String("/")) {
        name = dir = path;
        return;
    }
    const int slash = path.lastIndexOf(u'/');
    name = path.mid(slash + 1);
    dir = slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The check keeps a child of the root from becoming "//data".
QString Join(const QString& dir, const QString& name) {
    return dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
}

// The sub-folders of a folder in name order: no links, no hidden folders.
QStringList SubFolders(const QString& path) {
    return QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
}

// Image 0 and 1: a folder; image 2: a folder with a green tick.
QIcon StateIcon(int state) {
    // Both icons are built once, on first use, and then shared. The plain one is taken before the
    // tick is painted; painting detaches the shared pixmap, so the plain icon stays unmarked.
    static QIcon plain, monitored;
    if (plain.isNull()) {
        QPixmap base = QApplication::style()->standardIcon(QStyle::SP_DirIcon).pixmap(16, 16);
        plain = QIcon(base);
        QPainter p(&base);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 140, 60));
        p.drawEllipse(QRectF(7, 7, 9, 9));
        p.setPen(QPen(Qt::white, 1.6));
        p.drawPolyline(QPolygonF({QPointF(9, 11.5), QPointF(11, 13.5), QPointF(14, 9)}));
        p.end();
        monitored = QIcon(base);
    }
    return state == 2 ? monitored : plain;
}

}  // namespace

// Shortens a path for display by keeping leading folders and the last name.
// "projects/archivefile/summary" has 28 characters and becomes "projects/......../summary", 25
// long. Texts under 26 characters are returned whole. A last name is not cut, so a very long one
// still gives a longer result.
QString FolderPathChange(const QString& path, const QString& home) {
    const int slash = path.lastIndexOf(u'/');
    const QString last = slash < 0 ? path : path.mid(slash + 1);
    QString text = path;
    // Comparing with the separator added keeps a sibling such as "/home/user2" from losing the
    // prefix "/home/user".
    if (!home.isEmpty() && text.startsWith(home + u'/')) text = text.mid(home.size() + 1);
    if (text.size() < 26) return text;
    const QString head25 = text.left(25);
    // Room left for the head once the last name is placed: a name of 7 leaves 19 characters, and
    // one of 26 or more leaves no head.
    const int keep = 26 - int(last.size());
    QString head = keep > 0 ? head25.left(keep) : QString();
    // Cuts back to a whole folder name: "projects/archivefil" becomes "projects/". Without a slash
    // the index is -1, so the head ends up empty.
    head = head.left(head.lastIndexOf(u'/') + 1);
    // Dots fill the line up to 25 characters, counting the slash added before the last name: 24 -
    // 9 - 7 gives 8 dots.
    const int dots = 24 - int(head.size()) - int(last.size());
    // Without a dot between them the head's own '/' is the separator.
    if (dots <= 0 && head.endsWith(u'/')) return head + last;
    return head + QString(std::max(dots, 0), u'.') + u'/' + last;
}

bool IsPseudoFileSystem(const QByteArray& type) {
    static const std::set<QByteArray> pseudo = {
        "proc",     "sysfs",      "devtmpfs",    "devpts",   "tmpfs",    "ramfs",       "cgroup",  "cgroup2",
        "securityfs", "debugfs",  "tracefs",     "pstore",   "bpf",      "configfs",    "fusectl", "mqueue",
        "hugetlbfs", "autofs",    "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",      "squashfs", "selinuxfs",
        "fuse.gvfsd-fuse", "fuse.portal", "overlay",
    };
    // A volume that reports no file system type is left out as well.
    return type.isEmpty() || pseudo.count(type) != 0;
}

// Only the volumes carry the mount flag, which later makes OnRadio3 ask before monitoring one.
std::vector<FolderRoot> DefaultFolderRoots() {
    std::vector<FolderRoot> roots;
    roots.push_back({LangText("setting.foldermanager.mydesktop"),
                     QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), false});
    roots.push_back({LangText("setting.foldermanager.mydocument"),
                     QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), false});
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady() || IsPseudoFileSystem(volume.fileSystemType())) continue;
        roots.push_back({volume.rootPath(), volume.rootPath(), true});
    }
    return roots;
}

// Read at each DrawFolderTree, so a new provider shows up at the next RefreshWindow; an empty
// function brings DefaultFolderRoots back.
void SetFolderRootProvider(std::function<std::vector<FolderRoot>()> provider) {
    RootProvider() = std::move(provider);
}

// ---- folder tab

CFolderManager::CFolderManager(CSetting* host, QWidget* parent) : QWidget(parent), m_host(host) {
    qzui::SetDlgCtrlID(this, IDD);
    m_info = MakeChild<CHyperLink>(this, IDC_INFO, QRect(8, 4, 390, 36));
    m_dirLabel = MakeChild<CHyperLink>(this, IDC_DIRLABEL, QRect(8, 44, 190, 18));
    m_tree = MakeChild<QTreeWidget>(this, IDC_TREE, QRect(8, 64, 194, 250));
    m_group = MakeChild<CSxGroupBox>(this, IDC_GROUP, QRect(210, 40, 190, 86));
    m_radioNot = MakeChild<CRadioButton>(this, IDC_NOTMONITOR, QRect(222, 62, 130, 22));
    m_radioMonitor = MakeChild<CRadioButton>(this, IDC_MONITOR, QRect(222, 94, 130, 22));
    m_iconPlain = MakeChild<QLabel>(this, IDC_ICON_PLAIN, QRect(370, 65, 16, 16));
    m_iconMonitor = MakeChild<QLabel>(this, IDC_ICON_MONITOR, QRect(370, 97, 16, 16));
    m_monitorLabel = MakeChild<CHyperLink>(this, IDC_MONITORLABEL, QRect(210, 134, 190, 18));
    m_list = MakeChild<QTreeWidget>(this, IDC_LIST, QRect(210, 154, 190, 160));

    // Falls back to the built-in text when the language lookup gives nothing or just echoes the
    // key.
    auto text = [](const char* key, const char* fallback) {
        const QString t = LangText(key);
        return t.isEmpty() || t == QLatin1String(key) ? QString::fromUtf8(fallback) : t;
    };
    m_info->setText(text("setting.foldermanager.infotext",
                         "对于每个文件夹，您都可以选择是否让QZ监控其中的文件，您也可以挑选文件夹，以方便文件的管理。"));
    m_info->setWordWrap(true);
    m_monitorLabel->setText(text("setting.foldermanager.monitordirlist", "监控文件夹"));
    m_dirLabel->setText(text("setting.foldermanager.dirlist", "文件夹列表"));
    m_radioNot->setText(text("setting.foldermanager.notmonitor", "不监控"));
    m_radioMonitor->setText(text("setting.foldermanager.monitor", "监控"));
    // Qt does not let the checked button of an exclusive group be unchecked by code, yet both
    // buttons must be clear for state 1 and after a refused choice.
    for (CRadioButton* r : {m_radioNot, m_radioMonitor}) r->setAutoExclusive(false);
    m_iconPlain->setPixmap(StateIcon(0).pixmap(16, 16));
    m_iconMonitor->setPixmap(StateIcon(2).pixmap(16, 16));

    std::shared_ptr<QFont> font = CQZSkin::GetInstance()->GetLangFontInfo(1, 1);
    m_tree->setHeaderHidden(true);
    m_tree->setIconSize(QSize(16, 16));
    m_tree->setUniformRowHeights(true);
    m_list->setColumnCount(1);
    m_list->setHeaderLabels({text("setting.foldermanager.path", "路径")});
    m_list->setRootIsDecorated(false);
    m_list->setIconSize(QSize(16, 16));
    m_list->setColumnWidth(0, 186);
    m_list->setTextElideMode(Qt::ElideNone);
    if (font) {
        m_tree->setFont(*font);
        m_list->setFont(*font);
    }

    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { OnClickItem(item); });
    connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        m_listMode = false;
        UpdateSubFolderTree(item, ItemState(item));
    });
    // The rebuild may delete the current item, so the collapsed folder becomes the current one.
    connect(m_tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        m_listMode = false;
        UpdateSubFolderTree(item, ItemState(item));
        FollowItem(item);
    });
    connect(m_list, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { OnClickList(m_list->indexOfTopLevelItem(item)); });
    connect(m_radioNot, &QAbstractButton::clicked, this, [this] { OnRadio2(); });
    connect(m_radioMonitor, &QAbstractButton::clicked, this, [this] { OnRadio3(); });

    // The import window has no parent; it is shown modally over the settings dialog.
    m_import = new CMonitorImport();
    m_import->setWindowModality(Qt::ApplicationModal);
    m_import->m_progress->setRange(0, 100);
    m_import->hide();
}

// The import window has no parent widget, so Qt would not delete it along with this one.
CFolderManager::~CFolderManager() { delete m_import; }

void CFolderManager::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), SkinColour(CQZSkin::GetInstance()->m_clrNormalBack, QColor(250, 252, 252)));
}

// Gives an empty path for a null item or an unknown key. Keys start at 1, so an item without data,
// read as 0, finds nothing.
QString CFolderManager::NodePath(const QTreeWidgetItem* item) const {
    if (!item) return {};
    auto it = m_nodes.find(item->data(0, kNodeRole).toLongLong());
    return it == m_nodes.end() ? QString() : it->second;
}

int CFolderManager::ItemState(const QTreeWidgetItem* item) const { return item ? item->data(0, kStateRole).toInt() : 0; }

void CFolderManager::SetItemState(QTreeWidgetItem* item, int state) {
    item->setData(0, kStateRole, state);
    item->setIcon(0, StateIcon(state));
}

int64_t CFolderManager::InsertMapNode(const QString& path) {
    m_nodes[++m_nodeCount] = path;
    return m_nodeCount;
}

QTreeWidgetItem* CFolderManager::AddNode(QTreeWidgetItem* parent, const QString& text, const QString& path,
                                         int state) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
    item->setText(0, text);
    item->setData(0, kNodeRole, qlonglong(InsertMapNode(path)));
    SetItemState(item, state);
    return item;
}

// Without a store a folder counts as not monitored.
int CFolderManager::GetPathMonitorStatus(const QString& path) const {
    CDBProcess* store = Store();
    return store ? store->GetFolderPathMonitorStatus(U(path)) : 0;
}

void CFolderManager::GroupBoxShowSelectFolderName(const QString& path) {
    m_group->SetText(LangText("setting.foldermanager.to") + FolderPathChange(path, QDir::homePath()));
}

// State 1 clears both buttons; a value outside 0 to 2 leaves them as they are.
void CFolderManager::UpdateRadioStatus(int state) {
    if (state < 0 || state > 2) return;
    m_radioNot->setChecked(state == 0);
    m_radioMonitor->setChecked(state == 2);
}

// Rebuilds both views from the store. The current item is dropped first because clearing the tree
// deletes the item it points to, and the node numbers can restart because no item holding an old
// one remains.
void CFolderManager::RefreshWindow() {
    m_curItem = nullptr;
    m_tree->clear();
    m_nodes.clear();
    m_nodeCount = 0;
    m_listMode = false;
    m_lastListSel = -1;
    CDBProcess* store = Store();
    m_filters.clear();
    if (store) store->GetXMLFiterPathInfo(&m_filters);
    ShowMonitorFolder();
    DrawFolderTree();
    update();
}

void CFolderManager::DrawFolderTree() {
    const auto& provider = RootProvider();
    const std::vector<FolderRoot> roots = provider ? provider() : DefaultFolderRoots();
    bool first = true;
    for (const FolderRoot& root : roots) {
        const int state = GetPathMonitorStatus(root.path);
        QTreeWidgetItem* item = AddNode(nullptr, root.text, root.path, state);
        item->setData(0, kMountRole, root.mount);
        // The first root becomes the current folder, so the group box and radios have something to
        // describe before any click.
        if (first) {
            m_curItem = item;
            m_curState = state;
            GroupBoxShowSelectFolderName(root.text);
            UpdateRadioStatus(state);
            first = false;
        }
        DrawSubFolderTree2(item, root.path, state);
    }
}

// Adds just the first sub-folder, which is enough for the tree to show the folder as expandable
// without reading whole volumes. The real children come from DrawSubFolderTree on expansion.
void CFolderManager::DrawSubFolderTree2(QTreeWidgetItem* item, const QString& path, int state) {
    const QStringList subs = SubFolders(path);
    if (subs.isEmpty()) return;
    const QString child = Join(path, subs.first());
    // A state other than 0 passes down from the parent; only under an unmonitored parent is the
    // store asked.
    AddNode(item, subs.first(), child, state != 0 ? state : GetPathMonitorStatus(child));
}

// Compares whole paths, so a sub-folder of an excluded folder does not match by itself. Only
// filters of type 1, the ticked ones, count.
bool CFolderManager::IsExcluded(const QString& path) const {
    for (const stFiterInfo& f : m_filters)
        if (f.FiterType == 1 && QString::fromStdU16String(f.Path) == path) return true;
    return false;
}

void CFolderManager::DrawSubFolderTree(QTreeWidgetItem* item, const QString& path, int state) {
    // Read again each time, because the filter tab keeps its own copy and may have saved new ticks
    // since.
    m_filters.clear();
    if (CDBProcess* store = Store()) store->GetXMLFiterPathInfo(&m_filters);
    for (const QString& name : SubFolders(path)) {
        const QString child = Join(path, name);
        if (IsExcluded(child)) continue;
        // The higher state wins: a child stored as 2 shows 2 under a parent of 0, and a child
        // stored as 0 shows 2 under a parent of 2.
        const int shown = std::max(GetPathMonitorStatus(child), state);
        DrawSubFolderTree2(AddNode(item, name, child, shown), child, shown);
    }
}

// Replaces the children of an item with a fresh read of the disk. Pointers to former descendants
// are dead afterwards, and m_curItem is cleared when it was one of them, so callers that still
// need a current item set it again.
void CFolderManager::UpdateSubFolderTree(QTreeWidgetItem* item, int state) {
    if (!item) return;
    // The current item goes with the children it may be among.
    for (QTreeWidgetItem* p = m_curItem; p; p = p->parent())
        if (p->parent() == item) {
            m_curItem = nullptr;
            break;
        }
    // Keeps the tree's handlers from running while children are deleted and added. The earlier
    // blocking state is put back, not simply switched off, so the call can be nested.
    const bool blocked = m_tree->blockSignals(true);
    qDeleteAll(item->takeChildren());
    DrawSubFolderTree(item, NodePath(item), state);
    m_tree->blockSignals(blocked);
}

// Passes the state down the loaded part of the tree. Only children are tested against the
// monitored list, so the chosen item changes even when it is listed, while a listed child keeps
// its own state together with the branch below it.
void CFolderManager::SetSelectFolderState(QTreeWidgetItem* item, int state) {
    SetItemState(item, state);
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        if (!IfFolderInMonitorItem(NodePath(child))) SetSelectFolderState(child, state);
    }
}

// Goes down into the first item that contains the path and otherwise tries the next sibling,
// without climbing back up. Only loaded items are searched, so a folder under a branch not yet
// expanded gives null.
QTreeWidgetItem* CFolderManager::GetItemFromPath(const QString& path) const {
    QTreeWidgetItem* item = m_tree->topLevelItem(0);
    int index = 0;
    QTreeWidgetItem* parent = nullptr;
    while (item) {
        const QString node = NodePath(item);
        if (node == path) return item;
        // The prefix must end at a separator: "/data/a" contains "/data/a/b" but not "/data/ab".
        // The root already ends in one.
        const bool prefix = !node.isEmpty() && path.startsWith(node) &&
                            (node.endsWith(u'/') || (path.size() > node.size() && path[node.size()] == u'/'));
        if (prefix && item->childCount() > 0) {
            parent = item;
            index = 0;
            item = item->child(0);
            continue;
        }
        ++index;
        item = parent ? (index < parent->childCount() ? parent->child(index) : nullptr)
                      : m_tree->topLevelItem(index);
    }
    return nullptr;
}

void CFolderManager::ShowMonitorFolder() {
    m_list->clear();
    m_listMap.clear();
    CDBProcess* store = Store();
    if (!store) return;
    std::vector<stFolderInfo> folders;
    store->GetMonitorFolderInfo(folders);
    for (const stFolderInfo& f : folders) {
        const QString name = QString::fromStdU16String(f.FolderName);
        // The root is stored with "/" as its name, which is the full path already; joining it to
        // its folder would give "//".
        InsertMonitorItem(name.endsWith(u'/') ? name : Join(QString::fromStdU16String(f.FolderPath), name));
    }
}

// A path already listed is ignored. The key in m_listMap is the row number, so rows must be
// appended here and removed through DeleteMonitorItem to keep the two in step. The tooltip holds
// the full path, since the row shows a shortened one.
void CFolderManager::InsertMonitorItem(const QString& path) {
    if (IfFolderInMonitorItem(path)) return;
    auto* row = new QTreeWidgetItem(m_list, {FolderPathChange(path, QDir::homePath())});
    row->setIcon(0, StateIcon(0));
    row->setToolTip(0, path);
    m_listMap[m_list->topLevelItemCount() - 1] = path;
}

bool CFolderManager::IfFolderInMonitorItem(const QString& path) const {
    for (const auto& [row, p] : m_listMap)
        if (p == path) return true;
    return false;
}

void CFolderManager::DeleteMonitorItem(const QString& path) {
    // By the full path: two long paths can share a display form.
    int row = -1;
    for (const auto& [r, p] : m_listMap)
        if (p == path) {
            row = r;
            break;
        }
    if (row < 0) return;
    delete m_list->takeTopLevelItem(row);
    const int count = m_list->topLevelItemCount();
    // Closes the gap in the row numbers: removing row 1 of 4 moves entries 2 and 3 to 1 and 2,
    // then drops key 3.
    for (int r = row; r < count; ++r) m_listMap[r] = m_listMap[r + 1];
    m_listMap.erase(count);
    // The remembered selection follows its row; if that row was removed it becomes -1, so the next
    // click there counts as new.
    if (m_lastListSel == row) m_lastListSel = -1;
    else if (m_lastListSel > row) --m_lastListSel;
}

// Queues one "path~state" entry per folder, for example "/data/a~2". The state must stay one
// digit, because the path is recovered by cutting the last two characters. A newer choice replaces
// the older one and goes to the end: monitor followed by not monitor leaves only "/data/a~0". The
// number keeps rising, so gaps appear in the sequence.
void CFolderManager::AddFolderChangeStateAction(const QString& path, int state) {
    // An emptied entry is skipped by the import; it is dropped at once.
    for (auto it = m_actions.begin(); it != m_actions.end();)
        it = it->second.left(it->second.size() - 2) == path ? m_actions.erase(it) : std::next(it);
    m_actions[++m_actionCount] = path + u'~' + QString::number(state);
}

std::vector<QString> CFolderManager::PendingActions() const {
    std::vector<QString> out;
    for (const auto& [n, entry] : m_actions)
        if (!entry.isEmpty()) out.push_back(entry);
    return out;
}

// Makes an item the current one and brings the radios and group title in line with it. The item
// must not be null. A root shows its label, a deeper folder its path.
void CFolderManager::FollowItem(QTreeWidgetItem* item) {
    m_curItem = item;
    m_curState = ItemState(item);
    UpdateRadioStatus(m_curState);
    m_tree->setCurrentItem(item);
    GroupBoxShowSelectFolderName(item->parent() ? NodePath(item) : item->text(0));
}

void CFolderManager::OnClickItem(QTreeWidgetItem* item) {
    m_listMode = false;
    if (!item) return;
    // An open folder keeps its children, and with them the branches already expanded; a closed one
    // is read afresh. The rebuild comes before FollowItem because it may clear m_curItem.
    if (!item->isExpanded()) UpdateSubFolderTree(item, ItemState(item));
    FollowItem(item);
}

// Changing the expanded state runs the handlers connected in the constructor, which reload the
// children.
void CFolderManager::OnClickExpand(QTreeWidgetItem* item) {
    if (item) item->setExpanded(!item->isExpanded());
}

void CFolderManager::OnClickList(int row) {
    if (row >= 0 && row != m_lastListSel) {
        m_listMode = true;
        m_lastListSel = row;
        m_listPath = m_listMap[row];
        // Null when the folder is not loaded in the tree. OnRadio2 then works from m_listPath
        // alone.
        m_curItem = GetItemFromPath(m_listPath);
        if (m_curItem) m_tree->setCurrentItem(m_curItem);
        // Rows in this list are monitored folders, so the state is 2 without asking the store.
        if (m_curState != 2) {
            m_curState = 2;
            UpdateRadioStatus(2);
        }
        GroupBoxShowSelectFolderName(m_listPath);
        return;
    }
    m_listMode = false;
}

// Redraws the item's siblings from the stored state. The item itself is deleted unless it is a
// root, so callers must not touch it afterwards.
void CFolderManager::RebuildParent(QTreeWidgetItem* item) {
    QTreeWidgetItem* parent = item->parent();
    if (parent) UpdateSubFolderTree(parent, ItemState(parent));
}

// Handles the choice to monitor the current folder. Only the views and the queue change here; the
// store is written when the page is saved. Each refusal sets the radios again, because the click
// has already moved them.
void CFolderManager::OnRadio3() {
    if (m_curState == 2 || m_listMode) {
        UpdateRadioStatus(m_curState);
        return;
    }
    if (!m_curItem) {
        Prompter().Show(this, "setting.foldermanager.notselectpath");
        m_curState = 0;
        UpdateRadioStatus(0);
        return;
    }
    if (m_curItem->data(0, kMountRole).toBool() && !Prompter().Ask(this, "setting.foldermanager.diskwarning")) {
        UpdateRadioStatus(m_curState);
        return;
    }
    const QString path = NodePath(m_curItem);
    // A filtered path cannot be monitored; the tree is redrawn and the choice dropped before
    // anything is queued.
    if (IsExcluded(path)) {
        Prompter().Show(this, "setting.foldermanager.isfiterpath");
        RebuildParent(m_curItem);
        m_radioMonitor->setChecked(false);
        return;
    }
    m_bChanged = true;
    InsertMonitorItem(path);
    if (m_host) m_host->SetBtnAppleEnable(true);
    m_curState = 2;
    UpdateRadioStatus(2);
    SetSelectFolderState(m_curItem, 2);
    AddFolderChangeStateAction(path, 2);
}

// Stops monitoring the current folder, the one picked in the list, or both when the list pick was
// also found in the tree. The tree part is queued like in OnRadio3, while the list part is written
// to the store immediately.
void CFolderManager::OnRadio2() {
    if (m_curItem) {
        const QString path = NodePath(m_curItem);
        if (IsExcluded(path)) {
            Prompter().Show(this, "setting.foldermanager.isfiterpath");
            RebuildParent(m_curItem);
            m_radioNot->setChecked(false);
            return;
        }
        m_bChanged = true;
        if (m_host) m_host->SetBtnAppleEnable(true);
        m_curState = 0;
        UpdateRadioStatus(0);
        SetSelectFolderState(m_curItem, 0);
        DeleteMonitorItem(path);
        AddFolderChangeStateAction(path, 0);
    }
    // DeleteMonitorItem may already have removed this path in the block above; a second call finds
    // no row and returns.
    if (m_listMode) {
        if (m_host) m_host->SetBtnAppleEnable(true);
        m_listMode = false;
        DeleteMonitorItem(m_listPath);
        m_curState = 0;
        UpdateRadioStatus(0);
        // Remembered because the next call changes the store before the user applies; ActionCancel
        // sets these paths back to 2.
        m_removed.push_back(m_listPath);
        CancelOneFolderMonitorState(m_listPath);
    } else if (!m_curItem) {
        Prompter().Show(this, "setting.foldermanager.notselectpath");
        m_curState = 0;
        UpdateRadioStatus(0);
    }
}

void CFolderManager::CancelOneFolderMonitorState(const QString& path) { UpdateOneFolderMonitorState(path, 0); }

void CFolderManager::UpdateOneFolderMonitorState(const QString& path, int state) {
    CDBProcess* store = Store();
    if (!store) return;
    const std::u16string id = store->GetFolderIDFromURL(U(path));
    // An id of "0" is taken to mean that the store has no such folder, so nothing is written.
    if (id != u"0") store->SetOneFolderMonitorStatus(id, U(QString::number(state)));
}

// Undoes only the removals already written to the store; queued actions have not reached it and
// are simply forgotten.
void CFolderManager::ActionCancel() {
    for (const QString& path : m_removed) UpdateOneFolderMonitorState(path, 2);
    m_removed.clear();
    m_actions.clear();
    m_actionCount = 0;
}

// ---- the import

void CFolderManager::ShowImport(const QString& title, bool) {
    // Called on the worker thread, so the title is copied into a queued call that runs on the
    // window's own thread.
    QMetaObject::invokeMethod(
        m_import, [this, title] { m_import->setWindowTitle(title); }, Qt::QueuedConnection);
}

// Runs the import on a worker and returns only when it has ended. The event loop inside exec keeps
// the progress window alive and delivers the worker's queued updates.
void CFolderManager::Save() {
    Log().info("CFolderManager::StartSaveData");
    m_done = false;
    m_import->setWindowTitle(LangText("global.monitorimport"));
    m_import->m_label->clear();
    m_import->m_progress->setValue(0);
    m_import->move(mapToGlobal(QPoint(2, 170)));
    std::thread worker([this] {
        if (m_gate) m_gate();
        StartSave();
    });
    // Modal for the import's time: the dialog takes no input while the worker reads the
    // pending actions and the list of monitored folders.
    m_import->exec();
    // If the window closes early, this still waits for the worker, which uses this object's
    // members.
    worker.join();
    m_import->hide();
}

void CFolderManager::StartSave() {
    AddActionToDatabase();
    if (CDBProcess* store = Store()) store->UpdateTotalFileData();
    m_done = true;
    // Queued, so a worker that finishes before exec has started does not lose the call: it is
    // handled once the event loop runs.
    QMetaObject::invokeMethod(m_import, [this] { m_import->accept(); }, Qt::QueuedConnection);
}

// Replays the queue in the order of the choices. Numbers whose entry was replaced are skipped, and
// the shortest usable entry is three characters, "/~2". An entry "/data/a~2" splits into state 2,
// name "a" and folder "/data". The queue is emptied at the end.
void CFolderManager::AddActionToDatabase() {
    CDBProcess* store = Store();
    for (int64_t n = 1; store && n <= m_actionCount; ++n) {
        auto it = m_actions.find(n);
        if (it == m_actions.end() || it->second.size() < 3) continue;
        const QString& entry = it->second;
        const QChar state = entry.back();
        const QString path = entry.left(entry.size() - 2);
        QString name, dir;
        SplitPath(path, name, dir);
        const std::u16string id = store->GetFolderIDByFolerNameAndPath(U(name), U(dir));
        if (state == u'2') {
            // A folder the store already knows only gets its status changed; an unknown one is
            // created and its whole tree imported.
            if (!id.empty()) store->SetOneFolderMonitorStatus(id, u"2");
            else FolderToDB(path, 2);
            RelinkMonitorSubFoldID(path, store->GetFolderIDFromURL(U(dir)));
        } else if (state == u'0' && !id.empty()) {
            store->SetOneFolderMonitorStatus(id, u"0");
        }
    }
    m_actions.clear();
    m_actionCount = 0;
}

// Creates the record of a monitored folder and imports its tree. Runs on the worker, and the store
// must exist, which AddActionToDatabase has checked.
void CFolderManager::FolderToDB(const QString& path, int state) {
    CDBProcess* store = Store();
    QString title = LangText("setting.foldermanager.scanning");
    // The path replaces "%s" where the translated text has one, otherwise it is appended.
    ShowImport(title.contains(QLatin1String("%s")) ? title.replace(QLatin1String("%s"), path) : title + path, true);
    QString name, dir;
    SplitPath(path, name, dir);
    std::u16string id = store->GetFolderIDByFolerNameAndPath(U(name), U(dir));
    if (id.empty()) {
        const int made = store->InsertMonitorFolder(u"0", U(name), U(dir), u"");
        // Without a valid id the files would have no folder to belong to, so the import of this
        // folder is given up.
        if (made <= 0) {
            Log().error("CFolderManager::FolderToDB: the library gave no id for %s", path.toUtf8().constData());
            return;
        }
        id = U(QString::number(made));
    } else {
        store->SetOneFolderMonitorStatus(id, U(QString::number(state)));
    }
    CFileProcess::ImportHooks hooks;
    // A monitored folder inside is a root of its own and keeps its records.
    hooks.skipFolder = [this](const std::u16string& folder) {
        return IfFolderInMonitorItem(QString::fromStdU16String(folder));
    };
    // Only a change reaches the window: a folder of many files moves the bar in steps.
    hooks.progress = [this, lastLabel = std::u16string(), lastPosition = -1](const std::u16string& label,
                                                                             int position) mutable {
        if (position == lastPosition && label == lastLabel) return;
        lastPosition = position;
        lastLabel = label;
        const QString text = QString::fromStdU16String(label);
        // Text and position are captured by value, since the label passed in may be gone by the
        // time the window's thread runs this.
        QMetaObject::invokeMethod(
            m_import,
            [this, text, position] {
                m_import->m_label->setText(text);
                m_import->m_progress->setValue(position);
            },
            Qt::QueuedConnection);
    };
    CFileProcess files;
    files.ImportFolderTree(U(path), id, hooks);
    ShowImport(LangText("setting.foldermanager.totalcount"), false);
}

// Only direct children match, because the stored folder path is compared whole: for "/data", the
// folder "/data/a" matches and "/data/a/b" does not. Records that already have the id are not
// rewritten.
void CFolderManager::RelinkMonitorSubFoldID(const QString& path, const std::u16string& folderId) {
    CDBProcess* store = Store();
    std::vector<stFolderInfo> folders;
    store->GetMonitorFolderInfo(folders);
    for (const stFolderInfo& f : folders)
        if (QString::fromStdU16String(f.FolderPath) == path && f.FolderID != folderId)
            store->UpdateFolderParentFolderID(f.FolderID, folderId);
}

// ---- filter tab and page

CFiterListCtrl::CFiterListCtrl(CMonitorCtrl* owner, QWidget* parent) : QTreeWidget(parent), m_owner(owner) {}

CMonitorCtrl::CMonitorCtrl(CSetting* host) : CSettingPage(host) {
    qzui::SetDlgCtrlID(this, ID_PAGE);
    m_tabs = MakeChild<CTabSheet>(this, IDC_TAB, QRect(0, 0, 408, 342));
    m_filterTab = new QWidget(m_tabs);
    qzui::SetDlgCtrlID(m_filterTab, IDC_FILTERTAB);
    m_filterList = new CFiterListCtrl(this, m_filterTab);
    qzui::SetDlgCtrlID(m_filterList, IDC_FILTERLIST);
    m_filterList->setColumnCount(1);
    m_filterList->setHeaderLabels({LangText("setting.monitorctrl.path")});
    m_filterList->setRootIsDecorated(false);
    m_filterList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_filterList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_folders = new CFolderManager(host, m_tabs);
    m_tabs->AddPage(LangText("setting.monitorctrl.monitorpath"), m_folders);
    m_tabs->AddPage(LangText("setting.monitorctrl.pathfiter"), m_filterTab);

    if (CDBProcess* store = CDBProcess::GetInstance(false)) store->GetXMLFiterPathInfo(&m_filters);
    // Row, m_filters and m_checks share one index, so the rows must keep this order for Save to
    // match them up.
    for (const stFiterInfo& f : m_filters) {
        auto* row = new QTreeWidgetItem(m_filterList, {QString::fromStdU16String(f.Path)});
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(0, f.FiterType == 1 ? Qt::Checked : Qt::Unchecked);
        m_checks.push_back(row->checkState(0));
    }
    connect(m_filterList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { OnFilterItemChanged(item); });
    m_ready = true;
}

// The signal also fires for changes other than the tick, so the new state is compared with the
// last one seen. Only a real switch enables the apply button.
void CMonitorCtrl::OnFilterItemChanged(QTreeWidgetItem* item) {
    const int row = m_filterList->indexOfTopLevelItem(item);
    if (!m_ready || row < 0 || size_t(row) >= m_checks.size()) return;
    const Qt::CheckState now = item->checkState(0);
    if (now == m_checks[size_t(row)]) return;
    m_checks[size_t(row)] = now;
    m_filterChanged = true;
    m_host->SetBtnAppleEnable(true);
}

void CMonitorCtrl::resizeEvent(QResizeEvent* e) {
    CSettingPage::resizeEvent(e);
    m_tabs->setGeometry(0, 0, width() + 2, height());
    const QRect page = m_tabs->PageRect();
    m_filterTab->setGeometry(page.adjusted(0, 0, 0, -85));
    // Clamped at zero, so a page narrower than the reserved 153 pixels does not give a negative
    // width.
    m_filterList->setGeometry(0, 0, std::max(0, m_filterTab->width() - 153), m_filterTab->height());
    m_filterList->setColumnWidth(0, m_filterList->width());
}

void CMonitorCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), SkinColour(CQZSkin::GetInstance()->m_clrMainDlgBk, QColor(240, 246, 248)));
}

void CMonitorCtrl::SetOptionFocus() { m_folders->setFocus(); }

void CMonitorCtrl::Fill() { m_folders->RefreshWindow(); }

void CMonitorCtrl::Cancel() { m_folders->ActionCancel(); }

// Saves the folder choices first, then the filters, and returns true if either part ran.
bool CMonitorCtrl::Save() {
    bool saved = false;
    m_folders->ClearRemovedPaths();
    // Removals made from the list alone do not set this flag: they are in the store already and
    // need no import.
    if (m_folders->m_bChanged) {
        m_folders->m_bChanged = false;
        m_folders->Save();
        saved = true;
    }
    if (m_filterChanged && m_filterList->topLevelItemCount() > 0) {
        // The size check guards the shared index. A tick becomes type 1, the value IsExcluded
        // looks for, and the whole list is then written, not just the changed rows.
        for (int r = 0; r < m_filterList->topLevelItemCount() && size_t(r) < m_filters.size(); ++r)
            m_filters[size_t(r)].FiterType = m_filterList->topLevelItem(r)->checkState(0) == Qt::Checked ? 1 : 0;
        if (CDBProcess* store = CDBProcess::GetInstance(false)) store->InsertFiterInfo2XML(m_filters);
        saved = true;
    }
    m_filterChanged = false;
    return saved;
}

}  // namespace setting
