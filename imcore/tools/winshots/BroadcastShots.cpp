/*
 * Renders the message windows with fixed sample data and returns each as a QLabel that holds a
 * grabbed pixmap, so the dialog can be destroyed before the picture is used. BroadcastShots()
 * pairs a name with a closure, and a scene is built when its closure runs. The scenes share one
 * data set, created on first use, that joins a store, a fake host and a fake engine. Because that
 * engine is shared, scenes that turn on its address book turn it off again before they return.
 */
#include "BroadcastShots.h"

#include <QCoreApplication>
#include <QLabel>

#include "DlgBroadcast.h"
#include "DlgContactSel.h"
#include "DlgLeaveMsg.h"
#include "DlgMobileMsg.h"
#include "DlgMobileMsgStatus.h"
#include "DlgRsvMobileMsg.h"
#include "DlgRsvBroadcast.h"
#include "FakeEngine.h"
#include "ImKit.h"
#include "ImStoreFixture.h"
#include "OrgFixture.h"
#include "msgserver/ImService.h"
#include "skin/TabSheet.h"
#include "srvlink/DBManager.h"

namespace {

// A store with the small organisation; the first user is signed in.
struct BroadcastData {
    // Members are destroyed in reverse order, so the folder declared first goes last.
    imstore::TempFolder folder;
    imstore::StoreFiles files;
    orgfixture::Org org;
    imkit::FakeHost host;
    imkit::FakeEngine engine;

    BroadcastData() {
        CDBManager* store = CDBManager::GetInstance();
        // The database files must exist before the store connects to them. If a step fails, the
        // constructor returns early and engine.store is not set.
        if (!imstore::CreateStoreDatabases(folder.Path(), files) || !store->ConnectProDb(files.messages) ||
            !store->ConnectStructDb(files.structure))
            return;
        // Both databases are rebuilt before ApplyDownload() writes the organisation into them.
        store->RebuildProDataBase();
        store->RebuildStructDataBase();
        org = msgserver::SmallOrg();
        if (!orgfixture::ApplyDownload(*store, org, files.structure)) return;
        engine.store = store;
        engine.ownId = org.LocalUser().userid;
        engine.host = &host;
        // A fixed time, 20 May 2013 09:00 UTC, keeps the pictures the same from run to run. The
        // first message titles below use the same value.
        engine.now = 1369040400;
        host.SetUser(org.LocalUser());
    }
};

// The static is built on the first call and lives until the program ends. The store behind it is a
// single instance, so the scenes must share one data set.
BroadcastData& Data() {
    static BroadcastData data;
    return data;
}

// The events are processed between show() and grab() so that pending layout and paint work is done
// first. The label takes the size the window really has, which can differ from the one asked for
// if the window has a minimum size.
std::unique_ptr<QWidget> Grab(QWidget& w, QSize size) {
    w.resize(size);
    w.show();
    QCoreApplication::processEvents();
    auto label = std::make_unique<QLabel>();
    label->setPixmap(w.grab());
    label->resize(w.size());
    w.hide();
    return label;
}

std::unique_ptr<QWidget> Composer() {
    BroadcastData& d = Data();
    talkhub::org::CDlgBroadcast dlg(d.engine);
    dlg.Create();
    dlg.AddDepartmentTarget(d.org.departs[1].id);
    // Takes the place of the receiver dialog, which would wait for a user. It returns the
    // departments it was given plus users 2 to 4, and true stands for a confirmed choice.
    dlg.SetPicker([&d](const auto& departs, const auto&, const auto&, talkhub::org::CDlgBroadcast::tagPick& out) {
        for (auto& [id, item] : departs) out.departs.push_back(item);
        for (int i = 2; i < 5; ++i) out.users.push_back(d.org.users[i].info);
        return true;
    });
    // Runs the picker set above, so it has to come after SetPicker().
    dlg.OnChooseRecipients();
    dlg.Editor()->setPlainText(
        "The office is closed on Friday for the network upgrade.\nPlease save your work on Thursday evening.");
    return Grab(dlg, dlg.size());
}

// One dialog class serves both pictures: the system form has a title of its own, the other names a
// sender and shows two messages an hour apart (1369044000 - 1369040400 = 3600 seconds).
std::unique_ptr<QWidget> Received(bool system) {
    BroadcastData& d = Data();
    talkhub::history::CDlgRsvBroadcast dlg(d.engine);
    dlg.Create();
    if (system) {
        dlg.SetSystemMessageMode();
        dlg.AppendSystemTitle("Maintenance");
        dlg.AppendBroadcastText("The server restarts at 22:00 tonight./:<hy>http://portal.loopback/maintenance</hy>");
    } else {
        dlg.SetSender(d.org.users[1].info.userid);
        dlg.AppendSenderTitle(1369040400);
        dlg.AppendBroadcastText("The new expense rules apply from June./:<hy>http://portal.loopback/rules</hy>");
        dlg.AppendSenderTitle(1369044000);
        dlg.AppendBroadcastText("Reminder: hand in your expense reports by Friday.");
        // The link code is put together as kind times ten plus sub-kind; a kind of 2 and a
        // sub-kind of 3 would give 23. It is built from the dialog's own constants so that it
        // follows them if they change.
        const UINT code = talkhub::history::CDlgRsvBroadcast::LINK_KIND * 10 + talkhub::history::CDlgRsvBroadcast::LINK_SUB;
        dlg.OnLinkClick(code, 1);
    }
    return Grab(dlg, dlg.size());
}

std::unique_ptr<QWidget> LeaveMsgs() {
    BroadcastData& d = Data();
    talkhub::history::CDlgLeaveMsg dlg(d.engine);
    dlg.Create();
    // Adds one row. The name goes through QString because the item stores UTF-16 while the fixture
    // holds std::string.
    auto add = [&](int32_t cls, uint32_t key, const char* phone, const std::string& name, int32_t count) {
        talkhub::LeaveMsgItem item;
        item.cls = cls, item.key = key, item.keyText = phone, item.count = count;
        item.name = QString::fromStdString(name).toStdU16String();
        dlg.AddLeaveMsgItem(item);
    };
    add(0, d.org.users[1].info.userid, "", d.org.users[1].info.realname, 3);
    add(1, 7001, "", "Sales team", 12);
    add(2, 9001, "", "Temporary group", 2);
    add(3, d.org.users[2].info.userid, "", d.org.users[2].info.realname, 1);
    // This class is identified by its phone text, so the key stays 0; the rows above do the
    // reverse and leave the phone empty.
    add(4, 0, "13800000001", "13800000001", 2);
    // Index 1 is the second row, so the picture shows a selected row among plain ones.
    dlg.List()->topLevelItem(1)->setSelected(true);
    return Grab(dlg, dlg.size());
}

std::unique_ptr<QWidget> SmsReceived() {
    BroadcastData& d = Data();
    talkhub::history::CDlgRsvMobileMsg dlg(d.engine);
    dlg.Create();
    const tagUserInfo& sender = d.org.users[1].info;
    // The callback ignores the number it is given and returns one fixed name. It may hold sender
    // by reference because the data set outlives the dialog.
    dlg.SetNameOf([&sender](const std::string&) { return QString::fromStdString("Dept 100 - " + sender.realname); });
    dlg.SetSenderPhone(sender.mobile);
    dlg.AppendTitle(1369040400);
    dlg.AppendText("Running ten minutes late, start without me.");
    dlg.AppendTitle(1369041000);
    dlg.AppendText("On my way now.");
    return Grab(dlg, dlg.size());
}

// This window is a single shared instance, not a local object. When none is available the scene
// returns an empty label.
std::unique_ptr<QWidget> SmsStatus() {
    BroadcastData& d = Data();
    talkhub::history::CDlgMobileMsgStatus* w = talkhub::history::CDlgMobileMsgStatus::GetInstance();
    if (!w) return std::make_unique<QLabel>();
    w->SetClock([] { return 1369040400u; });
    // The three rows carry the same text but different status codes, 0, 7 and 2, so the picture
    // shows how the codes differ.
    w->AddSmsStatus(0, d.org.users[1].info.mobile, "Meeting at ten");
    w->AddSmsStatus(7, d.org.users[2].info.mobile, "Meeting at ten");
    w->AddSmsStatus(2, "13900000001", "Meeting at ten");
    // The picture must be taken before ReleaseInstance(), after which w may no longer be used. The
    // label has its own pixmap and is not affected.
    auto shot = Grab(*w, w->size());
    talkhub::history::CDlgMobileMsgStatus::ReleaseInstance();
    return shot;
}

// The composer with users, a department and typed numbers; sent or still editing.
std::unique_ptr<QWidget> SmsComposer(bool sent) {
    BroadcastData& d = Data();
    // Set before the dialog is constructed, so the dialog finds the address book on from the
    // start.
    d.engine.addressBook = true;
    talkhub::history::CDlgMobileMsg dlg(d.engine);
    dlg.Create();
    // The empty prompter keeps a message of the dialog from stopping the run to wait for a click.
    dlg.SetPrompter([](QWidget*, const QString&) {});
    std::list<tagUserInfo> users;
    for (int i : {1, 2}) users.push_back(d.org.users[size_t(i)].info);
    dlg.SetUserRecipients(users);
    tagContactInfo contact;
    contact.ulContactID = 7;
    contact.chinesename = "Zhang Wei";
    contact.mobilephone = "13900000077";
    dlg.SetContactRecipients({contact});
    tagDEPART_ITEM depart;
    CDBManager::GetInstance()->GetDepartItem(d.org.departs[0].id, depart);
    dlg.SetDepartRecipients({depart});
    dlg.Numbers()->setText("13700000001,13700000002");
    dlg.Editor()->setPlainText("The meeting moves to room 4 at ten. Please bring the quarterly figures.");
    dlg.resize(450, 323);
    dlg.show();
    // The window is already visible when the message is sent, and Grab() reads its size
    // afterwards, so a size change made by sending would show in the picture.
    if (sent) dlg.SendSms();
    auto shot = Grab(dlg, dlg.size());
    // The engine is shared, so leaving this on would change the scenes that run later.
    d.engine.addressBook = false;
    return shot;
}

// The receiver choice with the address book: the organisation open at the own department,
// two users, a contact and a department chosen.
std::unique_ptr<QWidget> ContactSel(bool personal) {
    BroadcastData& d = Data();
    d.engine.addressBook = true;
    tagContactTypeInfo group;
    group.typeid_ = 3;
    group.typenamechs = "Suppliers";
    d.host.SetContactGroups({group});
    tagContactInfo a, b;
    a.ulContactID = 7, a.chinesename = "Zhang Wei", a.mobilephone = "13900000077", a.sexinfo = "0";
    b.ulContactID = 8, b.chinesename = "Li Na", b.mobilephone = "13900000088", b.sexinfo = "1";
    // The first map finds a contact by its id, the second lists the contacts of a group by the
    // group's id. Both must agree: contacts 7 and 8 are the members of group 3.
    d.host.SetContacts({{7, a}, {8, b}}, {{3, {a, b}}});
    talkhub::org::CDlgContactSel dlg(d.engine);
    dlg.SetPrompter([](QWidget*, const QString&) {});
    std::list<tagUserInfo> users;
    for (int i : {1, 2}) {
        tagUserInfo u = d.org.users[size_t(i)].info;
        // A user without a mobile number gets a made-up one; for i = 1 it is 13800000001. The
        // change is made on a copy, so the fixture keeps its own data.
        if (u.mobile.empty()) u.mobile = "1380000000" + std::to_string(i);
        users.push_back(u);
    }
    tagDEPART_ITEM depart;
    CDBManager::GetInstance()->GetDepartItem(d.org.departs[0].id, depart);
    dlg.SetChosen(users, {a}, {depart});
    dlg.Create();
    dlg.resize(560, 420);
    dlg.show();
    if (personal) {
        dlg.Tabs()->SetCurSel(1);
        // The handler is called by hand, so the page changes whether or not SetCurSel() reports
        // the new tab.
        dlg.OnTabChange();
    }
    auto shot = Grab(dlg, dlg.size());
    d.engine.addressBook = false;
    return shot;
}

}  // namespace

// Scenes with two forms appear twice under different names, with the flag fixed in the closure.
std::vector<winshots::Shot> BroadcastShots() {
    return {{"broadcast_composer", [] { return Composer(); }},
            {"broadcast_received", [] { return Received(false); }},
            {"broadcast_system", [] { return Received(true); }},
            {"leave_messages", [] { return LeaveMsgs(); }},
            {"sms_received", [] { return SmsReceived(); }},
            {"sms_status", [] { return SmsStatus(); }},
            {"sms_composer", [] { return SmsComposer(false); }},
            {"sms_composer_sent", [] { return SmsComposer(true); }},
            {"contact_select", [] { return ContactSel(false); }},
            {"contact_select_personal", [] { return ContactSel(true); }}};
}
