#pragma once
// Loopback servers that speak the client's server protocol: one validation header each way
// (u32 type, u32 length, data), then frames of a u32 big-endian length and the payload. On a
// messaging link a payload is a compression flag byte (0 plain, 1 deflated on the sender's
// persistent stream) and a command packet's binary form; the connection server's link
// carries bare packets. Each server runs on a thread of its own on 127.0.0.1, records what
// it receives and answers through handlers registered by namespace and command.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qzbase/CmdPacket.h"

namespace msgserver {

using namespace std::chrono_literals;

std::string Be32(uint32_t v);
uint32_t ReadBe32(const char* p);
// Validation header and frame as they go on the wire.
std::string ValidationHeader(uint32_t type, const std::string& data = {});
std::string Frame(const std::string& payload);
// The packet's binary form.
std::string PacketBytes(const CCmdPacket& packet);
// The connection server's answer to "XNS_C2N" / "CONNECT".
CCmdPacket C2NReply(const std::string& ip, const std::string& port, const std::string& time,
                    const std::string& errcode = "ok");

class ServerCore;
struct Conn;

// One accepted connection as a handler sees it. Calls are queued to the server thread.
class Session {
public:
    size_t Id() const;
    // One packet as a frame: with the flag byte on a messaging link (deflated on this
    // connection's stream when compress is set), bare on the connection server's link.
    void Reply(const CCmdPacket& packet, bool compress = false);
    void SendFrame(const std::string& payload);
    void SendRaw(const std::string& bytes);
    void Close();
    // Runs `fn` on the server thread after what this session queued so far.
    void Later(std::function<void()> fn);

private:
    friend class ServerCore;
    Session(ServerCore* core, std::shared_ptr<Conn> conn) : m_core(core), m_conn(std::move(conn)) {}
    ServerCore* m_core;
    std::shared_ptr<Conn> m_conn;
};

using Handler = std::function<void(Session& session, const CCmdPacket& packet)>;

class Server {
public:
    struct Options {
        bool messaging = true;  // payloads carry the compression flag byte
        bool sendHeader = true;
        uint32_t headerType = 100;
        std::string headerData;  // sent as it stands after the type and length
        bool keepTraffic = true;  // false: frames, packets and bytes are not recorded
    };
    Server();
    explicit Server(Options options);
    virtual ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    uint16_t Port() const;
    // Ends the server thread: no handler runs once it returns. An owner whose handlers use
    // members it frees before the server calls it first (the destructor does it too).
    void Stop();
    // Handlers are called on the server thread; an empty command matches every command of
    // the namespace. A later registration replaces an earlier one.
    void On(const std::string& xns, const std::string& cmd, Handler handler);
    // Called for packets that no registered handler takes.
    void OnOther(Handler handler);
    // Called on the server thread once for each connection that closes, by either side; every
    // handler registered is called, in the order of registration.
    void OnClosed(std::function<void(size_t conn)> handler);

    // To a connection (numbered from 0 in accept order), queued to the server thread.
    void Push(size_t conn, const CCmdPacket& packet, bool compress = false);
    void SendFrame(size_t conn, const std::string& payload);
    void SendRaw(size_t conn, const std::string& bytes);
    void Close(size_t conn);

    bool WaitConnections(size_t n, std::chrono::milliseconds timeout = 5s);
    bool WaitHeader(size_t conn, std::chrono::milliseconds timeout = 5s);
    bool WaitFrames(size_t conn, size_t n, std::chrono::milliseconds timeout = 5s);
    bool WaitPackets(size_t conn, size_t n, std::chrono::milliseconds timeout = 5s);
    // True once the client closed the connection (or it failed, or the stream was malformed).
    bool WaitClosed(size_t conn, std::chrono::milliseconds timeout = 5s);

    size_t Connections();
    std::optional<std::pair<uint32_t, std::string>> Header(size_t conn);
    // Every frame's payload as received.
    std::vector<std::string> Frames(size_t conn);
    // Decoded packets; one-byte keep-alive frames are not packets.
    std::vector<CCmdPacket> Packets(size_t conn);
    // Every byte received.
    std::string Received(size_t conn);
    bool Malformed(size_t conn);

private:
    std::unique_ptr<ServerCore> m_core;
};

// A connection server that answers "XNS_C2N" / "CONNECT" with the address set here.
class ConnectionServer : public Server {
public:
    ConnectionServer();
    explicit ConnectionServer(Options options);
    void SetAnswer(const std::string& ip, uint16_t port, uint32_t time, const std::string& errcode = "ok");
    // The same, with the time of each answer from the clock.
    void SetAnswerWithClock(const std::string& ip, uint16_t port);
};

}  // namespace msgserver
