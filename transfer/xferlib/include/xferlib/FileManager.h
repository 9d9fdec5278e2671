#pragma once
// The file manager: one service object through which a caller opens concurrent transfers
// and learns of their ends. Operations run on the owner's thread; every notification is
// delivered there too. Paths are UTF-16.
#include <cstdint>
#include <string>

#include "xferlib/XferRecords.h"

namespace qzplat {
class IDispatcher;
}
class CLocalMCUManager;

// Create result: the file channel id, the file size, and for a relay send its relay address.
struct tagCreateFileResult {
    uint32_t fileChannelId = 0;
    uint64_t fileSize = 0;
    tagMcuServerAddr relay;
};

// what: 0 connection, 1 end of the transfer, 2 refused by the far end. Channel and
// server-store transfers carry (file channel id, what, 0); data-channel transfers carry
// (0, what, send or receive id), and a send's connection report the data channel id first.
class IFileManagerNotify {
public:
    virtual void OnXferlibFailed(uint32_t fileChannelId, uint32_t what, uint32_t id) = 0;
    virtual void OnXferlibSuccess(uint32_t fileChannelId, uint32_t what, uint32_t id) = 0;

protected:
    virtual ~IFileManagerNotify() = default;
};

// Results are 1 for success and 0 for failure unless said otherwise.
class IFileManager {
public:
    virtual int Init(const std::u16string& workFolder, const std::u16string& receiveFolder,
                     const tagHostParamInfo* proxy, uint32_t localUserId) = 0;
    // type 0 (peer) and 1 (relay): record is a const tagChannelSendRecord* (the peer form
    // ignores its relay, and draws a fresh channel id unless the record names one no channel
    // here has); type 2 (server store): a const std::u16string* path.
    virtual int CreateSendFile(uint32_t type, const void* record, tagCreateFileResult* result) = 0;
    virtual int StartSendFile(uint32_t fileChannelId, const tagFileTransItem* item) = 0;
    // A data-channel receive: the id of the one already started on that channel, else a new one; 0 on failure.
    virtual uint32_t CreateRsvFile(const std::u16string& fileName, uint32_t fileSize, uint32_t dataChannelId) = 0;
    // type 0 and 1: record is a const tagChannelRecvRecord*; type 2: a const tagFileTransItem*.
    virtual int CreateRsvFile(uint32_t type, const void* record, tagCreateFileResult* result) = 0;
    virtual int StartRsvFile(uint32_t receiveId, const tagMcuServerAddr* relay, uint32_t dataChannelId,
                             const std::u16string& savePath) = 0;
    virtual int StartRsvFile(uint32_t fileChannelId, const std::u16string& savePath, const tagFileTransItem* item) = 0;
    virtual int GetFileProcess(uint32_t fileChannelId, uint32_t& bytesDone, float& rate) = 0;
    virtual int StopFileTransfer(uint32_t fileChannelId) = 0;
    // A data-channel send: the send id (0 on failure) and the file size.
    virtual uint32_t SendFile(const std::u16string& path, uint32_t& fileSize, const tagMcuServerAddr* relay) = 0;
    virtual int GetSendFileProcess(uint32_t sendId, uint32_t& bytesDone, float& rate) = 0;
    virtual int StopSendFile(uint32_t sendId) = 0;
    virtual int GetRsvFileProcess(uint32_t receiveId, uint32_t& bytesDone, float& rate) = 0;
    virtual int StopRsvFile(uint32_t receiveId) = 0;
    // Stops every transfer; nothing is notified.
    virtual ~IFileManager() = default;
};

// Notifications go through a hidden window of the calling thread's Qt event loop (or the
// dispatcher factory installed in qzplatform).
IFileManager* CreateFileManager(IFileManagerNotify& notify);
// Notifications go through the given dispatcher, which the manager then owns.
IFileManager* CreateFileManager(IFileManagerNotify& notify, qzplat::IDispatcher* dispatcher);
// As above; the channel transfers use the file relay of `group` (null: the default group).
IFileManager* CreateFileManager(IFileManagerNotify& notify, qzplat::IDispatcher* dispatcher, CLocalMCUManager* group);
void DestroyFileManager(IFileManager* manager);
