/*
 * Carries out the three actions of a file link and keeps no state between calls. Opening goes to
 * the desktop's default program, showing the folder prefers the file manager's D-Bus service, and
 * saving asks for a target and copies the file there.
 */
#include "FileLinks.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#if QZ_CHATMSG_DBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#endif

#include "ChatmsgLib.h"

namespace chatmsg {

void RunFileLink(QWidget* parent, int action, const QString& path) {
    const QFileInfo file(path);
    if (action == kFileOpen) {
        if (file.isFile())
            QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
        else
            ShowMessageBox(parent, LangText("imgroup.dlgmsgview.filenotexist"), MB_OK);
    } else if (action == kFileOpenFolder) {
        if (file.exists()) {
#if QZ_CHATMSG_DBUS
            QDBusConnection bus = QDBusConnection::sessionBus();
            if (bus.isConnected() && bus.interface() &&
                bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1"))) {
                QDBusMessage call = QDBusMessage::createMethodCall(
                    QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                    QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
                call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString()} << QString();
                // send only queues the message, so the window does not wait for the file manager.
                // When it fails, the folder is opened without selecting the file.
                if (bus.send(call)) return;
            }
#endif
            QDesktopServices::openUrl(QUrl::fromLocalFile(file.absolutePath()));
        } else {
            // "/home/a/b.txt" opens "/home/a". A path with no slash, or with its only slash in
            // front, is passed on whole.
            const int slash = path.lastIndexOf(u'/');
            QDesktopServices::openUrl(QUrl::fromLocalFile(slash > 0 ? path.left(slash) : path));
        }
    } else if (action == kFileSaveAs) {
        const QString ext = file.suffix();
        const QString extFilter = QStringLiteral("%1 Files (*.%1)").arg(ext);
        const QString filter = ext.isEmpty() ? QStringLiteral("All Files (*.*)|*.*||")
                                             : QStringLiteral("%1|*.%2|All Files (*.*)|*.*||").arg(extFilter, ext);
        QString chosenFilter;
        QString target = GetSaveFileName(parent, file.fileName(), filter, &chosenFilter);
        if (target.isEmpty()) return;
        const QString chosenExt = QFileInfo(target).suffix();
        // For "x.png", a chosen "y" becomes "y.png", and "y.jpg" becomes "y.jpg.png" under the png
        // filter but stays as typed under All Files.
        if (!ext.isEmpty() &&
            (chosenExt.isEmpty() || (chosenFilter == extFilter && chosenExt.compare(ext, Qt::CaseInsensitive) != 0)))
            target += u'.' + ext;
        // Must come before the remove, which would otherwise delete the source itself.
        if (QFileInfo(target).absoluteFilePath() == file.absoluteFilePath()) return;
        // QFile::copy does not overwrite, so an existing target has to go first.
        QFile::remove(target);
        if (!QFile::copy(path, target))
            ChatLog().notice("file link: save as cannot copy %s", path.toUtf8().constData());
    }
}

}  // namespace chatmsg
