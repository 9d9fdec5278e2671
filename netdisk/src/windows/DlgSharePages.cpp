/*
 * Shows shared files and folders as a tree beside a list, with one class serving three share types
 * through a table row picked at construction. A tree click, or opening a folder row, passes a root
 * and folder to the CShareCtrl and then asks it for a refresh; nodes and rows enter through the
 * insert and update methods. Nodes and rows keep in kDataRole the key that ties them to the
 * controller's data. m_selected decides which updates reach the page, and m_searchShown which of
 * the two lists the user's actions read.
 */
#include "DlgSharePages.h"

#include <QFileIconProvider>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

#include "qzcloud/DiskCtrl.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"

namespace {

const char16_t* const kCaption = u"QZ云网盘";

// The fields follow the order of Kind: show type, dialog id, the ids of title, tree, splitter,
// main list and search list, then three language keys. KindOf finds a row by position, so the row
// for show type n must stay at n - 1. The dialog ids 2012, 2017 and 2014 are repeated in the
// CSharePageOf aliases and have to match.
const CDlgSharePage::Kind kKinds[3] = {
    {1, 2012, 2016, 2018, 2040, 2026, 2045, u"同事分享", u"同事分享：名称", u"同事分享搜索结果：名称"},
    {2, 2017, 2020, 2021, 2043, 2028, 2047, u"部门分享", u"部门分享：名称", u"部门分享搜索结果：名称"},
    {3, 2014, 2022, 2023, 2042, 2029, 2048, u"群分享", u"群分享：名称", u"群组分享搜索结果：名称"},
};

// A language key's text; the key itself when the language has none.
QString LangText(const char16_t* key) {
    const QString k = QString::fromUtf16(key);
    // Without a skin instance the text is empty as well, so that case also falls back to the key.
    const QString text = CQZSkin::GetInstance() ? CQZSkin::GetInstance()->GetLangTextInfo(k) : QString();
    return text.isEmpty() ? k : text;
}

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

}  // namespace

// Show type 2 gives kKinds[1]; a value outside 1 to 3, such as 0 or 7, gives the first row. The
// table is static, so the reference kept in m_kind stays valid.
const CDlgSharePage::Kind& CDlgSharePage::KindOf(int showType) {
    return kKinds[showType >= 1 && showType <= 3 ? showType - 1 : 0];
}

// Builds the whole page at once; the tree and lists stay empty until the ISharePage methods fill
// them. The controller is held by reference and must outlive the page.
CDlgSharePage::CDlgSharePage(int showType, CShareCtrl& shares, const QList<QIcon>& treeIcons, QWidget* parent)
    : QWidget(parent),
      m_kind(KindOf(showType)),
      m_shares(shares),
      m_icons(treeIcons),
      m_title(new CMPngBtn(this)),
      m_tree(new QTreeWidget(this)),
      m_splitter(new CHXSplitter(this)),
      m_main(new CFileDropListCtrl(this)),
      m_search(new CFileDropListCtrl(this)) {
    setObjectName(QString::number(m_kind.idd));
    resize(600, 400);
    m_splitter->setObjectName(QString::number(m_kind.splitter));
    m_splitter->BindWithControl(this);
    m_splitter->AddLeftWnd(m_title);
    m_splitter->AddLeftWnd(m_tree);
    m_splitter->AddRightWnd(m_main);
    m_splitter->SetRange(150, 500);
    // RelayoutPage places everything else from the splitter's geometry, so this has to be set
    // before the call at the end.
    m_splitter->setGeometry(kSplitterX, 0, 4, height());
    m_splitter->show();

    qzui::SetDlgCtrlID(m_title, m_kind.title);
    m_title->setText(LangText(m_kind.titleKey));
    m_title->SetImages(DiskAppFile(QStringLiteral("Res/disk/fx.png")), DiskAppFile(QStringLiteral("Res/disk/tab_bg_c.png")));

    qzui::SetDlgCtrlID(m_tree, m_kind.tree);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setIndentation(8);
    m_tree->setIconSize(QSize(16, 16));
    // OnTreeClick does the expanding itself, on a click on the node already selected.
    m_tree->setExpandsOnDoubleClick(false);
    m_tree->setStyleSheet(QStringLiteral("QTreeView::item { height: 20px; }"));
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { OnTreeClick(item); });

    const QString keys[2] = {LangText(m_kind.nameKey), LangText(m_kind.searchNameKey)};
    CFileDropListCtrl* lists[2] = {m_main, m_search};
    for (int i = 0; i < 2; ++i) {
        CFileDropListCtrl* list = lists[i];
        qzui::SetDlgCtrlID(list, i == 0 ? m_kind.mainList : m_kind.searchList);
        list->setColumnCount(5);
        list->setHeaderLabels({keys[i], LangText(u"大小"), LangText(u"分享人"), LangText(u"分享时间"), LangText(u"操作")});
        for (int c = 0; c < 5; ++c) list->headerItem()->setTextAlignment(c, Qt::AlignCenter);
        // The time column holds a whole time text in the list's font (the fonts here are wider
        // than the 123 pixels were made for).
        const int timeWidth = std::max(123, list->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 14);
        // Only the last four widths last: RelayoutPage sets column 0 again from the space left
        // over.
        const int widths[5] = {120, 90, 100, timeWidth, 80};
        for (int c = 0; c < 5; ++c) list->setColumnWidth(c, widths[c]);
        list->SetDropMode(0);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // The slot numbers 0 and 1 given here are the ones OnRowButton tests: 0 downloads, 1
        // copies to the own disk.
        list->SetButtonSlot(0, DiskAppFile(QStringLiteral("Res/disk/tb_xz.png")),
                            DiskAppFile(QStringLiteral("Res/disk/tb_xz_h.png")),
                            DiskAppFile(QStringLiteral("Res/disk/tb_xz_n.png")), 25, QStringLiteral("下载"), {});
        list->SetButtonSlot(1, DiskAppFile(QStringLiteral("Res/disk/zdwp.png")),
                            DiskAppFile(QStringLiteral("Res/disk/zdwp_h.png")),
                            DiskAppFile(QStringLiteral("Res/disk/zdwp_n.png")), 25, QStringLiteral("转到我的网盘"), {});
        connect(list, &QTreeWidget::itemDoubleClicked, this, [this, list](QTreeWidgetItem* item) {
            // OnListDblClk takes no item and asks SelectedRow, so the clicked item has to become
            // the current one first.
            list->setCurrentItem(item);
            OnListDblClk();
        });
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& at) {
            // The position is in viewport coordinates, which itemAt expects and the menu needs
            // mapped to the screen. Over empty space this handler leaves the current item alone.
            if (QTreeWidgetItem* item = list->itemAt(at)) list->setCurrentItem(item);
            OnListRClick(list->viewport()->mapToGlobal(at));
        });
        connect(list, &CFileDropListCtrl::buttonClicked, this, [this](int row, int, int slot) { OnRowButton(row, slot); });
        // The filter gives the lists, and the tree below, the Enter and Escape handling in
        // eventFilter.
        list->installEventFilter(this);
    }
    m_tree->installEventFilter(this);
    m_main->show();
    // Matches m_searchShown, which starts as false.
    m_search->hide();
    RelayoutPage();
}

// ---- nodes --------------------------------------------------------------------------------------

void CDlgSharePage::InsertRootNode(const std::u16string& name, uint32_t id, int image) {
    auto* node = new QTreeWidgetItem(m_tree);
    node->setText(0, Q(name));
    // A root stores its 32-bit id, while a folder node stores its share index under the same role.
    // The two number ranges can overlap, so whether a node has a parent tells which one it holds.
    node->setData(0, kDataRole, qulonglong(id));
    if (image >= 0 && image < m_icons.size()) node->setIcon(0, m_icons[image]);
    m_tree->scrollToItem(node);
}

// The handle is a QTreeWidgetItem pointer carried as an integer, and the returned handle can serve
// as the parent of a deeper folder. It is valid only as long as the tree keeps that item; a zero
// handle adds nothing and returns 0.
intptr_t CDlgSharePage::InsertFolderNode(intptr_t node, const std::u16string& name, int index) {
    auto* parent = reinterpret_cast<QTreeWidgetItem*>(node);
    if (!parent) return 0;
    auto* child = new QTreeWidgetItem(parent);
    child->setText(0, Q(name));
    child->setData(0, kDataRole, index);
    return reinterpret_cast<intptr_t>(child);
}

QTreeWidgetItem* CDlgSharePage::FindRootNode(uint32_t rootId) const {
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        if (m_tree->topLevelItem(i)->data(0, kDataRole).toULongLong() == rootId) return m_tree->topLevelItem(i);
    return nullptr;
}

// Searches depth first, looking through a child's whole subtree before its next sibling. The start
// node itself is not compared, so a root's id is never mistaken for a folder index here.
QTreeWidgetItem* CDlgSharePage::FindNodeByIndex(int index, QTreeWidgetItem* start) const {
    if (!start) return nullptr;
    for (int i = 0; i < start->childCount(); ++i) {
        QTreeWidgetItem* child = start->child(i);
        if (Data(child) == index) return child;
        if (QTreeWidgetItem* found = FindNodeByIndex(index, child)) return found;
    }
    return nullptr;
}

uint32_t CDlgSharePage::GetRootNodeData(QTreeWidgetItem* node) {
    // A root node gives 0, not its own id; OnTreeClick therefore reads the id of a top node
    // directly.
    if (!node || !node->parent()) return 0;
    while (node->parent()) node = node->parent();
    return uint32_t(node->data(0, kDataRole).toULongLong());
}

// Folder index 0 means the root itself. If the root or the folder is not in the tree, nothing
// changes, including the selection.
void CDlgSharePage::SelectTreeNode(int folderIndex, uint32_t rootId) {
    QTreeWidgetItem* node = FindRootNode(rootId);
    if (node && folderIndex != 0) node = FindNodeByIndex(folderIndex, node);
    if (!node) return;
    // The refill deletes the children; the remembered node may be one of them.
    m_selected = nullptr;
    qDeleteAll(node->takeChildren());
    const intptr_t handle = reinterpret_cast<intptr_t>(node);
    // The node goes along as a handle of the kind InsertFolderNode takes. The children were
    // deleted before this, so a refill does not double them.
    if (m_kind.showType == 1) m_shares.FillColleagueTree(folderIndex, handle, rootId);
    else if (m_kind.showType == 2) m_shares.FillDepartTree(folderIndex, handle, rootId);
    else m_shares.FillGroupTree(folderIndex, handle, rootId);
    m_tree->scrollToItem(node);
    if (!node->isExpanded()) node->setExpanded(true);
    // This does not emit itemClicked, so OnTreeClick does not run and no second selection reaches
    // the controller.
    m_tree->setCurrentItem(node);
    m_selected = node;
}

// ---- rows ---------------------------------------------------------------------------------------

void CDlgSharePage::InsertRow(CFileDropListCtrl* list, const ShareRowText& row) {
    // Made once, on the first row, when the application object that icons need already exists.
    static const QIcon folderIcon = QFileIconProvider().icon(QFileIconProvider::Folder);
    auto* item = new QTreeWidgetItem;
    const QString name = Q(row.name);
    item->setIcon(0, row.folder ? folderIcon : DiskFileIcon(name));
    item->setText(0, name);
    item->setText(1, row.folder ? QString() : Q(row.size));
    item->setText(2, Q(row.sharer));
    item->setText(3, Q(row.time));
    item->setData(0, kDataRole, row.index);
    list->addTopLevelItem(item);
    // The row must be in the list already, as its number is the count less one. The flags offer
    // the download for files only and the copy only for shares that are not the user's own, the
    // same split RowMenu makes.
    list->CreateRowButtons(list->RowCount() - 1, 4, !row.folder, !m_shares.IsMyShare(row.index));
}

// Looks in the main list only, so the two update methods below leave search results as they are.
int CDlgSharePage::FindRowByIndex(int index) const {
    for (int i = 0; i < m_main->RowCount(); ++i)
        if (Data(m_main->topLevelItem(i)) == index) return i;
    return -1;
}

// Takes effect only while the folder concerned is the selected node. Adding a row that is there,
// or removing one that is not, does nothing, so a repeated notice cannot double a row.
void CDlgSharePage::UpdateShareRow(const ShareRowText& row, int currentFolder, bool add) {
    if (!m_selected || Data(m_selected) != currentFolder) return;
    const int at = FindRowByIndex(row.index);
    if (at < 0 && add) InsertShareRow(row);
    else if (at >= 0 && !add) m_main->DeleteRow(at);
}

// The counterpart of UpdateShareRow for shares directly under a root, where a folder appears
// twice: as a child node in the tree and as a row in the list. Both are looked up first, and each
// is added or removed on its own.
void CDlgSharePage::UpdateRootRow(const ShareRowText& row, uint32_t rootId, bool add) {
    if (!m_selected || m_selected->data(0, kDataRole).toULongLong() != rootId) return;
    QTreeWidgetItem* root = FindRootNode(rootId);
    QTreeWidgetItem* child = nullptr;
    if (root)
        for (int i = 0; i < root->childCount() && !child; ++i)
            if (Data(root->child(i)) == row.index) child = root->child(i);
    const int at = FindRowByIndex(row.index);
    if (!add) {
        // Deleting an item also takes it out of its parent, and deleting null is harmless when the
        // share had no node.
        delete child;
        if (at >= 0) m_main->DeleteRow(at);
        return;
    }
    if (!child && row.folder && root) {
        auto* node = reinterpret_cast<QTreeWidgetItem*>(InsertFolderNode(reinterpret_cast<intptr_t>(root), row.name, row.index));
        if (node) m_tree->scrollToItem(node);
    }
    if (at < 0) InsertShareRow(row);
}

void CDlgSharePage::ShowSearch(bool on) {
    // ActiveList goes by this flag, so it has to change together with the visibility of the lists.
    m_searchShown = on;
    m_main->setVisible(!on);
    m_search->setVisible(on);
}

// ---- placement and paint ------------------------------------------------------------------------

void CDlgSharePage::RelayoutPage() {
    if (!m_title) return;
    // With the splitter at x 150 and 4 wide, title and tree are 140 wide from x 5, and the lists
    // start at x 156. In a page 600 wide the lists get 600 - 154 - 4 = 442.
    const QRect s = m_splitter->geometry();
    const int right = s.x() + s.width();
    m_title->setGeometry(5, 5, std::max(0, s.x() - 10), 26);
    m_tree->setGeometry(5, 34, std::max(0, s.x() - 10), std::max(0, s.height() - 35));
    for (CFileDropListCtrl* list : {m_main, m_search}) {
        list->setGeometry(right + 2, s.y(), std::max(0, width() - right - 4), s.height());
        // The name column takes what the other four leave, but at least 40: with 442 in all and
        // 393 fixed it gets 49, and with 420 fixed it gets 40 instead of 22.
        list->setColumnWidth(0, std::max(40, width() - right - 4 - FixedColumnsWidth(list)));
    }
}

int CDlgSharePage::FixedColumnsWidth(const CFileDropListCtrl* list) {
    int sum = 0;
    for (int c = 1; c < 5; ++c) sum += list->columnWidth(c);
    return sum;
}

void CDlgSharePage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The new height has to reach the splitter first, because RelayoutPage copies it to the tree
    // and lists.
    m_splitter->setGeometry(kSplitterX, 0, 4, height());
    RelayoutPage();
}

void CDlgSharePage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // The band is 2 pixels wider than the splitter on either side, which fills the gap up to the
    // lists.
    p.fillRect(m_splitter->geometry().adjusted(-2, 0, 2, 0), QColor(220, 237, 253));
}

bool CDlgSharePage::OnSplitterMoved() {
    RelayoutPage();
    return true;
}

bool CDlgSharePage::event(QEvent* e) {
    if (const auto* m = qzui::AsMessage(e); m && m->msg == qzui::WM_SPLITTERMOVED) return OnSplitterMoved();
    return QWidget::event(e);
}

bool CDlgSharePage::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter acts on the selected list row even when the tree has the focus. Returning true
            // keeps this key, and Escape below, from the watched control.
            OnListDblClk();
            return true;
        }
        if (key == Qt::Key_Escape) return true;
    }
    return QWidget::eventFilter(watched, e);
}

// ---- the user's actions -------------------------------------------------------------------------

void CDlgSharePage::SelectOperation(uint32_t root, int folderIndex) {
    // SelectColleague takes the root first, the other two take the folder first.
    if (m_kind.showType == 1) m_shares.SelectColleague(root, folderIndex);
    else if (m_kind.showType == 2) m_shares.SelectDepart(folderIndex, root);
    else m_shares.SelectGroup(folderIndex, root);
}

void CDlgSharePage::OnTreeClick(QTreeWidgetItem* node) {
    if (!node) return;
    if (node == m_selected) {
        node->setExpanded(!node->isExpanded());
        return;
    }
    m_tree->setCurrentItem(node);
    m_selected = node;
    const bool top = !node->parent();
    const uint32_t root = top ? uint32_t(node->data(0, kDataRole).toULongLong()) : GetRootNodeData(node);
    // A top node stands for folder 0, because its stored value is a root id and not an index. The
    // refresh comes after the selection since CurrentFolder reads the controller's own field.
    SelectOperation(root, top ? 0 : Data(node));
    m_shares.RefreshShareView(m_kind.showType, CurrentFolder());
}

int CDlgSharePage::CurrentFolder() const {
    return m_kind.showType == 1   ? m_shares.m_colleagueFolder
           : m_kind.showType == 2 ? m_shares.m_departFolder
                                  : m_shares.m_groupFolder;
}

// Gives the row in the visible list, or -1 when nothing is selected; callers stop on a negative
// row.
int CDlgSharePage::SelectedRow() const {
    CFileDropListCtrl* list = ActiveList();
    const QList<QTreeWidgetItem*> picked = list->selectedItems();
    if (!picked.isEmpty()) return list->indexOfTopLevelItem(picked.front());
    return list->currentItem() && list->currentItem()->isSelected() ? list->indexOfTopLevelItem(list->currentItem()) : -1;
}

void CDlgSharePage::OnListDblClk() {
    const int row = SelectedRow();
    if (row < 0) return;
    QTreeWidgetItem* item = ActiveList()->topLevelItem(row);
    const int index = Data(item);
    if (m_shares.IsFileShare(index)) {
        // A file that opens is done with; otherwise the user is asked whether to download it.
        // Without a prompt there is no download.
        if (m_shares.OpenShareFile(index)) return;
        if (m_prompt && m_prompt->MessageBox(u"是否下载该文件", kCaption, IDiskPrompt::kYesNo) == IDiskPrompt::kIdYes)
            m_shares.DownloadShareFile(item->text(0).toStdU16String(), index);
        return;
    }
    tagCloudShareInfo info;
    if (m_shares.Table().GetInfoByIndex(index, info) == 0) return;
    // The root of a colleague share is the sharing user's id; for departments and groups it is
    // friendId.
    SelectOperation(m_kind.showType == 1 ? info.userId : info.friendId, index);
    // The folder's content goes into the main list, so a folder opened from the search results has
    // to bring that list back.
    ShowSearch(false);
    // What is inside comes from the server, as for a click on the folder's node: a folder
    // never opened before has nothing stored yet.
    m_shares.RefreshShareView(m_kind.showType, CurrentFolder());
}

// A row outside the list gives an empty menu, and so does a folder the user shared, since neither
// condition holds.
PaneMenu CDlgSharePage::RowMenu(int row) const {
    PaneMenu entries;
    QTreeWidgetItem* item = row >= 0 ? ActiveList()->topLevelItem(row) : nullptr;
    if (!item) return entries;
    const int index = Data(item);
    if (m_shares.IsFileShare(index)) entries.push_back({1, QStringLiteral("下载"), 0, true});
    if (!m_shares.IsMyShare(index)) entries.push_back({2, QStringLiteral("转到我的网盘"), 8, true});
    return entries;
}

void CDlgSharePage::OnListRClick(const QPoint& at) {
    const int row = SelectedRow();
    if (row < 0) return;
    RunRowCommand(row, RunPaneMenu(RowMenu(row), m_menuIcons, m_tracker, at));
}

// Commands other than 1 and 2 do nothing. The download starts at once here, while the row button
// in OnRowButton asks first.
void CDlgSharePage::RunRowCommand(int row, int command) {
    QTreeWidgetItem* item = ActiveList()->topLevelItem(row);
    if (!item) return;
    const int index = Data(item);
    if (command == 1) m_shares.DownloadShareFile(item->text(0).toStdU16String(), index);
    else if (command == 2 && m_copy) m_copy(index);
}

// The row counts in the visible list. Both actions need a yes from the prompt, so without a prompt
// neither runs; true only says that the row exists.
bool CDlgSharePage::OnRowButton(int row, int slot) {
    QTreeWidgetItem* item = ActiveList()->topLevelItem(row);
    if (!item) return false;
    const int index = Data(item);
    if (slot == 0) {
        if (m_prompt && m_prompt->MessageBox(u"是否下载该文件", kCaption, IDiskPrompt::kYesNo) == IDiskPrompt::kIdYes)
            m_shares.DownloadShareFile(item->text(0).toStdU16String(), index);
    } else if (slot == 1) {
        if (m_prompt && m_prompt->MessageBox(u"是否把该文件转到我的网盘", kCaption, IDiskPrompt::kYesNo) ==
                            IDiskPrompt::kIdYes && m_copy)
            m_copy(index);
    }
    return true;
}
