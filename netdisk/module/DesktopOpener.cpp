// How the desktop shows files: the associated program through the desktop services, and the
// file manager's ShowItems over the session bus.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

#include "qzcloud/DiskPath.h"

namespace {

class DesktopOpener : public IShellOpener {
public:
    bool OpenPath(const std::u16string& path) override {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdU16String(path)));
    }
    bool ShowItem(const std::u16string& path) override {
        QDBusMessage call = QDBusMessage::createMethodCall(
            "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems");
        call << QStringList{QUrl::fromLocalFile(QString::fromStdU16String(path)).toString()} << QString();
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
        return reply.type() == QDBusMessage::ReplyMessage;
    }
};

}  // namespace

void InstallDesktopOpener() {
    static DesktopOpener opener;
    if (!GetShellOpener()) SetShellOpener(&opener);
}
