/*
 * Extracts the text of local files and web pages as UTF-16 strings. GetDocType sorts a path by its
 * extension and ReadDocument sends it to the reader of that kind; the Office kinds split again on
 * IsLegacyOffice. The readers here load a file whole before decoding it: plain text through
 * DecodeText, MHT parts through DecodeCharset, PDF through poppler. HTML, MHT and fetched pages
 * all end in DeleteHtml. ReadDocument turns a standard exception from a reader into a logged error
 * and an empty text.
 */
#include "Readers.h"

#include <iconv.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <cerrno>
#include <cctype>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>
#include <iterator>

#include "LegacyOffice.h"
#include "OfficeReader.h"
#include "SmartLog.h"
#include "mht/MimeReader.h"
#include "qzbase/HttpRequest.h"
#include "qzbase/QZText.h"

namespace smart {

// Both kinds of slash count, and a path that ends in one gives an empty name.
std::u16string FileName(const std::u16string& path) {
    size_t slash = path.find_last_of(u"/\\");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// Looks at what follows the last dot, with only A to Z lowered: a.tar.log is judged by log and is
// kText. A path without a dot is compared whole.
DocType GetDocType(const std::u16string& path) {
    size_t dot = path.rfind(u'.');
    std::u16string ext = dot == std::u16string::npos ? path : path.substr(dot + 1);
    for (char16_t& c : ext)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    struct Row {
        DocType type;
        std::u16string_view exts[4];
    };
    static const Row rows[] = {
        {kWord, {u"doc", u"docx", u"docm"}},
        {kExcel, {u"xls", u"xlsx", u"xlsm", u"xltx"}},
        {kPowerPoint, {u"ppt", u"pptx", u"pptm", u"pot"}},
        {kPdf, {u"pdf"}},
        {kText, {u"txt", u"log", u"bat", u"xml"}},
        {kHtml, {u"html", u"htm"}},
        {kMht, {u"mht"}},
    };
    // Rows with fewer than four extensions are padded with empty views. The empty check keeps a
    // path ending in a dot, whose extension is empty, from matching that padding.
    for (const Row& row : rows)
        for (std::u16string_view e : row.exts)
            if (!e.empty() && e == ext) return row.type;
    return kOther;
}

std::u16string DecodeText(std::string_view bytes) {
    auto starts = [&](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
    if (starts("\xEF\xBB\xBF") || starts("<?")) return QZ_Base::Utf8ToUnicode(bytes);
    if (starts("\xFF\xFE")) {
        std::u16string text;
        text.reserve(bytes.size() / 2);
        // Pairs are joined low byte first, so 65 00 gives U+0065. The bound i + 1 drops an odd
        // last byte. Starting at 0 turns FF FE itself into U+FEFF, the mark that stays in the
        // text.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            char16_t c = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                               (static_cast<unsigned char>(bytes[i + 1]) << 8));
            if (c == 0) break;
            text.push_back(c);
        }
        return text;
    }
    // Unmarked bytes go through the ANSI code page even when they happen to be valid UTF-8.
    return QZ_Base::AnsiToUnicode(bytes);
}

std::u16string ReadTextFile(const std::u16string& path) {
    std::ifstream in(QZ_Base::UnicodeToUtf8(path), std::ios::binary);
    if (!in) return {};
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return DecodeText(bytes);
}

// Works in three steps whose order matters: unescape, cut script blocks, drop tags. Other entities
// stay in the text as written, and the script search is case-sensitive.
std::u16string DeleteHtml(std::u16string_view html) {
    // &lt; and &gt; first, so escaped markup goes with the markup.
    std::u16string text;
    text.reserve(html.size());
    for (size_t i = 0; i < html.size();) {
        if (html.substr(i, 4) == u"&lt;") {
            text.push_back(u'<');
            i += 4;
        } else if (html.substr(i, 4) == u"&gt;") {
            text.push_back(u'>');
            i += 4;
        } else {
            text.push_back(html[i++]);
        }
    }
    // A block at position 0 ends the loop, so a leading script loses its tags in the next step but
    // keeps its body; so does a sixteenth block. The 9 is the length of the closing tag, which
    // goes with the block.
    for (int pass = 0; pass < 15; ++pass) {
        size_t start = text.find(u"<script");
        if (start == std::u16string::npos || start == 0) break;
        size_t end = text.find(u"</script>");
        if (end == std::u16string::npos || end < start) break;
        text.erase(start, end + 9 - start);
    }
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] != u'<') {
            out.push_back(text[i++]);
            continue;
        }
        // A tag ends at the next '>' wherever it stands, even inside a quoted attribute.
        size_t close = text.find(u'>', i);
        if (close == std::u16string::npos) break;
        i = close + 1;
    }
    return out;
}

std::u16string ReadHtml(const std::u16string& html) {
    return DeleteHtml(html);
}

// Converts to UTF-8 with iconv and from there to UTF-16. The name is lowered first, so UTF-8 in
// any case takes the direct way; a charset iconv does not know falls back to the ANSI code page.
std::u16string DecodeCharset(std::string_view bytes, std::string charset) {
    std::transform(charset.begin(), charset.end(), charset.begin(), [](unsigned char c) { return std::tolower(c); });
    if (charset.empty() || charset == "utf-8" || charset == "utf8") return QZ_Base::Utf8ToUnicode(bytes);
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return QZ_Base::AnsiToUnicode(bytes);
    // UTF-8 needs at most four bytes a character, so this holds one character for every input byte
    // with 16 bytes to spare. Should it fill all the same, E2BIG ends the loop and the text so far
    // is kept.
    std::string out(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* dst = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        // iconv moves both pointers and both counts itself, so after an error the loop goes on
        // from the byte that stopped it. A character cut off at the end is skipped the same way,
        // byte by byte, which lets inLeft reach 0.
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) == static_cast<size_t>(-1)) {
            if (errno == E2BIG) break;
            // A byte the charset does not know: skip it.
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    // outLeft is the unused tail; without this cut the text would end in NULs.
    out.resize(out.size() - outLeft);
    return QZ_Base::Utf8ToUnicode(out);
}

std::u16string MhtText(std::string_view archive) {
    qz::mht::MimeMessage message;
    if (!qz::mht::ReadMime(archive, message)) return {};
    auto strip = [](std::string id) {
        if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
        return id;
    };
    // The start parameter and the Content-ID may each come with or without angle brackets, so both
    // are stripped before they are compared.
    const std::string start = strip(qz::mht::HeaderParam(message.Header("Content-Type"), "start"));
    // Points into message.parts, so it holds only while message lives and its parts are left
    // alone.
    const qz::mht::MimePart* root = nullptr;
    if (!start.empty())
        for (const auto& part : message.parts)
            if (strip(part.Header("Content-ID")) == start) root = &part;
    if (!root)
        for (const auto& part : message.parts)
            if (part.MediaType() == "text/html") {
                root = &part;
                break;
            }
    if (!root) return {};
    std::string charset = qz::mht::HeaderParam(root->Header("Content-Type"), "charset");
    return DeleteHtml(DecodeCharset(root->body, charset));
}

std::u16string ReadMht(const std::u16string& path) {
    Log().info(u"ReadMht(%s)", path.c_str());
    std::ifstream in(QZ_Base::UnicodeToUtf8(path), std::ios::binary);
    if (!in) return {};
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return MhtText(bytes);
}

std::u16string ReadPdf(const std::u16string& path) {
    std::ifstream in(QZ_Base::UnicodeToUtf8(path), std::ios::binary);
    if (!in) return {};
    // load_from_raw_data does not copy its input, so bytes must outlive doc. Being declared first,
    // it is destroyed last.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return {};
    // Read in memory: no file is written beside the program.
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    // A PDF that needs a password to open gives no text.
    if (!doc || doc->is_locked()) return {};
    std::string text;
    for (int i = 0; i < doc->pages(); ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        // A page that cannot be created is left out, line break included, and the rest still
        // follow.
        if (!page) continue;
        poppler::byte_array utf8 = page->text().to_utf8();
        text.append(utf8.begin(), utf8.end());
        text += '\n';
    }
    return QZ_Base::Utf8ToUnicode(text);
}

std::u16string ReadSitePage(const std::u16string& url) {
    std::string reply, cookie;
    // http and https only; a page over the cap gives nothing.
    QZ_Base::HttpRequestData(QZ_Base::UnicodeToUtf8(url), "", reply, "", cookie, false, kMaxPageBytes);
    if (reply.empty()) return {};
    // The encoding is judged from the body's bytes alone, not from a charset that the server or
    // the page declares.
    std::u16string text = QZ_Base::IsUTF8(reply.data(), reply.size()) ? QZ_Base::Utf8ToUnicode(reply)
                                                                       : QZ_Base::AnsiToUnicode(reply);
    return DeleteHtml(text);
}

std::u16string ReadDocument(const std::u16string& path, DocType type) {
    try {
        switch (type) {
        case kText:
            return ReadTextFile(path);
        case kHtml:
            return ReadHtml(ReadTextFile(path));
        case kMht:
            return ReadMht(path);
        case kPdf:
            return ReadPdf(path);
        case kWord:
        case kExcel:
        case kPowerPoint:
            // The extension does not settle the format, as doc and docx are both kWord;
            // IsLegacyOffice decides by the path which reader takes it.
            return IsLegacyOffice(path) ? ReadLegacyOffice(path, type) : ReadOfficePackage(path, type);
        default:
            return {};
        }
    } catch (const std::exception& e) {
        Log().error("Error: smart  ReadDocument() %s", e.what());
        return {};
    }
}

}  // namespace smart
