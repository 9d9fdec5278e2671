/*
 * Builds the data and the signed-in store that the message store tests run on. SetUp creates the
 * databases, fills the structure one through a side connection and then opens the store on the
 * same files. Tests write through the store and check through the side connections, with Durable
 * in between to wait for queued writes.
 */
#include "MsgStoreFixture.h"

#include <future>

#include <cstdio>

namespace msgtest {

std::string UserName(uint32_t n) { return "User " + std::to_string(n); }

// Number 7 gives "13900000007": eight padded digits after the prefix, 11 characters in all.
std::string Mobile(uint32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "139%08u", n);
    return text;
}

// Everything goes into one transaction, so the rows appear together at the commit. User 7, for
// instance, gets sex 1 and status 2. Keep users below kMe, or a generated user would share the
// signed-in user's id.
void GenerateOrganisation(CDBBase& db, uint32_t users) {
    ASSERT_TRUE(db.Begin());
    for (uint32_t n = 1; n <= users; ++n)
        ASSERT_TRUE(db.ExecuteSql("INSERT INTO user_info(userid, account, realname, sex, mobile, status, state, "
                                  "visible) VALUES(?, ?, ?, ?, ?, ?, 1, 1);",
                                  {n, "user" + std::to_string(n), UserName(n), n % 2, Mobile(n), n % 5}));
    ASSERT_TRUE(db.ExecuteSql("INSERT INTO user_info(userid, account, realname, state, visible) "
                              "VALUES(?, 'me', 'Me', 1, 1);",
                              {kMe}));
    for (uint32_t g = 1; g <= kGroups; ++g)
        ASSERT_TRUE(db.ExecuteSql("INSERT INTO group_info(groupid, groupname, groupcreator) VALUES(?, ?, ?);",
                                  {g, "Group " + std::to_string(g), kMe}));
    for (uint32_t d = 1; d <= kDeparts; ++d)
        ASSERT_TRUE(db.ExecuteSql("INSERT INTO department_info(departmentid, departmentname, realdepartmentid) "
                                  "VALUES(?, ?, ?);",
                                  {d, "Depart " + std::to_string(d), d}));
    ASSERT_TRUE(db.Commit());
}

// For example, 3661 gives "2024-01-01 01:01:01".
std::string At(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "2024-01-01 %02d:%02d:%02d", n / 3600, n / 60 % 60, n % 60);
    return text;
}

void MsgStoreTest::SetUp() {
    ASSERT_TRUE(imstore::CreateStoreDatabases(dir.Path(), files));
    ASSERT_TRUE(pro.Connect(files.messages.c_str()));
    ASSERT_TRUE(org.Connect(files.structure.c_str()));
    // Runs before the store connects, so the store opens a structure database that is already
    // filled.
    GenerateOrganisation(org);
    store = CDBManager::GetInstance();
    ASSERT_TRUE(store->ConnectProDb(files.messages));
    ASSERT_TRUE(store->ConnectStructDb(files.structure));
    store->RebuildProDataBase();
    store->RebuildStructDataBase();
    tagUserInfo me;
    me.userid = kMe;
    me.realname = "Me";
    store->SetLocalUserInfo(me);
    // The lambda reads the fixture's now on each call, so a test moves the store's time by
    // assigning to it.
    store->SetClock([this] { return now; });
}

void MsgStoreTest::TearDown() {
    CDBManager::SetTextResolver(nullptr);
    CDBManager::ReleaseInstance();
}

uint32_t MsgStoreTest::Line(tagCmdPacketKey from, tagCmdPacketKey to, int at, uint32_t type,
                            const std::string& text) {
    return store->InsertMsgItem(from, to, At(at), text, type, "Sans", 10, 0, 0, true);
}

int64_t MsgStoreTest::Count(const std::string& sql) {
    // Without this wait the side connection could count before queued lines are written.
    Durable();
    return imstore::ReadInt(pro, sql.c_str());
}

void MsgStoreTest::Durable() {
    std::promise<bool> written;
    // The callback captures the local promise by reference, which holds because get() below blocks
    // until the value is set. A false result fails the test.
    store->WhenDurable([&](bool durable) { written.set_value(durable); });
    ASSERT_TRUE(written.get_future().get());
}

}  // namespace msgtest
