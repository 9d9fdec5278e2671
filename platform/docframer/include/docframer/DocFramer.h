#pragma once
// The document backend of the framer control on the office kit, in-process: one office
// instance per process, started at the first Open from the office program folder (a setting,
// default Debian's) with a private profile in the user-data folder. A view paints the
// document's tiles and passes keys and mouse on; the kit's callbacks reach the UI thread
// queued. Open, Save and CreateNew answer Failed instead of raising; the title bar, menu bar
// and border setters are recorded only (the view has no chrome). The file commands that are
// enabled (print, page set-up, properties, print preview) are offered by the view's context
// menu; printing and previewing go through the kit's PDF export.
#include <QList>
#include <QPageLayout>
#include <QPair>
#include <QString>

#include <memory>

#include "skin/FramerControl.h"

class QPrinter;

namespace docframer {

// The office program folder; unset, the setting read at start (default Debian's).
void SetOfficeFolder(const QString& folder);
QString OfficeFolder();
// True when the folder holds the office kit.
bool OfficeAvailable();

// A factory for C_FramerControl::SetFramerFactory.
C_FramerControl::Factory Factory();
std::unique_ptr<IDocumentFramer> MakeFramer();

// The file commands of SetEnableFileCommand, by index.
enum FileCommand : int {
    FileNew = 0,
    FileOpen,
    FileClose,
    FileSave,
    FileSaveAs,
    FilePrint,
    FilePageSetup,
    FileProperties,
    FilePrintPreview,
    FileCommandCount
};

// What a framer made by MakeFramer does beyond the dispatch calls: the file commands.
class IOfficeCommands {
public:
    using Properties = QList<QPair<QString, QString>>;
    virtual ~IOfficeCommands() = default;
    virtual bool CommandEnabled(int command) const = 0;
    // Runs an enabled command with its dialog (print, page set-up, properties, preview).
    virtual void RunCommand(int command) = 0;
    // The document as PDF at path; pages "2-3" or empty for all. False without a document.
    virtual bool ExportPdf(const QString& path, const QString& pages = {}) = 0;
    // The page layout of the document's first page, and a new one for the document.
    virtual QPageLayout PageLayout() = 0;
    virtual bool SetPageLayout(const QPageLayout& layout) = 0;
    // The document's properties as (caption, value) rows.
    virtual Properties DocumentProperties() = 0;
    // Prints the pages the printer asks for (its page ranges); a printer writing a PDF file
    // gets the kit's own PDF (text kept), any other the pages drawn.
    virtual bool PrintTo(QPrinter& printer) = 0;
};

// The commands of a framer, or null when it is not the office kit's.
IOfficeCommands* Commands(IDocumentFramer* framer);

}  // namespace docframer
