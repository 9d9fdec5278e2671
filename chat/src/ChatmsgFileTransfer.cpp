/*
 * Runs a chat window's file transfers: partner files, moved directly or through a relay, and files
 * and pictures kept on a server. Packets and user actions put entries into four maps (uploads,
 * downloads, sends, receives); the file manager's reports then move them on, tell the window and
 * end them. Uploads and downloads are keyed by channel, sends and receives by an id of their own.
 * Methods take a map's lock again while their callers hold it, so the locks must be reentrant.
 * Ending a transfer erases its entry, so whatever is needed afterwards is copied first.
 */
#include "ChatmsgFileTransfer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>

#include <vector>

#include "ChatPicture.h"
#include "ChatmsgLib.h"
#include "ChatmsgUtil.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZText.h"
#include "qzplatform/Dispatcher.h"

namespace {

// Values of the "what" argument. They mean something only together with the handler that gets
// them: 1 is a finished transfer in OnXferlibSuccess but a stopped connection in OnXferlibFailed.
constexpr uint32_t kSuccessConnect = 0;
constexpr uint32_t kSuccessFinished = 1;
constexpr uint32_t kFailedStopConnect = 1;
constexpr uint32_t kFailedRefuse = 2;

std::u16string U16(const QString& s) { return s.toStdU16String(); }
QString QU8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string U8(const QString& s) { return s.toStdString(); }

// Joins the two 32-bit halves: high 1 and low 0 give 4294967296. The cast comes before the shift,
// since shifting a 32-bit value by 32 is undefined.
uint64_t SizeOf(const tagSendFileInfo& i) { return (uint64_t(i.ulFileSizeHigh) << 32) | i.ulFileSizeLow; }
uint64_t SizeOf(const tagMcuFileInfo& i) { return (uint64_t(i.ulFileSizeHigh) << 32) | i.ulFileSizeLow; }
uint64_t SizeOf(const tagFileTransItem& i) { return (uint64_t(i.sizeHigh) << 32) | i.size; }

// Expects host byte order, the top byte first: 0x01020304 starts with 1 and ends with 4. Numeric
// is the way back.
std::string Dotted(uint32_t ip) {
    return std::to_string(ip >> 24) + '.' + std::to_string((ip >> 16) & 255) + '.' + std::to_string((ip >> 8) & 255) +
           '.' + std::to_string(ip & 255);
}

// Answers 0 for an empty text and for anything that is not a dotted IPv4 address, such as a host
// name, so 0 means "no number" here.
uint32_t Numeric(const std::string& text) {
    in_addr a{};
    if (text.empty() || ::inet_pton(AF_INET, text.c_str(), &a) != 1) return 0;
    return ntohl(a.s_addr);
}

// The file's last write as local time in seconds since 1970; 0 when it cannot be read.
uint32_t LocalWriteTime(const QString& path) {
    // The zone offset in force at the time of the write is added, so a file written at UTC+1 gets
    // 3600 more than its UTC seconds.
    const QFileInfo fi(path);
    if (!fi.exists()) return 0;
    const QDateTime t = fi.lastModified();
    return uint32_t(t.toSecsSinceEpoch() + t.offsetFromUtc());
}

// Writes each address both as text and as number under the keys ReadRelay reads. ReadRelay takes
// the numbers only when sip0 is empty.
void PutRelay(CCmdPacket& p, const tagMcuServerAddr& a) {
    p.PutAttrib("sip0", a.sip0);
    p.PutAttrib("sip1", a.sip1);
    p.PutAttrib("sip2", a.sip2);
    p.PutAttribUL("ip0", a.ip0);
    p.PutAttribUL("ip1", a.ip1);
    p.PutAttribUL("ip2", a.ip2);
    p.PutAttribUS("port", a.port);
}

// Copies the ids under the lock and lets it go on return. Callers can then walk the list while
// handlers erase entries, which would break an iteration over the map itself.
template <class Map>
std::vector<uint32_t> Keys(CCritSec& lock, const Map& map) {
    CAutoLock guard(&lock);
    std::vector<uint32_t> ids;
    for (const auto& entry : map) ids.push_back(entry.first);
    return ids;
}

}  // namespace

// A relay passes only when its port is nonzero and equal to ours, and each address text it gives
// is one of our three. One foreign text refuses it even beside a known one: known, empty, foreign
// fails, while known, empty, empty passes. With all three empty nothing was matched, so that fails
// too. Only the texts are compared, not the numbers, which is why ReadRelay derives one from the
// other.
bool ChatmsgFileTransNotify::IsKnownMcuServer(const tagMcuServerAddr& addr) {
    tagMcuServerAddr known;
    GetMcuServerAddr(known);
    if (addr.port == 0 || addr.port != known.port) return false;
    const std::string ours[] = {known.sip0, known.sip1, known.sip2};
    bool any = false;
    for (const std::string* s : {&addr.sip0, &addr.sip1, &addr.sip2}) {
        if (s->empty()) continue;
        bool found = false;
        for (const auto& o : ours) found = found || (!o.empty() && o == *s);
        if (!found) return false;
        any = true;
    }
    return any;
}

ChatmsgFileTrans::ChatmsgFileTrans(ChatmsgFileTransNotify& notify, CLocalMCUManager* group) : m_notify(notify) {
    m_manager = group ? CreateFileManager(*this, qzplat::CreateDispatcher("CFileManager"), group) : CreateFileManager(*this);
}

ChatmsgFileTrans::~ChatmsgFileTrans() {
    DestroyFileManager(m_manager);
    m_manager = nullptr;
}

void ChatmsgFileTrans::InitFileTransManager(const QString& cacheDir, const QString& receiveDir,
                                            const tagHostParamInfo& proxy, uint32_t localUserId, uint32_t peerUserId) {
    // The ids and the cache folder are stored before Init runs, so they are set even when it
    // fails. A failure is logged, not returned.
    m_localUserId = localUserId;
    m_peerUserId = peerUserId;
    m_cacheDir = cacheDir;
    if (!m_manager || !m_manager->Init(U16(cacheDir), U16(receiveDir), &proxy, localUserId))
        ChatLog().error("FileManager init Failed!");
}

// The target folder may not exist yet, so the search climbs to the nearest folder that does: for
// /a/b/c.jpg with only /a present, /a is measured. At the root the parent equals the folder
// itself, which ends the loop. A negative result becomes kFreeUnknown, and callers then skip their
// space check instead of refusing the transfer. A set m_freeSpace replaces all of this.
uint64_t ChatmsgFileTrans::FreeSpaceFor(const QString& path) const {
    if (m_freeSpace) return m_freeSpace(path);
    QString folder = QFileInfo(path).absolutePath();
    while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        const QString up = QFileInfo(folder).absolutePath();
        if (up == folder) break;
        folder = up;
    }
    const int64_t free = GetFreeDiskSpace(folder);
    return free < 0 ? chatmsg::kFreeUnknown : uint64_t(free);
}

bool ChatmsgFileTrans::SendPeerFile(tagSendFileInfo info, uint32_t peerId) {
    // Held from before SendFile until the entry is stored: a report for this id on another thread
    // waits in OnXferlibSuccess or OnXferlibFailed and then finds the entry.
    CAutoLock guard(&m_sendLock);
    tagMcuServerAddr relay;
    m_notify.GetMcuServerAddr(relay);
    uint32_t size = 0;
    const uint32_t sendId = m_manager ? m_manager->SendFile(U16(info.strFilePath), size, &relay) : 0;
    // With no id the file goes to the server instead, and UpLoadFile decides whether the request
    // leaves at once.
    if (sendId == 0) return UpLoadFile(info, peerId, 0);
    // SendFile fills in a 32-bit size, so the high half is 0. The channel is not known yet;
    // OnXferlibSuccess stores it when the connection stands.
    info.ulFileSizeLow = size;
    info.ulFileSizeHigh = 0;
    info.ulSendID = sendId;
    if (m_sends.count(sendId)) return false;
    m_sends[sendId] = info;
    m_notify.OnSendFileCreated(info);
    return true;
}

// Creates the upload's channel and, when allowed, asks the server for a place to send to. The data
// itself starts only in OnUploadReply. True means the channel exists, not that a request went out.
bool ChatmsgFileTrans::UpLoadFile(tagSendFileInfo info, uint32_t peerId, uint8_t sendAtOnce) {
    CAutoLock guard(&m_uploadLock);
    ChatLog().info("ChatmsgFileTrans::UpLoadFile %s", U8(info.strFileName).c_str());
    m_peerUserId = peerId;
    const std::u16string path = U16(info.strFilePath);
    tagCreateFileResult res;
    if (!m_manager || !m_manager->CreateSendFile(2, &path, &res)) {
        ChatLog().error("create sendfile failed");
        return false;
    }
    // Splits the 64-bit size: 5368709120 bytes become high 1 and low 1073741824, which SizeOf
    // joins again.
    info.ulFileSizeLow = uint32_t(res.fileSize);
    info.ulFileSizeHigh = uint32_t(res.fileSize >> 32);
    info.ulFileChannelID = res.fileChannelId;
    if (info.ulFileType == chatmsg::kFileTypeFile) m_notify.OnUploadFileCreated(info);
    // A channel that is already listed keeps its first entry and causes no second request.
    // Pictures are requested at once; a file needs sendAtOnce or the user's setting, otherwise its
    // entry stays here without a request.
    if (!m_uploads.count(res.fileChannelId)) {
        m_uploads[res.fileChannelId] = info;
        if (sendAtOnce || IsAutoSendFile() || info.ulFileType == chatmsg::kFileTypePicture) SendUploadReq(info, peerId);
    }
    return true;
}

void ChatmsgFileTrans::SendUploadReq(const tagSendFileInfo& info, uint32_t peerId) {
    CCmdPacket p("XNS_FILE", "UPLOAD_REQ", m_localUserId, m_localUserId);
    p.PutAttrib("filename", U8(info.strFileName));
    p.PutAttribUC("filetype", uint8_t(info.ulFileType));
    p.PutAttribUC("sendtype", uint8_t(info.ulSendType));
    const QFileInfo fi(info.strFilePath);
    p.PutAttribUL("size", fi.exists() ? uint32_t(uint64_t(fi.size())) : 0);
    p.PutAttribUL("lasttime", LocalWriteTime(info.strFilePath));
    p.PutAttribUL("recipient", peerId);
    p.PutAttribUL("sender", m_localUserId);
    // The key of the entry in m_uploads. OnUploadReply finds the upload by this attribute in the
    // reply, so it must be the channel id.
    p.PutAttribUL("localfileid", info.ulFileChannelID);
    m_notify.SendCmdpacket(p);
}

// Read from the user's config.ini on each call, so a changed setting counts from the next upload.
// Without a user folder, or without the key, the answer is no.
bool ChatmsgFileTrans::IsAutoSendFile() {
    QString dir;
    m_notify.GetUserDir(dir);
    if (dir.isEmpty()) return false;
    CIniFile ini(U16(QDir(dir).filePath(QStringLiteral("config.ini"))));
    return ini.GetIntKeyValue(u"IsAutoSendFile", u"Setting", 0) != 0;
}

// Fills the address from a packet and tells whether the relay may be used. The address is filled
// in even when the answer is false, so callers must check the result before connecting to it.
bool ChatmsgFileTrans::ReadRelay(const CCmdPacket& p, tagMcuServerAddr& a) {
    a.sip0 = p.GetAttrib("sip0");
    a.sip1 = p.GetAttrib("sip1");
    a.sip2 = p.GetAttrib("sip2");
    a.port = p.GetAttribUS("port");
    // sip0 decides for all three: when it is empty, the texts are rebuilt from the numbers, even
    // if sip1 or sip2 came with a text. Otherwise the numbers follow from the texts. Either way
    // both forms name the same hosts when IsKnownMcuServer compares the texts.
    if (a.sip0.empty()) {
        a.ip0 = p.GetAttribUL("ip0");
        a.ip1 = p.GetAttribUL("ip1");
        a.ip2 = p.GetAttribUL("ip2");
        a.sip0 = Dotted(a.ip0);
        a.sip1 = Dotted(a.ip1);
        a.sip2 = Dotted(a.ip2);
    } else {
        a.ip0 = Numeric(a.sip0);
        a.ip1 = Numeric(a.sip1);
        a.ip2 = Numeric(a.sip2);
    }
    // Texts of a missing address ("0.0.0.0") name nothing.
    for (std::string* s : {&a.sip0, &a.sip1, &a.sip2})
        if (*s == "0.0.0.0") s->clear();
    if (m_notify.IsKnownMcuServer(a)) return true;
    ChatLog().error("ChatmsgFileTrans: a relay outside the known ones was refused (%s:%u)", a.sip0.c_str(),
                    unsigned(a.port));
    return false;
}

// Server packets (XNS_FILE) end here whether or not they were understood, so the partner's
// USER_DATA handling sees only packets of other kinds. A sendtype outside 1 to 3 drops a server
// packet unread.
void ChatmsgFileTrans::OnReceivedIMFileCmdPacket(CCmdPacket& p) {
    ChatLog().debug("ChatmsgFileTrans::OnReceivedIMFileCmdPacket %s", PacketLogSummary(p).c_str());
    if (p.GetXns() == "XNS_FILE") {
        const uint8_t sendType = p.GetAttribUC("sendtype");
        if (sendType < 1 || sendType > 3) return;
        const std::string cmd = p.GetCmd();
        if (cmd == "UPLOAD_REQ")
            OnUploadReply(p);
        else if (cmd == "DOWNLOAD_FILE" || cmd == "DOWNLOAD_OFFLINE_FILE")
            OnServerOffer(p);
        return;
    }
    if (p.GetCmd() == "USER_DATA") OnUserData(p);
}

// Both switches run for each packet. The first handles the steps of an offer by "subcmd"; packets
// made by SendToPartner carry subcmd 1, which passes through its default to the second switch on
// "msgtype".
void ChatmsgFileTrans::OnUserData(CCmdPacket& p) {
    const uint32_t channel = p.GetAttribUL("filechannelid");
    switch (p.GetAttribUS("subcmd")) {
    case 2: {
        tagMcuFileInfo info;
        info.strFileName = MakeSafeFileName(QString::fromStdString(p.GetAttrib("filename")));
        info.ulFileChannelID = channel;
        info.ulFileSizeLow = p.GetAttribUL("filelength");
        info.ulFromUserID = p.GetFromUID();
        // An offer through a relay we do not know, or without a channel, is dropped before the
        // manager creates anything and before the window hears of it.
        if (!ReadRelay(p, info.mcuAddr) || channel == 0) break;
        const uint32_t rsvId =
            m_manager ? m_manager->CreateRsvFile(U16(info.strFileName), info.ulFileSizeLow, channel) : 0;
        if (rsvId == 0) break;
        info.ulRsvID = rsvId;
        CAutoLock guard(&m_recvLock);
        if (m_recvs.count(rsvId)) break;
        m_recvs[rsvId] = info;
        m_notify.OnFilePutCall(info);
        break;
    }
    case 3:
        if (tagSendFileInfo* s = FindSendFileByChannel(channel)) m_notify.OnFilePutAccepted(*s);
        break;
    case 4:
        if (tagSendFileInfo* s = FindSendFileByChannel(channel)) {
            // The id is copied because CancelSendFile erases the entry that s points to.
            const uint32_t id = s->ulSendID;
            m_notify.OnFilePutRejected(id);
            CancelSendFile(id, true);
        }
        break;
    case 5:
        // The partner may hang up either direction, so the channel is looked for among the sends
        // first and then among the receives. A receive ended this way also loses its partly
        // received files.
        if (tagSendFileInfo* s = FindSendFileByChannel(channel)) {
            const uint32_t id = s->ulSendID;
            m_notify.OnFileSendHungUp(p);
            CancelSendFile(id, true);
        } else if (tagMcuFileInfo* r = FindRecvFileByChannel(channel)) {
            const uint32_t id = r->ulRsvID;
            m_notify.OnFileRecvHungUp(channel, p.GetAttribUS("changetype"));
            CancelRecvFile(id, true, true);
        }
        break;
    default:
        break;
    }

    switch (p.GetAttribUL("msgtype")) {
    case 14:
        if (tagSendFileInfo* s = FindSendFileByChannel(channel)) m_notify.OnFileTransStarted(s->ulSendID, 1);
        break;
    case 4: {
        CAutoLock guard(&m_sendLock);
        // Here the packet's filechannelid is looked up as a key of m_sends, while the cases that
        // use FindSendFileByChannel compare it with the stored channel.
        tagSendFileInfo* s = FindSendFile(channel);
        if (!s) break;
        ChatLog().info("Into MCU send mode");
        // The running transfer is stopped before a new one through the relay is created for the
        // same file.
        m_manager->StopFileTransfer(channel);
        tagChannelSendRecord rec;
        rec.path = U16(s->strFilePath);
        rec.peerUserId = m_peerUserId;
        rec.fileChannelId = s->ulFileChannelID;
        rec.transport = 1;
        m_notify.GetMcuServerAddr(rec.relay);
        tagCreateFileResult res;
        if (!m_manager->CreateSendFile(1, &rec, &res)) {
            ChatLog().error("CreateSendFile To MCU failed %s", U8(s->strFileName).c_str());
        } else if (!m_manager->StartSendFile(res.fileChannelId, nullptr)) {
            ChatLog().error("StartSendFile To MCU failed %s", U8(s->strFileName).c_str());
        }
        break;
    }
    case 5: {
        tagMcuServerAddr relay;
        const bool known = ReadRelay(p, relay);
        ChatLog().info("MCU address %s:%u", relay.sip0.c_str(), unsigned(relay.port));
        CAutoLock guard(&m_recvLock);
        tagMcuFileInfo* r = FindRecvFile(channel);
        if (!r) {
            ChatLog().info("Recieved unknow Mcu information");
            break;
        }
        // Checked only after the lookup, so a packet for an unlisted transfer is logged as such.
        // An unknown relay leaves the receive listed and starts nothing.
        if (!known) break;
        tagChannelRecvRecord rec;
        rec.peerUserId = m_peerUserId;
        rec.fileChannelId = r->ulFileChannelID;
        rec.fileName = U16(r->strFileName);
        rec.fileSize = SizeOf(*r);
        rec.transport = 1;
        rec.relay = relay;
        tagCreateFileResult res;
        if (m_manager->CreateRsvFile(1, &rec, &res)) {
            m_manager->StartRsvFile(res.fileChannelId, U16(r->strSavePath), nullptr);
        } else {
            CancelRecvFile(channel, true);
            ChatLog().error("CreateRsvFile  To MCU failed ");
        }
        break;
    }
    // The receiving side sends this type once a file has arrived directly (see
    // OnPeerReceiveEvent), and it is what completes such a send here.
    case 6:
        if (tagSendFileInfo* s = FindSendFileByChannel(channel)) {
            const tagSendFileInfo copy = *s;
            m_notify.OnFileSent(copy);
            CancelSendFile(copy.ulSendID, true);
        }
        break;
    default:
        break;
    }
}

// The server's answer to SendUploadReq: it names the file id and where to send. An upload
// cancelled in the meantime is no longer listed, and its reply is ignored. The item is filled
// under the lock, but the manager is started after the lock is released. The window hears of a
// start only for files, not for pictures.
void ChatmsgFileTrans::OnUploadReply(CCmdPacket& p) {
    const uint32_t local = p.GetAttribUL("localfileid");
    tagFileTransItem item;
    uint32_t fileType = 0;
    {
        CAutoLock guard(&m_uploadLock);
        tagSendFileInfo* u = FindUploadFile(local);
        if (!u) return;
        item.fileName = U8(u->strFileName);
        item.localPathName = U8(u->strFilePath);
        item.size = u->ulFileSizeLow;
        item.sizeHigh = u->ulFileSizeHigh;
        item.fileId = p.GetAttribUL("fileid");
        item.fileType = uint8_t(u->ulFileType);
        item.sendType = uint8_t(u->ulSendType);
        item.recipient = m_peerUserId;
        item.sender = m_localUserId;
        item.serverAddress = p.GetAttrib("severip");
        item.serverPort = p.GetAttribUL("serverport");
        item.lastTime = LocalWriteTime(u->strFilePath);
        fileType = u->ulFileType;
    }
    if (m_manager->StartSendFile(local, &item) && fileType == chatmsg::kFileTypeFile) m_notify.OnUploadFileStarted(local);
}

// A file is only announced and waits in m_downloads until StartRsvFile gets a save path for it. A
// picture starts by itself. Other file types are ignored.
void ChatmsgFileTrans::OnServerOffer(CCmdPacket& p) {
    CAutoLock guard(&m_downloadLock);
    tagFileTransItem item;
    item.fileId = p.GetAttribUL("fileid");
    const QString offered = QString::fromStdString(p.GetAttrib("filename"));
    item.fileName = U8(MakeSafeFileName(offered));
    item.serverFilePath = p.GetAttrib("serverfilepath");
    item.fileType = p.GetAttribUC("filetype");
    item.sendType = p.GetAttribUC("sendtype");
    item.size = p.GetAttribUL("size");
    item.recipient = p.GetAttribUL("recipient");
    item.serverAddress = p.GetAttrib("serverip");
    item.serverPort = p.GetAttribUL("serverport");
    item.sender = p.GetAttribUL("sender");
    item.sendTime = p.GetAttribUL("sendtime");
    item.lastTime = p.GetAttribUL("lasttime");
    if (item.fileType == chatmsg::kFileTypeFile) {
        tagCreateFileResult res;
        if (!m_manager->CreateRsvFile(2, &item, &res)) return;
        m_downloads[res.fileChannelId] = item;
        m_notify.OnDownloadFileOffered(res.fileChannelId);
    } else if (item.fileType == chatmsg::kFileTypePicture) {
        // Only names a message can show as a picture are fetched.
        if (!chatmsg::IsSafePictureName(offered)) {
            ChatLog().error("ChatmsgFileTrans: a picture named %s was refused", item.fileName.c_str());
            return;
        }
        StartPictureDownload(item, true);
    }
}

// Starts one picture, or puts it aside in m_waiting. False covers both waiting and failure; only
// failures reach OnImagDownloadFailed. With "automatic" false, a request by the user, the limit on
// open downloads does not apply.
bool ChatmsgFileTrans::StartPictureDownload(tagFileTransItem item, bool automatic) {
    CAutoLock guard(&m_downloadLock);
    // The limit counts all of m_downloads, including offered files nobody has accepted yet. At
    // exactly kMaxPictureDownloads open entries the next automatic picture already waits.
    if (automatic && m_downloads.size() >= chatmsg::kMaxPictureDownloads) {
        ChatLog().info("ChatmsgFileTrans: a picture waits for a click on it (%zu downloads open)", m_downloads.size());
        CAutoLock wait(&m_waitLock);
        m_waiting.push_back(item);
        return false;
    }
    QString dir;
    m_notify.GetImageDir(dir);
    // Received into a part file of its own; stored under its content's name once complete.
    const QString path = chatmsg::ReceivingPicturePath(dir, MakeSafeFileName(QU8(item.fileName)));
    const uint64_t free = FreeSpaceFor(path);
    // Too little space is not a failure: the picture goes back to the waiting list so that it can
    // be taken out again later. The box appears only when the user asked, so arriving pictures do
    // not raise it.
    if (free != chatmsg::kFreeUnknown && free < SizeOf(item)) {
        CAutoLock wait(&m_waitLock);
        m_waiting.push_back(item);
        if (!automatic) m_notify.ShowDiskSpaceBox();
        return false;
    }
    tagCreateFileResult res;
    if (!m_manager->CreateRsvFile(2, &item, &res)) {
        ChatLog().error("CreateRsvFile failed FILE_IMAGE");
        m_notify.OnImagDownloadFailed(item);
        return false;
    }
    // Set before the item is stored, because OnXferlibSuccess and OnXferlibFailed use the entry's
    // path to store or remove the part file.
    item.localPathName = U8(path);
    m_downloads[res.fileChannelId] = item;
    // Passes the address of the stored entry, since the local item ends with this call.
    if (!m_manager->StartRsvFile(res.fileChannelId, U16(path), &m_downloads[res.fileChannelId])) {
        ChatLog().error("StartRsvFile failed FILE_IMAGE");
        // Undoes the steps above, so a failed start leaves no part file, no entry counting against
        // the limit and no open channel.
        QFile::remove(path);
        m_downloads.erase(res.fileChannelId);
        m_manager->StopFileTransfer(res.fileChannelId);
        m_notify.OnImagDownloadFailed(item);
        return false;
    }
    return true;
}

void ChatmsgFileTrans::DownloadfileforNoInterface(tagFileTransItem item) { StartPictureDownload(std::move(item), false); }

// Takes the oldest entry with exactly this name; further ones of the same name stay queued. On
// false the item is left untouched.
bool ChatmsgFileTrans::TakeWaitingDownload(const std::string& fileName, tagFileTransItem& item) {
    CAutoLock guard(&m_waitLock);
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if (it->fileName != fileName) continue;
        item = *it;
        m_waiting.erase(it);
        return true;
    }
    return false;
}

// Accepts an offer under the chosen path. The id is looked for among the partner's receives first
// and then among the server's downloads, and a found receive returns before the second lookup.
// With too little space the entry stays listed, so the user can choose another folder.
void ChatmsgFileTrans::StartRsvFile(uint32_t peerId, uint32_t id, const QString& savePath) {
    ChatLog().info("ChatmsgFileTrans::StartRsvFile peer %u id %u", peerId, id);
    const uint64_t free = FreeSpaceFor(savePath);
    {
        CAutoLock guard(&m_recvLock);
        if (tagMcuFileInfo* r = FindRecvFile(id)) {
            if (free != chatmsg::kFreeUnknown && free < SizeOf(*r)) {
                m_notify.ShowDiskSpaceBox();
                return;
            }
            // Directly first; the offer stays open when no way can start: the user may save it
            // elsewhere.
            if (!StartPeerReceive(*r, chatmsg::kPeerTcp, savePath) &&
                !m_manager->StartRsvFile(id, &r->mcuAddr, r->ulFileChannelID, U16(savePath))) {
                ChatLog().error("m_pTransFileManager->StartRsvFile failed for a partner's file");
                m_notify.OnRsvFileStartFailed(r->strFileName, SizeOf(*r));
                return;
            }
            m_notify.OnRsvFileStarted(id);
            // Stored under m_recvLock: a handler on another thread has to wait for the lock and so
            // finds the path, which OnPeerReceiveLost needs for its next try.
            r->strSavePath = savePath;
            CCmdPacket p;
            p.PutAttribUL("filechannelid", r->ulFileChannelID);
            // Sub-command 3 tells the partner the offer was accepted; the same code on that side
            // answers it with OnFilePutAccepted.
            p.PutAttribUS("subcmd", 3);
            m_notify.SendUserDataPacket(m_peerUserId, &p);
            return;
        }
    }
    CAutoLock guard(&m_downloadLock);
    tagFileTransItem* d = FindDownloadFile(id);
    if (!d) return;
    if (free != chatmsg::kFreeUnknown && free < SizeOf(*d)) {
        m_notify.ShowDiskSpaceBox();
        return;
    }
    if (m_manager->StartRsvFile(id, U16(savePath), d)) {
        ChatLog().info("m_pTransFileManager->StartRsvFile successed");
        m_notify.OnFileTransStarted(id, 0);
        d->localPathName = U8(savePath);
    } else {
        m_notify.OnRsvFileStartFailed(QU8(d->fileName), SizeOf(*d));
        ChatLog().error("m_pTransFileManager->StartRsvFile failed");
    }
}

// The answer points into m_uploads and ends with the entry. The lock taken here covers the lookup
// alone, so a caller that goes on using the pointer needs to hold m_uploadLock itself. The other
// Find methods work the same way with their own map and lock.
tagSendFileInfo* ChatmsgFileTrans::FindUploadFile(uint32_t id) {
    CAutoLock guard(&m_uploadLock);
    auto it = m_uploads.find(id);
    return it == m_uploads.end() ? nullptr : &it->second;
}

tagFileTransItem* ChatmsgFileTrans::FindDownloadFile(uint32_t id) {
    CAutoLock guard(&m_downloadLock);
    auto it = m_downloads.find(id);
    return it == m_downloads.end() ? nullptr : &it->second;
}

tagSendFileInfo* ChatmsgFileTrans::FindSendFile(uint32_t id) {
    CAutoLock guard(&m_sendLock);
    auto it = m_sends.find(id);
    return it == m_sends.end() ? nullptr : &it->second;
}

tagMcuFileInfo* ChatmsgFileTrans::FindRecvFile(uint32_t id) {
    CAutoLock guard(&m_recvLock);
    auto it = m_recvs.find(id);
    return it == m_recvs.end() ? nullptr : &it->second;
}

tagSendFileInfo* ChatmsgFileTrans::FindSendFileByChannel(uint32_t channel) {
    CAutoLock guard(&m_sendLock);
    for (auto& [id, info] : m_sends)
        if (info.ulFileChannelID == channel) return &info;
    return nullptr;
}

tagMcuFileInfo* ChatmsgFileTrans::FindRecvFileByChannel(uint32_t channel) {
    CAutoLock guard(&m_recvLock);
    for (auto& [id, info] : m_recvs)
        if (info.ulFileChannelID == channel) return &info;
    return nullptr;
}

// The window is told while the entry still exists; then the channel is stopped and the entry
// erased. An unlisted id does nothing, so a second cancel raises no second notification.
void ChatmsgFileTrans::CancelUploadFile(uint32_t id) {
    CAutoLock guard(&m_uploadLock);
    if (!m_uploads.count(id)) return;
    m_notify.OnFileCanceled(id);
    m_manager->StopFileTransfer(id);
    m_uploads.erase(id);
}

void ChatmsgFileTrans::CancelDownloadFile(uint32_t id) {
    CAutoLock guard(&m_downloadLock);
    if (!m_downloads.count(id)) return;
    m_notify.OnFileCanceled(id);
    m_manager->StopFileTransfer(id);
    m_downloads.erase(id);
}

// The end of each send, finished ones included: callers report the result first, and
// OnFileCanceled follows it. So the window must not take OnFileCanceled alone as a failure.
void ChatmsgFileTrans::CancelSendFile(uint32_t id, bool stop) {
    CAutoLock guard(&m_sendLock);
    auto it = m_sends.find(id);
    if (it == m_sends.end()) return;
    // A copy, and the erase below goes by id, so nothing depends on the iterator once the window
    // has been called.
    const tagSendFileInfo info = it->second;
    m_notify.OnFileCanceled(id);
    if (stop) m_manager->StopSendFile(id);
    // Done whatever "stop" says: a send can have two channels, the relay's under its id and the
    // direct one under its channel id.
    if (info.bPeerChannel) m_manager->StopFileTransfer(info.ulFileChannelID);
    m_sends.erase(id);
}

// Works like CancelSendFile, with peerTry telling whether a direct channel is open as well. The
// partial files go last, after the transfers that write them have been stopped.
void ChatmsgFileTrans::CancelRecvFile(uint32_t id, bool stop, bool discard) {
    CAutoLock guard(&m_recvLock);
    auto it = m_recvs.find(id);
    if (it == m_recvs.end()) return;
    const tagMcuFileInfo info = it->second;
    m_notify.OnFileCanceled(id);
    if (stop) m_manager->StopRsvFile(id);
    if (info.peerTry != chatmsg::kPeerNone) m_manager->StopFileTransfer(info.ulFileChannelID);
    m_recvs.erase(id);
    if (discard) DiscardPartial(info);
}

// The work file beside the save path and the resume record in the cache folder; the save
// path itself is never touched.
void ChatmsgFileTrans::DiscardPartial(const tagMcuFileInfo& info) {
    // No save path means the offer was never started, so there is nothing to remove. For a.zip
    // saved as /d/b.zip the two files are /d/b.zip.tmp and a.zip.temp in the cache folder: the
    // record follows the offered name, not the chosen one.
    if (info.strSavePath.isEmpty()) return;
    QFile::remove(info.strSavePath + QStringLiteral(".tmp"));
    if (!m_cacheDir.isEmpty()) QFile::remove(QDir(m_cacheDir).filePath(info.strFileName + QStringLiteral(".temp")));
}

bool ChatmsgFileTrans::GetFileProcess(uint32_t id, uint32_t& done, float& rate) {
    return m_manager && m_manager->GetFileProcess(id, done, rate);
}

// A peer send shows what went out on either of its two ways.
bool ChatmsgFileTrans::GetSendFileProcess(uint32_t id, uint32_t& done, float& rate) {
    if (!m_manager) return false;
    const bool relay = m_manager->GetSendFileProcess(id, done, rate);
    uint32_t channel = 0;
    {
        CAutoLock guard(&m_sendLock);
        auto it = m_sends.find(id);
        if (it != m_sends.end() && it->second.bPeerChannel) channel = it->second.ulFileChannelID;
    }
    uint32_t direct = 0;
    float directRate = 0;
    // The direct figures win only when they are ahead, or when the relay has none. With 1000 bytes
    // by the relay and 5000 directly, 5000 is shown; at 1000 each the relay's figures and rate
    // stay.
    if (!channel || !m_manager->GetFileProcess(channel, direct, directRate) || (relay && direct <= done)) return relay;
    done = direct;
    rate = directRate;
    return true;
}

// While a direct try is on, the manager knows the transfer by its channel; once peerTry is
// cleared, it goes by the receive's own id.
bool ChatmsgFileTrans::GetRsvFileProcess(uint32_t id, uint32_t& done, float& rate) {
    if (!m_manager) return false;
    uint32_t channel = 0;
    {
        CAutoLock guard(&m_recvLock);
        auto it = m_recvs.find(id);
        if (it != m_recvs.end() && it->second.peerTry != chatmsg::kPeerNone) channel = it->second.ulFileChannelID;
    }
    return channel ? m_manager->GetFileProcess(channel, done, rate) != 0 : m_manager->GetRsvFileProcess(id, done, rate) != 0;
}

// ---- the direct way ----

bool ChatmsgFileTrans::OfferPeerChannel(tagSendFileInfo& send) {
    tagChannelSendRecord rec;
    rec.path = U16(send.strFilePath);
    rec.peerUserId = m_peerUserId;
    rec.fileChannelId = send.ulFileChannelID;
    rec.transport = 1;
    tagCreateFileResult res;
    // Another send of the same file keeps its own channel: this one goes by the relay alone.
    if (!m_manager->CreateSendFile(0, &rec, &res) || res.fileChannelId != send.ulFileChannelID) {
        ChatLog().info("ChatmsgFileTrans: channel %u is offered through the relay only", send.ulFileChannelID);
        return false;
    }
    send.bPeerChannel = true;
    ChatLog().info("ChatmsgFileTrans: channel %u also waits for the partner directly", send.ulFileChannelID);
    return true;
}

// One direct attempt over TCP or UDP. Callers hold m_recvLock, so a report on another thread
// cannot look for the entry before peerTry is set. On failure peerTry stays as it was, and the
// caller goes on to the next way.
bool ChatmsgFileTrans::StartPeerReceive(tagMcuFileInfo& recv, uint8_t kind, const QString& savePath) {
    tagChannelRecvRecord rec;
    rec.peerUserId = recv.ulFromUserID;
    rec.fileChannelId = recv.ulFileChannelID;
    rec.fileName = U16(recv.strFileName);
    rec.fileSize = SizeOf(recv);
    rec.transport = kind == chatmsg::kPeerTcp ? 1 : 0;
    tagCreateFileResult res;
    if (!m_manager->CreateRsvFile(0, &rec, &res)) return false;
    if (!m_manager->StartRsvFile(recv.ulFileChannelID, U16(savePath), nullptr)) {
        // Closes the channel just created, because the next attempt creates one under the same id.
        m_manager->StopFileTransfer(recv.ulFileChannelID);
        return false;
    }
    recv.peerTry = kind;
    ChatLog().info("ChatmsgFileTrans: channel %u tries the partner directly over %s", recv.ulFileChannelID,
                   kind == chatmsg::kPeerTcp ? "tcp" : "udp");
    return true;
}

// Finds only receives with a direct attempt under way. Once a receive has moved to the relay it no
// longer matches, even though its channel is the same.
tagMcuFileInfo* ChatmsgFileTrans::FindPeerReceive(uint32_t channel) {
    CAutoLock guard(&m_recvLock);
    for (auto& [id, info] : m_recvs)
        if (info.peerTry != chatmsg::kPeerNone && info.ulFileChannelID == channel) return &info;
    return nullptr;
}

// User data of a message type (sub-command 1), as the partner's window dispatches it.
void ChatmsgFileTrans::SendToPartner(uint32_t channel, uint32_t msgtype) {
    CCmdPacket p;
    p.PutAttribUL("msgtype", msgtype);
    p.PutAttribUL("filechannelid", channel);
    p.PutAttribUS("subcmd", 1);
    m_notify.SendUserDataPacket(m_peerUserId, &p);
}

// Handles the manager's reports for direct receives. False means the channel is not one of them,
// and the caller goes on to look among uploads and downloads.
bool ChatmsgFileTrans::OnPeerReceiveEvent(uint32_t channel, bool ok, uint32_t what) {
    CAutoLock guard(&m_recvLock);
    tagMcuFileInfo* r = FindPeerReceive(channel);
    if (!r) return false;
    const tagMcuFileInfo copy = *r;
    // For a failure, code 0 means the connection was never made, so the next way is tried. With
    // another code the data had its chance, and the receive ends as failed.
    if (what == kSuccessConnect) {
        if (!ok) {
            OnPeerReceiveLost(channel);
            return true;
        }
        ChatLog().info("ChatmsgFileTrans: channel %u reached the partner directly over %s", channel,
                       copy.peerTry == chatmsg::kPeerTcp ? "tcp" : "udp");
        // Type 14 makes the partner's window show the transfer as started; its handler is in
        // OnUserData.
        SendToPartner(channel, 14);
        m_notify.OnFileTransStarted(copy.ulRsvID, 1);
        return true;
    }
    if (ok) {
        ChatLog().info("ChatmsgFileTrans: channel %u arrived directly", channel);
        m_notify.OnFileReceived(copy.ulFromUserID, copy.strSavePath, SizeOf(copy));
        // The sender's side learns the end from here: its peer channel reports nothing.
        SendToPartner(channel, 6);
    } else {
        m_notify.OnFileTransFailed(copy.strFileName, SizeOf(copy));
    }
    CancelRecvFile(copy.ulRsvID, true);
    return true;
}

// Moves a receive to its next way: from TCP to UDP, from UDP to the relay. When TCP is lost and
// UDP cannot start, the relay is tried in the same call. Only when the relay cannot start either
// does the window hear of a failure.
void ChatmsgFileTrans::OnPeerReceiveLost(uint32_t channel) {
    CAutoLock guard(&m_recvLock);
    tagMcuFileInfo* r = FindPeerReceive(channel);
    if (!r) return;
    m_manager->StopFileTransfer(channel);  // its work file and record stay for the next way
    const uint8_t was = r->peerTry;
    // Cleared before the next try: if UDP does not start, the receive must no longer count as
    // direct, or GetRsvFileProcess would ask for the channel instead of the relay's transfer.
    r->peerTry = chatmsg::kPeerNone;
    if (was == chatmsg::kPeerTcp && StartPeerReceive(*r, chatmsg::kPeerUdp, r->strSavePath)) return;
    ChatLog().info("ChatmsgFileTrans: channel %u goes through the relay's data channel", channel);
    if (m_manager->StartRsvFile(r->ulRsvID, &r->mcuAddr, channel, U16(r->strSavePath))) return;
    ChatLog().error("ChatmsgFileTrans: channel %u found no way to the partner", channel);
    const tagMcuFileInfo copy = *r;
    m_notify.OnFileTransFailed(copy.strFileName, SizeOf(copy));
    CancelRecvFile(copy.ulRsvID, true);
}

void ChatmsgFileTrans::UpdateAllFileProcess() {
    // The ids are collected before poll takes the lock, so an entry may be gone by the time it is
    // asked for. Transfers without figures are skipped. Each map passes the getter that fits its
    // keys.
    const auto poll = [&](CCritSec& lock, std::vector<uint32_t> ids, auto get) {
        CAutoLock guard(&lock);
        for (uint32_t id : ids) {
            uint32_t done = 0;
            float rate = 0;
            if ((this->*get)(id, done, rate)) m_notify.OnFileProgress(id, done, rate);
        }
    };
    poll(m_uploadLock, Keys(m_uploadLock, m_uploads), &ChatmsgFileTrans::GetFileProcess);
    poll(m_sendLock, Keys(m_sendLock, m_sends), &ChatmsgFileTrans::GetSendFileProcess);
    poll(m_downloadLock, Keys(m_downloadLock, m_downloads), &ChatmsgFileTrans::GetFileProcess);
    poll(m_recvLock, Keys(m_recvLock, m_recvs), &ChatmsgFileTrans::GetRsvFileProcess);
}

void ChatmsgFileTrans::HangupAllFileCall(bool userOffline) {
    // The window's handlers erase what they end: walk copies of the ids.
    for (uint32_t id : Keys(m_sendLock, m_sends)) m_notify.HangupFileSendCall(id, userOffline);
    for (uint32_t id : Keys(m_recvLock, m_recvs)) m_notify.HangupFileRingCall(id, userOffline);
    // When the partner goes offline, only transfers between the two users end. Uploads and
    // downloads run against the server and carry on.
    if (userOffline) return;
    for (uint32_t id : Keys(m_downloadLock, m_downloads)) m_notify.HangupFileRingCall(id, false);
    for (uint32_t id : Keys(m_uploadLock, m_uploads)) m_notify.HangupFileSendCall(id, false);
}

bool ChatmsgFileTrans::HasTransfers() {
    // All four locks are held together, so the answer describes one moment. Pictures in the
    // waiting list do not count as transfers.
    CAutoLock a(&m_uploadLock), b(&m_downloadLock), c(&m_sendLock), d(&m_recvLock);
    return !m_uploads.empty() || !m_downloads.empty() || !m_sends.empty() || !m_recvs.empty();
}

size_t ChatmsgFileTrans::WaitingPictures() {
    CAutoLock guard(&m_waitLock);
    return m_waiting.size();
}

// Includes files that were offered but not accepted yet, since OnServerOffer lists them at once.
size_t ChatmsgFileTrans::Downloads() {
    CAutoLock guard(&m_downloadLock);
    return m_downloads.size();
}

// A nonzero id names a send or receive through the relay. With id 0 the channel alone identifies
// the transfer: a direct receive, which is asked first, or else an upload or download. A
// connection report for those last two needs no action.
void ChatmsgFileTrans::OnXferlibSuccess(uint32_t channel, uint32_t what, uint32_t id) {
    if (id == 0 && OnPeerReceiveEvent(channel, true, what)) return;
    if (what == kSuccessConnect) {
        {
            CAutoLock guard(&m_sendLock);
            if (tagSendFileInfo* s = id ? FindSendFile(id) : nullptr) {
                s->ulFileChannelID = channel;
                // The direct channel is opened before the offer goes out, because the partner
                // tries it as soon as the offer is accepted.
                OfferPeerChannel(*s);
                tagMcuServerAddr relay;
                m_notify.GetMcuServerAddr(relay);
                CCmdPacket p;
                // Sub-command 2 is the offer. The partner's OnUserData reads these attributes and
                // drops the offer unless the relay is one it knows.
                p.PutAttribUS("subcmd", 2);
                p.PutAttribUL("filechannelid", channel);
                p.PutAttrib("filename", U8(s->strFileName));
                p.PutAttribUL("filelength", s->ulFileSizeLow);
                PutRelay(p, relay);
                m_notify.SendUserDataPacket(m_peerUserId, &p);
                return;
            }
        }
        CAutoLock guard(&m_recvLock);
        if (tagMcuFileInfo* r = id ? FindRecvFile(id) : nullptr) {
            SendToPartner(r->ulFileChannelID, 14);
            m_notify.OnFileTransStarted(id, 1);
        }
        return;
    }
    if (what != kSuccessFinished) return;
    if (id != 0) {
        {
            CAutoLock guard(&m_sendLock);
            if (tagSendFileInfo* s = FindSendFile(id)) {
                // Copied because CancelSendFile erases the entry. The result is reported before
                // the cancel, so the window has it when OnFileCanceled arrives.
                const tagSendFileInfo copy = *s;
                m_notify.OnFileSent(copy);
                CancelSendFile(id, true);
                return;
            }
        }
        CAutoLock guard(&m_recvLock);
        if (tagMcuFileInfo* r = FindRecvFile(id)) {
            const tagMcuFileInfo copy = *r;
            m_notify.OnFileReceived(copy.ulFromUserID, copy.strSavePath, SizeOf(copy));
            CancelRecvFile(id, true);
        }
        return;
    }
    {
        CAutoLock guard(&m_uploadLock);
        if (tagSendFileInfo* u = FindUploadFile(channel)) {
            const tagSendFileInfo copy = *u;
            if (copy.ulFileType == chatmsg::kFileTypePicture)
                m_notify.OnImageUploadOver(copy);
            else
                m_notify.OnFileSent(copy);
            CancelUploadFile(channel);
            return;
        }
    }
    CAutoLock guard(&m_downloadLock);
    if (tagFileTransItem* d = FindDownloadFile(channel)) {
        tagFileTransItem copy = *d;
        if (copy.fileType == chatmsg::kFileTypePicture) {
            // Moves the finished part file to its final name. From here on the copy carries the
            // stored path, because the part file's path is no longer the one to show. An empty
            // answer turns the finished download into a failed one.
            const QString stored = chatmsg::StoreReceivedPicture(QU8(copy.localPathName), QU8(copy.fileName));
            if (stored.isEmpty()) {
                ChatLog().error("ChatmsgFileTrans: a received picture could not be stored");
                m_notify.OnImagDownloadFailed(copy);
            } else {
                copy.localPathName = U8(stored);
                m_notify.OnImagDownloadOver(copy);
            }
        } else {
            m_notify.OnFileReceived(copy.sender, QU8(copy.localPathName), SizeOf(copy));
            m_notify.OnOfflineFileReceived(copy.sender, QU8(copy.fileName), SizeOf(copy));
        }
        CancelDownloadFile(channel);
    }
}

void ChatmsgFileTrans::OnXferlibFailed(uint32_t channel, uint32_t what, uint32_t id) {
    // Direct receives come before the filter below, since their failed connections arrive with
    // code 0, which the filter would only log.
    if (id == 0 && OnPeerReceiveEvent(channel, false, what)) return;
    // For the other transfers, codes besides these two are logged and change nothing: the transfer
    // stays listed.
    if (what != kFailedStopConnect && what != kFailedRefuse) {
        ChatLog().info("ChatmsgFileTrans::OnXferlibFailed code %u", what);
        return;
    }
    ChatLog().error("ERROR = FAILED_STOP_CONNECT");
    if (id != 0) {
        {
            CAutoLock guard(&m_sendLock);
            if (tagSendFileInfo* s = FindSendFile(id)) {
                uint32_t served = 0;
                float rate = 0;
                // Any byte served directly keeps the send alive: 4096 bytes served leaves the
                // entry in place until the partner reports type 6 or a cancel ends it, while 0
                // ends it here.
                if (s->bPeerChannel && m_manager->GetFileProcess(s->ulFileChannelID, served, rate) && served > 0) {
                    // The partner takes the file directly: the relay's channel is not needed.
                    ChatLog().info("ChatmsgFileTrans: channel %u lost its data channel, the partner is served directly",
                                   s->ulFileChannelID);
                    return;
                }
                // A refusal ends the transfer without a failure message; the window then gets
                // OnFileCanceled only. Uploads and downloads below report a failure for both
                // codes.
                if (what == kFailedStopConnect) m_notify.OnFileTransFailed(s->strFileName, SizeOf(*s));
                CancelSendFile(id, true);
                return;
            }
        }
        CAutoLock guard(&m_recvLock);
        if (tagMcuFileInfo* r = FindRecvFile(id)) {
            if (what == kFailedStopConnect) m_notify.OnFileTransFailed(r->strFileName, SizeOf(*r));
            CancelRecvFile(id, true);
        }
        return;
    }
    {
        CAutoLock guard(&m_uploadLock);
        if (tagSendFileInfo* u = FindUploadFile(channel)) {
            m_notify.OnFileTransFailed(u->strFilePath, SizeOf(*u));
            CancelUploadFile(channel);
            return;
        }
    }
    CAutoLock guard(&m_downloadLock);
    if (tagFileTransItem* d = FindDownloadFile(channel)) {
        if (d->fileType == chatmsg::kFileTypePicture) {
            // The part file is removed first, so no incomplete picture is left when the window is
            // told.
            QFile::remove(QU8(d->localPathName));
            m_notify.OnImagDownloadFailed(*d);
        } else {
            m_notify.OnFileTransFailed(QU8(d->localPathName), SizeOf(*d));
        }
        CancelDownloadFile(channel);
    }
}
