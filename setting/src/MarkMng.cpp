/*
 * Shows the stored marks as rows of sort number and name, and writes the user's edits back on
 * Save. Fill reads the marks, keeps each id both in its row and in m_loaded, and adds an empty row
 * for a new mark. A list change arrives as a WM_LIST_CHANGED message and sets m_bChanged, without
 * which Save does nothing. Save compares the rows with m_loaded to tell updates, inserts and
 * deletions apart, then calls Fill so that rows and ids match the store again.
 */
#include "setting/MarkMng.h"

#include <QHeaderView>
#include <QTreeWidgetItem>

#include "global/DBProcess.h"
#include "qzui/WndMsg.h"
#include "setting/ListCtrls.h"
#include "setting/Setting.h"
#include "setting/SettingCommon.h"
#include "SettingControls.h"

namespace setting {

namespace {

// Indexed by mark id minus one, so the order is fixed: id 3 takes "label.state.important".
const char* const kBuiltInKeys[4] = {"label.state.writing", "label.state.needread", "label.state.important",
                                     "label.state.urgent"};

}  // namespace

// Turns what was typed into a plain whole number: " 07 " gives "7", while "abc", an empty text or
// a number too large for int gives "0".
QString SortNumberText(const QString& text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? QString::number(n) : QStringLiteral("0");
}

CMarkMng::CMarkMng(CSetting* host) : CSettingPage(host) {
    m_list = MakeChild<CListCtrlEx>(this, IDC_LIST, QRect(10, 10, 380, 340));
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({LangText("setting.markmng.sortnumber"), LangText("setting.markmng.labelname")});
    m_list->header()->setDefaultAlignment(Qt::AlignCenter);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->SetEditLabels(true);
}

void CMarkMng::resizeEvent(QResizeEvent* e) {
    CSettingPage::resizeEvent(e);
    const int w = m_list->width();
    m_list->header()->resizeSection(0, w * 30 / 100);
    m_list->header()->resizeSection(1, w * 60 / 100);
}

void CMarkMng::SetOptionFocus() { m_list->setFocus(); }

bool CMarkMng::event(QEvent* e) {
    if (const qzplat::CMessageEvent* m = qzui::AsMessage(e); m && m->msg == WM_LIST_CHANGED) {
        if (m_host->IsShown()) {
            m_bChanged = 1;
            m_host->SetBtnAppleEnable(true);
        }
        return true;
    }
    return CSettingPage::event(e);
}

void CMarkMng::Fill() {
    if (m_list->IsEditing()) m_list->CancelEditor();
    m_list->clear();
    m_loaded.clear();
    std::vector<stMarkAllInfo> marks;
    if (CDBProcess* store = CDBProcess::GetInstance(false)) store->GetMarkAllInfo(marks);
    for (const stMarkAllInfo& mark : marks) {
        const int id = QString::fromStdU16String(mark.MarkID).toInt();
        QString name = QString::fromStdU16String(mark.MarkName);
        if (id >= 1 && id <= 4) name = LangText(kBuiltInKeys[id - 1]);
        auto* item = new QTreeWidgetItem({QString::fromStdU16String(mark.MarkImgID), name});
        item->setData(0, Qt::UserRole, qulonglong(id));
        item->setTextAlignment(0, Qt::AlignCenter);
        item->setTextAlignment(1, Qt::AlignCenter);
        m_list->addTopLevelItem(item);
        m_loaded.push_back(id);
    }
    m_list->AppendEmptyRow();
}

bool CMarkMng::Save() {
    if (!m_bChanged) return false;
    if (m_list->IsEditing()) m_list->CommitEditor();
    CDBProcess* store = CDBProcess::GetInstance(false);
    if (!store) return false;
    for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = m_list->topLevelItem(row);
        const int id = int(item->data(0, Qt::UserRole).toULongLong());
        const QString name = item->text(1);
        // A blank name skips the row before its id leaves m_loaded, so blanking a stored mark
        // deletes it below.
        if (name.trimmed().isEmpty()) continue;
        const std::u16string sort = SortNumberText(item->text(0)).toStdU16String();
        if (id > 0) {
            // Ids still in m_loaded after the row loop have no row left: with 1, 2 and 5 loaded
            // and rows for 1 and 5, mark 2 is deleted.
            for (auto it = m_loaded.begin(); it != m_loaded.end(); ++it) {
                if (*it != id) continue;
                m_loaded.erase(it);
                break;
            }
            store->SetMarkInfoByMarkID(id, name.toStdU16String(), sort);
        } else {
            store->InsertMark(name.toStdU16String(), sort);
        }
    }
    for (int id : m_loaded) store->DeleteMarkByMarkID(id);
    Fill();
    m_bChanged = 0;
    return false;
}

}  // namespace setting
