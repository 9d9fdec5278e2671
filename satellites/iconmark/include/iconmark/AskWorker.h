#pragma once
// Questions asked off the caller's thread: queued to one worker thread that asks the
// overlay client in turn, so the file manager's thread never waits for the socket.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "iconmark/OverlayClient.h"

namespace iconmark {

class CAskWorker {
public:
    // Runs on the worker thread, once per ticket that was not cancelled in time.
    using Callback = std::function<void(uint64_t ticket, bool ok, int state)>;

    explicit CAskWorker(COverlayClient* client = nullptr);
    // Joins the worker; questions still queued are dropped without their callbacks.
    ~CAskWorker();
    CAskWorker(const CAskWorker&) = delete;
    CAskWorker& operator=(const CAskWorker&) = delete;

    // A ticket (never 0) for the question.
    uint64_t AskAsync(const std::u16string& path, Callback callback);
    // True when the callback will not run: the question was still queued (it is never
    // sent) or is being asked now (its answer is dropped). False once its callback began.
    bool Cancel(uint64_t ticket);
    size_t Queued();

private:
    struct Question {
        uint64_t ticket;
        std::u16string path;
        Callback callback;
    };
    void Run();

    COverlayClient* m_client;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Question> m_queue;
    uint64_t m_next = 1;
    uint64_t m_running = 0;
    bool m_runningCancelled = false;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace iconmark
