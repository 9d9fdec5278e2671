#pragma once
// A SOCK_SEQPACKET server at the overlay-state socket's path below a runtime folder of the
// test's own (the folder is made 0700, the socket 0600). Each connection is served by a
// thread of its own; every request received is logged as it came.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace iconpeer {

struct Script {
    std::string reply = "0";  // bytes sent as the reply (NUL-padded to 10 when shorter)
    bool raw = false;         // send `reply` as it stands, unpadded
    int delayMs = 0;          // before replying
    bool silent = false;      // never reply
    bool held = false;        // reply once Release() is called after the request came
};

class CIconPeer {
public:
    // `runtimeDir` plays $XDG_RUNTIME_DIR: the socket is <runtimeDir>/qz/QZFileIconPipe.
    explicit CIconPeer(std::string runtimeDir);
    ~CIconPeer();

    bool Start();
    void Stop();
    std::string SocketPath() const { return m_dir + "/QZFileIconPipe"; }
    std::string Folder() const { return m_dir; }

    void SetDefault(const Script& s);
    void SetReply(const std::u16string& path, const Script& s);
    // Each connection is closed by the peer after this many exchanges (0: never).
    void CloseAfter(int exchanges);
    // Lets every held reply go.
    void Release();

    std::vector<std::vector<uint8_t>> Requests();
    std::vector<std::u16string> Paths();
    size_t RequestCount();
    int Connections() const { return m_connections.load(); }
    // Most exchanges seen in progress at once, over all connections.
    int MaxInFlight() const { return m_maxInFlight.load(); }
    // Waits (bounded) until `n` requests have arrived.
    bool WaitForRequests(size_t n, int timeoutMs = 5000);

private:
    void Accept();
    void Serve(int fd);

    std::string m_dir;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_acceptor;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::thread> m_servers;
    std::vector<int> m_fds;
    std::map<std::u16string, Script> m_scripts;
    Script m_default;
    int m_closeAfter = 0;
    std::vector<std::vector<uint8_t>> m_requests;
    std::atomic<int> m_connections{0};
    std::atomic<int> m_inFlight{0};
    std::atomic<int> m_maxInFlight{0};
    bool m_stopping = false;
    uint64_t m_releases = 0;
};

}  // namespace iconpeer
