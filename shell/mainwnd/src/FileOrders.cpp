// File orders of dropped folders and the user's documents folder.
#include "qzmain/FileOrders.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include "global/DBProcess.h"
#include "global/FileProcess.h"
#include "qzbase/QZText.h"

#include "MainHelpers.h"

namespace qzmain {

using qzshell::Log;

namespace {
std::string U8(const std::u16string& s) { return QZ_Base::UnicodeToUtf8(s); }
QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }
// The size check keeps the root "/" from becoming an empty path.
std::u16string WithoutSlash(std::u16string p) {
    while (p.size() > 1 && p.back() == u'/') p.pop_back();
    return p;
}
}  // namespace

// Carries out one order: monitor, copy or move. The monitor flag is tested first and wins over
// copy; the result is that of the file call.
bool RunFolderJob(const tagFolderJob& job) {
    const QFileInfo source(Q(job.source));
    // exists() follows links, so a link whose target is gone needs the second test to count as
    // present.
    if (!source.exists() && !source.isSymLink()) {
        Log().error("RunFolderJob: %s is gone; the order is dropped", U8(job.source).c_str());
        return false;
    }
    CFileProcess files;
    if (job.monitor) {
        Log().notice("添加监控目录:%s", U8(job.source).c_str());
        return files.MonitorOneFolder(WithoutSlash(job.source), true) != 0;
    }
    // The folder goes inside the target under its own name: /home/a/Photos into /data/ gives
    // /data/Photos.
    const std::u16string into = WithoutSlash(job.target) + u"/" + source.fileName().toStdU16String();
    if (job.copy) {
        Log().notice("复制目录 %s 到 %s 目录下", U8(job.source).c_str(), U8(job.target).c_str());
        return files.gCopyFile(into, WithoutSlash(job.source), true, false);
    }
    Log().notice("剪切目录 %s 到 %s 目录下", U8(job.source).c_str(), U8(job.target).c_str());
    return files.gMoveFile(into, WithoutSlash(job.source), true);
}

CFileOrderQueue::CFileOrderQueue(Perform perform, std::chrono::milliseconds pause)
    : m_perform(std::move(perform)), m_pause(pause) {}

CFileOrderQueue::~CFileOrderQueue() { Stop(); }

// Only queues the job. A running worker picks it up by itself; otherwise Run() has to be called.
void CFileOrderQueue::Append(tagFolderJob job) {
    std::lock_guard<std::mutex> g(m_lock);
    m_queue.push_back(std::move(job));
}

// Returns false while a worker is active or once Stop() was called, as m_stop is not cleared
// again.
bool CFileOrderQueue::Run() {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_running || m_stop) return false;
    // A worker that ended is joined before the next starts.
    if (m_thread.joinable()) m_thread.join();
    m_running = true;
    m_thread = std::thread([this] { Work(); });
    return true;
}

// Lets the job in progress finish and leaves the remaining ones in the queue. Must not be called
// from the perform callback, since a thread cannot join itself.
void CFileOrderQueue::Stop() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    // Joined after the lock is released, because Work() needs the lock to see m_stop and end.
    if (m_thread.joinable()) m_thread.join();
}

bool CFileOrderQueue::Running() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_running;
}

size_t CFileOrderQueue::Pending() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_queue.size();
}

void CFileOrderQueue::Work() {
    for (;;) {
        tagFolderJob job;
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_queue.empty() || m_stop) {
                // Cleared under the lock, in the same step that finds the queue empty, so a job
                // appended later finds Run() ready to start a new worker. The ending thread takes
                // the lock no more, which lets Run() join it while holding the lock.
                m_running = false;
                return;
            }
            // Copied and left at the front until done, so Pending() counts the job in progress
            // too.
            job = m_queue.front();
        }
        // Performed without the lock: the UI thread keeps appending.
        if (m_perform) m_perform(job);
        std::unique_lock<std::mutex> g(m_lock);
        m_queue.pop_front();
        // The pause gives up the lock, and Stop() cuts it short. It also follows the last job, so
        // Running() stays true until it ends.
        m_wake.wait_for(g, m_pause, [this] { return m_stop; });
    }
}

// Returns the folder's path, or an empty string when it cannot be created. Safe to repeat: the
// monitor entry is inserted only when the folder is not yet on a monitored path.
std::u16string MonitorDocumentsFolder(CDBProcess& store, const std::u16string& userFolder) {
    const QString path = QDir(Q(userFolder)).filePath(QStringLiteral("QZ Documents"));
    if (!QDir().mkpath(path)) {
        Log().error("MonitorDocumentsFolder: %s cannot be made", path.toUtf8().constData());
        return std::u16string();
    }
    const std::u16string folder = WithoutSlash(path.toStdU16String());
    const size_t slash = folder.find_last_of(u'/');
    const std::u16string name = folder.substr(slash + 1);
    // "/home/a/QZ Documents" splits into "QZ Documents" and "/home/a"; a folder directly under the
    // root gets "/" instead of an empty parent.
    const std::u16string parent = slash == 0 ? std::u16string(u"/") : folder.substr(0, slash);
    const std::u16string id = store.GetFolderIDByFolerNameAndPath(name, parent);
    // Both an empty id and "0" count as no stored folder.
    if (!id.empty() && id != u"0") {
        store.SetOneFolderMonitorStatus(id, u"2");
        store.RestoreFolderByFolderID(id);
    }
    if (!store.IsFolderInMonitorPath(folder)) store.InsertMonitorFolder(u"0", name, parent, u"");
    return folder;
}

// The store is fetched and used on the worker thread. Without a store, done still gets a call,
// with an empty path.
CDocumentsFolderWorker::CDocumentsFolderWorker(QObject* receiver, std::function<CDBProcess*()> store,
                                               std::u16string userFolder,
                                               std::function<void(const std::u16string&)> done) {
    QPointer<QObject> to(receiver);
    m_thread = std::thread([to, store = std::move(store), userFolder = std::move(userFolder), done = std::move(done)] {
        CDBProcess* s = store ? store() : nullptr;
        const std::u16string folder = s ? MonitorDocumentsFolder(*s, userFolder) : std::u16string();
        // Handed over by value on the receiver's thread.
        if (to) QMetaObject::invokeMethod(to.data(), [done, folder] { if (done) done(folder); }, Qt::QueuedConnection);
    });
}

CDocumentsFolderWorker::~CDocumentsFolderWorker() {
    // Blocks until the store work is over. A call already queued carries its own copies and does
    // not need this object.
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace qzmain
