/*
 * Sets a store up on newly made message and structure databases and lets a test write small
 * organisations straight into the structure file. The constructor connects and rebuilds the store
 * and leaves the outcome in ok, which a test has to look at before it uses the store. The Add
 * helpers turn rows into bound SQL and pass it to Sql, which opens the peer connection on first
 * use. The store reads the same file through a connection of its own, so it sees what the peer has
 * written.
 */
#pragma once
// Shared set-up of the organisation tests: unkeyed databases (the key only costs time
// here), a fresh store on fresh template databases, and a second connection to look at
// the structure file directly.
#include <gtest/gtest.h>

#include <string>

#include "ImStoreFixture.h"
#include "OrgFixture.h"
#include "qzbase/DBBase.h"
#include "srvlink/DBManager.h"

namespace orgtest {

// Opens the store on fresh databases in a temporary folder; released at the end.
class StoreOnFreshFiles {
public:
    // The old key is kept before it is replaced, so that the destructor can put it back for tests
    // that follow. The replacement has to come before the databases are created and connected.
    StoreOnFreshFiles() : m_savedKey(QZ_Base::GetDatabaseKey()) {
        QZ_Base::SetDatabaseKey("");
        ok = imstore::CreateStoreDatabases(dir.Path(), files);
        store = CDBManager::GetInstance();
        // The chain stops at the first failure: the structure database is not tried when the
        // message one does not open, and the rebuilds run only with both open.
        ok = ok && store->ConnectProDb(files.messages) && store->ConnectStructDb(files.structure);
        if (ok) {
            store->RebuildProDataBase();
            store->RebuildStructDataBase();
        }
    }
    // The store goes first, while the temporary folder still exists; the members are destroyed
    // only after this body.
    ~StoreOnFreshFiles() {
        CDBManager::ReleaseInstance();
        QZ_Base::SetDatabaseKey(m_savedKey);
    }

    // Plain SQL on the structure file through a connection of its own.
    bool Sql(const std::string& sql, const CDBParams& values = {}) {
        return OpenPeer() && peer.ExecuteSql(sql.c_str(), values);
    }
    // -1 stands both for a failed query and for one without rows, so use it for counts and values
    // that cannot be negative.
    int64_t Scalar(const std::string& sql, const CDBParams& values = {}) {
        if (!OpenPeer()) return -1;
        CDBQuery q;
        if (!peer.SelectSql(sql.c_str(), values, q) || q.Eof()) return -1;
        return q.GetIntField(0);
    }

    // Rows written directly, for small hand-made organisations.
    struct DepartRow {
        // An ordinary department points to itself through real; Mirror, Group and Flag redirect
        // it.
        DepartRow(uint32_t id, uint32_t parent) : id(id), parent(parent), real(id) {}
        // Each setter assigns and then returns the row itself, so calls chain: DepartRow(5,
        // 1).Mirror(3).Sort(2) has virtualflag 1, real 3 and sortid 2.
        DepartRow& Name(std::string n) { return name = std::move(n), *this; }
        DepartRow& Mirror(uint32_t of) { return virtualflag = 1, real = of, *this; }
        DepartRow& Group(uint32_t group) { return virtualflag = 2, real = group, *this; }
        DepartRow& Flag(int flag, uint32_t to) { return virtualflag = flag, real = to, *this; }
        DepartRow& State(int s) { return state = s, *this; }
        DepartRow& Sort(int s) { return sortid = s, *this; }
        uint32_t id, parent;
        std::string name;
        int virtualflag = 0;
        uint32_t real;
        int state = 1;
        int sortid = 0;
    };
    // A row without a name is stored under one made from its id, such as D7 for department 7.
    bool AddDepart(const DepartRow& d) {
        return Sql("INSERT INTO department_info (departmentid, departmentname, parentid, sortid, virtualflag, "
                   "realdepartmentid, state) VALUES (?, ?, ?, ?, ?, ?, ?);",
                   {d.id, d.name.empty() ? "D" + std::to_string(d.id) : d.name, d.parent, d.sortid, d.virtualflag,
                    d.real, d.state});
    }
    bool AddRoot(uint32_t id) { return Sql("INSERT INTO department_root (departmentid) VALUES (?);", {id}); }
    struct UserRow {
        UserRow(uint32_t id, std::string account, std::string realname)
            : id(id), account(std::move(account)), realname(std::move(realname)) {}
        UserRow& Status(int s) { return status = s, *this; }
        UserRow& State(int s) { return state = s, *this; }
        UserRow& Visible(int v) { return visible = v, *this; }
        UserRow& Mobile(std::string m) { return mobile = std::move(m), *this; }
        UserRow& Phone(std::string t) { return telephone = std::move(t), *this; }
        UserRow& Pinyin(std::string p) { return pinyin = std::move(p), *this; }
        uint32_t id;
        std::string account, realname;
        int status = 4;
        int state = 1;
        int visible = 1;
        std::string mobile, telephone, pinyin;
    };
    // The e-mail is derived from the account, so users with different accounts have different ones
    // too.
    bool AddUser(const UserRow& u) {
        return Sql("INSERT INTO user_info (userid, account, realname, status, state, visible, mobile, telephone, "
                   "pinyinname, email, sex) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1);",
                   {u.id, u.account, u.realname, u.status, u.state, u.visible, u.mobile, u.telephone, u.pinyin,
                    u.account + "@example.com"});
    }
    bool AddMember(uint32_t depart, uint32_t user, int isdefault = 1, int state = 1, int sortid = 0) {
        return Sql("INSERT INTO department_member (departmentid, userid, sortid, isdefault, state) "
                   "VALUES (?, ?, ?, ?, ?);",
                   {depart, user, sortid, isdefault, state});
    }
    bool AddGroup(uint32_t id, const std::string& name, uint32_t creator, int state = 1) {
        return Sql("INSERT INTO group_info (groupid, groupname, groupcreator, state) VALUES (?, ?, ?, ?);",
                   {id, name, creator, state});
    }
    bool AddGroupMember(uint32_t group, uint32_t user, const std::string& role = "", int type = 0, int state = 1) {
        return Sql("INSERT INTO group_member (groupid, userid, userrole, Type, state) VALUES (?, ?, ?, ?, ?);",
                   {group, user, role, type, state});
    }
    // Signs a user in as the store's local user.
    void SignIn(uint32_t userid, uint32_t departid = 0) {
        // Fields other than the two ids keep the defaults of tagUserInfo.
        tagUserInfo local;
        local.userid = userid;
        local.departid = departid;
        store->SetLocalUserInfo(local);
    }

    // The test's own writes need not survive a power cut.
    bool OpenPeer() {
        return peer.IsOpen() || (peer.Connect(files.structure.c_str()) && peer.ExecuteSql("PRAGMA synchronous = OFF;"));
    }

    // Declared before peer and therefore destroyed after it, so the folder outlives the connection
    // into it.
    imstore::TempFolder dir;
    imstore::StoreFiles files;
    CDBManager* store = nullptr;
    CDBBase peer;
    bool ok = false;

private:
    std::string m_savedKey;
};

}  // namespace orgtest
