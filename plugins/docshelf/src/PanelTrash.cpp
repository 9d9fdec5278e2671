// The folder view's trash root: its entries, their commands and the library folders that
// went to the trash with them.
#include <QFileIconProvider>

#include "docshelf/FolderRecords.h"
#include "docshelf/QZPanel.h"
#include "docshelf/ShelfState.h"
#include "global/DBProcess.h"
#include "global/KbPrompter.h"

namespace docshelf {

namespace {

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

// Judges by the name alone: without a dot the entry gets the directory icon, otherwise the general
// file icon.
QIcon EntryIcon(const QString& name, const QIcon& dirIcon) {
    if (!name.contains('.')) return dirIcon;
    static QFileIconProvider provider;
    return provider.icon(QAbstractFileIconProvider::File);
}

// The library folder a trash entry was: the store's folder at its original path.
QString LibraryFolderOf(CDBProcess* store, const TrashEntry& entry) {
    if (!store) return {};
    QString id = Q(store->GetFolderIDFromURL(entry.originalPath.toStdU16String()));
    // An empty id and "0" both mean that the path belongs to no library folder; callers get an
    // empty string and leave the records alone.
    return id.isEmpty() || id == QLatin1String("0") ? QString() : id;
}

}  // namespace

// The state is kept even when there is no trash root yet. If the icon theme has no trash icon, the
// platform's own one is used for both states.
void CQZPanel::SetTrashIcon(bool full) {
    m_trashFull = full;
    if (!m_recycleRoot) return;
    QIcon trash = QIcon::fromTheme(full ? QStringLiteral("user-trash-full") : QStringLiteral("user-trash"));
    m_recycleRoot->setIcon(0, trash.isNull() ? QFileIconProvider().icon(QAbstractFileIconProvider::Trashcan) : trash);
}

// The pointer leads into m_trashEntries and dies when FillRecycleBin clears the map, so callers
// copy the entry before doing anything with it. The trash root has no entry and gives null.
const TrashEntry* CQZPanel::EntryOf(QTreeWidgetItem* item) const {
    if (!item) return nullptr;
    auto it = m_trashEntries.find(item->data(0, kKeyRole).toUInt());
    return it == m_trashEntries.end() ? nullptr : &it->second;
}

void CQZPanel::FillRecycleBin(QTreeWidgetItem* root) {
    if (!root) return;
    // Items and entries are linked by item key, so both are emptied together before new keys are
    // handed out.
    DeleteChildren(root);
    m_trashEntries.clear();
    std::vector<TrashEntry> entries = Trash().Entries();
    for (TrashEntry& e : entries) {
        QTreeWidgetItem* item = AddItem(root, e.name, QStringLiteral("RecycleBin~*") + e.name, false);
        item->setIcon(0, EntryIcon(e.name, m_dirIcon));
        // The entry is moved last, since its name is still needed for the caption and the icon
        // above.
        m_trashEntries.emplace(item->data(0, kKeyRole).toUInt(), std::move(e));
    }
    // Moving the elements out leaves the vector's size as it was, so the test for emptiness still
    // holds here.
    if (root == m_recycleRoot) SetTrashIcon(!entries.empty());
}

// Deletes the current entry for good after a question, and with it the records of the library
// folder it was. The refresh timer starts in any case, also when the user declines.
void CQZPanel::DeleteEntry() {
    const TrashEntry* entry = EntryOf(m_curItem);
    if (entry && KbPrompter::Get().Confirm("docshelf.msg.deleteforgood", entry->name.toStdU16String())) {
        TrashEntry e = *entry;
        QString folder = LibraryFolderOf(Store(), e);
        // The records are purged only after the entry itself is gone. If the deletion fails they
        // stay, and the folder can still be restored with them.
        if (Trash().Delete(e)) {
            if (!folder.isEmpty()) PurgeLibraryFolder(Store(), folder);
        } else {
            KbPrompter::Get().Message("docshelf.deletefilefailed", u"");
        }
    }
    StartTimer(kTimerRecycle, kDeleteRefreshMs);
}

// Brings the entry back on disk first and then its folder records, if it was a library folder.
// Returns true once the disk part has worked, whether or not there were records.
bool CQZPanel::RestoreEntry(QTreeWidgetItem* item) {
    const TrashEntry* entry = EntryOf(item);
    if (!entry) return false;
    TrashEntry e = *entry;
    if (!Trash().Restore(e)) {
        KbPrompter::Get().Message("docshelf.msg.restorefailed", e.originalPath.toStdU16String());
        return false;
    }
    QString folder = LibraryFolderOf(Store(), e);
    if (!folder.isEmpty()) RestoreLibraryFolder(Store(), folder);
    return true;
}

// Returns false for a command that is not one of the trash's, so the caller can tell that it was
// not handled.
bool CQZPanel::TrashCommand(int id) {
    switch (id) {
    case kCmdDeleteEntry: DeleteEntry(); return true;
    case kCmdRestoreEntry:
        RestoreEntry(m_curItem);
        StartTimer(kTimerRecycle, kRestoreRefreshMs);
        return true;
    case kCmdRestoreAll:
        // Restoring does not remove the item from the tree; that is left to the timer's refresh.
        // The index therefore stays in step with the children, and one failed entry does not end
        // the loop.
        for (int i = 0; m_recycleRoot && i < m_recycleRoot->childCount(); ++i) {
            SetCurrentItem(m_recycleRoot->child(i));
            RestoreEntry(m_curItem);
        }
        StartTimer(kTimerRecycle, kRestoreRefreshMs);
        return true;
    case kCmdEmptyTrash:
        if (KbPrompter::Get().Confirm("docshelf.msg.emptyrecycle", u"")) {
            // Library folders among the entries go with them.
            std::vector<QString> folders;
            // The folders are collected before the trash is emptied and purged only if that
            // succeeds.
            for (const auto& [key, e] : m_trashEntries) {
                QString folder = LibraryFolderOf(Store(), e);
                if (!folder.isEmpty()) folders.push_back(folder);
            }
            if (Trash().Empty())
                for (const QString& f : folders) PurgeLibraryFolder(Store(), f);
            else
                KbPrompter::Get().Message("docshelf.deletefilefailed", u"");
        }
        StartTimer(kTimerRecycle, kRestoreRefreshMs);
        return true;
    default: return false;
    }
}

}  // namespace docshelf
