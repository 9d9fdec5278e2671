/*
 * Collects version or log records sent as messages and shows them in a list from which one version
 * can be saved or restored. Messages from another thread are carried to the dialog's own thread,
 * where the derived dialog gathers the records and rebuilds the rows when its end message comes. A
 * click copies the row's record into m_selected, and the buttons, the double click and the row
 * menu all act on that copy through the disk controller. BuildFrame has to run before rows can be
 * shown, because it creates the list.
 */
#include "DlgHistory.h"

#include <QHeaderView>
#include <QThread>

#include <optional>
#include <set>

#include "qzcloud/DiskCtrl.h"
#include "qzcloud/DiskPath.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/XPButton.h"

namespace {

QString U8(const std::string& s) { return QString::fromUtf8(s.data(), int(s.size())); }

}  // namespace

// ---- the shared frame ----------------------------------------------------------------------------

CDlgDiskLog::CDlgDiskLog(unsigned templateId, CDiskCtrl& ctrl, IDiskPrompt* prompt, QWidget* parent)
    : CQZDlgEx(templateId, parent), m_ctrl(ctrl), m_prompt(prompt) {}

CDlgDiskLog::~CDlgDiskLog() = default;

bool CDlgDiskLog::OnInitDialog() {
    SetSysbtnStyle(257);
    SetTitleImage(4096);
    return CQZDlgEx::OnInitDialog();
}

void CDlgDiskLog::BuildFrame(const QString& title, const QStringList& headings, const std::vector<int>& widths) {
    setWindowTitle(title);
    resize(500, 400);
    m_list = new CFileDropListCtrl(this);
    m_list->setColumnCount(int(headings.size()));
    m_list->setHeaderLabels(headings);
    m_list->header()->setDefaultAlignment(Qt::AlignCenter);
    m_list->header()->setSectionsClickable(false);
    for (size_t i = 0; i < widths.size(); ++i) m_list->setColumnWidth(int(i), widths[i]);
    m_list->SetDropMode(0);
    m_list->setGeometry(1, 30, 498, 325);
    connect(m_list, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { ClickRow(m_list->indexOfTopLevelItem(item)); });
    // Selects before downloading, since Download takes no row and works on m_selected.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        ClickRow(m_list->indexOfTopLevelItem(item));
        Download();
    });
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in viewport coordinates, hence the mapping through the viewport. A
    // click below the last row finds no item and opens no menu.
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QTreeWidgetItem* item = m_list->itemAt(at);
        if (item) ShowRowMenu(m_list->indexOfTopLevelItem(item), m_list->viewport()->mapToGlobal(at));
    });
    auto button = [this](const QString& text, int id, int x) {
        auto* b = new CXPButton(this);
        b->setText(text);
        qzui::SetDlgCtrlID(b, id);
        b->setGeometry(x, 365, 75, 25);
        return b;
    };
    m_restore = button(QStringLiteral("还原"), IDC_RESTORE, 205);
    m_download = button(QStringLiteral("下载"), IDC_DOWNLOAD, 290);
    m_ok = button(QStringLiteral("确定"), 1, 375);
}

// Button 1 hides the dialog instead of ending it, so the rows and the selection are still there
// when it is shown again.
bool CDlgDiskLog::OnCommand(int id, int code) {
    switch (id) {
    case 1:
        hide();
        return true;
    case IDC_DOWNLOAD: Download(); return true;
    case IDC_RESTORE: Restore(); return true;
    default: return CQZDlgEx::OnCommand(id, code);
    }
}

void CDlgDiskLog::OnLogMessage(int msg, intptr_t, const void* lParam) {
    // The record is copied at once: a queued call runs after this function has returned, when the
    // sender's lParam may be gone. For other messages lParam is not read at all.
    std::optional<tagCloudItemInfo> record;
    if (lParam && (msg == WM_FILEENTRY || msg == WM_FOLDERENTRY)) record = *static_cast<const tagCloudItemInfo*>(lParam);
    // The lambda owns its copy of the record, and the pointer given to Receive is taken from that
    // copy when the lambda runs. Receive must therefore copy what it wants to keep.
    auto run = [this, msg, record] { Receive(msg, record ? &*record : nullptr); };
    // Queued calls from one thread keep their order, so an end message is handled after the
    // entries sent before it.
    if (QThread::currentThread() == thread())
        run();
    else
        QMetaObject::invokeMethod(this, run, Qt::QueuedConnection);
}

void CDlgDiskLog::ResetList() {
    if (m_list) m_list->DeleteAllRows();
    m_records.clear();
}

// Empties received on both paths, so the next batch starts from nothing. ResetList is virtual and
// also clears what a derived dialog keeps; a caller that still needs such data has to put it aside
// first.
void CDlgDiskLog::Rebuild(std::vector<tagCloudItemInfo>& received) {
    ResetList();
    if (!m_list) {
        received.clear();
        return;
    }
    m_list->setUpdatesEnabled(false);
    int n = int(received.size());
    for (const auto& r : received) {
        auto* item = new QTreeWidgetItem(RowTexts(r, n--));
        for (int c = 0; c < item->columnCount(); ++c) item->setTextAlignment(c, Qt::AlignCenter);
        // The size before the push is the index this record is about to get. ClickRow uses it to
        // go from the row back to the record.
        item->setData(0, Qt::UserRole, int(m_records.size()));
        m_records.push_back(r);
        m_list->addTopLevelItem(item);
    }
    received.clear();
    m_list->setUpdatesEnabled(true);
}

// A row of -1 or past the end yields no item and leaves the selection as it was. The record is
// copied, so clearing m_records does not invalidate m_selected.
void CDlgDiskLog::ClickRow(int row) {
    QTreeWidgetItem* item = m_list ? m_list->topLevelItem(row) : nullptr;
    if (!item) return;
    const int at = item->data(0, Qt::UserRole).toInt();
    if (at >= 0 && at < int(m_records.size())) m_selected = m_records[size_t(at)];
}

// Without a prompt the answer is Cancel, so a question that needs a Yes counts as refused.
int CDlgDiskLog::Message(const char16_t* text, int buttons) {
    return m_prompt ? m_prompt->MessageBox(text, CDiskCtrl::kCaption, buttons) : IDiskPrompt::kIdCancel;
}

// Id 0 stands for no selection. This works because both Receive methods keep records with id 0 out
// of the rows.
bool CDlgDiskLog::FileSelected() {
    if (m_selected.id == 0) {
        Message(u"请选择一个版本", IDiskPrompt::kOk);
        return false;
    }
    if (m_selected.folder) {
        Message(u"请选择文件", IDiskPrompt::kOk);
        return false;
    }
    return true;
}

void CDlgDiskLog::Download() {
    if (FileSelected() && m_list) m_ctrl.SaveVersionAs(U8(m_selected.name).toStdU16String(), m_selected.id);
}

// The order of the tests matters: the question is put to the user after a file is known to be
// selected.
void CDlgDiskLog::Restore() {
    if (!FileSelected() || !m_list || Message(u"确定还原到该版本？", IDiskPrompt::kYesNo) != IDiskPrompt::kIdYes) return;
    RestoreSelected();
}

// Reads m_selected, so the row must be selected before the entries are built. For a folder in
// CDlgFolderLog both entries come out disabled, as its FolderRestorable returns false.
PaneMenuEntry CDlgDiskLog::MenuEntry(int command) const {
    const bool folder = m_selected.folder;
    if (command == 1) return {1, DiskText("qzcloud.log.saveas", QStringLiteral("另存为")), 0, !folder};
    return {2, DiskText("qzcloud.log.restore", QStringLiteral("还原")), 4, !folder || FolderRestorable()};
}

void CDlgDiskLog::ShowRowMenu(int row, const QPoint& at) {
    if (!m_list || !m_list->topLevelItem(row)) return;
    ClickRow(row);
    const PaneMenu entries{MenuEntry(1), MenuEntry(2)};
    const int command = RunPaneMenu(entries, m_menuIcons, m_tracker, at);
    // The enabled flag is tested again on the returned command, so a disabled entry has no effect
    // even if its command comes back.
    if (command == 1 && entries[0].enabled) {
        if (!m_selected.folder) m_ctrl.SaveVersionAs(U8(m_selected.name).toStdU16String(), m_selected.id);
    } else if (command == 2 && entries[1].enabled) {
        if (!m_selected.folder && Message(u"确定还原到该版本？", IDiskPrompt::kYesNo) == IDiskPrompt::kIdYes)
            RestoreSelected();
    }
}

// ---- the versions of a file ----------------------------------------------------------------------

CDlgFileHistory::CDlgFileHistory(CDiskCtrl& ctrl, IDiskPrompt* prompt, QWidget* parent)
    : CDlgDiskLog(IDD, ctrl, prompt, parent) {}

bool CDlgFileHistory::OnInitDialog() {
    CDlgDiskLog::OnInitDialog();
    BuildFrame(DiskText("qzcloud.log.versions", QStringLiteral("文件历史版本")),
               {DiskText("qzcloud.log.number", QStringLiteral("序号")), DiskText("qzcloud.log.filename", QStringLiteral("文件名")),
                DiskText("qzcloud.log.time", QStringLiteral("修改时间")), DiskText("qzcloud.rwgl.size", QStringLiteral("大小"))},
               {75, 180, 140, 100});
    // BuildFrame must have run by now, as it creates m_list; the id is set here because it differs
    // between the two dialogs.
    qzui::SetDlgCtrlID(m_list, IDC_LIST);
    m_status = new CHyperLink(this);
    m_status->SetHasLink(false);
    m_status->SetLinkTextColor(0xFF0000, 0xFF0000);
    m_status->SetLabel(QStringLiteral("正在获取历史版本"));
    m_status->setGeometry(80, 50, 150, 20);
    qzui::SetDlgCtrlID(m_status, IDC_STATUS);
    m_status->hide();
    return true;
}

// Entries wait in m_received and become rows together at WM_FILEEND; until then the list keeps its
// old content.
void CDlgFileHistory::Receive(int msg, const tagCloudItemInfo* record) {
    if (msg == WM_FILEENTRY && record) {
        if (record->id != 0) m_received.push_back(*record);
    } else if (msg == WM_FILEEND) {
        Rebuild(m_received);
    }
}

// The current version shows a label in place of its number, but the number is still used up: with
// three records and the second one current, the rows read 3, 当前版本, 1. SetFileId has to be called
// before the rows are built.
QStringList CDlgFileHistory::RowTexts(const tagCloudItemInfo& r, int number) const {
    return {r.id == m_fileId ? QStringLiteral("当前版本") : QString::number(number), U8(r.name),
            QString::fromStdU16String(FormatTimeText(time_t(r.updateTime))),
            QString::fromStdU16String(FormatFileSize(r.size))};
}

void CDlgFileHistory::RestoreSelected() {
    if (m_fileId != 0) m_ctrl.RecoverVersion(m_selected.id, m_fileId);
}

// ---- the log of a folder -------------------------------------------------------------------------

CDlgFolderLog::CDlgFolderLog(CDiskCtrl& ctrl, IDiskPrompt* prompt, QWidget* parent)
    : CDlgDiskLog(IDD, ctrl, prompt, parent) {}

bool CDlgFolderLog::OnInitDialog() {
    CDlgDiskLog::OnInitDialog();
    BuildFrame(DiskText("qzcloud.log.folderlog", QStringLiteral("文件夹日志")),
               {DiskText("qzcloud.log.number", QStringLiteral("序号")), DiskText("qzcloud.log.name", QStringLiteral("名称")),
                DiskText("qzcloud.log.action", QStringLiteral("操作")), DiskText("qzcloud.log.time", QStringLiteral("修改时间")),
                DiskText("qzcloud.rwgl.size", QStringLiteral("大小"))},
               {50, 175, 50, 145, 75});
    qzui::SetDlgCtrlID(m_list, IDC_LIST);
    return true;
}

void CDlgFolderLog::ResetList() {
    CDlgDiskLog::ResetList();
    m_files.clear();
}

// A file entry is stored twice: in m_received for the rows, and in m_files for the version chain
// that NewestVersion follows. Folder entries go to the rows alone.
void CDlgFolderLog::Receive(int msg, const tagCloudItemInfo* record) {
    if ((msg == WM_FILEENTRY || msg == WM_FOLDERENTRY) && record) {
        if (record->id != 0) m_received.push_back(*record);
        if (msg == WM_FILEENTRY) m_files.push_back(*record);
    } else if (msg == WM_FOLDEREND) {
        // The file entries are kept for restores: the rebuild's reset must not take them.
        std::vector<tagCloudItemInfo> files = std::move(m_files);
        Rebuild(m_received);
        m_files = std::move(files);
    }
}

// A record without a base file counts as created, any other as modified. A size of 0 leaves the
// cell blank.
QStringList CDlgFolderLog::RowTexts(const tagCloudItemInfo& r, int number) const {
    return {QString::number(number), U8(r.name), r.baseFileId == 0 ? QStringLiteral("创建") : QStringLiteral("修改"),
            QString::fromStdU16String(FormatTimeText(time_t(r.updateTime))),
            r.size == 0 ? QString() : QString::fromStdU16String(FormatFileSize(r.size))};
}

// Follows baseFileId links forward. With entries 11 (base 10) and 12 (base 11), id 10 leads to 11,
// then 12, and 12 is returned as nothing is based on it. An id without successors comes back
// unchanged.
uint32_t CDlgFolderLog::NewestVersion(uint32_t id) const {
    // A chain that comes back to itself ends where it would repeat.
    std::set<uint32_t> seen{id};
    // Each step scans from the start again, so the entries may have arrived in any order. If 11 is
    // based on 10 and 10 on 11, a start at 10 moves to 11, meets 10 again and returns 11.
    for (bool moved = true; moved;) {
        moved = false;
        for (const auto& f : m_files) {
            if (f.baseFileId == id && f.id != 0) {
                if (!seen.insert(f.id).second) return id;
                id = f.id;
                moved = true;
                break;
            }
        }
    }
    return id;
}

// If the chain ends at the selected record itself, there is nothing newer to replace and the user
// is told so.
void CDlgFolderLog::RestoreSelected() {
    const uint32_t newest = NewestVersion(m_selected.id);
    if (newest == m_selected.id) {
        Message(u"该文件版本是最新版本", IDiskPrompt::kOk);
        return;
    }
    if (newest != 0) m_ctrl.RecoverVersion(m_selected.id, newest);
}
