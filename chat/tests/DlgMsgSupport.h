/*
 * Runs real one-to-one windows with their surroundings scripted. DlgMsgFixture builds on
 * ChatFixture and then replaces its factory and message-box handler, so one-to-one windows come
 * from the library while temporary groups still come from the fakes. A test opens a window through
 * the core, feeds it packets, and reads the results from the view, the store, the core's list of
 * requests or the FileLog. TearDown drops the core before the hooks and the skin, because windows
 * may use these until they are gone.
 */
#pragma once
// The one-to-one window's test set-up: the program folder of the build (skin records and
// pictures), no language (texts are their keys), a real IM store, the tests' IM core with a
// real chat manager making real windows (temporary groups recorded), a file side that
// records what the window asks of it, a scripted message box and a people picker.
#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QTextDocument>

#include <memory>
#include <set>

#include "ChatSend.h"
#include "ChatTestSupport.h"
#include "DlgMsg.h"
#include "FakeIMCore.h"
#include "qzbase/QZPath.h"
#include "qzui/QZSkin.h"

namespace chattest {

// The current language's text of a key.
inline QString T(const char* key) { return chatmsg::LangText(key); }

// Whether a shown window stops painting once it has painted: a window that asks for a paint
// from inside its paint keeps the program busy for ever.
inline bool PaintsSettle(QWidget& widget) {
    // Counts the paints and returns false, so each one still reaches the widget.
    struct Counter : QObject {
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
        int paints = 0;
    } counter;
    widget.installEventFilter(&counter);
    widget.window()->show();
    widget.update();
    // Without at least one paint the check would prove nothing, so a window that is not exposed,
    // or does not paint within five seconds, gives false.
    const bool painted = QTest::qWaitForWindowExposed(widget.window()) &&
                         QTest::qWaitFor([&] { return counter.paints > 0; }, 5000);
    // The first ten rounds let paints that belong to showing the window run out; the next twenty
    // must add none. With 3 paints at the first reading and 3 at the second the widget has
    // settled, while one that calls update() from its paint handler has a higher count by then.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    const int settled = counter.paints;
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    widget.removeEventFilter(&counter);
    return painted && counter.paints == settled;
}

// What the window asked of its file side.
struct FileLog {
    std::vector<std::string> calls;
    bool running = false;
    std::set<std::string> waiting;
    // Matches the start of an entry only. "accept" therefore counts "accept 5" and "acceptto 5"
    // alike, and "p2p" also counts "p2pdialog"; add the blank, as in "accept ", to keep them
    // apart.
    size_t Count(const std::string& prefix) const {
        size_t n = 0;
        for (auto& c : calls) n += c.rfind(prefix, 0) == 0;
        return n;
    }
};

class RecordingFileTrans : public IChatmsgFileTrans {
public:
    // The log is kept outside the recorder, so its entries can still be read after the window has
    // destroyed its file side.
    explicit RecordingFileTrans(FileLog& log) : log(log) {}
    bool Start(const QString&, const QString&, const tagHostParamInfo&, uint32_t, uint32_t) override {
        log.calls.push_back("start");
        return true;
    }
    void UploadImage(const QString& path) override { log.calls.push_back("upload " + path.toStdString()); }
    void SendOfflineFile(const QString& p) override { log.calls.push_back("offline " + p.toStdString()); }
    void TransP2PFile(const QString& p) override { log.calls.push_back("p2p " + p.toStdString()); }
    void SendP2PFile() override { log.calls.push_back("p2pdialog"); }
    void AcceptFileRingCall(uint32_t id) override { log.calls.push_back("accept " + std::to_string(id)); }
    void AcceptFileRingCallTo(uint32_t id) override { log.calls.push_back("acceptto " + std::to_string(id)); }
    void CancelSend(uint32_t id) override { log.calls.push_back("cancelsend " + std::to_string(id)); }
    void CancelReceive(uint32_t id) override { log.calls.push_back("cancelrecv " + std::to_string(id)); }
    void HangupAllFileCall() override { log.calls.push_back("hangup"); }
    bool IsTransferRunning() const override { return log.running; }
    void OnReceivedIMFileCmdPacket(CCmdPacket& p) override {
        log.calls.push_back("packet " + p.GetCmd() + " " + std::to_string(p.GetAttribUS("msgtype")));
    }
    void OnFileUserData(CCmdPacket& p, void* record) override {
        // The record is only tested for null and never read, so a test may pass any pointer.
        log.calls.push_back("userdata " + std::to_string(p.GetAttribUS("msgtype")) + (record ? " record" : ""));
    }
    // erase gives the number of names removed, so a name put into waiting answers true once and
    // false from then on.
    bool TakeWaitingDownload(const std::string& n) override { return log.waiting.erase(n) > 0; }
    void RestartDownload(const std::string& n, int) override { log.calls.push_back("restart " + n); }
    void OnProgressTimer() override {}
    FileLog& log;
};

// The library's one-to-one windows; temporary groups are recorded.
class WindowFactory : public IChatDlgFactory {
public:
    explicit WindowFactory(FakeFactory& fakes) : fakes(fakes) {}
    IUserMsgDlg* NewUserMsgDlg(CHATMSGManagerNotify& n, CImDlgManager& m, const tagUserInfo& peer,
                               const tagUserInfo& self) override {
        return chatmsg::OneToOneDlgFactory()->NewUserMsgDlg(n, m, peer, self);
    }
    ITempGroupMsgDlg* NewTempGroupMsgDlg(CHATMSGManagerNotify& n, CImDlgManager& m, const tagUserInfo& self) override {
        return fakes.NewTempGroupMsgDlg(n, m, self);
    }
    FakeFactory& fakes;
};

class DlgMsgFixture : public ChatFixture {
protected:
    static constexpr uint32_t kSelf = 100, kPeer = 7;
    void SetUp() override {
        // Has to come first: it installs the fakes and the recording handlers, and the calls below
        // replace some of them. In the other order the real windows would be lost again.
        ChatFixture::SetUp();
        // A skin left from an earlier test is dropped, and the program folder is set before
        // LoadSkin runs.
        CQZSkin::UnLoadSkin();
        CQZSkin::GetInstance()->m_strAppPath = QStringLiteral(QZ_TEST_BIN);
        QZ_Base::SetUserFilesPath(QString::fromStdString(folder.Path() + "/files").toStdU16String());
        CQZSkin::GetInstance()->LoadSkin();
        chatmsg::SetChatDlgFactory(&windows);
        chatmsg::SetFileTransFactory([this](CDlgMsg&) { return std::make_unique<RecordingFileTrans>(files); });
        // The picks are handed over even when pickOk is false, so a window that ignores the answer
        // would show up by using them.
        chatmsg::SetUserPicker([this](QWidget*, const std::list<tagUserInfo>& pre, std::list<tagDEPART_ITEM>& d,
                                      std::list<tagUserInfo>& u) {
            preselected = pre;
            d = pickDeparts;
            u = pickUsers;
            return pickOk;
        });
        // Takes the place of the base handler. The style is recorded as 0 here, so only the text
        // of a box can be checked; boxAnswer is read at each call and may be changed during a
        // test.
        chatmsg::SetMessageBoxHandler([this](QWidget*, const QString& text, const QString&, unsigned) {
            boxes.push_back({text, 0});
            return boxAnswer;
        });
        me.userid = kSelf;
        me.realname = "Me";
        me.depart = "Dev";
        AddUser(kPeer, "Zhang", "Sales");
        AddUser(8, "Li", "Sales");
        SetStatus(kPeer, 0);
        SetStatus(8, 0);
        CDBManager::GetInstance()->SetLocalUserInfo(me);
        core = std::make_unique<fakeimcore::FakeIMCore>(me, folder.Path());
    }
    void TearDown() override {
        // The core goes first, then Drain runs the deletes this has posted, all while the file,
        // picker and skin hooks are still in place.
        core.reset();
        Drain();
        chatmsg::SetFileTransFactory(nullptr);
        chatmsg::SetUserPicker(nullptr);
        CQZSkin::UnLoadSkin();
        ChatFixture::TearDown();
    }
    CImDlgManager& Manager() { return *static_cast<CImDlgManager*>(core->Manager()); }
    // Gives null when the core refuses to open the window, and also when the window found is not a
    // CDlgMsg, so check the result before using it.
    CDlgMsg* Open(uint32_t peer = kPeer) {
        if (!core->OpenUserMsgDlg(peer)) return nullptr;
        return dynamic_cast<CDlgMsg*>(Manager().FindUserMsgDlg(peer));
    }
    void SetStatus(uint32_t id, uint8_t status) {
        tagUserInfo u;
        // Reads the stored record before writing it back, so that name and department survive the
        // change of status.
        CDBManager::GetInstance()->GetUserInfo(id, u, true);
        u.status = status;
        CDBManager::GetInstance()->UpdateUserItem(u);
        CDBManager::GetInstance()->UpdateUserStatus(id, status);
    }
    // Packets sent to the server (request 4025) of a command.
    std::vector<CCmdPacket> Sent(const std::string& cmd = "MESSAGE") {
        std::vector<CCmdPacket> out;
        for (auto& r : core->RequestsOf(CHATMSG_REQ_SENDPACKET))
            if (r.packet.GetCmd() == cmd) out.push_back(r.packet);
        return out;
    }
    static QString ViewText(CDlgMsg* dlg) { return dlg->View().Viewer().document()->toPlainText(); }
    std::list<tagMSG_DBITEM> Rows(uint32_t peer = kPeer) {
        std::list<tagMSG_DBITEM> out;
        CDBManager::GetInstance()->SelectMsgItem(tagCmdPacketKey(peer), RES_MSG_SINGLE, "0", "9", 1, 1000, out);
        return out;
    }
    CCmdPacket Line(const std::string& msg, uint32_t time = 0, uint32_t from = kPeer) {
        CCmdPacket p("XNS_IM", "MESSAGE", from, kSelf);
        p.PutAttrib("msg", msg);
        p.PutAttrib("fontface", "宋体");
        p.PutAttribUL("fontsize", 10);
        p.PutAttribUL("fontcolor", 0);
        p.PutAttribUL("fontflag", 0);
        // Time 0 leaves the attribute out instead of sending a zero, which makes a line that
        // carries no time.
        if (time) p.PutAttribUL("time", time);
        p.PutAttrib("username", "Zhang");
        p.PutAttrib("depart", "Sales");
        return p;
    }
    // Ends the window's loading: one line through the queue.
    void FinishLoading(CDlgMsg* dlg) {
        CCmdPacket p = Line("first", 1);
        dlg->OnProcessCmdPacket(p);
        // Calls the timer handler directly rather than waiting for real time: the queue timer
        // while it is active, the flush step otherwise. The limit of 100 keeps a window that never
        // ends its loading from hanging the test, so check IsLoading() where it matters.
        for (int i = 0; i < 100 && dlg->IsLoading(); ++i) dlg->OnTimer(dlg->IsTimerActive(CDlgMsg::kQueueTimer) ? CDlgMsg::kQueueTimer
                                                                                        : CDlgMsg::kFlushStep);
    }

    tagUserInfo me;
    WindowFactory windows{factory};
    // Hides ChatFixture::files: in this fixture the name means the file log, and the store's paths
    // need the qualified name.
    FileLog files;
    std::unique_ptr<fakeimcore::FakeIMCore> core;
    std::list<tagUserInfo> preselected;
    std::list<tagDEPART_ITEM> pickDeparts;
    std::list<tagUserInfo> pickUsers;
    bool pickOk = true;
    int boxAnswer = chatmsg::IDYES;
};

}  // namespace chattest
