/*
 * Turns disk requests into command packets and sorts the packets that come back. The Req methods
 * fill a packet from Make and hand it to the host through SendCmdPacket; answers arrive later and
 * separately in OnCmdPacket, which sends them by command name to the database, the transfer and
 * window lists, the log windows or the share notice. A disk refresh spans both directions: the
 * request sends the last stored time and opens a database batch, the changed rows come in as
 * packets of their own, and the end packet stores the new time and closes the batch. Command and
 * attribute names must therefore match on both sides.
 */
#include "qzcloud/QZCloudSeverMsgRouter.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "CloudLog.h"
#include "qzbase/QZText.h"
#include "qzcloud/QZCloudDB.h"
#include "qzcloud/QZCloudMoudle.h"
#include "qzmodule/QZHostIds.h"
#include "qzmodule/QZHostTypes.h"
#include "qzmodule/QZModule.h"
#include "skin/NotifierRecord.h"

namespace {

CAppLog& Log() { return CloudLog(); }

constexpr const char* kModuleName = "qzcloud";

// Wraps a pointer in a synchronous module message for the named target. Only the address travels,
// so what param points to must stay alive for the whole call. With no host the result is 0, which
// callers cannot tell from a host that answered 0.
int Route(IQZApp* host, int id, const char* target, void* param) {
    if (!host) return 0;
    tagModuleMsg msg{};
    msg.msgId = id;
    msg.sync = 1;
    std::snprintf(msg.source, sizeof msg.source, "%s", kModuleName);
    std::snprintf(msg.target, sizeof msg.target, "%s", target);
    msg.param2 = reinterpret_cast<intptr_t>(param);
    return host->SendModuleMsg(&msg);
}

// A number of the wire's 32-bit width.
uint32_t Wire(uint64_t v) { return static_cast<uint32_t>(v > 0xffffffffull ? 0xffffffffull : v); }

}  // namespace

QZCloudSeverMsgRouter* QZCloudSeverMsgRouter::GetInstance() {
    // The host and database are read once, when the router is first asked for.
    // QZCloudMoudle::GetInstance has to run before that, or the router is built with a null host
    // and its requests return false.
    static QZCloudSeverMsgRouter* instance = [] {
        Log().debug("QZCloudSeverMsgRouter GetInstance new");
        auto* module = QZCloudMoudle::Instance();
        // The nothrow form gives null when memory runs out, and that null is then kept as the
        // instance, so callers have to test the result.
        auto* router = new (std::nothrow) QZCloudSeverMsgRouter(module ? module->Host() : nullptr,
                                                                CQZCloudDB::GetInstance());
        if (router) Log().debug("QZCloudSeverMsgRouter GetInstance success");
        else Log().error("QZCloudSeverMsgRouter GetInstance falied");
        return router;
    }();
    return instance;
}

QZCloudSeverMsgRouter::QZCloudSeverMsgRouter(IQZApp* host, CQZCloudDB* db) : m_host(host), m_db(db) {
    if (!m_host) return;
    std::u16string userFolder;
    m_host->Query(QZ_HOST_NAME, QZ_PARAM_USERFOLDER, nullptr, &userFolder);
    m_host->Query("talkhub", QZ_IMQ_FILECACHE, nullptr, &m_receiveFolder);
    tagServerInfo server;
    // The proxy settings are taken over only when the query succeeds; otherwise the record keeps
    // its defaults.
    if (m_host->Query(QZ_HOST_NAME, QZ_PARAM_SERVER, nullptr, &server)) {
        m_serverRecord.proxytype = static_cast<uint32_t>(server.proxyType);
        m_serverRecord.proxyhost = server.proxyServer;
        m_serverRecord.proxyport = server.proxyPort;
        m_serverRecord.proxyuser = server.proxyAccount;
        m_serverRecord.proxypassword = server.proxyPassword;
    }
    // Called for its side effect: it fills m_userId early, so that later packets need no query.
    UserId();
    if (!userFolder.empty()) {
        // The name is appended as it stands, so the user folder must already end in a separator:
        // "/data/u/" becomes "/data/u/DiskFilePath/".
        m_downloadFolder = userFolder + u"DiskFilePath/";
        std::error_code ec;
        // The error_code form reports failure without throwing, and a folder that already exists
        // is no error. After a failure the path is still kept, and only the log tells of it.
        std::filesystem::create_directories(std::filesystem::path(QZ_Base::UnicodeToUtf8(m_downloadFolder)), ec);
        if (ec) Log().error("QZCloudSeverMsgRouter cannot create the download folder");
    }
}

// Asked of the host at each call, unlike the id, so a changed name is picked up by the next share
// request.
std::string QZCloudSeverMsgRouter::MyName() {
    tagUserInfo user;
    if (m_host) m_host->Query(QZ_HOST_NAME, QZ_PARAM_USERINFO, nullptr, &user);
    return user.realname;
}

uint32_t QZCloudSeverMsgRouter::UserId() {
    // Zero stands for "not known yet": a failed query leaves it so and the next call asks again,
    // while an id once found is kept.
    if (m_userId == 0 && m_host) {
        tagUserInfo user;
        if (m_host->Query(QZ_HOST_NAME, QZ_PARAM_USERINFO, nullptr, &user)) m_userId = user.userid;
    }
    return m_userId;
}

// Takes what follows the last dot, in lower case and without the dot: "Report.final.PDF" gives
// "pdf". Both "README" and "notes." give an empty string.
std::string QZCloudSeverMsgRouter::FileExt(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which the bytes of a UTF-8 name can be where char is signed.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Starts every request this class builds, with the user's own id in both id arguments. The id is 0
// as long as the host has not supplied one.
CCmdPacket QZCloudSeverMsgRouter::Make(const char* cmd) {
    const uint32_t uid = UserId();
    return CCmdPacket(kXns, cmd, uid, uid);
}

// True means that the host answered the message with a non-zero value, not that the request was
// carried out; the outcome comes in through OnCmdPacket.
bool QZCloudSeverMsgRouter::SendCmdPacket(CCmdPacket& packet) {
    Log().debug("Send CmdPacket %s", packet.GetCmd().c_str());
    return Route(m_host, QZ_IM_SEND_PACKET, "talkhub", &packet) != 0;
}

bool QZCloudSeverMsgRouter::ReqGetDiskInfo() {
    CCmdPacket p = Make("GET_DISK_INFO");
    return SendCmdPacket(p);
}

bool QZCloudSeverMsgRouter::ReqUpdateDisk() {
    uint32_t time = 0;
    if (m_db) m_db->GetSyncTime(time, 0);
    CCmdPacket p = Make("UPDATE_DISK");
    p.PutAttribUL("updatetime", time);
    // The batch is opened before the packet goes out, because the first rows may arrive on another
    // thread as soon as it has been sent. UPDATE_DISK_END closes it.
    if (m_db) m_db->BeginBatch();
    return SendCmdPacket(p);
}

bool QZCloudSeverMsgRouter::ReqAddFile(const tagCloudAddFileInfo& info) {
    CCmdPacket p = Make("ADD_FILE");
    p.PutAttrib("filename", info.addFileName);
    p.PutAttrib("filepath", info.path);
    p.PutAttribUL("fileid", info.id);
    p.PutAttribUL("documentid", info.parentId);
    p.PutAttribUL("filesize", Wire(info.size));
    p.PutAttrib("fileext", FileExt(info.addFileName));
    return SendCmdPacket(p);
}

bool QZCloudSeverMsgRouter::ReqFileItem(const tagCloudItemInfo& item, uint8_t state, uint8_t copy) {
    CCmdPacket p = Make("FILE_ITEM");
    p.PutAttribUL("fileid", item.id);
    p.PutAttrib("name", item.name);
    // For a file, documentid names the folder that holds it. In DOCUMENT_ITEM the same attribute
    // is the folder's own id and parentid names its parent.
    p.PutAttribUL("documentid", item.parentId);
    p.PutAttribUL("size", Wire(item.size));
    p.PutAttribUC("state", state);
    p.PutAttribUC("bcopy", copy);
    p.PutAttrib("fileext", FileExt(item.name));
    return SendCmdPacket(p);
}

bool QZCloudSeverMsgRouter::ReqDeleteUnfilledFile(const tagCloudItemInfo& item) {
    // Before the answer: a local operation on its path (the rename that took its file away)
    // must not take the item up again and revive it, still empty, under the new name.
    tagCloudItemInfo row;
    // The stored row is changed rather than the caller's item, so its other fields stay as they
    // were. A row already at state 0 is not written again, and the request below goes out in
    // either case.
    if (m_db && m_db->GetFileItem(row, item.id) && row.state != 0) {
        row.state = 0;
        m_db->SaveFileItem(row, 0);
    }
    return ReqFileItem(item, 0, 0);
}

bool QZCloudSeverMsgRouter::ReqNewDocument(const std::u16string& name, uint32_t parentId, uint8_t type, uint8_t show) {
    CCmdPacket p = Make("NEW_DOCUMENT");
    p.PutAttrib("name", QZ_Base::UnicodeToUtf8(name));
    p.PutAttribUL("parentid", parentId);
    // The NEW_DOCUMENT packet that comes in carries showui too, and ParseDiskItem hands it on to
    // InsertFolderItem.
    p.PutAttribUC("showui", show);
    p.PutAttribUC("type", type);
    return SendCmdPacket(p);
}

bool QZCloudSeverMsgRouter::ReqDocumentItem(const tagCloudItemInfo& folder, uint8_t state, uint8_t copy, uint8_t show) {
    CCmdPacket p = Make("DOCUMENT_ITEM");
    p.PutAttribUL("documentid", folder.id);
    p.PutAttrib("name", folder.name);
    p.PutAttribUL("parentid", folder.parentId);
    p.PutAttribUC("state", state);
    p.PutAttribUC("bcopy", copy);
    p.PutAttribUC("type", folder.folderType);
    p.PutAttribUC("showui", show);
    p.PutAttrib("folderpath", folder.path);
    return SendCmdPacket(p);
}

bool QZCloudSeverMsgRouter::ReqRecoverFileItem(uint32_t fileId, uint32_t versionId) {
    CCmdPacket p = Make("RECOVER_FILE_ITEM");
    p.PutAttribUL("fileid", fileId);
    p.PutAttribUL("recoverfileid", versionId);
    return SendCmdPacket(p);
}

bool QZCloudSeverMsgRouter::ReqFileShare(const tagCloudShareInfo& s, uint8_t state, const std::string& receiver,
                                         bool notice) {
    CCmdPacket p = Make("FILE_SHARE");
    p.PutAttribUL("fileid", s.id);
    // The sharer is the signed-in user and never s.userId, so a share can only be requested in the
    // user's own name.
    p.PutAttribUL("shareuser", UserId());
    p.PutAttribUL("friendid", s.friendId);
    p.PutAttribUC("type", static_cast<uint8_t>(s.shareType));
    p.PutAttrib("filename", s.name);
    p.PutAttribUL("filesize", Wire(s.size));
    p.PutAttribUL("documentid", s.parentId);
    p.PutAttribUL("updatetime", s.updateTime);
    p.PutAttrib("sharename", MyName());
    p.PutAttrib("sharetoname", receiver);
    p.PutAttribUC("sendnotice", notice ? 1 : 0);
    p.PutAttribUC("state", state);
    return SendCmdPacket(p);
}

bool QZCloudSeverMsgRouter::ReqDocumentShare(const tagCloudShareInfo& s, uint8_t state, const std::string& receiver,
                                             bool notice) {
    CCmdPacket p = Make("DOCUMENT_SHARE");
    // Here documentid is the shared folder itself, whereas in FILE_SHARE it is the folder around
    // the shared file.
    p.PutAttribUL("documentid", s.id);
    p.PutAttribUL("shareuser", UserId());
    p.PutAttribUL("friendid", s.friendId);
    p.PutAttribUC("type", static_cast<uint8_t>(s.shareType));
    p.PutAttrib("documentname", s.name);
    p.PutAttribUL("updatetime", s.updateTime);
    p.PutAttrib("sharename", MyName());
    p.PutAttrib("sharetoname", receiver);
    p.PutAttribUC("sendnotice", notice ? 1 : 0);
    p.PutAttribUC("state", state);
    return SendCmdPacket(p);
}

// Refreshes one shared folder from that folder's own last time. No batch is opened here, and the
// UPDATE_DOCUMENT branch of ParseDiskItem closes none; the two have to stay in step.
bool QZCloudSeverMsgRouter::ReqUpdateDocument(uint32_t folderId, uint32_t sharerId) {
    uint32_t time = 0;
    if (m_db) m_db->GetFolderShareSyncTime(folderId, time);
    CCmdPacket p = Make("UPDATE_DOCUMENT");
    p.PutAttribUL("documentid", folderId);
    p.PutAttribUL("updatetime", time);
    p.PutAttribUL("shareuser", sharerId);
    return SendCmdPacket(p);
}

namespace {
// The kind selects the stored time to start from and must be the one ParseDiskItem saves under for
// the same command: 1 for UPDATE_SHAREME, 2 for UPDATE_MYSHARE, 3 for UPDATE_DEPART_SHARE. A
// mismatch would start a refresh from another list's time and could miss changes. The packet
// arrives with its command already set.
bool SendSince(QZCloudSeverMsgRouter& r, CQZCloudDB* db, const char* cmd, int kind, CCmdPacket p) {
    uint32_t time = 0;
    if (db) db->GetSyncTime(time, kind);
    p.PutAttribUL("updatetime", time);
    if (db) db->BeginBatch();
    (void)cmd;
    return r.SendCmdPacket(p);
}
}  // namespace

bool QZCloudSeverMsgRouter::ReqUpdateShareMe() { return SendSince(*this, m_db, "", 1, Make("UPDATE_SHAREME")); }
bool QZCloudSeverMsgRouter::ReqUpdateMyShare() { return SendSince(*this, m_db, "", 2, Make("UPDATE_MYSHARE")); }

bool QZCloudSeverMsgRouter::ReqUpdateDepartShare() {
    CCmdPacket p = Make("UPDATE_DEPART_SHARE");
    p.PutAttribUL("departid", 0);
    return SendSince(*this, m_db, "", 3, p);
}

// Each group is refreshed from its own last time (the shared kind-4 row would skip the
// changes of every group but the last one refreshed).
bool QZCloudSeverMsgRouter::ReqUpdateGroupShare(uint32_t groupId) {
    uint32_t time = 0;
    if (m_db) m_db->GetGroupSyncTime(groupId, time);
    CCmdPacket p = Make("UPDATE_GROUP_SHARE");
    p.PutAttribUL("groupid", groupId);
    p.PutAttribUL("updatetime", time);
    if (m_db) m_db->BeginBatch();
    return SendCmdPacket(p);
}

namespace {
void PutLogRange(CCmdPacket& p, uint32_t tag) {
    p.PutAttribUL("begintime", 0);
    p.PutAttribUL("endtime", 0);
    p.PutAttribUL("count", 50);
    // The tag comes back as localid in the log packets, where OnLogPacket uses it to find the
    // windows that asked.
    p.PutAttribUL("localid", tag);
}
}  // namespace

bool QZCloudSeverMsgRouter::ReqGetFileLog(uint32_t fileId, uint32_t tag) {
    CCmdPacket p = Make("GET_FILE_LOG");
    p.PutAttribUL("fileid", fileId);
    PutLogRange(p, tag);
    return SendCmdPacket(p);
}

bool QZCloudSeverMsgRouter::ReqGetFolderLog(uint32_t folderId, uint32_t tag) {
    CCmdPacket p = Make("GET_FOLDER_LOG");
    p.PutAttribUL("documentid", folderId);
    PutLogRange(p, tag);
    return SendCmdPacket(p);
}

// ---- packets in ----

void QZCloudSeverMsgRouter::OnCmdPacket(const CCmdPacket* packet) {
    if (!packet) return;
    const std::string cmd = packet->GetCmd();
    Log().debug("Get CmdPacket %s", cmd.c_str());
    // Only commands in this table reach ParseDiskItem. A branch added there needs its name here as
    // well, or its packets run off the end of the loop and are ignored.
    static const char* const items[] = {"DISK_INFO",          "ADD_FILE",        "FILE_ITEM",          "NEW_DOCUMENT",
                                        "DOCUMENT_ITEM",      "UPDATE_DISK_END", "FILE_SHARE",         "DOCUMENT_SHARE",
                                        "UPDATE_DOCUMENT",    "DOCUMENT_SHARE_INFO", "FILE_SHARE_INFO", "UPDATE_MYSHARE",
                                        "UPDATE_SHAREME",     "UPDATE_DEPART_SHARE", "UPDATE_GROUP_SHARE"};
    if (cmd == "DOWNLOAD_FILE_REQ" || cmd == "UPLOAD_FILE_REQ") return OnTransReply(*packet);
    if (cmd == "FOLDER_LOG" || cmd == "FILE_LOG" || cmd == "GET_FOLDER_LOG" || cmd == "GET_FILE_LOG")
        return OnLogPacket(*packet);
    if (cmd == "SHARE_NOTICE") return OnShareNotice(*packet);
    // The ends of refreshes commit their batch; an item pushed alone joins the rows pushed
    // with it, committed together off this thread.
    static const char* const ends[] = {"UPDATE_DISK_END", "UPDATE_DOCUMENT", "UPDATE_MYSHARE", "UPDATE_SHAREME",
                                       "UPDATE_DEPART_SHARE", "UPDATE_GROUP_SHARE"};
    for (const char* c : items) {
        if (cmd != c) continue;
        // The end packets are handled directly, on the calling thread, since they close the batch
        // themselves. A missing database also takes this way, and ParseDiskItem then returns at
        // once.
        if (!m_db || std::find(std::begin(ends), std::end(ends), cmd) != std::end(ends)) return ParseDiskItem(*packet);
        // The lambda holds the packet by reference, and the packet belongs to the caller, so it
        // may only run while this call lasts.
        return m_db->WriteSoon([&] { ParseDiskItem(*packet); });
    }
}

namespace {

// A row whose name fails the test is dropped whole, not stored under a changed name. The log gets
// the command but not the name.
bool Plain(const std::string& name, const char* cmd) {
    if (CQZCloudDB::IsPlainName(name)) return true;
    Log().error("QZCloudSeverMsgRouter::ParseDiskItem %s dropped: the name is not a plain name", cmd);
    return false;
}

// Reads what file and folder shares have in common. Only the attributes for the id and the name
// differ between them, so the caller passes those two keys.
void ReadShare(const CCmdPacket& p, tagCloudShareInfo& s, const char* idKey, const char* nameKey) {
    s.share = 1;
    s.id = p.GetAttribUL(idKey);
    s.name = p.GetAttrib(nameKey);
    s.userId = p.GetAttribUL("shareuser");
    s.updateTime = p.GetAttribUL("updatetime");
    s.state = static_cast<uint8_t>(p.GetAttribUL("state"));
}

}  // namespace

void QZCloudSeverMsgRouter::ParseDiskItem(const CCmdPacket& p) {
    if (!m_db) return;
    const std::string cmd = p.GetCmd();
    // Of the branches below only UPDATE_DOCUMENT makes use of this value; HandleFileItem receives
    // it but leaves its parameter unnamed.
    const uint32_t serverTime = p.GetAttribUL("servertime");
    if (cmd == "DISK_INFO") {
        tagCloudDiskInfo info;
        info.maxSize = p.GetAttribUL("maxsize");
        info.diskSize = p.GetAttribUL("disksize");
        info.singleSize = p.GetAttribUL("singlesize");
        info.fileFormat = p.GetAttrib("fileformat");
        m_db->SetDiskInfo(info);
    } else if (cmd == "ADD_FILE") {
        tagCloudAddFileInfo info;
        info.name = p.GetAttrib("filename");
        info.addFileName = info.name;
        info.path = p.GetAttrib("filepath");
        info.id = p.GetAttribUL("fileid");
        info.parentId = p.GetAttribUL("documentid");
        info.size = p.GetAttribUL("filesize");
        m_db->NotifyFileAdded(info);
    } else if (cmd == "FILE_ITEM") {
        HandleFileItem(p, serverTime);
    } else if (cmd == "NEW_DOCUMENT") {
        tagCloudItemInfo f;
        f.folder = 1;
        f.name = p.GetAttrib("name");
        f.size = p.GetAttribUL("filesize");
        f.id = p.GetAttribUL("documentid");
        f.parentId = p.GetAttribUL("parentid");
        f.updateTime = p.GetAttribUL("updatetime");
        f.state = static_cast<uint8_t>(p.GetAttribUL("state"));
        const uint8_t show = p.GetAttribUC("showui");
        if (Plain(f.name, "NEW_DOCUMENT")) m_db->InsertFolderItem(f, show != 0);
    } else if (cmd == "DOCUMENT_ITEM") {
        tagCloudItemInfo f;
        f.folder = 1;
        f.name = p.GetAttrib("name");
        f.size = p.GetAttribUL("filesize");
        f.id = p.GetAttribUL("documentid");
        f.parentId = p.GetAttribUL("parentid");
        f.updateTime = p.GetAttribUL("updatetime");
        f.path = p.GetAttrib("folderpath");
        f.folderType = p.GetAttribUC("type");
        f.state = static_cast<uint8_t>(p.GetAttribUL("state"));
        f.localTag = p.GetAttribUC("showui");
        // A folder that is its own parent would turn a walk up the tree into an endless loop. A
        // packet with documentid 12 and parentid 12 is dropped, while id 0 under parent 0 goes on
        // to the name check.
        if (f.id == f.parentId && f.id != 0) {
            Log().error("QZCloudSeverMsgRouter::ParseDiskItem DOCUMENT_ITEM dropped: its own parent");
        } else if (Plain(f.name, "DOCUMENT_ITEM")) {
            m_db->UpdataFolderItem(f, f.state);
        }
    } else if (cmd == "UPDATE_DISK_END") {
        // Stored before EndBatch, so that the new time belongs to the same batch as the rows it
        // covers. A time kept without its rows would make the next refresh skip them.
        m_db->SetSyncTime(p.GetAttribUL("updatetime"), 0);
        m_db->EndBatch();
    } else if (cmd == "FILE_SHARE" || cmd == "FILE_SHARE_INFO") {
        tagCloudShareInfo s;
        ReadShare(p, s, "fileid", "filename");
        s.size = p.GetAttribUL("filesize");
        s.md5 = p.GetAttrib("md5");
        // The plain command names the receiver and both parties; the _INFO form brings a parent
        // folder instead, and the fields it does not carry keep their defaults.
        if (cmd == "FILE_SHARE") {
            s.friendId = p.GetAttribUL("friendid");
            s.shareType = p.GetAttribUC("type");
            s.shareName = p.GetAttrib("sharename");
            s.shareToName = p.GetAttrib("sharetoname");
            s.shareSex = p.GetAttribUC("sharesex");
            s.shareToSex = p.GetAttribUC("sharetosex");
        } else {
            s.parentId = p.GetAttribUL("parentid");
        }
        if (Plain(s.name, cmd.c_str())) m_db->SaveFileShare(s, s.state);
    } else if (cmd == "DOCUMENT_SHARE" || cmd == "DOCUMENT_SHARE_INFO") {
        tagCloudShareInfo s;
        s.folder = 1;
        ReadShare(p, s, "documentid", "documentname");
        if (cmd == "DOCUMENT_SHARE") {
            s.friendId = p.GetAttribUL("friendid");
            s.shareType = p.GetAttribUC("type");
            s.shareName = p.GetAttrib("sharename");
            s.shareToName = p.GetAttrib("sharetoname");
            s.shareSex = p.GetAttribUC("sharesex");
            s.shareToSex = p.GetAttribUC("sharetosex");
        } else {
            s.parentId = p.GetAttribUL("parentid");
        }
        if (Plain(s.name, cmd.c_str())) m_db->SaveFolderShare(s, s.state);
    } else if (cmd == "UPDATE_DOCUMENT") {
        // This refresh stores servertime under the folder's id, where the other refreshes store
        // updatetime.
        m_db->SetFolderShareSyncTime(p.GetAttribUL("documentid"), serverTime);
    } else if (cmd == "UPDATE_SHAREME" || cmd == "UPDATE_MYSHARE" || cmd == "UPDATE_DEPART_SHARE" ||
               cmd == "UPDATE_GROUP_SHARE") {
        const int kind = cmd == "UPDATE_SHAREME" ? 1 : cmd == "UPDATE_MYSHARE" ? 2 : cmd == "UPDATE_DEPART_SHARE" ? 3 : 4;
        const uint32_t time = p.GetAttribUL("updatetime");
        // A group's time goes under its own id, which is what ReqUpdateGroupShare reads back, and
        // then into the kind-4 row like the other kinds.
        if (kind == 4) m_db->SetGroupSyncTime(p.GetAttribUL("groupid"), time);
        m_db->SetSyncTime(time, kind);
        m_db->EndBatch();
    }
}

void QZCloudSeverMsgRouter::HandleFileItem(const CCmdPacket& p, uint32_t) {
    tagCloudItemInfo f;
    f.name = p.GetAttrib("name");
    f.size = p.GetAttribUL("filesize");
    f.id = p.GetAttribUL("fileid");
    f.parentId = p.GetAttribUL("documentid");
    f.updateTime = p.GetAttribUL("updatetime");
    f.md5 = p.GetAttrib("md5");
    f.state = static_cast<uint8_t>(p.GetAttribUL("state"));
    f.baseFileId = p.GetAttribUL("basefileid");
    if (!Plain(f.name, "FILE_ITEM")) return;
    tagCloudItemInfo stored;
    // A known file that arrives with another parent has been moved, and the database needs the old
    // folder as well. With parent 3 stored and 8 in the packet, the call is
    // ChangeFileItemFolder(f, 3); an unknown id or an unchanged parent is a plain save.
    // ParseDiskItem has already tested m_db.
    if (m_db->GetFileItem(stored, f.id) && stored.parentId != f.parentId)
        m_db->ChangeFileItemFolder(f, stored.parentId);
    else
        m_db->SaveFileItem(f, f.state);
}

void QZCloudSeverMsgRouter::OnTransReply(const CCmdPacket& p) {
    const std::string cmd = p.GetCmd();
    const uint32_t error = p.GetAttribUL("error");
    // The reply's error number picks both the code and the list that hears it. A granted download
    // (error 0) sends 4 to m_transList and a granted upload sends 5 there, while upload error 4
    // sends 0 to m_windowList. An error with no entry leaves list null, and the function ends
    // without this notice.
    int code = -1;
    CDelegateList* list = nullptr;
    if (cmd == "DOWNLOAD_FILE_REQ") {
        if (error == 0) code = 4, list = &m_transList;
        else if (error == 1) code = 0, list = &m_windowList;
        else if (error == 3) code = 1, list = &m_windowList;
    } else {
        if (error == 0) code = 5, list = &m_transList;
        else if (error == 5) code = 6, list = &m_transList;
        else if (error == 4) code = 0, list = &m_windowList;
    }
    // These two errors notify both lists: download error 1 first sends code 7 to m_transList, then
    // code 0 to m_windowList through the common path below.
    if (cmd == "DOWNLOAD_FILE_REQ" && (error == 1 || error == 3)) {
        // A refused download ends its request at once, not at the grant's time-out.
        tagCloudNotify refused;
        refused.code = 7;
        refused.extra = reinterpret_cast<intptr_t>(&p);
        m_transList.Notify(&refused);
    }
    if (!list) return;
    tagCloudNotify n;
    n.code = code;
    n.extra = reinterpret_cast<intptr_t>(&p);  // valid during the call
    list->Notify(&n);
}

uint32_t QZCloudSeverMsgRouter::AddLogWindow(IDiskLogWindow* window) {
    std::lock_guard<std::mutex> g(m_logLock);
    // When the counter wraps round to 0 it is stepped once more, so that call hands out 1 and 0 is
    // not used as a tag.
    const uint32_t tag = ++m_nextTag == 0 ? ++m_nextTag : m_nextTag;
    m_logWindows.emplace(tag, window);
    return tag;
}

// Registers a window under a tag the caller already holds, without drawing a new one from the
// counter.
uint32_t QZCloudSeverMsgRouter::AddLogWindow(uint32_t tag, IDiskLogWindow* window) {
    std::lock_guard<std::mutex> g(m_logLock);
    m_logWindows.emplace(tag, window);
    return tag;
}

void QZCloudSeverMsgRouter::RemoveLogWindow(uint32_t tag) {
    std::lock_guard<std::mutex> g(m_logLock);
    // Erasing by key removes whatever is registered under the tag. The container holds bare
    // pointers, so a window must be taken out before it is destroyed.
    m_logWindows.erase(tag);
}

void QZCloudSeverMsgRouter::OnLogPacket(const CCmdPacket& p) {
    const std::string cmd = p.GetCmd();
    const uint32_t tag = p.GetAttribUL("localid");
    // The pointers are copied under the lock and called after its release. A window may then add
    // or remove log windows from inside OnLogMessage; with the lock held, that would deadlock on
    // the non-recursive mutex.
    std::vector<IDiskLogWindow*> windows;
    {
        std::lock_guard<std::mutex> g(m_logLock);
        auto range = m_logWindows.equal_range(tag);
        for (auto it = range.first; it != range.second; ++it) windows.push_back(it->second);
    }
    tagCloudItemInfo item;
    int msg = 0;
    const void* record = nullptr;
    if (cmd == "FILE_LOG") {
        item.id = p.GetAttribUL("fileid");
        item.name = p.GetAttrib("filename");
        item.updateTime = p.GetAttribUL("updatetime");
        item.state = p.GetAttribUC("state");
        item.baseFileId = p.GetAttribUL("basefileid");
        item.md5 = p.GetAttrib("md5");
        item.size = p.GetAttribUL("filesize");
        msg = 2025, record = &item;
    } else if (cmd == "GET_FILE_LOG") {
        msg = 2026;
    } else if (cmd == "FOLDER_LOG") {
        item.folder = 1;
        item.id = p.GetAttribUL("documentid");
        item.name = p.GetAttrib("documentname");
        item.updateTime = p.GetAttribUL("updatetime");
        item.state = p.GetAttribUC("state");
        msg = 2027, record = &item;
    } else {
        msg = 2028;
    }
    // Messages 2025 and 2027 pass a pointer to the local item, which a window must copy if it
    // needs it after the call; 2026 and 2028 pass null.
    for (auto* w : windows) w->OnLogMessage(msg, 0, record);
}

void QZCloudSeverMsgRouter::OnShareNotice(const CCmdPacket& p) {
    // The notice itself stores no share, so the list of received shares is refreshed to bring in
    // the new row.
    ReqUpdateShareMe();
    const uint32_t type = p.GetAttribUL("type");
    uint32_t friendId = p.GetAttribUL("friendid");
    const std::u16string fileName = QZ_Base::Utf8ToUnicode(p.GetAttrib("filename"));
    tagUserInfo user;
    // If the host is missing or does not know the user, the name stays at its default and the
    // notice is still sent.
    if (m_host) m_host->Query("talkhub", QZ_IMQ_USERINFO, &friendId, &user);
    const std::u16string who = QZ_Base::Utf8ToUnicode(user.realname);
    std::u16string text;
    if (type == 0) text = who + u" 分享了 " + fileName + u" 文件";
    else if (type == 1) text = who + u" 分享了 " + fileName + u" 文件夹";
    // The notice names the sharer and the file: neither is logged.
    Log().debug("分享提醒: type %d from %u", int(type), unsigned(friendId));
    // The host copies the record during the call, as it does the notes' reminders.
    tagNotifier notice;
    notice.nType = 7;
    notice.strTitle = QStringLiteral("网盘分享");
    notice.strText = QString::fromStdU16String(text);
    notice.dwStayTime = 3000;
    notice.pRcvWnd = m_owner;
    // Addressed to the host itself, where packets go to "talkhub". The result is not used, so a
    // notice the host does not take is not sent again.
    Route(m_host, QZ_MESSAGE_NOTIFIER, QZ_HOST_NAME, &notice);
}
