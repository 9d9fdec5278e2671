/*
 * Keeps a command's attributes as "<key=value>" pieces in one text buffer, beside a separate block
 * of binary data, and converts both to and from one byte message. An index sorted by key holds the
 * position of each piece, so lookups are binary searches and a change appends a new piece.
 * m_textSize counts the live pieces, while the buffer may also hold dead ones. m_packed says that
 * the buffer is exactly the live pieces in key order and can be copied out whole; otherwise output
 * goes piece by piece, until Compact rebuilds the buffer.
 */
#include "qzbase/CmdPacket.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "qzbase/QZText.h"

// Counts the blocks handed out by NewCmdPacket and not yet returned to DeleteCmdPacket.
std::atomic<unsigned int> CCmdPacket::s_uNumAllocsInHeap{0};

namespace {

// A '>' would end the value in the text form, so it is stored as these three bytes: "a>b" is held
// as "a/:}b".
constexpr std::string_view kEscapedGt = "/:}";

std::string Unescape(std::string_view stored) {
    std::string s(stored);
    if (stored.find(kEscapedGt) != std::string_view::npos) QZ_Base::Replace(s, "/:}", ">");
    return s;
}

// The 3 are '<', '=' and '>': "<cmd=1>" takes 3 + 1 + 3 = 7 bytes.
size_t EntrySize(size_t keyLen, size_t valueLen) { return keyLen + valueLen + 3; }

// Copies n bytes; the short pieces of the text form without a library call.
inline char* CopyBytes(char* out, const char* from, size_t n) {
    // Two fixed copies that may overlap cover each length from 8 to 16: for 11 bytes they write 0
    // to 7 and 3 to 10. The next branch does the same with 4 bytes.
    if (n >= 8 && n <= 16) {
        std::memcpy(out, from, 8);
        std::memcpy(out + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(out, from, 4);
        std::memcpy(out + n - 4, from + n - 4, 4);
    } else if (n < 4) {
        for (size_t i = 0; i < n; ++i) out[i] = from[i];
    } else {
        std::memcpy(out, from, n);
    }
    return out + n;
}

// a < b for short keys, bytes compared as unsigned as std::string compares them.
inline bool KeyLess(const char* a, size_t an, const char* b, size_t bn) {
    const size_t n = an < bn ? an : bn;
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    // When one key is a prefix of the other the shorter comes first, the same order that Find
    // searches by.
    return an < bn;
}

// The first '>' in [from, end): values are mostly short, so a plain scan comes first.
inline const char* FindGt(const char* from, const char* end) {
    const char* stop = end - from > 16 ? from + 16 : end;
    for (; from < stop; ++from)
        if (*from == '>') return from;
    // The short scan has already covered the whole range.
    if (from == end) return nullptr;
    return static_cast<const char*>(std::memchr(from, '>', static_cast<size_t>(end - from)));
}

}  // namespace

CCmdPacket::CCmdPacket(const std::string& xns, const std::string& cmd, uint32_t fromuid, uint32_t touid) {
    // In key order, so that the buffer stays the text form.
    m_text.reserve(64 + cmd.size() + xns.size());
    m_index.reserve(8);
    SetCmd(cmd);
    SetFromUID(fromuid);
    SetToUID(touid);
    SetXns(xns);
}

// Null data or a length of 0 or less adds nothing to the new packet.
CCmdPacket::CCmdPacket(const char* data, int length) { SetData(data, length); }

// These bytes would break the text form: a key "a=b" would be read back as the key "a". An empty
// key is accepted.
bool CCmdPacket::IsValidKey(std::string_view key) {
    for (char c : key)
        if (c == '<' || c == '=' || c == '>' || c == '\0') return false;
    return true;
}

// Relies on m_index being sorted by key without repeats. The pointer is good only until the index
// changes.
const CCmdPacket::Entry* CCmdPacket::Find(std::string_view key) const {
    auto it = std::lower_bound(m_index.begin(), m_index.end(), key,
                               [this](const Entry& e, std::string_view k) { return KeyOf(e) < k; });
    return it != m_index.end() && KeyOf(*it) == key ? &*it : nullptr;
}

// Gives up an entry's bytes in the buffer; the caller adjusts m_textSize and the index. The last
// piece is simply cut off, which keeps a packed buffer packed, while any other leaves a hole.
void CCmdPacket::Release(const Entry& e) {
    if (e.at + EntrySize(e.keyLen, e.valueLen) == m_text.size()) m_text.resize(e.at);
    else m_packed = false;
}

// Stores or replaces one attribute and refuses a key that would break the text form. Without
// escape the value is written as it is, so the caller must have replaced any '>' already.
bool CCmdPacket::PutStored(std::string_view key, std::string_view value, bool escape) {
    if (!IsValidKey(key)) return false;
    size_t valueLen = value.size();
    // Each '>' adds two bytes, so "a>b" needs 5 instead of 3.
    if (escape)
        for (char c : value) valueLen += c == '>' ? kEscapedGt.size() - 1 : 0;
    // Finds either the entry to replace or the place to insert. The iterator stays usable below
    // because the index is not changed before then.
    auto it = std::lower_bound(m_index.begin(), m_index.end(), key,
                               [this](const Entry& e, std::string_view k) { return KeyOf(e) < k; });
    const bool replace = it != m_index.end() && KeyOf(*it) == key;
    if (replace) {
        // The new piece goes to the end of the buffer. If the old one was last there, its bytes
        // are cut off first and the key order holds.
        Release(*it);
        m_textSize -= EntrySize(it->keyLen, it->valueLen);
    } else if (it != m_index.end()) {
        m_packed = false;  // not the last key: the buffer no longer runs in key order
    }
    const size_t at = m_text.size();
    if (at + EntrySize(key.size(), valueLen) > UINT32_MAX) return false;
    m_text.resize(at + EntrySize(key.size(), valueLen));
    char* out = m_text.data() + at;
    *out++ = '<';
    out = CopyBytes(out, key.data(), key.size());
    *out++ = '=';
    // Equal lengths mean there is nothing to escape, so the value can be copied in one go.
    if (valueLen == value.size()) {
        out = CopyBytes(out, value.data(), value.size());
    } else {
        for (char c : value) {
            if (c == '>') out = CopyBytes(out, kEscapedGt.data(), kEscapedGt.size());
            else *out++ = c;
        }
    }
    *out = '>';
    const Entry e{static_cast<uint32_t>(at), static_cast<uint32_t>(key.size()), static_cast<uint32_t>(valueLen)};
    if (replace) *it = e;
    else m_index.insert(it, e);
    m_textSize += EntrySize(key.size(), valueLen);
    CompactIfWasteful();
    return true;
}

// Dead bytes are tolerated up to a limit, so that repeated changes don't each rebuild the buffer.
// With 100 live bytes it is rebuilt once it exceeds 2 * 100 + 256 = 456.
void CCmdPacket::CompactIfWasteful() {
    if (!m_packed && m_text.size() > 2 * m_textSize + 256) Compact();
}

// Copies the live pieces in index order into a new buffer and moves the positions along. The index
// must be sorted and m_textSize must equal the sum of its pieces, as that is all the room there
// is.
void CCmdPacket::Compact() {
    std::string text(m_textSize, '\0');
    char* out = text.data();
    for (Entry& e : m_index) {
        const size_t n = EntrySize(e.keyLen, e.valueLen);
        std::memcpy(out, m_text.data() + e.at, n);
        e.at = static_cast<uint32_t>(out - text.data());
        out += n;
    }
    m_text = std::move(text);
    m_packed = true;
}

void CCmdPacket::RemoveAttrib(const std::string& key) {
    const Entry* e = Find(key);
    if (!e) return;
    // Both uses of e come before the erase, since e points into the index.
    Release(*e);
    m_textSize -= EntrySize(e->keyLen, e->valueLen);
    m_index.erase(m_index.begin() + (e - m_index.data()));
    // With no entry left, whatever the buffer holds is dead and can be dropped at once.
    if (m_index.empty()) {
        m_text.clear();
        m_packed = true;
    }
    CompactIfWasteful();
}

// The values are in stored form, with '>' still escaped. The index is in key order, so each
// insertion belongs at the end of the map.
std::map<std::string, std::string> CCmdPacket::Attribs() const {
    std::map<std::string, std::string> out;
    for (const Entry& e : m_index) out.emplace_hint(out.end(), KeyOf(e), ValueOf(e));
    return out;
}

bool CCmdPacket::PutAttrib(const std::string& key, const std::string& value) { return PutStored(key, value, true); }

bool CCmdPacket::PutAttrib(const std::string& key, const char* value) {
    // A null value is stored as an empty one.
    return PutStored(key, value ? std::string_view(value) : std::string_view(), true);
}

bool CCmdPacket::PutAttrib(const std::string& key, const std::u16string& value) {
    std::u16string escaped = value;
    // Escaped before the conversion, so the UTF-8 text is ready to store.
    QZ_Base::Replace(escaped, u">", u"/:}");
    return PutStored(key, QZ_Base::UnicodeToUtf8(escaped));
}

bool CCmdPacket::PutAttrib(const std::u16string& key, const std::u16string& value) {
    return PutAttrib(QZ_Base::UnicodeToUtf8(key), value);
}

namespace {
// Decimal digits of v, written backwards from the end of buf; returns the first.
char* Decimal(char* end, uint64_t v) {
    // Runs at least once, so 0 gives "0".
    do {
        *--end = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    return end;
}
}  // namespace

bool CCmdPacket::PutAttribUL(const std::string& key, uint32_t value) {
    char buf[24];
    char* end = buf + sizeof buf;
    char* first = Decimal(end, value);
    return PutStored(key, std::string_view(first, static_cast<size_t>(end - first)));
}

bool CCmdPacket::PutAttribUN(const std::string& key, unsigned int value) {
    // Signed on purpose: peers read this value as "%d".
    const int64_t v = static_cast<int32_t>(value);
    char buf[24];
    char* end = buf + sizeof buf;
    char* first = Decimal(end, static_cast<uint64_t>(v < 0 ? -v : v));
    if (v < 0) *--first = '-';
    return PutStored(key, std::string_view(first, static_cast<size_t>(end - first)));
}

bool CCmdPacket::PutAttribUS(const std::string& key, uint16_t value) { return PutAttribUL(key, value); }

bool CCmdPacket::PutAttribUC(const std::string& key, uint8_t value) { return PutAttribUL(key, value); }

bool CCmdPacket::PutAttribBL(const std::string& key, bool value) { return PutStored(key, value ? "1" : "0"); }

void CCmdPacket::PutAttribDT(const char* data, int length) {
    // Null or empty input keeps the data held before.
    if (!data || length <= 0) return;
    m_data.assign(data, data + length);
}

std::string CCmdPacket::GetAttrib(const std::string& key) const {
    const Entry* e = Find(key);
    // A missing key and an empty value both give an empty string.
    return e ? Unescape(ValueOf(*e)) : std::string();
}

std::u16string CCmdPacket::GetAttrib(const std::u16string& key) const {
    const Entry* e = Find(QZ_Base::UnicodeToUtf8(key));
    if (!e) return {};
    std::u16string v = QZ_Base::Utf8ToUnicode(std::string(ValueOf(*e)));
    QZ_Base::Replace(v, u"/:}", u">");
    return v;
}

uint32_t CCmdPacket::ParseUL(std::string_view text) {
    // As a 32-bit strtoul(text, nullptr, 10): blanks, a sign, digits up to the first other
    // byte; a minus wraps the magnitude, values outside the range clamp to 4294967295.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
    uint64_t mag = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const unsigned d = static_cast<unsigned>(text[i] - '0');
        // Tested before the multiplication, so the 64-bit value never wraps and too many digits
        // end at the upper limit.
        if (mag > (UINT64_MAX - d) / 10) overflow = true;
        else mag = mag * 10 + d;
    }
    if (overflow || mag > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    // "-5" gives 4294967291.
    return neg ? 0u - static_cast<uint32_t>(mag) : static_cast<uint32_t>(mag);
}

uint32_t CCmdPacket::GetAttribUL(const std::string& key) const {
    const Entry* e = Find(key);
    // A missing key reads as 0, just like text without digits.
    return e ? ParseUL(ValueOf(*e)) : 0;
}

// A negative number written by PutAttribUN comes back with the same bits: "-1" reads as
// 4294967295.
unsigned int CCmdPacket::GetAttribUN(const std::string& key) const { return GetAttribUL(key); }
// Keeps the low 16 bits, so 65537 reads as 1.
uint16_t CCmdPacket::GetAttribUS(const std::string& key) const { return static_cast<uint16_t>(GetAttribUL(key)); }
uint8_t CCmdPacket::GetAttribUC(const std::string& key) const { return static_cast<uint8_t>(GetAttribUL(key)); }
bool CCmdPacket::GetAttribBL(const std::string& key) const { return (GetAttribUL(key) & 0xFF) != 0; }

// The pointer leads into the packet's own data and holds until that data changes. Without data it
// is null and the length 0.
const char* CCmdPacket::GetAttribDT(int& length) const {
    length = static_cast<int>(m_data.size());
    return m_data.empty() ? nullptr : m_data.data();
}

// Needs m_textSize bytes at out, adds no terminator and returns the end of what it wrote.
char* CCmdPacket::WriteText(char* out) const {
    if (m_packed) {
        if (!m_text.empty()) std::memcpy(out, m_text.data(), m_text.size());
        return out + m_text.size();
    }
    for (const Entry& e : m_index) out = CopyBytes(out, m_text.data() + e.at, EntrySize(e.keyLen, e.valueLen));
    return out;
}

std::string CCmdPacket::GetString() const {
    if (m_packed) return m_text;
    std::string out(m_textSize, '\0');
    WriteText(out.data());
    return out;
}

// Replaces all attributes by those in the text; empty text changes nothing. Reading stops at the
// first piece that is not "<key=value>" and drops the rest: "<a=1><b=2>x<c=3>" keeps a and b. A
// value runs to the next '>', so it may contain '<' and '='.
void CCmdPacket::SetString(std::string_view text) {
    if (text.empty()) return;
    m_index.clear();
    m_textSize = 0;
    m_packed = true;
    const char* const begin = text.data();
    const char* p = begin;
    const char* const end = p + text.size();
    bool ordered = true;  // every key valid and above the one before it
    if (m_index.capacity() == 0) m_index.reserve(std::min<size_t>(text.size() / 8 + 1, 64));
    while (p < end && *p == '<') {
        // Keys are short: a plain scan beats a library call, and checks the key on the way.
        const char* eq = p + 1;
        bool valid = true;
        for (; eq < end && *eq != '='; ++eq)
            if (*eq == '<' || *eq == '>' || *eq == '\0') valid = false;
        if (eq == end) break;
        const char* gt = FindGt(eq + 1, end);
        if (!gt) break;
        // Positions count from the start of the text, which is also the start of m_text once it is
        // assigned after the loop.
        const Entry e{static_cast<uint32_t>(p - begin), static_cast<uint32_t>(eq - p - 1),
                      static_cast<uint32_t>(gt - eq - 1)};
        if (valid) {
            if (ordered && !m_index.empty() &&
                !KeyLess(begin + m_index.back().at + 1, m_index.back().keyLen, p + 1, e.keyLen))
                ordered = false;
            m_index.push_back(e);
            m_textSize += EntrySize(e.keyLen, e.valueLen);
        } else {
            // The piece gets no entry but its bytes are still in the text, so the buffer must be
            // rebuilt below.
            ordered = false;
        }
        p = gt + 1;
    }
    m_text.assign(begin, p);
    if (ordered) return;
    // Out of order, repeated or invalid keys: sorted, a repeated key keeping its last value.
    std::stable_sort(m_index.begin(), m_index.end(),
                     [this](const Entry& a, const Entry& b) { return KeyOf(a) < KeyOf(b); });
    // The stable sort leaves equal keys in text order, so dropping an entry whose successor has
    // the same key keeps the last: "<a=1><a=2>" ends as a=2, and m_textSize falls from 10 to 5.
    size_t kept = 0;
    for (size_t i = 0; i < m_index.size(); ++i) {
        if (i + 1 < m_index.size() && KeyOf(m_index[i]) == KeyOf(m_index[i + 1])) {
            m_textSize -= EntrySize(m_index[i].keyLen, m_index[i].valueLen);
            continue;
        }
        m_index[kept++] = m_index[i];
    }
    m_index.resize(kept);
    m_packed = false;
    Compact();
}

// Lays out a 4-byte length in network order, the text, a NUL and the data. The length counts the
// NUL but not the data: for "<a=1>" it is 6 and the data start at byte 10. When memory runs out
// the result is empty.
std::vector<char> CCmdPacket::GetData() const {
    const size_t text = m_textSize;
    std::vector<char> out;
    try {
        out.resize(4 + text + 1 + m_data.size());
    } catch (const std::bad_alloc&) {
        return {};
    }
    WriteText(out.data() + 4);
    // A NUL inside a value cuts the text there.
    size_t textLen = text;
    if (const void* nul = std::memchr(out.data() + 4, '\0', text)) {
        textLen = static_cast<size_t>(static_cast<const char*>(nul) - (out.data() + 4));
        // Shortened as well, so that the data still follow the NUL directly.
        out.resize(4 + textLen + 1 + m_data.size());
    }
    uint32_t l = htonl(static_cast<uint32_t>(textLen + 1));
    std::memcpy(out.data(), &l, 4);
    out[4 + textLen] = '\0';
    if (!m_data.empty()) std::memcpy(out.data() + 5 + textLen, m_data.data(), m_data.size());
    return out;
}

void CCmdPacket::SetData(const char* data, int length) {
    if (!data || length <= 0) return;
    size_t size = static_cast<size_t>(length);
    size_t pos = 0;
    std::string_view text;
    // Input shorter than 4 bytes has no length field and is taken as data.
    if (size >= 4) {
        uint32_t n;
        std::memcpy(&n, data, 4);
        n = ntohl(n);
        pos = 4;
        // The text counts only if its length is not 0, lies within the input and ends on a NUL.
        // Otherwise everything after the length field becomes data.
        if (n != 0 && n <= size - 4 && data[4 + n - 1] == '\0') {
            // The NUL just checked bounds strlen; an earlier one ends the text sooner, yet the
            // data still start after the full length.
            text = std::string_view(data + 4, std::strlen(data + 4));
            pos = 4 + n;
        }
    }
    // Empty text leaves the attributes as they were.
    SetString(text);
    if (pos < size) m_data.assign(data + pos, data + size);
}

void CCmdPacket::SetData(std::string_view text, const char* data, int length) {
    SetString(text);
    PutAttribDT(data, length);
}

// Returns raw memory without running a constructor, or null when there is none; a failed request
// is not counted.
void* CCmdPacket::NewCmdPacket() {
    void* p = ::operator new(sizeof(CCmdPacket), std::nothrow);
    if (p) s_uNumAllocsInHeap.fetch_add(1);
    return p;
}

// Frees memory from NewCmdPacket without running a destructor; null is ignored and not counted.
void CCmdPacket::DeleteCmdPacket(void* p) {
    if (!p) return;
    ::operator delete(p);
    s_uNumAllocsInHeap.fetch_sub(1);
}
