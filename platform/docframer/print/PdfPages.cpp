// Exported pages drawn with poppler.
#include "PdfPages.h"

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <memory>

namespace docframer::pdf {
namespace {

// Drawing finer than this gains nothing on paper and costs the memory of a poster; coarser
// than kMinDpi the text of a screen's preview, zoomed out, is hard to read.
constexpr double kMaxDpi = 300.0;
constexpr double kMinDpi = 150.0;

// Null when the file cannot be read. A locked document still loads, so callers that need its pages
// check for that too.
std::unique_ptr<poppler::document> Load(const QString& pdf) {
    return std::unique_ptr<poppler::document>(poppler::document::load_from_file(pdf.toStdString()));
}

// Takes a null document and any index, so callers can pass on what Load gave them and test only
// the page. The index counts from 0.
std::unique_ptr<poppler::page> PageOf(poppler::document* doc, int index) {
    if (!doc || index < 0 || index >= doc->pages()) return nullptr;
    return std::unique_ptr<poppler::page>(doc->create_page(index));
}

QImage Render(poppler::page* page, double dpi) {
    if (!page) return {};
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    const poppler::image img = renderer.render_page(page, dpi, dpi);
    if (!img.is_valid() || img.format() != poppler::image::format_argb32) return {};
    // This QImage only borrows poppler's buffer, which goes when img does; copy() gives the result
    // its own pixels.
    return QImage(reinterpret_cast<const uchar*>(img.const_data()), img.width(), img.height(), img.bytes_per_row(),
                  QImage::Format_ARGB32)
        .copy();
}

}  // namespace

// Zero stands for unreadable and locked files alike.
int PageCount(const QString& pdf) {
    auto doc = Load(pdf);
    return doc && !doc->is_locked() ? doc->pages() : 0;
}

QSizeF PageSize(const QString& pdf, int index) {
    auto doc = Load(pdf);
    auto page = PageOf(doc.get(), index);
    if (!page) return {};
    const poppler::rectf r = page->page_rect(poppler::media_box);
    return {r.width(), r.height()};
}

// Here the lower bound is 1, not kMinDpi, so small pictures stay possible; 600 is cut to 300.
QImage RenderPage(const QString& pdf, int index, double dpi) {
    auto doc = Load(pdf);
    auto page = PageOf(doc.get(), index);
    return Render(page.get(), std::clamp(dpi, 1.0, kMaxDpi));
}

bool DrawPages(QPrinter& printer, const QString& pdf, const QPageRanges& ranges) {
    auto doc = Load(pdf);
    if (!doc || doc->is_locked() || doc->pages() == 0) return false;
    // A 1200 dpi printer is drawn at 300 and a 96 dpi screen at 150; the image is scaled to the
    // paper afterwards.
    const double dpi = std::clamp<double>(printer.resolution(), kMinDpi, kMaxDpi);
    QPainter painter;
    bool first = true;
    for (int i = 0; i < doc->pages(); ++i) {
        // Printer ranges count from 1 and i from 0. Empty ranges mean the whole document.
        if (!ranges.isEmpty() && !ranges.contains(i + 1)) continue;
        const QImage img = Render(PageOf(doc.get(), i).get(), dpi);
        if (img.isNull()) return false;
        // The job starts only once a page has been rendered, so a bad file or an empty selection
        // prints nothing. Later pages call newPage first, which avoids a blank sheet at the end.
        if (first) {
            if (!painter.begin(&printer)) return false;
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            first = false;
        } else if (!printer.newPage()) {
            return false;
        }
        // The page fitted to the paper, keeping its proportions, centred.
        const QRect paper = painter.viewport();
        // An image of 1000 x 2000 on paper of 3000 x 4000 becomes 2000 x 4000, with 500 left free
        // on each side.
        QSize fit = img.size().scaled(paper.size(), Qt::KeepAspectRatio);
        const QRect target(paper.x() + (paper.width() - fit.width()) / 2, paper.y() + (paper.height() - fit.height()) / 2,
                           fit.width(), fit.height());
        painter.drawImage(target, img);
    }
    if (first) return false;  // no page in the ranges
    return painter.end();
}

}  // namespace docframer::pdf
