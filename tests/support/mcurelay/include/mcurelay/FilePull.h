#pragma once
// The receiving end of a file channel for tests that link mcuchan: once its receiver is
// connected it asks for the file block after block (u32 position, u32 length of 65,536,
// little-endian) and keeps what arrives.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "mcuchan/FileChannel.h"

namespace mcurelay {

class FilePull : public CFileChannel, public IFileReceiverNotify {
public:
    FilePull(uint32_t id, size_t size) : CFileChannel(id), size(size) {}
    ~FilePull() override {
        if (receiver) receiver->Release();
        ReleaseConnections();
    }
    const size_t size;
    IFileReceiver* receiver = nullptr;
    std::atomic<bool> connected{false};
    std::atomic<uint32_t> peer{0};

    void OnFileChannelDataFromReceiver(const char*, int) override {}
    void OnFileReceiverNotifyConnected(uint32_t ip) override {
        peer = ip;
        connected = true;
        Ask(0);
    }
    void OnFileReceiverNotifyReceivedFrame(const char* d, int len) override {
        if (len < 8) return;
        uint32_t next;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_got.append(d + 8, size_t(len - 8));
            next = uint32_t(m_got.size());
        }
        if (next < size) Ask(next);
    }
    bool Done() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_got.size() >= size;
    }
    std::string Got() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_got;
    }

private:
    void Ask(uint32_t pos) {
        char r[8];
        const uint32_t n = 65536;
        for (int i = 0; i < 4; ++i) {
            r[i] = char(pos >> (8 * i));
            r[4 + i] = char(n >> (8 * i));
        }
        OnFileChannelData(r, 8);
    }
    std::mutex m_lock;
    std::string m_got;
};

}  // namespace mcurelay
