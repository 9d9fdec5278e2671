#pragma once
// Reads a MIME message: the header block, the boundary of a multipart body and its parts,
// with base64 and quoted-printable bodies decoded. Nested multiparts are left as one part
// whose body is the raw inner message.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qz::mht {

using MimeHeaders = std::vector<std::pair<std::string, std::string>>;  // name, unfolded value

struct MimePart {
    MimeHeaders headers;
    std::string body;  // decoded by its Content-Transfer-Encoding

    // The first header of that name, compared without case; "" when there is none.
    std::string Header(std::string_view name) const;
    // The media type of Content-Type in lower case ("text/plain" when there is none).
    std::string MediaType() const;
};

struct MimeMessage {
    MimeHeaders headers;
    std::string boundary;        // empty for a single-part message
    std::vector<MimePart> parts;  // a single-part message has one part: its own body

    std::string Header(std::string_view name) const;
};

// Caps on what one message may hold; past them the read fails.
inline constexpr size_t kMimeMaxParts = 10000;
inline constexpr size_t kMimeMaxHeaderLines = 1000;

// False, with a reason in `error`, when the data has no header block, a multipart message has
// no boundary or no delimiter line, or a cap is passed.
bool ReadMime(std::string_view data, MimeMessage& out, std::string* error = nullptr);

// A parameter of a structured header value ("multipart/related; boundary=\"x\"" and
// "boundary" give "x"); the name is compared without case. "" when it is not there.
std::string HeaderParam(std::string_view value, std::string_view name);

}  // namespace qz::mht
