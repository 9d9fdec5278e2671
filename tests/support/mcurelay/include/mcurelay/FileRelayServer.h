#pragma once
// A media relay's file side on 127.0.0.1, UDP and TCP on one port: it joins the sender and
// the receiver of each channel, over any mix of UDP (file datagrams 57-70 with a reliable-UDP
// session of its own per member) and TCP (validations 12 and 13, then frames). Messages of
// one side go to the other; those sent before the other side joined wait for it. With the
// desktop numbers it is the relay's desktop side (datagrams of kind 5 with 43-56, TCP
// validations 10 and 11 of 4 or 18 bytes).
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mcurelay/RelayServer.h"

namespace mcurelay {

class FileRelayServer : public RelayServerBase {
public:
    // The family on the wire: kind byte, the first sub-command (the sink connect), the TCP
    // validation types and the length of a relay receiver's validation.
    struct Numbers {
        uint8_t kind;
        uint8_t firstCmd;
        uint32_t sendType, receiveType, receiveLen;
    };
    static constexpr Numbers kFile{6, 57, 12, 13, 16};
    static constexpr Numbers kDesktop{5, 43, 10, 11, 18};

    explicit FileRelayServer(const Numbers& numbers = kFile);
    ~FileRelayServer() override;

    // Scripts: ignore every datagram (and send none); close every TCP link; drop a share of
    // the datagrams either way.
    void SetUdpSilent(bool silent) { m_udpSilent = silent; }
    void SetTcpRefused(bool refused) { m_tcpRefused = refused; }
    void DropTcpLinks();
    void DropUdpMembers();
    // Passes at most this many more messages from senders to receivers and holds the rest
    // back (-1: no limit). PassHeld delivers what was held, DropHeld forgets it.
    void SetPassLimit(int64_t n) { m_passLimit = n; }
    void PassHeld();
    size_t HeldCount();
    void DropHeld();
    // Messages passed from senders to receivers so far.
    uint64_t BlocksPassed() const { return m_passed.load(); }

    // What joined so far: (channel, "udp-sender" | "tcp-sender" | "udp-receiver" | "tcp-receiver").
    std::vector<std::pair<uint32_t, std::string>> Joins();
    // Members now present for a channel (0..2).
    int Members(uint32_t channel);
    uint64_t MessagesBridged() const { return m_bridged.load(); }

    struct Member;

private:
    void Sweep(std::vector<pollfd>& fds) override;
    void OnDatagram(const std::string& d, uint32_t ip, uint16_t port) override;
    bool Acceptable(uint32_t type, uint32_t len) override;
    void OnValidated(int fd, uint32_t type, const std::string& data, const std::string& rest) override;
    void OnTcpBytes(int fd, const char* data, size_t n) override;
    void OnTcpClosed(int fd) override;
    void AfterPoll(bool) override;
    void Deliver(Member& from, const std::string& message);
    void Flush(Member& m);
    void Retransmit();
    void SendPacket(Member& m, const std::string& packet);
    // The acknowledgements due after a batch of arrivals.
    void SendAcks();
    std::string m_scratch;
    std::vector<std::pair<Member*, std::string>> m_ready;  // whole messages of this round
    void SendUdp(const std::string& d, uint32_t ip, uint16_t port);
    Member* Peer(const Member& m);

    const Numbers m_numbers;
    std::atomic<bool> m_udpSilent{false}, m_tcpRefused{false}, m_dropTcp{false}, m_dropUdp{false};
    std::atomic<uint64_t> m_bridged{0}, m_passed{0};
    std::atomic<int64_t> m_passLimit{-1};
    uint32_t m_nextId = 0x5000;
    std::vector<std::unique_ptr<Member>> m_members;
    // Messages for a side not present yet: (channel, for the sender) -> messages.
    std::map<std::pair<uint32_t, bool>, std::vector<std::string>> m_waiting;
    void Joined(Member& m);
    std::vector<std::pair<uint32_t, std::string>> m_held;  // channel, message
    std::atomic<bool> m_passHeld{false};
    std::vector<std::pair<uint32_t, std::string>> m_joins;
};

}  // namespace mcurelay
