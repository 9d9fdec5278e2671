// The table through which the framer prints, previews and sets up pages.
#include <QFileInfo>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTemporaryDir>

#include "PdfPages.h"
#include "PrintParts.h"

namespace docframer {
namespace {

// A printer's paper as the exported page: its size and orientation, no margins (the page
// carries its own).
void MatchPaper(QPrinter& printer, const QSizeF& points) {
    // An unreadable page has an empty size; the printer then keeps its own paper.
    if (points.isEmpty()) return;
    // Paper sizes are described upright and turned by the orientation. A page of 842 x 595 is
    // passed as 595 x 842 plus Landscape; passing it as it is would turn it twice.
    const bool landscape = points.width() > points.height();
    const QSizeF portrait = landscape ? points.transposed() : points;
    printer.setPageLayout(QPageLayout(QPageSize(portrait, QPageSize::Point, QString(), QPageSize::FuzzyOrientationMatch),
                                      landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF()));
    // Puts the origin at the paper's edge, so the printer's unprintable border does not shift or
    // shrink the page.
    printer.setFullPage(true);
}

// A printer writing a PDF file gets the kit's own PDF (text kept), any other the pages drawn.
bool PrintPages(QPrinter& printer, const QString& pdf, const PdfExport& exportPdf) {
    const QPageRanges ranges = printer.pageRanges();
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        return exportPdf(printer.outputFileName(), ranges.isEmpty() ? QString() : ranges.toString());
    return pdf::DrawPages(printer, pdf, ranges);
}

bool PrintTo(QPrinter& printer, const PdfExport& exportPdf) {
    // The export goes straight to the chosen file, so no temporary PDF is made and the path passed
    // on is empty.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        return PrintPages(printer, {}, exportPdf);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("print.pdf"));
    // The checks run left to right, each step needing the one before. Printing ends before dir
    // goes out of scope and deletes the file.
    return dir.isValid() && exportPdf(pdf, {}) && PrintPages(printer, pdf, exportPdf);
}

bool PrintDialog(QWidget* host, const QString& docName, const QString& pdf, const PdfExport& exportPdf) {
    const int pages = pdf::PageCount(pdf);
    if (!pages) return false;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(docName);
    MatchPaper(printer, pdf::PageSize(pdf, 0));
    QPrintDialog dialog(&printer, host);
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange |
                      QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintShowPageSize);
    dialog.setMinMax(1, pages);
    // Cancelling is not a failure, so it returns true; false is kept for a document without pages
    // or a print that failed.
    if (ExecWindowModal(dialog) != QDialog::Accepted) return true;
    return PrintPages(printer, pdf, exportPdf);
}

void PreviewDialog(QWidget* host, const QString& title, const QString& pdf) {
    QPrinter printer(QPrinter::ScreenResolution);
    MatchPaper(printer, pdf::PageSize(pdf, 0));
    QPrintPreviewDialog dialog(&printer, host);
    dialog.setWindowTitle(title);
    // Emitted again whenever the preview needs redrawing, for instance after a change of paper.
    // Capturing pdf by reference holds because the dialog ends within this function.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&pdf](QPrinter* p) { pdf::DrawPages(*p, pdf, p->pageRanges()); });
    dialog.resize(800, 700);
    ExecWindowModal(dialog);
}

// layout is both the starting value and the result; it stays untouched when the dialog is
// cancelled.
bool PageSetupDialog(QWidget* host, QPageLayout& layout) {
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);  // every paper size on offer, no printer needed
    printer.setPageLayout(layout);
    QPageSetupDialog dialog(&printer, host);
    if (ExecWindowModal(dialog) != QDialog::Accepted) return false;
    layout = printer.pageLayout();
    return true;
}

// Filled by position, so the order must follow the fields of PrintParts.
const PrintParts kParts = {&pdf::PageCount, &pdf::PageSize, &PrintTo, &PrintDialog, &PreviewDialog, &PageSetupDialog};

}  // namespace
}  // namespace docframer

// C linkage and default visibility keep the plain name findable at run time. The table is static,
// so the caller must not free it.
extern "C" __attribute__((visibility("default"))) const docframer::PrintParts* docframer_PrintParts() {
    return &docframer::kParts;
}
