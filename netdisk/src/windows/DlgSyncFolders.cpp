/*
 * Holds three dialogs around cloud folders: one picks the target folder for a copy, one ties a
 * cloud folder to a local directory, and one changes the local directories of folders already
 * synchronised. Button clicks arrive in OnCommand by control id, where 1 confirms and 2 cancels,
 * and the same numbers go to EndDialog. The first two hand their result to a callback before they
 * close, while the third edits its m_folders entries in place. Data for a dialog is set from
 * outside, and most controls are made in OnInitDialog.
 */
#include "DlgSyncFolders.h"

#include <QFileInfo>
#include <QHeaderView>

#include "DiskControls.h"
#include "qzbase/QZText.h"
#include "qzcloud/DiskCtrl.h"
#include "qzcloud/DiskPath.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/XPButton.h"

namespace {

constexpr const char16_t* kCaption = u"QZ云网盘";

// A click sends the button's command to the dialog (OnCommand) by itself.
CXPButton* Button(QWidget* parent, const QString& text, int id) {
    auto* b = new CXPButton(parent);
    b->setText(text);
    qzui::SetDlgCtrlID(b, id);
    return b;
}

QString U8(const std::string& s) { return QString::fromUtf8(s.data(), int(s.size())); }

// The path without one trailing separator.
QString TrimOne(QString path) {
    // "D:\work\" becomes "D:\work", so LocalCopy does not double the separator. A lone "/" stays,
    // as cutting it would leave an empty path, which the callers take for no choice.
    if (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\'))) path.chop(1);
    return path;
}

QString LocalCopy(const QString& parent, const QString& name) { return parent + u'/' + name; }

}  // namespace

// ---- the folder picker -----------------------------------------------------------------------

CDlgAddToDisk::CDlgAddToDisk(Report report, QWidget* parent)
    : CQZDlgEx(IDD, parent), m_report(std::move(report)), m_tree(new QTreeWidget(this)) {
    m_tree->setHeaderHidden(true);
    m_tree->setIndentation(8);
    qzui::SetDlgCtrlID(m_tree, IDC_TREE);
    // The root item exists from construction on, so folders can be inserted before OnInitDialog
    // runs. Its folder id is 0.
    m_root = new QTreeWidgetItem(m_tree);
    m_root->setText(0, DiskText("qzcloud.left.root", QStringLiteral("我的网盘文件")));
    m_root->setData(0, kFolderRole, 0u);
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { ClickItem(item); });
}

bool CDlgAddToDisk::OnInitDialog() {
    SetSysbtnStyle(256);
    SetTitleImage(4096);
    setWindowTitle(DiskText("qzcloud.addtodisk.title", QStringLiteral("转到我的网盘")));
    CQZDlgEx::OnInitDialog();
    m_ok = Button(this, DiskText("idbtnok", QStringLiteral("确定")), 1);
    m_cancel = Button(this, DiskText("idbtncancel", QStringLiteral("取消")), 2);
    resize(300, 360);
    // Called directly because Qt holds back the resize event of a hidden widget, and the buttons
    // have only just been made.
    Place();
    m_root->setExpanded(true);
    return true;
}

void CDlgAddToDisk::Place() {
    m_tree->setGeometry(15, 40, width() - 30, height() - 90);
    // The buttons come later than the tree, in OnInitDialog, and a resize may arrive before that.
    if (m_ok) m_ok->setGeometry(width() - 170, height() - 35, 70, 25);
    if (m_cancel) m_cancel->setGeometry(width() - 85, height() - 35, 70, 25);
}

void CDlgAddToDisk::resizeEvent(QResizeEvent* e) {
    CQZDlgEx::resizeEvent(e);
    Place();
}

// A null parent puts the folder under the root. The returned item can be the parent for the next
// level, so a tree is built from the top down.
QTreeWidgetItem* CDlgAddToDisk::InsertFolderItem(QTreeWidgetItem* parent, const QString& name, uint32_t folderId) {
    auto* item = new QTreeWidgetItem(parent ? parent : m_root);
    item->setText(0, name);
    item->setData(0, kFolderRole, folderId);
    return item;
}

// Keeps the root item but deletes everything below it, so item pointers from InsertFolderItem are
// invalid afterwards.
void CDlgAddToDisk::ClearFolders() { qDeleteAll(m_root->takeChildren()); }

void CDlgAddToDisk::ClickItem(QTreeWidgetItem* item) {
    if (item) m_chosen = item->data(0, kFolderRole).toUInt();
}

bool CDlgAddToDisk::OnCommand(int id, int code) {
    if (id == 1) {
        // Without a click the folder chosen before (the root at first) goes.
        if (m_report) m_report(m_chosen, m_shareIndex);
        EndDialog(1);
        hide();
        return true;
    }
    if (id == 2) {
        EndDialog(2);
        hide();
        return true;
    }
    return CQZDlgEx::OnCommand(id, code);
}

// ---- binding a folder ------------------------------------------------------------------------

CDlgAddToSyn::CDlgAddToSyn(IDiskPrompt* prompt, Report report, QWidget* parent)
    : CQZDlgEx(IDD, parent), m_prompt(prompt), m_report(std::move(report)) {
    // Made here and not in OnInitDialog, so that SetLocalPath can be used before the dialog is
    // initialised.
    m_edit = new QLineEdit(this);
    m_edit->setEnabled(false);
    qzui::SetDlgCtrlID(m_edit, IDC_PATH);
}

bool CDlgAddToSyn::OnInitDialog() {
    SetSysbtnStyle(256);
    SetTitleImage(4096);
    CQZDlgEx::OnInitDialog();
    resize(435, 200);
    m_text = new QLabel(DiskText("qzcloud.addtosyn.place", QStringLiteral("该同步文件夹放置在:")), this);
    m_text->setGeometry(25, 50, 225, 30);
    m_text->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    m_edit->setGeometry(25, 85, 275, 25);
    m_edit->setTextMargins(0, 3, 0, 0);
    m_browse = Button(this, DiskText("qzcloud.addtosyn.browse", QStringLiteral("浏览")), IDC_BROWSE);
    m_browse->setGeometry(315, 85, 70, 25);
    m_ok = Button(this, DiskText("idbtnok", QStringLiteral("确定")), 1);
    m_ok->setGeometry(width() - 170, height() - 35, 70, 25);
    m_cancel = Button(this, DiskText("idbtncancel", QStringLiteral("取消")), 2);
    m_cancel->setGeometry(width() - 85, height() - 35, 70, 25);
    return true;
}

// Mode 1 makes Ok require a local directory and check or create the folder in it; with another
// mode Ok reports at once. An empty title gives the default one.
void CDlgAddToSyn::SetMode(const QString& title, int mode) {
    m_title = title.isEmpty() ? QStringLiteral("添加同步文件夹") : title;
    setWindowTitle(m_title);
    m_mode = mode;
}

void CDlgAddToSyn::SetLocalPath(const QString& path, bool editable) {
    m_edit->setEnabled(editable);
    m_edit->setText(path);
    // Ok reads the directory from this member.
    m_localParent = path;
}

bool CDlgAddToSyn::OnCommand(int id, int code) {
    switch (id) {
    case 1: Ok(); return true;
    case 2:
        EndDialog(2);
        hide();
        return true;
    case IDC_BROWSE: Browse(); return true;
    default: return CQZDlgEx::OnCommand(id, code);
    }
}

void CDlgAddToSyn::Browse() {
    const QString chosen = m_prompt ? QString::fromStdU16String(m_prompt->FolderDialog()) : QString();
    // An empty answer, or no prompt at all, keeps the earlier directory.
    if (chosen.isEmpty()) return;
    SetLocalPath(TrimOne(chosen), true);
}

// In mode 1 each early return leaves the dialog open and reports nothing, so the user can choose
// again.
void CDlgAddToSyn::Ok() {
    if (m_mode == 1) {
        if (m_localParent.isEmpty()) {
            if (m_prompt)
                m_prompt->MessageBox(u"请选择同步目录!", kCaption, IDiskPrompt::kYesNo);
            return;
        }
        // With the parent "D:/work" and the folder name "docs" this is "D:/work/docs".
        const QString local = LocalCopy(m_localParent, m_folderName);
        if (QFileInfo(local).isDir()) {
            // Syncing into a directory that already exists needs an explicit yes; a missing prompt
            // counts as no.
            if (!m_prompt ||
                m_prompt->MessageBox(u"已存在该文件夹,是否同步到该文件夹?", kCaption, IDiskPrompt::kYesNo) !=
                    IDiskPrompt::kIdYes)
                return;
        } else {
            CreateFolder(local.toStdU16String());
        }
    }
    SyncFolderChoice choice;
    choice.folderId = m_folderId;
    // The parent goes out, not the joined path: "D:/work" in the example, to which the folder's
    // name still has to be added.
    choice.localParent = m_localParent.toStdU16String();
    // The second argument tells the callback whether the local folder was handled here (1) or not
    // (0).
    if (m_report) m_report(choice, m_mode == 1 ? 1 : 0);
    EndDialog(1);
    hide();
}

// ---- managing the synchronised folders -------------------------------------------------------

CDlgSetSyncFolder::CDlgSetSyncFolder(IDiskPrompt* prompt, QWidget* parent) : CQZDlgEx(IDD, parent), m_prompt(prompt) {}

// The path of a folder is its local parent directory. The test for empty matters because joining
// would otherwise give "/name" and look in the root of the file system.
bool CDlgSetSyncFolder::LocalCopyExists(const tagCloudItemInfo& folder) {
    return !folder.path.empty() && QFileInfo(LocalCopy(U8(folder.path), U8(folder.name))).isDir();
}

bool CDlgSetSyncFolder::OnInitDialog() {
    SetSysbtnStyle(256);
    SetTitleImage(4096);
    setWindowTitle(DiskText("qzcloud.setsync.title", QStringLiteral("管理同步文件夹")));
    CQZDlgEx::OnInitDialog();
    resize(415, 385);
    m_list = new QTreeWidget(this);
    m_list->setHeaderHidden(true);
    m_list->setRootIsDecorated(false);
    m_list->setIconSize(QSize(32, 32));
    m_list->setGeometry(15, 75, width() - 30, 190);
    qzui::SetDlgCtrlID(m_list, IDC_LIST);
    m_ok = Button(this, DiskText("idbtnok", QStringLiteral("确定")), 1);
    m_ok->setGeometry(width() - 170, height() - 35, 70, 25);
    m_cancel = Button(this, DiskText("idbtncancel", QStringLiteral("取消")), 2);
    m_cancel->setGeometry(width() - 85, height() - 35, 70, 25);
    m_browse = Button(this, DiskText("qzcloud.addtosyn.browse", QStringLiteral("浏览")), IDC_BROWSE);
    m_browse->setGeometry(width() - 85, height() - 100, 70, 25);
    auto* hint = new QLabel(DiskText("qzcloud.setsync.hint", QStringLiteral("提示:选中文件夹进行目录设置")), this);
    hint->setGeometry(15, 45, 200, 25);
    qzui::SetDlgCtrlID(hint, 2057);
    auto* label = new QLabel(DiskText("qzcloud.setsync.dir", QStringLiteral("同步目录:")), this);
    label->setGeometry(15, height() - 95, 70, 25);
    qzui::SetDlgCtrlID(label, 2056);
    for (QLabel* l : {hint, label}) l->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    m_edit = new QLineEdit(this);
    // The edit ends at x 312 and the browse button starts at 415 - 85 = 330; both sit at y 285,
    // below the list's end at 265.
    m_edit->setGeometry(90, height() - 100, 222, 25);
    m_edit->setEnabled(false);
    qzui::SetDlgCtrlID(m_edit, IDC_EDIT);
    // The large marks where the program folder has them, else the tree's small ones.
    auto mark = [](const char* large, const char* small) {
        const QString path = DiskAppFile(QString::fromLatin1(large));
        return QIcon(QFileInfo::exists(path) ? path : DiskAppFile(QString::fromLatin1(small)));
    };
    const QIcon marks[2] = {mark("Res/disk/sync.ico", "Res/disk/small_sync.ico"),
                            mark("Res/disk/synced.ico", "Res/disk/small_synced.ico")};
    // Row n stands for m_folders[n], and both the handler below and Browse rely on that. The list
    // is filled only here, so the folders must be set before and keep their order while the dialog
    // is open.
    for (const auto& f : m_folders) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(0, U8(f.name));
        // The second mark is for folders whose local copy is on the disk at this moment.
        item->setIcon(0, marks[LocalCopyExists(f) ? 1 : 0]);
        item->setData(0, kFolderRole, f.id);
    }
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // The item is null when the list loses its current item; the edit is then cleared.
        const int row = item ? m_list->indexOfTopLevelItem(item) : -1;
        m_edit->setText(row >= 0 && row < int(m_folders.size()) ? U8(m_folders[size_t(row)].path) : QString());
    });
    m_browse->setEnabled(!m_folders.empty());
    move(500, 250);
    return true;
}

bool CDlgSetSyncFolder::OnCommand(int id, int code) {
    switch (id) {
    case 1: EndDialog(1); return true;
    case 2: EndDialog(2); return true;
    case IDC_BROWSE: Browse(); return true;
    default: return CQZDlgEx::OnCommand(id, code);
    }
}

void CDlgSetSyncFolder::Browse() {
    // Gives -1 before the list exists or while no row is current, which leads to the message
    // below.
    const int row = m_list && m_list->currentItem() ? m_list->indexOfTopLevelItem(m_list->currentItem()) : -1;
    if (row < 0 || row >= int(m_folders.size())) {
        if (m_prompt) m_prompt->MessageBox(u"请选择文件夹再设置目录!", kCaption, IDiskPrompt::kOk);
        return;
    }
    const QString chosen = m_prompt ? TrimOne(QString::fromStdU16String(m_prompt->FolderDialog())) : QString();
    if (chosen.isEmpty()) return;
    tagCloudItemInfo& folder = m_folders[size_t(row)];
    // m_prompt needs no test here, since a choice that is not empty can only have come from it. A
    // no leaves both the edit and the stored path unchanged.
    if (QFileInfo(LocalCopy(chosen, U8(folder.name))).isDir() &&
        m_prompt->MessageBox(u"已存在该文件夹,是否同步到该文件夹?", kCaption, IDiskPrompt::kYesNo) !=
            IDiskPrompt::kIdYes)
        return;
    m_edit->setText(chosen);
    // Stored as UTF-8, the form in which U8 reads it back for the edit and LocalCopyExists.
    folder.path = chosen.toStdString();
}
