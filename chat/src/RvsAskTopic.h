#pragma once
// The topic document of a group line turned into a knowledge question: the line, the group
// and the lines that follow it, as the question page reads them. Pure over the store.
#include <QString>

#include <cstdint>
#include <random>

class CDBManager;

namespace chatmsg {

// 32 lower-case hexadecimal digits in 8 groups of 4; every call gives a new one.
class TopicIds {
public:
    TopicIds() : m_gen(std::random_device{}()) {}
    explicit TopicIds(uint64_t seed) : m_gen(seed) {}
    QString Next();

private:
    std::mt19937_64 m_gen;
};

// The page's "fetchnext" count: 1 to 100, anything else asks for no lines.
inline constexpr int kMaxFetch = 100;
inline bool ValidFetchCount(int count) { return count >= 1 && count <= kMaxFetch; }

struct TopicRequest {
    uint32_t groupid = 0;
    QString groupName;
    uint32_t msgid = 0;    // the topic line (with header) or the last line given
    int count = 10;
    bool withHeader = true;
};

struct TopicDocument {
    QString xml;
    uint32_t lastId = 0;   // the id the next call continues after
    int posts = 0;
};

// The document; lastId is the last post's id, or the request's id when there is none.
TopicDocument BuildTopicDocument(CDBManager& db, const TopicRequest& request, TopicIds& ids);

}  // namespace chatmsg
