#pragma once
// Server-store transfers: an upload of a local file to the server's file store and a
// download from it that resumes a partial file. Each session owns its own file-server link
// and reports its end once to the manager, on the owner's thread.
#include <cstdint>
#include <string>

#include "RateMeter.h"
#include "diskio/FileReader.h"
#include "diskio/FileWriter.h"
#include "diskio/ResumeRecord.h"
#include "mcuchan/FileChannel.h"
#include "xferlib/XferRecords.h"
#include "xferlib/SRVLINKFile.h"

namespace xferlib {
// End codes of the sessions themselves (the link's and the server's codes pass through).
inline constexpr uint32_t kEndNoLink = 1;       // no link, or the work file cannot be opened
inline constexpr uint32_t kEndBadRequest = 20;  // the server asked for a block the reader refuses
inline constexpr uint32_t kEndBadBlock = 21;    // a block the writer refuses, or a failed write
inline constexpr uint32_t kEndMoveFailed = 22;  // the finished work file could not take its name
inline constexpr uint32_t kEndBadName = 23;     // the record's file name is not a plain name
}  // namespace xferlib

namespace xferlib {

// What both server-store sessions keep: the record, progress, the rate and their one end.
class CStoreSession {
public:
    void SetItem(const tagFileTransItem& item, uint32_t localUserId) {
        m_item = item;
        m_localUserId = localUserId;
    }
    uint64_t BytesDone() const { return m_done; }
    float Rate() { return m_rate.Rate(); }
    bool IsCompleted() const { return m_completed; }
    const tagFileTransItem& Item() const { return m_item; }

protected:
    // Marks the end (the first one counts); TakeEnd hands it out once, for the report that
    // is the last step of every entry from the link or the manager.
    void End(uint32_t code) {
        if (m_ended) return;
        m_ended = true;
        m_endPending = true;
        m_endCode = code;
    }
    bool TakeEnd(uint32_t& code) {
        if (!m_endPending) return false;
        m_endPending = false;
        code = m_endCode;
        return true;
    }
    // No end is reported after the manager closed the session.
    void Silence() { m_ended = true; }

    tagFileTransItem m_item;
    uint32_t m_localUserId = 0;
    bool m_completed = false;
    bool m_ended = false;
    CRateMeter m_rate{5};
    uint64_t m_done = 0;

private:
    bool m_endPending = false;
    uint32_t m_endCode = 0;
};

}  // namespace xferlib

// The manager's side of the sessions.
class CUploadSessionNotify {
public:
    virtual void OnUploadSessionEnded(uint32_t fileChannelId, bool completed, uint32_t code) = 0;

protected:
    virtual ~CUploadSessionNotify() = default;
};

class CDownloadSessionNotify {
public:
    virtual void OnDownloadSessionEnded(uint32_t fileChannelId, bool completed, uint32_t code) = 0;

protected:
    virtual ~CDownloadSessionNotify() = default;
};

class CFileUploadSession : public COffFileReader,
                           public ISRVLINKFileNotify,
                           public CFileChannel,
                           public xferlib::CStoreSession {
public:
    CFileUploadSession(CUploadSessionNotify& manager, const tagHostParamInfo& proxy);
    ~CFileUploadSession() override;

    // Opens the file and makes the link and its target (on the owner's thread).
    bool Create(const std::u16string& path);
    // Connects the link; a link that cannot connect ends the upload as failed.
    void Start();
    // Closes the reader and releases the link; nothing is reported afterwards.
    void ReleaseConnection();

    uint64_t Size() { return GetFileSize(); }

private:
    void OnConnected() override;
    void OnDisconnected(uint32_t errorCode) override;
    int OnCmdPacket(const CCmdPacket& packet) override;
    void OnOffSendData(const char* message, int length, uint32_t position, uint32_t count) override;
    void OnOffSendProgress(uint64_t position) override;
    void OnOffSendFinished() override;
    void OnFileChannelDataFromReceiver(const char*, int) override {}
    // Tells the manager of a marked end, once; nothing of the session is touched after.
    void Report();
    int Handle(const CCmdPacket& packet);

    CUploadSessionNotify& m_manager;
    SRVLINKFile* m_link = nullptr;
    bool m_closing = false;
    std::string m_fileName;
    tagHostParamInfo m_proxy;
};

class CFileDownloadSession : public COffFileWriter,
                             public COffFileBKWriter,
                             public ISRVLINKFileNotify,
                             public CFileChannel,
                             public xferlib::CStoreSession {
public:
    static constexpr unsigned kRequestsAhead = 4;
    CFileDownloadSession(CDownloadSessionNotify& manager, const tagHostParamInfo& proxy,
                         const std::u16string& workFolder);
    ~CFileDownloadSession() override;

    // Makes the link and its target (on the owner's thread).
    bool Create();
    // Only the first call counts. The data goes to "<save path>.tmp" and the resume record
    // to "<working folder><file name>.temp". A record file name that is not a plain name,
    // or a link that cannot connect, ends the download as failed (reported) and gives false.
    bool Start(const std::u16string& savePath);
    // Releases the link and closes the work file and its record, which stay for a resume.
    void Close();

    uint32_t Size() const { return m_item.size; }

private:
    void OnConnected() override;
    void OnDisconnected(uint32_t errorCode) override;
    int OnCmdPacket(const CCmdPacket& packet) override;
    void OnOffRecvSendData(const char* message, int length, uint32_t position, uint32_t count) override;
    void OnOffRecvProgress(uint64_t position) override;
    void OnOffRecvFinished() override;
    void OnFileChannelDataFromReceiver(const char*, int) override {}
    // Writes one received block; false when the download has ended over it.
    bool TakeBlock(const CCmdPacket& packet, bool count);
    void Report();
    int Handle(const CCmdPacket& packet);
    void Begin();

    CDownloadSessionNotify& m_manager;
    SRVLINKFile* m_link = nullptr;
    bool m_closed = false;
    bool m_started = false;
    bool m_firstRequest = true;
    bool m_moveFailed = false;
    std::u16string m_fileName;
    std::u16string m_savePath;
    std::u16string m_workName;
    std::u16string m_workFolder;
    tagHostParamInfo m_proxy;
};
