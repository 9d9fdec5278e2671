#pragma once
// The file side of a one-to-one window as the window calls it: pictures to upload, files to
// send offline or peer to peer, offers to accept, transfers to end, packets of the file
// protocol, and the queue of picture downloads. The file-transfer code makes it through the
// factory set here and talks back to the window's public operations; without a factory the
// window gets one that moves nothing.
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "qzbase/CmdPacket.h"
#include "xferlib/XferRecords.h"

class CDlgMsg;

class IChatmsgFileTrans {
public:
    virtual ~IChatmsgFileTrans() = default;
    // Folders (ending with '/'), the proxy and the two user ids.
    virtual bool Start(const QString& cacheDir, const QString& receiveDir, const tagHostParamInfo& proxy,
                       uint32_t self, uint32_t peer) = 0;
    // A picture file of an own line (file type 2).
    virtual void UploadImage(const QString& path) = 0;
    virtual void SendOfflineFile(const QString& path) = 0;
    virtual void TransP2PFile(const QString& path) = 0;
    // The send-a-file dialog, peer to peer.
    virtual void SendP2PFile() = 0;
    virtual void AcceptFileRingCall(uint32_t id) = 0;
    virtual void AcceptFileRingCallTo(uint32_t id) = 0;
    virtual void CancelSend(uint32_t id) = 0;
    virtual void CancelReceive(uint32_t id) = 0;
    virtual void HangupAllFileCall() = 0;
    virtual bool IsTransferRunning() const = 0;
    // An offer waits for its answer: own (a send) or the partner's (a receive).
    virtual bool HasFileOffer(bool own) const {
        (void)own;
        return false;
    }
    // "XNS_FILE" packets, "USER_DATA" sub-commands 2 to 5 and user data of types 4 to 6.
    virtual void OnReceivedIMFileCmdPacket(CCmdPacket& packet) = 0;
    // User data of type 13 (an offer step) and 14 (progress and result) with their record.
    virtual void OnFileUserData(CCmdPacket& packet, void* record) = 0;
    // Takes a waiting picture download of that name out of the queue.
    virtual bool TakeWaitingDownload(const std::string& name) = 0;
    virtual void RestartDownload(const std::string& name, int id) = 0;
    // Timer 1000 of the window: progress.
    virtual void OnProgressTimer() = 0;
};

// Moves nothing: the file side until the file-transfer code sets its factory, and the base
// of file sides that fill only some operations.
class CChatmsgFileTransBase : public IChatmsgFileTrans {
public:
    bool Start(const QString&, const QString&, const tagHostParamInfo&, uint32_t, uint32_t) override { return true; }
    void UploadImage(const QString&) override {}
    void SendOfflineFile(const QString&) override {}
    void TransP2PFile(const QString&) override {}
    void SendP2PFile() override {}
    void AcceptFileRingCall(uint32_t) override {}
    void AcceptFileRingCallTo(uint32_t) override {}
    void CancelSend(uint32_t) override {}
    void CancelReceive(uint32_t) override {}
    void HangupAllFileCall() override {}
    bool IsTransferRunning() const override { return false; }
    void OnReceivedIMFileCmdPacket(CCmdPacket&) override {}
    void OnFileUserData(CCmdPacket&, void*) override {}
    bool TakeWaitingDownload(const std::string&) override { return false; }
    void RestartDownload(const std::string&, int) override {}
    void OnProgressTimer() override {}
};

namespace chatmsg {
// Makes the file side of a window; the window owns what it answers.
using FileTransFactory = std::function<std::unique_ptr<IChatmsgFileTrans>(CDlgMsg& window)>;
// Null restores the one that moves nothing.
void SetFileTransFactory(FileTransFactory factory);
std::unique_ptr<IChatmsgFileTrans> MakeFileTrans(CDlgMsg& window);
}  // namespace chatmsg
