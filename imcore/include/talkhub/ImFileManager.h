#pragma once
// The IM core's own server-store transfers: the signed-in user's face, the enterprise
// logos, the application icons and a fresh copy of the organisation store. Requests and
// the server's replies arrive on the UI thread (window messages 2027 and 2028); the file
// manager's notifications are handed to the UI thread before anything acts on them.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "qzbase/CmdPacket.h"
#include "xferlib/FileManager.h"

namespace talkhub {

class TalkhubModule;
class IModuleWindow;
class CIMManager;
class ImSession;
struct tagImFileTransReq;
struct tagImFileUploadReq;

using FileManagerFactory = std::function<IFileManager*(IFileManagerNotify& notify)>;

// True for a plain file name that the server may hand us: not empty, no folder part, not
// "." or "..", no control characters.
bool IsBareFileName(const std::string& name);

class CImFileManager : public IFileManagerNotify {
public:
    // An unset factory takes xferlib's CreateFileManager.
    CImFileManager(TalkhubModule& module, IModuleWindow& window, CIMManager& owner, FileManagerFactory factory = {});
    ~CImFileManager() override;
    CImFileManager(const CImFileManager&) = delete;
    CImFileManager& operator=(const CImFileManager&) = delete;

    // Creates the file manager once and initialises it with the window's folders, proxy and
    // the local user. 1, also when the manager could not be made.
    int Init();
    bool RequestUpload(tagImFileUploadReq& request);
    bool RequestDownload(tagImFileTransReq& request, bool force);
    bool OnUploadReply(CCmdPacket& packet);
    bool OnDownloadReply(CCmdPacket& packet);
    // A "XNS_FILE" packet of window message 2027 (any thread: the reply is acted on on the
    // UI thread, where the file manager lives).
    void OnFileCommand(const CCmdPacket& packet);

    // IFileManagerNotify (any thread; the finish runs on the UI thread).
    void OnXferlibFailed(uint32_t fileChannelId, uint32_t what, uint32_t id) override;
    void OnXferlibSuccess(uint32_t fileChannelId, uint32_t what, uint32_t id) override;

    // What a finished organisation store starts (the window's refresh on the file).
    void OnStructureReplaced(std::function<void()> refresh) { m_refresh = std::move(refresh); }

    // Read by tests.
    IFileManager* Manager() const { return m_manager; }
    size_t PendingUploads();
    size_t PendingDownloads();
    size_t Running();

private:
    void Finish(uint32_t channel);
    void FinishPicture(const tagFileTransItem& item);
    void FinishStructure(const tagFileTransItem& item);
    // On the UI thread: at once there unless later is set, else queued to its loop.
    void Post(std::function<void()> job, bool later = false);
    bool Send(const CCmdPacket& packet, const char* what);

    TalkhubModule& m_module;
    IModuleWindow& m_window;
    CIMManager& m_owner;
    FileManagerFactory m_factory;
    IFileManager* m_manager = nullptr;
    std::function<void()> m_refresh;
    std::mutex m_uploadLock, m_downloadLock, m_runningLock;
    std::map<uint32_t, std::unique_ptr<tagImFileUploadReq>> m_uploads;
    std::map<uint32_t, std::unique_ptr<tagImFileTransReq>> m_downloads;
    std::map<uint32_t, tagFileTransItem> m_running;
    uint32_t m_placeholder = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// Registers the handlers of 2027 (file packets) and 2028 (requests) on the session's bus.
void InstallFileRoad(ImSession& session);

}  // namespace talkhub
