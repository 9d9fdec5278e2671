#pragma once
// The owner's thread (a test dispatcher), a test clock, temporary folders and recorders of
// what links and sessions report.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ServerStore.h"
#include "qzbase/CmdPacket.h"
#include "qzbase/QZText.h"
#include "qzbase/ServerTime.h"
#include "testdispatch/TestDispatch.h"
#include "testfiles/TestFiles.h"
#include "xferlib/SRVLINKFile.h"

namespace xfertest {

using namespace std::chrono_literals;

class TestClock : public QZ_Base::ITimestampSource {
public:
    uint32_t Now() override { return m_now.load(); }
    // Moves past the link's check period and wakes every link's sender.
    void Step(uint32_t ms = 1001) {
        m_now += ms;
        SRVLINKFile::WakeAll();
    }

private:
    std::atomic<uint32_t> m_now{1000000};
};

// Waits for a condition that the code under test brings about; never for a time-out of
// the code itself.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return pred();
        std::this_thread::yield();
    }
    return true;
}

using testfiles::ReadFile;
using testfiles::WriteFile;

inline std::string Pattern(size_t n, uint32_t seed = 3) { return testfiles::Pattern(n, seed); }

class TempDir : public testfiles::TempDir {
public:
    TempDir() : testfiles::TempDir("xferlib") {}
};

// Installs the dispatcher and the clock for a test.
class XferTest : public ::testing::Test {
protected:
    void SetUp() override {
        loop.Install();
        QZ_Base::SetTimestampSource(&clock);
    }
    void TearDown() override {
        loop.Flush();
        // Links free themselves on their target's thread; give them the chance to.
        EXPECT_TRUE(WaitFor([&] {
            loop.Flush();
            return SRVLINKFile::LiveLinks() == 0;
        })) << "links left alive";
        QZ_Base::SetTimestampSource(nullptr);
    }
    testdispatch::Loop loop;
    TestClock clock;
};

struct Ended {
    uint32_t channel;
    bool completed;
    uint32_t code;
};

// The manager's side: records every end, on the owner's thread.
class Manager : public CUploadSessionNotify, public CDownloadSessionNotify {
public:
    void OnUploadSessionEnded(uint32_t ch, bool completed, uint32_t code) override { Add({ch, completed, code}); }
    void OnDownloadSessionEnded(uint32_t ch, bool completed, uint32_t code) override { Add({ch, completed, code}); }
    std::vector<Ended> Ends() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_ends;
    }
    bool WaitEnds(size_t n) {
        return WaitFor([&] {
            std::lock_guard<std::mutex> g(m_lock);
            return m_ends.size() >= n;
        });
    }

private:
    void Add(const Ended& e) {
        std::lock_guard<std::mutex> g(m_lock);
        m_ends.push_back(e);
    }
    std::mutex m_lock;
    std::vector<Ended> m_ends;
};

}  // namespace xfertest
