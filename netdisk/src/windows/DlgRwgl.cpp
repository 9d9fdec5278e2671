/*
 * Shows running uploads, running downloads and finished downloads as three lists, with a tree to
 * switch between them. The numbers 0, 1 and 2 mean the same view in the heading tables, the tree
 * items, m_lists and m_view, so their order must stay in step. Rows of running transfers carry a
 * channel number and finished rows a file id, and both button handling and removal rely on that. A
 * one-second timer refreshes the percentages while transfers are listed. The finished list is
 * filled from the database when ShowView first runs.
 */
#include "DlgRwgl.h"

#include <QFileIconProvider>
#include <QHash>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeDatabase>
#include <QPainter>

#include "qzbase/QZText.h"
#include "qzcloud/DiskPath.h"
#include "qzcloud/QZCloudDB.h"
#include "qzcloud/QZCloudFileTrans.h"
#include "qzplatform/HiddenWindow.h"
#include "qzui/QZSkin.h"

namespace {

// The first index is the view, the second the column. Each key is paired with the text at the same
// place in kHeadingTexts, so both tables must be changed together.
const char* const kHeadings[3][3] = {
    {"qzcloud.rwgl.uplist", "qzcloud.rwgl.upprogress", "qzcloud.rwgl.operate"},
    {"qzcloud.rwgl.downlist", "qzcloud.rwgl.downprogress", "qzcloud.rwgl.operate"},
    {"qzcloud.rwgl.donelist", "qzcloud.rwgl.size", "qzcloud.rwgl.operate"},
};
const char16_t* const kHeadingTexts[3][3] = {
    {u"上传列表：名称", u"上传进度", u"操作"},
    {u"下载列表：名称", u"下载进度", u"操作"},
    {u"已下载列表：名称", u"大小", u"操作"},
};

}  // namespace

QIcon DiskFileIcon(const QString& name) {
    // One look-up per extension (UI thread only), as a system image list keeps them.
    static QHash<QString, QIcon> byExtension;
    // The key is the lower-case part after the last dot: "a.tar.GZ" gives "gz". Names without a
    // dot share the empty key.
    const int dot = name.lastIndexOf(u'.');
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    auto cached = byExtension.constFind(ext);
    if (cached != byExtension.constEnd()) return *cached;
    // MatchExtension decides by the name alone, so the file need not exist on this machine. A
    // theme may lack the icon, hence the two fallbacks below.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) icon = QFileIconProvider().icon(QFileIconProvider::File);
    byExtension.insert(ext, icon);
    return icon;
}

CDlgRwgl::CDlgRwgl(CQZCloudDB* db, QZCloudFileTrans* trans, QWidget* parent)
    : QWidget(parent), m_db(db), m_trans(trans), m_title(new CMPngBtn(this)), m_tree(new QTreeWidget(this)),
      m_splitter(new CHXSplitter(this)) {
    setObjectName(QStringLiteral("2019"));
    setAutoFillBackground(false);
    m_title->setObjectName(QStringLiteral("2024"));
    m_title->setText(DiskText("qzcloud.rwgl.title", QStringLiteral("任务类型")));
    m_title->SetImages(DiskAppFile(QStringLiteral("Res/disk/tab_rwgl.png")),
                       DiskAppFile(QStringLiteral("Res/disk/tab_bg_c.png")));
    m_tree->setObjectName(QStringLiteral("2025"));
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setIndentation(8);
    m_tree->setIconSize(QSize(16, 16));
    m_tree->setStyleSheet(QStringLiteral("QTreeView::item { height: 20px; }"));
    const char* keys[3] = {"qzcloud.rwgl.uploading", "qzcloud.rwgl.downloading", "qzcloud.rwgl.done"};
    const char16_t* texts[3] = {u"正在上传", u"正在下载", u"已下载"};
    for (int i = 0; i < 3; ++i) {
        auto* item = new QTreeWidgetItem(m_tree);
        item->setText(0, DiskText(keys[i], QString::fromUtf16(texts[i])));
        // The click handler below passes this number to ShowView as the view.
        item->setData(0, Qt::UserRole, i);
    }
    connect(m_tree, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { ShowView(item->data(0, Qt::UserRole).toInt()); });
    m_splitter->setObjectName(QStringLiteral("2041"));
    const int ids[3] = {2032, 2033, 2030};
    for (int v = 0; v < 3; ++v) {
        auto* list = new CFileDropListCtrl(this);
        m_lists[v] = list;
        list->setObjectName(QString::number(ids[v]));
        list->setColumnCount(3);
        QStringList headings;
        for (int c = 0; c < 3; ++c) headings << DiskText(kHeadings[v][c], QString::fromUtf16(kHeadingTexts[v][c]));
        list->setHeaderLabels(headings);
        list->setColumnWidth(0, 120);
        list->setColumnWidth(1, 226);
        list->setColumnWidth(2, 94);
        list->SetDropMode(0);
        list->setAcceptDrops(false);
        list->viewport()->setAcceptDrops(false);
        m_splitter->AddRightWnd(list);
        if (v != 0) list->hide();
    }
    const QString cancel = DiskAppFile(QStringLiteral("Res/disk/qx.png"));
    // The slot numbers set here are the ones OnCellButton switches on: slot 0 cancels in the two
    // transfer lists, while slots 0, 1 and 2 open, locate and delete in the finished list.
    m_lists[0]->SetButtonSlot(0, cancel, cancel, {}, 80, {}, DiskText("qzcloud.rwgl.cancelup", QStringLiteral("取消上传")));
    m_lists[1]->SetButtonSlot(0, cancel, cancel, {}, 80, {}, DiskText("qzcloud.rwgl.canceldown", QStringLiteral("取消下载")));
    m_lists[2]->SetButtonSlot(0, DiskAppFile(QStringLiteral("Res/disk/dkwj.png")),
                              DiskAppFile(QStringLiteral("Res/disk/dkwj_h.png")), {}, 16,
                              DiskText("qzcloud.rwgl.open", QStringLiteral("打开文件")), {});
    m_lists[2]->SetButtonSlot(1, DiskAppFile(QStringLiteral("Res/disk/dkwjszd.png")),
                              DiskAppFile(QStringLiteral("Res/disk/dkwjszd_h.png")), {}, 16,
                              DiskText("qzcloud.rwgl.openfolder", QStringLiteral("打开文件所在地")), {});
    m_lists[2]->SetButtonSlot(2, DiskAppFile(QStringLiteral("Res/disk/delete.png")),
                              DiskAppFile(QStringLiteral("Res/disk/delete_h.png")), {}, 16,
                              DiskText("qzcloud.rwgl.delete", QStringLiteral("删除")), {});
    connect(m_lists[2], &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (m_view == 2) OpenFinished(m_lists[2]->indexOfTopLevelItem(item));
    });
    m_splitter->AddLeftWnd(m_tree);
    m_splitter->AddLeftWnd(m_title);
    resize(700, 400);
}

CDlgRwgl::~CDlgRwgl() = default;

// The icons for the tree begin at index 2 of the list. A shorter list is accepted: with four
// icons, the first two items get one and the third keeps what it had.
void CDlgRwgl::SetTreeIcons(const QList<QIcon>& icons) {
    for (int i = 0; i < 3 && i + 2 < icons.size(); ++i) m_tree->topLevelItem(i)->setIcon(0, icons[i + 2]);
}

// An unknown size of 0 gives 0 instead of a division by zero, and done is capped at size: 300 of
// 200 gives 100. The division rounds down, so 999 of 1000 is still 99 and 100 appears when
// everything is done.
int CDlgRwgl::Percent(uint64_t done, uint64_t size) {
    if (size == 0) return 0;
    return static_cast<int>(std::min<uint64_t>(done, size) * 100 / size);
}

namespace {

// A row with the name's icon, the name, the second column's text and its data, and its buttons.
void AppendRow(CFileDropListCtrl* list, const QString& name, const QString& text, uint32_t data) {
    auto* item = new QTreeWidgetItem;
    item->setIcon(0, DiskFileIcon(name));
    item->setText(0, name);
    item->setText(1, text);
    item->setData(0, Qt::UserRole, data);
    list->addTopLevelItem(item);
    // The buttons are made after the item is in the list, because the row is addressed by its
    // index, which is now the last one.
    list->CreateRowButtons(list->RowCount() - 1, 2, true, true);
}

}  // namespace

void CDlgRwgl::AddRunningRow(CFileDropListCtrl* list, const QString& name, const QString& progress, uint32_t channel) {
    AppendRow(list, name, progress, channel);
    // A running timer is left alone; restarting it for each new row would push the next refresh
    // back.
    if (!m_timer.isActive()) m_timer.start(1000, this);
}

void CDlgRwgl::AddUploadRow(const QString& name, const QString& progress, uint32_t channel) {
    AddRunningRow(m_lists[0], name, progress, channel);
}

void CDlgRwgl::AddDownloadRow(const QString& name, const QString& progress, uint32_t channel) {
    AddRunningRow(m_lists[1], name, progress, channel);
}

// Searches uploads, then downloads, and removes the first row with this channel. The output
// parameter download is written on success alone, so a caller must not read it after false.
bool CDlgRwgl::RemoveTransferRow(uint32_t channel, bool& download) {
    for (int v = 0; v < 2; ++v) {
        CFileDropListCtrl* list = m_lists[v];
        for (int r = 0; r < list->RowCount(); ++r) {
            if (list->topLevelItem(r)->data(0, Qt::UserRole).toUInt() != channel) continue;
            list->DeleteRow(r);
            download = v == 1;
            StopTimerIfIdle();
            return true;
        }
    }
    return false;
}

// Must be called after a transfer row is deleted, so that the timer does not go on with both lists
// empty. AddRunningRow starts it again.
void CDlgRwgl::StopTimerIfIdle() {
    if (m_lists[0]->RowCount() == 0 && m_lists[1]->RowCount() == 0) m_timer.stop();
}

void CDlgRwgl::AddFinishedRow(const QString& name, const QString& size, uint32_t fileId) {
    if (!m_loaded) return;  // the first load from the database brings it
    AppendRow(m_lists[2], name, size, fileId);
    // The count is announced again after each added row, including those added during the first
    // load.
    if (m_db) m_db->NotifyTransCount();
}

// Replaces the placeholder in the translated text, so a count of 5 gives 已下载(5). A translation
// without %d shows no number.
void CDlgRwgl::SetFinishedCount(int count) {
    QTreeWidgetItem* third = m_tree->topLevelItem(2);
    if (!third || third->data(0, Qt::UserRole).toInt() != 2) return;
    third->setText(0, DiskText("qzcloud.rwgl.donecount", QStringLiteral("已下载(%d)")).replace(QStringLiteral("%d"),
                                                                                             QString::number(count)));
}

void CDlgRwgl::ShowView(int view) {
    if (view < 0 || view > 2) view = 0;
    if (!m_loaded) {
        // Has to be set before the rows are added: AddFinishedRow returns at once while it is
        // false, and the load would leave the list empty. It also stays set when loading fails, so
        // the load is tried once.
        m_loaded = true;
        std::vector<tagCloudTransInfo> rows;
        if (m_db && m_db->LoadTransList(rows))
            for (const tagCloudTransInfo& r : rows)
                AddFinishedRow(QString::fromStdString(r.name), QString::fromStdU16String(FormatFileSize(r.size)),
                               r.fileId);
        // Needed even after the loop, as an empty list has announced no count yet.
        if (m_db) m_db->NotifyTransCount();
    }
    m_view = view;
    m_tree->setCurrentItem(m_tree->topLevelItem(view));
    for (int v = 0; v < 3; ++v) m_lists[v]->setVisible(v == view);
}

void CDlgRwgl::UpdateProgress() {
    for (int v = 0; v < 2; ++v) {
        CFileDropListCtrl* list = m_lists[v];
        for (int r = 0; r < list->RowCount(); ++r) {
            QTreeWidgetItem* item = list->topLevelItem(r);
            const uint32_t channel = item->data(0, Qt::UserRole).toUInt();
            int percent = 0;
            if (m_trans) {
                const std::optional<tagFileTransItem> running = m_trans->FindTransChannel(channel);
                // The size comes in two 32-bit halves: a high half of 1 and a low half of 0 make
                // 4294967296 bytes. The cast comes before the shift, since shifting a 32-bit value
                // by 32 is undefined.
                const uint64_t size = running ? (uint64_t(running->sizeHigh) << 32 | running->size) : 0;
                uint32_t done = 0;
                float rate = 0;
                // A channel that is not found, has no size or reports no progress is shown as 0%.
                if (size > 0 && m_trans->Manager() && m_trans->Manager()->GetFileProcess(channel, done, rate))
                    percent = Percent(done, size);
            }
            item->setText(1, QStringLiteral("%1%").arg(percent));
        }
    }
}

// Returns an empty string if the row or the database is missing, or if the look-up leaves the path
// unset. The md5 is fetched because the call requires it and is then dropped.
std::string CDlgRwgl::LocalPath(int row) const {
    QTreeWidgetItem* item = m_lists[2]->topLevelItem(row);
    std::string path, md5;
    if (item && m_db) m_db->GetTransLocalPath(item->data(0, Qt::UserRole).toUInt(), path, md5);
    return path;
}

void CDlgRwgl::OpenFinished(int row) {
    const std::string path = LocalPath(row);
    if (path.empty()) return;
    // The file may have been moved or deleted since the download, so the user gets a message
    // instead of a failed open.
    if (!QFileInfo::exists(QString::fromStdString(path))) {
        const QString text = DiskText("imgroup.dlgmsgview.filenotexist", QStringLiteral("文件不存在"));
        if (m_message) m_message(text, QStringLiteral("QZ云网盘"));
        return;
    }
    ShellOpenFile(QZ_Base::Utf8ToUnicode(path));
}

// The row refers to the list of the current view, so m_view decides both where it is looked up and
// what its number means.
void CDlgRwgl::OnCellButton(int row, int slot) {
    CFileDropListCtrl* list = m_lists[m_view];
    QTreeWidgetItem* item = list->topLevelItem(row);
    if (!item) return;
    const uint32_t data = item->data(0, Qt::UserRole).toUInt();
    if (m_view == 0) {
        // The row is not deleted here; RemoveTransferRow takes it out by channel.
        if (slot == 0 && m_trans) m_trans->CloseUpLoadFile(data, true);
        return;
    }
    if (m_view == 1) {
        if (slot == 0 && m_trans) m_trans->CloseDownLoadFile(data, true);
        return;
    }
    // Read before slot 2 deletes the row, since the file id that leads to the path is stored in
    // that row.
    const std::string path = LocalPath(row);
    if (slot == 0) {
        OpenFinished(row);
    } else if (slot == 1) {
        if (!path.empty()) LocateFileInExplorer(QZ_Base::Utf8ToUnicode(path));
    } else if (slot == 2) {
        if (m_db) m_db->DeleteTransItem(path);
        list->DeleteRow(row);
        if (m_db) m_db->NotifyTransCount();
    }
}

bool CDlgRwgl::event(QEvent* e) {
    if (e->type() == qzplat::CMessageEvent::TypeFor(WM_DISK_CELLBUTTON)) {
        auto* m = static_cast<qzplat::CMessageEvent*>(e);
        if (m->msg == WM_DISK_CELLBUTTON && m->lParam) {
            const auto* b = reinterpret_cast<const CButtonEx*>(m->lParam);
            // Row and slot are passed by value and b is not used afterwards, because the handler
            // may delete the very row the button belongs to.
            OnCellButton(b->row, b->slot);
            return true;
        }
    }
    return QWidget::event(e);
}

void CDlgRwgl::timerEvent(QTimerEvent* e) {
    if (e->timerId() == m_timer.timerId()) UpdateProgress();
    QWidget::timerEvent(e);
}

void CDlgRwgl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // Widens the 4-pixel splitter by 2 on either side, filling the gaps that Layout leaves beside
    // it.
    p.fillRect(m_splitter->geometry().adjusted(-2, 0, 2, 0), QColor(220, 237, 253));
}

void CDlgRwgl::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The splitter is placed first because Layout derives the other positions from its geometry.
    m_splitter->setGeometry(150, 0, 4, height());
    Layout();
}

// At 700 by 400 the splitter covers x 150 to 153, so the title and tree are 140 wide and the lists
// start at 156 with a width of 542. Column 0 then gets 222 minus the frame, and never less than
// 60.
void CDlgRwgl::Layout() {
    const QRect s = m_splitter->geometry();
    m_title->setGeometry(5, 5, s.left() - 10, 26);
    m_tree->setGeometry(5, 34, s.left() - 10, s.height() - 35);
    for (CFileDropListCtrl* list : m_lists) {
        list->setGeometry(s.right() + 3, s.top(), width() - 2 - (s.right() + 3), s.height());
        // Column 0 takes what the other two (320 pixels) leave of the list's inside.
        list->setColumnWidth(0, std::max(60, list->width() - 2 * list->frameWidth() - 320));
    }
}

// Enter opens the current finished download. Enter and Escape are not handed to the base class in
// any view, so they stay accepted and do not travel on to the parent window.
void CDlgRwgl::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (m_view == 2) {
            if (QTreeWidgetItem* item = m_lists[2]->currentItem()) OpenFinished(m_lists[2]->indexOfTopLevelItem(item));
        }
        return;
    }
    if (e->key() == Qt::Key_Escape) return;
    QWidget::keyPressEvent(e);
}
