#pragma once
// The IM store of a generated organisation (two roots, 500 plain departments, one
// department per user) for the organisation benchmarks, with the recording engine on it.
#include <stdexcept>

#include "FakeEngine.h"
#include "ImStoreFixture.h"
#include "OrgFixture.h"
#include "srvlink/DBManager.h"

namespace benchorg {

struct OrgStore {
    explicit OrgStore(uint32_t users) {
        orgfixture::OrgSpec spec;
        spec.roots = 2;
        spec.departs = 500;
        spec.mirrors = 0;
        spec.groupBacked = 0;
        spec.inactive = 0;
        spec.users = users;
        spec.groups = 0;
        spec.secondDepartEvery = 0;
        org = orgfixture::Generate(spec);
        if (!imstore::CreateStoreDatabases(folder.Path(), files)) throw std::runtime_error("databases");
        store = CDBManager::GetInstance();
        if (!store->ConnectProDb(files.messages) || !store->ConnectStructDb(files.structure))
            throw std::runtime_error("connect");
        store->RebuildProDataBase();
        store->RebuildStructDataBase();
        if (!orgfixture::ApplyDownload(*store, org, files.structure)) throw std::runtime_error("download");
        engine.store = store;
        engine.ownId = org.LocalUser().userid;
    }
    imstore::TempFolder folder;
    imstore::StoreFiles files;
    CDBManager* store = nullptr;
    orgfixture::Org org;
    imkit::FakeEngine engine;
};

}  // namespace benchorg
