/*
 * Shows the user's common-contact groups as a tree, with users and departments as members, and
 * turns menu choices, renames and drags into server requests or engine messages. The tree is
 * filled from the local store, and each row carries a heap-allocated Entry that says what it
 * stands for. Adding, deleting or moving a contact only sends a request; the rows change when
 * UpdateGroupItem or UpdateMemberItem is called. Departments are filled in when first opened.
 * Entries must be freed before their rows are deleted, and the remembered edit and drag rows are
 * reset at the same time, so rows should go only through Remove or Clear. A small panel at the end
 * hosts the tree and sizes it to fit.
 */
#include "DlgCommonContacts.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

#include <list>
#include <map>

#include "ContactTrees.h"
#include "DlgRecentContacts.h"
#include "GroupDialogs.h"
#include "OrgMenus.h"
#include "OrgPrompt.h"
#include "qzbase/AppLog.h"
#include "qzbase/ImageList.h"
#include "qzbase/TreeIcons.h"
#include "qzui/CoolMenu.h"
#include "qzui/QZSkin.h"
#include "qzui/SkinTreeCtrl.h"
#include "srvlink/DBManager.h"
#include "srvlink/DropVideoData.h"
#include "talkhub/ImEngine.h"
#include "talkhub/ImReceive.h"
#include "talkhub/ImSession.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub::org {

namespace {

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

using QZ_Base::TREE_IMAGE_DEPART_CLOSE;
using QZ_Base::TREE_IMAGE_DEPART_CLOSE_SELECTED;
using QZ_Base::TREE_IMAGE_DEPART_OPEN;
using QZ_Base::TREE_IMAGE_DEPART_OPEN_SELECTED;
using QZ_Base::TREE_IMAGE_TYPE_CLOSE;
using QZ_Base::TREE_IMAGE_TYPE_OPEN;

}  // namespace

// Builds one XNS_COMMON_CONTACT packet, with the own user id in both id arguments. A null name
// leaves out "groupname"; type and keyid are written only when withMember is set, so DELETE_GROUP
// carries just the group id. The result is what SendData reports and says nothing about the
// server's answer.
bool SendCommonContactRequest(IImEngine& engine, const char* cmd, uint32_t groupid, const std::string* name,
                              uint32_t type, uint32_t keyid, bool withMember) {
    const uint32_t own = engine.OwnUserId();
    CCmdPacket p("XNS_COMMON_CONTACT", cmd, own, own);
    if (name) p.PutAttrib("groupname", *name);
    // ADD_GROUP goes out without a group id. The conversion to std::string makes this a comparison
    // of text; comparing cmd directly would compare pointers.
    if (std::string(cmd) != "ADD_GROUP") p.PutAttribUL("groupid", groupid);
    if (withMember) {
        p.PutAttribUL("type", type);
        p.PutAttribUL("keyid", keyid);
    }
    return engine.SendData(p);
}

// The data behind one row. The kind decides which of the other fields are filled, so read it
// before touching them; the rest keep their defaults.
struct CTreeCommonContacts::Entry {
    uint32_t kind = 0;
    uint32_t groupid = 0, type = 0, keyid = 0;  // kinds 0 and 3
    uint32_t id = 0;                            // kind 4
    std::string name;                           // kind 4
    tagDEPART_ITEM depart;                      // kind 5
    tagDEPART_MEMBER_ITEM member;               // kind 6
};

CTreeCommonContacts::CTreeCommonContacts(IImEngine& engine, QWidget* parent) : CSkinTree(parent), m_engine(engine) {
    setHeaderHidden(true);
    setAcceptDrops(true);
    // By default the menu runs modally and returns the chosen action, or null when it is
    // dismissed.
    m_track = [](QMenu& menu, QPoint at) { return menu.exec(at); };
}

// Frees the entries while the rows still exist; the base class deletes rows but knows nothing of
// the entries they point to.
CTreeCommonContacts::~CTreeCommonContacts() { Clear(); }

// The pointer is kept in the item's data as a plain integer, so Qt neither owns nor frees it. A
// null item, or one without data, gives null.
CTreeCommonContacts::Entry* CTreeCommonContacts::EntryOf(const QTreeWidgetItem* item) {
    return item ? reinterpret_cast<Entry*>(item->data(0, ItemDataRole).value<quintptr>()) : nullptr;
}

// Kind 0 is a real kind, so a row without an entry is reported as UINT32_MAX. Callers can
// therefore pass a null item and simply match no case.
uint32_t CTreeCommonContacts::KindOf(const QTreeWidgetItem* item) {
    const Entry* e = EntryOf(item);
    return e ? e->kind : UINT32_MAX;
}

// The id comes from a different field for each kind: the key for a direct member, the group's own
// id, or the id in the stored department or user record. 0 means no entry, but it is also the id
// of the default group, so check the kind where that matters.
uint32_t CTreeCommonContacts::IdOf(const QTreeWidgetItem* item) {
    const Entry* e = EntryOf(item);
    if (!e) return 0;
    switch (e->kind) {
    case KIND_DEPART:
    case KIND_USER: return e->keyid;
    case KIND_GROUP: return e->id;
    case KIND_SUBDEPART: return e->depart.departmentid;
    case KIND_DEPART_USER: return e->member.userinfo.userid;
    }
    return 0;
}

// The type number used in the requests: 0 for a user, 1 for everything else. Groups and null items
// also give 1, so the kind has to be checked first.
uint32_t CTreeCommonContacts::TypeOf(const QTreeWidgetItem* item) {
    const uint32_t k = KindOf(item);
    return k == KIND_USER || k == KIND_DEPART_USER ? 0 : 1;
}

// A group answers with its own id, a direct member with its parent's. Rows deeper down, such as a
// user under an opened department, give 0, which is also the default group's id; callers make sure
// of the kind before relying on it.
uint32_t CTreeCommonContacts::GroupOf(const QTreeWidgetItem* item) {
    const Entry* e = EntryOf(item);
    if (!e) return 0;
    if (e->kind == KIND_GROUP) return e->id;
    return EntryOf(item->parent()) && EntryOf(item->parent())->kind == KIND_GROUP ? EntryOf(item->parent())->id : 0;
}

std::string CTreeCommonContacts::GroupName(const QTreeWidgetItem* item) {
    const Entry* e = EntryOf(item);
    return e && e->kind == KIND_GROUP ? e->name : std::string();
}

// Frees the entries of a whole subtree but leaves the rows in place. Resetting the data makes
// EntryOf return null afterwards, so a second pass over the same rows frees nothing twice.
void CTreeCommonContacts::Release(QTreeWidgetItem* item) {
    for (int i = 0; i < item->childCount(); ++i) Release(item->child(i));
    delete EntryOf(item);
    item->setData(0, ItemDataRole, QVariant());
}

// Takes out one row with everything below it. A rename or drag that refers to the row, or to a
// direct child of it, is forgotten first, since both may still be in progress and would otherwise
// use a deleted item.
void CTreeCommonContacts::Remove(QTreeWidgetItem* item) {
    if (m_editItem && (m_editItem == item || item->indexOfChild(m_editItem) >= 0)) m_editItem = nullptr;
    if (m_dragSource == item || (m_dragSource && m_dragSource->parent() == item)) m_dragSource = nullptr;
    // The entries have to go first: deleting the item also deletes its children, and with them the
    // only pointers to their entries.
    Release(item);
    delete item;
}

// Empties the tree. The entries are released before clear() because clear() deletes the rows that
// lead to them. An open rename edit stays, but with m_editItem null EndRename just discards it.
void CTreeCommonContacts::Clear() {
    m_editItem = nullptr;
    m_dragSource = nullptr;
    for (int i = 0; i < topLevelItemCount(); ++i) Release(topLevelItem(i));
    clear();
}

// Appends a row at the end of parent, or at the top level when parent is null. The row takes over
// the entry, which Release later deletes.
QTreeWidgetItem* CTreeCommonContacts::Add(QTreeWidgetItem* parent, const QString& title, int image, int selected,
                                          Entry* entry) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, title);
    SetItemImage(item, image, selected);
    item->setData(0, ItemDataRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(entry)));
    return item;
}

// Searches one level only: the children of parent, or the top level when parent is null. Only
// groups and direct members can be found; the kinds created under an opened department never
// match. User 7 and department 7 may sit in the same group, so kind and type are compared along
// with the id.
QTreeWidgetItem* CTreeCommonContacts::FindItem(QTreeWidgetItem* parent, Kind kind, uint32_t id) const {
    const int n = parent ? parent->childCount() : topLevelItemCount();
    for (int i = 0; i < n; ++i) {
        QTreeWidgetItem* item = parent ? parent->child(i) : topLevelItem(i);
        const Entry* e = EntryOf(item);
        if (!e) continue;
        if (kind == KIND_GROUP && e->kind == KIND_GROUP && e->id == id) return item;
        if (kind == KIND_DEPART && e->kind == KIND_DEPART && e->keyid == id && e->type == 1) return item;
        if (kind == KIND_USER && e->kind == KIND_USER && e->keyid == id && e->type == 0) return item;
    }
    return nullptr;
}

// Adds the store's groups and members to the tree. Rows already there are updated rather than
// doubled, but stale ones are not removed, so callers wanting a fresh tree clear it first.
void CTreeCommonContacts::LoadTree() {
    CDBManager* db = m_engine.Store();
    if (!db) return;
    std::list<tagCommonContact> groups;
    db->GetCommonContactsList(groups);
    // Group 0 is the default group and is created when the store lacks it. The list was read
    // before this, so the loop below does not see the new group and its row is added here, ahead
    // of the others.
    if (!db->IsCommonContactsGroupExist(0)) {
        std::string name = OrgLang("im.frequently.contact").toUtf8().toStdString();
        db->AddCommonContactsGroup(0, name);
        UpdateGroupItem(0, name, true);
    }
    bool first = true;
    for (const tagCommonContact& g : groups) {
        QTreeWidgetItem* node = UpdateGroupItem(g.GroupID, g.GroupName, true);
        std::list<tagCommonContactMember> members;
        db->GetCommonContactMemberList(g.GroupID, members);
        for (const tagCommonContactMember& m : members) {
            if (m.Type == COMMON_CONTACT_USER) AddUserMember(g.GroupID, 0, m.PKeyID, node);
            else if (m.Type == COMMON_CONTACT_DEPART) AddDepartMember(node, g.GroupID, 1, m.PKeyID);
        }
        // Only the first group of the list starts open. Its image is set by hand because expanding
        // a row does not change the picture.
        if (first && node) {
            node->setExpanded(true);
            SetItemImage(node, TREE_IMAGE_TYPE_OPEN, TREE_IMAGE_TYPE_OPEN);
        }
        first = false;
    }
}

void CTreeCommonContacts::ReloadTree() {
    setUpdatesEnabled(false);
    Clear();
    LoadTree();
    setUpdatesEnabled(true);
}

// Inserts or updates a group, or removes it when valid is false. Returns the row so that LoadTree
// can add members to it, and null after a removal.
QTreeWidgetItem* CTreeCommonContacts::UpdateGroupItem(uint32_t id, const std::string& name, bool valid) {
    QTreeWidgetItem* item = FindItem(nullptr, KIND_GROUP, id);
    if (!valid) {
        if (item) Remove(item);
        return nullptr;
    }
    setUpdatesEnabled(false);
    if (item) {
        Entry* e = EntryOf(item);
        e->id = id;
        e->name = name;
        item->setText(0, FromUtf8(name));
        SetItemImage(item, TREE_IMAGE_TYPE_CLOSE, TREE_IMAGE_TYPE_CLOSE);
    } else {
        auto* e = new Entry;
        e->kind = KIND_GROUP;
        e->id = id;
        e->name = name;
        item = Add(nullptr, FromUtf8(name), TREE_IMAGE_TYPE_CLOSE, TREE_IMAGE_TYPE_CLOSE, e);
    }
    setUpdatesEnabled(true);
    return item;
}

// Applies one membership change to the tree. Removing something that is not shown is silently
// ignored, while adding to an unknown group is logged. Types other than 0 and 1 do nothing.
void CTreeCommonContacts::UpdateMemberItem(uint32_t groupid, uint32_t type, uint32_t keyid, bool valid) {
    QTreeWidgetItem* group = FindItem(nullptr, KIND_GROUP, groupid);
    if (!valid) {
        if (group)
            if (QTreeWidgetItem* m = FindItem(group, type == 1 ? KIND_DEPART : KIND_USER, keyid)) Remove(m);
        return;
    }
    if (!group) {
        TalkhubLog().error("not found common contact group item groupid=%u", groupid);
        return;
    }
    if (type == 0) AddUserMember(groupid, type, keyid, group);
    else if (type == 1) AddDepartMember(group, groupid, type, keyid);
}

// A department already in the group is refreshed in place, so a repeated notice does not produce a
// second row. Its children are not loaded here but when the row is opened.
void CTreeCommonContacts::AddDepartMember(QTreeWidgetItem* group, uint32_t groupid, uint32_t type, uint32_t departid) {
    if (!group) return;
    tagDEPART_ITEM depart;
    if (CDBManager* db = m_engine.Store()) db->GetDepartItem(departid, depart);
    const QString title = FromUtf8(depart.departmentname);
    setUpdatesEnabled(false);
    if (QTreeWidgetItem* item = FindItem(group, KIND_DEPART, departid)) {
        Entry* e = EntryOf(item);
        e->groupid = groupid, e->type = type, e->keyid = departid;
        item->setText(0, title);
        SetItemImage(item, TREE_IMAGE_DEPART_CLOSE, TREE_IMAGE_DEPART_CLOSE_SELECTED);
    } else {
        auto* e = new Entry;
        e->kind = KIND_DEPART;
        e->groupid = groupid, e->type = type, e->keyid = departid;
        Add(group, title, TREE_IMAGE_DEPART_CLOSE, TREE_IMAGE_DEPART_CLOSE_SELECTED, e);
    }
    setUpdatesEnabled(true);
}

// Adds or refreshes a user row, with title and icon taken from the store's record.
void CTreeCommonContacts::AddUserMember(uint32_t groupid, uint32_t type, uint32_t userid, QTreeWidgetItem* group) {
    if (!group) return;
    tagUserInfo user;
    CDBManager* db = m_engine.Store();
    if (db) db->GetUserInfo(userid, user, true);
    const QString title = ContactTitle(user);
    const int image = QZ_Base::GetUserItemImage(user);
    setUpdatesEnabled(false);
    if (QTreeWidgetItem* item = FindItem(group, KIND_USER, userid)) {
        Entry* e = EntryOf(item);
        e->groupid = groupid, e->type = type, e->keyid = userid;
        item->setText(0, title);
        SetItemImage(item, image, image);
    } else {
        auto* e = new Entry;
        e->kind = KIND_USER;
        e->groupid = groupid, e->type = type, e->keyid = userid;
        Add(group, title, image, image, e);
        // The user's status is queued for request only when the row is new; refreshing an existing
        // row queues nothing.
        if (db) db->m_listStatusRequest.push_back({STATUS_REQUEST_USER, userid});
    }
    setUpdatesEnabled(true);
}

// The same user may be a member of several groups, so all matching rows are collected before one
// lookup serves them all. Only direct members of groups are searched.
void CTreeCommonContacts::UpdateUserStatus(uint32_t userid) {
    // The store is asked only for a user the tree shows: a status batch names every user.
    std::vector<QTreeWidgetItem*> shown;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (QTreeWidgetItem* m = FindItem(topLevelItem(i), KIND_USER, userid)) shown.push_back(m);
    CDBManager* db = m_engine.Store();
    tagUserInfo user;
    if (shown.empty() || !db || !db->GetUserInfo(userid, user, true)) return;
    const int image = QZ_Base::GetUserItemImage(user);
    for (QTreeWidgetItem* m : shown) SetItemImage(m, image, image);
    viewport()->update();
}

void CTreeCommonContacts::UpdateUserTitle(uint32_t userid) {
    CDBManager* db = m_engine.Store();
    tagUserInfo user;
    if (!db || !db->GetUserInfo(userid, user, true)) return;
    const QString title = ContactTitle(user);
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (QTreeWidgetItem* m = FindItem(topLevelItem(i), KIND_USER, userid)) m->setText(0, title);
}

// Ignores case, so "Friends" clashes with "friends". The name is read from the entry, not from the
// row's text, which is blank while the row is being renamed.
bool CTreeCommonContacts::IsGroupNameExist(const QString& name) const {
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (FromUtf8(GroupName(topLevelItem(i))).compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Appends a department's people and then its subdepartments. Nothing checks for rows already
// present, so it must be called only on a row without children, as ToggleDepartment does.
void CTreeCommonContacts::ExpandDepartment(QTreeWidgetItem* item) {
    const uint32_t departid = IdOf(item);
    CDBManager* db = m_engine.Store();
    if (departid == 0 || !db) return;
    db->m_listStatusRequest.push_back({STATUS_REQUEST_DEPART, departid});
    tagDEPART_ITEM depart;
    db->GetDepartItem(departid, depart);
    std::list<tagDEPART_ITEM> departs;
    std::list<tagDEPART_MEMBER_ITEM> members;
    // The virtual flag decides where the content comes from: with 0 it is the department's own,
    // with 1 that of the department named by realdepartmentid, and with 2 the members of the group
    // with that id. Any other value adds no rows.
    if (depart.virtualflag == 0) {
        db->GetDepartItemList(departid, departs);
        db->GetDepartMemberItemList(departid, members);
    } else if (depart.virtualflag == 1) {
        tagDEPART_ITEM real;
        const bool exists = db->GetDepartItem(depart.realdepartmentid, real) && real.departmentid != 0;
        // Nothing is listed when the real department is found with state 0; otherwise its lists
        // are read.
        if (!(exists && real.state == 0)) {
            db->GetDepartItemList(depart.realdepartmentid, departs);
            db->GetDepartMemberItemList(depart.realdepartmentid, members);
        }
    } else if (depart.virtualflag == 2) {
        std::list<tagGROUP_MEMBER_ITEM> groupMembers;
        db->GetGroupMemberItemList(depart.realdepartmentid, groupMembers);
        // Group members are rewrapped as department members of this department, so the loop below
        // can treat all three sources alike.
        for (const tagGROUP_MEMBER_ITEM& g : groupMembers) {
            tagDEPART_MEMBER_ITEM m;
            m.departmentid = departid;
            m.userinfo = g.userinfo;
            m.sortid = 0;
            members.push_back(m);
        }
    }
    for (const tagDEPART_MEMBER_ITEM& m : members) {
        auto* e = new Entry;
        e->kind = KIND_DEPART_USER;
        e->member = m;
        const int image = QZ_Base::GetUserItemImage(m.userinfo);
        Add(item, ContactTitle(m.userinfo), image, image, e);
    }
    for (const tagDEPART_ITEM& d : departs) {
        auto* e = new Entry;
        e->kind = KIND_SUBDEPART;
        e->depart = d;
        Add(item, FromUtf8(d.departmentname), TREE_IMAGE_DEPART_CLOSE, TREE_IMAGE_DEPART_CLOSE_SELECTED, e);
    }
}

// Opens or closes a department; other rows, and a null item, are ignored. Children stay in the
// tree after closing, so reopening shows the same rows without asking the store. A department that
// turned out empty is looked up again at each opening.
void CTreeCommonContacts::ToggleDepartment(QTreeWidgetItem* item) {
    const uint32_t kind = KindOf(item);
    if (kind != KIND_DEPART && kind != KIND_SUBDEPART) return;
    setUpdatesEnabled(false);
    if (item->isExpanded()) {
        item->setExpanded(false);
        SetItemImage(item, TREE_IMAGE_DEPART_CLOSE, TREE_IMAGE_DEPART_CLOSE_SELECTED);
    } else {
        if (item->childCount() == 0) ExpandDepartment(item);
        item->setExpanded(true);
        SetItemImage(item, TREE_IMAGE_DEPART_OPEN, TREE_IMAGE_DEPART_OPEN_SELECTED);
    }
    setUpdatesEnabled(true);
}

void CTreeCommonContacts::SendMsg(uint32_t id, uintptr_t w, intptr_t l) { SendEngineRequest(m_engine, id, w, l); }

// Menus.

namespace {

// Position pos becomes the owner-drawn remove entry: changed when it is one already, else
// inserted there.
void PutRemoveEntry(QMenu& menu, int pos) {
    const auto actions = menu.actions();
    // An entry already at this position only gets its text replaced. When the menu is shorter than
    // pos, the new one goes to the end: with 4 entries and pos 6 it becomes the fifth.
    if (pos < actions.size() && CoolActionCommand(actions[pos]) == CMD_CC_REMOVE) {
        actions[pos]->setText(OrgLang("talkhub.treecommoncontact.menuremove"));
        return;
    }
    auto* a = new QAction(OrgLang("talkhub.treecommoncontact.menuremove"), &menu);
    SetCoolActionCommand(a, CMD_CC_REMOVE);
    if (pos < actions.size()) menu.insertAction(actions[pos], a);
    else menu.addAction(a);
}

// actions() returns a copy of the list, so entries can be removed during the loop. Submenus are
// left alone whatever their command.
void DropCommand(QMenu& menu, unsigned command) {
    for (QAction* a : menu.actions())
        if (!a->menu() && CoolActionCommand(a) == command) {
            menu.removeAction(a);
            delete a;
        }
}

}  // namespace

// Builds a fresh menu for the kind of row, or the one for empty space when item is null. The
// caller owns it and must expect null, for instance when the skin gives no menu.
std::unique_ptr<QMenu> CTreeCommonContacts::MenuFor(QTreeWidgetItem* item) {
    const bool sms = m_engine.PermissionValue(1058) == 1, phone = m_engine.PermissionValue(1089) == 1;
    if (!item) return CopySkinMenu(QStringLiteral("CTreeCommonContactsNull"), this);
    const uint32_t kind = KindOf(item);
    std::unique_ptr<QMenu> menu;
    switch (kind) {
    case KIND_GROUP: return CopySkinMenu(QStringLiteral("CTreeCommonContactsRoot"), this);
    case KIND_DEPART:
    case KIND_SUBDEPART:
        menu = CopySkinMenu(QStringLiteral("CTreeCommonContactDepart"), this);
        if (!menu) return nullptr;
        // Only direct members of a group can be removed from it. Rows that appear because a
        // department was opened lose the remove command; RunCommand checks the same condition
        // again.
        if (kind == KIND_SUBDEPART) DropCommand(*menu, CMD_CC_REMOVE);
        else PutRemoveEntry(*menu, 6);
        if (!sms) DisableCommand(*menu, 2048);
        if (!phone) DisableCommand(*menu, 3032);
        // Mail and file for a department carry kind 0, which the engine does not act on.
        DisableCommand(*menu, 2049);
        DisableCommand(*menu, 2050);
        return menu;
    case KIND_USER:
    case KIND_DEPART_USER:
        menu = CopySkinMenu(QStringLiteral("CTreeCommonContactsUser"), this);
        if (!menu) return nullptr;
        if (kind == KIND_DEPART_USER) DropCommand(*menu, CMD_CC_REMOVE);
        else PutRemoveEntry(*menu, 10);
        if (IdOf(item) == m_engine.OwnUserId())
            for (unsigned c : {2035u, 2038u, 2042u}) DisableCommand(*menu, c);
        if (!sms) DisableCommand(*menu, 2036);
        if (!phone) DisableCommand(*menu, 3032);
        return menu;
    }
    return nullptr;
}

// The row under the pointer becomes current before its menu opens. On empty space the item is
// null, and RunCommand then accepts only the creation of a group.
void CTreeCommonContacts::ShowContextMenu(QPoint pos) {
    QTreeWidgetItem* item = itemAt(pos);
    if (item) setCurrentItem(item);
    std::unique_ptr<QMenu> menu = MenuFor(item);
    if (!menu) return;
    if (QAction* chosen = TrackMenu(m_track, *menu, viewport()->mapToGlobal(pos)))
        RunCommand(CoolActionCommand(chosen), item);
}

// The kind of row is settled before the number is looked at, because the same command can mean
// different parameters: 3032 sends kind 0 for a department and 3 for a user.
void CTreeCommonContacts::RunCommand(unsigned command, QTreeWidgetItem* item) {
    if (!item) {
        if (command == CMD_CC_CREATE) CreateGroup();
        return;
    }
    const uint32_t kind = KindOf(item), id = IdOf(item);
    if (kind == KIND_GROUP) {
        switch (command) {
        case CMD_CC_ADDMEMBER: AddMembers(item); break;
        case CMD_CC_CREATE: CreateGroup(); break;
        case CMD_CC_CHAT: TempGroupChat(item); break;
        case CMD_CC_DELETE:
            if (OrgPrompt().AskYesNo(this, OrgLang("talkhub.treecommoncontact.warning")))
                SendCommonContactRequest(m_engine, "DELETE_GROUP", id, nullptr);
            break;
        case CMD_CC_RENAME: StartRename(item); break;
        default: break;
        }
        return;
    }
    if (command == CMD_CC_REMOVE) {
        // The row stays until UpdateMemberItem is called with valid false; here only the request
        // goes out.
        if (kind == KIND_DEPART || kind == KIND_USER)
            SendCommonContactRequest(m_engine, "DELETE_COMMON_CONTACT", GroupOf(item), nullptr, TypeOf(item), id, true);
        return;
    }
    if (kind == KIND_DEPART || kind == KIND_SUBDEPART) {
        switch (command) {
        case 2046: SendMsg(EM_DEPART_TEMPGROUP, id, 0); break;
        case 2047:
            if (m_actions) m_actions->OpenBroadcast(id, m_engine.OwnUserId());
            else TalkhubLog().info("CTreeCommonContacts: no broadcast window for department %u", id);
            break;
        case 2048: SendMsg(EM_MOBILEMSG, 0, id); break;
        case 3032: SendMsg(EM_PHONEMEETING, 0, id); break;
        default: break;
        }
        return;
    }
    switch (command) {
    case 2035: SendMsg(EM_OPEN_USER, id, 0); break;
    case 2036: SendMsg(EM_MOBILEMSG, 3, id); break;
    case 2037: SendMsg(EM_MAIL, 3, id); break;
    case 2038: SendMsg(EM_SENDFILE, 3, id); break;
    case 2040: ShowUserCard(item); break;
    case 2041: SendMsg(EM_USERINFO, id, 0); break;
    case 2042: SendMsg(EM_HISTORY, 1, id); break;
    case 3032: SendMsg(EM_PHONEMEETING, 3, id); break;
    default: break;
    }
}

// The dialog gets a name check against the groups now in the tree. Cancelling sends nothing, and
// after acceptance the group's row is left to UpdateGroupItem.
void CTreeCommonContacts::CreateGroup() {
    CDlgAddGroup dlg([this](const QString& name) { return IsGroupNameExist(name); }, this);
    if (OrgPrompt().RunModal(dlg) != QDialog::Accepted) return;
    const std::string name = dlg.Name().toUtf8().toStdString();
    SendCommonContactRequest(m_engine, "ADD_GROUP", 0, &name);
}

// Sends one request for each department and user chosen, departments first with type 1, then users
// with type 0. No rows are added here; the group is opened so that new members will be visible.
void CTreeCommonContacts::AddMembers(QTreeWidgetItem* group) {
    if (!m_picker) {
        TalkhubLog().info("CTreeCommonContacts: no user picker");
        return;
    }
    std::map<unsigned long, tagDEPART_ITEM> departs;
    std::map<unsigned long, tagUserInfo> users;
    tagWorkGroupChoice choice;
    if (!m_picker->Choose(departs, users, choice)) return;
    const uint32_t groupid = IdOf(group);
    for (const tagDEPART_ITEM& d : choice.departs) SendAddCommonContact(m_engine, groupid, 1, d.departmentid);
    for (const tagUserInfo& u : choice.users) SendAddCommonContact(m_engine, groupid, 0, u.userid);
    group->setExpanded(true);
    SetItemImage(group, TREE_IMAGE_TYPE_OPEN, TREE_IMAGE_TYPE_OPEN);
}

// Reads the members from the store, not from the rows. A user is passed with the full record, a
// department only with its id and a flag.
void CTreeCommonContacts::TempGroupChat(QTreeWidgetItem* group) {
    CDBManager* db = m_engine.Store();
    if (!db) return;
    std::list<tagCommonContactMember> members;
    db->GetCommonContactMemberList(IdOf(group), members);
    std::vector<tagTempGroupPick> picks;
    for (const tagCommonContactMember& m : members) {
        tagTempGroupPick p;
        p.id = m.PKeyID;
        if (m.Type == COMMON_CONTACT_USER) {
            db->GetUserInfo(m.PKeyID, p.user, true);
        } else {
            p.department = true;
        }
        picks.push_back(p);
    }
    tagTempGroupPick self;
    self.user = m_engine.LocalUser();
    self.id = self.user.userid;
    picks.push_back(self);
    // The local user is always in the list, so more than one pick means the group has at least one
    // member. An empty group gives one pick and opens nothing.
    if (picks.size() > 1) m_engine.Views().OpenTempGroup(picks);
}

void CTreeCommonContacts::ShowUserCard(QTreeWidgetItem* item) { SendUserCard(m_engine, *this, item, IdOf(item), m_cardRect); }

// The double-click action: a user opens a chat, a group opens or closes, and a department starts a
// temporary group chat.
void CTreeCommonContacts::OpenItem(QTreeWidgetItem* item) {
    if (!item) return;
    setCurrentItem(item);
    switch (KindOf(item)) {
    case KIND_USER:
    case KIND_DEPART_USER: SendMsg(EM_OPEN_USER, IdOf(item), 0); break;
    case KIND_GROUP:
        setUpdatesEnabled(false);
        item->setExpanded(!item->isExpanded());
        SetItemImage(item, item->isExpanded() ? TREE_IMAGE_TYPE_OPEN : TREE_IMAGE_TYPE_CLOSE,
                     item->isExpanded() ? TREE_IMAGE_TYPE_OPEN : TREE_IMAGE_TYPE_CLOSE);
        setUpdatesEnabled(true);
        break;
    case KIND_DEPART:
    case KIND_SUBDEPART: SendMsg(EM_DEPART_TEMPGROUP, IdOf(item), 0); break;
    default: break;
    }
}

// Renaming.

void CTreeCommonContacts::StartRename(QTreeWidgetItem* item) {
    if (KindOf(item) != KIND_GROUP) return;
    if (m_edit) EndRename();
    m_editItem = item;
    m_labelText = FromUtf8(GroupName(item));
    // Blanked so that the old label does not show beside or behind the edit.
    item->setText(0, QString());
    m_edit = new QLineEdit(viewport());
    m_edit->setMaxLength(kMaxName);
    m_edit->setText(m_labelText);
    // The left edge moves 18 pixels in and the right edge stays, so a row 200 pixels wide gets an
    // edit of 182.
    m_edit->setGeometry(visualItemRect(item).adjusted(18, 0, 0, 0));
    m_edit->installEventFilter(this);
    m_edit->show();
    m_edit->setFocus();
    m_edit->selectAll();
}

// Ends the rename and sends MODIFY_GROUP if the trimmed text is not empty, differs from the old
// name and the group is not the default one; otherwise the old label returns. The new label shows
// at once, while the entry keeps the old name until UpdateGroupItem runs.
void CTreeCommonContacts::EndRename() {
    if (!m_edit) return;
    QLineEdit* edit = m_edit;
    // Cleared before anything else, and the filter removed before hiding: hiding takes the focus
    // away, and that event would otherwise come back into this method.
    m_edit = nullptr;
    const QString text = edit->text().trimmed();
    edit->removeEventFilter(this);
    edit->hide();
    // This can run inside the edit's own event handling, so the edit is deleted only once control
    // is back in the event loop.
    edit->deleteLater();
    QTreeWidgetItem* item = m_editItem;
    m_editItem = nullptr;
    // The row is gone if the group was removed or the tree cleared during the edit; then the text
    // is dropped.
    if (!item || KindOf(item) != KIND_GROUP) return;
    const uint32_t id = IdOf(item);
    if (!text.isEmpty() && text != m_labelText && id != 0) {
        const std::string name = text.toUtf8().toStdString();
        SendCommonContactRequest(m_engine, "MODIFY_GROUP", id, &name);
        m_labelText = text;
    }
    item->setText(0, m_labelText);
    m_labelText.clear();
}

bool CTreeCommonContacts::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit) {
        if (event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            // Enter acts as Tab: the edit gives up the focus, which ends the edit.
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Tab) {
                EndRename();
                // The key is consumed, since the edit is already hidden and waiting for deletion.
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            EndRename();
            // Passed on, so that the edit still does its own handling of the lost focus.
            return false;
        }
    }
    return CSkinTree::eventFilter(watched, event);
}

// Dragging a member to another group.

std::unique_ptr<QMimeData> CTreeCommonContacts::DragData(QTreeWidgetItem* item) {
    const uint32_t kind = KindOf(item);
    if ((kind != KIND_DEPART && kind != KIND_USER) || KindOf(item->parent()) != KIND_GROUP) return nullptr;
    const uint32_t id = IdOf(item);
    if (id == 0) return nullptr;
    const std::string block = srvlink::EncodeDropVideoData({{TypeOf(item), id}});
    auto data = std::make_unique<QMimeData>();
    data->setData(QString::fromLatin1(srvlink::kDropVideoDataFormat), QByteArray(block.data(), qsizetype(block.size())));
    return data;
}

void CTreeCommonContacts::BeginDrag(QTreeWidgetItem* item) {
    std::unique_ptr<QMimeData> data = DragData(item);
    if (!data) return;
    setCurrentItem(item);
    m_dragSource = item;
    auto* drag = new QDrag(this);
    drag->setMimeData(data.release());
    // exec returns only when the drag is over and handles events meanwhile. Remove and Clear can
    // therefore run during it, which is why they reset m_dragSource.
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    m_dragSource = nullptr;
}

// Moves a member by adding it to the new group and then deleting it from the old one. Dropping
// user 7 of group 2 on any row within group 5 sends the add for 5, then the delete for 2. A drop
// within the same group sends nothing.
void CTreeCommonContacts::DropOn(QTreeWidgetItem* source, QTreeWidgetItem* target) {
    if (!source || !target) return;
    // The drop may land on a member or deeper, so climb to the top-level row to find the group.
    QTreeWidgetItem* group = target;
    while (group->parent()) group = group->parent();
    if (KindOf(group) != KIND_GROUP) return;
    const uint32_t from = GroupOf(source), to = IdOf(group);
    if (from == to || source->parent() == group) return;
    const uint32_t type = TypeOf(source), id = IdOf(source);
    SendAddCommonContact(m_engine, to, type, id);
    SendCommonContactRequest(m_engine, "DELETE_COMMON_CONTACT", from, nullptr, type, id, true);
}

// Having the right format is not enough: m_dragSource must be set, so only drags begun in this
// tree are accepted.
void CTreeCommonContacts::dragEnterEvent(QDragEnterEvent* e) {
    if (m_dragSource && e->mimeData()->hasFormat(QString::fromLatin1(srvlink::kDropVideoDataFormat))) e->acceptProposedAction();
    else e->ignore();
}

void CTreeCommonContacts::dragMoveEvent(QDragMoveEvent* e) {
    QTreeWidgetItem* item = itemAt(e->position().toPoint());
    if (!m_dragSource || !item) return e->ignore();
    // A closed row with children opens as the drag passes over it, so its content can be reached.
    // A department not yet loaded has no children and stays closed.
    if (item->childCount() && !item->isExpanded()) item->setExpanded(true);
    setCurrentItem(item);
    e->acceptProposedAction();
}

void CTreeCommonContacts::dropEvent(QDropEvent* e) {
    QTreeWidgetItem* target = itemAt(e->position().toPoint());
    if (!m_dragSource || !target) return e->ignore();
    // The move works from the remembered row and not from the dragged data.
    DropOn(m_dragSource, target);
    e->acceptProposedAction();
}

// Mouse.

void CTreeCommonContacts::mousePressEvent(QMouseEvent* e) {
    CSkinTree::mousePressEvent(e);
    const QPoint pos = e->position().toPoint();
    QTreeWidgetItem* item = itemAt(pos);
    if (e->button() == Qt::RightButton) {
        ShowContextMenu(pos);
    } else if (e->button() == Qt::LeftButton) {
        m_pressItem = item;
        m_pressPos = pos;
        ToggleDepartment(item);
    }
}

// A drag starts once the pointer is far enough from the press, counted as horizontal plus vertical
// distance: with a limit of 10, 6 across and 4 down is enough. Forgetting the pressed row means
// one press starts at most one drag.
void CTreeCommonContacts::mouseMoveEvent(QMouseEvent* e) {
    if ((e->buttons() & Qt::LeftButton) && m_pressItem &&
        (e->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        QTreeWidgetItem* item = m_pressItem;
        m_pressItem = nullptr;
        BeginDrag(item);
        return;
    }
    CSkinTree::mouseMoveEvent(e);
}

// The base class is skipped for the left button, because its own expanding on double click would
// cancel the toggle OpenItem makes for a group.
void CTreeCommonContacts::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return CSkinTree::mouseDoubleClickEvent(e);
    OpenItem(itemAt(e->position().toPoint()));
}

// The panel.

CDlgCommonContacts::CDlgCommonContacts(IImEngine& engine, QWidget* parent)
    : CSkinChildDialog(173, parent), m_tree(new CTreeCommonContacts(engine, this)) {
    setWindowFlags(Qt::Widget);
    SetUpContactTree(*m_tree, m_images, kTreeId);
}

// The tree is a child widget that Qt deletes only in the base destructor, after this class's own
// members are gone, so it is emptied while they still exist.
CDlgCommonContacts::~CDlgCommonContacts() { m_tree->Clear(); }

// Fills the panel from scratch; painting is held back so the emptied tree does not flicker.
void CDlgCommonContacts::LoadTree() {
    m_tree->setUpdatesEnabled(false);
    m_tree->Clear();
    m_tree->LoadTree();
    m_tree->setUpdatesEnabled(true);
}

void CDlgCommonContacts::resizeEvent(QResizeEvent* e) {
    CSkinChildDialog::resizeEvent(e);
    m_tree->setGeometry(rect());
}

}  // namespace talkhub::org
