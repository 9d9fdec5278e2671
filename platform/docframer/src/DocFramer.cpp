// The framer backend on the office kit.
#define LOK_USE_UNSTABLE_API
#include "docframer/DocFramer.h"

#include <LibreOfficeKit/LibreOfficeKit.hxx>
#include <LibreOfficeKit/LibreOfficeKitEnums.h>
#include <LibreOfficeKit/LibreOfficeKitInit.h>

#include <zip.h>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>
#include <mutex>

#include "PackageFields.h"
#include "PrintParts.h"
#include "qzbase/AppLog.h"
#include "qzbase/QZPath.h"
#include "qzbase/ToolPaths.h"
#include "qzui/PartsLibrary.h"
#include "qzui/QZSkin.h"

namespace docframer {

// Hosts an office document in a widget through the LibreOffice kit: loads it, paints it as a tile,
// forwards keys and clicks, saves and prints it. Calls arrive by dispatch id in Invoke or as file
// commands in RunCommand; printing, preview and reading the page layout go through a PDF that
// ExportPdf makes and the separately loaded print parts read. One kit instance and one
// non-recursive mutex serve the process. What the kit calls back is queued to the UI thread and
// touches only a shared state, which may outlive the framer. At shutdown the documents close
// before the kit does.
const PrintParts* LoadPrintParts() {
    return qzui::LoadParts<PrintParts>("libdocframerprint.so", "docframer_PrintParts");
}

namespace {

// Converts both the painted area and mouse positions, so a click lands where the tile shows it:
// 100 pixels are 1500 twips.
constexpr double kTwipsPerPixel = 15.0;  // 1440 twips per inch at 96 pixels per inch

CAppLog& Log() {
    static CAppLog log;
    static std::once_flag once;
    // Lock() cannot guard this: TheOffice logs while holding it, and the mutex is not recursive.
    std::call_once(once, [] { log.inilog("docframer"); });
    return log;
}

// Not recursive: a method that holds it must not call TheOffice, ExportPdf or anything else that
// locks again. That is why it is taken late and in narrow scopes below.
std::mutex& Lock() {
    static std::mutex m;
    return m;
}

// Set by SetOfficeFolder; empty: the setting read at start.
QString& SetFolder() {
    static QString folder;
    return folder;
}

// Evaluated at each call, so OfficeAvailable follows a later SetOfficeFolder, while TheOffice uses
// the folder only at its single start.
QString Folder() {
    const QString set = SetFolder();
    return set.isEmpty() ? QString::fromStdU16String(QZ_Base::GetToolPaths().officeFolder) : set;
}

// How to close each framer's document, by framer (UI thread).
std::map<const void*, std::function<void()>>& LiveDocumentsMap() {
    static std::map<const void*, std::function<void()>> live;
    return live;
}
std::vector<std::function<void()>> LiveDocuments() {
    std::vector<std::function<void()>> all;
    // Hands out copies of the closers, so the caller does not iterate the map itself while
    // documents close.
    for (const auto& [framer, close] : LiveDocumentsMap()) all.push_back(close);
    return all;
}

// The one office instance of the process; null until started, and when starting failed.
lok::Office* TheOffice() {
    static lok::Office* office = nullptr;
    static bool tried = false;
    std::lock_guard<std::mutex> lock(Lock());
    if (!office && !tried) {
        // Set before the attempt: a failed start is not repeated, and later calls answer null at
        // once, even after the folder was changed.
        tried = true;
        const QString profile = QDir(QString::fromStdU16String(QZ_Base::GetUserFilesPath())).filePath(QStringLiteral("office-profile"));
        QDir().mkpath(profile);
        const QByteArray dir = QDir::cleanPath(Folder()).toUtf8();
        // The kit wants its profile as a file URL but the program folder as a plain path, hence
        // the two different conversions.
        const QByteArray url = QUrl::fromLocalFile(profile).toEncoded();
        office = lok::lok_cpp_init(dir.constData(), url.constData());
        if (!office) Log().error("docframer: the office kit did not start from %s", dir.constData());
        // Shut down with the application, the documents first: left to the process's exit,
        // the kit's teardown after a presentation aborts and then hangs in its own handler.
        if (office && QCoreApplication::instance())
            qAddPostRoutine([] {
                // Documents belong to the kit instance, so each one must be gone before the
                // instance is deleted. CloseDocument does nothing for a framer without a document.
                for (const auto& close : LiveDocuments()) close();
                delete office;
                // A later TheOffice call then answers null instead of a dangling pointer; with
                // tried still set it does not start the kit again.
                office = nullptr;
                // The exit handlers the kit leaves behind corrupt the heap once it is down
                // (after a presentation, about one exit in three): with every document closed,
                // the process ends with its status but without them.
                on_exit([](int status, void*) {
                    // _Exit need not write out buffered stdio, so it is flushed here first. Exit
                    // handlers run in reverse order of registration, and this one is registered
                    // last, at shutdown, so it comes before those the kit registered earlier.
                    std::fflush(nullptr);
                    std::_Exit(status);
                }, nullptr);
            });
    }
    return office;
}

// Runs a call into the kit; what the kit throws (a part of its own it cannot build, say) is
// logged and answers false instead of ending the program.
template <class Call>
bool Guarded(const char* what, Call&& call) {
    // The answer tells only that nothing was thrown. A call that can fail quietly, such as saveAs,
    // hands its own result out through a captured variable that starts as failure.
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        Log().error("docframer: %s failed in the office kit: %s", what, e.what());
    } catch (...) {
        Log().error("docframer: %s failed in the office kit", what);
    }
    return false;
}

// A format name for saveAs from the path's extension.
QByteArray FormatOf(const QString& path) {
    // "Report.DOCX" gives "docx"; "notes", without an extension, gives "odt".
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext.isEmpty() ? QByteArray("odt") : ext.toUtf8();
}

// Package formats (a zip archive) must be whole: the office would otherwise import a damaged
// package as plain text and show its bytes.
bool PackageIntact(const QString& path) {
    static const QStringList packages = {QStringLiteral("odt"), QStringLiteral("ods"), QStringLiteral("odp"),
                                         QStringLiteral("odg"), QStringLiteral("docx"), QStringLiteral("xlsx"),
                                         QStringLiteral("pptx")};
    // Other extensions pass without being opened; whether they can be read is left to the kit.
    if (!packages.contains(QFileInfo(path).suffix().toLower())) return true;
    int err = 0;
    // ZIP_CHECKCONS makes libzip compare the archive's directory with its entries, so a truncated
    // or inconsistent file fails here already.
    zip_t* z = zip_open(path.toUtf8().constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!z) return false;
    // Closes the archive without writing anything back.
    zip_discard(z);
    return true;
}

QString Text(const char* key) { return CQZSkin::GetInstance()->GetLangTextInfo(QString::fromLatin1(key)); }

// One framer holds at most one document. Its public part is called by the host and by Invoke; the
// private part keeps the document, its callback state and the dialogs. The dialogs need
// m_state->host as their parent, and the queued work checks m_alive before it touches the framer.
class LokFramer : public IDocumentFramer, public IOfficeCommands {
public:
    LokFramer() {
        // A bitset starts with every bit clear; file commands are enabled until EnableFileCommand
        // turns one off.
        m_enabled.set();
        // The closer captures this, so the entry must leave the map before the framer is gone; the
        // destructor takes it out first.
        LiveDocumentsMap()[this] = [this] { CloseDocument(); };
    }
    ~LokFramer() override {
        LiveDocumentsMap().erase(this);
        CloseDocument();
    }

    // ---- the file commands

    bool CommandEnabled(int command) const override {
        // The range is checked before the index because the bitset's operator[] does not check it.
        return command >= 0 && command < FileCommandCount && m_enabled[size_t(command)];
    }

    void RunCommand(int command) override {
        // Asked again here although the menu already left out disabled commands: the command was
        // queued, and the document may have closed or the command been disabled since.
        if (!m_doc || !CommandEnabled(command)) return;
        switch (command) {
        case FilePrint: return PrintWithDialog();
        case FilePageSetup: return PageSetupWithDialog();
        case FileProperties: return PropertiesDialog();
        case FilePrintPreview: return PreviewDialog();
        default: return;
        }
    }

    bool ExportPdf(const QString& path, const QString& pages) override {
        // An empty page string exports the whole document; otherwise it is a range such as "1",
        // passed on as the filter option {"PageRange":{"type":"string","value":"1"}}.
        if (!m_doc || path.isEmpty()) return false;
        const QFileInfo target(path);
        if (!target.absoluteDir().exists()) return false;
        // Written beside the target and put in its place whole: a failed export leaves what
        // was there.
        QTemporaryFile part(target.absoluteDir().filePath(QStringLiteral(".print-XXXXXX.pdf")));
        if (!part.open()) return false;
        // Only the unique name is needed from here on: the kit writes the file itself, by path.
        // Each early return below lets the temporary file delete itself.
        part.close();
        QByteArray options;
        if (!pages.isEmpty())
            options = QJsonDocument(QJsonObject{{QStringLiteral("PageRange"),
                                                 QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                                                             {QStringLiteral("value"), pages}}}})
                          .toJson(QJsonDocument::Compact);
        {
            // The lock covers just the kit call and ends with this block; counting the pages needs
            // no kit.
            std::lock_guard<std::mutex> lock(Lock());
            const QByteArray file = QFileInfo(part.fileName()).absoluteFilePath().toUtf8();
            bool saved = false;
            Guarded("the PDF export", [&] {
                saved = m_doc->saveAs(file.constData(), "pdf", options.isEmpty() ? nullptr : options.constData());
            });
            if (!saved) {
                Log().info("docframer: the PDF export failed");
                return false;
            }
        }
        const PrintParts* print = LoadPrintParts();
        // A file the kit reported as saved is still refused if it cannot be read back with at
        // least one page. A successful export therefore also proves that the print parts are
        // loaded, which the callers below rely on.
        if (!print || print->pageCount(part.fileName()) == 0) return false;
        // Qt's rename does not replace an existing file, so the old target has to go first.
        QFile::remove(target.absoluteFilePath());
        if (!part.rename(target.absoluteFilePath())) return false;
        // Without this the temporary file object would delete the finished PDF, under its new
        // name, on leaving the method.
        part.setAutoRemove(false);
        return true;
    }

    // Finds the paper size by exporting page 1 and measuring it. The margins cannot be measured
    // that way and come from m_margins. An invalid layout is the answer for no document or a
    // failed export.
    QPageLayout PageLayout() override {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("first.pdf"));
        if (!dir.isValid() || !ExportPdf(pdf, QStringLiteral("1"))) return {};
        const QSizeF points = LoadPrintParts()->pageSize(pdf, 0);  // loaded by the export
        if (points.isEmpty()) return {};
        // QPageSize describes paper upright, so a page wider than tall is turned and marked
        // instead: 842 by 595 points becomes 595 by 842, Landscape. The fuzzy match lets a
        // slightly rounded size still be recognised as a standard one.
        const bool landscape = points.width() > points.height();
        return QPageLayout(QPageSize(landscape ? points.transposed() : points, QPageSize::Point, QString(),
                                     QPageSize::FuzzyOrientationMatch),
                           landscape ? QPageLayout::Landscape : QPageLayout::Portrait, m_margins,
                           QPageLayout::Millimeter);
    }

    // Sends the layout as four separate commands and remembers the margins for PageLayout. True
    // means that the commands were sent, not that the kit has applied them.
    bool SetPageLayout(const QPageLayout& layout) override {
        if (!m_doc || !layout.isValid()) return false;
        // The kit takes page sizes and margins in hundredths of a millimetre.
        const QRectF paper = layout.fullRect(QPageLayout::Millimeter);
        // fullRect already has the orientation applied, so landscape A4 gives a width of 297 and a
        // height of 210.
        const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
        auto arg = [](const char* name, const char* type, const QJsonValue& value) {
            return std::make_pair(QString::fromLatin1(name), QJsonObject{{QStringLiteral("type"), QLatin1String(type)},
                                                                         {QStringLiteral("value"), value}});
        };
        // Whole hundredths, as a kit "long": a margin of 20 mm is sent as 2000.
        auto mm = [&arg](const char* name, double value) { return arg(name, "long", qRound(value * 100)); };
        // Packs the named arguments into one JSON object and takes the lock for each command, so
        // the caller must not hold it.
        auto post = [this](const char* command, std::initializer_list<std::pair<QString, QJsonObject>> args) {
            QJsonObject o;
            for (const auto& [name, value] : args) o.insert(name, value);
            const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
            std::lock_guard<std::mutex> lock(Lock());
            Guarded(command, [&] { m_doc->postUnoCommand(command, json.constData(), false); });
        };
        // The orientation first: a page marked landscape keeps its long side across.
        post(".uno:AttributePage",
             {arg("AttributePage.Landscape", "boolean", layout.orientation() == QPageLayout::Landscape)});
        post(".uno:AttributePageSize", {mm("AttributePageSize.Width", paper.width()),
                                        mm("AttributePageSize.Height", paper.height())});
        post(".uno:PageLRMargin", {mm("PageLRMargin.Left", margins.left()), mm("PageLRMargin.Right", margins.right())});
        post(".uno:PageULMargin", {mm("PageULMargin.Upper", margins.top()), mm("PageULMargin.Lower", margins.bottom())});
        m_margins = margins;
        // The new page shape shows only when the view is painted again; the host may be absent or
        // already destroyed.
        if (m_state->host) m_state->host->update();
        return true;
    }

    Properties DocumentProperties() override {
        Properties rows;
        if (!m_doc) return rows;
        static const char* kKinds[] = {"docframer.kind.text", "docframer.kind.sheet", "docframer.kind.slides",
                                       "docframer.kind.drawing"};
        // The kit numbers text, spreadsheet, presentation and drawing from 0 to 3, the order of
        // kKinds; another number falls to the "other" text.
        const int kind = m_doc->getDocumentType();
        const QFileInfo file(m_path);
        if (!m_path.isEmpty()) rows.append({Text("docframer.prop.name"), file.fileName()});
        rows.append({Text("docframer.prop.kind"), Text(kind >= 0 && kind < 4 ? kKinds[kind] : "docframer.kind.other")});
        // A new document that was never saved has no file to describe, so its list ends with the
        // kind.
        if (m_path.isEmpty() || !file.isFile()) return rows;
        const QLocale locale;
        rows.append({Text("docframer.prop.folder"), QDir::toNativeSeparators(file.absolutePath())});
        rows.append({Text("docframer.prop.size"), locale.formattedDataSize(file.size())});
        rows.append({Text("docframer.prop.written"), file.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
        for (const auto& [field, value] : package::Fields(m_path)) {
            QString shown = value;
            // Times are stored in ISO form; one that parses is shown in local time, one that does
            // not is shown as the package has it.
            if (field == QLatin1String("created") || field == QLatin1String("modified")) {
                const QDateTime t = QDateTime::fromString(value, Qt::ISODateWithMs);
                if (t.isValid()) shown = t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            }
            // The text key is built from the field name, so "author" looks up
            // "docframer.prop.author". A field added in package::Fields needs a text under such a
            // key.
            rows.append({Text(("docframer.prop." + field.toLatin1()).constData()), shown});
        }
        return rows;
    }

    bool PrintTo(QPrinter& printer) override {
        const PrintParts* print = m_doc ? LoadPrintParts() : nullptr;
        // The exporter goes along so that the print parts can ask for a PDF of the pages they
        // need; without a document or without the parts the answer is false.
        return print && print->printTo(printer, Exporter());
    }

    // A missing argument reads as an empty QVariant, so Open, CreateNew and Save without one get
    // an empty string and answer Failed.
    FramerResult Invoke(int32_t dispid, CallKind kind, const QVariantList& args, QVariant* result) override {
        switch (dispid) {
        case C_FramerControl::DISPID_Open: return Open(args.value(0).toString());
        case C_FramerControl::DISPID_CreateNew: return CreateNew(args.value(0).toString());
        case C_FramerControl::DISPID_Save: return Save(args.value(0).toString());
        case C_FramerControl::DISPID_Close:
            CloseDocument();
            return FramerResult::Ok;
        case C_FramerControl::DISPID_IsDirty:
            // A property that can only be read: a call of another kind, or one with nowhere to put
            // the answer, fails.
            if (kind != CallKind::PropertyGet || !result) return FramerResult::Failed;
            *result = m_state->dirty;
            return FramerResult::Ok;
        case C_FramerControl::DISPID_Caption:
            // The document's name is what a screen reader says of the view.
            if (m_state->host) m_state->host->setAccessibleName(args.value(0).toString());
            m_settings[dispid] = args;
            return FramerResult::Ok;
        case C_FramerControl::DISPID_EnableFileCommand: {
            const int command = args.value(0).toInt();
            // Both arguments, the command and its new state, are needed, and the command must be
            // in range before it indexes the bitset.
            if (args.size() < 2 || command < 0 || command >= FileCommandCount) return FramerResult::Failed;
            m_enabled[size_t(command)] = args.value(1).toBool();
            return FramerResult::Ok;
        }
        case C_FramerControl::DISPID_Activate:
        case C_FramerControl::DISPID_Titlebar:
        case C_FramerControl::DISPID_Menubar:
        case C_FramerControl::DISPID_BorderStyle:
            // No chrome in the view: recorded only.
            m_settings[dispid] = args;
            return FramerResult::Ok;
        default:
            return FramerResult::NotSupported;
        }
    }

    void Attach(QWidget* host) override {
        // Kept as a QPointer, which turns null when the widget is destroyed; this is why users of
        // host test it first. The host passed in must not be null.
        m_state->host = host;
        // Lets the view take the keyboard by click as well as by Tab; without focus it would get
        // no key events.
        host->setFocusPolicy(Qt::StrongFocus);
    }
    void Resize(const QSize& size) override { m_size = size; }

    void Paint(QPainter& painter, const QRect& area) override {
        // The grey background is what remains when there is no document or painting fails.
        painter.fillRect(area, QColor(0xd8, 0xdc, 0xe2));
        if (!m_doc || area.isEmpty()) return;
        const int w = area.width(), h = area.height();
        QImage tile(w, h, QImage::Format_ARGB32_Premultiplied);
        // The pixels of a new QImage are uninitialised; white is paper where the kit paints
        // nothing.
        tile.fill(Qt::white);
        bool rgba = false;
        if (!Guarded("painting", [&] {
                // Asks for the document from its top left corner at one to one: 800 pixels cover
                // 12000 twips. A 32-bit image has no padding between rows, so the kit can fill the
                // buffer directly.
                m_doc->paintTile(tile.bits(), w, h, 0, 0, int(w * kTwipsPerPixel), int(h * kTwipsPerPixel));
                rgba = m_doc->getTileMode() == LOK_TILEMODE_RGBA;
            }))
            return;
        // The image format expects blue first in memory on little-endian machines; a kit that
        // delivers red first needs the two channels exchanged, or the colours come out swapped.
        if (rgba) tile = tile.rgbSwapped();
        painter.drawImage(area.topLeft(), tile);
    }

    // True means the event was used up here; false leaves it to the caller. Without a document
    // nothing is used.
    bool Input(QEvent* e) override {
        if (!m_doc) return false;
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* k = static_cast<QKeyEvent*>(e);
            // Exactly Ctrl+P, with no other modifier. Press and release are both kept from the
            // document, but only the press queues the command; with printing disabled the key goes
            // to the document like any other.
            if (k->modifiers() == Qt::ControlModifier && k->key() == Qt::Key_P && CommandEnabled(FilePrint)) {
                if (e->type() == QEvent::KeyPress) QueueCommand(FilePrint);
                return true;
            }
            const int type = e->type() == QEvent::KeyPress ? LOK_KEYEVENT_KEYINPUT : LOK_KEYEVENT_KEYUP;
            // A typed character travels in ch and a key such as an arrow in KeyCode's number; ch
            // is 0 for a key without text.
            const int ch = k->text().isEmpty() ? 0 : k->text().at(0).unicode();
            Guarded("a key", [&] { m_doc->postKeyEvent(type, ch, KeyCode(k->key())); });
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease: {
            auto* m = static_cast<QMouseEvent*>(e);
            // The right button is the view's own: it opens the file commands' menu.
            const int button = m->button() == Qt::LeftButton ? 1 : m->button() == Qt::MiddleButton ? 2 : 0;
            if (!button) return false;
            const int type = e->type() == QEvent::MouseButtonPress ? LOK_MOUSEEVENT_MOUSEBUTTONDOWN
                                                                   : LOK_MOUSEEVENT_MOUSEBUTTONUP;
            Guarded("a click", [&] {
                // The 1 is the click count and the 0 means no modifier keys.
                m_doc->postMouseEvent(type, int(m->position().x() * kTwipsPerPixel),
                                      int(m->position().y() * kTwipsPerPixel), 1, button, 0);
            });
            return true;
        }
        case QEvent::ContextMenu:
            ShowMenu(static_cast<QContextMenuEvent*>(e)->globalPos());
            return true;
        default:
            return false;
        }
    }

private:
    // Run from the event loop, not inside the key handler that asked.
    void QueueCommand(int command) {
        // The host's event queue carries the command, so without a host it is dropped; Qt also
        // drops it if the host is destroyed before its turn.
        if (!m_state->host) return;
        QMetaObject::invokeMethod(
            m_state->host,
            [this, alive = std::weak_ptr<int>(m_alive), command] {
                // The framer may be deleted while the call waits. The weak pointer expires with
                // m_alive, so this is tested before anything of the framer is used.
                if (!alive.expired()) RunCommand(command);
            },
            Qt::QueuedConnection);
    }

    void ShowMenu(const QPoint& at) {
        static const struct {
            int command;
            const char* key;
        } kEntries[] = {{FilePrint, "docframer.menu.print"},
                        {FilePrintPreview, "docframer.menu.preview"},
                        {FilePageSetup, "docframer.menu.pagesetup"},
                        {FileProperties, "docframer.menu.properties"}};
        if (!m_state->host) return;
        QMenu menu(m_state->host);
        for (const auto& entry : kEntries) {
            // Disabled commands are left out rather than greyed; with none left no menu opens.
            if (!CommandEnabled(entry.command)) continue;
            menu.addAction(Text(entry.key))->setData(entry.command);
        }
        if (menu.isEmpty()) return;
        // Taken before exec, which runs its own event loop: the framer can be deleted while the
        // menu is open, and then not even m_alive may be read. The chosen command is queued so
        // that it starts after this handler has returned.
        const std::weak_ptr<int> alive = m_alive;
        QAction* chosen = menu.exec(at);
        if (chosen && !alive.expired()) QueueCommand(chosen->data().toInt());
    }

    void Failed(const char* key) {
        if (m_state->host) QMessageBox::warning(m_state->host, QStringLiteral("QZ"), Text(key));
    }

    // The whole document exported once for a dialog; empty when that failed.
    QString ExportAll(QTemporaryDir& dir) {
        const QString pdf = dir.filePath(QStringLiteral("document.pdf"));
        // The PDF lives in the caller's directory, so the QTemporaryDir must stay in scope for as
        // long as the dialog reads the file.
        return dir.isValid() && ExportPdf(pdf, {}) ? pdf : QString();
    }

    PdfExport Exporter() {
        // Captures this: the function may be called only while the framer exists.
        return [this](const QString& path, const QString& pages) { return ExportPdf(path, pages); };
    }

    void PrintWithDialog() {
        QTemporaryDir dir;
        const QString pdf = ExportAll(dir);
        // A failed export stops the condition before LoadPrintParts, and a successful one proves
        // that the parts are there; hence no test for null.
        if (pdf.isEmpty() || !LoadPrintParts()->printDialog(m_state->host, QFileInfo(m_path).completeBaseName(), pdf,
                                                            Exporter()))
            Failed("docframer.msg.printfailed");
    }

    void PreviewDialog() {
        QTemporaryDir dir;
        const QString pdf = ExportAll(dir);
        if (pdf.isEmpty()) return Failed("docframer.msg.printfailed");
        LoadPrintParts()->previewDialog(m_state->host, Text("docframer.menu.preview"), pdf);
    }

    void PageSetupWithDialog() {
        // Doubles as the test whether the setup can work at all: it needs a document, a working
        // export and the print parts.
        const QPageLayout current = PageLayout();
        if (!current.isValid()) return Failed("docframer.msg.pagesetupfailed");
        QPageLayout chosen = current;
        // A dialog that answers false or leaves an equivalent layout changes nothing, so the
        // document is not touched.
        if (!LoadPrintParts()->pageSetupDialog(m_state->host, chosen) || chosen.isEquivalentTo(current)) return;
        if (!SetPageLayout(chosen)) Failed("docframer.msg.pagesetupfailed");
    }

    void PropertiesDialog() {
        QDialog dialog(m_state->host);
        dialog.setWindowTitle(Text("docframer.properties"));
        // The form, labels and buttons get no parent here; the layouts hand them to the dialog,
        // which deletes them when it leaves scope.
        auto* form = new QFormLayout;
        for (const auto& [caption, value] : DocumentProperties()) {
            auto* shown = new QLabel(value);
            shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
            shown->setWordWrap(true);
            form->addRow(caption, shown);
        }
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
        buttons->button(QDialogButtonBox::Ok)->setText(Text("idbtnok"));
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addLayout(form);
        layout->addWidget(buttons);
        dialog.setMinimumWidth(360);
        ExecWindowModal(dialog);
    }

    // What the kit's callbacks touch; kept alive by the callbacks queued to the UI thread.
    struct State {
        // Changed by the queued callbacks and by loading, saving and closing; IsDirty answers from
        // it without asking the kit.
        bool dirty = false;
        QPointer<QWidget> host;
    };

    static int KeyCode(int qtKey) {
        // Maps the editing and cursor keys to the kit's own codes, so Key_Left becomes 1026.
        // Others give 0 and are known to the kit by their character alone.
        switch (qtKey) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return 1280;  // KEY_RETURN
        case Qt::Key_Backspace: return 1283;
        case Qt::Key_Delete: return 1286;
        case Qt::Key_Tab: return 1282;
        case Qt::Key_Left: return 1026;
        case Qt::Key_Right: return 1027;
        case Qt::Key_Up: return 1025;
        case Qt::Key_Down: return 1024;
        default: return 0;
        }
    }

    static void Callback(int type, const char* payload, void* data) {
        auto* holder = static_cast<std::shared_ptr<State>*>(data);
        // Copies the shared pointer, so that the queued call owns the state and can run even after
        // the framer is gone.
        std::shared_ptr<State> state = *holder;
        // A deep copy, since the kit's payload need not outlive this call while the lambda runs
        // later. A null payload becomes empty text.
        const QByteArray text(payload ? payload : "");
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        // The kit may call from a thread of its own; the application object as context brings the
        // change of state and the widget update to the UI thread.
        QMetaObject::invokeMethod(
            app,
            [state, type, text] {
                if (type == LOK_CALLBACK_STATE_CHANGED && text.startsWith(".uno:ModifiedStatus="))
                    state->dirty = text.endsWith("=true");
                if (type == LOK_CALLBACK_INVALIDATE_TILES && state->host) state->host->update();
            },
            Qt::QueuedConnection);
    }

    // Takes a file path or a factory URL. The old document is closed first, so a failed load
    // leaves the framer empty rather than with the earlier document.
    FramerResult Load(const QByteArray& url) {
        CloseDocument();
        // Asked before TheOffice, so that a folder without the office does not use up the single
        // attempt to start it.
        if (!OfficeAvailable()) return FramerResult::Failed;
        lok::Office* office = TheOffice();
        if (!office) return FramerResult::Failed;
        // Only now, because TheOffice takes the same mutex and would wait forever if it were
        // already held.
        std::lock_guard<std::mutex> lock(Lock());
        lok::Document* doc = nullptr;
        Guarded("loading", [&] { doc = office->documentLoad(url.constData()); });
        if (!doc) {
            char* err = office->getError();
            Log().info("docframer: the document did not load: %s", err ? err : "");
            return FramerResult::Failed;
        }
        m_doc.reset(doc);
        m_state->dirty = false;
        // The kit gets a raw pointer to this holder, so it must stay in place while the callback
        // is registered. Replacing it is possible here because CloseDocument has already ended the
        // previous registration.
        m_callbackData = std::make_unique<std::shared_ptr<State>>(m_state);
        Guarded("starting the view", [&] {
            // Rendering is set up before the callback is registered, and both before the view is
            // asked to repaint.
            m_doc->initializeForRendering("{}");
            m_doc->registerCallback(&LokFramer::Callback, m_callbackData.get());
        });
        if (m_state->host) m_state->host->update();
        return FramerResult::Ok;
    }

    FramerResult Open(const QString& path) {
        // The package check comes before Load, so a damaged file is refused while the current
        // document is still open.
        if (path.isEmpty() || !QFileInfo(path).isFile() || !PackageIntact(path)) return FramerResult::Failed;
        const FramerResult r = Load(QFileInfo(path).absoluteFilePath().toUtf8());
        // Set after Load, because closing the previous document clears it.
        if (r == FramerResult::Ok) m_path = QFileInfo(path).absoluteFilePath();
        return r;
    }

    FramerResult CreateNew(const QString& progId) {
        QByteArray factory;
        if (progId == QLatin1String("Word.Document"))
            factory = "private:factory/swriter";
        else if (progId == QLatin1String("Excel.Sheet"))
            factory = "private:factory/scalc";
        else if (progId == QLatin1String("PowerPoint.Show"))
            factory = "private:factory/simpress";
        else
            return FramerResult::Failed;  // kinds the office cannot save
        // The factory URL makes the kit build an empty document; it has no path until Save gives
        // it one.
        const FramerResult r = Load(factory);
        if (r == FramerResult::Ok) m_path.clear();
        return r;
    }

    FramerResult Save(const QString& path) {
        if (!m_doc || path.isEmpty()) return FramerResult::Failed;
        const QFileInfo target(path);
        if (!target.absoluteDir().exists()) return FramerResult::Failed;
        std::lock_guard<std::mutex> lock(Lock());
        const QByteArray file = target.absoluteFilePath().toUtf8();
        bool saved = false;
        // The extension picks the format, so saving to "plan.xlsx" asks for "xlsx". The document
        // stays open and path becomes its new place only on success; a failure leaves path and
        // dirty flag as they were.
        Guarded("saving", [&] { saved = m_doc->saveAs(file.constData(), FormatOf(path).constData(), nullptr); });
        if (!saved) return FramerResult::Failed;
        m_state->dirty = false;
        m_path = target.absoluteFilePath();
        return FramerResult::Ok;
    }

    // Can be called repeatedly; used by the destructor, by Load, by Invoke and at shutdown.
    void CloseDocument() {
        if (!m_doc) return;
        // Unregistered before the document is destroyed, so that the kit does not call back into a
        // view being torn down.
        m_doc->registerCallback(nullptr, nullptr);
        m_doc.reset();
        m_state->dirty = false;
        m_path.clear();
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
    // Declared before m_doc: members are destroyed in reverse order, so the holder outlives the
    // document that was given its address.
    std::unique_ptr<std::shared_ptr<State>> m_callbackData;
    std::unique_ptr<lok::Document> m_doc;
    QSize m_size;
    std::map<int32_t, QVariantList> m_settings;
    std::bitset<FileCommandCount> m_enabled;
    QString m_path;  // where the document was opened from or last saved to
    QMarginsF m_margins{20, 20, 20, 20};  // the kit's own page margins, in millimetres
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // gone with the framer
};

}  // namespace

// Takes effect on the kit only before the first document is loaded, as the kit starts once. An
// empty folder returns to the setting.
void SetOfficeFolder(const QString& folder) { SetFolder() = folder; }
QString OfficeFolder() { return Folder(); }

bool OfficeAvailable() {
    // Either library marks a usable office folder, since builds come with a merged library or with
    // separate ones.
    const QDir dir(Folder());
    return dir.exists(QStringLiteral("libmergedlo.so")) || dir.exists(QStringLiteral("libsofficeapp.so"));
}

std::unique_ptr<IDocumentFramer> MakeFramer() { return std::make_unique<LokFramer>(); }

// Null for a framer of another implementation, or for a null pointer.
IOfficeCommands* Commands(IDocumentFramer* framer) { return dynamic_cast<LokFramer*>(framer); }

C_FramerControl::Factory Factory() {
    return [] { return MakeFramer(); };
}

}  // namespace docframer
