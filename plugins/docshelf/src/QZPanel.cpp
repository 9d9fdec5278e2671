// The folder view: item table, rebuild and refresh of the tree.
#include "docshelf/QZPanel.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QMetaObject>
#include <QMimeDatabase>
#include <QResizeEvent>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

#include "docshelf/ShelfListView.h"
#include "docshelf/ShelfState.h"
#include "docshelf/Trash.h"
#include "global/DBProcess.h"
#include "qzbase/QZPath.h"
#include "qzui/WndMsg.h"

namespace docshelf {

namespace {

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }
std::u16string U(const QString& s) { return s.toStdU16String(); }

bool TrashHasEntries() { return !Trash().Entries().empty(); }

// Runs on the rebuild worker as well as for a refresh in the panel, so it fills plain data and
// touches no tree item.
std::vector<ShelfSnapshot::Folder> ReadMonitoredFolders(CDBProcess* store, CFolderSync* sync) {
    std::vector<ShelfSnapshot::Folder> out;
    if (!store) return out;
    std::vector<stFolderInfo> records;
    store->GetMonitorFolderInfo(records);
    for (const stFolderInfo& r : records) {
        if (r.Status == u"1") continue;
        ShelfSnapshot::Folder f;
        f.id = Q(r.FolderID);
        f.name = Q(r.FolderName);
        f.fullPath = CQZPanel::FullFolderPath(f.name, Q(r.FolderPath));
        // A name ending in a slash is a whole path by itself, such as "/mnt/", and is not marked
        // missing even when it cannot be found.
        bool rootEntry = f.name.endsWith('/');
        f.missing = !rootEntry && !QFileInfo::exists(f.fullPath);
        // Missing folders are requested too; they stay in the list so that the user can relocate
        // them.
        if (sync) sync->Request(f.id);
        out.push_back(std::move(f));
    }
    return out;
}

std::vector<ShelfSnapshot::Doc> ReadTagDocs(CDBProcess* store, int tagId) {
    std::vector<stDocInfo> docs;
    store->GetTagDocInfo(tagId, docs);
    std::vector<ShelfSnapshot::Doc> out;
    for (const stDocInfo& d : docs) out.push_back({Q(d.DocID), Q(d.DocName)});
    // Names are compared by character code, so "Zeta" comes before "alpha". Documents with the
    // same name keep the store's order.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

// The tags of a type that carry documents, sorted by name.
std::vector<ShelfSnapshot::Tag> ReadTags(CDBProcess* store, int typeId, const std::atomic<bool>* stop) {
    std::vector<stTagInfo> tags;
    store->GetTypeAllTagInfo(tags, typeId);
    std::vector<ShelfSnapshot::Tag> out;
    for (const stTagInfo& t : tags) {
        // Stopping leaves a partial list. The worker checks the same flag again before it posts
        // its snapshot, so that list is not shown.
        if (stop && *stop) break;
        ShelfSnapshot::Tag tag{t.TagID, Q(t.TagName), ReadTagDocs(store, t.TagID)};
        if (!tag.docs.empty()) out.push_back(std::move(tag));
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

// The types keep the store's order, while the tags inside them are sorted. Types whose tags carry
// no documents are left out. A null stop pointer, as a refresh passes it, reads everything.
std::vector<ShelfSnapshot::TagType> ReadTagTypes(CDBProcess* store, const std::atomic<bool>* stop) {
    std::vector<ShelfSnapshot::TagType> out;
    if (!store) return out;
    std::vector<stTagTypeInfo> types;
    store->GetTagTypeInfo(types);
    for (const stTagTypeInfo& t : types) {
        if (stop && *stop) break;
        ShelfSnapshot::TagType type{t.TypeID, Q(t.TypeName), ReadTags(store, t.TypeID, stop)};
        if (!type.tags.empty()) out.push_back(std::move(type));
    }
    return out;
}

}  // namespace

CQZPanel::CQZPanel(QWidget* parent)
    : QWidget(parent),
      m_tree(this, this),
      m_rename(this, m_tree,
               {[this](QTreeWidgetItem* item) { return IsFileItem(item) ? kbshared::SplitKind::Extension : kbshared::SplitKind::Whole; },
                [this](QTreeWidgetItem* item) { return IsLibraryFolderItem(item); },
                [this](QTreeWidgetItem* item, const QString& name) { return RenameItem(item, name); },
                [](QTreeWidgetItem*) {}}) {
    qzui::SetDlgCtrlID(&m_tree, kTreeId);
    m_tree.setGeometry(0, 0, 0, 0);
    m_tree.setStyleSheet(QStringLiteral("QTreeWidget { background: #ffffff; }"));
    // Both need the filter: in a Qt scroll area mouse events go to the viewport and key presses to
    // the tree itself.
    m_tree.viewport()->installEventFilter(this);
    m_tree.installEventFilter(this);
    m_sync = std::make_unique<CFolderSync>();
    m_dirIcon = QFileIconProvider().icon(QAbstractFileIconProvider::Folder);
    SetProgramFolder(QString::fromStdU16String(QZ_Base::GetAppPath()));
    m_cursor = [] { return QCursor::pos(); };
}

// The worker uses the panel and the raw m_sync pointer, so it must have ended before either goes
// away. Joining the newest worker is enough, because it joins the one before it.
CQZPanel::~CQZPanel() {
    if (m_stopToken) *m_stopToken = true;
    if (m_worker.joinable()) m_worker.join();
    m_sync.reset();  // joins the reconciliation workers
}

// The clock is copied here and moved on to the tree, so both measure by the same one.
void CQZPanel::SetClock(Clock clock) {
    m_clock = clock;
    m_tree.SetClock(std::move(clock));
}

void CQZPanel::SetProgramFolder(const QString& folder) {
    m_programFolder = folder;
    if (!m_programFolder.isEmpty() && !m_programFolder.endsWith('/')) m_programFolder += '/';
    m_tree.SetProgramFolder(m_programFolder);
    // The order matters: the position in this list is the icon number that Icon and SetOwnIcon
    // take.
    static const char* const kFiles[6] = {"185.ico", "182.ico", "184.ico", "183.ico", "16.ico", "17.ico"};
    for (int i = 0; i < 6; ++i)
        m_own[i] = QIcon(m_programFolder + QStringLiteral("Res/DOCSHELF/") + QLatin1String(kFiles[i]));
}

// A store set on the panel takes precedence over the shared instance. The result may be null, and
// callers check for that.
CDBProcess* CQZPanel::Store() const { return m_store ? m_store : CDBProcess::GetInstance(false); }

QIcon CQZPanel::Icon(int own) const { return own >= 0 && own < 6 ? m_own[own] : QIcon(); }

// ---- item table

uint32_t CQZPanel::RegisterItemText(const QString& text) {
    uint32_t key = ++m_counter;
    m_table[key] = text;
    return key;
}

QString CQZPanel::ItemText(uint32_t key) const {
    // Looks the key up with find, since indexing the map would add an empty text for an unknown
    // key.
    auto it = m_table.find(key);
    return it == m_table.end() ? QString() : it->second;
}

// Splits at the first "~*": "File~*42" gives the kind "File" and the id "42". Later marks stay in
// the id, so a trash entry named "a~*b" keeps its full name. Without a mark, kind and id are left
// untouched.
bool CQZPanel::DecodeItemText(const QString& text, QString& kind, QString& id) {
    int at = text.indexOf(QLatin1String("~*"));
    if (at < 0) return false;
    kind = text.left(at);
    id = text.mid(at + 2);
    return true;
}

bool CQZPanel::GetItemKindAndId(uint32_t key, QString& kind, QString& id) const {
    return DecodeItemText(ItemText(key), kind, id);
}

bool CQZPanel::ItemKindAndId(QTreeWidgetItem* item, QString& kind, QString& id) const {
    return item && GetItemKindAndId(item->data(0, kKeyRole).toUInt(), kind, id);
}

bool CQZPanel::IsFileItem(QTreeWidgetItem* item) const {
    QString kind, id;
    return ItemKindAndId(item, kind, id) && kind == QLatin1String("File");
}

bool CQZPanel::IsLibraryFolderItem(QTreeWidgetItem* item) const {
    QString kind, id;
    return ItemKindAndId(item, kind, id) && kind == QLatin1String("Folder") && id != QLatin1String("0");
}

// Joins with exactly one added slash where needed: "Work" in "/docs" or in "/docs/" gives
// "/docs/Work". A name that ends in a slash is already the full path, and the stored path is
// ignored.
QString CQZPanel::FullFolderPath(const QString& name, const QString& path) {
    if (name.endsWith('/')) return name;
    QString full = path;
    if (!full.endsWith('/')) full += '/';
    return full + name;
}

// Hides names that begin with "~$" and names that end in ".tmp" in upper or lower case, such as
// "A.TMP".
bool CQZPanel::IsListedDocName(const QString& name) {
    if (name.startsWith(QLatin1String("~$"))) return false;
    return !name.right(4).toLower().endsWith(QLatin1String(".tmp"));
}

// Gives -1 for items whose icon was not set through SetOwnIcon, for example ordinary folders and
// files.
int CQZPanel::OwnIcon(QTreeWidgetItem* item) {
    if (!item) return -1;
    QVariant v = item->data(0, kIconRole);
    return v.isValid() ? v.toInt() : -1;
}

QString CQZPanel::FolderPath(const QString& folderId) const {
    std::u16string path;
    if (CDBProcess* store = Store()) store->GetFolderPathByID(U(folderId), path, true);
    return Q(path);
}

QString CQZPanel::DocumentPath(const QString& docId) const {
    CDBProcess* store = Store();
    return store ? Q(store->GetDocURLByDocID(U(docId), true)) : QString();
}

// ApplySnapshot adds the folder root first. Between the clearing of the tree and the new snapshot
// there is none, and the result is null.
QTreeWidgetItem* CQZPanel::LibraryRoot() const { return m_tree.topLevelItemCount() ? m_tree.topLevelItem(0) : nullptr; }

QTreeWidgetItem* CQZPanel::AddItem(QTreeWidgetItem* parent, const QString& caption, const QString& text, bool sorted) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, caption);
    item->setData(0, kKeyRole, RegisterItemText(text));
    InsertTreeItem(m_tree, parent, item, sorted);
    return item;
}

// The number is stored beside the picture, because OwnIcon cannot get it back from a QIcon.
void CQZPanel::SetOwnIcon(QTreeWidgetItem* item, int own) {
    item->setIcon(0, Icon(own));
    item->setData(0, kIconRole, own);
}

// An item that does not decode, or null, replaces m_curItem but leaves the two ids as they were.
void CQZPanel::SetCurrentItem(QTreeWidgetItem* item) {
    m_curItem = item;
    QString kind, id;
    if (ItemKindAndId(item, kind, id)) {
        m_curId = id;
        m_curDocId = id;
    }
}

// ---- filling

void CQZPanel::FillMonitoredFolders(QTreeWidgetItem* root, const std::vector<ShelfSnapshot::Folder>& folders) {
    for (const ShelfSnapshot::Folder& f : folders) {
        QTreeWidgetItem* item = AddItem(root, f.name, QStringLiteral("Folder~*") + f.id, false);
        if (f.missing)
            SetOwnIcon(item, kIconMissing);
        else
            item->setIcon(0, m_dirIcon);
    }
}

// Fills in what the library knows at this moment; the sync is only requested. Subfolders come
// first, then the documents in the store's order. The item's old children must be gone already, as
// RefreshFolderItem sees to.
void CQZPanel::FillFolder(QTreeWidgetItem* item, const QString& folderId) {
    CDBProcess* store = Store();
    if (!store) return;
    if (m_sync) m_sync->Request(folderId);
    std::vector<stFolderInfo> children;
    store->GetFolderInfoFromParentFolderID(U(folderId), children);
    for (const stFolderInfo& c : children) {
        if (c.Status == u"1" || c.FolderPath.empty()) continue;
        QString full = FullFolderPath(Q(c.FolderName), Q(c.FolderPath));
        // A subfolder missing on disk is left out here, unlike a monitored folder, which is shown
        // with the missing icon. This is what makes a folder just moved to the trash disappear on
        // the next refresh.
        if (!QFileInfo::exists(full)) continue;
        QTreeWidgetItem* child = AddItem(item, Q(c.FolderName), QStringLiteral("Folder~*") + Q(c.FolderID), true);
        child->setIcon(0, m_dirIcon);
        if (m_sync) m_sync->Request(Q(c.FolderID));
    }
    std::vector<stDocInfo> docs;
    store->GetFolderDocInfo(U(folderId), docs);
    // The documents are collected first and added in one call, which spares the tree an insertion
    // per document in large folders.
    QList<QTreeWidgetItem*> items;
    items.reserve(int(docs.size()));
    for (const stDocInfo& d : docs) {
        QString name = Q(d.DocName);
        if (!IsListedDocName(name)) continue;
        auto* doc = new QTreeWidgetItem;
        doc->setText(0, name);
        doc->setData(0, kKeyRole, RegisterItemText(QStringLiteral("File~*") + Q(d.DocID)));
        doc->setIcon(0, kbshared::ShelfFileIcon(name));
        items.append(doc);
    }
    item->addChildren(items);
    item->setExpanded(true);
}

void CQZPanel::FillTagTypes(QTreeWidgetItem* item, const std::vector<ShelfSnapshot::TagType>& types) {
    for (const ShelfSnapshot::TagType& t : types) {
        QTreeWidgetItem* typeItem = AddItem(item, t.name, QStringLiteral("TagType~*") + QString::number(t.id), false);
        SetOwnIcon(typeItem, kIconTag);
        FillTags(typeItem, t.tags);
    }
}

void CQZPanel::FillTags(QTreeWidgetItem* item, const std::vector<ShelfSnapshot::Tag>& tags) {
    for (const ShelfSnapshot::Tag& t : tags) {
        QTreeWidgetItem* tagItem = AddItem(item, t.name, QStringLiteral("Tag~*") + QString::number(t.id), true);
        SetOwnIcon(tagItem, kIconTag);
        FillDocs(tagItem, t.docs);
    }
}

void CQZPanel::FillDocs(QTreeWidgetItem* item, const std::vector<ShelfSnapshot::Doc>& docs) {
    for (const ShelfSnapshot::Doc& d : docs) {
        QTreeWidgetItem* doc = AddItem(item, d.name, QStringLiteral("File~*") + d.id, false);
        doc->setIcon(0, kbshared::ShelfFileIcon(d.name));
    }
}

// Climbs from the current item towards the root; if the path passes through a child of this item,
// the current item is about to be freed and is forgotten. An explicit stack then walks the whole
// subtree, so that the texts of deeper items leave m_table as well.
void CQZPanel::DeleteChildren(QTreeWidgetItem* item) {
    for (QTreeWidgetItem* p = m_curItem; p; p = p->parent())
        if (p->parent() == item) m_curItem = nullptr;
    // The keys of deleted items are never asked for again.
    std::vector<QTreeWidgetItem*> stack;
    for (int i = 0; i < item->childCount(); ++i) stack.push_back(item->child(i));
    while (!stack.empty()) {
        QTreeWidgetItem* it = stack.back();
        stack.pop_back();
        m_table.erase(it->data(0, kKeyRole).toUInt());
        for (int i = 0; i < it->childCount(); ++i) stack.push_back(it->child(i));
    }
    qDeleteAll(item->takeChildren());
}

// Reads one branch again according to its kind. Returns false for a file, which has nothing below
// it to refresh, and true in all other cases, even if nothing was done.
bool CQZPanel::RefreshFolderItem(QTreeWidgetItem* item) {
    QString kind, id;
    if (!ItemKindAndId(item, kind, id)) return true;
    if (kind == QLatin1String("File")) return false;
    CDBProcess* store = Store();
    if (kind == QLatin1String("Folder")) {
        DeleteChildren(item);
        if (id == QLatin1String("0"))
            FillMonitoredFolders(item, ReadMonitoredFolders(store, m_sync.get()));
        else
            FillFolder(item, id);
    } else if (kind == QLatin1String("RecycleBin")) {
        if (id == QLatin1String("0")) FillRecycleBin(item);
    } else if (kind == QLatin1String("TagType")) {
        DeleteChildren(item);
        if (!store) return true;
        if (id == QLatin1String("0"))
            FillTagTypes(item, ReadTagTypes(store, nullptr));
        else
            FillTags(item, ReadTags(store, id.toInt(), nullptr));
    } else if (kind == QLatin1String("Tag")) {
        DeleteChildren(item);
        if (store) FillDocs(item, ReadTagDocs(store, id.toInt()));
    }
    return true;
}

// ---- full rebuild

void CQZPanel::ReDrawFolderTree() {
    int64_t now = m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
    // The difference is taken as unsigned. If the clock has gone back, say from 5000 to 4000, the
    // -1000 becomes a huge number and the rebuild runs at once instead of waiting for the clock to
    // catch up.
    const uint64_t since = uint64_t(now - m_lastStart);
    if (m_everStarted && since < uint64_t(kRebuildGapMs)) {
        // Too soon after the last one: it runs once the gap is over, so nothing asked is lost.
        if (!TimerActive(kTimerRebuild)) StartTimer(kTimerRebuild, int(uint64_t(kRebuildGapMs) - since));
        return;
    }
    // This rebuild also answers a request that was still waiting.
    KillTimer(kTimerRebuild);
    m_everStarted = true;
    m_lastStart = now;
    m_curItem = nullptr;
    m_tagRoot = m_recycleRoot = nullptr;
    m_tree.clear();
    // Keys may start over only because the tree has just been cleared and no item holds an old
    // one.
    m_counter = 0;
    StartRebuild();
}

void CQZPanel::SetSnapshotReader(SnapshotReader reader) { m_reader = std::move(reader); }

// Hands the reading to a new thread and returns at once. The workers form a chain in which each
// one waits for its predecessor, so no two read at the same time and the panel does not block.
void CQZPanel::StartRebuild() {
    // A running worker stops at its next step; the new one starts once it has.
    if (m_stopToken) *m_stopToken = true;
    auto token = std::make_shared<std::atomic<bool>>(false);
    m_stopToken = token;
    uint64_t generation = ++m_generation;
    CDBProcess* store = Store();
    CFolderSync* sync = m_sync.get();
    SnapshotReader reader = m_reader;
    std::thread previous = std::move(m_worker);
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_workerDone = done;
    m_worker = std::thread([this, previous = std::move(previous), token, generation, store, sync, reader,
                            done]() mutable {
        // Sets the flag on every way out of the worker, including the early returns.
        struct Finish {
            std::atomic<bool>& flag;
            ~Finish() { flag = true; }
        } finish{*done};
        // Must come before the first return: destroying a std::thread that is still joinable ends
        // the program.
        if (previous.joinable()) previous.join();
        if (*token) return;
        auto snap = std::make_shared<ShelfSnapshot>();
        if (reader) {
            reader(*snap, *token);
        } else {
            snap->folders = ReadMonitoredFolders(store, sync);
            if (!*token) snap->tagTypes = ReadTagTypes(store, token.get());
            snap->trashFull = TrashHasEntries();
        }
        if (*token) return;
        // Queued, so the snapshot is applied on the panel's own thread, the one allowed to touch
        // the widgets.
        QMetaObject::invokeMethod(this, [this, generation, snap] { ApplySnapshot(generation, *snap); },
                                  Qt::QueuedConnection);
    });
}

bool CQZPanel::RebuildRunning() const { return m_workerDone && !*m_workerDone; }

// Once the worker has ended, its snapshot may still lie in the event queue. Sending the posted
// calls here applies it before returning. Must be called on the panel's thread.
void CQZPanel::WaitForRebuild() {
    if (m_worker.joinable()) m_worker.join();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void CQZPanel::ApplySnapshot(uint64_t generation, const ShelfSnapshot& snap) {
    // A snapshot may already be queued when a newer rebuild starts, too late for the stop flag.
    // Its number no longer matches, and it is dropped.
    if (generation != m_generation) return;
    QTreeWidgetItem* root = AddItem(nullptr, Text("docshelf.folder"), QStringLiteral("Folder~*0"), false);
    root->setIcon(0, m_dirIcon);
    FillMonitoredFolders(root, snap.folders);
    m_tagRoot = AddItem(nullptr, Text("docshelf.bytag"), QStringLiteral("TagType~*0"), false);
    SetOwnIcon(m_tagRoot, kIconTag);
    FillTagTypes(m_tagRoot, snap.tagTypes);
    SetOwnIcon(m_tagRoot, kIconTagOpen);
    m_recycleRoot = AddItem(nullptr, Text("docshelf.recycle"), QStringLiteral("RecycleBin~*0"), false);
    SetTrashIcon(snap.trashFull);
    // Reads the trash again and sets the icon by what it finds, which replaces the state taken
    // from the snapshot. m_recycleRoot must be assigned before this, as the icon is set for that
    // item only.
    FillRecycleBin(m_recycleRoot);
    root->setExpanded(true);
    m_tagRoot->setExpanded(true);
    m_applied = int(generation);
    emit rebuilt();
}

// ---- window

void CQZPanel::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The tree is in no layout and starts with an empty size, so it gets its place from here.
    m_tree.setGeometry(0, 0, width(), height());
    m_tree.update();
}

void CQZPanel::StartTimer(int id, int ms) { m_timers.Start(id, ms); }
void CQZPanel::KillTimer(int id) { m_timers.Kill(id); }
bool CQZPanel::TimerActive(int id) const { return m_timers.Active(id); }

}  // namespace docshelf
