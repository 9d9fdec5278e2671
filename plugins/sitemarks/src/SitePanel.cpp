/*
 * Shows the library's sites in one tree, once under their types and again under their tags, and
 * turns clicks, keys and menu commands into store changes. Refresh rebuilds the tree through
 * FillSites and then FillTags, giving items a key of kind and id that the handlers read to decide
 * what to do. The handlers note the item in m_current and m_currentId, and OnCommand, Delete and
 * ShowInfoWindow work from those two, so they have to be set first. Resting on a site starts a
 * timer that opens the info window, and a second timer closes it once the pointer has gone
 * elsewhere.
 */
#include "sitemarks/SitePanel.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QStyle>

#include "docshelf/ShelfListView.h"
#include "fileview/FileViewMsg.h"
#include "fileview/FileViewShow.h"
#include "fileview/MainFileInfoDlg.h"
#include "global/DBProcess.h"
#include "global/KbPrompter.h"
#include "kbshared/PanelItems.h"
#include "qzbase/AppLog.h"
#include "qzplatform/HiddenWindow.h"
#include "qzui/WndMsg.h"
#include "skin/SkinExp.h"
#include "sitemarks/Bookmarks.h"
#include "sitemarks/Favorites.h"
#include "sitemarks/SiteDialogs.h"
#include "sitemarks/SiteRules.h"

namespace sitemarks {

namespace {

constexpr int kMaxDepth = 64;

// The logger is set up inside the static's initialiser, so inilog runs once, on first use, and
// later calls just return it.
CAppLog& Log() {
    static CAppLog log = [] {
        CAppLog l;
        l.inilog("sitemarks");
        return l;
    }();
    return log;
}

// Reads the key that SetItemKey put on the item: the kind is returned and the id goes through the
// pointer if one is given. Kind(item, &m_currentId) thus fetches both in one step.
QString Kind(QTreeWidgetItem* item, QString* id = nullptr) {
    QString kind, rest;
    kbshared::ItemKey(item, kind, rest);
    if (id) *id = rest;
    return kind;
}

// Only the preferred file is tested. The fallback is used as it is, and if it is missing too the
// icon simply draws nothing.
QIcon FileIcon(const QString& folder, const char* name, const char* fallback) {
    QString path = folder + QStringLiteral("Res/DOCSHELF/") + QLatin1String(name);
    if (!QFile::exists(path)) path = folder + QStringLiteral("Res/DOCSHELF/") + QLatin1String(fallback);
    return QIcon(path);
}

}  // namespace

CSitePanel::CSitePanel(CDBProcess& store, QWidget* owner, const QString& programFolder, const QString& userFolder,
                       QWidget* parent)
    : QWidget(parent), m_store(store), m_owner(owner), m_programFolder(programFolder), m_userFolder(userFolder) {
    // FileIcon appends "Res/DOCSHELF/" directly to the folder, so the slash has to be there before
    // the icons below are loaded.
    if (!m_programFolder.isEmpty() && !m_programFolder.endsWith('/')) m_programFolder += '/';
    m_folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    // The file need not exist: the name is there for its .url extension.
    m_siteIcon = kbshared::ShelfFileIcon(QStringLiteral("a.url"));
    m_rootIcon = FileIcon(m_programFolder, "li1.ico", "li1.bmp");
    m_tagIcon = FileIcon(m_programFolder, "16.ico", "16.bmp");
    m_tagOpenIcon = FileIcon(m_programFolder, "17.ico", "16.ico");
    m_tree = new CSiteTree(this, this);
    qzui::SetDlgCtrlID(m_tree, kTreeId);
    // OnClick folds and unfolds items itself; the tree's own toggle on a double click would work
    // against it.
    m_tree->setExpandsOnDoubleClick(false);
    // Without this policy Qt does not emit customContextMenuRequested, which the menu below
    // depends on.
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->installEventFilter(this);
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { OnClick(item); });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { OnDoubleClick(item); });
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The position is in viewport coordinates, so it is mapped through the viewport and not
        // through the tree. A right click on empty space finds no item and opens no menu.
        if (QTreeWidgetItem* item = m_tree->itemAt(at)) OnRightClick(item, m_tree->viewport()->mapToGlobal(at));
    });
    connect(m_tree, &CSiteTreeBase::ItemRested, this, [this](QTreeWidgetItem* item) { OnItemRested(item); });
    // The show timer fires once per rest. The keep timer repeats, so OnKeepTimer has to restart or
    // stop it.
    m_showTimer.setSingleShot(true);
    m_showTimer.setInterval(500);
    connect(&m_showTimer, &QTimer::timeout, this, [this] { OnShowTimer(); });
    connect(&m_keepTimer, &QTimer::timeout, this, [this] { OnKeepTimer(); });
    // The rename box knows nothing of sites and asks through these hooks. Anything but a site
    // counts as a folder, and an accepted name goes to ApplyName together with the item's present
    // text as the old name.
    kbshared::CRenameBox::Hooks hooks;
    hooks.split = [](QTreeWidgetItem*) { return kbshared::SplitKind::Whole; };
    hooks.isFolder = [](QTreeWidgetItem* item) { return Kind(item) != QLatin1String("Site"); };
    hooks.rename = [this](QTreeWidgetItem* item, const QString& name) { return ApplyName(item, name, item->text(0)); };
    hooks.done = [this](QTreeWidgetItem* item) { m_tree->setCurrentItem(item); };
    m_rename = std::make_unique<kbshared::CRenameBox>(this, *m_tree, std::move(hooks));
    qzui::SetDlgCtrlID(m_rename->Box(), kEditId);
    // Held as a function so that it can be replaced; OnCommand treats an empty one like a
    // cancelled choice. True asks for a file to save, false for one to open, and opening also
    // offers .htm files.
    m_picker = [this](bool save) {
        const QString filter = save ? QStringLiteral("HTML文件(*.html)") : QStringLiteral("HTML文件(*.html *.htm)");
        return save ? QFileDialog::getSaveFileName(this, QString(), QString(), filter)
                    : QFileDialog::getOpenFileName(this, QString(), QString(), filter);
    };
}

CSitePanel::~CSitePanel() {
    // A window handed in by the host belongs to the host and is not touched here.
    if (m_infoOwned) {
        m_info->DestroyWnd();
        delete m_info;
    }
}

// Remembers the item under the pointer and, for a site, starts the half-second wait before its
// info window. Setting the click mode to 0 lets the timer through; a double click or a menu in the
// meantime sets it to 1 or 2 and so stops the window.
void CSitePanel::OnItemRested(QTreeWidgetItem* item) {
    if (!item) return;
    m_current = item;
    const QString kind = Kind(item, &m_currentId);
    m_clickMode = 0;
    if (kind == QLatin1String("Site")) m_showTimer.start(500);
}

void CSitePanel::OnShowTimer() {
    m_showTimer.stop();
    if (m_clickMode != 0) return;
    ShowInfoWindow();
}

void CSitePanel::ShowInfoWindow() {
    const QRect r(mapToGlobal(QPoint(0, 0)), size());
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int half = screen ? screen->availableGeometry().width() / 2 : 0;
    // A panel whose left edge lies beyond half the screen width gets the window on its left,
    // otherwise on its right. With a width of 1920, a left edge at 1500 gives x = 1199, and the
    // 265 wide window ends 36 short of the panel. A panel at 0 that is 300 wide gives x = 307.
    const int x = half < r.left() ? r.left() - 301 : r.left() + r.width() + 7;
    const int y = r.top() - 32;
    // Made on demand when the host supplied none or the last one was closed. The flag records that
    // this panel has to delete it.
    if (!m_info) {
        m_info = new CFileViewShow;
        m_infoOwned = true;
    }
    m_info->SetFileOpenRsvMsgWnd(m_owner);
    m_info->CreateWnd(nullptr);
    // The panel asks to be told of the closing; event() receives that message and drops the
    // pointer.
    m_info->SetCloseFileViewRsvMsgWnd(this);
    // The window reaches 32 above the panel and 50 below it: top 100 and height 500 become y = 68
    // and height 582, ending at 650.
    m_info->SetDlgPosition(x, y, 265, r.height() + 82);
    m_info->ShowWnd(nullptr);
    m_info->SetShowInfo(3, m_currentId, QString());
    // The first check comes after three seconds, which leaves time to move the pointer from the
    // tree into the window. Later checks follow every two.
    m_keepTimer.start(3000);
}

// Keeps the info window open while the pointer is on the current item or inside the window, or
// while the skin reports a modal dialog. If none of these holds, the window is closed.
void CSitePanel::OnKeepTimer() {
    if (!m_info) {
        m_keepTimer.stop();
        return;
    }
    bool onItem = false;
    // Refresh and Delete set m_current to null, in which case there is no item rectangle to test.
    if (m_current) {
        const QRect rect = m_tree->visualItemRect(m_current);
        onItem = rect.contains(m_tree->viewport()->mapFromGlobal(QCursor::pos()));
    }
    skin::CSkin* skin = skin::SkinExp::GetSkin();
    if (onItem || m_info->IsPtInDlg() || (skin && skin->m_nModalDlg)) {
        m_keepTimer.start(2000);
        return;
    }
    CloseInfoWindow();
}

// Closed and forgotten; only a window of the panel's own is deleted.
void CSitePanel::CloseInfoWindow() {
    m_keepTimer.stop();
    if (!m_info) return;
    m_info->DestroyWnd();
    if (m_infoOwned) delete m_info;
    // Cleared so that the next ShowInfoWindow makes a new window, and the destructor does not
    // delete this one a second time.
    m_info = nullptr;
    m_infoOwned = false;
}

bool CSitePanel::event(QEvent* event) {
    // The info window can be closed from its own side. The pointer must then be given up here, or
    // the keep timer would go on using it.
    if (event->type() == qzplat::CMessageEvent::TypeFor(fileview::WM_FV_CLOSED)) {
        CloseInfoWindow();
        return true;
    }
    return QWidget::event(event);
}

QString CSitePanel::FavoritesPath() const { return QString::fromStdU16String(FavoritesFolder(m_userFolder.toStdU16String())); }

// The site root is the first top-level item because Refresh runs FillSites before FillTags. It is
// null while the tree is empty.
QTreeWidgetItem* CSitePanel::SiteRoot() const { return m_tree->topLevelItemCount() ? m_tree->topLevelItem(0) : nullptr; }

void CSitePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_tree->setGeometry(rect());
}

bool CSitePanel::eventFilter(QObject* watched, QEvent* event) {
    // The rename box sees its own events first; what it does not consume goes on to the base
    // class.
    if (watched == m_rename->Box() && m_rename->Event(event)) return true;
    if (watched == m_tree && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        QTreeWidgetItem* item = m_tree->currentItem();
        if (key->key() == Qt::Key_Delete && item) {
            QString kind = Kind(item);
            // Roots, tag types and tags cannot be deleted with the key; for them it passes on to
            // the tree.
            if (kind == QLatin1String("Site") || kind == QLatin1String("SiteType")) {
                // Delete() works from m_current, which may still be the item last rested on, so it
                // is set to the one with the keyboard focus.
                m_current = item;
                Kind(item, &m_currentId);
                Delete();
                return true;
            }
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && item) {
            // Enter does what a single click does: it opens a site's address or folds and unfolds
            // a branch.
            OnClick(item);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Creates an item with its key and icon. A null parent makes it a top-level item; either way the
// tree owns it from then on.
QTreeWidgetItem* CSitePanel::NewItem(QTreeWidgetItem* parent, const QString& text, const QString& kind, int id,
                                     const QIcon& icon) {
    auto* item = new QTreeWidgetItem({text});
    kbshared::SetItemKey(item, kind, QString::number(id));
    item->setIcon(0, icon);
    if (parent)
        parent->addChild(item);
    else
        m_tree->addTopLevelItem(item);
    return item;
}

void CSitePanel::Refresh() {
    if (m_refreshing) return;  // an import's own refresh while one runs: the running one reloads
    m_refreshing = true;
    // An open edit box belongs to an item that clear() is about to free, so the rename ends first.
    if (m_rename->Renaming()) m_rename->Cancel();
    m_tree->setUpdatesEnabled(false);
    // Both pointers would refer to freed items after clear(). They are nulled before it because
    // FillSites may show a question, during which the timers keep running.
    m_current = nullptr;
    m_tagRoot = nullptr;
    m_tree->clear();
    FillSites(true);
    FillTags();
    m_tree->setUpdatesEnabled(true);
    m_refreshing = false;
    // Sent after the flag has been lowered, so a listener may call Refresh again and have it run.
    emit Refreshed();
}

void CSitePanel::FillSites(bool mayAsk) {
    QTreeWidgetItem* root =
        NewItem(nullptr, LangText("sitemarks.sitepanel.text", QStringLiteral("网址收藏")), QStringLiteral("SiteRoot"), 0, m_rootIcon);
    m_store.GetSiteTypeInfo(m_types);
    m_store.GetSiteInfo(m_sites, 0);
    // The library's first state (seven sites, one type) offers the favourites; one question per
    // refresh, and the import's refill asks nothing.
    if (mayAsk && m_sites.size() == 7 && m_types.size() == 1 && KbPrompter::Get().Confirm("sitemarks.msg.willsync", u"")) {
        // Runs on this thread, unlike StartFavorites, so the lists read again below already hold
        // the imported sites.
        ImportFavorites(m_store, FavoritesPath().toStdU16String());
        m_store.GetSiteTypeInfo(m_types);
        m_store.GetSiteInfo(m_sites, 0);
    }
    // Id 0 stands for the root itself, so a record bearing it is left out; its children would be
    // the top level once more. Types and sites whose parent id leads to no known type do not
    // appear in this branch.
    for (const auto& t : m_types)
        if (t.ParentFolderID == 0 && t.FolderID != 0) {
            QTreeWidgetItem* item =
                NewItem(root, QString::fromStdU16String(t.FolderName), QStringLiteral("SiteType"), t.FolderID, m_folderIcon);
            AddTypeChildren(item, t.FolderID, 0);
        }
    for (const auto& s : m_sites)
        if (s.FolderID == 0) NewItem(root, QString::fromStdU16String(s.DocName), QStringLiteral("Site"), s.DocID, m_siteIcon);
    root->setExpanded(true);
}

// Adds the types below typeId, each with its own children, and after them the sites, reading
// m_types and m_sites as last loaded. A type that is its own parent is skipped.
void CSitePanel::AddTypeChildren(QTreeWidgetItem* item, int typeId, int depth) {
    if (depth > kMaxDepth) return;  // a parent loop in the library
    for (const auto& t : m_types)
        if (t.ParentFolderID == typeId && t.FolderID != typeId) {
            QTreeWidgetItem* sub =
                NewItem(item, QString::fromStdU16String(t.FolderName), QStringLiteral("SiteType"), t.FolderID, m_folderIcon);
            AddTypeChildren(sub, t.FolderID, depth + 1);
        }
    for (const auto& s : m_sites)
        if (s.FolderID == typeId) NewItem(item, QString::fromStdU16String(s.DocName), QStringLiteral("Site"), s.DocID, m_siteIcon);
    item->setExpanded(false);
}

// Builds the branch tag type, tag, site. A site with several tags appears under each of them,
// carrying the same kind and id as in the type branch, so clicks and commands treat both places
// alike.
void CSitePanel::FillTags() {
    m_tagRoot = NewItem(nullptr, LangText("sitemarks.msg.bytag", QStringLiteral("按标签")), QStringLiteral("TagRoot"), 0, m_rootIcon);
    std::vector<stTagTypeInfo> types;
    m_store.GetTagTypeInfo(types);
    for (const auto& type : types) {
        QTreeWidgetItem* typeItem =
            NewItem(m_tagRoot, QString::fromStdU16String(type.TypeName), QStringLiteral("TagType"), type.TypeID, m_tagIcon);
        std::vector<stTagInfo> tags;
        m_store.GetTypeAllTagInfo(tags, type.TypeID);
        for (const auto& tag : tags) {
            std::vector<stSiteInfo> sites;
            m_store.GetTagRelatedSiteInfo(tag.TagID, sites);
            if (sites.empty()) continue;  // a tag without sites is not shown
            QTreeWidgetItem* tagItem =
                NewItem(typeItem, QString::fromStdU16String(tag.TagName), QStringLiteral("Tag"), tag.TagID, m_tagIcon);
            for (const auto& s : sites)
                NewItem(tagItem, QString::fromStdU16String(s.DocName), QStringLiteral("Site"), s.DocID, m_siteIcon);
            tagItem->sortChildren(0, Qt::AscendingOrder);
        }
        // A type left without visible tags is removed again; deleting an item also takes it out of
        // its parent.
        if (typeItem->childCount() == 0)
            delete typeItem;
        else
            typeItem->sortChildren(0, Qt::AscendingOrder);
    }
    m_tagRoot->setExpanded(true);
}

// Acts by kind: a type is folded, or filled anew and opened; a site has its address sent to the
// owner window; tag types and tags fold and change their icon. Roots are only made current.
void CSitePanel::OnClick(QTreeWidgetItem* item) {
    if (!item) return;
    m_tree->setCurrentItem(item);
    m_current = item;
    QString id;
    const QString kind = Kind(item, &id);
    m_currentId = id;
    m_clickMode = 0;
    if (kind == QLatin1String("SiteType")) {
        if (item->childCount() == 0) {
            item->setIcon(0, m_folderIcon);
        } else if (item->isExpanded()) {
            item->setExpanded(false);
        } else {
            // Opened afresh from the library.
            while (item->childCount() > 0) {
                // takeChild gives up the tree's ownership, so the child has to be deleted here.
                // The rename box is told first, since it may still hold a pointer to it.
                QTreeWidgetItem* child = item->takeChild(0);
                m_rename->Forget(child);
                delete child;
            }
            // AddTypeChildren reads these two lists, so loading them first brings in changes made
            // since the last fill.
            m_store.GetSiteTypeInfo(m_types);
            m_store.GetSiteInfo(m_sites, 0);
            AddTypeChildren(item, id.toInt(), 0);
            item->setExpanded(true);
        }
    } else if (kind == QLatin1String("Site")) {
        // The address is looked up at each click and not kept on the item, so an edited address
        // works without a rebuild. A DocID of 0 or less counts as no such site.
        stSiteInfo site;
        m_store.GetSiteRecByID(id.toStdU16String(), site);
        const QString url = QString::fromStdU16String(site.qzpDocName);
        // The event carries its own copy; only web and ftp addresses are opened.
        if (site.DocID > 0 && kbshared::IsOpenableSiteAddress(url) && m_owner)
            qzui::PostTextTo(m_owner, qzui::WM_OPENURL, url);
    } else if (kind == QLatin1String("TagType") || kind == QLatin1String("Tag")) {
        if (item->childCount() > 0) {
            // Toggled before the icon is chosen, because the icon follows the new state: a closed
            // tag opens and gets the open icon.
            item->setExpanded(!item->isExpanded());
            item->setIcon(0, item->isExpanded() ? m_tagOpenIcon : m_tagIcon);
        } else {
            item->setIcon(0, m_tagIcon);
        }
    }
}

void CSitePanel::OnDoubleClick(QTreeWidgetItem* item) {
    if (!item) return;
    m_current = item;
    Kind(item, &m_currentId);
    // Stops a show timer that is still waiting, so no info window opens over a site that was just
    // double-clicked.
    m_clickMode = 1;
}

// Makes the item current for the command that follows, holds back the info window and returns the
// command ids in menu order, with 0 for a separator. Tags and their roots get an empty list and
// therefore no menu.
std::vector<int> CSitePanel::MenuFor(QTreeWidgetItem* item) {
    m_tree->setCurrentItem(item);
    m_current = item;
    const QString kind = Kind(item, &m_currentId);
    m_clickMode = 2;
    if (kind == QLatin1String("SiteRoot")) return {kCmdAddType, kCmdAddSite, 0, kCmdImport, kCmdExport, 0, kCmdSync};
    if (kind == QLatin1String("SiteType")) return {kCmdAddType, kCmdAddSite, 0, kCmdRename, kCmdDelete};
    if (kind == QLatin1String("Site")) return {kCmdRename, kCmdDelete, 0, kCmdAttrib, kCmdSmartTag, 0, kCmdSmartAss};
    return {};
}

void CSitePanel::OnRightClick(QTreeWidgetItem* item, const QPoint& globalPos) {
    const bool site = Kind(item) == QLatin1String("Site");
    const bool type = Kind(item) == QLatin1String("SiteType");
    QMenu menu(this);
    for (int id : MenuFor(item)) {
        if (id == 0) {
            menu.addSeparator();
            continue;
        }
        const char* key = nullptr;
        QString fallback;
        switch (id) {
        case kCmdAddType: key = "sitemarks.menu.addsitetype", fallback = QStringLiteral("新建分类"); break;
        case kCmdAddSite: key = "sitemarks.menu.addsite", fallback = QStringLiteral("添加网址"); break;
        case kCmdImport: key = "sitemarks.menu.importsite", fallback = QStringLiteral("导入书签"); break;
        case kCmdExport: key = "sitemarks.menu.exportsite", fallback = QStringLiteral("导出书签"); break;
        case kCmdSync: key = "sitemarks.menu.syncie", fallback = QStringLiteral("收藏夹同步"); break;
        case kCmdRename:
            // For a site this command opens a dialog with name and address, while a type is
            // renamed in place, hence the two captions.
            key = site ? "sitemarks.menu.edit" : "sitemarks.menu.rename";
            fallback = site ? QStringLiteral("编辑") : QStringLiteral("重命名");
            break;
        case kCmdDelete:
            key = type ? "sitemarks.menu.deletetype" : "sitemarks.menu.deletesite";
            fallback = type ? QStringLiteral("删除分类") : QStringLiteral("删除网址");
            break;
        case kCmdAttrib: key = "sitemarks.menu.qzattrib", fallback = QStringLiteral("QZ属性"); break;
        case kCmdSmartTag: key = "sitemarks.menu.smarttag", fallback = QStringLiteral("智能标签"); break;
        case kCmdSmartAss: key = "sitemarks.menu.smartass", fallback = QStringLiteral("智能关联"); break;
        }
        menu.addAction(LangText(key, fallback))->setData(id);
    }
    if (menu.isEmpty()) return;
    // A result of 0 means nothing was chosen, which is why a command id must not be 0.
    if (int chosen = docshelf::TrackShelfMenu(menu, m_tracker, globalPos)) OnCommand(chosen);
}

void CSitePanel::OnCommand(int id) {
    QTreeWidgetItem* item = m_current;
    const QString kind = Kind(item);
    switch (id) {
    case kCmdAddType: {
        if (!item) return;
        CAddSiteTypeDlg dlg(m_store, m_currentId, this);
        if (dlg.DoModal() != IDOK) return;
        // The current item's id is the parent of the new type; the root's id "0" makes it a
        // top-level one.
        std::u16string newId = m_store.AddSiteType(dlg.Name().toStdU16String(), m_currentId.toStdU16String());
        // An empty id or "0" means that nothing was added, so the tree stays as it is.
        if (newId.empty() || newId == u"0") return;
        auto* added = new QTreeWidgetItem({dlg.Name()});
        kbshared::SetItemKey(added, QStringLiteral("SiteType"), QString::fromStdU16String(newId));
        added->setIcon(0, m_folderIcon);
        // Put first among the children without a rebuild, which keeps the other branches open. The
        // next fill from the library places it in the store's order.
        item->insertChild(0, added);
        m_tree->scrollToItem(added);
        return;
    }
    case kCmdAddSite: {
        CCaptureDocDlg dlg(m_store, QStringLiteral("名称"), QStringLiteral("http://"), QString(), m_currentId, this);
        // The dialog has already stored the site by the time it returns OK, so only the tree has
        // to follow.
        if (dlg.DoModal() == IDOK) Refresh();
        return;
    }
    case kCmdRename:
        if (kind == QLatin1String("SiteType")) {
            m_rename->Start(item);
        } else if (kind == QLatin1String("Site")) {
            stSiteInfo site;
            // The dialog is filled from the library's record, since the item carries no address
            // and its text could be out of date.
            m_store.GetSiteRecByID(m_currentId.toStdU16String(), site);
            if (site.DocID <= 0) return;
            CAddSiteDlg dlg(m_store, QString::fromStdU16String(site.DocName), QString::fromStdU16String(site.qzpDocName), this);
            if (dlg.DoModal() != IDOK) return;
            if (m_store.EditSite(m_currentId.toStdU16String(), dlg.Name().toStdU16String(), dlg.Url().toStdU16String(),
                                 QString::number(site.FolderID).toStdU16String(), u"0") == 1)
                item->setText(0, dlg.Name());
        }
        return;
    case kCmdDelete: Delete(); return;
    case kCmdAttrib: {
        Log().info("CSitePanel::OnSiteQZAttrib");
        // A result of 1 rebuilds the tag branch alone; the site branch keeps its open and closed
        // folders.
        if (docshelf::ShowSiteAttributes(m_programFolder, m_currentId, this) == 1) {
            delete m_tagRoot;
            m_tagRoot = nullptr;
            FillTags();
        }
        return;
    }
    case kCmdSmartTag: docshelf::StartSmartTag(this, 1, m_currentId); return;
    case kCmdSmartAss:
        // The menu had set the mode to 2. The window opens at once here, without waiting for the
        // show timer.
        m_clickMode = 0;
        ShowInfoWindow();
        return;
    case kCmdImport: {
        QString file = m_picker ? m_picker(false) : QString();
        if (file.isEmpty()) return;
        ImportBookmarkFile(m_store, file.toStdU16String());
        Refresh();
        return;
    }
    case kCmdExport: {
        QString file = m_picker ? m_picker(true) : QString();
        if (!file.isEmpty()) ExportBookmarkFile(m_store, file.toStdU16String());
        return;
    }
    case kCmdSync: {
        CSyncDlg dlg(this);
        dlg.DoModal();
        // A cancelled dialog leaves -1, which matches neither branch. The import returns at once
        // and refreshes the tree when its thread is done, while the export finishes before its
        // message appears.
        if (dlg.Choice() == 1) {
            StartFavorites();
        } else if (dlg.Choice() == 2) {
            ExportFavorites(m_store, FavoritesPath().toStdU16String());
            KbPrompter::Get().Message("sitemarks.msg.syncsuccess", u"");
        }
        return;
    }
    default: return;
    }
}

void CSitePanel::StartFavorites() {
    // The refresh is queued and may come up after the panel is gone; the QPointer is null by then
    // and the call does nothing.
    QPointer<CSitePanel> self(this);
    StartFavoritesImport(m_store, FavoritesPath().toStdU16String(), this, [self] {
        if (self) self->Refresh();
    });
}

// Stores a name typed into the rename box; false tells the box that it was not taken. An empty
// name is refused. Kinds other than type and site return true with nothing stored.
bool CSitePanel::ApplyName(QTreeWidgetItem* item, const QString& name, const QString& oldName) {
    if (name.isEmpty()) return false;
    QString id;
    const QString kind = Kind(item, &id);
    if (kind == QLatin1String("SiteType")) {
        QString parentId;
        Kind(item->parent(), &parentId);
        // Names are compared among the types under the same parent. An unchanged name skips the
        // lookup, which would find the type itself and refuse it.
        if (name != oldName && m_store.IsExistsSiteTypeName(name.toStdU16String(), parentId.toInt()) > 0) {
            KbPrompter::Get().Message("sitemarks.msg.sitetypeexists", u"");
            return false;
        }
        return m_store.RenameSiteType(id.toStdU16String(), name.toStdU16String()) == 1;
    }
    if (kind == QLatin1String("Site")) return m_store.RenameSite(id.toStdU16String(), name.toStdU16String()) == 1;
    return true;
}

// Deletes the current site or type after a confirmation. For other kinds done stays 0, and the
// item is removed from the tree only when the store reports 1.
void CSitePanel::Delete() {
    QTreeWidgetItem* item = m_current;
    QString id;
    const QString kind = Kind(item, &id);
    int done = 0;
    if (kind == QLatin1String("Site")) {
        if (!KbPrompter::Get().Confirm("sitemarks.msg.confirmdeletesite", item->text(0).toStdU16String())) return;
        done = m_store.DeleteSiteBySiteID(id.toStdU16String());
    } else if (kind == QLatin1String("SiteType")) {
        if (!KbPrompter::Get().Confirm("sitemarks.msg.confirmdeletetype", item->text(0).toStdU16String())) return;
        done = m_store.DeleteSiteTypeBySiteTypeID(id.toStdU16String());
    }
    if (done != 1) return;
    // Deleting the item frees the whole subtree, so the rename box has to forget each item in it
    // beforehand. m_current is cleared before the delete as well, because OnKeepTimer reads it.
    docshelf::VisitSubtree(item, [this](QTreeWidgetItem* i) { m_rename->Forget(i); });
    m_current = nullptr;
    delete item;
}

bool CSitePanel::StoreMove(int move, const std::u16string& sourceId, const std::u16string& targetId) {
    return StoreSiteMove(m_store, move, sourceId, targetId);
}

}  // namespace sitemarks
