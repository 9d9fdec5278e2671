/*
 * Declares the sessions that tie a whiteboard channel to a network link. Each combines CWBSession,
 * the board's side, with a link base class: what the link receives goes to OnReceivedData, and
 * what the board sends comes in through SendData. Server sessions belong to the relay's table,
 * which releases and then deletes them. Client sessions have protected destructors and end only
 * through Release.
 */
#pragma once
// The whiteboard sessions: UDP ones run a reliable-UDP session through the group's endpoint
// (datagrams of kind 4); TCP ones run one netio link.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Members.h"
#include "mcuchan/WBRelay.h"
#include "netio/TcpServer.h"

namespace mcuchan {

// The first byte of each whiteboard datagram. Both ends must use the same values, and the router
// checks the length that belongs to each before reading on.
enum WBCmd : uint8_t {
    kWBConnect = 36,
    kWBConnectAck = 37,
    kWBDisconnect = 38,
    kWBKeepAlive = 39,
    kWBKeepAliveAck = 40,
    kWBToServer = 41,
    kWBToClient = 42,
};
// The type a TCP client names when it introduces itself; the relay turns down sessions that come
// with another one.
inline constexpr uint32_t kValidateWB = 9;

// The host's side of a client that came by datagrams.
class CWBSessionServerUDP : public CWBSession, public CUdpMember {
public:
    CWBSessionServerUDP(std::shared_ptr<CLocalMCUWB> relay, CWBChannel& channel, uint32_t ip, uint16_t port,
                        uint32_t clientId);
    ~CWBSessionServerUDP() override;
    // The reliable-UDP session, then the join; false when the session cannot start.
    bool StartSession();
    void Release() override;
    bool IsDisconnected() override;
    void SendData(const char* data, int len) override;
    // Together with channel and address this recognises a repeated connect, so that a client whose
    // answer was lost does not get a second session.
    uint32_t ClientID() const { return m_client; }
    // Address and port must both match. The router asks this before it lets a datagram keep alive,
    // feed or end the session.
    bool From(uint32_t ip, uint16_t port) const { return ip == m_ip && port == m_port; }
    void SendConnectAck();
    void OnKeepAlive();
    void OnPacket(const char* packet, int len);

protected:
    void OnMessage(const char* data, int len) override { OnReceivedData(data, len); }
    void WriteToWire(const char* data, int len) override { SendWithPrefix(m_prefix, data, len, m_ip, m_port); }

private:
    const uint32_t m_ip;
    const uint16_t m_port;
    const uint32_t m_client;
    std::atomic<uint32_t> m_time;
    // Command, client id and session id, 9 bytes that stay the same for the whole session, so they
    // are built once and put before each packet.
    std::string m_prefix;
};

// The host's side of a client that came by TCP.
class CWBSessionServerTCP : public CWBSession, public CTcpSessionLink {
public:
    CWBSessionServerTCP(CWBChannel& channel, ITcpSession* session) : CWBSession(channel) {
        // From here on the link holds the TCP session until DropSession lets it go.
        TakeSession(session, kValidateWB, GetChannelID());
    }
    ~CWBSessionServerTCP() override { Release(); }
    // Runs twice when the relay first releases and then deletes the session, since the destructor
    // calls it again. Leave does nothing the second time, and DropSession has to bear it likewise.
    void Release() override {
        Leave();
        DropSession();
    }
    bool IsDisconnected() override { return PollSession(); }
    void SendData(const char* data, int len) override { WriteFrame(data, len); }

private:
    void OnSessionFrame(const char* data, int len) override { OnReceivedData(data, len); }
};

// A client over datagrams: connect until acknowledged, keep-alives, time-outs.
class CWBClientDgram : public CWBSession, public IWBSessionClient, public CDgramReceiverLink {
public:
    CWBClientDgram(std::shared_ptr<CLocalMCUWB> relay, CWBChannel& channel, IWBSessionClientNotify& notify);
    void Release() override;
    bool IsDisconnected() override { return PollLink(); }
    void SendData(const char* data, int len) override;
    // Only once acknowledged.
    bool PumpIfConnected() { return IsLinked() && PumpStep(); }

protected:
    // Protected, so that outside code cannot delete a client that is still in the relay's table;
    // Release takes it out first.
    ~CWBClientDgram() override = default;
    // Joins the board and the relay's client table.
    void Join();
    void OnLinked(uint32_t ip) override { m_notify.OnConnected(ip); }
    void OnMessage(const char* data, int len) override { OnReceivedData(data, len); }
    // The link puts the server session's address before the bytes; on the host they come out at
    // OnPacket.
    void WriteToWire(const char* data, int len) override { SendPacket(kWBToServer, data, len); }

    // Shared ownership keeps the relay alive for as long as a client needs its table and its
    // endpoint.
    std::shared_ptr<CLocalMCUWB> m_relay;
    // Held by reference, so the listener must outlive the session.
    IWBSessionClientNotify& m_notify;
};

class CWBSessionClientUDP : public CWBClientDgram {
public:
    using CWBClientDgram::CWBClientDgram;
    // On false the session has not joined the board and is not in the relay's table.
    bool Connect(uint32_t peer0, uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0, uint32_t own1,
                 uint32_t own2, uint16_t ownPort, bool direct);
};

class CWBSessionClientP2P : public CWBClientDgram {
public:
    using CWBClientDgram::CWBClientDgram;
    // Addresses the peer by user id instead of by network address; joining and failure work as in
    // the UDP client.
    bool Connect(uint32_t peerUserId);
};

class CWBSessionClientTCP : public CWBSession, public IWBSessionClient, public CTcpMemberLink {
public:
    CWBSessionClientTCP(std::shared_ptr<CLocalMCUWB> relay, CWBChannel& channel, IWBSessionClientNotify& notify)
        : CWBSession(channel), m_relay(std::move(relay)), m_notify(notify) {}
    bool Connect(uint32_t peer0, uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0, uint32_t own1,
                 uint32_t own2, uint16_t ownPort, int proxyType, const std::string& proxyHost, uint16_t proxyPort,
                 const std::string& proxyUser, const std::string& proxyPassword);
    void Release() override;
    bool IsDisconnected() override;
    void SendData(const char* data, int len) override { Write(data, len); }

protected:
    ~CWBSessionClientTCP() override = default;
    std::string Validation() override { return m_validation; }
    // The far side accepts by sending back the channel id, exactly 4 bytes; anything else is no
    // acceptance.
    bool Accept(const char* data, int len) override { return data && len == 4 && Get32(data) == GetChannelID(); }
    void OnAccepted(uint32_t peerIp) override { m_notify.OnConnected(peerIp); }
    void OnFrame(const char* data, int len) override { OnReceivedData(data, len); }

    std::shared_ptr<CLocalMCUWB> m_relay;
    IWBSessionClientNotify& m_notify;
    // Filled by Connect before the link opens and handed out by Validation.
    std::string m_validation;
};

// Differs from its base in when the link opens: Connect only prepares and joins, and polling
// IsDisconnected does the opening.
class CWBSessionClientP2PTCP : public CWBSessionClientTCP {
public:
    using CWBSessionClientTCP::CWBSessionClientTCP;
    bool Connect(uint32_t peerUserId);
    bool IsDisconnected() override;

private:
    uint32_t m_user = 0;
    // m_opened means that opening has been decided, either way; m_refused tells which way it went.
    bool m_opened = false, m_refused = false;
};

}  // namespace mcuchan
