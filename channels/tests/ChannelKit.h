#pragma once
// What the channel tests share: a manual clock behind the library's timestamps, waiting for a
// condition, big-endian words, and a local relay group with its peer-to-peer object.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mcuchan/DesktopChannel.h"
#include "mcuchan/FileRelay.h"
#include "mcuchan/LocalMcuManager.h"
#include "mcuchan/MediaRelay.h"
#include "mcuchan/P2P.h"
#include "mcurelay/McuRelay.h"
#include "mcurelay/P2PStub.h"
#include "qzbase/ServerTime.h"

namespace chankit {

using mcurelay::Loopback;

class ManualClock : public QZ_Base::ITimestampSource {
public:
    ManualClock() { QZ_Base::SetTimestampSource(this); }
    ~ManualClock() override { QZ_Base::SetTimestampSource(nullptr); }
    uint32_t Now() override {
        if (!real) return now.load();
        return now.load() + uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start).count());
    }
    // Runs on with real time from here (retransmissions of the reliable-UDP sessions).
    void FollowRealTime() {
        start = std::chrono::steady_clock::now();
        real = true;
    }
    std::atomic<uint32_t> now{7000000};
    std::atomic<bool> real{false};
    std::chrono::steady_clock::time_point start;
};

inline bool Eventually(const std::function<bool()>& cond, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

inline std::string Be(std::initializer_list<uint32_t> words) {
    std::string s;
    for (uint32_t w : words)
        for (int i = 3; i >= 0; --i) s.push_back(char(w >> (8 * i)));
    return s;
}
inline uint32_t Word(const std::string& s, size_t at) {
    const auto* u = reinterpret_cast<const uint8_t*>(s.data() + at);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
}

// A TCP connection to 127.0.0.1:port, or -1.
inline int ConnectTcp(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(Loopback());
    s.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&s), sizeof s) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Bytes until the peer closes or `n` arrived; empty on a close without data.
inline std::string ReadTcp(int fd, size_t n, int ms = 3000) {
    std::string got;
    while (got.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) break;
        char buf[256];
        const ssize_t r = recv(fd, buf, sizeof buf, 0);
        if (r <= 0) break;
        got.append(buf, size_t(r));
    }
    return got;
}

struct ValidationCase {
    const char* what;
    std::string header;
    bool accepted;
};

// Each header on a fresh connection to `port`: an accepted one is answered with `answer` and
// makes `sinks` report one; a refused one is closed unanswered.
inline void ExpectValidations(uint16_t port, const std::vector<ValidationCase>& cases, const std::string& answer,
                              const std::function<int()>& sinks) {
    for (const auto& c : cases) {
        int fd = ConnectTcp(port);
        ASSERT_GE(fd, 0);
        send(fd, c.header.data(), c.header.size(), 0);
        const std::string got = ReadTcp(fd, answer.size());
        if (c.accepted) {
            EXPECT_EQ(got, answer) << c.what;
            EXPECT_TRUE(Eventually([&] { return sinks() == 1; })) << c.what;
        } else {
            EXPECT_EQ(got, "") << c.what;
        }
        close(fd);
    }
}

struct Group {
    mcurelay::P2PStub notify;
    CLocalMCUManager* manager = dynamic_cast<CLocalMCUManager*>(CreateLocalMcuMgr(0));
    CMTP2P* p2p = nullptr;
    explicit Group(uint32_t user) : notify(user) {
        if (!manager) return;
        p2p = static_cast<CMTP2P*>(CreateP2P(notify, manager));
        notify.own = {Loopback(), Loopback(), Port(), Port(), 0, false};
    }
    ~Group() {
        if (p2p) p2p->Release();
        if (manager) manager->Release();
    }
    uint16_t Port() const { return manager->GetUdpPort(); }
    std::shared_ptr<CLocalMCUFile> Relay() const { return manager->FileRelay(); }
    std::shared_ptr<CLocalMCUAudio> Audio() const { return manager->AudioRelay(); }
    std::shared_ptr<CLocalMCUVideo> Video() const { return manager->VideoRelay(); }
    std::shared_ptr<CLocalMCUDesktop> Desktop() const { return manager->DesktopRelay(); }
};

}  // namespace chankit
