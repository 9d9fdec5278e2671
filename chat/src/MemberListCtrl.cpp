/*
 * Shows group members as rows of a tree view and lets the user walk from the group level into its
 * departments. Two vectors feed the rows: the list's own group-level records, read under a lock,
 * and the walk's level records; the walk depth decides which one the model reads. A double click
 * on a department sends a request, and the level changes only when OnDepartItem is told of that
 * same department. Changing a vector does not update the view: the row count has to be set and the
 * rows repainted afterwards. Menu commands end as packets or calls to the pane's owner and leave
 * the records as they are.
 */
#include "MemberListCtrl.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <list>
#include <tuple>

#include "GroupMemList.h"
#include "chatmsg/CHATMSGManager.h"
#include "qzbase/CmdPacket.h"
#include "qzbase/TreeIcons.h"
#include "qzui/QZSkin.h"
#include "qzui/SkinTreeCtrl.h"
#include "qzui/controls/CustomMenu.h"
#include "qzui/controls/HyperLink.h"
#include "srvlink/DBManager.h"

namespace chatmsg {

namespace {

// Without this mapping the raw values 10 and 20 would sort behind status 4, that is, on-line
// people below off-line ones.
uint8_t OrderStatus(uint8_t status) { return status == 10 || status == 20 ? 0 : status; }

// Tuples compare from left to right, so a later field matters only when the earlier ones are
// equal. In a temporary group the role is 1 for everybody and drops out. For ids 5 and 9 with the
// rest equal, ~9 is smaller than ~5, so 9 comes first.
auto OrderKey(MemberListKind kind, const tagGROUP_MEMBER_ITEM& r) {
    const bool depart = r.type == 1;
    const int role = kind == MemberListKind::WorkGroup && r.userrole != GROUP_MEMBER_NORMAL ? 0 : 1;
    // The larger id first: compare the ids the other way round.
    return std::make_tuple(depart, OrderStatus(r.userinfo.status), role, ~r.userid);
}

// The type is tested too because a department row keeps its department id in userid, and that
// number may equal the local user's id.
bool IsLocalPerson(uint32_t localUser, const tagGROUP_MEMBER_ITEM& r) { return r.type == 0 && r.userid == localUser; }

}  // namespace

bool CompareMembers(MemberListKind kind, const tagGROUP_MEMBER_ITEM& a, const tagGROUP_MEMBER_ITEM& b) {
    return OrderKey(kind, a) < OrderKey(kind, b);
}

// std::sort is not stable, but only records with equal keys, which includes the same id, can
// change places with each other.
void SortMembers(MemberListKind kind, MemberVec& records) {
    std::sort(records.begin(), records.end(),
              [kind](const tagGROUP_MEMBER_ITEM& a, const tagGROUP_MEMBER_ITEM& b) { return CompareMembers(kind, a, b); });
}

// Needs every record except the one at index to be in order already. Two binary searches at most
// replace a full sort, and an index past the end comes back unchanged.
size_t ResortOne(MemberListKind kind, MemberVec& records, size_t index) {
    if (index >= records.size()) return index;
    auto less = [kind](const tagGROUP_MEMBER_ITEM& a, const tagGROUP_MEMBER_ITEM& b) { return CompareMembers(kind, a, b); };
    const auto at = records.begin() + std::ptrdiff_t(index);
    // Left of it everything sorted, right of it too: find its place on the side it belongs.
    if (at != records.begin() && less(*at, *(at - 1))) {
        // Both searches compare against *at, so they must run before the record is moved out. With
        // keys 1 3 5 2 and index 3, upper_bound gives position 1, 3 and 5 shift right, and the
        // result is 1 2 3 5 with 1 returned.
        const auto to = std::upper_bound(records.begin(), at, *at, less);
        // One move per record passed (a rotation swaps, three moves each).
        tagGROUP_MEMBER_ITEM moving = std::move(*at);
        // Source and target overlap and the target lies one to the right, so the copying has to
        // run from the back; from the front it would overwrite records not yet moved.
        std::move_backward(to, at, at + 1);
        *to = std::move(moving);
        return size_t(to - records.begin());
    }
    if (at + 1 != records.end() && less(*(at + 1), *at)) {
        // The mirror case: with keys 4 1 3 6 and index 0, lower_bound stops at 6 (position 3), 1
        // and 3 shift left, and 4 lands at position 2, one before the place found.
        const auto to = std::lower_bound(at + 1, records.end(), *at, less);
        tagGROUP_MEMBER_ITEM moving = std::move(*at);
        std::move(at + 1, to, at);
        *(to - 1) = std::move(moving);
        return size_t(to - records.begin()) - 1;
    }
    return index;
}

// Deleting a department stays possible for a manager, as only the other three items are disabled
// for it. Inside a department (depth above 0) the rows come from the department store and not from
// the group's records, so removing and role changes are greyed there.
MemberMenuState WorkGroupMenuState(uint32_t localUser, bool localIsManager, const tagGROUP_MEMBER_ITEM& target,
                                   int depth) {
    MemberMenuState s;
    auto& send = s.items[0];
    auto& info = s.items[1];
    auto& del = s.items[2];
    auto& manager = s.items[3];
    if (target.type == 1) send.enabled = info.enabled = manager.enabled = false;
    const bool self = IsLocalPerson(localUser, target);
    send.grey = self;
    del.grey = !localIsManager || self || (target.type == 0 && target.userrole == GROUP_MEMBER_CREATOR) || depth > 0;
    manager.grey = !localIsManager || self || depth > 0;
    manager.checked = target.type == 0 && target.userrole == GROUP_MEMBER_MANAGER;
    return s;
}

MemberMenuState TempGroupMenuState(const tagGROUP_MEMBER_ITEM& target) {
    MemberMenuState s;
    if (target.type == 1) s.items[0].enabled = s.items[1].enabled = false;
    // The last two items are never added to this menu; disabling them makes Choosable() refuse
    // their commands as well.
    s.items[2].enabled = s.items[3].enabled = false;
    return s;
}

// Works as a toggle: the role in the record decides which type is asked for. The group id is taken
// from the record, and ShowDepart does not fill it in for level records, so this is meant for
// group-level rows.
CCmdPacket MakeSetMemberTypePacket(uint32_t localUser, const tagGROUP_MEMBER_ITEM& target) {
    CCmdPacket p("XNS_GROUP", "SET_MEMBER_TYPE", localUser, localUser);
    p.PutAttribUL("groupid", target.groupid);
    p.PutAttribUL("memberid", target.userid);
    const bool raised = target.userrole == GROUP_MEMBER_CREATOR || target.userrole == GROUP_MEMBER_MANAGER;
    p.PutAttrib("membertype", raised ? "normal" : "manager");
    return p;
}

// The packet has the form of a list with one entry: a count and an id attribute numbered from 0.
// Person 42 goes out as membercount 1 and memberid0 42, department 42 as departcount 1 and
// departid0 42.
CCmdPacket MakeDeleteMemberPacket(uint32_t localUser, uint32_t groupid, uint32_t id, bool depart) {
    CCmdPacket p("XNS_GROUP", "DELETE_GROUP_MEMBER", localUser, localUser);
    p.PutAttribUL("groupid", groupid);
    if (depart) {
        p.PutAttribUL("departcount", 1);
        p.PutAttribUL("departid0", id);
    } else {
        p.PutAttribUL("membercount", 1);
        p.PutAttribUL("memberid0", id);
    }
    return p;
}

CCmdPacket MakeUpdateDepartPacket(uint32_t localUser, uint32_t departid, uint32_t updatetime) {
    CCmdPacket p("XNS_DEPART", "UPDATE_DEPART", localUser, localUser);
    p.PutAttribUL("departid", departid);
    p.PutAttribUL("updatetime", updatetime);
    return p;
}

QString CutTitle(const QString& text) {
    // Counted in characters, not UTF-16 units.
    const auto chars = text.toUcs4();
    // A name of 11 characters stays whole because cutting it would give 12 (10 plus the two dots).
    // One of 15 characters also becomes 12.
    if (chars.size() <= 11) return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), 10) + QStringLiteral("..");
}

QList<QPixmap> MemberListImages() {
    QZ_Base::CImageList list;
    QZ_Base::GetTreeItemImageList(list);
    return QZImageListToPixmaps(list);
}

// The pointer to member lets one function serve any colour field of the skin. The fall-back also
// applies when there is no skin object yet.
QColor SkinColour(COLORREF CQZSkin::*member, QColor fallback) {
    const CQZSkin* skin = CQZSkin::GetInstance();
    if (!skin || skin->*member == QZ_CLR_NONE) return fallback;
    return QZColorToQColor(skin->*member);
}


void PlaceTitleLink(CHyperLink& link, const QString& text, QPoint topLeft, int extra, int extraHeight) {
    link.update();
    link.SetLabel(text);
    const QFontMetrics metrics(link.LabelFont());
    const int w = metrics.horizontalAdvance(text), h = metrics.height();
    // This QRect constructor takes the bottom right corner, inclusive, and not a size. With text
    // 60 wide and extra 4 the right edge is 63, which is a width of 64 from x = 0.
    link.setGeometry(QRect(topLeft, QPoint(w + extra - 1, h + extraHeight - 1)));
    link.hide();
    link.show();
}

// ---- the walk ----

void CDepartWalk::RequestDepart(uint32_t departid) {
    tagDEPART_ITEM depart;
    CDBManager::GetInstance()->GetDepartItem(departid, depart);
    const uint32_t local = m_pane.Owner().GetLocalUserID();
    CCmdPacket p = MakeUpdateDepartPacket(local, departid, depart.updatetime);
    m_pane.Owner().SendCmdPacket(p);
    // Only one request is remembered. A second one replaces the first, whose answer OnDepartItem
    // then turns down.
    m_pending = departid;
}

// Zero means nothing is pending, so a department id of 0 is never accepted. Clearing m_pending
// makes a repeated answer for the same department return false.
bool CDepartWalk::OnDepartItem(uint32_t departid) {
    if (m_pending == 0 || departid != m_pending) return false;
    // Must come before ShowDepart: ShowCurrent looks at the depth to choose the vector, and at
    // depth 0 it would count the group-level records.
    ++m_depth;
    m_pending = 0;
    tagDEPART_ITEM depart;
    // A department the store does not have still gets a path entry with its id, so that the path
    // keeps as many entries as the depth, which GoBack checks.
    if (!CDBManager::GetInstance()->GetDepartItem(departid, depart)) depart.departmentid = departid;
    ShowDepart(departid, QString::fromUtf8(depart.departmentname.c_str()));
    m_path.push_back(depart);
    return true;
}

// Changes neither depth nor path; OnDepartItem and GoBack do that around the call. The depth must
// already be above 0 here, or the rows would show the group level.
void CDepartWalk::ShowDepart(uint32_t departid, const QString& title) {
    CDBManager* store = CDBManager::GetInstance();
    std::list<tagDEPART_ITEM> children;
    std::list<tagDEPART_MEMBER_ITEM> members;
    store->GetDepartItemList(departid, children);
    store->GetDepartMemberItemList(departid, members);
    m_level.clear();
    m_level.reserve(children.size() + members.size());
    for (const tagDEPART_ITEM& d : children) {
        tagGROUP_MEMBER_ITEM r;
        // A department row carries only its id, in userid; CellText looks the name up in the store
        // when the row is drawn.
        r.type = 1;
        r.userid = d.departmentid;
        m_level.push_back(std::move(r));
    }
    for (const tagDEPART_MEMBER_ITEM& m : members) {
        tagGROUP_MEMBER_ITEM r;
        r.type = 0;
        r.userid = m.userinfo.userid;
        r.userinfo = m.userinfo;
        m_level.push_back(std::move(r));
    }
    SortMembers(m_kind, m_level);
    m_list.ShowCurrent();
    m_pane.SetListTitle(title);
    // Needed even after ShowCurrent: when the new level has as many rows as the old one, the count
    // does not change and the model signals nothing.
    m_list.Redraw();
}

// The parent's rows come from the parentid of the last path entry, the title from the entry before
// it. With the path A, B at depth 2, A's rows appear under A's name, then B is dropped and the
// depth becomes 1.
bool CDepartWalk::GoBack() {
    if (m_depth == 1) return GoHome();
    if (m_depth < 2 || m_path.size() != size_t(m_depth)) return false;
    const uint32_t parent = m_path.back().parentid;
    const QString title = QString::fromUtf8(m_path[m_path.size() - 2].departmentname.c_str());
    ShowDepart(parent, title);
    m_path.pop_back();
    --m_depth;
    return true;
}

bool CDepartWalk::GoHome() {
    if (m_depth == 0) return false;
    // The depth is reset first so that ShowCurrent below, and any row read on the way, uses the
    // group-level records again.
    m_depth = 0;
    m_path.clear();
    m_level.clear();
    m_pane.SetListTitle(m_pane.HomeTitle());
    m_list.ShowCurrent();
    m_pane.OnWalkButtons(false);
    m_list.Redraw();
    return true;
}

// ---- the rows ----

int CMemberListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_count; }

int CMemberListModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return m_list.Kind() == MemberListKind::WorkGroup ? 3 : 2;
}

QVariant CMemberListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::DecorationRole && role != Qt::AccessibleTextRole))
        return {};
    tagGROUP_MEMBER_ITEM r;
    // The row count can lag behind the vector, as records are changed first and counted later. A
    // row past the end gives an empty cell.
    if (!m_list.RowRecord(index.row(), r)) return {};
    if (role == Qt::AccessibleTextRole) {
        if (index.column() == m_list.TextColumn()) return m_list.CellText(r, index.column());
        const QString text = m_list.CellAccessibleText(r, index.column());
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    if (role == Qt::DisplayRole) {
        if (index.column() != m_list.TextColumn()) return {};
        return m_list.CellText(r, index.column());
    }
    const int image = m_list.CellImage(r, index.column());
    // CellImage answers -1 for "no picture"; the upper bound covers an image list that has not
    // been set or is shorter.
    if (image < 0 || image >= m_list.Images().size()) return {};
    return m_list.Images().at(image);
}

// Rows are added or removed at the end only, whichever record really changed. Going from 5 to 8
// inserts rows 5 to 7, and going back removes them. Qt requires m_count to change between the
// begin and end calls.
void CMemberListModel::SetCount(int n) {
    n = std::max(n, 0);
    if (n > m_count) {
        beginInsertRows(QModelIndex(), m_count, n - 1);
        m_count = n;
        endInsertRows();
    } else if (n < m_count) {
        beginRemoveRows(QModelIndex(), n, m_count - 1);
        m_count = n;
        endRemoveRows();
    }
}

// The range is clamped, so Redraw on an empty list, which passes 0 and -1, emits nothing.
void CMemberListModel::RowsChanged(int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, m_count - 1);
    if (first > last) return;
    emit dataChanged(index(first, 0), index(last, columnCount() - 1));
}

// The walk and the model receive *this while the list is still being built; their constructors
// only store the reference. The model reads Kind() for its column count, so m_kind has to be set
// before setModel.
CMemberListCtrl::CMemberListCtrl(MemberListKind kind, IMemberListPane& pane, QWidget* parent)
    : QTreeView(parent), m_kind(kind), m_pane(pane), m_walk(kind, pane, *this), m_model(*this) {
    setModel(&m_model);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setIndentation(0);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setIconSize(QSize(16, 16));
    setFrameShape(QFrame::NoFrame);
    header()->setStretchLastSection(false);
    header()->setMinimumSectionSize(1);
    header()->setSectionResizeMode(QHeaderView::Fixed);
    const int icons = kind == MemberListKind::WorkGroup ? 2 : 1;
    // Sections exist only once the model is set, so the widths come after setModel. The text
    // column gets its width in resizeEvent.
    for (int c = 0; c < icons; ++c) header()->resizeSection(c, 22);
}

CMemberListCtrl::~CMemberListCtrl() = default;

// Tells the view nothing; call Redraw afterwards to show the new order.
void CMemberListCtrl::SortRecords() {
    CAutoLock guard(&m_lock);
    SortMembers(m_kind, m_records);
}

void CMemberListCtrl::SetCount() {
    // Inside a department the rows belong to the level records, so a change in the group must not
    // alter their number. GoHome sets the count again through ShowCurrent.
    if (m_walk.Depth() > 0) return;
    CAutoLock guard(&m_lock);
    m_model.SetCount(int(m_records.size()));
}

void CMemberListCtrl::ShowCurrent() {
    if (m_walk.Depth() > 0) {
        m_model.SetCount(int(m_walk.Level().size()));
        return;
    }
    // The lock guards the group-level records only, so the level branch above does without it. The
    // model's signals go out while it is held, and a slot that reads a row takes it again in
    // RowRecord.
    CAutoLock guard(&m_lock);
    m_model.SetCount(int(m_records.size()));
}

void CMemberListCtrl::Redraw() {
    m_model.RowsChanged(0, m_model.rowCount() - 1);
    viewport()->update();
}

// Person 7 and department 7 count as different members. A new record goes to the end, so sort and
// set the count after the last append. Each call scans the whole vector.
bool CMemberListCtrl::AppendUnique(const tagGROUP_MEMBER_ITEM& member) {
    CAutoLock guard(&m_lock);
    if (std::any_of(m_records.begin(), m_records.end(), [&member](const tagGROUP_MEMBER_ITEM& m) {
            return m.userid == member.userid && m.type == member.type;
        }))
        return false;
    m_records.push_back(member);
    return true;
}

bool CMemberListCtrl::EraseMember(uint32_t id, uint32_t type) {
    CAutoLock guard(&m_lock);
    auto it = std::find_if(m_records.begin(), m_records.end(),
                           [id, type](const tagGROUP_MEMBER_ITEM& m) { return m.userid == id && m.type == type; });
    if (it == m_records.end()) return false;
    // Erasing keeps the order of the rest, so no sort is needed, but the row count still has to be
    // set.
    m_records.erase(it);
    return true;
}

// Relies on the vector being sorted, as ResortOne does. Returns false when the user is not a
// person record of the group level.
bool CMemberListCtrl::UpdateUserStatus(uint32_t userid, uint8_t status) {
    size_t from = 0, to = 0;
    {
        CAutoLock guard(&m_lock);
        auto it = std::find_if(m_records.begin(), m_records.end(),
                               [userid](const tagGROUP_MEMBER_ITEM& r) { return r.type == 0 && r.userid == userid; });
        if (it == m_records.end()) return false;
        it->userinfo.status = status;
        from = size_t(it - m_records.begin());
        to = ResortOne(m_kind, m_records, from);
    }
    // Runs after the lock is released. A record moving from 5 to 2 shifts those between, so rows 2
    // to 5 are repainted. Inside a department the rows show other records, and the new status
    // appears after going home.
    if (m_walk.Depth() == 0) m_model.RowsChanged(int(std::min(from, to)), int(std::max(from, to)));
    return true;
}

int CMemberListCtrl::ItemCount() const { return m_model.rowCount(); }

// Hands out a copy because a reference into m_records would outlive the lock and could dangle
// after an append or erase.
bool CMemberListCtrl::RowRecord(int row, tagGROUP_MEMBER_ITEM& record) const {
    if (row < 0) return false;
    if (m_walk.Depth() > 0) {
        if (size_t(row) >= m_walk.Level().size()) return false;
        record = m_walk.Level()[size_t(row)];
        return true;
    }
    CAutoLock guard(&m_lock);
    if (size_t(row) >= m_records.size()) return false;
    record = m_records[size_t(row)];
    return true;
}

QString CMemberListCtrl::CellText(const tagGROUP_MEMBER_ITEM& r, int column) const {
    if (column != TextColumn()) return {};
    if (r.type == 1) {
        tagDEPART_ITEM depart;
        CDBManager::GetInstance()->GetDepartItem(r.userid, depart);
        return QString::fromUtf8(depart.departmentname.c_str());
    }
    return QString::fromUtf8(r.userinfo.realname.c_str());
}

int CMemberListCtrl::CellImage(const tagGROUP_MEMBER_ITEM& r, int column) const {
    const int presence = m_kind == MemberListKind::WorkGroup ? 1 : 0;
    // In the work group the role icon takes column 0 and moves the presence icon to column 1;
    // departments have no role.
    if (m_kind == MemberListKind::WorkGroup && column == 0) return r.type == 1 ? -1 : CMyVirtualListCtrl::GetRoleImage(r);
    if (column != presence) return -1;
    return r.type == 1 ? QZ_Base::TREE_IMAGE_DEPART_CLOSE : QZ_Base::GetUserItemImage(r.userinfo);
}

QString CMemberListCtrl::CellAccessibleText(const tagGROUP_MEMBER_ITEM& r, int column) const {
    const int presence = m_kind == MemberListKind::WorkGroup ? 1 : 0;
    if (column != presence || r.type != 0) return {};
    static const char* const keys[] = {"state.online", "state.leave", "state.busy", "state.hide", "state.offline"};
    const uint8_t status = r.userinfo.status;
    // The mobile forms (10, 20) are on-line.
    const char* key = status <= 4 ? keys[status] : keys[0];
    return CQZSkin::GetInstance()->GetLangTextInfo(QString::fromLatin1(key));
}

// Double clicking one's own row does nothing, as there is no chat with oneself.
void CMemberListCtrl::DoubleClickRow(int row) {
    tagGROUP_MEMBER_ITEM r;
    if (!RowRecord(row, r)) return;
    IGroupMemberOwner& owner = m_pane.Owner();
    if (r.type == 0) {
        if (r.userid != owner.GetLocalUserID()) owner.OpenUserMsgDlg(r.userid);
        return;
    }
    if (!m_walkEnabled) return;
    // The walk buttons come on with the request, before the answer arrives; the depth stays 0
    // until OnDepartItem accepts it.
    if (m_walk.Depth() == 0) m_pane.OnWalkButtons(true);
    m_walk.RequestDepart(r.userid);
}

// The record is copied before the menu opens, so the command applies to the row that was clicked
// even if the list changes meanwhile.
int CMemberListCtrl::RunMemberMenu(int row, QPoint global) {
    tagGROUP_MEMBER_ITEM target;
    if (!RowRecord(row, target)) return 0;
    IGroupMemberOwner& owner = m_pane.Owner();
    const uint32_t local = owner.GetLocalUserID();
    const bool work = m_kind == MemberListKind::WorkGroup;
    const MemberMenuState state = work ? WorkGroupMenuState(local, m_pane.IsManager(local), target, m_walk.Depth())
                                       : TempGroupMenuState(target);
    CCustomMenu custom;
    custom.CreatePopupMenu();
    QMenu* menu = custom.GetSafeHmenu();
    auto add = [&](int command, const char* key) {
        QAction* a = menu->addAction(LangText(key));
        a->setData(command);
        const auto& item = state[command];
        a->setEnabled(item.Choosable());
        if (item.checked) {
            a->setCheckable(true);
            a->setChecked(true);
        }
    };
    add(MEMBER_MENU_SENDMSG, "imgroup.listctrlmember.menusendmsg");
    menu->addSeparator();
    add(MEMBER_MENU_MEMBERINFO, "imgroup.listctrlmember.seememberinfo");
    if (work) {
        menu->addSeparator();
        add(MEMBER_MENU_DELMEMBER, "imgroup.listctrlmember.delmember");
        menu->addSeparator();
        add(MEMBER_MENU_SETMANAGER, "imgroup.listctrlmember.setmanager");
    }
    custom.ChangeMenuItem(menu);
    const int command = TrackMenu(m_tracker, *menu, global);
    // The range test must come first: state[command] indexes an array of four by command - 1000,
    // so the 0 of a dismissed menu would read outside it. The state is checked again because the
    // tracker can be replaced by SetMenuTracker.
    if (command < MEMBER_MENU_SENDMSG || command > MEMBER_MENU_SETMANAGER || !state[command].Choosable()) return 0;
    if (!work && command > MEMBER_MENU_MEMBERINFO) return 0;
    MenuAction(command, target);
    return command;
}

// Apart from the own-row test for messages, nothing is checked here; RunMemberMenu has already
// refused greyed and disabled commands.
void CMemberListCtrl::MenuAction(int command, const tagGROUP_MEMBER_ITEM& target) {
    IGroupMemberOwner& owner = m_pane.Owner();
    const uint32_t local = owner.GetLocalUserID();
    switch (command) {
    case MEMBER_MENU_SENDMSG:
        if (!IsLocalPerson(local, target)) owner.OpenUserMsgDlg(target.userid);
        break;
    case MEMBER_MENU_MEMBERINFO:
        owner.Request(CHATMSG_REQ_USERINFO, target.userid, 0);
        break;
    case MEMBER_MENU_DELMEMBER: {
        // The packet only asks for the removal; the record stays in the list until EraseMember or
        // another change takes it out.
        CCmdPacket p = MakeDeleteMemberPacket(local, owner.GetGroupID(), target.userid, target.type == 1);
        owner.SendCmdPacket(p);
        break;
    }
    case MEMBER_MENU_SETMANAGER: {
        CCmdPacket p = MakeSetMemberTypePacket(local, target);
        owner.SendCmdPacket(p);
        break;
    }
    default:
        break;
    }
}

void CMemberListCtrl::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Accepting without calling the base class keeps Enter from activating a row and from
        // travelling on to the parent window.
        e->accept();
        return;
    }
    QTreeView::keyPressEvent(e);
}

// The base class is not called, so QTreeView's own doubleClicked and activated signals are not
// sent for these clicks.
void CMemberListCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    const QModelIndex at = indexAt(e->position().toPoint());
    if (at.isValid()) {
        setCurrentIndex(at);
        DoubleClickRow(at.row());
    }
    e->accept();
}

void CMemberListCtrl::contextMenuEvent(QContextMenuEvent* e) {
    const QModelIndex at = indexAt(e->pos());
    // A right click on an unselected row selects it first. A click below the rows leaves the
    // selection alone, so the menu then opens for the row already selected.
    if (at.isValid() && !selectionModel()->isRowSelected(at.row(), QModelIndex())) setCurrentIndex(at);
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.size() == 1) RunMemberMenu(rows.front().row(), e->globalPos());
    e->accept();
}

void CMemberListCtrl::resizeEvent(QResizeEvent* e) {
    QTreeView::resizeEvent(e);
    // The 22-pixel icon columns plus a small reserve: 50 for two, 25 for one. A list 200 wide
    // leaves 150 or 175 for the text, and the text column never gets below 20.
    const int icons = m_kind == MemberListKind::WorkGroup ? 50 : 25;
    header()->resizeSection(TextColumn(), std::max(20, width() - icons));
}

}  // namespace chatmsg

int CMyVirtualListCtrl::GetRoleImage(const tagGROUP_MEMBER_ITEM& r) {
    return r.userrole == GROUP_MEMBER_CREATOR || r.userrole == GROUP_MEMBER_MANAGER ? int(QZ_Base::TREE_IMAGE_MANAGER) : -1;
}
