/*
 * Builds the two panes of the own-disk page and turns their clicks, keys, menus, drops and
 * in-place edits into calls on the disk and share controllers. The left pane switches between a
 * folder tree and a share tree; the right pane lays five lists over the same rectangle and shows
 * one, chosen by view mode and search flag. Tree items and list rows carry a folder id, item index
 * or upload id in data roles, and handlers act on that value, not on the text. The controllers
 * fill the widgets in answer, so a tree fill is handed the parent item as an integer handle that
 * must stay alive during the call. Programmatic changes to items fire the same itemChanged signal
 * as a user's edit, so both panes keep a guard for telling them apart.
 */
#include "DlgDiskPanes.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>

#include "qzbase/QZText.h"
#include "qzcloud/DiskCtrl.h"
#include "qzcloud/DiskPath.h"
#include "qzcloud/QZCloudDB.h"
#include "ShareCtrl.h"
#include "qzui/controls/CustomMenu.h"

namespace {

// The five columns of the my-shares list and its search list.
void ShareColumns(QTreeWidget* list, const QString& name) {
    // Columns 1 to 4 add up to 103 + 123 + 142 + 60 = 428 pixels, which is what the 430 subtracted
    // in CDlgDiskRight::resizeEvent leaves room for; change the widths and that number together.
    // The 120 for the name column lasts until the first resize.
    list->setColumnCount(5);
    list->setHeaderLabels({name, DiskText("qzcloud.rwgl.size", QStringLiteral("大小")),
                           DiskText("qzcloud.right.sharetime", QStringLiteral("分享时间")),
                           DiskText("qzcloud.right.shareto", QStringLiteral("分享至")),
                           DiskText("qzcloud.right.operate", QStringLiteral("操作"))});
    const int widths[5] = {120, 103, 123, 142, 60};
    for (int c = 0; c < 5; ++c) list->setColumnWidth(c, widths[c]);
}

}  // namespace

// ---- the folder tree pane ---------------------------------------------------------------------

CDlgDiskLeft::CDlgDiskLeft(CDiskCtrl& ctrl, const QList<QIcon>& treeIcons, QWidget* parent)
    : QWidget(parent), m_ctrl(ctrl), m_icons(treeIcons), m_diskTab(new CMPngBtn(this)), m_shareTab(new CMPngBtn(this)),
      m_tree(new QTreeWidget(this)), m_shareTree(new QTreeWidget(this)) {
    setObjectName(QStringLiteral("2004"));
    m_diskTab->setText(DiskText("qzcloud.left.mydisk", QStringLiteral("我的网盘")));
    m_diskTab->SetImages(DiskAppFile(QStringLiteral("Res/disk/yun.png")), DiskAppFile(QStringLiteral("Res/disk/tab_bg_c.png")));
    m_shareTab->setText(DiskText("qzcloud.left.myshare", QStringLiteral("我的分享")));
    m_shareTab->SetImages(DiskAppFile(QStringLiteral("Res/disk/tab_wdfx.png")),
                          DiskAppFile(QStringLiteral("Res/disk/tab_bg_c.png")),
                          DiskAppFile(QStringLiteral("Res/disk/jt_down.png")), DiskAppFile(QStringLiteral("Res/disk/jt_up.png")));
    for (QTreeWidget* t : {m_tree, m_shareTree}) {
        t->setHeaderHidden(true);
        t->setIndentation(8);
        t->setIconSize(QSize(16, 16));
        t->setFrameShape(QFrame::NoFrame);
    }
    m_tree->setObjectName(QStringLiteral("2011"));
    m_shareTree->setObjectName(QStringLiteral("2013"));
    m_root = new QTreeWidgetItem(m_tree);
    m_root->setText(0, DiskText("qzcloud.left.root", QStringLiteral("我的网盘文件")));
    m_root->setIcon(0, Image(0));
    m_root->setData(0, kFolderRole, 0u);
    m_recycle = new QTreeWidgetItem(m_tree);
    m_recycle->setText(0, DiskText("qzcloud.left.recycle", QStringLiteral("回收站")));
    m_recycle->setIcon(0, Image(11));
    // The root and the recycle bin both carry folder id 0, so the id cannot tell them apart. Code
    // that must treat the bin differently compares the item pointer with m_recycle.
    m_recycle->setData(0, kFolderRole, 0u);
    m_recycle->setData(0, kRecycleRole, true);
    m_shareRoot = new QTreeWidgetItem(m_shareTree);
    m_shareRoot->setText(0, DiskText("qzcloud.left.shareroot", QStringLiteral("我分享的文件")));
    m_shareRoot->setIcon(0, Image(0));
    m_shareRoot->setData(0, kFolderRole, 0);
    // ClickShareItem folds and unfolds the current item itself. With the built-in double-click
    // toggle left on, a double click would flip the item once more than the clicks do.
    m_shareTree->setExpandsOnDoubleClick(false);
    connect(m_shareTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { ClickShareItem(item); });
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { ClickItem(item); });
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // itemChanged also fires for icon, flag and data changes. Comparing the text with the name
    // kept in kNameRole lets just a real text edit through, and m_restoring masks the moment in
    // SetName when the two differ. The root and the bin have no kNameRole, but EndRename turns
    // them away.
    connect(m_tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column == 0 && !m_restoring && item->text(0) != item->data(0, kNameRole).toString())
            EndRename(item, item->text(0));
    });
    m_tree->installEventFilter(this);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        ShowTreeMenu(m_tree->itemAt(at), m_tree->viewport()->mapToGlobal(at));
    });
    // One dialog is made up front and reused for both adding and cancelling a synchronised folder.
    // SetPrompt and RunTreeCommand use it without a null check, so it has to exist once the
    // constructor is done. Its answer comes back through OnSyncChoice.
    m_syncDlg = new CDlgAddToSyn(nullptr, [this](const SyncFolderChoice& c, int mode) { OnSyncChoice(c, mode); }, this);
    m_syncDlg->Create();
    m_syncDlg->hide();
    // The disk tab leaves the share view for the own disk and otherwise just applies the current
    // mode again, so the recycle bin stays open. The share tab works as a toggle, and toggling
    // back leads to the own disk even if the bin was open before.
    connect(m_diskTab, &QAbstractButton::clicked, this, [this] { SwitchView(m_mode == kShares ? kOwnDisk : m_mode); });
    connect(m_shareTab, &QAbstractButton::clicked, this, [this] { SwitchView(m_mode == kShares ? kOwnDisk : kShares); });
    SwitchView(kOwnDisk);
}

void CDlgDiskLeft::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
}

// The geometry is set in SwitchView, so a resize runs it again with the mode unchanged. The mode
// listener is therefore called on resizes too and must cope with being told the same mode
// repeatedly.
void CDlgDiskLeft::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    SwitchView(m_mode);
}

// Sets the mode, places both tabs and the visible tree, and then tells the listener. A mode out of
// range becomes kOwnDisk; kRecycle shares the own-disk layout because the bin is an item of that
// tree. Heights are clamped at 0 for a pane smaller than its tabs.
void CDlgDiskLeft::SwitchView(int mode) {
    if (mode < kOwnDisk || mode > kRecycle) mode = kOwnDisk;
    m_mode = mode;
    const int w = width(), h = height(), tab = 26;
    m_diskTab->setGeometry(0, 0, w, tab);
    if (mode == kShares) {
        // The disk section folds up; the share section takes the rest.
        m_tree->hide();
        // With a height of 400 the share tab sits at y = 28 and its tree starts at 56 and gets the
        // remaining 344 pixels.
        m_shareTab->setGeometry(0, tab + 2, w, tab);
        m_shareTab->SetArrowState(1);
        m_shareTree->setGeometry(0, 2 * tab + 4, w, std::max(0, h - 2 * tab - 4));
        m_shareTree->show();
        // The tree and list are filled here just on the call that loads the shares. Later
        // switches, and the repeated calls from resizeEvent, keep what is already shown.
        if (LoadShares()) {
            SelectShareFolder(m_shares->m_myShareFolder);
            m_shares->FillMyShareList(m_shares->m_myShareFolder);
        }
    } else {
        m_shareTree->hide();
        // With a height of 400 the folder tree runs from y = 28 for 342 pixels to 370, and the
        // share tab starts at 374 at the bottom edge.
        m_tree->setGeometry(0, tab + 2, w, std::max(0, h - 2 * tab - 6));
        m_tree->show();
        m_shareTab->setGeometry(0, h - tab, w, tab);
        m_shareTab->SetArrowState(0);
    }
    if (m_modeListener) m_modeListener(mode);
}

// Returns true just for the call that ran the load, not when the shares were there already or no
// share controller is set. Callers take true as the sign that the tree and list still need their
// first fill.
bool CDlgDiskLeft::LoadShares() {
    if (!m_shares || m_shares->m_mySharesLoaded) return false;
    m_shares->LoadMyShares();
    return true;
}

// A null parent puts the item under the share root. The tree owns the item from its construction,
// and a later refill in SelectShareFolder deletes it, so callers must not keep the returned
// pointer beyond that.
QTreeWidgetItem* CDlgDiskLeft::InsertShareItem(QTreeWidgetItem* parent, const QString& name, int index) {
    auto* item = new QTreeWidgetItem(parent ? parent : m_shareRoot);
    item->setText(0, name);
    item->setData(0, kFolderRole, index);
    item->setIcon(0, Image(0));
    m_shareTree->scrollToItem(item);
    return item;
}

// Searches depth first and returns the first match, or null. Index 0 stands for the share root and
// is answered at once, whatever the start item is.
QTreeWidgetItem* CDlgDiskLeft::FindShareItem(int index, QTreeWidgetItem* start) const {
    if (index == 0) return m_shareRoot;
    if (!start) start = m_shareRoot;
    for (int i = 0; i < start->childCount(); ++i) {
        QTreeWidgetItem* child = start->child(i);
        if (child->data(0, kFolderRole).toInt() == index) return child;
        if (QTreeWidgetItem* found = FindShareItem(index, child)) return found;
    }
    return nullptr;
}

// Rebuilds the children of one share folder and makes it the current item. An index not present in
// the tree leaves everything as it is. Selecting by code does not fire itemClicked, so this does
// not run ClickShareItem again.
void CDlgDiskLeft::SelectShareFolder(int index) {
    QTreeWidgetItem* item = FindShareItem(index);
    if (!item) return;
    // The refill deletes the children; the current item may be one of them.
    m_shareCurrent = nullptr;
    qDeleteAll(item->takeChildren());
    if (m_shares) m_shares->FillMyShareTree(index, reinterpret_cast<intptr_t>(item));
    m_shareTree->scrollToItem(item);
    if (!item->isExpanded()) item->setExpanded(true);
    m_shareTree->setCurrentItem(item);
    m_shareCurrent = item;
}

// A click on the item that is already current just folds or unfolds it. Another item becomes
// current, and its folder is loaded into the tree and list if it differs from the controller's
// folder or if this click triggered the first load.
void CDlgDiskLeft::ClickShareItem(QTreeWidgetItem* item) {
    if (!item || !m_shares) return;
    if (item == m_shareCurrent) {
        item->setExpanded(!item->isExpanded());
        return;
    }
    m_shareCurrent = item;
    const bool first = LoadShares();
    const int index = item->data(0, kFolderRole).toInt();
    // Read before SelectShareFolder replaces the children. An item that had none when clicked also
    // asks the controller for a refresh at the end.
    const bool leaf = item->childCount() == 0;
    if (index != m_shares->m_myShareFolder || first) {
        m_shares->m_myShareFolder = index;
        SelectShareFolder(index);
        m_shares->FillMyShareList(index);
    }
    if (leaf) m_shares->RefreshMyShares();
}

// Looks below the start item, so the root itself is never a result and id 0 has to be handled by
// the caller, as UpdateFolderItem and SelectFolder do. The recycle bin is a sibling of the root
// and is not visited by the default search.
QTreeWidgetItem* CDlgDiskLeft::FindFolderItem(uint32_t folderId, QTreeWidgetItem* start) const {
    if (!start) start = m_root;
    for (int i = 0; i < start->childCount(); ++i) {
        QTreeWidgetItem* child = start->child(i);
        if (child->data(0, kFolderRole).toUInt() == folderId) return child;
        if (QTreeWidgetItem* found = FindFolderItem(folderId, child)) return found;
    }
    return nullptr;
}

// The name goes in through SetName so that kNameRole matches the text before the flag and icon
// changes fire itemChanged; otherwise those would be taken for a rename. The editable flag is what
// lets BeginRename open an editor on the item.
QTreeWidgetItem* CDlgDiskLeft::InsertFolderItem(QTreeWidgetItem* parent, const QString& name, uint32_t folderId) {
    auto* item = new QTreeWidgetItem(parent ? parent : m_root);
    SetName(item, name);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setData(0, kFolderRole, folderId);
    item->setIcon(0, Image(m_ctrl.GetFolderImage(folderId)));
    return item;
}

// A null item means the current one. The old children are deleted before the controller is asked
// to fill, so nothing appears twice, and pointers to any item below this one are invalid
// afterwards.
void CDlgDiskLeft::RefillFolderChildren(QTreeWidgetItem* item) {
    if (!item) item = m_tree->currentItem();
    if (!item || item == m_recycle) return;
    qDeleteAll(item->takeChildren());
    m_ctrl.FillFolderTree(item->data(0, kFolderRole).toUInt(), reinterpret_cast<intptr_t>(item));
}

// Applies one folder change to the tree. A known folder gets its new icon and name where it
// stands, without being moved to parentId. An unknown one is added below its parent, or skipped if
// that parent is not in the tree. Removing an unknown folder does nothing, as deleting null is
// allowed.
void CDlgDiskLeft::UpdateFolderItem(uint32_t parentId, const QString& name, uint32_t folderId, bool present,
                                    uint8_t type) {
    QTreeWidgetItem* item = FindFolderItem(folderId);
    if (!present) {
        // The server confirmed the removal: the item and its sub-folders leave.
        delete item;
        return;
    }
    if (item) {
        item->setIcon(0, Image(type == 1 ? 10 : 0));
        SetName(item, name);
        return;
    }
    QTreeWidgetItem* parent = parentId == 0 ? m_root : FindFolderItem(parentId);
    if (!parent) return;
    item = InsertFolderItem(parent, name, folderId);
    if (parent == m_root) m_tree->scrollToItem(item);
}

void CDlgDiskLeft::RefreshFolderImage(uint32_t folderId) {
    if (QTreeWidgetItem* item = FindFolderItem(folderId)) item->setIcon(0, Image(m_ctrl.GetFolderImage(folderId)));
}

// Ends in ClickItem, so a selection made by code takes the same path as a mouse click: it leaves
// the share or recycle view and has the controller show the folder. An id that is not in the tree
// changes nothing.
void CDlgDiskLeft::SelectFolder(uint32_t folderId) {
    QTreeWidgetItem* item = folderId == 0 ? m_root : FindFolderItem(folderId);
    if (!item) return;
    m_tree->setCurrentItem(item);
    if (item->parent()) item->parent()->setExpanded(true);
    ClickItem(item);
}

// The view is switched before the controller is asked for content, so the mode listener has been
// told of the new view by the time the rows come in.
void CDlgDiskLeft::ClickItem(QTreeWidgetItem* item) {
    if (!item) return;
    m_tree->setCurrentItem(item);
    if (item == m_recycle) {
        SwitchView(kRecycle);
        m_ctrl.ShowRecycleBin();
        return;
    }
    if (m_mode != kOwnDisk) SwitchView(kOwnDisk);
    m_ctrl.ShowFolder(item->data(0, kFolderRole).toUInt(), true);
    item->setExpanded(true);
}

// ---- the item list pane -----------------------------------------------------------------------

CDlgDiskRight::CDlgDiskRight(CDiskCtrl& ctrl, QWidget* parent) : QWidget(parent), m_ctrl(ctrl) {
    setObjectName(QStringLiteral("2006"));
    // The array position is the list's role: 0 own files, 1 my shares, 2 recycle bin, 3 search
    // results. Positions 0 to 2 equal the view mode that shows them, which VisibleList relies on,
    // so the order must not change.
    const char* keys[4] = {"qzcloud.right.name", "qzcloud.right.sharename", "qzcloud.right.recyclename",
                           "qzcloud.right.searchname"};
    const char16_t* names[4] = {u"文件名", u"分享的文件", u"已删除的文件", u"搜索结果"};
    for (int i = 0; i < 4; ++i) {
        auto* list = new CFileDropListCtrl(this);
        m_lists[i] = list;
        list->setColumnCount(3);
        list->setHeaderLabels({DiskText(keys[i], QString::fromUtf16(names[i])), DiskText("qzcloud.rwgl.size", QStringLiteral("大小")),
                               DiskText("qzcloud.right.time", QStringLiteral("修改时间"))});
        list->setColumnWidth(1, 90);
        list->setColumnWidth(2, 140);
        list->SetDropMode(0);
        // Replaces the three columns set above with the five of a share list, since list 1 also
        // shows receivers and a column of buttons.
        if (i == 1) ShareColumns(list, DiskText("qzcloud.right.mysharename", QStringLiteral("我的分享：名称")));
        connect(list, &QTreeWidget::itemDoubleClicked, this, [this, list](QTreeWidgetItem* item) {
            if (list == m_lists[1]) OpenShareRow(list, list->indexOfTopLevelItem(item));
            else OpenRow(list, list->indexOfTopLevelItem(item));
        });
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& at) {
            QTreeWidgetItem* item = list->itemAt(at);
            // Row -1 means the click hit empty space. The own list and its search list still get a
            // menu then, with new folder and paste; the recycle and share lists show none.
            const int row = item ? list->indexOfTopLevelItem(item) : -1;
            if (item) list->setCurrentItem(item);
            const QPoint global = list->viewport()->mapToGlobal(at);
            if (list == m_lists[2])
                ShowRecycleMenu(row, global);
            else if (list == m_lists[1])
                RunShareCommand(list, row, RunPaneMenu(ShareMenu(list, row), m_menuIcons, m_tracker, global));
            else if (list == m_lists[0] || list == m_lists[3])
                ShowItemMenu(list, row, global);
        });
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Filling and updating rows fires this signal as well, so a change counts as an edit just
        // when it hits the name column of the row that BeginRowRename marked.
        connect(list, &QTreeWidget::itemChanged, this, [this, list](QTreeWidgetItem* item, int column) {
            if (column != 0 || item != m_editing) return;
            // Cleared before the edit is handled, because EndRowRename sets the text again and
            // would otherwise come back here.
            m_editing = nullptr;
            EndRowRename(list, list->indexOfTopLevelItem(item), item->text(0), m_editOld);
        });
        list->installEventFilter(this);
    }
    m_shareSearch = new CFileDropListCtrl(this);
    ShareColumns(m_shareSearch, DiskText("qzcloud.right.searchname", QStringLiteral("搜索结果：名称")));
    m_shareSearch->SetDropMode(0);
    m_shareSearch->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_shareSearch->setContextMenuPolicy(Qt::CustomContextMenu);
    // Slot 0 modifies a share and slot 1 cancels it; OnShareButton maps them to commands 1 and 2
    // of the share menu. The signal passes on the row but not the list, which is why OnShareButton
    // works out the list from the mode.
    for (CFileDropListCtrl* list : {m_lists[1], m_shareSearch}) {
        list->SetButtonSlot(0, DiskAppFile(QStringLiteral("Res/disk/edit_sh.png")),
                            DiskAppFile(QStringLiteral("Res/disk/edit_sh_h.png")), {}, 25, QStringLiteral("修改分享"), {});
        list->SetButtonSlot(1, DiskAppFile(QStringLiteral("Res/disk/delete.png")),
                            DiskAppFile(QStringLiteral("Res/disk/delete_h.png")), {}, 25, QStringLiteral("取消分享"), {});
        connect(list, &CFileDropListCtrl::buttonClicked, this, [this](int row, int, int slot) { OnShareButton(row, slot); });
    }
    connect(m_shareSearch, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { OpenShareRow(m_shareSearch, m_shareSearch->indexOfTopLevelItem(item)); });
    connect(m_shareSearch, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QTreeWidgetItem* item = m_shareSearch->itemAt(at);
        if (item) m_shareSearch->setCurrentItem(item);
        const int row = item ? m_shareSearch->indexOfTopLevelItem(item) : -1;
        RunShareCommand(m_shareSearch, row,
                        RunPaneMenu(ShareMenu(m_shareSearch, row), m_menuIcons, m_tracker,
                                    m_shareSearch->viewport()->mapToGlobal(at)));
    });
    // List 0 trades the drop mode of 0 set in the loop for one that takes files and folders; its
    // callback hands the path to DropPath.
    m_lists[0]->SetDropMode(CFileDropListCtrl::kFiles | CFileDropListCtrl::kFolders | CFileDropListCtrl::kDuplicates |
                                CFileDropListCtrl::kCallback,
                            QString(), [this](CFileDropListCtrl*, const QString& path, int*) { return DropPath(path); });
    ShowLists();
}

void CDlgDiskRight::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    for (CFileDropListCtrl* list : m_lists) {
        list->setGeometry(rect());
        // 230 is the size column's 90 plus the time column's 140, so the name takes what is left:
        // a list 600 wide with a frame of 1 gives 600 - 2 - 230 = 368. It never goes below 80.
        list->setColumnWidth(0, std::max(80, list->width() - 2 * list->frameWidth() - 230));
    }
    // Runs after the loop above on purpose: list 1 is in both, and its five columns need 430
    // pixels beside the name. A pane 600 wide gives the name 170.
    for (CFileDropListCtrl* list : {m_lists[1], m_shareSearch}) {
        list->setGeometry(rect());
        list->setColumnWidth(0, std::max(80, width() - 430));
    }
}

// Changing the view also ends a search, while SetSearchMode leaves the view mode alone. That is
// how the pane returns to the right list when a search is over.
void CDlgDiskRight::SetViewMode(int mode) {
    m_mode = mode;
    m_search = false;
    ShowLists();
}

void CDlgDiskRight::SetSearchMode(bool on) {
    m_search = on;
    ShowLists();
}

// A search in the share view has its own list, because its rows hold share indexes and buttons;
// the other views use list 3. An unknown mode falls back to the own files.
CFileDropListCtrl* CDlgDiskRight::VisibleList() const {
    if (m_search) return m_mode == 1 ? m_shareSearch : m_lists[3];
    return m_lists[m_mode >= 0 && m_mode <= 2 ? m_mode : 0];
}

void CDlgDiskRight::ShowLists() {
    CFileDropListCtrl* shown = VisibleList();
    for (CFileDropListCtrl* list : m_lists) list->setVisible(list == shown);
    m_shareSearch->setVisible(m_shareSearch == shown);
}

// A parentId of 0 marks an item that was shared itself, and it gets the receivers and the two
// buttons in column 4. Items inside a shared folder get neither. The row must be in the list
// before its buttons are made, as they are placed by row number.
void CDlgDiskRight::AddShareRowTo(CFileDropListCtrl* list, const QString& name, const QString& size, const QString& time,
                                  const QString& receivers, int index, bool folder, uint32_t parentId) {
    auto* item = new QTreeWidgetItem;
    SetRow(item, name, folder ? QString() : size, time, folder);
    item->setData(0, kIndexRole, index);
    if (parentId == 0) item->setText(3, receivers);
    list->addTopLevelItem(item);
    if (parentId == 0) list->CreateRowButtons(list->RowCount() - 1, 4, true, true);
}

// A shared file is opened, or offered for download if it cannot be; without a prompt nothing is
// downloaded. A folder becomes the controller's current share folder, the tree is told through
// m_selectShareFolder and the list is refilled. If that folder is already current, opening it from
// the search results merely returns to the list.
void CDlgDiskRight::OpenShareRow(CFileDropListCtrl* list, int row) {
    QTreeWidgetItem* item = list ? list->topLevelItem(row) : nullptr;
    if (!item || !m_shares) return;
    const int index = item->data(0, kIndexRole).toInt();
    if (m_shares->IsFileShare(index)) {
        if (m_shares->OpenShareFile(index)) return;
        if (m_prompt && m_prompt->MessageBox(u"是否下载该文件", u"QZ云网盘", IDiskPrompt::kYesNo) == IDiskPrompt::kIdYes)
            m_shares->DownloadShareFile(item->text(0).toStdU16String(), index);
        return;
    }
    const bool first = !m_shares->m_mySharesLoaded;
    if (first) m_shares->LoadMyShares();
    if (index != m_shares->m_myShareFolder || first) {
        m_shares->m_myShareFolder = index;
        if (m_selectShareFolder) m_selectShareFolder(index);
        m_shares->FillMyShareList(index);
    }
    m_search = false;
    SetViewMode(m_mode);
}

// Items inside a shared folder and empty space give an empty menu. RunPaneMenu answers that with
// 0, which RunShareCommand ignores, so callers can chain the two without a check.
PaneMenu CDlgDiskRight::ShareMenu(CFileDropListCtrl* list, int row) const {
    QTreeWidgetItem* item = list && row >= 0 ? list->topLevelItem(row) : nullptr;
    if (!item || !m_shares || !m_shares->IsRootShare(item->data(0, kIndexRole).toInt())) return {};
    return {{1, QStringLiteral("修改分享"), 9, true}, {2, QStringLiteral("取消分享"), 10, true}};
}

// Serves both the menu and the row buttons. Cancelling needs a Yes from the prompt, so nothing is
// cancelled when no prompt is set.
void CDlgDiskRight::RunShareCommand(CFileDropListCtrl* list, int row, int command) {
    QTreeWidgetItem* item = list && row >= 0 ? list->topLevelItem(row) : nullptr;
    if (!item || !m_shares) return;
    const int index = item->data(0, kIndexRole).toInt();
    if (command == 1) {
        m_shares->DoModifyShare(index);
    } else if (command == 2) {
        if (m_prompt && m_prompt->MessageBox(u"是否取消分享该文件", u"QZ云网盘", IDiskPrompt::kYesNo) == IDiskPrompt::kIdYes)
            m_shares->CancelShare(index);
    }
}

bool CDlgDiskRight::OnShareButton(int row, int slot) {
    if (m_mode != 1) return false;
    CFileDropListCtrl* list = m_search ? m_shareSearch : m_lists[1];
    if (!list->topLevelItem(row)) return false;
    RunShareCommand(list, row, slot == 0 ? 1 : slot == 1 ? 2 : 0);
    return true;
}

// Writes the parts common to rows of each list. The folder flag stored here is what OpenRow and
// ItemMenu later go by, so a wrong value changes what a double click does, not just the icon.
void CDlgDiskRight::SetRow(QTreeWidgetItem* item, const QString& name, const QString& size, const QString& time,
                           bool folder) {
    static const QIcon folderIcon = QFileIconProvider().icon(QFileIconProvider::Folder);
    item->setIcon(0, folder ? folderIcon : DiskFileIcon(name));
    item->setText(0, name);
    item->setText(1, size);
    item->setText(2, time);
    item->setData(0, kFolderFlagRole, folder);
}

void CDlgDiskRight::AddItemRow(const QString& name, const QString& size, const QString& time, uint32_t data,
                               bool uploading, bool folder) {
    auto* item = new QTreeWidgetItem;
    SetRow(item, name, size, time, folder);
    // The number means an upload id or an item index depending on the role it is stored under.
    // Both number ranges can overlap, so lookups test the role first.
    if (uploading)
        item->setData(0, kUploadRole, data);
    else
        item->setData(0, kIndexRole, data);
    m_lists[0]->addTopLevelItem(item);
    if (uploading) {
        m_lists[0]->SetRowStatus(m_lists[0]->RowCount() - 1, QString(), true);
        item->setText(2, DiskText("qzcloud.right.uploading", QStringLiteral("正在上传")));
    }
}

int CDlgDiskRight::RowOfIndex(int index) const {
    for (int r = 0; r < m_lists[0]->RowCount(); ++r) {
        QTreeWidgetItem* item = m_lists[0]->topLevelItem(r);
        // An upload row has no index, and a missing value reads as 0. Without the test for
        // kUploadRole a search for index 0 could return a row that is still uploading.
        if (!item->data(0, kUploadRole).isValid() && item->data(0, kIndexRole).toInt() == index) return r;
    }
    return -1;
}

void CDlgDiskRight::UpdateFolderRow(const QString& name, const QString& time, int index, bool present) {
    // A row that is not there yet is added by UpdateFileRow as a file; the second pass below then
    // gives it the folder icon and flag. After a removal RowOfIndex finds nothing and the second
    // pass is skipped.
    UpdateFileRow(name, QString(), time, index, present);
    const int row = RowOfIndex(index);
    if (row >= 0) SetRow(m_lists[0]->topLevelItem(row), name, QString(), time, true);
}

// Updates, adds or removes a row depending on whether it exists and whether the item is present.
// An existing row keeps its folder flag. Removing an absent row does nothing, so it does no harm
// if RunItemCommand has already deleted it.
void CDlgDiskRight::UpdateFileRow(const QString& name, const QString& size, const QString& time, int index,
                                  bool present) {
    const int row = RowOfIndex(index);
    if (!present) {
        if (row >= 0) m_lists[0]->DeleteRow(row);
        return;
    }
    if (row >= 0) {
        QTreeWidgetItem* item = m_lists[0]->topLevelItem(row);
        SetRow(item, name, size, time, item->data(0, kFolderFlagRole).toBool());
        return;
    }
    AddItemRow(name, size, time, uint32_t(index), false, false);
}

void CDlgDiskRight::RemoveRowByIndex(int index) {
    const int row = RowOfIndex(index);
    if (row >= 0) m_lists[0]->DeleteRow(row);
}

void CDlgDiskRight::RemoveUploadingRow(uint32_t fileId) {
    for (int r = 0; r < m_lists[0]->RowCount(); ++r) {
        const QVariant id = m_lists[0]->topLevelItem(r)->data(0, kUploadRole);
        if (id.isValid() && id.toUInt() == fileId) {
            m_lists[0]->DeleteRow(r);
            return;
        }
    }
}

void CDlgDiskRight::AddSearchRow(const QString& name, const QString& size, const QString& time, int index, bool folder) {
    auto* item = new QTreeWidgetItem;
    SetRow(item, name, size, time, folder);
    item->setData(0, kIndexRole, index);
    m_lists[3]->addTopLevelItem(item);
}

void CDlgDiskRight::AddRecycleRow(const QString& name, const QString& size, const QString& time, uint32_t id,
                                  bool folder) {
    // The kind is needed to restore the row later, when the id alone does not say whether it is a
    // file or a folder. Id 0 is not recorded. Note that kIndexRole holds an id in this list, not
    // an index as in the others.
    if (id != 0) m_recycledKinds.emplace(id, folder ? 1 : 0);
    auto* item = new QTreeWidgetItem;
    SetRow(item, name, size, time, folder);
    item->setData(0, kIndexRole, id);
    m_lists[2]->addTopLevelItem(item);
}

// Rows that are busy, and lists other than the own files and their search results, are ignored. A
// file that cannot be opened is offered for download, and declining or having no prompt ends it
// there.
void CDlgDiskRight::OpenRow(CFileDropListCtrl* list, int row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    if (!item || (list != m_lists[0] && list != m_lists[3])) return;
    bool busy = false;
    if (list->GetRowBusy(row, busy) && busy) return;
    const int index = item->data(0, kIndexRole).toInt();
    if (item->data(0, kFolderFlagRole).toBool()) {
        m_ctrl.OpenFolderItem(index);
        return;
    }
    if (m_ctrl.OpenItemFile(index)) return;
    if (m_prompt && m_prompt->MessageBox(u"是否下载该文件", CDiskCtrl::kCaption, IDiskPrompt::kYesNo) == IDiskPrompt::kIdYes)
        m_ctrl.SaveItemAs(item->text(0).toStdU16String(), index);
}

// Storing the name and setting the text each fire itemChanged, and between the two they differ.
// m_restoring keeps the handler from sending that as a rename to the server.
void CDlgDiskLeft::SetName(QTreeWidgetItem* item, const QString& name) {
    m_restoring = true;
    item->setData(0, kNameRole, name);
    item->setText(0, name);
    m_restoring = false;
}

// NoEditTriggers stops the view from opening an editor by itself, so F2 and the menu come through
// here. The root and the recycle bin cannot be renamed.
bool CDlgDiskLeft::BeginRename(QTreeWidgetItem* item) {
    if (!item || item == m_root || item == m_recycle || item->treeWidget() != m_tree) return false;
    m_tree->setCurrentItem(item);
    m_tree->editItem(item, 0);
    return true;
}

// The typed text is cleaned of forbidden characters after the old name is back in the tree. A
// result that is empty or equal to the old name sends nothing.
void CDlgDiskLeft::EndRename(QTreeWidgetItem* item, const QString& typed) {
    if (!item || item == m_root || item == m_recycle) return;
    const QString old = item->data(0, kNameRole).toString();
    // The tree shows the new name only once the server's change arrives.
    SetName(item, old);
    const std::u16string name = RemoveInvalidNameChars(typed.toStdU16String());
    if (name.empty() || QString::fromStdU16String(name) == old) return;
    // A refusal (a sibling of that name) is told by the controller; the old text stays.
    m_ctrl.RenameFolder(item->data(0, kFolderRole).toUInt(), QString::fromStdU16String(name).toStdString());
}

bool CDlgDiskLeft::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_tree && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_F2) {
            BeginRename(m_tree->currentItem());
            return true;
        }
        // Enter and Esc end an edit (the editor has them first) and never reach the window.
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Escape) return true;
        if (k->key() == Qt::Key_Delete) {
            QTreeWidgetItem* item = m_tree->currentItem();
            int index = 0;
            // The controller confirms a folder's deletion; the item stays until the server's change.
            if (item && item != m_root && item != m_recycle &&
                m_ctrl.Items().GetIndexByID(item->data(0, kFolderRole).toUInt(), 1, index))
                m_ctrl.DeleteItem(index);
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

// ---- pop-up menus -----------------------------------------------------------------------------

int RunPaneMenu(const PaneMenu& entries, const QList<QIcon>& icons, const PaneMenuTracker& tracker, const QPoint& at) {
    if (entries.empty()) return 0;
    QMenu menu;
    for (const PaneMenuEntry& e : entries) {
        if (e.command == 0) {
            menu.addSeparator()->setData(0);
            continue;
        }
        QAction* a = menu.addAction(e.text);
        a->setData(e.command);
        a->setEnabled(e.enabled);
    }
    // The custom menu is given a pointer to this list, so the list is declared first and outlives
    // it.
    QList<QPixmap> pictures;
    for (const QIcon& icon : icons) pictures << icon.pixmap(16, 16);
    CCustomMenu custom;
    custom.ReInit();
    custom.SetImageList(&pictures);
    custom.ChangeMenuItem(&menu);
    // Images go by position in the menu and separators count. In ItemMenu the first separator is
    // at position 2, so copy takes its image at position 3.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].command != 0) custom.SetItemImageIndex(int(i), entries[i].image);
    if (tracker) return tracker(menu, at);
    QAction* chosen = menu.exec(at);
    return chosen && chosen->isEnabled() ? chosen->data().toInt() : 0;
}

// ---- the folder tree's menu and synchronised folders ---------------------------------------------

void CDlgDiskLeft::SetPrompt(IDiskPrompt* prompt) {
    m_prompt = prompt;
    m_syncDlg->SetPrompt(prompt);
}

// Synchronising is offered for top-level folders alone: one that is synchronised gets cancel,
// manage and open, another gets the entry to start. A nested folder has just rename and delete.
PaneMenu CDlgDiskLeft::TreeMenu(QTreeWidgetItem* item) const {
    if (!item || item == m_root || item == m_recycle || item->treeWidget() != m_tree) return {};
    PaneMenu menu{{4, QStringLiteral("重命名"), 5}, {5, QStringLiteral("删除"), 6}};
    bool top = false;
    const bool synced = m_ctrl.IsSyncFolder(item->data(0, kFolderRole).toUInt(), top);
    if (top && synced) {
        menu.push_back({7, QStringLiteral("取消同步"), 12});
        menu.push_back({9, QStringLiteral("管理同步"), 13});
        menu.push_back({10, QStringLiteral("进入文件夹"), 14});
    } else if (top) {
        menu.push_back({8, QStringLiteral("同步文件夹"), 11});
    }
    return menu;
}

void CDlgDiskLeft::ShowTreeMenu(QTreeWidgetItem* item, const QPoint& at) {
    if (!item) return;
    m_tree->setCurrentItem(item);
    if (item == m_recycle) {
        ClickItem(item);
        return;
    }
    // The list shows the folder the menu is about, a synchronised top-level one included.
    if (m_mode != kOwnDisk) SwitchView(kOwnDisk);
    m_ctrl.ShowFolder(item->data(0, kFolderRole).toUInt(), false);
    const int command = RunPaneMenu(TreeMenu(item), m_menuIcons, m_tracker, at);
    if (command) RunTreeCommand(item, command);
}

void CDlgDiskLeft::RunTreeCommand(QTreeWidgetItem* item, int command) {
    if (!item || item == m_root || item == m_recycle) return;
    const uint32_t id = item->data(0, kFolderRole).toUInt();
    CQZCloudDB* db = m_ctrl.Database();
    tagCloudItemInfo folder;
    // Read just for the commands that use the record. Without a database the record stays empty,
    // and command 10 then asks the user to synchronise first.
    if (db && (command == 7 || command == 8 || command == 10)) db->GetFolderItem(folder, id);
    const QRect host = window()->geometry();
    switch (command) {
    case 4: BeginRename(item); break;
    case 5: {
        // The tree knows folder ids while DeleteItem takes an item index, so the id is looked up
        // first. If there is no such index, nothing is deleted.
        int index = 0;
        if (m_ctrl.Items().GetIndexByID(id, 1, index)) m_ctrl.DeleteItem(index);
        break;
    }
    case 7:
    case 8:
        m_syncDlg->SetFolderId(id);
        // Command 7 opens the dialog in mode 0 with the stored path fixed, and command 8 in mode 1
        // with the path left to choose. show() returns at once, so the work happens later in
        // OnSyncChoice, which gets the mode back.
        if (command == 7) {
            m_syncDlg->SetMode(QStringLiteral("取消同步文件夹"), 0);
            m_syncDlg->SetLocalPath(QString::fromStdString(folder.path), false);
        } else {
            m_syncDlg->SetMode(QStringLiteral("添加同步文件夹"), 1);
            m_syncDlg->SetFolderName(QString::fromStdString(folder.name));
            m_syncDlg->SetLocalPath(QString(), true);
        }
        m_syncDlg->setGeometry(host.left() + 185, host.top() + 160, 435, 200);
        m_syncDlg->show();
        break;
    case 9: m_ctrl.ManageSyncFolders(); break;
    case 10:
        if (folder.path.empty()) {
            if (m_prompt) m_prompt->MessageBox(u"请先同步该文件夹!", CDiskCtrl::kCaption, IDiskPrompt::kOk);
        } else {
            // The stored path is the local parent, as OnSyncChoice saves it, so the name is added:
            // "D:/Work" and "Docs" open "D:/Work/Docs".
            ShellOpenFile(QString::fromStdString(folder.path + "/" + folder.name).toStdU16String());
        }
        break;
    default: break;
    }
}

void CDlgDiskLeft::OnSyncChoice(const SyncFolderChoice& choice, int mode) {
    CQZCloudDB* db = m_ctrl.Database();
    if (!db) return;
    if (mode == 0) {
        // The record is read before anything is cancelled, because ClearSyncPaths works from the
        // folder as it was stored.
        tagCloudItemInfo folder;
        db->GetFolderItem(folder, choice.folderId);
        m_ctrl.ClearSyncPaths(folder);
        m_ctrl.CancelSyncFolder(choice.folderId);
        return;
    }
    db->SetFolderPath(choice.folderId, choice.localParent);
    m_ctrl.SetSyncFolder(choice.folderId, choice.localParent);
}

// ---- the item list's menus, keys, renames and drops ---------------------------------------------

int CDlgDiskRight::Choose(const PaneMenu& entries, const QPoint& at) {
    return RunPaneMenu(entries, m_menuIcons, m_tracker, at);
}

int CDlgDiskRight::CurrentRow(CFileDropListCtrl* list) const {
    QTreeWidgetItem* item = list->currentItem();
    return item ? list->indexOfTopLevelItem(item) : -1;
}

bool CDlgDiskRight::RowBusy(CFileDropListCtrl* list, int row) const {
    bool busy = false;
    return list->GetRowBusy(row, busy) && busy;
}

// Empty space offers new folder and paste, and both are disabled in search results. A busy row has
// no menu. Download and file history are disabled for folders, the folder log for files.
PaneMenu CDlgDiskRight::ItemMenu(CFileDropListCtrl* list, int row) const {
    const bool paste = !m_search && m_ctrl.CanPaste();
    QTreeWidgetItem* item = row >= 0 ? list->topLevelItem(row) : nullptr;
    if (!item)
        return {{8, QStringLiteral("新建文件夹"), 7, !m_search}, {5, QStringLiteral("粘贴"), 4, paste}};
    if (RowBusy(list, row)) return {};
    const bool folder = item->data(0, kFolderFlagRole).toBool();
    return {{1, QStringLiteral("下载"), 0, !folder},
            {2, QStringLiteral("分享"), 1},
            {0, {}, -1},
            {3, QStringLiteral("复制"), 2},
            {4, QStringLiteral("剪切"), 3},
            {5, QStringLiteral("粘贴"), 4, paste},
            {0, {}, -1},
            {6, QStringLiteral("重命名"), 5},
            {7, QStringLiteral("删除"), 6},
            {0, {}, -1},
            {9, QStringLiteral("历史版本"), 15, !folder},
            {10, QStringLiteral("文件夹日志"), 16, folder}};
}

void CDlgDiskRight::ShowItemMenu(CFileDropListCtrl* list, int row, const QPoint& at) {
    const PaneMenu entries = ItemMenu(list, row);
    if (entries.empty()) return;
    const int command = Choose(entries, at);
    // The answer is checked against the entries because a tracker may return a command that is
    // disabled or not in the menu. The last test keeps 0, which would match a separator, from
    // being run.
    for (const PaneMenuEntry& e : entries)
        if (e.command == command && e.enabled && command) RunItemCommand(list, row, command);
}

void CDlgDiskRight::RunItemCommand(CFileDropListCtrl* list, int row, int command) {
    QTreeWidgetItem* item = row >= 0 ? list->topLevelItem(row) : nullptr;
    // New folder and paste act on the current folder, so they come before the check that demands a
    // row that is not busy.
    if (command == 8) {
        m_ctrl.NewFolder();
        return;
    }
    if (command == 5) {
        m_ctrl.Paste();
        return;
    }
    if (!item || RowBusy(list, row)) return;
    const int index = item->data(0, kIndexRole).toInt();
    switch (command) {
    case 1: m_ctrl.SaveItemAs(item->text(0).toStdU16String(), index); break;
    case 2:
        if (m_share) m_share(index);
        break;
    case 3: m_ctrl.CopyItem(index, false); break;
    case 4: m_ctrl.CopyItem(index, true); break;
    case 6: BeginRowRename(list, row); break;
    case 7:
        // The row goes at once if the controller reports the deletion as accepted, unlike the
        // tree, which keeps its item until the change arrives.
        if (m_ctrl.DeleteItem(index)) list->DeleteRow(row);
        break;
    case 9:
    case 10: {
        tagCloudItemInfo info;
        if (!m_ctrl.Items().GetInfoByIndex(index, info)) break;
        // The hook is called just when the item's kind fits: history for a file, the log for a
        // folder. This holds even for callers that bypass the menu, where the unfitting entry is
        // disabled.
        auto& hook = command == 9 ? m_fileHistory : m_folderLog;
        if (hook && bool(info.folder) == (command == 10)) hook(info.id);
        break;
    }
    default: break;
    }
}

void CDlgDiskRight::ShowRecycleMenu(int row, const QPoint& at) {
    if (row < 0 || !m_lists[2]->topLevelItem(row)) return;
    if (Choose({{1, QStringLiteral("恢复删除"), 9}}, at) == 1) RestoreRecycleRow(row);
}

void CDlgDiskRight::RestoreRecycleRow(int row) {
    QTreeWidgetItem* item = m_lists[2]->topLevelItem(row);
    CQZCloudDB* db = m_ctrl.Database();
    if (!item || !db) return;
    const uint32_t id = item->data(0, kIndexRole).toUInt();
    const auto kind = m_recycledKinds.find(id);
    // A row whose kind was not recorded stays in the list, as nothing tells which restore call it
    // needs. The id is read above because DeleteRow takes the item away.
    if (kind == m_recycledKinds.end()) return;
    m_lists[2]->DeleteRow(row);
    if (kind->second == 1) {
        m_ctrl.RestoreFolder(id);
        db->SetFolderDeleteFlag(id, 0);
        return;
    }
    tagCloudItemInfo file;
    uint32_t live = 0;
    // A live file of the name in its folder keeps the recycled one from coming back.
    if (db->GetRecycledFile(file, id) && !db->FindFileInFolder(file.name, file.parentId, live)) m_ctrl.RestoreFile(id);
    db->SetFileDeleteFlag(id, 0);
}

bool CDlgDiskRight::BeginRowRename(CFileDropListCtrl* list, int row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    if (!item || RowBusy(list, row) || (list != m_lists[0] && list != m_lists[3])) return false;
    // Comes before m_editing is set, since changing the flags can fire itemChanged. With the row
    // already marked, the rename would end before the editor opens.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    m_editOld = item->text(0);
    m_editing = item;
    list->setCurrentItem(item);
    list->editItem(item, 0);
    return true;
}

// The list shows the cleaned name right away and puts the old one back if the controller refuses
// it. The tree does the reverse and waits for the server.
void CDlgDiskRight::EndRowRename(CFileDropListCtrl* list, int row, const QString& typed, const QString& old) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    if (!item) return;
    m_editing = nullptr;
    const std::u16string name = RemoveInvalidNameChars(typed.toStdU16String());
    // Nothing usable left (a name of forbidden characters only): nothing goes to the server.
    if (typed == old || name.empty()) {
        item->setText(0, old);
        return;
    }
    const QString shown = QString::fromStdU16String(name);
    item->setText(0, shown);
    if (!m_ctrl.RenameItem(item->data(0, kIndexRole).toInt(), shown.toStdString())) item->setText(0, old);
}

bool CDlgDiskRight::DropPath(const QString& path) {
    if (QFileInfo(path).isDir()) return m_ctrl.StartUploadFolder(path.toStdU16String());
    return m_ctrl.UploadFile(path.toStdU16String(), true, 0);
}

bool CDlgDiskRight::Message(uint32_t msg, uintptr_t, intptr_t lParam) {
    if (msg != WM_UPLOADNEXT) return false;
    m_ctrl.UploadNextQueued(uint32_t(lParam));
    return true;
}

bool CDlgDiskRight::eventFilter(QObject* watched, QEvent* e) {
    // The filter sits on four lists but acts for the own files and their search results. Enter,
    // Delete, Esc and F2 are consumed even with no usable row, so they do not travel on to the
    // window.
    CFileDropListCtrl* list = WorkingList();
    if (e->type() != QEvent::KeyPress || (watched != m_lists[0] && watched != m_lists[3])) return QWidget::eventFilter(watched, e);
    auto* k = static_cast<QKeyEvent*>(e);
    const int row = CurrentRow(list);
    QTreeWidgetItem* item = row >= 0 ? list->topLevelItem(row) : nullptr;
    const int index = item ? item->data(0, kIndexRole).toInt() : -1;
    const bool usable = item && !RowBusy(list, row);
    switch (k->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (usable) OpenRow(list, row);
        return true;
    case Qt::Key_Delete:
        if (usable && m_ctrl.DeleteItem(index)) list->DeleteRow(row);
        return true;
    case Qt::Key_Escape: return true;
    case Qt::Key_F2:
        if (usable) BeginRowRename(list, row);
        return true;
    default: break;
    }
    if (k->modifiers() & Qt::ControlModifier) {
        if (k->key() == Qt::Key_C || k->key() == Qt::Key_X) {
            if (usable) m_ctrl.CopyItem(index, k->key() == Qt::Key_X);
            return true;
        }
        // Paste needs no selected row, unlike copy and cut, so it is not tied to the usable test.
        if (k->key() == Qt::Key_V) {
            m_ctrl.Paste();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}
