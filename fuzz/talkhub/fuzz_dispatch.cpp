// Received command packets through the IM module's dispatch: the input is one packet in its
// binary form (u32 big-endian text length + 1, the "<key=value>" text, NUL, data). The
// module window and the host are the test peers; the store is not open, the update notice
// starts nothing.
// Built with the module window, host and link peers of tests/support/imkit.
#include <cstddef>
#include <cstdint>

#include "ImKit.h"
#include "talkhub/IMManager.h"
#include "talkhub/TalkhubModule.h"

namespace {

struct NoLaunch : talkhub::IProgramLauncher {
    bool Launch(const std::string&, const std::string&) override { return false; }
};

struct Peers {
    Peers() {
        talkhub::tagManagerFactories f = imkit::MemoryFactories(link, &chat);
        talkhub::SetManagerFactories(f);
        module = std::make_unique<talkhub::TalkhubModule>(&host);
        window.hasHandle = true;
        manager = std::make_unique<talkhub::CIMManager>(*module, window);
        manager->CreateManagers();
        manager->SetLauncher(std::make_shared<NoLaunch>());
        tagXnsRegistration reg{u"qzcloud", u"XNS_DISK"};
        manager->RegisterXnsModule(&reg);
    }
    imkit::FakeHost host;
    imkit::FakeChatManager chat;
    imkit::SpyWindow window;
    std::shared_ptr<imkit::LinkRecord> link = std::make_shared<imkit::LinkRecord>();
    std::unique_ptr<talkhub::TalkhubModule> module;
    std::unique_ptr<talkhub::CIMManager> manager;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Peers* peers = new Peers;
    if (size > (1u << 20)) return 0;
    CCmdPacket packet(reinterpret_cast<const char*>(data), static_cast<int>(size));
    // Each flag setting of the window once: routed and batched.
    for (int pass = 0; pass < 2; ++pass) {
        peers->window.structureRequested = pass == 1;
        peers->window.rootDownload = false;
        CCmdPacket copy = packet;
        peers->manager->OnRecvCmdPacket(copy, 0, 0);
    }
    return 0;
}
