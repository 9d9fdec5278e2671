#pragma once
// The two transfer encodings of MIME bodies (RFC 2045).
#include <string>
#include <string_view>

namespace qz::mht {

// Base64 in lines of 76 characters, each ended by CR LF.
std::string EncodeBase64(std::string_view bytes);
// Characters outside the alphabet (line ends, blanks) are skipped; decoding stops at '='.
std::string DecodeBase64(std::string_view text);

// Quoted-printable in lines of at most 76 characters. A CR LF of the input becomes a line
// break; a lone CR or LF is written as =0D or =0A followed by a soft break, so the body
// decodes to exactly the input bytes.
std::string EncodeQuotedPrintable(std::string_view bytes);
// Soft breaks ("=" at a line end) are removed and =XX sequences decoded; everything else,
// line ends included, is kept as written. A malformed "=" is kept.
std::string DecodeQuotedPrintable(std::string_view text);

}  // namespace qz::mht
