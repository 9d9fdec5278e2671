/*
 * Reads XML into a tree of elements, or walks it and hands each start tag to a visitor without
 * building a tree. Files and byte buffers first become one QString; CXMLReader then runs a single
 * grammar over it with a Cursor and reports to a sink. TreeSink builds CXMLElement nodes from
 * these calls, ScanSink refills one CXMLStartTag. A false from the grammar ends the whole read:
 * the loaders then return null, but a visitor may already have seen the earlier tags. Names are
 * passed as views into the text, which must therefore outlive the parse.
 */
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

// The blanks skipped between tokens; IsSpace is wider and decides what is collapsed inside text.
bool IsBlank(char16_t ch) { return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n'; }

// The first character of a name gets no stricter test, so a digit or '-' may start one; a '.' ends
// it.
bool IsNameChar(char16_t ch) {
    return QChar(ch).isLetterOrNumber() || ch == u'-' || ch == u':' || ch == u'_';
}

char16_t FoldAscii(char16_t ch) { return (ch >= u'A' && ch <= u'Z') ? char16_t(ch + 32) : ch; }

// QChar::isSpace, without the table lookup for the characters past the last space of Unicode
// (U+3000), such as those of Chinese.
bool IsSpace(char16_t ch) { return ch < 0x80 ? (ch == u' ' || (ch >= 0x09 && ch <= 0x0D)) : ch <= 0x3000 && QChar::isSpace(ch); }

// `p` starts with `word` (ASCII, lower case) without regard to case, inside [p, end).
bool StartsWithNoCase(const char16_t* p, const char16_t* end, std::u16string_view word) {
    // Checked first so that p[i] below stays inside the range.
    if (end - p < static_cast<std::ptrdiff_t>(word.size())) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (FoldAscii(p[i]) != word[i]) return false;
    return true;
}

// The word includes the ';', so a reference written without it does not match and stays as text.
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

// Skips leading blanks and moves the cursor only on a match, so callers can try one token after
// another from the same place.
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

// The name is a view into the text, not a copy. On failure the cursor stays where it was.
bool CXMLNode::ParseIdentifier(Cursor& c, QStringView& name) {
    const char16_t* p = c.p;
    while (p < c.end && IsBlank(*p)) ++p;
    const char16_t* start = p;
    while (p < c.end && IsNameChar(*p)) ++p;
    if (p == start) return false;
    name = QStringView(start, p - start);
    c.p = p;
    return true;
}

// Searches from the cursor without moving it; null when nothing is found.
const char16_t* CXMLNode::Find(const Cursor& c, const char16_t* what) {
    const QStringView rest(c.p, c.end - c.p);
    const qsizetype at = what[0] && !what[1] ? rest.indexOf(QChar(what[0])) : rest.indexOf(QStringView(what));
    return at < 0 ? nullptr : c.p + at;
}

// Decodes up to `length` characters and leaves the cursor where decoding ended. Leading space is
// dropped and each later run of space becomes one blank, also at the end: "  a \n b " gives "a b
// ". Callers detect a reference that could not be read by the cursor stopping short of the length
// they asked for.
QString CXMLNode::DecodeText(Cursor& c, std::ptrdiff_t length) {
    QString out;
    if (length <= 0 || c.p >= c.end) return out;
    const char16_t* p = c.p;
    const char16_t* const stop = (c.end - p < length) ? c.end : p + length;
    // The end of the run of characters taken as they are.
    const auto plainRun = [stop](const char16_t* from) {
        while (from < stop && *from != u'&' && !IsSpace(*from)) ++from;
        return from;
    };
    const char16_t* run = plainRun(p);
    if (run == stop) {  // most texts: nothing to decode
        c.p = stop;
        return QString(reinterpret_cast<const QChar*>(p), static_cast<qsizetype>(stop - p));
    }
    // Decoding never lengthens the text, so the source length is enough.
    out.reserve(static_cast<qsizetype>(stop - p));

    while (p < stop) {
        if (IsSpace(*p)) {
            // Nothing written yet means leading space, which is dropped. After the run, the same
            // pass goes on with the character behind it.
            if (!out.isEmpty()) out += u' ';
            for (++p; p < stop && IsSpace(*p); ++p) {}
            if (p >= stop) break;
        }
        if (*p == u'&') {
            ++p;
            if (p >= stop) break;
            const NamedEntity* named = nullptr;
            // No word in the table is the start of another, so at most one entry matches and the
            // loop needs no early exit.
            for (const NamedEntity& e : kNamedEntities)
                if (StartsWithNoCase(p, stop, e.word)) named = &e;
            if (named) {
                out += named->ch;
                p += named->word.size();
            } else if (*p == u'#') {
                ++p;
                // Stopping at a character that is no digit leaves the cursor before the stop.
                // Element then sees that it is not at the next '<', and ReadAttribute misses its
                // closing quote, so both give up.
                if (p >= stop || *p < u'0' || *p > u'9') break;  // hexadecimal or bare "&#"
                unsigned value = 0;
                // For "&#65;" the value goes 6, 65, which is 'A'. The mask keeps the low 16 bits
                // at each digit, so a long number cannot overflow: 65601 also ends as 65.
                for (; p < stop && *p >= u'0' && *p <= u'9'; ++p) value = (value * 10 + (*p - u'0')) & 0xFFFFu;
                out += QChar(char16_t(value));
                while (p < stop && *p != u';') ++p;
                // Without a ';' the rest of the text was skipped in the search for it; the decoded
                // character is kept.
                if (p >= stop) break;
                ++p;
            } else {
                // p is already past the '&', so the next pass reads what follows as ordinary text.
                out += u'&';  // an unknown reference stays as written
            }
        } else {
            // Here *p is neither space nor '&', so the run has at least one character and the loop
            // moves on.
            run = plainRun(p);
            out.append(reinterpret_cast<const QChar*>(p), static_cast<qsizetype>(run - p));
            p = run;
        }
    }
    c.p = p;
    return out;
}

// Unlike the lookups by name, this compares case exactly, and it allows no blanks inside the tag.
// On a mismatch the cursor stays put, so the caller can try a comment or a child at the same '<'.
bool CXMLNode::ParseEndTag(Cursor& c, QStringView name) {
    const char16_t* p = c.p;
    while (p < c.end && IsBlank(*p)) ++p;
    if (p >= c.end) return false;
    // As ParseMatch with "</name>": a text that ends inside the tag still counts as a match.
    const std::u16string_view parts[] = {u"</", std::u16string_view(name.utf16(), static_cast<std::size_t>(name.size())),
                                         u">"};
    for (std::u16string_view part : parts)
        for (char16_t ch : part) {
            if (p >= c.end) {
                c.p = p;
                return true;
            }
            if (*p++ != ch) return false;
        }
    c.p = p;
    return true;
}

// Reads name, '=' and a quoted value. A failure may leave the cursor part of the way through, so
// callers must give up rather than try something else from there.
bool CXMLNode::ReadAttribute(Cursor& c, QStringView& name, QString& value) {
    if (!ParseIdentifier(c, name)) return false;
    if (!ParseMatch(c, u"=")) return false;
    const char16_t* quote = nullptr;
    if (ParseMatch(c, u"\""))
        quote = u"\"";
    else if (ParseMatch(c, u"'"))
        quote = u"'";
    else
        return false;
    // The value ends at the same kind of quote that opened it, so the other kind may stand inside,
    // as in a="it's".
    const char16_t* close = Find(c, quote);
    if (!close) return false;
    value = DecodeText(c, close - c.p);
    // Steps over the closing quote. It fails when DecodeText stopped early at a reference it could
    // not read.
    return ParseMatch(c, quote);
}

// ---- CXMLAttribute --------------------------------------------------------------------

CXMLAttribute::CXMLAttribute(CXMLElement* owner) : CXMLNode(xmlAttribute, owner) {}

bool CXMLAttribute::ReadAttribute(Cursor& c) {
    QStringView name;
    if (!CXMLNode::ReadAttribute(c, name, m_strValue)) return false;
    m_strName = name.toString();
    return true;
}

// ---- CXMLElement ----------------------------------------------------------------------

CXMLElement::CXMLElement(CXMLElement* owner) : CXMLNode(xmlElement, owner) {}

// An element owns its children and attributes, so deleting the root frees the whole tree and ends
// the life of pointers got from FindChild or FindAttribute.
CXMLElement::~CXMLElement() {
    qDeleteAll(m_lstChildren);
    qDeleteAll(m_mapAttributes);
}

// Looks at direct children only; of several with the same name the first in document order is
// returned.
CXMLElement* CXMLElement::FindChild(const QString& name) const {
    for (CXMLElement* child : m_lstChildren)
        if (child->m_strName.compare(name, Qt::CaseInsensitive) == 0) return child;
    return nullptr;
}

CXMLAttribute* CXMLElement::FindAttribute(const QString& name) const {
    // TreeSink stores the keys in lower case, so the lookup must fold the name the same way.
    return m_mapAttributes.value(name.toLower(), nullptr);
}

// The default stands in for a missing attribute only; one that is present but empty gives its
// empty text.
QString CXMLElement::AttributeText(const QString& name, const QString& defaultText) const {
    const CXMLAttribute* attr = FindAttribute(name);
    return attr ? attr->m_strValue : defaultText;
}

// ---- Reading ---------------------------------------------------------------------------

// The grammar of the reader, told to a sink: Start(depth, name), Attribute(name, value),
// Opened() once the start tag is read, Text(text) and End().
struct CXMLReader {
    using Cursor = CXMLNode::Cursor;

    // Reads one element from its '<' through its end tag and calls itself for each child. The sink
    // gets Start, the attributes, Opened, then texts and children, and End last; after a failure
    // End is not called for the elements still open.
    template <class Sink>
    static bool Element(Cursor& c, int depth, Sink& sink) {
        // The root has depth 0. The limit bounds this recursion, and with it the recursive
        // deletion of a parsed tree.
        if (depth > CXMLElement::kMaxDepth) return false;
        QStringView name;
        if (!CXMLNode::ParseMatch(c, u"<") || !CXMLNode::ParseIdentifier(c, name)) return false;
        sink.Start(depth, name);

        if (!CXMLNode::ParseMatch(c, u">")) {
            // For <a x="1"/> the first round reads x and finds no '>', and the second matches '/'
            // and '>'. An element closed this way still gets both Opened and End.
            for (;;) {
                if (CXMLNode::ParseMatch(c, u"/")) {
                    if (!CXMLNode::ParseMatch(c, u">")) return false;
                    sink.Opened();
                    sink.End();
                    return true;
                }
                if (c.p >= c.end) return false;
                QStringView attrName;
                QString attrValue;
                if (!CXMLNode::ReadAttribute(c, attrName, attrValue)) return false;
                sink.Attribute(attrName, std::move(attrValue));
                if (CXMLNode::ParseMatch(c, u">")) break;
            }
        }
        sink.Opened();

        while (c.p < c.end) {
            const char16_t* next = CXMLNode::Find(c, u"<");
            // Without another '<' no end tag can follow. So "<a>x" fails, while "<a>x</a" passes,
            // because ParseEndTag accepts a text that ends inside the tag.
            if (!next) return false;

            if (CXMLNode::ParseMatch(c, u"<![CDATA[")) {
                const char16_t* close = CXMLNode::Find(c, u"]]>");
                if (!close) return false;
                // The section is decoded on a cursor of its own, because the real one jumps past
                // "]]>" wherever decoding stopped.
                Cursor section{c.p, c.end};
                sink.Text(CXMLNode::DecodeText(section, close - c.p));
                c.p = close + 3;
            } else if (next > c.p) {
                sink.Text(CXMLNode::DecodeText(c, next - c.p));
                // DecodeText stopped before the '<', so it met a reference it could not read.
                if (c.p != next) return false;
            }

            // Has to come before the child below: Element would take the '<' and then fail on the
            // '/'.
            if (CXMLNode::ParseEndTag(c, name)) {
                sink.End();
                return true;
            }

            if (CXMLNode::ParseMatch(c, u"<!--")) {
                const char16_t* close = CXMLNode::Find(c, u"-->");
                if (!close) return false;
                c.p = close + 3;
                // Back to the top, since text may follow the comment.
                continue;
            }

            // Anything else at a '<' must be a child element; its failure ends the whole read.
            if (!Element(c, depth + 1, sink)) return false;
        }
        return false;
    }

    // The declaration, comments and document type before the root, then the root.
    template <class Sink>
    static bool Document(const QString& text, bool bRequireDeclaration, Sink& sink) {
        // The cursor and the name views point into this buffer, so the text must stay unchanged
        // until the parse is over.
        const char16_t* begin = reinterpret_cast<const char16_t*>(text.utf16());
        const qsizetype nul = text.indexOf(QChar(0));  // the text ends at its first NUL
        Cursor c{begin, begin + (nul < 0 ? text.size() : nul)};

        // What the declaration says is skipped, its encoding included: TextOfBytes has already
        // chosen that from the bytes.
        if (CXMLNode::ParseMatch(c, u"<?xml version=\"")) {
            const char16_t* close = CXMLNode::Find(c, u"?>");
            if (!close) return false;
            c.p = close + 2;
        } else if (bRequireDeclaration) {
            return false;
        }

        // False only for a comment that is never closed; finding no comment is fine.
        const auto skipComments = [&c]() {
            while (CXMLNode::ParseMatch(c, u"<!--")) {
                const char16_t* close = CXMLNode::Find(c, u"-->");
                if (!close) return false;
                c.p = close + 3;
            }
            return true;
        };
        if (!skipComments()) return false;
        if (CXMLNode::ParseMatch(c, u"<!DOCTYPE")) {
            const char16_t* close = CXMLNode::Find(c, u">");
            if (!close) return false;
            c.p = close + 1;
        }
        if (!skipComments()) return false;
        // Reading stops at the root's end; what follows it is not looked at.
        return Element(c, 0, sink);
    }

    // The text of a file's bytes: UTF-16 after its byte-order mark, otherwise UTF-8 (a mark
    // dropped); false for no text.
    static bool TextOfBytes(const void* bytes, std::size_t count, QString& text) {
        const auto* b = static_cast<const unsigned char*>(bytes);
        if (!b) return false;
        if (count >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
            const bool bigEndian = b[0] == 0xFE;
            // The mark takes one unit, and an odd last byte is dropped: 7 bytes give 7 / 2 - 1 = 2
            // characters.
            const std::size_t chars = count / 2 - 1;
            text = QString(static_cast<qsizetype>(chars), Qt::Uninitialized);
            char16_t* out = reinterpret_cast<char16_t*>(text.data());
            for (std::size_t i = 0; i < chars; ++i) {
                const unsigned char lo = b[2 + 2 * i], hi = b[3 + 2 * i];
                // `lo` is simply the byte that comes first, so in big-endian text it is the high
                // half: 00 41 gives 0x0041, as 41 00 does in little-endian.
                out[i] = bigEndian ? char16_t(lo << 8 | hi) : char16_t(hi << 8 | lo);
            }
            return true;
        }
        if (count > 2 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
            b += 3;
            count -= 3;
        }
        text = QString::fromUtf8(reinterpret_cast<const char*>(b), static_cast<qsizetype>(count));
        return !text.isEmpty();
    }

    // The bytes of an open regular file of at most kMaxFileSize; false for none.
    static bool BytesOfHandle(int fd, std::vector<unsigned char>& bytes) {
        struct stat st {};
        // Only a regular file has a size to rely on here; pipes and devices are refused. The
        // handle stays open and belongs to the caller.
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
        if (st.st_size < 0 || static_cast<std::size_t>(st.st_size) > CXMLElement::kMaxFileSize) return false;
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        // One read may return less than was asked for, so it goes on until the buffer is full or
        // nothing more comes.
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        // The file may have become shorter since fstat, so the buffer is cut to what was read.
        bytes.resize(got);
        return got > 0;
    }

    // O_CLOEXEC keeps the descriptor out of programs started by exec in the meantime. The caller
    // must close it.
    static int OpenFile(const QString& path) {
        return path.isEmpty() ? -1 : ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    }
};

namespace {

// Builds the tree.
struct TreeSink {
    CXMLElement* root;
    // The path from the root to the current element: its last entry receives attributes and text,
    // and becomes the parent of the next child.
    std::vector<CXMLElement*> open;

    void Start(int depth, QStringView name) {
        CXMLElement* e = root;
        if (depth > 0) {
            // The new element belongs to its parent once appended, so after a failed parse it is
            // freed along with the root.
            e = new CXMLElement(open.back());
            open.back()->m_lstChildren.append(e);
        }
        e->m_strName = name.toString();
        open.push_back(e);
    }
    void Attribute(QStringView name, QString&& value) {
        CXMLElement* e = open.back();
        auto* attr = new CXMLAttribute(e);
        attr->m_strName = name.toString();
        attr->m_strValue = std::move(value);
        const QString key = attr->m_strName.toLower();
        // The map holds plain pointers, so replacing an entry would not free the old attribute.
        if (CXMLAttribute* old = e->m_mapAttributes.value(key, nullptr)) delete old;  // later one wins
        e->m_mapAttributes.insert(key, attr);
    }
    void Opened() {}
    void Text(const QString& text) {
        // Pieces of text parted by a child or a comment are joined with one blank: <a>x<b/>y</a>
        // gives "x y".
        QString& value = open.back()->m_strValue;
        if (!value.isEmpty() && !value.endsWith(u' ')) value += u' ';
        value += text;
    }
    void End() { open.pop_back(); }
};

bool IsAscii(QStringView s) {
    for (QChar ch : s)
        if (ch.unicode() >= 0x80) return false;
    return true;
}

// The names are one key of the tree's attributes: equal in lower case. Up to the first
// character past ASCII both map one to one, so a difference there decides.
bool SameKey(QStringView a, QStringView b) {
    if (a.size() == b.size()) {
        for (qsizetype i = 0; i < a.size(); ++i) {
            const char16_t x = a[i].unicode(), y = b[i].unicode();
            if (x >= 0x80 || y >= 0x80) return a.toString().toLower() == b.toString().toLower();
            if (FoldAscii(x) != FoldAscii(y)) return false;
        }
        return true;
    }
    // Lower-casing can change the length of text past ASCII, so a different size settles the
    // matter only when both names are ASCII.
    if (IsAscii(a) && IsAscii(b)) return false;
    return a.toString().toLower() == b.toString().toLower();
}

// Tells each start tag to a visitor.
struct ScanSink {
    const CXMLElement::TagVisitor& visit;
    // Refilled for every start tag, and its names are views into the text: a visitor must copy
    // what it wants to keep.
    CXMLStartTag tag;

    void Start(int depth, QStringView name) {
        tag.depth = depth;
        tag.name = name;
        tag.attributes.clear();
    }
    void Attribute(QStringView name, QString&& value) { tag.attributes.emplace_back(name, std::move(value)); }
    // By now all attributes are in, and no child has been read, so parents are visited before
    // their children.
    void Opened() { visit(tag); }
    void Text(const QString&) {}
    void End() {}
};

bool ScanText(const QString& text, const CXMLElement::TagVisitor& visit, bool bRequireDeclaration) {
    try {
        ScanSink sink{visit, {}};
        return CXMLReader::Document(text, bRequireDeclaration, sink);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

bool CXMLStartTag::NameIs(QStringView other) const {
    if (name.size() == other.size() && IsAscii(name) && IsAscii(other)) {
        for (qsizetype i = 0; i < name.size(); ++i)
            if (FoldAscii(name[i].unicode()) != FoldAscii(other[i].unicode())) return false;
        return true;
    }
    return name.compare(other, Qt::CaseInsensitive) == 0;
}

QString CXMLStartTag::AttributeText(QStringView wanted, const QString& defaultText) const {
    // Searched from the back so that the last of repeated attributes wins, as in the tree: x="1"
    // x="2" gives "2".
    for (auto it = attributes.rbegin(); it != attributes.rend(); ++it)
        if (SameKey(it->first, wanted)) return it->second;
    return defaultText;
}

std::unique_ptr<CXMLElement> CXMLElement::LoadFromText(const QString& text, bool bRequireDeclaration) {
    try {
        auto root = std::make_unique<CXMLElement>();
        // The sink only borrows the root; the unique_ptr frees a half-built tree on failure.
        TreeSink sink{root.get(), {}};
        if (!CXMLReader::Document(text, bRequireDeclaration, sink)) return nullptr;
        return root;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<CXMLElement> CXMLElement::LoadFromBytes(const void* bytes, std::size_t count,
                                                        bool bRequireDeclaration) {
    try {
        QString text;
        if (!CXMLReader::TextOfBytes(bytes, count, text)) return nullptr;
        return LoadFromText(text, bRequireDeclaration);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<CXMLElement> CXMLElement::LoadFromHandle(int fd, bool bRequireDeclaration) {
    std::vector<unsigned char> bytes;
    if (!CXMLReader::BytesOfHandle(fd, bytes)) return nullptr;
    return LoadFromBytes(bytes.data(), bytes.size(), bRequireDeclaration);
}

std::unique_ptr<CXMLElement> CXMLElement::LoadFromFile(const QString& path, bool bRequireDeclaration) {
    const int fd = CXMLReader::OpenFile(path);
    if (fd < 0) return nullptr;
    // LoadFromHandle leaves the descriptor open, so it is closed here whether loading worked or
    // not.
    auto root = LoadFromHandle(fd, bRequireDeclaration);
    ::close(fd);
    return root;
}

bool CXMLElement::ScanBytes(const void* bytes, std::size_t count, const TagVisitor& visit, bool bRequireDeclaration) {
    try {
        QString text;
        return CXMLReader::TextOfBytes(bytes, count, text) && ScanText(text, visit, bRequireDeclaration);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CXMLElement::ScanFile(const QString& path, const TagVisitor& visit, bool bRequireDeclaration) {
    const int fd = CXMLReader::OpenFile(path);
    if (fd < 0) return false;
    std::vector<unsigned char> bytes;
    // All bytes are in memory and the file is closed before the visitor first runs.
    const bool read = CXMLReader::BytesOfHandle(fd, bytes);
    ::close(fd);
    return read && ScanBytes(bytes.data(), bytes.size(), visit, bRequireDeclaration);
}
