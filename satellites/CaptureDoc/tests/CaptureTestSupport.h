#pragma once
// Stand-ins for the run's pieces that are not the point of a test: the process table,
// the starter and the hand-over record what they were asked; the clock runs a step in
// place of waiting.
#include <functional>

#include "ShellTestSupport.h"
#include "capturedoc/CaptureDoc.h"

namespace capturetest {

class FixedTable : public shellmenu::IProcessTable {
public:
    bool IsQzRunning() override { return running; }
    bool running = false;
};

class RecordingStarter : public capturedoc::IStarter {
public:
    bool Start(const std::string& path, const std::vector<std::string>& args) override {
        starts.push_back({path, args});
        return true;
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> starts;
};

class RecordingHandOver : public capturedoc::IHandOver {
public:
    bool Activate() override { ++activations; return true; }
    bool SignOn(const std::u16string& payload) override { payloads.push_back(payload); return true; }
    int activations = 0;
    std::vector<std::u16string> payloads;
};

class StepClock : public capturedoc::IClock {
public:
    void Wait(std::chrono::milliseconds ms) override {
        waited.push_back(ms);
        if (during) during();
    }
    std::vector<std::chrono::milliseconds> waited;
    std::function<void()> during;
};

class FixedDecoder : public capturedoc::IDecoder {
public:
    std::string Decode(const std::string& encoded) override { seen.push_back(encoded); return path; }
    std::string path;
    std::vector<std::string> seen;
};

inline std::string Base64(const std::string& in) {
    static const char t[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
        for (int s : {18, 12, 6, 0}) out += t[(v >> s) & 63];
    }
    if (i + 1 == in.size()) {
        uint32_t v = uint8_t(in[i]) << 16;
        out += t[(v >> 18) & 63];
        out += t[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
        for (int s : {18, 12, 6}) out += t[(v >> s) & 63];
        out += '=';
    }
    return out;
}

// The pieces of one in-process run, with the real channel and area reader.
struct Parts {
    FixedTable processes;
    shelltest::RecordingPrompter prompter;
    RecordingStarter starter;
    RecordingHandOver handOver;
    shellmenu::CCommandChannel channel;
    capturedoc::CShmAreaReader areas;
    StepClock clock;
    FixedDecoder decoder;
    capturedoc::Env env{processes, prompter, starter, handOver, channel, areas, clock, decoder, "", ""};
};

}  // namespace capturetest
