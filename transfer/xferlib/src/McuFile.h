#pragma once
// Data-channel transfers: the sender serves its file in blocks over a relay data channel it
// created; the receiver joins that channel and pulls the blocks into a work file, which takes
// the save path only once it is whole. Events from the channel's threads are posted to the
// manager's dispatcher with the transfer's id.
#include <atomic>
#include <cstdint>
#include <string>

#include "RateMeter.h"
#include "datachan/DataChannel.h"
#include "diskio/BlockFormat.h"
#include "diskio/FileReader.h"
#include "diskio/FileWriter.h"
#include "diskio/ResumeRecord.h"
#include "xferlib/XferRecords.h"

namespace qzplat {
class IDispatcher;
}

namespace xferlib {
// Posted to the manager's dispatcher; wParam is the transfer's id.
inline constexpr uint32_t kMsgSendEnded = 3246;    // lParam: 2 finished, 1 stopped, other refused
inline constexpr uint32_t kMsgRsvEnded = 3247;     // lParam: 2 finished, 0 refused, other stopped
inline constexpr uint32_t kMsgSendCreated = 3248;  // lParam: success << 32 | data channel id
inline constexpr uint32_t kMsgRsvJoined = 3249;    // lParam: success
inline constexpr uint32_t kEndFinished = 2;
inline constexpr uint32_t kEndRsvMoveFailed = 22;  // the whole work file could not take the save path
inline constexpr uint32_t kEndRsvBadBlock = 21;

}  // namespace xferlib

class CSendMcuFile : public IDataChannelNotify, public CFileReader {
public:
    CSendMcuFile(qzplat::IDispatcher& target, uint32_t sendId);
    ~CSendMcuFile() override;

    bool Open(const std::u16string& path);
    bool ConnectServer(const tagMcuServerAddr& relay, const tagHostParamInfo& proxy);
    const std::u16string& Path() const { return m_path; }
    uint32_t BytesDone() const { return m_sent.load(); }
    float Rate() { return m_rate.Rate(); }

private:
    void OnCreateDataChannel(uint32_t channelId, uint8_t success) override;
    void OnJoinDataChannel(uint8_t success) override;
    void OnChannelDataFrame(const char* data, uint32_t length) override;
    void OnClose(uint32_t errorCode) override;
    void OnFileSendSessionFinished() override;
    void OnFileSendSessionSendData(const char* message, int length) override;
    void OnFileSendSessionProgress(uint64_t position) override;
    void Post(uint32_t msg, intptr_t l);

    qzplat::IDispatcher& m_target;
    const uint32_t m_id;
    std::u16string m_path;
    IDataChannel* m_channel = nullptr;
    std::atomic<uint32_t> m_channelId{0};
    tagMcuServerAddr m_relay;
    tagHostParamInfo m_proxy;
    bool m_peerJoined = false;
    std::atomic<uint32_t> m_sent{0};
    uint64_t m_length = 0;
    xferlib::CSharedMeter m_rate;
    int m_logged = 0;
};

class CRsvMcuFile : public IDataChannelNotify, public CFileWriter, public CFileBKWriter {
public:
    static constexpr unsigned kRequestsAhead = 8;
    // A block and its header fill one data frame of the relay: a 64 KiB block would take a
    // second frame for its last 8 bytes, a second write at every hop and a copy to join them.
    static constexpr uint32_t kBlockSize = datachan::kMaxChunk - diskio::kHeaderSize;
    // name must be a plain file name (checked by the manager).
    CRsvMcuFile(qzplat::IDispatcher& target, uint32_t receiveId, const std::u16string& workName, uint32_t size);
    ~CRsvMcuFile() override;

    bool ConnectServer(const tagMcuServerAddr& relay, const tagHostParamInfo& proxy, uint32_t dataChannelId,
                       const std::u16string& savePath);
    uint32_t DataChannelId() const { return m_channelId; }
    bool Started() const { return m_startedJoin; }
    uint32_t BytesDone() const { return m_received.load(); }
    float Rate() { return m_rate.Rate(); }

private:
    void OnCreateDataChannel(uint32_t, uint8_t) override {}
    void OnJoinDataChannel(uint8_t success) override;
    void OnChannelDataFrame(const char* data, uint32_t length) override;
    void OnClose(uint32_t errorCode) override;
    void OnFileRecvSessionSendData(const char* message, int length) override;
    void OnFileRecvSessionFinished() override;
    void OnFileRecvSessionProgress(uint64_t position) override;
    void Post(uint32_t msg, intptr_t l);

    qzplat::IDispatcher& m_target;
    const uint32_t m_id;
    IDataChannel* m_channel = nullptr;
    std::u16string m_savePath;
    std::u16string m_workName;
    const uint32_t m_size;
    tagMcuServerAddr m_relay;
    tagHostParamInfo m_proxy;
    uint32_t m_channelId = 0;
    bool m_startedJoin = false;
    std::atomic<uint32_t> m_received{0};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_failed{false};
    xferlib::CSharedMeter m_rate;
    int m_logged = 0;
};
