#pragma once
// The framework's lenient XML reader for the skin, language and configuration files the
// client ships and writes itself. No writer, no validation, no namespaces, no DTDs.
#include <QHash>
#include <QList>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class CXMLElement;
struct CXMLReader;

class CXMLNode {
public:
    enum { xmlNode = 0, xmlElement = 1, xmlAttribute = 2 };

    explicit CXMLNode(int kind = xmlNode, CXMLElement* owner = nullptr);
    virtual ~CXMLNode();
    CXMLNode(const CXMLNode&) = delete;
    CXMLNode& operator=(const CXMLNode&) = delete;

    int m_nKind;
    CXMLElement* m_pOwner;  // null for the root
    QString m_strName;      // as written
    QString m_strValue;     // decoded text or attribute value

protected:
    // The reader walks a NUL-terminated UTF-16 text; `end` is its terminating NUL.
    struct Cursor {
        const char16_t* p;
        const char16_t* end;
    };
    static bool ParseMatch(Cursor& c, const char16_t* token);
    // The name at the cursor, pointing into the text.
    static bool ParseIdentifier(Cursor& c, QStringView& name);
    // Decodes the span [c.p, c.p + length); c.p stops where decoding stopped.
    static QString DecodeText(Cursor& c, std::ptrdiff_t length);
    static const char16_t* Find(const Cursor& c, const char16_t* what);
    // ParseMatch with the end tag "</name>".
    static bool ParseEndTag(Cursor& c, QStringView name);
    // "name = 'value'" (either quote), the value decoded.
    static bool ReadAttribute(Cursor& c, QStringView& name, QString& value);

    friend class CXMLElement;
    friend struct CXMLReader;
};

class CXMLAttribute : public CXMLNode {
public:
    explicit CXMLAttribute(CXMLElement* owner = nullptr);

protected:
    bool ReadAttribute(Cursor& c);

    friend class CXMLElement;
};

// A start tag as a scan sees it; the names point into the document, valid during the visit.
struct CXMLStartTag {
    int depth = 0;     // 0 for the root
    QStringView name;  // as written
    // In document order, names as written.
    std::vector<std::pair<QStringView, QString>> attributes;

    // The name equals `other` without regard to case.
    bool NameIs(QStringView other) const;
    // The value of the last attribute whose name is `wanted` in lower case, as the tree finds
    // it (a later one wins).
    QString AttributeText(QStringView wanted, const QString& defaultText = QString()) const;
};

class CXMLElement : public CXMLNode {
public:
    // Deeper documents fail to load instead of exhausting the stack.
    static constexpr int kMaxDepth = 256;
    // Larger files are not read.
    static constexpr std::size_t kMaxFileSize = 4 * 1024 * 1024;

    explicit CXMLElement(CXMLElement* owner = nullptr);
    ~CXMLElement() override;

    // Each load gives the root of a new tree, or null when the document cannot be read.
    static std::unique_ptr<CXMLElement> LoadFromFile(const QString& path, bool bRequireDeclaration = false);
    static std::unique_ptr<CXMLElement> LoadFromHandle(int fd, bool bRequireDeclaration = false);
    static std::unique_ptr<CXMLElement> LoadFromBytes(const void* bytes, std::size_t count,
                                                      bool bRequireDeclaration = false);
    static std::unique_ptr<CXMLElement> LoadFromText(const QString& text, bool bRequireDeclaration = false);

    // Reads a document as the loads above read it without building the tree: `visit` sees
    // each start tag in document order. False when the document cannot be read; the tags
    // before the fault have been visited all the same, so keep what a visit gathers only
    // once the scan succeeds.
    using TagVisitor = std::function<void(const CXMLStartTag&)>;
    static bool ScanFile(const QString& path, const TagVisitor& visit, bool bRequireDeclaration = false);
    static bool ScanBytes(const void* bytes, std::size_t count, const TagVisitor& visit,
                          bool bRequireDeclaration = false);

    // First child whose name equals `name` without regard to case.
    CXMLElement* FindChild(const QString& name) const;
    // The attribute stored under `name` in lower case.
    CXMLAttribute* FindAttribute(const QString& name) const;
    QString AttributeText(const QString& name, const QString& defaultText = QString()) const;

    QList<CXMLElement*> m_lstChildren;               // owned, in document order
    QHash<QString, CXMLAttribute*> m_mapAttributes;  // owned, keyed by lower-case name
};
