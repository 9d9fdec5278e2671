// The shared part of the label and file-type views, and the document helpers of all views.
#include "docshelf/ShelfListView.h"

#include <algorithm>

#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

#include <dlfcn.h>

#include <mutex>

#include "docshelf/QZPanel.h"
#include "kbshared/ShelfDesktop.h"
#include "docshelf/ShelfState.h"
#include "fileview/FileViewMsg.h"
#include "global/DBProcess.h"
#include "global/FileProcess.h"
#include "global/KbPrompter.h"
#include "qzbase/QZPath.h"
#include "qzmodule/PluginDialogScope.h"
#include "qzmodule/QZPlugin.h"
#include "qzmodule/SmartTagCall.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/CustomMenu.h"
#include "skin/SkinExp.h"

namespace docshelf {

namespace {

std::u16string U(const QString& s) { return s.toStdU16String(); }

// Dialog libraries by full path, opened once and kept: their widgets may outlive a call.
void* DialogLibrary(const QString& path) {
    // One lock covers both the look-up and dlopen(), so two threads asking for the same path can
    // neither load it twice nor change the map at the same time.
    static std::mutex lock;
    static std::map<QString, void*> loaded;
    std::lock_guard<std::mutex> g(lock);
    auto it = loaded.find(path);
    if (it != loaded.end()) return it->second;
    // RTLD_NOW resolves undefined functions here, so an incomplete library fails at this line and
    // not in the middle of a dialog. RTLD_LOCAL keeps its symbols out of the look-up of libraries
    // loaded later.
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    // A failed load is not stored in the map, so the next call for the same path tries again.
    if (!handle) {
        Log().info("docshelf: %s cannot be loaded", QFile::encodeName(path).constData());
        return nullptr;
    }
    loaded.emplace(path, handle);
    return handle;
}

}  // namespace

// ---- helpers of every view

bool InfoWindowStays(bool cursorOnItem) {
    // The pop-up stays while the pointer is over its item or over the pop-up itself, or while the
    // skin reports a modal dialog. Both the window and the skin may be null.
    CInfoWindow* info = State().info;
    skin::CSkin* skin = skin::SkinExp::GetSkin();
    return cursorOnItem || (info && info->IsPtInDlg()) || (skin && skin->m_nModalDlg);
}

// Without the library or its entry point the call returns silently and no dialog appears. The
// program folder must end in a slash, because the library name is appended as plain text;
// SetProgramFolder sees to that.
void ShowAttributes(const QString& programFolder, const QString& path, QWidget* parent) {
    void* lib = DialogLibrary(programFolder + QStringLiteral("qzattrib.so"));
    if (!lib) return;
    auto doModal = reinterpret_cast<PFN_AttribDoModal>(::dlsym(lib, "DoModal"));
    if (!doModal) return;
    // The dialog gets a bare pointer into this string, so the string has to be a local that lives
    // until doModal returns.
    std::u16string p = U(path);
    CPluginDialogScope modal;
    doModal(p.c_str(), 1, parent);
}

// Works like ShowAttributes but passes the dialog's result on. A result of 0 is also what the
// caller gets when the library or its entry point is missing.
int ShowSiteAttributes(const QString& programFolder, const QString& siteId, QWidget* parent) {
    void* lib = DialogLibrary(programFolder + QStringLiteral("qzattrib.so"));
    if (!lib) return 0;
    auto sDoModal = reinterpret_cast<PFN_AttribSDoModal>(::dlsym(lib, "SDoModal"));
    if (!sDoModal) return 0;
    std::u16string id = U(siteId);
    CPluginDialogScope modal;
    return sDoModal(id.c_str(), 2, parent);
}

void StartSmartTag(QObject* context, int kind, const QString& id) { QueueSmartTag(context, kind, id); }

// Returns the command number held in the chosen action's data, or 0 when the menu closes without a
// choice. OnRightClick takes 0 as "nothing chosen", so no menu entry may use 0 as its command. A
// given tracker replaces exec() and has to follow the same rule.
int TrackShelfMenu(QMenu& menu, const std::function<int(QMenu&, const QPoint&)>& tracker, const QPoint& at) {
    CCustomMenu custom;
    custom.ReInit();
    custom.ChangeMenuItem(&menu);
    if (tracker) return tracker(menu, at);
    QAction* chosen = menu.exec(at);
    return chosen ? chosen->data().toInt() : 0;
}

// The sorted flag counts only below a parent; top-level items are appended in the order they come.
// The tree takes ownership of the item in both cases.
void InsertTreeItem(QTreeWidget& tree, QTreeWidgetItem* parent, QTreeWidgetItem* item, bool sorted) {
    if (!parent) {
        tree.addTopLevelItem(item);
        return;
    }
    int at = parent->childCount();
    // The search assumes that the children are already in order. With "alpha" and "Gamma" present,
    // "beta" passes "alpha", stops at "Gamma" and goes in at index 1. The comparison ignores case,
    // and an equal caption puts the new item before the existing one.
    if (sorted) {
        const QString caption = item->text(0);
        at = 0;
        while (at < parent->childCount() && parent->child(at)->text(0).compare(caption, Qt::CaseInsensitive) < 0) ++at;
    }
    parent->insertChild(at, item);
}

// Walks with its own stack instead of recursion, a parent before its children. The children are
// read after the visit, so the callback must not delete the item it is given, and the starting
// item must not be null.
void VisitSubtree(QTreeWidgetItem* item, const std::function<void(QTreeWidgetItem*)>& visit) {
    std::vector<QTreeWidgetItem*> stack{item};
    while (!stack.empty()) {
        QTreeWidgetItem* it = stack.back();
        stack.pop_back();
        visit(it);
        for (int i = 0; i < it->childCount(); ++i) stack.push_back(it->child(i));
    }
}

// ---- the shared view

CShelfListView::CShelfListView(int treeId, int showTimer, int checkTimer, QWidget* parent, QTreeWidget* tree)
    : QWidget(parent),
      m_tree(tree ? *tree : *new QTreeWidget),
      m_rename(this, m_tree,
               {[this](QTreeWidgetItem* item) { return SplitOf(item); },
                [this](QTreeWidgetItem* item) {
                    // Answers true just for items that decode to the kind "Folder"; an item whose
                    // text cannot be decoded counts as no folder.
                    QString kind, id;
                    return ItemKindAndId(item, kind, id) && kind == QLatin1String("Folder");
                },
                [this](QTreeWidgetItem* item, const QString& name) { return RenameItem(item, name); },
                [this](QTreeWidgetItem* item) { AfterRename(item); }}),
      m_showTimer(showTimer),
      m_checkTimer(checkTimer) {
    qzui::SetDlgCtrlID(&m_tree, treeId);
    // From here on the view owns the tree, whether it was passed in or made above, and Qt deletes
    // it with the view.
    m_tree.setParent(this);
    m_tree.setHeaderHidden(true);
    m_tree.setRootIsDecorated(true);
    m_tree.setStyleSheet(QStringLiteral("QTreeWidget { background: #ffffff; }"));
    // Qt delivers mouse events of an item view to its viewport and key events to the view itself,
    // so eventFilter has to be installed on both.
    m_tree.viewport()->installEventFilter(this);
    m_tree.installEventFilter(this);
    // The pointer position is read through a replaceable function. The menu position and the
    // pop-up check both use it, so they agree on where the pointer is.
    m_cursor = [] { return QCursor::pos(); };
    SetProgramFolder(QString::fromStdU16String(QZ_Base::GetAppPath()));
}

CShelfListView::~CShelfListView() = default;

// Keeps the folder ending in a slash so that file names can be appended directly. An empty folder
// stays empty; adding a slash would turn it into the file system's root.
void CShelfListView::SetProgramFolder(const QString& folder) {
    m_programFolder = folder;
    if (!m_programFolder.isEmpty() && !m_programFolder.endsWith('/')) m_programFolder += '/';
}

// A store set on the view wins over the shared instance. The result can be null, which callers
// have to check.
CDBProcess* CShelfListView::Store() const { return m_store ? m_store : CDBProcess::GetInstance(false); }

// An empty path stands for "no store" as well as for an empty answer from the store.
QString CShelfListView::DocPath(const QString& docId) const {
    CDBProcess* store = Store();
    return store ? QString::fromStdU16String(store->GetDocURLByDocID(U(docId), true)) : QString();
}

// The tree item carries just a number; the text that encodes kind and id lies in m_items under
// that number. A null item, an unknown number or undecodable text gives false.
bool CShelfListView::ItemKindAndId(QTreeWidgetItem* item, QString& kind, QString& id) const {
    if (!item) return false;
    auto it = m_items.find(item->data(0, Qt::UserRole + 1).toUInt());
    return it != m_items.end() && CQZPanel::DecodeItemText(it->second, kind, id);
}

QTreeWidgetItem* CShelfListView::MakeItem(const QString& caption, const QString& text) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, caption);
    // Counting up first makes 1 the first key. An item without a key reads as 0, which is
    // therefore not found in m_items.
    uint32_t key = ++m_counter;
    m_items[key] = text;
    item->setData(0, Qt::UserRole + 1, unsigned(key));
    return item;
}

QTreeWidgetItem* CShelfListView::AddItem(QTreeWidgetItem* parent, const QString& caption, const QString& text,
                                         bool sorted) {
    QTreeWidgetItem* item = MakeItem(caption, text);
    InsertTreeItem(m_tree, parent, item, sorted);
    return item;
}

// The rename box and m_curItem let go of their items first, because clear() deletes the items they
// point to. Numbering may start again at 1 since the map is emptied in the same call.
void CShelfListView::ClearTree() {
    m_rename.Forget(m_rename.Item());
    m_curItem = nullptr;
    m_tree.clear();
    m_items.clear();
    m_counter = 0;
}

// Takes the first child again and again, because each deletion removes it from the parent and
// moves the others up. A running index would skip every second child.
void CShelfListView::DeleteChildren(QTreeWidgetItem* item) {
    while (item->childCount()) DeleteItem(item->child(0));
}

void CShelfListView::DeleteItem(QTreeWidgetItem* item) {
    if (!item) return;
    // Before the item is deleted, whatever refers to it or to an item below it is dropped: the
    // current item, the rename box and the text in m_items. The delete afterwards frees the whole
    // subtree, since a tree item deletes its children.
    VisitSubtree(item, [this](QTreeWidgetItem* it) {
        if (it == m_curItem) m_curItem = nullptr;
        m_rename.Forget(it);
        m_items.erase(it->data(0, Qt::UserRole + 1).toUInt());
    });
    delete item;
}

// m_curId changes only if the item can be decoded. With a null or unknown item it keeps the
// previous id, so commands that need a valid item check m_curItem as well.
void CShelfListView::SetCurrent(QTreeWidgetItem* item) {
    m_curItem = item;
    QString kind, id;
    if (ItemKindAndId(item, kind, id)) m_curId = id;
}

// ---- clicks, timers and the pop-up

int CShelfListView::OnClick(const QPoint& pos) {
    QTreeWidgetItem* item = m_tree.itemAt(pos);
    if (!item) return 0;
    m_tree.setCurrentItem(item);
    SetCurrent(item);
    // OnTimer reads this mark when the show timer fires, to tell whether a plain click was the
    // latest action.
    m_lastAction = kActionClick;
    QString kind, id;
    ItemKindAndId(item, kind, id);
    OnClickItem(item, kind);
    return 0;
}

// Returns 1 only when a document was opened. eventFilter then swallows the event; for other items
// it passes on to the tree.
int CShelfListView::OnDoubleClick() {
    QTreeWidgetItem* item = m_tree.currentItem();
    QString kind, id;
    if (!ItemKindAndId(item, kind, id)) return 0;
    SetCurrent(item);
    m_lastAction = kActionDouble;
    if (kind == QLatin1String("File")) {
        handleCommand(kCmdOpen);
        return 1;
    }
    return 0;
}

void CShelfListView::OnRightClick(QTreeWidgetItem* item) {
    if (!item) return;
    // The item becomes current before the menu is built, because handleCommand works on m_curItem
    // and m_curId and not on the item clicked.
    m_tree.setCurrentItem(item);
    SetCurrent(item);
    m_lastAction = kActionRight;
    std::unique_ptr<QMenu> menu = buildMenu(item);
    if (!menu) return;
    int command = TrackShelfMenu(*menu, m_menuTracker, m_cursor());
    if (command) handleCommand(command);
}

// One QTimer serves each id. It is created and connected at the first start and reused later, so a
// restart does not connect it twice. The timers are repeating: whoever wants a single shot must
// call Kill when it fires, as OnTimer does for the show timer. The owner is their parent and
// deletes them.
void CShelfTimers::Start(int id, int ms) {
    QTimer*& t = m_timers[id];
    if (!t) {
        t = new QTimer(m_owner);
        QObject::connect(t, &QTimer::timeout, m_owner, [this, id] { m_fire(id); });
    }
    t->start(ms);
}

// Stops the timer but keeps the object for the next Start; an id that was not started before is
// ignored.
void CShelfTimers::Kill(int id) {
    auto it = m_timers.find(id);
    if (it != m_timers.end()) it->second->stop();
}

bool CShelfTimers::Active(int id) const {
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second->isActive();
}

void CShelfListView::StartTimer(int id, int ms) { m_timers.Start(id, ms); }
void CShelfListView::KillTimer(int id) { m_timers.Kill(id); }
bool CShelfListView::TimerActive(int id) const { return m_timers.Active(id); }

void CShelfListView::OnTimer(int id) {
    if (id == m_showTimer) {
        KillTimer(m_showTimer);
        // The pop-up belongs to a plain click. If another action has been recorded in the
        // meantime, nothing is shown.
        if (m_lastAction != kActionClick) return;
        QString kind, docId;
        if (!ItemKindAndId(m_curItem, kind, docId)) return;
        CInfoWindow* info = InfoWindowOrOwn(this);
        if (!info) return;
        QRect r = kbshared::InfoWindowRect(this);
        info->SetDlgPosition(r.x(), r.y(), r.width(), r.height());
        info->ShowWnd();
        // A site has no document path, so its id goes along with an empty string; other kinds also
        // get the path looked up in the store.
        if (kind == QLatin1String("Site"))
            info->SetShowInfo(3, docId, QString());
        else
            info->SetShowInfo(0, docId, DocPath(docId));
        KillTimer(m_checkTimer);
        StartTimer(m_checkTimer, kInfoCheckMs);
    } else if (id == m_checkTimer) {
        // The window may already have been closed elsewhere; then there is nothing left to watch
        // and the timer ends.
        if (!State().info) {
            KillTimer(m_checkTimer);
            return;
        }
        // visualItemRect() gives viewport coordinates, so the screen position of the pointer has
        // to be mapped into the viewport before the two are compared.
        bool onItem = m_curItem &&
                      m_tree.visualItemRect(m_curItem).contains(m_tree.viewport()->mapFromGlobal(m_cursor()));
        if (InfoWindowStays(onItem)) {
            StartTimer(m_checkTimer, kInfoCheckMs);
            return;
        }
        CloseInfoWindow();
    }
}

void CShelfListView::CloseInfoWindow() {
    KillTimer(m_checkTimer);
    // The namespace is spelled out because the plain name would call this very method again
    // without end.
    docshelf::CloseInfoWindow();
}

bool CShelfListView::event(QEvent* e) {
    if (const qzplat::CMessageEvent* m = qzui::AsMessage(e)) {
        if (m->msg == WM_INFO_CLOSED) {
            CloseInfoWindow();
            return true;
        }
        if (m->msg == qzui::WM_COMMAND) {
            // The low word of wParam carries the command number, so posted commands take the same
            // path as those from the menu.
            handleCommand(int(qzui::LoWord(m->wParam)));
            return true;
        }
    }
    return QWidget::event(e);
}

void CShelfListView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    m_tree.setGeometry(2, 0, width(), height());
}

// ---- commands

bool CShelfListView::handleCommand(int id) {
    // True means that the number is known, not that the command succeeded: a document without a
    // path, for instance, still gives true. Subclasses and callers can treat false as "not one of
    // the shared commands".
    switch (id) {
    case kCmdOpen: kbshared::OpenDocument(Store(), m_curId, DocPath(m_curId), false, State().parent); return true;
    case kCmdOpenDefault: kbshared::OpenDocument(Store(), m_curId, DocPath(m_curId), true); return true;
    case kCmdShowInFolder: {
        QString path = DocPath(m_curId);
        if (path.isEmpty()) return true;
        // If the file is gone, its folder is opened instead: "/docs/a/b.pdf" is cut after the last
        // slash to "/docs/a/".
        if (QFileInfo(path).isFile())
            kbshared::Desktop().ShowInFolder(path);
        else
            kbshared::Desktop().OpenFile(path.left(path.lastIndexOf('/') + 1));
        return true;
    }
    case kCmdAttributes: ShowAttributes(m_programFolder, DocPath(m_curId), this); return true;
    case kCmdTagDoc: StartSmartTag(this, 1, m_curId); return true;
    case kCmdCopy: Copy(); return true;
    case kCmdRenameDoc:
    case kCmdRenameFolder:
        if (m_curItem) StartRename(m_curItem);
        return true;
    case kCmdDeleteDoc: Delete(); return true;
    default: return false;
    }
}

// Checks the file of the current document. If it is missing, the user is told, and both its record
// and its row are removed. After false m_curItem is null, so the caller must return without
// touching the item. The path has to belong to m_curId, because that is the record deleted.
bool CShelfListView::DocumentThere(const QString& path) {
    if (!path.isEmpty() && QFileInfo(path).isFile()) return true;
    KbPrompter::Get().Message("docshelf.filenotexist", u"");
    if (CDBProcess* store = Store()) {
        CDBProcess::CTransaction t(store);
        store->DeleteDocByDocIDUpdate(U(m_curId), true);
        t.Commit();
    }
    DeleteItem(m_curItem);
    return false;
}

void CShelfListView::Copy() {
    CDBProcess* store = Store();
    QString kind, id;
    // Folders and sites are not copied; without a store neither the name nor the record could be
    // handled.
    if (!store || !ItemKindAndId(m_curItem, kind, id) || kind != QLatin1String("File")) return;
    QString name = QString::fromStdU16String(store->GetDocNameByID(U(m_curId)));
    QString path = DocPath(m_curId);
    if (!DocumentThere(path)) return;
    QString folder = path.left(path.lastIndexOf('/') + 1);
    QString target = kbshared::ReserveCopyName(folder, Text("docshelf.copy"), name, CopyFirstNumber());
    if (target.isEmpty()) return;
    // The target name was settled above, so a failed copy must not leave a file under it. It is
    // removed, and the store is not told of any copy.
    if (!CFileProcess().gCopyFile(U(target), U(path), true, false)) {
        QFile::remove(target);
        Log().error("docshelf: copying %s failed", path.toUtf8().constData());
        return;
    }
    store->FCopyAdd(U(target), U(m_curId));
    AfterCopy(m_curItem->parent());
}

void CShelfListView::Delete() {
    QString kind, id;
    if (!ItemKindAndId(m_curItem, kind, id) || kind != QLatin1String("File")) return;
    QString path = DocPath(m_curId);
    if (!DocumentThere(path)) return;
    // The file goes first. If it cannot be moved to the trash, record and row stay as they are and
    // still match the disk.
    if (!CFileProcess().DeleteFolderOrFileToRecycle(U(path))) return;
    // The record goes with the file, so the refilled view does not list it again.
    if (CDBProcess* store = Store()) {
        CDBProcess::CTransaction t(store);
        store->DeleteDocByDocIDUpdate(U(m_curId), true);
        t.Commit();
    }
    // The parent has to be read now, because DeleteItem frees the item and sets m_curItem to null.
    QTreeWidgetItem* parent = m_curItem->parent();
    DeleteItem(m_curItem);
    AfterDelete(parent);
}

bool CShelfListView::eventFilter(QObject* watched, QEvent* e) {
    // The rename box comes first, so the Delete key pressed inside it edits the name and does not
    // reach the branch below that deletes the document.
    if (watched == m_rename.Box()) return m_rename.Event(e);
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
        QString kind, id;
        if (ItemKindAndId(m_curItem, kind, id) && kind == QLatin1String("File")) Delete();
        return false;
    }
    if (watched == m_tree.viewport()) {
        auto* m = static_cast<QMouseEvent*>(e);
        if (e->type() == QEvent::MouseButtonRelease && m->button() == Qt::LeftButton) {
            OnClick(m->position().toPoint());
        } else if (e->type() == QEvent::MouseButtonDblClick && m->button() == Qt::LeftButton) {
            // OnDoubleClick works on the tree's current item, so the item under the pointer is
            // made current beforehand.
            if (QTreeWidgetItem* item = m_tree.itemAt(m->position().toPoint())) m_tree.setCurrentItem(item);
            if (OnDoubleClick()) return true;
        } else if (e->type() == QEvent::MouseButtonPress && m->button() == Qt::RightButton) {
            OnRightClick(m_tree.itemAt(m->position().toPoint()));
        }
    }
    return QWidget::eventFilter(watched, e);
}

}  // namespace docshelf
