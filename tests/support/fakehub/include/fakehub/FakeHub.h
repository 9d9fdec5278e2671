#pragma once
// Test modules, real libraries loaded by the host: "talkhub" (talkhub.so, the stand-in of
// the IM module) and the plain modules contact.so, note.so and qzcloud.so (which calls
// itself "netdisk", unlike its file). They live in build/tests/modules, never in the
// program folder.
//
// Every module records its calls with the calling thread. Tests drive them through the
// host's Query and Set with the ids below, or, in a program of its own, through the
// environment variable FAKEHUB_SCRIPT (the same words, comma-separated).
//
// Script words of talkhub, what it does on 3128 (sign in):
//   (none)    set "QZ" 1030 with two tabs, report 2135 kind 0 with a sign-in reply, then
//             2129 kind 0 with presence 0
//   download  report 2135 kind 2 first
//   portal    report 2135 kind 1 with a portal sign-in record instead
//   failure   report 2135 kind 3 with a reason text instead
//   refused   with failure: then 2129 kind 0 with presence 4 (a wrong password)
//   silence   report nothing
//   thread    report from a thread of its own instead of the caller's
// On 3129 (offline) it reports 2129 kind 0 with presence 4.
// Any module, word "broadcast-query": on a broadcast, query another module from a thread
// of its own and wait for it.
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakehub {

enum : int {
    kQueryCalls = 9001,     // out: std::vector<Call>
    kSetScript = 9010,      // value: std::string
    kSetSink = 9011,        // value: Sink* (null to stop), shared by several modules
    kSetConsumeEvent = 9012,// value: int QEvent type that PreTranslateMessage consumes (0 none)
    kQueryFilterCount = 9002,// out: int, events offered to PreTranslateMessage
    kQueryQueueDone = 9003, // out: int, queued messages handled
};

struct Call {
    std::string op;  // "Init", "DealModuleMsg", "PostModuleMsg", "Queued", "Stop", ...
    int msgId = 0;
    std::thread::id thread;
};

// One list of "<module>:<op>" entries across modules, in call order.
struct Sink {
    std::mutex lock;
    std::vector<std::string> entries;
    void Add(const std::string& e) {
        std::lock_guard<std::mutex> g(lock);
        entries.push_back(e);
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> g(lock);
        return entries;
    }
};

}  // namespace fakehub
