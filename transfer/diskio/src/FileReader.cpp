/*
 * Answers block requests from a file. A request goes to the reader's CMappedFile, which builds the
 * block message; the reader then reports progress, hands the message to its send callback and, if
 * the block reached the end of the file, signals the finish. Nothing is sent unasked: the caller
 * connects first and then pushes in the requests as they arrive.
 */
#include "diskio/FileReader.h"

#include "MappedFile.h"
#include "diskio/BlockFormat.h"

using diskio::CMappedFile;

CFileReader::CFileReader() : m_file(std::make_unique<CMappedFile>()) {}
// Defined here, where CMappedFile is complete, as the unique_ptr needs for deleting it.
CFileReader::~CFileReader() = default;

bool CFileReader::Connect(const std::u16string& path) { return m_file->Open(path); }
void CFileReader::ReleaseConnection() { m_file->Close(); }
uint64_t CFileReader::GetFileLength() { return m_file->Size(); }
std::u16string CFileReader::GetFileName() { return m_file->Name(); }
int CFileReader::GetState() const { return m_file->State(); }
bool CFileReader::IsOpen() const { return m_file->IsOpen(); }

bool CFileReader::PushReceivedData(const char* message, int length) {
    uint32_t position = 0, count = 0;
    if (!diskio::ReadHeader(message, length, position, count)) return false;
    // The block buffer is kept from one request to the next.
    std::vector<char>& block = m_block;
    uint32_t n = 0;
    const auto r = m_file->Serve(position, count, block, n);
    // After kEnd the file is closed, as it is after a failed mapping. A refused length leaves it
    // open, so a later request can still be answered.
    if (r == CMappedFile::Result::kEnd || r == CMappedFile::Result::kRefused) return false;
    // Progress comes before the data goes out and already counts this block. It uses the length
    // served, not the one asked for: position 10 with count 16 brings 6 bytes and reports 16.
    OnFileSendSessionProgress(uint64_t(position) + n);
    OnFileSendSessionSendData(block.data(), static_cast<int>(block.size()));
    if (r == CMappedFile::Result::kFinished) OnFileSendSessionFinished();
    return true;
}

COffFileReader::COffFileReader() : m_file(std::make_unique<CMappedFile>()) {}
COffFileReader::~COffFileReader() = default;

bool COffFileReader::Connect(const std::u16string& path) { return m_file->Open(path); }
void COffFileReader::ReleaseConnection() { m_file->Close(); }
uint64_t COffFileReader::GetFileSize() { return m_file->Size(); }
std::u16string COffFileReader::GetFileName() { return m_file->Name(); }
int COffFileReader::GetState() const { return m_file->State(); }
bool COffFileReader::IsOpen() const { return m_file->IsOpen(); }

bool COffFileReader::PushSendData(const char* message, int length, uint32_t position, uint32_t count) {
    // With a nonzero count the arguments are the request and the message is not looked at.
    if (count == 0 && !diskio::ReadHeader(message, length, position, count)) return false;
    // The block buffer is kept from one request to the next.
    std::vector<char>& block = m_block;
    uint32_t n = 0;
    const auto r = m_file->Serve(position, count, block, n);
    if (r == CMappedFile::Result::kEnd || r == CMappedFile::Result::kRefused) return false;
    OnOffSendProgress(uint64_t(position) + n);
    // The pointer leads into m_block, which the next request overwrites.
    OnOffSendData(block.data(), static_cast<int>(block.size()), position, n);
    if (r == CMappedFile::Result::kFinished) OnOffSendFinished();
    return true;
}
