/*
 * Lets the user place dropped files and folders in a tree of library folders, and hands each
 * placement over as a copy or move job. A worker thread walks the folder roots and queues every
 * folder it finds to the window's thread, which alone creates tree items. The tree collects
 * dropped paths and posts a message, on which the window adds an item and an entry for each path
 * it accepts. Dragging such an item within the tree changes its entry's target. A number stored in
 * each item links it to its path and its entry. Confirming or closing the window joins the worker
 * first.
 */
#include "qzmain/DropFileWindows.h"

#include "qzmain/PageSaveWindows.h"
#include "qzui/EdgeScroll.h"

#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollBar>
#include <QUrl>

#include <set>

#include "MainHelpers.h"
#include "global/DBProcess.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/XPButton.h"

namespace qzmain {

using qzshell::Log;

namespace {
constexpr int kIdTree = 1151, kIdOk = 1186, kIdCancel = 1187, kIdCopy = 1184, kIdCut = 1185;
// The item data under this role is the key into m_paths and m_items; the next role holds the icon
// index, by which IconOf() tells library folders from dropped items.
constexpr int kNumberRole = Qt::UserRole + 1;
constexpr int kIconRole = Qt::UserRole + 2;

QString Text(const char* key) { return CQZSkin::GetInstance()->GetLangTextInfo(QString::fromUtf8(key)); }

// The clock starts at the first call, so only differences between two readings mean anything.
int64_t SteadyMs() {
    static QElapsedTimer t;
    if (!t.isValid()) t.start();
    return t.elapsed();
}

// Removes trailing slashes but leaves a lone "/" as it is. Paths are compared as text in Fill()
// and MoveEntry(), where "/a/b/" and "/a/b" would otherwise count as different.
QString Trimmed(QString path) {
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path;
}
}  // namespace

// ---- tree ----

CTreeCtrlEx::CTreeCtrlEx(CSaveDropFileDlg* owner, QWidget* parent)
    : QTreeWidget(parent), m_owner(owner), m_clock(SteadyMs) {
    setHeaderHidden(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    // The hover timer fires once per start, while the scroll timer keeps firing until a release, a
    // leave or a drop stops it.
    m_hover.setSingleShot(true);
    m_hover.setInterval(kHoverMs);
    connect(&m_hover, &QTimer::timeout, this, [this] { OnHover(); });
    m_scroll.setInterval(kScrollMs);
    connect(&m_scroll, &QTimer::timeout, this, [this] { OnScrollTimer(); });
}

// Works from the last known position, so scrolling goes on while the mouse rests near an edge. The
// step sets the pace: with a step of 3 the bar moves on every third tick. Direction is tested
// first, so the step is not used as a divisor when there is nothing to scroll.
void CTreeCtrlEx::OnScrollTimer() {
    ++m_scrollTicks;
    const qzui::EdgeScroll s = qzui::EdgeScrollAt(m_lastPos.y(), 0, viewport()->height(), kScrollBand);
    if (s.direction == 0 || m_scrollTicks % s.step != 0) return;
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + s.direction);
}

void CTreeCtrlEx::PressAt(const QPoint& p) {
    m_pressMs = m_clock();
    // A press on empty space stores null, and MoveTo() then starts no drag.
    m_pressed = itemAt(p);
}

// Turns a held press into a drag and then follows the mouse. Moves before the delay has passed
// leave the press pending, so a later move can still start the drag. Once the delay is over the
// press is used up, even if the item turns out to be a library folder.
void CTreeCtrlEx::MoveTo(const QPoint& p) {
    if (!m_dragging && m_pressed) {
        // A drag starts only after the delay, and never for a library folder.
        if (m_clock() - m_pressMs < kDragDelayMs) return;
        QTreeWidgetItem* item = m_pressed;
        m_pressed = nullptr;
        if (m_owner && m_owner->IconOf(item) == CSaveDropFileDlg::kIconFolder) return;
        m_dragItem = item;
        m_dragging = true;
    }
    if (!m_dragging) return;
    m_lastPos = p;
    // Each move restarts the hover wait, so a folder opens only after the mouse has rested. The
    // scroll timer is left running instead, because restarting it on each move would keep it from
    // firing.
    m_hover.start();
    if (!m_scroll.isActive()) m_scroll.start();
    m_underMouse = itemAt(p);
    if (m_underMouse) setCurrentItem(m_underMouse);
    else setCurrentItem(nullptr);
}

// Ends a drag and passes it to the owner. A release away from any item gives a null drop, which
// stands for the top level. Dropping an item on itself or on its present parent does nothing; for
// a top-level item that includes empty space, as both are null then.
void CTreeCtrlEx::ReleaseAt(const QPoint& p) {
    m_pressed = nullptr;
    if (!m_dragging) return;
    m_dragging = false;
    m_hover.stop();
    m_scroll.stop();
    QTreeWidgetItem* drop = itemAt(p) ? currentItem() : nullptr;
    QTreeWidgetItem* dragged = m_dragItem;
    // The item pointers are cleared before MoveEntry(), which deletes the dragged item.
    m_dragItem = nullptr;
    m_underMouse = nullptr;
    if (!dragged || drop == dragged || drop == dragged->parent()) return;
    if (m_owner) m_owner->MoveEntry(dragged, drop);
}

// Sets m_dragging so that hovering and scrolling work for a drag from outside as they do for an
// inner one. The hover timer is not restarted here, unlike in MoveTo(), so it fires even while the
// mouse keeps moving and opens the folder under it at that time.
void CTreeCtrlEx::OuterDragAt(const QPoint& p) {
    m_dragging = true;
    m_lastPos = p;
    m_underMouse = itemAt(p);
    setFocus();
    setCurrentItem(m_underMouse);
    if (!m_hover.isActive()) m_hover.start();
    if (!m_scroll.isActive()) m_scroll.start();
}

// The current item is left alone on purpose of the drop: OnFilesDropped() reads it afterwards as
// the target folder.
void CTreeCtrlEx::OuterDragLeave() {
    m_hover.stop();
    m_scroll.stop();
    m_dragging = false;
    m_underMouse = nullptr;
}

// Keeps only local files and posts a single message for the whole batch. The paths wait in
// m_dropped until the owner swaps them out.
void CTreeCtrlEx::AddDroppedFiles(const QList<QUrl>& urls) {
    bool any = false;
    for (const QUrl& u : urls) {
        if (!u.isLocalFile()) continue;
        m_dropped.push_back(Trimmed(QFileInfo(u.toLocalFile()).absoluteFilePath()));
        any = true;
    }
    if (any && m_owner) qzui::PostMessageTo(m_owner, kMsgFilesDropped);
}

void CTreeCtrlEx::OnHover() {
    if (m_underMouse && m_dragging && m_underMouse->childCount() > 0 && !m_underMouse->isExpanded())
        m_underMouse->setExpanded(true);
}

void CTreeCtrlEx::mousePressEvent(QMouseEvent* e) {
    QTreeWidget::mousePressEvent(e);
    if (e->button() == Qt::LeftButton) PressAt(e->position().toPoint());
}

void CTreeCtrlEx::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton) MoveTo(e->position().toPoint());
    // The base class does not see moves during a drag, so its own selection handling cannot
    // compete with the current item set by MoveTo().
    if (!m_dragging) QTreeWidget::mouseMoveEvent(e);
}

void CTreeCtrlEx::mouseReleaseEvent(QMouseEvent* e) {
    // The base class goes first, because ReleaseAt() can lead to the deletion of the item under
    // the drag.
    QTreeWidget::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton) ReleaseAt(e->position().toPoint());
}

void CTreeCtrlEx::dragEnterEvent(QDragEnterEvent* e) {
    OuterDragAt(e->position().toPoint());
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
    else e->ignore();
}

void CTreeCtrlEx::dragMoveEvent(QDragMoveEvent* e) {
    OuterDragAt(e->position().toPoint());
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
    else e->ignore();
}

void CTreeCtrlEx::dragLeaveEvent(QDragLeaveEvent* e) {
    OuterDragLeave();
    e->accept();
}

void CTreeCtrlEx::dropEvent(QDropEvent* e) {
    OuterDragLeave();
    if (!e->mimeData()->hasUrls()) {
        e->ignore();
        return;
    }
    AddDroppedFiles(e->mimeData()->urls());
    e->acceptProposedAction();
}

// ---- window ----

CSaveDropFileDlg::CSaveDropFileDlg(QWidget* parent, CDBProcess* store) : CQZDlgEx(239, parent), m_store(store) {
    setWindowTitle(Text("qz.savedropfile.title"));
    // The source of the roots is a replaceable function; OnInitDialog() calls it once, so a
    // replacement has to be set before that.
    roots = [store] { return MonitoredFolders(store); };
}

CSaveDropFileDlg::~CSaveDropFileDlg() { StopFiller(); }

// Asks the worker to stop and waits for it. The flag is read once per folder, so the wait can last
// as long as one folder listing. Further calls find nothing to join. The destructor needs this
// too, as destroying a joinable std::thread ends the program.
void CSaveDropFileDlg::StopFiller() {
    m_stop = true;
    if (m_filler.joinable()) m_filler.join();
}

bool CSaveDropFileDlg::OnInitDialog() {
    SetSysbtnStyle(256);
    SetTitleImage(4096);
    CQZDlgEx::OnInitDialog();
    resize(300, 380);
    auto* tip = new QLabel(Text("qz.savedropfile.tip"), this);
    tip->setGeometry(10, 32, 280, 20);
    tip->setAttribute(Qt::WA_TranslucentBackground);
    m_tree = new CTreeCtrlEx(this, this);
    m_tree->setGeometry(10, 54, 280, 250);
    qzui::SetDlgCtrlID(m_tree, kIdTree);
    m_radCopy = new QRadioButton(Text("qz.savedropfile.copy"), this);
    m_radCopy->setGeometry(14, 312, 80, 20);
    qzui::SetDlgCtrlID(m_radCopy, kIdCopy);
    m_radCut = new QRadioButton(Text("qz.savedropfile.cut"), this);
    m_radCut->setGeometry(100, 312, 80, 20);
    qzui::SetDlgCtrlID(m_radCut, kIdCut);
    m_radCopy->setChecked(true);
    auto* ok = new CXPButton(this);
    ok->Create(Text("idbtnok"), qzui::WS_CHILD | qzui::WS_VISIBLE, QRect(134, 344, 74, 24), this, kIdOk);
    auto* cancel = new CXPButton(this);
    cancel->Create(Text("idbtncancel"), qzui::WS_CHILD | qzui::WS_VISIBLE, QRect(216, 344, 74, 24), this, kIdCancel);

    const QString res = CQZSkin::GetInstance()->m_strAppPath + QStringLiteral("/Res/");
    const QIcon folder = QFileIconProvider().icon(QFileIconProvider::Folder);
    const auto icon = [&](const char* file, const QIcon& fallback) {
        QIcon i(res + QString::fromUtf8(file));
        // An icon file that cannot be found yields no sizes, and the fallback is used.
        return i.availableSizes().isEmpty() ? fallback : i;
    };
    // NewItem() uses the kIcon constants as indexes into this list, so its order must agree with
    // them.
    m_icons = {folder, icon("TabButton/1/03.ico", QFileIconProvider().icon(QFileIconProvider::File)),
               icon("qzmain/182.ico", folder), icon("qzmain/184.ico", folder)};

    std::vector<QString> list = roots ? roots() : std::vector<QString>();
    std::vector<QString> excluded;
    if (m_store) {
        m_store->DBGetFiterPathInfo();
        for (const stFiterInfo& f : m_store->m_FiterInfo)
            if (f.FiterType == 1) excluded.push_back(Trimmed(QString::fromStdU16String(f.Path)));
    }
    // Roots and exclusions are read beforehand in the window's thread and moved into the worker,
    // which therefore does not touch m_store.
    m_filler = std::thread([this, list = std::move(list), excluded = std::move(excluded)]() mutable {
        Fill(std::move(list), std::move(excluded));
    });
    return true;
}

// Walks the folders depth first with its own stack. Pushing in reverse keeps the order: for the
// roots A and B, B is pushed first and A is popped first. A folder is queued to the window before
// its subfolders are pushed, so a parent's item is created before its children ask for it. Parent
// number 0 means the top level.
void CSaveDropFileDlg::Fill(std::vector<QString> rootList, std::vector<QString> excluded) {
    const std::set<QString> skip(excluded.begin(), excluded.end());
    std::set<QString> visited;  // canonical paths: a link back up is walked once
    struct Node {
        int parent;
        QString path;
    };
    std::vector<Node> stack;
    for (auto it = rootList.rbegin(); it != rootList.rend(); ++it) stack.push_back({0, Trimmed(*it)});
    while (!stack.empty() && !m_stop) {
        Node n = std::move(stack.back());
        stack.pop_back();
        // A path that does not exist has an empty canonical form and is skipped. A folder
        // reachable in two ways appears only where it is met first: with the roots A and A/b, b
        // shows under A and the second root is dropped.
        const QString canonical = QFileInfo(n.path).canonicalFilePath();
        if (canonical.isEmpty() || !visited.insert(canonical).second) continue;
        // Number() raises the same counter in the window's thread, so it must allow use from both
        // threads.
        const int number = ++m_nextNumber;
        // The call runs later in the window's thread, so everything it needs is captured by value.
        QMetaObject::invokeMethod(
            this, [this, parent = n.parent, number, path = n.path] { AddFilled(parent, number, path); },
            Qt::QueuedConnection);
        QStringList subs =
            QDir(n.path).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
        for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
            const QString child = n.path + u'/' + *it;
            // Only subfolders are compared with the exclusions, as exact text; a root is walked
            // even if it is listed.
            if (!skip.count(child)) stack.push_back({number, child});
        }
    }
    m_filled = true;
}

void CSaveDropFileDlg::AddFilled(int parentNumber, int number, const QString& path) {
    if (!m_tree) return;
    QTreeWidgetItem* parent = nullptr;
    if (parentNumber != 0) {
        const auto it = m_items.find(parentNumber);
        // Without the parent's item the folder is left out, and its own subfolders then fail the
        // same lookup.
        if (it == m_items.end()) return;
        parent = it->second;
    }
    const QString name = QFileInfo(path).fileName();
    m_paths[number] = path;
    // A path such as "/" has no file name, so the whole path is shown.
    NewItem(parent, name.isEmpty() ? path : name, kIconFolder, number);
}

QTreeWidgetItem* CSaveDropFileDlg::NewItem(QTreeWidgetItem* parent, const QString& text, int icon, int number) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
    item->setText(0, text);
    item->setIcon(0, m_icons.empty() ? QIcon() : m_icons[size_t(icon)]);
    item->setData(0, kNumberRole, number);
    item->setData(0, kIconRole, icon);
    // Storing under a number already in use points it at the new item, which MoveEntry() relies
    // on.
    m_items[number] = item;
    return item;
}

QString CSaveDropFileDlg::PathOf(QTreeWidgetItem* item) const {
    if (!item) return QString();
    const auto it = m_paths.find(item->data(0, kNumberRole).toInt());
    return it == m_paths.end() ? QString() : it->second;
}

// Searches by path through all numbers; one whose item is not recorded is passed over and the
// search goes on.
QTreeWidgetItem* CSaveDropFileDlg::ItemOf(const QString& path) const {
    for (const auto& [number, p] : m_paths)
        if (p == path) {
            const auto it = m_items.find(number);
            if (it != m_items.end()) return it->second;
        }
    return nullptr;
}

int CSaveDropFileDlg::IconOf(QTreeWidgetItem* item) const { return item ? item->data(0, kIconRole).toInt() : -1; }

// Registers the path only; the caller still has to create the item with NewItem().
int CSaveDropFileDlg::Number(const QString& path) {
    const int number = ++m_nextNumber;
    m_paths[number] = path;
    return number;
}

void CSaveDropFileDlg::OnFilesDropped() {
    if (!m_tree) return;
    std::vector<QString> dropped;
    dropped.swap(m_tree->m_dropped);
    // The selection is read once before the loop, because each added item becomes the current one.
    // When two folders are dropped on X, both go under X rather than the second under the first.
    QTreeWidgetItem* selected = m_tree->currentItem();
    const QString target = PathOf(selected);
    for (const QString& p : dropped) {
        tagDropEntry e{target, false, p, selected == nullptr, 0};
        const QFileInfo fi(p);
        if (!fi.exists()) {
            Log().notice("dropped path is gone: %s", qPrintable(p));
            continue;
        }
        if (fi.isDir()) {
            e.number = Number(p);
            m_tree->setCurrentItem(NewItem(selected, fi.fileName(), selected ? kIconNewSub : kIconNewTop, e.number));
        } else {
            if (!selected) continue;  // a file needs a folder
            e.isFile = true;
            e.number = Number(p);
            m_tree->setCurrentItem(NewItem(selected, fi.fileName(), kIconNewFile, e.number));
        }
        m_entries.push_back(e);
    }
}

void CSaveDropFileDlg::MoveEntry(QTreeWidgetItem* dragged, QTreeWidgetItem* drop) {
    if (!dragged) return;
    const int number = dragged->data(0, kNumberRole).toInt();
    const QString source = PathOf(dragged);
    // Library folders have no entry, so the search also keeps them from being moved.
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [&](const tagDropEntry& e) { return e.number == number && e.source == source; });
    if (it == m_entries.end()) return;
    int icon;
    if (drop) {
        const QString target = PathOf(drop);
        // Never into itself or below it.
        if (!it->isFile && (target == source || target.startsWith(source + u'/'))) return;
        it->target = target;
        it->topLevel = false;
        icon = it->isFile ? kIconNewFile : kIconNewSub;
    } else {
        if (it->isFile) return;  // a file stays where it is
        it->topLevel = true;
        it->target.clear();
        icon = kIconNewTop;
    }
    const QString text = dragged->text(0);
    // The new item takes over the number and becomes current before the old one is deleted, so
    // neither m_items nor the selection is left on the deleted item.
    QTreeWidgetItem* moved = NewItem(drop, text, icon, number);
    m_tree->setCurrentItem(moved);
    delete dragged;
}

void CSaveDropFileDlg::OnOK() {
    StopFiller();
    const bool copy = !(m_radCut && m_radCut->isChecked());
    if (handOver)
        for (const tagDropEntry& e : m_entries)
            handOver(tagFolderJob{copy, e.topLevel, e.source.toStdU16String(), e.target.toStdU16String()});
    // With the entries gone, a second confirmation hands over no job twice.
    m_entries.clear();
    Finish(true);
}

void CSaveDropFileDlg::OnCancel() { Finish(false); }

// Reached from OK, Cancel and closing alike. m_finished ensures that the parent gets kMsgDone
// once, even when the window is closed after OK.
void CSaveDropFileDlg::Finish(bool) {
    StopFiller();
    if (m_finished) return;
    m_finished = true;
    if (parentWidget()) qzui::PostMessageTo(parentWidget(), kMsgDone);
}

bool CSaveDropFileDlg::OnCommand(int id, int code) {
    switch (id) {
    case kIdOk: OnOK(); return true;
    case kIdCancel: OnCancel(); return true;
    default: return CQZDlgEx::OnCommand(id, code);
    }
}

bool CSaveDropFileDlg::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
    if (msg == CTreeCtrlEx::kMsgFilesDropped) {
        OnFilesDropped();
        return true;
    }
    return CQZDlgEx::OnMessage(msg, wParam, lParam, result);
}

void CSaveDropFileDlg::closeEvent(QCloseEvent* e) {
    Finish(false);
    CQZDlgEx::closeEvent(e);
}

}  // namespace qzmain
