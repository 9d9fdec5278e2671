/*
 * Lets the block tests play the other side of a transfer by hand. Req and Block build the
 * messages, and the recording classes override the callbacks to store what a reader or writer
 * sends, without passing it on. A test pushes one message in, looks at the recorded blocks or
 * requests and decides what to push next. SparseFile supplies files of large sizes without writing
 * their contents.
 */
#pragma once
// Temporary folders, file contents and recording readers and writers for the block tests.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "diskio/BlockFormat.h"
#include "diskio/FileReader.h"
#include "diskio/FileWriter.h"
#include "qzbase/QZText.h"
#include "testfiles/TestFiles.h"

namespace disktest {

using testfiles::Pattern;
using testfiles::ReadFile;
using testfiles::WriteFile;

class TempDir : public testfiles::TempDir {
public:
    TempDir() : testfiles::TempDir("diskio") {}
};

// A sparse file of the given size.
inline bool SparseFile(const std::string& path, uint64_t size) {
    // O_TRUNC drops old contents, so after ftruncate the whole file reads as zeros.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    return ok;
}

inline std::string Req(uint32_t pos, uint32_t len) {
    const std::vector<char> r = diskio::MakeRequest(pos, len);
    // Built from iterators because the message contains zero bytes, at which a C string would end.
    return std::string(r.begin(), r.end());
}

// `len` is not checked against the data, so bad blocks can be made too: Block(0, 5, "abc")
// announces five bytes and carries three, which an open writer answers with kFailed.
inline std::string Block(uint32_t pos, uint32_t len, const std::string& data) {
    std::string b(8, '\0');
    diskio::PutLE32(&b[0], pos);
    diskio::PutLE32(&b[4], len);
    return b + data;
}

struct Sent {
    uint32_t pos;
    uint32_t len;
    std::string data;
};

// A reader that keeps what it sends.
class RecordingReader : public CFileReader {
public:
    std::vector<Sent> sent;
    std::vector<uint64_t> progress;
    // A counter and not a flag, so that a finish signalled twice shows up.
    int finished = 0;
    void OnFileSendSessionFinished() override { ++finished; }
    void OnFileSendSessionSendData(const char* m, int n) override {
        // The bytes are copied, since the reader uses the same buffer for its next block.
        sent.push_back({diskio::GetLE32(m), diskio::GetLE32(m + 4), std::string(m + 8, n - 8)});
    }
    void OnFileSendSessionProgress(uint64_t p) override { progress.push_back(p); }
    bool Ask(uint32_t pos, uint32_t len) {
        const std::string r = Req(pos, len);
        // False when no block was sent, for instance at or past the end of the file.
        return PushReceivedData(r.data(), static_cast<int>(r.size()));
    }
};

class RecordingOffReader : public COffFileReader {
public:
    std::vector<Sent> sent;
    int finished = 0;
    void OnOffSendData(const char* m, int n, uint32_t pos, uint32_t count) override {
        // The position and count arguments have to repeat what the message header says.
        EXPECT_EQ(diskio::GetLE32(m), pos);
        EXPECT_EQ(diskio::GetLE32(m + 4), count);
        sent.push_back({pos, count, std::string(m + 8, n - 8)});
    }
    void OnOffSendProgress(uint64_t) override {}
    void OnOffSendFinished() override { ++finished; }
};

class RecordingWriter : public CFileWriter {
public:
    std::vector<std::pair<uint32_t, uint32_t>> requests;
    std::vector<uint64_t> progress;
    int finished = 0;
    void OnFileRecvSessionSendData(const char* m, int n) override {
        // ASSERT_EQ returns from the callback on a mismatch, so the header of a message that is
        // too short is never read.
        ASSERT_EQ(n, 8);
        requests.emplace_back(diskio::GetLE32(m), diskio::GetLE32(m + 4));
    }
    void OnFileRecvSessionFinished() override { ++finished; }
    void OnFileRecvSessionProgress(uint64_t p) override { progress.push_back(p); }
    // With auto-continue on, the follow-up requests are already in `requests` when this returns,
    // as they are sent from within the push.
    diskio::WriteResult Give(const std::string& block) { return PushReceivedData(block.data(), static_cast<int>(block.size())); }
};

class RecordingOffWriter : public COffFileWriter {
public:
    std::vector<std::pair<uint32_t, uint32_t>> requests;
    std::vector<uint64_t> progress;
    int finished = 0;
    void OnOffRecvSendData(const char* m, int n, uint32_t pos, uint32_t count) override {
        ASSERT_EQ(n, 8);
        // EXPECT_EQ goes on after a mismatch, so the request is still recorded.
        EXPECT_EQ(diskio::GetLE32(m), pos);
        EXPECT_EQ(diskio::GetLE32(m + 4), count);
        requests.emplace_back(pos, count);
    }
    void OnOffRecvProgress(uint64_t p) override { progress.push_back(p); }
    void OnOffRecvFinished() override { ++finished; }
    // The default count of 0 makes the writer take position and length from the block's header;
    // other values test the comparison with it.
    diskio::WriteResult Give(const std::string& block, uint32_t pos = 0, uint32_t count = 0) {
        return PushReceivedData(block.data(), static_cast<int>(block.size()), pos, count);
    }
};

}  // namespace disktest
