#include "ChatmsgFileTrans.h"

#include <mutex>

#include "ChatmsgLib.h"

namespace {

// Moves nothing: offers and pictures wait until the file-transfer code sets its factory.
class CNoFileTrans : public IChatmsgFileTrans {
public:
    bool Start(const QString&, const QString&, const tagHostParamInfo&, uint32_t, uint32_t) override { return true; }
    void UploadImage(const QString& path) override {
        ChatLog().debug("ChatmsgFileTrans::UploadImage no file transfer for %s", path.toUtf8().constData());
    }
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

std::mutex g_lock;
chatmsg::FileTransFactory g_factory;

}  // namespace

namespace chatmsg {

void SetFileTransFactory(FileTransFactory factory) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_factory = std::move(factory);
}

std::unique_ptr<IChatmsgFileTrans> MakeFileTrans(CDlgMsg& window) {
    FileTransFactory factory;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        factory = g_factory;
    }
    std::unique_ptr<IChatmsgFileTrans> made = factory ? factory(window) : nullptr;
    return made ? std::move(made) : std::make_unique<CNoFileTrans>();
}

}  // namespace chatmsg
