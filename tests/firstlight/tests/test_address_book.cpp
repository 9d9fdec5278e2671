// The address book of whole clients (the host with the IM module and the address book's
// module, each client in a process of its own) against the demo server in this process: a
// book exported to a file and imported into an empty account is the same book, a malformed
// file sends nothing and leaves the store as it was, and a card sent by one user reaches the
// other's received-card window and, taken, that user's book.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <map>
#include <string>
#include <tuple>

#include "ClientsFixture.h"
#include "msgserver/ImService.h"

namespace {

using Book = std::map<uint32_t, msgserver::ContactBook::Attribs>;

class AddressBooks : public ClientsFixture {
protected:
    void SetUp() override {
        ClientsFixture::SetUp();
        if (HasFatalFailure()) return;
        services->OfferAddressBook(true);
        // demo01's book on the server, downloaded by its client once the address book starts.
        for (const auto& fields : Contacts()) services->Service().AddPersonalContact(one, fields);
    }
    static std::vector<msgserver::ContactBook::Attribs> Contacts() {
        return {
            {{"chinesename", "张三"}, {"realname", "三"}, {"mobilephone", "13800000001"},
             {"mainphone", "010-88886666"}, {"emailaddr", "zhangsan@example.com"}, {"company", "示例公司"},
             {"department", "销售部"}, {"position", "经理"}, {"sexinfo", "1"}, {"birthday", "36500"},
             {"memorialday", "40000"}, {"businessaddr1", "长安街 1 号"}, {"remark", "老朋友 \"小张\""},
             {"homephone", "010-12345678"}, {"websiteinfo", "http://example.com/zs"}},
            {{"chinesename", "Li Si"}, {"mobilephone", "13800000002"}, {"emailaddr", "lisi@example.com"},
             {"company", "Example Ltd"}, {"position", "Engineer"}, {"sexinfo", "0"}, {"children", "Tom Ann"}},
            {{"chinesename", "王五"}, {"emailaddr", "wangwu@example.com"}},
        };
    }
    // The store's rows ("contact <id> <name> <mobile> <e-mail>" in hex) once the module answers.
    static QStringList Rows(ClientProcess& c) {
        QStringList rows;
        c.Send("contacts");
        for (QString line; !(line = c.WaitLine("contact", 15000)).isEmpty() && line != u"contacts end";) {
            if (line == u"contacts none") return {QStringLiteral("none")};
            rows << line;
        }
        return rows;
    }
    // Asks for the rows until there are n.
    static QStringList WaitRows(ClientProcess& c, int n) {
        QElapsedTimer t;
        t.start();
        QStringList rows;
        while (t.elapsed() < 20000) {
            rows = Rows(c);
            if (rows.size() == n && rows.value(0) != u"none") return rows;
            QThread::msleep(100);
        }
        return rows;
    }
    static QString Names(const QStringList& rows) {
        QStringList names;
        for (const QString& r : rows) names << Decode(r.section(' ', 2, 2));
        names.sort();
        return names.join(u',');
    }
    static QString Hex(const QString& text) { return QString::fromLatin1(text.toUtf8().toHex()); }
    // The book by name, without the ids the server gives.
    static std::map<std::string, msgserver::ContactBook::Attribs> ByName(const Book& book) {
        std::map<std::string, msgserver::ContactBook::Attribs> out;
        for (auto [id, fields] : book) {
            fields.erase("ulContactID");
            out[fields["chinesename"]] = fields;
        }
        return out;
    }
    bool WaitBook(uint32_t userid, size_t n) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            if (services->Service().PersonalContacts(userid).size() == n) return true;
            QThread::msleep(50);
        }
        return false;
    }

    static constexpr uint32_t one = 10001, two = 10002, three = 10003;
};

TEST_F(AddressBooks, AnExportImportedIntoAnEmptyAccountIsTheSameBookAndAMalformedFileChangesNothing) {
    ClientProcess a;
    SignIn(a, "demo01", one);
    if (HasFatalFailure()) return;
    ASSERT_EQ(WaitRows(a, 3).size(), 3) << Rows(a).join(u'\n').toStdString();

    // Each format into an empty account of its own.
    for (auto [format, account, userid] : {std::tuple{"csv", "demo02", two}, std::tuple{"txt", "demo03", three}}) {
        SCOPED_TRACE(format);
        ClientProcess b;
        SignIn(b, account, userid);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(WaitRows(b, 0).isEmpty());
        const QString file = dir.filePath(QStringLiteral("book.") + format);
        EXPECT_EQ(Ask(a, QStringLiteral("exchange export %1 %2").arg(format, Hex(file)), "exchanged"), u"exchanged -");
        ASSERT_TRUE(QFile::exists(file));

        // Imported, every value arrives as demo01's book holds it.
        const size_t before = services->Service().Count("C2S_ADD_CONTACT_INFO");
        EXPECT_EQ(Ask(b, QStringLiteral("exchange import %1 %2").arg(format, Hex(file)), "exchanged"), u"exchanged -");
        ASSERT_TRUE(WaitBook(userid, 3));
        EXPECT_EQ(services->Service().Count("C2S_ADD_CONTACT_INFO"), before + 3);
        const auto theirs = ByName(services->Service().PersonalContacts(one));
        const auto mine = ByName(services->Service().PersonalContacts(userid));
        ASSERT_EQ(mine.size(), theirs.size());
        for (const auto& [name, fields] : theirs) {
            auto it = mine.find(name);
            ASSERT_NE(it, mine.end()) << name;
            // Both ways: what one holds the other holds, nothing more.
            for (const auto& [key, value] : fields) {
                auto got = it->second.find(key);
                EXPECT_EQ(got == it->second.end() ? std::string() : got->second, value) << name << " " << key;
            }
            for (const auto& [key, value] : it->second) {
                if (!fields.count(key) && key != "ulContactGroupID" && key != "utf-8") {
                    EXPECT_TRUE(value.empty() || value == "0") << name << " " << key << "=" << value;
                }
            }
        }
        const QStringList rows = WaitRows(b, 3);
        EXPECT_EQ(Names(rows), Names(Rows(a)));

        // A file that is not an exchange file: the format box, nothing sent, the store as it was.
        const QString bad = dir.filePath(QStringLiteral("bad.") + format);
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("name,mobile\r\n\"Zhao Liu\",\"13800000009\"\r\n");
        f.close();
        const size_t sent = services->Service().Count("C2S_ADD_CONTACT_INFO");
        const QString answer = Ask(b, QStringLiteral("exchange import %1 %2").arg(format, Hex(bad)), "exchanged");
        EXPECT_TRUE(Decode(answer.section(' ', 1)).contains(QStringLiteral("文件格式不正确"))) << answer.toStdString();
        EXPECT_EQ(services->Service().Count("C2S_ADD_CONTACT_INFO"), sent);
        EXPECT_EQ(Rows(b), rows);
        Quit(b);
    }
    Quit(a);
}

TEST_F(AddressBooks, ACardSentByOneUserReachesTheOthersReceivedCardWindow) {
    ClientProcess a, b;
    SignIn(a, "demo01", one);
    if (HasFatalFailure()) return;
    SignIn(b, "demo02", two);
    if (HasFatalFailure()) return;
    const QStringList rows = WaitRows(a, 3);
    ASSERT_EQ(rows.size(), 3);
    ASSERT_TRUE(WaitRows(b, 0).isEmpty());
    ASSERT_EQ(AskUntil(a, QStringLiteral("status %1").arg(two), "status", QStringLiteral("status %1 0").arg(two)),
              QStringLiteral("status %1 0").arg(two));
    // demo02's client names a card's sender from its own store's row of that user: the row
    // must be there before the card comes (under load the organisation may still be loading).
    ASSERT_EQ(b.WaitStatus(one, 0, 20000), 0);
    QString id;
    for (const QString& r : rows)
        if (Decode(r.section(' ', 2, 2)) == u"张三") id = r.section(' ', 1, 1);
    ASSERT_FALSE(id.isEmpty());

    // demo01 picks Chen Yu (demo02) in the user picker of the send-card window.
    EXPECT_EQ(Ask(a, QStringLiteral("sendcard %1 %2").arg(id, Hex(QStringLiteral("Chen Yu"))), "cardsent"),
              u"cardsent 1");
    ASSERT_TRUE(services->Service().WaitCount("C2S_ADD_CONTACT_CARD", 1));
    const CCmdPacket sent = services->Service().Received("C2S_ADD_CONTACT_CARD").front();
    EXPECT_EQ(sent.GetAttrib("userid"), std::to_string(two));
    EXPECT_EQ(sent.GetAttrib("chinesename"), "张三");
    // Asked until the window is there; every answer is read whole, so none is left over for
    // the next question.
    QString shown;
    QElapsedTimer t;
    t.start();
    while (shown.isEmpty() && t.elapsed() < 30000) {
        b.Send("rsvcards");
        for (QString line; !(line = b.WaitLine("rsvcard", 15000)).isEmpty() && line != u"rsvcards end";)
            if (shown.isEmpty()) shown = line;
        if (shown.isEmpty()) QThread::msleep(100);
    }
    const QStringList parts = shown.split(u' ');
    ASSERT_EQ(parts.size(), 8) << shown.toStdString();
    EXPECT_TRUE(Decode(parts[1]).contains(QStringLiteral("Lin Hao"))) << Decode(parts[1]).toStdString();
    EXPECT_TRUE(Decode(parts[2]).contains(u'1')) << Decode(parts[2]).toStdString();
    EXPECT_EQ(Decode(parts[3]), u"张三");
    EXPECT_EQ(Decode(parts[4]), u"13800000001");
    EXPECT_EQ(Decode(parts[5]), u"经理");
    EXPECT_EQ(Decode(parts[6]), u"示例公司");
    EXPECT_EQ(Decode(parts[7]), u"zhangsan@example.com");

    // Taken: the window closes and the card is in demo02's book.
    EXPECT_EQ(Ask(b, "rsvclick 1169", "rsvclicked"), u"rsvclicked");
    const QStringList got = WaitRows(b, 1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(Decode(got[0].section(' ', 2, 2)), u"张三");
    EXPECT_EQ(Decode(got[0].section(' ', 3, 3)), u"13800000001");
    EXPECT_EQ(Ask(b, "rsvcards", "rsvcard"), u"rsvcards end");
    Quit(a);
    Quit(b);
}

}  // namespace
