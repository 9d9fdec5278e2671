// The knowledge question's topic document over a real store: header and at most the asked
// number of posts, continuing after the last post, escaped texts, fresh ids.
#include <gtest/gtest.h>

#include <QXmlStreamReader>

#include <set>

#include "ChatTestSupport.h"
#include "RvsAskTopic.h"
#include "srvlink/DBManager.h"

using namespace chattest;
using chatmsg::BuildTopicDocument;
using chatmsg::TopicRequest;

namespace {

// Lines are stored and asked for under this group; a line under 56 must stay out of the answers.
constexpr uint32_t kGroup = 55;

class RvsAskTopic : public ChatFixture {
protected:
    // Writes straight to the message store and returns the new line's id, which the tests use as
    // the point to continue from. The time is the same for each line, so it cannot tell their
    // order; the ids can.
    uint32_t Store(const std::string& text, uint32_t from = 7, uint32_t group = kGroup) {
        return CDBManager::GetInstance()->InsertMsgItemEx("Wang", "Team", tagCmdPacketKey(from), tagCmdPacketKey(group),
                                                         "2026-01-02 03:04:05", text, RES_MSG_GROUP, "宋体", 10, 0, 0,
                                                         true);
    }
    // Subject, post contents and group name read back from the document.
    struct Parsed {
        QString subject, group;
        std::vector<QString> posts;
        bool ok = false;
    };
    // Malformed XML, such as a bare ampersand, puts the reader in its error state, which also ends
    // the loop and leaves ok false. An empty document fails too.
    static Parsed Parse(const QString& xml) {
        Parsed p;
        QXmlStreamReader r(xml);
        bool inPost = false;
        while (!r.atEnd()) {
            r.readNext();
            if (!r.isStartElement()) {
                if (r.isEndElement() && r.name() == u"post") inPost = false;
                continue;
            }
            // readElementText decodes the entities, so comparing with the raw stored text proves
            // that the document escaped it exactly once.
            if (r.name() == u"subject") p.subject = r.readElementText();
            else if (r.name() == u"group") p.group = r.attributes().value(QStringLiteral("name")).toString();
            else if (r.name() == u"post") inPost = true;
            else if (r.name() == u"content" && inPost) p.posts.push_back(r.readElementText());
        }
        p.ok = !r.hasError();
        return p;
    }
    chatmsg::TopicIds ids{42};
};

}  // namespace

TEST_F(RvsAskTopic, HeaderAndPostsThenFetchNextContinuesAfterTheLast) {
    AddUser(7, "Wang", "Sales");
    // The text holds all five characters for which XML predefines entities.
    const uint32_t topic = Store("a <b> & \"c\" 'd'");
    // Its id falls between the topic and the first line, so without a group filter it would be the
    // first post.
    Store("other group", 7, 56);
    std::vector<uint32_t> lines;
    for (int i = 0; i < 12; ++i) lines.push_back(Store("line " + std::to_string(i) + " & <x>"));
    CDBManager& db = *CDBManager::GetInstance();

    // Reading starts after the topic's id, so the topic is the subject and not a post. The final
    // true asks for the header.
    TopicRequest first{kGroup, QStringLiteral("Team & \"Co\""), topic, 10, true};
    const chatmsg::TopicDocument d1 = BuildTopicDocument(db, first, ids);
    const Parsed p1 = Parse(d1.xml);
    ASSERT_TRUE(p1.ok) << d1.xml.toStdString();
    EXPECT_EQ(p1.subject, QStringLiteral("a <b> & \"c\" 'd'"));
    EXPECT_EQ(p1.group, QStringLiteral("Team & \"Co\""));
    ASSERT_EQ(p1.posts.size(), 10u);
    EXPECT_EQ(p1.posts.front(), QStringLiteral("line 0 & <x>"));
    EXPECT_EQ(d1.lastId, lines[9]);
    EXPECT_TRUE(d1.xml.contains(QStringLiteral("loginname=\"u7\"")));

    const chatmsg::TopicDocument d2 = BuildTopicDocument(db, {kGroup, {}, d1.lastId, 10, false}, ids);
    const Parsed p2 = Parse(d2.xml);
    ASSERT_TRUE(p2.ok);
    EXPECT_TRUE(p2.subject.isEmpty());
    EXPECT_TRUE(p2.group.isEmpty());
    EXPECT_EQ(p2.posts.size(), 2u);
    EXPECT_EQ(d2.lastId, lines[11]);

    // None left: empty posts, and the next call starts after the same id.
    const chatmsg::TopicDocument d3 = BuildTopicDocument(db, {kGroup, {}, d2.lastId, 10, false}, ids);
    EXPECT_EQ(d3.posts, 0);
    EXPECT_EQ(d3.lastId, d2.lastId);
    EXPECT_TRUE(Parse(d3.xml).ok);
}

TEST_F(RvsAskTopic, CountsOutsideOneToHundredGiveNoPosts) {
    const uint32_t topic = Store("q");
    for (int i = 0; i < 3; ++i) Store("p");
    CDBManager& db = *CDBManager::GetInstance();
    // A refused count hands back the start id, so the caller keeps its place. 101 is the first
    // value above the range.
    for (int count : {-1, 0, 101, INT32_MIN}) {
        const chatmsg::TopicDocument d = BuildTopicDocument(db, {kGroup, {}, topic, count, false}, ids);
        EXPECT_EQ(d.posts, 0) << count;
        EXPECT_EQ(d.lastId, topic);
    }
    // 100 is still accepted and yields the three lines there are.
    EXPECT_EQ(BuildTopicDocument(db, {kGroup, {}, topic, 100, false}, ids).posts, 3);
    // A topic line that is not stored gives an empty header.
    const Parsed empty = Parse(BuildTopicDocument(db, {kGroup, QStringLiteral("Team"), 0, 10, true}, ids).xml);
    // Id 0 finds no topic, yet the document must stay well-formed.
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.subject.isEmpty());
}

// The loop runs without a pause, so ids made from the clock alone would repeat. Each must be 32
// lowercase hex digits.
TEST(TopicIds, ThousandIdsFromATightLoopAreDistinct) {
    chatmsg::TopicIds ids;
    std::set<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString id = ids.Next();
        ASSERT_EQ(id.size(), 32);
        for (QChar c : id) ASSERT_TRUE((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'));
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
}
