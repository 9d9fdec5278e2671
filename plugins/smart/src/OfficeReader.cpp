/*
 * Turns a zip-based Office package into plain text. ReadOfficePackage opens the archive once as a
 * Package and hands it to WordText, SheetText or SlideText by document type. Each pulls XML parts
 * into memory through Package::Xml and gathers their text elements. The sheet and slide walkers
 * first map relationship ids to entry names with Relations, so the order comes from the workbook
 * or presentation and not from the archive. A part that is missing, too large or unparsable adds
 * no text.
 */
#include "OfficeReader.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>

#include <map>
#include <memory>
#include <pugixml.hpp>

#include "SmartLog.h"
#include "qzbase/QZText.h"

namespace smart {
namespace {

// Caps on a package: what is read may not exceed them.
constexpr zip_int64_t kMaxEntries = 4096;
// The cap holds for one entry, not for the package as a whole: 67,108,864 bytes, and an entry of
// exactly that size still passes.
constexpr zip_uint64_t kMaxEntrySize = 64u << 20;

// Owns the zip handle for one read. The handle is null after a failed open or a refused archive,
// and Entry and Xml then give nothing. The walkers take the package by reference, as the handle
// has a single owner.
class Package {
public:
    explicit Package(const std::string& path) {
        int error = 0;
        m_zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
        // 4096 entries pass, 4097 are refused; closing here is what makes Ok false.
        if (m_zip && zip_get_num_entries(m_zip, 0) > kMaxEntries) {
            Log().error("smart: package %s has too many entries", path.c_str());
            Close();
        }
    }
    ~Package() { Close(); }
    bool Ok() const { return m_zip != nullptr; }

    // The inflated entry, read up to its cap; empty when missing or larger.
    std::string Entry(const std::string& name) const {
        if (!m_zip) return {};
        zip_stat_t st;
        // zip_stat flags in st.valid which fields it filled, so the size counts only with
        // ZIP_STAT_SIZE set. An entry declared too large is turned down before a byte is inflated.
        if (zip_stat(m_zip, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > kMaxEntrySize)
            return {};
        zip_file_t* file = zip_fopen(m_zip, name.c_str(), 0);
        if (!file) return {};
        std::string data;
        char buffer[65536];
        zip_int64_t n;
        // The declared size is not relied on: the inflated bytes are counted after every chunk, so
        // data passes the cap by at most one buffer before it is dropped.
        while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) {
            data.append(buffer, static_cast<size_t>(n));
            if (data.size() > kMaxEntrySize) {
                data.clear();
                break;
            }
        }
        // A read error throws away what came before it, so the caller gets a whole entry or
        // nothing.
        if (n < 0) data.clear();
        zip_fclose(file);
        return data;
    }

    // load_buffer parses a copy of its own, so doc stays usable after data is gone.
    bool Xml(const std::string& name, pugi::xml_document& doc) const {
        std::string data = Entry(name);
        return !data.empty() && doc.load_buffer(data.data(), data.size());
    }

private:
    void Close() {
        // zip_discard closes without writing anything back. The null set after it lets the
        // destructor run harmlessly once the constructor has closed.
        if (m_zip) zip_discard(m_zip);
        m_zip = nullptr;
    }
    zip_t* m_zip = nullptr;
};

// Compares what follows the namespace prefix: w:t, a:t and a bare t all match "t".
bool Is(const pugi::xml_node& node, const char* local) {
    const char* name = node.name();
    const char* colon = std::strchr(name, ':');
    return std::strcmp(colon ? colon + 1 : name, local) == 0;
}

// Every text element of the tree in document order; a line after each paragraph.
void CollectText(const pugi::xml_node& node, const char* textName, const char* paragraphName, std::string& out) {
    // The walk does not go below a text element. A paragraph with the texts ab and cd gives abcd
    // and one line break; an empty paragraph still gives its line break.
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        if (Is(child, textName)) {
            out += child.text().get();
        } else {
            CollectText(child, textName, paragraphName, out);
            if (Is(child, paragraphName)) out += '\n';
        }
    }
}

// Relationship id -> target below `folder`.
std::map<std::string, std::string> Relations(const Package& package, const std::string& relsName,
                                             const std::string& folder) {
    std::map<std::string, std::string> targets;
    pugi::xml_document rels;
    if (!package.Xml(relsName, rels)) return targets;
    for (pugi::xml_node rel : rels.document_element().children()) {
        // A leading slash counts from the package root. With folder xl/, both
        // /xl/worksheets/sheet1.xml and worksheets/sheet1.xml become xl/worksheets/sheet1.xml, the
        // form in which entries are looked up.
        std::string target = rel.attribute("Target").value();
        if (!target.empty() && target[0] == '/')
            target = target.substr(1);
        else
            target = folder + target;
        targets[rel.attribute("Id").value()] = target;
    }
    return targets;
}

// The colon is part of the match, so r:id is found under any prefix, while a plain id or sheetId
// attribute is passed over.
std::string RelId(const pugi::xml_node& node) {
    for (pugi::xml_attribute a : node.attributes()) {
        std::string name = a.name();
        if (name.size() >= 3 && name.compare(name.size() - 3, 3, ":id") == 0) return a.value();
    }
    return {};
}

std::string WordText(const Package& package) {
    pugi::xml_document doc;
    std::string out;
    if (package.Xml("word/document.xml", doc)) CollectText(doc, "t", "p", out);
    return out;
}

std::string SheetText(const Package& package) {
    // Cells refer to these strings by position, so an empty one must be pushed too or every later
    // index would shift.
    std::vector<std::string> shared;
    pugi::xml_document strings;
    if (package.Xml("xl/sharedStrings.xml", strings))
        for (pugi::xml_node si : strings.document_element().children()) {
            std::string text;
            CollectText(si, "t", "p", text);
            shared.push_back(text);
        }
    auto targets = Relations(package, "xl/_rels/workbook.xml.rels", "xl/");
    pugi::xml_document book;
    std::string out;
    if (!package.Xml("xl/workbook.xml", book)) return out;
    for (pugi::xml_node sheets : book.document_element().children()) {
        if (!Is(sheets, "sheets")) continue;
        for (pugi::xml_node sheet : sheets.children()) {
            pugi::xml_document data;
            if (!package.Xml(targets[RelId(sheet)], data)) continue;
            for (pugi::xpath_node row : data.select_nodes("//*[local-name()='row']")) {
                for (pugi::xml_node c : row.node().children()) {
                    // An inlineStr cell holds its text in t elements, an s cell an index in v, any
                    // other its value in v. A formula cell thus gives its stored result and a date
                    // its stored number.
                    std::string type = c.attribute("t").value();
                    std::string value;
                    if (type == "inlineStr") {
                        CollectText(c, "t", "p", value);
                    } else {
                        for (pugi::xml_node v : c.children())
                            if (Is(v, "v")) value = v.text().get();
                        if (type == "s") {
                            size_t index = std::strtoul(value.c_str(), nullptr, 10);
                            value = index < shared.size() ? shared[index] : std::string();
                        }
                    }
                    // Empty cells leave no tab, so columns do not line up between rows: a,
                    // nothing, b comes out as a, tab, b, tab.
                    if (!value.empty()) out += value + '\t';
                }
                out += '\n';
            }
        }
    }
    return out;
}

std::string SlideText(const Package& package) {
    auto targets = Relations(package, "ppt/_rels/presentation.xml.rels", "ppt/");
    pugi::xml_document deck;
    std::string out;
    if (!package.Xml("ppt/presentation.xml", deck)) return out;
    // The sldId list sets the order, whatever numbers the slide files carry in their names.
    for (pugi::xpath_node id : deck.select_nodes("//*[local-name()='sldId']")) {
        pugi::xml_document slide;
        if (package.Xml(targets[RelId(id.node())], slide)) CollectText(slide, "t", "p", out);
    }
    return out;
}

}  // namespace

std::u16string ReadOfficePackage(const std::u16string& path, DocType type) {
    Package package(QZ_Base::UnicodeToUtf8(path));
    if (!package.Ok()) return {};
    switch (type) {
    case kWord:
        return QZ_Base::Utf8ToUnicode(WordText(package));
    case kExcel:
        return QZ_Base::Utf8ToUnicode(SheetText(package));
    case kPowerPoint:
        return QZ_Base::Utf8ToUnicode(SlideText(package));
    default:
        return {};
    }
}

}  // namespace smart
