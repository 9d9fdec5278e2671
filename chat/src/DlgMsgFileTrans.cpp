/*
 * Runs file transfers for a one-to-one chat window, standing between the window, a transfer helper
 * and a pane of status items. User actions come in as ids or paths, are checked here and passed to
 * the helper, which reports back through the On... callbacks. New offers and started transfers are
 * not drawn in the callback: they are posted through the window as a type and flag with a record,
 * and OnFileUserData turns them into pane items. The pane is created when first needed and dropped
 * once empty. Start must come before transfers, since it sets up the helper and the cache folder
 * used to find resume records.
 */
#include "DlgMsgFileTrans.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

#include "ChatmsgLib.h"
#include "ChatmsgUtil.h"
#include "DlgChatmsgEdit.h"
#include "DlgMsg.h"
#include "qzui/WndMsg.h"
#include "srvlink/DBManager.h"

namespace {

QString L(const char* key) { return chatmsg::LangText(key); }
QString QU8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

constexpr uint32_t kMiB = 1024 * 1024;
constexpr char kAllFiles[] = "All Files (*.*)|*.*|";

// Tells whether the relay address a belongs to a known relay. The ports must be equal and not 0,
// and each non-empty IP of a must appear somewhere in known, in any position. For example, a with
// just sip0 = X matches a known relay that has X in sip1, but adding a second IP that known lacks
// makes it fail.
bool SameRelay(const tagMcuServerAddr& a, const tagMcuServerAddr& known) {
    if (a.port == 0 || a.port != known.port) return false;
    bool any = false;
    for (const std::string* s : {&a.sip0, &a.sip1, &a.sip2}) {
        if (s->empty()) continue;
        if (*s != known.sip0 && *s != known.sip1 && *s != known.sip2) return false;
        any = true;
    }
    // An address with no IP at all passes the loop without a mismatch, so it has to be turned down
    // here.
    return any;
}

// The file manager's resume record of a receive: bytes, two identity words, save path.
bool RecordNames(const QString& recordPath, const QString& savePath, uint32_t word1, uint32_t word2) {
    QFile f(recordPath);
    if (!f.open(QIODevice::ReadOnly)) return false;
    // The record is fixed in size: 12 bytes of header plus a 260-byte path field make 272. A
    // shorter file is not accepted as a record.
    const QByteArray rec = f.read(272);
    if (rec.size() != 272) return false;
    uint32_t w1 = 0, w2 = 0;
    std::memcpy(&w1, rec.constData() + 4, 4);
    std::memcpy(&w2, rec.constData() + 8, 4);
    const char* stored = rec.constData() + 12;
    const size_t len = strnlen(stored, 260);
    // A length of 260 means the path field has no terminator, so such a record is rejected. The
    // path must match byte for byte as UTF-8, together with both identity words; the first four
    // bytes are not compared.
    return len < 260 && w1 == word1 && w2 == word2 && std::string(stored, len) == savePath.toStdString();
}

}  // namespace

// The helper gets this object as its notify target, and the event filter lets the object receive
// the pane's messages sent to the window. The window is held by reference and must outlive this
// object, whose destructor still uses it.
CDlgMsgFileTrans::CDlgMsgFileTrans(CDlgMsg& window) : m_dlg(window), m_trans(*this) { m_dlg.installEventFilter(this); }

CDlgMsgFileTrans::~CDlgMsgFileTrans() { m_dlg.removeEventFilter(this); }

bool CDlgMsgFileTrans::Start(const QString& cacheDir, const QString& receiveDir, const tagHostParamInfo& proxy,
                             uint32_t self, uint32_t peer) {
    // Kept for ReceivePath, which looks for the resume records in this folder.
    m_cacheDir = cacheDir;
    m_trans.InitFileTransManager(cacheDir, receiveDir, proxy, self, peer);
    return true;
}

// ---- sending ------------------------------------------------------------------------

bool CDlgMsgFileTrans::CheckFile(const QString& path, uint64_t& size) {
    const QFileInfo fi(path);
    // A missing path, a folder and an empty file all become size 0 and get the same message.
    size = fi.exists() && fi.isFile() ? uint64_t(fi.size()) : 0;
    // A file of a whole number of 4 GiB is too big, not empty.
    if (size == 0) {
        SystemLine("im.msg.emptyfile");
        return false;
    }
    // Any bit above the low 32 means 4 GiB or more. Past this point the size fits in 32 bits,
    // which the cast in the limit check relies on.
    if (size >> 32) {
        chatmsg::ShowMessageBox(&m_dlg, L("im.msg.filetoobig"), chatmsg::MB_OK | chatmsg::MB_ICONINFORMATION);
        return false;
    }
    // Starts as true, so a notify that leaves the value untouched permits the send.
    bool allowed = true;
    m_dlg.GetManagerNotify().CanSendFile(allowed);
    if (!allowed) {
        SystemLine("im.msg.noatcl");
        return false;
    }
    uint16_t limit = 0;
    m_dlg.GetManagerNotify().GetFileSizeLimit(limit);
    // The limit is in MiB and 0 means none. The division drops the fraction: with a limit of 10, a
    // file of 10.9 MiB gives 10 and passes, while one of 11 MiB is refused.
    if (limit != 0 && uint32_t(size) / kMiB > limit) {
        SystemLine("imgroup.sendfilelimit");
        return false;
    }
    return true;
}

// Returns true only when the helper took the file as a direct send. If direct sending is not
// permitted, the file goes the offline way instead and the result is still false.
bool CDlgMsgFileTrans::TransP2PFileResult(const QString& path) {
    if (!m_dlg.IsConnected()) return false;
    uint64_t size = 0;
    if (!CheckFile(path, size)) return false;
    bool online = true;
    m_dlg.GetManagerNotify().CanSendOnlineFile(online);
    if (!online) {
        // SendOfflineFile runs its own connection and file checks again, so it can also be called
        // directly.
        SendOfflineFile(path, false);
        return false;
    }
    tagSendFileInfo info;
    info.strFileName = QFileInfo(path).fileName();
    info.strFilePath = path;
    info.ulFileType = chatmsg::kFileTypeFile;
    info.ulSendType = 1;
    return m_trans.SendPeerFile(info, m_dlg.GetPeerUser().userid);
}

bool CDlgMsgFileTrans::SendOfflineFile(const QString& path, bool sendAtOnce) {
    if (!m_dlg.IsConnected()) return false;
    uint64_t size = 0;
    if (!CheckFile(path, size)) return false;
    tagSendFileInfo info;
    info.strFileName = QFileInfo(path).fileName();
    info.strFilePath = path;
    info.ulFileType = chatmsg::kFileTypeFile;
    info.ulSendType = 1;
    return m_trans.UpLoadFile(info, m_dlg.GetPeerUser().userid, sendAtOnce ? 1 : 0);
}

void CDlgMsgFileTrans::UploadImage(const QString& path) {
    tagSendFileInfo info;
    info.strFileName = QFileInfo(path).fileName();
    // The path also identifies the picture later: OnImageUploadOver hands it to the window to
    // clear the waiting upload.
    info.strFilePath = path;
    info.ulFileType = chatmsg::kFileTypePicture;
    info.ulSendType = 1;
    m_trans.UpLoadFile(info, m_dlg.GetPeerUser().userid, 0);
}

void CDlgMsgFileTrans::SendP2PFile() {
    for (const QString& path : chatmsg::GetOpenFileNames(&m_dlg, QString::fromLatin1(kAllFiles))) TransP2PFileResult(path);
}

// Turns a pending direct send into an offline upload: tell the peer, cancel the send, then upload
// the same path. An unknown id does nothing.
void CDlgMsgFileTrans::ChangeToOfflineFile(uint32_t sendId) {
    tagSendFileInfo* s = m_trans.FindSendFile(sendId);
    if (!s) return;
    // Copied before the cancel, because s points to the helper's record and must not be used once
    // the send is cancelled.
    const QString path = s->strFilePath;
    CCmdPacket hang;
    hang.PutAttribUL("filechannelid", s->ulFileChannelID);
    hang.PutAttribUS("subcmd", 5);
    // A changetype of 1 tells the peer that the send moves to an offline file; HangupFileSendCall
    // sends 0 with the same subcmd for a plain cancel.
    hang.PutAttribUS("changetype", 1);
    SendUserDataPacket(m_dlg.GetPeerUser().userid, &hang);
    m_trans.CancelSendFile(sendId, true);
    SendOfflineFile(path, true);
}

// ---- receiving ----------------------------------------------------------------------

QString CDlgMsgFileTrans::ReceivePath(const QString& folder, const QString& offered, uint32_t word1,
                                      uint32_t word2) const {
    // The offered name comes from the other side, so it is cleaned before it becomes part of a
    // path.
    const QString safe = MakeSafeFileName(offered);
    // The record is named after the cleaned offered name, not the numbered candidate. The save
    // path inside it tells which candidate it belongs to.
    const QString record = QDir(m_cacheDir).filePath(safe + QStringLiteral(".temp"));
    QString candidate = QDir(folder).filePath(safe);
    for (int n = 1; n < 100000; ++n) {
        const bool exists = QFileInfo::exists(candidate);
        const bool partial = QFileInfo::exists(candidate + QStringLiteral(".tmp"));
        // A candidate is taken if the file does not exist and there is either no work file or one
        // whose record matches this offer. A ".tmp" left by a different offer therefore pushes the
        // name on to the next number rather than being continued with the wrong data.
        if (!exists && (!partial || RecordNames(record, candidate, word1, word2))) break;
        // Numbering starts from the original name each time, so numbers do not pile up over
        // several rounds.
        candidate = QDir(folder).filePath(NumberedFileName(safe, n));
    }
    return candidate;
}

// Accepts an offer into the main folder without asking for a path. The id is tried as a direct
// receive first, then as an offline download; with no main folder set, the offer stays as it is.
void CDlgMsgFileTrans::AcceptFileRingCall(uint32_t id) {
    std::u16string main;
    m_dlg.GetManagerNotify().GetMainDir(main);
    QString folder = QString::fromStdU16String(main);
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    const uint32_t peer = m_dlg.GetPeerUser().userid;
    if (tagMcuFileInfo* r = m_trans.FindRecvFile(id)) {
        // The identity words must be the same pair on every attempt for a resume to match. A
        // direct receive has its size and 0; the download below uses its size and last time.
        const QString path = ReceivePath(folder, r->strFileName, r->ulFileSizeLow, 0);
        m_trans.StartRsvFile(peer, id, path);
        return;
    }
    if (tagFileTransItem* d = m_trans.FindDownloadFile(id)) {
        const QString path = ReceivePath(folder, QU8(d->fileName), d->size, d->lastTime);
        m_trans.StartRsvFile(peer, id, path);
    }
}

// Accepts an offer under a path chosen in a save dialog. Cancelling the dialog leaves the offer
// pending.
void CDlgMsgFileTrans::AcceptFileRingCallTo(uint32_t id) {
    tagMcuFileInfo* r = m_trans.FindRecvFile(id);
    tagFileTransItem* d = r ? nullptr : m_trans.FindDownloadFile(id);
    if (!r && !d) return;
    const QString offered = r ? r->strFileName : MakeSafeFileName(QU8(d->fileName));
    const qsizetype dot = offered.lastIndexOf(u'.');
    const QString ext = dot >= 0 ? offered.mid(dot + 1) : QString();
    // The offered type comes first in the filter list. For "report.pdf" the list starts with "pdf
    // Files (*.pdf)|*.pdf|", followed by the entry for all files.
    const QString first = ext.isEmpty() ? QString() : QStringLiteral("%1 Files (*.%1)|*.%1|").arg(ext);
    const QString filter = ext.isEmpty() ? QStringLiteral("All Files (*.*)|*.*||") : first + QStringLiteral("All Files (*.*)|*.*||");
    QString chosenFilter;
    QString path = chatmsg::GetSaveFileName(&m_dlg, offered, filter, &chosenFilter);
    if (path.isEmpty()) return;
    const QString name = QFileInfo(path).fileName();
    const qsizetype cdot = name.lastIndexOf(u'.');
    // The dot must not be the first character, so a name such as ".pdf" counts as having no
    // extension.
    const QString chosenExt = cdot > 0 ? name.mid(cdot + 1) : QString();
    const bool firstFilter = !ext.isEmpty() && chosenFilter.startsWith(QStringLiteral("%1 Files").arg(ext));
    // Restores the offered extension when the user left it out, or chose another one under the
    // first filter. With "report.pdf" offered, "notes" becomes "notes.pdf", and "notes.txt"
    // becomes "notes.txt.pdf" under the pdf filter but stays "notes.txt" under all files.
    if (!ext.isEmpty() && (chosenExt.isEmpty() || (firstFilter && chosenExt.toLower() != ext.toLower())))
        path += u'.' + ext;
    // Another call may have ended the transfer while the dialog was open.
    if (r && m_trans.FindRecvFile(id))
        m_trans.StartRsvFile(m_dlg.GetPeerUser().userid, id, path);
    else if (d && m_trans.FindDownloadFile(id))
        m_trans.StartRsvFile(0, id, path);
}

// Refuses or drops an incoming offer. With userOffline set, a direct receive is shown as stopped
// rather than rejected, and an offline download is left alone, as it does not need the peer to be
// online.
void CDlgMsgFileTrans::HangupFileRingCall(uint32_t id, bool userOffline) {
    if (tagMcuFileInfo* r = m_trans.FindRecvFile(id)) {
        // A copy, so the packet and the view lines do not depend on the helper's record while
        // calls go out.
        const tagMcuFileInfo info = *r;
        CCmdPacket refuse;
        refuse.PutAttribUL("filechannelid", info.ulFileChannelID);
        refuse.PutAttribUS("subcmd", 4);
        SendUserDataPacket(m_dlg.GetPeerUser().userid, &refuse);
        if (!userOffline)
            m_dlg.View().RejectFileCall(info.strFileName, info.ulFileSizeLow);
        else
            m_dlg.View().ShowFileStopped(info.strFileName, info.ulFileSizeLow, 2);
        m_trans.CancelRecvFile(id, true, true);
        return;
    }
    if (userOffline) return;
    if (tagFileTransItem* d = m_trans.FindDownloadFile(id)) {
        const tagFileTransItem item = *d;
        const uint32_t self = m_dlg.GetLocalUser().userid;
        // Both ids are the local user's: this packet closes the stored file's download, while the
        // partner is told separately through OnOfflineFileRefused.
        CCmdPacket over("XNS_FILE", "DOWNLOAD_OVER", self, self);
        over.PutAttribUL("fileid", item.fileId);
        SendCmdpacket(over);
        m_dlg.View().RejectFileCall(QU8(item.fileName), item.size);
        OnOfflineFileRefused(item.sender, QU8(item.fileName), item.size);
        m_trans.CancelDownloadFile(id);
    }
}

// Cancels an outgoing file. An id that is no direct send is taken as an upload, which needs no
// packet to the peer. The flag just picks the view line: false for the user's own cancel, true for
// a refusal by the peer.
void CDlgMsgFileTrans::HangupFileSendCall(uint32_t id, bool flag) {
    if (tagSendFileInfo* s = m_trans.FindSendFile(id)) {
        const tagSendFileInfo info = *s;
        CCmdPacket hang;
        hang.PutAttribUL("filechannelid", info.ulFileChannelID);
        hang.PutAttribUS("subcmd", 5);
        hang.PutAttribUS("changetype", 0);
        SendUserDataPacket(m_dlg.GetPeerUser().userid, &hang);
        if (!flag)
            m_dlg.View().ShowFileSendCancel(info.strFileName, info.ulFileSizeLow);
        else
            m_dlg.View().ShowPeerRefuseFile(info.strFileName, info.ulFileSizeLow);
        m_trans.CancelSendFile(id, true);
        return;
    }
    m_trans.CancelUploadFile(id);
}

void CDlgMsgFileTrans::HangupAllFileCall() {
    const uint8_t status = m_dlg.GetPeerUser().status;
    // Hidden counts as offline here. When the window itself is closing, the hangup is treated as
    // the user's own, whatever the peer's status.
    const bool offline = !m_dlg.IsClosing() && (status == USER_STATUS_HIDE || status == USER_STATUS_OFFLINE);
    // A window being released keeps its panes: it goes with them.
    m_bReleasing = !m_dlg.isVisible();
    // Must run between setting and clearing m_bReleasing, since cancelled items can lead to
    // RemovePaneIfEmpty, which keeps the pane while the flag is set.
    m_trans.HangupAllFileCall(offline);
    m_bReleasing = false;
}

bool CDlgMsgFileTrans::IsTransferRunning() const {
    return const_cast<ChatmsgFileTrans&>(m_trans).HasTransfers();
}

bool CDlgMsgFileTrans::HasFileOffer(bool own) const {
    CDlgFileStatusMgr* pane = m_pane.data();
    if (!pane) return false;
    // An offer is an item whose transfer has not begun; own selects the sending or the receiving
    // side.
    for (uint32_t key : pane->Keys()) {
        const CDlgFileStatusBase* item = pane->FindFileStatus(key);
        if (item && item->IsSend() == own && !item->InTransfer()) return true;
    }
    return false;
}

// Moves a waiting download out of the helper and parks it by name until RestartDownload fetches
// it. Taking the same name again replaces the parked item.
bool CDlgMsgFileTrans::TakeWaitingDownload(const std::string& name) {
    tagFileTransItem item;
    if (!m_trans.TakeWaitingDownload(name, item)) return false;
    m_taken[name] = item;
    return true;
}

void CDlgMsgFileTrans::RestartDownload(const std::string& name, int) {
    auto it = m_taken.find(name);
    if (it == m_taken.end()) return;
    // Copied before the erase, which destroys the map's entry. As the entry is gone before the
    // download starts, a second restart of the same name does nothing.
    tagFileTransItem item = it->second;
    m_taken.erase(it);
    m_trans.DownloadfileforNoInterface(item);
}

// ---- the status pane ----------------------------------------------------------------

CDlgFileStatusMgr* CDlgMsgFileTrans::Pane() {
    // The QPointer turns null if the pane is destroyed elsewhere, so a new one is then built
    // instead of a dead one being returned.
    if (m_pane) return m_pane;
    auto* pane = new CDlgFileStatusMgr(&m_dlg);
    stTabInfo info;
    info.index = kStatusTab;
    info.pane = pane;
    info.dialogId = CDlgFileStatusMgr::IDD;
    info.width = kStatusTabWidth;
    info.select = true;
    // Ownership passes to the tab strip only on success; on failure the pane is still ours to
    // delete, and callers must handle the null result.
    if (!m_dlg.Tabs().AddTab(info)) {
        delete pane;
        return nullptr;
    }
    m_pane = pane;
    return m_pane;
}

void CDlgMsgFileTrans::RemovePaneIfEmpty() {
    if (!m_pane || m_pane->HasFileStatus() || m_bReleasing) return;
    CDlgFileStatusMgr* pane = m_pane;
    // Cleared before the tab goes, so that callbacks arriving during the removal find no pane to
    // update.
    m_pane = nullptr;
    m_dlg.Tabs().RemoveTab(kStatusTab);
    (void)pane;  // the strip frees its panes
}

// Handles two messages sent to the window and swallows them; any other event goes on to the window
// as usual.
bool CDlgMsgFileTrans::eventFilter(QObject* watched, QEvent* e) {
    if (watched != &m_dlg) return false;
    const auto* m = qzui::AsMessage(e);
    if (!m) return false;
    if (m->msg == chatmsg::kMsgSendOffline) {
        const uint32_t id = uint32_t(m->wParam);
        // The id may already be an upload, which then just needs its request sent. Otherwise it is
        // treated as a direct send to be switched over.
        if (tagSendFileInfo* u = m_trans.FindUploadFile(id)) {
            m_trans.SendUploadReq(*u, m_dlg.GetPeerUser().userid);
        } else {
            ChangeToOfflineFile(id);
        }
        return true;
    }
    if (m->msg == chatmsg::kMsgItemRemoved) {
        RemovePaneIfEmpty();
        return true;
    }
    return false;
}

// Type 13 adds a pane item and type 14 shows that a transfer has started. The flag decides which
// type the untyped record is cast to, so it must agree with what the posting callback passed: 0
// and 2 a send record, 1 a receive record, 3 a bare id.
void CDlgMsgFileTrans::OnFileUserData(CCmdPacket& packet, void* record) {
    if (!record) return;
    const uint16_t type = packet.GetAttribUS("msgtype");
    const uint32_t flag = packet.GetAttribUL("msgflg");
    if (type == 13) {
        CDlgFileStatusMgr* pane = Pane();
        if (!pane) return;
        switch (flag) {
        case 0: {
            const auto& s = *static_cast<const tagSendFileInfo*>(record);
            // The id given here is the item's key for later progress and removal. Direct sends use
            // ulSendID, while uploads below use ulFileChannelID.
            pane->AddFileStatus(true, std::string(), s.ulSendID, s.strFileName, s.ulFileSizeLow, false);
            break;
        }
        case 1: {
            const auto& r = *static_cast<const tagMcuFileInfo*>(record);
            pane->AddFileStatus(false, SenderName(r.ulFromUserID).toStdString(), r.ulRsvID, r.strFileName,
                                r.ulFileSizeLow, false);
            break;
        }
        case 2: {
            const auto& s = *static_cast<const tagSendFileInfo*>(record);
            pane->AddFileStatus(true, std::string(), s.ulFileChannelID, s.strFileName, s.ulFileSizeLow, true);
            // An automatic upload shows progress at once, starting from zero. OnUploadFileStarted
            // skips its own update in that mode.
            if (m_trans.IsAutoSendFile()) pane->SetFileProgress(s.ulFileChannelID, 0, 0, true);
            break;
        }
        case 3: {
            const uint32_t id = *static_cast<const uint32_t*>(record);
            // Only the id was posted, so the download is looked up now; if it has gone in the
            // meantime, no item is added.
            if (tagFileTransItem* d = m_trans.FindDownloadFile(id))
                pane->AddFileStatus(false, SenderName(d->sender).toStdString(), id, QU8(d->fileName), d->size, false);
            break;
        }
        default: break;
        }
        return;
    }
    if (type == 14 && m_pane) {
        const uint32_t id = *static_cast<const uint32_t*>(record);
        uint32_t done = 0;
        float rate = 0;
        if (flag == 1) {
            // Flag 1 is a transfer with the peer, in either direction: if the id is not found
            // among the sends, it is read as a receive. Other flags are read through
            // GetFileProcess.
            if (!m_trans.GetSendFileProcess(id, done, rate)) m_trans.GetRsvFileProcess(id, done, rate);
        } else {
            m_trans.GetFileProcess(id, done, rate);
        }
        m_pane->SetFileProgress(id, done, rate, true);
    }
}

// ---- what the helper reports --------------------------------------------------------

void CDlgMsgFileTrans::SendCmdpacket(CCmdPacket& packet) { m_dlg.SendCmdpacket(packet); }

void CDlgMsgFileTrans::SendUserDataPacket(uint32_t userId, CCmdPacket* packet) {
    if (packet) m_dlg.SendUserDataPacket(userId, *packet);
}

void CDlgMsgFileTrans::OnUploadFileCreated(const tagSendFileInfo& info) {
    tagSendFileInfo copy = info;
    m_dlg.PostFileUserData(13, 2, &copy);
}

void CDlgMsgFileTrans::OnUploadFileStarted(uint32_t id) {
    if (m_trans.IsAutoSendFile() || !m_pane) return;
    uint32_t done = 0;
    float rate = 0;
    m_trans.GetFileProcess(id, done, rate);
    m_pane->SetFileProgress(id, done, rate, true);
}

void CDlgMsgFileTrans::OnFileProgress(uint32_t id, uint32_t done, float rate) {
    // The last argument is false for a running update; the calls made when a transfer starts pass
    // true.
    if (m_pane) m_pane->SetFileProgress(id, done, rate, false);
}

void CDlgMsgFileTrans::OnDownloadFileOffered(uint32_t id) {
    uint32_t copy = id;
    m_dlg.PostFileUserData(13, 3, &copy);
}

void CDlgMsgFileTrans::OnSendFileCreated(const tagSendFileInfo& info) {
    tagSendFileInfo copy = info;
    m_dlg.PostFileUserData(13, 0, &copy);
    m_dlg.View().ShowWaitingReceive(info.strFileName, info.ulFileSizeLow);
}

// Removes the item through a message to the pane. When kMsgItemRemoved then reaches the window,
// eventFilter drops the pane if nothing is left in it.
void CDlgMsgFileTrans::OnFileCanceled(uint32_t id) {
    if (m_pane) qzui::SendMessageTo(m_pane, chatmsg::kMsgRemoveItem, 0, intptr_t(id));
}

void CDlgMsgFileTrans::OnFilePutRejected(uint32_t sendId) {
    // The name and size come from the helper's record, so the line appears only while the helper
    // still holds the send.
    if (tagSendFileInfo* s = m_trans.FindSendFile(sendId)) m_dlg.View().ShowPeerRefuseFile(s->strFileName, s->ulFileSizeLow);
}

void CDlgMsgFileTrans::OnFilePutCall(const tagMcuFileInfo& info) {
    tagMcuFileInfo copy = info;
    m_dlg.PostFileUserData(13, 1, &copy);
    m_dlg.View().ShowPeerGotFile(info.strFileName, info.ulFileSizeLow);
}

void CDlgMsgFileTrans::OnFilePutAccepted(const tagSendFileInfo& info) {
    if (m_pane) {
        uint32_t done = 0;
        float rate = 0;
        m_trans.GetSendFileProcess(info.ulSendID, done, rate);
        m_pane->SetFileProgress(info.ulSendID, done, rate, true);
    }
    m_dlg.View().ShowPeerAcceptFile(info.strFileName, info.ulFileSizeLow);
}

void CDlgMsgFileTrans::OnFileSendHungUp(CCmdPacket& packet) {
    // Changetype goes straight to the view. This class itself uses 0 for a plain cancel, 1 for a
    // switch to an offline file and 2 for a peer gone offline.
    if (tagSendFileInfo* s = m_trans.FindSendFileByChannel(packet.GetAttribUL("filechannelid")))
        m_dlg.View().ShowFileStopped(s->strFileName, s->ulFileSizeLow, packet.GetAttribUS("changetype"));
}

void CDlgMsgFileTrans::OnFileRecvHungUp(uint32_t channel, uint16_t changeType) {
    if (tagMcuFileInfo* r = m_trans.FindRecvFileByChannel(channel))
        m_dlg.View().ShowFileStopped(r->strFileName, r->ulFileSizeLow, changeType);
}

void CDlgMsgFileTrans::OnFileTransStarted(uint32_t id, int peer) {
    uint32_t copy = id;
    // The peer value becomes the message flag, by which OnFileUserData picks the source of the
    // progress numbers.
    m_dlg.PostFileUserData(14, uint32_t(peer), &copy);
}

void CDlgMsgFileTrans::OnRsvFileStarted(uint32_t rsvId) {
    if (!m_pane) return;
    if (CDlgFileStatusBase* item = m_pane->FindFileStatus(rsvId)) item->ShowConnecting();
}

void CDlgMsgFileTrans::OnRsvFileStartFailed(const QString&, uint64_t) { SystemLine("imgroup.dlgmsgview.startrecvfailed"); }

void CDlgMsgFileTrans::OnFileReceived(uint32_t, const QString& path, uint64_t size) {
    m_dlg.View().ShowReceiveFileOK(QFileInfo(path).fileName(), path, uint32_t(size));
}

// Tells the partner what became of an offline file, by name: type 7 for received, 8 for refused.
void CDlgMsgFileTrans::MessageToPartner(uint32_t msgtype, const QString& name) {
    const uint32_t self = m_dlg.GetLocalUser().userid, peer = m_dlg.GetPeerUser().userid;
    CCmdPacket p("XNS_IM", "MESSAGE", self, peer);
    p.PutAttrib("filename", name.toStdString());
    p.PutAttribUL("msgtype", msgtype);
    SendCmdpacket(p);
}

void CDlgMsgFileTrans::OnOfflineFileReceived(uint32_t, const QString& name, uint64_t) { MessageToPartner(7, name); }

void CDlgMsgFileTrans::OnOfflineFileRefused(uint32_t, const QString& name, uint64_t) { MessageToPartner(8, name); }

void CDlgMsgFileTrans::OnImageUploadOver(const tagSendFileInfo& info) { m_dlg.RemoveUploadWaiting(info.strFilePath); }

void CDlgMsgFileTrans::OnImagDownloadOver(const tagFileTransItem& item) {
    m_dlg.OnImagDownloadOver(item.fileName, QU8(item.localPathName));
}

void CDlgMsgFileTrans::OnImagDownloadFailed(const tagFileTransItem& item) { m_dlg.OnImagDownloadFailed(item.fileName); }

void CDlgMsgFileTrans::OnFileSent(const tagSendFileInfo& info) {
    m_dlg.View().ShowSendFileOK(info.strFileName, info.ulFileSizeLow);
}

void CDlgMsgFileTrans::OnFileTransFailed(const QString& nameOrPath, uint64_t size) {
    m_dlg.View().ShowConnectFailed(QFileInfo(nameOrPath).fileName(), uint32_t(size));
}

void CDlgMsgFileTrans::GetImageDir(QString& dir) { dir = m_dlg.GetImageCacheDir(); }

void CDlgMsgFileTrans::GetMcuServerAddr(tagMcuServerAddr& addr) {
    // Reset first, so the caller gets an empty address rather than stale values if there is no
    // first entry.
    addr = {};
    m_dlg.GetFirstCreateMcu(addr);
}

void CDlgMsgFileTrans::GetUserDir(QString& dir) { dir = m_dlg.GetUserDir(); }

// Searches the joined relays, then the created ones, for a match by SameRelay. A negative result
// for the first entry skips that list.
bool CDlgMsgFileTrans::IsKnownMcuServer(const tagMcuServerAddr& addr) {
    CHATMSGManagerNotify& n = m_dlg.GetManagerNotify();
    for (bool join : {true, false}) {
        tagMcuServerAddr entry;
        if ((join ? n.GetFirstJoinMcu(entry) : n.GetFirstCreateMcu(entry)) < 0) continue;
        if (SameRelay(addr, entry)) return true;
        // The lists wrap: walk until the first entry comes back.
        for (int index = 0, guard = 0; guard < 64; ++guard) {
            tagMcuServerAddr next;
            const int at = join ? n.GetNextJoinMcu(next, index) : n.GetNextCreateMcu(next, index);
            // An index that does not grow means the list has wrapped or ended. If the calls return
            // 1, 2, 0, entries 1 and 2 are compared and the 0 stops the walk; a list of one entry
            // that returns 0 stops at once. The guard caps the walk at 64 steps.
            if (at <= index) break;
            if (SameRelay(addr, next)) return true;
            index = at;
        }
    }
    return false;
}

void CDlgMsgFileTrans::ShowDiskSpaceBox() {
    chatmsg::ShowMessageBox(&m_dlg, L("imgroup.receivefile.OutofDiskSpace"), chatmsg::MB_OK | chatmsg::MB_ICONINFORMATION);
}

QString CDlgMsgFileTrans::SenderName(uint32_t userId) {
    tagUserInfo u;
    // The database name wins if it is not empty. Otherwise the window's peer record is used when
    // the id matches, and an unknown user gives an empty name.
    if (CDBManager::GetInstance() && CDBManager::GetInstance()->GetUserInfo(userId, u, true) && !u.realname.empty())
        return QString::fromStdString(u.realname);
    return m_dlg.GetPeerUser().userid == userId ? QString::fromStdString(m_dlg.GetPeerUser().realname) : QString();
}

// Takes a language key, not finished text; the text is looked up here.
void CDlgMsgFileTrans::SystemLine(const char* key) {
    m_dlg.View().Viewer().AppendSystemMsg(L("imgroup.syswarning"), L(key), true);
}

namespace chatmsg {
std::unique_ptr<IChatmsgFileTrans> MakeDlgMsgFileTrans(CDlgMsg& window) {
    return std::make_unique<CDlgMsgFileTrans>(window);
}
}  // namespace chatmsg
