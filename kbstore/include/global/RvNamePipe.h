#pragma once
// A single-instance pipe endpoint on a local stream socket in the client's runtime folder
// (mode 0600, peers of the same user only). The server accepts one client at a time;
// either side receives on a thread of its own into a queue of 1,024-byte blocks, the bytes
// read followed by zeros, and sends under a lock.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qzbase/AppLog.h"

class CRvNamePipe {
public:
    static constexpr int kBlockSize = 1024;

    CRvNamePipe();
    ~CRvNamePipe();
    CRvNamePipe(const CRvNamePipe&) = delete;
    CRvNamePipe& operator=(const CRvNamePipe&) = delete;

    // name: a pipe path ("\\.\Pipe\Name") or a bare name; its last part names the socket.
    bool CreateNamePipe(const std::u16string& name);
    bool ConnectToPipe(const std::u16string& name, bool once);
    bool SendToPipe(const void* data, int32_t count);
    // The oldest block into dest (room for 1,024 bytes) and its length; false when none.
    bool ReciveFromPipe(void* dest, int32_t& length);
    bool CloseNamePipe();

    // The socket file a pipe name stands for; empty when the runtime folder is unusable or
    // the name has no usable last part.
    static std::string SocketPath(const std::u16string& name);
    // Replaces the waits between connection and send attempts (tests); milliseconds.
    void SetSleeper(std::function<void(int)> sleeper) { m_sleep = std::move(sleeper); }

    bool IsConnected() const { return m_connected.load() != 0; }
    size_t QueuedBlocks() const;
    // True while a worker thread runs.
    bool IsReading() const { return m_running.load(); }

private:
    bool StopWorker();
    void SerWaitConnectProc();
    // 1 when told to stop, 0 when the peer went away (server only).
    int QZReadProc(int fd);
    void Sleep(int ms);
    void BindLog(const char* category);
    bool WaitReadable(int fd, int timeoutMs);

    std::atomic<bool> m_stop{false};
    int m_hNamePipe = -1;  // the listening socket (server) or the connection (client)
    std::atomic<int> m_client{-1};  // the server's connected client
    std::u16string m_name;
    std::string m_path;
    std::mutex m_sendLock;
    mutable std::mutex m_queueLock;
    std::deque<std::vector<uint8_t>> m_queue;
    std::atomic<int> m_connected{0};
    bool m_server = false;
    bool m_logBound = false;
    int m_wake[2] = {-1, -1};  // wakes the worker on close
    std::thread m_worker;
    std::atomic<bool> m_running{false};
    std::function<void(int)> m_sleep;
    CAppLog m_log;
};
