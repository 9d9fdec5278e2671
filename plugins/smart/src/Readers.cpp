#include "Readers.h"

#include <fstream>
#include <iterator>

#include "SmartLog.h"
#include "qzbase/QZText.h"

namespace smart {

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
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            char16_t c = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                               (static_cast<unsigned char>(bytes[i + 1]) << 8));
            if (c == 0) break;
            text.push_back(c);
        }
        return text;
    }
    return QZ_Base::AnsiToUnicode(bytes);
}

std::u16string ReadTextFile(const std::u16string& path) {
    std::ifstream in(QZ_Base::UnicodeToUtf8(path), std::ios::binary);
    if (!in) return {};
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return DecodeText(bytes);
}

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
        size_t close = text.find(u'>', i);
        if (close == std::u16string::npos) break;
        i = close + 1;
    }
    return out;
}

std::u16string ReadHtml(const std::u16string& html) {
    return DeleteHtml(html);
}

std::u16string ReadDocument(const std::u16string& path, DocType type) {
    try {
        switch (type) {
        case kText:
            return ReadTextFile(path);
        case kHtml:
            return ReadHtml(ReadTextFile(path));
        default:
            return {};
        }
    } catch (const std::exception& e) {
        Log().error("Error: smart  ReadDocument() %s", e.what());
        return {};
    }
}

}  // namespace smart
