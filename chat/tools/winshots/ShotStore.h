#pragma once
// A store of the rendering program's own: the sample organisation in a temporary folder,
// released with the object.
#include <QTemporaryDir>

#include "ImStoreFixture.h"
#include "MemberOrg.h"
#include "qzbase/QZPath.h"
#include "qzui/QZSkin.h"
#include "srvlink/DBManager.h"

class ShotStore {
public:
    ShotStore() {
        // The organisation icons are read from the program folder.
        QZ_Base::SetAppPath((CQZSkin::GetInstance()->m_strAppPath + u'/').toStdU16String());
        imstore::CreateStoreDatabases(folder.path().toStdString(), files);
        CDBManager* db = CDBManager::GetInstance();
        db->ConnectStructDb(files.structure);
        db->ConnectProDb(files.messages);
        orgfixture::ApplyDownload(*db, memberorg::MemberOrg(), files.structure);
    }
    ~ShotStore() { CDBManager::ReleaseInstance(); }
    ShotStore(const ShotStore&) = delete;
    ShotStore& operator=(const ShotStore&) = delete;

    QTemporaryDir folder;
    imstore::StoreFiles files;
};
