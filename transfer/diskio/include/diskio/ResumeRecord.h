#pragma once
// The resume record beside a partial file: 272 bytes, little-endian.
//   0  u32  bytes received so far
//   4  u32  identity word 1 (the low half of the file size in the callers)
//   8  u32  identity word 2 (the high half of the size, or the file's time)
//  12  260  save path of the partial file, UTF-8, NUL-terminated, zero-filled
// A count is resumed only when the stored path and both words match. A save path whose
// UTF-8 form does not fit the field (259 bytes and its NUL) is never resumed: a cut path
// could match another file's.
#include <cstdint>
#include <memory>
#include <string>

namespace diskio {
class CResumeFile;
inline constexpr int kRecordSize = 272;
inline constexpr int kRecordPathSize = 260;
}  // namespace diskio

class CFileBKWriter {
public:
    CFileBKWriter();
    virtual ~CFileBKWriter();
    CFileBKWriter(const CFileBKWriter&) = delete;
    CFileBKWriter& operator=(const CFileBKWriter&) = delete;

    void SetBkSavePath(const std::u16string& savePath, uint32_t word1, uint32_t word2);
    // The resumable byte count (0: start again); the record is (re)written for this save
    // path and identity.
    uint32_t Connect(const std::u16string& recordPath);
    void OnProgress(uint32_t bytes);
    // Count 0, then the record is closed and deleted.
    void OnFinish();
    void ReleaseConnections();
    bool IsOpen() const;

private:
    std::unique_ptr<diskio::CResumeFile> m_file;
};

class COffFileBKWriter {
public:
    COffFileBKWriter();
    virtual ~COffFileBKWriter();
    COffFileBKWriter(const COffFileBKWriter&) = delete;
    COffFileBKWriter& operator=(const COffFileBKWriter&) = delete;

    void SetBkSavePath(const std::u16string& savePath, uint32_t word1, uint32_t word2);
    bool Connect(const std::u16string& recordPath, uint32_t& bytes);
    void OnProgress(uint32_t bytes);
    void OnFinish();
    void ReleaseConnection();

private:
    std::unique_ptr<diskio::CResumeFile> m_file;
};
