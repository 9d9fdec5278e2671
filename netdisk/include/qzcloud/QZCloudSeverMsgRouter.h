#pragma once
// The "XNS_DISK" requests and the handling of every "XNS_DISK" packet that comes back.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "qzbase/CmdPacket.h"
#include "qzcloud/CloudRecords.h"
#include "qzcloud/Delegate.h"
#include "xferlib/XferRecords.h"

class QObject;

class IQZApp;
class CQZCloudDB;

// A history window: receives the rows of the history it asked for (ids 2025 to 2028, the
// record valid for the call only).
class IDiskLogWindow {
public:
    virtual void OnLogMessage(int msg, intptr_t wParam, const void* lParam) = 0;

protected:
    virtual ~IDiskLogWindow() = default;
};

class QZCloudSeverMsgRouter {
public:
    static constexpr const char* kXns = "XNS_DISK";

    // The process's router, on the module's host and store.
    static QZCloudSeverMsgRouter* GetInstance();
    QZCloudSeverMsgRouter(IQZApp* host, CQZCloudDB* db);

    bool SendCmdPacket(CCmdPacket& packet);

    bool ReqGetDiskInfo();
    bool ReqUpdateDisk();
    bool ReqAddFile(const tagCloudAddFileInfo& info);
    bool ReqFileItem(const tagCloudItemInfo& item, uint8_t state, uint8_t copy);
    // Deletes an item that never got content; the store takes it as gone at once.
    bool ReqDeleteUnfilledFile(const tagCloudItemInfo& item);
    bool ReqNewDocument(const std::u16string& name, uint32_t parentId, uint8_t type, uint8_t show);
    bool ReqDocumentItem(const tagCloudItemInfo& folder, uint8_t state, uint8_t copy, uint8_t show);
    bool ReqRecoverFileItem(uint32_t fileId, uint32_t versionId);
    bool ReqFileShare(const tagCloudShareInfo& share, uint8_t state, const std::string& receiver, bool notice);
    bool ReqDocumentShare(const tagCloudShareInfo& share, uint8_t state, const std::string& receiver, bool notice);
    bool ReqUpdateDocument(uint32_t folderId, uint32_t sharerId);
    bool ReqUpdateShareMe();
    bool ReqUpdateMyShare();
    bool ReqUpdateDepartShare();
    bool ReqUpdateGroupShare(uint32_t groupId);
    bool ReqGetFileLog(uint32_t fileId, uint32_t tag);
    bool ReqGetFolderLog(uint32_t folderId, uint32_t tag);

    void OnCmdPacket(const CCmdPacket* packet);
    void ParseDiskItem(const CCmdPacket& packet);
    void OnTransReply(const CCmdPacket& packet);
    void OnLogPacket(const CCmdPacket& packet);
    void OnShareNotice(const CCmdPacket& packet);

    // History windows: a window enters under a fresh tag and leaves by it.
    uint32_t AddLogWindow(IDiskLogWindow* window);
    void RemoveLogWindow(uint32_t tag);
    uint32_t AddLogWindow(uint32_t tag, IDiskLogWindow* window);

    CDelegateList& TransList() { return m_transList; }
    CDelegateList& WindowList() { return m_windowList; }
    CDelegateList& RequestList() { return m_requestList; }
    const std::u16string& DownloadFolder() const { return m_downloadFolder; }
    const std::u16string& ReceiveFolder() const { return m_receiveFolder; }
    // The host's connection record as the file manager takes it (its proxy part).
    const tagHostParamInfo& ServerRecord() const { return m_serverRecord; }
    // The disk window that owns reminders (null without a window).
    // The receiver of a click on a share notice.
    void SetOwnerWindow(QObject* window) { m_owner = window; }

    // The text after the last "." of the name, in lower case.
    static std::string FileExt(const std::string& name);

private:
    uint32_t UserId();
    std::string MyName();
    CCmdPacket Make(const char* cmd);
    void HandleFileItem(const CCmdPacket& packet, uint32_t serverTime);

    IQZApp* m_host;
    CQZCloudDB* m_db;
    CDelegateList m_transList;
    CDelegateList m_windowList;
    CDelegateList m_requestList;
    std::u16string m_downloadFolder;
    std::u16string m_receiveFolder;
    tagHostParamInfo m_serverRecord;
    uint32_t m_userId = 0;
    QObject* m_owner = nullptr;
    std::mutex m_logLock;
    std::multimap<uint32_t, IDiskLogWindow*> m_logWindows;
    uint32_t m_nextTag = 0;
};
