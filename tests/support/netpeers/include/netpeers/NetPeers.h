#pragma once
// Loopback peers for network tests. Each peer runs on a thread of its own on 127.0.0.1 and
// records what it receives; tests read the records through the Wait/accessor calls, which
// lock. Nothing here uses the library under test.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace netpeers {

using namespace std::chrono_literals;

// Stream-format helpers, big-endian.
std::string Be32(uint32_t v);
uint32_t ReadBe32(const char* p);
std::string ValidationHeader(uint32_t type, const std::string& data = {});
std::string Frame(const std::string& payload);

// Splits a received byte stream into its validation header and frames.
class FrameReader {
public:
    // False when the stream is malformed (a frame over 66,560 bytes).
    bool Feed(const std::string& bytes);
    bool HasHeader() const { return m_header.has_value(); }
    uint32_t HeaderType() const { return m_header ? m_header->first : 0; }
    const std::string& HeaderData() const;
    const std::vector<std::string>& Frames() const { return m_frames; }

private:
    std::string m_held;
    std::optional<std::pair<uint32_t, std::string>> m_header;
    std::vector<std::string> m_frames;
};

// Waits until pred (called under the peer's lock) holds, up to timeout.
class Monitor {
public:
    bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 5s);
    void Notify();
    std::mutex& Lock() { return m_lock; }

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
};

class PeerCore;  // the I/O service and thread shared by the peers below

// A stream-format server: on each connection it may send its own validation header first,
// and it records the peer's header and frames. Connections are numbered from 0 in the
// order they are accepted.
class FrameServer {
public:
    struct Options {
        bool sendHeader = true;
        uint32_t headerType = 100;
        std::string headerData;
        bool echo = false;             // send every received frame back
        bool closeAfterHeader = false;  // close once the peer's header has arrived
    };
    FrameServer();
    explicit FrameServer(Options options);
    ~FrameServer();
    FrameServer(const FrameServer&) = delete;
    FrameServer& operator=(const FrameServer&) = delete;

    uint16_t Port() const;
    // Called on the peer thread for every received frame once it is recorded.
    void SetFrameHandler(std::function<void(size_t conn, const std::string& frame)> handler);

    // Raw bytes to a connection (queued, written in order).
    void Send(size_t conn, const std::string& bytes);
    void Close(size_t conn);

    bool WaitConnections(size_t n, std::chrono::milliseconds timeout = 5s);
    bool WaitFrames(size_t conn, size_t n, std::chrono::milliseconds timeout = 5s);
    bool WaitHeader(size_t conn, std::chrono::milliseconds timeout = 5s);
    // True once the connection's peer has closed (or it failed).
    bool WaitClosed(size_t conn, std::chrono::milliseconds timeout = 5s);

    size_t Connections();
    std::vector<std::string> Frames(size_t conn);
    std::optional<std::pair<uint32_t, std::string>> Header(size_t conn);
    std::string Received(size_t conn);
    bool Malformed(size_t conn);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// A port whose connections are refused: bound, not listening.
class RefusedPort {
public:
    RefusedPort();
    ~RefusedPort();
    uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// A port whose connection attempts hang: its accept queue is full and nobody accepts.
class HangingPort {
public:
    HangingPort();
    ~HangingPort();
    uint16_t Port() const { return m_port; }

private:
    int m_listen = -1;
    std::vector<int> m_fillers;
    uint16_t m_port = 0;
};

// Accepts connections, discards what arrives and never answers (a dead proxy).
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    uint16_t Port() const;
    bool WaitConnections(size_t n, std::chrono::milliseconds timeout = 5s);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// Accepts connections and counts the bytes they bring (for benchmarks).
class ByteSink {
public:
    ByteSink();
    ~ByteSink();
    uint16_t Port() const;
    uint64_t Bytes();
    bool WaitBytes(uint64_t n, std::chrono::milliseconds timeout = 30s);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// An HTTP CONNECT proxy that relays to the requested loopback target once it answers 200.
class HttpProxy {
public:
    struct Options {
        std::string reply = "HTTP/1.1 200 Connection established\r\n\r\n";
        std::string trailing;  // sent right behind the reply
        bool relay = true;     // connect to the target when the reply is a 200
        bool silent = false;   // read the request and never answer
    };
    HttpProxy();
    explicit HttpProxy(Options options);
    ~HttpProxy();
    uint16_t Port() const;
    // The request up to and including its blank line, per connection.
    bool WaitRequest(std::chrono::milliseconds timeout = 5s);
    std::string Request(size_t conn = 0);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// A SOCKS5 proxy (RFC 1928 with RFC 1929 user/password) relaying to IPv4 targets.
class Socks5Proxy {
public:
    struct Options {
        int method = -1;             // method byte to choose; -1: 02 when offered, else 00
        uint8_t authStatus = 0;      // status byte of the authentication answer
        uint8_t reply = 0;           // reply code of the connect answer
        uint8_t addressType = 1;     // bound address form in the answer: 1, 3 or 4
        bool relay = true;           // connect to the target when the reply is 0
        bool silent = false;         // take the greeting and never answer
    };
    Socks5Proxy();
    explicit Socks5Proxy(Options options);
    ~Socks5Proxy();
    uint16_t Port() const;
    bool WaitRequest(std::chrono::milliseconds timeout = 5s);
    // Bytes as received: greeting, authentication request (empty when none), connect request.
    std::string Greeting(size_t conn = 0);
    std::string Auth(size_t conn = 0);
    std::string Request(size_t conn = 0);
    bool WaitClosed(size_t conn, std::chrono::milliseconds timeout = 5s);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace netpeers
