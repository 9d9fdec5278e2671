// The shared document commands and the rename box.
#include "kbshared/DocCommands.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QScreen>
#include <QTreeWidget>

#include <algorithm>

#include "fileview/FileViewMsg.h"
#include "global/DBProcess.h"
#include "global/KbPrompter.h"
#include "kbshared/ShelfDesktop.h"
#include "qzbase/AppLog.h"
#include "qzui/WndMsg.h"

namespace kbshared {

namespace {

std::u16string U(const QString& s) { return s.toStdU16String(); }

// The shelf's log category: these commands are the shelf's, wherever they run.
CAppLog& Log() {
    // Binding is tried on each call until the log reports itself bound.
    static CAppLog log;
    if (!log.IsBound()) log.inilog("docshelf");
    return log;
}

}  // namespace

// File icons by name only: the type database's icon for the extension, kept per suffix.
QIcon ShelfFileIcon(const QString& name) {
    // The cache has no lock, so calls must come from one thread. Entries stay until the process
    // ends.
    static QHash<QString, QIcon> cache;
    static QMimeDatabase db;
    int dot = name.lastIndexOf('.');
    // "A.DOC" and "b.doc" share the key "doc"; a name without a dot uses the empty key.
    QString suffix = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    auto it = cache.find(suffix);
    if (it != cache.end()) return *it;
    // Matching by extension never reads the file, so the name need not exist on disk.
    QMimeType type = db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull()) icon = QFileIconProvider().icon(QAbstractFileIconProvider::File);
    cache.insert(suffix, icon);
    return icon;
}

QRect InfoWindowRect(QWidget* panel) {
    QPoint topLeft = panel->mapToGlobal(QPoint(0, 0));
    QScreen* s = panel->screen() ? panel->screen() : QGuiApplication::primaryScreen();
    int screenWidth = s ? s->geometry().width() : 0;
    // With a 1920-wide screen at origin 0, a panel at x 1000 lies past 960 and puts the window at
    // 699, ending 36 pixels before the panel. A 300-wide panel at x 200 puts it at 507, 7 pixels
    // after the panel.
    int x = topLeft.x() > screenWidth / 2 ? topLeft.x() - 301 : topLeft.x() + panel->width() + 7;
    QRect r(x, topLeft.y() - 32, 265, panel->height() + 82);
    // A panel as wide as the screen (a maximised window) leaves no room beside it: the window
    // then stays on the screen, over the panel's edge, rather than off it.
    const QRect room = s ? s->availableGeometry() : QRect();
    if (room.isValid() && !room.contains(r)) {
        r.setHeight(std::min(r.height(), room.height()));
        // QRect::right() is left + width - 1, hence the + 1. In a room 1920 wide from 0, a window
        // at 1927 moves to 1920 - 265 = 1655. The inner max keeps the upper bound from falling
        // below the lower one, which std::clamp does not allow, when the window is larger than the
        // room.
        r.moveLeft(std::clamp(r.left(), room.left(), std::max(room.left(), room.right() + 1 - r.width())));
        r.moveTop(std::clamp(r.top(), room.top(), std::max(room.top(), room.bottom() + 1 - r.height())));
    }
    return r;
}

QString ReserveCopyName(const QString& folder, const QString& copyText, const QString& name, int firstNumber) {
    // The name is taken by creating the file: a name another writer took meanwhile is
    // passed over.
    for (int n = firstNumber - 1; n < firstNumber + 100000; ++n) {
        // With firstNumber 2, the pass n = 1 tries the copy text without a number, and the next
        // passes put 2, 3 and so on between the copy text and the name.
        QString candidate = folder + copyText + (n >= firstNumber ? QString::number(n) : QString()) + name;
        QFile f(candidate);
        // NewOnly makes the open fail on an existing file, so testing and taking the name are one
        // step. The empty file stays behind for the caller to fill or remove.
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return candidate;
        QFileInfo taken(candidate);
        // exists() follows links, so a dangling link needs its own test to count as a taken name.
        // Stopping here spares a folder that refuses files 100000 useless tries.
        if (!taken.exists() && !taken.isSymLink()) break;  // not a clash: the folder refuses new files
    }
    return {};
}

void OpenDocument(CDBProcess* store, const QString& docId, const QString& path, bool defaultProgram,
                  QObject* fallback) {
    bool exists = !path.isEmpty() && QFileInfo(path).isFile();
    // On this path the store is not asked, and a missing file ends the call without a message.
    if (defaultProgram) {
        if (exists) Desktop().OpenFile(path);
        return;
    }
    if (!exists) {
        KbPrompter::Get().Message("docshelf.filenotexist", u"");
        return;
    }
    if (store && store->IsFileCanOpenByQZ(U(path)) == 1) {
        QObject* main = qzui::GetMainWindow();
        if (!main) main = fallback;
        if (!main) {
            Log().error("docshelf: no main window for the editor");
            return;
        }
        // postEvent takes ownership of the event and returns at once; the receiver opens the
        // document later, from its event loop. The middle field is the file name: "/a/b.doc" gives
        // "b.doc".
        QCoreApplication::postEvent(main, new fileview::CFileOpenEvent({docId, path.mid(path.lastIndexOf('/') + 1), path}));
        return;
    }
    Desktop().OpenFile(path);
}

CRenameBox::CRenameBox(QWidget* owner, QTreeWidget& tree, Hooks hooks)
    : m_owner(owner), m_tree(tree), m_hooks(std::move(hooks)) {
    // The box is a child of the owner and is deleted with it. The owner is also its event filter
    // and has to pass the box's events to Event(), or neither keys nor focus loss end the
    // renaming.
    m_box = new QLineEdit(owner);
    qzui::SetDlgCtrlID(m_box, kRenameBoxId);
    m_box->hide();
    m_box->installEventFilter(owner);
}

void CRenameBox::Start(QTreeWidgetItem* item) {
    if (!item) return;
    m_tree.scrollToItem(item);
    // visualItemRect answers in viewport coordinates and depends on the scroll position, so the
    // scrolling comes first. mapTo needs the owner to be an ancestor of the viewport.
    QRect rect = m_tree.visualItemRect(item).translated(m_tree.viewport()->mapTo(m_owner, QPoint(0, 0)));
    rect.setWidth(rect.width() + 5);
    m_item = item;
    m_oldFull = item->text(0);
    SplitName split = SplitCaption(m_oldFull, m_hooks.split(item));
    m_oldExt = split.suffix;
    m_box->setFont(m_tree.font());
    m_box->setGeometry(rect);
    m_box->setText(split.name);
    m_box->show();
    m_box->raise();
    m_box->setFocus();
    m_box->selectAll();
    m_renaming = true;
}

void CRenameBox::Cancel() {
    // The flag falls before the box is hidden: hiding a focused box sends a focus loss, which
    // would otherwise commit the text being cancelled.
    m_renaming = false;
    m_box->hide();
}

// m_item is a plain pointer, so this must be called before the item is deleted. Other items leave
// a running rename alone.
void CRenameBox::Forget(QTreeWidgetItem* item) {
    if (item != m_item) return;
    m_item = nullptr;
    Cancel();
}

void CRenameBox::Commit(bool enter) {
    if (!m_renaming || !m_item) return;
    QString text = m_box->text();
    if (text.isEmpty()) {
        KbPrompter::Get().Message(m_hooks.isFolder(m_item) ? "docshelf.msg.foldernamenull" : "docshelf.msg.filenamenull",
                                  u"");
        // After Enter the box stays open for another name.
        if (!enter) Cancel();
        return;
    }
    // Cleared before any message, rename or hide below, so that a focus loss they cause cannot
    // commit a second time. Start sets it again when the box reopens.
    m_renaming = false;
    // For "a.doc" the box held "a" and the suffix ".doc"; typing "b" gives "b.doc". Validity is
    // judged on this joined name.
    QString full = JoinName(text, m_oldExt);
    QTreeWidgetItem* item = m_item;
    if (!IsValidName(full)) {
        KbPrompter::Get().Message("docshelf.msg.invalidname", U(full));
        Start(item);
        return;
    }
    // An unchanged name skips the rename hook but still reaches done. After a refusal the caption
    // is untouched, so Start shows the old name again and not the typed one.
    if (full != m_oldFull && !m_hooks.rename(item, full)) {
        Start(item);
        return;
    }
    item->setText(0, full);
    m_tree.setCurrentItem(item);
    m_box->hide();
    // Called last, when the caption is already new. m_item and m_oldFull keep their values, so
    // Item() and OldFullName() still answer for this rename.
    m_hooks.done(item);
}

bool CRenameBox::Event(QEvent* e) {
    return RenameBoxEvent(e, m_renaming, [this](bool enter) { Commit(enter); }, [this] { Cancel(); });
}

}  // namespace kbshared
