/*
 * Keeps a small record file with the number of bytes a transfer has reached, so that a later run
 * can go on from there. The record holds the count, two words from the caller and the save path in
 * UTF-8, padded with zeros. SetBkSavePath has to come before Connect, which returns the stored
 * count only if words and path match. OnProgress then rewrites the count and OnFinish removes the
 * file. Both public classes forward to CResumeFile.
 */
#include "diskio/ResumeRecord.h"

#include <unistd.h>

#include <cstring>

#include "diskio/BlockFormat.h"
#include "diskio/DiskIO.h"
#include "qzbase/QZText.h"

namespace diskio {

class CResumeFile {
public:
    void SetSavePath(const std::u16string& savePath, uint32_t w1, uint32_t w2) {
        m_savePath = QZ_Base::UnicodeToUtf8(savePath);
        m_word1 = w1;
        m_word2 = w2;
    }

    // False when the record can neither be opened nor created.
    bool Connect(const std::u16string& recordPath, uint32_t& bytes) {
        bytes = 0;
        m_io.Close();
        // The path has to leave room for a closing zero and contain none itself. One that does not
        // fit is stored as empty and starts from 0 on each Connect.
        const bool fits = m_savePath.size() < size_t(kRecordPathSize) && m_savePath.find('\0') == std::string::npos;
        if (m_io.Open(recordPath, "r+b")) {
            char rec[kRecordSize] = {};
            const bool whole = m_io.Seek(0, SEEK_SET) == 0 && m_io.Read(rec, kRecordSize) == uint32_t(kRecordSize);
            const char* stored = rec + 12;
            // Bounded, since a damaged record may have no closing zero.
            const size_t storedLen = strnlen(stored, kRecordPathSize);
            // With no save path set, any properly ended stored path is accepted.
            const bool pathOk = storedLen < size_t(kRecordPathSize) &&
                                (m_savePath.empty() || std::string(stored, storedLen) == m_savePath);
            // A stored count of 500 comes back as 500 if all of this holds; one differing word is
            // enough to leave it at 0.
            if (whole && fits && pathOk && GetLE32(rec + 4) == m_word1 && GetLE32(rec + 8) == m_word2)
                bytes = GetLE32(rec);
        } else if (!m_io.Open(recordPath, "w+b")) {
            return false;
        }
        // Written anew even after a match, so a record that did not match now belongs to this
        // transfer with count 0.
        char rec[kRecordSize] = {};
        PutLE32(rec, bytes);
        PutLE32(rec + 4, m_word1);
        PutLE32(rec + 8, m_word2);
        if (fits) std::memcpy(rec + 12, m_savePath.data(), m_savePath.size());
        // The seek is also what C stdio requires between reading and writing the same stream.
        if (m_io.Seek(0, SEEK_SET) != 0 || m_io.Write(rec, kRecordSize) != uint32_t(kRecordSize)) {
            m_io.Close();
            bytes = 0;
            return false;
        }
        m_path = recordPath;
        m_open = true;
        return true;
    }

    void Progress(uint32_t bytes) {
        if (!m_open) return;
        char b[4];
        PutLE32(b, bytes);
        // Only the count at the front changes; the words and the path behind it stay.
        if (m_io.Seek(0, SEEK_SET) == 0) m_io.Write(b, 4);
    }

    void Finish() {
        // Zeroed while the file is still open: should the unlink fail, the record left behind says
        // to start over.
        Progress(0);
        m_io.Close();
        if (m_open) unlink(QZ_Base::UnicodeToUtf8(m_path).c_str());
        m_open = false;
    }

    void Close() {
        m_io.Close();
        m_open = false;
    }
    bool IsOpen() const { return m_open; }

private:
    CDiskIO m_io;
    std::u16string m_path;
    std::string m_savePath;
    uint32_t m_word1 = 0;
    uint32_t m_word2 = 0;
    bool m_open = false;
};

}  // namespace diskio

using diskio::CResumeFile;

CFileBKWriter::CFileBKWriter() : m_file(std::make_unique<CResumeFile>()) {}
CFileBKWriter::~CFileBKWriter() = default;
void CFileBKWriter::SetBkSavePath(const std::u16string& p, uint32_t w1, uint32_t w2) { m_file->SetSavePath(p, w1, w2); }
uint32_t CFileBKWriter::Connect(const std::u16string& recordPath) {
    // The result is dropped, so 0 means either a fresh start or a record that could not be set up.
    uint32_t bytes = 0;
    m_file->Connect(recordPath, bytes);
    return bytes;
}
void CFileBKWriter::OnProgress(uint32_t bytes) { m_file->Progress(bytes); }
void CFileBKWriter::OnFinish() { m_file->Finish(); }
void CFileBKWriter::ReleaseConnections() {
    if (m_file->IsOpen()) m_file->Close();
}
bool CFileBKWriter::IsOpen() const { return m_file->IsOpen(); }

COffFileBKWriter::COffFileBKWriter() : m_file(std::make_unique<CResumeFile>()) {}
COffFileBKWriter::~COffFileBKWriter() = default;
void COffFileBKWriter::SetBkSavePath(const std::u16string& p, uint32_t w1, uint32_t w2) {
    m_file->SetSavePath(p, w1, w2);
}
bool COffFileBKWriter::Connect(const std::u16string& recordPath, uint32_t& bytes) {
    return m_file->Connect(recordPath, bytes);
}
void COffFileBKWriter::OnProgress(uint32_t bytes) { m_file->Progress(bytes); }
void COffFileBKWriter::OnFinish() { m_file->Finish(); }
void COffFileBKWriter::ReleaseConnection() { m_file->Close(); }
