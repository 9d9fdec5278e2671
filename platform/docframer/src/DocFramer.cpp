// The framer backend on the office kit.
#define LOK_USE_UNSTABLE_API
#include "docframer/DocFramer.h"

#include <LibreOfficeKit/LibreOfficeKit.hxx>
#include <LibreOfficeKit/LibreOfficeKitEnums.h>
#include <LibreOfficeKit/LibreOfficeKitInit.h>

#include <zip.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <mutex>

#include "qzbase/AppLog.h"
#include "qzbase/QZPath.h"
#include "qzbase/ToolPaths.h"

namespace docframer {
namespace {

constexpr double kTwipsPerPixel = 15.0;  // 1440 twips per inch at 96 pixels per inch

CAppLog& Log() {
    static CAppLog log;
    static std::once_flag once;
    std::call_once(once, [] { log.inilog("docframer"); });
    return log;
}

std::mutex& Lock() {
    static std::mutex m;
    return m;
}

// Set by SetOfficeFolder; empty: the setting read at start.
QString& SetFolder() {
    static QString folder;
    return folder;
}

QString Folder() {
    const QString set = SetFolder();
    return set.isEmpty() ? QString::fromStdU16String(QZ_Base::GetToolPaths().officeFolder) : set;
}

// The one office instance of the process; null until started, and when starting failed.
lok::Office* TheOffice() {
    static lok::Office* office = nullptr;
    static bool tried = false;
    std::lock_guard<std::mutex> lock(Lock());
    if (!office && !tried) {
        tried = true;
        const QString profile = QDir(QString::fromStdU16String(QZ_Base::GetUserFilesPath())).filePath(QStringLiteral("office-profile"));
        QDir().mkpath(profile);
        const QByteArray dir = QDir::cleanPath(Folder()).toUtf8();
        const QByteArray url = QUrl::fromLocalFile(profile).toEncoded();
        office = lok::lok_cpp_init(dir.constData(), url.constData());
        if (!office) Log().error("docframer: the office kit did not start from %s", dir.constData());
    }
    return office;
}

// A format name for saveAs from the path's extension.
QByteArray FormatOf(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext.isEmpty() ? QByteArray("odt") : ext.toUtf8();
}

// Package formats (a zip archive) must be whole: the office would otherwise import a damaged
// package as plain text and show its bytes.
bool PackageIntact(const QString& path) {
    static const QStringList packages = {QStringLiteral("odt"), QStringLiteral("ods"), QStringLiteral("odp"),
                                         QStringLiteral("odg"), QStringLiteral("docx"), QStringLiteral("xlsx"),
                                         QStringLiteral("pptx")};
    if (!packages.contains(QFileInfo(path).suffix().toLower())) return true;
    int err = 0;
    zip_t* z = zip_open(path.toUtf8().constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!z) return false;
    zip_discard(z);
    return true;
}

class LokFramer : public IDocumentFramer {
public:
    ~LokFramer() override { CloseDocument(); }

    FramerResult Invoke(int32_t dispid, CallKind kind, const QVariantList& args, QVariant* result) override {
        switch (dispid) {
        case C_FramerControl::DISPID_Open: return Open(args.value(0).toString());
        case C_FramerControl::DISPID_CreateNew: return CreateNew(args.value(0).toString());
        case C_FramerControl::DISPID_Save: return Save(args.value(0).toString());
        case C_FramerControl::DISPID_Close:
            CloseDocument();
            return FramerResult::Ok;
        case C_FramerControl::DISPID_IsDirty:
            if (kind != CallKind::PropertyGet || !result) return FramerResult::Failed;
            *result = m_state->dirty;
            return FramerResult::Ok;
        case C_FramerControl::DISPID_Activate:
        case C_FramerControl::DISPID_Caption:
        case C_FramerControl::DISPID_Titlebar:
        case C_FramerControl::DISPID_Menubar:
        case C_FramerControl::DISPID_BorderStyle:
        case C_FramerControl::DISPID_EnableFileCommand:
            // No chrome in the view: recorded only.
            m_settings[dispid] = args;
            return FramerResult::Ok;
        default:
            return FramerResult::NotSupported;
        }
    }

    void Attach(QWidget* host) override {
        m_state->host = host;
        host->setFocusPolicy(Qt::StrongFocus);
    }
    void Resize(const QSize& size) override { m_size = size; }

    void Paint(QPainter& painter, const QRect& area) override {
        painter.fillRect(area, QColor(0xd8, 0xdc, 0xe2));
        if (!m_doc || area.isEmpty()) return;
        const int w = area.width(), h = area.height();
        QImage tile(w, h, QImage::Format_ARGB32_Premultiplied);
        tile.fill(Qt::white);
        m_doc->paintTile(tile.bits(), w, h, 0, 0, int(w * kTwipsPerPixel), int(h * kTwipsPerPixel));
        if (m_doc->getTileMode() == LOK_TILEMODE_RGBA) tile = tile.rgbSwapped();
        painter.drawImage(area.topLeft(), tile);
    }

    bool Input(QEvent* e) override {
        if (!m_doc) return false;
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* k = static_cast<QKeyEvent*>(e);
            const int type = e->type() == QEvent::KeyPress ? LOK_KEYEVENT_KEYINPUT : LOK_KEYEVENT_KEYUP;
            const int ch = k->text().isEmpty() ? 0 : k->text().at(0).unicode();
            m_doc->postKeyEvent(type, ch, KeyCode(k->key()));
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease: {
            auto* m = static_cast<QMouseEvent*>(e);
            const int type = e->type() == QEvent::MouseButtonPress ? LOK_MOUSEEVENT_MOUSEBUTTONDOWN
                                                                   : LOK_MOUSEEVENT_MOUSEBUTTONUP;
            m_doc->postMouseEvent(type, int(m->position().x() * kTwipsPerPixel), int(m->position().y() * kTwipsPerPixel),
                                  1, 1, 0);
            return true;
        }
        default:
            return false;
        }
    }

private:
    // What the kit's callbacks touch; kept alive by the callbacks queued to the UI thread.
    struct State {
        bool dirty = false;
        QPointer<QWidget> host;
    };

    static int KeyCode(int qtKey) {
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
        std::shared_ptr<State> state = *holder;
        const QByteArray text(payload ? payload : "");
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [state, type, text] {
                if (type == LOK_CALLBACK_STATE_CHANGED && text.startsWith(".uno:ModifiedStatus="))
                    state->dirty = text.endsWith("=true");
                if (type == LOK_CALLBACK_INVALIDATE_TILES && state->host) state->host->update();
            },
            Qt::QueuedConnection);
    }

    FramerResult Load(const QByteArray& url) {
        CloseDocument();
        if (!OfficeAvailable()) return FramerResult::Failed;
        lok::Office* office = TheOffice();
        if (!office) return FramerResult::Failed;
        std::lock_guard<std::mutex> lock(Lock());
        lok::Document* doc = office->documentLoad(url.constData());
        if (!doc) {
            char* err = office->getError();
            Log().info("docframer: the document did not load: %s", err ? err : "");
            return FramerResult::Failed;
        }
        m_doc.reset(doc);
        m_state->dirty = false;
        m_callbackData = std::make_unique<std::shared_ptr<State>>(m_state);
        m_doc->initializeForRendering("{}");
        m_doc->registerCallback(&LokFramer::Callback, m_callbackData.get());
        if (m_state->host) m_state->host->update();
        return FramerResult::Ok;
    }

    FramerResult Open(const QString& path) {
        if (path.isEmpty() || !QFileInfo(path).isFile() || !PackageIntact(path)) return FramerResult::Failed;
        return Load(QFileInfo(path).absoluteFilePath().toUtf8());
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
        return Load(factory);
    }

    FramerResult Save(const QString& path) {
        if (!m_doc || path.isEmpty()) return FramerResult::Failed;
        const QFileInfo target(path);
        if (!target.absoluteDir().exists()) return FramerResult::Failed;
        std::lock_guard<std::mutex> lock(Lock());
        const QByteArray file = target.absoluteFilePath().toUtf8();
        if (!m_doc->saveAs(file.constData(), FormatOf(path).constData(), nullptr)) return FramerResult::Failed;
        m_state->dirty = false;
        return FramerResult::Ok;
    }

    void CloseDocument() {
        if (!m_doc) return;
        m_doc->registerCallback(nullptr, nullptr);
        m_doc.reset();
        m_state->dirty = false;
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::unique_ptr<std::shared_ptr<State>> m_callbackData;
    std::unique_ptr<lok::Document> m_doc;
    QSize m_size;
    std::map<int32_t, QVariantList> m_settings;
};

}  // namespace

void SetOfficeFolder(const QString& folder) { SetFolder() = folder; }
QString OfficeFolder() { return Folder(); }

bool OfficeAvailable() {
    const QDir dir(Folder());
    return dir.exists(QStringLiteral("libmergedlo.so")) || dir.exists(QStringLiteral("libsofficeapp.so"));
}

std::unique_ptr<IDocumentFramer> MakeFramer() { return std::make_unique<LokFramer>(); }

C_FramerControl::Factory Factory() {
    return [] { return MakeFramer(); };
}

}  // namespace docframer
