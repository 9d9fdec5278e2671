/*
 * Pictures pass between two clients through a common folder: an upload places a file there under
 * its bare name, and each timer tick looks there for the names the window still awaits. Nothing
 * signals an arrival, so a missing picture is simply looked for again on the next tick.
 */
#include "SharedPictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "DlgMsg.h"

namespace fakeimcore {

SharedFolderFileTrans::SharedFolderFileTrans(CDlgMsg& window, QString folder)
    : m_window(window), m_folder(std::move(folder)) {
    QDir().mkpath(m_folder);
}

void SharedFolderFileTrans::UploadImage(const QString& path) {
    const QString target = m_folder + u'/' + QFileInfo(path).fileName();
    const QString part = target + QStringLiteral(".part");
    // QFile::copy refuses to overwrite, so a leftover part file would block this upload.
    QFile::remove(part);
    // Copied beside its place first, so the other side never reads half a file.
    if (QFile::copy(path, part)) QFile::rename(part, target);
    m_window.RemoveUploadWaiting(path);
}

void SharedFolderFileTrans::OnProgressTimer() {
    const QString cache = m_window.GetImageCacheDir();
    for (const std::string& name : m_window.AwaitedPictures()) {
        const QString file = QString::fromStdString(name);
        // The name is joined to both folder paths below, so it must be a plain file name.
        if (file.contains(u'/') || file.contains(QStringLiteral(".."))) continue;
        const QString source = m_folder + u'/' + file;
        if (!QFileInfo::exists(source)) continue;
        const QString target = cache + file;
        // A picture already in the cache isn't copied again, but the window is still told.
        if (!QFileInfo::exists(target)) QFile::copy(source, target);
        m_window.OnImagDownloadOver(name, target);
    }
}

void UseSharedPictureFolder(const QString& folder) {
    if (folder.isEmpty()) {
        chatmsg::SetFileTransFactory(nullptr);
        return;
    }
    chatmsg::SetFileTransFactory([folder](CDlgMsg& window) -> std::unique_ptr<IChatmsgFileTrans> {
        return std::make_unique<SharedFolderFileTrans>(window, folder);
    });
}

}  // namespace fakeimcore
