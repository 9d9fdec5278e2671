/*
 * Shows the user's groups in a tree and runs the commands of its context menus. Commands that need
 * the member list take two steps: WaitForMembers requests it and registers a listener, and
 * OnMembersReady goes on with the command when the list has come, reading roles from the store.
 * The panel around the tree offers the window calls for its owner, keeps the nodes in step with
 * group changes, and opens the dialogs for creating, searching and managing groups. Each group
 * node carries its own tagGROUP_ITEM, which has to be released with the node.
 */
#include "DlgGroup.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "ContactTrees.h"
#include "DlgAllGroup.h"
#include "GroupDialogs.h"
#include "OrgMenus.h"
#include "OrgPrompt.h"
#include "qzbase/AppLog.h"
#include "qzbase/ImageList.h"
#include "qzbase/QZText.h"
#include "qzbase/TreeIcons.h"
#include "qzui/CoolMenu.h"
#include "qzui/QZSkin.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImEngine.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub::org {

namespace {

// Permission ids; a command stays enabled when the engine answers 1 for its id.
constexpr int kPermCreateGroup = 1061;
constexpr int kPermSms = 1058;
constexpr int kPermPhone = 1089;

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

}  // namespace

// The tree.

CTreeGroup::CTreeGroup(IImEngine& engine, CDlgGroup& panel, QWidget* parent)
    : CSkinTree(parent), m_engine(engine), m_panel(panel), m_ctrl(this) {
    setHeaderHidden(true);
    // Stands behind a member so that the way a menu is shown can be replaced. exec returns the
    // chosen action, or null when the menu is dismissed.
    m_track = [](QMenu& menu, QPoint at) { return menu.exec(at); };
}

// Takes back the listeners of every waiting kind, then releases the item data while the tree still
// exists. The loop relies on WAIT_SMS and WAIT_EXIT being the first and last kinds with no gaps
// between them.
CTreeGroup::~CTreeGroup() {
    if (CGroupMgrC* mgr = m_engine.GroupManager())
        for (int w = WAIT_SMS; w <= WAIT_EXIT; ++w) mgr->Listeners().Remove(Identity(), w);
    m_filler.UnInitTree(&m_ctrl);
}

// Null for a null item or a node without group data. The pointer belongs to the node and must not
// be kept beyond it.
tagGROUP_ITEM* CTreeGroup::Group(QTreeWidgetItem* item) {
    return item ? m_filler.GetGroupItemData(&m_ctrl, CSkinTreeCtrl::HandleOf(item)) : nullptr;
}

// Groups are looked for at the top level of the tree only; null if the id isn't there.
QTreeWidgetItem* CTreeGroup::FindGroup(uint32_t groupid) {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        if (tagGROUP_ITEM* g = Group(item); g && g->groupid == groupid) return item;
    }
    return nullptr;
}

// Builds the title from the store's numbers. With 12 members of whom 3 are online it is
// "Name(3/12)" once the group's status was fetched, and "Name(12)" before, when an online number
// would mean nothing. Without a store the numbers are 0.
void CTreeGroup::Retitle(QTreeWidgetItem* item) {
    tagGROUP_ITEM* g = Group(item);
    if (!g) return;
    CDBManager* db = m_engine.Store();
    const int members = db ? db->GetGroupUserCount(g->groupid) : 0;
    QString title = FromUtf8(g->groupname);
    if (m_engine.IsGroupStatusFetched(g->groupid)) {
        const int online = db ? db->GetGroupOnLineUser(g->groupid) : 0;
        title += QStringLiteral("(%1/%2)").arg(online).arg(members);
    } else {
        title += QStringLiteral("(%1)").arg(members);
    }
    const bool shielded = db && db->IsShieldGroup(1, g->groupid);
    m_ctrl.SetItemText(CSkinTreeCtrl::HandleOf(item), title.toStdU16String());
    SetItemImage(item, shielded ? QZ_Base::TREE_IMAGE_GROUP_MUTED : QZ_Base::TREE_IMAGE_GROUP,
                 shielded ? QZ_Base::TREE_IMAGE_GROUP_MUTED : QZ_Base::TREE_IMAGE_GROUP_SELECTED);
}

void CTreeGroup::SendMsg(uint32_t id, uintptr_t w, intptr_t l) { SendEngineRequest(m_engine, id, w, l); }

// Without an item this is the menu of the empty area, with one it is the group's menu; a node
// without group data gets none. Commands lacking permission are disabled but stay visible. The
// caller owns the result.
std::unique_ptr<QMenu> CTreeGroup::MenuFor(QTreeWidgetItem* item) {
    const bool canCreate = m_engine.PermissionValue(kPermCreateGroup) == 1;
    if (!item) {
        auto menu = CopySkinMenu(QStringLiteral("CTreeGroup1"), this);
        if (menu && !canCreate) DisableCommand(*menu, CMD_GROUP_CREATE);
        return menu;
    }
    if (!Group(item)) return nullptr;
    auto menu = CopySkinMenu(QStringLiteral("CTreeGroup2"), this);
    if (!menu) return nullptr;
    if (!canCreate) DisableCommand(*menu, CMD_GROUP_CREATE);
    if (m_engine.PermissionValue(kPermSms) != 1) DisableCommand(*menu, CMD_GROUP_SMS);
    if (m_engine.PermissionValue(kPermPhone) != 1) DisableCommand(*menu, CMD_GROUP_PHONE);
    return menu;
}

void CTreeGroup::ShowContextMenu(QPoint pos) {
    QTreeWidgetItem* item = itemAt(pos);
    // Selects the node under the pointer first, so the menu visibly belongs to it.
    if (item) setCurrentItem(item);
    std::unique_ptr<QMenu> menu = MenuFor(item);
    if (!menu) return;
    if (QAction* chosen = TrackMenu(m_track, *menu, viewport()->mapToGlobal(pos)))
        RunCommand(CoolActionCommand(chosen), item);
}

// Outside a node just creating and searching make sense, so other commands are ignored there.
void CTreeGroup::RunCommand(unsigned command, QTreeWidgetItem* item) {
    if (!item) {
        if (command == CMD_GROUP_CREATE) m_panel.OnCreateGroup();
        else if (command == CMD_GROUP_SEARCH) m_panel.ShowSearchWindow();
        return;
    }
    tagGROUP_ITEM* g = Group(item);
    if (!g) return;
    const tagGROUP_ITEM group = *g;  // the node may go while a command runs
    switch (command) {
    case CMD_GROUP_CREATE: m_panel.OnCreateGroup(); break;
    case CMD_GROUP_CHAT: SendMsg(EM_OPEN_GROUP, group.groupid, 0); break;
    case CMD_GROUP_SMS: WaitForMembers(WAIT_SMS, group.groupid); break;
    // The settings open for everyone, but editable only for the creator or a manager. If the store
    // is missing or has no entry for the user, they are read-only.
    case CMD_GROUP_SETTING: {
        tagGROUP_MEMBER_ITEM me;
        bool editable = false;
        if (CDBManager* db = m_engine.Store(); db && db->GetGroupMemberItem(group.groupid, m_engine.OwnUserId(), me))
            editable = me.userrole == GROUP_MEMBER_CREATOR || me.userrole == GROUP_MEMBER_MANAGER;
        if (CGroupMgrCImpl* windows = m_engine.GroupWindows()) windows->ShowGroupSettingDlg(group, editable);
        break;
    }
    case CMD_GROUP_HISTORY: SendMsg(EM_HISTORY, 2, group.groupid); break;
    case CMD_GROUP_DELETE: WaitForMembers(WAIT_DELETE, group.groupid); break;
    case CMD_GROUP_MEMBERS: WaitForMembers(WAIT_MEMBERS, group.groupid); break;
    case CMD_GROUP_EXIT: WaitForMembers(WAIT_EXIT, group.groupid); break;
    case CMD_GROUP_PHONE: SendMsg(EM_PHONEMEETING, 1, group.groupid); break;
    default: break;
    }
}

// Requests the members and notes which group this kind of command waits for. The command itself
// runs later, in OnMembersReady.
void CTreeGroup::WaitForMembers(Waiting w, uint32_t groupid) {
    SendMsg(EM_GET_GROUP_MEMBER, 0, groupid);
    m_pending[w] = groupid;
    CGroupMgrC* mgr = m_engine.GroupManager();
    if (!mgr) return;
    // The listener may be called when the tree no longer exists, so it holds a guarded pointer and
    // then simply returns true. A null id is passed on as 0, which matches no group.
    QPointer<CTreeGroup> self(this);
    mgr->Listeners().Add(CDelegate(static_cast<QObject*>(this), w, [self, w](const uint32_t* id) {
        return self ? self->OnMembersReady(w, id ? *id : 0) : true;
    }));
}

bool CTreeGroup::OnMembersReady(Waiting w, uint32_t groupid) {
    if (CGroupMgrC* mgr = m_engine.GroupManager()) mgr->Listeners().Remove(Identity(), w);
    if (groupid == 0 || groupid != m_pending[w]) return true;
    // Cleared before the command runs, so a second answer for the same group can't run it again,
    // even while a question box is open.
    m_pending[w] = 0;
    switch (w) {
    case WAIT_SMS: SendMsg(EM_MOBILEMSG, 1, groupid); break;
    case WAIT_DELETE:
        // The role is tested now and not when the menu opens, because it is read from the store's
        // member data, which was just requested. Deleting also needs the user's yes.
        if (!IsManager(groupid)) {
            OrgPrompt().Inform(this, OrgLang("talkhub.group.nopermission"));
        } else if (OrgPrompt().AskYesNo(this, OrgLang("talkhub.group.deleteconfirm"))) {
            if (CGroupMgrC* mgr = m_engine.GroupManager()) mgr->DeleteGroup(groupid);
        }
        break;
    case WAIT_MEMBERS:
        if (IsManager(groupid)) m_panel.ManageGroupMembers(groupid);
        else OrgPrompt().Inform(this, OrgLang("talkhub.group.nopermission"));
        break;
    case WAIT_EXIT: OnExitGroupReady(groupid); break;
    }
    return true;
}

// False without a store or without a role for the user, so missing data refuses the command.
bool CTreeGroup::IsManager(uint32_t groupid) {
    CDBManager* db = m_engine.Store();
    GROUP_MEMBER_ROLE role = GROUP_MEMBER_NORMAL;
    if (!db || !db->GetGroupMemberRole(m_engine.OwnUserId(), groupid, role)) return false;
    return role == GROUP_MEMBER_CREATOR || role == GROUP_MEMBER_MANAGER;
}

// Leaving is refused to someone not listed as a direct member and to the last manager. If the user
// is the only manager among five members, managers is 1 and the exit is refused; with a second
// manager it is 2 and the request is sent.
void CTreeGroup::OnExitGroupReady(uint32_t groupid) {
    std::vector<tagGROUP_MEMBER_ITEM> members;
    if (CDBManager* db = m_engine.Store()) db->GetGroupMemberItemVec(groupid, members);
    const uint32_t me = m_engine.OwnUserId();
    bool member = false, meManager = false;
    int managers = 0;
    for (const tagGROUP_MEMBER_ITEM& m : members) {
        // Entries of another type are skipped: they count neither as the user's own membership nor
        // as managers.
        if (m.type != 0) continue;
        // The entry's own id comes first; when it is 0, the one in its user record is used.
        const uint32_t id = m.userid ? m.userid : m.userinfo.userid;
        const bool manager = m.userrole == GROUP_MEMBER_CREATOR || m.userrole == GROUP_MEMBER_MANAGER;
        if (manager) ++managers;
        if (id == me) {
            member = true;
            meManager = manager;
        }
    }
    // Also reached without a store, as the list is empty then.
    if (!member) OrgPrompt().Inform(this, OrgLang("imgroup.group.departmemCannotdeleted"));
    else if (meManager && managers == 1) OrgPrompt().Inform(this, OrgLang("imgroup.group.LastManaCannotExit"));
    else SendMsg(EM_EXITGROUP, 0, groupid);
}

void CTreeGroup::OpenItem(QTreeWidgetItem* item) {
    if (!item) return;
    setCurrentItem(item);
    if (tagGROUP_ITEM* g = Group(item)) SendMsg(EM_OPEN_GROUP, g->groupid, 0);
}

void CTreeGroup::mousePressEvent(QMouseEvent* e) {
    // The base class handles the press first; the menu comes after, since it blocks until it is
    // closed.
    CSkinTree::mousePressEvent(e);
    if (e->button() == Qt::RightButton) ShowContextMenu(e->position().toPoint());
}

// A left double click opens the group and isn't passed to the base class, so its own double-click
// handling doesn't run.
void CTreeGroup::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return CSkinTree::mouseDoubleClickEvent(e);
    OpenItem(itemAt(e->position().toPoint()));
}

// The panel.

CDlgGroup::CDlgGroup(IImEngine& engine, QWidget* parent)
    : CSkinChildDialog(359, parent), m_engine(engine), m_tree(new CTreeGroup(engine, *this, this)) {
    // Makes the dialog a plain child widget instead of a window of its own.
    setWindowFlags(Qt::Widget);
    SetUpContactTree(*m_tree, m_images, kTreeId);
    OnSkinChange();
    resize(309, 348);  // 206 x 214 dialog units
}

CDlgGroup::~CDlgGroup() = default;

// Made on first use and then kept, so its results survive hiding. OnSearchGroupResult tests
// m_search directly and doesn't create the window.
CDlgAllGroup& CDlgGroup::SearchWindow() {
    if (!m_search) m_search = std::make_unique<CDlgAllGroup>(m_engine);
    return *m_search;
}

void CDlgGroup::ShowSearchWindow() {
    CDlgAllGroup& w = SearchWindow();
    w.show();
    if (const QScreen* screen = w.screen()) {
        const QRect area = screen->availableGeometry();
        // The window's centre goes to the middle of the free screen area: on 1920 x 1040 from 0,0
        // the centre is 959,519, so a window of 400 x 300 moves to 759,369.
        w.move(area.center() - QPoint(w.width() / 2, w.height() / 2));
    }
}

// Passes the accepted group to the manager and does not touch the tree; the node comes with a
// later UpdateGroupItem or ReloadGroups.
void CDlgGroup::OnCreateGroup() {
    CDlgAddGroupMgr dlg(m_engine, this);
    if (OrgPrompt().RunModal(dlg) != QDialog::Accepted) return;
    if (CGroupMgrC* mgr = m_engine.GroupManager()) mgr->AddGroup(dlg.Group());
}

void CDlgGroup::ManageGroupMembers(uint32_t groupid) {
    CDBManager* db = m_engine.Store();
    if (!db) return;
    std::list<tagGROUP_MEMBER_ITEM> members;
    db->GetGroupMemberItemList(groupid, members);
    tagGROUP_ITEM group;
    // A group the store doesn't know still reaches the picker, with just its id filled in.
    if (!db->GetGroupInfo(groupid, group)) group.groupid = groupid;
    if (m_choose) m_choose(members, group);
    else TalkhubLog().info("CDlgGroup: no member picker for group %u", groupid);
}

// The widget exists already, so this just gives it a parent and marks it as created. setParent
// hides a widget in Qt, so ShowWnd has to follow.
bool CDlgGroup::CreateWnd(QWidget* parent) {
    setParent(parent, Qt::Widget);
    m_hasWindow = true;
    return true;
}

bool CDlgGroup::GetHwnd(QWidget*& window) {
    window = this;
    return true;
}

// Hides the panel but keeps it and its tree. ShowWnd has no effect afterwards until CreateWnd is
// called again.
bool CDlgGroup::CloseWnd() {
    if (m_hasWindow) {
        hide();
        m_hasWindow = false;
    }
    return true;
}

// Gives screen coordinates, not those of the parent.
bool CDlgGroup::GetWndRect(QRect& rect) {
    rect = QRect(mapToGlobal(QPoint(0, 0)), size());
    return true;
}

bool CDlgGroup::ClearTree() {
    m_tree->Filler().UnInitTree(&m_tree->Ctrl());
    return true;
}

// Rebuilds titles and pictures from the store without adding or removing nodes. Painting is off in
// between so that the rows are redrawn together.
bool CDlgGroup::RefreshGroupItems() {
    m_tree->setUpdatesEnabled(false);
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) m_tree->Retitle(m_tree->topLevelItem(i));
    m_tree->setUpdatesEnabled(true);
    return true;
}

bool CDlgGroup::OnSkinChange() {
    if (const CQZSkin* skin = CQZSkin::GetInstance(); skin && skin->m_clrMainDlgBk != QZ_CLR_NONE)
        m_tree->SetSelectItemBkColor(skin->m_clrMainDlgBk);
    update();
    return true;
}

bool CDlgGroup::ShowWnd(bool show) {
    if (m_hasWindow) setVisible(show);
    return true;
}

// Inserts an unknown group, otherwise changes its node in place, which keeps position and
// selection. The title becomes the bare name; Retitle puts the member counts back.
bool CDlgGroup::UpdateGroupItem(tagGROUP_ITEM group) {
    QTreeWidgetItem* item = m_tree->FindGroup(group.groupid);
    if (!item) {
        m_tree->Filler().InsertGroupTree(&m_tree->Ctrl(), group);
        return true;
    }
    const ::HTREEITEM h = CSkinTreeCtrl::HandleOf(item);
    m_tree->Ctrl().SetItemText(h, QZ_Base::Utf8ToUnicode(group.groupname));
    m_tree->Filler().SetGroupItemData(&m_tree->Ctrl(), h, group);
    return true;
}

// An id without a node counts as done.
bool CDlgGroup::DeleteGroupItem(uint32_t groupid) {
    QTreeWidgetItem* item = m_tree->FindGroup(groupid);
    if (!item) return true;
    const ::HTREEITEM h = CSkinTreeCtrl::HandleOf(item);
    auto* data = reinterpret_cast<tagTreeItemData*>(m_tree->Ctrl().GetItemData(h));
    if (data) {
        // Two allocations hang on a node: the group and the record that points to it. data->data
        // is an untyped pointer, so the cast is needed for the group's destructor to run.
        delete static_cast<tagGROUP_ITEM*>(data->data);
        delete data;
        // Set to 0 before the item goes, so that code running during its removal finds no freed
        // pointer.
        m_tree->Ctrl().SetItemData(h, 0);
    }
    // Deleting a QTreeWidgetItem also takes it out of its tree.
    delete item;
    return true;
}

bool CDlgGroup::ReloadGroups() {
    // Cleared first, or the groups would be inserted a second time beside the old nodes.
    ClearTree();
    m_tree->Filler().InsertAllGroupTree(&m_tree->Ctrl(), TVI_ROOT, m_engine.OwnUserId());
    return true;
}

// Packets are collected one by one and shown at the end; the packet of the finishing call is not
// read. Without a search window the results are dropped.
bool CDlgGroup::OnSearchGroupResult(CCmdPacket packet, bool finished) {
    if (!m_search) return true;
    if (finished) m_search->ShowSearchResults();
    else m_search->AddSearchResult(packet);
    return true;
}

void CDlgGroup::resizeEvent(QResizeEvent* e) {
    CSkinChildDialog::resizeEvent(e);
    // Leaves a strip of 4 pixels above the tree, which paintEvent fills with white.
    m_tree->setGeometry(0, 4, width(), std::max(0, height() - 4));
    update();
}

void CDlgGroup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
}

}  // namespace talkhub::org
