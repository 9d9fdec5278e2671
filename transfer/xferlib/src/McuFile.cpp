/*
 * Sends or receives one file over a data channel on a relay. The sender opens its file, creates
 * the channel and answers what the other side pushes to it. The receiver joins that channel,
 * writes the blocks to a work file beside the save path and renames it when complete. Channel
 * callbacks drive both, and results leave as messages posted to the dispatcher with the session's
 * id, so the owner can delete the session when it handles the end.
 */
#include "McuFile.h"

#include <cerrno>
#include <cstdio>

#include "XferLog.h"
#include "diskio/BlockFormat.h"
#include "qzbase/QZText.h"
#include "qzplatform/Dispatcher.h"

using xferlib::XferLog;

namespace {
// Limits logged block headers per session. The count rises just for file data, sent or received,
// so the opposite direction is logged too until five data blocks have passed.
constexpr int kLoggedBlocks = 5;
}

// ---- sending ----

CSendMcuFile::CSendMcuFile(qzplat::IDispatcher& target, uint32_t sendId) : m_target(target), m_id(sendId) {}

CSendMcuFile::~CSendMcuFile() {
    if (m_channel) m_channel->Release();  // no callback runs past this
    m_channel = nullptr;
    // Closed after the channel, so no callback can reach a file that is already shut.
    CFileReader::ReleaseConnection();
}

bool CSendMcuFile::Open(const std::u16string& path) {
    m_path = path;
    if (!CFileReader::Connect(path)) return false;
    // Kept for OnClose, which compares the bytes sent with it.
    m_length = GetFileLength();
    return true;
}

bool CSendMcuFile::ConnectServer(const tagMcuServerAddr& relay, const tagHostParamInfo& proxy) {
    XferLog().info("CSendMcuFile ConnectServer");
    m_relay = relay;
    m_proxy = proxy;
    // A repeated call replaces the earlier channel, so its callbacks must end before the new one
    // starts.
    if (m_channel) m_channel->Release();
    m_channel = CreateDataChannel(*this);
    if (!m_channel || m_relay.sip0.empty()) return false;
    return m_channel->CreateChannel(m_relay.sip0, m_relay.port);
}

void CSendMcuFile::Post(uint32_t msg, intptr_t l) { m_target.PostMessage(msg, m_id, l); }

void CSendMcuFile::OnCreateDataChannel(uint32_t channelId, uint8_t success) {
    XferLog().info("CSendMcuFile OnCreateDataChannel ulChannelID=%u", channelId);
    if (success) m_channelId = channelId;
    // The outcome goes in the upper half and the channel id in the lower, which needs an intptr_t
    // of 64 bits. The owner splits them again.
    Post(xferlib::kMsgSendCreated, intptr_t((uint64_t(success ? 1 : 0) << 32) | m_channelId.load()));
}

void CSendMcuFile::OnJoinDataChannel(uint8_t success) {
    XferLog().info("CSendMcuFile OnJoinDataChannel");
    // Just the first successful join is passed to the channel; a peer joining again changes
    // nothing.
    if (success && !m_peerJoined) {
        m_peerJoined = true;
        m_channel->OnPeerJoined();
    }
}

void CSendMcuFile::OnChannelDataFrame(const char* data, uint32_t length) {
    uint32_t pos = 0, len = 0;
    if (m_logged < kLoggedBlocks && diskio::ReadHeader(data, int(length), pos, len))
        XferLog().debug("CFileSendSession::OnFileChannelDataFromReceiver. ulPos:%u, ulLength : %u", pos, len);
    PushReceivedData(data, int(length));
}

void CSendMcuFile::OnFileSendSessionSendData(const char* message, int length) {
    uint32_t pos = 0, len = 0;
    if (m_logged < kLoggedBlocks && diskio::ReadHeader(message, length, pos, len)) {
        ++m_logged;
        XferLog().debug("CFileSendSession::OnFileSendSessionSendData. ulPos:%u, ulLength : %u", pos, len);
    }
    m_channel->SendData(message, uint32_t(length));
    // The message includes its block header, so the rate covers slightly more than file data.
    m_rate.Add(uint64_t(length));
}

void CSendMcuFile::OnFileSendSessionProgress(uint64_t position) { m_sent = uint32_t(position); }

void CSendMcuFile::OnFileSendSessionFinished() {
    XferLog().info("CSendMcuFile OnFileSendSessionFinished");
    m_sent = uint32_t(m_length);
}

void CSendMcuFile::OnClose(uint32_t errorCode) {
    XferLog().info("CSendMcuFile OnClose");
    // Bytes decide before the error code. With a length of 1000, a close after 1000 sent is
    // finished whatever the code; after 600 the code is posted.
    Post(xferlib::kMsgSendEnded, m_sent.load() == m_length ? xferlib::kEndFinished : errorCode);
}

// ---- receiving ----

CRsvMcuFile::CRsvMcuFile(qzplat::IDispatcher& target, uint32_t receiveId, const std::u16string& workName,
                         uint32_t size)
    : m_target(target), m_id(receiveId), m_workName(workName), m_size(size) {
    // Blocks keep coming while the one before travels back: a few requests stay in flight.
    SetRequestsAhead(kRequestsAhead);
    SetBlockSize(kBlockSize);
}

CRsvMcuFile::~CRsvMcuFile() {
    if (m_channel) m_channel->Release();
    m_channel = nullptr;
    CFileWriter::ReleaseConnection();  // the work file and its record stay for a resume
    CFileBKWriter::ReleaseConnections();
}

bool CRsvMcuFile::ConnectServer(const tagMcuServerAddr& relay, const tagHostParamInfo& proxy, uint32_t dataChannelId,
                                const std::u16string& savePath) {
    XferLog().info("CRsvMcuFile ConnectServer");
    // Set before JoinChannel, because OnJoinDataChannel builds the work file path from it.
    m_savePath = savePath;
    m_relay = relay;
    m_proxy = proxy;
    m_channelId = dataChannelId;
    if (m_channel) m_channel->Release();
    m_channel = CreateDataChannel(*this);
    if (!m_channel) return false;
    XferLog().info("CRsvMcuFile CreateDataChannel ok");
    if (m_relay.sip0.empty() || !m_channel->JoinChannel(m_relay.sip0, m_relay.port, dataChannelId)) {
        XferLog().error("CRsvMcuFile JoinChannel error");
        return false;
    }
    m_startedJoin = true;
    return true;
}

void CRsvMcuFile::Post(uint32_t msg, intptr_t l) { m_target.PostMessage(msg, m_id, l); }

void CRsvMcuFile::OnJoinDataChannel(uint8_t success) {
    // Posted before the work file is opened, so the owner hears of the connection before any
    // failure to open.
    Post(xferlib::kMsgRsvJoined, success ? 1 : 0);
    if (!success) return;  // no work file for a channel that never stood
    // A later join keeps the open work file and its position.
    if (IsFileWriteOpen()) {
        XferLog().info("CRsvMcuFile OnJoinDataChannel :CFileWriter::IsFileWriteOpen() == true");
        return;
    }
    XferLog().info("CRsvMcuFile OnJoinDataChannel :CFileWriter::IsFileWriteOpen() == false");
    // The resume record lies at the work name plus ".temp", while the data goes beside the save
    // path: "/d/a.bin" is written as "/d/a.bin.tmp". The record is opened first, because its
    // position tells the writer where to continue.
    SetBkSavePath(m_savePath, m_size, 0);
    const uint32_t resume = CFileBKWriter::Connect(m_workName + u".temp");
    if (!CFileWriter::Connect(m_size, m_savePath + u".tmp", resume)) {
        // Keeps later frames and OnClose from posting a second end.
        m_failed = true;
        Post(xferlib::kMsgRsvEnded, xferlib::kEndRsvBadBlock);
        return;
    }
    // Progress begins at the resumed position, not at zero.
    m_received = uint32_t(GetPosition());
    Run();
}

void CRsvMcuFile::OnFileRecvSessionSendData(const char* message, int length) {
    uint32_t pos = 0, len = 0;
    if (m_logged < kLoggedBlocks && diskio::ReadHeader(message, length, pos, len))
        XferLog().debug("CFileRecvSession::OnFileRecvSessionSendData. ulPos:%u, ulLength : %u", pos, len);
    m_channel->SendData(message, uint32_t(length));
}

void CRsvMcuFile::OnChannelDataFrame(const char* data, uint32_t length) {
    uint32_t pos = 0, len = 0;
    if (m_logged < kLoggedBlocks && diskio::ReadHeader(data, int(length), pos, len)) {
        ++m_logged;
        XferLog().debug("CFileRecvSession::OnChannelDataFrame. ulPos:%u, ulLength : %u", pos, len);
    }
    // After the end is posted, late frames must not reach the writer.
    if (m_finished || m_failed) return;
    m_rate.Add(length);
    if (PushReceivedData(data, int(length)) == diskio::WriteResult::kFailed) {
        m_failed = true;
        Post(xferlib::kMsgRsvEnded, xferlib::kEndRsvBadBlock);
    }
}

void CRsvMcuFile::OnFileRecvSessionProgress(uint64_t position) {
    m_received = uint32_t(position);
    // Passes the position to the record, from which a later session resumes.
    CFileBKWriter::OnProgress(uint32_t(position));
}

void CRsvMcuFile::OnFileRecvSessionFinished() {
    XferLog().info("CRsvMcuFileOnFileRecvSessionFinished");
    const std::string work = QZ_Base::UnicodeToUtf8(m_savePath + u".tmp");
    const std::string save = QZ_Base::UnicodeToUtf8(m_savePath);
    // The work file takes the save path in one step; the record goes only after that.
    if (std::rename(work.c_str(), save.c_str()) != 0) {
        XferLog().error("rename failure : %u", unsigned(errno));
        m_failed = true;
        Post(xferlib::kMsgRsvEnded, xferlib::kEndRsvMoveFailed);
        return;
    }
    XferLog().info("rename success!");
    CFileBKWriter::OnFinish();
    m_received = m_size;
    m_finished = true;
    Post(xferlib::kMsgRsvEnded, xferlib::kEndFinished);
}

void CRsvMcuFile::OnClose(uint32_t errorCode) {
    XferLog().info("CRsvMcuFile OnClose ulErrorCode=%u", errorCode);
    if (m_finished || m_failed) return;  // its end is already posted
    // A close carrying the finished code before the file was saved would read as success, so 1 is
    // posted and the owner reports a stop.
    Post(xferlib::kMsgRsvEnded, errorCode == xferlib::kEndFinished ? 1 : errorCode);
}
