// The folder view's missing folders: the dialog and the relocation of a folder's records.
#include <QFileInfo>

#include "docshelf/FolderRecords.h"
#include "docshelf/NoFolderDlg.h"
#include "docshelf/QZPanel.h"
#include "kbshared/ShelfNames.h"
#include "global/DBProcess.h"
#include "global/KbPrompter.h"

namespace docshelf {

namespace {

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }
std::u16string U(const QString& s) { return s.toStdU16String(); }

// Drops one trailing slash first, so "/docs/Work/" and "/docs/Work" both give "Work". A lone "/"
// is left as it is by the size test and gives an empty string.
QString LastComponent(QString path) {
    if (path.size() > 1 && path.endsWith('/')) path.chop(1);
    return path.mid(path.lastIndexOf('/') + 1);
}

}  // namespace

void CQZPanel::OpenMissingFolder() {
    if (!m_curItem) return;
    QString oldPath = FolderPath(m_curId);
    // The folder's own full path: the directory it was in comes before its name.
    QString dir = oldPath.left(oldPath.lastIndexOf('/'));
    // For "/Work" the part before the last slash is empty, and the directory is the root.
    if (dir.isEmpty()) dir = QStringLiteral("/");
    QString name = m_curItem->text(0);
    // Kept in a member because the dialog may be run again from RelocateFolder and compares
    // against this same path each time.
    m_oldFullPath = kbshared::WithSlash(dir) + name;
    RunMissingFolderDialog(dir, name);
}

// Runs the dialog and acts on one of two answers: the folder is removed from the library, or a new
// place was chosen for it. Cancelling changes nothing. m_dialogRunner, when set, stands in for the
// modal call.
void CQZPanel::RunMissingFolderDialog(const QString& oldPath, const QString& name) {
    CNoFolderProcessDlg dlg;
    dlg.SetOldPath(oldPath);
    dlg.SetName(name);
    int result = m_dialogRunner ? m_dialogRunner(dlg) : dlg.DoModal();
    if (result != IDOK) return;
    if (dlg.Deleted()) {
        QString kind, id;
        if (ItemKindAndId(m_curItem, kind, id) && kind == QLatin1String("Folder")) {
            // The id is passed on before DeleteItem frees the item. Only library records and the
            // tree item go; the directory is already missing.
            PurgeLibraryFolder(Store(), id);
            DeleteItem(m_curItem);
        }
        return;
    }
    QString chosen = dlg.ChosenPath();
    if (chosen.isEmpty()) {
        KbPrompter::Get().Message("docshelf.msg.selectnullpath", u"");
        return;
    }
    if (!QFileInfo::exists(chosen)) {
        KbPrompter::Get().Message("docshelf.msg.pathnotexist", U(chosen));
        return;
    }
    m_newPath = chosen;
    RelocateFolder(m_oldFullPath, chosen);
}

// Checks the chosen directory against the records before moving them. The last path component must
// match: for "/old/Work" the choice "/new/Work" passes, while "/new/Other" brings the dialog back.
void CQZPanel::RelocateFolder(const QString& oldFullPath, const QString& newPath) {
    CDBProcess* store = Store();
    if (!store) return;
    if (LastComponent(oldFullPath) != LastComponent(newPath)) {
        KbPrompter::Get().Message("docshelf.msg.foldernotmatch", u"");
        RunMissingFolderDialog(oldFullPath.left(oldFullPath.lastIndexOf('/')), LastComponent(oldFullPath));
        return;
    }
    QString kind, folderId;
    // The current item supplies the folder id, so it must still be the folder the dialog was
    // opened for.
    if (!ItemKindAndId(m_curItem, kind, folderId)) return;
    QString dir = kbshared::WithSlash(newPath);
    // Counts how many recorded direct subfolders and documents exist at the new place. With 2
    // found and 3 missing the user is asked; with equal counts, or none at all, the move goes
    // ahead without a question.
    int found = 0, missing = 0;
    std::vector<stFolderInfo> folders;
    store->GetFolderInfoFromParentFolderID(U(folderId), folders);
    for (const stFolderInfo& f : folders) {
        QString name = Q(f.FolderName);
        (QFileInfo::exists(name.endsWith('/') ? name : dir + name) ? found : missing)++;
    }
    std::vector<stDocInfo> docs;
    store->GetFolderDocInfo(U(folderId), docs);
    for (const stDocInfo& d : docs) (QFileInfo::exists(dir + Q(d.DocName)) ? found : missing)++;
    if (found < missing && !KbPrompter::Get().Confirm("docshelf.msg.mostnotmatch", U(newPath))) return;
    MoveFolderRecords(store, folderId, newPath);
    // The paths have changed for the whole folder, so the tree is rebuilt and not patched.
    ReDrawFolderTree();
}

}  // namespace docshelf
