/*
 * Shows a searchable list of groups to join, and a pop-up for a join request or its answer. A
 * search goes out through the group manager; the answers are gathered by AddSearchResult into
 * m_collected and moved into the list by ShowSearchResults, which sorting uses again. Tree item i
 * and m_rows[i] describe the same group, and the join button and the row menu both rely on this to
 * reach JoinRow. The pop-up hands the user's choice to a callback and then closes.
 */
#include "DlgAllGroup.h"

#include "FileDropListCtrl.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>

#include <algorithm>

#include "GroupMgr.h"
#include "OrgPrompt.h"
#include "qzbase/QZPath.h"
#include "qzui/CoolMenu.h"
#include "qzui/QZSkin.h"
#include "qzui/controls/TranBtn.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImEngine.h"
#include "talkhub/ImReceive.h"

namespace talkhub::org {

namespace {

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

QString AppFile(const char16_t* relative) {
    return QString::fromStdU16String(
        QZ_Base::ResolvePath(CQZSkin::GetInstance()->m_strAppPath.toStdU16String(), relative));
}

// The available geometry leaves out task bars and docks. The widget must have its final size:
// around the centre (960, 520), a 300 by 150 window goes to (810, 445).
void Centre(QWidget& w) {
    if (const QScreen* screen = w.screen() ? w.screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        w.move(area.center() - QPoint(w.width() / 2, w.height() / 2));
    }
}

}  // namespace

CDlgAllGroup::CDlgAllGroup(IImEngine& engine, QWidget* parent)
    : CQZDlgEx(354, parent),
      m_engine(engine),
      m_edit(new CEditFilter(*this, this)),
      m_go(new CTranBtn(this)),
      m_list(new CFileDropListCtrl(this, false)),
      m_join(new QPushButton(this)),
      m_close(new QPushButton(this)) {
    // The default tracker blocks until the menu closes and returns null when nothing was chosen;
    // SetMenuTracker can replace it.
    m_track = [](QMenu& menu, QPoint at) { return menu.exec(at); };
    SetTitleImage(4096);
    SetSysbtnStyle(256);
    setWindowTitle(OrgLang("talkhub.group.searchgrouptitle"));
    resize(360, 250);
    // Control ids are kept as object names, so a control can be looked up by its number.
    m_edit->setObjectName(QString::number(IDC_SEARCH));
    m_edit->setGeometry(0, 28, 331, 24);
    m_edit->SetDefaultText(OrgLang("talkhub.group.searchgrouptext"));
    m_edit->SetHasCancel(true);
    if (const CQZSkin* skin = CQZSkin::GetInstance(); skin && skin->m_clrToolbarFrame != QZ_CLR_NONE)
        m_edit->SetFrameColor(skin->m_clrToolbarFrame, skin->m_clrToolbarFrame);
    m_go->setObjectName(QString::number(IDC_GO));
    m_go->setGeometry(330, 28, 30, 24);
    m_go->SetBitmaps(AppFile(u"Res/DOCSHELF/search_O.bmp"), AppFile(u"Res/DOCSHELF/search_I.bmp"),
                     AppFile(u"Res/DOCSHELF/search_I.bmp"), 0xFFFFFF);
    m_go->SetTooltipText(OrgLang("talkhub.departfiter.search"), 1);
    QObject::connect(m_go, &QAbstractButton::clicked, this, [this] { Search(); });

    m_list->setObjectName(QString::number(IDC_LIST));
    m_list->setGeometry(1, 52, 358, 147);
    m_list->setColumnCount(2);
    m_list->setRootIsDecorated(false);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setHeaderLabels({OrgLang("talkhub.group.manager"), OrgLang("talkhub.group.groupname")});
    m_list->headerItem()->setTextAlignment(0, Qt::AlignCenter);
    m_list->header()->setSectionsClickable(true);
    // Starting widths only; ShowSearchResults sets them again as shares of the list width.
    m_list->setColumnWidth(0, 54);
    m_list->setColumnWidth(1, 298);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(m_list->header(), &QHeaderView::sectionClicked, this, [this](int c) { SortBy(c); });
    // Brings the button back after OnJoin has hidden it.
    QObject::connect(m_list, &QTreeWidget::itemClicked, this, [this] { m_join->show(); });
    QObject::connect(m_list, &QWidget::customContextMenuRequested, this, [this](QPoint p) { RowMenuAt(p); });

    m_join->setObjectName(QString::number(IDC_JOIN));
    m_join->setText(OrgLang("talkhub.group.groupjoin"));
    m_join->setGeometry(150, 215, 75, 25);
    m_close->setObjectName(QString::number(IDC_CLOSE));
    m_close->setText(OrgLang("idtextcancel"));
    m_close->setGeometry(235, 215, 75, 25);
    QObject::connect(m_join, &QPushButton::clicked, this, [this] { OnJoin(); });
    QObject::connect(m_close, &QPushButton::clicked, this, [this] { OnClose(); });
}

CDlgAllGroup::~CDlgAllGroup() = default;

// Only sends the request, and does nothing without a group manager. The list changes when
// ShowSearchResults is called.
void CDlgAllGroup::SendSearchGroup(const QString& keyword) {
    if (CGroupMgrC* mgr = m_engine.GroupManager()) mgr->SearchGroup(keyword.toUtf8().toStdString());
}

// Takes one group per packet and leaves the visible list alone, so call ShowSearchResults once the
// results are in.
void CDlgAllGroup::AddSearchResult(CCmdPacket& packet) {
    TagGroupInfo info;
    info.groupid = packet.GetAttribUL("groupid");
    info.creator = packet.GetAttribUL("groupcreator");
    info.groupname = packet.GetAttrib("groupname");
    info.creatorname = packet.GetAttrib("groupusername");
    m_collected.push_back(std::move(info));
}

// Both must be emptied together, or Row would return data for items that no longer exist.
void CDlgAllGroup::ClearRows() {
    m_list->clear();
    m_rows.clear();
}

void CDlgAllGroup::ShowSearchResults() {
    ClearRows();
    m_list->setUpdatesEnabled(false);
    for (const TagGroupInfo& info : m_collected) {
        // Constructing the item with the list as parent appends it and gives the list ownership,
        // so items and m_rows grow in the same order.
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(0, FromUtf8(info.creatorname));
        item->setText(1, FromUtf8(info.groupname));
        m_rows.push_back(info);
    }
    const int w = m_list->width();
    m_list->setColumnWidth(0, w * 15 / 100);
    // At a width of 358 the columns take 53 and 282, leaving 23 pixels free; an empty list gets
    // 297 in the second column and leaves 8.
    m_list->setColumnWidth(1, w * (m_rows.empty() ? 83 : 79) / 100);
    m_list->setUpdatesEnabled(true);
    // Emptied so that the next search does not repeat these groups.
    m_collected.clear();
}

// An index of -1, as given for an unknown item, yields null. The pointer refers into m_rows, so it
// is good only until the rows are next cleared or rebuilt.
const TagGroupInfo* CDlgAllGroup::Row(int row) const {
    return row >= 0 && static_cast<size_t>(row) < m_rows.size() ? &m_rows[row] : nullptr;
}

// One direction flag serves both columns and turns on every click, even when the column changes.
// Column 0 sorts by the creator's real name from the store, not by the text shown; a creator the
// store cannot supply gets an empty key and comes first when ascending.
void CDlgAllGroup::SortBy(int column) {
    m_ascending = !m_ascending;
    std::vector<std::pair<std::string, size_t>> keys;
    CDBManager* db = m_engine.Store();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        std::string key = m_rows[i].groupname;
        if (column == 0) {
            tagUserInfo user;
            key.clear();
            if (db && db->GetUserInfo(m_rows[i].creator, user, true)) key = user.realname;
        }
        keys.emplace_back(std::move(key), i);
    }
    const bool up = m_ascending;
    // Keys compare by bytes, so "Zed" comes before "amy" when ascending. Swapping the operands,
    // rather than reversing the result, keeps rows with equal keys in their present order both
    // ways.
    std::stable_sort(keys.begin(), keys.end(), [up](const auto& a, const auto& b) {
        return up ? a.first < b.first : b.first < a.first;
    });
    std::vector<TagGroupInfo> rows;
    for (const auto& k : keys) rows.push_back(m_rows[k.second]);
    // Sorted rows go back through m_collected so that ShowSearchResults rebuilds the items and
    // m_rows together.
    m_collected = rows;
    ShowSearchResults();
}

bool CDlgAllGroup::JoinRow(int row) {
    const TagGroupInfo* info = Row(row);
    if (!info || info->creator == m_engine.OwnUserId()) return false;
    CGroupMgrC* mgr = m_engine.GroupManager();
    return mgr && mgr->JoinGroup(info->groupid);
}

void CDlgAllGroup::OnJoin() {
    QTreeWidgetItem* item = m_list->currentItem();
    // An item can be current without being selected, for example after Ctrl+click takes the
    // selection off it, so both are tested.
    if (!item || !item->isSelected()) {
        OrgPrompt().Inform(this, OrgLang("talkhub.group.checkgroup"));
        return;
    }
    // The button is hidden only after a request went out, which prevents a second click on the
    // same row; clicking a row shows it again.
    if (!JoinRow(m_list->indexOfTopLevelItem(item))) return;
    m_join->hide();
    update();
}

std::unique_ptr<QMenu> CDlgAllGroup::RowMenu(int row) {
    if (!Row(row)) return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    SetCoolActionCommand(menu->addAction(OrgLang("talkhub.group.groupjoin")), 1);
    return menu;
}

void CDlgAllGroup::RowMenuAt(QPoint pos) {
    QTreeWidgetItem* item = m_list->itemAt(pos);
    if (!item) return;
    const int row = m_list->indexOfTopLevelItem(item);
    std::unique_ptr<QMenu> menu = RowMenu(row);
    if (!menu) return;
    // The chosen action belongs to the menu, so its command is read while the menu still exists.
    // JoinRow checks the row again, as the list may have changed while the menu was open.
    QAction* chosen = m_track ? m_track(*menu, m_list->viewport()->mapToGlobal(pos)) : nullptr;
    if (chosen && CoolActionCommand(chosen) == 1) JoinRow(row);
}

void CDlgAllGroup::OnClose() {
    ClearRows();
    hide();
}

void CDlgAllGroup::closeEvent(QCloseEvent* e) {
    // Refusing the event keeps Qt from closing the window itself; it is emptied and hidden as with
    // the close button and can be shown again.
    e->ignore();
    OnClose();
}

void CDlgAllGroup::DoOwnDraw(QPainter* dc, QRect rect) {
    if (!dc) return;
    QColor bottom(0xF0, 0xF0, 0xF0);
    if (const CQZSkin* skin = CQZSkin::GetInstance(); skin && skin->m_clrDlgBottomBk != QZ_CLR_NONE)
        bottom = QZColorToQColor(skin->m_clrDlgBottomBk);
    // QRect::bottom() is the last row inside the rectangle, so a height of 250 paints rows 206 to
    // 249, the strip behind the two buttons.
    dc->fillRect(QRect(rect.left(), rect.bottom() - 43, rect.width(), 44), bottom);
}

// The join pop-up.

CDlgJoinGroup::CDlgJoinGroup(Answer answer, QWidget* parent)
    : CQZDlgEx(355, parent),
      m_answer(std::move(answer)),
      m_request(new QLabel(this)),
      m_detail(new QLineEdit(this)),
      m_agree(new QPushButton(this)),
      m_refuse(new QPushButton(this)) {
    SetTitleImage(4096);
    SetSysbtnStyle(257);
    setWindowTitle(OrgLang("talkhub.group.groupjointitle"));
    resize(300, 150);
    m_request->setObjectName(QString::number(IDC_REQUEST));
    m_detail->setObjectName(QString::number(IDC_DETAIL));
    m_detail->setReadOnly(true);
    m_detail->setFrame(false);
    // The label draws with WindowText and Window, the line edit with Text and Base; setting all
    // four makes both black on white.
    for (QWidget* w : std::initializer_list<QWidget*>{m_request, m_detail}) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::WindowText, Qt::black);
        pal.setColor(QPalette::Text, Qt::black);
        pal.setColor(QPalette::Window, Qt::white);
        pal.setColor(QPalette::Base, Qt::white);
        w->setPalette(pal);
        w->setAutoFillBackground(true);
    }
    m_agree->setObjectName(QString::number(IDC_AGREE));
    m_agree->setText(OrgLang("talkhub.joingroup.agree"));
    m_refuse->setObjectName(QString::number(IDC_REFUSE));
    m_refuse->setText(OrgLang("talkhub.joingroup.reject"));
    QObject::connect(m_agree, &QPushButton::clicked, this, [this] { OnAgree(); });
    QObject::connect(m_refuse, &QPushButton::clicked, this, [this] { OnRefuse(); });
}

void CDlgJoinGroup::resizeEvent(QResizeEvent* e) {
    CQZDlgEx::resizeEvent(e);
    const int w = width();
    // The widths stop at 0 for a very narrow window. At 300 by 150 the buttons span x 130 to 200
    // and 210 to 280, at y 115.
    m_request->setGeometry(30, 45, std::max(0, w - 60), 30);
    m_detail->setGeometry(30, 75, std::max(0, w - 60), 30);
    m_agree->setGeometry(w - 170, height() - 35, 70, 25);
    m_refuse->setGeometry(w - 90, height() - 35, 70, 25);
}

void CDlgJoinGroup::SetJoinRequest(const QString& applicant, const QString& groupName) {
    // Shown explicitly because SetJoinResult hides them on the same dialog.
    m_agree->show();
    m_refuse->show();
    m_request->setText(applicant + OrgLang("talkhub.joingroup.applyjoingroup"));
    m_detail->setText(groupName);
}

// An answer needs no reply, so the buttons go. The group name is put in place of %s in the
// translated text, and the name of the answerer is not used.
void CDlgJoinGroup::SetJoinResult(const QString&, const QString& groupName, bool accepted) {
    m_agree->hide();
    m_refuse->hide();
    QString format = OrgLang("talkhub.joingroup.request");
    m_request->setText(format.replace(QLatin1String("%s"), groupName));
    m_detail->setText(OrgLang(accepted ? "talkhub.joingroup.pass" : "talkhub.joingroup.fail"));
}

void CDlgJoinGroup::OnAgree() {
    // The answer is given before close(), because the pop-up may be set to delete itself on
    // closing. Its result is ignored, so the pop-up closes either way.
    if (m_answer) m_answer(m_user, m_group, 1);
    close();
}

void CDlgJoinGroup::OnRefuse() {
    if (m_answer) m_answer(m_user, m_group, 0);
    close();
}

CDlgJoinGroup* ShowJoinGroupPopup(const tagJoinGroupPopup& popup, CDlgJoinGroup::Answer answer) {
    auto* dlg = new CDlgJoinGroup(std::move(answer));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    const QString user = QString::fromStdU16String(popup.userName);
    const QString group = QString::fromStdU16String(popup.groupName);
    if (popup.request) {
        // Only a request needs the ids, since they are what the two buttons pass to the answer.
        dlg->SetApplicant(popup.applicant, popup.group);
        dlg->SetJoinRequest(user, group);
    } else {
        dlg->SetJoinResult(user, group, popup.rec != 0);
    }
    dlg->show();
    if (dlg->isMinimized()) dlg->showNormal();
    dlg->raise();
    dlg->activateWindow();
    Centre(*dlg);
    // The dialog frees itself on closing, so a caller that keeps the pointer must guard it, for
    // instance with a QPointer.
    return dlg;
}

}  // namespace talkhub::org
