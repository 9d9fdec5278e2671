/*
 * Moves a memory buffer with block requests and block messages. CMemReader copies the data and
 * answers requests from its copy. CMemWriter allocates the full length in Connect and then
 * alternates between Run, which asks for the block at m_position, and PushReceivedData, which
 * checks and stores it and calls Run again until the buffer is full. CharArray is a separate owner
 * of a zeroed char array.
 */
#include "diskio/MemIO.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "diskio/BlockFormat.h"

using namespace diskio;

CMemReader::~CMemReader() = default;

bool CMemReader::Connect(const char* data, uint32_t length) {
    if (!data || length == 0) return false;
    m_data.assign(data, data + length);
    m_position = 0;
    m_ready = true;
    return true;
}

void CMemReader::ReleaseConnection() {
    m_data.clear();
    m_ready = false;
}

uint32_t CMemReader::GetMemLength() { return static_cast<uint32_t>(m_data.size()); }
const char* CMemReader::GetMemData() { return m_data.empty() ? nullptr : m_data.data(); }

bool CMemReader::PushReceivedData(const char* message, int length) {
    uint32_t pos = 0, count = 0;
    if (!ReadHeader(message, length, pos, count)) return false;
    if (pos >= m_data.size()) {
        m_ready = false;
        return false;
    }
    if (count == 0 || count > kBlockSize) return false;
    // pos is below the size here, so the subtraction cannot wrap. The block is not cut at a
    // multiple of the length: position 10 with count 16 brings 16 bytes if that many are left.
    const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(m_data.size() - pos));
    std::vector<char> block(kHeaderSize + n);
    PutLE32(block.data(), pos);
    PutLE32(block.data() + 4, n);
    std::memcpy(block.data() + kHeaderSize, m_data.data() + pos, n);
    OnMemSendData(block.data(), static_cast<int>(block.size()));
    m_position = pos + n;
    OnMemSendProgress(m_position);
    if (m_position >= m_data.size()) {
        // The data is kept, so a repeated request is still answered.
        m_ready = false;
        OnMemSendFinished();
    }
    return true;
}

CMemWriter::~CMemWriter() = default;

bool CMemWriter::Connect(uint32_t length) {
    if (length == 0) return false;
    // A length that memory cannot hold becomes a failed Connect, not an exception.
    try {
        m_data.assign(length, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_position = 0;
    m_ready = true;
    m_asked = false;
    return true;
}

void CMemWriter::ReleaseConnection() {
    m_data.clear();
    m_ready = false;
}

uint32_t CMemWriter::GetMemLength() { return static_cast<uint32_t>(m_data.size()); }
const char* CMemWriter::GetMemData() { return m_data.empty() ? nullptr : m_data.data(); }
bool CMemWriter::IsMemWriterReady() { return m_ready; }

void CMemWriter::Run() {
    if (!m_ready) return;
    // Set before the callback, because the answer may be pushed in while the callback still runs.
    m_asked = true;
    const std::vector<char> req = MakeRequest(m_position, kBlockSize);
    OnMemRecvSendData(req.data(), static_cast<int>(req.size()));
}

bool CMemWriter::PushReceivedData(const char* message, int length) {
    if (!m_ready) return false;
    uint32_t pos = 0, n = 0;
    // The sums are done in 64 bits: pos + n cannot wrap, and a message shorter than its header
    // gives a negative length that matches no n. The request may ask beyond the end, so the last
    // test keeps the copy inside the buffer.
    const bool ok = ReadHeader(message, length, pos, n) && m_asked && pos == m_position && n > 0 &&
                    n <= kBlockSize && int64_t(n) == int64_t(length) - kHeaderSize &&
                    uint64_t(pos) + n <= m_data.size();
    if (!ok) {
        // One bad block ends the receive; later ones are turned away until the next Connect.
        m_ready = false;
        return false;
    }
    std::memcpy(m_data.data() + pos, message + kHeaderSize, n);
    m_position = pos + n;
    m_asked = false;
    OnMemRecvProgress(m_position);
    if (m_position >= m_data.size()) {
        m_ready = false;
        OnMemRecvFinished();
    } else {
        // If answers arrive inside the send callback, the calls nest one level deeper per block.
        Run();
    }
    return true;
}

bool CharArray::CreateArray(int n) {
    // The old array goes first, so a failed call leaves the object empty.
    DelArray();
    if (n <= 0) return false;
    m_data = new (std::nothrow) char[n]();
    if (!m_data) return false;
    m_len = n;
    return true;
}

void CharArray::DelArray() {
    // A length above zero means that m_data is owned.
    if (m_len > 0) delete[] m_data;
    m_data = nullptr;
    m_len = 0;
}
