// The file-type view.
#include "docshelf/TypeFilePanel.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMenu>

#include "docshelf/FolderRecords.h"
#include "docshelf/FolderSync.h"
#include "docshelf/QZPanel.h"
#include "kbshared/ShelfDesktop.h"
#include "docshelf/ShelfState.h"
#include "global/DBProcess.h"
#include "global/FileProcess.h"
#include "global/KbPrompter.h"

namespace docshelf {

namespace {

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }
std::u16string U(const QString& s) { return s.toStdU16String(); }
constexpr int kGroupRole = Qt::UserRole + 2;

}  // namespace

// The pool is a function-local static: the first call builds it, even if several threads call at
// once, and it then serves its callers until the program ends.
CFolderSync& SharedFolderSync() {
    static CFolderSync pool(2);
    return pool;
}

CTypeFilePanel::CTypeFilePanel(QWidget* parent) : CShelfListView(kTreeId, kTimerInfoShow, kTimerInfoCheck, parent) {
    m_groupClosed = QIcon(m_programFolder + QStringLiteral("Res/DOCSHELF/16.ico"));
    m_groupOpen = QIcon(m_programFolder + QStringLiteral("Res/DOCSHELF/17.ico"));
    m_dirIcon = QFileIconProvider().icon(QAbstractFileIconProvider::Folder);
}

CTypeFilePanel::~CTypeFilePanel() = default;

// Builds a group's caption by putting the count in place of %s: a format "Pictures (%s)" with the
// count "12" gives "Pictures (12)". A format without %s comes back unchanged, and a type with no
// case, such as 5, gives an empty string.
QString CTypeFilePanel::TypeLabel(int type, const QString& count) {
    const char* key = nullptr;
    switch (type) {
    case 1: key = "docshelf.type.document"; break;
    case 2: key = "docshelf.type.picture"; break;
    case 3: key = "docshelf.type.audio"; break;
    case 4: key = "docshelf.type.video"; break;
    case 6: key = "docshelf.type.other"; break;
    default: return {};
    }
    QString format = Text(key);
    return format.contains(QLatin1String("%s")) ? QString(format).replace(QLatin1String("%s"), count) : format;
}

// The open state is kept under kGroupRole next to the icon, so the two must change together.
void CTypeFilePanel::SetGroupIcon(QTreeWidgetItem* item, bool open) {
    item->setIcon(0, open ? m_groupOpen : m_groupClosed);
    item->setData(0, kGroupRole, open);
}

// Requests go to m_sync when the panel has one, and to the shared pool otherwise.
void CTypeFilePanel::Update(const QString& folderId) {
    if (m_sync)
        m_sync->Request(folderId);
    else
        SharedFolderSync().Request(folderId);
}

void CTypeFilePanel::RebuildTypeTree() {
    // Clearing comes before the store check, so a panel without a store shows an empty tree
    // instead of old groups.
    ClearTree();
    CDBProcess* store = Store();
    if (!store) return;
    ReadExcluded();
    std::vector<stTypeFileCountInfo> counts;
    store->GetTypeFileCountInfo(counts);
    for (const stTypeFileCountInfo& c : counts) {
        // A group starts closed and without children; FillType loads them when it is opened. The
        // key carries the type number, as in "FileType~*2", and ItemKindAndId later splits it
        // again.
        QTreeWidgetItem* item =
            AddItem(nullptr, TypeLabel(c.AttType, Q(c.Count)), QStringLiteral("FileType~*") + QString::number(c.AttType), false);
        SetGroupIcon(item, false);
    }
}

void CTypeFilePanel::ReadExcluded() {
    m_excluded.clear();
    CDBProcess* store = Store();
    if (!store) return;
    // Must run before the loop, which reads the rows from m_FiterInfo.
    store->DBGetFiterPathInfo();
    for (const stFiterInfo& f : store->m_FiterInfo) {
        if (f.FiterType != 1) continue;
        QString path = QDir::cleanPath(Q(f.Path));
        // An empty path must stay out: Excluded would turn it into the prefix "/", which matches
        // every absolute path and would hide all folders.
        if (!path.isEmpty()) m_excluded.push_back(path);
    }
}

bool CTypeFilePanel::Excluded(const QString& fullPath) const {
    const QString path = QDir::cleanPath(fullPath);
    // A path is excluded when it equals an entry or lies below it. The added slash keeps the entry
    // "/home/lib" from matching "/home/library"; the root entry already ends in one, and "//"
    // would match nothing in a cleaned path.
    for (const QString& e : m_excluded)
        if (path == e || path.startsWith(e == QLatin1String("/") ? e : e + u'/')) return true;
    return false;
}

// Searches depth first and stops at the first folder that directly holds a file of the type. The
// store must be set, which FillType and FillFolder check before they call. The status and
// exclusion of folderId itself are not tested here; the callers do that, and the recursion does it
// for the children.
bool CTypeFilePanel::FolderHoldsType(const QString& folderId, const QString& type) const {
    CDBProcess* store = Store();
    if (store->IsFolderHasOneTypeFile(U(type), U(folderId))) return true;
    std::vector<stFolderInfo> children;
    store->GetFolderInfoFromParentFolderID(U(folderId), children);
    // The recursive call stands last in the condition, so a branch with status "1" or an excluded
    // path is skipped without being searched.
    for (const stFolderInfo& c : children)
        if (c.Status != u"1" && !Excluded(CQZPanel::FullFolderPath(Q(c.FolderName), Q(c.FolderPath))) &&
            FolderHoldsType(Q(c.FolderID), type))
            return true;
    return false;
}

// Folder items hold only their folder id, so the type is found by climbing from the item to its
// "FileType" group. The same folder can thus appear under several groups and list different files
// in each. Without such a group the result is empty.
QString CTypeFilePanel::TypeOf(QTreeWidgetItem* item) const {
    for (; item; item = item->parent()) {
        QString kind, id;
        if (ItemKindAndId(item, kind, id) && kind == QLatin1String("FileType")) return id;
    }
    return {};
}

void CTypeFilePanel::FillType(QTreeWidgetItem* item) {
    QString kind, type;
    CDBProcess* store = Store();
    if (!store || !ItemKindAndId(item, kind, type)) return;
    // The old children go first, because the group is filled again at each opening and would
    // otherwise list its folders twice.
    DeleteChildren(item);
    std::vector<stFolderInfo> folders;
    store->GetMonitorFolderInfo(folders);
    ReadExcluded();
    // Only monitored folders that hold the type somewhere below them are shown. Their own contents
    // wait for FillFolder, so opening a group adds just one level.
    for (const stFolderInfo& f : folders) {
        if (f.Status == u"1" || Excluded(CQZPanel::FullFolderPath(Q(f.FolderName), Q(f.FolderPath))) ||
            !FolderHoldsType(Q(f.FolderID), type))
            continue;
        QTreeWidgetItem* child = AddItem(item, Q(f.FolderName), QStringLiteral("Folder~*") + Q(f.FolderID), false);
        child->setIcon(0, m_dirIcon);
        Update(Q(f.FolderID));
    }
}

void CTypeFilePanel::FillFolder(QTreeWidgetItem* item) {
    QString kind, folderId;
    CDBProcess* store = Store();
    if (!store || !ItemKindAndId(item, kind, folderId)) return;
    DeleteChildren(item);
    // The type must be read from the tree, since the folder's key does not name it.
    QString type = TypeOf(item);
    Update(folderId);
    ReadExcluded();
    std::vector<stFolderInfo> children;
    store->GetFolderInfoFromParentFolderID(U(folderId), children);
    for (const stFolderInfo& c : children) {
        if (c.Status == u"1" || Excluded(CQZPanel::FullFolderPath(Q(c.FolderName), Q(c.FolderPath))) ||
            !FolderHoldsType(Q(c.FolderID), type))
            continue;
        QTreeWidgetItem* child = AddItem(item, Q(c.FolderName), QStringLiteral("Folder~*") + Q(c.FolderID), true);
        child->setIcon(0, m_dirIcon);
        // A folder that the store lists but the disk no longer has loses its item again, and no
        // sync is requested for it. The child pointer must not be used after DeleteItem.
        if (QFileInfo::exists(CQZPanel::FullFolderPath(Q(c.FolderName), Q(c.FolderPath))))
            Update(Q(c.FolderID));
        else
            DeleteItem(child);
    }
    std::vector<stDocInfo> docs;
    // Unlike the subfolders, which may hold the type at any depth, the documents are those the
    // store gives for this folder and type.
    store->GetFolderTypeDocInfo(U(folderId), U(type), docs);
    for (const stDocInfo& d : docs) {
        QString name = Q(d.DocName);
        if (!CQZPanel::IsListedDocName(name)) continue;
        QTreeWidgetItem* doc = AddItem(item, name, QStringLiteral("File~*") + Q(d.DocID), false);
        doc->setIcon(0, kbshared::ShelfFileIcon(name));
    }
}

// Reloads an item and leaves it open, whereas OnClickItem would close an item that is already
// open.
void CTypeFilePanel::Refill(QTreeWidgetItem* item) {
    QString kind, id;
    if (!ItemKindAndId(item, kind, id)) return;
    if (kind == QLatin1String("FileType"))
        FillType(item);
    else if (kind == QLatin1String("Folder"))
        FillFolder(item);
    item->setExpanded(true);
}

// Groups and folders toggle. Opening one always reloads it from the store, while closing keeps the
// loaded children until the next opening. A file only starts the timer, which leaves time for a
// double or right click before the pop-up.
void CTypeFilePanel::OnClickItem(QTreeWidgetItem* item, const QString& kind) {
    if (kind == QLatin1String("FileType")) {
        if (item->isExpanded()) {
            SetGroupIcon(item, false);
            item->setExpanded(false);
        } else {
            FillType(item);
            SetGroupIcon(item, true);
            item->setExpanded(true);
        }
        m_tree.viewport()->update();
    } else if (kind == QLatin1String("Folder")) {
        if (item->isExpanded()) {
            item->setExpanded(false);
        } else {
            FillFolder(item);
            item->setExpanded(true);
        }
    } else if (kind == QLatin1String("File")) {
        StartTimer(kTimerInfoShow, kInfoShowMs);
    }
}

// Returns null for an item without a kind and for type groups, so these have no menu. Each action
// carries its command number as data.
std::unique_ptr<QMenu> CTypeFilePanel::buildMenu(QTreeWidgetItem* item) {
    QString kind, id;
    if (!ItemKindAndId(item, kind, id)) return nullptr;
    auto menu = std::make_unique<QMenu>();
    // Command 0 stands for a separator, and its text key is not used.
    auto add = [&](int cmd, const char* key) {
        if (!cmd) {
            menu->addSeparator();
            return;
        }
        menu->addAction(Text(key))->setData(cmd);
    };
    if (kind == QLatin1String("File")) {
        add(kCmdOpen, "webpane.menu.open");
        add(kCmdOpenDefault, "webpane.menu.defaultopen");
        add(kCmdShowInFolder, "webpane.menu.opendir");
        add(0, nullptr);
        add(kCmdAttributes, "webpane.menu.qzproperty");
        add(0, nullptr);
        add(kCmdCopy, "webpane.menu.createcopy");
        add(kCmdRenameDoc, "webpane.menu.renamefile");
        add(kCmdDeleteDoc, "webpane.menu.deletefile");
    } else if (kind == QLatin1String("Folder")) {
        add(kCmdIntoFolder, "docshelf.menu.intofolder");
        // Must be directly followed by the line that disables the last action; an entry added
        // between them would be disabled instead.
        add(kCmdNewFolder, "docshelf.menu.newfolder");
        // This view makes no folders.
        menu->actions().last()->setEnabled(false);
        add(kCmdRenameFolder, "docshelf.menu.folderrename");
    } else {
        return nullptr;
    }
    return menu;
}

// True means the command is finished here; other commands go on to the base class. Into-folder
// returns true even when the item is no folder or its path is empty, and then opens nothing.
bool CTypeFilePanel::handleCommand(int id) {
    if (id == kCmdIntoFolder) {
        QString kind, folderId;
        if (ItemKindAndId(m_curItem, kind, folderId) && kind == QLatin1String("Folder")) {
            std::u16string path;
            Store()->GetFolderPathByID(U(folderId), path, true);
            if (!path.empty()) kbshared::Desktop().OpenFile(Q(path));
        }
        return true;
    }
    // Taken here without any effect, so the base class does not get the command by another route
    // than the disabled menu entry.
    if (id == kCmdNewFolder) return true;
    return CShelfListView::handleCommand(id);
}

kbshared::SplitKind CTypeFilePanel::SplitOf(QTreeWidgetItem* item) const {
    QString kind, id;
    ItemKindAndId(item, kind, id);
    return kind == QLatin1String("Folder") ? kbshared::SplitKind::Count : kbshared::SplitKind::Extension;
}

// A file rename succeeds only if RenameFile returns 1. Other kinds than files and folders, such as
// the type groups, report success with nothing changed.
bool CTypeFilePanel::RenameItem(QTreeWidgetItem* item, const QString& newFullName) {
    QString kind, id;
    CDBProcess* store = Store();
    if (!store || !ItemKindAndId(item, kind, id)) return false;
    if (kind == QLatin1String("File")) return CFileProcess().RenameFile(U(id), U(newFullName)) == 1;
    if (kind != QLatin1String("Folder")) return true;
    // The caption is split in the same way as SplitOf tells for folders, and only its name part
    // reaches the library.
    return RenameLibraryFolder(store, id, kbshared::SplitCaption(newFullName, kbshared::SplitKind::Count).name);
}

}  // namespace docshelf
