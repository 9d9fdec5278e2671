#pragma once
// The organisation tree filler: fills a tree control with the organisation of the IM store
// (departments one level per expansion, department members, work groups and their members),
// opens the path down to a user, keeps titles, icons and order in step with presence and
// record updates, finds nodes by id or text and frees the nodes' records.
//
// Each node it creates carries a tagTreeItemData as its item data, owning a copy of its
// record. The records live as long as their node: they are freed by UnInitTree (which then
// deletes the nodes), by ReleaseTreeMemory for group and group-member nodes, and when a node
// is given a record of another type. Setting a record of the node's own type copies into the
// existing record, so pointers handed out by the Get...ItemData operations stay valid while
// the node lives. A tree window that deletes nodes itself must release them first.
//
// All operations run on the thread that owns the control; the store is
// CDBManager::GetInstance().
#include <cstdint>
#include <list>
#include <string>

#include "qzbase/TreeCtrl.h"
#include "srvlink/DBOrgRecords.h"

enum TREE_ITEM_TYPE {
    TREE_ITEM_USER = 1,
    TREE_ITEM_DEPART = 2,
    TREE_ITEM_DEPART_MEMBER = 3,
    TREE_ITEM_GROUP = 4,
    TREE_ITEM_GROUP_MEMBER = 5,
};

// A node's item data.
struct tagTreeItemData {
    uint32_t type = 0;  // TREE_ITEM_TYPE
    uint32_t id = 0;    // user id (1, 3, 5), department id (2) or group id (4)
    void* data = nullptr;  // tagUserInfo, tagDEPART_ITEM, tagDEPART_MEMBER_ITEM, tagGROUP_ITEM or tagGROUP_MEMBER_ITEM
};

class ITreeMulti {
public:
    ITreeMulti() = default;
    ~ITreeMulti() = default;

    // 1: a user's title shows the job title; any other value: the signature (the default, 0).
    void SetTitleShowPosition(int mode) { m_nTitleMode = mode; }
    int GetTitleShowPosition() const { return m_nTitleMode; }

    bool IsUserItem(ITreeCtrl* tree, HTREEITEM node);
    bool IsDepartItem(ITreeCtrl* tree, HTREEITEM node);
    bool IsDepartMemberItem(ITreeCtrl* tree, HTREEITEM node);
    bool IsGroupItem(ITreeCtrl* tree, HTREEITEM node);
    bool IsGroupMemberItem(ITreeCtrl* tree, HTREEITEM node);

    // The node's record when it is of that type, else null.
    tagUserInfo* GetUserItemData(ITreeCtrl* tree, HTREEITEM node);
    tagDEPART_ITEM* GetDepartItemData(ITreeCtrl* tree, HTREEITEM node);
    tagDEPART_MEMBER_ITEM* GetDepartMemberItemData(ITreeCtrl* tree, HTREEITEM node);
    tagGROUP_ITEM* GetGroupItemData(ITreeCtrl* tree, HTREEITEM node);
    tagGROUP_MEMBER_ITEM* GetGroupMemberItemData(ITreeCtrl* tree, HTREEITEM node);

    void SetUserItemData(ITreeCtrl* tree, HTREEITEM node, const tagUserInfo& user);
    void SetDepartItemData(ITreeCtrl* tree, HTREEITEM node, const tagDEPART_ITEM& depart);
    void SetDepartMemberItemData(ITreeCtrl* tree, HTREEITEM node, const tagDEPART_MEMBER_ITEM& member);
    void SetGroupItemData(ITreeCtrl* tree, HTREEITEM node, const tagGROUP_ITEM& group);
    void SetGroupMemberItemData(ITreeCtrl* tree, HTREEITEM node, const tagGROUP_MEMBER_ITEM& member);

    // Walks are depth-first in pre-order over the start node, its descendants and then its
    // following siblings and theirs; TVI_ROOT or null starts at the first top-level node.
    HTREEITEM GetTreeItem(ITreeCtrl* tree, HTREEITEM start, uint32_t id, uint32_t type);
    // Nodes of types 1, 3 and 5 of the user.
    void FindUserItem(ITreeCtrl* tree, HTREEITEM start, uint32_t userid, std::list<HTREEITEM>& nodes);
    // Department-member nodes whose user's account or name contains the text (ASCII case ignored).
    void FindUserItem(ITreeCtrl* tree, HTREEITEM start, const std::string& text, std::list<HTREEITEM>& nodes);
    void FindDepartItem(ITreeCtrl* tree, HTREEITEM start, uint32_t departid, std::list<HTREEITEM>& nodes);

    // The name, then " (job title)" in title mode 1 or " (signature)" otherwise, when not empty;
    // line breaks of the signature show as spaces.
    std::u16string GetUserItemTitle(const tagUserInfo& user) const;

    // Sorts the children of the node's parent: members first (by presence, 10 and 20 as 0,
    // then larger sort id, then name), departments after them.
    void SortUserItem(ITreeCtrl* tree, HTREEITEM node);
    // The comparison of two nodes' item data that SortUserItem uses.
    static int CompareItemData(uintptr_t first, uintptr_t second);

    // One level below a node: the root departments under TVI_ROOT, else the children (and with
    // members, the members) of a department node, queuing a presence request for it.
    void InsertDepartTree(ITreeCtrl* tree, HTREEITEM parent, bool withMembers);
    // A department as a new top-level node with its level below it, expanded.
    void InsertOwnDepartTree(ITreeCtrl* tree, const tagDEPART_ITEM& depart, bool withMembers);
    // Opens the path down to a department; the last node opened, or null.
    HTREEITEM ExpendDepartItem(ITreeCtrl* tree, uint32_t departid, bool withMembers);
    // Opens the path down to the user's default department and selects the user's node.
    void ExpendDepartMemberItem(ITreeCtrl* tree, uint32_t userid);
    // Images 12 and 13 for TVE_EXPAND, else 14 and 15.
    void SetDepartItemImage(ITreeCtrl* tree, HTREEITEM node, unsigned action);

    void UpdateUserStatus(ITreeCtrl* tree, uint32_t userid, uint8_t presence, bool sort);
    void UpdateUserItem(ITreeCtrl* tree, const tagUserInfo& user, bool sort);
    void UpdateDepartMemberItem(ITreeCtrl* tree, const tagDEPART_MEMBER_ITEM& member, bool sort);
    void UpdateDepartMemberNode(ITreeCtrl* tree, tagUserInfo user);
    void UpdateDepartItemData(ITreeCtrl* tree, const tagDEPART_ITEM& depart);

    void InsertAllGroupTree(ITreeCtrl* tree, HTREEITEM node, uint32_t id);
    void InsertGroupTree(ITreeCtrl* tree, tagGROUP_ITEM group);
    void InsertAllGroupMember(ITreeCtrl* tree, HTREEITEM groupNode, uint32_t id);
    // Members of the group whose presence is none of 1, 2, 3, 4, 10 and 20.
    int GetOnLineUser(tagGROUP_ITEM group);

    // Frees the records of the group and group-member nodes (and of nodes of no known type)
    // from the start node on; other nodes keep theirs.
    void ReleaseTreeMemory(ITreeCtrl* tree, HTREEITEM start);
    // Frees every record, then deletes every node.
    void UnInitTree(ITreeCtrl* tree);

private:
    std::u16string GroupTitle(const tagGROUP_ITEM& group) const;
    // Inserts a user node as the last child and attaches the record; null when the insert failed.
    HTREEITEM InsertMemberNode(ITreeCtrl* tree, HTREEITEM parent, const tagDEPART_MEMBER_ITEM& member);
    HTREEITEM InsertDepartNode(ITreeCtrl* tree, HTREEITEM parent, const tagDEPART_ITEM& depart);
    // The members and child departments of a plain or mirror department; false when none
    // are to be shown.
    bool ReadLevel(const tagDEPART_ITEM& depart, bool withMembers, std::list<tagDEPART_ITEM>& departs,
                   std::list<tagDEPART_MEMBER_ITEM>& members);
    // Inserts the members, sorts once, then inserts the departments.
    void FillLevel(ITreeCtrl* tree, HTREEITEM parent, const std::list<tagDEPART_ITEM>& departs,
                   const std::list<tagDEPART_MEMBER_ITEM>& members);

    int m_nTitleMode = 0;
};
