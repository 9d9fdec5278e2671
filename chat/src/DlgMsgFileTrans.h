#pragma once
// The one-to-one window's file side: the path choice and the sender's checks, offers to
// accept, save or refuse, transfers to cancel or switch to an offline file, the status pane
// on the window's right side, and what the file helper reports, turned into status items and
// lines of the message view.
#include <QObject>
#include <QPointer>

#include <map>
#include <memory>

#include "ChatmsgFileTrans.h"
#include "ChatmsgFileTransfer.h"
#include "DlgFileStatus.h"

class CDlgMsg;

class CDlgMsgFileTrans : public QObject, public IChatmsgFileTrans, public ChatmsgFileTransNotify {
public:
    static constexpr int kStatusTab = 0;
    static constexpr int kStatusTabWidth = 220;

    explicit CDlgMsgFileTrans(CDlgMsg& window);
    ~CDlgMsgFileTrans() override;

    // IChatmsgFileTrans
    bool Start(const QString& cacheDir, const QString& receiveDir, const tagHostParamInfo& proxy, uint32_t self,
               uint32_t peer) override;
    void UploadImage(const QString& path) override;
    void SendOfflineFile(const QString& path) override { SendOfflineFile(path, false); }
    void TransP2PFile(const QString& path) override { TransP2PFileResult(path); }
    void SendP2PFile() override;
    void AcceptFileRingCall(uint32_t id) override;
    void AcceptFileRingCallTo(uint32_t id) override;
    void CancelSend(uint32_t id) override { HangupFileSendCall(id, false); }
    void CancelReceive(uint32_t id) override { HangupFileRingCall(id, false); }
    void HangupAllFileCall() override;
    bool IsTransferRunning() const override;
    bool HasFileOffer(bool own) const override;
    void OnReceivedIMFileCmdPacket(CCmdPacket& packet) override { m_trans.OnReceivedIMFileCmdPacket(packet); }
    void OnFileUserData(CCmdPacket& packet, void* record) override;
    bool TakeWaitingDownload(const std::string& name) override;
    void RestartDownload(const std::string& name, int id) override;
    void OnProgressTimer() override { m_trans.UpdateAllFileProcess(); }

    bool TransP2PFileResult(const QString& path);
    bool SendOfflineFile(const QString& path, bool sendAtOnce);
    void ChangeToOfflineFile(uint32_t sendId);

    // ChatmsgFileTransNotify
    void SendCmdpacket(CCmdPacket& packet) override;
    void SendUserDataPacket(uint32_t userId, CCmdPacket* packet) override;
    void OnUploadFileCreated(const tagSendFileInfo& info) override;
    void OnUploadFileStarted(uint32_t fileChannelId) override;
    void OnFileProgress(uint32_t id, uint32_t done, float rate) override;
    void OnDownloadFileOffered(uint32_t fileChannelId) override;
    void OnSendFileCreated(const tagSendFileInfo& info) override;
    void OnFileCanceled(uint32_t id) override;
    void OnFilePutRejected(uint32_t sendId) override;
    void OnFilePutCall(const tagMcuFileInfo& info) override;
    void OnFilePutAccepted(const tagSendFileInfo& info) override;
    void OnFileSendHungUp(CCmdPacket& packet) override;
    void OnFileRecvHungUp(uint32_t fileChannelId, uint16_t changeType) override;
    void OnFileTransStarted(uint32_t id, int peer) override;
    void OnRsvFileStarted(uint32_t rsvId) override;
    void OnRsvFileStartFailed(const QString& fileName, uint64_t size) override;
    void OnFileReceived(uint32_t senderId, const QString& path, uint64_t size) override;
    void OnOfflineFileReceived(uint32_t senderId, const QString& name, uint64_t size) override;
    void OnOfflineFileRefused(uint32_t senderId, const QString& name, uint64_t size) override;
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
    bool IsKnownMcuServer(const tagMcuServerAddr& addr) override;
    void ShowDiskSpaceBox() override;

    // The receive path of an offered name in the folder: an existing file is never
    // resumed into; a work file ("<path>.tmp") is resumed only when the file manager's record
    // for that offer names this path with the same identity words.
    QString ReceivePath(const QString& folder, const QString& offered, uint32_t word1, uint32_t word2) const;

    ChatmsgFileTrans& Helper() { return m_trans; }
    CDlgFileStatusMgr* StatusPane() { return m_pane; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool CheckFile(const QString& path, uint64_t& size);
    CDlgFileStatusMgr* Pane();
    void RemovePaneIfEmpty();
    QString SenderName(uint32_t userId);
    void SystemLine(const char* key);
    void MessageToPartner(uint32_t msgtype, const QString& name);

    CDlgMsg& m_dlg;
    ChatmsgFileTrans m_trans;
    QString m_cacheDir;
    QPointer<CDlgFileStatusMgr> m_pane;
    bool m_bReleasing = false;
    std::map<std::string, tagFileTransItem> m_taken;  // waiting pictures the view asked for
};

namespace chatmsg {
// The window file side that moves files.
std::unique_ptr<IChatmsgFileTrans> MakeDlgMsgFileTrans(CDlgMsg& window);
}  // namespace chatmsg
