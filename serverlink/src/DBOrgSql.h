#pragma once
// Internal helpers of the organisation queries: id sets bound into statements and the
// in-memory department graph the walks run on.
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qzbase/DBBase.h"
#include "srvlink/DBManager.h"

namespace srvlink {

// Ids bound into a statement as "IN (...)". Small sets are bound as parameters; larger
// ones (SQLite takes at most 999 parameters per statement) go through rows of a temporary
// table of the connection, tagged with a number of their own so that threads sharing the
// connection do not see each other's sets. The rows are removed when the set ends.
class COrgIdSet {
public:
    static constexpr size_t kMaxInline = 400;

    COrgIdSet(CDBBase& db, std::vector<uint32_t> ids);
    template <class Range>
    COrgIdSet(CDBBase& db, const Range& ids) : COrgIdSet(db, std::vector<uint32_t>(ids.begin(), ids.end())) {}
    ~COrgIdSet();
    COrgIdSet(const COrgIdSet&) = delete;
    COrgIdSet& operator=(const COrgIdSet&) = delete;

    // False when the temporary rows could not be written.
    bool Ok() const { return m_ok; }
    bool Empty() const { return m_ids.empty(); }
    // " IN (...)" for the statement's text; Bind appends the values in the same place.
    std::string In() const;
    void Bind(CDBParams& values) const;

private:
    CDBBase& m_db;
    std::vector<uint32_t> m_ids;  // sorted, without repeats
    int64_t m_tag = 0;            // non-zero when the ids are in the temporary table
    bool m_ok = true;
};

// "?,?,?" for n values.
std::string Placeholders(size_t n);

// Appends every value to the parameter list.
inline void Append(CDBParams& to, const CDBParams& values) { to.insert(to.end(), values.begin(), values.end()); }

// A parameter list made from the values themselves (texts passed as temporaries are moved,
// where a braced list would copy them).
template <class... T>
CDBParams Values(T&&... values) {
    CDBParams out;
    out.reserve(sizeof...(T));
    (out.emplace_back(std::forward<T>(values)), ...);
    return out;
}

}  // namespace srvlink

// The active departments by parent, each parent's children by sortid descending. Small
// walks ask for each department's children; a walk that grows past a few dozen departments
// loads every active department once and goes on in memory.
struct CDBManager::OrgWalk {
    struct Child {
        uint32_t id;
        uint8_t virtualflag;
        uint32_t realid;
    };
    static constexpr int kQueriesBeforeLoad = 32;

    bool loaded = false;
    int queries = 0;
    std::unordered_map<uint32_t, std::vector<Child>> children;

    bool Load(CDBManager& store);
    static Child Read(const CDBQuery& row);  // departmentid, parentid, virtualflag, realdepartmentid
    // As GetDepartIDList: plain children by id and mirrors by their mirrored department,
    // then the groups of group-backed children. False when a statement failed.
    bool ChildrenOf(CDBManager& store, uint32_t parentid, std::list<uint32_t>& departs, std::list<uint32_t>& groups);
};
