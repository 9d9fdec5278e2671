#pragma once
// The file side of the tests' chat windows while the file transfers are not there: every
// uploaded picture is copied into a folder both clients share, and a picture a window waits
// for arrives (copied into its picture cache) once its file is in that folder. Files and
// offers go nowhere.
#include <QString>

#include <memory>

#include "ChatmsgFileTrans.h"

namespace fakeimcore {

class SharedFolderFileTrans : public IChatmsgFileTrans {
public:
    SharedFolderFileTrans(CDlgMsg& window, QString folder);
    bool Start(const QString&, const QString&, const tagHostParamInfo&, uint32_t, uint32_t) override { return true; }
    void UploadImage(const QString& path) override;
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
    // Hands over the pictures that are there.
    void OnProgressTimer() override;

private:
    CDlgMsg& m_window;
    QString m_folder;
};

// Every window made from now on gets this file side (an empty folder restores the default).
void UseSharedPictureFolder(const QString& folder);

}  // namespace fakeimcore
