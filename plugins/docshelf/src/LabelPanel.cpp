// The label view.
#include "docshelf/LabelPanel.h"

#include <QComboBox>
#include <QFileIconProvider>
#include <QMenu>
#include <QResizeEvent>

#include <algorithm>

#include "docshelf/ShelfState.h"
#include "global/DBProcess.h"
#include "global/FileProcess.h"
#include "qzui/WndMsg.h"

namespace docshelf {

namespace {

// Shows each label as a top-level tree item with its documents and sites below it.
// RebuildLabelTree reads the counts for the current filter and makes the groups, and FillMark adds
// their children. Items carry keys such as "File~*12", from which the click, menu and rename
// handlers learn the kind and the id. The filter is 0 for both kinds, 1 for documents and 2 for
// sites, and a change takes effect through a rebuild of the tree.
QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }
// Remembers on the item whether its open icon is showing. The expanded state cannot serve for
// this, because a label without children switches its icon too.
constexpr int kGroupRole = Qt::UserRole + 2;

// Ids 1 to 4 take their caption from the text table, others the name held in the store. Id 2 with
// count "5" gives the text of "label.state.needread" followed by "(5)"; an empty count gives "()".
// A non-numeric id fails the conversion and also falls back to the stored name.
QString MarkText(const stMarkCountInfo& m) {
    static const char* const kKeys[4] = {"label.state.writing", "label.state.needread", "label.state.important",
                                         "label.state.urgent"};
    bool ok = false;
    int id = Q(m.MarkID).toInt(&ok);
    QString name = ok && id >= 1 && id <= 4 ? Text(kKeys[id - 1]) : Q(m.MarkName);
    return name + "(" + Q(m.MarkCount) + ")";
}

}  // namespace

CLabelPanel::CLabelPanel(QWidget* parent)
    : CLabelPanel(parent, Ids{kTreeId, kTimerInfoShow, kTimerInfoCheck, 1}, nullptr, nullptr) {}

CLabelPanel::CLabelPanel(QWidget* parent, const Ids& ids, QTreeWidget* tree, QComboBox* filterBox)
    : CShelfListView(ids.tree, ids.showTimer, ids.checkTimer, parent, tree), m_filter(ids.startFilter) {
    QIcon group(m_programFolder + QStringLiteral("Res/DOCSHELF/16.ico"));
    m_groupClosed = group;
    m_groupOpen = group;
    if (filterBox) {
        // A combo box passed in is neither filled nor connected here; its owner reports a change
        // through SetFilter.
        m_combo = filterBox;
        return;
    }
    // Created hidden; no path shows it, so the filter stays at documents unless it changes.
    m_combo = new QComboBox(this);
    qzui::SetDlgCtrlID(m_combo, kComboId);
    m_combo->addItem(Text("docshelf.combo.all"));
    m_combo->addItem(Text("docshelf.combo.document"));
    m_combo->addItem(Text("docshelf.combo.site"));
    m_combo->setCurrentIndex(0);
    m_combo->hide();
    // Connected after the entries are in place, so filling the box cannot overwrite the start
    // filter or rebuild the tree early. The index is used directly as the filter value, so the
    // order of the three entries must not change.
    connect(m_combo, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_filter = index;
        RebuildLabelTree();
    });
}

void CLabelPanel::SetFilter(int filter) {
    m_filter = filter;
    RebuildLabelTree();
}

void CLabelPanel::resizeEvent(QResizeEvent* e) {
    CShelfListView::resizeEvent(e);
    // A combo box that has another parent is laid out there, not here.
    if (m_combo->parent() != this) return;
    m_combo->setGeometry(width() - 70, 0, 70, m_combo->sizeHint().height());
    m_combo->raise();
}

bool CLabelPanel::IsGroupOpenIcon(QTreeWidgetItem* item) const { return item && item->data(0, kGroupRole).toBool(); }

void CLabelPanel::SetGroupIcons(const QIcon& closed, const QIcon& open) {
    m_groupClosed = closed;
    m_groupOpen = open;
}

// Sets the icon and its flag together; setting the icon alone would make IsGroupOpenIcon report
// the old state.
void CLabelPanel::SetGroupIcon(QTreeWidgetItem* item, bool open) {
    item->setIcon(0, open ? m_groupOpen : m_groupClosed);
    item->setData(0, kGroupRole, open);
}

void CLabelPanel::RebuildLabelTree() {
    ClearTree();
    CDBProcess* store = Store();
    if (!store) return;
    std::vector<stMarkCountInfo> marks;
    store->GetMarkCountInfo(m_filter, marks);
    if (m_filter == 0) {
        // The store counts one application kind at a time: all is documents and sites.
        std::vector<stMarkCountInfo> docs, sites;
        store->GetMarkCountInfo(1, docs);
        store->GetMarkCountInfo(2, sites);
        // The lists are matched by position, which needs all three to have the same length;
        // otherwise the counts first read are kept. Counts of "3" and "2" become "5", empty ones
        // convert to 0, and a total of 0 is written as empty text.
        if (docs.size() == marks.size() && sites.size() == marks.size()) {
            for (size_t i = 0; i < marks.size(); ++i) {
                int n = Q(docs[i].MarkCount).toInt() + Q(sites[i].MarkCount).toInt();
                marks[i].MarkCount = n > 0 ? QString::number(n).toStdU16String() : std::u16string();
            }
        }
    }
    for (const stMarkCountInfo& m : marks) {
        QTreeWidgetItem* item = AddItem(nullptr, MarkText(m), QStringLiteral("Label~*") + Q(m.MarkID), false);
        SetGroupIcon(item, false);
        FillMark(item, Q(m.MarkID));
        item->setExpanded(true);
        // A label is marked open even when FillMark found nothing for it, so the first click on an
        // empty one switches it to the closed icon.
        SetGroupIcon(item, true);
    }
}

void CLabelPanel::FillMark(QTreeWidgetItem* item, const QString& markId) {
    CDBProcess* store = Store();
    if (!store) return;
    struct Child {
        QString caption, key, iconName;
    };
    std::vector<Child> children;
    if (m_filter == 0 || m_filter == 1) {
        std::vector<stDocInfo> docs;
        store->GetLabelDocInfo(markId.toStdU16String(), docs);
        for (const stDocInfo& d : docs)
            children.push_back({Q(d.DocName), QStringLiteral("File~*") + Q(d.DocID), Q(d.DocName)});
    }
    if (m_filter == 0 || m_filter == 2) {
        std::vector<stSiteInfo> sites;
        store->GetLabelSiteInfo(markId.toStdU16String(), sites);
        // A site has no file name to choose an icon by, so a fixed name with the .url extension is
        // used.
        for (const stSiteInfo& s : sites)
            children.push_back({Q(s.DocName), QStringLiteral("Site~*") + QString::number(s.DocID), QStringLiteral("a.url")});
    }
    // Sorted by caption once, then appended: inserting each in place costs a scan per item.
    std::stable_sort(children.begin(), children.end(), [](const Child& a, const Child& b) {
        // Case is ignored. The sort is stable, so entries with equal captions keep the order they
        // were read in, documents before sites.
        return a.caption.compare(b.caption, Qt::CaseInsensitive) < 0;
    });
    QList<QTreeWidgetItem*> items;
    items.reserve(int(children.size()));
    for (const Child& c : children) {
        QTreeWidgetItem* child = MakeItem(c.caption, c.key);
        child->setIcon(0, kbshared::ShelfFileIcon(c.iconName));
        items.append(child);
    }
    item->addChildren(items);
}

void CLabelPanel::RefreshMark(QTreeWidgetItem* item) {
    QString kind, id;
    if (!ItemKindAndId(item, kind, id) || kind != QLatin1String("Label")) return;
    // The old children go first, as FillMark only appends and would otherwise list each entry
    // twice.
    DeleteChildren(item);
    FillMark(item, id);
    if (item->childCount()) {
        item->setExpanded(true);
        SetGroupIcon(item, true);
    }
}

void CLabelPanel::OnClickItem(QTreeWidgetItem* item, const QString& kind) {
    if (kind == QLatin1String("File") || kind == QLatin1String("Site")) {
        // The click only starts the timer; the information pop-up is not opened from here.
        StartTimer(m_showTimer, kInfoShowMs);
        return;
    }
    if (item->childCount()) {
        // The new state is worked out once, before anything changes, so the icon and the expansion
        // cannot drift apart.
        bool open = !item->isExpanded();
        SetGroupIcon(item, open);
        item->setExpanded(open);
    } else {
        // With no children there is nothing to expand, so the stored flag is the state that each
        // click reverses.
        SetGroupIcon(item, !IsGroupOpenIcon(item));
        m_tree.viewport()->update();
    }
}

// Labels and sites get no menu: the result is null, which the caller has to expect.
std::unique_ptr<QMenu> CLabelPanel::buildMenu(QTreeWidgetItem* item) {
    QString kind, id;
    if (!ItemKindAndId(item, kind, id) || kind != QLatin1String("File")) return nullptr;
    auto menu = std::make_unique<QMenu>();
    const std::pair<int, const char*> entries[] = {
        {kCmdOpen, "webpane.menu.open"},          {kCmdOpenDefault, "webpane.menu.defaultopen"},
        {kCmdShowInFolder, "webpane.menu.opendir"}, {0, nullptr},
        {kCmdAttributes, "webpane.menu.qzproperty"}, {kCmdTagDoc, "webpane.menu.autoaddtag"},
        {0, nullptr},                               {kCmdCopy, "webpane.menu.createcopy"},
        {kCmdRenameDoc, "webpane.menu.renamefile"}, {kCmdDeleteDoc, "webpane.menu.deletefile"}};
    for (const auto& [cmd, key] : entries) {
        // Command 0 stands for a separator in the table, so no real command may have that id.
        if (!cmd) {
            menu->addSeparator();
            continue;
        }
        menu->addAction(Text(key))->setData(cmd);
    }
    return menu;
}

bool CLabelPanel::RenameItem(QTreeWidgetItem* item, const QString& newFullName) {
    QString kind, id;
    if (!ItemKindAndId(item, kind, id)) return false;
    // A label or a site reports success although nothing is renamed; only documents reach the file
    // and the store.
    if (kind != QLatin1String("File")) return true;
    // The file and its record together.
    return CFileProcess().RenameFile(id.toStdU16String(), newFullName.toStdU16String()) == 1;
}

}  // namespace docshelf
