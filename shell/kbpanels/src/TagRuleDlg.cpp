// The keyword rules dialog of a tag.
#include "kbpanels/TagRuleDlg.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

#include "KbText.h"
#include "global/DBProcess.h"
#include "qzui/QZSkin.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/XPButton.h"
#include "skin/SmallControls.h"
#include "skin/SxGroupBox.h"

using kbpanels::detail::Log;
using kbpanels::detail::Store;
using kbpanels::detail::Text;

namespace {
// Added to each y coordinate by Px, so the coordinates in OnCreate count from the bottom of the
// caption band: Px(10, 32, 533, 160) starts at y 62.
constexpr int kTop = 30;  // below the caption band
// Hidden column holding the status a row was loaded with. SaveList compares it with the status of
// the list the row is in now to find moved keywords.
constexpr int kStatusColumn = 3;
// Data role on column 0 holding the KeyID of the stored record; 0 marks a keyword that has no
// record yet.
constexpr int kKeyIdRole = Qt::UserRole;

QRect Px(int x, int y, int w, int h) { return QRect(x, kTop + y, w, h); }

// Turns the link off on a CHyperLink so that it serves as a plain text label.
CHyperLink* MakeLabel(QWidget* parent, const QRect& rect, const QString& text) {
    auto* link = new CHyperLink(parent);
    link->Create(rect, parent);
    link->SetHasLink(false);
    link->SetLabel(text);
    link->setGeometry(rect);
    return link;
}

// Passing the list to the item's constructor appends the row and gives the list ownership. The
// item is therefore already in the list when setData runs, so setData raises itemChanged;
// LoadTagAttData clears m_bTracking to keep that from changing the active list.
QTreeWidgetItem* AppendRow(QTreeWidget* list, const QStringList& texts, int keyId) {
    auto* item = new QTreeWidgetItem(list, texts);
    item->setData(0, kKeyIdRole, keyId);
    return item;
}
}  // namespace

CTagRuleDlg::CTagRuleDlg(QWidget* parent) : CQZDlgEx(IDD, parent) { resize(553, kTop + 500); }

CTagRuleDlg::~CTagRuleDlg() = default;

QString CTagRuleDlg::RateText(float rate) {
    // The single-precision rate widened before the product, so 0.29 shows as 28%.
    return QString::number(static_cast<int>(static_cast<double>(rate) * 100.0)) + u'%';
}

// List values are one higher than the index into m_lists, and that index is also the status number
// used in the store: kValid is index and status 0. Values outside the three lists give nullptr.
// Move and SaveList use the result unchecked, so they must be called with one of the three.
QTreeWidget* CTagRuleDlg::ListOf(List list) const {
    return list >= kValid && list <= kMeaningless ? m_lists[list - 1] : nullptr;
}

// Builds the child controls. It has to succeed before OnInitDialog, which uses the labels, lists
// and buttons without checking them; a failure of the base class is passed on as -1 before
// anything is built.
int CTagRuleDlg::OnCreate() {
    if (CQZDlgEx::OnCreate() == -1) return -1;
    m_lblNameCaption = MakeLabel(this, Px(14, 8, 70, 18), Text("qz.tagruledlg.tagname", QStringLiteral("标签名称：")));
    m_lblName = MakeLabel(this, Px(86, 8, 300, 18), QStringLiteral("标签名称"));

    // One entry per keyword group: its frame, caption, rectangle and the list inside it. The later
    // steps find the control id and the m_lists slot through b.list - 1, so listIds must stay in
    // the order valid, candidate, meaningless.
    const struct {
        int group;
        const char* key;
        const char* fallback;
        QRect rect;
        List list;
    } boxes[] = {
        {IDC_GROUPVALID, "qz.tagruledlg.valid", "有效关键词", Px(10, 32, 533, 160), kValid},
        {IDC_GROUPCANDIDATE, "qz.tagruledlg.candidate", "备选关键词", Px(10, 262, 533, 110), kCandidate},
        {IDC_GROUPMEANINGLESS, "qz.tagruledlg.meaningless", "无意义关键词", Px(10, 376, 533, 94), kMeaningless},
    };
    const int listIds[] = {IDC_VALID, IDC_CANDIDATE, IDC_MEANINGLESS};
    for (const auto& b : boxes) {
        auto* group = new CSxGroupBox(this);
        qzui::CreateChild(group, this, b.rect, b.group, qzui::WS_CHILD | qzui::WS_VISIBLE);
        group->SetText(Text(b.key, QString::fromUtf8(b.fallback)));
        (b.list == kValid ? m_groupValid : b.list == kCandidate ? m_groupCandidate : m_groupMeaningless) = group;
        auto* list = new QTreeWidget(this);
        // The list sits inside its frame, with 18 pixels left at the top for the caption and 8 on
        // the other sides: a 533 by 160 group gives a 517 by 134 list.
        qzui::CreateChild(list, this, b.rect.adjusted(8, 18, -8, -8), listIds[b.list - 1],
                          qzui::WS_CHILD | qzui::WS_VISIBLE | qzui::WS_TABSTOP);
        list->setRootIsDecorated(false);
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setAllColumnsShowFocus(true);
        list->setColumnCount(4);
        // Mouse presses in an item view arrive at its viewport, not at the view itself, so the
        // filter has to be installed there for eventFilter to see them.
        list->viewport()->installEventFilter(this);
        m_lists[b.list - 1] = list;
        // A copy for the lambdas below to capture by value; b refers to a local table that is gone
        // once OnCreate returns, while the connections live on.
        const List which = b.list;
        // Selecting or changing rows makes this the list that OnUp and OnDown act on. While
        // m_bTracking is false, changes made by the code itself are ignored.
        connect(list, &QTreeWidget::itemSelectionChanged, this, [this, which] {
            if (m_bTracking) m_nActiveList = which;
        });
        connect(list, &QTreeWidget::itemChanged, this, [this, which] {
            if (m_bTracking) m_nActiveList = which;
        });
    }

    m_lblThresholdCaption =
        MakeLabel(this, Px(14, 200, 70, 18), Text("qz.tagruledlg.threshold", QStringLiteral("匹配阀值：")));
    m_lblThreshold = MakeLabel(this, Px(86, 200, 80, 18), QStringLiteral("80%"));
    m_lblAddCaption = MakeLabel(this, Px(14, 230, 80, 18), Text("qz.tagruledlg.addkeyword", QStringLiteral("添加关键词：")));
    m_pEdit = new CEditEx(this);
    qzui::CreateChild(m_pEdit, this, Px(96, 228, 220, 22), IDC_KEYWORD,
                      qzui::WS_CHILD | qzui::WS_VISIBLE | qzui::WS_TABSTOP);
    m_btnAdd = new CXPButton(this);
    m_btnAdd->Create(Text("qz.tagruledlg.add", QStringLiteral("添加(&A)")),
                     qzui::WS_CHILD | qzui::WS_VISIBLE, Px(324, 228, 66, 22), this, IDC_ADD);
    m_btnUp = new CXPButton(this);
    m_btnUp->Create(Text("qz.tagruledlg.up", QStringLiteral("上移")), qzui::WS_CHILD | qzui::WS_VISIBLE,
                    Px(460, 198, 66, 22), this, IDC_UP);
    m_btnDown = new CXPButton(this);
    m_btnDown->Create(Text("qz.tagruledlg.down", QStringLiteral("下移")), qzui::WS_CHILD | qzui::WS_VISIBLE,
                      Px(460, 228, 66, 22), this, IDC_DOWN);
    m_btnOK = new CXPButton(this);
    m_btnOK->Create(QString(), qzui::WS_CHILD | qzui::WS_VISIBLE, Px(370, 476, 74, 22), this, IDC_OK);
    m_btnCancel = new CXPButton(this);
    m_btnCancel->Create(QString(), qzui::WS_CHILD | qzui::WS_VISIBLE, Px(454, 476, 74, 22), this, IDC_CANCEL);
    return 0;
}

// Finishes the controls built by OnCreate and then loads the tag's data. The headers and columns
// are set first, so the rows arrive in lists that already have their final layout.
bool CTagRuleDlg::OnInitDialog() {
    Log().debug("1,Begin CTagRuleDlg OnInitDialog");
    SetTitleImage(4096);
    SetSysbtnStyle(256);
    CQZDlgEx::OnInitDialog();
    for (CHyperLink* l : {m_lblNameCaption, m_lblThresholdCaption, m_lblAddCaption, m_lblName}) l->SetHasLink(false);
    const QStringList headers = {Text("qz.tagruledlg.keyword", QStringLiteral("关键词")),
                                 Text("qz.tagruledlg.matchrate", QStringLiteral("匹配率")),
                                 Text("qz.tagruledlg.occurrate", QStringLiteral("平均出现率")),
                                 Text("qz.tagruledlg.position", QStringLiteral("位置"))};
    // The width of the first list sets the columns of all three, so they line up. At 517 pixels
    // the keyword column gets 310 and the two rate columns 77 each.
    const int w = m_lists[0]->width();
    for (QTreeWidget* list : m_lists) {
        list->setHeaderLabels(headers);
        // Without this the last visible section would stretch to fill the list and override the
        // widths set below.
        list->header()->setStretchLastSection(false);
        list->setColumnWidth(0, int(w * 0.6));
        list->setColumnWidth(1, int(w * 0.15));
        list->setColumnWidth(2, int(w * 0.15));
        list->setColumnWidth(3, 0);
        list->setColumnHidden(kStatusColumn, true);
    }
    m_btnOK->setText(Text("idbtnok", QStringLiteral("确定")));
    m_btnCancel->setText(Text("idbtncancel", QStringLiteral("取消")));
    setWindowTitle(Text("qz.tagruledlg.tagattrsetting", QStringLiteral("标签属性设置")));
    LoadTagAttData();
    Log().debug("2,Begin CTagRuleDlg OnInitDialog");
    return true;
}

// Refills the labels and all three lists from the store. The lists are cleared even when there is
// no store, so rows of an earlier load don't remain; without a store the threshold label becomes
// empty too.
void CTagRuleDlg::LoadTagAttData() {
    Log().debug("1,Begin CTagRuleDlg LoadTagAttData");
    CDBProcess* store = Store();
    std::u16string threshold;
    if (store) store->LoadSysParam(u"Threshold", threshold, u"");
    m_lblThreshold->SetLabel(QString::fromStdU16String(threshold));
    m_lblName->SetLabel(m_strTagName);
    // Filling the lists raises itemChanged for each row. Tracking is switched off so that this
    // doesn't change the active list, and the earlier value is put back afterwards instead of
    // being forced to true.
    const bool tracking = m_bTracking;
    m_bTracking = false;
    // The loop counter is both the index into m_lists and the status asked of the store: 0 valid,
    // 1 candidate, 2 meaningless.
    for (int status = 0; status < 3; ++status) {
        QTreeWidget* list = m_lists[status];
        list->clear();
        if (!store) continue;
        std::vector<STStatistics> keys;
        store->GetStatisticsInfo(keys, m_nTagID, status);
        // The status is also written as text into the hidden column, where it stays when the row
        // is moved to another list.
        for (const STStatistics& k : keys)
            AppendRow(list,
                      {QString::fromStdU16String(k.Key), RateText(k.MatchRate), RateText(k.AveOccurRate),
                       QString::number(status)},
                      k.KeyID);
    }
    m_bTracking = tracking;
    Log().debug("2,Begin CTagRuleDlg LoadTagAttData");
}

// Puts the typed keyword at the end of the valid list with KeyID 0, which makes SaveList insert it
// as a new record. Nothing reaches the store until OK. The focus returns to the edit box so that
// several words can be entered in a row.
void CTagRuleDlg::OnAdd() {
    m_bChanged = 1;
    const QString word = m_pEdit->text().trimmed();
    if (!word.isEmpty()) {
        AppendRow(m_lists[0], {word, QString(), QString(), QString()}, 0);
        m_pEdit->clear();
    }
    m_pEdit->setFocus();
}

void CTagRuleDlg::Activate(List list) { m_nActiveList = list; }

// Moves the selected rows of one list to the end of another and keeps them selected there. With
// from equal to to, the rows go to the end of their own list, and the dialog isn't marked as
// changed because no status differs.
void CTagRuleDlg::Move(List from, List to) {
    QTreeWidget* src = ListOf(from);
    QTreeWidget* dst = ListOf(to);
    // The row numbers are collected before dst->clearSelection(), which would empty the selection
    // first when both lists are the same.
    std::vector<int> rows;
    for (QTreeWidgetItem* item : src->selectedItems()) rows.push_back(src->indexOfTopLevelItem(item));
    std::sort(rows.begin(), rows.end());
    dst->clearSelection();
    // Going from the highest row down keeps the remaining numbers valid, since taking a row shifts
    // only those below it. The rows are appended in that order, so selected rows 1, 3 and 4 arrive
    // as 4, 3, 1.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        QTreeWidgetItem* item = src->takeTopLevelItem(*it);
        if (!item) continue;
        dst->addTopLevelItem(item);
        item->setSelected(true);
        // NoUpdate moves the current item without touching the selection; the default would leave
        // only the last moved row selected.
        dst->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    }
    if (from != to) m_bChanged = 1;
    // The target becomes the active list, so pressing the button again carries the same rows on:
    // two presses of Up take a keyword from meaningless through candidate to valid.
    m_nActiveList = to;
}

// Moves the selection of the active list one group up. Tracking is off meanwhile because taking
// and selecting rows raises the signals that set the active list, and Move sets that itself.
void CTagRuleDlg::OnUp() {
    m_bTracking = false;
    switch (m_nActiveList) {
    case kValid: Move(kValid, kValid); break;
    case kCandidate: Move(kCandidate, kValid); break;
    case kMeaningless: Move(kMeaningless, kCandidate); break;
    default: break;
    }
    m_bTracking = true;
}

// The mirror of OnUp: valid goes to candidate, candidate to meaningless, and rows of the last list
// go to its own end.
void CTagRuleDlg::OnDown() {
    m_bTracking = false;
    switch (m_nActiveList) {
    case kValid: Move(kValid, kCandidate); break;
    case kCandidate: Move(kCandidate, kMeaningless); break;
    case kMeaningless: Move(kMeaningless, kMeaningless); break;
    default: break;
    }
    m_bTracking = true;
}

// Writes the rows of one list that differ from the store. KeyID 0 is inserted; a row whose hidden
// status differs from this list's status is updated; the rest are skipped. A keyword loaded as
// candidate ("1") and now in the valid list is updated to status 0, while one moved away and back
// again costs no write.
void CTagRuleDlg::SaveList(List list, int status, const char* begin, const char* added, const char* modified,
                           const char* end) {
    CDBProcess* store = Store();
    Log().debug("%s", begin);
    QTreeWidget* rows = ListOf(list);
    const QString statusText = QString::number(status);
    for (int i = 0; i < rows->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = rows->topLevelItem(i);
        const int keyId = item->data(0, kKeyIdRole).toInt();
        // Only the tag, the keyword and, for an update, the KeyID are filled in here; the rates
        // shown in the list are not copied into the record.
        STStatistics record;
        record.TagID = m_nTagID;
        record.Key = item->text(0).toStdU16String();
        if (keyId == 0) {
            Log().debug("%s", added);
            if (store) store->SaveStatistics(true, record, status);
        } else if (item->text(kStatusColumn) != statusText) {
            Log().debug("%s", modified);
            record.KeyID = keyId;
            if (store) store->SaveStatistics(false, record, status);
        }
    }
    Log().debug("%s", end);
}

// The status passed for each list must match the one LoadTagAttData used to fill it; otherwise
// unmoved rows would look moved and be rewritten.
void CTagRuleDlg::Save() {
    Log().debug("1,Begin CTagRuleDlg Save");
    SaveList(kValid, 0, "2,开始保存有效关键词", "3,保存新增有效关键词", "3,保存修改有效关键词", "4,结束保存有效关键词");
    SaveList(kCandidate, 1, "5,开始保存备选关键词", "6,保存新增备选关键词", "6,保存修改备选关键词",
             "7,结束保存备选关键词");
    SaveList(kMeaningless, 2, "8,开始保存无意义关键词", "9,保存新增无意义关键词", "9,保存修改无意义关键词",
             "10,结束保存无意义关键词");
}

void CTagRuleDlg::OnOK() {
    if (m_bChanged) Save();
    EndDialog(IDOK);
}

// Additions and moves live only in the list widgets until Save, so closing without it discards
// them.
void CTagRuleDlg::OnCancel() { EndDialog(IDCANCEL); }

bool CTagRuleDlg::OnCommand(int id, int code) {
    switch (id) {
    case IDC_OK: OnOK(); return true;
    case IDC_CANCEL:
    case IDCANCEL: OnCancel(); return true;
    case IDC_ADD: OnAdd(); return true;
    case IDC_UP: OnUp(); return true;
    case IDC_DOWN: OnDown(); return true;
    default: break;
    }
    return CQZDlgEx::OnCommand(id, code);
}

// Enter in the keyword box adds the word. Returning true ends the handling here, so the base class
// doesn't get the key; keys for other controls go on to it.
bool CTagRuleDlg::PreTranslateMessage(QObject* target, QKeyEvent* e) {
    if (e->type() == QEvent::KeyPress && target == m_pEdit &&
        (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        OnAdd();
        return true;
    }
    return CQZDlgEx::PreTranslateMessage(target, e);
}

// A press in the valid list makes it active even when the selection stays the same and so raises
// no signal. The event is passed on, so the list still handles the click.
bool CTagRuleDlg::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonPress && watched == m_lists[0]->viewport()) m_nActiveList = kValid;
    return CQZDlgEx::eventFilter(watched, e);
}

// Fills over the base background from 26 pixels below the top of rect, which leaves the caption
// band as the base class drew it. An invalid skin colour leaves the base background everywhere.
void CTagRuleDlg::DrawBackGround(QPainter* dc, QRect& rect) {
    CQZDlgEx::DrawBackGround(dc, rect);
    const QColor bk = QZColorToQColor(CQZSkin::GetInstance()->m_clrChatBg);
    if (bk.isValid()) dc->fillRect(rect.adjusted(0, kTop - 4, 0, 0), bk);
}
