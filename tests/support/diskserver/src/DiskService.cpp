/*
 * Answers disk requests from maps of folders, files and shares, with file contents kept in a store
 * folder. Handle changes the model under m_lock and merely gathers the packets; the delay and the
 * sending come after the lock is released. Changes to items and shares are stamped through Tick,
 * so a client can ask for what is newer than the clock it last saw. Uploads come back another way:
 * the file server calls UploadDone, which stores the content and pushes the file's new row. m_lock
 * is not recursive: public calls take it themselves, while helpers such as Readable, ConnsOf and
 * CopyFile expect it to be held.
 */
#include "diskserver/DiskService.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fileserver/FileServer.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include <functional>
#include <thread>

namespace diskserver {

namespace {
constexpr const char* kXns = "XNS_DISK";
// Sizes travel as 32 bits. Larger ones stop at the maximum instead of wrapping: 5 GiB is sent as
// 4294967295, where a plain cast would give 1 GiB.
uint32_t Wire(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, 0xffffffffull)); }
}  // namespace

DiskService::DiskService(msgserver::Server& server) : m_server(server) {
    // The handler keeps `this`, so the server must be stopped before the service is destroyed.
    m_server.On(kXns, "", [this](msgserver::Session& s, const CCmdPacket& p) { Handle(s, p); });
}

CCmdPacket DiskService::Packet(const char* cmd) { return CCmdPacket(kXns, cmd, 0, 0); }

// Writes the row as stored, deleted ones included; state 0 is how a client learns that a file is
// gone. It touches no member, so it works with or without the lock.
CCmdPacket DiskService::FileItem(const File& f, uint32_t servertime) {
    CCmdPacket p(kXns, "FILE_ITEM", 0, 0);
    p.PutAttribUL("servertime", servertime);
    p.PutAttrib("name", f.name);
    p.PutAttribUL("filesize", Wire(f.size));
    p.PutAttribUL("fileid", f.id);
    p.PutAttribUL("documentid", f.folder);
    p.PutAttribUL("updatetime", f.updatetime);
    p.PutAttrib("md5", f.md5);
    p.PutAttribUL("state", f.state);
    p.PutAttribUL("basefileid", f.basefileid);
    return p;
}

CCmdPacket DiskService::FolderItem(const Folder& f, uint32_t servertime, const std::string& folderpath) {
    CCmdPacket p(kXns, "DOCUMENT_ITEM", 0, 0);
    p.PutAttribUL("servertime", servertime);
    p.PutAttrib("name", f.name);
    p.PutAttribUL("documentid", f.id);
    p.PutAttribUL("parentid", f.parent);
    p.PutAttribUL("updatetime", f.updatetime);
    p.PutAttrib("folderpath", folderpath);
    p.PutAttribUC("type", f.type);
    p.PutAttribUL("state", f.state);
    p.PutAttribUC("showui", 0);
    return p;
}

uint32_t DiskService::AddFolder(const std::string& name, uint32_t parent, uint8_t type, uint32_t owner) {
    std::lock_guard<std::mutex> g(m_lock);
    Folder f;
    f.id = m_nextFolder++;
    // With folder 100 owned by user 7, a folder added below it without an owner gets 7. At the
    // top, OwnerOfFolder gives 0 and the folder belongs to everyone.
    f.owner = owner ? owner : OwnerOfFolder(parent);
    f.name = name;
    f.parent = parent;
    f.type = type;
    f.updatetime = Tick();
    m_folders[f.id] = f;
    return f.id;
}

uint32_t DiskService::AddFile(const std::string& name, uint32_t folder, uint64_t size, const std::string& md5,
                              uint32_t owner) {
    std::lock_guard<std::mutex> g(m_lock);
    File f;
    f.id = m_nextFile++;
    f.owner = owner ? owner : OwnerOfFolder(folder);
    f.name = name;
    f.folder = folder;
    f.size = size;
    f.md5 = md5;
    f.updatetime = Tick();
    m_files[f.id] = f;
    m_used += size;
    return f.id;
}

// Replaces name, folder and state together, so the caller must pass the old values for what is to
// stay. An unknown id makes a new entry under that id. Connections hear of the edit only through
// PushFile; otherwise a client finds it at its next refresh.
void DiskService::EditFile(uint32_t id, const std::string& name, uint32_t folder, uint8_t state) {
    std::lock_guard<std::mutex> g(m_lock);
    auto& f = m_files[id];
    f.id = id;
    f.name = name;
    f.folder = folder;
    f.state = state;
    f.updatetime = Tick();
}

void DiskService::EditFolder(uint32_t id, const std::string& name, uint32_t parent, uint8_t state) {
    std::lock_guard<std::mutex> g(m_lock);
    auto& f = m_folders[id];
    f.id = id;
    f.name = name;
    f.parent = parent;
    f.state = state;
    f.updatetime = Tick();
}

// The stamp replaces the one in `share`, so the row counts as new at the next refresh. Unlike a
// share request, this does not look for an equal row and adds a second one.
void DiskService::AddShare(const Share& share) {
    std::lock_guard<std::mutex> g(m_lock);
    m_shares.push_back(share);
    m_shares.back().updatetime = Tick();
}

void DiskService::SetCapacity(uint32_t maxMiB, uint64_t usedBytes, uint32_t singleMiB, const std::string& formats) {
    std::lock_guard<std::mutex> g(m_lock);
    m_maxSize = maxMiB;
    m_used = usedBytes;
    m_singleSize = singleMiB;
    m_formats = formats;
}

// Returns a copy taken under the lock, so the caller can walk it while the server's thread goes on
// changing the model.
std::map<uint32_t, Folder> DiskService::Folders() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_folders;
}
std::map<uint32_t, File> DiskService::Files() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_files;
}
std::vector<Share> DiskService::Shares() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_shares;
}
uint32_t DiskService::Clock() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_clock;
}

void DiskService::SetWallClock(std::function<uint32_t()> now) {
    std::lock_guard<std::mutex> g(m_lock);
    m_wall = std::move(now);
    // Taking the larger value keeps the clock from going back, which would hide later changes from
    // clients holding a higher stamp. Changes within one second still differ: with clock and time
    // both at 1000, Tick gives 1001, then 1002. The function is called with m_lock held, so it
    // must not call this service.
    if (m_wall) m_clock = std::max(m_clock, m_wall());
}

// Changes how owners are judged, not the owners stored. Items made by requests while this is off
// have owner 0 and stay everyone's after it is turned on.
void DiskService::SetOwnDisks(bool on) {
    std::lock_guard<std::mutex> g(m_lock);
    m_own = on;
}

// Gives 0 for the top and for an unknown folder alike, and Mine takes 0 as everyone's.
uint32_t DiskService::OwnerOfFolder(uint32_t folder) const {
    auto it = m_folders.find(folder);
    return it == m_folders.end() ? 0 : it->second.owner;
}

bool DiskService::Mine(uint32_t owner, uint32_t user) const { return !m_own || owner == 0 || owner == user; }

// Climbs from the item through the folders above it until one is the user's own or shared with
// them. For file 1000 in folder 101 in folder 100, with 100 shared, it looks at 1000, then 101,
// then 100 and returns true. Reaching the top without a match gives false. The bound of 1000 steps
// ends the climb when parents form a ring.
bool DiskService::Readable(bool folder, uint32_t id, uint32_t user) const {
    if (!m_own) return true;
    bool first = true;
    for (int guard = 0; id != 0 && guard < 1000; ++guard, first = false) {
        // Only the first step can be a file. Files and folders are numbered separately, so an id
        // means nothing without this flag.
        const bool isFolder = folder || !first;
        if (isFolder) {
            auto it = m_folders.find(id);
            if (it == m_folders.end()) return false;
            if (Mine(it->second.owner, user)) return true;
        } else {
            auto it = m_files.find(id);
            if (it == m_files.end()) return false;
            if (Mine(it->second.owner, user)) return true;
        }
        // Counts live rows for the item itself, not rows for something inside a shared folder
        // (parent set). A seeded share lets in whoever asks, since it names no computed receivers;
        // one of kind 0 has to reach the user.
        for (const auto& s : m_shares)
            if (s.state == 1 && s.parent == 0 && s.folder == isFolder && s.id == id &&
                (s.kind != 0 || (s.sharer != user && Reaches(s, user))))
                return true;
        // at() cannot throw here, as the lookups above have just found the entry.
        id = isFolder ? m_folders.at(id).parent : m_files.at(id).folder;
    }
    return false;
}

std::vector<size_t> DiskService::ConnsOf(uint32_t owner) {
    std::vector<size_t> out;
    if (!m_own || owner == 0) {
        for (size_t c = 0; c < m_server.Connections(); ++c) out.push_back(c);
        return out;
    }
    // The map is filled by Handle, so a connection belongs to a user once a request with that uid
    // has come over it; one that has sent nothing yet gets no pushes for an owner. Push takes a
    // connection's index and the map holds session ids, so the two must be the same numbers.
    for (const auto& [conn, user] : m_sessionUser)
        if (user == owner) out.push_back(conn);
    return out;
}

// Builds the packet and the list of connections under the lock and pushes without it, so a slow
// connection does not hold up the model. The stamp is the item's own: pushing does not advance the
// clock. An id not in the model throws from at().
void DiskService::PushFile(uint32_t id) {
    CCmdPacket p;
    std::vector<size_t> conns;
    {
        std::lock_guard<std::mutex> g(m_lock);
        p = FileItem(m_files.at(id), m_clock);
        conns = ConnsOf(m_files.at(id).owner);
    }
    for (size_t c : conns) m_server.Push(c, p);
}

void DiskService::PushFolder(uint32_t id) {
    CCmdPacket p;
    std::vector<size_t> conns;
    {
        std::lock_guard<std::mutex> g(m_lock);
        p = FolderItem(m_folders.at(id), m_clock);
        conns = ConnsOf(m_folders.at(id).owner);
    }
    for (size_t c : conns) m_server.Push(c, p);
}

// Makes a live row under a new id with no earlier versions, whatever the state or chain of `from`.
// It does not check who may read the source or write to the folder; the callers do.
uint32_t DiskService::CopyFile(const File& from, uint32_t folder, const std::string& name, uint32_t owner) {
    File f = from;
    f.id = m_nextFile++;
    f.owner = owner;
    f.name = name;
    f.folder = folder;
    f.state = 1;
    f.basefileid = 0;
    f.updatetime = Tick();
    if (m_withContent.count(from.id)) {
        std::error_code ec;
        std::filesystem::copy_file(m_storeFolder + "/f_" + std::to_string(from.id),
                                   m_storeFolder + "/f_" + std::to_string(f.id),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        // Marked only when the bytes were really copied. After a failed copy the row exists all
        // the same, but a download of it is answered with error 1.
        if (!ec) m_withContent.insert(f.id);
    }
    m_files[f.id] = f;
    m_used += f.size;
    return f.id;
}

void DiskService::CopyTree(uint32_t from, uint32_t parent, const std::string& name, uint32_t owner,
                           std::vector<CCmdPacket>& out) {
    // Breadth first with a bound: the copy never walks into itself.
    struct Step {
        uint32_t from, parent;
        std::string name;
    };
    std::vector<Step> todo{{from, parent, name}};
    std::set<uint32_t> made;
    for (size_t i = 0; i < todo.size() && i < 10000; ++i) {
        // A copy rather than a reference, since the push_back below may move the vector's
        // elements.
        const Step step = todo[i];
        Folder f;
        f.id = m_nextFolder++;
        f.owner = owner;
        f.name = step.name;
        f.parent = step.parent;
        f.updatetime = Tick();
        m_folders[f.id] = f;
        // Keeps new copies out of the search for children. Copying folder 100 into itself makes
        // 101 with parent 100; without this set 101 would be found as a child of 100 and copied in
        // turn.
        made.insert(f.id);
        // A folder's packet goes out before those of its contents, so a client knows the parent
        // first. The first packet is the top of the copy, which Handle relies on for "folderpath".
        out.push_back(FolderItem(f, m_clock));
        for (const auto& [id, sub] : m_folders)
            if (sub.parent == step.from && sub.state == 1 && !made.count(id)) todo.push_back({id, f.id, sub.name});
        // Collected before copying, because CopyFile adds to the map this loop walks.
        std::vector<File> files;
        for (const auto& [id, file] : m_files)
            if (file.folder == step.from && file.state == 1) files.push_back(file);
        for (const File& file : files) out.push_back(FileItem(m_files[CopyFile(file, f.id, file.name, owner)], m_clock));
    }
}

void DiskService::AttachFileServer(fileserver::FileServer* server, const std::string& folder) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_fileServer = server;
        m_storeFolder = folder;
    }
    // Registered after the lock is released, since UploadDone takes it on the file server's
    // thread. With a null server, nothing is registered and requests for uploads or downloads get
    // no grant.
    if (server) server->OnUploadDone([this](uint32_t id, const std::string& path) { UploadDone(id, path); });
}

std::string DiskService::ContentPath(uint32_t id) {
    std::lock_guard<std::mutex> g(m_lock);
    return m_storeFolder + "/f_" + std::to_string(id);
}

void DiskService::SetContent(uint32_t id, const std::string& bytes, const std::string& md5) {
    // ContentPath takes the lock itself, so it has to run before the guard below.
    const std::string path = ContentPath(id);
    // The stream is a temporary and closes at the end of the statement, so the bytes are in the
    // file before the id is marked as having content. The row's updatetime stays as it was: a
    // refresh does not report the file on this account.
    std::ofstream(path, std::ios::binary) << bytes;
    std::lock_guard<std::mutex> g(m_lock);
    m_withContent.insert(id);
    auto& f = m_files[id];
    f.size = bytes.size();
    f.md5 = md5;
}

void DiskService::RefuseUploads(bool refuse) {
    std::lock_guard<std::mutex> g(m_lock);
    m_refuseUploads = refuse;
}

void DiskService::DropUploadsAfter(int blocks) {
    fileserver::FileServer* server = nullptr;
    {
        std::lock_guard<std::mutex> g(m_lock);
        server = m_fileServer;
    }
    if (!server) return;
    fileserver::Script script;
    script.dropAfterBlocks = blocks;
    script.resumeUploads = true;
    // Set outside the lock, because the file server's thread waits for that lock in UploadDone.
    server->SetScript(script);
}

// Replacing live file 1000 sets it to state 0 and makes 1001 with base 1000, in the same folder
// and with the same owner. The old row is stamped one step before the new one. An unknown id gives
// 0. The new id has no content yet, so it cannot be downloaded before SetContent or an upload.
uint32_t DiskService::AddVersion(uint32_t fileId, uint64_t size, const std::string& md5) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_files.find(fileId);
    if (it == m_files.end()) return 0;
    // Superseded meanwhile (an ADD_FILE of the same name): as for ADD_FILE, the new version
    // follows the live file of that name, so a folder never holds two.
    if (it->second.state != 1) {
        // A copy, as `it` may move to another entry while the loop is still comparing. If no live
        // file has that name, `it` stays put and the new version follows the superseded one.
        const File asked = it->second;
        for (auto live = m_files.begin(); live != m_files.end(); ++live)
            if (live->second.state == 1 && live->second.folder == asked.folder && live->second.name == asked.name)
                it = live;
    }
    it->second.state = 0;
    it->second.updatetime = Tick();
    File f = it->second;
    f.id = m_nextFile++;
    f.size = size;
    f.md5 = md5;
    f.state = 1;
    f.basefileid = it->first;
    f.updatetime = Tick();
    m_files[f.id] = f;
    return f.id;
}

// Runs on the file server's thread. The upload is moved to its place in the store before the row
// changes, so no grant points to bytes that are not there. If the move fails, the row stays as it
// was, nothing is pushed and the hook is not called.
void DiskService::UploadDone(uint32_t id, const std::string& path) {
    const std::string target = ContentPath(id);
    std::error_code ec;
    std::filesystem::rename(path, target, ec);
    if (ec) return;
    // Worked out before taking the lock, so that reading a large file does not stall requests.
    const std::string md5 = QZ_Base::GetFileMD5(QZ_Base::Utf8ToUnicode(target));
    const uint64_t size = std::filesystem::file_size(target, ec);
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_files.find(id);
        if (it == m_files.end()) return;
        m_withContent.insert(id);
        it->second.size = size;
        it->second.md5 = md5;
        it->second.updatetime = Tick();
    }
    // Outside the block above, since PushFile takes the lock again.
    PushFile(id);
    std::function<void(uint32_t)> hook;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Copied out and called without the lock, so the hook may use the service, for instance to
        // add a version.
        hook = m_uploaded;
    }
    if (hook) hook(id);
}

void DiskService::OnUploaded(std::function<void(uint32_t id)> hook) {
    std::lock_guard<std::mutex> g(m_lock);
    m_uploaded = std::move(hook);
}

void DiskService::OnRequest(std::function<void(const CCmdPacket&)> hook) {
    std::lock_guard<std::mutex> g(m_lock);
    m_request = std::move(hook);
}

// A silenced request is still counted by Seen and shown to the OnRequest hook, but it changes
// nothing in the model.
void DiskService::Silence(const std::string& cmd, bool silent) {
    std::lock_guard<std::mutex> g(m_lock);
    if (silent) m_silent.insert(cmd);
    else m_silent.erase(cmd);
}

void DiskService::Delay(const std::string& cmd, std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> g(m_lock);
    m_delay[cmd] = delay;
}

size_t DiskService::Seen(const std::string& cmd) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_seen.find(cmd);
    return it == m_seen.end() ? 0 : it->second;
}

void DiskService::Reply(msgserver::Session& session, CCmdPacket packet) { session.Reply(packet); }

namespace {

// A row with a parent stands for an item inside a shared folder: it goes out under the "_INFO"
// name with that folder's id and without receiver fields. The names of the id and name fields
// differ between files and folders, so a reader has to go by the command first.
CCmdPacket ShareItem(const Share& s, uint32_t servertime) {
    const bool inside = s.parent != 0;
    const char* cmd = s.folder ? (inside ? "DOCUMENT_SHARE_INFO" : "DOCUMENT_SHARE")
                               : (inside ? "FILE_SHARE_INFO" : "FILE_SHARE");
    CCmdPacket p(kXns, cmd, 0, 0);
    p.PutAttribUL("servertime", servertime);
    p.PutAttribUL(s.folder ? "documentid" : "fileid", s.id);
    p.PutAttrib(s.folder ? "documentname" : "filename", s.name);
    p.PutAttribUL("shareuser", s.sharer);
    p.PutAttribUL("updatetime", s.updatetime);
    p.PutAttribUL("state", s.state);
    if (!s.folder) {
        p.PutAttribUL("filesize", Wire(s.size));
        p.PutAttrib("md5", s.md5);
    }
    if (inside) {
        p.PutAttribUL("parentid", s.parent);
    } else {
        p.PutAttribUL("friendid", s.friendId);
        p.PutAttribUC("type", s.type);
        p.PutAttrib("sharename", s.sharename);
        p.PutAttrib("sharetoname", s.sharetoname);
        p.PutAttribUC("sharesex", 0);
        p.PutAttribUC("sharetosex", 0);
    }
    return p;
}

}  // namespace

// The lock is taken in separate blocks: one to fetch the hook, a long one to work on the model,
// and a short one before the pushes. Returning early from the long block leaves the request
// without any answer.
void DiskService::Handle(msgserver::Session& session, const CCmdPacket& req) {
    const std::string cmd = req.GetCmd();
    std::vector<CCmdPacket> out;
    std::vector<CCmdPacket> others;
    std::vector<std::pair<size_t, CCmdPacket>> pushes;
    std::chrono::milliseconds delay{0};
    std::function<void(const CCmdPacket&)> hook;
    {
        std::lock_guard<std::mutex> g(m_lock);
        hook = m_request;
    }
    // Called before the model is read and without the lock, so a test can change the model here
    // and the answer already shows it.
    if (hook) hook(req);
    {
        std::lock_guard<std::mutex> g(m_lock);
        ++m_seen[cmd];
        const uint32_t user = req.GetFromUID();
        // The session takes the uid of its latest request; a request without one leaves the
        // earlier user in place.
        if (user) m_sessionUser[session.Id()] = user;
        if (m_silent.count(cmd)) return;
        if (auto it = m_delay.find(cmd); it != m_delay.end()) delay = it->second;
        // Fills in the clock where a packet has no "servertime" yet. The value is the clock at the
        // time of adding, so packets added before a later Tick carry a lower one.
        auto add = [&](CCmdPacket p) {
            if (!p.HasAttrib("servertime")) p.PutAttribUL("servertime", m_clock);
            out.push_back(std::move(p));
        };
        if (cmd == "GET_DISK_INFO") {
            CCmdPacket p = Packet("DISK_INFO");
            // With own disks the sum is made afresh from the user's live files: 300 and 200 bytes
            // live and 100 deleted give 500. Files of owner 0 are left out. Otherwise the running
            // count is sent, which SetCapacity may have set to anything.
            uint64_t used = m_used;
            if (m_own) {
                used = 0;
                for (const auto& [id, f] : m_files)
                    if (f.state == 1 && f.owner == user) used += f.size;
            }
            p.PutAttribUL("maxsize", m_maxSize);
            p.PutAttribUL("disksize", Wire(used));
            p.PutAttribUL("singlesize", m_singleSize);
            p.PutAttrib("fileformat", m_formats);
            add(p);
        } else if (cmd == "UPDATE_DISK") {
            const uint32_t since = req.GetAttribUL("updatetime");
            // Parents first: walk down from the root, guarding against cycles in the model.
            std::set<uint32_t> sent;
            std::function<void(uint32_t)> walk = [&](uint32_t parent) {
                for (const auto& [id, f] : m_folders) {
                    if (f.parent != parent || sent.count(id) || !Mine(f.owner, user)) continue;
                    sent.insert(id);
                    // The walk goes on below a folder that has not changed, so a new folder deep
                    // down is still found. Deleted folders are sent too, with state 0.
                    if (f.updatetime > since) add(FolderItem(f, m_clock));
                    walk(id);
                }
            };
            walk(0);
            // Catches changed folders the walk could not reach from the top: those whose parent is
            // missing, in a ring or another user's. Their parents cannot be promised to come
            // first.
            for (const auto& [id, f] : m_folders)
                if (!sent.count(id) && f.updatetime > since && Mine(f.owner, user)) add(FolderItem(f, m_clock));
            for (const auto& [id, f] : m_files)
                if (f.updatetime > since && Mine(f.owner, user)) add(FileItem(f, m_clock));
            CCmdPacket end = Packet("UPDATE_DISK_END");
            // A client sends this value back as "updatetime" next time. Rows with exactly that
            // stamp were in this answer, hence the strict comparison with `since`.
            end.PutAttribUL("updatetime", m_clock);
            add(end);
        } else if (cmd == "NEW_DOCUMENT") {
            // Putting a folder into another user's folder gets no answer at all, rather than an
            // error.
            if (!Mine(OwnerOfFolder(req.GetAttribUL("parentid")), user)) return;
            Folder f;
            f.id = m_nextFolder++;
            f.owner = m_own ? user : 0;
            f.name = req.GetAttrib("name");
            f.parent = req.GetAttribUL("parentid");
            f.type = req.GetAttribUC("type");
            f.updatetime = Tick();
            m_folders[f.id] = f;
            CCmdPacket p = Packet("NEW_DOCUMENT");
            p.PutAttrib("name", f.name);
            p.PutAttribUL("documentid", f.id);
            p.PutAttribUL("parentid", f.parent);
            p.PutAttribUL("updatetime", f.updatetime);
            p.PutAttribUL("state", 1);
            p.PutAttribUC("showui", req.GetAttribUC("showui"));
            add(p);
        } else if (cmd == "ADD_FILE") {
            File f;
            f.owner = m_own ? user : 0;
            f.name = req.GetAttrib("filename");
            f.folder = req.GetAttribUL("documentid");
            if (!Mine(OwnerOfFolder(f.folder), user)) return;
            f.size = req.GetAttribUL("filesize");
            const uint32_t asked = req.GetAttribUL("fileid");
            auto unfinished = m_files.find(asked);
            // Resuming needs a live file with the same owner, folder and name that has no content
            // yet. If one of these fails, the request counts as a new file and may supersede a
            // live one.
            const bool resume = asked != 0 && unfinished != m_files.end() && unfinished->second.state == 1 &&
                                unfinished->second.owner == f.owner &&
                                unfinished->second.folder == f.folder && unfinished->second.name == f.name &&
                                !m_withContent.count(asked);
            f.id = resume ? asked : m_nextFile++;
            // Takes the old size off, as the full new size is added below. The min keeps the
            // unsigned count from wrapping: with 10 used and 30 to take off it ends at 0. That can
            // happen because SetCapacity sets the count freely.
            if (resume) m_used -= std::min(m_used, unfinished->second.size);
            // With "a.txt" live as 1000, a new "a.txt" in the same folder becomes 1001 with base
            // 1000. The answers are then 1000 with state 0, "ADD_FILE" with 1001 and the row of
            // 1001, so a client drops the old file before it learns of the new one.
            for (auto& [id, old] : m_files) {
                if (resume) break;
                if (old.state == 1 && old.folder == f.folder && old.name == f.name && old.owner == f.owner) {
                    old.state = 0;
                    old.updatetime = Tick();
                    f.basefileid = id;
                    add(FileItem(old, m_clock));
                }
            }
            f.updatetime = Tick();
            m_files[f.id] = f;
            m_used += f.size;
            CCmdPacket p = Packet("ADD_FILE");
            p.PutAttrib("filename", f.name);
            p.PutAttrib("filepath", req.GetAttrib("filepath"));
            p.PutAttribUL("fileid", f.id);
            p.PutAttribUL("documentid", f.folder);
            p.PutAttribUL("filesize", Wire(f.size));
            add(p);
            add(FileItem(f, m_clock));
        } else if (cmd == "FILE_ITEM") {
            const uint32_t id = req.GetAttribUL("fileid");
            auto it = m_files.find(id);
            const bool copy = req.GetAttribUC("bcopy") == 1;
            if (it != m_files.end() && copy && m_own) {
                // Into the user's own disk, from it or from a share.
                const uint32_t into = req.GetAttribUL("documentid");
                // Reading the source and writing to the target are judged apart: the file may be
                // someone else's and shared, but the folder has to be the user's own or
                // everyone's.
                if (Readable(false, id, user) && Mine(OwnerOfFolder(into), user))
                    add(FileItem(m_files[CopyFile(it->second, into, req.GetAttrib("name"), user)], m_clock));
            } else if (it != m_files.end() && Mine(it->second.owner, user)) {
                // The request's name, folder and state replace the stored ones together, so even a
                // plain delete has to carry the name and folder. Size, md5 and base stay from the
                // stored row.
                File f = it->second;
                f.name = req.GetAttrib("name");
                f.folder = req.GetAttribUL("documentid");
                f.state = req.GetAttribUC("state");
                f.updatetime = Tick();
                if (req.GetAttribUC("bcopy") == 1) {
                    f.id = m_nextFile++;
                    f.basefileid = 0;
                    f.state = 1;
                }
                m_files[f.id] = f;
                add(FileItem(f, m_clock));
            }
        } else if (cmd == "DOCUMENT_ITEM") {
            const uint32_t id = req.GetAttribUL("documentid");
            auto it = m_folders.find(id);
            if (it != m_folders.end() && req.GetAttribUC("bcopy") == 1 && m_own) {
                const uint32_t into = req.GetAttribUL("parentid");
                std::vector<CCmdPacket> made;
                if (Readable(true, id, user) && Mine(OwnerOfFolder(into), user))
                    CopyTree(id, into, req.GetAttrib("name"), user, made);
                // Only the top of the copy gets the path the client sent. `made` is empty when the
                // copy was not allowed, and then nothing is answered.
                if (!made.empty()) made.front().PutAttrib("folderpath", req.GetAttrib("folderpath"));
                for (auto& p : made) add(p);
            } else if (it != m_folders.end() && Mine(it->second.owner, user)) {
                Folder f = it->second;
                f.name = req.GetAttrib("name");
                f.parent = req.GetAttribUL("parentid");
                f.state = req.GetAttribUC("state");
                f.type = req.GetAttribUC("type");
                f.updatetime = Tick();
                if (req.GetAttribUC("bcopy") == 1) f.id = m_nextFolder++, f.state = 1;
                m_folders[f.id] = f;
                add(FolderItem(f, m_clock, req.GetAttrib("folderpath")));
            }
        } else if (cmd == "GET_FILE_LOG") {
            const uint32_t localid = req.GetAttribUL("localid");
            std::set<uint32_t> seen;
            auto first = m_files.find(req.GetAttribUL("fileid"));
            if (first != m_files.end() && !Mine(first->second.owner, user)) first = m_files.end();
            // Follows the bases: 1002, then 1001, then 1000, whose base 0 is not in the map and
            // ends the loop. `seen` stops a chain that leads back to itself. For an unknown file
            // or another user's, the end marker is sent alone.
            for (auto it = first; it != m_files.end() && seen.insert(it->first).second;
                 it = m_files.find(it->second.basefileid)) {
                CCmdPacket p = Packet("FILE_LOG");
                p.PutAttribUL("localid", localid);
                p.PutAttribUL("fileid", it->second.id);
                p.PutAttrib("filename", it->second.name);
                p.PutAttribUL("updatetime", it->second.updatetime);
                p.PutAttribUC("state", it->second.state);
                p.PutAttribUL("basefileid", it->second.basefileid);
                p.PutAttrib("md5", it->second.md5);
                p.PutAttribUL("filesize", Wire(it->second.size));
                add(p);
            }
            CCmdPacket end = Packet("GET_FILE_LOG");
            end.PutAttribUL("localid", localid);
            add(end);
        } else if (cmd == "GET_FOLDER_LOG") {
            const uint32_t localid = req.GetAttribUL("localid");
            const uint32_t id = req.GetAttribUL("documentid");
            auto entry = [&](uint32_t docId, const std::string& name, uint32_t time, uint8_t state) {
                CCmdPacket p = Packet("FOLDER_LOG");
                p.PutAttribUL("localid", localid);
                p.PutAttribUL("documentid", docId);
                p.PutAttrib("documentname", name);
                p.PutAttribUL("updatetime", time);
                p.PutAttribUC("state", state);
                add(p);
            };
            if (auto it = m_folders.find(id); it != m_folders.end() && Mine(it->second.owner, user)) {
                entry(id, it->second.name, it->second.updatetime, it->second.state);
                for (const auto& [sid, sub] : m_folders)
                    if (sub.parent == id && sid != id) entry(sid, sub.name, sub.updatetime, sub.state);
                // A file's entry carries the folder's id and the file's name, so files can be told
                // from subfolders by that id. Deleted items are listed as well, with their state.
                for (const auto& [fid, file] : m_files)
                    if (file.folder == id) entry(id, file.name, file.updatetime, file.state);
            }
            CCmdPacket end = Packet("GET_FOLDER_LOG");
            end.PutAttribUL("localid", localid);
            add(end);
        } else if (cmd == "RECOVER_FILE_ITEM") {
            const uint32_t id = req.GetAttribUL("fileid");
            const uint32_t version = req.GetAttribUL("recoverfileid");
            // Going back from live 1001 to its older version 1000 gives 1001 state 0 and makes
            // 1002 with the name, size and md5 of 1000 and base 1001. The log then runs 1002,
            // 1001, 1000, so the version left behind stays in it. Both ids must be the user's.
            if (m_files.count(id) && m_files.count(version) && Mine(m_files[id].owner, user) &&
                Mine(m_files[version].owner, user)) {
                File& cur = m_files[id];
                cur.state = 0;
                cur.updatetime = Tick();
                add(FileItem(cur, m_clock));
                File f = m_files[version];
                f.id = m_nextFile++;
                f.basefileid = id;
                f.state = 1;
                f.updatetime = Tick();
                m_files[f.id] = f;
                add(FileItem(f, m_clock));
            }
        } else if (cmd == "UPDATE_DOCUMENT" && m_own) {
            const uint32_t folder = req.GetAttribUL("documentid");
            const uint32_t since = req.GetAttribUL("updatetime");
            if (m_folders.count(folder) && Readable(true, folder, user)) {
                auto row = [&](bool isFolder, uint32_t id, const std::string& name, uint32_t owner, uint64_t size,
                               const std::string& md5, uint8_t state, uint32_t time) {
                    Share s;
                    s.folder = isFolder;
                    s.id = id;
                    s.name = name;
                    s.size = size;
                    s.md5 = md5;
                    s.sharer = owner;
                    s.parent = folder;
                    s.state = state;
                    s.updatetime = time;
                    add(ShareItem(s, m_clock));
                };
                // A first request (since 0) leaves out deleted items, which the client has never
                // seen. Later ones include them with state 0, so that the client can remove them.
                for (const auto& [id, f] : m_folders)
                    if (f.parent == folder && f.updatetime > since && (f.state == 1 || since))
                        row(true, id, f.name, f.owner, 0, {}, f.state, f.updatetime);
                for (const auto& [id, f] : m_files)
                    if (f.folder == folder && f.updatetime > since && (f.state == 1 || since))
                        row(false, id, f.name, f.owner, f.size, f.md5, f.state, f.updatetime);
            }
            // Sent even when the folder is unknown or not readable, so the client's request still
            // comes to an end.
            CCmdPacket end = Packet("UPDATE_DOCUMENT");
            end.PutAttribUL("documentid", folder);
            add(end);
        } else if (cmd == "UPDATE_SHAREME" || cmd == "UPDATE_MYSHARE" || cmd == "UPDATE_DEPART_SHARE" ||
                   cmd == "UPDATE_GROUP_SHARE") {
            const int kind = cmd == "UPDATE_SHAREME" ? 1 : cmd == "UPDATE_MYSHARE" ? 2 : cmd == "UPDATE_DEPART_SHARE" ? 3 : 4;
            const uint32_t since = req.GetAttribUL("updatetime");
            const uint32_t group = req.GetAttribUL("groupid");
            const uint32_t user = req.GetFromUID();
            // Rows with state 0 are listed like others, which is how a client learns that a share
            // was withdrawn.
            for (const auto& s : m_shares)
                if (s.updatetime > since && Lists(s, kind, user, group)) add(ShareItem(s, m_clock));
            CCmdPacket end = Packet(cmd.c_str());
            end.PutAttribUL("updatetime", m_clock);
            if (kind == 4) end.PutAttribUL("groupid", group);
            add(end);
        } else if (cmd == "DOWNLOAD_FILE_REQ") {
            CCmdPacket p = Packet(cmd.c_str());
            const uint32_t id = req.GetAttribUL("fileid");
            p.PutAttribUL("localfileid", req.GetAttribUL("localfileid"));
            p.PutAttribUL("fileid", id);
            auto it = m_files.find(id);
            // The reasons share one error number, so the client cannot tell a deleted file from
            // one it may not read.
            if (it == m_files.end() || it->second.state != 1 || !m_withContent.count(id) || !m_fileServer ||
                !Readable(false, id, user)) {
                p.PutAttribUL("error", 1);
            } else {
                p.PutAttribUL("error", 0);
                p.PutAttrib("filename", it->second.name);
                p.PutAttrib("serverfilename", it->second.name);
                // The path on the server comes from the id, not the name, so two files of the same
                // name do not collide; the name to save under goes separately.
                p.PutAttrib("serverfilepath", "f_" + std::to_string(id));
                p.PutAttribUL("size", Wire(it->second.size));
                p.PutAttrib("serverip", "127.0.0.1");
                p.PutAttribUL("serverport", m_fileServer->Port());
                p.PutAttribUL("sender", 0);
                p.PutAttribUL("lasttime", it->second.updatetime);
            }
            add(p);
        } else if (cmd == "UPLOAD_FILE_REQ") {
            CCmdPacket p = Packet(cmd.c_str());
            const uint32_t id = req.GetAttribUL("fileid");
            const std::string md5 = req.GetAttrib("md5");
            const uint64_t size = req.GetAttribUL("size");
            p.PutAttribUL("localfileid", req.GetAttribUL("localfileid"));
            p.PutAttribUL("fileid", id);
            // Takes the first live file, by id, that has content of this md5 and size. An empty
            // md5 matches nothing, or files without a digest would pass for equal.
            uint32_t holder = 0;
            for (const auto& [fid, f] : m_files)
                if (!holder && f.state == 1 && m_withContent.count(fid) && f.md5 == md5 && f.size == size &&
                    !md5.empty())
                    holder = fid;
            if (holder && m_files.count(id) && Mine(m_files[id].owner, user)) {
                p.PutAttribUL("error", 5);
                // The asked file takes the content held, as a finished upload would give it.
                auto asked = m_files.find(id);
                // The file may itself be the holder; then it already has the content and error 5
                // is the whole answer.
                if (asked != m_files.end() && id != holder) {
                    std::error_code ec;
                    std::filesystem::copy_file(m_storeFolder + "/f_" + std::to_string(holder),
                                               m_storeFolder + "/f_" + std::to_string(id),
                                               std::filesystem::copy_options::overwrite_existing, ec);
                    if (!ec) {
                        m_withContent.insert(id);
                        asked->second.md5 = md5;
                        asked->second.size = size;
                        asked->second.updatetime = Tick();
                        // The answer with error 5 goes out first; `p` then becomes the file's new
                        // row, which is added at the end of the branch and also kept for the other
                        // connections.
                        add(p);
                        p = FileItem(asked->second, m_clock);
                        others.push_back(p);
                    }
                }
            } else if (m_refuseUploads || !m_fileServer || !m_files.count(id) || !Mine(m_files[id].owner, user)) {
                p.PutAttribUL("error", 4);
            } else {
                // A grant changes nothing in the model. Size, md5 and stamp change in UploadDone,
                // once the bytes have arrived.
                p.PutAttribUL("error", 0);
                p.PutAttrib("severip", "127.0.0.1");
                p.PutAttribUL("serverport", m_fileServer->Port());
                p.PutAttrib("serverfilename", req.GetAttrib("filename"));
            }
            add(p);
        } else if (cmd == "FILE_SHARE" || cmd == "DOCUMENT_SHARE") {
            Share s;
            s.folder = cmd == "DOCUMENT_SHARE";
            s.id = req.GetAttribUL(s.folder ? "documentid" : "fileid");
            s.name = req.GetAttrib(s.folder ? "documentname" : "filename");
            s.size = req.GetAttribUL("filesize");
            s.sharer = req.GetAttribUL("shareuser");
            s.friendId = req.GetAttribUL("friendid");
            s.type = req.GetAttribUC("type");
            s.state = req.GetAttribUC("state");
            s.sharename = req.GetAttrib("sharename");
            s.sharetoname = req.GetAttrib("sharetoname");
            s.kind = 0;
            ShareRequest r{s.folder, req.GetFromUID(), s.id, s.sharer, s.type, s.friendId, s.state,
                           req.GetAttribUC("sendnotice"), s.sharetoname};
            // Recorded before the checks below, so refused requests show up in ShareRequests too.
            m_shareRequests.push_back(r);
            // Only the sharer's own items are shared.
            bool own = true;
            if (m_own) {
                // Stricter than Mine: the owner has to be the user exactly, so an item of owner 0
                // cannot be shared while own disks are on.
                own = s.folder ? m_folders.count(s.id) && m_folders[s.id].owner == user
                               : m_files.count(s.id) && m_files[s.id].owner == user;
                own = own && s.sharer == user;
            }
            if (!m_refuseShares && own) {
                s.updatetime = Tick();
                // An equal request replaces the row in place, so repeating a share does not list
                // it twice, and sending it with state 0 withdraws it: Readable then no longer
                // counts it.
                auto same = std::find_if(m_shares.begin(), m_shares.end(), [&](const Share& o) {
                    return o.kind == 0 && o.folder == s.folder && o.id == s.id && o.sharer == s.sharer &&
                           o.type == s.type && o.friendId == s.friendId && o.parent == 0;
                });
                if (same != m_shares.end()) {
                    // The md5 is not read from the request, so the stored one is carried over.
                    s.md5 = same->md5;
                    *same = s;
                } else {
                    m_shares.push_back(s);
                }
                add(ShareItem(s, m_clock));
                if (r.sendnotice == 1) {
                    CCmdPacket n = Packet("SHARE_NOTICE");
                    n.PutAttribUL("type", s.folder ? 1 : 0);
                    n.PutAttribUL("friendid", s.sharer);
                    n.PutAttrib("filename", s.name);
                    // Leaves out the asking session and the sharer's other ones. As with ConnsOf,
                    // a receiver is known once a request has come over their connection.
                    for (const auto& [sid, user] : m_sessionUser)
                        if (sid != session.Id() && user != s.sharer && Reaches(s, user)) pushes.emplace_back(sid, n);
                }
            }
        }
    }
    // Sleeps without the lock, so the model stays usable from other threads. The packets are
    // already built and show the state before the delay, even if the model changes meanwhile.
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    for (auto& p : out) Reply(session, p);
    std::vector<size_t> conns;
    // Looks up the connections again under the lock, as they may have changed during the delay.
    // With own disks these are the asking user's other connections.
    if (!others.empty()) {
        std::lock_guard<std::mutex> g(m_lock);
        conns = ConnsOf(m_own ? req.GetFromUID() : 0);
    }
    for (size_t c : conns)
        if (c != session.Id())
            for (auto& p : others) m_server.Push(c, p);
    for (auto& [c, p] : pushes) m_server.Push(c, p);
}

// Says whom the row is meant for, without regard to its state or, except in type 3, its sharer;
// callers check those. A user without a membership entry is reached by no department or group
// share. Type 3 with friendId 0 reaches everyone but the sharer; with friendId 9 it reaches user 9
// alone.
bool DiskService::Reaches(const Share& s, uint32_t user) const {
    auto m = m_members.find(user);
    switch (s.type) {
        case 0: return s.friendId == user;
        case 1: return m != m_members.end() && m->second.first.count(s.friendId);
        case 2: return m != m_members.end() && m->second.second.count(s.friendId);
        case 3: return s.friendId == 0 ? user != s.sharer : s.friendId == user;
        default: return false;
    }
}

bool DiskService::Lists(const Share& s, int kind, uint32_t user, uint32_t group) const {
    // Seeded rows go by their fixed kind, whoever asks. In the group list they must also be of the
    // group asked for, unless they lie inside a shared folder, as such rows are sent without a
    // friendid.
    if (s.kind != 0) return s.kind == kind && (kind != 4 || s.friendId == group || s.parent != 0);
    if (kind == 2) return s.sharer == user;
    // Keeps a sharer's own rows out of the other lists. When user 7 shares with department 3, of
    // which 7 and 8 are members, 7 finds the row under "UPDATE_MYSHARE" and 8 under
    // "UPDATE_DEPART_SHARE".
    if (s.sharer == user) return false;
    if (kind == 1) return (s.type == 0 || s.type == 3) && Reaches(s, user);
    if (kind == 3) return s.type == 1 && Reaches(s, user);
    // A member of groups 5 and 6 who asks for 5 gets the rows of 5 alone.
    if (kind == 4) return s.type == 2 && s.friendId == group && Reaches(s, user);
    return false;
}

// Replaces the user's earlier sets as a whole. Reaches looks up a department by its own id and
// does not climb, so `departs` has to hold the departments above the user's own as well if shares
// with those are to reach them.
void DiskService::SetMembership(uint32_t user, const std::set<uint32_t>& departs, const std::set<uint32_t>& groups) {
    std::lock_guard<std::mutex> g(m_lock);
    m_members[user] = {departs, groups};
}

std::vector<ShareRequest> DiskService::ShareRequests() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_shareRequests;
}

void DiskService::RefuseShares(bool refuse) {
    std::lock_guard<std::mutex> g(m_lock);
    m_refuseShares = refuse;
}

}  // namespace diskserver
