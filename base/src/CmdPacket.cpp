#include "qzbase/CmdPacket.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qzbase/QZText.h"

std::atomic<unsigned int> CCmdPacket::s_uNumAllocsInHeap{0};

namespace {

std::string Escape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '>') out += "/:}";
        else out.push_back(c);
    }
    return out;
}

std::string Unescape(const std::string& stored) {
    if (stored.find("/:}") == std::string::npos) return stored;
    std::string s = stored;
    QZ_Base::Replace(s, "/:}", ">");
    return s;
}

}  // namespace

CCmdPacket::CCmdPacket(const std::string& xns, const std::string& cmd, uint32_t fromuid, uint32_t touid) {
    SetXns(xns);
    SetCmd(cmd);
    SetFromUID(fromuid);
    SetToUID(touid);
}

CCmdPacket::CCmdPacket(const char* data, int length) { SetData(data, length); }

bool CCmdPacket::IsValidKey(std::string_view key) {
    for (char c : key)
        if (c == '<' || c == '=' || c == '>' || c == '\0') return false;
    return true;
}

bool CCmdPacket::PutStored(const std::string& key, std::string stored) {
    if (!IsValidKey(key)) return false;
    auto [it, added] = m_attribs.try_emplace(key);
    if (added) m_textSize += key.size() + 3;
    m_textSize = m_textSize - it->second.size() + stored.size();
    it->second = std::move(stored);
    return true;
}

void CCmdPacket::RemoveAttrib(const std::string& key) {
    auto it = m_attribs.find(key);
    if (it == m_attribs.end()) return;
    m_textSize -= it->first.size() + it->second.size() + 3;
    m_attribs.erase(it);
}

bool CCmdPacket::PutAttrib(const std::string& key, const std::string& value) {
    return PutStored(key, Escape(value));
}

bool CCmdPacket::PutAttrib(const std::string& key, const char* value) {
    return PutStored(key, Escape(value ? value : ""));
}

bool CCmdPacket::PutAttrib(const std::string& key, const std::u16string& value) {
    std::u16string escaped = value;
    QZ_Base::Replace(escaped, u">", u"/:}");
    return PutStored(key, QZ_Base::UnicodeToUtf8(escaped));
}

bool CCmdPacket::PutAttrib(const std::u16string& key, const std::u16string& value) {
    return PutAttrib(QZ_Base::UnicodeToUtf8(key), value);
}

bool CCmdPacket::PutAttribUL(const std::string& key, uint32_t value) {
    return PutStored(key, std::to_string(value));
}

bool CCmdPacket::PutAttribUN(const std::string& key, unsigned int value) {
    // Signed on purpose: peers read this value as "%d".
    return PutStored(key, std::to_string(static_cast<int32_t>(value)));
}

bool CCmdPacket::PutAttribUS(const std::string& key, uint16_t value) {
    return PutStored(key, std::to_string(value));
}

bool CCmdPacket::PutAttribUC(const std::string& key, uint8_t value) {
    return PutStored(key, std::to_string(value));
}

bool CCmdPacket::PutAttribBL(const std::string& key, bool value) {
    return PutStored(key, value ? "1" : "0");
}

void CCmdPacket::PutAttribDT(const char* data, int length) {
    if (!data || length <= 0) return;
    m_data.assign(data, data + length);
}

std::string CCmdPacket::GetAttrib(const std::string& key) const {
    auto it = m_attribs.find(key);
    return it == m_attribs.end() ? std::string() : Unescape(it->second);
}

std::u16string CCmdPacket::GetAttrib(const std::u16string& key) const {
    auto it = m_attribs.find(QZ_Base::UnicodeToUtf8(key));
    if (it == m_attribs.end()) return {};
    std::u16string v = QZ_Base::Utf8ToUnicode(it->second);
    QZ_Base::Replace(v, u"/:}", u">");
    return v;
}

uint32_t CCmdPacket::ParseUL(const std::string& text) {
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    // strtoull wraps a leading minus modulo 2^64; bring it to 32 bits the way a 32-bit
    // strtoul does: values outside the range clamp to 4294967295.
    const char* p = text.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool neg = *p == '-';
    if (errno == ERANGE) return 0xFFFFFFFFu;
    if (neg) {
        unsigned long long mag = (~v) + 1;  // the magnitude that was negated
        if (mag > 0xFFFFFFFFull) return 0xFFFFFFFFu;
        return static_cast<uint32_t>(0u - static_cast<uint32_t>(mag));
    }
    if (v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}

uint32_t CCmdPacket::GetAttribUL(const std::string& key) const {
    auto it = m_attribs.find(key);
    return it == m_attribs.end() ? 0 : ParseUL(it->second);
}

unsigned int CCmdPacket::GetAttribUN(const std::string& key) const { return GetAttribUL(key); }
uint16_t CCmdPacket::GetAttribUS(const std::string& key) const { return static_cast<uint16_t>(GetAttribUL(key)); }
uint8_t CCmdPacket::GetAttribUC(const std::string& key) const { return static_cast<uint8_t>(GetAttribUL(key)); }
bool CCmdPacket::GetAttribBL(const std::string& key) const { return (GetAttribUL(key) & 0xFF) != 0; }

const char* CCmdPacket::GetAttribDT(int& length) const {
    length = static_cast<int>(m_data.size());
    return m_data.empty() ? nullptr : m_data.data();
}

namespace {
// Copies n bytes; the short pieces of the text form without a library call.
inline char* CopyBytes(char* out, const char* from, size_t n) {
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
}  // namespace

char* CCmdPacket::WriteText(char* out) const {
    for (const auto& [k, v] : m_attribs) {
        *out++ = '<';
        out = CopyBytes(out, k.data(), k.size());
        *out++ = '=';
        out = CopyBytes(out, v.data(), v.size());
        *out++ = '>';
    }
    return out;
}

std::string CCmdPacket::GetString() const {
    std::string out(m_textSize, '\0');
    WriteText(out.data());
    return out;
}

void CCmdPacket::SetString(std::string_view text) {
    if (text.empty()) return;
    m_attribs.clear();
    m_textSize = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end && *p == '<') {
        // Keys are short: a plain scan beats a library call, and checks the key on the way.
        const char* eq = p + 1;
        bool valid = true;
        for (; eq < end && *eq != '='; ++eq)
            if (*eq == '<' || *eq == '>' || *eq == '\0') valid = false;
        if (eq == end) break;
        const auto* gt = static_cast<const char*>(std::memchr(eq + 1, '>', static_cast<size_t>(end - eq - 1)));
        if (!gt) break;
        const std::string_view key(p + 1, static_cast<size_t>(eq - p - 1));
        const std::string_view value(eq + 1, static_cast<size_t>(gt - eq - 1));
        if (valid) {
            // Keys arrive in order, so each one goes to the end without a search; a repeated
            // key keeps the last value.
            const size_t before = m_attribs.size();
            auto it = m_attribs.emplace_hint(m_attribs.end(), std::piecewise_construct, std::forward_as_tuple(key),
                                             std::forward_as_tuple(value));
            if (m_attribs.size() == before) {
                m_textSize -= it->second.size();
                it->second.assign(value);
                m_textSize += value.size();
            } else {
                m_textSize += key.size() + value.size() + 3;
            }
        }
        p = gt + 1;
    }
}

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
    if (size >= 4) {
        uint32_t n;
        std::memcpy(&n, data, 4);
        n = ntohl(n);
        pos = 4;
        if (n != 0 && n <= size - 4 && data[4 + n - 1] == '\0') {
            text = std::string_view(data + 4, std::strlen(data + 4));
            pos = 4 + n;
        }
    }
    SetString(text);
    if (pos < size) m_data.assign(data + pos, data + size);
}

void CCmdPacket::SetData(std::string_view text, const char* data, int length) {
    SetString(text);
    PutAttribDT(data, length);
}

void* CCmdPacket::NewCmdPacket() {
    void* p = ::operator new(sizeof(CCmdPacket), std::nothrow);
    if (p) s_uNumAllocsInHeap.fetch_add(1);
    return p;
}

void CCmdPacket::DeleteCmdPacket(void* p) {
    if (!p) return;
    ::operator delete(p);
    s_uNumAllocsInHeap.fetch_sub(1);
}
