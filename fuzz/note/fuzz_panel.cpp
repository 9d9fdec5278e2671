// Server packets through the notes panel: every line of the input is one packet in its text
// form ("<key=value>..."), delivered as module message 3029 in namespace "XNS_NOTE". The store
// is a real file of a temporary folder, emptied before each input but for one note changed
// here and not yet uploaded, which no server packet may remove before it is confirmed.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string_view>

#include <QApplication>
#include <QTemporaryDir>

#include "../FuzzApp.h"
#include "ImKit.h"
#include "note/NoteDB.h"
#include "note/NoteList.h"
#include "note/NoteModule.h"
#include "note/NoteWnd.h"

namespace {

struct Peers {
    Peers() {
        host.SetText(1033, (dir.path() + "/").toStdU16String());
        host.SetInt(1042, 1);
        tagUserInfo sender;
        sender.userid = 5;
        sender.realname = "Lin";
        host.SetImUser(sender);
        module = std::make_unique<CNoteModule>(&host);
        module->ShowWnd(nullptr);
    }
    QTemporaryDir dir;
    imkit::FakeHost host;
    std::unique_ptr<CNoteModule> module;
};

Peers& Shared() {
    fuzzapp::App();
    static Peers* peers = new Peers;
    return *peers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Peers& p = Shared();
    CNoteWnd* panel = p.module->Panel();
    CNoteRemindMgr& store = panel->Remind();
    store.ClearAllNoteData();
    panel->List()->DeleteAllNotes();
    stNoteInfo pending;
    pending.strGUID = u"pending";
    pending.state = 0;
    store.SaveNoteInfo(&pending);
    bool confirmed = false;  // a confirmation makes it the server's, which may then delete it
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        const size_t end = input.find('\n');
        CCmdPacket packet;
        packet.SetString(input.substr(0, end));
        packet.SetXns("XNS_NOTE");
        tagModuleMsg m{};
        m.msgId = 3029;
        m.sync = 1;
        m.param2 = reinterpret_cast<intptr_t>(&packet);
        if (packet.GetCmd() == "UPLOAD_NOTE_OK" && packet.GetAttrib("guid") == "pending") confirmed = true;
        if (p.module->DealModuleMsg(&m) != 1) __builtin_trap();
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    std::list<stNoteInfo> all;
    store.GetNoteInfo(&all);
    bool kept = false;
    for (const stNoteInfo& n : all) {
        if (n.strGUID.empty()) __builtin_trap();  // no row without id
        if (n.strGUID == u"pending") kept = true;
    }
    if (!kept && !confirmed) __builtin_trap();
    for (int row = 0; row < panel->List()->count(); ++row)
        if (!panel->List()->NoteAt(row) && row != panel->List()->ExpandedRow() + 1) __builtin_trap();
    return 0;
}
