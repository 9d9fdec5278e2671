#pragma once
// What the channel tests share: a manual clock behind the library's timestamps, waiting for a
// condition, big-endian words, and a local relay group with its peer-to-peer object.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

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
};

}  // namespace chankit
