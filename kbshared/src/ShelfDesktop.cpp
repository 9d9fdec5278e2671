// The default desktop: the file's program through the desktop services, the file manager
// through its D-Bus interface.
#include "kbshared/ShelfDesktop.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#if defined(KBSHARED_WITH_DBUS)
#include <QDBusConnection>
#include <QDBusMessage>
#endif

namespace kbshared {

namespace {

class CSystemDesktop : public IShelfDesktop {
public:
    // fromLocalFile escapes characters such as "#" and "%", which would change the meaning of a
    // URL built from the raw path.
    bool OpenFile(const QString& path) override { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }
    bool ShowInFolder(const QString& path) override {
#if defined(KBSHARED_WITH_DBUS)
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
        // Blocks the caller for up to 3 seconds. An error reply or a timeout falls through to
        // opening the folder, without the file selected.
        QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage) return true;
#endif
        return OpenFile(QFileInfo(path).absolutePath());
    }
};

// Not owned: whoever sets a replacement must reset it with SetDesktop(nullptr) before destroying
// it.
IShelfDesktop* g_desktop = nullptr;

}  // namespace

// A default body, so a replacement that does not override it still opens the real browser.
bool IShelfDesktop::OpenUrl(const QString& address) { return QDesktopServices::openUrl(QUrl(address)); }

IShelfDesktop& Desktop() {
    static CSystemDesktop system;
    return g_desktop ? *g_desktop : system;
}

void SetDesktop(IShelfDesktop* desktop) { g_desktop = desktop; }

}  // namespace kbshared
