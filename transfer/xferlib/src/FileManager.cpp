/*
 * Runs file transfers of several kinds behind one interface and keeps each session in a registry
 * under its id until it is stopped, ends or the manager goes. A create call makes a session, or
 * finds a matching one, and hands back the id that the start, progress and stop calls look up.
 * Relay and channel sessions post their outcomes to the dispatcher, which brings them to
 * OnMessage; uploads and downloads call the session-ended methods directly. Either way an outcome
 * becomes a success or failure call on the notify object, and one whose id is no longer registered
 * is dropped.
 */
#include "xferlib/FileManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "ChannelFile.h"
#include "McuFile.h"
#include "ServerStore.h"
#include "XferLog.h"
#include "diskio/FileName.h"
#include "mcuchan/FileRelay.h"
#include "qzbase/QZText.h"
#include "qzplatform/Dispatcher.h"

using xferlib::XferLog;

namespace {

// Send and receive ids of data-channel transfers: one counter for both, in the process.
std::atomic<uint32_t> g_nextId{0};

// The empty test comes first because back() needs at least one character. Folders "a" and "a/"
// with name "b" both give "a/b", and an empty folder gives "b" alone.
std::u16string Join(const std::u16string& folder, const std::u16string& name) {
    if (folder.empty()) return name;
    if (folder.back() == u'/') return folder + name;
    return folder + u"/" + name;
}

// A save path that a finished work file can take: not a folder, in a folder we may write.
bool Replaceable(const std::u16string& path) {
    const std::string p = QZ_Base::UnicodeToUtf8(path);
    // A trailing slash names a folder, even one that does not exist yet, so stat could not tell.
    if (p.empty() || p.back() == '/') return false;
    struct stat st {};
    // A path where stat fails passes this step, since a new file has nothing to replace. A folder,
    // pipe or device in its place is refused.
    if (::stat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
    const size_t slash = p.rfind('/');
    // "a.txt" is checked in ".", "/a.txt" in "/", and "/d/a.txt" in "/d".
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
    // A rename changes the folder, not the old file, so it is the folder that needs write and
    // search permission. A read-only file at the save path still passes.
    return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

// A registry: ordered map from id to an owned session, under its own lock.
template <class T>
class Registry {
public:
    // A session already stored under this id is destroyed by the assignment, with the lock held.
    void Add(uint32_t id, std::unique_ptr<T> s) {
        std::lock_guard<std::mutex> g(m_lock);
        m_items[id] = std::move(s);
    }
    // The registry keeps ownership and the lock covers just the lookup. The pointer is good until
    // the id is taken out or replaced, so don't keep it across a callback that could stop the
    // transfer.
    T* Find(uint32_t id) {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_items.find(id);
        return it == m_items.end() ? nullptr : it->second.get();
    }
    // Ownership moves to the caller, so the session's destructor runs after the lock is released.
    // Null means the id is unknown or was taken before, which callers use to drop late reports.
    std::unique_ptr<T> Take(uint32_t id) {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_items.find(id);
        if (it == m_items.end()) return nullptr;
        auto s = std::move(it->second);
        m_items.erase(it);
        return s;
    }
    // Runs the predicate in ascending id order with the lock held, so the predicate must not call
    // back into the same registry. No match gives {0, nullptr}; callers test the pointer. A
    // predicate that returns false throughout turns this into a plain walk, as in CheckChannels.
    template <class Pred>
    std::pair<uint32_t, T*> FindIf(Pred pred) {
        std::lock_guard<std::mutex> g(m_lock);
        for (auto& [id, s] : m_items)
            if (pred(*s)) return {id, s.get()};
        return {0, nullptr};
    }
    // Hands over the whole map, so the sessions are destroyed in the caller, outside the lock.
    std::map<uint32_t, std::unique_ptr<T>> TakeAll() {
        std::lock_guard<std::mutex> g(m_lock);
        return std::move(m_items);
    }

private:
    std::mutex m_lock;
    std::map<uint32_t, std::unique_ptr<T>> m_items;
};

// Returns 1 so that the progress getters can pass the result straight on; on an unknown id they
// return 0 and leave both outputs untouched.
int Progress(uint64_t done, float r, uint32_t& bytesDone, float& rate) {
    bytesDone = uint32_t(done);
    rate = r;
    return 1;
}

// Types 0 and 1 of the create calls use the two channel registries, and type 2 uses uploads and
// downloads. SendFile and the name-based CreateRsvFile use m_sends and m_receives, with their own
// progress and stop calls. An id therefore has meaning only together with the group of calls that
// produced it.
class CFileManager final : public IFileManager, public CUploadSessionNotify, public CDownloadSessionNotify {
public:
    CFileManager(IFileManagerNotify& notify, qzplat::IDispatcher* dispatcher, CLocalMCUManager* group)
        : m_notify(notify), m_target(dispatcher), m_group(group) {
        // The handler captures this, so the dispatcher must not outlive the manager; the
        // destructor destroys it. The first message argument is narrowed to the session or timer
        // id, the second carries the outcome.
        m_target->SetHandler([this](uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
            OnMessage(msg, uint32_t(w), l);
            return 0;
        });
    }

    ~CFileManager() override {
        // Sessions go first (their channels stop calling back), then the target with
        // whatever they posted: nothing is reported.
        m_sends.TakeAll();
        m_receives.TakeAll();
        m_chanSends.TakeAll();
        m_chanRecvs.TakeAll();
        // The map from TakeAll lives until the loop ends, so each connection is released before
        // these sessions are destroyed.
        for (auto& [id, s] : m_uploads.TakeAll()) s->ReleaseConnection();
        for (auto& [id, s] : m_downloads.TakeAll()) s->Close();
        m_target->Destroy();
    }

    // Later create and start calls use these folders, the proxy and the user id, so this must come
    // before them. A null proxy resets the settings to a default record.
    int Init(const std::u16string& workFolder, const std::u16string& receiveFolder, const tagHostParamInfo* proxy,
             uint32_t localUserId) override {
        m_workFolder = workFolder;
        m_receiveFolder = receiveFolder;
        m_proxy = proxy ? *proxy : tagHostParamInfo{};
        m_userId = localUserId;
        XferLog().info("Init FileManager");
        return 1;
    }

    // The type decides what record points to: a tagChannelSendRecord for 0 and 1, a std::u16string
    // path for 2. The pointer carries no type of its own, so a mismatch cannot be detected here.
    // Any other type returns 0.
    int CreateSendFile(uint32_t type, const void* record, tagCreateFileResult* result) override {
        if (!record || !result) return 0;
        if (type == 0 || type == 1) return CreateChannelSend(type, *static_cast<const tagChannelSendRecord*>(record), *result);
        if (type != 2) return 0;
        const auto& path = *static_cast<const std::u16string*>(record);
        const std::string utf8 = QZ_Base::UnicodeToUtf8(path);
        // A path already being uploaded is not opened twice: the caller gets the id and size of
        // the running session and 1, as for a new one.
        auto found = m_uploads.FindIf([&](CFileUploadSession& s) { return s.Item().localPathName == utf8; });
        if (found.second) {
            XferLog().info("CreateSendC2SFile already exist");
            result->fileChannelId = found.first;
            result->fileSize = found.second->Size();
            return 1;
        }
        auto s = std::make_unique<CFileUploadSession>(*this, m_proxy);
        if (!s->Create(path)) {
            XferLog().error("CreateSendC2SFile error");
            s->ReleaseConnection();
            return 0;
        }
        // The id and size are read before the session is moved into the registry, since s is empty
        // after that.
        const uint32_t id = s->GetFileChannelID();
        result->fileChannelId = id;
        result->fileSize = s->Size();
        XferLog().info("CreateSendC2SFile ok sFilePath = %s, filechannelid=%u", QZ_Base::LoggedName(utf8).c_str(), id);
        m_uploads.Add(id, std::move(s));
        return 1;
    }

    int StartSendFile(uint32_t fileChannelId, const tagFileTransItem* item) override {
        // Channel sends are tried first and need no item, so null is accepted for them. Just a
        // relay send has its sender started here; a peer send returns 1 with nothing more to do.
        // An upload without an item fails.
        if (CFileSendSession* c = m_chanSends.Find(fileChannelId)) {
            if (c->IsRelaySend()) c->StartFileSender();
            return 1;
        }
        CFileUploadSession* s = m_uploads.Find(fileChannelId);
        if (!s || !item) {
            XferLog().error("Start Send File FALSE");
            return 0;
        }
        // The record must be in place before Start, because CreateSendFile had only the local path
        // to give the session.
        s->SetItem(*item, m_userId);
        XferLog().info("StartSendC2Sfile filechannel = %u, filename = %s", fileChannelId, QZ_Base::LoggedName(item->fileName).c_str());
        s->Start();
        return 1;
    }

    // Makes an idle receive; nothing is connected until the relay form of StartRsvFile is called
    // with the returned id. 0 means the name was refused.
    uint32_t CreateRsvFile(const std::u16string& fileName, uint32_t fileSize, uint32_t dataChannelId) override {
        // Both tests are needed: a receive that has not started has no data channel to compare, so
        // it is not matched.
        auto found = m_receives.FindIf(
            [&](CRsvMcuFile& r) { return r.Started() && r.DataChannelId() == dataChannelId; });
        if (found.second) return found.first;
        std::u16string name;
        if (!diskio::MakePlainFileName(fileName, name)) {
            XferLog().error("CreateRsvFile refused a file name");
            return 0;
        }
        // Incremented before use, so the first id is 1 and 0 stays free to mean failure.
        const uint32_t id = ++g_nextId;
        m_receives.Add(id, std::make_unique<CRsvMcuFile>(*m_target, id, Join(m_workFolder, name), fileSize));
        return id;
    }

    // For types 0 and 1 the record is a tagChannelRecvRecord, for 2 a tagFileTransItem. As with
    // sends, the wrong pairing cannot be noticed here.
    int CreateRsvFile(uint32_t type, const void* record, tagCreateFileResult* result) override {
        if (!record || !result) return 0;
        if (type == 0 || type == 1) return CreateChannelRecv(type, *static_cast<const tagChannelRecvRecord*>(record), *result);
        if (type != 2) return 0;
        const auto& item = *static_cast<const tagFileTransItem*>(record);
        // Downloads are matched by the file's id on the server, not by name, so asking twice for
        // one file returns the session already registered.
        auto found = m_downloads.FindIf([&](CFileDownloadSession& s) { return s.Item().fileId == item.fileId; });
        if (found.second) {
            XferLog().info("CreateRecvC2SFile already exist");
            result->fileChannelId = found.first;
            result->fileSize = found.second->Size();
            return 1;
        }
        auto s = std::make_unique<CFileDownloadSession>(*this, m_proxy, m_workFolder);
        if (!s->Create()) {
            XferLog().error("CreateRecvC2SFile CreateWnd false");
            return 0;
        }
        s->SetItem(item, m_userId);
        const uint32_t id = s->GetFileChannelID();
        result->fileChannelId = id;
        // A new session reports the size from the caller's record, while the repeat case above
        // asks the session itself.
        result->fileSize = item.size;
        // A name over 260 bytes is left out of the log, but the download is still created.
        if (item.fileName.size() > 260)
            XferLog().info("CreateRecvC2SFile ok sFileName error filechannelid=%u", id);
        else
            XferLog().info("CreateRecvC2SFile ok sFileName = %s, filechannelid=%u", QZ_Base::LoggedName(item.fileName).c_str(), id);
        m_downloads.Add(id, std::move(s));
        return 1;
    }

    // Second step of a receive made by name. The save path is checked before connecting, so an
    // unusable one is found before any data moves. On failure the receive stays registered, so the
    // call can be repeated with other arguments or the receive stopped.
    int StartRsvFile(uint32_t receiveId, const tagMcuServerAddr* relay, uint32_t dataChannelId,
                     const std::u16string& savePath) override {
        CRsvMcuFile* r = m_receives.Find(receiveId);
        if (!r || !relay || !Replaceable(savePath)) {
            XferLog().error("StartRsvFile refused filepath=%s", QZ_Base::LoggedName(QZ_Base::UnicodeToUtf8(savePath)).c_str());
            return 0;
        }
        XferLog().info("StartRsvFile sSaveFilePath=%s ulRsvID = %u, ulFileChannelID=%u",
                       QZ_Base::LoggedName(QZ_Base::UnicodeToUtf8(savePath)).c_str(), receiveId, dataChannelId);
        return r->ConnectServer(*relay, m_proxy, dataChannelId, savePath) ? 1 : 0;
    }

    // Serves two kinds of receive: an id that is not a download is passed on to StartChannelRecv,
    // where item plays no part.
    int StartRsvFile(uint32_t fileChannelId, const std::u16string& savePath, const tagFileTransItem* item) override {
        CFileDownloadSession* s = m_downloads.Find(fileChannelId);
        if (!s) return StartChannelRecv(fileChannelId, savePath);
        // Without an item the session keeps the record it was created with.
        tagFileTransItem record = item ? *item : s->Item();
        std::u16string path = savePath;
        // The name comes from the record, so it is made plain before it is joined: receive folder
        // "/in" and name "a.txt" give "/in/a.txt". A path given by the caller is used as it
        // stands.
        if (path.empty()) {
            std::u16string name;
            if (!diskio::MakePlainFileName(QZ_Base::Utf8ToUnicode(record.fileName), name)) return 0;
            path = Join(m_receiveFolder, name);
        }
        if (!Replaceable(path)) return 0;
        XferLog().info("Start Receive c2s File ulFileChannelID = %u SavePath = %s", fileChannelId,
                       QZ_Base::LoggedName(QZ_Base::UnicodeToUtf8(path)).c_str());
        s->SetItem(record, m_userId);
        s->Start(path);
        return 1;
    }

    // The registries are asked in turn and the first one holding the id answers.
    int GetFileProcess(uint32_t id, uint32_t& bytesDone, float& rate) override {
        if (auto* s = m_chanSends.Find(id)) return Progress(s->BytesDone(), s->Rate(), bytesDone, rate);
        if (auto* s = m_chanRecvs.Find(id)) return Progress(s->BytesDone(), s->Rate(), bytesDone, rate);
        if (auto* s = m_uploads.Find(id)) return Progress(s->BytesDone(), s->Rate(), bytesDone, rate);
        if (auto* s = m_downloads.Find(id)) return Progress(s->BytesDone(), s->Rate(), bytesDone, rate);
        XferLog().debug("GetFileProcess NULL FileChannelID = %u", id);
        return 0;
    }

    // A stop makes no success or failure call of its own; the return value is the answer. Taking
    // the session out first also means that a message it has already posted finds no id and is
    // dropped.
    int StopFileTransfer(uint32_t id) override {
        if (auto s = m_chanSends.Take(id)) return 1;  // stopped and deleted here
        if (auto s = m_chanRecvs.Take(id)) return 1;
        if (auto s = m_uploads.Take(id)) {
            // The upload has left the registry by now, so if releasing it raises an end report,
            // OnUploadSessionEnded finds nothing and stays silent.
            s->ReleaseConnection();
            return 1;
        }
        if (auto s = m_downloads.Take(id)) {
            s->Close();
            return 1;
        }
        return 0;
    }

    // Opens the file and begins connecting in one call. fileSize is an output, whatever value
    // comes in. 0 means failure, and a failed session is destroyed on return without having been
    // registered.
    uint32_t SendFile(const std::u16string& path, uint32_t& fileSize, const tagMcuServerAddr* relay) override {
        XferLog().info("SendFile sFilePath=%s ulFileSize=%u", QZ_Base::LoggedName(QZ_Base::UnicodeToUtf8(path)).c_str(), fileSize);
        // A path already being sent returns its id even with a null relay; the relay is needed
        // just for a new send.
        auto found = m_sends.FindIf([&](CSendMcuFile& s) { return s.Path() == path; });
        if (found.second) {
            fileSize = uint32_t(found.second->GetFileLength());
            XferLog().info("Find SendSession SendID = %u ulFileSize=%u", found.first, fileSize);
            return found.first;
        }
        if (!relay) return 0;
        // The session stamps its messages with this id, so it is drawn before the file is opened.
        // A failed attempt uses up its number.
        const uint32_t id = ++g_nextId;
        auto s = std::make_unique<CSendMcuFile>(*m_target, id);
        // Files of 4 GiB and more are refused by the reader: positions are 32-bit.
        if (!s->Open(path)) return 0;
        if (!s->ConnectServer(*relay, m_proxy)) {
            XferLog().error("pSendSession->ConnectServer failed");
            return 0;
        }
        fileSize = uint32_t(s->GetFileLength());
        m_sends.Add(id, std::move(s));
        return id;
    }

    int GetSendFileProcess(uint32_t id, uint32_t& bytesDone, float& rate) override {
        auto* s = m_sends.Find(id);
        return s ? Progress(s->BytesDone(), s->Rate(), bytesDone, rate) : 0;
    }
    // The taken session is destroyed before the return, and its destructor releases the channel. 1
    // means the id was still registered.
    int StopSendFile(uint32_t id) override { return m_sends.Take(id) ? 1 : 0; }
    int GetRsvFileProcess(uint32_t id, uint32_t& bytesDone, float& rate) override {
        auto* s = m_receives.Find(id);
        return s ? Progress(s->BytesDone(), s->Rate(), bytesDone, rate) : 0;
    }
    int StopRsvFile(uint32_t id) override { return m_receives.Take(id) ? 1 : 0; }

private:
    // Started by the first channel session and shared by the later ones. If SetTimer fails,
    // m_timer stays false and the next create tries again.
    void StartTimer() {
        if (m_timer) return;
        m_timer = m_target->SetTimer(xferlib::kTimerCheck, 1000);
    }

    // Type 0 is the peer form and type 1 the relay form. An existing session is matched by path
    // alone, so a repeat with the other type also returns the running one, with its relay.
    int CreateChannelSend(uint32_t type, const tagChannelSendRecord& rec, tagCreateFileResult& result) {
        const char* what = type == 0 ? "CreateSendP2PFile" : "CreateSendMCUFile";
        auto found = m_chanSends.FindIf([&](CFileSendSession& s) { return s.Path() == rec.path; });
        if (found.second) {
            XferLog().info("%s already exist", what);
            result.fileChannelId = found.first;
            result.fileSize = found.second->Length();
            result.relay = found.second->Relay();
            return 1;
        }
        // A channel id the peer form is given must be free in this client's relay.
        if (type == 0 && rec.fileChannelId != 0 && ChannelTaken(rec.fileChannelId)) {
            XferLog().error("%s error: channel %u is taken", what, rec.fileChannelId);
            return 0;
        }
        std::unique_ptr<CFileSendSession> s;
        // Whatever the constructor throws becomes a plain 0, so the caller sees one kind of
        // failure.
        try {
            s = std::make_unique<CFileSendSession>(*m_target, rec, type == 1, m_proxy, m_group);
        } catch (...) {
            XferLog().error("%s new error", what);
            return 0;
        }
        if (!s->Create()) {
            XferLog().info("StopFileSendSession");
            XferLog().error("%s error", what);
            return 0;
        }
        // Id, length and relay are taken from the session after Create succeeded and before the
        // move below empties s.
        const uint32_t id = s->GetFileChannelID();
        result.fileChannelId = id;
        result.fileSize = s->Length();
        result.relay = s->Relay();
        XferLog().info("%s ok sFilePath = %s, filechannelid=%u", what, QZ_Base::LoggedName(QZ_Base::UnicodeToUtf8(rec.path)).c_str(), id);
        m_chanSends.Add(id, std::move(s));
        StartTimer();
        return 1;
    }

    // Looks through both channel registries and then the relay instance for this group. With no
    // relay instance, the registries alone decide.
    bool ChannelTaken(uint32_t id) {
        if (m_chanSends.Find(id) || m_chanRecvs.Find(id)) return true;
        const auto relay = CLocalMCUFile::GetInstance(m_group);
        return relay && relay->HasChannel(id);
    }

    // Here the caller brings the channel id, unlike a send, where the session supplies it. A
    // repeat for a known id changes nothing for type 0; for type 1 it moves the receive to the new
    // peer and relay.
    int CreateChannelRecv(uint32_t type, const tagChannelRecvRecord& rec, tagCreateFileResult& result) {
        if (CFileRecvSession* r = m_chanRecvs.Find(rec.fileChannelId)) {
            if (type == 1) {
                XferLog().info("CreateRecvMCUFile already exist change mcu model=%s",
                               QZ_Base::LoggedName(QZ_Base::UnicodeToUtf8(rec.fileName)).c_str());
                r->SetPeer(rec.peerUserId, rec.relay);
            }
            result.fileChannelId = rec.fileChannelId;
            // The size comes from the stored record, so another size in a repeated request is
            // ignored.
            result.fileSize = r->Record().fileSize;
            return 1;
        }
        // Differs from the request in the file name alone. The session keeps this copy, so
        // StartChannelRecv can join its name to the receive folder without a second check.
        tagChannelRecvRecord checked = rec;
        // The offered name becomes a plain file name before it is joined to any folder.
        if (rec.fileChannelId == 0 || !diskio::MakePlainFileName(rec.fileName, checked.fileName)) {
            XferLog().error("CreateRsvFile refused a file name");
            return 0;
        }
        auto r = std::make_unique<CFileRecvSession>(*m_target, checked, m_workFolder, m_proxy, m_group);
        if (!r->Create()) return 0;
        r->SetP2P(type == 0);
        result.fileChannelId = rec.fileChannelId;
        result.fileSize = rec.fileSize;
        XferLog().info(type == 0 ? "CreateRecvP2PFile ok sFileName = %s, filechannelid=%u"
                                 : "CreateRecvMCUFile ok sFilePath = %s, filechannelid=%u",
                       QZ_Base::LoggedName(QZ_Base::UnicodeToUtf8(checked.fileName)).c_str(), rec.fileChannelId);
        m_chanRecvs.Add(rec.fileChannelId, std::move(r));
        StartTimer();
        return 1;
    }

    // A return of 1 means that the receive was accepted, not that it connected; that outcome
    // arrives later through OnChannelMessage.
    int StartChannelRecv(uint32_t id, const std::u16string& savePath) {
        CFileRecvSession* r = m_chanRecvs.Find(id);
        if (!r) {
            XferLog().error("Start Receive File FALSE");
            return 0;
        }
        const std::u16string path = savePath.empty() ? Join(m_receiveFolder, r->Record().fileName) : savePath;
        // An existing file at the save path stays until the whole work file replaces it.
        if (!Replaceable(path)) {
            XferLog().error("StartRsvFile refused filepath=%s", QZ_Base::LoggedName(QZ_Base::UnicodeToUtf8(path)).c_str());
            return 0;
        }
        XferLog().info("Start Receive p2p or mcu File ulFileChannelID = %u SavePath = %s", id,
                       QZ_Base::LoggedName(QZ_Base::UnicodeToUtf8(path)).c_str());
        r->AcceptCall(path);
        return 1;
    }

    // Unpacks the flags in l: kFromRecv picks the side, kFlagL is success, and kFlagW tells a
    // receiver's connection result from its end. A receiver message with kFlagL alone thus becomes
    // OnXferlibSuccess(id, 1, 0). Sender messages are reported as connection results. Sessions are
    // not removed here; they stay until StopFileTransfer or the destructor.
    void OnChannelMessage(uint32_t id, intptr_t l) {
        const bool w = l & xferlib::kFlagW, ok = l & xferlib::kFlagL;
        if (!(l & xferlib::kFromRecv)) {
            if (!m_chanSends.Find(id)) return;
            XferLog().info(ok ? "Success sender connected ulFileChannelID=%u" : "Failed sender connected ulFileChannelID=%u",
                           id);
            if (ok)
                m_notify.OnXferlibSuccess(id, 0, 0);
            else
                m_notify.OnXferlibFailed(id, 0, 0);
            return;
        }
        if (!m_chanRecvs.Find(id)) return;
        if (w) {
            XferLog().info(ok ? "Success receiver connected ulFileChannelID=%u"
                              : "Failed receiver connected ulFileChannelID=%u",
                           id);
        } else {
            XferLog().info(ok ? "notify SUCCESS_TRANFINISHED ulFileChannelID=%u"
                              : "notify FAILED_STOP_CONNECT ulFileChannelID=%u",
                           id);
        }
        if (ok)
            m_notify.OnXferlibSuccess(id, w ? 0 : 1, 0);
        else
            m_notify.OnXferlibFailed(id, w ? 0 : 1, 0);
    }

    // Timer 1000: every channel session checks its link; no registry lock is held meanwhile.
    void CheckChannels() {
        // Ids are gathered first because Check must run outside the registry lock. Each is then
        // looked up again, so a session removed in the meantime is skipped.
        std::vector<uint32_t> ids;
        m_chanSends.FindIf([&](CFileSendSession& s) {
            ids.push_back(s.GetFileChannelID());
            return false;
        });
        for (uint32_t id : ids)
            if (auto* s = m_chanSends.Find(id)) s->Check();
        ids.clear();
        m_chanRecvs.FindIf([&](CFileRecvSession& s) {
            ids.push_back(s.GetFileChannelID());
            return false;
        });
        for (uint32_t id : ids)
            if (auto* r = m_chanRecvs.Find(id)) r->Check();
    }

    // Owner's thread: what the transfers posted, by id.
    void OnMessage(uint32_t msg, uint32_t id, intptr_t l) {
        // In the notify calls the first argument is a channel id, or 0 where none applies, and the
        // last is a send or receive id. The middle one is 0 for connecting, 1 for the end and 2
        // for a refused transfer.
        switch (msg) {
        case xferlib::kMsgChannel:
            OnChannelMessage(id, l);
            return;
        case 0x0113:
            // In a timer message the id is that of the timer, not of a session.
            if (id == xferlib::kTimerCheck) CheckChannels();
            return;
        case xferlib::kMsgSendCreated: {
            if (!m_sends.Find(id)) return;
            // The upper 32 bits hold the outcome and the lower 32 the channel: 0x100000007 is
            // success on channel 7. A failure is reported with channel 0, whatever the lower half
            // holds.
            const bool ok = (uint64_t(l) >> 32) != 0;
            const uint32_t channel = uint32_t(uint64_t(l) & 0xFFFFFFFFu);
            XferLog().info(ok ? "notify SUCCESS_CONNECT ulSendID=%u" : "notify FAILED_CONNECT ulSendID=%u", id);
            if (ok)
                m_notify.OnXferlibSuccess(channel, 0, id);
            else
                m_notify.OnXferlibFailed(0, 0, id);
            return;
        }
        case xferlib::kMsgRsvJoined:
            if (!m_receives.Find(id)) return;
            XferLog().info(l ? "notify SUCCESS_CONNECT ulFileID=%u" : "notify FAILED_CONNECT ulFileID=%u", id);
            if (l)
                m_notify.OnXferlibSuccess(0, 0, id);
            else
                m_notify.OnXferlibFailed(0, 0, id);
            return;
        case xferlib::kMsgSendEnded: {
            if (!m_sends.Take(id)) return;  // removed and deleted before the report
            // With the session gone, a callback that sends the same path again gets a new session,
            // not the ended one. Here 2 is finished, 1 is stopped, and other codes count as
            // refused.
            if (l == 2) {
                XferLog().info("notify SUCCESS_TRANFINISHED sendid=%u", id);
                m_notify.OnXferlibSuccess(0, 1, id);
            } else if (l == 1) {
                XferLog().info("notify FAILED_STOP_CONNECT sendid=%u", id);
                m_notify.OnXferlibFailed(0, 1, id);
            } else {
                XferLog().info("notify FAILED_REFUSE_TRAN sendid=%u", id);
                m_notify.OnXferlibFailed(0, 2, id);
            }
            return;
        }
        case xferlib::kMsgRsvEnded: {
            if (!m_receives.Take(id)) return;
            if (l == 2) {
                XferLog().info("notify SUCCESS_TRANFINISHED ulFileID=%u", id);
                m_notify.OnXferlibSuccess(0, 1, id);
            } else if (l != 0) {
                // Unlike the send side, nonzero codes other than 2 count as stopped, so the
                // detailed receive errors all arrive as reason 1; just 0 is a refusal.
                XferLog().info("notify FAILED_STOP_CONNECT ulFileID=%u", id);
                m_notify.OnXferlibFailed(0, 1, id);
            } else {
                XferLog().info("notify FAILED_REFUSE_TRAN ulFileID=%u", id);
                m_notify.OnXferlibFailed(0, 2, id);
            }
            return;
        }
        default:
            return;
        }
    }

    // Called by the session itself, which is destroyed by Take while its own method is still
    // running. The session must not touch its members once this call returns.
    void OnUploadSessionEnded(uint32_t fileChannelId, bool completed, uint32_t) override {
        if (!m_uploads.Take(fileChannelId)) return;  // deleted here, inside its own last report
        XferLog().info(completed ? "Success upload and Release Connection ulFileChannelID=%u"
                                 : "Failed upload and Release Connection ulFileChannelID=%u",
                       fileChannelId);
        if (completed)
            m_notify.OnXferlibSuccess(fileChannelId, 1, 0);
        else
            m_notify.OnXferlibFailed(fileChannelId, 1, 0);
    }

    // Follows the upload case: the session is gone before the notify call, so the callback can
    // create the same download again.
    void OnDownloadSessionEnded(uint32_t fileChannelId, bool completed, uint32_t) override {
        if (!m_downloads.Take(fileChannelId)) return;
        XferLog().info(completed ? "Success download and Release Connection ulFileChannelID=%u"
                                 : "Failed download and Release Connection ulFileChannelID=%u",
                       fileChannelId);
        if (completed)
            m_notify.OnXferlibSuccess(fileChannelId, 1, 0);
        else
            m_notify.OnXferlibFailed(fileChannelId, 1, 0);
    }

    // Held by reference, so it must outlive the manager.
    IFileManagerNotify& m_notify;
    // Owned: sessions hold a reference to it, so it is destroyed after them.
    qzplat::IDispatcher* m_target;
    // Not owned and may be null; passed on to channel sessions and to the relay lookup.
    CLocalMCUManager* m_group;
    bool m_timer = false;
    Registry<CFileSendSession> m_chanSends;
    Registry<CFileRecvSession> m_chanRecvs;
    // Keyed by the id that the session gives itself.
    Registry<CFileUploadSession> m_uploads;
    Registry<CFileDownloadSession> m_downloads;
    // This registry and the next are keyed by numbers from g_nextId.
    Registry<CSendMcuFile> m_sends;
    Registry<CRsvMcuFile> m_receives;
    std::u16string m_workFolder;
    // Used when a start call gives an empty save path.
    std::u16string m_receiveFolder;
    tagHostParamInfo m_proxy;
    uint32_t m_userId = 0;
};

}  // namespace

IFileManager* CreateFileManager(IFileManagerNotify& notify) {
    return CreateFileManager(notify, qzplat::CreateDispatcher("CFileManager"));
}

IFileManager* CreateFileManager(IFileManagerNotify& notify, qzplat::IDispatcher* dispatcher) {
    return CreateFileManager(notify, dispatcher, nullptr);
}

// The dispatcher belongs to the manager from this call on, even on failure: if construction
// throws, it is destroyed here and the caller gets null. A null dispatcher also gives null.
IFileManager* CreateFileManager(IFileManagerNotify& notify, qzplat::IDispatcher* dispatcher, CLocalMCUManager* group) {
    if (!dispatcher) return nullptr;
    try {
        return new CFileManager(notify, dispatcher, group);
    } catch (...) {
        dispatcher->Destroy();
        return nullptr;
    }
}

void DestroyFileManager(IFileManager* manager) { delete manager; }
