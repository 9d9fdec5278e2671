// talkhub_winshots <output folder> <program folder>: renders the module window (the
// contacts pane) on the offscreen platform, before and after a sign-in against a loopback
// messaging server in the process.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "ImKit.h"
#include "OrgFixture.h"
#include "WinShots.h"
#include "msgserver/ChatRelay.h"
#include "msgserver/ImService.h"
#include "msgserver/MsgServer.h"
#include "qzbase/QZText.h"
#include "qzmodule/QZHostIds.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImModuleWindow.h"
#include "talkhub/ImSummary.h"
#include "talkhub/TalkhubModule.h"

namespace {

using winshots::Shot;

// One signed-in session of the organisation's first user, kept for the program's run.
struct Session {
    QTemporaryDir dir;
    msgserver::ConnectionServer c2n;
    std::unique_ptr<msgserver::Server> im = std::make_unique<msgserver::Server>();
    msgserver::ChatRelay relay{*im};
    msgserver::ImService service{*im, relay};
    imkit::FakeHost host;
    std::unique_ptr<talkhub::TalkhubModule> module;
    talkhub::ModuleWindow* window = nullptr;
};

std::unique_ptr<QWidget> Pane(bool signIn) {
    auto s = std::make_unique<Session>();
    const std::string user = s->dir.path().toStdString() + "/user/";
    std::filesystem::create_directories(user);
    const orgfixture::Org org = msgserver::SmallOrg();
    s->service.AddOrg(org);
    s->c2n.SetAnswer("127.0.0.1", s->im->Port(), 1700000000);
    const tagUserInfo me = org.LocalUser();
    s->host.SetText(QZ_PARAM_USERFOLDER, QZ_Base::Utf8ToUnicode(user));
    s->host.SetText(QZ_PARAM_ACCOUNT, QZ_Base::Utf8ToUnicode(me.account));
    s->host.SetText(QZ_PARAM_PASSWORD, QZ_Base::Utf8ToUnicode("pw-" + me.account));
    tagServerInfo server;
    server.address = u"127.0.0.1";
    server.port = s->c2n.Port();
    s->host.SetServer(server);
    tagUserInfo start;
    start.account = me.account;
    s->host.SetUser(start);
    {
        CDBManager* store = CDBManager::GetInstance();
        const std::string path = user + "structural.db";
        std::filesystem::copy_file(QZ_Base::UnicodeToUtf8(QZ_Base::GetAppPath()) + "db/structural.db", path);
        store->ConnectStructDb(path);
        orgfixture::ApplyDownload(*store, org, path);
        store->CloseStructDb();
    }
    Session* raw = s.get();
    talkhub::SetModuleWindowFactory([raw](QWidget*) {
        auto w = std::make_unique<talkhub::ModuleWindow>(*raw->module);
        raw->window = w.get();
        return std::unique_ptr<talkhub::IModuleWindow>(std::move(w));
    });
    s->module = std::make_unique<talkhub::TalkhubModule>(&s->host);
    s->module->ShowWnd(nullptr);
    if (signIn) {
        tagModuleMsg m{};
        m.msgId = QZ_IM_LOGIN;
        std::memcpy(m.source, "QZ", 2);
        s->module->DealModuleMsg(&m);
        QElapsedTimer t;
        t.start();
        while (raw->window->Session().SessionState() != 2 && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // The host owns the pane; here its picture at the size of the host's tab panel is shown.
    raw->window->resize(260, 520);
    auto frame = std::make_unique<QLabel>();
    frame->setPixmap(raw->window->grab());
    frame->resize(260, 520);
    s->module->Close();
    s->module->Stop();
    s->module.reset();
    s->im.reset();
    talkhub::SetModuleWindowFactory({});
    CDBManager::ReleaseInstance();
    return frame;
}

// The notifier of a colleague's waiting line, as the waiting list fills it.
std::unique_ptr<QWidget> Notifier() {
    CCmdPacket line("XNS_IM", "MESSAGE", 10003, 10001);
    line.PutAttrib("username", "Ann Example");
    line.PutAttrib("depart", "Sales");
    line.PutAttrib("msg", "Could you look at the figures for the second quarter before the meeting?");
    talkhub::tagWaitMsgSummary sum;
    talkhub::GetWaitMsgSummary(1, line, sum);
    tagNotifier r;
    r.nType = 0;
    r.nID = 2002;
    r.strTitle = sum.title;
    r.strText = talkhub::WaitingList::CutNotifierText(sum.text);
    talkhub::NotifierView view({});
    view.ShowStyledNotifier(r, 10000, talkhub::tagNotifierFont{});
    CTaskbarNotifier* n = view.Notifier();
    n->SetManualTimers(true);
    n->resize(CTaskbarNotifier::kWidth, CTaskbarNotifier::kHeight);
    auto frame = std::make_unique<QLabel>();
    frame->setPixmap(n->grab());
    frame->resize(n->size());
    return frame;
}

}  // namespace

int main(int argc, char** argv) {
    return winshots::Run(argc, argv, QString(), [] {
        QZ_Base::SetAppPath(QZ_Base::Utf8ToUnicode(std::string(QZ_WINSHOTS_BIN) + "/"));
        return std::vector<Shot>{{"modulewindow", [] { return Pane(false); }},
                                 {"modulewindow_signedin", [] { return Pane(true); }},
                                 {"notifier", [] { return Notifier(); }}};
    });
}
