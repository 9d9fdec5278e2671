/*
 * Shows what a tagging run matched and, on OK, writes the ticked tags to the store. m_kind picks
 * the layout: nonzero lists the matched tags of the one document m_key, 0 puts the tags in a tree
 * and the chosen tag's documents in the list. The constructor builds the widgets with both buttons
 * off; the first show queues Fill, which adds the rows and turns them on. In a folder run the
 * ticks live in m_suggestions, because the list is rebuilt for each tag; for a single item Store
 * reads them from the rows.
 */
#include "SmartTagConfirmDlg.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include "SmartLog.h"
#include "global/DBProcess.h"
#include "plugincommon/DialogUnits.h"
#include "qzui/QZSkin.h"

namespace smart {

using plugincommon::DluToPixels;

namespace {
// On a folder run's list rows this slot holds an index into m_suggestions, not a DocID. The tree
// items use the same role for their TagID, so the two must not be mixed up.
constexpr int kDocRole = Qt::UserRole;

// The skin's "dlg.bottom.bk", or the palette's when the skin has none.
QColor BottomColour() {
    COLORREF c = CQZSkin::GetInstance()->m_clrDlgBottomBk;
    if (c == QZ_CLR_NONE) return QApplication::palette().color(QPalette::AlternateBase);
    return QColor(static_cast<int>(QZ_GetRValue(c)), static_cast<int>(QZ_GetGValue(c)), static_cast<int>(QZ_GetBValue(c)));
}
}

// The vectors are taken by value and moved in, so ticking changes only the dialog's own
// suggestions; a caller reads the outcome from Suggestions().
CSmartTagConfirmDlg::CSmartTagConfirmDlg(const std::u16string& key, int kind, std::vector<MatchedTag> matched,
                                         std::vector<Suggestion> suggestions, QWidget* parent)
    : CQZDlgEx(parent), m_key(key), m_kind(kind), m_matched(std::move(matched)), m_suggestions(std::move(suggestions)) {
    setWindowTitle(LangText("smart.window.text", QStringLiteral("智能标签")));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    const QRect whole = DluToPixels(0, 0, 228, 248);
    setFixedSize(whole.size());
    auto place = [&](QWidget* w, int x, int y, int cx, int cy) { w->setGeometry(DluToPixels(x, y, cx, cy)); };
    m_fileLabel = new QLabel(QStringLiteral("文件:"), this);
    place(m_fileLabel, 7, 23, 17, 8);
    m_pathLabel = new QLabel(this);
    place(m_pathLabel, 26, 23, 194, 8);
    auto* group = new QGroupBox(LangText("smart.groupbox.text", QStringLiteral("标签列表")), this);
    m_group = group;
    place(m_group, 8, 38, 212, 184);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("1021"));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setColumnCount(2);
    place(m_list, 9, 54, 208, 167);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("1004"));
    m_tree->setHeaderHidden(true);
    place(m_tree, 3, 28, 81, 193);
    m_matchLabel = new QLabel(LangText("smart.label.matchtag", QStringLiteral("匹配的标签:")), this);
    place(m_matchLabel, 5, 18, 78, 8);
    m_docLabel = new QLabel(LangText("smart.label.corrdocument", QStringLiteral("对应的文档:")), this);
    place(m_docLabel, 90, 19, 78, 8);
    m_ok = new QPushButton(LangText("smart.btn.ok", QStringLiteral("确定")), this);
    place(m_ok, 80, 229, 29, 12);
    m_cancel = new QPushButton(LangText("smart.btn.cancel", QStringLiteral("取消")), this);
    place(m_cancel, 116, 229, 29, 12);

    // The widgets of both layouts are made and the unneeded ones hidden, so the member pointers
    // are valid for either kind.
    const bool single = m_kind != 0;
    m_fileLabel->setVisible(single);
    m_pathLabel->setVisible(single);
    m_group->setVisible(single);
    m_matchLabel->setVisible(!single);
    m_docLabel->setVisible(!single);
    m_tree->setVisible(!single);
    if (!single) {
        // These numbers are pixels, not dialog units. The list takes what the tree leaves: beside
        // a 150 wide tree in a 400 wide dialog it starts at 160 and is 400 - 150 - 20 = 230 wide,
        // ending 10 before the edge.
        QSize tree = m_tree->size();
        m_tree->move(5, 50);
        m_list->setGeometry(tree.width() + 10, 50, width() - tree.width() - 20, tree.height());
    }
    // Off until Fill has run: an earlier OK would store from an empty list, or store suggestions
    // the user has not seen.
    m_ok->setEnabled(false);
    m_cancel->setEnabled(false);
    m_list->setHeaderLabels({single ? LangText("smart.label.tagcodename", QStringLiteral("标签名称"))
                                    : LangText("smart.label.documentname", QStringLiteral("文档名称")),
                             LangText("smart.label.tagcode", QStringLiteral("标签编号"))});
    m_list->setColumnWidth(0, m_list->width() * 95 / 100);
    // Hidden but not unused: folder rows carry their TagID in this column.
    m_list->setColumnHidden(1, true);
    // sectionClicked comes only from clickable sections, and ToggleAll hangs on it.
    m_list->header()->setSectionsClickable(true);
    if (single) {
        CDBProcess* store = CDBProcess::GetInstance(false);
        if (store) {
            // A long path is shortened in its middle to the label's width; the whole path is its tip.
            const QString path = QString::fromStdU16String(store->GetDocURLByDocID(m_key, true));
            m_pathLabel->setText(m_pathLabel->fontMetrics().elidedText(path, Qt::ElideMiddle, m_pathLabel->width()));
            m_pathLabel->setToolTip(path);
            m_pathLabel->setAccessibleName(path);
        }
    }
    // Store runs before accept, so the tags are written by the time the dialog reports its result.
    connect(m_ok, &QPushButton::clicked, this, [this] {
        Store();
        accept();
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list->header(), &QHeaderView::sectionClicked, this, [this](int) { ToggleAll(); });
    connect(m_list, &QTreeWidget::itemChanged, this, &CSmartTagConfirmDlg::OnItemChanged);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) { OnDoubleClicked(item); });
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
        if (item) ShowTagDocuments(item->data(0, Qt::UserRole).toInt());
    });
}

bool CSmartTagConfirmDlg::OnInitDialog() {
    SetTitleImage(4096);
    SetSysbtnStyle(256);
    return CQZDlgEx::OnInitDialog();
}

void CSmartTagConfirmDlg::showEvent(QShowEvent* event) {
    // The zero timer lets this handler return first and then calls Fill from the event loop. With
    // the dialog as its context object, the call is dropped if the dialog is destroyed before
    // that.
    CQZDlgEx::showEvent(event);
    // Filled on the UI thread once shown; OK and Cancel wait for it.
    if (!m_filled) QTimer::singleShot(0, this, &CSmartTagConfirmDlg::Fill);
}

void CSmartTagConfirmDlg::paintEvent(QPaintEvent* event) {
    CQZDlgEx::paintEvent(event);
    QPainter painter(this);
    // Painted after the base class, so the strip covers its background; the buttons are child
    // widgets and are drawn on top.
    painter.fillRect(QRect(0, height() - 40, width(), 40), BottomColour());
}

void CSmartTagConfirmDlg::Fill() {
    // Two shows before the timer fires queue two calls; the second ends here instead of doubling
    // the rows.
    if (m_filled) return;
    m_filled = true;
    if (m_kind != 0) {
        m_filling = true;
        // Each matched tag starts ticked. The row keeps just the name, which is what Store hands
        // on for a single item.
        for (const MatchedTag& tag : m_matched) {
            auto* row = new QTreeWidgetItem(m_list, {QString::fromStdU16String(tag.TagName), QString()});
            row->setCheckState(0, Qt::Checked);
        }
        m_filling = false;
    } else {
        for (size_t i = 0; i < m_matched.size(); ++i) {
            auto* item = new QTreeWidgetItem(m_tree, {QString::fromStdU16String(m_matched[i].TagName)});
            item->setData(0, Qt::UserRole, m_matched[i].TagID);
            if (i == 0) {
                m_tree->setCurrentItem(item);
                // Making an item current does not raise itemClicked, so the first tag's documents
                // must be asked for here.
                ShowTagDocuments(m_matched[i].TagID);
            }
        }
    }
    m_ok->setEnabled(true);
    m_cancel->setEnabled(true);
}

void CSmartTagConfirmDlg::ShowTagDocuments(int tagId) {
    CDBProcess* store = CDBProcess::GetInstance(false);
    // setCheckState raises itemChanged; the flag keeps OnItemChanged from taking these
    // program-made ticks for the user's.
    m_filling = true;
    m_list->clear();
    for (size_t i = 0; i < m_suggestions.size(); ++i) {
        const Suggestion& s = m_suggestions[i];
        if (s.TagID != tagId) continue;
        // Without a store the rows still appear, only with empty names.
        std::u16string name = store ? store->GetDocNameByID(QString::number(s.DocID).toStdU16String()) : u"";
        auto* row = new QTreeWidgetItem(m_list, {QString::fromStdU16String(name), QString::number(s.TagID)});
        // The row keeps its suggestion's index, so equal pairs never mix up.
        row->setData(0, kDocRole, static_cast<int>(i));
        // Read back from m_suggestions, so choices made under one tag are there again after a look
        // at another.
        row->setCheckState(0, s.Selected ? Qt::Checked : Qt::Unchecked);
    }
    m_filling = false;
}

// Carries a user's tick over to the suggestion behind the row. Single-item rows have no index and
// are left out, as Store reads their ticks directly.
void CSmartTagConfirmDlg::OnItemChanged(QTreeWidgetItem* item, int column) {
    if (m_filling || !item || column != 0 || m_kind != 0) return;
    bool ok = false;
    int index = item->data(0, kDocRole).toInt(&ok);
    if (!ok || index < 0 || static_cast<size_t>(index) >= m_suggestions.size()) return;
    m_suggestions[static_cast<size_t>(index)].Selected = item->checkState(0) == Qt::Checked ? 1 : 0;
}

// m_checkAll starts at 1, so the first click unticks and the second ticks, whatever the single
// rows show. In a folder run only the chosen tag's rows are reached, and the changes get into
// m_suggestions through OnItemChanged.
void CSmartTagConfirmDlg::ToggleAll() {
    const Qt::CheckState state = m_checkAll == 1 ? Qt::Unchecked : Qt::Checked;
    m_checkAll = m_checkAll == 1 ? 0 : 1;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) m_list->topLevelItem(i)->setCheckState(0, state);
}

// Opens a document with the desktop's own program. For a single item each row is a tag of the same
// document, so m_key is used; in a folder run the row's index leads to its document.
void CSmartTagConfirmDlg::OnDoubleClicked(QTreeWidgetItem* item) {
    CDBProcess* store = CDBProcess::GetInstance(false);
    if (!item || !store) return;
    std::u16string docId = m_key;
    if (m_kind == 0) {
        int index = item->data(0, kDocRole).toInt();
        if (index < 0 || static_cast<size_t>(index) >= m_suggestions.size()) return;
        docId = QString::number(m_suggestions[static_cast<size_t>(index)].DocID).toStdU16String();
    }
    std::u16string path = store->GetDocURLByDocID(docId, true);
    if (!path.empty()) QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdU16String(path)));
}

void CSmartTagConfirmDlg::Store() {
    CDBProcess* store = CDBProcess::GetInstance(false);
    if (!store) return;
    // Taken once, so all tags given by one OK carry the same time.
    const std::u16string now =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdU16String();
    // Passes over a tag the document already has, so confirming the same match again does not save
    // it twice.
    auto give = [&](const std::u16string& docId, const std::u16string& name) {
        if (name.empty() || store->IsTagInDoc(docId, name)) return;
        std::u16string type = u"0";
        store->SaveDocTag(docId, name, type, now);
    };
    if (m_kind != 0) {
        for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = m_list->topLevelItem(i);
            if (row->checkState(0) == Qt::Checked) give(m_key, row->text(0).toStdU16String());
        }
        return;
    }
    // Goes through all suggestions and not the rows on show, so ticks under tags that were never
    // opened count as well.
    for (const Suggestion& s : m_suggestions) {
        if (!s.Selected) continue;
        std::u16string name = store->GetTagNameByID(QString::number(s.TagID).toStdU16String());
        give(QString::number(s.DocID).toStdU16String(), name);
    }
}

}  // namespace smart
