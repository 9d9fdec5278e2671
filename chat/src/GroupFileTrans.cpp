/*
 * Connects the file transfer m_trans with one group window, its message view and its file list.
 * User commands arrive through OnWindowMessage and packets through OnUserData, while the
 * transfer's reports pass through OnUi to reach the window's thread before they touch the view or
 * the list. Pictures have their own bookkeeping: uploads not yet finished, received lines waiting
 * for a picture, and pictures that came before their line. IsWork() separates the normal group
 * from the temporary one, which differ in limits, notices and packets.
 */
#include "GroupFileTrans.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "ChatmsgLib.h"
#include "ChatmsgUtil.h"
#include "DlgChatmsgEdit.h"
#include "DlgFileStatus.h"
#include "GroupMsgView.h"
#include "qzbase/IniFile.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "srvlink/DBManager.h"

namespace chatmsg {

namespace {

QString L(const char* key) { return LangText(key, QString::fromLatin1(key)); }
QString QU8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined. A
// high half of 1 and a low half of 0 give 4294967296 bytes.
uint64_t SizeOf(const tagFileTransItem& i) { return (uint64_t(i.sizeHigh) << 32) | i.size; }
uint64_t SizeOf(const tagSendFileInfo& i) { return (uint64_t(i.ulFileSizeHigh) << 32) | i.ulFileSizeLow; }

// The whole size of a regular file; 0 when it is missing or not a file.
uint64_t FileSize(const QString& path) {
    // The error_code overloads report a missing or unreadable file through ec instead of throwing.
    std::error_code ec;
    const std::filesystem::path p(path.toStdU16String());
    if (!std::filesystem::is_regular_file(p, ec)) return 0;
    const auto size = std::filesystem::file_size(p, ec);
    return ec ? 0 : uint64_t(size);
}

// Takes what follows the last dot: "a.tar.gz" gives "gz". A name without a dot and a name ending
// in one both give an empty text.
QString Extension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

constexpr char kAllFiles[] = "All Files (*.*)|*.*|";

}  // namespace

GroupFileSide::GroupFileSide(Kind kind, QWidget& window, IGroupViewOwner& owner, CDlgGroupViewBase& view,
                             CDlgFileStatusMgr& list, Hooks hooks)
    : m_kind(kind), m_wnd(window), m_owner(owner), m_view(view), m_list(list), m_hooks(std::move(hooks)),
      m_trans(*this){}

uint32_t GroupFileSide::GroupId() const { return m_owner.GetGroupID(); }

// Queued OnUi calls look at this flag before they run, so a call that is still waiting does
// nothing once destruction has begun.
GroupFileSide::~GroupFileSide() { *m_alive = false; }

void GroupFileSide::Start() {
    CHATMSGManagerNotify& n = m_owner.GetManagerNotify();
    tagHostParamInfo proxy;
    n.GetProxySetting(proxy);
    m_trans.InitFileTransManager(ManagerFolder(n, &CHATMSGManagerNotify::GetFileCacheDir),
                                 ManagerFolder(n, &CHATMSGManagerNotify::GetMainDir), proxy,
                                 m_owner.GetLocalUser().userid, GroupId());
}

// On the window's own thread the call runs before this returns, and from another thread it runs
// later. Callers must therefore capture copies, not references to the transfer's data, and look an
// item up again by its id inside the call.
void GroupFileSide::OnUi(std::function<void()> call) {
    if (QThread::currentThread() == thread()) {
        call();
        return;
    }
    // A weak pointer, so that a waiting call does not keep the flag alive and can tell that its
    // owner is gone without touching it.
    std::weak_ptr<bool> alive = m_alive;
    QMetaObject::invokeMethod(
        this,
        [alive, call = std::move(call)] {
            if (auto a = alive.lock(); a && *a) call();
        },
        Qt::QueuedConnection);
}

void GroupFileSide::Tip(const QString& text) {
    m_lastTip = text;
    m_owner.ShowNotice(text, false, false);
}

void GroupFileSide::TipKey(const char* key) { Tip(L(key)); }

// Empty when there is no database or the user is not found, so callers must cope with a nameless
// user.
QString GroupFileSide::UserName(uint32_t userId) const {
    tagUserInfo u;
    if (CDBManager* db = CDBManager::GetInstance(); db && db->GetUserInfo(userId, u, true)) return QU8(u.realname);
    return QString();
}

// ---- sending --------------------------------------------------------------------------

bool GroupFileSide::SendFile(const QString& path) {
    // The checks run from connection to file to the user's rights, and each refusal returns before
    // the transfer is touched. A missing connection or group id is refused without a notice.
    if (!m_owner.IsConnected()) return false;
    const uint64_t size = FileSize(path);
    CHATMSGManagerNotify& n = m_owner.GetManagerNotify();
    // FileSize also gives 0 for a folder or a missing file, so these get the empty-file notice
    // too.
    if (size == 0) {
        TipKey("im.msg.emptyfile");
        return false;
    }
    // A non-zero upper half means 4 GiB or more. A temporary group accepts 4294967295 bytes and
    // refuses 4294967296, while a normal group goes on to the limit below.
    if (!IsWork() && (size >> 32) != 0) {
        ShowMessageBox(&m_wnd, L("im.msg.filetoobig"), MB_OK | MB_ICONINFORMATION, QStringLiteral("QZ"));
        return false;
    }
    bool allowed = false;
    n.CanSendGroupFile(allowed);
    uint16_t limit = 0;
    n.GetFileSizeLimit2(limit);
    if (!allowed) {
        TipKey("imgroup.sendgroupfile");
        return false;
    }
    // The limit counts whole MiB, and 0 means no limit. The shift rounds down, so with a limit of
    // 10 a file one byte short of 11 MiB passes and one of exactly 11 MiB is refused.
    if (limit != 0 && limit < (size >> 20)) {
        TipKey("imgroup.sendfilelimit");
        return false;
    }
    if (GroupId() == 0) return false;
    tagSendFileInfo info;
    info.strFileName = QFileInfo(path).fileName();
    info.strFilePath = path;
    info.ulFileType = kFileTypeFile;
    info.ulSendType = uint32_t(m_kind);
    return m_trans.UpLoadFile(info, GroupId(), 0);
}

void GroupFileSide::SelectAndSendFiles() {
    // A temporary group without an id gets no file dialog at all. In a normal group SendFile makes
    // that test for each file.
    if (!IsWork()) {
        if (GroupId() == 0) return;
        ChatLog().debug("ClickTransFile m_ulGroupID != 0 SendServerFile();");
    }
    // Each file is judged alone, so a refused one does not stop those after it.
    for (const QString& path : GetOpenFileNames(&m_wnd, QString::fromLatin1(kAllFiles))) SendFile(path);
}

void GroupFileSide::UploadPicture(const QString& path) {
    if (GroupId() == 0) return;
    tagSendFileInfo info;
    info.strFileName = QFileInfo(path).fileName();
    info.strFilePath = path;
    info.ulFileType = kFileTypePicture;
    info.ulSendType = uint32_t(m_kind);
    // A picture that cannot start leaves the list at once: closing would ask for ever.
    if (!m_trans.UpLoadFile(info, GroupId(), 0)) m_uploading.remove(path);
}

// The path goes into two lists. m_pending holds it until UploadPendingPictures starts the upload,
// and m_uploading holds it until the upload ends or fails.
void GroupFileSide::AddPendingPicture(const QString& path) {
    m_uploading.push_back(path);
    m_pending.push_back(path);
}

void GroupFileSide::UploadPendingPictures() {
    // The list is taken over before the loop, so a picture added meanwhile waits for the next run.
    // The clear is needed because a moved-from list has no guaranteed content.
    const std::list<QString> pending = std::move(m_pending);
    m_pending.clear();
    for (const QString& path : pending) UploadPicture(path);
}

// ---- receiving ------------------------------------------------------------------------

QString GroupFileSide::SaveAsFilter(const QString& offered) {
    // "report.pdf" gives "pdf Files (*.pdf)|*.pdf|All Files (*.*)|*.*||". SaveAsPath recognises
    // the first filter by its opening words, so the two must be changed together.
    const QString ext = Extension(offered);
    if (ext.isEmpty()) return QStringLiteral("All Files (*.*)|*.*||");
    return QStringLiteral("%1 Files (*.%1)|*.%1|All Files (*.*)|*.*||").arg(ext);
}

QString GroupFileSide::SaveAsPath(const QString& offered, const QString& chosen, const QString& chosenFilter) {
    // For an offered "a.pdf", a chosen "b" becomes "b.pdf". "b.txt" becomes "b.txt.pdf" under the
    // pdf filter but is kept under All Files, and "b.PDF" is kept because case does not count.
    const QString ext = Extension(offered);
    if (ext.isEmpty()) return chosen;
    const QString chosenExt = Extension(QFileInfo(chosen).fileName());
    const bool firstFilter = chosenFilter.startsWith(QStringLiteral("%1 Files").arg(ext));
    if (chosenExt.isEmpty() || (firstFilter && chosenExt.compare(ext, Qt::CaseInsensitive) != 0))
        return chosen + u'.' + ext;
    return chosen;
}

bool GroupFileSide::ReceiveFile(uint32_t id, bool direct) {
    tagFileTransItem* found = m_trans.FindDownloadFile(id);
    if (!found) {
        ChatLog().debug("m_ChatmsgFileTrans.FindDownLoadFileInfo failed");
        return false;
    }
    // A copy, because found points to an entry of the transfer. The save dialog below lets other
    // events run, and the entry may be gone when it returns.
    const tagFileTransItem item = *found;
    const QString offered = QU8(item.fileName);
    QString path;
    if (direct) {
        ChatLog().debug(IsWork() ? "ReceiveGroupFile(%u)" : "AcceptFileRingCall(%u)", id);
        const QString folder = ManagerFolder(m_owner.GetManagerNotify(), &CHATMSGManagerNotify::GetMainDir);
        if (folder.isEmpty()) return false;
        QString name = offered;
        MakeReceiveFileName(folder, item.size, item.lastTime, name);
        // Nothing is put between the two parts, so the folder has to end in a slash already.
        path = folder + name;
    } else {
        if (!IsWork()) ChatLog().debug("CDlgTempGroupMsg::AcceptFileRingCallTo(FileChannelID : %u)", id);
        QString chosenFilter;
        const QString chosen = GetSaveFileName(&m_wnd, offered, SaveAsFilter(offered), &chosenFilter);
        if (chosen.isEmpty()) return false;
        path = SaveAsPath(offered, chosen, chosenFilter);
        // The transfer may have ended while the dialog was open.
        if (!m_trans.FindDownloadFile(id)) return false;
    }
    m_trans.StartRsvFile(0, id, path);
    return true;
}

bool GroupFileSide::AutoAccept(uint32_t id, uint64_t size) {
    QString dir;
    GetUserDir(dir);
    if (dir.isEmpty()) return false;
    // Read afresh for each offer, so a changed setting applies to the next file.
    CIniFile ini((dir + QStringLiteral("config.ini")).toStdU16String());
    const bool direct = ini.GetIntKeyValue(u"IsRevFileDirect", u"Setting", 0) != 0;
    // The setting counts MiB, and it is widened before multiplying so that large values do not
    // overflow. A setting of 5 gives 5242880 bytes, and a file of exactly that size is not
    // accepted. Zero or a negative value gives a limit of 0, which accepts nothing.
    const uint64_t limit = uint64_t(std::max(0, ini.GetIntKeyValue(u"iRevFileSize", u"Setting", 0))) * 1048576u;
    if (!direct || size >= limit) return false;
    return ReceiveFile(id, true);
}

void GroupFileSide::HangupReceive(uint32_t id, bool userOffline) {
    if (!IsWork())
        ChatLog().debug("CDlgTempGroupMsg::HangupFileRingCall(FileChannelID : %u, UserOffline : %d)", id,
                        int(userOffline));
    tagFileTransItem* found = m_trans.FindDownloadFile(id);
    // A temporary group leaves the receive alone when the hang-up is only for a user who went
    // offline.
    if (!found || (!IsWork() && userOffline)) return;
    const tagFileTransItem item = *found;
    const uint32_t self = m_owner.GetLocalUser().userid;
    CCmdPacket over("XNS_FILE", "DOWNLOAD_OVER", self, self);
    // The packet names the file by item.fileId, not by the id this method was called with.
    over.PutAttribUL("fileid", item.fileId);
    SendCmdpacket(over);
    m_view.ShowRefuseReceive(QU8(item.fileName), SizeOf(item));
    m_trans.CancelDownloadFile(id);
}

void GroupFileSide::HangupSend(uint32_t id, bool) {
    tagSendFileInfo* found = m_trans.FindUploadFile(id);
    if (!found) return;
    // Only a normal group shows a line for the cancelled send. It is written from a copy, before
    // the cancel can remove the entry.
    if (IsWork()) {
        const tagSendFileInfo info = *found;
        m_view.ShowFileSendCancelled(info.strFileName, SizeOf(info));
    }
    m_trans.CancelUploadFile(id);
}

void GroupFileSide::HangupAll(bool userOffline) {
    if (!IsWork()) ChatLog().debug("CDlgTempGroupMsg::HangupAllFileCall(UserOffline:%d)", int(userOffline));
    m_trans.HangupAllFileCall(userOffline);
}

// ---- pictures of received lines -------------------------------------------------------

void GroupFileSide::WaitForImage(const std::string& name, int id) {
    // Remembers which object in the view stands for the picture. OnImagDownloadOver and
    // OnImagDownloadFailed find the id again by this name.
    ChatLog().debug("CDlgGroupMsg::WaitForGroupImage ImageName = %s", name.c_str());
    m_waiting.emplace(name, id);
}

// The table is keyed by name, so finding a name by its id means walking through it.
bool GroupFileSide::FindWaitingImageName(int id, std::string& name) const {
    for (const auto& [n, i] : m_waiting)
        if (i == id) {
            name = n;
            return true;
        }
    return false;
}

// Hands out a picture that arrived before its line was shown. The entry is removed, so it can be
// taken once for each arrival.
bool GroupFileSide::TakeEarlyPicture(const std::string& name, QString& path) {
    auto it = m_early.find(name);
    if (it == m_early.end()) return false;
    path = it->second;
    m_early.erase(it);
    return true;
}

void GroupFileSide::OnImagDownloadOver(const std::string& name, const QString& path) {
    ChatLog().debug("CDlgGroupMsg::OnImagDownloadOver ImageName = %s", name.c_str());
    auto it = m_waiting.find(name);
    if (it == m_waiting.end()) {
        // No line is waiting yet, so the path is kept for TakeEarlyPicture. A later picture of the
        // same name replaces it.
        m_early[name] = path;
        return;
    }
    ChatLog().debug("2-find replace image");
    // The id is copied before the erase, which makes the iterator invalid.
    const int id = it->second;
    m_waiting.erase(it);
    auto& viewer = m_view.Viewer();
    // A GIF is put in by InsertGif, wrapped in ReplaceObjects so that it takes the place of the
    // object with this id. Other pictures go through InsertImage with the same id.
    if (path.endsWith(QStringLiteral(".gif"), Qt::CaseInsensitive))
        viewer.ReplaceObjects(id, [&] { viewer.InsertGif(path, id); });
    else
        viewer.InsertImage(path, uint32_t(id), true, true);
    m_view.SetImagePath(id, path.toStdString());
}

// Puts the error picture in place of the waiting object and records its path for that id. When no
// line waits for the name, nothing is kept, unlike after a successful download.
void GroupFileSide::OnImagDownloadFailed(const std::string& name) {
    ChatLog().debug("CDlgGroupMsg::OnImagDownloadFailed ImageName = %s", name.c_str());
    auto it = m_waiting.find(name);
    if (it == m_waiting.end()) return;
    const int id = it->second;
    m_waiting.erase(it);
    const QString error = CQZSkin::GetInstance()->m_strAppPath + QStringLiteral("/Res/IM/errorBmp.bmp");
    m_view.Viewer().InsertImage(error, uint32_t(id), true, false);
    m_view.SetImagePath(id, error.toStdString());
}

// Moves a waiting download out of the transfer and parks it under its name until RestartDownload
// is called with the same name.
bool GroupFileSide::TakeWaitingDownload(const std::string& name) {
    tagFileTransItem item;
    if (!m_trans.TakeWaitingDownload(name, item)) return false;
    m_taken[name] = item;
    return true;
}

void GroupFileSide::RestartDownload(const std::string& name) {
    auto it = m_taken.find(name);
    if (it == m_taken.end()) return;
    // Copied and removed before the start, so a second call for the same name does nothing unless
    // the download has been taken again.
    tagFileTransItem item = it->second;
    m_taken.erase(it);
    m_trans.DownloadfileforNoInterface(item);
}

// ---- the file list --------------------------------------------------------------------

void GroupFileSide::AddSendingItem(const tagSendFileInfo& info) {
    m_list.AddFileStatus(true, m_owner.GetLocalUser().realname, info.ulFileChannelID, info.strFileName,
                         info.ulFileSizeLow, true);
    // With automatic sending the item shows as running from the beginning. Otherwise
    // OnUploadFileStarted does this once the upload starts.
    if (m_trans.IsAutoSendFile()) ShowItemProgress(info.ulFileChannelID, true);
    if (m_hooks.showFiles) m_hooks.showFiles();
}

void GroupFileSide::AddReceivingItem(uint32_t id) {
    tagFileTransItem* found = m_trans.FindDownloadFile(id);
    // This can run from a queued call, by which time the download may have ended. It then gets no
    // list entry.
    if (!found) return;
    const tagFileTransItem item = *found;
    m_list.AddFileStatus(false, UserName(item.sender).toStdString(), id, QU8(item.fileName), item.size, false);
    if (m_hooks.showFiles) m_hooks.showFiles();
}

void GroupFileSide::ShowItemProgress(uint32_t id, bool running) {
    // Both values start at 0, so the list gets a defined progress even if the transfer fills in
    // nothing.
    uint32_t done = 0;
    float rate = 0;
    m_trans.GetFileProcess(id, done, rate);
    m_list.SetFileProgress(id, done, rate, running);
}

// Returns true when the message was handled. wParam carries the transfer id, and lParam is used
// only by the automatic accept, as the file size.
bool GroupFileSide::OnWindowMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    const auto id = uint32_t(wParam);
    switch (msg) {
    case kMsgFileCancelUpload:
        // In a normal group this cancels without a line in the view, whereas kMsgFileStopSend goes
        // through HangupSend, which writes one.
        if (IsWork()) m_trans.CancelUploadFile(id);
        else HangupFileSendCall(id, false);
        return true;
    case kMsgFileSendUpload:
        if (tagSendFileInfo* u = m_trans.FindUploadFile(id)) {
            const tagSendFileInfo info = *u;
            m_trans.SendUploadReq(info, GroupId());
        }
        return true;
    case kMsgFileReceive: ReceiveFile(id, true); return true;
    case kMsgFileReceiveAs: ReceiveFile(id, false); return true;
    case kMsgFileRefuse:
    case kMsgFileStopReceive: HangupReceive(id, false); return true;
    case kMsgFileStopSend: HangupFileSendCall(id, false); return true;
    case kMsgFileLayout1:
    case kMsgFileLayout2:
        if (m_hooks.layout) m_hooks.layout();
        return true;
    case kMsgFileAutoAccept:
        // A normal group reports the message as not handled. A temporary group returns true even
        // when AutoAccept declines, and the offer then stays for the user to decide.
        if (IsWork()) return false;
        AutoAccept(id, uint64_t(lParam));
        return true;
    default: return false;
    }
}

void GroupFileSide::OnUserData(CCmdPacket& packet) {
    switch (packet.GetAttribUL("msgtype")) {
    case 4:
    case 5:
    case 6: m_trans.OnReceivedIMFileCmdPacket(packet); break;
    case 15:
        ChatLog().debug("MSG_TYPE_KEYINPUT_FLAG");
        if (m_hooks.typing) m_hooks.typing(packet.GetAttribUC("flag") != 0);
        break;
    default: break;
    }
}

// ---- what the transfer reports --------------------------------------------------------

void GroupFileSide::SendCmdpacket(CCmdPacket& packet) {
    if (m_hooks.sendCmd) m_hooks.sendCmd(packet);
}

void GroupFileSide::SendUserDataPacket(uint32_t userId, CCmdPacket* packet) {
    // Only a temporary group sends user data packets. For a normal group the call does nothing.
    if (IsWork() || !packet || !m_hooks.sendUserData) return;
    m_hooks.sendUserData(userId, *packet);
}

void GroupFileSide::OnUploadFileCreated(const tagSendFileInfo& info) {
    OnUi([this, info] {
        Tip(FormatText(L("im.sendfile.state"), {info.strFilePath, GetFileSizeText(float(SizeOf(info)))}));
        AddSendingItem(info);
    });
}

void GroupFileSide::OnUploadFileStarted(uint32_t id) {
    OnUi([this, id] {
        // The automatic case was already shown as running by AddSendingItem.
        if (!m_trans.IsAutoSendFile()) ShowItemProgress(id, true);
    });
}

void GroupFileSide::OnFileProgress(uint32_t id, uint32_t done, float rate) {
    OnUi([this, id, done, rate] { m_list.SetFileProgress(id, done, rate, false); });
}

void GroupFileSide::OnDownloadFileOffered(uint32_t id) {
    OnUi([this, id] {
        // A normal group writes its offer line here. In a temporary group the line comes from
        // OnFilePutCall, so writing it here too would show the offer twice.
        if (IsWork()) {
            if (tagFileTransItem* d = m_trans.FindDownloadFile(id)) {
                const tagFileTransItem item = *d;
                m_view.ShowSendFile(QU8(item.fileName), SizeOf(item), std::time_t(item.sendTime),
                                    UserName(item.sender));
            }
        }
        AddReceivingItem(id);
    });
}

void GroupFileSide::OnFileCanceled(uint32_t id) {
    // The list takes the id in the last parameter, unlike the messages of OnWindowMessage, which
    // carry it in wParam.
    OnUi([this, id] { qzui::SendMessageTo(&m_list, kMsgRemoveItem, 0, intptr_t(id)); });
}

void GroupFileSide::OnFilePutRejected(uint32_t sendId) {
    if (IsWork()) return;
    OnUi([this, sendId] {
        // Looked up inside the call, on the window's thread. If the file has left the transfer by
        // then, no line is shown.
        if (tagSendFileInfo* s = m_trans.FindSendFile(sendId)) m_view.ShowPeerRefuseFile(s->strFileName, SizeOf(*s));
    });
}

void GroupFileSide::OnFilePutCall(const tagMcuFileInfo& info) {
    if (IsWork()) return;
    OnUi([this, info] {
        m_view.ShowGetSendFile(info.strFileName, (uint64_t(info.ulFileSizeHigh) << 32) | info.ulFileSizeLow);
    });
}

void GroupFileSide::OnFilePutAccepted(const tagSendFileInfo& info) {
    if (IsWork()) return;
    OnUi([this, info] {
        ShowItemProgress(info.ulFileChannelID, true);
        m_view.ShowPeerAcceptFile(info.strFileName, SizeOf(info));
    });
}

void GroupFileSide::OnFileSendHungUp(CCmdPacket& packet) {
    if (IsWork()) return;
    // The values are read before OnUi because packet is a reference, which a queued call could
    // outlive.
    const uint32_t channel = packet.GetAttribUL("filechannelid");
    const int reason = packet.GetAttribUS("changetype");
    OnUi([this, channel, reason] {
        if (tagSendFileInfo* s = m_trans.FindSendFileByChannel(channel))
            m_view.ShowPeerCancelFile(s->strFileName, SizeOf(*s), reason);
    });
}

void GroupFileSide::OnFileTransStarted(uint32_t id, int) {
    OnUi([this, id] { ShowItemProgress(id, true); });
}

void GroupFileSide::OnRsvFileStartFailed(const QString& fileName, uint64_t size) {
    OnUi([this, fileName, size] {
        Tip(FormatText(L("imgroup.dlgmsgview.startrecvfailed"), {fileName, GetFileSizeText(float(size))}));
    });
}

void GroupFileSide::OnFileReceived(uint32_t senderId, const QString& path, uint64_t size) {
    OnUi([this, senderId, path, size] { m_view.ShowReceiveFileOk(UserName(senderId), path, size); });
}

void GroupFileSide::OnImageUploadOver(const tagSendFileInfo& info) {
    OnUi([this, path = info.strFilePath] { m_uploading.remove(path); });
}

void GroupFileSide::OnImagDownloadOver(const tagFileTransItem& item) {
    // Copies just the name and the path out of the item, then continues in the overload that
    // updates the view.
    OnUi([this, name = item.fileName, path = QU8(item.localPathName)] { OnImagDownloadOver(name, path); });
}

void GroupFileSide::OnImagDownloadFailed(const tagFileTransItem& item) {
    OnUi([this, name = item.fileName] { OnImagDownloadFailed(name); });
}

void GroupFileSide::OnFileSent(const tagSendFileInfo& info) {
    OnUi([this, info] { m_view.ShowSendFileOk(info.strFileName, SizeOf(info)); });
}

void GroupFileSide::OnFileTransFailed(const QString& nameOrPath, uint64_t size) {
    OnUi([this, nameOrPath, size] {
        // A picture upload that failed leaves the list: closing would ask for ever.
        const auto it = std::find(m_uploading.begin(), m_uploading.end(), nameOrPath);
        if (it != m_uploading.end()) {
            m_uploading.erase(it);
            return;
        }
        // The text may be a bare name or a full path, so it is cut to the file name: "/tmp/b.zip"
        // shows as "b.zip". Pictures are listed by full path, which is how the search above
        // recognises them.
        m_view.ShowConnectFailed(QFileInfo(nameOrPath).fileName(), size);
    });
}

void GroupFileSide::HangupFileSendCall(uint32_t id, bool flag) {
    // Goes through OnUi because both the transfer and OnWindowMessage use this entry. HangupSend
    // then runs on the window's thread.
    OnUi([this, id, flag] { HangupSend(id, flag); });
}

void GroupFileSide::HangupFileRingCall(uint32_t id, bool userOffline) {
    OnUi([this, id, userOffline] { HangupReceive(id, userOffline); });
}

void GroupFileSide::GetImageDir(QString& dir) {
    dir = ManagerFolder(m_owner.GetManagerNotify(), &CHATMSGManagerNotify::GetImageCacheDir);
}

void GroupFileSide::GetMcuServerAddr(tagMcuServerAddr& addr) {
    // Cleared first, so a normal group answers with an empty address and not with whatever the
    // caller had in it.
    addr = {};
    // Groups use no media relay; the temporary group answers the core's first one.
    if (!IsWork()) m_owner.GetManagerNotify().GetFirstCreateMcu(addr);
}

void GroupFileSide::GetUserDir(QString& dir) {
    dir = ManagerFolder(m_owner.GetManagerNotify(), &CHATMSGManagerNotify::GetUserDir);
}

}  // namespace chatmsg
