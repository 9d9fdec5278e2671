#pragma once
// Recording chat windows and their factory, a Qt application on the offscreen platform,
// message-box and flash recorders, and a real IM store in a temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "ChatDlgs.h"
#include "ChatmsgLib.h"
#include "ImDlgManager.h"
#include "ImStoreFixture.h"
#include "qzplatform/HiddenWindow.h"
#include "srvlink/DBManager.h"

namespace chattest {

// Takes over an application object that already exists and otherwise creates one, once, on the
// first call. argc and argv are static because QApplication keeps a reference to them for its
// whole life. The object is never deleted here.
inline QApplication* App() {
    static int argc = 1;
    static char name[] = "chatmsg_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())
                                   ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                   : new QApplication(argc, argv);
    return app;
}

// The ceiling only matters when the wait fails: generous, for a loaded machine.
template <typename Pred>
bool PumpUntil(Pred pred, int ms = 15000) {
    // The predicate is asked before the first round of events, so a condition that already holds
    // returns without processing anything. It is asked once more on the way out, so one that turns
    // true just as the time runs out still counts. It therefore runs at least twice and must give
    // the same answer when asked again: a predicate that consumes what it finds would fail the
    // second time.
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return pred();
}

// Runs what is posted (deferred deletes included).
inline void Drain() {
    // Deferred deletes are sent by name because processEvents does not deliver them when no event
    // loop is running. Several rounds are made because handling one event can post another: a
    // window deleted in the first round may leave work that only the second one reaches.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// What every fake window did, across windows, with its name ("user 7", "temp 3", ...).
struct Journal {
    std::vector<std::string> lines;
    void Add(const std::string& s) { lines.push_back(s); }
    size_t Count(const std::string& s) const {
        size_t n = 0;
        // Compares whole lines, and each match adds one. "user 7" does not count "user 7 shown".
        for (auto& l : lines) n += l == s;
        return n;
    }
    bool Has(const std::string& s) const { return Count(s) > 0; }
};

// A top-level widget that records the window messages it receives.
// The shared part of the fake windows: creation that can be made to fail, release by a
// deferred delete, showing.
class RecordingWidget : public QWidget {
public:
    // Creation is decided here but takes effect in MakeWindow, so a factory can hand out an object
    // whose CreateDlg then fails.
    RecordingWidget(Journal& j, std::string name, bool failCreate)
        : m_journal(j), m_name(std::move(name)), m_failCreate(failCreate) {}
    std::vector<uint32_t> messages;

protected:
    // Stores and returns the same value. With m_failCreate set, m_created stays false and Window()
    // keeps giving null, although the widget object itself exists.
    bool MakeWindow() { return m_created = !m_failCreate; }
    QWidget* Window() { return m_created ? this : nullptr; }
    // The object stays valid until the deferred delete is delivered, so a caller further up the
    // stack can still finish with it. Until then the factory's QPointer to it is not null either.
    void ReleaseWindow() {
        m_journal.Add(m_name + " release");
        hide();
        deleteLater();
    }
    void ShowWindow() {
        show();
        m_journal.Add(m_name + " shown");
    }

    bool event(QEvent* e) override {
        // Every event in the user range is cast to CMessageEvent without a check, so nothing else
        // in that range may be posted to a fake window. Returning true ends the handling here and
        // QWidget does not see the message.
        if (e->type() >= QEvent::User && e->type() <= QEvent::MaxUser) {
            auto* m = static_cast<qzplat::CMessageEvent*>(e);
            messages.push_back(m->msg);
            m_journal.Add(m_name + " msg " + std::to_string(m->msg));
            return true;
        }
        // Both event types write the same text, so one repaint can leave more than one "paint"
        // line; test for presence rather than for an exact number. The event still goes on to
        // QWidget.
        if (e->type() == QEvent::UpdateRequest || e->type() == QEvent::Paint) m_journal.Add(m_name + " paint");
        return QWidget::event(e);
    }
    // Held by reference: the journal has to outlive every window, including those still waiting
    // for their deferred delete.
    Journal& m_journal;
    // Starts each line the window writes. A later change affects only the lines that follow.
    std::string m_name;
    bool m_failCreate;
    bool m_created = false;
};

class FakeUserDlg : public RecordingWidget, public IUserMsgDlg {
public:
    FakeUserDlg(Journal& j, CImDlgManager& manager, const tagUserInfo& peer, bool failCreate)
        : RecordingWidget(j, "user " + std::to_string(peer.userid), failCreate), manager(manager), peer(peer) {}
    bool IsUserMsgDlgFlag() override { return muted; }
    QWidget* GetWnd() override { return Window(); }
    void OnProcessCmdPacket(CCmdPacket& p) override {
        packets.push_back(p);
        m_journal.Add(m_name + " packet " + p.GetCmd());
    }
    void OnLostUserMsg(tagLostMsgInfo& info) override {
        lost.push_back(info);
        m_journal.Add(m_name + " lost");
    }
    void SendFile() override { m_journal.Add(m_name + " sendfile"); }
    void PasteToEdit() override {}
    void UpdateUserStatus(uint32_t userid, uint8_t status) override {
        m_journal.Add(m_name + " status " + std::to_string(userid) + " " + std::to_string(status));
    }
    void RefreshUserStatus() override { m_journal.Add(m_name + " refresh"); }
    void OnStartDesktopCall() override {}
    void CreateTempGroup(std::list<tagInviteItem>& items) override { manager.CreateTempGroup(items); }
    void OnPartnerOffline() override {}
    void OnServerLinkLost() override {}
    void ReleaseConnections() override { ReleaseWindow(); }
    bool CreateDlg() override { return MakeWindow(); }
    void ShowDlg() override {
        ShowWindow();
        // The one-to-one window enters itself in the manager's active windows once it is showing.
        // The temporary and work-group fakes do not do this.
        manager.AddActiveWnd(this);
    }
    // Sends a line as a window does: numbered by the store, then request 4025.
    void SendLine(const std::string& text) {
        // The sender is read from the manager at each call, so a changed local user is picked up.
        // Store and manager get the same packet object, the store first, so the number it assigns
        // is already there when the packet goes out. The store key is the peer's id, not one's
        // own.
        tagUserInfo self;
        manager.Notify().GetLocalUserInfo(self);
        CCmdPacket p("XNS_IM", "MESSAGE", self.userid, peer.userid);
        p.PutAttrib("message", text);
        CDBManager::GetInstance()->PushSendCmdPacket(RES_MSG_SINGLE, tagCmdPacketKey(peer.userid), p);
        manager.SendCmdpacket(p);
    }

    CImDlgManager& manager;
    tagUserInfo peer;
    bool muted = false;
    std::vector<CCmdPacket> packets;
    std::vector<tagLostMsgInfo> lost;
};

class FakeTempGroupDlg : public RecordingWidget, public ITempGroupMsgDlg {
public:
    FakeTempGroupDlg(Journal& j, CImDlgManager& manager, uint32_t clientId, bool failCreate)
        : RecordingWidget(j, "temp", failCreate), manager(manager), clientId(clientId) {}
    QWidget* GetWnd() override { return Window(); }
    void OnProcessCmdPacket(CCmdPacket& p) override { m_journal.Add(m_name + " packet " + p.GetCmd()); }
    void OnLostTempGroupMsg(tagLostMsgInfo&) override { m_journal.Add(m_name + " lost"); }
    void UpdateUserStatus(uint32_t userid, uint8_t status) override {
        m_journal.Add(m_name + " status " + std::to_string(userid) + " " + std::to_string(status));
    }
    void SetGroupID(uint32_t id) override {
        groupid = id;
        // Lines written before the group has an id begin with plain "temp". After SetGroupID(900)
        // they begin with "temp 900", so JoinTempGroup(900) leaves "temp 900 join".
        m_name = "temp " + std::to_string(id);
    }
    // Gives the same id at every call; a different one comes only with the next window from the
    // factory.
    uint32_t NextClientGroupId() override { return clientId; }
    void CreateTempGroup(std::list<tagInviteItem>& items) override {
        members = items;
        m_journal.Add(m_name + " create " + std::to_string(items.size()));
    }
    void JoinTempGroup(uint32_t id) override {
        SetGroupID(id);
        m_journal.Add(m_name + " join");
    }
    void GetTempGroupMember() override { m_journal.Add(m_name + " getmembers"); }
    bool IsReady() override { return ready; }
    void SendServerFile() override { m_journal.Add(m_name + " sendfile"); }
    void ReleaseConnections() override { ReleaseWindow(); }
    bool CreateDlg() override { return MakeWindow(); }
    void ShowDlg(const QString& t) override {
        title = t;
        ShowWindow();
    }

    CImDlgManager& manager;
    uint32_t clientId;
    uint32_t groupid = 0;
    bool ready = true;
    QString title;
    std::list<tagInviteItem> members;
};

class FakeGroupDlg : public RecordingWidget, public IGroupMsgDlg {
public:
    FakeGroupDlg(Journal& j, const tagGROUP_ITEM& g, bool failCreate)
        : RecordingWidget(j, "group " + std::to_string(g.groupid), failCreate) {}
    QWidget* GetWnd() override { return Window(); }
    void OnProcessCmdPacket(CCmdPacket& p) override { m_journal.Add(m_name + " packet " + p.GetCmd()); }
    void OnLostGroupMsg(tagLostMsgInfo&) override { m_journal.Add(m_name + " lost"); }
    void UpdateUserStatus(uint32_t userid, uint8_t status) override {
        m_journal.Add(m_name + " status " + std::to_string(userid) + " " + std::to_string(status));
    }
    void UpdateDlgUserStatus() override { m_journal.Add(m_name + " refresh"); }
    void SelectAndSendFiles() override { m_journal.Add(m_name + " sendfile"); }
    void Release() override { ReleaseWindow(); }
    bool CreateDlg() override { return MakeWindow(); }
    void ShowDlg() override { ShowWindow(); }
};

// Creates the fakes and keeps a watch on them without owning them. A deleted window leaves its
// entry in the list, reading as null, so positions in the lists keep matching the order of
// creation.
class FakeFactory : public IChatDlgFactory {
public:
    explicit FakeFactory(Journal& j) : journal(j) {}
    IUserMsgDlg* NewUserMsgDlg(CHATMSGManagerNotify&, CImDlgManager& m, const tagUserInfo& peer,
                               const tagUserInfo& self) override {
        lastSelf = self;
        // failCreate is copied into the window at this point. Changing it afterwards affects only
        // windows made later.
        auto* d = new FakeUserDlg(journal, m, peer, failCreate);
        users.emplace_back(d);
        journal.Add("new user " + std::to_string(peer.userid));
        return d;
    }
    ITempGroupMsgDlg* NewTempGroupMsgDlg(CHATMSGManagerNotify&, CImDlgManager& m, const tagUserInfo&) override {
        // Each temporary window takes the next client id: the first gets 501, the second 502.
        auto* d = new FakeTempGroupDlg(journal, m, nextClientId++, failCreate);
        temps.emplace_back(d);
        journal.Add("new temp");
        return d;
    }
    IGroupMsgDlg* NewGroupMsgDlg(CHATMSGManagerNotify&, CImDlgManager&, const tagGROUP_ITEM& g,
                                 const tagUserInfo&) override {
        auto* d = new FakeGroupDlg(journal, g, failCreate);
        groups.emplace_back(d);
        journal.Add("new group " + std::to_string(g.groupid));
        return d;
    }
    // Gives the oldest window for this peer that still exists. After a close and reopen the
    // released one is found until its deferred delete has run, so drain first to get the new one.
    FakeUserDlg* User(uint32_t id) {
        for (auto& u : users)
            if (u && u->peer.userid == id) return u;
        return nullptr;
    }

    Journal& journal;
    bool failCreate = false;
    uint32_t nextClientId = 501;
    tagUserInfo lastSelf;  // the own record the last one-to-one window was given
    std::vector<QPointer<FakeUserDlg>> users;
    std::vector<QPointer<FakeTempGroupDlg>> temps;
    std::vector<QPointer<FakeGroupDlg>> groups;
};

struct Box {
    QString text;
    unsigned style;
};

// The store of the process in a temporary folder (organisation and messages), with the
// factory, message boxes and flashes recorded.
class ChatFixture : public ::testing::Test {
protected:
    // A failed ASSERT_TRUE leaves SetUp at once and the test body is not run, but TearDown still
    // is.
    void SetUp() override {
        App();
        ASSERT_TRUE(imstore::CreateStoreDatabases(folder.Path(), files));
        CDBManager* db = CDBManager::GetInstance();
        ASSERT_TRUE(db->ConnectStructDb(files.structure));
        ASSERT_TRUE(db->ConnectProDb(files.messages));
        db->m_listStatusRequest.clear();
        chatmsg::SetChatDlgFactory(&factory);
        // The lambdas here hold a pointer to this fixture, so TearDown has to unset them before
        // the fixture is destroyed. Every box is answered with 1.
        chatmsg::SetMessageBoxHandler([this](QWidget*, const QString& text, const QString&, unsigned style) {
            boxes.push_back({text, style});
            return 1;
        });
        chatmsg::SetFlashHandler([this](QWidget* w) {
            // Every flash reaches the journal, but only the fake windows are kept in the list; a
            // real window shows up as a "flash" line alone.
            if (auto* r = dynamic_cast<RecordingWidget*>(w)) flashed.push_back(r);
            journal.Add("flash");
        });
    }
    void TearDown() override {
        // Comes first so that windows waiting for deletion go while the journal, the handlers and
        // the store are still there.
        Drain();
        chatmsg::SetChatDlgFactory(nullptr);
        chatmsg::SetMessageBoxHandler(nullptr);
        chatmsg::SetFlashHandler(nullptr);
        CDBManager::ReleaseInstance();
    }
    void AddUser(uint32_t id, const std::string& name, const std::string& depart) {
        tagUserInfo u;
        u.userid = id;
        u.account = "u" + std::to_string(id);
        u.realname = name;
        u.depart = depart;
        CDBManager::GetInstance()->UpdateUserItem(u);
    }

    imstore::TempFolder folder;
    imstore::StoreFiles files;
    Journal journal;
    // Declared after the journal because it is built with a reference to it.
    FakeFactory factory{journal};
    std::vector<Box> boxes;
    // Plain pointers that are not cleared when a window is deleted: look at them only while the
    // window exists.
    std::vector<RecordingWidget*> flashed;
};

}  // namespace chattest
