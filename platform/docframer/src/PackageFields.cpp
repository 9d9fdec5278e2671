// A package's description read from its zip.
#include "PackageFields.h"

#include <zip.h>

#include <QMap>
#include <QXmlStreamReader>

namespace docframer::package {
namespace {

// Reads the descriptive metadata of OpenDocument and Office Open XML packages straight from the
// zip. Fields opens the archive, Entry unpacks one XML part, with a missing, unreadable or larger
// than 4 MiB part giving empty bytes, and Collect gathers its texts into one map shared by the
// parts. Fields then translates the element names of both package kinds into one set of field
// names.
QByteArray Entry(zip_t* z, const char* name) {
    zip_stat_t st;
    if (zip_stat(z, name, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > 4 * 1024 * 1024) return {};
    zip_file_t* f = zip_fopen(z, name, 0);
    if (!f) return {};
    QByteArray data(qsizetype(st.size), '\0');
    const zip_int64_t n = zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    return n == zip_int64_t(st.size) ? data : QByteArray();
}

// The texts of an XML part's innermost elements, by local name (the first of each; keywords
// joined), and the attributes of the statistics element.
void Collect(const QByteArray& xml, QMap<QString, QString>& out) {
    QXmlStreamReader r(xml);
    QString current, text;
    bool leaf = false;
    // atEnd also turns true on an XML error, so empty or broken data ends the loop and what was
    // found before it stays.
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement:
            current = r.name().toString();
            text.clear();
            // Each start tag resets the text and claims to be innermost; the first end tag clears
            // the claim. In <a><b>x</b></a> only b is stored.
            leaf = true;
            if (current == QLatin1String("document-statistic"))
                for (const QXmlStreamAttribute& a : r.attributes()) out.insert(a.name().toString(), a.value().toString());
            break;
        case QXmlStreamReader::Characters:
            if (leaf) text += r.text();
            break;
        case QXmlStreamReader::EndElement:
            // The map is shared by the parts, so a name found in an earlier part keeps its value.
            // Keywords "red" and "blue" in separate elements become "red, blue".
            if (leaf && !text.trimmed().isEmpty()) {
                if (current == QLatin1String("keyword") && out.contains(current))
                    out[current] += QStringLiteral(", ") + text.trimmed();
                else if (!out.contains(current))
                    out.insert(current, text.trimmed());
            }
            leaf = false;
            break;
        default:
            break;
        }
    }
}

}  // namespace

QList<QPair<QString, QString>> Fields(const QString& path) {
    int err = 0;
    zip_t* z = zip_open(path.toUtf8().constData(), ZIP_RDONLY, &err);
    if (!z) return {};
    QMap<QString, QString> found;
    Collect(Entry(z, "meta.xml"), found);             // open document packages
    Collect(Entry(z, "docProps/core.xml"), found);    // the others
    Collect(Entry(z, "docProps/app.xml"), found);
    zip_discard(z);
    // Each field by the names the two kinds of package give it.
    static const struct {
        const char* field;
        const char* names[3];
    } kFields[] = {{"title", {"title"}},
                   {"subject", {"subject"}},
                   {"keywords", {"keyword", "keywords"}},
                   {"comments", {"description"}},
                   {"author", {"initial-creator", "creator"}},
                   {"created", {"creation-date", "created"}},
                   {"modified", {"date", "modified"}},
                   {"pages", {"page-count", "Pages", "Slides"}},
                   {"words", {"word-count", "Words"}},
                   {"characters", {"character-count", "Characters"}}};
    QList<QPair<QString, QString>> fields;
    for (const auto& f : kFields)
        for (const char* name : f.names) {
            // Unused places in names are null and end the list.
            if (!name) break;
            const QString v = found.value(QLatin1String(name));
            // The first name with a value wins: initial-creator goes before creator, which in
            // OpenDocument names the last editor. A field without a value gets no row.
            if (v.isEmpty()) continue;
            fields.append({QLatin1String(f.field), v});
            break;
        }
    return fields;
}

}  // namespace docframer::package
