#pragma once
// Store writes of the chat windows that run off the UI thread. Each job runs on a thread of
// its own; the chat manager waits for the jobs still running when it goes, and the library
// at the latest when it is unloaded, so no job outlives the store or the log it writes to.
#include <cstddef>
#include <functional>

namespace chatmsg {

void RunStoreJob(std::function<void()> job);
// Waits for every job started so far.
void WaitStoreJobs();
size_t RunningStoreJobs();

}  // namespace chatmsg
