#pragma once
// What the stored-message page does with the files and pictures of rendered messages: which
// received files may be opened, where a saved picture goes and in which format, and the
// messages of a day jump.
#include <QImage>
#include <QString>

#include <functional>

namespace talkhub::history {

// True for a file that would run something when opened: an execute bit, or an executable,
// script or desktop-entry type by its content or name.
bool IsRunnableFile(const QString& path);

// The outcome of opening a received file.
enum class FileOpenResult { Opened, Missing, FolderShown };

// Opens a received file with the desktop opener; a runnable file is not opened, its folder is
// shown instead and the refusal logged.
FileOpenResult OpenReceivedFile(const QString& path, const std::function<void(const QString& url)>& opener);

// The file a picture is saved into and its format: ".bmp", ".jpg", ".png" by the last four
// characters, lower-cased; anything else gets ".jpg" and is JPEG.
struct tagPictureTarget {
    QString path;
    const char* format;
};
tagPictureTarget PictureTarget(const QString& chosen);
// A face is always a ".gif".
QString FaceTarget(const QString& chosen);
bool SavePictureAs(const QImage& image, const QString& chosen);

// The text of a day before the range: the language text, or its fixed fall-back.
QString OutOfRangeText();

}  // namespace talkhub::history
