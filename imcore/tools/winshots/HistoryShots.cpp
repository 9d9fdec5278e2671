/*
 * Provides two lists of pictures: HistoryShots() for the message history window and the
 * assistant's button, OrgShots() for the user card, password and user information windows. The
 * history scenes return a label with a grabbed pixmap, while the others return the live window and
 * pass its ownership to the caller. Apart from the button, the scenes share one data set, built on
 * first use, with stored messages, a picture, a received file and a stopped server clock. The
 * history window's state is shared as well, so a scene resets it before returning.
 */
#include "HistoryShots.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextBrowser>

#include "DlgCard.h"
#include "DlgChangePassword.h"
#include "DlgMsgHistroy.h"
#include "DlgUserInfo.h"
#include "skin/TabSheet.h"
#include "FakeEngine.h"
#include "RvsDoctorWnd.h"
#include "ImKit.h"
#include "ImStoreFixture.h"
#include "OrgFixture.h"
#include "msgserver/ImService.h"
#include "qzbase/ServerTime.h"
#include "srvlink/DBManager.h"

namespace {

using namespace talkhub::history;

// A store with a few conversations of the first user, kept for the program's run.
struct HistoryData {
    imstore::TempFolder folder;
    imstore::StoreFiles files;
    orgfixture::Org org;
    imkit::FakeHost host;
    imkit::FakeEngine engine;
    // Outlives the single windows, which is why HistoryWindow() has to reset it at the end.
    CMsgHistoryState state;
    // The two folders stay empty strings unless the organisation has a second user to hold the
    // conversation.
    QString pictures, received;
    bool ready = false;

    HistoryData() {
        CDBManager* store = CDBManager::GetInstance();
        if (!imstore::CreateStoreDatabases(folder.Path(), files) || !store->ConnectProDb(files.messages) ||
            !store->ConnectStructDb(files.structure))
            return;
        store->RebuildProDataBase();
        store->RebuildStructDataBase();
        org = msgserver::SmallOrg();
        if (!orgfixture::ApplyDownload(*store, org, files.structure)) return;
        const tagUserInfo me = org.LocalUser();
        engine.store = store;
        engine.ownId = me.userid;
        engine.host = &host;
        host.SetUser(me);
        host.SetPermission(1084, 1);
        // Starts at 1 to leave out the first user and stops after user 4, so there are at most
        // four conversations of three messages.
        for (size_t i = 1; i < org.users.size() && i < 5; ++i) {
            const tagUserInfo& u = org.users[i].info;
            for (int n = 0; n < 3; ++n) {
                char when[32];
                // For user 1 and message 2 this gives 2013-05-21 12:22:00. The conversations fall
                // on separate days, 21 to 24 May, and the calendar scene relies on the first of
                // them.
                std::snprintf(when, sizeof when, "2013-05-%02d 1%d:2%d:00", 20 + static_cast<int>(i), n, n);
                // The middle message is the signed-in user's own, so its sender and receiver keys
                // are swapped below. The second name stays the partner's in both directions.
                const bool mine = n % 2 == 1;
                store->InsertMsgItemEx(mine ? me.realname : u.realname, u.realname,
                                       tagCmdPacketKey(mine ? me.userid : u.userid),
                                       tagCmdPacketKey(mine ? u.userid : me.userid), when,
                                       n == 0 ? "Good morning, are the figures ready?"
                                              : n == 1 ? "Almost, I will send them after lunch."
                                                       : "Thank you, that works for me.",
                                       1, "Arial", 10, 0, 0, false);
            }
        }
        // A picture and a received file in the partner's conversation.
        if (org.users.size() > 1) {
            pictures = QString::fromStdString(folder.Path()) + QStringLiteral("/image_cache");
            received = QString::fromStdString(folder.Path()) + QStringLiteral("/received");
            QDir().mkpath(pictures);
            QDir().mkpath(received);
            QImage chart(160, 90, QImage::Format_RGB32);
            chart.fill(QColor(0xFF, 0xFF, 0xFF));
            QPainter p(&chart);
            p.setPen(QColor(0x44, 0x55, 0x66));
            p.drawRect(0, 0, 159, 89);
            const int bars[] = {30, 55, 42, 70};
            // The bars start at x = 20, 54, 88 and 122 and the last ends at 144, inside the 160
            // pixel image. Subtracting the height from 80 makes them stand on one base line; the
            // tallest, 70, starts at y = 10.
            for (int i = 0; i < 4; ++i) p.fillRect(20 + i * 34, 80 - bars[i], 22, bars[i], QColor(0x3B, 0x82, 0xD8));
            // Ends the painting before the image is saved, so that no painter is still active on
            // it.
            p.end();
            chart.save(pictures + QStringLiteral("/figures.jpg"), "JPEG");
            QFile report(received + QStringLiteral("/figures-may.xlsx"));
            if (report.open(QIODevice::WriteOnly)) report.write("figures");
            const tagUserInfo& u = org.users[1].info;
            // The mark holds a bare file name, which must match the picture saved above;
            // HistoryWindow() gives the window the folder. At 13:30 the message comes after the
            // 12:22 one of the same day.
            store->InsertMsgItemEx(u.realname, u.realname, tagCmdPacketKey(u.userid), tagCmdPacketKey(me.userid),
                                   "2013-05-21 13:30:00", "Here is the chart: /:<bo>figures.jpg</bo>", 1, "Arial", 10,
                                   0, 0, false);
            // This mark also has the name without a folder, and it must match the file written to
            // the received folder.
            store->InsertMsgItemEx(u.realname, u.realname, tagCmdPacketKey(u.userid), tagCmdPacketKey(me.userid),
                                   "2013-05-21 13:31:00", "/:<sys>figures-may.xlsx /:<fo>figures-may.xlsx</fo></sys>", 1,
                                   "Arial", 10, 0, 0, false);
        }
        QZ_Base::AfxSetServerTime(1370000000, true);  // 31 May 2013
        // With the clock stopped at the time just set, the May messages stay inside the
        // three-month range on whatever day the pictures are made.
        QZ_Base::StopServerClock();
        ready = true;
    }
};

HistoryData& Data() {
    static HistoryData data;
    return data;
}

// Uses one fixed size, so the history pictures can be compared with each other. Events are
// processed before the grab so that the layout has settled.
std::unique_ptr<QWidget> Picture(QWidget& w) {
    w.resize(780, 560);
    w.show();
    QCoreApplication::processEvents();
    auto label = std::make_unique<QLabel>();
    label->setPixmap(w.grab());
    label->resize(w.size());
    w.hide();
    return label;
}

// The portal's page as a plain HTML view, standing in for the browser control.
struct PortalPage : IHistoryWebView {
    // The parent widget owns the view and deletes it; this struct keeps a plain pointer.
    explicit PortalPage(QWidget* parent) : view(new QTextBrowser(parent)) {}
    QWidget* Widget() override { return view; }
    // The address is ignored and the same page is shown, so the picture needs no network.
    void Navigate2(const QString&) override {
        view->setHtml(QStringLiteral(
            "<h3 style='color:#1f3f66'>Work group: Sales team</h3>"
            "<p><b style='color:#2a5a9a'>Alice Chen - 2013-05-30 10:00:00</b><br>The figures are on the shared disk.</p>"
            "<p><b style='color:#2a5a9a'>Bob Li - 2013-05-30 10:02:13</b><br>Thanks, I will check them today.</p>"
            "<p style='color:#555'>Page 1 of 1</p>"));
    }
    void CopySelection() override {}
    void AddScriptMethod(const QString&, std::function<void()>) override {}
    QTextBrowser* view;
};

enum class Mode { List, Partner, Calendar, Web };

std::unique_ptr<QWidget> HistoryWindow(Mode mode) {
    HistoryData& d = Data();
    // The factory is a shared setting, so it is set before the window is constructed and cleared
    // straight after. The other modes run without it.
    if (mode == Mode::Web)
        SetHistoryWebViewFactory([](QWidget* parent) { return std::make_unique<PortalPage>(parent); });
    CDlgMsgHistroy win(d.state, d.engine);
    SetHistoryWebViewFactory(nullptr);
    win.Create();
    win.MsgPage().SetPictureFolder(d.pictures);
    win.MsgPage().SetFileFolder(d.received);
    // An empty key opens the window with no partner chosen; the modes other than List choose one
    // further down.
    win.ShowMsgHistory(1, tagCmdPacketKey(), true);
    win.RangeBox().setCurrentIndex(RANGE_3MONTHS);
    win.Partners().Tree().OnLeftButton(win.Partners().Tree().Category(HK_SINGLE), true);
    // Without a second user there is no conversation to open, and the window stays on the list.
    if (mode != Mode::List && d.org.users.size() > 1)
        win.ShowMsgHistory(1, tagCmdPacketKey(d.org.users[1].info.userid), true);
    if (mode == Mode::Calendar) {
        // 21 May 2013 is the day of user 1's messages, including the picture and the file, so the
        // chosen day is not empty.
        win.MsgPage().Calendar().setSelectedDate(QDate(2013, 5, 21));
        win.MsgPage().OnCalendarButton();
    }
    if (mode == Mode::Web) win.ToggleWebMode();
    auto picture = Picture(win);
    // Put back for the next window, which gets the same state object and would otherwise start in
    // the mode left by this one.
    d.state.web = false;
    d.state.local = true;
    return picture;
}

// The user card of a colleague as the signed-in user sees it.
std::unique_ptr<QWidget> UserCard() {
    HistoryData& d = Data();
    // Works on a copy, so the details filled in below do not reach the fixture. If there is no
    // second user, the signed-in user's data is shown.
    tagUserInfo user = d.org.users.size() > 1 ? d.org.users[1].info : d.org.LocalUser();
    user.position = "Sales manager";
    user.telephone = "010-6543 2100";
    user.mobile = "139 0000 1234";
    user.email = user.account + "@example.com";
    user.depart = "Sales";
    user.status = 0;
    user.signature = "Figures by Friday, questions any time.";
    QWidget* card = talkhub::org::MakeUserCardWindow(d.engine, user, nullptr);
    // The function returns a plain QWidget pointer, so this cast is valid as long as the window it
    // makes is a CDlgCard.
    static_cast<talkhub::org::CDlgCard*>(card)->SetClosePredicate([] { return false; });
    // The returned unique_ptr owns the card, so the card must not delete itself when it is closed.
    card->setAttribute(Qt::WA_DeleteOnClose, false);
    return std::unique_ptr<QWidget>(card);
}

std::unique_ptr<QWidget> ChangePassword() {
    HistoryData& d = Data();
    // The callback stands in for the real password change: it reports success and changes nothing.
    auto dlg = std::make_unique<talkhub::org::CDlgChangePassword>(
        d.engine, [](const std::string&, const std::string&) { return true; });
    dlg->Create();
    dlg->Edit(talkhub::org::CDlgChangePassword::IDC_OLD)->setText(QStringLiteral("secret"));
    return dlg;
}

std::unique_ptr<QWidget> UserInfo(int tab = 0) {
    HistoryData& d = Data();
    tagUserInfo user = d.org.users.size() > 1 ? d.org.users[1].info : d.org.LocalUser();
    user.position = "Sales manager";
    user.nativeplace = "Hangzhou";
    user.birthday = 44000;
    user.homepage = "http://intranet.example.com/~sales";
    user.signature = "Figures by Friday && questions any time.";
    user.email = "sales@example.com";
    user.telephone = "0571-8800 1234";
    user.shortno = "6612";
    user.mobile = "139 0000 1111";
    auto dlg = std::make_unique<talkhub::org::CDlgUserInfo>(d.engine);
    dlg->Create();
    dlg->SetUserInfo(user);
    // The tab is chosen after Create() and SetUserInfo(), when the pages exist and hold the user's
    // data. OrgShots() uses 0, 1 and 2.
    dlg->Tabs()->SetCurSel(tab);
    return dlg;
}

}  // namespace

// These scenes are not grabbed here, so the windows have to stay valid after the closure returns;
// that is why they are made on the heap.
std::vector<winshots::Shot> OrgShots() {
    return {{"org_usercard", [] { return UserCard(); }},
            {"org_changepassword", [] { return ChangePassword(); }},
            {"org_userinfo", [] { return UserInfo(); }},
            {"org_userinfo_contact", [] { return UserInfo(1); }},
            {"org_userinfo_picture", [] { return UserInfo(2); }}};
}

// The knowledge assistant's button, without a knowledge base to load from.
std::unique_ptr<QWidget> RvsDoctor() {
    // An empty host and a null parent are enough, because the picture shows the button alone.
    auto w = std::make_unique<CRvsDoctorWnd>(tagDoctorHost{}, nullptr);
    w->setGeometry(100, 80, 93, 23);
    return w;
}

// The four history pictures run the same function and differ in the mode they pass.
std::vector<winshots::Shot> HistoryShots() {
    return {{"rvs_doctor", [] { return RvsDoctor(); }},
            {"history_list", [] { return HistoryWindow(Mode::List); }},
            {"history_partner", [] { return HistoryWindow(Mode::Partner); }},
            {"history_calendar", [] { return HistoryWindow(Mode::Calendar); }},
            {"history_web", [] { return HistoryWindow(Mode::Web); }}};
}
