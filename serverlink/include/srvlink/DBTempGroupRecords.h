#pragma once
// A temporary group as the IM store reads it from the messages database.
#include <cstdint>
#include <set>

struct tagTempGroupItem {
    uint32_t groupid = 0;
    std::set<uint32_t> members;  // user ids
};
