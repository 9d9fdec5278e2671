// The desktop's opener: xdg-open through QDesktopServices, the file manager's ShowItems over
// D-Bus, icons from QFileIconProvider.
#include "fileview/FileOpener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileIconProvider>
#include <QFileInfo>

#include <atomic>

namespace {

// Sends open, show-in-folder and icon requests to the desktop unless another opener has been
// installed. Callers go through IFileOpener::Get(), which returns the opener given to Set, or a
// shared desktop one when that is null.
class DesktopOpener : public IFileOpener {
public:
    bool OpenUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
    bool OpenFolder(const QString& filePath) override {
        const QFileInfo file(filePath);
        if (file.exists()) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
            call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString()} << QString();
            // Blocks the caller for up to 3000 ms. An error or timeout is no ReplyMessage, so
            // control falls through to opening the folder, as it does for a missing file.
            const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
            if (reply.type() == QDBusMessage::ReplyMessage) return true;
        }
        return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absolutePath()));
    }
    QIcon FileIcon(const QString& name) override {
        static QFileIconProvider provider;
        return provider.icon(QFileInfo(name));
    }
};

std::atomic<IFileOpener*> g_opener{nullptr};

}  // namespace

IFileOpener& IFileOpener::Get() {
    static DesktopOpener desktop;
    IFileOpener* set = g_opener.load();
    return set ? *set : desktop;
}

// Takes no ownership: the opener must outlive its use, and the previous one is not deleted.
void IFileOpener::Set(IFileOpener* opener) { g_opener = opener; }
