// The tree filler: node data, walks, titles and the order of members.
#include <algorithm>
#include <cstring>

#include "TreeMultiData.h"
#include "qzbase/QZText.h"
#include "qzbase/TreeIcons.h"
#include "srvlink/TreeMulti.h"

namespace srvlink::tree {

// The record is held as an untyped pointer, so the type tag picks the delete that runs the right
// destructor. The cases must match the types passed to Attach: a record attached under a type not
// listed here would leak.
void FreeItemData(tagTreeItemData* data) {
    if (!data) return;
    switch (data->type) {
        case TREE_ITEM_USER: delete static_cast<tagUserInfo*>(data->data); break;
        case TREE_ITEM_DEPART: delete static_cast<tagDEPART_ITEM*>(data->data); break;
        case TREE_ITEM_DEPART_MEMBER: delete static_cast<tagDEPART_MEMBER_ITEM*>(data->data); break;
        case TREE_ITEM_GROUP: delete static_cast<tagGROUP_ITEM*>(data->data); break;
        case TREE_ITEM_GROUP_MEMBER: delete static_cast<tagGROUP_MEMBER_ITEM*>(data->data); break;
        default: break;  // the filler makes no record of another type
    }
    delete data;
}

// The result points into the node's own record, so it is valid only until that record is freed.
// Department and group nodes, and nodes without a record, give null.
tagUserInfo* UserOf(tagTreeItemData* data) {
    if (!data || !data->data) return nullptr;
    switch (data->type) {
        case TREE_ITEM_USER: return static_cast<tagUserInfo*>(data->data);
        case TREE_ITEM_DEPART_MEMBER: return &static_cast<tagDEPART_MEMBER_ITEM*>(data->data)->userinfo;
        case TREE_ITEM_GROUP_MEMBER: return &static_cast<tagGROUP_MEMBER_ITEM*>(data->data)->userinfo;
        default: return nullptr;
    }
}

}  // namespace srvlink::tree

using namespace srvlink::tree;

namespace {

// A null tree or node, TVI_ROOT and a node without item data have no type, so each of the type
// tests below answers false for them.
bool IsType(ITreeCtrl* tree, HTREEITEM node, uint32_t type) {
    const tagTreeItemData* d = DataOf(tree, node);
    return d && d->type == type;
}

// Only A to Z are folded. The bytes of multi-byte UTF-8 characters lie outside that range and pass
// unchanged, so names in other scripts match only exactly.
std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Rank used for sorting, where the lower value comes first. Both phone presences share rank 0 with
// presence value 0; other values rank as they are.
int PresenceClass(uint8_t presence) {
    return presence == USER_STATUS_ANDROID || presence == USER_STATUS_IPHONE ? 0 : presence;
}

}  // namespace

bool ITreeMulti::IsUserItem(ITreeCtrl* tree, HTREEITEM node) { return IsType(tree, node, TREE_ITEM_USER); }
bool ITreeMulti::IsDepartItem(ITreeCtrl* tree, HTREEITEM node) { return IsType(tree, node, TREE_ITEM_DEPART); }
bool ITreeMulti::IsDepartMemberItem(ITreeCtrl* tree, HTREEITEM node) {
    return IsType(tree, node, TREE_ITEM_DEPART_MEMBER);
}
bool ITreeMulti::IsGroupItem(ITreeCtrl* tree, HTREEITEM node) { return IsType(tree, node, TREE_ITEM_GROUP); }
bool ITreeMulti::IsGroupMemberItem(ITreeCtrl* tree, HTREEITEM node) {
    return IsType(tree, node, TREE_ITEM_GROUP_MEMBER);
}

// This getter and the four below return the node's own record, not a copy, or null when the node
// has another type. The cast in RecordOf is sound only because the type is compared first, so the
// template argument and the type constant must stay paired.
tagUserInfo* ITreeMulti::GetUserItemData(ITreeCtrl* tree, HTREEITEM node) {
    return RecordOf<tagUserInfo>(tree, node, TREE_ITEM_USER);
}
tagDEPART_ITEM* ITreeMulti::GetDepartItemData(ITreeCtrl* tree, HTREEITEM node) {
    return RecordOf<tagDEPART_ITEM>(tree, node, TREE_ITEM_DEPART);
}
tagDEPART_MEMBER_ITEM* ITreeMulti::GetDepartMemberItemData(ITreeCtrl* tree, HTREEITEM node) {
    return RecordOf<tagDEPART_MEMBER_ITEM>(tree, node, TREE_ITEM_DEPART_MEMBER);
}
tagGROUP_ITEM* ITreeMulti::GetGroupItemData(ITreeCtrl* tree, HTREEITEM node) {
    return RecordOf<tagGROUP_ITEM>(tree, node, TREE_ITEM_GROUP);
}
tagGROUP_MEMBER_ITEM* ITreeMulti::GetGroupMemberItemData(ITreeCtrl* tree, HTREEITEM node) {
    return RecordOf<tagGROUP_MEMBER_ITEM>(tree, node, TREE_ITEM_GROUP_MEMBER);
}

// The setters store a copy of the record, so the caller keeps its own. The third argument becomes
// the type and the fourth the id that the searches compare. Setting the same type again overwrites
// the record in place, and pointers from the getters then see the new values.
void ITreeMulti::SetUserItemData(ITreeCtrl* tree, HTREEITEM node, const tagUserInfo& user) {
    Attach(tree, node, TREE_ITEM_USER, user.userid, user);
}
// The id is the node's own departmentid, also for a mirror; realdepartmentid is never used for the
// search.
void ITreeMulti::SetDepartItemData(ITreeCtrl* tree, HTREEITEM node, const tagDEPART_ITEM& depart) {
    Attach(tree, node, TREE_ITEM_DEPART, depart.departmentid, depart);
}
// The id is the user's, not the department's, so one user has the same id in each department that
// lists them.
void ITreeMulti::SetDepartMemberItemData(ITreeCtrl* tree, HTREEITEM node, const tagDEPART_MEMBER_ITEM& member) {
    Attach(tree, node, TREE_ITEM_DEPART_MEMBER, member.userinfo.userid, member);
}
void ITreeMulti::SetGroupItemData(ITreeCtrl* tree, HTREEITEM node, const tagGROUP_ITEM& group) {
    Attach(tree, node, TREE_ITEM_GROUP, group.groupid, group);
}
void ITreeMulti::SetGroupMemberItemData(ITreeCtrl* tree, HTREEITEM node, const tagGROUP_MEMBER_ITEM& member) {
    Attach(tree, node, TREE_ITEM_GROUP_MEMBER, member.userinfo.userid, member);
}

// Gives the first match in pre-order, or null. Type and id are compared together because user,
// department and group ids may coincide. The walk also covers the siblings after start, so a match
// need not lie below it.
HTREEITEM ITreeMulti::GetTreeItem(ITreeCtrl* tree, HTREEITEM start, uint32_t id, uint32_t type) {
    HTREEITEM found = nullptr;
    Walk(tree, start, [&](HTREEITEM node) {
        const tagTreeItemData* d = DataOf(tree, node);
        if (d && d->type == type && d->id == id) found = node;
        // Returning false ends the walk at the first match.
        return !found;
    });
    return found;
}

// Collects the nodes that show the user, as a user may appear under several departments and
// groups. Matches are appended; the caller's list is not cleared first.
void ITreeMulti::FindUserItem(ITreeCtrl* tree, HTREEITEM start, uint32_t userid, std::list<HTREEITEM>& nodes) {
    Walk(tree, start, [&](HTREEITEM node) {
        const tagTreeItemData* d = DataOf(tree, node);
        if (d && d->id == userid &&
            (d->type == TREE_ITEM_USER || d->type == TREE_ITEM_DEPART_MEMBER || d->type == TREE_ITEM_GROUP_MEMBER))
            nodes.push_back(node);
        return true;
    });
}

// Matches a part of the account or the real name, ignoring ASCII case, and looks at department
// members only. An empty text is found in any string, so it collects every department member the
// walk reaches.
void ITreeMulti::FindUserItem(ITreeCtrl* tree, HTREEITEM start, const std::string& text, std::list<HTREEITEM>& nodes) {
    const std::string needle = LowerAscii(text);
    Walk(tree, start, [&](HTREEITEM node) {
        if (const auto* m = RecordOf<tagDEPART_MEMBER_ITEM>(tree, node, TREE_ITEM_DEPART_MEMBER)) {
            if (LowerAscii(m->userinfo.account).find(needle) != std::string::npos ||
                LowerAscii(m->userinfo.realname).find(needle) != std::string::npos)
                nodes.push_back(node);
        }
        return true;
    });
}

// Unlike GetTreeItem, this does not stop at the first match, so it returns every node carrying
// that department id.
void ITreeMulti::FindDepartItem(ITreeCtrl* tree, HTREEITEM start, uint32_t departid, std::list<HTREEITEM>& nodes) {
    Walk(tree, start, [&](HTREEITEM node) {
        const tagTreeItemData* d = DataOf(tree, node);
        if (d && d->type == TREE_ITEM_DEPART && d->id == departid) nodes.push_back(node);
        return true;
    });
}

// Mode 1 shows the position after the name, any other mode the signature; an empty one adds no
// brackets. The parts are joined as UTF-8 and converted once at the end.
std::u16string ITreeMulti::GetUserItemTitle(const tagUserInfo& user) const {
    std::string title = user.realname;
    if (m_nTitleMode == 1) {
        if (!user.position.empty()) title += " (" + user.position + ")";
    } else if (!user.signature.empty()) {
        std::string signature = user.signature;
        // Line breaks become spaces so that the title stays on one line; a CR LF pair leaves two
        // spaces.
        std::replace(signature.begin(), signature.end(), '\r', ' ');
        std::replace(signature.begin(), signature.end(), '\n', ' ');
        title += " (" + signature + ")";
    }
    return QZ_Base::Utf8ToUnicode(title);
}

// Sort callback on the item data of two nodes; a negative result puts the first one ahead.
// Department members go by presence rank, then higher sortid, then name. With equal presence,
// sortid 5 comes before sortid 3.
int ITreeMulti::CompareItemData(uintptr_t first, uintptr_t second) {
    const auto* a = reinterpret_cast<const tagTreeItemData*>(first);
    const auto* b = reinterpret_cast<const tagTreeItemData*>(second);
    const bool departA = a && a->type == TREE_ITEM_DEPART, departB = b && b->type == TREE_ITEM_DEPART;
    // Departments compare equal among themselves and go after everything else.
    if (departA && departB) return 0;
    if (departA) return 1;
    if (departB) return -1;
    // Other pairs, such as two groups, count as equal, and missing records must not be read below.
    if (!a || !b || a->type != TREE_ITEM_DEPART_MEMBER || b->type != TREE_ITEM_DEPART_MEMBER || !a->data || !b->data)
        return 0;
    const auto* x = static_cast<const tagDEPART_MEMBER_ITEM*>(a->data);
    const auto* y = static_cast<const tagDEPART_MEMBER_ITEM*>(b->data);
    const int px = PresenceClass(x->userinfo.status), py = PresenceClass(y->userinfo.status);
    if (px != py) return px < py ? -1 : 1;
    if (x->sortid != y->sortid) return x->sortid > y->sortid ? -1 : 1;
    // Byte order of the names, not a language-aware order.
    const int names = std::strcmp(x->userinfo.realname.c_str(), y->userinfo.realname.c_str());
    return names < 0 ? -1 : names > 0 ? 1 : 0;
}

// Sorts the level that the node is on, meaning its parent's children, and not the node's own
// children. A node without a parent is at the top level, which the control addresses as TVI_ROOT.
void ITreeMulti::SortUserItem(ITreeCtrl* tree, HTREEITEM node) {
    if (!tree || !node || node == TVI_ROOT) return;
    HTREEITEM parent = tree->GetParentItem(node);
    tree->SortChildren(parent ? parent : TVI_ROOT, &ITreeMulti::CompareItemData);
}

// Any action other than TVE_EXPAND gives the closed folder. The normal and selected images are set
// together so that the folder looks the same state when selected.
void ITreeMulti::SetDepartItemImage(ITreeCtrl* tree, HTREEITEM node, unsigned action) {
    if (!tree) return;
    if (action == TVE_EXPAND)
        tree->SetItemImage(node, QZ_Base::TREE_IMAGE_DEPART_OPEN, QZ_Base::TREE_IMAGE_DEPART_OPEN_SELECTED);
    else
        tree->SetItemImage(node, QZ_Base::TREE_IMAGE_DEPART_CLOSE, QZ_Base::TREE_IMAGE_DEPART_CLOSE_SELECTED);
}
