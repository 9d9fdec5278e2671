// The organisation search: keywords and lists against the store, the result nodes and the
// server search of system type 3.
#include "OrgSearch.h"
#include "OrgWindowFixture.h"
#include "ImLang.h"

using talkhub::org::COrgSearch;
using talkhub::org::IsSingleKeyword;
using talkhub::org::SplitKeywords;

namespace {
class OrgSearchTest : public orgwin::OrgWindowTest {
protected:
    // Keeps the order of the rows, so comparing the ids also checks the order of the results.
    std::vector<uint32_t> Ids(const std::vector<tagQueryUser>& rows) {
        std::vector<uint32_t> out;
        for (auto& r : rows) out.push_back(r.userid);
        return out;
    }
};
// Builds rows directly, without a search, so that a test can choose their exact number. Rows(3)
// gives the users 1000 to 1002, titled from "User 0" with the account "u0" onwards.
std::vector<tagQueryUser> Rows(size_t n) {
    std::vector<tagQueryUser> rows;
    for (size_t i = 0; i < n; ++i) {
        tagQueryUser r;
        r.userid = uint32_t(1000 + i);
        r.realname = "User " + std::to_string(i);
        r.account = "u" + std::to_string(i);
        r.departmentname = "Far";
        r.status = 0;
        rows.push_back(r);
    }
    return rows;
}
}  // namespace

TEST_F(OrgSearchTest, KeywordsListsAndExactAccountFirst) {
    // A separator at the end adds no empty keyword, but two in a row leave an empty one between
    // them.
    EXPECT_EQ(SplitKeywords("a;b;"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(SplitKeywords("a;;b"), (std::vector<std::string>{"a", "", "b"}));
    // A separator in the first position does not make a list; one further on does, even at the
    // very end as in ";alice;".
    EXPECT_TRUE(IsSingleKeyword(";alice"));
    EXPECT_FALSE(IsSingleKeyword("alice;bob"));
    EXPECT_FALSE(IsSingleKeyword(";alice;"));

    COrgSearch search(engine);
    EXPECT_EQ(Ids(search.Search("alice").users), std::vector<uint32_t>{11});
    // Exact lists, with ";" and the full-width "；", each user once.
    EXPECT_EQ(Ids(search.Search("Alice;Bob;Alice").users), (std::vector<uint32_t>{11, 12}));
    EXPECT_EQ(Ids(search.Search(QString::fromUtf8("Alice；Carol")).users), (std::vector<uint32_t>{11, 13}));
    // A name that matches nobody is passed over and does not spoil the rest of the list.
    EXPECT_TRUE(search.Search("Alice;Nobody;").users.size() == 1);
    // A lone first ";" is part of one keyword.
    EXPECT_TRUE(search.Search(";alice").users.empty());
    // "e" finds several; typing an account exactly puts that user first.
    const auto rows = search.Search("e").users;
    ASSERT_GT(rows.size(), 1u);
    const auto eve = search.Search("eve").users;
    ASSERT_FALSE(eve.empty());
    EXPECT_EQ(eve.front().userid, 15u);
}

TEST_F(OrgSearchTest, NodesDropTheOwnRowAndFollowTheCounts) {
    host.SetPermission(1075, 1);
    COrgSearch search(engine);
    auto mine = search.Search("me").users;
    ASSERT_FALSE(mine.empty());
    EXPECT_EQ(mine.front().userid, 10u);
    auto nodes = search.Nodes(mine, "me");
    // The search itself returns the signed-in user, id 10, and only the step from rows to nodes
    // removes that row.
    for (auto& n : nodes) EXPECT_NE(n.member.userinfo.userid, 10u);
    ASSERT_FALSE(nodes.empty());
    EXPECT_TRUE(nodes.back().serverSearch);
    EXPECT_EQ(nodes.back().title, talkhub::LangText("talkhub.departfiter.searchtoserver") + "  \"me\"?");

    // Up to 20 rows: the full record's department, no account, states queued.
    store->m_listStatusRequest.clear();
    auto alice = search.Search("alice").users;
    nodes = search.Nodes(alice, "alice");
    // One node for Alice and one for the server search, which comes last.
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].title, "Alice - Sales");
    // The queue was emptied just before, so the single entry belongs to Alice's row.
    EXPECT_EQ(store->m_listStatusRequest.size(), 1u);

    // 21 rows: the account and the row's department; no server node from 10 rows on.
    struct Case {
        // The row counts sit on both sides of the two limits. Nine rows give ten nodes because the
        // server node is added, while ten rows also give ten because it is not. The account
        // appears in the title at 21 rows but not at 20.
        size_t rows;
        bool account;
        bool serverNode;
    } cases[] = {{9, false, true}, {10, false, false}, {20, false, false}, {21, true, false}};
    for (const Case& c : cases) {
        nodes = search.Nodes(Rows(c.rows), "x");
        EXPECT_EQ(nodes.size(), c.rows + (c.serverNode ? 1 : 0)) << c.rows;
        EXPECT_EQ(nodes[0].title, c.account ? "User 0(u0) - Far" : "User 0 - Far") << c.rows;
    }
}

// In this system type a number needs at least four digits, locally as well as at the server: "123"
// is skipped and sends nothing, "1234" is searched and sent.
TEST_F(OrgSearchTest, SystemTypeThreeNumbers) {
    engine.systemType = 3;
    COrgSearch search(engine);
    EXPECT_TRUE(search.Search("123").skipped);
    EXPECT_EQ(search.SearchServer("123"), COrgSearch::ServerAnswer::TooShort);
    EXPECT_TRUE(SentCmd("SEARCH_USER").empty());
    EXPECT_FALSE(search.Search("1234").skipped);
    EXPECT_EQ(search.SearchServer("1234"), COrgSearch::ServerAnswer::Sent);
    const auto sent = SentCmd("SEARCH_USER");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].GetAttrib("keyword"), "1234");
    EXPECT_EQ(sent[0].GetAttribUL("browseraccount"), 0u);
    // The same search object answers differently after the change, so the type has to be read at
    // each call and not kept from construction.
    engine.systemType = 1;
    EXPECT_EQ(search.SearchServer("1234"), COrgSearch::ServerAnswer::SearchLocally);
    EXPECT_EQ(search.SearchServer(""), COrgSearch::ServerAnswer::Nothing);
}
