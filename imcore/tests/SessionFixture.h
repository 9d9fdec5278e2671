#pragma once
// The module window over a real server link to the loopback session service: a connection
// server and a messaging server with the chat relay and the session service for a small
// generated organisation, the host's folders in a temporary folder with the organisation's
// structure store, manual timers on a fake 64-bit steady clock, and a view recorder.
#include <fstream>
#include <map>

#include "OrgFixture.h"
#include "TalkhubTestSupport.h"
#include "msgserver/ChatRelay.h"
#include "msgserver/ImService.h"
#include "msgserver/MsgServer.h"
#include "qzbase/IniFile.h"
#include "skin/TaskbarNotifier.h"
#include "talkhub/ImModuleWindow.h"
#include "talkhub/ImSession.h"

namespace thtest {

// Timers that fire only when the test advances the fake clock.
class ManualTimers : public talkhub::ITimerHost, public talkhub::ISteadyClock {
public:
    explicit ManualTimers(uint64_t start = 5000000) : now(start) {}
    void SetTimer(uint32_t id, int periodMs) override {
        timers[id] = {periodMs, now + uint64_t(periodMs)};
        if (onSet) onSet(id);
    }
    void KillTimer(uint32_t id) override { timers.erase(id); }
    uint64_t NowMs() override { return now; }
    bool Running(uint32_t id) const { return timers.count(id) != 0; }
    int Period(uint32_t id) const { return Running(id) ? timers.at(id).period : -1; }
    // Moves the clock on by ms, firing every timer that falls due in order; between two
    // firings the event loop runs so that what the server sent meanwhile arrives.
    void Advance(uint64_t ms, const std::function<void(uint32_t)>& fire,
                 const std::function<void()>& between = {}) {
        const uint64_t end = now + ms;
        for (;;) {
            uint32_t next = 0;
            uint64_t due = UINT64_MAX;
            for (auto& [id, t] : timers)
                if (t.due < due) {
                    due = t.due;
                    next = id;
                }
            if (due > end) break;
            now = due;
            timers[next].due = now + uint64_t(timers[next].period);
            fire(next);
            if (between) between();
        }
        now = end;
    }

    struct Timer {
        int period;
        uint64_t due;
    };
    uint64_t now;
    std::map<uint32_t, Timer> timers;
    // Called on the setting thread after each SetTimer.
    std::function<void(uint32_t)> onSet;
};

class FixedIdle : public talkhub::IIdleClock {
public:
    uint64_t LastInputMs() override { return last; }
    uint64_t last = 0;
};

class FixedNetwork : public talkhub::INetworkState {
public:
    bool AdapterUp(const std::string& address) override {
        asked.push_back(address);
        return up;
    }
    bool up = true;
    std::vector<std::string> asked;
};

// Records every view call and later step as a line.
class ViewRecorder : public talkhub::IModuleViews {
public:
    imkit::Journal journal;
    void UpdateTreesUserStatus(uint32_t userid, uint8_t status, bool batch) override {
        journal.Add("Trees " + std::to_string(userid) + " " + std::to_string(status) + " " + std::to_string(batch));
    }
    void RefreshOnlineCount(int online) override { journal.Add("OnlineCount " + std::to_string(online)); }
    void ClearPanels() override { journal.Add("ClearPanels"); }
    void ReloadDepartTree() override { journal.Add("ReloadDepartTree"); }
    void ReloadGroups() override { journal.Add("ReloadGroups"); }
    void CloseLoadingWnd() override { journal.Add("CloseLoadingWnd"); }
    void UpdateLogos(const CCmdPacket&) override { journal.Add("UpdateLogos"); }
    void SetupOwnFace(tagUserInfo&) override { journal.Add("SetupOwnFace"); }
    void GiveTabList() override { journal.Add("GiveTabList"); }
    void LoadAppList() override { journal.Add("LoadAppList"); }
    void CreateQuickReplies(const std::u16string&) override { journal.Add("CreateQuickReplies"); }
    void ClearWaitingList() override { journal.Add("ClearWaitingList"); }
    void UserWentOffline(uint32_t userid) override { journal.Add("Offline " + std::to_string(userid)); }
    QWidget* MakeKnowledgeAssistant(QWidget* owner) override {
        journal.Add("MakeKnowledgeAssistant");
        return assistant ? assistant(owner) : nullptr;
    }
    std::function<QWidget*(QWidget*)> assistant;
    void OnlineMembersPacket(const CCmdPacket& p) override { journal.Add("OnlineMembers " + p.GetCmd()); }
    void UpdateDepartCard(uint32_t departid, uint32_t users, uint32_t online) override {
        journal.Add("DepartCard " + std::to_string(departid) + " " + std::to_string(users) + " " +
                    std::to_string(online));
    }
    void OnNoticeCount(const CCmdPacket& p) override { journal.Add("NoticeCount " + p.GetAttrib("appid")); }
    void OnDepartUserCount(const CCmdPacket& p) override {
        journal.Add("DepartUserCount " + std::to_string(p.GetAttribUL("departid")));
    }
    void OpenMail(const std::u16string& address) override { journal.Add("Mail " + QZ_Base::UnicodeToUtf8(address)); }
    void ShowGroupSettingDlg(const tagGROUP_ITEM& g, bool editable) override {
        journal.Add("GroupSetting " + std::to_string(g.groupid) + " " + std::to_string(editable));
    }
    void OpenSmsWindow(uint32_t kind, intptr_t receiver) override {
        journal.Add("Sms " + std::to_string(kind) + " " + std::to_string(receiver));
    }
    void OpenSmsWindowForUsers(const std::vector<tagUserInfo>& users) override {
        journal.Add("SmsUsers" + Ids(users));
    }
    QWidget* ShowUserInfo(const tagUserInfo& user) override {
        journal.Add("UserInfo " + std::to_string(user.userid));
        shownInfo = user;
        return userInfo;
    }
    QWidget* userInfo = nullptr;
    void CloseUserWindows() override { journal.Add("CloseUserWindows"); }
    tagUserInfo shownInfo;
    QWidget* MakeUserCard(const tagUserInfo& user, QWidget* parent) override {
        journal.Add("MakeUserCard " + std::to_string(user.userid));
        return userCard ? userCard(user, parent) : nullptr;
    }
    std::function<QWidget*(const tagUserInfo&, QWidget*)> userCard;
    void RefreshRecentContacts() override { journal.Add("RefreshRecent"); }
    void UpdateUserSignature(uint32_t userid, const std::string& signature) override {
        journal.Add("Signature " + std::to_string(userid) + " " + signature);
    }
    void ShowMsgHistory(int kind, uint32_t id) override {
        journal.Add("History " + std::to_string(kind) + " " + std::to_string(id));
    }
    void OpenCompanyContacts() override { journal.Add("CompanyContacts"); }
    void OpenPhoneMeeting(uintptr_t a, intptr_t b) override {
        journal.Add("PhoneMeeting " + std::to_string(a) + " " + std::to_string(b));
    }
    void OpenTempGroup(const std::vector<talkhub::tagTempGroupPick>& picks) override {
        std::string s = "TempGroup";
        for (auto& p : picks)
            s += " " + std::string(p.department ? "d" : "u") + std::to_string(p.kind) + ":" + std::to_string(p.id) +
                 (p.department ? "" : "/" + std::to_string(p.user.userid));
        journal.Add(s);
    }
    void OpenWebWindow(const std::u16string& title, const std::u16string& address, int, int, int cx, int) override {
        journal.Add("Web " + QZ_Base::UnicodeToUtf8(title) + " " + QZ_Base::UnicodeToUtf8(address) + " " +
                    std::to_string(cx));
    }
    void MessageBox(const std::u16string& text, const std::u16string& caption) override {
        journal.Add("MessageBox " + QZ_Base::UnicodeToUtf8(text) + " " + QZ_Base::UnicodeToUtf8(caption));
    }
    static std::string Ids(const std::vector<tagUserInfo>& users) {
        std::string s;
        for (auto& u : users) s += " " + std::to_string(u.userid);
        return s;
    }
};

class SessionFixture : public ::testing::Test {
protected:
    bool makePanes = true;
    void SetUp() override {
        App();
        QZ_Base::SetAppPath(QZ_Base::Utf8ToUnicode(std::string(QZ_TEST_BIN) + "/"));
        files = folder.Path() + "/files";
        userFolder = folder.Path() + "/user/";
        std::filesystem::create_directories(files + "/conf");
        std::filesystem::create_directories(userFolder);
        QZ_Base::SetUserFilesPath(QZ_Base::Utf8ToUnicode(files));
        c2n.SetAnswer("127.0.0.1", im.Port(), 1700000000);
        WriteAppConfig("[Setting]\nTestServerIP=127.0.0.1\nTestServerPort=" + std::to_string(c2n.Port()) +
                       "\n[Config]\nVersion=3.1\n");

        org = msgserver::SmallOrg();
        service.AddOrg(org);
        me = org.LocalUser();

        host.SetText(QZ_PARAM_USERFOLDER, QZ_Base::Utf8ToUnicode(userFolder));
        host.SetText(QZ_PARAM_ACCOUNT, QZ_Base::Utf8ToUnicode(me.account));
        host.SetText(QZ_PARAM_PASSWORD, QZ_Base::Utf8ToUnicode("pw-" + me.account));
        host.SetInt(QZ_PARAM_LOGINKIND, 0);
        tagUserInfo start;
        start.account = me.account;
        host.SetUser(start);

        talkhub::tagManagerFactories f = imkit::MemoryFactories(link, &chat);
        f.link = nullptr;  // the real server link
        f.depart = departFactory;
        talkhub::SetManagerFactories(f);
        talkhub::SetModuleWindowFactory([this](QWidget*) {
            talkhub::tagWindowParts parts{&timers, &timers, &idle, &network, windowViews};
            auto w = std::make_unique<talkhub::ModuleWindow>(*module, parts);
            window = w.get();
            return std::unique_ptr<talkhub::IModuleWindow>(std::move(w));
        });
        module = std::make_unique<talkhub::TalkhubModule>(&host);
        module->ShowWnd(nullptr);
        ASSERT_NE(window, nullptr);
        // The window as the sign-in finds it: its pane made (unless the test watches when).
        if (makePanes) window->MakePanes();
    }
    void TearDown() override {
        if (module) {
            module->Close();
            module->Stop();
        }
        module.reset();
        imServer.reset();
        ResetGlobals();
        QZ_Base::SetUserFilesPath(u"");
        QZ_Base::SetAppPath(u"");
    }

    // The organisation's structure store in the user folder.
    void PutStructure() {
        CDBManager* store = CDBManager::GetInstance();
        const std::string path = userFolder + "structural.db";
        std::filesystem::copy_file(std::string(QZ_TEST_BIN) + "/db/structural.db", path);
        ASSERT_TRUE(store->ConnectStructDb(path));
        ASSERT_TRUE(orgfixture::ApplyDownload(*store, org, path));
        store->CloseStructDb();
    }
    void WriteAppConfig(const std::string& text) {
        std::ofstream(files + "/conf/config.ini") << text;
    }
    void WriteUserConfig(const std::string& text) { std::ofstream(userFolder + "config.ini") << text; }

    talkhub::ImSession& S() { return window->Session(); }
    void Fire(uint32_t id) { S().OnTimer(id); }
    void Advance(uint64_t ms) {
        timers.Advance(ms, [this](uint32_t id) { Fire(id); },
                       [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 2); });
    }
    int SignIn() {
        tagModuleMsg m = Msg(QZ_IM_LOGIN);
        return module->DealModuleMsg(&m);
    }
    // Signs in over the organisation's structure store and finds the own connection.
    void SignInOnStore() {
        PutStructure();
        ASSERT_EQ(SignIn(), 1);
        ASSERT_TRUE(SignedIn());
        ASSERT_TRUE(service.ConnOf(me.userid, conn));
    }
    // The packets of that command that the module window sent to the server.
    std::vector<CCmdPacket> Sent(const std::string& cmd) {
        std::vector<CCmdPacket> out;
        for (auto& p : im.Packets(conn))
            if (p.GetCmd() == cmd) out.push_back(p);
        return out;
    }
    bool SignedIn() {
        return PumpUntil([&] { return S().SessionState() == 2 && S().SignedIn(); });
    }
    // The server closes a signed-in connection: the session's LIFE requests find the loss
    // (the link's own check is off while signed in).
    bool LoseLink(size_t c) {
        im.Close(c);
        for (int i = 0; i < 70 && S().SignedIn(); ++i) {
            Advance(1000);
            PumpUntil([] { return false; }, 5);
        }
        return PumpUntil([&] { return !S().SignedIn(); });
    }
    // The network watch signs in again on a new connection (the lost one was `lost`).
    bool SignsInAgain(size_t lost) {
        auto again = [&] {
            size_t now = lost;
            return service.ConnOf(me.userid, now) && now != lost;
        };
        for (int i = 0; i < 10 && !again(); ++i) {
            Advance(1000);
            PumpUntil(again, 200);
        }
        return again();
    }
    // Module messages to the host with this id and first parameter.
    size_t HostMsgs(int id, intptr_t p1) {
        size_t n = 0;
        for (auto& s : host.Sent())
            if (s.msg.msgId == id && s.msg.param1 == p1) ++n;
        return n;
    }
    // The tray states handed to the host, in order.
    std::vector<int> TrayStates() { return trays; }
    void RecordHost() {
        host.OnModuleMsg([this](tagModuleMsg* m) {
            if (m->msgId == QZ_MESSAGE_TRAY && m->param1 == 0)
                trays.push_back(reinterpret_cast<tagStatusBlock*>(m->param2)->second);
            if (m->msgId == QZ_MESSAGE_LOGIN && m->param1 == QZ_LOGIN_FAILED)
                warnings.push_back(reinterpret_cast<tagNotifier*>(m->param2)->strText.toStdString());
            if (onHostMsg) return onHostMsg(m);
            return 1;
        });
    }
    size_t ChatEvents(uint32_t kind) {
        size_t n = 0;
        for (auto& e : chat.Events())
            if (e.kind == kind) ++n;
        return n;
    }

    imstore::TempFolder folder;
    std::string files;
    std::string userFolder;
    orgfixture::Org org;
    tagUserInfo me;
    msgserver::ConnectionServer c2n;
    // Stopped in TearDown, before the relay and the service whose handlers it calls.
    std::unique_ptr<msgserver::Server> imServer = std::make_unique<msgserver::Server>();
    msgserver::Server& im = *imServer;
    msgserver::ChatRelay relay{im};
    msgserver::ImService service{im, relay};
    imkit::FakeHost host;
    imkit::FakeChatManager chat;
    std::shared_ptr<imkit::LinkRecord> link = std::make_shared<imkit::LinkRecord>();
    ManualTimers timers;
    FixedIdle idle;
    FixedNetwork network;
    ViewRecorder views;
    // The views the session's window is made with (a fixture may name others before SetUp).
    talkhub::IModuleViews* windowViews = &views;
    talkhub::ModuleWindow* window = nullptr;
    std::unique_ptr<talkhub::TalkhubModule> module;
    size_t conn = 0;  // the own connection, after SignInOnStore
    std::vector<int> trays;
    std::vector<std::string> warnings;
    std::function<int(tagModuleMsg*)> onHostMsg;
    // The department manager of the session's IM manager (set before SetUp; unset: none).
    talkhub::PacketManagerFactory departFactory;
};

}  // namespace thtest
