// Packets of the file protocol into a chat window's file helper: the first byte picks the
// command ("USER_DATA" or one of the server's "XNS_FILE" ones), the rest is the packet text.
// Offered names stay plain names, every picture path stays inside the picture folder, and
// nothing connects beyond loopback.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "ChatmsgFileTransfer.h"

namespace {

// Passes each input as one packet to a single ChatmsgFileTrans that lives for the whole run, so
// state left by one packet can affect the next. Two places check what the helper does:
// OnFilePutCall looks at offered names, and the free-space probe set at start-up looks at picture
// paths. Most other callbacks do nothing, and the ones that return a folder or a server address
// keep the helper in the temporary folder and on loopback.
class Notify : public ChatmsgFileTransNotify {
public:
    QString pictures;
    void SendCmdpacket(CCmdPacket&) override {}
    void SendUserDataPacket(uint32_t, CCmdPacket*) override {}
    void OnUploadFileCreated(const tagSendFileInfo&) override {}
    void OnUploadFileStarted(uint32_t) override {}
    void OnFileProgress(uint32_t, uint32_t, float) override {}
    void OnDownloadFileOffered(uint32_t) override {}
    void OnSendFileCreated(const tagSendFileInfo&) override {}
    void OnFileCanceled(uint32_t) override {}
    void OnFilePutRejected(uint32_t) override {}
    void OnFilePutCall(const tagMcuFileInfo& info) override {
        const QString& n = info.strFileName;
        // The test for ".." is wider than a path step: a name like "a..b" aborts too.
        if (n.isEmpty() || n.contains(u'/') || n.contains(u'\\') || n.contains(QStringLiteral(".."))) std::abort();
    }
    void OnFilePutAccepted(const tagSendFileInfo&) override {}
    void OnFileSendHungUp(CCmdPacket&) override {}
    void OnFileRecvHungUp(uint32_t, uint16_t) override {}
    void OnFileTransStarted(uint32_t, int) override {}
    void OnRsvFileStarted(uint32_t) override {}
    void OnRsvFileStartFailed(const QString&, uint64_t) override {}
    void OnFileReceived(uint32_t, const QString&, uint64_t) override {}
    void OnOfflineFileReceived(uint32_t, const QString&, uint64_t) override {}
    void OnOfflineFileRefused(uint32_t, const QString&, uint64_t) override {}
    void OnImageUploadOver(const tagSendFileInfo&) override {}
    void OnImagDownloadOver(const tagFileTransItem&) override {}
    void OnImagDownloadFailed(const tagFileTransItem&) override {}
    void OnFileSent(const tagSendFileInfo&) override {}
    void OnFileTransFailed(const QString&, uint64_t) override {}
    void HangupFileSendCall(uint32_t, bool) override {}
    void HangupFileRingCall(uint32_t, bool) override {}
    void GetImageDir(QString& dir) override { dir = pictures; }
    void GetMcuServerAddr(tagMcuServerAddr& a) override {
        a = {};
        a.sip0 = "127.0.0.1";
        a.ip0 = 0x7F000001;
        a.port = 9;
    }
    void GetUserDir(QString& dir) override { dir = pictures; }
};

// trans is built on notify, so notify is declared before it.
struct World {
    QTemporaryDir folder;
    Notify notify;
    std::unique_ptr<ChatmsgFileTrans> trans;
};

World* g_world = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "fuzz_file_packets";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    g_world = new World;
    // The closing slash matters, because the probe below compares the folder with its slash.
    g_world->notify.pictures = g_world->folder.path() + QStringLiteral("/pictures/");
    QDir().mkpath(g_world->notify.pictures);
    g_world->trans = std::make_unique<ChatmsgFileTrans>(g_world->notify);
    const QString root = g_world->folder.path();
    g_world->trans->InitFileTransManager(root + "/cache/", root + "/inbox/", tagHostParamInfo{}, 1, 2);
    // No download starts: every picture waits, and its path is checked on the way.
    g_world->trans->SetFreeSpaceProbe([](const QString& path) {
        // The parent of the path must be the picture folder itself: ".../pictures/a.png" passes,
        // ".../pictures/x/a.png" aborts.
        if (QDir::cleanPath(path + QStringLiteral("/..")) + u'/' != g_world->notify.pictures) std::abort();
        return uint64_t(0);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Covers a driver that calls this function without the initializer.
    if (!g_world) LLVMFuzzerInitialize(nullptr, nullptr);
    // The first byte picks the command, so at least one is needed. A single byte gives an empty
    // packet text.
    if (size == 0) return 0;
    static const char* const kinds[] = {"USER_DATA", "UPLOAD_REQ", "DOWNLOAD_FILE", "DOWNLOAD_OFFLINE_FILE"};
    // A first byte of 6 gives 6 % 4 = 2, so "DOWNLOAD_FILE".
    const char* cmd = kinds[data[0] % 4];
    CCmdPacket p;
    // The input's text goes in first, so the command and addresses set afterwards are the ones
    // that count.
    p.SetString(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    p.SetCmd(cmd);
    if (data[0] % 4 != 0) p.SetXns("XNS_FILE");
    // The server's address stays on loopback, on a port nobody answers.
    p.PutAttrib("serverip", "127.0.0.1");
    p.PutAttribUL("serverport", 9);
    p.PutAttrib("severip", "127.0.0.1");
    g_world->trans->OnReceivedIMFileCmdPacket(p);
    // Runs what the packet has queued before the next input arrives.
    QCoreApplication::processEvents();
    return 0;
}
