#pragma once
// A network-disk server over a model of the company's file store: folders, files with
// version chains, shares, capacity and a server clock, answering "XNS_DISK" on a loopback
// msgserver::Server.
//
// What the protocol leaves open is fixed here:
//  - Every reply carries "servertime", the model's clock; each change advances it by one and
//    stamps the changed item's "updatetime" with it.
//  - "UPDATE_DISK" (updatetime T): every folder with updatetime > T as "DOCUMENT_ITEM",
//    parents before children, then every file with updatetime > T as "FILE_ITEM", then
//    "UPDATE_DISK_END" with updatetime = the clock. T = 0 sends everything.
//  - "ADD_FILE": the server gives the next free id (ids count up from 1000 for files and
//    from 100 for folders) and answers "ADD_FILE" with it, then the file as "FILE_ITEM":
//    it is live at once. When
//    the folder already holds a live file of that name, the new file becomes its next
//    version: "basefileid" = the old id, and the old one is answered with state 0.
//  - "FILE_ITEM" (state, bcopy): state 0 deletes, 1 restores or renames/moves (by "name"
//    and "documentid"); bcopy 1 copies to a new id. The answer is the item as stored.
//  - "DOCUMENT_ITEM": the same for folders (state, name, parentid, type); the answer echoes
//    "folderpath" as sent.
//  - "RECOVER_FILE_ITEM" (fileid, recoverfileid): the older version becomes live under a
//    new id whose basefileid is fileid; both are answered as "FILE_ITEM".
//  - Share refreshes answer the rows changed since their "updatetime", then the end marker
//    named like the request. "FILE_SHARE"/"DOCUMENT_SHARE" store the row, echo it and, with
//    "sendnotice" 1, push "SHARE_NOTICE" (type 0 file, 1 folder; friendid = sharer) to every
//    other connection.
//  - Shares between users: each session's user is the "fromuid" of its packets. A share
//    stored from a request (kind 0) is listed by whom it reaches: "UPDATE_MYSHARE" to its
//    sharer, "UPDATE_SHAREME" to the friend of a type-0 row and to everyone but the sharer
//    for type 3, "UPDATE_DEPART_SHARE" to the members of the department (type 1) and
//    "UPDATE_GROUP_SHARE" to the members of the group (type 2). A request for the same item,
//    sharer, type and friend replaces the stored row; "SHARE_NOTICE" then goes only to the
//    sessions of the receivers. Seeded shares (kind 1-4) keep their fixed lists.
//  - "DOWNLOAD_FILE_REQ" (fileid, localfileid): error 0 with a grant on the attached file
//    server ("serverip", "serverport", "serverfilepath" = the content's name in its folder,
//    "serverfilename", "size"); error 1 for a file that is not live or has no content.
//  - "UPLOAD_FILE_REQ" (fileid, md5, size, localfileid): error 5 when a live file already
//    holds that md5 and size (the asked file then takes that content, pushed as "FILE_ITEM"
//    to every connection, as a finished upload), error 4 when refused by the script, else
//    error 0 with a grant
//    ("severip", "serverport", "fileid"). A finished upload becomes the file's content: its
//    size, md5 and updatetime change and it is pushed as "FILE_ITEM" to every connection.
//  - "ADD_FILE" with "fileid" naming a live file of that name and folder whose upload never
//    finished answers that id again (no new version), so the upload can resume.
//  - "GET_FILE_LOG" (fileid, localid): one "FILE_LOG" per version, newest first along the
//    "basefileid" chain, then "GET_FILE_LOG"; "GET_FOLDER_LOG" (documentid, localid): the
//    folder and each item directly in it as "FOLDER_LOG", then "GET_FOLDER_LOG".
// Scripting: silence or delay a command, close a connection, push an edit made by another
// client, drop uploads after some blocks and resume them, and hostile items stored as they are.
//
// Own disks (SetOwnDisks): every user has a disk of their own, as on a company's server.
// Items made by a request belong to its sender ("fromuid"); items of owner 0 belong to
// everyone. A user lists, changes, logs and versions only their own items, downloads their
// own and those a share reaches them with (the shared item or a folder above it), copies
// either kind into their own disk (a folder with everything below it, contents included)
// and shares only their own. Pushes of an item go to its owner's connections.
// "UPDATE_DOCUMENT" (documentid) answers the items directly in a folder the user may read as
// "DOCUMENT_SHARE_INFO"/"FILE_SHARE_INFO" rows (parentid = the folder, shareuser = its
// owner), then "UPDATE_DOCUMENT".
#include <chrono>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "msgserver/MsgServer.h"

namespace fileserver {
class FileServer;
}

namespace diskserver {

struct Folder {
    uint32_t id = 0;
    uint32_t owner = 0;
    std::string name;
    uint32_t parent = 0;
    uint8_t type = 0;
    uint8_t state = 1;
    uint32_t updatetime = 0;
};

struct File {
    uint32_t id = 0;
    uint32_t owner = 0;
    std::string name;
    uint32_t folder = 0;
    uint64_t size = 0;
    std::string md5;
    uint8_t state = 1;
    uint32_t basefileid = 0;
    uint32_t updatetime = 0;
};

struct Share {
    bool folder = false;
    uint32_t id = 0;
    std::string name;
    uint64_t size = 0;
    std::string md5;
    uint32_t sharer = 0;
    uint32_t friendId = 0;
    uint8_t type = 0;
    uint32_t parent = 0;
    uint8_t state = 1;
    std::string sharename;
    std::string sharetoname;
    uint32_t updatetime = 0;
    // Which refresh lists it: 1 shared to me, 2 my shares, 3 department, 4 group; 0 by its
    // sharer and receivers.
    int kind = 1;
};

// One "FILE_SHARE"/"DOCUMENT_SHARE" request as it arrived.
struct ShareRequest {
    bool folder = false;
    uint32_t from = 0;
    uint32_t id = 0;
    uint32_t sharer = 0;
    uint8_t type = 0;
    uint32_t friendId = 0;
    uint8_t state = 0;
    uint8_t sendnotice = 0;
    std::string sharetoname;
};

class DiskService {
public:
    explicit DiskService(msgserver::Server& server);

    // The model (safe from any thread). An item without an owner of its own takes its folder's.
    uint32_t AddFolder(const std::string& name, uint32_t parent, uint8_t type = 0, uint32_t owner = 0);
    uint32_t AddFile(const std::string& name, uint32_t folder, uint64_t size, const std::string& md5 = "m",
                     uint32_t owner = 0);
    void SetOwnDisks(bool on);
    // Stamps changes with the time of day (seconds since 1970) instead of a bare count.
    void SetWallClock(std::function<uint32_t()> now);
    void EditFile(uint32_t id, const std::string& name, uint32_t folder, uint8_t state);
    void EditFolder(uint32_t id, const std::string& name, uint32_t parent, uint8_t state);
    void AddShare(const Share& share);
    void SetCapacity(uint32_t maxMiB, uint64_t usedBytes, uint32_t singleMiB, const std::string& formats);
    std::map<uint32_t, Folder> Folders();
    std::map<uint32_t, File> Files();
    std::vector<Share> Shares();
    uint32_t Clock();

    // Pushes the current state of an item to every connection, as an edit by another client.
    void PushFile(uint32_t id);
    void PushFolder(uint32_t id);

    // The file side: grants point at this server over its folder. Content of file id N is
    // the file "f_N" there.
    void AttachFileServer(fileserver::FileServer* server, const std::string& folder);
    void SetContent(uint32_t id, const std::string& bytes, const std::string& md5);
    void RefuseUploads(bool refuse);
    // The file server closes an upload's connection after that many blocks (negative: never)
    // and asks a new upload of the same file id from where the broken one ended.
    void DropUploadsAfter(int blocks);
    // Called (on the file server's thread) once an upload has become its file's content,
    // before the uploader is told it is over.
    void OnUploaded(std::function<void(uint32_t id)> hook);
    // Called with each request before it is answered (on the server's thread).
    void OnRequest(std::function<void(const CCmdPacket&)> hook);
    // A new version of a live file: the old one leaves (state 0), the new id names it as base.
    // When `fileId` was superseded meanwhile, the live file holding its name in its folder is
    // the one replaced, as by an "ADD_FILE" of that name.
    uint32_t AddVersion(uint32_t fileId, uint64_t size, const std::string& md5);
    std::string ContentPath(uint32_t id);

    // Members of departments and work groups, for the share lists and notices.
    void SetMembership(uint32_t user, const std::set<uint32_t>& departs, const std::set<uint32_t>& groups);
    // Share requests in order of arrival (also the refused ones).
    std::vector<ShareRequest> ShareRequests();
    // A refused share: the request is recorded, nothing is stored and nothing answered.
    void RefuseShares(bool refuse);

    // Scripting per command name.
    void Silence(const std::string& cmd, bool silent = true);
    void Delay(const std::string& cmd, std::chrono::milliseconds delay);
    // Requests seen, by command.
    size_t Seen(const std::string& cmd);

    static CCmdPacket FileItem(const File& f, uint32_t servertime);
    static CCmdPacket FolderItem(const Folder& f, uint32_t servertime, const std::string& folderpath = {});

private:
    void Handle(msgserver::Session& session, const CCmdPacket& request);
    void Reply(msgserver::Session& session, CCmdPacket packet);
    CCmdPacket Packet(const char* cmd);
    // One step per change; with a wall clock it never falls behind the time of day.
    uint32_t Tick() {
        ++m_clock;
        if (m_wall) m_clock = std::max(m_clock, m_wall());
        return m_clock;
    }
    std::function<uint32_t()> m_wall;

    msgserver::Server& m_server;
    std::mutex m_lock;
    std::map<uint32_t, Folder> m_folders;
    std::map<uint32_t, File> m_files;
    std::vector<Share> m_shares;
    uint32_t m_clock = 1;
    uint32_t m_nextFile = 1000;
    uint32_t m_nextFolder = 100;
    uint32_t m_maxSize = 1024, m_singleSize = 100;
    uint64_t m_used = 0;
    std::string m_formats = "*";
    std::set<std::string> m_silent;
    std::map<std::string, std::chrono::milliseconds> m_delay;
    std::map<std::string, size_t> m_seen;
    fileserver::FileServer* m_fileServer = nullptr;
    std::string m_storeFolder;
    bool m_refuseUploads = false;
    bool m_refuseShares = false;
    std::map<size_t, uint32_t> m_sessionUser;
    std::map<uint32_t, std::pair<std::set<uint32_t>, std::set<uint32_t>>> m_members;
    std::vector<ShareRequest> m_shareRequests;
    bool Lists(const Share& s, int kind, uint32_t user, uint32_t group) const;
    bool Reaches(const Share& s, uint32_t user) const;
    // Own disks (always true without them): the user's own item, or one a share reaches them with.
    bool Mine(uint32_t owner, uint32_t user) const;
    bool Readable(bool folder, uint32_t id, uint32_t user) const;
    uint32_t OwnerOfFolder(uint32_t folder) const;
    // The connections an item's change goes to: its owner's (every one without own disks).
    std::vector<size_t> ConnsOf(uint32_t owner);
    // Copies a folder with everything below it into `parent` for `owner`; the copies' items.
    void CopyTree(uint32_t from, uint32_t parent, const std::string& name, uint32_t owner, std::vector<CCmdPacket>& out);
    uint32_t CopyFile(const File& f, uint32_t folder, const std::string& name, uint32_t owner);
    bool m_own = false;
    std::set<uint32_t> m_withContent;
    void UploadDone(uint32_t id, const std::string& path);
    std::function<void(uint32_t)> m_uploaded;
    std::function<void(const CCmdPacket&)> m_request;
};

}  // namespace diskserver
