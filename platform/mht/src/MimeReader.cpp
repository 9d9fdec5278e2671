/*
 * Parses a MIME message held in memory into its headers and decoded parts. ReadMime reads the top
 * header block, then either takes the rest as a single part or walks the lines looking for
 * delimiters, and each slice between two delimiters goes through the same header reader and
 * decoder. The helpers work on views into the caller's data, while the results are copied into
 * strings, so the message does not depend on the input afterwards. Header names, media types and
 * encodings compare without case, but the boundary compares exactly.
 */
#include "mht/MimeReader.h"

#include <algorithm>
#include <cctype>

#include "mht/MimeCodec.h"

namespace qz::mht {

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool SameText(std::string_view a, std::string_view b) {
    // The size test must come first, because std::equal reads as many characters from b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The first header of that name wins. A missing header and an empty one both give an empty string.
std::string FindHeader(const MimeHeaders& headers, std::string_view name) {
    for (const auto& [n, v] : headers)
        if (SameText(n, name)) return v;
    return {};
}

// One line from `pos` without its line end; `pos` moves past the line end.
std::string_view NextLine(std::string_view data, size_t& pos) {
    const size_t start = pos;
    const size_t lf = data.find('\n', pos);
    size_t end = lf == std::string_view::npos ? data.size() : lf;
    pos = lf == std::string_view::npos ? data.size() : lf + 1;
    // One CR before the line end is dropped, so CRLF and bare LF input read alike, and a blank
    // CRLF line comes out empty.
    if (end > start && data[end - 1] == '\r') --end;
    return data.substr(start, end - start);
}

// Reads the header block at the start of `data`; `bodyStart` is past the blank line. False
// when there is no blank line or too many lines.
bool ReadHeaders(std::string_view data, MimeHeaders& headers, size_t& bodyStart, std::string* error) {
    size_t pos = 0;
    size_t lines = 0;
    while (pos < data.size()) {
        std::string_view line = NextLine(data, pos);
        // A blank first line is a valid, empty header block.
        if (line.empty()) {
            bodyStart = pos;
            return true;
        }
        // Folded and skipped lines count too, so junk cannot stretch the block past the limit.
        if (++lines > kMimeMaxHeaderLines) {
            if (error) *error = "too many header lines";
            return false;
        }
        // A folded line continues the previous value, joined by a single space. Without a previous
        // header it is treated like an ordinary line.
        if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
            headers.back().second += ' ';
            headers.back().second += Trim(line);
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;  // not a header: skipped
        headers.emplace_back(std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1))));
    }
    // Headers that run to the end have an empty body.
    bodyStart = data.size();
    // A block without its blank line is still accepted if at least one header was read.
    if (headers.empty()) {
        if (error) *error = "no header block";
        return false;
    }
    return true;
}

std::string Decode(const MimeHeaders& headers, std::string_view body) {
    // Trim returns a view into the temporary from FindHeader, which lives until Lower has copied
    // it at the end of this statement.
    const std::string cte = Lower(Trim(FindHeader(headers, "Content-Transfer-Encoding")));
    if (cte == "base64") return DecodeBase64(body);
    if (cte == "quoted-printable") return DecodeQuotedPrintable(body);
    // A missing or different encoding, such as 7bit or 8bit, leaves the body as it is.
    return std::string(body);
}

// Whether the line is the delimiter "--boundary" (closing: "--boundary--"), blanks after it
// allowed.
int DelimiterKind(std::string_view line, std::string_view boundary) {
    // Returns 0 for no delimiter, 1 for an opening one and 2 for the closing one. The length test
    // guards the character reads after it.
    if (line.size() < boundary.size() + 2 || line[0] != '-' || line[1] != '-' ||
        line.substr(2, boundary.size()) != boundary)
        return 0;
    std::string_view rest = line.substr(2 + boundary.size());
    bool closing = rest.size() >= 2 && rest[0] == '-' && rest[1] == '-';
    if (closing) rest.remove_prefix(2);
    // Other text after the boundary rules the line out: with boundary "a", "--ab" gives 0 while
    // "--a-- " gives 2.
    if (!Trim(rest).empty()) return 0;
    return closing ? 2 : 1;
}

}  // namespace

std::string MimePart::Header(std::string_view name) const { return FindHeader(headers, name); }

std::string MimePart::MediaType() const {
    std::string type = Lower(Trim(Header("Content-Type")));
    type = type.substr(0, type.find(';'));
    type = std::string(Trim(type));
    // A part without a type counts as plain text, the MIME default.
    return type.empty() ? "text/plain" : type;
}

std::string MimeMessage::Header(std::string_view name) const { return FindHeader(headers, name); }

std::string HeaderParam(std::string_view value, std::string_view name) {
    // The search starts after the first semicolon, so the main value is never taken for a
    // parameter.
    size_t pos = value.find(';');
    while (pos != std::string_view::npos && pos < value.size()) {
        ++pos;
        while (pos < value.size() && (value[pos] == ' ' || value[pos] == '\t')) ++pos;
        const size_t eq = value.find('=', pos);
        if (eq == std::string_view::npos) return {};
        const std::string_view key = Trim(value.substr(pos, eq - pos));
        size_t v = eq + 1;
        while (v < value.size() && (value[v] == ' ' || value[v] == '\t')) ++v;
        std::string result;
        size_t next;
        if (v < value.size() && value[v] == '"') {
            size_t q = v + 1;
            // Inside quotes a semicolon is plain text, and a backslash makes the next character
            // literal, even a quote.
            while (q < value.size() && value[q] != '"') {
                if (value[q] == '\\' && q + 1 < value.size()) ++q;
                result.push_back(value[q]);
                ++q;
            }
            next = value.find(';', q);
        } else {
            next = value.find(';', v);
            result = std::string(Trim(value.substr(v, next == std::string_view::npos ? std::string_view::npos : next - v)));
        }
        if (SameText(key, name)) return result;
        pos = next;
    }
    return {};
}

bool ReadMime(std::string_view data, MimeMessage& out, std::string* error) {
    // Old contents are cleared first. After a failure, out may hold the headers and the parts read
    // so far.
    out = MimeMessage{};
    size_t bodyStart = 0;
    if (!ReadHeaders(data, out.headers, bodyStart, error)) return false;
    const std::string type = Lower(Trim(out.Header("Content-Type")));
    if (type.rfind("multipart/", 0) != 0) {
        // A message that is not multipart becomes one part that carries a copy of the message
        // headers, so callers can always look in parts.
        out.parts.push_back(MimePart{out.headers, Decode(out.headers, data.substr(bodyStart))});
        return true;
    }
    // Read from the original header and not from the lowered copy, since the boundary keeps its
    // case.
    out.boundary = HeaderParam(out.Header("Content-Type"), "boundary");
    if (out.boundary.empty() || out.boundary.size() > 200) {
        if (error) *error = "multipart message without a usable boundary";
        return false;
    }
    // Delimiter lines: each part runs from after one to the line end before the next.
    auto addPart = [&](std::string_view raw) {
        if (out.parts.size() >= kMimeMaxParts) {
            if (error) *error = "too many parts";
            return false;
        }
        MimePart part;
        size_t partBody = 0;
        // Kept apart from the caller's error, because a part without headers is accepted and must
        // not leave a message behind.
        std::string partError;
        if (!ReadHeaders(raw, part.headers, partBody, &partError)) {
            // When headers were read, the remaining reason for failure is too many lines, which
            // rejects the message.
            if (!part.headers.empty()) {
                if (error) *error = partError;
                return false;
            }
            partBody = 0;  // no header block at all: the whole part is its body
        }
        part.body = Decode(part.headers, raw.substr(partBody));
        out.parts.push_back(std::move(part));
        return true;
    };
    size_t pos = bodyStart;
    size_t partStart = std::string_view::npos;
    bool closed = false;
    while (pos < data.size() && !closed) {
        const size_t lineStart = pos;
        const std::string_view line = NextLine(data, pos);
        const int kind = DelimiterKind(line, out.boundary);
        // Lines before the first delimiter are passed over here, and the loop stops after the
        // closing one, so text outside the parts is ignored.
        if (!kind) continue;
        if (partStart != std::string_view::npos) {
            // The line end before the delimiter belongs to it.
            size_t end = lineStart;
            // For "x\r\n--b" the body is "x". The guards keep end from passing partStart when two
            // delimiters follow each other, which gives an empty part.
            if (end > partStart && data[end - 1] == '\n') --end;
            if (end > partStart && data[end - 1] == '\r') --end;
            if (!addPart(data.substr(partStart, end - partStart))) return false;
        }
        partStart = pos;
        closed = kind == 2;
    }
    // A message cut short keeps its last part.
    if (!closed && partStart != std::string_view::npos && partStart < data.size() &&
        !addPart(data.substr(partStart)))
        return false;
    // One delimiter is enough to pass: a lone closing line yields a message with no parts.
    if (partStart == std::string_view::npos) {
        if (error) *error = "no delimiter line";
        return false;
    }
    return true;
}

}  // namespace qz::mht
