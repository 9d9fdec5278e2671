// The exports of qzcloud.so.
#include "qzcloud/CloudRecords.h"
#include "qzcloud/Delegate.h"
#include "qzcloud/QZCloudDB.h"
#include "qzcloud/QZCloudMoudle.h"
#include "qzcloud/QZCloudSeverMsgRouter.h"

void InstallDesktopOpener();
void InstallShellNotifier();
void InstallDiskWindowFactory();

namespace {
// The opaque handle of CreateDateInterfaceObj: one object for the process.
struct CDataInterface {};
}  // namespace

extern "C" {

__attribute__((visibility("default"))) IQZModule* GetModule(IQZApp* host) {
    // The opener and the notifier are function-local statics, so a repeated GetModule registers
    // the same objects again, and an opener that is already set stays in place.
    InstallDesktopOpener();
    InstallShellNotifier();
    InstallDiskWindowFactory();
    return QZCloudMoudle::GetInstance(host);
}

__attribute__((visibility("default"))) bool AddMyCloudFileDataNotify(DataNotify* listener) {
    if (!listener) return false;
    auto* db = CQZCloudDB::GetInstance();
    // A zero from AddListener comes back as false, and so does a missing database.
    return db && db->AddListener(CDelegate<DataNotify, tagCloudNotify>(listener, &DataNotify::OnDataNotify)) != 0;
}

__attribute__((visibility("default"))) bool AddWebDataNotify(DataNotify* listener) {
    if (!listener) return false;
    auto* router = QZCloudSeverMsgRouter::GetInstance();
    return router &&
           router->RequestList().Add(CDelegate<DataNotify, tagCloudNotify>(listener, &DataNotify::OnDataNotify)) != 0;
}

__attribute__((visibility("default"))) void* CreateDateInterfaceObj() {
    // The handle carries no data. Each call returns the same address, and since the object is
    // static, a caller must not free it.
    static CDataInterface object;
    return &object;
}
}
