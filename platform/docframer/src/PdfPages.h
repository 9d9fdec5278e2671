#pragma once
// The pages of an exported PDF on paper and on the screen (in libdocframerprint.so).
#include <QImage>
#include <QPageRanges>
#include <QSizeF>
#include <QString>

class QPrinter;

namespace docframer::pdf {

int PageCount(const QString& pdf);
// A page's size in points (0 x 0 for a page that is not there).
QSizeF PageSize(const QString& pdf, int index);
// A page drawn at dpi dots per inch; null when it cannot be.
QImage RenderPage(const QString& pdf, int index, double dpi);
// The pages the ranges name (1-based; all when empty), one per sheet, each fitted to the paper.
bool DrawPages(QPrinter& printer, const QString& pdf, const QPageRanges& ranges);

}  // namespace docframer::pdf
