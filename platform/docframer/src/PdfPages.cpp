// Exported pages drawn with poppler; a package's description read from its zip.
#include "PdfPages.h"

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <zip.h>

#include <QPainter>
#include <QPrinter>
#include <QMap>
#include <QXmlStreamReader>

#include <algorithm>
#include <memory>

namespace docframer::pdf {
namespace {

// Drawing finer than this gains nothing on paper and costs the memory of a poster; coarser
// than kMinDpi the text of a screen's preview, zoomed out, is hard to read.
constexpr double kMaxDpi = 300.0;
constexpr double kMinDpi = 150.0;

// Null when poppler cannot open the file, which the callers test.
std::unique_ptr<poppler::document> Load(const QString& pdf) {
    return std::unique_ptr<poppler::document>(poppler::document::load_from_file(pdf.toStdString()));
}

std::unique_ptr<poppler::page> PageOf(poppler::document* doc, int index) {
    // Index counts from 0; a null document or an index out of range gives null, which Render and
    // PageSize accept as no page.
    if (!doc || index < 0 || index >= doc->pages()) return nullptr;
    return std::unique_ptr<poppler::page>(doc->create_page(index));
}

QImage Render(poppler::page* page, double dpi) {
    if (!page) return {};
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    const poppler::image img = renderer.render_page(page, dpi, dpi);
    // The conversion below reads the bytes as 32-bit ARGB, so another pixel format is refused
    // rather than misread.
    if (!img.is_valid() || img.format() != poppler::image::format_argb32) return {};
    // This QImage only borrows the buffer of img, which is freed on return; copy() gives the
    // result pixels of its own.
    return QImage(reinterpret_cast<const uchar*>(img.const_data()), img.width(), img.height(), img.bytes_per_row(),
                  QImage::Format_ARGB32)
        .copy();
}

}  // namespace

int PageCount(const QString& pdf) {
    auto doc = Load(pdf);
    // A document that needs a password counts as 0 pages, like one that cannot be read.
    return doc && !doc->is_locked() ? doc->pages() : 0;
}

QSizeF PageSize(const QString& pdf, int index) {
    auto doc = Load(pdf);
    // Declared after doc, so it is destroyed before the document it came from.
    auto page = PageOf(doc.get(), index);
    if (!page) return {};
    // The media box is the full sheet, in points of 1/72 inch: about 595 by 842 for A4.
    const poppler::rectf r = page->page_rect(poppler::media_box);
    return {r.width(), r.height()};
}

QImage RenderPage(const QString& pdf, int index, double dpi) {
    auto doc = Load(pdf);
    auto page = PageOf(doc.get(), index);
    // The resolution is held between 1 and 300, so 600 is drawn at 300. kMinDpi does not apply
    // here, which allows small thumbnails.
    return Render(page.get(), std::clamp(dpi, 1.0, kMaxDpi));
}

// Prints the pages in ranges, or all of them when ranges is empty. False if the document cannot be
// used, no page matches, or a page fails to draw or start.
bool DrawPages(QPrinter& printer, const QString& pdf, const QPageRanges& ranges) {
    auto doc = Load(pdf);
    if (!doc || doc->is_locked() || doc->pages() == 0) return false;
    // A 1200 dpi printer gets images at 300, a 96 dpi one at 150; drawImage then scales them to
    // the paper.
    const double dpi = std::clamp<double>(printer.resolution(), kMinDpi, kMaxDpi);
    QPainter painter;
    bool first = true;
    for (int i = 0; i < doc->pages(); ++i) {
        // Page ranges count from 1, the loop from 0.
        if (!ranges.isEmpty() && !ranges.contains(i + 1)) continue;
        const QImage img = Render(PageOf(doc.get(), i).get(), dpi);
        if (img.isNull()) return false;
        if (first) {
            // The print job begins only once a first page has been drawn, so an empty selection or
            // an unreadable first page starts none. Later pages ask for a new sheet instead.
            if (!painter.begin(&printer)) return false;
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            first = false;
        } else if (!printer.newPage()) {
            return false;
        }
        // The page fitted to the paper, keeping its proportions, centred.
        const QRect paper = painter.viewport();
        // A 1000 by 1000 image on 800 by 1200 paper is fitted to 800 by 800 and, by the next step,
        // placed 200 down from the top.
        QSize fit = img.size().scaled(paper.size(), Qt::KeepAspectRatio);
        const QRect target(paper.x() + (paper.width() - fit.width()) / 2, paper.y() + (paper.height() - fit.height()) / 2,
                           fit.width(), fit.height());
        painter.drawImage(target, img);
    }
    if (first) return false;  // no page in the ranges
    // Ending the painter finishes the job, so its result is part of the answer.
    return painter.end();
}

}  // namespace docframer::pdf

namespace docframer::package {
namespace {

QByteArray Entry(zip_t* z, const char* name) {
    zip_stat_t st;
    if (zip_stat(z, name, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > 4 * 1024 * 1024) return {};
    // Opened by the same name and flags as the stat above, so the size belongs to this entry.
    zip_file_t* f = zip_fopen(z, name, 0);
    if (!f) return {};
    QByteArray data(qsizetype(st.size), '\0');
    const zip_int64_t n = zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    // A short or failed read gives empty bytes, so half a part is not parsed.
    return n == zip_int64_t(st.size) ? data : QByteArray();
}

// The texts of an XML part's innermost elements, by local name (the first of each; keywords
// joined), and the attributes of the statistics element.
void Collect(const QByteArray& xml, QMap<QString, QString>& out) {
    QXmlStreamReader r(xml);
    QString current, text;
    bool leaf = false;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement:
            current = r.name().toString();
            // Text gathered for an outer element is dropped when a child starts; only innermost
            // texts are kept.
            text.clear();
            leaf = true;
            if (current == QLatin1String("document-statistic"))
                for (const QXmlStreamAttribute& a : r.attributes()) out.insert(a.name().toString(), a.value().toString());
            break;
        case QXmlStreamReader::Characters:
            if (leaf) text += r.text();
            break;
        case QXmlStreamReader::EndElement:
            // Elements holding only white space leave no entry, so a later part can still supply
            // the name.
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
    // A part the package does not have comes back empty and adds nothing, so all three are tried
    // without first finding out the kind.
    Collect(Entry(z, "meta.xml"), found);             // open document packages
    Collect(Entry(z, "docProps/core.xml"), found);    // the others
    Collect(Entry(z, "docProps/app.xml"), found);
    // The archive was only read; this closes it without writing.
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
            if (!name) break;
            // Names are matched with case, as Collect stored them: "Pages" from app.xml is not
            // "pages".
            const QString v = found.value(QLatin1String(name));
            if (v.isEmpty()) continue;
            fields.append({QLatin1String(f.field), v});
            break;
        }
    // The rows follow the order of kFields, not that of the package.
    return fields;
}

}  // namespace docframer::package
