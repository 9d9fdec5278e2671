// The input path: the gate, the translation into events, and bad input.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "Host.h"
#include "rctlfakes/RctlFakes.h"

using namespace rctl;
using qztest::CHostChannels;
using qztest::CRecordingInjector;
using qztest::CSyntheticScreen;

namespace {

InputEvent Motion(int x, int y) { return {InputEvent::Motion, x, y, 0, 0, false}; }
InputEvent Button(int b, bool down) { return {InputEvent::Button, 0, 0, b, 0, down}; }
InputEvent Key(uint32_t sym, bool down) { return {InputEvent::Key, 0, 0, 0, sym, down}; }

void Send(IWinVNCImpl* host, const Bytes& b) { host->OnWmData(b.data(), int(b.size())); }

// A hostile viewer floods key presses (keysym = a running number) from its own thread while
// the test opens and closes the gate. Every injected press must have been sent while the
// gate was open, in order; none may come before the first opening or after a closing
// returned. The only other events are the closings' letting go of keys still held.
TEST(HostInputGate, InjectsOnlyWhileTheGateIsOpen) {
    CSyntheticScreen screen(64, 64);
    CHostChannels channels;
    CRecordingInjector rec;
    IWinVNCImpl* host = CreateHost(&channels, screen.Source(), rec.Injector());
    ASSERT_NE(host, nullptr);

    std::atomic<uint32_t> started{0}, delivered{0};
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        for (uint32_t seq = 0; !stop; ++seq) {
            started = seq + 1;
            Send(host, MakeKey(seq, true));
            delivered = seq + 1;
        }
    });
    auto waitDelivered = [&](uint32_t n) {
        while (delivered < n) std::this_thread::yield();
    };

    struct Window {
        uint32_t from, to;  // sequence numbers sent while the gate was open lie in [from, to)
    };
    std::vector<Window> windows;
    waitDelivered(200);
    EXPECT_EQ(rec.Count(), 0u) << "the gate is closed from the start";
    size_t closedCount = 0;
    for (int cycle = 0; cycle < 25; ++cycle) {
        EXPECT_EQ(rec.Count(), closedCount) << "events arrived while the gate was closed";
        const uint32_t from = delivered;  // everything before this was handled while closed
        host->EnableInput(true);
        ASSERT_TRUE(rec.WaitFor(closedCount + 20));
        host->EnableInput(false);
        const uint32_t to = started;  // everything from here on starts after the closing
        windows.push_back({from, to});
        closedCount = rec.Count();
        waitDelivered(to + 100);
    }
    stop = true;
    flood.join();
    EXPECT_EQ(rec.Count(), closedCount);
    host->Release();
    EXPECT_EQ(rec.Count(), closedCount) << "nothing after the host was released";

    const auto events = rec.Events();
    uint32_t last = 0;
    size_t w = 0, presses = 0;
    std::set<uint32_t> held;
    for (const InputEvent& e : events) {
        ASSERT_EQ(e.type, InputEvent::Key);
        const uint32_t seq = e.keysym;
        if (!e.down) {
            EXPECT_EQ(held.erase(seq), 1u) << seq << " let go but not held";
            continue;
        }
        held.insert(seq);
        if (presses++) {
            ASSERT_GT(seq, last) << "out of order";
        }
        last = seq;
        while (w < windows.size() && seq >= windows[w].to) ++w;
        ASSERT_LT(w, windows.size()) << seq << " was sent after the last closing";
        ASSERT_GE(seq, windows[w].from) << seq << " was sent while the gate was closed";
    }
    EXPECT_GE(presses, 25u * 20);
}

class HostInput : public ::testing::Test {
protected:
    HostInput() : screen(100, 80) {
        host = new CHost(&channels, screen.Source(), rec.Injector(), {}, /*runThreads=*/false);
        host->StartSend();
        host->CaptureStep(std::chrono::steady_clock::now());  // learns the screen size
        host->EnableInput(true);
    }
    ~HostInput() override {
        if (host) host->Release();
    }

    std::vector<InputEvent> Inject(const std::vector<Bytes>& msgs) {
        for (auto& m : msgs) Send(host, m);
        host->InjectQueued();
        return rec.Events();
    }

    CSyntheticScreen screen;
    CHostChannels channels;
    CRecordingInjector rec;
    CHost* host;
};

TEST_F(HostInput, PointerAndKeysBecomeEvents) {
    const auto events = Inject({
        MakePointer(10, 20, 0),
        MakePointer(11, 21, 1),       // left down
        MakePointer(12, 22, 1 | 4),   // right down too
        MakePointer(12, 22, 0),       // both up
        MakePointer(500, 500, 0, 2),  // off the screen: kept on it; two clicks up the wheel
        MakePointer(5, 5, 0, 0, -1),  // one click left on the horizontal wheel
        MakeKey(0xFF0D, true),
        MakeKey(0xFF0D, false),
    });
    const std::vector<InputEvent> expected = {
        Motion(10, 20),
        Motion(11, 21), Button(1, true),
        Motion(12, 22), Button(3, true),
        Motion(12, 22), Button(1, false), Button(3, false),
        Motion(99, 79), Button(4, true), Button(4, false), Button(4, true), Button(4, false),
        Motion(5, 5), Button(6, true), Button(6, false),
        Key(0xFF0D, true), Key(0xFF0D, false),
    };
    EXPECT_EQ(events, expected);
}

TEST_F(HostInput, ClosingTheGateLetsGoOfWhatIsHeld) {
    Inject({MakePointer(10, 10, 1 | 2), MakeKey(0xFFE3, true), MakeKey('a', true), MakeKey('a', false)});
    const size_t before = rec.Count();
    host->EnableInput(false);
    auto events = rec.Events();
    ASSERT_EQ(events.size(), before + 3);
    EXPECT_EQ(events[before], Key(0xFFE3, false));
    EXPECT_EQ(events[before + 1], Button(1, false));
    EXPECT_EQ(events[before + 2], Button(2, false));
    host->EnableInput(false);
    EXPECT_EQ(rec.Count(), before + 3) << "closing a closed gate does nothing";

    // Reopened, the host starts from nothing held: letting go of the buttons is not repeated.
    host->EnableInput(true);
    events = Inject({MakePointer(11, 11, 0), MakeKey('b', true)});
    ASSERT_EQ(events.size(), before + 5);
    EXPECT_EQ(events[before + 3], Motion(11, 11));
    host->Release();  // a release lets go as well
    host = nullptr;
    EXPECT_EQ(rec.Events().back(), Key('b', false));
}

TEST_F(HostInput, MalformedInputIsDropped) {
    Bytes pointer = MakePointer(1, 2, 1), key = MakeKey(0x61, true);
    auto cut = [](Bytes b, size_t n) { b.resize(n); return b; };
    auto with = [](Bytes b, size_t at, uint8_t v) { b[at] = v; return b; };
    auto longer = [](Bytes b) { b.push_back(0); return b; };
    const Bytes bad[] = {
        {},
        cut(pointer, 1),
        cut(pointer, 8),
        longer(pointer),
        with(pointer, 0, 0x7F),          // unknown type
        with(pointer, 1, kVersion + 1),  // unknown version
        with(pointer, 6, 0x08),          // a button that does not exist
        cut(key, 6),
        with(key, 6, 2),
        MakeUpdateRequest(true),          // a picture-channel message on the input channel
        MakeQuality(3),
    };
    EXPECT_TRUE(Inject(std::vector<Bytes>(std::begin(bad), std::end(bad))).empty());
    host->OnWmData(nullptr, 9);
    host->OnWmData(pointer.data(), -1);
    EXPECT_EQ(host->Quality(), kQualityNormal);
    EXPECT_EQ(Inject({pointer}).size(), 2u) << "a good message after the bad ones still works";
}

TEST_F(HostInput, QualityRequestsArriveEvenWithTheGateClosed) {
    host->EnableInput(false);
    Send(host, MakeQuality(kQualityHigh));
    EXPECT_EQ(host->Quality(), kQualityHigh);
    host->SetQualityLevel(7);  // no such level
    EXPECT_EQ(host->Quality(), kQualityHigh);
    host->SetQualityLevel(kQualityLow);
    EXPECT_EQ(host->Quality(), kQualityLow);
    EXPECT_TRUE(Inject({MakePointer(1, 1, 1)}).empty());
}

// Stores and restores one environment variable.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : m_name(name) {
        if (const char* old = getenv(name)) m_old = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvVar() {
        if (m_old) setenv(m_name, m_old->c_str(), 1);
        else unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(HostFactory, NoHostWithoutAnXDisplay) {
    CHostChannels channels;
    {
        EnvVar display("DISPLAY", nullptr);
        EXPECT_EQ(CreateWinVNCImpl(&channels), nullptr);
    }
    {
        EnvVar display("DISPLAY", ":64999");  // nothing listens there
        EXPECT_EQ(CreateWinVNCImpl(&channels), nullptr);
    }
    {
        EnvVar display("DISPLAY", ":0");
        EnvVar session("XDG_SESSION_TYPE", "wayland");
        EXPECT_EQ(CreateWinVNCImpl(&channels), nullptr);
    }
    EXPECT_EQ(CreateWinVNCImpl(nullptr), nullptr);
    EXPECT_EQ(CreateXCapture(":64999"), nullptr);
    EXPECT_EQ(CreateXInjector(":64999"), nullptr);
}

}  // namespace
