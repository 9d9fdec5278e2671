#pragma once
// One entry of the store's presence-request queue: the tree fillers append, talkhub drains it
// in order and asks the server for the presence of the users behind each entry.
#include <cstdint>

enum STATUS_REQUEST_TYPE {
    STATUS_REQUEST_DEPART = 0,      // "XNS_DEPART", "GET_USER_STATUS", "departid"
    STATUS_REQUEST_GROUP = 1,       // "XNS_GROUP", "groupid"
    STATUS_REQUEST_TEMP_GROUP = 2,  // "XNS_TEMP_GROUP", "groupid"
    STATUS_REQUEST_USER = 3,        // "XNS_IM", "userid"
};

struct tagStatusRequest {
    uint16_t type = STATUS_REQUEST_DEPART;
    uint32_t id = 0;
};
