/*
 * Serves menu requests that arrive on a descriptor as length-prefixed JSON and answers on another.
 * RunWebHost gathers bytes until TakeFrame can cut out a whole frame, ParseHostRequest turns it
 * into a HostRequest, and CallHostMethod passes its fields to the matching CWebMenuExt method.
 * Requests are handled strictly one after another, with one fixed answer for each. A bad frame,
 * bad JSON, an unknown method or a failed write ends the loop.
 */
#include "shellmenu/WebHost.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shellmenu/Text.h"

namespace shellmenu {

namespace {

// Bounds the recursion of SkipValue, so deeply nested input cannot exhaust the stack.
constexpr int kMaxDepth = 32;

// A strict one-pass reader with m_pos as its cursor, which never moves beyond the end of the text.
// When a parsing method fails, the cursor may stand in the middle of a value, so callers give up
// rather than try another reading. The text is only viewed and must outlive the reader.
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : m_s(text) {}

    // Members may come in any order. Absent ones leave their field as it was, a repeated one
    // overwrites the earlier value, and unknown ones are skipped but must still be valid JSON. A
    // trailing comma fails because a key has to follow it.
    bool ReadRequest(HostRequest& r) {
        SkipSpace();
        if (!Eat('{')) return false;
        SkipSpace();
        if (!Eat('}')) {
            for (;;) {
                SkipSpace();
                std::string key;
                if (!ReadString(key)) return false;
                SkipSpace();
                if (!Eat(':')) return false;
                SkipSpace();
                if (key == "method") {
                    if (!ReadString(r.method)) return false;
                } else if (key == "sTitle" || key == "sURL" || key == "sContent") {
                    std::u16string& field = key == "sTitle" ? r.title : key == "sURL" ? r.url : r.content;
                    if (!ReadTextOrNull(field)) return false;
                } else if (!SkipValue(1)) {
                    return false;
                }
                SkipSpace();
                if (Eat('}')) break;
                if (!Eat(',')) return false;
            }
        }
        SkipSpace();
        // Anything but white space after the closing brace makes the request invalid.
        return m_pos == m_s.size();
    }

private:
    bool Eat(char c) {
        if (m_pos < m_s.size() && m_s[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool EatWord(std::string_view w) {
        // Near the end substr gives a shorter view, which simply does not match; the cursor moves
        // only on a match.
        if (m_s.substr(m_pos, w.size()) != w) return false;
        m_pos += w.size();
        return true;
    }
    void SkipSpace() {
        while (m_pos < m_s.size() && (m_s[m_pos] == ' ' || m_s[m_pos] == '\t' || m_s[m_pos] == '\n' || m_s[m_pos] == '\r'))
            ++m_pos;
    }
    bool Hex4(unsigned& v) {
        if (m_pos + 4 > m_s.size()) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_s[m_pos++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
            else return false;
        }
        return true;
    }
    // A JSON string as UTF-16: the raw UTF-8 must be well-formed and \u escapes must
    // pair their surrogates.
    bool ReadString16(std::u16string& out) {
        out.clear();
        if (!Eat('"')) return false;
        // Collects literal UTF-8 bytes until an escape or the closing quote, so that a multi-byte
        // character is converted whole. One broken up by an escape fails in Flush.
        std::string raw;
        for (;;) {
            if (m_pos >= m_s.size()) return false;
            const char c = m_s[m_pos++];
            if (c == '"') break;
            // JSON allows control characters in strings only as escapes.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                raw.push_back(c);
                continue;
            }
            // The pending bytes must be converted before the escape is added, or the characters
            // would change order.
            if (!Flush(raw, out) || m_pos >= m_s.size()) return false;
            const char e = m_s[m_pos++];
            switch (e) {
                case '"': out.push_back(u'"'); break;
                case '\\': out.push_back(u'\\'); break;
                case '/': out.push_back(u'/'); break;
                case 'b': out.push_back(u'\b'); break;
                case 'f': out.push_back(u'\f'); break;
                case 'n': out.push_back(u'\n'); break;
                case 'r': out.push_back(u'\r'); break;
                case 't': out.push_back(u'\t'); break;
                case 'u': {
                    unsigned v = 0;
                    if (!Hex4(v)) return false;
                    if (v >= 0xDC00 && v <= 0xDFFF) return false;
                    if (v >= 0xD800 && v <= 0xDBFF) {
                        unsigned low = 0;
                        if (!EatWord("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        out.push_back(static_cast<char16_t>(v));
                        // The high half is already stored; the shared push below adds the low one.
                        v = low;
                    }
                    out.push_back(static_cast<char16_t>(v));
                    break;
                }
                default: return false;
            }
        }
        return Flush(raw, out);
    }
    static bool Flush(std::string& raw, std::u16string& out) {
        if (raw.empty()) return true;
        std::u16string part;
        if (!Utf8ToUtf16(raw, part)) return false;
        out += part;
        raw.clear();
        return true;
    }
    bool ReadString(std::string& out) {
        std::u16string wide;
        return ReadString16(wide) && Utf16ToUtf8(wide, out);
    }
    bool ReadTextOrNull(std::u16string& out) {
        if (EatWord("null")) {
            out.clear();
            return true;
        }
        return ReadString16(out);
    }
    // Accepts the JSON number grammar without computing a value. Digits are required after a point
    // or an exponent, so "1." and "1e" fail. For "01" it stops after the zero, and the caller then
    // fails on the 1 where it expects a comma or a closing bracket.
    bool SkipNumber() {
        const size_t start = m_pos;
        Eat('-');
        if (Eat('0')) {
        } else if (m_pos < m_s.size() && m_s[m_pos] >= '1' && m_s[m_pos] <= '9') {
            while (m_pos < m_s.size() && m_s[m_pos] >= '0' && m_s[m_pos] <= '9') ++m_pos;
        } else {
            return false;
        }
        if (Eat('.')) {
            const size_t digits = m_pos;
            while (m_pos < m_s.size() && m_s[m_pos] >= '0' && m_s[m_pos] <= '9') ++m_pos;
            if (m_pos == digits) return false;
        }
        if (Eat('e') || Eat('E')) {
            if (!Eat('+')) Eat('-');
            const size_t digits = m_pos;
            while (m_pos < m_s.size() && m_s[m_pos] >= '0' && m_s[m_pos] <= '9') ++m_pos;
            if (m_pos == digits) return false;
        }
        return m_pos > start;
    }
    // Validates and discards one value. A member of the request starts at depth 1, so 32 nested
    // arrays pass if the innermost is empty, while a value inside that one would be at depth 33
    // and fails.
    bool SkipValue(int depth) {
        if (depth > kMaxDepth || m_pos >= m_s.size()) return false;
        const char c = m_s[m_pos];
        if (c == '"') {
            std::u16string ignored;
            return ReadString16(ignored);
        }
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++m_pos;
            SkipSpace();
            // An empty container is accepted only here; after a comma another element must follow,
            // so "[1,]" fails.
            if (Eat(close)) return true;
            for (;;) {
                SkipSpace();
                if (c == '{') {
                    std::u16string ignored;
                    if (!ReadString16(ignored)) return false;
                    SkipSpace();
                    if (!Eat(':')) return false;
                    SkipSpace();
                }
                if (!SkipValue(depth + 1)) return false;
                SkipSpace();
                if (Eat(close)) return true;
                if (!Eat(',')) return false;
            }
        }
        if (EatWord("true") || EatWord("false") || EatWord("null")) return true;
        return SkipNumber();
    }

    std::string_view m_s;
    size_t m_pos = 0;
};

// Appends whatever a single successful read delivers, which may be less or more than one frame;
// the caller loops until it has enough. End of input and read errors both return false, while an
// interrupted read is repeated.
bool ReadFully(int fd, std::string& buffer) {
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            buffer.append(chunk, static_cast<size_t>(n));
            return true;
        }
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

// Pipes may take only part of the data, so it continues from the first unwritten byte until
// nothing is left.
bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// A frame is a four-byte length in the machine's byte order, then that many bytes: with length 5,
// nothing is taken until 9 bytes are there. Bytes beyond the frame stay in the buffer for the next
// call. Bad leaves the buffer as it is, so calling again gives the same answer.
FrameStatus TakeFrame(std::string& buffer, std::string& payload) {
    if (buffer.size() < 4) return FrameStatus::NeedMore;
    uint32_t length = 0;
    std::memcpy(&length, buffer.data(), 4);
    if (length == 0 || length > kMaxHostFrame) return FrameStatus::Bad;
    // The size test above keeps this subtraction from wrapping around.
    if (buffer.size() - 4 < length) return FrameStatus::NeedMore;
    payload.assign(buffer, 4, length);
    buffer.erase(0, 4 + static_cast<size_t>(length));
    return FrameStatus::Frame;
}

bool ParseHostRequest(std::string_view json, HostRequest& request) {
    // Starts from an empty request so that fields missing from the JSON do not keep values from
    // earlier use.
    request = HostRequest{};
    return JsonReader(json).ReadRequest(request);
}

// Returns false only for an unknown method name. The WebResult of the call is dropped, so a
// skipped or failed command is still answered like a written one.
bool CallHostMethod(CWebMenuExt& ext, const HostRequest& r) {
    if (r.method == "AddSiteMarks") ext.AddSiteMarks(r.title, r.url, r.content);
    else if (r.method == "QZAttrib") ext.QZAttrib(r.title, r.url);
    else if (r.method == "SmartAss") ext.SmartAss(r.title, r.url);
    else if (r.method == "SaveAll") ext.SaveAll(r.title, r.url);
    else if (r.method == "SaveSel") ext.SaveSel(r.title, r.url, r.content);
    else if (r.method == "SmartTag") ext.SmartTag(r.title, r.url, r.content);
    else return false;
    return true;
}

bool RunWebHost(int in, int out, CWebMenuExt& ext, void (*beforeEach)(void*), void* context) {
    static constexpr char kAnswer[] = "{\"result\":0}";
    std::string buffer, payload;
    for (;;) {
        FrameStatus status;
        while ((status = TakeFrame(buffer, payload)) == FrameStatus::NeedMore) {
            // Input that ends between frames is a normal finish; leftover bytes mean that a frame
            // was cut short.
            if (!ReadFully(in, buffer)) return buffer.empty();
        }
        if (status == FrameStatus::Bad) return false;
        HostRequest request;
        if (!ParseHostRequest(payload, request)) return false;
        // Runs once for each parsed request, before the method name is looked at.
        if (beforeEach) beforeEach(context);
        if (!CallHostMethod(ext, request)) return false;
        // Leaves out the terminating NUL, giving 12 bytes; the length goes out in the same form
        // that TakeFrame reads.
        const uint32_t length = sizeof kAnswer - 1;
        if (!WriteAll(out, &length, 4) || !WriteAll(out, kAnswer, length)) return false;
    }
}

}  // namespace shellmenu
