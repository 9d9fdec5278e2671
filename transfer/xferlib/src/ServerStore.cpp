/*
 * Runs single-file uploads and downloads against a file server, one link per session. In both
 * directions the work starts when the validated link calls OnConnected; after that, packets
 * arriving through OnCmdPacket go to Handle, which feeds their blobs to the disk classes, whose
 * callbacks send packets back over the link. An ending is recorded by End and handed to the
 * manager by Report, which runs last in a call because the session may be deleted there. Create
 * must come before Start, since the link refuses to connect without its dispatcher.
 */
#include "ServerStore.h"

#include <cstdio>

#include <atomic>
#include <algorithm>

#include "XferLog.h"
#include "diskio/BlockFormat.h"
#include "diskio/FileName.h"
#include "qzbase/CmdPacket.h"
#include "qzbase/QZText.h"

using namespace xferlib;

namespace {

// Numbers the release log lines across upload sessions; no decision depends on it.
std::atomic<int> g_releaseIndex{0};

// Reads the leading digits only: "8080x" gives 8080, and an empty text gives 0. The range check
// sits inside the loop so that v never exceeds 65535 before the next multiplication and cannot
// overflow; "70000" gives 0.
uint32_t ProxyPort(const std::u16string& text) {
    uint32_t v = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') break;
        v = v * 10 + static_cast<uint32_t>(c - u'0');
        if (v > 65535) return 0;
    }
    return v;
}

// True means only that the link took the connect order. A connection that fails later arrives
// through OnDisconnected; false covers a null link and what Connect refuses at once, such as an
// empty host or port 0.
bool ConnectLink(SRVLINKFile* link, const tagFileTransItem& item, const tagHostParamInfo& proxy) {
    if (!link) return false;
    return link->Connect(item.serverAddress, static_cast<uint16_t>(item.serverPort & 0xFFFF), proxy.proxytype,
                         QZ_Base::UnicodeToUtf8(proxy.proxyhost), ProxyPort(proxy.proxyport), QZ_Base::UnicodeToUtf8(proxy.proxyuser),
                         QZ_Base::UnicodeToUtf8(proxy.proxypassword));
}

CCmdPacket FilePacket(const char* cmd, uint32_t uid) { return CCmdPacket("XNS_FILE", cmd, uid, uid); }

// Folds a missing and an empty attribute into null, so callers test the pointer alone.
const char* Blob(const CCmdPacket& packet, int& len) {
    len = 0;
    const char* data = packet.GetAttribDT(len);
    return len > 0 ? data : nullptr;
}

}  // namespace

// ---- upload ----

CFileUploadSession::CFileUploadSession(CUploadSessionNotify& manager, const tagHostParamInfo& proxy)
    : CFileChannel(0), m_manager(manager), m_proxy(proxy) {}

CFileUploadSession::~CFileUploadSession() { ReleaseConnection(); }

// The file is opened first, so an unreadable path costs no link. If CreateWnd fails, m_link stays
// set and ReleaseConnection lets go of it later.
bool CFileUploadSession::Create(const std::u16string& path) {
    if (!COffFileReader::Connect(path)) return false;
    m_link = CreateYXFileClient(*this);
    if (!m_link || !m_link->CreateWnd()) return false;
    m_fileName = QZ_Base::UnicodeToUtf8(GetFileName());
    return true;
}

void CFileUploadSession::Start() {
    XferLog().debug("Start upload file");
    if (!ConnectLink(m_link, m_item, m_proxy)) {
        // The link deletes itself once its threads have ended, so it is released rather than
        // deleted, and the pointer is dropped at once.
        if (m_link) m_link->ReleaseConnections();
        m_link = nullptr;
        End(kEndNoLink);
        Report();
    }
}

// Also run by the destructor. Clearing m_link makes a repeated call skip the link, and
// ReleaseConnections detaches the link from this session straight away, though its threads end
// later.
void CFileUploadSession::ReleaseConnection() {
    COffFileReader::ReleaseConnection();
    m_closing = true;
    Silence();  // the manager asked: nothing more is reported
    if (m_link) {
        XferLog().debug("CFileUploadSession::ReleaseConnection(Errcode = %d). Index = %d", 0, ++g_releaseIndex);
        m_link->ReleaseConnections();
        m_link = nullptr;
    }
}

// Announces the file without sending any of its bytes; the server then asks for the ranges it
// wants.
void CFileUploadSession::OnConnected() {
    if (!m_link) return;
    CCmdPacket p = FilePacket("UPLOAD_REQ", m_localUserId);
    p.PutAttribUL("fileid", m_item.fileId);
    p.PutAttrib("filename", m_fileName);
    p.PutAttribUC("filetype", m_item.fileType);
    p.PutAttribUC("sendtype", m_item.sendType);
    p.PutAttribUL("recipient", m_item.recipient);
    p.PutAttribUL("size", m_item.size);
    p.PutAttribUL("lasttime", m_item.lastTime);
    m_link->SendData(p);
    XferLog().notice("Send to Server UPLOAD_REQ FileName=%s", QZ_Base::LoggedName(m_fileName).c_str());
}

// A result of 1 makes the link's Drain release the link, so m_link is cleared here and later sends
// find null; 0 keeps the link in use.
int CFileUploadSession::OnCmdPacket(const CCmdPacket& packet) {
    const int r = Handle(packet);
    if (r == 1) m_link = nullptr;  // the link releases itself after this drain
    Report();
    return r;
}

// The server drives the upload: its UPLOAD_REQ answer and each UPLOAD_DATA can carry a request
// blob with the range wanted. Only the UPLOAD_REQ answer is checked for an error code, and a
// packet without a blob is passed over.
int CFileUploadSession::Handle(const CCmdPacket& packet) {
    const std::string cmd = packet.GetCmd();
    if (cmd == "UPLOAD_REQ" || cmd == "UPLOAD_DATA") {
        if (cmd == "UPLOAD_REQ") {
            XferLog().debug("Receive Server Cmd UPLOAD_REQ");
            const uint32_t error = packet.GetAttribUL("error");
            if (error != 0) {
                End(error);
                return 1;
            }
        }
        int len = 0;
        const char* blob = Blob(packet, len);
        if (!blob) return 0;
        if (!PushSendData(blob, len, packet.GetAttribUL("reqpos"), packet.GetAttribUL("reqlength"))) {
            XferLog().error("CFileUploadSession refused a request of %d bytes", len);
            End(kEndBadRequest);
            return 1;
        }
        return 0;
    }
    if (cmd == "UPLOAD_OVER") {
        XferLog().debug("Receive Server Cmd UPLOAD_OVER");
        // Set nowhere else in the upload, so only the server's own UPLOAD_OVER makes the manager
        // hear of a completed upload.
        m_completed = true;
        End(0);
        return 1;
    }
    return 0;
}

void CFileUploadSession::OnOffSendData(const char* message, int length, uint32_t position, uint32_t count) {
    if (!m_link) return;
    CCmdPacket p = FilePacket("UPLOAD_DATA", m_localUserId);
    p.PutAttribUL("fileid", m_item.fileId);
    p.PutAttribUL("reqpos", position);
    p.PutAttribUL("reqlength", count);
    p.PutAttribDT(message, length);
    m_link->SendData(p);
    XferLog().debug("Send cmd to server UPLOAD_DATA");
    m_rate.Add(static_cast<uint64_t>(length));
    // The rate counts the bytes of the message, while progress is the end of the range served. The
    // sum is formed in 64 bits: 4294901760 + 65536 is 4294967296, which 32 bits would wrap to 0.
    m_done = uint64_t(position) + count;
}

void CFileUploadSession::OnOffSendProgress(uint64_t) {}

// Until now m_done was the end of the last range sent, which falls back when the server asks for
// an earlier one; finishing sets it to the whole size.
void CFileUploadSession::OnOffSendFinished() { m_done = GetFileSize(); }

void CFileUploadSession::OnDisconnected(uint32_t errorCode) {
    XferLog().notice("CFileUploadSession OnDisconnected errorcode=%d", static_cast<int>(errorCode));
    m_link = nullptr;  // the link releases itself after this call
    End(errorCode);
    Report();
}

// Called after each packet as well as after an ending, and does nothing while TakeEnd has no code
// to give.
void CFileUploadSession::Report() {
    uint32_t code = 0;
    // The manager may delete the session here: nothing of it is touched afterwards.
    if (TakeEnd(code)) m_manager.OnUploadSessionEnded(GetFileChannelID(), m_completed, code);
}

// ---- download ----

CFileDownloadSession::CFileDownloadSession(CDownloadSessionNotify& manager, const tagHostParamInfo& proxy,
                                           const std::u16string& workFolder)
    : CFileChannel(0), m_manager(manager), m_workFolder(workFolder), m_proxy(proxy) {
    // Once the server has answered the first request, a few more stay in flight: each block
    // no longer waits for the round trip of its own request.
    SetRequestsAhead(kRequestsAhead);
}

CFileDownloadSession::~CFileDownloadSession() { Close(); }

// Makes the link only. The work file and its record are not opened until the link is validated, in
// Begin.
bool CFileDownloadSession::Create() {
    m_link = CreateYXFileClient(*this);
    return m_link && m_link->CreateWnd();
}

// Works once per session; a second call returns false and reports nothing. On the other failures
// Report has already run when false comes back, so the caller cannot count on the session still
// existing.
bool CFileDownloadSession::Start(const std::u16string& savePath) {
    if (m_started) return false;
    m_started = true;
    XferLog().notice("StartDownloadFile savepath = %s", QZ_Base::LoggedName(QZ_Base::UnicodeToUtf8(savePath)).c_str());
    // The name is joined to the work folder below, so it must be a plain file name before a path
    // is built from it.
    if (!diskio::MakePlainFileName(QZ_Base::Utf8ToUnicode(m_item.fileName), m_fileName) || savePath.empty()) {
        XferLog().error("CFileDownloadSession refused the file name of file %u", m_item.fileId);
        End(kEndBadName);
        Report();
        return false;
    }
    m_savePath = savePath;
    m_workName = m_workFolder;
    // "/work" and "/work/" both lead to "/work/a.txt"; an empty folder leaves the bare name.
    if (!m_workName.empty() && m_workName.back() != u'/') m_workName += u'/';
    m_workName += m_fileName;
    if (!ConnectLink(m_link, m_item, m_proxy)) {
        if (m_link) m_link->ReleaseConnections();
        m_link = nullptr;
        End(kEndNoLink);
        Report();
        return false;
    }
    return true;
}

// Silence comes first so that nothing released below can still report an ending.
void CFileDownloadSession::Close() {
    Silence();  // the manager asked: nothing more is reported
    if (m_link) {
        m_link->ReleaseConnections();
        m_link = nullptr;
    }
    m_closed = true;
    COffFileWriter::ReleaseConnection();
    COffFileBKWriter::ReleaseConnection();
}

// Begin has an early return, so the report is made here, after it, where both outcomes pass and no
// member is used afterwards.
void CFileDownloadSession::OnConnected() {
    Begin();
    Report();
}

void CFileDownloadSession::Begin() {
    XferLog().debug("CFileDownloadSession::OnConnected SaveFilePathName : %s",
                     QZ_Base::LoggedName(QZ_Base::UnicodeToUtf8(m_savePath)).c_str());
    // The record is told which path, size and time it belongs to before it is opened. It lives in
    // the work folder as ".temp", while the data grows beside the save path as ".tmp".
    SetBkSavePath(m_savePath, m_item.size, m_item.lastTime);
    uint32_t resumed = 0;
    COffFileBKWriter::Connect(m_workName + u".temp", resumed);
    if (!COffFileWriter::Connect(m_item.size, m_item.sizeHigh, m_savePath + u".tmp", resumed)) {
        XferLog().error("COffFileWriter::Connect = false");
        // Gives the same code as a refused connect. The link stays in m_link until Close releases
        // it.
        End(kEndNoLink);
        return;
    }
    m_done = GetPosition();
    // The writer may start elsewhere than the record said, for example at 0 when the record held
    // 131072. The record is then set to the real position before the first request goes out.
    if (GetPosition() != resumed) COffFileBKWriter::OnProgress(GetPosition());
    PrepareDownload();
}

// Returns false when the session has ended and the link should go. count is false for the
// DOWNLOAD_REQ answer, which keeps the first block out of the rate.
bool CFileDownloadSession::TakeBlock(const CCmdPacket& packet, bool count) {
    int len = 0;
    const char* blob = Blob(packet, len);
    if (!blob) return true;
    const diskio::WriteResult r =
        PushReceivedData(blob, len, packet.GetAttribUL("reqpos"), packet.GetAttribUL("reqlength"));
    // Tested before r, so that the kEndMoveFailed recorded by OnOffRecvFinished is not followed by
    // a kEndBadBlock for the same block.
    if (m_ended) return false;  // the last block could not take its name
    if (r == diskio::WriteResult::kFailed) {
        XferLog().error("CFileDownloadSession refused a block of %d bytes", len);
        End(kEndBadBlock);
        return false;
    }
    if (count && r != diskio::WriteResult::kIgnored) m_rate.Add(static_cast<uint64_t>(len));
    return true;
}

int CFileDownloadSession::OnCmdPacket(const CCmdPacket& packet) {
    const int r = Handle(packet);
    if (r == 1) m_link = nullptr;  // the link releases itself after this drain
    Report();
    return r;
}

int CFileDownloadSession::Handle(const CCmdPacket& packet) {
    const std::string cmd = packet.GetCmd();
    if (cmd == "DOWNLOAD_REQ") {
        XferLog().debug("get server cmd DOWNLOAD_REQ");
        const uint32_t error = packet.GetAttribUL("error");
        if (error != 0) {
            XferLog().error("DOWNLOAD_REQ error code=%u", error);
            End(error);
            return 1;
        }
        return TakeBlock(packet, false) ? 0 : 1;
    }
    if (cmd == "DOWNLOAD_DATA") return TakeBlock(packet, true) ? 0 : 1;
    if (cmd == "DOWNLOAD_OVER") {
        XferLog().debug("get server cmd DOWNLOAD_OVER");
        // Code 0 alone does not mean a whole file: m_completed, set in OnOffRecvFinished, tells
        // the manager whether it took its name.
        End(0);
        return 1;
    }
    return 0;
}

// The first request goes out as DOWNLOAD_REQ with the details that identify the file; later ones
// are DOWNLOAD_DATA with the file id and range. Without a link nothing is sent and m_firstRequest
// keeps its value.
void CFileDownloadSession::OnOffRecvSendData(const char* message, int length, uint32_t position, uint32_t count) {
    if (!m_link) return;
    CCmdPacket p = FilePacket(m_firstRequest ? "DOWNLOAD_REQ" : "DOWNLOAD_DATA", m_localUserId);
    p.PutAttribUL("fileid", m_item.fileId);
    if (m_firstRequest) {
        p.PutAttrib("filename", m_item.fileName);
        p.PutAttrib("serverfilepath", m_item.serverFilePath);
        p.PutAttribUC("filetype", m_item.fileType);
        p.PutAttribUC("sendtype", m_item.sendType);
        p.PutAttribUL("recipient", m_item.recipient);
        p.PutAttribUL("sender", m_item.sender);
        p.PutAttribUL("size", m_item.size);
    }
    p.PutAttribUL("reqpos", position);
    p.PutAttribUL("reqlength", count);
    p.PutAttribDT(message, length);
    m_firstRequest = false;
    m_link->SendData(p);
}

void CFileDownloadSession::OnOffRecvProgress(uint64_t position) {
    m_done = position;
    COffFileBKWriter::OnProgress(static_cast<uint32_t>(position));
}

// The order matters: the file takes its final name first, and only then is the record finished and
// the server told. Success does not end the session; that waits for the server's DOWNLOAD_OVER or
// the loss of the link.
void CFileDownloadSession::OnOffRecvFinished() {
    m_done = m_item.size;
    const std::string from = QZ_Base::UnicodeToUtf8(m_savePath + u".tmp");
    const std::string to = QZ_Base::UnicodeToUtf8(m_savePath);
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        // The work file and its record stay, with every byte counted, for a later attempt.
        XferLog().error("CFileDownloadSession could not move the work file to %s", QZ_Base::LoggedName(to).c_str());
        m_moveFailed = true;
        End(kEndMoveFailed);
        return;
    }
    COffFileBKWriter::OnFinish();
    m_completed = true;
    if (m_link) {
        CCmdPacket p = FilePacket("DOWNLOAD_OVER", m_localUserId);
        p.PutAttribUL("fileid", m_item.fileId);
        m_link->SendData(p);
        XferLog().debug("send to server DOWNLOAD_OVER");
    }
}

// A link lost after the file took its name still reports m_completed as true, together with the
// code of the loss.
void CFileDownloadSession::OnDisconnected(uint32_t errorCode) {
    XferLog().notice("CFileDownloadSession OnDisconnected errorcode=%d", static_cast<int>(errorCode));
    m_link = nullptr;  // the link releases itself after this call
    End(errorCode);
    Report();
}

void CFileDownloadSession::Report() {
    uint32_t code = 0;
    // The manager may delete the session here: nothing of it is touched afterwards.
    if (TakeEnd(code)) m_manager.OnDownloadSessionEnded(GetFileChannelID(), m_completed, code);
}
