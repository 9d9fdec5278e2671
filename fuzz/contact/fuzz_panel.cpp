// Server packets through the address-book panel: every line of the input is one packet in
// its text form ("<key=value>..."), delivered as module message 3029. The store is a real
// file of a temporary folder, emptied before each input; the host is the test peer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <set>
#include <string_view>

#include <QApplication>
#include <QTemporaryDir>

#include "../FuzzApp.h"
#include "ImKit.h"
#include "contact/ContactDB.h"
#include "contact/ContactModule.h"
#include "contact/ContactWnd.h"

namespace {

struct Peers {
    Peers() {
        host.SetText(1033, (dir.path() + "/").toStdU16String());
        host.SetInt(1042, 1);
        module = std::make_unique<ContactModule>(&host);
        module->ShowWnd(nullptr);
    }
    QTemporaryDir dir;
    imkit::FakeHost host;
    std::unique_ptr<ContactModule> module;
};

Peers& Shared() {
    fuzzapp::App();
    static Peers* peers = new Peers;
    return *peers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Peers& p = Shared();
    CContactWnd* panel = p.module->Panel();
    CContactDBManager::GetInstance()->ClearAllContactData();
    panel->ReloadTree();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        const size_t end = input.find('\n');
        CCmdPacket packet;
        packet.SetString(input.substr(0, end));
        packet.SetXns("XNS_QZ_CONTACT");
        tagModuleMsg m{};
        m.msgId = 3029;
        m.sync = 1;
        m.param2 = reinterpret_cast<intptr_t>(&packet);
        p.module->DealModuleMsg(&m);
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    QCoreApplication::processEvents();  // the end of the drain
    // The tree shows no contact twice.
    std::set<std::u16string> names;
    for (QTreeWidgetItemIterator it(panel->MainTree()); *it; ++it) {
        auto [kind, id] = panel->NameOf(*it);
        if (kind == u"Contact" && !names.insert(kind + u"~" + QString::number(id).toStdU16String()).second)
            __builtin_trap();
    }
    return 0;
}
