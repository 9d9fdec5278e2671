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

// The desktop opener on a file or folder URL.
void OpenWithDesktop(const QString& url);
// The file manager's ShowItems over the session bus, the file selected; false without one.
bool RevealInFileManager(const QString& path);
// Open folder: an existing file shown selected in its folder (the folder opened when the file
// manager cannot), else the folder part of the path opened.
void ShowInFolder(const QString& path, const std::function<bool(const QString& path)>& revealer,
                  const std::function<void(const QString& url)>& opener);
// Where "save a copy" writes: the chosen name, with "." and the source's extension added when
// the name has none, or has another one while the source's own filter was chosen.
QString CopyTarget(const QString& source, const QString& chosen, bool ownFilterChosen);
// Copies a file over the target (replacing it); false on failure or onto itself.
bool CopyFileOver(const QString& source, const QString& target);

// The text of a day before the range: the language text, or its fixed fall-back.
QString OutOfRangeText();

}  // namespace talkhub::history
