// The office-kit backend: a small document the test writes is opened, typed into, saved
// and read back; failures answer Failed. Its file commands print, preview, set up pages and
// show properties through the kit's PDF export.
#include <gtest/gtest.h>

#include <poppler-document.h>
#include <poppler-page.h>
#include <zip.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "PackageFields.h"
#include "PdfPages.h"
#include "docframer/DocFramer.h"
#include "odtfile/OdtFile.h"
#include "qzbase/QZPath.h"
#include "qzbase/ToolPaths.h"

namespace {

using odtfile::ReadEntry;
using odtfile::WriteOdt;

// Every test in the file that needs a control builds on this fixture. googletest makes a new
// object for each test, so the temporary folder and the control start fresh each time, while the
// office folder is a process-wide setting that SetUp has to put back.
class DocFramer : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running, so the bodies may take the
        // folder as given.
        ASSERT_TRUE(dir.isValid());
        QZ_Base::SetUserFilesPath(dir.filePath(QStringLiteral("user")).toStdU16String());
        // Set again for each test because WithoutTheOfficeOpenFails points it at an empty folder,
        // and nothing there puts it back.
        docframer::SetOfficeFolder(QStringLiteral("/usr/lib/libreoffice/program"));
        // A fixed size keeps the click at (60, 90) and the counting of dark pixels in grabbed
        // pictures independent of the default widget size.
        control.resize(600, 400);
    }
    // Waits, within a bound, for the office to report a change.
    bool WaitDirty(bool want) {
        QDeadlineTimer deadline(20000);
        // Starts as the opposite of want, so a query that answers Ok without writing the flag
        // cannot pass for the awaited state.
        bool dirty = !want;
        while (!deadline.hasExpired()) {
            // Changes arrive through the event loop, so the wait has to run it rather than sleep.
            // Each round handles pending events for at most 20 ms, which lets the 20 second
            // deadline be checked in between.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (control.GetIsDirty(&dirty) == FramerResult::Ok && dirty == want) return true;
        }
        return false;
    }
    // Declared before control, so it is destroyed after it: the folder is still there while the
    // control and its framer are torn down.
    QTemporaryDir dir;
    C_FramerControl control;
};

// First in the file: the office instance is not yet started.
TEST_F(DocFramer, WithoutTheOfficeOpenFails) {
    // The folder exists but holds nothing, so what is tested is the lack of the kit inside it, not
    // a bad path.
    QDir().mkpath(dir.filePath(QStringLiteral("empty")));
    docframer::SetOfficeFolder(dir.filePath(QStringLiteral("empty")));
    EXPECT_FALSE(docframer::OfficeAvailable());
    const QString doc = dir.filePath(QStringLiteral("a.odt"));
    // The document itself is sound, which leaves the missing office as the reason why Open fails
    // below.
    ASSERT_TRUE(WriteOdt(doc));
    control.SetFramer(docframer::MakeFramer());
    EXPECT_EQ(control.Open(doc, false), FramerResult::Failed);
    EXPECT_EQ(control.CreateNew(QStringLiteral("Word.Document")), FramerResult::Failed);
    EXPECT_EQ(control.Save(doc, true, true, true), FramerResult::Failed);
    // Preset to true so that the false expected below has to be written by the call. With no
    // document open the query still answers Ok, and reports no changes.
    bool dirty = true;
    EXPECT_EQ(control.GetIsDirty(&dirty), FramerResult::Ok);
    EXPECT_FALSE(dirty);
}

// One control and one framer go through the whole life of a document: open, type, a save that
// fails, a save that works, close. The same pair is then given files and kinds it must refuse, and
// has to be able to make and save a new document after those failures.
TEST_F(DocFramer, TypedTextIsSavedIntoTheDocument) {
    if (!docframer::OfficeAvailable()) GTEST_SKIP() << "no office programs here";
    const QString doc = dir.filePath(QStringLiteral("note.odt"));
    ASSERT_TRUE(WriteOdt(doc));
    control.SetFramer(docframer::MakeFramer());
    control.show();
    ASSERT_EQ(control.Open(doc, false), FramerResult::Ok);
    bool dirty = true;
    ASSERT_EQ(control.GetIsDirty(&dirty), FramerResult::Ok);
    EXPECT_FALSE(dirty);
    // The chrome setters are taken and change nothing.
    EXPECT_EQ(control.SetTitlebar(false), FramerResult::Ok);
    EXPECT_EQ(control.SetEnableFileCommand(3, true), FramerResult::Ok);
    control.setFocus();
    // The keys are sent to the control, but the office takes them up in its own time. The wait
    // that follows is what makes the picture and the saves see a changed document.
    QTest::keyClicks(&control, QStringLiteral("Typed"));
    ASSERT_TRUE(WaitDirty(true));
    const QImage shot = control.grab().toImage();
    EXPECT_FALSE(shot.isNull());

    // A folder that went away fails the save; the document stays changed.
    EXPECT_EQ(control.Save(dir.filePath(QStringLiteral("gone/note.odt")), true, true, true), FramerResult::Failed);
    // dirty still holds the false read after opening, so a true here comes from this query.
    ASSERT_EQ(control.GetIsDirty(&dirty), FramerResult::Ok);
    EXPECT_TRUE(dirty);
    ASSERT_EQ(control.Save(doc, true, true, true), FramerResult::Ok);
    // In an ODF package content.xml holds the body text. The match also needs the five letters to
    // stand together, not split by markup.
    EXPECT_TRUE(ReadEntry(doc, "content.xml").contains("Typed"));
    EXPECT_EQ(control.Close(), FramerResult::Ok);

    // Truncated and missing files do not open; kinds the office cannot save are refused.
    const QString cut = dir.filePath(QStringLiteral("cut.odt"));
    QFile::copy(doc, cut);
    QFile f(cut);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // A zip archive keeps its directory at the end, so cutting the file to a third removes it and
    // leaves a file that exists but cannot be read as a package.
    f.resize(f.size() / 3);
    f.close();
    EXPECT_EQ(control.Open(cut, false), FramerResult::Failed);
    EXPECT_EQ(control.Open(dir.filePath(QStringLiteral("none.odt")), false), FramerResult::Failed);
    EXPECT_EQ(control.CreateNew(QStringLiteral("Visio.Drawing")), FramerResult::Failed);
    EXPECT_EQ(control.CreateNew(QStringLiteral("MSProject.Project")), FramerResult::Failed);
    ASSERT_EQ(control.CreateNew(QStringLiteral("Word.Document")), FramerResult::Ok);
    const QString fresh = dir.filePath(QStringLiteral("fresh.docx"));
    ASSERT_EQ(control.Save(fresh, true, true, true), FramerResult::Ok);
    // This entry belongs to the Office Open XML layout, while an ODF package has content.xml
    // instead. Finding it shows that the .docx name decided the format written.
    EXPECT_FALSE(ReadEntry(fresh, "word/document.xml").isEmpty());
    EXPECT_EQ(control.Close(), FramerResult::Ok);
}

// The office folder has two sources, one set directly and one from the tool paths. Both are
// process-wide and this test has no fixture, so it keeps the old tool paths and puts both back at
// its end.
TEST(OfficeFolderSetting, UnsetTheFolderIsTheSettingAndDecidesWhetherTheKitIsThere) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QZ_Base::tagToolPaths saved = QZ_Base::GetToolPaths();
    QDir().mkpath(dir.filePath(QStringLiteral("kit")));
    // An empty file of this name is enough for the kit to count as present, so the answer rests on
    // the file being there and not on loading it.
    QFile kit(dir.filePath(QStringLiteral("kit/libmergedlo.so")));
    ASSERT_TRUE(kit.open(QIODevice::WriteOnly));
    kit.close();
    // Withdraws the folder set directly, which would otherwise hide the setting made next.
    docframer::SetOfficeFolder(QString());
    QZ_Base::tagToolPaths paths;
    paths.officeFolder = dir.filePath(QStringLiteral("kit")).toStdU16String();
    QZ_Base::SetToolPaths(paths);
    EXPECT_EQ(docframer::OfficeFolder(), dir.filePath(QStringLiteral("kit")));
    EXPECT_TRUE(docframer::OfficeAvailable());
    // The library lies one level down, in kit, so this folder must count as having none:
    // subfolders are not searched.
    paths.officeFolder = dir.path().toStdU16String();
    QZ_Base::SetToolPaths(paths);
    EXPECT_FALSE(docframer::OfficeAvailable());
    // A folder set directly wins over the setting.
    docframer::SetOfficeFolder(dir.filePath(QStringLiteral("kit")));
    // The setting still names the folder without the library, so a true answer can come just from
    // the folder set directly.
    EXPECT_TRUE(docframer::OfficeAvailable());
    QZ_Base::SetToolPaths(saved);
    docframer::SetOfficeFolder(QStringLiteral("/usr/lib/libreoffice/program"));
}

// ---- the file commands

// The text of a PDF's pages (all when page is -1), and its page count.
QString PdfText(const QString& pdf, int page = -1) {
    // poppler hands over a document the caller owns, or null when the file does not load. The null
    // case gives empty text below, so a check that some text is absent needs a page count beside
    // it.
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(pdf.toStdString()));
    if (!doc) return {};
    QString text;
    for (int i = 0; i < doc->pages(); ++i) {
        // page counts from 0, while printer page ranges count from 1: PdfText(pdf, 1) reads what
        // the range "2" prints.
        if (page >= 0 && i != page) continue;
        std::unique_ptr<poppler::page> p(doc->create_page(i));
        // The bytes come without a closing zero, so the length has to be passed along with the
        // pointer.
        const std::vector<char> utf8 = p->text().to_utf8();
        text += QString::fromUtf8(utf8.data(), qsizetype(utf8.size())) + QLatin1Char('\n');
    }
    // Line breaks depend on the page width. Folding all white space to single spaces lets callers
    // look for phrases that run across lines.
    return text.simplified();
}

// A paragraph long enough for several pages, its words numbered.
QString LongParagraph() {
    QStringList words;
    // Padding to four digits gives word0001 to word1600, all eight letters long, so no word can be
    // found inside another as "word1" would be inside "word16".
    for (int i = 1; i <= 1600; ++i) words << QStringLiteral("word%1").arg(i, 4, 10, QLatin1Char('0'));
    return words.join(QLatin1Char(' '));
}

// Runs check on the modal dialog or popup the next step opens (check closes it), within a
// bound; the watch ends with the timer returned.
QTimer* OnNextDialog(std::function<void(QWidget*)> check) {
    // Call this before the step that opens the dialog: exec() blocks the caller but runs an event
    // loop of its own, and the timer fires inside it. The timer has no parent. It removes itself
    // after the first window found or after 20 seconds, and a caller that wants the watch to end
    // sooner deletes it.
    auto* timer = new QTimer;
    auto deadline = std::make_shared<QDeadlineTimer>(20000);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, check, deadline] {
        // A menu is a popup and not a modal widget, so both have to be asked for.
        QWidget* w = QApplication::activePopupWidget();
        if (!w) w = QApplication::activeModalWidget();
        if (!w && !deadline->hasExpired()) return;
        // Stopped before check runs, since check may run events and a second tick would then call
        // it again. deleteLater is needed because this lambda belongs to the timer and is still
        // running.
        timer->stop();
        timer->deleteLater();
        if (w) check(w);
    });
    timer->start(50);
    return timer;
}

// Adds an open framer's file commands to the base fixture. The commands pointer comes from the
// framer the control holds and the tests do not delete it; it stays in use across Close and a new
// Open, since the framer remains the same.
class OfficeCommands : public DocFramer {
protected:
    void SetUp() override {
        DocFramer::SetUp();
        // Skipping in SetUp also skips the test body, so no body meets the null commands pointer.
        if (!docframer::OfficeAvailable()) GTEST_SKIP() << "no office programs here";
        control.SetFramer(docframer::MakeFramer());
        commands = docframer::Commands(control.Framer());
        ASSERT_NE(commands, nullptr);
        control.show();
    }
    void Open(const QString& name, const QString& text) {
        doc = dir.filePath(name);
        ASSERT_TRUE(WriteOdt(doc, text));
        ASSERT_EQ(control.Open(doc, false), FramerResult::Ok);
    }
    QString Out(const char* name) const { return dir.filePath(QLatin1String(name)); }
    docframer::IOfficeCommands* commands = nullptr;
    QString doc;
};

TEST_F(OfficeCommands, PrintingToAFileGivesTheDocumentsTextAndItsPageRanges) {
    Open(QStringLiteral("long.odt"), LongParagraph());
    EXPECT_EQ(docframer::Commands(nullptr), nullptr);
    ASSERT_TRUE(commands->ExportPdf(Out("all.pdf")));
    const int pages = docframer::pdf::PageCount(Out("all.pdf"));
    // The range test below prints page 2, so the text has to fill at least two pages.
    ASSERT_GE(pages, 2);
    const QString all = PdfText(Out("all.pdf"));
    EXPECT_TRUE(all.contains(QLatin1String("word0001")) && all.contains(QLatin1String("word1600")));

    // What was typed and not saved is printed.
    control.setFocus();
    // The cursor stands at the start after opening, so the typed word and its space land in front
    // of word0001.
    QTest::keyClicks(&control, QStringLiteral("Inked "));
    ASSERT_TRUE(WaitDirty(true));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(Out("printed.pdf"));
    ASSERT_TRUE(commands->PrintTo(printer));
    EXPECT_TRUE(PdfText(Out("printed.pdf"), 0).startsWith(QLatin1String("Inked word0001")));
    // Six more characters among 1600 words are not expected to change the number of pages.
    EXPECT_EQ(docframer::pdf::PageCount(Out("printed.pdf")), pages);

    // A page range prints those pages only; a later print replaces the file whole.
    printer.setPageRanges(QPageRanges::fromString(QStringLiteral("2")));
    ASSERT_TRUE(commands->PrintTo(printer));
    EXPECT_EQ(docframer::pdf::PageCount(Out("printed.pdf")), 1);
    EXPECT_FALSE(PdfText(Out("printed.pdf")).contains(QLatin1String("word0001")));
    // all.pdf was exported before the typing, so page 2 may now begin a few words earlier; hence
    // contains and not startsWith. Forty characters cover four words of nine with their spaces,
    // 36, and the "word" of the fifth.
    EXPECT_TRUE(PdfText(Out("printed.pdf")).contains(PdfText(Out("all.pdf"), 1).left(40)));

    // A folder that is not there fails and leaves nothing behind.
    printer.setOutputFileName(Out("gone/printed.pdf"));
    EXPECT_FALSE(commands->PrintTo(printer));
    EXPECT_FALSE(commands->ExportPdf(QString()));
    // Names that begin with a dot are hidden, so without the Hidden filter this list would be
    // empty whatever was left behind.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral(".print-*")}, QDir::Files | QDir::Hidden).size(), 0);
    // The export is no save: the document keeps its changes.
    bool dirty = false;
    ASSERT_EQ(control.GetIsDirty(&dirty), FramerResult::Ok);
    EXPECT_TRUE(dirty);

    // Without a document nothing prints.
    ASSERT_EQ(control.Close(), FramerResult::Ok);
    printer.setOutputFileName(Out("none.pdf"));
    EXPECT_FALSE(commands->PrintTo(printer));
    EXPECT_FALSE(commands->ExportPdf(Out("none.pdf")));
    EXPECT_FALSE(QFileInfo::exists(Out("none.pdf")));
}

TEST_F(OfficeCommands, PagesDrawnForPrintersAndThePreviewShowTheirInk) {
    Open(QStringLiteral("long.odt"), LongParagraph());
    ASSERT_TRUE(commands->ExportPdf(Out("all.pdf")));
    const QImage page = docframer::pdf::RenderPage(Out("all.pdf"), 0, 72);
    ASSERT_FALSE(page.isNull());
    const QSizeF paper = docframer::pdf::PageSize(Out("all.pdf"), 0);
    EXPECT_NEAR(page.width(), paper.width(), 1);  // a point a pixel at 72 dpi
    EXPECT_NEAR(page.height(), paper.height(), 1);
    EXPECT_TRUE(docframer::pdf::RenderPage(Out("all.pdf"), 99, 50).isNull());
    EXPECT_TRUE(docframer::pdf::RenderPage(Out("none.pdf"), 0, 50).isNull());

    // A printer that is no PDF file gets the pages drawn: one sheet per page in the ranges.
    QPrinter printer(QPrinter::ScreenResolution);
    // DrawPages is called directly, so the drawing is tested although the output is a PDF. PDF
    // output is chosen so that the result can be read back.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(Out("drawn.pdf"));
    ASSERT_TRUE(docframer::pdf::DrawPages(printer, Out("all.pdf"), QPageRanges::fromString(QStringLiteral("1-2"))));
    EXPECT_EQ(docframer::pdf::PageCount(Out("drawn.pdf")), 2);
    const QImage drawn = docframer::pdf::RenderPage(Out("drawn.pdf"), 0, 50);
    // Counts the pixels darker than mid grey. A blank sheet gives 0, so passing 200 at 50 dpi
    // shows that the text was really drawn.
    int ink = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) ink += qGray(drawn.pixel(x, y)) < 128;
    EXPECT_GT(ink, 200);
    QPrinter none(QPrinter::ScreenResolution);
    none.setOutputFormat(QPrinter::PdfFormat);
    none.setOutputFileName(Out("nothing.pdf"));
    EXPECT_FALSE(docframer::pdf::DrawPages(none, Out("all.pdf"), QPageRanges::fromString(QStringLiteral("90-99"))));

    // The preview dialog shows the document's pages.
    int previewPages = -1;
    OnNextDialog([&](QWidget* w) {
        if (auto* preview = w->findChild<QPrintPreviewWidget*>()) previewPages = preview->pageCount();
        w->close();
    });
    commands->RunCommand(docframer::FilePrintPreview);
    EXPECT_EQ(previewPages, docframer::pdf::PageCount(Out("all.pdf")));
}

TEST_F(OfficeCommands, PageSetUpReachesTheExportAndTheSavedDocument) {
    Open(QStringLiteral("page.odt"), QStringLiteral("Turned sideways"));
    const QPageLayout start = commands->PageLayout();
    ASSERT_TRUE(start.isValid());
    EXPECT_EQ(start.orientation(), QPageLayout::Portrait);
    ASSERT_TRUE(commands->ExportPdf(Out("start.pdf")));
    // The layout reported and the page exported must agree to within a point, so both describe the
    // same page.
    EXPECT_NEAR(start.fullRectPoints().width(), docframer::pdf::PageSize(Out("start.pdf"), 0).width(), 1);

    const QPageLayout wide(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(30, 25, 30, 25),
                           QPageLayout::Millimeter);
    ASSERT_TRUE(commands->SetPageLayout(wide));
    // SetPageLayout returns before the change has reached the document. An export made without
    // this wait could still have the old pages.
    ASSERT_TRUE(WaitDirty(true));
    ASSERT_TRUE(commands->ExportPdf(Out("wide.pdf")));
    const QSizeF size = docframer::pdf::PageSize(Out("wide.pdf"), 0);
    // A4 turned sideways is 297 x 210 mm: 297 / 25.4 * 72 is 841.9 points and 210 / 25.4 * 72 is
    // 595.3.
    EXPECT_NEAR(size.width(), 841.9, 1);
    EXPECT_NEAR(size.height(), 595.3, 1);
    EXPECT_EQ(commands->PageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_TRUE(PdfText(Out("wide.pdf")).contains(QLatin1String("Turned sideways")));
    {
        // The text starts at the margins chosen (30 mm is 85 points).
        std::unique_ptr<poppler::document> pdf(poppler::document::load_from_file(Out("wide.pdf").toStdString()));
        std::unique_ptr<poppler::page> first(pdf->create_page(0));
        const auto words = first->text_list();
        ASSERT_FALSE(words.empty());
        EXPECT_NEAR(words[0].bbox().left(), 85.0, 2);
        // The 25 mm margin is 70.9 points, so the word must start below 68.9. There is no upper
        // bound, because the line's height decides how far below the margin the box begins.
        EXPECT_GT(words[0].bbox().top(), 25 * 72 / 25.4 - 2);
    }

    // Saved and opened again, the document keeps its pages.
    ASSERT_EQ(control.Save(doc, true, true, true), FramerResult::Ok);
    ASSERT_EQ(control.Close(), FramerResult::Ok);
    // The reopened document also starts unchanged. The wait after the page set-up dialog relies on
    // that, since a document already changed would end it at once.
    ASSERT_EQ(control.Open(doc, false), FramerResult::Ok);
    EXPECT_EQ(commands->PageLayout().orientation(), QPageLayout::Landscape);

    // The page set-up dialog: portrait chosen there turns the pages back.
    OnNextDialog([](QWidget* w) {
        for (auto* b : w->findChildren<QAbstractButton*>())
            if (b->objectName() == QLatin1String("portrait")) b->click();
        // The watch hands over a plain QWidget, so accept is called by name. Closing the dialog
        // instead would count as cancelling and drop the choice.
        QMetaObject::invokeMethod(w, "accept");
    });
    commands->RunCommand(docframer::FilePageSetup);
    // The kit applies the layout from its own queue: the document turns changed when it has.
    ASSERT_TRUE(WaitDirty(true));
    ASSERT_TRUE(commands->ExportPdf(Out("tall.pdf")));
    const QSizeF tall = docframer::pdf::PageSize(Out("tall.pdf"), 0);
    EXPECT_LT(tall.width(), tall.height());
    // A default-built layout is not valid and must be refused.
    EXPECT_FALSE(commands->SetPageLayout(QPageLayout()));
}

TEST_F(OfficeCommands, PropertiesShowTheFileAndWhatThePackageSaysOfItself) {
    Open(QStringLiteral("props.odt"), QStringLiteral("Three little words"));
    ASSERT_EQ(control.Save(doc, true, true, true), FramerResult::Ok);  // the kit writes its statistics
    // Gives the value of the first row whose caption contains the text, or an empty string when
    // there is none. Captions and kinds are compared as message keys such as prop.name, so the
    // test counts on no translation being loaded.
    auto value = [](const docframer::IOfficeCommands::Properties& rows, const QString& caption) {
        for (const auto& [c, v] : rows)
            if (c.contains(caption)) return v;
        return QString();
    };
    auto rows = commands->DocumentProperties();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(value(rows, QStringLiteral("prop.name")), QStringLiteral("props.odt"));
    EXPECT_EQ(value(rows, QStringLiteral("prop.kind")), QStringLiteral("docframer.kind.text"));
    EXPECT_EQ(value(rows, QStringLiteral("prop.folder")), QDir::toNativeSeparators(QFileInfo(doc).absolutePath()));
    EXPECT_EQ(value(rows, QStringLiteral("prop.pages")), QStringLiteral("1"));
    EXPECT_EQ(value(rows, QStringLiteral("prop.words")), QStringLiteral("3"));

    // The dialog lists them.
    QStringList shown;
    OnNextDialog([&](QWidget* w) {
        for (auto* l : w->findChildren<QLabel*>()) shown << l->text();
        w->close();
    });
    commands->RunCommand(docframer::FileProperties);
    EXPECT_TRUE(shown.contains(QStringLiteral("props.odt")));

    // A new document that was never saved has a kind and nothing of a file.
    // (A presentation made here also proves the program still ends: the kit's teardown
    // after one hung the process at its exit.)
    for (const auto& [progId, kind] : {std::pair{"Excel.Sheet", "docframer.kind.sheet"},
                                       std::pair{"PowerPoint.Show", "docframer.kind.slides"},
                                       std::pair{"Word.Document", "docframer.kind.text"}}) {
        SCOPED_TRACE(progId);
        ASSERT_EQ(control.CreateNew(QLatin1String(progId)), FramerResult::Ok);
        rows = commands->DocumentProperties();
        // Fatal, because the next line reads the first row. The single row is the kind: name,
        // folder and counts are left out for a document without a file.
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].second, QLatin1String(kind));
    }
}

TEST(PackageFields, BothKindsOfPackageGiveTheirDescription) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto write = [&](const char* name, std::initializer_list<std::pair<const char*, QByteArray>> entries) {
        const QString path = dir.filePath(QLatin1String(name));
        int err = 0;
        zip_t* z = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        for (const auto& [entry, data] : entries) {
            zip_source_t* src = zip_source_buffer(z, qstrdup(data.constData()), zip_uint64_t(data.size()), 1);
            zip_file_add(z, entry, src, ZIP_FL_OVERWRITE);
        }
        // libzip writes the archive when it is closed, so the file can be read from here on and
        // not earlier.
        zip_close(z);
        return path;
    };
    // The namespace addresses are made up, so the reader must not depend on the standard ones. The
    // two keyword elements are expected as one value, "ferry, dock", and the counts come from
    // attributes of the statistic element.
    const QString odt = write(
        "m.odt", {{"meta.xml",
                   "<office:document-meta xmlns:office=\"o\" xmlns:meta=\"m\" xmlns:dc=\"d\"><office:meta>"
                   "<dc:title>Harbour plan</dc:title><meta:keyword>ferry</meta:keyword><meta:keyword>dock</meta:keyword>"
                   "<meta:initial-creator>Keeper</meta:initial-creator><dc:date>2026-03-01T10:00:00</dc:date>"
                   "<meta:document-statistic meta:page-count=\"4\" meta:word-count=\"900\"/>"
                   "</office:meta></office:document-meta>"}});
    // Here the description is spread over two entries: title, author, keywords and creation time
    // in core.xml, the counts in app.xml as element text.
    const QString docx = write(
        "m.docx", {{"docProps/core.xml",
                    "<cp:coreProperties xmlns:cp=\"c\" xmlns:dc=\"d\" xmlns:dcterms=\"t\"><dc:title>Budget</dc:title>"
                    "<dc:creator>Clerk</dc:creator><cp:keywords>money</cp:keywords>"
                    "<dcterms:created>2026-01-02T03:04:05Z</dcterms:created></cp:coreProperties>"},
                   {"docProps/app.xml", "<Properties xmlns=\"a\"><Pages>2</Pages><Words>17</Words></Properties>"}});
    using Fields = QList<QPair<QString, QString>>;
    // Lists compare in order, so want also fixes the order of the fields: title, keywords, author,
    // the date, pages, words. A field the package lacks has no row, and a missing file gives an
    // empty list.
    struct Case {
        QString path;
        Fields want;
    } cases[] = {
        {odt,
         {{"title", "Harbour plan"}, {"keywords", "ferry, dock"}, {"author", "Keeper"}, {"modified", "2026-03-01T10:00:00"},
          {"pages", "4"}, {"words", "900"}}},
        {docx,
         {{"title", "Budget"}, {"keywords", "money"}, {"author", "Clerk"}, {"created", "2026-01-02T03:04:05Z"},
          {"pages", "2"}, {"words", "17"}}},
        {dir.filePath(QStringLiteral("none.odt")), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(docframer::package::Fields(c.path), c.want);
    }
    QFile text(dir.filePath(QStringLiteral("plain.odt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a zip");
    text.close();
    EXPECT_TRUE(docframer::package::Fields(text.fileName()).isEmpty());
}

// A click in the page's top margin shows the kit's header button, built from its interface
// files: the page stays drawn and takes the typing.
TEST_F(OfficeCommands, AClickInTheMarginKeepsThePageDrawn) {
    Open(QStringLiteral("click.odt"), QStringLiteral("Harbour letter"));
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(60, 90));
    QTest::keyClicks(&control, QStringLiteral("Lantern "));
    ASSERT_TRUE(WaitDirty(true));
    const QImage shot = control.grab().toImage();
    int ink = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) ink += qGray(shot.pixel(x, y)) < 100;
    EXPECT_GT(ink, 100);
    ASSERT_EQ(control.Save(doc, true, true, true), FramerResult::Ok);
    // ODF keeps header text in styles.xml, so finding the word in content.xml shows that the
    // typing went into the body. On failure the last 300 bytes are printed.
    EXPECT_TRUE(ReadEntry(doc, "content.xml").contains("Lantern")) << ReadEntry(doc, "content.xml").right(300).toStdString();
}

TEST_F(OfficeCommands, OnlyEnabledCommandsAreOfferedAndRun) {
    Open(QStringLiteral("menu.odt"), QStringLiteral("Menu"));
    for (int c = 0; c < docframer::FileCommandCount; ++c) EXPECT_TRUE(commands->CommandEnabled(c));
    // FileCommandCount is one past the last command, so it and -1 are the nearest values outside
    // the range at either end.
    EXPECT_FALSE(commands->CommandEnabled(docframer::FileCommandCount));
    EXPECT_EQ(control.SetEnableFileCommand(docframer::FileCommandCount, true), FramerResult::Failed);
    EXPECT_EQ(control.SetEnableFileCommand(-1, true), FramerResult::Failed);
    ASSERT_EQ(control.SetEnableFileCommand(docframer::FilePageSetup, false), FramerResult::Ok);
    EXPECT_FALSE(commands->CommandEnabled(docframer::FilePageSetup));

    // The context menu offers the enabled ones.
    QStringList offered;
    OnNextDialog([&](QWidget* w) {
        if (auto* menu = qobject_cast<QMenu*>(w))
            for (QAction* a : menu->actions()) offered << a->text();
        // Outside the if, so a window of another kind is closed too; left open, it would keep the
        // sender blocked in its event loop.
        w->close();
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(20, 20), control.mapToGlobal(QPoint(20, 20)));
    // The event is handled before sendEvent returns, and the watch closes the menu meanwhile, so
    // offered is complete on the next line.
    QApplication::sendEvent(&control, &menuEvent);
    EXPECT_EQ(offered, (QStringList{"docframer.menu.print", "docframer.menu.preview", "docframer.menu.properties"}));

    // A disabled command does nothing, even asked directly.
    bool opened = false;
    QTimer* watch = OnNextDialog([&](QWidget* w) {
        opened = true;
        w->close();
    });
    commands->RunCommand(docframer::FilePageSetup);  // a dialog would be closed by the watch
    EXPECT_FALSE(opened);
    // Nothing opened, so the watch is still polling. Left alive it would close the next test's
    // dialog and write to opened after this test has ended.
    delete watch;

    // With nothing enabled there is no menu.
    for (int c : {docframer::FilePrint, docframer::FilePrintPreview, docframer::FileProperties})
        control.SetEnableFileCommand(c, false);
    QApplication::sendEvent(&control, &menuEvent);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

}  // namespace
