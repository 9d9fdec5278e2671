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
    StoreOnFreshFiles() : m_savedKey(QZ_Base::GetDatabaseKey()) {
        QZ_Base::SetDatabaseKey("");
        ok = imstore::CreateStoreDatabases(dir.Path(), files);
        store = CDBManager::GetInstance();
        ok = ok && store->ConnectProDb(files.messages) && store->ConnectStructDb(files.structure);
        if (ok) {
            store->RebuildProDataBase();
            store->RebuildStructDataBase();
        }
    }
    ~StoreOnFreshFiles() {
        CDBManager::ReleaseInstance();
        QZ_Base::SetDatabaseKey(m_savedKey);
    }

    // Plain SQL on the structure file through a connection of its own.
    bool Sql(const std::string& sql, const CDBParams& values = {}) {
        if (!peer.IsOpen() && !peer.Connect(files.structure.c_str())) return false;
        return peer.ExecuteSql(sql.c_str(), values);
    }
    int64_t Scalar(const std::string& sql, const CDBParams& values = {}) {
        if (!peer.IsOpen() && !peer.Connect(files.structure.c_str())) return -1;
        CDBQuery q;
        if (!peer.SelectSql(sql.c_str(), values, q) || q.Eof()) return -1;
        return q.GetIntField(0);
    }

    imstore::TempFolder dir;
    imstore::StoreFiles files;
    CDBManager* store = nullptr;
    CDBBase peer;
    bool ok = false;

private:
    std::string m_savedKey;
};

}  // namespace orgtest
