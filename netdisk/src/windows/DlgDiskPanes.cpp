#include "DlgDiskPanes.h"

#include <QFileIconProvider>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>

#include "qzcloud/DiskCtrl.h"
#include "qzcloud/DiskPath.h"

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
    m_recycle->setData(0, kFolderRole, 0u);
    m_recycle->setData(0, kRecycleRole, true);
    m_shareRoot = new QTreeWidgetItem(m_shareTree);
    m_shareRoot->setText(0, DiskText("qzcloud.left.shareroot", QStringLiteral("我分享的文件")));
    m_shareRoot->setIcon(0, Image(0));
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { ClickItem(item); });
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(m_tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column == 0 && !m_restoring && item->text(0) != item->data(0, kNameRole).toString())
            EndRename(item, item->text(0));
    });
    m_tree->installEventFilter(this);
    connect(m_diskTab, &QAbstractButton::clicked, this, [this] { SwitchView(m_mode == kShares ? kOwnDisk : m_mode); });
    connect(m_shareTab, &QAbstractButton::clicked, this, [this] { SwitchView(m_mode == kShares ? kOwnDisk : kShares); });
    SwitchView(kOwnDisk);
}

void CDlgDiskLeft::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
}

void CDlgDiskLeft::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    SwitchView(m_mode);
}

void CDlgDiskLeft::SwitchView(int mode) {
    if (mode < kOwnDisk || mode > kRecycle) mode = kOwnDisk;
    m_mode = mode;
    const int w = width(), h = height(), tab = 26;
    m_diskTab->setGeometry(0, 0, w, tab);
    if (mode == kShares) {
        // The disk section folds up; the share section takes the rest.
        m_tree->hide();
        m_shareTab->setGeometry(0, tab + 2, w, tab);
        m_shareTab->SetArrowState(1);
        m_shareTree->setGeometry(0, 2 * tab + 4, w, std::max(0, h - 2 * tab - 4));
        m_shareTree->show();
    } else {
        m_shareTree->hide();
        m_tree->setGeometry(0, tab + 2, w, std::max(0, h - 2 * tab - 6));
        m_tree->show();
        m_shareTab->setGeometry(0, h - tab, w, tab);
        m_shareTab->SetArrowState(0);
    }
    if (m_modeListener) m_modeListener(mode);
}

QTreeWidgetItem* CDlgDiskLeft::FindFolderItem(uint32_t folderId, QTreeWidgetItem* start) const {
    if (!start) start = m_root;
    for (int i = 0; i < start->childCount(); ++i) {
        QTreeWidgetItem* child = start->child(i);
        if (child->data(0, kFolderRole).toUInt() == folderId) return child;
        if (QTreeWidgetItem* found = FindFolderItem(folderId, child)) return found;
    }
    return nullptr;
}

QTreeWidgetItem* CDlgDiskLeft::InsertFolderItem(QTreeWidgetItem* parent, const QString& name, uint32_t folderId) {
    auto* item = new QTreeWidgetItem(parent ? parent : m_root);
    SetName(item, name);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setData(0, kFolderRole, folderId);
    item->setIcon(0, Image(m_ctrl.GetFolderImage(folderId)));
    return item;
}

void CDlgDiskLeft::RefillFolderChildren(QTreeWidgetItem* item) {
    if (!item) item = m_tree->currentItem();
    if (!item || item == m_recycle) return;
    qDeleteAll(item->takeChildren());
    m_ctrl.FillFolderTree(item->data(0, kFolderRole).toUInt(), reinterpret_cast<intptr_t>(item));
}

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

void CDlgDiskLeft::SelectFolder(uint32_t folderId) {
    QTreeWidgetItem* item = folderId == 0 ? m_root : FindFolderItem(folderId);
    if (!item) return;
    m_tree->setCurrentItem(item);
    if (item->parent()) item->parent()->setExpanded(true);
    ClickItem(item);
}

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
        connect(list, &QTreeWidget::itemDoubleClicked, this,
                [this, list](QTreeWidgetItem* item) { OpenRow(list, list->indexOfTopLevelItem(item)); });
    }
    ShowLists();
}

void CDlgDiskRight::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    for (CFileDropListCtrl* list : m_lists) {
        list->setGeometry(rect());
        list->setColumnWidth(0, std::max(80, list->width() - 2 * list->frameWidth() - 230));
    }
}

void CDlgDiskRight::SetViewMode(int mode) {
    m_mode = mode;
    m_search = false;
    ShowLists();
}

void CDlgDiskRight::SetSearchMode(bool on) {
    m_search = on;
    ShowLists();
}

CFileDropListCtrl* CDlgDiskRight::VisibleList() const {
    if (m_search) return m_lists[3];
    return m_lists[m_mode >= 0 && m_mode <= 2 ? m_mode : 0];
}

void CDlgDiskRight::ShowLists() {
    CFileDropListCtrl* shown = VisibleList();
    for (CFileDropListCtrl* list : m_lists) list->setVisible(list == shown);
}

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
        if (!item->data(0, kUploadRole).isValid() && item->data(0, kIndexRole).toInt() == index) return r;
    }
    return -1;
}

void CDlgDiskRight::UpdateFolderRow(const QString& name, const QString& time, int index, bool present) {
    UpdateFileRow(name, QString(), time, index, present);
    const int row = RowOfIndex(index);
    if (row >= 0) SetRow(m_lists[0]->topLevelItem(row), name, QString(), time, true);
}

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
    auto* item = new QTreeWidgetItem;
    SetRow(item, name, size, time, folder);
    item->setData(0, kIndexRole, id);
    m_lists[2]->addTopLevelItem(item);
}

void CDlgDiskRight::OpenRow(CFileDropListCtrl* list, int row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    if (!item || (list != m_lists[0] && list != m_lists[3])) return;
    bool busy = false;
    if (list->GetRowBusy(row, busy) && busy) return;
    const int index = item->data(0, kIndexRole).toInt();
    if (item->data(0, kFolderFlagRole).toBool())
        m_ctrl.OpenFolderItem(index);
    else
        m_ctrl.OpenItemFile(index);
}

void CDlgDiskLeft::SetName(QTreeWidgetItem* item, const QString& name) {
    m_restoring = true;
    item->setData(0, kNameRole, name);
    item->setText(0, name);
    m_restoring = false;
}

bool CDlgDiskLeft::BeginRename(QTreeWidgetItem* item) {
    if (!item || item == m_root || item == m_recycle || item->treeWidget() != m_tree) return false;
    m_tree->setCurrentItem(item);
    m_tree->editItem(item, 0);
    return true;
}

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
