// The folder view's menus, renaming in place, deleting to the trash and the folder
// commands.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

#include "docshelf/FolderRecords.h"
#include "docshelf/QZPanel.h"
#include "kbshared/ShelfDesktop.h"
#include "kbshared/ShelfNames.h"
#include "docshelf/ShelfState.h"
#include "global/DBProcess.h"
#include "global/FileProcess.h"
#include "global/KbPrompter.h"

namespace docshelf {

namespace {

std::u16string U(const QString& s) { return s.toStdU16String(); }

struct MenuEntry {
    int id;  // 0: a separator
    const char* key;
};

// Puts the command number in the action's data, so the caption from Text plays no part in telling
// the commands apart. A separator is recognised by its id of 0 before the key is read, which is
// why it may carry a null key.
void AddEntries(QMenu& menu, std::initializer_list<MenuEntry> entries) {
    for (const MenuEntry& e : entries) {
        if (!e.id) {
            menu.addSeparator();
            continue;
        }
        QAction* a = menu.addAction(Text(e.key));
        a->setData(e.id);
    }
}

}  // namespace

// ---- menus

std::unique_ptr<QMenu> CQZPanel::buildMenu(QTreeWidgetItem* item) {
    QString kind, id;
    // A null item or one whose text does not decode gets no menu, so callers must expect a null
    // result.
    if (!ItemKindAndId(item, kind, id)) return nullptr;
    auto menu = std::make_unique<QMenu>();
    if (kind == QLatin1String("RecycleBin") || kind == QLatin1String("RecycleBinR")) {
        // The trash root carries the id "0" and gets the commands for the whole trash; an entry
        // carries its name as id and gets the commands for itself.
        if (id == QLatin1String("0"))
            AddEntries(*menu, {{kCmdEmptyTrash, "docshelf.menu.clearrecycle"}, {kCmdRestoreAll, "docshelf.menu.restoreall"}});
        else
            AddEntries(*menu, {{kCmdDeleteEntry, "docshelf.menu.delete"}, {kCmdRestoreEntry, "docshelf.menu.restore"}});
    } else if (kind == QLatin1String("Folder") && id != QLatin1String("0")) {
        // A folder counts as a subfolder when its parent is a library folder too. Directly under
        // the root "Folder~*0" it is a monitored folder: that one can be taken off monitoring but
        // is not offered for deletion, while a subfolder is offered the reverse.
        QString parentKind, parentId;
        bool sub = ItemKindAndId(item->parent(), parentKind, parentId) && parentKind == QLatin1String("Folder") &&
                   parentId != QLatin1String("0");
        if (!sub) AddEntries(*menu, {{kCmdStopMonitor, "docshelf.menu.cancelmonitor"}});
        AddEntries(*menu, {{kCmdIntoFolder, "docshelf.menu.intofolder"},
                           {kCmdTagFolder, "docshelf.menu.autoaddtag"},
                           {0, nullptr},
                           {kCmdNewFolder, "docshelf.menu.newfolder"},
                           {kCmdRenameFolder, "docshelf.menu.folderrename"}});
        if (sub) AddEntries(*menu, {{kCmdDeleteFolder, "docshelf.menu.deletefolder"}});
    } else if (kind == QLatin1String("File")) {
        AddEntries(*menu, {{kCmdOpen, "webpane.menu.open"},
                           {kCmdOpenDefault, "webpane.menu.defaultopen"},
                           {kCmdShowInFolder, "webpane.menu.opendir"},
                           {0, nullptr},
                           {kCmdAttributes, "webpane.menu.qzproperty"},
                           {kCmdTagDoc, "webpane.menu.autoaddtag"},
                           {0, nullptr},
                           {kCmdCopy, "webpane.menu.createcopy"},
                           {kCmdRenameDoc, "webpane.menu.renamefile"},
                           {kCmdDeleteDoc, "webpane.menu.deletefile"}});
    } else {
        // The folder root, the tag types and the tags end up here and have no menu.
        return nullptr;
    }
    return menu;
}

// Remembers the folder before the menu runs, because NewFolder, OpenFolder and StopMonitoring work
// on m_curFolderId and not on the item. For items that are not library folders the earlier value
// stays. A result of 0 from the menu means there is nothing to carry out.
void CQZPanel::TrackMenu(QTreeWidgetItem* item) {
    QString kind, id;
    if (ItemKindAndId(item, kind, id) && kind == QLatin1String("Folder") && id != QLatin1String("0"))
        m_curFolderId = id;
    std::unique_ptr<QMenu> menu = buildMenu(item);
    if (!menu) return;
    int command = TrackShelfMenu(*menu, m_menuTracker, m_cursor());
    if (command) OnCommand(command);
}

// ---- renaming

bool CQZPanel::RenameItem(QTreeWidgetItem* item, const QString& newFullName) {
    if (!item || newFullName.isEmpty()) return false;
    QString kind, id;
    if (!ItemKindAndId(item, kind, id)) return false;
    // An unchanged name is accepted before the validity check, so leaving the editor without a
    // change succeeds even for a name that IsValidName would refuse.
    if (newFullName == item->text(0)) return true;
    if (!kbshared::IsValidName(newFullName)) return false;
    CDBProcess* store = Store();
    if (!store) return false;
    if (kind == QLatin1String("Folder") && id != QLatin1String("0")) return RenameFolderOnDisk(id, newFullName);
    // The file and its record are renamed together, so the document keeps its tags.
    if (kind == QLatin1String("File")) return CFileProcess().RenameFile(U(id), U(newFullName)) == 1;
    return true;
}

bool CQZPanel::RenameFolderOnDisk(const QString& folderId, const QString& newName) {
    return RenameLibraryFolder(Store(), folderId, newName);
}

// ---- deleting and folder commands

bool CQZPanel::MoveToRecycleBin(const QString& path, bool confirm) {
    KbPrompter& prompter = KbPrompter::Get();
    if (confirm && !prompter.Confirm("docshelf.deletefile", U(path))) return false;
    if (!QFile::moveToTrash(path)) {
        prompter.Message("docshelf.deletefilefailed", u"");
        return false;
    }
    return true;
}

// Clears what the panel holds about the subtree before freeing it: the current item, the rename
// editor's hold and the texts in m_table. Deleting a QTreeWidgetItem also deletes its children, so
// doing this afterwards would read freed items. Callers must not use m_curItem afterwards if it
// lay in the subtree.
void CQZPanel::DeleteItem(QTreeWidgetItem* item) {
    if (!item) return;
    VisitSubtree(item, [this](QTreeWidgetItem* it) {
        if (it == m_curItem) m_curItem = nullptr;
        m_rename.Forget(it);
        m_table.erase(it->data(0, kKeyRole).toUInt());
    });
    delete item;
}

// Takes one of two ways. A file that is on disk goes to the trash after a question, and the trash
// root is refilled to show it. If the path is empty or the file is gone, just the record and the
// tree item are removed.
void CQZPanel::DeleteDocument() {
    CDBProcess* store = Store();
    if (!store || !m_curItem) return;
    QString path = DocumentPath(m_curId);
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        if (!MoveToRecycleBin(path, true)) return;
        store->UpdateTotalFileData();
        DeleteItem(m_curItem);
        if (m_recycleRoot) RefreshFolderItem(m_recycleRoot);
        return;
    }
    KbPrompter::Get().Message("该文件已经不存在!", u"");
    {
        // The inner block ends the transaction before the tree item is deleted.
        CDBProcess::CTransaction t(store);
        store->DeleteDocByDocIDUpdate(U(m_curId), true);
        t.Commit();
    }
    DeleteItem(m_curItem);
}

// Moves the directory to the trash but does not purge its library records here. They stay so that
// the trash commands can find the folder again by its original path, to restore or purge it.
void CQZPanel::DeleteFolder() {
    if (!m_curItem) return;
    QString path = FolderPath(m_curId);
    if (path.isEmpty() || !MoveToRecycleBin(path, true)) return;
    // The parent has to be read first, because DeleteItem frees the current item and sets
    // m_curItem to null.
    QTreeWidgetItem* parent = m_curItem->parent();
    DeleteItem(m_curItem);
    if (parent) RefreshFolderItem(parent);
    if (m_recycleRoot) RefreshFolderItem(m_recycleRoot);
}

// Creates a directory under the current folder with the first free name. With a base of "New" the
// candidates are "New", "New(2)", "New(3)" and so on, up to "New(99999)"; if none is free, name
// stays empty and the failure message is shown. No record is written here: refreshing the item
// asks the folder sync for the folder and reads the library again.
void CQZPanel::NewFolder() {
    CDBProcess* store = Store();
    if (!store || m_curFolderId.isEmpty() || !m_curItem) return;
    QString base = Text("docshelf.create") + Text("docshelf.folder");
    QString folder = kbshared::WithSlash(FolderPath(m_curFolderId));
    QString name;
    for (int n = 1; n < 100000 && name.isEmpty(); ++n) {
        QString candidate = n == 1 ? base : base + QStringLiteral("(%1)").arg(n);
        // Free in the library and on disk alike.
        if (store->IsCanUsedByFolderName(U(candidate), U(m_curFolderId)) && !QFileInfo::exists(folder + candidate))
            name = candidate;
    }
    // The error code overload keeps a file system error from throwing. create_directory also
    // returns false when the directory already exists, so a name taken since the check above
    // counts as a failure.
    std::error_code ec;
    // A bare "/" means the folder has no path of its own to create in; without this test the new
    // directory would land in the file system root.
    if (name.isEmpty() || folder == QLatin1String("/") ||
        !std::filesystem::create_directory(std::filesystem::path(U(folder + name)), ec)) {
        KbPrompter::Get().Message("docshelf.createfolderfailed", u"");
        return;
    }
    RefreshFolderItem(m_curItem);
}

void CQZPanel::OpenFolder() {
    // Falls back to the current item's id when no folder has been remembered yet.
    QString path = FolderPath(m_curFolderId.isEmpty() ? m_curId : m_curFolderId);
    if (!path.isEmpty()) kbshared::Desktop().OpenFile(path);
}

void CQZPanel::StopMonitoring() {
    CDBProcess* store = Store();
    if (!store || m_curFolderId.isEmpty()) return;
    // The status is stored before the parent is refreshed, because the refresh reads the monitored
    // folders from the store again.
    store->SetOneFolderMonitorStatus(U(m_curFolderId), u"0");
    if (m_curItem && m_curItem->parent()) RefreshFolderItem(m_curItem->parent());
    store->UpdateTotalFileData();
}

// Picks the deletion that fits the current item. Roots are excluded by their id "0", and tags and
// tag types match no branch, so nothing happens for them.
void CQZPanel::DeleteByKind() {
    QString kind, id;
    if (!ItemKindAndId(m_curItem, kind, id)) return;
    if (kind == QLatin1String("RecycleBin") && id != QLatin1String("0"))
        DeleteEntry();
    else if (kind == QLatin1String("Folder") && id != QLatin1String("0"))
        DeleteFolder();
    else if (kind == QLatin1String("File"))
        DeleteDocument();
}

bool CQZPanel::EditEvent(QObject* watched, QEvent* e) {
    // Events of the rename box are handed over first. Otherwise pressing Delete while editing a
    // name would delete the item itself.
    if (watched == m_rename.Box()) return m_rename.Event(e);
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) DeleteByKind();
    // The Delete key is acted on but not consumed, so the watched widget still receives it.
    return false;
}

}  // namespace docshelf
