/*
 * Decides how files and pictures from the history are opened, saved, shown and copied.
 * OpenReceivedFile and ShowInFolder act through callbacks; OpenWithDesktop and RevealInFileManager
 * have the signatures these expect. PictureTarget, FaceTarget and CopyTarget just work out names,
 * while SavePictureAs and CopyFileOver write to disk.
 */
#include "HisViewActions.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

#include <filesystem>
#include <system_error>

#include "ImLang.h"
#include "qzbase/AppLog.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub::history {

bool IsRunnableFile(const QString& path) {
    const QFileInfo info(path);
    // One execute bit, whether for owner, group or others, settles it without a type lookup.
    if (info.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)) return true;
    static const char* const kTypes[] = {
        "application/x-executable", "application/x-sharedlib", "application/x-pie-executable",
        "application/x-shellscript", "application/x-desktop", "application/x-msdownload",
        "application/x-ms-dos-executable", "application/x-perl", "application/x-python", "text/x-python",
        "application/x-ruby", "application/javascript", "application/x-java-archive", "application/vnd.microsoft.portable-executable",
    };
    const QMimeDatabase db;
    // Content and name are judged separately and either is enough: a shell script named "a.txt" is
    // caught by its content, a plain text named "a.py" by its extension.
    for (const QMimeType& type : {db.mimeTypeForFile(path, QMimeDatabase::MatchContent),
                                  db.mimeTypeForFile(path, QMimeDatabase::MatchExtension)})
        for (const char* t : kTypes)
            if (type.inherits(QString::fromLatin1(t))) return true;
    return false;
}

FileOpenResult OpenReceivedFile(const QString& path, const std::function<void(const QString& url)>& opener) {
    const QFileInfo info(path);
    // A folder is reported as Missing too, since it is not a file.
    if (!info.isFile()) return FileOpenResult::Missing;
    if (IsRunnableFile(path)) {
        TalkhubLog().info("history: a received file that could run was not opened: %s", qPrintable(path));
        // absolutePath() is the containing folder, absoluteFilePath() below the file itself;
        // swapping them would open the runnable file.
        if (opener) opener(QUrl::fromLocalFile(info.absolutePath()).toString());
        return FileOpenResult::FolderShown;
    }
    if (opener) opener(QUrl::fromLocalFile(info.absoluteFilePath()).toString());
    return FileOpenResult::Opened;
}

tagPictureTarget PictureTarget(const QString& chosen) {
    // Four characters are compared, so "photo.jpeg" does not match and becomes "photo.jpeg.jpg",
    // while "A.PNG" keeps its name and is saved as PNG.
    const QString tail = chosen.right(4).toLower();
    if (tail == QLatin1String(".bmp")) return {chosen, "BMP"};
    if (tail == QLatin1String(".jpg")) return {chosen, "JPEG"};
    if (tail == QLatin1String(".png")) return {chosen, "PNG"};
    return {chosen + QStringLiteral(".jpg"), "JPEG"};
}

QString FaceTarget(const QString& chosen) {
    return chosen.right(4).toLower() == QLatin1String(".gif") ? chosen : chosen + QStringLiteral(".gif");
}

bool SavePictureAs(const QImage& image, const QString& chosen) {
    const tagPictureTarget t = PictureTarget(chosen);
    // A null image gives false before anything is written.
    return !image.isNull() && image.save(t.path, t.format);
}

void OpenWithDesktop(const QString& url) { QDesktopServices::openUrl(QUrl(url)); }

bool RevealInFileManager(const QString& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    // False here makes ShowInFolder fall back to opening the folder.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service)) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       service, QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URLs and a startup id, which is left empty.
    call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString()} << QString();
    // send() does not wait for an answer: true means the call was queued, not that a window
    // appeared.
    return bus.send(call);
}

void ShowInFolder(const QString& path, const std::function<bool(const QString& path)>& revealer,
                  const std::function<void(const QString& url)>& opener) {
    const QFileInfo file(path);
    if (file.exists()) {
        if (revealer && revealer(file.absoluteFilePath())) return;
        if (opener) opener(QUrl::fromLocalFile(file.absolutePath()).toString());
        return;
    }
    const qsizetype slash = path.lastIndexOf(u'/');
    // For a file that is gone, "/home/a/b.txt" opens "/home/a". With the slash at the start or no
    // slash at all, the path is used whole.
    if (opener) opener(QUrl::fromLocalFile(slash > 0 ? path.left(slash) : path).toString());
}

QString CopyTarget(const QString& source, const QString& chosen, bool ownFilterChosen) {
    const QString ext = QFileInfo(source).suffix();
    if (ext.isEmpty()) return chosen;
    const QString chosenExt = QFileInfo(chosen).suffix();
    // For a source "plan.doc", "copy" becomes "copy.doc" and "copy.DOC" stays. "copy.txt" becomes
    // "copy.txt.doc" if the source's own filter was chosen, else it stays.
    if (chosenExt.isEmpty() || (ownFilterChosen && chosenExt.compare(ext, Qt::CaseInsensitive) != 0))
        return chosen + u'.' + ext;
    return chosen;
}

bool CopyFileOver(const QString& source, const QString& target) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path from(source.toStdString()), to(target.toStdString());
    // Compares the files themselves and not the path texts, so a link to the source also counts as
    // the source. An error, as for a target not there yet, is cleared and the copy decides.
    if (fs::equivalent(from, to, ec)) return false;
    ec.clear();
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) && !ec;
}

QString OutOfRangeText() {
    const QString text = LangText("history.outofrange");
    // A result equal to the key is taken to mean that the language has no such text.
    return text == QLatin1String("history.outofrange")
               ? QString::fromUtf8("\xE6\x82\xA8\xE9\x80\x89\xE6\x8B\xA9\xE7\x9A\x84\xE6\x97\xB6\xE9\x97\xB4\xE5\x9C\xA8"
                                   "\xE8\x8C\x83\xE5\x9B\xB4\xE4\xB9\x8B\xE5\xA4\x96")  // 您选择的时间在范围之外
               : text;
}

}  // namespace talkhub::history
