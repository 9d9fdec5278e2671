/*
 * Builds and reads binary packets, and holds the buffers and pointer list used to pool them. The
 * stream operators convert integers to network byte order around raw reads and writes, and strings
 * travel as a four-byte count followed by their bytes and a NUL. The writer grows its block
 * through Ensure before it stores anything; the reader checks the bytes left and gives zero or an
 * empty string when they run out. CBufferPool keeps spare CDataBuffer objects in a CListPtr under
 * a lock.
 */
#include "qzbase/DataPacket.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

// ---- CDataOutPacket ----

CDataOutPacket::ReallocFn CDataOutPacket::s_realloc = &std::realloc;

CDataOutPacket::CDataOutPacket(bool owns, int initialSize) : m_owns(owns) {
    if (initialSize > 0) {
        m_start = static_cast<char*>(std::malloc(static_cast<size_t>(initialSize)));
        if (m_start) m_capacity = static_cast<size_t>(initialSize);
    }
    m_cursor = m_start;
}

// Without m_owns the block stays allocated and must be freed elsewhere.
CDataOutPacket::~CDataOutPacket() {
    if (m_owns) std::free(m_start);
}

// Keeps the block and its capacity for reuse. This is also what clears a recorded allocation
// failure.
void CDataOutPacket::Reset() {
    m_cursor = m_start;
    m_failed = false;
}

// Moves the cursor without reserving room. If it passes the end of the block, the next write's
// Ensure enlarges the block to cover the gap.
char* CDataOutPacket::Skip(int n) {
    char* old = m_cursor;
    if (n > 0) m_cursor += n;
    return old;
}

char* CDataOutPacket::SetCursor(char* p) {
    char* old = m_cursor;
    m_cursor = p;
    return old;
}

// Makes room for need bytes at the cursor, growing to newCapacity or to used + need if that is
// larger. The block may move, so pointers into it from before a write may no longer hold.
bool CDataOutPacket::Ensure(size_t need, size_t newCapacity) {
    size_t used = static_cast<size_t>(m_cursor - m_start);
    // The test used <= m_capacity comes before the subtraction, which would wrap round if Skip had
    // moved the cursor past the end.
    if (m_start && used <= m_capacity && m_capacity - used >= need) return true;
    if (newCapacity < used + need) newCapacity = used + need;
    char* p = static_cast<char*>(s_realloc(m_start, newCapacity));
    if (!p) {
        // A failed realloc leaves the old block allocated, so it is freed here. Later writes start
        // again from an empty packet, while m_failed stays set to show that data was lost.
        std::free(m_start);
        m_start = m_cursor = nullptr;
        m_capacity = 0;
        m_failed = true;
        return false;
    }
    m_start = p;
    m_cursor = p + used;
    m_capacity = newCapacity;
    return true;
}

void CDataOutPacket::Write8(uint8_t v) {
    size_t used = static_cast<size_t>(m_cursor - m_start);
    // Doubling keeps repeated small writes from reallocating each time: with 10 bytes used and no
    // room left, the block grows to 22.
    if (!Ensure(1, 2 * used + 2)) return;
    *m_cursor++ = static_cast<char>(v);
}

// Stores the bytes as they lie in memory; the stream operator does the byte swap. memcpy allows
// the cursor to be unaligned.
void CDataOutPacket::Write16(uint16_t v) {
    size_t used = static_cast<size_t>(m_cursor - m_start);
    if (!Ensure(2, 2 * used + 4)) return;
    std::memcpy(m_cursor, &v, 2);
    m_cursor += 2;
}

void CDataOutPacket::Write32(uint32_t v) {
    size_t used = static_cast<size_t>(m_cursor - m_start);
    if (!Ensure(4, 2 * used + 8)) return;
    std::memcpy(m_cursor, &v, 4);
    m_cursor += 4;
}

// Puts four bytes in the packet, the same as Write32, and Read64 takes four back.
void CDataOutPacket::Write64(uint32_t v) { Write32(v); }

// The source must not lie inside this packet's own block, because Ensure may move that block
// before the copy.
void CDataOutPacket::WriteData(const void* bytes, int n) {
    if (n <= 0 || !bytes) return;
    size_t used = static_cast<size_t>(m_cursor - m_start);
    if (!Ensure(static_cast<size_t>(n), 2 * (used + static_cast<size_t>(n)))) return;
    std::memcpy(m_cursor, bytes, static_cast<size_t>(n));
    m_cursor += n;
}

void CDataOutPacket::WriteString(const char* text, int n) {
    if (n < 0) n = 0;
    size_t un = static_cast<size_t>(n);
    size_t used = static_cast<size_t>(m_cursor - m_start);
    if (!Ensure(un + 5, 2 * (used + un) + 8)) return;
    // The count includes the final NUL. "abc" takes 8 bytes: 0 0 0 4, the three letters and 0,
    // which is the un + 5 reserved above.
    uint32_t count = htonl(static_cast<uint32_t>(un + 1));
    std::memcpy(m_cursor, &count, 4);
    if (un) std::memcpy(m_cursor + 4, text, un);
    m_cursor[4 + un] = '\0';
    m_cursor += 5 + un;
}

CDataOutPacket& CDataOutPacket::operator<<(uint8_t v) { Write8(v); return *this; }
CDataOutPacket& CDataOutPacket::operator<<(uint16_t v) { Write16(htons(v)); return *this; }
CDataOutPacket& CDataOutPacket::operator<<(unsigned int v) { Write32(htonl(v)); return *this; }
CDataOutPacket& CDataOutPacket::operator<<(unsigned long v) {
    Write32(htonl(static_cast<uint32_t>(v)));
    return *this;
}
CDataOutPacket& CDataOutPacket::operator<<(const char* s) {
    WriteString(s ? s : "", s ? static_cast<int>(std::strlen(s)) : 0);
    return *this;
}
CDataOutPacket& CDataOutPacket::operator<<(const std::string& s) {
    // The length comes from strlen, so a string with an embedded NUL is written up to that NUL.
    WriteString(s.c_str(), static_cast<int>(std::strlen(s.c_str())));
    return *this;
}
CDataOutPacket& CDataOutPacket::operator<<(bool v) { Write8(v ? 1 : 0); return *this; }

// ---- CDataInPacket ----

CDataInPacket::CDataInPacket(const char* data, int size)
    : m_start(data), m_pos(data), m_end(data ? data + (size > 0 ? size : 0) : data) {}

// The fixed-size reads return 0 and stay where they are when too few bytes are left, so a caller
// must check GetLeft to tell that from a stored zero.
uint8_t CDataInPacket::Read8() {
    if (GetLeft() < 1) return 0;
    return static_cast<uint8_t>(*m_pos++);
}

uint16_t CDataInPacket::Read16() {
    if (GetLeft() < 2) return 0;
    uint16_t v;
    std::memcpy(&v, m_pos, 2);
    m_pos += 2;
    return v;
}

uint32_t CDataInPacket::Read32() {
    if (GetLeft() < 4) return 0;
    uint32_t v;
    std::memcpy(&v, m_pos, 4);
    m_pos += 4;
    return v;
}

uint32_t CDataInPacket::Read64() { return Read32(); }

// Gives the unread rest without moving past it; the pointer leads into the caller's data.
const char* CDataInPacket::ReadData(int& n) const {
    n = GetLeft();
    return n > 0 ? m_pos : nullptr;
}

// Moves the read position back towards the start by at most n and returns the distance moved. At
// offset 6, Forward(10) returns 6.
int CDataInPacket::Forward(int n) {
    if (n <= 0) return 0;
    int back = static_cast<int>(m_pos - m_start);
    if (n < back) back = n;
    m_pos -= back;
    return back;
}

CDataInPacket& CDataInPacket::operator>>(bool& v) { v = Read8() != 0; return *this; }
CDataInPacket& CDataInPacket::operator>>(uint8_t& v) { v = Read8(); return *this; }
CDataInPacket& CDataInPacket::operator>>(uint16_t& v) { v = ntohs(Read16()); return *this; }
CDataInPacket& CDataInPacket::operator>>(unsigned int& v) { v = ntohl(Read32()); return *this; }
CDataInPacket& CDataInPacket::operator>>(unsigned long& v) { v = ntohl(Read32()); return *this; }

bool CDataInPacket::NextString(const char*& text, size_t& len) {
    uint32_t c = ntohl(Read32());
    text = "";
    len = 0;
    // The count must cover at least the NUL, fit in what is left and end on a NUL, which bounds
    // the strlen below. On failure the four count bytes stay consumed and text is empty.
    if (c == 0 || c > static_cast<uint32_t>(GetLeft()) || m_pos[c - 1] != '\0') return false;
    text = m_pos;
    len = std::strlen(m_pos);  // stops at or before byte c - 1
    m_pos += c;
    return true;
}

CDataInPacket& CDataInPacket::operator>>(const char*& s) {
    size_t len;
    NextString(s, len);
    return *this;
}

CDataInPacket& CDataInPacket::operator>>(std::string& s) {
    const char* text;
    size_t len;
    NextString(text, len);
    s.assign(text, len);
    return *this;
}

// The whole string is consumed even when it is cut or buf is null. With cap 4, "hello" becomes
// "hel".
void CDataInPacket::ReadString(char* buf, size_t cap) {
    const char* text;
    size_t len;
    NextString(text, len);
    if (!buf || cap == 0) return;
    if (len > cap - 1) len = cap - 1;
    std::memcpy(buf, text, len);
    buf[len] = '\0';
}

// ---- CDataBuffer ----

CDataBuffer::~CDataBuffer() { std::free(m_data); }

bool CDataBuffer::StoreData(const void* bytes, int n) {
    m_len = 0;
    if (!bytes || n <= 0) return true;
    if (m_capacity < n) {
        // The old contents are about to be replaced, so free and malloc avoid the copy realloc
        // might make. Capacity is zeroed first so that a failed allocation leaves a consistent
        // empty buffer.
        std::free(m_data);
        m_capacity = 0;
        m_data = static_cast<char*>(std::malloc(static_cast<size_t>(n)));
        if (!m_data) return false;
        m_capacity = n;
    }
    std::memcpy(m_data, bytes, static_cast<size_t>(n));
    m_len = n;
    return true;
}

// ---- CListPtr ----

CListPtr::CListPtr() {
    // The sentinel closes the list into a ring, so insert and erase need no special case for the
    // ends.
    m_sentinel.m_next = &m_sentinel;
    m_sentinel.m_prev = &m_sentinel;
}

CListPtr::~CListPtr() { clear(); }

// Links the new node before pos; inserting at end() therefore appends. The list owns its nodes,
// not the objects p points to.
CListPtr::iterator CListPtr::insert(iterator pos, void* p) {
    auto* at = pos.m_node;
    auto* n = new iterator::Node;
    n->m_ptr = p;
    n->m_next = at;
    n->m_prev = at->m_prev;
    at->m_prev->m_next = n;
    at->m_prev = n;
    ++m_count;
    return iterator(n);
}

CListPtr::iterator CListPtr::erase(iterator pos) {
    auto* n = pos.m_node;
    // Erasing end() does nothing, which is what lets remove pass on the result of a find that
    // failed.
    if (n == &m_sentinel || !n) return end();
    auto* next = n->m_next;
    n->m_prev->m_next = n->m_next;
    n->m_next->m_prev = n->m_prev;
    delete n;
    --m_count;
    return iterator(next);
}

void CListPtr::clear() {
    while (m_count) pop_front();
}

CListPtr::iterator CListPtr::find(void* p) const {
    for (auto it = begin(); it != end(); ++it)
        if (*it == p) return it;
    return end();
}

void CListPtr::remove(void* p) { erase(find(p)); }

// ---- CBufferPool ----

CBufferPool::~CBufferPool() { Flush(); }

// The pool takes ownership, since Flush deletes what it holds. GetDataBuffer passes ownership back
// to its caller.
void CBufferPool::SetDataBuffer(CDataBuffer* buffer) {
    CAutoLock lock(&m_lock);
    m_list.push_back(buffer);
}

CDataBuffer* CBufferPool::GetDataBuffer() {
    CAutoLock lock(&m_lock);
    auto* b = static_cast<CDataBuffer*>(m_list.front());
    if (!m_list.empty()) m_list.pop_front();
    return b;
}

int CBufferPool::GetCount() {
    CAutoLock lock(&m_lock);
    return static_cast<int>(m_list.size());
}

void CBufferPool::Flush() {
    CAutoLock lock(&m_lock);
    while (!m_list.empty()) {
        delete static_cast<CDataBuffer*>(m_list.front());
        m_list.pop_front();
    }
}
