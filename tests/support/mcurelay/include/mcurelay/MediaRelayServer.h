#pragma once
// A media relay server's audio and video sides on 127.0.0.1, UDP and TCP on one port.
// Sources (senders) connect per channel and are told to send while any receiver of their
// channel is active; receivers connect with the 28-byte form (or TCP validation 3 / 8) and
// start or stop; every frame of a source goes to every active receiver of its channel. Video
// runs over a reliable-UDP session per UDP member; a receiver's key-frame request goes back
// to the channel's sources.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mcurelay/RelayServer.h"

namespace mcurelay {

class MediaRelayServer : public RelayServerBase {
public:
    MediaRelayServer();
    ~MediaRelayServer() override;

    // Members now present: kind 0 audio / 1 video.
    int Sources(int kind, uint32_t channel);
    int Receivers(int kind, uint32_t channel, bool activeOnly = false);
    // Frames taken from sources and copies handed to receivers, per kind.
    uint64_t FramesIn(int kind) const { return m_in[kind & 1].load(); }
    uint64_t FramesOut(int kind) const { return m_out[kind & 1].load(); }
    uint64_t KeyFrameRequests() const { return m_keyRequests.load(); }
    // The last connect datagram or validation data of a receiver, as received.
    std::string LastReceiverConnect();
    // Tell (send / do-not-send) messages sent to sources so far.
    std::vector<std::string> Tells();

    struct Member;

private:
    void Sweep(std::vector<pollfd>& fds) override;
    void OnDatagram(const std::string& d, uint32_t ip, uint16_t port) override;
    bool Acceptable(uint32_t type, uint32_t len) override;
    void OnValidated(int fd, uint32_t type, const std::string& data, const std::string& rest) override;
    void OnTcpBytes(int fd, const char* data, size_t n) override;
    void OnTcpClosed(int fd) override;
    void AfterPoll(bool resendDue) override;
    void OnTcpFrame(Member& m, const std::string& f);
    void Forward(Member& from, const std::string& frame);
    void KeyFrameToSources(int kind, uint32_t channel);
    void Retell(int kind, uint32_t channel);
    void Tell(Member& source);
    void SendSession(Member& m, bool resend);

    std::atomic<uint64_t> m_in[2] = {0, 0}, m_out[2] = {0, 0};
    std::atomic<uint64_t> m_keyRequests{0};
    uint32_t m_nextId = 0x7000;
    std::vector<std::unique_ptr<Member>> m_members;
    std::string m_lastConnect;
    std::vector<std::string> m_tells;
};

}  // namespace mcurelay
