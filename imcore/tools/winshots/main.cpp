// talkhub_winshots <output folder> <program folder>: renders the module window (the
// contacts pane) on the offscreen platform, before and after a sign-in against a loopback
// messaging server in the process, and the organisation windows and menus of the signed-in
// session.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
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
#include "ContactsPane.h"
#include "talkhub/ImModuleWindow.h"
#include "talkhub/ImSummary.h"
#include "talkhub/TalkhubModule.h"
#include "DlgDepart.h"
#include "qzui/SkinEngine.h"
#include "OrgMenus.h"
#include "BroadcastShots.h"
#include "ContactShots.h"
#include "HistoryShots.h"

namespace {

using winshots::Shot;

// One signed-in session of the organisation's first user, kept for the program's run.
struct Session {
    // The first member, so it is destroyed last: the folder with the user's database goes after
    // everything else in the session.
    QTemporaryDir dir;
    msgserver::ConnectionServer c2n;
    // Held by pointer so that Close() can end the server ahead of the other members.
    std::unique_ptr<msgserver::Server> im = std::make_unique<msgserver::Server>();
    // Initialised from *im, as the service is from both, so the order of these three declarations
    // matters.
    msgserver::ChatRelay relay{*im};
    msgserver::ImService service{*im, relay};
    imkit::FakeHost host;
    std::unique_ptr<talkhub::TalkhubModule> module;
    // Not owned: the factory in Open() notes the address here and gives the window itself away.
    // Not to be used once Close() has run.
    talkhub::ModuleWindow* window = nullptr;
};

// A session of the organisation's first user; signed in when asked, its organisation page
// filled and opened down to the user.
std::unique_ptr<Session> Open(bool signIn, orgfixture::Org& org) {
    auto s = std::make_unique<Session>();
    const std::string user = s->dir.path().toStdString() + "/user/";
    std::filesystem::create_directories(user);
    org = msgserver::SmallOrg();
    s->service.AddOrg(org);
    // The host below is given the port of c2n, and the answer of c2n carries the port of the
    // messaging server, so the sign-in reaches im by way of c2n.
    s->c2n.SetAnswer("127.0.0.1", s->im->Port(), 1700000000);
    const tagUserInfo me = org.LocalUser();
    s->host.SetText(QZ_PARAM_USERFOLDER, QZ_Base::Utf8ToUnicode(user));
    s->host.SetText(QZ_PARAM_ACCOUNT, QZ_Base::Utf8ToUnicode(me.account));
    s->host.SetText(QZ_PARAM_PASSWORD, QZ_Base::Utf8ToUnicode("pw-" + me.account));
    s->host.SetPermission(1089, 1);  // the telephone meeting: the phone icon on hover
    s->host.SetPermission(1058, 1);
    tagServerInfo server;
    server.address = u"127.0.0.1";
    server.port = s->c2n.Port();
    s->host.SetServer(server);
    tagUserInfo start;
    start.account = me.account;
    s->host.SetUser(start);
    const std::string path = user + "structural.db";
    {
        CDBManager* store = CDBManager::GetInstance();
        // Works on a copy, which leaves the program folder's database unchanged. copy_file throws
        // if the target exists, which a fresh temporary folder rules out.
        std::filesystem::copy_file(QZ_Base::UnicodeToUtf8(QZ_Base::GetAppPath()) + "db/structural.db", path);
        store->ConnectStructDb(path);
        orgfixture::ApplyDownload(*store, org, path);
        store->CloseStructDb();
    }
    // The factory outlives this function, so it captures the session's heap address, which stays
    // the same when the unique_ptr is returned. Close() clears the factory before the session is
    // freed.
    Session* raw = s.get();
    talkhub::SetModuleWindowFactory([raw](QWidget*) {
        auto w = std::make_unique<talkhub::ModuleWindow>(*raw->module);
        raw->window = w.get();
        return std::unique_ptr<talkhub::IModuleWindow>(std::move(w));
    });
    // The factory dereferences this member, so it has to be set before ShowWnd() asks for a
    // window.
    s->module = std::make_unique<talkhub::TalkhubModule>(&s->host);
    s->module->ShowWnd(nullptr);
    if (signIn) {
        // The braces give the fields not set below defined values; memcpy copies two bytes and no
        // terminator.
        tagModuleMsg m{};
        m.msgId = QZ_IM_LOGIN;
        std::memcpy(m.source, "QZ", 2);
        s->module->DealModuleMsg(&m);
        QElapsedTimer t;
        t.start();
        // Events are handled during the wait, as the sign-in needs them to advance. After 5
        // seconds the code goes on regardless, so a picture is still made.
        while (raw->window->Session().SessionState() != 2 && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The loopback service sends no structure burst: the organisation goes in as it
        // would bring it, and the refresh's last step fills the tree.
        talkhub::org::CDlgDepart* page = raw->window->OrgPage();
        // Only an empty tree is filled, so an organisation that is already there is not loaded
        // twice.
        if (page && page->Tree().topLevelItemCount() == 0) {
            orgfixture::ApplyDownload(*CDBManager::GetInstance(), org, path);
            raw->window->Session().ReloadDepartTree();
        }
        if (page) page->UpdateOnlineCount(0);
    }
    // The grabs in Pane() and PaneAfter() take this size.
    raw->window->resize(260, 520);
    return s;
}

// Takes the session down in order: the module first, while the host and the server it talks to
// still exist, then the server. The window factory and the database instance are shared by the
// whole process, so both are reset for the next picture's session. The database is released before
// the session goes, because the session's temporary folder holds its file.
void Close(std::unique_ptr<Session>& s) {
    s->module->Close();
    s->module->Stop();
    s->module.reset();
    s->im.reset();
    talkhub::SetModuleWindowFactory({});
    CDBManager::ReleaseInstance();
    s.reset();
}

// Wraps finished pixels in a label that depends on no session, so callers may close theirs and
// still return the picture. A null pixmap gives a label of size 0 by 0.
std::unique_ptr<QWidget> Picture(const QPixmap& pixmap) {
    auto frame = std::make_unique<QLabel>();
    frame->setPixmap(pixmap);
    frame->resize(pixmap.size());
    return frame;
}

// Opens a session, grabs its window and closes it again; the returned label holds only the pixels.
// Without a sign-in the tree steps are skipped and the window is grabbed as Open() left it.
std::unique_ptr<QWidget> Pane(bool signIn) {
    orgfixture::Org org;
    std::unique_ptr<Session> s = Open(signIn, org);
    if (signIn)
        if (talkhub::org::CDlgDepart* page = s->window->OrgPage()) {
            // A second department opened as well, and the pointer over a colleague.
            talkhub::org::CTreeDepart& tree = page->Tree();
            // Toggle() would close a department that is already open, so only closed ones are
            // toggled.
            for (int i = 0; i < tree.topLevelItemCount(); ++i)
                if (!tree.topLevelItem(i)->isExpanded()) tree.Toggle(tree.topLevelItem(i));
            s->window->show();
            // Lets the shown window settle its layout, since the row rectangle and the viewport
            // width are read next.
            QCoreApplication::processEvents();
            if (QTreeWidgetItem* own = tree.currentItem()) {
                QTreeWidgetItem* parent = own->parent();
                // Picks a neighbour of the user's own row: child 1 when the user is child 0,
                // otherwise child 0. A user alone in the department, or an item without a parent,
                // falls back to the own row.
                QTreeWidgetItem* other = parent && parent->childCount() > 1 ? parent->child(parent->indexOfChild(own) == 0 ? 1 : 0) : own;
                const QRect row = tree.visualItemRect(other);
                // The pointer is placed 30 pixels from the right edge at the row's middle height:
                // x is 210 in a viewport 240 wide. The event goes straight to the viewport, so no
                // real pointer is needed.
                QMouseEvent move(QEvent::MouseMove, QPointF(tree.viewport()->width() - 30, row.center().y()),
                                 tree.viewport()->mapToGlobal(QPointF(tree.viewport()->width() - 30, row.center().y())),
                                 Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                // sendEvent() returns after the event is handled, so the event may live on the
                // stack and the hover state is set before the grab.
                QCoreApplication::sendEvent(tree.viewport(), &move);
            }
        }
    auto frame = Picture(s->window->grab());
    Close(s);
    return frame;
}

// The signed-in pane after a panel button (1113 the work groups) or in the search view (0).
std::unique_ptr<QWidget> PaneAfter(int command) {
    orgfixture::Org org;
    std::unique_ptr<Session> s = Open(true, org);
    s->window->show();
    if (talkhub::ContactsPane* pane = s->window->Pane()) {
        if (command) pane->OnCommand(command);
        else pane->EnterSearchView();
    }
    // Events posted by the switch of view run before the grab.
    QCoreApplication::processEvents();
    auto frame = Picture(s->window->grab());
    Close(s);
    return frame;
}

// One of the organisation windows of a signed-in session.
std::unique_ptr<QWidget> OrgWindow(const char* which) {
    orgfixture::Org org;
    std::unique_ptr<Session> s = Open(true, org);
    talkhub::org::CDlgDepart* page = s->window->OrgPage();
    // Stays null when no card comes up; Picture() then returns an empty label.
    QPixmap pixmap;
    if (!std::strcmp(which, "card")) {
        tagDEPART_ITEM depart;
        // The card shows the department of the organisation's first member, read back from the
        // database that Open() filled; only the address is set by hand.
        CDBManager::GetInstance()->GetDepartItem(org.members.front().departid, depart);
        depart.address = "1 Harbour Road";
        // A predicate that is never true gives no reason to close the card before it is grabbed.
        page->Cards().SetClosePredicate([] { return false; });
        page->Cards().ShowDepartCard(depart, 100);
        if (auto* card = page->Cards().Card()) {
            QCoreApplication::processEvents();
            pixmap = card->grab();
        }
    } else if (!std::strcmp(which, "loading")) {
        page->ShowLoadingWnd(s->window);
        page->LoadingWnd()->OnStartTimer();
        QElapsedTimer t;  // the first frames of the animation
        t.start();
        while (t.elapsed() < 250) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        pixmap = page->LoadingWnd()->grab();
    } else {
        // Reached for every name other than "card" and "loading". The first row is clicked only if
        // the list has one.
        page->OpenOnlineMembers(0);
        talkhub::org::CDlgOnLineMember& dlg = page->OnlineMembers();
        if (dlg.List()->topLevelItemCount() > 0) dlg.OnRowClick(0);
        QCoreApplication::processEvents();
        pixmap = dlg.grab();
    }
    // The card, the loading window and the member list are reached through the session's page, so
    // the pixmap has to be taken before this call.
    Close(s);
    return Picture(pixmap);
}

// A menu of the organisation tree with the rights of a signed-in user.
std::unique_ptr<QWidget> Menu(talkhub::org::MenuKind kind) {
    talkhub::org::MenuState state;
    state.kind = kind;
    state.smsAllowed = true;
    state.phoneAllowed = true;
    state.commonGroups = {{1, QStringLiteral("Friends")}, {2, QStringLiteral("Project")}};
    std::unique_ptr<QMenu> menu = talkhub::org::BuildOrgMenu(state);
    // A null menu becomes a 10 by 10 pixmap, so the shot still has a widget to return.
    if (!menu) return Picture(QPixmap(10, 10));
    // popup() returns at once, unlike exec(), which would block here until the menu closed.
    menu->popup(QPoint(40, 40));
    QCoreApplication::processEvents();
    auto frame = Picture(menu->grab());
    menu->hide();
    return frame;
}

// The notifier of a colleague's waiting line, as the waiting list fills it.
std::unique_ptr<QWidget> Notifier() {
    // The packet is built in place, with no session or server. Its attributes pass through
    // GetWaitMsgSummary() and CutNotifierText(), so title and text are formed by the module's own
    // code.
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
    // grab() takes the widget at its current size, so the full size is set first.
    n->resize(CTaskbarNotifier::kWidth, CTaskbarNotifier::kHeight);
    // The label keeps a pixmap of its own, because the local view ends with this function.
    auto frame = std::make_unique<QLabel>();
    frame->setPixmap(n->grab());
    frame->resize(n->size());
    return frame;
}

}  // namespace

// The list is built in a callback given to Run(), and its entries are functions, so listing a
// picture here opens no session. Each session picture opens and closes its own, since the window
// factory and the database instance are process-wide and serve one session at a time.
int main(int argc, char** argv) {
    return winshots::Run(argc, argv, QString(), [] {
        // The slash at the end is needed: Open() appends "db/structural.db" directly to this path.
        QZ_Base::SetAppPath(QZ_Base::Utf8ToUnicode(std::string(QZ_WINSHOTS_BIN) + "/"));
        // The skin engine's menus of the language.
        CSkin::GetInstance()->ReloadMenus(QString::fromUtf8(QZ_WINSHOTS_BIN) + "/Languages/default-chs.xml");
        using talkhub::org::MenuKind;
        std::vector<Shot> shots{{"modulewindow", [] { return Pane(false); }},
                                 {"modulewindow_signedin", [] { return Pane(true); }},
                                 {"pane_groups", [] { return PaneAfter(1113); }},
                                 {"pane_search", [] { return PaneAfter(0); }},
                                 {"notifier", [] { return Notifier(); }},
                                 {"departcard", [] { return OrgWindow("card"); }},
                                 {"loadingwnd", [] { return OrgWindow("loading"); }},
                                 {"onlinemembers", [] { return OrgWindow("online"); }},
                                 {"menu_colleague", [] { return Menu(MenuKind::Colleague); }},
                                 {"menu_department", [] { return Menu(MenuKind::Department); }},
                                 {"menu_multiple", [] { return Menu(MenuKind::Multiple); }}};
        // The loop keeps the returned vector alive until it ends, so its elements can be moved
        // out.
        for (auto& shot : HistoryShots()) shots.push_back(std::move(shot));
        for (auto& shot : OrgShots()) shots.push_back(std::move(shot));
        for (auto& shot : ContactShots()) shots.push_back(std::move(shot));
        for (auto& shot : BroadcastShots()) shots.push_back(std::move(shot));
        return shots;
    });
}
