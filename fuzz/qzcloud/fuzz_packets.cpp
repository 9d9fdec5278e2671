// "XNS_DISK" packets through the router into a real store: the input is one packet in its
// binary form (u32 big-endian text length + 1, the "<key=value>" text, NUL, data).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ImKit.h"
#include "qzmodule/QZHostTypes.h"
#include "qzcloud/QZCloudDB.h"
#include "qzcloud/QZCloudSeverMsgRouter.h"

namespace {

struct Peers {
    Peers() {
        char tmpl[] = "/tmp/qzcloud_fuzz_XXXXXX";
        folder = mkdtemp(tmpl);
        folder += "/";
        QZ_Base::SetDatabaseKey("");
        const std::u16string f(folder.begin(), folder.end());
        host.SetText(1033, f);
        // The host copies the pop-up record during the call.
        host.OnModuleMsg([](tagModuleMsg*) { return 1; });
        db.OpenDatabase(f);
        router = std::make_unique<QZCloudSeverMsgRouter>(&host, &db);
    }
    ~Peers() {
        db.CloseDatabase();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string folder;
    imkit::FakeHost host;
    CQZCloudDB db;
    std::unique_ptr<QZCloudSeverMsgRouter> router;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Peers peers;
    CCmdPacket packet(reinterpret_cast<const char*>(data), static_cast<int>(size));
    packet.SetXns("XNS_DISK");
    peers.router->OnCmdPacket(&packet);
    return 0;
}
