#pragma once
// A media relay's whiteboard side on 127.0.0.1, UDP and TCP on one port. Clients join a board
// by its channel id: by datagrams of kind 4 (the 24-byte connect 36, then 37-42 with a
// reliable-UDP session of the relay's own per member) or by TCP (validation 9 with 18 bytes,
// answered by 9 with the channel id, then frames). Every message of one member goes to every
// other member of its board; one-byte frames are keep-alives and go nowhere.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mcurelay/McuRelay.h"

namespace mcurelay {

class WBRelayServer {
public:
    WBRelayServer();
    ~WBRelayServer();
    WBRelayServer(const WBRelayServer&) = delete;
    WBRelayServer& operator=(const WBRelayServer&) = delete;

    bool Ok() const { return m_udp >= 0 && m_tcp >= 0; }
    uint16_t Port() const { return m_port; }

    // A seeded share of the datagrams either way is dropped.
    void SetLoss(double share, uint32_t seed = 7);
    // Closes every TCP link.
    void DropTcpLinks() { m_dropTcp = true; }

    // Members now present on a board: all, or those that came by UDP.
    int Members(uint32_t channel);
    int UdpMembers(uint32_t channel);
    // What joined so far: (channel, "udp" | "tcp"), and the connect datagrams or validation
    // data as received.
    std::vector<std::pair<uint32_t, std::string>> Joins();
    std::vector<std::string> Connects();
    // Messages taken from members, and copies handed to others.
    uint64_t MessagesIn() const { return m_in.load(); }
    uint64_t MessagesOut() const { return m_out.load(); }

    struct Member;

private:
    void Run();
    void OnDatagram(const std::string& d, uint32_t ip, uint16_t port);
    void OnTcpReadable(int fd);
    void Forward(Member& from, const std::string& message);
    void SendSession(Member& m, bool resend);
    void SendUdp(const std::string& d, uint32_t ip, uint16_t port);
    void CloseTcp(int fd);

    int m_udp = -1, m_tcp = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false}, m_dropTcp{false};
    std::atomic<uint64_t> m_in{0}, m_out{0};
    std::mutex m_lock;
    LossDice m_dice;
    uint32_t m_nextId = 0x9000;
    std::vector<std::unique_ptr<Member>> m_members;
    std::map<int, std::string> m_pendingTcp;  // accepted, not validated: bytes so far
    std::vector<std::pair<uint32_t, std::string>> m_joins;
    std::vector<std::string> m_connects;
    std::thread m_thread;
};

}  // namespace mcurelay
