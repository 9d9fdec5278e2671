#pragma once
// The organisation search behind the search panel: a typed text found in the IM store while
// typing (one keyword as a pattern, or exact names and accounts separated by ";"), the
// result rows as tree nodes, and the server search of system type 3.
#include <QString>

#include <string>
#include <vector>

#include "srvlink/DBOrgRecords.h"

class CDBManager;

namespace talkhub {
class IImEngine;
}

namespace talkhub::org {

// The pieces of a ";"-separated text: the text before each ";" and the rest after the last
// one when it is not empty.
std::vector<std::string> SplitKeywords(const std::string& text);
// One keyword: no ";" at all, or only as its first character.
bool IsSingleKeyword(const QString& text);
// A full-width "；" after the first character makes every "；" a ";".
QString NormaliseSeparators(const QString& text);
// True for a text of digits only shorter than 4 characters (system type 3 searches nothing).
bool IsShortNumber(const QString& text);

struct tagSearchResult {
    bool skipped = false;  // a short number under system type 3
    std::vector<tagQueryUser> users;
};

// One node of the result tree.
struct tagResultNode {
    QString title;
    tagDEPART_MEMBER_ITEM member;  // department 0
    bool serverSearch = false;     // the "search on the server" node (user id 0)
    bool hasIcon = false;
};

class COrgSearch {
public:
    static constexpr int kMaxRows = 50;
    static constexpr size_t kFullRecords = 20;  // full records and states up to this many rows
    static constexpr size_t kServerNodeBelow = 10;

    explicit COrgSearch(IImEngine& engine) : m_engine(engine) {}

    // The local user search for a non-empty text; the row whose account is the text first.
    tagSearchResult Search(const QString& text);
    // The result tree's nodes for the rows of a search of typed: the signed-in user's row is
    // dropped; with few rows the full records give the department and the users are queued
    // for their states; fewer than 10 rows add the server-search node.
    std::vector<tagResultNode> Nodes(const std::vector<tagQueryUser>& users, const QString& typed);

    enum class ServerAnswer { Nothing, TooShort, Sent, SearchLocally };
    // Enter, the search button or the server node: system type 3 sends "SEARCH_USER" (a short
    // number only gets TooShort); other types search locally again.
    ServerAnswer SearchServer(const QString& text);

private:
    bool MatchAccount();

    IImEngine& m_engine;
};

}  // namespace talkhub::org
