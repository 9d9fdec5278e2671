// Two clients in processes of their own (the real host with the real IM module and its chat
// library, offscreen) against the demo server in this process: both sign in through the
// sign-in dialog, each sees the other on-line in its store, lines with their pictures go both
// ways through the one-to-one windows and stay in the stored history over a restart, a client
// that signs out is seen off-line, and a line caught in a link loss is not lost.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <ctime>
#include <memory>
#include <tuple>

#include "ClientsFixture.h"
#include "msgserver/ChatRelay.h"
#include "msgserver/DemoOrg.h"
#include "msgserver/ImService.h"
#include "msgserver/MsgServer.h"

namespace {

class TwoClients : public ClientsFixture {
protected:
    void SignInBoth(ClientProcess& a, ClientProcess& b) {
        SignIn(a, "demo01", one);
        if (!HasFatalFailure()) SignIn(b, "demo02", two);
    }
    // The window's shown text, asked until it holds the text.
    static bool WaitShown(ClientProcess& c, uint32_t userid, const QString& text) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 15000) {
            c.Send(QStringLiteral("view %1").arg(userid));
            const QString line = c.WaitLine("view", 5000);
            if (line.isEmpty()) return false;
            if (Decode(line.section(' ', 1)).contains(text)) return true;
            QThread::msleep(50);
        }
        return false;
    }
    // The lines stored with the user.
    static QStringList History(ClientProcess& c, uint32_t userid) {
        c.Send(QStringLiteral("history %1").arg(userid));
        QStringList rows;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 15000) {
            const QString line = c.WaitLine("", 5000);
            if (line.isEmpty() || line == u"history end") break;
            if (line.startsWith(u"row ")) rows << Decode(line.section(' ', 1));
        }
        return rows;
    }
    // The name of the picture in the stored line that holds text.
    static QString PictureOf(const QStringList& rows, const QString& text) {
        for (const QString& r : rows) {
            if (!r.contains(text)) continue;
            const qsizetype open = r.indexOf(QStringLiteral("/:<bo>")), close = r.indexOf(QStringLiteral("</bo>"));
            if (open >= 0 && close > open) return r.mid(open + 6, close - open - 6);
        }
        return {};
    }
    // Both windows open on the other.
    void OpenBoth(ClientProcess& a, ClientProcess& b) {
        a.Send(QStringLiteral("open %1").arg(two));
        ASSERT_EQ(a.WaitLine("opened"), QStringLiteral("opened %1").arg(two));
        b.Send(QStringLiteral("open %1").arg(one));
        ASSERT_EQ(b.WaitLine("opened"), QStringLiteral("opened %1").arg(one));
    }
    static int Count(const QStringList& rows, const QString& text) {
        int n = 0;
        for (const QString& r : rows) n += r.contains(text);
        return n;
    }
    static constexpr uint32_t one = 10001, two = 10002;
};

TEST_F(TwoClients, SeeEachOtherChatBothWaysThroughTheirWindowsAndKeepTheLinesOverARestart) {
    ClientProcess a, b;
    SignInBoth(a, b);
    if (HasFatalFailure()) return;

    // Presence in each store: the other on-line, a colleague of the file with the file's.
    EXPECT_EQ(b.WaitStatus(one, 0), 0);
    EXPECT_EQ(a.WaitStatus(two, 0), 0);
    EXPECT_EQ(a.WaitStatus(10012, 1), 1);  // hana: away
    // The organisation trees show the same: filled after the sign-in's refresh.
    EXPECT_EQ(a.WaitStatus(two, 0, 15000, QStringLiteral("tree")), 0);
    EXPECT_EQ(b.WaitStatus(one, 0, 15000, QStringLiteral("tree")), 0);

    // Each opens its one-to-one window with the other through the chat manager; a line with a
    // face, a picture and a link goes each way and is shown in the other's window.
    OpenBoth(a, b);
    if (HasFatalFailure()) return;
    a.Send(QStringLiteral("say %1 hello from demo01").arg(two));
    ASSERT_EQ(a.WaitLine("said"), QStringLiteral("said 1"));
    EXPECT_TRUE(WaitShown(b, one, QStringLiteral("hello from demo01")));
    b.Send(QStringLiteral("say %1 hello from demo02").arg(one));
    ASSERT_EQ(b.WaitLine("said"), QStringLiteral("said 1"));
    EXPECT_TRUE(WaitShown(a, two, QStringLiteral("hello from demo02")));
    EXPECT_TRUE(services->Relay().WaitHeldCount(one, 0));
    EXPECT_TRUE(services->Relay().WaitHeldCount(two, 0));
    // The server's time stamp is read as such: no line is titled at the start of 1970.
    EXPECT_FALSE(Decode(Ask(b, QStringLiteral("view %1").arg(one), "view").section(' ', 1)).contains(u"1970-"));

    const auto checkHistory = [&](ClientProcess& c, uint32_t peer) {
        const QStringList rows = History(c, peer);
        EXPECT_EQ(Count(rows, QStringLiteral("hello from demo01")), 1) << rows.join(u'\n').toStdString();
        EXPECT_EQ(Count(rows, QStringLiteral("hello from demo02")), 1) << rows.join(u'\n').toStdString();
        for (const QString& r : rows) {
            EXPECT_TRUE(r.contains(QStringLiteral("http://127.0.0.1/doc"))) << r.toStdString();
            EXPECT_TRUE(r.contains(QStringLiteral("/:<bo>"))) << r.toStdString();  // the picture
        }
    };
    checkHistory(a, two);
    checkHistory(b, one);

    // Each picture went through the file server: the receiver's copy is the sender's, and its
    // window waits for no picture.
    for (auto [from, to, fromId, toId, text] :
         {std::tuple{&a, &b, one, two, QStringLiteral("hello from demo01")},
          std::tuple{&b, &a, two, one, QStringLiteral("hello from demo02")}}) {
        const QString name = PictureOf(History(*from, toId), text);
        ASSERT_FALSE(name.isEmpty()) << text.toStdString();
        const QString sent = Ask(*from, QStringLiteral("picture %1 %2").arg(toId).arg(name), "picture");
        ASSERT_NE(sent.section(' ', 1, 1), u"none") << name.toStdString();
        const QString arrived = QStringLiteral("picture %1 0").arg(sent.section(' ', 1, 1));
        EXPECT_EQ(AskUntil(*to, QStringLiteral("picture %1 %2").arg(fromId).arg(name), "picture", arrived).toStdString(),
                  arrived.toStdString())
            << name.toStdString();
    }

    // Both sign out and start again: both lines are in each one's stored history.
    Quit(a);
    Quit(b);
    ClientProcess a2, b2;
    SignInBoth(a2, b2);
    if (HasFatalFailure()) return;
    checkHistory(a2, two);
    checkHistory(b2, one);

    // demo02 signs out: demo01 sees it off-line.
    Quit(b2);
    EXPECT_EQ(a2.WaitStatus(two, 4), 4);
    Quit(a2);
}

// The server closes the sender's link as a line arrives: the client signs in again, the line
// is shown as not sent once its time is up, and the resend link delivers it, once.
TEST_F(TwoClients, ALineCaughtInALinkLossIsShownAsNotSentAndResent) {
    ClientProcess a, b;
    SignInBoth(a, b);
    if (HasFatalFailure()) return;
    ASSERT_EQ(b.WaitStatus(one, 0), 0);
    OpenBoth(a, b);
    if (HasFatalFailure()) return;
    size_t first = 0;
    ASSERT_TRUE(services->Service().ConnOf(one, first));

    services->Relay().CloseOnNext("MESSAGE");
    a.Send(QStringLiteral("say %1 caught in the link loss").arg(two));
    ASSERT_EQ(a.WaitLine("said"), QStringLiteral("said 1"));
    // The client signs in again on a new link. While signed in the link sends no keep-alive of
    // its own: the session's LIFE requests find the loss (three unanswered, on the client
    // process's own timers), then the network watch signs in again.
    ASSERT_TRUE(services->Service().WaitSignedIn(one, first, std::chrono::seconds(90)));
    ASSERT_EQ(AskUntil(a, QStringLiteral("online %1").arg(two), "online", "online 1"), u"online 1");
    // Finding the loss takes the LIFE requests longer than the line's time (30 s): by now the
    // store reports the line, and the window shows it as not sent.
    ASSERT_EQ(AskUntil(a, QStringLiteral("lost %1").arg(two), "lost", "lost 1"), u"lost 1");
    const QString view = Decode(Ask(b, QStringLiteral("view %1").arg(one), "view").section(' ', 1));
    EXPECT_FALSE(view.contains(QStringLiteral("caught in the link loss"))) << view.toStdString();

    EXPECT_EQ(Ask(a, QStringLiteral("resend %1").arg(two), "resent"), u"resent 0");
    EXPECT_TRUE(WaitShown(b, one, QStringLiteral("caught in the link loss")));
    EXPECT_TRUE(services->Relay().WaitHeldCount(two, 0));
    EXPECT_EQ(Count(History(a, two), QStringLiteral("caught in the link loss")), 1);
    EXPECT_EQ(Count(History(b, one), QStringLiteral("caught in the link loss")), 1);
    Quit(a);
    Quit(b);
}

}  // namespace
