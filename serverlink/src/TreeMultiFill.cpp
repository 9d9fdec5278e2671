// The tree filler: departments one level at a time, the path down to a department or user,
// and the work groups.
#include <cstdio>

#include "TreeMultiData.h"
#include "qzbase/QZText.h"
#include "qzbase/TreeIcons.h"
#include "srvlink/DBManager.h"
#include "srvlink/TreeMulti.h"

using namespace srvlink::tree;

namespace {

int UserImage(const tagUserInfo& user) { return QZ_Base::GetUserItemImage(user); }

// Only appends to the store's list. Nothing checks for an equal entry, so filling the same
// department twice queues it twice.
void Queue(uint16_t type, uint32_t id) { CDBManager::GetInstance()->m_listStatusRequest.push_back({type, id}); }

}  // namespace

// Title and image are computed once from the record passed in; a later change of the user does not
// reach the node by itself. A null result means the control refused the node, and no record is
// attached then.
HTREEITEM ITreeMulti::InsertMemberNode(ITreeCtrl* tree, HTREEITEM parent, const tagDEPART_MEMBER_ITEM& member) {
    const int image = UserImage(member.userinfo);
    HTREEITEM node = tree->InsertItem(GetUserItemTitle(member.userinfo), image, image, parent);
    if (node) SetDepartMemberItemData(tree, node, member);
    return node;
}

// New departments start with the closed folder and without children; a later InsertDepartTree on
// the node fills the next level.
HTREEITEM ITreeMulti::InsertDepartNode(ITreeCtrl* tree, HTREEITEM parent, const tagDEPART_ITEM& depart) {
    HTREEITEM node = tree->InsertItem(QZ_Base::Utf8ToUnicode(depart.departmentname), QZ_Base::TREE_IMAGE_DEPART_CLOSE,
                                      QZ_Base::TREE_IMAGE_DEPART_CLOSE_SELECTED, parent);
    if (node) SetDepartItemData(tree, node, depart);
    return node;
}

// Reads the direct children of a department. With virtualflag 0 they come from its own id, with 1
// from realdepartmentid: a mirror 12 of department 5 lists what is under 5. Other flags give false
// and leave both lists untouched.
bool ITreeMulti::ReadLevel(const tagDEPART_ITEM& depart, bool withMembers, std::list<tagDEPART_ITEM>& departs,
                           std::list<tagDEPART_MEMBER_ITEM>& members) {
    CDBManager* store = CDBManager::GetInstance();
    uint32_t source = depart.departmentid;
    if (depart.virtualflag == 1) {
        // A mirror shows the mirrored department unless that one exists with state 0.
        tagDEPART_ITEM mirrored;
        // A mirrored department that the store does not know does not stop the read; only a known
        // one with state 0 does.
        if (store->GetDepartItem(depart.realdepartmentid, mirrored) && mirrored.state == 0) return false;
        source = depart.realdepartmentid;
    } else if (depart.virtualflag != 0) {
        return false;
    }
    store->GetDepartItemList(source, departs);
    if (withMembers) store->GetDepartMemberItemList(source, members);
    return true;
}

// Both lists may be empty. The sort acts on the whole level of the parent, so one inserted member
// is enough to name it.
void ITreeMulti::FillLevel(ITreeCtrl* tree, HTREEITEM parent, const std::list<tagDEPART_ITEM>& departs,
                           const std::list<tagDEPART_MEMBER_ITEM>& members) {
    // Members are inserted first and sorted once, not after every insert.
    HTREEITEM inserted = nullptr;
    for (const tagDEPART_MEMBER_ITEM& member : members)
        if (HTREEITEM node = InsertMemberNode(tree, parent, member)) inserted = node;
    if (inserted) SortUserItem(tree, inserted);
    // Departments go in after the sort, so the new ones are not moved by it.
    for (const tagDEPART_ITEM& depart : departs) InsertDepartNode(tree, parent, depart);
}

// Adds one level below the parent and does not look for children already there, so the caller must
// make sure that the node is still empty. TVI_ROOT gets the root departments only, whatever
// withMembers says, and queues no status request.
void ITreeMulti::InsertDepartTree(ITreeCtrl* tree, HTREEITEM parent, bool withMembers) {
    if (!tree || !tree->IsWindow()) return;
    CDBManager* store = CDBManager::GetInstance();
    std::list<tagDEPART_ITEM> departs;
    std::list<tagDEPART_MEMBER_ITEM> members;
    if (parent == TVI_ROOT) {
        store->GetRootDepartItemList(departs);
        FillLevel(tree, TVI_ROOT, departs, members);
        return;
    }
    const tagDEPART_ITEM* record = GetDepartItemData(tree, parent);
    if (!record) return;
    // Works on a copy, so the steps below do not depend on the node's record staying in place.
    const tagDEPART_ITEM depart = *record;
    switch (depart.virtualflag) {
        case 0:
            Queue(STATUS_REQUEST_DEPART, depart.departmentid);
            // The result can be ignored: when ReadLevel refuses, the lists stay empty and
            // FillLevel adds nothing.
            ReadLevel(depart, withMembers, departs, members);
            break;
        case 1:
            Queue(STATUS_REQUEST_DEPART, depart.realdepartmentid);
            ReadLevel(depart, withMembers, departs, members);
            break;
        // Here realdepartmentid holds a group id, and the group's members are shown as if they
        // belonged to the department. They are added even when withMembers is false.
        case 2: {
            Queue(STATUS_REQUEST_GROUP, depart.realdepartmentid);
            std::list<tagGROUP_MEMBER_ITEM> groupMembers;
            store->GetGroupMemberItemList(depart.realdepartmentid, groupMembers);
            for (const tagGROUP_MEMBER_ITEM& gm : groupMembers) {
                tagDEPART_MEMBER_ITEM member;
                // The member is tied to the department node shown, not to the group. With sortid 0
                // for all of them, the order falls to presence and then name.
                member.departmentid = depart.departmentid;
                member.userinfo = gm.userinfo;
                member.sortid = 0;
                members.push_back(std::move(member));
            }
            break;
        }
        default:
            return;
    }
    FillLevel(tree, parent, departs, members);
}

// Adds the department as a new top-level node on each call, fills one level and expands it. Unlike
// InsertDepartTree it queues no status request, and a department with virtualflag 2 gets no
// children here.
void ITreeMulti::InsertOwnDepartTree(ITreeCtrl* tree, const tagDEPART_ITEM& depart, bool withMembers) {
    if (!tree || !tree->IsWindow()) return;
    HTREEITEM node = InsertDepartNode(tree, TVI_ROOT, depart);
    if (!node) return;
    std::list<tagDEPART_ITEM> departs;
    std::list<tagDEPART_MEMBER_ITEM> members;
    if (ReadLevel(depart, withMembers, departs, members)) FillLevel(tree, node, departs, members);
    tree->Expand(node, TVE_EXPAND);
}

// Opens the tree along the parents of a department, filling levels as it goes. Returns the last
// node expanded, which may be a parent if the department itself has no node, or null if none was
// found.
HTREEITEM ITreeMulti::ExpendDepartItem(ITreeCtrl* tree, uint32_t departid, bool withMembers) {
    if (!tree || !tree->IsWindow()) return nullptr;
    CDBManager* store = CDBManager::GetInstance();
    std::list<uint32_t> path;
    store->GetAllDepartParentIDList(departid, path);
    // The department is handled like its parents, so its own level is filled and expanded too.
    path.push_back(departid);

    std::list<uint32_t> roots;
    store->GetRootDepartIDList(roots);
    bool reachable = false;
    for (uint32_t id : path)
        for (uint32_t root : roots) reachable = reachable || id == root;
    // Without a root department on the path, no chain of expansions from the top could lead to the
    // department.
    if (!reachable) return nullptr;

    HTREEITEM last = nullptr;
    auto cursor = path.begin();
    // Each found id is erased, and filling its node may create the node for the next one. With
    // path 1, 2, 3 and root 1, filling 1 brings in 2, and filling 2 brings in 3. An id without a
    // node is passed over. The loop ends because every step either erases an entry or moves
    // forward.
    while (cursor != path.end()) {
        HTREEITEM node = GetTreeItem(tree, tree->GetRootItem(), *cursor, TREE_ITEM_DEPART);
        if (!node) {
            ++cursor;
            continue;
        }
        cursor = path.erase(cursor);
        // Only a node without children is filled; filling it again would insert the same children
        // twice.
        if (!tree->ItemHasChildren(node)) InsertDepartTree(tree, node, withMembers);
        tree->Expand(node, TVE_EXPAND);
        SetDepartItemImage(tree, node, TVE_EXPAND);
        last = node;
        // Finding the last entry starts another pass over the ids passed over before, whose nodes
        // may exist by now.
        if (cursor == path.end() && !path.empty()) cursor = path.begin();
    }
    return last;
}

// Selects the user below their default department. Members are requested because otherwise the
// filled levels would hold no user nodes to select.
void ITreeMulti::ExpendDepartMemberItem(ITreeCtrl* tree, uint32_t userid) {
    if (!tree || !tree->IsWindow()) return;
    unsigned long departid = 0;
    if (!CDBManager::GetInstance()->GetUserDefaultDepart(userid, &departid)) departid = 0;
    HTREEITEM depart = ExpendDepartItem(tree, static_cast<uint32_t>(departid), true);
    if (!depart) return;
    std::list<HTREEITEM> nodes;
    // The search runs past the department into its following siblings, but pre-order puts nodes
    // inside the department first.
    FindUserItem(tree, depart, userid, nodes);
    if (!nodes.empty()) tree->SelectItem(nodes.front());
}

// A group named Sales with 12 users reads Sales(12). The count is taken when the title is built.
std::u16string ITreeMulti::GroupTitle(const tagGROUP_ITEM& group) const {
    const int count = CDBManager::GetInstance()->GetGroupUserCount(group.groupid);
    return QZ_Base::Utf8ToUnicode(group.groupname) + u"(" + QZ_Base::Utf8ToUnicode(std::to_string(count)) + u")";
}

// The node argument is unused: groups are added at the top level.
void ITreeMulti::InsertAllGroupTree(ITreeCtrl* tree, HTREEITEM, uint32_t id) {
    if (!tree || !tree->IsWindow()) return;
    std::list<tagGROUP_ITEM> groups;
    CDBManager::GetInstance()->GetGroupItemList(id, groups);
    for (const tagGROUP_ITEM& group : groups) InsertGroupTree(tree, group);
}

void ITreeMulti::InsertGroupTree(ITreeCtrl* tree, tagGROUP_ITEM group) {
    if (!tree || !tree->IsWindow()) return;
    // A shielded group keeps the muted image when selected, so selection does not hide that state.
    const int image = group.isshield ? QZ_Base::TREE_IMAGE_GROUP_MUTED : QZ_Base::TREE_IMAGE_GROUP;
    const int selected = group.isshield ? QZ_Base::TREE_IMAGE_GROUP_MUTED : QZ_Base::TREE_IMAGE_GROUP_SELECTED;
    HTREEITEM node = tree->InsertItem(GroupTitle(group), image, selected, TVI_ROOT);
    if (node) SetGroupItemData(tree, node, group);
}

// The node must already carry a group record, since the group id is read from there and the last
// argument is ignored.
void ITreeMulti::InsertAllGroupMember(ITreeCtrl* tree, HTREEITEM groupNode, uint32_t) {
    if (!tree || !tree->IsWindow()) return;
    const tagGROUP_ITEM* group = GetGroupItemData(tree, groupNode);
    if (!group) return;
    std::list<tagGROUP_MEMBER_ITEM> members;
    CDBManager::GetInstance()->GetGroupMemberItemList(group->groupid, members);
    for (const tagGROUP_MEMBER_ITEM& member : members) {
        const int image = UserImage(member.userinfo);
        HTREEITEM node = tree->InsertItem(GetUserItemTitle(member.userinfo), image, image, groupNode);
        if (node) SetGroupMemberItemData(tree, node, member);
    }
    SortUserItem(tree, groupNode);
}

// Counts from the store, so the group needs no node in the tree. Whether a member counts is
// decided by the image chosen for them, so renumbering the user images would change the result.
int ITreeMulti::GetOnLineUser(tagGROUP_ITEM group) {
    std::list<tagGROUP_MEMBER_ITEM> members;
    CDBManager::GetInstance()->GetGroupMemberItemList(group.groupid, members);
    int online = 0;
    for (const tagGROUP_MEMBER_ITEM& member : members) {
        const int image = UserImage(member.userinfo);
        online += image == 0 || image == 1;
    }
    return online;
}
