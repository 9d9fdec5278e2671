#include "HisViewActions.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

#include "ImLang.h"
#include "qzbase/AppLog.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub::history {

bool IsRunnableFile(const QString& path) {
    const QFileInfo info(path);
    if (info.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)) return true;
    static const char* const kTypes[] = {
        "application/x-executable", "application/x-sharedlib", "application/x-pie-executable",
        "application/x-shellscript", "application/x-desktop", "application/x-msdownload",
        "application/x-ms-dos-executable", "application/x-perl", "application/x-python", "text/x-python",
        "application/x-ruby", "application/javascript", "application/x-java-archive", "application/vnd.microsoft.portable-executable",
    };
    const QMimeDatabase db;
    for (const QMimeType& type : {db.mimeTypeForFile(path, QMimeDatabase::MatchContent),
                                  db.mimeTypeForFile(path, QMimeDatabase::MatchExtension)})
        for (const char* t : kTypes)
            if (type.inherits(QString::fromLatin1(t))) return true;
    return false;
}

FileOpenResult OpenReceivedFile(const QString& path, const std::function<void(const QString& url)>& opener) {
    const QFileInfo info(path);
    if (!info.isFile()) return FileOpenResult::Missing;
    if (IsRunnableFile(path)) {
        TalkhubLog().info("history: a received file that could run was not opened: %s", qPrintable(path));
        if (opener) opener(QUrl::fromLocalFile(info.absolutePath()).toString());
        return FileOpenResult::FolderShown;
    }
    if (opener) opener(QUrl::fromLocalFile(info.absoluteFilePath()).toString());
    return FileOpenResult::Opened;
}

tagPictureTarget PictureTarget(const QString& chosen) {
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
    return !image.isNull() && image.save(t.path, t.format);
}

QString OutOfRangeText() {
    const QString text = LangText("history.outofrange");
    return text == QLatin1String("history.outofrange")
               ? QString::fromUtf8("\xE6\x82\xA8\xE9\x80\x89\xE6\x8B\xA9\xE7\x9A\x84\xE6\x97\xB6\xE9\x97\xB4\xE5\x9C\xA8"
                                   "\xE8\x8C\x83\xE5\x9B\xB4\xE4\xB9\x8B\xE5\xA4\x96")  // 您选择的时间在范围之外
               : text;
}

}  // namespace talkhub::history
