// Overlay changes told to the desktop: a session-bus signal ItemChanged(path) on
// /QZFileIconPipe (interface org.qz.FileIcon); nothing without a session bus.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include "qzcloud/FileSyncApp.h"

namespace {

class BusShellNotifier : public IShellNotifier {
public:
    void ItemChanged(const std::u16string& path) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        QDBusMessage signal = QDBusMessage::createSignal("/QZFileIconPipe", "org.qz.FileIcon", "ItemChanged");
        signal << QString::fromStdU16String(path);
        bus.send(signal);
    }
};

}  // namespace

void InstallShellNotifier() {
    static BusShellNotifier notifier;
    CFileSyncApp::GetInstance()->IconServer().SetShellNotifier(&notifier);
}
