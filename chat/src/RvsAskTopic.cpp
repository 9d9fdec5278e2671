/*
 * Builds an XML document from one message, its group and the posts fetched from the database.
 * BuildTopicDocument does the topic and post queries first, then writes the elements in a fixed
 * order, with WriteOrg adding the sender of the topic and of each post. Without a header the same
 * elements appear with empty values, so the structure doesn't change.
 */
#include "RvsAskTopic.h"

#include <QXmlStreamWriter>

#include <list>

#include "srvlink/DBManager.h"

namespace chatmsg {

// Draws 32 hex digits independently, which makes 128 random bits; nothing checks for repeats.
QString TopicIds::Next() {
    QString id;
    std::uniform_int_distribution<int> digit(0, 15);
    for (int i = 0; i < 32; ++i) id += QChar(u"0123456789abcdef"[digit(m_gen)]);
    return id;
}

namespace {

QString U(const std::string& s) { return QString::fromStdString(s); }

// When empty is set, no user is looked up and no id is drawn.
void WriteOrg(QXmlStreamWriter& w, CDBManager& db, uint32_t userid, TopicIds& ids, bool empty) {
    tagUserInfo user;
    if (!empty) db.GetUserInfo(userid, user, false);
    w.writeEmptyElement(QStringLiteral("org"));
    w.writeAttribute(QStringLiteral("loginname"), empty ? QString() : U(user.account));
    w.writeAttribute(QStringLiteral("id"), empty ? QString() : ids.Next());
    w.writeAttribute(QStringLiteral("username"), empty ? QString() : U(user.realname));
}

}  // namespace

TopicDocument BuildTopicDocument(CDBManager& db, const TopicRequest& request, TopicIds& ids) {
    TopicDocument doc;
    // Stays at the requested message when no posts come back, so the caller keeps its position.
    doc.lastId = request.msgid;
    tagMSG_DBITEM topic;
    // A message that can't be found is treated like a request without header; the posts are still
    // fetched.
    const bool header = request.withHeader && db.SelectMsgItem(request.msgid, topic);
    std::list<tagMSG_DBITEM> posts;
    // A count outside the valid range skips the query and leaves an empty posts element.
    if (ValidFetchCount(request.count))
        db.SelectMsgItemGroup(request.groupid, request.msgid, unsigned(request.count), posts);

    QXmlStreamWriter w(&doc.xml);
    w.writeStartDocument(QStringLiteral("1.0"));
    w.writeStartElement(QStringLiteral("topic"));
    w.writeAttribute(QStringLiteral("id"), header ? ids.Next() : QString());
    w.writeAttribute(QStringLiteral("time"), header ? U(topic.datetime) : QString());
    w.writeTextElement(QStringLiteral("subject"), header ? U(topic.message) : QString());
    w.writeTextElement(QStringLiteral("content"), QString());
    WriteOrg(w, db, topic.from.id, ids, !header);
    w.writeStartElement(QStringLiteral("group"));
    w.writeAttribute(QStringLiteral("id"), header ? QString::number(request.groupid) : QString());
    w.writeAttribute(QStringLiteral("name"), header ? request.groupName : QString());
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("posts"));
    for (const tagMSG_DBITEM& post : posts) {
        w.writeStartElement(QStringLiteral("post"));
        w.writeAttribute(QStringLiteral("id"), ids.Next());
        w.writeAttribute(QStringLiteral("time"), U(post.datetime));
        w.writeTextElement(QStringLiteral("content"), U(post.message));
        WriteOrg(w, db, post.from.id, ids, false);
        w.writeEndElement();
        // Ends as the uid of the last post in list order: posts 11, 12 and 15 leave 15.
        doc.lastId = post.uid;
        ++doc.posts;
    }
    w.writeEndElement();  // posts
    w.writeEndElement();  // topic
    w.writeEndDocument();
    return doc;
}

}  // namespace chatmsg
