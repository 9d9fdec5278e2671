// The tree filler: updates from presence and records, and teardown.
#include <vector>

#include "TreeMultiData.h"
#include "qzbase/QZText.h"
#include "qzbase/TreeIcons.h"
#include "srvlink/TreeMulti.h"

using namespace srvlink::tree;

namespace {

// The null test runs first, so IsWindow is never called through a null pointer. The update methods
// below and UnInitTree all start with this check and do nothing on a tree without a window.
bool HasWindow(ITreeCtrl* tree) { return tree && tree->IsWindow(); }

// One index goes in as both image arguments, so the icon does not change when the node is
// selected.
void SetUserImage(ITreeCtrl* tree, HTREEITEM node, const tagUserInfo& user) {
    const int image = QZ_Base::GetUserItemImage(user);
    tree->SetItemImage(node, image, image);
}

}  // namespace

// The same user can have several nodes, for example one under each department. They are all
// collected before the first change, so that sorting cannot disturb the search. A user with no
// node is ignored, since nothing is inserted here.
void ITreeMulti::UpdateUserStatus(ITreeCtrl* tree, uint32_t userid, uint8_t presence, bool sort) {
    if (!HasWindow(tree)) return;
    std::list<HTREEITEM> nodes;
    FindUserItem(tree, TVI_ROOT, userid, nodes);
    for (HTREEITEM node : nodes) {
        tagUserInfo* user = UserOf(DataOf(tree, node));
        if (!user) continue;
        // Stored before the image is set, because SetUserImage picks the icon from the record.
        user->status = presence;
        SetUserImage(tree, node, *user);
        if (sort) SortUserItem(tree, node);
    }
}

// Updates the user's nodes where they stand, or inserts the user under its department when the
// search finds none.
void ITreeMulti::UpdateUserItem(ITreeCtrl* tree, const tagUserInfo& user, bool sort) {
    if (!HasWindow(tree)) return;
    std::list<HTREEITEM> nodes;
    FindUserItem(tree, TVI_ROOT, user.userid, nodes);
    if (!nodes.empty()) {
        for (HTREEITEM node : nodes) {
            tagUserInfo* record = UserOf(DataOf(tree, node));
            if (!record) continue;
            *record = user;
            SetUserImage(tree, node, user);
            if (sort) SortUserItem(tree, node);
        }
        // Leaves even if some nodes were skipped for lack of a record, so a user who is already in
        // the tree is never inserted a second time.
        return;
    }
    std::list<HTREEITEM> departs;
    FindDepartItem(tree, TVI_ROOT, user.departid, departs);
    const int image = QZ_Base::GetUserItemImage(user);
    // With no node for the department the list is empty and the user is not added.
    for (HTREEITEM depart : departs) {
        HTREEITEM node = tree->InsertItem(GetUserItemTitle(user), image, image, depart);
        if (!node) continue;
        SetUserItemData(tree, node, user);
        // A new node is sorted whatever the sort argument says; that flag covers existing nodes
        // only.
        SortUserItem(tree, node);
    }
}

void ITreeMulti::UpdateDepartMemberItem(ITreeCtrl* tree, const tagDEPART_MEMBER_ITEM& member, bool sort) {
    if (!HasWindow(tree)) return;
    std::list<HTREEITEM> nodes;
    FindUserItem(tree, TVI_ROOT, member.userinfo.userid, nodes);
    // Each membership node keeps its own department and sort id: the whole record goes to the
    // nodes of this membership's department, the user's record to the user's other nodes.
    for (HTREEITEM node : nodes) {
        tagDEPART_MEMBER_ITEM* record = GetDepartMemberItemData(tree, node);
        if (!record) continue;
        // For a user under departments 3 and 8, a member record for 3 replaces the whole record on
        // the first node, while the node under 8 takes the new userinfo and stays a membership of
        // 8.
        if (record->departmentid == member.departmentid)
            *record = member;
        else
            record->userinfo = member.userinfo;
        SetUserImage(tree, node, record->userinfo);
        tree->SetItemText(node, GetUserItemTitle(record->userinfo));
        if (sort) SortUserItem(tree, node);
    }
    if (!nodes.empty()) return;
    std::list<HTREEITEM> departs;
    FindDepartItem(tree, TVI_ROOT, member.departmentid, departs);
    for (HTREEITEM depart : departs)
        if (HTREEITEM node = InsertMemberNode(tree, depart, member)) SortUserItem(tree, node);
}

void ITreeMulti::UpdateDepartMemberNode(ITreeCtrl* tree, tagUserInfo user) {
    if (!HasWindow(tree)) return;
    std::list<HTREEITEM> nodes;
    FindUserItem(tree, TVI_ROOT, user.userid, nodes);
    for (HTREEITEM node : nodes) {
        tagDEPART_MEMBER_ITEM* record = GetDepartMemberItemData(tree, node);
        if (!record) continue;
        // Replaces the user part alone, so the department and sort id of the membership survive.
        // No sort follows, so the node keeps its position even if its title changes.
        record->userinfo = user;
        tree->SetItemText(node, GetUserItemTitle(user));
        SetUserImage(tree, node, user);
        tree->ScrollToLeft();
    }
}

void ITreeMulti::UpdateDepartItemData(ITreeCtrl* tree, const tagDEPART_ITEM& depart) {
    if (!HasWindow(tree)) return;
    std::list<HTREEITEM> nodes;
    FindDepartItem(tree, TVI_ROOT, depart.departmentid, nodes);
    if (!nodes.empty()) {
        for (HTREEITEM node : nodes) SetDepartItemData(tree, node, depart);
        return;
    }
    // The department is new to the tree, so it goes under each node of its parent. If the parent
    // is not there yet nothing is inserted, which means parents have to be passed in before their
    // children.
    std::list<HTREEITEM> parents;
    FindDepartItem(tree, TVI_ROOT, depart.parentid, parents);
    for (HTREEITEM parent : parents) InsertDepartNode(tree, parent, depart);
}

void ITreeMulti::ReleaseTreeMemory(ITreeCtrl* tree, HTREEITEM start) {
    if (!tree) return;
    Walk(tree, start, [&](HTREEITEM node) {
        tagTreeItemData* d = DataOf(tree, node);
        if (d && (d->type < TREE_ITEM_USER || d->type > TREE_ITEM_DEPART_MEMBER)) {
            // The node stays in the tree, so its pointer is cleared before the record is freed.
            tree->SetItemData(node, 0);
            FreeItemData(d);
        }
        return true;
    });
}

// Teardown in three steps: detach and collect the records, delete the nodes, free the records.
// Freeing last means that no node refers to freed memory while the control is removing its items.
void ITreeMulti::UnInitTree(ITreeCtrl* tree) {
    if (!HasWindow(tree)) return;
    // Every record goes with its node.
    std::vector<tagTreeItemData*> records;
    Walk(tree, TVI_ROOT, [&](HTREEITEM node) {
        if (tagTreeItemData* d = DataOf(tree, node)) {
            records.push_back(d);
            tree->SetItemData(node, 0);
        }
        return true;
    });
    tree->DeleteAllItems();
    for (tagTreeItemData* d : records) FreeItemData(d);
}
