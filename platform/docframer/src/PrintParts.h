#pragma once
// Printing, the print preview and the page set-up draw the kit's PDF export with poppler and
// bring the print support with them. Those live in a library of their own
// (libdocframerprint.so), loaded at the first export, print or page set-up: a program that
// links the framer maps neither poppler nor the print support before that. The framer
// reaches them through this table alone.
#include <QPageLayout>
#include <QSizeF>
#include <QString>

#include <functional>

class QPrinter;
class QWidget;

namespace docframer {

// Writes the document as PDF at path; pages "2-3" or empty for all.
using PdfExport = std::function<bool(const QString& path, const QString& pages)>;

struct PrintParts {
    // Of an exported PDF: its page count (0 when it is none) and a page's size in points.
    int (*pageCount)(const QString& pdf);
    QSizeF (*pageSize)(const QString& pdf, int index);
    // The pages the printer asks for: a printer writing a PDF file gets the export itself,
    // any other the pages of a whole export drawn.
    bool (*printTo)(QPrinter& printer, const PdfExport& exportPdf);
    // The print dialog on the whole export pdf; false when printing failed (not when the
    // person cancelled).
    bool (*printDialog)(QWidget* host, const QString& docName, const QString& pdf, const PdfExport& exportPdf);
    void (*previewDialog)(QWidget* host, const QString& title, const QString& pdf);
    // The page set-up dialog on layout; true with the layout chosen, false when cancelled.
    bool (*pageSetupDialog)(QWidget* host, QPageLayout& layout);
};

// The table, the library loaded at the first call; null, and logged, when it cannot be.
const PrintParts* LoadPrintParts();

// Dialogs block the tab's window only.
template <class Dialog>
int ExecWindowModal(Dialog& dialog) {
    dialog.setWindowModality(Qt::WindowModal);
    return dialog.exec();
}

}  // namespace docframer
