#pragma once
// Paging of the message history by key. Each page of a conversation starts at a stored uid:
// the uids at every kStride-th row of a conversation are learnt in one pass over its uids and
// kept, so page p is a seek to the nearest learnt uid and a read of at most kStride + n rows,
// whatever p is. New messages only extend the learnt rows (uids increase); a deletion from
// res_msg forgets everything learnt.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qzbase/DBBase.h"

namespace srvlink::msg {

class MsgPageIndex {
public:
    static const int64_t kStride = 64;
    static const size_t kMaxConditions = 16;

    // Reads `count` rows of res_msg that satisfy `where` (its values in `values`), skipping the
    // first `offset` of them, in ascending uid. `columns` is the select list.
    bool ReadPage(CDBBase& db, const std::string& columns, const std::string& where, const CDBParams& values,
                  int64_t offset, int64_t count, CDBQuery& rows);

    // Around every deletion from res_msg.
    void BeginDelete() {
        m_deleting.fetch_add(1);
        m_generation.fetch_add(1);
    }
    void EndDelete() {
        m_generation.fetch_add(1);
        m_deleting.fetch_sub(1);
    }

private:
    struct Entry {
        std::vector<int64_t> anchors;  // uid of rows 0, kStride, 2 kStride, ...
        int64_t rows = 0;              // rows learnt
        int64_t lastUid = INT64_MIN;   // the uid of the last row learnt
        uint64_t generation = 0;
        uint64_t used = 0;
    };
    // Learns the rows after the entry's last one.
    static bool Learn(CDBBase& db, const std::string& where, const CDBParams& values, Entry& entry);
    // Where page reading starts: a uid bound and the rows to skip after it. False when nothing
    // can be learnt now (a deletion runs, or a statement failed).
    bool Locate(CDBBase& db, const std::string& where, const CDBParams& values, int64_t offset, int64_t& fromUid,
                bool& inclusive, int64_t& skip);

    std::mutex m_lock;
    std::map<std::string, Entry> m_entries;
    uint64_t m_tick = 0;
    std::atomic<uint64_t> m_generation{0};
    std::atomic<int> m_deleting{0};
};

}  // namespace srvlink::msg
