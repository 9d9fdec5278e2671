#pragma once
// Item data of the tree filler's nodes and the walks over a tree control.
#include <cstdint>

#include "qzbase/TreeCtrl.h"
#include "srvlink/TreeMulti.h"

namespace srvlink::tree {

inline tagTreeItemData* DataOf(ITreeCtrl* tree, HTREEITEM node) {
    if (!tree || !node || node == TVI_ROOT) return nullptr;
    return reinterpret_cast<tagTreeItemData*>(tree->GetItemData(node));
}

// The record of a node of that type, or null.
template <class Record>
Record* RecordOf(ITreeCtrl* tree, HTREEITEM node, uint32_t type) {
    tagTreeItemData* d = DataOf(tree, node);
    return d && d->type == type ? static_cast<Record*>(d->data) : nullptr;
}

// Frees an item-data value and its record.
void FreeItemData(tagTreeItemData* data);

// Gives the node a record of the type: copied into the node's record when it has one of that
// type, else a new item-data value replaces (and frees) what the node carried.
template <class Record>
void Attach(ITreeCtrl* tree, HTREEITEM node, uint32_t type, uint32_t id, const Record& record) {
    if (!tree || !node || node == TVI_ROOT) return;
    tagTreeItemData* d = DataOf(tree, node);
    if (d && d->type == type && d->data) {
        d->id = id;
        *static_cast<Record*>(d->data) = record;
        return;
    }
    auto* fresh = new tagTreeItemData{type, id, new Record(record)};
    if (!tree->SetItemData(node, reinterpret_cast<uintptr_t>(fresh))) {
        FreeItemData(fresh);
        return;
    }
    FreeItemData(d);
}

// Calls visit(node) in pre-order over start, its descendants, its following siblings and
// theirs, until visit returns false. TVI_ROOT or null starts at the first top-level node.
template <class Visit>
void Walk(ITreeCtrl* tree, HTREEITEM start, Visit visit) {
    if (!tree) return;
    if (!start || start == TVI_ROOT) start = tree->GetRootItem();
    if (!start) return;
    const HTREEITEM bound = tree->GetParentItem(start);
    HTREEITEM node = start;
    while (node) {
        if (!visit(node)) return;
        if (HTREEITEM child = tree->GetChildItem(node)) {
            node = child;
            continue;
        }
        while (node) {
            if (HTREEITEM next = tree->GetNextSiblingItem(node)) {
                node = next;
                break;
            }
            node = tree->GetParentItem(node);
            if (node == bound) node = nullptr;
        }
    }
}

// The user record inside the record of a user, department-member or group-member node.
tagUserInfo* UserOf(tagTreeItemData* data);

}  // namespace srvlink::tree
