// The folder view's clicks, the information pop-up and the document commands.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>

#include "docshelf/QZPanel.h"
#include "kbshared/ShelfDesktop.h"
#include "docshelf/ShelfListView.h"
#include "docshelf/ShelfState.h"
#include "global/DBProcess.h"
#include "global/FileProcess.h"
#include "global/KbPrompter.h"
#include "qzui/WndMsg.h"

namespace docshelf {

namespace {

// Turns mouse events, timers and menu commands of the folder tree into actions on the current
// item. The click handlers record the item and the kind of click, and the commands that come later
// through OnCommand work on that record instead of being given an item. A click on a document
// starts a timer, from which OnTimer shows the information window and then keeps checking whether
// it may stay. The record must therefore be set before a command or a timer relies on it.
std::u16string U(const QString& s) { return s.toStdU16String(); }

}  // namespace

QRect CQZPanel::SettingsSpot() const {
    // The spot scrolls with the tree by 16 pixels per thumb step: at thumb 0 its top is 2, at
    // thumb 3 it is -46 and out of view.
    return QRect(CTreeCtrlEx::kMarkerLeft, 2 - 16 * m_tree.LastThumb(), 12, 12);
}

bool CQZPanel::eventFilter(QObject* watched, QEvent* e) {
    // EditEvent sees each event first, and one that it takes goes no further.
    if (EditEvent(watched, e)) return true;
    if (watched == m_tree.viewport()) {
        if (e->type() == QEvent::MouseButtonRelease) {
            auto* m = static_cast<QMouseEvent*>(e);
            // A result of 1 swallows the release, while 0 lets the event continue to the tree.
            if (m->button() == Qt::LeftButton && OnClick(m->position().toPoint())) return true;
        } else if (e->type() == QEvent::MouseButtonDblClick) {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->button() == Qt::LeftButton) {
                // OnDoubleClick works on the tree's current item, so the item under the mouse has
                // to become current first.
                if (QTreeWidgetItem* item = m_tree.itemAt(m->position().toPoint())) m_tree.setCurrentItem(item);
                if (OnDoubleClick()) return true;
            }
        } else if (e->type() == QEvent::MouseButtonPress) {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->button() == Qt::RightButton) OnRightClick(m_tree.itemAt(m->position().toPoint()));
        }
    }
    return QWidget::eventFilter(watched, e);
}

bool CQZPanel::event(QEvent* e) {
    if (const qzplat::CMessageEvent* m = qzui::AsMessage(e)) {
        if (m->msg == WM_INFO_CLOSED) {
            CloseInfoWindow();
            return true;
        }
        if (m->msg == qzui::WM_COMMAND) {
            // The command id is in the low word of wParam.
            OnCommand(int(qzui::LoWord(m->wParam)));
            return true;
        }
    }
    return QWidget::event(e);
}

int CQZPanel::OnClick(const QPoint& pos) {
    QRect spot = SettingsSpot();
    // Tested before the item lookup, so a click on the settings spot leaves the current item as it
    // was.
    if (pos.x() >= spot.left() && pos.x() <= spot.left() + spot.width() && pos.y() >= spot.top() &&
        pos.y() <= spot.top() + spot.height()) {
        qzui::SendMessageTo(State().owner.data(), WM_SHOW_SETTINGS, 1, 5);
        return 1;
    }
    QTreeWidgetItem* item = m_tree.itemAt(pos);
    if (!item) return 0;
    m_tree.setCurrentItem(item);
    SetCurrentItem(item);
    m_lastAction = kActionClick;
    // The missing icon marks a folder whose directory is gone. It is dealt with before the kind is
    // looked at, so such a folder is not expanded or collapsed by the click.
    if (OwnIcon(item) == kIconMissing) {
        OpenMissingFolder();
        return 0;
    }
    QString kind, id;
    ItemKindAndId(item, kind, id);
    if (kind == QLatin1String("Folder") || kind == QLatin1String("RecycleBin")) {
        if (item->isExpanded()) {
            if (item->childCount() == 0) RefreshFolderItem(item);
            item->setExpanded(false);
        } else {
            // The children are read again at each opening, before the item is expanded, so it
            // opens with its present contents.
            RefreshFolderItem(item);
            item->setExpanded(true);
        }
    } else if (kind == QLatin1String("TagType") || kind == QLatin1String("Tag")) {
        // Refreshed first because the child count decides whether the item can expand or just
        // changes its icon.
        RefreshFolderItem(item);
        if (item->childCount() > 0) {
            if (item->isExpanded()) {
                SetOwnIcon(item, kIconTag);
                item->setExpanded(false);
            } else {
                SetOwnIcon(item, kIconTagOpen);
                RefreshFolderItem(item);
                item->setExpanded(true);
            }
        } else {
            // A tag without children has no expansion to show, so its icon holds the state and is
            // reversed from what it is now.
            SetOwnIcon(item, OwnIcon(item) == kIconTag ? kIconTagOpen : kIconTag);
            m_tree.viewport()->update();
        }
    } else if (kind == QLatin1String("File")) {
        StartTimer(kTimerInfoShow, kInfoShowMs);
    }
    return 0;
}

int CQZPanel::OnDoubleClick() {
    QTreeWidgetItem* item = m_tree.currentItem();
    QString kind, id;
    if (!ItemKindAndId(item, kind, id)) return 1;
    m_curItem = item;
    m_curDocId = id;
    m_lastAction = kActionDouble;
    if (kind == QLatin1String("File")) {
        Open(false);
        return 0;
    }
    return 1;
}

void CQZPanel::OnRightClick(QTreeWidgetItem* item) {
    if (!item) return;
    m_tree.setCurrentItem(item);
    SetCurrentItem(item);
    m_lastAction = kActionRight;
    TrackMenu(item);
}

void CQZPanel::OnTimer(int id) {
    if (id == kTimerInfoShow) {
        // Stopped at once, so that one click brings the window up once.
        KillTimer(kTimerInfoShow);
        ShowInfoWindow();
    } else if (id == kTimerInfoCheck) {
        if (!TimerActive(kTimerInfoCheck) && !State().info) return;
        CInfoWindow* info = State().info;
        if (!info) {
            KillTimer(kTimerInfoCheck);
            return;
        }
        if (InfoWindowStays(CursorOnCurrentItem())) {
            // Started again for as long as the window may stay; the first check that says
            // otherwise closes it.
            StartTimer(kTimerInfoCheck, kInfoCheckMs);
            return;
        }
        CloseInfoWindow();
    } else if (id == kTimerRebuild) {
        KillTimer(kTimerRebuild);
        ReDrawFolderTree();
    } else if (id == kTimerRecycle) {
        KillTimer(kTimerRecycle);
        if (m_recycleRoot) RefreshFolderItem(m_recycleRoot);
        if (QTreeWidgetItem* root = LibraryRoot()) RefreshFolderItem(root);
        m_tree.viewport()->update();
    }
}

bool CQZPanel::CursorOnCurrentItem() const {
    if (!m_curItem) return false;
    // The cursor position is global, whereas visualItemRect answers in viewport coordinates.
    QPoint p = m_tree.viewport()->mapFromGlobal(m_cursor());
    return m_tree.visualItemRect(m_curItem).contains(p);
}

void CQZPanel::ShowInfoWindow() {
    // A double or right click made before the timer fires changes m_lastAction, and the pop-up for
    // the earlier click is then left out.
    if (m_lastAction != kActionClick) return;
    QRect r = kbshared::InfoWindowRect(this);
    QString path = DocumentPath(m_curDocId);
    CInfoWindow* info = InfoWindowOrOwn(this);
    if (!info) return;
    // Placed before it is shown, so it does not appear at its old position and then jump.
    info->SetDlgPosition(r.x(), r.y(), r.width(), r.height());
    info->ShowWnd();
    info->SetShowInfo(0, m_curDocId, path);
    KillTimer(kTimerInfoCheck);
    StartTimer(kTimerInfoCheck, kInfoCheckMs);
}

void CQZPanel::CloseInfoWindow() {
    KillTimer(kTimerInfoCheck);
    // The qualified name is needed: a plain CloseInfoWindow() would call this method again without
    // end.
    docshelf::CloseInfoWindow();
}

bool CQZPanel::OnCommand(int id) {
    switch (id) {
    case kCmdOpen: Open(false); return true;
    case kCmdOpenDefault: Open(true); return true;
    case kCmdShowInFolder: ShowInFolder(); return true;
    case kCmdAttributes: Attributes(); return true;
    case kCmdTagDoc: SmartTag(1); return true;
    case kCmdTagFolder: SmartTag(0); return true;
    case kCmdCopy: Copy(); return true;
    case kCmdRenameDoc:
    case kCmdRenameFolder:
        // A menu can be answered after the item is gone, hence the check; the command counts as
        // handled either way.
        if (m_curItem) StartRename(m_curItem);
        return true;
    case kCmdDeleteDoc: DeleteDocument(); return true;
    case kCmdDeleteFolder: DeleteFolder(); return true;
    case kCmdNewFolder: NewFolder(); return true;
    case kCmdIntoFolder: OpenFolder(); return true;
    case kCmdStopMonitor: StopMonitoring(); return true;
    // Ids not known here are offered to TrashCommand, whose answer becomes the result.
    default: return TrashCommand(id);
    }
}

void CQZPanel::Open(bool defaultProgram) {
    kbshared::OpenDocument(Store(), m_curDocId, DocumentPath(m_curDocId), defaultProgram, State().parent);
}

void CQZPanel::ShowInFolder() {
    QString path = DocumentPath(m_curDocId);
    if (path.isEmpty()) return;
    // When the document is no longer a file on disk, its directory is opened instead:
    // "/lib/a/x.doc" gives "/lib/a/".
    if (QFileInfo(path).isFile())
        kbshared::Desktop().ShowInFolder(path);
    else
        kbshared::Desktop().OpenFile(path.left(path.lastIndexOf('/') + 1));
}

void CQZPanel::Attributes() { ShowAttributes(m_programFolder, DocumentPath(m_curDocId), this); }

void CQZPanel::SmartTag(int kind) { StartSmartTag(this, kind, m_curId); }

void CQZPanel::Copy() {
    CDBProcess* store = Store();
    if (!store || !m_curItem) return;
    QString docId = m_curDocId;
    QString name = QString::fromStdU16String(store->GetDocNameByID(U(docId)));
    QString path = DocumentPath(docId);
    // The record outlived its file: the user is told, the record is deleted, and the item leaves
    // the tree without a copy being made.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        KbPrompter::Get().Message("docshelf.filenotexist", u"");
        {
            // The inner block ends the transaction before the tree is touched.
            CDBProcess::CTransaction t(store);
            store->DeleteDocByDocIDUpdate(U(docId), true);
            t.Commit();
        }
        delete m_curItem;
        // Cleared because the item has just been deleted; the commands that test m_curItem would
        // otherwise use a dangling pointer.
        m_curItem = nullptr;
        return;
    }
    QString folder = path.left(path.lastIndexOf('/') + 1);
    QString copyText = Text("docshelf.copy");
    QString target = kbshared::ReserveCopyName(folder, copyText, name, 1);
    if (target.isEmpty()) {
        Log().error("CQZPanel::Copy: no name for a copy of %s", path.toUtf8().constData());
        return;
    }
    // The target comes first and the source second. A failed copy removes the target, so no
    // incomplete file stays behind under the reserved name.
    if (!CFileProcess().gCopyFile(U(target), U(path), true, false)) {
        QFile::remove(target);
        Log().error("CQZPanel::Copy: copying %s failed", path.toUtf8().constData());
        return;
    }
    // The copy is recorded only once its file is in place, and the parent is refreshed after that
    // so the new entry shows up. A top-level item has no parent to refresh.
    store->FCopyAdd(U(target), U(docId));
    if (QTreeWidgetItem* parent = m_curItem->parent()) RefreshFolderItem(parent);
}

}  // namespace docshelf
