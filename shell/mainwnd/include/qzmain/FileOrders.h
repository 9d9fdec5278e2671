#pragma once
// Dropped folders' orders and the user's documents folder: an order makes a folder
// monitored, or copies or moves it into a library folder; one worker performs the queued
// orders one after the other.
#include <QObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class CDBProcess;

namespace qzmain {

struct tagFolderJob {
    bool copy = false;     // copied, else moved
    bool monitor = false;  // a top-level drop: the source becomes a monitored folder
    std::u16string source;
    std::u16string target;  // the library folder it goes into
};

// Performs one order with the store's silent copy and move; a source that is gone is
// logged and dropped. True when done.
bool RunFolderJob(const tagFolderJob& job);

// The file-order queue (1064): orders are appended on the UI thread; Run starts the
// worker when none runs, which takes them in order, a pause after each, and ends when the
// queue is empty. Stop ends the pause and joins the worker.
class CFileOrderQueue {
public:
    using Perform = std::function<bool(const tagFolderJob&)>;
    explicit CFileOrderQueue(Perform perform = RunFolderJob,
                             std::chrono::milliseconds pause = std::chrono::milliseconds(1000));
    ~CFileOrderQueue();
    void Append(tagFolderJob job);
    // True when this call started the worker.
    bool Run();
    void Stop();
    bool Running() const;
    size_t Pending() const;

private:
    void Work();
    Perform m_perform;
    std::chrono::milliseconds m_pause;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<tagFolderJob> m_queue;
    bool m_running = false;
    bool m_stop = false;
    std::thread m_thread;
};

// Makes <user-data folder>/QZ Documents (and its parents), restores its library record or
// registers it as a monitored folder; the folder without its trailing '/', "" on failure.
std::u16string MonitorDocumentsFolder(CDBProcess& store, const std::u16string& userFolder);

// The documents-folder worker: the folder reaches `done` on the receiver's thread.
class CDocumentsFolderWorker {
public:
    CDocumentsFolderWorker(QObject* receiver, std::function<CDBProcess*()> store, std::u16string userFolder,
                           std::function<void(const std::u16string&)> done);
    ~CDocumentsFolderWorker();  // joins

private:
    std::thread m_thread;
};

}  // namespace qzmain
