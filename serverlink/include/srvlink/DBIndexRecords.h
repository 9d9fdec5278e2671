#pragma once
// Records of the enterprise application index and the application notices kept by the
// IM store. Texts are UTF-8 byte strings.
#include <cstdint>
#include <string>

// An entry of the application index. cIsHide and the user order (cSortID in the table)
// belong to the user: the server's updates never change them once the entry exists.
struct tagEnterpriseIndex {
    uint32_t id = 0;
    std::string indexname;
    uint8_t type = 0;  // entry kind; lists are grouped by it
    bool origin = false;
    std::string img;
    std::string url;
    std::string homepage;
    int32_t sortid = 0;  // written as the server's order, read back as the user's order
    uint32_t updatetime = 0;
    uint8_t valid = 0;  // 1 valid
    bool cIsHide = false;
    bool isforce = false;
};

// Restriction of an index entry to a department (department 0: everyone).
struct tagDepartmentIndex {
    uint32_t id = 0;
    uint32_t departmentid = 0;
    uint32_t enterpriseindex = 0;  // the entry's id
    uint32_t updatetime = 0;
    uint8_t valid = 0;
};

// An application whose notice count the client shows.
struct tagEnterpriseNotice {
    uint32_t app_id = 0;
    std::string app_name;
    std::string app_url;
    std::string home_url;
    std::string app_icon;
    uint8_t is_auto_update = 1;
    int32_t auto_update_time = 0;
    int32_t sort_id = 0;
    uint8_t state = 0;
    int32_t update_time = 0;
    uint32_t reserved = 0;  // the caller's; the store neither reads nor writes it
};

// A department's link to a notice application.
struct tagDepartmentNotice {
    uint32_t id = 0;
    uint32_t app_id = 0;
    uint32_t department_id = 0;
    uint8_t state = 0;
    uint32_t update_time = 0;
};
