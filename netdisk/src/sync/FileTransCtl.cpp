/*
 * Works through batches of downloads and uploads with two threads. Run asks for the files of a
 * snapshot of the batches and keeps the number in flight below a limit; transfer events come back
 * through OnTransEvent, and the finisher thread turns the outcomes into results. Result takes a
 * file out of its batch and, with the last one gone, reports the batch as ended. m_lock guards the
 * batches, indexes and flights, m_doneLock the queue of outcomes, and listeners are notified with
 * neither held. Files added after StartSynFileTran are asked for after the next start.
 */
#include "qzcloud/FileTransCtl.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "qzbase/CmdPacket.h"
#include "qzcloud/QZCloudSeverMsgRouter.h"
#include "qzplatform/Dispatcher.h"
#include "service/CloudLog.h"

namespace {
CAppLog& Log() { return CloudLog(); }
constexpr uint32_t kCancelDownloadMsg = 3039;

// Carries a number in the pointer field of a notification. The receiver converts it back and must
// not dereference it.
const void* AsItem(uint32_t value) { return reinterpret_cast<const void*>(uintptr_t(value)); }
}  // namespace

CFileTransCtl::CFileTransCtl() = default;

CFileTransCtl::~CFileTransCtl() { Detach(); }

// The order matters: first nothing more is asked for, then no more events are listened to, and
// then StopFinisher works off the queued outcomes, which still go through Result. A second call,
// as from the destructor, finds the token cleared and the threads joined.
void CFileTransCtl::Detach() {
    StopSynFileTran();
    if (m_trans && m_transToken) m_trans->Listeners().Remove(m_transToken);
    StopFinisher();
    m_transToken = 0;
    m_trans = nullptr;
    m_ui = nullptr;
}

void CFileTransCtl::Init(QZCloudFileTrans* trans, QZCloudSeverMsgRouter* router, qzplat::IDispatcher* ui) {
    Log().debug("CFileTransCtl init");
    m_trans = trans;
    m_router = router;
    m_ui = ui;
    // Started before the listener is added, so that the first event finds the finisher running;
    // otherwise Queue would run Result on the event's own thread.
    StartFinisher();
    if (m_trans)
        m_transToken = m_trans->Listeners().Add(CDelegate<CFileTransCtl, tagCloudNotify>(this, &CFileTransCtl::OnTransEvent));
    if (m_ui)
        m_ui->SetHandler([this](uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
            if (msg == kCreateDownloadMsg) {
                // The message owns a heap copy made by Request or SetDownLoadInfo; from here it is
                // freed on each way out.
                std::unique_ptr<tagCloudDownloadInfo> item(reinterpret_cast<tagCloudDownloadInfo*>(l));
                if (!item) return 0;
                if (!m_trans || !m_trans->CreateDownloadDiskFile(*item)) {
                    Log().error("SetDownLoadInfo CreateDiskDownLoadFile failed path=%s", LoggedName(item->path).c_str());
                    Queue(item->id, item->path, false);
                }
                return 1;
            }
            // CheckGrants posts this with the channel number in w.
            if (msg == kCancelDownloadMsg && m_trans) m_trans->CloseDownLoadFile(uint32_t(w), false);
            return 0;
        });
}

// The notification lives on this stack, and a path passed in item or extra belongs to the caller,
// so a listener must copy what it wants to keep.
void CFileTransCtl::Report(int code, const void* item, intptr_t extra) {
    tagCloudNotify n;
    n.code = code;
    n.item = item;
    n.extra = extra;
    m_listeners.Notify(&n);
}

// Merges into the waiting batch of the same key or appends a new one. If no file is accepted for a
// new batch, it stays with left at 0, and the next Run reports it as ended with code 0.
void CFileTransCtl::AddSynFiletran(tagSyncBatch batch) {
    Log().debug("AddSynFiletran calleraddr=%u", batch.key);
    std::lock_guard<std::mutex> g(m_lock);
    auto it = std::find_if(m_batches.begin(), m_batches.end(), [&](const Pending& p) { return p.batch.key == batch.key; });
    // Slots keep this iterator, so a batch must stay where it is when others are added or erased.
    if (it == m_batches.end()) it = m_batches.insert(m_batches.end(), Pending{tagSyncBatch{batch.key, {}, {}}, 0});
    // A file already waiting (in this batch or another) keeps its one place.
    auto& into = it->batch;
    for (auto& d : batch.downloads) {
        // The slot records the position the file is about to get: with two downloads held, the
        // next one has at = 2. Finished files therefore stay in the vectors, and left, not the
        // vector size, tells how many still wait.
        if (!m_index.emplace(d.path, Slot{it, true, into.downloads.size()}).second) continue;
        m_targets.insert(d.extra);
        into.downloads.push_back(std::move(d));
        ++it->left;
    }
    for (auto& u : batch.uploads) {
        if (!m_index.emplace(u.path, Slot{it, false, into.uploads.size()}).second) continue;
        into.uploads.push_back(std::move(u));
        ++it->left;
    }
}

size_t CFileTransCtl::BatchCount() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_batches.size();
}

// Covers waiting files, files in flight and the final targets of waiting downloads, whose transfer
// path may differ from the target.
bool CFileTransCtl::HasPath(const std::string& path) {
    std::lock_guard<std::mutex> g(m_lock);
    return m_index.count(path) || m_flights.count(path) || m_targets.count(path);
}

int CFileTransCtl::InFlight() {
    std::lock_guard<std::mutex> g(m_lock);
    return int(m_flights.size());
}

// Joins the previous worker first, then takes a fresh snapshot, which brings in batches added
// since. Files still in flight from the earlier run are passed over in Request.
void CFileTransCtl::StartSynFileTran() {
    StopSynFileTran();
    Log().debug("StartSynFileTran");
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = false;
    }
    m_thread = std::thread([this] { Run(); });
}

// Ends the asking only: batches and flights stay, and outcomes of files already asked for still
// reach Result.
void CFileTransCtl::StopSynFileTran() {
    Log().debug("StopSynFileTran");
    {
        // Set under the lock, so that a waiter cannot check the flag, miss the notification and
        // then sleep.
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    // On the worker thread itself a join would wait for its own end; there the flag alone ends
    // Run.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

bool CFileTransCtl::Stopping() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_stop;
}

// Returns false when stopping. The slot is not reserved: this holds because the one worker that
// waits here is also the one that adds flights.
bool CFileTransCtl::WaitSlot() {
    std::unique_lock<std::mutex> g(m_lock);
    m_wake.wait(g, [this] { return m_stop || m_flights.size() < size_t(kMaxInFlight); });
    return !m_stop;
}

void CFileTransCtl::Run() {
    // Copied so that the lock is not held while files are asked for; Result and AddSynFiletran
    // change the batches meanwhile.
    std::list<tagSyncBatch> copy;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (const auto& p : m_batches) {
            copy.push_back(tagSyncBatch{p.batch.key, {}, {}});
            // Goes into the copy as an empty batch, which the loop below ends and reports.
            if (p.left == 0) continue;
            // Only the files still waiting.
            for (const auto& d : p.batch.downloads)
                if (m_index.count(d.path)) copy.back().downloads.push_back(d);
            for (const auto& u : p.batch.uploads)
                if (m_index.count(u.path)) copy.back().uploads.push_back(u);
        }
    }
    for (const auto& batch : copy) {
        if (Stopping()) return;
        if (batch.downloads.empty() && batch.uploads.empty()) {
            bool removed = false;
            {
                // Checked again, since files may have been merged in after the snapshot or Result
                // may have ended the batch already. Whichever side erases the batch reports it, so
                // its end is reported once.
                std::lock_guard<std::mutex> g(m_lock);
                for (auto it = m_batches.begin(); it != m_batches.end(); ++it)
                    if (it->batch.key == batch.key && it->left == 0) {
                        m_batches.erase(it);
                        removed = true;
                        break;
                    }
            }
            if (!removed) continue;
            Log().debug("no file to tran return RESULT_SYN_OVER_OK");
            Report(0, AsItem(batch.key), 0);
            continue;
        }
        for (const auto& d : batch.downloads) {
            if (!WaitSlot()) return;
            Log().debug("DoSynFiletran CreateDiskDownLoadFile");
            Request(&d, nullptr);
        }
        for (const auto& u : batch.uploads) {
            if (!WaitSlot()) return;
            Log().debug("DoSynFiletran ReqAddFile");
            Request(nullptr, &u);
        }
    }
    // Until every requested file has a result, files never granted are failed in turn.
    std::unique_lock<std::mutex> g(m_lock);
    while (!m_stop && !m_flights.empty()) {
        m_wake.wait_for(g, std::chrono::milliseconds(100));
        // CheckGrants takes m_lock itself and calls listeners through Result, so the lock must be
        // let go here.
        g.unlock();
        CheckGrants();
        g.lock();
    }
}

// Expects exactly one of the two pointers. The file becomes a flight before it is sent, because
// its result may arrive before the call returns; added afterwards, the flight would stay and hold
// a slot.
void CFileTransCtl::Request(const tagCloudDownloadInfo* down, const tagCloudAddFileInfo* up) {
    const std::string& path = down ? down->path : up->path;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Asked already (an earlier cycle), or no longer in its batch.
        if (m_flights.count(path) || !m_index.count(path)) return;
        Flight f;
        f.fileId = down ? down->id : up->id;
        f.download = down != nullptr;
        f.asked = Now();
        m_flights[path] = f;
        if (int(m_flights.size()) > m_maxSeen) m_maxSeen = int(m_flights.size());
    }
    bool sent = false;
    if (down) {
        // The handler gets the message after this call may have ended, so it needs its own copy. A
        // successful post hands over ownership; after a failed one the copy is still ours to
        // delete.
        auto* item = new tagCloudDownloadInfo(*down);
        sent = m_ui && m_ui->PostMessage(kCreateDownloadMsg, 0, reinterpret_cast<intptr_t>(item));
        if (!sent) delete item;
    } else {
        sent = m_router && m_router->ReqAddFile(*up);
    }
    // A request that could not be sent counts as a failed file, which frees its slot and lets the
    // batch end.
    if (!sent) Result(down ? down->id : up->id, path, false);
}

// Asks for a download outside the batches, with no flight or index entry. Unless the same path
// also waits in a batch, its outcome is reported with 6 or 7 instead of 2 or 3.
void CFileTransCtl::SetDownLoadInfo(const tagCloudDownloadInfo& item) {
    Log().debug("SetDownLoadInfo CreateDiskDownLoadFile");
    auto* copy = new tagCloudDownloadInfo(item);
    if (!m_ui || !m_ui->PostMessage(kCreateDownloadMsg, 0, reinterpret_cast<intptr_t>(copy))) delete copy;
}

// Turns channel numbers into paths, by which flights and batches are keyed. Outcomes go to Queue,
// so that placing files, flushing and reporting do not hold up the thread that raises the event.
bool CFileTransCtl::OnTransEvent(tagCloudNotify* n) {
    if (!n) return false;
    if (!m_trans) return true;
    switch (n->code) {
        case 1:
            if (n->item) {
                std::lock_guard<std::mutex> g(m_lock);
                // Remembered for CheckGrants, which knows a late file by its path and needs the
                // channel to cancel it.
                m_channels[uint32_t(n->extra)] = static_cast<const tagFileTransItem*>(n->item)->localPathName;
            }
            break;
        case 2:
        case 3: {
            // For these two codes extra is a packet pointer; for 1, 4 and 5 it is the channel
            // number itself.
            const auto* p = reinterpret_cast<const CCmdPacket*>(n->extra);
            if (!p) break;
            const uint32_t channel = p->GetAttribUL("localfileid");
            std::string path;
            if (auto run = m_trans->FindTransChannel(channel)) path = run->localPathName;
            else if (n->code == 2) {
                if (auto up = m_trans->GetUploadItem(channel)) path = up->path;
            } else if (auto down = m_trans->FindDownloadItem(channel)) {
                path = down->path;
            }
            if (path.empty()) break;
            {
                std::lock_guard<std::mutex> g(m_lock);
                // A started flight is exempt from the grant timeout. Transfers outside the batches
                // have no flight and are just reported.
                if (auto it = m_flights.find(path); it != m_flights.end()) it->second.started = true;
            }
            Report(n->code == 2 ? 9 : 8, path.c_str(), 0);
            break;
        }
        case 4:
        case 5: {
            const uint32_t channel = uint32_t(n->extra);
            uint32_t id = 0;
            std::string path;
            // These codes do not tell the direction, so the running transfer is tried first, then
            // the uploads, then the downloads.
            if (auto run = m_trans->FindTransChannel(channel)) {
                id = run->fileId;
                path = run->localPathName;
            } else if (auto up = m_trans->GetUploadItem(channel)) {
                id = up->id;
                path = up->path;
            } else if (auto down = m_trans->FindDownloadItem(channel)) {
                id = down->id;
                path = down->path;
            }
            if (!path.empty()) Queue(id, path, false);
            break;
        }
        case 6:
            if (n->item) {
                const auto* rec = static_cast<const tagFileTransItem*>(n->item);
                Queue(rec->fileId, rec->localPathName, true);
            }
            break;
        default:
            break;
    }
    return true;
}

void CFileTransCtl::OnFiletranOk(uint32_t fileId, const std::string& path) { Result(fileId, path, true); }
void CFileTransCtl::OnXferlibFailed(uint32_t fileId, const std::string& path) { Result(fileId, path, false); }

// Works in two locked steps with m_place between them, as that callback must not run under m_lock.
// A failed placement turns a finished download into a failed one.
void CFileTransCtl::Result(uint32_t fileId, const std::string& path, bool ok) {
    std::optional<tagCloudDownloadInfo> download;
    bool inBatch = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (auto it = m_index.find(path); it != m_index.end()) {
            inBatch = true;
            // Copied, because once the lock is released a merge may grow the vector and move its
            // elements.
            if (it->second.download) download = it->second.batch->batch.downloads[it->second.at];
        }
    }
    // A finished download is put in place before it counts as done.
    if (ok && download && m_place && !m_place(*download)) ok = false;
    // Listeners see a download's final target where one is set, not the path it was transferred
    // to.
    const std::string shown = download && !download->extra.empty() ? download->extra : path;
    std::optional<uint32_t> emptied;
    bool removed = false, allDone = true;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_flights.erase(path);
        // Looked up again, since another result for this path may have come first while the lock
        // was free. A path that entered a batch only after the first look is not ended by this
        // result.
        if (auto it = m_index.find(path); inBatch && it != m_index.end()) {
            removed = true;
            // Taken out before the index entry is erased, as the counters below still need it.
            const auto batch = it->second.batch;
            if (it->second.download)
                if (auto t = m_targets.find(batch->batch.downloads[it->second.at].extra); t != m_targets.end())
                    m_targets.erase(t);
            m_index.erase(it);
            if (!ok) ++batch->failed;
            // With two files left, a failure gives failed = 1 and left = 1; a success then brings
            // left to 0, and the batch still ends with code 1.
            if (--batch->left == 0) {
                emptied = batch->batch.key;
                allDone = batch->failed == 0;
            }
        }
    }
    // Wakes WaitSlot for the freed slot, and the end of Run, which waits for the flights to run
    // out.
    m_wake.notify_all();
    if (!removed) {
        Log().debug(ok ? "OnFiletranOk RESULT_FILETRAN_ONE_OK" : "OnXferlibFailed RESULT_FILETRAN_FAILD");
        Report(ok ? 6 : 7, AsItem(fileId), reinterpret_cast<intptr_t>(shown.c_str()));
        return;
    }
    Report(ok ? 2 : 3, AsItem(fileId), reinterpret_cast<intptr_t>(shown.c_str()));
    if (!emptied) return;
    // The batch's states are written before it is seen to end.
    Flush();
    const uint32_t key = *emptied;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Files merged in meanwhile keep the batch; an emptied one is taken once.
        auto it = std::find_if(m_batches.begin(), m_batches.end(),
                               [&](const Pending& p) { return p.batch.key == key && p.left == 0; });
        if (it == m_batches.end()) return;
        m_batches.erase(it);
    }
    // The batch's result is that of all its files, not of the last one.
    Log().debug(allDone ? "OnFiletranOk RESULT_SYN_OVER_OK" : "OnXferlibFailed RESULT_SYN_OVER_FAILD");
    Report(allDone ? 0 : 1, AsItem(key), 0);
}

void CFileTransCtl::Flush() {
    if (m_flush) m_flush();
}

// Without a running finisher the result is handled on the caller's thread. Check and push share
// one lock with StopFinisher's quit flag, so an outcome is either queued before the final sweep or
// handled directly.
void CFileTransCtl::Queue(uint32_t fileId, std::string path, bool ok) {
    {
        std::lock_guard<std::mutex> g(m_doneLock);
        if (m_finisher.joinable() && !m_doneQuit) {
            m_done.push_back({fileId, std::move(path), ok});
            m_doneWake.notify_one();
            return;
        }
    }
    Result(fileId, path, ok);
}

void CFileTransCtl::StartFinisher() {
    std::lock_guard<std::mutex> g(m_doneLock);
    if (m_finisher.joinable()) return;
    m_doneQuit = false;
    m_finisher = std::thread([this] { Finisher(); });
}

void CFileTransCtl::StopFinisher() {
    {
        std::lock_guard<std::mutex> g(m_doneLock);
        m_doneQuit = true;
    }
    m_doneWake.notify_all();
    // The finisher may leave entries behind when it quits; joining first keeps the sweep below
    // from overtaking the results it is still working on.
    if (m_finisher.joinable()) m_finisher.join();
    // What was still queued is finished here.
    std::vector<Done> left;
    {
        std::lock_guard<std::mutex> g(m_doneLock);
        left.swap(m_done);
    }
    for (auto& d : left) Result(d.fileId, d.path, d.ok);
    // Needed even with nothing left over, as the finisher can quit with writes still unflushed.
    Flush();
}

void CFileTransCtl::Finisher() {
    std::unique_lock<std::mutex> g(m_doneLock);
    // The wait starts anew after each lot: results at 0, 40 and 90 ms lead to one flush near 190
    // ms. The end of a batch flushes in Result without this wait.
    bool unflushed = false;
    while (!m_doneQuit) {
        // Writes wait for a pause in the results, at most 100 ms.
        if (!m_doneWake.wait_for(g, std::chrono::milliseconds(100), [this] { return m_doneQuit || !m_done.empty(); })) {
            if (unflushed) {
                g.unlock();
                Flush();
                g.lock();
                unflushed = false;
            }
            continue;
        }
        std::vector<Done> work;
        // The whole lot is taken at once and handled unlocked, so Queue does not block behind a
        // slow placement or listener.
        work.swap(m_done);
        g.unlock();
        for (auto& d : work) Result(d.fileId, d.path, d.ok);
        unflushed = true;
        g.lock();
    }
}

// Fails flights that have not started within m_grantTimeout. With a timeout of 300, a file asked
// for at 1000 is late at 1300 but not at 1299.
void CFileTransCtl::CheckGrants() {
    // Collected as copies, because Result erases from m_flights and takes m_lock.
    std::vector<std::pair<std::string, Flight>> late;
    std::vector<uint32_t> channels;
    {
        std::lock_guard<std::mutex> g(m_lock);
        const auto now = Now();
        for (const auto& [path, f] : m_flights)
            if (!f.started && now - f.asked >= m_grantTimeout) late.emplace_back(path, f);
        for (const auto& [path, f] : late)
            for (const auto& [ch, p] : m_channels)
                if (p == path) channels.push_back(ch);
    }
    // A grant that comes later starts nothing.
    for (uint32_t ch : channels)
        if (m_ui) m_ui->PostMessage(kCancelDownloadMsg, ch, 0);
    for (const auto& [path, f] : late) {
        Log().error("no grant in time, path=%s", LoggedName(path).c_str());
        Result(f.fileId, path, false);
    }
}
