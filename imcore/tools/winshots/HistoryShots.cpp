#include "HistoryShots.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QTemporaryDir>

#include "DlgMsgHistroy.h"
#include "FakeEngine.h"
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
    CMsgHistoryState state;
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
        for (size_t i = 1; i < org.users.size() && i < 5; ++i) {
            const tagUserInfo& u = org.users[i].info;
            for (int n = 0; n < 3; ++n) {
                char when[32];
                std::snprintf(when, sizeof when, "2013-05-%02d 1%d:2%d:00", 20 + static_cast<int>(i), n, n);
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
        QZ_Base::AfxSetServerTime(1370000000, true);  // 31 May 2013
        QZ_Base::StopServerClock();
        ready = true;
    }
};

HistoryData& Data() {
    static HistoryData data;
    return data;
}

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

std::unique_ptr<QWidget> HistoryWindow(bool partner) {
    HistoryData& d = Data();
    CDlgMsgHistroy win(d.state, d.engine);
    win.ShowMsgHistory(1, tagCmdPacketKey(), true);
    win.RangeBox().setCurrentIndex(RANGE_3MONTHS);
    win.Partners().Tree().OnLeftButton(win.Partners().Tree().Category(HK_SINGLE), true);
    if (partner && d.org.users.size() > 1) win.ShowMsgHistory(1, tagCmdPacketKey(d.org.users[1].info.userid), true);
    return Picture(win);
}

}  // namespace

std::vector<winshots::Shot> HistoryShots() {
    return {{"history_list", [] { return HistoryWindow(false); }},
            {"history_partner", [] { return HistoryWindow(true); }}};
}
