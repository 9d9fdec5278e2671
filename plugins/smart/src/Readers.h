#pragma once
// The plain text of a library file or of a site page. Readers never throw: whatever goes
// wrong is logged and gives an empty text.
#include <string>
#include <string_view>

namespace smart {

enum DocType { kWord = 1, kExcel = 2, kPowerPoint = 3, kPdf = 4, kHtml = 5, kText = 6, kMht = 7, kOther = 8 };

// The part after the last separator.
std::u16string FileName(const std::u16string& path);
DocType GetDocType(const std::u16string& path);
// UTF-8 after EF BB BF or "<?", UTF-16LE after FF FE (up to the first NUL), else the ANSI code
// page; decoded as one stream, the byte-order mark kept.
std::u16string DecodeText(std::string_view bytes);
std::u16string ReadTextFile(const std::u16string& path);
// Unescapes &lt; and &gt;, removes up to 15 script blocks after the first character, then
// every tag; an unclosed '<' cuts the text.
std::u16string DeleteHtml(std::u16string_view html);
std::u16string ReadHtml(const std::u16string& html);
// The text of every page of a PDF file, read in memory.
std::u16string ReadPdf(const std::u16string& path);
// Bytes in a MIME charset (UTF-8 when empty).
std::u16string DecodeCharset(std::string_view bytes, std::string charset);
// The archive's root page (its "start" part, else the first text/html) without markup.
std::u16string MhtText(std::string_view archive);
std::u16string ReadMht(const std::u16string& path);
// The page at an http or https address without markup: UTF-8 when it is, else ANSI; empty
// on failure or past the cap.
inline constexpr size_t kMaxPageBytes = 4u << 20;
std::u16string ReadSitePage(const std::u16string& url);
// The reader of the file's kind; empty for kinds without one here.
std::u16string ReadDocument(const std::u16string& path, DocType type);

}  // namespace smart
