/*
 * Small literal documents go through CXMLElement's loader and scanner, and the results are
 * compared with fixed expectations. One table of documents drives two parameterized tests: the
 * first loads each text and inspects the tree, the second scans the same text and compares the
 * reported start tags with that tree. A new row is therefore checked by both routes. The remaining
 * tests cover child lookup, the required declaration, the nesting limit, byte order marks and
 * loading from files, with a fresh temporary directory for each file test.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <ostream>
#include <string>

#include "qzui/XMLElement.h"

namespace {

// The length is passed along with the pointer, so a NUL inside the text reaches the reader instead
// of cutting the input short here. The false lets a document without an XML declaration load;
// RequiredDeclaration covers true.
std::unique_ptr<CXMLElement> Parse(const std::string& utf8) {
    return CXMLElement::LoadFromBytes(utf8.data(), utf8.size(), false);
}

struct DocCase {
    const char* name;
    // A std::string rather than a C string, because some rows contain a NUL. Those rows give the
    // length themselves: "<a/>", the NUL and "<b" make 7 bytes, where a plain literal would stop
    // after 4.
    std::string text;
    bool loads;
    // May be null, in which case only the success or failure of the load is tested.
    std::function<void(const CXMLElement&)> check;
};

// GoogleTest finds this overload by argument type, so it must stay in the namespace of DocCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const DocCase& c, std::ostream* os) { *os << c.name; }

class XmlDocuments : public ::testing::TestWithParam<DocCase> {};

TEST_P(XmlDocuments, LoadsOrFailsAsTheReaderDefines) {
    const DocCase& c = GetParam();
    const auto root = Parse(c.text);
    // Rows that are expected to fail leave root null, so the check below is reached only for a
    // loaded tree.
    ASSERT_EQ(root != nullptr, c.loads) << c.text;
    if (root && c.check) c.check(*root);
}

QString Attr(const CXMLElement& e, const char* name) { return e.AttributeText(QString::fromUtf8(name)); }

// The name in each row becomes part of a test name, so it must be unique and made of letters,
// digits or underscores. In the numeric reference rows, 65601 is 65536 + 65, and keeping the low
// 16 bits leaves 65, the letter A.
const DocCase kDocCases[] = {
    {"Declaration", R"(<?xml version="1.0" encoding="utf-8"?><a/>)", true,
     [](const CXMLElement& e) { EXPECT_EQ(e.m_strName, "a"); }},
    {"DeclarationInApostrophes", "<?xml version='1.0'?><a/>", false, nullptr},
    {"DeclarationWithTwoBlanks", R"(<?xml  version="1.0"?><a/>)", false, nullptr},
    {"DeclarationInCapitals", R"(<?XML version="1.0"?><a/>)", false, nullptr},
    {"UnterminatedDeclaration", R"(<?xml version="1.0" <a/>)", false, nullptr},
    {"Doctype", "<!DOCTYPE a><a/>", true, nullptr},
    {"DoctypeInLowerCase", "<!doctype a><a/>", false, nullptr},
    {"CommentsAroundDoctype", R"(<?xml version="1.0"?><!-- x --><!-- y --><!DOCTYPE a><!-- z --><a/>)", true, nullptr},
    {"UnterminatedLeadingComment", "<!-- x <a/>", false, nullptr},
    {"NothingAfterRootIsRead", "<a/> trailing <garbage", true, nullptr},
    {"EmptyText", "", false, nullptr},
    {"BlankText", "  \r\n\t ", false, nullptr},
    {"DuplicateAttributeKeepsTheLast", R"(<a x="1" X="2"/>)", true,
     [](const CXMLElement& e) {
         // Both spellings share one entry. The second attribute replaces the first as a whole, so
         // the value becomes 2 and the stored name becomes X.
         EXPECT_EQ(e.m_mapAttributes.size(), 1);
         EXPECT_EQ(Attr(e, "x"), "2");
         EXPECT_EQ(e.FindAttribute("x")->m_strName, "X");
     }},
    {"AttributeNameKeepsItsSpelling", R"(<a SourceID="7"/>)", true,
     [](const CXMLElement& e) {
         // Asserted first because the lines after it dereference the result of the same lookup.
         // Any letter case finds the node, while its m_strName keeps the spelling from the
         // document.
         ASSERT_NE(e.FindAttribute("SOURCEID"), nullptr);
         EXPECT_EQ(e.FindAttribute("sourceid")->m_strName, "SourceID");
         EXPECT_EQ(e.FindAttribute("sourceid")->m_nKind, CXMLNode::xmlAttribute);
         EXPECT_EQ(e.FindAttribute("sourceid")->m_pOwner, &e);
         // A missing attribute yields an empty string unless the caller passes a default of its
         // own.
         EXPECT_EQ(Attr(e, "missing"), "");
         EXPECT_EQ(e.AttributeText("missing", "dflt"), "dflt");
     }},
    {"BlanksAroundEquals", "<a x = \"1\" y\t=\n'2'/>", true,
     [](const CXMLElement& e) {
         EXPECT_EQ(Attr(e, "x"), "1");
         EXPECT_EQ(Attr(e, "y"), "2");
     }},
    {"ApostropheQuotedValueHoldsQuote", R"(<a x='say "hi"'/>)", true,
     [](const CXMLElement& e) { EXPECT_EQ(Attr(e, "x"), "say \"hi\""); }},
    {"UnquotedValue", "<a x=1/>", false, nullptr},
    {"AttributeWithoutValue", "<a x/>", false, nullptr},
    {"UnterminatedValue", R"(<a x="1/>)", false, nullptr},
    {"BlankBeforeClosingBracketOfEndTag", "<a></a >", false, nullptr},
    {"BlankAfterOpeningBracket", "< a></a>", true, nullptr},
    {"NameWithFullStop", "<a.b/>", false, nullptr},
    {"NameBeginningWithDigit", "<1a></1a>", true, [](const CXMLElement& e) { EXPECT_EQ(e.m_strName, "1a"); }},
    {"NameWithColonDashUnderscore", "<x:a-b_c/>", true, nullptr},
    {"ChineseName", "<皮肤 名称=\"值\"/>", true, [](const CXMLElement& e) { EXPECT_EQ(Attr(e, "名称"), "值"); }},
    {"EndTagIsCaseSensitive", "<a></A>", false, nullptr},
    {"MismatchedEndTag", "<a><b></a>", false, nullptr},
    {"TextRunsOfBlanks", "<a>   one    two   </a>", true, [](const CXMLElement& e) { EXPECT_EQ(e.m_strValue, "one two "); }},
    {"TextAroundChild", "<a>one<b/>two</a>", true,
     [](const CXMLElement& e) {
         // The child splits the text into two runs, and they are joined with one blank although
         // the document has none there.
         EXPECT_EQ(e.m_strValue, "one two");
         // Stops the check here if the child is absent, since the next lines index the list.
         ASSERT_EQ(e.m_lstChildren.size(), 1);
         EXPECT_EQ(e.m_lstChildren[0]->m_pOwner, &e);
         EXPECT_EQ(e.m_lstChildren[0]->m_nKind, CXMLNode::xmlElement);
     }},
    {"TextAroundComment", "<a>one<!-- c -->two</a>", true, [](const CXMLElement& e) { EXPECT_EQ(e.m_strValue, "one two"); }},
    {"UnterminatedInnerComment", "<a><!-- c </a>", false, nullptr},
    {"Cdata", "<a><![CDATA[x < y]]></a>", true, [](const CXMLElement& e) { EXPECT_EQ(e.m_strValue, "x < y"); }},
    {"CdataDecodesEntities", "<a><![CDATA[&amp;&#65;]]></a>", true, [](const CXMLElement& e) { EXPECT_EQ(e.m_strValue, "&A"); }},
    // A section is only taken where a tag could start, so text before it makes the element fail.
    {"TextThenCdata", "<a>one <![CDATA[two]]></a>", false, nullptr},
    {"CdataThenChildThenText", "<a> <![CDATA[one]]><b/>two</a>", true,
     [](const CXMLElement& e) { EXPECT_EQ(e.m_strValue, "one two"); }},
    {"TextDirectlyAfterCdata", "<a><![CDATA[x]]>y</a>", false, nullptr},
    {"UnterminatedCdata", "<a><![CDATA[x</a>", false, nullptr},
    {"NamedEntities", "<a>&amp;&lt;&gt;&quot;&apos;x&nbsp;y</a>", true,
     [](const CXMLElement& e) { EXPECT_EQ(e.m_strValue, "&<>\"'x y"); }},
    {"NamedEntitiesIgnoreCase", "<a x=\"&AMP;&Lt;\"/>", true, [](const CXMLElement& e) { EXPECT_EQ(Attr(e, "x"), "&<"); }},
    {"UnknownEntityStays", "<a>&copy; &</a>", true, [](const CXMLElement& e) { EXPECT_EQ(e.m_strValue, "&copy; "); }},
    {"DecimalReference", "<a x=\"&#65;&#20320;\">&#66;</a>", true,
     [](const CXMLElement& e) {
         // 20320 is 0x4F60, the code point of the Chinese character expected here.
         EXPECT_EQ(Attr(e, "x"), QString::fromUtf8("A你"));
         EXPECT_EQ(e.m_strValue, "B");
     }},
    {"DecimalReferenceKeepsLow16Bits", "<a x=\"&#65601;\"/>", true, [](const CXMLElement& e) { EXPECT_EQ(Attr(e, "x"), "A"); }},
    {"DecimalReferenceWithoutSemicolon", "<a x=\"&#65\"/>", true, [](const CXMLElement& e) { EXPECT_EQ(Attr(e, "x"), "A"); }},
    {"HexReferenceInText", "<a>&#x41;</a>", false, nullptr},
    {"HexReferenceInAttribute", "<a x=\"&#x41;\"/>", false, nullptr},
    {"CutInsideRootEndTag", "<root><a x=\"1\"/></ro", true,
     [](const CXMLElement& e) { EXPECT_EQ(e.m_lstChildren.size(), 1); }},
    {"CutInsideChild", "<root><a x=\"1\"", false, nullptr},
    {"CutInsideAttribute", "<root a=\"1", false, nullptr},
    {"CutAfterStartTag", "<root>", false, nullptr},
    {"InvalidUtf8DoesNotStopTheLoad", "<a>\xff\xfe</a>", true,
     [](const CXMLElement& e) { EXPECT_EQ(e.m_strValue, QString(2, QChar(0xFFFD))); }},
    {"TextEndsAtNul", std::string("<a/>\0<b", 7), true, nullptr},
    {"NulInsideRoot", std::string("<a>x\0</a>", 9), false, nullptr},
};

// The elements of a tree in document order, with their depths.
void Walk(const CXMLElement& e, int depth, std::vector<std::pair<int, const CXMLElement*>>& out) {
    // The element is recorded before its children, which is the order in which start tags appear
    // in the text. For <a><b/></a> this gives (0, a) and then (1, b), so the result can be
    // compared with a scan index by index.
    out.emplace_back(depth, &e);
    for (const CXMLElement* child : e.m_lstChildren) Walk(*child, depth + 1, out);
}

// A scan reads or fails where a load does, and sees the tags, names and attribute values of the tree.
TEST_P(XmlDocuments, ScanSeesWhatTheTreeHolds) {
    const DocCase& c = GetParam();
    struct Seen {
        int depth;
        QString name;
        QList<std::pair<QString, QString>> attributes;  // name, value
        QHash<QString, QString> byLowerName;            // as AttributeText finds them
    };
    std::vector<Seen> seen;
    // The callback copies what it needs from each start tag into a Seen record, and the comparison
    // waits until the whole scan has finished.
    const bool read = CXMLElement::ScanBytes(c.text.data(), c.text.size(), [&](const CXMLStartTag& t) {
        Seen s{t.depth, t.name.toString(), {}, {}};
        for (const auto& [name, value] : t.attributes) {
            s.attributes.append({name.toString(), value});
            // The lookup uses the name in capitals to prove that AttributeText ignores case, while
            // the key is lower-cased to match the keys of the tree's attribute map. With x="1"
            // X="2", both spellings land on the key x.
            s.byLowerName.insert(name.toString().toLower(), t.AttributeText(name.toString().toUpper(), "<none>"));
        }
        seen.push_back(s);
    });
    ASSERT_EQ(read, c.loads) << c.text;
    const auto root = Parse(c.text);
    // For a document that fails to load, only the failure itself is compared; tags reported before
    // the error are not examined.
    if (!root) return;
    std::vector<std::pair<int, const CXMLElement*>> expected;
    Walk(*root, 0, expected);
    // Must be an assert, because the loop uses the same index for both vectors.
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        const CXMLElement& e = *expected[i].second;
        EXPECT_EQ(seen[i].depth, expected[i].first);
        EXPECT_EQ(seen[i].name, e.m_strName);
        // Equal sizes here, together with the loop below finding each key of the tree, mean that
        // neither side has an attribute the other lacks.
        EXPECT_EQ(seen[i].byLowerName.size(), e.m_mapAttributes.size());
        for (auto it = e.m_mapAttributes.cbegin(); it != e.m_mapAttributes.cend(); ++it)
            EXPECT_EQ(seen[i].byLowerName.value(it.key(), "<missing>"), it.value()->m_strValue) << it.key().toStdString();
        // Goes through the names as the scan listed them, so a repeated attribute is looked up in
        // each of its spellings.
        for (const auto& [name, value] : seen[i].attributes) EXPECT_TRUE(e.FindAttribute(name)) << name.toStdString();
    }
}

// Runs both XmlDocuments tests once per table row and uses the row's name as the suffix in place
// of an index.
INSTANTIATE_TEST_SUITE_P(Reader, XmlDocuments, ::testing::ValuesIn(kDocCases),
                         [](const ::testing::TestParamInfo<DocCase>& info) { return std::string(info.param.name); });

TEST(XmlReader, ChildrenKeepDocumentOrderAndFindChildIgnoresCase) {
    const auto root = Parse("<allskin><SkinType id=\"1\"/><skintype id=\"2\"/><Other/></allskin>");
    ASSERT_TRUE(root);
    ASSERT_EQ(root->m_lstChildren.size(), 3);
    EXPECT_EQ(root->m_lstChildren[1]->m_strName, "skintype");
    // Two children match when case is ignored, and the first in document order wins, hence id 1
    // and not 2.
    EXPECT_EQ(root->FindChild("SKINTYPE")->AttributeText("id"), "1");
    EXPECT_EQ(root->FindChild("none"), nullptr);
    EXPECT_EQ(root->m_pOwner, nullptr);
}

TEST(XmlReader, RequiredDeclaration) {
    const std::string withDecl = R"(<?xml version="1.0"?><a/>)";
    // The same kind of document, with and without its declaration. The bare <a/> loads when the
    // last argument is false, so that argument alone causes the failure on the next line.
    EXPECT_TRUE(CXMLElement::LoadFromBytes(withDecl.data(), withDecl.size(), true));
    EXPECT_FALSE(CXMLElement::LoadFromBytes("<a/>", 4, true));
}

TEST(XmlReader, NestingDepthIsLimited) {
    // Builds depth elements inside one another; for 2 the text is <e><e></e></e>.
    const auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += "<e>";
        for (int i = 0; i < depth; ++i) s += "</e>";
        return s;
    };
    // A tree of exactly kMaxDepth levels must still load. The failing case is two levels deeper,
    // so the result for kMaxDepth + 1 is not pinned down here.
    EXPECT_TRUE(Parse(nested(CXMLElement::kMaxDepth)));
    EXPECT_FALSE(Parse(nested(CXMLElement::kMaxDepth + 2)));
    // Far deeper than any stack could take when the reader recursed without a limit.
    std::string deep;
    // This makes 600,000 bytes of start tags with no end tags, so the load has to fail in any
    // case. What matters is that the call returns at all and does not exhaust the stack.
    for (int i = 0; i < 200000; ++i) deep += "<e>";
    EXPECT_FALSE(Parse(deep));
}

struct BomCase {
    const char* name;
    QByteArray bytes;
    bool loads;
};

void PrintTo(const BomCase& c, std::ostream* os) { *os << c.name; }

class XmlEncodings : public ::testing::TestWithParam<BomCase> {};

QByteArray Utf16(const QString& s, bool bigEndian) {
    // The length is given explicitly, and the mark comes first because it tells the reader the
    // byte order.
    QByteArray out = bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (QChar ch : s) {
        // The first Chinese character of the sample is U+76AE, so hi is 0x76 and lo is 0xAE: big
        // endian writes 76 AE, little endian AE 76.
        const char hi = char(ch.unicode() >> 8), lo = char(ch.unicode() & 0xFF);
        out.append(bigEndian ? hi : lo).append(bigEndian ? lo : hi);
    }
    return out;
}

TEST_P(XmlEncodings, DecodesTheByteOrderMark) {
    const BomCase& c = GetParam();
    const auto root = CXMLElement::LoadFromBytes(c.bytes.constData(), size_t(c.bytes.size()), false);
    ASSERT_EQ(root != nullptr, c.loads);
    if (root) {
        // Comparing the non-ASCII value shows that the text was decoded correctly, not merely that
        // some element was found.
        EXPECT_EQ(root->AttributeText("t"), QString::fromUtf8("皮肤"));
    }
}

const QString kSample = QString::fromUtf8("<a t=\"皮肤\"/>");

// The odd-byte row adds half a code unit after a complete document, and the load must still
// succeed. The two rows with only a mark leave no text to read, so they fail just as the empty
// document does.
INSTANTIATE_TEST_SUITE_P(
    Reader, XmlEncodings,
    ::testing::Values(BomCase{"Utf8", kSample.toUtf8(), true},
                      BomCase{"Utf8Bom", QByteArray("\xEF\xBB\xBF") + kSample.toUtf8(), true},
                      BomCase{"Utf16LE", Utf16(kSample, false), true},
                      BomCase{"Utf16BE", Utf16(kSample, true), true},
                      BomCase{"Utf16LEOddByteDropped", Utf16(kSample, false) + QByteArray("\x20", 1), true},
                      BomCase{"BomOnly", QByteArray("\xEF\xBB\xBF"), false},
                      BomCase{"Utf16BomOnly", QByteArray("\xFF\xFE"), false}),
    [](const ::testing::TestParamInfo<BomCase>& info) { return std::string(info.param.name); });

class XmlFiles : public ::testing::Test {
protected:
    // EXPECT is used because a fatal ASSERT cannot appear in a function that returns a value. The
    // file is flushed and closed when f goes out of scope, before the caller opens the path.
    // Writing to an existing name replaces its content.
    QString Write(const char* name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(QString::fromUtf8(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Deletes the directory and its files when the fixture is destroyed after each test.
    QTemporaryDir m_dir;
};

TEST_F(XmlFiles, SizeLimitIsFourMebibytes) {
    const auto padded = [](qsizetype size) {
        QByteArray bytes("<a>");
        // The two tags take 3 + 4 = 7 bytes, so the blanks fill up the rest and the result has
        // exactly the requested size. The size must be at least 7.
        bytes.append(QByteArray(size - 7, ' '));
        bytes.append("</a>");
        return bytes;
    };
    // Taken from the reader's own constant, so the test follows if the limit changes. The limit is
    // inclusive: a file of that size loads and one more byte makes it fail.
    const qsizetype limit = qsizetype(CXMLElement::kMaxFileSize);
    EXPECT_TRUE(CXMLElement::LoadFromFile(Write("limit.xml", padded(limit))));
    EXPECT_FALSE(CXMLElement::LoadFromFile(Write("over.xml", padded(limit + 1))));
}

TEST_F(XmlFiles, UnreadableSourcesGiveNull) {
    // Only the return value matters in these scans, so the callback does nothing.
    const auto none = [](const CXMLStartTag&) {};
    EXPECT_FALSE(CXMLElement::ScanFile(Write("empty.xml", QByteArray()), none));
    EXPECT_FALSE(CXMLElement::ScanFile(m_dir.filePath("missing.xml"), none));
    // A directory exists under its path but cannot be read as a document, which is a different
    // case from the missing file above.
    EXPECT_FALSE(CXMLElement::ScanFile(m_dir.path(), none));
    EXPECT_FALSE(CXMLElement::ScanFile(QString(), none));
    EXPECT_FALSE(CXMLElement::LoadFromFile(Write("empty.xml", QByteArray())));
    EXPECT_FALSE(CXMLElement::LoadFromFile(m_dir.filePath("missing.xml")));
    EXPECT_FALSE(CXMLElement::LoadFromFile(m_dir.path()));
    EXPECT_FALSE(CXMLElement::LoadFromFile(QString()));
    EXPECT_FALSE(CXMLElement::LoadFromHandle(-1));
}

TEST_F(XmlFiles, LoadsAFileWithChineseName) {
    const auto root = CXMLElement::LoadFromFile(Write("皮肤.xml", "<a x=\"1\"/>"));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->AttributeText("x"), "1");
}

}  // namespace
