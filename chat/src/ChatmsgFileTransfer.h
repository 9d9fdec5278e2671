#pragma once
// The file helper of a chat window: files to the partner over the data channel, files and
// pictures to and from the server's store, the automatic picture downloads of messages. It
// owns one file manager, keeps a record per running transfer, builds and reads the file
// packets of the conversation and tells its window of every event.
#include <QString>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>

#include "qzbase/CmdPacket.h"
#include "qzbase/CritSec.h"
#include "xferlib/FileManager.h"
#include "xferlib/XferRecords.h"

// One file being sent.
struct tagSendFileInfo {
    QString strFileName;  // without folder
    QString strFilePath;  // full local path
    uint32_t ulFileSizeLow = 0;
    uint32_t ulFileSizeHigh = 0;
    uint32_t ulFileChannelID = 0;  // server-store id, or the data channel id once connected
    uint32_t ulSendID = 0;         // peer transfers only
    uint32_t ulFileType = 1;       // 1 file, 2 picture
    uint32_t ulSendType = 1;       // 1 one-to-one, 2 work group, 3 temporary group
    // A peer send on the data channel's id waits in this client's relay for the partner's
    // receiver.
    bool bPeerChannel = false;
};

// One file offered by the partner over the data channel.
struct tagMcuFileInfo {
    QString strFileName;  // the safe form of the offered name
    QString strSavePath;  // set when the user accepts
    uint32_t ulFileSizeLow = 0;
    uint32_t ulFileSizeHigh = 0;
    uint32_t ulFileChannelID = 0;
    uint32_t ulRsvID = 0;
    uint32_t ulFlag = 0;
    uint32_t ulFromUserID = 0;
    tagMcuServerAddr mcuAddr;
    // The direct attempt under way (chatmsg::kPeerNone once on the data channel).
    uint8_t peerTry = 0;
};

namespace chatmsg {
inline constexpr uint32_t kFileTypeFile = 1;
inline constexpr uint32_t kFileTypePicture = 2;
inline constexpr size_t kMaxPictureDownloads = 10;
// Free bytes unknown: no check is made.
inline constexpr uint64_t kFreeUnknown = ~uint64_t(0);
// How a partner's file is reached directly: its relay by TCP, then the punched UDP path;
// after both, the data channel of the relay.
inline constexpr uint8_t kPeerNone = 0;
inline constexpr uint8_t kPeerTcp = 1;
inline constexpr uint8_t kPeerUdp = 2;
}  // namespace chatmsg

class CLocalMCUManager;

// The window's side, in slot order.
class ChatmsgFileTransNotify {
public:
    virtual void SendCmdpacket(CCmdPacket& packet) = 0;                                      // 0
    virtual void SendUserDataPacket(uint32_t userId, CCmdPacket* packet) = 0;                // 1
    virtual void OnUploadFileCreated(const tagSendFileInfo& info) = 0;                       // 2
    virtual void OnUploadFileStarted(uint32_t fileChannelId) = 0;                            // 3
    virtual void OnFileProgress(uint32_t id, uint32_t done, float rate) = 0;                 // 4
    virtual void OnDownloadFileOffered(uint32_t fileChannelId) = 0;                          // 5
    virtual void OnSendFileCreated(const tagSendFileInfo& info) = 0;                         // 6
    virtual void OnFileCanceled(uint32_t id) = 0;                                            // 7
    virtual void OnFilePutRejected(uint32_t sendId) = 0;                                     // 8
    virtual void OnFilePutCall(const tagMcuFileInfo& info) = 0;                              // 9
    virtual void OnFilePutAccepted(const tagSendFileInfo& info) = 0;                         // 10
    virtual void OnFileSendHungUp(CCmdPacket& packet) = 0;                                   // 11
    virtual void OnFileRecvHungUp(uint32_t fileChannelId, uint16_t changeType) = 0;          // 12
    virtual void OnFileTransStarted(uint32_t id, int peer) = 0;                              // 13
    virtual void OnRsvFileStarted(uint32_t rsvId) = 0;                                       // 14
    virtual void OnRsvFileStartFailed(const QString& fileName, uint64_t size) = 0;           // 15
    virtual void OnFileReceived(uint32_t senderId, const QString& path, uint64_t size) = 0;  // 16
    virtual void OnOfflineFileReceived(uint32_t senderId, const QString& name, uint64_t size) = 0;  // 17
    virtual void OnOfflineFileRefused(uint32_t senderId, const QString& name, uint64_t size) = 0;   // 18
    virtual void OnImageUploadOver(const tagSendFileInfo& info) = 0;                         // 19
    virtual void OnImagDownloadOver(const tagFileTransItem& item) = 0;                       // 20
    virtual void OnImagDownloadFailed(const tagFileTransItem& item) = 0;                     // 21
    virtual void OnFileSent(const tagSendFileInfo& info) = 0;                                // 22
    virtual void OnFileTransFailed(const QString& nameOrPath, uint64_t size) = 0;            // 23
    virtual void HangupFileSendCall(uint32_t id, bool flag) = 0;                             // 24
    virtual void HangupFileRingCall(uint32_t id, bool userOffline) = 0;                      // 25
    virtual void GetImageDir(QString& dir) = 0;                                              // 26
    virtual void GetMcuServerAddr(tagMcuServerAddr& addr) = 0;                               // 27
    virtual void GetUserDir(QString& dir) = 0;                                               // 28

    // Whether a relay named by the partner is one of the IM core's own; by default only the
    // one slot 27 gives.
    virtual bool IsKnownMcuServer(const tagMcuServerAddr& addr);
    // The message box of a refused start ("imgroup.receivefile.OutofDiskSpace").
    virtual void ShowDiskSpaceBox() {}

protected:
    virtual ~ChatmsgFileTransNotify() = default;
};

class ChatmsgFileTrans : public IFileManagerNotify {
public:
    // Free bytes for a path; kFreeUnknown when they cannot be asked.
    using FreeSpaceProbe = std::function<uint64_t(const QString& path)>;

    // `group`: the local relay whose channels peer transfers use (null: the default one).
    explicit ChatmsgFileTrans(ChatmsgFileTransNotify& notify, CLocalMCUManager* group = nullptr);
    ~ChatmsgFileTrans() override;
    ChatmsgFileTrans(const ChatmsgFileTrans&) = delete;
    ChatmsgFileTrans& operator=(const ChatmsgFileTrans&) = delete;

    void InitFileTransManager(const QString& cacheDir, const QString& receiveDir, const tagHostParamInfo& proxy,
                              uint32_t localUserId, uint32_t peerUserId);
    bool SendPeerFile(tagSendFileInfo info, uint32_t peerId);
    bool UpLoadFile(tagSendFileInfo info, uint32_t peerId, uint8_t sendAtOnce);
    void SendUploadReq(const tagSendFileInfo& info, uint32_t peerId);
    bool IsAutoSendFile();
    void OnReceivedIMFileCmdPacket(CCmdPacket& packet);
    void StartRsvFile(uint32_t peerId, uint32_t id, const QString& savePath);
    void DownloadfileforNoInterface(tagFileTransItem item);
    bool TakeWaitingDownload(const std::string& fileName, tagFileTransItem& item);

    tagSendFileInfo* FindUploadFile(uint32_t id);
    tagFileTransItem* FindDownloadFile(uint32_t id);
    tagSendFileInfo* FindSendFile(uint32_t id);
    tagMcuFileInfo* FindRecvFile(uint32_t id);
    tagSendFileInfo* FindSendFileByChannel(uint32_t fileChannelId);
    tagMcuFileInfo* FindRecvFileByChannel(uint32_t fileChannelId);

    void CancelUploadFile(uint32_t fileChannelId);
    void CancelDownloadFile(uint32_t fileChannelId);
    void CancelSendFile(uint32_t sendId, bool stop);
    // Ends a peer receive; `discard` also removes its work file and resume record (refused,
    // cancelled, hung up), a lost link keeps them for a resume.
    void CancelRecvFile(uint32_t rsvId, bool stop, bool discard = false);

    bool GetFileProcess(uint32_t id, uint32_t& done, float& rate);
    bool GetSendFileProcess(uint32_t id, uint32_t& done, float& rate);
    bool GetRsvFileProcess(uint32_t id, uint32_t& done, float& rate);
    void UpdateAllFileProcess();
    void HangupAllFileCall(bool userOffline);

    bool HasTransfers();
    size_t WaitingPictures();
    size_t Downloads();
    uint32_t LocalUserId() const { return m_localUserId; }
    uint32_t PeerUserId() const { return m_peerUserId; }
    void SetFreeSpaceProbe(FreeSpaceProbe probe) { m_freeSpace = std::move(probe); }
    // Free bytes of the file system that would hold the path (its nearest existing folder).
    uint64_t FreeSpaceFor(const QString& path) const;

    void OnXferlibFailed(uint32_t fileChannelId, uint32_t what, uint32_t id) override;
    void OnXferlibSuccess(uint32_t fileChannelId, uint32_t what, uint32_t id) override;

private:
    void OnUploadReply(CCmdPacket& packet);
    void OnServerOffer(CCmdPacket& packet);
    void OnUserData(CCmdPacket& packet);
    bool StartPictureDownload(tagFileTransItem item, bool checkLimit);
    bool ReadRelay(const CCmdPacket& packet, tagMcuServerAddr& addr);
    void DiscardPartial(const tagMcuFileInfo& info);
    // The sender's peer channel beside its data channel; false when none could be made.
    bool OfferPeerChannel(tagSendFileInfo& send);
    // The receiver's direct attempt of that kind on the offer's channel; false when it could
    // not start.
    bool StartPeerReceive(tagMcuFileInfo& recv, uint8_t kind, const QString& savePath);
    // The next way after a direct attempt was lost: the other direct kind, else the data channel.
    void OnPeerReceiveLost(uint32_t fileChannelId);
    bool OnPeerReceiveEvent(uint32_t fileChannelId, bool ok, uint32_t what);
    tagMcuFileInfo* FindPeerReceive(uint32_t fileChannelId);
    void SendToPartner(uint32_t fileChannelId, uint32_t msgtype);

    ChatmsgFileTransNotify& m_notify;
    IFileManager* m_manager = nullptr;
    uint32_t m_localUserId = 0;
    uint32_t m_peerUserId = 0;
    QString m_cacheDir;
    FreeSpaceProbe m_freeSpace;

    CCritSec m_uploadLock;
    std::map<uint32_t, tagSendFileInfo> m_uploads;
    CCritSec m_downloadLock;
    std::map<uint32_t, tagFileTransItem> m_downloads;
    CCritSec m_waitLock;
    std::list<tagFileTransItem> m_waiting;
    CCritSec m_sendLock;
    std::map<uint32_t, tagSendFileInfo> m_sends;
    CCritSec m_recvLock;
    std::map<uint32_t, tagMcuFileInfo> m_recvs;
};
