// The transfer encodings and the MIME reader.
#include <gtest/gtest.h>

#include <string>

#include "mht/MimeCodec.h"
#include "mht/MimeReader.h"

using namespace qz::mht;

namespace {

// Each byte value occurs once in rising order, so the NUL, the "=", a lone LF (0x0A, then 0x0B)
// and a lone CR (0x0D, then 0x0E) all go through the encoders.
std::string AllBytes() {
    std::string s;
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
    return s;
}

// Cuts the text at each CRLF and checks every piece, including a last one with no line end. An
// empty string has no lines and passes.
void ExpectWellFormedLines(const std::string& encoded) {
    size_t start = 0;
    while (start < encoded.size()) {
        size_t end = encoded.find("\r\n", start);
        if (end == std::string::npos) end = encoded.size();
        const std::string line = encoded.substr(start, end - start);
        EXPECT_LE(line.size(), 76u) << line;
        // The cut removed the CRLF pairs, so a CR or LF found here is a bare one.
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(line.find('\r'), std::string::npos);
        // Blanks at the end of a line may be lost in transport, so the encoder must not leave one
        // there.
        if (!line.empty()) EXPECT_TRUE(line.back() != ' ' && line.back() != '\t') << line;
        // Steps over the two bytes of the CRLF; after an unterminated last line this lands past
        // the end and stops the loop.
        start = end + 2;
    }
}

}  // namespace

TEST(MimeCodec, RoundTripsExactBytes) {
    // The run of x and "=" is longer than a line, so it needs soft breaks. The NUL case passes its
    // length, 3 + 1 + 4 = 8, because a plain literal would end at the NUL.
    const std::string cases[] = {
        "",
        "a",
        "ab",
        "abc",
        AllBytes(),
        "line one\r\nline two\r\n",
        "unix\nline ends\n\nand a lone\rreturn",
        "trailing blanks   \r\nand tabs\t\t\nend ",
        std::string(200, 'x') + "=" + std::string(200, '='),
        "\xE4\xB8\xAD\xE6\x96\x87 text with = signs and =3D",
        std::string("nul\0byte", 8),
    };
    for (const std::string& c : cases) {
        const std::string qp = EncodeQuotedPrintable(c);
        EXPECT_EQ(DecodeQuotedPrintable(qp), c) << qp;
        ExpectWellFormedLines(qp);
        const std::string b64 = EncodeBase64(c);
        EXPECT_EQ(DecodeBase64(b64), c);
        ExpectWellFormedLines(b64);
    }
}

TEST(MimeCodec, KnownForms) {
    EXPECT_EQ(EncodeBase64("Man"), "TWFu\r\n");
    // Two bytes fill three base64 characters and one "=" pads the group to four.
    EXPECT_EQ(EncodeBase64("Ma"), "TWE=\r\n");
    // The CRLF stays a real line break, while the blank that ends the text is written as =20.
    EXPECT_EQ(EncodeQuotedPrintable("a=b\r\nc "), "a=3Db\r\nc=20");
    // A bare LF is data, not a line break: it becomes =0A, and the soft break after it vanishes on
    // decoding.
    EXPECT_EQ(EncodeQuotedPrintable("a\nb"), "a=0A=\r\nb");
    // Other writers' forms: soft breaks with LF only or trailing blanks, lower-case hex,
    // a stray "=", base64 with junk in it.
    EXPECT_EQ(DecodeQuotedPrintable("ab=  \ncd=\r\ne=3d=e9=ZZ="), "abcde=\xE9=ZZ");
    // The line break, the blank and the asterisk are skipped, which leaves TWFu.
    EXPECT_EQ(DecodeBase64("TW\r\nF u*"), "Man");
}

TEST(MimeReader, ReadsMultipartWithFoldedHeadersAndQuotedParams) {
    // The boundary itself starts with two dashes and holds "; " inside its quotes, so a delimiter
    // line is "--" plus "--=_b; x", four dashes in all.
    const std::string msg =
        "From: <x>\r\n"
        "Subject: a\r\n  folded subject\r\n"
        "Content-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n\tboundary=\"--=_b; x\"\r\n"
        "\r\n"
        "preamble\r\n"
        "----=_b; x\r\n"
        "Content-Type: text/html; charset=\"gbk\"\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n"
        "Content-Location: http://h/p\r\n"
        "\r\n"
        "<p>=D6=D0</p>=\r\n"
        "\r\n"
        "----=_b; x\r\n"
        "Content-Type: image/png\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n"
        "TWFu\r\n"
        "----=_b; x\r\n"
        "\r\n"
        "no headers\r\n"
        "----=_b; x--\r\n"
        "epilogue\r\n";
    MimeMessage m;
    std::string error;
    ASSERT_TRUE(ReadMime(msg, m, &error)) << error;
    // Unfolding turns the line break and the two blanks after it into one space, and the name is
    // found whatever its case.
    EXPECT_EQ(m.Header("subject"), "a folded subject");
    EXPECT_EQ(m.boundary, "--=_b; x");
    EXPECT_EQ(HeaderParam(m.Header("Content-Type"), "TYPE"), "text/html");
    // The preamble and the epilogue are not parts.
    ASSERT_EQ(m.parts.size(), 3u);
    EXPECT_EQ(m.parts[0].MediaType(), "text/html");
    EXPECT_EQ(HeaderParam(m.parts[0].Header("content-type"), "charset"), "gbk");
    // The soft break takes away the first CRLF and the second belongs to the delimiter. The gbk
    // bytes come back as they were, with no charset conversion.
    EXPECT_EQ(m.parts[0].body, "<p>\xD6\xD0</p>");
    EXPECT_EQ(m.parts[0].Header("Content-Location"), "http://h/p");
    EXPECT_EQ(m.parts[1].body, "Man");
    // A part with no header lines counts as text/plain.
    EXPECT_EQ(m.parts[2].MediaType(), "text/plain");
    EXPECT_EQ(m.parts[2].body, "no headers");
}

TEST(MimeReader, LineFeedsOnlyAndSinglePart) {
    MimeMessage m;
    ASSERT_TRUE(ReadMime("Content-Type: multipart/mixed; boundary=zz\n\n--zz\nContent-Type: text/css\n\nb{}\n--zz--\n", m));
    ASSERT_EQ(m.parts.size(), 1u);
    EXPECT_EQ(m.parts[0].body, "b{}");
    // The same message object is filled again, so the boundary and parts of the first read must be
    // gone afterwards.
    ASSERT_TRUE(ReadMime("Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\nTWFu", m));
    EXPECT_TRUE(m.boundary.empty());
    ASSERT_EQ(m.parts.size(), 1u);
    EXPECT_EQ(m.parts[0].body, "Man");
}

TEST(MimeReader, NestedMultipartStaysOnePart) {
    const std::string msg =
        "Content-Type: multipart/mixed; boundary=outer\r\n\r\n"
        "--outer\r\nContent-Type: multipart/alternative; boundary=inner\r\n\r\n"
        "--inner\r\n\r\nx\r\n--inner--\r\n"
        "--outer--\r\n";
    MimeMessage m;
    ASSERT_TRUE(ReadMime(msg, m));
    ASSERT_EQ(m.parts.size(), 1u);
    // The inner delimiters are plain text to the outer reader, and the CRLF before the outer
    // closing line is not in the body.
    EXPECT_EQ(m.parts[0].body, "--inner\r\n\r\nx\r\n--inner--");
    MimeMessage inner;
    // Putting the part's own Content-Type in front of its body gives a complete message, which is
    // how a caller goes one level deeper.
    ASSERT_TRUE(ReadMime("Content-Type: " + m.parts[0].Header("Content-Type") + "\r\n\r\n" + m.parts[0].body, inner));
    EXPECT_EQ(inner.parts.at(0).body, "x");
}

TEST(MimeReader, RefusesBrokenMessages) {
    const struct {
        std::string data;
        const char* why;
    } cases[] = {
        {"", "empty"},
        {"just text without a header", "no header block"},
        {"Content-Type: multipart/related\r\n\r\n--x\r\n", "no boundary"},
        {"Content-Type: multipart/related; boundary=\"\"\r\n\r\n", "empty boundary"},
        {"Content-Type: multipart/related; boundary=b\r\n\r\nno delimiter here\r\n", "no delimiter"},
        {"Content-Type: multipart/related; boundary=" + std::string(300, 'b') + "\r\n\r\n", "huge boundary"},
    };
    for (const auto& c : cases) {
        MimeMessage m;
        std::string error;
        EXPECT_FALSE(ReadMime(c.data, m, &error)) << c.why;
        EXPECT_FALSE(error.empty()) << c.why;
    }
    // Past the part cap.
    std::string many = "Content-Type: multipart/related; boundary=b\r\n\r\n";
    // Counting from 0 through kMimeMaxParts + 1 writes kMimeMaxParts + 2 parts, which is over the
    // cap.
    for (size_t i = 0; i <= kMimeMaxParts + 1; ++i) many += "--b\r\n\r\nx\r\n";
    MimeMessage m;
    EXPECT_FALSE(ReadMime(many, m));
    // An unclosed last part still counts.
    ASSERT_TRUE(ReadMime("Content-Type: multipart/related; boundary=b\r\n\r\n--b\r\n\r\nlast", m));
    ASSERT_EQ(m.parts.size(), 1u);
    EXPECT_EQ(m.parts[0].body, "last");
}
