#pragma once
// basecvt.so: the encoded sign-on parameter of the portal sign-in.
//
// The encoded form is the Base64 (RFC 4648, with padding) of four lines joined by '\n':
// the sign-on address, the account (both UTF-8), the server time and the client's time
// (decimal). Texts holding a line break or NUL cannot be encoded.
#include <cstdint>

extern "C" {

struct tagLoginParam {
    const char* url;
    const char* account;
    uint32_t servertime;
    uint32_t now;
};

// Writes the encoded text, NUL-terminated, into out when size is large enough and returns its
// length without the NUL; with a null out (or a short buffer) only returns that length.
// -1 when a text is null or holds a line break.
int EncodeLoginParam(tagLoginParam param, char* out, int size);

using PFN_EncodeLoginParam = int (*)(tagLoginParam param, char* out, int size);
}

extern "C" {
// Decodes `length` bytes of Base64 text (RFC 4648; the padding may be left out) into out,
// NUL-terminated, and returns the decoded length. The caller's buffer must hold
// length * 3 / 4 + 1 bytes. A character outside the alphabet, or a length that no
// encoding has, writes nothing and gives -1.
int DecodeBase64(const char* in, char* out, int length);

using PFN_DecodeBase64 = int (*)(const char* in, char* out, int length);
}
