#pragma once
// The file side of the work-group and temporary-group windows: files and pictures go up to
// the server's store and come down from it. It checks files before sending, feeds the
// window's file list, answers offers (receive folder, save dialog, automatic acceptance),
// replaces picture placeholders and ends transfers. The transfer reports on its own threads;
// every report reaches this object on the UI thread as a queued call carrying copies, so the
// picture maps, the list and the view are touched there only.
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "ChatmsgFileTransfer.h"

class CDlgFileStatusMgr;
class CDlgGroupViewBase;
class CHATMSGManagerNotify;
class IGroupViewOwner;
class QWidget;

namespace chatmsg {

// Window messages of the file list and of the file side.
inline constexpr uint32_t kMsgFileCancelUpload = 3035, kMsgFileSendUpload = 3036, kMsgFileReceive = 3037,
                          kMsgFileReceiveAs = 3038, kMsgFileRefuse = 3039, kMsgFileStopReceive = 3040,
                          kMsgFileStopSend = 3041, kMsgFileLayout1 = 3042, kMsgFileLayout2 = 3043,
                          kMsgFileAutoAccept = 3044, kMsgFileEvent = 6053;

class GroupFileSide : public QObject, public ChatmsgFileTransNotify {
public:
    enum class Kind { Work = 2, Temp = 3 };
    // What the window adds: packets out, the side tab and layout, the typing state.
    struct Hooks {
        std::function<void(CCmdPacket&)> sendCmd;
        std::function<void(uint32_t user, CCmdPacket&)> sendUserData;
        std::function<void()> showFiles;  // the side tab becomes the file list, layout again
        std::function<void()> layout;
        std::function<void(bool)> typing;
    };

    GroupFileSide(Kind kind, QWidget& window, IGroupViewOwner& owner, CDlgGroupViewBase& view,
                  CDlgFileStatusMgr& list, Hooks hooks);
    ~GroupFileSide() override;

    // Folders, proxy, signed-in user and group id from the IM core.
    void Start();

    // Checks and uploads one file; false (with its notice) when refused.
    bool SendFile(const QString& path);
    // The open dialog (several files), each through SendFile.
    void SelectAndSendFiles();
    // An offered file: into the receive folder (direct) or through the save dialog.
    bool ReceiveFile(uint32_t id, bool direct);
    // Automatic acceptance of an offer of that size when the receive settings allow it.
    bool AutoAccept(uint32_t id, uint64_t size);
    // Refuses or stops a receive; with the user offline nothing is sent or cancelled (the
    // temporary group) or everything is (the work group).
    void HangupReceive(uint32_t id, bool userOffline);
    void HangupSend(uint32_t id, bool userOffline);
    void HangupAll(bool userOffline);
    // Timer 1000.
    void UpdateProgress() { m_trans.UpdateAllFileProcess(); }

    // Pictures of sent lines.
    void UploadPicture(const QString& path);
    void AddPendingPicture(const QString& path);
    void UploadPendingPictures();
    bool IsUploadingPictures() const { return !m_uploading.empty(); }
    const std::list<QString>& Uploading() const { return m_uploading; }

    // Placeholders of received pictures (UI thread).
    void WaitForImage(const std::string& name, int id);
    bool FindWaitingImageName(int id, std::string& name) const;
    bool TakeEarlyPicture(const std::string& name, QString& path);
    bool HasWaitingImages() const { return !m_waiting.empty(); }
    size_t WaitingImages() const { return m_waiting.size(); }
    // Picture name -> placeholder id of the pictures still awaited.
    const std::map<std::string, int>& WaitingImageIds() const { return m_waiting; }
    void OnImagDownloadOver(const std::string& name, const QString& path);
    void OnImagDownloadFailed(const std::string& name);
    // A deferred picture clicked: its waiting download is taken out of the queue, then
    // started at once without a status item.
    bool TakeWaitingDownload(const std::string& name);
    void RestartDownload(const std::string& name);

    // The window messages 3035-3044 and 6053; true when handled.
    bool OnWindowMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    // Message 6053's USER_DATA of "msgtype" 4-6 and 15 (the temporary group).
    void OnUserData(CCmdPacket& packet);

    ChatmsgFileTrans& Trans() { return m_trans; }
    // The last tip or notice text shown.
    const QString& LastTip() const { return m_lastTip; }

    // ChatmsgFileTransNotify: each report runs on the UI thread.
    void SendCmdpacket(CCmdPacket& packet) override;
    void SendUserDataPacket(uint32_t userId, CCmdPacket* packet) override;
    void OnUploadFileCreated(const tagSendFileInfo& info) override;
    void OnUploadFileStarted(uint32_t fileChannelId) override;
    void OnFileProgress(uint32_t id, uint32_t done, float rate) override;
    void OnDownloadFileOffered(uint32_t fileChannelId) override;
    void OnSendFileCreated(const tagSendFileInfo&) override {}
    void OnFileCanceled(uint32_t id) override;
    void OnFilePutRejected(uint32_t sendId) override;
    void OnFilePutCall(const tagMcuFileInfo& info) override;
    void OnFilePutAccepted(const tagSendFileInfo& info) override;
    void OnFileSendHungUp(CCmdPacket& packet) override;
    void OnFileRecvHungUp(uint32_t, uint16_t) override {}
    void OnFileTransStarted(uint32_t id, int peer) override;
    void OnRsvFileStarted(uint32_t) override {}
    void OnRsvFileStartFailed(const QString& fileName, uint64_t size) override;
    void OnFileReceived(uint32_t senderId, const QString& path, uint64_t size) override;
    void OnOfflineFileReceived(uint32_t, const QString&, uint64_t) override {}
    void OnOfflineFileRefused(uint32_t, const QString&, uint64_t) override {}
    void OnImageUploadOver(const tagSendFileInfo& info) override;
    void OnImagDownloadOver(const tagFileTransItem& item) override;
    void OnImagDownloadFailed(const tagFileTransItem& item) override;
    void OnFileSent(const tagSendFileInfo& info) override;
    void OnFileTransFailed(const QString& nameOrPath, uint64_t size) override;
    void HangupFileSendCall(uint32_t id, bool flag) override;
    void HangupFileRingCall(uint32_t id, bool userOffline) override;
    void GetImageDir(QString& dir) override;
    void GetMcuServerAddr(tagMcuServerAddr& addr) override;
    void GetUserDir(QString& dir) override;

    // The save path after the dialog: the offered extension is added when the chosen name has
    // none, or another one while the offered type's filter was kept.
    static QString SaveAsPath(const QString& offered, const QString& chosen, const QString& chosenFilter);
    // The save dialog's filter for an offered name.
    static QString SaveAsFilter(const QString& offered);

private:
    bool IsWork() const { return m_kind == Kind::Work; }
    // A temporary group gets its id from the server: asked at each use.
    uint32_t GroupId() const;
    // Runs the call on the UI thread: at once there, else queued while this object lives.
    void OnUi(std::function<void()> call);
    void Tip(const QString& text);
    void TipKey(const char* key);
    QString UserName(uint32_t userId) const;
    void AddSendingItem(const tagSendFileInfo& info);
    void AddReceivingItem(uint32_t id);
    void ShowItemProgress(uint32_t id, bool running);

    Kind m_kind;
    QWidget& m_wnd;
    IGroupViewOwner& m_owner;
    CDlgGroupViewBase& m_view;
    CDlgFileStatusMgr& m_list;
    Hooks m_hooks;
    ChatmsgFileTrans m_trans;
    std::list<QString> m_uploading, m_pending;
    std::map<std::string, int> m_waiting;      // picture name -> placeholder id
    std::map<std::string, QString> m_early;    // picture name -> local path
    std::map<std::string, tagFileTransItem> m_taken;  // deferred downloads taken out of the queue
    QString m_lastTip;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace chatmsg
