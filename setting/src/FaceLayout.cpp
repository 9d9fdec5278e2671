/*
 * Lets the user show, hide and reorder tab panels, and stores the result. Fill builds one row for
 * each host panel whose kind equals m_nSetCode; clicks arrive from the list as WM_COOL_CLICK and
 * set m_nCurRow, which Move and EnableButtons work on. Save reads the rows from top to bottom and,
 * if the host has panels, updates the database and the host's list; otherwise it hands them to
 * SaveToXml for two files. Lock marks are kept by row number in the list, so code that moves rows
 * has to move the marks too.
 */
#include "setting/FaceLayout.h"

#include <QFile>
#include <QHeaderView>
#include <QPushButton>

#include <pugixml.hpp>
#include <sstream>

#include "qzbase/AppLog.h"
#include "qzbase/QZPath.h"
#include "qzui/WndMsg.h"
#include "setting/ListCtrls.h"
#include "setting/Setting.h"
#include "setting/SettingCommon.h"
#include "srvlink/DBManager.h"
#include "SettingControls.h"

namespace setting {

// Returns false only for empty or unparsable bytes. With true, *out holds the whole document
// again, and *changed tells whether at least one row found its node, even if its values were
// already the same.
bool ApplyTabLayout(const QByteArray& bytes, int tabTypeId, const std::vector<tagTabRow>& rows, QByteArray* out,
                    bool* changed) {
    *changed = false;
    pugi::xml_document doc;
    // Comments, the declaration and white space are kept as nodes, so that the raw output below
    // gives back the file's own layout around the edited attributes.
    const unsigned parse = pugi::parse_full | pugi::parse_ws_pcdata;
    if (bytes.isEmpty() || !doc.load_buffer(bytes.constData(), size_t(bytes.size()), parse, pugi::encoding_utf8))
        return false;
    for (size_t i = 0; i < rows.size(); ++i) {
        // For type 2 and id 7 this selects /tabpanel/TabType[@TabTypeID=2]/TabNode[@TabID=7].
        const std::string path = "/tabpanel/TabType[@TabTypeID=" + std::to_string(tabTypeId) + "]/TabNode[@TabID=" +
                                 std::to_string(rows[i].id) + "]";
        pugi::xml_node node = doc.select_node(path.c_str()).node();
        if (!node) continue;
        for (const char* name : {"IsVisible", "TabVisibleIndex"})
            if (!node.attribute(name)) node.append_attribute(name);
        node.attribute("IsVisible").set_value(rows[i].shown ? "1" : "0");
        // The index is the row's place in the list, counted from 0; a row without a node is
        // skipped but still uses up its number.
        node.attribute("TabVisibleIndex").set_value(std::to_string(i).c_str());
        *changed = true;
    }
    // format_no_declaration only stops pugixml from adding a default declaration; one read from
    // the file is a node and is written anyway.
    unsigned format = pugi::format_raw | pugi::format_no_declaration;
    if (bytes.startsWith("\xEF\xBB\xBF")) format |= pugi::format_write_bom;
    std::ostringstream s;
    doc.save(s, "", format, pugi::encoding_utf8);
    const std::string text = s.str();
    *out = QByteArray(text.data(), qsizetype(text.size()));
    return true;
}

CFaceLayout::CFaceLayout(CSetting* host, int listId, int setCode, int typeId, const char* logName)
    : CSettingPage(host), m_nSetCode(setCode), m_nTypeId(typeId), m_logName(logName) {
    Log().info("%s::OnInitDialog", m_logName);
    m_list = MakeChild<CListCtrlCool>(this, listId, QRect(10, 10, 290, 316));
    m_up = MakeChild<QPushButton>(this, IDC_MOVEUP, QRect(310, 40, 86, 26));
    m_down = MakeChild<QPushButton>(this, IDC_MOVEDOWN, QRect(310, 76, 86, 26));
    m_up->setText(LangText("setting.faceqz.moveup"));
    m_down->setText(LangText("setting.faceqz.movedown"));

    m_list->setColumnCount(COL_COUNT);
    m_list->setHeaderLabels({LangText("setting.faceyrb.show"), QStringLiteral("TabID"),
                             LangText("setting.faceyrb.panel"), LangText("setting.faceyrb.showsortnumber"),
                             QString()});
    QHeaderView* header = m_list->header();
    header->setMinimumSectionSize(0);
    header->setStretchLastSection(false);
    // Width 0 marks a hidden column; hidden columns still carry data, such as the id that Save
    // reads back from COL_ID.
    const int widths[COL_COUNT] = {50, 0, 200, 0, 0};
    for (int c = 0; c < COL_COUNT; ++c) {
        header->resizeSection(c, widths[c]);
        if (widths[c] == 0) m_list->setColumnHidden(c, true);
    }
    m_list->setAllColumnsShowFocus(true);

    connect(m_up, &QPushButton::clicked, this, [this] { OnMoveUp(); });
    connect(m_down, &QPushButton::clicked, this, [this] { OnMoveDown(); });
    // A check box toggled from the keyboard is a change as well as one clicked.
    connect(m_list, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
        if (!m_bFilling && column == COL_SHOW) MarkChanged();
    });
}

QString CFaceLayout::TabPanelFile() {
    return QString::fromStdU16String(QZ_Base::UserFilePath(u"conf/tabbutton/TabPanel.xml"));
}

QString CFaceLayout::BackupFile() {
    return QString::fromStdU16String(QZ_Base::UserFilePath(u"conf/tabbutton/backup.xml"));
}

void CFaceLayout::SetOptionFocus() { m_up->setFocus(); }

void CFaceLayout::Fill() {
    // Set until the rows are in place, so that an itemChanged raised by code does not count as a
    // user's edit.
    m_bFilling = true;
    std::vector<tagTabPanel> working;
    if (std::vector<tagTabPanel>* tabs = m_host->Tabs())
        for (const tagTabPanel& t : *tabs)
            if (t.kind == m_nSetCode) working.push_back(t);
    m_list->clear();
    // Marks left from earlier rows would lock whatever rows now have those numbers.
    m_list->m_mapLocked.clear();
    Log().info("%s::SetListCol", m_logName);
    for (const tagTabPanel& t : working) {
        auto* item = new QTreeWidgetItem;
        item->setText(COL_ID, QString::number(t.id));
        item->setText(COL_NAME, QString::fromStdU16String(t.name));
        item->setText(COL_POSITION, QString::number(t.sortId));
        item->setText(COL_LOCKED, QString::number(t.forced));
        item->setCheckState(COL_SHOW, t.hidden == 0 ? Qt::Checked : Qt::Unchecked);
        // A locked row keeps its check box as it is.
        if (t.forced) item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        m_list->addTopLevelItem(item);
        if (t.forced) m_list->m_mapLocked[m_list->topLevelItemCount() - 1] = true;
    }
    m_nCurRow = 0;
    if (m_list->topLevelItemCount() > 0) {
        m_list->setCurrentItem(m_list->topLevelItem(0));
        m_list->setFocus();
    }
    EnableButtons();
    m_bFilling = false;
}

void CFaceLayout::EnableButtons() {
    const int count = m_list->topLevelItemCount();
    m_up->setEnabled(m_nCurRow > 0);
    // With an empty list count - 1 is -1, so both buttons are off while m_nCurRow is 0.
    m_down->setEnabled(m_nCurRow < count - 1);
}

void CFaceLayout::OnRowClicked(int row, int column) {
    if (row < 0 || row >= m_list->topLevelItemCount()) return;
    // The list reports no click on a locked row, so such a click leaves m_nCurRow where it was.
    m_nCurRow = row;
    EnableButtons();
    if (column == COL_SHOW) MarkChanged();
}

bool CFaceLayout::event(QEvent* e) {
    if (const qzplat::CMessageEvent* m = qzui::AsMessage(e); m && m->msg == WM_COOL_CLICK) {
        OnRowClicked(int(m->wParam), int(m->lParam));
        return true;
    }
    return CSettingPage::event(e);
}

// Works for a step of one row, -1 or 1: only the marks of the two rows that change places are
// swapped, so a longer step would leave the rows between them with wrong marks.
void CFaceLayout::Move(int step) {
    Log().info(step < 0 ? "%s::OnMoveup" : "%s::OnMovedown", m_logName);
    Log().info("%s::ChangeRecordIndex", m_logName);
    m_list->setFocus();
    const int count = m_list->topLevelItemCount();
    const int to = m_nCurRow + step;
    if (m_nCurRow < 0 || m_nCurRow >= count || to < 0 || to >= count) return;
    // The whole row moves: texts, check state, locked flag and the list's lock mark.
    m_bFilling = true;
    QTreeWidgetItem* item = m_list->takeTopLevelItem(m_nCurRow);
    m_list->insertTopLevelItem(to, item);
    m_bFilling = false;
    // Both marks are read before either is erased. Moving row 2 up to 1 puts its mark at 1 and the
    // mark of the former row 1 at 2.
    const bool movedLock = m_list->IsLocked(m_nCurRow), otherLock = m_list->IsLocked(to);
    m_list->m_mapLocked.erase(m_nCurRow);
    m_list->m_mapLocked.erase(to);
    if (movedLock) m_list->m_mapLocked[to] = true;
    if (otherLock) m_list->m_mapLocked[m_nCurRow] = true;
    m_nCurRow = to;
    m_list->clearSelection();
    m_list->setCurrentItem(item);
    item->setSelected(true);
    m_list->viewport()->update();
    MarkChanged();
    Log().info("%s::GetShowListCount", m_logName);
    EnableButtons();
}

// Rewrites an existing file only; if it cannot be opened or parsed, or no row has a node in it, it
// is left as it is.
void CFaceLayout::SaveToXml(const QString& path, const std::vector<tagTabRow>& rows) {
    Log().info("%s::SaveDataToXML", m_logName);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    QByteArray out;
    bool changed = false;
    if (!ApplyTabLayout(file.readAll(), m_nTypeId, rows, &out, &changed) || !changed) return;
    // Closed first because the same path is written next.
    file.close();
    WriteWholeFile(path, out);
}

bool CFaceLayout::Save() {
    Log().info("%s::Save", m_logName);
    if (!m_bChanged) return false;
    const int n = m_list->topLevelItemCount();
    std::vector<tagTabRow> rows;
    for (int i = 0; i < n; ++i) {
        const QTreeWidgetItem* item = m_list->topLevelItem(i);
        rows.push_back({item->text(COL_ID).toInt(), item->checkState(COL_SHOW) == Qt::Checked});
    }
    std::vector<tagTabPanel>* tabs = m_host->Tabs();
    if (tabs && !tabs->empty()) {
        CDBManager* store = CDBManager::GetInstance();
        for (int i = 0; i < n; ++i) {
            const tagTabRow& r = rows[size_t(i)];
            // Counts down, unlike the XML index: of 5 rows the first gets 5 and the last 1.
            const int position = n - i;
            store->UpdateEnterpriseIndexStatus(uint32_t(r.id), !r.shown, uint32_t(position));
            for (tagTabPanel& t : *tabs) {
                if (t.id != r.id) continue;
                t.hidden = r.shown ? 0 : 1;
                t.sortId = position;
                break;
            }
        }
    } else {
        SaveToXml(TabPanelFile(), rows);
        SaveToXml(BackupFile(), rows);
    }
    m_bChanged = 0;
    return false;
}

}  // namespace setting
