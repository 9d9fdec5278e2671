/*
 * Sends and receives one file in blocks over a channel, with one session class for each end. On
 * the sending side a request goes to the file reader, and the block comes back through
 * OnFileSendSessionSendData to the channel; on the receiving side frames go to the file writer,
 * whose own messages leave through OnFileRecvSessionSendData. Each session keeps its sender or
 * receiver pointer under one mutex and its file work under another. Create comes first, then
 * StartFileSender or AcceptCall, and Check must run repeatedly after that to notice a lost
 * connection. Outcomes reach the owner only as posted messages.
 */
#include "ChannelFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "XferLog.h"
#include "diskio/BlockFormat.h"
#include "mcuchan/FileRelay.h"
#include "mcuchan/P2P.h"
#include "qzbase/QZText.h"
#include "qzbase/ServerTime.h"
#include "qzplatform/Dispatcher.h"

using xferlib::XferLog;

namespace {

// Limits the block-header debug lines to the first five per session, so a long transfer doesn't
// fill the log.
constexpr int kLogged = 5;

std::string U8(const std::u16string& s) { return QZ_Base::UnicodeToUtf8(s); }

struct ProxyArgs {
    int type = 0;
    std::string host, user, password;
    uint16_t port = 0;
};

// Type 0 gives the default ProxyArgs even when the record has a host or user, so callers need to
// test only type.
ProxyArgs Proxy(const tagHostParamInfo& p) {
    ProxyArgs a;
    if (p.proxytype == 0) return a;
    a.type = int(p.proxytype);
    a.host = U8(p.proxyhost);
    a.user = U8(p.proxyuser);
    a.password = U8(p.proxypassword);
    // Text that doesn't start with a number gives port 0, and the cast keeps the low 16 bits:
    // "8080" gives 8080, "70000" gives 4464.
    a.port = uint16_t(std::strtoul(U8(p.proxyport).c_str(), nullptr, 10));
    return a;
}

// The OR is 0 only when all three numbers are 0, so a single usable address is enough to count as
// a relay.
bool NoRelay(const tagMcuServerAddr& r) { return (r.ip0 | r.ip1 | r.ip2) == 0; }

}  // namespace

// ---- sending ----

CFileSendSession::CFileSendSession(qzplat::IDispatcher& target, const tagChannelSendRecord& record, bool relaySend,
                                   const tagHostParamInfo& proxy, CLocalMCUManager* group)
    : CFileChannel(record.fileChannelId), m_target(target), m_record(record),
      m_relaySend(relaySend), m_proxy(proxy) {
    // Must be set before Create and StartFileSender, which both read it back through RelayGroup().
    SetRelayGroup(group);
}

CFileSendSession::~CFileSendSession() {
    // The sender goes first because it holds a reference to this session and calls back into it.
    // The file closes last, since requests arriving over the channel are read from it.
    XferLog().info("StopFileSender()");
    StopFileSender();
    ReleaseConnections();
    CFileReader::ReleaseConnection();
}

bool CFileSendSession::Create() {
    // The file is opened before the channel, so an unreadable path fails here with no channel
    // connected.
    if (!CFileReader::Connect(m_record.path)) return false;
    m_length = GetFileLength();
    if (!m_relaySend && m_record.peerUserId != 0) {
        // Only the partner's receiver may come for a peer send: its addresses are asked now.
        SetReceiverUser(m_record.peerUserId);
        if (auto relay = CLocalMCUFile::GetInstance(RelayGroup())) {
            // The group lock covers both fetching the P2P object and using it. The addresses
            // placed in known aren't read here.
            CAutoLock g(&mcuchan::detail::GroupLock());
            MTP2PIP known;
            if (CMTP2P* p2p = relay->P2P()) p2p->FetchMTP2PIP(m_record.peerUserId, known);
        }
    }
    return CFileChannel::Connect();
}

bool CFileSendSession::StartFileSender() {
    // Calling this again while a sender exists changes nothing and returns true, so a change of
    // transport takes effect only after StopFileSender.
    std::lock_guard<std::mutex> g(m_senderLock);
    if (m_sender) return true;
    const tagMcuServerAddr& r = m_record.relay;
    const ProxyArgs p = Proxy(m_proxy);
    // A proxy overrides the transport: the sender is then made over TCP even when the record says
    // UDP.
    if (p.type != 0) {
        m_sender = CreateFileSenderTCP(*this, GetFileChannelID(), r.ip0, r.ip1, r.ip2, r.port, p.type, p.host, p.port,
                                       p.user, p.password, RelayGroup());
        return m_sender != nullptr;
    }
    if (m_record.transport == 1) {
        XferLog().info("connect mcu server by tcp(MCUIP0 : %s, MCUIP1: %s, MCUIP2 : %s, MCUPort : %d)", r.sip0.c_str(),
                       r.sip1.c_str(), r.sip2.c_str(), r.port);
        m_sender = CreateFileSenderTCP(*this, GetFileChannelID(), r.ip0, r.ip1, r.ip2, r.port, 0, {}, 0, {}, {},
                                       RelayGroup());
    } else if (m_record.transport == 0) {
        XferLog().info("connect mcu server by udp(MCUIP0 : %s, MCUIP1: %s, MCUIP2 : %s, MCUPort : %d)", r.sip0.c_str(),
                       r.sip1.c_str(), r.sip2.c_str(), r.port);
        m_sender = CreateFileSenderUDP(*this, GetFileChannelID(), r.ip0, r.ip1, r.ip2, r.port, RelayGroup());
    }
    // Still null for a transport other than 0 or 1, or when the factory gave no sender; the caller
    // sees false in both cases.
    return m_sender != nullptr;
}

void CFileSendSession::StopFileSender() {
    IFileSender* s;
    {
        // The pointer is taken out under the lock and released outside it, so Release never runs
        // with m_senderLock held and a second call finds null.
        std::lock_guard<std::mutex> g(m_senderLock);
        s = m_sender;
        m_sender = nullptr;
    }
    if (s) s->Release();
    m_relayAccepted = 0;
    m_connected = false;
}

void CFileSendSession::Check() {
    {
        // This scope must end before StopFileSender and StartFileSender, which lock the same
        // non-recursive mutex.
        std::lock_guard<std::mutex> g(m_senderLock);
        if (!m_sender || !m_sender->IsDisconnected()) return;
    }
    // Failed checks are counted per send and start again when its sender connects.
    const int failed = ++m_failedChecks;
    // Only the first failure since the last connection switches between UDP and TCP; later ones
    // leave the new sender time to connect. With kMaxFailedChecks at 10, check 1 switches, checks
    // 2 to 9 only count, and check 10 posts the failure with lParam 0.
    if (failed == 1) {
        StopFileSender();
        m_record.transport = m_record.transport == 0 ? 1 : 0;
        StartFileSender();
    }
    if (failed >= xferlib::kMaxFailedChecks)
        m_target.PostMessage(xferlib::kMsgChannel, GetFileChannelID(), 0);
}

void CFileSendSession::OnFileSenderNotifyConnected(uint32_t relayAddress, bool connected) {
    // The highest byte comes first: 0x0A000001 is logged as 10.0.0.1.
    const std::string dotted = std::to_string(relayAddress >> 24) + "." + std::to_string((relayAddress >> 16) & 255) +
                               "." + std::to_string((relayAddress >> 8) & 255) + "." + std::to_string(relayAddress & 255);
    XferLog().info("CFileSendSession::OnFileSenderNotifyConnected(%s)", dotted.c_str());
    m_relayAccepted = relayAddress;
    m_connected = connected;
    if (connected) m_failedChecks = 0;  // a later loss may switch the transport again
    // Without kFromRecv in lParam the manager can tell this from a receive event: 1 means
    // connected, 0 means failed.
    m_target.PostMessage(xferlib::kMsgChannel, GetFileChannelID(), connected ? xferlib::kFlagL : 0);
}

void CFileSendSession::OnFileChannelDataFromReceiver(const char* data, int len) {
    uint32_t pos = 0, n = 0;
    // The count is tested first, so headers are no longer parsed here once five have been logged.
    if (m_logged.load() < kLogged && diskio::ReadHeader(data, len, pos, n)) {
        ++m_logged;
        XferLog().debug("CFileSendSession::OnFileChannelDataFromReceiver. ulPos:%u, ulLength : %u", pos, n);
    }
    // Requests enter the reader one at a time, whichever thread delivers them.
    std::lock_guard<std::mutex> g(m_readLock);
    CFileReader::PushReceivedData(data, len);
}

void CFileSendSession::OnFileSendSessionSendData(const char* message, int length) {
    // Counted before it goes: the receiver may end the transfer before the send returns.
    uint32_t pos = 0, n = 0;
    // Progress is the end of the block last served, not a sum of bytes sent: a block at 65536 with
    // length 16384 gives 81920. A block sent twice therefore isn't counted twice, whereas the rate
    // below does count it again.
    if (diskio::ReadHeader(message, length, pos, n)) m_done = uint64_t(pos) + n;
    m_rate.Add(uint64_t(length));
    OnFileChannelData(message, length);
}

// Nothing to do, as m_done is already updated when each block is sent.
void CFileSendSession::OnFileSendSessionProgress(uint64_t) {}

void CFileSendSession::OnFileSendSessionFinished() { m_done = m_length; }

// ---- receiving ----

CFileRecvSession::CFileRecvSession(qzplat::IDispatcher& target, const tagChannelRecvRecord& record,
                                   const std::u16string& workFolder, const tagHostParamInfo& proxy,
                                   CLocalMCUManager* group)
    : CFileChannel(record.fileChannelId), m_target(target), m_record(record), m_proxy(proxy) {
    SetRelayGroup(group);
    // Blocks keep coming while the one before travels back: a few requests stay in flight.
    SetRequestsAhead(kRequestsAhead);
    // The empty test must come first, because back() on an empty string is undefined. "/work" and
    // "/work/" both give "/work/name", and an empty folder gives the bare name. This path is used
    // only for the resume record; the data goes beside the save path.
    m_workName = workFolder.empty() || workFolder.back() == u'/' ? workFolder + record.fileName
                                                                 : workFolder + u"/" + record.fileName;
}

CFileRecvSession::~CFileRecvSession() {
    // The receiver is released first, because it delivers frames into the writer that is closed
    // below.
    StopFileChannel();
    CFileChannel::ReleaseConnections();
    CFileWriter::ReleaseConnection();  // the work file and its record stay for a resume
    CFileBKWriter::ReleaseConnections();
}

bool CFileRecvSession::Create() { return CFileChannel::Connect(); }

bool CFileRecvSession::HasReceiver() {
    std::lock_guard<std::mutex> g(m_receiverLock);
    return m_receiver != nullptr;
}

void CFileRecvSession::Post(bool w, bool l) {
    // lParam by call: Post(true, true) is 7, the receiver connected and the file is about to be
    // opened; Post(true, false) is 6, the connection was lost and a relay is needed; Post(false,
    // true) is 5, finished; Post(false, false) is 4, failed.
    m_target.PostMessage(xferlib::kMsgChannel, GetFileChannelID(),
                         xferlib::kFromRecv | (w ? xferlib::kFlagW : 0) | (l ? xferlib::kFlagL : 0));
}

void CFileRecvSession::AcceptCall(const std::u16string& savePath) {
    XferLog().info("CFileRecvSession::AcceptCall(%s)", QZ_Base::LoggedName(U8(savePath)).c_str());
    // Stored before any receiver starts, since OnFileReceiverNotifyConnected opens the work file
    // from it and may run on another thread.
    m_savePath = savePath;
    if (m_p2p) {
        // The peer's relay is reached from here; without a receiver the loss is reported at
        // once and the caller moves the transfer to a relay.
        StartFileChannel();
        if (HasReceiver()) return;
        XferLog().info("bP2P=false;");
        XferLog().info("CFileTransfer::Connect(FileChannelID : %u, UserID : %u). failed", GetFileChannelID(),
                       m_record.peerUserId);
        m_p2p = false;
        m_record.transport = 1;
        Post(true, false);
        return;
    }
    // If the record has no relay yet, no receiver is made, and the transfer waits for a later
    // OnFileRecvChannelChanged.
    OnFileRecvChannelChanged(m_record.relay);
}

// Only stores the values and leaves peer mode. A receiver starts on them when AcceptCall or
// OnFileRecvChannelChanged runs.
void CFileRecvSession::SetPeer(uint32_t peerUserId, const tagMcuServerAddr& relay) {
    m_record.peerUserId = peerUserId;
    m_record.relay = relay;
    m_p2p = false;
}

void CFileRecvSession::OnFileRecvChannelChanged(const tagMcuServerAddr& relay) {
    XferLog().info("CFileRecvSession::OnFileRecvChannelChanged");
    m_p2p = false;
    m_record.relay = relay;
    const uint32_t now[3] = {relay.ip0, relay.ip1, relay.ip2};
    auto among = [&](uint32_t a) { return a == now[0] || a == now[1] || a == now[2]; };
    // The order of the addresses doesn't matter: with 1, 2, 3 in use, a new set of 3, 1, 2 counts
    // as the same and the live receiver is kept.
    const bool same = HasReceiver() && among(m_inUse.ip0) && among(m_inUse.ip1) && among(m_inUse.ip2);
    XferLog().info("CFileTransfer::OnFileChannelChanged(IP0 : %s, IP1 : %s, IP2 : %s, Port : %d)", relay.sip0.c_str(),
                   relay.sip1.c_str(), relay.sip2.c_str(), relay.port);
    XferLog().info("bChanged = %d", same ? 0 : 1);
    if (same) {
        XferLog().info("CFileTransfer::OnFileChannelChanged == false");
        // Run works on the writer's state, so it needs the lock that the receiver's callbacks
        // take. Before the file is open there is nothing to continue; the connect callback will
        // open it.
        std::lock_guard<std::mutex> g(m_writeLock);
        if (IsFileWriteOpen()) Run();
        return;
    }
    // StartFileChannel takes its relay from m_inUse, not from the record, so this must be set
    // before the restart.
    m_inUse = relay;
    XferLog().info("StopFileChannel() -> StartFileChannel()");
    StopFileChannel();
    StartFileChannel();
    XferLog().info("CFileTransfer::OnFileChannelChanged == true");
}

void CFileRecvSession::StartFileChannel() {
    XferLog().info("CFileTransfer::StartFileChannel(void)");
    // Does nothing while a receiver exists. m_receiver may still be null on return, for want of a
    // relay or because the factory gave none, so callers that care ask HasReceiver.
    std::lock_guard<std::mutex> g(m_receiverLock);
    if (m_receiver) return;
    const uint32_t ch = GetFileChannelID();
    if (m_p2p) {
        XferLog().info("do function CFilePeer::StartFileChannel();");
        // Both values are set before the receiver is created, because its connect callback may set
        // m_peerLinked at once and Check measures the wait from m_peerSince.
        m_peerSince = QZ_Base::GetTimestamp();
        m_peerLinked = false;
        if (m_record.transport) {
            XferLog().info("CreateFileReceiverP2PTCP. UserID : %u", m_record.peerUserId);
            m_receiver = CreateFileReceiverP2PTCP(*this, ch, m_record.peerUserId, RelayGroup());
        } else {
            XferLog().info("CreateFileReceiverP2P. UserID : %u", m_record.peerUserId);
            m_receiver = CreateFileReceiverP2P(*this, ch, m_record.peerUserId, RelayGroup());
        }
        return;
    }
    const tagMcuServerAddr& r = m_inUse;
    if (NoRelay(r)) return;
    const ProxyArgs p = Proxy(m_proxy);
    // As on the sending side, a proxy forces TCP whatever the transport; the peer branch above
    // doesn't use the proxy.
    if (p.type != 0) {
        XferLog().info("CreateFileReceiverTCP. use proxy");
        m_receiver = CreateFileReceiverTCP(*this, ch, r.ip0, r.ip1, r.ip2, r.port, 0, 0, 0, 0, p.type, p.host, p.port,
                                           p.user, p.password, RelayGroup());
    } else if (m_record.transport == 1) {
        XferLog().info("CreateFileReceiverTCP. MCUIP0 : %s, MCUIP1 : %s, MCUIP2 : %s", r.sip0.c_str(), r.sip1.c_str(),
                       r.sip2.c_str());
        m_receiver = CreateFileReceiverTCP(*this, ch, r.ip0, r.ip1, r.ip2, r.port, 0, 0, 0, 0, 0, {}, 0, {}, {},
                                           RelayGroup());
    } else {
        XferLog().info("CreateFileReceiverUDP. MCUIP0 : %s, MCUIP1 : %s, MCUIP2 : %s", r.sip0.c_str(), r.sip1.c_str(),
                       r.sip2.c_str());
        m_receiver = CreateFileReceiverUDP(*this, ch, r.ip0, r.ip1, r.ip2, r.port, 0, 0, 0, 0, false, RelayGroup());
    }
}

void CFileRecvSession::StopFileChannel() {
    IFileReceiver* r;
    {
        // Same pattern as StopFileSender: the pointer is detached under the lock and Release runs
        // without it.
        std::lock_guard<std::mutex> g(m_receiverLock);
        r = m_receiver;
        m_receiver = nullptr;
    }
    if (r) r->Release();
}

void CFileRecvSession::Check() {
    {
        std::lock_guard<std::mutex> g(m_receiverLock);
        if (!m_receiver) return;
        // A peer that never answers (no address, no connection) must not hold the transfer.
        const bool late = m_p2p && !m_peerLinked && QZ_Base::GetTimestamp() - m_peerSince > xferlib::kPeerConnectMs;
        // A peer is late only after more than 5000 ms without a connect callback: started at
        // 10000, it is still waited for at 15000 and given up at 15001. Once linked, only
        // IsDisconnected counts.
        if (late) XferLog().info("CFileRecvSession: the peer was not reached in %u ms", xferlib::kPeerConnectMs);
        if (!late && !m_receiver->IsDisconnected()) return;
    }
    XferLog().info("m_pFileReceiver->IsDisconnected()");
    StopFileChannel();
    // A lost peer connection falls back to a relay over TCP, while a lost relay connection swaps
    // UDP and TCP for the next attempt.
    if (m_p2p) {
        XferLog().info("FileChannelDisconnected. change transfer mode");
        XferLog().info("wait connect mcu mode");
        m_p2p = false;
        m_record.transport = 1;
    } else {
        XferLog().info("mcu connect.CFileTransfer::OnFileChannelDisconnected(void). p2p = 0");
        m_record.transport = m_record.transport == 0 ? 1 : 0;
    }
    // A later relay address must start a receiver again.
    m_inUse = tagMcuServerAddr{};
    XferLog().info("CFileRecvSession::OnNotifyFileChannelDisconnected(void)");
    // Unlike the sending side, no new receiver is started here; the session waits for
    // OnFileRecvChannelChanged.
    Post(true, false);
}

void CFileRecvSession::OnFileReceiverNotifyConnected(uint32_t peerAddress) {
    XferLog().info("CFileRecvSession::OnFileReceiverNotifyConnected(IP : %u.%u.%u.%u)", peerAddress >> 24,
                   (peerAddress >> 16) & 255, (peerAddress >> 8) & 255, peerAddress & 255);
    // Ends the peer timeout in Check, even if the transfer has already ended.
    m_peerLinked = true;
    std::lock_guard<std::mutex> g(m_writeLock);
    if (m_ended) return;
    // An open file means this is a reconnect: the transfer goes on from the writer's present state
    // and the work file isn't opened again.
    if (IsFileWriteOpen()) {
        XferLog().info("CFileWriter::IsFileWriteOpen() == true");
        Run();
        return;
    }
    XferLog().info("CFileWriter::IsFileWriteOpen() == falied");
    // Posted before the files are opened, so if opening fails the manager gets 7 and then 4.
    Post(true, true);
    SetBkSavePath(m_savePath, uint32_t(m_record.fileSize), 0);
    // The record kept under the work folder supplies the offset at which the ".tmp" file beside
    // the save path is continued.
    const uint32_t resume = CFileBKWriter::Connect(m_workName + u".temp");
    if (!CFileWriter::Connect(m_record.fileSize, m_savePath + u".tmp", resume)) {
        // From here on later connects and frames are ignored, so the failure is posted once.
        m_ended = true;
        Post(false, false);
        return;
    }
    // A resumed transfer shows its earlier bytes at once instead of starting again from 0.
    m_done = GetPosition();
    Run();
}

void CFileRecvSession::OnFileReceiverNotifyReceivedFrame(const char* data, int len) {
    // The lock is held across PushReceivedData. The OnFileRecvSession overrides below don't take
    // it, and must not start to, because the writer may call them from inside that call and
    // std::mutex is not recursive.
    std::lock_guard<std::mutex> g(m_writeLock);
    if (m_ended) return;
    m_rate.Add(uint64_t(len));
    if (PushReceivedData(data, len) == diskio::WriteResult::kFailed) {
        // A bad block or offset, or a failed write: the transfer fails, the work file stays.
        XferLog().error("CFileRecvSession: a block was refused");
        m_ended = true;
        Post(false, false);
    }
}

void CFileRecvSession::OnFileRecvSessionSendData(const char* message, int length) {
    uint32_t pos = 0, n = 0;
    if (m_loggedOut.load() < kLogged && diskio::ReadHeader(message, length, pos, n)) {
        ++m_loggedOut;
        XferLog().debug("CFileRecvSession::OnFileRecvSessionSendData. ulPos:%u, ulLength : %u", pos, n);
    }
    OnFileChannelData(message, length);
}

void CFileRecvSession::OnFileRecvSessionProgress(uint64_t position) {
    // The same position goes to the displayed progress and to the resume record, so a resume
    // starts near what was last shown.
    m_done = position;
    CFileBKWriter::OnProgress(uint32_t(position));
}

void CFileRecvSession::OnFileRecvSessionFinished() {
    XferLog().info("CFileRecvSession::OnFileRecvSessionFinished()");
    // Set before the move and kept even if the move fails, so frames still arriving can't write to
    // the work file.
    m_ended = true;
    const std::string work = U8(m_savePath + u".tmp"), save = U8(m_savePath);
    // The work file takes the save path in one step; a failed move is reported and the work
    // file and its record stay.
    if (std::rename(work.c_str(), save.c_str()) != 0) {
        XferLog().error("OnFileRecvSessionFinished ReplaceExitFile failed : %d", errno);
        Post(false, false);
        return;
    }
    // Set before the message is posted, so whoever handles it already reads the full size.
    m_done = m_record.fileSize;
    // Reached only after the move succeeded, so the resume record isn't finished while the data is
    // still under its ".tmp" name.
    CFileBKWriter::OnFinish();
    Post(false, true);
    XferLog().info("OnFileRecvSessionFinished ReplaceExitFile ok");
}
