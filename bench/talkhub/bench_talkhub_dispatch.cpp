// Packets per second through the IM module's dispatch (a chat line routed to the IM client
// object, a packet relayed to a registered module), each against a bare handler that makes
// the same comparisons and the same calls, in the same run.
#include <benchmark/benchmark.h>

#include <cstring>

#include "ImKit.h"
#include "qzbase/QZText.h"
#include "talkhub/IMManager.h"
#include "talkhub/TalkhubModule.h"

namespace {

// Both sides of the chat-line pair can end in this handler, so the cost of the final call is
// common to them. The packet arrives by value, so each call from BareLine also pays for a copy.
struct CountingClient : imkit::SpyClient {
    void OnMessage(uint32_t sender, CCmdPacket packet) override {
        benchmark::DoNotOptimize(packet);
        // The comparison adds 1 for a nonzero sender and 0 otherwise; DoNotOptimize above keeps
        // the packet from being optimised away.
        count += sender != 0;
    }
    uint64_t count = 0;
};

struct BenchWindow : imkit::SpyWindow {
    talkhub::IIMClient* Client() override { return &counting; }
    CountingClient counting;
};

struct CountingHost : IQZApp {
    int Query(const char*, int, void*, void*) override { return 0; }
    int Set(const char*, int, void*, void*) override { return 0; }
    int SendModuleMsg(tagModuleMsg* msg) override {
        benchmark::DoNotOptimize(msg->param2);
        // The count is raised before the comparison, so the first send already returns 1, while
        // Query and Set return 0.
        return ++count > 0;
    }
    int PostModuleMsg(tagModuleMsg* msg) override { return SendModuleMsg(msg); }
    uint64_t count = 0;
};

// The factories are installed before CreateManagers runs. The host, chat and window are declared
// ahead of the module and manager that are given them, so member destruction would take the
// manager and module down first.
struct Setup {
    Setup() {
        talkhub::tagManagerFactories f = imkit::MemoryFactories(link, &chat);
        talkhub::SetManagerFactories(f);
        module = std::make_unique<talkhub::TalkhubModule>(&host);
        manager = std::make_unique<talkhub::CIMManager>(*module, window);
        manager->CreateManagers();
        // In a map sorted by module name these three come out as contact, note, qzcloud, so a
        // search for XNS_DISK passes two entries before it matches.
        for (auto [m, x] : {std::pair{u"qzcloud", u"XNS_DISK"}, {u"note", u"XNS_NOTE"}, {u"contact", u"XNS_QZ_CONTACT"}}) {
            tagXnsRegistration r{m, x};
            manager->RegisterXnsModule(&r);
        }
    }
    CountingHost host;
    imkit::FakeChatManager chat;
    BenchWindow window;
    std::shared_ptr<imkit::LinkRecord> link = std::make_shared<imkit::LinkRecord>();
    std::unique_ptr<talkhub::TalkhubModule> module;
    std::unique_ptr<talkhub::CIMManager> manager;
};

// Built on the first call and never deleted, so no destructor of it runs at exit. All four
// benchmarks share this one instance.
Setup& S() {
    static Setup* s = new Setup;
    return *s;
}

CCmdPacket Line() {
    CCmdPacket p("XNS_IM", "MESSAGE", 7, 100);
    p.PutAttrib("msg", "hello there, a line of a chat");
    p.PutAttribUL("msgid", 12345);
    return p;
}

// XNS_DISK is absent from kXns and registered to qzcloud in Setup, so BareRelay carries this
// packet through to the host.
CCmdPacket DiskPacket() {
    CCmdPacket p("XNS_DISK", "LIST", 0, 100);
    p.PutAttrib("path", "/projects/2026");
    return p;
}

// The bare handlers: the same reads, comparisons and calls without the module.
const char* const kBatch[] = {"ENTERPRISE_INDEX", "DEPARTMENT_INDEX", "ENTERPRISE_NOTICE", "DEPARTMENT_NOTICE",
                              "DEPART_RELATIONSHIP", "DEPART_ITEM", "DEPART_MEMBER_ITEM", "GROUP_ITEM",
                              "GROUP_MEMBER_ITEM", "USER_ITEM", "UPDATE_STRUCTURE_BEGIN", "UPDATE_STRUCTURE_END",
                              "ROOT_DEPART_ITEM_BEGIN", "ROOT_DEPART_ITEM_END", "UPDATE_USER_STATUS_BEGIN",
                              "UPDATE_USER_STATUS", "UPDATE_USER_STATUS_END"};
// MESSAGE equals none of these, so a chat line costs all nine comparisons before BareLine goes on.
const char* const kImAhead[] = {"LOGIN", "CHANGE_PASSWORD", "LOCAL_NAT_ADDR", "LOCAL_USER_INFO", "SEARCH_FRIEND",
                                "SEARCH_USER_INFO", "LIFE", "MCU_ITEM", "KICK_OUT"};
const char* const kImcAhead[] = {"USER_ITEM", "GROUP_ITEM", "DELETE_GROUP", "USER_DATA"};
const char* const kXns[] = {"XNS_IM", "XNS_GROUP", "XNS_DEPART", "XNS_FS", "XNS_FS_GROUP", "XNS_B2B", "XNS_FILE",
                            "XNS_TEMP_GROUP", "XNS_COMMON_CONTACT", "XNS_LU", "XNS_CONNECT_SERVER"};

// Returns false when the packet must go no further: a batch command while the window reports a
// root download or a requested structure. The |= does not short-circuit, so all 17 names are
// compared for every packet; MESSAGE and LIST match none, and the window's two flags are then not
// read.
bool BareCommon(const std::string& xns, const std::string& cmd, imkit::SpyWindow& w) {
    w.OnAnyPacket();
    bool batch = false;
    for (const char* b : kBatch) batch |= cmd == b;
    if (batch && (w.IsRootDownload() || w.IsStructureRequested())) return false;
    benchmark::DoNotOptimize(xns);
    return true;
}

void BareLine(CCmdPacket& p, BenchWindow& w) {
    const std::string xns = p.GetXns(), cmd = p.GetCmd();
    if (!BareCommon(xns, cmd, w)) return;
    if (xns != "XNS_IM") return;
    for (const char* c : kImAhead)
        if (cmd == c) return;
    // Both strings are read from the packet a second time on purpose of cost: after the XNS_IM
    // check above, this comparison cannot succeed for an unchanged packet.
    const std::string again = p.GetXns(), c2 = p.GetCmd();
    if (again == "XNS_COMMON_CONTACT") return;
    for (const char* c : kImcAhead)
        if (c2 == c) return;
    if (c2 == "MESSAGE") w.Client()->OnMessage(p.GetFromUID(), p);
}

void BareRelay(CCmdPacket& p, BenchWindow& w, CountingHost& host, const std::map<std::u16string, std::u16string>& map) {
    const std::string xns = p.GetXns(), cmd = p.GetCmd();
    if (!BareCommon(xns, cmd, w)) return;
    for (const char* x : kXns)
        if (xns == x) return;
    // The map holds UTF-16 names, so the packet's namespace is converted once, ahead of the loop.
    const std::u16string wide = QZ_Base::Utf8ToUnicode(xns);
    for (auto& [module, ns] : map) {
        if (ns != wide) continue;
        const std::string name = QZ_Base::UnicodeToUtf8(module);
        tagModuleMsg msg{};
        msg.msgId = 3029;
        // At most sizeof(msg.target) - 1 bytes are copied into the zeroed struct, so the last byte
        // stays 0 and ends the string; qzcloud copies 7 bytes, and a longer name would be cut.
        std::memcpy(msg.target, name.data(), std::min(name.size(), sizeof(msg.target) - 1));
        // The packet travels as its address, not as a copy, so it has to outlive the send.
        msg.param2 = reinterpret_cast<intptr_t>(&p);
        host.SendModuleMsg(&msg);
        return;
    }
}

void BM_RoutedLine(benchmark::State& state) {
    CCmdPacket line = Line();
    for (auto _ : state) S().manager->OnRecvCmdPacket(line, 0, 0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoutedLine);

void BM_BaselineRoutedLine(benchmark::State& state) {
    CCmdPacket line = Line();
    for (auto _ : state) BareLine(line, S().window);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselineRoutedLine);

void BM_RelayedPacket(benchmark::State& state) {
    CCmdPacket p = DiskPacket();
    for (auto _ : state) S().manager->OnRecvCmdPacket(p, 0, 0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RelayedPacket);

void BM_BaselineRelayedPacket(benchmark::State& state) {
    CCmdPacket p = DiskPacket();
    // The map is copied once before the loop, which keeps the copy out of the timing.
    const auto map = S().manager->XnsMap();
    for (auto _ : state) BareRelay(p, S().window, S().host, map);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselineRelayedPacket);

}  // namespace
