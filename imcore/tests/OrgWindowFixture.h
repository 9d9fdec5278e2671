/*
 * Gives each organisation-window test its own databases and a known set of people, then filters
 * what the windows did. SetUp writes one Org into the structure store and hands the same store to
 * the recording engine, so windows read real rows while their requests pile up in the engine for
 * Msgs and SentCmd to pick out. The database key, the store and the skin live outside the fixture,
 * so TearDown has to put them back before the next test. ManualTimers and the menu helpers stand
 * apart from that path.
 */
#pragma once
// The organisation windows' tests: the offscreen application, the shipped skin and menus of
// the program folder, a real IM store holding a small hand-made organisation, and the
// recording engine.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <map>
#include <vector>

#include "FakeEngine.h"
#include "ImKit.h"
#include "ImStoreFixture.h"
#include "OrgFixture.h"
#include "TalkhubTestSupport.h"
#include "qzbase/DBBase.h"
#include "qzbase/QZText.h"
#include "qzui/CoolMenu.h"
#include "qzui/QZSkin.h"
#include "qzui/SkinEngine.h"
#include "srvlink/DBManager.h"

namespace orgwin {

// Timers that only record; the test fires them.
struct ManualTimers : talkhub::ITimerHost {
    std::map<uint32_t, int> running;
    void SetTimer(uint32_t id, int ms) override { running[id] = ms; }
    void KillTimer(uint32_t id) override { running.erase(id); }
    bool Running(uint32_t id) const { return running.count(id) > 0; }
    // Gives 0 for a timer that is not running, so use Running to tell that apart from a period of
    // 0.
    int Period(uint32_t id) const { return running.count(id) ? running.at(id) : 0; }
};

// Departments: 1 "Company" (root) with 2 "Sales" and 3 "Dev"; 4 "Tools" under 3.
// Users: 10 the local user (Dev), 11 Alice (Sales, online), 12 Bob (Sales, offline),
// 13 Carol (Sales, away, sort 5), 14 Dan (Dev, on a phone: 10), 15 Eve (Tools, online).
inline orgfixture::Org SmallOrg() {
    orgfixture::Org org;
    auto depart = [&](uint32_t id, const char* name, uint32_t parent, uint32_t sort) {
        orgfixture::Department d;
        d.id = id, d.name = name, d.parentid = parent, d.sortid = sort, d.realid = id;
        org.departs.push_back(d);
    };
    depart(1, "Company", 0, 0);
    depart(2, "Sales", 1, 9);
    depart(3, "Dev", 1, 5);
    depart(4, "Tools", 3, 0);
    org.roots = {1};
    // Each call adds one user and exactly one membership. Status is the stored number: in the rows
    // below 0 is online, 1 away, 4 offline and 10 on a phone.
    auto user = [&](uint32_t id, const char* account, const char* name, uint8_t status, uint32_t depart,
                    uint32_t sort) {
        orgfixture::User u;
        u.info.userid = id;
        u.info.account = account;
        u.info.realname = name;
        u.info.status = status;
        u.info.signature = std::string("sig of ") + account;
        org.users.push_back(u);
        org.members.push_back({depart, id, sort, 1, 1});
    };
    user(10, "me", "Me Myself", 0, 3, 0);
    user(11, "alice", "Alice", 0, 2, 0);
    user(12, "bob", "Bob", 4, 2, 0);
    user(13, "carol", "Carol", 1, 2, 5);
    user(14, "dan", "Dan", 10, 3, 0);
    user(15, "eve", "Eve", 0, 4, 0);
    return org;
}

class OrgWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        thtest::App();
        // Saved before the first ASSERT: a fatal failure in SetUp skips the test body, but
        // TearDown still runs and puts this key back.
        m_savedKey = QZ_Base::GetDatabaseKey();
        QZ_Base::SetDatabaseKey("");
        CQZSkin::UnLoadSkin();
        CQZSkin* skin = CQZSkin::GetInstance();
        skin->m_strAppPath = QString::fromUtf8(QZ_TEST_BIN);
        QZ_Base::SetUserFilesPath(QZ_Base::Utf8ToUnicode(folder.Path()));
        skin->LoadSkin();
        CSkin::GetInstance()->ReloadMenus(QString::fromUtf8(QZ_TEST_BIN) + "/Languages/default-en.xml");
        ASSERT_TRUE(imstore::CreateStoreDatabases(folder.Path(), files));
        store = CDBManager::GetInstance();
        ASSERT_TRUE(store->ConnectProDb(files.messages));
        ASSERT_TRUE(store->ConnectStructDb(files.structure));
        store->RebuildProDataBase();
        store->RebuildStructDataBase();
        org = SmallOrg();
        ASSERT_TRUE(orgfixture::ApplyDownload(*store, org, files.structure));
        engine.store = store;
        // Must be the id of the "me" row in SmallOrg.
        engine.ownId = 10;
        engine.host = &host;
        host.SetUser(org.LocalUser());
    }
    void TearDown() override {
        // Runs before the members are destroyed, so the store is let go while the temporary folder
        // still exists.
        CDBManager::ReleaseInstance();
        CQZSkin::UnLoadSkin();
        QZ_Base::SetDatabaseKey(m_savedKey);
    }
    // The messages of one id the engine received.
    std::vector<talkhub::tagEngineMsg> Msgs(uint32_t id) const {
        std::vector<talkhub::tagEngineMsg> out;
        for (auto& m : engine.Messages())
            if (m.id == id) out.push_back(m);
        return out;
    }
    // Compares the command alone. A test that cares about the namespace has to check GetXns
    // itself.
    std::vector<CCmdPacket> SentCmd(const std::string& cmd) const {
        std::vector<CCmdPacket> out;
        for (auto& p : engine.Sent())
            if (p.GetCmd() == cmd) out.push_back(p);
        return out;
    }

    imstore::TempFolder folder;
    imstore::StoreFiles files;
    CDBManager* store = nullptr;
    orgfixture::Org org;
    imkit::FakeHost host;
    imkit::FakeEngine engine;
    ManualTimers timers;

private:
    std::string m_savedKey;
};

// Every action of a menu, sub-menus included, by command.
inline std::vector<QAction*> Actions(const QMenu& menu) {
    std::vector<QAction*> out;
    // An entry that opens a sub-menu is replaced by that menu's entries, at its place: Open, a
    // separator, Add (Family, Clients) gives Open, Family, Clients.
    for (QAction* a : menu.actions()) {
        if (a->menu())
            for (QAction* s : Actions(*a->menu())) out.push_back(s);
        else if (!a->isSeparator())
            out.push_back(a);
    }
    return out;
}
// The first match in that flattened order, or null. The entry that opens a sub-menu is never found
// itself.
inline QAction* Find(const QMenu& menu, unsigned command) {
    for (QAction* a : Actions(menu))
        if (CoolActionCommand(a) == command) return a;
    return nullptr;
}

}  // namespace orgwin
