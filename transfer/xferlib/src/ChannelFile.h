#pragma once
// Channel transfers: the sending end serves its file in blocks over a file channel, peer to
// peer (the peer's receiver reaches this client's relay) or into a media relay through a
// sender; the receiving end pulls the blocks through a receiver into a work file beside the
// save path, which takes the save path once whole. State changes that the manager must see
// are posted to its dispatcher as message 2024 with the channel id; the manager's timer 1000
// drives the checks.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "RateMeter.h"
#include "diskio/FileReader.h"
#include "diskio/FileWriter.h"
#include "diskio/ResumeRecord.h"
#include "mcuchan/FileChannel.h"
#include "xferlib/XferRecords.h"

namespace qzplat {
class IDispatcher;
}
class CLocalMCUManager;

namespace xferlib {
inline constexpr uint32_t kMsgChannel = 2024;
inline constexpr uint32_t kTimerCheck = 1000;
// lParam of 2024: which session, and the two flags of the event.
inline constexpr intptr_t kFromRecv = 4;
inline constexpr intptr_t kFlagW = 2;
inline constexpr intptr_t kFlagL = 1;
// Failed checks of a relay sender before its send reports a failed connection.
inline constexpr int kMaxFailedChecks = 10;
// A peer receiver that has not reached the peer in this time counts as lost.
inline constexpr uint32_t kPeerConnectMs = 5000;
}  // namespace xferlib

class CFileSendSession : public CFileReader, public CFileChannel, public IFileSenderNotify {
public:
    CFileSendSession(qzplat::IDispatcher& target, const tagChannelSendRecord& record, bool relaySend,
                     const tagHostParamInfo& proxy, CLocalMCUManager* group);
    ~CFileSendSession() override;

    // Opens the file and connects the channel.
    bool Create();
    bool StartFileSender();
    void StopFileSender();
    // Timer 1000.
    void Check();
    const std::u16string& Path() const { return m_record.path; }
    bool IsRelaySend() const { return m_relaySend; }
    const tagMcuServerAddr& Relay() const { return m_record.relay; }
    uint64_t Length() const { return m_length; }
    uint64_t BytesDone() const { return m_done.load(); }
    float Rate() { return m_rate.Rate(); }
    int FailedChecks() const { return m_failedChecks.load(); }
    uint32_t Transport() const { return m_record.transport; }

private:
    void OnFileChannelDataFromReceiver(const char* data, int len) override;
    void OnFileSendSessionFinished() override;
    void OnFileSendSessionSendData(const char* message, int length) override;
    void OnFileSendSessionProgress(uint64_t position) override;
    void OnFileSenderNotifyConnected(uint32_t relayAddress, bool connected) override;

    qzplat::IDispatcher& m_target;
    tagChannelSendRecord m_record;
    const bool m_relaySend;
    tagHostParamInfo m_proxy;
    std::mutex m_senderLock;
    IFileSender* m_sender = nullptr;
    std::atomic<uint32_t> m_relayAccepted{0};
    std::atomic<bool> m_connected{false};
    std::atomic<int> m_failedChecks{0};
    std::mutex m_readLock;
    uint64_t m_length = 0;
    std::atomic<uint64_t> m_done{0};
    xferlib::CSharedMeter m_rate;
    std::atomic<int> m_logged{0};
};

class CFileRecvSession : public CFileWriter, public CFileChannel, public CFileBKWriter, public IFileReceiverNotify {
public:
    static constexpr unsigned kRequestsAhead = 4;
    // record.fileName must be a plain file name (checked by the manager).
    CFileRecvSession(qzplat::IDispatcher& target, const tagChannelRecvRecord& record, const std::u16string& workFolder,
                     const tagHostParamInfo& proxy, CLocalMCUManager* group);
    ~CFileRecvSession() override;

    bool Create();
    void SetP2P(bool on) { m_p2p = on; }
    bool IsP2P() const { return m_p2p; }
    void AcceptCall(const std::u16string& savePath);
    // A new relay address (and peer) for the receive.
    void SetPeer(uint32_t peerUserId, const tagMcuServerAddr& relay);
    void OnFileRecvChannelChanged(const tagMcuServerAddr& relay);
    void StartFileChannel();
    void StopFileChannel();
    // Timer 1000.
    void Check();
    const tagChannelRecvRecord& Record() const { return m_record; }
    uint64_t BytesDone() const { return m_done.load(); }
    float Rate() { return m_rate.Rate(); }
    uint8_t Transport() const { return m_record.transport; }
    bool HasReceiver();

private:
    void OnFileChannelDataFromReceiver(const char*, int) override {}
    void OnFileReceiverNotifyReceivedFrame(const char* data, int len) override;
    void OnFileReceiverNotifyConnected(uint32_t peerAddress) override;
    void OnFileRecvSessionSendData(const char* message, int length) override;
    void OnFileRecvSessionFinished() override;
    void OnFileRecvSessionProgress(uint64_t position) override;
    void Post(bool w, bool l);

    qzplat::IDispatcher& m_target;
    tagChannelRecvRecord m_record;
    std::u16string m_workName;
    std::u16string m_savePath;
    tagHostParamInfo m_proxy;
    std::mutex m_receiverLock;
    IFileReceiver* m_receiver = nullptr;
    tagMcuServerAddr m_inUse;
    bool m_p2p = false;
    // The peer receiver's start and whether it reached the peer.
    std::atomic<uint32_t> m_peerSince{0};
    std::atomic<bool> m_peerLinked{false};
    std::mutex m_writeLock;
    std::atomic<bool> m_ended{false};
    std::atomic<uint64_t> m_done{0};
    xferlib::CSharedMeter m_rate;
    std::atomic<int> m_loggedOut{0};
};
