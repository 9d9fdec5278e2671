/*
 * Shows the organisation as a tree of departments and colleagues and turns mouse, keyboard and
 * drag input into engine messages, cards, menus and packets. The filler creates and updates the
 * nodes through m_ctrl, and changes of the organisation arrive as custom events that event() hands
 * to OrgMessage. A press is recorded and becomes a click, a drag or a context menu on a later move
 * or release, while cards wait on timers that look up the node under the last pointer position
 * again. Several members hold raw node pointers, so ForgetItems must follow when the tree is
 * emptied.
 */
#include "TreeDepart.h"

#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimerEvent>

#include "qzbase/TreeIcons.h"
#include "qzplatform/HiddenWindow.h"
#include "qzui/QZSkin.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImEngine.h"
#include "qzbase/AppLog.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub::org {

namespace {
constexpr int kCardShift = 22;
constexpr int kScrollEdge = 10;
}  // namespace

CTreeDepart::CTreeDepart(IImEngine& engine, QWidget* parent) : CMultiTree(parent), m_engine(engine), m_ctrl(this) {
    SetItemRightIconWidth(kRightIconWidth);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    m_track = [](QMenu& menu, QPoint at) { return menu.exec(at); };
    // m_userNodes holds raw node pointers, so a change of the rows marks it stale. Removal and
    // reset are caught before they happen, while the nodes still exist; UpdateUserStatus rebuilds
    // the index when it next needs it.
    const auto dirty = [this] { m_indexDirty = true; };
    QObject::connect(model(), &QAbstractItemModel::rowsInserted, this, dirty);
    QObject::connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this, dirty);
    QObject::connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, dirty);
    QObject::connect(model(), &QAbstractItemModel::layoutAboutToBeChanged, this, dirty);
    // A colleague's presence, which the icon shows, is told to a screen reader too.
    QObject::connect(model(), &QAbstractItemModel::rowsInserted, this,
                     [this](const QModelIndex& parent, int first, int last) { DescribeRows(parent, first, last); });
    QObject::connect(model(), &QAbstractItemModel::dataChanged, this,
                     [this](const QModelIndex& a, const QModelIndex& b) { DescribeRows(a.parent(), a.row(), b.row()); });
}

QString PresenceText(uint8_t status) {
    CQZSkin* skin = CQZSkin::GetInstance();
    const char* key = "state.offline";
    switch (status) {
    case 0:
    case 10:
    case 20: key = "state.online"; break;  // the mobile terminals count as on-line
    case 1: key = "state.leave"; break;
    case 2: key = "state.busy"; break;
    default: break;
    }
    return skin ? skin->GetLangTextInfo(QString::fromLatin1(key)) : QString::fromLatin1(key);
}

// Writing the description raises dataChanged, which leads back here. The second pass sets the same
// text, which QTreeWidgetItem takes as no change, so it ends there. Nodes without a member or with
// user id 0 get no description.
void CTreeDepart::DescribeRows(const QModelIndex& parent, int first, int last) {
    for (int row = first; row <= last; ++row) {
        QTreeWidgetItem* item = itemFromIndex(model()->index(row, 0, parent));
        if (tagDEPART_MEMBER_ITEM* m = Member(item); m && m->userinfo.userid != 0)
            item->setData(0, Qt::AccessibleDescriptionRole, PresenceText(m->userinfo.status));
    }
}

CTreeDepart::~CTreeDepart() {
    for (const auto& [id, timer] : m_ownTimers) killTimer(timer);
    m_filler.UnInitTree(&m_ctrl);
}

// Clears what points at nodes, the press included. It has to run when the tree is emptied, since a
// later click, hover or timer would otherwise use a pointer to a deleted node.
void CTreeDepart::ForgetItems() {
    m_current = m_anchor = nullptr;
    m_phoneItem = m_hoverDepart = m_hoverMember = nullptr;
    m_phoneRect = QRect();
    m_press = Press();
    SetSelectItemNull();
}

bool CTreeDepart::IsDepart(Item item) { return item && m_filler.IsDepartItem(&m_ctrl, Handle(item)); }
bool CTreeDepart::IsMember(Item item) { return item && m_filler.IsDepartMemberItem(&m_ctrl, Handle(item)); }
tagDEPART_ITEM* CTreeDepart::Depart(Item item) {
    return item ? m_filler.GetDepartItemData(&m_ctrl, Handle(item)) : nullptr;
}
tagDEPART_MEMBER_ITEM* CTreeDepart::Member(Item item) {
    return item ? m_filler.GetDepartMemberItemData(&m_ctrl, Handle(item)) : nullptr;
}

void CTreeDepart::SendMsg(uint32_t id, uintptr_t w, intptr_t l) {
    tagEngineMsg m;
    m.id = id;
    m.wParam = w;
    m.lParam = l;
    m_engine.SendEngineMsg(m);
}

// ---------------------------------------------------------------------------- timers

void CTreeDepart::StartTimer(uint32_t id, int ms) {
    if (m_timers) {
        m_timers->SetTimer(id, ms);
        return;
    }
    // Dropping a running timer of the same id starts the wait afresh and keeps one Qt timer per
    // id; without it the old timer would go on firing with no entry to stop it by.
    StopTimer(id);
    m_ownTimers[id] = startTimer(ms);
}

void CTreeDepart::StopTimer(uint32_t id) {
    if (m_timers) {
        m_timers->KillTimer(id);
        return;
    }
    if (auto it = m_ownTimers.find(id); it != m_ownTimers.end()) {
        killTimer(it->second);
        m_ownTimers.erase(it);
    }
}

void CTreeDepart::timerEvent(QTimerEvent* e) {
    for (const auto& [id, timer] : m_ownTimers)
        if (timer == e->timerId()) {
            // OnTimer may stop this timer and erase its entry from the map being walked, so the
            // loop must end here.
            OnTimer(id);
            return;
        }
    CMultiTree::timerEvent(e);
}

QRect CTreeDepart::CardRect(Item item) const {
    QRect r = GetItemTextRect(item);
    if (r.isNull()) return r;
    // A text at x 100 with width 80 gives a rectangle from 78, still 80 wide, then put in screen
    // coordinates. The caller gets a null rectangle for a node without a text rectangle.
    r.translate(-kCardShift, 0);
    return QRect(viewport()->mapToGlobal(r.topLeft()), r.size());
}

void CTreeDepart::OnTimer(uint32_t id) {
    // The timers repeat, so each card case stops its own before it acts. The node is looked up
    // again because the pointer may have moved on since the start; a card appears only if that
    // node is still the remembered one.
    Item under = itemAt(m_lastPos);
    switch (id) {
    case TIMER_MEMBER_CARD:
        StopTimer(id);
        if (under && (under == m_current || under == m_hoverMember))
            if (tagDEPART_MEMBER_ITEM* m = Member(under)) {
                const QRect r = CardRect(under);
                tagEngineMsg msg;
                msg.id = EM_USERCARD;
                msg.wParam = m->userinfo.userid;
                msg.x = r.x(), msg.y = r.y(), msg.cx = r.width(), msg.cy = r.height();
                // A hover card: it goes when the cursor has left the node and the card.
                const QRect row = visualItemRect(under);
                const QPoint at = viewport()->mapToGlobal(QPoint(0, row.top()));
                msg.rowX = at.x(), msg.rowY = at.y(), msg.rowCx = viewport()->width(), msg.rowCy = row.height();
                m_engine.SendEngineMsg(msg);
            }
        break;
    case TIMER_DEPART_CARD:
        StopTimer(id);
        if (under && under == m_current)
            if (tagDEPART_ITEM* d = Depart(under)) {
                tagDEPART_ITEM copy = *d;
                OrgMessage(TM_DEPART_CARD, 0, reinterpret_cast<intptr_t>(&copy));
            }
        break;
    case TIMER_DRAG_EXPAND:
        if (under && under == m_hoverDepart && !under->isExpanded()) Toggle(under);
        StopTimer(id);
        m_expandArmed = true;
        break;
    case TIMER_PHONE_ICON:
        if (!under) {
            HidePhone();
            StopTimer(id);
        }
        break;
    default: break;
    }
}

// ---------------------------------------------------------------------------- clicks

void CTreeDepart::ReduceSelectionTo(Item item) {
    SelectAll(false);
    SetItemState(item, qzui::TVIS_SELECTED, qzui::TVIS_SELECTED);
}

void CTreeDepart::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    m_lastPos = pos;
    if (e->button() == Qt::LeftButton && !m_anchor && GetSelectedCount() == 1) m_anchor = GetFirstSelectedItem();
    m_press = Press{true, itemAt(pos), e->modifiers(), pos, e->button()};
    CMultiTree::mousePressEvent(e);
}

void CTreeDepart::mouseReleaseEvent(QMouseEvent* e) {
    CMultiTree::mouseReleaseEvent(e);
    if (!m_press.active || m_press.button != e->button()) return;
    // The press is copied and cleared before anything runs, because the context menu has its own
    // event loop and mouse events arriving in it must not find the old press.
    const Press press = m_press;
    m_press = Press();
    if (press.button == Qt::LeftButton) {
        if (press.item) Click(press.item, press.keys, press.pos);
    } else if (press.button == Qt::RightButton) {
        ShowContextMenu(press.pos);
    }
}

void CTreeDepart::Click(Item item, Qt::KeyboardModifiers keys, QPoint pos) {
    const bool shift = keys & Qt::ShiftModifier, ctrl = keys & Qt::ControlModifier;
    const QRect row = visualItemRect(item);
    // The strip at the right edge holds the phone icon. The message carries the user or department
    // id in lParam, and the click then goes on as an ordinary click on the node.
    if (m_engine.PermissionValue(1089) == 1 && pos.x() >= viewport()->width() - kRightIconWidth) {
        if (tagDEPART_MEMBER_ITEM* m = Member(item)) SendMsg(EM_PHONEMEETING, 3, m->userinfo.userid);
        else if (tagDEPART_ITEM* d = Depart(item)) SendMsg(EM_PHONEMEETING, 0, d->departmentid);
    }
    if (IsDepart(item)) {
        m_current = item;
        StopTimer(TIMER_DEPART_CARD);
        if (shift) ReduceSelectionTo(item);
        if (ctrl) {
            SetItemState(item, 0, qzui::TVIS_SELECTED);
            return;  // the anchor stays
        }
        if (!shift) {
            Toggle(item);
            const QRect text = GetItemTextRect(item);
            // The icon is a square left of the text, as wide as the row is high: with the text at
            // 60 and a row of 20 it covers 40 to 59. A click there opens or closes the department
            // without starting its card.
            const QRect icon(text.left() - row.height(), row.top(), row.height(), row.height());
            if (!icon.contains(pos) && !m_picker) StartTimer(TIMER_DEPART_CARD, 1500);
        }
    } else if (IsMember(item)) {
        const bool anchorDepart = IsDepart(m_anchor);
        const bool otherParent = m_anchor && m_anchor->parent() != item->parent();
        // Keeps an extended selection within one parent: with Shift or Ctrl, a click on a
        // colleague after a department or under another parent starts the selection again with
        // that colleague alone.
        if ((shift || ctrl) && (anchorDepart || otherParent)) ReduceSelectionTo(item);
        m_current = item;
        if (!shift && !ctrl && !m_picker) StartTimer(TIMER_MEMBER_CARD, 500);
    }
    m_anchor = item;
}

void CTreeDepart::Toggle(Item item) {
    tagDEPART_ITEM* d = Depart(item);
    if (!d) return;
    // Both values are read before the node is filled, so the packet doesn't depend on d
    // afterwards. The return above comes before updates are switched off, so it can't leave the
    // tree frozen.
    const uint32_t departid = d->departmentid, updatetime = d->updatetime;
    setUpdatesEnabled(false);
    unsigned action = TVE_COLLAPSE;
    if (!item->isExpanded()) {
        // Children are loaded at the first expansion. Later ones reuse them but still send
        // UPDATE_DEPART with the stored update time, except under system type 1; a department that
        // stayed empty is filled again each time.
        if (item->childCount() == 0) m_filler.InsertDepartTree(&m_ctrl, Handle(item), !m_departsOnly);
        if (m_engine.SystemType() != 1) {
            const uint32_t own = m_engine.OwnUserId();
            CCmdPacket p("XNS_DEPART", "UPDATE_DEPART", own, 0);
            p.PutAttribUL("departid", departid);
            p.PutAttribUL("updatetime", updatetime);
            m_engine.SendData(p);
        }
        action = TVE_EXPAND;
    }
    m_ctrl.Expand(Handle(item), action);
    m_filler.SetDepartItemImage(&m_ctrl, Handle(item), action);
    setUpdatesEnabled(true);
}

void CTreeDepart::mouseDoubleClickEvent(QMouseEvent* e) {
    m_lastPos = e->position().toPoint();
    // The base class doesn't see the double click. The release that follows finds no active press,
    // since the first release cleared it, so the pair counts as one Click and a department isn't
    // toggled twice.
    e->accept();
    if (m_picker || e->button() != Qt::LeftButton) return;
    StopTimer(TIMER_MEMBER_CARD);
    Item item = itemAt(m_lastPos);
    if (!item) return;
    Select(item, qzui::TVGN_CARET);
    OpenItem(item);
}

bool CTreeDepart::FillToOwnDepart(bool withMembers, uint32_t& depart, Item& node) {
    depart = 0;
    node = nullptr;
    // Emptying the tree makes the remembered nodes invalid, so they are forgotten before the new
    // fill. On false the tree is filled all the same, with depart 0 and no node.
    m_filler.UnInitTree(&m_ctrl);
    ForgetItems();
    m_filler.InsertDepartTree(&m_ctrl, TVI_ROOT, withMembers);
    unsigned long own = 0;
    CDBManager* store = m_engine.Store();
    if (!store || !store->GetUserDefaultDepart(m_engine.OwnUserId(), &own)) return false;
    depart = uint32_t(own);
    node = ItemOf(m_filler.ExpendDepartItem(&m_ctrl, depart, withMembers));
    return true;
}

void CTreeDepart::OpenItem(Item item) {
    tagDEPART_MEMBER_ITEM* m = Member(item);
    if (!m) return;
    if (m_search) {
        // Department 0 with user 0 is the node that offers the server search; it has no user to
        // open, so no message follows.
        if (m->departmentid == 0 && m->userinfo.userid == 0) {
            if (m_search->serverSearch) m_search->serverSearch();
            return;
        }
        if (m_search->clear) m_search->clear(true);
    }
    SendMsg(EM_OPEN_USER, m->userinfo.userid, 0);
}

void CTreeDepart::keyPressEvent(QKeyEvent* e) {
    if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter) {
        CMultiTree::keyPressEvent(e);
        return;
    }
    e->accept();
    StopTimer(TIMER_MEMBER_CARD);
    Item caret = currentItem();
    if (!caret) return;
    tagDEPART_MEMBER_ITEM* m = Member(caret);
    // Ctrl+Enter on a colleague locates that user in place of opening. On a department both forms
    // end in OpenItem, which does nothing there.
    if ((e->modifiers() & Qt::ControlModifier) && m) SendMsg(EM_LOCATEUSER, m->userinfo.userid, 0);
    else OpenItem(caret);
    if (m_search && m_search->clear) m_search->clear(false);
}

// ---------------------------------------------------------------------------- hover

void CTreeDepart::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    m_lastPos = pos;
    const bool wasPressed = m_press.active && (e->buttons() & Qt::LeftButton);
    const QPoint d = pos - m_press.pos;
    const bool dragging = wasPressed && (std::abs(d.x()) > QApplication::startDragDistance() ||
                                         std::abs(d.y()) > QApplication::startDragDistance());
    CMultiTree::mouseMoveEvent(e);
    if (dragging) {
        Item item = m_press.item;
        // Cleared first, so the release after the drag isn't taken as a click, even when dragging
        // is disabled and nothing starts.
        m_press = Press();
        if (item && !(GetTreeStyle() & qzui::TVS_DISABLEDRAGDROP)) BeginDrag(item);
        return;
    }
    if (!(e->buttons() & Qt::LeftButton)) Hover(pos);
}

void CTreeDepart::Hover(QPoint pos) {
    Item item = itemAt(pos);
    // Resting on a colleague shows the card, as a click does.
    if (!m_picker) {
        tagDEPART_MEMBER_ITEM* m = Member(item);
        Item member = m && m->userinfo.userid != 0 ? item : nullptr;
        // Movement within the same row doesn't restart the wait, so the card comes 500 ms after
        // the row was entered. Leaving the row doesn't stop the timer; OnTimer checks the node
        // again.
        if (member != m_hoverMember) {
            m_hoverMember = member;
            if (member) StartTimer(TIMER_MEMBER_CARD, 500);
        }
    }
    if (m_phoneItem && item != m_phoneItem) {
        HidePhone();
        StopTimer(TIMER_PHONE_ICON);
    }
    if (!item || GetItemRightIconWidth() == 0 || m_engine.PermissionValue(1089) != 1) return;
    if (tagDEPART_MEMBER_ITEM* m = Member(item); m && m->userinfo.userid == 0) return;
    if (!IsMember(item) && !IsDepart(item)) return;
    const QRect row = visualItemRect(item);
    // With a viewport 200 wide and an icon column of 20, the icon lies at 182 to 197. DrawTreeItem
    // uses the same offsets plus the drawing origin, so a change here must be made there too.
    const QRect rect(viewport()->width() - GetItemRightIconWidth() + 2, row.top() + 2, 16, 16);
    if (m_phoneItem != item) {
        m_phoneItem = item;
        m_phoneRect = rect;
        viewport()->update(rect);
    }
    StartTimer(TIMER_PHONE_ICON, 500);
}

void CTreeDepart::leaveEvent(QEvent* e) {
    // Without this a return to the same row would count as no change and start no new wait for the
    // card.
    m_hoverMember = nullptr;
    CMultiTree::leaveEvent(e);
}

void CTreeDepart::HidePhone() {
    if (!m_phoneItem) return;
    const QRect old = m_phoneRect;
    m_phoneItem = nullptr;
    m_phoneRect = QRect();
    viewport()->update(old);
}

void CTreeDepart::LeftOwnDraw(QTreeWidgetItem*, QPainter&, QRect&) {}

void CTreeDepart::DrawTreeItem(QPainter& dc, QTreeWidgetItem* item, QRect) {
    const QList<QPixmap>* images = GetImageListEx();
    if (item != m_phoneItem || !images || images->size() <= kPhoneImage) return;
    const QRect row = visualItemRect(item);
    dc.drawPixmap(viewport()->width() - GetItemRightIconWidth() + 2 + OriginX(), row.top() + 2 + OriginY(),
                  images->at(kPhoneImage));
}

// ---------------------------------------------------------------------------- organisation changes

void CTreeDepart::UpdateUserStatus(uint32_t userid, uint8_t status, bool sort) {
    // One user can have nodes under several departments, so the index maps a user id to a list. It
    // is rebuilt by a walk of the whole tree, but only after the rows have changed, so a run of
    // status changes without sorting costs one walk.
    if (m_indexDirty) {
        m_userNodes.clear();
        std::vector<Item> work;
        for (int i = 0; i < topLevelItemCount(); ++i) work.push_back(topLevelItem(i));
        while (!work.empty()) {
            Item item = work.back();
            work.pop_back();
            if (tagDEPART_MEMBER_ITEM* m = Member(item)) m_userNodes[m->userinfo.userid].push_back(item);
            for (int i = 0; i < item->childCount(); ++i) work.push_back(item->child(i));
        }
        m_indexDirty = false;
    }
    const auto it = m_userNodes.find(userid);
    if (it == m_userNodes.end()) return;
    const std::vector<Item> nodes = it->second;  // a sort below makes the index again
    for (Item node : nodes) {
        tagDEPART_MEMBER_ITEM* m = Member(node);
        if (!m || m->userinfo.userid != userid) continue;
        m->userinfo.status = status;
        const int image = QZ_Base::GetUserItemImage(m->userinfo.sex, status);
        m_ctrl.SetItemImage(Handle(node), image, image);
        if (sort) m_filler.SortUserItem(&m_ctrl, Handle(node));
    }
}

void CTreeDepart::MakeVisibleUnder(Item parent, uint32_t id, bool member) {
    // Looks at direct children only. The ancestors are opened from the parent up to the top level,
    // so a match in a closed department is shown as well.
    for (int i = 0; i < parent->childCount(); ++i) {
        Item child = parent->child(i);
        const bool match = member ? (Member(child) && Member(child)->userinfo.userid == id)
                                  : (Depart(child) && Depart(child)->departmentid == id);
        if (!match) continue;
        for (Item p = child->parent(); p; p = p->parent()) p->setExpanded(true);
        scrollToItem(child);
    }
}

intptr_t CTreeDepart::OrgMessage(uint32_t msg, uintptr_t, intptr_t lParam) {
    switch (msg) {
    case TM_DEPART_ITEM: {
        const auto* d = reinterpret_cast<const tagDEPART_ITEM*>(lParam);
        if (!d) return 0;
        const tagDEPART_ITEM copy = *d;
        m_filler.UpdateDepartItemData(&m_ctrl, copy);
        // A new or changed department scrolls into view only under the department last made
        // current; elsewhere the tree updates without this scrolling.
        if (tagDEPART_ITEM* cur = Depart(m_current); cur && cur->departmentid == copy.parentid)
            MakeVisibleUnder(m_current, copy.departmentid, false);
        return 1;
    }
    case TM_DEPART_COUNT: {
        const auto* d = reinterpret_cast<const tagDEPART_ITEM*>(lParam);
        if (!d) return 0;
        // The forwarded event points at the member copy, which outlives this call and is replaced
        // by the next count.
        m_lastCount = *d;
        if (m_countReceiver) {
            qzplat::CMessageEvent ev(TM_DEPART_COUNT, 0, reinterpret_cast<intptr_t>(&m_lastCount));
            QCoreApplication::sendEvent(m_countReceiver, &ev);
        }
        return 1;
    }
    case TM_DEPART_MEMBER: {
        const auto* m = reinterpret_cast<const tagDEPART_MEMBER_ITEM*>(lParam);
        if (!m || m_departsOnly) return 0;
        const tagDEPART_MEMBER_ITEM copy = *m;
        m_filler.UpdateDepartMemberItem(&m_ctrl, copy, true);
        if (tagDEPART_ITEM* cur = Depart(m_current); cur && cur->departmentid == copy.departmentid)
            MakeVisibleUnder(m_current, copy.userinfo.userid, true);
        return 1;
    }
    case TM_USER_INFO: {
        const auto* u = reinterpret_cast<const tagUserInfo*>(lParam);
        if (!u) return 0;
        m_filler.UpdateDepartMemberNode(&m_ctrl, *u);
        return 1;
    }
    case TM_DEPART_CARD: {
        const auto* d = reinterpret_cast<const tagDEPART_ITEM*>(lParam);
        Item caret = currentItem();
        // The card is placed by the caret node, so it is refused when the caret isn't the current
        // node, as after a move by keyboard during the wait.
        if (!d || !caret || caret != m_current) return 0;
        const QRect r = CardRect(caret);
        if (m_showDepartCard) m_showDepartCard(*d, r.top());
        return 1;
    }
    default: return 0;
    }
}

bool CTreeDepart::event(QEvent* e) {
    if (e->type() >= QEvent::User) {
        for (uint32_t msg : {uint32_t(TM_DEPART_ITEM), uint32_t(TM_DEPART_COUNT), uint32_t(TM_DEPART_MEMBER),
                             uint32_t(TM_USER_INFO), uint32_t(TM_DEPART_CARD)})
            if (e->type() == qzplat::CMessageEvent::TypeFor(msg)) {
                auto* m = static_cast<qzplat::CMessageEvent*>(e);
                OrgMessage(m->msg, m->wParam, m->lParam);
                return true;
            }
    }
    return CMultiTree::event(e);
}

// ---------------------------------------------------------------------------- drag and drop

std::vector<srvlink::DropItem> CTreeDepart::DragEntries(Item dragged) {
    std::vector<srvlink::DropItem> out;
    QList<Item> selected;
    GetSelectedList(selected);
    // With two or more nodes selected, only colleagues are carried: three colleagues and a
    // department give three entries. Otherwise the dragged node counts, selected or not. The first
    // number of an entry is 1 for a department and 0 for a colleague.
    if (selected.size() >= 2) {
        for (Item item : selected)
            if (tagDEPART_MEMBER_ITEM* m = Member(item)) out.push_back({0, m->userinfo.userid});
    } else if (tagDEPART_ITEM* d = Depart(dragged)) {
        out.push_back({1, d->departmentid});
    } else if (tagDEPART_MEMBER_ITEM* m = Member(dragged)) {
        out.push_back({0, m->userinfo.userid});
    }
    if (out.size() > srvlink::kMaxDropItems) out.resize(srvlink::kMaxDropItems);
    return out;
}

std::unique_ptr<QMimeData> CTreeDepart::DragData(Item dragged) {
    const std::vector<srvlink::DropItem> items = DragEntries(dragged);
    if (items.empty()) return nullptr;
    const std::string block = srvlink::EncodeDropVideoData(items);
    auto data = std::make_unique<QMimeData>();
    data->setData(QString::fromLatin1(srvlink::kDropVideoDataFormat), QByteArray(block.data(), qsizetype(block.size())));
    return data;
}

void CTreeDepart::BeginDrag(Item item) {
    std::unique_ptr<QMimeData> data = DragData(item);
    if (!data) return;
    // exec runs until the drop or the cancel, so the flag is true for the whole drag. The QDrag
    // takes over the data, and Qt deletes the QDrag itself after the drag.
    m_dragging = true;
    auto* drag = new QDrag(this);
    drag->setMimeData(data.release());
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    m_dragging = false;
}

void CTreeDepart::dragEnterEvent(QDragEnterEvent* e) {
    const bool own = e->source() == this && e->mimeData()->hasFormat(QString::fromLatin1(srvlink::kDropVideoDataFormat));
    if (own) {
        e->setDropAction(Qt::MoveAction);
        e->accept();
    } else if (e->mimeData()->hasUrls()) {
        e->acceptProposedAction();  // files from the file manager, for a colleague
    } else {
        e->ignore();
    }
}

void CTreeDepart::DragOver(QPoint pos, bool own) {
    m_lastPos = pos;
    Item item = itemAt(pos);
    if (item) {
        m_current = item;
        Select(item, qzui::TVGN_CARET);
        // The armed flag lets one wait run at a time: it is cleared here and set again when the
        // timer fires. Files held for a second over a closed department open it; the tree's own
        // drag opens it at once.
        if (IsDepart(item) && !item->isExpanded() && m_expandArmed) {
            m_hoverDepart = item;
            StartTimer(TIMER_DRAG_EXPAND, 1000);
            m_expandArmed = false;
        }
        if (own && IsDepart(item) && !item->isExpanded()) Toggle(item);
    }
    if (!own) return;
    const QRect vp = viewport()->rect();
    // Each move event within 10 pixels of an edge scrolls one step. In a viewport 300 high
    // bottom() is 299, so scrolling down begins at 289 and scrolling up at 10.
    if (pos.y() >= vp.bottom() - kScrollEdge) verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
    else if (pos.y() <= vp.top() + kScrollEdge) verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
    if (pos.x() <= vp.left() + kScrollEdge) horizontalScrollBar()->setValue(horizontalScrollBar()->value() - 1);
    else if (pos.x() >= vp.right() - kScrollEdge) horizontalScrollBar()->setValue(horizontalScrollBar()->value() + 1);
}

void CTreeDepart::dragMoveEvent(QDragMoveEvent* e) {
    const bool own = e->source() == this && e->mimeData()->hasFormat(QString::fromLatin1(srvlink::kDropVideoDataFormat));
    if (!own && !e->mimeData()->hasUrls()) {
        e->ignore();
        return;
    }
    DragOver(e->position().toPoint(), own);
    if (own) e->setDropAction(Qt::MoveAction);
    e->accept();
}

void CTreeDepart::dragLeaveEvent(QDragLeaveEvent* e) { e->accept(); }

void CTreeDepart::dropEvent(QDropEvent* e) {
    const bool own = e->source() == this && e->mimeData()->hasFormat(QString::fromLatin1(srvlink::kDropVideoDataFormat));
    if (own) {
        m_dropped = true;  // the tree takes no action on people dropped on it
        e->accept();
        return;
    }
    // Files count only on a colleague. The message tells the engine which user they were dropped
    // on; the files themselves aren't passed in it.
    if (e->mimeData()->hasUrls())
        if (tagDEPART_MEMBER_ITEM* m = Member(itemAt(e->position().toPoint()))) {
            SendMsg(EM_DROP_USER, m->userinfo.userid, 0);
            e->acceptProposedAction();
            return;
        }
    e->ignore();
}

// ---------------------------------------------------------------------------- menus

MenuState CTreeDepart::MenuStateFor(MenuKind kind, Item item) {
    MenuState s = EngineMenuState(m_engine, kind, MenuRules::Tree);
    s.picker = m_picker;
    if (tagDEPART_MEMBER_ITEM* m = Member(item)) s.ownNode = m->userinfo.userid == m_engine.OwnUserId();
    return s;
}

bool CTreeDepart::RunMenuCommand(MenuKind kind, const MenuChoice& choice, Item item) {
    MenuTarget target;
    if (kind == MenuKind::Colleague) {
        tagDEPART_MEMBER_ITEM* m = Member(item);
        if (!m) return false;
        target.user = m->userinfo;
        // A right click leaves m_current alone, yet ShowUserCardNow places the card by it, so it
        // is set to the menu's node first.
        if (choice.command == CMD_CARD) m_current = item;
    } else if (kind == MenuKind::Department) {
        tagDEPART_ITEM* d = Depart(item);
        if (!d) return false;
        target.depart = *d;
        // OrgMessage refuses the card unless the caret is m_current; ShowContextMenu has made this
        // node the caret.
        if (choice.command == CMD_DEPART_CARD) m_current = item;
    } else {
        QList<Item> selected;
        GetSelectedList(selected);
        for (Item i : selected)
            if (tagDEPART_MEMBER_ITEM* m = Member(i)) target.users.push_back(m->userinfo);
    }
    return HandleOrgMenu(m_engine, *this, kind, choice, target);
}

void CTreeDepart::ShowContextMenu(QPoint pos) {
    Item item = itemAt(pos);
    MenuKind kind;
    // With two or more nodes selected the menu is for the selection, even when the pointer is over
    // empty space. Otherwise it needs a node under the pointer, and that node becomes the caret.
    if (GetSelectedCount() >= 2) {
        kind = MenuKind::Multiple;
    } else {
        if (!item) return;
        if (IsMember(item)) kind = MenuKind::Colleague;
        else if (IsDepart(item)) kind = MenuKind::Department;
        else return;  // a node without item data
        Select(item, qzui::TVGN_CARET);
    }
    std::unique_ptr<QMenu> menu = BuildOrgMenu(MenuStateFor(kind, item), this);
    if (!menu) return;
    QAction* chosen = m_track ? m_track(*menu, viewport()->mapToGlobal(pos)) : nullptr;
    // The menu counts as used even when it is closed without a choice; the menu of several
    // colleagues isn't counted. The chosen action belongs to the menu, which lives until the
    // command has run.
    if (kind == MenuKind::Colleague) m_engine.CountAppUse(u"APPCOUNT_6");
    else if (kind == MenuKind::Department) m_engine.CountAppUse(u"APPCOUNT_7");
    if (chosen) RunMenuCommand(kind, ChoiceOf(chosen), item);
}

void CTreeDepart::ShowUserCardNow(const tagUserInfo& user) {
    Item item = m_current;
    const QRect r = item ? CardRect(item) : QRect();
    tagEngineMsg msg;
    msg.id = EM_USERCARD;
    msg.wParam = user.userid;
    msg.x = r.x(), msg.y = r.y(), msg.cx = r.width(), msg.cy = r.height();
    m_engine.SendEngineMsg(msg);
}

void CTreeDepart::ShowDepartCardNow(const tagDEPART_ITEM& depart) {
    tagDEPART_ITEM copy = depart;
    OrgMessage(TM_DEPART_CARD, 0, reinterpret_cast<intptr_t>(&copy));
}

void CTreeDepart::OpenOnlineMembers(uint32_t departid) {
    if (m_openOnline) m_openOnline(departid);
}

void CTreeDepart::OpenBroadcast(uint32_t departid, uint32_t sender) {
    // m_engineActions is optional: without it this command and the three after it are only logged.
    if (m_engineActions) m_engineActions->OpenBroadcast(departid, sender);
    else TalkhubLog().info("CTreeDepart: no broadcast window for department %u", departid);
}

void CTreeDepart::OpenSmsForUsers(const std::vector<tagUserInfo>& users) {
    if (m_engineActions) m_engineActions->OpenSmsForUsers(users);
    else TalkhubLog().info("CTreeDepart: no short-message window for %zu users", users.size());
}

void CTreeDepart::AddUserToContacts(const tagUserInfo& user, uint32_t contactType) {
    if (m_engineActions) m_engineActions->AddUserToContacts(user, contactType);
    else TalkhubLog().info("CTreeDepart: no address book for user %u", user.userid);
}

void CTreeDepart::AddDepartToContacts(uint32_t departid) {
    if (m_engineActions) m_engineActions->AddDepartToContacts(departid);
    else TalkhubLog().info("CTreeDepart: no address book for department %u", departid);
}

}  // namespace talkhub::org
