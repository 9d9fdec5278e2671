#pragma once
// What the relay test servers share: UDP and TCP on one free port of 127.0.0.1 served by one
// thread, a seeded share of the datagrams either way dropped, and TCP connections held until
// their validation (type and length, u32 big-endian, then the data) is in.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mcurelay/McuRelay.h"

namespace mcurelay {

class RelayServerBase {
public:
    RelayServerBase(const RelayServerBase&) = delete;
    RelayServerBase& operator=(const RelayServerBase&) = delete;

    bool Ok() const { return m_udp >= 0 && m_tcp >= 0; }
    uint16_t Port() const { return m_port; }
    // A seeded share of the datagrams either way is dropped.
    void SetLoss(double share, uint32_t seed = 7);

protected:
    RelayServerBase();
    // Closes the sockets and the connections still validating; Halt comes first.
    virtual ~RelayServerBase();
    // The serving thread: the derived constructor starts it, the derived destructor stops it.
    void Launch();
    void Halt();
    void SendUdp(const std::string& d, uint32_t ip, uint16_t port);
    // What SendUdp collected, in batches, runs of equal datagrams to one address segmented
    // (done after every round by itself).
    void FlushOutbox();

    // Under m_lock before each poll: what has gone goes, and the member links to watch are added.
    virtual void Sweep(std::vector<pollfd>& fds) = 0;
    virtual void OnDatagram(const std::string& d, uint32_t ip, uint16_t port) = 0;
    // Whether a validation may go on, asked once its type and length are in (a length over 64
    // never does); a refused connection is closed.
    virtual bool Acceptable(uint32_t type, uint32_t len) = 0;
    // A whole validation: the link becomes a member; `rest` came after it.
    virtual void OnValidated(int fd, uint32_t type, const std::string& data, const std::string& rest) = 0;
    // Bytes of a member's link, and its end (the derived class closes it).
    virtual void OnTcpBytes(int fd, const char* data, size_t n) = 0;
    virtual void OnTcpClosed(int fd) = 0;
    // Under m_lock after each poll: writes, and (every 50 ms) resends.
    virtual void AfterPoll(bool resendDue) = 0;

    int m_udp = -1, m_tcp = -1;
    std::mutex m_lock;
    LossDice m_dice;

private:
    void Run();
    void OnTcpReadable(int fd);
    // Datagrams waiting, taken in batches (runs the system coalesced are split again).
    void ReceiveBatch();

    struct Out {
        std::string bytes;
        uint32_t ip;
        uint16_t port;
    };
    std::vector<Out> m_outbox;  // under m_lock
    size_t m_outUsed = 0;       // entries of m_outbox in use (their strings keep their room)
    bool m_segmented = true;
    std::vector<char> m_slots;  // receive batch
    std::vector<char> m_tcpBuf;
    std::string m_datagram;

    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::map<int, std::string> m_pending;  // accepted, not validated: bytes so far
    std::thread m_thread;
};

// Forgets the members that have gone and watches the links of the others (reading, and
// writing while output waits).
template <class Members>
void SweepMembers(Members& members, std::vector<pollfd>& fds) {
    for (auto it = members.begin(); it != members.end();)
        if ((*it)->gone && (*it)->fd < 0)
            it = members.erase(it);
        else
            ++it;
    for (auto& m : members)
        if (m->fd >= 0) fds.push_back({m->fd, short(POLLIN | (m->out.empty() ? 0 : POLLOUT)), 0});
}

// Closes a member's link; its member is gone. The member, or null when none had the link.
template <class Members>
auto CloseLink(Members& members, int fd) -> decltype(members.front().get()) {
    close(fd);
    for (auto& m : members)
        if (m->fd == fd) {
            m->fd = -1;
            m->gone = true;
            return m.get();
        }
    return nullptr;
}

}  // namespace mcurelay
