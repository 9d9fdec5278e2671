#pragma once
// The 27 icons of every tree of people (organisation, group members, user picker), in their
// fixed order, and the icon of a user from sex and presence.
#include <cstdint>
#include <string>

#include "qzbase/ImageList.h"

namespace QZ_Base {

// Indices of the tree image list beside the user icons 0 to 9 and 21 to 24.
enum TREE_ITEM_IMAGE {
    TREE_IMAGE_GROUP = 10,
    TREE_IMAGE_GROUP_SELECTED = 11,
    TREE_IMAGE_DEPART_OPEN = 12,
    TREE_IMAGE_DEPART_OPEN_SELECTED = 13,
    TREE_IMAGE_DEPART_CLOSE = 14,
    TREE_IMAGE_DEPART_CLOSE_SELECTED = 15,
    TREE_IMAGE_TYPE_OPEN = 16,
    TREE_IMAGE_TYPE_CLOSE = 17,
    TREE_IMAGE_MANAGER = 18,
    TREE_IMAGE_BROADCAST = 19,
    TREE_IMAGE_MOBILE = 20,
    TREE_IMAGE_GROUP_MUTED = 25,
    TREE_IMAGE_PHONE = 26,
    TREE_IMAGE_COUNT = 27,
};

// The icon file of an index, relative to the program folder ("Res/IM/...ico"); null outside
// 0 to 26.
const char16_t* GetTreeItemIconFile(int index);

// Empties the list and makes it 16 x 16 with the 27 icons read from the program folder in
// index order. An icon that cannot be read is logged and leaves a transparent placeholder at
// its index, so every other icon keeps its index. Icons of another size are scaled.
void GetTreeItemImageList(CImageList& list);

// The index for a user: sex 0 takes the "boy" icons, any other value the "girl" icons (one
// more); presence 1 -> 2, 2 -> 4, 3 -> 6, 4 -> 8, 10 -> 21, 20 -> 23, any other -> 0.
int GetUserItemImage(uint8_t sex, uint8_t presence);

// The same for any user record with `sex` and `status` (the IM store's tagUserInfo).
template <class UserRecord>
int GetUserItemImage(const UserRecord& user) {
    return GetUserItemImage(static_cast<uint8_t>(user.sex), static_cast<uint8_t>(user.status));
}

}  // namespace QZ_Base
