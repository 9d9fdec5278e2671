#include "qzui/XMLElement.h"

#include <QChar>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string_view>
#include <vector>

namespace {

bool IsBlank(char16_t ch) { return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n'; }

bool IsNameChar(char16_t ch) {
    return QChar(ch).isLetterOrNumber() || ch == u'-' || ch == u':' || ch == u'_';
}

char16_t FoldAscii(char16_t ch) { return (ch >= u'A' && ch <= u'Z') ? char16_t(ch + 32) : ch; }

// `p` starts with `word` (ASCII, lower case) without regard to case, inside [p, end).
bool StartsWithNoCase(const char16_t* p, const char16_t* end, std::u16string_view word) {
    if (end - p < static_cast<std::ptrdiff_t>(word.size())) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (FoldAscii(p[i]) != word[i]) return false;
    return true;
}

struct NamedEntity {
    std::u16string_view word;  // after the '&'
    char16_t ch;
};
constexpr NamedEntity kNamedEntities[] = {{u"amp;", u'&'},   {u"lt;", u'<'},    {u"gt;", u'>'},
                                          {u"quot;", u'"'}, {u"apos;", u'\''}, {u"nbsp;", u' '}};

}  // namespace

// ---- CXMLNode -------------------------------------------------------------------------

CXMLNode::CXMLNode(int kind, CXMLElement* owner) : m_nKind(kind), m_pOwner(owner) {}

CXMLNode::~CXMLNode() = default;

bool CXMLNode::ParseMatch(Cursor& c, const char16_t* token) {
    const char16_t* p = c.p;
    while (p < c.end && IsBlank(*p)) ++p;
    if (p >= c.end || !*token) return false;
    // A text that ends inside the token still counts as a match.
    for (; p < c.end && *token; ++p, ++token)
        if (*p != *token) return false;
    c.p = p;
    return true;
}

bool CXMLNode::ParseIdentifier(Cursor& c, QString& name) {
    const char16_t* p = c.p;
    while (p < c.end && IsBlank(*p)) ++p;
    const char16_t* start = p;
    while (p < c.end && IsNameChar(*p)) ++p;
    if (p == start) return false;
    name = QString::fromUtf16(start, p - start);
    c.p = p;
    return true;
}

const char16_t* CXMLNode::Find(const Cursor& c, const char16_t* what) {
    std::u16string_view rest(c.p, static_cast<std::size_t>(c.end - c.p));
    const std::size_t at = rest.find(what);
    return at == std::u16string_view::npos ? nullptr : c.p + at;
}

QString CXMLNode::DecodeText(Cursor& c, std::ptrdiff_t length) {
    QString out;
    if (length <= 0 || c.p >= c.end) return out;
    const char16_t* p = c.p;
    const char16_t* const stop = (c.end - p < length) ? c.end : p + length;
    out.reserve(static_cast<qsizetype>(stop - p));

    while (p < stop) {
        if (QChar(*p).isSpace()) {
            if (!out.isEmpty()) out += u' ';
            for (++p; p < stop && QChar(*p).isSpace(); ++p) {}
            if (p >= stop) break;
        }
        if (*p == u'&') {
            ++p;
            if (p >= stop) break;
            const NamedEntity* named = nullptr;
            for (const NamedEntity& e : kNamedEntities)
                if (StartsWithNoCase(p, stop, e.word)) named = &e;
            if (named) {
                out += named->ch;
                p += named->word.size();
            } else if (*p == u'#') {
                ++p;
                if (p >= stop || *p < u'0' || *p > u'9') break;  // hexadecimal or bare "&#"
                unsigned value = 0;
                for (; p < stop && *p >= u'0' && *p <= u'9'; ++p) value = (value * 10 + (*p - u'0')) & 0xFFFFu;
                out += QChar(char16_t(value));
                while (p < stop && *p != u';') ++p;
                if (p >= stop) break;
                ++p;
            } else {
                out += u'&';  // an unknown reference stays as written
            }
        } else {
            out += QChar(*p++);
        }
    }
    c.p = p;
    return out;
}

// ---- CXMLAttribute --------------------------------------------------------------------

CXMLAttribute::CXMLAttribute(CXMLElement* owner) : CXMLNode(xmlAttribute, owner) {}

bool CXMLAttribute::ReadAttribute(Cursor& c) {
    if (!ParseIdentifier(c, m_strName)) return false;
    if (!ParseMatch(c, u"=")) return false;
    const char16_t* quote = nullptr;
    if (ParseMatch(c, u"\""))
        quote = u"\"";
    else if (ParseMatch(c, u"'"))
        quote = u"'";
    else
        return false;
    const char16_t* close = Find(c, quote);
    if (!close) return false;
    m_strValue = DecodeText(c, close - c.p);
    return ParseMatch(c, quote);
}

// ---- CXMLElement ----------------------------------------------------------------------

CXMLElement::CXMLElement(CXMLElement* owner) : CXMLNode(xmlElement, owner) {}

CXMLElement::~CXMLElement() {
    qDeleteAll(m_lstChildren);
    qDeleteAll(m_mapAttributes);
}

CXMLElement* CXMLElement::FindChild(const QString& name) const {
    for (CXMLElement* child : m_lstChildren)
        if (child->m_strName.compare(name, Qt::CaseInsensitive) == 0) return child;
    return nullptr;
}

CXMLAttribute* CXMLElement::FindAttribute(const QString& name) const {
    return m_mapAttributes.value(name.toLower(), nullptr);
}

QString CXMLElement::AttributeText(const QString& name, const QString& defaultText) const {
    const CXMLAttribute* attr = FindAttribute(name);
    return attr ? attr->m_strValue : defaultText;
}

bool CXMLElement::ReadElement(Cursor& c, int depth) {
    if (depth > kMaxDepth) return false;
    if (!ParseMatch(c, u"<") || !ParseIdentifier(c, m_strName)) return false;

    if (!ParseMatch(c, u">")) {
        for (;;) {
            if (ParseMatch(c, u"/")) return ParseMatch(c, u">");
            if (c.p >= c.end) return false;
            auto* attr = new CXMLAttribute(this);
            if (!attr->ReadAttribute(c)) {
                delete attr;
                return false;
            }
            const QString key = attr->m_strName.toLower();
            if (CXMLAttribute* old = m_mapAttributes.value(key, nullptr)) delete old;  // later one wins
            m_mapAttributes.insert(key, attr);
            if (ParseMatch(c, u">")) break;
        }
    }

    const std::u16string closeTag = u"</" + m_strName.toStdU16String() + u">";
    const auto appendText = [this](const QString& text) {
        if (!m_strValue.isEmpty() && !m_strValue.endsWith(u' ')) m_strValue += u' ';
        m_strValue += text;
    };
    while (c.p < c.end) {
        const char16_t* next = Find(c, u"<");
        if (!next) return false;

        if (ParseMatch(c, u"<![CDATA[")) {
            const char16_t* close = Find(c, u"]]>");
            if (!close) return false;
            Cursor section{c.p, c.end};
            appendText(DecodeText(section, close - c.p));
            c.p = close + 3;
        } else if (next > c.p) {
            appendText(DecodeText(c, next - c.p));
            if (c.p != next) return false;
        }

        if (ParseMatch(c, closeTag.c_str())) return true;

        if (ParseMatch(c, u"<!--")) {
            const char16_t* close = Find(c, u"-->");
            if (!close) return false;
            c.p = close + 3;
            continue;
        }

        auto* child = new CXMLElement(this);
        if (!child->ReadElement(c, depth + 1)) {
            delete child;
            return false;
        }
        m_lstChildren.append(child);
    }
    return false;
}

std::unique_ptr<CXMLElement> CXMLElement::LoadFromText(const QString& text, bool bRequireDeclaration) {
    const char16_t* begin = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t* end = begin;
    const char16_t* const limit = begin + text.size();
    while (end < limit && *end) ++end;  // the text ends at its first NUL
    Cursor c{begin, end};

    try {
        if (ParseMatch(c, u"<?xml version=\"")) {
            const char16_t* close = Find(c, u"?>");
            if (!close) return nullptr;
            c.p = close + 2;
        } else if (bRequireDeclaration) {
            return nullptr;
        }

        const auto skipComments = [&c]() {
            while (ParseMatch(c, u"<!--")) {
                const char16_t* close = Find(c, u"-->");
                if (!close) return false;
                c.p = close + 3;
            }
            return true;
        };
        if (!skipComments()) return nullptr;
        if (ParseMatch(c, u"<!DOCTYPE")) {
            const char16_t* close = Find(c, u">");
            if (!close) return nullptr;
            c.p = close + 1;
        }
        if (!skipComments()) return nullptr;

        auto root = std::make_unique<CXMLElement>();
        if (!root->ReadElement(c, 0)) return nullptr;
        return root;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<CXMLElement> CXMLElement::LoadFromBytes(const void* bytes, std::size_t count,
                                                        bool bRequireDeclaration) {
    const auto* b = static_cast<const unsigned char*>(bytes);
    if (!b) return nullptr;
    try {
        if (count >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
            const bool bigEndian = b[0] == 0xFE;
            const std::size_t chars = count / 2 - 1;
            QString text(static_cast<qsizetype>(chars), Qt::Uninitialized);
            char16_t* out = reinterpret_cast<char16_t*>(text.data());
            for (std::size_t i = 0; i < chars; ++i) {
                const unsigned char lo = b[2 + 2 * i], hi = b[3 + 2 * i];
                out[i] = bigEndian ? char16_t(lo << 8 | hi) : char16_t(hi << 8 | lo);
            }
            return LoadFromText(text, bRequireDeclaration);
        }
        if (count > 2 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
            b += 3;
            count -= 3;
        }
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(b), static_cast<qsizetype>(count));
        if (text.isEmpty()) return nullptr;
        return LoadFromText(text, bRequireDeclaration);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<CXMLElement> CXMLElement::LoadFromHandle(int fd, bool bRequireDeclaration) {
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    if (st.st_size < 0 || static_cast<std::size_t>(st.st_size) > kMaxFileSize) return nullptr;

    std::vector<unsigned char> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got == 0) return nullptr;
    return LoadFromBytes(bytes.data(), got, bRequireDeclaration);
}

std::unique_ptr<CXMLElement> CXMLElement::LoadFromFile(const QString& path, bool bRequireDeclaration) {
    if (path.isEmpty()) return nullptr;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto root = LoadFromHandle(fd, bRequireDeclaration);
    ::close(fd);
    return root;
}
