#pragma once
// A media relay's whiteboard side on 127.0.0.1, UDP and TCP on one port. Clients join a board
// by its channel id: by datagrams of kind 4 (the 24-byte connect 36, then 37-42 with a
// reliable-UDP session of the relay's own per member) or by TCP (validation 9 with 18 bytes,
// answered by 9 with the channel id, then frames). Every message of one member goes to every
// other member of its board; one-byte frames are keep-alives and go nowhere.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mcurelay/RelayServer.h"

namespace mcurelay {

class WBRelayServer : public RelayServerBase {
public:
    WBRelayServer();
    ~WBRelayServer() override;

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
    void Sweep(std::vector<pollfd>& fds) override;
    void OnDatagram(const std::string& d, uint32_t ip, uint16_t port) override;
    bool Acceptable(uint32_t type, uint32_t len) override;
    void OnValidated(int fd, uint32_t type, const std::string& data, const std::string& rest) override;
    void OnTcpBytes(int fd, const char* data, size_t n) override;
    void OnTcpClosed(int fd) override;
    void AfterPoll(bool resendDue) override;
    void Forward(Member& from, const std::string& message);
    void SendSession(Member& m, bool resend);

    std::atomic<bool> m_dropTcp{false};
    std::atomic<uint64_t> m_in{0}, m_out{0};
    uint32_t m_nextId = 0x9000;
    std::vector<std::unique_ptr<Member>> m_members;
    std::vector<std::pair<uint32_t, std::string>> m_joins;
    std::vector<std::string> m_connects;
};

}  // namespace mcurelay
