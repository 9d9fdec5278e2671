/*
 * Lists paths dropped from outside and shows cell texts as tips. A drop is reduced to its local
 * paths; each is replaced by its target if it is a link, checked against the mode flags, and then
 * either inserted as a row or handed to the callback. SetDropMode steers the checks and should be
 * called before drops arrive, since they read its flags, filter and callback at that moment.
 */
#include "FileDropListCtrl.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMimeData>
#include <QToolTip>
#include <QUrl>

namespace talkhub {

CFileDropListCtrl::CFileDropListCtrl(QWidget* parent, bool takeDrops) : QTreeWidget(parent), m_takeDrops(takeDrops) {
    setRootIsDecorated(false);
    setAcceptDrops(takeDrops);
    // Drag events reach an item view through its viewport, so that must accept drops too.
    viewport()->setAcceptDrops(takeDrops);
    setDragDropMode(takeDrops ? QAbstractItemView::DropOnly : QAbstractItemView::NoDragDrop);
}

// The filter counts only together with kFilterExtension, the callback only with kUseCallback.
void CFileDropListCtrl::SetDropMode(int flags, const QString& filter, DropCallback callback) {
    m_mode = flags;
    m_filter = filter;
    m_callback = std::move(callback);
}

int CFileDropListCtrl::InsertDroppedPath(const QString& path) {
    // File systems here tell case apart: only an exact match is the same path.
    if (!(m_mode & kAllowDuplicates))
        for (int i = 0; i < topLevelItemCount(); ++i)
            if (topLevelItem(i)->text(0) == path) return -1;
    auto* item = new QTreeWidgetItem(QStringList{path});
    insertTopLevelItem(0, item);
    return 0;
}

// The target may no longer exist; ClassifyPath then turns it down.
QString CFileDropListCtrl::ResolveShortcut(const QString& path) {
    if (path.isEmpty()) return {};
    const QFileInfo info(path);
    if (!info.isSymLink()) return {};
    return info.symLinkTarget();
}

// Folders skip the extension filter. The type is already set when the filter refuses a file, so it
// means something only if the result is true.
bool CFileDropListCtrl::ClassifyPath(const QString& path, int& type) const {
    const QFileInfo info(path);
    if (!info.exists()) return false;
    if ((m_mode & kAcceptFolders) && info.isDir()) {
        type = kFolder;
        return true;
    }
    if (!(m_mode & kAcceptFiles) || !info.isFile()) return false;
    type = kFile;
    if (!(m_mode & kFilterExtension)) return true;
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(u'.');
    // Only the last extension counts: "a.tar.gz" gives "*.gz", and a name without a dot gives "*".
    // "Report.TXT" passes the filter "*.txt".
    const QString pattern = u'*' + (dot < 0 ? QString() : name.mid(dot));
    return pattern.toLower() == m_filter.toLower();
}

// A refused path is skipped and the rest go on. With kUseCallback nothing is inserted here, even
// when no callback is set; the callback gets the list and may insert the path itself.
void CFileDropListCtrl::DropPaths(const QStringList& paths) {
    for (QString path : paths) {
        const QString target = ResolveShortcut(path);
        if (!target.isEmpty()) path = target;
        int type = 0;
        if (!ClassifyPath(path, type)) continue;
        if (m_mode & kUseCallback) {
            if (m_callback) m_callback(*this, path, type);
        } else {
            InsertDroppedPath(path);
        }
    }
}

// A tip text set on the item goes before the text it displays.
QString CFileDropListCtrl::CellTip(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) return {};
    QString text = index.data(Qt::ToolTipRole).toString();
    if (text.isEmpty()) text = index.data(Qt::DisplayRole).toString();
    return text.left(kTipLength);
}

bool CFileDropListCtrl::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QString tip = CellTip(help->pos());
        const QModelIndex index = indexAt(help->pos());
        if (tip.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(index));
        // Reports the event as handled, so the base class does not put up its own uncut tip.
        return true;
    }
    return QTreeWidget::viewportEvent(e);
}

void CFileDropListCtrl::dragEnterEvent(QDragEnterEvent* e) {
    if (m_takeDrops && e->mimeData()->hasUrls()) e->acceptProposedAction();
    else e->ignore();
}

// Moves are answered separately from the entry, by the same test; ignoring them would refuse the
// drop.
void CFileDropListCtrl::dragMoveEvent(QDragMoveEvent* e) {
    if (m_takeDrops && e->mimeData()->hasUrls()) e->acceptProposedAction();
    else e->ignore();
}

void CFileDropListCtrl::dropEvent(QDropEvent* e) {
    if (!m_takeDrops || !e->mimeData()->hasUrls()) {
        e->ignore();
        return;
    }
    QStringList paths;
    // Having URLs was enough to enter; addresses that are not local files are sorted out only
    // here.
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    DropPaths(paths);
    e->acceptProposedAction();
}

}  // namespace talkhub
